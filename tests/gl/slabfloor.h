// The floor the effect drawing tests look down on: 64-unit slabs, their tops
// at 512, in a world of no lights and no entities.
#ifndef BRIM_TEST_SLABFLOOR_H
#define BRIM_TEST_SLABFLOOR_H

#include "../unit/octatest.h"
#include "../unit/particlestest.h"

static inline void slabfloor()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) setblock(x, y, 448, 64, 1);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust00.png");
    allchanged(false);
    initlights();
    setvar("oqfrags", 0);
}

// the floor with every particle renderer empty, the default font set and the clock at 5 s
static inline void particlefloor()
{
    static bool font = execfile("data/font.cfg", false);
    if(font) setfont("default");
    slabfloor();
    resetparticles();
    lastmillis = 5000;
}

#endif
