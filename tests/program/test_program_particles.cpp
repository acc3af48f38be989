// A pistol shot at the range's north wall in the real program under Xvfb, on
// every render path: sparks fly round the hit, a bullet mark stays where the
// camera's pinhole puts it, its disc alone, and it is gone once its time and
// fade-out have passed.
#include <gtest/gtest.h>
#include "programtools.h"
#include "../../tools/mkmaps.h"

namespace {

const int screenw = 640, screenh = 480;

// game time and shots, printed every 50 ms of game time
struct shotstate { int millis, shots; };

void shotstates(const char *text, vector<shotstate> &out)
{
    out.setsize(0);
    for(const char *p = strstr(text, "SHOT "); p; p = strstr(p + 1, "SHOT "))
    {
        shotstate s;
        if(sscanf(p, "SHOT %d %d", &s.millis, &s.shots) == 2) out.add(s);
    }
}

template<class F> bool waitshot(program &p, vector<shotstate> &s, F test, int ms = 20000)
{
    for(int t = 0; t < ms; t += 50)
    {
        readtext(p.outfile, p.out);
        shotstates(p.text(), s);
        if(s.length() && test(s.last())) return true;
        usleep(50000);
    }
    return false;
}

bool allblack(const frame &f)
{
    loopi(f.rgb.length()) if(f.rgb[i] > 8) return false;
    return true;
}

float brightness(const frame &f, int cx, int cy, int half)
{
    float sum = 0;
    int n = 0;
    for(int y = cy - half; y <= cy + half; y++) for(int x = cx - half; x <= cx + half; x++)
    {
        const uchar *c = f.at(x, y);
        sum += c[0] + c[1] + c[2];
        n++;
    }
    return sum / (3 * n);
}

// pixels above the hit that turned yellow: sparks, since the shot's streak comes from below;
// each shot's kick moves the view a little, which the red bricks must not pass for
int sparkpixels(const frame &before, const frame &now, int cx, int cy)
{
    int n = 0;
    for(int y = max(cy - 40, 0); y < cy - 3; y++) for(int x = max(cx - 40, 0); x < min(cx + 40, now.w); x++)
    {
        const uchar *a = before.at(x, y), *b = now.at(x, y);
        // sparks add yellow: red and green both rise, well above the blue
        if(b[0] - a[0] > 40 && b[1] - a[1] > 40 && b[1] > b[2] + 30) n++;
    }
    return n;
}

// the hit on the wall straight ahead, level with the eyes, is the middle of the screen
const int hitx = screenw / 2, hity = screenh / 2;

// One program on a render path: the range's first start looks along +y at the north
// wall; its eyes stand 14 above the floor. F1 shortens the marks' time to the least.
void pistolshot(const char *path)
{
    const char *home = scratch("pistol");
    program p;
    p.start(home, { path, "-xmode -3; decalfade 60000; map range; hidehud 1; bind F1 [decalfade 1000; sleep 1 [sleep 1 [echo FADED]]]; "
                          "loop i 2400 [sleep (* (+ $i 1) 50) [echo SHOT (getmillis) (gettotalshots)]]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();
    vector<shotstate> s;
    ASSERT_TRUE(waitshot(p, s, [](const shotstate &) { return true; })) << p.log();
    // a second for the player to land from the spawn
    int start = s.last().millis;
    ASSERT_TRUE(waitshot(p, s, [&](const shotstate &g) { return g.millis >= start + 1000; })) << p.log();
    frame before;
    ASSERT_TRUE(grabwindow(win, home, before)) << p.log();
    ASSERT_EQ(screenw * screenh * 3, before.rgb.length());
    ASSERT_FALSE(allblack(before));

    // fire until a frame shows sparks: a shot every half second keeps them coming; the
    // pointer goes to the window's middle first, where the program's own re-centring
    // puts it, so the click lands in the window and the view does not turn
    fixedstring press;
    formatstring(press, "mousemove --window %s %d %d mousedown 1", win, screenw / 2, screenh / 2);
    keys(win, "%s", press);
    bool sparks = false;
    int black = 0;
    frame f;
    for(int tries = 0; tries < 40 && !sparks; tries++)
    {
        if(!grabwindow(win, home, f)) continue;
        if(allblack(f)) { black++; continue; }
        sparks = sparkpixels(before, f, hitx, hity) >= 3;
    }
    keys(win, "mouseup 1");
    ASSERT_TRUE(sparks) << p.log();
    EXPECT_EQ(0, black) << "black frames";
    ASSERT_TRUE(waitshot(p, s, [](const shotstate &g) { return g.shots > 0; })) << p.log();

    // the last shot's time, once a second has passed without the button
    int released = s.last().millis;
    ASSERT_TRUE(waitshot(p, s, [&](const shotstate &g) { return g.millis >= released + 1000; })) << p.log();
    int last = s.last().millis;
    for(int i = s.length() - 1; i > 0 && s[i - 1].shots == s.last().shots; i--) last = s[i - 1].millis;
    // the sparks long gone, the mark still there
    ASSERT_TRUE(waitshot(p, s, [&](const shotstate &g) { return g.millis >= last + 2500; })) << p.log();
    ASSERT_TRUE(grabwindow(win, home, f)) << p.log();
    ASSERT_FALSE(allblack(f));
    // past its time and the fade-out once that time is the least
    keys(win, "key F1");
    ASSERT_TRUE(p.waitfor("\nFADED")) << p.log();
    frame gone;
    ASSERT_TRUE(grabwindow(win, home, gone)) << p.log();
    ASSERT_FALSE(allblack(gone));
    // the shots' kicks moved the player back along the view, which keeps the hit in the middle;
    // still since, both frames see the wall alike but for the mark: twice its dark grey times the wall
    float wall = brightness(gone, hitx, hity, 2), marked = brightness(f, hitx, hity, 2);
    EXPECT_LT(marked, wall * 0.6f) << wall << " " << marked;
    EXPECT_EQ(0, sparkpixels(gone, f, hitx, hity));
    EXPECT_NEAR(brightness(gone, 40, 40, 2), brightness(f, 40, 40, 2), 3) << "away from the mark";
    // the box of the pixels the mark darkens: in its corners, outside the mark's disc, the
    // wall as it was, where a square of the texture's background would darken them too
    auto darkened = [&](int x, int y) { return brightness(gone, x, y, 0) - brightness(f, x, y, 0) > 12; };
    int x1 = hitx, x2 = hitx, y1 = hity, y2 = hity;
    for(int y = hity - 40; y <= hity + 40; y++) for(int x = hitx - 40; x <= hitx + 40; x++) if(darkened(x, y))
    {
        x1 = min(x1, x); x2 = max(x2, x);
        y1 = min(y1, y); y2 = max(y2, y);
    }
    ASSERT_GE(x2 - x1, 8) << "the mark";
    ASSERT_GE(y2 - y1, 8) << "the mark";
    int changed = 0;
    for(int y : { y1, y1 + 1, y2 - 1, y2 }) for(int x : { x1, x1 + 1, x2 - 1, x2 }) if(darkened(x, y)) changed++;
    // the disc's filtered edge may reach the inner pixel of a corner; a square darkens all 16
    EXPECT_LE(changed, 6) << "of the 16 pixels in the corners of the mark's box " << x1 << " " << y1 << " " << x2 << " " << y2;
    // and the wall where it was is as bright as round it
    float around = (brightness(gone, hitx - 24, hity, 2) + brightness(gone, hitx + 24, hity, 2) + brightness(gone, hitx, hity - 24, 2) + brightness(gone, hitx, hity + 24, 2)) / 4;
    EXPECT_GT(wall, around * 0.75f) << wall << " " << around;
}

TEST(ProgramParticles, APistolShotSparksAndLeavesAMarkThatFades)
{
    for(const char *path : { "-f0", "-f1", "-f5" })
    {
        SCOPED_TRACE(path);
        pistolshot(path);
    }
}

}
