// Material set-up and merging, and the water grid's size by distance:
// milliseconds of setupmaterials over 20,000 water tops (its connection test
// is quadratic), surfaces merged per millisecond, and the vertices a vertex
// water surface costs as the camera moves away.
#include <benchmark/benchmark.h>
#include "engine.h"

static materialsurface watertop(int x, int y, int z, int size)
{
    materialsurface m;
    memset((void *)&m, 0, sizeof(m));
    m.origin = ivec(x, y, z);
    m.csize = m.rsize = ushort(size);
    m.material = MAT_WATER;
    m.orient = ORIENT_ZPOS;
    return m;
}

static void emptyworld(int scale)
{
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = scale;
    worldsize = 1 << scale;
}

static void BM_SetupMaterials(benchmark::State &state)
{
    emptyworld(12);
    const int n = int(state.range(0)), side = 150;
    vtxarray *va = new vtxarray;
    va->matsurfs = new materialsurface[n];
    va->nummatsurfs = n;
    valist.add(va);
    for(auto _ : state)
    {
        // a lake of 8-unit squares, some rows at another height
        loopi(n) va->matsurfs[i] = watertop((i % side) * 8, (i / side) * 8, (i / side) % 7 ? 1024 : 1032, 8);
        setupmaterials(valist.length() - 1, valist.length());
    }
    valist.pop();
    delete[] va->matsurfs;
    va->matsurfs = NULL;
    va->nummatsurfs = 0;
    delete va;
}
BENCHMARK(BM_SetupMaterials)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_OptimizeMatSurfs(benchmark::State &state)
{
    extern int vertwater;
    int oldvertwater = vertwater;
    vertwater = int(state.range(0));
    emptyworld(10);
    vector<materialsurface> cells, work;
    uint seed = 7;
    // a 128 x 128 pool of 4-unit cells with holes
    loop(y, 128) loop(x, 128)
    {
        seed = seed * 1103515245 + 12345;
        if((seed >> 16) % 5) cells.add(watertop(x * 4, y * 4, 512, 4));
    }
    for(auto _ : state)
    {
        work.setsize(0);
        loopi(cells.length()) work.add(cells[i]);
        benchmark::DoNotOptimize(optimizematsurfs(work.getbuf(), work.length()));
    }
    state.counters["surfaces_per_ms"] = benchmark::Counter(double(cells.length()) * state.iterations() * 1e-3, benchmark::Counter::kIsRate);
    vertwater = oldvertwater;
}
BENCHMARK(BM_OptimizeMatSurfs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// the vertices of one 1024-unit vertex water surface seen from a height above
// its middle and from a distance beside it (no GL: the builder's draw is a no-op without a context)
static void BM_WaterLodVertices(benchmark::State &state)
{
    emptyworld(12);
    physent cam;
    cam.pos = state.range(1) ? vec(512, -float(state.range(0)), 520) : vec(512, 512, 512 + float(state.range(0)));
    physent *oldcam = camera1;
    camera1 = &cam;
    int verts = 0;
    for(auto _ : state)
    {
        int before = xtraverts;
        varray::enable();
        unsigned s = renderwaterlod(0, 0, 512, 1024, MAT_WATER);
        if(s >= 2048) rendervertwater(1024, 0, 0, 512, 1024, MAT_WATER);
        varray::disable();
        verts = xtraverts - before;
    }
    state.counters["vertices"] = verts;
    camera1 = oldcam;
}
BENCHMARK(BM_WaterLodVertices)->ArgsProduct({ { 8, 64, 256, 1024, 4096 }, { 0, 1 } });
