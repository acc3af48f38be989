// Stand-in for lighting until it is built: cubes share one fullbright surface array.
#include "engine.h"

int lightmapping = 0;
bool check_calclight_progress = false, calclight_canceled = false;

static surfaceinfo brightsurfaces[6] =
{
    { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 },
    { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 },
};

void check_calclight_canceled() {}

void freesurfaces(cube &c)
{
    if(!c.ext || !c.ext->surfaces) return;
    if(c.ext->surfaces != brightsurfaces) delete[] c.ext->surfaces;
    c.ext->surfaces = NULL;
}

void brightencube(cube &c)
{
    if(c.ext && c.ext->surfaces == brightsurfaces) return;
    freesurfaces(c);
    newcubeext(c)->surfaces = brightsurfaces;
}

void lightent(extentity &e, float height) { (void)e; (void)height; }
void clearlightcache(int id) { (void)id; }

// settings the GL probe adjusts
int shadowmap = 0;
int smoothshadowmappeel = 0;
int batchlightmaps = 4;
int ffdynlights = 5;
int maxdynlights = 3;
int glare = 0;

// Pages a map file brought are kept as read, so saving the map again keeps them.
vector<LightMap> lightmaps;

void newsurfaces(cube &c, const surfaceinfo *surfs, int numsurfs)
{
    freesurfaces(c);
    surfaceinfo *s = new surfaceinfo[numsurfs];
    memcpy(s, surfs, numsurfs * sizeof(surfaceinfo));
    newcubeext(c)->surfaces = s;
}

void resetlightmaps(bool fullclean) { (void)fullclean; lightmaps.shrink(0); }
void clearlights() {}
void fixlightmapnormals() {}

// no visibility sets are built yet: none are saved, and a map's block is left unread
int getnumviewcells() { return 0; }
void savepvs(stream *f) { (void)f; }
void loadpvs(stream *f, int numpvs) { (void)f; (void)numpvs; }
void clearpvs() {}

void cleanuplightmaps() {}
void cleanshadowmap() {}
void cleanupglare() {}
void initlights() {}
