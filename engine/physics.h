// Physics: ray casting through the octree and shadow rays.
#ifndef BRIM_PHYSICS_H
#define BRIM_PHYSICS_H

#include "tools.h"
#include "geom.h"
#include "octa.h"
#include "world.h"

// ---- rays ------------------------------------------------------------------

enum
{
    RAY_ENTITIES = 0x1, RAY_MODELS = 0x2, RAY_ALPHA = 0x4, RAY_ENTBOXES = 0x8, RAY_CLIPMAT = 0x10,
    RAY_SKIPFIRST = 0x20, RAY_EDITMAT = 0x40, RAY_SHADOW = 0x80, RAY_PASS = 0x100, RAY_SKIPSKY = 0x200,
    RAY_ALPHAPOLY = RAY_ENTITIES | RAY_MODELS | RAY_ALPHA
};

#endif
