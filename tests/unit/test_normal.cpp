#include <gtest/gtest.h>
#include "octatest.h"

static void expectnear(const vec &want, const vec &got, const char *what, float eps = 2e-5f)
{
    EXPECT_NEAR(want.x, got.x, eps) << what;
    EXPECT_NEAR(want.y, got.y, eps) << what;
    EXPECT_NEAR(want.z, got.z, eps) << what;
}

// A 4 x 4 floor of cells whose tops are planes through the heights f(i) + g(j)
// (so neighbouring tops share their corners and every top is planar), open air
// above: only the tops can be seen.
struct floorworld
{
    int cell;
    int h[5][5];

    vec corner(int i, int j) const { return vec(float(i * cell), float(j * cell), h[i][j] * cell / 8.0f); }
    // the top's unit normal straight from its corners
    vec topnormal(int i, int j) const
    {
        vec a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1);
        return vec().cross(vec(b).sub(a), vec(c).sub(a)).normalize();
    }
};

static void buildfloor(testrng &rng, int cell, floorworld &w)
{
    w.cell = cell;
    int f[5], g[5];
    loopi(5) { f[i] = rng.below(5); g[i] = 1 + rng.below(4); }
    // some flat patches too
    if(rng.below(2)) { f[1] = f[2] = f[3]; g[2] = g[3]; }
    loopi(5) loopj(5) w.h[i][j] = f[i] + g[j];
    int scale = 0;
    while((1 << scale) < 4 * cell) scale++;
    resetworld(scale, FACE_EMPTY);
    loopi(4) loopj(4)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(i * cell, j * cell, 0, cell, ro, rsize);
        solidfaces(c);
        loop(x, 2) loop(y, 2) setcorner(c, x, y, 1, ivec(8 * x, 8 * y, w.h[i + x][j + y]));
    }
}

// the smoothed normal by direct averaging over the tops that touch p
static bool averaged(const floorworld &w, const vec &p, const vec &surface, float threshold, vec &out)
{
    vec sum(0, 0, 0);
    int count = 0;
    loopi(4) loopj(4)
    {
        float x0 = float(i * w.cell), y0 = float(j * w.cell), x1 = x0 + w.cell, y1 = y0 + w.cell;
        bool onrim = p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1 && (p.x == x0 || p.x == x1 || p.y == y0 || p.y == y1);
        if(!onrim) continue;
        vec n = w.topnormal(i, j);
        float d = n.dot(surface);
        if(fabsf(d - threshold) < 1e-4f) return false; // too close to call
        if(d >= threshold) { sum.add(n); count++; }
    }
    if(!count) out = surface;
    else if(count == 1) out = sum;
    else out = sum.normalize();
    return true;
}

TEST(Normals, SmoothedNormalsEqualDirectAveragesOfTheTouchingFaces)
{
    int oldangle = lerpangle, oldsubdiv = lerpsubdiv, oldsize = lerpsubdivsize;
    lerpsubdiv = 2;
    lerpsubdivsize = 4;
    testrng rng(23);
    int checked = 0, averagedmany = 0;
    // cells of 4 get no edge samples, of 8 the midpoints, of 16 three points per edge
    static const struct { int cell, samples; } sizes[] = { { 4, 1 }, { 8, 2 }, { 16, 4 } };
    for(auto &sz : sizes) loop(iter, 8)
    {
        floorworld w;
        buildfloor(rng, sz.cell, w);
        lerpangle = iter & 1 ? 44 : 30;
        clearnormals();
        calcnormals();
        float threshold = cosf(lerpangle * RAD) - 1e-5f;
        loopi(4) loopj(4)
        {
            vec surface = w.topnormal(i, j);
            // every sample point on the top's rim, corners included
            loop(e, 4) for(int k = 0; k < sz.samples; k++)
            {
                static const int ends[4][4] = { { 0, 0, 1, 0 }, { 1, 0, 1, 1 }, { 1, 1, 0, 1 }, { 0, 1, 0, 0 } };
                vec a = w.corner(i + ends[e][0], j + ends[e][1]), b = w.corner(i + ends[e][2], j + ends[e][3]);
                vec p = vec(b).sub(a).mul(float(k) / sz.samples).add(a);
                vec want, got;
                if(!averaged(w, p, surface, threshold, want)) continue;
                findnormal(p, surface, got);
                expectnear(want, got, "sample point");
                checked++;
                if(want != surface) averagedmany++;
            }
            // a point between samples belongs to no group: the face's own normal
            vec mid = vec(w.corner(i, j)).add(vec(w.corner(i + 1, j)).sub(w.corner(i, j)).mul(0.5f / sz.samples));
            vec got;
            findnormal(mid, surface, got);
            EXPECT_EQ(surface, got);
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(averagedmany, 300);

    // smoothing off: nothing is collected and every normal comes back unchanged
    clearnormals();
    lerpangle = 0;
    floorworld w;
    buildfloor(rng, 8, w);
    calcnormals();
    vec up(0, 0, 1), got;
    findnormal(w.corner(2, 2), up, got);
    EXPECT_EQ(up, got);
    findnormal(w.corner(2, 2), w.topnormal(1, 1), got);
    EXPECT_EQ(w.topnormal(1, 1), got);

    lerpangle = oldangle;
    lerpsubdiv = oldsubdiv;
    lerpsubdivsize = oldsize;
    clearnormals();
}

// Walk a polygon in lumel space row by row and compare every row with the
// straight interpolation of the normals along its left and right edges.
static void walkrows(const vec *pos, const vec *nrm, int n, int rows, vec (*leftat)(float), vec (*rightat)(float), float (*rightu)(float))
{
    lerpvert lv[8];
    int numv = n;
    calclerpverts(vec(0, 0, 0), pos, nrm, vec(1, 0, 0), vec(0, 1, 0), lv, numv);
    ASSERT_EQ(n, numv);
    lerpbounds left, right;
    initlerpbounds(lv, numv, left, right);
    loop(v, rows)
    {
        vec normal, step;
        lerpnormal(float(v), lv, numv, left, right, normal, step);
        expectnear(vec(leftat(float(v))).normalize(), normal, "left end", 1e-4f);
        expectnear(vec(rightat(float(v))).normalize(), vec(normal).madd(step, rightu(float(v))), "right end", 1e-4f);
    }
}

static const vec n0 = vec(0, 0, 1), n1 = vec(1, 0, 1).normalize(), n2 = vec(0, 1, 1).normalize(), n3 = vec(-1, -1, 2).normalize();

TEST(Normals, EdgeWalkersInterpolateAlongBothEdges)
{
    // a 16 x 16 square: left edge n0 -> n3, right edge n1 -> n2
    {
        vec pos[4] = { vec(0, 0, 0), vec(16, 0, 0), vec(16, 16, 0), vec(0, 16, 0) }, nrm[4] = { n0, n1, n2, n3 };
        walkrows(pos, nrm, 4, 16,
                 [](float v) { return vec(n0).lerp(n3, v / 16); },
                 [](float v) { return vec(n1).lerp(n2, v / 16); },
                 [](float) { return 16.0f; });
    }
    // the right side bends at half height, so its walker must move on to the next edge
    {
        vec pos[4] = { vec(0, 0, 0), vec(16, 0, 0), vec(16, 8, 0), vec(0, 16, 0) }, nrm[4] = { n0, n1, n2, n3 };
        walkrows(pos, nrm, 4, 16,
                 [](float v) { return vec(n0).lerp(n3, v / 16); },
                 [](float v) { return v < 8 ? vec(n1).lerp(n2, v / 8) : vec(n2).lerp(n3, (v - 8) / 8); },
                 [](float v) { return v < 8 ? 16.0f : 16 - 2 * (v - 8); });
    }
    // repeated corners and a closing corner equal to the first are dropped
    vec pos[6] = { vec(0, 0, 0), vec(4, 0, 0), vec(4, 0, 0), vec(4, 4, 0), vec(0, 4, 0), vec(0, 0, 0) };
    vec nrm[6] = { n0, n1, n1, n2, n3, n0 };
    lerpvert lv[6];
    int numv = 6;
    calclerpverts(vec(0, 0, 0), pos, nrm, vec(2, 0, 0), vec(0, 2, 0), lv, numv);
    EXPECT_EQ(4, numv);
    EXPECT_FLOAT_EQ(2, lv[1].u);
    EXPECT_FLOAT_EQ(2, lv[2].v);
}

TEST(Normals, CubeNormalRecordsAreKeptAndFreed)
{
    cube c;
    c.children = NULL;
    c.ext = NULL;
    solidfaces(c);
    newnormals(c);
    ASSERT_TRUE(c.ext && c.ext->surfnormals);
    loopi(6) loopj(4) EXPECT_EQ(bvec(128, 128, 128), c.ext->surfnormals[i].normals[j]);
    c.ext->surfnormals[2].normals[1] = bvec(1, 2, 3);
    newnormals(c);
    EXPECT_EQ(bvec(1, 2, 3), c.ext->surfnormals[2].normals[1]);
    freenormals(c);
    EXPECT_TRUE(c.ext->surfnormals == NULL);
    discardchildren(c);
}
