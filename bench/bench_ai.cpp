// The bots' brain on the bot arena with its floor grid of waypoints: the
// per-frame scheduler with its full thinks at 32 bots (time per bot per
// frame), and the sight test and the bot's view check per pair of points.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"
#include "../tools/mkmaps.h"

// The seed is fixed and never reset, so a benchmark's points depend on which benchmarks drew
// numbers before it in the same run.
static uint benchseed = 2024;
static float brand(float lo, float hi)
{
    // The unsigned product wraps modulo 2^32. Dropping the low 8 bits leaves 24, which a float
    // holds exactly, so the fraction runs from 0 to just under 1.
    benchseed = benchseed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(benchseed >> 8) / float(1 << 24);
}

// Points keep 12 units from the arena's bounds in x and y; the height is the caller's choice.
static vec inroom(float z) { return vec(brand(arenalo.x + 12, arenahi.x - 12), brand(arenalo.y + 12, arenahi.y - 12), z); }

static void loadbotarena()
{
    camera1 = player = localplayer();
    game::gamemode = 0;
    game::intermission = false;
    fixedstring file;
    formatstring(file, "%s/packages/base/botarena.ogz", BRIM_SOURCE_DIR);
    stream *gz = opengzfile(file, "rb");
    if(!gz || !load_world(gz, "botarena")) fatal("cannot load %s", file);
    entities::spawnitems(false);
    game::player1->clientnum = 0;
    game::player1->state = ES_SPECTATOR;
    // Both clocks start equal, so the first frame's step is the 10 ms that the loop adds.
    lastmillis = 100000;
    lastphysframe = lastmillis;
    game::maptime = 1;
    // the grid the map tool ships in the waypoint file, laid again here
    ai::clearwaypoints(true);
    // A placeholder takes index 0, so grid point (i, j) sits at 1 + i * n + j. The links below
    // rely on that offset.
    ai::waypoints.add(ai::waypoint(vec(0, 0, 0), 0));
    const int n = botarenagrid;
    loopi(n) loopj(n) ai::waypoints.add(ai::waypoint(vec(arenalo.x + 16 + 32 * i, arenalo.y + 16 + 32 * j, arenalo.z), 1));
    loopi(n) loopj(n)
    {
        // Each point links to its neighbours one step away in x (n indices) and y (one index).
        // With n = 4, point (1, 2) is index 7 and links to 3, 11, 6 and 8. The bounds tests leave
        // a corner two links, and as both ends add their own, every link runs both ways.
        ai::waypoint &w = ai::waypoints[1 + i * n + j];
        if(i > 0) ai::linkwaypoint(w, 1 + (i - 1) * n + j);
        if(i + 1 < n) ai::linkwaypoint(w, 1 + (i + 1) * n + j);
        if(j > 0) ai::linkwaypoint(w, 1 + i * n + j - 1);
        if(j + 1 < n) ai::linkwaypoint(w, 1 + i * n + j + 1);
    }
    ai::clearwpcache();
    copystring(ai::loadedwaypoints, "botarena");
}

static void BM_UpdateWithThink(benchmark::State &state)
{
    const int numbots = int(state.range(0));
    loadbotarena();
    game::clearclients(false);
    loopi(numbots)
    {
        fpsent *d = game::newclient(1 + i);
        d->state = ES_ALIVE;
        // The position is at eye level, so the eye height is added to the floor's.
        d->pos = d->newpos = inroom(arenalo.z + d->eyeheight);
        d->yaw = brand(0, 360);
        d->physstate = MS_FLOOR;
        fixedstring name;
        formatstring(name, "bot%d", i);
        ai::init(d, ai::AITYPE_BOT, 0, 50, 1 + i, 0, name, "");
        ai::spawned(d);
    }
    for(auto _ : state)
    {
        // Game time advances a fixed 10 ms per frame, however long the frame really takes.
        lastmillis += 10;
        physicsframe();
        loopv(game::players)
        {
            fpsent *d = game::players[i];
            if(!d->ai) continue;
            // nothing dies here: the shots go to a server that is not there
            d->health = 100;
            loopk(NUMGUNS) d->ammo[k] = 10;
            ai::navigate(d);
        }
        ai::update();
        // Queued messages would otherwise pile up over a long run.
        if(game::sentmsgs.length() > 1000) game::sentmsgs.shrink(0);
        clearparticles();
    }
    state.SetItemsProcessed(state.iterations() * numbots);
    state.SetLabel("frames of the scheduler; items are bots, one bot in 32 thinks fully per frame");
    game::clearclients(false);
}
BENCHMARK(BM_UpdateWithThink)->Arg(32)->Unit(benchmark::kMicrosecond);

static const int numpairs = 1024;
static vec pairfrom[numpairs], pairto[numpairs];

// The points are drawn before timing starts, so the loops pay only for an array read.
static void makepairs()
{
    loopi(numpairs) { pairfrom[i] = inroom(arenalo.z + 14); pairto[i] = inroom(arenalo.z + brand(2, 40)); }
}

static void BM_GetSight(benchmark::State &state)
{
    loadbotarena();
    makepairs();
    int i = 0;
    vec hit;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(ai::getsight(pairfrom[i], 45, 0, pairto[i], hit, 1024, 180, 135));
        // The mask wraps 1023 + 1 to 0, which works only while numpairs is a power of two.
        i = (i + 1) & (numpairs - 1);
    }
    state.SetLabel("one of 1,024 pairs of points in the room, whole fields");
}
BENCHMARK(BM_GetSight)->Unit(benchmark::kNanosecond);

static void BM_CanSee(benchmark::State &state)
{
    loadbotarena();
    makepairs();
    game::clearclients(false);
    fpsent *d = game::newclient(1);
    d->state = ES_ALIVE;
    ai::init(d, ai::AITYPE_BOT, 0, 50, 1, 0, "watcher", "");
    d->ai->addstate(ai::BOTSTATE_DEFEND);
    int i = 0;
    for(auto _ : state)
    {
        // Yaw moves 1.40625 degrees per pair and repeats every 256, so pair 64 is always viewed at
        // 90 degrees and each direction gets four pairs.
        d->yaw = float(i & 255) * (360.0f / 256);
        benchmark::DoNotOptimize(ai::cansee(d, pairfrom[i], pairto[i]));
        i = (i + 1) & (numpairs - 1);
    }
    state.SetLabel("a skill 50 bot's fields and sight range, one of 1,024 pairs");
    game::clearclients(false);
}
BENCHMARK(BM_CanSee)->Unit(benchmark::kNanosecond);
