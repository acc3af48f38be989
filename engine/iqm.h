// iqm: one binary file of joints, meshes with vertex arrays, and any number
// of animations of quantised per-joint channels.
#ifndef BRIM_IQM_H
#define BRIM_IQM_H

#include "skelmodel.h"
#include "md5.h"

// Loads skeletons, skinned meshes and animation frames from a block of bytes, checking each offset
// and count before reading through it. loadiqmdata validates the header and then runs the mesh
// reader, the animation reader or both. The mesh reader also fills in the skeleton's bones when it
// has none. Animations are stored per bone, so the skeleton must have its bones before they are
// read. Model loading asks for meshes alone and readanim for animations alone, and both reach
// loadiqmdata through loadiqm. Script commands act on the model in loadingiqm, and iqmadjustments
// holds per-bone corrections applied while frames are read.
struct iqmheader
{
    char magic[16];
    uint version, filesize, flags, num_text, ofs_text, num_meshes, ofs_meshes, num_vertexarrays, num_vertexes, ofs_vertexarrays,
         num_triangles, ofs_triangles, ofs_adjacency, num_joints, ofs_joints, num_poses, ofs_poses, num_anims, ofs_anims,
         num_frames, num_framechannels, ofs_frames, ofs_bounds, num_comment, ofs_comment, num_extensions, ofs_extensions;
};

typedef md5adjustment iqmadjustment;

struct iqm : skelmodel
{
    struct iqmmeshgroup : skelmeshgroup
    {
        // The two flags choose which halves of the file are read. loadmeshes passes true, false
        // and readanim passes false, true, so a file holding both is opened once for each purpose.
        bool loadiqm(const char *filename, bool doloadmesh, bool doloadanim);
    };

    iqm(const char *name) : skelmodel(name) {}

    int type() const { return MDL_IQM; }
    // Expects one variadic argument, a const char * that goes to shareskeleton before the file is
    // read. On failure the new group is deleted and NULL returned.
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern iqm *loadingiqm;
extern fixedstring iqmdir;
// Indexed by bone number and applied while loadiqmanims decodes frames, so a later change here
// does not alter frames already stored in the skeleton. loaddefaultparts empties it.
extern vector<iqmadjustment> iqmadjustments;

// the reader on a file already in memory, as the loaders call it
extern bool loadiqmdata(iqm::iqmmeshgroup &g, const uchar *data, int len, const char *name, bool doloadmesh, bool doloadanim);

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- iqm ---------------------------------------------------------------------

iqm *loadingiqm = NULL;
fixedstring iqmdir;
vector<iqmadjustment> iqmadjustments;

// The header is 16 bytes of magic and 27 integers of 4 bytes, 16 + 108 = 124. The size cap of 16
// MiB also keeps filesize within an int for the cast in loadiqmdata.
enum { IQM_HEADERSIZE = 124, IQM_MAXSIZE = 1 << 24 };
// These values index arrays, formats and sizes in iqmarrays, so the order must match those tables.
enum { IQM_POSITION = 0, IQM_TEXCOORD, IQM_NORMAL, IQM_TANGENT, IQM_BLENDINDEXES, IQM_BLENDWEIGHTS };
enum { IQM_UBYTE = 1, IQM_FLOAT = 7 };

// a name of the text block: inside it and terminated there, else null
static const char *iqmname(const modelfile &f, const iqmheader &h, uint ofs)
{
    // A header without a text block still yields a non-null name, so callers that take null for
    // corruption accept such a file.
    if(!h.ofs_text) return "";
    if(!f.inside(h.ofs_text, h.num_text) || ofs >= h.num_text) return NULL;
    const char *s = (const char *)&f.data[h.ofs_text + ofs];
    return memchr(s, '\0', h.num_text - ofs) ? s : NULL;
}

// Finds the first byte of each known vertex array from 20-byte records. Unknown types are skipped,
// a known type with another format or size rejects the file, and a type listed twice keeps its
// last record. Only positions and texture coordinates are required; the other pointers may stay
// null, and callers test them.
static bool iqmarrays(const modelfile &f, const iqmheader &h, const uchar *arrays[6])
{
    static const int formats[6] = { IQM_FLOAT, IQM_FLOAT, IQM_FLOAT, IQM_FLOAT, IQM_UBYTE, IQM_UBYTE }, sizes[6] = { 3, 2, 3, 4, 4, 4 };
    loopi(6) arrays[i] = NULL;
    if(!f.insidearray(h.ofs_vertexarrays, h.num_vertexarrays, 20)) return false;
    loopi(int(h.num_vertexarrays))
    {
        llong va = h.ofs_vertexarrays + llong(i) * 20;
        uint type = uint(f.i32(va)), format = uint(f.i32(va + 8)), size = uint(f.i32(va + 12)), offset = uint(f.i32(va + 16));
        if(type > IQM_BLENDWEIGHTS) continue;
        if(int(format) != formats[type] || int(size) != sizes[type]) return false;
        if(!f.insidearray(offset, h.num_vertexes, llong(size) * (format == IQM_FLOAT ? 4 : 1))) return false;
        arrays[type] = &f.data[offset];
    }
    return arrays[IQM_POSITION] && arrays[IQM_TEXCOORD];
}

// Copies the bytes because a file offset need not be aligned for a float.
static float iqmfloat(const uchar *p, llong i) { float v; memcpy(&v, p + 4 * i, 4); return lilswap(v); }

static bool loadiqmmeshes(iqm::iqmmeshgroup &g, const modelfile &f, const iqmheader &h, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
    const uchar *arrays[6];
    if(!iqmarrays(f, h, arrays)) return skelcorrupt("iqm", filename);
    if(h.num_joints)
    {
        if(h.num_joints > MAXSKELBONES || !f.insidearray(h.ofs_joints, h.num_joints, 44)) return skelcorrupt("iqm", filename);
        // A shared skeleton that already has bones keeps them, and this file's joints are then not
        // read.
        if(skel.numbones <= 0)
        {
            // The joints are checked before anything is allocated, so a bad one leaves no
            // half-built skeleton. A parent must come before its child: joint 3 may name -1 to 2.
            // The pose loop depends on this, as it multiplies by a parent bind pose that must
            // already be computed.
            loopi(int(h.num_joints)) { int parent = f.i32(h.ofs_joints + i * 44 + 4); if(parent < -1 || parent >= i || !iqmname(f, h, uint(f.i32(h.ofs_joints + i * 44)))) return skelcorrupt("iqm", filename); }
            skel.numbones = int(h.num_joints);
            skel.bones = new skelmodel::skelbone[skel.numbones];
            loopi(skel.numbones)
            {
                llong j = h.ofs_joints + i * 44;
                skelmodel::skelbone &b = skel.bones[i];
                if(!b.name) b.name = newstring(iqmname(f, h, uint(f.i32(j))));
                b.parent = f.i32(j + 4);
                if(skel.sharecount >= 2) continue;
                // The model is mirrored in y. Positions negate y, and a rotation seen in that
                // mirror negates x and z of its quaternion instead. The fourth component is
                // rebuilt by restorew and not read from the file.
                quat q(-f.f32(j + 20), f.f32(j + 24), -f.f32(j + 28), 0);
                q.restorew();
                dualquat local(q, vec(f.f32(j + 8), -f.f32(j + 12), f.f32(j + 16)));
                if(b.parent >= 0) b.bindpose.mul(skel.bones[b.parent].bindpose, local);
                else b.bindpose = local;
                b.invbindpose = b.bindpose;
                b.invbindpose.invert();
            }
        }
        if(skel.sharecount < 2) skel.linkchildren();
    }
    if(!f.insidearray(h.ofs_meshes, h.num_meshes, 24) || !f.insidearray(h.ofs_triangles, h.num_triangles, 12)) return skelcorrupt("iqm", filename);
    loopi(int(h.num_meshes))
    {
        llong mo = h.ofs_meshes + llong(i) * 24;
        const char *name = iqmname(f, h, uint(f.i32(mo)));
        uint firstvert = uint(f.i32(mo + 8)), numverts = uint(f.i32(mo + 12)), firsttri = uint(f.i32(mo + 16)), numtris = uint(f.i32(mo + 20));
        // The sums are made in 64 bits, since in 32 bits 4294967295 + 2 would wrap to 1 and pass.
        // Triangle corners are later stored as ushort, which relies on the vertex limit checked
        // here.
        if(!name || llong(firstvert) + numverts > h.num_vertexes || llong(firsttri) + numtris > h.num_triangles || numverts > MAXSKELVERTS)
            return skelcorrupt("iqm", filename);
        skelmodel::skelmesh *m = new skelmodel::skelmesh;
        m->group = &g;
        m->name = newstring(name);
        // The mesh joins the group before its data is read, so an early return on bad data leaves
        // it with the group and not lost.
        g.meshes.add(m);
        m->numverts = int(numverts);
        m->verts = new skelmodel::skelvert[numverts + 1]();
        if(arrays[IQM_TANGENT]) m->bumpverts = new skelmodel::skeltangent[numverts + 1]();
        loopj(int(numverts))
        {
            llong v = firstvert + j;
            skelmodel::skelvert &sv = m->verts[j];
            sv.pos = vec(iqmfloat(arrays[IQM_POSITION], 3 * v), -iqmfloat(arrays[IQM_POSITION], 3 * v + 1), iqmfloat(arrays[IQM_POSITION], 3 * v + 2));
            if(!finitepos(sv.pos)) return skelcorrupt("iqm", filename);
            sv.u = iqmfloat(arrays[IQM_TEXCOORD], 2 * v);
            sv.v = iqmfloat(arrays[IQM_TEXCOORD], 2 * v + 1);
            if(arrays[IQM_NORMAL])
            {
                sv.norm = vec(iqmfloat(arrays[IQM_NORMAL], 3 * v), -iqmfloat(arrays[IQM_NORMAL], 3 * v + 1), iqmfloat(arrays[IQM_NORMAL], 3 * v + 2));
                if(arrays[IQM_TANGENT])
                {
                    skelmodel::skeltangent &t = m->bumpverts[j];
                    // The normal is mirrored in y like the position, and the tangent is mirrored
                    // and then reversed. Mirroring both would flip their cross product, and the
                    // reversal undoes that, so the stored sign is kept as it is.
                    t.tangent = vec(-iqmfloat(arrays[IQM_TANGENT], 4 * v), iqmfloat(arrays[IQM_TANGENT], 4 * v + 1), -iqmfloat(arrays[IQM_TANGENT], 4 * v + 2));
                    t.bitangentsign = iqmfloat(arrays[IQM_TANGENT], 4 * v + 3);
                }
            }
            skelmodel::blendcombo c;
            if(arrays[IQM_BLENDINDEXES] && arrays[IQM_BLENDWEIGHTS])
            {
                loopk(4)
                {
                    int bone = arrays[IQM_BLENDINDEXES][4 * v + k], weight = arrays[IQM_BLENDWEIGHTS][4 * v + k];
                    // A weight of zero is skipped before the bone is checked, so padding slots may
                    // hold an index past the skeleton.
                    if(!weight) continue;
                    if(bone >= skel.numbones) return skelcorrupt("iqm", filename);
                    c.addweight(weight / 255.0f, bone);
                }
            }
            c.finalize();
            sv.blend = m->addblendcombo(c);
        }
        m->numtris = int(numtris);
        m->tris = new skelmodel::skeltri[numtris + 1]();
        loopj(int(numtris))
        {
            llong t = h.ofs_triangles + (llong(firsttri) + j) * 12;
            loopk(3)
            {
                uint index = uint(f.i32(t + 4 * k));
                // Indexes count through the whole file's vertices and are rebased to the mesh.
                // With firstvert 100 and numverts 50, 149 becomes 49 and 150 is rejected.
                if(index < firstvert || index - firstvert >= numverts) return skelcorrupt("iqm", filename);
                m->tris[j].vert[k] = ushort(index - firstvert);
            }
        }
        if(!m->numtris || !m->numverts)
        {
            conoutf(CONMSG_ERROR, "empty mesh in %s", filename);
            g.meshes.removeobj(m);
            delete m;
        }
    }
    if(g.totalverts() < 0) return toomanyverts(filename);
    g.sortblendcombos();
    return true;
}

static bool loadiqmanims(iqm::iqmmeshgroup &g, const modelfile &f, const iqmheader &h, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
    if(!h.num_anims) return true;
    int numbones = skel.numbones;
    if(numbones <= 0 || h.num_poses < uint(numbones) || !f.insidearray(h.ofs_anims, h.num_anims, 20) || !f.insidearray(h.ofs_poses, numbones, 80) ||
       !f.insidearray(h.ofs_frames, h.num_frames, llong(h.num_framechannels) * 2))
        return skelcorrupt("iqm", filename);
    // a frame's values stay within its channels
    llong used = 0;
    // Each set mask bit uses one 16-bit value per frame. Two bones with 6 and 9 bits use 15, so
    // num_framechannels must be at least 15 or decoding would run into the next frame. A larger
    // count is fine, as decoding jumps to frameend.
    loopi(numbones) loopk(9) if(uint(f.i32(h.ofs_poses + i * 80 + 4)) & (1 << k)) used++;
    if(used > h.num_framechannels) return skelcorrupt("iqm", filename);
    loopi(int(h.num_anims))
    {
        llong ao = h.ofs_anims + llong(i) * 20;
        const char *name = iqmname(f, h, uint(f.i32(ao)));
        uint first = uint(f.i32(ao + 4)), count = uint(f.i32(ao + 8));
        if(!name || llong(first) + count > h.num_frames || (llong(skel.numframes) + count) * numbones > MAXSKELFRAMEDATA) return skelcorrupt("iqm", filename);
        fixedstring animname;
        copystring(animname, filename);
        concatstring(animname, ":");
        concatstring(animname, name);
        // The name is the file, a colon and the animation, the same form as readanim's key. One
        // already in the skeleton is skipped, so reading a file again adds no frames.
        if(skel.findskelanim(animname)) continue;
        int base = skel.addframes(int(count));
        skelmodel::skelanimspec &sa = skel.addskelanim(animname);
        sa.frame = base;
        sa.range = int(count);
        llong value = h.ofs_frames + llong(first) * h.num_framechannels * 2;
        loopj(int(count))
        {
            llong frameend = value + llong(h.num_framechannels) * 2;
            loopk(numbones)
            {
                llong p = h.ofs_poses + k * 80;
                uint mask = uint(f.i32(p + 4));
                float ch[6];
                loopl(9)
                {
                    // Channels 0 to 2 are the position, 3 to 5 the rotation; 6 to 8 are stepped
                    // over so that value stays in place, but their numbers are dropped. A channel
                    // is its offset plus the stored value times its scale: -1 + 500 * 0.001 =
                    // -0.5. Negating 1, 3 and 5 is the same y mirror as for the joints.
                    float v = l < 6 ? f.f32(p + 8 + 4 * l) : 0;
                    if(mask & (1 << l)) { if(l < 6) v += f.u16(value) * f.f32(p + 44 + 4 * l); value += 2; }
                    if(l < 6) ch[l] = l == 1 || l == 3 || l == 5 ? -v : v;
                }
                quat q(ch[3], ch[4], ch[5], 0);
                q.restorew();
                dualquat dq(q, vec(ch[0], ch[1], ch[2]));
                if(iqmadjustments.inrange(k)) adjustbone(iqmadjustments[k], dq);
                dualquat &out = skel.frames[size_t(base + j) * numbones + k];
                out = relativebone(skel, k, skel.bones[k].parent, dq, skel.frames[k]);
            }
            value = frameend;
        }
    }
    return true;
}

bool loadiqmdata(iqm::iqmmeshgroup &g, const uchar *data, int len, const char *filename, bool doloadmesh, bool doloadanim)
{
    if(len < IQM_HEADERSIZE) return skelcorrupt("iqm", filename);
    iqmheader h;
    memcpy(&h, data, sizeof(h));
    lilswap(&h.version, (sizeof(h) - sizeof(h.magic)) / sizeof(uint));
    // Comparing 16 bytes covers the 15 letters and the terminating zero. Later bounds use filesize
    // and not len, so bytes after the stated size are ignored.
    if(memcmp(h.magic, "INTERQUAKEMODEL", 16) || h.version != 1 || h.filesize < IQM_HEADERSIZE || h.filesize > IQM_MAXSIZE || h.filesize > uint(len))
        return skelcorrupt("iqm", filename);
    modelfile f(data, int(h.filesize));
    // Meshes go first because they may give the skeleton the bones that the animation reader
    // requires.
    if(doloadmesh && !loadiqmmeshes(g, f, h, filename)) return false;
    if(doloadanim && !loadiqmanims(g, f, h, filename)) return false;
    return true;
}

bool iqm::iqmmeshgroup::loadiqm(const char *filename, bool doloadmesh, bool doloadanim)
{
    return withfile(filename, [&](const char *data, int len) { return loadiqmdata(*this, (const uchar *)data, len, filename, doloadmesh, doloadanim); });
}

animmodel::meshgroup *iqm::loadmeshes(const char *name, va_list args)
{
    iqmmeshgroup *group = new iqmmeshgroup;
    group->shareskeleton(va_arg(args, const char *));
    group->name = newstring(name);
    if(!group->loadiqm(name, true, false)) { delete group; return NULL; }
    return group;
}

bool iqm::loaddefaultparts()
{
    iqmadjustments.setsize(0);
    return defaultskelpart(*this, "iqm") != NULL;
}

bool iqm::load() { return loadskelscripted(*this, loadingiqm, iqmdir, "iqm"); }

template<> void meshcommands<iqm>::tangents(animmodel::mesh &m) { ((skelmodel::skelmesh &)m).calctangents(); }

template<> iqm *&meshcommands<iqm>::loading() { return loadingiqm; }
template<> char *meshcommands<iqm>::dir() { return iqmdir; }
template<> const char *meshcommands<iqm>::format() { return "iqm"; }

static bool iqmcommands = MESHCOMMANDS(iqm);

template<> vector<md5adjustment> &skelcommands<iqm>::adjustments() { return iqmadjustments; }
template<> const char *skelcommands<iqm>::animkind() { return "iqm anim"; }
// a key names one animation of a file as the file, a colon and the name; the file is read once
template<> skelmodel::skelanimspec *skelcommands<iqm>::readanim(animmodel::meshgroup *g, const char *key)
{
    iqm::iqmmeshgroup *ig = (iqm::iqmmeshgroup *)g;
    skelmodel::skelanimspec *sa = ig->skel->findskelanim(key, ':');
    if(sa) return sa;
    fixedstring file;
    copystring(file, key);
    if(char *colon = strchr(file, ':')) *colon = '\0';
    if(!ig->loadiqm(file, false, true)) return NULL;
    // The load adds the file's whole set of animations, and this second lookup returns null if the
    // wanted name is not among them.
    return ig->skel->findskelanim(key, ':');
}

static bool iqmskelcommands = SKELCOMMANDS(iqm);

ICOMMAND(iqmload, "ss", (char *file, char *skel), skelcommands<iqm>::load(file, skel, 0, false));

#endif // BRIM_RENDERMODEL

#endif
