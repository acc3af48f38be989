// The shipped arena in the real program under Xvfb: the map the build wrote
// is a valid gzip file, loads with its textures and models, shows its walls,
// its see-through wall and a map model where the room's layout puts them,
// and holds a player walking into a wall inside the room.
#include "pinhole.h"
#include "../../tools/mkmaps.h"

namespace {

const float eyeheight = 14;

float distance(const colour &a, const colour &b)
{
    float d = 0;
    loopk(3) d = max(d, fabsf(a.c[k] - b.c[k]));
    return d;
}

colour mix(const colour &over, float alpha, const colour &under)
{
    colour m;
    loopk(3) m.c[k] = over.c[k] * alpha + under.c[k] * (1 - alpha);
    return m;
}

// a slot image's mean colour, as ImageMagick reads it
colour texturemean(int slot)
{
    vector<uchar> out;
    readcmd(out, "/usr/bin/convert '%s/packages/%s' -resize '1x1!' -depth 8 rgb:-", BRIM_SOURCE_DIR, arenatextures[slot]);
    colour c = { { 0, 0, 0 } };
    if(out.length() == 3) loopk(3) c.c[k] = out[k];
    else ADD_FAILURE() << "no mean colour of " << arenatextures[slot];
    return c;
}

// the start the program chose, from where the camera stands
int whichstart(const vec &cam)
{
    loopi(arenanumstarts)
    {
        const vec &o = arenastarts[i].o;
        if(fabsf(cam.x - o.x) < 0.5f && fabsf(cam.y - o.y) < 0.5f && fabsf(cam.z - (o.z + eyeheight)) < 0.5f) return i;
    }
    return -1;
}

bool lastcam(const char *text, vec &cam)
{
    const char *last = NULL;
    for(const char *p = strstr(text, "CAM "); p; p = strstr(p + 1, "CAM ")) last = p;
    return last && sscanf(last, "CAM %f %f %f", &cam.x, &cam.y, &cam.z) == 3;
}

int camreports(const char *text)
{
    int n = 0;
    for(const char *q = strstr(text, "CAM "); q; q = strstr(q + 1, "CAM ")) n++;
    return n;
}

// reports the camera every 100 ms for 20 s, then quits; a test that is done sooner kills it
const char *const camloop = "-xloop i 200 [sleep (* (+ $i 1) 100) [echo CAM (getcampos)]]; sleep 20500 [quit]";

TEST(ProgramArena, ShowsTexturedWallsTheSeeThroughWallAndAModel)
{
    fixedstring ogz;
    formatstring(ogz, "%s/packages/base/arena.ogz", BRIM_SOURCE_DIR);
    EXPECT_TRUE(runcmd("gzip -t '%s'", ogz)) << ogz;

    const char *home = scratch("arena");
    program p;
    p.start(home, { "-larena", camloop });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    // a few reports in, the main loop has drawn the map with its textures and models several times
    readtext(p.outfile, p.out);
    for(int t = 0; t < 20000 && camreports(p.text()) < 5; t += 50)
    {
        usleep(50000);
        readtext(p.outfile, p.out);
    }
    ASSERT_GE(camreports(p.text()), 5) << p.log();
    EXPECT_FALSE(strstr(p.text(), "could not")) << p.log();
    EXPECT_TRUE(strstr(p.text(), "read map packages/base/arena.ogz")) << p.log();
    expectlines(p.text(), { "Arena" });
    vec cam;
    ASSERT_TRUE(lastcam(p.text(), cam)) << p.log();
    int start = whichstart(cam);
    ASSERT_GE(start, 0) << "not at a player start: " << cam.x << " " << cam.y << " " << cam.z;
    frame f;
    ASSERT_TRUE(grabwindow(win, home, f));
    ASSERT_EQ(screenw * screenh * 3, f.rgb.length());

    colour brick = texturemean(ARENA_BRICK), panel = texturemean(ARENA_PANEL), glass = texturemean(ARENA_GLASS);
    // every start looks north; the side wall on its own half of the room is in view
    bool west = cam.x < (arenalo.x + arenahi.x) / 2;
    vec side(west ? arenalo.x : arenahi.x, 600, 560);
    colour wall = seen(f, cam, side, 6);
    EXPECT_LT(distance(wall, panel), 15) << "side wall";
    EXPECT_GT(distance(wall, brick), 40) << "side wall";
    // the north wall through the middle of the glass, above the walkway
    vec north((arenaglasslo.x + arenaglasshi.x) / 2, arenahi.y, 552);
    colour behind = seen(f, cam, north, 6);
    EXPECT_LT(distance(behind, mix(glass, arenaglassalpha, brick)), 15) << "brick through the glass";
    EXPECT_GT(distance(behind, brick), 40) << "brick without the glass";
    // the humanoid on the walkway, seen through the glass against the brick
    const arenaprop &figure = arenaprops[arenawalkwayfigure];
    colour model = seen(f, cam, vec(figure.o).add(vec(0, 0, 9)), 1);
    EXPECT_GT(distance(model, mix(glass, arenaglassalpha, brick)), 30) << "no model on the walkway";
}

TEST(ProgramArena, WalkingBackIntoTheSouthWallStopsInsideTheRoom)
{
    const char *home = scratch("arenawalk");
    program p;
    p.start(home, { "-larena", camloop });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("\nCAM ")) << p.log();
    vec from;
    ASSERT_TRUE(lastcam(p.text(), from));
    ASSERT_GE(whichstart(from), 0) << p.log();
    // held until the camera has moved and then stands still for three reports
    keys(win, "keydown s");
    vec at = from, prev(0, 0, 0);
    int still = 0, reports = 0;
    for(int t = 0; t < 10000 && still < 3; t += 50)
    {
        usleep(50000);
        readtext(p.outfile, p.out);
        int n = camreports(p.text());
        if(n == reports || !lastcam(p.text(), at)) continue;
        reports = n;
        still = !(at == from) && at == prev ? still + 1 : 0;
        prev = at;
    }
    keys(win, "keyup s");
    ASSERT_EQ(3, still) << "never came to rest\n" << p.log();
    // pushed against the wall at y = arenalo.y, off it by the player's radius, on the same line
    EXPECT_GT(at.y, arenalo.y);
    EXPECT_LT(at.y, arenalo.y + 6);
    EXPECT_NEAR(from.x, at.x, 0.5f);
    EXPECT_NEAR(from.z, at.z, 0.5f);
}

}
