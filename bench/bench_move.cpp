// Movement: milliseconds per 16 ms frame for 64 to 256 bodies walking in
// circles on sloped generated terrain, at 10 and 1 collision sub-steps per
// step, for dynamic-entity cells of 2^5 to 2^9 units, with the clip-plane
// records made per frame.
#include <benchmark/benchmark.h>
#include "engine.h"
#include "game.h"
#include "localplayer.h"
#include "terrain.h"

static vector<fpsent *> walkers;

static void makewalkers(int n)
{
    static bool terrain = false;
    if(!terrain)
    {
        genterrain(10, 8);
        // the vertex-array build gives solid cells the faces collision reads
        allchanged(false);
        terrain = true;
    }
    localplayer();
    game::iterdynents(0)->state = ES_SPECTATOR;
    game::players.setsize(1);
    walkers.deletecontents();
    uint seed = 777;
    loopi(n)
    {
        seed = seed * 1664525u + 1013904223u;
        fpsent *d = new fpsent;
        vec o(float(256 + (seed >> 8) % 512), float(256 + (seed >> 16) % 512), float(worldsize - 1));
        droptofloor(o, d->radius, d->eyeheight);
        d->pos = d->newpos = o;
        d->yaw = float(seed % 360);
        d->move = 1;
        walkers.add(d);
        game::players.add(d);
    }
}

static void walkframe(int moveres, double &clips)
{
    lastmillis += 16;
    physicsframe();
    loopi(walkers.length())
    {
        fpsent *d = walkers[i];
        d->yaw += 2;
        clipplanes *before = nextclip;
        moveplayer(d, moveres, true);
        // one body's frame uses far fewer records than the ring holds
        clips += double((nextclip - before + MAXCLIPPLANES) % MAXCLIPPLANES);
    }
}

static void BM_WalkingBodies(benchmark::State &state)
{
    int n = int(state.range(0)), moveres = int(state.range(1));
    setvar("dynentsize", int(state.range(2)));
    makewalkers(n);
    double clips = 0;
    loopi(50) walkframe(moveres, clips);
    clips = 0;
    int frames = 0;
    for(auto _ : state)
    {
        walkframe(moveres, clips);
        frames++;
    }
    state.counters["clipplanes/frame"] = frames ? clips / frames : 0;
    game::players.setsize(1);
    walkers.deletecontents();
}
BENCHMARK(BM_WalkingBodies)
    ->ArgsProduct({ { 64, 128, 256 }, { 10, 1 }, { 5, 6, 7, 8, 9 } })
    ->ArgNames({ "bodies", "moveres", "dynentsize" })
    ->Unit(benchmark::kMillisecond);
