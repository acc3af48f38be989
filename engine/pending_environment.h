// Stand-in for the decals, particles and depth effects until they land.
#ifndef BRIM_PENDING_ENVIRONMENT_H
#define BRIM_PENDING_ENVIRONMENT_H

#include "rendersky.h"
#include "grass.h"

extern void drawdepthfxtex();
extern int debugdepthfx;
extern void viewdepthfxtex();
extern void renderdecals(bool mainpass);

#endif
