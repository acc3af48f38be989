// Stand-ins for the editor's blend painting and texture panel,
// until their issues land.
#include "engine.h"

void renderblendbrush() {}

// no blend painting: the map stays as loaded
int blendpaintmode = 0;
void trypaintblendmap() {}
void stoppaintblendmap() {}
void cleanupblendmap() {}
