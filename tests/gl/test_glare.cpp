// The glare scene read back from the back buffer: its own black fog over a
// long floor, the sky setting deciding whether the colour is cleared, and the
// view's fog and pass flags as they were afterwards.
#include "glwindow.h"
#include "../unit/octatest.h"

namespace {

physent glarecam;

// a floor filling the lower half of the world, seen along +y from just above
void floorworld(bool floor)
{
    resetworld(10, FACE_EMPTY);
    if(floor) loopi(4) { solidfaces(worldroot[i]); loopk(6) worldroot[i].texture[k] = 1; }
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

struct glarefixture : testing::Test
{
    int savedfog;
    void SetUp() override { REQUIRE_GL(); savedfog = fog; }
    void TearDown() override { setvar("fog", savedfog); setvar("skyboxglare", 1); camera1 = NULL; }
};

TEST_F(glarefixture, FogFadesToBlackAndIsRestored)
{
    floorworld(true);
    setvar("fog", 400);
    viewfloor();
    setviewfog();
    // blue where no floor is: the test sky's blue side ahead
    execute("skybox skies/test; yawsky 180; skyboxcolour 0xFFFFFF");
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

    // the near floor at the bottom of the view as without fog; the farthest
    // floor, just under the horizon, faded to black, not to the view's green
    uchar nearfloor[3], farfloor[3] = { 0, 0, 255 };
    int fary = TESTH - 1;
    readpixel(TESTW / 2, 2, nearfloor);
    for(; fary > 0 && farfloor[2] >= 250 && farfloor[0] < 6; fary--) readpixel(TESTW / 2, fary, farfloor);
    setvar("yawsky", 0);
    endview();

    uchar plainnear[3], plainfar[3];
    viewfloor();
    glDisable(GL_FOG);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rendergeom();
    readpixel(TESTW / 2, 2, plainnear);
    readpixel(TESTW / 2, fary + 1, plainfar);
    endview();
    loopk(3) EXPECT_NEAR(plainnear[k], nearfloor[k], 6) << k;
    EXPECT_GT(plainfar[0] + plainfar[1] + plainfar[2], 60);
    EXPECT_LT(farfloor[0] + farfloor[1] + farfloor[2], 20) << int(farfloor[0]) << " " << int(farfloor[1]) << " " << int(farfloor[2]);
}

// Over a white frame and an empty world: with the sky kept the test sky's
// yellow side ahead draws over the colour; without it the glare target starts black.
TEST_F(glarefixture, SkySettingDecidesTheColourClear)
{
    struct skycase { int keep; int sum; };
    const skycase cases[] = { { 1, 2 * 255 }, { 0, 0 } };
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
    renderedgame = false;
}

} // namespace
