// Stand-ins for the shadow map, glare and blob shadows until their issues land.
#ifndef BRIM_PENDING_LIGHT_H
#define BRIM_PENDING_LIGHT_H

struct extentity;

extern vec shadowdir;
extern void guessshadowdir();
extern void resetblobs();

struct vtxarray;
extern bool isshadowmapreceiver(vtxarray *va);
extern vec shadowreceivermin, shadowreceivermax;
extern void pushshadowmap();
extern void popshadowmap();
extern void drawglaretex();
extern void addglare();
extern void rendershadowmap();
extern int shadowmapcasters, shadowmap;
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

#endif
