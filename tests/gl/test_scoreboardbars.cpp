// The scoreboard drawn for real through the GUI: in a team mode each team's
// bar covers its own group, both inside the window. The local player watches
// as a spectator, so changing its team swaps the bars' colours and nothing
// else: the pixels that change are the bars.
#include "guitest.h"
#include "../gameclient.h"

namespace {

using namespace game;

void board(g3d_gui &g) { renderscoreboard(g, true); }

struct ScoreboardDraw : GuiDraw
{
    void TearDown() override
    {
        clearclients(false);
        player1->clientnum = -1;
        player1->state = ES_ALIVE;
        player1->team[0] = '\0';
        gamemode = INT_MAX;
        GuiDraw::TearDown();
    }
};

TEST_F(ScoreboardDraw, TeamBarsCoverTheirOwnGroupInsideTheWindow)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    gamemode = 2;
    clearclients(false);
    player1->clientnum = 0;
    player1->state = ES_SPECTATOR;
    const char *teams[2] = { "evil", "good" }, *names[2] = { "amy", "bob" };
    loopi(2)
    {
        fpsent *d = newclient(i + 1);
        copystring(d->name, names[i]);
        copystring(d->team, teams[i]);
        d->state = ES_ALIVE;
    }
    window w(board, 0.02f);
    vector<uchar> shot[2];
    loopi(2)
    {
        copystring(player1->team, teams[i]);
        frame(w);
        shot[i] = pixels;
    }
    gui &g = frame(w);
    int x1, y1, x2, y2;
    topixel(g, 0, 0, x1, y1);
    topixel(g, gui::lists[0].w, gui::lists[0].h, x2, y2);
    ASSERT_TRUE(x1 > 0 && y1 > 0 && x2 < TESTW - 1 && y2 < TESTH - 1) << x1 << " " << y1 << " " << x2 << " " << y2;
    // the columns holding a changed pixel, and any changed pixel outside the window's content
    vector<bool> changed;
    loopi(TESTW) changed.add(false);
    int outside = 0, n = 0;
    loop(y, TESTH) loop(x, TESTW)
    {
        const uchar *a = &shot[0][((TESTH - 1 - y) * TESTW + x) * 3], *b = &shot[1][((TESTH - 1 - y) * TESTW + x) * 3];
        if(abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) < 40) continue;
        n++;
        changed[x] = true;
        if(x < x1 - 1 || x > x2 + 1 || y < y1 - 1 || y > y2 + 1) outside++;
    }
    EXPECT_GT(n, 100);
    EXPECT_EQ(0, outside) << "a bar runs past the window";
    // two bars with a gap between them, and both groups reach the window's right half
    int runs = 0, first = -1, last = -1;
    loopi(TESTW) if(changed[i])
    {
        if(!i || !changed[i - 1]) runs++;
        if(first < 0) first = i;
        last = i;
    }
    EXPECT_EQ(2, runs) << "the bars run together";
    EXPECT_GT(last, (x1 + x2) / 2);
    EXPECT_LT(first, (x1 + x2) / 2);
}

}
