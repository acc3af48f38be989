// Lightmap pages as the fixed-function path uploads them: a bump page darkened
// by its directions, never below the ambient colour; and the lit room the map
// tool writes drawn alike on every render path.
#include "glwindow.h"
#include "../../tools/mkmaps.h"
#include <vector>

namespace {

TEST(LightmapTexturesGL, FixedFunctionDarkensBumpPagesDownToTheAmbientColour)
{
    ASSERT_TRUE(glwindow());
    fixedpath ff;
    bvec savedambient = ambientcolor;
    ambientcolor = bvec(40, 60, 80);
    setvar("convertlms", 1);
    resetlightmaps(false);
    // colours (200, 100, 50, then 255, 255, 255) in the two halves of the page; the
    // directions' third byte gives the factor 2b - 255: 192 → 129, 255 → 255
    LightMap &colours = lightmaps.add();
    colours.type = LM_BUMP_COLOR;
    colours.data = new uchar[LM_PACKW * LM_PACKH * 3];
    LightMap &dirs = lightmaps.add();
    dirs.type = LM_BUMP_NORMAL;
    dirs.data = new uchar[LM_PACKW * LM_PACKH * 3];
    loop(y, LM_PACKH) loop(x, LM_PACKW)
    {
        uchar *c = &lightmaps[0].data[(y * LM_PACKW + x) * 3], *d = &lightmaps[1].data[(y * LM_PACKW + x) * 3];
        bool left = x < LM_PACKW / 2;
        c[0] = left ? 200 : 255; c[1] = left ? 100 : 255; c[2] = left ? 50 : 255;
        d[0] = d[1] = 128;
        d[2] = left ? 192 : 255;
    }
    cleanuplightmaps();
    genlightmaptexs(LM_ALPHA, 0);
    ASSERT_GE(lightmaps[0].tex, LMID_RESERVED);
    const LightMapTexture &tex = lightmaptexs[lightmaps[0].tex];
    std::vector<uchar> pixels(tex.w * tex.h * 3);
    glBindTexture(GL_TEXTURE_2D, tex.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    auto texel = [&](int x) { return &pixels.data()[(lightmaps[0].offsety * tex.w + lightmaps[0].offsetx + x) * 3]; };
    // 200·129/255 = 101; 100·129/255 = 50 below 60; 50·129/255 = 25 below 80
    const uchar *l = texel(10), *r = texel(LM_PACKW - 10);
    EXPECT_EQ(101, l[0]);
    EXPECT_EQ(60, l[1]);
    EXPECT_EQ(80, l[2]);
    loopk(3) EXPECT_EQ(255, r[k]);

    // with the conversion off the page goes up as it is
    setvar("convertlms", 0);
    cleanuplightmaps();
    genlightmaptexs(LM_ALPHA, 0);
    glBindTexture(GL_TEXTURE_2D, lightmaptexs[lightmaps[0].tex].id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    const uchar *plain = texel(10);
    EXPECT_EQ(200, plain[0]);
    EXPECT_EQ(100, plain[1]);
    EXPECT_EQ(50, plain[2]);

    setvar("convertlms", 1);
    resetlightmaps(false);
    cleanuplightmaps();
    ambientcolor = savedambient;
}

// The lit room from its player start towards the pillar, red light on one side
// and green on the other: every path draws the same colours from the same pages.
TEST(LightmapTexturesGL, ALitRoomLooksTheSameOnEveryPath)
{
    REQUIRE_GL();
    physent cam;
    vector<uchar> frames[3];
    const char *names[3] = { "fixed function", "assembly", "glsl" };
    loopi(3)
    {
        SCOPED_TRACE(names[i]);
        fixedpath ff;
        shaderpath path(i - 1);
        if(!i) renderpath = RENDERPATH_FIXEDFUNCTION;
        // the slots, pages and vertex arrays as this path makes them
        ASSERT_TRUE(load_world("litroom"));
        execute("calclight 0");
        ASSERT_GT(lightmaps.length(), 0);
        setvar("oqfrags", 0);
        drawworldfrom(cam, vec(litstart).add(vec(0, 0, 14)), 0, -10);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        readframe(frames[i]);
    }
    // the red and the green light both in view
    int red = 0, green = 0;
    loopi(TESTW * TESTH)
    {
        const uchar *c = &frames[0][3 * i];
        if(c[0] > 60 && c[0] > 2 * c[1] + 20) red++;
        if(c[1] > 40 && c[1] > 2 * c[0] + 10) green++;
    }
    EXPECT_GT(red, TESTW * TESTH / 50);
    EXPECT_GT(green, TESTW * TESTH / 100);
    for(int i = 1; i < 3; i++)
    {
        int off = 0;
        loopj(TESTW * TESTH)
        {
            int d = 0;
            loopk(3) d = max(d, abs(int(frames[0][3 * j + k]) - int(frames[i][3 * j + k])));
            if(d > 8) off++;
        }
        EXPECT_LT(off, TESTW * TESTH / 100) << names[i] << " against the fixed-function frame";
    }
    setvar("oqfrags", 8);
    resetlightmaps(false);
    camera1 = NULL;
}

}
