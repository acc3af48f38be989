// Placeholder for the depth effects: the settings the GL
// probe adjusts.
#include "engine.h"

int depthfxprecision = 0;
int fpdepthfx = 0;
int depthfxsize = 7;
int depthfxrect = 0;
int depthfxfilter = 1;
int blurdepthfx = 1;

void drawdepthfxtex() {}
void renderdecals(bool mainpass) { (void)mainpass; }
void cleanupdepthfx() {}
// no depth-effect texture is drawn yet: its HUD view has nothing to show
VAR(debugdepthfx, 0, 0, 1);
void viewdepthfxtex() {}
