// Stand-in for entity placement until movement physics is built.
#include "engine.h"

// Without the placement search every spot counts as free, unless another
// player stands on it and players are to be avoided.
bool entinmap(dynent *d, bool avoidplayers)
{
    if(!avoidplayers) return true;
    for(int i = 0; dynent *o = game::iterdynents(i); i++)
        if(o != d && o->state != ES_SPECTATOR && o->pos.squaredist(d->pos) < 1) return false;
    return true;
}

void dropenttofloor(entity *e) { (void)e; }

// Steps the body along the line and stops at the last free spot.
bool movecamera(physent *d, const vec &dir, float dist, float stepdist)
{
    int steps = int(ceil(dist / stepdist));
    if(steps <= 0) return true;
    vec v(dir);
    v.mul(dist / steps);
    loopi(steps)
    {
        vec old(d->pos);
        d->pos.add(v);
        if(!collide(d, vec(0, 0, 0), 0, false))
        {
            d->pos = old;
            return false;
        }
    }
    return true;
}

// Without the octree ray walk no ray reports a hit.
float raycubepos(const vec &o, const vec &ray, vec &hit, float radius, int mode, int size)
{
    (void)o; (void)ray; (void)hit; (void)radius; (void)mode; (void)size;
    return -1;
}
