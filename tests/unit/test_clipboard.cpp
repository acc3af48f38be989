// The clipboard: its packed form read by Python's zlib and struct, payloads
// built in Python unpacked, hostile payloads refused, and copy and paste on
// the world.
#include "edittest.h"

namespace {

struct ClipboardTest : EditTest
{
    editinfo *e = NULL;
    void TearDown() override
    {
        freeeditinfo(e);
        EditTest::TearDown();
    }
};

// Python's view of a compressed payload, as hex
void pythoninflate(const uchar *buf, int len, vector<uchar> &hex)
{
    FILE *f = fopen("clip.z", "wb");
    ASSERT_TRUE(f);
    fwrite(buf, 1, len, f);
    fclose(f);
    readcmd(hex, "python3 -c \"import zlib; print(zlib.decompress(open('clip.z','rb').read()).hex())\"");
    while(hex.length() && (hex.last() == '\n' || hex.last() == '\r')) hex.pop();
    hex.add(0);
}

// a payload Python packs from a header and leaf hex, compressed by its zlib
void pythonpack(const char *header, const char *cells, vector<uchar> &out, int &rawlen)
{
    FILE *f = fopen("clip.hex", "w");
    ASSERT_TRUE(f);
    fputs(cells, f);
    fclose(f);
    vector<uchar> len;
    ASSERT_TRUE(runcmd("python3 -c \"import zlib, struct; d = struct.pack('<8i', %s) + bytes.fromhex(open('clip.hex').read()); open('clip.z','wb').write(zlib.compress(d)); print(len(d))\" > clip.len", header));
    readcmd(len, "cat clip.len");
    len.add(0);
    rawlen = atoi((const char *)len.getbuf());
    int size = 0;
    char *data = loadfile("clip.z", &size);
    ASSERT_TRUE(data);
    out.setsize(0);
    out.put((const uchar *)data, size);
    delete[] data;
}

TEST_F(ClipboardTest, ASolidLeafPacksAsTheTableSays)
{
    cube &c = cubeat(64, 64, 0, 8);
    solidfaces(c);
    loopi(6) c.texture[i] = 1;
    selinfo s = block(ivec(64, 64, 0), ivec(1, 1, 1), 8, 4);
    mpcopy(e, s, true);
    ASSERT_TRUE(e && e->copy);
    int inlen = 0, outlen = 0;
    uchar *out = NULL;
    ASSERT_TRUE(packeditinfo(e, inlen, out, outlen));
    EXPECT_EQ(32 + 25, inlen);
    vector<uchar> hex;
    pythoninflate(out, outlen, hex);
    delete[] out;
    // header: origin 64 64 0, size 1 1 1, grid 8, orientation 4; then the leaf
    EXPECT_STREQ("40000000" "40000000" "00000000" "01000000" "01000000" "01000000" "08000000" "04000000"
                 "00" "808080808080808080808080" "010001000100010001000100", (const char *)hex.getbuf());
}

TEST_F(ClipboardTest, APythonPayloadPastesItsCubes)
{
    // a 2 x 1 x 1 block on grid 16: a water leaf with texture 3, then a cell split into eight solid leaves
    vector<uchar> data;
    int rawlen = 0;
    const char *leafwater = "01" "808080808080808080808080" "030003000300030003000300";
    const char *solid = "00" "808080808080808080808080" "020002000200020002000200";
    char cells[2048];
    snprintf(cells, sizeof(cells), "%sff", leafwater);
    loopi(8) strncat(cells, solid, sizeof(cells) - strlen(cells) - 1);
    pythonpack("0, 0, 0, 2, 1, 1, 16, 4", cells, data, rawlen);
    ASSERT_TRUE(unpackeditinfo(e, data.getbuf(), data.length(), rawlen));
    selinfo s = block(ivec(128, 128, 64), ivec(1, 1, 1), 16, 4);
    mppaste(e, s, true);
    EXPECT_EQ(ivec(2, 1, 1), s.s);
    cube &w = cubeat(128, 128, 64, 16);
    EXPECT_FALSE(w.children);
    EXPECT_TRUE(isentirelysolid(w));
    EXPECT_EQ(MAT_WATER, w.ext ? w.ext->material : 0);
    EXPECT_EQ(3, w.texture[2]);
    cube &split = cubeat(144, 128, 64, 16);
    ASSERT_TRUE(split.children);
    loopi(8) { EXPECT_TRUE(isentirelysolid(split.children[i])); EXPECT_EQ(2, split.children[i].texture[5]); }
}

TEST_F(ClipboardTest, HostilePayloadsAreRefusedAndLeaveItEmpty)
{
    const char *leaf = "00" "808080808080808080808080" "010001000100010001000100";
    struct refusal { const char *what, *header, *cells; int rawdelta; };
    const refusal cases[] =
    {
        { "understated raw length", "0, 0, 0, 1, 1, 1, 8, 0", leaf, -1 },
        { "2^24 + 1 cells", "0, 0, 0, 4097, 4096, 1, 8, 0", "", 0 },
        { "a negative size", "0, 0, 0, -1, 1, 1, 8, 0", "", 0 },
        { "nesting below a unit cell", "0, 0, 0, 1, 1, 1, 2, 0", "ffff", 0 },
        { "a raw length whose bound passes 1 MiB", "0, 0, 0, 1, 1, 1, 8, 0", leaf, 1 << 20 },
        { "sizes whose product passes 64 bits", "0, 0, 0, 2147483647, 2147483647, 2147483647, 8, 0", "", 0 },
        // every cell packs to a leaf's 25 bytes at least
        { "256 x 256 x 256 cells and no bytes for them", "0, 0, 0, 256, 256, 256, 8, 0", "", 0 },
        { "a header with nothing after it", "0, 0, 0, 2, 2, 2, 8, 0", "", 0 },
        { "two cells in a byte less than two leaves", "0, 0, 0, 2, 1, 1, 8, 0", "00808080808080808080808080010001000100010001000100"
                                                                                  "008080808080808080808080800100010001000100010001", 0 },
    };
    for(const refusal &r : cases)
    {
        SCOPED_TRACE(r.what);
        // a clipboard held before the bad payload is emptied by it
        selinfo s = block(ivec(0, 0, 0), ivec(1, 1, 1), 8, 0);
        mpcopy(e, s, true);
        ASSERT_TRUE(e->copy);
        vector<uchar> data;
        int rawlen = 0;
        pythonpack(r.header, r.cells, data, rawlen);
        EXPECT_FALSE(unpackeditinfo(e, data.getbuf(), data.length(), rawlen + r.rawdelta));
        EXPECT_FALSE(e->copy);
    }
    // a split cell whose children's bytes run out: the missing ones read as zeros, empty cubes
    vector<uchar> data;
    int rawlen = 0;
    vector<char> cells;
    cells.put("ff", 2);
    cells.put(leaf, int(strlen(leaf)) + 1);
    pythonpack("0, 0, 0, 1, 1, 1, 8, 0", cells.getbuf(), data, rawlen);
    ASSERT_TRUE(unpackeditinfo(e, data.getbuf(), data.length(), rawlen));
    ASSERT_TRUE(e->copy && e->copy->c()[0].children);
    EXPECT_TRUE(isentirelysolid(e->copy->c()[0].children[0]));
    for(int i = 1; i < 8; i++) EXPECT_TRUE(isempty(e->copy->c()[0].children[i])) << i;
    // two halvings under grid 4 are allowed
    cells.setsize(0);
    cells.put("ffff", 4);
    cells.put(leaf, int(strlen(leaf)) + 1);
    pythonpack("0, 0, 0, 1, 1, 1, 4, 0", cells.getbuf(), data, rawlen);
    EXPECT_TRUE(unpackeditinfo(e, data.getbuf(), data.length(), rawlen));
}

TEST_F(ClipboardTest, TheMostCellsASenderCanPackAreRead)
{
    // 24 x 1747 leaves take 1,048,232 bytes, whose zlib bound is the last below 1 MiB
    const char *leaf = "00" "808080808080808080808080" "070007000700070007000700";
    vector<char> cells;
    loopi(24 * 1747) cells.put(leaf, int(strlen(leaf)));
    cells.add('\0');
    vector<uchar> data;
    int rawlen = 0;
    pythonpack("0, 0, 0, 24, 1747, 1, 4, 0", cells.getbuf(), data, rawlen);
    ASSERT_EQ(32 + 25 * 24 * 1747, rawlen);
    ASSERT_TRUE(unpackeditinfo(e, data.getbuf(), data.length(), rawlen));
    ASSERT_TRUE(e->copy);
    EXPECT_EQ(24 * 1747, e->copy->size());
    EXPECT_TRUE(isentirelysolid(e->copy->c()[24 * 1747 - 1]));
    EXPECT_EQ(7, e->copy->c()[24 * 1747 - 1].texture[5]);
    // one cell more than the bytes hold is refused
    pythonpack("0, 0, 0, 1, 41929, 1, 4, 0", cells.getbuf(), data, rawlen);
    EXPECT_FALSE(unpackeditinfo(e, data.getbuf(), data.length(), rawlen));
    EXPECT_FALSE(e->copy);
}

TEST_F(ClipboardTest, TooMuchToSendIsNotPacked)
{
    // random corners and textures hardly compress: 4096 cells pass 65,536 packed bytes
    testrng rng(7);
    selinfo s = block(ivec(0, 0, 0), ivec(16, 16, 16), 8, 0);
    loopxyz(s, s.grid,
    {
        loopi(12) c.edges[i] = uchar(rng.next());
        loopi(6) c.texture[i] = ushort(rng.next());
    });
    mpcopy(e, s, true);
    int inlen = 0, outlen = 0;
    uchar *out = NULL;
    EXPECT_FALSE(packeditinfo(e, inlen, out, outlen));
    EXPECT_EQ(NULL, out);
    editinfo *none = NULL;
    EXPECT_FALSE(packeditinfo(none, inlen, out, outlen));
}

TEST_F(ClipboardTest, CopyInsideABigCubeLeavesItWhole)
{
    cube &big = cubeat(128, 128, 0, 64);
    solidfaces(big);
    loopi(6) big.texture[i] = 2;
    ASSERT_FALSE(big.children);
    selinfo s = block(ivec(128, 128, 0), ivec(8, 8, 8), 8, 4);
    mpcopy(e, s, true);
    ASSERT_TRUE(e->copy);
    EXPECT_EQ(512, e->copy->size());
    loopi(512) { EXPECT_FALSE(e->copy->c()[i].children); EXPECT_TRUE(isentirelysolid(e->copy->c()[i])); }
    cube &after = cubeat(128, 128, 0, 64);
    EXPECT_FALSE(after.children);
    EXPECT_TRUE(isentirelysolid(after));
    ASSERT_TRUE(lastedit());
    EXPECT_EQ(MSG_EDIT_COPY, lastedit()->type);
}

TEST_F(ClipboardTest, PasteKeepsTheTargetUnderEmptyCellsAndTheSelectionItsOrientation)
{
    // the clipboard: two empty cells from the empty map, on orientation 1
    sel = block(ivec(0, 0, 512), ivec(1, 1, 2), 8, 1);
    mpcopy(e, sel, true);
    vector<uchar> before, after;
    mpremip(true);
    savedbytes("before", before);
    int undosbefore = 0;
    for(undoblock *u = undos.first; u; u = u->next) undosbefore++;
    sel = block(ivec(64, 64, 0), ivec(3, 3, 3), 8, 4);
    nextframe();
    game::sentmsgs.shrink(0);
    mppaste(e, sel, true);
    int undosafter = 0;
    for(undoblock *u = undos.first; u; u = u->next) undosafter++;
    EXPECT_EQ(undosbefore + 1, undosafter);
    ASSERT_EQ(1, editcount());
    EXPECT_EQ(MSG_EDIT_PASTE, lastedit()->type);
    EXPECT_EQ(ivec(1, 1, 2), sel.s);
    EXPECT_EQ(4, sel.orient);
    // the paste split cells to reach its grid: joined again, the world is as it was
    mpremip(true);
    savedbytes("after", after);
    EXPECT_TRUE(samebytes(before, after));
    // without a clipboard nothing happens
    editinfo *none = NULL;
    game::sentmsgs.shrink(0);
    mppaste(none, sel, true);
    EXPECT_EQ(0, editcount());
}

} // namespace
