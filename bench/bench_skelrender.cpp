// Skeletal models on llvmpipe with GLSL: a frame of humanoids, each in its own
// pose, skinned in the vertex shader and on the CPU, against the same number
// of static crates, reported as instances a 60 fps frame holds.
#include <benchmark/benchmark.h>
#include "glwindow.h"
#include "md5.h"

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
    }
    benchview(benchcam, vec(512, 400, 60));
    return true;
}

// arg 0: the crate, else the humanoid with gpuskel = arg - 1; arg 1: instances
void BM_FrameOfPosedInstances(benchmark::State &state)
{
    if(!ready()) { state.SkipWithError("no GLSL window"); return; }
    bool skeletal = state.range(0) > 0;
    const char *name = skeletal ? "test/humanoid" : "mapmodels/crate";
    int n = int(state.range(1)), keep = gpuskel;
    gpuskel = skeletal ? int(state.range(0)) - 1 : gpuskel;
    if(!loadmodel(name)) { gpuskel = keep; state.SkipWithError("model missing"); return; }
    glEnable(GL_DEPTH_TEST);
    int skinned = skelmodel::cpuskinnings;
    for(auto _ : state)
    {
        lastmillis++;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        startmodelbatches();
        // distinct base times: every humanoid in its own pose, every frame a new one
        loopi(n) rendermodel(NULL, name, ANIM_FORWARD | ANIMF_LOOP, vec(480 + (i % 16) * 4, 480 + (i / 16) * 4, 40), i * 3, 0, 0, NULL, NULL, -i * 7);
        endmodelbatches();
        glFinish();
    }
    gpuskel = keep;
    // shows which side skinned: n per frame on the CPU, 0 in the vertex shader
    state.counters["cpu_skinned_per_frame"] = benchmark::Counter(skelmodel::cpuskinnings - skinned, benchmark::Counter::kAvgIterations);
    state.counters["instances_at_60fps"] = benchmark::Counter(n / 60.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FrameOfPosedInstances)->ArgNames({ "model", "n" })
    ->Args({ 2, 64 })->Args({ 1, 64 })->Args({ 0, 64 })->Args({ 2, 256 })->Args({ 1, 256 })->Args({ 0, 256 })
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
