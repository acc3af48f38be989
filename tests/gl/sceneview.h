// Small worlds built cube by cube and viewed from a test camera, for the
// tests of passes drawn over the world.
#ifndef BRIM_TEST_SCENEVIEW_H
#define BRIM_TEST_SCENEVIEW_H

#include "glwindow.h"
#include "../unit/octatest.h"

static inline void solidcube(int x, int y, int z, int size, int tex = 1)
{
    ivec ro;
    int rs;
    cube &c = lookupcube(x, y, z, size, ro, rs);
    solidfaces(c);
    loopk(6) c.texture[k] = ushort(tex);
}

// an empty world with two slots of images the caustics script made
static inline void emptyscene()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust01.png");
}

static inline physent &testcamera()
{
    static physent cam;
    return cam;
}

// the camera and matrices of a view of the whole test window
static inline void viewfrom(const vec &pos, float yaw = 0, float pitch = 0, float farplane = 2048)
{
    physent &cam = testcamera();
    cam.pos = pos;
    cam.yaw = yaw;
    cam.pitch = pitch;
    cam.roll = 0;
    camera1 = &cam;
    glViewport(0, 0, TESTW, TESTH);
    project(70, float(TESTW) / TESTH, farplane);
    transplayer();
    readmatrices();
}

// the back buffer as RGBA rows, bottom first
static inline void readrgba(vector<uchar> &pixels)
{
    pixels.setsize(0);
    pixels.pad(TESTW * TESTH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.getbuf());
}

#endif
