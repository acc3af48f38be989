// Spectating and the HUD's choices: following through the client table,
// the camera hooks, the crosshair's slot and colour, and the ammunition lists.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "gametest.h"
#include "console.h"

namespace {

using namespace game;

// The code under test works on globals, so SetUp puts the client table, clock, camera, variables
// and player1 into a known state before a test and TearDown clears them again for other suites.
// Tests add their own clients and change player1 as they need.
struct HudTest : ::testing::Test
{
    vec oldpos;
    void SetUp() override
    {
        camera1 = player = player1;
        editmode = false;
        gamemode = nextmode = -2;
        // A clock well above zero lets a hit 424 ms ago be written as 9576, while lasthit = 0
        // counts as 10000 ms ago and falls outside the 425 ms of hitcrosshair.
        lastmillis = 10000;
        lasthit = 0;
        clearclients(false);
        clients.setsize(0);
        following = -1;
        followdir = 0;
        // No test here fills slot 7, so a lookup that yields 7 can have found nobody but the local
        // player.
        player1->clientnum = 7;
        player1->maxhealth = 100;
        spawnstate(player1);
        player1->state = ES_ALIVE;
        copystring(player1->name, "me");
        player1->team[0] = '\0';
        oldpos = player1->pos;
        player1->pos = player1->newpos = vec(100, 100, 100);
        player1->yaw = player1->pitch = 0;
        setvar("thirdperson", 0);
        setvar("hitcrosshair", 425);
        setvar("teamcrosshair", 1);
        cmode = NULL;
    }
    void TearDown() override
    {
        clearclients(false);
        clients.setsize(0);
        following = -1;
        followdir = 0;
        player1->clientnum = -1;
        player1->state = ES_ALIVE;
        // other suites' collision tests put bodies where this one stood
        player1->pos = player1->newpos = oldpos;
        gamemode = nextmode = INT_MAX;
        lastmillis = 0;
        lasthit = 0;
    }
    // a remote player in slot cn
    static fpsent *add(int cn, const char *name, int state)
    {
        // newclient extends the table as far as cn, so adding slot 3 right after slot 1 leaves a
        // hole at 2.
        fpsent *d = newclient(cn);
        copystring(d->name, name);
        d->state = state;
        // This is 100 units from player1 along +x, which the teammate test relies on for its line
        // of sight.
        d->pos = d->newpos = vec(200, 100, 100);
        return d;
    }
    // Index 0 is the newest line, so a message has to be checked before anything else prints. An
    // empty console gives an empty string instead of an index out of range.
    static const char *lastline() { return conlines.empty() ? "" : conlines[0].line; }
};

// The slots are 0 alive, 1 spectator, 2 hole, 3 dead, 4 spectator and 5 NULL, which leaves 0 and 3
// to be followed.
TEST_F(HudTest, NextFollowStepsOverSpectatorsAndHolesAndStopsWhenNobodyQualifies)
{
    add(0, "alpha", ES_ALIVE);
    add(1, "watcher", ES_SPECTATOR);
    add(3, "delta", ES_DEAD);
    add(4, "watcher2", ES_SPECTATOR);
    clients.add(NULL);
    ASSERT_EQ(6, clients.length());

    // not a spectator: nothing to follow
    nextfollow(1);
    EXPECT_EQ(-1, following);

    player1->state = ES_SPECTATOR;
    // from nowhere upwards the first step is slot 1, so slot 0 comes last
    struct step { int dir, expect, dirafter; } steps[] = {
        { 1, 3, 1 },   // the dead may be followed
        { 1, 0, 1 },   // 4 and 5 skipped, wrapping round
        { -1, 3, -1 },
        { -1, 0, -1 },
    };
    for(const step &s : steps)
    {
        // The steps build on one another: from -1 to 3, from 3 round the end to 0, from 0 back
        // past 5 and 4 to 3, and from 3 down over 2 and 1 to 0.
        nextfollow(s.dir);
        EXPECT_EQ(s.expect, following) << s.dir;
        EXPECT_EQ(s.dirafter, followdir);
    }
    // One step down from 0 wraps to 3 again. From 3 both directions lead to 0, so the zero
    // argument on the next line shows that a step is taken, not which way it goes.
    EXPECT_EQ(3, execute("nextfollow -5; getfollow"));
    EXPECT_EQ(0, execute("nextfollow 0; getfollow"));

    // from nothing downwards the start is the last slot
    stopfollowing();
    EXPECT_TRUE(strstr(lastline(), "follow off")) << lastline();
    nextfollow(-1);
    EXPECT_EQ(3, following);
    EXPECT_TRUE(strstr(lastline(), "follow on")) << lastline();

    // the followed player leaves: following moves on in the last direction
    clientdisconnected(3, false);
    // followdir is still -1 from the last call, so the search runs down from 3 over the hole and
    // the spectator to 0.
    EXPECT_EQ(0, following);

    // nobody left to follow
    clients[0]->state = ES_SPECTATOR;
    // Slot 0 is still the followed one but no longer qualifies, so a search that comes round
    // without a match has to end following instead of staying put.
    nextfollow(1);
    EXPECT_EQ(-1, following);
    EXPECT_EQ(0, followdir);
    EXPECT_TRUE(strstr(lastline(), "follow off")) << lastline();
}

// Two names differ in case alone, and slot 1 is a hole, so that exact, case-blind and numeric
// lookups can be told apart.
TEST_F(HudTest, FollowByNameOrNumberAndTheFollowedView)
{
    fpsent *a = add(0, "Alpha", ES_ALIVE);
    add(2, "alpha", ES_ALIVE);
    add(3, "watcher", ES_SPECTATOR);

    // only a spectator may follow
    execute("follow Alpha");
    EXPECT_EQ(-1, following);
    EXPECT_EQ(player1, hudplayer());

    player1->state = ES_SPECTATOR;
    // An exact match beats a case-blind one: "alpha" finds slot 2 although slot 0 comes earlier,
    // while "ALPHA" has no exact match and takes the first, slot 0. Numbers are accepted for
    // spectators and for oneself, and an unused number gives -1.
    struct lookup { const char *arg; int cn; } lookups[] = {
        { "Alpha", 0 }, { "alpha", 2 }, { "ALPHA", 0 }, { "2", 2 }, { "7", 7 }, { "3", 3 }, { "4", -1 }, { "nobody", -1 }, { "me", 7 },
    };
    for(const lookup &l : lookups) EXPECT_EQ(l.cn, parseplayer(l.arg)) << l.arg;

    execute("follow alpha");
    EXPECT_EQ(2, following);
    // Following by name has no direction, unlike nextfollow, which leaves 1 or -1 here.
    EXPECT_EQ(0, followdir);
    EXPECT_TRUE(strstr(lastline(), "follow on")) << lastline();
    EXPECT_EQ(2, execute("getfollow"));

    // one's own name turns following off
    execute("follow me");
    EXPECT_EQ(-1, following);
    EXPECT_TRUE(strstr(lastline(), "follow off")) << lastline();

    // a spectator is followed by number but never shown
    execute("follow 3");
    EXPECT_EQ(3, following);
    EXPECT_EQ(NULL, followingplayer());
    EXPECT_EQ(-1, execute("getfollow"));
    EXPECT_EQ(player1, hudplayer());
    EXPECT_FALSE(collidecamera());
    EXPECT_FLOAT_EQ(1, abovegameplayhud(1024, 768));
    vec colour(1, 1, 1);
    EXPECT_EQ(-1, selectcrosshair(colour));

    // following a live player: the camera moves into that player's eyes
    execute("follow Alpha");
    ASSERT_EQ(a, followingplayer());
    EXPECT_EQ(a, hudplayer());
    EXPECT_TRUE(collidecamera());
    EXPECT_NEAR(1650.0f / 1800, abovegameplayhud(1024, 768), 1e-6f);
    a->yaw = 90; a->pitch = 30;
    // A non-zero offset, so that the check for zero below proves setupcamera cleared it.
    player1->deltapos = vec(1, 2, 3);
    setupcamera();
    EXPECT_EQ(90, player1->yaw);
    EXPECT_EQ(30, player1->pitch);
    EXPECT_EQ(a->pos, player1->pos);
    EXPECT_EQ(a->pos, player1->newpos);
    EXPECT_EQ(vec(0, 0, 0), player1->deltapos);
    EXPECT_FALSE(detachcamera());
    // A dead target is still followed, but its pitch, still 30, is not copied: the view is
    // levelled to 0 and the camera detaches.
    a->state = ES_DEAD;
    setupcamera();
    EXPECT_EQ(0, player1->pitch);
    EXPECT_TRUE(detachcamera());

    // in third person the view is one's own
    setvar("thirdperson", 1);
    EXPECT_EQ(player1, hudplayer());
    EXPECT_FALSE(detachcamera());
    setvar("thirdperson", 0);

    // without a name it stops, and only while following
    execute("follow \"\"");
    EXPECT_EQ(-1, following);
    // The marker becomes the newest line, so a second "follow off" message would cover it and fail
    // the check.
    conoutf("marker");
    execute("follow \"\"");
    EXPECT_TRUE(strstr(lastline(), "marker")) << lastline();
}

TEST_F(HudTest, CrosshairSlotAndColour)
{
    struct crosscase { int mode, state, health, gunwait, hitago; int slot; vec colour; };
    // Health colours change at 50 and at 25, both inclusive, and a pending gunwait halves whatever
    // colour results. The hit slot needs an age below 425, so 424 shows it and 425 does not. In
    // the dead, editing and spectator rows the colour stays as it was passed in.
    const crosscase cases[] = {
        { -2, ES_ALIVE, 100, 0, -1, 0, vec(1, 1, 1) },
        { -2, ES_ALIVE, 51, 0, -1, 0, vec(1, 1, 1) },
        { -2, ES_ALIVE, 50, 0, -1, 0, vec(1, 0.5f, 0) },
        { -2, ES_ALIVE, 26, 0, -1, 0, vec(1, 0.5f, 0) },
        { -2, ES_ALIVE, 25, 0, -1, 0, vec(1, 0, 0) },
        { -2, ES_ALIVE, 25, 100, -1, 0, vec(0.5f, 0, 0) },
        { -2, ES_ALIVE, 100, 100, -1, 0, vec(0.5f, 0.5f, 0.5f) },
        { 3, ES_ALIVE, 10, 0, -1, 0, vec(1, 1, 1) },          // instagib: never coloured
        { 3, ES_ALIVE, 10, 100, -1, 0, vec(0.5f, 0.5f, 0.5f) },
        { -2, ES_ALIVE, 40, 0, 424, 2, vec(1, 0.5f, 0) },      // the hit crosshair, coloured too
        { -2, ES_ALIVE, 100, 0, 425, 0, vec(1, 1, 1) },
        { -2, ES_DEAD, 100, 0, -1, -1, vec(1, 1, 1) },
        { -2, ES_EDITING, 10, 100, -1, 0, vec(1, 1, 1) },
        { -2, ES_SPECTATOR, 10, 0, -1, -1, vec(1, 1, 1) },
    };
    for(const crosscase &c : cases)
    {
        gamemode = c.mode;
        player1->state = c.state;
        player1->health = c.health;
        player1->gunwait = c.gunwait;
        // A hitago of -1 means no recent hit and is stored as 0.
        lasthit = c.hitago >= 0 ? lastmillis - c.hitago : 0;
        vec colour(1, 1, 1);
        EXPECT_EQ(c.slot, selectcrosshair(colour)) << c.mode << " " << c.state << " " << c.health;
        EXPECT_EQ(c.colour, colour) << c.mode << " " << c.state << " " << c.health << " " << c.gunwait;
    }
}

TEST_F(HudTest, TeammateUnderTheCrosshair)
{
    fpsent *mate = add(0, "mate", ES_ALIVE);
    copystring(mate->team, "good");
    copystring(player1->team, "good");
    // Health of 20 turns the ordinary crosshair red, so a red result shows that the teammate
    // branch was not taken.
    player1->health = 20;
    // Player, mate and this point lie on one line along x, at 100, 200 and 400.
    worldpos = vec(400, 100, 100);
    struct matecase { int mode; const char *team; int teamcross, gunwait; int slot; vec colour; } cases[] = {
        { 2, "good", 1, 0, 1, vec(0, 0, 0.8f) },
        { 2, "good", 1, 100, 1, vec(0, 0, 0.4f) },
        { 2, "evil", 1, 0, 0, vec(1, 0, 0) },
        { 2, "good", 0, 0, 0, vec(1, 0, 0) },
        { 0, "good", 1, 0, 0, vec(1, 0, 0) },
    };
    for(const matecase &c : cases)
    {
        gamemode = c.mode;
        copystring(mate->team, c.team);
        setvar("teamcrosshair", c.teamcross);
        player1->gunwait = c.gunwait;
        // Starting from a blue of 0.8 shows that the teammate colour clears red and green but
        // keeps the blue passed in; gunwait then halves it to 0.4.
        vec colour(1, 1, 0.8f);
        EXPECT_EQ(c.slot, selectcrosshair(colour)) << c.mode << c.team;
        EXPECT_EQ(c.colour, colour) << c.mode << c.team;
    }
    EXPECT_EQ(mate, pointatplayer());
    worldpos = vec(100, 400, 100);
    EXPECT_EQ(NULL, pointatplayer());
    // Slot 3 has no picture of its own and falls back to that of slot 0.
    struct slotname { int slot; const char *file; } names[] = { { 0, "data/crosshair.png" }, { 1, "data/teammate.png" }, { 2, "data/hit.png" }, { 3, "data/crosshair.png" } };
    for(const slotname &n : names) EXPECT_STREQ(n.file, defaultcrosshair(n.slot));
}

TEST_F(HudTest, AmmoListsTakeNumbersInOrderSkippingEmptyArguments)
{
    // An empty argument takes no place in the list, so 3, "", 5 is stored as 3, 5 and the rest is
    // filled with -1. Numbers follow C notation: 0x6 is 6 and 010 is octal 8. An explicit -1 or 0
    // is stored like any other number.
    struct listcase { const char *cmd; int *list, size; int expect[7]; } cases[] = {
        { "ammohudup 3 \"\" 5", ammohudup, 3, { 3, 5, -1 } },
        { "ammohuddown 0x6 \"\" \"\"", ammohuddown, 3, { 6, -1, -1 } },
        { "ammohudcycle 010 2 \"\" 9 -1 0 1", ammohudcycle, 7, { 8, 2, 9, -1, 0, 1, -1 } },
        { "ammohudcycle", ammohudcycle, 7, { -1, -1, -1, -1, -1, -1, -1 } },
        { "ammohudup 2 3 5; ammohuddown 4 1 6", ammohuddown, 3, { 4, 1, 6 } },
    };
    for(const listcase &c : cases)
    {
        execute(c.cmd);
        // The expect array has room for seven entries, but two of the lists hold three, so size
        // limits the comparison.
        loopi(c.size) EXPECT_EQ(c.expect[i], c.list[i]) << c.cmd << " " << i;
    }
    // The last case set both lists in one go; ammohuddown must have left ammohudup alone.
    EXPECT_EQ(2, ammohudup[0]);
    EXPECT_EQ(5, ammohudup[2]);
}

}
