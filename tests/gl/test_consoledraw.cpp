// What the on-screen console draws, told by the height it reports: fading,
// scrolling back, filters and the size limits.
#include "glwindow.h"

namespace {

bool defaultfont()
{
    static bool loaded = execfile("data/font.cfg", false);
    return loaded && setfont("default");
}

int lineheight(const char *s, int width)
{
    int w, h;
    text_bounds(s, w, h, width);
    return h;
}

struct ConsoleDraw : ::testing::Test
{
    int oldtotal, oldfade, oldsize, oldfilter, oldskip;
    void SetUp() override
    {
        oldtotal = totalmillis; oldfade = getvar("confade"); oldsize = getvar("consize"); oldfilter = confilter; oldskip = conskip;
        clearconsole();
        fullconsole = 0;
    }
    void TearDown() override
    {
        totalmillis = oldtotal;
        setvar("confade", oldfade);
        setvar("consize", oldsize);
        confilter = oldfilter;
        conskip = oldskip;
        clearconsole();
    }
};

TEST_F(ConsoleDraw, ReportsTheHeightOfWhatItDrew)
{
    REQUIRE_GL();
    ASSERT_TRUE(defaultfont());
    clearconsole();
    const int w = 2000, h = 1500, margin = FONTH / 4 + FONTH / 3, width = w - 2 * margin;
    EXPECT_EQ(2 * margin, renderconsole(w, h, h)) << "empty console";

    totalmillis = 1000;
    conline(CONMSG_INFO, "an old line");
    conline(CONMSG_ERROR, "an old error");
    totalmillis = 25000;
    conline(CONMSG_INFO, "a new line");
    const int one = lineheight("a new line", width);
    setvar("confade", 30);
    setvar("consize", 5);

    totalmillis = 40000; // the first two are older than 30 s
    conskip = 0;
    EXPECT_EQ(2 * margin + one, renderconsole(w, h, h));
    totalmillis = 60000;
    EXPECT_EQ(2 * margin, renderconsole(w, h, h)) << "everything faded";

    // scrolled back nothing fades, and the start moves one line newer
    conskip = 1;
    EXPECT_EQ(2 * margin + 3 * one, renderconsole(w, h, h));
    conskip = 0;
    setvar("confade", 0);
    EXPECT_EQ(2 * margin + 3 * one, renderconsole(w, h, h)) << "no fading";

    confilter = CONMSG_ERROR;
    EXPECT_EQ(2 * margin + one, renderconsole(w, h, h)) << "only the error";
    confilter = 0x7FFFFFF;

    setvar("consize", 2);
    EXPECT_EQ(2 * margin + 2 * one, renderconsole(w, h, h)) << "two lines fit";
    // a long line wraps and takes the room of several; one taller than the console is left out
    clearconsole();
    fixedstring longline = "";
    loopi(20) concatstring(longline, "word ");
    conline(CONMSG_INFO, longline);
    int wrapped = lineheight(longline, 1200 - 2 * margin);
    ASSERT_GT(wrapped, one);
    setvar("consize", wrapped / FONTH);
    EXPECT_EQ(2 * margin + wrapped, renderconsole(1200, h, h));
    setvar("consize", wrapped / FONTH - 1);
    EXPECT_EQ(2 * margin, renderconsole(1200, h, h));
}

TEST_F(ConsoleDraw, FullConsoleFillsItsShareInWholeLines)
{
    REQUIRE_GL();
    ASSERT_TRUE(defaultfont());
    clearconsole();
    const int w = 2000, h = 1000;
    loopi(40) conline(CONMSG_INFO, "line");
    fullconsole = 1;
    int height = h * getvar("fullconsize") / 100 / FONTH * FONTH;
    EXPECT_EQ(height + 2 * FONTH, renderconsole(w, h, h));
    fullconsole = 0;
}

} // namespace
