// Script interpreter speed next to tclsh in the same run: a counting loop, deep
// alias recursion, list access on a 1000-element list, and executing a
// saved-configuration-sized script. The side-by-side figures are printed as
// nanoseconds per operation with the ratio to Tcl and the limit we aim for.
#include <benchmark/benchmark.h>
#include "engine.h"
#include <time.h>
#include <new>

// Every heap allocation of this program is counted, so the figures show how
// many a script operation makes.
static size_t allocations = 0;
static void *counted(size_t n)
{
    allocations++;
    void *p = malloc(n ? n : 1);
    if(!p) abort();
    return p;
}
void *operator new(size_t n) { return counted(n); }
void *operator new[](size_t n) { return counted(n); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

VARP(benchint, 0, 0, 1000000);
FVARP(benchfloat, 0, 0, 1000000);
SVARP(benchtext, "");

enum { LOOPCOUNT = 1000000, LISTLEN = 1000 };

static double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Nanoseconds per run of body as Tcl itself reports them (after setup, which is
// not timed), so the start-up of tclsh is not counted. Negative when tclsh is missing.
static double tclns(const char *setup, const char *body, int runs)
{
    formatfixedstring(cmd)("tclsh <<'EOF'\n%s\nputs [lindex [time {%s} %d] 0]\nEOF\n", setup, body, runs);
    FILE *p = popen(cmd, "r");
    if(!p) return -1;
    char line[256] = "";
    bool ok = fgets(line, sizeof(line), p) != NULL;
    pclose(p);
    return ok && line[0] ? atof(line) * 1000 : -1;
}

static const char *tcllist = "set L {}; for {set i 0} {$i < 1000} {incr i} {lappend L $i}";

static void makelist()
{
    if(getalias("L")[0]) return;
    execute("L = \"\"; loop i 1000 [L = (concat $L $i)]");
}

// One line per run; limit 0 means none is set.
static void report(benchmark::State &state, const char *name, double ours, double tcl, double limit, double allocs)
{
    state.counters["script_ns"] = ours;
    state.counters["tcl_ns"] = tcl;
    state.counters["ratio_to_tcl"] = tcl > 0 ? ours / tcl : 0;
    state.counters["allocations"] = allocs;
    printf("%-26s script %8.1f ns  tclsh %7.1f ns  ratio %5.2f  limit %6.0f ns %-7s  allocations %.3f\n", name, ours, tcl,
           tcl > 0 ? ours / tcl : 0.0, limit, limit <= 0 ? "" : ours <= limit ? "met" : "NOT MET", allocs);
}

static void BM_LoopNextToTcl(benchmark::State &state)
{
    for(auto _ : state)
    {
        size_t n = allocations;
        double a = now();
        execute("x = 0; loop i 1000000 [x = (+ $x $i)]");
        double ours = (now() - a) / LOOPCOUNT * 1e9;
        double allocs = double(allocations - n) / LOOPCOUNT;
        double tcl = tclns("", "set x 0; for {set i 0} {$i < 1000000} {incr i} {set x [expr {$x + $i}]}", 1) / LOOPCOUNT;
        report(state, "loop, per iteration", ours, tcl, 180, allocs);
    }
}
BENCHMARK(BM_LoopNextToTcl)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_AliasCallNextToTcl(benchmark::State &state)
{
    execute("benchrec = [if (> $arg1 0) [benchrec (- $arg1 1)] [result done]]");
    for(auto _ : state)
    {
        enum { RUNS = 200 };
        size_t n = allocations;
        double a = now();
        loopi(RUNS)
        {
            char *r = executeret("benchrec 1000");
            if(!r || strcmp(r, "done")) state.SkipWithError("recursion did not reach the bottom");
            delete[] r;
        }
        double ours = (now() - a) / RUNS / 1000 * 1e9;
        double allocs = double(allocations - n) / RUNS / 1000;
        double tcl = tclns("interp recursionlimit {} 5000; proc rec {n} {if {$n > 0} {rec [expr {$n - 1}]} else {return done}}", "rec 1000", RUNS) / 1000;
        report(state, "alias call, 1000 deep", ours, tcl, 300, allocs);
    }
}
BENCHMARK(BM_AliasCallNextToTcl)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs script runs times and Tcl's body as often, both over the 1000-element
// list; figures are per list element.
static void listbench(benchmark::State &state, const char *name, const char *script, const char *tclbody, int runs, double limit)
{
    makelist();
    for(auto _ : state)
    {
        size_t n = allocations;
        double a = now();
        loopi(runs) execute(script);
        double ours = (now() - a) / runs / LISTLEN * 1e9;
        double allocs = double(allocations - n) / runs / LISTLEN;
        double tcl = tclns(tcllist, tclbody, runs) / LISTLEN;
        report(state, name, ours, tcl, limit, allocs);
    }
}

// Both sides index every position once, loop included; the limits are a fifth
// of the 5.8 and 11.3 us the interpreter took before it skipped plain elements in blocks.
static void BM_AtNextToTcl(benchmark::State &state)
{
    listbench(state, "at on 1000 elements", "loop j 1000 [at $L $j]", "for {set j 0} {$j < 1000} {incr j} {lindex $L $j}", 20, 5800 / 5);
}
BENCHMARK(BM_AtNextToTcl)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_ListlenNextToTcl(benchmark::State &state)
{
    listbench(state, "listlen on 1000 elements", "loop j 1000 [listlen $L]", "for {set j 0} {$j < 1000} {incr j} {llength $L}", 20, 11300 / 5);
}
BENCHMARK(BM_ListlenNextToTcl)->Unit(benchmark::kMillisecond)->Iterations(3);

// at and listlen on lists of 1k, 4k and 16k elements, every position indexed
// once by a loop, next to Tcl doing the same; figures are per index. The limit
// is twice Tcl's figure.
static void BM_AtBySizeNextToTcl(benchmark::State &state)
{
    int n = int(state.range(0));
    bool len = state.range(1) != 0;
    formatfixedstring(build)("LB = \"\"; loop i %d [LB = (concat $LB $i)]", n);
    execute(build);
    formatfixedstring(script)(len ? "loop j %d [listlen $LB]" : "loop j %d [at $LB $j]", n);
    formatfixedstring(tclsetup)("set L {}; for {set i 0} {$i < %d} {incr i} {lappend L $i}", n);
    formatfixedstring(tclbody)(len ? "for {set j 0} {$j < %d} {incr j} {llength $L}" : "for {set j 0} {$j < %d} {incr j} {lindex $L $j}", n);
    formatfixedstring(name)("%s on %d elements", len ? "listlen" : "at", n);
    int runs = max(1, 16000 / n);
    for(auto _ : state)
    {
        size_t a0 = allocations;
        double a = now();
        loopi(runs) execute(script);
        double ours = (now() - a) / runs / n * 1e9;
        double allocs = double(allocations - a0) / runs / n;
        double tcl = tclns(tclsetup, tclbody, runs) / n;
        report(state, name, ours, tcl, 2 * tcl, allocs);
    }
}
BENCHMARK(BM_AtBySizeNextToTcl)->Args({ 1000, 0 })->Args({ 4000, 0 })->Args({ 16000, 0 })->Args({ 16000, 1 })->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_LooplistNextToTcl(benchmark::State &state)
{
    listbench(state, "looplist, per element", "looplist e $L []", "foreach e $L {}", 200, 0);
}
BENCHMARK(BM_LooplistNextToTcl)->Unit(benchmark::kMillisecond)->Iterations(3);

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

static void BM_ScriptLoop(benchmark::State &state)
{
    for(auto _ : state) execute("x = 0; loop i 1000000 [x = (+ $x $i)]");
    state.SetItemsProcessed(state.iterations() * LOOPCOUNT);
    benchmark::DoNotOptimize(getalias("x"));
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond);
