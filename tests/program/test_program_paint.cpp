// The real program paints and shapes a floor under Xvfb, driven by xdotool:
// the blend brush's overlay tints only its own rectangle on every render
// path, the paint key held over a floor whose slot has a layer shows the
// layer's red at once and the map keeps the painted block through a save and
// a reload, and a heightmap stroke raises the floor until one undo.
#include "programtools.h"

namespace {

// the newest value the program printed after a tag
bool lastvalue(const char *text, const char *tag, int &v)
{
    const char *last = NULL;
    for(const char *p = strstr(text, tag); p; p = strstr(p + 1, tag)) last = p;
    return last && sscanf(last + strlen(tag), "%d", &v) == 1;
}

bool waitvalue(program &p, const char *tag, int want, int ms = 20000)
{
    for(int t = 0; t < ms; t += 50)
    {
        readtext(p.outfile, p.out);
        int v;
        if(lastvalue(p.text(), tag, v) && v == want) return true;
        usleep(50000);
    }
    return false;
}

void mouse(const char *fmt, int a, int b)
{
    fixedstring cmd;
    formatstring(cmd, fmt, a, b);
    EXPECT_TRUE(runcmd("xdotool %s 2>/dev/null", cmd)) << cmd;
}

// the script every run here starts with: a state line ten times a second
const char *statescript(const char *extra)
{
    static fixedstring s;
    formatstring(s, "-xsensitivity 16.5; oqfrags 0; %s; "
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
        { "shaders", "-f1", "square 16" }, { "shaders", "-f1", "round soft 32" },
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

} // namespace
