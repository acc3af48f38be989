// The blend map and the heightmap brush: lookupblendmap per sample on solid
// and image nodes; one stamp and its previewblends on the lit room whose floor
// slot has a layer, for 64^2 and 1024^2 brushes; calclight there with and
// without the layer painted; a heightmap stroke over the full 63 x 63 window
// (ms and undo bytes).
#include <benchmark/benchmark.h>
#include "engine.h"
#include "localplayer.h"
#include <time.h>

static double seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static void startup()
{
    static bool done = false;
    if(done) return;
    done = true;
    localplayer();
    addpackagedir(BRIM_SOURCE_DIR);
}

// range 0: the whole map one solid value; 1: every texel in image nodes
static void BM_LookupBlendmap(benchmark::State &state)
{
    startup();
    emptymap(10, true, NULL, false);
    resetblendmap();
    int edge = worldsize >> 1;
    if(state.range(0))
    {
        uchar *noise = new uchar[edge * edge];
        loopi(edge * edge) noise[i] = uchar((i * 2654435761u) >> 24);
        setvar("blendpaintmode", 1);
        blitblendmap(noise, 0, 0, edge, edge);
        setvar("blendpaintmode", 0);
        delete[] noise;
    }
    BlendMapCache *cache = newblendmapcache();
    setblendmaporigin(cache, ivec(0, 0, 0), worldsize);
    uint seed = 1;
    int sum = 0;
    for(auto _ : state)
    {
        loopi(1024)
        {
            seed = seed * 1103515245 + 12345;
            sum += lookupblendmap(cache, vec((seed >> 8) % worldsize, (seed >> 18) % worldsize, 0));
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ns_per_sample"] = benchmark::Counter(1024.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    freeblendmapcache(cache);
    resetblendmap();
}
BENCHMARK(BM_LookupBlendmap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// the lit room from the map tool, its floor slot blending into the other slot
static bool litroom()
{
    startup();
    if(!load_world("litroom")) return false;
    ivec ro;
    int rs;
    int floortex = lookupcube(480, 480, 495, 0, ro, rs).texture[ORIENT_ZPOS];
    lookupvslot(floortex, false).layer = floortex == 1 ? 2 : 1;
    setvar("lightthreads", 1);
    execute("calclight 0");
    editmode = true;
    return lightmaps.length() > 0;
}

// one stamp of an n x n brush of grey 0 at the room's floor and its preview
static void BM_StampAndPreview(benchmark::State &state)
{
    if(!litroom()) { state.SkipWithError("no lit room"); return; }
    int n = int(state.range(0));
    execute("clearblendbrushes");
    BlendBrush *b = new BlendBrush("bench", n, n);
    memset(b->data, 0, n * n);
    brushes.add(b);
    curbrush = 0;
    setvar("blendpaintmode", 1);
    worldpos = vec(480, 480, 496);
    for(auto _ : state) paintblendmap(false);
    setvar("blendpaintmode", 0);
    execute("clearblendbrushes");
    resetblendmap();
    editmode = false;
}
BENCHMARK(BM_StampAndPreview)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

// the room lit again after half its floor's blend map was painted, and without
static void BM_CalclightBlend(benchmark::State &state)
{
    if(!litroom()) { state.SkipWithError("no lit room"); return; }
    resetblendmap();
    if(state.range(0))
    {
        setvar("blendpaintmode", 1);
        int edge = worldsize >> 1;
        uchar *half = new uchar[edge * edge];
        loopi(edge * edge) half[i] = (i % edge) < edge / 2 ? 0 : 255;
        blitblendmap(half, 0, 0, edge, edge);
        delete[] half;
        setvar("blendpaintmode", 0);
    }
    for(auto _ : state)
    {
        double start = seconds();
        execute("calclight 0");
        state.SetIterationTime(seconds() - start);
    }
    resetblendmap();
    editmode = false;
}
BENCHMARK(BM_CalclightBlend)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// a stroke of height 1 everywhere in the brush's 63 x 63 window on the empty
// map's floor at grid 8, then its undo
static void BM_HeightmapStroke(benchmark::State &state)
{
    startup();
    emptymap(10, true, NULL, false);
    editmode = true;
    setvar("gridpower", 3);
    setvar("undomegs", 100);
    gridsize = 8;
    hmapedit = 1;
    hmapsel = true;
    havesel = false;
    execute("clearbrush");
    for(int x = 1; x < 64; x++) for(int y = 1; y < 64; y++) { int h = 1; brushvert(&x, &y, &h); }
    cur = ivec(512, 512, 504);
    sel.orient = orient = ORIENT_ZPOS;
    sel.corner = 0;
    double bytes = 0;
    for(auto _ : state)
    {
        pruneundos(0);
        totalmillis++;
        hmap::run(1, 0);
        state.PauseTiming();
        bytes = totalundos;
        swapundo(undos, redos, "undo");
        state.ResumeTiming();
    }
    state.counters["undo_bytes"] = bytes;
    hmapedit = 0;
    hmapsel = false;
    execute("clearbrush");
    pruneundos(0);
    setvar("undomegs", 5);
    editmode = false;
}
BENCHMARK(BM_HeightmapStroke)->Unit(benchmark::kMillisecond);
