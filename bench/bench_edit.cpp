// The editor's operations: time per cube for push, extrude, delete, flip and
// rotate on 16x16x16-cell selections at grid 8; the change report and
// rebuild for one edit and for 1000 collected ones; undo bytes per cell and
// undo time on a 64x64x64 selection; the cursor's cost per frame.
#include <benchmark/benchmark.h>
#include "editworld.h"

static selinfo block(int n, int grid, int orient)
{
    selinfo s;
    s.o = ivec(32, 32, 0);
    s.s = ivec(n, n, n);
    s.grid = grid;
    s.orient = orient;
    int d = dimension(orient);
    s.cxs = 2 * s.s[R[d]];
    s.cys = 2 * s.s[C[d]];
    return s;
}

enum { OP_PUSH, OP_EXTRUDE, OP_DELETE, OP_FLIP, OP_ROTATE };

static void BM_EditPerCube(benchmark::State &state)
{
    editworld();
    int op = int(state.range(0)), cells = 16 * 16 * 16;
    for(auto _ : state)
    {
        state.PauseTiming();
        pruneundos(0);
        sel = block(16, 8, ORIENT_ZPOS);
        lastsel.orient = -1;
        totalmillis++;
        state.ResumeTiming();
        switch(op)
        {
            case OP_PUSH: mpeditface(1, EDITFACE_PUSH, sel, true); cells = 16 * 16; break;
            case OP_EXTRUDE: mpeditface(-1, EDITFACE_EXTRUDE, sel, true); cells = 16 * 16; break;
            case OP_DELETE: mpdelcube(sel, true); break;
            case OP_FLIP: mpflip(sel, true); break;
            case OP_ROTATE: mprotate(1, sel, true); break;
        }
        state.PauseTiming();
        if(op == OP_DELETE || op == OP_PUSH || op == OP_EXTRUDE) swapundo(undos, redos, "undo");
        state.ResumeTiming();
    }
    state.counters["per_cube"] = benchmark::Counter(double(cells) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EditPerCube)->Arg(OP_PUSH)->Arg(OP_EXTRUDE)->Arg(OP_DELETE)->Arg(OP_FLIP)->Arg(OP_ROTATE)->Unit(benchmark::kMicrosecond);

// the report of one edit and its rebuild, or 1000 collected reports processed together
static void BM_ChangedAndCommit(benchmark::State &state)
{
    editworld();
    int n = int(state.range(0));
    for(auto _ : state)
    {
        if(n == 1) { changed(block(2, 8, ORIENT_ZPOS)); continue; }
        setvar("coopedit_collectedits", 1);
        tryCollectNextEditChanges++;
        loopi(n)
        {
            selinfo s = block(1, 8, ORIENT_ZPOS);
            s.o = ivec(8 * (i % 30), 8 * ((i / 30) % 30), 8 * (i % 15));
            changed(s);
        }
        tryCollectNextEditChanges--;
        coopedit_processeditcollection();
    }
    setvar("coopedit_collectedits", 0);
}
BENCHMARK(BM_ChangedAndCommit)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

static void BM_Undo64(benchmark::State &state)
{
    editworld();
    // the step of 262144 cells is larger than the default budget
    setvar("undomegs", 100);
    for(auto _ : state)
    {
        state.PauseTiming();
        pruneundos(0);
        sel = block(64, 2, ORIENT_ZPOS);
        sel.o = ivec(0, 0, 0);
        lastsel.orient = -1;
        totalmillis++;
        mpdelcube(sel, true);
        state.counters["undo_bytes_per_cell"] = double(totalundos) / (64.0 * 64 * 64);
        state.ResumeTiming();
        swapundo(undos, redos, "undo");
    }
    pruneundos(0);
    setvar("undomegs", 5);
}
BENCHMARK(BM_Undo64)->Unit(benchmark::kMillisecond)->Iterations(5);

// picking and the outline lines without a window: the drawing calls go nowhere
static void BM_CursorFrame(benchmark::State &state)
{
    editworld();
    static dynent me;
    player = &me;
    me.pos = vec(100, 100, 300);
    camdir = vec(0.2f, 0.3f, -1).normalize();
    havesel = true;
    sel = block(4, 8, ORIENT_ZPOS);
    for(auto _ : state) rendereditcursor();
    player = NULL;
}
BENCHMARK(BM_CursorFrame)->Unit(benchmark::kMicrosecond);
