// Stand-ins for the editor's blend painting and texture panel,
// until their issues land.
#include "engine.h"

void renderblendbrush() {}
// the panel is not drawn; its timer is kept for the edits that raise it
int texpaneltimer = 0;
void rendertexturepanel(int w, int h) { (void)w; (void)h; }

// no blend painting: the map stays as loaded
int blendpaintmode = 0;
void trypaintblendmap() {}
void stoppaintblendmap() {}
void cleanupblendmap() {}
