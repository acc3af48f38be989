// Models on llvmpipe: a frame of batched instances, each md3 fan in its own
// animation state against the static crate, reported as instances a 60 fps
// frame holds; and the culling and queueing of rendermodel in ns per instance
// for 1k to 5k instances of five models, half of them behind the camera.
#include <benchmark/benchmark.h>
#include "glwindow.h"

namespace {

physent benchcam;

bool ready()
{
    if(!openglwindow()) return false;
    static bool once = false;
    if(!once)
    {
        once = true;
        addpackagedir(BRIM_SOURCE_DIR);
        notexture = textureload("packages/textures/notexture.png");
    }
    benchview(benchcam, vec(512, 400, 60));
    return true;
}

const char * const models[5] = { "mapmodels/crate", "mapmodels/fan", "mapmodels/box", "test/gun", "test/md2" };

void BM_FrameOfInstances(benchmark::State &state)
{
    if(!ready()) { state.SkipWithError("no GL window"); return; }
    const char *name = models[state.range(0)];
    int n = int(state.range(1));
    if(!loadmodel(name)) { state.SkipWithError("model missing"); return; }
    glEnable(GL_DEPTH_TEST);
    for(auto _ : state)
    {
        lastmillis++;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        startmodelbatches();
        // distinct base times: every fan in its own pair of frames and weight
        loopi(n) rendermodel(NULL, name, ANIM_MAPMODEL | ANIMF_LOOP, vec(480 + (i % 32) * 2, 480 + (i / 32) * 2, 50), i * 3, 0, 0, NULL, NULL, -i * 7);
        endmodelbatches();
        glFinish();
    }
    // instances per second over 60: how many one 60 fps frame would hold
    state.counters["instances_at_60fps"] = benchmark::Counter(n / 60.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FrameOfInstances)->Args({ 1, 256 })->Args({ 0, 256 })->Args({ 2, 256 })->Args({ 1, 1024 })->Args({ 0, 1024 })->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CullAndQueue(benchmark::State &state)
{
    if(!ready()) { state.SkipWithError("no GL window"); return; }
    int n = int(state.range(0));
    loopi(5) if(!loadmodel(models[i])) { state.SkipWithError("model missing"); return; }
    vector<vec> at;
    uint seed = 1;
    loopi(n)
    {
        seed = seed * 1103515245 + 12345;
        // spread in front of and behind the camera
        at.add(vec(512 + int(seed >> 8) % 400 - 200, 400 + int(seed >> 4) % 800 - 400, 40 + int(seed >> 12) % 40));
    }
    const int flags = MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_LIGHT_WORLD;
    for(auto _ : state)
    {
        startmodelbatches();
        loopi(n) rendermodel(NULL, models[i % 5], ANIM_MAPMODEL | ANIMF_LOOP, at[i], i, 0, flags);
        // queued only: the drawing is the other benchmark's
        nummodelbatches = -1;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CullAndQueue)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
