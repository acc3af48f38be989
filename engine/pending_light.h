// Stand-ins for dynamic lights, the shadow map, glare, blob shadows and
// visibility sets until their issues land.
#ifndef BRIM_PENDING_LIGHT_H
#define BRIM_PENDING_LIGHT_H

struct extentity;

extern vec shadowdir;
extern void guessshadowdir();
extern void resetblobs();

struct vtxarray;
extern int finddynlights();
extern bool getdynlight(int n, vec &o, float &radius, vec &color);
extern void calcdynlightmask(vtxarray *va);
extern int setdynlights(vtxarray *va);
extern bool isshadowmapreceiver(vtxarray *va);
extern vec shadowreceivermin, shadowreceivermax;
extern void pushshadowmap();
extern void popshadowmap();
extern void updatedynlights();
extern void drawglaretex();
extern void addglare();
extern void rendershadowmap();
extern int shadowmapcasters, shadowmap;
extern void dynlightreaching(const vec &target, vec &color, vec &dir);
enum { BLOB_STATIC = 0, BLOB_DYNAMIC };
extern int showblobs;
extern void renderblob(int type, const vec &o, float radius, float fade = 1);
extern void flushblobs();
extern bool isshadowmapcaster(const vec &o, float rad);
extern bool addshadowmapcaster(const vec &o, float xyrad, float zrad);

// ---- HUD debug views ----
extern int debugsm, debugglare;
extern void viewshadowmap();
extern void viewglaretex();



// ---- dynamic lights: the game's calls are recorded until lights land ----------

enum { DL_SHRINK = 1 << 0, DL_EXPAND = 1 << 1, DL_FLASH = 1 << 2 };
struct dynlightcall
{
    vec o;
    float radius;
    vec color;
    int fade, peak, flags;
    float initradius;
    vec initcolor;
    physent *owner;
};
extern vector<dynlightcall> dynlightcalls;
extern void adddynlight(const vec &o, float radius, const vec &color, int fade = 0, int peak = 0, int flags = 0, float initradius = 0, const vec &initcolor = vec(0, 0, 0), physent *owner = NULL);
extern void removetrackeddynlights(physent *owner = NULL);

#endif
