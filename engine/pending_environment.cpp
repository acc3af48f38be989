// Placeholder for the sky, grass and depth effects: the settings the GL
// probe adjusts.
#include "engine.h"

int grass = 0;
int depthfxprecision = 0;
int fpdepthfx = 0;
int depthfxsize = 7;
int depthfxrect = 0;
int depthfxfilter = 1;
int blurdepthfx = 1;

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
void drawdepthfxtex() {}
void generategrass() {}
void rendergrass() {}
void cleanupdepthfx() {}
// no depth-effect texture is drawn yet: its HUD view has nothing to show
VAR(debugdepthfx, 0, 0, 1);
void viewdepthfxtex() {}

depthfxtexture depthfxtex;
int depthfx = 1, depthfxblend = 16, depthfxpartblend = 8, numdepthfxranges = 0;
bool binddepthfxtex() { return false; }
void binddepthfxparams(float blend, float minblend, bool allow, void *owner) { (void)blend; (void)minblend; (void)allow; (void)owner; }
