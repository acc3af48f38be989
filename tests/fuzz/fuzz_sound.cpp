// Hostile sound files through the game's own loading: a sample played by the
// sound it was registered for, and a music track started with "music". The
// first byte picks which; the rest is the file, written where the game looks
// for it. The mixer runs on SDL's dummy driver with playback paused.
#include "engine.h"
#include "fuzzstreams.h"
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// the mixer's FLAC reader leaks its decoder's record for every file it refuses,
// and SDL's WAVE reader the data of an ADPCM file whose blocks it refuses,
// which are the libraries' to mend; every other leak is reported
extern "C" const char *__lsan_default_suppressions() { return "leak:Mix_LoadFLAC_RW\nleak:SDL_LoadWAV_RW\n"; }

static int fuzzsound = -1;
static fixedstring home;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if(SDL_Init(SDL_INIT_AUDIO) < 0) abort();
    initsound();
    if(nosound) abort();
    SDL_PauseAudio(1);
    copystring(home, fuzzscratch("sound"));
    sethomedir(home);
    formatfixedstring(packages)("%s/packages", home);
    formatfixedstring(sounds)("%s/packages/sounds", home);
    if(mkdir(packages, 0777) || mkdir(sounds, 0777)) abort();
    fuzzsound = addsound("fuzz", 100, 0, gamesounds);
    // the clock stands still here: no sound may count as one of a burst
    setvar("maxsoundsatonce", 0);
    camera1 = game::iterdynents(0);
    return 0;
}

// plainly, below the home directory where the game looks first: the game's
// own saving syncs the disk
static bool writehome(const char *name, const uint8_t *data, size_t size)
{
    formatfixedstring(file)("%s/%s", home, name);
    FILE *f = fopen(file, "wb");
    if(!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1 || size > (1 << 18)) return 0;
    if(data[0] & 1)
    {
        if(!writehome("packages/fuzz.track", data + 1, size - 1)) return 0;
        execute("music fuzz.track; music \"\"");
    }
    else
    {
        if(!writehome("packages/sounds/fuzz", data + 1, size - 1)) return 0;
        // loaded again for every input
        soundsample *s = samples.access("fuzz");
        if(s) s->cleanup();
        playsound(fuzzsound);
        stopsounds();
    }
    clearconsole();
    return 0;
}
