// Stand-in for the decals until they land.
#ifndef BRIM_PENDING_ENVIRONMENT_H
#define BRIM_PENDING_ENVIRONMENT_H

#include "rendersky.h"
#include "grass.h"
#include "depthfx.h"

extern void renderdecals(bool mainpass);

#endif
