// The HUD's cost per frame as a ratio to the frame without it: whole world
// frames of generated terrain at 1024x768 with the frame-rate, clock and
// statistics lines and the console, and the HUD drawn alone, side by side.
// Needs DISPLAY.
#include "glwindow.h"
#include "terrain.h"
#include <benchmark/benchmark.h>
#include <chrono>

static physent hudcam;

static bool hudready()
{
    static bool ready = openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); }, NULL, 1024, 768) && [] {
        loadshaders();
        notexture = textureload("packages/textures/notexture.png");
        execfile("data/font.cfg", false);
        setfont("default");
        genterrain(12, 16);
        allchanged(false);
        initlights();
        hudcam.pos = vec(2048, 600, 2048 + 160);
        hudcam.pitch = -15;
        camera1 = &hudcam;
        return true;
    }();
    return ready;
}

template<class F> static double microseconds(F draw)
{
    auto start = std::chrono::steady_clock::now();
    draw();
    glFinish();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

static void BM_HudShare(benchmark::State &state)
{
    if(!hudready()) { state.SkipWithError("no GL window"); return; }
    setvar("showeditstats", 1);
    setvar("wallclock", 1);
    loopi(10) conoutf("console line %d", i);
    double frame = 0, hud = 0;
    long n = 0;
    for(auto _ : state)
    {
        frame += microseconds([] { gl_drawframe(1024, 768); });
        hud += microseconds([] {
            glEnable(GL_TEXTURE_2D);
            gl_drawhud(1024, 768);
        });
        SDL_GL_SwapBuffers();
        n++;
    }
    state.counters["frame_us"] = frame / n;
    state.counters["hud_us"] = hud / n;
    state.counters["ratio"] = hud / max(frame - hud, 1.0);
}
BENCHMARK(BM_HudShare)->Unit(benchmark::kMillisecond)->UseRealTime();
