// The real program under Xvfb on every render path, its game time held still
// so a passing effect can be looked at: a pistol shot's muzzle light on the
// wall before the player, and the halo the glare pass lays round the meadow's
// fire. Each effect is switched in the same frozen moment, so the two
// screenshots differ by nothing else.
#include "programtools.h"
#include "../../tools/mkmaps.h"

namespace {

// the brightness each pixel gained from the first frame to the second, and the
// sums of the red and blue gains
struct gain
{
    vector<float> by;
    double red = 0, blue = 0;
};

void gains(const frame &from, const frame &to, gain &g)
{
    g.by.setsize(0);
    g.red = g.blue = 0;
    loopi(from.w * from.h)
    {
        const uchar *a = &from.rgb[3 * i], *b = &to.rgb[3 * i];
        g.by.add((b[0] + b[1] + b[2] - a[0] - a[1] - a[2]) / 3.0f);
        g.red += b[0] - a[0];
        g.blue += b[2] - a[2];
    }
}

bool sameframe(const frame &a, const frame &b)
{
    if(a.rgb.length() != b.rgb.length()) return false;
    loopi(a.rgb.length()) if(abs(int(a.rgb[i]) - int(b.rgb[i])) > 2) return false;
    return true;
}

// After a key whose binding changed what is drawn: a second key, bound to say
// DRAWN, is taken in a later frame than the first, so once it is said a frame
// drawn with the change is on the screen. Works while game time stands still,
// when no sleep fires.
bool changedrawn(program &p, const char *win, const char *key, const char *said)
{
    return holdkey(win, key, [&]() { return p.said(said); }) && holdkey(win, "F11", [&]() { return p.said("\nDRAWN"); });
}

// the camera's y in the last "CAMPOS x y z" line
float campos(program &p)
{
    readtext(p.outfile, p.out);
    const char *last = NULL;
    for(const char *c = strstr(p.text(), "CAMPOS "); c; c = strstr(c + 1, "CAMPOS ")) last = c;
    vec pos(0, 0, 0);
    if(!last || sscanf(last, "CAMPOS %f %f %f", &pos.x, &pos.y, &pos.z) != 3) return 0;
    return pos.y;
}

struct LightPath { const char *name, *option; };
const LightPath lightpaths[] = { { "fixed-function", "-f0" }, { "assembly", "-f1" }, { "glsl", "-f5" } };

// Settings every run shares: the pointer, wherever another test or the screen's
// size left it, turns nothing; F11 answers DRAWN.
const char *steadyview = "sensitivity 0.001; bind F11 [echo DRAWN]";

TEST(ProgramLights, APistolShotLightsTheWallBeforeIt)
{
    const char *home = scratch("muzzlelight");
    for(const LightPath &c : lightpaths)
    {
        SCOPED_TRACE(c.name);
        program p;
        // F9 slows game time tenfold; the first shot pauses it, the light still up;
        // F10 then takes the world's dynamic lights away in that same moment. The
        // probe gives Mesa's fixed-function path no dynamic lights: asked for here.
        char script[1024];
        snprintf(script, sizeof(script), "-x%s; ffdynlights 5; mode -3; map range; hidehud 1; hudgun 0; glare 0; "
                             "bind F9 [gamespeed 10; echo SLOW]; bind F10 [maxdynlights 0; ffdynlights 0; echo NOLIGHTS]; "
                             "watchshot = [if (> (gettotalshots) 0) [paused 1; echo PAUSED] [sleep 1 watchshot]]; watchshot; "
                             "loop i 2400 [sleep (* (+ $i 1) 50) [echo CAMPOS (getcampos)]]", steadyview);
        p.start(home, { c.option, script });
        fixedstring win;
        ASSERT_TRUE(findwindow(win)) << p.log();
        ASSERT_TRUE(p.waitfor("CAMPOS ")) << p.log();
        // up to the north wall at y 544, well inside the light's radius of 15
        ASSERT_TRUE(holdkey(win, "w", [&] { return campos(p) >= rangehi.y - 10; })) << p.log();
        ASSERT_TRUE(holdkey(win, "F9", [&] { return p.said("\nSLOW"); })) << p.log();
        // the pointer over the window first, so that the click is surely the program's
        keys(win, "mousemove --window %s 320 240 mousedown 1", (const char *)win);
        bool paused = p.waitfor("\nPAUSED");
        keys(win, "mouseup 1");
        ASSERT_TRUE(paused) << p.log();
        frame lit, again, unlit;
        ASSERT_TRUE(grabwindow(win, home, lit)) << p.log();
        ASSERT_TRUE(grabwindow(win, home, again)) << p.log();
        ASSERT_TRUE(sameframe(lit, again)) << "game time did not stand still";
        ASSERT_TRUE(changedrawn(p, win, "F10", "\nNOLIGHTS")) << p.log();
        ASSERT_TRUE(grabwindow(win, home, unlit)) << p.log();
        gain g;
        gains(unlit, lit, g);
        int brighter = 0, darker = 0;
        loopi(g.by.length())
        {
            if(g.by[i] > 15) brighter++;
            if(g.by[i] < -3) darker++;
        }
        // a patch of the wall lit, nothing darkened, in the light's warm colour
        EXPECT_GT(brighter, 2000) << p.log();
        EXPECT_LT(darker, 50);
        EXPECT_GT(g.red, 1.5 * g.blue) << g.red << " " << g.blue;
    }
}

// the box of the fire's bright flame-coloured pixels
bool flamebox(const frame &f, int &x1, int &y1, int &x2, int &y2)
{
    x1 = y1 = INT_MAX;
    x2 = y2 = -1;
    loopj(f.h) loopi(f.w)
    {
        const uchar *c = f.at(i, j);
        if(c[0] < 200 || c[0] < c[2] + 80) continue;
        x1 = min(x1, i); x2 = max(x2, i);
        y1 = min(y1, j); y2 = max(y2, j);
    }
    return x2 >= 0;
}

// The glare pass runs on the shader paths only: the fixed-function one shows
// the same frame with glare on.
TEST(ProgramLights, GlareLaysAHaloRoundTheFire)
{
    const char *home = scratch("glarehalo");
    for(const LightPath &c : lightpaths)
    {
        SCOPED_TRACE(c.name);
        bool glares = strcmp(c.option, "-f0") != 0;
        program p;
        char script[1024];
        snprintf(script, sizeof(script), "-x%s; map meadow; hidehud 1; hudgun 0; glare 0; skyboxglare 0; bind F10 [glare 1; echo GLARE]; "
                             "sleep 2000 [paused 1; echo PAUSED]", steadyview);
        p.start(home, { c.option, script });
        fixedstring win;
        ASSERT_TRUE(findwindow(win)) << p.log();
        ASSERT_TRUE(p.waitfor("\nPAUSED", 60000)) << p.log();
        frame plain, again, glared;
        ASSERT_TRUE(grabwindow(win, home, plain)) << p.log();
        ASSERT_TRUE(grabwindow(win, home, again)) << p.log();
        ASSERT_TRUE(sameframe(plain, again)) << "game time did not stand still";
        int x1, y1, x2, y2;
        ASSERT_TRUE(flamebox(plain, x1, y1, x2, y2)) << "no flames";
        ASSERT_TRUE(changedrawn(p, win, "F10", "\nGLARE")) << p.log();
        ASSERT_TRUE(grabwindow(win, home, glared)) << p.log();
        if(!glares)
        {
            EXPECT_TRUE(sameframe(plain, glared)) << "glare on the fixed-function path";
            continue;
        }
        gain g;
        gains(plain, glared, g);
        // round the flames, within a few tens of pixels, the picture brightens; far off it stays
        int halo = 0, far = 0, darker = 0;
        loopj(plain.h) loopi(plain.w)
        {
            float d = g.by[j * plain.w + i];
            if(d < -3) darker++;
            bool inflame = i >= x1 && i <= x2 && j >= y1 && j <= y2;
            bool near = i >= x1 - 30 && i <= x2 + 30 && j >= y1 - 30 && j <= y2 + 30;
            bool away = i < x1 - 150 || i > x2 + 150 || j < y1 - 150 || j > y2 + 150;
            if(near && !inflame && d > 8) halo++;
            if(away && fabs(d) > 3) far++;
        }
        EXPECT_GT(halo, 300) << x1 << " " << y1 << " " << x2 << " " << y2;
        EXPECT_LT(far, 100);
        EXPECT_LT(darker, 50);
    }
}

}
