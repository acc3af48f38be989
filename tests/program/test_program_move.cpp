// The real program walks its player over a map written here by the map
// writer: up a stair, off a ledge, against a wall, and a jump, each key held
// through xdotool until its effect shows in the program's own physics report
// and camera position.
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
    // the only start: a map an earlier test of this process wrote leaves its entities behind
    entities::clearents();
    extentity *start = entities::newentity();
    start->o = vec(512, 340, 524);
    start->type = ET_PLAYERSTART;
    start->attr1 = start->attr2 = start->attr3 = start->attr4 = start->attr5 = 0;
    entities::getents().add(start);
    // into the home given, whatever home an earlier test of this process set
    ASSERT_TRUE(runcmd("mkdir -p '%s/packages/base'", home));
    sethomedir(home);
    EXPECT_TRUE(save_world("stairs"));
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
    // a sample every 50 ms of game time for as long as the program runs; F9 ends it
    p.start(home, { "-lstairs", "-xphystest; physsample = [phystest; echo CAM (getcampos); sleep 50 [physsample]]; physsample; bind F9 [quit]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();
    // right after start-up the player has never landed
    EXPECT_TRUE(strstr(p.text(), "PHYS(pl): fall, air 0, floor: (0.000000, 0.000000, 1.000000)")) << p.log();
    ASSERT_TRUE(p.waitfor("\nCAM ")) << p.log();

    vector<sample> s;
    // a line still being written is left for the next look
    auto refresh = [&]() {
        readtext(p.outfile, p.out);
        char *end = strrchr(p.out.getbuf(), '\n');
        if(end) end[1] = '\0';
        samples(p.text(), s);
    };
    // held the whole way: up the stair, off the ledge, against the wall, through the jump
    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s keydown w 2>/dev/null", win));
    int wall = -1;
    // against the wall, and a few samples more of pushing it
    auto pushed = [&]() { refresh(); return atwall(s, 0, wall) && s.length() >= wall + 4; };
    bool stopped = false;
    for(int t = 0; t < 30000 && !(stopped = pushed()); t += 20) usleep(20000);
    if(!stopped) runcmd("xdotool keyup w 2>/dev/null");
    ASSERT_TRUE(stopped) << "never stopped at the wall" << p.log();
    int before = s.length();
    vec stop = s[wall].cam;
    // space stays down until the eyes rise, so no physics step misses the press
    auto risen = [&]() { refresh(); for(int k = before; k < s.length(); k++) if(s[k].cam.z > stop.z + 10) return true; return false; };
    bool jumped = holdkey(win, "space", risen);
    // and back on the floor after the top
    auto landed = [&]() {
        refresh();
        int k = before;
        while(k < s.length() && s[k].cam.z <= stop.z + 10) k++;
        for(; k < s.length(); k++) if(!strcmp(s[k].state, "floor") && fabsf(s[k].cam.z - stop.z) < 0.2f) return true;
        return false;
    };
    bool down = false;
    for(int t = 0; jumped && t < 20000 && !(down = landed()); t += 20) usleep(20000);
    runcmd("xdotool keyup w 2>/dev/null");
    EXPECT_TRUE(jumped) << "the eyes never rose" << p.log();
    EXPECT_TRUE(down) << "never landed after the jump" << p.log();
    EXPECT_TRUE(holdkey(win, "F9", [&]() { return p.ended(); })) << "F9 did not quit" << p.log();
    ASSERT_TRUE(p.finish()) << p.log();
    EXPECT_EQ(0, p.exitcode()) << p.log();
    refresh();
    ASSERT_GT(s.length(), before);

    // on the first floor, eyes 14 above it, then 4 higher on the ledge
    int i = 0;
    while(i < s.length() && !(strcmp(s[i].state, "floor") == 0 && fabsf(s[i].cam.z - 538) < 0.2f)) i++;
    ASSERT_LT(i, s.length()) << p.log();
    while(i < s.length() && !(fabsf(s[i].cam.z - 542) < 0.2f && s[i].cam.y > 448)) i++;
    ASSERT_LT(i, s.length()) << "never on the ledge" << p.log();
    // off the ledge: falling, with time in the air
    while(i < s.length() && !(strcmp(s[i].state, "fall") == 0 && s[i].air > 0)) i++;
    ASSERT_LT(i, s.length()) << "never fell" << p.log();
    // landed on the lower floor
    while(i < s.length() && !(strcmp(s[i].state, "floor") == 0 && s[i].air == 0)) i++;
    ASSERT_LT(i, s.length()) << "never landed" << p.log();
    EXPECT_NEAR(512 + 14, s[i].cam.z, 0.2f);
    EXPECT_LT(s[i].cam.y, 560);
    // then held against the wall by the held key, not moving
    ASSERT_TRUE(atwall(s, i, wall)) << p.log();
    EXPECT_NEAR(560 - 4.1f, s[wall].cam.y, 0.2f);
    stop = s[wall].cam;
    int j = wall;
    while(j < before && s[j].cam == stop) j++;
    EXPECT_GE(j, min(before, wall + 3)) << "moved while pushing the wall" << p.log();
    // the jump lifts the eyes and brings them back
    float top = stop.z;
    for(int k = before; k < s.length(); k++) top = max(top, s[k].cam.z);
    EXPECT_GT(top, stop.z + 10) << p.log();
    EXPECT_NEAR(stop.z, s.last().cam.z, 0.2f) << p.log();
}

} // namespace
