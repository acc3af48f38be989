// Text and key fields in a script menu, drawn by the real frame driver: the
// pointer presses a field, keys go through menukey, and the committed text
// reaches the variable at the next menuprocess.
#include "guitest.h"

namespace {

struct MenuFields : ::testing::Test
{
    physent cam;
    physent *oldcam = NULL;
    int oldmain = 0;
    void SetUp() override
    {
        ASSERT_TRUE(glwindow());
        ASSERT_TRUE(guifont());
        static bool keys = execfile("data/keymap.cfg", false);
        ASSERT_TRUE(keys);
        oldcam = camera1; camera1 = &cam;
        oldmain = mainmenu; mainmenu = 1;
        guistack.setsize(0);
        updatelater.shrink(0);
        fieldmode = FIELDMODE_IDLE;
        actionon = false;
        mousebuttons = 0;
        gui::maxscale = 1;
    }
    void TearDown() override
    {
        guistack.setsize(0);
        updatelater.shrink(0);
        frame();
        while(!editors.empty()) delete editors.pop();
        fieldmode = FIELDMODE_IDLE;
        camera1 = oldcam; mainmenu = oldmain;
        guis2d.shrink(0);
        windowhit = NULL;
    }
    void open(const char *contents)
    {
        newgui("fieldtest", contents);
        guistack.setsize(0);
        showgui("fieldtest");
        totalmillis = menustart + 100000;
        frame();
    }
    void frame()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        g3d_render();
        glDisable(GL_TEXTURE_2D);
    }
    // the pointer on a point in window units from the content's top left
    void point(float ux, float uy)
    {
        ASSERT_EQ(1, guis2d.length());
        const gui &g = guis2d[0];
        const gui::list &l = gui::lists[0];
        cursorx = g.origin.x + (ux - l.w / 2) * g.scale.x;
        cursory = g.origin.y + (uy - l.h) * g.scale.y;
        frame();
    }
    void click(float ux, float uy)
    {
        point(ux, uy);
        menukey(-1, true, 0);
        frame();
        menukey(-1, false, 0);
        frame();
    }
    void type(const char *s) { for(; *s; s++) { menukey(uchar(*s), true, uchar(*s)); menukey(uchar(*s), false, 0); } }
    bool key(int code, int unicode = 0) { bool down = menukey(code, true, unicode); menukey(code, false, 0); return down; }
};

TEST_F(MenuFields, EnterAndTabCommitEscapeAborts)
{
    struct endcase { int code, unicode; const char *want; } const cases[] = {
        { SDLK_RETURN, 13, "oldtyped" }, { SDLK_TAB, 9, "oldtyped" }, { SDLK_KP_ENTER, 13, "oldtyped" }, { SDLK_ESCAPE, 27, "old" },
    };
    for(const endcase &c : cases)
    {
        alias("fieldvar", "old");
        open("guifield fieldvar 20");
        click(FONTW * 3, FONTH / 2);
        ASSERT_EQ(FIELDMODE_EDIT, fieldmode);
        editor *e = focusededitor();
        ASSERT_TRUE(e);
        EXPECT_STREQ("fieldvar", e->name);
        e->cx = INT_MAX;
        type("typed");
        EXPECT_STREQ("oldtyped", e->lines[0].text);
        EXPECT_TRUE(key(c.code, c.unicode));
        frame();
        EXPECT_EQ(FIELDMODE_IDLE, fieldmode) << c.code;
        menuprocess();
        EXPECT_STREQ(c.want, getalias("fieldvar")) << c.code;
        // the field's editor went with the edit and shows the value again
        frame();
        ASSERT_TRUE(focusededitor());
        EXPECT_STREQ(c.want, editors[0]->lines[0].text);
    }
    // a key without a character reaches the bindings; typed text the format never sees
    alias("fieldvar", "");
    open("guifield fieldvar 20");
    click(FONTW * 3, FONTH / 2);
    EXPECT_FALSE(key(SDLK_F1, 0));
    type("%s%n%x");
    EXPECT_TRUE(key(SDLK_RETURN, 13));
    frame();
    menuprocess();
    EXPECT_STREQ("%s%n%x", getalias("fieldvar"));
}

TEST_F(MenuFields, MultiLineFieldsBreakLinesAndScroll)
{
    open("guieditor fieldnotes 20 3");
    click(FONTW * 3, FONTH / 2);
    ASSERT_EQ(FIELDMODE_EDIT, fieldmode);
    editor *e = focusededitor();
    type("one");
    EXPECT_TRUE(key(SDLK_RETURN, 13));
    type("two");
    EXPECT_EQ(FIELDMODE_EDIT, fieldmode);
    ASSERT_EQ(2, e->lines.length());
    EXPECT_STREQ("two", e->lines[1].text);
    EXPECT_TRUE(key(SDLK_KP_ENTER, 13));
    frame();
    EXPECT_EQ(FIELDMODE_IDLE, fieldmode);
    EXPECT_EQ(e, useeditor("fieldnotes", EDITORLIFE_FOREVER, false)) << "an editor's text stays after the edit";

    // ten lines in three rows: the cursor's line is kept in view, the slider runs 7..0
    e->clear("0");
    for(int i = 1; i < 10; i++) { e->cx = e->cy = INT_MAX; e->insert('\n'); e->insert(char('0' + i)); }
    e->cy = 9;
    frame();
    frame();
    EXPECT_EQ(7, e->scrolly);
    int fieldw = e->pixelwidth + FONTW, found = 0;
    loopi(gui::lists.length()) if(gui::lists[i].w == fieldw + FONTH && gui::lists[i].h == 3 * FONTH) found++;
    EXPECT_EQ(1, found) << "the field and its slider side by side";
    // the slider's top shows line 0 and puts the cursor there
    point(fieldw + FONTH / 2, 2);
    menukey(-1, true, 0);
    frame();
    menukey(-1, false, 0);
    frame();
    EXPECT_EQ(0, e->scrolly);
    EXPECT_EQ(0, e->cy);
}

TEST_F(MenuFields, WrappedFieldsGrowAndUpStaysInTheLine)
{
    alias("fieldwrap", "aaaa bbbb cccc dddd eeee ffff gggg");
    open("guifield fieldwrap -20");
    editor *e = editors[0];
    EXPECT_TRUE(e->linewrap);
    EXPECT_EQ(-1, e->maxx);
    EXPECT_EQ(20 * FONTW, e->pixelwidth);
    int tw, th;
    text_bounds(e->lines[0].text, tw, th, e->pixelwidth);
    EXPECT_GE(th, 2 * FONTH);
    EXPECT_EQ(th, e->pixelheight) << "the box grows with the text";
    // every glyph inside the box; only the space that ends a wrapped row may reach past it
    for(int i = 0; e->lines[0].text[i]; i++) if(e->lines[0].text[i] != ' ')
    {
        const char glyph[2] = { e->lines[0].text[i], '\0' };
        int gx, gy;
        text_pos(e->lines[0].text, i, gx, gy, e->pixelwidth);
        EXPECT_LE(gx + text_width(glyph), e->pixelwidth) << i;
    }

    click(FONTW * 3, FONTH / 2);
    ASSERT_EQ(e, focusededitor());
    // on the second row Up moves within the line
    int x, y;
    e->cx = e->lines[0].len;
    text_pos(e->lines[0].text, e->cx, x, y, e->pixelwidth);
    ASSERT_GT(y, 0);
    EXPECT_TRUE(key(SDLK_UP));
    EXPECT_EQ(0, e->cy);
    int nx, ny;
    text_pos(e->lines[0].text, e->cx, nx, ny, e->pixelwidth);
    EXPECT_EQ(y - FONTH, ny);
    // two lines: Up from the first row of the second line goes to the first line
    e->clear("short");
    e->cx = e->cy = INT_MAX;
    e->maxy = -1;
    e->insert('\n');
    e->insert("next");
    e->cx = 1;
    EXPECT_TRUE(key(SDLK_UP));
    EXPECT_EQ(0, e->cy);
}

TEST_F(MenuFields, KeyFieldsCollectKeyNames)
{
    alias("fieldkeys", "F12");
    open("guikeyfield fieldkeys");
    click(FONTW * 2, FONTH / 2);
    ASSERT_EQ(FIELDMODE_KEY, fieldmode);
    EXPECT_STREQ("", focusededitor()->lines[0].text) << "a click clears the field";
    EXPECT_TRUE(key(SDLK_a, 'a'));
    EXPECT_TRUE(key(SDLK_b, 'b'));
    EXPECT_TRUE(menukey(SDLK_LSHIFT, true, 0)) << "every key is the field's";
    menukey(SDLK_LSHIFT, false, 0);
    EXPECT_STREQ("A B LSHIFT", focusededitor()->lines[0].text);
    EXPECT_TRUE(key(SDLK_ESCAPE, 27));
    frame();
    menuprocess();
    EXPECT_STREQ("A B LSHIFT", getalias("fieldkeys"));
    EXPECT_EQ(FIELDMODE_IDLE, fieldmode);
}

} // namespace
