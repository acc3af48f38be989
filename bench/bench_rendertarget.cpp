// Render-target blur on the machine's GL (llvmpipe under Xvfb): ms per
// megapixel of view, blurring only the marked tiles against the whole view,
// with a tenth of the tiles marked. Needs DISPLAY.
#include "engine.h"
#include "rendertarget.h"
#include <benchmark/benchmark.h>
#include "glwindow.h"

static bool glready()
{
    return openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); useshaders = 1; forceglsl = 1; },
                        [] { loadshaders(); return hasFBO; });
}

// Marks every tenth tile in a spread over the grid; draws nothing itself.
struct tiletarget : rendertarget
{
    bool dorender() override
    {
        extendscissor(-1, -1, 1, 1);
        for(int i = 0; i < BLURTILES * BLURTILES; i += 10) blurtilemask[i / BLURTILES] |= 1u << (i % BLURTILES);
        return true;
    }
};

// args: view edge, blurtile
static void BM_Blur(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError("no GL window with framebuffer objects"); return; }
    int size = int(state.range(0));
    blurtile = int(state.range(1));
    tiletarget t;
    t.render(size, size, 4, 0.5f);
    glFinish();
    for(auto _ : state)
    {
        t.render(size, size, 4, 0.5f);
        glFinish();
    }
    t.releasegl(true);
    blurtile = 1;
    double mpix = double(size) * size / 1e6;
    state.counters["ms/Mpixel"] = benchmark::Counter(mpix * state.iterations() / 1e3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Blur)->Args({ 1024, 1 })->Args({ 1024, 0 })->Unit(benchmark::kMillisecond)->UseRealTime();

