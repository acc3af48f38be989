// The scoreboard's sorting and the winners it picks, and the window it builds,
// read back through a recording fake of the GUI builder.
#include <gtest/gtest.h>
#include "game.h"
#include "octatest.h"
#include "../nullgui.h"

namespace {

using namespace game;

// Records each call as one word or a few, '|' between them.
struct boardgui : nullgui
{
    vector<char> calls;

    void log(const char *fmt, ...) PRINTFARGS(2, 3)
    {
        fixedstring s;
        va_list v;
        va_start(v, fmt);
        vformatstring(s, fmt, v);
        va_end(v);
        if(calls.length()) calls.add('|');
        calls.put(s, int(strlen(s)));
    }
    const char *seen() { calls.add('\0'); calls.pop(); return calls.getbuf(); }
    bool has(const char *s) { return strstr(seen(), s) != NULL; }

    void start(int, float scale, int *tab, bool input) override { log("start %g %s %d", scale, tab ? "tab" : "-", input); }
    void end() override { log("end"); }
    int text(const char *t, int color, const char *icon) override { log("text %s %06X %s", t, color, icon ? icon : "-"); return 0; }
    int button(const char *t, int color, const char *icon) override { log("button %s %06X %s", t, color, icon ? icon : "-"); return 0; }
    int title(const char *t, int color, const char *) override { log("title %s %06X", t, color); return 0; }
    void background(int color, int parentw, int) override { log("bg %06X %d", color, parentw); }
    void pushlist(int) override { log("("); }
    void poplist() override { log(")"); }
    void separator() override { log("sep"); }
    void strut(float size) override { log("strut %g", size); }
    void space(float size) override { log("space %g", size); }
};

const int MODE_FFA = 0, MODE_TEAMPLAY = 2, MODE_CTF = 11, MODE_DEMO = -1;

struct Scoreboard : ::testing::Test
{
    void SetUp() override
    {
        resetworld(10);
        camera1 = player = player1;
        gamemode = MODE_FFA;
        lastmillis = 10000;
        intermission = false;
        maplimit = -1;
        clearclients(false);
        cmode = NULL;
        player1->clientnum = 0;
        player1->state = ES_ALIVE;
        player1->privilege = PRIVILEGE_NONE;
        player1->frags = player1->flags = 0;
        copystring(player1->name, "me");
        copystring(player1->team, "good");
        for(const char *v : { "showconnecting", "showpj", "showclientnum" }) setvar(v, 0);
        for(const char *v : { "showping", "showspectators", "highlightscore" }) setvar(v, 1);
    }
    void TearDown() override
    {
        clearclients(false);
        player1->clientnum = -1;
        player1->name[0] = player1->team[0] = '\0';
        gamemode = nextmode = INT_MAX;
        lastmillis = 0;
        maplimit = -1;
    }
    fpsent *add(int cn, const char *name, const char *team, int frags, int flags = 0, int state = ES_ALIVE)
    {
        fpsent *d = newclient(cn);
        copystring(d->name, name);
        copystring(d->team, team);
        d->frags = frags;
        d->flags = flags;
        d->state = state;
        return d;
    }
    const char *board(boardgui &g) { renderscoreboard(g, true); return g.seen(); }
};

TEST_F(Scoreboard, PlayersSortByFlagsInCtfThenFragsThenName)
{
    struct sortcase { int mode; const char *order; };
    const sortcase cases[] = { { MODE_CTF, "carrier,fragger,amy,bob" }, { MODE_FFA, "fragger,carrier,amy,bob" } };
    for(const sortcase &c : cases)
    {
        clearclients(false);
        gamemode = c.mode;
        add(1, "fragger", "good", 20, 0);
        add(2, "carrier", "good", 2, 3);
        add(3, "bob", "good", 0);
        add(4, "amy", "good", 0);
        player1->state = ES_SPECTATOR;
        vector<fpsent *> sorted;
        loopv(players) sorted.add(players[i]);
        sorted.sort(playersort);
        fixedstring got = "";
        loopv(sorted) { if(i) concatstring(got, ","); concatstring(got, sorted[i]->name); }
        fixedstring want;
        formatstring(want, "%s,me", c.order);
        EXPECT_STREQ(want, got) << c.mode;
        player1->state = ES_ALIVE;
    }
}

TEST_F(Scoreboard, TiedTopTeamsBothWinAndLowerOnesDrop)
{
    gamemode = MODE_TEAMPLAY;
    player1->frags = 5;
    add(1, "a", "evil", 3);
    add(2, "b", "evil", 2);
    add(3, "c", "grey", 4);
    add(4, "s", "watchers", 9, 0, ES_SPECTATOR);
    vector<teamscore> teams;
    sortteams(teams);
    ASSERT_EQ(4, teams.length());
    // spectators count for their team too
    EXPECT_STREQ("watchers", teams[0].team);
    teams.shrink(0);
    players.last()->frags = 0;
    vector<const char *> best;
    getbestteams(best);
    ASSERT_EQ(2, best.length());
    EXPECT_STREQ("evil", best[0]);
    EXPECT_STREQ("good", best[1]);

    vector<fpsent *> bestp;
    getbestplayers(bestp);
    ASSERT_EQ(1, bestp.length());
    EXPECT_EQ(player1, bestp[0]);
    players[3]->frags = 5;
    bestp.shrink(0);
    getbestplayers(bestp);
    EXPECT_EQ(2, bestp.length());
}

// a mode object that hides frags and keeps its own team scores
struct flagscores : clientmode
{
    bool hidefrags() override { return true; }
    int getteamscore(const char *team) override { return !strcmp(team, "good") ? 10000 : 4; }
    void getteamscores(vector<teamscore> &scores) override { scores.add({ "good", 10000 }); scores.add({ "evil", 4 }); }
};

TEST_F(Scoreboard, HiddenFragsUseTheModesScoresAndTenThousandWins)
{
    flagscores fs;
    cmode = &fs;
    gamemode = MODE_CTF;
    player1->frags = 50;
    add(1, "a", "evil", 70);
    vector<teamscore> teams;
    sortteams(teams);
    ASSERT_EQ(2, teams.length());
    EXPECT_EQ(10000, teams[0].score);
    EXPECT_EQ(4, teams[1].score);
    boardgui g;
    const char *b = board(g);
    EXPECT_TRUE(strstr(b, "text good: WIN FFFF80")) << b;
    EXPECT_TRUE(strstr(b, "text evil: 4 FFFF80")) << b;
    EXPECT_FALSE(strstr(b, "text frags")) << b;
    cmode = NULL;
}

TEST_F(Scoreboard, HeaderShowsModeMapAndTimeLeft)
{
    game::startmap("arena");
    struct headcase { int left; bool inter; const char *want; };
    const headcase cases[] = { { 125000, false, "text 2:05 FFFF80" }, { 610000, false, "strut 4.5|text 10:10" }, { -5000, false, "text 0:00" }, { 1000, true, "text intermission" } };
    for(const headcase &c : cases)
    {
        maplimit = lastmillis + c.left;
        intermission = c.inter;
        boardgui g;
        const char *b = board(g);
        EXPECT_TRUE(strstr(b, "text ffa FFFF80 -|sep|text arena FFFF80 -|sep")) << b;
        EXPECT_TRUE(strstr(b, c.want)) << c.left << " " << b;
    }
    intermission = false;
    game::startmap("");
    boardgui g;
    EXPECT_TRUE(strstr(board(g), "text [new map] FFFF80 -|)|sep")) << g.seen();
}

TEST_F(Scoreboard, NamelessPlayersWaitForShowconnecting)
{
    add(1, "", "good", 0);
    add(2, "", "good", 0, 0, ES_SPECTATOR);
    add(3, "named", "good", 1);
    boardgui g;
    EXPECT_TRUE(strstr(board(g), "text name FFFF80 -|strut 10|text named FFFFDD -|text me FFFFDD -|)")) << g.seen();
    EXPECT_FALSE(g.has("spectator"));
    setvar("showconnecting", 1);
    boardgui h;
    // a nameless player is listed by its number, and sorts before names
    EXPECT_TRUE(strstr(board(h), "text name FFFF80 -|strut 10|text named FFFFDD -|text  \fs\f5(1)\fr FFFFDD -|text me FFFFDD -|)")) << h.seen();
    EXPECT_TRUE(h.has("text 1 spectator FFFF80  |(|text  FFFFDD spectator|text  \fs\f5(2)\fr FFFFDD -|)")) << h.seen();
}

TEST_F(Scoreboard, LaggedPlayersShowLagInPjOrPing)
{
    gamemode = MODE_DEMO;
    fpsent *l = add(1, "lagger", "good", 0, 0, ES_LAGGED);
    l->lag = 77;
    l->ping = 250;
    player1->ping = 30;
    // a bot shows its owner's ping
    fpsent *bot = add(2, "bot", "good", -1);
    bot->ownernum = 1;
    bot->ping = 5;
    setvar("showpj", 1);
    boardgui g;
    const char *b = board(g);
    // lagger, me, then the bot with fewer frags
    EXPECT_TRUE(strstr(b, "text pj FFFF80 -|text LAG FFFFDD -|text 0 FFFFDD -|text 0 FFFFDD -|)")) << b;
    EXPECT_TRUE(strstr(b, "text ping FFFF80 -|strut 6|text 250 FFFFDD -|text 30 FFFFDD -|text 250 FFFFDD -|)")) << b;
    setvar("showpj", 0);
    boardgui h;
    b = board(h);
    EXPECT_FALSE(strstr(b, "text pj")) << b;
    EXPECT_TRUE(strstr(b, "text ping FFFF80 -|strut 6|text LAG FFFFDD -|text 30 FFFFDD -|text LAG FFFFDD -|)")) << b;
    // outside a network game or demo there are neither
    gamemode = MODE_FFA;
    boardgui k;
    EXPECT_FALSE(strstr(board(k), "ping")) << k.seen();
}

// the list structure alone: groups open and close rows two at a time
void shape(const char *calls, vector<char> &out)
{
    out.setsize(0);
    for(const char *p = calls; *p; p++)
    {
        if((p == calls || p[-1] == '|') && (*p == '(' || *p == ')')) out.add(*p);
        else if((p == calls || p[-1] == '|') && !strncmp(p, "space ", 6)) { out.add('s'); out.add(p[6]); }
        else if((p == calls || p[-1] == '|') && !strncmp(p, "bg ", 3)) { out.add('b'); out.add(p[10]); }
    }
    out.add('\0');
}

TEST_F(Scoreboard, LayoutForOneAndThreeGroups)
{
    vector<char> s;
    add(1, "a", "evil", 1);
    boardgui one;
    shape(board(one), s);
    // header, then a row holding one group: two lists around the icon
    // column, whose local line has a grey bar over 5 columns, frags and names
    EXPECT_STREQ("()(((((b5))()())))", s.getbuf());

    gamemode = MODE_TEAMPLAY;
    add(2, "b", "grey", 0);
    boardgui three;
    const char *b = board(three);
    shape(b, s);
    // a row of two groups with a space of 2 between, then a row of one; each
    // team group has its bar over its own list, a list of its title and columns
    EXPECT_STREQ("()((((b2)((()()))))s2(((b2(b3))((()())))))((((b2)((()())))))", s.getbuf()) << b;
    // evil scores 1; good and grey tie at 0 with one player each, so by name
    const char *evil = strstr(b, "text evil: 1"), *good = strstr(b, "text good: 0"), *grey = strstr(b, "text grey: 0");
    ASSERT_TRUE(evil && good && grey) << b;
    EXPECT_TRUE(evil < good && good < grey) << b;
    // our team's bar is blue, the others red, with the row's team icons below
    // a blank line for the title and one for the labels, as the columns beside them
    EXPECT_TRUE(strstr(b, "bg 3030C0 2|strut 1|text  000000  |text  000000  |(|bg 808080 3|text  000000 rook_blue|)|)|(|text good: 0 FFFF80 -|(|(|strut 7|text frags")) << b;
    EXPECT_TRUE(strstr(b, "bg C03030 2|strut 1|text  000000  |text  000000  |text  000000 rook_red|)")) << b;
}

// Dead players' names are grey, but not on the grey line that marks the local
// player; in ffa as in teams.
TEST_F(Scoreboard, DeadNamesAreGreyButTheMarkedLineKeepsItsColour)
{
    for(int mode : { MODE_FFA, MODE_TEAMPLAY })
    {
        clearclients(false);
        gamemode = mode;
        add(1, "gone", "evil", 0, 0, ES_DEAD);
        player1->state = ES_DEAD;
        boardgui g;
        const char *b = board(g);
        EXPECT_TRUE(strstr(b, "|text gone 606060 -|")) << mode << " " << b;
        EXPECT_TRUE(strstr(b, "|text me FFFFDD -|")) << mode << " " << b;
        // unmarked, the local player's dead name is grey too
        setvar("highlightscore", 0);
        boardgui h;
        EXPECT_TRUE(strstr(board(h), "|text me 606060 -|")) << mode << " " << h.seen();
        setvar("highlightscore", 1);
    }
    player1->state = ES_ALIVE;
}

// Alone in single player the line is not marked, and a dead name keeps its
// colour all the same: grey on the dark panel it could hardly be read.
TEST_F(Scoreboard, ALoneDeadPlayersNameKeepsItsColour)
{
    const int MODE_SP = -3;
    gamemode = MODE_SP;
    player1->clientnum = -1;
    player1->state = ES_DEAD;
    for(int highlight : { 1, 0 })
    {
        setvar("highlightscore", highlight);
        boardgui g;
        const char *b = board(g);
        EXPECT_TRUE(strstr(b, "|text me FFFFDD -|")) << highlight << " " << b;
        EXPECT_FALSE(strstr(b, "bg 808080")) << highlight << " " << b;
    }
    setvar("highlightscore", 1);
    // beside someone else the dead name is grey again, unless marked
    add(1, "other", "evil", 0);
    boardgui h;
    const char *b = board(h);
    EXPECT_TRUE(strstr(b, "|text me FFFFDD -|")) << b;
    EXPECT_TRUE(strstr(b, "bg 808080")) << b;
    player1->state = ES_ALIVE;
}

TEST_F(Scoreboard, SpectatorsInRowsOfThreeOrWithNumbers)
{
    const char *specs[] = { "s1", "s2", "s3", "s4" };
    loopi(4) add(i + 1, specs[i], "", 0, 0, ES_SPECTATOR);
    boardgui g;
    const char *b = board(g);
    EXPECT_TRUE(strstr(b, "text 4 spectators FFFF80  |(|text  FFFFDD spectator|text s1 FFFFDD -|space 1|text s2 FFFFDD -|space 1|text s3 FFFFDD -|)|(|text  FFFFDD spectator|text s4 FFFFDD -|)")) << b;
    setvar("showclientnum", 1);
    boardgui h;
    b = board(h);
    EXPECT_TRUE(strstr(b, "(|(|text spectator FFFF80  |text s1 FFFFDD spectator|text s2 FFFFDD spectator|text s3 FFFFDD spectator|text s4 FFFFDD spectator|)|space 1|(|text cn FFFF80 -|text 1 FFFFDD -|text 2 FFFFDD -|text 3 FFFFDD -|text 4 FFFFDD -|)|)")) << b;
}

TEST_F(Scoreboard, ShowscoresQueuesTheWindowUntilReleased)
{
    // a menu left open holds the screen, and the board waits for it to close
    cleargui();
    // from a script "D" reads as released; a bound key gives 1
    execute("showscores 1");
    EXPECT_FALSE(scoreboard.showing);
    showscores(true);
    EXPECT_TRUE(scoreboard.showing);
    EXPECT_EQ(1, getvar("scoreboard"));
    boardgui g;
    scoreboard.gui(g, true);
    EXPECT_TRUE(strncmp(g.seen(), "start 0.03 - 0|", 15) == 0) << g.seen();
    EXPECT_TRUE(strstr(g.seen(), "|end")) << g.seen();
    guis2d.shrink(0);
    guis3d.shrink(0);
    g3d_gamemenus();
    ASSERT_EQ(1, guis2d.length());
    EXPECT_EQ(&scoreboard, guis2d[0].cb);
    guis2d.shrink(0);
    showscores(false);
    EXPECT_FALSE(scoreboard.showing);
    g3d_gamemenus();
    EXPECT_EQ(0, guis2d.length());
    setvar("scoreboard", 1);
    EXPECT_TRUE(scoreboard.showing);

    // a menu opened over the board (Escape at death) has the screen alone
    menu m;
    pushgui(&m);
    g3d_gamemenus();
    EXPECT_EQ(0, guis2d.length()) << "the board under the menu";
    popgui();
    g3d_gamemenus();
    EXPECT_EQ(1, guis2d.length()) << "the board back once the menu closed";
    guis2d.shrink(0);
    setvar("scoreboard", 0);
}

} // namespace
