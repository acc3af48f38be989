// Drawing the world on the machine's GL (llvmpipe under Xvfb) at 1024x768:
// whole frames of the generated terrain against a clear-and-swap baseline in
// the same run, the culling walk per vertex array, and draw calls per visible
// array with and without batching. Needs DISPLAY.
#include "glwindow.h"
#include "terrain.h"
#include <benchmark/benchmark.h>

enum { BENCHW = 1024, BENCHH = 768 };

static physent benchcam;

static bool worldready()
{
    static bool ready = openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); }, NULL, BENCHW, BENCHH) && [] {
        loadshaders();
        notexture = textureload("packages/textures/notexture.png");
        genterrain(12, 16);
        allchanged(false);
        initlights();
        benchcam.pos = vec(2048, 600, 2048 + 160);
        benchcam.yaw = 0;
        benchcam.pitch = -15;
        camera1 = &benchcam;
        return true;
    }();
    return ready;
}

static void setview()
{
    glViewport(0, 0, BENCHW, BENCHH);
    project(2 * atan2f(tanf(50 * RAD), float(BENCHW) / BENCHH) / RAD, float(BENCHW) / BENCHH, 2 * worldsize);
    transplayer();
    readmatrices();
    setfog(0, 1, 0);
}

static void drawframe()
{
    setview();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glde = gbatches = 0;
    visiblecubes();
    rendergeom();
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    SDL_GL_SwapBuffers();
}

static int countvisible()
{
    int n = 0;
    for(vtxarray *va = visibleva; va; va = va->visnext) if(va->numtexs && !va->occlusion) n++;
    return n;
}

static void BM_ClearAndSwap(benchmark::State &state)
{
    if(!worldready()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    for(auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapBuffers();
    }
    glFinish();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearAndSwap)->Unit(benchmark::kMillisecond)->UseRealTime();

// on the render path the probe chose (fixed-function on Mesa unless shaders are asked for);
// the argument is zpass: llvmpipe's cost is per vertex, so the depth-first pass costs more than it saves
static void BM_Frame(benchmark::State &state)
{
    if(!worldready()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    setvar("zpass", int(state.range(0)));
    drawframe();
    for(auto _ : state) drawframe();
    glFinish();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["vtris"] = vtris;
    state.counters["arrays"] = valist.length();
    setvar("zpass", 1);
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_VisibleCubes(benchmark::State &state)
{
    if(!worldready()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    setview();
    for(auto _ : state) visiblecubes();
    state.SetItemsProcessed(state.iterations() * valist.length());
    state.counters["ns_per_array"] = benchmark::Counter(double(state.iterations() * valist.length()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VisibleCubes)->Unit(benchmark::kMicrosecond);

// draw calls per visible array with batchgeom 1 and 0
static void BM_DrawCalls(benchmark::State &state)
{
    if(!worldready()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    int old = batchgeom;
    batchgeom = int(state.range(0));
    for(auto _ : state) drawframe();
    glFinish();
    int visible = countvisible();
    state.counters["glde_per_array"] = visible ? double(glde) / visible : 0;
    state.counters["groups"] = gbatches;
    batchgeom = old;
}
BENCHMARK(BM_DrawCalls)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
