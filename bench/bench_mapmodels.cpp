// The map-model pass on the machine's GL (llvmpipe under Xvfb): finding,
// ordering and drawing 256 map models in their octree nodes through the
// stand-in renderer, whose model draws nothing, with map-model queries off,
// at their default spacing and on every node (each waiting for last
// frame's results). Reported per visible node. Needs DISPLAY.
#include "glwindow.h"
#include "../tests/unit/stubmodel.h"
#include <benchmark/benchmark.h>

namespace {

struct emptymodel : stubmodel
{
    const char *name() const override { return "bench/mapmodel"; }
    void calcbb(int frame, vec &center, vec &radius) override
    {
        (void)frame;
        center = vec(0, 0, 8);
        radius = vec(8, 8, 8);
    }
};

emptymodel mdl;
physent cam;
int nodes = 0;

void solid(int x, int y, int z, int size)
{
    ivec ro;
    int rs;
    cube &c = lookupcube(x, y, z, size, ro, rs);
    solidfaces(c);
    loopk(6) c.texture[k] = 1;
}

// a floor at 576 with 16 by 16 models on it, one per 64-unit cell, seen from above
bool sceneready()
{
    static int state = 0;
    if(state) return state > 0;
    state = -1;
    if(!openglwindow()) return false;
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = 10;
    worldsize = 1 << worldscale;
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) solid(x, y, 512, 64);
    mdllookup.access(mdl.name(), (model *)&mdl);
    mapmodelinfo &mmi = mapmodels.add();
    copystring(mmi.name, mdl.name());
    mmi.m = &mdl;
    loop(y, 16) loop(x, 16)
    {
        extentity *e = entities::newentity();
        e->type = ET_MAPMODEL;
        e->o = vec(32 + 64 * x, 32 + 64 * y, 580);
        e->attr1 = short(x * 20);
        e->attr2 = 0;
        entities::getents().add(e);
    }
    allchanged(false);
    cam.pos = vec(512, 512, 1500);
    cam.yaw = 0;
    cam.pitch = -90;
    cam.roll = 0;
    camera1 = &cam;
    glViewport(0, 0, 64, 64);
    project(90, 1, 2048);
    transplayer();
    readmatrices();
    visiblecubes();
    rendermapmodels();
    for(octaentities *oe = visiblemms; oe; oe = oe->next) nodes++;
    state = nodes > 0 ? 1 : -1;
    return state > 0;
}

void BM_MapModelPass(benchmark::State &state)
{
    if(!sceneready()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    setvar("oqmm", int(state.range(0)));
    glEnable(GL_DEPTH_TEST);
    for(auto _ : state)
    {
        flipqueries();
        rendermapmodels();
    }
    glFinish();
    state.counters["nodes"] = nodes;
    // seconds per node, printed with its prefix (n for nanoseconds)
    state.counters["per_node"] = benchmark::Counter(double(state.iterations()) * nodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    setvar("oqmm", 4);
}
BENCHMARK(BM_MapModelPass)->Arg(0)->Arg(4)->Arg(1);

}
