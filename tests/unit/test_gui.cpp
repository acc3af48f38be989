// GUI window layout, tabs, placement, hit finding and the window queue, as
// the layout pass computes them (no drawing, so no GL).
#include <gtest/gtest.h>
#include "engine.h"
#include <SDL.h>

namespace {

// 20-unit lines, 10-unit characters; glyph widths do not matter here
font *guifont()
{
    // Created once and kept for later tests, while curfont is set again on each call.
    static font *f = NULL;
    if(!f)
    {
        f = newfont("guitest", NULL, 10, 20, 0, 0, 0, 0);
        for(int c = 33; c < 127; c++)
        {
            font::charinfo &ci = f->chars.add();
            ci.x = short(c); ci.y = 0; ci.w = 9; ci.h = 20;
        }
    }
    curfont = f;
    return f;
}

typedef void (*content)(g3d_gui &g);

// Turns a plain content function into a window by calling it between start and end. The default
// start time lies 200000 ms before the fixture's clock, so such a window is fully grown.
struct testwindow : g3d_callback
{
    content build;
    float scale;
    // tab points to the caller's selected tab, which the layout may correct in place.
    int starttime, *tab;
    bool input;
    testwindow(content build, float scale = 0.02f, int starttime = -100000, int *tab = NULL, bool input = true) : build(build), scale(scale), starttime(starttime), tab(tab), input(input) {}
    void gui(g3d_gui &g, bool) override
    {
        g.start(starttime, scale, tab, input);
        build(g);
        g.end();
    }
};

// Layout reads the screen size, clock, camera and cursor from globals and leaves its results in
// guis2d, guis3d, gui::lists and windowhit. The fixture swaps in fixed values, a 1000 by 500
// screen with the pointer in the middle, and puts the old ones back afterwards.
struct GuiLayout : ::testing::Test
{
    physent cam;
    physent *oldcam;
    int oldw, oldh, oldtotal, oldmain;
    float oldmax;
    void SetUp() override
    {
        guifont();
        // windows of a game; the main menu's are placed apart
        oldmain = mainmenu; mainmenu = 0;
        oldcam = camera1; camera1 = &cam;
        oldw = scr_w; oldh = scr_h; scr_w = 1000; scr_h = 500;
        oldtotal = totalmillis; totalmillis = 100000;
        oldmax = gui::maxscale;
        cursorx = cursory = 0.5f;
        guis2d.shrink(0); guis3d.shrink(0);
        gui::lists.setsize(0);
        windowhit = NULL;
    }
    void TearDown() override
    {
        camera1 = oldcam; scr_w = oldw; scr_h = oldh; totalmillis = oldtotal; mainmenu = oldmain;
        gui::maxscale = oldmax;
        // Queued windows point to callbacks that are local to a test, so none may be left for the
        // next one.
        guis2d.shrink(0); guis3d.shrink(0);
        gui::lists.setsize(0);
        windowhit = NULL;
    }
    // the layout pass of one window
    gui &layout(testwindow &w, bool twod = true)
    {
        // The reference returned stays good until the next window joins the same queue, since
        // adding may move the elements. Copy what is needed for longer.
        vector<gui> &v = twod ? guis2d : guis3d;
        gui &g = v.add();
        g.cb = &w; g.gui2d = twod;
        // Content functions read this flag too, so it is set just around the callback.
        layoutpass = true;
        w.gui(g, true);
        layoutpass = false;
        return g;
    }
    // Valid until gui::lists is cleared, because firstlist is an index into that shared array.
    const gui::list &outer(const gui &g) { return gui::lists[g.firstlist]; }
};

void oneline(g3d_gui &g) { g.text("x", 0xFFFFFF); }
// 300 characters of 10 units give the 3000 units expected below, as 100 lines of 20 give 2000 for
// tallbox.
void widebox(g3d_gui &g) { g.textbox("", 300, 1); }
void tallbox(g3d_gui &g) { g.textbox("", 10, 100); }
void menuwindow(g3d_gui &g) { g.textbox("", 20, 1); }

TEST_F(GuiLayout, FramesFitsAndKeepsUnitsSquare)
{
    testwindow small(oneline), wide(widebox, 1), tall(tallbox, 1);
    gui &s = layout(small);
    EXPECT_EQ(192, outer(s).h) << "short content is framed 192 tall";
    // Kept as a number because later layouts may move the window that s refers to.
    const float smallscale = s.scale.y;

    gui::maxscale = 1;
    gui &w = layout(wide);
    EXPECT_EQ(3000, outer(w).w);
    // the framed width (content + 48 + 68) spans the screen exactly
    EXPECT_NEAR(1.0f, (outer(w).w + 116) * w.scale.x, 1e-4f);
    // scale.x is a share of the width and scale.y of the height, so on this screen scale.y has to
    // be twice scale.x for a unit to cover as many pixels both ways.
    EXPECT_NEAR(w.scale.x * scr_w, w.scale.y * scr_h, 1e-3f);

    gui::maxscale = 0.5f;
    gui &t = layout(tall);
    EXPECT_EQ(2000, outer(t).h);
    EXPECT_NEAR(0.5f, (outer(t).h + 140) * t.scale.y, 1e-4f) << "framed height is maxscale";
    EXPECT_NEAR(t.scale.x * scr_w, t.scale.y * scr_h, 1e-3f);
    // centred on screen: the frame's middle, 10 units right of the content's, is at 0.5
    EXPECT_NEAR(0.5f, t.origin.x + 10 * t.scale.x, 1e-4f);
    // origin.y is the bottom of the content and y grows downwards. The frame's middle is 18 units
    // above the content's, so its 140 units split into 88 above and 52 below.
    EXPECT_NEAR(0.5f, t.origin.y - (outer(t).h / 2.0f + 18) * t.scale.y, 1e-4f);

    // over the main menu's logo, which fills the upper half, windows keep to
    // the lower half: fitted into it when taller, and centred in it
    mainmenu = 1;
    // A maxscale of 1 is cut to the half screen available, while 0.4 already fits and is kept. The
    // middle of the lower half is 0.75.
    struct { float maxscale, height; } const halves[] = { { 1, 0.5f }, { 0.4f, 0.4f } };
    for(auto &c : halves)
    {
        gui::maxscale = c.maxscale;
        gui &m = layout(tall);
        EXPECT_NEAR(c.height, (outer(m).h + 140) * m.scale.y, 1e-4f) << c.maxscale;
        EXPECT_NEAR(0.75f, m.origin.y - (outer(m).h / 2.0f + 18) * m.scale.y, 1e-4f) << c.maxscale;
        EXPECT_NEAR(0.5f, m.origin.x + 10 * m.scale.x, 1e-4f) << c.maxscale;
    }
    gui::maxscale = 1;
    gui &m = layout(small);
    EXPECT_NEAR(smallscale, m.scale.y, 1e-6f) << "a window that fits keeps its size";
    EXPECT_NEAR(0.75f, m.origin.y - (outer(m).h / 2.0f + 18) * m.scale.y, 1e-4f);
}

TEST_F(GuiLayout, GrowsInAndTakesNoHitsMeanwhile)
{
    // Growth takes 300 ms, so the first window is half grown and the second just finished, equal
    // in size to the much older third.
    testwindow young(menuwindow, 0.02f, totalmillis - 150), grown(menuwindow, 0.02f, totalmillis - 300), noinput(menuwindow, 0.02f, -100000, NULL, false);
    float youngscale = layout(young).scale.x;
    EXPECT_EQ(NULL, windowhit);
    float noinputscale = layout(noinput).scale.x;
    EXPECT_EQ(NULL, windowhit) << "a window without input is passed through";
    gui &g = layout(grown);
    EXPECT_EQ(&g, windowhit);
    EXPECT_NEAR(youngscale * 2, g.scale.x, 1e-6f) << "half-way at 150 ms";
    EXPECT_NEAR(noinputscale, g.scale.x, 1e-6f);
}

TEST_F(GuiLayout, PointerOnTheWindowEdges)
{
    // dx is in window widths from the middle and dy in window heights from the bottom edge,
    // negative upwards. The pairs just inside and outside by 1e-3 pin down the right, bottom and
    // top edges.
    struct edge { float dx, dy; bool hit; } const edges[] = {
        { 0.5f, -0.5f, true }, { -0.5f, -0.5f, true }, { 0.5f - 1e-3f, -0.999f, true }, { 0.5f + 1e-3f, -0.5f, false },
        { 0, -1e-3f, true }, { 0, 1e-3f, false }, { 0, -1 + 1e-3f, true }, { 0, -1 - 1e-3f, false },
    };
    testwindow w(oneline);
    gui &g = layout(w);
    int xs = outer(g).w, ys = outer(g).h;
    // Copies, since the loop empties the queue that g lives in.
    vec o = g.origin, s = g.scale;
    for(const edge &e : edges)
    {
        gui::lists.setsize(0);
        guis2d.shrink(0);
        // The first window to claim the pointer keeps it, so a hit from the previous round must be
        // cleared.
        windowhit = NULL;
        cursorx = o.x + e.dx * xs * s.x;
        cursory = o.y + e.dy * ys * s.y;
        gui &h = layout(w);
        EXPECT_EQ(e.hit, windowhit == &h) << e.dx << " " << e.dy;
    }
}

void tabbed40(g3d_gui &g)
{
    g.tab("first", 0);
    loopi(40)
    {
        g.text("line", 0xFFFFFF);
        if(layoutpass) { EXPECT_EQ(i < 17 ? 1 : (i < 34 ? 2 : 3), gui::tpos) << "line " << i + 1; }
    }
}

TEST_F(GuiLayout, LongPagesSplitIntoTabs)
{
    int oldauto = guiautotab;
    guiautotab = 16;
    int sel = 7;
    testwindow w(tabbed40, 0.02f, -100000, &sel);
    gui &g = layout(w);
    EXPECT_EQ(3, gui::tpos);
    EXPECT_EQ(17 * FONTH, outer(g).h) << "the tallest page";
    EXPECT_EQ(3, sel) << "a selection past the last tab is clamped";
    // Tabs count from 1, so a selection below that is raised to the first.
    sel = -2;
    layout(w);
    EXPECT_EQ(1, sel);
    guiautotab = oldauto;
}

void nestedtab(g3d_gui &g) { g.pushlist(); g.tab("inner", 0); g.text("x", 0xFFFFFF); g.poplist(); }
void contentfirst(g3d_gui &g) { g.text("x", 0xFFFFFF); g.tab("late", 0); g.text("y", 0xFFFFFF); }

TEST_F(GuiLayout, TabsOnlyAtTheTopAndBeforeContent)
{
    int sel = 1;
    // Both windows get a selection pointer, so the lack of tabs is due to where the tab call
    // stands.
    testwindow nested(nestedtab, 0.02f, -100000, &sel), late(contentfirst, 0.02f, -100000, &sel);
    layout(nested);
    EXPECT_EQ(0, gui::tpos) << "a tab in a nested list is ignored";
    EXPECT_EQ(NULL, gui::tcurrent) << "content before any tab: no tabs";
    layout(late);
    EXPECT_EQ(NULL, gui::tcurrent);
}

TEST_F(GuiLayout, PanelSeenEdgeOnIsNotHit)
{
    testwindow w(oneline);
    cam.pos = vec(0, 0, 0);
    struct view { vec dir; bool hit; } const views[] = {
        { vec(1, 0, 0), true },   // straight at the panel's middle, a bit below its top
        { vec(0, 1, 0), false },  // parallel to its plane
        { vec(-1, 0, 0), false }, // behind the viewer
    };
    vec oldcamdir = camdir;
    for(const view &v : views)
    {
        gui::lists.setsize(0);
        guis3d.shrink(0);
        windowhit = NULL;
        camdir = v.dir;
        // Built by hand instead of through layout(), because the origin must be set before the
        // callback runs.
        gui &g = guis3d.add();
        g.cb = &w; g.gui2d = false;
        g.origin = vec(40, 0, -2);
        layoutpass = true;
        w.gui(g, true);
        layoutpass = false;
        EXPECT_EQ(v.hit, windowhit == &g) << v.dir.x << " " << v.dir.y;
        if(v.hit)
        {
            EXPECT_NEAR(0, gui::hitx, 1e-3f);
            // The eye is 2 units above the panel's bottom edge; in panel units that is 2 /
            // scale.y, negative because up is negative.
            EXPECT_NEAR(-2 / g.scale.y, gui::hity, 1e-2f);
        }
    }
    camdir = oldcamdir;
}

TEST_F(GuiLayout, WheelPushesAPanelAlongTheView)
{
    testwindow w(oneline);
    cam.pos = vec(0, 0, 0);
    vec oldcamdir = camdir;
    // A unit vector that points from the camera straight at the panel at (30, 40), 50 units away.
    camdir = vec(0.6f, 0.8f, 0);
    int oldpush = guipushdist;
    guipushdist = 4;
    vec o(30, 40, -2);
    gui &g = guis3d.add();
    g.cb = &w; g.gui2d = false;
    // The push is written through savedorigin, so the caller's o moves and the place lasts beyond
    // this frame's window.
    g.origin = o; g.savedorigin = &o;
    layoutpass = true;
    w.gui(g, true);
    layoutpass = false;
    ASSERT_EQ(&g, windowhit);
    EXPECT_TRUE(menukey(-4, true, 0));
    // Four units along the view add 0.6 * 4 = 2.4 to x and 0.8 * 4 = 3.2 to y. Key -5 takes the
    // same amount off again.
    EXPECT_NEAR(32.4f, o.x, 1e-4f);
    EXPECT_NEAR(43.2f, o.y, 1e-4f);
    EXPECT_TRUE(menukey(-4, false, 0)) << "the release is taken too, and moves nothing";
    EXPECT_NEAR(32.4f, o.x, 1e-4f);
    EXPECT_TRUE(menukey(-5, true, 0));
    EXPECT_NEAR(30, o.x, 1e-4f);
    EXPECT_FALSE(menukey('a', true, 'a'));
    EXPECT_TRUE(g3d_windowhit(false, false)) << "a 3D panel under the pointer takes the click";
    windowhit = NULL;
    EXPECT_FALSE(menukey(-4, true, 0)) << "over empty world";
    EXPECT_FALSE(g3d_windowhit(true, true));
    EXPECT_FALSE(actionon) << "a press over nothing starts no action";
    guipushdist = oldpush;
    camdir = oldcamdir;
}

// For tests that look at the queue alone and need no content.
struct noop : g3d_callback { void gui(g3d_gui &, bool) override {} };

TEST_F(GuiLayout, QueueSortsAndPlaces)
{
    gui a, b;
    a.dist = b.dist = 5;
    // The result is 1 when the first window is farther away and -1 otherwise, which puts the
    // nearest first.
    EXPECT_EQ(-1, g3d_sort(&a, &b));
    EXPECT_EQ(-1, g3d_sort(&b, &a)) << "never 0, even when equal";
    b.dist = 4;
    EXPECT_EQ(1, g3d_sort(&a, &b));

    // With GUIADD_PREFER2D the usegui2d setting decides, and without flags it is ignored. The main
    // menu makes windows flat in either case.
    struct addcase { int flags, gui2d, mainmenu; bool twod; } const cases[] = {
        { GUIADD_PREFER2D, 1, 0, true }, { GUIADD_PREFER2D, 0, 0, false }, { GUIADD_PREFER2D, 0, 1, true },
        { GUIADD_FORCE2D, 0, 0, true }, { 0, 1, 0, false }, { 0, 0, 1, true },
    };
    noop cb;
    int oldgui2d = usegui2d, oldmain = mainmenu;
    for(const addcase &c : cases)
    {
        guis2d.shrink(0); guis3d.shrink(0);
        usegui2d = c.gui2d; mainmenu = c.mainmenu;
        vec o(1, 2, 3);
        g3d_addgui(&cb, o, c.flags);
        EXPECT_EQ(c.twod ? 1 : 0, guis2d.length()) << c.flags << " " << c.gui2d << " " << c.mainmenu;
        EXPECT_EQ(c.twod ? 0 : 1, guis3d.length());
    }
    usegui2d = oldgui2d; mainmenu = oldmain;

    // a following panel stands on the player's feet + 1
    dynent feet;
    // pos is at eye level, so the feet are at 50 - 14 = 36 and the panel goes to 37, replacing the
    // 100 passed in, also in the caller's o.
    feet.pos = vec(0, 0, 50);
    feet.eyeheight = 14;
    dynent *oldplayer = player;
    player = &feet;
    usegui2d = 0;
    mainmenu = 0;
    guis3d.shrink(0);
    vec o(10, 10, 100);
    g3d_addgui(&cb, o, GUIADD_PREFER2D | GUIADD_FOLLOW);
    EXPECT_FLOAT_EQ(37, o.z);
    EXPECT_FLOAT_EQ(37, guis3d[0].origin.z);
    EXPECT_EQ(&o, guis3d[0].savedorigin);
    player = oldplayer;
    usegui2d = oldgui2d;
    mainmenu = oldmain;
}

// Escape takes the window drawn on top off the screen, of those a player closes:
// the texture browser or the top menu, never the scoreboard; with none it is
// left to the key's binding, which opens the main menu.
TEST_F(GuiLayout, EscapeClosesTheWindowOnTop)
{
    // board stands for the scoreboard and panel for some other panel in the world; neither is a
    // menu or the browser, so Escape must pass over them.
    noop board, panel;
    newgui("main", "");
    newgui("escapesub", "");
    menu *main = guis.access("main"), *sub = guis.access("escapesub");
    vector<menu *> oldstack;
    oldstack.put(guistack.getbuf(), guistack.length());
    // -1 means the command line is closed; 0 or more would take Escape away from the windows.
    int oldcommand = commandmillis;
    commandmillis = -1;
    // the lists as the last frame left them, nearest first
    auto frame = [&](std::initializer_list<g3d_callback *> twod, std::initializer_list<g3d_callback *> threed)
    {
        guis2d.shrink(0); guis3d.shrink(0);
        for(g3d_callback *cb : twod) guis2d.add().cb = cb;
        for(g3d_callback *cb : threed) guis3d.add().cb = cb;
    };

    // in a game: the browser over main, then main, then nothing left to close
    guistack.setsize(0);
    guistack.add(main);
    texgui.menuon = true;
    frame({ &texgui, main, &board }, {});
    EXPECT_FALSE(menukey(SDLK_ESCAPE, false, 0)) << "a release closes nothing";
    EXPECT_TRUE(texgui.menuon);
    EXPECT_TRUE(menukey(SDLK_ESCAPE, true, 0));
    EXPECT_FALSE(texgui.menuon) << "the browser on top goes first";
    EXPECT_EQ(1, guistack.length());
    frame({ main, &board }, {});
    EXPECT_TRUE(menukey(SDLK_ESCAPE, true, 0));
    EXPECT_EQ(0, guistack.length());
    frame({ &board }, {});
    EXPECT_FALSE(menukey(SDLK_ESCAPE, true, 0)) << "only the scoreboard: the binding's turn";

    // a 2D browser lies over a menu standing in the world
    guistack.add(sub);
    texgui.menuon = true;
    frame({ &texgui }, { &panel, sub });
    EXPECT_TRUE(menukey(SDLK_ESCAPE, true, 0));
    EXPECT_FALSE(texgui.menuon);
    EXPECT_EQ(1, guistack.length());
    // The panel is nearer but cannot be closed, so the key reaches the menu behind it.
    frame({}, { &panel, sub });
    EXPECT_TRUE(menukey(SDLK_ESCAPE, true, 0));
    EXPECT_EQ(0, guistack.length());

    // with the command line open Escape is the command line's
    guistack.add(sub);
    frame({ sub }, {});
    commandmillis = 0;
    EXPECT_FALSE(menukey(SDLK_ESCAPE, true, 0));
    EXPECT_EQ(1, guistack.length());
    commandmillis = -1;

    // while no game runs main stays, and the key opens nothing over it
    mainmenu = 1;
    guistack.setsize(0);
    guistack.add(main);
    frame({ main }, {});
    EXPECT_TRUE(menukey(SDLK_ESCAPE, true, 0));
    ASSERT_EQ(1, guistack.length());
    EXPECT_EQ(main, guistack[0]);

    texgui.menuon = false;
    commandmillis = oldcommand;
    guistack.setsize(0);
    guistack.put(oldstack.getbuf(), oldstack.length());
}

void bigwindow(g3d_gui &g) { g.textbox("", 60, 20); }

TEST_F(GuiLayout, BottomWindowTakesThePointerOnlyOutsideTheOther)
{
    noop cb;
    testwindow menu(menuwindow), board(bigwindow, 0.05f);
    // By position board would come first, as it sits right at the camera and menu one unit away.
    // GUIADD_BOTTOM gives it a distance of 1e16 instead, which sorts it behind.
    vec near(1, 0, 0), far(0, 0, 0);
    cam.pos = vec(0, 0, 0);
    g3d_addgui(&board, far, GUIADD_FORCE2D | GUIADD_BOTTOM);
    g3d_addgui(&menu, near, GUIADD_FORCE2D);
    EXPECT_EQ(1e16f, guis2d[0].dist);
    // what the frame driver does: sort nearest first, lay out in order
    struct where { float x, y; int hit; } const spots[] = { { 0.5f, 0.5f, 1 }, { 0.5f, 0.3f, 0 } };
    for(const where &s : spots)
    {
        cursorx = s.x; cursory = s.y;
        windowhit = NULL;
        gui::lists.setsize(0);
        // g3d_sort never returns 0, so the arguments are swapped and tested for > 0: true if b is
        // farther, false for equal distances, as a strict ordering needs.
        guis2d.sort([](const gui &a, const gui &b) { return g3d_sort(const_cast<gui *>(&b), const_cast<gui *>(&a)) > 0; });
        ASSERT_EQ(&menu, guis2d[0].cb);
        layoutpass = true;
        // Both windows cover the middle of the screen. menu is laid out first and takes the
        // pointer there, while at y = 0.3 the pointer is above it and falls to board.
        loopi(guis2d.length()) guis2d[i].cb->gui(guis2d[i], true);
        layoutpass = false;
        ASSERT_TRUE(windowhit);
        EXPECT_EQ(s.hit ? (g3d_callback *)&menu : (g3d_callback *)&board, windowhit->cb) << s.y;
    }
}

TEST_F(GuiLayout, PointerStopsAtTheScreenEdges)
{
    noop cb;
    vec o(0, 0, 0);
    EXPECT_FALSE(g3d_movecursor(10, 10)) << "no window";
    g3d_addgui(&cb, o, GUIADD_FORCE2D);
    hascursor = false;
    EXPECT_FALSE(g3d_movecursor(10, 10)) << "no window that takes input";
    hascursor = true;
    float oldsens = guisens;
    guisens = 1;
    // 250 / 500 adds 0.5 to the starting 0.5 and just reaches the bottom edge.
    EXPECT_TRUE(g3d_movecursor(0, 250));
    EXPECT_NEAR(1.0f, cursory, 1e-6f) << "500 units of motion span the height";
    EXPECT_TRUE(g3d_movecursor(-100000, 100000));
    EXPECT_EQ(0.0f, cursorx);
    EXPECT_EQ(1.0f, cursory);
    // From the left edge, 250 / 500 is scaled by 500 / 1000 to give 0.25, so the pointer moves as
    // many pixels sideways as it would vertically.
    EXPECT_TRUE(g3d_movecursor(250, 0));
    EXPECT_NEAR(0.25f, cursorx, 1e-6f) << "screen height over width";
    float x, y;
    g3d_cursorpos(x, y);
    EXPECT_EQ(cursorx, x);
    g3d_resetcursor();
    EXPECT_EQ(0.5f, cursorx);
    guisens = oldsens;
    hascursor = false;
}

} // namespace
