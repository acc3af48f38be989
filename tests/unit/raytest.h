// Helpers shared by the ray tests: a model made of given triangles in a
// map-model slot, map-model entities, and an independent double-precision
// ray/triangle test.
#ifndef BRIM_RAYTEST_H
#define BRIM_RAYTEST_H

#include "octatest.h"
#include <math.h>

// corners at random positions on the eighths grid, each within its own half
static inline void randcornerbytes(testrng &rng, cube &c)
{
    solidfaces(c);
    loopi(8)
    {
        int b[3] = { i & 1, (i >> 1) & 1, (i >> 2) & 1 };
        ivec p;
        loopj(3) p[j] = rng.below(3) ? b[j] * 8 : (b[j] ? 8 - rng.below(5) : rng.below(5));
        setcorner(c, b[0], b[1], b[2], p);
    }
}

// an empty world cut into leaves of edge 4 to 16 here and there
static inline void randomworld(testrng &rng, int scale)
{
    resetworld(scale, FACE_EMPTY);
    loopi(150)
    {
        ivec ro;
        int rsize;
        lookupcube(rng.below(worldsize), rng.below(worldsize), rng.below(worldsize), 4 << rng.below(3), ro, rsize);
    }
}

static inline int addent(int type, const vec &o, int attr1 = 0, int attr2 = 0)
{
    extentity *e = entities::newentity();
    e->o = o;
    e->attr1 = short(attr1);
    e->attr2 = short(attr2);
    e->attr3 = e->attr4 = e->attr5 = 0;
    e->type = uchar(type);
    e->reserved = 0;
    e->spawned = 1;
    entities::getents().add(e);
    int id = entities::getents().length() - 1;
    addentity(id);
    return id;
}

struct trimodel : model
{
    vector<BIH::tri> lists[2];

    void addtri(const vec &a, const vec &b, const vec &c, int list = 0, Texture *tex = NULL, const float *tc = NULL)
    {
        BIH::tri &t = lists[list].add();
        t.a = a;
        t.b = b;
        t.c = c;
        loopi(6) t.tc[i] = tc ? tc[i] : 0;
        t.tex = tex;
    }
    void calcbb(int frame, vec &center, vec &radius) override
    {
        (void)frame;
        vec lo(1e16f, 1e16f, 1e16f), hi(-1e16f, -1e16f, -1e16f);
        loopj(2) loopi(lists[j].length()) { const BIH::tri &t = lists[j][i]; lo.min(t.a).min(t.b).min(t.c); hi.max(t.a).max(t.b).max(t.c); }
        if(lo.x > hi.x) lo = hi = vec(0, 0, 0);
        radius = vec(hi).sub(lo).mul(0.5f);
        center = vec(lo).add(radius);
    }
    BIH *setBIH() override
    {
        if(!bih) bih = new BIH(lists, "trimodel");
        return bih;
    }
};

// map-model slots own their test models
static inline int addmapmodel(trimodel *m)
{
    mapmodelinfo &mmi = mapmodels.add();
    copystring(mmi.name, "trimodel");
    mmi.m = m;
    return mapmodels.length() - 1;
}

static inline void clearmapmodels()
{
    loopi(mapmodels.length()) delete mapmodels[i].m;
    mapmodels.setsize(0);
}

static inline extentity mapmodelent(int slot, const vec &o, int yaw = 0, int flags = 0)
{
    extentity e;
    e.o = o;
    e.attr1 = short(yaw);
    e.attr2 = short(slot);
    e.attr3 = e.attr4 = e.attr5 = 0;
    e.type = ET_MAPMODEL;
    e.reserved = 0;
    e.flags = uchar(flags);
    return e;
}

struct dvec
{
    double x, y, z;
    dvec(double x, double y, double z) : x(x), y(y), z(z) {}
    explicit dvec(const vec &v) : x(v.x), y(v.y), z(v.z) {}
    dvec operator-(const dvec &o) const { return dvec(x - o.x, y - o.y, z - o.z); }
    double dot(const dvec &o) const { return x * o.x + y * o.y + z * o.z; }
    dvec cross(const dvec &o) const { return dvec(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    double len() const { return sqrt(dot(*this)); }
};

// the ray against one triangle, by barycentric weights solved in doubles;
// edge is the smallest weight's size and slant the cosine between ray and
// plane normal, both telling how near the case is to flipping
struct trihit { bool hit; double t, edge, slant; };
static inline trihit oracletri(const vec &fa, const vec &fb, const vec &fc, const vec &fo, const vec &fray)
{
    dvec a(fa), b(fb), c(fc), o(fo), ray(fray);
    dvec n = (b - a).cross(c - a);
    trihit h = { false, 0, 0, 0 };
    double nlen = n.len(), denom = n.dot(ray);
    if(nlen < 1e-12 || denom == 0) return h;
    h.slant = fabs(denom) / (nlen * ray.len());
    h.t = n.dot(a - o) / denom;
    dvec p(o.x + ray.x * h.t, o.y + ray.y * h.t, o.z + ray.z * h.t);
    double wa = (b - p).cross(c - p).dot(n) / (nlen * nlen), wb = (c - p).cross(a - p).dot(n) / (nlen * nlen), wc = 1 - wa - wb;
    h.edge = min(fabs(wa), min(fabs(wb), fabs(wc)));
    h.hit = h.t >= 0 && wa >= 0 && wb >= 0 && wc >= 0;
    return h;
}

#endif
