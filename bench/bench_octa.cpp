// Octree passes over generated terrain: nanoseconds per leaf for remip, merge,
// visibility, normals and the vertex-array rebuild, the memory a cube costs,
// the bytes of vertices and indices per leaf and the OBJ export's speed.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <time.h>
#include <unistd.h>
#include "engine.h"
#include "terrain.h"

struct treecount { long cubes, leaves, exts; };
static void counttree(cube *c, treecount &t)
{
    loopi(8)
    {
        t.cubes++;
        if(c[i].ext) t.exts++;
        if(c[i].children) counttree(c[i].children, t);
        else t.leaves++;
    }
}

static void report(benchmark::State &state, long work)
{
    treecount t = { 0, 0, 0 };
    counttree(worldroot, t);
    state.counters["leaves"] = double(t.leaves);
    state.counters["per_leaf"] = benchmark::Counter(double(t.leaves) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_cube"] = (double(t.cubes) * sizeof(cube) + double(t.exts) * sizeof(cubeext)) / double(t.cubes);
    (void)work;
}

static void walkvisible(cube *c, const ivec &o, int size, long &seen)
{
    neighbourstack[++neighbourdepth] = c;
    loopi(8)
    {
        ivec co(i, o, size);
        cube &cu = c[i];
        if(cu.children) walkvisible(cu.children, co, size >> 1, seen);
        else if(!isempty(cu)) loopj(6)
        {
            if(visibleface(cu, j, co.x, co.y, co.z, size)) seen++;
            seen += visibletris(cu, j, co.x, co.y, co.z, size);
        }
    }
    --neighbourdepth;
}

static const int sizes[][2] = { { 12, 16 }, { 13, 16 }, { 14, 32 } };
static void terrainargs(benchmark::internal::Benchmark *b) { for(auto &s : sizes) b->Args({ s[0], s[1] }); }

static void BM_Visibility(benchmark::State &state)
{
    genterrain(int(state.range(0)), int(state.range(1)));
    long seen = 0;
    for(auto _ : state) walkvisible(worldroot, ivec(0, 0, 0), worldsize / 2, seen);
    benchmark::DoNotOptimize(seen);
    report(state, seen);
}
BENCHMARK(BM_Visibility)->Apply(terrainargs)->Unit(benchmark::kMillisecond);

static void BM_Merge(benchmark::State &state)
{
    genterrain(int(state.range(0)), int(state.range(1)));
    for(auto _ : state) calcmerges();
    report(state, 0);
}
BENCHMARK(BM_Merge)->Apply(terrainargs)->Unit(benchmark::kMillisecond);

static void BM_Normals(benchmark::State &state)
{
    genterrain(int(state.range(0)), int(state.range(1)));
    lerpangle = 44;
    for(auto _ : state)
    {
        calcnormals();
        clearnormals();
    }
    report(state, 0);
}
BENCHMARK(BM_Normals)->Apply(terrainargs)->Unit(benchmark::kMillisecond);

// Median nanoseconds per leaf of calcnormals on terrain of about 10^5 and 10^6
// leaves, measured side by side, and their ratio.
static double normalsperleaf(int scale, int cell, int limit, double &leaves)
{
    genterrain(scale, cell, limit);
    treecount t = { 0, 0, 0 };
    counttree(worldroot, t);
    leaves = double(t.leaves);
    lerpangle = 44;
    double runs[5];
    for(double &r : runs)
    {
        auto start = std::chrono::steady_clock::now();
        calcnormals();
        auto stop = std::chrono::steady_clock::now();
        clearnormals();
        r = std::chrono::duration<double, std::nano>(stop - start).count() / leaves;
    }
    std::sort(runs, runs + 5);
    return runs[2];
}

static void BM_NormalsScaling(benchmark::State &state)
{
    double small = 0, large = 0, smallleaves = 0, largeleaves = 0;
    for(auto _ : state)
    {
        small = normalsperleaf(13, 16, 166, smallleaves);
        large = normalsperleaf(13, 16, 0, largeleaves);
    }
    state.counters["leaves_small"] = smallleaves;
    state.counters["leaves_large"] = largeleaves;
    state.counters["ns_per_leaf_small"] = small;
    state.counters["ns_per_leaf_large"] = large;
    state.counters["ratio"] = large / small;
}
BENCHMARK(BM_NormalsScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

// remip changes the tree, so each round works on a fresh copy of the terrain; the figure is per leaf before the remip
static void BM_Remip(benchmark::State &state)
{
    treecount t = { 0, 0, 0 };
    for(auto _ : state)
    {
        state.PauseTiming();
        genterrain(int(state.range(0)), int(state.range(1)));
        t.cubes = t.leaves = t.exts = 0;
        counttree(worldroot, t);
        remipprogress = 1;
        remiptotal = allocnodes;
        state.ResumeTiming();
        loopi(8)
        {
            ivec o(i, 0, 0, 0, worldsize / 2);
            remip(worldroot[i], o.x, o.y, o.z, worldsize / 4);
        }
    }
    state.counters["leaves"] = double(t.leaves);
    state.counters["per_leaf"] = benchmark::Counter(double(t.leaves) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Remip)->Apply(terrainargs)->Unit(benchmark::kMillisecond);

// ---- vertex arrays: the full rebuild headless, its joint repair and the OBJ export ----

static const int vasizes[][2] = { { 11, 16 }, { 13, 16 } };
static void vaargs(benchmark::internal::Benchmark *b) { for(auto &s : vasizes) b->Args({ s[0], s[1] }); }

static void arraybytes(benchmark::State &state)
{
    treecount t = { 0, 0, 0 };
    counttree(worldroot, t);
    double vbytes = 0, ibytes = 0;
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        vbytes += va->numverts * double(sizeof(vertex));
        ibytes += 2.0 * (3 * (va->numtris + va->blendtris + va->alphabacktris + va->alphafronttris) + va->numsky + va->numexplicitsky);
    }
    state.counters["vertex_bytes_per_leaf"] = vbytes / t.leaves;
    state.counters["index_bytes_per_leaf"] = ibytes / t.leaves;
}

static void BM_Allchanged(benchmark::State &state)
{
    genterrain(int(state.range(0)), int(state.range(1)));
    for(auto _ : state) allchanged(false);
    report(state, 0);
    arraybytes(state);
    clearvas(worldroot);
}
BENCHMARK(BM_Allchanged)->Apply(vaargs)->Unit(benchmark::kMillisecond);

static double seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// what the joint repair costs: a rebuild with it against one without, as a ratio
static void BM_FillTJointsRatio(benchmark::State &state)
{
    genterrain(int(state.range(0)), int(state.range(1)));
    int keep = filltjoints;
    double with = 0, without = 0;
    for(auto _ : state)
    {
        loopi(2)
        {
            filltjoints = 1 - i;
            double start = seconds();
            allchanged(false);
            (i ? without : with) += seconds() - start;
        }
    }
    filltjoints = keep;
    state.counters["ratio"] = without > 0 ? with / without : 0;
    clearvas(worldroot);
}
BENCHMARK(BM_FillTJointsRatio)->Apply(vaargs)->Unit(benchmark::kMillisecond);

static void BM_WriteObj(benchmark::State &state)
{
    genterrain(int(state.range(0)), int(state.range(1)));
    allchanged(false);
    char dir[] = "/tmp/brimbenchXXXXXX";
    if(!mkdtemp(dir) || chdir(dir)) { state.SkipWithError("no scratch directory"); return; }
    long bytes = 0;
    for(auto _ : state)
    {
        writeobj((char *)"bench");
        FILE *f = fopen("bench.obj", "rb");
        if(f) { fseek(f, 0, SEEK_END); bytes += ftell(f); fclose(f); }
    }
    state.SetBytesProcessed(bytes);
    unlink("bench.obj");
    unlink("bench.mtl");
    if(chdir("/")) {}
    rmdir(dir);
    clearvas(worldroot);
}
BENCHMARK(BM_WriteObj)->Args({ 11, 16 })->Unit(benchmark::kMillisecond);
