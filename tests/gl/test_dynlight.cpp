// A dynamic light by a wall, drawn by the world passes on the shader paths
// and the fixed-function one: the wall brightens near the light and nowhere
// far from it, and the frame without the light is unchanged.
#include "glwindow.h"
#include "../unit/octatest.h"

namespace {

physent dlcam;

// the wall at y = 512 seen straight on from 212 units away
void drawwall(vector<uchar> &pixels)
{
    dlcam.pos = vec(512, 300, 560);
    dlcam.yaw = dlcam.pitch = dlcam.roll = 0;
    camera1 = &dlcam;
    glViewport(0, 0, TESTW, TESTH);
    project(70, float(TESTW) / TESTH, 2048);
    transplayer();
    readmatrices();
    clearworldframe();
    // the shaders fog by GL's fog range even with fog off: keep it past the wall
    glFogf(GL_FOG_START, 5000);
    glFogf(GL_FOG_END, 90000);
    setenvmatrix();
    updatedynlights();
    visiblecubes();
    rendergeom();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

void wallmap()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    auto solid = [](int x, int y, int z, int size)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, z, size, ro, rs);
        solidfaces(c);
        loopk(6) c.texture[k] = 1;
    };
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) solid(x, y, 448, 64);
    for(int x = 0; x < 1024; x += 64) for(int z = 512; z < 1024; z += 64) solid(x, 512, z, 64);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust00.png");
    allchanged(false);
    // the ambient lightmap texels the world passes read
    initlights();
    setvar("oqfrags", 0);
}

void expectlitwall(const char *path)
{
    SCOPED_TRACE(path);
    dynlights.setsize(0);
    vector<uchar> dark, lit, after;
    drawwall(dark);
    // a white flash 10 in front of the wall at the centre of the view
    adddynlight(vec(512, 502, 560), 80, vec(1, 1, 1), 1000, 0, DL_FLASH);
    ASSERT_EQ(1, dynlights.length());
    drawwall(lit);
    EXPECT_EQ(1, closedynlights.length());
    float centre0 = meanat(dark, TESTW / 2, TESTH / 2, 8), centre1 = meanat(lit, TESTW / 2, TESTH / 2, 8);
    EXPECT_GT(centre1, centre0 + 40) << "the wall by the light";
    // the wall's corner is far outside the light's radius
    EXPECT_NEAR(meanat(dark, 12, TESTH - 12, 8), meanat(lit, 12, TESTH - 12, 8), 2) << "far from the light";
    // once expired the frame is the dark one again
    lastmillis += 1000;
    drawwall(after);
    EXPECT_EQ(0, dynlights.length());
    int worst = 0;
    loopi(dark.length()) worst = max(worst, abs(int(dark[i]) - int(after[i])));
    EXPECT_LE(worst, 1);
    lastmillis -= 1000;
}

TEST(DynlightGL, AFlashLightsTheWallNearItOnEveryPath)
{
    REQUIRE_GL();
    wallmap();
    {
        shaderpath glsl(1);
        wallmap();
        expectlitwall("glsl");
    }
    {
        shaderpath assembly(0);
        wallmap();
        expectlitwall("assembly");
    }
    {
        fixedpath ff;
        maxtmus = max(maxtmus, 3);
        int oldff = ffdynlights;
        ffdynlights = 5;
        wallmap();
        expectlitwall("fixed function");
        ffdynlights = oldff;
    }
    dynlights.setsize(0);
    setvar("oqfrags", 8);
}

}
