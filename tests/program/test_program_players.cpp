// The real program under Xvfb draws the player models, each part in its own
// flat colour, and the painted HUD guns made by tools/mkmodels.py, alike on
// every render path: the pistol's HUD gun low and right in first person,
// swaying while the player walks, gone with hudgun 0 and blue with team skins;
// in third person the player's body with the pistol it holds, its armour only
// when it has some. After a death the body falls and comes to rest.
#include <gtest/gtest.h>
#include "programtools.h"

namespace {

// the colour classes of the generated skins, lit by the world: only their hue is kept
enum { MAGENTA, YELLOW, TEAL, BLUE };

bool ofclass(const uchar *p, int c)
{
    int r = p[0], g = p[1], b = p[2];
    switch(c)
    {
        case MAGENTA: return r > 2 * g + 20 && b > 2 * g + 20;
        case YELLOW: return r > 2 * b + 20 && g > 2 * b + 20;
        case TEAL: return g > 2 * r + 20 && b > 2 * r + 20 && abs(g - b) < 30;
        case BLUE: return b > 2 * r + 30 && b > 2 * g + 30;
    }
    return false;
}

// the pixels of a class in the view, less the console lines at the top and the HUD at the bottom
struct mask
{
    int count = 0, x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    double cx = 0, cy = 0;
};

mask classmask(const frame &f, int c)
{
    mask m;
    for(int y = f.h / 4; y < f.h * 7 / 8; y++) for(int x = 0; x < f.w; x++)
    {
        if(!ofclass(f.at(x, y), c)) continue;
        m.count++;
        m.cx += x; m.cy += y;
        m.x1 = min(m.x1, x); m.y1 = min(m.y1, y); m.x2 = max(m.x2, x); m.y2 = max(m.y2, y);
    }
    if(m.count) { m.cx /= m.count; m.cy /= m.count; }
    return m;
}

// pixels of a class in one frame but not the other
int maskdiff(const frame &a, const frame &b, int c)
{
    int n = 0;
    for(int y = a.h / 4; y < a.h * 7 / 8; y++) for(int x = 0; x < a.w; x++) if(ofclass(a.at(x, y), c) != ofclass(b.at(x, y), c)) n++;
    return n;
}

// the camera position the program printed last
bool lastcam(program &p, vec &at)
{
    p.said("CAM ");
    const char *last = NULL;
    for(const char *s = p.text(); (s = strstr(s, "CAM ")); s++) last = s;
    return last && sscanf(last, "CAM %f %f %f", &at.x, &at.y, &at.z) == 3;
}

// how far the camera stands behind the eyes
const float thirdpersondist = 20;

const char *printcamera = "campos = [echo CAM (getcampos); sleep 50 [campos]]; campos";

// starts the program on a shipped map on a render path (an -f option, or the
// probe's choice when null); keys bound in the script change settings while it runs
void startgame(program &p, const char *home, const char *script, fixedstring &win, const char *path = NULL)
{
    char x[1024];
    snprintf(x, sizeof(x), "-xdeathscore 0; mode -3; map range; %s; sleep 500 [echo READY]", script);
    if(path) p.start(home, { path, x });
    else p.start(home, { x });
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("READY\n")) << p.log();
}

// A pointer move in the window. The focus and the pointer are taken back
// first: another test's window on the same X server may have taken either, and
// the program then ignores the motion.
bool movepointer(const char *win, int dx, int dy)
{
    return runcmd("xdotool windowfocus --sync %s mousemove --window %s 320 240 mousemove_relative -- %d %d 2>/dev/null", win, win, dx, dy);
}

// Moves the pointer by (dx, dy), up to maxmoves times, until a camera position
// printed after a move is done; cam is the last one seen.
template<class F> bool movepointeruntil(program &p, const char *win, int dx, int dy, int maxmoves, vec &cam, F done)
{
    for(int moves = 0; moves < maxmoves; moves++)
    {
        if(!movepointer(win, dx, dy)) return false;
        for(int t = 0; t < 10; t++)
        {
            usleep(20000);
            if(lastcam(p, cam) && done(cam)) return true;
        }
    }
    return false;
}

// Turns the player with the pointer from facing north to facing south, seen
// when the camera, pulled back behind the eyes, stands north of them. The body
// falls backwards: facing north it may come to rest with its head against the
// south wall, nearer than the camera's own size, and the camera then cannot
// leave the eyes whichever way the view turns.
bool turnsouth(program &p, const char *win, const vec &standing)
{
    vec eyes = vec(standing).add(vec(0, thirdpersondist, 0)), cam;
    // 18 pixels turn the view by about 16 degrees at sensitivity 30
    return movepointeruntil(p, win, 18, 0, 100, cam, [&](const vec &c) { return c.y > eyes.y + thirdpersondist - 1; });
}

// turns the view down with the pointer until the camera, pulled back from the eyes, has risen
// past z, then on to straight down, where it stays
bool lookdown(program &p, const char *win, float z, vec &cam)
{
    if(!movepointeruntil(p, win, 0, 10, 200, cam, [&](const vec &c) { return c.z > z; })) return false;
    // the pitch stops at straight down however far the pointer goes
    loopi(20) if(!movepointer(win, 0, 10)) return false;
    vec was(-1, -1, -1);
    for(int t = 0; t < 50; t++)
    {
        usleep(200000);
        if(lastcam(p, cam) && cam.dist(was) < 0.05f) return true;
        was = cam;
    }
    return false;
}

// presses a bound key until the program says it ran
bool runbound(program &p, const char *win, const char *key, const char *said)
{
    return holdkey(win, key, [&]() { return p.said(said); });
}

struct PlayerPath { const char *name, *option; };
const PlayerPath playerpaths[] = { { "fixed-function", "-f0" }, { "assembly", "-f1" }, { "glsl", "-f5" } };

TEST(ProgramPlayers, HudGunShowsLowRightSwaysWhileWalkingAndGoes)
{
    const char *home = scratch("hudgun");
    for(const PlayerPath &c : playerpaths)
    {
        SCOPED_TRACE(c.name);
        program p;
        fixedstring win;
        // a large sway so that a walk moves the gun by many pixels
        fixedstring script;
        formatstring(script, "sensitivity 0.001; swayside 0.3; swayup 0.3; bind F5 [hudgun 0; echo HUDOFF]; bind F6 [hudgun 1; teamskins 1; echo TEAMGUN]; %s", printcamera);
        startgame(p, home, script, win, c.option);
        frame still;
        ASSERT_TRUE(grabwindow(win, home, still)) << p.log();
        mask gun = classmask(still, TEAL);
        ASSERT_GT(gun.count, still.w * still.h / 300) << p.log();
        // right of the middle and below it, reaching the bottom of the view
        EXPECT_GT(gun.cx, still.w * 0.55) << gun.cx;
        EXPECT_GT(gun.cy, still.h * 0.6) << gun.cy;
        EXPECT_GT(gun.x1, still.w / 2);
        EXPECT_GE(gun.y2, still.h * 7 / 8 - 2);

        // walking: held until the camera has moved, then screenshots with the key down
        vec from, at;
        ASSERT_TRUE(lastcam(p, from)) << p.log();
        auto walked = [&]() { return lastcam(p, at) && at.dist(from) > 8; };
        ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s keydown w 2>/dev/null", win));
        bool moved = false;
        for(int t = 0; t < 20000 && !(moved = walked()); t += 20) usleep(20000);
        frame walking;
        double shift = 0;
        for(int tries = 0; moved && tries < 4 && shift < 3; tries++)
        {
            if(!grabwindow(win, home, walking)) break;
            mask w = classmask(walking, TEAL);
            if(w.count) shift = max(shift, hypot(w.cx - gun.cx, w.cy - gun.cy));
        }
        runcmd("xdotool keyup w 2>/dev/null");
        ASSERT_TRUE(moved) << "the player never walked" << p.log();
        EXPECT_GE(shift, 3) << "the gun did not sway";

        // gone with hudgun 0
        ASSERT_TRUE(runbound(p, win, "F5", "HUDOFF")) << p.log();
        frame off;
        ASSERT_TRUE(grabwindow(win, home, off)) << p.log();
        EXPECT_LT(classmask(off, TEAL).count, 20);

        // team skins pick the blue HUD gun
        ASSERT_TRUE(runbound(p, win, "F6", "TEAMGUN")) << p.log();
        frame team;
        ASSERT_TRUE(grabwindow(win, home, team)) << p.log();
        mask blue = classmask(team, BLUE);
        EXPECT_GT(blue.count, team.w * team.h / 300) << p.log();
        EXPECT_GT(blue.cx, team.w * 0.55);
        EXPECT_LT(classmask(team, TEAL).count, 20);
    }
}

TEST(ProgramPlayers, ThirdPersonShowsTheBodyItsGunAndArmourOnEveryPath)
{
    const char *home = scratch("thirdperson");
    for(const PlayerPath &c : playerpaths)
    {
        SCOPED_TRACE(c.name);
        program p;
        fixedstring win;
        fixedstring script;
        formatstring(script, "sensitivity 0.001; thirdperson 1; bind F5 [testarmour 1; echo ARMOUR]; %s", printcamera);
        startgame(p, home, script, win, c.option);
        frame plain;
        ASSERT_TRUE(grabwindow(win, home, plain)) << p.log();
        mask body = classmask(plain, MAGENTA), held = classmask(plain, YELLOW);
        ASSERT_GT(body.count, 300) << p.log();
        // standing in the middle of the view, taller than wide, with the pistol at its hand
        EXPECT_LT(fabs(body.cx - plain.w / 2), plain.w / 8) << body.cx;
        EXPECT_GT(body.y2 - body.y1, body.x2 - body.x1);
        ASSERT_GT(held.count, 30) << p.log();
        int bodyw = body.x2 - body.x1;
        EXPECT_TRUE(held.cx > body.x1 - bodyw && held.cx < body.x2 + bodyw && held.cy > body.y1 - 20 && held.cy < body.cy)
            << held.cx << " " << held.cy << " in " << body.x1 << " " << body.y1 << " " << body.x2 << " " << body.y2;
        EXPECT_LT(classmask(plain, BLUE).count, 20) << "armour without any";

        ASSERT_TRUE(runbound(p, win, "F5", "ARMOUR")) << p.log();
        frame armoured;
        ASSERT_TRUE(grabwindow(win, home, armoured)) << p.log();
        EXPECT_GT(classmask(armoured, BLUE).count, 300) << p.log();
    }
}

TEST(ProgramPlayers, AfterADeathTheRagdollComesToRestInThirdPerson)
{
    const char *home = scratch("ragdoll");
    program p;
    fixedstring win;
    fixedstring script;
    formatstring(script, "thirdperson 1; bind F6 [kill; sleep 2000 [echo RESTING]]; sensitivity 30; %s", printcamera);
    startgame(p, home, script, win);
    vec standing;
    ASSERT_TRUE(lastcam(p, standing)) << p.log();
    ASSERT_TRUE(turnsouth(p, win, standing)) << "the player never turned" << p.log();

    // the death: the body falls, and the eyes, which follow its head, come down near the floor
    ASSERT_TRUE(runbound(p, win, "F6", "you suicided")) << p.log();
    ASSERT_TRUE(p.waitfor("RESTING\n")) << p.log();
    // at rest once the eyes stay where they are for a second
    vec lying, still, was(-1, -1, -1);
    bool rests = false;
    for(int t = 0; t < 20000 && !rests; t += 1000)
    {
        usleep(1000000);
        rests = lastcam(p, lying) && lying.dist(was) < 0.05f;
        was = lying;
    }
    ASSERT_TRUE(rests) << "the body never came to rest" << p.log();
    // a body may come to rest against the wall, its head well above the floor
    EXPECT_LT(lying.z, standing.z - 2) << "the body did not fall";
    // where it lands decides what the camera behind its head sees: look straight down on it
    vec above;
    ASSERT_TRUE(lookdown(p, win, lying.z + 10, above)) << "the view never turned down" << p.log();
    frame first, second;
    ASSERT_TRUE(grabwindow(win, home, first)) << p.log();
    mask fallen = classmask(first, MAGENTA);
    ASSERT_GT(fallen.count, 200) << p.log();
    // and it lies still: two screenshots 2 s apart agree
    usleep(2000000);
    ASSERT_TRUE(grabwindow(win, home, second)) << p.log();
    ASSERT_TRUE(lastcam(p, still)) << p.log();
    EXPECT_LT(maskdiff(first, second, MAGENTA), fallen.count / 10) << "the body still moves";
    EXPECT_LT(still.dist(above), 0.5f);
}

} // namespace
