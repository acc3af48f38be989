// Vertex arrays built from the octree: the records, the shared buffers and
// the build that turns subtrees into arrays.
#ifndef BRIM_OCTARENDER_H
#define BRIM_OCTARENDER_H

#include "water.h"
#include "rendersky.h"
#include "grass.h"
#include "depthfx.h"

// Declares the records for world geometry cut from the octree and the calls that build, bound,
// read back and free it. The vtxarrays form a tree through parent and children, and each refers to
// its vertices and indices by GL buffer name. Buffers can be shared, so vbos holds a use count per
// name. Texture batches, merged faces and T-joints hang off these records or refer to one another
// by index.
struct occludequery;
struct octaentities;

// The world vertex, 32 bytes on every render path. As collected the normal
// and tangent bytes hold 128 for 0; the GPU forms are made by setupdata.
struct vertex
{
    vec pos;
    bvec normal;
    uchar pad;
    vec2 texcoord;
    short lmcoord[2];
    bvec tangent;
    uchar bitangentsign;
};

enum { BATCHLAYER_TOP = 0, BATCHLAYER_BLEND = 2 };
enum { ALPHAKIND_NONE = 0, ALPHAKIND_BACK, ALPHAKIND_FRONT };
enum { BUFKIND_VERTICES = 0, BUFKIND_INDICES, BUFKIND_SKYINDICES };
enum { VAMERGE_ORIGIN = 1 << 0, VAMERGE_PART = 1 << 1, VAMERGE_USED = 1 << 2 };
enum { VIS_FULL = 0, VIS_PARTIAL, VIS_FOGGED, VIS_CULLED };
// Indices and vertex offsets are ushort throughout, so a limit above 65535 would no longer fit
// them.
enum { MAXVAVERTS = 65535, VAMERGELEVELS = 13 };

// one texture batch; length is cumulative over the two index classes
struct elementset
{
    // Because length is cumulative, length[1] is the batch's total and the second class starts at
    // length[0]. With 30 indices in the first class and 12 in the second it holds 30 and 42.
    ushort texture, lmid, envmap;
    uchar dim, layer;
    ushort length[2], minvert[2], maxvert[2];
};

struct grasstri
{
    vec corners[4];
    // Says how many of the four corner slots are filled, so it must not exceed 4.
    int numcorners;
    vec4 lmgenu, lmgenv;
    vec4 plane;
    vec4 edgeplanes[4];
    vec center;
    float radius;
    ushort texture, lmid;
};

struct vtxarray
{
    vtxarray *parent;
    vector<vtxarray *> children;
    // The links live in the array itself, so an array can be in just one chain per link at a time.
    vtxarray *visnext, *reflnext;
    uchar *vertdata;
    ushort vertoffset;
    ushort *indexdata, *skyindexdata;
    GLuint vertbuf, indexbuf, skyindexbuf;
    ushort minvert, maxvert;
    elementset *elementsets;
    materialsurface *matsurfs;
    int numverts;
    int numtris, numtexs;
    int blendtris, numblends;
    int alphabacktris, numalphaback;
    int alphafronttris, numalphafront;
    int texmask;
    int numsky, numexplicitsky;
    int skysides, skyclip;
    int nummatsurfs;
    int distance;
    double skyarea;
    ivec origin;
    int size;
    ivec geommin, geommax;
    ivec shadowmin, shadowmax;
    ivec matmin, matmax;
    ivec bbmin, bbmax;
    uchar visclass, occlusion;
    occludequery *query;
    vector<octaentities *> mapmodels;
    vector<grasstri> grasstris;
    int hasmerges;
    uint dynlightmask;
    bool shadowed;
};

struct vboinfo
{
    // Counts the holders of one GL buffer; the buffer must outlive the last of them.
    int uses;
    uchar *data;
};

struct mergedface
{
    uchar orient, mat;
    ushort texture, envmap;
    vec corners[4];
    surfaceinfo *surface;
    surfacenormals *normals;
    int tjoints;
};

struct tjoint
{
    // Links are positions in the tjoints vector, not pointers, so they stay good when the vector
    // grows and moves its storage.
    int next;
    ushort offset;
    uchar edge;
};

extern vector<vtxarray *> valist, varoot;
extern int allocva, wverts, wtris;
extern hashtable<GLuint, vboinfo> vbos;
extern vector<tjoint> tjoints;
extern vtxarray *visibleva;
extern int explicitsky;
extern double skyarea;
extern int vahasmerges, vamergemax;
extern vec shadowmapmin, shadowmapmax;
extern int vacubemax, vacubesize, vacubemin, maxvbosize, filltjoints, printvbo;

extern vtxarray *newva(int x, int y, int z, int size);
extern void destroyva(vtxarray *va, bool reparent = true);
// Both pointers are passed by reference, so the call can move or replace the caller's own.
extern bool readva(vtxarray *va, ushort *&indices, uchar *&vertices);

extern void allchanged(bool load = false);
extern void recalc();
extern void octarender();
extern void clearvas(cube *c);
extern void precachetextures();
extern void buildclipmasks(cube &c, uchar &vismask, uchar &clipmask);

extern void updatevabb(vtxarray *va, bool force = false);
extern void updatevabbs(bool force = false);

// The default of -1 matches none of the BUFKIND values, which start at 0.
extern void flushvbo(int kind = -1);
extern void destroyvbo(GLuint vbo);

extern void calctexgen(VSlot &vslot, int dim, vec4 &sgen, vec4 &tgen);
extern void reduceslope(ivec &d);
extern void findtjoints();

extern const vec orientation_tangent[6][3];
extern const vec orientation_binormal[6][3];

#endif
