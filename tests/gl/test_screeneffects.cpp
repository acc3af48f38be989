// The screen effects read back from a real frame, alike on every render path:
// the liquid overlay multiplies the frame, motion blur starts invisible and
// then mixes in the captured frame.
#include <gtest/gtest.h>
#include "engine.h"
#include "glwindow.h"

namespace {

void clearto(float r, float g, float b)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST(ScreenEffectsGL, LavaOverlayOverWhite)
{
    REQUIRE_GL();
    foreachpath([&]() {
        bvec saved = lavacolor;
        lavacolor = bvec(255, 64, 0);
        struct { float blend; int above; int r, g, b; } cases[] = {
            { 1, MAT_AIR, 255, 102, 102 },
            // half under the surface: half the lava colour and half white
            { 0.5f, MAT_AIR, 255, 178, 178 },
        };
        for(auto &c : cases)
        {
            clearto(1, 1, 1);
            drawfogoverlay(MAT_LAVA, c.blend, c.above);
            vector<uchar> px;
            readframe(px);
            for(int at : { 0, TESTW * TESTH / 2 + TESTW / 2, TESTW * TESTH - 1 })
            {
                EXPECT_NEAR(c.r, px[at * 3], 1) << c.blend;
                EXPECT_NEAR(c.g, px[at * 3 + 1], 1) << c.blend;
                EXPECT_NEAR(c.b, px[at * 3 + 2], 1) << c.blend;
            }
        }
        lavacolor = saved;
    });
}

TEST(ScreenEffectsGL, MotionBlurStartsUnblurredThenMixesTheCapture)
{
    REQUIRE_GL();
    if(!hasTR) GTEST_SKIP() << "no rectangle textures";
    foreachpath([&]() {
        // the blur image is drawn with the rectangle shader of the shader definitions
        if(!rectshader) loadshaders();
        ASSERT_TRUE(rectshader);
        int savedlast = lastmillis;
        lastmillis = 1000;
        setvar("motionblur", 1);
        setvar("motionblurmillis", 5);
        setfvar("motionblurscale", 0.5f);

        // a frame with a left and a right half
        auto halves = [](float r, float g, float b)
        {
            clearto(r, g, b);
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, TESTW / 2, TESTH);
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        };
        halves(1, 0, 0);
        vector<uchar> before, after;
        readframe(before);
        addmotionblur();
        readframe(after);
        ASSERT_EQ(before.length(), after.length());
        EXPECT_TRUE(!memcmp(before.getbuf(), after.getbuf(), before.length())) << "the first frame is blurred";

        // one capture interval later the captured frame lies over the new one at half opacity
        lastmillis += 5;
        clearto(0, 1, 0);
        addmotionblur();
        readframe(after);
        const uchar *right = &after[(TESTH / 2 * TESTW + TESTW * 3 / 4) * 3], *left = &after[(TESTH / 2 * TESTW + TESTW / 4) * 3];
        EXPECT_NEAR(128, right[0], 2); EXPECT_NEAR(128, right[1], 2); EXPECT_NEAR(0, right[2], 2);
        EXPECT_NEAR(0, left[0], 2); EXPECT_NEAR(128, left[1], 2); EXPECT_NEAR(128, left[2], 2);

        setvar("motionblur", 0);
        lastmillis = savedlast;
    });
}

} // namespace
