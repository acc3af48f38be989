// Map save and load throughput, in bytes of map data (before compression) per
// second and nanoseconds per leaf, for generated worlds of about 10^5 and 10^6
// cubes.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include "engine.h"

namespace {

uint rngstate = 12345;
int rnd32(int n) { rngstate ^= rngstate << 13; rngstate ^= rngstate >> 17; rngstate ^= rngstate << 5; return int(rngstate % uint(n)); }

void shape(cube *c)
{
    loopi(8)
    {
        if(c[i].children) { shape(c[i].children); continue; }
        loopj(6) c[i].texture[j] = ushort(rnd32(300));
        switch(rnd32(4))
        {
            case 0: emptyfaces(c[i]); break;
            case 1: solidfaces(c[i]); break;
            default:
                solidfaces(c[i]);
                loop(x, 2) loop(y, 2) cubeedge(c[i], 2, x, y) = edgemake(0, 3 + rnd32(6));
                break;
        }
        if(!rnd32(8)) newcubeext(c[i])->material = MAT_WATER;
    }
}

int countcubes(cube *c)
{
    int n = 0;
    loopi(8) n += 1 + (c[i].children ? countcubes(c[i].children) : 0);
    return n;
}

int countleaves(cube *c)
{
    int n = 0;
    loopi(8) n += c[i].children ? countleaves(c[i].children) : 1;
    return n;
}

void scratch()
{
    static bool done = false;
    if(done) return;
    done = true;
    char dir[] = "/tmp/brimbenchmapXXXXXX";
    if(!mkdtemp(dir) || chdir(dir)) abort();
    mkdir("packages", 0777);
    mkdir("packages/base", 0777);
}

// Builds the world, saves it once and returns the size of its map data.
long long makemap(int cubes)
{
    scratch();
    rngstate = 12345;
    emptymap(14, true, NULL, false);
    while(allocnodes * 8 < cubes)
    {
        loopi(1000)
        {
            ivec ro;
            int rsize;
            lookupcube(rnd32(worldsize), rnd32(worldsize), rnd32(worldsize), 4 << rnd32(5), ro, rsize);
        }
    }
    shape(worldroot);
    vector<extentity *> &ents = entities::getents();
    loopi(2000)
    {
        extentity *e = entities::newentity();
        e->type = uchar(1 + rnd32(20));
        e->o = vec(rnd32(worldsize), rnd32(worldsize), rnd32(worldsize));
        e->attr1 = e->attr2 = e->attr3 = e->attr4 = e->attr5 = 0;
        e->reserved = 0;
        ents.add(e);
    }
    if(!save_world("bench")) abort();
    stream *f = opengzfile("packages/base/bench.ogz", "rb");
    long long size = 0;
    uchar buf[65536];
    for(int n; (n = f->read(buf, sizeof(buf))) > 0;) size += n;
    delete f;
    return size;
}

void BM_SaveWorld(benchmark::State &state)
{
    long long size = makemap(int(state.range(0)));
    for(auto _ : state) if(!save_world("bench")) state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["cubes"] = double(countcubes(worldroot));
}

void BM_LoadWorld(benchmark::State &state)
{
    long long size = makemap(int(state.range(0)));
    for(auto _ : state) if(!load_world("bench")) state.SkipWithError("load failed");
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["cubes"] = double(countcubes(worldroot));
    state.counters["per_leaf"] = benchmark::Counter(double(countleaves(worldroot)) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Median nanoseconds per leaf of five loads (inflate, checksum and freeing
// the world before included) of maps of about 10^5 and 10^6 cubes, measured
// side by side, and their ratio.
double loadperleaf(int cubes, double &leaves)
{
    makemap(cubes);
    double runs[5];
    for(double &r : runs)
    {
        auto start = std::chrono::steady_clock::now();
        if(!load_world("bench")) abort();
        auto stop = std::chrono::steady_clock::now();
        leaves = countleaves(worldroot);
        r = std::chrono::duration<double, std::nano>(stop - start).count() / leaves;
    }
    std::sort(runs, runs + 5);
    return runs[2];
}

void BM_LoadScaling(benchmark::State &state)
{
    double small = 0, large = 0, smallleaves = 0, largeleaves = 0;
    for(auto _ : state)
    {
        small = loadperleaf(100000, smallleaves);
        large = loadperleaf(1000000, largeleaves);
    }
    state.counters["leaves_small"] = smallleaves;
    state.counters["leaves_large"] = largeleaves;
    state.counters["ns_per_leaf_small"] = small;
    state.counters["ns_per_leaf_large"] = large;
    state.counters["ratio"] = large / small;
}

BENCHMARK(BM_SaveWorld)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorld)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
