// Environment maps on the machine's GL (llvmpipe under Xvfb): ms to render
// the env maps of a terrain map at envmapsize 7, faces drawn at the stored
// size (aaenvmap 0) against four times larger and scaled down (aaenvmap 2,
// 512 pixels a side), and the ratio of the two. Needs DISPLAY.
#include "terrain.h"
#include <benchmark/benchmark.h>
#include "glwindow.h"
#include <chrono>

enum { ENVMAPS = 4 };

static bool mapready()
{
    static int state = 0;
    if(state) return state > 0;
    state = -1;
    if(!openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); }, NULL, 640, 640)) return false;
    loadshaders();
    notexture = textureload("packages/textures/notexture.png");
    genterrain(10, 16);
    allchanged(false);
    initlights();
    vector<extentity *> &ents = entities::getents();
    loopi(ENVMAPS)
    {
        extentity *e = entities::newentity();
        e->type = ET_ENVMAP;
        e->o = vec(256 + 128 * i, 512, 512 + 64);
        ents.add(e);
    }
    state = 1;
    return true;
}

static double mapmillis(int aa)
{
    aaenvmap = aa;
    initenvmaps();
    auto start = std::chrono::steady_clock::now();
    genenvmaps();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

static void BM_EnvMapsPerMap(benchmark::State &state)
{
    if(!mapready()) { state.SkipWithError("no GL window"); return; }
    double plain = 0, aa = 0;
    for(auto _ : state)
    {
        plain += mapmillis(0);
        aa += mapmillis(2);
    }
    aaenvmap = 2;
    double n = double(state.iterations());
    state.counters["aaenvmap0 ms/map"] = plain / n;
    state.counters["aaenvmap2 ms/map"] = aa / n;
    state.counters["aa2/aa0"] = plain > 0 ? aa / plain : 0;
}
BENCHMARK(BM_EnvMapsPerMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
