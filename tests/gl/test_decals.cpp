// Decals drawn over a floor seen from above, alike on every render path: a
// bullet hole and a blood splat darken the floor their own way, leaving it as
// it was round their discs, a new scorch is invisible until it has faded in.
#include "glwindow.h"
#include "slabfloor.h"

namespace {

physent decalcam;

void decalfloor()
{
    slabfloor();
    initdecals();
}

// the floor from 100 above, looking straight down, with the decals
void drawdecals(vector<uchar> &pixels)
{
    drawworldfrom(decalcam, vec(512, 512, 612), 0, -90, false);
    renderdecals(true);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

vec colourat(const vector<uchar> &p, int x, int y, int half = 3)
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

void expectdecals()
{
    decalfloor();
    lastmillis = 10000;
    vector<uchar> plain, marked;
    drawdecals(plain);
    vec c0 = colourat(plain, TESTW / 2, TESTH / 2);
    ASSERT_GT(c0.x + c0.y + c0.z, 60);

    // a bullet hole: twice the dark grey texture times the floor
    adddecal(DECAL_BULLET, vec(512, 512, 512), vec(0, 0, 1), 8);
    int before = xtravertsva;
    drawdecals(marked);
    EXPECT_GT(xtravertsva, before);
    vec c1 = colourat(marked, TESTW / 2, TESTH / 2);
    loopk(3) EXPECT_NEAR(c0[k] * 2 * 0x30 / 255.0f, c1[k], 6) << k;
    EXPECT_NEAR(colourat(plain, 10, 10).x, colourat(marked, 10, 10).x, 1) << "away from the mark";
    // the square's corners outside the disc leave the floor as it was: 7 units out on both axes, 1.7 pixels a unit
    for(int dx : { -12, 12 }) for(int dy : { -12, 12 })
    {
        vec p = colourat(plain, TESTW / 2 + dx, TESTH / 2 + dy, 1), m = colourat(marked, TESTW / 2 + dx, TESTH / 2 + dy, 1);
        loopk(3) EXPECT_NEAR(p[k], m[k], 3) << "corner " << dx << " " << dy;
    }
    cleardecals();

    // blood takes away by its colour: little of the red, more of green and blue
    adddecal(DECAL_BLOOD, vec(512, 512, 512), vec(0, 0, 1), 8, bvec(0x60, 0xFF, 0xFF), 0);
    drawdecals(marked);
    vec c2 = colourat(marked, TESTW / 2, TESTH / 2);
    EXPECT_LT(c2.y, c0.y * 0.9f);
    EXPECT_LT(c2.z, c0.z * 0.9f);
    EXPECT_GT(c2.x / c0.x, c2.y / c0.y + 0.05f);
    cleardecals();

    // a scorch is drawn transparent in the frame of its birth, and shows once faded in,
    // also when no frame fell near the end of its fade-in: dark in its middle
    adddecal(DECAL_SCORCH, vec(512, 512, 512), vec(0, 0, 1), 8);
    drawdecals(marked);
    vec c3 = colourat(marked, TESTW / 2, TESTH / 2);
    loopk(3) EXPECT_NEAR(c0[k], c3[k], 1) << k;
    lastmillis += 600;
    drawdecals(marked);
    vec c4 = colourat(marked, TESTW / 2, TESTH / 2);
    loopk(3) EXPECT_LT(c4[k], c0[k] * 0.4f) << k;

    // decals off: nothing drawn
    setvar("decals", 0);
    drawdecals(marked);
    setvar("decals", 1);
    int worst = 0;
    loopi(marked.length()) worst = max(worst, abs(int(marked[i]) - int(plain[i])));
    EXPECT_LE(worst, 1);
    cleardecals();
}

TEST(DecalGL, MarksChangeTheFloorByTheirBlendOnEveryPath)
{
    REQUIRE_GL();
    foreachpath([&]() {
        expectdecals();
    });
    setvar("oqfrags", 8);
    camera1 = NULL;
}

}
