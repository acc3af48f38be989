// The visibility-set store: the box and water queries against a brute force
// over a voxel grid, the locked view cell, and the map block with its checks.
#include <gtest/gtest.h>
#include "pvstest.h"
#include "mapfile.h"

namespace {

// a block in memory, read as the map reader reads its stream
struct memstream : stream
{
    const uchar *data;
    int len, pos;
    memstream(const uchar *data, int len) : data(data), len(len), pos(0) {}
    bool close() { return true; }
    bool end() { return pos >= len; }
    offset tell() { return pos; }
    int read(void *buf, int n)
    {
        int got = max(min(n, len - pos), 0);
        memcpy(buf, data + pos, got);
        pos += got;
        return got;
    }
};

struct memsink : stream
{
    vector<uchar> buf;
    bool close() { return true; }
    bool end() { return true; }
    offset tell() { return buf.length(); }
    int write(const void *src, int n) { buf.put((const uchar *)src, n); return n; }
};

struct PvsTest : ::testing::Test
{
    void SetUp() override
    {
        usetoolplayer();
        clearpvs();
        // the error counts below need room: a full console drops its oldest line for each new one
        clearconsole();
    }
    void TearDown() override
    {
        clearpvs();
        setvar("pvs", 1);
        setvar("waterpvs", 1);
        loopi(MAXWATERPVS) waterplanes[i].height = -1;
        resetworld(10);
    }
};

int addentry(const vector<uchar> &bytes)
{
    pvs.add(pvsdata(pvsbuf.length(), bytes.length()));
    pvsbuf.put(bytes.getbuf(), bytes.length());
    return pvs.length() - 1;
}

// a tree whose root names entry `index` in all eight octants
void singlecelltree(int index)
{
    DELETEP(viewcells);
    viewcells = new viewcellnode;
    loopi(8) viewcells->children[i].pvs = index;
}

// Writes a random node at the end of out: leaves 0, 255 or a random mask, and
// child nodes while the region is larger than 4.
void randomnode(testrng &rng, vector<uchar> &out, int size)
{
    int at = out.length();
    out.pad(9);
    int leafmask = 0;
    loopi(8)
    {
        int k = out.length() / 9 - at / 9;
        if(size <= 4 || rng.below(4) || k > 255)
        {
            leafmask |= 1 << i;
            int kind = rng.below(3);
            out[at + 1 + i] = uchar(kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng.below(254));
            continue;
        }
        out[at + 1 + i] = uchar(k);
        randomnode(rng, out, size / 2);
    }
    out[at] = uchar(leafmask);
}

// voxel counts of hidden cells, summed so any box is counted at once
struct hiddengrid
{
    int n;
    vector<int> sum;

    int &at(int x, int y, int z) { return sum[(z * (n + 1) + y) * (n + 1) + x]; }
    void build(const vector<hiddenbox> &boxes)
    {
        n = worldsize;
        sum.setsize(0);
        loopi((n + 1) * (n + 1) * (n + 1)) sum.add(0);
        loopl(boxes.length())
        {
            const hiddenbox &b = boxes[l];
            for(int z = b.o.z; z < b.o.z + b.size; z++) for(int y = b.o.y; y < b.o.y + b.size; y++) for(int x = b.o.x; x < b.o.x + b.size; x++)
                at(x + 1, y + 1, z + 1) = 1;
        }
        for(int z = 1; z <= n; z++) for(int y = 1; y <= n; y++) for(int x = 1; x <= n; x++)
            at(x, y, z) += at(x - 1, y, z) + at(x, y - 1, z) + at(x, y, z - 1) - at(x - 1, y - 1, z) - at(x - 1, y, z - 1) - at(x, y - 1, z - 1) + at(x - 1, y - 1, z - 1);
    }
    int count(const ivec &o, const ivec &m)
    {
        return at(m.x, m.y, m.z) - at(o.x, m.y, m.z) - at(m.x, o.y, m.z) - at(m.x, m.y, o.z)
             + at(o.x, o.y, m.z) + at(o.x, m.y, o.z) + at(m.x, o.y, o.z) - at(o.x, o.y, o.z);
    }
};

TEST_F(PvsTest, BoxTestAgreesWithVoxelsOfTheEntry)
{
    resetworld(6);
    testrng rng(47);
    hiddengrid grid;
    loopk(12)
    {
        clearpvs();
        vector<uchar> entry;
        randomnode(rng, entry, worldsize / 2);
        singlecelltree(addentry(entry));
        vector<hiddenbox> boxes;
        ASSERT_TRUE(decodeentry(pvs[0], boxes));
        grid.build(boxes);
        setviewcell(vec(1, 1, 1));
        ASSERT_TRUE(curpvs != NULL);
        loopi(3000)
        {
            // boxes ending on the world's edge are never hidden; they are checked below
            ivec o(rng.below(worldsize - 1), rng.below(worldsize - 1), rng.below(worldsize - 1)), s;
            loopj(3) s[j] = 1 + rng.below(min(worldsize - 1 - o[j], 1 << rng.below(6)));
            ivec m = ivec(o).add(s);
            bool hidden = grid.count(o, m) == s.x * s.y * s.z;
            ASSERT_EQ(hidden, pvsoccluded(o, s)) << "entry " << k << " box " << o.x << "," << o.y << "," << o.z << " + " << s.x << "," << s.y << "," << s.z;
        }
    }
}

TEST_F(PvsTest, BoxTestCases)
{
    resetworld(7);
    // child 0 hidden; child 1 holds the mask 0x0F (its low-z half hidden); child 7 a node
    // whose octants are hidden but for its first
    const uchar bytes[] =
    {
        0x7F, 0xFF, 0x0F, 0, 0, 0, 0, 0, 1,
        0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    };
    vector<uchar> entry;
    entry.put(bytes, sizeof(bytes));
    singlecelltree(addentry(entry));
    setviewcell(vec(10, 10, 10));
    struct boxcase { ivec o, s; bool hidden; };
    const boxcase cases[] =
    {
        { ivec(0, 0, 0), ivec(64, 64, 64), true },
        // ending where the visible octant at x 64 begins does not reach into it
        { ivec(0, 0, 0), ivec(64, 8, 8), true },
        { ivec(0, 0, 0), ivec(65, 8, 8), true },
        { ivec(0, 0, 0), ivec(8, 64, 8), true },
        { ivec(0, 0, 0), ivec(8, 65, 8), false },
        { ivec(64, 0, 0), ivec(63, 64, 32), true },
        { ivec(100, 10, 0), ivec(8, 8, 32), true },
        { ivec(100, 10, 16), ivec(8, 8, 17), false },
        { ivec(96, 96, 96), ivec(31, 31, 31), true },
        { ivec(64, 64, 64), ivec(63, 63, 63), false },
        { ivec(90, 90, 90), ivec(10, 10, 10), false },
        // flat boxes take the cells on both sides of their plane
        { ivec(8, 8, 32), ivec(8, 8, 0), true },
        { ivec(72, 8, 32), ivec(8, 8, 0), false },
        { ivec(72, 8, 16), ivec(8, 8, 0), true },
        { ivec(8, 64, 8), ivec(8, 0, 8), false },
        // boxes reaching the world's end or lying outside it
        { ivec(0, 0, 0), ivec(128, 8, 8), false },
        { ivec(-8, 0, 0), ivec(8, 8, 8), false },
        { ivec(-16, -16, -16), ivec(8, 8, 8), false },
        { ivec(128, 0, 0), ivec(8, 8, 8), false },
    };
    for(const boxcase &c : cases)
        EXPECT_EQ(c.hidden, pvsoccluded(c.o, c.s)) << c.o.x << "," << c.o.y << "," << c.o.z << " + " << c.s.x << "," << c.s.y << "," << c.s.z;

    // with "pvs" 0 and from a point on the world's end nothing is hidden
    setvar("pvs", 0);
    setviewcell(vec(10, 10, 10));
    EXPECT_FALSE(pvsoccluded(ivec(0, 0, 0), ivec(8, 8, 8)));
    setvar("pvs", 1);
    for(const vec &p : { vec(128, 10, 10), vec(10, 128, 10), vec(10, 10, 128), vec(-0.5f, 10, 10) })
    {
        setviewcell(p);
        EXPECT_TRUE(curpvs == NULL) << p.x << "," << p.y << "," << p.z;
        EXPECT_FALSE(pvsoccluded(ivec(0, 0, 0), ivec(8, 8, 8)));
    }
    setviewcell(vec(127.9f, 127.9f, 127.9f));
    EXPECT_TRUE(pvsoccluded(ivec(0, 0, 0), ivec(8, 8, 8)));
}

TEST_F(PvsTest, ViewCellsSelectTheirEntries)
{
    resetworld(7);
    vector<uchar> hideall, shownone;
    hideall.add(0xFF);
    loopi(8) hideall.add(0xFF);
    shownone.add(0xFF);
    loopi(8) shownone.add(0);
    int a = addentry(hideall), b = addentry(shownone);
    // octant 0 split again: its child 3 names entry a, the rest b or no cell
    viewcells = new viewcellnode;
    loopi(8) viewcells->children[i].pvs = b;
    viewcells->leafmask = 0xFE;
    viewcellnode *n = viewcells->children[0].node = new viewcellnode;
    n->children[3].pvs = a;
    struct cellcase { vec p; int entry; };
    const cellcase cases[] = { { vec(40, 40, 10), a }, { vec(10, 10, 10), -1 }, { vec(100, 10, 10), b }, { vec(63.9f, 32, 31.9f), a } };
    for(const cellcase &c : cases)
    {
        setviewcell(c.p);
        if(c.entry < 0) { EXPECT_TRUE(curpvs == NULL); continue; }
        EXPECT_EQ(&pvsbuf[pvs[c.entry].offset], curpvs) << c.p.x << "," << c.p.y;
    }
}

TEST_F(PvsTest, WaterBitsAndTheLockedCell)
{
    resetworld(7);
    numwaterplanes = 10;
    loopi(numwaterplanes) waterplanes[i].height = 20 + i;
    // bits 0 and 9: two water bytes before the root
    vector<uchar> entry;
    entry.add(0x01);
    entry.add(0x02);
    entry.add(0xFF);
    loopi(8) entry.add(0);
    singlecelltree(addentry(entry));
    EXPECT_EQ(2, pvs[0].len % 9);
    setviewcell(vec(5, 5, 5));
    EXPECT_EQ(0x201u, curwaterpvs);
    EXPECT_TRUE(waterpvsoccluded(20));
    EXPECT_TRUE(waterpvsoccluded(29));
    EXPECT_FALSE(waterpvsoccluded(21));
    EXPECT_FALSE(waterpvsoccluded(99));
    setvar("waterpvs", 0);
    setviewcell(vec(5, 5, 5));
    EXPECT_FALSE(waterpvsoccluded(20));
    setvar("waterpvs", 1);

    // locked, the heights of the moment stay in force when the table changes
    camera1->pos = vec(5, 5, 5);
    setvar("lockpvs", 1);
    ASSERT_TRUE(lockedpvs != NULL);
    EXPECT_TRUE(printed("locked view cell at 5.0, 5.0, 5.0"));
    loopi(numwaterplanes) waterplanes[i].height = 40 + i;
    setviewcell(vec(500, 500, 500));
    EXPECT_TRUE(curpvs == lockedpvs);
    EXPECT_TRUE(waterpvsoccluded(29));
    EXPECT_FALSE(waterpvsoccluded(49));
    setvar("lockpvs", 0);
    EXPECT_TRUE(lockedpvs == NULL);
    setviewcell(vec(500, 500, 500));
    EXPECT_TRUE(curpvs == NULL);

    // a set without water bytes hides no water plane
    clearpvs();
    entry.setsize(0);
    entry.add(0xFF);
    loopi(8) entry.add(0xFF);
    singlecelltree(addentry(entry));
    setviewcell(vec(5, 5, 5));
    EXPECT_TRUE(pvsoccluded(ivec(0, 0, 0), ivec(4, 4, 4)));
    EXPECT_FALSE(waterpvsoccluded(40));

    // outside every cell or the world nothing locks
    for(const vec &p : { vec(-1, 5, 5), vec(128, 5, 5) })
    {
        camera1->pos = p;
        setvar("lockpvs", 1);
        EXPECT_TRUE(lockedpvs == NULL);
        EXPECT_EQ(1, getvar("lockpvs"));
        setvar("lockpvs", 0);
    }
    clearpvs();
    camera1->pos = vec(5, 5, 5);
    setvar("lockpvs", 1);
    EXPECT_TRUE(lockedpvs == NULL);
}

TEST_F(PvsTest, StatsLine)
{
    execute("pvsstats");
    EXPECT_STREQ("0 unique view cells totaling 0.0 kB and averaging 0 B", conlines[0].line);
    vector<uchar> entry;
    loopi(9 * 300 + 2) entry.add(0);
    entry[2] = 0xFF;
    addentry(entry);
    entry.setsize(9);
    addentry(entry);
    execute("pvsstats");
    EXPECT_STREQ("2 unique view cells totaling 2.6 kB and averaging 1355 B", conlines[0].line);
    execute("clearpvs");
    EXPECT_EQ(0, getnumviewcells());
    EXPECT_EQ(0, pvsbuf.length());
}

// ---- the map block ----

const char sentinel[] = "BLND";

// Reads a block from the bytes, as the map reader does, and checks it stopped where the block ends.
void readblock(const vector<uchar> &bytes, int count, bool whole = true)
{
    vector<uchar> all(bytes);
    all.put((const uchar *)sentinel, 4);
    memstream s(all.getbuf(), all.length());
    loadpvs(&s, count);
    if(!whole) return;
    char tail[5] = { 0 };
    EXPECT_EQ(4, s.read(tail, 4));
    EXPECT_STREQ(sentinel, tail);
}

void writeblock(vector<uchar> &out)
{
    memsink sink;
    savepvs(&sink);
    out = sink.buf;
}

int errorlines()
{
    int n = 0;
    loopi(conlines.length()) if(conlines[i].type & CONMSG_ERROR) n++;
    return n;
}

TEST_F(PvsTest, BlockRoundTripsWithWaterHeights)
{
    resetworld(8);
    numwaterplanes = 3;
    waterplanes[0].height = 100;
    waterplanes[1].height = 0;
    waterplanes[2].height = -1;
    vector<uchar> e0, e1;
    e0.add(0x05);
    e0.add(0x7F);
    loopi(7) e0.add(0);
    e0.add(1);
    e0.add(0xFF);
    loopi(8) e0.add(0x33);
    e1.add(0xFF);
    loopi(8) e1.add(0);
    addentry(e0);
    addentry(e1);
    viewcells = new viewcellnode;
    viewcells->leafmask = 0xFB;
    viewcells->children[0].pvs = 1;
    viewcellnode *n = viewcells->children[2].node = new viewcellnode;
    n->children[5].pvs = 0;

    vector<uchar> a, b;
    writeblock(a);
    // B = 28 with bit 31, 3 heights, two lengths, the entries, the tree
    bytereader r(a);
    EXPECT_EQ(int(0x80000000U | 28), r.i32());
    EXPECT_EQ(3, r.i32());
    EXPECT_EQ(100, r.i32());
    EXPECT_EQ(0, r.i32());
    EXPECT_EQ(-1, r.i32());
    EXPECT_EQ(19, r.u16());
    EXPECT_EQ(9, r.u16());
    r.skip(28);
    EXPECT_EQ(0xFB, r.u8());
    EXPECT_EQ(1, r.i32());
    EXPECT_EQ(-1, r.i32());
    EXPECT_EQ(0xFF, r.u8());
    EXPECT_EQ(a.length(), 4 + 4 + 12 + 4 + 28 + 1 + 4 * 7 + 1 + 4 * 8);

    clearpvs();
    int errors = errorlines();
    readblock(a, 2);
    EXPECT_EQ(errors, errorlines());
    ASSERT_EQ(2, getnumviewcells());
    EXPECT_EQ(3, numwaterplanes);
    EXPECT_EQ(100, waterplanes[0].height);
    EXPECT_EQ(-1, waterplanes[2].height);
    writeblock(b);
    ASSERT_EQ(a.length(), b.length());
    EXPECT_EQ(0, memcmp(a.getbuf(), b.getbuf(), a.length()));
    setviewcell(vec(100, 150, 100));
    EXPECT_EQ(5u, curwaterpvs);
    EXPECT_TRUE(waterpvsoccluded(100) && !waterpvsoccluded(0));

    // without water the count and heights are left out
    clearpvs();
    addentry(e1);
    singlecelltree(0);
    writeblock(a);
    bytereader r2(a);
    EXPECT_EQ(9, r2.i32());
    EXPECT_EQ(9, r2.u16());
}

// Hostile blocks are read to their end, dropped whole with one error line.
TEST_F(PvsTest, MalformedBlocksAreDropped)
{
    resetworld(10);
    struct blockcase { const char *what; int count; bytebuilder b; };
    vector<blockcase *> cases;
    auto add = [&](const char *what, int count) -> bytebuilder & { blockcase *c = new blockcase; c->what = what; c->count = count; cases.add(c); return c->b; };
    auto leafroot = [](bytebuilder &b) -> bytebuilder & { b.u8(0xFF); loopi(8) b.u8(0); return b; };
    auto tree = [](bytebuilder &b, int index) -> bytebuilder & { b.u8(0xFF); loopi(8) b.i32(index); return b; };
    {
        bytebuilder &b = add("33 water planes", 1);
        b.i32(int(0x80000000U | 9)).i32(33);
        loopi(33) b.i32(i);
        b.u16(9);
        tree(leafroot(b), 0);
    }
    { bytebuilder &b = add("a negative water count", 1); b.i32(int(0x80000000U | 9)).i32(-2).u16(9); tree(leafroot(b), 0); }
    { bytebuilder &b = add("lengths summing past B", 1); b.i32(9).u16(18); leafroot(b); tree(b, 0); }
    { bytebuilder &b = add("B past the lengths", 1); b.i32(18).u16(9); leafroot(b); leafroot(b); tree(b, 0); }
    { bytebuilder &b = add("an index past the entries", 1); b.i32(9).u16(9); tree(leafroot(b), 1); }
    { bytebuilder &b = add("an index below -1", 1); b.i32(9).u16(9); tree(leafroot(b), -2); }
    {
        bytebuilder &b = add("a child past its entry", 1);
        b.i32(9).u16(9).u8(0xFE).u8(1);
        loopi(7) b.u8(0);
        tree(b, 0);
    }
    {
        bytebuilder &b = add("a child at offset 0", 1);
        b.i32(9).u16(9).u8(0xFE).u8(0);
        loopi(7) b.u8(0);
        tree(b, 0);
    }
    {
        bytebuilder &b = add("five water bytes", 1);
        b.i32(14).u16(14).zeros(5);
        tree(leafroot(b), 0);
    }
    {
        bytebuilder &b = add("an entry without a root", 1);
        b.i32(3).u16(3).zeros(3);
        tree(b, 0);
    }
    {
        // a chain of nodes, each the only child of the one before
        bytebuilder &b = add("entry nodes deeper than the world", 1);
        const int n = 12;
        b.i32(9 * n).u16(9 * n);
        loopi(n)
        {
            b.u8(i < n - 1 ? 0xFE : 0xFF).u8(i < n - 1 ? 1 : 0);
            loopj(7) b.u8(0);
        }
        tree(b, 0);
    }
    {
        bytebuilder &b = add("view cells nested deeper than the world", 1);
        b.i32(9).u16(9);
        leafroot(b);
        loopi(5000) b.u8(0xFE);
        tree(b, 0);
        loopi(5000) { loopj(7) b.i32(0); }
    }
    { bytebuilder &b = add("a count past the block", 70000); b.i32(9).u16(9); tree(leafroot(b), 0); }
    loopl(cases.length())
    {
        blockcase *c = cases[l];
        SCOPED_TRACE(c->what);
        clearpvs();
        int errors = errorlines();
        // a header counting more entries than the block holds reads on to the end
        readblock(c->b.d, c->count, c->count == 1);
        EXPECT_EQ(errors + 1, errorlines()) << c->what;
        EXPECT_EQ(0, getnumviewcells()) << c->what;
        EXPECT_EQ(0, pvsbuf.length()) << c->what;
        EXPECT_TRUE(viewcells == NULL) << c->what;
        EXPECT_EQ(0, numwaterplanes) << c->what;
    }
    cases.deletecontents();

    // the same shapes within the limits load
    bytebuilder ok;
    ok.i32(int(0x80000000U | 18)).i32(32);
    loopi(32) ok.i32(i);
    ok.u16(18).u8(0xFE).u8(1);
    loopi(7) ok.u8(0);
    leafroot(ok);
    ok.u8(0xFE);
    tree(ok, 0);
    loopi(7) ok.i32(-1);
    int errors = errorlines();
    readblock(ok.d, 1);
    EXPECT_EQ(errors, errorlines());
    EXPECT_EQ(1, getnumviewcells());
    EXPECT_EQ(32, numwaterplanes);
    ASSERT_TRUE(viewcells != NULL);
    EXPECT_EQ(0xFE, viewcells->leafmask);
}

}

namespace {

// The fuzz seeds with a block, through the map reader: the map loads either way.
TEST_F(PvsTest, MapsLoadWithTheirBlockOrWithoutIt)
{
    struct seedcase { const char *name; int entries, water; };
    const seedcase cases[] =
    {
        { "pvs", 2, 0 }, { "pvswater", 1, 3 },
        { "pvs33water", 0, 0 }, { "pvsbadindex", 0, 0 }, { "pvsbadchild", 0, 0 }, { "pvsbadsum", 0, 0 }, { "pvsdeep", 0, 0 },
    };
    for(const seedcase &c : cases)
    {
        fixedstring file;
        formatstring(file, "%s/tests/fuzz/corpus/map/%s.bin", BRIM_SOURCE_DIR, c.name);
        int size = 0;
        char *raw = loadfile(file, &size);
        ASSERT_TRUE(raw != NULL) << file;
        vector<uchar> bytes;
        bytes.put((const uchar *)raw, size);
        delete[] raw;
        writegzip(mapfile("seed"), bytes);
        // textures an earlier test left in the slots may add errors of their own
        clearconsole();
        ASSERT_TRUE(load_world("seed")) << c.name;
        EXPECT_EQ(c.entries, getnumviewcells()) << c.name;
        EXPECT_EQ(c.water, numwaterplanes) << c.name;
        int dropped = 0;
        loopi(conlines.length()) if(strstr(conlines[i].line, "visibility sets are malformed")) dropped++;
        EXPECT_EQ(c.entries ? 0 : 1, dropped) << c.name;
        EXPECT_EQ(c.entries > 0, viewcells != NULL) << c.name;
    }
    setviewcell(vec(10, 10, 10));
    EXPECT_TRUE(curpvs == NULL);
}

}
