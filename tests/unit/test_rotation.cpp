// Quaternions, dual quaternions and 3x4 matrices against rotations the test
// computes itself in double precision (Rodrigues' formula and Hamilton
// products written out here).
#include <gtest/gtest.h>
#include <cmath>
#include "geom.h"

namespace {

struct dq4 { double x, y, z, w; };

// Composes turns right to left: as a rotation, the result applies q first and then p. For example
// i times j, p.x = 1 and q.y = 1, gives z = 1, while the swapped order gives z = -1.
dq4 hamilton(const dq4 &p, const dq4 &q)
{
    return { p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
             p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
             p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
             p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z };
}
// Equals the inverse only for a unit quaternion, since nothing is divided by the length here.
dq4 conj(const dq4 &q) { return { -q.x, -q.y, -q.z, q.w }; }
dq4 of(const quat &q) { return { q.x, q.y, q.z, q.w }; }

// v turned by angle about the unit axis k
void rodrigues(const double k[3], double angle, const double v[3], double out[3])
{
    // kv is the length of v along k. That part survives the turn, while the rest is mixed from v
    // and k x v. A quarter turn of (1, 0, 0) about z has kv = 0 and k x v = (0, 1, 0), so the
    // result is (0, 1, 0).
    double c = cos(angle), s = sin(angle), kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    double kxv[3] = { k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0] };
    loopi(3) out[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1 - c);
}

// One sequence shared by all tests here, so the poses a test gets depend on how many draws ran
// before it. The fixed start makes a full run in the same order repeatable.
uint seed = 7;
// The multiplication wraps in unsigned arithmetic. The low 8 bits are dropped because they repeat
// with short periods, and the next 16 give a value from lo to hi with both ends possible.
double drand(double lo, double hi) { seed = seed * 1103515245u + 12345u; return lo + (hi - lo) * ((seed >> 8) & 0xFFFF) / 65535.0; }

struct Pose { double axis[3], angle, t[3], v[3]; };
Pose randompose()
{
    Pose p;
    double len;
    // Axes shorter than 0.1 are drawn again, so the division below never meets a length near zero.
    do { loopi(3) p.axis[i] = drand(-1, 1); len = sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]); } while(len < 0.1);
    loopi(3) p.axis[i] /= len;
    // Stays just inside a half turn either way.
    p.angle = drand(-3.1, 3.1);
    loopi(3) { p.t[i] = drand(-5, 5); p.v[i] = drand(-5, 5); }
    return p;
}
vec tovec(const double d[3]) { return vec(float(d[0]), float(d[1]), float(d[2])); }

void expectvec(const double want[3], const vec &got, double eps)
{
    EXPECT_NEAR(want[0], got.x, eps); EXPECT_NEAR(want[1], got.y, eps); EXPECT_NEAR(want[2], got.z, eps);
}

} // namespace

struct RestoreCase { float x, y, z, w; bool negative; };
static const RestoreCase restorecases[] = {
    { 0, 0, 0, -1, true },
    { 1, 0, 0, 0, true },          // radicand 0: the negative root is -0
    { 0.6f, 0.8f, 0.1f, 0, false },  // radicand below 0: plain +0
    { 0.6f, 0, 0, -0.8f, true },
};

TEST(Rotation, RestoreWTakesTheNegativeRootAndZeroForLongVectors)
{
    for(const RestoreCase &c : restorecases)
    {
        // The 5 is a filler that restorew must replace. For (0.6, 0, 0) the radicand is 1 - 0.36 =
        // 0.64, so w becomes -0.8.
        quat q(c.x, c.y, c.z, 5);
        q.restorew();
        EXPECT_NEAR(c.w, q.w, 1e-6f) << c.x << " " << c.y << " " << c.z;
        // -0 and +0 compare equal above, so only the sign bit tells the zero cases apart.
        EXPECT_EQ(c.negative, std::signbit(q.w)) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(Rotation, AxisAngleQuaternion)
{
    // The axis is not quite of unit length, which must not matter: the sine of a zero angle
    // removes it and leaves the exact identity.
    quat z(vec(0.3f, -0.5f, 0.8f), 0);
    EXPECT_EQ(0, z.x); EXPECT_EQ(0, z.y); EXPECT_EQ(0, z.z); EXPECT_EQ(1, z.w);
    quat h(vec(0, 0, 1), float(M_PI));
    EXPECT_NEAR(0, h.w, 1e-6f);
    EXPECT_NEAR(1, h.z, 1e-6f);
}

TEST(Rotation, DualQuaternionTransformsAndInvertsLikeRodrigues)
{
    loop(n, 200)
    {
        Pose p = randompose();
        quat q(tovec(p.axis), float(p.angle));
        dualquat d(q, tovec(p.t));
        double r[3];
        // The reference point is turned first and then shifted, the order the dual quaternion and
        // its matrix must both follow.
        rodrigues(p.axis, p.angle, p.v, r);
        loopi(3) r[i] += p.t[i];
        expectvec(r, d.transform(tovec(p.v)), 1e-4);
        matrix3x4 m(d);
        expectvec(r, m.transform(tovec(p.v)), 1e-4);

        dualquat inv = d;
        inv.invert();
        expectvec(p.v, inv.transform(tovec(r)), 1e-4);

        // followed by a translation
        dualquat moved = d;
        moved.translate(vec(1, -2, 3));
        double r2[3] = { r[0] + 1, r[1] - 2, r[2] + 3 };
        expectvec(r2, moved.transform(tovec(p.v)), 1e-4);
    }
}

TEST(Rotation, InvertRemovesTheNonRigidPart)
{
    // a real part of unit length with a dual part not orthogonal to it: the
    // product with the inverse must still be the identity (1, 0)
    loop(n, 50)
    {
        Pose p = randompose();
        quat q(tovec(p.axis), float(p.angle));
        dualquat d(q, tovec(p.t));
        float lambda = float(drand(-2, 2));
        // The real part has unit length, so this raises its dot product with the dual part from
        // about 0 to about lambda.
        d.dual.madd(d.real, lambda);
        dualquat inv = d;
        inv.invert();
        dq4 real = hamilton(of(d.real), of(inv.real));
        // The dual part of a product is real * inv.dual + dual * inv.real. Neither term need
        // vanish alone, so the checks below add them.
        dq4 dual = hamilton(of(d.real), of(inv.dual));
        dq4 dual2 = hamilton(of(d.dual), of(inv.real));
        EXPECT_NEAR(1, real.w, 1e-5);
        EXPECT_NEAR(0, dual.x + dual2.x, 1e-4);
        EXPECT_NEAR(0, dual.y + dual2.y, 1e-4);
        EXPECT_NEAR(0, dual.z + dual2.z, 1e-4);
        EXPECT_NEAR(0, dual.w + dual2.w, 1e-4);
    }
}

TEST(Rotation, MulOrientKeepsPerpendicularTranslations)
{
    dualquat d(quat(vec(0, 1, 0), 0.7f), vec(2, 0, 1));
    dualquat same = d;
    // Multiplying by the identity must not even round, hence the exact comparison.
    same.mulorient(quat(0, 0, 0, 1));
    loopi(4) { EXPECT_EQ(d.real[i], same.real[i]); EXPECT_EQ(d.dual[i], same.dual[i]); }

    // translation (3, 4, 0) is perpendicular to the turn about z
    dualquat t(quat(vec(1, 0, 0), 0.4f), vec(3, 4, 0));
    quat q(vec(0, 0, 1), 1.1f);
    t.mulorient(q);
    // The dual part is half the translation times the real part, so multiplying by the conjugate
    // leaves half the translation. The checks double it.
    dq4 tr = hamilton(of(t.dual), conj(of(t.real)));
    EXPECT_NEAR(3, 2 * tr.x, 1e-5);
    EXPECT_NEAR(4, 2 * tr.y, 1e-5);
    EXPECT_NEAR(0, 2 * tr.z, 1e-5);
    // and the rotation is q applied after the old one
    dq4 want = hamilton(of(q), of(quat(vec(1, 0, 0), 0.4f)));
    EXPECT_NEAR(want.x, t.real.x, 1e-6); EXPECT_NEAR(want.w, t.real.w, 1e-6);
}

TEST(Rotation, AccumulateAndAntipodalSigns)
{
    dualquat d(quat(vec(0, 0, 1), 0.5f), vec(1, 2, 3));
    dualquat target = d, away = d;
    // Negating all eight numbers leaves the same transform. accumulate has to notice the opposite
    // sign and add 0.25 d, giving 1.25 d, where a plain sum would give 0.75 d.
    away.mul(-1);
    target.accumulate(away, 0.25f);
    loopi(4) { EXPECT_NEAR(1.25f * d.real[i], target.real[i], 1e-6f); EXPECT_NEAR(1.25f * d.dual[i], target.dual[i], 1e-6f); }

    dualquat zero;
    zero.real = quat(0, 0, 0, 0); zero.dual = quat(0, 0, 0, 0);
    // Against an all-zero sum the dot product is 0, so no sign is flipped and away keeps its own.
    zero.accumulate(away, 0.5f);
    loopi(4) EXPECT_NEAR(0.5f * away.real[i], zero.real[i], 1e-6f);

    dualquat ortho(quat(1, 0, 0, 0), vec(0, 0, 0)), ref(quat(0, 0, 0, 1), vec(0, 0, 0));
    // These real parts are orthogonal, and a dot product of exactly 0 must not cause a flip.
    ortho.fixantipodal(ref);
    EXPECT_EQ(1, ortho.real.x);
    EXPECT_FALSE(std::signbit(ortho.real.x));
    dualquat flipped = away;
    flipped.fixantipodal(d);
    loopi(4) EXPECT_EQ(d.real[i], flipped.real[i]);
}

TEST(Rotation, MatrixOfABlendDividesBySquaredLength)
{
    loop(n, 50)
    {
        Pose p = randompose();
        dualquat d(quat(tovec(p.axis), float(p.angle)), tovec(p.t));
        dualquat twice = d;
        // Products of two components grow by 4 here, as does the squared length, so the matrix
        // stays the same.
        twice.mul(2);
        matrix3x4 a(d), b(twice);
        loopi(4) { EXPECT_NEAR(a.a[i], b.a[i], 1e-5f); EXPECT_NEAR(a.b[i], b.b[i], 1e-5f); EXPECT_NEAR(a.c[i], b.c[i], 1e-5f); }
    }
}

TEST(Rotation, MatrixProductMayOverwriteItsLeftFactor)
{
    Pose p = randompose(), q = randompose();
    matrix3x4 a(dualquat(quat(tovec(p.axis), float(p.angle)), tovec(p.t)));
    matrix3x4 b(dualquat(quat(tovec(q.axis), float(q.angle)), tovec(q.t)));
    matrix3x4 ab;
    ab.mul(a, b);
    matrix3x4 inplace = a;
    // The destination is also the left operand, so mul must not overwrite an entry it still has to
    // read.
    inplace.mul(inplace, b);
    vec v(0.3f, -1.2f, 2.5f);
    vec want = a.transform(b.transform(v));
    vec got1 = ab.transform(v), got2 = inplace.transform(v);
    EXPECT_NEAR(want.x, got1.x, 1e-4f); EXPECT_NEAR(want.y, got1.y, 1e-4f); EXPECT_NEAR(want.z, got1.z, 1e-4f);
    EXPECT_NEAR(want.x, got2.x, 1e-4f); EXPECT_NEAR(want.y, got2.y, 1e-4f); EXPECT_NEAR(want.z, got2.z, 1e-4f);
}

TEST(Rotation, QuaternionFromMatrixInEveryBranch)
{
    // near-half turns about x, y and z reach the three branches after the trace
    const double axes[4][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0.6, 0, 0.8 } };
    // The trace is 1 + 2 cos(angle): about 2.76 for 0.5, but about -0.98 and -1.0 for the other
    // two, which leads to the branches chosen by the largest diagonal entry.
    const double angles[3] = { 0.5, 3.0, -3.1 };
    for(const auto &ax : axes) for(double angle : angles)
    {
        quat q(tovec(ax), float(angle));
        matrix3x4 m(dualquat(q, vec(0, 0, 0)));
        quat back(m);
        float dot = back.dot(q);
        // q and -q are the same rotation, so either sign of the result is accepted.
        EXPECT_NEAR(1, fabsf(dot), 1e-4f) << ax[0] << ax[1] << ax[2] << " " << angle;
    }
    glmatrixf g;
    EXPECT_EQ(&g, &g.identity());
    // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
    loopi(16) EXPECT_EQ((i % 5) == 0 ? 1 : 0, g[i]);
}
