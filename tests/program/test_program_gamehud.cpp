// The gameplay HUD of the real program under Xvfb: the health and gun icons
// from the item sheet and the figures beside them, against a frame of the
// same view with the HUD hidden.
#include <gtest/gtest.h>
#include "programtools.h"
#include "game.h"

namespace {

// how many pixels differ between two frames inside a region
int changedpixels(const frame &a, const frame &b, int x1, int y1, int x2, int y2)
{
    int n = 0;
    for(int y = y1; y < y2; y++) for(int x = x1; x < x2; x++)
    {
        const uchar *p = a.at(x, y), *q = b.at(x, y);
        if(abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 60) n++;
    }
    return n;
}

bool near(const uchar *p, int colour)
{
    return abs(p[0] - (colour >> 16)) <= 24 && abs(p[1] - ((colour >> 8) & 0xFF)) <= 24 && abs(p[2] - (colour & 0xFF)) <= 24;
}

TEST(ProgramGameHud, HealthAndAmmunitionShowBesideTheirIcons)
{
    const char *home = scratch("gamehud");
    const int W = 1024, H = 768;
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xmode -3; map range; bind F9 [hidehud 1; %s]; %s", afterframe("echo HIDDEN"), repeatevery("state", 50, "echo STATE (getweapon)"));
    p.start(home, { "-w1024", "-h768", arg });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    // the single-player kit holds the pistol once the player has spawned
    ASSERT_TRUE(p.waitfor("STATE 6\n")) << p.log();
    frame shown, hidden;
    ASSERT_TRUE(grabwindow(win, home, shown)) << p.log();
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return p.said("HIDDEN\n"); })) << p.log();
    ASSERT_TRUE(grabwindow(win, home, hidden)) << p.log();
    ASSERT_EQ(W, shown.w);
    ASSERT_EQ(H, shown.h);

    // HUD units to pixels: the HUD is 1800 units high
    auto px = [&](int u) { return u * H / 1800; };
    // icons of 120 units at y 1650: health (the red cell) at x 20, the pistol (its purple cell) at x 1000;
    // sampled near the cell's corner, clear of its glyph
    struct icon { int x, colour; } icons[] = { { 20, 0xE02020 }, { 1000, 0xA060C0 } };
    for(const icon &i : icons)
    {
        const uchar *s = shown.at(px(i.x + 10), px(1660)), *h = hidden.at(px(i.x + 10), px(1660));
        EXPECT_TRUE(near(s, i.colour)) << i.x << ": " << int(s[0]) << " " << int(s[1]) << " " << int(s[2]);
        EXPECT_FALSE(near(h, i.colour)) << i.x;
    }
    // the figures at twice the size: health at x 180, the gun's ammunition at x 1160, both from y 1644;
    // the icons' own columns (armour at 510, quad at 1490) stay out of the measured regions
    struct figure { int x1, x2; } figures[] = { { 180, 480 }, { 1160, 1460 } };
    for(const figure &f : figures)
    {
        int inside = changedpixels(shown, hidden, px(f.x1), px(1644), px(f.x2), H);
        EXPECT_GT(inside, 100) << f.x1;
    }
}

}
