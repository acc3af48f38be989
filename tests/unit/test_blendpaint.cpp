// Blend brushes from ImageMagick images and painting them into the blend
// map: rotations against convert, the list's names and stepping, the paint
// modes, clipping at the map's edge, fills and inverts, the repeat timing and
// the selection's texels, checked as the map block's bytes.
#include "../imagetools.h"
#include "edittest.h"
#include "scratchdir.h"

namespace {

static const char *CONVERT = "/usr/bin/convert";

struct bytesink : stream
{
    vector<uchar> buf;
    bool close() { return true; }
    bool end() { return true; }
    offset tell() { return buf.length(); }
    int read(void *, int) { return 0; }
    int write(const void *src, int n) { buf.put((const uchar *)src, n); return n; }
};

struct BlendPaintTest : EditTest
{
    void SetUp() override
    {
        EditTest::SetUp();
        game::gamemode = 0;
        resetblendmap();
        clearblendbrushes();
        setvar("blendpaintmode", 1);
        setvar("paintblendmapdelay", 500);
        setvar("paintblendmapinterval", 30);
        stoppaintblendmap();
        execute("keymap 9201 KPAINT; bind KPAINT [paintblendmap]; editbind KPAINT [paintblendmap]");
    }
    void TearDown() override
    {
        keypress(9201, false, 0);
        setvar("blendpaintmode", 0);
        clearblendbrushes();
        resetblendmap();
        EditTest::TearDown();
    }
    static void clearblendbrushes() { execute("clearblendbrushes"); }

    // a w x h grey image whose pixels all differ (mod 256)
    static const char *greyimage(const char *name, int w, int h, const char *fx = "((i*7+j*31+3)%256)/255")
    {
        const char *file = tmpfile(name);
        EXPECT_TRUE(runcmd("%s -size %dx%d xc: -colorspace Gray -fx '%s' -depth 8 -type Grayscale PNG:%s", CONVERT, w, h, fx, file));
        return file;
    }
    static void addbrush(const char *name, const char *file)
    {
        formatfixedstring(cmd)("addblendbrush %s \"%s\"", name, file);
        execute(cmd);
    }
    static const char *executestr(const char *cmd)
    {
        static fixedstring buf;
        char *r = executeret(cmd);
        copystring(buf, r ? r : "");
        delete[] r;
        return buf;
    }
    // the paint key, as the player presses it
    static void press(bool down) { keypress(9201, down, 0); }
    static BlendBrush *cur() { return brushes.inrange(curbrush) ? brushes[curbrush] : NULL; }

    // puts the crosshair so a w x h brush's lowest texel lands on (x, y)
    static void aim(int x, int y, int w, int h)
    {
        worldpos = vec(2 * x + w + 0.5f, 2 * y + h + 0.5f, 8);
    }
    // the value of texel (x, y), walked down from the root
    static uchar texel(int x, int y)
    {
        const BlendMapNode *node = &blendmap;
        int type = blendmap.type;
        for(int s = worldscale - 1;; s--)
        {
            if(type == BLENDNODE_SOLID) return *node->solid;
            if(type == BLENDNODE_IMAGE) return node->image[(y & 63) * 64 + (x & 63)];
            int i = ((y >> (s - 1)) & 1) * 2 + ((x >> (s - 1)) & 1);
            type = node->branch->type[i];
            node = &node->branch->children[i];
        }
    }
    static void values(vector<uchar> &out)
    {
        out.setsize(0);
        loop(y, 512) loop(x, 512) out.add(texel(x, y));
    }
    static void block(vector<uchar> &out)
    {
        bytesink f;
        saveblendmap(&f);
        out = f.buf;
    }
};

// Each rotation equals convert's of the same image, pixel for pixel, and the
// size follows; four quarter turns give the brush back.
TEST_F(BlendPaintTest, RotationsEqualImageMagick)
{
    const char *file = greyimage("src.png", 5, 3);
    static const struct { int n; const char *op; } cases[] = {
        { 1, "-rotate 90" }, { 0, "-rotate 90" }, { 2, "-rotate 180" }, { 3, "-rotate 270" }, { 4, "-flop" }, { 5, "-flip" }, { 9, "-flip" },
    };
    for(auto &c : cases)
    {
        addbrush("r", file);
        ASSERT_TRUE(cur());
        formatfixedstring(cmd)("rotateblendbrush %d", c.n);
        execute(cmd);
        vector<uchar> want;
        readcmd(want, "%s %s %s -depth 8 gray:-", CONVERT, file, c.op);
        BlendBrush *b = cur();
        bool quarter = c.n <= 1 || c.n == 3;
        EXPECT_EQ(quarter ? 3 : 5, b->w) << c.n;
        EXPECT_EQ(quarter ? 5 : 3, b->h) << c.n;
        ASSERT_EQ(b->w * b->h, want.length()) << c.n;
        EXPECT_EQ(0, memcmp(b->data, want.getbuf(), want.length())) << c.op;
    }
    addbrush("r", file);
    vector<uchar> orig;
    orig.put(cur()->data, 15);
    loopi(4) execute("rotateblendbrush 1");
    EXPECT_EQ(5, cur()->w);
    EXPECT_EQ(0, memcmp(cur()->data, orig.getbuf(), 15));
}

TEST_F(BlendPaintTest, RotationIsRefusedOutsidePaintMode)
{
    addbrush("r", greyimage("src.png", 5, 3));
    setvar("blendpaintmode", 0);
    execute("rotateblendbrush 1");
    EXPECT_STREQ("operation only allowed in blend paint mode", conlines[0].line);
    EXPECT_EQ(5, cur()->w);
    setvar("blendpaintmode", 1);
    execute("clearblendbrushes");
    execute("rotateblendbrush 1");
    EXPECT_STREQ("no blend brush selected", conlines[0].line);
}

TEST_F(BlendPaintTest, ImageSizeLimitAndUnreadableFiles)
{
    addbrush("big", greyimage("big.png", 4096, 4096, "1"));
    ASSERT_EQ(1, brushes.length());
    EXPECT_EQ(4096, brushes[0]->w);
    EXPECT_EQ(255, brushes[0]->data[4096 * 4096 - 1]);
    const char *wide = greyimage("wide.png", 4097, 1, "0.5");
    addbrush("wide", wide);
    EXPECT_EQ(1, brushes.length());
    formatfixedstring(msg)("blend brush image size exceeded 4096x4096 pixels: %s", wide);
    EXPECT_STREQ(msg, conlines[0].line);
    // a failed replacement still removes the old brush of that name
    addbrush("big", "nosuchfile.png");
    EXPECT_STREQ("could not load blend brush image nosuchfile.png", conlines[0].line);
    EXPECT_EQ(0, brushes.length());
    EXPECT_EQ(-1, curbrush);
}

// The first channel of a colour image is the brush.
TEST_F(BlendPaintTest, ColourImagesGiveTheirFirstChannel)
{
    const char *file = tmpfile("rgb.png");
    ASSERT_TRUE(runcmd("%s -size 3x2 xc: -channel R -fx 'i/2' -channel G -fx '0.3' -channel B -fx 'j' +channel -depth 8 PNG24:%s", CONVERT, file));
    addbrush("c", file);
    vector<uchar> want;
    readcmd(want, "%s %s -channel R -separate -depth 8 gray:-", CONVERT, file);
    ASSERT_EQ(6, want.length());
    EXPECT_EQ(0, memcmp(cur()->data, want.getbuf(), 6));
}

TEST_F(BlendPaintTest, NamesAndStepping)
{
    const char *file = greyimage("one.png", 1, 1, "0");
    for(const char *n : { "a", "b", "c" }) addbrush(n, file);
    EXPECT_EQ(0, curbrush);
    static const struct { const char *cmd; int cur; } steps[] = {
        { "nextblendbrush -1", 2 }, { "nextblendbrush 0", 0 }, { "nextblendbrush 1", 1 }, { "setblendbrush c", 2 },
        { "setblendbrush nosuch", 2 }, { "nextblendbrush 5", 0 },
    };
    for(auto &s : steps) { execute(s.cmd); EXPECT_EQ(s.cur, curbrush) << s.cmd; }
    EXPECT_EQ(0, execute("curblendbrush"));
    EXPECT_STREQ("b", executestr("getblendbrushname 1"));
    EXPECT_STREQ("", executestr("getblendbrushname 3"));
    EXPECT_STREQ("", executestr("getblendbrushname -1"));
    // a new brush under an old name goes to the end
    addbrush("a", file);
    EXPECT_STREQ("b", executestr("getblendbrushname 0"));
    EXPECT_STREQ("a", executestr("getblendbrushname 2"));
    execute("setblendbrush c");
    execute("delblendbrush c");
    EXPECT_EQ(1, curbrush);
    curbrush = -1;
    execute("delblendbrush nosuch");
    EXPECT_EQ(0, curbrush);
    execute("delblendbrush a");
    execute("delblendbrush b");
    EXPECT_EQ(-1, curbrush);
    execute("nextblendbrush 1");
    EXPECT_EQ(-1, curbrush);
}

// One texel of d under a brush pixel of s, by each mode.
TEST_F(BlendPaintTest, ModeTable)
{
    static const struct { int mode, d, s, want; } cases[] = {
        { 0, 100, 30, 100 }, { 1, 100, 30, 30 }, { 2, 100, 30, 30 }, { 2, 20, 30, 20 }, { 3, 100, 30, 100 }, { 3, 20, 30, 30 },
        { 4, 100, 30, 100 }, { 4, 250, 30, 225 }, { 5, 100, 30, 225 }, { 5, 250, 30, 250 },
    };
    for(auto &c : cases)
    {
        resetblendmap();
        fillblendmap(10, 10, 1, 1, c.d);
        setvar("blendpaintmode", c.mode);
        uchar s = c.s;
        blitblendmap(&s, 10, 10, 1, 1);
        EXPECT_EQ(c.want, texel(10, 10)) << c.mode << " " << c.d << " " << c.s;
    }
}

// A stamp into the fresh map of a 1024 world (512 texels a side) at texel
// (0, 0): branches down to one 64 x 64 image in the corner, all else 255.
TEST_F(BlendPaintTest, StampBlockAsBytes)
{
    const char *file = greyimage("src.png", 5, 3);
    addbrush("r", file);
    aim(0, 0, 5, 3);
    press(true);
    vector<uchar> got;
    block(got);
    ASSERT_EQ(3 + 1 + 4096 + 9 * 2, got.length());
    EXPECT_EQ(0, got[0]);
    EXPECT_EQ(0, got[1]);
    EXPECT_EQ(0, got[2]);
    EXPECT_EQ(BLENDNODE_IMAGE, got[3]);
    vector<uchar> src;
    readcmd(src, "%s %s -depth 8 gray:-", CONVERT, file);
    ASSERT_EQ(15, src.length());
    loop(y, 64) loop(x, 64)
    {
        uchar want = x < 5 && y < 3 ? src[y * 5 + x] : 255;
        ASSERT_EQ(want, got[4 + y * 64 + x]) << x << "," << y;
    }
    for(int i = 4 + 4096; i < got.length(); i += 2)
    {
        EXPECT_EQ(BLENDNODE_SOLID, got[i]);
        EXPECT_EQ(255, got[i + 1]);
    }
}

// Over unpainted ground an all-255 brush leaves images of 255 behind in mode
// 1, changes nothing in mode 2 and clears every covered texel in mode 4.
TEST_F(BlendPaintTest, AllWhiteBrushByMode)
{
    addbrush("w", greyimage("white.png", 70, 3, "1"));
    for(int mode : { 1, 2, 4 })
    {
        resetblendmap();
        setvar("blendpaintmode", mode);
        aim(60, 100, 70, 3);
        press(true);
        press(false);
        EXPECT_EQ(BLENDNODE_BRANCH, blendmap.type) << mode;
        for(int x : { 59, 60, 95, 129, 130 }) for(int y : { 99, 100, 102, 103 })
        {
            bool in = x >= 60 && x < 130 && y >= 100 && y < 103;
            EXPECT_EQ(in && mode == 4 ? 0 : 255, texel(x, y)) << mode << " " << x << "," << y;
        }
        execute("optimizeblendmap");
        EXPECT_EQ(mode == 4 ? BLENDNODE_BRANCH : BLENDNODE_SOLID, blendmap.type) << mode;
    }
}

// Only the texels inside the map change; a stamp wholly outside changes nothing.
TEST_F(BlendPaintTest, StrokesAtTheEdge)
{
    addbrush("z", greyimage("zero.png", 4, 4, "0"));
    worldpos = vec(1023.5f, 0.5f, 8);
    press(true);
    press(false);
    // px = 511.75, x = floor(509.75) = 509; y = floor(0.25 - 2) = -2
    for(int x = 505; x < 512; x++) for(int y = 0; y < 4; y++) EXPECT_EQ(x >= 509 && y < 2 ? 0 : 255, texel(x, y)) << x << "," << y;
    // the crosshair is held inside the map: at (0, worldsize) the brush hangs over two edges
    worldpos = vec(-40, 3000, 8);
    press(true);
    press(false);
    for(int x = 0; x < 3; x++) for(int y = 508; y < 512; y++) EXPECT_EQ(x < 2 && y >= 510 ? 0 : 255, texel(x, y)) << x << "," << y;
    // rectangles wholly outside change nothing
    vector<uchar> before, after;
    block(before);
    static const uchar zeros[16] = { 0 };
    static const int outside[][2] = { { 512, 0 }, { 0, 512 }, { -4, 10 }, { 10, -4 }, { -4, -4 } };
    for(auto &o : outside) blitblendmap(zeros, o[0], o[1], 4, 4);
    blitblendmap(zeros, 10, 10, 0, 4);
    block(after);
    EXPECT_TRUE(before.length() == after.length() && !memcmp(before.getbuf(), after.getbuf(), before.length()));
}

// A fill over a whole edge-128 quadrant makes it one solid, whatever it held;
// inverting twice gives every value back.
TEST_F(BlendPaintTest, FillsAndInverts)
{
    addbrush("r", greyimage("src.png", 40, 30));
    aim(130, 5, 40, 30);
    press(true);
    // the quadrant of texels [128, 256) x [0, 128) is child 1 of child 0
    fillblendmap(128, 0, 128, 128, 77);
    ASSERT_EQ(BLENDNODE_BRANCH, blendmap.type);
    BlendMapBranch *q = blendmap.branch->children[0].branch;
    ASSERT_EQ(BLENDNODE_BRANCH, blendmap.branch->type[0]);
    EXPECT_EQ(BLENDNODE_SOLID, q->type[1]);
    EXPECT_EQ(77, *q->children[1].solid);
    aim(100, 100, 40, 30);
    press(false);
    press(true);
    vector<uchar> before, after;
    values(before);
    invertblendmap(90, 90, 300, 50);
    EXPECT_EQ(255 - 77, texel(128 + 50, 95));
    EXPECT_EQ(255, texel(89, 95));
    EXPECT_EQ(0, texel(300, 100));
    invertblendmap(90, 90, 300, 50);
    values(after);
    ASSERT_EQ(before.length(), after.length());
    EXPECT_EQ(0, memcmp(before.getbuf(), after.getbuf(), before.length()));
    // a solid quadrant inverted whole stays solid, in part becomes an image of 64
    fillblendmap(128, 0, 128, 128, 77);
    invertblendmap(128, 0, 128, 128);
    EXPECT_EQ(BLENDNODE_SOLID, q->type[1]);
    EXPECT_EQ(255 - 77, *q->children[1].solid);
    invertblendmap(128, 0, 10, 10);
    ASSERT_EQ(BLENDNODE_BRANCH, q->type[1]);
    EXPECT_EQ(BLENDNODE_IMAGE, q->children[1].branch->type[0]);
    EXPECT_EQ(BLENDNODE_SOLID, q->children[1].branch->type[1]);
    EXPECT_EQ(77, texel(129, 9));
    EXPECT_EQ(255 - 77, texel(129, 10));
    EXPECT_EQ(255 - 77, texel(200, 9));
}

// With the key held 600 ms on a 10 ms clock, stamps come at 0, 500, 530,
// 560 and 590 ms; each frame moves the crosshair one texel so the stamped
// texel tells the time.
TEST_F(BlendPaintTest, HeldKeyRepeatsOnTheGrid)
{
    addbrush("dot", greyimage("dot.png", 1, 1, "0"));
    int start = totalmillis = 1000;
    for(int t = 0; t <= 600; t += 10)
    {
        totalmillis = start + t;
        worldpos = vec(2 * (t / 10) + 1, 1, 8);
        if(!t) press(true);
        else
        {
            if(t == 300) press(true);
            trypaintblendmap();
        }
    }
    press(false);
    vector<int> stamps;
    loopi(61) if(!texel(i, 0)) stamps.add(i * 10);
    ASSERT_EQ(5, stamps.length());
    static const int want[] = { 0, 500, 530, 560, 590 };
    loopi(5) EXPECT_EQ(want[i], stamps[i]);

    // released and pressed again, the delay starts over
    resetblendmap();
    totalmillis = start = 5000;
    press(true);
    totalmillis += 499;
    worldpos = vec(21, 1, 8);
    trypaintblendmap();
    EXPECT_EQ(255, texel(10, 0));
    setvar("blendpaintmode", 0);
    EXPECT_EQ(0, paintingblendmap);
}

TEST_F(BlendPaintTest, StampGuards)
{
    addbrush("dot", greyimage("dot.png", 1, 1, "0"));
    worldpos = vec(11, 11, 8);
    totalmillis = 1000;
    editmode = false;
    press(true);
    EXPECT_STREQ("operation only allowed in edit mode", conlines[0].line);
    press(false);
    editmode = true;
    setvar("blendpaintmode", 0);
    press(true);
    EXPECT_STREQ("operation only allowed in blend paint mode", conlines[0].line);
    EXPECT_NE(0, paintingblendmap);
    press(false);
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
}

// A grid-1 cube at odd coordinates clears the texel containing it.
TEST_F(BlendPaintTest, OddSelectionClearsItsTexel)
{
    fillblendmap(0, 0, 512, 512, 0);
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
    sel = EditTest::block(ivec(3, 5, 0), ivec(1, 1, 1), 1, 4);
    havesel = true;
    execute("clearblendmapsel");
    for(int x = 0; x < 4; x++) for(int y = 0; y < 5; y++) EXPECT_EQ(x == 1 && y == 2 ? 255 : 0, texel(x, y)) << x << "," << y;
    execute("invertblendmapsel");
    EXPECT_EQ(0, texel(1, 2));
    execute("invertblendmap");
    EXPECT_EQ(255, texel(1, 2));
    EXPECT_EQ(255, texel(300, 400));
    execute("clearblendmap");
    EXPECT_EQ(BLENDNODE_SOLID, blendmap.type);
    EXPECT_EQ(255, *blendmap.solid);
}

} // namespace

namespace {

// A reader of the node format written from its description: 00 branch with
// four children, 01 solid with one value, 02 a 64 x 64 image; it prints the
// whole map's texels, rows of edge bytes, and fails unless the block ends
// exactly at the end of the file.
static const char *BLOCKREADER = R"(
import sys
data = open(sys.argv[1], 'rb').read()
pos = int(sys.argv[2])
edge = int(sys.argv[3])
grid = bytearray(edge * edge)
def node(x, y, e):
    global pos
    t = data[pos]; pos += 1
    if t == 0:
        h = e // 2
        for i in range(4): node(x + (i & 1) * h, y + (i >> 1) * h, h)
    elif t == 1:
        v = data[pos]; pos += 1
        for j in range(e): grid[(y + j) * edge + x:(y + j) * edge + x + e] = bytes([v]) * e
    elif t == 2 and e == 64:
        for j in range(64): grid[(y + j) * edge + x:(y + j) * edge + x + 64] = data[pos + j * 64:pos + j * 64 + 64]
        pos += 4096
    else: sys.exit('bad node %d at edge %d' % (t, e))
node(0, 0, edge)
if pos != len(data): sys.exit('%d bytes after the block' % (len(data) - pos))
sys.stdout.buffer.write(grid)
)";

// The test's own model of a stamp: the paint-mode table over the texels inside the map.
static void modelstamp(uchar *grid, int edge, const BlendBrush *b, int x, int y, int mode)
{
    loop(j, b->h) loop(i, b->w)
    {
        int tx = x + i, ty = y + j;
        if(tx < 0 || ty < 0 || tx >= edge || ty >= edge) continue;
        uchar &d = grid[ty * edge + tx], s = b->data[j * b->w + i];
        switch(mode)
        {
            case 1: d = s; break;
            case 2: d = min(d, s); break;
            case 3: d = max(d, s); break;
            case 4: d = min(d, uchar(255 - s)); break;
            case 5: d = max(d, uchar(255 - s)); break;
        }
    }
}

// Strokes by every mode, one over the map's corner, a fill and an invert,
// saved in a map file: the block read from zcat by the outside reader holds
// the model's texels.
TEST_F(BlendPaintTest, SavedStrokesReadByAnOutsideReader)
{
    scratchpackages();
    emptymap(10, true, NULL, false);
    resetblendmap();
    ASSERT_TRUE(save_world("plain", true));
    vector<uchar> plain;
    zcat(mapfile("plain"), plain);

    addbrush("r", greyimage("src.png", 70, 45));
    const int edge = 512;
    vector<uchar> model;
    model.pad(edge * edge);
    memset(model.getbuf(), 255, edge * edge);
    static const struct { int x, y, mode; } strokes[] = {
        { 10, 20, 1 }, { 40, 40, 2 }, { 100, 30, 4 }, { 60, 10, 3 }, { 300, 200, 5 }, { 460, 480, 1 }, { 120, 60, 4 },
    };
    for(auto &s : strokes)
    {
        setvar("blendpaintmode", s.mode);
        aim(s.x, s.y, 70, 45);
        press(true);
        press(false);
        modelstamp(model.getbuf(), edge, cur(), s.x, s.y, s.mode);
    }
    fillblendmap(50, 50, 20, 30, 9);
    loop(y, 30) loop(x, 20) model[(50 + y) * edge + 50 + x] = 9;
    invertblendmap(0, 0, 256, 100);
    loop(y, 100) loop(x, 256) model[y * edge + x] = 255 - model[y * edge + x];

    ASSERT_TRUE(save_world("painted", true));
    const char *raw = tmpfile("painted.raw"), *reader = tmpfile("reader.py");
    ASSERT_TRUE(runcmd("zcat '%s' > '%s'", mapfile("painted"), raw));
    writefile(reader, BLOCKREADER, strlen(BLOCKREADER));
    vector<uchar> got;
    readcmd(got, "python3 '%s' '%s' %d %d", reader, raw, plain.length(), edge);
    ASSERT_EQ(edge * edge, got.length());
    int wrong = 0;
    loopi(edge * edge) if(got[i] != model[i] && wrong++ < 5) ADD_FAILURE() << "texel " << i % edge << "," << i / edge << ": " << int(got[i]) << " not " << int(model[i]);
    EXPECT_EQ(0, wrong);
}

} // namespace
