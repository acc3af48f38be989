// md3: named meshes of 1/64-unit keyframes, with tags to hang parts at.
#ifndef BRIM_MD3_H
#define BRIM_MD3_H

#include "vertmodel.h"

// Reads md3 files into a group of named meshes with per-frame vertices, plus tag transforms for
// linking parts. The parser makes two passes over the meshes: the first checks sizes, offsets and
// indices, and the second allocates and copies. A model loads either from its default mesh or
// through a script, whose commands reach the model and its directory through loadingmd3 and
// md3dir. The meshcommands specializations hand that same state to the command code shared between
// formats.
struct md3 : vertmodel
{
    struct md3meshgroup : vertmeshgroup
    {
        bool load(const char *filename);
    };

    md3(const char *name) : vertmodel(name) {}

    int type() const { return MDL_MD3; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern md3 *loadingmd3;
extern fixedstring md3dir;

// the reader on a file already in memory, as the loader calls it
extern bool loadmd3data(vertmodel::vertmeshgroup &g, const uchar *data, int len, const char *name);

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- md3 ---------------------------------------------------------------------

static bool parsemd3(vertmodel::vertmeshgroup &g, const modelfile &f, const char *filename)
{
    // The size test comes first, so the magic and version are not read from a file shorter than
    // its header.
    if(!f.inside(0, 108) || memcmp(f.data, "IDP3", 4) || f.i32(4) != 15)
    {
        conoutf(CONMSG_ERROR, "md3: corrupted header");
        return false;
    }
    llong numframes = f.i32(76), numtags = f.i32(80), nummeshes = f.i32(84), ofstags = f.i32(96), ofsmeshes = f.i32(100);
    // Tags are stored as numtags records of 112 bytes for each frame, so the whole block is frames
    // times that. A file without tags may have any tag offset.
    if(numframes < 1 || numtags < 0 || nummeshes < 0 || (numtags && !f.insidearray(ofstags, numframes, 112 * numtags)))
        return corrupt("md3", filename);
    // check every mesh before taking anything
    llong total = 0;
    for(llong i = 0, ofs = ofsmeshes; i < nummeshes; i++)
    {
        if(!f.inside(ofs, 108)) return corrupt("md3", filename);
        llong numverts = f.i32(ofs + 80), numtris = f.i32(ofs + 84), ofstris = f.i32(ofs + 88), ofstc = f.i32(ofs + 96),
              ofsverts = f.i32(ofs + 100), size = f.i32(ofs + 104);
        // A size of at least 108 covers the mesh header and makes ofs advance on each turn.
        if(size < 108 || !f.inside(ofs, size) || numverts < 0 || numtris < 0) return corrupt("md3", filename);
        // Offsets inside a mesh count from its own start, so a view limited to this mesh checks
        // them against its size and not the file's.
        modelfile mesh(f.data + ofs, int(size));
        if(!mesh.inside(ofstris, 12 * numtris) || !mesh.inside(ofstc, 8 * numverts) || !mesh.insidearray(ofsverts, numframes, 8 * numverts))
            return corrupt("md3", filename);
        // The unsigned compare also rejects negative indices: -1 becomes 4294967295. With no
        // vertices, every index fails.
        loopj(numtris * 3) if(uint(mesh.i32(ofstris + 4 * j)) >= uint(numverts)) return corrupt("md3", filename);
        total += numverts;
        // The limit is on the sum over the meshes, not on each one.
        if(total > MAXMODELVERTS) return toomanyverts(filename);
        ofs += size;
    }

    g.name = newstring(filename);
    g.numframes = int(numframes);
    for(llong i = 0, ofs = ofsmeshes; i < nummeshes; i++)
    {
        // This pass reads without bounds tests because the first pass accepted these same offsets
        // and counts.
        modelfile mesh(f.data + ofs, f.i32(ofs + 104));
        vertmodel::vertmesh &m = *new vertmodel::vertmesh;
        m.group = &g;
        g.meshes.add(&m);
        m.name = namefield(mesh.data + 4);
        m.numverts = mesh.i32(80);
        m.numtris = mesh.i32(84);
        llong ofstris = mesh.i32(88), ofstc = mesh.i32(96), ofsverts = mesh.i32(100);
        m.tris = new vertmodel::tri[max(m.numtris, 1)];
        loopj(m.numtris) loopk(3) m.tris[j].vert[k] = ushort(mesh.i32(ofstris + 12 * j + 4 * k));
        m.tcverts = new vertmodel::tcvert[max(m.numverts, 1)];
        loopj(m.numverts) { m.tcverts[j].u = mesh.f32(ofstc + 8 * j); m.tcverts[j].v = mesh.f32(ofstc + 8 * j + 4); }
        llong count = m.numverts * numframes;
        m.verts = new vertmodel::vert[max(count, llong(1))];
        loopj(count)
        {
            llong v = ofsverts + 8 * j;
            // Positions are whole numbers of 1/64 unit, so 640 becomes 10. Y is negated, as in the
            // normal and the tags.
            m.verts[j].pos = vec(mesh.i16(v), -mesh.i16(v + 2), mesh.i16(v + 4)).div(64.0f);
            ushort n = mesh.u16(v + 6);
            // The low byte is the angle from the z axis and the high byte the turn around it, with
            // 255 standing for a full circle. A low byte of 0 gives (0, 0, 1) whatever the high
            // byte holds.
            float a = (n & 0xFF) * 2 * float(M_PI) / 255.0f, b = ((n >> 8) & 0xFF) * 2 * float(M_PI) / 255.0f;
            m.verts[j].norm = vec(sinf(a) * cosf(b), -(sinf(a) * sinf(b)), cosf(a));
        }
        ofs += mesh.len;
    }

    g.numtags = int(numtags);
    if(numtags)
    {
        g.tags = new vertmodel::tag[numtags * numframes];
        loopi(numtags * numframes)
        {
            llong t = ofstags + 112 * i;
            vertmodel::tag &tag = g.tags[i];
            // Names are taken from the first frame's records alone; later frames repeat the tags
            // in the same order, so tag k of frame fr is at fr * numtags + k.
            if(f.data[t] && i < numtags) tag.name = namefield(&f.data[t]);
            vec o(f.f32(t + 64), f.f32(t + 68), f.f32(t + 72));
            vec x(f.f32(t + 76), f.f32(t + 80), f.f32(t + 84)), y(f.f32(t + 88), f.f32(t + 92), f.f32(t + 96)), z(f.f32(t + 100), f.f32(t + 104), f.f32(t + 108));
            // The file's axes become the columns, with the origin last. Mirroring y on both sides
            // negates the entries with exactly one y in them, so y.y keeps its sign and a rotation
            // stays a rotation.
            tag.transform = matrix3x4(vec4(x.x, -y.x, z.x, o.x), vec4(-x.y, y.y, -z.y, -o.y), vec4(x.z, -y.z, z.z, o.z));
        }
    }
    return true;
}

bool md3::md3meshgroup::load(const char *filename) { return loadbinary(*this, filename, parsemd3); }

// the reader on a file already in memory, as the fuzz targets and tests drive it
bool loadmd3data(vertmodel::vertmeshgroup &g, const uchar *data, int len, const char *name) { return parsemd3(g, modelfile(data, len), name); }

animmodel::meshgroup *md3::loadmeshes(const char *name, va_list args) { (void)args; return loadgroup<md3meshgroup>(name); }

md3 *loadingmd3 = NULL;
fixedstring md3dir;

bool md3::loaddefaultparts() { return defaultpart(*this, "tris.md3", false); }

bool md3::load() { return loadscripted(*this, loadingmd3, md3dir, "md3"); }

// Returned by reference, so shared command code sees the pointer as the loader sets and clears it.
template<> md3 *&meshcommands<md3>::loading() { return loadingmd3; }
template<> char *meshcommands<md3>::dir() { return md3dir; }
template<> const char *meshcommands<md3>::format() { return "md3"; }

// The bitwise or evaluates both sides, so pitch is added whatever the first operand yields.
static bool md3commands = MESHCOMMANDS(md3) | MESHCOMMAND(md3, pitch, "ffff");

ICOMMAND(md3load, "s", (char *file), loadpart(loadingmd3, "md3", md3dir, file, 0, false));

// Outside a model's script formatpart can give null, and the command then does nothing more.
ICOMMAND(md3anim, "siifi", (char *anim, int *frame, int *range, float *speed, int *priority),
    animmodel::part *p = formatpart(loadingmd3, "md3"); if(p) addanims(loadingmd3, p, anim, *frame, *range, *speed, *priority));
ICOMMAND(md3link, "iisfff", (int *parent, int *child, char *tag, float *x, float *y, float *z),
    linkparts(loadingmd3, "md3", *parent, *child, tag, *x, *y, *z));

#endif // BRIM_RENDERMODEL

#endif
