// Stand-in for the bots until they are built: no bot thinks, no waypoint is kept.
#include "game.h"

namespace ai
{
    void navigate() {}
    void update() {}
    void damaged(fpsent *d, fpsent *e) { (void)d; (void)e; }
    void killed(fpsent *d, fpsent *e) { (void)d; (void)e; }
    void savewaypoints(bool force, const char *mname) { (void)force; (void)mname; }
    void clearwaypoints(bool full) { (void)full; }
}
