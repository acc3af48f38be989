// The real program walks its player over a map written here by the map
// writer: up a stair, off a ledge, against a wall, and a jump, held and
// tapped on the keyboard through xdotool, sampled by the program's own
// physics report and camera position.
#include "programtools.h"

namespace {

void solidbox(const ivec &lo, const ivec &hi)
{
    for(int x = lo.x; x < hi.x; x += 4) for(int y = lo.y; y < hi.y; y += 4) for(int z = lo.z; z < hi.z; z += 4)
    {
        ivec ro;
        int rsize;
        solidfaces(lookupcube(x, y, z, 4, ro, rsize));
    }
}

// Along +y: a floor at 524 with the player start, a stair of 4 to a ledge at
// 528, a drop of 16 to the lower floor at 512, and a wall from y 560.
void writestairmap(const char *home)
{
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = 10;
    worldsize = 1 << worldscale;
    loopi(4) solidfaces(worldroot[i]);
    solidbox(ivec(480, 320, 512), ivec(544, 448, 524));
    solidbox(ivec(480, 448, 512), ivec(544, 480, 528));
    solidbox(ivec(480, 560, 512), ivec(544, 576, 600));
    extentity *start = entities::newentity();
    start->o = vec(512, 340, 524);
    start->type = ET_PLAYERSTART;
    start->attr1 = start->attr2 = start->attr3 = start->attr4 = start->attr5 = 0;
    entities::getents().add(start);
    fixedstring cwd;
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(home));
    ASSERT_TRUE(runcmd("mkdir -p packages/base"));
    EXPECT_TRUE(save_world("stairs"));
    ASSERT_EQ(0, chdir(cwd));
    entities::clearents();
}

// one sample: the player's report and the camera at the same moment
struct sample { char state[16]; int air; vec floor, cam; };

void samples(const char *text, vector<sample> &out)
{
    out.setsize(0);
    for(const char *p = strstr(text, "PHYS(pl): "); p; p = strstr(p + 1, "PHYS(pl): "))
    {
        sample s;
        const char *comma = strchr(p + 10, ',');
        if(!comma || comma - (p + 10) >= int(sizeof(s.state))) break;
        copystring(s.state, p + 10, comma - (p + 10) + 1);
        if(sscanf(comma, ", air %d, floor: (%f, %f, %f)", &s.air, &s.floor.x, &s.floor.y, &s.floor.z) != 4) break;
        const char *cam = strstr(p, "\nCAM ");
        if(!cam || sscanf(cam, "\nCAM %f %f %f", &s.cam.x, &s.cam.y, &s.cam.z) != 3) break;
        out.add(s);
    }
}

// stopped at the wall: two samples in a row at the same place, near it
bool atwall(const vector<sample> &s, int from, int &at)
{
    for(int i = max(from, 1); i < s.length(); i++)
        if(s[i].cam.y > 550 && s[i].cam == s[i - 1].cam && !strcmp(s[i].state, "floor")) { at = i; return true; }
    return false;
}

TEST(ProgramMovement, WalksUpAStairFallsOffALedgeStopsAtAWallAndJumps)
{
    const char *home = scratch("stairs");
    writestairmap(home);
    program p;
    p.start(home, { "-lstairs", "-xphystest; loop i 200 [sleep (* (+ $i 1) 50) [phystest; echo CAM (getcampos)]]; sleep 11000 [quit]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.text();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.text();
    // right after start-up the player has never landed
    EXPECT_TRUE(strstr(p.text(), "PHYS(pl): fall, air 0, floor: (0.000000, 0.000000, 1.000000)")) << p.text();
    ASSERT_TRUE(p.waitfor("\nCAM ")) << p.text();

    keys(win, "keydown w");
    vector<sample> s;
    int wall = -1;
    for(int t = 0; t < 8000 && wall < 0; t += 100)
    {
        usleep(100000);
        readtext(p.outfile, p.out);
        samples(p.text(), s);
        atwall(s, 0, wall);
    }
    ASSERT_GE(wall, 0) << p.text();
    int before = s.length();
    keys(win, "key space");
    usleep(1500000);
    keys(win, "keyup w");
    ASSERT_TRUE(p.finish(20000)) << p.text();
    EXPECT_EQ(0, p.exitcode()) << p.text();
    samples(p.text(), s);
    ASSERT_GT(s.length(), before);

    // on the first floor, eyes 14 above it, then 4 higher on the ledge
    int i = 0;
    while(i < s.length() && !(strcmp(s[i].state, "floor") == 0 && fabsf(s[i].cam.z - 538) < 0.2f)) i++;
    ASSERT_LT(i, s.length()) << p.text();
    while(i < s.length() && !(fabsf(s[i].cam.z - 542) < 0.2f && s[i].cam.y > 448)) i++;
    ASSERT_LT(i, s.length()) << "never on the ledge\n" << p.text();
    // off the ledge: falling, with time in the air
    while(i < s.length() && !(strcmp(s[i].state, "fall") == 0 && s[i].air > 0)) i++;
    ASSERT_LT(i, s.length()) << "never fell\n" << p.text();
    // landed on the lower floor
    while(i < s.length() && !(strcmp(s[i].state, "floor") == 0 && s[i].air == 0)) i++;
    ASSERT_LT(i, s.length()) << "never landed\n" << p.text();
    EXPECT_NEAR(512 + 14, s[i].cam.z, 0.2f);
    EXPECT_LT(s[i].cam.y, 560);
    // then held against the wall by the held key, not moving
    ASSERT_TRUE(atwall(s, i, wall)) << p.text();
    EXPECT_NEAR(560 - 4.1f, s[wall].cam.y, 0.2f);
    vec stop = s[wall].cam;
    int j = wall;
    while(j < before && s[j].cam == stop) j++;
    EXPECT_GE(j, min(before, wall + 3)) << "moved while pushing the wall\n" << p.text();
    // the jump lifts the eyes and brings them back
    float top = stop.z;
    for(int k = before; k < s.length(); k++) top = max(top, s[k].cam.z);
    EXPECT_GT(top, stop.z + 10) << p.text();
    EXPECT_NEAR(stop.z, s.last().cam.z, 0.2f) << p.text();
}

} // namespace
