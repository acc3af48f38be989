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
    // the X server of the run may still be starting when the first test begins
    for(int tries = 0; !screen && tries < 20; tries++)
    {
        if(tries) { SDL_Quit(); SDL_Delay(250); }
        if(SDL_Init(SDL_INIT_VIDEO) < 0) continue;
        screen = SDL_SetVideoMode(TESTW, TESTH, 0, SDL_OPENGL);
    }
    if(!screen) { printf("no GL window: %s\n", SDL_GetError()); return false; }
    gl_checkextensions();
    gl_init(TESTW, TESTH, 0, 0, 0);
    // as the program does on every path: renderers keep the shaders they look up
    loadshaders();
    notexture = textureload("packages/textures/notexture.png");
    state = 1;
    return true;
}

// the fixed-function path for one scope, with the unit count it changes put back
struct fixedpath
{
    int path, tmus;
    fixedpath() : path(renderpath), tmus(maxtmus) { renderpath = RENDERPATH_FIXEDFUNCTION; }
    ~fixedpath() { renderpath = path; maxtmus = tmus; }
};

// a shader path for one scope (forceglsl 0 assembly, 1 GLSL, below 0 none),
// switched the way a GL reset does
struct shaderpath
{
    bool on;
    shaderpath(int glsl) : on(glsl >= 0)
    {
        if(!on) return;
        if(!lookupshaderbyname("default")) loadshaders();
        cleanupshaders();
        useshaders = 1;
        forceglsl = glsl;
        gl_init(TESTW, TESTH, 0, 0, 0);
        reloadshaders();
    }
    ~shaderpath()
    {
        if(!on) return;
        cleanupshaders();
        useshaders = -1;
        forceglsl = 0;
        gl_init(TESTW, TESTH, 0, 0, 0);
        reloadshaders();
    }
};

// the check on the fixed-function path, the assembly one and GLSL, each named
// in the failures it reports; the world a check draws is built anew on each
template<class F> inline void foreachpath(F check)
{
    {
        SCOPED_TRACE("fixed function");
        fixedpath ff;
        check();
    }
    for(int glsl : { 0, 1 })
    {
        SCOPED_TRACE(glsl ? "glsl" : "assembly");
        shaderpath path(glsl);
        check();
    }
}

// This test program run again under apitrace with one disabled child test,
// the environment words given; its output in out, the trace in the file.
inline void tracechild(vector<uchar> &out, const char *trace, const char *env, const char *child)
{
    // a sanitizer build tolerates the tracer's library coming first
    readcmd(out, "rm -f '%s'; %s ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace --output='%s' /proc/%d/exe --gtest_also_run_disabled_tests "
                 "--gtest_filter=%s 2>&1",
            trace, env, trace, int(getpid()), child);
    out.add(0);
}

// a black frame with the HUD's projection, one unit a pixel from the top left,
// textures and alpha blending on
inline void clearhudframe()
{
    glViewport(0, 0, TESTW, TESTH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, TESTW, TESTH, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
}

// a black frame in the world passes' base state, GL fog off
inline void clearworldframe()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
}

// The camera put at pos and turned, and the world's geometry drawn from it into
// a cleared frame: how every world test's frame begins. The shaders fog by GL's
// fog range even with fog off, so that range is kept past the world.
inline void drawworldfrom(physent &cam, const vec &pos, float yaw, float pitch, bool orient = true)
{
    cam.pos = pos;
    cam.yaw = yaw;
    cam.pitch = pitch;
    cam.roll = 0;
    camera1 = &cam;
    glViewport(0, 0, TESTW, TESTH);
    project(70, float(TESTW) / TESTH, 2048);
    transplayer();
    readmatrices();
    if(orient) findorientation();
    clearworldframe();
    glFogf(GL_FOG_START, 5000);
    glFogf(GL_FOG_END, 90000);
    setenvmatrix();
    visiblecubes();
    rendergeom();
}

// the frame as drawn, RGB rows from the bottom
inline void readframe(vector<uchar> &pixels)
{
    pixels.setsize(0);
    pixels.pad(TESTW * TESTH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, pixels.getbuf());
}

// mean brightness of a square of a TESTW-wide frame around (x, y)
inline float meanat(const vector<uchar> &p, int x, int y, int half)
{
    float sum = 0;
    int n = 0;
    for(int j = y - half; j <= y + half; j++) for(int i = x - half; i <= x + half; i++)
    {
        const uchar *c = &p[3 * (j * TESTW + i)];
        sum += c[0] + c[1] + c[2];
        n++;
    }
    return sum / (3 * n);
}

#define REQUIRE_GL() ASSERT_TRUE(glwindow()) << "no GL window (DISPLAY unset?)"

#endif
