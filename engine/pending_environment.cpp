// Placeholder for water, grass and depth effects: the settings the GL probe adjusts.
#include "engine.h"

int waterreflect = 1;
int waterrefract = 1;
int waterfallrefract = 0;
int grass = 0;
int depthfxprecision = 0;
int fpdepthfx = 0;
int depthfxsize = 7;
int depthfxrect = 0;
int depthfxfilter = 1;
int blurdepthfx = 1;

// the water passes' flags, outside any pass
bool reflecting = false, fogging = false;
float reflectz = 1e16f;
