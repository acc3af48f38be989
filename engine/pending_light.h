// Stand-ins for the shadow map until its issue lands.
#ifndef BRIM_PENDING_LIGHT_H
#define BRIM_PENDING_LIGHT_H

struct extentity;

extern vec shadowdir;
extern void guessshadowdir();

struct vtxarray;
extern bool isshadowmapreceiver(vtxarray *va);
extern vec shadowreceivermin, shadowreceivermax;
extern void pushshadowmap();
extern void popshadowmap();
extern void rendershadowmap();
extern int shadowmapcasters, shadowmap;
extern bool isshadowmapcaster(const vec &o, float rad);
extern bool addshadowmapcaster(const vec &o, float xyrad, float zrad);

// ---- HUD debug views ----
extern int debugsm;
extern void viewshadowmap();

#endif
