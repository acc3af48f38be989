// Keyframe vertex models: every frame stores every vertex and every tag.
// Animated groups are interpolated on the CPU into a small cache of states.
#ifndef BRIM_VERTMODEL_H
#define BRIM_VERTMODEL_H

#include "animmodel.h"

// keyframe vertex records an md2 may unpack (its frames may share vertex records)
enum { MAXKEYFRAMEVERTS = 1 << 22 };

// Holds keyframed meshes and draws them from vertex and index arrays shared by a group. render()
// picks a cache entry, has genvbo() build its storage if it is empty, refreshes it through
// interpverts() when the animation state differs, then binds the arrays and draws mesh by mesh. A
// group with a single frame is welded once and never interpolated. Normals must be final before
// calctangents() reads them, and tangents must exist before genvbo() or interpverts() copies them.
struct vertmodel : animmodel
{
    struct vert { vec pos, norm; };
    struct tcvert { float u, v; };
    // bitangent is only a sign, 1 or -1: the third axis is the cross product of normal and tangent
    // times this value.
    struct bumpvert { vec tangent; float bitangent; };
    // Indices count from the mesh's own first vertex; genvbo() turns them into group indices.
    struct tri { ushort vert[3]; };
    struct tag
    {
        char *name;
        matrix3x4 transform;
        tag() : name(NULL) {}
        ~tag() { DELETEA(name); }
    };

    struct vbocacheentry
    {
        uchar *vdata;
        uint vbuf;
        animstate as;
        int millis;

        // Frame -1 equals no real state, so the first comparison in render() fails and the entry
        // gets interpolated.
        vbocacheentry() : vdata(NULL), vbuf(0), millis(0) { as.cur.fr1 = as.prev.fr1 = -1; }
    };

    struct vertmesh : mesh
    {
        // Frames lie one after another: vertex i of frame f is at f * numverts + i, so with 10
        // vertices, vertex 3 of frame 2 is record 23. bumpverts follows the same layout once
        // calculated, while tcverts has one record per vertex for all frames.
        vert *verts;
        tcvert *tcverts;
        bumpvert *bumpverts;
        tri *tris;
        int numverts, numtris;
        // Set by genvbo(): the mesh's first vertex and first index in the group's arrays, and its
        // index count. In a welded group voffset counts the vertices left after welding.
        int voffset, eoffset, elen;
        ushort minvert, maxvert;

        vertmesh() : verts(NULL), tcverts(NULL), bumpverts(NULL), tris(NULL), numverts(0), numtris(0),
            voffset(0), eoffset(0), elen(0), minvert(0), maxvert(0) {}
        ~vertmesh()
        {
            DELETEA(verts);
            DELETEA(tcverts);
            DELETEA(bumpverts);
            DELETEA(tris);
        }

        int numframes() const;
        void calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m);
        void gentris(int frame, Texture *tex, vector<BIH::tri> *out, const matrix3x4 &m);
        void buildnorms(bool areaweight = true);
        void smoothnorms(float cutoff = 0.5f, bool areaweight = true);
        void calctangents();
        void interpverts(const animstate &as, bool norms, bool tangents, uchar *vdata, int vertsize);
    };

    struct vertmeshgroup : meshgroup
    {
        enum { MAXVBOCACHE = 16 };

        int numframes;
        // Stored by frame like the vertices: tag i of frame f is at f * numtags + i.
        tag *tags;
        int numtags;
        vbocacheentry vbocache[MAXVBOCACHE];
        ushort *edata;
        uint ebuf;
        // The layout shared by all cache entries. A part with other needs makes render() discard
        // every entry, as vertsize holds for the whole group.
        bool vnorms, vtangents;
        int vlen, vertsize;
        // With buffer objects, the client copy where animated vertices are interpolated before
        // upload. Without them each cache entry is written directly and this stays NULL.
        uchar *vdata;

        vertmeshgroup() : numframes(0), tags(NULL), numtags(0), edata(NULL), ebuf(0), vnorms(false), vtangents(false),
            vlen(0), vertsize(0), vdata(NULL) {}
        ~vertmeshgroup()
        {
            DELETEA(tags);
            // Frees client memory only; buffer objects are released by cleanup().
            loopi(MAXVBOCACHE) DELETEA(vbocache[i].vdata);
            DELETEA(edata);
            DELETEA(vdata);
        }

        int findtag(const char *name);
        void concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n);
        int totalframes() const { return numframes; }
        void cleanup();
        void genvbo(bool norms, bool tangents, vbocacheentry &vc);
        vbocacheentry &choosecache(const animstate &as);
        void bindvbo(const animstate *as, vbocacheentry &vc);
        void render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p);

        // the size of the welding table for a static group of this many vertices
        static int weldtablesize(int total);
        // the group's vertices across all meshes, or -1 past MAXMODELVERTS
        int totalverts() const;
    };

    // keyframe states interpolated on the CPU, for tests and statistics
    static int interpolations;

    vertmodel(const char *name) : animmodel(name) {}
};

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- keyframe meshes ---------------------------------------------------------

static vec safenormalize(vec n)
{
    // A zero vector stays zero instead of being divided by zero, as happens for a vertex no
    // triangle uses.
    float len = n.magnitude();
    return len > 0 ? n.div(len) : vec(0, 0, 0);
}

int vertmodel::vertmesh::numframes() const { return ((vertmeshgroup *)group)->numframes; }

void vertmodel::vertmesh::calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m)
{
    // The box is grown, not reset, so the caller has to initialise it; a frame out of range leaves
    // it as it was.
    if(frame < 0 || frame >= numframes()) return;
    vert *fv = &verts[frame * numverts];
    loopi(numverts)
    {
        vec v = m.transform(fv[i].pos);
        bbmin.min(v);
        bbmax.max(v);
    }
}

void vertmodel::vertmesh::gentris(int frame, Texture *tex, vector<BIH::tri> *out, const matrix3x4 &m)
{
    if(frame < 0 || frame >= numframes()) return;
    vert *fv = &verts[frame * numverts];
    loopj(numtris)
    {
        // Triangles of noclip meshes go to the second list, so out must point at two vectors.
        BIH::tri &t = out[noclip ? 1 : 0].add();
        t.tex = tex;
        const tri &src = tris[j];
        t.a = m.transform(fv[src.vert[0]].pos);
        t.b = m.transform(fv[src.vert[1]].pos);
        t.c = m.transform(fv[src.vert[2]].pos);
        loopk(3)
        {
            const tcvert &tc = tcverts[src.vert[k]];
            t.tc[2 * k] = tc.u;
            t.tc[2 * k + 1] = tc.v;
        }
    }
}

void vertmodel::vertmesh::buildnorms(bool areaweight)
{
    loop(f, numframes())
    {
        vert *fv = &verts[f * numverts];
        loopi(numverts) fv[i].norm = vec(0, 0, 0);
        loopi(numtris)
        {
            const tri &t = tris[i];
            vert &v1 = fv[t.vert[0]], &v2 = fv[t.vert[1]], &v3 = fv[t.vert[2]];
            vec n;
            // The cross product is as long as twice the triangle's area, so adding it unnormalized
            // weights by area: right-angled legs of 1 and 1 count 1, legs of 2 and 2 count 4.
            n.cross(vec(v2.pos).sub(v1.pos), vec(v3.pos).sub(v1.pos));
            if(!areaweight) n = safenormalize(n);
            v1.norm.add(n);
            v2.norm.add(n);
            v3.norm.add(n);
        }
        loopi(numverts) fv[i].norm = safenormalize(fv[i].norm);
    }
}

void vertmodel::vertmesh::smoothnorms(float cutoff, bool areaweight)
{
    // Smoothing across vertices at the same position is done for single-frame meshes; with more
    // frames each vertex averages just its own triangles.
    if(numframes() != 1) { buildnorms(areaweight); return; }
    hashtable<vec, int> share(1 << 10);
    int *next = new int[max(numverts, 1)];
    memset(next, -1, max(numverts, 1) * sizeof(int));
    loopi(numverts)
    {
        // Vertices at one position form a chain behind the first of them. If 0, 3 and 7 coincide,
        // next ends up as 0 to 7 to 3, and walking on from each vertex visits every pair once.
        int &first = share.access(verts[i].pos, i);
        if(first != i) { next[i] = next[first]; next[first] = i; }
    }
    vec *acc = new vec[max(numverts, 1)];
    loopi(numverts) acc[i] = vec(0, 0, 0);
    loopi(numtris)
    {
        const tri &t = tris[i];
        const vec &p1 = verts[t.vert[0]].pos, &p2 = verts[t.vert[1]].pos, &p3 = verts[t.vert[2]].pos;
        vec n;
        n.cross(vec(p2).sub(p1), vec(p3).sub(p1));
        if(!areaweight) n = safenormalize(n);
        loopk(3) acc[t.vert[k]].add(n);
    }
    vec *out = new vec[max(numverts, 1)];
    loopi(numverts) out[i] = acc[i];
    loopi(numverts)
    {
        const vec &ni = acc[i];
        float li = ni.magnitude();
        for(int j = next[i]; j >= 0; j = next[j])
        {
            const vec &nj = acc[j];
            // cutoff is a cosine, so 0.5 joins normals up to 60 degrees apart. Multiplying by both
            // lengths avoids dividing by a zero one. Tests read acc and sums go to out, so earlier
            // merges can't sway later pairs.
            if(ni.dot(nj) >= cutoff * li * nj.magnitude()) { out[i].add(nj); out[j].add(ni); }
        }
    }
    loopi(numverts) verts[i].norm = safenormalize(out[i]);
    delete[] next;
    delete[] acc;
    delete[] out;
}

void vertmodel::vertmesh::calctangents()
{
    // The first result is kept, so normals changed afterwards don't reach the tangents.
    if(bumpverts) return;
    int frames = numframes();
    bumpverts = new bumpvert[llong(frames) * numverts];
    // Both arrays share one allocation, bitangent being its second half, so the single delete[]
    // below frees both.
    vec *tangent = new vec[2 * max(numverts, 1)], *bitangent = tangent + max(numverts, 1);
    loop(f, frames)
    {
        vert *fv = &verts[f * numverts];
        loopi(numverts) tangent[i] = bitangent[i] = vec(0, 0, 0);
        loopi(numtris)
        {
            const tri &t = tris[i];
            const vec &p0 = fv[t.vert[0]].pos, &p1 = fv[t.vert[1]].pos, &p2 = fv[t.vert[2]].pos;
            const tcvert &tc0 = tcverts[t.vert[0]], &tc1 = tcverts[t.vert[1]], &tc2 = tcverts[t.vert[2]];
            vec e1 = vec(p1).sub(p0), e2 = vec(p2).sub(p0);
            // d is zero when the texture coordinates span no area; r is then 0 and the triangle
            // adds nothing.
            float ds1 = tc1.u - tc0.u, dt1 = tc1.v - tc0.v, ds2 = tc2.u - tc0.u, dt2 = tc2.v - tc0.v,
                  d = ds1 * dt2 - ds2 * dt1, r = d ? 1 / d : 0;
            vec u = vec(e1).mul(dt2).sub(vec(e2).mul(dt1)).mul(r), v = vec(e2).mul(ds1).sub(vec(e1).mul(ds2)).mul(r);
            loopk(3) { tangent[t.vert[k]].add(u); bitangent[t.vert[k]].add(v); }
        }
        bumpvert *bv = &bumpverts[f * numverts];
        loopi(numverts)
        {
            const vec &n = fv[i].norm, &u = tangent[i], &v = bitangent[i];
            // Removing the part along the normal leaves a tangent perpendicular to it, even after
            // averaging over several triangles.
            bv[i].tangent = safenormalize(vec(u).sub(vec(n).mul(n.dot(u))));
            // With normal (0,0,1), tangent (-1,0,0) and bitangent (0,1,0), as a mirrored texture
            // gives, the cross product is (0,-1,0), its dot product -1, and the sign -1.
            bv[i].bitangent = vec().cross(n, u).dot(v) < 0 ? -1 : 1;
        }
    }
    delete[] tangent;
}

static inline void putvec(uchar *dst, const vec &v) { memcpy(dst, &v.x, 12); }

void vertmodel::vertmesh::interpverts(const animstate &as, bool norms, bool tangents, uchar *vdata, int vertsize)
{
    // The previous pair of frames is read only while interp is below 1, so it may be unset once a
    // blend is complete.
    const vert *c1 = &verts[as.cur.fr1 * numverts], *c2 = &verts[as.cur.fr2 * numverts],
               *p1 = as.interp < 1 ? &verts[as.prev.fr1 * numverts] : NULL, *p2 = as.interp < 1 ? &verts[as.prev.fr2 * numverts] : NULL;
    const bumpvert *b1 = NULL, *b2 = NULL, *b3 = NULL, *b4 = NULL;
    if(tangents && bumpverts)
    {
        b1 = &bumpverts[as.cur.fr1 * numverts]; b2 = &bumpverts[as.cur.fr2 * numverts];
        if(as.interp < 1) { b3 = &bumpverts[as.prev.fr1 * numverts]; b4 = &bumpverts[as.prev.fr2 * numverts]; }
    }
    uchar *dst = &vdata[voffset * vertsize];
    loopi(numverts)
    {
        // Blends within the current pair by cur.t, then from the previous pair's blend towards it
        // by interp. It declares a variable named after the field, which the writes below use.
        #define LERP(field, a, b, c, d) \
            vec field = vec().lerp(a[i].field, b[i].field, as.cur.t); \
            if(as.interp < 1) field = vec().lerp(vec().lerp(c[i].field, d[i].field, as.prev.t), field, as.interp);
        LERP(pos, c1, c2, p1, p2);
        putvec(dst, pos);
        if(norms) { LERP(norm, c1, c2, p1, p2); putvec(dst + 20, norm); }
        // The sign is copied from the first current frame, as a blend of 1 and -1 would no longer
        // be a sign. Texture coordinates at offset 12 aren't written here; filltcs() has already
        // placed them.
        if(b1) { LERP(tangent, b1, b2, b3, b4); putvec(dst + 32, tangent); memcpy(dst + 44, &b1[i].bitangent, 4); }
        #undef LERP
        dst += vertsize;
    }
}

int vertmodel::vertmeshgroup::findtag(const char *name)
{
    // Searches the names of the first frame; the index found serves for any frame.
    loopi(numtags) if(tags[i].name && !strcmp(tags[i].name, name)) return i;
    return -1;
}

void vertmodel::vertmeshgroup::concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n)
{
    // The frame is clamped before indexing. The part's scaled offset is then turned by the
    // rotation of m and added to the translation alone.
    frame = clamp(frame, 0, numframes - 1);
    n.mul(m, tags[frame * numtags + i].transform);
    vec t = vec(p->translate).mul(p->model->scale);
    n.a.w += m.a.dot3(t); n.b.w += m.b.dot3(t); n.c.w += m.c.dot3(t);
}

void vertmodel::vertmeshgroup::cleanup()
{
    loopi(MAXVBOCACHE)
    {
        vbocacheentry &c = vbocache[i];
        if(c.vbuf) { glDeleteBuffers_(1, &c.vbuf); c.vbuf = 0; }
        DELETEA(c.vdata);
        // Makes the entry's old state unmatchable, so render() refills the storage that genvbo()
        // creates next.
        c.as.cur.fr1 = -1;
    }
    if(hasVBO) { if(ebuf) { glDeleteBuffers_(1, &ebuf); ebuf = 0; } }
    else DELETEA(edata);
}

int vertmodel::vertmeshgroup::weldtablesize(int total)
{
    // A power of two lets genvbo() wrap slots with a mask, and the last doubling keeps the table
    // at most three quarters full: 96 vertices get 128 slots, 100 get 256.
    int size = 128;
    while(size < total) size *= 2;
    if(3 * size < 4 * total) size *= 2;
    return size;
}

int vertmodel::vertmeshgroup::totalverts() const
{
    // The wide sum can't overflow before it is compared with the limit.
    llong total = 0;
    loopv(meshes) total += ((vertmesh *)meshes[i])->numverts;
    return total > MAXMODELVERTS ? -1 : int(total);
}

// texture coordinates of every mesh's vertices into a vertex array of the group's layout
static void filltcs(vertmodel::vertmeshgroup &g, uchar *vdata)
{
    // Normals and tangents start as zero until interpverts() fills them.
    memset(vdata, 0, g.vertsize * max(g.vlen, 1));
    loopv(g.meshes)
    {
        vertmodel::vertmesh &m = *(vertmodel::vertmesh *)g.meshes[i];
        loopj(m.numverts) memcpy(&vdata[(m.voffset + j) * g.vertsize + 12], &m.tcverts[j], 8);
    }
}

void vertmodel::vertmeshgroup::genvbo(bool norms, bool tangents, vbocacheentry &vc)
{
    if(hasVBO)
    {
        if(!vc.vbuf) glGenBuffers_(1, &vc.vbuf);
        // Indices and layout already exist, so a further entry needs only its buffer name; its
        // state still differs, which makes render() upload the vertices.
        if(ebuf) return;
    }
    else if(edata)
    {
        if(vc.vdata) return;
        vc.vdata = new uchar[vertsize * max(vlen, 1)];
        filltcs(*this, vc.vdata);
        return;
    }
    vnorms = norms;
    vtangents = tangents;
    // Fixed byte offsets: position 0, texture coordinates 12, normal 20, tangent 32, sign 44. The
    // layout with tangents therefore keeps room for normals as well.
    vertsize = tangents ? 48 : (norms ? 32 : 20);
    vlen = 0;
    vector<ushort> idxs;
    if(numframes > 1)
    {
        loopv(meshes)
        {
            vertmesh &m = *(vertmesh *)meshes[i];
            m.voffset = vlen;
            m.eoffset = idxs.length();
            // Animated vertices keep their order unwelded, so interpverts() can write vertex i at
            // voffset + i. Indices are 16 bits wide, so the group's vertices must be countable in
            // a ushort.
            loopj(m.numtris) loopk(3) idxs.add(ushort(m.voffset + m.tris[j].vert[k]));
            m.minvert = ushort(m.voffset);
            m.maxvert = ushort(m.voffset + max(m.numverts - 1, 0));
            m.elen = idxs.length() - m.eoffset;
            vlen += m.numverts;
        }
        DELETEA(vdata);
        uchar *&dst = hasVBO ? vdata : vc.vdata;
        DELETEA(dst);
        dst = new uchar[vertsize * max(vlen, 1)];
        filltcs(*this, dst);
    }
    else
    {
        int total = 0;
        loopv(meshes) total += ((vertmesh *)meshes[i])->numverts;
        int size = weldtablesize(total);
        int *table = new int[size];
        memset(table, -1, size * sizeof(int));
        vector<uchar> out;
        loopv(meshes)
        {
            vertmesh &m = *(vertmesh *)meshes[i];
            m.voffset = vlen;
            m.eoffset = idxs.length();
            int minvert = 65535;
            loopj(m.numtris) loopk(3)
            {
                int idx = m.tris[j].vert[k];
                const vert &v = m.verts[idx];
                const tcvert &tc = m.tcverts[idx];
                const bumpvert *bv = tangents && m.bumpverts ? &m.bumpverts[idx] : NULL;
                union { float f; uint i; } x, y, z;
                x.f = v.pos.x; y.f = v.pos.y; z.f = v.pos.z;
                uint h = x.i ^ y.i ^ z.i;
                // Simple floats have zeros in their low bits, so the high bits are folded down.
                // Position (1,0,0) hashes to 0x3F800000, which alone would mask to slot 0; in a
                // table of 4096 the folded value gives slot 2048.
                int slot = int((h + (h >> 12)) & uint(size - 1)), found = -1;
                // The probe is bounded because a NaN never equals itself: such corners get a new
                // vertex each time and could fill the table. For the same reason an occupied slot
                // isn't overwritten below.
                loopl(size)
                {
                    int e = table[slot];
                    if(e < 0) break;
                    const uchar *r = &out[e * vertsize];
                    float rv[12];
                    memcpy(rv, r, min(vertsize, 48));
                    // Only position is hashed, so vertices there with other texture coordinates,
                    // normals or tangents share a probe run and are told apart here.
                    if(rv[3] == tc.u && rv[4] == tc.v && rv[0] == v.pos.x && rv[1] == v.pos.y && rv[2] == v.pos.z &&
                       (!norms || (rv[5] == v.norm.x && rv[6] == v.norm.y && rv[7] == v.norm.z)) &&
                       (!bv || (rv[8] == bv->tangent.x && rv[9] == bv->tangent.y && rv[10] == bv->tangent.z && rv[11] == bv->bitangent)))
                    { found = e; break; }
                    slot = (slot + 1) & (size - 1);
                }
                if(found < 0)
                {
                    found = vlen++;
                    if(table[slot] < 0) table[slot] = found;
                    uchar *r = out.pad(vertsize);
                    memset(r, 0, vertsize);
                    putvec(r, v.pos);
                    memcpy(r + 12, &tc, 8);
                    if(norms) putvec(r + 20, v.norm);
                    if(bv) { putvec(r + 32, bv->tangent); memcpy(r + 44, &bv->bitangent, 4); }
                }
                idxs.add(ushort(found));
                minvert = min(minvert, found);
            }
            // Welding can reach back into earlier meshes. A mesh starting at vertex 24 that reuses
            // vertex 5 and adds 3 more gets the range 5 to 26. One without triangles falls back
            // from 65535 to voffset.
            m.minvert = ushort(min(minvert, m.voffset));
            m.maxvert = ushort(max(vlen - 1, int(m.minvert)));
            m.elen = idxs.length() - m.eoffset;
        }
        delete[] table;
        if(hasVBO)
        {
            glBindBuffer_(GL_ARRAY_BUFFER_ARB, vc.vbuf);
            glBufferData_(GL_ARRAY_BUFFER_ARB, out.length(), out.getbuf(), GL_STATIC_DRAW_ARB);
            glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
        }
        else
        {
            DELETEA(vc.vdata);
            vc.vdata = new uchar[max(out.length(), 1)];
            if(out.length()) memcpy(vc.vdata, out.getbuf(), out.length());
        }
    }
    if(hasVBO)
    {
        glGenBuffers_(1, &ebuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, ebuf);
        glBufferData_(GL_ELEMENT_ARRAY_BUFFER_ARB, idxs.length() * sizeof(ushort), idxs.getbuf(), GL_STATIC_DRAW_ARB);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    else
    {
        edata = new ushort[max(idxs.length(), 1)];
        if(idxs.length()) memcpy(edata, idxs.getbuf(), idxs.length() * sizeof(ushort));
    }
}


// An entry is live if it has storage of the kind in use: a buffer object or client memory.
static bool holdsdata(const vertmodel::vbocacheentry &c) { return hasVBO ? c.vbuf != 0 : c.vdata != NULL; }

vertmodel::vbocacheentry &vertmodel::vertmeshgroup::choosecache(const animstate &as)
{
    if(numframes <= 1) return vbocache[0];
    loopi(MAXVBOCACHE) if(holdsdata(vbocache[i]) && vbocache[i].as == as) return vbocache[i];
    // Otherwise the first entry that is empty or was not used at the current lastmillis is taken.
    // If all were used at this time, the last one is overwritten.
    loopi(MAXVBOCACHE) if(!holdsdata(vbocache[i]) || vbocache[i].millis < lastmillis) return vbocache[i];
    return vbocache[MAXVBOCACHE - 1];
}

// pointers are offsets into the bound buffer, or addresses in client memory
static inline const void *vertattr(const uchar *base, int offset) { return base + offset; }

void vertmodel::vertmeshgroup::bindvbo(const animstate *as, vbocacheentry &vc)
{
    const uchar *base = hasVBO ? NULL : vc.vdata;
    // Buffer name or client address, whichever identifies the vertices; the tracked state is
    // compared with it to skip repeated set-up.
    void *key = hasVBO ? (void *)(size_t)vc.vbuf : (void *)vc.vdata;
    if(hasVBO && lastebuf != ebuf)
    {
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, ebuf);
        lastebuf = ebuf;
        statechanges++;
    }
    if(lastvbuf != key)
    {
        if(hasVBO) glBindBuffer_(GL_ARRAY_BUFFER_ARB, vc.vbuf);
        // A NULL lastvbuf means the position array is off, so enabling it is needed only then.
        if(!lastvbuf) glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, vertsize, vertattr(base, 0));
        lastvbuf = key;
        statechanges++;
    }
    if(!(as->anim & ANIMF_NOSKIN))
    {
        if(vnorms || vtangents)
        {
            if(!enablenormals) { glEnableClientState(GL_NORMAL_ARRAY); enablenormals = true; }
            // GL stores the buffer and address with each pointer, so a change of vertex buffer
            // requires this one to be set again too.
            if(lastnbuf != lastvbuf) { glNormalPointer(GL_FLOAT, vertsize, vertattr(base, 20)); lastnbuf = lastvbuf; }
        }
        else if(enablenormals) { glDisableClientState(GL_NORMAL_ARRAY); enablenormals = false; }
        if(!enabletc) { glEnableClientState(GL_TEXTURE_COORD_ARRAY); enabletc = true; }
        if(lasttcbuf != lastvbuf) { glTexCoordPointer(2, GL_FLOAT, vertsize, vertattr(base, 12)); lasttcbuf = lastvbuf; }
    }
    else
    {
        if(enabletc) disabletc();
        if(enablenormals) { glDisableClientState(GL_NORMAL_ARRAY); enablenormals = false; }
    }
    // These vertices carry no bone attributes, so arrays left on by an earlier draw are switched
    // off.
    if(enablebones)
    {
        glDisableVertexAttribArray_(6);
        glDisableVertexAttribArray_(7);
        enablebones = false;
    }
}

int vertmodel::interpolations = 0;

// a link's column-major matrix from a tag transform: its rotation, then its translation moved by the part's and scaled
static void setlinkmatrix(glmatrixf &g, const matrix3x4 &m, const animmodel::part &p)
{
    float s = p.model->scale;
    // The matrix rows become columns here. Only the translation is scaled: a tag at x 10 with a
    // part offset of 2 and a scale of 0.25 lands at 3.
    g.v[0] = m.a.x; g.v[1] = m.b.x; g.v[2] = m.c.x; g.v[3] = 0;
    g.v[4] = m.a.y; g.v[5] = m.b.y; g.v[6] = m.c.y; g.v[7] = 0;
    g.v[8] = m.a.z; g.v[9] = m.b.z; g.v[10] = m.c.z; g.v[11] = 0;
    g.v[12] = (m.a.w + p.translate.x) * s; g.v[13] = (m.b.w + p.translate.y) * s; g.v[14] = (m.c.w + p.translate.z) * s; g.v[15] = 1;
}

// One mesh with its skin bound: the glow unit's coordinates, the tangent attribute at its offset
// (-1: off), fixed-function texture scrolling, then its index range drawn.
static void drawmesh(const animmodel::skin &s, const animmodel::animstate *as, const uchar *base, int vertsize, int tangentoffset,
                     ushort minvert, ushort maxvert, int count, const void *idx, int numverts)
{
    bool scrolled = false;
    if(!(as->anim & ANIMF_NOSKIN))
    {
        if(animmodel::enableglow)
        {
            // The second unit has its own coordinate pointer, so it is tracked by lastmtcbuf and
            // set again whenever the vertex buffer changed.
            if(!animmodel::enablemtc || animmodel::lastmtcbuf != animmodel::lastvbuf)
            {
                glClientActiveTexture_(GL_TEXTURE1_ARB);
                if(!animmodel::enablemtc) { glEnableClientState(GL_TEXTURE_COORD_ARRAY); animmodel::enablemtc = true; }
                if(animmodel::lastmtcbuf != animmodel::lastvbuf) glTexCoordPointer(2, GL_FLOAT, vertsize, vertattr(base, 12));
                glClientActiveTexture_(GL_TEXTURE0_ARB);
                animmodel::lastmtcbuf = animmodel::lastvbuf;
            }
        }
        else if(animmodel::enablemtc) animmodel::disablemtc();
        if(tangentoffset >= 0)
        {
            if(!animmodel::enabletangents) { glEnableVertexAttribArray_(1); animmodel::enabletangents = true; }
            if(animmodel::lastxbuf != animmodel::lastvbuf) { glVertexAttribPointer_(1, 4, GL_FLOAT, GL_FALSE, vertsize, vertattr(base, tangentoffset)); animmodel::lastxbuf = animmodel::lastvbuf; }
        }
        else if(animmodel::enabletangents) { glDisableVertexAttribArray_(1); animmodel::enabletangents = false; }
        if(renderpath == RENDERPATH_FIXEDFUNCTION && (s.scrollu || s.scrollv))
        {
            scrolled = true;
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            // Scroll speed is in texture units per second: 0.5 after 3000 milliseconds shifts by
            // 1.5.
            glTranslatef(lastmillis * s.scrollu / 1000.0f, lastmillis * s.scrollv / 1000.0f, 0);
            if(animmodel::enableglow)
            {
                // Unit 1 stays active through the draw, so its matrix is popped first, before
                // returning to unit 0 for the other one.
                glActiveTexture_(GL_TEXTURE1_ARB);
                glPushMatrix();
                glTranslatef(lastmillis * s.scrollu / 1000.0f, lastmillis * s.scrollv / 1000.0f, 0);
            }
        }
    }
    // minvert and maxvert must enclose every index drawn, which is why genvbo() keeps them per
    // mesh.
    if(hasDRE) glDrawRangeElements_(GL_TRIANGLES, minvert, maxvert, count, GL_UNSIGNED_SHORT, idx);
    else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, idx);
    xtravertsva += numverts;
    glde++;
    if(scrolled)
    {
        if(animmodel::enableglow)
        {
            glPopMatrix();
            glActiveTexture_(GL_TEXTURE0_ARB);
        }
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
}

void vertmodel::vertmeshgroup::render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p)
{
    (void)pitch; (void)axis; (void)d;
    if(!(as->anim & ANIMF_NORENDER))
    {
        bool norms = p->needsnormals(), tangents = p->needstangents();
        // A new layout invalidates all entries. The tracked bindings are reset as well, since GL
        // may hand out a deleted buffer name again and the new data would pass for the old.
        if(norms != vnorms || tangents != vtangents)
        {
            cleanup();
            disablevbo();
        }
        vbocacheentry &vc = choosecache(*as);
        if(!holdsdata(vc)) genvbo(norms, tangents, vc);
        if(numframes > 1)
        {
            // Parts drawn in the same state share one interpolation; a match skips both the
            // blending and the upload.
            if(vc.as != *as)
            {
                vc.as = *as;
                uchar *dst = hasVBO ? vdata : vc.vdata;
                loopv(meshes) ((vertmesh *)meshes[i])->interpverts(*as, norms, tangents, dst, vertsize);
                if(hasVBO)
                {
                    glBindBuffer_(GL_ARRAY_BUFFER_ARB, vc.vbuf);
                    glBufferData_(GL_ARRAY_BUFFER_ARB, vertsize * vlen, vdata, GL_STREAM_DRAW_ARB);
                }
                interpolations++;
            }
            // Marks the entry as used now, so choosecache() prefers to overwrite others for the
            // rest of this time step.
            vc.millis = lastmillis;
        }
        bindvbo(as, vc);
        const uchar *base = hasVBO ? NULL : vc.vdata;
        bool bump = shaderpath() && bumpmodels;
        loopv(meshes)
        {
            vertmesh &m = *(vertmesh *)meshes[i];
            // Skins match meshes by index, so drawing stops at the first mesh without one.
            if(!p->skins.inrange(i)) break;
            skin &s = p->skins[i];
            s.bind(&m, as);
            // A byte offset into the bound index buffer, or a client address: an eoffset of 36
            // becomes 72 bytes.
            const void *idx = hasVBO ? (const void *)(size_t)(m.eoffset * sizeof(ushort)) : (const void *)&edata[m.eoffset];
            drawmesh(s, as, base, vertsize, bump && s.normalmap && vtangents ? 32 : -1, m.minvert, m.maxvert, m.elen, idx, m.numverts);
        }
    }
    // Links are placed even under ANIMF_NORENDER, so parts attached to an undrawn one still follow
    // its tags.
    loopv(p->links)
    {
        linkedpart &l = p->links[i];
        const matrix3x4 &c1 = tags[as->cur.fr1 * numtags + l.tag].transform, &c2 = tags[as->cur.fr2 * numtags + l.tag].transform;
        matrix3x4 m = c1;
        // Subtracting t of the first frame and adding t of the second gives a linear blend: at
        // 0.25, three quarters of c1 and one quarter of c2. The same scheme mixes in the previous
        // pair below.
        m.accumulate(c1, -as->cur.t);
        m.accumulate(c2, as->cur.t);
        if(as->interp < 1)
        {
            const matrix3x4 &q1 = tags[as->prev.fr1 * numtags + l.tag].transform, &q2 = tags[as->prev.fr2 * numtags + l.tag].transform;
            matrix3x4 pm = q1;
            pm.accumulate(q1, -as->prev.t);
            pm.accumulate(q2, as->prev.t);
            pm.accumulate(pm, -as->interp);
            pm.accumulate(m, as->interp);
            m = pm;
        }
        setlinkmatrix(l.matrix, m, *p);
    }
}

// a binary model file read whole, then parsed; an unreadable file fails silently
static bool loadbinary(vertmodel::vertmeshgroup &g, const char *filename, bool (*parse)(vertmodel::vertmeshgroup &, const modelfile &, const char *))
{
    int len = 0;
    uchar *data = (uchar *)loadfile(filename, &len);
    if(!data) return false;
    // The buffer is deleted right after parsing, so parse must copy whatever the group keeps.
    bool ok = parse(g, modelfile(data, len), filename);
    delete[] data;
    return ok;
}

// ---- format models -------------------------------------------------------------

template<class G> static animmodel::meshgroup *loadgroup(const char *name)
{
    G *group = new G;
    // G must offer load(), and a group that fails to load is deleted here, so callers get a
    // complete group or NULL.
    if(!group->load(name)) { delete group; return NULL; }
    return group;
}

// the steps every format's load shares once its parts exist
static bool finishload(animmodel &m)
{
    // Changed in place, so this must run once per model: a scale of 1 becomes 0.25, and a second
    // run would make it 0.0625.
    m.scale *= 0.25f;
    m.translate.y = -m.translate.y;
    if(m.parts.length()) m.parts[0]->translate = m.translate;
    loopv(m.parts) if(m.parts[i]->meshes) m.parts[i]->meshes->shared++;
    m.preloadshaders();
    m.loaded = true;
    return true;
}

// the meshgroup of a default file in the model's directory, else in its parent's
static animmodel::meshgroup *defaultmeshes(animmodel &m, const char *file, bool smooth)
{
    formatfixedstring(name)("packages/models/%s/%s", m.name(), file);
    animmodel::meshgroup *g = smooth ? m.sharemeshes(path(name), 2.0) : m.sharemeshes(path(name));
    if(g) return g;
    formatfixedstring(parentname)("packages/models/%s/%s", parentdir(m.name()), file);
    return smooth ? m.sharemeshes(path(parentname), 2.0) : m.sharemeshes(path(parentname));
}

static void defaultskins(animmodel &m, animmodel::part &p)
{
    Texture *tex, *masks;
    loadskin(m.name(), parentdir(m.name()), tex, masks);
    p.initskins(tex, masks);
    // Reads the name of p.meshes, so the meshes must be assigned before this is called.
    if(tex == notexture) conoutf(CONMSG_ERROR, "could not load model skin for %s", p.meshes->name);
}

// the one default part of md3 and obj: the default file with its skin
static bool defaultpart(animmodel &m, const char *file, bool smooth)
{
    animmodel::part &p = m.addpart();
    p.meshes = defaultmeshes(m, file, smooth);
    if(!p.meshes) return false;
    defaultskins(m, p);
    return true;
}

template<class M> static bool loadscripted(M &m, M *&loading, char *dir, const char *fmt)
{
    if(m.loaded) return true;
    formatstring(dir, "packages/models/%s", m.name());
    // loading is set just while the script runs, and both globals are put back before any of the
    // returns below.
    loading = &m;
    persistidents = false;
    formatfixedstring(cfg)("packages/models/%s/%s.cfg", m.name(), fmt);
    bool ran = execfile(cfg, false);
    persistidents = true;
    loading = NULL;
    // A script that ran but added no part counts like a missing one and the default files are
    // tried. A scripted part without meshes fails the whole load.
    if(ran && m.parts.length())
    {
        loopv(m.parts) if(!m.parts[i]->meshes) return false;
    }
    else if(!m.loaddefaultparts()) return false;
    return finishload(m);
}

// The cast is unchecked, so the mesh must really be a vertmesh.
template<class M> void meshcommands<M>::tangents(animmodel::mesh &m) { ((vertmodel::vertmesh &)m).calctangents(); }

#endif // BRIM_RENDERMODEL

#endif
