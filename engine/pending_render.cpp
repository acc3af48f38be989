// Placeholder for the parts of world rendering not built yet: the settings
// the GL probe adjusts and the clean-ups it calls.
#include "engine.h"

int vacubesize = 128;
int filltjoints = 1;
int caustics = 1;

void cleanupmotionblur() {}
void clearminimap() {}
