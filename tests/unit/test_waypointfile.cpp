// The waypoint file: what is saved checked by the real gzip and a reader
// written in Python from the format's table, files built in Python and
// compressed by gzip loaded back, damaged files, the file names and the
// save and load at map change.
#include <gtest/gtest.h>
#include "waypointtest.h"
#include "../wptread.h"
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ai;

struct WaypointFileTest : WaypointTest
{
    void SetUp() override
    {
        WaypointTest::SetUp();
        ASSERT_EQ(0, chdir(tmpdir()));
        runcmd("rm -rf packages home && mkdir -p packages/base");
        homedir[0] = '\0';
        packagedirs.deletearrays();
    }
    void TearDown() override
    {
        homedir[0] = '\0';
        WaypointTest::TearDown();
    }
};

// builds a file from a layout for tests/fixtures/wptfile.py and compresses it with gzip
static void pythonfile(const char *file, const char *layout)
{
    FILE *f = fopen("layout.txt", "w");
    ASSERT_TRUE(f);
    fputs(layout, f);
    fclose(f);
    ASSERT_TRUE(runcmd("python3 '%s/tests/fixtures/wptfile.py' write < layout.txt | gzip -9 -n > '%s'", BRIM_SOURCE_DIR, file));
}

static int numlinks(const waypoint &w) { int k = 0; while(k < MAXWAYPOINTLINKS && w.links[k]) k++; return k; }

TEST_F(WaypointFileTest, SavedGraphPassesGzipAndReadsBackTheSame)
{
    testrng rng(31);
    randomgraph(rng, 60, 1024);
    // one waypoint with all six links, one with none
    for(int n = 2; n <= 7; n++) linkwaypoint(waypoints[1], n);
    memset(waypoints[2].links, 0, sizeof(waypoints[2].links));
    waypoints[3].o = vec(100.125f, 100.3f, WPFLOOR + 20);
    setvar("dropwaypoints", 0);
    savewaypoints(false, "wpsave");
    EXPECT_NE(0, access("packages/base/wpsave.wpt", F_OK));
    execute("savewaypoints wpsave");
    EXPECT_TRUE(wpprinted("saved 59 waypoints to packages/base/wpsave.wpt"));
    ASSERT_TRUE(runcmd("gzip -t packages/base/wpsave.wpt"));

    int count = 0;
    vector<wptrecord> records;
    ASSERT_TRUE(readwpt("packages/base/wpsave.wpt", count, records));
    ASSERT_EQ(59, count);
    ASSERT_EQ(59, records.length());
    loopv(records)
    {
        const waypoint &w = waypoints[i + 1];
        EXPECT_EQ(w.o, records[i].o) << i;
        ASSERT_EQ(numlinks(w), records[i].links.length()) << i;
        loopvj(records[i].links) EXPECT_EQ(w.links[j], records[i].links[j]);
    }
    EXPECT_EQ(6, records[0].links.length());
    EXPECT_EQ(0, records[1].links.length());

    // loaded back: the same positions and links, weights measured afresh
    vector<waypoint> saved;
    saved.put(waypoints.getbuf(), waypoints.length());
    loopv(waypoints) waypoints[i].weight = 77;
    execute("loadwaypoints wpsave");
    EXPECT_TRUE(wpprinted("loaded 59 waypoints from packages/base/wpsave.wpt"));
    EXPECT_STREQ("packages/base/wpsave.wpt", loadedwaypoints);
    ASSERT_EQ(saved.length(), waypoints.length());
    EXPECT_EQ(0, waypoints[0].weight);
    EXPECT_EQ(6, waypoints[3].weight);
    for(int i = 1; i < saved.length(); i++)
    {
        EXPECT_EQ(saved[i].o, waypoints[i].o);
        EXPECT_EQ(getweight(saved[i].o), waypoints[i].weight);
        loopj(MAXWAYPOINTLINKS) EXPECT_EQ(saved[i].links[j], waypoints[i].links[j]);
    }

    // only the dummy: a file of no records
    clearwaypoints();
    addwaypoint(vec(0, 0, 0));
    savewaypoints(true, "wpempty");
    ASSERT_TRUE(readwpt("packages/base/wpempty.wpt", count, records));
    EXPECT_EQ(0, count);
    // an empty graph writes nothing
    clearwaypoints();
    savewaypoints(true, "wpnone");
    EXPECT_NE(0, access("packages/base/wpnone.wpt", F_OK));
}

TEST_F(WaypointFileTest, PythonBuiltFileLoadsWithWeightsMeasured)
{
    setmat(128, 128, WPFLOOR, 16, MAT_LAVA);
    allchanged(false);
    // a count byte of 9 reads six links
    pythonfile("packages/base/built.wpt",
        "h 5\n"
        "r 100 100 64 2 2 3\n"
        "r 100 200 84 0\n"
        "r 136 136 64 9 1 2 4 5 1 2\n"
        "r -30 100 64 1 1\n"
        "r 300 300 64 6 1 2 3 4 40000 2\n");
    loadwaypoints(true, "built");
    ASSERT_EQ(6, waypoints.length());
    const int weights[] = { 0, 1, 6, 10, -2, 1 };
    loopi(6) EXPECT_EQ(weights[i], waypoints[i].weight) << i;
    EXPECT_EQ(vec(100, 200, 84), waypoints[2].o);
    const ushort links3[] = { 1, 2, 4, 5, 1, 2 };
    loopi(6) EXPECT_EQ(links3[i], waypoints[3].links[i]);
    EXPECT_EQ(0, waypoints[2].links[0]);
    // links are kept as read; the route search passes over one past the table
    EXPECT_EQ(40000, waypoints[5].links[4]);
    vector<int> r;
    EXPECT_TRUE(route(NULL, 5, 2, r, obstacles));
    EXPECT_EQ(2, r[0]);
    EXPECT_GE(wpcachedepth, -1);
    EXPECT_EQ(1, closestwaypoint(vec(100, 100, 70), 10, true));
}

TEST_F(WaypointFileTest, FarOffPositionsLoadAndRoute)
{
    pythonfile("packages/base/far.wpt", "h 3\nr 3e38 0 0 1 2\nr -3e38 5 5 2 1 3\nr 1 1 1 1 2\n");
    loadwaypoints(true, "far");
    ASSERT_EQ(4, waypoints.length());
    loopi(2) EXPECT_EQ(-2, waypoints[i + 1].weight);
    vector<int> r;
    EXPECT_TRUE(route(NULL, 1, 3, r, obstacles));
    EXPECT_EQ(3, r.length());
    EXPECT_EQ(3, closestwaypoint(vec(0, 0, 0), 10, true));
}

// a fuzzer's file whose scores went NaN: the search once chained back onto itself and never ended
TEST_F(WaypointFileTest, RoutesThroughBrokenScoresEnd)
{
    ASSERT_TRUE(runcmd("cp '%s/tests/fuzz/corpus/waypoints/routecycle.wpt' packages/base/cycle.wpt", BRIM_SOURCE_DIR));
    loadwaypoints(true, "cycle");
    int n = waypoints.length();
    ASSERT_GT(n, 2);
    vector<int> r;
    route(NULL, 1, n - 1, r, obstacles);
    EXPECT_LT(r.length(), n);
    route(NULL, n - 1, 1, r, obstacles);
    EXPECT_LT(r.length(), n);
}

struct DamagedCase { const char *layout; int length; const char *what; };

TEST_F(WaypointFileTest, DamagedFilesLoadWhatTheyHold)
{
    const DamagedCase cases[] = {
        { "h 3\nr 1 2 3 1 2\nr 4 5 6 0\n", 3, "fewer records than counted" },
        // the second record's z and links cut off: they read as 0
        { "h 2\nr 1 2 3 1 2\nr 4 5 6 2 1 1\ncut 31\n", 3, "cut inside a record" },
        { "h 2\nr 1 2 3 2 2 1\ncut 21\n", 2, "cut inside the links" },
        { "h 40\ncut 5\n", 1, "cut inside the count" },
        { "h 0\nr 1 2 3 0\n", 1, "a count of 0" },
    };
    for(const DamagedCase &c : cases)
    {
        pythonfile("packages/base/bad.wpt", c.layout);
        clearconsole();
        loadwaypoints(true, "bad");
        EXPECT_EQ(c.length, waypoints.length()) << c.what;
        EXPECT_TRUE(wpprinted("waypoints from packages/base/bad.wpt")) << c.what;
    }
    pythonfile("packages/base/bad.wpt", "h 2\nr 1 2 3 1 2\nr 4 5 6 2 1 1\ncut 31\n");
    loadwaypoints(true, "bad");
    EXPECT_EQ(vec(4, 5, 0), waypoints[2].o);
    EXPECT_EQ(0, waypoints[2].links[0]);
    pythonfile("packages/base/bad.wpt", "h 2\nr 1 2 3 2 2 1\ncut 21\n");
    loadwaypoints(true, "bad");
    EXPECT_EQ(2, waypoints[1].links[0]);
    EXPECT_EQ(0, waypoints[1].links[1]);

    // no magic, a wrong one, plain bytes, a missing file: nothing changes and nothing is said
    linkwaypoint(waypoints[1], 1);
    ASSERT_EQ(1, waypoints[1].links[1]);
    copystring(loadedwaypoints, "before");
    pythonfile("packages/base/bad.wpt", "cut 3\n");
    ASSERT_TRUE(runcmd("printf 'XWPT\\0\\0' | gzip > packages/base/wrong.wpt && printf 'OWPT\\1\\0' > packages/base/plain.wpt"));
    // a gzip file cut short in its compressed data
    ASSERT_TRUE(runcmd("printf 'h 2000\\nchain 2000\\n' > chain.txt"));
    ASSERT_TRUE(runcmd("python3 '%s/tests/fixtures/wptfile.py' write < chain.txt | gzip -9 -n | head -c 3000 > packages/base/short.wpt", BRIM_SOURCE_DIR));
    clearconsole();
    for(const char *name : { "bad", "wrong", "plain", "absent" })
    {
        loadwaypoints(true, name);
        EXPECT_EQ(2, waypoints.length()) << name;
        EXPECT_EQ(1, waypoints[1].links[1]) << name;
    }
    EXPECT_EQ(0, conlines.length());
    EXPECT_STREQ("before", loadedwaypoints);
    loadwaypoints(true, "short");
    EXPECT_GT(waypoints.length(), 10);
    EXPECT_LT(waypoints.length(), 2001);
    EXPECT_TRUE(wpprinted("loaded 2000 waypoints from packages/base/short.wpt"));
}

TEST_F(WaypointFileTest, MoreRecordsThanIndicesStopAtTheLimit)
{
    pythonfile("packages/base/huge.wpt", "h 65535\nchain 65535\n");
    loadwaypoints(true, "huge");
    EXPECT_TRUE(wpprinted("loaded 65535 waypoints from packages/base/huge.wpt"));
    ASSERT_EQ(MAXWAYPOINTS, waypoints.length());
    // the last record's link to the next one lies past the table; no waypoint carries the deletion mark
    EXPECT_EQ(MAXWAYPOINTS, waypoints.last().links[1]);
    remapwaypoints();
    ASSERT_EQ(MAXWAYPOINTS, waypoints.length());
    EXPECT_EQ(0, waypoints.last().links[1]);
    EXPECT_EQ(MAXWAYPOINTS - 2, waypoints.last().links[0]);
    EXPECT_EQ(-1, addwaypoint(vec(1, 1, 1)));
}

struct NameCase { const char *map, *file; };

TEST_F(WaypointFileTest, FileNamesFollowTheMapPath)
{
    const NameCase cases[] = {
        { "arena", "packages/base/arena.wpt" },
        { "mypack/arena.ogz", "packages/mypack/arena.wpt" },
        { "mypack\\deep/arena", "packages/mypack/deep/arena.wpt" },
        { "./x/../arena.ogz", "packages/arena.wpt" },
    };
    for(const NameCase &c : cases)
    {
        fixedstring file;
        ASSERT_TRUE(getwaypointfile(c.map, file));
        EXPECT_STREQ(c.file, file) << c.map;
    }
}

TEST_F(WaypointFileTest, AMapNameLeavingTheHomeDirectorySavesNothing)
{
    ASSERT_TRUE(runcmd("mkdir -p home/in"));
    sethomedir("home/in");
    clearwaypoints();
    addwaypoint(vec(0, 0, 0));
    addwaypoint(vec(10, 10, 10));
    savewaypoints(true, "../../x");
    savewaypoints(true, "../../../x");
    EXPECT_FALSE(wpprinted("saved"));
    vector<uchar> out;
    readcmd(out, "find . -name '*.wpt'");
    EXPECT_EQ(0, out.length());
    // a plain name lands in the home directory
    savewaypoints(true, "inside");
    EXPECT_EQ(0, access("home/in/packages/base/inside.wpt", F_OK));
}

TEST_F(WaypointFileTest, MapChangeSavesWhileDroppingAndLoadsTheNextMap)
{
    using game::startmap;
    startmap("wpfirst");
    EXPECT_TRUE(waypoints.empty());
    // the current map's name when none is given
    fixedstring file;
    ASSERT_TRUE(getwaypointfile("", file));
    EXPECT_STREQ("packages/base/wpfirst.wpt", file);
    testrng rng(3);
    randomgraph(rng, 40, 1024);
    vector<waypoint> saved;
    saved.put(waypoints.getbuf(), waypoints.length());

    // dropping off: the map change keeps no file
    startmap("wpsecond");
    EXPECT_NE(0, access("packages/base/wpfirst.wpt", F_OK));
    EXPECT_TRUE(waypoints.empty());
    startmap("wpfirst");
    randomgraph(rng, 40, 1024);
    saved.setsize(0);
    saved.put(waypoints.getbuf(), waypoints.length());
    setvar("dropwaypoints", 1);
    startmap("wpsecond");
    EXPECT_EQ(0, dropwaypoints);
    EXPECT_TRUE(waypoints.empty());
    EXPECT_STREQ("", loadedwaypoints);
    ASSERT_EQ(0, access("packages/base/wpfirst.wpt", F_OK));

    // back on the first map its graph is loaded
    startmap("wpfirst");
    EXPECT_STREQ("packages/base/wpfirst.wpt", loadedwaypoints);
    ASSERT_EQ(saved.length(), waypoints.length());
    for(int i = 1; i < saved.length(); i++)
    {
        EXPECT_EQ(saved[i].o, waypoints[i].o);
        loopj(MAXWAYPOINTLINKS) EXPECT_EQ(saved[i].links[j], waypoints[i].links[j]);
    }
    // not again without force: neither into a graph nor after the command emptied it
    waypoints[1].o.x = -5;
    loadwaypoints();
    EXPECT_EQ(-5, waypoints[1].o.x);
    execute("clearwaypoints");
    loadwaypoints();
    EXPECT_TRUE(waypoints.empty());
    // forced, with the current map's name
    execute("loadwaypoints \"\"");
    EXPECT_EQ(saved.length(), waypoints.length());
    startmap("");
}

}
