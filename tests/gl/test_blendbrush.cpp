// The blend brush's overlay texture under real GL: a clear border around
// 255 - p in luminance and alpha, rebuilt in place by a rotation and
// dropped by a GL reset.
#include "glwindow.h"

static void overlay(GLuint tex, vector<uchar> &out, int &w, int &h)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    out.setsize(0);
    out.pad(w * h * 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, out.getbuf());
}

TEST(BlendBrushOverlay, BorderedInvertedAndRebuiltInPlace)
{
    REQUIRE_GL();
    // the texture keeps its odd size only where the hardware allows it
    int oldnp2 = usenp2;
    usenp2 = 1;
    const char *dot = tmpfile("dot.png"), *bar = tmpfile("bar.png");
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 1x1 xc:black -colorspace Gray -depth 8 -type Grayscale PNG:%s", dot));
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 2x1 xc: -colorspace Gray -fx 'i*0.4' -depth 8 -type Grayscale PNG:%s", bar));
    formatfixedstring(cmd)("clearblendbrushes; addblendbrush dot %s; addblendbrush bar %s", dot, bar);
    execute(cmd);
    ASSERT_EQ(2, brushes.length());

    BlendBrush *b = brushes[0];
    b->gentex();
    ASSERT_NE(0u, b->tex);
    vector<uchar> px;
    int w = 0, h = 0;
    overlay(b->tex, px, w, h);
    ASSERT_EQ(3, w);
    ASSERT_EQ(3, h);
    loopi(9)
    {
        int want = i == 4 ? 255 : 0;
        EXPECT_EQ(want, px[2 * i]) << i;
        EXPECT_EQ(want, px[2 * i + 1]) << i;
    }

    // a quarter turn of the 2 x 1 bar rebuilds its texture under the same id
    b = brushes[1];
    b->gentex();
    GLuint id = b->tex;
    editmode = true;
    setvar("blendpaintmode", 1);
    execute("setblendbrush bar; rotateblendbrush 1");
    setvar("blendpaintmode", 0);
    editmode = false;
    EXPECT_EQ(id, b->tex);
    overlay(b->tex, px, w, h);
    ASSERT_EQ(3, w);
    ASSERT_EQ(4, h);
    // rows: border, bar pixel 0 (255), bar pixel 1 (255 - 102), border
    EXPECT_EQ(255, px[2 * (1 * 3 + 1)]);
    EXPECT_EQ(153, px[2 * (2 * 3 + 1)]);
    EXPECT_EQ(153, px[2 * (2 * 3 + 1) + 1]);
    EXPECT_EQ(0, px[2 * (2 * 3 + 0) + 1]);

    cleanupblendmap();
    EXPECT_EQ(0u, brushes[0]->tex);
    EXPECT_EQ(0u, brushes[1]->tex);
    execute("clearblendbrushes");
    usenp2 = oldnp2;
}

// Without odd-sized textures a 16 x 16 brush with its frame, 18 texels wide,
// is padded to 32 rather than scaled to 16: scaling blurred the full edge into
// the outermost texels, and clamping spread them over the whole world.
TEST(BlendBrushOverlay, PaddedToAPowerOfTwoWithItsFrameClear)
{
    REQUIRE_GL();
    int oldnp2 = usenp2;
    usenp2 = 0;
    const char *full = tmpfile("full.png");
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 16x16 xc:black -colorspace Gray -depth 8 -type Grayscale PNG:%s", full));
    formatfixedstring(cmd)("clearblendbrushes; addblendbrush full %s", full);
    execute(cmd);
    ASSERT_EQ(1, brushes.length());
    BlendBrush *b = brushes[0];
    b->gentex();
    EXPECT_EQ(32, b->texw);
    EXPECT_EQ(32, b->texh);
    vector<uchar> px;
    int w = 0, h = 0;
    overlay(b->tex, px, w, h);
    ASSERT_EQ(32, w);
    ASSERT_EQ(32, h);
    int wrong = 0;
    loop(y, h) loop(x, w)
    {
        int want = x >= 1 && x <= 16 && y >= 1 && y <= 16 ? 255 : 0;
        if(px[2 * (y * w + x) + 1] != want && !wrong++) ADD_FAILURE() << "texel " << x << "," << y << " is " << int(px[2 * (y * w + x) + 1]);
    }
    EXPECT_EQ(0, wrong);
    execute("clearblendbrushes");
    usenp2 = oldnp2;
}
