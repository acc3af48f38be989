// The texture browser's pages with a recording GUI builder, a click that
// assigns a texture, and opening on the page of the last texture.
#include "edittest.h"
#include "../nullgui.h"

namespace {

// Records tabs and texture cells; the cell of vslot press reports a release.
struct cellgui : nullgui
{
    vector<const char *> tabs;
    vector<int> cells; // vslot indices, -1 for the dummy
    // The default -2 equals neither a vslot index nor the dummy's -1, so no cell reports a release
    // until a test sets press.
    int lists = 0, press = -2;

    void pushlist(int align) override { EXPECT_EQ(align, -1); lists++; }
    void tab(const char *name, int color) override { EXPECT_EQ(color, 0xAAFFAA); tabs.add(name); }
    int texture(VSlot &vs, float, bool) override
    {
        int i = &vs == &dummyvslot ? -1 : vs.index;
        cells.add(i);
        return i == press ? GUIHIT_UP : 0;
    }
};

struct TexGuiTest : EditTest
{
    physent cam;
    physent *oldcam = NULL;
    Texture fakethumb;
    // without GL there is no missing-texture image: a fake one takes its place
    Texture fakemissing;
    Texture *oldnotexture = NULL;

    void SetUp() override
    {
        EditTest::SetUp();
        oldnotexture = notexture;
        // This must come before setslots, which puts notexture into each slot's thumbnail; with no
        // image set, those thumbnails would be null.
        if(!notexture) notexture = &fakemissing;
        oldcam = camera1;
        camera1 = &cam;
        cam.pos = vec(100, 100, 600);
        setslots(100);
        texgui = texturegui();
        texmru.setsize(0);
        curtexindex = -1;
        lasttexmillis = -1;
        lastthumbnail = totalmillis;
    }
    void TearDown() override
    {
        texgui = texturegui();
        texmru.setsize(0);
        // The slots go before notexture is put back and the fixture ends, because their thumbnails
        // may point at fakemissing, a member of this object.
        clearslots();
        camera1 = oldcam;
        notexture = oldnotexture;
        EditTest::TearDown();
    }
    // n slots with thumbnails already made: the missing image, so no GL is needed
    static void setslots(int n)
    {
        clearslots();
        loopi(n)
        {
            fixedstring line;
            formatstring(line, "texture c \"s%d.png\"", i);
            execute(line);
        }
        loopi(n) slots[i]->thumbnail = notexture;
    }
};

}

TEST_F(TexGuiTest, PagesShowTheirSlotsAndDummiesPastTheLast)
{
    // A page holds 96 cells: with 100 slots, page 1 shows 0 to 95 and page 2 shows 96 to 99
    // followed by 92 dummies.
    struct { int tab, first, shown; } pages[] = { { 1, 0, 96 }, { 2, 96, 4 } };
    for(auto &p : pages)
    {
        texgui.menutab = p.tab;
        cellgui g;
        texgui.gui(g, true);
        ASSERT_EQ(g.tabs.length(), 2);
        EXPECT_STREQ(g.tabs[0], "Textures");
        EXPECT_EQ(g.tabs[1], nullptr);
        EXPECT_EQ(g.lists, 8);
        ASSERT_EQ(g.cells.length(), 96);
        loopi(96) EXPECT_EQ(g.cells[i], i < p.shown ? p.first + i : -1) << "page " << p.tab << " cell " << i;
    }
    // a slot without images leaves no cell
    texgui.menutab = 1;
    // The gap is filled neither by a dummy nor by slot 96 moving up, so the page has 95 cells.
    slots[5]->textures.setsize(0);
    cellgui g;
    texgui.gui(g, true);
    EXPECT_EQ(g.cells.length(), 95);
}

TEST_F(TexGuiTest, AClickAssignsOnlyAShownThumbnail)
{
    sel = block(ivec(64, 64, 512), ivec(1, 1, 1), 8, 5);
    havesel = true;
    texgui.menutab = 1;
    cellgui g;
    g.press = 7;
    texgui.gui(g, true);
    EXPECT_NE(cubeat(64, 64, 512, 8).texture[5], 7) << "the missing-texture thumbnail is not clickable";
    // Pointing away from notexture makes the cell count as a finished thumbnail; now the same
    // release on cell 7 gets through.
    slots[7]->thumbnail = &fakethumb;
    filltexlist();
    cellgui h;
    h.press = 7;
    nextframe();
    texgui.gui(h, true);
    EXPECT_EQ(lasttex, 7);
    EXPECT_EQ(lasttexmillis, totalmillis);
    EXPECT_EQ(curtexindex, texmru.find(7));
    ivec ro;
    int rs;
    EXPECT_EQ(lookupcube(64, 64, 512, 8, ro, rs).texture[5], 7);
    slots[7]->thumbnail = notexture;
}

TEST_F(TexGuiTest, ShowtexguiOpensOnTheLastTexturesPage)
{
    // SetUp made only 100 slots, too few for 150. Tabs count from 1 with 96 slots each: 150 / 96 =
    // 1, so page 2.
    setslots(200);
    lasttex = 150;
    lasttexmillis = totalmillis;
    execute("showtexgui 1");
    ASSERT_TRUE(texgui.menuon);
    EXPECT_EQ(texgui.menutab, 2);
    EXPECT_EQ(texgui.menustart, totalmillis);
    int start = texgui.menustart;
    // Time has to move on here, or a menustart written again would hold the same value and go
    // unnoticed.
    nextframe();
    execute("showtexgui 1");
    EXPECT_TRUE(texgui.menuon);
    EXPECT_EQ(texgui.menustart, start) << "already open: nothing happens";
    // Argument 0 toggles: it closes the open browser and the next one opens it again, while 1
    // leaves an open one alone and 2 closes it.
    execute("showtexgui 0");
    EXPECT_FALSE(texgui.menuon);
    execute("showtexgui 0");
    EXPECT_TRUE(texgui.menuon);
    execute("showtexgui 2");
    EXPECT_FALSE(texgui.menuon);

    // an old assignment keeps the page
    texgui.menutab = 1;
    nextframe();
    execute("showtexgui 1");
    // The toggle above reopened the browser after the assignment of 150, so that assignment no
    // longer picks the page; otherwise this would be 2.
    EXPECT_EQ(texgui.menutab, 1);

    // leaving edit mode closes it on the next frame and refuses the command
    editmode = false;
    g3d_texturemenu();
    EXPECT_FALSE(texgui.menuon);
    execute("showtexgui 1");
    EXPECT_FALSE(texgui.menuon);
    editmode = true;
}

TEST_F(TexGuiTest, AnInWorldBrowserClosesFarAway)
{
    setvar("texgui2d", 0);
    execute("showtexgui 1");
    ASSERT_TRUE(texgui.menuon);
    g3d_texturemenu();
    EXPECT_TRUE(texgui.menuon);
    // The camera has not moved since the opening, so the call before this kept the browser; now it
    // stands 10 units beyond menuautoclose.
    cam.pos.add(vec(menuautoclose + 10, 0, 0));
    g3d_texturemenu();
    EXPECT_FALSE(texgui.menuon);
    setvar("texgui2d", 1);
}

TEST(TexturePanel, CoordinatesFollowRotationOffsetAndAspect)
{
    // An offset is divided by the image size, 16 / 64 = 0.25, then subtracted on an axis that runs
    // forward but added on one that runs backward. In the 64 by 32 row v spans 64 / 32 = 2, from
    // -8 / 32 = -0.25 to 1.75. In the last row xoffset moves v and yoffset moves u.
    struct { int rot, xo, yo, xs, ys; float tc[4][2]; } cases[] = {
        { 0, 0, 0, 64, 64, { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } } },
        { 1, 0, 0, 64, 64, { { 0, 0 }, { 0, -1 }, { 1, -1 }, { 1, 0 } } },
        { 2, 0, 0, 64, 64, { { 0, 0 }, { -1, 0 }, { -1, -1 }, { 0, -1 } } },
        { 3, 0, 0, 64, 64, { { 0, 0 }, { 0, 1 }, { -1, 1 }, { -1, 0 } } },
        { 4, 16, 0, 64, 64, { { 0.25f, 0 }, { -0.75f, 0 }, { -0.75f, 1 }, { 0.25f, 1 } } },
        { 5, 0, 16, 64, 64, { { 0, 0.25f }, { 1, 0.25f }, { 1, -0.75f }, { 0, -0.75f } } },
        // a wide image stretches v; the offsets swap with the axes
        { 0, 16, 8, 64, 32, { { -0.25f, -0.25f }, { 0.75f, -0.25f }, { 0.75f, 1.75f }, { -0.25f, 1.75f } } },
        { 1, 16, 8, 64, 64, { { -0.125f, 0.25f }, { -0.125f, -0.75f }, { 0.875f, -0.75f }, { 0.875f, 0.25f } } },
    };
    for(auto &c : cases)
    {
        VSlot vs;
        vs.rotation = c.rot;
        vs.xoffset = c.xo;
        vs.yoffset = c.yo;
        float tc[4][2];
        texpanelcoords(vs, c.xs, c.ys, tc);
        loopi(4) loopj(2) EXPECT_FLOAT_EQ(tc[i][j], c.tc[i][j]) << "rotation " << c.rot << " corner " << i;
    }
}

TEST(TexturePanel, TimerRunsDownAndNothingIsDrawnOutsideEditMode)
{
    int oldcur = curtime;
    bool oldedit = editmode;
    editmode = false;
    texpaneltimer = 5000;
    curtime = 100;
    // The timer runs down by curtime even with edit mode off: 5000 - 100 = 4900.
    rendertexturepanel(1024, 768);
    EXPECT_EQ(texpaneltimer, 4900);
    curtime = oldcur;
    editmode = oldedit;
    texpaneltimer = 0;
}
