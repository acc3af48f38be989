// Monsters and movables on the items map: updateworld in ms per frame in
// deathmatch single player at skill 10 (100 monsters) with 64 rockets in
// flight, and a chain of 50 barrels from the first hit to the last blast.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"
#include "monster.h"
#include "../tools/mkmaps.h"

// Times one game frame under a steady load and one barrel chain reaction. Both benchmarks start
// with loaditems, move the game clock by hand in 16 ms steps, and afterwards set gamemode to 0 and
// clear what they made, because that state is global. benchseed runs on from call to call, so each
// random position depends on the draws before it.
static uint benchseed = 4711;
// The shift leaves 24 bits, which a float holds exactly: 4194304 of 16777216 is 0.25, so brand(0,
// 8) gives 2.
static float brand(float lo, float hi)
{
    benchseed = benchseed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(benchseed >> 8) / float(1 << 24);
}

static void loaditems(int mode)
{
    camera1 = player = localplayer();
    game::gamemode = mode;
    fixedstring file;
    formatstring(file, "%s/packages/base/items.ogz", BRIM_SOURCE_DIR);
    stream *gz = opengzfile(file, "rb");
    if(!gz || !load_world(gz, "items")) fatal("cannot load %s", file);
    game::player1->state = ES_ALIVE;
    game::player1->clientnum = -1;
    game::player1->pos = game::player1->newpos = vec(itemsstart).add(vec(0, 0, game::player1->eyeheight));
    game::player1->vel = vec(0, 0, 0);
    // Both clocks start equal, so no time from an earlier run lies between them.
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

// the invasion all there, the monsters and the player hard to kill, and the rockets topped up
static void fill()
{
    while(game::monsters.length() < 100) game::spawnmonster();
    loopv(game::monsters) if(game::monsters[i]->state == ES_ALIVE) game::monsters[i]->health = 1000000;
    game::player1->state = ES_ALIVE;
    game::player1->health = 1000000;
    while(game::projs.length() < 64)
        game::newprojectile(inroom(itemslo.z + 20), inroom(itemslo.z + 20), 320, false, 0, game::player1, GUN_ROCKETLAUNCHER);
}

static void BM_DMSPFrame(benchmark::State &state)
{
    loaditems(-2);
    setvar("skill", 10);
    game::clearmonsters();
    game::spawnremain = 0;
    fill();
    clearrecords();
    for(auto _ : state)
    {
        // Refilling stays off the clock: if three rockets burst in one frame, the next round finds
        // 61 and adds three before timing resumes.
        if(game::projs.length() < 64 || game::player1->state != ES_ALIVE)
        {
            state.PauseTiming();
            fill();
            state.ResumeTiming();
        }
        lastmillis += 16;
        curtime = 16;
        game::updateworld();
        clearrecords();
    }
    game::gamemode = 0;
    game::clearmonsters();
    game::clearprojectiles();
    game::clearbouncers();
    setvar("skill", 3);
}
BENCHMARK(BM_DMSPFrame)->Unit(benchmark::kMillisecond);

static void BM_BarrelChain(benchmark::State &state)
{
    loaditems(-3);
    vector<extentity *> &ents = entities::getents();
    loopi(50)
    {
        extentity &e = *entities::newentity();
        e.type = ET_BARREL;
        // Five rows of ten, 16 units apart: barrel 23 stands 64 along x and 128 along y from the
        // room's low corner.
        e.o = vec(itemslo.x + 16 + (i % 10) * 16, itemslo.y + 96 + (i / 10) * 16, itemslo.z);
        e.attr1 = e.attr2 = e.attr3 = e.attr4 = e.attr5 = 0;
        ents.add(&e);
    }
    int frames = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        // The hit below needs movables[0], and nothing here adds to movables, so this call has to
        // rebuild them from the entity list.
        game::clearmovables();
        state.ResumeTiming();
        game::hitmovable(1000, game::movables[0], game::player1, vec(0, 0, 0), GUN_RIFLE);
        for(bool left = true; left; frames++)
        {
            lastmillis += 16;
            physicsframe();
            game::updatemovables(16);
            left = false;
            loopv(game::movables) if(game::movables[i]->state == ES_ALIVE) left = true;
        }
        clearrecords();
    }
    // Total frames divided by iterations: 90 frames over 3 chains shows as 30.
    state.counters["frames/chain"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    game::gamemode = 0;
    game::clearmovables();
}
BENCHMARK(BM_BarrelChain)->Unit(benchmark::kMillisecond);
