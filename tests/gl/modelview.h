// Models drawn through a test camera: render-path switching, a pinhole view the
// tests project through, and frames read back from the back buffer.
#ifndef BRIM_TEST_MODELVIEW_H
#define BRIM_TEST_MODELVIEW_H

#include "glwindow.h"
#include <math.h>
#include <string>

// the camera the views below place
inline physent &modelcam() { static physent cam; return cam; }

// Switches the render path the way a GL reset does.
inline void userenderpath(int shaders, int glsl)
{
    cleanupshaders();
    cleanupmodels();
    useshaders = shaders;
    forceglsl = glsl;
    gl_init(TESTW, TESTH, 0, 0, 0);
    reloadshaders();
}

struct pathrestore { ~pathrestore() { if(renderpath != RENDERPATH_FIXEDFUNCTION || useshaders != -1 || forceglsl) userenderpath(-1, 0); } };

// runs the check on the fixed-function path, `shaders 1` and `forceglsl 1`, back on the first after
template<class F> inline void oneverypath(F check)
{
    pathrestore restore;
    const int paths[3][2] = { { -1, 0 }, { 1, 0 }, { 1, 1 } };
    for(const int *p : paths)
    {
        userenderpath(p[0], p[1]);
        SCOPED_TRACE(testing::Message() << "path " << renderpath);
        check();
    }
}

// The camera at pos looking at target, with the pinhole the test projects through.
struct view
{
    vec pos, dir, right, up;
    float tanx, tany;

    view(const vec &p, const vec &target, float fovy = 70) : pos(p)
    {
        vec d = vec(target).sub(p);
        float yaw = atan2f(-d.x, d.y), pitch = atan2f(d.z, sqrtf(d.x * d.x + d.y * d.y));
        modelcam().pos = p;
        modelcam().yaw = yaw / RAD;
        modelcam().pitch = pitch / RAD;
        modelcam().roll = 0;
        camera1 = &modelcam();
        dir = vec(-sinf(yaw) * cosf(pitch), cosf(yaw) * cosf(pitch), sinf(pitch));
        right = vec(-cosf(yaw), -sinf(yaw), 0);
        up.cross(dir, right);
        tany = tanf(fovy / 2 * RAD);
        tanx = tany * float(TESTW) / TESTH;
        glViewport(0, 0, TESTW, TESTH);
        ::project(fovy, float(TESTW) / TESTH, 1024);
        transplayer();
        readmatrices();
        calcvfcD();
        setvfcP();
    }

    // window coordinates, origin bottom left, of a world point
    vec2 project(const vec &w) const
    {
        vec d = vec(w).sub(pos);
        float depth = d.dot(dir);
        return vec2((d.dot(right) / (depth * tanx) + 1) * TESTW / 2, (d.dot(up) / (depth * tany) + 1) * TESTH / 2);
    }
};

struct frame
{
    vector<uchar> pixels;
    const uchar *at(int x, int y) const { return &pixels[(y * TESTW + x) * 3]; }
};

inline void clearscreen(float r, float g, float b)
{
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    // the shader paths always fog: far beyond everything drawn here
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 4000);
    glFogf(GL_FOG_END, 8000);
}

inline void readframe(frame &f)
{
    readframe(f.pixels);
}

// A box as an obj file, faces wound counter-clockwise seen from outside, each
// face showing the whole skin.
static const float boxlo[3] = { -4, 0, -3 }, boxhi[3] = { 4, 6, 3 };

inline void writefile(const char *name, const char *text)
{
    stream *f = openfile(name, "w");
    ASSERT_TRUE(f) << name;
    f->write(text, strlen(text));
    delete f;
}

// a box model of that name with a skin ImageMagick draws from the arguments,
// and further configuration commands
inline void writebox(const char *name, const char *skinargs, const char *extracfg = "")
{
    static hashtable<const char *, bool> written;
    if(written.access(name)) return;
    written[newstring(name)] = true;
    runcmd("mkdir -p packages/models/%s", name);
    std::string obj = "g box\n";
    loopi(8)
    {
        char line[128];
        snprintf(line, sizeof(line), "v %g %g %g\n", i & 1 ? boxhi[0] : boxlo[0], i & 2 ? boxhi[1] : boxlo[1], i & 4 ? boxhi[2] : boxlo[2]);
        obj += line;
    }
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    // corner bits: 1 x, 2 y, 4 z; each face counter-clockwise from outside
    static const int faces[6][4] = { { 0, 4, 6, 2 }, { 1, 3, 7, 5 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 2, 3, 1 }, { 4, 5, 7, 6 } };
    loopi(6)
    {
        char line[128];
        snprintf(line, sizeof(line), "f %d/1 %d/2 %d/3 %d/4\n", faces[i][0] + 1, faces[i][1] + 1, faces[i][2] + 1, faces[i][3] + 1);
        obj += line;
    }
    fixedstring path;
    formatstring(path, "packages/models/%s/tris.obj", name);
    writefile(path, obj.c_str());
    formatstring(path, "packages/models/%s/obj.cfg", name);
    std::string cfg = std::string("objload tris.obj\nobjskin * skin.png\nmdlscale 400\n") + extracfg;
    writefile(path, cfg.c_str());
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 64x64 %s -type TrueColor PNG24:packages/models/%s/skin.png", skinargs, name));
}

#endif
