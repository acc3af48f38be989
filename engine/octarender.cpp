// The octree becomes vertex arrays: face vertices, T-joint repair, batching
// into shared buffers, bounds, the world-boundary sky and merged faces.
#include "engine.h"
#include "chunkarray.h"

// Turns the octree into vertex arrays ready for drawing. allchanged frees the old arrays,
// findtjoints records on each cube where other cubes' corners lie on its edges, and octarender
// walks the tree and cuts it into arrays. For each cut, setva lets rendercube gather a subtree
// into the single collector vc, and newva sorts the batches and appends the result to buffers that
// several arrays share. Merged faces wait in vamerges until the walk reaches a cube large enough
// to hold them. The collector, the merge lists and the visibility cache are shared state, so the
// passes must run in this order and flushvbo must end the build.
vector<vtxarray *> valist, varoot;
int allocva = 0, wverts = 0, wtris = 0;
hashtable<GLuint, vboinfo> vbos(1 << 10);
vector<tjoint> tjoints;
vtxarray *visibleva = NULL;
int explicitsky = 0;
double skyarea = 0;
int vahasmerges = 0, vamergemax = 0;
vec shadowmapmin(0, 0, 0), shadowmapmax(0, 0, 0);

// These limits decide how updateva cuts the tree and how setupdata fills the buffers, so changing
// one rebuilds the whole geometry. With the defaults a cube becomes an array once it holds more
// than 512 counted cubes, or at least 128 when its size is 128 or more.
VARF(vacubemax, 64, 512, 256 * 256, allchanged());
VARF(vacubesize, 32, 128, 0x1000, allchanged());
VARF(vacubemin, 0, 128, 256 * 256, allchanged());
// Counts vertices per shared buffer. Vertex offsets and indices are stored as ushort, so the
// ceiling of 1 << 16 must not be raised without widening those.
VARFN(vbosize, maxvbosize, 0, 1 << 14, 1 << 16, allchanged());
VARFP(filltjoints, 0, 1, 1, allchanged());
VAR(printvbo, 0, 0, 1);
COMMAND(recalc, "");

// Level 12 is a cube of side 4096, the largest that updateva turns into an array. Merged
// rectangles are kept in eighths within a block of that side: 4096 * 8 = 32768 still fits a
// ushort. Texture 0 stands for sky, and lightmap id 0 for a face without a lightmap.
enum { DEFAULT_SKY = 0, MAXMERGELEVEL = 12, NOLMID = 0 };

// Each n &= n - 1 clears the lowest set bit, so the loop runs once per set bit: 0x2C (101100)
// takes three rounds.
static inline int bitcount(uint n) { int c = 0; for(; n; n &= n - 1) c++; return c; }

// ---- tables -----------------------------------------------------------------

const vec orientation_tangent[6][3] =
{
    { vec(0, 1, 0), vec(1, 0, 0), vec(1, 0, 0) },
    { vec(0, 0, -1), vec(0, 0, -1), vec(0, 1, 0) },
    { vec(0, -1, 0), vec(-1, 0, 0), vec(-1, 0, 0) },
    { vec(0, 0, 1), vec(0, 0, 1), vec(0, -1, 0) },
    { vec(0, -1, 0), vec(-1, 0, 0), vec(-1, 0, 0) },
    { vec(0, 1, 0), vec(1, 0, 0), vec(1, 0, 0) },
};
// Both tables are read by texture rotation first and face axis second. addcubeverts bends the
// tangent to the vertex normal and uses this binormal just to choose the sign of the third axis,
// so the two tables have to agree row by row.
const vec orientation_binormal[6][3] =
{
    { vec(0, 0, -1), vec(0, 0, -1), vec(0, 1, 0) },
    { vec(0, -1, 0), vec(-1, 0, 0), vec(-1, 0, 0) },
    { vec(0, 0, 1), vec(0, 0, 1), vec(0, -1, 0) },
    { vec(0, 1, 0), vec(1, 0, 0), vec(1, 0, 0) },
    { vec(0, 0, -1), vec(0, 0, -1), vec(0, 1, 0) },
    { vec(0, 0, 1), vec(0, 0, 1), vec(0, -1, 0) },
};

// ---- shared buffers -----------------------------------------------------------

static vector<uchar> vbodata[3];
// The arrays with data waiting in each buffer. genvbo writes the finished buffer's name into them,
// so an array must stay alive from addvbo until the flush.
static vector<vtxarray *> vbovas[3];
// Counted in elements (vertices or indices), not bytes, which makes it directly usable as the next
// array's vertex offset.
static int vbopending[3] = { 0, 0, 0 };
// Names for buffers kept in plain memory. They start at 1 because freeva reads 0 as an array with
// no buffer of that kind.
static GLuint nextvbo = 1;

// Makes one buffer out of the gathered bytes and hands it to all numva arrays that put data in it.
// The use count starts at numva, and destroyvbo takes one off per array, so the buffer lives until
// its last array is freed. Without buffer objects the bytes are copied to memory that the vbos
// entry owns.
static void genvbo(int type, void *buf, int len, vtxarray **vas, int numva)
{
    GLuint vbo;
    uchar *data = NULL;
    if(hasVBO)
    {
        GLenum target = type == BUFKIND_VERTICES ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB;
        glGenBuffers_(1, &vbo);
        glBindBuffer_(target, vbo);
        glBufferData_(target, len, buf, GL_DYNAMIC_DRAW_ARB);
        glBindBuffer_(target, 0);
    }
    else
    {
        vbo = nextvbo++;
        data = new uchar[len];
        memcpy(data, buf, len);
    }
    vboinfo &vbi = vbos[vbo];
    vbi.uses = numva;
    vbi.data = data;
    if(printvbo) conoutf(CONMSG_DEBUG, "vbo %d: type %d, size %d, %d uses", int(vbo), type, len, numva);
    loopi(numva)
    {
        vtxarray *va = vas[i];
        switch(type)
        {
            case BUFKIND_VERTICES:
                va->vertbuf = vbo;
                if(!hasVBO) va->vertdata = data;
                break;
            case BUFKIND_INDICES:
                va->indexbuf = vbo;
                // setupdata left a byte offset in the pointer; here it becomes a real address. An
                // array whose indices began after 300 others holds 600 and now points to data +
                // 600. With buffer objects the offset stays, which is what OpenGL expects while an
                // index buffer is bound. This may be done once per array.
                if(!hasVBO) va->indexdata = (ushort *)(data + size_t(va->indexdata));
                break;
            case BUFKIND_SKYINDICES:
                va->skyindexbuf = vbo;
                if(!hasVBO) va->skyindexdata = (ushort *)(data + size_t(va->skyindexdata));
                break;
        }
    }
}

// A negative type flushes all three kinds. A kind with nothing waiting is skipped, so calling this
// twice does no harm.
void flushvbo(int type)
{
    if(type < 0)
    {
        loopi(3) flushvbo(i);
        return;
    }
    vector<uchar> &data = vbodata[type];
    if(data.empty()) return;
    vector<vtxarray *> &vas = vbovas[type];
    genvbo(type, data.getbuf(), data.length(), vas.getbuf(), vas.length());
    // The lengths go to zero but the storage stays, so the next buffer is gathered without growing
    // again.
    data.setsize(0);
    vas.setsize(0);
    vbopending[type] = 0;
}

// Reserves room for an array's data and returns it for the caller to fill. The pointer holds until
// the next call for the same kind, when the vector may move. Read vbopending before calling: it is
// the offset at which this array's data begin, and the call raises it.
static uchar *addvbo(vtxarray *va, int type, int numelems, int elemsize)
{
    vbopending[type] += numelems;
    vbovas[type].add(va);
    return vbodata[type].pad(numelems * elemsize);
}

// Drops one array's share. Unknown names are ignored, and the buffer or its memory goes with the
// last share. The entry is removed last because vbi and its data pointer live in it.
void destroyvbo(GLuint vbo)
{
    vboinfo *vbi = vbos.access(vbo);
    if(!vbi || vbi->uses <= 0) return;
    if(--vbi->uses) return;
    if(hasVBO) glDeleteBuffers_(1, &vbo);
    else delete[] vbi->data;
    vbos.remove(vbo);
}

// ---- the collector ------------------------------------------------------------

// The buckets of a hash table that hold entries, so that a walk of a large, mostly
// empty table visits them in the table's own order without reading the empty ones.
template<int SIZE> struct bucketmask
{
    // One bit per bucket. SIZE has to be a power of two for the mask in mark, a multiple of 64,
    // and equal to the table's own bucket count. A hash of 1094 falls in bucket 70, which is bit 6
    // of word 1.
    unsigned long long bits[SIZE / 64];

    bucketmask() { reset(); }
    void reset() { memset(bits, 0, sizeof(bits)); }
    void mark(uint h) { h &= SIZE - 1; bits[h >> 6] |= 1ULL << (h & 63); }
};

// every entry of the marked buckets, as enumeratekt meets them
template<class K, class T, int SIZE, class F> static inline void enumeratemarked(hashtable<K, T> &ht, const bucketmask<SIZE> &m, F f)
{
    loopi(SIZE / 64) for(unsigned long long w = m.bits[i]; w; w &= w - 1)
    {
        // The lowest set bit of w gives the bucket within its group of 64. This matches the table
        // as long as keys were marked with the same hash that the table uses.
        for(typename hashtable<K, T>::chain *c = ht.chains[i * 64 + __builtin_ctzll(w)]; c;)
        {
            // Read before the call, so that f may remove the entry it is given.
            typename hashtable<K, T>::chain *next = c->next;
            f(c->elem.key, c->elem.data);
            c = next;
        }
    }
}

// All that must agree for triangles to be drawn in one batch. dim is 3 for textures that do not
// scroll, so their faces share a batch whatever axis they face.
struct sortkey
{
    ushort tex, lmid, envmap;
    uchar dim, layer, alpha;

    sortkey() {}
    sortkey(ushort tex, ushort lmid, ushort envmap, uchar dim, uchar layer, uchar alpha)
        : tex(tex), lmid(lmid), envmap(envmap), dim(dim), layer(layer), alpha(alpha) {}

    bool operator==(const sortkey &o) const
    {
        return tex == o.tex && lmid == o.lmid && envmap == o.envmap && dim == o.dim && layer == o.layer && alpha == o.alpha;
    }
};
static inline bool htcmp(const sortkey &x, const sortkey &y) { return x == y; }
// Just two fields enter the hash; keys that differ in the others land in the same bucket and are
// told apart by the full comparison. batch() marks buckets with this same function, so both change
// together.
static inline uint hthash(const sortkey &k) { return k.tex + k.lmid * 9741; }

struct sortval
{
    // Three states: 0 for undecided, -1 for a batch without a lightmap that optimize has already
    // listed, and a positive value for the lightmap texture whose unlit texel the batch borrows.
    int unlit;
    // The second list takes triangles whose bit is set in the mask from calcshadowmask, the first
    // list takes the rest. setupdata writes them one after the other.
    vector<ushort> tris[2];

    sortval() : unlit(0) {}
};

static inline uint lmpair(const vertex &v)
{
    // Both lightmap coordinates as one number, so that zero means neither is set and two pairs
    // compare in one step.
    uint p;
    memcpy(&p, v.lmcoord, sizeof(p));
    return p;
}

static inline bool lmtexinrange(int lmid) { return lmid >= LMID_RESERVED && lightmaptexs.inrange(lmid); }

static inline Shader *slotshader(int tex)
{
    return lookupvslot(tex, false).slot->shader;
}

static inline bool dirlightmapshader(int tex)
{
    Shader *s = slotshader(tex);
    return s && s->type & SHTYPE_DIRLIGHTMAP;
}

// Keeps equal vertices once. table holds the newest vertex of each slot, chain the next older one
// with the same slot, and -1 ends a chain. verts and chain grow together, so an index is good for
// both. Indices stay valid until clearverts.
struct verthash
{
    static const int SIZE = 1 << 13;
    int table[SIZE];
    vector<vertex> verts;
    vector<int> chain;
    // the slots of the table in use, so that most arrays, far smaller than it, forget only those
    vector<int> used;

    verthash() { memset(table, -1, sizeof(table)); }

    void clearverts()
    {
        // Above 512 used slots (8192 / 16), clearing the whole table replaces resetting the slots
        // one by one.
        if(used.length() >= SIZE / 16) memset(table, -1, sizeof(table));
        else loopi(used.length()) table[used[i]] = -1;
        used.setsize(0);
        verts.setsize(0);
        chain.setsize(0);
    }

    // Returns the index of an equal vertex or of a new one, and -1 when a new one would exceed
    // MAXVAVERTS. The limit is tested after the search, so a full array still hands out the
    // vertices it has.
    int addvert(const vertex &v)
    {
        uint x, y, z;
        memcpy(&x, &v.pos.x, 4);
        memcpy(&y, &v.pos.y, 4);
        memcpy(&z, &v.pos.z, 4);
        uint h = x ^ y ^ z;
        // World coordinates tend to use the high bits of a float's mantissa and leave the low ones
        // zero. Folding the upper bits down keeps such positions from crowding into a few slots.
        h = (h + (h >> 12)) & (SIZE - 1);
        uint lm = lmpair(v);
        for(int i = table[h]; i >= 0; i = chain[i])
        {
            const vertex &c = verts[i];
            // A vertex without lightmap coordinates also matches a lit one at the same place.
            // optimize allows for this: before moving an unlit batch to another texel it looks at
            // each vertex's coordinates and adds a copy where they are already taken.
            if(c.pos == v.pos && c.texcoord == v.texcoord && c.normal == v.normal && c.tangent == v.tangent &&
               c.bitangentsign == v.bitangentsign && (!lm || lm == lmpair(c)))
                return i;
        }
        if(verts.length() >= MAXVAVERTS) return -1;
        // Noted the first time a slot is filled, so clearverts finds each used slot exactly once.
        if(table[h] < 0) used.add(int(h));
        verts.add(v);
        chain.add(table[h]);
        return table[h] = verts.length() - 1;
    }
};

// Gathers everything for one vertex array. rendercube and addskyverts fill it, newva reads it out,
// and setva clears it before the next cube. The batches hold indices into verts, which become
// buffer indices when setupdata adds the array's vertex offset.
struct vacollect : verthash
{
    ivec origin;
    int size;
    static const int BATCHBUCKETS = 1 << 10;
    hashtable<sortkey, sortval> indices;
    bucketmask<BATCHBUCKETS> batchbuckets;
    vector<sortkey> texs;
    vector<grasstri> grasstris;
    vector<materialsurface> matsurfs;
    vector<octaentities *> mapmodels;
    vector<ushort> skyindices, explicitskyindices;
    // worldindices and skyindexcount count indices while triangles are added, and the adding code
    // stops before they pass USHRT_MAX. skyclip is the lowest height of the sky faces, skysides a
    // bit mask of face directions.
    int worldindices, skyindexcount, skysides, skyclip, skyarea;

    vacollect() : size(0), indices(BATCHBUCKETS) { clear(); }

    void clear()
    {
        clearverts();
        worldindices = skyindexcount = skysides = skyarea = 0;
        // The largest value, so the first sky vertex lowers it by a plain min.
        skyclip = INT_MAX;
        indices.clear();
        batchbuckets.reset();
        texs.setsize(0);
        skyindices.setsize(0);
        explicitskyindices.setsize(0);
        matsurfs.setsize(0);
        mapmodels.setsize(0);
        grasstris.setsize(0);
    }

    // the batch of a key, made on first use
    sortval &batch(const sortkey &k)
    {
        // Entries have to be made through here: an entry in an unmarked bucket would be invisible
        // to optimize and its triangles lost. Other code uses indices[] just for keys that already
        // exist.
        batchbuckets.mark(hthash(k));
        return indices[k];
    }

    // True when the cube yielded nothing worth an array. Map models and materials alone are enough
    // to need one.
    bool emptyva() const
    {
        return verts.empty() && matsurfs.empty() && skyindices.empty() && explicitskyindices.empty() && grasstris.empty() && mapmodels.empty();
    }

    // Alpha kind and layer come first, so batches of one kind lie together in the finished array;
    // precachetextures relies on that when it reads a leading run of them. For different textures
    // the shader decides next, which keeps batches with one shader side by side. Shaders are
    // ordered by address, so the order can differ from run to run.
    static int texsort(const sortkey &x, const sortkey &y)
    {
        if(x.alpha != y.alpha) return x.alpha < y.alpha ? -1 : 1;
        if(x.layer != y.layer) return x.layer < y.layer ? -1 : 1;
        if(x.tex == y.tex)
        {
            if(x.lmid != y.lmid) return x.lmid < y.lmid ? -1 : 1;
            if(x.envmap != y.envmap) return x.envmap < y.envmap ? -1 : 1;
            if(x.dim != y.dim) return x.dim < y.dim ? -1 : 1;
            return 0;
        }
        if(renderpath != RENDERPATH_FIXEDFUNCTION)
        {
            Slot &xs = *lookupvslot(x.tex, false).slot, &ys = *lookupvslot(y.tex, false).slot;
            if(xs.shader != ys.shader) return uintptr_t(xs.shader) < uintptr_t(ys.shader) ? -1 : 1;
            if(xs.params.length() != ys.params.length()) return xs.params.length() < ys.params.length() ? -1 : 1;
        }
        return x.tex < y.tex ? -1 : 1;
    }
    static bool texsortless(const sortkey &x, const sortkey &y) { return texsort(x, y) < 0; }

    // which lit batches an unlit batch may join: lightmap kind, blend layer, alpha kind
    static int mergetype(const sortkey &k)
    {
        int type = k.lmid >= LMID_RESERVED ? (lmtexinrange(k.lmid) ? lightmaptexs[k.lmid].type & LM_TYPE_MASK : 0) : (dirlightmapshader(k.tex) ? 1 : 0);
        if(k.layer & BATCHLAYER_BLEND) type += 2;
        else if(k.alpha) type += 2 + 2 * k.alpha;
        // Results below 8 index the tables in optimize: the lightmap kind, plus 2 for the blend
        // layer, plus 4 or 6 for alpha kind 1 or 2. A batch of alpha kind 2 with a directional
        // lightmap gives 1 + 2 + 4 = 7.
        return type;
    }

    // Saves lightmap switches by letting batches without a lightmap borrow the unlit texel of one
    // that is in use. If a lit batch with otherwise equal key exists, the triangles join it. If
    // not, the batch stays separate but takes the lightmap of a lit neighbour in the sorted order.
    // It also fills texs, so setupdata depends on it having run.
    void optimize()
    {
        vector<sortkey> remap;
        enumeratemarked(indices, batchbuckets, [&](const sortkey &k, sortval &t)
        {
            if((t.tris[0].length() || t.tris[1].length()) && t.unlit <= 0)
            {
                if(k.lmid >= LMID_RESERVED && lmtexinrange(k.lmid) && lightmaptexs[k.lmid].unlitx >= 0)
                {
                    sortkey ukey(k.tex, NOLMID, k.envmap, k.dim, k.layer, k.alpha);
                    // access rather than indices[], since the unlit partner may not exist and
                    // adding an entry in the middle of the walk would disturb it.
                    sortval *uval = indices.access(ukey);
                    if(uval && uval->unlit <= 0)
                    {
                        // The walk meets the two partners in either order. If the unlit one came
                        // first it is already in texs and has to be taken out again; if it comes
                        // later, its positive unlit value keeps it from being added.
                        if(uval->unlit < 0) texs.removeobj(ukey);
                        else remap.add(ukey);
                        uval->unlit = k.lmid;
                    }
                }
                else if(k.lmid == NOLMID)
                {
                    remap.add(k);
                    t.unlit = -1;
                }
                texs.add(k);
            }
        });
        texs.sort(texsortless);

        int firstlit[8], firstlm[8], lastlm[8];
        loopi(8) { firstlit[i] = -1; firstlm[i] = lastlm[i] = 0; }
        loopi(texs.length())
        {
            const sortkey &k = texs[i];
            if(k.lmid >= LMID_RESERVED)
            {
                int type = mergetype(k);
                if(type >= 8) continue;
                // A lit batch whose texture has no unlit texel resets this to 0, so the unlit
                // batches that follow it do not borrow from it.
                lastlm[type] = lmtexinrange(k.lmid) && lightmaptexs[k.lmid].unlitx >= 0 ? k.lmid : 0;
                if(!firstlm[type] && lastlm[type]) { firstlm[type] = lastlm[type]; firstlit[type] = i; }
            }
            else if(k.lmid == NOLMID)
            {
                int type = mergetype(k);
                if(type >= 8) continue;
                sortval &t = indices[k];
                // Borrows from the nearest lit batch of the same kind before it in the sorted
                // order, so the same lightmap can stay bound for both.
                if(lastlm[type] && t.unlit <= 0) t.unlit = lastlm[type];
            }
        }
        // unlit batches sorted before the first lit batch of their kind
        loopj(2)
        {
            // First plain batches (kinds 0 and 1), then blended ones (2 and 3). Those that precede
            // the first lit batch of their kind had nothing to borrow from in the pass above and
            // look forward instead.
            int offset = 2 * j;
            if(!firstlm[offset] && !firstlm[offset + 1]) continue;
            int end = max(firstlit[offset], firstlit[offset + 1]);
            loopi(end)
            {
                const sortkey &k = texs[i];
                if(k.lmid != NOLMID || k.alpha || (k.layer & BATCHLAYER_BLEND ? 1 : 0) != j) continue;
                int type = offset + (dirlightmapshader(k.tex) ? 1 : 0);
                if(firstlm[type]) indices[k].unlit = firstlm[type];
            }
        }
        for(int j = 1; j <= 2; j++)
        {
            // The same for alpha batches: j = 1 covers kinds 4 and 5, j = 2 covers 6 and 7.
            int offset = 2 * j + 2;
            if(!firstlm[offset] && !firstlm[offset + 1]) continue;
            int end = max(firstlit[offset], firstlit[offset + 1]);
            loopi(end)
            {
                const sortkey &k = texs[i];
                if(k.lmid != NOLMID || k.alpha != j) continue;
                int type = offset + (dirlightmapshader(k.tex) ? 1 : 0);
                if(firstlm[type]) indices[k].unlit = firstlm[type];
            }
        }

        loopi(remap.length())
        {
            sortkey k = remap[i];
            sortval &t = indices[k];
            if(t.unlit <= 0 || !lmtexinrange(t.unlit)) continue;
            const LightMapTexture &lm = lightmaptexs[t.unlit];
            // The centre of the unlit texel in the vertices' fixed-point scale. For unlitx 3 in a
            // texture 512 wide it is 3.5 * 32767 / 512 = 223.99, rounded up to 224.
            short u = short(ceilf((lm.unlitx + 0.5f) * SHRT_MAX / max(lm.w, 1))),
                  v = short(ceilf((lm.unlity + 0.5f) * SHRT_MAX / max(lm.h, 1)));
            loopl(2) loopj(t.tris[l].length())
            {
                // Taken as a copy, because addvert below may grow verts and move its contents.
                vertex vtx = verts[t.tris[l][j]];
                if(!vtx.lmcoord[0] && !vtx.lmcoord[1])
                {
                    // Unset coordinates can be written in place: the hash covers the position
                    // alone, so the vertex stays findable. Another batch that shares it and needs
                    // a different texel then sees nonzero values and gets its own copy.
                    verts[t.tris[l][j]].lmcoord[0] = u;
                    verts[t.tris[l][j]].lmcoord[1] = v;
                }
                else if(vtx.lmcoord[0] != u || vtx.lmcoord[1] != v)
                {
                    vtx.lmcoord[0] = u;
                    vtx.lmcoord[1] = v;
                    int idx = addvert(vtx);
                    // With the array full the triangle keeps its old vertex, so the index stays
                    // valid.
                    if(idx >= 0) t.tris[l][j] = ushort(idx);
                }
            }
            // Found when a lit batch has the same key with the borrowed lightmap. The unlit batch
            // was then left out of texs, so its triangles are written just once, as part of this
            // one.
            sortval *dst = indices.access(sortkey(k.tex, ushort(t.unlit), k.envmap, k.dim, k.layer, k.alpha));
            if(dst) loopl(2) dst->tris[l].put(t.tris[l].getbuf(), t.tris[l].length());
        }

        if(matsurfs.length()) matsurfs.setsize(optimizematsurfs(matsurfs.getbuf(), matsurfs.length()));
    }

    // buf must have room for all vertices. The changes are made on copies, so verts keeps its own
    // form.
    void genverts(uchar *buf)
    {
        bool ff = renderpath == RENDERPATH_FIXEDFUNCTION;
        loopi(verts.length())
        {
            vertex v = verts[i];
            // Turns bytes centred on 128 into signed ones: 255 becomes 127, 128 becomes 0 and 0
            // becomes -128.
            loopk(3) v.normal[k] = uchar(v.normal[k] - 128);
            v.pad = 0;
            uchar *dst = buf + i * sizeof(vertex);
            memcpy(dst, &v, sizeof(vertex));
            // without shaders bytes 24..31 carry the lightmap coordinates as two floats
            if(ff)
            {
                float lm[2] = { v.lmcoord[0] / float(SHRT_MAX), v.lmcoord[1] / float(SHRT_MAX) };
                // Written after the whole vertex, since the two floats cover lmcoord and the four
                // bytes behind it.
                memcpy(dst + offsetof(vertex, lmcoord), lm, sizeof(lm));
            }
        }
    }

    // Copies the collector into the shared buffers and describes it in va. It works on the state
    // optimize leaves behind: texs sorted, and borrowed lightmaps noted in unlit.
    void setupdata(vtxarray *va)
    {
        va->vertdata = NULL;
        va->vertoffset = 0;
        va->minvert = 0;
        va->numverts = verts.length();
        va->vertbuf = 0;
        // With no vertices this wraps to 65535; the value has a meaning just when numverts is not
        // 0.
        va->maxvert = ushort(va->numverts - 1);
        // counted from the batches themselves, so that merged unlit lists are never written twice past the reserved space
        int total = 0;
        loopi(texs.length())
        {
            sortval &t = indices[texs[i]];
            total += t.tris[0].length() + t.tris[1].length();
        }
        int skytotal = skyindices.length() + explicitskyindices.length();
        va->numtris = total / 3;
        if(va->numverts)
        {
            // All three kinds are flushed together, before any offset is taken, so the offsets
            // below refer to the buffers that will really hold the data. With 16000 vertices
            // waiting, an array of 900 would pass the default 16384 and starts a new buffer. An
            // array larger than the limit still goes in, as the sole user of a buffer's start.
            if(vbopending[BUFKIND_VERTICES] + va->numverts > maxvbosize || vbopending[BUFKIND_INDICES] + total > USHRT_MAX ||
               vbopending[BUFKIND_SKYINDICES] + skytotal > USHRT_MAX)
                flushvbo();
            // Must be read before addvbo raises the count. With 16000 waiting and 900 vertices,
            // the array's indices run from 16000 to 16899, which is what minvert and maxvert then
            // hold.
            va->vertoffset = ushort(vbopending[BUFKIND_VERTICES]);
            genverts(addvbo(va, BUFKIND_VERTICES, va->numverts, sizeof(vertex)));
            va->minvert += va->vertoffset;
            va->maxvert += va->vertoffset;
        }

        va->nummatsurfs = matsurfs.length();
        va->matsurfs = NULL;
        if(va->nummatsurfs)
        {
            va->matsurfs = new materialsurface[va->nummatsurfs];
            memcpy((void *)va->matsurfs, matsurfs.getbuf(), va->nummatsurfs * sizeof(materialsurface));
        }

        va->numsky = skyindices.length();
        va->numexplicitsky = explicitskyindices.length();
        va->skyindexdata = NULL;
        va->skyindexbuf = 0;
        if(skytotal)
        {
            // A byte offset stored in a pointer, taken before addvbo moves the count on. Without
            // buffer objects genvbo later turns it into an address.
            va->skyindexdata = (ushort *)(size_t(vbopending[BUFKIND_SKYINDICES]) * sizeof(ushort));
            ushort *skydata = (ushort *)addvbo(va, BUFKIND_SKYINDICES, skytotal, sizeof(ushort));
            // Boundary sky comes first and sky-textured faces after it, so numsky and
            // numexplicitsky split one run of indices.
            loopi(skyindices.length()) *skydata++ = ushort(skyindices[i] + va->vertoffset);
            loopi(explicitskyindices.length()) *skydata++ = ushort(explicitskyindices[i] + va->vertoffset);
        }

        va->elementsets = NULL;
        va->indexdata = NULL;
        va->indexbuf = 0;
        va->numtexs = texs.length();
        va->blendtris = va->numblends = va->alphabacktris = va->numalphaback = va->alphafronttris = va->numalphafront = 0;
        if(texs.length())
        {
            va->elementsets = new elementset[texs.length()];
            // Like the sky indices, this is a byte offset until the buffer is made.
            va->indexdata = (ushort *)(size_t(vbopending[BUFKIND_INDICES]) * sizeof(ushort));
            ushort *edata = (ushort *)addvbo(va, BUFKIND_INDICES, total, sizeof(ushort));
            loopi(texs.length())
            {
                const sortkey &k = texs[i];
                sortval &t = indices[k];
                elementset &e = va->elementsets[i];
                e.texture = k.tex;
                // A borrowed lightmap replaces the batch's own id here, which is what lets
                // neighbouring batches share a binding.
                e.lmid = ushort(t.unlit > 0 ? t.unlit : k.lmid);
                e.envmap = k.envmap;
                e.dim = k.dim;
                e.layer = k.layer;
                int written = 0;
                loopl(2)
                {
                    // An empty list keeps 65535 as its minimum and 0 as its maximum, a range that
                    // contains nothing.
                    e.minvert[l] = USHRT_MAX;
                    e.maxvert[l] = 0;
                    loopj(t.tris[l].length())
                    {
                        ushort idx = ushort(t.tris[l][j] + va->vertoffset);
                        *edata++ = idx;
                        e.minvert[l] = min(e.minvert[l], idx);
                        e.maxvert[l] = max(e.maxvert[l], idx);
                    }
                    written += t.tris[l].length();
                    // Running totals, not separate lengths: lists of 12 and 6 indices give 12 and
                    // 18, so length[1] covers the whole batch.
                    e.length[l] = ushort(written);
                }
                int tris = e.length[1] / 3;
                // numtexs and numtris started with all batches and now lose those that are blended
                // or alpha, which are counted apart. In the end numtexs covers the plain batches
                // alone, so code that wants all of elementsets must add the other counts.
                if(k.layer & BATCHLAYER_BLEND) { va->numtexs--; va->numtris -= tris; va->numblends++; va->blendtris += tris; }
                else if(k.alpha == ALPHAKIND_BACK) { va->numtexs--; va->numtris -= tris; va->numalphaback++; va->alphabacktris += tris; }
                else if(k.alpha == ALPHAKIND_FRONT) { va->numtexs--; va->numtris -= tris; va->numalphafront++; va->alphafronttris += tris; }
            }
        }

        va->texmask = 0;
        loopi(texs.length())
        {
            Slot &slot = *lookupvslot(texs[i].tex, false).slot;
            loopj(slot.textures.length()) va->texmask |= 1 << slot.textures[j].type;
            if(slot.shader && slot.shader->type & SHTYPE_ENVMAP &&
               (renderpath != RENDERPATH_FIXEDFUNCTION || (slot.ffenv && hasCM && maxtmus > 1)))
                va->texmask |= 0x80;
        }

        if(grasstris.length())
        {
            if(va->grasstris.empty())
            {
                // Trading buffers avoids copying the triangles. The collector receives the array's
                // empty one, and its next clear resets the length.
                swap(va->grasstris.buf, grasstris.buf);
                swap(va->grasstris.alen, grasstris.alen);
                swap(va->grasstris.ulen, grasstris.ulen);
            }
            else
            {
                va->grasstris.put(grasstris.getbuf(), grasstris.length());
                grasstris.setsize(0);
            }
            useshaderbyname("grass");
        }

        loopi(mapmodels.length()) va->mapmodels.add(mapmodels[i]);
    }

    // Starts from a box turned inside out, minimum at the far corner and maximum at the near one,
    // so the first vertex sets both ends. Without vertices it stays inverted, and joining it with
    // a real box changes nothing.
    void calcgeombb(int cx, int cy, int cz, int csize, ivec &bbmin, ivec &bbmax)
    {
        vec vmin = vec(float(cx + csize), float(cy + csize), float(cz + csize)), vmax = vec(float(cx), float(cy), float(cz));
        loopi(verts.length())
        {
            vmin.min(verts[i].pos);
            vmax.max(verts[i].pos);
        }
        // Rounds outward from eighths to whole units: a minimum of 10.125 gives 81 >> 3 = 10, a
        // maximum of 10.125 gives (81 + 7) >> 3 = 11.
        bbmin = ivec(vmin.mul(8)).shr(3);
        bbmax = ivec(vmax.mul(8)).add(7).shr(3);
    }

    void calcmatbb(int cx, int cy, int cz, int csize, ivec &bbmin, ivec &bbmax)
    {
        bbmin = ivec(cx + csize, cy + csize, cz + csize);
        bbmax = ivec(cx, cy, cz);
        loopi(matsurfs.length())
        {
            materialsurface &m = matsurfs[i];
            int mat = m.material & MATF_VOLUME;
            // The other materials do not widen the box. With none of these three present it
            // remains inverted, as in calcgeombb.
            if(mat != MAT_WATER && mat != MAT_LAVA && mat != MAT_GLASS) continue;
            int dim = dimension(m.orient), r = R[dim], c = C[dim];
            // A material surface is flat along its own axis, so its origin serves as both minimum
            // and maximum there.
            bbmin[dim] = min(bbmin[dim], m.origin[dim]);
            bbmax[dim] = max(bbmax[dim], m.origin[dim]);
            bbmin[r] = min(bbmin[r], m.origin[r]);
            bbmax[r] = max(bbmax[r], m.origin[r] + m.rsize);
            bbmin[c] = min(bbmin[c], m.origin[c]);
            bbmax[c] = max(bbmax[c], m.origin[c] + m.csize);
        }
    }
};

static vacollect vc;

// ---- vertex arrays --------------------------------------------------------------

static inline int vatris(const vtxarray *va) { return va->numtris + va->blendtris + va->alphabacktris + va->alphafronttris; }

// Makes an array from the collector and enters it in valist. optimize has to come first, since it
// can add vertices and moves triangles between batches. The caller links the array to its cube,
// sets the boxes and clears the collector.
vtxarray *newva(int x, int y, int z, int size)
{
    vc.optimize();
    vtxarray *va = new vtxarray;
    va->parent = NULL;
    va->visnext = va->reflnext = NULL;
    va->query = NULL;
    va->origin = ivec(x, y, z);
    va->size = size;
    va->skyarea = vc.skyarea;
    va->skysides = vc.skysides;
    va->skyclip = vc.skyclip;
    va->visclass = VIS_CULLED;
    va->occlusion = 0;
    va->distance = 0;
    // A negative x tells updatevabb that the full box has not been worked out yet.
    va->bbmin = va->bbmax = ivec(-1, -1, -1);
    // Inverted boxes, so an array whose boxes are not set further adds nothing to a union.
    va->geommin = va->shadowmin = va->matmin = ivec(x + size, y + size, z + size);
    va->geommax = va->shadowmax = va->matmax = ivec(x, y, z);
    va->hasmerges = 0;
    va->dynlightmask = 0;
    va->shadowed = false;
    vc.setupdata(va);
    wverts += va->numverts;
    wtris += vatris(va);
    allocva++;
    valist.add(va);
    return va;
}

// Frees an array with its buffers; taking it from the lists is the caller's.
static void freeva(vtxarray *va)
{
    // The totals come down by the same sums that newva added, so the counts in va must not change
    // in between except together with the totals.
    wverts -= va->numverts;
    wtris -= vatris(va);
    allocva--;
    if(va->vertbuf) destroyvbo(va->vertbuf);
    if(va->indexbuf) destroyvbo(va->indexbuf);
    if(va->skyindexbuf) destroyvbo(va->skyindexbuf);
    DELETEA(va->elementsets);
    DELETEA(va->matsurfs);
    delete va;
}

// With reparent the children move up to this array's parent, or are left with none; varoot is
// built afresh by the next octarender. clearvas passes false, because it goes on to take down the
// whole subtree and moving children would be wasted.
void destroyva(vtxarray *va, bool reparent)
{
    valist.removeobj(va);
    if(!va->parent) varoot.removeobj(va);
    if(reparent)
    {
        if(va->parent) va->parent->children.removeobj(va);
        loopi(va->children.length())
        {
            vtxarray *child = va->children[i];
            child->parent = va->parent;
            if(child->parent) child->parent->children.add(child);
        }
    }
    freeva(va);
}

// On success the caller owns both blocks and frees them with delete[]. On false neither pointer is
// touched. It reads numtris * 3 indices, which are the plain batches at the front.
bool readva(vtxarray *va, ushort *&edata, uchar *&vdata)
{
    if(!va->vertbuf || !va->indexbuf) return false;
    size_t numindices = size_t(va->numtris) * 3, vertbytes = size_t(va->numverts) * sizeof(vertex);
    edata = new ushort[numindices];
    vdata = new uchar[vertbytes];
    if(hasVBO)
    {
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->indexbuf);
        glGetBufferSubData_(GL_ELEMENT_ARRAY_BUFFER_ARB, GLintptrARB(size_t(va->indexdata)), GLsizeiptrARB(numindices * sizeof(ushort)), edata);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, va->vertbuf);
        // Reads from the array's own first vertex, while the indices still count from the start of
        // the shared buffer. Subtract vertoffset from an index before using it on vdata.
        glGetBufferSubData_(GL_ARRAY_BUFFER_ARB, GLintptrARB(size_t(va->vertoffset) * sizeof(vertex)), GLsizeiptrARB(vertbytes), vdata);
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
    }
    else
    {
        memcpy(edata, va->indexdata, numindices * sizeof(ushort));
        memcpy(vdata, va->vertdata + size_t(va->vertoffset) * sizeof(vertex), vertbytes);
    }
    return true;
}

// ---- T-joints ---------------------------------------------------------------------

enum { CEDGE_START = 1 << 0, CEDGE_END = 1 << 1, CEDGE_FLIP = 1 << 2, CEDGE_DUP = 1 << 3 };

// the axis a line runs along most is found again from its slope where needed
struct edgegroup
{
    // In eighths of a unit. The slope is reduced and points the positive way along its main axis,
    // and origin is the line's point at offset 0. Edges on the same line thus come out with equal
    // pairs, which is how they find each other.
    ivec slope, origin;
};
static inline bool htcmp(const edgegroup &x, const edgegroup &y) { return x.slope == y.slope && x.origin == y.origin; }

// An edge names its cube by number in edgecubes, which lists each cube with
// edges once: a pointer in each edge would make it half as large again.
struct cubeedge
{
    // next changes its meaning as the passes go on: first the number of the edge's line, then the
    // link in the line's ordered list, and in findtjoints the link among the edges still open.
    // offset and length count steps along the slope.
    int cube, next, offset;
    ushort length;
    // index is four times the face number plus the corner the edge starts from, the same number
    // that addtris looks for.
    uchar index, flags;
};

// a pass's edges, their cubes and lines, emptied with their chunks kept for the next
static chunkarray<cubeedge> cubeedges;
static chunkarray<cube *> edgecubes;
// the edges' numbers sorted by group, a quarter of the memory of sorted copies
static vector<int> sortededges;
// The lines, numbered in the order found; an edge carries its line's number
// in next until the edges are sorted by line. Each line's edge count, and
// after the sort where its edges end, lie apart from the lines: every edge
// touches its count twice, and a small array of them stays in the cache.
static chunkarray<edgegroup> edgegroups;
static vector<int> groupends;
static int recalcprogress = 0;

// Groups are found through an open-addressing index that mixes every bit of
// the line. It grows four times over once three quarters full: a third of the
// copying of doubling, in no more room on average than doubling at half load.
// A slot keeps its line's hash, so a probe past others looks at no line. A
// cube's t-joints are kept in edge and offset order whatever order the lines
// are swept in, so they are swept in the order they were found, which follows
// the walk.
struct edgeslot
{
    uint hash;
    // -1 marks a free slot.
    int group;
};
static edgeslot *edgeindex = NULL;
static int edgeindexmask = -1;

static inline uint edgeindexhash(const edgegroup &g)
{
    unsigned long long h = uint(g.slope.x) * 0x9E3779B97F4A7C15ULL ^ uint(g.slope.y) * 0xC2B2AE3D27D4EB4FULL ^ uint(g.slope.z) * 0x165667B19E3779F9ULL;
    h += uint(g.origin.x) * 0xD6E8FEB86659FD93ULL ^ uint(g.origin.y) * 0xFF51AFD7ED558CCDULL ^ uint(g.origin.z) * 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    // Multiplying carries differences upward, so the upper half of the product is the better mixed
    // one.
    return uint(h >> 32);
}

// The slots go over by their stored hashes; no lines are compared, since those in the index are
// already distinct. The first call finds a mask of -1, which counts as size 0, and makes 4096
// slots; the next makes 16384.
static void growedgeindex()
{
    edgeslot *old = edgeindex;
    int oldsize = edgeindexmask + 1, size = old ? 4 * oldsize : 1 << 12;
    edgeindex = new edgeslot[size];
    loopi(size) edgeindex[i].group = -1;
    edgeindexmask = size - 1;
    loopi(oldsize) if(old[i].group >= 0)
    {
        uint h = old[i].hash & edgeindexmask;
        while(edgeindex[h].group >= 0) h = (h + 1) & edgeindexmask;
        edgeindex[h] = old[i];
    }
    delete[] old;
}

static void clearedgeindex()
{
    DELETEA(edgeindex);
    // Reads as size 0, so the next pass starts by making a new index.
    edgeindexmask = -1;
}

// Neighbouring cubes, near each other in the walk, share most lines: the
// groups last found, by their hash's low bits, spare most trips to the index.
static const int RECENTGROUPS = 1 << 10;
static edgeslot recentgroups[RECENTGROUPS];

// Has to run before each pass. The numbers left from the last one point into edgegroups, which has
// been emptied since.
static void clearrecentgroups()
{
    loopi(RECENTGROUPS) recentgroups[i].group = -1;
}

// Finds the line or adds it under the next free number. groupends gets its matching zero here,
// which keeps the two arrays in step. The probe ends because gencubeedges has made sure that free
// slots remain.
static int findindexgroup(const edgegroup &g, uint hash)
{
    uint h = hash & edgeindexmask;
    for(; edgeindex[h].group >= 0; h = (h + 1) & edgeindexmask)
    {
        const edgeslot &s = edgeindex[h];
        if(s.hash == hash && htcmp(edgegroups[s.group], g)) return s.group;
    }
    edgeindex[h].hash = hash;
    edgeindex[h].group = edgegroups.length();
    edgegroups.add(g);
    groupends.add(0);
    return edgeindex[h].group;
}

// the number of a group, adding the group when it is new; the index has room
static int findedgegroup(const edgegroup &g, uint hash)
{
    // One entry per value of the hash's low bits: a different line with the same bits simply
    // replaces it, and the worst case is one more trip to the index.
    edgeslot &r = recentgroups[hash & (RECENTGROUPS - 1)];
    if(r.group >= 0 && r.hash == hash && htcmp(edgegroups[r.group], g)) return r.group;
    r.hash = hash;
    r.group = findindexgroup(g, hash);
    return r.group;
}

// Divides n by its smallest component when that divides the others, then
// halves it while it is even; returns what n was divided by in all, so a
// difference along the slope is that many steps with no division. Powers of
// two, the usual sizes, are shifted rather than divided.
static inline int reducedslope(ivec &n)
{
    int mindim = -1, minval = 0;
    loopi(3) if(n[i])
    {
        int val = abs(n[i]);
        if(mindim < 0 || val < minval) { mindim = i; minval = val; }
    }
    // a zero vector has no slope; halving it would never end
    if(mindim < 0) return 1;
    int factor = 1;
    if(minval > 1)
    {
        // The two components besides the smallest. If both are multiples of it, one division
        // reduces the slope at once: (12, -24, 0) becomes (1, -2, 0) with factor 12.
        int a = n[R[mindim]], b = n[C[mindim]];
        if(!(minval & (minval - 1)))
        {
            // Tests both for divisibility by a power of two in one step, and negative values pass
            // the test correctly. For (16, 24, 0) it fails on 24, and the halving at the end does
            // the work: three halvings give (2, 3, 0) with factor 8.
            if(!((a | b) & (minval - 1)))
            {
                int shift = __builtin_ctz(uint(minval));
                loopi(3) n[i] >>= shift;
                factor = minval;
            }
        }
        else if(!(a % minval) && !(b % minval))
        {
            n.div(minval);
            factor = minval;
        }
    }
    // At least one component is nonzero here, so there is a lowest set bit to count from.
    int shift = __builtin_ctz(uint(n.x | n.y | n.z));
    loopi(3) n[i] >>= shift;
    return factor << shift;
}

// addtris calls this for a face's edges, and gencubeedges reduces the same way. Offsets stored in
// T-joint records count steps of this slope, so the two must stay identical.
void reduceslope(ivec &n)
{
    reducedslope(n);
}

// Ties go to the higher axis: (8, 8, 0) gives 1 and (8, 0, 8) gives 2. Scaling a vector does not
// change the answer, so a reduced slope yields the same axis as the edge it came from.
static inline int mainaxis(const ivec &d)
{
    if(abs(d.y) < abs(d.x)) return abs(d.x) <= abs(d.z) ? 2 : 0;
    return abs(d.y) <= abs(d.z) ? 2 : 1;
}

// the four corners of a face in eighths of a unit, in emission order; false when the face gives none
static bool facecorners(cube &c, int orient, int x, int y, int z, int size, int vis, int convex, ivec *pos)
{
    if(c.ext && c.ext->merged & (1 << orient))
    {
        // A merged face is described once, by its origin cube; the other cubes it covers report no
        // corners.
        if(!(c.ext->mergeorigin & (1 << orient)) || !c.ext->merges) return false;
        // merges is packed, with one entry per origin bit in face order. With mergeorigin 101100
        // in binary and face 5, two lower bits are set, so its entry is merges[2].
        const mergeinfo &m = c.ext->merges[bitcount(c.ext->mergeorigin & ((1 << orient) - 1))];
        if(m.ustart >= m.uend || m.vstart >= m.vend) return false;
        vec mv[4];
        genmergedverts(c, orient, ivec(x, y, z), size, m, mv);
        loopj(4) pos[j] = ivec(int(mv[j].x * 8), int(mv[j].y * 8), int(mv[j].z * 8));
        return true;
    }
    // Starts one corner later to split the quad along its other diagonal. gencubeverts uses the
    // same rule; if the two differed, the edge numbers in the T-joint records would name the wrong
    // sides.
    int order = vis & 4 || convex < 0 ? 1 : 0;
    bool solid = isentirelysolid(c);
    loopj(4)
    {
        const ivec &cc = cubecoords[fv[orient][(order + j) & 3]];
        ivec v;
        if(solid) v = cc;
        else genvectorvert(cc, c, v);
        // Corner coordinates run from 0 to 8 across the cube, so multiplying by its size gives
        // eighths of a unit. Corner 8 of a cube of size 16 at x = 32 lies at 8 * 16 + 32 * 8 = 384
        // eighths, which is 48.
        pos[j] = v.mul(size).add(ivec(x, y, z).mul(8));
    }
    // A hidden triangle is folded away by moving its free corner onto the first one. The side that
    // becomes empty is skipped by gencubeedges.
    if(!(vis & 1)) pos[1] = pos[0];
    if(!(vis & 2)) pos[3] = pos[0];
    return true;
}

// The face visibility found while collecting edges, kept for the array build
// that follows in the same allchanged, which would otherwise find it again:
// per block of eight cubes, six 3-bit results a cube, from VIS_CONVEX the
// convexity plus one of each visible face in two bits, and a bit for known.
enum { VIS_CONVEX = 18, VIS_KNOWN = 1U << 31 };

// An entry is 0 for a child that is empty or has children of its own. For the others VIS_KNOWN is
// set even if no face shows, so "nothing visible" is not mistaken for "not looked up".
struct visblock
{
    cube *block;
    uint vis[8];
};
// the blocks in the order kept, found through an index of their numbers
// plus one (0 for a free slot): a fraction of the fresh memory a table of the
// blocks themselves at half load would take
static chunkarray<visblock> visblocks;
static int *visindex = NULL;
static int visindexmask = -1;

static inline uint visblockhash(const cube *block)
{
    unsigned long long h = (unsigned long long)size_t(block);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return uint(h);
}

// Every kept block is one of the world's allocnodes blocks, so the index is
// made once at twice that size and never grows; fresh zeroed pages spare
// clearing it.
static void startviscache()
{
    int size = 1 << 12;
    while(size < 2 * allocnodes && size < (1 << 30)) size *= 2;
    // If the allocation fails the mask becomes -1 and visindex stays null. Lookups then report
    // nothing, and the array build works out the visibility itself.
    visindex = (int *)calloc(size, sizeof(int));
    visindexmask = visindex ? size - 1 : -1;
}

static visblock *addvisblock(cube *block)
{
    // Refuses to fill the index beyond half, which keeps a free slot for every probe to end on. A
    // block that is turned away costs time later but changes no result.
    if(!visindex || 2 * (visblocks.length() + 1) > visindexmask + 1) return NULL;
    uint h = visblockhash(block) & visindexmask;
    while(visindex[h]) h = (h + 1) & visindexmask;
    // Stored as number plus one, since 0 means free; findvisblock takes the one off again.
    visindex[h] = visblocks.length() + 1;
    visblock &b = visblocks.add();
    b.block = block;
    return &b;
}

// the visibility kept for the cubes of a block, NULL when none
static const uint *findvisblock(const cube *block)
{
    if(!visindex) return NULL;
    for(uint h = visblockhash(block) & visindexmask; visindex[h]; h = (h + 1) & visindexmask)
    {
        const visblock &b = visblocks[visindex[h] - 1];
        if(b.block == block) return b.vis;
    }
    return NULL;
}

// the visibility of the cube at (x, y, z) of this size, 0 when not kept
static uint cachedvis(cube &c, int x, int y, int z, int size)
{
    if(!visindex) return 0;
    // its place in its block; a cube too small for its level has size 0 and is looked up as the block's first
    int i = (x & size ? 1 : 0) | (y & size ? 2 : 0) | (z & size ? 4 : 0);
    // Steps back from the cube to the first of its eight. For a cube of size 32 at (96, 64, 0)
    // just the x bit is set, so i is 1 and the block starts one cube earlier. c must lie in such a
    // block of eight, not stand alone as a copy.
    const uint *vis = findvisblock(&c - i);
    return vis ? vis[i] : 0;
}

// The kept results hold just for the cubes as they were when collected. allchanged calls this once
// the arrays are built, so a later edit cannot meet stale visibility.
static void clearviscache()
{
    free(visindex);
    visindex = NULL;
    visindexmask = -1;
    visblocks.clear();
}

// A cube's edges are made first and their groups looked up after, so the
// index slots they land on are fetched together rather than one by one.
struct pendingedge
{
    cubeedge ce;
    edgegroup g;
    uint hash;
};

// Collects the sides of a leaf cube's visible faces, files each under its line, and returns the
// visibility bits for the cache. Positions are in eighths. The edges wait in pending until all are
// made, so that the index slots can be fetched ahead.
static uint gencubeedges(cube &c, int x, int y, int z, int size)
{
    pendingedge pending[6 * 4];
    int numpending = 0;
    // the cube's last edge on each line, found by the line's hash
    signed char lastkept[32], prevkept[6 * 4];
    memset(lastkept, -1, sizeof(lastkept));
    // Makes room for 24 new lines up front and keeps the index at most three quarters full. With
    // 4096 slots it grows once 3049 lines exist, as 4 * 3073 exceeds 3 * 4096. Growing here also
    // keeps the addresses fetched below valid.
    if(4 * (edgegroups.length() + 6 * 4) > 3 * (edgeindexmask + 1)) growedgeindex();
    ivec pos[4];
    uint allvis = VIS_KNOWN;
    loopi(6)
    {
        int vis = visibletris(c, i, x, y, z, size);
        allvis |= uint(vis) << (3 * i);
        if(!vis) continue;
        // the array build wants the convexity of every visible face it draws
        int convex = c.ext && c.ext->merged & (1 << i) ? 0 : faceconvexity(c, i);
        // The convexity is stored plus one, so -1, 0 and 1 become 0, 1 and 2 and fit two bits.
        // gencubeverts takes the one off.
        allvis |= uint(convex + 1) << (VIS_CONVEX + 2 * i);
        if(!facecorners(c, i, x, y, z, size, vis, convex, pos)) continue;
        loopj(4)
        {
            int e1 = j, e2 = (j + 1) & 3;
            ivec d = ivec(pos[e2]).sub(pos[e1]);
            if(d.iszero()) continue;
            int axis = mainaxis(d);
            // Turns the edge so that it runs the positive way. Two faces that meet in a side list
            // it in opposite directions, and this makes both give the same line and the same
            // start.
            if(d[axis] < 0)
            {
                d.neg();
                swap(e1, e2);
            }
            // most edges run along an axis: their slope is that axis, with no division
            int t1, t2;
            if((d.x != 0) + (d.y != 0) + (d.z != 0) == 1)
            {
                d[axis] = 1;
                t1 = pos[e1][axis];
                t2 = pos[e2][axis];
            }
            else
            {
                // the edge is a whole number of steps along the reduced slope
                int steps = reducedslope(d), step = d[axis];
                // Worked example: an edge from x = 256 with difference (128, 64, 0) reduces to (2,
                // 1, 0) in 64 steps. Its offset is then 256 / 2 = 128 and its end 192, which is
                // 384 / 2. The shift does the same division when step is a power of two.
                t1 = step & (step - 1) ? pos[e1][axis] / step : pos[e1][axis] >> __builtin_ctz(uint(step));
                t2 = t1 + steps;
            }
            pendingedge &pe = pending[numpending];
            edgegroup &g = pe.g;
            // Goes back to the point at offset 0, which is the same wherever on the line the edge
            // lies.
            g.origin = ivec(pos[e1]).sub(ivec(d).mul(t1));
            g.slope = d;
            pe.hash = edgeindexhash(g);
            // Two faces that share a side give it twice, one after the other
            // on its line: the second would only mark the first shared, so the
            // first is marked and the second dropped, with every line the same.
            int bucket = pe.hash & 31, k = lastkept[bucket];
            while(k >= 0 && (pending[k].hash != pe.hash || !htcmp(pending[k].g, g))) k = prevkept[k];
            if(k >= 0 && pending[k].ce.offset == t1 && pending[k].ce.length == t2 - t1)
            {
                pending[k].ce.flags |= CEDGE_DUP;
                continue;
            }
            prevkept[numpending] = lastkept[bucket];
            lastkept[bucket] = numpending++;
            cubeedge &ce = pe.ce;
            // The number this cube is about to get. That is why it is added to edgecubes after the
            // loop, and just once.
            ce.cube = edgecubes.length();
            ce.offset = t1;
            ce.length = ushort(t2 - t1);
            ce.index = uchar(i * 4 + j);
            ce.flags = CEDGE_START | CEDGE_END | (e1 != j ? CEDGE_FLIP : 0);
            // Skipped when the recent groups probably know the line, as the index will then not be
            // read.
            if(recentgroups[pe.hash & (RECENTGROUPS - 1)].hash != pe.hash) __builtin_prefetch(&edgeindex[pe.hash & edgeindexmask]);
        }
    }
    if(numpending) edgecubes.add(&c);
    loopi(numpending)
    {
        cubeedge &ce = cubeedges.add(pending[i].ce);
        // Until the sort, next carries the line's number, and groupends counts the edges on each
        // line.
        ce.next = findedgegroup(pending[i].g, pending[i].hash);
        groupends[ce.next]++;
    }
    return allvis;
}

// The loading screen is drawn at most once per 4096 visits, and no more often
// than a screen refresh would show it: a walk over a large world would
// otherwise spend more time drawing its progress than walking.
static const int VISITPROGRESSMILLIS = 1000 / 60;
static int lastvisitprogress = 0;

static inline void visitprogress(const char *text)
{
    int prog = recalcprogress++;
    // The counter is set to 0 before each walk, so the first visit draws at once and later ones at
    // multiples of 4096, subject to the time limit.
    if(prog & 0xFFF) return;
    int millis = getclockmillis();
    if(prog && millis - lastvisitprogress < VISITPROGRESSMILLIS) return;
    lastvisitprogress = millis;
    renderprogress(float(prog + 1) / max(allocnodes, 1), text);
}

static void gencubeedges(cube *c, int x, int y, int z, int size)
{
    if(neighbourdepth + 1 >= MAXNEIGHBOURDEPTH) return;
    // neighbourstack holds the blocks from the root down to the one being walked. Each push here
    // is matched by the decrement at the end, and the depth test before it keeps the stack within
    // its array.
    neighbourstack[++neighbourdepth] = c;
    // the block's slot is fetched while its cubes are walked
    if(visindex) __builtin_prefetch(&visindex[visblockhash(c) & visindexmask], 1);
    uint vis[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    bool anyvis = false;
    loopi(8)
    {
        visitprogress("fixing t-joints...");
        ivec o(i, x, y, z, size);
        // Old lists point into tjoints, which was emptied before this pass; kept, they would lead
        // to other cubes' records.
        if(c[i].ext) c[i].ext->tjoints = -1;
        if(c[i].children) { if(size > 1) gencubeedges(c[i].children, o.x, o.y, o.z, size >> 1); }
        else if(!isempty(c[i]))
        {
            vis[i] = gencubeedges(c[i], o.x, o.y, o.z, size);
            anyvis = true;
        }
    }
    if(anyvis)
    {
        visblock *b = addvisblock(c);
        if(b) memcpy(b->vis, vis, sizeof(vis));
    }
    --neighbourdepth;
}

// Records that a corner lies on edge e of a cube, offset steps along the line, and files it in the
// cube's list. The list is sorted by edge, then in the direction in which the face runs along that
// edge, so addtris can use it up in one forward pass.
static void addtjoint(const edgegroup &g, const cubeedge &e, int offset)
{
    // Keeps the coordinate modulo 32768 eighths, or 4096 units, so that it fits a ushort. On an
    // axis line an offset of 33000 is stored as 232, and addtris adds the matching base of 32768
    // again.
    int axis = mainaxis(g.slope), vcoord = (g.slope[axis] * offset + g.origin[axis]) & 0x7FFF;
    tjoint tj;
    tj.offset = ushort(vcoord / g.slope[axis]);
    tj.edge = e.index;
    cube &c = *edgecubes[e.cube];
    int prev = -1, cur = newcubeext(c)->tjoints;
    while(cur >= 0)
    {
        const tjoint &o = tjoints[cur];
        // A flipped edge is walked from its high end by the face, so its joints are kept in
        // falling order.
        if(tj.edge < o.edge || (tj.edge == o.edge && (e.flags & CEDGE_FLIP ? tj.offset > o.offset : tj.offset < o.offset))) break;
        prev = cur;
        cur = o.next;
    }
    tj.next = cur;
    tjoints.add(tj);
    if(prev < 0) c.ext->tjoints = tjoints.length() - 1;
    else tjoints[prev].next = tjoints.length() - 1;
}

// Copies a group's edges, given by their numbers in the order found, into groupedges, then
// puts them into offset order, dropping duplicates and setting the flags, with
// the result of inserting each in turn into an offset-ordered list: an edge is
// a duplicate of the first stored edge at or before its offset that is equal to
// it, or that already is a duplicate and covers it; it loses CEDGE_START when a
// stored edge ends at its start and CEDGE_END when one starts at its end.
// On a long line offsets and ends are ranked once, by a radix sort, so each
// edge costs a few steps instead of a walk along the line. Returns the first
// edge of the ordered group, its links indices into groupedges.
static vector<cubeedge> groupedges;
// Scratch for long lines. keyfirst and keylast hold the list of edges that start at each distinct
// offset, edgekeys the ranks of each edge's two ends. dupends answers how far the duplicates that
// start before a given offset reach.
static vector<int> edgekeys, keyfirst, keylast, dupends;
static vector<uchar> keyflags;
enum { KEY_START = 1 << 0, KEY_END = 1 << 1 };

// an offset above the line's lowest in the high half, its edge twice over plus
// one for an end in the low half
static vector<unsigned long long> rankvals, rankspare;

// Ranks every edge's start and end among the distinct offsets of groupedges
// into edgekeys, the start of edge i at 2i and its end at 2i + 1; returns the
// number of distinct offsets.
static int rankoffsets()
{
    int n = groupedges.length(), lo = INT_MAX;
    loopi(n) lo = min(lo, groupedges[i].offset);
    // offsets on a line of large cubes share their low bits: those are left out
    uint range = 0, bits = 0;
    loopi(n)
    {
        const cubeedge &e = groupedges[i];
        uint start = uint(e.offset) - uint(lo), end = start + e.length;
        range = max(range, end);
        bits |= start | end;
    }
    // Offsets 0, 64 and 192 have six low bits in common, all zero; they are sorted as 0, 1 and 3,
    // which takes one byte pass.
    int low = bits ? __builtin_ctz(bits) : 0;
    range >>= low;
    rankvals.setsize(0);
    unsigned long long *vals = rankvals.pad(2 * n);
    loopi(n)
    {
        const cubeedge &e = groupedges[i];
        uint start = uint(e.offset) - uint(lo), end = start + e.length;
        // Offset above, position below: sorting by the upper half carries along which edge end the
        // value belongs to.
        vals[2 * i] = (unsigned long long)(start >> low) << 32 | uint(2 * i);
        vals[2 * i + 1] = (unsigned long long)(end >> low) << 32 | uint(2 * i + 1);
    }
    rankspare.setsize(0);
    unsigned long long *src = vals, *dst = rankspare.pad(2 * n);
    // a byte of the offset a pass, skipping the bytes all offsets share
    for(int shift = 32; shift < 64 && range >> (shift - 32); shift += 8)
    {
        int counts[256];
        memset(counts, 0, sizeof(counts));
        loopi(2 * n) counts[(src[i] >> shift) & 0xFF]++;
        // When all values share this byte, the pass would copy them unchanged.
        if(counts[(src[0] >> shift) & 0xFF] == 2 * n) continue;
        for(int i = 0, sum = 0; i < 256; i++)
        {
            int c = counts[i];
            // Turns counts into starting places. Filling them in source order keeps equal bytes in
            // their earlier order, which sorting from the lowest byte up depends on.
            counts[i] = sum;
            sum += c;
        }
        loopi(2 * n) dst[counts[(src[i] >> shift) & 0xFF]++] = src[i];
        // The sorted values are in src after each pass, whichever of the two buffers that is.
        swap(src, dst);
    }
    edgekeys.setsize(0);
    int *keys = edgekeys.pad(2 * n), numkeys = 0;
    // Larger than any 32-bit offset, so the first value opens a rank of its own.
    unsigned long long last = ~0ULL;
    loopi(2 * n)
    {
        unsigned long long v = src[i];
        if(v >> 32 != last)
        {
            last = v >> 32;
            numkeys++;
        }
        keys[uint(v)] = numkeys - 1;
    }
    return numkeys;
}

// Lines this short are ordered by the definition itself: each edge inserted
// in turn, walking the list from its head, which beats ranking for them.
enum { SHORTLINE = 64 };

// Expects groupedges to be empty, because positions in it serve as links. Returns the first edge
// in offset order.
static int insertedges(const int *edges, int count)
{
    int head = -1;
    loopi(count)
    {
        // A copy, so that cleared flags and the new link do not touch the collected edge.
        cubeedge e = cubeedges[edges[i]];
        int prev = -1, cur = head, end = e.offset + e.length;
        bool dup = false;
        for(; cur >= 0; prev = cur, cur = groupedges[cur].next)
        {
            cubeedge &p = groupedges[cur];
            // An edge already marked as duplicate swallows others that lie wholly within it; an
            // unmarked one just its exact equal.
            if(p.flags & CEDGE_DUP ? e.offset >= p.offset && end <= p.offset + p.length : e.offset == p.offset && e.length == p.length)
            {
                p.flags |= CEDGE_DUP;
                dup = true;
                break;
            }
            if(e.offset < p.offset) break;
            // Two edges that meet end to end would both offer the meeting point to a longer edge
            // alongside. Dropping one of the flags makes the point count once.
            if(e.offset == p.offset + p.length) e.flags &= ~CEDGE_START;
        }
        if(dup) continue;
        // the list is in offset order, so an edge starting at this one's end is found before any later start
        for(int next = cur; next >= 0 && groupedges[next].offset <= end; next = groupedges[next].next)
            if(groupedges[next].offset == end)
            {
                e.flags &= ~CEDGE_END;
                break;
            }
        e.next = cur;
        if(prev >= 0) groupedges[prev].next = groupedges.length();
        else head = groupedges.length();
        groupedges.add(e);
    }
    return head;
}

// records a duplicate starting at key and reaching end, for the edges starting after it
static inline void raisedupend(int key, int numkeys, int end)
{
    // A Fenwick tree of maxima, counted from 1. Key 4 updates places 6, 8 and so on after starting
    // at 5, and a query for key 7 reads 7, 6 and 4, so it finds the value at 6. A query for key 4
    // itself reads place 4 alone and does not see it.
    for(int k = key + 1; k <= numkeys; k += k & -k) dupends[k - 1] = max(dupends[k - 1], end);
}

// Chooses the cheapest of three ways that all give the same order and flags: two edges directly,
// up to 64 by insertion, longer lines by ranking. Returns the head of the list in groupedges, or
// -1 when there is nothing to compare.
static int orderedges(const int *edges, int count)
{
    groupedges.setsize(0);
    // most lines hold the two edges neighbouring faces share: the same result, worked out directly
    if(count == 2)
    {
        const cubeedge &first = cubeedges[edges[0]], &second = cubeedges[edges[1]];
        // Two equal edges have no end inside each other, so the line yields no joints.
        if(first.offset == second.offset && first.length == second.length) return -1;
        groupedges.add(first);
        groupedges.add(second);
        cubeedge &a = groupedges[0], &b = groupedges[1];
        // Edges from 0 to 8 and from 8 to 16 meet at 8: the second loses its start flag, as in the
        // general case.
        if(a.offset + a.length == b.offset) b.flags &= ~CEDGE_START;
        if(b.length && a.offset == b.offset + b.length) b.flags &= ~CEDGE_END;
        bool swapped = b.offset < a.offset;
        (swapped ? b : a).next = swapped ? 0 : 1;
        (swapped ? a : b).next = -1;
        return swapped ? 1 : 0;
    }
    if(count <= SHORTLINE) return insertedges(edges, count);
    loopi(count) groupedges.add(cubeedges[edges[i]]);
    int numkeys = rankoffsets();
    keyfirst.setsize(0);
    keylast.setsize(0);
    keyflags.setsize(0);
    dupends.setsize(0);
    int *first = keyfirst.pad(numkeys), *last = keylast.pad(numkeys), *dupend = dupends.pad(numkeys);
    memset(keyflags.pad(numkeys), 0, numkeys);
    loopi(numkeys)
    {
        first[i] = last[i] = -1;
        dupend[i] = INT_MIN;
    }
    loopi(groupedges.length())
    {
        cubeedge &e = groupedges[i];
        int end = e.offset + e.length, key = edgekeys[2 * i];
        // the farthest end of the duplicates starting before this edge (a prefix maximum, kept as a Fenwick tree)
        int covered = INT_MIN;
        for(int k = key; k > 0; k &= k - 1) covered = max(covered, dupends[k - 1]);
        // Lies wholly within a duplicate that starts earlier. It is never linked, which is how it
        // is dropped.
        if(covered >= end) continue;
        bool dup = false;
        // Those starting at the same offset are compared one by one, in the order they were found;
        // earlier starts were settled by the tree.
        for(int cur = keyfirst[key]; cur >= 0; cur = groupedges[cur].next)
        {
            cubeedge &p = groupedges[cur];
            if(p.flags & CEDGE_DUP ? end <= p.offset + p.length : e.length == p.length)
            {
                if(!(p.flags & CEDGE_DUP))
                {
                    p.flags |= CEDGE_DUP;
                    raisedupend(key, numkeys, p.offset + p.length);
                }
                dup = true;
                break;
            }
        }
        if(dup) continue;
        int endkey = edgekeys[2 * i + 1];
        // Flags per offset replace the walk along the line: they tell whether a stored edge
        // already starts or ends exactly here. They are set for this edge afterwards, so it does
        // not match itself.
        if(keyflags[key] & KEY_END) e.flags &= ~CEDGE_START;
        if(e.length && keyflags[endkey] & KEY_START) e.flags &= ~CEDGE_END;
        keyflags[key] |= KEY_START;
        keyflags[endkey] |= KEY_END;
        e.next = -1;
        if(keylast[key] >= 0) groupedges[keylast[key]].next = i;
        else keyfirst[key] = i;
        // Appending keeps edges with equal start in the order they were found.
        keylast[key] = i;
        // an edge its cube gave twice comes marked shared
        if(e.flags & CEDGE_DUP) raisedupend(key, numkeys, end);
    }
    int head = -1, tail = -1;
    loopi(numkeys) if(keyfirst[i] >= 0)
    {
        // Joins the lists of the single offsets, lowest first, into one.
        if(tail >= 0) groupedges[tail].next = keyfirst[i];
        else head = keyfirst[i];
        tail = keylast[i];
    }
    return head;
}

// Sweeps a line's edges by rising start and keeps a list of those still open. Wherever an end of
// one edge falls strictly inside another, the other cube gets a T-joint. For edges 0 to 16 and 4
// to 8, the first receives joints at 4 and 8 and the second none. cur may be -1, which does
// nothing.
static void findtjoints(int cur, const edgegroup &g)
{
    int active = -1;
    while(cur >= 0)
    {
        cubeedge &e = groupedges[cur];
        int prevactive = -1, curactive = active;
        while(curactive >= 0)
        {
            cubeedge &a = groupedges[curactive];
            // Ended at or before the current start. As later edges start no earlier, it cannot
            // meet them either and leaves the list.
            if(a.offset + a.length <= e.offset)
            {
                if(prevactive >= 0) groupedges[prevactive].next = a.next;
                else active = a.next;
            }
            else
            {
                prevactive = curactive;
                // An edge marked as duplicate receives no joints, but its own ends still count for
                // others.
                if(!(a.flags & CEDGE_DUP))
                {
                    if(e.flags & CEDGE_START && e.offset > a.offset && e.offset < a.offset + a.length) addtjoint(g, a, e.offset);
                    if(e.flags & CEDGE_END && e.offset + e.length > a.offset && e.offset + e.length < a.offset + a.length) addtjoint(g, a, e.offset + e.length);
                }
                if(!(e.flags & CEDGE_DUP))
                {
                    if(a.flags & CEDGE_START && a.offset > e.offset && a.offset < e.offset + e.length) addtjoint(g, e, a.offset);
                    if(a.flags & CEDGE_END && a.offset + a.length > e.offset && a.offset + a.length < e.offset + e.length) addtjoint(g, e, a.offset + a.length);
                }
            }
            curactive = a.next;
        }
        // Saved first, because the same field now becomes the link of the open list.
        int next = e.next;
        e.next = active;
        active = cur;
        cur = next;
    }
}

// Sorts the edges by group with a counting sort, so every group's edges lie
// together in the order they were found.
static void sortedges()
{
    // Turns the counts into starts and then, by filling, into ends. Counts of 2, 3 and 1 become 0,
    // 2, 5 and finish as 2, 5, 6, so group i runs from the end of group i - 1 to its own. next
    // must still hold line numbers here.
    int start = 0;
    loopi(groupends.length())
    {
        int count = groupends[i];
        groupends[i] = start;
        start += count;
    }
    sortededges.setsize(0);
    sortededges.pad(cubeedges.length());
    loopi(cubeedges.length()) sortededges[groupends[cubeedges[i].next]++] = i;
}

// Finds all T-joints of the world and leaves the visibility cache filled for octarender. tjoints
// must be empty on entry. The steps depend on each other: the walk collects edges and counts, the
// sort brings each line together, and the sweep files the joints on the cubes.
void findtjoints()
{
    clearviscache();
    startviscache();
    clearrecentgroups();
    recalcprogress = 0;
    gencubeedges(worldroot, 0, 0, 0, worldsize >> 1);
    sortedges();
    const int *sorted = sortededges.getbuf(), *ahead = sorted, *end = sorted + sortededges.length();
    loopi(edgegroups.length())
    {
        // The first group has no predecessor whose end could mark its start.
        const int *edges = i ? sorted + groupends[i - 1] : sorted;
        int count = int(sorted + groupends[i] - edges);
        // a line's edges lie anywhere in the walk: fetch those a few lines on while this one is ordered
        for(const int *until = min(edges + count + 16, end); ahead < until; ahead++) __builtin_prefetch(&cubeedges[*ahead]);
        // a lone edge meets no other
        if(count > 1) findtjoints(orderedges(edges, count), edgegroups[i]);
    }
    cubeedges.clear();
    edgecubes.clear();
    sortededges.setsize(0);
    edgegroups.clear();
    groupends.setsize(0);
    clearedgeindex();
}

// ---- triangles ----------------------------------------------------------------------

static void addtris(const sortkey &key, int orient, const vertex *verts, const int *index, int shadowmask, int tj)
{
    // Sky-textured faces go to their own index list and count against the sky limit rather than
    // the one for world triangles.
    bool sky = key.tex == DEFAULT_SKY;
    int &total = sky ? vc.skyindexcount : vc.worldindices;
    // The quad is drawn as corners 0, 1, 2 and then 2, 3, 0. Each triangle owns two outer sides of
    // the quad, and joints are looked for on those alone, not on the shared diagonal.
    for(int i = 1; i <= 2; i++)
    {
        // A corner folded onto another leaves a triangle without area, which is not drawn.
        if(index[0] == index[i] || index[0] == index[i + 1] || index[i] == index[i + 1]) continue;
        vector<ushort> &idxs = sky ? vc.explicitskyindices : vc.batch(key).tris[(shadowmask >> (i - 1)) & 1];
        int first = index[2 * i - 2], middle = index[2 * i - 1], last = index[(2 * i) & 3];
        loopj(2)
        {
            // Same numbering as in gencubeedges. tj moves forward through a list sorted by edge,
            // so sides must be asked for in rising order.
            int edge = orient * 4 + 2 * i - 2 + j;
            if(tj < 0 || tjoints[tj].edge != edge) continue;
            const vertex &p = verts[2 * i - 2 + j], &q = verts[(2 * i - 1 + j) & 3];
            ivec d(int((q.pos.x - p.pos.x) * 8), int((q.pos.y - p.pos.y) * 8), int((q.pos.z - p.pos.z) * 8));
            // a record left on an edge that an edit collapsed has no line to lie on
            if(d.iszero())
            {
                while(tj >= 0 && tjoints[tj].edge == edge) tj = tjoints[tj].next;
                continue;
            }
            int axis = mainaxis(d);
            if(d[axis] < 0) d.neg();
            reduceslope(d);
            // Rebuilds the numbering of the stored offsets: both ends are measured from the start
            // of their 4096-unit block and divided by the slope. s1 is larger than s2 if the face
            // runs the negative way.
            int base = int(min(p.pos[axis], q.pos[axis]) * 8) & ~0x7FFF,
                s1 = (int(p.pos[axis] * 8) - base) / d[axis],
                s2 = (int(q.pos[axis] * 8) - base) / d[axis];
            // The point at offset 0, so that a joint lies at o plus its offset times the slope, in
            // eighths.
            vec o = vec(p.pos).sub(vec(d).mul(s1 / 8.0f));
            // Turns an offset into a weight from p to q, in either direction: with s1 = 16 and s2
            // = 0, an offset of 4 gives -12 * -1/16 = 0.75.
            float doffset = s2 != s1 ? 1.0f / (s2 - s1) : 0;
            int h = middle;
            if(j)
            {
                // For the second side the fan turns round the triangle's other end. With one joint
                // n on side 1-2 of triangle 0, 1, 2, it writes (0, 1, n) here and finishes with
                // (0, n, 2).
                h = last;
                last = first;
                first = middle;
            }
            while(tj >= 0 && tjoints[tj].edge == edge)
            {
                const tjoint &t = tjoints[tj];
                float w = (t.offset - s1) * doffset;
                vertex v;
                v.pos = vec(d).mul(t.offset / 8.0f).add(o);
                v.normal = bvec().lerp(p.normal, q.normal, w);
                v.pad = 0;
                v.texcoord = vec2().lerp(p.texcoord, q.texcoord, w);
                loopk(2) v.lmcoord[k] = short(p.lmcoord[k] + w * (q.lmcoord[k] - p.lmcoord[k]));
                v.tangent = bvec().lerp(p.tangent, q.tangent, w);
                v.bitangentsign = p.bitangentsign;
                int nv = vc.addvert(v);
                // Stops when the array takes no more vertices, or when three more indices could
                // pass the ushort limit. Indices written so far are complete triangles.
                if(nv < 0 || total > USHRT_MAX - 3) return;
                total += 3;
                idxs.add(ushort(last));
                idxs.add(ushort(first));
                idxs.add(ushort(nv));
                first = nv;
                tj = t.next;
            }
            middle = h;
        }
        if(total > USHRT_MAX - 3) return;
        total += 3;
        idxs.add(ushort(last));
        idxs.add(ushort(first));
        idxs.add(ushort(middle));
    }
}

// ---- face vertices ---------------------------------------------------------------------

void calctexgen(VSlot &vslot, int dim, vec4 &sgen, vec4 &tgen)
{
    Texture *tex = vslot.slot->textures.empty() || !vslot.slot->textures[0].t ? notexture : vslot.slot->textures[0].t;
    // with nothing loaded at all (no display) the placeholder's usual size
    int tw = tex && tex->xs > 0 ? tex->xs : 512, th = tex && tex->ys > 0 ? tex->ys : 512;
    int rot = vslot.rotation;
    // Texture repeats per unit come out as k / size: a texture 512 wide at scale 1 gives 8 / 512,
    // so it repeats every 64 units. A negative size mirrors that direction.
    float k = 8.0f / vslot.scale,
          xs = rot >= 2 && rot <= 4 ? -tw : tw,
          ys = (rot >= 1 && rot <= 2) || rot == 5 ? -th : th,
          sk = k / xs, tk = k / ys;
    // The two world axes a face's texture follows: y and z for x faces, x and z for y faces, x and
    // y for z faces.
    static const int si[] = { 1, 0, 0 }, ti[] = { 2, 2, 1 };
    int sdim = si[dim], tdim = ti[dim];
    // True for rotations 1 and 3, which exchange the two texture directions, and the offsets along
    // with them.
    if((rot & 5) == 1)
    {
        sgen = vec4(0, 0, 0, -vslot.yoffset / xs);
        tgen = vec4(0, 0, 0, -vslot.xoffset / ys);
        sgen[tdim] = dim <= 1 ? -sk : sk;
        tgen[sdim] = tk;
    }
    else
    {
        sgen = vec4(0, 0, 0, -vslot.xoffset / xs);
        tgen = vec4(0, 0, 0, -vslot.yoffset / ys);
        sgen[sdim] = sk;
        // On walls the second coordinate falls as z rises, so the texture stands upright; on
        // floors and ceilings it follows y directly.
        tgen[tdim] = dim <= 1 ? -tk : tk;
    }
}

// Bit 0 stands for triangle 0, 1, 2 and bit 1 for 0, 2, 3; each is set when the triangle's normal
// has a positive component along shadowdir. Corners of such triangles also widen shadowmapmin and
// shadowmapmax, which setva resets before a cube and reads after it.
static int calcshadowmask(const vec *p)
{
    if(p[0] == p[2]) return 0;
    int mask = 0, marked = 0;
    if(p[0] != p[1] && p[1] != p[2])
    {
        vec n = vec().cross(vec(p[1]).sub(p[0]), vec(p[2]).sub(p[0]));
        if(n.dot(shadowdir) > 0) { mask |= 1; marked |= 1 | 2 | 4; }
    }
    if(p[0] != p[3] && p[2] != p[3])
    {
        vec n = vec().cross(vec(p[2]).sub(p[0]), vec(p[3]).sub(p[0]));
        if(n.dot(shadowdir) > 0) { mask |= 2; marked |= 1 | 4 | 8; }
    }
    loopk(4) if(marked & (1 << k))
    {
        shadowmapmin.min(p[k]);
        shadowmapmax.max(p[k]);
    }
    return mask;
}

// Adds ground for grass, as a triangle or a whole quad. face 0 takes corners 0, 1, 2 and face 1
// takes 2, 3, 0; a quad uses face 0 with numv 4 and must be flat, since one plane describes it.
static void addgrasstri(int face, const vertex *verts, int numv, ushort texture, ushort lmid)
{
    grasstri &g = vc.grasstris.add();
    int i1 = 2 * face, i2 = 2 * face + 1, i3 = (2 * face + 2) % 4;
    g.corners[0] = verts[i1].pos;
    g.corners[1] = verts[i2].pos;
    g.corners[2] = verts[i3].pos;
    if(numv > 3) g.corners[3] = verts[3].pos;
    g.numcorners = numv;

    vec n = vec().cross(vec(g.corners[1]).sub(g.corners[0]), vec(g.corners[2]).sub(g.corners[0]));
    vec nn = n;
    float mag = nn.magnitude();
    if(mag > 0) nn.div(mag);
    g.plane = vec4(nn, -nn.dot(g.corners[0]));
    // Grass grows just where the plane faces upward. A triangle without area has a zero normal and
    // is taken back here as well.
    if(g.plane.z <= 0)
    {
        vc.grasstris.pop();
        return;
    }
    loopi(numv)
    {
        // The normal crossed with a side points into the polygon, so a point above the ground lies
        // inside when its distance to each of the numv planes is not negative.
        vec e = vec().cross(nn, vec(g.corners[(i + 1) % numv]).sub(g.corners[i]));
        float m = e.magnitude();
        if(m > 0) e.div(m);
        g.edgeplanes[i] = vec4(e, -e.dot(g.corners[i]));
    }
    for(int i = numv; i < 4; i++) g.edgeplanes[i] = vec4(0, 0, 0, 0);

    g.center = vec(0, 0, 0);
    loopi(numv) g.center.add(g.corners[i]);
    g.center.div(float(numv));
    g.radius = 0;
    loopi(numv) g.radius = max(g.radius, g.corners[i].dist(g.center));

    // lightmap coordinates as an affine function of the two axes the face spreads over
    int drop = fabsf(n.x) >= fabsf(n.y) && fabsf(n.x) >= fabsf(n.z) ? 0 : (fabsf(n.y) >= fabsf(n.x) && fabsf(n.y) >= fabsf(n.z) ? 1 : 2);
    int a = drop == 0 ? 1 : 0, b = drop == 2 ? 1 : 2;
    const vec &c0 = g.corners[0], &c1 = g.corners[1], &c2 = g.corners[2];
    const int vi[3] = { i1, i2, i3 };
    float d1a = c1[a] - c0[a], d1b = c1[b] - c0[b], d2a = c2[a] - c0[a], d2b = c2[b] - c0[b],
          det = d1a * d2b - d2a * d1b;
    loopk(2)
    {
        vec4 &gen = k ? g.lmgenv : g.lmgenu;
        gen = vec4(0, 0, 0, 0);
        float f0 = verts[vi[0]].lmcoord[k] / float(SHRT_MAX), f1 = verts[vi[1]].lmcoord[k] / float(SHRT_MAX), f2 = verts[vi[2]].lmcoord[k] / float(SHRT_MAX);
        if(det == 0) { gen.w = f0; continue; }
        // Solves for the change per unit along both axes. With corners (0, 0), (8, 0) and (0, 8)
        // and values 0.1, 0.3 and 0.1, det is 64, ca is 0.2 * 8 / 64 = 0.025, cb is 0 and gen.w is
        // 0.1; at (8, 0) that gives 0.3 again.
        float df1 = f1 - f0, df2 = f2 - f0,
              ca = (df1 * d2b - df2 * d1b) / det, cb = (d1a * df2 - d2a * df1) / det;
        gen[a] = ca;
        gen[b] = cb;
        gen.w = f0 - ca * c0[a] - cb * c0[b];
    }
    g.texture = texture;
    g.lmid = lmid;
}

// Adds one face to the collector: four vertices, its triangles and perhaps grass. pos holds the
// corners in drawing order, with a hidden triangle's corner folded onto the first. tj is the first
// joint record of this face, or -1. Plain and merged faces both come through here.
static void addcubeverts(VSlot &vslot, int orient, int size, const vec *pos, ushort texture, surfaceinfo *surface, surfacenormals *normals,
                         int tj = -1, ushort envmap = 0, int grassy = 0, bool alpha = false)
{
    (void)size;
    int dim = dimension(orient);
    int shadowmask = texture == DEFAULT_SKY || alpha ? 0 : calcshadowmask(pos);

    // a page counts only with a texture of lighting's own; a map file's pages have none until lighting runs
    LightMap *lm = NULL;
    const LightMapTexture *lmtex = NULL;
    if(!nolights && surface && lightmaps.inrange(surface->lmid - LMID_RESERVED))
    {
        lm = &lightmaps[surface->lmid - LMID_RESERVED];
        int kind = lm->type & LM_TYPE_MASK, next = surface->lmid + 1 - LMID_RESERVED;
        // A bump-mapped page is usable just when the page after it holds the normals. If that or
        // the texture is lacking, the face is treated as having no lightmap.
        if((kind == LM_PLAIN || (kind == LM_BUMP_COLOR && lightmaps.inrange(next) && (lightmaps[next].type & LM_TYPE_MASK) == LM_BUMP_NORMAL)) &&
           lmtexinrange(lm->tex))
            lmtex = &lightmaptexs[lm->tex];
        else lm = NULL;
    }

    vec4 sgen, tgen;
    calctexgen(vslot, dim, sgen, tgen);
    int rot = clamp(vslot.rotation, 0, 5);
    bool shaderpath = renderpath != RENDERPATH_FIXEDFUNCTION;
    vertex verts[4];
    int index[4];
    loopk(4)
    {
        vertex &v = verts[k];
        v.pos = pos[k];
        v.pad = 0;
        v.texcoord = vec2(sgen.dot(pos[k]), tgen.dot(pos[k]));
        if(lmtex)
        {
            // The texture coordinate, 0 to 255, runs from the centre of the first texel to that of
            // the last. For a surface at x 10, 5 wide, in a 512 texture, 255 gives 10 + 4 + 0.5 =
            // 14.5, and 14.5 * 32767 / 512 rounds up to 928.
            v.lmcoord[0] = short(int(ceilf((lm->offsetx + surface->x + (surface->texcoords[2 * k] / 255.0f) * (surface->w - 1) + 0.5f) * SHRT_MAX / lmtex->w)));
            v.lmcoord[1] = short(int(ceilf((lm->offsety + surface->y + (surface->texcoords[2 * k + 1] / 255.0f) * (surface->h - 1) + 0.5f) * SHRT_MAX / lmtex->h)));
        }
        else v.lmcoord[0] = v.lmcoord[1] = 0;
        if(shaderpath && normals)
        {
            v.normal = normals->normals[k];
            vec n(v.normal.x * 2 / 255.0f - 1, v.normal.y * 2 / 255.0f - 1, v.normal.z * 2 / 255.0f - 1);
            vec t = orientation_tangent[rot][dim];
            // Takes away the part of the tangent that lies along the normal, leaving it at right
            // angles to a normal that may lean away from the face.
            t.sub(vec(n).mul(n.dot(t)));
            float tm = t.magnitude();
            if(tm > 0) t.div(tm);
            v.tangent = bvec(uchar((t.x + 1) * 255 / 2), uchar((t.y + 1) * 255 / 2), uchar((t.z + 1) * 255 / 2));
            v.bitangentsign = vec().cross(n, t).dot(orientation_binormal[rot][dim]) < 0 ? 0 : 255;
        }
        else
        {
            // 128 is the byte for zero in this form; genverts turns it into 0.
            v.normal = envmap && normals ? normals->normals[k] : bvec(128, 128, 128);
            v.tangent = bvec(128, 128, 128);
            v.bitangentsign = 128;
        }
        index[k] = vc.addvert(v);
        // A full array refuses the face before any of its triangles is added.
        if(index[k] < 0) return;
    }

    if(texture == DEFAULT_SKY)
    {
        loopk(4) vc.skyclip = min(vc.skyclip, int(pos[k].z * 8) >> 3);
        // Records all directions except the face's own.
        vc.skysides |= 0x3F & ~(1 << orient);
    }

    uchar alphakind = ALPHAKIND_NONE;
    if(alpha) alphakind = vslot.alphaback ? ALPHAKIND_BACK : (vslot.alphafront ? ALPHAKIND_FRONT : ALPHAKIND_NONE);
    ushort lmid = surface && surface->lmid < LMID_RESERVED ? surface->lmid : (lmtex ? ushort(lm->tex) : ushort(NOLMID));
    // The axis enters the key just for textures that scroll, which therefore get one batch per
    // axis; all others use 3 and share.
    sortkey key(texture, lmid, envmap, vslot.scrollS || vslot.scrollT ? uchar(dim) : 3, surface ? surface->layer & SURFLAYER_BLEND : BATCHLAYER_TOP, alphakind);
    addtris(key, orient, verts, index, shadowmask, tj);

    if(grassy > 0 && index[0] != index[2])
    {
        bool a = index[1] != index[0] && index[1] != index[2], b = index[3] != index[2] && index[3] != index[0];
        // One quad of grass needs both triangles to exist and lie in one plane. Otherwise each
        // triangle gets its own piece with its own plane.
        if(grassy > 1 && a && b) addgrasstri(0, verts, 4, texture, lmid);
        else
        {
            if(a) addgrasstri(0, verts, 3, texture, lmid);
            if(b) addgrasstri(1, verts, 3, texture, lmid);
        }
    }
}

static inline ushort faceenvmap(VSlot &vslot, int orient, int x, int y, int z, int size)
{
    Shader *s = vslot.slot->shader;
    // Three choices in order: no reflection without an environment-mapped shader, the slot's own
    // map if it has one, or else the nearest environment map to the face.
    if(!s || !(s->type & SHTYPE_ENVMAP)) return ENVMAPID_NONE;
    if(vslot.slot->texmask & (1 << TEXTYPE_ENVMAP)) return ENVMAPID_SLOT;
    return ushort(closestenvmap(orient, x, y, z, size));
}

// known: the face visibility kept for the cube, 0 when it is found here
static void gencubeverts(cube &c, int x, int y, int z, int size, int csi, uint known, uchar &vismask, uchar &clipmask)
{
    (void)csi;
    freeclipplanes(c);
    int tj = -1, numblends = 0;
    if(c.ext)
    {
        // Built up again bit by bit below, so the old bits must go first.
        c.ext->visible = 0;
        tj = c.ext->tjoints;
    }
    loopi(6)
    {
        // Three bits per face from the cache. known is nonzero for every cached cube because
        // VIS_KNOWN is part of it.
        int vis = known ? int((known >> (3 * i)) & 7) : visibletris(c, i, x, y, z, size);
        if(!vis)
        {
            if(touchingface(c, i))
            {
                if(visibleface(c, i, x, y, z, size, MAT_AIR, MAT_NOCLIP, MATF_CLIP)) newcubeext(c)->visible |= 1 << i;
                if(faceedges(c, i) == FACE_SOLID) clipmask |= 1 << i;
            }
            continue;
        }
        if(c.texture[i] != DEFAULT_SKY) vismask |= 1 << i;
        cubeext &e = *newcubeext(c);
        if(touchingface(c, i))
        {
            e.visible |= 1 << i;
            // The clip mask collects faces that fill their side of the cube completely, hidden
            // ones included; sky does not count.
            if(c.texture[i] != DEFAULT_SKY && faceedges(c, i) == FACE_SOLID) clipmask |= 1 << i;
        }
        // Must be counted before merged faces are skipped. The lower layers of blended faces are
        // stored behind the six regular surfaces in face order, so the first is surfaces[6] and
        // later ones follow.
        if(e.surfaces && e.surfaces[i].layer & SURFLAYER_BLEND) numblends++;
        // genmergedfaces takes care of this face, through the cube where the merged polygon
        // begins.
        if(e.merged & (1 << i)) continue;

        int convex = known ? int((known >> (VIS_CONVEX + 2 * i)) & 3) - 1 : faceconvexity(c, i), order = vis & 4 || convex < 0 ? 1 : 0;
        vec pos[4];
        loopk(4) calcvert(c, x, y, z, size, pos[k], fv[i][(order + k) & 3]);
        if(!(vis & 1)) pos[1] = pos[0];
        if(!(vis & 2)) pos[3] = pos[0];

        VSlot &vslot = lookupvslot(c.texture[i], true);
        VSlot *layer = vslot.layer && !(e.material & MAT_ALPHA) ? &lookupvslot(vslot.layer, true) : NULL;
        ushort envmap = faceenvmap(vslot, i, x, y, z, size), envmap2 = layer ? faceenvmap(*layer, i, x, y, z, size) : ushort(ENVMAPID_NONE);

        while(tj >= 0 && tjoints[tj].edge < i * 4) tj = tjoints[tj].next;
        // The joint list is sorted by edge, so after the skip above the record is either this
        // face's first or belongs to a later face.
        int facetj = tj >= 0 && tjoints[tj].edge / 4 == i ? tj : -1;

        // 2 stands for a flat face with both triangles, which can carry one quad of grass; 1 asks
        // for separate triangles.
        int grassy = vslot.slot->autograss && i != ORIENT_ZNEG ? (vis != 3 || convex ? 1 : 2) : 0;
        bool alpha = (e.material & MAT_ALPHA) != 0;
        surfaceinfo *surf = e.surfaces ? &e.surfaces[i] : NULL;
        surfacenormals *normals = e.surfnormals ? &e.surfnormals[i] : NULL;
        // A surface can show the top texture, the bottom one or both blended. Just a pure bottom
        // surface skips this call, and just a pure top one skips the next.
        if(!surf || surf->layer != SURFLAYER_BOTTOM)
            addcubeverts(vslot, i, size, pos, c.texture[i], surf, normals, facetj, envmap, grassy, alpha);
        if(surf && surf->layer != SURFLAYER_TOP)
            addcubeverts(layer ? *layer : vslot, i, size, pos, ushort(vslot.layer), surf->layer & SURFLAYER_BLEND ? &e.surfaces[5 + numblends] : surf,
                         normals, facetj, envmap2, 0, false);
    }
}

// ---- world-boundary sky -------------------------------------------------------------------

static vector<cubeface> skyfaces[6];

// Hides the sky behind it when a solid face covers the cube's whole side; an alpha material lets
// the sky show through.
static inline bool skyoccluded(cube &c, int orient)
{
    return !isempty(c) && touchingface(c, orient) && faceedges(c, orient) == FACE_SOLID && !(cubematerial(c) & MAT_ALPHA);
}

static int hasskyfaces(cube &c, int x, int y, int z, int size, int faces[6])
{
    int numfaces = 0;
    const int o[3] = { x, y, z };
    loopi(6)
    {
        int dim = dimension(i);
        // A side is on the world's edge at coordinate 0 for the negative directions and at
        // worldsize for the positive ones. In a world of 1024, a cube of 512 at x = 512 touches
        // the positive x edge.
        bool boundary = dimcoord(i) ? o[dim] + size == worldsize : o[dim] == 0;
        if(boundary && !skyoccluded(c, i)) faces[numfaces++] = i;
    }
    return numfaces;
}

static void minskyface(cube &c, int orient, const ivec &o, int size, mergeinfo &rect)
{
    mergeinfo found;
    // Starts inverted so that mincubeface can widen it. If nothing is found, the rectangle that
    // comes back is inverted too, and genskyfaces drops it.
    found.ustart = rect.uend;
    found.uend = rect.ustart;
    found.vstart = rect.vend;
    found.vend = rect.vstart;
    mincubeface(c, orient, o, size, rect, found, MAT_ALPHA, MAT_ALPHA);
    rect.ustart = max(rect.ustart, found.ustart);
    rect.uend = min(rect.uend, found.uend);
    rect.vstart = max(rect.vstart, found.vstart);
    rect.vend = min(rect.vend, found.vend);
}

static void genskyfaces(cube &c, const ivec &o, int size)
{
    if(isentirelysolid(c) && !(cubematerial(c) & MAT_ALPHA)) return;
    int faces[6], numfaces = hasskyfaces(c, o.x, o.y, o.z, size, faces);
    loopi(numfaces)
    {
        int orient = faces[i], dim = dimension(orient);
        cubeface m;
        m.c = NULL;
        // Position within a 4096-unit block, in eighths, so that it fits a ushort. u runs along
        // axis C and v along axis R; addskyverts undoes the same steps.
        m.ustart = ushort((o[C[dim]] & 0xFFF) << 3);
        m.uend = ushort(m.ustart + (size << 3));
        m.vstart = ushort((o[R[dim]] & 0xFFF) << 3);
        m.vend = ushort(m.vstart + (size << 3));
        minskyface(c, orient, o, size, m);
        if(m.ustart >= m.uend || m.vstart >= m.vend) continue;
        // Area in square units, with 64 square eighths to each, rounded up: a 20 by 10 rectangle
        // is 200, which counts as 4.
        vc.skyarea += (int(m.vend - m.vstart) * int(m.uend - m.ustart) + 63) >> 6;
        skyfaces[orient].add(m);
    }
}

// Merges the boundary rectangles gathered by genskyfaces and adds them as quads, emptying the
// lists for the next array. o and size are the array's cube, whose position supplies the 4096-unit
// block that the rectangles leave out.
static void addskyverts(const ivec &o, int size)
{
    loopi(6)
    {
        vector<cubeface> &sf = skyfaces[i];
        if(sf.empty()) continue;
        int dim = dimension(i), c = C[dim], r = R[dim];
        // The boundary is seen from inside the world, so the direction left out is the opposite
        // one.
        vc.skysides |= 0x3F & ~(1 << opposite(i));
        sf.setsize(mergefaces(i, sf.getbuf(), sf.length()));
        loopj(sf.length())
        {
            const mergeinfo &m = sf[j];
            int index[4];
            bool refused = false;
            loopk(4)
            {
                // Runs through the corners backwards, which turns the cube's outward face to look
                // inward.
                const ivec &coords = cubecoords[fv[i][3 - k]];
                vertex v;
                v.pos[dim] = float(o[dim] + (coords[dim] ? size : 0));
                v.pos[c] = (o[c] & ~0xFFF) + (coords[c] ? m.uend : m.ustart) / 8.0f;
                v.pos[r] = (o[r] & ~0xFFF) + (coords[r] ? m.vend : m.vstart) / 8.0f;
                v.normal = v.tangent = bvec(128, 128, 128);
                v.bitangentsign = 128;
                v.pad = 0;
                v.texcoord = vec2(0, 0);
                v.lmcoord[0] = v.lmcoord[1] = 0;
                index[k] = vc.addvert(v);
                if(index[k] < 0) { refused = true; break; }
                vc.skyclip = min(vc.skyclip, int(v.pos.z * 8) >> 3);
            }
            // Skips this quad alone: a later one may consist of vertices the full array already
            // has.
            if(refused) continue;
            if(vc.skyindexcount > USHRT_MAX - 6) break;
            vc.skyindexcount += 6;
            static const int quad[6] = { 0, 1, 2, 0, 2, 3 };
            loopk(6) vc.skyindices.add(ushort(index[quad[k]]));
        }
        sf.setsize(0);
    }
}

// ---- merged faces ---------------------------------------------------------------------------

static vector<mergedface> vamerges[VAMERGELEVELS];

// Files each merged polygon that begins at this cube under the level of the cube able to hold it
// whole. addmergedverts draws it when the walk comes back up to that level. minlevel leaves out
// polygons up to that level; the default of -1 keeps them all.
static void genmergedfaces(cube &c, const ivec &co, int size, int minlevel = -1)
{
    if(!c.ext || !c.ext->merges || isempty(c)) return;
    cubeext &e = *c.ext;
    int index = 0, numblends = 0, tj = e.tjoints;
    loopi(6)
    {
        // Counted before the origin test, so that the place of a lower layer behind the six
        // surfaces comes out right even if some blended faces do not begin here.
        if(e.surfaces && e.surfaces[i].layer & SURFLAYER_BLEND) numblends++;
        if(!(e.mergeorigin & (1 << i))) continue;
        // merges has one entry per origin bit, so index moves for each of them, including
        // rectangles that turn out empty.
        const mergeinfo &m = e.merges[index++];
        if(m.ustart >= m.uend || m.vstart >= m.vend) continue;
        mergedface mf;
        mf.orient = uchar(i);
        mf.mat = e.material;
        mf.texture = c.texture[i];
        mf.envmap = ENVMAPID_NONE;
        mf.surface = e.surfaces ? &e.surfaces[i] : NULL;
        mf.normals = e.surfnormals ? &e.surfnormals[i] : NULL;
        mf.tjoints = -1;
        genmergedverts(c, i, co, size, m, mf.corners);
        int level = calcmergedsize(i, co, size, m, mf.corners);
        if(level <= minlevel) continue;
        while(tj >= 0 && tjoints[tj].edge < i * 4) tj = tjoints[tj].next;
        if(tj >= 0 && tjoints[tj].edge / 4 == i) mf.tjoints = tj;

        VSlot &vslot = lookupvslot(c.texture[i], true);
        VSlot *layer = vslot.layer && !(e.material & MAT_ALPHA) ? &lookupvslot(vslot.layer, true) : NULL;
        mf.envmap = faceenvmap(vslot, i, co.x, co.y, co.z, size);
        ushort envmap2 = layer ? faceenvmap(*layer, i, co.x, co.y, co.z, size) : ushort(ENVMAPID_NONE);
        if(e.surfaces)
        {
            if(e.surfaces[i].layer & SURFLAYER_BLEND)
            {
                // A blended face is filed twice: this copy carries the lower layer's texture and
                // surface, and mf follows below for the upper one.
                mergedface &bottom = vamerges[level].add(mf);
                bottom.texture = ushort(vslot.layer);
                bottom.envmap = envmap2;
                bottom.surface = &e.surfaces[5 + numblends];
            }
            else if(e.surfaces[i].layer == SURFLAYER_BOTTOM)
            {
                mf.texture = ushort(vslot.layer);
                mf.envmap = envmap2;
            }
        }
        vamerges[level].add(mf);
        vamergemax = max(vamergemax, level);
        vahasmerges |= VAMERGE_ORIGIN;
    }
}

static void findmergedfaces(cube &c, const ivec &co, int size, int csi, int minlevel)
{
    // An array without merged polygons of its own beneath it has nothing to offer, so its subtree
    // is skipped.
    if(c.ext && c.ext->va && !(c.ext->va->hasmerges & VAMERGE_ORIGIN)) return;
    if(c.children)
    {
        // Used for a subtree whose array is kept. Its small polygons are already in that array;
        // just those larger than minlevel have to be found again for the arrays above.
        if(size <= 1) return;
        int tsize = size >> 1;
        loopi(8) findmergedfaces(c.children[i], ivec(i, co, tsize), tsize, csi - 1, minlevel);
    }
    else if(c.ext && c.ext->merges) genmergedfaces(c, co, size, minlevel);
}

// Draws the polygons waiting at this level into the current array. Their corners were worked out
// when they were filed, and they count as flat, so grass can cover them as quads.
static void addmergedverts(int level)
{
    vector<mergedface> &mfl = vamerges[level];
    if(mfl.empty()) return;
    loopi(mfl.length())
    {
        mergedface &mf = mfl[i];
        VSlot &vslot = lookupvslot(mf.texture, true);
        int grassy = vslot.slot->autograss && mf.orient != ORIENT_ZNEG && (!mf.surface || mf.surface->layer != SURFLAYER_BOTTOM) ? 2 : 0;
        addcubeverts(vslot, mf.orient, 1 << level, mf.corners, mf.texture, mf.surface, mf.normals, mf.tjoints, mf.envmap, grassy, (mf.mat & MAT_ALPHA) != 0);
        vahasmerges |= VAMERGE_USED;
    }
    // the entries stay in storage so that an abandoned subtree can bring them back
    mfl.setsize(0);
}

static void movemerges(vector<mergedface> &src, vector<mergedface> &dst)
{
    // Trading buffers spares a copy in the usual case of an empty target.
    if(dst.empty())
    {
        swap(src.buf, dst.buf);
        swap(src.alen, dst.alen);
        swap(src.ulen, dst.ulen);
    }
    else
    {
        dst.put(src.getbuf(), src.length());
        src.setsize(0);
    }
}

// Levels outside 0 to MAXMERGELEVEL have no list and report none.
static inline int pendingmerges(int csi) { return csi >= 0 && csi <= MAXMERGELEVEL ? vamerges[csi].length() : 0; }

// ---- the build ----------------------------------------------------------------------------------

// children's masks in bytes 2..9 of a parent's texture words, the parent's own in bytes 0 and 1
static inline uchar *cubemasks(cube &c) { return (uchar *)c.texture; }

static inline void combinemasks(int i, uchar childvis, uchar childclip, uchar &vismask, uchar &clipmask)
{
    // m holds the three outer sides a child shares with its parent. Child 5 lies at high x, low y
    // and high z, so m is 2 + 4 + 32 = 0x26 and inner is 0x19.
    int m = (1 << (i & 1)) | (4 << ((i >> 1) & 1)) | (16 << ((i >> 2) & 1)), inner = 0x3F & ~m;
    vismask |= childvis;
    // A side of the parent stays solid just if each child on it is solid there. It is also given
    // up when a child behind shows a face in that direction.
    clipmask &= (childclip & m) | inner;
    clipmask &= ~(childvis & inner);
}

static inline bool arraymasks(cube &c, uchar &vismask, uchar &clipmask)
{
    if(!c.ext || !c.ext->va) return false;
    // A cube with children stored its masks when its array was built. A leaf has real textures in
    // those words, so it reports the cautious answer: all sides visible and none solid.
    vismask = c.children ? cubemasks(c)[1] : 0x3F;
    clipmask = c.children ? cubemasks(c)[0] : 0;
    return true;
}

// Gathers a subtree into the collector and returns its masks. Subtrees with an array of their own
// are left out. Leaves add sky, faces, materials, models and merged polygons; on the way back up
// each cube adds the polygons that wait for its level.
static void rendercube(cube &c, int cx, int cy, int cz, int size, int csi, uint known, uchar &vismask, uchar &clipmask)
{
    if(arraymasks(c, vismask, clipmask)) return;
    if(!c.children || size <= 1 || neighbourdepth + 1 >= MAXNEIGHBOURDEPTH)
    {
        ivec co(cx, cy, cz);
        vismask = clipmask = 0;
        // A cube that still has children got here by being too small or too deep. It has no faces
        // of its own to give.
        if(c.children) return;
        genskyfaces(c, co, size);
        if(!isempty(c)) gencubeverts(c, cx, cy, cz, size, csi, known, vismask, clipmask);
        if(c.ext)
        {
            if(c.ext->ents && c.ext->ents->mapmodels.length()) vc.mapmodels.add(c.ext->ents);
            if(c.ext->material != MAT_AIR) genmatsurfs(c, cx, cy, cz, size, vc.matsurfs, vismask, clipmask);
            if(c.ext->merges) genmergedfaces(c, co, size);
            // A cube that takes part in a merged face beginning elsewhere is noted, so the array's
            // flags show it.
            if(c.ext->merged & ~c.ext->mergeorigin) vahasmerges |= VAMERGE_PART;
        }
        // After the cube's own faces, since genmergedfaces may just have filed a polygon that fits
        // this very level.
        if(pendingmerges(csi)) addmergedverts(csi);
        return;
    }
    neighbourstack[++neighbourdepth] = c.children;
    // A cube with children has no faces, which frees its texture words for the masks of the eight
    // children and its own pair.
    uchar *masks = cubemasks(c);
    // one lookup for the block rather than one for each of its cubes
    const uint *blockvis = findvisblock(c.children);
    uchar cvis = 0, cclipmask = 0x3F;
    loopi(8)
    {
        ivec o(i, cx, cy, cz, size >> 1);
        uchar childclip = 0;
        rendercube(c.children[i], o.x, o.y, o.z, size >> 1, csi - 1, blockvis ? blockvis[i] : 0, masks[2 + i], childclip);
        combinemasks(i, masks[2 + i], childclip, cvis, cclipmask);
    }
    --neighbourdepth;
    masks[0] = cclipmask;
    masks[1] = cvis;
    vismask = cvis;
    clipmask = cclipmask;
    if(pendingmerges(csi)) addmergedverts(csi);
    if(c.ext && c.ext->ents && c.ext->ents->mapmodels.length()) vc.mapmodels.add(c.ext->ents);
}

// Completes the masks for cubes above the arrays, which rendercube did not reach. It stops at each
// array and takes the masks stored there.
void buildclipmasks(cube &c, uchar &vismask, uchar &clipmask)
{
    if(arraymasks(c, vismask, clipmask)) return;
    if(!c.children)
    {
        if(isempty(c)) cubemasks(c)[0] = cubemasks(c)[1] = 0;
        vismask = clipmask = 0;
        return;
    }
    uchar *masks = cubemasks(c);
    uchar cvis = 0, cclipmask = 0x3F;
    loopi(8)
    {
        uchar childclip = 0;
        buildclipmasks(c.children[i], masks[2 + i], childclip);
        combinemasks(i, masks[2 + i], childclip, cvis, cclipmask);
    }
    masks[0] = cclipmask;
    masks[1] = cvis;
    vismask = cvis;
    clipmask = cclipmask;
}

// Builds the array for one cube, or none if the subtree yields nothing, and leaves the collector
// empty either way. On success the array hangs from the cube's ext; callers look there to see
// which it was.
static void setva(cube &c, int cx, int cy, int cz, int size, int csi)
{
    int mergelengths[VAMERGELEVELS];
    // addmergedverts just sets the lengths to 0 and leaves the entries in place. If no array comes
    // of this cube, setting the lengths back restores the waiting polygons for a cube above.
    loopi(VAMERGELEVELS) mergelengths[i] = vamerges[i].length();
    vc.origin = ivec(cx, cy, cz);
    vc.size = size;
    // An inverted box again, widened by calcshadowmask as faces are added.
    shadowmapmin = vec(float(cx + size), float(cy + size), float(cz + size));
    shadowmapmax = vec(float(cx), float(cy), float(cz));

    uchar scratch = 0;
    // The masks returned here are not needed: a cube with children has written its own into its
    // texture words.
    rendercube(c, cx, cy, cz, size, csi, cachedvis(c, cx, cy, cz, size), scratch, scratch);

    ivec bbmin, bbmax;
    // Taken before the boundary sky is added, so its far quads do not stretch the geometry box.
    vc.calcgeombb(cx, cy, cz, size, bbmin, bbmax);
    addskyverts(ivec(cx, cy, cz), size);

    if(!vc.emptyva())
    {
        vtxarray *va = newva(cx, cy, cz, size);
        newcubeext(c)->va = va;
        va->geommin = bbmin;
        va->geommax = bbmax;
        vc.calcmatbb(cx, cy, cz, size, va->matmin, va->matmax);
        va->shadowmin = ivec(vec(shadowmapmin).mul(8)).shr(3);
        va->shadowmax = ivec(vec(shadowmapmax).mul(8)).add(7).shr(3);
        va->hasmerges = vahasmerges;
    }
    else loopi(VAMERGELEVELS) vamerges[i].setsize(mergelengths[i]);
    vc.clear();
}

// Walks eight cubes of this size and returns how many leaves beneath them are still without an
// array. Children come first, so the smallest cube that reaches a limit becomes the array. Arrays
// already found below are collected in varoot from numroots on and become its children.
static int updateva(cube *c, int cx, int cy, int cz, int size, int csi)
{
    visitprogress("recalculating geometry...");
    int ccount = 0, cmergemax = vamergemax, chasmerges = vahasmerges;
    if(neighbourdepth + 1 >= MAXNEIGHBOURDEPTH) return 0;
    neighbourstack[++neighbourdepth] = c;
    loopi(8)
    {
        ivec o(i, cx, cy, cz, size);
        cube &cu = c[i];
        int numroots = varoot.length(), count = 0;
        // Cleared for each child and added up in cmergemax and chasmerges, so that an array gets
        // just the flags of its own subtree.
        vamergemax = 0;
        vahasmerges = 0;
        if(cu.ext && cu.ext->va)
        {
            varoot.add(cu.ext->va);
            // The array is kept as it is, but merged polygons too large for it belong to an array
            // further up and are looked for again.
            if(cu.ext->va->hasmerges & VAMERGE_ORIGIN) findmergedfaces(cu, o, size, csi, csi);
        }
        else
        {
            if(cu.children)
            {
                if(size > 1) count += updateva(cu.children, o.x, o.y, o.z, size >> 1, csi - 1);
            }
            else
            {
                int faces[6];
                if(!isempty(cu) || hasskyfaces(cu, o.x, o.y, o.z, size, faces)) count++;
            }
            // Waiting polygons count like cubes, since they would go into an array made here.
            int tcount = count + pendingmerges(csi);
            // With the defaults, 600 cubes are cut at once; 200 are cut at size 128 but not at 64.
            // The last test forces a cut at 4096, or at the top cubes of a smaller world, which
            // keeps arrays within the block that merged and joint coordinates are measured in.
            if(tcount > vacubemax || (tcount >= vacubemin && size >= vacubesize) || size == min(0x1000, worldsize >> 1))
            {
                loadprogress = clamp(recalcprogress / float(max(allocnodes, 1)), 0.0f, 1.0f);
                setva(cu, o.x, o.y, o.z, size, csi);
                if(cu.ext && cu.ext->va)
                {
                    vtxarray *va = cu.ext->va;
                    // The arrays added since numroots lie inside this cube, so they leave the root
                    // list and hang from the new array.
                    while(varoot.length() > numroots)
                    {
                        vtxarray *child = varoot.pop();
                        va->children.add(child);
                        child->parent = va;
                    }
                    varoot.add(va);
                    // Polygons too large for this array are still waiting; their flags are passed
                    // up without the mark that says they were used.
                    if(vamergemax > csi)
                    {
                        cmergemax = max(cmergemax, vamergemax);
                        chasmerges |= vahasmerges & ~VAMERGE_USED;
                    }
                    continue;
                }
                // setva found nothing to draw, so these cubes no longer count towards a larger
                // array.
                count = 0;
            }
        }
        // Polygons not drawn at their own level move one level up and go into the next cube that
        // becomes an array.
        if(csi >= 0 && csi < MAXMERGELEVEL && vamerges[csi].length()) movemerges(vamerges[csi], vamerges[csi + 1]);
        cmergemax = max(cmergemax, vamergemax);
        chasmerges |= vahasmerges;
        ccount += count;
    }
    --neighbourdepth;
    vamergemax = cmergemax;
    vahasmerges = chasmerges;
    return ccount;
}

// Builds arrays for every part of the tree that has none; cubes that still have one keep it.
// findtjoints must have run before if joints are wanted, and the bounding boxes have to be updated
// after.
void octarender()
{
    int csi = 0;
    while((1 << csi) < worldsize) csi++;
    recalcprogress = 0;
    varoot.setsize(0);
    vamergemax = vahasmerges = 0;
    // csi is the power of two of the world's size, so the top cubes are one below: a world of 1024
    // gives 10 and starts at level 9.
    updateva(worldroot, 0, 0, 0, worldsize >> 1, csi - 1);
    loadprogress = 0;
    // The last buffers are rarely full, so they are made here; until then their arrays have no
    // buffer names.
    flushvbo();
    // polygons of a level above every array here have no array to go to; their surface pointers must not outlive the build
    loopi(VAMERGELEVELS) vamerges[i].setsize(0);
    loopi(8)
    {
        uchar vismask = 0, clipmask = 0;
        buildclipmasks(worldroot[i], vismask, clipmask);
    }
    explicitsky = 0;
    skyarea = 0;
    // Summed over all arrays, not just new ones, since kept arrays contribute as well.
    loopi(valist.length())
    {
        explicitsky += valist[i]->numexplicitsky;
        skyarea += valist[i]->skyarea;
    }
    visibleva = NULL;
}

// Frees arrays without taking them from valist or varoot, so the caller has to empty both lists.
static void freevas(cube *c)
{
    loopi(8)
    {
        if(c[i].ext)
        {
            if(c[i].ext->va) freeva(c[i].ext->va);
            c[i].ext->va = NULL;
            c[i].ext->tjoints = -1;
        }
        if(c[i].children) freevas(c[i].children);
    }
}

void clearvas(cube *c)
{
    if(!c) return;
    // Every array hangs from a cube of the world, so the world's all go with
    // the lists emptied at once: taking each from them searched them, which
    // cost the square of their number at every map change.
    if(c == worldroot)
    {
        freevas(c);
        valist.setsize(0);
        varoot.setsize(0);
        return;
    }
    loopi(8)
    {
        if(c[i].ext)
        {
            // For a part of the world the lists must stay right, so each array is taken out of
            // them one by one.
            if(c[i].ext->va) destroyva(c[i].ext->va, false);
            c[i].ext->va = NULL;
            c[i].ext->tjoints = -1;
        }
        if(c[i].children) clearvas(c[i].children);
    }
}

void precachetextures()
{
    vector<int> texs;
    hashset<int> seen(1 << 10);
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        // Plain and blended batches are the first ones in elementsets, so this reads those two
        // kinds and no alpha batches.
        loopj(va->numtexs + va->numblends)
        {
            int tex = va->elementsets[j].texture;
            if(seen.access(tex)) continue;
            seen[tex];
            texs.add(tex);
        }
    }
    // Loading waits until the textures are all listed, so that the progress can be given as a
    // fraction of their number.
    loopi(texs.length())
    {
        loadprogress = float(i + 1) / texs.length();
        lookupvslot(texs[i]);
    }
    loadprogress = 0;
}

// Joins an array's own boxes with those of its children and map models. Children are brought up to
// date first, as their boxes enter this one. Without force, an array whose box is known returns at
// once and its children are not visited.
void updatevabb(vtxarray *va, bool force)
{
    if(!force && va->bbmin.x >= 0) return;
    va->bbmin = ivec(va->geommin).min(va->matmin);
    va->bbmax = ivec(va->geommax).max(va->matmax);
    loopi(va->children.length())
    {
        vtxarray *child = va->children[i];
        updatevabb(child, force);
        va->bbmin.min(child->bbmin);
        va->bbmax.max(child->bbmax);
    }
    loopi(va->mapmodels.length())
    {
        octaentities *oe = va->mapmodels[i];
        va->bbmin.min(oe->bbmin);
        va->bbmax.max(oe->bbmax);
    }
    if(va->skysides)
    {
        // Says that the bounding box already covers the array's boundary sky. It is set first and
        // taken back if the sky's side, or the cube's extent across it, reaches beyond the box,
        // which was computed without the sky quads.
        va->skysides |= 0x80;
        if(va->numsky) loopi(3) if(va->skysides & (3 << (2 * i)))
        {
            int r = R[i], c = C[i];
            if((va->skysides & (1 << (2 * i)) && va->origin[i] < va->bbmin[i]) ||
               (va->skysides & (2 << (2 * i)) && va->origin[i] + va->size > va->bbmax[i]) ||
               va->origin[r] < va->bbmin[r] || va->origin[r] + va->size > va->bbmax[r] ||
               va->origin[c] < va->bbmin[c] || va->origin[c] + va->size > va->bbmax[c])
            {
                va->skysides &= ~0x80;
                break;
            }
        }
    }
}

void updatevabbs(bool force)
{
    loopi(varoot.length()) updatevabb(varoot[i], force);
}

// Rebuilds all geometry. The order matters: shadow direction and entity lists are read while faces
// are gathered, T-joints must be known before triangles are made, and the boxes need the finished
// array tree. load adds the steps for a new map.
void allchanged(bool load)
{
    renderprogress(0, "clearing vertex arrays...");
    clearvas(worldroot);
    resetqueries();
    if(load) initenvmaps();
    guessshadowdir();
    entitiesinoctanodes();
    // clearvas has reset the lists on the cubes, so emptying the records leaves no index pointing
    // at them, even when filltjoints is off and no new ones are made.
    tjoints.setsize(0);
    if(filltjoints) findtjoints();
    octarender();
    // The cache served findtjoints and octarender; beyond this point the cubes may be edited.
    clearviscache();
    if(load) precachetextures();
    setupmaterials();
    invalidatepostfx();
    updatevabbs(true);
    resetblobs();
    if(load)
    {
        // These come last because environment maps and the minimap are drawn from the finished
        // world.
        seedparticles();
        genenvmaps();
        drawminimap();
    }
}

void recalc() { allchanged(true); }
