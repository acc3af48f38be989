// Script menus: a 500-widget menu drawn by g3d_render (its contents script
// runs in both passes), in ms per frame, on the machine's GL at 1024x768
// (needs DISPLAY); menuprocess with 1,000 delayed updates, in ms; and
// editor::load of a 10 MB text, in MB/s.
#include "glwindow.h"
#include <benchmark/benchmark.h>
#include <unistd.h>

enum { BENCHW = 1024, BENCHH = 768 };

static bool menuready()
{
    addpackagedir(BRIM_SOURCE_DIR);
    loadshaders();
    notexture = textureload("packages/textures/notexture.png");
    return execfile("data/font.cfg", false) && setfont("default");
}

static void BM_MenuFrame(benchmark::State &state)
{
    if(!openglwindow(NULL, menuready, BENCHW, BENCHH)) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    static physent cam;
    camera1 = &cam;
    // 100 rows of five widgets each
    execute("benchval = 3; benchtext = abc; newgui bench500 [loop i 100 [guitext label; guibutton press [echo]; "
            "guicheckbox box benchval; guislider benchval 0 10; guifield benchtext 10]]");
    guistack.setsize(0);
    showgui("bench500");
    totalmillis = menustart + 100000;
    glViewport(0, 0, BENCHW, BENCHH);
    for(auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        g3d_render();
        glFinish();
    }
    guistack.setsize(0);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond);

static void BM_MenuProcess(benchmark::State &state)
{
    execute("benchalias = 0");
    for(auto _ : state)
    {
        state.PauseTiming();
        loopi(250)
        {
            updateval("benchalias", i);
            updateval("fov", 90 + (i & 31));
            updateval("sensitivity", 1.5f);
            addaction("benchalias = 1");
        }
        state.ResumeTiming();
        menuprocess();
    }
}
BENCHMARK(BM_MenuProcess)->Unit(benchmark::kMillisecond);

static void BM_EditorLoad(benchmark::State &state)
{
    static fixedstring file;
    formatstring(file, "/tmp/benchmenus%d.txt", int(getpid()));
    FILE *f = fopen(file, "w");
    if(!f) { state.SkipWithError("cannot write the text"); return; }
    long long bytes = 0;
    for(int i = 0; bytes < 10 << 20; i++) bytes += fprintf(f, "line %d of the text, with some words to make it longer than most\n", i);
    fclose(f);
    editor e("bench", EDITORLIFE_FOREVER, NULL);
    e.setfile(file);
    for(auto _ : state)
    {
        e.load();
        benchmark::DoNotOptimize(e.lines.length());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    unlink(file);
}
BENCHMARK(BM_EditorLoad)->Unit(benchmark::kMillisecond);
