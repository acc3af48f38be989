// Stand-ins for the editor's blend painting and texture panel,
// until their issues land.
#include "engine.h"

// the editor keeps no virtual-slot references yet
void compacteditvslots() {}

// the panel is not drawn; its timer is kept for the edits that raise it
int texpaneltimer = 0;
void rendertexturepanel(int w, int h) { (void)w; (void)h; }

