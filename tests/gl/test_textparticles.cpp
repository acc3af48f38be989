// Floating text over a grey floor seen from above, alike on every render path:
// centred on its point, as wide as the font makes it at its size, in its
// colour; a copied text keeps showing after the caller's buffer changes; none
// with particle text off.
#include "glwindow.h"
#include "slabfloor.h"
#include <GL/glu.h>

namespace {

physent textcam;
const vec textat(512, 512, 520), texteye(512, 512, 580);

template<class F> void drawtext(vector<uchar> &pixels, F make)
{
    drawworldfrom(textcam, texteye, 0, -90);
    make();
    renderparticles(true);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

// the box of the pixels that turned red over the floor; false when none did
bool redbox(const vector<uchar> &p, int &x1, int &y1, int &x2, int &y2)
{
    x1 = y1 = INT_MAX;
    x2 = y2 = -1;
    loopj(TESTH) loopi(TESTW)
    {
        const uchar *c = &p[3 * (j * TESTW + i)];
        if(c[0] < 150 || c[0] < c[1] + 80 || c[0] < c[2] + 80) continue;
        x1 = min(x1, i); x2 = max(x2, i);
        y1 = min(y1, j); y2 = max(y2, j);
    }
    return x2 >= 0;
}

// the screen size of a world length lying flat above the text's point, by GLU
float screenlength(float len, float up)
{
    double mv[16], pr[16], ax, ay, az, bx, by, bz;
    GLint vp[4] = { 0, 0, TESTW, TESTH };
    loopi(16) { mv[i] = mvmatrix.v[i]; pr[i] = projmatrix.v[i]; }
    gluProject(textat.x - len / 2, textat.y, textat.z + up, mv, pr, vp, &ax, &ay, &az);
    gluProject(textat.x + len / 2, textat.y, textat.z + up, mv, pr, vp, &bx, &by, &bz);
    return float(sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay)));
}

TEST(TextParticleGL, TextStandsCentredAsWideAsTheFontMakesIt)
{
    REQUIRE_GL();
    foreachpath([&]() {
        particlefloor();
        vector<uchar> plain, drawn;
        drawtext(plain, [] {});
        int x1, y1, x2, y2;
        ASSERT_FALSE(redbox(plain, x1, y1, x2, y2));
        struct textcase { const char *text; float size; };
        const textcase cases[] = { { "HHHH", 4 }, { "HHHHHHHH", 4 }, { "HHHH", 8 } };
        for(const textcase &c : cases)
        {
            clearparticles();
            drawtext(drawn, [&] { particle_textcopy(textat, c.text, PART_TEXT, 5000, 0xFF0000, c.size); });
            ASSERT_TRUE(redbox(drawn, x1, y1, x2, y2)) << c.text;
            // the font's width in its units, 80 of them to a world unit of size,
            // drawn 50 of them towards the camera so it clears what it stands on
            float unit = c.size / 80, want = screenlength(text_width(c.text) * unit, 50 * unit);
            EXPECT_NEAR(want, x2 - x1 + 1, 2.5f) << c.text << " " << c.size;
            EXPECT_NEAR(TESTW / 2, (x1 + x2) / 2.0f, 3) << c.text;
            // one line of the font high, its foot at the point: above it or below by the flip, never across
            float line = screenlength(FONTH * unit, 50 * unit);
            EXPECT_LE(y2 - y1 + 1, line + 2) << c.text;
            EXPECT_GT(y2 - y1 + 1, line / 3) << c.text;
        }

        // a copy outlives the caller's buffer; the borrowed text follows it
        fixedstring buf;
        copystring(buf, "HHHHHHHH");
        clearparticles();
        drawtext(drawn, [&] { particle_textcopy(textat, buf, PART_TEXT, 5000, 0xFF0000, 4); });
        int wide = 0, narrow = 0;
        ASSERT_TRUE(redbox(drawn, x1, y1, x2, y2));
        wide = x2 - x1;
        copystring(buf, "H");
        drawtext(drawn, [] {});
        ASSERT_TRUE(redbox(drawn, x1, y1, x2, y2));
        EXPECT_EQ(wide, x2 - x1);
        clearparticles();
        copystring(buf, "HHHHHHHH");
        drawtext(drawn, [&] { particle_text(textat, buf, PART_TEXT, 5000, 0xFF0000, 4); });
        copystring(buf, "H");
        drawtext(drawn, [] {});
        ASSERT_TRUE(redbox(drawn, x1, y1, x2, y2));
        narrow = x2 - x1;
        EXPECT_LT(narrow * 3, wide);

        // with particle text off none is made
        clearparticles();
        setvar("particletext", 0);
        drawtext(drawn, [] { particle_textcopy(textat, "HHHH", PART_TEXT, 5000, 0xFF0000, 8); });
        setvar("particletext", 1);
        EXPECT_FALSE(redbox(drawn, x1, y1, x2, y2));
        clearparticles();
    });
    camera1 = NULL;
}

}
