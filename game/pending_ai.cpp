// Stand-in for the bot brain until it is built: no bot thinks; the debug
// display shows only the waypoint graph.
#include "game.h"

namespace ai
{
    void update() {}
    void render() { if(showwaypoints) renderwaypoints(); }
    void damaged(fpsent *d, fpsent *e) { (void)d; (void)e; }
    void killed(fpsent *d, fpsent *e) { (void)d; (void)e; }
}
