// Stand-in for the world renderer until it is built: no vertex arrays exist yet.
#include "engine.h"

int vahasmerges = 0;

void allchanged(bool load) { (void)load; }

void destroyva(vtxarray *va, bool reparent)
{
    (void)reparent;
    delete va;
}

void updatevabb(vtxarray *va, bool force) { (void)va; (void)force; }
