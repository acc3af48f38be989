// Blob shadows drawn over a floor seen from above, on every render path:
// darker under the blob, untouched away from it, opaque with dbgblob, and
// drawn from the cache on the second frame.
#include "glwindow.h"
#include "slabfloor.h"

namespace {

physent blobcam;

void floorworld()
{
    slabfloor();
}

// the floor from 100 above, looking straight down; a blob at the centre when
// asked, drawn as a refraction below the water height when one is given
void drawfloor(vector<uchar> &pixels, bool blob, int refract = 0, float waterz = 0)
{
    drawworldfrom(blobcam, vec(512, 512, 612), 0, -90, false);
    if(blob)
    {
        int oldrefract = refracting;
        float oldz = reflectz;
        if(refract) { refracting = refract; reflectz = waterz; }
        renderblob(BLOB_STATIC, vec(512, 512, 514), 24, 1);
        refracting = oldrefract;
        reflectz = oldz;
        flushblobs();
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

void expectblob()
{
    floorworld();
    totalmillis++;
    vector<uchar> plain, shadowed, again;
    drawfloor(plain, false);
    int before = xtravertsva;
    drawfloor(shadowed, true);
    EXPECT_GT(xtravertsva, before);
    float c0 = meanat(plain, TESTW / 2, TESTH / 2, 4), c1 = meanat(shadowed, TESTW / 2, TESTH / 2, 4);
    // 60% strength of black at the centre of the texture
    EXPECT_GT(c0, 20);
    EXPECT_LT(c1, c0 * 0.6f) << c0 << " " << c1;
    EXPECT_NEAR(meanat(plain, 10, 10, 4), meanat(shadowed, 10, 10, 4), 1) << "away from the blob";
    // the second frame draws the cached triangles: the same picture, no new records
    int records = blobs[BLOB_STATIC].endrecord;
    drawfloor(again, true);
    EXPECT_EQ(records, blobs[BLOB_STATIC].endrecord);
    int worst = 0;
    loopi(again.length()) worst = max(worst, abs(int(again[i]) - int(shadowed[i])));
    EXPECT_EQ(0, worst);
    // unblended: the triangles show opaque black under the blob
    setvar("dbgblob", 1);
    drawfloor(again, true);
    setvar("dbgblob", 0);
    EXPECT_LT(meanat(again, TESTW / 2, TESTH / 2, 4), c1);
    // blobs off: nothing drawn
    setvar("blobs", 0);
    drawfloor(again, true);
    setvar("blobs", 1);
    worst = 0;
    loopi(again.length()) worst = max(worst, abs(int(again[i]) - int(plain[i])));
    EXPECT_LE(worst, 1);
}

TEST(BlobGL, ABlobDarkensTheFloorUnderItOnEveryPath)
{
    REQUIRE_GL();
    foreachpath(expectblob);
    setvar("oqfrags", 8);
    camera1 = NULL;
}

// Drawing what lies below a water plane leaves out a blob whose lowest
// point, its height and low fade under the model, is at or above the plane;
// counted by what it sends, since the pass clips and fogs by the plane itself.
TEST(BlobGL, ARefractionBelowTheWaterLeavesOutBlobsAboveIt)
{
    REQUIRE_GL();
    shaderpath glsl(1);
    floorworld();
    totalmillis++;
    vector<uchar> pixels;
    // the blob at 514 reaches down to 514 - 32 - 8 = 474
    struct refractcase { int refract; float waterz; bool drawn; };
    const refractcase cases[] = { { -1, 474, false }, { -1, 300, false }, { -1, 475, true }, { -1, 600, true }, { 1, 300, true }, { 0, 0, true } };
    for(const refractcase &c : cases)
    {
        int before = xtravertsva;
        drawfloor(pixels, true, c.refract, c.waterz);
        EXPECT_EQ(c.drawn, xtravertsva > before) << c.refract << " " << c.waterz;
    }
    setvar("oqfrags", 8);
    camera1 = NULL;
}

}
