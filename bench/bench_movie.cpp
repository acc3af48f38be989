// The recorder's CPU conversion next to ffmpeg's own conversion of the same
// frames, the AVI writer's throughput, and the repeats a real-time recording
// on llvmpipe needs.
#include <benchmark/benchmark.h>
#include "glwindow.h"
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <chrono>

namespace {

const int NUMFRAMES = 8;

// frames of noise over a gradient, BGRA, the same bytes given to ffmpeg
const vector<uchar> &frames(int w, int h)
{
    static vector<uchar> buf;
    static int bw = 0, bh = 0;
    if(bw != w || bh != h)
    {
        bw = w;
        bh = h;
        buf.setsize(0);
        uint seed = 7;
        loopk(NUMFRAMES) loopi(h) loopj(w)
        {
            seed = seed * 1103515245u + 12345u;
            uchar noise = uchar(seed >> 24);
            buf.add(uchar((j * 255 / w + noise) / 2));
            buf.add(uchar((i * 255 / h + noise) / 2));
            buf.add(uchar((k * 32 + noise) / 2));
            buf.add(255);
        }
    }
    return buf;
}

// ffmpeg's MB/s for the same frames, read from its -benchmark user time
double ffmpegrate(int w, int h, int vw, int vh)
{
    const vector<uchar> &src = frames(w, h);
    const char *raw = "/tmp/brimbenchframes.raw";
    FILE *f = fopen(raw, "wb");
    if(!f) return 0;
    fwrite(src.getbuf(), 1, src.length(), f);
    fclose(f);
    // the input is looped so ffmpeg's start-up counts for little
    fixedstring cmd, scale = "";
    if(vw != w || vh != h) formatstring(scale, "-sws_flags area -s %dx%d", vw, vh);
    formatstring(cmd, "ffmpeg -hide_banner -nostats -benchmark -stream_loop 15 -f rawvideo -pix_fmt bgra -s %dx%d -i %s %s -pix_fmt yuvj420p -f null - 2>&1",
                 w, h, raw, scale);
    FILE *p = popen(cmd, "r");
    if(!p) return 0;
    vector<char> out;
    char buf[4096];
    for(size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) out.put(buf, int(n));
    out.add('\0');
    pclose(p);
    unlink(raw);
    const char *u = strstr(out.getbuf(), "utime=");
    if(!u) return 0;
    double utime = atof(u + 6);
    return utime > 0 ? 16.0 * src.length() / utime / 1e6 : 0;
}

void BM_ConvertToI420(benchmark::State &state)
{
    int w = int(state.range(0)), h = int(state.range(1)), vw = int(state.range(2)), vh = int(state.range(3));
    const vector<uchar> &src = frames(w, h);
    aviwriter a("unused", vw, vh, 24, false);
    a.yuv = new uchar[vw * vh * 3 / 2];
    int k = 0;
    auto start = std::chrono::steady_clock::now();
    for(auto _ : state)
    {
        const uchar *pixels = &src[(k++ % NUMFRAMES) * w * h * 4];
        if(vw == w && vh == h) a.encodeyuv(pixels, true);
        else
        {
            a.scaleyuv(pixels, w, h);
            a.encodeyuv(a.scaled, false);
        }
        benchmark::DoNotOptimize(a.yuv[0]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 4);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double ours = secs > 0 ? double(state.iterations()) * w * h * 4 / secs / 1e6 : 0, ff = ffmpegrate(w, h, vw, vh);
    state.counters["ours_MBps"] = ours;
    state.counters["ffmpeg_MBps"] = ff;
    state.counters["ratio"] = ff > 0 ? ours / ff : 0;
}
BENCHMARK(BM_ConvertToI420)->Args({ 1280, 720, 1280, 720 })->Args({ 1920, 1080, 1920, 1080 })
    ->Args({ 1280, 720, 640, 480 })->Args({ 1920, 1080, 640, 480 })->Unit(benchmark::kMillisecond);

// I420 frames written as they come, a new file every 64 frames so the disk holds little
void BM_WriteAvi(benchmark::State &state)
{
    int w = int(state.range(0)), h = int(state.range(1));
    vector<uchar> frame;
    frame.pad(w * h * 3 / 2);
    memset(frame.getbuf(), 100, frame.length());
    aviwriter *a = NULL;
    uint n = 0;
    for(auto _ : state)
    {
        if(!a || n >= 64)
        {
            state.PauseTiming();
            delete a;
            a = new aviwriter("brimbenchwrite", w, h, 24, false);
            if(!a->open()) { state.SkipWithError("cannot open"); break; }
            n = 0;
            state.ResumeTiming();
        }
        if(!a->writevideoframe(frame.getbuf(), w, h, 2, n++)) { state.SkipWithError("write failed"); break; }
    }
    delete a;
    unlink("brimbenchwrite.avi");
    state.SetBytesProcessed(state.iterations() * int64_t(frame.length()));
}
BENCHMARK(BM_WriteAvi)->Args({ 640, 480 })->Args({ 1280, 720 })->Unit(benchmark::kMillisecond);

// one second of recording on the wall clock with frames drawn as fast as
// llvmpipe draws them: the repeats over the last fps frames, and the frames captured
void BM_RecordRealTime(benchmark::State &state)
{
    if(!openglwindow(NULL, NULL, 640, 480)) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    int fps = int(state.range(0));
    uint repeats = 0;
    int drawn = 0;
    for(auto _ : state)
    {
        totalmillis = int(SDL_GetTicks());
        recorder::start("brimbenchrecord", fps, 320, 240, false);
        int end = totalmillis + 1000;
        drawn = 0;
        while(recorder::isrecording() && (totalmillis = int(SDL_GetTicks())) < end)
        {
            glClearColor((drawn & 255) / 255.0f, 0.5f, 0.25f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            recorder::capture();
            SDL_GL_SwapBuffers();
            drawn++;
        }
        repeats = recorder::repeats();
        recorder::stop();
    }
    unlink("brimbenchrecord.avi");
    state.counters["dps"] = repeats;
    state.counters["drawn"] = drawn;
}
BENCHMARK(BM_RecordRealTime)->Arg(24)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

}
