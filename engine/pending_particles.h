// Stand-in for the map emitters until they land.
#ifndef BRIM_PENDING_PARTICLES_H
#define BRIM_PENDING_PARTICLES_H

extern void clearparticleemitters();
extern void seedparticles();

#endif
