// The real program under Xvfb shows the scoreboard while the score key is
// held: the window is queued by the game and drawn with the GUI skin, and it
// goes when the key is let go. The nameless local player is listed too.
#include <gtest/gtest.h>
#include "programtools.h"

namespace {

// the value after the last "SB " the program printed (each change once), -1 before the first
int lastshown(program &p)
{
    p.said("SB ");
    const char *t = p.text(), *last = NULL;
    for(const char *s = t; (s = strstr(s, "SB ")); s += 3) last = s;
    return last && last[3] && last[4] == '\n' ? last[3] - '0' : -1;
}

// a pixel of the skin, whose cells all have blue 160 and red and green on
// the grid of the test pattern, laid over the frame without the board
bool skinover(const uchar *p, const uchar *under)
{
    for(float a = 0.3f; a <= 1.001f; a += 0.05f)
    {
        float b = (p[2] - (1 - a) * under[2]) / a;
        if(fabsf(b - 160) > 6) continue;
        float r = (p[0] - (1 - a) * under[0]) / a, g = (p[1] - (1 - a) * under[1]) / a;
        int c = int(roundf((r - 16) / 20)), w = int(roundf((g - 16) / 22));
        if(c >= 0 && c < 11 && w >= 0 && w < 10 && fabsf(r - (16 + 20 * c)) <= 6 && fabsf(g - (16 + 22 * w)) <= 6) return true;
    }
    return false;
}

// a scratch home, which comes first on the search path: the test pattern in the shipped skin's place
const char *patternhome(const char *name)
{
    const char *home = scratch(name);
    fixedstring pattern;
    formatstring(pattern, "%s/data/guiskin.png", home);
    return runcmd("mkdir -p '%s/data'", home) && writeskinpattern(pattern) ? home : NULL;
}

TEST(ProgramScoreboard, HeldScoreKeyShowsTheBoardInTheSkin)
{
    const char *home = patternhome("scoreboard");
    ASSERT_TRUE(home);
    program p;
    p.start(home, { "-xshowconnecting 1; mode -3; map range; sbwas = -1; loop i 2400 [sleep (* (+ $i 1) 25) [if (= $scoreboard $sbwas) [] [sbwas = $scoreboard; echo SB $scoreboard]]]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("SB 0\n")) << p.log();
    frame hidden, shown, after;
    ASSERT_TRUE(grabwindow(win, home, hidden)) << p.log();

    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s keydown Tab 2>/dev/null", win));
    bool seen = false;
    for(int t = 0; t < 20000 && !seen; t += 20) { seen = lastshown(p) == 1; if(!seen) usleep(20000); }
    bool grabbed = seen && grabwindow(win, home, shown);
    runcmd("xdotool keyup Tab 2>/dev/null");
    ASSERT_TRUE(grabbed) << p.log();
    bool gone = false;
    for(int t = 0; t < 20000 && !gone; t += 20) { gone = lastshown(p) == 0; if(!gone) usleep(20000); }
    ASSERT_TRUE(gone) << p.log();
    ASSERT_TRUE(grabwindow(win, home, after)) << p.log();

    // where the board stands the skin shows over the scene (below the console,
    // whose lines come and go); with the key up it is gone. The view may
    // shift by a fraction of a pixel between frames, which moves texture
    // detail but never makes the skin's colours.
    int skin = 0, x1 = shown.w, x2 = -1, y1 = shown.h, y2 = -1;
    for(int y = shown.h / 4; y < shown.h; y++) for(int x = 0; x < shown.w; x++)
    {
        const uchar *s = shown.at(x, y), *h = hidden.at(x, y);
        if(abs(s[0] - h[0]) + abs(s[1] - h[1]) + abs(s[2] - h[2]) < 30 || !skinover(s, h)) continue;
        skin++;
        x1 = min(x1, x); x2 = max(x2, x); y1 = min(y1, y); y2 = max(y2, y);
    }
    EXPECT_GT(skin, shown.w * shown.h / 40);
    // a window of some size, around the middle of the screen
    EXPECT_GT(x2 - x1, shown.w / 5) << x1 << " " << x2;
    EXPECT_GT(y2 - y1, shown.h / 12) << y1 << " " << y2;
    EXPECT_LT(x1, shown.w / 2);
    EXPECT_GT(x2, shown.w / 2);
    int left = 0;
    for(int y = shown.h / 4; y < shown.h; y++) for(int x = 0; x < shown.w; x++)
    {
        const uchar *a = after.at(x, y), *h = hidden.at(x, y);
        if(abs(a[0] - h[0]) + abs(a[1] - h[1]) + abs(a[2] - h[2]) >= 30 && skinover(a, h)) left++;
    }
    EXPECT_LT(left, skin / 10) << "the board stayed";
}

} // namespace

namespace {

// the extent of the skin's pixels over a black scene: below the console and
// above the floor a dead player's eye looks down at
bool skinextent(const frame &f, int &x1, int &x2)
{
    static const uchar black[3] = { 0, 0, 0 };
    x1 = f.w; x2 = -1;
    for(int y = f.h / 4; y < f.h * 5 / 8; y++) for(int x = 0; x < f.w; x++) if(skinover(f.at(x, y), black)) { x1 = min(x1, x); x2 = max(x2, x); }
    return x2 >= x1;
}

// A window grows in over its first 300 ms: frames until two of them, a
// fifth of a second apart, show the skin at the same extent.
bool settledextent(const char *win, const char *home, frame &f, int &x1, int &x2)
{
    int px1 = -1, px2 = -1;
    for(int t = 0; t < 30000; t += 200)
    {
        if(grabwindow(win, home, f) && skinextent(f, x1, x2))
        {
            if(x1 == px1 && x2 == px2) return true;
            px1 = x1;
            px2 = x2;
        }
        usleep(200000);
    }
    return false;
}

// Dead, the board shows; Escape opens the main menu, which is narrower, and
// the board waits beneath it unseen instead of mixing its texts with the menu's.
TEST(ProgramScoreboard, EscapeAtDeathShowsTheMenuAlone)
{
    const char *home = patternhome("scoreboardmenu");
    ASSERT_TRUE(home);
    program p;
    // a black scene, no gun, no crosshair; F9 suicides
    p.start(home, { "-xmode 2; map botarena; fogcolour 0; fog 16; skyboxcolour 0; hudgun 0; crosshairsize 0; bind F9 [kill]; "
                    "sbwas = -1; loop i 2400 [sleep (* (+ $i 1) 25) [if (= $scoreboard $sbwas) [] [sbwas = $scoreboard; echo SB $scoreboard]]]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("SB 0\n", 60000)) << p.log();
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return lastshown(p) == 1; })) << p.log();
    frame board, menu;
    int bx1 = 0, bx2 = 0, mx1 = 0, mx2 = 0;
    ASSERT_TRUE(settledextent(win, home, board, bx1, bx2)) << p.log();

    // the menu's orange action icons tell that it opened; then its extent once it has grown in
    keys(win, "key Escape");
    auto actions = [&](const frame &f) { int n = 0; for(int i = 0; i < f.w * f.h; i++) n += abs(f.rgb[i * 3] - 0xC0) + abs(f.rgb[i * 3 + 1] - 0x60) + abs(f.rgb[i * 3 + 2] - 0x20) < 40; return n; };
    bool opened = false;
    for(int t = 0; t < 30000 && !opened; t += 500) opened = grabwindow(win, home, menu) && actions(menu) > 40;
    ASSERT_TRUE(opened) << p.log();
    ASSERT_TRUE(settledextent(win, home, menu, mx1, mx2)) << p.log();
    EXPECT_EQ(1, lastshown(p)) << "the board still wants showing";
    EXPECT_GT(mx1, bx1 + 4) << "the board's left edge shows beside the menu";
    EXPECT_LT(mx2, bx2 - 4) << "the board's right edge shows beside the menu";
}

} // namespace
