// The GUI test windows shared by the drawing tests and the real-input test:
// a window built by one function, one frame of it as the frame driver runs
// it, read back by pixels, and a window of every widget.
#ifndef BRIM_TEST_GUITEST_H
#define BRIM_TEST_GUITEST_H

#include "glwindow.h"

static inline bool guifont()
{
    static bool loaded = execfile("data/font.cfg", false);
    return loaded && setfont("default");
}

// the frame is read back by the cells of the test pattern, not the shipped skin's art
static inline bool patternskin()
{
    static Texture *t = writeskinpattern(tmpfile("skinpattern.png")) ? textureload(tmpfile("skinpattern.png"), 3) : NULL;
    if(!t || t == notexture) return false;
    gui::skintex = t;
    return true;
}

typedef void (*content)(g3d_gui &g);

struct window : g3d_callback
{
    content build;
    float scale;
    int *tab;
    window(content build, float scale = 0.04f, int *tab = NULL) : build(build), scale(scale), tab(tab) {}
    void gui(g3d_gui &g, bool) override
    {
        g.start(-100000, scale, tab, true);
        build(g);
        g.end();
    }
};

struct GuiDraw : ::testing::Test
{
    vector<uchar> pixels;
    int oldmain;
    void SetUp() override
    {
        // windows of a game; the main menu's are placed apart
        oldmain = mainmenu;
        mainmenu = 0;
        guis2d.shrink(0);
        guis3d.shrink(0);
        gui::maxscale = 1;
        actionon = false;
        mousebuttons = 0;
    }
    void TearDown() override
    {
        mainmenu = oldmain;
        guis2d.shrink(0);
        windowhit = NULL;
        actionon = false;
        mousebuttons = 0;
    }
    // one frame of one 2D window, as the frame driver runs it, over a grey backdrop
    gui &frame(window &w, float backdrop = 0)
    {
        guis2d.shrink(0);
        gui::lists.setsize(0);
        windowhit = NULL;
        if(actionon) mousebuttons |= GUIHIT_HELD;
        gui &g = guis2d.add();
        g.cb = &w;
        g.gui2d = true;
        layoutpass = true;
        w.gui(g, true);
        layoutpass = false;
        glClearColor(backdrop, backdrop, backdrop, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, 1, 1, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        w.gui(g, false);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glDisable(GL_BLEND);
        pixels.setsize(0);
        pixels.pad(TESTW * TESTH * 3);
        glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, pixels.getbuf());
        mousebuttons = 0;
        return g;
    }
    // window units, from the content's top left, to screen pixels (the
    // render pass moved firstlist on; the one window's outer list is the first)
    static void topixel(const gui &g, float ux, float uy, int &px, int &py)
    {
        const gui::list &l = gui::lists[0];
        px = int((g.origin.x + (ux - l.w / 2) * g.scale.x) * TESTW);
        py = int((g.origin.y + (uy - l.h) * g.scale.y) * TESTH);
    }
    const uchar *at(int px, int py) const { return &pixels[((TESTH - 1 - py) * TESTW + px) * 3]; }
    // puts the pointer on a point in window units
    static void point(const gui &g, float ux, float uy)
    {
        const gui::list &l = gui::lists[0];
        cursorx = g.origin.x + (ux - l.w / 2) * g.scale.x;
        cursory = g.origin.y + (uy - l.h) * g.scale.y;
    }
    void save(const char *name)
    {
        stream *f = openrawfile(tmpfile(name), "wb");
        if(!f) return;
        f->write(pixels.getbuf(), pixels.length());
        delete f;
        runcmd("/usr/bin/convert -size %dx%d -depth 8 rgb:'%s' -flip '%s.png'", TESTW, TESTH, tmpfile(name), tmpfile(name));
    }
};

static inline void sizedcontent(g3d_gui &g)
{
    g.strut(1000.5f / FONTW);
    g.space(300.5f / FONTH);
}


struct widgetstate
{
    int texthit, buttonhit, slidehi, slidelo, clicked;
    int listx[4];
    int progressverts[2];
};
static widgetstate ws;

static inline void widgets(g3d_gui &g)
{
    ws.texthit = g.text("plain", 0xFFFFFF);
    ws.buttonhit = g.button("press", 0xFFFFFF, "action");
    g.slider(ws.slidehi, 0, 100, 0xFFFFFF);
    g.slider(ws.slidelo, 10, 0, 0xFFFFFF);
    g.text("a wide line that sets the width", 0xFFFFFF);
    g.pushlist(0);
    ws.listx[0] = gui::curx;
    g.button("c", 0xFFFFFF, " ");
    g.poplist();
    ws.listx[1] = gui::curx;
    g.pushlist(1);
    ws.listx[2] = gui::curx;
    g.button("r", 0xFFFFFF, "x.png");
    g.poplist();
    ws.listx[3] = gui::curx;
    int v = xtraverts;
    g.progress(1.0f);
    ws.progressverts[0] = xtraverts - v;
    v = xtraverts;
    g.progress(0.5f);
    ws.progressverts[1] = xtraverts - v;
}


#endif
