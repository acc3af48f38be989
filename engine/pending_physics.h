// Stand-in for the placement of entities until movement physics lands.
#ifndef BRIM_PENDING_PHYSICS_H
#define BRIM_PENDING_PHYSICS_H

struct dynent;
extern bool entinmap(dynent *d, bool avoidplayers = false);
extern void dropenttofloor(entity *e);

#endif
