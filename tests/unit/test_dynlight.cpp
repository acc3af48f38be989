// Dynamic lights on a scratch world: ageing by the clock, the order of the
// light list, the choice of close lights, vertex-array masks, the shader
// parameters they bind and the light they add to models.
#include <gtest/gtest.h>
#include <cmath>
#include "octatest.h"

namespace {

struct DynlightTest : ::testing::Test
{
    physent cam;
    int oldpath = 0, oldmillis = 0, oldmax = 0, oldff = 0;
    physent *oldcamera = NULL;
    plane oldview[5];
    void SetUp() override
    {
        // no view: a view another test left would cull the lights
        memcpy((void *)oldview, (void *)vfcP, sizeof(oldview));
        memset((void *)vfcP, 0, sizeof(oldview));
        oldpath = renderpath;
        oldmillis = lastmillis;
        oldcamera = camera1;
        oldmax = maxdynlights;
        oldff = ffdynlights;
        renderpath = RENDERPATH_GLSL;
        maxdynlights = 3;
        ffdynlights = 5;
        lastmillis = 1000;
        // solid rock below z = 512 in cubes of 64, open air above: inner faces are hidden
        resetworld(10);
        for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) for(int z = 0; z < 512; z += 64) setblock(x, y, z, 64, 1);
        allchanged(false);
        cam.pos = vec(512, 512, 600);
        camera1 = &cam;
        dynlights.setsize(0);
        closedynlights.setsize(0);
    }
    void TearDown() override
    {
        dynlights.setsize(0);
        closedynlights.setsize(0);
        renderpath = oldpath;
        lastmillis = oldmillis;
        camera1 = oldcamera;
        maxdynlights = oldmax;
        ffdynlights = oldff;
        memcpy((void *)vfcP, (void *)oldview, sizeof(oldview));
        resetworld(10);
    }
    // a light that touches the floor, x along the room
    static void floorlight(float x, float radius = 20, int fade = 0)
    {
        adddynlight(vec(x, 512, 520), radius, vec(0.3f, 0.3f, 0.3f), fade);
    }
    static void age(int ms)
    {
        lastmillis += ms;
        loopi(dynlights.length()) { dynlights[i].calcradius(); dynlights[i].calccolor(); }
    }
};

struct agecase
{
    int flags, fade, peak;
    float initradius, radius;
    int at;  // ms after creation
    float wantradius, wantcolor;  // colour channel of a full 0.3, initial 0.1
};
// expected values worked out by hand from the rules, not the code
static const agecase agecases[] = {
    { 0, 0, 0, 5, 40, 0, 40, 0.3f },                       // no timing: full at once
    { 0, 1000, 0, 0, 40, 250, 40, 0.3f * 0.75f },          // fading colour
    { DL_SHRINK, 1000, 0, 0, 40, 250, 30, 0.3f * 0.75f },   // shrinking radius
    { DL_SHRINK, 1000, 0, 0, 40, 1000, 0, 0 },             // nothing left at expiry
    { DL_EXPAND, 500, 500, 10, 50, 500, 30, 0.3f },         // grows over the whole life
    { 0, 600, 400, 0, 40, 100, 10, 0.15f },                // rising: a quarter up
    { 0, 600, 400, 0, 40, 400, 40, 0.3f },                 // peak reached
    { 0, 600, 400, 0, 40, 700, 40, 0.15f },                // half way through fading
    { DL_FLASH, 600, 400, 0, 40, 0, 40, 0.3f },            // flash: full colour and radius at once
    { DL_FLASH | DL_SHRINK, 600, 400, 0, 40, 0, 40 * 1000 / 600.0f, 0.3f },
    { DL_FLASH | DL_SHRINK, 0, 400, 0, 40, 200, 40, 0.3f }, // no fading phase: keeps its radius
};

TEST_F(DynlightTest, RadiusAndColourFollowTheClock)
{
    for(const agecase &c : agecases)
    {
        dynlights.setsize(0);
        lastmillis = 1000;
        adddynlight(vec(512, 512, 520), c.radius, vec(0.3f, 0.3f, 0.3f), c.fade, c.peak, c.flags, c.initradius, vec(0.1f, 0.1f, 0.1f));
        ASSERT_EQ(1, dynlights.length());
        age(c.at);
        const dynlight &d = dynlights[0];
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " fade " << c.fade << " peak " << c.peak << " at " << c.at);
        EXPECT_TRUE(std::isfinite(d.curradius));
        EXPECT_NEAR(c.wantradius, d.curradius, 1e-3f);
        EXPECT_NEAR(c.wantcolor, d.curcolor.x, 0.0015f);
    }
    // a channel on a multiple of 1/256 is lifted by a thousandth
    dynlights.setsize(0);
    adddynlight(vec(512, 512, 520), 10, vec(0.5f, 0.25f, 0.3f));
    age(0);
    EXPECT_FLOAT_EQ(0.501f, dynlights[0].curcolor.x);
    EXPECT_FLOAT_EQ(0.251f, dynlights[0].curcolor.y);
    EXPECT_FLOAT_EQ(0.3f, dynlights[0].curcolor.z);
}

TEST_F(DynlightTest, OrderedByExpiryAndClearedWhenDue)
{
    adddynlight(vec(500, 512, 520), 10, vec(1, 0, 0), 300);
    adddynlight(vec(501, 512, 520), 10, vec(1, 0, 0), 100);
    adddynlight(vec(502, 512, 520), 10, vec(1, 0, 0), 300);
    adddynlight(vec(503, 512, 520), 10, vec(1, 0, 0), 100, 0, 0, 0, vec(0, 0, 0), &cam);
    ASSERT_EQ(4, dynlights.length());
    const float order[] = { 501, 503, 500, 502 };
    loopi(4) EXPECT_EQ(order[i], dynlights[i].o.x) << i;
    // expiry equal to the clock is due
    lastmillis += 100;
    cleardynlights();
    ASSERT_EQ(2, dynlights.length());
    EXPECT_EQ(500, dynlights[0].o.x);
    adddynlight(vec(504, 512, 520), 10, vec(1, 0, 0), 200, 0, 0, 0, vec(0, 0, 0), &cam);
    physent other;
    adddynlight(vec(505, 512, 520), 10, vec(1, 0, 0), 200, 0, 0, 0, vec(0, 0, 0), &other);
    removetrackeddynlights(&cam);
    EXPECT_EQ(3, dynlights.length());
    removetrackeddynlights(NULL);
    EXPECT_EQ(2, dynlights.length());
}

TEST_F(DynlightTest, RefusedWhereNothingCanShowThem)
{
    maxdynlights = 0;
    floorlight(512);
    EXPECT_EQ(0, dynlights.length());
    maxdynlights = 3;
    adddynlight(vec(512, 512, 600 + 1025), 10, vec(1, 1, 1));
    EXPECT_EQ(0, dynlights.length());
    // the fixed-function path needs three texture units and ffdynlights
    renderpath = RENDERPATH_FIXEDFUNCTION;
    int oldtmus = maxtmus;
    maxtmus = 2;
    floorlight(512);
    EXPECT_EQ(0, dynlights.length());
    maxtmus = 3;
    ffdynlights = 0;
    floorlight(512);
    EXPECT_EQ(0, dynlights.length());
    ffdynlights = 5;
    floorlight(512);
    EXPECT_EQ(1, dynlights.length());
    maxtmus = oldtmus;
}

TEST_F(DynlightTest, OnlyLightsTouchingGeometryAreChosenButAllLightModels)
{
    adddynlight(vec(512, 512, 700), 20, vec(0.5f, 0, 0));  // open air
    adddynlight(vec(512, 512, 100), 20, vec(0, 0.5f, 0));  // deep in rock
    floorlight(530);
    age(0);
    EXPECT_EQ(1, finddynlights());
    ASSERT_EQ(1, closedynlights.length());
    EXPECT_EQ(530, closedynlights[0]->o.x);
    vec o, color;
    float radius;
    EXPECT_TRUE(getdynlight(0, o, radius, color));
    EXPECT_EQ(vec(530, 512, 520), o);
    EXPECT_FLOAT_EQ(20, radius);
    EXPECT_FALSE(getdynlight(1, o, radius, color));
    EXPECT_FALSE(getdynlight(-1, o, radius, color));
    // a model 10 from the open-air light gets half its colour; the direction stays
    vec lit(0, 0, 0), dir(0, 0, 1);
    dynlightreaching(vec(512, 512, 710), lit, dir);
    EXPECT_NEAR(0.25f, lit.x, 1e-3f);
    EXPECT_NEAR(0.0005f, lit.y, 1e-6f);  // the lifted thousandth, halved
    EXPECT_EQ(vec(0, 0, 1), dir);
}

TEST_F(DynlightTest, NearestFirstEqualDistancesKeepOrderAtMostSixtyThree)
{
    // two at equal distance on either side of the camera, one nearer
    floorlight(400);
    floorlight(624);
    floorlight(512, 20);
    age(0);
    ASSERT_EQ(3, finddynlights());
    EXPECT_EQ(512, closedynlights[0]->o.x);
    EXPECT_EQ(400, closedynlights[1]->o.x);
    EXPECT_EQ(624, closedynlights[2]->o.x);
    dynlights.setsize(0);
    loopi(70) floorlight(300 + i * 5);
    age(0);
    EXPECT_EQ(63, finddynlights());
    renderpath = RENDERPATH_FIXEDFUNCTION;
    int oldtmus = maxtmus;
    maxtmus = 4;
    EXPECT_EQ(5, finddynlights());
    maxtmus = oldtmus;
}

TEST_F(DynlightTest, MaskHoldsTouchingLightsInSixBitFields)
{
    // six lights reaching into the array's box, which ends at x = 400, and one far away
    loopi(6) floorlight(410 + i * 4, 30 + i);
    floorlight(700, 20);
    age(0);
    ASSERT_EQ(7, finddynlights());
    vtxarray va;
    va.geommin = ivec(300, 300, 500);
    va.geommax = ivec(400, 700, 512);
    struct maskcase { int max, fields; };
    const maskcase cases[] = { { 0, 0 }, { 3, 3 }, { 5, 5 } };
    for(const maskcase &c : cases)
    {
        maxdynlights = c.max;
        uint mask = calcdynlightmask(&va);
        EXPECT_EQ(mask, va.dynlightmask);
        int fields = 0;
        for(uint m = mask; m; m >>= 6, fields++)
        {
            int n = int(m & 63) - 1;
            ASSERT_TRUE(closedynlights.inrange(n));
            EXPECT_NE(700, closedynlights[n]->o.x) << "a light away from the box";
            if(fields) { EXPECT_GT(n, int((mask >> (6 * (fields - 1))) & 63) - 1) << "fields follow the chosen order"; }
        }
        EXPECT_EQ(c.fields, fields) << c.max;
    }
}

TEST_F(DynlightTest, BindsPositionOffsetAndColourPerLight)
{
    adddynlight(vec(500, 512, 520), 20, vec(0.3f, 0.2f, 0.1f));
    adddynlight(vec(530, 500, 515), 40, vec(0.7f, 0.6f, 0.2f));
    age(0);
    ASSERT_EQ(2, finddynlights());
    vtxarray va;
    va.geommin = ivec(480, 480, 500);
    va.geommax = ivec(560, 560, 512);
    calcdynlightmask(&va);
    EXPECT_EQ(0u, setdynlights(&va) == 2 ? 0u : 1u);
    dynlight &a = *closedynlights[int(va.dynlightmask & 63) - 1], &b = *closedynlights[int((va.dynlightmask >> 6) & 63) - 1];
    double sa = 1.0 / a.curradius, sb = 1.0 / b.curradius;
    const double pa[4] = { -a.o.x * sa, -a.o.y * sa, -a.o.z * sa, sa }, pb[4] = { -b.o.x * sb, -b.o.y * sb, -b.o.z * sb, sb };
    double scale = sb / sa;
    const double off[4] = { pb[0] - pa[0] * scale, pb[1] - pa[1] * scale, pb[2] - pa[2] * scale, scale };
    loopk(4)
    {
        EXPECT_NEAR(pa[k], vertexparamstate[10].value[k], 1e-5) << k;
        EXPECT_NEAR(pb[k], vertexparamstate[11].value[k], 1e-5) << k;
        EXPECT_NEAR(off[k], pixelparamstate[0].value[k], 1e-4) << k;
    }
    EXPECT_STREQ("dynlight0pos", vertexparamstate[10].name);
    EXPECT_STREQ("dynlight1offset", pixelparamstate[0].name);
    EXPECT_STREQ("dynlight1color", pixelparamstate[11].name);
    loopk(3) EXPECT_NEAR(b.curcolor[k], pixelparamstate[11].value[k], 1e-6) << k;
    EXPECT_EQ(0, pixelparamstate[11].value[3]);
    va.dynlightmask = 0;
    EXPECT_EQ(0, setdynlights(&va));
}

}
