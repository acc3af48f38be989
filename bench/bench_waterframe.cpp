// Whole frames with water on the machine's GL (llvmpipe under Xvfb) at
// 640x480: 1, 4 or 16 water planes in view, rendering 1 or 8 of them per
// frame (maxreflect). Needs DISPLAY.
#include "glwindow.h"
#include <benchmark/benchmark.h>

enum { BENCHW = 640, BENCHH = 480 };

static physent benchcam;

static bool windowready()
{
    // The static initialiser runs once, so a failed window is remembered and not tried again. The
    // second lambda, which loads shaders and textures, runs only if the window opened.
    static bool ready = openglwindow([] { addpackagedir(BRIM_SOURCE_DIR); useshaders = 1; }, NULL, BENCHW, BENCHH) && [] {
        loadshaders();
        notexture = textureload("packages/textures/notexture.png");
        execute("texturereset 0; texture 0 textures/pool/wall.png; texture 0 textures/pool/floor.png;"
                "texture water textures/pool/water.png; texture u textures/pool/waterfall.png; texture u textures/pool/waternormal.png;"
                "texture u textures/pool/waterdudv.png");
        return true;
    }();
    return ready;
}

static void setcube(int x, int y, int z, int size, bool solid, uchar mat = MAT_AIR)
{
    ivec ro;
    int rs;
    cube &c = lookupcube(x, y, z, size, ro, rs);
    if(solid) { solidfaces(c); loopk(6) c.texture[k] = 1; }
    else emptyfaces(c);
    // Only a non-zero material allocates the cube's extension.
    if(mat) newcubeext(c)->material = mat;
}

// a floor with a column of water on each of the first n cells of a 4 x 4 grid, each top at its own height
static void waterworld(int n)
{
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = 9;
    worldsize = 512;
    // The floor is 32 units thick, so the water columns start at z = 32.
    for(int x = 0; x < 512; x += 32) for(int y = 0; y < 512; y += 32) setcube(x, y, 0, 32, true);
    loopi(n)
    {
        int x = 128 + (i % 4) * 64, y = 192 + (i / 4) * 64;
        // The top lies at 40 + 8 * i: column 0 is one layer of 8-unit cubes, while column 5, at x
        // = 192 and y = 256, has six layers and ends at 80. Different heights keep the surfaces
        // from sharing one plane.
        for(int z = 32; z < 40 + 8 * i; z += 8) for(int dx = 0; dx < 32; dx += 8) for(int dy = 0; dy < 32; dy += 8)
            setcube(x + dx, y + dy, z, 8, false, MAT_WATER);
    }
    // Called once after all the cubes are set, since the edits above change the octree directly.
    allchanged(false);
    initlights();
}

static void waterframe()
{
    totalmillis++;
    lastmillis = totalmillis;
    glViewport(0, 0, BENCHW, BENCHH);
    // Projection and camera transform come first, because readmatrices picks up what they set.
    project(70, float(BENCHW) / BENCHH, 1024);
    transplayer();
    readmatrices();
    setenvmatrix();
    setfog(MAT_AIR);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    visiblecubes();
    rendergeom();
    // The reflections are prepared before renderwater draws the surfaces that show them.
    queryreflections();
    drawreflections();
    renderwater();
    rendermaterials();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    SDL_GL_SwapBuffers();
}

static void BM_WaterFrame(benchmark::State &state)
{
    if(!windowready()) { state.SkipWithError("no GL window (DISPLAY unset?)"); return; }
    waterworld(int(state.range(0)));
    int oldmax = maxreflect;
    maxreflect = int(state.range(1));
    benchcam.pos = vec(256, 40, 260);
    benchcam.yaw = 0;
    benchcam.pitch = -40;
    benchcam.roll = 0;
    camera1 = &benchcam;
    // One frame outside the timing, so first-time work for the new world is not counted.
    waterframe();
    for(auto _ : state) waterframe();
    // Holds the count left by the last frame drawn.
    state.counters["planes"] = rplanes;
    maxreflect = oldmax;
}
BENCHMARK(BM_WaterFrame)->ArgsProduct({ { 1, 4, 16 }, { 1, 8 } })->Unit(benchmark::kMillisecond)->UseRealTime();
