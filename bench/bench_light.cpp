// Lights and shadows on the machine's GL (llvmpipe under Xvfb): the shadow
// map per frame for each blur size, the glare pass per frame for each target
// size, and the choice of close lights among 63. Needs DISPLAY.
#include "engine.h"
#include "game.h"
#include <benchmark/benchmark.h>
#include "glwindow.h"
#include "terrain.h"

static bool glready()
{
    static bool built = false;
    bool ok = openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); useshaders = 1; forceglsl = 1; },
                           [] {
                               notexture = textureload("packages/textures/notexture.png");
                               loadshaders();
                               return hasFBO && renderpath != RENDERPATH_FIXEDFUNCTION;
                           }, 256, 256);
    if(ok && !built)
    {
        genterrain(10, 16);
        execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust01.png; texture 0 caustics/caust02.png");
        allchanged(false);
        built = true;
    }
    return ok;
}

static physent cam;

// over the middle of the terrain, looking down ahead
static void view()
{
    cam.pos = vec(512, 480, 620);
    cam.yaw = 0;
    cam.pitch = -40;
    cam.roll = 0;
    camera1 = &cam;
    glViewport(0, 0, 256, 256);
    aspect = 1;
    fovy = 70;
    farplane = 2048;
    project(fovy, aspect, farplane);
    transplayer();
    readmatrices();
    setenvmatrix();
    visiblecubes();
}

// a ring of health items ahead of the camera, each a shadow caster
static void placeitems(int n)
{
    vector<extentity *> &ents = entities::getents();
    while(ents.length() < n)
    {
        extentity *e = entities::newentity();
        e->type = ET_HEALTH;
        float a = ents.length() * 2 * M_PI / n;
        e->o = vec(512 + 40 * cosf(a), 560 + 40 * sinf(a), float(worldsize / 2 + 8));
        e->spawned = 1;
        ents.add(e);
    }
}

static void msperframe(benchmark::State &state)
{
    state.counters["ms/frame"] = benchmark::Counter(state.iterations() / 1e3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// arg: blurshadowmap
static void BM_ShadowMap(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError("no GL window with shaders and framebuffer objects"); return; }
    placeitems(16);
    shadowmap = 1;
    blurshadowmap = int(state.range(0));
    view();
    rendershadowmap();
    glFinish();
    for(auto _ : state)
    {
        rendershadowmap();
        glFinish();
    }
    state.counters["casters"] = shadowmapcasters;
    msperframe(state);
}
BENCHMARK(BM_ShadowMap)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// arg: glaresize
static void BM_Glare(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError("no GL window with shaders and framebuffer objects"); return; }
    glare = 1;
    setvar("glaresize", int(state.range(0)));
    view();
    drawglaretex();
    addglare();
    glFinish();
    for(auto _ : state)
    {
        drawglaretex();
        glDisable(GL_DEPTH_TEST);
        addglare();
        glEnable(GL_DEPTH_TEST);
        glFinish();
    }
    msperframe(state);
}
BENCHMARK(BM_Glare)->DenseRange(6, 10)->Unit(benchmark::kMillisecond)->UseRealTime();

// 63 lights spread over the view: the per-frame choice of the close ones
static void BM_FindDynlights(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError("no GL window"); return; }
    view();
    dynlights.setsize(0);
    // just above the terrain's middle height, where they touch it
    loopi(63) adddynlight(vec(400 + (i % 9) * 28, 500 + (i / 9) * 28, float(worldsize / 2)), 64, vec(1, 1, 1), 100000);
    updatedynlights();
    int found = 0;
    for(auto _ : state) benchmark::DoNotOptimize(found = finddynlights());
    state.counters["lights"] = found;
    state.counters["us/frame"] = benchmark::Counter(state.iterations() / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    dynlights.setsize(0);
}
BENCHMARK(BM_FindDynlights)->UseRealTime();

// args: models, moving. Blob shadows of a grid of models on the terrain, each
// frame a batch flushed; moving models shift every frame and miss the cache.
extern int blobmargin;
static void BM_Blobs(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError("no GL window"); return; }
    int n = int(state.range(0));
    bool moving = state.range(1) != 0;
    view();
    initblobs();
    blobrenderer &r = blobs[BLOB_DYNAMIC];
    resetblobs();
    long lookups = 0, hits = 0;
    int frame = 0;
    // off the whole units, as moving players stand: the cache key's low bits cancel on whole positions;
    // each model's feet on the terrain under it
    vector<vec> feet;
    loopi(n)
    {
        // and each in a column of its own: the key mixes y in too weakly to tell rows apart
        vec o(420 + (i % 16) * 12.37f + (i / 16) * 1.13f, 520 + (i / 16) * 12.61f, float(worldsize - 8));
        o.z -= raycube(o, vec(0, 0, -1)) - 1;
        feet.add(o);
    }
    totalmillis++;
    for(auto _ : state)
    {
        float shift = moving ? (frame++ % 64) * 0.25f : 0;
        loopi(n)
        {
            vec o = vec(feet[i]).add(vec(shift, 0, 0));
            lookups++;
            if(r.findblob(o, 8 + blobmargin, 1)) hits++;
            renderblob(BLOB_DYNAMIC, o, 8);
        }
        flushblobs();
        glFinish();
        totalmillis++;
    }
    state.counters["hitrate"] = lookups ? double(hits) / lookups : 0;
    msperframe(state);
}
BENCHMARK(BM_Blobs)->Args({ 32, 0 })->Args({ 32, 1 })->Args({ 128, 0 })->Args({ 128, 1 })->Unit(benchmark::kMillisecond)->UseRealTime();
