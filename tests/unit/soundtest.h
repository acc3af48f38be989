// The mixer on SDL's dummy driver with playback paused, so a channel a test
// starts stays in use until the test stops it; tests read what the game
// played from the channels.
#ifndef BRIM_SOUNDTEST_H
#define BRIM_SOUNDTEST_H

#include "engine.h"
#include <SDL_mixer.h>
#include <stdlib.h>

namespace soundtest
{
    static inline void reset()
    {
        static bool opened = false;
        if(!opened)
        {
            opened = true;
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            soundchans = 128;
            initsound();
            SDL_PauseAudio(1);
        }
        if(gamesounds.empty()) execfile(BRIM_SOURCE_DIR "/data/sounds.cfg");
        // silence stands in for the files: playback is paused anyway
        static uchar silence[4096];
        enumerate(samples, soundsample, s, if(!s.chunk) s.chunk = Mix_QuickLoad_RAW(silence, sizeof(silence)));
        setvar("maxsoundsatonce", 0);
        setvar("maxsoundradius", 0);
        setvar("soundvol", 255);
        if(!camera1) camera1 = game::iterdynents(0);
        stopsounds();
    }

    // channels playing game sound n: positional -1 for any, else 0 or 1
    static inline int playing(int n, int positional = -1)
    {
        int count = 0;
        loopi(channels.length())
        {
            const soundchannel &c = channels[i];
            if(c.inuse && gamesounds.inrange(n) && c.slot == &gamesounds[n] && (positional < 0 || c.hasloc() == (positional != 0))) count++;
        }
        return count;
    }

    static inline int inuse()
    {
        int count = 0;
        loopi(channels.length()) if(channels[i].inuse) count++;
        return count;
    }

    // the lowest (first) or highest (last) numbered channel in use
    static inline const soundchannel *first()
    {
        loopi(channels.length()) if(channels[i].inuse) return &channels[i];
        return NULL;
    }
    static inline const soundchannel *last()
    {
        loopirev(channels.length()) if(channels[i].inuse) return &channels[i];
        return NULL;
    }
}

#endif
