// The particle renderers with a fake camera, seeded random numbers and
// stepped game time.
#include <gtest/gtest.h>
#include "octatest.h"
#include "particlestest.h"

namespace {

// Particles, decals, settings and the camera pointer are globals, so each test sets them up afresh
// and empties the particles and decals again at its end. The fixed seed, the start time of 1000
// and the axis-aligned camera make the numbers below repeatable. camera1 points into the fixture
// while a test runs, so the old pointer has to go back before the fixture dies.
struct ParticleTest : ::testing::Test
{
    physent cam, *oldcamera = NULL;
    void SetUp() override
    {
        resetworld(10);
        // a floor of height 64 under everything
        loopi(1024 / 64) loopj(1024 / 64) setblock(i * 64, j * 64, 0, 64, 1);
        allchanged(false);
        oldcamera = camera1;
        cam.pos = vec(512, 512, 200);
        camera1 = &cam;
        camright = vec(1, 0, 0);
        camup = vec(0, 0, 1);
        lastmillis = 1000;
        renderedgame = shadowmapping = false;
        canemit = true;
        seedMT(1234);
        setvar("maxparticles", 4000);
        setvar("fewparticles", 100);
        resetparticles();
        initdecals();
    }
    void TearDown() override
    {
        resetparticles();
        initdecals();
        camera1 = oldcamera;
        canemit = false;
    }
    // The clock moves first, so the renderers update at the new time. Tests call this before they
    // read vertices, since alpha and corners are checked as an update leaves them.
    static void step(int ms) { lastmillis += ms; loopi(NUMPARTS) parts[i]->update(); }
};

TEST_F(ParticleTest, FlagWordsAndKinds)
{
    // The array is sized by NUMPARTS, so a type added without an entry at the end is compared with
    // 0.
    static const uint words[NUMPARTS] = {
        0x1C300, 0x402, 0x1C400, 0x1C000, 0x5200, 0x41000, 0x41000, 0x41000, 0x1001, 0x1808, 0x1007, 0x1007,
        0x1D000, 0x1D000, 0x5D800, 0x5D800, 0x5D800, 0xC0000, 0xC0000, 0x403, 0x405, 0x406, 0x9,
    };
    loopi(NUMPARTS)
    {
        EXPECT_EQ(words[i], parts[i]->type) << i;
        EXPECT_EQ(i == PART_BLOOD ? DECAL_BLOOD : 0, parts[i]->collide) << i;
        // The low byte is the kind: 0x402 is kind 2. Kinds up to PT_TRAIL live in vertex arrays,
        // so the order of that enum matters.
        EXPECT_EQ((words[i] & 0xFF) <= PT_TRAIL, parts[i]->usesvertexarray()) << i;
    }
}

// fills a type one past its budget and returns what it holds
static int fillpast(int type, int budget)
{
    // One more than the budget is made, so a result equal to the budget shows that the array
    // stopped growing. It can't tell whether the last particle replaced another or was dropped.
    loopi(budget + 1) newparticle(vec(512, 512, 100), vec(0, 0, 1), 1000, type, 0xFFFFFF, 1);
    return liveparticles(type);
}

TEST_F(ParticleTest, BudgetsFollowTheSmallFlagAndAFullRendererReplaces)
{
    // One value lies below the general budget of 4000 and one above it: small types get 100 in the
    // first round, and 4000 rather than 20000 in the second.
    for(int few : { 100, 20000 })
    {
        setvar("fewparticles", few);
        loopi(NUMPARTS) if(parts[i]->usesvertexarray())
        {
            int budget = parts[i]->type & PT_FEW ? min(few, 4000) : 4000;
            EXPECT_EQ(budget, fillpast(i, budget)) << i << " few " << few;
        }
        clearparticles();
    }
    setvar("fewparticles", 100);
    // the 101st took one of the hundred slots: the oldest is gone from one of them
    loopi(100) newparticle(vec(float(i), 0, 100), vec(0, 0, 1), 1000, PART_BALL1, 0xFFFFFF, 1);
    // The first hundred have x from 0 to 99, so x = 1000 marks this one. Finding it once among a
    // hundred live particles proves replacement, which the count alone would not.
    newparticle(vec(1000, 0, 100), vec(0, 0, 1), 1000, PART_BALL1, 0xFFFFFF, 1);
    int found = 0;
    loopi(liveparticles(PART_BALL1)) if(getparticle(PART_BALL1, i)->o.x == 1000) found++;
    EXPECT_EQ(100, liveparticles(PART_BALL1));
    EXPECT_EQ(1, found);
}

TEST_F(ParticleTest, RaisingTheBudgetEmptiesOnlyTheVertexArrays)
{
    particle_splash(PART_SMOKE, 20, 1000, vec(512, 512, 100));
    particle_text(vec(512, 512, 150), "hello", PART_TEXT);
    ASSERT_EQ(20, liveparticles(PART_SMOKE));
    setvar("maxparticles", 5000);
    EXPECT_EQ(0, liveparticles(PART_SMOKE));
    EXPECT_EQ(1, liveparticles(PART_TEXT));
    // Asks for 5001, so the count of 5000 shows the new budget in force after the arrays were
    // emptied.
    fillpast(PART_SMOKE, 5000);
    EXPECT_EQ(5000, liveparticles(PART_SMOKE));
}

TEST_F(ParticleTest, RemovingTrackedParticlesTouchesOnlyTrackedTypes)
{
    // These serve as owners by address alone; two are needed to see that removal by owner leaves
    // the other's particles in place.
    physent a, b;
    // blood reads the trailing field as its collision height, not as an owner
    auto flared = [](int i) { return i != PART_LENS_FLARE && i != PART_BLOOD; };
    loopi(NUMPARTS) if(flared(i))
    {
        particle_flare(vec(512, 512, 100), vec(520, 512, 100), 1000, i, 0xFFFFFF, 1, &a);
        particle_flare(vec(512, 512, 100), vec(520, 512, 100), 1000, i, 0xFFFFFF, 1, &b);
    }
    removetrackedparticles(&a);
    step(1);
    // Tracked types keep the flare of b, untracked ones keep both. The count comes after an
    // update, so the test doesn't depend on whether removal takes effect at once or at the next
    // update.
    loopi(NUMPARTS) if(flared(i)) { EXPECT_EQ(parts[i]->type & PT_TRACK ? 1 : 2, liveparticles(i)) << i; }
    // NULL stands for every owner: the flares of b go too, although b was not named.
    removetrackedparticles(NULL);
    step(1);
    loopi(NUMPARTS) if(flared(i))
    {
        // The tracked types are spelled out here instead of read from the flag, so a flag lost or
        // added by mistake fails. The range relies on the muzzle flashes being consecutive.
        bool tracked = i == PART_LIGHTNING || (i >= PART_MUZZLE_FLASH1 && i <= PART_MUZZLE_FLASH3);
        EXPECT_EQ(tracked ? 0 : 2, liveparticles(i)) << i;
    }
    // lens flares store nothing the caller could write to
    particle_flare(vec(512, 512, 100), vec(520, 512, 100), 1000, PART_LENS_FLARE, 0xFFFFFF, 1, &a);
    EXPECT_EQ(0, liveparticles(PART_LENS_FLARE));
}

TEST_F(ParticleTest, SplashFadesAndTrailLengths)
{
    particle_splash(PART_SPARK, 12, 100, vec(512, 512, 100), 0xFFFFFF, 1, 10);
    ASSERT_EQ(12, liveparticles(PART_SPARK));
    loopi(12)
    {
        // Twelve particles spread their fades evenly from 300, three times the fade passed in,
        // down to 1, in integer steps. For i = 1, 299 / 11 is 27, which gives 273; for i = 11 it
        // is 300 - 299 = 1.
        EXPECT_EQ(300 - (i * 299) / 11, getparticle(PART_SPARK, i)->fade) << i;
        vec v = getparticle(PART_SPARK, i)->d;
        // 100 is the square of the last argument, 10, which bounds the speed.
        EXPECT_LE(v.squaredlen(), 100.0f);
    }
    EXPECT_EQ(273, getparticle(PART_SPARK, 1)->fade);
    clearparticles();
    particle_splash(PART_SPARK, 9, 100, vec(512, 512, 100));
    // With nine particles no even spacing is expected, just fades within 1 to 300.
    loopi(9) { EXPECT_GE(getparticle(PART_SPARK, i)->fade, 1); EXPECT_LE(getparticle(PART_SPARK, i)->fade, 300); }
    // too far from the camera
    clearparticles();
    particle_splash(PART_SPARK, 9, 100, vec(512, 512 + 2000, 100));
    EXPECT_EQ(0, liveparticles(PART_SPARK));

    vec from(100, 100, 100);
    // A trail has at least one particle, however short: over 0.3 units it sits on the end point.
    // Working on vec(from) leaves from itself unchanged for the longer trail.
    particle_trail(PART_SMOKE, 100, from, vec(from).add(vec(0.3f, 0, 0)));
    ASSERT_EQ(1, liveparticles(PART_SMOKE));
    EXPECT_EQ(vec(from).add(vec(0.3f, 0, 0)), getparticle(PART_SMOKE, 0)->o);
    clearparticles();
    particle_trail(PART_SMOKE, 100, from, vec(from).add(vec(0, 1000, 0)));
    EXPECT_EQ(500, liveparticles(PART_SMOKE));
}

TEST_F(ParticleTest, ZeroDivisorsMakeNothing)
{
    vec p(512, 512, 100);
    particle_splash(PART_SPARK, 12, 100, p, 0xFFFFFF, 1, 0);
    particle_splash(PART_SPARK, 12, 0, p);
    regular_particle_splash(PART_SPARK, 5, 0, p);
    particle_trail(PART_SMOKE, 0, p, vec(p).add(vec(10, 0, 0)));
    // The zero here is the fade; the next loop zeroes the argument after the type instead. One
    // total at the end is enough, since any call that added a particle would raise it.
    for(int shape : { 0, 12, 15, 18, 21 }) regularshape(PART_SPARK, 10, 0xFFFFFF, shape, 10, 0, p, 1, 0);
    for(int shape : { 12, 15, 18 }) regularshape(PART_SPARK, 0, 0xFFFFFF, shape, 10, 100, p, 1, 0);
    EXPECT_EQ(0, liveparticles());
}

TEST_F(ParticleTest, FireballGrowthAndCulledShapes)
{
    particle_fireball(vec(512, 512, 100), 12, PART_EXPLOSION, -1, 0xFF8080, 4);
    const particle *f = getparticle(PART_EXPLOSION, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(200, f->fade);
    // The growth left is the largest size less the starting size, 12 - 4 = 8. The fade passed was
    // -1, so the 200 above was chosen by the function.
    EXPECT_FLOAT_EQ(8, f->val);

    // sphere shapes start at p: half the culling distance away keeps about (1 - 0.3 / 0.8)² of them
    clearparticles();
    // Additions are counted instead of live particles, because the budget of 4000 would hide how
    // many of the 100000 passed the culling.
    addedparticles = 0;
    int dist = getvar("maxparticledistance") / 2;
    regularshape(PART_SPARK, 10, 0xFFFFFF, 21 | 0x40, 100000, 100, vec(cam.pos).add(vec(float(dist), 0, 0)), 1, 0);
    // 1 - 0.3 / 0.8 is 0.625, and its square 0.390625. With 100000 tries the random spread is
    // about 0.0015, so 0.01 leaves ample room.
    EXPECT_NEAR(0.390625, addedparticles / 100000.0, 0.01);
    addedparticles = 0;
    regularshape(PART_SPARK, 10, 0xFFFFFF, 21 | 0x40, 10000, 100, vec(cam.pos).add(vec(float(2 * dist + 10), 0, 0)), 1, 0);
    EXPECT_LE(addedparticles, 5);
    // off the emission tick nothing comes
    canemit = false;
    addedparticles = 0;
    // Placed right at the camera, so distance can't be what stops it.
    regularshape(PART_SPARK, 10, 0xFFFFFF, 21, 100, 100, cam.pos, 1, 0);
    EXPECT_EQ(0, addedparticles);
}

TEST_F(ParticleTest, FadeFormulasByKind)
{
    // a still part particle and a tape, both with fade 1000
    newparticle(vec(512, 512, 100), vec(0, 0, 1), 1000, PART_STEAM, 0xFFFFFF, 1);
    newparticle(vec(512, 512, 100), vec(520, 512, 100), 1000, PART_STREAK, 0xFFFFFF, 1);
    struct fadecase { int age, part, tape; };
    // part: 4 (255 - age 256 / 1000) capped; tape: 255 - age 256 / 1000
    const fadecase cases[] = { { 0, 255, 255 }, { 700, 255, 76 }, { 800, 204, 51 }, { 500, 255, 127 }, { 990, 8, 2 } };
    int born = lastmillis;
    for(const fadecase &c : cases)
    {
        // Stops one millisecond short because step(1) adds the last one. The ages jump back from
        // 800 to 500, which works as alpha follows from the birth time and the clock, with nothing
        // accumulated.
        lastmillis = born + c.age - 1;
        step(1);
        ASSERT_EQ(1, liveparticles(PART_STEAM)) << c.age;
        EXPECT_EQ(c.part, getparticleverts(PART_STEAM, 0)->alpha) << c.age;
        EXPECT_EQ(c.tape, getparticleverts(PART_STREAK, 0)->alpha) << c.age;
    }
    // past its end it is drawn once more, invisible, then gone
    lastmillis = born + 999;
    // At age 1000 the formula gives 255 - 256 = -1. It has to be held at 0, as -1 stored in a byte
    // would become 255, fully opaque.
    step(1);
    ASSERT_EQ(1, liveparticles(PART_STEAM));
    EXPECT_EQ(0, getparticleverts(PART_STEAM, 0)->alpha);
    step(1);
    EXPECT_EQ(0, liveparticles(PART_STEAM));
    EXPECT_EQ(0, liveparticles(PART_STREAK));
    // fade 1: drawn once at full strength
    newparticle(vec(512, 512, 100), vec(0, 0, 1), 1, PART_STEAM, 0xFFFFFF, 1);
    step(1);
    ASSERT_EQ(1, liveparticles(PART_STEAM));
    EXPECT_EQ(255, getparticleverts(PART_STEAM, 0)->alpha);
    step(1);
    EXPECT_EQ(0, liveparticles(PART_STEAM));
}

TEST_F(ParticleTest, QuadCornersFaceTheCameraAndRotationZeroIsPlain)
{
    int plainfound = 0;
    // Enough to meet each of the 32 rotations with near certainty if they are drawn evenly, and
    // well inside the budget for smoke.
    loopi(400) newparticle(vec(512, 512, 100), vec(0, 0, 1), 1000, PART_SMOKE, 0xFFFFFF, 2);
    newparticle(vec(512, 512, 100), vec(0, 0, 1), 1000, PART_BALL1, 0xFFFFFF, 2);
    step(1);
    vec o(512, 512, 100);
    // the unrotated corners: up - right, up + right, right - up, -(up + right)
    const vec plain[4] = { vec(-2, 0, 2), vec(2, 0, 2), vec(2, 0, -2), vec(-2, 0, -2) };
    const partvert *b = getparticleverts(PART_BALL1, 0);
    loopk(4) EXPECT_LT(vec(b[k].pos).sub(o).dist(plain[k]), 1e-5f) << k;
    loopi(400)
    {
        const particle *p = getparticle(PART_SMOKE, i);
        const partvert *v = getparticleverts(PART_SMOKE, i);
        // Bits 2 to 6 of the flags hold the rotation in steps of 11.25 degrees. Rotation 8 is 90
        // degrees and takes the corner (-2, 0, 2) to (-2, 0, -2).
        float angle = ((p->flags >> 2) & 31) * 2 * M_PI / 32;
        loopk(4)
        {
            vec c = plain[k], want(c.x * cosf(angle) - c.z * sinf(angle), 0, c.x * sinf(angle) + c.z * cosf(angle));
            EXPECT_LT(vec(v[k].pos).sub(o).dist(want), 1e-4f) << i << " " << k;
        }
        if(!((p->flags >> 2) & 31)) plainfound++;
    }
    // Without this, the loop could pass with rotation 0 absent from the sample.
    EXPECT_GT(plainfound, 0);
}

TEST_F(ParticleTest, BloodOnTheFloorLeavesItsQuarterAsADecal)
{
    // straight down onto the floor at height 64
    particle_splash(PART_BLOOD, 1, 1000, vec(512, 512, 70), 0x60FFFF, 1.5f, 1, 1);
    ASSERT_EQ(1, liveparticles(PART_BLOOD));
    const particle *p = getparticle(PART_BLOOD, 0);
    // For blood, val is the height at which it collides: one unit above the floor at 64, thus 65.
    EXPECT_NEAR(70 - 6 + 1, p->val, 0.2f);
    // Read before stepping, while the particle is known to be live; bits 5 and 6 choose the
    // quarter of the texture.
    int quarter = (p->flags >> 5) & 3;
    // The time limit makes a drop that misses the floor fail the next line instead of looping
    // forever.
    for(int t = 0; t < 3000 && seendecals().empty(); t += 10) step(10);
    ASSERT_EQ(1, seendecals().length());
    EXPECT_EQ(DECAL_BLOOD, seendecals()[0].type);
    EXPECT_EQ(quarter, seendecals()[0].variant);
    EXPECT_NEAR(64, seendecals()[0].center.z, 0.2f);
    // read back from the mark's vertices, so only nearly exact
    EXPECT_NEAR(3, seendecals()[0].radius, 0.001f);
    EXPECT_EQ(bvec(0x60, 0xFF, 0xFF), seendecals()[0].color);
    // drawn invisible in that update (premultiplied to black), gone at the next
    ASSERT_EQ(1, liveparticles(PART_BLOOD));
    const partvert *v = getparticleverts(PART_BLOOD, 0);
    EXPECT_EQ(bvec(0, 0, 0), v->color);
    step(10);
    EXPECT_EQ(0, liveparticles(PART_BLOOD));
    // Still one: the dying particle must not stamp a second mark.
    EXPECT_EQ(1, seendecals().length());
}

TEST_F(ParticleTest, CopiedTextIsOwnedAndFreedOnce)
{
    char text[] = "copied";
    particle_textcopy(vec(512, 512, 150), text, PART_TEXT);
    particle_text(vec(512, 512, 150), text, PART_TEXT);
    ASSERT_EQ(2, liveparticles(PART_TEXT));
    // The newest text comes first, so the shared one, made last, has index 0.
    const particle *shared = getparticle(PART_TEXT, 0), *owned = getparticle(PART_TEXT, 1);
    EXPECT_EQ(text, shared->text);
    EXPECT_NE(text, owned->text);
    EXPECT_STREQ("copied", owned->text);
    EXPECT_EQ(1, owned->flags);
    clearparticles();
    // The second call would free the copy again if the first had left it listed. owned dangles
    // from here on.
    clearparticles();
    // too far, or text switched off
    particle_textcopy(vec(512, 512, 200 + 129), text, PART_TEXT);
    setvar("particletext", 0);
    particle_textcopy(vec(512, 512, 150), text, PART_TEXT);
    // SetUp doesn't set this variable, so it must be restored for later tests.
    setvar("particletext", 1);
    EXPECT_EQ(0, liveparticles(PART_TEXT));
}

TEST_F(ParticleTest, NothingIsMadeOnceTheGameIsDrawn)
{
    renderedgame = true;
    EXPECT_FALSE(canaddparticles());
    particle_splash(PART_SPARK, 5, 100, vec(512, 512, 100));
    particle_fireball(vec(512, 512, 100), 12, PART_EXPLOSION);
    particle_icon(vec(512, 512, 100), 1, 2, PART_HUD_ICON);
    renderedgame = false;
    EXPECT_EQ(0, liveparticles());
    EXPECT_TRUE(canaddparticles());
    // The same call as above now succeeds, so the flag was what held it back.
    particle_icon(vec(512, 512, 100), 1, 2, PART_HUD_ICON);
    step(1);
    // Column 1 and row 2 of a four by four sheet pack into 9. The cell then spans u from 1/4 to
    // 2/4 and v from 2/4 to 3/4, seen at the opposite corners 0 and 2.
    EXPECT_EQ(1 + 4 * 2, getparticle(PART_HUD_ICON, 0)->flags);
    const partvert *v = getparticleverts(PART_HUD_ICON, 0);
    EXPECT_FLOAT_EQ(0.25f, v[0].u);
    EXPECT_FLOAT_EQ(0.5f, v[0].v);
    EXPECT_FLOAT_EQ(0.5f, v[2].u);
    EXPECT_FLOAT_EQ(0.75f, v[2].v);
}

}
