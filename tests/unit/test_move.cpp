// Movement scenarios on small built worlds, stepping the real physics frame
// and movement step: stairs, drops, slopes, frame rates, jumps, water,
// platforms, bouncers, drops to the floor, spawn spots and the key commands.
#include <gtest/gtest.h>
#include "octatest.h"
#include "gametest.h"
#include <map>

namespace {

const int FLOOR = 64;

// cells of the given edge filling the box [lo, hi)
void fillbox(const ivec &lo, const ivec &hi, int size, bool solid = true, uchar mat = MAT_AIR)
{
    for(int x = lo.x; x < hi.x; x += size) for(int y = lo.y; y < hi.y; y += size) for(int z = lo.z; z < hi.z; z += size)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(x, y, z, size, ro, rsize);
        if(solid) solidfaces(c);
        else emptyfaces(c);
        if(mat != MAT_AIR) newcubeext(c)->material = mat;
    }
}

// an empty world of edge 1024 with a solid floor whose top is at FLOOR
void floorworld()
{
    resetworld(10);
    fillbox(ivec(0, 0, 0), ivec(1024, 1024, FLOOR), 64);
}

// the face masks the collision reads come from the vertex-array build, as after a map load
void built() { allchanged(false); }

fpsent body(const vec &feet, float yaw = 0)
{
    fpsent d;
    d.pos = d.newpos = vec(feet).add(vec(0, 0, d.eyeheight));
    d.yaw = yaw;
    return d;
}

vec feet(const dynent &d) { return d.feetpos(); }

struct MoveTest : ::testing::Test
{
    vec localpos;
    int localstate;

    void SetUp() override
    {
        lastmillis = lastphysframe = 0;
        physframetime = 5;
        physsteps = 0;
        setvar("gamespeed", 100);
        setvar("physinterp", 1);
        soundtest::reset();
        // the game's own player keeps out of the scenarios
        dynent *local = game::iterdynents(0);
        localpos = local->pos;
        localstate = local->state;
        local->state = ES_SPECTATOR;
        game::players.setsize(1);
        cleardynentcache();
    }
    void TearDown() override
    {
        game::player1 = game::players[0];
        dynent *local = game::iterdynents(0);
        local->pos = localpos;
        local->state = uchar(localstate);
        game::players.setsize(1);
        cleardynentcache();
        lastmillis = 0;
        resetworld(10);
    }

    // one game frame of ms milliseconds for one body
    void frame(dynent &d, int ms, int moveres = 10)
    {
        lastmillis += ms;
        physicsframe();
        moveplayer(&d, moveres, true);
    }
    // frames of ms until the body has spent ms in total, recording its states
    void walk(dynent &d, int total, int ms = 10, vector<int> *states = NULL)
    {
        for(int t = 0; t < total; t += ms)
        {
            frame(d, ms);
            if(states) states->add(d.physstate);
        }
    }
};

// ---- stairs and drops -----------------------------------------------------------

struct StairCase { float height; bool climbs; };

TEST_F(MoveTest, ClimbsAStepOfFourButNotOfFourAndAHalf)
{
    const StairCase cases[] = { { 4.0f, true }, { 4.5f, false } };
    for(const StairCase &c : cases)
    {
        floorworld();
        // a ledge from x 520 on; the half unit is one eighth of a cell of edge 4
        fillbox(ivec(520, 480, FLOOR), ivec(600, 544, FLOOR + 4), 4);
        if(c.height > 4)
            for(int x = 520; x < 600; x += 4) for(int y = 480; y < 544; y += 4)
            {
                ivec ro;
                int rsize;
                cube &cu = lookupcube(x, y, FLOOR + 4, 4, ro, rsize);
                solidfaces(cu);
                loopi(4) cu.edges[8 + i] = edgemake(0, 1);
            }
        built();
        fpsent d = body(vec(500, 512, FLOOR), 270);
        walk(d, 100);
        d.move = 1;
        walk(d, 500);
        if(c.climbs)
        {
            EXPECT_NEAR(FLOOR + c.height, feet(d).z, 0.05f);
            EXPECT_GT(d.pos.x, 540);
        }
        else
        {
            EXPECT_NEAR(FLOOR, feet(d).z, 0.2f);
            EXPECT_LT(d.pos.x, 520 - d.radius + 0.1f);
            EXPECT_TRUE(d.blocked);
        }
    }
}

TEST_F(MoveTest, WalksDownASmallDropAndFallsOffAHighOne)
{
    // a raised floor four units high up to x 512
    floorworld();
    fillbox(ivec(384, 448, FLOOR), ivec(512, 576, FLOOR + 4), 4);
    built();
    fpsent d = body(vec(480, 512, FLOOR + 4), 270);
    // the local player's jumps and landings are the ones that sound
    game::player1 = &d;
    walk(d, 100);
    d.move = 1;
    vector<int> states;
    walk(d, 600, 10, &states);
    EXPECT_GE(states.find(MS_STEPDOWN), 0);
    EXPECT_LT(states.find(MS_FALL), 0);
    EXPECT_NEAR(FLOOR, feet(d).z, 0.05f);
    EXPECT_GT(d.pos.x, 540);
    EXPECT_EQ(0, reported().hardlandings);

    // 128 units: a fall of more than 800 ms, landed once
    floorworld();
    fillbox(ivec(256, 256, FLOOR), ivec(512, 768, FLOOR + 128), 64);
    built();
    d = body(vec(480, 512, FLOOR + 128), 270);
    walk(d, 100);
    d.move = 1;
    states.setsize(0);
    int longest = 0;
    for(int t = 0; t < 2000; t += 10)
    {
        frame(d, 10);
        states.add(d.physstate);
        longest = max(longest, d.timeinair);
    }
    EXPECT_GE(states.find(MS_FALL), 0);
    EXPECT_GT(longest, 800);
    EXPECT_EQ(MS_FLOOR, d.physstate);
    // a landing ends where its sub-step met the floor
    EXPECT_NEAR(FLOOR, feet(d).z, 0.2f);
    EXPECT_EQ(1, reported().hardlandings);
}

// ---- slopes ------------------------------------------------------------------------

// A cell of edge 64 on the floor: either its top falls toward +x by rise
// eighths, or its top ends run eighths short of +x, slanting the +x face.
struct SlopeCase { bool top; int eighths; float normalz; int state; bool slides; };

TEST_F(MoveTest, SlopesByTheirSteepness)
{
    const SlopeCase cases[] = {
        { true, 4, 0.894f, MS_FLOOR, false },
        { true, 5, 0.848f, MS_SLOPE, false },
        { false, 5, 0.530f, MS_SLOPE, false },
        { false, 4, 0.447f, MS_SLIDE, true },
    };
    for(const SlopeCase &c : cases)
    {
        floorworld();
        ivec ro;
        int rsize;
        cube &cu = lookupcube(512, 512, FLOOR, 64, ro, rsize);
        solidfaces(cu);
        loop(y, 2)
        {
            if(c.top) setcorner(cu, 1, y, 1, ivec(8, 8 * y, 8 - c.eighths));
            else setcorner(cu, 1, y, 1, ivec(8 - c.eighths, 8 * y, 8));
        }
        ASSERT_TRUE(isvalidcube(cu));
        built();
        fpsent d = body(vec(c.top ? 544 : 556, 544, FLOOR + 70));
        for(int t = 0; t < 2000 && d.physstate == MS_FALL; t += 5) frame(d, 5);
        EXPECT_EQ(c.state, d.physstate) << c.normalz;
        EXPECT_NEAR(c.normalz, d.floor.z, 0.002f);
        vec before = d.pos;
        walk(d, 100, 5);
        if(c.slides)
        {
            EXPECT_GT(d.pos.x, before.x + 0.5f);
            EXPECT_LT(d.pos.z, before.z - 0.5f);
        }
        if(c.state == MS_FLOOR) { EXPECT_LT(d.pos.dist(before), 0.01f); }
    }
}

// ---- fixed steps -----------------------------------------------------------------

// The newest simulated position at each step time of a walk-and-jump.
void walkandjump(MoveTest &t, std::initializer_list<int> framelengths, std::map<int, vec> &sim, vector<vec> *drawn = NULL, vector<int> *times = NULL)
{
    floorworld();
    built();
    lastmillis = lastphysframe = 0;
    fpsent d = body(vec(300, 300, FLOOR), 270);
    d.move = 1;
    d.jumping = true;
    while(lastmillis < 1200)
        for(int ms : framelengths)
        {
            t.frame(d, ms);
            sim[lastphysframe] = d.newpos;
            if(drawn) drawn->add(d.pos);
            if(times) times->add(lastmillis);
        }
}

TEST_F(MoveTest, FrameRatesGiveTheSamePath)
{
    std::map<int, vec> fine, coarse, uneven;
    vector<vec> drawn;
    vector<int> times;
    walkandjump(*this, { 5 }, fine);
    walkandjump(*this, { 50 }, coarse);
    walkandjump(*this, { 16, 17 }, uneven, &drawn, &times);
    float top = 0;
    for(auto &p : fine) top = max(top, p.second.z);
    EXPECT_GT(top, FLOOR + 14 + 15);
    int common = 0;
    for(const std::map<int, vec> *other : { &coarse, &uneven })
        for(auto &p : *other) if(p.first <= 1200)
        {
            auto f = fine.find(p.first);
            ASSERT_TRUE(f != fine.end()) << p.first;
            EXPECT_LT(f->second.dist(p.second), 0.01f) << p.first;
            common++;
        }
    EXPECT_GT(common, 60);
    // between steps the body is drawn on the line between the two newest step positions
    loopi(drawn.length()) if(times[i] <= 1195)
    {
        int now = times[i], ahead = (now + 4) / 5 * 5 - now;
        vec want = fine[now + ahead];
        if(ahead) want.lerp(fine[now + ahead - 5], ahead / 5.0f);
        EXPECT_LT(want.dist(drawn[i]), 0.01f) << now;
    }
}

TEST_F(MoveTest, JumpApexMatchesTheStepRules)
{
    floorworld();
    built();
    fpsent d = body(vec(300, 300, FLOOR));
    game::player1 = &d;
    walk(d, 200, 5);
    ASSERT_EQ(MS_FLOOR, d.physstate);
    float start = d.pos.z;
    d.jumping = true;
    float apex = start;
    for(int t = 0; t < 1500; t += 5)
    {
        frame(d, 5);
        apex = max(apex, d.pos.z);
    }
    EXPECT_EQ(1, reported().jumps);
    // the first step leaves the ground under ground friction, the rest fly under
    // gravity on the falling speed and air friction on the own speed
    double vel = 125 * pow(1 - 1 / 6.0, 0.25), fall = 0, z = vel * 0.005, top = z;
    for(int i = 0; i < 300; i++)
    {
        fall -= 200 * 0.005;
        vel *= pow(1 - 1 / 30.0, 0.25);
        z += (vel + fall) * 0.005;
        top = max(top, z);
    }
    EXPECT_NEAR(top, apex - start, 0.05);
    EXPECT_NEAR(start, d.pos.z, 0.2f);
}

struct SpeedCase { int gamespeed, steptime, frame, steps; };

TEST_F(MoveTest, StepLengthFollowsTheGameSpeedAndTheBodyIsDrawnBetweenSteps)
{
    const SpeedCase cases[] = {
        { 10, 1, 16, 16 }, { 39, 1, 3, 3 }, { 40, 2, 7, 4 }, { 59, 2, 4, 2 }, { 60, 3, 10, 4 },
        { 80, 4, 9, 3 }, { 99, 4, 4, 1 }, { 100, 5, 16, 4 }, { 1000, 5, 5, 1 },
    };
    for(const SpeedCase &c : cases)
    {
        setvar("gamespeed", c.gamespeed);
        lastmillis = lastphysframe = 0;
        lastmillis += c.frame;
        physicsframe();
        EXPECT_EQ(c.steptime, physframetime) << c.gamespeed;
        EXPECT_EQ(c.steps, physsteps) << c.gamespeed;
        EXPECT_EQ(c.steps * c.steptime, lastphysframe) << c.gamespeed;
    }
    setvar("gamespeed", 100);

    // 16 ms: four steps, the simulation 4 ms ahead, the body drawn 4/5 of the way back
    floorworld();
    built();
    lastmillis = lastphysframe = 0;
    fpsent d = body(vec(300, 300, FLOOR + 30));
    fpsent three = d;
    loopi(3) moveplayer(&three, 10, true, 5);
    frame(d, 16);
    EXPECT_EQ(4, physsteps);
    vec want = vec(d.newpos).lerp(three.pos, 0.8f);
    EXPECT_LT(want.dist(d.pos), 1e-4f);
    EXPECT_GT(d.newpos.dist(three.pos), 0.01f);
    // to 20 ms: nothing ahead, drawn where it was simulated
    frame(d, 4);
    EXPECT_EQ(0, physsteps);
    EXPECT_EQ(d.newpos, d.pos);
    // with interpolation off every frame draws the newest step
    setvar("physinterp", 0);
    frame(d, 16);
    EXPECT_EQ(d.newpos, d.pos);
    // a body simulated elsewhere keeps its step fields
    fpsent remote = body(vec(300, 300, FLOOR + 30));
    remote.newpos = remote.deltapos = vec(1, 2, 3);
    lastmillis += 16;
    physicsframe();
    moveplayer(&remote, 10, false);
    EXPECT_EQ(vec(1, 2, 3), remote.newpos);
    EXPECT_EQ(vec(1, 2, 3), remote.deltapos);
    EXPECT_LT(remote.pos.z, FLOOR + 44);
}

// ---- water ---------------------------------------------------------------------------

const int SURFACE = FLOOR + 64;

void poolworld()
{
    floorworld();
    fillbox(ivec(512, 512, FLOOR), ivec(640, 640, SURFACE), 64, false, MAT_WATER);
    built();
}

TEST_F(MoveTest, WaterSlowsOnceAndNeverLandsHard)
{
    poolworld();
    fpsent d = body(vec(540, 576, SURFACE + 200));
    game::player1 = &d;
    d.vel = vec(100, 0, 0);
    int entry = -1;
    float ratio = 0, after = 0;
    for(int step = 0; step < 1000 && !reported().hardlandings && d.physstate == MS_FALL; step++)
    {
        vec before = d.vel;
        bool wasin = d.inwater != 0;
        moveplayer(&d, 10, true, 5);
        if(!wasin && d.inwater && entry < 0)
        {
            entry = step;
            ratio = d.vel.x / before.x;
        }
        else if(entry >= 0 && step == entry + 1) after = d.vel.x / before.x;
    }
    ASSERT_GE(entry, 0);
    EXPECT_NEAR(pow(0.95, 0.25) / 8, ratio, 1e-4);
    EXPECT_NEAR(pow(0.95, 0.25), after, 1e-4);
    EXPECT_EQ(1, reported().entered);
    // sink to the bottom: more than 800 ms in the air, but no hard landing in water
    loopi(4000) moveplayer(&d, 10, true, 5);
    EXPECT_GE(d.physstate, MS_SLOPE);
    EXPECT_NEAR(FLOOR, feet(d).z, 0.1f);
    EXPECT_EQ(0, reported().hardlandings);

    // a jump in water: up at 125, horizontal speed divided by 8
    d.vel = vec(80, 0, 0);
    d.jumping = true;
    moveplayer(&d, 10, true, 5);
    EXPECT_FALSE(d.jumping);
    EXPECT_EQ(1, reported().jumps);
    EXPECT_NEAR(125 * pow(0.95, 0.25), d.vel.z, 0.01);
    EXPECT_NEAR(10 * pow(0.95, 0.25), d.vel.x, 0.01);
}

// in: the three-quarter point of the body is under the surface; out: the middle too
struct WaterCase { int inwater; float eyeabove; int after; int entered, left; };

TEST_F(MoveTest, EntersAtTheThreeQuarterPointAndLeavesAtTheMiddle)
{
    const WaterCase cases[] = {
        { 0, 2.75f - 0.25f, MAT_WATER, 1, 0 },
        { 0, 2.75f + 0.25f, 0, 0, 0 },
        { MAT_WATER, 2.75f + 0.25f, MAT_WATER, 0, 0 },
        { MAT_WATER, 6.5f - 0.25f, MAT_WATER, 0, 0 },
        { MAT_WATER, 6.5f + 0.25f, 0, 0, 1 },
    };
    poolworld();
    for(const WaterCase &c : cases)
    {
        soundtest::reset();
        fpsent d = body(vec(576, 576, SURFACE + c.eyeabove - 14));
        d.inwater = c.inwater;
        moveplayer(&d, 10, true, 5);
        EXPECT_EQ(c.after, d.inwater) << c.eyeabove;
        EXPECT_EQ(c.entered, reported().entered) << c.eyeabove;
        EXPECT_EQ(c.left, reported().left) << c.eyeabove;
    }
}

// ---- platforms -------------------------------------------------------------------------

struct PlatformTest : MoveTest
{
    fpsent p, a, b, c;

    void SetUp() override
    {
        MoveTest::SetUp();
        resetworld(10);
        p = fpsent();
        p.type = DYN_MOVABLE;
        p.collidetype = CSHAPE_BOX;
        p.radius = p.xradius = p.yradius = 15;
        p.eyeheight = 4;
        p.aboveeye = 0;
        p.pos = p.newpos = vec(512, 512, 300);
        a = body(vec(512, 512, 300));
        b = body(vec(512, 512, 300 + a.eyeheight + a.aboveeye));
        c = body(vec(500, 500, 300));
        for(fpsent *d : { &p, &a, &b, &c }) game::players.add(d);
    }

    bool lift(const vec &dir)
    {
        cleardynentcache();
        return moveplatform(&p, dir);
    }
};

TEST_F(PlatformTest, RisingCarriesRidersAndTheirRiders)
{
    vec pa = a.pos, pb = b.pos, pc = c.pos, pp = p.pos;
    loopi(3) ASSERT_TRUE(lift(vec(0, 0, 1)));
    EXPECT_EQ(vec(pp).add(vec(0, 0, 3)), p.pos);
    EXPECT_EQ(vec(pa).add(vec(0, 0, 3)), a.pos);
    EXPECT_EQ(vec(pb).add(vec(0, 0, 3)), b.pos);
    EXPECT_EQ(vec(pc).add(vec(0, 0, 3)), c.pos);
    EXPECT_EQ(a.pos, a.newpos);
    EXPECT_EQ(b.pos, b.newpos);
}

TEST_F(PlatformTest, RisingUnderALowCeilingRefusesTheWholeMove)
{
    // the top rider's head is at 330; the ceiling starts at 332
    fillbox(ivec(480, 480, 332), ivec(544, 544, 336), 4);
    built();
    ASSERT_TRUE(lift(vec(0, 0, 1.5f)));
    vec pa = a.pos, pb = b.pos, pc = c.pos, pp = p.pos;
    EXPECT_FALSE(lift(vec(0, 0, 1.5f)));
    EXPECT_EQ(pp, p.pos);
    EXPECT_EQ(pa, a.pos);
    EXPECT_EQ(pb, b.pos);
    EXPECT_EQ(pc, c.pos);
}

TEST_F(PlatformTest, SinkingLeavesARiderThatAlsoStandsOnALedge)
{
    // a ledge beside the platform, level with its top; a stands on both
    fillbox(ivec(528, 480, 296), ivec(560, 544, 300), 4);
    built();
    b.state = ES_DEAD;
    a.pos = a.newpos = vec(530, 512, 300 + a.eyeheight);
    vec pa = a.pos, pc = c.pos, pp = p.pos;
    ASSERT_TRUE(lift(vec(0, 0, -1)));
    EXPECT_EQ(vec(pp).sub(vec(0, 0, 1)), p.pos);
    EXPECT_EQ(vec(pc).sub(vec(0, 0, 1)), c.pos);
    EXPECT_EQ(pa, a.pos);
}

// ---- bouncers and drops ------------------------------------------------------------------

physent bouncer(const vec &at, const vec &vel)
{
    physent d;
    d.type = DYN_BOUNCER;
    d.radius = d.xradius = d.yradius = d.eyeheight = d.aboveeye = 1.5f;
    d.pos = d.newpos = at;
    d.vel = vel;
    return d;
}

TEST_F(MoveTest, BouncersLeaveFlatGroundAtSixTenthsOfTheirSpeed)
{
    floorworld();
    built();
    for(float vx : { 0.0f, 50.0f })
    {
        physent d = bouncer(vec(300, 300, FLOOR + 1.8f), vec(vx, 0, -100));
        EXPECT_FALSE(bounce(&d, 0.005f, 0.6f, 0.5f));
        EXPECT_EQ(MS_BOUNCE, d.physstate);
        // the impact speed after this step's gravity, reflected on (0, 0, 1)
        double vz = 100 + 200 * 0.005, speed = sqrt(vx * vx + vz * vz), keep = 1 - 0.4 * vz / speed;
        EXPECT_NEAR(vx * keep, d.vel.x, 1e-3);
        EXPECT_NEAR(-vz * keep + 1.2 * vz, d.vel.z, 1e-3);
        if(!vx) { EXPECT_NEAR(0.6 * vz, d.vel.z, 1e-3); }
        EXPECT_GT(d.pos.z, FLOOR + 1.8f);
    }
    // made inside the floor: stopped at once, unmoved and not bouncing
    physent d = bouncer(vec(300, 300, FLOOR - 10), vec(0, 0, -100));
    EXPECT_TRUE(bounce(&d, 0.005f, 0.6f, 0.5f));
    EXPECT_EQ(vec(300, 300, FLOOR - 10), d.pos);
    EXPECT_EQ(MS_FALL, d.physstate);
}

TEST_F(MoveTest, DropsToTheFloorOrFindsNone)
{
    floorworld();
    // a shaft through the floor down to the bottom of the world
    fillbox(ivec(608, 608, 0), ivec(624, 624, FLOOR), 16, false);
    built();
    vec o(300, 300, FLOOR + 50);
    EXPECT_TRUE(droptofloor(o, 1, 4));
    EXPECT_GE(o.z, FLOOR + 4 - 1e-3f);
    EXPECT_LE(o.z, FLOOR + 5 + 1e-3f);
    EXPECT_EQ(300, o.x);
    vec hole(616, 616, FLOOR + 50);
    EXPECT_FALSE(droptofloor(hole, 1, 4));
    EXPECT_EQ(vec(616, 616, FLOOR + 50), hole);
    // above the world: dropped from just under its ceiling
    vec high(300, 300, 5000);
    EXPECT_TRUE(droptofloor(high, 1, 4));
    EXPECT_LE(high.z, FLOOR + 5 + 1e-3f);
    // map models rest on the floor, lights keep four units
    entity e;
    e.type = ET_MAPMODEL;
    e.o = vec(300, 300, FLOOR + 50);
    EXPECT_TRUE(dropenttofloor(&e));
    EXPECT_LE(e.o.z, FLOOR + 1 + 1e-3f);
    e.type = ET_LIGHT;
    EXPECT_EQ(4.0f, dropheight(e));
    e.type = ET_PARTICLES;
    EXPECT_EQ(0.0f, dropheight(e));
}

// ---- spawn spots -------------------------------------------------------------------------

int spawnwarnings()
{
    int n = 0;
    loopi(conlines.length()) if(strstr(conlines[i].line, "can't find entity spawn spot!")) n++;
    return n;
}

TEST_F(MoveTest, SpawnSpots)
{
    // free: the first attempt, not moved
    floorworld();
    built();
    fpsent d;
    d.pos = vec(512, 512, FLOOR);
    EXPECT_TRUE(entinmap(&d));
    EXPECT_EQ(vec(512, 512, FLOOR + d.eyeheight), d.pos);
    EXPECT_EQ(d.pos, d.newpos);

    // another player on the spot: with avoidplayers the search ends at once, back at the start
    fpsent other = body(vec(514, 512, FLOOR));
    game::players.add(&other);
    cleardynentcache();
    int warned = spawnwarnings();
    d.pos = vec(512, 512, FLOOR);
    EXPECT_FALSE(entinmap(&d, true));
    EXPECT_EQ(vec(512, 512, FLOOR + d.eyeheight), d.pos);
    EXPECT_EQ(d.pos, d.newpos);
    EXPECT_EQ(warned, spawnwarnings());
    // without it a spot beside the other player is found
    d.pos = vec(512, 512, FLOOR);
    EXPECT_TRUE(entinmap(&d, false));
    EXPECT_TRUE(collide(&d) && !inside);
    EXPECT_GT(d.pos.dist(other.pos), 4);

    // blocked everywhere: one warning, the body where it started
    resetworld(10, FACE_SOLID);
    built();
    d.pos = vec(512, 512, 512);
    EXPECT_FALSE(entinmap(&d));
    EXPECT_EQ(vec(512, 512, 512 + d.eyeheight), d.pos);
    EXPECT_EQ(d.pos, d.newpos);
    EXPECT_EQ(warned + 1, spawnwarnings());
    EXPECT_STREQ("can't find entity spawn spot! (512.0, 512.0, 526.0)", conlines[0].line);
}

// ---- key commands ------------------------------------------------------------------------

struct KeyStep { int key; bool down; int move, strafe; };
enum { KFWD = 9101, KBACK, KLEFT, KRIGHT };

TEST_F(MoveTest, TheNewestKeyWins)
{
    const KeyStep forwardback[] = {
        { KFWD, true, 1, 0 }, { KBACK, true, -1, 0 }, { KBACK, false, 1, 0 }, { KFWD, false, 0, 0 },
        { KBACK, true, -1, 0 }, { KFWD, true, 1, 0 }, { KFWD, false, -1, 0 }, { KBACK, false, 0, 0 },
        { KLEFT, true, 0, 1 }, { KRIGHT, true, 0, -1 }, { KLEFT, false, 0, -1 }, { KRIGHT, false, 0, 0 },
        { KRIGHT, true, 0, -1 }, { KFWD, true, 1, -1 }, { KLEFT, true, 1, 1 }, { KRIGHT, false, 1, 1 },
        { KFWD, false, 0, 1 }, { KLEFT, false, 0, 0 },
    };
    execute("keymap 9101 KFWD; keymap 9102 KBACK; keymap 9103 KLEFT; keymap 9104 KRIGHT; keymap 9105 KJUMP");
    execute("bind KFWD [forward]; bind KBACK [backward]; bind KLEFT [left]; bind KRIGHT [right]; bind KJUMP [jump]");
    // another test may leave a match ended or its own body as the player
    player = game::player1;
    game::intermission = false;
    player->state = ES_ALIVE;
    player->reset();
    for(const KeyStep &k : forwardback)
    {
        keypress(k.key, k.down, 0);
        EXPECT_EQ(k.move, player->move) << k.key << " " << k.down;
        EXPECT_EQ(k.strafe, player->strafe) << k.key << " " << k.down;
    }
    keypress(9105, true, 0);
    EXPECT_TRUE(player->jumping);
    keypress(9105, false, 0);
    EXPECT_FALSE(player->jumping);
    // dead and not yet allowed back: the press does not ask for a jump; the release still clears it
    player->state = ES_DEAD;
    game::player1->lastpain = lastmillis;
    setvar("spawnwait", 1000);
    keypress(9105, true, 0);
    EXPECT_FALSE(player->jumping);
    keypress(9105, false, 0);
    setvar("spawnwait", 0);
    player->state = ES_SPECTATOR;
}

} // namespace
