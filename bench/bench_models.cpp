// Model reading in MB/s for md2, md3 and obj (a 60k-vertex obj with smoothed
// normals), and keyframe interpolation in vertices per second for a
// 3k-vertex md3 drawn in 8, 16 and 32 animation states a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include "engine.h"
#include "md2.h"
#include "md3.h"
#include "obj.h"

namespace {

// The caller frees the buffer with delete[]. A file that cannot be opened gives NULL; a short read
// still gives a buffer but sets len to 0, so callers check both.
char *readall(const char *name, int &len)
{
    FILE *f = fopen(name, "rb");
    if(!f) return NULL;
    fseek(f, 0, SEEK_END);
    len = int(ftell(f));
    fseek(f, 0, SEEK_SET);
    char *buf = new char[len + 1];
    if(fread(buf, 1, len, f) != size_t(len)) len = 0;
    fclose(f);
    return buf;
}

const char *scratchdir()
{
    // mkdtemp writes the final name into this array, so it must be writable and static; the
    // directory is made once per process.
    static char dir[] = "/tmp/brimbenchmodelsXXXXXX";
    static bool made = mkdtemp(dir) != NULL;
    return made ? dir : NULL;
}

// a file the model script writes, once; args are the script's words after the path's place
const char *generated(const char *name, const char *kind, const char *args)
{
    // Shared by all calls: the returned path holds only until the next call, so read the file
    // before asking for another.
    static fixedstring path;
    if(!scratchdir()) return NULL;
    formatstring(path, "%s/%s", scratchdir(), name);
    // access returns nonzero while the file is not readable, so the script runs only the first
    // time a name is asked for.
    if(access(path, R_OK))
    {
        formatfixedstring(cmd)("python3 '%s/tools/mkmodels.py' %s '%s' %s", BRIM_SOURCE_DIR, kind, path, args);
        if(system(cmd)) return NULL;
    }
    return path;
}

// the 198-frame md2 of the built-in props
const char *propmd2()
{
    static fixedstring path;
    if(!scratchdir()) return NULL;
    formatstring(path, "%s/packages/models/test/md2/tris.md2", scratchdir());
    if(access(path, R_OK))
    {
        formatfixedstring(cmd)("python3 '%s/tools/mkmodels.py' '%s' --noskins", BRIM_SOURCE_DIR, scratchdir());
        if(system(cmd)) return NULL;
    }
    return path;
}

// format is 0 for md2, 1 for md3 and anything else for obj. file may be NULL, as the generators
// return on failure, and the benchmark is then skipped.
void loadbench(benchmark::State &state, const char *file, int format)
{
    int len = 0;
    char *data = file ? readall(file, len) : NULL;
    if(!data || !len) { state.SkipWithError("no model file"); delete[] data; return; }
    for(auto _ : state)
    {
        // The loader fills the group, so each pass needs a new one; making and deleting it is part
        // of the measured time.
        vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
        bool ok = format == 0 ? loadmd2data(*g, (uchar *)data, len, "bench.md2") :
                  format == 1 ? loadmd3data(*g, (uchar *)data, len, "bench.md3") :
                                loadobjdata(*g, data, len, "bench.obj", 0.5f);
        benchmark::DoNotOptimize(ok);
        delete g;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * len);
    delete[] data;
}

void BM_LoadMd2(benchmark::State &state) { loadbench(state, propmd2(), 0); }
BENCHMARK(BM_LoadMd2);

void BM_LoadMd3(benchmark::State &state) { loadbench(state, generated("grid.md3", "grid md3", "54"), 1); }
BENCHMARK(BM_LoadMd3);

void BM_LoadObjSmoothed(benchmark::State &state) { loadbench(state, generated("grid.obj", "grid obj", "244"), 2); }
BENCHMARK(BM_LoadObjSmoothed);

void BM_LerpStates(benchmark::State &state)
{
    int len = 0;
    const char *file = generated("anim.md3", "grid md3", "54 8");
    char *data = file ? readall(file, len) : NULL;
    md3 *m = new md3("bench");
    animmodel::part &p = m->addpart();
    vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
    if(!data || !loadmd3data(*g, (uchar *)data, len, "anim.md3")) { state.SkipWithError("no model file"); delete[] data; delete m; delete g; return; }
    p.meshes = g;
    p.initskins();
    int states = int(state.range(0)), verts = ((vertmodel::vertmesh *)g->meshes[0])->numverts;
    for(auto _ : state)
    {
        // Moves the blend factor below on each frame, so no state repeats the one drawn in the
        // frame before.
        lastmillis++;
        loopi(states)
        {
            animmodel::animstate as;
            as.owner = &p;
            // Neighbouring frames, wrapping at the end: with 8 frames, state 7 blends 7 into 0 and
            // state 8 uses 0 and 1 again.
            as.cur.fr1 = i % g->numframes;
            as.cur.fr2 = (i + 1) % g->numframes;
            // The small term tells apart states that share a frame pair. The largest value, 96 /
            // 97 + 31 * 1e-4, is about 0.993, so t stays below 1.
            as.cur.t = (lastmillis % 97) / 97.0f + i * 1e-4f;
            g->render(&as, 0, vec(0, -1, 0), NULL, &p);
        }
    }
    // Counts the vertices of the first mesh, once for each state drawn.
    state.SetItemsProcessed(int64_t(state.iterations()) * states * verts);
    delete[] data;
    // The model goes first, since its part still points to the group.
    delete m;
    delete g;
}
BENCHMARK(BM_LerpStates)->Arg(8)->Arg(16)->Arg(32);

} // namespace
