// The bots' waypoint graph: a route search on a grid of 65,025 waypoints,
// the nearest-waypoint query, the cache build at 10,000 and 65,000
// waypoints, and a walk that drops a waypoint every frame.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"

static uint benchseed = 4321;
static int brandint(int n)
{
    benchseed = benchseed * 1664525u + 1013904223u;
    return int((benchseed >> 8) % uint(n));
}

// side x side waypoints 16 apart, each linked both ways to its four neighbours
static void gridgraph(int side)
{
    ai::clearwaypoints();
    ai::waypoints.add(ai::waypoint(vec(0, 0, 0), 0));
    loopi(side) loopj(side) ai::waypoints.add(ai::waypoint(vec(16.0f + 16 * i, 16.0f + 16 * j, 64), 1));
    loopi(side) loopj(side)
    {
        ai::waypoint &w = ai::waypoints[1 + i * side + j];
        if(i > 0) ai::linkwaypoint(w, 1 + (i - 1) * side + j);
        if(i + 1 < side) ai::linkwaypoint(w, 1 + (i + 1) * side + j);
        if(j > 0) ai::linkwaypoint(w, 1 + i * side + j - 1);
        if(j + 1 < side) ai::linkwaypoint(w, 1 + i * side + j + 1);
    }
    ai::clearwpcache();
}

static void BM_Route(benchmark::State &state)
{
    const int side = 255;
    gridgraph(side);
    const int numpairs = 1000;
    static int from[numpairs], to[numpairs];
    loopi(numpairs) { from[i] = 1 + brandint(side * side); to[i] = 1 + brandint(side * side); }
    vector<int> route;
    int i = 0;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(ai::route(NULL, from[i], to[i], route, ai::obstacles));
        i = (i + 1) % numpairs;
    }
    state.SetLabel("one of 1,000 random routes on 65,025 waypoints");
}
BENCHMARK(BM_Route)->Unit(benchmark::kMicrosecond);

static void BM_ClosestWaypoint(benchmark::State &state)
{
    gridgraph(255);
    ai::closestwaypoint(vec(0, 0, 0), 1, false);
    const int numpoints = 4096;
    static vec points[numpoints];
    loopi(numpoints) points[i] = vec(float(brandint(4096)), float(brandint(4096)), float(40 + brandint(48)));
    int i = 0;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(ai::closestwaypoint(points[i], 64, false));
        i = (i + 1) & (numpoints - 1);
    }
}
BENCHMARK(BM_ClosestWaypoint)->Unit(benchmark::kNanosecond);

static void BM_BuildWpcache(benchmark::State &state)
{
    ai::clearwaypoints();
    ai::waypoints.add(ai::waypoint(vec(0, 0, 0), 0));
    for(int i = 1; i < state.range(0); i++)
        ai::waypoints.add(ai::waypoint(vec(float(brandint(4096)), float(brandint(4096)), float(brandint(512))), 1));
    for(auto _ : state)
    {
        ai::clearwpcache();
        ai::buildwpcache();
        benchmark::DoNotOptimize(ai::wpcache.length());
    }
}
BENCHMARK(BM_BuildWpcache)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond);

// one frame: the player 17 further along a serpentine over a floored world, so every frame drops
static void BM_DropWalk(benchmark::State &state)
{
    // a map start places the local player, whom the program makes first
    localplayer();
    emptymap(12, true, NULL, false);
    setvar("dropwaypoints", 1);
    ai::clearwaypoints();
    fpsent d;
    d.state = ES_ALIVE;
    d.ai = NULL;
    int step = 0;
    for(auto _ : state)
    {
        if(ai::waypoints.length() >= state.range(0))
        {
            state.PauseTiming();
            ai::clearwaypoints();
            d.lastnode = -1;
            step = 0;
            state.ResumeTiming();
        }
        int row = step / 230, col = step % 230;
        if(row & 1) col = 229 - col;
        d.pos = vec(64.0f + 17 * col, 64.0f + 17 * row, 2048 + d.eyeheight);
        step++;
        ai::navigate(&d);
    }
    state.SetLabel("graph grows to the argument, then starts afresh");
}
BENCHMARK(BM_DropWalk)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
