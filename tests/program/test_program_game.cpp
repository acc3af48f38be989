// The game in the real program: spawning with the mode's kit, firing, the
// weapon wheel and suicide, driven by xdotool under Xvfb.
#include <gtest/gtest.h>
#include "programtools.h"
#include "game.h"

namespace {

// scenes loaded in this process need the local player the program would make
struct gameclient : ::testing::Environment
{
    void SetUp() override { if(!game::player1) game::initclient(); }
};
const ::testing::Environment *const gameenv = ::testing::AddGlobalTestEnvironment(new gameclient);

}
