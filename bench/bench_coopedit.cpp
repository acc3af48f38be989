// Coop editing's costs: packing and unpacking the clipboard of 64^3 and 256^3
// unit selections (ms and MB/s of cube data), 1000 received face pushes applied
// with and without collecting their changes (apply ms, rebuild ms), and a
// whole-map texture replace (ns per cube).
#include <benchmark/benchmark.h>
#include <chrono>
#include "editworld.h"

static selinfo cells(int n, int grid)
{
    selinfo s;
    s.o = ivec(0, 0, 0);
    s.s = ivec(n, n, n);
    s.grid = grid;
    s.orient = ORIENT_ZPOS;
    s.cxs = 2 * n;
    s.cys = 2 * n;
    return s;
}

// the clipboard of an n-unit cube of the block's 8-unit cells; 256 units is
// 32 x 32 x 32 cells, near the payload's 1 MiB bound
static void BM_PackEditInfo(benchmark::State &state)
{
    editworld();
    int n = int(state.range(0));
    selinfo s = cells(n / 8, 8);
    editinfo *e = NULL;
    mpcopy(e, s, false);
    int inlen = 0, outlen = 0;
    for(auto _ : state)
    {
        uchar *out = NULL;
        if(!packeditinfo(e, inlen, out, outlen)) { state.SkipWithError("pack failed"); break; }
        delete[] out;
    }
    state.counters["MB/s"] = benchmark::Counter(double(inlen) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["packed_bytes"] = outlen;
    freeeditinfo(e);
}
BENCHMARK(BM_PackEditInfo)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

static void BM_UnpackEditInfo(benchmark::State &state)
{
    editworld();
    int n = int(state.range(0));
    selinfo s = cells(n / 8, 8);
    editinfo *e = NULL;
    mpcopy(e, s, false);
    int inlen = 0, outlen = 0;
    uchar *packed = NULL;
    if(!packeditinfo(e, inlen, packed, outlen)) { state.SkipWithError("pack failed"); freeeditinfo(e); return; }
    freeeditinfo(e);
    for(auto _ : state)
    {
        editinfo *got = NULL;
        if(!unpackeditinfo(got, packed, outlen, inlen)) { state.SkipWithError("unpack failed"); break; }
        state.PauseTiming();
        freeeditinfo(got);
        state.ResumeTiming();
    }
    state.counters["MB/s"] = benchmark::Counter(double(inlen) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    delete[] packed;
}
BENCHMARK(BM_UnpackEditInfo)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// 1000 pushes of single 8-unit cells as received from other players: without
// collecting, each rebuilds at once; collected, one rebuild follows them all
static void BM_ReceivedEdits(benchmark::State &state)
{
    bool collect = state.range(0) != 0;
    double apply = 0, rebuild = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        editworld();
        setvar("coopedit_collectedits", collect ? 1 : 0);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if(collect) tryCollectNextEditChanges++;
        loopi(1000)
        {
            selinfo s = cells(1, 8);
            s.o = ivec(8 * (i % 32), 8 * ((i / 32) % 32), 120);
            mpeditface(1, EDITFACE_PUSH, s, false);
        }
        if(collect) tryCollectNextEditChanges--;
        auto mid = std::chrono::steady_clock::now();
        if(collect) coopedit_processeditcollection();
        auto end = std::chrono::steady_clock::now();
        apply += std::chrono::duration<double, std::milli>(mid - start).count();
        rebuild += std::chrono::duration<double, std::milli>(end - mid).count();
    }
    state.counters["apply_ms"] = apply / max(int(state.iterations()), 1);
    state.counters["rebuild_ms"] = rebuild / max(int(state.iterations()), 1);
    setvar("coopedit_collectedits", 0);
    pruneundos(0);
}
BENCHMARK(BM_ReceivedEdits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// every face in slot 3 turned to slot 5 and back, over the whole map
static void BM_ReplaceWholeMap(benchmark::State &state)
{
    editworld();
    int cubes = 32 * 32 * 16;
    selinfo s = cells(1, 8);
    for(auto _ : state)
    {
        mpreplacetex(3, 5, false, s, false);
        mpreplacetex(5, 3, false, s, false);
    }
    state.counters["ns_per_cube"] = benchmark::Counter(2.0 * cubes * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplaceWholeMap)->Unit(benchmark::kMillisecond);
