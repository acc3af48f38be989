// Stand-ins for the editor's blend painting and texture panel,
// until their issues land.
#ifndef BRIM_PENDING_EDIT_H
#define BRIM_PENDING_EDIT_H

#include "octaedit.h"

extern void renderblendbrush();

// blend painting
extern int blendpaintmode;
extern void trypaintblendmap();
extern void stoppaintblendmap();

#endif
