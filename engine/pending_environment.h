// Stand-in for material surfaces until environment and effects land.
#ifndef BRIM_PENDING_ENVIRONMENT_H
#define BRIM_PENDING_ENVIRONMENT_H

struct materialsurface
{
    ivec o;
    ushort csize, rsize;
    uchar material, orient;
};

extern void genmatsurfs(cube &c, int cx, int cy, int cz, int size, vector<materialsurface> &matsurfs, uchar &vismask, uchar &clipmask);
extern int optimizematsurfs(materialsurface *matbuf, int matsurfs);
extern void setupmaterials(int start = 0, int len = 0);

extern bvec watercolor, lavacolor;
// the sky box the sky environment map is made from
extern char *skybox;
extern int waterfade;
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
extern int waterfog, lavafog, reflectdist;
// water reflection planes drawn this frame
extern int rplanes;

#endif
