// The program makes its local player at start; a test binary whose tests load
// maps or run the game's hooks does too, once, before its first test.
#ifndef BRIM_TEST_GAMECLIENT_H
#define BRIM_TEST_GAMECLIENT_H

#include <gtest/gtest.h>
#include "game.h"

namespace {

struct gameclient : ::testing::Environment
{
    void SetUp() override
    {
        if(!game::player1) game::initclient();
        if(!camera1) camera1 = game::player1;
        if(!player) player = game::player1;
    }
};
const ::testing::Environment *const gameenv = ::testing::AddGlobalTestEnvironment(new gameclient);

}

#endif
