// Placeholder for the world model, lighting, effects and models until they
// land: there is no world to make, light or clean up yet.
#include "engine.h"

bool editmode = false;

void particleinit() {}
void initdecals() {}
void updateparticles() {}
void cleanupparticles() {}
void cleanupsky() {}
void cleanreflections() {}
void cleanupdepthfx() {}
void cleanupmodels() {}
void clear_mdls() {}
void cleanuplightmaps() {}
void cleanshadowmap() {}
void cleanupglare() {}
void initlights() {}
void cleanupblendmap() {}
void tryedit() {}
