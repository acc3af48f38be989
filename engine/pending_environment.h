// Stand-in for water drawing, sky and effects until environment and effects land.
#ifndef BRIM_PENDING_ENVIRONMENT_H
#define BRIM_PENDING_ENVIRONMENT_H

// the sky box the sky environment map is made from
extern char *skybox;
extern bool limitsky();
extern void drawskybox(int farplane, bool limited);
extern void queryreflections();
extern void drawreflections();
extern void drawdepthfxtex();
extern int debugdepthfx;
extern void viewdepthfxtex();
extern void generategrass();
extern void renderwater();
extern void rendergrass();
extern void rendermaterials();
extern void renderdecals(bool mainpass);
extern void renderparticles(bool mainpass);
// water reflection planes drawn this frame
extern int rplanes;

#endif
