// Octree passes over generated terrain: nanoseconds per leaf for remip, merge,
// visibility and normals, and the memory a cube costs.
#include <benchmark/benchmark.h>
#include "engine.h"
#include "terrain.h"

// Times octree passes over generated terrain and relates each time to the number of leaves. The
// tree is global, so every benchmark builds its own with genterrain before the pass. counttree
// gathers the totals, and report turns them into counters once the timed loop is over, except for
// remip, which counts before its pass.
struct treecount { long cubes, leaves, exts; };
// c points at eight siblings. A split cube counts as a cube but not as a leaf: one split child
// under the root gives 16 cubes and 15 leaves.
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
    // An inverted rate is time per leaf: 1000 leaves over 10 rounds in 0.5 s gives 50
    // microseconds.
    state.counters["per_leaf"] = benchmark::Counter(double(t.leaves) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_cube"] = (double(t.cubes) * sizeof(cube) + double(t.exts) * sizeof(cubeext)) / double(t.cubes);
    (void)work;
}

static void walkvisible(cube *c, const ivec &o, int size, long &seen)
{
    // The stack holds the sibling arrays from the root down to this one. The push must be matched
    // by the pop at the end, or the depth drifts with each call.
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
        // Clearing is timed too, and lets each round start without the normals of the last.
        clearnormals();
    }
    report(state, 0);
}
BENCHMARK(BM_Normals)->Apply(terrainargs)->Unit(benchmark::kMillisecond);

// remip changes the tree, so each round works on a fresh copy of the terrain; the figure is per leaf before the remip
static void BM_Remip(benchmark::State &state)
{
    treecount t = { 0, 0, 0 };
    for(auto _ : state)
    {
        state.PauseTiming();
        genterrain(int(state.range(0)), int(state.range(1)));
        // Reset each round, so t holds one tree's count; per_leaf multiplies by the iterations
        // itself.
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
    // report would count the tree left after remip, so the counters are set from t here.
    state.counters["leaves"] = double(t.leaves);
    state.counters["per_leaf"] = benchmark::Counter(double(t.leaves) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Remip)->Apply(terrainargs)->Unit(benchmark::kMillisecond);
