// Stand-in for physics until it is built: a small ring of collision records.
#include "engine.h"

static clipplanes clipcache[64];
static int nextclip = 0;

void gencubeclip(cube &c, const ivec &o, int size)
{
    clipplanes &p = clipcache[nextclip];
    nextclip = (nextclip + 1) % ARRAY_LEN(clipcache);
    if(p.owner && p.owner != &c && p.owner->ext && p.owner->ext->clip == &p) p.owner->ext->clip = NULL;
    newcubeext(c)->clip = &p;
    p.owner = &c;
    genclipplanes(c, o.x, o.y, o.z, size, p);
}

void freeclipplanes(cube &c)
{
    if(!c.ext || !c.ext->clip) return;
    if(c.ext->clip->owner == &c) c.ext->clip->owner = NULL;
    c.ext->clip = NULL;
}

bool pointincube(const clipplanes &p, const vec &v)
{
    loopi(3) if(v[i] < p.o[i] - p.r[i] || v[i] > p.o[i] + p.r[i]) return false;
    loopi(p.size) if(p.p[i].dist(v) > 1e-3f) return false;
    return true;
}

void rotatebb(vec &center, vec &radius, int yaw)
{
    if(yaw < 0) yaw = 360 + yaw % 360;
    else if(yaw >= 360) yaw %= 360;
    yaw = (yaw + 7) - (yaw + 7) % 15;
    float c = cosf(yaw * RAD), s = sinf(yaw * RAD);
    vec rc(center.x * c - center.y * s, center.x * s + center.y * c, center.z);
    vec rr(fabsf(radius.x * c) + fabsf(radius.y * s), fabsf(radius.x * s) + fabsf(radius.y * c), radius.z);
    center = rc;
    radius = rr;
}

// Without world collision every spot counts as free, unless another player
// stands on it and players are to be avoided.
bool entinmap(dynent *d, bool avoidplayers)
{
    if(!avoidplayers) return true;
    for(int i = 0; dynent *o = game::iterdynents(i); i++)
        if(o != d && o->state != ES_SPECTATOR && o->o.squaredist(d->o) < 1) return false;
    return true;
}

void dropenttofloor(entity *e) { (void)e; }
