// Stand-in for the game's hooks until gameplay lands.
#ifndef BRIM_PENDING_GAME_H
#define BRIM_PENDING_GAME_H

namespace entities
{
    extern vector<extentity *> &getents();
    extern extentity *newentity();
    extern bool mayattach(extentity &e);
    extern bool attachent(extentity &e, extentity &a);
    extern float dropheight(entity &e);
    extern const char *entname(int type);
}

namespace game
{
    extern void edittrigger(const selinfo &sel, int op, int arg1 = 0, int arg2 = 0, int arg3 = 0);
}

#endif
