// GUI windows drawn for real: the skin's borders and tiles read back by
// pixels from a skin of coloured cells, the widgets' hits, clicks, drags and
// placement in the render pass, and a panel standing in the world.
#include "guitest.h"

namespace {

void tabbedcontent(g3d_gui &g) { g.tab("t"); sizedcontent(g); }

TEST_F(GuiDraw, SkinBordersAndTilesLieAroundTheContent)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    ASSERT_TRUE(patternskin());
    // points in window units from the content's top left; the skin cell
    // (column, row) seen there at the frame's alpha 0.8, or -1 for nothing,
    // over the frame's own cell (column) where a strip covers it
    struct spot { float x, y; int col, row, under = -1; };
    const spot around[] = {
        { -24, -16, 1, 5 }, { -24, 150, 1, 6 }, { -24, 314, 1, 7 }, { -24, 340, 1, 8 },
        { 1034, 150, 9, 6 }, { 1034, 340, 9, 8 },
        { 790, 150, 8, 6 }, { 900, 150, 3, 6 }, { 990, 150, 3, 6 }, // the body's second tile, cut at the gap's end
        { -56, 150, -1, 0 }, { 1078, 150, -1, 0 }, { 500, 360, -1, 0 }, { 1100, 340, -1, 0 },
    };
    // above the content the bar the tabs stand on, beside the tab the strip that
    // fills the rest of it; without tabs the frame begins at the rim
    const spot tabbed[] = { { -24, -70, 1, 3 }, { 1034, -70, 9, 3 }, { 500, -70, 5, 3, 6 }, { 500, -40, 5, 4, 6 }, { 500, -250, -1, 0 } };
    const spot plain[] = { { -24, -70, -1, 0 }, { 1034, -70, -1, 0 }, { 500, -70, -1, 0 }, { 500, -40, -1, 0 }, { 500, -16, 6, 5 } };
    loopk(2)
    {
        SCOPED_TRACE(k ? "tabs" : "no tabs");
        int tab = 1;
        window w(k ? tabbedcontent : sizedcontent, 0.04f, k ? &tab : NULL);
        gui &g = frame(w);
        ASSERT_EQ(1000, gui::lists[0].w);
        ASSERT_EQ(300, gui::lists[0].h);
        save(k ? "guiskintabs" : "guiskin");
        vector<spot> spots;
        for(const spot &s : around) spots.add(s);
        if(k) for(const spot &s : tabbed) spots.add(s);
        else for(const spot &s : plain) spots.add(s);
        loopi(spots.length())
        {
            const spot &s = spots[i];
            int px, py;
            topixel(g, s.x, s.y, px, py);
            ASSERT_TRUE(px >= 0 && px < TESTW && py >= 0 && py < TESTH) << s.x << " " << s.y;
            const uchar *p = at(px, py);
            float r = s.col < 0 ? 0 : skinr(s.col) * 0.8f, gr = s.col < 0 ? 0 : sking(s.row) * 0.8f, b = s.col < 0 ? 0 : 128;
            if(s.under >= 0) { r += 0.2f * 0.8f * skinr(s.under); gr += 0.2f * 0.8f * sking(s.row); b += 0.2f * 128; }
            EXPECT_NEAR(r, p[0], 4) << s.x << " " << s.y;
            EXPECT_NEAR(gr, p[1], 4) << s.x << " " << s.y;
            EXPECT_NEAR(b, p[2], 4) << s.x << " " << s.y;
        }
    }
}

bool hasred(const vector<uchar> &px, int y1, int y2)
{
    for(int y = max(y1, 0); y < min(y2, int(TESTH)); y++) loopi(TESTW)
    {
        const uchar *p = &px[((TESTH - 1 - y) * TESTW + i) * 3];
        if(p[0] > 150 && p[1] < 40 && p[2] < 40) return true;
    }
    return false;
}

TEST_F(GuiDraw, WidgetsHitDrawAndPlace)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    window w(widgets, 0.1f);
    ws.slidehi = 50;
    ws.slidelo = 5;
    gui &g = frame(w);
    const int left = -(gui::lists[0].w / 2), width = gui::lists[0].w;
    const int cw = text_width("c") + FONTH + 6, rw = text_width("r") + FONTH + 6;
    EXPECT_EQ(left + (width - cw) / 2, ws.listx[0]) << "centred";
    EXPECT_EQ(left, ws.listx[1]) << "back at the parent's edge";
    EXPECT_EQ(left + width - rw, ws.listx[2]) << "right-aligned";
    EXPECT_EQ(left, ws.listx[3]);
    EXPECT_EQ(4, ws.progressverts[0]) << "a full bar has no background";
    EXPECT_EQ(8, ws.progressverts[1]);
    EXPECT_TRUE(textures.access("packages/icons/action.jpg"));
    EXPECT_NE(notexture, textures.access("packages/icons/action.jpg"));

    // hovering: a text reports the pointer but stays white, a button turns red
    int py1, py2, px;
    point(g, 10, FONTH / 2);
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER, ws.texthit);
    EXPECT_EQ(0, ws.buttonhit);
    topixel(g, 0, 0, px, py1);
    topixel(g, 0, FONTH * 2, px, py2);
    EXPECT_FALSE(hasred(pixels, py1, py2));
    point(g, width - 1, FONTH * 1.5f);
    frame(w);
    EXPECT_EQ(0, ws.texthit);
    EXPECT_EQ(GUIHIT_ROLLOVER, ws.buttonhit) << "the whole row's width hits";
    EXPECT_TRUE(hasred(pixels, py1, py2));

    // a click: down, held, then released in exactly one pass
    point(g, 10, FONTH * 1.5f);
    frame(w);
    EXPECT_TRUE(g3d_windowhit(true, true)) << "a 2D window taking input takes the click";
    EXPECT_TRUE(actionon);
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER | GUIHIT_DOWN | GUIHIT_HELD, ws.buttonhit);
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER | GUIHIT_HELD, ws.buttonhit);
    point(g, 13.5f, FONTH * 1.5f);
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER | GUIHIT_HELD | GUIHIT_DRAGGED, ws.buttonhit) << "moved more than 2 units";
    g3d_windowhit(false, true);
    EXPECT_FALSE(actionon);
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER | GUIHIT_UP, ws.buttonhit);
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER, ws.buttonhit) << "the release shows once";

    // sliders: held past the right end gives the maximum, a reversed one counts from its left
    point(g, width - 1, FONTH * 2.5f);
    frame(w);
    actionon = true;
    frame(w);
    EXPECT_EQ(100, ws.slidehi);
    point(g, FONTH / 2 + 1, FONTH * 3.5f);
    frame(w);
    EXPECT_EQ(10, ws.slidelo);
    actionon = false;
}

int flatslider = 50;

void flatsliderwindow(g3d_gui &g)
{
    g.text("a line", 0xFFFFFF);
    g.pushlist(-1);
    g.text("x", 0xFFFFFF);
    g.slider(flatslider, 0, 100, 0xFFFFFF);
    g.poplist();
}

TEST_F(GuiDraw, SliderWithoutRoomKeepsItsValue)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    window w(flatsliderwindow, 0.1f);
    gui &g = frame(w);
    // the vertical slider's list is one line high: no room to travel
    point(g, text_width("x") + FONTH / 2, FONTH * 1.5f);
    frame(w);
    actionon = true;
    frame(w);
    actionon = false;
    EXPECT_EQ(50, flatslider);
}

void hoverwindow(g3d_gui &g)
{
    g.text("a wide enough line", 0xFFFFFF);
    g.pushlist(-1);
    g.mergehits(true);
    ws.texthit = g.text("m", 0xFFFFFF);
    g.mergehits(false);
    g.poplist();
    g.pushlist(-1);
    ws.buttonhit = g.text("n", 0xFFFFFF);
    g.poplist();
}

TEST_F(GuiDraw, MergedHitsTestOnlyTheListsAxis)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    window w(hoverwindow, 0.1f);
    gui &g = frame(w);
    point(g, 2, FONTH / 2); // on the first line, over the x of both short texts
    frame(w);
    EXPECT_EQ(GUIHIT_ROLLOVER, ws.texthit);
    EXPECT_EQ(0, ws.buttonhit);
}

void tabwindow(g3d_gui &g)
{
    g.tab("first", 0);
    loopi(40) g.text("line", 0xFFFFFF);
}

TEST_F(GuiDraw, HoveringSelectsATabUnlessClicksAreAsked)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    int oldauto = guiautotab, oldclick = guiclicktab;
    guiautotab = 16;
    int sel = 1;
    window w(tabwindow, 0.04f, &sel);
    cursorx = cursory = 0;
    gui &g = frame(w);
    const int height = gui::lists[0].h, tab2 = max(text_width("first") - 24, 0) + 112 + 56;
    guiclicktab = 1;
    point(g, tab2, -FONTH / 2 - 60);
    frame(w);
    EXPECT_EQ(1, sel) << "hovering does not select with guiclicktab";
    mousebuttons = GUIHIT_DOWN;
    frame(w);
    EXPECT_EQ(2, sel);
    guiclicktab = 0;
    point(g, tab2 + max(text_width("2") - 24, 0) + 112, -FONTH / 2 - 60);
    frame(w);
    EXPECT_EQ(3, sel);
    EXPECT_EQ(17 * FONTH, height);
    guiautotab = oldauto;
    guiclicktab = oldclick;
}

} // namespace

namespace {

// a panel standing in the world, turned toward the camera: the skin's left
// side is on the left, its right side on the right, the content above the origin
TEST(GuiPanel, StandsUprightFacingTheCamera)
{
    REQUIRE_GL();
    ASSERT_TRUE(guifont());
    ASSERT_TRUE(patternskin());
    physent cam;
    cam.pos = vec(512, 400, 512);
    cam.yaw = cam.pitch = cam.roll = 0;
    physent *oldcam = camera1;
    camera1 = &cam;
    glViewport(0, 0, TESTW, TESTH);
    project(70, float(TESTW) / TESTH, 2048);
    transplayer();
    readmatrices();
    findorientation();
    window w(sizedcontent, 0.1f);
    guis3d.shrink(0);
    gui::lists.setsize(0);
    windowhit = NULL;
    gui &g = guis3d.add();
    g.cb = &w;
    g.gui2d = false;
    g.origin = vec(512, 500, 497);
    layoutpass = true;
    w.gui(g, true);
    layoutpass = false;
    EXPECT_EQ(&g, windowhit) << "the view ray meets the panel";
    EXPECT_NEAR(0, gui::hitx, 1);
    EXPECT_NEAR(-150, gui::hity, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    w.gui(g, false);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    vector<uchar> px;
    px.pad(TESTW * TESTH * 3);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, px.getbuf());
    // sample a row through the middle: the first and last lit pixels are the two sides
    const uchar *row = &px[(TESTH / 2) * TESTW * 3];
    int first = -1, last = -1;
    loopi(TESTW) if(row[i * 3 + 2] > 40) { if(first < 0) first = i; last = i; }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(TESTW / 2, (first + last) / 2, 0.05f * TESTW) << "centred";
    EXPECT_NEAR(int(skinr(1) * 0.8f), row[(first + 1) * 3], 8) << "left side";
    EXPECT_NEAR(int(skinr(9) * 0.8f), row[(last - 1) * 3], 8) << "right side";
    // nothing below the origin's bottom border
    int below = 0;
    loopi(TESTW) below += px[(TESTH / 8 * TESTW + i) * 3 + 2] > 40;
    EXPECT_EQ(0, below);
    guis3d.shrink(0);
    windowhit = NULL;
    camera1 = oldcam;
}

} // namespace
