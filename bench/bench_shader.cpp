// Shader compile times on the machine's GL (llvmpipe under Xvfb): the whole
// definition file per render path, and one compile per variant of a world
// shader with every generated row. Needs DISPLAY.
#include "engine.h"
#include <benchmark/benchmark.h>
#include "glwindow.h"
#include <string>

static bool glready()
{
    return openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); }, [] { loadshaders(); return true; });
}

static void userenderpath(int glsl)
{
    cleanupshaders();
    useshaders = 1;
    forceglsl = glsl;
    gl_init(64, 64, 0, 0, 0);
    reloadshaders();
}

static int countcompiled(int &variants)
{
    int records = 0;
    variants = 0;
    enumerate(shaders, Shader, s,
    {
        if(!s.isvalid()) continue;
        records++;
        if(s.parent) variants++;
    });
    return records;
}

// arg: 0 assembly/GLSL path, 1 GLSL path
static void BM_LoadDefinitions(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError(SDL_GetError()); return; }
    int glsl = int(state.range(0));
    for(auto _ : state)
    {
        userenderpath(glsl);
        glFinish();
    }
    int variants = 0, records = countcompiled(variants);
    state.counters["shaders"] = records;
    state.counters["variants"] = variants;
    state.counters["s/shader"] = benchmark::Counter(double(records) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadDefinitions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Recompiles each record of a copy of the standard world shader: the base and its generated variants.
static void BM_CompileWorldVariants(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError(SDL_GetError()); return; }
    int glsl = int(state.range(0));
    userenderpath(glsl);
    Shader *world = lookupshaderbyname("stdworld");
    if(!world) { state.SkipWithError("no stdworld"); return; }
    fixedstring name;
    formatstring(name, "benchworld%d", glsl);
    // the standard texts hold nothing the script would read in brackets
    std::string cmd = "shader " + std::to_string(world->type) + " " + name + " [" + world->vertextext + "] [" + world->pixeltext + "]";
    execute(cmd.c_str());
    Shader *copy = lookupshaderbyname(name);
    if(!copy) { state.SkipWithError("copy did not compile"); return; }
    vector<Shader *> records;
    records.add(copy);
    loopi(MAXSHADERROWS) loopj(copy->rows[i].length()) records.add(copy->rows[i][j]);
    for(auto _ : state)
    {
        loopi(records.length())
        {
            records[i]->cleanup();
            if(!records[i]->compile()) state.SkipWithError(records[i]->name);
        }
        glFinish();
    }
    state.counters["variants"] = records.length() - 1;
    state.counters["s/variant"] = benchmark::Counter(double(records.length()) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileWorldVariants)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
