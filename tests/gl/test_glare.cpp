// The glare scene read back from the back buffer on the shader paths: its own
// black fog over a long sheet of lava, the sky setting deciding whether the
// colour is cleared, and the view's fog and pass flags as they were
// afterwards; and the glare target holding only the glowing parts of models.
#include "glwindow.h"
#include "modelview.h"
#include "../unit/octatest.h"

namespace {

physent glarecam;

// A floor filling the lower half of the world, seen along +y from just above:
// solid, or a sheet of lava 16 deep over it, which glares.
void floorworld(bool floor, bool lava = false)
{
    resetworld(10, FACE_EMPTY);
    static bool matslots = false;
    if(!matslots) execute("texture lava textures/pool/lava.png; texture u textures/pool/lavafall.png");
    matslots = true;
    if(floor) loopi(4) { solidfaces(worldroot[i]); loopk(6) worldroot[i].texture[k] = 1; }
    if(lava) for(int x = 0; x < 1024; x += 16) for(int y = 0; y < 1024; y += 16)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, 496, 16, ro, rs);
        emptyfaces(c);
        newcubeext(c)->material = MAT_LAVA;
    }
    allchanged(false);
}

void viewfloor()
{
    glarecam.pos = vec(512, 8, 540);
    glarecam.yaw = 0;
    glarecam.pitch = -12;
    glarecam.roll = 0;
    camera1 = &glarecam;
    glViewport(0, 0, TESTW, TESTH);
    farplane = 2048;
    aspect = float(TESTW) / TESTH;
    fovy = 60;
    project(fovy, aspect, farplane);
    transplayer();
    readmatrices();
    setenvmatrix();
    visiblecubes();
    glEnable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
}

void endview()
{
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
}

// the view's fog: green and too far away to show on this floor
const GLfloat viewfog[4] = { 0, 1, 0, 1 };
void setviewfog()
{
    glFogf(GL_FOG_START, 5000);
    glFogf(GL_FOG_END, 90000);
    glFogfv(GL_FOG_COLOR, viewfog);
}

void readpixel(int x, int y, uchar *rgb)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

// The glare scene is drawn on the shader paths only (the fixed-function path
// runs no glare pass, see the glare pass's own tests): each test is a table of
// the assembly and GLSL paths.
struct glarefixture : testing::Test
{
    int savedfog;
    void SetUp() override { REQUIRE_GL(); savedfog = fog; }
    void TearDown() override { setvar("fog", savedfog); setvar("skyboxglare", 1); setvar("yawsky", 0); camera1 = NULL; }
};

TEST_F(glarefixture, FogFadesToBlackAndIsRestored)
{
    for(int glsl : { 0, 1 })
    {
        SCOPED_TRACE(glsl ? "glsl" : "assembly");
        shaderpath path(glsl);
        floorworld(true, true);
        setvar("fog", 400);
        lastmillis = 0;
        viewfloor();
        setviewfog();
        // blue where no lava is: the test sky's blue side ahead, kept in the glare
        execute("skybox skies/test; yawsky 180; skyboxcolour 0xFFFFFF");
        setvar("skyboxglare", 1);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawglare();
        GLfloat start = 0, end = 0, colour[4] = { 0, 0, 0, 0 };
        glGetFloatv(GL_FOG_START, &start);
        glGetFloatv(GL_FOG_END, &end);
        glGetFloatv(GL_FOG_COLOR, colour);
        EXPECT_EQ(5000, start);
        EXPECT_EQ(90000, end);
        loopk(4) EXPECT_EQ(viewfog[k], colour[k]) << k;
        EXPECT_FALSE(glaring);
        EXPECT_EQ(0, refracting);
        EXPECT_TRUE(renderedgame);
        renderedgame = false;

        // the near lava at the bottom of the view as without fog; the farthest
        // lava, just under the horizon, faded to black, not to the view's green
        uchar nearlava[3], farlava[3] = { 0, 0, 255 };
        readpixel(TESTW / 2, 2, nearlava);
        int fary = TESTH - 1;
        for(; fary > 0 && farlava[2] >= 250 && farlava[0] < 6; fary--) readpixel(TESTW / 2, fary, farlava);
        ASSERT_GT(fary, TESTH / 3) << "no lava up to the horizon";
        setvar("yawsky", 0);
        endview();

        uchar plainnear[3], plainfar[3];
        viewfloor();
        glDisable(GL_FOG);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendergeom();
        rendermaterials();
        readpixel(TESTW / 2, 2, plainnear);
        readpixel(TESTW / 2, fary + 1, plainfar);
        endview();
        EXPECT_GT(plainnear[0], 100) << "lava";
        loopk(3) EXPECT_NEAR(plainnear[k], nearlava[k], 6) << k;
        EXPECT_GT(plainfar[0] + plainfar[1] + plainfar[2], 60);
        EXPECT_LT(farlava[0] + farlava[1] + farlava[2], 20) << int(farlava[0]) << " " << int(farlava[1]) << " " << int(farlava[2]);
    }
    lastmillis = 1;
}

// Over a white frame and an empty world: with the sky kept the test sky's
// yellow side ahead draws over the colour; without it the glare target starts black.
TEST_F(glarefixture, SkySettingDecidesTheColourClear)
{
    struct skycase { int keep; int sum; };
    const skycase cases[] = { { 1, 2 * 255 }, { 0, 0 } };
    for(int glsl : { 0, 1 })
    {
        SCOPED_TRACE(glsl ? "glsl" : "assembly");
        shaderpath path(glsl);
        execute("skybox skies/test; yawsky 0; skyboxcolour 0xFFFFFF");
        floorworld(false);
        for(const skycase &c : cases)
        {
            setvar("skyboxglare", c.keep);
            viewfloor();
            glClearColor(1, 1, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawglare();
            uchar mid[3];
            readpixel(TESTW / 2, TESTH / 2, mid);
            endview();
            EXPECT_NEAR(c.sum, mid[0] + mid[1] + mid[2], 6) << c.keep;
        }
    }
    renderedgame = false;
}

// Three map-model boxes in the glare target: one whose masks make the left half
// of its skin glow, a matte one and a shiny one without masks. On the shader
// paths the glowing half reaches the target in the skin's colour and the shiny
// box's highlight in the light's white, nothing else; the fixed-function path
// draws no glare at all.
TEST(GlareModelsGL, OnlyGlowingPartsOfModelsReachTheTarget)
{
    REQUIRE_GL();
    // dark enough that four times the glow does not saturate
    const char *skin = "xc:'#302010'";
    writebox("test/glowbox", skin, "objskin * skin.png masks.png\n");
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 64x64 xc:black -fill '#00ff00' -draw 'rectangle 0,0 31,63' -type TrueColor PNG24:packages/models/test/glowbox/masks.png"));
    writebox("test/mattebox", skin, "mdlspec -1\n");
    writebox("test/shinybox", skin);
    const char *names[3] = { "test/glowbox", "test/mattebox", "test/shinybox" };
    const int saved[4] = { glare, glaresize, blurglare, skyboxglare };
    setvar("glaresize", 8);
    setvar("blurglare", 0);
    setvar("skyboxglare", 0);
    setvar("glare", 1);
    pathrestore restore;
    const int paths[3][2] = { { -1, 0 }, { 1, 0 }, { 1, 1 } };
    for(const int *p : paths)
    {
        userenderpath(p[0], p[1]);
        SCOPED_TRACE(testing::Message() << "path " << renderpath);
        clearents();
        resetworld(10, FACE_EMPTY);
        mapmodels.setsize(0);
        loopi(3)
        {
            mapmodelinfo &mmi = mapmodels.add();
            copystring(mmi.name, names[i]);
            mmi.m = loadmodel(names[i]);
            ASSERT_TRUE(mmi.m) << names[i];
            extentity *e = entities::newentity();
            e->type = ET_MAPMODEL;
            // looking along +y the world's x grows to the left
            e->o = vec(548 - 36 * i, 530, 500);
            e->attr2 = short(i);
            entities::getents().add(e);
        }
        allchanged(false);
        loopi(3) entities::getents()[i]->light.color = vec(1, 1, 1);
        setvar("oqfrags", 0);
        // the main view, then the glare target drawn from it as the frame does
        view v(vec(512, 470, 520), vec(512, 530, 510));
        clearscreen(0, 0, 0);
        visiblecubes();
        rendergeom();
        rendermapmodels();
        frame f;
        readframe(f);
        cleanupglare();
        drawglaretex();
        if(renderpath == RENDERPATH_FIXEDFUNCTION)
        {
            EXPECT_EQ(0u, glaretex.rendertexture);
            continue;
        }
        ASSERT_NE(0u, glaretex.rendertexture);
        const int size = 1 << glaresize;
        vector<uchar> target;
        target.pad(size * size * 3);
        glBindTexture(GL_TEXTURE_2D, glaretex.rendertexture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, target.getbuf());
        // each target texel against the main view round the pixel under it, the
        // boxes in thirds of the view from the left; edges, half on a box, are left out
        int drawn[3] = { 0, 0, 0 }, lit[3] = { 0, 0, 0 }, dark[3] = { 0, 0, 0 }, skincoloured[3] = { 0, 0, 0 }, elsewhere = 0;
        loop(y, size) loop(x, size)
        {
            const uchar *t = &target[(y * size + x) * 3];
            int sx = x * TESTW / size, sy = y * TESTH / size, sum = t[0] + t[1] + t[2], covered = 0, n = 0;
            for(int j = max(sy - 2, 0); j <= min(sy + 2, TESTH - 1); j++) for(int i = max(sx - 2, 0); i <= min(sx + 2, TESTW - 1); i++, n++)
            {
                const uchar *m = f.at(i, j);
                if(m[0] || m[1] || m[2]) covered++;
            }
            if(!covered) { if(sum > 6) elsewhere++; continue; }
            if(covered < n) continue;
            int i = min(sx * 3 / TESTW, 2);
            drawn[i]++;
            if(sum > 150) lit[i]++;
            if(sum <= 6) dark[i]++;
            if(sum > 30 && t[0] > t[2] + sum / 6) skincoloured[i]++;
        }
        loopi(3) EXPECT_GT(drawn[i], 200) << names[i];
        // the glow mask's half of every face, at four times the skin's colour
        EXPECT_GT(lit[0], drawn[0] / 4);
        EXPECT_GT(dark[0], drawn[0] / 4);
        EXPECT_GT(skincoloured[0], lit[0] * 3 / 4);
        EXPECT_LT(drawn[0] - lit[0] - dark[0], drawn[0] / 8) << "the two halves";
        EXPECT_EQ(drawn[1], dark[1]) << "the matte skin glares";
        // a highlight glares in the light's colour; the skin itself does not
        EXPECT_EQ(0, skincoloured[1] + skincoloured[2]);
        EXPECT_EQ(0, elsewhere);
    }
    clearents();
    mapmodels.setsize(0);
    resetworld(10, FACE_EMPTY);
    cleanupglare();
    setvar("glare", saved[0]);
    setvar("glaresize", saved[1]);
    setvar("blurglare", saved[2]);
    setvar("skyboxglare", saved[3]);
    setvar("oqfrags", 8);
    camera1 = NULL;
}

} // namespace
