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

#endif
