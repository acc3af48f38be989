// The real program under Xvfb, its game time held still so a passing effect
// can be looked at: a pistol shot's muzzle light on the wall before the
// player, and the halo the glare pass lays round the meadow's fire. Each
// effect is switched off in the same frozen moment, so the two screenshots
// differ by nothing else.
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

// screenshots until one differs from the given frame; false when none did in ms
bool grabchanged(const char *win, const char *home, const frame &from, frame &f, int ms = 10000)
{
    for(int t = 0; t < ms; t += 500) if(grabwindow(win, home, f) && !sameframe(from, f)) return true;
    return false;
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

TEST(ProgramLights, APistolShotLightsTheWallBeforeIt)
{
    const char *home = scratch("muzzlelight");
    program p;
    // F9 slows game time tenfold; the first shot pauses it, the light still up;
    // F10 then takes the world's dynamic lights away in that same moment
    p.start(home, { "-xshaders 1; forceglsl 1; resetgl; mode -3; map range; hidehud 1; hudgun 0; glare 0; "
                    "bind F9 [gamespeed 10; echo SLOW]; bind F10 [maxdynlights 0; echo NOLIGHTS]; "
                    "watchshot = [if (> (gettotalshots) 0) [paused 1; echo PAUSED] [sleep 1 watchshot]]; watchshot; "
                    "loop i 2400 [sleep (* (+ $i 1) 50) [echo CAMPOS (getcampos)]]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("CAMPOS ")) << p.log();
    // up to the north wall at y 544, well inside the light's radius of 15
    ASSERT_TRUE(holdkey(win, "w", [&] { return campos(p) >= rangehi.y - 10; })) << p.log();
    keys(win, "key F9");
    ASSERT_TRUE(p.waitfor("\nSLOW")) << p.log();
    // the pointer over the window first, so that the click is surely the program's
    keys(win, "mousemove --window %s 100 100 mousedown 1", (const char *)win);
    bool paused = p.waitfor("\nPAUSED");
    keys(win, "mouseup 1");
    ASSERT_TRUE(paused) << p.log();
    frame lit, again, unlit;
    ASSERT_TRUE(grabwindow(win, home, lit)) << p.log();
    ASSERT_TRUE(grabwindow(win, home, again)) << p.log();
    ASSERT_TRUE(sameframe(lit, again)) << "game time did not stand still";
    keys(win, "key F10");
    ASSERT_TRUE(p.waitfor("\nNOLIGHTS")) << p.log();
    ASSERT_TRUE(grabchanged(win, home, lit, unlit)) << p.log();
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

TEST(ProgramLights, GlareLaysAHaloRoundTheFire)
{
    const char *home = scratch("glarehalo");
    program p;
    p.start(home, { "-xshaders 1; forceglsl 1; resetgl; map meadow; hidehud 1; hudgun 0; glare 0; skyboxglare 0; bind F10 [glare 1; echo GLARE]; sleep 2000 [paused 1; echo PAUSED]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("\nPAUSED", 60000)) << p.log();
    frame plain, again, glared;
    ASSERT_TRUE(grabwindow(win, home, plain)) << p.log();
    ASSERT_TRUE(grabwindow(win, home, again)) << p.log();
    ASSERT_TRUE(sameframe(plain, again)) << "game time did not stand still";
    int x1, y1, x2, y2;
    ASSERT_TRUE(flamebox(plain, x1, y1, x2, y2)) << "no flames";
    keys(win, "key F10");
    ASSERT_TRUE(p.waitfor("\nGLARE")) << p.log();
    ASSERT_TRUE(grabchanged(win, home, plain, glared)) << p.log();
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
