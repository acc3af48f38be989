// Visibility-set generation: the occluder octree, shafts, the encoding of a
// set, and whole generations on the map tool's maps, whose culling the ray
// caster checks from outside.
#include <gtest/gtest.h>
#include "pvstest.h"
#include "mapfile.h"
#include "../../tools/mkmaps.h"

namespace {

struct PvsGenTest : ::testing::Test
{
    void SetUp() override
    {
        usetoolplayer();
        clearpvs();
    }
    void TearDown() override
    {
        // the progress line looked for Escape; the next look starts afresh
        interceptkey(0);
        clearpvs();
        origpvsnodes.setsize(0);
        setvar("pvsthreads", 1);
        setvar("pvsleafsize", 64);
        setvar("maxpvsblocker", 512);
        numwaterplanes = 0;
        loopi(MAXWATERPVS) { waterplanes[i].matsurfs.setsize(0); waterplanes[i].height = -1; }
        clearents();
        resetworld(10);
    }
};

// ---- the occluder octree ----

void buildoccluders()
{
    origpvsnodes.setsize(0);
    pvsnode &root = origpvsnodes.add();
    root.edges = bvec(0xFF, 0xFF, 0xFF);
    root.flags = 0;
    root.children = 0;
    genpvsnodes(worldroot, 0, ivec(0, 0, 0), worldsize >> 1);
}

// the node of the region at o with edge size, or null when the tree ends above it
const pvsnode *occluderat(const ivec &o, int size)
{
    const pvsnode *n = &origpvsnodes[0];
    for(int s = worldsize >> 1; s >= size; s >>= 1)
    {
        if(!n->children) return NULL;
        int i = ((o.z & s) ? 4 : 0) | ((o.y & s) ? 2 : 0) | ((o.x & s) ? 1 : 0);
        n = &origpvsnodes[n->children + i];
    }
    return n;
}

cube &cellat(int x, int y, int z, int size)
{
    ivec ro;
    int rs;
    return lookupcube(x, y, z, size, ro, rs);
}

void setxrange(cube &c, int lo, int hi)
{
    solidfaces(c);
    loopi(4) c.edges[i] = uchar(lo | (hi << 4));
}

TEST_F(PvsGenTest, OccluderNodesAndMerges)
{
    resetworld(6);
    // two unit cubes that cannot merge hold every block above them apart: one such
    // pair beside each node looked at keeps its parent from merging
    for(const ivec &a : { ivec(16, 0, 0), ivec(24, 0, 0), ivec(26, 10, 10), ivec(48, 16, 16) })
    {
        setblock(a.x, a.y, a.z, 1, 1);
        setblock(a.x + 1, a.y + 1, a.z, 1, 1);
    }
    // cells of edge 2 and 1 whose x range snaps to their grid
    setxrange(cellat(20, 4, 4, 2), 2, 8);
    setxrange(cellat(28, 4, 4, 2), 3, 5);
    setxrange(cellat(24, 8, 8, 1), 2, 8);
    setblock(26, 8, 8, 1, 1);
    // alpha material makes no occluder
    setblock(32, 0, 0, 8, 1, MAT_ALPHA);
    // eight full children; two stacked in z; a lower box ending short of the split; an odd nibble
    loopi(8) setblock(0 + (i & 1) * 8, 16 + ((i >> 1) & 1) * 8, ((i >> 2) & 1) * 8, 8, 1);
    setblock(0, 32, 0, 8, 1);
    setblock(0, 32, 8, 8, 1);
    cube &shortz = setblock(16, 32, 0, 8, 1);
    loopi(4) shortz.edges[8 + i] = 0x60;
    setblock(16, 32, 8, 8, 1);
    setxrange(cellat(0, 48, 0, 8), 1, 8);
    setblock(8, 48, 0, 8, 1);
    buildoccluders();

    struct nodecase { const char *what; ivec o; int size; uchar x, y, z; bool children; };
    const nodecase cases[] =
    {
        { "edge 2 from 2 to 8 keeps 4 to 8", ivec(20, 4, 4), 4, 0x42, 0x40, 0x40, false },
        { "edge 2 from 3 to 5 vanishes", ivec(28, 4, 4), 4, 0xFF, 0xFF, 0xFF, false },
        { "edge 1 not whole vanishes", ivec(24, 8, 8), 2, 0xFF, 0xFF, 0xFF, false },
        { "edge 1 whole stays", ivec(26, 8, 8), 2, 0x40, 0x40, 0x40, false },
        { "alpha", ivec(32, 0, 0), 16, 0xFF, 0xFF, 0xFF, false },
        { "eight full", ivec(0, 16, 0), 16, 0x80, 0x80, 0x80, false },
        { "two stacked in z", ivec(0, 32, 0), 16, 0x40, 0x40, 0x80, false },
        { "a gap at the split", ivec(16, 32, 0), 16, 0xFF, 0xFF, 0xFF, true },
        { "an odd nibble", ivec(0, 48, 0), 16, 0xFF, 0xFF, 0xFF, true },
        { "the unit pair", ivec(16, 0, 0), 2, 0xFF, 0xFF, 0xFF, true },
    };
    for(const nodecase &c : cases)
    {
        const pvsnode *n = occluderat(c.o, c.size);
        ASSERT_TRUE(n != NULL) << c.what;
        EXPECT_EQ(c.x, n->edges.x) << c.what;
        EXPECT_EQ(c.y, n->edges.y) << c.what;
        EXPECT_EQ(c.z, n->edges.z) << c.what;
        EXPECT_EQ(c.children, n->children != 0) << c.what;
        EXPECT_EQ(0, n->flags) << c.what;
    }
    // the children of the gap: the short box keeps its own range
    const pvsnode *low = occluderat(ivec(16, 32, 0), 8);
    ASSERT_TRUE(low != NULL);
    EXPECT_EQ(0x60, low->edges.z);
}

// ---- shafts ----

shaftbb box(int x0, int y0, int z0, int x1, int y1, int z1)
{
    shaftbb b;
    b.min[0] = ushort(x0); b.min[1] = ushort(y0); b.min[2] = ushort(z0);
    b.max[0] = ushort(x1); b.max[1] = ushort(y1); b.max[2] = ushort(z1);
    return b;
}

TEST_F(PvsGenTest, ShaftBoundsPlanesAndTests)
{
    const shaftbb v = box(0, 0, 0, 32, 32, 32);
    // matching the cell on x and y: no plane, the shared bounds, open beyond the blocker
    shaft straight(v, box(0, 0, 64, 32, 32, 65));
    EXPECT_EQ(0, straight.numplanes);
    const ushort sb[6] = { 0, 0, 65, 32, 32, 65535 };
    loopi(6) EXPECT_EQ(sb[i], straight.bounds.at(i)) << i;

    // beyond the cell on x and y with the same z: two planes through the corner pairs
    shaft diagonal(v, box(64, 64, 0, 96, 96, 32));
    ASSERT_EQ(2, diagonal.numplanes);
    const ushort db[6] = { 65, 65, 0, 65535, 65535, 32 };
    loopi(6) EXPECT_EQ(db[i], diagonal.bounds.at(i)) << i;
    loopi(2)
    {
        const shaftplane &p = diagonal.planes[i];
        // both corners of the edge lie on the plane
        shaftbb corners = i == 0 ? box(0, 32, 0, 64, 96, 0) : box(32, 0, 0, 96, 64, 0);
        int a = i == 0 ? 0 : 1, b = i == 0 ? 1 : 0;
        EXPECT_EQ(0, corners.min[a] * p.ca + corners.min[b] * p.cb + p.offset) << i;
        EXPECT_EQ(0, corners.max[a] * p.ca + corners.max[b] * p.cb + p.offset) << i;
    }
    // behind the blocker, within |x - y| <= 32 of the diagonal
    struct boxcase { shaftbb b; bool overlaps, inside; };
    const boxcase cases[] =
    {
        { box(100, 100, 0, 110, 110, 32), true, true },
        { box(100, 100, 0, 110, 110, 33), true, false },
        { box(200, 100, 0, 210, 110, 32), false, false },
        { box(120, 80, 0, 140, 100, 32), true, false },
        // touching the bounds counts as overlapping
        { box(0, 0, 0, 65, 65, 32), true, false },
        { box(0, 0, 0, 64, 65, 32), false, false },
    };
    for(const boxcase &c : cases)
    {
        EXPECT_EQ(c.overlaps, diagonal.overlaps(c.b)) << c.b.min[0] << "," << c.b.min[1];
        EXPECT_EQ(c.inside, diagonal.inside(c.b)) << c.b.min[0] << "," << c.b.min[1];
    }

    // a node whose children all end hidden is hidden, though its region reaches out of the shaft
    resetworld(8);
    origpvsnodes.setsize(0);
    loopi(9)
    {
        pvsnode &n = origpvsnodes.add();
        n.edges = bvec(0xFF, 0xFF, 0xFF);
        n.flags = 0;
        n.children = 0;
    }
    origpvsnodes[0].children = 1;
    pvsworker w;
    memcpy(w.pvsnodes, origpvsnodes.getbuf(), origpvsnodes.length() * sizeof(pvsnode));
    shaft s(box(0, 0, 0, 8, 8, 8), box(0, 0, 8, 256, 256, 9));
    w.shaftcullpvs(s, w.pvsnodes[0], ivec(0, 0, 0), worldsize);
    loopi(4) EXPECT_FALSE(w.pvsnodes[1 + i].flags & PVSF_HIDDEN) << i;
    loopi(4) EXPECT_TRUE(w.pvsnodes[5 + i].flags & PVSF_HIDDEN) << i;
    EXPECT_FALSE(w.pvsnodes[0].flags & PVSF_HIDDEN);
    loopi(4) w.pvsnodes[1 + i].flags = PVSF_HIDDEN;
    loopi(4) w.pvsnodes[5 + i].flags = 0;
    w.shaftcullpvs(s, w.pvsnodes[0], ivec(0, 0, 0), worldsize);
    EXPECT_TRUE(w.pvsnodes[0].flags & PVSF_HIDDEN);
}

// ---- the encoding of one set ----

// An occluder tree with no boxes, so generation only encodes the flags given:
// a complete tree of the given depth whose leaves' flags come from hidden(i).
template<class F> void flagtree(int depth, F hidden)
{
    origpvsnodes.setsize(0);
    pvsnode &root = origpvsnodes.add();
    root.edges = bvec(0xFF, 0xFF, 0xFF);
    root.flags = 0;
    root.children = 0;
    vector<int> level;
    level.add(0);
    int leaf = 0;
    loop(d, depth)
    {
        vector<int> next;
        loopi(level.length())
        {
            origpvsnodes[level[i]].children = uint(origpvsnodes.length());
            loopj(8)
            {
                next.add(origpvsnodes.length());
                pvsnode &n = origpvsnodes.add();
                n.edges = bvec(0xFF, 0xFF, 0xFF);
                n.children = 0;
                n.flags = d == depth - 1 && hidden(leaf++) ? PVSF_HIDDEN : 0;
            }
        }
        level = next;
    }
}

void encode(vector<uchar> &out)
{
    pvsworker w;
    w.calcpvs(ivec(0, 0, 0), 8);
    out = w.outbuf;
}

TEST_F(PvsGenTest, EncodingOfSets)
{
    resetworld(10);
    vector<uchar> out;
    struct enccase { const char *what; int depth, leafsize; int pattern; const char *bytes; };
    // patterns: 0 none hidden, 1 all, 2 every other leaf, 3 the first child's leaves only
    const enccase cases[] =
    {
        { "nothing hidden", 2, 1, 0, "ff0000000000000000" },
        { "everything hidden", 2, 1, 1, "ffffffffffffffffff" },
        { "one octant hidden", 2, 1, 3, "ffff00000000000000" },
        { "alternate leaves", 2, 1, 2, "ffaaaaaaaaaaaaaaaa" },
        { "alternate leaves above the leaf size", 3, 1, 2,
          "00010203040506070800aaaaaaaaaaaaaaaa" },
        { "leaf size at the world size", 3, 1024, 2, "ff0000000000000000" },
    };
    for(const enccase &c : cases)
    {
        setvar("pvsleafsize", c.leafsize);
        flagtree(c.depth, [&](int i) { return c.pattern == 1 || (c.pattern == 2 && (i & 1)) || (c.pattern == 3 && i < (1 << (3 * (c.depth - 1)))); });
        encode(out);
        fixedstring hex;
        int n = 0;
        loopi(min(out.length(), int(strlen(c.bytes)) / 2)) n += snprintf(&hex[n], sizeof(hex) - n, "%02x", out[i]);
        if(c.depth == 3 && c.leafsize == 1)
        {
            // the root and its eight nodes, each a node of eight alternating masks
            ASSERT_EQ(9 * 9, out.length()) << c.what;
            EXPECT_EQ(0, out[0]) << c.what;
            loopi(8) EXPECT_EQ(1 + i, out[1 + i]) << c.what;
            loopi(8) EXPECT_EQ(0xFF, out[9 * (1 + i)]) << c.what;
            loopi(8) EXPECT_EQ(0xAA, out[9 * (1 + i) + 1]) << c.what;
            continue;
        }
        EXPECT_EQ(9, out.length()) << c.what;
        EXPECT_STREQ(c.bytes, hex) << c.what;
    }

    // a child stored more than 255 nodes after its parent becomes a visible leaf
    setvar("pvsleafsize", 1);
    flagtree(5, [](int i) { return (i & 1) != 0; });
    encode(out);
    EXPECT_GT(out.length(), 9 * 256);
    EXPECT_EQ(0, out.length() % 9);
    EXPECT_EQ(1, out[1]);
    bool farvisible = false;
    for(int i = 2; i <= 8; i++) if(!out[i]) farvisible = true;
    EXPECT_TRUE(farvisible);
    // the result is sound: every region it hides is hidden in the tree
    clearpvs();
    pvs.add(pvsdata(0, out.length()));
    pvsbuf.put(out.getbuf(), out.length());
    vector<hiddenbox> boxes;
    ASSERT_TRUE(decodeentry(pvs[0], boxes));
    EXPECT_GT(boxes.length(), 0);
    loopi(boxes.length())
    {
        // a leaf of this tree has edge 32; odd ones are hidden
        const hiddenbox &b = boxes[i];
        ASSERT_EQ(32, b.size);
        int leafindex = 0;
        for(int s = 512; s >= 32; s >>= 1) leafindex = leafindex * 8 + ((b.o.z & s) ? 4 : 0) + ((b.o.y & s) ? 2 : 0) + ((b.o.x & s) ? 1 : 0);
        EXPECT_TRUE(leafindex & 1) << b.o.x << "," << b.o.y << "," << b.o.z;
    }

    // water: planes 0 and 9 with surfaces, under a hidden root, give two water bytes
    origpvsnodes.setsize(0);
    pvsnode &root = origpvsnodes.add();
    root.edges = bvec(0xFF, 0xFF, 0xFF);
    root.flags = PVSF_HIDDEN;
    root.children = 0;
    materialsurface m;
    m.origin = ivec(0, 0, 100);
    m.csize = m.rsize = 8;
    m.material = MAT_WATER;
    m.orient = ORIENT_ZPOS;
    numwaterplanes = 10;
    loopi(numwaterplanes) waterplanes[i].height = 100 + i;
    waterplanes[0].matsurfs.add(&m);
    waterplanes[9].matsurfs.add(&m);
    pvsworker w;
    w.calcpvs(ivec(0, 0, 0), 8);
    EXPECT_EQ(0x201u, w.wateroccluded);
    EXPECT_EQ(2, w.waterbytes);
}

// ---- generation on the map tool's maps ----

bool inair(const vec &p)
{
    ivec ro;
    int rs;
    return isempty(lookupcube(int(p.x), int(p.y), int(p.z), 0, ro, rs));
}

// a random point of the box in open space, found among a few tries
bool airpoint(testrng &rng, const ivec &o, int size, vec &p)
{
    loopi(64)
    {
        loopk(3) p[k] = o[k] + 0.01f + (size - 0.02f) * (rng.below(1000) / 1000.0f);
        if(inair(p)) return true;
    }
    return false;
}

// Rays between random open points of a cell and of every box its set hides:
// none may reach its end unblocked. Points inside rock would prove nothing.
void checkconservative(const char *map, int &hiddenboxes, int &rays)
{
    vector<pvscell> cells;
    viewcelllist(cells);
    ASSERT_GT(cells.length(), 0) << map;
    testrng rng(4711);
    vector<hiddenbox> boxes;
    hiddenboxes = rays = 0;
    int step = max(cells.length() / 300, 1);
    for(int ci = 0; ci < cells.length(); ci += step)
    {
        const pvscell &c = cells[ci];
        ASSERT_TRUE(decodeentry(pvs[c.index], boxes)) << map;
        hiddenboxes += boxes.length();
        loopi(boxes.length())
        {
            const hiddenbox &b = boxes[i];
            loopj(8)
            {
                vec from, to;
                if(!airpoint(rng, c.o, c.size, from) || !airpoint(rng, b.o, b.size, to)) break;
                vec ray = vec(to).sub(from);
                float dist = ray.magnitude();
                ray.div(dist);
                float hit = raycube(from, ray, dist, RAY_CLIPMAT);
                rays++;
                ASSERT_LT(hit, dist) << map << ": from " << from.x << "," << from.y << "," << from.z
                                     << " to " << to.x << "," << to.y << "," << to.z << " (box of " << b.size << ")";
            }
        }
    }
}

TEST_F(PvsGenTest, SetsHideOnlyWhatRaysCannotReach)
{
    int hidden[3], rays[3];
    const char *maps[3] = { "pvscorridor", "pvsbox", "pvsfield" };
    loopi(3)
    {
        ASSERT_TRUE(loadtoolmap(maps[i])) << maps[i];
        rungenpvs(1);
        checkconservative(maps[i], hidden[i], rays[i]);
    }
    // the corridor hides open space: its sealed rooms and the legs round its bends
    EXPECT_GT(rays[0], 1000);
    EXPECT_GT(hidden[0], 0);
    EXPECT_GT(hidden[1], 0);
    // the open field: one set for every cell, nothing hidden
    EXPECT_EQ(0, hidden[2]);
    ASSERT_EQ(1, getnumviewcells());
    ASSERT_EQ(9, pvsbuf.length());
    EXPECT_EQ(0xFF, pvsbuf[0]);
    loopi(8) EXPECT_EQ(0, pvsbuf[1 + i]);

    // from the first leg the sealed room behind its wall is hidden, the corridor ahead is not
    ASSERT_TRUE(loadtoolmap("pvscorridor"));
    rungenpvs(1);
    setviewcell(pvscorridorstart);
    EXPECT_TRUE(pvsoccluded(pvssealedlo, ivec(pvssealedhi).sub(pvssealedlo)));
    EXPECT_TRUE(pvsoccluded(pvsendroomlo, ivec(pvsendroomhi).sub(pvsendroomlo)));
    EXPECT_FALSE(pvsoccluded(pvscorridorlo[0], ivec(pvscorridorhi[0]).sub(pvscorridorlo[0])));
    EXPECT_FALSE(pvsoccluded(ivec(600, 130, 512), ivec(8, 8, 8)));
}

int largestcell()
{
    vector<pvscell> cells;
    viewcelllist(cells);
    int m = 0;
    loopi(cells.length()) m = max(m, cells[i].size);
    return m;
}

TEST_F(PvsGenTest, ViewCellSizesAndResultLines)
{
    ASSERT_TRUE(loadtoolmap("pvscorridor"));
    struct sizecase { int arg, largest; };
    const sizecase cases[] = { { 0, 32 }, { -1, 32 }, { 48, 32 }, { 64, 64 } };
    for(const sizecase &c : cases)
    {
        fixedstring cmd;
        formatstring(cmd, "genpvs %d", c.arg);
        execute(cmd);
        EXPECT_EQ(c.largest, largestcell()) << c.arg;
    }
    execute("genpvs");
    int entries = getnumviewcells(), bytes = pvsbuf.length();
    fixedstring line;
    formatstring(line, "generated %d unique view cells totaling %.1f kB and averaging %d B (", entries, bytes / 1024.0f, bytes / entries);
    EXPECT_EQ(0, strncmp(conlines[0].line, line, strlen(line))) << conlines[0].line;
    EXPECT_TRUE(strstr(conlines[0].line, " seconds)")) << conlines[0].line;
    execute("pvsstats");
    formatstring(line, "%d unique view cells totaling %.1f kB and averaging %d B", entries, bytes / 1024.0f, bytes / entries);
    EXPECT_STREQ(line, conlines[0].line);

    // the test cell: 48 gives 32; it stays in force wherever the camera goes until unlocked
    camera1->pos = vec(100, 140, 530);
    execute("testpvs 48");
    const char *testline = "generated test view cell of size 32 at 100.0, 140.0, 530.0 (";
    EXPECT_EQ(0, strncmp(conlines[0].line, testline, strlen(testline))) << conlines[0].line;
    EXPECT_EQ(1, getvar("lockpvs"));
    EXPECT_EQ(entries, getnumviewcells());
    loopi(3)
    {
        setviewcell(vec(620, 600 - 200 * i, 530));
        EXPECT_TRUE(curpvs == lockedpvs);
        EXPECT_TRUE(pvsoccluded(pvssealedlo, ivec(pvssealedhi).sub(pvssealedlo)));
    }
    setvar("lockpvs", 0);
    setviewcell(vec(300, 300, 530));
    EXPECT_FALSE(pvsoccluded(pvssealedlo, ivec(pvssealedhi).sub(pvssealedlo)));

    // a map without geometry has no view cells; one too large is refused
    resetworld(10);
    allchanged(false);
    execute("genpvs");
    const char *empty = "generated 0 unique view cells totaling 0.0 kB and averaging 0 B (";
    EXPECT_EQ(0, strncmp(conlines[0].line, empty, strlen(empty))) << conlines[0].line;
    resetworld(16);
    execute("genpvs");
    EXPECT_STREQ("map is too large for PVS", conlines[0].line);
    EXPECT_TRUE(conlines[0].type & CONMSG_ERROR);
}

}

namespace {

// Water top faces at one height and a side face, put in the first vertex array
// the way the material builder would.
void addwater(int height)
{
    ASSERT_GT(valist.length(), 0);
    vtxarray *va = valist[0];
    delete[] va->matsurfs;
    va->nummatsurfs = 3;
    va->matsurfs = new materialsurface[3];
    const ivec at[3] = { ivec(64, 64, height), ivec(96, 64, height), ivec(64, 64, height - 32) };
    const int orient[3] = { ORIENT_ZPOS, ORIENT_ZPOS, ORIENT_XNEG };
    loopi(3)
    {
        materialsurface &m = va->matsurfs[i];
        m.origin = at[i];
        m.csize = m.rsize = 32;
        m.material = MAT_WATER;
        m.orient = uchar(orient[i]);
    }
}

TEST_F(PvsGenTest, SavedBlockReadsBackByteForByte)
{
    ASSERT_TRUE(loadtoolmap("pvscorridor"));
    addwater(544);
    rungenpvs(1);
    ASSERT_EQ(2, numwaterplanes);
    // the pool is hidden from the sealed room, not from the room it lies in
    setviewcell(vec(300, 300, 530));
    EXPECT_TRUE(waterpvsoccluded(544));
    setviewcell(vec(96, 100, 530));
    EXPECT_FALSE(waterpvsoccluded(544));
    int entries = getnumviewcells(), bytes = pvsbuf.length(), nodes = 0;
    loopi(pvs.length()) nodes += pvs[i].len / 9;
    vector<pvscell> cells;
    viewcelllist(cells);
    scratchpackages();
    ASSERT_TRUE(save_world("pvsround"));
    vector<uchar> a, b, none;
    zcat(mapfile("pvsround"), a);
    clearpvs();
    ASSERT_TRUE(load_world("pvsround"));
    EXPECT_EQ(entries, getnumviewcells());
    EXPECT_EQ(bytes, pvsbuf.length());
    ASSERT_EQ(2, numwaterplanes);
    EXPECT_EQ(544, waterplanes[0].height);
    EXPECT_EQ(-1, waterplanes[1].height);
    ASSERT_TRUE(save_world("pvsround2"));
    zcat(mapfile("pvsround2"), b);
    ASSERT_EQ(a.length(), b.length());
    EXPECT_EQ(0, memcmp(a.getbuf(), b.getbuf(), a.length()));

    // without sets the file ends where the block began, and its header counts no entries
    clearpvs();
    ASSERT_TRUE(save_world("pvsnone"));
    zcat(mapfile("pvsnone"), none);
    ASSERT_LT(none.length(), a.length());
    EXPECT_EQ(0, memcmp(a.getbuf(), none.getbuf(), 20));
    EXPECT_EQ(0, memcmp(&a[24], &none[24], none.length() - 24));
    FILE *f = fopen("pvsround.raw", "wb");
    ASSERT_TRUE(f != NULL);
    fwrite(a.getbuf(), 1, a.length(), f);
    fclose(f);
    vector<uchar> out;
    readcmd(out, "python3 '%s/tests/fixtures/pvsblock.py' pvsround.raw %d 2>&1", BRIM_SOURCE_DIR, none.length());
    out.add(0);
    int largest = 0;
    loopi(cells.length()) largest = max(largest, cells[i].index);
    fixedstring want;
    formatstring(want, "entries %d bytes %d heights 544,-1 cells %d largest %d nodes %d\n", entries, bytes, cells.length(), largest, nodes);
    EXPECT_STREQ(want, (const char *)out.getbuf());
}

}
