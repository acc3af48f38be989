// Particles and decals: the update of a vertex-array renderer filled to its
// largest budget, per kind; a whole particle pass at the budgets on the
// machine's GL (llvmpipe under Xvfb, needs DISPLAY); decals cut into the
// generated terrain.
#include "terrain.h"
#include "glwindow.h"
#include <benchmark/benchmark.h>

static physent partcam;

// the renderer of type filled to n with the fixed seed, particles living longer than the run
static void fill(int type, int n)
{
    setvar("maxparticles", n);
    setvar("fewparticles", n);
    particleinit();
    clearparticles();
    seedMT(2024);
    lastmillis = 1000;
    loopi(n)
    {
        vec o(float(rnd(1000)), float(rnd(1000)), float(rnd(500)) + 100), d(float(rnd(200) - 100), float(rnd(200) - 100), float(rnd(200) - 100));
        newparticle(o, (parts[type]->type & 0xFF) == PT_TAPE ? vec(o).add(d) : d, 1 << 30, type, 0xFFFFFF, 1, 20);
    }
}

static void BM_UpdateFullRenderer(benchmark::State &state)
{
    int type = int(state.range(0));
    partcam.pos = vec(500, -200, 300);
    camera1 = &partcam;
    camright = vec(1, 0, 0);
    camup = vec(0, 0, 1);
    fill(type, 40000);
    for(auto _ : state)
    {
        lastmillis++;
        parts[type]->update();
    }
    state.SetItemsProcessed(state.iterations() * parts[type]->count());
    state.SetLabel(partnames[parts[type]->type & 0xFF]);
    clearparticles();
}
BENCHMARK(BM_UpdateFullRenderer)->Arg(PART_SMOKE)->Arg(PART_STREAK)->Arg(PART_WATER)->Unit(benchmark::kMicrosecond);

// smoke, steam, sparks, streaks and water at the default budgets, in front of the camera
static void BM_RenderParticlesAtTheBudgets(benchmark::State &state)
{
    if(!openglwindow()) { state.SkipWithError("no GL window"); return; }
    addpackagedir(BRIM_SOURCE_DIR);
    loadshaders();
    notexture = textureload("packages/textures/notexture.png");
    setvar("maxparticles", 4000);
    setvar("fewparticles", 100);
    particleinit();
    clearparticles();
    benchview(partcam, vec(500, 0, 300));
    findorientation();
    seedMT(7);
    lastmillis = 1000;
    static const int types[] = { PART_SMOKE, PART_STEAM, PART_SPARK, PART_STREAK, PART_WATER };
    for(int type : types) loopi(4000)
    {
        vec o(float(rnd(400) + 300), float(rnd(400) + 100), float(rnd(200) + 200));
        newparticle(o, type == PART_STREAK ? vec(o).add(vec(0, 0, 10)) : vec(0, 0, 0), 1 << 30, type, 0x808080, 2, 0);
    }
    glEnable(GL_DEPTH_TEST);
    for(auto _ : state)
    {
        lastmillis++;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderparticles(true);
        glFinish();
    }
    glDisable(GL_DEPTH_TEST);
    clearparticles();
}
BENCHMARK(BM_RenderParticlesAtTheBudgets)->Unit(benchmark::kMillisecond);

// decals of the three types at random points of the terrain's surface, each cut out of its faces
static void BM_AddDecalOnTerrain(benchmark::State &state)
{
    static bool made = false;
    if(!made)
    {
        genterrain(11, 8);
        allchanged(false);
        made = true;
    }
    partcam.pos = vec(1024, 1024, 1500);
    camera1 = &partcam;
    setvar("maxdecaldistance", 10000);
    setvar("maxdecaltris", 16384);
    vec points[1000];
    seedMT(99);
    loopi(1000)
    {
        vec o(float(rnd(1800) + 100), float(rnd(1800) + 100), float(worldsize - 1));
        float dist = raycube(o, vec(0, 0, -1), 0, RAY_CLIPMAT);
        points[i] = vec(o.x, o.y, o.z - max(dist, 0.0f));
    }
    int n = 0;
    for(auto _ : state)
    {
        const vec &p = points[n % 1000];
        adddecal(n % 3, p, vec(0, 0, 1), 6, bvec(255, 255, 255), n & 3);
        n++;
    }
    state.SetItemsProcessed(state.iterations());
    cleardecals();
}
BENCHMARK(BM_AddDecalOnTerrain)->Iterations(1000)->Unit(benchmark::kMicrosecond);
