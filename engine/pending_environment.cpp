// Placeholder for water, grass and depth effects: the settings the GL probe
// adjusts, and the material names the slot commands look up.
#include "engine.h"

int waterreflect = 1;
int waterrefract = 1;
int waterfallrefract = 0;
int waterfade = 1;
int grass = 0;
int depthfxprecision = 0;
int fpdepthfx = 0;
int depthfxsize = 7;
int depthfxrect = 0;
int depthfxfilter = 1;
int blurdepthfx = 1;

bvec watercolor(0x14, 0x46, 0x50), lavacolor(0xFF, 0x40, 0x00);
HVARFR(watercolour, 0, 0x144650, 0xFFFFFF,
{
    if(!watercolour) watercolour = 0x144650;
    watercolor = bvec((watercolour >> 16) & 0xFF, (watercolour >> 8) & 0xFF, watercolour & 0xFF);
});
HVARFR(lavacolour, 0, 0xFF4000, 0xFFFFFF,
{
    if(!lavacolour) lavacolour = 0xFF4000;
    lavacolor = bvec((lavacolour >> 16) & 0xFF, (lavacolour >> 8) & 0xFF, lavacolour & 0xFF);
});
VARR(waterfog, 0, 150, 10000);
// no water reflections are drawn yet
int rplanes = 0;
VARR(lavafog, 0, 50, 10000);
// how far reflected arrays may lie for their map models to be drawn in a reflection
VARP(reflectdist, 0, 2000, 10000);

// the water passes' flags, outside any pass
bool reflecting = false, fogging = false, fading = false;
int refracting = 0;
float reflectz = 1e16f;

static const struct { const char *name; int value; } materialnames[] =
{
    { "air", MAT_AIR }, { "water", MAT_WATER }, { "lava", MAT_LAVA }, { "glass", MAT_GLASS },
    { "noclip", MAT_NOCLIP }, { "clip", MAT_CLIP }, { "gameclip", MAT_GAMECLIP },
    { "death", MAT_DEATH }, { "alpharange", MAT_ALPHARANGE }, { "alpha", MAT_ALPHA },
};

int findmaterial(const char *name)
{
    for(size_t i = 0; i < sizeof(materialnames) / sizeof(materialnames[0]); i++)
        if(!strcmp(materialnames[i].name, name)) return materialnames[i].value;
    return -1;
}

// no sky is drawn yet, but a map may name its box for the sky env map
SVARR(skybox, "");

void cleanupsky() {}

// Without the sky the whole screen is cleared to the fog colour before the
// world, as a limited sky would be drawn first.
bool limitsky() { return true; }
void drawskybox(int farplane, bool limited)
{
    (void)farplane;
    if(limited) glClear(GL_COLOR_BUFFER_BIT);
}
void queryreflections() {}
void drawreflections() {}
void drawdepthfxtex() {}
void generategrass() {}
void renderwater() {}
void rendergrass() {}
void rendermaterials() {}
void renderdecals(bool mainpass) { (void)mainpass; }
void renderparticles(bool mainpass) { (void)mainpass; }
void cleanreflections() {}
void cleanupdepthfx() {}
// no depth-effect texture is drawn yet: its HUD view has nothing to show
VAR(debugdepthfx, 0, 0, 1);
void viewdepthfxtex() {}

// No material surface is generated yet, so there is nothing to merge or prepare.
void genmatsurfs(cube &c, int cx, int cy, int cz, int size, vector<materialsurface> &matsurfs, uchar &vismask, uchar &clipmask)
{
    (void)c; (void)cx; (void)cy; (void)cz; (void)size; (void)matsurfs; (void)vismask; (void)clipmask;
}

int optimizematsurfs(materialsurface *matbuf, int matsurfs) { (void)matbuf; return matsurfs; }
void setupmaterials(int start, int len) { (void)start; (void)len; }
