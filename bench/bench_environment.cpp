// The map's emitters and the grass: ms to measure every emitter after a load
// and µs of a steady frame's emitter run, on synthetic maps of 1,000 and 5,000
// particle entities (fire, smoke, steam shapes and tapes in turn); ms to
// generate the grass of a flat field at grassdist 256 with grassstep 0.5 and 2.
// Needs DISPLAY for the grass (the field's vertex arrays).
#include <benchmark/benchmark.h>
#include "glwindow.h"
#include "../tests/unit/octatest.h"

static void emittermap(int count)
{
    clearents();
    vector<extentity *> &ents = entities::getents();
    seedMT(99);
    loopi(count)
    {
        extentity *e = entities::newentity();
        memset((void *)e, 0, sizeof(entity));
        e->type = ET_PARTICLES;
        e->o = vec(64 + rnd(896), 64 + rnd(896), 512);
        static const short effects[4][4] = { { 0, 0, 0, 0 }, { 12, 100, 100, 0x888 }, { 9, 256 + 21, 8, 0xCCC }, { 4, 0, 16, 0xF80 } };
        const short *fx = effects[i % 4];
        e->attr1 = fx[0];
        e->attr2 = fx[1];
        e->attr3 = fx[2];
        e->attr4 = fx[3];
        ents.add(e);
    }
}

static physent benchcam;

static void emittersetup()
{
    static bool inited = false;
    if(!inited) { particleinit(); inited = true; }
    resetworld(10);
    clearparticles();
    benchcam.pos = vec(512, 512, 530);
    camera1 = &benchcam;
    setvar("maxparticles", 40000);
    setvar("maxparticledistance", 4096);
    lastmillis = 1000;
}

static void BM_SeedParticles(benchmark::State &state)
{
    emittersetup();
    emittermap(int(state.range(0)));
    for(auto _ : state)
    {
        seedparticles();
        benchmark::DoNotOptimize(emitters.length());
    }
    state.SetLabel("ms per seeding");
    clearents();
}
BENCHMARK(BM_SeedParticles)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

static void BM_UpdateParticlesSteady(benchmark::State &state)
{
    emittersetup();
    emittermap(int(state.range(0)));
    seedparticles();
    // past the first frame's replay, renderers at their steady fill
    for(int i = 0; i < 120; i++) { lastmillis += 17; updateparticles(); loopj(NUMPARTS) parts[j]->update(); }
    for(auto _ : state)
    {
        lastmillis += 17;
        updateparticles();
        state.PauseTiming();
        loopj(NUMPARTS) parts[j]->update();
        state.ResumeTiming();
    }
    state.SetLabel("us per frame");
    clearparticles();
    clearents();
}
BENCHMARK(BM_UpdateParticlesSteady)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

static void BM_GenerateGrass(benchmark::State &state)
{
    if(!openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); })) { state.SkipWithError("no GL window"); return; }
    if(!notexture) notexture = textureload("packages/textures/notexture.png");
    clearents();
    resetworld(10, FACE_EMPTY);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 textures/grass/ground.png; autograss textures/grass/blades.png");
    // a field of 64-unit faces, so many triangles meet the distance
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, 448, 64, ro, rs);
        solidfaces(c);
        loopk(6) c.texture[k] = 1;
    }
    allchanged(false);
    benchview(benchcam, vec(512, 512, 520));
    visiblecubes();
    fixedstring cmd;
    formatstring(cmd, "grass 1; grassdist 256; grassstep %g", state.range(0) / 10.0);
    execute(cmd);
    for(auto _ : state)
    {
        generategrass();
        benchmark::DoNotOptimize(grassverts.length());
    }
    state.counters["quads"] = grassverts.length() / 4;
    execute("grass 0; grassstep 2");
}
BENCHMARK(BM_GenerateGrass)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
