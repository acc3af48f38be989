// Helpers shared by the collision tests: random bodies and cells, and
// reference geometry computed here in double precision from the same fields.
#ifndef BRIM_PHYSICSTEST_H
#define BRIM_PHYSICSTEST_H

#include "octatest.h"
#include "mpr.h"

static inline float frand(testrng &rng, float lo, float hi) { return lo + (hi - lo) * float(rng.next() % 1000001) / 1000000.0f; }

// a body of random extents; tall enough to be a capsule
static inline void randbody(testrng &rng, physent &d, const vec &at)
{
    d = physent();
    d.pos = at;
    d.radius = frand(rng, 1, 8);
    d.xradius = frand(rng, 1, 8);
    d.yradius = frand(rng, 1, 8);
    d.eyeheight = frand(rng, d.radius * 2, d.radius * 2 + 14);
    d.aboveeye = frand(rng, 0.5f, 4);
    d.yaw = frand(rng, -180, 180);
}

// corners of a leaf: a wedge at a random corner (its box centre lies outside
// it), or random positions on the eighths grid
static inline void randcorners(testrng &rng, cube &c, bool wedge = false)
{
    solidfaces(c);
    if(wedge || rng.below(3) == 0)
    {
        int keep = rng.below(8);
        loopi(8)
        {
            int b[3] = { i & 1, (i >> 1) & 1, (i >> 2) & 1 }, k[3] = { keep & 1, (keep >> 1) & 1, (keep >> 2) & 1 };
            int differ = 0, axis = 0;
            loopj(3) if(b[j] != k[j]) { differ++; axis = j; }
            ivec p(k[0] * 8, k[1] * 8, k[2] * 8);
            // corners one step away stay, farther ones fold onto one of them
            if(differ >= 1) p[axis] = b[axis] * 8;
            setcorner(c, b[0], b[1], b[2], p);
        }
    }
    else
    {
        loopi(8)
        {
            int b[3] = { i & 1, (i >> 1) & 1, (i >> 2) & 1 };
            ivec p;
            loopj(3) p[j] = rng.below(2) ? b[j] * 8 : rng.below(9);
            setcorner(c, b[0], b[1], b[2], p);
        }
    }
}

// ---- reference shapes for libccd and the oracles ----------------------------

struct refshape
{
    enum { BOX, CYLINDER, CAPSULE, HULL, POINT } kind;
    double c[3];     // centre (box, cylinder, point) or lower axis end (capsule)
    double h[3];     // box half-extents; radius in h[0] and half-height or axis length in h[2]
    double cs, sn;   // box turn about z
    double pts[8][3];
    double grow;     // Minkowski growth by a ball
};

static inline refshape refbox(const vec &c, const vec &h, float yawdeg)
{
    refshape r;
    r.kind = refshape::BOX;
    loopi(3) { r.c[i] = c[i]; r.h[i] = h[i]; }
    double a = yawdeg * M_PI / 180;
    r.cs = cos(a);
    r.sn = sin(a);
    r.grow = 0;
    return r;
}

// entity boxes reach from margin below the feet to the top
static inline refshape refentbox(const physent &d, float margin, bool turned)
{
    float lo = d.pos.z - d.eyeheight - margin, hi = d.pos.z + d.aboveeye;
    return refbox(vec(d.pos.x, d.pos.y, (lo + hi) / 2), vec(d.xradius, d.yradius, (hi - lo) / 2), turned ? d.yaw : 0);
}

static inline refshape refcylinder(const vec &c, float radius, float halfheight)
{
    refshape r;
    r.kind = refshape::CYLINDER;
    loopi(3) r.c[i] = c[i];
    r.h[0] = radius;
    r.h[1] = 0;
    r.h[2] = halfheight;
    r.grow = 0;
    return r;
}

static inline refshape refcapsule(const physent &d)
{
    refshape r;
    r.kind = refshape::CAPSULE;
    r.c[0] = d.pos.x;
    r.c[1] = d.pos.y;
    r.c[2] = double(d.pos.z) - d.eyeheight + d.radius;
    r.h[0] = d.radius;
    r.h[1] = 0;
    r.h[2] = double(d.eyeheight) + d.aboveeye - 2.0 * d.radius;
    r.grow = 0;
    return r;
}

static inline refshape refhull(const vec *pts, int n)
{
    refshape r;
    r.kind = refshape::HULL;
    loopi(8) loopj(3) r.pts[i][j] = pts[i % n][j];
    r.grow = 0;
    return r;
}

static inline refshape refpoint(const vec &p)
{
    refshape r;
    r.kind = refshape::POINT;
    loopi(3) r.c[i] = p[i];
    r.grow = 0;
    return r;
}

static inline void refsupport(const refshape &r, const double *n, double *out)
{
    out[0] = out[1] = out[2] = 0;
    switch(r.kind)
    {
        case refshape::BOX:
        {
            double lx = r.cs * n[0] + r.sn * n[1], ly = -r.sn * n[0] + r.cs * n[1];
            double px = lx > 0 ? r.h[0] : -r.h[0], py = ly > 0 ? r.h[1] : -r.h[1], pz = n[2] > 0 ? r.h[2] : -r.h[2];
            out[0] = r.c[0] + r.cs * px - r.sn * py;
            out[1] = r.c[1] + r.sn * px + r.cs * py;
            out[2] = r.c[2] + pz;
            break;
        }
        case refshape::CYLINDER:
        {
            double m = sqrt(n[0] * n[0] + n[1] * n[1]);
            out[0] = r.c[0] + (m > 0 ? n[0] / m * r.h[0] : 0);
            out[1] = r.c[1] + (m > 0 ? n[1] / m * r.h[0] : 0);
            out[2] = r.c[2] + (n[2] > 0 ? r.h[2] : -r.h[2]);
            break;
        }
        case refshape::CAPSULE:
        {
            double m = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            loopi(3) out[i] = r.c[i] + (m > 0 ? n[i] / m * r.h[0] : 0);
            if(n[2] > 0) out[2] += r.h[2];
            break;
        }
        case refshape::HULL:
        {
            int best = 0;
            double bd = -1e300;
            loopi(8)
            {
                double d = r.pts[i][0] * n[0] + r.pts[i][1] * n[1] + r.pts[i][2] * n[2];
                if(d > bd) { bd = d; best = i; }
            }
            loopi(3) out[i] = r.pts[best][i];
            break;
        }
        case refshape::POINT:
            loopi(3) out[i] = r.c[i];
            break;
    }
    if(r.grow > 0)
    {
        double m = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if(m > 0) loopi(3) out[i] += n[i] / m * r.grow;
    }
}

#endif
