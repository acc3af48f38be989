// Lightmap pages as the fixed-function path uploads them: a bump page darkened
// by its directions, never below the ambient colour.
#include "glwindow.h"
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

}
