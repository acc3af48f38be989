// Stand-ins for dynamic lights, the shadow map, glare, blob shadows and
// visibility sets until their issues land.
#include "engine.h"

// settings the GL probe adjusts
int shadowmap = 0;
int smoothshadowmappeel = 0;
int ffdynlights = 5;
int maxdynlights = 3;
int glare = 0;

// without lights there is nothing to guess from: light comes from above
vec shadowdir(0, 0, 1);
void guessshadowdir() { shadowdir = vec(0, 0, 1); }
void resetblobs() {}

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
void cleanshadowmap() {}
void cleanupglare() {}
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
