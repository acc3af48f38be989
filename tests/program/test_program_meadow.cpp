// The meadow map the map tool writes, loaded by the real program under Xvfb
// on every render path and read back with xwd: the test sky's sides as the
// box turns, flames above the fire entity where the projection puts it, and
// grass near the camera but none beyond its distance.
#include "programtools.h"
#include "../../tools/mkmaps.h"

namespace {

const int SCREENW = 640, SCREENH = 480;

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

// the sky's side ahead: above the horizon in the middle, and off to both sides within the same face
void expectsky(const frame &f, const sidecase &c)
{
    for(int x : { SCREENW / 2, SCREENW / 2 - 150, SCREENW / 2 + 150 })
    {
        const uchar *px = f.at(x, 40);
        EXPECT_TRUE(nearcolour(px, c.r, c.g, c.b)) << "yawsky " << c.yawsky << " x " << x << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
}

void expectflamesandgrass(program &p, const char *win, const char *home, frame &f, float blades[3])
{
    float fx, fy, hx, hy;
    project(meadowfire, fx, fy);
    // the fire's flames in a box above its foot; flames flicker, so shot after shot until they show
    int flame = 0;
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
    double sum[3] = { 0, 0, 0 };
    for(int x = 100; x < SCREENW - 100; x++) for(int y = SCREENH - 40; y < SCREENH; y++)
    {
        const uchar *px = f.at(x, y);
        bottom++;
        if(px[1] > 100 && px[1] > px[0] + 40 && px[1] > px[2] + 40) { green++; loopk(3) sum[k] += px[k]; }
    }
    EXPECT_GT(green, bottom / 2);
    loopk(3) blades[k] = green ? float(sum[k] / green) : 0;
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

// One run a path: the flames, the grass and the box's first side, then each
// quarter turn of the box by F1. The blades are as bright on every path as on
// the fixed-function one, which runs first.
TEST(ProgramMeadow, SkySidesTurnWithTheBoxFlamesRiseAndGrassStaysNearOnEveryPath)
{
    float fixedblades[3] = { -1, -1, -1 };
    for(const char *path : { "-f0", "-f1", "-f5" })
    {
        SCOPED_TRACE(path);
        const char *home = scratch("meadow");
        program p;
        fixedstring script;
        formatstring(script, "-xmap meadow; hidehud 1; grass 1; grassdist 64; "
                             "bind F1 [yawsky (+ $yawsky 90); sleep 1 [sleep 1 [echo (concatword SKY $yawsky)]]]; %s", afterframe("echo meadow ready"));
        p.start(home, { path, script });
        ASSERT_TRUE(p.waitfor("meadow ready")) << p.log();
        fixedstring win;
        ASSERT_TRUE(findwindow(win));
        frame f;
        float blades[3];
        expectflamesandgrass(p, win, home, f, blades);
        if(fixedblades[0] < 0) memcpy(fixedblades, blades, sizeof(blades));
        else loopk(3) EXPECT_NEAR(fixedblades[k], blades[k], 4) << "channel " << k;
        expectsky(f, sidecases[0]);
        for(int i = 1; i < int(sizeof(sidecases) / sizeof(sidecases[0])); i++)
        {
            keys(win, "key F1");
            fixedstring turned;
            formatstring(turned, "\nSKY%d", sidecases[i].yawsky);
            ASSERT_TRUE(p.waitfor(turned)) << p.log();
            ASSERT_TRUE(grabwindow(win, home, f));
            expectsky(f, sidecases[i]);
        }
    }
}

}
