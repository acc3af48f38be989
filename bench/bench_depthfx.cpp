// The depth-effect pass on the machine's GL (llvmpipe under Xvfb, needs
// DISPLAY): ms per frame to find the ranges and draw the world around
// fireballs sunk in generated terrain, by ball count, target size and
// encoding.
#include "terrain.h"
#include "glwindow.h"
#include "depthfx.h"
#include <benchmark/benchmark.h>

static physent dfxcam;

static bool glready()
{
    return openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); useshaders = 1; forceglsl = 1; },
                        [] { loadshaders(); return hasFBO; }, 256, 256);
}

// args: fireballs, depthfxsize, 16-bit target
static void BM_DepthPass(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError("no GL window with framebuffer objects"); return; }
    static bool made = false;
    if(!made)
    {
        execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust01.png; texture 0 caustics/caust02.png");
        genterrain(11, 8);
        allchanged(false);
        particleinit();
        made = true;
    }
    setvar("depthfxsize", int(state.range(1)));
    setvar("depthfxprecision", int(state.range(2)));
    setvar("depthfxscissor", 2);
    clearparticles();
    dfxcam.pos = vec(1024, 700, 1300);
    dfxcam.yaw = 0;
    dfxcam.pitch = -35;
    dfxcam.roll = 0;
    camera1 = &dfxcam;
    glViewport(0, 0, 256, 256);
    project(70, 1, 4096);
    transplayer();
    readmatrices();
    findorientation();
    visiblecubes();
    // balls on the terrain's surface ahead of the camera
    seedMT(31);
    lastmillis = 1000;
    loopi(int(state.range(0)))
    {
        vec o(float(rnd(600) + 724), float(rnd(400) + 900), float(worldsize - 1));
        float dist = raycube(o, vec(0, 0, -1), 0, RAY_CLIPMAT);
        o.z -= max(dist, 0.0f);
        particle_fireball(o, 24, PART_EXPLOSION, 1 << 30, 0xFF8040, 12);
    }
    drawdepthfxtex();
    glFinish();
    for(auto _ : state)
    {
        drawdepthfxtex();
        glFinish();
    }
    state.counters["ranges"] = numdepthfxranges;
    clearparticles();
    numdepthfxranges = 0;
}
BENCHMARK(BM_DepthPass)
    ->Args({ 0, 7, 0 })->Args({ 1, 7, 0 })->Args({ 4, 7, 0 })->Args({ 8, 7, 0 })
    ->Args({ 4, 10, 0 })->Args({ 4, 7, 1 })->Args({ 4, 10, 1 })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
