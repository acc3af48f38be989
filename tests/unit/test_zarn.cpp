// Legacy grid maps, written here from the format's layout and compressed by
// the real gzip, imported into the octree.
#include <gtest/gtest.h>
#include "mapfile.h"

namespace {

struct square
{
    int type, floor, ceil, wtex, ftex, ctex, vdelta, utex;
};

struct legacymap
{
    const char *magic = "ZARN";
    int version = 5, scale = 6;
    bytebuilder ents;
    int numents = 0;
    vector<square> grid;
    bytebuilder rawgrid;    // used instead of grid when not empty

    legacymap()
    {
        square solid = { 0, 0, 16, 1, 3, 4, 0, 1 };
        loopi(64 * 64) grid.add(solid);
    }

    square &at(int x, int y) { return grid[x + y * (1 << scale)]; }

    void open(int x, int y, int floor, int ceil, int type = 4, int vdelta = 0)
    {
        square s = { type, floor, ceil, 5, 6, 7, vdelta, 8 };
        at(x, y) = s;
    }

    void addent(int type, int x, int y, int z, int a1, int a2 = 0, int a3 = 0, int a4 = 0)
    {
        ents.u16(x).u16(y).u16(z).u16(a1).u8(type).u8(a2).u8(a3).u8(a4);
        numents++;
    }

    vector<uchar> build()
    {
        bytebuilder b;
        b.text(magic).i32(version).i32(0).i32(scale).i32(numents).zeros(896);
        if(version >= 4) b.zeros(64);
        b.raw(ents.d.getbuf(), ents.d.length());
        if(rawgrid.d.length()) b.raw(rawgrid.d.getbuf(), rawgrid.d.length());
        else loopi(1 << (2 * scale))
        {
            const square &s = grid[i];
            if(s.type == 0) b.u8(0).u8(s.wtex).u8(s.vdelta);
            else
            {
                b.u8(s.type).u8(s.floor).u8(s.ceil).u8(s.wtex).u8(s.ftex).u8(s.ctex).u8(s.vdelta).u8(s.utex);
                if(version >= 5) b.u8(0);
            }
        }
        return b.d;
    }
};

// The import starts a game on the built-in server: it is left, so that no
// later test of the process finds the local player in a slot there.
void runimport(const char *cmd)
{
    execute(cmd);
    if(haslocalclients()) localdisconnect(false);
}

void import(legacymap &m, const char *name = "test")
{
    formatfixedstring(file)("packages/zarn/%s.zgz", name);
    writegzip(file, m.build());
    clearconsole();
    execute("importzarnremip 0");
    formatfixedstring(cmd)("importzarn %s", name);
    runimport(cmd);
}

cube &cubeat(int x, int y, int z)
{
    ivec ro;
    int rsize;
    return lookupcube(1024 + 4 * x, 1024 + 4 * y, 2048 + 4 * z, 0, ro, rsize);
}

// Whether the middle of the 4-cube of square (x, y) at height z is inside
// geometry, from the corners of whatever cube a remip left there.
bool solidat(int x, int y, int z)
{
    vec p(1024 + 4 * x + 2, 1024 + 4 * y + 2, 2048 + 4 * z + 2);
    ivec ro;
    int rsize;
    cube &c = lookupcube(int(p.x), int(p.y), int(p.z), 0, ro, rsize);
    if(isempty(c)) return false;
    if(isentirelysolid(c)) return true;
    vec pts[8];
    loopi(8) pts[i] = vec(cornerof(c, i & 1, (i >> 1) & 1, (i >> 2) & 1)).mul(rsize / 8.0f).add(vec(ro));
    return insidehull(pts, 8, p);
}

TEST(ZarnImport, EntitiesConverted)
{
    legacymap m;
    m.addent(1, 3, 4, 5, 16, 200);          // white light
    m.addent(1, 3, 4, 5, 16, 200, 10, 20);  // coloured light
    m.addent(2, 7, 8, 2, 270);              // player start
    m.addent(14, 1, 1, 1, 0, 3, 5, 9);      // map model
    m.addent(7, 1, 1, 1, 0);                // health
    m.addent(18, 1, 1, 1, 0);               // past the table
    import(m);
    EXPECT_TRUE(printed("read zarn map packages/zarn/test.zgz"));
    EXPECT_EQ(4096, worldsize);
    vector<extentity *> &ents = entities::getents();
    ASSERT_EQ(6, ents.length());
    extentity &white = *ents[0], &coloured = *ents[1], &start = *ents[2], &model = *ents[3];
    EXPECT_EQ(ET_LIGHT, white.type);
    EXPECT_EQ(vec(1024 + 12, 1024 + 16, 2048 + 20), white.o);
    EXPECT_EQ(64, white.attr1);
    EXPECT_EQ(200, white.attr2);
    EXPECT_EQ(200, white.attr3);
    EXPECT_EQ(200, white.attr4);
    EXPECT_EQ(10, coloured.attr3);
    EXPECT_EQ(20, coloured.attr4);
    EXPECT_EQ(ET_PLAYERSTART, start.type);
    EXPECT_EQ(90, start.attr1);
    EXPECT_EQ(ET_MAPMODEL, model.type);
    EXPECT_EQ(2048 + 4 + 20, model.o.z);
    EXPECT_EQ(0, model.attr3);
    EXPECT_EQ(0, model.attr4);
    EXPECT_EQ(180, model.attr1);
    EXPECT_EQ(14, ents[4]->type);
    EXPECT_EQ(24, ents[5]->type);
}

TEST(ZarnImport, EntitiesSkippedFromVersion6AndInOtherMagic)
{
    struct { const char *magic; int version, want; } cases[] = { { "ZARN", 5, 1 }, { "ZARN", 6, 0 }, { "VOLT", 5, 0 }, { "VOLT", 3, 0 }, { "ZARN", 3, 1 } };
    for(auto &c : cases)
    {
        legacymap m;
        m.magic = c.magic;
        m.version = c.version;
        m.addent(2, 3, 3, 0, 0);
        import(m);
        EXPECT_EQ(c.want, entities::getents().length()) << c.magic << c.version;
        EXPECT_TRUE(printed("read zarn map")) << c.magic << c.version;
    }
}

TEST(ZarnImport, ColumnsBecomeCubesInTheCentreOfTheWorld)
{
    legacymap m;
    m.open(10, 10, 0, 4);
    m.open(63, 63, -2, 3);
    import(m);
    loopi(4) EXPECT_FALSE(solidat(10, 10, i)) << i;
    EXPECT_TRUE(solidat(10, 10, -1));
    EXPECT_TRUE(solidat(10, 10, 4));
    EXPECT_TRUE(solidat(11, 10, 0));
    cube &low = cubeat(10, 10, 0);
    EXPECT_EQ(5, low.texture[0]);
    EXPECT_EQ(7, low.texture[ORIENT_ZNEG]);
    EXPECT_EQ(6, low.texture[ORIENT_ZPOS]);
    EXPECT_EQ(8, cubeat(10, 10, 4).texture[0]);
    // the last square lies at the far edge of the 64 x 64 area, 1024 to 1280
    EXPECT_FALSE(solidat(63, 63, -2));
    EXPECT_TRUE(solidat(64, 63, -2));
    EXPECT_TRUE(solidat(63, 63, 3));
}

TEST(ZarnImport, RunsRepeatThePreviousSquare)
{
    legacymap m;
    m.scale = 2;
    m.rawgrid.u8(4).u8(0).u8(4).u8(9).u8(6).u8(7).u8(0).u8(8).u8(0);
    m.rawgrid.u8(255).u8(3);
    m.rawgrid.u8(255).u8(0);    // writes nothing
    loopi(12) m.rawgrid.u8(0).u8(1).u8(0);
    import(m);
    loopi(4) loopj(4) EXPECT_FALSE(solidat(i, 0, j)) << i << " " << j;
    loopi(4) EXPECT_TRUE(solidat(i, 0, 4)) << i;
    loopi(4) EXPECT_TRUE(solidat(i, 1, 0)) << i;
}

TEST(ZarnImport, SlopesAreSmoothedAndCut)
{
    legacymap m;
    loop(y, 8) loop(x, 8) m.open(8 + x, 8 + y, 0, 8);
    // floor slope A at (10, 10) with corner deltas 0, 2, 9, 9: lowered to 0, 2, 4, 4
    m.open(10, 10, 0, 8, 2, 0);
    m.at(11, 10).vdelta = 2;
    m.at(10, 11).vdelta = 9;
    m.at(11, 11).vdelta = 9;
    // floor slope B beside it shares two of those corners, so it sees them lowered
    m.open(10, 11, 0, 8, 2, 9);
    m.at(10, 12).vdelta = 9;
    m.at(11, 12).vdelta = 9;
    import(m);
    cube &a = cubeat(10, 10, -1);
    EXPECT_EQ(8, a.edges[8] >> 4);
    EXPECT_EQ(4, a.edges[9] >> 4);
    EXPECT_EQ(0, a.edges[10] >> 4);
    EXPECT_EQ(0, a.edges[11] >> 4);
    // B: corners 4, 4, 8, 8 after smoothing, so r = 4 and the floor drops by 1
    cube &b = cubeat(10, 11, -2);
    EXPECT_EQ(8, b.edges[8] >> 4);
    EXPECT_EQ(8, b.edges[9] >> 4);
    EXPECT_EQ(0, b.edges[10] >> 4);
    EXPECT_EQ(0, b.edges[11] >> 4);
    EXPECT_FALSE(solidat(10, 11, -1));
    EXPECT_TRUE(solidat(10, 11, -3));
}

TEST(ZarnImport, CornersCutDiagonally)
{
    struct { int sx, sy, e0, e1, e2, e3; } cases[] = {
        { -1, -1, 0x80, 0x80, 0x00, 0x00 },
        { 1, -1, 0x00, 0x00, 0x80, 0x80 },
        { -1, 1, 0x80, 0x80, 0x88, 0x88 },
        { 1, 1, 0x88, 0x88, 0x80, 0x80 },
    };
    for(auto &c : cases)
    {
        legacymap m;
        loop(y, 5) loop(x, 5) m.open(18 + x, 18 + y, 0, 8);
        m.open(20, 20, 2, 4, 1);
        m.at(20 + c.sx, 20).type = 0;
        m.at(20, 20 + c.sy).type = 0;
        import(m);
        cube &cu = cubeat(20, 20, 0);
        EXPECT_EQ(c.e0, cu.edges[4]) << c.sx << c.sy;
        EXPECT_EQ(c.e1, cu.edges[5]) << c.sx << c.sy;
        EXPECT_EQ(c.e2, cu.edges[6]) << c.sx << c.sy;
        EXPECT_EQ(c.e3, cu.edges[7]) << c.sx << c.sy;
        EXPECT_FALSE(solidat(20, 20, 2)) << c.sx << c.sy;
        EXPECT_TRUE(solidat(20, 20 + c.sy, 2)) << c.sx << c.sy;
    }
}

// The fuzzer's seeds are the files' contents; each must import, so the
// fuzzer starts from inputs that reach the cube builder.
TEST(ZarnImport, FuzzSeedsImport)
{
    for(const char *seed : { "v5", "v2", "types", "runs", "smooth", "edge", "corners", "first" })
    {
        scratchpackages();
        formatfixedstring(src)("%s/tests/fuzz/corpus/zarn/%s", BRIM_SOURCE_DIR, seed);
        ASSERT_TRUE(runcmd("gzip -9 -n -c '%s' > packages/zarn/seed.zgz", src));
        clearconsole();
        runimport("importzarn seed");
        EXPECT_TRUE(printed("read zarn map packages/zarn/seed.zgz")) << seed;
        EXPECT_FALSE(printed("damaged")) << seed;
    }
}

TEST(ZarnImport, BadFilesAreErrors)
{
    scratchpackages();
    clearconsole();
    runimport("importzarn nothere");
    EXPECT_TRUE(printed("could not read zarn map packages/zarn/nothere.zgz"));

    legacymap wrong;
    wrong.magic = "OCTA";
    import(wrong);
    EXPECT_TRUE(printed("map packages/zarn/test.zgz has malformatted header"));

    bytebuilder shortfile;
    shortfile.text("ZARN").i32(5);
    writegzip("packages/zarn/short.zgz", shortfile.d);
    clearconsole();
    runimport("importzarn short");
    EXPECT_TRUE(printed("malformatted header"));

    // a wrong checksum in the gzip trailer, made by flipping a byte of what gzip wrote
    legacymap sound;
    sound.scale = 3;
    import(sound);
    ASSERT_TRUE(printed("read zarn map packages/zarn/test.zgz"));
    flipgzipcrc("packages/zarn/test.zgz");
    ASSERT_FALSE(runcmd("gzip -t packages/zarn/test.zgz 2>/dev/null"));
    clearconsole();
    runimport("importzarn test");
    EXPECT_TRUE(printed("zarn map packages/zarn/test.zgz is damaged (failed its checksum)"));
    EXPECT_FALSE(printed("read zarn map"));

    legacymap big;
    big.scale = 12;
    big.rawgrid.u8(0).u8(1).u8(0);
    import(big);
    EXPECT_TRUE(printed("malformatted header"));

    struct { const char *what; vector<uchar> grid; const char *message; } cases[4];
    cases[0].what = "square type 6";
    bytebuilder a;
    a.u8(0).u8(1).u8(0).u8(6);
    cases[0].grid = a.d;
    cases[0].message = "while reading map: type out of range: 6 @ 1";
    cases[1].what = "copy before the first square";
    bytebuilder b;
    b.u8(254).u8(0).u8(0);
    cases[1].grid = b.d;
    cases[1].message = "is damaged";
    cases[2].what = "run past the last square";
    bytebuilder c;
    c.u8(0).u8(1).u8(0).u8(255).u8(200);
    cases[2].grid = c.d;
    cases[2].message = "is damaged";
    cases[3].what = "truncated grid";
    bytebuilder d;
    d.u8(0).u8(1).u8(0).u8(4).u8(1);
    cases[3].grid = d.d;
    cases[3].message = "is damaged";
    for(auto &k : cases)
    {
        legacymap m;
        m.scale = 3;
        m.rawgrid.d = k.grid;
        m.addent(2, 1, 1, 1, 0);
        import(m);
        EXPECT_TRUE(printed(k.message)) << k.what;
        EXPECT_FALSE(printed("read zarn map")) << k.what;
        // an empty map of the importer's size is left
        EXPECT_EQ(4096, worldsize) << k.what;
        EXPECT_EQ(0, entities::getents().length()) << k.what;
        loopi(8) EXPECT_EQ(i < 4, isentirelysolid(worldroot[i])) << k.what;
    }
}

} // namespace
