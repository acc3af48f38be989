// The heightmap brush on an empty map's floor (solid below z 512) and on the
// underside of a slab: strokes shape the columns and one undo restores the
// saved map byte for byte, as the real zcat reads it.
#include "edittest.h"

namespace
{
struct HeightmapTest : EditTest
{
    void SetUp() override
    {
        EditTest::SetUp();
        htextures.setsize(0);
        setvar("gridpower", 3);
        gridsize = 8;
        hmapedit = 1;
        hmapsel = true;
        havesel = false;
        setpointbrush(2);
    }
    void TearDown() override
    {
        hmapedit = 0;
        hmapsel = false;
        clearbrush();
        htextures.setsize(0);
        EditTest::TearDown();
    }
    static void setpointbrush(int h)
    {
        clearbrush();
        // the handle's own point lands on the vertex nearest the cursor
        int x = 32, y = 32;
        brushvert(&x, &y, &h);
    }
    // hovering the cell at o on face orient, the cursor in the cell's low corner
    static void hover(const ivec &o, int face)
    {
        cur = o;
        sel.orient = face;
        ::orient = face;
        sel.corner = 0;
    }
    // the cell's face word d, or FACE_EMPTY
    static uint faceword(int x, int y, int z, int d) { return cubeat(x, y, z, 8).faces[d]; }
};
}

TEST(HeightmapBrush, BrushvertPlacesPointsByTheHandle)
{
    clearbrush();
    EXPECT_FALSE(paintbrush);
    EXPECT_EQ(brushminx, 64);
    EXPECT_EQ(brushmaxx, 0);
    int zero = 0, x = 0, y = 0;
    brushvert(&x, &y, &zero);
    EXPECT_EQ(brush[1][1], 0);
    EXPECT_FALSE(paintbrush) << "a height of 0 sets no brush point";
    EXPECT_EQ(brushminx, 0);
    EXPECT_EQ(brushmaxy, 2);
    struct { int x, y, v, bx, by, stored; } cases[] = {
        { 0, 0, 5, 1, 1, 5 },
        { 2, 3, 12, 3, 4, 8 },   // clamped to 8
        { 30, 30, -3, 31, 31, 0 }, // clamped to 0
    };
    for(auto &c : cases)
    {
        brushvert(&c.x, &c.y, &c.v);
        EXPECT_EQ(brush[c.bx][c.by], c.stored) << c.x << "," << c.y;
    }
    EXPECT_TRUE(paintbrush);
    EXPECT_EQ(brushmaxx, 32);
    EXPECT_EQ(brushmaxy, 32);
    // shifted outside 0..63: ignored
    int out[][2] = { { -2, 0 }, { 63, 0 }, { 0, -2 }, { 0, 63 } };
    int v = 7;
    for(auto &o : out) brushvert(&o[0], &o[1], &v);
    EXPECT_EQ(brushmaxx, 32);
    EXPECT_EQ(brushminx, 0);
    // a moved handle moves the point
    setvar("brushx", 0);
    x = y = 0;
    brushvert(&x, &y, &v);
    EXPECT_EQ(brush[33][1], 7);
    setvar("brushx", 32);
    clearbrush();
    EXPECT_EQ(brush[33][1], 0);
    EXPECT_EQ(brushminy, 64);
}

TEST_F(HeightmapTest, TopStrokeRaisesAndOneUndoRestores)
{
    vector<uchar> before, after;
    savedbytes("hmaptop0", before);
    hover(ivec(512, 512, 504), 5);
    nextframe();
    int sent = game::sentmsgs.length();
    execute("editface -1 1");
    EXPECT_EQ(game::sentmsgs.length(), sent) << "the brush is not sent";
    // vertex 33 (the cursor's low corner) rose by 2 eighths: the cell above gains a corner of height 2
    uint w = faceword(512, 512, 512, 2);
    ASSERT_NE(w, FACE_EMPTY);
    EXPECT_EQ(edgeget(cubeedge(cubeat(512, 512, 512, 8), 2, 0, 0), 1), 2);
    EXPECT_NE(faceword(504, 504, 512, 2), FACE_EMPTY);
    EXPECT_EQ(faceword(520, 520, 512, 2), FACE_EMPTY) << "columns not touching the vertex stay flat";
    // a second stroke in the same frame raises it further and joins the same undo step
    execute("editface -1 1");
    EXPECT_EQ(edgeget(cubeedge(cubeat(512, 512, 512, 8), 2, 0, 0), 1), 4);
    savedbytes("hmaptop1", after);
    EXPECT_FALSE(samebytes(before, after));
    execute("undo");
    savedbytes("hmaptop2", after);
    EXPECT_TRUE(samebytes(before, after));
}

TEST_F(HeightmapTest, LoweringDigsIntoTheFloor)
{
    vector<uchar> before, after;
    savedbytes("hmapdig0", before);
    hover(ivec(512, 512, 504), 5);
    nextframe();
    setpointbrush(8);
    execute("editface 1 1");
    // the vertex sank a whole cell: its four surface cubes lose a corner
    EXPECT_EQ(edgeget(cubeedge(cubeat(504, 504, 504, 8), 2, 1, 1), 1), 0);
    EXPECT_EQ(edgeget(cubeedge(cubeat(512, 512, 504, 8), 2, 0, 0), 1), 0);
    EXPECT_EQ(faceword(520, 520, 504, 2), FACE_SOLID);
    execute("undo");
    savedbytes("hmapdig1", after);
    EXPECT_TRUE(samebytes(before, after));
}

TEST_F(HeightmapTest, BottomStrokeOnASlabUndoes)
{
    // a slab hanging at z 800..808
    for(int x = 400; x < 640; x += 8) for(int y = 400; y < 640; y += 8) { ivec ro; int rs; solidfaces(lookupcube(x, y, 800, 8, ro, rs)); }
    block3 b;
    b.o = ivec(400, 400, 800);
    b.s = ivec(30, 30, 1);
    b.grid = 8;
    b.orient = 4;
    changed(b);
    vector<uchar> before, after;
    savedbytes("hmapbot0", before);
    hover(ivec(512, 512, 800), 4);
    nextframe();
    execute("editface -1 1");
    // the cell below the slab gains a corner hanging 2 eighths down
    cube &c = cubeat(512, 512, 792, 8);
    ASSERT_FALSE(isempty(c));
    EXPECT_EQ(edgeget(cubeedge(c, 2, 0, 0), 0), 6);
    execute("undo");
    savedbytes("hmapbot1", after);
    EXPECT_TRUE(samebytes(before, after));
}

TEST_F(HeightmapTest, EmptyBrushAndNegativeModeSmooth)
{
    hover(ivec(512, 512, 504), 5);
    nextframe();
    execute("editface -1 1");
    ASSERT_FALSE(isempty(cubeat(512, 512, 512, 8)));
    // a brush of zeros only sets bounds: the stroke smooths the bump away
    clearbrush();
    int zero = 0;
    for(int x = 30; x <= 34; x++) for(int y = 30; y <= 34; y++) { int bx = x, by = y; brushvert(&bx, &by, &zero); }
    nextframe();
    execute("editface -1 1");
    EXPECT_TRUE(isempty(cubeat(512, 512, 512, 8)));

    // with a selection and a negative mode the point brush is ignored
    setpointbrush(2);
    nextframe();
    execute("editface -1 1");
    ASSERT_FALSE(isempty(cubeat(512, 512, 512, 8)));
    sel = block(ivec(480, 480, 504), ivec(8, 8, 1), 8, 5);
    havesel = true;
    nextframe();
    execute("editface -1 -1");
    EXPECT_TRUE(isempty(cubeat(512, 512, 512, 8)));
    havesel = false;
}

TEST_F(HeightmapTest, RefusedWithoutTheCursorSmallGridOrOnExcludedTextures)
{
    vector<uchar> before, after;
    savedbytes("hmapno0", before);
    hover(ivec(512, 512, 504), 5);
    hmapsel = false;
    execute("editface -1 1");
    savedbytes("hmapno1", after);
    EXPECT_TRUE(samebytes(before, after)) << "no cursor";
    hmapsel = true;
    setvar("gridpower", 2);
    hmapedit = 1;
    hover(ivec(512, 512, 508), 5);
    execute("editface -1 1");
    savedbytes("hmapno1", after);
    EXPECT_TRUE(samebytes(before, after)) << "grid 4";
    setvar("gridpower", 3);
    hmapedit = 1;
    hover(ivec(512, 512, 504), 5);
    htextures.add(cubeat(512, 512, 504, 8).texture[5]);
    execute("editface -1 1");
    // the lookups split the floor into cells; its shape stays
    for(int x = 480; x < 544; x += 8) for(int y = 480; y < 544; y += 8)
    {
        EXPECT_EQ(faceword(x, y, 504, 2), FACE_SOLID) << x << "," << y;
        EXPECT_EQ(faceword(x, y, 512, 2), FACE_EMPTY) << x << "," << y;
    }
    execute("hmapcancel");
    EXPECT_EQ(htextures.length(), 0);
}

TEST(HeightmapBrush, ShippedBrushesCentreOnTheHandle)
{
    ASSERT_TRUE(execfile(BRIM_SOURCE_DIR "/data/brush.cfg"));
    EXPECT_TRUE(paintbrush);
    EXPECT_EQ(brush[33][33], 2) << "the default brush is one point at the cursor";
    execute("brush_3");
    EXPECT_STREQ(getalias("brushname"), "dome");
    EXPECT_EQ(brush[33][33], 4);
    EXPECT_EQ(brush[30][30], 0);
    execute("brush_0");
    EXPECT_FALSE(paintbrush) << "the smoothing brush only sets bounds";
    EXPECT_EQ(brushminx, 30);
    EXPECT_EQ(brushmaxx, 36);
    clearbrush();
}
