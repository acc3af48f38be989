// The octree: cells and lookup, cube shapes, face visibility, face merging,
// remip, subdivision and validation.
#include "engine.h"

#if defined(__SANITIZE_ADDRESS__)
#define POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_ASAN 1
#endif
#endif
#ifdef POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Fixed-size records carved from large slabs and kept on a free list: a world
// holds blocks of 8 cubes and cube extensions by the hundred thousand, and
// loading or freeing one should cost no heap call per record. Slabs stay for
// the next world. A free record holds the link to the next one in its first
// bytes; the rest is poisoned under the address sanitizer, so stale use of a
// freed record is still caught. Zero-initialised statics only: the world root
// is allocated during static initialisation.
template<class T, int PERSLAB> struct recordpool
{
    struct slab
    {
        slab *next;
        T records[PERSLAB];
    };
    // All slabs made so far, newest first. None is given back to the heap; relink() walks this
    // list to find every record.
    static slab *slabs;
    static T *unused;
    static int takensincerelink;

    // Pushes the record on the front of the free list, so the last one released is the next one
    // taken. No destructor runs: whatever the record owns must be freed beforehand.
    static void release(T *t)
    {
#ifdef POOL_ASAN
        ASAN_UNPOISON_MEMORY_REGION(t, sizeof(T));
#endif
        // The link is copied bytewise because the storage has type T, not T *. T must be at least
        // as large as a pointer.
        memcpy((void *)t, &unused, sizeof(T *));
        unused = t;
#ifdef POOL_ASAN
        // The link itself stays readable, as take() has to fetch it before it unpoisons the
        // record.
        ASAN_POISON_MEMORY_REGION((uchar *)t + sizeof(T *), sizeof(T) - sizeof(T *));
#endif
    }

    // with every record free again, relink them in address order, so the next
    // world is laid out in the order it is built and walked; after a small
    // world the list is still nearly in order, and walking every slab again
    // would cost more than the world did
    static void relink()
    {
        // With 4096 records per slab the threshold is 256 takes. An early return leaves the count
        // alone, so several small worlds add up until one relink is due.
        if(takensincerelink < PERSLAB / 16) return;
        takensincerelink = 0;
        // Starts the list afresh from every slab. If a record were still in use here it would be
        // handed out a second time.
        unused = NULL;
        // Each release goes to the front, so running backwards leaves record 0 of the oldest slab
        // on top.
        for(slab *s = slabs; s; s = s->next) for(int i = PERSLAB - 1; i >= 0; i--) release(&s->records[i]);
    }

    // The record comes back with whatever bytes it last held. newcubes and newcubeext therefore
    // set every field themselves.
    static T *take()
    {
        if(!unused)
        {
            slab *s = new slab;
            s->next = slabs;
            slabs = s;
            for(int i = PERSLAB - 1; i >= 0; i--) release(&s->records[i]);
        }
        T *t = unused;
        memcpy(&unused, (void *)t, sizeof(T *));
        takensincerelink++;
#ifdef POOL_ASAN
        ASAN_UNPOISON_MEMORY_REGION(t, sizeof(T));
#endif
        return t;
    }
};
template<class T, int PERSLAB> typename recordpool<T, PERSLAB>::slab *recordpool<T, PERSLAB>::slabs;
template<class T, int PERSLAB> T *recordpool<T, PERSLAB>::unused;
template<class T, int PERSLAB> int recordpool<T, PERSLAB>::takensincerelink;

struct cubeblock { cube c[8]; };
typedef recordpool<cubeblock, 4096> cubepool;
typedef recordpool<cubeext, 4096> extpool;

// The cast holds because the array is the first member of cubeblock. c must be the first of its
// eight siblings, as newcubes returned it.
static inline void freecubes(cube *c) { cubepool::release((cubeblock *)c); }

// Live blocks of eight cubes, not single cubes. Like allocexts it reaching zero is what tells
// freeocta that the pool may be relinked.
int allocnodes = 0;
static int allocexts = 0;
int worldscale = 0, worldsize = 0;
cube *worldroot = newcubes(FACE_SOLID);
// The blocks of eight from the root down to the one being walked, with worldroot at index 0.
// neighbourcube uses it to avoid starting at the root; neighbourdepth -1 means there is no path
// and it must.
cube *neighbourstack[MAXNEIGHBOURDEPTH];
int neighbourdepth = -1;
ivec lu(0, 0, 0);
int lusize = 0;

COMMAND(printcube, "");
VAR(mipvis, 0, 0, 1);
VAR(coopedit_ignorempremip, 0, 0, 1);
ICOMMAND(remip, "", (), { mpremip(true); allchanged(); });

// For a face across axis d, R[d] is its row axis and C[d] its column axis. For d = 0 they are y
// and z, so d, R[d] and C[d] together name each axis once.
const int R[3] = { 1, 2, 0 };
const int C[3] = { 2, 0, 1 };
const int D[3] = { 0, 1, 2 };

ivec cubecoords[8];
// octant index of each corner slot
static int slotocta[8];

static bool initcubecoords()
{
    // Corner slots follow their own order, not the octant order: slot 0 at (8, 8, 0) is octant 3
    // and slot 6 at the origin is octant 0.
    static const int pos[8][3] = { { 8, 8, 0 }, { 0, 8, 0 }, { 0, 8, 8 }, { 8, 8, 8 }, { 8, 0, 8 }, { 0, 0, 8 }, { 0, 0, 0 }, { 8, 0, 0 } };
    loopi(8)
    {
        cubecoords[i] = ivec(pos[i][0], pos[i][1], pos[i][2]);
        slotocta[i] = (pos[i][0] >> 3) | ((pos[i][1] >> 3) << 1) | ((pos[i][2] >> 3) << 2);
    }
    return true;
}
// Exists to run the fill during static initialisation. The root allocated above does not read
// these tables, so it may come first.
static bool cubecoordsready = initcubecoords();

// Corner slots around each face, in ring order. orient is 2 * axis + side, so 0 is the low x face.
// The cross product of the first two steps points out of the cube, and faceconvexity depends on
// that.
const uchar fv[6][4] = { { 2, 1, 6, 5 }, { 3, 4, 7, 0 }, { 4, 5, 6, 7 }, { 1, 2, 3, 0 }, { 6, 1, 0, 7 }, { 5, 4, 3, 2 } };
// The four edges lying in each face as two parallel pairs, entries 0 and 1 along one axis, 2 and 3
// along the other. collapsedface relies on this pairing.
const uchar faceedgesidx[6][4] = { { 4, 5, 8, 10 }, { 6, 7, 9, 11 }, { 0, 2, 8, 9 }, { 1, 3, 10, 11 }, { 0, 1, 4, 6 }, { 2, 3, 5, 7 } };
// The same corners as fv with one bit per slot: 0x66 sets bits 1, 2, 5 and 6, the slots of face 0.
const uchar fvmasks[6] = { 0x66, 0x99, 0xF0, 0x0F, 0xC3, 0x3C };
// Differs from faceedgesidx for the y faces, where the pairs trade places. Here the first pair
// runs along R and the second along C for every face.
static const uchar faceedgesrcidx[6][4] = { { 4, 5, 8, 10 }, { 6, 7, 9, 11 }, { 8, 9, 0, 2 }, { 10, 11, 1, 3 }, { 0, 1, 4, 6 }, { 2, 3, 5, 7 } };

// merge candidates grouped by plane
struct cfkey
{
    uchar orient, material;
    ushort tex;
    // Normal reduced to small whole numbers, so cells of different sizes on one plane produce the
    // same key.
    ivec n;
    // Plane constant in eighths of a unit, relative to the 4096 block.
    int offset;
};
struct cfval
{
    vector<cubeface> faces;
};
static inline bool htcmp(const cfkey &x, const cfkey &y)
{
    return x.orient == y.orient && x.material == y.material && x.tex == y.tex && x.n == y.n && x.offset == y.offset;
}
static inline uint hthash(const cfkey &k)
{
    return uint(k.n.x ^ k.n.y ^ k.n.z ^ k.offset ^ k.tex ^ k.orient ^ k.material);
}
// Filled by genmergeinfo and emptied by flushmerges after each merge region, so it does not carry
// faces from one region to the next.
static hashtable<cfkey, cfval> cfaces(1024);

// Also trims faces to the part that the neighbour leaves exposed.
VAR(minface, 0, 1, 1);
// Merge regions have edge 1 << maxmerge, 64 units by default. The maximum of 12 gives 4096, the
// block that the rectangle coordinates are relative to.
VAR(maxmerge, 0, 6, 12);

// ---- corners ---------------------------------------------------------------

static inline int octabit(int i, int a) { return (i >> a) & 1; }
// edge byte holding axis a's coordinate of the corner with octant index i
static inline int corneredge(int a, int i) { return 4 * a + 2 * octabit(i, C[a]) + octabit(i, R[a]); }

// A corner's three coordinates sit in three different edge bytes, one per axis, with the start of
// the edge in the low nibble and its end in the high one. Octant 5 (x and z set) reads edges 2, 7
// and 9.
static inline void getoctacorner(const cube &c, int i, ivec &p)
{
    loop(a, 3) p[a] = edgeget(c.edges[corneredge(a, i)], octabit(i, a));
}

static inline void setoctacorner(cube &c, int i, const ivec &p)
{
    loop(a, 3) edgeset(c.edges[corneredge(a, i)], octabit(i, a), p[a]);
}

static inline void getslotcorner(const cube &c, int slot, ivec &p) { getoctacorner(c, slotocta[slot], p); }

// x, y and z are 0 or 1 along R[d], C[d] and d, not along the world axes. With d = 0, x = 1
// selects octant 2, the corner displaced in y.
void getcubevector(cube &c, int d, int x, int y, int z, ivec &p)
{
    int i = (x << R[d]) | (y << C[d]) | (z << d);
    getoctacorner(c, i, p);
}

void setcubevector(cube &c, int d, int x, int y, int z, const ivec &p)
{
    int i = (x << R[d]) | (y << C[d]) | (z << d);
    setoctacorner(c, i, p);
}

void genvectorvert(const ivec &p, cube &c, ivec &v)
{
    int i = (p.x ? 1 : 0) | (p.y ? 2 : 0) | (p.z ? 4 : 0);
    getoctacorner(c, i, v);
}

// Corner coordinates are eighths of the cell, so in a cell of 32 a coordinate of 3 lies 12 units
// from the origin. The float division keeps fractions for cells smaller than 8.
void calcvert(cube &c, int x, int y, int z, int size, vec &v, int i, bool solid)
{
    ivec p;
    if(solid || isentirelysolid(c)) p = cubecoords[i];
    else getslotcorner(c, i, p);
    v = vec(p).mul(size / 8.0f).add(vec(float(x), float(y), float(z)));
}

// Keeps one nibble per edge, the depth of each face corner, and compares all four with the first.
// Depths 0x03030303 equal 3 * 0x01010101 and are flat; the face need not lie on the cell's
// boundary.
bool flataxisface(cube &c, int orient)
{
    uint face = c.faces[dimension(orient)];
    if(dimcoord(orient)) face >>= 4;
    face &= 0x0F0F0F0F;
    return face == 0x01010101 * (face & 0x0F);
}

bool touchingface(cube &c, int orient)
{
    uint face = c.faces[dimension(orient)];
    return dimcoord(orient) ? (face & 0xF0F0F0F0) == 0x80808080 : (face & 0x0F0F0F0F) == 0;
}

// Packs the face's four edges into one word, so a comparison with FACE_SOLID tells whether the
// face spans its whole side.
uint faceedges(cube &c, int orient)
{
    const uchar *idx = faceedgesidx[orient];
    return uint(c.edges[idx[0]]) | (uint(c.edges[idx[1]]) << 8) | (uint(c.edges[idx[2]]) << 16) | (uint(c.edges[idx[3]]) << 24);
}

// Compares the fourth corner with the plane through the first three: -1 when it stands out in
// front, 1 when it lies behind, 0 when all four share a plane. Integer arithmetic makes the zero
// case exact.
int faceconvexity(cube &c, int orient)
{
    if(flataxisface(c, orient)) return 0;
    ivec q[4];
    loopi(4) getslotcorner(c, fv[orient][i], q[i]);
    ivec n;
    n.cross(ivec(q[1]).sub(q[0]), ivec(q[2]).sub(q[0]));
    int d0 = n.dot(q[0]), d3 = n.dot(q[3]);
    return d0 < d3 ? -1 : (d0 > d3 ? 1 : 0);
}

// Picks the diagonal that makes the two triangles bulge outward. When the fourth corner stands out
// in front, the split runs from corner 1 to corner 3 instead of 0 to 2.
int faceorder(cube &c, int orient) { return faceconvexity(c, orient) < 0 ? 1 : 0; }

int faceverts(cube &c, int orient, int vert) { return fv[orient][(vert + faceorder(c, orient)) & 3]; }

// Writes up to two planes to clip and returns how many. v holds all eight corners by slot. The
// second plane is added when the face is bent, or when the first triangle has coinciding corners
// and yields none.
int genclipplane(cube &c, int orient, vec *v, plane *clip)
{
    int planes = 0, convex = faceconvexity(c, orient), order = convex < 0 ? 1 : 0;
    const vec &v0 = v[fv[orient][order]], &v1 = v[fv[orient][order + 1]], &v2 = v[fv[orient][order + 2]], &v3 = v[fv[orient][(order + 3) & 3]];
    if(v0 == v2) return 0;
    if(v0 != v1 && v1 != v2) clip[planes++].toplane(v0, v1, v2);
    if(v0 != v3 && v2 != v3 && (!planes || convex)) clip[planes++].toplane(v0, v2, v3);
    return planes;
}

// allvisible: take every face as seen, so the record depends on the cube alone
static void genclipplanes(cube &c, int x, int y, int z, int size, clipplanes &p, bool allvisible)
{
    int vis[6];
    // Bit 0 stands for the first triangle and bit 1 for the second. Taking 3 for every face avoids
    // the neighbour lookup, so the cube need not be part of the world.
    loopi(6) vis[i] = allvisible ? 3 : visibletris(c, i, x, y, z, size);
    bool solid = isentirelysolid(c);
    // The bounds start swapped, mx at the low corner and mn at the high one, so that the eight
    // corners pull them to the real extent.
    vec mx = vec(float(x), float(y), float(z)), mn = vec(float(x + size), float(y + size), float(z + size));
    loopi(8)
    {
        ivec corner;
        if(solid) corner = cubecoords[i];
        else getslotcorner(c, i, corner);
        p.v[i] = vec(corner).mul(size * 0.125f).add(vec(float(x), float(y), float(z)));
        mn.min(p.v[i]);
        mx.max(p.v[i]);
    }
    p.r = vec(mx).sub(mn).mul(0.5f);
    p.o = vec(mn).add(p.r);
    p.size = 0;
    p.visible = c.ext ? c.ext->visible : 0;
    loopi(6) if(vis[i])
    {
        // A face on the cell's boundary coincides with a side of the bounding box and needs no
        // plane.
        if(touchingface(c, i)) continue;
        // A flat face inside the cell is also a side of the box; a bit in visible records it in
        // place of a plane.
        if(flataxisface(c, i)) { p.visible |= 1 << i; continue; }
        int convex = faceconvexity(c, i), order = convex < 0 ? 1 : 0, made = 0;
        const vec &v0 = p.v[fv[i][order]], &v1 = p.v[fv[i][order + 1]], &v2 = p.v[fv[i][order + 2]], &v3 = p.v[fv[i][(order + 3) & 3]];
        if(v0 == v2) continue;
        // three corners in a row span no plane: the other triangle is the face
        if(v0 != v1 && v1 != v2 && (vis[i] & 1) && p.p[p.size].toplane(v0, v1, v2))
        {
            p.side[p.size++] = i;
            made++;
        }
        // Needed when the first triangle gave no plane or the face is bent. The slot is claimed
        // only if toplane succeeds, so a failed one is overwritten by the next.
        if(v0 != v3 && v2 != v3 && (!made || convex) && (vis[i] & 2) && p.p[p.size].toplane(v0, v2, v3)) p.side[p.size++] = i;
    }
}

void genclipplanes(cube &c, int x, int y, int z, int size, clipplanes &p) { genclipplanes(c, x, y, z, size, p, false); }

// ---- cells -----------------------------------------------------------------

cube *newcubes(uint face)
{
    // The record may hold an earlier world's cubes, so each field is set here, the ext pointer
    // included.
    cube *c = cubepool::take()->c;
    loopi(8)
    {
        c[i].children = NULL;
        c[i].ext = NULL;
        setfaces(c[i], face);
        loopl(6) c[i].texture[l] = 1;
    }
    allocnodes++;
    return c;
}

cubeext *newcubeext(cube &c)
{
    // Callers may ask for an extension without testing first; an existing one is returned with its
    // contents intact.
    if(c.ext) return c.ext;
    cubeext *e = extpool::take();
    allocexts++;
    e->material = e->visible = e->merged = e->mergeorigin = 0;
    e->va = NULL;
    e->clip = NULL;
    e->surfaces = NULL;
    e->surfnormals = NULL;
    e->ents = NULL;
    e->merges = NULL;
    e->tjoints = -1;
    c.ext = e;
    return e;
}

static inline cubeext *ext(cube &c) { return newcubeext(c); }

// Frees everything below c along with its extension, and so its material too. With fixtex, c
// receives textures mipped from its children. depth is 0 for the cube the caller passed and grows
// with each level.
void discardchildren(cube &c, bool fixtex, int depth)
{
    if(c.ext)
    {
        if(c.ext->va) destroyva(c.ext->va, true);
        c.ext->va = NULL;
        c.ext->merged = 0;
        c.ext->tjoints = -1;
        freesurfaces(c);
        freenormals(c);
        freeclipplanes(c);
        freeoctaentities(c);
        c.ext->mergeorigin = 0;
        DELETEA(c.ext->merges);
        // The pool runs no destructor, so everything the extension owns has to be gone before
        // this.
        extpool::release(c.ext);
        allocexts--;
        c.ext = NULL;
    }
    if(c.children)
    {
        uint filled = FACE_EMPTY;
        loopi(8)
        {
            discardchildren(c.children[i], fixtex, depth + 1);
            filled |= c.children[i].faces[0];
        }
        if(fixtex)
        {
            // Has to come before the children are freed, because it reads their faces and
            // textures.
            loopi(6) c.texture[i] = getmippedtexture(c, i);
            // Below the top level a cube is marked filled if any child was, so that the parent's
            // getmippedtexture does not skip it. One word is enough, as the parent frees this cube
            // right after. At depth 0 the faces are left to the caller.
            if(depth > 0 && filled != FACE_EMPTY) c.faces[0] = FACE_SOLID;
        }
        freecubes(c.children);
        c.children = NULL;
        allocnodes--;
    }
}

// c is a block of eight, or NULL for nothing to do. Each pool is relinked when its last live
// record has gone, the one moment when relink() is allowed.
void freeocta(cube *c)
{
    if(!c) return;
    loopi(8) discardchildren(c[i], false, 0);
    freecubes(c);
    allocnodes--;
    if(!allocnodes) cubepool::relink();
    if(!allocexts) extpool::relink();
}

// Counts the cube itself, so one split into eight leaves gives 9.
int familysize(cube &c)
{
    int size = 1;
    if(c.children) loopi(8) size += familysize(c.children[i]);
    return size;
}

static inline int octastep(int x, int y, int z, int scale)
{
    return ((x >> scale) & 1) | (((y >> scale) & 1) << 1) | (((z >> scale) & 1) << 2);
}

// tsize picks the stopping point. A positive size splits cubes until the cell has that edge, 0
// goes to the leaf, and a negative size stops at its absolute value or at a larger leaf without
// splitting. A position outside the world is moved to the nearest cell.
cube &lookupcube(int tx, int ty, int tz, int tsize, ivec &ro, int &rsize)
{
    tx = clamp(tx, 0, worldsize - 1);
    ty = clamp(ty, 0, worldsize - 1);
    tz = clamp(tz, 0, worldsize - 1);
    // before the first map (a dedicated server has none) the world is a bare root
    int scale = max(worldscale - 1, 0), csize = abs(tsize);
    cube *c = &worldroot[octastep(tx, ty, tz, scale)];
    // never below edge 1, whatever the tree holds
    while(scale > 0 && !(csize >> scale))
    {
        if(!c->children)
        {
            if(tsize <= 0) break;
            subdividecube(*c, true, true);
        }
        scale--;
        c = &c->children[octastep(tx, ty, tz, scale)];
    }
    ro = ivec(tx, ty, tz).mask(~((1 << scale) - 1));
    rsize = 1 << scale;
    return *c;
}

uchar lookupmaterial(const vec &v)
{
    ivec o(int(v.x), int(v.y), int(v.z));
    // The unsigned comparison catches negative coordinates too. With worldsize 0 every position is
    // outside, so worldroot is not indexed with a scale of -1.
    if(uint(o.x) >= uint(worldsize) || uint(o.y) >= uint(worldsize) || uint(o.z) >= uint(worldsize)) return MAT_AIR;
    int scale = worldscale - 1;
    cube *c = &worldroot[octastep(o.x, o.y, o.z, scale)];
    while(c->children && scale > 0)
    {
        scale--;
        c = &c->children[octastep(o.x, o.y, o.z, scale)];
    }
    return cubematerial(*c);
}

static inline int highestbit(uint n)
{
    int b = -1;
    while(n) { n >>= 1; b++; }
    return b;
}

// Returns the cell across the face: a leaf larger than size, or the cell of equal size, which may
// have children. At the edge of the world it returns c itself, which callers detect by comparing
// addresses.
cube &neighbourcube(cube &c, int orient, int x, int y, int z, int size, ivec &ro, int &rsize)
{
    ivec n(x, y, z);
    int dim = dimension(orient);
    uint diff = uint(n[dim]);
    if(dimcoord(orient)) n[dim] += size;
    else n[dim] -= size;
    // The highest bit in which old and new coordinate differ tells how far up the common block is.
    // From 32 to 48 it is bit 4, a sibling for size 16; from 48 to 64 it is bit 6. Leaving the
    // world, on either side, changes a bit at or above worldsize.
    diff ^= uint(n[dim]);
    if(diff >= uint(worldsize)) { ro = n; rsize = size; return c; }
    int scale = worldscale - 1;
    cube *nc = worldroot;
    if(neighbourdepth >= 0)
    {
        int depth = min(int(neighbourdepth), MAXNEIGHBOURDEPTH - 1);
        // Takes the deepest stacked block that contains both cells. The stack must describe the
        // path to c, or the search starts in the wrong place.
        scale = max(worldscale - 1 - depth, highestbit(diff));
        nc = neighbourstack[worldscale - 1 - scale];
    }
    nc = &nc[octastep(n.x, n.y, n.z, scale)];
    while(scale > 0 && (1 << scale) > size && nc->children)
    {
        scale--;
        nc = &nc->children[octastep(n.x, n.y, n.z, scale)];
    }
    ro = n.mask(~((1 << scale) - 1));
    rsize = 1 << scale;
    return *nc;
}

// Texture for a side of p, chosen from the four children on it: the first found twice, else the
// first non-zero one, else 1. Textures 5, 7, 7, 2 give 7; 5, 7, 2, 3 give 5. p must have children.
int getmippedtexture(cube &p, int orient)
{
    cube *c = p.children;
    int d = dimension(orient), dc = dimcoord(orient), texs[4] = { -1, -1, -1, -1 };
    loop(row, 2) loop(col, 2)
    {
        int n = (dc << D[d]) + (row << R[d]) + (col << C[d]);
        if(isempty(c[n]))
        {
            // With nothing in the near child, the one behind it is what shows on this side.
            n ^= 1 << D[d];
            if(isempty(c[n])) continue;
        }
        int tex = c[n].texture[orient];
        if(tex == texs[0] || tex == texs[1] || tex == texs[2]) return tex;
        if(tex) texs[2 * row + col] = tex;
    }
    loopi(4) if(texs[i] > 0) return texs[i];
    return 1;
}

void printcube()
{
    cube &c = lookupcube(lu.x, lu.y, lu.z, 0, lu, lusize);
    conoutf(CONMSG_DEBUG, "= %p = (%d, %d, %d) @ %d", (void *)&c, lu.x, lu.y, lu.z, lusize);
    conoutf(CONMSG_DEBUG, " x  %.8x", c.faces[0]);
    conoutf(CONMSG_DEBUG, " y  %.8x", c.faces[1]);
    conoutf(CONMSG_DEBUG, " z  %.8x", c.faces[2]);
}

// ---- face visibility -------------------------------------------------------

// a clip of a convex face never exceeds 8 points; concave projections stay within this
enum { MAXFACEVECS = 16 };

// Projects a corner into the face's plane, x along C and y along R, in eighths of a unit.
static inline facevec cornerfacevec(int dim, const ivec &o, int size, const ivec &p)
{
    return facevec(8 * o[C[dim]] + size * p[C[dim]], 8 * o[R[dim]] + size * p[R[dim]]);
}

static void genfacevecs(cube &c, int orient, const ivec &o, int size, bool solid, facevec *out)
{
    int dim = dimension(orient), side = dimcoord(orient);
    loopi(4)
    {
        // Corners of a low face are taken in reverse, so both sides give the same winding in the
        // plane. insideface depends on that winding.
        int slot = fv[orient][side ? i : 3 - i];
        ivec p;
        if(solid) p = cubecoords[slot];
        else getslotcorner(c, slot, p);
        out[i] = cornerfacevec(dim, o, size, p);
    }
}

static int genoppositefacevecs(cube &c, int orient, const ivec &o, int size, facevec *out)
{
    int dim = dimension(orient), side = dimcoord(orient), n = 0;
    loopi(4)
    {
        int slot = fv[orient][side ? i : 3 - i];
        ivec p;
        getslotcorner(c, slot, p);
        // Corners off the shared plane are dropped, so the result has 0 to 4 points, and fewer
        // than three cannot cover anything.
        if(p[dim] == side * 8) out[n++] = cornerfacevec(dim, o, size, p);
    }
    return n;
}

// True if all points of p lie in the convex outline q or on its border. Repeated corners of q are
// skipped, and q must keep three real edges, since a line or a point would cover nothing.
bool insideface(const facevec *p, int np, const facevec *q, int nq)
{
    int edges = 0;
    loopj(nq)
    {
        const facevec &a = q[j], &b = q[j + 1 < nq ? j + 1 : 0];
        int dx = b.x - a.x, dy = b.y - a.y;
        if(!dx && !dy) continue;
        // Coordinates reach 32768, and two such products together make 2^31, one more than an int
        // holds.
        llong c = llong(dx) * a.y - llong(dy) * a.x;
        loopi(np) if(c < llong(dx) * p[i].y - llong(dy) * p[i].x) return false;
        edges++;
    }
    return edges >= 3;
}

// Collects the points that bound the overlap of quad f with a square cell. cx, cy and size come in
// whole units and are scaled to eighths. The points are not in ring order, so the result suits
// insideface's first argument but not its second.
int clipfacevecs(const facevec *f, int cx, int cy, int size, facevec *out)
{
    cx <<= 3;
    cy <<= 3;
    size <<= 3;
    int n = 0;
    loopi(4)
    {
        const facevec &p = f[i], &q = f[(i + 1) & 3];
        int dx = q.x - p.x, dy = q.y - p.y;
        if(!dx && !dy) continue;
        // Points on the square's own corners are left out here and in the crossings below, because
        // the last loop adds those corners itself.
        if(p.x >= cx && p.x <= cx + size && p.y >= cy && p.y <= cy + size &&
           !((p.x == cx || p.x == cx + size) && (p.y == cy || p.y == cy + size)))
            out[n++] = p;
        loopj(2)
        {
            int y = cy + j * size;
            if((p.y < y && q.y > y) || (p.y > y && q.y < y))
            {
                int x = p.x + int(llong(y - p.y) * dx / dy);
                if(x > cx && x < cx + size) out[n++] = facevec(x, y);
            }
        }
        loopj(2)
        {
            int x = cx + j * size;
            if((p.x < x && q.x > x) || (p.x > x && q.x < x))
            {
                int y = p.y + int(llong(dy) * (x - p.x) / dx);
                if(y > cy && y < cy + size) out[n++] = facevec(x, y);
            }
        }
    }
    const facevec corners[4] = { facevec(cx, cy), facevec(cx + size, cy), facevec(cx + size, cy + size), facevec(cx, cy + size) };
    loopi(4) if(insideface(&corners[i], 1, f, 4)) out[n++] = corners[i];
    return n;
}

// True when both edges of a parallel pair have no length, which leaves the face without area.
bool collapsedface(uint cfe)
{
    return (collapsededge(cfe & 0xFF) && collapsededge((cfe >> 8) & 0xFF)) ||
           (collapsededge((cfe >> 16) & 0xFF) && collapsededge((cfe >> 24) & 0xFF));
}

static inline bool isliquid(uchar mat) { mat &= MATF_VOLUME; return mat == MAT_WATER || mat == MAT_LAVA; }

// o is the neighbour's origin already reduced to its 4096 block
static bool occludesface(cube &c, int orient, const ivec &o, int size, uchar mat, uchar nmat, uchar matmask, const facevec *f)
{
    int dim = dimension(orient);
    // A split neighbour hides the face when all four children next to it do. Each one tests just
    // the part of f over its own cell, so the answers combine.
    if(c.children && size > 1)
    {
        int csize = size >> 1;
        loopi(8) if(octabit(i, D[dim]) == dimcoord(orient))
        {
            if(!occludesface(c.children[i], orient, ivec(i, o, csize), csize, mat, nmat, matmask, f)) return false;
        }
        return true;
    }
    facevec cf[MAXFACEVECS];
    // A neighbour of material nmat hides nothing, so the result is true only if f does not reach
    // this cell.
    if(nmat != MAT_AIR && (cubematerial(c) & matmask) == nmat)
        return clipfacevecs(f, o[C[dim]], o[R[dim]], size, cf) < 3;
    if(isentirelysolid(c)) return true;
    if(mat != MAT_AIR && ((cubematerial(c) & matmask) == mat || (isliquid(mat) && (cubematerial(c) & MATF_VOLUME) == MAT_GLASS))) return true;
    if(touchingface(c, orient) && faceedges(c, orient) == FACE_SOLID) return true;
    int numc = clipfacevecs(f, o[C[dim]], o[R[dim]], size, cf);
    // Has to precede the empty test: an empty cell beside f, rather than over it, must not make f
    // visible.
    if(numc < 3) return true;
    if(isempty(c)) return false;
    facevec of[4];
    int numo = genoppositefacevecs(c, orient, o, size, of);
    return numo > 2 && insideface(cf, numc, of, numo);
}

// With mat MAT_AIR this asks about the cube's own surface, otherwise about the boundary of the
// material filling the cell, which is taken as a full square. Neighbours of material nmat, under
// matmask, do not hide the face.
bool visibleface(cube &c, int orient, int x, int y, int z, int size, uchar mat, uchar nmat, uchar matmask)
{
    uint fe = faceedges(c, orient);
    if(mat != MAT_AIR)
    {
        if(fe == FACE_SOLID && touchingface(c, orient)) return false;
    }
    else
    {
        // A face set back from the cell's boundary has open space in front of it, whatever the
        // neighbour is.
        if(!touchingface(c, orient)) return true;
        if(collapsedface(fe)) return false;
    }
    ivec no;
    int nsize;
    cube &o = neighbourcube(c, orient, x, y, z, size, no, nsize);
    // The face lies on the edge of the world, where nothing can look at it.
    if(&o == &c) return false;
    ivec co = ivec(x, y, z).mask(0xFFF);
    no.mask(0xFFF);
    int opp = opposite(orient);
    facevec cf[4];
    // A single leaf at least as large as this cell can be compared directly; a finer neighbour
    // goes through occludesface, child by child.
    if(nsize > size || (nsize == size && !o.children))
    {
        uchar omat = cubematerial(o);
        if(nmat != MAT_AIR && (omat & matmask) == nmat) return true;
        if(isentirelysolid(o)) return false;
        if(mat != MAT_AIR && ((omat & matmask) == mat || (isliquid(mat) && (omat & MATF_VOLUME) == MAT_GLASS))) return false;
        if(isempty(o)) return true;
        if(touchingface(o, opp) && faceedges(o, opp) == FACE_SOLID) return false;
        facevec of[4];
        genfacevecs(c, orient, co, size, mat != MAT_AIR, cf);
        int numo = genoppositefacevecs(o, opp, no, nsize, of);
        return numo <= 2 || !insideface(cf, 4, of, numo);
    }
    genfacevecs(c, orient, co, size, mat != MAT_AIR, cf);
    return !occludesface(o, opp, no, nsize, mat, nmat, matmask, cf);
}

// Face corners that each triangle uses, one bit per corner. Split 0 has 7 (corners 0, 1, 2) and 13
// (0, 2, 3); split 1 has 14 (1, 2, 3) and 11 (0, 1, 3). triverts gives the same triangles as
// positions in genfacevecs' output, hence the separate rows per side.
static const uchar trimasks[2][2] = { { 7, 13 }, { 14, 11 } };
static const uchar triverts[2][2][2][3] =
{
    { { { 1, 2, 3 }, { 0, 1, 3 } }, { { 0, 1, 2 }, { 0, 2, 3 } } },
    { { { 0, 1, 2 }, { 3, 0, 2 } }, { { 1, 2, 3 }, { 1, 3, 0 } } },
};

// Returns 0 for a hidden face, otherwise bit 0 and bit 1 for the visible triangles. Bit 2 is added
// when they belong to the other diagonal than faceorder chose, so a result of 6 means the second
// triangle of the swapped split.
int visibletris(cube &c, int orient, int x, int y, int z, int size, bool any)
{
    int dim = dimension(orient), side = dimcoord(orient);
    uint face = c.faces[dim];
    int notouch = 0;
    if(side) { face ^= 0x80808080; loopi(4) if((face >> (8 * i + 4)) & 0xF) notouch++; }
    else loopi(4) if((face >> (8 * i)) & 0xF) notouch++;
    // A triangle leaves out just one of the four corners, so with two corners off the boundary
    // neither triangle can lie against the neighbour.
    if(notouch >= 2) return 3;
    if(collapsedface(faceedges(c, orient))) return 0;
    ivec no;
    int nsize;
    cube &o = neighbourcube(c, orient, x, y, z, size, no, nsize);
    if(&o == &c) return 0;
    uchar nmat = (cubematerial(c) & MAT_ALPHA) ? MAT_AIR : MAT_ALPHA, matmask = MAT_ALPHA;
    ivec co = ivec(x, y, z).mask(0xFFF);
    no.mask(0xFFF);
    int opp = opposite(orient), numo = 0;
    facevec cf[4], of[4];
    bool large = nsize > size || (nsize == size && !o.children);
    if(large)
    {
        if(isempty(o)) return 3;
        if(nmat != MAT_AIR && (cubematerial(o) & matmask) == nmat) return 3;
        if(!notouch && (isentirelysolid(o) || (touchingface(o, opp) && faceedges(o, opp) == FACE_SOLID))) return 0;
        genfacevecs(c, orient, co, size, false, cf);
        numo = genoppositefacevecs(o, opp, no, nsize, of);
        if(numo <= 2) return 3;
        if(!notouch && insideface(cf, 4, of, numo)) return 0;
    }
    else
    {
        genfacevecs(c, orient, co, size, false, cf);
        if(!notouch && occludesface(o, opp, no, nsize, MAT_AIR, nmat, matmask, cf)) return 0;
        numo = 0;
    }
    // past here some triangle shows
    if(any) return 3;
    int order = faceorder(c, orient), touching = 0;
    loopk(4)
    {
        ivec p;
        getslotcorner(c, fv[orient][k], p);
        if(p[dim] == side * 8) touching |= 1 << k;
    }
    int result = 3;
    bool degenerate = false;
    for(int pass = 0;; pass++)
    {
        int ord = order + pass;
        loop(t, 2)
        {
            // A triangle with a corner off the boundary cannot be covered by the neighbour.
            if((trimasks[ord][t] & touching) != trimasks[ord][t]) continue;
            const uchar *tv = triverts[ord][side][t];
            const facevec &v0 = cf[tv[0]], &v1 = cf[tv[1]], &v2 = cf[tv[2]];
            if(v0 == v1 || v1 == v2 || v0 == v2)
            {
                if(t) return 3;
                degenerate = true;
                continue;
            }
            facevec tri[4] = { v0, v1, v2, v2 };
            bool covered = numo > 0 ? insideface(tri, 3, of, numo) : occludesface(o, opp, no, nsize, MAT_AIR, nmat, matmask, tri);
            // The face as a whole is already known to show, so once one triangle is covered the
            // other must stay.
            if(covered) return result & ~(1 << t);
        }
        // A second pass tries the other diagonal, and it is open only to a face that lies flat on
        // the boundary, where both splits have the same shape.
        if(notouch || degenerate || pass || order) return 3;
        if(c.ext && c.ext->surfaces)
        {
            const surfaceinfo &surf = c.ext->surfaces[orient];
            const uchar *tc = surf.texcoords;
            // Swapping the diagonal is ruled out when corner 0's texture coordinates differ from
            // those of both corner 1 and corner 3.
            if((tc[0] != tc[6] || tc[1] != tc[7]) && (tc[0] != tc[2] || tc[1] != tc[3])) return 3;
        }
        result |= 4;
    }
}

// When a boundary face has shrunk because two parallel edges are squashed to one end, returns the
// side that the resulting slope faces: both edges at 8 give the low side of their axis, both at 0
// the high side.
int visibleorient(cube &c, int orient)
{
    if(!touchingface(c, orient)) return orient;
    const uchar *idx = faceedgesidx[orient];
    loopi(2)
    {
        int a = idx[2 * i], b = idx[2 * i + 1];
        if(c.edges[a] == 0x88 && c.edges[b] == 0x88) return 2 * (a >> 2);
        if(c.edges[a] == 0 && c.edges[b] == 0) return 2 * (a >> 2) + 1;
    }
    return orient;
}

void optiface(uchar *edges, cube &c)
{
    loopi(4) if(!collapsededge(edges[i])) return;
    emptyfaces(c);
}

// ---- face merging ----------------------------------------------------------

int genmergeprogress = 0, invalidatedmerges = 0;

// Describes a flat rectangular face by its outline and its plane. False means the face cannot take
// part in merging: bent, without area, not a rectangle, or in a cell above 4096.
bool gencubeface(cube &cu, int orient, const ivec &co, int size, ivec &n, int &offset, cubeface &cf)
{
    // rectangles are 16-bit eighths within one 4096 block
    if(size > 0x1000) return false;
    const uchar *idx = faceedgesidx[orient];
    uchar e0 = cu.edges[idx[0]], e1 = cu.edges[idx[1]], e2 = cu.edges[idx[2]], e3 = cu.edges[idx[3]];
    if(e0 != e1 || e2 != e3 || collapsededge(e0) || collapsededge(e3) || faceconvexity(cu, orient)) return false;
    cf.c = &cu;
    int dim = dimension(orient), c = C[dim], r = R[dim];
    ivec q[4];
    loopi(4) getslotcorner(cu, fv[orient][i], q[i]);
    int u1 = INT_MAX, u2 = INT_MIN, v1 = INT_MAX, v2 = INT_MIN;
    loopi(4)
    {
        u1 = min(u1, size * q[i][c]); u2 = max(u2, size * q[i][c]);
        v1 = min(v1, size * q[i][r]); v2 = max(v2, size * q[i][r]);
    }
    // Position inside the 4096 block, in eighths: a coordinate of 4100 becomes 4 and then 32.
    int uo = 8 * (co[c] & 0xFFF), vo = 8 * (co[r] & 0xFFF);
    cf.ustart = ushort(u1 + uo); cf.uend = ushort(u2 + uo);
    cf.vstart = ushort(v1 + vo); cf.vend = ushort(v2 + vo);
    n.cross(ivec(q[1]).sub(q[0]), ivec(q[2]).sub(q[0]));
    int divisor = 0;
    // (-64, 0, 0) becomes (-1, 0, 0) and (64, 0, 32) becomes (2, 0, 1). Where the smallest
    // component does not divide the others, common factors of two are still removed: (12, 8, 8)
    // gives (3, 2, 2).
    loopi(3) if(n[i] && (!divisor || abs(n[i]) < divisor)) divisor = abs(n[i]);
    if(divisor && !(n.x % divisor) && !(n.y % divisor) && !(n.z % divisor)) n.div(divisor);
    while(!n.iszero() && !(n.x & 1) && !(n.y & 1) && !(n.z & 1)) n.shr(1);
    ivec p = ivec(q[3]).mul(size).add(ivec(co).mask(0xFFF).mul(8));
    offset = -n.dot(p);
    // A trimmed rectangle no longer matches the cube's own corners, so it is marked merged to have
    // it stored even if it finds no partner.
    if(minface && touchingface(cu, orient) && mincubeface(cu, orient, co, size, cf)) ext(cu)->merged |= 1 << orient;
    return true;
}

// Widens cf by the part of orig that this neighbour cell leaves exposed. A split neighbour is
// handled child by child, so cf ends up as the bounding rectangle of all exposed parts.
void mincubeface(cube &cu, int orient, const ivec &co, int size, const mergeinfo &orig, mergeinfo &cf, uchar nmat, uchar matmask)
{
    int dim = dimension(orient);
    if(cu.children && size > 1)
    {
        int csize = size >> 1;
        loopi(8) if(octabit(i, D[dim]) == dimcoord(orient))
            mincubeface(cu.children[i], orient, ivec(i, co, csize), csize, orig, cf, nmat, matmask);
        return;
    }
    int c = C[dim], r = R[dim];
    int uco = (co[c] & 0xFFF) << 3, vco = (co[r] & 0xFFF) << 3;
    int uc1 = max(uco, int(orig.ustart)), uc2 = min(uco + (size << 3), int(orig.uend)),
        vc1 = max(vco, int(orig.vstart)), vc2 = min(vco + (size << 3), int(orig.vend));
    if(!isempty(cu) && touchingface(cu, orient) && !(nmat != MAT_AIR && (cubematerial(cu) & matmask) == nmat))
    {
        const uchar *idx = faceedgesrcidx[orient];
        uchar r1 = cu.edges[idx[0]], r2 = cu.edges[idx[1]], c1 = cu.edges[idx[2]], c2 = cu.edges[idx[3]];
        // The rectangle the neighbour surely covers: the later start and the earlier end of each
        // pair of edges.
        int u1 = max(c1 & 0xF, c2 & 0xF) * size + uco, u2 = min(c1 >> 4, c2 >> 4) * size + uco,
            v1 = max(r1 & 0xF, r2 & 0xF) * size + vco, v2 = min(r1 >> 4, r2 >> 4) * size + vco;
        u1 = max(u1, uc1); u2 = min(u2, uc2);
        v1 = max(v1, vc1); v2 = min(v2, vc2);
        if(u1 < u2 && v1 < v2)
        {
            // A cut is made where the cover spans the full width in one direction, since otherwise
            // the rest would not be a rectangle. On a cell of 0 to 64, a full-height cover over u
            // 0 to 24 leaves 24 to 64.
            if(v1 <= vc1 && v2 >= vc2)
            {
                if(u1 <= uc1 && u2 >= uc2) return;
                if(u1 <= uc1) uc1 = u2;
                if(u2 >= uc2) uc2 = u1;
            }
            else if(u1 <= uc1 && u2 >= uc2)
            {
                if(v1 <= vc1) vc1 = v2;
                if(v2 >= vc2) vc2 = v1;
            }
        }
    }
    if(uc1 >= uc2 || vc1 >= vc2) return;
    cf.ustart = ushort(min(int(cf.ustart), uc1));
    cf.uend = ushort(max(int(cf.uend), uc2));
    cf.vstart = ushort(min(int(cf.vstart), vc1));
    cf.vend = ushort(max(int(cf.vend), vc2));
}

bool mincubeface(cube &cu, int orient, const ivec &co, int size, mergeinfo &cf)
{
    ivec no;
    int nsize;
    cube &nc = neighbourcube(cu, orient, co.x, co.y, co.z, size, no, nsize);
    mergeinfo mincf;
    // Starts inside out, with starts at the ends and ends at the starts, so the first exposed part
    // sets all four bounds.
    mincf.ustart = cf.uend;
    mincf.uend = cf.ustart;
    mincf.vstart = cf.vend;
    mincf.vend = cf.vstart;
    uchar nmat = (cubematerial(cu) & MAT_ALPHA) ? MAT_AIR : MAT_ALPHA;
    mincubeface(nc, opposite(orient), no, nsize, cf, mincf, nmat, MAT_ALPHA);
    bool smaller = false;
    if(mincf.ustart > cf.ustart) { cf.ustart = mincf.ustart; smaller = true; }
    if(mincf.vstart > cf.vstart) { cf.vstart = mincf.vstart; smaller = true; }
    if(mincf.uend < cf.uend) { cf.uend = mincf.uend; smaller = true; }
    if(mincf.vend < cf.vend) { cf.vend = mincf.vend; smaller = true; }
    return smaller;
}

// Ascending vend lets mergeface search backwards and stop at the first rectangle that ends too
// early to touch the new one.
static bool mergefacecmp(const cubeface &x, const cubeface &y)
{
    if(x.vend != y.vend) return x.vend < y.vend;
    return x.ustart < y.ustart;
}

// rectangles without a cube (the world-boundary sky) merge with nothing to mark
static inline void markmerged(cubeface &f, uchar mask) { if(f.c) ext(*f.c)->merged |= mask; }

// Adds n to the rectangles already handled, first joining it to one that ends where it starts in
// v, then to its left neighbour. A join to the left widens n, so the search in v runs again: of
// four equal squares, the fourth joins the third, and the pair then joins the row before it.
static int mergeface(int orient, cubeface *m, int sz, cubeface &n)
{
    uchar mask = 1 << orient;
    bool merged = false;
    for(;;)
    {
        if(!sz) { m[sz++] = n; return sz; }
        bool vmerged = false;
        for(int i = sz - 1; i >= 0 && m[i].vend >= n.vstart; i--)
        {
            cubeface &o = m[i];
            if(o.vend == n.vstart && o.ustart == n.ustart && o.uend == n.uend)
            {
                markmerged(o, mask);
                markmerged(n, mask);
                n.vstart = o.vstart;
                for(int j = i + 1; j < sz; j++) m[j - 1] = m[j];
                sz--;
                vmerged = true;
                break;
            }
        }
        if(!vmerged && merged) { m[sz++] = n; return sz; }
        if(sz > 0)
        {
            cubeface &l = m[sz - 1];
            if(l.vstart == n.vstart && l.vend == n.vend && l.uend == n.ustart)
            {
                markmerged(l, mask);
                markmerged(n, mask);
                n.ustart = l.ustart;
                sz--;
                merged = true;
                continue;
            }
        }
        m[sz++] = n;
        return sz;
    }
}

// Works in place. The result can't grow past the entry being read, and that entry is copied out
// before mergeface writes to the array. Returns the new length.
int mergefaces(int orient, cubeface *m, int sz)
{
    vector<cubeface>::quicksort(m, sz, mergefacecmp);
    int nsz = 0;
    loopi(sz)
    {
        cubeface n = m[i];
        nsz = mergeface(orient, m, nsz, n);
    }
    return nsz;
}

static inline int bitcount(uint n) { int c = 0; for(; n; n &= n - 1) c++; return c; }

// merges is packed, one entry per bit in mergeorigin in order of orient. With faces 0, 2 and 5
// present, adding 3 gives k = 2 and t = 3: the new entry goes to index 2 and face 5 moves to index
// 3. An entry already there for orient is replaced.
void addmergeinfo(cube &c, int orient, cubeface &cf)
{
    cubeext *e = ext(c);
    uint bit = 1u << orient;
    int k = bitcount(e->mergeorigin & (bit - 1)), t = bitcount(e->mergeorigin & ~bit);
    int skip = (e->mergeorigin & bit) ? 1 : 0;
    mergeinfo *m = new mergeinfo[t + 1];
    loopi(k) m[i] = e->merges[i];
    for(int i = k; i < t; i++) m[i + 1] = e->merges[i + skip];
    delete[] e->merges;
    e->merges = m;
    e->mergeorigin |= bit;
    m[k] = cf;
}

void freemergeinfo(cube &c)
{
    if(!c.ext) return;
    c.ext->mergeorigin = 0;
    DELETEA(c.ext->merges);
}

static void flushmerges()
{
    enumeratekt(cfaces, cfkey, key, cfval, val,
    {
        val.faces.setsize(mergefaces(key.orient, val.faces.getbuf(), val.faces.length()));
        for(int j = 0; j < val.faces.length(); j++)
        {
            cubeface &f = val.faces[j];
            // The joined rectangle is stored with the cube whose face absorbed the others. Those
            // others keep their merged bit but get no entry, and a face neither joined nor trimmed
            // gets none either.
            if(f.c->ext && (f.c->ext->merged & (1 << key.orient))) addmergeinfo(*f.c, key.orient, f);
        }
    });
    cfaces.clear();
}

void genmergeinfo(cube *c, const ivec &o, int size)
{
    int prog = genmergeprogress++;
    if(!(prog & 0xFFF)) renderprogress(float(prog + 1) / max(allocnodes, 1), "merging surfaces...");
    // Without room on the stack the branch is left unmerged; going on would write past
    // neighbourstack.
    if(neighbourdepth + 1 >= MAXNEIGHBOURDEPTH) return;
    neighbourstack[++neighbourdepth] = c;
    loopi(8)
    {
        ivec co(i, o, size);
        cube &cu = c[i];
        if(cu.ext)
        {
            if(cu.ext->merges) { cu.ext->mergeorigin = 0; DELETEA(cu.ext->merges); }
            cu.ext->merged = 0;
        }
        if(cu.children)
        {
            if(size > 1) genmergeinfo(cu.children, co, size >> 1);
        }
        else if(!isempty(cu))
        {
            uchar alpha = cubematerial(cu) & MAT_ALPHA, nmat = alpha ? MAT_AIR : MAT_ALPHA;
            loopj(6)
            {
                cubeface cf;
                ivec n;
                int offset;
                if(!visibleface(cu, j, co.x, co.y, co.z, size, MAT_AIR, nmat, MAT_ALPHA) || !gencubeface(cu, j, co, size, n, offset, cf)) continue;
                // Faces of cells as large as the merge region, or of root cells, are not merged,
                // but a trimmed outline still has to be recorded.
                if(size >= (1 << maxmerge) || c == worldroot)
                {
                    if(cu.ext && (cu.ext->merged & (1 << j))) addmergeinfo(cu, j, cf);
                    continue;
                }
                cfkey k;
                k.orient = uchar(j);
                k.material = alpha;
                k.tex = cu.texture[j];
                k.n = n;
                k.offset = offset;
                cfaces[k].faces.add(cf);
            }
        }
        // Flushing after each region keeps rectangles from crossing its border. A world smaller
        // than the region is flushed per root cell instead.
        if((size == (1 << maxmerge) || c == worldroot) && cfaces.numelems) flushmerges();
    }
    --neighbourdepth;
}

// neighbourdepth must be -1 here, so that worldroot lands at index 0 of the stack.
void calcmerges()
{
    genmergeprogress = 0;
    genmergeinfo(worldroot, ivec(0, 0, 0), worldsize / 2);
}

// Rebuilds the corners of a stored rectangle. The outline gives two coordinates, and the third is
// solved from the plane n . p = k of the cube's own face. Arithmetic is in eighths inside the 4096
// block, whose origin is added back at the end.
void genmergedverts(cube &cu, int orient, const ivec &co, int size, const mergeinfo &m, vec *vv, plane *p)
{
    int order = faceorder(cu, orient), dim = dimension(orient), c = C[dim], r = R[dim];
    ivec p0, p1, p2;
    getslotcorner(cu, fv[orient][order], p0);
    getslotcorner(cu, fv[orient][order + 1], p1);
    getslotcorner(cu, fv[orient][order + 2], p2);
    ivec n;
    n.cross(ivec(p1).sub(p0), ivec(p2).sub(p0));
    ivec b = ivec(co).mask(~0xFFF);
    ivec pp = ivec(p0).mul(size).add(ivec(co).mask(0xFFF).mul(8));
    int k = n.dot(pp);
    loopj(4)
    {
        const ivec &coords = cubecoords[fv[orient][j]];
        int cc = coords[c] ? m.uend : m.ustart, rc = coords[r] ? m.vend : m.vstart;
        // a rectangle from a file may sit on a face with no extent along its axis
        int dc = n[dim] ? (k - n[c] * cc - n[r] * rc) / n[dim] : pp[dim];
        vec &v = vv[j];
        v[c] = b[c] + cc / 8.0f;
        v[r] = b[r] + rc / 8.0f;
        v[dim] = b[dim] + dc / 8.0f;
    }
    if(p)
    {
        float mag = vec(n).magnitude();
        if(mag > 0)
        {
            *p = plane(vec(n).div(mag), (-k / 8.0f - vec(n).dot(vec(b))) / mag);
        }
        else *p = plane(0, 0, 0, 0);
    }
}

// Finds the smallest aligned cell around co that holds the whole merged face and returns its edge
// as a power of two, or 12 if none below 4096 does. For a cube of 16 at 16 with u from 128 to 384
// eighths, the cells of 16 and 32 are too small, so the result is at least 6.
int calcmergedsize(int orient, const ivec &co, int size, const mergeinfo &m, const vec *vv)
{
    int dim = dimension(orient), c = C[dim], r = R[dim];
    int bd = co[dim] & ~0xFFF;
    int minp = INT_MAX, maxp = INT_MIN;
    loopi(4)
    {
        int p = int(vv[i][dim] * 8) - 8 * bd;
        minp = min(minp, p);
        maxp = max(maxp, p);
    }
    int i = 0;
    while((1 << i) < size) i++;
    for(; i <= 11; i++)
    {
        int csize = 1 << (i + 3);
        ivec loc = ivec(co).mask(0xFFF).mul(8).mask(~(csize - 1));
        if(loc[dim] <= minp && loc[dim] + csize >= maxp &&
           loc[c] <= m.ustart && loc[c] + csize >= m.uend &&
           loc[r] <= m.vstart && loc[r] + csize >= m.vend)
            return i;
    }
    return 12;
}

static void invalidatemergestree(cube &c)
{
    if(c.ext)
    {
        if(c.ext->va)
        {
            // A vertex array with no merged faces needs no rebuild, and the whole subtree under it
            // is left as it is.
            if(!(c.ext->va->hasmerges & (VAMERGE_ORIGIN | VAMERGE_PART))) return;
            destroyva(c.ext->va, true);
            c.ext->va = NULL;
        }
        if(c.ext->merged)
        {
            brightencube(c);
            c.ext->merged = 0;
            freemergeinfo(c);
        }
        if(c.ext->tjoints >= 0) c.ext->tjoints = -1;
    }
    if(c.children) loopi(8) invalidatemergestree(c.children[i]);
}

void invalidatemerges(cube &c, bool msg)
{
    if(msg && invalidatedmerges != totalmillis)
    {
        renderprogress(0, "invalidating merged surfaces...");
        invalidatedmerges = totalmillis;
    }
    invalidatemergestree(c);
}

// ---- remip, subdivision and validation -------------------------------------

int remipprogress = 0, remiptotal = 0;

void forcemip(cube &c, bool fixtex)
{
    // Xor offsets from nearest to farthest: the octant itself, the three across one axis, the
    // three across two, then the opposite one.
    static const int search[8] = { 0, 1, 2, 4, 3, 5, 6, 7 };
    cube *ch = c.children;
    emptyfaces(c);
    loopi(8)
    {
        int j = -1;
        loopk(8) if(!isempty(ch[i ^ search[k]])) { j = i ^ search[k]; break; }
        if(j < 0) continue;
        ivec p;
        getoctacorner(ch[j], i, p);
        // Maps the child's corner to the parent's scale, losing a bit on odd values: x = 5 in an
        // upper child gives (5 + 8) >> 1 = 6. remip finds such losses by splitting the result
        // again.
        ivec mipped((p.x + 8 * octabit(j, 0)) >> 1, (p.y + 8 * octabit(j, 1)) >> 1, (p.z + 8 * octabit(j, 2)) >> 1);
        setoctacorner(c, i, mipped);
    }
    if(fixtex) loopj(6) c.texture[j] = getmippedtexture(c, j);
}

static inline bool clipfree(uchar mat) { return (mat & MATF_CLIP) != MAT_NOCLIP && !(mat & MAT_ALPHA); }

// the material the eight children would merge into; false when they cannot
static bool mergedmaterial(cube *ch, uchar &mat)
{
    uchar m0 = cubematerial(ch[0]);
    int fixed = 0;
    // A no-clip or alpha material merges only if all eight children have the very same one.
    if((m0 & MATF_CLIP) == MAT_NOCLIP || (m0 & MAT_ALPHA))
    {
        for(int j = 1; j < 8; j++) if(cubematerial(ch[j]) != m0) return false;
        mat = m0;
        return true;
    }
    if(isentirelysolid(ch[0]))
    {
        fixed = 8;
        for(int j = 1; j < 8; j++)
        {
            // Solid children may differ in material as long as none is no-clip or alpha. The first
            // child that isn't solid sets the material, and the remaining non-solid ones must
            // match it.
            uchar mj = cubematerial(ch[j]);
            if(!clipfree(mj)) return false;
            if(!isentirelysolid(ch[j])) { mat = mj; fixed = j; break; }
        }
        if(fixed == 8) { mat = cubematerial(ch[7]); return true; }
    }
    else mat = m0;
    for(int j = fixed + 1; j < 8; j++)
    {
        uchar mj = cubematerial(ch[j]);
        if(isentirelysolid(ch[j]) ? !clipfree(mj) : mj != mat) return false;
    }
    return true;
}

// Replaces eight children by one cube where nothing visible changes. size is the edge of the
// children, half that of c. True means c ends as a leaf of at most 4096, so the parent may try to
// merge in turn.
bool remip(cube &c, int x, int y, int z, int size)
{
    if(c.ext)
    {
        c.ext->merged = 0;
        if(c.ext->merges) { c.ext->mergeorigin = 0; DELETEA(c.ext->merges); }
    }
    if(!c.children)
    {
        // Leaves above 4096 are split, so the tree ends up without them.
        if((size << 1) <= 0x1000) return true;
        subdividecube(c, true, true);
    }
    else
    {
        int prog = remipprogress++;
        if((prog & 0xFFF) == 1) renderprogress(float(prog + 1) / max(remiptotal, 1), "remipping...");
    }
    // an edge-1 cube with children comes only from a damaged tree: leave it
    if(size < 1) return false;
    cube *ch = c.children;
    bool perfect = true;
    loopi(8)
    {
        ivec o(i, x, y, z, size);
        // The loop goes on after a failure, so that the other children are still reduced.
        if(!remip(ch[i], o.x, o.y, o.z, size >> 1)) perfect = false;
    }
    solidfaces(c);
    loopi(6) c.texture[i] = getmippedtexture(c, i);
    if(!perfect || (size << 1) > 0x1000) return false;

    uchar mat = MAT_AIR;
    if(!mergedmaterial(ch, mat)) return false;

    // The merge is tried on a copy that is then split again and compared. The copy shares c's
    // extension, so only its new children may be freed.
    cube n = c;
    forcemip(n, true);
    n.children = NULL;
    if(!subdividecube(n, false, false)) { freeocta(n.children); return false; }

    cube *nh = n.children;
    uchar vis[6] = { 0, 0, 0, 0, 0, 0 };
    uchar nmat = (mat & MAT_ALPHA) ? MAT_AIR : MAT_ALPHA;
    loopi(8)
    {
        if(ch[i].faces[0] != nh[i].faces[0] || ch[i].faces[1] != nh[i].faces[1] || ch[i].faces[2] != nh[i].faces[2]) { freeocta(nh); return false; }
        if(isempty(ch[i])) continue;
        ivec o(i, x, y, z, size);
        loopj(6) if(visibleface(ch[i], j, o.x, o.y, o.z, size, MAT_AIR, nmat, MAT_ALPHA))
        {
            // Textures on hidden faces may be lost, but each visible one must equal the texture
            // the merged cube would show.
            if(ch[i].texture[j] != c.texture[j]) { freeocta(nh); return false; }
            vis[j] |= 1 << i;
        }
    }
    if(mipvis) loopj(6)
    {
        int mask = 0;
        loopl(8) if(octabit(l, D[dimension(j)]) == dimcoord(j)) mask |= 1 << l;
        // With mipvis set, a side must also be visible on all four of its children or on none.
        if(vis[j] & mask && (vis[j] & mask) != mask) { freeocta(nh); return false; }
    }
    freeocta(nh);
    discardchildren(c, false, 0);
    loopi(3) c.faces[i] = n.faces[i];
    // discardchildren released the extension and the material with it, so it has to be set again.
    if(mat != MAT_AIR) newcubeext(c)->material = mat;
    brightencube(c);
    return true;
}

void mpremip(bool local)
{
    if(local) game::edittrigger(sel, EDIT_REMIP);
    else if(coopedit_ignorempremip)
    {
        conoutf(CONMSG_INFO, "Your client ignored the remip");
        return;
    }
    // Starting at 1 makes the first split cube draw the progress bar at once; after that it is
    // drawn every 4096 cubes.
    remipprogress = 1;
    remiptotal = allocnodes;
    loopi(8)
    {
        ivec o(i, 0, 0, 0, worldsize / 2);
        remip(worldroot[i], o.x, o.y, o.z, worldsize / 4);
    }
    // remip drops the merge data of the cubes it visits, so it is rebuilt for the whole world.
    calcmerges();
    if(!local) allchanged();
}

// Follows the edge from a to b to the middle x = 8 and returns its y there, in doubled coordinates
// from 0 to 16. perfect is cleared when the children cannot reproduce the edge exactly.
static int midedge(const ivec &a, const ivec &b, int xd, int yd, bool &perfect)
{
    int ay = a[yd], by = b[yd];
    if(ay == by) return ay;
    int ax = a[xd], bx = b[xd];
    if(ax == bx) { perfect = false; return ay; }
    bool crossx = (ax < 8 && bx > 8) || (ax > 8 && bx < 8);
    bool crossy = (ay < 8 && by > 8) || (ay > 8 && by < 8);
    // The edge leaves this half through y = 8, so the value is 8. The call with swapped axes
    // serves only to update perfect.
    if(crossy && !crossx) { midedge(a, b, yd, xd, perfect); return 8; }
    if(ax <= 8 && bx <= 8) return ax > bx ? ay : by;
    if(ax >= 8 && bx >= 8) return ax < bx ? ay : by;
    // Uses 8 fractional bits. From (0, 4) to (16, 8), s is 512 and y is 6 exactly; from (0, 4) to
    // (14, 6), s is 292 and the leftover 36 marks the split as inexact.
    int s = (8 - ax) * 256 * (by - ay) / (bx - ax), y = ay + s / 256;
    if(abs(s) & 0xFF)
    {
        perfect = false;
        if(crossy) return 8;
    }
    else if(crossy)
    {
        if(y != 8) perfect = false;
        return 8;
    }
    else if(y < 0 || y > 16) perfect = false;
    return clamp(y, 0, 16);
}

// Gives c eight children of the same shape and returns whether they match it exactly. fullcheck
// also empties children that are not convex; remip leaves it off because it compares the raw
// result.
bool subdividecube(cube &c, bool fullcheck, bool brighten)
{
    if(c.children) return true;
    if(c.ext && c.ext->surfaces) freesurfaces(c);
    uchar mat = cubematerial(c);
    if(isempty(c) || isentirelysolid(c))
    {
        bool empty = isempty(c);
        c.children = newcubes(empty ? FACE_EMPTY : FACE_SOLID);
        loopi(8)
        {
            loopl(6) c.children[i].texture[l] = c.texture[l];
            if(mat != MAT_AIR) newcubeext(c.children[i])->material = mat;
            if(brighten && !empty) brightencube(c.children[i]);
        }
        return true;
    }
    cube *ch = c.children = newcubes(FACE_SOLID);
    bool perfect = true;
    ivec v[8];
    loopi(8)
    {
        getoctacorner(c, i, v[i]);
        // In doubled coordinates a child's eighths are whole numbers, and the middle of the parent
        // is at 8.
        v[i].mul(2);
        if(mat != MAT_AIR) newcubeext(ch[i])->material = mat;
    }
    loopj(6)
    {
        int d = dimension(j), z = dimcoord(j), rd = R[d], cd = C[d];
        const ivec &a = v[(z << d) | (0 << cd) | (0 << rd)], &b = v[(z << d) | (1 << cd) | (0 << rd)],
                   &e = v[(z << d) | (0 << cd) | (1 << rd)], &f = v[(z << d) | (1 << cd) | (1 << rd)];
        // Depths of one face at the corners, edge middles and centre. Each child on the face takes
        // a 2 by 2 part of it.
        int g[3][3];
        g[0][0] = a[d]; g[0][2] = b[d]; g[2][0] = e[d]; g[2][2] = f[d];
        g[1][0] = midedge(a, e, rd, d, perfect);
        g[0][1] = midedge(a, b, cd, d, perfect);
        g[2][1] = midedge(f, e, cd, d, perfect);
        g[1][2] = midedge(f, b, rd, d, perfect);
        bool p1 = perfect, p2 = perfect;
        // The centre may follow either diagonal; the one lying farther out wins, which agrees with
        // faceorder. Each diagonal tracks its own exactness, so the rejected one doesn't spoil the
        // result.
        int c1 = midedge(a, f, rd, d, p1), c2 = midedge(b, e, rd, d, p2);
        if(z ? c1 > c2 : c1 < c2) { g[1][1] = c1; perfect = p1; }
        else { g[1][1] = c2; perfect = c1 == c2 ? p1 : p2; }
        loop(db, 2) loop(rb, 2) loop(cb, 2)
        {
            cube &child = ch[(db << d) | (cb << cd) | (rb << rd)];
            child.texture[j] = c.texture[j];
            loop(rr, 2) loop(cc, 2)
            {
                uchar &edge = child.edges[4 * d + 2 * cc + rr];
                // Splits the depth between the two layers: 11 gives 8 in the lower child and 3 in
                // the upper one.
                int val = clamp(g[rb + rr][cb + cc] - 8 * db, 0, 8);
                edgeset(edge, z, val);
            }
        }
    }
    validatec(ch, worldsize);
    if(fullcheck) loopi(8) if(!isvalidcube(ch[i])) { emptyfaces(ch[i]); perfect = false; }
    if(brighten) loopi(8) if(!isempty(ch[i])) brightencube(ch[i]);
    return perfect;
}

void validateleaf(cube &c)
{
    loopj(3)
    {
        uint f = c.faces[j];
        // With all four edges along one axis collapsed, the cube has no volume.
        if(collapsededge(f & 0xFF) && collapsededge((f >> 8) & 0xFF) && collapsededge((f >> 16) & 0xFF) && collapsededge((f >> 24) & 0xFF))
        {
            emptyfaces(c);
            return;
        }
    }
    loopj(12)
    {
        uchar e = c.edges[j];
        // A valid edge has start <= end <= 8, so both nibbles stay within the cell.
        if(e > 0x8F || (e & 0xF) > (e >> 4)) { emptyfaces(c); return; }
    }
}

void validatec(cube *c, int size)
{
    loopi(8)
    {
        cube &cu = c[i];
        if(cu.children)
        {
            if(size <= 1)
            {
                // Children below edge 1 are dropped. The faces are set first because
                // discardchildren leaves them alone at depth 0 and just fixes the textures.
                solidfaces(cu);
                discardchildren(cu, true, 0);
            }
            else validatec(cu.children, size >> 1);
            continue;
        }
        validateleaf(cu);
    }
}

// Tests convexity: the planes of all faces are built, and each of the cube's own corners has to
// lie within them. The trial cell has edge 256, so an eighth is 32 units and corners have whole
// coordinates.
bool isvalidcube(cube &c)
{
    clipplanes p;
    genclipplanes(c, 0, 0, 0, 256, p, true);
    bool solid = isentirelysolid(c);
    loopi(8)
    {
        ivec corner;
        if(solid) corner = cubecoords[i];
        else getslotcorner(c, i, corner);
        if(!pointincube(p, vec(corner).mul(32))) return false;
    }
    return true;
}
