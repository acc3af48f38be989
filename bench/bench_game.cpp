// The game core: hitscan rays per second for the shotgun, chaingun and rifle
// fired across a field of 64 players on terrain, and the game frame in ms
// with 64 smoothed remote players moving.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"
#include "terrain.h"

static uint benchseed = 4711;
static float brand(float lo, float hi)
{
    benchseed = benchseed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(benchseed >> 8) / float(1 << 24);
}

// the terrain once, 64 remote players standing on it around the local one
static void field()
{
    static bool made = false;
    if(!made)
    {
        genterrain(10, 8);
        allchanged(false);
        made = true;
    }
    camera1 = player = localplayer();
    game::gamemode = 0;
    game::clearclients(false);
    game::player1->clientnum = 0;
    game::player1->state = ES_ALIVE;
    game::player1->pos = game::player1->newpos = vec(512, 512, float(worldsize - 1));
    droptofloor(game::player1->pos, game::player1->radius, game::player1->eyeheight);
    game::player1->newpos = game::player1->pos;
    loopi(64)
    {
        fpsent *d = game::newclient(i + 1);
        d->state = ES_ALIVE;
        vec o(brand(384, 640), brand(384, 640), float(worldsize - 1));
        droptofloor(o, d->radius, d->eyeheight);
        d->pos = d->newpos = o;
        d->yaw = d->newyaw = brand(0, 360);
        d->move = 1;
    }
    cleardynentcache();
}

static void BM_Hitscan(benchmark::State &state)
{
    field();
    int gun = int(state.range(0));
    fpsent *d = game::player1;
    lastmillis = 100000;
    game::maptime = 1;
    long rays = 0;
    for(auto _ : state)
    {
        d->gunselect = gun;
        d->ammo[gun] = 100;
        d->attacking = true;
        d->gunwait = d->lastaction = 0;
        vec target(brand(384, 640), brand(384, 640), d->pos.z + brand(-20, 5));
        game::shoot(d, target);
        rays += gun == GUN_SHOTGUN ? game::SGRAYS : 1;
        if(game::sentmsgs.length() > 1000) game::sentmsgs.shrink(0);
        stopsounds();
        clearparticles();
        initdecals();
        dynlights.setsize(0);
    }
    state.counters["rays/s"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
    game::clearclients(false);
}
BENCHMARK(BM_Hitscan)->Arg(GUN_SHOTGUN)->Arg(GUN_CHAINGUN)->Arg(GUN_RIFLE)->ArgName("gun");

static void BM_GameFrame(benchmark::State &state)
{
    field();
    game::player1->attacking = false;
    lastmillis = 100000;
    lastphysframe = lastmillis;
    game::maptime = 1;
    setvar("smoothmove", 75);
    for(auto _ : state)
    {
        curtime = 16;
        lastmillis += curtime;
        // every remote player reported a correction this frame, as on a busy server
        loopv(game::clients) if(fpsent *d = game::clients[i])
        {
            d->lastupdate = lastmillis;
            d->smoothmillis = lastmillis - 8;
            d->deltapos = vec(brand(-2, 2), brand(-2, 2), 0);
            d->deltayaw = brand(-5, 5);
        }
        game::updateworld();
        stopsounds();
        if(game::sentmsgs.length() > 1000) game::sentmsgs.shrink(0);
    }
    curtime = 0;
    game::clearclients(false);
}
// the time column is the frame's ms
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMillisecond);
