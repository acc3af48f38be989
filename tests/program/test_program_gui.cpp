// The real program under Xvfb draws the full console's background with the
// GUI skin: its side borders show the skin cells the box puts there, read
// from a skin of coloured cells in the program's home.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"

namespace {

TEST(ProgramGui, FullConsoleBackgroundIsTheSkin)
{
    const char *home = scratch("guiconsole");
    // the home comes first on the search path: the test pattern in the shipped skin's place
    fixedstring pattern;
    formatstring(pattern, "%s/data/guiskin.png", home);
    ASSERT_TRUE(runcmd("mkdir -p '%s/data'", home) && writeskinpattern(pattern));
    program p;
    char arg[1024];
    fixedstring showing;
    formatstring(showing, "fullconsole 1; %s", afterframe("echo SHOWN"));
    snprintf(arg, sizeof(arg), "-xnewmap 10; bind F9 [%s]; %s", showing, afterframe("echo HIDDEN"));
    p.start(home, { arg });
    fixedstring window;
    frame hidden, shown;
    ASSERT_TRUE(p.waitfor("HIDDEN\n") && findwindow(window) && grabwindow(window, home, hidden)) << p.log();
    ASSERT_TRUE(holdkey(window, "F9", [&]() { return p.said("SHOWN\n"); }) && grabwindow(window, home, shown)) << p.log();
    // the skin at alpha 0.6 over what was there: the left side is cell (1, 6),
    // the right side cell (9, 6) of the pattern
    struct side { int x, r, g, b; } const sides[] = { { 1, 36, 148, 160 }, { shown.w - 2, 196, 148, 160 } };
    for(const side &s : sides) for(int y = shown.h / 3; y < shown.h / 2; y += 20)
    {
        const uchar *a = shown.at(s.x, y), *b = hidden.at(s.x, y);
        EXPECT_NEAR(0.6f * s.r + 0.4f * b[0], a[0], 6) << s.x << " " << y;
        EXPECT_NEAR(0.6f * s.g + 0.4f * b[1], a[1], 6) << s.x << " " << y;
        EXPECT_NEAR(0.6f * s.b + 0.4f * b[2], a[2], 6) << s.x << " " << y;
    }
}

} // namespace
