// Real X input through the program's own event routing: xdotool moves,
// presses and scrolls the pointer in an SDL window, checkinput hands the
// events on to the GUI. Serial with the program tests, since the pointer is
// the X server's one.
#include "../gl/guitest.h"
#include <SDL_syswm.h>

namespace {

struct GuiInput : GuiDraw
{
    fixedstring win;
    physent cam;
    physent *oldcam = NULL;
    bool oldgrab = false;
    void SetUp() override
    {
        GuiDraw::SetUp();
        oldcam = camera1;
        camera1 = &cam;
        cam.pos = vec(512, 400, 512);
        cam.yaw = cam.pitch = cam.roll = 0;
        oldgrab = grabinput;
        grabinput = true;
    }
    void TearDown() override
    {
        runcmd("xdotool mouseup 1 2>/dev/null");
        camera1 = oldcam;
        grabinput = oldgrab;
        guis3d.shrink(0);
        GuiDraw::TearDown();
    }
    bool findwin()
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if(SDL_GetWMInfo(&info) <= 0) return false;
        formatstring(win, "%lu", (unsigned long)info.info.x11.window);
        return runcmd("xdotool windowfocus --sync %s 2>/dev/null", win);
    }
    // hands events on until seen() holds, for at most ms
    template<class F> bool pump(F seen, int ms = 10000)
    {
        for(int t = 0; t < ms; t += 10)
        {
            checkinput();
            if(seen()) return true;
            SDL_Delay(10);
        }
        return false;
    }
    // moves the real pointer until the GUI pointer is within a pixel's motion of (x, y)
    bool moveto(window &w, float x, float y)
    {
        float step = guisens / 500.0f;
        for(int tries = 0; tries < 200; tries++)
        {
            frame(w);
            float ex = (x - cursorx) * TESTW / (TESTH * step), ey = (y - cursory) / step;
            if(fabs(ex) < 1 && fabs(ey) < 1) return true;
            int dx = clamp(int(roundf(ex)), -100, 100), dy = clamp(int(roundf(ey)), -100, 100);
            float ox = cursorx, oy = cursory;
            // from the centre, where the program puts the pointer back after each motion
            runcmd("xdotool mousemove --window %s %d %d mousemove --window %s %d %d 2>/dev/null", win, TESTW / 2, TESTH / 2, win, TESTW / 2 + dx, TESTH / 2 + dy);
            // the program ignores the first few motions after start-up: try again
            pump([&]() { return cursorx != ox || cursory != oy; }, 1000);
        }
        return false;
    }
    // the pointer to a point in window units from the content's top left
    bool movetounits(window &w, const gui &g, float ux, float uy)
    {
        const gui::list &l = gui::lists[0];
        return moveto(w, g.origin.x + (ux - l.w / 2) * g.scale.x, g.origin.y + (uy - l.h) * g.scale.y);
    }
};

TEST_F(GuiInput, PointerClicksDragsAndStopsAtTheEdges)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    ASSERT_TRUE(findwin());
    window w(widgets, 0.1f);
    ws.slidehi = 50;
    gui &g = frame(w);
    const int width = gui::lists[0].w;
    g3d_resetcursor();

    ASSERT_TRUE(movetounits(w, g, 10, FONTH * 1.5f));
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER, ws.buttonhit);
    ASSERT_TRUE(runcmd("xdotool mousedown 1"));
    ASSERT_TRUE(pump([]() { return actionon; }));
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER | GUIHIT_DOWN | GUIHIT_HELD, ws.buttonhit);
    float sx = cursorx;
    runcmd("xdotool mousemove --window %s %d %d mousemove --window %s %d %d", win, TESTW / 2, TESTH / 2, win, TESTW / 2 + 3, TESTH / 2);
    ASSERT_TRUE(pump([&]() { return cursorx != sx; }));
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER | GUIHIT_HELD | GUIHIT_DRAGGED, ws.buttonhit);
    ASSERT_TRUE(runcmd("xdotool mouseup 1"));
    ASSERT_TRUE(pump([]() { return !actionon; }));
    int ups = 0;
    loopi(3) { frame(w); ups += (ws.buttonhit & GUIHIT_UP) != 0; }
    EXPECT_EQ(1, ups) << "one click is released in one pass";

    // a slider held and dragged past its right end
    ASSERT_TRUE(movetounits(w, g, width / 2, FONTH * 2.5f));
    ASSERT_TRUE(runcmd("xdotool mousedown 1"));
    ASSERT_TRUE(pump([]() { return actionon; }));
    ASSERT_TRUE(movetounits(w, g, width - 1, FONTH * 2.5f));
    frame(w);
    EXPECT_EQ(100, ws.slidehi);
    ASSERT_TRUE(runcmd("xdotool mouseup 1"));
    ASSERT_TRUE(pump([]() { return !actionon; }));

    // the pointer stops at the edges, and the view never turned
    ASSERT_TRUE(moveto(w, 1, 1));
    runcmd("xdotool mousemove --window %s %d %d mousemove --window %s %d %d", win, TESTW / 2, TESTH / 2, win, TESTW / 2 + 100, TESTH / 2 + 100);
    float ox = cursorx;
    pump([&]() { return cursorx != ox; });
    EXPECT_EQ(1.0f, cursorx);
    EXPECT_EQ(1.0f, cursory);
    EXPECT_EQ(0.0f, cam.yaw);
    EXPECT_EQ(0.0f, cam.pitch);
}

TEST_F(GuiInput, WheelPushesAPanelAwayAndBack)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    ASSERT_TRUE(findwin());
    findorientation();
    window w(sizedcontent, 0.1f);
    vec o(512, 500, 497);
    auto layout3d = [&]()
    {
        guis2d.shrink(0);
        guis3d.shrink(0);
        gui::lists.setsize(0);
        windowhit = NULL;
        gui &g = guis3d.add();
        g.cb = &w; g.gui2d = false;
        g.origin = o; g.savedorigin = &o;
        layoutpass = true;
        w.gui(g, true);
        layoutpass = false;
        return windowhit == &g;
    };
    ASSERT_TRUE(layout3d());
    int oldpush = guipushdist;
    guipushdist = 4;
    // the wheel goes to the window under the pointer
    ASSERT_TRUE(runcmd("xdotool mousemove --window %s %d %d", win, TESTW / 2, TESTH / 2));
    ASSERT_TRUE(runcmd("xdotool click 4"));
    ASSERT_TRUE(pump([&]() { return o.y != 500; }));
    EXPECT_NEAR(504, o.y, 1e-3f) << "one wheel step away along the view";
    ASSERT_TRUE(layout3d());
    ASSERT_TRUE(runcmd("xdotool click 5"));
    ASSERT_TRUE(pump([&]() { return o.y != 504; }));
    EXPECT_NEAR(500, o.y, 1e-3f);
    guipushdist = oldpush;
}

} // namespace
