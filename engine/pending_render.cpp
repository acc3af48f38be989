// Placeholder for the renderers that come later: alpha geometry, map models
// and the outline draw nothing yet.
#include "engine.h"

VAR(outline, 0, 0, 1);

void renderalphageom(bool fogpass) { (void)fogpass; }
void rendermapmodels() {}
void renderreflectedmapmodels() {}
void renderoutline() {}

// settings the GL probe adjusts and clean-ups it calls

int reflectclip = 6;
