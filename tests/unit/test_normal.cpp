#include <gtest/gtest.h>
#include "mapfile.h"

static void expectnear(const vec &want, const vec &got, const char *what, float eps = 2e-5f)
{
    EXPECT_NEAR(want.x, got.x, eps) << what;
    EXPECT_NEAR(want.y, got.y, eps) << what;
    EXPECT_NEAR(want.z, got.z, eps) << what;
}

// An n x n floor (n up to 16) of cells whose tops are planes through the
// heights f(i) + g(j) (so neighbouring tops share their corners and every top
// is planar), open air above: only the tops can be seen.
struct floorworld
{
    int cell, n;
    int h[17][17];

    vec corner(int i, int j) const { return vec(float(i * cell), float(j * cell), h[i][j] * cell / 8.0f); }
    // the top's unit normal straight from its corners
    vec topnormal(int i, int j) const
    {
        vec a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1);
        return vec().cross(vec(b).sub(a), vec(c).sub(a)).normalize();
    }
};

static void buildfloor(testrng &rng, int cell, floorworld &w, int n = 4)
{
    w.cell = cell;
    w.n = n;
    int f[17], g[17];
    loopi(n + 1) { f[i] = rng.below(5); g[i] = 1 + rng.below(4); }
    // some flat patches too
    if(rng.below(2)) { f[1] = f[2] = f[3]; g[2] = g[3]; }
    loopi(n + 1) loopj(n + 1) w.h[i][j] = f[i] + g[j];
    int scale = 0;
    while((1 << scale) < n * cell) scale++;
    resetworld(scale, FACE_EMPTY);
    loopi(n) loopj(n)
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
    loopi(w.n) loopj(w.n)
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
    // cells of 4 get no edge samples, of 8 the midpoints, of 16 three points per edge;
    // the wide floor holds far more positions than the small ones
    static const struct { int cell, samples, n; } sizes[] = { { 4, 1, 4 }, { 8, 2, 4 }, { 16, 4, 4 }, { 16, 4, 16 } };
    for(auto &sz : sizes) loop(iter, 8)
    {
        floorworld w;
        buildfloor(rng, sz.cell, w, sz.n);
        lerpangle = iter & 1 ? 44 : 30;
        clearnormals();
        calcnormals();
        float threshold = cosf(lerpangle * RAD) - 1e-5f;
        loopi(w.n) loopj(w.n)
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

// ---- the tables over whole generated worlds ---------------------------------

// Ground of sloped cells of 4, 8, 16 and 32 units (one size per quarter, so
// every edge-sampling density occurs), tops twisted so some faces need two
// planes, with walls and overhangs that show side faces, some untextured.
static void buildhills(testrng &rng)
{
    resetworld(8, FACE_EMPTY);
    static const int cells[4] = { 4, 8, 16, 32 };
    loop(q, 4)
    {
        int cell = cells[q], half = worldsize / 2, n = half / cell;
        int qx = (q & 1) * half, qy = (q >> 1) * half;
        vector<int> h;
        loopi((n + 1) * (n + 1)) h.add(rng.below(9));
        loopi(n) loopj(n)
        {
            ivec ro;
            int rsize;
            cube &c = lookupcube(qx + i * cell, qy + j * cell, 0, cell, ro, rsize);
            solidfaces(c);
            bool shared = rng.below(4) != 0;
            loop(x, 2) loop(y, 2)
            {
                int z = shared ? h[(j + y) * (n + 1) + i + x] : rng.below(9);
                setcorner(c, x, y, 1, ivec(8 * x, 8 * y, z));
            }
            if(!isvalidcube(c)) solidfaces(c);
            loopl(6) c.texture[l] = ushort(rng.below(10) ? 1 + rng.below(3) : 0);
            int above = rng.below(12);
            if(above < 2)
            {
                cube &w = lookupcube(qx + i * cell, qy + j * cell, cell, cell, ro, rsize);
                solidfaces(w);
                if(above) loop(x, 2) loop(y, 2) setcorner(w, x, y, 0, ivec(8 * x, 8 * y, rng.below(5)));
                if(!isvalidcube(w)) solidfaces(w);
                loopl(6) w.texture[l] = 2;
            }
        }
    }
}

struct normaldigest
{
    unsigned long long hash = 14695981039346656037ULL;
    int queries = 0, smoothed = 0, negzero = 0;

    void add(const vec &v)
    {
        loopi(3)
        {
            float f = v[i];
            uint u;
            memcpy(&u, &f, 4);
            loopj(4) { hash ^= (u >> (8 * j)) & 0xFF; hash *= 1099511628211ULL; }
        }
    }

    void query(const vec &p, const vec &surface)
    {
        vec got;
        findnormal(p, surface, got);
        add(got);
        queries++;
        if(got != surface) smoothed++;
        // minus zero is the same position as zero
        if(p.x == 0)
        {
            vec q(-0.0f, p.y, p.z), alt;
            findnormal(q, surface, alt);
            EXPECT_EQ(0, memcmp(&got, &alt, sizeof(vec)));
            negzero++;
        }
    }

    // every corner and edge point a face could record, asked with the face's axis and plane normals
    void walk(cube *c, const ivec &o, int size)
    {
        loopi(8)
        {
            ivec co(i, o, size);
            cube &cu = c[i];
            if(cu.children) { walk(cu.children, co, size >> 1); continue; }
            if(isempty(cu)) continue;
            vec pos[8];
            loopj(8) calcvert(cu, co.x, co.y, co.z, size, pos[j], j);
            loopj(6)
            {
                plane planes[2];
                int numplanes = genclipplane(cu, j, pos, planes);
                vec axis(0, 0, 0);
                axis[dimension(j)] = dimcoord(j) ? 1 : -1;
                vec asked[3] = { axis, planes[0], planes[1] };
                int numasked = 1 + numplanes;
                loopk(4)
                {
                    const vec &a = pos[faceverts(cu, j, k)], &b = pos[faceverts(cu, j, (k + 1) & 3)];
                    loopl(numasked)
                    {
                        query(a, asked[l]);
                        for(int n = 2; n <= 4; n *= 2) for(int s = 1; s < n; s++) query(vec(b).sub(a).mul(float(s) / n).add(a), asked[l]);
                    }
                }
            }
        }
    }
};

// Digests of the smoothed normals at every corner and edge point of two
// generated worlds, taken when the tables were first written: any change in
// which normals a position collects, or in their order, shows here.
TEST(Normals, TablesOfGeneratedWorldsAreUnchanged)
{
    int oldangle = lerpangle, oldsubdiv = lerpsubdiv, oldsize = lerpsubdivsize;
    struct worldcase { int world, angle, subdiv, subdivsize; unsigned long long hash; int smoothed; };
    static const worldcase cases[] = {
        { 0, 44, 2, 4, 0x83de931a3733db83ULL, 24193 },
        { 0, 60, 1, 8, 0x57677d11f182377aULL, 25649 },
        { 1, 44, 2, 4, 0xeb5cf008fedd77bfULL, 101298 },
        { 1, 20, 4, 4, 0x0f396592e84acf90ULL, 72660 },
    };
    for(const worldcase &w : cases)
    {
        testrng rng(77);
        if(w.world) genworld(31, 10, 6000, 0);
        else buildhills(rng);
        lerpangle = w.angle;
        lerpsubdiv = w.subdiv;
        lerpsubdivsize = w.subdivsize;
        clearnormals();
        calcnormals();
        normaldigest d;
        d.walk(worldroot, ivec(0, 0, 0), worldsize >> 1);
        clearnormals();
        EXPECT_EQ(w.hash, d.hash) << w.world << " " << w.angle;
        EXPECT_EQ(w.smoothed, d.smoothed) << w.world << " " << w.angle;
        EXPECT_GT(d.smoothed, 10000);
        EXPECT_GT(d.negzero, 1000);
    }
    lerpangle = oldangle;
    lerpsubdiv = oldsubdiv;
    lerpsubdivsize = oldsize;
}

// Normals ask only whether a face shows at all: that shorter answer must be
// 3 exactly where the full one names any triangle, and 0 elsewhere.
static void comparevisibility(cube *c, const ivec &o, int size, int counts[3])
{
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].children) { comparevisibility(c[i].children, co, size >> 1, counts); continue; }
        loopj(6)
        {
            int full = visibletris(c[i], j, co.x, co.y, co.z, size), any = visibletris(c[i], j, co.x, co.y, co.z, size, true);
            EXPECT_EQ(full ? 3 : 0, any) << co.x << " " << co.y << " " << co.z << " size " << size << " face " << j << " full " << full;
            counts[!full ? 0 : ((full & 3) == 3 ? 1 : 2)]++;
        }
    }
}

TEST(Visibility, AnyTriangleAnswerAgreesWithTheFullOne)
{
    loop(seed, 3)
    {
        genworld(101 + seed, 9, 4000, 0);
        int counts[3] = { 0, 0, 0 }; // hidden, both triangles, one triangle
        comparevisibility(worldroot, ivec(0, 0, 0), worldsize >> 1, counts);
        EXPECT_GT(counts[0], 1000) << seed;
        EXPECT_GT(counts[1], 1000) << seed;
        EXPECT_GT(counts[2], 10) << seed;
    }
}
