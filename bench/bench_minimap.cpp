// Milliseconds per minimap generation at 256 and 512 texels, on generated
// terrain of about 10^5 leaves, in a 1024x768 window. Needs DISPLAY.
#include "glwindow.h"
#include "game.h"
#include "terrain.h"
#include <benchmark/benchmark.h>

static bool terrainready()
{
    static bool ready = openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); }, NULL, 1024, 768) && [] {
        loadshaders();
        notexture = textureload("packages/textures/notexture.png");
        genterrain(13, 16, 166);
        allchanged(false);
        initlights();
        return true;
    }();
    return ready;
}

static void BM_Minimap(benchmark::State &state)
{
    if(!terrainready()) { state.SkipWithError("no GL window"); return; }
    game::gamemode = 11; // ctf draws the minimap
    setvar("minimapsize", int(state.range(0)));
    for(auto _ : state)
    {
        drawminimap();
        glFinish();
    }
    GLint size = 0;
    bindminimap();
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size);
    glBindTexture(GL_TEXTURE_2D, 0);
    state.counters["texels"] = size;
    state.counters["arrays"] = valist.length();
    game::gamemode = INT_MAX;
    clearminimap();
}
BENCHMARK(BM_Minimap)->Arg(8)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();
