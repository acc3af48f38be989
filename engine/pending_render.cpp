// Placeholder for the renderers that come later: alpha geometry and the
// minimap draw nothing yet.
#include "engine.h"

int xtraverts = 0;

void renderalphageom(bool fogpass) { (void)fogpass; }

// no minimap exists yet
void drawminimap() {}

// settings the GL probe adjusts and clean-ups it calls

int reflectclip = 6;

void clearminimap() {}
