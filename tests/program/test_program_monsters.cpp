// A single-player map in the real program: the player walks over the
// cartridges and fires at the barrel ahead, its blast kills the monster
// sleeping behind it and no other, the HUD shows the pistol's rounds and the
// health, the map holds on through its first minute with the player idle and
// ends at the exit in the intermission with the score summary; the invasion
// of deathmatch single player; the start after a flag mode, and a newcomer's
// start again after the monsters of the next room killed him.
#include <gtest/gtest.h>
#include "hudglyphs.h"
#include "../../tools/mkmaps.h"
#include <cmath>

namespace {

// the barrel's dark red in its lower part, straight ahead below the middle of
// the view, where the intermission's scoreboard leaves it uncovered
int barrelpixels(const frame &f)
{
    int n = 0;
    for(int y = f.h * 300 / 480; y < f.h * 325 / 480; y++) for(int x = f.w * 290 / 640; x < f.w * 350 / 640; x++)
    {
        const uchar *p = f.at(x, y);
        if(p[0] >= 30 && p[0] <= 130 && p[1] < 40 && p[2] < 40) n++;
    }
    return n;
}

// the camera's y from the last "STATE x y z" line, and how many lines there are
bool campos(program &p, float &y, int *lines = NULL)
{
    p.said("");
    const char *line = NULL;
    int n = 0;
    for(const char *c = strstr(p.text(), "STATE "); c; c = strstr(c + 1, "STATE ")) { line = c; n++; }
    if(lines) *lines = n;
    float x, z;
    return line && sscanf(line, "STATE %f %f %f", &x, &y, &z) == 3;
}

// a newer STATE line at the place of the one before: the player has stopped
// sliding (a slow machine may print no line between two looks)
bool standstill(program &p, float &y, int ms = 60000)
{
    float prev = -1;
    int prevlines = -1;
    for(int t = 0; t < ms; t += 100)
    {
        int lines = 0;
        if(campos(p, y, &lines) && lines > prevlines)
        {
            if(y == prev) return true;
            prev = y;
            prevlines = lines;
        }
        usleep(100000);
    }
    return false;
}

int lines(program &p, const char *text)
{
    p.said("");
    int n = 0;
    for(const char *c = strstr(p.text(), text); c; c = strstr(c + 1, text)) n++;
    return n;
}

// The health and the gun's rounds as glyphs: a frame with the HUD and one
// without it, the HUD shown again after.
struct hudfigures { vector<glyph> health, ammo; };
void readhud(program &p, const char *win, const char *home, hudfigures &f)
{
    frame shown, hidden;
    ASSERT_TRUE(grabwindow(win, home, shown)) << p.log();
    // each reading waits for lines of its own
    const int hides = lines(p, "HIDDEN\n"), shows = lines(p, "SHOWN\n");
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return lines(p, "HIDDEN\n") > hides; })) << p.log();
    ASSERT_TRUE(grabwindow(win, home, hidden)) << p.log();
    ASSERT_TRUE(holdkey(win, "F10", [&]() { return lines(p, "SHOWN\n") > shows; })) << p.log();
    // health at x 180, the rounds at 1160, drawn at twice the size from y 1644 of the HUD's 1800
    auto px = [&](int u) { return u * shown.h / 1800; };
    glyphs(shown, hidden, px(180), px(480), px(1644), shown.h, f.health);
    glyphs(shown, hidden, px(1160), px(1460), px(1644), shown.h, f.ammo);
}

TEST(ProgramMonsters, BarrelBlastTakesOneSleeperAndTheMapHoldsOn)
{
    const char *home = scratch("monsters");
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xmode -3; map sp; bind F9 [hidehud 1; %s]; bind F10 [hidehud 0; %s]; bind F11 [endsp]; "
                 "alias monster_dead_0 [echo SLAIN]; sleep 60000 [echo MINUTE]; %s; %s",
             afterframe("echo HIDDEN"), afterframe("echo SHOWN"), afterframe("echo DRAWN"), repeatevery("state", 50, "echo STATE (getcampos)"));
    p.start(home, { "-w1024", "-h768", arg });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();
    ASSERT_TRUE(p.waitfor("game mode is SP\n")) << p.log();
    ASSERT_TRUE(p.waitfor("STATE ")) << p.log();
    // the window shows the loading screen until the first frame of the map is drawn
    ASSERT_TRUE(p.waitfor("DRAWN\n")) << p.log();

    // the single-player kit: health 100, the pistol's 80 rounds
    hudfigures kit, taken, after;
    readhud(p, win, home, kit);
    ASSERT_EQ(3, kit.health.length());
    ASSERT_EQ(2, kit.ammo.length());
    frame before, end;
    ASSERT_TRUE(grabwindow(win, home, before));
    EXPECT_GT(barrelpixels(before), 1000) << "the barrel is not in view";

    // over the cartridges and back to the start, out of the blast's reach: 110 rounds
    float y = 0;
    ASSERT_TRUE(holdkey(win, "w", [&]() { return campos(p, y) && y > spcartridges.y - 8; })) << p.log();
    ASSERT_TRUE(holdkey(win, "s", [&]() { return campos(p, y) && y < spstart.y + 2; })) << p.log();
    ASSERT_TRUE(standstill(p, y)) << p.log();
    readhud(p, win, home, taken);
    ASSERT_EQ(3, taken.ammo.length());

    // two pistol shots take the barrel's 50 health
    ASSERT_TRUE(pointinto(win));
    keys(win, "mousedown 1");
    bool slain = p.waitfor("SLAIN\n");
    keys(win, "mouseup 1");
    ASSERT_TRUE(slain) << p.log();
    // the rooms beyond hold the rest, asleep: a minute of the game passes with the player idle
    ASSERT_TRUE(p.waitfor("MINUTE\n", 300000)) << p.log();
    EXPECT_EQ(1, lines(p, "SLAIN\n"));
    EXPECT_FALSE(p.said("you have cleared the map!")) << p.log();
    EXPECT_FALSE(p.said("intermission:")) << p.log();
    // the exit ends it, the others still alive
    ASSERT_TRUE(holdkey(win, "F11", [&]() { return p.said("you reached the exit!\n"); })) << p.log();
    ASSERT_TRUE(p.waitfor("TOTAL SCORE (time + time penalties): ")) << p.log();
    fixedstring left;
    formatstring(left, "time penalty for %d monsters remaining (10 seconds each): %d seconds", spnumsleepers - 1, 10 * (spnumsleepers - 1));
    expectlines(p.text(), { "you reached the exit!", "intermission:", "game has ended!", "--- single player time score: ---", left });
    EXPECT_FALSE(p.said("you got killed")) << p.log();

    ASSERT_TRUE(grabwindow(win, home, end));
    EXPECT_LT(barrelpixels(end), 50) << "the barrel is still drawn";

    // "108": the one of "110", its zero, the eight of "80"; health still "100".
    // The same glyph agrees to about 0.98 here, an eight and a zero to about 0.83.
    readhud(p, win, home, after);
    const float same = 0.93f, different = 0.9f;
    EXPECT_LT(agreement(kit.ammo[0], kit.ammo[1]), different) << "an eight and a zero";
    EXPECT_GT(agreement(taken.ammo[0], taken.ammo[1]), same);
    EXPECT_LT(agreement(taken.ammo[1], taken.ammo[2]), different);
    EXPECT_GT(agreement(taken.ammo[2], kit.ammo[1]), same);
    ASSERT_EQ(3, after.ammo.length());
    EXPECT_GT(agreement(after.ammo[0], taken.ammo[0]), same) << "1";
    EXPECT_GT(agreement(after.ammo[1], taken.ammo[2]), same) << "0";
    EXPECT_GT(agreement(after.ammo[2], kit.ammo[0]), same) << "8";
    EXPECT_LT(agreement(after.ammo[2], kit.ammo[1]), different);
    ASSERT_EQ(3, after.health.length());
    loopi(3) EXPECT_GT(agreement(after.health[i], kit.health[i]), same) << i;
    EXPECT_LT(agreement(kit.health[0], kit.health[1]), different);
    EXPECT_GT(agreement(kit.health[1], kit.health[2]), same);
}

}

namespace {

TEST(ProgramMonsters, InvasionBeginsInDeathmatchSinglePlayer)
{
    const char *home = scratch("invasion");
    program p;
    p.start(home, { "-xmode -2; map sp" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("game mode is DMSP\n")) << p.log();
    ASSERT_TRUE(p.waitfor("The invasion has begun!\n", 40000)) << p.log();
}

}

namespace {

// the camera's place from the last "STATE x y z" line after the newest
// occurrence of a marker line, once a few such lines have come
bool camposafter(program &p, const char *marker, vec &o, int want = 10)
{
    p.said("");
    const char *from = NULL;
    for(const char *c = strstr(p.text(), marker); c; c = strstr(c + 1, marker)) from = c;
    if(!from) return false;
    const char *line = NULL;
    int n = 0;
    for(const char *c = strstr(from, "STATE "); c; c = strstr(c + 1, "STATE ")) { line = c; n++; }
    return n >= want && sscanf(line, "STATE %f %f %f", &o.x, &o.y, &o.z) == 3;
}

bool atfeet(const vec &eye, const vec &feet) { return fabsf(eye.x - feet.x) < 1 && fabsf(eye.y - feet.y) < 1 && fabsf(eye.z - 14 - feet.z) < 2; }

// A flag mode, then single player: the player stands at the map's start, not at
// the world's middle in front of the gnasher; and back in the flag mode at one
// of that map's starts.
TEST(ProgramMonsters, SinglePlayerAfterAFlagModeStartsAtItsStart)
{
    const char *home = scratch("spafterflags");
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xmode 15; map capture1; bind F9 [mode -3; map sp]; bind F10 [mode 15; map capture1]; %s",
             repeatevery("state", 50, "echo STATE (getcampos)"));
    p.start(home, { arg });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("game mode is hold\n")) << p.log();
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return p.said("game mode is SP\n"); })) << p.log();
    vec o(0, 0, 0);
    for(int t = 0; t < 60000 && !camposafter(p, "game mode is SP\n", o); t += 50) usleep(50000);
    EXPECT_TRUE(atfeet(o, spstart)) << o.x << " " << o.y << " " << o.z << p.log();
    EXPECT_FALSE(p.said("you got killed")) << p.log();

    ASSERT_TRUE(holdkey(win, "F10", [&]() { return lines(p, "game mode is hold\n") == 2; })) << p.log();
    o = vec(0, 0, 0);
    for(int t = 0; t < 60000 && !camposafter(p, "game mode is hold\n", o); t += 50) usleep(50000);
    bool atstart = false;
    loopi(arenanumstarts) if(atfeet(o, arenastarts[i].o)) atstart = true;
    EXPECT_TRUE(atstart) << o.x << " " << o.y << " " << o.z << p.log();
}

// A newcomer wakes the gnasher on his way, walks through the corridor into the
// next room and stands there until what woke kills him; he comes back at the
// start and half a minute of the game passes with nothing killing him again.
TEST(ProgramMonsters, ANewcomerKilledInTheNextRoomComesBackInPeace)
{
    const char *home = scratch("sprestart");
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xmode -3; map sp; bind F9 [echo ARMED; sleep 30000 [echo WAITED]]; %s; %s",
             afterframe("echo DRAWN"), repeatevery("state", 50, "echo STATE (getcampos)"));
    p.start(home, { arg });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("game mode is SP\n")) << p.log();
    ASSERT_TRUE(p.waitfor("DRAWN\n")) << p.log();
    ASSERT_TRUE(p.waitfor("STATE ")) << p.log();

    // facing north: a to the east, w to the north, s to the south
    float x = 0, y = 0, z = 0;
    auto at = [&]() { p.said(""); const char *l = NULL; for(const char *c = strstr(p.text(), "STATE "); c; c = strstr(c + 1, "STATE ")) l = c; return l && sscanf(l, "STATE %f %f %f", &x, &y, &z) == 3; };
    ASSERT_TRUE(holdkey(win, "a", [&]() { return at() && x > spmonster.x + 48; })) << p.log();
    // in front of the gnasher: it wakes
    ASSERT_TRUE(holdkey(win, "w", [&]() { return at() && y > spmonster.y + 62; })) << p.log();
    // to the east wall north of the corridor, then along the wall into it and through
    ASSERT_TRUE(holdkey(win, "a", [&]() { return at() && x > spcorridorlo[0].x - 8; })) << p.log();
    ASSERT_TRUE(holdkey(win, "a s", [&]() { return at() && x > spdoorcliphi.x + 16; })) << p.log();
    ASSERT_TRUE(p.waitfor("you got killed by ", 240000)) << p.log();
    EXPECT_TRUE(at() && x > spcorridorhi[0].x) << "killed on the way at " << x << " " << y << p.log();

    // the jump that respawns lands back at the start
    ASSERT_TRUE(holdkey(win, "space", [&]() { return p.said("You wasted another life!"); })) << p.log();
    vec o(0, 0, 0);
    for(int t = 0; t < 60000 && !(camposafter(p, "You wasted another life!", o, 3) && atfeet(o, spstart)); t += 50) usleep(50000);
    EXPECT_TRUE(atfeet(o, spstart)) << o.x << " " << o.y << " " << o.z << p.log();
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return p.said("ARMED\n"); })) << p.log();
    ASSERT_TRUE(p.waitfor("WAITED\n", 300000)) << p.log();
    EXPECT_EQ(1, lines(p, "you got killed by ")) << p.log();
    EXPECT_EQ(1, lines(p, "You wasted another life!")) << p.log();
}

}
