// A small GL window for the benchmarks that draw, opened once per program.
#ifndef BRIM_BENCH_GLWINDOW_H
#define BRIM_BENCH_GLWINDOW_H

#include "engine.h"
#include "localplayer.h"
#include <SDL.h>

extern SDL_Surface *screen;

// setup runs between the extension probe and the GL state set-up, where the
// render path is chosen; the window counts as ready only if ready() agrees
static inline bool openglwindow(void (*setup)() = NULL, bool (*ready)() = NULL, int w = 64, int h = 64)
{
    static int state = 0;
    if(state) return state > 0;
    state = -1;
    localplayer();
    if(SDL_Init(SDL_INIT_VIDEO) < 0 || !(screen = SDL_SetVideoMode(w, h, 0, SDL_OPENGL))) return false;
    gl_checkextensions();
    if(setup) setup();
    gl_init(w, h, 0, 0, 0);
    state = !ready || ready() ? 1 : -1;
    return state > 0;
}

// cam at pos looking along +y, the view and culling planes of a 64x64 window
static inline void benchview(physent &cam, const vec &pos, float fov = 70)
{
    cam.pos = pos;
    cam.yaw = cam.pitch = cam.roll = 0;
    camera1 = &cam;
    glViewport(0, 0, 64, 64);
    project(fov, 1, 2048);
    transplayer();
    readmatrices();
    setvfcP();
}

#endif
