// What the particle renderers hold, for tests of the effects that make them.
#ifndef BRIM_TEST_PARTICLESTEST_H
#define BRIM_TEST_PARTICLESTEST_H

#include "engine.h"

// every renderer empty, the vertex-array ones with storage
static inline void resetparticles()
{
    static bool inited = false;
    if(!inited) { particleinit(); initdecals(); inited = true; }
    clearparticles();
}

static inline int liveparticles(int type = -1)
{
    if(type >= 0) return parts[type]->count();
    int n = 0;
    loopi(NUMPARTS) n += parts[i]->count();
    return n;
}

static inline int particlecolour(const particle &p) { return (p.color.x << 16) | (p.color.y << 8) | p.color.z; }

// What a decal ring holds, read back from its first triangle: the point
// where the texture is centred, the face's normal, the radius the texture
// spans, the colour and the texture quarter.
struct seendecal
{
    int type;
    vec center, surface;
    float radius;
    bvec color;
    int variant;
};

static inline const vector<seendecal> &seendecals()
{
    static vector<seendecal> seen;
    seen.setsize(0);
    loopi(NUMDECALS) for(int j = 0; const decalslot *d = getdecal(i, j); j++)
    {
        if(d->startvert == d->endvert) continue;
        const decalrenderer &r = *getdecalrenderer(i);
        const decalvert &a = r.verts[d->startvert], &b = r.verts[d->startvert + 1], &c = r.verts[d->startvert + 2];
        seendecal &s = seen.add();
        s.type = i;
        s.color = d->color;
        s.surface = vec().cross(vec(b.pos).sub(a.pos), vec(c.pos).sub(a.pos)).normalize();
        float h = r.flags & DF_RND4 ? 0.25f : 0.5f;
        float du1 = b.u - a.u, dv1 = b.v - a.v, du2 = c.u - a.u, dv2 = c.v - a.v, det = du1 * dv2 - du2 * dv1;
        s.radius = h * b.pos.dist(a.pos) / sqrtf(du1 * du1 + dv1 * dv1);
        // the texture's centre lies h past the quarter's corner
        float cu = h, cv = h;
        s.variant = 0;
        if(r.flags & DF_RND4)
        {
            s.variant = (a.u + b.u + c.u > 1.5f ? 1 : 0) | (a.v + b.v + c.v > 1.5f ? 2 : 0);
            cu += 0.5f * (s.variant & 1);
            cv += 0.5f * (s.variant >> 1);
        }
        float tu = cu - a.u, tv = cv - a.v, ka = (tu * dv2 - du2 * tv) / det, kb = (du1 * tv - tu * dv1) / det;
        s.center = vec(a.pos).add(vec(b.pos).sub(a.pos).mul(ka)).add(vec(c.pos).sub(a.pos).mul(kb));
    }
    return seen;
}

#endif
