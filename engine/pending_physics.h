// Stand-in for the placement of entities until movement physics lands.
#ifndef BRIM_PENDING_PHYSICS_H
#define BRIM_PENDING_PHYSICS_H

struct dynent;
extern bool entinmap(dynent *d, bool avoidplayers = false);
extern void dropenttofloor(entity *e);

enum { RAY_CLIPMAT = 0x10, RAY_SKIPFIRST = 0x20 };
extern bool movecamera(physent *d, const vec &dir, float dist, float stepdist);
extern float raycubepos(const vec &o, const vec &ray, vec &hit, float radius = 0, int mode = RAY_CLIPMAT, int size = 0);

#endif
