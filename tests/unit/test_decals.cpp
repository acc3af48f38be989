// Decals cut out of a scratch world: clipping, the rings, fading.
#include <gtest/gtest.h>
#include "octatest.h"
#include "particlestest.h"

namespace {

// Each test gets a freshly built world, an emptied set of decals and a fixed clock. The global
// camera points into the fixture itself, so TearDown() has to put the old one back before the
// fixture is gone.
struct DecalTest : ::testing::Test
{
    physent cam, *oldcamera = NULL;
    void SetUp() override
    {
        resetworld(10);
        // a floor of height 64, a block on it at (512, 512) and a sky-textured one at (128, 128)
        loopi(1024 / 64) loopj(1024 / 64) setblock(i * 64, j * 64, 0, 64, 1);
        setblock(512, 512, 64, 64, 1);
        setblock(128, 128, 64, 64, 0);
        allchanged(false);
        oldcamera = camera1;
        cam.pos = vec(400, 400, 100);
        camera1 = &cam;
        lastmillis = 1000;
        // A fixed seed makes any random choice drawn from this generator the same on each run.
        seedMT(99);
        setvar("decals", 1);
        setvar("decalfade", 10000);
        setvar("maxdecaldistance", 512);
        setvar("maxdecaltris", 1024);
        initdecals();
    }
    void TearDown() override
    {
        setvar("decals", 1);
        setvar("maxdecaltris", 1024);
        setvar("decalfade", 10000);
        cleardecals();
        camera1 = oldcamera;
    }
    // ages the rings as a main pass does, without drawing
    static void age(int ms)
    {
        // The clock moves before the pass, which then sees marks that are ms older. age(0) is
        // still a full pass at an unchanged time.
        lastmillis += ms;
        setvar("decals", 0);
        renderdecals(true);
        setvar("decals", 1);
    }
};

struct tri { vec a, b, c; };

// Copies the triangles of the i-th mark out of the ring. A failed ASSERT_TRUE leaves only this
// helper, so the caller carries on with an empty list.
static void decaltris(int type, int i, vector<tri> &out)
{
    const decalrenderer &r = *getdecalrenderer(type);
    const decalslot *d = getdecal(type, i);
    ASSERT_TRUE(d);
    // Wraps at the end of the ring: with 12 vertices, a mark starting at 9 goes on at 0. This
    // relies on maxverts being a multiple of 3, so that no triangle is split across the end.
    for(int j = d->startvert; j != d->endvert; j = (j + 3) % r.maxverts)
    {
        tri &t = out.add();
        t.a = r.verts[j].pos;
        t.b = r.verts[j + 1].pos;
        t.c = r.verts[j + 2].pos;
    }
}

static float triarea(const tri &t) { return vec().cross(vec(t.b).sub(t.a), vec(t.c).sub(t.a)).magnitude() / 2; }

// the in-plane square of a decal on the plane x = px (facing -x) or y = py (facing -y), sampled on a fine grid over the face
static float sampledarea(const vec &center, const vec &n, float radius, int axis, float plane, float lo1, float hi1, float lo2, float hi2)
{
    // Shuffling the components of n gives a second direction. Taking away its part along n leaves
    // a tangent, and b completes the pair.
    vec t(n.z, -n.x, n.y);
    t.sub(vec(n).mul(t.dot(n))).normalize();
    vec b = vec().cross(t, n), fn(0, 0, 0);
    fn[axis] = -1;
    vec p = vec(center);
    // Slides the centre along the axis onto the face: (510, 510, 96) becomes (512, 510, 96) for
    // the plane x = 512.
    p[axis] = plane;
    // The tangents are flattened into the face and made unit length again, so the square keeps its
    // full radius on a slanted hit instead of shrinking with the angle.
    vec pu = vec(t).sub(vec(fn).mul(t.dot(fn))).normalize(), pv = vec(b).sub(vec(fn).mul(b.dot(fn)));
    pv.sub(vec(pu).mul(pv.dot(pu))).normalize();
    const float step = 0.02f;
    int inside = 0;
    int a1 = axis == 0 ? 1 : 0, a2 = 2;
    // Samples cell centres of the face's own rectangle only, so parts of the square hanging over
    // an edge don't count. A 64 by 64 face takes 3200 * 3200 samples, so a smaller step soon gets
    // slow.
    for(float s = lo1 + step / 2; s < hi1; s += step) for(float u = lo2 + step / 2; u < hi2; u += step)
    {
        vec q = p;
        q[a1] = s;
        q[a2] = u;
        vec d = vec(q).sub(p);
        if(fabsf(d.dot(pu)) <= radius && fabsf(d.dot(pv)) <= radius) inside++;
    }
    return inside * step * step;
}

TEST_F(DecalTest, ACornerMarkCutsBothFacesWithinItsSquare)
{
    // The centre floats 2 units off both faces, diagonally out from the block's edge at (512,
    // 512), so a radius of 6 reaches each of them.
    vec n = vec(-1, -1, 0).normalize(), c(510, 510, 96);
    const float r = 6;
    adddecal(DECAL_BULLET, c, n, r);
    ASSERT_EQ(1, getdecalrenderer(DECAL_BULLET)->numdecals());
    vector<tri> tris;
    decaltris(DECAL_BULLET, 0, tris);
    float area[2] = { 0, 0 };
    loopi(tris.length())
    {
        const tri &t = tris[i];
        // each triangle lies on the block's -x face or its -y face
        int axis = t.a.x == 512 && t.b.x == 512 && t.c.x == 512 ? 0 : 1;
        // A triangle not wholly on x = 512 is taken for the other face, and this proves it. One
        // bent around the edge would fail here.
        if(axis == 1) { ASSERT_TRUE(t.a.y == 512 && t.b.y == 512 && t.c.y == 512) << i; }
        area[axis] += triarea(t);
        for(const vec *v : { &t.a, &t.b, &t.c })
        {
            EXPECT_GE((*v)[1 - axis], 512 - 0.01f);
            EXPECT_LE((*v)[1 - axis], 576 + 0.01f);
            EXPECT_GE(v->z, 64 - 0.01f);
            EXPECT_LE(v->z, 128 + 0.01f);
        }
    }
    // the faces' parts inside the square, sampled independently
    EXPECT_GT(area[0], 0);
    EXPECT_GT(area[1], 0);
    EXPECT_NEAR(sampledarea(c, n, r, 0, 512, 512, 576, 64, 128), area[0], 0.5f);
    EXPECT_NEAR(sampledarea(c, n, r, 1, 512, 512, 576, 64, 128), area[1], 0.5f);
}

TEST_F(DecalTest, AFlatMarkIsItsWholeSquareWithTheTextureAcrossIt)
{
    // a blood splat on the floor: variant 3 takes the lower right quarter
    adddecal(DECAL_BLOOD, vec(300, 300, 64), vec(0, 0, 1), 5, bvec(0x60, 0xFF, 0xFF), 3);
    const vector<seendecal> &seen = seendecals();
    ASSERT_EQ(1, seen.length());
    EXPECT_EQ(3, seen[0].variant);
    EXPECT_NEAR(5, seen[0].radius, 1e-3f);
    EXPECT_NEAR(0, seen[0].center.dist(vec(300, 300, 64)), 1e-3f);
    EXPECT_EQ(vec(0, 0, 1), seen[0].surface);
    vector<tri> tris;
    decaltris(DECAL_BLOOD, 0, tris);
    float area = 0;
    loopi(tris.length()) area += triarea(tris[i]);
    // Radius 5 means a square with sides of 10, so clipping against the floor must lose nothing of
    // its area of 100.
    EXPECT_NEAR(100, area, 1e-2f);
    const decalrenderer &r = *getdecalrenderer(DECAL_BLOOD);
    // Steps through without wrapping, which is enough for the first mark in a ring much larger
    // than the mark.
    for(int j = getdecal(DECAL_BLOOD, 0)->startvert; j != getdecal(DECAL_BLOOD, 0)->endvert; j++)
    {
        EXPECT_GE(r.verts[j].u, 0.5f - 1e-4f);
        EXPECT_LE(r.verts[j].u, 1 + 1e-4f);
        EXPECT_GE(r.verts[j].v, 0.5f - 1e-4f);
        EXPECT_LE(r.verts[j].v, 1 + 1e-4f);
    }
}

// One mark that must be refused. on is the value of the decals setting while it is added.
struct refusecase { const char *what; int type; vec center; float radius; int on; };
static const refusecase refusecases[] = {
    { "type below the table", -1, vec(300, 300, 64), 4, 1 },
    { "type past the table", 3, vec(300, 300, 64), 4, 1 },
    { "decals off", DECAL_SCORCH, vec(300, 300, 64), 4, 0 },
    { "sky face", DECAL_SCORCH, vec(150, 150, 128), 4, 1 },
    { "mid-air", DECAL_SCORCH, vec(300, 300, 90), 4, 1 },
    { "zero radius", DECAL_SCORCH, vec(300, 300, 64), 0, 1 },
    // the camera is 512 + 4 from here, plus a little
    { "too far", DECAL_SCORCH, vec(400, 400 - 516.5f, 100), 4, 1 },
};

TEST_F(DecalTest, RefusedMarksLeaveNoSlot)
{
    for(const refusecase &c : refusecases)
    {
        setvar("decals", c.on);
        adddecal(c.type, c.center, vec(0, 0, 1), c.radius);
        setvar("decals", 1);
        // Looks at every ring rather than the one asked for, because the types outside the table
        // have no ring of their own.
        loopi(NUMDECALS) EXPECT_EQ(0, getdecalrenderer(i)->numdecals()) << c.what;
    }
    // just inside the distance limit it is taken
    cam.pos = vec(400, 600, 64);
    // The camera now sits at floor height, so the distance is 515.9 along y alone, under the limit
    // of 512 + 4. The mark lands at y = 84.1, still on the floor.
    adddecal(DECAL_SCORCH, vec(400, 600 - 515.9f, 64), vec(0, 0, 1), 4);
    EXPECT_EQ(1, getdecalrenderer(DECAL_SCORCH)->numdecals());
}

TEST_F(DecalTest, OneSlotRingHoldsNothing)
{
    setvar("maxdecaltris", 1);
    adddecal(DECAL_BULLET, vec(300, 300, 64), vec(0, 0, 1), 2);
    EXPECT_EQ(0, getdecalrenderer(DECAL_BULLET)->numdecals());
    // A pass over a ring that holds nothing must leave its count at zero.
    age(1);
    EXPECT_EQ(0, getdecalrenderer(DECAL_BULLET)->usedverts());
}

TEST_F(DecalTest, AFullRingDropsTheOldest)
{
    // room for 12 vertices: two flat squares of two triangles each
    setvar("maxdecaltris", 4);
    loopi(3) adddecal(DECAL_BULLET, vec(270 + 15 * i, 300, 64), vec(0, 0, 1), 2, bvec(i + 1, 0, 0));
    const decalrenderer &r = *getdecalrenderer(DECAL_BULLET);
    ASSERT_EQ(2, r.numdecals());
    // The red value serves as a label. Marks 1, 2 and 3 went in and there is room for two, so 1 is
    // gone and index 0 is now the oldest one left.
    EXPECT_EQ(2, getdecal(DECAL_BULLET, 0)->color.x);
    EXPECT_EQ(3, getdecal(DECAL_BULLET, 1)->color.x);
    EXPECT_EQ(12, r.usedverts());
    // and on around the ring, many times over
    loopi(40) adddecal(DECAL_BULLET, vec(270 + 4 * (i % 10), 330, 64), vec(0, 0, 1), 2, bvec(i + 10, 0, 0));
    ASSERT_EQ(2, r.numdecals());
    // The 40 marks are labelled 10 to 49 and take 6 vertices each, which is 20 times around the
    // ring. Only the last two remain.
    EXPECT_EQ(48, getdecal(DECAL_BULLET, 0)->color.x);
    EXPECT_EQ(49, getdecal(DECAL_BULLET, 1)->color.x);
    EXPECT_EQ(12, r.usedverts());
}

TEST_F(DecalTest, ScorchFadesInThenOutAndIsRetired)
{
    setvar("decalfade", 1000);
    adddecal(DECAL_SCORCH, vec(300, 300, 64), vec(0, 0, 1), 4, bvec(200, 100, 50));
    const decalrenderer &r = *getdecalrenderer(DECAL_SCORCH);
    const decalslot *d = getdecal(DECAL_SCORCH, 0);
    ASSERT_TRUE(d);
    // Kept as an index into the ring, so the same vertex can be followed through all the steps.
    int first = d->startvert;
    // The values fit a scale of 256, cut to whole numbers and capped at 255. Fading in over 500
    // ms, 250 gives 250 * 256 / 500 = 128. Fading out over the last 1000 ms, 1500 gives 128 and
    // 1999 gives 0.
    struct { int at, alpha; } steps[] = { { 0, 0 }, { 250, 128 }, { 499, 255 }, { 1000, 255 }, { 1500, 128 }, { 1999, 0 } };
    int now = 0;
    for(auto &s : steps)
    {
        // The steps hold times since the mark was made, while age() wants the time passed since
        // the last step.
        age(s.at - now);
        now = s.at;
        ASSERT_EQ(1, r.numdecals()) << s.at;
        EXPECT_EQ(s.alpha, r.verts[first].alpha) << s.at;
        EXPECT_EQ(bvec(200, 100, 50), r.verts[first].color) << s.at;
    }
    // Reaches 2000 ms, twice the decalfade, and the mark gives back its vertices. One millisecond
    // earlier it was still held, though its alpha was already 0.
    age(1);
    EXPECT_EQ(0, r.numdecals());
    EXPECT_EQ(0, r.usedverts());
    // a frame that jumps past the end of the fade-in still leaves it full
    adddecal(DECAL_SCORCH, vec(300, 300, 64), vec(0, 0, 1), 4, bvec(200, 100, 50));
    first = getdecal(DECAL_SCORCH, 0)->startvert;
    // A first pass at age 0 starts the fade-in, and the next one lands at 600, beyond its end at
    // 500, without any pass in between.
    age(0);
    age(600);
    EXPECT_EQ(255, r.verts[first].alpha);
}

TEST_F(DecalTest, BloodDarkensByItsFadeAndReflectionsDoNotAge)
{
    setvar("decalfade", 1000);
    adddecal(DECAL_BLOOD, vec(300, 300, 64), vec(0, 0, 1), 4, bvec(200, 100, 50));
    const decalrenderer &r = *getdecalrenderer(DECAL_BLOOD);
    int first = getdecal(DECAL_BLOOD, 0)->startvert;
    // no fade-in: full from the start
    age(0);
    EXPECT_EQ(255, r.verts[first].alpha);
    age(1500);
    EXPECT_EQ(128, r.verts[first].alpha);
    // Blood fades through its colour as well as its alpha: at half strength (200, 100, 50) becomes
    // (100, 50, 25). The scorch mark above kept its colour throughout.
    EXPECT_EQ(bvec(100, 50, 25), r.verts[first].color);
    lastmillis += 400;
    setvar("decals", 0);
    // Done by hand because age() always runs a main pass. At 1900 ms a main pass would have
    // brought the alpha well below 128, so an unchanged value shows that this pass did no ageing.
    renderdecals(false);
    setvar("decals", 1);
    EXPECT_EQ(128, r.verts[first].alpha);
}

} // namespace
