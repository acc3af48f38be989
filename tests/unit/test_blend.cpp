// The blend map's quadtree: its block as bytes, growing and shrinking with
// the world, merging, the cached node a cube gets and its sampling, and
// hostile blocks.
#include <gtest/gtest.h>
#include "mapfile.h"

namespace {

// bytes read from and written to memory
struct bytestream : stream
{
    vector<uchar> buf;
    int pos = 0;
    bool close() { return true; }
    bool end() { return pos >= buf.length(); }
    offset tell() { return pos; }
    int read(void *dst, int n)
    {
        int got = clamp(buf.length() - pos, 0, n);
        memcpy(dst, buf.getbuf() + pos, got);
        pos += got;
        return got;
    }
    int write(const void *src, int n) { buf.put((const uchar *)src, n); return n; }
};

struct BlendTest : ::testing::Test
{
    int oldscale = 0;
    void SetUp() override
    {
        oldscale = worldscale;
        // a world of 1024: 512 texels on a side, images three levels down
        worldscale = 10;
        worldsize = 1 << worldscale;
        resetblendmap();
    }
    void TearDown() override
    {
        resetblendmap();
        worldscale = oldscale;
        worldsize = 1 << worldscale;
    }

    static void block(vector<uchar> &out)
    {
        bytestream f;
        saveblendmap(&f);
        out = f.buf;
    }
    static bool load(const vector<uchar> &in)
    {
        bytestream f;
        f.buf = in;
        return loadblendmap(&f, 1);
    }
    // the image covering texel (x, y), made by splitting solids down to the 64-texel level, each into its own value
    static uchar *imageat(int x, int y, uchar fill)
    {
        BlendMapNode *node = &blendmap;
        uchar *type = &blendmap.type;
        for(int s = worldscale - 1; s > BM_IMAGE_SCALE; s--)
        {
            if(*type != BLENDNODE_BRANCH) node->splitsolid(*type, *type == BLENDNODE_SOLID ? *node->solid : 255);
            int i = ((y >> (s - 1)) & 1) * 2 + ((x >> (s - 1)) & 1);
            type = &node->branch->type[i];
            node = &node->branch->children[i];
        }
        if(*type != BLENDNODE_IMAGE)
        {
            *type = BLENDNODE_IMAGE;
            node->image = new uchar[BM_IMAGE_SIZE * BM_IMAGE_SIZE];
            memset(node->image, fill, BM_IMAGE_SIZE * BM_IMAGE_SIZE);
        }
        return node->image;
    }
    static vector<uchar> bytes(std::initializer_list<int> l)
    {
        vector<uchar> v;
        for(int b : l) v.add(uchar(b));
        return v;
    }
};

bool same(const vector<uchar> &a, const vector<uchar> &b) { return a.length() == b.length() && !memcmp(a.getbuf(), b.getbuf(), a.length()); }

TEST_F(BlendTest, FreshAndSolidRootsAndTheirBlocks)
{
    BlendMapCache *c = newblendmapcache();
    EXPECT_FALSE(shouldsaveblendmap());
    EXPECT_FALSE(setblendmaporigin(c, ivec(100, 100, 0), 16));
    EXPECT_EQ(255, lookupblendmap(c, vec(101, 101, 0)));
    // the whole map 0
    blendmap.solid = &bmsolids[0];
    EXPECT_TRUE(shouldsaveblendmap());
    vector<uchar> b;
    block(b);
    EXPECT_TRUE(same(bytes({ 1, 0 }), b));
    EXPECT_TRUE(setblendmaporigin(c, ivec(100, 100, 0), 16));
    EXPECT_EQ(0, lookupblendmap(c, vec(333, 20, 0)));
    enlargeblendmap();
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
    EXPECT_EQ(0, *blendmap.solid);
    freeblendmapcache(c);
    EXPECT_EQ(NULL, c);
}

TEST_F(BlendTest, EnlargeAndShrinkMoveTheTree)
{
    imageat(0, 0, 9);
    vector<uchar> before, after;
    block(before);
    enlargeblendmap();
    worldscale++;
    block(after);
    ASSERT_EQ(before.length() + 7, after.length());
    EXPECT_EQ(0, after[0]);
    EXPECT_EQ(0, memcmp(before.getbuf(), after.getbuf() + 1, before.length()));
    loopi(3) { EXPECT_EQ(1, after[1 + before.length() + 2 * i]); EXPECT_EQ(255, after[2 + before.length() + 2 * i]); }
    // and back: octant 4 keeps quadrant 0
    shrinkblendmap(4);
    worldscale--;
    block(after);
    EXPECT_TRUE(same(before, after));
    // octant 5 keeps quadrant 1, high x and low y
    resetblendmap();
    blendmap.splitsolid(blendmap.type, 3);
    blendmap.branch->children[1].solid = &bmsolids[77];
    shrinkblendmap(5);
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
    EXPECT_EQ(77, *blendmap.solid);
    shrinkblendmap(5);
    EXPECT_EQ(77, *blendmap.solid) << "a solid root stays";
}

TEST_F(BlendTest, OptimizeFoldsUniformImagesAndBranches)
{
    blendmap.splitsolid(blendmap.type, 7);
    optimizeblendmap();
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
    EXPECT_EQ(7, *blendmap.solid);
    // three levels of branches over an image of all 7s in a map of solid 7 fold in one pass
    resetblendmap();
    blendmap.splitsolid(blendmap.type, 7);
    imageat(0, 0, 7);
    optimizeblendmap();
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
    EXPECT_EQ(7, *blendmap.solid);
    // one texel off keeps the tree
    blendmap.splitsolid(blendmap.type, 7);
    imageat(0, 0, 7)[5] = 8;
    optimizeblendmap();
    EXPECT_EQ(BLENDNODE_BRANCH, blendmap.type);
}

TEST_F(BlendTest, CubesGetTheirNodeAndSampleBetweenTexelCentres)
{
    // the root split into solids 255, 10, 20, 30; an image in the low quadrant
    blendmap.splitsolid(blendmap.type, 255);
    blendmap.branch->children[1].solid = &bmsolids[10];
    blendmap.branch->children[2].solid = &bmsolids[20];
    uchar *img = imageat(0, 0, 100);
    img[0] = 0;
    img[1] = 201;
    BlendMapCache *c = newblendmapcache();
    // texel 0's centre is at world (1, 1); halfway to texel 1 is x = 2
    ASSERT_TRUE(setblendmaporigin(c, ivec(0, 0, 0), 8));
    EXPECT_EQ(0, lookupblendmap(c, vec(1, 1, 0)));
    EXPECT_EQ(201, lookupblendmap(c, vec(3, 1, 0)));
    EXPECT_EQ(100, lookupblendmap(c, vec(2, 1, 0))) << "the truncated mean of 0 and 201";
    // below the first centre the node's own edge texel is used
    EXPECT_EQ(0, lookupblendmap(c, vec(0, 0, 0)));
    // a cube in one solid quadrant gets that solid; a solid 255 one has no blend data
    EXPECT_TRUE(setblendmaporigin(c, ivec(600, 100, 0), 32));
    EXPECT_EQ(10, lookupblendmap(c, vec(610, 110, 0)));
    EXPECT_FALSE(setblendmaporigin(c, ivec(900, 900, 0), 32));
    EXPECT_FALSE(hasblendmap(c));
    // a cube over the middle line gets the root branch and samples each side
    EXPECT_TRUE(setblendmaporigin(c, ivec(480, 480, 0), 64));
    EXPECT_TRUE(hasblendmap(c));
    EXPECT_EQ(10, lookupblendmap(c, vec(541, 481, 0)));
    EXPECT_EQ(20, lookupblendmap(c, vec(481, 541, 0)));
    EXPECT_EQ(255, lookupblendmap(c, vec(541, 541, 0)));
    freeblendmapcache(c);
}

TEST_F(BlendTest, DamagedBlocksStopWhereTheyBreak)
{
    // a bad type byte: the root is solid 255
    EXPECT_FALSE(load(bytes({ 3 })));
    EXPECT_FALSE(shouldsaveblendmap());
    // cut inside the third child: the first two as stored, the third as read, the fourth 255
    vector<uchar> b = bytes({ 0, 1, 5, 1, 6, 0, 1, 7 });
    EXPECT_FALSE(load(b));
    ASSERT_EQ(BLENDNODE_BRANCH, blendmap.type);
    BlendMapBranch *root = blendmap.branch;
    EXPECT_EQ(5, *root->children[0].solid);
    EXPECT_EQ(6, *root->children[1].solid);
    ASSERT_EQ(BLENDNODE_BRANCH, root->type[2]);
    EXPECT_EQ(7, *root->children[2].branch->children[0].solid);
    EXPECT_EQ(255, *root->children[2].branch->children[1].solid);
    EXPECT_EQ(255, *root->children[3].solid);
    // an image where the edge is not 64 cannot be addressed: refused, solid 255 in its place
    vector<uchar> atroot = bytes({ 2 });
    loopi(4096) atroot.add(1);
    EXPECT_FALSE(load(atroot));
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
    // nor a branch below it: three levels reach 64, a fourth would be 32
    vector<uchar> deep = bytes({ 0, 0, 0, 0, 1, 1 });
    EXPECT_FALSE(load(deep));
    BlendMapBranch *at64 = blendmap.branch->children[0].branch->children[0].branch;
    EXPECT_EQ(BLENDNODE_SOLID, at64->type[0]);
    EXPECT_EQ(255, *at64->children[0].solid);
    // an image cut short keeps what came and zeros after it
    vector<uchar> cut = bytes({ 0, 0, 0, 2, 9, 9 });
    EXPECT_FALSE(load(cut));
    uchar *img = blendmap.branch->children[0].branch->children[0].branch->children[0].image;
    ASSERT_EQ(BLENDNODE_IMAGE, blendmap.branch->children[0].branch->children[0].branch->type[0]);
    EXPECT_EQ(9, img[1]);
    EXPECT_EQ(0, img[2]);
    EXPECT_EQ(0, img[4095]);
    // and a whole block reads back to the same bytes
    resetblendmap();
    imageat(300, 20, 40)[77] = 41;
    vector<uchar> saved, again;
    block(saved);
    EXPECT_TRUE(load(saved));
    block(again);
    EXPECT_TRUE(same(saved, again));
}

TEST_F(BlendTest, TheMapFileEndsWithTheBlockAndReadsItBack)
{
    scratchpackages();
    emptymap(10, true, NULL, false);
    imageat(130, 260, 60)[100] = 61;
    blendmap.branch->children[3].solid = &bmsolids[0];
    vector<uchar> b, raw;
    block(b);
    ASSERT_TRUE(save_world("blended", true));
    zcat(mapfile("blended"), raw);
    ASSERT_GT(raw.length(), b.length());
    EXPECT_EQ(0, memcmp(raw.getbuf() + raw.length() - b.length(), b.getbuf(), b.length()));
    resetblendmap();
    ASSERT_TRUE(load_world("blended"));
    vector<uchar> again;
    block(again);
    EXPECT_TRUE(same(b, again));
    // an unpainted map writes no block
    resetblendmap();
    ASSERT_TRUE(save_world("plain", true));
    vector<uchar> plain;
    zcat(mapfile("plain"), plain);
    EXPECT_EQ(raw.length() - b.length(), plain.length());
}

} // namespace
