// The octree world: cells, shapes, face visibility, merging, remip and normals.
#ifndef BRIM_OCTA_H
#define BRIM_OCTA_H

#include "tools.h"
#include "geom.h"

// Declares the octree that holds the world and packs each cell's shape into twelve one-byte edges,
// three groups of four, one group per axis. The macros pack, read and classify those edges and
// turn child numbers and face orientations into axes and sides. The declared functions look cells
// up, decide which faces show, join faces into larger rectangles, and build normals by
// interpolation. Rarer per-cell data such as material, merges and normals hangs off an optional
// extension. The tree root, the neighbour stack and the progress counters are globals shared by
// callers.
struct vtxarray;
struct surfaceinfo;
struct octaentities;
struct clipplanes;

#define FACE_EMPTY 0u
// Every byte is 0x80, an edge running from 0 to 8, so the pattern reads the same in either byte
// order.
#define FACE_SOLID 0x80808080u

enum { ORIENT_XNEG = 0, ORIENT_XPOS, ORIENT_YNEG, ORIENT_YPOS, ORIENT_ZNEG, ORIENT_ZPOS };

// material byte: volume, clip and flag parts
enum
{
    MATF_VOLUME_SHIFT = 0, MATF_CLIP_SHIFT = 3, MATF_FLAG_SHIFT = 5,
    // The masks are 7, 24 and 224 and fill the byte without overlap. Clipped water with alpha is 1
    // + 16 + 128 = 145, and masking with 7 gives back 1.
    MATF_VOLUME = 7 << MATF_VOLUME_SHIFT, MATF_CLIP = 3 << MATF_CLIP_SHIFT, MATF_FLAGS = 7 << MATF_FLAG_SHIFT
};
enum
{
    MAT_AIR = 0, MAT_WATER = 1, MAT_LAVA = 2, MAT_GLASS = 3,
    // Clip kinds are values, not separate bits: MAT_GAMECLIP (24) contains both MAT_NOCLIP (8) and
    // MAT_CLIP (16), so mask with MATF_CLIP and compare for equality.
    MAT_NOCLIP = 1 << MATF_CLIP_SHIFT, MAT_CLIP = 2 << MATF_CLIP_SHIFT, MAT_GAMECLIP = 3 << MATF_CLIP_SHIFT,
    // These are single bits (32, 64 and 128), so they can be combined and tested one by one.
    MAT_DEATH = 1 << MATF_FLAG_SHIFT, MAT_ALPHARANGE = 2 << MATF_FLAG_SHIFT, MAT_ALPHA = 4 << MATF_FLAG_SHIFT
};

// A rectangle in a face's plane, in eighths of a world unit from the corner of its 4096 block.
struct mergeinfo
{
    // A full 4096 block is 4096 * 8 = 32768 eighths, which still fits a ushort.
    ushort ustart, uend, vstart, vend;
};

struct cubeface : mergeinfo
{
    struct cube *c;
};

// 6 faces x 4 corners of packed normals, 128 standing for 0
struct surfacenormals
{
    bvec normals[4];
};

struct cubeext
{
    uchar material;
    uchar visible;
    uchar merged;
    uchar mergeorigin;
    vtxarray *va;
    clipplanes *clip;
    surfaceinfo *surfaces;
    surfacenormals *surfnormals;
    octaentities *ents;
    mergeinfo *merges;
    int tjoints;
};

struct cube
{
    cube *children;
    // faces[d] overlays edges[4 * d] to edges[4 * d + 3], so four edges can be set or compared in
    // one operation.
    union
    {
        uchar edges[12];
        uint faces[3];
    };
    ushort texture[6];
    cubeext *ext;
};

struct clipplanes
{
    vec o, r, v[8];
    plane p[12];
    uchar side[12];
    uchar size, visible;
    cube *owner;
    uint version;
};

struct facevec
{
    int x, y;

    // Leaves x and y unset, so arrays of these cost nothing to create but must be filled before
    // they are read.
    facevec() {}
    facevec(int x, int y) : x(x), y(y) {}
    bool operator==(const facevec &f) const { return x == f.x && y == f.y; }
};

// axis tables: row, column and the axis itself
extern const int R[3], C[3], D[3];
extern ivec cubecoords[8];
extern const uchar fv[6][4];
extern const uchar faceedgesidx[6][4];
extern const uchar fvmasks[6];
// the corners of a cube that the given faces touch
static inline int cornermask(int faces)
{
    int m = 0;
    // Corners shared by several faces are merged by the OR; a faces value of 0 gives an empty
    // mask.
    loopi(6) if(faces & (1 << i)) m |= fvmasks[i];
    return m;
}

// The low nibble is the start and the high nibble the end: edgemake(2, 7) is 0x72.
#define edgemake(a, b) uchar(((b) << 4) | (a))
#define edgeget(edge, coord) ((coord) ? (edge) >> 4 : (edge) & 0xF)
// val is not masked, so it must stay within 0 to 15 or it spills into the other nibble. The edge
// argument is evaluated twice.
#define edgeset(edge, coord, val) ((edge) = (coord) ? (((edge) & 0xF) | ((val) << 4)) : (((edge) & 0xF0) | (val)))
// True when start equals end, as in 0x33. An edge of 0x00 counts as collapsed too.
#define collapsededge(e) (((e) >> 4) == ((e) & 0xF))
// edge along d at the corner column with bit x along R[d] and y along C[d]
#define cubeedge(c, d, x, y) ((c).edges[((d) << 2) + ((y) << 1) + (x)])
#define octadim(d) (1 << (d))
#define octacoord(d, i) (((i) & octadim(d)) >> (d))
#define oppositeocta(d, i) ((i) ^ octadim(D[d]))
// Builds a child number from one bit per axis, so x, y and z must each be 0 or 1; octacoord takes
// such a bit out again.
#define octaindex(d, x, y, z) (((z) << D[d]) + ((y) << C[d]) + ((x) << R[d]))
// Relies on the ORIENT_ order, negative then positive for each axis: ORIENT_YPOS is 3, giving
// dimension 1, dimcoord 1 and opposite 2.
#define dimension(orient) ((orient) >> 1)
#define dimcoord(orient) ((orient) & 1)
#define opposite(orient) ((orient) ^ 1)

// Looks at the first word only, so an empty cell must have that word zero and any other cell must
// not; emptyfaces clears all three.
#define isempty(c) ((c).faces[0] == FACE_EMPTY)
#define isentirelysolid(c) ((c).faces[0] == FACE_SOLID && (c).faces[1] == FACE_SOLID && (c).faces[2] == FACE_SOLID)
// The do/while wrapper makes the three assignments one statement, so it can follow an unbraced if.
#define setfaces(c, face) do { (c).faces[0] = (c).faces[1] = (c).faces[2] = (face); } while(0)
#define solidfaces(c) setfaces(c, FACE_SOLID)
#define emptyfaces(c) setfaces(c, FACE_EMPTY)
// A cell without an extension reads as 0, which is MAT_AIR. The argument is evaluated twice.
#define cubematerial(c) ((c).ext ? (c).ext->material : 0)

enum { MAXNEIGHBOURDEPTH = 32 };

// world
extern cube *worldroot;
extern int worldscale, worldsize;
extern int allocnodes;
extern cube *neighbourstack[MAXNEIGHBOURDEPTH];
extern int neighbourdepth;
extern ivec lu;
extern int lusize;
extern int mipvis, minface, maxmerge, coopedit_ignorempremip;

// cells and lookup
extern cube *newcubes(uint face = FACE_EMPTY);
extern cubeext *newcubeext(cube &c);
extern void discardchildren(cube &c, bool fixtex = false, int depth = 0);
extern void freeocta(cube *block);
extern int familysize(cube &c);
// The cell found need not have the size asked for, so its origin and size come back through ro and
// rsize.
extern cube &lookupcube(int x, int y, int z, int tsize, ivec &ro, int &rsize);
extern uchar lookupmaterial(const vec &v);
extern cube &neighbourcube(cube &c, int orient, int x, int y, int z, int size, ivec &ro, int &rsize);
extern int getmippedtexture(cube &p, int orient);
extern void printcube();

// shapes
extern void getcubevector(cube &c, int d, int x, int y, int z, ivec &p);
extern void setcubevector(cube &c, int d, int x, int y, int z, const ivec &p);
extern void genvectorvert(const ivec &p, cube &c, ivec &v);
extern void calcvert(cube &c, int x, int y, int z, int size, vec &v, int i, bool solid = false);
extern bool flataxisface(cube &c, int orient);
extern bool touchingface(cube &c, int orient);
extern uint faceedges(cube &c, int orient);
extern int faceconvexity(cube &c, int orient);
extern int faceorder(cube &c, int orient);
extern int faceverts(cube &c, int orient, int vert);
extern int genclipplane(cube &c, int orient, vec *v, plane *clip);
extern void genclipplanes(cube &c, int x, int y, int z, int size, clipplanes &p);

// visibility
extern bool visibleface(cube &c, int orient, int x, int y, int z, int size, uchar mat = MAT_AIR, uchar nmat = MAT_AIR, uchar matmask = MATF_VOLUME);
// with any, only whether some triangle shows: 3 or 0
extern int visibletris(cube &c, int orient, int x, int y, int z, int size, bool any = false);
extern bool collapsedface(uint faceedges);
extern int visibleorient(cube &c, int orient);
extern void optiface(uchar *edges, cube &c);
extern int clipfacevecs(const facevec *f, int cx, int cy, int size, facevec *out);
extern bool insideface(const facevec *p, int np, const facevec *q, int nq);

// merging
extern int genmergeprogress, invalidatedmerges;
extern bool gencubeface(cube &cu, int orient, const ivec &co, int size, ivec &n, int &offset, cubeface &cf);
extern bool mincubeface(cube &cu, int orient, const ivec &co, int size, mergeinfo &cf);
extern void mincubeface(cube &cu, int orient, const ivec &co, int size, const mergeinfo &orig, mergeinfo &cf, uchar nmat, uchar matmask);
extern int mergefaces(int orient, cubeface *m, int n);
extern void addmergeinfo(cube &c, int orient, cubeface &cf);
extern void freemergeinfo(cube &c);
extern void genmergeinfo(cube *c, const ivec &o, int size);
extern void calcmerges();
// p may be left out when only the vertices are wanted.
extern void genmergedverts(cube &cu, int orient, const ivec &co, int size, const mergeinfo &m, vec *vv, plane *p = NULL);
extern int calcmergedsize(int orient, const ivec &co, int size, const mergeinfo &m, const vec *vv);
extern void invalidatemerges(cube &c, bool msg);

// remip and validation
extern int remipprogress, remiptotal;
extern bool remip(cube &c, int x, int y, int z, int size);
extern void mpremip(bool local);
extern void forcemip(cube &c, bool fixtex = true);
extern bool subdividecube(cube &c, bool fullcheck = true, bool brighten = true);
extern void validatec(cube *c, int size);
extern void validateleaf(cube &c);
extern bool isvalidcube(cube &c);

// smoothed normals
struct lerpvert
{
    vec normal;
    float u, v;

    // Compares position only, exactly and without tolerance; two entries with different normals
    // can be equal.
    bool operator==(const lerpvert &l) const { return u == l.u && v == l.v; }
    bool operator!=(const lerpvert &l) const { return u != l.u || v != l.v; }
};

struct lerpbounds
{
    // min and max point at lerpvert entries owned elsewhere, so that array must outlive the
    // bounds.
    const lerpvert *min;
    const lerpvert *max;
    float u, ustep;
    vec normal, nstep;
};

extern int lerpangle, lerpsubdiv, lerpsubdivsize;
extern float lerpthreshold;
extern void calcnormals();
extern void clearnormals();
extern void findnormal(const vec &key, const vec &surface, vec &v);
// The vertices and count produced here feed initlerpbounds, which must set up start and end before
// updatelerpbounds or lerpnormal uses them.
extern void calclerpverts(const vec &origin, const vec *p, const vec *n, const vec &ustep, const vec &vstep, lerpvert *lv, int &numv);
extern void initlerpbounds(const lerpvert *lv, int numv, lerpbounds &start, lerpbounds &end);
extern void setlerpstep(float v, lerpbounds &bounds);
extern void updatelerpbounds(float v, const lerpvert *lv, int numv, lerpbounds &start, lerpbounds &end);
extern void lerpnormal(float v, const lerpvert *lv, int numv, lerpbounds &start, lerpbounds &end, vec &normal, vec &nstep);
extern void newnormals(cube &c);
extern void freenormals(cube &c);
extern void show_calcnormals_progress();

// conversion of old edge-span geometry
extern void converttovectorworld();
extern void edgespan2vectorcube(cube &c);
extern void genedgespanvert(ivec &p, cube &c, vec &v);
extern void genvertp(cube &c, ivec &p1, ivec &p2, ivec &p3, plane &pl);
// Three planes need not meet in a single point, for instance when two are parallel, so check the
// result before using dest.
extern bool threeplaneintersect(plane &pl1, plane &pl2, plane &pl3, vec &dest);

#endif
