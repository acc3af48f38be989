// The meadow map the map tool writes, loaded by the real program under Xvfb
// and read back with xwd: the test sky's sides as the box turns, flames above
// the fire entity where the projection puts it, and grass near the camera
// but none beyond its distance.
#include "programtools.h"
#include "../../tools/mkmaps.h"

namespace {

const int SCREENW = 640, SCREENH = 480;

// the program on the meadow with the given settings, a frame drawn
bool startmeadow(program &p, const char *home, const char *settings)
{
    fixedstring script;
    formatstring(script, "-xmap meadow; hidehud 1; %s; %s", settings, afterframe("echo meadow ready"));
    p.start(home, { script });
    return p.waitfor("meadow ready");
}

// the player's eye over the start, looking along +y
const float EYEZ = meadowstart.z + 14;

// where a world point lands with the start's view: horizontal fov 100, yaw 0 along +y
void project(const vec &p, float &sx, float &sy)
{
    vec eye(meadowstart.x, meadowstart.y, EYEZ), d = vec(p).sub(eye);
    float tanx = tanf(50 * RAD), tany = tanx * SCREENH / SCREENW;
    sx = SCREENW / 2.0f * (1 - d.x / (d.y * tanx));
    sy = SCREENH / 2.0f * (1 - d.z / (d.y * tany));
}

bool nearcolour(const uchar *p, int r, int g, int b, int tol = 12)
{
    return abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol;
}

struct sidecase { int yawsky, r, g, b; };
// ahead (+y) is the box's "bk" side; each quarter turn of the box brings the next
const sidecase sidecases[] =
{
    { 0, 255, 255, 0 }, { 90, 255, 0, 0 }, { 180, 0, 0, 255 }, { 270, 0, 255, 0 },
};

TEST(ProgramMeadow, SkySidesTurnWithTheBox)
{
    const char *home = scratch("meadowsky");
    for(const sidecase &c : sidecases)
    {
        program p;
        fixedstring settings;
        formatstring(settings, "yawsky %d", c.yawsky);
        ASSERT_TRUE(startmeadow(p, home, settings)) << p.log();
        fixedstring win;
        ASSERT_TRUE(findwindow(win));
        frame f;
        ASSERT_TRUE(grabwindow(win, home, f));
        ASSERT_EQ(SCREENW, f.w);
        // above the horizon in the middle, and off to both sides within the same face
        for(int x : { SCREENW / 2, SCREENW / 2 - 150, SCREENW / 2 + 150 })
        {
            const uchar *px = f.at(x, 40);
            EXPECT_TRUE(nearcolour(px, c.r, c.g, c.b)) << "yawsky " << c.yawsky << " x " << x << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
        }
    }
}

TEST(ProgramMeadow, FlamesAboveTheFireAndGrassOnlyNearTheCamera)
{
    const char *home = scratch("meadowfire");
    program p;
    ASSERT_TRUE(startmeadow(p, home, "grass 1; grassdist 64")) << p.log();
    fixedstring win;
    ASSERT_TRUE(findwindow(win));
    float fx, fy, hx, hy;
    project(meadowfire, fx, fy);
    // the fire's flames in a box above its foot; flames flicker, so shot after shot until they show
    int flame = 0;
    frame f;
    for(int tries = 0; tries < 20 && flame < 5; tries++)
    {
        ASSERT_TRUE(grabwindow(win, home, f));
        flame = 0;
        for(int y = int(fy) - 50; y < int(fy) + 4; y++) for(int x = int(fx) - 25; x < int(fx) + 25; x++)
        {
            const uchar *px = f.at(x, y);
            if(px[0] > 110 && px[0] > px[1] + 40 && px[0] > px[2] + 40) flame++;
        }
    }
    EXPECT_GE(flame, 5) << "flame pixels above the fire at " << fx << ", " << fy << p.log();
    // no flame colour far from it, on the sky or the field
    int stray = 0;
    loop(y, SCREENH) loop(x, SCREENW)
    {
        if(fabsf(x - fx) < 60 && y > fy - 120 && y < fy + 20) continue;
        const uchar *px = f.at(x, y);
        if(px[0] > 110 && px[0] > px[1] + 40 && px[0] > px[2] + 40 && !(px[1] < 20 && px[2] < 20)) stray++;
    }
    EXPECT_LT(stray, 20);

    // blades at the bottom of the view; the bare brown ground where the field lies
    // beyond the grass distance (a blade four high hides the ground to 1.4 times its distance)
    int green = 0, bottom = 0;
    for(int x = 100; x < SCREENW - 100; x++) for(int y = SCREENH - 40; y < SCREENH; y++)
    {
        const uchar *px = f.at(x, y);
        bottom++;
        if(px[1] > 100 && px[1] > px[0] + 40 && px[1] > px[2] + 40) green++;
    }
    EXPECT_GT(green, bottom / 2);
    project(vec(meadowstart.x, meadowstart.y + 64 / 0.9238795f * 1.4f + 20, meadowstart.z), hx, hy);
    int farrow = int(hy) - 1, farblades = 0, ground = 0;
    ASSERT_GT(farrow, SCREENH / 2);
    for(int x = 0; x < SCREENW; x++)
    {
        if(fabsf(x - fx) < 60) continue;
        const uchar *px = f.at(x, farrow);
        if(px[1] > px[0]) farblades++;
        else if(px[0] > px[1] && px[1] > px[2]) ground++;
    }
    EXPECT_EQ(0, farblades) << "row " << farrow;
    EXPECT_GT(ground, SCREENW / 2) << "row " << farrow;
}

}
