// The shipped font laid out and drawn, against ImageMagick's own rendering of
// the DejaVu face it was made from: a space is as wide as the face makes it.
#include "glwindow.h"

namespace {

const char *const FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool defaultfont()
{
    static bool loaded = execfile("data/font.cfg", false);
    return loaded && setfont("default");
}

// a grey image, rows from the top
struct greyimage
{
    int w = 0, h = 0;
    vector<uchar> px;
    int at(int x, int y) const { return px[y * w + x]; }
};

// the text as ImageMagick sets it at the size the font was made at
bool magicktext(const char *text, greyimage &img)
{
    vector<uchar> out;
    readcmd(out, "/usr/bin/convert -background black -fill white -font '%s' -pointsize 48 'label:%s' -depth 8 pgm:-", FACE, text);
    out.add(0);
    int maxval = 0, n = 0;
    if(sscanf((const char *)out.getbuf(), "P5 %d %d %d%n", &img.w, &img.h, &maxval, &n) != 3 || maxval != 255) return false;
    n++; // the one blank after the header
    if(out.length() - 1 - n != img.w * img.h) return false;
    img.px.setsize(0);
    img.px.put(&out[n], img.w * img.h);
    return true;
}

// the text drawn by the program at one gui unit a pixel, white on black
void drawntext(const char *text, greyimage &img)
{
    clearhudframe();
    if(defaultshader) defaultshader->set();
    draw_text(text, 10, 10);
    glDisable(GL_BLEND);
    vector<uchar> rgb;
    readframe(rgb);
    img.w = TESTW;
    img.h = TESTH;
    img.px.setsize(0);
    loop(y, TESTH) loop(x, TESTW) img.px.add(rgb[((TESTH - 1 - y) * TESTW + x) * 3 + 1]);
}

// the runs of columns that hold ink
void inkruns(const greyimage &img, vector<int> &starts, vector<int> &ends)
{
    starts.setsize(0);
    ends.setsize(0);
    bool was = false;
    for(int x = 0; x <= img.w; x++)
    {
        bool ink = false;
        for(int y = 0; x < img.w && y < img.h && !ink; y++) ink = img.at(x, y) > 96;
        if(ink && !was) starts.add(x);
        if(!ink && was) ends.add(x);
        was = ink;
    }
}

TEST(Fonts, ASpaceIsAsWideAsTheFaceMakesIt)
{
    REQUIRE_GL();
    ASSERT_TRUE(defaultfont());
    // what the space adds between two letters, laid out and as the face sets it
    greyimage spaced, packed;
    ASSERT_TRUE(magicktext("a b", spaced));
    ASSERT_TRUE(magicktext("ab", packed));
    const int facespace = spaced.w - packed.w;
    ASSERT_GT(facespace, 5);
    EXPECT_NEAR(facespace, text_width("a b") - text_width("ab"), 1);
    EXPECT_NEAR(3 * facespace, text_width("a   b") - text_width("ab"), 3);
    // far narrower than a character of the GUI's columns, which keep their width
    EXPECT_LT(facespace, FONTW);
    EXPECT_EQ(4 * FONTW, text_width("\t"));

    // drawn: the gap between the ink of two letters is the face's own
    for(const char *text : { "l l", "I  I" })
    {
        SCOPED_TRACE(text);
        greyimage face, drawn;
        ASSERT_TRUE(magicktext(text, face));
        drawntext(text, drawn);
        vector<int> fs, fe, ds, de;
        inkruns(face, fs, fe);
        inkruns(drawn, ds, de);
        ASSERT_EQ(2, fs.length());
        ASSERT_EQ(2, ds.length());
        EXPECT_NEAR(fs[1] - fe[0], ds[1] - de[0], 2);
    }
}

} // namespace
