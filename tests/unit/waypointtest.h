// Helpers shared by the waypoint tests: a fixture with a floored world and an
// empty graph, random graphs, and a bot record for the exclusions.
#ifndef BRIM_WAYPOINTTEST_H
#define BRIM_WAYPOINTTEST_H

#include "../gameclient.h"
#include "octatest.h"
#include "../imagetools.h"

namespace {

const int WPFLOOR = 64;

// an air cell carrying a material
static inline void setmat(int x, int y, int z, int size, uchar mat)
{
    ivec ro;
    int rs;
    cube &c = lookupcube(x, y, z, size, ro, rs);
    emptyfaces(c);
    newcubeext(c)->material = mat;
}

static inline bool wpprinted(const char *text)
{
    loopi(conlines.length()) if(strstr(conlines[i].line, text)) return true;
    return false;
}

struct WaypointTest : ::testing::Test
{
    void SetUp() override
    {
        resetworld(10);
        loopi(1024 / 64) loopj(1024 / 64) setblock(i * 64, j * 64, 0, 64, 1);
        allchanged(false);
        editmode = false;
        ai::clearwaypoints(true);
        ai::obstacles.clear();
        clearents();
        clearconsole();
    }
    void TearDown() override
    {
        ai::clearwaypoints(true);
        ai::obstacles.clear();
        editmode = false;
        clearents();
        game::players.setsize(1);
    }
};

// a graph of n waypoints (the dummy first) at random points of a box, each
// real one with 1 to 6 links to random others
static inline void randomgraph(testrng &rng, int n, float extent, bool weights = false, int maxlinks = 6)
{
    ai::clearwaypoints();
    ai::waypoints.add(ai::waypoint(vec(0, 0, 0), 0));
    static const int weightset[] = { -2, 0, 1, 1, 1, 1, 3, 10 };
    for(int i = 1; i < n; i++)
    {
        vec o(float(rng.below(1000000)) * extent / 1e6f, float(rng.below(1000000)) * extent / 1e6f, float(rng.below(1000000)) * extent / 1e6f);
        ai::waypoints.add(ai::waypoint(o, weights ? weightset[rng.below(8)] : 1));
    }
    for(int i = 1; i < n; i++)
    {
        int links = 1 + rng.below(maxlinks);
        loopj(links) ai::linkwaypoint(ai::waypoints[i], 1 + rng.below(n - 1));
    }
    ai::clearwpcache();
}

}

#endif
