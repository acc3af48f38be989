// The scoreboard; not drawn yet, so showing it only records the wish.
#include "game.h"

namespace game
{
    static bool scoreson = false;
    void showscores(bool on) { scoreson = on; }
}
