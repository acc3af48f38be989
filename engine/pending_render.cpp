// Placeholder for the renderers that come later: alpha geometry draws
// nothing yet.
#include "engine.h"

void renderalphageom(bool fogpass) { (void)fogpass; }

// settings the GL probe adjusts and clean-ups it calls

int reflectclip = 6;
