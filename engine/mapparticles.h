// The map's particle entities as emitters.
#ifndef BRIM_MAPPARTICLES_H
#define BRIM_MAPPARTICLES_H

// the effect of a particle entity, by its first attribute
enum
{
    // These values are matched against the entity's attr1, and printparticles repeats them as bare
    // numbers, so renumbering must change both. The value 8 has no effect assigned.
    PARTICLES_FIRE = 0, PARTICLES_STEAM_VENT, PARTICLES_FOUNTAIN, PARTICLES_FIREBALL, PARTICLES_TAPE, PARTICLES_METER,
    PARTICLES_METER_VS, PARTICLES_LIGHTNING, PARTICLES_STEAM = 9, PARTICLES_WATER, PARTICLES_FLAME, PARTICLES_SMOKE,
    // makeparticles reads the low two bits as flags, bit 0 for sparkle and bit 1 for sun, so the
    // block must start at a multiple of 4.
    PARTICLES_LENS_FLARE = 32, PARTICLES_LENS_FLARE_SPARKLE, PARTICLES_SUN_FLARE, PARTICLES_SUN_FLARE_SPARKLE
};

extern vector<particleemitter> emitters;
extern bool regenemitters;
extern int lastemitframe, emitreplays;
extern int emitmillis, showparticles, cullparticles, replayparticles, seedmillis, dbgpcull, dbgpseed, particlesize;

extern int attrcolour(int c);
extern void makeparticles(extentity &e);
extern void addparticleemitters();
extern void clearparticleemitters();
extern void updateparticles();
extern void seedparticles();
extern const char *printparticles(extentity &e, char *buf, int len);

#endif
