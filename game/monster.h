// Single-player monsters and movable objects: the records the game keeps
// for them and what tests and the frame read of them.
#ifndef BRIM_MONSTER_H
#define BRIM_MONSTER_H

#include "game.h"

namespace game
{
    // Declares the states, tables and records that the monster code, the movable code and the
    // render pass share. Both record types are kept by pointer in the global lists monsters and
    // movables. The frame's drawing reaches them through rendermonsters and rendermovables, and a
    // single-player map load calls preloadmonsters first.
    enum { MSTATE_NONE = 0, MSTATE_SEARCH, MSTATE_HOME, MSTATE_ATTACKING, MSTATE_PAIN, MSTATE_SLEEP, MSTATE_AIMING };

    struct monstertype
    {
        int gun, speed, health, freq, lag, rate, pain, loyalty, bscale, weight;
        int painsound, diesound;
        const char *name, *mdlname, *vwepname;
    };

    enum { NUMMONSTERTYPES = 9 };
    extern const monstertype monstertypes[NUMMONSTERTYPES];

    struct monster : fpsent
    {
        int monsterstate, mtype, tag;
        fpsent *enemy;
        float targetyaw;
        int trigger;
        vec attacktarget;
        int anger;
        physent *stacked;
        vec stackpos;

        monster(int kind, int yaw, int tag, int state, int triggerdelay, int moving);
        void transition(int state, int moving, int n, int r);
        void monsteraction(int curtime);
        void monsterpain(int damage, fpsent *d);
    };

    extern vector<monster *> monsters;
    extern int numkilled, monstertotal, spawnremain, remain, nextmonster;
    extern bool monsterhurt;
    extern vec monsterhurtpos;
    extern int skill, killsendsp;

    extern void spawnmonster();
    extern void monsterkilled();
    extern int nummonsters(int tag, int state);
    extern void rendermonsters();
    extern void preloadmonsters();

    struct movable : dynent
    {
        // exploding is the time in milliseconds at which a barrel blows up, zero while none is
        // set. dir is 1 or -1 for platforms and elevators and stays zero for boxes and barrels.
        int etype, mapmodel, health, weight, exploding, tag, dir;
        physent *stacked;
        // Where stacked stood when it was recorded; a difference wakes a resting movable.
        vec stackpos;

        movable(const entity &e);
    };

    extern vector<movable *> movables;
    extern void triggerplatform(int tag, int newdir);
    extern void rendermovables();
}

#endif
