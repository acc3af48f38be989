// Visibility sets on the corridor map the map tool wrote: generation per view
// cell with 1 to 15 threads and its speed-up over one (the threaded driver
// polls every 500 ms, which bounds a map this small), the box query over
// random boxes, and whole frames with "pvs" 0 and 1, with and without
// occlusion queries (needs DISPLAY; the frames are skipped without it).
#include "engine.h"
#include "game.h"
#include "localplayer.h"
#include <benchmark/benchmark.h>
#include <SDL.h>

extern SDL_Surface *screen;

enum { BENCHW = 1024, BENCHH = 768 };

// The state is 0 before the first call, 1 once the map is loaded and -1 after a failure. It is set
// to -1 before the attempt, so any early return is remembered and later benchmarks skip at once
// instead of loading again.
static bool mapready()
{
    static int state = 0;
    if(state) return state > 0;
    state = -1;
    addpackagedir(BRIM_SOURCE_DIR);
    camera1 = player = localplayer();
    fixedstring file;
    formatstring(file, "%s/packages/base/pvscorridor.ogz", BRIM_SOURCE_DIR);
    stream *gz = opengzfile(file, "rb");
    if(!gz || !load_world(gz, "pvscorridor")) return false;
    state = 1;
    return true;
}

// Walks the view cell tree. A set bit i in leafmask means child i is a leaf holding a set index in
// pvs, and a clear bit means it holds a pointer to another node. Leaves with a negative index are
// not counted: a node with leafmask 0xFF and two such leaves gives 6.
static int countcells(viewcellnode &n)
{
    int c = 0;
    loopi(8) c += n.leafmask & (1 << i) ? n.children[i].pvs >= 0 : countcells(*n.children[i].node);
    return c;
}

static void BM_GenPvs(benchmark::State &state)
{
    if(!mapready()) { state.SkipWithError("no corridor map (build the maps first)"); return; }
    // Kept between runs so the later thread counts can be compared with the first. The run with
    // argument 1 must therefore come first; if it is filtered out, speedup is reported as 0.
    static double onethread = 0;
    setvar("pvsthreads", int(state.range(0)));
    int cells = 0;
    double ms = 0;
    for(auto _ : state)
    {
        int size = 0;
        Uint32 start = SDL_GetTicks();
        genpvs(&size);
        ms += SDL_GetTicks() - start;
        cells = viewcells ? countcells(*viewcells) : 0;
    }
    setvar("pvsthreads", 1);
    // The total time is spread over all iterations and cells: 3000 ms in 3 iterations of 200 cells
    // gives 5 ms per cell. The lower bound of 1 avoids a division by zero when no cells were made.
    double percell = ms / max(double(state.iterations()) * cells, 1.0);
    if(state.range(0) == 1) onethread = percell;
    state.counters["ms_per_cell"] = percell;
    state.counters["speedup"] = onethread > 0 ? onethread / percell : 0;
    state.counters["cells"] = cells;
    state.counters["unique"] = getnumviewcells();
    state.counters["bytes"] = pvsbuf.length();
}
BENCHMARK(BM_GenPvs)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PvsOccluded(benchmark::State &state)
{
    if(!mapready()) { state.SkipWithError("no corridor map (build the maps first)"); return; }
    // Generates the sets only if an earlier benchmark has not, so this one also works when run
    // alone. The view cell is chosen afterwards, since it is looked up in those sets.
    if(!getnumviewcells()) { int size = 0; genpvs(&size); }
    setviewcell(vec(96, 144, 526));
    // the boxes are made first, so the loop measures the query alone
    enum { NUMBOXES = 4096, CALLS = 10000000 };
    static ivec o[NUMBOXES], s[NUMBOXES];
    uint r = 12345;
    loopi(NUMBOXES)
    {
        loopk(3)
        {
            // The shift drops the low bits of the generator, which repeat after short periods. An
            // origin is at most worldsize - 65 and a size is 1 to 64, so a box ends at worldsize -
            // 1 at the latest and stays inside the world.
            r = r * 1103515245 + 12345;
            o[i][k] = int((r >> 8) % uint(worldsize - 64));
            r = r * 1103515245 + 12345;
            s[i][k] = 1 + int((r >> 8) % 64);
        }
    }
    int hidden = 0;
    double ms = 0;
    for(auto _ : state)
    {
        Uint32 start = SDL_GetTicks();
        // The mask wraps the index without a division, which works only while NUMBOXES is a power
        // of two. With three iterations hidden can reach 30 million, well within an int.
        for(int i = 0; i < CALLS; i++) hidden += pvsoccluded(o[i & (NUMBOXES - 1)], s[i & (NUMBOXES - 1)]);
        benchmark::DoNotOptimize(hidden);
        ms += SDL_GetTicks() - start;
    }
    state.counters["ns_per_call"] = ms * 1e6 / (double(CALLS) * state.iterations());
    state.counters["hidden_share"] = double(hidden) / (double(CALLS) * state.iterations());
}
BENCHMARK(BM_PvsOccluded)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Remembers its result as mapready() does. The window must exist before any GL call, and the map
// must be loaded before allchanged() builds its vertex arrays and genpvs() its sets.
static bool glready()
{
    static int state = 0;
    if(state) return state > 0;
    state = -1;
    if(!getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) < 0 || !(screen = SDL_SetVideoMode(BENCHW, BENCHH, 0, SDL_OPENGL))) return false;
    gl_checkextensions();
    gl_init(BENCHW, BENCHH, 0, 0, 0);
    loadshaders();
    notexture = textureload("packages/textures/notexture.png");
    if(!mapready()) return false;
    allchanged(false);
    initlights();
    int size = 0;
    genpvs(&size);
    state = 1;
    return true;
}

static void BM_FramePvs(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError("no GL window (DISPLAY unset?) or no corridor map"); return; }
    setvar("pvs", int(state.range(0)));
    // without occlusion queries the arrays the sets hide are all the culling saves
    int oqfrags = getvar("oqfrags");
    if(!state.range(1)) setvar("oqfrags", 0);
    static physent cam;
    cam.pos = vec(96, 144, 526);
    cam.yaw = 270;
    cam.pitch = 0;
    camera1 = &cam;
    for(auto _ : state)
    {
        glViewport(0, 0, BENCHW, BENCHH);
        // Turns a horizontal field of 100 degrees into the vertical one: at 4:3, tan(50) / 1.333
        // is about 0.894, which gives about 84 degrees.
        project(2 * atan2f(tanf(50 * RAD), float(BENCHW) / BENCHH) / RAD, float(BENCHW) / BENCHH, 2 * worldsize);
        transplayer();
        readmatrices();
        setfog(0, 1, 0);
        // Selects the set for the camera's cell before visiblecubes() culls, so the "pvs" setting
        // has something to act on.
        setviewcell(camera1->pos);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        visiblecubes();
        rendergeom();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        SDL_GL_SwapBuffers();
    }
    glFinish();
    // Read once after the loop, so this is the count of the last frame and not an average; the
    // camera stands still throughout.
    state.counters["arrays_drawn"] = getvar("drawnvas");
    setvar("pvs", 1);
    setvar("oqfrags", oqfrags);
    camera1 = player;
}
BENCHMARK(BM_FramePvs)->ArgNames({ "pvs", "queries" })->Args({ 0, 1 })->Args({ 1, 1 })->Args({ 0, 0 })->Args({ 1, 0 })->Unit(benchmark::kMillisecond)->UseRealTime();
