// The depth-effect ranges of fireballs set into a floor, seen from a test
// camera: which balls keep the four ranges and in what order, the scissor
// modes, the target freed and made again, and the colour format it starts
// from, also with float textures hidden from the driver.
#include "sceneview.h"

namespace {

// the lower half of the world solid: the floor's top at 512
void floorscene()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust01.png");
    loopi(4) { solidfaces(worldroot[i]); loopk(6) worldroot[i].texture[k] = 1; }
    allchanged(false);
}

const vec eye(512, 400, 540);

void lookahead()
{
    viewfrom(eye, 0, -10, 2048);
    visiblecubes();
}

// a fireball just born: radius 1.25 times its size while it has not grown
particle *fireball(const vec &o, float size = 4, float growth = 10, int type = PART_EXPLOSION)
{
    particle *p = newparticle(o, vec(0, 0, 1), 1000, type, 0xFF8040, size);
    p->val = growth;
    return p;
}

struct depthfxfixture : testing::Test
{
    void SetUp() override
    {
        REQUIRE_GL();
        floorscene();
        static bool inited = false;
        if(!inited) { particleinit(); inited = true; }
        clearparticles();
        lastmillis = 5000;
        execute("depthfx 1; depthfxscissor 2; depthfxparts 1; depthfxblend 16; depthfxmargin 16; depthfxbias 1");
        lookahead();
    }
    void TearDown() override { clearparticles(); numdepthfxranges = 0; execute("depthfxscissor 2"); }
};

TEST_F(depthfxfixture, NoFireballNoRangesNoPass)
{
    shaderpath path(1);
    lookahead();
    finddepthfxranges();
    EXPECT_EQ(0, numdepthfxranges);
    drawdepthfxtex();
    EXPECT_FALSE(binddepthfxtex());
    // a ball clear of the floor needs no depth either
    fireball(vec(512, 480, 600));
    finddepthfxranges();
    EXPECT_EQ(0, numdepthfxranges);
    // nor one too small to show an edge: 1.25 times its widest below the blend distance
    clearparticles();
    fireball(vec(512, 480, 513), 2, 4);
    finddepthfxranges();
    EXPECT_EQ(0, numdepthfxranges);
}

// the fixed-function path has no depth effects: a ball sunk in the floor gets no target to bind
TEST_F(depthfxfixture, TheFixedFunctionPathBindsNoTarget)
{
    fixedpath ff;
    lookahead();
    fireball(vec(512, 480, 512));
    numdepthfxranges = 0;
    drawdepthfxtex();
    EXPECT_EQ(0, numdepthfxranges);
    EXPECT_FALSE(binddepthfxtex());
    // the same ball on a shader path gets its range and the target
    shaderpath path(1);
    lookahead();
    drawdepthfxtex();
    EXPECT_EQ(1, numdepthfxranges);
    EXPECT_TRUE(binddepthfxtex());
}

// the depth of a ball's point nearest the camera, from the test's own view axis
float balldepth(const vec &o, float r)
{
    vec dir(0, cosf(-10 * RAD), sinf(-10 * RAD)), nearest = vec(eye).sub(o).normalize().mul(r).add(o);
    return vec(nearest).sub(eye).dot(dir);
}

TEST_F(depthfxfixture, FourNearestBallsKeepRangesAndEqualDepthGoesAfter)
{
    // made out of depth order, all half sunk in the floor
    const float ys[5] = { 530, 450, 510, 470, 490 };
    particle *balls[5];
    loopi(5) balls[i] = fireball(vec(512, ys[i], 512));
    finddepthfxranges();
    ASSERT_EQ(4, numdepthfxranges);
    const int nearest[4] = { 1, 3, 4, 2 };
    loopi(4)
    {
        EXPECT_EQ((void *)balls[nearest[i]], depthfxowners[i]) << i;
        EXPECT_NEAR(balldepth(vec(512, ys[nearest[i]], 512), 5), depthfxranges[i], 0.05f) << i;
        if(i) { EXPECT_LT(depthfxranges[i - 1], depthfxranges[i]); }
    }
    // the box holds every ball, also the one left without a range, with the margin around it
    EXPECT_NEAR(450 - 5 - 16, depthfxmin.y, 1e-3f);
    EXPECT_NEAR(530 + 5 + 16, depthfxmax.y, 1e-3f);

    // two balls mirrored across the view: the same depth, the one collected later after
    clearparticles();
    particle *left = fireball(vec(480, 480, 512)), *right = fireball(vec(544, 480, 512));
    finddepthfxranges();
    ASSERT_EQ(2, numdepthfxranges);
    EXPECT_EQ(depthfxranges[0], depthfxranges[1]);
    // the renderer hands back its newest first
    EXPECT_EQ((void *)right, depthfxowners[0]);
    EXPECT_EQ((void *)left, depthfxowners[1]);
    // blue balls follow in the same four slots
    fireball(vec(512, 440, 512), 4, 10, PART_EXPLOSION_BLUE);
    finddepthfxranges();
    ASSERT_EQ(3, numdepthfxranges);
    EXPECT_LT(depthfxranges[0], depthfxranges[1]);
}

TEST_F(depthfxfixture, ScissorByBallOrByTheWholeBox)
{
    // behind the camera, in the floor: outside the view, so no range whatever the mode
    fireball(vec(512, 300, 512));
    for(int mode : { 2, 1, 0 })
    {
        setvar("depthfxscissor", mode);
        finddepthfxranges();
        EXPECT_EQ(0, numdepthfxranges) << mode;
    }
    // one ball ahead: scissored to its own rectangle, or to the projected box with its margin
    clearparticles();
    fireball(vec(512, 480, 512));
    shaderpath path(1);
    lookahead();
    float area[3] = { 0, 0, 0 };
    for(int mode : { 2, 0 })
    {
        setvar("depthfxscissor", mode);
        drawdepthfxtex();
        ASSERT_EQ(1, numdepthfxranges) << mode;
        depthfxstate s = depthfxinfo();
        EXPECT_LT(s.scissorbox[0], s.scissorbox[2]) << mode;
        EXPECT_LT(s.scissorbox[1], s.scissorbox[3]) << mode;
        EXPECT_GT(s.scissorbox[0], -1) << mode;
        EXPECT_LT(s.scissorbox[2], 1) << mode;
        area[mode] = (s.scissorbox[2] - s.scissorbox[0]) * (s.scissorbox[3] - s.scissorbox[1]);
        EXPECT_TRUE(binddepthfxtex()) << mode;
    }
    EXPECT_GT(area[0], area[2] * 1.5f);
}

TEST_F(depthfxfixture, SizeChangeFreesAndRecreatesTheTarget)
{
    shaderpath path(1);
    lookahead();
    fireball(vec(512, 480, 512));
    setvar("depthfxsize", 7);
    drawdepthfxtex();
    depthfxstate s = depthfxinfo();
    ASSERT_NE(0u, s.texture);
    EXPECT_EQ(128, s.texwidth);
    setvar("depthfxsize", 8);
    EXPECT_EQ(0u, depthfxinfo().texture);
    EXPECT_EQ(0, depthfxinfo().texwidth);
    drawdepthfxtex();
    s = depthfxinfo();
    EXPECT_NE(0u, s.texture);
    EXPECT_EQ(256, s.texwidth);
    setvar("depthfxsize", 7);
}

TEST_F(depthfxfixture, DebugViewShowsTheTargetInTheHudCorner)
{
    shaderpath path(1);
    lookahead();
    // with the view on the target is drawn even without a ball: cleared to white
    setvar("debugdepthfx", 1);
    drawdepthfxtex();
    ASSERT_NE(0u, depthfxinfo().texture);
    glViewport(0, 0, TESTW, TESTH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, TESTW, TESTH, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    viewdepthfxtex();
    setvar("debugdepthfx", 0);
    vector<uchar> pixels;
    readrgba(pixels);
    // HUD origin top left: the quad is min(w, h) / 2 wide, h w / screen width high
    int w = min(screen->w, screen->h) / 2, h = w * screen->h / screen->w;
    auto at = [&](int x, int y) { return &pixels[((TESTH - 1 - y) * TESTW + x) * 4]; };
    EXPECT_GT(at(w / 2, h / 2)[0], 240);
    EXPECT_GT(at(w / 2, h / 2)[2], 240);
    EXPECT_LT(at(w + 10, h / 2)[0] + at(w / 2, h + 10)[0], 10);
}

struct startcase { bool tf, fbo, nvfb; int fp, precision, rect, filter, start; };
const startcase startcases[] =
{
    { true, true, true, 1, 0, 1, 0, 0 },
    { true, true, true, 1, 0, 1, 1, 1 },
    { true, true, false, 1, 0, 1, 0, 1 },
    { true, true, true, 1, 0, 0, 0, 1 },
    { true, true, true, 0, 1, 0, 1, 2 },
    { true, true, true, 0, 0, 0, 1, 3 },
    { false, true, true, 1, 1, 0, 1, 3 },
    { true, false, true, 1, 1, 0, 1, 3 },
};

TEST_F(depthfxfixture, FormatListStartsByWhatTheDriverOffers)
{
    bool tf = hasTF, fbo = hasFBO, nvfb = hasNVFB, tr = hasTR;
    int fp = fpdepthfx, precision = depthfxprecision, rect = depthfxrect, filter = depthfxfilter;
    for(const startcase &c : startcases)
    {
        hasTF = c.tf;
        hasFBO = c.fbo;
        hasNVFB = c.nvfb;
        hasTR = true;
        fpdepthfx = c.fp;
        depthfxprecision = c.precision;
        depthfxrect = c.rect;
        depthfxfilter = c.filter;
        EXPECT_EQ(c.start, depthfxformatstart()) << c.tf << c.fbo << c.nvfb << c.fp << c.precision << c.rect << c.filter;
    }
    hasTF = tf; hasFBO = fbo; hasNVFB = nvfb; hasTR = tr;
    fpdepthfx = fp; depthfxprecision = precision; depthfxrect = rect; depthfxfilter = filter;
}

// run again in a child with the driver hiding an extension: the start it finds
TEST(DepthFxGL, DISABLED_PrintsItsFormatStart)
{
    REQUIRE_GL();
    setvar("fpdepthfx", 1);
    setvar("depthfxfilter", 1);
    printf("depthfx start %d hasTF %d\n", depthfxformatstart(), int(hasTF));
}

TEST(DepthFxGL, FloatTexturesHiddenStartAtTheByteFormats)
{
    REQUIRE_GL();
    struct envcase { const char *env; int start; };
    const envcase cases[] = { { "", 1 }, { "MESA_EXTENSION_OVERRIDE=-GL_ARB_texture_float", 3 } };
    for(const envcase &c : cases)
    {
        vector<uchar> out;
        readcmd(out, "%s ASAN_OPTIONS=detect_leaks=0 /proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=DepthFxGL.DISABLED_PrintsItsFormatStart 2>&1",
                c.env, int(getpid()));
        out.add(0);
        const char *line = strstr((const char *)out.getbuf(), "depthfx start ");
        ASSERT_TRUE(line) << (const char *)out.getbuf();
        EXPECT_EQ(c.start, atoi(line + strlen("depthfx start "))) << c.env << ": " << line;
    }
}

}
