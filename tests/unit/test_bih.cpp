/*
 * Checks ray casts against triangle models, from the shape of the tree built over the triangles to
 * the hits it reports. A test fills a trimodel, registers it with addmapmodel, places an entity
 * that names its slot and sends rays through cast, which hands them to mmintersect. Small models
 * have distances worked out by hand, while larger meshes are compared with a plain loop over the
 * triangles. The registered models are global, so the fixtures clear them after a test and the
 * first model of the next one gets slot 0.
 */
#include <gtest/gtest.h>
#include "raytest.h"
#include "scratchdir.h"

// The plain ray mode, without shadow or alpha testing; it goes by the collide settings of model
// and entity.
enum { MODELRAY = RAY_ENTITIES | RAY_MODELS };

// lightmapping is a global count of lighting threads. Left at 2 by a test, it would keep later
// tests from building a tree on demand.
struct BIHTest : ::testing::Test
{
    void TearDown() override { clearmapmodels(); lightmapping = 0; }
};

// Registers the model before building. The tests do not delete a registered model themselves but
// leave it to clearmapmodels.
static BIH *built(trimodel *m) { addmapmodel(m); return m->setBIH(); }

// every triangle is a leaf of exactly one node
static void expectleavesonce(const BIH &b)
{
    vector<int> seen;
    loopi(b.numtris) seen.add(0);
    // A child is either a leaf holding a triangle number or the index of another node. A child
    // node must come later in the array than its parent, so a walk down the tree cannot run in a
    // circle.
    loopi(b.numnodes) loopj(2)
    {
        const BIHNode &n = b.nodes[i];
        if(n.isleaf(j)) { ASSERT_TRUE(seen.inrange(n.childindex(j))); seen[n.childindex(j)]++; }
        else { EXPECT_GT(n.childindex(j), i); EXPECT_LT(n.childindex(j), b.numnodes); }
    }
    // A count of 0 would be a triangle no ray can reach, and 2 one that is tested twice.
    loopi(b.numtris) EXPECT_EQ(1, seen[i]) << "triangle " << i;
}

// The distance starts at -1, so one left over from an earlier ray cannot pass for a result. A
// maxdist of 0 means no limit.
static bool cast(const extentity &e, const vec &o, const vec &ray, float &dist, int mode = MODELRAY, float maxdist = 0)
{
    dist = -1;
    return mmintersect(e, o, ray, maxdist, mode, dist);
}

TEST_F(BIHTest, TwoTrianglesSideBySideMakeOneNode)
{
    trimodel *m = new trimodel;
    m->addtri(vec(0, 0, 0), vec(4.3f, 0, 0), vec(0, 2, 1));
    m->addtri(vec(5.7f, 0, 0), vec(10, 0, 0), vec(10, 2, 1));
    BIH *b = built(m);
    ASSERT_TRUE(b);
    ASSERT_EQ(1, b->numnodes);
    const BIHNode &n = b->nodes[0];
    EXPECT_EQ(0, n.axis());
    // Splits are whole numbers rounded outward so that no triangle is cut off: the left one ends
    // at 4.3, rounded up to 5, and the right one starts at 5.7, rounded down to 5.
    EXPECT_EQ(5, n.split[0]);
    EXPECT_EQ(5, n.split[1]);
    EXPECT_EQ(0, n.child[0]);
    // The top two bits mark both children as leaves and the lower 14 hold triangle number 1.
    // Fourteen bits can number 16384 triangles, which is the largest model accepted further down.
    EXPECT_EQ(0xC000 | 1, n.child[1]);
    EXPECT_EQ(1, b->maxdepth);
    // built edges: b and c relative to a
    EXPECT_FLOAT_EQ(4.3f, b->tris[0].b.x);
    EXPECT_FLOAT_EQ(4.3f, b->tris[1].b.x);
}

TEST_F(BIHTest, TrianglesCentredOnEverySplitAreHalvedByCount)
{
    trimodel *m = new trimodel;
    // All eight are identical, so no plane can part them. Halving by count goes 8, 4, 2, 1, which
    // gives depth 3 and 7 nodes; without it the build could make no progress.
    loopi(8) m->addtri(vec(0, 0, 0), vec(8, 0, 8), vec(0, 8, 8));
    BIH *b = built(m);
    ASSERT_TRUE(b);
    EXPECT_EQ(7, b->numnodes);
    EXPECT_EQ(3, b->maxdepth);
    expectleavesonce(*b);
}

TEST_F(BIHTest, OneTriangleIsTheWholeTree)
{
    trimodel *m = new trimodel;
    m->addtri(vec(0, 0, 0), vec(4, 0, 0), vec(0, 4, 1));
    BIH *b = built(m);
    ASSERT_TRUE(b);
    EXPECT_EQ(1, b->numnodes);
    // A node has two children, so with a single triangle both sides are leaves.
    EXPECT_TRUE(b->nodes[0].isleaf(0) && b->nodes[0].isleaf(1));
    extentity e = mapmodelent(0, vec(100, 100, 100));
    float d;
    EXPECT_TRUE(cast(e, vec(101, 101, 110), vec(0, 0, -1), d));
    // At (1, 1) the triangle has risen to 0.25, so the ray from 110 meets it at 100.25 after 9.75
    // units. The miss that follows is at a corner of the bounding box outside the triangle, so
    // hitting the box is not enough.
    EXPECT_NEAR(9.75f, d, 1e-4f);
    EXPECT_FALSE(cast(e, vec(104, 104, 110), vec(0, 0, -1), d));
}

TEST_F(BIHTest, NoTrianglesNeverHit)
{
    trimodel *m = new trimodel;
    BIH *b = built(m);
    ASSERT_TRUE(b);
    EXPECT_EQ(0, b->numnodes);
    // With nothing to enclose, the box keeps its starting values, a minimum above its maximum. An
    // empty model still gets a BIH object, so callers must look at numnodes and not just at the
    // pointer.
    EXPECT_EQ(1e16f, b->bbmin.x);
    EXPECT_EQ(-1e16f, b->bbmax.z);
    float d;
    EXPECT_FALSE(cast(mapmodelent(0, vec(0, 0, 0)), vec(0, 0, 10), vec(0, 0, -1), d));
}

// a grid of small triangles filling a square of side 128 at height z
static trimodel *gridmodel(int count, float z, float scale = 1)
{
    trimodel *m = new trimodel;
    // The smallest square that holds count cells: 16384 gives 128 a side and 16385 gives 129.
    int side = int(ceil(sqrt(double(count))));
    loopi(count)
    {
        float x = (i % side) * 128.0f / side * scale, y = (i / side) * 128.0f / side * scale;
        m->addtri(vec(x, y, z), vec(x + 0.5f, y, z + 0.1f), vec(x, y + 0.5f, z + 0.2f));
    }
    return m;
}

TEST_F(BIHTest, ModelsBeyondTheNodeEncodingAreRefusedOnce)
{
    struct sizecase { int tris; float scale, z; bool built; };
    // Heights must fit a signed 16-bit split after rounding outward. The triangles rise 0.2 above
    // z, so 32766.5 ends at 32766.7 and rounds up to 32767, while 32767.5 goes past it. Below,
    // -32768 fits and -32768.5 would round down to -32769. Scale 600 puts the second column at x =
    // 38400.
    static const sizecase cases[] = {
        { 16384, 1, 0, true }, { 16385, 1, 0, false },
        { 4, 1, 32766.5f, true }, { 4, 1, 32767.5f, false },
        { 4, 1, -32768, true }, { 4, 1, -32768.5f, false },
        { 4, 600, 0, false }, { 4, 1, NAN, false },
    };
    for(const sizecase &c : cases)
    {
        trimodel *m = gridmodel(c.tris, c.z, c.scale);
        // a full console drops a line for each new one, which would hide the count
        clearconsole();
        int before = conlines.length();
        BIH *b = built(m);
        ASSERT_TRUE(b);
        EXPECT_EQ(c.built, b->numnodes > 0) << c.tris << " at " << c.z;
        EXPECT_EQ(c.built ? 0 : 1, conlines.length() - before) << c.tris << " at " << c.z;
        if(!c.built) { EXPECT_EQ(CONMSG_WARN, conlines[0].type); EXPECT_TRUE(strstr(conlines[0].line, "trimodel")); }
        // the model keeps its answer: asked again, nothing is built or said twice
        float d;
        extentity e = mapmodelent(mapmodels.length() - 1, vec(0, 0, 0));
        bool hit = cast(e, vec(0.1f, 0.1f, c.z + 5), vec(0, 0, -1), d);
        // Not equal to itself means NaN. The ray's start would then be NaN too, so that row has no
        // hit to judge.
        if(c.z == c.z) { EXPECT_EQ(c.built, hit) << c.tris << " at " << c.z; }
        // A refused model keeps its empty BIH, and the same pointer comes back, so the warning is
        // not repeated for later rays.
        EXPECT_EQ(b, m->setBIH());
        EXPECT_EQ(c.built ? 0 : 1, conlines.length() - before);
    }
}

// one bad corner among good ones, where a running minimum would pass a NaN by
TEST_F(BIHTest, OneCornerOutOfRangeRefusesTheModel)
{
    // Comparisons with NaN are false, so whether a minimum or maximum keeps it depends on the
    // order of the corners. The rows put it before and after good and oversized values.
    static const float bad[][2] = { { NAN, 0 }, { NAN, 40000 }, { 0, NAN }, { 40000, NAN } };
    for(const auto &b : bad)
    {
        trimodel *m = gridmodel(4, 0);
        m->addtri(vec(1, 1, 1), vec(b[0], 2, 1), vec(b[1], 1, 2));
        m->addtri(vec(3, 1, 1), vec(4, 2, 1), vec(3, 1, 2));
        BIH *h = built(m);
        ASSERT_TRUE(h);
        EXPECT_EQ(0, h->numnodes) << b[0] << " " << b[1];
    }
}

// The upper triangle is flagged by the last argument of addtri and lies 2.15 below the ray's
// start; the unflagged one lies 7.15 below. When shadow and plain modes are combined, the shadow
// rule decides.
TEST_F(BIHTest, NoClipTrianglesStopOnlyShadowRays)
{
    trimodel *m = new trimodel;
    m->addtri(vec(0, 0, 0), vec(10, 0, 0), vec(0, 10, 0.5f), 1);
    m->addtri(vec(0, 0, -5), vec(10, 0, -5), vec(0, 10, -4.5f), 0);
    addmapmodel(m);
    extentity e = mapmodelent(0, vec(0, 0, 0));
    struct modecase { int mode; float dist; };
    static const modecase cases[] = {
        { MODELRAY, 7.15f }, { RAY_SHADOW, 2.15f }, { RAY_SHADOW | MODELRAY, 2.15f }, { RAY_ENTITIES | RAY_ENTBOXES, 7.15f },
    };
    for(const modecase &c : cases)
    {
        float d;
        EXPECT_TRUE(cast(e, vec(1, 1, 2.2f), vec(0, 0, -1), d, c.mode)) << c.mode;
        EXPECT_NEAR(c.dist, d, 1e-4f) << c.mode;
    }
}

TEST_F(BIHTest, FiltersByShadowAndCollideFlags)
{
    trimodel *m = new trimodel;
    m->addtri(vec(0, 0, 0), vec(10, 0, 0), vec(0, 10, 0.5f));
    addmapmodel(m);
    struct filtercase { bool collide, shadow; int entflags, mode; bool hit; };
    // Shadow rays look at the shadow setting and ENTFLAG_NOSHADOW and ignore collision. Plain rays
    // do the reverse, unless RAY_ENTBOXES is set, which hits in spite of both collision settings.
    // The settings change between casts on one built model, so they must be read at cast time.
    static const filtercase cases[] = {
        { true, true, 0, MODELRAY, true },
        { false, true, 0, MODELRAY, false },
        { true, true, ENTFLAG_NOCOLLIDE, MODELRAY, false },
        { false, true, ENTFLAG_NOCOLLIDE, RAY_ENTITIES | RAY_ENTBOXES, true },
        { true, true, 0, RAY_SHADOW, true },
        { true, false, 0, RAY_SHADOW, false },
        { true, true, ENTFLAG_NOSHADOW, RAY_SHADOW, false },
        { false, true, ENTFLAG_NOCOLLIDE, RAY_SHADOW, true },
        { true, true, ENTFLAG_NOSHADOW, MODELRAY, true },
    };
    for(const filtercase &c : cases)
    {
        m->collide = c.collide;
        m->shadow = c.shadow;
        float d;
        EXPECT_EQ(c.hit, cast(mapmodelent(0, vec(0, 0, 0), 0, c.entflags), vec(1, 1, 5), vec(0, 0, -1), d, c.mode))
            << c.collide << c.shadow << " " << c.entflags << " " << c.mode;
    }
    float d;
    // Just one model is registered, so slots 1 and -1 lie outside the list and must give a miss.
    EXPECT_FALSE(cast(mapmodelent(1, vec(0, 0, 0)), vec(1, 1, 5), vec(0, 0, -1), d));
    EXPECT_FALSE(cast(mapmodelent(-1, vec(0, 0, 0)), vec(1, 1, 5), vec(0, 0, -1), d));
}

TEST_F(BIHTest, NoHierarchyIsBuiltWhileSeveralLightingThreadsRun)
{
    trimodel *m = new trimodel;
    m->addtri(vec(0, 0, 0), vec(10, 0, 0), vec(0, 10, 0.5f));
    addmapmodel(m);
    extentity e = mapmodelent(0, vec(0, 0, 0));
    float d;
    // The model was registered without building its tree. With two threads the cast reports a miss
    // and leaves bih null; with one it builds the tree and hits.
    lightmapping = 2;
    EXPECT_FALSE(cast(e, vec(1, 1, 5), vec(0, 0, -1), d, RAY_SHADOW));
    EXPECT_TRUE(NULL == m->bih);
    lightmapping = 1;
    EXPECT_TRUE(cast(e, vec(1, 1, 5), vec(0, 0, -1), d, RAY_SHADOW));
    EXPECT_TRUE(NULL != m->bih);
}

TEST_F(BIHTest, EntityYawTurnsByFifteenDegreeSteps)
{
    // a small tilted triangle 20 units along +x of the model's origin
    trimodel *m = new trimodel;
    m->addtri(vec(19, -1, -0.5f), vec(21, -1, 0.5f), vec(20, 1, 0));
    addmapmodel(m);
    struct yawcase { int yaw, turn; };
    // The turns match adding 7 and dropping the remainder of a division by 15, rounded toward
    // zero. 8 + 7 = 15 gives 15 and 7 + 7 = 14 gives 0, but -10 + 7 = -3 gives 0 and -23 + 7 = -16
    // gives -15. Negative angles are therefore not mirror images of positive ones.
    static const yawcase cases[] = { { 0, 0 }, { 10, 15 }, { 7, 0 }, { -10, 0 }, { -23, -15 }, { 8, 15 }, { 90, 90 }, { 367, 360 } };
    for(const yawcase &c : cases)
    {
        extentity e = mapmodelent(0, vec(50, 50, 10), c.yaw);
        vec at(20 * cosf(c.turn * RAD), 20 * sinf(c.turn * RAD), 0);
        float d;
        EXPECT_TRUE(cast(e, vec(50 + at.x, 50 + at.y, 20), vec(0, 0, -1), d)) << c.yaw;
        EXPECT_NEAR(10, d, 0.6f) << c.yaw;
        // A turned triangle must have left its old place at +x. Turns of 0 and 360 bring it back
        // there, so they are left out.
        if(c.turn % 360) { EXPECT_FALSE(cast(e, vec(70, 50, 20), vec(0, 0, -1), d)) << c.yaw; }
    }
}

TEST_F(BIHTest, EdgeAndParallelRays)
{
    trimodel *m = new trimodel;
    m->addtri(vec(0, 0, 0), vec(4, 0, 0), vec(0, 4, 0.001f));
    m->addtri(vec(10, 0, 0), vec(14, 0, 0), vec(10, 4, 0));
    addmapmodel(m);
    extentity e = mapmodelent(0, vec(0, 0, 0));
    float d;
    // exactly on the edge a-b (u = 0) and on the far edge (u + v = 1)
    EXPECT_TRUE(cast(e, vec(2, 0, 5), vec(0, 0, -1), d));
    // Relative to the second triangle's corner this is (2, 2), where x + y = 4 is exactly the long
    // edge. Edges belong to the triangle, and 0.01 further is a miss.
    EXPECT_TRUE(cast(e, vec(12, 2, 5), vec(0, 0, -1), d));
    EXPECT_FALSE(cast(e, vec(12, 2.01f, 5), vec(0, 0, -1), d));
    // along the flat triangle's plane: det is exactly 0
    EXPECT_FALSE(cast(e, vec(9, 1, 0), vec(1, 0, 0), d));
    // beyond maxdist
    EXPECT_FALSE(cast(e, vec(12, 1, 5), vec(0, 0, -1), d, MODELRAY, 4.9f));
    EXPECT_TRUE(cast(e, vec(12, 1, 5), vec(0, 0, -1), d, MODELRAY, 5.1f));
}

// A model whose triangles all lie in one axis plane has a flat box; a ray
// with zero components sees the inverse 1e16 and must still find the
// child it stays in.
TEST_F(BIHTest, FlatModelsAndAxisRaysAreHit)
{
    trimodel *m = new trimodel;
    // The triangles are 3 wide and start 4 apart. The gap at x = 3.5 lies inside the model's box,
    // so the last ray of the loop below has to be turned down by the triangles themselves.
    loopi(8) m->addtri(vec(i * 4.0f, 0, 0), vec(i * 4.0f + 3, 0, 0), vec(i * 4.0f, 0, 3));
    addmapmodel(m);
    extentity e = mapmodelent(0, vec(0, 0, 0));
    loopi(8)
    {
        float d;
        EXPECT_TRUE(cast(e, vec(i * 4.0f + 0.5f, -5, 0.5f), vec(0, 1, 0), d)) << i;
        EXPECT_NEAR(5, d, 1e-4f);
        // The opposite direction swaps which child is near and which is far.
        EXPECT_TRUE(cast(e, vec(i * 4.0f + 0.5f, 5, 0.5f), vec(0, -1, 0), d)) << i;
        EXPECT_FALSE(cast(e, vec(i * 4.0f + 3.5f, 5, 0.5f), vec(0, -1, 0), d)) << i;
    }
    trimodel *row = new trimodel;
    loopi(8) row->addtri(vec(i * 4.0f, 0, 0), vec(i * 4.0f + 3, 0, 1), vec(i * 4.0f, 3, 2));
    int slot = addmapmodel(row);
    extentity r = mapmodelent(slot, vec(0, 0, 0));
    loopi(8)
    {
        float d;
        EXPECT_TRUE(cast(r, vec(i * 4.0f + 0.5f, 0.5f, 10), vec(0, 0, -1), d)) << i;
        EXPECT_TRUE(cast(r, vec(i * 4.0f + 0.5f, 0.5f, -10), vec(0, 0, 1), d)) << i;
    }
}

// ---- against brute force ----

struct meshcase { const char *name; vector<vec> verts; vector<int> tris; };

// Sends random rays and takes the answer of a loop over all triangles as the truth. Rays so close
// to a border that rounding could decide either way are skipped, since the two methods may differ
// there without either being wrong.
static void expectagrees(const meshcase &mc, testrng &rng, int rays)
{
    trimodel *m = new trimodel;
    for(int i = 0; i + 2 < mc.tris.length(); i += 3) m->addtri(mc.verts[mc.tris[i]], mc.verts[mc.tris[i + 1]], mc.verts[mc.tris[i + 2]]);
    int slot = addmapmodel(m);
    BIH *b = m->setBIH();
    ASSERT_TRUE(b && b->numnodes) << mc.name;
    expectleavesonce(*b);
    vec lo = b->bbmin, hi = b->bbmax, span = vec(hi).sub(lo);
    extentity e = mapmodelent(slot, vec(0, 0, 0));
    int hits = 0, checked = 0, single = 0;
    loop(r, rays)
    {
        // from around the box toward a point inside it
        vec from(lo.x - span.x + rng.below(1000) * 3e-3f * span.x, lo.y - span.y + rng.below(1000) * 3e-3f * span.y, lo.z - span.z + rng.below(1000) * 3e-3f * span.z);
        // The start ranges from one box size below the box to nearly one above it, so some rays
        // begin inside. The target is inside the box, which keeps the share of hits high.
        vec to(lo.x + rng.below(1000) * 1e-3f * span.x, lo.y + rng.below(1000) * 1e-3f * span.y, lo.z + rng.below(1000) * 1e-3f * span.z);
        vec ray = vec(to).sub(from);
        if(ray.iszero()) continue;
        ray.normalize();
        // About a quarter of the rays get a limit, ending at the target point, so that hits beyond
        // it must be dropped.
        float maxdist = rng.below(4) ? 0 : from.dist(to);
        bool near = false, any = false;
        int count = 0;
        double t = 0;
        loopi(m->lists[0].length())
        {
            const BIH::tri &tr = m->lists[0][i];
            trihit h = oracletri(tr.a, tr.b, tr.c, from, ray);
            // Unclear cases are a ray almost along the triangle's plane, or a hit close to the
            // start or to the limit. They count only if the ray passes near the triangle and not
            // well behind the start.
            if(h.slant < 1e-3 || fabs(h.t) < 1e-3 || (maxdist && fabs(h.t - maxdist) < 1e-3)) { if(h.edge < 1 && h.t > -1e-3) near = true; }
            if(h.edge < 1e-4) near = true;
            if(h.hit && (!maxdist || h.t <= maxdist)) { any = true; count++; t = h.t; }
        }
        if(near) continue;
        checked++;
        float d;
        bool hit = cast(e, from, ray, d, MODELRAY, maxdist);
        EXPECT_EQ(any, hit) << mc.name << " ray " << r;
        if(any) hits++;
        // With several hits t is the last in list order, not the nearest, so distances are
        // compared just for rays that hit a single triangle. The tolerance grows with the distance
        // beyond 1.
        if(hit && count == 1) { single++; EXPECT_NEAR(t, d, 1e-3 * max(1.0, t)) << mc.name << " ray " << r; }
    }
    // Keeps the comparison from passing by skipping or missing nearly everything: of 20000 rays
    // more than 16000 must be checked.
    EXPECT_GT(checked, rays * 8 / 10) << mc.name;
    EXPECT_GT(hits, checked / 10) << mc.name;
    EXPECT_GT(single, 0) << mc.name;
}

// A hand-written house with quad and pentagon faces, triangulated by assimp.
static const char houseobj[] =
    "v 0 0 0\nv 4 0 0\nv 4 3 0\nv 0 3 0\nv 0 0 2\nv 4 0 2\nv 4 3 2\nv 0 3 2\nv 2 0 3\nv 2 3 3\n"
    "v 1 1 0\nv 3 1 0\nv 3 2 0\nv 1 2 0\nv 1 1 -2\nv 3 1 -2\nv 3 2 -2\nv 1 2 -2\n"
    "f 1 2 3 4\nf 1 2 6 9 5\nf 4 8 10 7 3\nf 1 5 8 4\nf 2 3 7 6\nf 5 9 10 8\nf 6 7 10 9\n"
    "f 15 16 17 18\nf 11 12 16 15\nf 12 13 17 16\nf 13 14 18 17\nf 14 11 15 18\n";

static void readobj(const char *file, meshcase &mc)
{
    FILE *f = fopen(file, "r");
    ASSERT_TRUE(f);
    char line[512];
    while(fgets(line, sizeof(line), f))
    {
        // The space after the letter keeps out lines such as "vt" and "vn".
        if(line[0] == 'v' && line[1] == ' ')
        {
            vec &v = mc.verts.add();
            ASSERT_EQ(3, sscanf(line + 2, "%f %f %f", &v.x, &v.y, &v.z));
        }
        else if(line[0] == 'f' && line[1] == ' ')
        {
            int idx[3], n = 0;
            for(char *p = line + 2; *p && n < 4;)
            {
                while(*p == ' ') p++;
                if(!*p || *p == '\n') break;
                ASSERT_LT(n, 3) << "face with more than three corners";
                // atoi stops at a slash, so a corner written 5//2 gives vertex 5. The file counts
                // from 1 and verts from 0, so it is stored as 4.
                idx[n++] = atoi(p) - 1;
                while(*p && *p != ' ' && *p != '\n') p++;
            }
            ASSERT_EQ(3, n);
            loopi(3) { ASSERT_TRUE(mc.verts.inrange(idx[i])); mc.tris.add(idx[i]); }
        }
    }
    fclose(f);
}

struct BIHFileTest : ScratchDirTest
{
    void TearDown() override { clearmapmodels(); ScratchDirTest::TearDown(); }
};

TEST_F(BIHFileTest, AssimpTriangulatedHouseAgreesWithBruteForce)
{
    writefile("house.obj", houseobj, int(strlen(houseobj)));
    ASSERT_EQ(0, system("assimp export house.obj tri.obj -tri >/dev/null 2>&1"));
    meshcase mc;
    mc.name = "house";
    readobj("tri.obj", mc);
    // 7 house faces make 16 triangles, the cellar 10
    ASSERT_EQ(26 * 3, mc.tris.length());
    testrng rng(21);
    expectagrees(mc, rng, 20000);
}

TEST_F(BIHTest, GeneratedMeshesAgreeWithBruteForce)
{
    testrng rng(5);
    // a soup of random triangles
    meshcase soup;
    soup.name = "soup";
    loopi(600)
    {
        vec c(rng.below(2000) * 0.05f, rng.below(2000) * 0.05f, rng.below(400) * 0.05f);
        // Corners lie within 2 units of the centre on each axis, so the triangles are small
        // against a space of about 100 by 100 by 20.
        loopj(3) soup.verts.add(vec(c).add(vec(rng.below(100) * 0.04f - 2, rng.below(100) * 0.04f - 2, rng.below(100) * 0.04f - 2)));
        loopj(3) soup.tris.add(3 * i + j);
    }
    expectagrees(soup, rng, 20000);

    // Nested strips along x: each level holds one pair ending further out,
    // so the tree is one long chain whose far children are all nodes and
    // the walk overflows its 128-entry stack.
    meshcase chain;
    chain.name = "chain";
    loopi(300)
    {
        // Lengths run from 100 to 399, one pair of triangles for each.
        float len = 100 + i;
        int base = chain.verts.length();
        chain.verts.add(vec(0, 0, 0)); chain.verts.add(vec(len, 0, 0.5f)); chain.verts.add(vec(0, 0, 1 + i * 0.01f));
        chain.verts.add(vec(0, 2, 0)); chain.verts.add(vec(len, 2, 0.5f)); chain.verts.add(vec(0, 2, 1 + i * 0.01f));
        loopj(6) chain.tris.add(base + j);
    }
    expectagrees(chain, rng, 20000);
    trimodel *last = (trimodel *)mapmodels.last().m;
    // Shows that the tree really is deep enough to pass the 128 entries; a flatter one would leave
    // the overflow untested.
    EXPECT_GT(last->bih->maxdepth, 200);
}

// ---- alpha-tested triangles ----

struct BIHAlphaTest : ScratchDirTest
{
    Texture tex;
    trimodel *m;

    void SetUp() override
    {
        ScratchDirTest::SetUp();
        // 16 x 16 opaque red with columns 0 to 3 fully transparent
        ASSERT_EQ(0, system("/usr/bin/convert -size 4x16 xc:none -size 12x16 xc:red +append PNG32:stripe.png"));
        // The name is allocated because TearDown frees it with delete[]. The alpha mask is not set
        // here: the first alpha-tested ray has to make it from the file.
        tex.name = newstring("stripe.png");
        tex.bpp = 4;
        tex.xs = tex.ys = 16;
        m = new trimodel;
        // a quad in the plane y = 0 with u along x, and an opaque wall behind
        // it far enough for the tree to put the quad first
        static const float tc0[6] = { 0, 0, 1, 0, 1, 1 }, tc1[6] = { 0, 0, 1, 1, 0, 1 };
        m->addtri(vec(0, 0, 0), vec(16, 0, 0), vec(16, 0, 16), 0, &tex, tc0);
        m->addtri(vec(0, 0, 0), vec(16, 0, 16), vec(0, 0, 16), 0, &tex, tc1);
        m->addtri(vec(0, 40, 0), vec(16, 40, 0), vec(16, 40, 16));
        m->addtri(vec(0, 40, 0), vec(16, 40, 16), vec(0, 40, 16));
        addmapmodel(m);
    }
    void TearDown() override
    {
        // The triangles point to tex, so the models go before the texture's mask and name are
        // freed.
        clearmapmodels();
        lightmapping = 0;
        delete[] tex.alphamask;
        delete[] tex.name;
        ScratchDirTest::TearDown();
    }
};

TEST_F(BIHAlphaTest, TransparentTexelsLetRaysOnToWhatIsBehind)
{
    extentity e = mapmodelent(0, vec(0, 0, 0));
    struct alphacase { float x; int mode; float dist; };
    // The quad is 16 wide like the image, so x = 2.5 falls in transparent column 2 and the ray
    // goes on to the wall, 5 + 40 = 45 away. At 6.5 it stops at the quad after 5. Without
    // RAY_ALPHAPOLY the texture is not consulted, and 2.5 stops there too.
    static const alphacase cases[] = {
        { 2.5f, RAY_ALPHAPOLY, 45 }, { 6.5f, RAY_ALPHAPOLY, 5 }, { 15.5f, RAY_ALPHAPOLY, 5 },
        { 2.5f, MODELRAY, 5 }, { 2.5f, RAY_SHADOW, 5 }, { 2.5f, RAY_SHADOW | RAY_ALPHAPOLY, 45 },
    };
    for(const alphacase &c : cases)
    {
        float d;
        EXPECT_TRUE(cast(e, vec(c.x, -5, 8.5f), vec(0, 1, 0), d, c.mode)) << c.x << " " << c.mode;
        EXPECT_NEAR(c.dist, d, 1e-4f) << c.x << " " << c.mode;
    }
    ASSERT_TRUE(tex.alphamask);
}

TEST_F(BIHAlphaTest, WithoutAMaskSeveralLightingThreadsSeeOpaqueTriangles)
{
    lightmapping = 2;
    // Built by hand, since a cast does not build a tree while two threads are set. The mask is not
    // loaded either, so transparent column 2 stops the ray.
    m->setBIH();
    float d;
    EXPECT_TRUE(cast(mapmodelent(0, vec(0, 0, 0)), vec(2.5f, -5, 8.5f), vec(0, 1, 0), d, RAY_ALPHAPOLY));
    EXPECT_NEAR(5, d, 1e-4f);
    EXPECT_TRUE(NULL == tex.alphamask);
}

// Wild texture coordinates still pick a texel of the image, clamped to its edge.
TEST_F(BIHAlphaTest, HugeAndNaNTextureCoordinatesAreClamped)
{
    struct wildcase { float u; bool opaque; };
    // Large values end in the last column, 15, which is opaque; large negative ones and NaN end in
    // column 0, which is transparent. For ordinary values 0.9 * 16 = 14.4 picks column 14 and 0.1
    // * 16 = 1.6 column 1.
    static const wildcase cases[] = { { 1e30f, true }, { 3e9f, true }, { -1e30f, false }, { NAN, false }, { 0.9f, true }, { 0.1f, false } };
    for(const wildcase &c : cases)
    {
        trimodel *w = new trimodel;
        // All corners share one coordinate, so the texel is the same wherever the ray strikes.
        // Nothing stands behind this triangle, so a transparent texel means a miss.
        float tc[6] = { c.u, 0.5f, c.u, 0.5f, c.u, 0.5f };
        w->addtri(vec(0, 0, 0), vec(16, 0, 0), vec(0, 0, 16), 0, &tex, tc);
        int slot = addmapmodel(w);
        float d;
        EXPECT_EQ(c.opaque, cast(mapmodelent(slot, vec(0, 0, 0)), vec(2, -5, 2), vec(0, 1, 0), d, RAY_ALPHAPOLY)) << c.u;
    }
}
