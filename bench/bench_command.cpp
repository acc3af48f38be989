// Script interpreter speed: a counting loop (next to the same loop in tclsh),
// deep alias recursion, and executing a saved-configuration-sized script.
#include <benchmark/benchmark.h>
#include "engine.h"
#include <time.h>

VARP(benchint, 0, 0, 1000000);
FVARP(benchfloat, 0, 0, 1000000);
SVARP(benchtext, "");

enum { LOOPCOUNT = 1000000 };

static void BM_ScriptLoop(benchmark::State &state)
{
    for(auto _ : state) execute("x = 0; loop i 1000000 [x = (+ $x $i)]");
    state.SetItemsProcessed(state.iterations() * LOOPCOUNT);
    benchmark::DoNotOptimize(getalias("x"));
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond);

// Reads the time Tcl itself reports, so start-up of tclsh is not counted.
static double tclloopseconds()
{
    FILE *p = popen("echo 'puts [time {set x 0; for {set i 0} {$i < 1000000} {incr i} {set x [expr {$x + $i}]}} 1]' | tclsh", "r");
    if(!p) return -1;
    char line[256] = "";
    bool ok = fgets(line, sizeof(line), p) != NULL;
    pclose(p);
    return ok ? atof(line) / 1e6 : -1;
}

static void BM_LoopRatioToTcl(benchmark::State &state)
{
    double ours = 0, tcl = 0;
    for(auto _ : state)
    {
        timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        execute("x = 0; loop i 1000000 [x = (+ $x $i)]");
        clock_gettime(CLOCK_MONOTONIC, &b);
        ours += (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
        tcl += tclloopseconds();
    }
    double n = double(state.iterations());
    double scriptloopns = ours / n / LOOPCOUNT * 1e9;
    state.counters["script_ns_per_iter"] = scriptloopns;
    state.counters["tcl_ns_per_iter"] = tcl / n / LOOPCOUNT * 1e9;
    state.counters["ratio_script_to_tcl"] = tcl > 0 ? ours / tcl : 0;
    printf("loop of %d: script %.1f ns/iteration, tclsh %.1f ns/iteration, ratio %.2f\n",
           int(LOOPCOUNT), scriptloopns, tcl / n / LOOPCOUNT * 1e9, tcl > 0 ? ours / tcl : 0.0);
}
BENCHMARK(BM_LoopRatioToTcl)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_AliasRecursion1000(benchmark::State &state)
{
    execute("benchrec = [if (> $arg1 0) [benchrec (- $arg1 1)] [result done]]");
    for(auto _ : state)
    {
        char *r = executeret("benchrec 1000");
        if(!r || strcmp(r, "done")) state.SkipWithError("recursion did not reach the bottom");
        delete[] r;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AliasRecursion1000)->Unit(benchmark::kMicrosecond);

// A config of 5,000 lines in the layout writecfg produces.
static vector<char> bigconfig;

static void makeconfig()
{
    if(bigconfig.length()) return;
    const char *header = "// automatically written on exit, DO NOT MODIFY\n\n";
    bigconfig.put(header, int(strlen(header)));
    loopi(5000 - 2)
    {
        fixedstring line;
        switch(i % 4)
        {
            case 0: formatstring(line, "benchint %d\n", i); break;
            case 1: formatstring(line, "benchfloat %s\n", floatstr(i * 0.25f)); break;
            case 2: formatstring(line, "benchtext \"value ^\"%d^\" here\"\n", i); break;
            default: formatstring(line, "\"benchalias%d\" = [benchint %d; benchtext [a b c]; if (> $benchint 5) [result yes]]\n", i, i); break;
        }
        bigconfig.put(line, int(strlen(line)));
    }
    bigconfig.add('\0');
}

static void BM_Execute5000LineConfig(benchmark::State &state)
{
    makeconfig();
    for(auto _ : state) execute(bigconfig.getbuf());
    state.SetBytesProcessed(state.iterations() * (bigconfig.length() - 1));
}
BENCHMARK(BM_Execute5000LineConfig)->Unit(benchmark::kMicrosecond);
