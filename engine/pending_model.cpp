// Stand-in for models until they are built: no map-model slot loads yet.
#include "engine.h"

model *loadmodel(const char *name, int slot, bool msg)
{
    (void)name; (void)slot; (void)msg;
    return NULL;
}

// settings the GL set-up adjusts
int matskel = 1;
int lightmodels = 1;

void preloadusedmapmodels(bool msg, bool bih) { (void)msg; (void)bih; }
void flushpreloadedmodels() {}

void cleanupmodels() {}
void clear_mdls() {}
