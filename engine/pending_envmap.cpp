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

// The sky's env map; none is rendered yet, so it stays 0 until one is made.
GLuint skyenvmaptex = 0;

// With no env map placed, every id but none and the slot's own is the sky's.
GLuint lookupenvmap(int id)
{
    return id == ENVMAPID_SLOT || id == ENVMAPID_SKY ? skyenvmaptex : 0;
}
