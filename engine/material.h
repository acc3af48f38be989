// Material names, the visible faces of material cells and their merged
// rectangles, and the pass that readies them for the water and material
// renderers.
#ifndef BRIM_MATERIAL_H
#define BRIM_MATERIAL_H

#include "octa.h"

struct extentity;

enum { MATSURF_NOT_VISIBLE = 0, MATSURF_VISIBLE, MATSURF_EDIT_ONLY };

// the two bits of a water or lava side face's ends
enum { MATSURF_END_BELOW = 1 << 0, MATSURF_END_TOP = 1 << 1 };

struct materialsurface
{
    ivec origin;
    ushort csize, rsize;
    short depth;
    uchar material, orient, flags;
    union
    {
        const extentity *light;
        ushort envmap;
        uchar ends;
    };
};

static inline bool isliquid(int mat) { return mat == MAT_WATER || mat == MAT_LAVA; }

struct materialname { const char *name; int value; };
extern const materialname materials[10];

extern int showmat, glassenv, waterfallenv, optmats;

extern int findmaterial(const char *name);
extern int visiblematerial(cube &c, int orient, int x, int y, int z, int size, uchar matmask = MATF_VOLUME);
extern void drawmaterial(int orient, int x, int y, int z, int csize, int rsize, float offset);
extern void genmatsurfs(cube &c, int x, int y, int z, int size, vector<materialsurface> &surfaces, uchar &vismask, uchar &clipmask);
extern int optimizematsurfs(materialsurface *surfaces, int count);
extern void setupmaterials(int start = 0, int end = 0);
extern void waterpairs(const vector<materialsurface *> &tops, vector<unsigned long long> &pairs);

struct Texture;
extern void sortmaterials(vector<materialsurface *> &list);
extern void drawglass(int orient, int x, int y, int z, int csize, int rsize, float offset, const vec *normal = NULL);
extern void renderwaterfall(const materialsurface &m, Texture *tex, float scale, float offset, uchar material, const vec *normal = NULL);
extern void rendermatgrid(vector<materialsurface *> &list);
extern void rendermaterials();

#endif
