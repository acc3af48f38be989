// A pool under a red ceiling over a green floor, drawn the way the world
// frame draws water, on every render path: the mirror and the refraction
// seen by pixels, the editor's tint computed from the frame without water,
// the lava's pulse against its triangle wave, the caustics on the pool's
// floor and the tint of a glass block.
#include "sceneview.h"

namespace {

const int FLOORZ = 32, WATERZ = 64, CEILZ = 192;
const ivec poolmin(192, 192, FLOORZ), poolmax(320, 320, WATERZ), lavamin(352, 224, 48), lavamax(384, 256, WATERZ),
           glassmin(64, 192, 64), glassmax(96, 224, 96);

void poolworld()
{
    clearents();
    resetworld(9, FACE_EMPTY);
    execute("texturereset 0; texture 0 textures/pool/wall.png; texture 0 textures/pool/floor.png; texture 0 textures/pool/ceiling.png");
    // material slots outlive a texture reset: declared once
    static bool matslots = false;
    if(!matslots) execute("texture water textures/pool/water.png; texture u textures/pool/waterfall.png; texture u textures/pool/waternormal.png;"
            "texture u textures/pool/waterdudv.png; texture u textures/pool/fallnormal.png; texture u textures/pool/falldudv.png;"
            "texture lava textures/pool/lava.png; texture u textures/pool/lavafall.png");
    matslots = true;
    for(int x = 0; x < 512; x += 32) for(int y = 0; y < 512; y += 32)
    {
        solidcube(x, y, 0, 32, 1);
        solidcube(x, y, CEILZ, 32, 2);
        bool pool = x >= poolmin.x && x < poolmax.x && y >= poolmin.y && y < poolmax.y;
        if(!pool) loop(dz, 2) loop(dy, 2) loop(dx, 2)
        {
            int cx = x + 16 * dx, cy = y + 16 * dy, cz = FLOORZ + 16 * dz;
            bool lava = cx >= lavamin.x && cx < lavamax.x && cy >= lavamin.y && cy < lavamax.y && cz >= lavamin.z;
            if(!lava) solidcube(cx, cy, cz, 16, 1);
        }
    }
    ivec ro;
    int rs;
    for(int x = poolmin.x; x < poolmax.x; x += 16) for(int y = poolmin.y; y < poolmax.y; y += 16) for(int z = FLOORZ; z < WATERZ; z += 16)
        newcubeext(lookupcube(x, y, z, 16, ro, rs))->material = MAT_WATER;
    for(int x = lavamin.x; x < lavamax.x; x += 16) for(int y = lavamin.y; y < lavamax.y; y += 16)
        newcubeext(lookupcube(x, y, lavamin.z, 16, ro, rs))->material = MAT_LAVA;
    // a block of glass standing on the dry floor
    newcubeext(lookupcube(glassmin.x, glassmin.y, glassmin.z, 32, ro, rs))->material = MAT_GLASS;
    allchanged(false);
    // the ambient lightmap the world is drawn with, as a map load makes it
    initlights();
}

physent scenecam;

void look(const vec &pos, float pitch)
{
    scenecam.pos = pos;
    scenecam.yaw = 0;
    scenecam.pitch = pitch;
    scenecam.roll = 0;
    camera1 = &scenecam;
    aspect = float(TESTW) / TESTH;
    fovy = 60;
    farplane = 1024;
    glViewport(0, 0, TESTW, TESTH);
    project(fovy, aspect, farplane);
    transplayer();
    readmatrices();
    setenvmatrix();
}

// one frame: the world, then (with water) the water's textures and surfaces
// and the other materials, as the frame with framebuffer objects orders them
void frame(vector<uchar> &pixels, bool water)
{
    totalmillis++;
    clearworldframe();
    setfog(MAT_AIR);
    visiblecubes();
    rendergeom();
    if(water)
    {
        queryreflections();
        drawreflections();
        renderwater();
        rendermaterials();
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

// the median of each channel over a 15 x 15 square around a pixel: grid lines and caustics' streaks drop out
vec mean(const vector<uchar> &p, int x, int y)
{
    vec c(0, 0, 0);
    loopk(3)
    {
        int counts[256] = { 0 };
        for(int j = y - 7; j <= y + 7; j++) for(int i = x - 7; i <= x + 7; i++) counts[p[3 * (j * TESTW + i) + k]]++;
        int seen = 0, v = 0;
        while(v < 255 && (seen += counts[v]) <= 15 * 15 / 2) v++;
        c[k] = v;
    }
    return c;
}

// the screen centre lands on the pool from here
const vec above(256, 150, 120);
const float abovepitch = -35;

TEST(WaterSceneGL, MirrorAndRefractionShowOnEveryPathAsTheSettingsSay)
{
    REQUIRE_GL();
    int oldreflect = waterreflect, oldrefract = waterrefract, oldfade = waterfade;
    struct scenecase { int glsl; int reflect, refract; };
    const scenecase cases[] = {
        { 0, 1, 1 }, { 1, 1, 1 }, { 0, 0, 1 }, { 0, 1, 0 }, { 1, 1, 0 }, { -1, 1, 1 }, { -1, 1, 0 },
    };
    for(const scenecase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "glsl " << c.glsl << " reflect " << c.reflect << " refract " << c.refract);
        shaderpath path(c.glsl);
        fixedpath *ff = c.glsl < 0 ? new fixedpath : NULL;
        setvar("waterreflect", c.reflect);
        setvar("waterrefract", c.refract);
        poolworld();
        vector<uchar> dry, wet;
        // the ceiling as the world draws it, straight up
        look(above, 90);
        frame(dry, false);
        vec ceiling = mean(dry, TESTW / 2, TESTH / 2);
        look(above, abovepitch);
        frame(dry, false);
        // the queries of the first frame answer in the second
        frame(wet, true);
        frame(wet, true);
        vec under = mean(dry, TESTW / 2, TESTH / 2), got = mean(wet, TESTW / 2, TESTH / 2);
        // the pool's floor as drawn without the water
        EXPECT_GT(under.y, 2 * max(under.x, under.z) + 20) << under.x << " " << under.y << " " << under.z;
        if(c.reflect && c.glsl < 0 && c.refract)
        {
            // the combiner "T , P @ Ca": the mirror by the vertex alpha 51 + 24 |sin| of 255, over a refraction without red
            EXPECT_GE(got.x, 0.2f * ceiling.x - 4) << got.x << " " << got.y << " " << got.z;
            EXPECT_LE(got.x, 0.3f * ceiling.x + 4 + under.x) << got.x << " " << got.y << " " << got.z;
        }
        else if(c.reflect)
        {
            // the red ceiling in the mirror: half of it with the refraction, a share of the cover without
            EXPECT_GT(got.x, under.x + (c.refract ? 60 : 25)) << got.x << " " << got.y << " " << got.z;
        }
        else EXPECT_LT(got.x, 60) << got.x << " " << got.y << " " << got.z;
        if(!c.refract && c.glsl >= 0)
        {
            // laid over what lies under by the depth factor: a = 0.75 depth / waterfog, at least 0.3
            float depth = WATERZ - 1.1f - FLOORZ, a = max(min(depth * 0.75f / waterfog, 0.95f), 0.3f);
            vec wc(watercolor.x, watercolor.y, watercolor.z);
            loopk(3)
            {
                // the mirror's share holds at most the ceiling's channel
                float lo = (1 - a) * under[k] + a * 0.5f * wc[k], hi = lo + a * 0.5f * 255;
                EXPECT_GE(got[k], lo - 6) << k;
                EXPECT_LE(got[k], hi + 6) << k;
            }
            EXPECT_NEAR((1 - a) * under.y + a * 0.5f * wc.y, got.y, 8);
        }
        else EXPECT_GT(got.y, 10) << "the floor through the refraction";
        delete ff;
    }
    setvar("waterreflect", oldreflect);
    setvar("waterrefract", oldrefract);
    setvar("waterfade", oldfade);
}

TEST(WaterSceneGL, MaterialViewDarkensByTheComplementOfTheTint)
{
    REQUIRE_GL();
    foreachpath([&]() {
        poolworld();
        look(above, abovepitch);
        vector<uchar> dry, tinted;
        frame(dry, false);
        bool oldedit = editmode;
        editmode = true;
        int oldshowmat = showmat;
        showmat = 1;
        frame(tinted, true);
        editmode = oldedit;
        showmat = oldshowmat;
        vec under = mean(dry, TESTW / 2, TESTH / 2), got = mean(tinted, TESTW / 2, TESTH / 2);
        ASSERT_GT(under.y, 50) << "the pool's floor";
        // water's tint 255, 128, 0 blended as (zero, one minus source colour): blue stays, red goes, green halves
        EXPECT_NEAR(0, got.x, 3);
        EXPECT_NEAR(under.y * 127 / 255, got.y, 4);
        EXPECT_NEAR(under.z, got.z, 4);
    });
}

TEST(WaterSceneGL, LavaPulsesOnATwoSecondTriangleWave)
{
    REQUIRE_GL();
    int oldlm = lastmillis;
    foreachpath([&]() {
        poolworld();
        // straight down onto the lava
        look(vec(368, 240, 200), -90);
        vector<uchar> pixels;
        // lava's green 96, times twice the grey of 0.5 + 0.5 p
        const struct { int millis; float p; } cases[] = { { 0, 0 }, { 500, 0.5f }, { 1000, 1 }, { 1500, 0.5f }, { 2000, 0 }, { 2250, 0.25f } };
        for(auto &c : cases)
        {
            lastmillis = c.millis;
            frame(pixels, true);
            vec got = mean(pixels, TESTW / 2, TESTH / 2);
            EXPECT_NEAR(min(96 * (1 + c.p), 255.0f), got.y, 5) << c.millis;
            EXPECT_NEAR(255, got.x, 3) << c.millis;
        }
    });
    lastmillis = oldlm;
}

// The floor through the glass block's top, seen from above: without environment maps
// the glass takes away (0.3, 0.15, 0) of it on every path; the rest of the floor stays.
TEST(WaterSceneGL, GlassTintsWhatLiesBehindItAlikeOnEveryPath)
{
    REQUIRE_GL();
    int oldenv = glassenv;
    setvar("glassenv", 0);
    foreachpath([&]() {
        poolworld();
        look(vec(80, 150, 160), -60);
        vector<uchar> dry, glazed;
        frame(dry, false);
        frame(glazed, true);
        frame(glazed, true);
        // the block's top in the middle of the view, the floor in front of it below
        vec floor = mean(dry, TESTW / 2, TESTH / 2), through = mean(glazed, TESTW / 2, TESTH / 2);
        ASSERT_GT(floor.y, 60) << "the floor under the glass";
        EXPECT_NEAR(floor.x * 0.7f, through.x, 4) << through.x << " " << through.y << " " << through.z;
        EXPECT_NEAR(floor.y * 0.85f, through.y, 4) << through.x << " " << through.y << " " << through.z;
        EXPECT_NEAR(floor.z, through.z, 4) << through.x << " " << through.y << " " << through.z;
        vec before = mean(dry, TESTW / 2, 20), after = mean(glazed, TESTW / 2, 20);
        loopk(3) EXPECT_NEAR(before[k], after[k], 3) << "the floor before the glass";
    });
    setvar("glassenv", oldenv);
}

// Under the water, looking down at the pool's floor: the caustics multiply the floor by
// 0.4 + 0.6 of their frames' grey, between its full colour and 0.4 of it, in the same
// pattern on every path.
TEST(WaterSceneGL, CausticsLightThePoolFloorAlikeOnEveryPath)
{
    REQUIRE_GL();
    int oldlm = lastmillis;
    vector<uchar> lit[3];
    int drawn = 0;
    foreachpath([&]() {
        vector<uchar> &shown = lit[drawn++];
        // as a graphics reset does: the arrays go, and with them the caustic frames made for the path before
        cleanupva();
        poolworld();
        setvar("caustics", 1);
        lastmillis = 1000;
        look(vec(256, 256, 56), -90);
        vector<uchar> plain;
        for(float pass : { 0.0f, 1.0f })
        {
            clearworldframe();
            setfog(MAT_AIR);
            visiblecubes();
            rendergeom(pass);
            glDisable(GL_CULL_FACE);
            glDisable(GL_DEPTH_TEST);
            readframe(pass ? shown : plain);
        }
        // the floor's green through every pixel, as a share of the plain floor
        vector<float> shares;
        for(int y = 20; y < TESTH - 20; y++) for(int x = 20; x < TESTW - 20; x++)
        {
            int k = 3 * (y * TESTW + x);
            if(plain[k + 1] < 40) continue;
            shares.add(shown[k + 1] / float(plain[k + 1]));
        }
        ASSERT_GT(shares.length(), TESTW * TESTH / 2) << "the pool's floor fills the view";
        shares.sort();
        EXPECT_GT(shares[0], 0.35f);
        EXPECT_LT(shares.last(), 1.05f);
        // light and dark streaks, not one even shade
        EXPECT_LT(shares[shares.length() / 10], 0.75f);
        EXPECT_GT(shares[shares.length() * 9 / 10], shares[shares.length() / 10] + 0.15f);
    });
    for(int i = 1; i < 3; i++)
    {
        int off = 0;
        loopj(TESTW * TESTH) if(abs(int(lit[0][3 * j + 1]) - int(lit[i][3 * j + 1])) > 12) off++;
        EXPECT_LT(off, TESTW * TESTH / 50) << (i == 1 ? "assembly" : "glsl") << " against the fixed-function frame";
    }
    lastmillis = oldlm;
}

} // namespace

namespace {

// nothing to draw: no plane started and no material surface in view
TEST(WaterSceneGL, DISABLED_NothingToDrawChild)
{
    REQUIRE_GL();
    shaderpath path(0);
    emptyscene();
    solidcube(0, 0, 0, 64, 1);
    allchanged(false);
    look(vec(32, -64, 32), 0);
    visiblecubes();
    rplanes = 0;
    glFinish();
    renderwater();
    rendermaterials();
    glFinish();
    printf("report: done\n");
}

TEST(WaterSceneGL, NothingToDrawTouchesNoGLState)
{
    REQUIRE_GL();
    fixedstring trace;
    formatstring(trace, "%s/water.trace", tmpdir());
    vector<uchar> out;
    tracechild(out, trace, "", "WaterSceneGL.DISABLED_NothingToDrawChild");
    ASSERT_TRUE(strstr((const char *)out.getbuf(), "report: done")) << (const char *)out.getbuf();
    // the calls between the two glFinish
    vector<uchar> dump;
    readcmd(dump, "apitrace dump --color=never '%s' 2>/dev/null | awk '/glFinish/ { n++; next } n == 1'", trace);
    dump.add(0);
    vector<uchar> finishes;
    readcmd(finishes, "apitrace dump --color=never '%s' 2>/dev/null | grep -c glFinish", trace);
    finishes.add(0);
    ASSERT_GE(atoi((const char *)finishes.getbuf()), 2) << "no frame traced";
    int calls = 0;
    for(const char *p = (const char *)dump.getbuf(); (p = strstr(p, " gl")); p++) calls++;
    EXPECT_EQ(0, calls) << (const char *)dump.getbuf();
}

// only the shader paths have a glare pass
TEST(WaterSceneGL, TheGlarePassDrawsThePlanesWithTheGlareShader)
{
    REQUIRE_GL();
    for(int glsl : { 0, 1 })
    {
        SCOPED_TRACE(glsl ? "glsl" : "assembly");
        shaderpath path(glsl);
        poolworld();
        look(above, abovepitch);
        vector<uchar> pixels;
        frame(pixels, false);
        totalmillis++;
        queryreflections();
        ASSERT_GT(rplanes, 0);
        Shader *glare = lookupshaderbyname("waterglare");
        ASSERT_TRUE(glare && (glare->isglsl() ? glare->program != 0 : glare->pixelprogram != 0));
        defaultshader->set();
        glaring = true;
        renderwater();
        glaring = false;
        GLint bound = 0;
        if(glare->isglsl())
        {
            glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
            EXPECT_EQ(GLint(glare->program), bound);
        }
        else
        {
            glGetProgramiv_(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
            EXPECT_EQ(GLint(glare->pixelprogram), bound);
        }
    }
}

} // namespace
