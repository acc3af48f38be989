// The game as the GL tests see it: the program makes its local player at
// start, so the scenes here do too, once.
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
