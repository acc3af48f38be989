// Texture load and upload of generated 1024x1024 images with mipmaps, and
// resampler throughput. Needs DISPLAY for the GL part.
#include "engine.h"
#include <benchmark/benchmark.h>
#include "glwindow.h"
#include <unistd.h>

static bool glready()
{
    return openglwindow(NULL, [] { maxtexsize = 0; return true; });
}

static void makeimage(ImageData &d, int w, int h, int bpp, int seed)
{
    d.setdata(NULL, w, h, bpp);
    loopi(w * h * bpp) d.data[i] = uchar((i * 2654435761u + seed) >> 13);
}

static void BM_LoadAndUpload100(benchmark::State &state)
{
    if(!glready()) { state.SkipWithError(SDL_GetError()); return; }
    // the engine writes only below its working directory: work in a scratch one
    fixedstring dir;
    copystring(dir, "/tmp/benchtexXXXXXX");
    if(!mkdtemp(dir) || chdir(dir)) { state.SkipWithError("no scratch directory"); return; }
    const char *file = "bench.png";
    ImageData img;
    makeimage(img, 1024, 1024, 3, 1);
    compresspng = 1;
    savepng(file, img);
    if(!fileexists(file, "r")) { state.SkipWithError("could not write the image"); return; }
    int n = 0;
    for(auto _ : state)
    {
        loopi(100)
        {
            // a new command prefix each time keeps the table from caching
            fixedstring name;
            formatstring(name, "<offset:%d>%s", n++, file);
            Texture *t = textureload(name, 0, true, false);
            benchmark::DoNotOptimize(t);
            cleanuptexture(t);
        }
        glFinish();
    }
    unlink(file);
    if(chdir("/") == 0) rmdir(dir);
    state.counters["textures/s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadAndUpload100)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_Scale(benchmark::State &state)
{
    int sw = int(state.range(0)), dw = int(state.range(1));
    ImageData src, dst(dw, dw, 4);
    makeimage(src, sw, sw, 4, 2);
    for(auto _ : state)
    {
        scaletexture(src.data, sw, sw, 4, src.pitch, dst.data, dw, dw);
        benchmark::DoNotOptimize(dst.data[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sw * sw * 4);
}
BENCHMARK(BM_Scale)->Args({ 1024, 512 })->Args({ 1024, 256 })->Args({ 1000, 512 })->Args({ 512, 1024 });
