// Particles drawn over a grey floor seen from above, alike on every render
// path: each renderer kind by its blend, the glare pass's share on the shader
// paths, fireballs inside and out, meters, flares.
#include "glwindow.h"
#include "slabfloor.h"

namespace {

physent partcam;
int particledraws = 0;

// the floor from 100 above looking down, the particles the callback makes drawn over it
template<class F> void drawparticles(vector<uchar> &pixels, F make, bool glare = false)
{
    drawworldfrom(partcam, vec(512, 512, 612), 0, -90);
    make();
    glaring = glare;
    int draws = glde;
    renderparticles(!glare);
    particledraws = glde - draws;
    glaring = false;
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

vec colourat(const vector<uchar> &p, int x, int y, int half = 2)
{
    vec sum(0, 0, 0);
    int n = 0;
    for(int j = y - half; j <= y + half; j++) for(int i = x - half; i <= x + half; i++)
    {
        const uchar *c = &p[3 * (j * TESTW + i)];
        sum.add(vec(c[0], c[1], c[2]));
        n++;
    }
    return sum.div(n);
}

static const vec centre(512, 512, 520);

TEST(ParticleGL, EachKindBlendsOverTheFloorItsOwnWay)
{
    REQUIRE_GL();
    foreachpath([&]() {
        particlefloor();
        vector<uchar> plain, drawn;
        drawparticles(plain, [] {});
        vec floor = colourat(plain, TESTW / 2, TESTH / 2);
        ASSERT_GT(floor.x, 30);
        ASSERT_LT(floor.x, 200);
        struct kind { int type, color; } kinds[] = { { PART_STEAM, 0x404040 }, { PART_BLOOD, 0xFFFFFF }, { PART_SMOKE, 0x404040 } };
        vec seen[3];
        loopi(3)
        {
            clearparticles();
            drawparticles(drawn, [&] { newparticle(centre, vec(0, 0, 0), 5000, kinds[i].type, kinds[i].color, 10); });
            seen[i] = colourat(drawn, TESTW / 2, TESTH / 2);
            EXPECT_NEAR(colourat(plain, 10, 10).x, colourat(drawn, 10, 10).x, 1) << i << " away from the particle";
        }
        // steam adds its quarter-strength grey, blood takes away, smoke covers most of the
        // floor with its own grey in the middle of its puff
        loopk(3) EXPECT_NEAR(min(floor[k] + 0xE0 / 4.0f, 255.0f), seen[0][k], 4) << k;
        loopk(3) EXPECT_LT(seen[1][k], floor[k] * 0.9f) << k;
        loopk(3) EXPECT_LT(fabsf(seen[2][k] - 0x40), 0.3f * fabsf(floor[k] - 0x40)) << k << ": " << seen[2][k] << " over " << floor[k];
        clearparticles();
    });
    camera1 = NULL;
}

// only the shader paths have a glare pass
TEST(ParticleGL, TheGlarePassDrawsOnlyGlaringTypesScaled)
{
    REQUIRE_GL();
    for(int glsl : { 0, 1 })
    {
        SCOPED_TRACE(glsl ? "glsl" : "assembly");
        shaderpath path(glsl);
        particlefloor();
        vector<uchar> plain, drawn;
        drawparticles(plain, [] {}, true);
        vec floor = colourat(plain, TESTW / 2, TESTH / 2);
        // steam carries no glare flag: left out
        drawparticles(drawn, [] { newparticle(centre, vec(0, 0, 0), 5000, PART_STEAM, 0xFFFFFF, 10); }, true);
        loopk(3) EXPECT_NEAR(floor[k], colourat(drawn, TESTW / 2, TESTH / 2)[k], 1) << k;
        // a dim spark is drawn at twice its colour
        clearparticles();
        drawparticles(drawn, [] { newparticle(centre, vec(0, 0, 0), 5000, PART_SPARK, 0x202020, 10); }, true);
        vec spark = colourat(drawn, TESTW / 2, TESTH / 2);
        EXPECT_NEAR(min(floor.x + 2 * 0x20 * 0xFF / 255.0f, 255.0f), spark.x, 5);
        clearparticles();
    }
    camera1 = NULL;
}

// draw calls of one frame with a fireball at the given height
static int fireballdraws(vector<uchar> &pixels, float z, float size)
{
    clearparticles();
    drawparticles(pixels, [&] { particle_fireball(vec(512, 512, z), size, PART_EXPLOSION, 5000, 0xFF8080, size); });
    return particledraws;
}

// The fireball's disc on the screen, wherever the path draws it from: a sphere
// on the shader paths, a hemisphere turned to the camera with explosion2d or on
// the fixed-function path, which breathes by up to a quarter of its size. From
// 72 above, a ball of size 20 spans 48 pixels of radius, 60 as it breathes out.
struct fireballcase { const char *name; int glsl, flat, outside, inside; };
const fireballcase fireballcases[] = {
    // the hemisphere inside draws its far side first in each of its two passes
    { "fixed function", -1, 0, 1, 4 },
    { "assembly sphere", 0, 0, 1, 2 }, { "assembly disc", 0, 1, 1, 4 },
    { "GLSL sphere", 1, 0, 1, 2 }, { "GLSL disc", 1, 1, 1, 4 },
};

TEST(ParticleGL, FireballsAreFilledOrangeDiscsDrawnTwiceAroundTheCamera)
{
    REQUIRE_GL();
    vector<uchar> plain, drawn;
    for(const fireballcase &c : fireballcases)
    {
        SCOPED_TRACE(c.name);
        fixedpath ff;
        shaderpath path(c.glsl);
        setvar("explosion2d", c.flat);
        particlefloor();
        // the discs' fire scrolled a quarter of its texture off its middle, both ways
        lastmillis = 5625;
        drawparticles(plain, [] {});
        EXPECT_EQ(c.outside, fireballdraws(drawn, 540, 20));
        // full fire over the inner half of the disc, all round, white hot where its four
        // times the texture saturates: the fire texture has no hole wherever it has scrolled to
        int cx = TESTW / 2, cy = TESTH / 2;
        loopi(16)
        {
            float a = i * 2 * M_PI / 16;
            for(float r : { 0.0f, 12.0f, 22.0f })
            {
                int x = cx + int(r * cosf(a)), y = cy + int(r * sinf(a));
                vec got = colourat(drawn, x, y, 1), floor = colourat(plain, x, y, 1);
                EXPECT_GT(got.x, min(floor.x + 100, 250.0f)) << "at " << r << " turned " << i;
                EXPECT_TRUE(got.x >= got.y - 2 && got.y >= got.z - 2) << got.x << " " << got.y << " " << got.z << " at " << r << " turned " << i;
            }
            // past its rim the floor as it was
            int x = cx + int(66 * cosf(a)), y = cy + int(66 * sinf(a));
            vec got = colourat(drawn, x, y, 1), floor = colourat(plain, x, y, 1);
            loopk(3) EXPECT_NEAR(floor[k], got[k], 2) << "outside, turned " << i;
        }
        // the camera inside the ball
        EXPECT_EQ(c.inside, fireballdraws(drawn, 600, 30));
        vec inside = colourat(drawn, cx, cy, 4), floor = colourat(plain, cx, cy, 4);
        EXPECT_GT(inside.x, floor.x + 20);
        // and it leaves the state as it found it
        clearparticles();
        vector<uchar> after;
        drawparticles(after, [] {});
        int worst = 0;
        loopi(after.length()) worst = max(worst, abs(int(after[i]) - int(plain[i])));
        EXPECT_LE(worst, 1);
        cleanupparticles();
    }
    setvar("explosion2d", 0);
    clearparticles();
    camera1 = NULL;
}

TEST(ParticleGL, MetersShowTheirFillAndTheRest)
{
    REQUIRE_GL();
    foreachpath([&]() {
        particlefloor();
        vector<uchar> full, empty;
        drawparticles(full, [] { particle_meter(centre, 1.0f, PART_METER, 5000, 0xFF0000, 0x0000FF, 8); });
        clearparticles();
        drawparticles(empty, [] { particle_meter(centre, 0.0f, PART_METER_VS, 5000, 0xFF0000, 0x0000FF, 8); });
        clearparticles();
        // progress 100: the fill colour from end to end of the bar's row; it stands half a line above its point
        auto isred = [](const vec &c) { return c.x > 180 && c.y < 80 && c.z < 80; };
        int cx = TESTW / 2, top = -1, bottom = -1;
        loopi(40) if(isred(colourat(full, cx, TESTH / 2 - 20 + i, 0))) { if(bottom < 0) bottom = TESTH / 2 - 20 + i; top = TESTH / 2 - 20 + i; }
        ASSERT_GE(bottom, 0);
        int cy = (top + bottom) / 2;
        int x1 = cx, x2 = cx;
        while(x1 > 0 && isred(colourat(full, x1 - 1, cy, 0))) x1--;
        while(x2 < TESTW - 1 && isred(colourat(full, x2 + 1, cy, 0))) x2++;
        // eight lines long and half a line of cap at each end, at 8/80 world units a font pixel, seen from 92 units
        float perunit = TESTW / (2 * 92 * tanf(70 / 2.0f * RAD) * TESTW / TESTH);
        EXPECT_NEAR(9 * FONTH * 8 / 80.0f * perunit, x2 - x1, 3);
        vec c = colourat(full, cx, cy, 0);
        EXPECT_LT(c.z, 30);
        // progress 0: the second colour across, a disc of the first at one end only
        vec e = colourat(empty, cx, cy, 0);
        EXPECT_GT(e.z, 180);
        EXPECT_LT(e.x, 30);
        int red = 0;
        for(int x : { x1 + 4, x2 - 4 }) if(isred(colourat(empty, x, cy, 0))) red++;
        EXPECT_EQ(1, red);
    });
    camera1 = NULL;
}

TEST(ParticleGL, FlaresFadeOffAxisStopAtWallsAndAtTheLimit)
{
    REQUIRE_GL();
    foreachpath([&]() {
        particlefloor();
        vector<uchar> pixels;
        drawparticles(pixels, [] {});
        setupflares();
        // on the view axis: full colour; at the square root of the cutoff away: black
        makeflare(vec(512, 512, 560), 200, 100, 50, false, false);
        makeflare(vec(512 + sqrtf(float(flarecutoff)) - 0.01f, 512, 560), 200, 100, 50, false, false);
        // under the floor: hidden
        makeflare(vec(512, 512, 400), 200, 100, 50, false, false);
        ASSERT_TRUE(getflare(1));
        EXPECT_FALSE(getflare(2));
        EXPECT_EQ(bvec(200, 100, 50), getflare(0)->color);
        EXPECT_EQ(bvec(0, 0, 0), getflare(1)->color);
        EXPECT_FLOAT_EQ(flaresize / 5.0f, getflare(0)->size);
        loopi(80) makeflare(vec(512, 512, 560), 200, 100, 50, false, false);
        EXPECT_TRUE(getflare(MAXFLARES - 1));
        EXPECT_FALSE(getflare(MAXFLARES));
        // no cutoff: no map lens flares; a sun still makes one
        setupflares();
        setvar("flarecutoff", 0);
        makeflare(vec(512, 512, 560), 200, 100, 50, false, false);
        EXPECT_FALSE(getflare(0));
        makeflare(vec(512, 512, 560), 200, 100, 50, true, true);
        ASSERT_TRUE(getflare(0));
        EXPECT_FLOAT_EQ(flaresize * 52 / 100.0f, getflare(0)->size);
        setvar("flarecutoff", 1000);
        // drawn over everything as a chain of glows through the middle of the view
        vector<uchar> lit;
        drawparticles(lit, [] { setupflares(); makeflare(vec(530, 512, 560), 255, 255, 255, false, false); });
        int brighter = 0;
        loopi(pixels.length()) if(lit[i] > pixels[i] + 20) brighter++;
        EXPECT_GT(brighter, 100);
        // not in the glare pass
        drawparticles(lit, [] { setupflares(); makeflare(vec(530, 512, 560), 255, 255, 255, false, false); }, true);
        vector<uchar> glareplain;
        drawparticles(glareplain, [] { setupflares(); }, true);
        int worst = 0;
        loopi(lit.length()) worst = max(worst, abs(int(lit[i]) - int(glareplain[i])));
        EXPECT_LE(worst, 1);
        setupflares();
    });
    camera1 = NULL;
}

// A child run, traced by apitrace: a frame of the floor, then one particle
// pass with blood, water drops, smoke and steam, or with nothing.
TEST(ParticleGL, DISABLED_TracedPassChild)
{
    REQUIRE_GL();
    shaderpath glsl(1);
    particlefloor();
    vector<uchar> pixels;
    drawparticles(pixels, [] {});
    if(getenv("PARTS")) for(int type : { PART_BLOOD, PART_WATER, PART_SMOKE, PART_STEAM }) newparticle(centre, vec(0, 0, 0), 5000, type, 0xFFFFFF, 4);
    glFinish();
    renderparticles(true);
    glFinish();
    printf("report: done\n");
}

TEST(ParticleGL, APassChangesBlendAndFogOnlyBetweenUnlikeRenderers)
{
    REQUIRE_GL();
    loopk(2)
    {
        fixedstring trace;
        formatstring(trace, "%s/particles%d.trace", tmpdir(), k);
        vector<uchar> out;
        tracechild(out, trace, k ? "PARTS=1" : "", "ParticleGL.DISABLED_TracedPassChild");
        ASSERT_TRUE(strstr((const char *)out.getbuf(), "report: done")) << (const char *)out.getbuf();
        // the state calls between the last two glFinish
        vector<uchar> dump;
        readcmd(dump, "apitrace dump --color=never '%s' 2>/dev/null | awk '/glFinish/ { last = cur; cur = \"\"; next } { cur = cur $0 \"\\n\" } END { printf \"%%s\", last }' | "
                      "grep -oE 'gl(BlendFunc|Fogfv|EnableClientState|DisableClientState|DepthMask|Enable|Disable)\\([^)]*\\)' | "
                      "sed -e 's/sfactor = //; s/dfactor = //; s/pname = //; s/, params = [^)]*//; s/array = //; s/cap = //; s/flag = //'", trace);
        dump.add(0);
        const char *text = (const char *)dump.getbuf();
        if(!k)
        {
            EXPECT_STREQ("", text) << "no particles, no state changed";
            continue;
        }
        const char *want =
            "glDepthMask(GL_FALSE)\n"
            "glEnable(GL_BLEND)\n"
            "glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)\n"
            // blood: arrays on, black fog, inverse multiply
            "glEnableClientState(GL_VERTEX_ARRAY)\n"
            "glEnableClientState(GL_TEXTURE_COORD_ARRAY)\n"
            "glEnableClientState(GL_COLOR_ARRAY)\n"
            "glFogfv(GL_FOG_COLOR)\n"
            "glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR)\n"
            // water drops: the real fog, alpha blending; smoke the same, nothing changes
            "glFogfv(GL_FOG_COLOR)\n"
            "glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)\n"
            // steam: black fog, additive
            "glFogfv(GL_FOG_COLOR)\n"
            "glBlendFunc(GL_SRC_ALPHA, GL_ONE)\n"
            // the end: fog back, arrays off, blending off, depth writes on
            "glFogfv(GL_FOG_COLOR)\n"
            "glDisableClientState(GL_VERTEX_ARRAY)\n"
            "glDisableClientState(GL_TEXTURE_COORD_ARRAY)\n"
            "glDisableClientState(GL_COLOR_ARRAY)\n"
            "glDisable(GL_BLEND)\n"
            "glDepthMask(GL_TRUE)\n";
        EXPECT_STREQ(want, text);
    }
}

}
