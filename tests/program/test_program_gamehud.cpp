// The gameplay HUD of the real program under Xvfb: the health, armour and gun
// icons from the item sheet, the figures beside them, and the overview of the
// other guns, against a frame of the same view with the HUD hidden.
#include <gtest/gtest.h>
#include "programtools.h"
#include "game.h"

namespace {

const int W = 1024, H = 768;

// HUD units to pixels: the HUD is 1800 units high
int px(float u) { return int(u * H / 1800); }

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

bool red(const uchar *p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; }
bool white(const uchar *p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// a point of an icon's 128-texel cell, for the icon of 120 units at (x, y)
const uchar *celltexel(const frame &f, float x, float y, int cx, int cy)
{
    return f.at(px(x + (cx + 0.5f) * 120 / 128), px(y + (cy + 0.5f) * 120 / 128));
}

// The mean colour of what the HUD adds over an overview icon of size s at (x, y), in its
// upper half where the gun is drawn; false when the HUD adds nothing there.
bool iconcolour(const frame &shown, const frame &hidden, float x, float y, float s, int *rgb)
{
    long sum[3] = { 0, 0, 0 }, n = 0;
    for(int py = px(y); py < px(y + s / 2); py++) for(int pxl = px(x); pxl < px(x + s); pxl++)
    {
        const uchar *a = shown.at(pxl, py), *b = hidden.at(pxl, py);
        if(abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) < 60) continue;
        loopk(3) sum[k] += a[k];
        n++;
    }
    if(n < 8) return false;
    loopk(3) rgb[k] = int(sum[k] / n);
    return true;
}
bool olive(const int *c) { return c[0] > c[2] + 30 && c[1] > c[2] + 30; }
bool greenish(const int *c) { return c[1] > c[0] + 20 && c[1] > c[2] + 20; }
bool wooden(const int *c) { return c[0] > c[2] + 25 && c[0] > c[1]; }
// the rifle's blue-grey, blended with its dark rim over the floor, is the one without a strong hue
bool greyish(const int *c) { return max(c[0], max(c[1], c[2])) - min(c[0], min(c[1], c[2])) < 30; }

// The program on a map with the HUD's figures in view: shown is the frame with the HUD,
// hidden the same view without it, once the player holds the gun.
void hudframes(const char *name, const char *mode, int gun, frame &shown, frame &hidden, program &p)
{
    const char *home = scratch(name);
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xmode %s; map range; bind F9 [hidehud 1; %s]; %s", mode, afterframe("echo HIDDEN"), repeatevery("state", 50, "echo STATE (getweapon)"));
    p.start(home, { "-w1024", "-h768", arg });
    fixedstring win, want;
    ASSERT_TRUE(findwindow(win)) << p.log();
    formatstring(want, "STATE %d\n", gun);
    ASSERT_TRUE(p.waitfor(want)) << p.log();
    ASSERT_TRUE(grabwindow(win, home, shown)) << p.log();
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return p.said("HIDDEN\n"); })) << p.log();
    ASSERT_TRUE(grabwindow(win, home, hidden)) << p.log();
    ASSERT_EQ(W, shown.w);
    ASSERT_EQ(H, shown.h);
}

TEST(ProgramGameHud, HealthAndAmmunitionShowBesideTheirIcons)
{
    program p;
    frame shown, hidden;
    // the single-player kit holds the pistol once the player has spawned
    hudframes("gamehud", "-3", GUN_PISTOL, shown, hidden, p);
    if(HasFatalFailure()) return;

    // the health icon at (20, 1650): a red cross, its arms reaching out from the middle,
    // on white between the arms
    struct texel { int cx, cy; bool cross; } health[] = {
        { 64, 64, true }, { 64, 30, true }, { 64, 98, true }, { 30, 64, true }, { 98, 64, true },
        { 32, 32, false }, { 96, 32, false }, { 32, 96, false }, { 96, 96, false },
    };
    for(const texel &t : health)
    {
        const uchar *s = celltexel(shown, 20, 1650, t.cx, t.cy);
        EXPECT_TRUE(t.cross ? red(s) : white(s)) << t.cx << " " << t.cy << ": " << int(s[0]) << " " << int(s[1]) << " " << int(s[2]);
        if(t.cross) { EXPECT_FALSE(red(celltexel(hidden, 20, 1650, t.cx, t.cy))) << t.cx << " " << t.cy; }
    }
    // the pistol's cyan body at (1000, 1650), where nothing of the sheet's neighbours shows
    const uchar *pistol = celltexel(shown, 1000, 1650, 64, 33);
    EXPECT_TRUE(near(pistol, 0x30C8C8)) << int(pistol[0]) << " " << int(pistol[1]) << " " << int(pistol[2]);
    EXPECT_FALSE(near(celltexel(hidden, 1000, 1650, 64, 33), 0x30C8C8));
    // the overview's one other gun, the grenade launcher with its one grenade, first in the
    // column right of the pistol's icon
    int rgb[3];
    const float s = 120 / 3.2f;
    ASSERT_TRUE(iconcolour(shown, hidden, 1120, 1653.75f, s, rgb));
    EXPECT_TRUE(greenish(rgb)) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    // the figures at twice the size: health at x 180, the gun's ammunition at x 1160, both from y 1644;
    // the icons' own columns (armour at 510, quad at 1490) stay out of the measured regions
    struct figure { int x1, x2; } figures[] = { { 180, 480 }, { 1160, 1460 } };
    for(const figure &f : figures)
    {
        int inside = changedpixels(shown, hidden, px(f.x1), px(1644), px(f.x2), H);
        EXPECT_GT(inside, 100) << f.x1;
    }
}

// The efficiency kit: the chaingun in hand, 20 shells, 10 rockets, 10 rifle rounds and
// 20 grenades, and green armour. Beside the chaingun's icon the overview shows, in
// HUD units (icons of 120 units scaled by 1/3.2), the rocket and grenade launchers in the
// column at x 1120 from y 1653.75 down and, from the bottom of the column at x 962.5,
// the shotgun at y 1728.75 and the rifle above it; the fist, with no ammunition, is left out.
TEST(ProgramGameHud, OtherGunsShowTheirIcons)
{
    program p;
    frame shown, hidden;
    hudframes("ammohud", "5", GUN_CHAINGUN, shown, hidden, p);
    if(HasFatalFailure()) return;

    // the green armour's vest at (510, 1650)
    const uchar *vest = celltexel(shown, 510, 1650, 40, 60);
    EXPECT_TRUE(near(vest, 0x38C848)) << int(vest[0]) << " " << int(vest[1]) << " " << int(vest[2]);

    // each gun's colour over its icon: the olive tube, the green launcher, the wooden
    // stock, the grey rifle
    const float s = 120 / 3.2f;
    struct overview { const char *gun; float x, y; bool (*colour)(const int *); } guns[] = {
        { "rocket launcher", 1120, 1653.75f, olive }, { "grenade launcher", 1120, 1653.75f + s, greenish },
        { "shotgun", 962.5f, 1728.75f, wooden }, { "rifle", 962.5f, 1728.75f - s, greyish },
    };
    for(const overview &g : guns)
    {
        int rgb[3];
        ASSERT_TRUE(iconcolour(shown, hidden, g.x, g.y, s, rgb)) << g.gun;
        EXPECT_TRUE(g.colour(rgb)) << g.gun << ": " << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
    // the slot below the shotgun's column stays clear: the fist has no ammunition
    int rgb[3];
    EXPECT_FALSE(iconcolour(shown, hidden, 962.5f, 1728.75f - 2 * s, s, rgb));
}

}
