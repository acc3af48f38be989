// The glare pass over a frame: a lava patch on a grey floor seen from above
// gets a halo on the shader paths, glarescale 0 leaves the frame as without
// glare (checked by ImageMagick), the fixed-function path does nothing, and
// a new glaresize rebuilds the target.
#include "sceneview.h"

namespace {

const int FLOORZ = 32;
// the lava patch: 32 x 32 in the middle of a 512 world
const ivec lavamin(240, 240, FLOORZ), lavamax(272, 272, FLOORZ + 16);

void lavaworld()
{
    clearents();
    resetworld(9, FACE_EMPTY);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust00.png");
    static bool matslots = false;
    if(!matslots) execute("texture lava textures/pool/lava.png; texture u textures/pool/lavafall.png");
    matslots = true;
    for(int x = 0; x < 512; x += 32) for(int y = 0; y < 512; y += 32) solidcube(x, y, 0, 32, 1);
    for(int x = 0; x < 512; x += 16) for(int y = 0; y < 512; y += 16)
    {
        bool lava = x >= lavamin.x && x < lavamax.x && y >= lavamin.y && y < lavamax.y;
        if(!lava) solidcube(x, y, FLOORZ, 16, 1);
    }
    ivec ro;
    int rs;
    for(int x = lavamin.x; x < lavamax.x; x += 16) for(int y = lavamin.y; y < lavamax.y; y += 16)
        newcubeext(lookupcube(x, y, FLOORZ, 16, ro, rs))->material = MAT_LAVA;
    allchanged(false);
    initlights();
    setvar("oqfrags", 0);
}

physent glarecam;

// straight down onto the patch, which fills about a tenth of the view's width
void look()
{
    glarecam.pos = vec(256, 256, 420);
    glarecam.yaw = 0;
    glarecam.pitch = -90;
    glarecam.roll = 0;
    camera1 = &glarecam;
    aspect = float(TESTW) / TESTH;
    fovy = 60;
    farplane = 1024;
    glViewport(0, 0, TESTW, TESTH);
    project(fovy, aspect, farplane);
    transplayer();
    readmatrices();
    setenvmatrix();
}

// the world and its lava, then the glare pass as the frame runs it
void frame(vector<uchar> &pixels, bool pass = true)
{
    look();
    clearworldframe();
    setfog(MAT_AIR);
    glEnable(GL_FOG);
    visiblecubes();
    rendergeom();
    rendermaterials();
    if(pass) drawglaretex();
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    if(pass) addglare();
    pixels.setsize(0);
    pixels.pad(TESTW * TESTH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, pixels.getbuf());
    glEnable(GL_TEXTURE_2D);
}

float brightness(const vector<uchar> &p, int x, int y)
{
    const uchar *c = &p[3 * (y * TESTW + x)];
    return c[0] + c[1] + c[2];
}

// the mean brightness of the floor in a ring around the patch's screen square:
// from just outside its edge to a few pixels further
float ring(const vector<uchar> &p, int half, int width)
{
    float sum = 0;
    int n = 0;
    for(int y = TESTH / 2 - half - width; y <= TESTH / 2 + half + width; y++)
        for(int x = TESTW / 2 - half - width; x <= TESTW / 2 + half + width; x++)
        {
            if(abs(x - TESTW / 2) <= half && abs(y - TESTH / 2) <= half) continue;
            sum += brightness(p, x, y);
            n++;
        }
    return sum / n;
}

// screen pixels from the centre to the patch's edge
int patchhalf()
{
    float dist = glarecam.pos.z - (FLOORZ + 16), halfsize = (lavamax.x - lavamin.x) / 2.0f;
    return int(ceil(halfsize / (dist * tanf(fovy / 2 * RAD)) * TESTH / 2));
}

long aecount(const vector<uchar> &a, const vector<uchar> &b)
{
    const char *fa = tmpfile("glarea.rgb"), *fb = tmpfile("glareb.rgb");
    FILE *f = fopen(fa, "wb");
    fwrite(a.getbuf(), 1, a.length(), f);
    fclose(f);
    f = fopen(fb, "wb");
    fwrite(b.getbuf(), 1, b.length(), f);
    fclose(f);
    vector<uchar> out;
    readcmd(out, "/usr/bin/compare -metric AE -size %dx%d -depth 8 rgb:%s rgb:%s null: 2>&1", TESTW, TESTH, fa, fb);
    out.add(0);
    return strtol((const char *)out.getbuf(), NULL, 10);
}

struct glarepass : testing::Test
{
    int saved[6];
    float savedscale;
    void SetUp() override
    {
        REQUIRE_GL();
        saved[0] = glare; saved[1] = glaresize; saved[2] = blurglare; saved[3] = blurglaresigma; saved[4] = fog;
        saved[5] = skyboxcolour;
        savedscale = glarescale;
        // a wide blur on a coarse target, so the halo reaches well past the patch
        setvar("glaresize", 6);
        setvar("blurglare", 4);
        setvar("blurglaresigma", 200);
        setvar("fog", 4000);
        // the sky past the floor's edge is black: the fallback sky would glow
        setvar("skyboxcolour", 0);
    }
    void TearDown() override
    {
        setvar("glare", saved[0]); setvar("glaresize", saved[1]); setvar("blurglare", saved[2]); setvar("blurglaresigma", saved[3]);
        setvar("fog", saved[4]);
        setvar("skyboxcolour", saved[5]);
        setfvar("glarescale", savedscale);
        setvar("oqfrags", 8);
        camera1 = NULL;
    }
};

// The lava's own colour follows the glare setting, so the frames compared
// all have glare on, and differ only in whether the pass ran.
TEST_F(glarepass, LavaGetsAHaloAndScaleZeroAddsNothing)
{
    for(int glsl : { 0, 1 })
    {
        SCOPED_TRACE(glsl ? "glsl" : "assembly");
        shaderpath path(glsl);
        lavaworld();
        lastmillis = 0;
        vector<uchar> nopass, glared, scaledzero;
        setvar("glare", 1);
        setfvar("glarescale", 1);
        frame(nopass, false);
        frame(glared);
        ASSERT_NE(0u, glaretex.rendertexture);
        setfvar("glarescale", 0);
        cleanupglare();
        frame(scaledzero);
        EXPECT_NE(0u, glaretex.rendertexture) << "the pass ran";

        int half = patchhalf();
        // the lava is bright red, the floor around it grey
        EXPECT_GT(nopass[3 * (TESTH / 2 * TESTW + TESTW / 2)], 250);
        EXPECT_LT(nopass[3 * ((TESTH / 2 + half + 3) * TESTW + TESTW / 2)], 150);
        float ring0 = ring(nopass, half + 2, 6), ring1 = ring(glared, half + 2, 6);
        // a faint wide halo: the blurred target is 64 texels over the whole view
        EXPECT_GT(ring1, ring0 + 12) << "around the lava";
        // far corners: nothing glows there
        EXPECT_NEAR(brightness(nopass, 5, 5), brightness(glared, 5, 5), 3);
        EXPECT_EQ(0, aecount(nopass, scaledzero)) << "glarescale 0";
    }
    lastmillis = 1;
}

TEST_F(glarepass, FixedFunctionPathDrawsNoGlare)
{
    lavaworld();
    fixedpath ff;
    cleanupglare();
    vector<uchar> plain, glared;
    setvar("glare", 0);
    frame(plain);
    setvar("glare", 1);
    frame(glared);
    EXPECT_EQ(0u, glaretex.rendertexture);
    EXPECT_EQ(0, maxdiff(plain, glared));
}

TEST_F(glarepass, NewSizeRebuildsTheTarget)
{
    shaderpath path(1);
    lavaworld();
    vector<uchar> pixels;
    setvar("glare", 1);
    struct sizecase { int size, texels; };
    const sizecase cases[] = { { 8, 256 }, { 6, 64 }, { 10, 1024 } };
    for(const sizecase &c : cases)
    {
        setvar("glaresize", c.size);
        EXPECT_EQ(0u, glaretex.rendertexture) << c.size << ": freed at once";
        frame(pixels);
        ASSERT_NE(0u, glaretex.rendertexture) << c.size;
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, glaretex.rendertexture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(c.texels, w) << c.size;
        EXPECT_EQ(c.texels, h) << c.size;
    }
}

} // namespace
