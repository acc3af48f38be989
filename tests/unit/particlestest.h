// What the particle renderers hold, for tests of the effects that make them.
#ifndef BRIM_TEST_PARTICLESTEST_H
#define BRIM_TEST_PARTICLESTEST_H

#include "engine.h"

// every renderer empty, the vertex-array ones with storage
static inline void resetparticles()
{
    static bool inited = false;
    if(!inited) { particleinit(); inited = true; }
    clearparticles();
}

static inline int liveparticles(int type = -1)
{
    if(type >= 0) return parts[type]->count();
    int n = 0;
    loopi(NUMPARTS) n += parts[i]->count();
    return n;
}

static inline int particlecolour(const particle &p) { return (p.color.x << 16) | (p.color.y << 8) | p.color.z; }

#endif
