// The game's tables and the player record: mode tests, names, spawn kits.
#include <gtest/gtest.h>
#include "gametest.h"

namespace {

// the program makes its local player at start; so do the tests, once
struct gameclient : ::testing::Environment
{
    void SetUp() override { if(!game::player1) game::initclient(); }
};
const ::testing::Environment *const gameenv = ::testing::AddGlobalTestEnvironment(new gameclient);

}
