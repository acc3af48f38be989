// The game as the GL tests see it: the program makes its local player at
// start, so the scenes here do too, once.
#include <gtest/gtest.h>
#include "game.h"

namespace {

struct gameclient : ::testing::Environment
{
    void SetUp() override { if(!game::player1) game::initclient(); }
};
const ::testing::Environment *const gameenv = ::testing::AddGlobalTestEnvironment(new gameclient);

}
