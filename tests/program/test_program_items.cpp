// The items map in the real program under Xvfb, walked with held keys: items
// taken show on the HUD against the icon cells and the font's own glyphs, a
// rocket at the wall ahead hurts its shooter, and the teleport moves the
// player to its destination.
#include <gtest/gtest.h>
#include "hudglyphs.h"
#include "../../tools/mkmaps.h"

namespace {

bool near(const uchar *p, int colour)
{
    return abs(p[0] - (colour >> 16)) <= 24 && abs(p[1] - ((colour >> 8) & 0xFF)) <= 24 && abs(p[2] - (colour & 0xFF)) <= 24;
}

// The last "STATE x y z damage" line the program printed, and how many lines there are.
struct state { float x, y, z; int damage; };
bool laststate(program &p, state &s, int *lines = NULL)
{
    p.said("");
    const char *text = p.text(), *line = NULL;
    int n = 0;
    for(const char *c = strstr(text, "STATE "); c; c = strstr(c + 1, "STATE ")) { line = c; n++; }
    if(lines) *lines = n;
    return line && sscanf(line, "STATE %f %f %f %d", &s.x, &s.y, &s.z, &s.damage) == 4;
}

// Waits until a newer STATE line agrees with the one before on the position: the player
// has stopped sliding, so two frames show the same scene. A slow machine may print no
// line between two looks.
bool standstill(program &p, state &s, int ms = 60000)
{
    state prev = { -1, -1, -1, 0 };
    int prevlines = -1;
    for(int t = 0; t < ms; t += 100)
    {
        int lines = 0;
        if(laststate(p, s, &lines) && lines > prevlines)
        {
            if(s.x == prev.x && s.y == prev.y && s.z == prev.z) return true;
            prev = s;
            prevlines = lines;
        }
        usleep(100000);
    }
    return false;
}

TEST(ProgramItems, WalkingTakesItemsShootingHurtsAndTheTeleportMoves)
{
    const char *home = scratch("items");
    const int W = 1024, H = 768;
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xmode -3; map items; bind F9 [hidehud 1; %s]; bind F10 [hidehud 0; %s]; bind F11 [setweapon RL; echo WEAPON (getweapon)]; "
                 "%s", afterframe("echo HIDDEN"), afterframe("echo SHOWN"), repeatevery("state", 50, "echo STATE (getcampos) (gettotaldamage)"));
    p.start(home, { "-w1024", "-h768", arg });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("STATE ")) << p.log();
    state s;
    ASSERT_TRUE(laststate(p, s)) << p.log();
    EXPECT_NEAR(itemsstart.y, s.y, 1);
    // every item, projectile and debris model and the door's map model loaded
    EXPECT_FALSE(strstr(p.text(), "could not")) << p.log();

    // the green armour's model stands on the lane ahead, spinning; its icon is not on the HUD yet
    frame start;
    ASSERT_TRUE(grabwindow(win, home, start)) << p.log();
    auto greenish = [](const uchar *c) { return c[1] > 40 && c[1] > 2.5f * c[0] && c[1] > 2.5f * c[2]; };
    int model = 0, hudicon = 0;
    for(int y = 400; y < 690; y++) for(int x = 256; x < 768; x++) model += greenish(start.at(x, y));
    for(int y = 700; y < H; y++) for(int x = 0; x < W; x++) hudicon += near(start.at(x, y), 0x38C848);
    EXPECT_GT(model, 200);
    EXPECT_EQ(0, hudicon);

    // up the lane over the green armour and the cartridges, stopping short of the rockets
    ASSERT_TRUE(holdkey(win, "w", [&]() { return laststate(p, s) && s.y > itemscartridges.y - 4; })) << p.log();
    ASSERT_TRUE(standstill(p, s)) << p.log();
    frame shown, hidden;
    ASSERT_TRUE(grabwindow(win, home, shown)) << p.log();
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return p.said("HIDDEN\n"); })) << p.log();
    ASSERT_TRUE(grabwindow(win, home, hidden)) << p.log();
    ASSERT_EQ(W, shown.w);
    ASSERT_EQ(H, shown.h);
    ASSERT_TRUE(laststate(p, s));
    EXPECT_LT(s.y, itemsrockets.y - 12) << "the rockets were reached too";

    // HUD units to pixels: the HUD is 1800 units high; icons of 120 units at y 1650, each
    // sampled at a point of its 128-texel cell: the health cross's middle, the green
    // vest's body, the pistol's
    auto px = [&](float u) { return int(u * H / 1800); };
    struct icon { int x, cx, cy, colour; } icons[] = { { 20, 64, 64, 0xE02020 }, { 510, 40, 60, 0x38C848 }, { 1000, 64, 33, 0x30C8C8 } };
    for(const icon &i : icons)
    {
        int x = px(i.x + (i.cx + 0.5f) * 120 / 128), y = px(1650 + (i.cy + 0.5f) * 120 / 128);
        const uchar *c = shown.at(x, y), *h = hidden.at(x, y);
        EXPECT_TRUE(near(c, i.colour)) << i.x << ": " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
        EXPECT_FALSE(near(h, i.colour)) << i.x;
    }
    // health 100 at x 180, armour 100 at 670, the pistol's 110 at 1160, drawn at twice the size from y 1644
    vector<glyph> health, armour, ammo;
    glyphs(shown, hidden, px(180), px(480), px(1644), H, health);
    glyphs(shown, hidden, px(670), px(970), px(1644), H, armour);
    glyphs(shown, hidden, px(1160), px(1460), px(1644), H, ammo);
    ASSERT_EQ(3, health.length()) << "health";
    ASSERT_EQ(3, armour.length()) << "armour";
    ASSERT_EQ(3, ammo.length()) << "ammunition";
    // "100": a one and two alike zeros, as the armour's; "110" two ones and that zero.
    // The same glyph over different floor agrees to about 0.9, a one and a zero to about 0.5.
    const float same = 0.8f, different = 0.7f;
    EXPECT_LT(agreement(health[0], health[1]), different);
    EXPECT_GT(agreement(health[1], health[2]), same);
    loopi(3) EXPECT_GT(agreement(health[i], armour[i]), same) << i;
    EXPECT_GT(agreement(ammo[0], health[0]), same);
    EXPECT_GT(agreement(ammo[1], health[0]), same);
    EXPECT_LT(agreement(ammo[1], health[1]), different);
    EXPECT_GT(agreement(ammo[2], health[2]), same);

    // on over the rockets to the wall ahead, the rocket launcher chosen, one shot at the wall
    ASSERT_TRUE(holdkey(win, "F10", [&]() { return p.said("SHOWN\n"); })) << p.log();
    ASSERT_TRUE(holdkey(win, "w", [&]() { return laststate(p, s) && s.y > itemsrockets.y - 8; })) << p.log();
    ASSERT_TRUE(holdkey(win, "F11", [&]() { return p.said("WEAPON 3\n"); })) << p.log();
    ASSERT_TRUE(laststate(p, s));
    EXPECT_LT(itemshi.y - s.y, 40);
    EXPECT_EQ(0, s.damage);
    bool down = runcmd("xdotool mousemove --window %s 512 384 mousedown 1 2>/dev/null", (const char *)win);
    bool hurt = false;
    for(int t = 0; down && t < 60000 && !hurt; t += 20)
    {
        hurt = laststate(p, s) && s.damage > 0;
        if(!hurt) usleep(20000);
    }
    runcmd("xdotool mouseup 1 2>/dev/null");
    ASSERT_TRUE(hurt) << p.log();
    ASSERT_TRUE(standstill(p, s)) << p.log();
    ASSERT_TRUE(grabwindow(win, home, shown)) << p.log();
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return p.said("HIDDEN\n") && strstr(strstr(p.text(), "SHOWN\n"), "HIDDEN\n"); })) << p.log();
    ASSERT_TRUE(grabwindow(win, home, hidden)) << p.log();
    vector<glyph> hurthealth;
    glyphs(shown, hidden, px(180), px(480), px(1644), H, hurthealth);
    // below 100: fewer figures than three, none of them where the hundred's one stood
    ASSERT_GT(hurthealth.length(), 0);
    EXPECT_LT(hurthealth.length(), 3);
    EXPECT_LT(agreement(hurthealth[0], health[0]), different);

    // back down the lane into the teleport: the player comes out at its destination
    ASSERT_TRUE(holdkey(win, "s", [&]() { return laststate(p, s) && fabsf(s.x - itemsteledest.x) < 8; })) << p.log();
    EXPECT_NEAR(itemsteledest.y, s.y, 8);
    p.finish(100);
}

}
