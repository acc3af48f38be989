// Stand-in for the demo services until they are built: no demo is recorded.
#include "game.h"

namespace server
{
    bool demorecording() { return false; }
}
