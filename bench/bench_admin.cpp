// The server's per-change work: the bot manager re-planning 32 bots over 64
// hosts, and the map checks and vote count over 128 clients.
#include <benchmark/benchmark.h>
#include "serverrecords.h"

static void BM_CheckAiReplan(benchmark::State &state)
{
    server::gamemode = 2;
    serverrecords r(64);
    loopi(32) server::aiman::addai(50, -1);
    for(auto _ : state)
    {
        // every bot back on the first host: the re-plan spreads them all again
        loopv(server::bots) server::aiman::shiftai(server::bots[i], r.made[0]);
        server::aiman::dorefresh = true;
        server::aiman::checkai();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckAiReplan)->Unit(benchmark::kMicrosecond);

static void BM_CheckMaps(benchmark::State &state)
{
    server::gamemode = 0;
    copystring(server::smapname, "hill");
    serverrecords r(128);
    loopv(r.made)
    {
        copystring(r.made[i]->clientmap, "hill");
        r.made[i]->mapcrc = i % 3 ? 5 : 9 + i % 2;
    }
    for(auto _ : state)
    {
        loopv(r.made) r.made[i]->warned = false;
        server::checkmaps(-1);
    }
    server::smapname[0] = '\0';
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckMaps)->Unit(benchmark::kMicrosecond);

static void BM_CheckVotes(benchmark::State &state)
{
    server::gamemode = 0;
    serverrecords r(128);
    static const char *const maps[4] = { "hill", "dale", "fort", "moor" };
    // four maps with a quarter each: no majority, so the count changes nothing
    loopv(r.made)
    {
        copystring(r.made[i]->mapvote, maps[i % 4]);
        r.made[i]->modevote = 0;
    }
    for(auto _ : state) server::checkvotes(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckVotes)->Unit(benchmark::kMicrosecond);
