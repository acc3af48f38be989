// The projected shadow map on every render path: a health item over a floor
// slab casts a shadow that darkens the floor behind it, the map's texels stay
// put while the camera moves by less than a texel, no caster means no
// receivers and no receiver depth, and the direction, caster window and
// shadow colour follow their rules.
#include "sceneview.h"
#include "game.h"

namespace {

// a floor slab 448..512 with empty space under it, so its underside is a back face for the map
void slabworld()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust00.png");
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) solidcube(x, y, 448, 64, 1);
    allchanged(false);
    initlights();
    setvar("oqfrags", 0);
}

extentity *placeitem(const vec &o)
{
    extentity *e = entities::newentity();
    e->type = ET_HEALTH;
    e->o = o;
    e->spawned = 1;
    entities::getents().add(e);
    return e;
}

const vec itemat(512, 560, 520);
physent smcam;

// straight down onto the item from close above, +y up the screen
void look(const vec &pos)
{
    smcam.pos = pos;
    smcam.yaw = 0;
    smcam.pitch = -90;
    smcam.roll = 0;
    camera1 = &smcam;
    aspect = float(TESTW) / TESTH;
    fovy = 60;
    farplane = 2048;
    glViewport(0, 0, TESTW, TESTH);
    project(fovy, aspect, farplane);
    transplayer();
    readmatrices();
    setenvmatrix();
}

// the world as the frame draws it: the map is drawn inside the opaque pass
void frame(vector<uchar> &pixels, const vec &campos = vec(512, 560, 545))
{
    look(campos);
    clearworldframe();
    glFogf(GL_FOG_START, 5000);
    glFogf(GL_FOG_END, 90000);
    lastmillis = 1000;
    visiblecubes();
    // without framebuffer objects the frame draws the map into the back buffer before the world
    if(!hasFBO && shadowmap) rendershadowmap();
    clearworldframe();
    rendergeom();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

// the map's texels: RGBA on the shader paths, the depth alone on the
// fixed-function path, whose map is a depth texture
void readmap(vector<uchar> &texels)
{
    bool depth = renderpath == RENDERPATH_FIXEDFUNCTION;
    int n = shadowmaptex.texwidth * shadowmaptex.texheight * (depth ? 1 : 4);
    texels.setsize(0);
    texels.pad(n);
    glBindTexture(GL_TEXTURE_2D, shadowmaptex.rendertexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, depth ? GL_DEPTH_COMPONENT : GL_RGBA, GL_UNSIGNED_BYTE, texels.getbuf());
}

// pixels at least 30 levels darker than in the other frame, per channel sum
int darkened(const vector<uchar> &plain, const vector<uchar> &shadowed)
{
    int n = 0;
    for(int i = 0; i < plain.length(); i += 3)
        if(plain[i] + plain[i + 1] + plain[i + 2] - shadowed[i] - shadowed[i + 1] - shadowed[i + 2] > 90) n++;
    return n;
}

struct shadowmapfixture : testing::Test
{
    int saved[4];
    void SetUp() override
    {
        REQUIRE_GL();
        saved[0] = shadowmap; saved[1] = shadowmapsize; saved[2] = smdepthpeel; saved[3] = blurshadowmap;
        shadowdir = vec(0, 0.7071068f, 1);
        // the floor is lit by the ambient alone, which the derived shadow colour would not darken
        setvar("shadowmapambient", 1);
    }
    void TearDown() override
    {
        shadowmap = saved[0];
        setvar("shadowmapsize", saved[1]);
        smdepthpeel = saved[2];
        blurshadowmap = saved[3];
        clearents();
        setvar("shadowmapambient", 0);
        setvar("oqfrags", 8);
        camera1 = NULL;
    }
};

// the shadow's pixels on the path this process has: darkened, and below the centre
void expectshadow(const char *path, int atleast)
{
    SCOPED_TRACE(path);
    // unblurred: the item covers only a few texels of the smaller map without framebuffer objects
    blurshadowmap = 0;
    slabworld();
    placeitem(itemat);
    vector<uchar> plain, shadowed;
    shadowmap = 0;
    frame(plain);
    shadowmap = 1;
    frame(shadowed);
    EXPECT_EQ(1, shadowmapcasters);
    int n = darkened(plain, shadowed);
    EXPECT_GT(n, atleast) << "the floor in the item's shadow";
    EXPECT_LT(n, TESTW * TESTH / 4) << "and only there";
    // light comes from +y, so the shadow falls towards -y, below the screen centre
    int above = 0, below = 0;
    for(int y = 0; y < TESTH; y++) for(int x = 0; x < TESTW; x++)
    {
        int i = 3 * (y * TESTW + x);
        if(plain[i] + plain[i + 1] + plain[i + 2] - shadowed[i] - shadowed[i + 1] - shadowed[i + 2] <= 90) continue;
        (y < TESTH / 2 ? below : above)++;
    }
    EXPECT_GT(below, above);
}

// On the fixed-function path the map darkens by a blend over the lit floor:
// only the texture's bright texels lose enough to count.
TEST_F(shadowmapfixture, AnItemsShadowDarkensTheFloorBehindItOnEveryPath)
{
    {
        fixedpath ff;
        expectshadow("fixed function", 40);
    }
    for(int glsl : { 0, 1 })
    {
        shaderpath path(glsl);
        expectshadow(glsl ? "glsl" : "assembly", 100);
    }
}

// Run in a child whose driver lacks the framebuffer entry points.
TEST_F(shadowmapfixture, DISABLED_BackBufferChild)
{
    ASSERT_FALSE(hasFBO);
    shaderpath path(1);
    expectshadow("back buffer", 100);
    printf("report: casters=%d\n", shadowmapcasters);
}

TEST_F(shadowmapfixture, WithoutFramebuffersTheMapIsCopiedFromTheBackBuffer)
{
    vector<uchar> out;
    readcmd(out, "LD_PRELOAD=" BRIM_FAKEGL " FAKEGL_NULLPROCS='glBindFramebufferEXT' "
                 "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 /proc/%d/exe --gtest_also_run_disabled_tests "
                 "--gtest_filter=shadowmapfixture.DISABLED_BackBufferChild 2>&1; echo EXIT=$?", int(getpid()));
    out.add(0);
    const char *text = (const char *)out.getbuf();
    EXPECT_TRUE(strstr(text, "report: casters=1")) << text;
    EXPECT_TRUE(strstr(text, "[  PASSED  ] 1 test")) << text;
    EXPECT_TRUE(strstr(text, "EXIT=0")) << text;
}

TEST_F(shadowmapfixture, TexelsStayWhileTheCameraMovesLessThanATexel)
{
    foreachpath([&]() {
        slabworld();
        placeitem(itemat);
        shadowmap = 1;
        setvar("shadowmapsize", 9);
        float texel = 2.0f * shadowmapradius / 512;
        vector<uchar> pixels, first, nudged, moved;
        // a tenth of a texel past the snapping grid in both map axes (yaw 0: x, and y less the shear by height)
        const float z = 545, sheared = z * shadowdir.y;
        const vec base(texel * (floorf(512 / texel) + 0.1f), texel * (floorf((560 - sheared) / texel) + 0.1f) + sheared, z);
        // each position drawn twice: the blur's second texture holds the frame before
        frame(pixels, base);
        frame(pixels, base);
        ASSERT_EQ(1, shadowmapcasters);
        readmap(first);
        const vec nudge = vec(base).add(vec(0.3f * texel, 0.3f * texel, 0));
        frame(pixels, nudge);
        frame(pixels, nudge);
        readmap(nudged);
        EXPECT_EQ(0, maxdiff(first, nudged)) << "a third of a texel";
        const vec move = vec(base).add(vec(5.5f * texel, 0, 0));
        frame(pixels, move);
        frame(pixels, move);
        readmap(moved);
        EXPECT_GT(maxdiff(first, moved), 100) << "five and a half texels";
    });
}

TEST_F(shadowmapfixture, NoCasterNoReceiversAndNoReceiverDepth)
{
    foreachpath([&]() {
        slabworld();
        shadowmap = 1;
        blurshadowmap = 0;
        struct peelcase { bool item; int peel; bool blue; };
        const peelcase cases[] = { { false, 1, false }, { true, 0, false }, { true, 1, true } };
        for(const peelcase &c : cases)
        {
            SCOPED_TRACE(testing::Message() << "item " << c.item << " peel " << c.peel);
            clearents();
            if(c.item) placeitem(itemat);
            smdepthpeel = c.peel;
            vector<uchar> pixels, texels;
            frame(pixels);
            EXPECT_EQ(c.item ? 1 : 0, shadowmapcasters);
            int receivers = 0;
            for(vtxarray *va = visibleva; va; va = va->visnext) if(isshadowmapreceiver(va)) receivers++;
            EXPECT_EQ(c.item, receivers > 0);
            readmap(texels);
            if(renderpath == RENDERPATH_FIXEDFUNCTION)
            {
                // depth alone: nearer than the cleared far plane where the caster is; no receiver pass
                int near = 0;
                loopv(texels) if(texels[i] < 255) near++;
                EXPECT_EQ(c.item, near > 0) << "the caster's depth";
                continue;
            }
            int blue = 0, red = 0;
            for(int i = 0; i < texels.length(); i += 4) { if(texels[i + 2]) blue++; if(texels[i]) red++; }
            EXPECT_EQ(c.item, red > 0) << "the caster's depth";
            EXPECT_EQ(c.blue, blue > 0) << "the slab's underside behind it";
        }
    });
}

// The caster window: within R (and the sphere) of the focus column, at most
// shadowmapdist below the focus and not above it.
TEST_F(shadowmapfixture, CastersOutsideTheDepthWindowAreRefused)
{
    smcam.pos = vec(0, 0, 0);
    smcam.yaw = smcam.pitch = 0;
    camera1 = &smcam;
    shadowfocus = vec(500, 500, 600);
    shadowdir = vec(0, 0, 1);
    struct castercase { vec o; float r; bool caster; };
    const castercase cases[] = {
        { vec(500, 500, 580), 10, true },
        { vec(500, 500, 611), 10, false },   // wholly above the focus
        { vec(500, 500, 605), 10, true },    // reaching below it
        { vec(500, 500, 333), 10, false },   // wholly more than 256 below
        { vec(500, 500, 350), 10, true },
        { vec(500 + 96 + 18, 500, 580), 10, false },
        { vec(500 + 96 + 16, 500, 580), 10, true },
        { vec(500, 500 - 96 - 18, 580), 10, false },
    };
    for(const castercase &c : cases)
    {
        shadowmapping = false;
        EXPECT_FALSE(isshadowmapcaster(c.o, c.r)) << "outside the caster pass";
        shadowmapping = true;
        EXPECT_EQ(c.caster, isshadowmapcaster(c.o, c.r)) << c.o.x << " " << c.o.y << " " << c.o.z;
        shadowmapping = false;
    }
}

TEST_F(shadowmapfixture, AngleTurnsTheDirectionAndLightsGuessIt)
{
    struct anglecase { int angle; vec dir; };
    const anglecase angles[] = { { 90, vec(-0.7071068f, 0, 1) }, { 180, vec(0, -0.7071068f, 1) }, { 270, vec(0.7071068f, 0, 1) } };
    for(const anglecase &c : angles)
    {
        setvar("shadowmapangle", c.angle);
        loopk(3) EXPECT_NEAR(c.dir[k], shadowdir[k], 1e-6f) << c.angle << " " << k;
    }
    setvar("shadowmapangle", 0);

    // sun lights (radius 0) average to x = 100 left of the models at 300; a lit lamp does not count
    struct guesscase { vec light, model; bool changes; };
    const guesscase guesses[] = {
        { vec(100, 500, 600), vec(300, 500, 520), true },
        { vec(300, 500, 600), vec(300, 500, 520), false },
    };
    for(const guesscase &c : guesses)
    {
        clearents();
        shadowdir = vec(0, 0.7071068f, 1);
        extentity *sun = entities::newentity();
        sun->type = ET_LIGHT;
        sun->o = c.light;
        sun->attr1 = 0;
        entities::getents().add(sun);
        extentity *lamp = entities::newentity();
        lamp->type = ET_LIGHT;
        lamp->o = vec(900, 900, 600);
        lamp->attr1 = 100;
        entities::getents().add(lamp);
        extentity *model = entities::newentity();
        model->type = ET_MAPMODEL;
        model->o = c.model;
        entities::getents().add(model);
        placeitem(c.model);
        guessshadowdir();
        vec want = c.changes ? vec(-0.7071068f, 0, 1) : vec(0, 0.7071068f, 1);
        loopk(3) EXPECT_NEAR(want[k], shadowdir[k], 1e-6f) << k;
    }
    // with an angle set the map's entities are not consulted
    setvar("shadowmapangle", 90);
    shadowdir = vec(0, 0.7071068f, 1);
    guessshadowdir();
    EXPECT_NEAR(0.7071068f, shadowdir.y, 1e-6f);
    setvar("shadowmapangle", 0);
}

// The shadow colour as the receivers read it, from the assembly path's
// program environment.
TEST_F(shadowmapfixture, ShadowColourFollowsTheMapsLight)
{
    shaderpath path(0);
    slabworld();
    shadowmap = 1;
    vector<uchar> pixels;
    frame(pixels);
    ASSERT_NE(0u, shadowmaptex.rendertexture);
    auto getenv4 = (PFNGLGETPROGRAMENVPARAMETERFVARBPROC)getprocaddress("glGetProgramEnvParameterfvARB");
    ASSERT_TRUE(getenv4);
    bvec keepamb = ambientcolor, keepsky = skylightcolor;
    struct colourcase { int setting; bvec ambient, sky; int want[3]; };
    const colourcase cases[] = {
        { 0, bvec(10, 20, 30), bvec(100, 0, 50), { 64, 25, 42 } },   // 0.4 a + 0.6 max(s, a), floor 25
        { 0, bvec(10, 20, 30), bvec(0, 0, 0), { 25, 40, 60 } },      // no sky: 2 a
        { 0x102030, bvec(10, 20, 30), bvec(0, 0, 0), { 16, 32, 48 } },
        { 100, bvec(10, 20, 30), bvec(0, 0, 0), { 100, 100, 100 } }, // a grey level
    };
    for(const colourcase &c : cases)
    {
        setvar("shadowmapambient", c.setting);
        ambientcolor = c.ambient;
        skylightcolor = c.sky;
        pushshadowmap();
        defaultshader->set();
        float v[4] = { -1, -1, -1, -1 };
        getenv4(GL_FRAGMENT_PROGRAM_ARB, 7, v);
        popshadowmap();
        loopk(3) EXPECT_NEAR(c.want[k] / 255.0f, v[k], 0.6f / 255) << c.setting << " channel " << k;
        EXPECT_EQ(0, v[3]);
    }
    setvar("shadowmapambient", 0);
    ambientcolor = keepamb;
    skylightcolor = keepsky;
}

} // namespace
