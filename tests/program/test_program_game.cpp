// The game in the real program: spawning with the mode's kit, firing, the
// weapon wheel and suicide, driven by xdotool under Xvfb.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "programtools.h"
#include "game.h"

namespace {

struct gamestate { int gun, shots, deaths; };

// the states the script prints every 50 ms of game time, oldest first
void gamestates(const char *text, vector<gamestate> &out)
{
    out.setsize(0);
    for(const char *p = strstr(text, "STATE "); p; p = strstr(p + 1, "STATE "))
    {
        gamestate s;
        if(sscanf(p, "STATE %d %d %d", &s.gun, &s.shots, &s.deaths) == 3) out.add(s);
    }
}

// polls the program's output until the newest state passes the test, for at most 60 s
template<class F> bool waitstate(program &p, vector<gamestate> &s, F test)
{
    for(int t = 0; t < 60000; t += 50)
    {
        readtext(p.outfile, p.out);
        gamestates(p.text(), s);
        if(s.length() && test(s.last())) return true;
        usleep(50000);
    }
    return false;
}

TEST(ProgramGame, SinglePlayerSpawnsFiresSwitchesAndDies)
{
    const char *home = scratch("game");
    program p;
    // a state for every 50 ms of game time, however many fall in one frame, for five minutes of it
    p.start(home, { "-xmode -3; map range; bind K [kill]; loop i 6000 [sleep (* (+ $i 1) 50) [echo STATE (getweapon) (gettotalshots) (getdeaths)]]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();
    vector<gamestate> s;
    // the classic single-player kit holds the pistol
    ASSERT_TRUE(waitstate(p, s, [](const gamestate &) { return true; })) << p.log();
    EXPECT_EQ(GUN_PISTOL, s.last().gun) << p.log();
    EXPECT_EQ(0, s.last().shots);
    expectlines(p.text(), { "game mode is SP" });

    // attack held: 25 damage fired per pistol shot, one shot per 500 ms of game time
    ASSERT_TRUE(pointinto(win));
    keys(win, "mousedown 1");
    bool fired = waitstate(p, s, [](const gamestate &g) { return g.shots >= 100; });
    keys(win, "mouseup 1");
    ASSERT_TRUE(fired) << p.log();
    int first = -1, last = -1, shots = 0;
    loopv(s)
    {
        if(!i || s[i].shots == s[i - 1].shots) continue;
        EXPECT_EQ(s[i - 1].shots + 25, s[i].shots) << i;
        if(first < 0) first = i;
        else EXPECT_GE(i - last, 9) << "shots closer than the pistol's wait";
        last = i;
        shots++;
    }
    EXPECT_GE(shots, 4);

    // the wheel turned down: the next gun below with ammunition is the grenade launcher
    ASSERT_TRUE(pointinto(win));
    keys(win, "click 5");
    ASSERT_TRUE(waitstate(p, s, [](const gamestate &g) { return g.gun != GUN_PISTOL; })) << p.log();
    EXPECT_EQ(GUN_GRENADELAUNCHER, s.last().gun);

    // suicide by command, then attack brings the next life
    keys(win, "key k");
    ASSERT_TRUE(p.waitfor("you suicided!\n")) << p.log();
    ASSERT_TRUE(waitstate(p, s, [](const gamestate &g) { return g.deaths == 1; })) << p.log();
    ASSERT_TRUE(pointinto(win));
    keys(win, "click 1");
    ASSERT_TRUE(p.waitfor("You wasted another life! The monsters stole your armour and some ammo...\n")) << p.log();
    ASSERT_TRUE(waitstate(p, s, [](const gamestate &g) { return g.gun == GUN_PISTOL; })) << p.log();
}

}
