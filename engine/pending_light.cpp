// Stand-ins for the shadow map until its issue lands.
#include "engine.h"

// settings the GL probe adjusts
int shadowmap = 0;
int smoothshadowmappeel = 0;

// without lights there is nothing to guess from: light comes from above
vec shadowdir(0, 0, 1);
void guessshadowdir() { shadowdir = vec(0, 0, 1); }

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
void rendershadowmap() {}
int shadowmapcasters = 0;
void cleanshadowmap() {}


// no shadow map is drawn, so nothing is ever one of its casters
bool isshadowmapcaster(const vec &o, float rad) { (void)o; (void)rad; return false; }
bool addshadowmapcaster(const vec &o, float xyrad, float zrad) { (void)o; (void)xyrad; (void)zrad; return false; }

// ---- HUD debug views ----
// the shadow map does not exist yet: nothing to show
VAR(debugsm, 0, 0, 1);
void viewshadowmap() {}
