// Dropping waypoints on the range map as the map tool wrote it, the player
// moved by the real physics: a walk leaves a chain linked both ways, a jump
// links forward only, clip, lava, death and dying drop nothing, a teleport
// links its ends one way, and bots only track their waypoints.
#include <gtest/gtest.h>
#include "waypointtest.h"

namespace {

using namespace ai;
using game::player1;

struct WaypointDropTest : WaypointTest
{
    void SetUp() override
    {
        WaypointTest::SetUp();
        ASSERT_EQ(0, chdir(tmpdir()));
        homedir[0] = '\0';
        packagedirs.deletearrays();
        fixedstring file;
        formatstring(file, "%s/packages/base/range.ogz", BRIM_SOURCE_DIR);
        stream *gz = opengzfile(file, "rb");
        ASSERT_TRUE(gz) << file;
        game::gamemode = -2;
        ASSERT_TRUE(load_world(gz, "range"));
        ASSERT_TRUE(waypoints.empty());
        setvar("gamespeed", 100);
        lastmillis = 10000;
        lastphysframe = lastmillis;
        game::players.setsize(1);
        player1->state = ES_ALIVE;
        player1->lastnode = -1;
        player1->move = player1->strafe = 0;
        player1->jumping = false;
        player1->vel = vec(0, 0, 0);
    }
    void TearDown() override
    {
        player1->move = 0;
        player1->jumping = false;
        setvar("dropwaypoints", 0);
        lastmillis = 0;
        WaypointTest::TearDown();
    }

    // one frame of the game's order: physics, then waypoints, then the move
    void step(fpsent *d)
    {
        lastmillis += 10;
        physicsframe();
        navigate();
        moveplayer(d, 10, true);
    }

    void place(fpsent *d, const vec &feet, float yaw)
    {
        d->pos = d->newpos = vec(feet).add(vec(0, 0, d->eyeheight));
        d->yaw = yaw;
        d->vel = vec(0, 0, 0);
        // settle on the floor
        loopi(20) { lastmillis += 10; physicsframe(); moveplayer(d, 10, true); }
    }
};

// the nodes a walk passed, in order, and whether each was reached in the air
struct walked { vector<int> nodes; vector<bool> air; };

static void note(walked &w, fpsent *d)
{
    if(d->lastnode > 0 && (w.nodes.empty() || w.nodes.last() != d->lastnode))
    {
        w.nodes.add(d->lastnode);
        w.air.add(d->timeinair > 0);
    }
}

TEST_F(WaypointDropTest, AStraightWalkLeavesAChainLinkedBothWays)
{
    setvar("dropwaypoints", 1);
    place(player1, vec(464, 470, 512), 270);
    player1->move = 1;
    walked w;
    for(int i = 0; i < 400 && player1->pos.x < 560; i++) { step(player1); note(w, player1); }
    player1->move = 0;
    ASSERT_GE(player1->pos.x, 560);
    // the dummy and the two starts were seeded first
    EXPECT_EQ(vec(0, 0, 0), waypoints[0].o);
    EXPECT_EQ(vec(480, 480, 512), waypoints[1].o);
    ASSERT_GE(w.nodes.length(), 5);
    for(int i = 1; i < w.nodes.length(); i++)
    {
        const waypoint &a = waypoints[w.nodes[i - 1]], &b = waypoints[w.nodes[i]];
        EXPECT_GE(b.find(w.nodes[i - 1]), 0) << i;
        EXPECT_GE(a.find(w.nodes[i]), 0) << i;
        float gap = a.o.dist(b.o);
        EXPECT_GT(gap, 12) << i;
        EXPECT_LT(gap, 20) << i;
        EXPECT_NEAR(512, b.o.z, 0.1f);
        EXPECT_EQ(1, b.weight);
    }
    // nothing else was dropped: the seeds and the walk's own
    EXPECT_LE(waypoints.length(), 3 + w.nodes.length() + 1);
}

TEST_F(WaypointDropTest, AJumpLinksForwardOnly)
{
    setvar("dropwaypoints", 1);
    place(player1, vec(456, 470, 512), 270);
    player1->move = 1;
    walked w;
    bool jumped = false;
    for(int i = 0; i < 400 && player1->pos.x < 566; i++)
    {
        // jump once the first waypoints are down
        if(!jumped && player1->pos.x > 490) { player1->jumping = true; jumped = true; }
        step(player1);
        note(w, player1);
    }
    // landed by the east wall, it walks back on the floor, away from the waypoints of the jump
    for(int i = 0; i < 400 && player1->timeinair; i++) { step(player1); note(w, player1); }
    player1->yaw = 0;
    for(int i = 0; i < 400 && player1->pos.y < 500; i++) { step(player1); note(w, player1); }
    player1->yaw = 90;
    for(int i = 0; i < 400 && player1->pos.x > 490; i++) { step(player1); note(w, player1); }
    player1->move = 0;
    int airborne = 0, grounded = 0;
    for(int i = 1; i < w.nodes.length(); i++)
    {
        const waypoint &a = waypoints[w.nodes[i - 1]], &b = waypoints[w.nodes[i]];
        EXPECT_GE(a.find(w.nodes[i]), 0) << i;
        if(w.air[i]) { EXPECT_LT(b.find(w.nodes[i - 1]), 0) << i; airborne++; }
        else { EXPECT_GE(b.find(w.nodes[i - 1]), 0) << i; grounded++; }
    }
    EXPECT_EQ(ES_ALIVE, player1->state);
    EXPECT_GE(airborne, 2);
    EXPECT_GE(grounded, 4);
    // an airborne waypoint hangs above the floor and weighs more
    bool high = false;
    loopv(w.nodes) if(w.air[i] && waypoints[w.nodes[i]].o.z > 520) { high = true; EXPECT_GT(waypoints[w.nodes[i]].weight, 2); }
    EXPECT_TRUE(high);
}

struct StandCase { uchar mat; bool dead; const char *what; };

TEST_F(WaypointDropTest, ClipLavaDeathAndDyingDropNothing)
{
    setvar("dropwaypoints", 1);
    // air cells of clip and lava in the room; the map's own deadly pit
    setmat(512, 496, 512, 16, MAT_CLIP);
    setmat(528, 496, 512, 16, MAT_LAVA);
    allchanged(false);
    const StandCase cases[] = {
        { MAT_CLIP, false, "clip" }, { MAT_LAVA, false, "lava" }, { MAT_DEATH, false, "death" }, { MAT_AIR, true, "dead" },
    };
    const vec feet[] = { vec(520, 504, 514), vec(536, 504, 514), vec(568, 520, 500), vec(500, 500, 512) };
    loopi(4)
    {
        const StandCase &c = cases[i];
        clearwaypoints();
        addwaypoint(vec(0, 0, 0));
        // one waypoint 40 away: tracked within 64, not dropped beside
        addwaypoint(vec(feet[i]).add(vec(-40, 0, 0)));
        int before = waypoints.length();
        const int mask = c.mat == MAT_CLIP ? int(MATF_CLIP) : c.mat == MAT_LAVA ? int(MATF_VOLUME) : int(MAT_DEATH);
        ASSERT_EQ(c.mat, lookupmaterial(feet[i]) & mask) << c.what;
        player1->pos = vec(feet[i]).add(vec(0, 0, player1->eyeheight));
        player1->state = c.dead ? ES_DEAD : ES_ALIVE;
        player1->lastnode = 1;
        navigate();
        EXPECT_EQ(before, waypoints.length()) << c.what;
        EXPECT_EQ(c.dead ? -1 : before - 1, player1->lastnode) << c.what;
        loopvj(waypoints) EXPECT_FALSE(waypoints[j].haslinks()) << c.what;
    }
    player1->state = ES_ALIVE;
}

TEST_F(WaypointDropTest, ATeleportAddsBothEndsAndOneOneWayLink)
{
    setvar("dropwaypoints", 1);
    place(player1, vec(470, 470, 512), 270);
    navigate();
    int last = player1->lastnode;
    ASSERT_TRUE(iswaypoint(last));
    int before = waypoints.length();
    const vec from(500, 520, 512), to(560, 530, 512);
    inferwaypoints(player1, from, to, 16);
    ASSERT_EQ(before + 2, waypoints.length());
    int f = before, t = before + 1;
    EXPECT_EQ(from, waypoints[f].o);
    EXPECT_EQ(to, waypoints[t].o);
    EXPECT_GE(waypoints[last].find(f), 0);
    EXPECT_GE(waypoints[f].find(t), 0);
    EXPECT_FALSE(waypoints[t].haslinks());
    EXPECT_LT(waypoints[f].find(last), 0);
    EXPECT_EQ(t, player1->lastnode);

    // a bot only finds its waypoint within 32 of the destination
    fpsent bot;
    bot.ai = new aiinfo;
    bot.aitype = 1;
    bot.lastnode = -1;
    game::players.add(&bot);
    setvar("dropwaypoints", 0);
    inferwaypoints(&bot, from, vec(to).add(vec(0, 10, 0)), 16);
    EXPECT_EQ(t, bot.lastnode);
    EXPECT_EQ(before + 2, waypoints.length());
    inferwaypoints(&bot, from, vec(to).add(vec(0, 40, 0)), 16);
    EXPECT_EQ(-1, bot.lastnode);
    game::players.setsize(1);
}

TEST_F(WaypointDropTest, BotsAndLoadedFilesOnlyTrack)
{
    // with neither dropping on nor a bot in the game nothing happens
    place(player1, vec(470, 470, 512), 270);
    navigate();
    EXPECT_TRUE(waypoints.empty());
    EXPECT_EQ(-1, player1->lastnode);

    // a line of waypoints 16 apart along y, linked
    addwaypoint(vec(0, 0, 0));
    for(int i = 0; i < 5; i++) addwaypoint(vec(500, 470.0f + 16 * i, 512));
    copystring(loadedwaypoints, "packages/base/range.wpt");
    fpsent bot;
    bot.ai = new aiinfo;
    bot.aitype = 1;
    bot.state = ES_ALIVE;
    game::players.add(&bot);
    // the bot walks up the line: it drops nothing, and the waypoints it leaves become its recent ones
    for(int i = 0; i < 5; i++)
    {
        bot.pos = vec(500, 470.0f + 16 * i + 1, 512 + bot.eyeheight);
        navigate();
        EXPECT_EQ(i + 1, bot.lastnode);
    }
    const int recent[] = { 4, 3, 2, 1, -1, -1 };
    loopi(NUMPREVNODES) EXPECT_EQ(recent[i], bot.ai->recentnodes[i]) << i;
    // the human, with a file loaded, tracks within 64 and then up to 1024, adding nothing
    player1->pos = vec(540, 470, 512 + player1->eyeheight);
    navigate();
    EXPECT_EQ(1, player1->lastnode);
    player1->pos = vec(460, 600, 512 + player1->eyeheight);
    navigate();
    EXPECT_EQ(5, player1->lastnode);
    EXPECT_EQ(6, waypoints.length());
    loopv(waypoints) EXPECT_FALSE(waypoints[i].haslinks());
    // without the file the human drops where nothing is near
    loadedwaypoints[0] = '\0';
    player1->pos = vec(560, 530, 512 + player1->eyeheight);
    navigate();
    EXPECT_EQ(7, waypoints.length());
    EXPECT_EQ(6, player1->lastnode);
    EXPECT_GE(waypoints[5].find(6), 0);
    game::players.setsize(1);
}

}
