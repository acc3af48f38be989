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

// the reserved ids, textureless until lighting makes their textures
static vector<LightMapTexture> reservedtexs()
{
    vector<LightMapTexture> t;
    loopi(LMID_RESERVED)
    {
        LightMapTexture &r = t.add();
        r.w = r.h = 1;
        r.type = LM_PLAIN;
        r.unlitx = r.unlity = -1;
        r.id = 0;
    }
    return t;
}
vector<LightMapTexture> lightmaptexs = reservedtexs();

// without lights there is nothing to guess from: light comes from above
vec shadowdir(0, 0, 1);
void guessshadowdir() { shadowdir = vec(0, 0, 1); }
void resetblobs() {}

void resetlightmaps(bool fullclean) { (void)fullclean; lightmaps.shrink(0); }
void clearlights() { initlights(); }
void fixlightmapnormals() {}

// no light entities light the world yet
const extentity *brightestlight(const vec &target, const vec &dir) { (void)target; (void)dir; return NULL; }
int finddynlights() { return 0; }
bool getdynlight(int n, vec &o, float &radius, vec &color) { (void)n; (void)o; (void)radius; (void)color; return false; }
void calcdynlightmask(vtxarray *va) { va->dynlightmask = 0; }
int setdynlights(vtxarray *va) { (void)va; return 0; }
// No shadow map is drawn yet: no casters, and an empty receiver region.
vec shadowreceivermin(1, 1, 1), shadowreceivermax(0, 0, 0);
bool isshadowmapreceiver(vtxarray *va)
{
    if(!shadowmap || !shadowmapcasters) return false;
    loopk(3) if(va->geommax[k] < shadowreceivermin[k] || va->geommin[k] > shadowreceivermax[k]) return false;
    return true;
}
void pushshadowmap() {}
void popshadowmap() {}
void updatedynlights() {}
void drawglaretex() {}
void addglare() {}
void rendershadowmap() {}
int shadowmapcasters = 0;
bvec ambientcolor(0x19, 0x19, 0x19);
int fullbright = 0;
bool brightengeom = false;

void cleanuplightmaps()
{
    loopi(LMID_RESERVED) if(lightmaptexs[i].id) { glDeleteTextures(1, &lightmaptexs[i].id); lightmaptexs[i].id = 0; }
}
void cleanshadowmap() {}
void cleanupglare() {}
// The reserved lightmaps as single texels: ambient, bright at half strength
// (the world combiners double it) and dark, each followed by a flat
// direction map pointing along the normal. No lighting is ever in force
// yet, so geometry is drawn bright.
void initlights()
{
    brightengeom = true;
    const uchar texels[LMID_RESERVED][3] =
    {
        { ambientcolor.x, ambientcolor.y, ambientcolor.z }, { 128, 128, 255 },
        { 128, 128, 128 }, { 128, 128, 255 },
        { 0, 0, 0 }, { 128, 128, 255 },
    };
    loopi(LMID_RESERVED)
    {
        LightMapTexture &t = lightmaptexs[i];
        if(!t.id) glGenTextures(1, &t.id);
        createtexture(t.id, 1, 1, (void *)texels[i], 0, 1);
    }
}

// Without light entities every model stands in the light the world is drawn in:
// full white from straight above.
void lightreaching(const vec &target, vec &color, vec &dir, bool fast, extentity *t, float ambient)
{
    (void)target; (void)fast; (void)t; (void)ambient;
    color = vec(1, 1, 1);
    dir = vec(0, 0, 1);
}
void dynlightreaching(const vec &target, vec &color, vec &dir) { (void)target; (void)color; (void)dir; }

// no blob shadows are drawn yet
VARP(showblobs, 0, 1, 1);
void renderblob(int type, const vec &o, float radius, float fade) { (void)type; (void)o; (void)radius; (void)fade; }
void flushblobs() {}

// no shadow map is drawn, so nothing is ever one of its casters
bool isshadowmapcaster(const vec &o, float rad) { (void)o; (void)rad; return false; }
bool addshadowmapcaster(const vec &o, float xyrad, float zrad) { (void)o; (void)xyrad; (void)zrad; return false; }

// ---- HUD debug views ----
// neither the shadow map nor the glare target exists yet: nothing to show
VAR(debugsm, 0, 0, 1);
VAR(debugglare, 0, 0, 1);
void viewshadowmap() {}
void viewglaretex() {}

// ---- dynamic lights: recorded, none is lit ------------------------------------

vector<dynlightcall> dynlightcalls;

void adddynlight(const vec &o, float radius, const vec &color, int fade, int peak, int flags, float initradius, const vec &initcolor, physent *owner)
{
    // the record is for tests; a long game starts it afresh rather than grow without end
    if(dynlightcalls.length() >= 4096) dynlightcalls.setsize(0);
    dynlightcall &d = dynlightcalls.add();
    d.o = o;
    d.radius = radius;
    d.color = color;
    d.fade = fade;
    d.peak = peak;
    d.flags = flags;
    d.initradius = initradius;
    d.initcolor = initcolor;
    d.owner = owner;
}

void removetrackeddynlights(physent *owner)
{
    loopirev(dynlightcalls.length()) if(dynlightcalls[i].owner && (!owner || dynlightcalls[i].owner == owner)) dynlightcalls.remove(i);
}
