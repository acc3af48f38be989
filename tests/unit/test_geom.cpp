/*
 * Checks the ray, cylinder, plane, matrix and rotation maths in three ways: against values worked
 * out by hand, against a slow sampled search, and by comparing several routes to the same result.
 * Random input comes from a small generator that each test using it seeds first, so the tests do
 * not depend on the order they run in. Comparisons allow for float rounding except where the
 * result must be exact.
 */
#include <gtest/gtest.h>
#include "geom.h"

// the tests keep their own generator so they do not depend on the global one
static uint testseed = 1;
static void seedtest(uint s) { testseed = s; }
// The multiplication wraps at 32 bits by design. Bits 8 to 23 give 0 to 65535, so the result runs
// from 0 to scale with both ends possible.
static float frand(float scale) { testseed = testseed * 1103515245u + 12345u; return float((testseed >> 8) & 0xFFFF) / 65535.0f * scale; }

static void expectnear(const vec &a, const vec &b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps); EXPECT_NEAR(a.y, b.y, eps); EXPECT_NEAR(a.z, b.z, eps);
}

// orient is twice the axis number plus one for the high side: a ray along +x enters by face 0,
// along -x by face 1, and along -z by face 5.
struct RayCase { vec o, ray; bool hit; float t; int orient; };
// The box is the unit cube at the origin. From x = 5 towards -x the high face at 1 is 4 away. The
// last row counts as a hit with t = -5, so a caller that wants hits in front must check the sign
// of t.
static const RayCase raycases[] = {
    { vec(-5, 0.5f, 0.5f), vec(1, 0, 0), true, 5, 0 },
    { vec(5, 0.5f, 0.5f), vec(-1, 0, 0), true, 4, 1 },
    { vec(0.5f, 0.5f, 3), vec(0, 0, -1), true, 2, 5 },
    { vec(-5, 1, 1), vec(1, 0, 0), true, 5, 0 },       // grazing the edge counts
    { vec(-5, 1.01f, 0.5f), vec(1, 0, 0), false, 0, 0 },
    { vec(5, 0.5f, 0.5f), vec(1, 0, 0), true, -5, 0 },  // box behind the origin
};

TEST(RayRect, HitsTheFaceFacingTheRay)
{
    for(const RayCase &c : raycases)
    {
        float t = 0; int orient = -1;
        bool hit = rayrectintersect(vec(0, 0, 0), vec(1, 1, 1), c.o, c.ray, t, orient);
        ASSERT_EQ(c.hit, hit) << c.o.x << " " << c.o.y << " " << c.o.z;
        if(hit) { EXPECT_FLOAT_EQ(c.t, t); EXPECT_EQ(c.orient, orient); }
    }
}

// brute force: the smallest t in [0,1] at which the segment point is inside the capped cylinder
static bool sampledcylinder(const vec &from, const vec &to, const vec &start, const vec &end, float radius, float &t)
{
    vec axis = vec(end).sub(start);
    float len = axis.magnitude();
    axis.div(len);
    // Samples lie 1/20000 of the segment apart, so the t found here trails the true entry by at
    // most about 5e-5, well within the 2e-3 allowed below.
    const int steps = 20000;
    loopi(steps + 1)
    {
        float s = float(i) / steps;
        vec p = vec().lerp(from, to, s).sub(start);
        float along = p.dot(axis);
        // Taking away the part along the axis leaves the offset from it, whose length is compared
        // with the radius.
        vec radial = vec(p).madd(axis, -along);
        if(along >= 0 && along <= len && radial.magnitude() <= radius) { t = s; return true; }
    }
    return false;
}

TEST(LineCylinder, AgreesWithSampling)
{
    seedtest(1234);
    int hits = 0;
    loopi(400)
    {
        vec from(frand(20) - 10, frand(20) - 10, frand(20) - 10), to(frand(20) - 10, frand(20) - 10, frand(20) - 10);
        // The ends lie on z = -3 and z = 3, so the axis is at least 6 long and dividing by its
        // length is well defined.
        vec start(frand(4) - 2, frand(4) - 2, -3), end(frand(4) - 2, frand(4) - 2, 3);
        float radius = 1 + frand(2);
        float t = -1, st = -1;
        bool hit = linecylinderintersect(from, to, start, end, radius, t);
        bool shit = sampledcylinder(from, to, start, end, radius, st);
        // allow for the sampling step at the rim
        if(hit != shit)
        {
            // Take t from whichever method reported a hit; the other one has no point to offer.
            float dt = hit ? t : st;
            vec p = vec().lerp(from, to, dt);
            vec axis = vec(end).sub(start).normalize();
            vec rel = vec(p).sub(start);
            float along = rel.dot(axis), rad = vec(rel).madd(axis, -along).magnitude();
            // This is 40 sampling steps. A disagreement is accepted if the point lies that close
            // to the side or to either cap, where a grazing segment can slip between samples.
            float slack = 2e-3f * from.dist(to);
            EXPECT_TRUE(fabsf(rad - radius) < slack || fabsf(along) < slack || fabsf(along - vec(end).sub(start).magnitude()) < slack) << i;
            continue;
        }
        if(hit) { hits++; EXPECT_NEAR(st, t, 2e-3f) << i; }
    }
    // Without this the test would also pass if both methods missed every time.
    EXPECT_GT(hits, 40);
}

TEST(LineCylinder, InsideStartsAtZeroAndParallelOutsideMisses)
{
    float t = -1;
    // A start inside the cylinder reports t = 0, not the point where the segment leaves.
    EXPECT_TRUE(linecylinderintersect(vec(0, 0, 1), vec(5, 0, 1), vec(0, 0, 0), vec(0, 0, 4), 1, t));
    EXPECT_EQ(0, t);
    EXPECT_FALSE(linecylinderintersect(vec(3, 0, -1), vec(3, 0, 5), vec(0, 0, 0), vec(0, 0, 4), 1, t));
    EXPECT_TRUE(linecylinderintersect(vec(0.5f, 0, -2), vec(0.5f, 0, 6), vec(0, 0, 0), vec(0, 0, 4), 1, t));
    // The segment runs from z = -2 to 6 and enters through the cap at z = 0, which is 2/8 of the
    // way.
    EXPECT_NEAR(0.25f, t, 1e-5f);
}

TEST(Matrix, InverseTimesOriginalIsIdentity)
{
    seedtest(99);
    loop(n, 50)
    {
        glmatrixf m, inv, prod;
        loopi(16) m.v[i] = frand(4) - 2;
        ASSERT_TRUE(inv.invert(m));
        prod.mul(m, inv);
        // In a 4x4 matrix of 16 values the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
        loopi(16) EXPECT_NEAR(i % 5 == 0 ? 1.0f : 0.0f, prod.v[i], 1e-3f) << n << " " << i;
    }
    glmatrixf id, r;
    id.identity();
    EXPECT_TRUE(r.invert(id));
    loopi(16) EXPECT_EQ(id.v[i], r.v[i]);
    glmatrixf z = id;
    // Four zeroes in a row of storage wipe out a whole line of the matrix, so it has no inverse
    // and invert must return false.
    loopi(4) z.v[4 + i] = 0;
    EXPECT_FALSE(r.invert(z));
}

TEST(Plane, ThroughThreePoints)
{
    plane p;
    // A preset value shows that failure on coinciding points zeroes the normal but leaves offset
    // untouched.
    p.offset = 7;
    EXPECT_FALSE(p.toplane(vec(1, 1, 1), vec(1, 1, 1), vec(1, 1, 1)));
    EXPECT_TRUE(p.iszero());
    EXPECT_EQ(7, p.offset);
    ASSERT_TRUE(p.toplane(vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)));
    expectnear(vec(0, 0, 1), p);
    EXPECT_EQ(0, p.offset);
    // The order of the points sets the side the normal faces. Here (0,3,0) x (3,0,0) points to -z,
    // and the offset is minus the normal times a point: -(-1 * 2) = 2.
    ASSERT_TRUE(p.toplane(vec(0, 0, 2), vec(0, 3, 2), vec(3, 0, 2)));
    expectnear(vec(0, 0, -1), p);
    EXPECT_FLOAT_EQ(2, p.offset);
    EXPECT_FLOAT_EQ(0, p.dist(vec(5, -4, 2)));
}

TEST(Rotation, AxisAngleMatchesMatrixAndQuaternion)
{
    vec x(1, 0, 0);
    expectnear(vec(0, 1, 0), vec(x).rotate(float(M_PI / 2), vec(0, 0, 1)));
    expectnear(vec(0, 1, 0), vec(x).rotate_around_z(float(M_PI / 2)));
    seedtest(5);
    loop(n, 50)
    {
        vec axis = vec(frand(2) - 1, frand(2) - 1, frand(2) - 1).normalize();
        float angle = frand(6.28f);
        vec p(frand(10) - 5, frand(10) - 5, frand(10) - 5);
        glmatrixf m;
        m.identity();
        m.rotate(angle, axis);
        vec viamatrix;
        // The matrix result is the reference for the vector, quaternion, matrix3x4 and dual
        // quaternion versions below.
        m.transform(p, viamatrix);
        expectnear(viamatrix, vec(p).rotate(angle, axis), 1e-3f);
        quat q(axis, angle);
        expectnear(viamatrix, q.rotate(p), 1e-3f);
        matrix3x4 rm(q, vec(1, 2, 3));
        expectnear(vec(viamatrix).add(vec(1, 2, 3)), rm.transform(p), 1e-3f);
        dualquat dq(q, vec(1, 2, 3));
        expectnear(vec(viamatrix).add(vec(1, 2, 3)), dq.transform(p), 1e-3f);
        expectnear(vec(1, 2, 3), matrix3x4(dq).gettranslation(), 1e-3f);
        // The inverse must undo both the turn and the shift, so a transformed point comes back to
        // p.
        dualquat inv = dq;
        inv.invert();
        expectnear(p, inv.transform(dq.transform(p)), 1e-3f);
        quat back(rm);
        // q and -q are the same rotation, and the conversion from a matrix may yield either, so
        // the sign is matched before comparing.
        if(back.dot(q) < 0) back.neg();
        EXPECT_NEAR(1, back.dot(q), 1e-3f);
    }
}
