// The objective modes in the real program under Xvfb: on the capture map each
// neutral base's grey blip sits where the radar's rotation by the camera's yaw
// puts it, and on the flag map the enemy flag stands ahead with its blip.
#include <gtest/gtest.h>
#include "programtools.h"
#include "../../tools/mkmaps.h"
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int SCREENW = 640, SCREENH = 480;
// the radar scale the test pins, so it need not know the minimap's extent
const float RADARSCALE = 384;

bool nearcolour(const uchar *p, int r, int g, int b, int tol)
{
    return abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol;
}

// any pixel of the 5 x 5 square around a point of that colour
bool colournear(const frame &f, float x, float y, int r, int g, int b, int tol = 40)
{
    for(int dy = -2; dy <= 2; dy++) for(int dx = -2; dx <= 2; dx++)
    {
        int px = int(x) + dx, py = int(y) + dy;
        if(px >= 0 && py >= 0 && px < f.w && py < f.h && nearcolour(f.at(px, py), r, g, b, tol)) return true;
    }
    return false;
}

// Where the radar draws the centre of a blip of a world point, in pixels: the
// offset toward the viewer over the scale, at most maxlen long, turned by
// minus the yaw, around the radar's middle, 225 HUD units a unit; the HUD is
// 1800 units high.
void blipat(const vec &eye, float yaw, const vec &p, float maxlen, float &sx, float &sy)
{
    float qx = (eye.x - p.x) / RADARSCALE, qy = (eye.y - p.y) / RADARSCALE, len = sqrtf(qx * qx + qy * qy);
    if(len >= maxlen) { qx *= maxlen / len; qy *= maxlen / len; }
    double a = -yaw * M_PI / 180, rx = cos(a) * qx - sin(a) * qy, ry = cos(a) * qy + sin(a) * qx;
    float hudw = SCREENW * 1800.0f / SCREENH, midx = hudw - 495 + 225, midy = 270;
    sx = float((midx + 225 * rx) * SCREENH / 1800);
    sy = float((midy + 225 * ry) * SCREENH / 1800);
}

// the program on a map in a mode, once a frame is drawn with the camera's place printed
bool startmode(program &p, const char *home, const char *mode, const char *map, vec &eye)
{
    fixedstring script;
    formatstring(script, "-xminradarscale %d; maxradarscale %d; mode %s; map %s; %s", int(RADARSCALE), int(RADARSCALE), mode, map,
                 afterframe("echo CAM (getcampos)"));
    p.start(home, { script });
    if(!p.waitfor("CAM ")) return false;
    const char *line = strstr(p.text(), "CAM ");
    return line && sscanf(line, "CAM %f %f %f", &eye.x, &eye.y, &eye.z) == 3;
}

TEST(ProgramModes, CaptureBlipsTurnWithTheCamera)
{
    const char *home = scratch("captureradar");
    // the spawn is any of the map's starts: two runs see two views at the most
    for(int run = 0; run < 2; run++)
    {
        program p;
        vec eye;
        ASSERT_TRUE(startmode(p, home, "9", "capture2", eye)) << p.log();
        int start = -1;
        loopi(capturenumstarts) if(vec(capturestarts[i].o).dist2(eye) < 2) start = i;
        ASSERT_GE(start, 0) << eye.x << " " << eye.y;
        const float yaw = float(capturestarts[start].yaw);
        fixedstring win;
        ASSERT_TRUE(findwindow(win));
        frame f;
        ASSERT_TRUE(grabwindow(win, home, f));
        ASSERT_EQ(SCREENW, f.w);
        loopi(capturenumbases)
        {
            float x, y, mx, my;
            blipat(eye, yaw, capturebases[i], 0.9f, x, y);
            // the base the player spawned beside is already under attack, its blip no longer grey
            if(vec(capturebases[i]).dist2(eye) > 64) { EXPECT_TRUE(colournear(f, x, y, 0xC0, 0xC0, 0xC0)) << "base " << i << " yaw " << yaw << " at " << x << " " << y; }
            // its mirror image across the eye's north-south line shows no blip, unless another base's is there
            blipat(eye, yaw, vec(2 * eye.x - capturebases[i].x, capturebases[i].y, 0), 0.9f, mx, my);
            bool other = false;
            loopj(capturenumbases)
            {
                float ox, oy;
                blipat(eye, yaw, capturebases[j], 0.9f, ox, oy);
                if(fabsf(ox - mx) < 6 && fabsf(oy - my) < 6) other = true;
            }
            if(!other && fabsf(mx - x) > 6) { EXPECT_FALSE(colournear(f, mx, my, 0xC0, 0xC0, 0xC0, 24)) << "mirror of base " << i << " yaw " << yaw; }
        }
    }
}

TEST(ProgramModes, EnemyFlagStandsAheadWithItsBlip)
{
    const char *home = scratch("ctfradar");
    program p;
    vec eye;
    ASSERT_TRUE(startmode(p, home, "11", "ctf2", eye)) << p.log();
    // the team decides the start; the other team's flag is straight ahead
    bool good = vec(ctfgoodstart).dist2(eye) < 2;
    ASSERT_TRUE(good || vec(ctfevilstart).dist2(eye) < 2) << eye.x << " " << eye.y;
    const vec &flag = good ? ctfevilflag : ctfgoodflag;
    const float yaw = float(good ? ctfgoodyaw : ctfevilyaw);
    fixedstring win;
    ASSERT_TRUE(findwindow(win));
    frame f;
    ASSERT_TRUE(grabwindow(win, home, f));
    // the enemy's dark red flag model in the middle column, below the brick wall's lighter red
    int red = 0;
    for(int y = SCREENH / 2; y < SCREENH / 2 + 30; y++) for(int x = SCREENW / 2 - 8; x <= SCREENW / 2 + 8; x++)
    {
        const uchar *px = f.at(x, y);
        if(px[0] > 50 && px[1] < 30 && px[2] < 30) red++;
    }
    EXPECT_GT(red, 20);
    // its home blip, red, straight above the radar's middle
    float x, y;
    blipat(eye, yaw, flag, 0.9f, x, y);
    EXPECT_NEAR(SCREENW - (495 - 225) * SCREENH / 1800.0f, x, 1);
    EXPECT_TRUE(colournear(f, x, y, 0xFF, 0x20, 0x20)) << x << " " << y;
}

}
