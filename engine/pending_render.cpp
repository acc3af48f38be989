// Stand-in for the world renderer until it is built: no vertex arrays or crosshairs yet.
#include "engine.h"

void writecrosshairs(stream *f) { f->printf("\n"); }

int vahasmerges = 0;

void allchanged(bool load) { (void)load; }

void destroyva(vtxarray *va, bool reparent)
{
    (void)reparent;
    delete va;
}

void updatevabb(vtxarray *va, bool force) { (void)va; (void)force; }
// The settings the GL probe adjusts and the clean-ups it calls.

int vacubesize = 128;
int filltjoints = 1;
int caustics = 1;

void cleanupmotionblur() {}
void clearminimap() {}
