// Stand-in for the decals until they land: decal calls are recorded.
#ifndef BRIM_PENDING_PARTICLES_H
#define BRIM_PENDING_PARTICLES_H

extern void cleardecals();

enum { DECAL_SCORCH = 0, DECAL_BLOOD, DECAL_BULLET };

struct decalcall
{
    int type;
    vec center, surface;
    float radius;
    bvec color;
    int info;
};
extern vector<decalcall> decalcalls;

extern void adddecal(int type, const vec &center, const vec &surface, float radius, const bvec &color = bvec(0xFF, 0xFF, 0xFF), int info = 0);

#endif
