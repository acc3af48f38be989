// Stand-in for particles until they are built.
#include "engine.h"

void clearparticleemitters() {}
void clearparticles() {}
void cleardecals() {}

void particleinit() {}
void initdecals() {}
void updateparticles() {}
void cleanupparticles() {}
void seedparticles() {}
