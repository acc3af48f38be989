// What a player sees of the view itself in the real program under Xvfb: the
// distance fog at the player's feet on every render path, and the crosshair
// against the sky and walls. Maps written by the engine's own map writer with
// textures made by ImageMagick; windows read with xwd.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"
#include "../unit/octatest.h"

namespace {

const int floorgrey = 102;

// a plain grey floor (top at z 512) under red fog from 133 to 1000 units, a
// player start in the middle of one of the floor's large faces, looking along +y
void buildfloormap(const char *home)
{
    ASSERT_TRUE(runcmd("mkdir -p '%s/packages/base' && /usr/bin/convert -size 32x32 xc:'rgb(%d,%d,%d)' '%s/packages/base/grey.png'",
                       home, floorgrey, floorgrey, floorgrey, home));
    writetext(home, "packages/base/fogfloor.cfg",
              "texturereset\ntexture 0 \"base/grey.png\"\ntexture 0 \"base/grey.png\"\nfogcolour 0xFF0000\nfog 1000\n");
    emptymap(10, true, NULL, false);
    extentity *e = entities::newentity();
    memset((void *)e, 0, sizeof(entity));
    e->type = 3;
    e->o = vec(256, 256, 526);
    entities::getents().add(e);
    sethomedir(home);
    ASSERT_TRUE(save_world("fogfloor"));
}

struct ViewPath { const char *name, *option; };
const ViewPath viewpaths[] = { { "fixed-function", "-f0" }, { "assembly", "-f1" }, { "glsl", "-f5" } };
const int numviewpaths = sizeof(viewpaths) / sizeof(viewpaths[0]);

// a player start looking along +y, alone in the sky, or with a wall of one
// grey level filling the view 64 units ahead
void buildcrossmap(const char *home, const char *name, int wallgrey)
{
    ASSERT_TRUE(runcmd("mkdir -p '%s/packages/base'", home));
    fixedstring cfg;
    formatstring(cfg, "packages/base/%s.cfg", name);
    if(wallgrey < 0) writetext(home, cfg, "");
    else
    {
        fixedstring tex, text;
        formatstring(tex, "%s/packages/base/%s.png", home, name);
        ASSERT_TRUE(runcmd("/usr/bin/convert -size 32x32 xc:'rgb(%d,%d,%d)' '%s'", wallgrey, wallgrey, wallgrey, tex));
        formatstring(text, "texturereset\ntexture 0 \"base/%s.png\"\ntexture 0 \"base/%s.png\"\ntexture 0 \"base/%s.png\"\n", name, name, name);
        writetext(home, cfg, text);
    }
    emptymap(10, true, NULL, false);
    if(wallgrey < 0) loopi(4) emptyfaces(worldroot[i]);
    else for(int x = 256; x < 768; x += 64) for(int z = 512; z < 768; z += 64) setblock(x, 576, z, 64, 2);
    extentity *e = entities::newentity();
    memset((void *)e, 0, sizeof(entity));
    e->type = 3;
    e->o = vec(512, 512, 526);
    entities::getents().add(e);
    sethomedir(home);
    ASSERT_TRUE(save_world(name));
}

// The map shown by the script, grabbed once a frame drawn after it is on the
// screen; the pointer, wherever another test left it, turns nothing.
bool loadandgrab(const char *home, const char *path, const char *script, frame &f)
{
    program p;
    fixedstring arg;
    formatstring(arg, "-xsensitivity 0.001; %s; %s", script, afterframe(afterframe("echo SHOWN")));
    p.start(home, { "-w800", "-h600", path, arg });
    fixedstring window;
    bool ok = p.waitfor("SHOWN\n") && findwindow(window) && grabwindow(window, home, f) && f.w == 800 && f.h == 600;
    if(!ok) ADD_FAILURE() << p.log();
    return ok;
}

// the floor's far corners lie behind the camera: a path that fogs by their
// distance fogs the player's feet
TEST(ProgramView, FogAtTheFeetAndInTheDistanceAgreesOnEveryPath)
{
    const char *home = scratch("viewfog");
    buildfloormap(home);
    frame shots[numviewpaths];
    loopi(numviewpaths)
    {
        SCOPED_TRACE(viewpaths[i].name);
        ASSERT_TRUE(loadandgrab(home, viewpaths[i].option, "map fogfloor; crosshairsize 0", shots[i]));
    }
    // at the feet, under fog start: the plain texture
    const int feet[][2] = { { 20, 595 }, { 400, 590 }, { 780, 560 } };
    for(auto &s : feet) loopi(numviewpaths) loopk(3)
        EXPECT_NEAR(floorgrey, shots[i].at(s[0], s[1])[k], 3) << viewpaths[i].name << " at " << s[0] << "," << s[1];
    // near the far edge, some 700 units away: red fog, the same on every path
    const int far[][2] = { { 10, 320 }, { 400, 320 } };
    for(auto &s : far) for(int i = 1; i < numviewpaths; i++)
    {
        const uchar *ff = shots[0].at(s[0], s[1]), *sh = shots[i].at(s[0], s[1]);
        EXPECT_GT(sh[0], sh[1] + 16) << viewpaths[i].name << " fogged at " << s[0] << "," << s[1];
        loopk(3) EXPECT_NEAR(sh[k], ff[k], 3) << viewpaths[i].name << " at " << s[0] << "," << s[1];
    }
}

// The default crosshair shows a near-white and a near-black pixel whatever lies
// behind it, at the smallest HUD width and a larger one; a plain light cross
// fades into a pale sky and a bright wall.
TEST(ProgramView, DefaultCrosshairStandsOutOnSkyAndWalls)
{
    const char *home = scratch("viewcross");
    const struct { const char *name; int wallgrey; const char *sky; } cases[] = {
        { "crosssky", -1, "0x8099B3" },
        { "crosspale", -1, "0xE8E8E8" },
        { "crosslight", 230, "0x8099B3" },
        { "crossdark", 24, "0x8099B3" },
    };
    const struct { const char *w, *h; } sizes[] = { { "-w640", "-h480" }, { "-w1024", "-h768" } };
    for(auto &c : cases)
    {
        buildcrossmap(home, c.name, c.wallgrey);
        for(auto &sz : sizes)
        {
            SCOPED_TRACE(c.name);
            program p;
            fixedstring arg;
            formatstring(arg, "-xmap %s; fogcolour %s; echo SHOWN", c.name, c.sky);
            p.start(home, { sz.w, sz.h, arg });
            fixedstring window;
            frame f;
            ASSERT_TRUE(p.waitfor("SHOWN\n") && findwindow(window) && grabwindow(window, home, f)) << p.log();
            int side = int(f.w * 15 / 900.0f), lo = 255, hi = 0;
            for(int y = f.h / 2 - side / 2; y <= f.h / 2 + side / 2; y++) for(int x = f.w / 2 - side / 2; x <= f.w / 2 + side / 2; x++)
            {
                const uchar *px = f.at(x, y);
                int lum = (px[0] * 3 + px[1] * 6 + px[2]) / 10;
                lo = min(lo, lum);
                hi = max(hi, lum);
            }
            EXPECT_GE(hi, 220) << f.w;
            EXPECT_LE(lo, 80) << f.w;
        }
    }
}

// The HUD's debug views of the shadow map, glare and depth-effect targets
// show in the top-left corner, where the views are drawn, and nowhere else.
// The fixed-function path has no glare or depth-effect target, and with
// nothing to cast a shadow no shadow map either: nothing changes there. One
// run per path: the views switched on by a key, a second key answering once a
// frame with them is drawn.
TEST(ProgramView, DebugViewsShowTheTargetsInTheirCorner)
{
    const char *home = scratch("viewdebug");
    buildfloormap(home);
    for(const ViewPath &c : viewpaths)
    {
        SCOPED_TRACE(c.name);
        bool shaders = strcmp(c.option, "-f0") != 0;
        program p;
        // nothing in view glows: the sky is tinted black and the gun in hand is away
        char script[1024];
        snprintf(script, sizeof(script), "-xsensitivity 0.001; map fogfloor; skyboxcolour 0; hudgun 0; shadowmap 1; glare 1; "
                 "bind F10 [debugsm 1; debugglare 1; debugdepthfx 1; echo (concatword DBG $debugsm $debugglare $debugdepthfx); clearconsole]; "
                 "bind F11 [echo DRAWN; clearconsole]; clearconsole; %s", afterframe(afterframe("echo SHOWN; clearconsole")));
        p.start(home, { "-w800", "-h600", c.option, script });
        fixedstring window;
        frame plain, targets;
        ASSERT_TRUE(p.waitfor("SHOWN\n") && findwindow(window) && grabwindow(window, home, plain)) << p.log();
        ASSERT_TRUE(holdkey(window, "F10", [&]() { return p.said("\nDBG111"); })) << p.log();
        ASSERT_TRUE(holdkey(window, "F11", [&]() { return p.said("\nDRAWN"); })) << p.log();
        ASSERT_TRUE(grabwindow(window, home, targets)) << p.log();
        EXPECT_FALSE(strstr(p.text(), "unknown")) << p.log();
        ASSERT_EQ(plain.w, targets.w);
        ASSERT_EQ(plain.h, targets.h);
        // the views' corner: half the smaller window edge wide, scaled by the window's shape
        const int cw = min(plain.w, plain.h) / 2, ch = cw * plain.h / plain.w;
        int inside = 0, outside = 0;
        // the console's lines at the top, the frame rate at the bottom right
        for(int y = 0; y < plain.h; y++) for(int x = 0; x < plain.w; x++) if((x < plain.w - 160 || y < plain.h - 80))
        {
            bool differs = false;
            loopk(3) if(abs(plain.at(x, y)[k] - targets.at(x, y)[k]) > 2) differs = true;
            if(!differs) continue;
            if(x < cw && y < ch) inside++;
            else outside++;
        }
        if(shaders) EXPECT_GT(inside, cw * ch / 4) << "the targets' views";
        else EXPECT_EQ(0, inside) << "views on the fixed-function path";
        EXPECT_EQ(0, outside);
    }
}

}
