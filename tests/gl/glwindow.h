// One SDL GL window per test program, probed and initialised like the program does.
#ifndef BRIM_TEST_GLWINDOW_H
#define BRIM_TEST_GLWINDOW_H

#include "../imagetools.h"
#include <SDL.h>

extern SDL_Surface *screen;

enum { TESTW = 320, TESTH = 240 };

// Opens the window once; textures are found through the source tree as a
// package directory while the program works in its scratch directory.
// inline, not static: one window for every test file of the program
inline bool glwindow()
{
    static int state = 0;
    if(state) return state > 0;
    state = -1;
    tmpdir();
    addpackagedir(BRIM_SOURCE_DIR);
    if(SDL_Init(SDL_INIT_VIDEO) < 0) return false;
    screen = SDL_SetVideoMode(TESTW, TESTH, 0, SDL_OPENGL);
    if(!screen) return false;
    gl_checkextensions();
    gl_init(TESTW, TESTH, 0, 0, 0);
    notexture = textureload("packages/textures/notexture.png");
    state = 1;
    return true;
}

#define REQUIRE_GL() ASSERT_TRUE(glwindow()) << "no GL window (DISPLAY unset?)"

#endif
