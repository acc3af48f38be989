// Helpers for tests that run the game's hooks: what the physics reported,
// read back from the sounds the game played for it.
#ifndef BRIM_GAMETEST_H
#define BRIM_GAMETEST_H

#include "game.h"
#include "soundtest.h"

struct physicsreports { int jumps, hardlandings, entered, left; };

static inline int soundsplayed(int n)
{
    return soundtest::playing(n);
}

static inline physicsreports reported()
{
    physicsreports r = { soundsplayed(SND_JUMP), soundsplayed(SND_LAND), soundsplayed(SND_SPLASHIN) + soundsplayed(SND_LAVAIN), soundsplayed(SND_SPLASHOUT) };
    return r;
}

#endif
