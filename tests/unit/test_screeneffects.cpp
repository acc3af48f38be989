// The damage compass and flash: sectors, strengths and fade times computed by hand.
#include <gtest/gtest.h>
#include "engine.h"

namespace {

// Both camera1 and dcompass are globals, so they are put back after each test; otherwise camera1
// would point at a dead fixture.
struct DamageCompass : ::testing::Test
{
    physent cam, *saved = NULL;
    void SetUp() override
    {
        saved = camera1;
        cam.pos = vec(100, 100, 100);
        camera1 = &cam;
        memset(dcompass, 0, sizeof(dcompass));
    }
    void TearDown() override { camera1 = saved; memset(dcompass, 0, sizeof(dcompass)); }
    // Gives the one lit sector, -1 for none and -2 for several, so a match also proves that the
    // other seven stayed dark.
    int lit() const { int s = -1; loopi(8) if(dcompass[i] > 0) { if(s >= 0) return -2; s = i; } return s; }
};

TEST_F(DamageCompass, DamageLightsTheSectorOfItsDirection)
{
    // the damage comes from along +y (yaw 0); the camera's yaw sets the difference
    struct { float camyaw; vec from; int sector; } cases[] = {
        { 0, vec(100, 200, 100), 0 },
        { -22.4f, vec(100, 200, 100), 0 },
        { -22.5f, vec(100, 200, 100), 1 },
        { 180, vec(100, 200, 100), 4 },
        { -180, vec(100, 200, 100), 4 },
        { 22.4f, vec(100, 200, 100), 0 },
        { 22.6f, vec(100, 200, 100), 7 },
        { -90, vec(100, 200, 100), 2 },
        { -405, vec(100, 200, 100), 1 },
        // nearer than 4: the camera's own direction, whatever the side
        { 123, vec(100, 97, 100), 0 },
        { 123, vec(103.9f, 100, 100), 0 },
    };
    // Eight sectors of 45 degrees are each centred on their direction. Camera yaw 22.6 gives a
    // difference of -22.6, or 337.4; adding half a sector makes 359.9, which falls in sector 7.
    for(auto &c : cases)
    {
        memset(dcompass, 0, sizeof(dcompass));
        cam.yaw = c.camyaw;
        damagecompass(10, c.from);
        EXPECT_EQ(c.sector, lit()) << "camera yaw " << c.camyaw;
    }
}

TEST_F(DamageCompass, StrengthsCountTheMinimumAndCapAtOne)
{
    cam.yaw = 0;
    vec ahead(100, 200, 100);
    // The second hit adds 0.5 for 100 damage, or 1/200 a point. At that rate 10 damage would give
    // 0.05, so the minimum of 0.125 counts instead.
    damagecompass(10, ahead);
    EXPECT_FLOAT_EQ(0.125f, dcompass[0]);
    damagecompass(100, ahead);
    EXPECT_FLOAT_EQ(0.625f, dcompass[0]);
    damagecompass(300, ahead);
    EXPECT_FLOAT_EQ(1, dcompass[0]);
    memset(dcompass, 0, sizeof(dcompass));
    damagecompass(300, ahead);
    EXPECT_FLOAT_EQ(1, dcompass[0]);
    setvar("damagecompass", 0);
    // This hit comes from behind, because sector 0 is still full from the hit before and could not
    // show a change.
    damagecompass(300, vec(100, 0, 100));
    EXPECT_EQ(0, dcompass[4]);
    setvar("damagecompass", 1);
}

TEST(ScreenEffects, ArrowsFadeOnTheirLogarithmicScale)
{
    // full strength lasts the fade time; 1/31 is a fifth of the scale
    EXPECT_GT(fadedcompass(1, 999), 0);
    EXPECT_EQ(0, fadedcompass(1, 1000));
    // What falls evenly with time is log2(1 + 31 * strength), from 5 to 0. Halfway, 2.5 is left,
    // and 2^2.5 is sqrt(32).
    EXPECT_NEAR((sqrtf(32) - 1) / 31, fadedcompass(1, 500), 1e-5f);
    EXPECT_GT(fadedcompass(1 / 31.0f, 199), 0);
    EXPECT_EQ(0, fadedcompass(1 / 31.0f, 201));
    // 3/31 stands at log2(4) = 2; 200 ms takes 1 away, which leaves (2^1 - 1) / 31.
    EXPECT_NEAR(1 / 31.0f, fadedcompass(3 / 31.0f, 200), 1e-5f);
}

TEST(ScreenEffects, DamageBlendExtendsTheFlash)
{
    int savedlast = lastmillis;
    // Each point of damage is worth 7 ms, with damage held to 10..100: 1 counts as 10 and gives
    // 70, 500 counts as 100 and gives 700.
    struct { int damage, ms; } cases[] = { { 50, 350 }, { 500, 700 }, { 1, 70 }, { 100, 700 }, { 10, 70 } };
    for(auto &c : cases)
    {
        lastmillis = 5000;
        damageblendmillis = 0;
        damageblend(c.damage);
        EXPECT_EQ(5000 + c.ms, damageblendmillis) << c.damage;
        // a flash still running is extended from its end
        lastmillis = 5010;
        damageblend(c.damage);
        EXPECT_EQ(5000 + 2 * c.ms, damageblendmillis) << c.damage;
    }
    // The last case left a flash running, so this shows that switching the variable off also ends
    // it.
    setvar("damagescreen", 0);
    EXPECT_EQ(0, damageblendmillis);
    damageblend(50);
    EXPECT_EQ(0, damageblendmillis);
    setvar("damagescreen", 1);
    lastmillis = savedlast;
}

TEST(ScreenEffects, LiquidOverlayColours)
{
    bvec savedlava = lavacolor, savedwater = watercolor;
    lavacolor = bvec(255, 64, 0);
    vec lava = liquidoverlaycolour(MAT_LAVA);
    // Red stays full, while green at about 64/255 = 0.25 and blue at 0 are both raised to the
    // floor of 0.4.
    EXPECT_FLOAT_EQ(1, lava.x);
    EXPECT_FLOAT_EQ(0.4f, lava.y);
    EXPECT_FLOAT_EQ(0.4f, lava.z);
    // k = 128 * 7 / 8 + 32 = 144
    watercolor = bvec(128, 100, 20);
    vec water = liquidoverlaycolour(MAT_WATER);
    EXPECT_FLOAT_EQ(128 / 144.0f, water.x);
    EXPECT_FLOAT_EQ(100 / 144.0f, water.y);
    EXPECT_FLOAT_EQ(0.4f, water.z);
    vec air = liquidoverlaycolour(MAT_AIR);
    EXPECT_EQ(vec(1, 1, 1), air);
    lavacolor = savedlava;
    watercolor = savedwater;
}

} // namespace
