// A GUI window of 500 widgets (texts, buttons, sliders, separators, bars in
// nested lists and automatic tabs) on the machine's GL (llvmpipe under Xvfb)
// at 1024x768: both passes drawn, in ms per frame, and the layout pass alone,
// in microseconds. Needs DISPLAY.
#include "glwindow.h"
#include <benchmark/benchmark.h>

enum { BENCHW = 1024, BENCHH = 768 };

static bool guiready()
{
    addpackagedir(BRIM_SOURCE_DIR);
    loadshaders();
    notexture = textureload("packages/textures/notexture.png");
    // The result depends on the font alone, which the texts of the window need.
    return execfile("data/font.cfg", false) && setfont("default");
}

static int slidervalues[100], selectedtab = 1;

// Each of the 100 rounds adds a text, a button, a slider, a separator and a bar, which makes the
// 500 widgets. Layout and drawing both run this method, so the two passes see the same sequence of
// calls.
struct benchwindow : g3d_callback
{
    void gui(g3d_gui &g, bool) override
    {
        g.start(-100000, 0.03f, &selectedtab, true);
        g.tab("widgets", 0);
        loopi(100)
        {
            g.pushlist(-1);
            g.text("label", 0xFFFFFF, "info");
            g.button("press", 0xFFFF80, "action");
            g.poplist();
            g.slider(slidervalues[i], 0, 100, 0xFFFFFF);
            g.separator();
            g.progress(i / 100.0f);
        }
        g.end();
    }
} window;

static void layoutpassonly(gui &g)
{
    // The list store is shared by all windows; emptying it keeps one frame's lists out of the
    // next.
    gui::lists.setsize(0);
    windowhit = NULL;
    layoutpass = true;
    window.gui(g, true);
    layoutpass = false;
}

static gui &queued()
{
    // The returned reference points into guis2d, so it holds only until that vector is changed;
    // the callers shrink it after their last use.
    guis2d.shrink(0);
    gui &g = guis2d.add();
    g.cb = &window;
    g.gui2d = true;
    return g;
}

static void BM_GuiFrame(benchmark::State &state)
{
    if(!openglwindow(NULL, guiready, BENCHW, BENCHH)) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    gui &g = queued();
    glViewport(0, 0, BENCHW, BENCHH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps the window to 0..1 on both axes, with y = 0 at the top.
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for(auto _ : state)
    {
        layoutpassonly(g);
        glClear(GL_COLOR_BUFFER_BIT);
        window.gui(g, false);
        // Waits for the GL to finish, so the measured time includes the drawing and not just the
        // issuing of calls.
        glFinish();
    }
    glDisable(GL_BLEND);
    guis2d.shrink(0);
}
BENCHMARK(BM_GuiFrame)->Unit(benchmark::kMillisecond);

static void BM_GuiLayout(benchmark::State &state)
{
    if(!openglwindow(NULL, guiready, BENCHW, BENCHH)) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    gui &g = queued();
    // Draws nothing, yet needs the window opened above, because guiready loads the font during
    // that step.
    for(auto _ : state) layoutpassonly(g);
    guis2d.shrink(0);
}
BENCHMARK(BM_GuiLayout)->Unit(benchmark::kMicrosecond);
