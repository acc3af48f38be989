// The alpha faces of a view on the machine's GL (llvmpipe under Xvfb) at
// 1024x768: a wall of small alpha cubes, each in its own vertex array, drawn
// over the opaque frame, in microseconds per alpha array, with front alpha
// only (one sweep) and with back alpha (two sweeps). Needs DISPLAY.
#include "glwindow.h"
#include <benchmark/benchmark.h>

enum { BENCHW = 1024, BENCHH = 768 };

static physent benchcam;

static void alphacubes()
{
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    // two layers of 16-unit cubes, one per 64-unit cell, so one array each
    for(int y = 512; y <= 576; y += 64) for(int x = 256; x < 768; x += 64) for(int z = 256; z < 768; z += 64)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x + 16, y + 16, z + 16, 16, ro, rs);
        solidfaces(c);
        loopk(6) c.texture[k] = 1;
        newcubeext(c)->material = MAT_ALPHA;
    }
    allchanged(false);
}

static bool alphaworld()
{
    addpackagedir(BRIM_SOURCE_DIR);
    loadshaders();
    notexture = textureload("packages/textures/notexture.png");
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust01.png");
    worldscale = 10;
    worldsize = 1 << worldscale;
    setvar("vacubemax", 64, false);
    setvar("vacubesize", 64, false);
    setvar("vacubemin", 0, false);
    alphacubes();
    initlights();
    benchcam.pos = vec(512, 200, 512);
    benchcam.yaw = benchcam.pitch = benchcam.roll = 0;
    camera1 = &benchcam;
    setvar("oqfrags", 0);
    return true;
}

static bool alphaready() { return openglwindow(NULL, alphaworld, BENCHW, BENCHH); }

// the opaque frame, left in the depth buffer for the alpha faces
static void opaqueframe()
{
    glViewport(0, 0, BENCHW, BENCHH);
    project(2 * atan2f(tanf(50 * RAD), float(BENCHW) / BENCHH) / RAD, float(BENCHW) / BENCHH, 2 * worldsize);
    transplayer();
    readmatrices();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    visiblecubes();
    rendergeom();
}

static void BM_AlphaGeometry(benchmark::State &state)
{
    if(!alphaready()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    VSlot &vs = lookupvslot(1, true);
    vs.alphafront = 0.5f;
    vs.alphaback = state.range(0) ? 0.5f : 0;
    alphacubes();
    opaqueframe();
    int arrays = 0;
    for(vtxarray *va = visibleva; va; va = va->visnext) if((va->alphabacktris || va->alphafronttris) && va->occlusion <= 1) arrays++;
    glFinish();
    for(auto _ : state)
    {
        renderalphageom(false);
        glFinish();
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    state.counters["arrays"] = arrays;
    // seconds per array, printed with its prefix (u for microseconds)
    state.counters["time_per_array"] = benchmark::Counter(double(state.iterations()) * max(arrays, 1),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlphaGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
