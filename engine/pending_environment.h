// Stand-in for the sky, grass, decals, particles and depth effects until they land.
#ifndef BRIM_PENDING_ENVIRONMENT_H
#define BRIM_PENDING_ENVIRONMENT_H

// the sky box the sky environment map is made from
extern char *skybox;
extern bool limitsky();
extern void drawskybox(int farplane, bool limited);
extern void drawdepthfxtex();
extern int debugdepthfx;
extern void viewdepthfxtex();
extern void generategrass();
extern void rendergrass();


// the depth-effect texture and its ranges, not drawn yet: nothing is soft
#include "rendertarget.h"
struct depthfxtexture : rendertarget {};
extern depthfxtexture depthfxtex;
extern int depthfx, depthfxblend, depthfxpartblend, numdepthfxranges;
extern bool binddepthfxtex();
extern void binddepthfxparams(float blend, float minblend = 0, bool allow = true, void *owner = NULL);

#endif
