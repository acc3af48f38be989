// Stand-in for the map emitters until they are built.
#include "engine.h"

void clearparticleemitters() {}

void updateparticles() {}
void seedparticles() {}
