// The waypoint graph, its cache and the route search: links, deletion and
// renumbering, weights measured on a built world with the real rays, the
// nearest-waypoint and ring queries against brute force on random graphs,
// avoid sets, and routes checked against networkx's Dijkstra.
#include <gtest/gtest.h>
#include "waypointtest.h"
#include "particlestest.h"
#include <algorithm>

namespace {

using namespace ai;

// ---- the graph -------------------------------------------------------------------

TEST_F(WaypointTest, LinksFillSlotsThenASeventhReplacesOneAtRandom)
{
    int hit[MAXWAYPOINTLINKS] = { 0 };
    loopk(200)
    {
        waypoint w(vec(1, 2, 3), 1);
        for(int n = 1; n <= 6; n++) linkwaypoint(w, n);
        linkwaypoint(w, 3);
        loopi(MAXWAYPOINTLINKS) ASSERT_EQ(i + 1, w.links[i]);
        linkwaypoint(w, 7);
        int replaced = -1, count = 0;
        loopi(MAXWAYPOINTLINKS) if(w.links[i] == 7) { replaced = i; count++; }
        ASSERT_EQ(1, count);
        loopi(MAXWAYPOINTLINKS) if(i != replaced) { EXPECT_EQ(i + 1, w.links[i]); }
        hit[replaced]++;
    }
    loopi(MAXWAYPOINTLINKS) EXPECT_GT(hit[i], 0) << "slot " << i << " never replaced";

    // relinking looks only at the used slots, before the first 0
    waypoint w(vec(0, 0, 0), 1);
    w.links[0] = 4; w.links[1] = 9; w.links[3] = 5;
    EXPECT_TRUE(relinkwaypoint(w, 9, 2));
    EXPECT_EQ(2, w.links[1]);
    EXPECT_FALSE(relinkwaypoint(w, 5, 8));
    EXPECT_EQ(5, w.links[3]);
    EXPECT_FALSE(unlinkwaypoint(w, 4));
    EXPECT_EQ(4, w.links[0]);
}

TEST_F(WaypointTest, AddingStopsAt65534Entries)
{
    loopi(MAXWAYPOINTS - 1) ASSERT_EQ(i, addwaypoint(vec(float(i % 1000), 10, 10), 1));
    EXPECT_EQ(MAXWAYPOINTS - 1, addwaypoint(vec(5, 5, 5), 0));
    EXPECT_EQ(0, waypoints.last().weight);
    EXPECT_EQ(0, waypoints.last().route);
    loopi(MAXWAYPOINTLINKS) EXPECT_EQ(0, waypoints.last().links[i]);
    EXPECT_EQ(-1, addwaypoint(vec(6, 6, 6), 1));
    EXPECT_EQ(MAXWAYPOINTS, waypoints.length());
}

struct WeightCase { vec o; int weight; const char *what; };

TEST_F(WaypointTest, WeightsByHeightAndMaterial)
{
    // lava, water and death cells on the floor
    setmat(128, 128, WPFLOOR, 16, MAT_LAVA);
    setmat(256, 128, WPFLOOR, 16, MAT_WATER);
    setmat(384, 128, WPFLOOR, 16, MAT_DEATH);
    allchanged(false);
    const WeightCase cases[] = {
        { vec(100, 100, WPFLOOR), 1, "on the floor" },
        { vec(100, 100, WPFLOOR + 20), 6, "20 above the floor" },
        { vec(136, 136, WPFLOOR), 10, "in lava" },
        { vec(136, 136, WPFLOOR + 36), 100, "above lava" },
        { vec(264, 136, WPFLOOR), 2, "in water" },
        { vec(392, 136, WPFLOOR), 10, "on deadly floor" },
        { vec(100, 100, 5000), 240, "above the top, measured 0.001 below it" },
        { vec(-1, 100, WPFLOOR), -2, "outside below x" },
        { vec(100, 1024, WPFLOOR), -2, "outside above y" },
        { vec(100, 100, -10), -2, "below the world" },
        { vec(NAN, 100, WPFLOOR), -2, "no number" },
    };
    for(const WeightCase &c : cases) EXPECT_EQ(c.weight, getweight(c.o)) << c.what;
    // a waypoint added without a weight is measured
    EXPECT_EQ(0, addwaypoint(vec(100, 100, WPFLOOR + 20)));
    EXPECT_EQ(6, waypoints[0].weight);
}

// a line of waypoints 1..5 along x at the floor, the dummy first
static void linegraph()
{
    clearwaypoints();
    addwaypoint(vec(0, 0, 0));
    for(int i = 1; i <= 5; i++) addwaypoint(vec(100.0f + 32 * i, 200, WPFLOOR));
}

TEST_F(WaypointTest, DeletingTheSelectionRenumbersAndLeavesDeadLinksAsZero)
{
    linegraph();
    // 2 links to 3 and 4; 5 links to 4 and 3; 4 links to 5
    linkwaypoint(waypoints[2], 3); linkwaypoint(waypoints[2], 4);
    linkwaypoint(waypoints[5], 4); linkwaypoint(waypoints[5], 3);
    linkwaypoint(waypoints[4], 5);
    linkwaypoint(waypoints[1], 2);
    game::player1->lastnode = 2;

    // outside the editor nothing happens
    sel.o = ivec(190, 190, 0); sel.s = ivec(4, 4, 16); sel.grid = 8;
    execute("delselwaypoints");
    EXPECT_TRUE(wpprinted("operation only allowed in edit mode"));
    EXPECT_EQ(6, waypoints.length());

    // the selection reaches from 189.9 to 222.1 on x: waypoint 3 at 196 only
    editmode = true;
    execute("delselwaypoints");
    ASSERT_EQ(5, waypoints.length());
    EXPECT_EQ(-1, game::player1->lastnode);
    EXPECT_EQ(vec(0, 0, 0), waypoints[0].o);
    const float xs[] = { 132, 164, 228, 260 };
    loopi(4) EXPECT_EQ(xs[i], waypoints[i + 1].o.x);
    // 2's link to 3 is 0 in place, so its renumbered link to 4 (now 3) is no longer reached
    EXPECT_EQ(0, waypoints[2].links[0]);
    EXPECT_EQ(3, waypoints[2].links[1]);
    EXPECT_EQ(4, waypoints[3].links[0]);
    EXPECT_EQ(3, waypoints[4].links[0]);
    EXPECT_EQ(0, waypoints[4].links[1]);
    EXPECT_EQ(2, waypoints[1].links[0]);

    // a selection over the origin and everything keeps the dummy
    sel.o = ivec(0, 0, 0); sel.s = ivec(64, 64, 64); sel.grid = 16;
    execute("delselwaypoints");
    ASSERT_EQ(1, waypoints.length());
    EXPECT_EQ(vec(0, 0, 0), waypoints[0].o);
    EXPECT_EQ(0, wpcache.length());
}

TEST_F(WaypointTest, RenumberingTreatsALinkPastTheTableAsNone)
{
    linegraph();
    waypoints[1].links[0] = 2;
    waypoints[1].links[1] = 40000;
    waypoints[1].links[2] = 3;
    waypoints[3].links[0] = 5;
    remapwaypoints();
    EXPECT_EQ(6, waypoints.length());
    EXPECT_EQ(2, waypoints[1].links[0]);
    EXPECT_EQ(0, waypoints[1].links[1]);
    EXPECT_EQ(3, waypoints[1].links[2]);
    EXPECT_EQ(5, waypoints[3].links[0]);
}

TEST_F(WaypointTest, ClearingByCommandKeepsDroppingAndTheLoadedName)
{
    linegraph();
    setvar("dropwaypoints", 1);
    copystring(loadedwaypoints, "packages/base/x.wpt");
    execute("clearwaypoints");
    EXPECT_TRUE(waypoints.empty());
    EXPECT_EQ(1, dropwaypoints);
    EXPECT_STREQ("packages/base/x.wpt", loadedwaypoints);
    linegraph();
    clearwaypoints(true);
    EXPECT_TRUE(waypoints.empty());
    EXPECT_EQ(0, dropwaypoints);
    EXPECT_STREQ("", loadedwaypoints);
}

TEST_F(WaypointTest, SeedingPutsWaypointsOnStartsItemsAndGoals)
{
    vector<extentity *> &ents = entities::getents();
    // every type from 0 to 30; the seeded ones in list order
    for(int t = 0; t <= ET_FLAG; t++)
    {
        extentity *e = entities::newentity();
        e->o = vec(float(32 + 16 * t), 300, WPFLOOR);
        e->attr1 = e->attr2 = e->attr3 = e->attr4 = e->attr5 = 0;
        e->type = uchar(t);
        ents.add(e);
    }
    seedwaypoints();
    vector<int> want;
    want.add(ET_PLAYERSTART);
    for(int t = ET_SHELLS; t <= ET_QUADDAMAGE; t++) want.add(t);
    want.add(ET_TELEPORT); want.add(ET_JUMPPAD); want.add(ET_BASE); want.add(ET_FLAG);
    ASSERT_EQ(want.length() + 1, waypoints.length());
    EXPECT_EQ(vec(0, 0, 0), waypoints[0].o);
    loopv(want)
    {
        EXPECT_EQ(vec(float(32 + 16 * want[i]), 300, WPFLOOR), waypoints[i + 1].o) << "type " << want[i];
        EXPECT_EQ(1, waypoints[i + 1].weight);
        EXPECT_FALSE(waypoints[i + 1].haslinks());
    }
    // seeding again adds no second dummy
    seedwaypoints();
    EXPECT_EQ(2 * want.length() + 1, waypoints.length());
}

// ---- the cache and its queries ---------------------------------------------------------

static int brutenearest(const vec &pos, float radius, bool links, fpsent *d)
{
    loopk(2)
    {
        int best = -1;
        float bestdist = radius * radius;
        loopv(waypoints)
        {
            const waypoint &w = waypoints[i];
            if(links && !w.links[0]) continue;
            if(!k && d && d->ai)
            {
                bool recent = false;
                loopj(NUMPREVNODES) if(d->ai->recentnodes[j] == i) recent = true;
                if(recent || obstacles.find(i, d)) continue;
            }
            float dist = w.o.squaredist(pos);
            if(dist < bestdist) { bestdist = dist; best = i; }
        }
        if(best >= 0 || !d || !d->ai) return best;
    }
    return -1;
}

TEST_F(WaypointTest, NearestWaypointMatchesBruteForceWithBothPasses)
{
    testrng rng(77);
    fpsent bot, other;
    bot.ai = new aiinfo;
    for(int graph = 0; graph < 8; graph++)
    {
        int n = graph < 2 ? 1 + graph : 50 + rng.below(3000);
        randomgraph(rng, n, 1024);
        // some waypoints are unlinked; the bot's recent ones and obstacles
        for(int i = 1; i < n; i++) if(rng.below(4) == 0) waypoints[i].links[0] = 0;
        loopi(NUMPREVNODES) bot.ai->recentnodes[i] = rng.below(n);
        obstacles.clear();
        loopi(40) obstacles.add(rng.below(3) ? (void *)&other : (void *)&bot, 10, rng.below(n));
        loopi(300)
        {
            vec pos(float(rng.below(1100)) - 40, float(rng.below(1100)) - 40, float(rng.below(1100)) - 40);
            float radius = float(1 + rng.below(200));
            bool links = rng.below(2) != 0;
            fpsent *d = rng.below(3) ? &bot : (rng.below(2) ? &other : NULL);
            // a bot standing on a recent waypoint, with nothing else near, gets it back from the second pass
            if(i % 10 == 0 && bot.ai->recentnodes[0] > 0) { pos = waypoints[bot.ai->recentnodes[0]].o; radius = 0.5f; d = &bot; }
            ASSERT_EQ(brutenearest(pos, radius, links, d), closestwaypoint(pos, radius, links, d))
                << "graph " << graph << " query " << i;
        }
        EXPECT_GE(wpcachedepth, 1);
    }
    obstacles.clear();
    clearwaypoints();
    EXPECT_EQ(-1, closestwaypoint(vec(0, 0, 0), 100, false));
}

TEST_F(WaypointTest, RingQueryIsStrictAtBothRadiiAndMatchesBruteForce)
{
    clearwaypoints();
    addwaypoint(vec(0, 0, 0), 0);
    const float xs[] = { 500, 510, 515, 530, 529.5f };
    for(float x : xs) addwaypoint(vec(x, 500, 500), 1);
    vector<int> found;
    found.add(99);
    findwaypointswithin(vec(500, 500, 500), 10, 30, found);
    std::sort(found.getbuf() + 1, found.getbuf() + found.length());
    ASSERT_EQ(3, found.length());
    EXPECT_EQ(99, found[0]);
    EXPECT_EQ(3, found[1]);
    EXPECT_EQ(5, found[2]);

    testrng rng(5);
    randomgraph(rng, 2000, 1024);
    loopi(200)
    {
        vec pos(float(rng.below(1024)), float(rng.below(1024)), float(rng.below(1024)));
        float inner = float(rng.below(100)), outer = inner + float(1 + rng.below(150));
        vector<int> got, want;
        findwaypointswithin(pos, inner, outer, got);
        loopvj(waypoints) { float d = waypoints[j].o.squaredist(pos); if(d > inner * inner && d < outer * outer) want.add(j); }
        std::sort(got.getbuf(), got.getbuf() + got.length());
        ASSERT_EQ(want.length(), got.length()) << i;
        loopvj(want) ASSERT_EQ(want[j], got[j]);
    }
}

TEST_F(WaypointTest, AvoidSetsGroupRunsByOwnerAndMarkOutsideWaypoints)
{
    clearwaypoints();
    addwaypoint(vec(0, 0, 0), 0);
    for(int i = 0; i < 10; i++) addwaypoint(vec(100.0f + 8 * i, 100, WPFLOOR), 1);
    fpsent a, b;
    avoidset s;
    // an empty set filled near a point; the same owner again joins the run
    s.avoidnear(&a, 40, vec(100, 100, WPFLOOR), 9);
    s.avoidnear(&a, 70, vec(172, 100, WPFLOOR), 1);
    ASSERT_EQ(1, s.obstacles.length());
    EXPECT_EQ(3, s.obstacles[0].numwaypoints);
    EXPECT_EQ(40, s.obstacles[0].above);
    s.avoidnear(&b, 50, vec(140, 100, WPFLOOR), 8.5f);
    s.avoidnear(&a, 60, vec(140, 100, WPFLOOR), 0.5f);
    ASSERT_EQ(3, s.obstacles.length());
    EXPECT_EQ(3, s.obstacles[1].numwaypoints);
    EXPECT_EQ(1, s.obstacles[2].numwaypoints);
    EXPECT_EQ(7, s.waypoints.length());
    // blocked for a player only under another owner
    EXPECT_TRUE(s.find(5, &a));
    EXPECT_FALSE(s.find(5, &b));
    EXPECT_TRUE(s.find(6, &b));
    EXPECT_FALSE(s.find(1, &a));
    EXPECT_TRUE(s.find(1, &b));
    EXPECT_FALSE(s.find(4, NULL));

    // appending a set merges its first run into a last run of the same owner
    avoidset t;
    t.add(&a, 5, 9);
    t.add(s);
    ASSERT_EQ(3, t.obstacles.length());
    EXPECT_EQ(4, t.obstacles[0].numwaypoints);
    EXPECT_EQ(5, t.obstacles[0].above);
    EXPECT_EQ(8, t.waypoints.length());
    EXPECT_EQ(9, t.waypoints[0]);

    // a waypoint outside the world is marked when the cache is built, and forgotten with it
    addwaypoint(vec(-20, 100, WPFLOOR));
    EXPECT_EQ(-2, waypoints.last().weight);
    EXPECT_TRUE(wpavoid.waypoints.empty());
    closestwaypoint(vec(100, 100, 100), 10, false);
    ASSERT_EQ(1, wpavoid.obstacles.length());
    EXPECT_EQ(NULL, wpavoid.obstacles[0].owner);
    EXPECT_EQ(16, wpavoid.obstacles[0].above);
    ASSERT_EQ(1, wpavoid.waypoints.length());
    EXPECT_EQ(waypoints.length() - 1, wpavoid.waypoints[0]);
    execute("clearwpcache");
    EXPECT_TRUE(wpavoid.waypoints.empty());
    EXPECT_EQ(-1, wpcachedepth);
}

// Outside waypoints scattered near the world's edge and piled on one spot: the marks
// are exactly the waypoints within 16 of one of them, each listed once, however
// many outside waypoints reach it.
TEST_F(WaypointTest, OutsideMarksListEachNearWaypointOnce)
{
    testrng rng(5);
    struct MarkCase { int scattered, piled; const char *what; };
    static const MarkCase cases[] = { { 600, 0, "scattered" }, { 300, 300, "scattered and piled" }, { 0, 2000, "piled" } };
    for(const MarkCase &c : cases)
    {
        clearwaypoints();
        addwaypoint(vec(0, 0, 0), 0);
        loopi(c.scattered) addwaypoint(vec(float(rng.below(80)) - 40, float(rng.below(80)), WPFLOOR + float(rng.below(40))));
        loopi(c.piled) addwaypoint(vec(-8, 20, WPFLOOR));
        loopi(50) addwaypoint(vec(float(rng.below(30)), float(rng.below(80)), WPFLOOR + float(rng.below(40))), 1);
        closestwaypoint(vec(500, 500, 500), 1, false);
        vector<int> want;
        loopv(waypoints)
        {
            bool nearone = false;
            loopvj(waypoints) if(waypoints[j].weight < 0 && waypoints[j].o.squaredist(waypoints[i].o) < 16 * 16) { nearone = true; break; }
            if(nearone) want.add(i);
        }
        vector<int> got;
        loopv(wpavoid.waypoints) got.add(wpavoid.waypoints[i]);
        got.sort();
        ASSERT_FALSE(want.empty()) << c.what;
        ASSERT_EQ(want.length(), got.length()) << c.what;
        loopv(want) ASSERT_EQ(want[i], got[i]) << c.what;
        ASSERT_EQ(1, wpavoid.obstacles.length()) << c.what;
        EXPECT_EQ(want.length(), wpavoid.obstacles[0].numwaypoints) << c.what;
    }
}

struct RemapCase { float above; bool withnode; int want, wantretry; const char *what; };

TEST_F(WaypointTest, RemapGoesOverAnObstacleOrRefuses)
{
    fpsent bot, other;
    bot.ai = new aiinfo;
    bot.pos = vec(100, 100, WPFLOOR + bot.eyeheight);
    const RemapCase cases[] = {
        { -1, false, -1, 2, "no height" },
        { WPFLOOR + bot.eyeheight + 32, false, -1, 2, "32 above the eyes" },
        { WPFLOOR + 20, true, 3, 3, "a linked waypoint on top" },
        { WPFLOOR + 20, false, 2, 2, "room on top" },
        // its top 2 into the ceiling (a body deeper inside than its radius is not caught)
        { 98 - bot.eyeheight - bot.aboveeye, false, -1, 2, "a ceiling over the top" },
    };
    for(const RemapCase &c : cases)
    {
        // the last case has a ceiling from 96 up over the second waypoint
        if(&c == &cases[4]) { setblock(96, 96, 96, 32, 1); allchanged(false); }
        clearwaypoints();
        addwaypoint(vec(0, 0, 0), 0);
        addwaypoint(vec(100, 100, WPFLOOR), 1);
        addwaypoint(vec(120, 100, WPFLOOR), 1);
        if(c.withnode) { addwaypoint(vec(121, 100, c.above), 1); waypoints[3].links[0] = 1; }
        avoidset s;
        s.add(&bot, 100, 2);
        s.add(&other, c.above, 2);
        vec pos = waypoints[2].o;
        EXPECT_EQ(c.want, s.remap(&bot, 2, pos, false)) << c.what;
        pos = waypoints[2].o;
        EXPECT_EQ(c.wantretry, s.remap(&bot, 2, pos, true)) << c.what;
        if(c.want == 3) { EXPECT_EQ(waypoints[3].o, pos) << c.what; }
        else if(c.want == 2) { EXPECT_EQ(vec(120, 100, c.above), pos) << c.what; }
        EXPECT_EQ(vec(100, 100, WPFLOOR + bot.eyeheight), bot.pos);
        // a waypoint no other player blocks passes as it is
        pos = waypoints[1].o;
        EXPECT_EQ(1, s.remap(&bot, 1, pos, false));
    }
}

// ---- routes -------------------------------------------------------------------------------

static float linkcost(int a, int b) { return waypoints[a].o.dist(waypoints[b].o) * float(max(waypoints[b].weight, 1)); }

// a route is a path of links from its last element (the start) to its first
static bool isroutepath(const vector<int> &r, int start, double &cost)
{
    cost = 0;
    if(r.empty() || r.last() != start) return false;
    for(int i = r.length() - 1; i > 0; i--)
    {
        if(!iswaypoint(r[i - 1]) || waypoints[r[i]].find(r[i - 1]) < 0) return false;
        cost += linkcost(r[i], r[i - 1]);
    }
    return true;
}

TEST_F(WaypointTest, RoutesArePathsCostingAtLeastTheShortest)
{
    testrng rng(2024);
    int found = 0, near = 0, none = 0;
    for(int graph = 0; graph < 6; graph++)
    {
        int n = 30 + rng.below(600);
        randomgraph(rng, n, 1024, true, 3);
        const char *file = tmpfile("routes.txt");
        FILE *f = fopen(file, "w");
        ASSERT_TRUE(f);
        for(int i = 1; i < n; i++) loopj(MAXWAYPOINTLINKS)
        {
            int l = waypoints[i].links[j];
            if(!l) break;
            fprintf(f, "e %d %d %.6f\n", i, l, linkcost(i, l));
        }
        vector<int> starts, goals;
        loopi(60) { starts.add(1 + rng.below(n - 1)); goals.add(1 + rng.below(n - 1)); fprintf(f, "q %d %d\n", starts.last(), goals.last()); }
        fclose(f);
        vector<uchar> out;
        readcmd(out, "python3 '%s/tests/fixtures/wptdijkstra.py' '%s'", BRIM_SOURCE_DIR, file);
        out.add(0);
        char *line = (char *)out.getbuf();
        loopv(starts)
        {
            char *next = strchr(line, '\n');
            ASSERT_TRUE(next) << "oracle output ends early";
            *next = '\0';
            bool reachable = strcmp(line, "inf") != 0;
            double best = reachable ? atof(line) : 0;
            line = next + 1;
            int s = starts[i], g = goals[i];
            vector<int> r;
            r.add(-5);
            bool ok = route(NULL, s, g, r, obstacles);
            if(s == g) { EXPECT_FALSE(ok); EXPECT_EQ(1, r.length()); continue; }
            double cost;
            if(reachable)
            {
                ASSERT_TRUE(ok) << s << " to " << g;
                ASSERT_EQ(g, r[0]);
                ASSERT_TRUE(isroutepath(r, s, cost));
                EXPECT_GE(cost, best * (1 - 1e-5) - 1e-3) << s << " to " << g;
                found++;
            }
            else if(ok)
            {
                // the reached waypoint nearest the goal, within a weighted 64
                ASSERT_TRUE(isroutepath(r, s, cost));
                EXPECT_NE(g, r[0]);
                EXPECT_LE(waypoints[r[0]].o.dist(waypoints[g].o) * float(max(waypoints[r[0]].weight, 1)), 64.001f);
                near++;
            }
            else { EXPECT_TRUE(r.empty()); none++; }
        }
    }
    EXPECT_GT(found, 100);
    EXPECT_GT(none, 0);
}

TEST_F(WaypointTest, RouteEdgeCases)
{
    linegraph();
    // 1 -> 2 -> 3 -> 4 both ways; 5 hangs 32 past 4 without a link to it
    for(int i = 1; i < 4; i++) { linkwaypoint(waypoints[i], i + 1); linkwaypoint(waypoints[i + 1], i); }
    vector<int> r;
    ASSERT_TRUE(route(NULL, 1, 2, r, obstacles));
    ASSERT_EQ(2, r.length());
    EXPECT_EQ(2, r[0]);
    EXPECT_EQ(1, r[1]);
    // arguments refused leave the route as it was
    EXPECT_FALSE(route(NULL, 1, 1, r, obstacles));
    EXPECT_FALSE(route(NULL, 0, 2, r, obstacles));
    EXPECT_FALSE(route(NULL, 1, 6, r, obstacles));
    EXPECT_FALSE(route(NULL, 5, 1, r, obstacles));
    EXPECT_EQ(2, r.length());
    // an unreachable goal: the reached waypoint within 64 nearest to it
    ASSERT_TRUE(route(NULL, 1, 5, r, obstacles));
    ASSERT_EQ(4, r.length());
    EXPECT_EQ(4, r[0]);
    // farther than 64 from everything reached: nothing
    waypoints[5].o.x += 40;
    EXPECT_FALSE(route(NULL, 1, 5, r, obstacles));
    EXPECT_TRUE(r.empty());

    // a bot's recent waypoint is closed, even as the goal, unless retried or no player is given
    fpsent bot, other;
    bot.ai = new aiinfo;
    bot.ai->recentnodes[0] = 4;
    EXPECT_TRUE(route(&bot, 1, 4, r, obstacles));
    EXPECT_EQ(3, r[0]);
    EXPECT_TRUE(route(&bot, 1, 4, r, obstacles, true));
    EXPECT_EQ(4, r[0]);
    EXPECT_TRUE(route(NULL, 1, 4, r, obstacles));
    EXPECT_EQ(4, r[0]);
    bot.ai->recentnodes[0] = -1;

    // obstacles of others close waypoints, but not links of the start or the goal
    linkwaypoint(waypoints[4], 5);
    linkwaypoint(waypoints[5], 4);
    waypoints[5].o.x -= 40;
    struct { int at; bool own, retry; bool found; } cases[] = {
        { 3, false, false, false }, { 3, true, false, true }, { 3, false, true, true },
        { 2, false, false, true }, { 4, false, false, true },
    };
    for(auto &c : cases)
    {
        avoidset s;
        s.add(c.own ? (void *)&bot : (void *)&other, 10, c.at);
        bool ok = route(&bot, 1, 5, r, s, c.retry);
        EXPECT_EQ(c.found, ok) << c.at;
        if(c.found) { ASSERT_EQ(5, r.length()); EXPECT_EQ(5, r[0]); }
        else EXPECT_TRUE(r.empty());
    }
}

TEST_F(WaypointTest, ZeroAndNegativeWeightsCostAsOne)
{
    clearwaypoints();
    addwaypoint(vec(0, 0, 0), 0);
    // from 1 to 4 either over 2 (weight w, straight) or over 3 (weight 1, a detour of 10 in 60)
    addwaypoint(vec(100, 100, 100), 1);
    addwaypoint(vec(130, 100, 100), 0);
    addwaypoint(vec(130, 108, 100), 1);
    addwaypoint(vec(160, 100, 100), 1);
    linkwaypoint(waypoints[1], 2); linkwaypoint(waypoints[1], 3);
    linkwaypoint(waypoints[2], 4); linkwaypoint(waypoints[3], 4);
    linkwaypoint(waypoints[4], 1);
    const int ws[] = { 0, -2, 1, 2 };
    const int via[] = { 2, 2, 2, 3 };
    loopi(4)
    {
        waypoints[2].weight = ws[i];
        vector<int> r;
        ASSERT_TRUE(route(NULL, 1, 4, r, obstacles));
        ASSERT_EQ(3, r.length());
        EXPECT_EQ(via[i], r[1]) << "weight " << ws[i];
    }
}

TEST_F(WaypointTest, SearchNumberWrapsWithoutChangingResults)
{
    testrng rng(9);
    randomgraph(rng, 400, 1024, true, 3);
    const int numq = 30;
    vector<int> before[numq];
    int qs[numq], qg[numq];
    loopi(numq) { qs[i] = 1 + rng.below(399); qg[i] = 1 + rng.below(399); route(NULL, qs[i], qg[i], before[i], obstacles); }
    // one full turn of the 16-bit number and a little more, each search stamping waypoints
    vector<int> r;
    loopi(65535 + 7) route(NULL, qs[i % numq], qg[i % numq], r, obstacles);
    loopi(numq)
    {
        route(NULL, qs[i], qg[i], r, obstacles);
        ASSERT_EQ(before[i].length(), r.length()) << i;
        loopvj(r) EXPECT_EQ(before[i][j], r[j]);
    }
}

}

namespace {

using namespace ai;

struct streak { vec from, to; };

TEST_F(WaypointTest, ShownGraphStreaksEachLinkNearTheCamera)
{
    clearwaypoints();
    addwaypoint(vec(0, 0, 0), 0);
    addwaypoint(vec(100, 100, 64), 1);
    addwaypoint(vec(150, 100, 64), 1);
    addwaypoint(vec(600, 600, 64), 1);
    linkwaypoint(waypoints[1], 2); linkwaypoint(waypoints[2], 1);
    linkwaypoint(waypoints[2], 3); linkwaypoint(waypoints[3], 2);
    // a damaged file's link past the table is passed over
    linkwaypoint(waypoints[3], 40000);
    // a camera and no mode of this test's own, whatever earlier tests left
    physent *oldcamera = camera1;
    game::clientmode *oldmode = game::cmode;
    physent camera;
    camera.pos = vec(120, 100, 80);
    camera1 = &camera;
    game::cmode = NULL;
    struct { int show, radius; bool mainpass; int calls; } cases[] = {
        { 0, 0, true, 0 }, { 1, 0, true, 4 }, { 1, 0, false, 0 }, { 1, 200, true, 3 },
    };
    for(auto &c : cases)
    {
        setvar("showwaypoints", c.show);
        setvar("showwaypointsradius", c.radius);
        resetparticles();
        game::rendergame(c.mainpass);
        ASSERT_EQ(c.calls, liveparticles()) << c.show << " " << c.radius;
        loopi(liveparticles(PART_STREAK))
        {
            const particle &p = *getparticle(PART_STREAK, i);
            EXPECT_EQ(0x0000FF, particlecolour(p));
            EXPECT_EQ(1, p.fade);
            EXPECT_FLOAT_EQ(0.28f, p.size);
            // each streak runs along a link
            int a = -1, b = -1;
            loopvj(waypoints) { if(waypoints[j].o == p.o) a = j; if(waypoints[j].o == p.d) b = j; }
            ASSERT_TRUE(iswaypoint(a) && iswaypoint(b));
            EXPECT_GE(waypoints[a].find(b), 0);
            if(c.radius) { EXPECT_NE(3, a); }
        }
    }
    camera1 = oldcamera;
    game::cmode = oldmode;
    setvar("showwaypoints", 0);
    setvar("showwaypointsradius", 200);
    resetparticles();
}

}
