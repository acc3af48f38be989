// md2: one mesh of byte-packed keyframes drawn from a GL command list.
#ifndef BRIM_MD2_H
#define BRIM_MD2_H

#include "vertmodel.h"

// Turns an md2 file into one indexed mesh with a full vertex array per keyframe, and picks a frame
// range for each animation number. The parser checks the header, walks the command list to build
// triangles and merged vertices, then unpacks the frames for those vertices. Loading a model makes
// a part, its mesh group and its skins, then runs the model's script. The script commands find
// their model through loadingmd2, which is set just while that script runs, so the part must exist
// before it starts.
extern const float md2normaltable[256][3];

struct md2 : vertmodel
{
    struct md2part : part
    {
        void getdefaultanim(animinfo &info, int anim, uint varseed, dynent *d);
    };

    struct md2meshgroup : vertmeshgroup
    {
        bool load(const char *filename);
    };

    md2(const char *name) : vertmodel(name) {}

    int type() const { return MDL_MD2; }
    int linktype(animmodel *m) const { (void)m; return LINKTYPE_COOP; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool load();
};

// the default animation ranges, and the range each animation number uses
extern const int md2frameranges[18][2];
extern const int md2animfr[32];

// the reader on a file already in memory, as the loader calls it
extern bool loadmd2data(vertmodel::vertmeshgroup &g, const uchar *data, int len, const char *name);

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- md2 ---------------------------------------------------------------------

const float md2normaltable[256][3] =
{
#include "md2normals.h"
};

// Each row is a first frame and a frame count, so { 0, 40 } covers frames 0 to 39.
const int md2frameranges[18][2] =
{
    { 178, 6 }, { 184, 6 }, { 190, 8 }, { 183, 1 }, { 189, 1 }, { 197, 1 }, { 46, 8 }, { 54, 4 }, { 0, 40 },
    { 40, 6 }, { 162, 1 }, { 67, 1 }, { 95, 17 }, { 112, 11 }, { 72, 12 }, { 84, 11 }, { 7, 18 }, { 6, 1 }
};

// Indexed by animation number, giving a row of md2frameranges. Animation 21 gives 7, the row { 54,
// 4 }, so it plays frames 54 to 57. Values must stay below 18.
const int md2animfr[32] =
{
    5, 2, 8, 9, 9, 9, 9, 8, 8, 8, 8, 8, 8, 8, 6, 6,
    6, 6, 6, 6, 6, 7, 11, 8, 9, 10, 14, 12, 13, 15, 17, 16
};

void md2::md2part::getdefaultanim(animinfo &info, int anim, uint varseed, dynent *d)
{
    int a = anim & ANIMF_INDEX_MASK;
    // The table has 32 entries, so a higher number gets the still frame 0 instead of reading past
    // its end.
    if(a > 31) { info.frame = 0; info.range = 1; return; }
    int i = md2animfr[a];
    if(a <= ANIM_SWIM)
    {
        // The value falls as the entity gets faster: a maxspeed of 100 gives 55, and 200 gives
        // 27.5. Without an entity, info.speed stays as the caller set it.
        if(d && (a == ANIM_FORWARD || a == ANIM_BACKWARD || a == ANIM_LEFT || a == ANIM_RIGHT || a == ANIM_SWIM)) info.speed = 5500.0f / d->maxspeed;
        // Chooses one of three variants. Table value 2 becomes row 2, 1 or 0, and value 5 becomes
        // row 5, 4 or 3, the single frames that end those same ranges: row 0 runs from 178 to 183
        // and row 3 is frame 183. An equal varseed thus pairs a pose with its motion.
        if(a == ANIM_DEAD || a == ANIM_DYING) i -= int(varseed % 3);
    }
    info.frame = md2frameranges[i][0];
    info.range = md2frameranges[i][1];
}

struct md2vertkey
{
    // Texture coordinates are kept as raw bits, so equality is exact and even a NaN matches
    // itself. A vertex number used with two different coordinates makes two keys.
    uint s, t;
    int vert;
    bool operator==(const md2vertkey &o) const { return s == o.s && t == o.t && vert == o.vert; }
};
static inline bool htcmp(const md2vertkey &x, const md2vertkey &y) { return x == y; }
static inline uint hthash(const md2vertkey &k) { return k.s ^ (k.t << 7) ^ uint(k.vert) * 31; }

static bool parsemd2(vertmodel::vertmeshgroup &g, const modelfile &f, const char *filename)
{
    if(!f.inside(0, 4) || memcmp(f.data, "IDP2", 4)) return false;
    if(!f.inside(0, 68)) return corrupt("md2", filename);
    if(f.i32(4) != 8) return false;
    llong framesize = f.i32(16), numverts = f.i32(24), numglcmds = f.i32(36), numframes = f.i32(40),
          ofsframes = f.i32(56), ofsglcmds = f.i32(60);
    // The last frame needs just its 40-byte head and its vertices, not the whole stride. The sums
    // are in llong, so large counts cannot wrap.
    if(numverts < 0 || numglcmds < 0 || numframes < 1 || framesize < 40 + 4 * numverts ||
       !f.inside(ofsglcmds, 4 * numglcmds) || !f.inside(ofsframes, framesize * (numframes - 1) + 40 + 4 * numverts))
        return corrupt("md2", filename);

    hashtable<md2vertkey, int> tverts(1 << 10);
    vector<int> vindexes;
    vector<vertmodel::tcvert> tcverts;
    vector<vertmodel::tri> tris;
    vector<int> idxs;
    for(llong pos = 0; pos < numglcmds;)
    {
        llong n = f.i32(ofsglcmds + 4 * pos++);
        if(!n) break;
        bool fan = n < 0;
        if(fan) n = -n;
        // Each vertex takes three words. With 10 words in the list and pos at 1, at most 3
        // vertices fit.
        if(n > (numglcmds - pos) / 3) return corrupt("md2", filename);
        idxs.setsize(0);
        loopi(n)
        {
            llong ofs = ofsglcmds + 4 * (pos + 3 * i);
            md2vertkey key;
            key.s = uint(f.i32(ofs));
            key.t = uint(f.i32(ofs + 4));
            key.vert = f.i32(ofs + 8);
            if(key.vert < 0 || key.vert >= numverts) return corrupt("md2", filename);
            int *found = tverts.access(key);
            if(!found)
            {
                // Tested before the insert, since the new index is the current length and is later
                // narrowed to ushort.
                if(vindexes.length() >= MAXMODELVERTS) return toomanyverts(filename);
                found = &tverts[key];
                *found = vindexes.length();
                vindexes.add(key.vert);
                vertmodel::tcvert &tc = tcverts.add();
                memcpy(&tc.u, &key.s, 4);
                memcpy(&tc.v, &key.t, 4);
            }
            idxs.add(*found);
        }
        pos += 3 * n;
        for(int j = 0; j + 2 < idxs.length(); j++)
        {
            vertmodel::tri &t = tris.add();
            // A fan keeps its first vertex: 0 1 2 3 gives (0,1,2) and (0,2,3). A strip swaps the
            // last two on odd steps to keep the winding: (0,1,2) and (1,3,2). Runs under three
            // vertices give no triangle.
            if(fan) { t.vert[0] = ushort(idxs[0]); t.vert[1] = ushort(idxs[j + 1]); t.vert[2] = ushort(idxs[j + 2]); }
            else if(j & 1) { t.vert[0] = ushort(idxs[j]); t.vert[1] = ushort(idxs[j + 2]); t.vert[2] = ushort(idxs[j + 1]); }
            else { t.vert[0] = ushort(idxs[j]); t.vert[1] = ushort(idxs[j + 1]); t.vert[2] = ushort(idxs[j + 2]); }
        }
    }

    // vertex numbers may repeat, so the keyframes are not bounded by the file alone
    if(llong(vindexes.length()) * numframes > MAXKEYFRAMEVERTS) return corrupt("md2", filename);

    // The group is changed from here on, so a false return for a bad position below leaves it
    // partly filled.
    g.name = newstring(filename);
    g.numframes = int(numframes);
    vertmodel::vertmesh &m = *new vertmodel::vertmesh;
    m.group = &g;
    g.meshes.add(&m);
    m.numverts = vindexes.length();
    m.numtris = tris.length();
    m.tcverts = new vertmodel::tcvert[max(m.numverts, 1)];
    if(m.numverts) memcpy(m.tcverts, tcverts.getbuf(), m.numverts * sizeof(vertmodel::tcvert));
    m.tris = new vertmodel::tri[max(m.numtris, 1)];
    if(m.numtris) memcpy(m.tris, tris.getbuf(), m.numtris * sizeof(vertmodel::tri));
    m.verts = new vertmodel::vert[max(llong(m.numverts) * numframes, llong(1))];
    loop(fr, numframes)
    {
        llong base = ofsframes + fr * framesize;
        float sx = f.f32(base), sy = f.f32(base + 4), sz = f.f32(base + 8),
              tx = f.f32(base + 12), ty = f.f32(base + 16), tz = f.f32(base + 20);
        // Frames lie one after another, with vertex i of frame fr at fr * numverts + i.
        vertmodel::vert *fv = &m.verts[fr * m.numverts];
        loopi(m.numverts)
        {
            const uchar *v = &f.data[base + 40 + 4 * vindexes[i]];
            // Scale 0.5, offset -10 and byte 40 give 10. Y is negated here and in the normal, so
            // both are mirrored alike.
            fv[i].pos = vec(tx + sx * v[0], -(ty + sy * v[1]), tz + sz * v[2]);
            if(!finitepos(fv[i].pos)) return corrupt("md2", filename);
            const float *n = md2normaltable[v[3]];
            fv[i].norm = vec(n[0], -n[1], n[2]);
        }
    }
    return true;
}

bool md2::md2meshgroup::load(const char *filename) { return loadbinary(*this, filename, parsemd2); }

// the reader on a file already in memory, as the fuzz targets and tests drive it
bool loadmd2data(vertmodel::vertmeshgroup &g, const uchar *data, int len, const char *name) { return parsemd2(g, modelfile(data, len), name); }

animmodel::meshgroup *md2::loadmeshes(const char *name, va_list args) { (void)args; return loadgroup<md2meshgroup>(name); }

static md2 *loadingmd2 = NULL;

bool md2::load()
{
    if(loaded) return true;
    md2part *p = new md2part;
    p->model = this;
    p->index = parts.length();
    parts.add(p);
    p->meshes = defaultmeshes(*this, "tris.md2", false);
    if(!p->meshes) return false;
    defaultskins(*this, *p);
    loadingmd2 = this;
    persistidents = false;
    formatfixedstring(cfg)("packages/models/%s/md2.cfg", name());
    // The parent directory's script is tried just when the model has none of its own.
    if(!execfile(cfg, false))
    {
        formatfixedstring(pcfg)("packages/models/%s/md2.cfg", parentdir(name()));
        execfile(pcfg, false);
    }
    persistidents = true;
    loadingmd2 = NULL;
    return finishload(*this);
}

ICOMMAND(md2pitch, "ffff", (float *scale, float *offset, float *min, float *max),
    animmodel::part *p = formatpart(loadingmd2, "md2"); if(p) setpitch(p, *scale, *offset, *min, *max));
ICOMMAND(md2anim, "siifi", (char *anim, int *frame, int *range, float *speed, int *priority),
    animmodel::part *p = formatpart(loadingmd2, "md2"); if(p) addanims(loadingmd2, p, anim, *frame, *range, *speed, *priority));

#endif // BRIM_RENDERMODEL

#endif
