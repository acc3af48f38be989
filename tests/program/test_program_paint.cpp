// The real program paints and shapes a floor under Xvfb, driven by xdotool:
// the blend brush's overlay tints only its own rectangle on every render
// path, the paint key held over a floor whose slot has a layer shows the
// layer's red at once and the map keeps the painted block through a save and
// a reload, a heightmap stroke raises the floor until one undo, and a texture
// step shows the texture panel.
#include "programtools.h"
#include <sys/time.h>

namespace {

// the script every run here starts with: a state line ten times a second
const char *statescript(const char *extra)
{
    static char s[2048];
    snprintf(s, sizeof(s), "-xsensitivity 16.5; oqfrags 0; %s; "
                    "loop i 1200 [sleep (* (+ $i 1) 100) [echo STATE $editing BPM $blendpaintmode HMAP $hmapedit]]; sleep 121000 [quit]", extra);
    return s;
}

// E enters edit mode; the view turns 45 degrees down onto the floor ahead
void editlookingdown(program &p, fixedstring &win)
{
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("STATE ", 60000)) << p.log();
    keys(win, "key e");
    ASSERT_TRUE(waitvalue(p, "STATE ", 1)) << "E enters edit mode\n" << p.log();
    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s mousemove --window %s 320 240 2>/dev/null", win, win));
    // the first motions after start-up are skipped
    loopi(4) { mouse("mousemove_relative -- %d %d", 1, 0); usleep(50000); mouse("mousemove_relative -- %d %d", -1, 0); usleep(50000); }
    loopi(18) { mouse("mousemove_relative -- %d %d", 0, 5); usleep(40000); }
}

// pixels that differ between two frames inside and outside a box around the
// crosshair, leaving out the console's lines on top and the statistics below
void changes(const frame &a, const frame &b, int half, int &inside, int &outside)
{
    inside = outside = 0;
    for(int y = a.h / 4; y < a.h - 70; y++) loop(x, a.w)
    {
        const uchar *p = a.at(x, y), *q = b.at(x, y);
        int d = 0;
        loopk(3) d = max(d, abs(int(p[k]) - int(q[k])));
        if(d <= 2) continue;
        if(abs(x - a.w / 2) <= half && abs(y - a.h / 2) <= half) inside++;
        else outside++;
    }
}

struct OverlayCase { const char *path, *flag, *brush; };

// A square brush fills its image to the edge; its texture, scaled to a power
// of two, once carried the filled edge into the clamped texels around it and
// tinted the whole floor.
TEST(ProgramPaint, BrushOverlayTintsOnlyItsRectangle)
{
    const OverlayCase cases[] = {
        { "fixed-function", "-f0", "square 16" }, { "fixed-function", "-f0", "round soft 32" },
        { "assembly", "-f1", "square 16" }, { "assembly", "-f1", "round soft 32" },
        { "GLSL", "-f5", "square 16" }, { "GLSL", "-f5", "round soft 32" },
    };
    for(const OverlayCase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.path << ", " << c.brush);
        const char *home = scratch("paintoverlay");
        fixedstring extra;
        formatstring(extra, "blendbrushcolor 0xFF0000; setblendbrush \"%s\"", c.brush);
        program p;
        p.start(home, { c.flag, "-leditroom", statescript(extra) });
        fixedstring win;
        editlookingdown(p, win);
        if(HasFatalFailure()) return;
        frame off, on;
        ASSERT_TRUE(grabwindow(win, home, off));
        // I steps the paint mode from 0 to 1
        keys(win, "key i");
        ASSERT_TRUE(waitvalue(p, "BPM ", 1)) << p.log();
        ASSERT_TRUE(grabwindow(win, home, on));
        int inside, outside;
        changes(off, on, 100, inside, outside);
        // from this height the brush's 36 units cover some 60 pixels around the crosshair
        EXPECT_GT(inside, 400);
        EXPECT_EQ(0, outside) << "tinted outside the brush";
        keys(win, "key Escape");
    }
}

bool reddish(const uchar *c) { return c[0] >= max(c[1], c[2]) + 80; }

// the centre's pixels whose red stands well above green and blue
int redcentre(const frame &f, int half = 6)
{
    int n = 0;
    for(int y = f.h / 2 - half; y <= f.h / 2 + half; y++) for(int x = f.w / 2 - half; x <= f.w / 2 + half; x++)
        if(abs(x - f.w / 2) > 2 && abs(y - f.h / 2) > 2 && reddish(f.at(x, y))) n++;
    return n;
}

// The blend block ends the map: a Python reader of its node format (0 a branch
// of four, 1 a solid value, 2 a 64 x 64 image, images only at edge 64) finds
// the earliest offset whose tree ends the file, and prints it in hex.
const char *blendreader =
    "import struct, sys\n"
    "d = open(sys.argv[1], 'rb').read()\n"
    "top = (struct.unpack_from('<i', d, 12)[0] >> 1).bit_length() - 1\n"
    "def node(p, s):\n"
    "    if p >= len(d): return -1\n"
    "    t = d[p]\n"
    "    if t == 1: return p + 2\n"
    "    if t == 2 and s == 6: return p + 1 + 4096\n"
    "    if t == 0 and s > 6:\n"
    "        p += 1\n"
    "        for i in range(4):\n"
    "            p = node(p, s - 1)\n"
    "            if p < 0: return -1\n"
    "        return p\n"
    "    return -1\n"
    "for p in range(max(40, len(d) - 300000), len(d)):\n"
    "    if node(p, top) == len(d):\n"
    "        print(d[p:].hex()); break\n";

bool blendblock(const char *home, const char *name, vector<uchar> &block)
{
    fixedstring dir;
    formatstring(dir, "%s/packages/base", home);
    writetext(dir, "blendreader.py", blendreader);
    if(!runcmd("cd '%s' && zcat %s.ogz > %s.raw", dir, name, name)) return false;
    readcmd(block, "python3 '%s/blendreader.py' '%s/%s.raw'", dir, dir, name);
    return block.length() > 2;
}

bool zcatsame(const char *home, const char *a, const char *b)
{
    return runcmd("cd '%s/packages/base' && gzip -t %s.ogz %s.ogz && zcat %s.ogz > %s.raw && zcat %s.ogz > %s.raw && cmp -s %s.raw %s.raw",
                  home, a, b, a, a, b, b, a, b);
}

// the lit room the map tool writes under a name of its own, its floor slot
// given a red layer by the map's configuration
void paintroom(const char *home)
{
    ASSERT_TRUE(runcmd("mkdir -p '%s/packages/base' && cp '%s/packages/base/litroom.ogz' '%s/packages/base/paintroom.ogz'", home, BRIM_SOURCE_DIR, home));
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 32x32 xc:'rgb(255,0,0)' '%s/packages/base/red.png'", home));
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 4x4 xc:black -colorspace Gray -depth 8 -type Grayscale 'PNG:%s/packages/base/dot.png'", home));
    fixedstring cfg;
    formatstring(cfg, "%s/packages/base", home);
    // the saved map reloads with the same slots
    const char *slots = "texturereset\ntexture 0 \"textures/arena/ceiling.png\"\ntexture 0 \"textures/arena/steel.png\"\ntexlayer 2\n"
                        "texture 0 \"base/red.png\"\nskylight 0x405070\n";
    writetext(cfg, "paintroom.cfg", slots);
    writetext(cfg, "painted.cfg", slots);
}

// The room painted with a small brush while P is held, on one render path.
static void paintlayer(const char *flag)
{
    const char *home = scratch("paintlayer");
    paintroom(home);
    if(testing::Test::HasFatalFailure()) return;
    program p;
    p.start(home, { flag, "-lpaintroom", statescript("calclight; blendbrushcolor 0; addblendbrush dot packages/base/dot.png; setblendbrush dot; "
                                                "editbind F5 [savemap plain; echo SAVED 1]; editbind F6 [savemap painted; echo SAVED 2]; "
                                                "editbind F7 [map painted; echo RELOADED (curblendbrush)]; editbind F8 [savemap again; echo SAVED 3]") });
    fixedstring win;
    editlookingdown(p, win);
    if(testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(p.said("generated ")) << "calclight lit the room\n" << p.log();
    frame plain;
    ASSERT_TRUE(grabwindow(win, home, plain));
    EXPECT_EQ(0, redcentre(plain)) << "red before painting";
    keys(win, "key F5");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 1)) << p.log();

    keys(win, "key i");
    ASSERT_TRUE(waitvalue(p, "BPM ", 1)) << p.log();
    frame painted;
    // each look takes a screenshot, so the time is the clock's
    struct timeval start, now;
    gettimeofday(&start, NULL);
    bool red = holdkey(win, "p", [&]()
    {
        gettimeofday(&now, NULL);
        return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_usec - start.tv_usec) / 1000 > 15000 ||
               (grabwindow(win, home, painted) && redcentre(painted) >= 60);
    }) && redcentre(painted) >= 60;
    ASSERT_TRUE(red) << "no red under the crosshair while P was held: " << redcentre(painted) << p.log();
    // the 8-unit dot leaves the floor further ahead as it was
    EXPECT_FALSE(reddish(painted.at(painted.w / 2, painted.h / 4 + 20))) << "painted beyond the brush";
    keys(win, "key i i i i i");
    ASSERT_TRUE(waitvalue(p, "BPM ", 0)) << p.log();
    keys(win, "key F6");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 2)) << p.log();
    keys(win, "key F7");
    ASSERT_TRUE(p.waitfor("RELOADED ")) << p.log();
    keys(win, "key F8");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 3)) << p.log();
    EXPECT_FALSE(zcatsame(home, "plain", "painted")) << "the stroke is in the saved map";
    // the lightmap page the preview rewrote gains its unlit texel on loading; the blend block stays
    vector<uchar> paintedblock, againblock;
    ASSERT_TRUE(blendblock(home, "painted", paintedblock)) << "no blend block in the painted map";
    ASSERT_TRUE(blendblock(home, "again", againblock)) << "no blend block in the reloaded map";
    EXPECT_GT(paintedblock.length(), 2 * 4096) << "the stroke's image node";
    EXPECT_TRUE(paintedblock.length() == againblock.length() && !memcmp(paintedblock.getbuf(), againblock.getbuf(), paintedblock.length())) << "the reload changed the blend block";
    keys(win, "key Escape");
}

TEST(ProgramPaint, HeldKeyPaintsTheLayerAndTheMapKeepsIt)
{
    for(const char *flag : { "-f0", "-f1", "-f5" })
    {
        SCOPED_TRACE(flag);
        paintlayer(flag);
    }
}

// The point brush raises the floor's cells under the cursor by a wheel step; Z
// takes the whole stroke back.
TEST(ProgramPaint, HeightmapStrokeRaisesTheFloorAndOneUndoRestoresIt)
{
    const char *home = scratch("paintheight");
    program p;
    p.start(home, { "-leditroom", statescript("editbind H [hmapedit 1]; editbind F5 [savemap flat; echo SAVED 1]; "
                                               "editbind F6 [savemap raised; echo SAVED 2]; editbind F7 [savemap undone; echo SAVED 3]") });
    fixedstring win;
    editlookingdown(p, win);
    if(HasFatalFailure()) return;
    keys(win, "key F5");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 1)) << p.log();
    frame flat, raised;
    ASSERT_TRUE(grabwindow(win, home, flat));
    // the heightmap takes the face the cursor is on when it is turned on
    keys(win, "key h");
    ASSERT_TRUE(waitvalue(p, "HMAP ", 1)) << p.log();
    mouse("click %d%.0d", 4, 0);
    keys(win, "key F6");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 2)) << p.log();
    ASSERT_TRUE(grabwindow(win, home, raised));
    keys(win, "key z");
    keys(win, "key F7");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 3)) << p.log();
    EXPECT_FALSE(zcatsame(home, "flat", "raised")) << "the stroke changes the world";
    EXPECT_TRUE(zcatsame(home, "flat", "undone")) << "one undo takes the stroke back";
    int inside, outside;
    changes(flat, raised, 100, inside, outside);
    EXPECT_GT(inside, 100) << "the raised cells under the crosshair";
    keys(win, "key Escape");
}

// A texture step shows the panel at the right edge: the current slot large,
// its neighbours smaller below it, the layered slot with the red layer in its
// lower right quarter and the red slot itself.
TEST(ProgramPaint, TextureStepShowsThePanel)
{
    const char *home = scratch("paintpanel");
    paintroom(home);
    if(HasFatalFailure()) return;
    program p;
    p.start(home, { "-lpaintroom", statescript("editbind F9 [edittex 1; echo STEPPED]") });
    fixedstring win;
    editlookingdown(p, win);
    if(HasFatalFailure()) return;
    frame before, panel;
    ASSERT_TRUE(grabwindow(win, home, before));
    keys(win, "key F9");
    ASSERT_TRUE(p.waitfor("STEPPED")) << p.log();
    ASSERT_TRUE(grabwindow(win, home, panel));
    // the large square's inner rectangle at 640 x 480
    int changed = 0, red = 0;
    for(int y = 200; y < 270; y++) for(int x = 555; x < 622; x++)
    {
        const uchar *a = before.at(x, y), *b = panel.at(x, y);
        if(abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > 30) changed++;
    }
    // the unlit room has no red of its own
    for(int y = 0; y < panel.h; y++) for(int x = 550; x < 635; x++) if(reddish(panel.at(x, y))) red++;
    EXPECT_GT(changed, 67 * 70 / 2) << "the panel";
    EXPECT_GT(red, 25 * 25) << "the layer's red in the panel";
    keys(win, "key Escape");
}

} // namespace
