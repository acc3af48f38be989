// Single-player monsters; none exist until they are built.
#include "game.h"

namespace game
{
    void updatemonsters(int curtime) { (void)curtime; }
    void clearmonsters() {}
    void stackmonster(fpsent *d, physent *o) { (void)d; (void)o; }
    void hitmonster(int damage, fpsent *m, fpsent *at, const vec &vel, int gun) { (void)damage; (void)m; (void)at; (void)vel; (void)gun; }
    void suicidemonster(fpsent *m) { (void)m; }
    void spsummary(int accuracy) { (void)accuracy; }
    int nummonsters() { return 0; }
    dynent *getmonster(int i) { (void)i; return NULL; }

    // the mission's end as the exit trigger asks for it; the monster count follows with the monsters
    void endsp(bool allkilled)
    {
        conoutf(CONMSG_GAMEINFO, allkilled ? "\f2you have cleared the map!" : "\f2you reached the exit!");
        addmsg(MSG_FORCE_INTERMISSION, "r");
    }
}
