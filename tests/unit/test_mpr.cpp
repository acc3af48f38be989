/*
 * Pins the mpr collision shapes to hand-worked support points, centres and contact faces, then
 * tests the pair query mpr::collide on fixed boxes and against libccd. The shapes are views built
 * over a physent by address, or over a plain box, ellipse, cube or set of clip planes. In the
 * random test one scene supplies both an mpr shape and a matching refshape. agree() puts the same
 * question to both libraries and tallies the answers per kind, and the closing checks read those
 * tallies.
 */
#include <gtest/gtest.h>
#include "physicstest.h"
#include <ccd/ccd.h>

namespace {

// pos is the eye, so the body spans pos.z - eye to pos.z + above. Boxes take xr and yr, while the
// cylinder and capsule take radius, which is why it is a separate argument.
static physent body(const vec &pos, float xr, float yr, float eye, float above, float radius = 4, float yaw = 0)
{
    physent d;
    d.pos = pos;
    d.xradius = xr;
    d.yradius = yr;
    d.eyeheight = eye;
    d.aboveeye = above;
    d.radius = radius;
    d.yaw = yaw;
    return d;
}

// Compares per axis, so eps is a limit on one coordinate and not on the distance. The what text
// names the table row that failed.
static void expectnear(const vec &want, const vec &got, const char *what, float eps = 1e-4f)
{
    EXPECT_NEAR(want.x, got.x, eps) << what;
    EXPECT_NEAR(want.y, got.y, eps) << what;
    EXPECT_NEAR(want.z, got.z, eps) << what;
}

// ---- support points ----

struct SupportCase { const char *what; vec dir, want; };

TEST(CollisionShapes, EntitySupportPointsTakeThePlusSideOnlyAboveZero)
{
    // Spans x 8 to 12, y 17 to 23 and z 16 to 31. The 0.5 margin lowers only the bottom, to 15.5,
    // for the two shapes that take one.
    physent d = body(vec(10, 20, 30), 2, 3, 14, 1, 4);
    mpr::EntAABB aabb = { &d };
    mpr::EntOBB obb(&d, 0.5f);
    mpr::EntCylinder cyl = { &d, 0.5f };
    mpr::EntCapsule cap = { &d };
    const SupportCase aabbcases[] = {
        { "aabb zero", vec(0, 0, 0), vec(8, 17, 16) },
        { "aabb flat", vec(1, 1, 0), vec(12, 23, 16) },
        { "aabb up", vec(-1, 0, 1), vec(8, 17, 31) },
        { "aabb diagonal", vec(1, -1, 1), vec(12, 17, 31) },
    };
    for(const SupportCase &c : aabbcases) expectnear(c.want, aabb.supportpoint(c.dir), c.what);
    // the oriented box at yaw 0: an axis-aligned box whose bottom is the margin below the feet
    const SupportCase obbcases[] = {
        { "obb zero", vec(0, 0, 0), vec(8, 17, 15.5f) },
        { "obb flat", vec(1, 1, 0), vec(12, 23, 15.5f) },
        { "obb up", vec(1, 0, 1), vec(12, 17, 31) },
    };
    for(const SupportCase &c : obbcases) expectnear(c.want, obb.supportpoint(c.dir), c.what);
    const SupportCase cylcases[] = {
        { "cylinder zero", vec(0, 0, 0), vec(10, 20, 15.5f) },
        { "cylinder vertical", vec(0, 0, 5), vec(10, 20, 31) },
        { "cylinder flat", vec(3, 4, 0), vec(12.4f, 23.2f, 15.5f) },
        { "cylinder up", vec(0, -2, 1), vec(10, 16, 31) },
    };
    // The flat row normalises (3, 4) to (0.6, 0.8) and scales by radius 4, giving 12.4 and 23.2.
    // With no horizontal part the point stays on the axis.
    for(const SupportCase &c : cylcases) expectnear(c.want, cyl.supportpoint(c.dir), c.what);
    // axis from 4 above the feet to 4 below the top (the top lies below the eye here)
    const SupportCase capcases[] = {
        { "capsule zero: the lower axis end", vec(0, 0, 0), vec(10, 20, 20) },
        { "capsule flat: lower end", vec(2, 0, 0), vec(14, 20, 20) },
        { "capsule up", vec(0, 0, 1), vec(10, 20, 31) },
        { "capsule down", vec(0, 0, -3), vec(10, 20, 16) },
        { "capsule diagonal", vec(0, 3, 4), vec(10, 22.4f, 27 + 3.2f) },
    };
    // The diagonal row scales (0, 3, 4) / 5 by radius 4 to (0, 2.4, 3.2) and adds it to the upper
    // axis end at z 27.
    for(const SupportCase &c : capcases) expectnear(c.want, cap.supportpoint(c.dir), c.what);
    // A zero direction has no length to normalise by, so a plain division would give NaN here.
    loopi(3) EXPECT_FALSE(std::isnan(cap.supportpoint(vec(0, 0, 0))[i]));

    // The margin counts in the centre: halfway between 15.5 and 31 is 23.25. The capsule has no
    // margin and sits at 23.5.
    expectnear(vec(10, 20, 30 + (1 - 14 - 0.5f) * 0.5f), obb.center(), "obb centre");
    expectnear(vec(10, 20, 30 + (1 - 14 - 0.5f) * 0.5f), cyl.center(), "cylinder centre");
    expectnear(vec(10, 20, 30 + (1 - 14) * 0.5f), cap.center(), "capsule centre");
}

TEST(CollisionShapes, TurnedBoxesFollowTheirYaw)
{
    physent d = body(vec(0, 0, 0), 2, 5, 10, 2, 4, 90);
    mpr::EntOBB obb(&d, 0);
    // at yaw 90 the x half-extent lies along world y
    expectnear(vec(-5, 2, 2), obb.supportpoint(vec(-0.3f, 1, 1)), "obb yaw 90");
    expectnear(vec(5, -2, -10), obb.supportpoint(vec(1, -1, -1)), "obb yaw 90 low");
    // Yaw 90 takes local (x, y) to (-y, x). The zero direction picks local corner (-4, -1, -2),
    // which turns to (1, -4, -2) and lands at (2, -2, 1).
    mpr::ModelOBB box = { vec(1, 2, 3), vec(4, 1, 2), mpr::yawrotation(90) };
    expectnear(vec(1 - 1, 2 + 4, 3 + 2), box.supportpoint(vec(-0.3f, 1, 1)), "model box yaw 90");
    expectnear(vec(2, -2, 1), box.supportpoint(vec(0, 0, 0)), "model box zero: all-negative corner turned");
    mpr::ModelEllipse ell = { vec(1, 2, 3), vec(4, 2, 5), mpr::yawrotation(0) };
    expectnear(vec(1, 2, -2), ell.supportpoint(vec(0, 0, 0)), "ellipse zero");
    expectnear(vec(1, 2, 8), ell.supportpoint(vec(0, 0, 1)), "ellipse vertical: on the axis");
    // the polar-angle point, not the farthest one
    vec n(1, 1, 0), got = ell.supportpoint(n);
    // With radii 4 and 2 the 45 degree point is about (2.83, 1.41) from the centre. The true
    // farthest point along (1, 1) would be about (3.58, 0.89), so an exact ellipse support would
    // fail this check.
    expectnear(vec(1 + 4 / sqrtf(2), 2 + 2 / sqrtf(2), -2), got, "ellipse polar angle");
}

TEST(CollisionShapes, CubeSupportsAndCentres)
{
    // The centre adds size / 2 in integers: 0 for size 1, 2 for size 5 and 4 for size 8.
    mpr::SolidCube one = { vec(3, 4, 5), 1 }, odd = { vec(0, 0, 0), 5 }, even = { vec(8, 8, 8), 8 };
    expectnear(vec(3, 4, 5), one.center(), "size 1: the corner itself");
    expectnear(vec(2, 2, 2), odd.center(), "size 5: the integer half");
    expectnear(vec(12, 12, 12), even.center(), "size 8");
    expectnear(vec(0, 0, 0), odd.supportpoint(vec(0, 0, 0)), "zero: the origin");
    expectnear(vec(5, 0, 5), odd.supportpoint(vec(1, 0, 1)), "ties take the low side");

    resetworld(10);
    cube c;
    // This cube stands outside the world tree, so it is made a childless leaf without an extension
    // by hand.
    c.children = NULL;
    c.ext = NULL;
    solidfaces(c);
    clipplanes p;
    genclipplanes(c, 0, 0, 0, 8, p);
    mpr::CubePlanes cp = { p };
    // The rows fit a search that starts from entry 7 and moves on only to a strictly farther
    // entry. Along (0, 0, 1) entry 7 lies at z 0 and loses, then the first of the four tied top
    // corners is kept. Accepting equal distances would change these answers.
    const SupportCase cases[] = {
        { "ties: entry 7 first", vec(1, 0, 0), vec(8, 0, 0) },
        { "zero: entry 7", vec(0, 0, 0), vec(8, 0, 0) },
        { "ties without entry 7: the lowest", vec(0, 0, 1), vec(0, 8, 8) },
        { "two tied: the lowest", vec(1, 1, 0), vec(8, 8, 0) },
        { "unique", vec(-1, -1, -1), vec(0, 0, 0) },
    };
    for(const SupportCase &k : cases) expectnear(k.want, cp.supportpoint(k.dir), k.what);
    expectnear(vec(4, 4, 4), cp.center(), "centre");
}

// ---- contact faces ----

struct FaceCase { const char *what; vec offset, dir, want; };

TEST(CollisionShapes, BoxContactFaces)
{
    // A face counts only when the direction moves against it. In the row with offset (0, 4, 3) the
    // scaled values are y 1 and z 0.75, so y is chosen; the direction leaves through +y and the
    // answer is zero, although the top would have opposed the downward part.
    physent d = body(vec(0, 0, 0), 2, 4, 6, 2, 4);
    mpr::EntOBB obb(&d, 0);
    // local scale: x by 2, y by 4, z by 4 (half of 8)
    const FaceCase cases[] = {
        { "x face", vec(2, 1, 0), vec(-1, 0, 0), vec(1, 0, 0) },
        { "x face leaving", vec(2, 1, 0), vec(1, 0, 0), vec(0, 0, 0) },
        { "diagonal between x and y: y", vec(2, 4, 0), vec(-1, -1, 0), vec(0, 1, 0) },
        { "no vertical movement: no top", vec(0.2f, 0, 4), vec(-1, 0, 0), vec(1, 0, 0) },
        { "top", vec(0.2f, 0, 4), vec(0, 0, -1), vec(0, 0, 1) },
        { "|L.x| equal to V: vertical", vec(2, 0, 4), vec(-1, 0, -1), vec(0, 0, 1) },
        { "low side of a face counts as negative", vec(-2, 0, 0), vec(1, 0, 0), vec(-1, 0, 0) },
        { "chosen face left: nothing else tried", vec(0, 4, 3), vec(0, 1, -1), vec(0, 0, 0) },
        { "zero offset", vec(0, 0, 0), vec(1, 0, 0), vec(0, 0, 0) },
    };
    for(const FaceCase &c : cases) expectnear(c.want, obb.contactface(c.offset, c.dir), c.what);
    physent t = body(vec(0, 0, 0), 2, 4, 6, 2, 4, 90);
    mpr::EntOBB turned(&t, 0);
    // at yaw 90 the local x face points along world y
    expectnear(vec(0, 1, 0), turned.contactface(vec(0, 2, 0), vec(0, -1, 0)), "turned x face");
}

TEST(CollisionShapes, CylinderContactFaces)
{
    // For offset (1, 0, 4) the vertical weight is 4 * 16 / 8 = 8 against 1 / 16, so an end cap is
    // chosen. The side takes over only when the direction has no vertical part.
    physent d = body(vec(0, 0, 0), 2, 2, 6, 2, 4);
    mpr::EntCylinder cyl = { &d, 0 };
    // vertical weight 4 z^2 / 8, horizontal (x^2 + y^2) / 16
    const FaceCase cases[] = {
        { "side", vec(3, 4, 0), vec(-1, 0, 0), vec(0.6f, 0.8f, 0) },
        { "side leaving", vec(3, 4, 0), vec(1, 1, 0), vec(0, 0, 0) },
        { "top", vec(1, 0, 4), vec(0, 0, -1), vec(0, 0, 1) },
        { "bottom", vec(1, 0, -4), vec(0, 0, 1), vec(0, 0, -1) },
        { "top left upward: nothing else tried", vec(1, 0, 4), vec(-1, 0, 1), vec(0, 0, 0) },
        { "top without vertical movement: the side decides", vec(1, 0, 4), vec(-1, 0, 0), vec(1, 0, 0) },
        { "top without vertical movement, leaving", vec(1, 0, 4), vec(1, 0, 0), vec(0, 0, 0) },
    };
    for(const FaceCase &c : cases) expectnear(c.want, cyl.contactface(c.offset, c.dir), c.what);
}

// ---- the portal refinement itself ----

TEST(PortalRefinement, DocumentedStartsAndEnds)
{
    physent a = body(vec(0, 0, 10), 2, 2, 10, 0, 4), b = body(vec(0, 0, 10), 2, 2, 10, 0, 4);
    mpr::EntOBB sa(&a, 0), sb(&b, 0);
    // coinciding centres: the boolean form answers at once, the other searches from a nudge
    EXPECT_TRUE(mpr::collide(sa, sb));
    vec n(9, 9, 9), p1(9, 9, 9), p2(9, 9, 9);
    EXPECT_TRUE(mpr::collide(sa, sb, &n, &p1, &p2));

    // apart along x: the first support fails, the normal is -V0 unnormalised
    b.pos = vec(10, 0, 10);
    // b was moved, so a new shape is built over it. It now covers x 8 to 12 while sa ends at x 2.
    mpr::EntOBB far(&b, 0);
    // Refilled with a value no answer here has, so the check below proves that this call wrote the
    // normal even though it found no overlap.
    n = vec(9, 9, 9);
    EXPECT_FALSE(mpr::collide(sa, far));
    EXPECT_FALSE(mpr::collide(sa, far, &n, NULL, NULL));
    expectnear(vec(-10, 0, 0), n, "normal of the first support");

    // faces touching exactly: no overlap
    b.pos = vec(4, 0, 10);
    // The second box now starts at x 2, exactly where the first ends. Both forms must treat zero
    // depth as a miss.
    mpr::EntOBB touch(&b, 0);
    EXPECT_FALSE(mpr::collide(sa, touch));
    EXPECT_FALSE(mpr::collide(sa, touch, NULL, NULL, NULL));

    // one above the other on one vertical line: collinear first support
    b.pos = vec(0, 0, 15);
    // The boxes cover z 0 to 10 and 5 to 15, with centres on one vertical line. Unlike the miss
    // above, the normal here has unit length. The contact points are the two support points along
    // that line, at z 10 and z 5.
    mpr::EntOBB stacked(&b, 0);
    n = p1 = p2 = vec(9, 9, 9);
    EXPECT_TRUE(mpr::collide(sa, stacked));
    EXPECT_TRUE(mpr::collide(sa, stacked, &n, &p1, &p2));
    expectnear(vec(0, 0, -1), n, "collinear normal");
    expectnear(sa.supportpoint(vec(0, 0, 1)), p1, "collinear point 1");
    expectnear(stacked.supportpoint(vec(0, 0, -1)), p2, "collinear point 2");
}

// ---- agreement with libccd ----

static void ccdsupport(const void *obj, const ccd_vec3_t *dir, ccd_vec3_t *out) { refsupport(*(const refshape *)obj, dir->v, out->v); }

// CCD_INIT fills in the defaults, so it must run before the support functions and the iteration
// limit are set.
static bool ccdoverlap(const refshape &a, const refshape &b)
{
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = ccd.support2 = ccdsupport;
    ccd.max_iterations = 500;
    return ccdGJKIntersect(&a, &b, &ccd) != 0;
}

// Returns 0 whenever libccd reports no penetration, which agree() then counts as a shallow
// overlap.
static double ccddepth(const refshape &a, const refshape &b)
{
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = ccd.support2 = ccdsupport;
    ccd.max_iterations = 500;
    ccd_real_t depth = 0;
    ccd_vec3_t dir, pos;
    if(ccdGJKPenetration(&a, &b, &ccd, &depth, &dir, &pos) != 0) return 0;
    return depth;
}

// Tally for one pair kind. excluded counts the disagreements with libccd.
struct agreement
{
    int pairs, overlaps, excluded;
    agreement() : pairs(0), overlaps(0), excluded(0) {}
};

// Disagreement is accepted only within 0.01 of touching. If only libccd sees an overlap, its depth
// must be below 0.01; if only mpr does, growing the second shape by 0.01 must make libccd agree.
// r2 is taken by value because it is grown at the end.
template<class T, class U> static void agree(const char *kind, const T &s1, const refshape &r1, const U &s2, refshape r2, agreement &a)
{
    bool ours = mpr::collide(s1, s2);
    vec n, p1, p2;
    bool withoutputs = mpr::collide(s1, s2, &n, &p1, &p2);
    // Coinciding centres are left out because the two forms treat that start differently.
    if(s1.center() != s2.center()) { EXPECT_EQ(ours, withoutputs) << kind; }
    bool ref = ccdoverlap(r1, r2);
    a.pairs++;
    if(ref) a.overlaps++;
    if(ours != ref)
    {
        bool excused;
        if(ref) excused = ccddepth(r1, r2) < 0.01;
        else
        {
            refshape grown = r2;
            grown.grow = 0.01;
            excused = ccdoverlap(r1, grown);
        }
        EXPECT_TRUE(excused) << kind << ": ours " << ours << " libccd " << ref;
        a.excluded++;
    }
    // The points mean something only after a hit. Point 2 is tested as a one-point shape against
    // the second shape grown by 0.01, which allows for rounding on the surface.
    if(withoutputs)
    {
        r2.grow = 0.01;
        EXPECT_TRUE(ccdoverlap(refpoint(p2), r2)) << kind << ": contact point 2 off the second shape";
    }
}

// The distance is drawn evenly up to reach, which crowds the points toward base and yields both
// deep overlaps and misses. A zero direction is replaced since it cannot be normalised.
static vec nearby(testrng &rng, const vec &base, float reach)
{
    vec dir(frand(rng, -1, 1), frand(rng, -1, 1), frand(rng, -1, 1));
    if(dir.iszero()) dir = vec(1, 0, 0);
    return vec(base).madd(dir.normalize(), frand(rng, 0, reach));
}

enum { PAIRSPERKIND = 12500 };

TEST(PortalRefinement, AgreesWithLibccdOnEveryPairKind)
{
    // The fixed seed repeats the same pairs on every run, so a failure can be reproduced.
    testrng rng(2718);
    resetworld(10);
    ivec co(512, 512, 512);
    int csize;
    cube &leaf = lookupcube(co.x, co.y, co.z, 16, co, csize);
    agreement kinds[8];
    const vec base(500.5f, 480.25f, 520.75f);
    loopi(PAIRSPERKIND)
    {
        physent d1, d2;
        randbody(rng, d1, base);
        // Body height plus both half extents, a generous bound on the first body's size that
        // scales the spread of its partners.
        float reach1 = d1.eyeheight + d1.aboveeye + d1.xradius + d1.yradius;
        randbody(rng, d2, nearby(rng, base, reach1));
        mpr::EntOBB o1(&d1, 0);
        refshape b1 = refentbox(d1, 0, true);

        vec ext(frand(rng, 0.5f, 10), frand(rng, 0.5f, 10), frand(rng, 0.5f, 10));
        vec mc = nearby(rng, base, reach1 + ext.magnitude());
        float myaw = float(rng.below(24) * 15);
        mpr::ModelOBB mbox = { mc, ext, mpr::yawrotation(myaw) };
        agree("obb-model box", o1, b1, mbox, refbox(mc, ext, myaw), kinds[0]);
        // Both horizontal radii are equal because the reference is a round cylinder. Only then
        // does the polar-angle support point coincide with the farthest one, and the yaw stops
        // mattering.
        vec eext(ext.x, ext.x, ext.z);
        mpr::ModelEllipse mell = { mc, eext, mpr::yawrotation(myaw) };
        agree("obb-model ellipse", o1, b1, mell, refcylinder(mc, eext.x, eext.z), kinds[1]);

        agree("obb-obb", o1, b1, mpr::EntOBB(&d2, 0), refentbox(d2, 0, true), kinds[2]);
        float margin = rng.below(2) ? 0 : frand(rng, 0, 3);
        mpr::EntCylinder c2 = { &d2, margin };
        // The margin lengthens the cylinder downward only, so the reference needs its middle and
        // half height worked out again from the two ends.
        float lo = d2.pos.z - d2.eyeheight - margin, hi = d2.pos.z + d2.aboveeye;
        agree("obb-cylinder", o1, b1, c2, refcylinder(vec(d2.pos.x, d2.pos.y, (lo + hi) / 2), d2.radius, (hi - lo) / 2), kinds[3]);

        int size = 1 + rng.below(32);
        vec corner = nearby(rng, base, reach1 + size);
        // Cut to whole units, as cubes sit on the integer grid. For odd sizes the reference centre
        // is half a unit from SolidCube's integer one, but both cover the same box.
        corner = vec(ivec(corner));
        mpr::SolidCube scube = { corner, size };
        refshape rcube = refbox(vec(corner).add(size / 2.0f), vec(size / 2.0f), 0);
        physent d3;
        randbody(rng, d3, nearby(rng, vec(corner).add(size / 2.0f), reach1 + size));
        agree("solid-obb", scube, rcube, mpr::EntOBB(&d3, 0), refentbox(d3, 0, true), kinds[4]);
        mpr::EntCapsule cap = { &d3 };
        agree("solid-capsule", scube, rcube, cap, refcapsule(d3), kinds[6]);

        // The leaf is reshaped in place on each pass, so the clip planes and the hull corners must
        // both be taken after this, or the two libraries would judge different solids.
        randcorners(rng, leaf);
        clipplanes p;
        genclipplanes(leaf, co.x, co.y, co.z, csize, p);
        vec pts[8];
        leafcorners(leaf, co, csize, pts);
        refshape hull = refhull(pts, 8);
        mpr::CubePlanes planes = { p };
        physent d4;
        randbody(rng, d4, nearby(rng, vec(co).add(csize / 2.0f), 16 + 8));
        agree("planes-obb", planes, hull, mpr::EntOBB(&d4, 0), refentbox(d4, 0, true), kinds[5]);
        mpr::EntCapsule cap4 = { &d4 };
        agree("planes-capsule", planes, hull, cap4, refcapsule(d4), kinds[7]);
        // One failure ends the sampling, which keeps the log short; the tallies below are then
        // judged on the pairs made so far.
        if(HasFailure()) break;
    }
    // every kind meets both outcomes, and the excused borderline cases stay rare
    loopi(8)
    {
        // For a full run of 12500 pairs the overlaps must lie strictly between 1250 and 11250, and
        // fewer than 125 may be excused. Without this, a spread that nearly always hits or misses
        // would pass while testing little.
        EXPECT_GT(kinds[i].overlaps, kinds[i].pairs / 10) << i;
        EXPECT_LT(kinds[i].overlaps, kinds[i].pairs * 9 / 10) << i;
        EXPECT_LT(kinds[i].excluded, kinds[i].pairs / 100) << i;
    }
}

} // namespace
