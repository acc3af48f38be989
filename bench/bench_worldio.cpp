// Map save and load throughput, in bytes of map data (before compression) per
// second and nanoseconds per leaf, for generated worlds of about 10^5 and 10^6
// cubes.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>
#include "game.h"
#include "localplayer.h"
#include "terrain.h"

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
    // a new map places the local player
    camera1 = player = localplayer();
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
// CPU time of this process in nanoseconds: the machine may be shared, and time
// spent running others is no part of a load.
double cpunow()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// Median nanoseconds per leaf of n loads of the saved map "bench".
double medianload(int n, double &leaves)
{
    double runs[5];
    for(int i = 0; i < n; i++)
    {
        double start = cpunow();
        if(!load_world("bench")) abort();
        double stop = cpunow();
        leaves = countleaves(worldroot);
        runs[i] = (stop - start) / leaves;
    }
    std::sort(runs, runs + n);
    return runs[n / 2];
}

double loadperleaf(int cubes, double &leaves)
{
    makemap(cubes);
    return medianload(5, leaves);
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

// Loads of one saved map, median nanoseconds per leaf of three with the
// t-joint repair and three without it.
void loadpair(double &with, double &without, double &leaves)
{
    int keep = filltjoints;
    loopk(2)
    {
        filltjoints = 1 - k;
        (k ? without : with) = medianload(3, leaves);
    }
    filltjoints = keep;
}

void maketerrain(int limit)
{
    scratch();
    genterrain(13, 16, limit);
    if(!save_world("bench")) abort();
}

// Whole loads of random and terrain maps of about 10^5 and 10^6 leaves side by
// side: nanoseconds per leaf, the ratio of large to small, and the share of a
// load the t-joint repair takes (1 - without / with).
void BM_LoadScalingByKind(benchmark::State &state)
{
    bool terrain = state.range(0) != 0;
    double with[2], without[2], leaves[2];
    for(auto _ : state) loopi(2)
    {
        if(terrain) maketerrain(i ? 0 : 166);
        else makemap(i ? 1000000 : 100000);
        loadpair(with[i], without[i], leaves[i]);
    }
    state.SetLabel(terrain ? "terrain" : "random");
    state.counters["leaves_small"] = leaves[0];
    state.counters["leaves_large"] = leaves[1];
    state.counters["ns_per_leaf_small"] = with[0];
    state.counters["ns_per_leaf_large"] = with[1];
    state.counters["ratio"] = with[1] / with[0];
    state.counters["no_tjoints_small"] = without[0];
    state.counters["no_tjoints_large"] = without[1];
    state.counters["tjoint_share_large"] = 1 - without[1] / with[1];
}

// calcnormals on random worlds of about 44k and 175k leaves: median
// nanoseconds per leaf of three runs each, and their ratio.
void BM_NormalsRandom(benchmark::State &state)
{
    double perleaf[2], leaves[2];
    for(auto _ : state) loopi(2)
    {
        makemap(i ? 200000 : 50000);
        leaves[i] = countleaves(worldroot);
        lerpangle = 44;
        double runs[3];
        for(double &r : runs)
        {
            double start = cpunow();
            calcnormals();
            double stop = cpunow();
            clearnormals();
            r = (stop - start) / leaves[i];
        }
        std::sort(runs, runs + 3);
        perleaf[i] = runs[1];
    }
    state.counters["leaves_small"] = leaves[0];
    state.counters["leaves_large"] = leaves[1];
    state.counters["ns_per_leaf_small"] = perleaf[0];
    state.counters["ns_per_leaf_large"] = perleaf[1];
    state.counters["ratio"] = perleaf[1] / perleaf[0];
}

// The t-joint pass alone, repeated on the random world and the generated
// terrain of about 10^6 leaves: nanoseconds per leaf.
void BM_FindTjoints(benchmark::State &state)
{
    bool terrain = state.range(0) != 0;
    if(terrain)
    {
        scratch();
        genterrain(13, 16, 0);
    }
    else makemap(1000000);
    double leaves = countleaves(worldroot), total = 0;
    int runs = 0;
    for(auto _ : state)
    {
        tjoints.setsize(0);
        double start = cpunow();
        findtjoints();
        total += cpunow() - start;
        runs++;
    }
    state.SetLabel(terrain ? "terrain" : "random");
    state.counters["leaves"] = leaves;
    state.counters["ns_per_leaf"] = total / runs / leaves;
}

BENCHMARK(BM_FindTjoints)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWorld)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorld)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScaling)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScalingByKind)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalsRandom)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
