// Octree passes over generated terrain: nanoseconds per leaf for remip, merge,
// visibility and normals, and the memory a cube costs.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include "engine.h"

// rolling terrain around the middle of the world, cut into cells of the given
// edge, over the first cols x cols cells (all of them when 0)
static void genterrain(int scale, int cell, int limit = 0)
{
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = scale;
    worldsize = 1 << scale;
    neighbourdepth = -1;
    loopi(4) solidfaces(worldroot[i]);
    int mid = worldsize / 2, cols = worldsize / cell, amp = 3 * cell;
    if(limit) cols = min(cols, limit);
    // heights in eighths of a cell, at the cell corners
    vector<int> h;
    loop(j, cols + 1) loop(i, cols + 1)
    {
        float f = sinf(i * 0.21f) * cosf(j * 0.17f) + 0.5f * sinf((i + 2 * j) * 0.05f);
        h.add(int(f * amp * 8 / cell) + mid * 8 / cell);
    }
    loop(j, cols) loop(i, cols)
    {
        int c[2][2] = { { h[j * (cols + 1) + i], h[(j + 1) * (cols + 1) + i] }, { h[j * (cols + 1) + i + 1], h[(j + 1) * (cols + 1) + i + 1] } };
        int lo = min(min(c[0][0], c[0][1]), min(c[1][0], c[1][1])) / 8, hi = (max(max(c[0][0], c[0][1]), max(c[1][0], c[1][1])) + 7) / 8;
        int from = min(lo, mid / cell), to = max(hi, mid / cell);
        for(int k = from; k < to; k++)
        {
            bool below = k < lo, above = k >= hi;
            // the root halves already hold solid below the middle and air above it
            if((below && k < mid / cell) || (above && k >= mid / cell)) continue;
            ivec ro;
            int rsize;
            cube &cu = lookupcube(i * cell, j * cell, k * cell, cell, ro, rsize);
            if(below) { solidfaces(cu); continue; }
            if(above) { emptyfaces(cu); continue; }
            solidfaces(cu);
            loop(x, 2) loop(y, 2)
            {
                ivec p(8 * x, 8 * y, clamp(c[x][y] - 8 * k, 0, 8));
                cu.edges[8 + 2 * y + x] = uchar((cu.edges[8 + 2 * y + x] & 0x0F) | (p.z << 4));
            }
            if(!cu.edges[8] && !cu.edges[9] && !cu.edges[10] && !cu.edges[11]) emptyfaces(cu);
            else loopl(6) cu.texture[l] = ushort(1 + ((i / 8 + j / 8) & 1));
        }
    }
}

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
