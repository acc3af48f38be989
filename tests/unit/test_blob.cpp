// Blob shadows without a display: ring sizes, the cache, ring wrapping and
// the triangles cut out of small worlds, measured here by their area.
#include <gtest/gtest.h>
#include <cmath>
#include <cstddef>
#include "octatest.h"

namespace {

struct tri { vec a, b, c; };

// every triangle of a blob: its head record and the live continuations after it
void blobtris(blobrenderer &r, blobentry *b, vector<tri> &out)
{
    out.setsize(0);
    for(;;)
    {
        if(b->endvert - b->startvert > 2)
            for(int i = b->startindex; i + 2 < b->endindex + 1; i += 3)
            {
                tri &t = out.add();
                t.a = r.verts[r.indexes[i]].pos;
                t.b = r.verts[r.indexes[i + 1]].pos;
                t.c = r.verts[r.indexes[i + 2]].pos;
            }
        b = b + 1 >= &r.records[r.maxrecords] ? r.records : b + 1;
        if(b == &r.records[r.endrecord] || b->millis >= 0) break;
    }
}

double area(const tri &t)
{
    vec u = vec(t.b).sub(t.a), v = vec(t.c).sub(t.a), n;
    n.cross(u, v);
    return n.magnitude() / 2;
}

double totalarea(const vector<tri> &tris, int axis = -1, float at = 0)
{
    double sum = 0;
    loopi(tris.length())
    {
        const tri &t = tris[i];
        if(axis >= 0 && (t.a[axis] != at || t.b[axis] != at || t.c[axis] != at)) continue;
        sum += area(t);
    }
    return sum;
}

struct BlobTest : ::testing::Test
{
    int oldmillis = 0;
    void SetUp() override
    {
        oldmillis = totalmillis;
        totalmillis = 1000;
        // rock below z = 512 in cubes of 64
        resetworld(10);
        for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) for(int z = 0; z < 512; z += 64) setblock(x, y, z, 64, 1);
        blobs[BLOB_STATIC].init(4096);
    }
    void TearDown() override
    {
        blobs[BLOB_STATIC].cleanup();
        totalmillis = oldmillis;
        blobrenderer::lastreset = 0;
        resetworld(10);
    }
    // a rebuild makes every blob stamped up to now stale
    static void build() { allchanged(false); totalmillis++; }
};

TEST(BlobRings, SizesFollowTheBudget)
{
    EXPECT_EQ(24u, sizeof(blobvertex));
    EXPECT_EQ(12u, offsetof(blobvertex, u));
    EXPECT_EQ(20u, offsetof(blobvertex, color));
    struct sizecase { int tris, cache, verts, availverts, indexes, availindexes; };
    const sizecase cases[] = {
        { 128, 64, 193, 192, 387, 384 },
        { 4096, 2048, 6145, 6144, 12291, 12288 },
        { 65536, 32768, 65535, 65534, 196611, 196608 },
    };
    blobrenderer r("<grey>packages/particles/blob.png");
    for(const sizecase &c : cases)
    {
        r.init(c.tris);
        EXPECT_EQ(c.cache, r.cachesize) << c.tris;
        EXPECT_EQ(c.cache, r.maxrecords) << c.tris;
        EXPECT_EQ(c.verts, r.maxverts) << c.tris;
        EXPECT_EQ(c.availverts, r.availverts) << c.tris;
        EXPECT_EQ(c.indexes, r.maxindexes) << c.tris;
        EXPECT_EQ(c.availindexes, r.availindexes) << c.tris;
        loopi(r.cachesize) EXPECT_TRUE(r.cache[i] == NULL);
    }
    r.init(0);
    EXPECT_TRUE(r.records == NULL && r.cache == NULL);
}

TEST_F(BlobTest, FlatFloorGivesTheBoxAreaWithFadingAlpha)
{
    build();
    blobrenderer &r = blobs[BLOB_STATIC];
    const vec at(500.3f, 510.7f, 522);
    blobentry *b = r.newblob(at, 20, 1);
    ASSERT_TRUE(b);
    vector<tri> tris;
    blobtris(r, b, tris);
    ASSERT_GT(tris.length(), 0);
    // the whole 40 x 40 box lies over the floor at z = 512, neither split nor clipped in z
    EXPECT_NEAR(1600, totalarea(tris), 1e-2);
    EXPECT_NEAR(1600, totalarea(tris, 2, 512), 1e-2);
    // the box runs from 482 to 530: 512 is in the full band, alpha 60% of 255
    for(int i = b->startvert; i < b->endvert; i++)
    {
        const blobvertex &v = r.verts[i];
        EXPECT_EQ(153, v.color[3]);
        EXPECT_NEAR((v.pos.x - (at.x - 20)) / 40, v.u, 1e-5f);
        EXPECT_NEAR((v.pos.y - (at.y - 20)) / 40, v.v, 1e-5f);
    }
    // a floor below the box gives nothing; one just inside the low fade band is faint
    EXPECT_TRUE(r.newblob(vec(300, 300, 512 + 41), 20, 1) == NULL || (blobtris(r, &r.records[(r.endrecord + r.maxrecords - 1) % r.maxrecords], tris), tris.empty()));
    b = r.newblob(vec(300, 300, 512 + 38), 20, 1);
    blobtris(r, b, tris);
    EXPECT_NEAR(1600, totalarea(tris), 1e-2);
    EXPECT_EQ(int(2 * 153 / 8.0f), r.verts[b->startvert].color[3]);
}

TEST_F(BlobTest, WallIsSplitAtBothFadeHeightsAndCeilingsNeverCount)
{
    // a wall of cubes at x >= 512 standing on the floor, and a hanging cube whose underside is in the box
    for(int y = 0; y < 1024; y += 64) setblock(512, y, 512, 64, 1);
    setblock(208, 208, 528, 16, 1);
    build();
    blobrenderer &r = blobs[BLOB_STATIC];
    // box z 520..568: the floor at 512 lies below it; fade planes at 528 and 560
    blobentry *b = r.newblob(vec(505, 500, 560), 20, 1);
    ASSERT_TRUE(b);
    vector<tri> tris;
    blobtris(r, b, tris);
    // the wall's face at x = 512, clipped to y 480..520 and z 520..568
    EXPECT_NEAR(40 * 48, totalarea(tris, 0, 512), 1e-2);
    EXPECT_NEAR(40 * 48, totalarea(tris), 1e-2);
    bool low = false, high = false;
    loopi(tris.length()) loopk(3)
    {
        const vec &p = k == 0 ? tris[i].a : k == 1 ? tris[i].b : tris[i].c;
        if(p.z == 528) low = true;
        if(p.z == 560) high = true;
    }
    EXPECT_TRUE(low);
    EXPECT_TRUE(high);
    // the hanging cube: box 498..546 holds its underside at 528 and its top at 544
    b = r.newblob(vec(216, 216, 538), 6, 1);
    ASSERT_TRUE(b);
    blobtris(r, b, tris);
    EXPECT_NEAR(0, totalarea(tris, 2, 528), 1e-6) << "a ceiling";
    EXPECT_NEAR(12 * 12, totalarea(tris, 2, 544), 1e-2) << "its top inside the box";
}

// A glass cube standing on the floor: its top is one whole square of the cube
// on top of the floor around it, and the floor shows through the glass.
TEST_F(BlobTest, GlassAddsItsTopAsTheWholeCubesSquare)
{
    ivec ro;
    int rs;
    newcubeext(lookupcube(208, 208, 512, 16, ro, rs))->material = MAT_GLASS;
    build();
    blobrenderer &r = blobs[BLOB_STATIC];
    // box x, y 204..228 holds the cube; z 498..546 holds its top at 528 and the floor at 512
    blobentry *b = r.newblob(vec(216, 216, 538), 12, 1);
    ASSERT_TRUE(b);
    vector<tri> tris;
    blobtris(r, b, tris);
    EXPECT_NEAR(16 * 16, totalarea(tris, 2, 528), 1e-2) << "the glass top";
    EXPECT_NEAR(24 * 24, totalarea(tris, 2, 512), 1e-2) << "the floor, under the glass too";
    // the glass's sides stand inside the box: four faces of 16 x 16
    EXPECT_NEAR(4 * 16 * 16, totalarea(tris) - totalarea(tris, 2, 528) - totalarea(tris, 2, 512), 1e-2) << "the sides";
}

TEST_F(BlobTest, StillBlobsHitTheCacheMovesAndResetsRegenerate)
{
    build();
    blobrenderer &r = blobs[BLOB_STATIC];
    const vec at(400, 400, 520);
    EXPECT_TRUE(r.findblob(at, 10, 1) == NULL);
    blobentry *b = r.newblob(at, 10, 1);
    EXPECT_EQ(b, r.findblob(at, 10, 1));
    EXPECT_TRUE(r.findblob(vec(at).add(vec(0.001f, 0, 0)), 10, 1) == NULL);
    EXPECT_TRUE(r.findblob(vec(at).add(vec(0, 0, 0.5f)), 10, 1) == NULL);
    EXPECT_TRUE(r.findblob(at, 11, 1) == NULL);
    // a fade rewrites the alphas once per millisecond and keeps them at fade 1
    totalmillis++;
    EXPECT_EQ(b, r.findblob(at, 10, 0.5f));
    EXPECT_EQ(uchar(int(60 * 0.5f * 255 / 100)), r.verts[b->startvert].color[3]);
    EXPECT_EQ(b, r.findblob(at, 10, 1));
    EXPECT_EQ(uchar(int(60 * 0.5f * 255 / 100)), r.verts[b->startvert].color[3]);
    resetblobs();
    EXPECT_TRUE(r.findblob(at, 10, 1) == NULL);
    totalmillis++;
    b = r.newblob(at, 10, 1);
    EXPECT_EQ(b, r.findblob(at, 10, 1));
    setvar("blobintensity", 50);
    EXPECT_TRUE(r.findblob(at, 10, 1) == NULL);
    setvar("blobintensity", 60);
}

TEST_F(BlobTest, RingsWrapIntoContinuationsAndOldestBlobsGoFirst)
{
    // a checkerboard of 8-unit steps, tops at 504 and 512: every blob is many faces
    resetworld(10);
    for(int x = 256; x < 768; x += 8) for(int y = 256; y < 768; y += 8) setblock(x, y, (x / 8 + y / 8) % 2 ? 504 : 496, 8, 1);
    build();
    blobrenderer &r = blobs[BLOB_STATIC];
    r.init(128);
    vector<tri> tris;
    bool wrapped = false;
    blobentry *first = r.newblob(vec(300, 300, 520), 7.5f, 1);
    ASSERT_TRUE(first);
    loopi(60)
    {
        vec at(320 + 20 * (i % 10), 300 + 20 * (i / 10), 520);
        int before = r.nextvert;
        blobentry *b = r.newblob(at, 7.5f, 1);
        ASSERT_TRUE(b);
        blobtris(r, b, tris);
        // drawn whole whatever the ring did: 15 x 15 of floor seen from above
        EXPECT_NEAR(225, totalarea(tris, 2, 512) + totalarea(tris, 2, 504), 1e-2) << i;
        if(r.nextvert < before) wrapped = true;
        EXPECT_LE(0, r.availverts);
        EXPECT_LE(0, r.availindexes);
        EXPECT_TRUE(r.findblob(at, 7.5f, 1) == b);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_TRUE(r.findblob(vec(300, 300, 520), 7.5f, 1) == NULL) << "the oldest blob was evicted";
    // a blob needing more than the whole ring keeps what survives and is not cached
    blobentry *big = r.newblob(vec(512, 512, 520), 200, 1);
    EXPECT_TRUE(r.findblob(vec(512, 512, 520), 200, 1) == NULL);
    if(big)
    {
        blobtris(r, big, tris);
        EXPECT_GT(tris.length(), 0);
        loopi(tris.length()) EXPECT_GE(tris[i].a.x, 312 - 0.01f);
    }
    EXPECT_LE(0, r.availverts);
    EXPECT_LE(r.availverts, r.maxverts - 1);
    EXPECT_LE(r.availindexes, r.maxindexes - 3);
}

// the summed area of the triangles that are neither level nor upright: a ramp's
double tiltedarea(const vector<tri> &tris)
{
    double sum = 0;
    loopi(tris.length())
    {
        const tri &t = tris[i];
        vec n;
        n.cross(vec(t.b).sub(t.a), vec(t.c).sub(t.a));
        if(n.magnitude() < 1e-6f) continue;
        n.normalize();
        if(fabs(n.z) > 1e-3f && fabs(n.z) < 1 - 1e-3f) sum += area(t);
    }
    return sum;
}

// A cube of 16 on the floor with its -x side leant: its top edges pushed in
// it faces up and carries the blob, its bottom edges pushed in it hangs over
// and faces down, and carries nothing.
TEST_F(BlobTest, ARampFacingDownGivesNothing)
{
    struct rampcase { int edge0, edge1; double want; };
    // x edges of the cube's bottom (indexes 0, 1) or top (2, 3) starting half way in
    const rampcase cases[] = { { 2, 3, 16 * sqrt(16.0 * 16 + 8 * 8) }, { 0, 1, 0 } };
    for(const rampcase &c : cases)
    {
        resetworld(10);
        for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) for(int z = 0; z < 512; z += 64) setblock(x, y, z, 64, 1);
        cube &cu = setblock(208, 208, 512, 16, 1);
        cu.edges[c.edge0] = cu.edges[c.edge1] = 0x84;
        build();
        blobrenderer &r = blobs[BLOB_STATIC];
        blobentry *b = r.newblob(vec(212, 216, 545), 16, 1);
        ASSERT_TRUE(b);
        vector<tri> tris;
        blobtris(r, b, tris);
        EXPECT_NEAR(c.want, tiltedarea(tris), 1e-2) << c.edge0;
    }
}

// A cube of 16 on the floor whose top corners stand at 16, 12, 4 and 4: two
// opposite corners high, the other two low. Its top is drawn as a ridge
// along the high corners whichever diagonal that is, so one of the two
// layouts is concave along the face's first diagonal and is cut along the
// other.
TEST_F(BlobTest, AConcaveFaceIsCutAlongItsOtherDiagonal)
{
    // tops in eighths at the corners (x, y) = (0, 0), (1, 0), (0, 1), (1, 1)
    const int layouts[2][4] = { { 8, 2, 2, 6 }, { 2, 8, 6, 2 } };
    for(const int *top : layouts)
    {
        resetworld(10);
        for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) for(int z = 0; z < 512; z += 64) setblock(x, y, z, 64, 1);
        cube &cu = setblock(208, 208, 512, 16, 1);
        loopi(4) cu.edges[8 + i] = uchar(top[i] << 4);
        build();
        vec corner[4];
        loopi(4) corner[i] = vec(208 + 16 * (i & 1), 208 + 16 * (i >> 1), 512 + 2 * top[i]);
        // the two ways to fold the top: along the corners 0-3 or 1-2 of this layout
        auto fold = [&](int a, int b, int c, int d) { tri t1 = { corner[a], corner[b], corner[c] }, t2 = { corner[a], corner[d], corner[b] }; return area(t1) + area(t2); };
        bool highdiag03 = top[0] + top[3] > top[1] + top[2];
        double ridge = highdiag03 ? fold(0, 3, 1, 2) : fold(1, 2, 0, 3), valley = highdiag03 ? fold(1, 2, 0, 3) : fold(0, 3, 1, 2);
        ASSERT_GT(fabs(ridge - valley), 1);
        blobrenderer &r = blobs[BLOB_STATIC];
        blobentry *b = r.newblob(vec(216, 216, 545), 16, 1);
        ASSERT_TRUE(b);
        vector<tri> tris;
        blobtris(r, b, tris);
        EXPECT_NEAR(ridge, tiltedarea(tris), 1e-2) << top[0] << top[1] << top[2] << top[3];
    }
}

TEST(BlobClip, PlanesKeepTheirSideAndSplitsKeepEveryVertex)
{
    const vec quad[4] = { vec(0, 0, 0), vec(10, 0, 0), vec(10, 0, 10), vec(0, 0, 10) };
    vec out[16];
    EXPECT_EQ(4, blobrenderer::clipabove(0, quad, 4, 5, out));
    loopi(4) EXPECT_GE(out[i].x, 5);
    EXPECT_EQ(4, blobrenderer::clipbelow(2, quad, 4, 2.5f, out));
    loopi(4) EXPECT_LE(out[i].z, 2.5f);
    EXPECT_EQ(4, blobrenderer::clipabove(0, quad, 4, 0, out)) << "on the plane is kept";
    EXPECT_EQ(0, blobrenderer::clipabove(0, quad, 4, 11, out));
    EXPECT_EQ(6, blobrenderer::split(quad, 4, 4, out));
    EXPECT_EQ(vec(10, 0, 4), out[2]);
    EXPECT_EQ(vec(0, 0, 4), out[5]);
    EXPECT_EQ(4, blobrenderer::split(quad, 4, 10, out)) << "touching is not crossing";
}

}
