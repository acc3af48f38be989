// Movable objects; none exist until they are built.
#include "game.h"

namespace game
{
    void updatemovables(int curtime) { (void)curtime; }
    void clearmovables() {}
    void stackmovable(dynent *d, physent *o) { (void)d; (void)o; }
    void hitmovable(int damage, dynent *m, fpsent *at, const vec &vel, int gun) { (void)damage; (void)m; (void)at; (void)vel; (void)gun; }
    void suicidemovable(dynent *m) { (void)m; }
    int nummovables() { return 0; }
    dynent *getmovable(int i) { (void)i; return NULL; }
}
