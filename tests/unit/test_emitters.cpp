// The map's particle entities run as emitters with stepped game time and
// seeded random numbers, read back from the particle renderers: emission
// ticks, the effects by first attribute, culling and replay, measuring, the
// editor's labels and the attribute summaries.
#include <gtest/gtest.h>
#include "octatest.h"
#include "particlestest.h"

namespace {

struct EmitterTest : ::testing::Test
{
    physent cam, *oldcamera = NULL;
    bool oldedit = false;
    plane oldplanes[5];
    float oldfogdist = 0;
    uchar *oldpvs = NULL;
    void SetUp() override
    {
        resetworld(10);
        clearents();
        oldcamera = camera1;
        cam.pos = vec(512, 480, 100);
        camera1 = &cam;
        camright = vec(1, 0, 0);
        camup = vec(0, 0, 1);
        lastmillis = 1000;
        renderedgame = shadowmapping = false;
        oldedit = editmode;
        editmode = false;
        seedMT(4321);
        execute("maxparticles 4000; emitmillis 17; seedparticles 3000; cullparticles 1; replayparticles 1; showparticles 1; particletext 1");
        resetparticles();
        lastemitframe = 0;
        // no view frustum, fog or visibility set left over from other tests
        loopi(5) { oldplanes[i] = vfcP[i]; vfcP[i] = plane(0, 0, 0, 0); }
        oldfogdist = vfcDfog;
        vfcDfog = 1e16f;
        oldpvs = curpvs;
        curpvs = NULL;
    }
    void TearDown() override
    {
        loopi(5) vfcP[i] = oldplanes[i];
        vfcDfog = oldfogdist;
        curpvs = oldpvs;
        clearents();
        resetparticles();
        emitters.setsize(0);
        camera1 = oldcamera;
        editmode = oldedit;
        canemit = false;
    }
    static extentity &addent(int type, const vec &o, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
    {
        extentity &e = *entities::newentity();
        memset((void *)&e, 0, sizeof(entity));
        e.type = uchar(type);
        e.o = o;
        e.attr1 = short(a1);
        e.attr2 = short(a2);
        e.attr3 = short(a3);
        e.attr4 = short(a4);
        e.attr5 = short(a5);
        entities::getents().add(&e);
        return e;
    }
    // one effect made on an emission tick
    static void makeone(extentity &e) { canemit = true; makeparticles(e); }
};

const vec at(512, 512, 100);

struct tickcase { int millis; bool emits; int frame; };
const tickcase tickcases[] =
{
    { 10, false, 0 }, { 16, false, 0 }, { 17, true, 17 }, { 40, true, 34 }, { 50, false, 34 }, { 51, true, 51 },
    { 52, false, 51 }, { 100, true, 85 }, { 101, false, 85 }, { 102, true, 102 },
};

TEST_F(EmitterTest, TicksOpenOnMultiplesOfTheTickLength)
{
    for(const tickcase &c : tickcases)
    {
        lastmillis = c.millis;
        updateparticles();
        EXPECT_EQ(c.emits, canemit) << c.millis;
        EXPECT_EQ(c.frame, lastemitframe) << c.millis;
        EXPECT_EQ(0, lastemitframe % 17) << c.millis;
    }
    // game time standing still opens no tick
    lastmillis = 102;
    updateparticles();
    EXPECT_FALSE(canemit);
}

TEST_F(EmitterTest, AllZeroFireBurnsWithItsDefaultsAndSmokeAbove)
{
    extentity &fire = addent(ET_PARTICLES, at);
    makeone(fire);
    ASSERT_EQ(3, liveparticles(PART_FLAME));
    loopi(3)
    {
        const particle &p = *getparticle(PART_FLAME, i);
        EXPECT_LE(fabsf(p.o.x - at.x), 1.5f);
        EXPECT_LE(fabsf(p.o.y - at.y), 1.5f);
        EXPECT_EQ(at.z, p.o.z);
        EXPECT_EQ(0x903020, particlecolour(p));
        // size 2 times the smaller of radius 1.5 and height 0.5, rising at height times the speed
        EXPECT_FLOAT_EQ(1.0f, p.size);
        EXPECT_FLOAT_EQ(100.0f, p.d.z);
        EXPECT_LE(p.fade, 300);
    }
    ASSERT_EQ(1, liveparticles(PART_SMOKE));
    const particle &smoke = *getparticle(PART_SMOKE, 0);
    EXPECT_EQ(at.z + 2, smoke.o.z);
    EXPECT_EQ(0x303020, particlecolour(smoke));
    // off a tick a flame adds nothing
    canemit = false;
    makeparticles(fire);
    EXPECT_EQ(3, liveparticles(PART_FLAME));
}

struct colourcase { int attr, colour; };
const colourcase colourcases[] = { { 0xFFF, 0xFFFFFF }, { 0, 0x0F0F0F }, { 0xF80, 0xFF8F0F }, { 0x123, 0x1F2F3F } };

TEST_F(EmitterTest, MeterClampsItsBarAndTwelveBitColoursExpand)
{
    for(const colourcase &c : colourcases) EXPECT_EQ(c.colour, attrcolour(c.attr)) << c.attr;
    struct metercase { int attr2, progress; };
    const metercase meters[] = { { 150, 100 }, { -5, 0 }, { 40, 40 } };
    for(const metercase &m : meters)
    {
        resetparticles();
        extentity &e = addent(ET_PARTICLES, at, PARTICLES_METER, m.attr2, 0xF00, 0x00F);
        makeone(e);
        ASSERT_EQ(1, liveparticles(PART_METER));
        const particle &p = *getparticle(PART_METER, 0);
        EXPECT_EQ(m.progress, p.progress) << m.attr2;
        EXPECT_EQ(0xFF0F0F, particlecolour(p));
        EXPECT_EQ(0x0F, p.color2[0]);
        EXPECT_EQ(0xFF, p.color2[2]);
    }
}

TEST_F(EmitterTest, TapesInDirectionAndShapeModes)
{
    // direction 3 is -z: one streak from the entity 10 down
    extentity &down = addent(ET_PARTICLES, at, PARTICLES_TAPE, 3, 9);
    makeone(down);
    ASSERT_EQ(1, liveparticles(PART_STREAK));
    EXPECT_EQ(at, getparticle(PART_STREAK, 0)->o);
    EXPECT_EQ(vec(at.x, at.y, at.z - 10), getparticle(PART_STREAK, 0)->d);

    struct dircase { int dir; vec end; };
    const dircase dirs[] = { { 0, vec(0, 0, 1) }, { 1, vec(1, 0, 0) }, { 2, vec(0, 1, 0) }, { 4, vec(-1, 0, 0) }, { 5, vec(0, -1, 0) } };
    for(const dircase &c : dirs)
    {
        resetparticles();
        extentity &e = addent(ET_PARTICLES, at, PARTICLES_LIGHTNING, c.dir, 4);
        makeone(e);
        ASSERT_EQ(1, liveparticles(PART_LIGHTNING)) << c.dir;
        EXPECT_EQ(vec(c.end).mul(5).add(at), getparticle(PART_LIGHTNING, 0)->d) << c.dir;
    }

    // a negative direction names no axis: nothing, for every effect that takes one
    resetparticles();
    for(int effect : { PARTICLES_STEAM_VENT, PARTICLES_FOUNTAIN, PARTICLES_TAPE, PARTICLES_LIGHTNING, PARTICLES_STEAM, PARTICLES_WATER })
    {
        extentity &e = addent(ET_PARTICLES, at, effect, -2, 9);
        makeone(e);
    }
    EXPECT_EQ(0, liveparticles());

    // shape 21: five streaks a tick from the centre to a sphere of radius attr3 + 1
    extentity &sphere = addent(ET_PARTICLES, at, PARTICLES_TAPE, 256 + 21, 9);
    makeone(sphere);
    ASSERT_EQ(5, liveparticles(PART_STREAK));
    loopi(5)
    {
        const particle &p = *getparticle(PART_STREAK, i);
        EXPECT_EQ(at, p.o);
        EXPECT_NEAR(10, p.d.dist(at), 1e-3f);
    }
    canemit = false;
    makeparticles(sphere);
    EXPECT_EQ(5, liveparticles(PART_STREAK));
}

TEST_F(EmitterTest, UnknownEffectOwnsItsTextOutsideTheEditor)
{
    extentity &e = addent(ET_PARTICLES, at, 99);
    makeone(e);
    ASSERT_EQ(1, liveparticles(PART_TEXT));
    const particle &p = *getparticle(PART_TEXT, 0);
    EXPECT_STREQ("particles 99?", p.text);
    EXPECT_EQ(0x6496FF, particlecolour(p));
    editmode = true;
    resetparticles();
    makeone(e);
    EXPECT_EQ(0, liveparticles(PART_TEXT));
}

TEST_F(EmitterTest, EditorLabelsEveryEntityWithItsOwnCopy)
{
    addent(ET_LIGHT, vec(500, 500, 100), 64, 255, 255, 255);
    addent(ET_PLAYERSTART, vec(520, 500, 100));
    addent(ET_EMPTY, vec(530, 500, 100));
    addent(ET_PARTICLES, at, 99);
    editmode = true;
    lastmillis = 1700;
    updateparticles();
    // every entity but the empty one, in the green of unselected ones
    ASSERT_EQ(3, liveparticles(PART_TEXT));
    vector<const char *> texts;
    loopi(3)
    {
        const particle &p = *getparticle(PART_TEXT, i);
        EXPECT_EQ(0x1EC850, particlecolour(p));
        texts.add(p.text);
    }
    loopi(3) loopj(3) if(i != j) { EXPECT_NE(texts[i], texts[j]); }
    loopi(3)
    {
        // the name buffer is shared: a label borrowing it would change with the next name
        EXPECT_NE(entname(*entities::getents()[0]), texts[i]);
    }
    bool light = false;
    loopi(3) if(!strncmp(texts[i], entities::entname(ET_LIGHT), strlen(entities::entname(ET_LIGHT)))) light = true;
    EXPECT_TRUE(light);
    // the editor's markers on the tick
    EXPECT_EQ(3 * 2, liveparticles(PART_EDIT));
}

TEST_F(EmitterTest, CulledEmitterReplaysItsLongestFade)
{
    // smoke of radius and height 1: fades up to 2000
    addent(ET_PARTICLES, at, PARTICLES_SMOKE, 100, 100, 0x888);
    seedparticles();
    ASSERT_EQ(1, emitters.length());
    particleemitter &pe = emitters[0];
    EXPECT_GT(pe.maxfade, 1500);
    EXPECT_LE(pe.maxfade, 2000);
    EXPECT_EQ(-3000, pe.lastemit);
    EXPECT_GT(pe.radius, 0);
    EXPECT_LE(pe.cullmin.x, int(at.x));
    EXPECT_GE(pe.cullmin.x + pe.cullsize.x, int(at.x));
    pe.maxfade = 2000;

    // the fog pulled in front of the camera hides the emitter for five seconds
    float oldfog = vfcDfog;
    vfcDfog = -10000;
    for(lastmillis = 1000; lastmillis < 6000; lastmillis += 17) updateparticles();
    EXPECT_EQ(0, liveparticles(PART_SMOKE));
    EXPECT_GT(pe.lastcull, pe.lastemit);
    vfcDfog = oldfog;
    updateparticles();
    EXPECT_NEAR(2000 / 17, emitreplays, 1);
    // particles born up to 2000 ms ago, none of them before that
    int oldest = lastmillis;
    loopi(liveparticles(PART_SMOKE)) oldest = min(oldest, getparticle(PART_SMOKE, i)->millis);
    EXPECT_GE(oldest, lastmillis - 2000);
    EXPECT_LT(oldest, lastmillis - 1500);
    // once caught up it runs plainly
    lastmillis += 17;
    updateparticles();
    EXPECT_EQ(0, emitreplays);
}

TEST_F(EmitterTest, FarEmitterOfAMapKeepsBoundsThatFitAnInt)
{
    // a map file may put an entity anywhere
    addent(ET_PARTICLES, vec(8.8e12f, -8.8e12f, 512), PARTICLES_SMOKE, 100, 100, 0x888);
    seedparticles();
    ASSERT_EQ(1, emitters.length());
    const particleemitter &pe = emitters[0];
    EXPECT_EQ(int(1e9f), pe.cullmin.x);
    EXPECT_EQ(0, pe.cullsize.x);
    EXPECT_EQ(int(-1e9f), pe.cullmin.y);
    EXPECT_GE(pe.cullsize.z, 0);
    updateparticles();
}

TEST_F(EmitterTest, SeedingTimeDecidesMeasuringAndReplay)
{
    // no seeding: never measured, so never culled and never replayed
    execute("seedparticles 0");
    addent(ET_PARTICLES, at, PARTICLES_SMOKE, 100, 100, 0x888);
    seedparticles();
    ASSERT_EQ(1, emitters.length());
    EXPECT_EQ(-1, emitters[0].maxfade);
    float oldfog = vfcDfog;
    vfcDfog = -10000;
    lastmillis = 5000;
    updateparticles();
    vfcDfog = oldfog;
    EXPECT_EQ(0, emitreplays);
    EXPECT_EQ(5000, emitters[0].lastemit);
    // a seeding time below ten still ends, and measures
    execute("seedparticles 5");
    seedparticles();
    EXPECT_GE(emitters[0].maxfade, 0);
    EXPECT_EQ(-5, emitters[0].lastemit);
    // a changed entity rebuilds the list unmeasured at the next update
    clearparticleemitters();
    EXPECT_TRUE(regenemitters);
    updateparticles();
    ASSERT_EQ(1, emitters.length());
    EXPECT_EQ(-1, emitters[0].maxfade);
}

struct printcase { int a1, a2, a3, a4, a5; const char *out; };
const printcase printcases[] =
{
    { 5, 150, 0xF80, 0x00F, 0, "particles 5 150 0xF80 0x00F 0" },
    { 0, 0, 0, 0x903, 7, "particles 0 0 0 0x903 7" },
    { 3, 10, 0xABC, 4, 5, "particles 3 10 0xABC 4 5" },
    { 12, 100, 200, 0xFFF, 0, "particles 12 100 200 0xFFF 0" },
    { 1, 0, 0, 0, 0, NULL }, { 2, 0, 0, 0, 0, NULL }, { 13, 0, 0, 0, 0, NULL }, { -1, 0, 0, 0, 0, NULL },
};

TEST_F(EmitterTest, AttributeSummariesByEffect)
{
    ASSERT_STREQ("particles", entities::entname(ET_PARTICLES));
    for(const printcase &c : printcases)
    {
        extentity &e = addent(ET_PARTICLES, at, c.a1, c.a2, c.a3, c.a4, c.a5);
        char buf[260];
        const char *got = printparticles(e, buf, sizeof(buf));
        if(c.out) { EXPECT_STREQ(c.out, got) << c.a1; }
        else { EXPECT_EQ(NULL, got) << c.a1; }
    }
}

}
