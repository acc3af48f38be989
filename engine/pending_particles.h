// Stand-in for the particle system until effects land.
#ifndef BRIM_PENDING_PARTICLES_H
#define BRIM_PENDING_PARTICLES_H

extern void clearparticleemitters();
extern void clearparticles();
extern void cleardecals();
extern void seedparticles();

#endif
