// Projectiles and items on the items map: updateprojectiles + updatebouncers
// in ms per frame with 64 rockets in flight and the debris of ten explosions
// at maxdebris 1000, and checkitems in µs per frame among 2,000 entities.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"
#include "../tools/mkmaps.h"

static uint benchseed = 4711;
static float brand(float lo, float hi)
{
    benchseed = benchseed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(benchseed >> 8) / float(1 << 24);
}

static void loaditems()
{
    camera1 = player = localplayer();
    game::gamemode = -2;
    fixedstring file;
    formatstring(file, "%s/packages/base/items.ogz", BRIM_SOURCE_DIR);
    stream *gz = opengzfile(file, "rb");
    if(!gz || !load_world(gz, "items")) fatal("cannot load %s", file);
    game::player1->state = ES_ALIVE;
    lastmillis = 100000;
    lastphysframe = lastmillis;
    game::maptime = 1;
}

static void clearrecords()
{
    stopsounds();
    clearparticles();
    initdecals();
    dynlights.setsize(0);
    if(game::sentmsgs.length() > 1000) game::sentmsgs.shrink(0);
}

static vec inroom(float z)
{
    return vec(brand(itemslo.x + 16, itemshi.x - 16), brand(itemslo.y + 16, itemshi.y - 16), z);
}

// 64 rockets across the room, and ten explosions' debris
static void fill()
{
    game::clearprojectiles();
    game::clearbouncers();
    while(game::projs.length() < 64)
        game::newprojectile(inroom(itemslo.z + 20), inroom(itemslo.z + 20), 320, false, 0, game::player1, GUN_ROCKETLAUNCHER);
    loopi(10) game::explode(false, game::player1, inroom(itemslo.z + 30), NULL, 0, GUN_ROCKETLAUNCHER);
    clearrecords();
}

static void BM_ProjectileFrame(benchmark::State &state)
{
    loaditems();
    setvar("maxdebris", 1000);
    fill();
    long bodies = 0;
    for(auto _ : state)
    {
        // keep the load steady: the rockets topped up, the debris renewed as it dies out
        if(game::projs.length() < 64 || game::bouncers.length() < 2500)
        {
            state.PauseTiming();
            fill();
            state.ResumeTiming();
        }
        bodies += game::projs.length() + game::bouncers.length();
        lastmillis += 16;
        physicsframe();
        game::updateprojectiles(16);
        game::updatebouncers(16);
        clearrecords();
    }
    state.counters["bodies/frame"] = benchmark::Counter(double(bodies), benchmark::Counter::kAvgIterations);
    game::clearprojectiles();
    game::clearbouncers();
    setvar("maxdebris", 25);
}
// the time column is the frame's ms
BENCHMARK(BM_ProjectileFrame)->Unit(benchmark::kMillisecond);

static void BM_CheckItems(benchmark::State &state)
{
    loaditems();
    vector<extentity *> &ents = entities::getents();
    while(ents.length() < 2000)
    {
        extentity &e = *entities::newentity();
        e.o = inroom(itemslo.z);
        e.type = uchar(ET_SHELLS + ents.length() % (ET_QUADDAMAGE - ET_SHELLS + 1));
        e.spawned = 1;
        ents.add(&e);
    }
    // standing clear of every item, so the frame is the search alone
    game::player1->pos = vec(itemsstart).add(vec(0, 0, game::player1->eyeheight + 200));
    for(auto _ : state)
    {
        entities::checkitems(game::player1);
        benchmark::DoNotOptimize(ents.getbuf());
    }
    entities::clearents();
}
BENCHMARK(BM_CheckItems)->Unit(benchmark::kMicrosecond);
