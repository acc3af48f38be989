// A single-player map in the real program: the player fires at the barrel
// ahead, its blast kills the monster sleeping behind it, and the cleared
// map ends in the intermission with the score summary; the invasion of
// deathmatch single player.
#include <gtest/gtest.h>
#include "programtools.h"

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

TEST(ProgramMonsters, BarrelBlastClearsTheSinglePlayerMap)
{
    const char *home = scratch("monsters");
    program p;
    p.start(home, { "-xmode -3; map sp; hidehud 1" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();
    ASSERT_TRUE(p.waitfor("game mode is SP\n")) << p.log();

    frame before, after;
    ASSERT_TRUE(grabwindow(win, home, before));
    EXPECT_GT(barrelpixels(before), 1000) << "the barrel is not in view";

    // two pistol shots take the barrel's 50 health
    keys(win, "mousedown 1");
    bool cleared = p.waitfor("you have cleared the map!\n");
    keys(win, "mouseup 1");
    ASSERT_TRUE(cleared) << p.log();
    ASSERT_TRUE(p.waitfor("TOTAL SCORE (time + time penalties): ")) << p.log();
    expectlines(p.text(), { "you have cleared the map!", "intermission:", "game has ended!", "--- single player time score: ---" });
    EXPECT_FALSE(p.said("you got killed")) << p.log();

    ASSERT_TRUE(grabwindow(win, home, after));
    EXPECT_LT(barrelpixels(after), 50) << "the barrel is still drawn";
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
