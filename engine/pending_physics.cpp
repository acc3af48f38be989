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
