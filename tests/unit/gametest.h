// Helpers for tests that run the game's hooks: what the physics reported,
// read back from the sounds the game played for it.
#ifndef BRIM_GAMETEST_H
#define BRIM_GAMETEST_H

#include "game.h"

struct physicsreports { int jumps, hardlandings, entered, left; };

static inline int soundsplayed(int n)
{
    int count = 0;
    for(int i = 0; i < soundcalls.length(); i++) if(soundcalls[i].n == n && !soundcalls[i].stop) count++;
    return count;
}

static inline physicsreports reported()
{
    physicsreports r = { soundsplayed(SND_JUMP), soundsplayed(SND_LAND), soundsplayed(SND_SPLASHIN) + soundsplayed(SND_LAVAIN), soundsplayed(SND_SPLASHOUT) };
    return r;
}

#endif
