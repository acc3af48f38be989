// The real program in edit mode under Xvfb, driven by xdotool: E enters edit
// mode, a mouse drag selects cells of a floor, the wheel with left shift held
// pushes them in, Z undoes the four pushes as one step, checked on maps the
// program saves and the real zcat reads; the selection box and a hovered
// light's rings are found by pixels in screenshots.
#include "programtools.h"

namespace {

// the last time the text holds the line, or null
const char *lastline(const char *text, const char *line)
{
    const char *last = NULL;
    for(const char *s = strstr(text, line); s; s = strstr(s + 1, line)) last = s;
    return last;
}

int count(program &p, const char *line)
{
    p.said("");
    int n = 0;
    for(const char *s = strstr(p.text(), line); s; s = strstr(s + 1, line)) n++;
    return n;
}

// Turns the view by small motions until the value printed after tag reaches
// want. After each motion the marker key's line, printed once the program has
// read the motion and drawn a frame, and a state after it are awaited: motions
// sent faster than a slow machine takes them would turn the view past the value.
bool turnuntil(program &p, const char *win, int dx, int dy, const char *tag, int want, int maxsteps = 120, int *steps = NULL)
{
    for(int i = 0; i < maxsteps; i++)
    {
        int v;
        p.said("");
        const char *marked = lastline(p.text(), "MARKED\n");
        if(lastvalue(marked ? marked : p.text(), tag, v) && v == want) { if(steps) *steps = i; return true; }
        mouse("mousemove_relative -- %d %d", dx, dy);
        const int marks = count(p, "MARKED\n");
        if(!holdkey(win, "F8", [&]() { return count(p, "MARKED\n") > marks; })) break;
        for(int t = 0; t < 60000; t += 20)
        {
            p.said("");
            if(strstr(lastline(p.text(), "MARKED\n"), tag)) break;
            usleep(20000);
        }
    }
    if(steps) *steps = maxsteps;
    return false;
}

// pixels below the console's lines where one colour channel stands well above the others
int countcolour(const frame &f, int channel, int margin = 60)
{
    int n = 0;
    for(int y = f.h / 4; y < f.h; y++) loop(x, f.w)
    {
        const uchar *c = f.at(x, y);
        int other = max(c[(channel + 1) % 3], c[(channel + 2) % 3]);
        if(c[channel] >= other + margin) n++;
    }
    return n;
}

// the selection's outline: the blue box's top edges under the corner rectangle's light grey add up to white
int countoutline(const frame &f)
{
    int n = 0;
    for(int y = f.h / 4; y < f.h * 3 / 4; y++) loop(x, f.w)
    {
        const uchar *c = f.at(x, y);
        if(c[2] == 255 && c[0] >= 200 && c[1] >= 200) n++;
    }
    return n;
}

void savedbytes(const char *home, const char *name, vector<uchar> &out)
{
    fixedstring file;
    formatstring(file, "%s/packages/base/%s.ogz", home, name);
    ASSERT_TRUE(runcmd("gzip -t '%s'", file)) << file;
    readcmd(out, "zcat '%s'", file);
    ASSERT_GT(out.length(), 40);
}

bool same(const vector<uchar> &a, const vector<uchar> &b) { return a.length() == b.length() && !memcmp(a.getbuf(), b.getbuf(), a.length()); }

TEST(ProgramEdit, SelectsPushesUndoesAndShowsALight)
{
    const char *home = scratch("editroom");
    program p;
    // the sky black, so the light's outline shows over it
    p.start(home, { "-leditroom",
        "-xsensitivity 16.5; oqfrags 0; skyboxcolour 0; "
        "editbind F5 [savemap selected; echo SAVED 1]; editbind F6 [savemap pushed; echo SAVED 2]; editbind F7 [savemap undone; echo SAVED 3]; "
        "bind F8 [sleep 1 [sleep 1 [echo MARKED]]]; alias state [echo STATE $editing SEL (havesel) ENT (entindex) WHEEL $wheelfacemode; sleep 50 [state]]; state" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();
    ASSERT_TRUE(p.waitfor("STATE 0")) << p.log();

    keys(win, "key e");
    ASSERT_TRUE(waitvalue(p, "STATE ", 1)) << "E enters edit mode\n" << p.log();

    // the pointer rests at the centre; the first motions after start-up are skipped
    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s mousemove --window %s 320 240 2>/dev/null", win, win));
    loopi(4) { mouse("mousemove_relative -- %d %d", 1, 0); usleep(50000); mouse("mousemove_relative -- %d %d", -1, 0); usleep(50000); }
    // look 45 degrees down onto the floor, off the light
    loopi(18) { mouse("mousemove_relative -- %d %d", 0, 5); usleep(40000); }
    // the cursor's own single cell is no selection yet
    ASSERT_TRUE(waitvalue(p, "ENT ", -1)) << p.log();
    ASSERT_TRUE(waitvalue(p, "SEL ", 0)) << p.log();
    frame plain;
    ASSERT_TRUE(grabwindow(win, home, plain));

    // drag: first nearer (looking down, the row stays), then sideways; coming
    // from the far side of the fourth row keeps the sideways turn inside it
    mouse("mousedown %d%.0d", 1, 0);
    int down = 0, across = 0;
    bool rows = turnuntil(p, win, 0, 1, "SEL ", 4, 120, &down);
    bool square = rows && turnuntil(p, win, 1, 0, "SEL ", 16, 120, &across);
    mouse("mouseup %d%.0d", 1, 0);
    ASSERT_TRUE(square) << p.log();
    frame boxed;
    ASSERT_TRUE(grabwindow(win, home, boxed));
    int box0 = countoutline(plain), box1 = countoutline(boxed);
    EXPECT_GT(box1, box0 + 100) << "the selection box: " << box0 << " " << box1;

    keys(win, "key F5");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 1)) << p.log();
    // with left shift held the wheel pushes the face's corners: four steps down
    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s keydown Shift_L 2>/dev/null", win));
    bool shifted = waitvalue(p, "WHEEL ", 0);
    if(shifted) loopi(4) { mouse("click %d%.0d", 5, 0); usleep(100000); }
    runcmd("xdotool keyup Shift_L 2>/dev/null");
    ASSERT_TRUE(shifted) << p.log();
    ASSERT_TRUE(waitvalue(p, "WHEEL ", 1)) << p.log();
    keys(win, "key F6");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 2)) << p.log();
    keys(win, "key z");
    keys(win, "key F7");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 3)) << p.log();

    vector<uchar> selected, pushed, undone;
    savedbytes(home, "selected", selected);
    savedbytes(home, "pushed", pushed);
    savedbytes(home, "undone", undone);
    EXPECT_FALSE(same(selected, pushed)) << "four pushes change the world";
    EXPECT_TRUE(same(selected, undone)) << "one undo takes back all four pushes";

    // look up at the light: hovered, boxed with its face outlined and its rings drawn
    // back to where the view started, the light straight ahead
    loopi(across) { mouse("mousemove_relative -- %d %d", -1, 0); usleep(20000); }
    loopi(down) { mouse("mousemove_relative -- %d %d", 0, -1); usleep(20000); }
    loopi(18) { mouse("mousemove_relative -- %d %d", 0, -5); usleep(20000); }
    bool hovered = waitvalue(p, "ENT ", 1, 3000) || turnuntil(p, win, 0, 1, "ENT ", 1, 60);
    ASSERT_TRUE(hovered) << p.log();
    frame lit;
    ASSERT_TRUE(grabwindow(win, home, lit));
    // the rings in the light's green, the face outline in red, over the sky
    int rings0 = countcolour(boxed, 1), rings1 = countcolour(lit, 1);
    EXPECT_GT(rings1, rings0 + 50) << "the light's rings: " << rings0 << " " << rings1;
    EXPECT_GT(countcolour(lit, 0), countcolour(boxed, 0) + 20) << "the hovered face outline";
    keys(win, "key Escape");
}

} // namespace
