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
        player1->team[0] = player1->name[0] = '\0';
        setvar("highlightscore", 1);
        setvar("showspectators", 1);
        gamemode = INT_MAX;
        GuiDraw::TearDown();
    }
};

// Two of "evil" and two of "good", the local player last among "good" or
// watching; names of letters that stand on the line and rise no higher than an x.
void twoteams(int localstate)
{
    clearclients(false);
    player1->clientnum = 0;
    player1->state = localstate;
    copystring(player1->name, "uuuuuu");
    copystring(player1->team, "good");
    player1->frags = 0;
    struct { const char *name, *team; int frags; } const others[] = { { "mmm", "evil", 2 }, { "nnn", "evil", 1 }, { "www", "good", 3 }, { "vvv", "good", 0 } };
    loopi(localstate == ES_SPECTATOR ? 4 : 3)
    {
        fpsent *d = newclient(i + 1);
        copystring(d->name, others[i].name);
        copystring(d->team, others[i].team);
        d->frags = others[i].frags;
        d->state = ES_ALIVE;
    }
}

// the names as they are, or of characters the font does not draw, in the
// same order: nothing else moves, since the name column's strut is wider
void blanknames(bool blank)
{
    static const char *const names[] = { "uuuuuu", "mmm", "nnn", "www", "vvv" }, *const blanks[] = { "\x01", "\x02", "\x03", "\x04", "\x05" };
    loopv(players)
    {
        int n = players[i] == player1 ? 0 : clamp(players[i]->clientnum, 1, 4);
        copystring(players[i]->name, blank ? blanks[n] : names[n]);
    }
}

// the icons' backgrounds: blue and red in teams, magenta in ffa
bool iconink(const uchar *p)
{
    return (p[2] > 200 && p[0] < 110 && p[1] < 130) || (p[0] > 200 && p[1] < 110 && p[2] < 110) || (p[0] > 200 && p[2] > 200 && p[1] < 60);
}

struct extent
{
    int x1 = INT_MAX, y1 = INT_MAX, x2 = -1, y2 = -1;
    bool empty() const { return x2 < 0; }
    void add(int x, int y) { x1 = min(x1, x); y1 = min(y1, y); x2 = max(x2, x); y2 = max(y2, y); }
};

int pixeldiff(const vector<uchar> &a, const vector<uchar> &b, int x, int y)
{
    const uchar *p = &a[((TESTH - 1 - y) * TESTW + x) * 3], *q = &b[((TESTH - 1 - y) * TESTW + x) * 3];
    return abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]);
}

// The groups of one board, found by their icon columns, each with its icons'
// extent and its names' (the pixels the names change); row is one line in pixels.
struct boardrows
{
    vector<int> starts, ends;
    vector<extent> icons, names;
    float row = 0;

    void read(ScoreboardDraw &t, window &w, float backdrop = 0)
    {
        blanknames(true);
        t.frame(w, backdrop);
        vector<uchar> blank = t.pixels;
        blanknames(false);
        gui &g = t.frame(w, backdrop);
        row = FONTH * g.scale.y * TESTH;
        starts.setsize(0); ends.setsize(0); icons.setsize(0); names.setsize(0);
        loop(x, TESTW)
        {
            bool ink = false;
            loop(y, TESTH) if(iconink(t.at(x, y))) { ink = true; break; }
            if(ink && (ends.empty() || ends.last() < x - 1)) { starts.add(x); ends.add(x); icons.add(); names.add(); }
            if(ink) ends.last() = x;
        }
        loop(y, TESTH) loop(x, TESTW)
        {
            int group = -1;
            loopv(starts) if(x >= starts[i] - 2) group = i;
            if(group < 0) continue;
            if(iconink(t.at(x, y))) icons[group].add(x, y);
            else if(x > ends[group] + 2 && pixeldiff(t.pixels, blank, x, y) > 60) names[group].add(x, y);
        }
    }
};

// In ffa the icons stand on their rows; in teams each row must stand the
// same, and each team's bar spans its title, its labels and its rows.
TEST_F(ScoreboardDraw, TeamRowsAndBarsLineUpAsInFfa)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    // the watcher is no row of the board
    setvar("highlightscore", 0);
    setvar("showspectators", 0);
    twoteams(ES_SPECTATOR);
    window w(board, 0.04f);
    gamemode = 0;
    boardrows ffa;
    ffa.read(*this, w);
    save("scoreboardffa");
    ASSERT_EQ(1, ffa.icons.length());
    ASSERT_FALSE(ffa.names[0].empty());
    ASSERT_GT(ffa.row, 8);
    // where a name's ink begins and ends in its row; four rows of players
    const float inktop = ffa.names[0].y1 - ffa.icons[0].y1, inkbottom = ffa.icons[0].y1 + 4 * ffa.row - (ffa.names[0].y2 + 1);

    gamemode = 2;
    boardrows teams;
    teams.read(*this, w);
    save("scoreboardteams");
    ASSERT_EQ(2, teams.icons.length());
    EXPECT_NEAR(ffa.row, teams.row, 0.5f);
    // the bars: what changes when the watcher's team changes, beside the icons
    vector<uchar> mine = pixels;
    copystring(player1->team, "evil");
    frame(w);
    copystring(player1->team, "good");
    loopv(teams.icons)
    {
        SCOPED_TRACE(i ? "second group" : "first group");
        const extent &icons = teams.icons[i], &names = teams.names[i];
        ASSERT_FALSE(names.empty());
        float top = names.y1 - inktop, bottom = names.y2 + 1 + inkbottom;
        EXPECT_NEAR(2 * teams.row, bottom - top, 2) << "two rows";
        EXPECT_NEAR(top, icons.y1, 1.5f) << "the first icon on its row";
        EXPECT_NEAR(bottom - 4 * teams.row / FONTH, icons.y2 + 1, 1.5f) << "the last icon on its row";
        extent bar;
        loop(y, TESTH) for(int x = teams.ends[i] + 3; x < (i + 1 < teams.starts.length() ? teams.starts[i + 1] - 3 : TESTW); x++)
            if(pixeldiff(mine, pixels, x, y) > 40) bar.add(x, y);
        ASSERT_FALSE(bar.empty());
        EXPECT_NEAR(top - 2 * teams.row, bar.y1, 2) << "from the title's line";
        EXPECT_NEAR(bottom, bar.y2 + 1, 2) << "to the last row's end";
    }
}

// The local player's line is marked grey; dead, its name must stand out from
// that grey as it does alive, over a black scene and a white one.
TEST_F(ScoreboardDraw, DeadLocalPlayersNameIsReadableOnItsMark)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    window w(board, 0.04f);
    for(int mode : { 0, 2 }) for(float backdrop : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(mode ? "teams" : "ffa");
        SCOPED_TRACE(backdrop ? "white" : "black");
        gamemode = mode;
        // how far the name's pixels lie from the mark without it, summed in luma
        float contrast[2];
        loopk(2)
        {
            twoteams(k ? ES_DEAD : ES_ALIVE);
            copystring(player1->name, "\x01");
            frame(w, backdrop);
            vector<uchar> blank = pixels;
            copystring(player1->name, "uuuuuu");
            frame(w, backdrop);
            contrast[k] = 0;
            loop(y, TESTH) loop(x, TESTW)
            {
                const uchar *p = &pixels[((TESTH - 1 - y) * TESTW + x) * 3], *q = &blank[((TESTH - 1 - y) * TESTW + x) * 3];
                contrast[k] += fabs(0.2126f * (p[0] - q[0]) + 0.7152f * (p[1] - q[1]) + 0.0722f * (p[2] - q[2]));
            }
        }
        EXPECT_GT(contrast[0], 1000) << "the name shows alive";
        EXPECT_GT(contrast[1], 0.8f * contrast[0]) << "dead as alive";
    }
}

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
