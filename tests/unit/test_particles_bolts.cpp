// Lightning strips and the shader choices of fireballs and soft particles,
// with a fake camera and seeded random numbers.
#include <gtest/gtest.h>
#include "octatest.h"
#include "particlestest.h"

namespace {

// The jitter pattern, its timestamp and its settings are globals that outlive a test. SetUp sets
// clock and settings before setuplightning, which reads them, and clears lastlnjitter so that a
// new pattern is due at once.
struct BoltTest : ::testing::Test
{
    physent cam, *oldcamera = NULL;
    void SetUp() override
    {
        oldcamera = camera1;
        cam.pos = vec(0, -200, 50);
        camera1 = &cam;
        seedMT(77);
        lastmillis = 12345;
        lastlnjitter = 0;
        setvar("lnjittermillis", 100);
        setvar("lnjitterradius", 4);
        setuplightning();
    }
    void TearDown() override
    {
        setvar("lnjittermillis", 100);
        setvar("lnjitterradius", 4);
        camera1 = oldcamera;
    }
    // the points along a bolt: the middle of each vertex pair
    static int centres(const vec &o, const vec &d, vector<vec> &out)
    {
        vector<lightningvert> strip;
        int n = lightningstrip(o, d, 1, 1, strip);
        EXPECT_EQ(2 * (n + 1), strip.length());
        for(int i = 0; i + 1 < strip.length(); i += 2) out.add(vec(strip[i].pos).add(strip[i + 1].pos).mul(0.5f));
        return n;
    }
};

TEST_F(BoltTest, SegmentsFollowTheLengthWithinTwoAndSixtyFour)
{
    // One segment for each 8 units, rounded up: 17 / 8 gives 3 and 505 / 8 gives 64. Length 1 is
    // raised to 2, and 5000 is cut to 64.
    static const struct { float len; int segments; } cases[] = { { 1, 2 }, { 16, 2 }, { 17, 3 }, { 504, 63 }, { 505, 64 }, { 5000, 64 } };
    for(auto &c : cases)
    {
        vector<vec> pts;
        EXPECT_EQ(c.segments, centres(vec(0, 0, 0), vec(c.len, 0, 0), pts)) << c.len;
        // it starts and ends exactly at its two points
        EXPECT_NEAR(0, pts[0].magnitude(), 1e-3f);
        EXPECT_NEAR(0, pts.last().dist(vec(c.len, 0, 0)), 1e-3f);
    }
}

TEST_F(BoltTest, TheSameEndJittersAlikeAndNoRadiusIsStraight)
{
    // the same end-point sum and step, shifted: the same offsets from the line
    vector<vec> a, b, other;
    centres(vec(0, 0, 0), vec(100, 0, 0), a);
    // Both ends have coordinates that sum to 100, and the step between start and end is the same,
    // so the bolts may differ by the shift alone.
    centres(vec(3, -3, 0), vec(103, -3, 0), b);
    ASSERT_EQ(a.length(), b.length());
    float bent = 0;
    loopi(a.length())
    {
        EXPECT_NEAR(0, vec(b[i]).sub(a[i]).dist(vec(3, -3, 0)), 1e-3f) << i;
        bent = max(bent, fabsf(a[i].y) + fabsf(a[i].z));
    }
    // Guards the comparison above, which two straight bolts would pass as well.
    EXPECT_GT(bent, 0.1f);
    // another end: other offsets
    centres(vec(0, 0, 0), vec(100, 0, 1), other);
    float diff = 0;
    loopi(a.length()) diff = max(diff, fabsf(other[i].y - a[i].y));
    EXPECT_GT(diff, 0.1f);
    // a zero radius leaves the bolt straight, and finite
    setvar("lnjitterradius", 0);
    // Moves well past the period of 100, so that setuplightning renews the pattern under the new
    // radius.
    lastmillis += 1000;
    setuplightning();
    vector<vec> straight;
    centres(vec(0, 0, 0), vec(100, 0, 0), straight);
    loopi(straight.length())
    {
        // A NaN fails this comparison too, so it also covers the finite part.
        EXPECT_NEAR(0, straight[i].y, 1e-4f) << i;
        EXPECT_NEAR(0, straight[i].z, 1e-4f) << i;
    }
}

TEST_F(BoltTest, ThePatternRenewsByItsPeriodAndEveryFrameAtZero)
{
    int frame = lnjitterframe, renewed = lastlnjitter;
    // The time is rounded down to a whole period: 12345 becomes 12300. At 12400 exactly 100 ms
    // have passed, which is not yet enough; at 12401 the pattern renews and is stamped 12400.
    EXPECT_EQ(12300, renewed);
    lastmillis = 12400;
    setuplightning();
    EXPECT_EQ(frame, lnjitterframe);
    lastmillis = 12401;
    setuplightning();
    EXPECT_NE(frame, lnjitterframe);
    EXPECT_EQ(12400, lastlnjitter);
    // a zero period renews whenever time moves, and blends fully to the newest
    setvar("lnjittermillis", 0);
    loopi(3)
    {
        frame = lnjitterframe;
        lastmillis += 7;
        setuplightning();
        EXPECT_NE(frame, lnjitterframe);
        EXPECT_EQ(lastmillis, lastlnjitter);
    }
    vector<vec> pts;
    // The time since renewal and the period are both 0 here, so a plain quotient for the blend
    // would be 0 / 0.
    centres(vec(0, 0, 0), vec(100, 0, 0), pts);
    loopi(pts.length()) EXPECT_TRUE(std::isfinite(pts[i].y) && std::isfinite(pts[i].z)) << i;
}

TEST_F(BoltTest, TheTextureScrollsOneRepeatPerPeriod)
{
    vector<lightningvert> strip;
    // 3000 whole periods of 300 ms plus half of one: the whole ones must drop out, leaving -0.5
    // and not -3000.5.
    lastmillis = 3000 * 300 + 150;
    lightningstrip(vec(0, 0, 0), vec(100, 0, 0), 1, 1, strip);
    EXPECT_NEAR(-0.5f, strip[0].u, 1e-4f);
    // Vertex 2 is on the same side as vertex 0, one point further on. The scroll advances by the
    // nominal 8 units, although 100 units in 13 segments are about 7.7 each.
    EXPECT_NEAR(-0.5f + lnscrollscale * 8, strip[2].u, 1e-4f);
}

TEST(ParticleShaders, ChosenByPassDepthEffectsAndStyle)
{
    // Glare wins over everything about depth: the third case has all the soft flags set and still
    // gets no soft suffix. Otherwise 8 marks the lack of 16 bit depth and comes before rect.
    static const struct { bool glare, soft, soft16, rect, flat; const char *name; } cases[] = {
        { false, false, false, false, false, "explosion3d" },
        { false, false, false, false, true, "explosion2d" },
        { true, true, true, true, false, "explosion3dglare" },
        { true, false, false, false, true, "explosion2dglare" },
        { false, true, true, false, false, "explosion3dsoft" },
        { false, true, false, false, true, "explosion2dsoft8" },
        { false, true, true, true, true, "explosion2dsoftrect" },
        { false, true, false, true, false, "explosion3dsoft8rect" },
    };
    for(auto &c : cases) EXPECT_STREQ(c.name, explosionshadername(c.glare, c.soft, c.soft16, c.rect, c.flat));
    // The format decides the 8 and the target decides rect, independently of each other.
    static const struct { GLenum target, format; const char *name; } soft[] = {
        { GL_TEXTURE_2D, GL_RGB16, "particlesoft" },
        { GL_TEXTURE_2D, GL_RGB16F_ARB, "particlesoft" },
        { GL_TEXTURE_2D, 0x8886, "particlesoft" },
        { GL_TEXTURE_2D, GL_RGBA8, "particlesoft8" },
        { GL_TEXTURE_RECTANGLE_ARB, GL_RGB16, "particlesoftrect" },
        { GL_TEXTURE_RECTANGLE_ARB, GL_RGB, "particlesoft8rect" },
    };
    for(auto &c : soft) EXPECT_STREQ(c.name, softparticleshadername(c.target, c.format));
}

}
