// Lighting: calclight over a generated room of pillars with 50 and 200 lights
// per thread count and quality, packing, the light reaching a model, and
// building the textures of 50 pages.
#include "engine.h"
#include "glwindow.h"
#include <benchmark/benchmark.h>
#include <time.h>

static cube &cubeat(int x, int y, int z, int size)
{
    ivec ro;
    int rs;
    return lookupcube(x, y, z, size, ro, rs);
}

// The list holds plain pointers, so the entities are deleted before it is emptied.
static void clearentities()
{
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) delete ents[i];
    ents.setsize(0);
}

// a 128 x 128 room with a grid of pillars and n coloured lights above them, the same every time
static void lightroom(int lights)
{
    clearentities();
    freeocta(worldroot);
    worldroot = newcubes(FACE_SOLID);
    worldscale = 10;
    worldsize = 1 << worldscale;
    // The world starts solid and the room is carved out of it in 16-unit cells, 8 by 8 by 4 of
    // them; cells left alone become pillars.
    for(int x = 448; x < 576; x += 16) for(int y = 448; y < 576; y += 16) for(int z = 512; z < 576; z += 16)
    {
        // x / 16 runs from 28 to 35, where only 28 and 32 divide by 4. The same holds for y, so
        // four pillars stand, at 448 and 512 on each axis.
        bool pillar = (x / 16) % 4 == 0 && (y / 16) % 4 == 0;
        if(!pillar) emptyfaces(cubeat(x, y, z, 16));
    }
    // A fixed seed makes every run light the same room, which the speedup figures depend on.
    uint seed = 12345;
    loopi(lights)
    {
        seed = seed * 1103515245 + 12345;
        extentity &e = *entities::newentity();
        e.type = ET_LIGHT;
        // x and y fall in 452 to 571 and z in 520 to 567, which keeps the lights at least 4 units
        // inside the room's outer bounds.
        e.o = vec(452 + (seed >> 8) % 120, 452 + (seed >> 16) % 120, 520 + (seed >> 4) % 48);
        e.attr1 = short(32 + (seed >> 20) % 32);
        e.attr2 = short((seed >> 3) & 0xFF);
        e.attr3 = short((seed >> 11) & 0xFF);
        e.attr4 = short((seed >> 19) & 0xFF);
        entities::getents().add(&e);
    }
}

// A monotonic clock, so a change of the system time cannot distort a difference.
static double seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// the one-thread run of each room and quality comes first and sets the measure of the others
static double onethread[2][2];

static void BM_Calclight(benchmark::State &state)
{
    int lights = int(state.range(0)), aa = int(state.range(1)), threads = int(state.range(2));
    lightroom(lights);
    setvar("lmaa", aa);
    setvar("lightthreads", threads);
    uint lumels = 0;
    double elapsed = 0;
    for(auto _ : state)
    {
        int quality = 0;
        double start = seconds();
        calclight(&quality);
        elapsed += seconds() - start;
        // Starts again for each iteration: the room does not change, so the last count stands for
        // every pass, while elapsed adds up over all of them.
        lumels = 0;
        loopi(lightmaps.length()) lumels += lightmaps[i].lumels;
    }
    double us = lumels ? elapsed * 1e6 / (double(lumels) * state.iterations()) : 0;
    // 50 lights use row 0 and 200 row 1; quality 0 uses column 0 and 3 column 1. If the one-thread
    // run was filtered out, base is still 0 and the speedup is reported as 0.
    double &base = onethread[lights > 50][aa > 0];
    if(threads == 1) base = us;
    state.counters["lumels"] = lumels;
    state.counters["us_per_lumel"] = us;
    state.counters["speedup"] = us > 0 && base > 0 ? base / us : 0;
    // Put back for the benchmarks that run after this one.
    setvar("lightthreads", 1);
    setvar("lmaa", 3);
}

static void calclightargs(benchmark::internal::Benchmark *b)
{
    // Threads must stay the innermost loop with 1 first, because the later runs of each room and
    // quality divide by its result.
    for(int lights : { 50, 200 }) for(int aa : { 0, 3 }) for(int threads : { 1, 4, 8, 15 }) b->Args({ lights, aa, threads });
}
BENCHMARK(BM_Calclight)->Apply(calclightargs)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_Packlightmap(benchmark::State &state)
{
    resetlightmaps(false);
    setvar("lightcompress", 0);
    uchar colors[8 * 8 * 3];
    uint seed = 1;
    int placed = 0;
    for(auto _ : state)
    {
        seed = seed * 1103515245 + 12345;
        // Both sides come out between 2 and 8, so colors, sized for 8 by 8 texels of three bytes,
        // is large enough.
        int w = 2 + (seed >> 8) % 7, h = 2 + (seed >> 16) % 7;
        memset(colors, seed & 0xFF, sizeof(colors));
        lightmapinfo l;
        memset((void *)&l, 0, sizeof(l));
        l.type = LM_PLAIN;
        l.bpp = 3;
        l.colors = colors;
        surfaceinfo s;
        memset((void *)&s, 0, sizeof(s));
        s.w = uchar(w);
        s.h = uchar(h);
        packlightmap(l, s);
        // keep within the page limit: start over before it
        if(++placed >= 20000) { state.PauseTiming(); resetlightmaps(false); placed = 0; state.ResumeTiming(); }
    }
    resetlightmaps(false);
    setvar("lightcompress", 3);
}
BENCHMARK(BM_Packlightmap)->Unit(benchmark::kMicrosecond);

static void BM_Lightreaching(benchmark::State &state)
{
    lightroom(50);
    resetlightmaps(false);
    lightmaps.add();
    clearlightcache();
    vec color, dir;
    int i = 0;
    for(auto _ : state)
    {
        // 37 and 53 share no factor with 120, so each coordinate visits all 120 values before the
        // points repeat. For i = 4, x is 452 + 148 % 120 = 480.
        vec target(452 + (i * 37) % 120, 452 + (i * 53) % 120, 514);
        lightreaching(target, color, dir, true, NULL, 0);
        benchmark::DoNotOptimize(color);
        i++;
    }
    resetlightmaps(false);
}
BENCHMARK(BM_Lightreaching)->Unit(benchmark::kNanosecond);

static void BM_Initlights(benchmark::State &state)
{
    if(!openglwindow()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    clearentities();
    resetlightmaps(false);
    loopi(50)
    {
        LightMap &lm = lightmaps.add();
        lm.data = new uchar[LM_PACKW * LM_PACKH * 3];
        memset(lm.data, i * 5, LM_PACKW * LM_PACKH * 3);
    }
    for(auto _ : state)
    {
        // Dropping the textures is part of each timed pass, so that initlights has them all to
        // build again.
        cleanuplightmaps();
        initlights();
        // Waits until GL has done the work, so that it counts in this pass.
        glFinish();
    }
    resetlightmaps(false);
}
BENCHMARK(BM_Initlights)->Unit(benchmark::kMillisecond);
