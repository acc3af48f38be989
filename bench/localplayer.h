// The local player as the game makes it at start, before any window, map or
// frame: starting a map places it and drawing a frame asks whom it follows.
#ifndef BRIM_BENCH_LOCALPLAYER_H
#define BRIM_BENCH_LOCALPLAYER_H

#include "engine.h"

static inline dynent *localplayer()
{
    if(!game::iterdynents(0))
    {
        game::initclient();
        camera1 = player = game::iterdynents(0);
    }
    return game::iterdynents(0);
}

#endif
