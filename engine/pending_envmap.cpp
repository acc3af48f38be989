// Placeholder for environment maps until they land: no cube map loads.
#include "engine.h"

Texture *cubemapload(const char *name, bool mipit, bool msg, bool transient)
{
    (void)name; (void)mipit; (void)msg; (void)transient;
    return NULL;
}

// No environment map is placed, so every face sees the sky's.
void initenvmaps() {}
void genenvmaps() {}
int closestenvmap(int orient, int x, int y, int z, int size)
{
    (void)orient; (void)x; (void)y; (void)z; (void)size;
    return ENVMAPID_SKY;
}
