// The players' drawing on llvmpipe: the game's render pass in ms per frame
// with 32 skinned players, each in its own pose, with their held guns, quad
// and armour, against the same players without attachments; and the
// scoreboard's grouping and sorting of 128 players in µs.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"
#include "glwindow.h"

namespace {

physent benchcam;

bool ready()
{
    if(!openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); useshaders = 1; forceglsl = 1; }, [] { loadshaders(); return renderpath == RENDERPATH_GLSL; })) return false;
    static bool once = false;
    if(!once)
    {
        once = true;
        notexture = textureload("packages/textures/notexture.png");
        // an empty world: the players alone are drawn
        freeocta(worldroot);
        worldroot = newcubes(FACE_EMPTY);
        worldscale = 10;
        worldsize = 1 << worldscale;
        allchanged(false);
    }
    return true;
}

uint benchseed = 4711;
int irand(int n)
{
    benchseed = benchseed * 1664525u + 1013904223u;
    return int((benchseed >> 8) % uint(n));
}

// n players in a block in front of the camera, alive, each with its own row and shot time
void placeplayers(int n, bool attachments)
{
    game::gamemode = 0;
    game::clearclients(false);
    game::player1->clientnum = 0;
    game::player1->state = ES_ALIVE;
    camera1 = player = game::player1;
    loopi(n)
    {
        fpsent *d = game::newclient(i + 1);
        d->state = ES_ALIVE;
        d->lifesequence = 0;
        d->playermodel = i % 5 == 2 ? 0 : i % 5;
        d->pos = d->newpos = vec(488 + (i % 8) * 6, 530 + (i / 8) * 6, 526);
        d->yaw = float(irand(360));
        d->physstate = MS_FLOOR;
        // a gun number past the seven holds no weapon model but animates as the pistol does
        d->gunselect = d->lastattackgun = attachments ? GUN_PISTOL : NUMGUNS - 1;
        d->quadmillis = attachments ? 10000 : 0;
        d->armour = attachments ? 50 : 0;
        d->armourtype = i % 3;
        formatstring(d->name, "player%d", i);
    }
}

// arg 0: with the held guns, quad and armour, else without any
void BM_RenderGamePlayers(benchmark::State &state)
{
    if(!ready()) { state.SkipWithError("no GLSL window"); return; }
    bool attachments = state.range(0) != 0;
    placeplayers(32, attachments);
    benchview(benchcam, vec(512, 500, 532));
    glEnable(GL_DEPTH_TEST);
    // the players cover a few pixels of the small window each: no query may hide them
    setvar("oqdynent", 0);
    lastmillis = 100000;
    if(!loadmodel(game::playermodels[0].ffamodel)) { state.SkipWithError("player model missing"); return; }
    long draws = 0, drawn = 0;
    for(auto _ : state)
    {
        lastmillis += 17;
        glde = 0;
        // as a frame does before it draws: the octree's visibility, which model culling reads
        visiblecubes();
        // every player in its own pose: shots at staggered times
        loopv(game::players) if(game::players[i] != game::player1) game::players[i]->lastaction = lastmillis - (i * 37) % 900;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // not the main pass: no muzzle to report, the same attachments with and without
        game::rendergame(false);
        glFinish();
        draws += glde;
        loopv(game::players) if(game::players[i]->lastrendered == lastmillis) drawn++;
        clearparticles();
    }
    state.counters["players_drawn"] = benchmark::Counter(double(drawn), benchmark::Counter::kAvgIterations);
    // shows that the players were drawn, not culled
    state.counters["draws_per_frame"] = benchmark::Counter(double(draws), benchmark::Counter::kAvgIterations);
    game::clearclients(false);
}
BENCHMARK(BM_RenderGamePlayers)->Arg(1)->Arg(0)->ArgName("attachments")->Unit(benchmark::kMillisecond)->UseRealTime();

// 128 players in four teams with random frags and flags
void BM_ScoreboardGroups(benchmark::State &state)
{
    localplayer();
    game::clearclients(false);
    game::gamemode = int(state.range(0));
    static const char *const teams[4] = { "good", "evil", "red", "blue" };
    loopi(127)
    {
        fpsent *d = game::newclient(i + 1);
        formatstring(d->name, "player%d", i);
        copystring(d->team, teams[irand(4)]);
        d->frags = irand(50);
        d->flags = irand(4);
        d->state = irand(10) ? ES_ALIVE : ES_SPECTATOR;
    }
    formatstring(game::player1->name, "self");
    for(auto _ : state)
    {
        // shuffled afresh, so each pass sorts an unsorted list
        loopv(game::players) { int j = irand(game::players.length()); swap(game::players[i]->frags, game::players[j]->frags); }
        benchmark::DoNotOptimize(game::groupplayers());
    }
    game::clearclients(false);
}
BENCHMARK(BM_ScoreboardGroups)->Arg(0)->Arg(2)->ArgName("mode")->Unit(benchmark::kMicrosecond);

} // namespace
