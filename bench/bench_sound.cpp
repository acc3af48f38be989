// updatesounds with 128 positioned channels, every one moved by the camera's turn,
// on SDL's dummy driver with playback paused so the channels stay in use.
#include <benchmark/benchmark.h>
#include "engine.h"
#include <SDL.h>
#include <SDL_mixer.h>
#include <stdlib.h>

namespace {

void BM_UpdateSounds(benchmark::State &state)
{
    static bool opened = false;
    if(!opened)
    {
        opened = true;
        // The last argument 0 keeps a driver already chosen in the environment. It must be set
        // before initsound opens the device.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        soundchans = 128;
        initsound();
        SDL_PauseAudio(1);
    }
    if(nosound) { state.SkipWithError("no sound device"); return; }
    // Static because Mix_QuickLoad_RAW makes a chunk that points at this memory without copying
    // it.
    static uchar silence[4096];
    static physent cam;
    camera1 = &cam;
    cam.pos = vec(512, 512, 512);
    int slot = addsound("benchtone", 100, 0, gamesounds);
    enumerate(samples, soundsample, s, if(!s.chunk) s.chunk = Mix_QuickLoad_RAW(silence, sizeof(silence)));
    setvar("maxsoundsatonce", 0);
    setvar("soundvol", 255);
    stopsounds();
    int n = int(state.range(0));
    uint seed = 1;
    loopi(n)
    {
        // The fixed starting seed gives the same layout on every run: angles from 0 to 359.9
        // degrees in steps of 0.1, distances from 20 to 319 around the camera.
        seed = seed * 1103515245u + 12345u;
        float a = (seed >> 8) % 3600 / 10.0f * RAD, d = 20 + (seed >> 20) % 300;
        vec at(512 + cosf(a) * d, 512 + sinf(a) * d, 512);
        playsound(slot, &at, NULL, -1);
    }
    int playing = 0;
    loopi(channels.length()) if(channels[i].inuse) playing++;
    // With fewer channels than asked for, the time would describe a smaller load, so the run is
    // given up.
    if(playing < n) { state.SkipWithError("channels did not start"); return; }
    for(auto _ : state)
    {
        cam.yaw = fmodf(cam.yaw + 7, 360);
        updatesounds();
    }
    state.counters["channels"] = playing;
    stopsounds();
}
BENCHMARK(BM_UpdateSounds)->Arg(128)->Unit(benchmark::kMicrosecond);

}
