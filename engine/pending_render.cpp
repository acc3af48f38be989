// Placeholder for the renderers that come later: alpha geometry, map models,
// the outline and the minimap draw nothing yet.
#include "engine.h"

int xtraverts = 0;
VAR(outline, 0, 0, 1);

void renderalphageom(bool fogpass) { (void)fogpass; }
void rendermapmodels() {}
void renderreflectedmapmodels() {}
void renderoutline() {}

// no minimap exists yet
void drawminimap() {}

// settings the GL probe adjusts and clean-ups it calls

void clearminimap() {}
