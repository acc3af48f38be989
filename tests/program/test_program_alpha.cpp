// Alpha faces in the real program under Xvfb: a map written by the engine's
// own map writer, with solid textures made by ImageMagick and slots given an
// alpha by the map's script, loaded on every render path; the window read
// with xwd and ImageMagick shows the nearer of two overlapping alpha walls
// blended over the opaque wall behind, at the colours worked out here.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"
#include "../unit/octatest.h"

namespace {

// the player start looks along +y at standing eye height on the floor (top at 512)
const vec eye(512, 256, 526);
const int screenw = 640, screenh = 480;
const uchar wallcolour[3] = { 200, 40, 40 }, nearcolour[3] = { 32, 64, 224 }, farcolour[3] = { 48, 208, 64 };
const float nearalpha = 0.5f, faralpha = 0.75f;

// an opaque wall at y 512 and two alpha walls before it, at y 352 and 416, overlapping in x 496..560
void buildalphamap(const char *home)
{
    ASSERT_TRUE(runcmd("mkdir -p '%s/packages/base'", home));
    const struct { const char *name; const uchar *c; } images[] = {
        { "grey", NULL }, { "red", wallcolour }, { "blue", nearcolour }, { "green", farcolour },
    };
    for(const auto &im : images)
    {
        int r = im.c ? im.c[0] : 128, g = im.c ? im.c[1] : 128, b = im.c ? im.c[2] : 128;
        ASSERT_TRUE(runcmd("/usr/bin/convert -size 32x32 xc:'rgb(%d,%d,%d)' '%s/packages/base/%s.png'", r, g, b, home, im.name));
    }
    fixedstring cfg;
    formatstring(cfg, "%s/packages/base/alphawalls.cfg", home);
    FILE *f = fopen(cfg, "w");
    ASSERT_TRUE(f);
    fprintf(f, "texturereset\ntexture 0 \"base/grey.png\"\ntexture 0 \"base/grey.png\"\ntexture 0 \"base/red.png\"\n"
               "texture 0 \"base/blue.png\"\ntexalpha %g 0\ntexture 0 \"base/green.png\"\ntexalpha %g 0\n", nearalpha, faralpha);
    fclose(f);

    emptymap(10, true, NULL, false);
    for(int x = 320; x < 704; x += 32) for(int z = 512; z < 640; z += 32) setblock(x, 512, z, 32, 2);
    for(int x = 448; x < 560; x += 16) for(int z = 512; z < 560; z += 16) setblock(x, 352, z, 16, 3, MAT_ALPHA);
    for(int x = 496; x < 608; x += 16) for(int z = 512; z < 560; z += 16) setblock(x, 416, z, 16, 4, MAT_ALPHA);
    extentity *e = entities::newentity();
    memset((void *)e, 0, sizeof(entity));
    e->type = 3;
    e->o = eye;
    entities::getents().add(e);
    sethomedir(home);
    ASSERT_TRUE(save_world("alphawalls"));
}

// the pinhole of the program's camera: horizontal fov 100, yaw 0 along +y with -x on the right
void onscreen(const vec &p, int &sx, int &sy)
{
    vec d = vec(p).sub(eye);
    float tanx = tanf(50 * RAD), tany = tanx * screenh / screenw;
    sx = int(screenw / 2.0f * (1 - d.x / (d.y * tanx)));
    sy = int(screenh / 2.0f * (1 - d.z / (d.y * tany)));
}

// the worst channel error over the 5 by 5 pixels around where p lands, against
// the colours blended over the wall in order, the last one nearest
int blenderror(const frame &f, const vec &p, std::initializer_list<std::pair<const uchar *, float>> layers)
{
    float want[3];
    loopk(3) want[k] = wallcolour[k];
    for(const auto &l : layers) loopk(3) want[k] = l.first[k] * l.second + want[k] * (1 - l.second);
    int sx, sy, worst = 0;
    onscreen(p, sx, sy);
    for(int y = sy - 2; y <= sy + 2; y++) for(int x = sx - 2; x <= sx + 2; x++) loopk(3)
        worst = max(worst, int(fabsf(f.at(x, y)[k] - want[k]) + 0.5f));
    return worst;
}

struct PathCase { const char *name, *setup; };

TEST(ProgramAlpha, NearerOfTwoOverlappingAlphaWallsIsBlendedOverTheWorldOnEveryPath)
{
    const char *home = scratch("alphawalls");
    buildalphamap(home);
    const PathCase paths[] = {
        { "fixed-function", "shaders 0" },
        { "assembly", "shaders 1" },
        { "glsl", "shaders 1; forceglsl 1" },
    };
    const vec wall(512, 512, 628), nearonly(472, 352, 540), overlap(528, 352, 540), faronly(600, 416, 540);
    for(const PathCase &c : paths)
    {
        SCOPED_TRACE(c.name);
        program p;
        fixedstring script;
        formatstring(script, "-x%s; resetgl; map alphawalls; %s", c.setup, afterframe("echo loaded"));
        p.start(home, { script });
        fixedstring window;
        ASSERT_TRUE(p.waitfor("loaded\n")) << p.log();
        frame f;
        ASSERT_TRUE(findwindow(window) && grabwindow(window, home, f)) << p.log();
        ASSERT_EQ(screenw * screenh * 3, f.rgb.length());
        EXPECT_LE(blenderror(f, wall, {}), 4);
        EXPECT_LE(blenderror(f, nearonly, { { nearcolour, nearalpha } }), 4);
        EXPECT_LE(blenderror(f, faronly, { { farcolour, faralpha } }), 4);
        EXPECT_LE(blenderror(f, overlap, { { nearcolour, nearalpha } }), 4) << "only the nearer wall where they overlap";
        EXPECT_GT(blenderror(f, overlap, { { farcolour, faralpha }, { nearcolour, nearalpha } }), 20);
    }
}

}
