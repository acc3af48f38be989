// The blend preview on the lit room whose floor slot has a blend layer:
// painted floor faces get alpha pages at once, a repaint rewrites the same
// rectangle, painting back to 255 makes them plain again, and faces of slots
// without a layer keep their records.
#include "mapfile.h"
#include "../imagetools.h"
#include "../../tools/mkmaps.h"

namespace {

struct BlendPreview : ::testing::Test
{
    int floortex = 0, oldlayer = 0;
    void SetUp() override
    {
        if(!player) game::initclient();
        scratchpackages();
        ASSERT_TRUE(runcmd("cp '%s/packages/base/litroom.ogz' '%s/packages/base/litroom.cfg' packages/base/", BRIM_SOURCE_DIR, BRIM_SOURCE_DIR));
        ASSERT_TRUE(load_world("litroom"));
        floortex = floorcube().texture[ORIENT_ZPOS];
        // the floor's virtual slot blends into the other slot of the map
        VSlot &vs = lookupvslot(floortex, false);
        oldlayer = vs.layer;
        vs.layer = floortex == 1 ? 2 : 1;
        setvar("lightthreads", 1);
        execute("calclight 0");
        ASSERT_GT(lightmaps.length(), 0);
        editmode = true;
        execute("clearblendbrushes");
        setvar("blendpaintmode", 1);
    }
    void TearDown() override
    {
        setvar("blendpaintmode", 0);
        execute("clearblendbrushes");
        lookupvslot(floortex, false).layer = oldlayer;
        editmode = false;
        resetblendmap();
    }
    static cube &floorcube(int x = int(litnearred.x), int y = int(litnearred.y))
    {
        ivec ro;
        int rs;
        return lookupcube(x, y, litroomlo.z - 1, 0, ro, rs);
    }
    static void brush(const char *name, const char *colour)
    {
        const char *file = tmpfile(name);
        ASSERT_TRUE(runcmd("/usr/bin/convert -size 6x6 xc:%s -colorspace Gray -depth 8 -type Grayscale PNG:%s", colour, file));
        formatfixedstring(cmd)("addblendbrush %s %s; setblendbrush %s", name, file, name);
        execute(cmd);
    }
    static void stamp()
    {
        worldpos = vec(litnearred.x, litnearred.y, litroomlo.z);
        paintblendmap(true);
    }
};

TEST_F(BlendPreview, PaintedFloorGetsAlphaPagesAndBack)
{
    brush("black", "black");
    stamp();
    cube &c = floorcube();
    ASSERT_TRUE(c.ext && c.ext->surfaces && c.ext->surfaces != brightsurfaces);
    surfaceinfo top = c.ext->surfaces[ORIENT_ZPOS];
    EXPECT_EQ(SURFLAYER_BLEND, top.layer);
    ASSERT_GE(top.lmid, LMID_RESERVED);
    ASSERT_TRUE(lightmaps.inrange(top.lmid - LMID_RESERVED));
    EXPECT_TRUE(lightmaps[top.lmid - LMID_RESERVED].type & LM_ALPHA);
    // the layer record follows the six faces
    bool haslayer = false;
    for(int i = 6; i < 12 && !haslayer; i++) haslayer = c.ext->surfaces[i].layer == SURFLAYER_BOTTOM && c.ext->surfaces[i].lmid == top.lmid && c.ext->surfaces[i].x == top.x;
    EXPECT_TRUE(haslayer);

    // the same stamp again rewrites the same rectangle of the same page
    int pages = lightmaps.length();
    uint count = lightmaps[top.lmid - LMID_RESERVED].lightmapcount;
    stamp();
    surfaceinfo again = floorcube().ext->surfaces[ORIENT_ZPOS];
    EXPECT_EQ(pages, lightmaps.length());
    EXPECT_EQ(top.lmid, again.lmid);
    EXPECT_EQ(top.x, again.x);
    EXPECT_EQ(top.y, again.y);
    // the page counts each rewrite
    EXPECT_GT(lightmaps[top.lmid - LMID_RESERVED].lightmapcount, count);

    // painted back to 255 the face is plain and bright
    brush("white", "white");
    stamp();
    surfaceinfo plain = floorcube().ext->surfaces[ORIENT_ZPOS];
    EXPECT_EQ(SURFLAYER_TOP, plain.layer);
    EXPECT_EQ(LMID_BRIGHT, plain.lmid);
}

// Without a layer on the slot the painted ramp, a cube of its own, keeps its records.
TEST_F(BlendPreview, FacesWithoutLayersAreUntouched)
{
    lookupvslot(floortex, false).layer = 0;
    ivec ro;
    int rs;
    cube &c = lookupcube(litramp.x + 8, litramp.y + 8, litramp.z + 1, 0, ro, rs);
    ASSERT_TRUE(c.ext && c.ext->surfaces);
    vector<uchar> before, after;
    if(c.ext && c.ext->surfaces) before.put((const uchar *)c.ext->surfaces, 6 * sizeof(surfaceinfo));
    brush("black", "black");
    worldpos = vec(litramp.x + 8, litramp.y + 8, litramp.z + 8);
    paintblendmap(true);
    EXPECT_EQ(0, blendmap.type);
    if(c.ext && c.ext->surfaces) after.put((const uchar *)c.ext->surfaces, 6 * sizeof(surfaceinfo));
    ASSERT_EQ(before.length(), after.length());
    EXPECT_EQ(0, memcmp(before.getbuf(), after.getbuf(), before.length()));
}

} // namespace

namespace {

// The painted floor lit afterwards: one thread and four give the same map,
// alpha pages included.
TEST_F(BlendPreview, LightingAfterPaintingIsTheSameOnEveryThreadCount)
{
    brush("black", "black");
    stamp();
    vector<uchar> maps[2];
    static const int threads[2] = { 1, 4 };
    loopi(2)
    {
        setvar("lightthreads", threads[i]);
        execute("calclight 0");
        bool alpha = false;
        loopj(lightmaps.length()) if(lightmaps[j].type & LM_ALPHA) alpha = true;
        EXPECT_TRUE(alpha) << threads[i];
        ASSERT_TRUE(save_world("painted"));
        zcat(mapfile("painted"), maps[i]);
    }
    setvar("lightthreads", 1);
    ASSERT_EQ(maps[0].length(), maps[1].length());
    EXPECT_EQ(0, memcmp(maps[0].getbuf(), maps[1].getbuf(), maps[0].length()));
}

} // namespace
