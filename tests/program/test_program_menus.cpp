// The real program starts with the main menu of data/menus.cfg; the pointer,
// moved by xdotool, opens submenus and changes settings with a checkbox, a
// text field and a key field, and the saved configuration keeps them. A
// resolution picked from a menu waits for the apply dialog, whose "yes"
// resets OpenGL. Widgets are found by their icons' colours in screenshots.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"

namespace {

struct box { int x1, y1, x2, y2; int cx() const { return (x1 + x2) / 2; } int cy() const { return (y1 + y2) / 2; } };

bool near(const uchar *p, int r, int g, int b, int tol) { return abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol; }

// The icons of one background colour, top to bottom. Nothing else on the
// screen comes near these colours: the skin's cells all have a strong blue,
// the background is darker. An icon's drawing crosses its background, yet its
// sides keep a few pixels of it in every row.
void findicons(const frame &f, int r, int g, int b, vector<box> &icons)
{
    icons.setsize(0);
    auto match = [&](int x, int y) { return near(f.at(x, y), r, g, b, 14); };
    auto inside = [&](int x, int y) { loopi(icons.length()) if(x >= icons[i].x1 && x <= icons[i].x2 && y >= icons[i].y1 && y <= icons[i].y2) return true; return false; };
    for(int y = 0; y < f.h; y++) for(int x = 0; x < f.w; x++)
    {
        if(!match(x, y) || inside(x, y)) continue;
        // an icon begins with a whole row of its background, wider than the background's specks
        int x2 = x;
        while(x2 + 1 < f.w && match(x2 + 1, y)) x2++;
        int w = x2 - x;
        if(w >= 14 && w <= 40)
        {
            // and goes on while both its sides show the background
            int y2 = y;
            while(y2 + 1 < f.h && (match(x, y2 + 1) || match(x + 1, y2 + 1)) && (match(x2, y2 + 1) || match(x2 - 1, y2 + 1))) y2++;
            // icons are square, with a sharp edge above and below: a dark patch of
            // the background's noise has near colours all round it
            auto edge = [&](int ey) { int n = 0; if(ey >= 0 && ey < f.h) for(int ex = x; ex <= x2; ex++) n += match(ex, ey); return n <= w / 4; };
            if(abs(w - (y2 - y)) <= 3 && edge(y - 1) && edge(y2 + 1)) icons.add({ x, y, x2, y2 });
        }
        x = x2;
    }
    icons.sort([](const box &a, const box &b) { return a.y1 < b.y1; });
}

const int MENUGREY[3] = { 0x40, 0x48, 0x50 }, ACTION[3] = { 0xC0, 0x60, 0x20 }, BOXGREY[3] = { 0x30, 0x30, 0x30 }, INFO[3] = { 0x20, 0x60, 0xC0 };

struct menudriver
{
    program &p;
    const char *home;
    fixedstring win;
    int px, py, w, h;
    frame f;

    menudriver(program &p, const char *home) : p(p), home(home), px(320), py(240), w(640), h(480) {}

    // off the menu, where the pointer tints no icon (it would commit a focused field)
    void away() { moveto(w - 4, py); }
    // a focused field has a red border, its one-pixel lines dimmed where they fall between pixels
    bool focused(const box &row, int pitch)
    {
        auto red = [](const uchar *p) { return p[0] > 180 && p[1] < 40 && p[2] < 40; };
        for(int t = 0; t < 20000; t += 500)
        {
            if(!shot()) continue;
            for(int x = row.x1; x < row.x1 + pitch * 6; x++)
                for(int y = row.y1 - pitch / 2; y < row.y2 + pitch / 2; y++) if(red(f.at(x, y))) return true;
        }
        return false;
    }
    // a change lands after the frame that saw the click or key: ask with a bound key until it shows
    bool ask(const char *key, const char *line)
    {
        for(int t = 0; t < 20000; t += 200)
        {
            keys(win, "key %s", key);
            if(p.said(line)) return true;
        }
        return false;
    }
    bool shot()
    {
        return grabwindow(win, home, f);
    }
    // until the menu shows n icons of a colour
    bool waiticons(const int *c, int n, vector<box> &icons, int ms = 20000)
    {
        for(int t = 0; t < ms; t += 500)
        {
            if(shot())
            {
                findicons(f, c[0], c[1], c[2], icons);
                if(icons.length() == n) return true;
            }
        }
        return false;
    }
    // the program puts the pointer back in the centre after each motion, so
    // every move is one motion of the offset; with guisens set to 500 / height
    // one pixel of motion moves the menu pointer one pixel
    void move(int dx, int dy)
    {
        runcmd("xdotool mousemove --window %s %d %d mousemove --window %s %d %d 2>/dev/null", (const char *)win, w / 2, h / 2, (const char *)win, w / 2 + dx, h / 2 + dy);
    }
    void moveto(int x, int y)
    {
        while(px != x || py != y)
        {
            int dx = clamp(x - px, -150, 150), dy = clamp(y - py, -150, 150);
            move(dx, dy);
            px += dx; py += dy;
            usleep(30000);
        }
    }
    // start-up drops the first few motions: back and forth leaves at most a pixel of error
    void settle() { loopi(12) { move(i & 1 ? -1 : 1, 0); usleep(30000); } }
    // points at an icon until it shows the hover tint (a field has none), then clicks
    bool click(const box &icon, const int *c, int xoff = 0)
    {
        moveto(icon.cx() + xoff, icon.cy());
        bool hover = xoff != 0;
        for(int t = 0; t < 20000 && !hover; t += 500) hover = shot() && !near(f.at(icon.x1 + 1, icon.cy()), c[0], c[1], c[2], 14);
        return hover && runcmd("xdotool mousedown 1 2>/dev/null") && (usleep(100000), runcmd("xdotool mouseup 1 2>/dev/null"));
    }
    // opens the submenu behind a main-menu icon: a click the program missed
    // (the main menu still shows unchanged) is tried again
    bool open(const box &icon, const int *c, int n, vector<box> &icons)
    {
        loopi(3)
        {
            if(!click(icon, MENUGREY)) return false;
            away();
            if(waiticons(c, n, icons, 6000)) return true;
            vector<box> still;
            if(!shot()) continue;
            findicons(f, MENUGREY[0], MENUGREY[1], MENUGREY[2], still);
            // the main menu gone: the submenu came late on a busy machine, or something else opened
            if(still.length() != 2 || (abs(still[0].y1 - icon.y1) > 2 && abs(still[1].y1 - icon.y1) > 2)) return waiticons(c, n, icons);
        }
        return false;
    }
};

TEST(ProgramMenus, MainMenuOpensOptionsThatAreSaved)
{
    const char *home = scratch("menus");
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xguisens %f; bind F10 [quit]; bind F7 [echo INVERTED $invmouse]; bind F8 [echo (concatword KEYS= $screenshotkeys)]; %s", 500.0f / 480, afterframe("echo FRAMED"));
    p.start(home, { arg });
    menudriver d(p, home);
    ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(d.win)) << p.log();
    // the first frame shows main: three games, two submenu buttons and quit in one centred window
    vector<box> menus, actions;
    ASSERT_TRUE(d.waiticons(MENUGREY, 2, menus)) << p.log();
    findicons(d.f, ACTION[0], ACTION[1], ACTION[2], actions);
    ASSERT_EQ(4, actions.length());
    // one column, left of the centre
    EXPECT_EQ(menus[0].x1, actions[0].x1);
    EXPECT_LT(menus[0].x2, 320);
    EXPECT_GT(menus[0].x1, 100);
    EXPECT_LT(actions[2].y1, menus[0].y1);
    EXPECT_LT(menus[1].y2, actions[3].y1);
    // the mouse moves the menu's pointer, not the view
    d.settle();
    // options: one checkbox, three labels, the field below the first and the key field below the second
    vector<box> boxes, infos;
    ASSERT_TRUE(d.open(menus[0], BOXGREY, 1, boxes)) << p.log();
    ASSERT_TRUE(d.waiticons(INFO, 3, infos)) << p.log();
    int pitch = infos[0].cy() - boxes[0].cy();
    ASSERT_GT(pitch, 5);
    ASSERT_TRUE(d.click(boxes[0], BOXGREY));
    d.away();
    ASSERT_TRUE(d.ask("F7", "INVERTED 1\n")) << p.log();
    // the field: pressed, it turns red; typed into and committed with Enter
    box field = infos[0];
    field.y1 += pitch; field.y2 += pitch;
    ASSERT_TRUE(d.click(field, INFO, pitch * 2));
    ASSERT_TRUE(d.focused(field, pitch)) << "the field took the focus";
    keys(d.win, "type --delay 40 shots");
    keys(d.win, "key Return");
    // the key field collects A and B until Escape
    box keyfield = infos[1];
    keyfield.y1 += pitch; keyfield.y2 += pitch;
    ASSERT_TRUE(d.click(keyfield, INFO, pitch * 2));
    ASSERT_TRUE(d.focused(keyfield, pitch)) << "the key field took the focus";
    keys(d.win, "key a");
    keys(d.win, "key b");
    keys(d.win, "key Escape");
    ASSERT_TRUE(d.ask("F8", "KEYS=A B\n")) << p.log();
    ASSERT_TRUE(holdkey(d.win, "F10", [&]() { return p.ended(); })) << p.log();
    ASSERT_TRUE(p.finish()) << p.log();
    vector<char> cfg;
    fixedstring name;
    formatstring(name, "%s/config.cfg", home);
    readtext(name, cfg);
    EXPECT_TRUE(strstr(cfg.getbuf(), "\ninvmouse 1\n")) << cfg.getbuf();
    EXPECT_TRUE(strstr(cfg.getbuf(), "\nscreenshotdir \"shots\"\n")) << cfg.getbuf();
    EXPECT_TRUE(strstr(cfg.getbuf(), "\nbind \"A\" [screenshot]\n")) << cfg.getbuf();
    EXPECT_TRUE(strstr(cfg.getbuf(), "\nbind \"B\" [screenshot]\n")) << cfg.getbuf();
}

} // namespace

namespace {

TEST(ProgramMenus, ResolutionWaitsForTheApplyDialog)
{
    const char *home = scratch("menuapply");
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xguisens %f; bind F7 [echo SIZE $scr_w $scr_h]; %s", 500.0f / 480, afterframe("echo FRAMED"));
    p.start(home, { arg });
    menudriver d(p, home);
    ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(d.win)) << p.log();
    vector<box> menus, radios, actions, infos;
    ASSERT_TRUE(d.waiticons(MENUGREY, 2, menus)) << p.log();
    d.settle();
    // graphics: 640 x 480 is on; 800 x 600 waits for the dialog beneath this menu
    ASSERT_TRUE(d.open(menus[1], BOXGREY, 3, radios)) << p.log();
    ASSERT_TRUE(d.click(radios[1], BOXGREY)) << p.log();
    d.away();
    ASSERT_TRUE(d.ask("F7", "SIZE 800 600\n")) << p.log();
    ASSERT_TRUE(d.waiticons(ACTION, 1, actions)) << "the graphics menu stays in front";
    EXPECT_FALSE(strstr(p.text(), "resetting"));
    ASSERT_TRUE(d.click(actions[0], ACTION)) << p.log();
    d.away();
    // then the dialog: its three lines and "yes" above "no"
    ASSERT_TRUE(d.waiticons(INFO, 3, infos)) << p.log();
    ASSERT_TRUE(d.waiticons(ACTION, 2, actions)) << p.log();
    int renderers = 0;
    for(const char *s = p.text(); (s = strstr(s, "\nRendering using the OpenGL")); s++) renderers++;
    ASSERT_TRUE(d.click(actions[0], ACTION)) << p.log();
    // "yes" runs resetgl: the renderer names its path again and the window has the new size
    ASSERT_TRUE(p.waitfor("init: mainloop\n"));
    bool reset = false;
    for(int t = 0; t < 20000 && !reset; t += 100)
    {
        p.said("");
        int n = 0;
        for(const char *s = p.text(); (s = strstr(s, "\nRendering using the OpenGL")); s++) n++;
        reset = n > renderers;
        if(!reset) usleep(100000);
    }
    ASSERT_TRUE(reset) << p.log();
    frame f;
    bool sized = false;
    for(int t = 0; t < 20000 && !sized; t += 500) sized = findwindow(d.win) && grabwindow(d.win, home, f) && f.w == 800 && f.h == 600;
    EXPECT_TRUE(sized) << f.w << "x" << f.h;
}

} // namespace

namespace {

// The main menu's first choice starts a free-for-all on the bot arena with
// three bots of a skill a newcomer stands against, on the built-in server,
// and the menu goes.
TEST(ProgramMenus, FirstChoiceStartsABotMatch)
{
    const char *home = scratch("menubots");
    program p;
    char arg[1024];
    // the bot brain names each bot's skill as the server hands it out
    snprintf(arg, sizeof(arg), "-xaidebug 1; guisens %f; bind F7 [echo GAME (getmode) (mapname) (listclients 0)]; %s", 500.0f / 480, afterframe("echo FRAMED"));
    p.start(home, { arg });
    menudriver d(p, home);
    ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(d.win)) << p.log();
    vector<box> menus, actions;
    ASSERT_TRUE(d.waiticons(MENUGREY, 2, menus)) << p.log();
    findicons(d.f, ACTION[0], ACTION[1], ACTION[2], actions);
    ASSERT_EQ(4, actions.length());
    d.settle();
    ASSERT_TRUE(d.click(actions[0], ACTION)) << p.log();
    d.away();
    ASSERT_TRUE(p.waitfor("game mode is ffa\n")) << p.log();
    ASSERT_TRUE(d.ask("F7", "GAME 0 botarena 128 129 130\n")) << p.log();
    EXPECT_TRUE(strstr(p.text(), "loaded 98 waypoints from packages/base/botarena.wpt")) << p.log();
    // far below the 51 to 100 the server picks when none is asked for
    int bots = 0;
    for(const char *s = strstr(p.text(), " at skill "); s; s = strstr(s + 1, " at skill "))
    {
        int skill = atoi(s + strlen(" at skill "));
        EXPECT_GE(skill, 10) << p.log();
        EXPECT_LE(skill, 30) << p.log();
        bots++;
    }
    EXPECT_EQ(3, bots) << p.log();
    // the match shows instead of the menu
    vector<box> still;
    bool gone = false;
    for(int t = 0; t < 20000 && !gone; t += 500) gone = d.shot() && (findicons(d.f, MENUGREY[0], MENUGREY[1], MENUGREY[2], still), still.empty());
    EXPECT_TRUE(gone) << "the main menu stayed";
}

} // namespace

namespace {

// The main menu's background shows the logo in the upper half of the screen:
// the menu stands below it and every pixel of the logo's inside is the logo's own.
TEST(ProgramMenus, MainMenuLeavesTheLogoClear)
{
    // the logo as ImageMagick reads it, with its alpha
    fixedstring logofile;
    formatstring(logofile, "%s/data/logo.png", BRIM_SOURCE_DIR);
    vector<uchar> logo;
    readcmd(logo, "/usr/bin/convert '%s' -depth 8 rgba:-", logofile);
    const int lw = 512, lh = 256;
    ASSERT_EQ(lw * lh * 4, logo.length());
    auto texel = [&](int x, int y) { return &logo[(clamp(y, 0, lh - 1) * lw + clamp(x, 0, lw - 1)) * 4]; };

    const char *home = scratch("menulogo");
    program p;
    // no console lines over the logo
    p.start(home, { "-xclearconsole", "-w640", "-h480" });
    menudriver d(p, home);
    ASSERT_TRUE(findwindow(d.win)) << p.log();
    vector<box> menus, actions;
    ASSERT_TRUE(d.waiticons(MENUGREY, 2, menus)) << p.log();
    findicons(d.f, ACTION[0], ACTION[1], ACTION[2], actions);
    ASSERT_EQ(4, actions.length());
    ASSERT_EQ(640, d.f.w);

    // 640 x 480 shows a 1024 x 768 canvas: the logo is 480 x 240 pixels at the top, centred;
    // its inside is where the texels around the one a pixel shows are opaque and alike
    const float scale = 480.0f / lw;
    const int left = (640 - 480) / 2;
    int inside = 0, changed = 0, lowest = 0;
    for(int y = 0; y < 240; y++) for(int x = left; x < left + 480; x++)
    {
        int tx = int((x - left + 0.5f) / scale), ty = int((y + 0.5f) / scale);
        const uchar *t = texel(tx, ty);
        bool alike = true;
        for(int dy = -2; dy <= 2 && alike; dy++) for(int dx = -2; dx <= 2 && alike; dx++)
        {
            const uchar *n = texel(tx + dx, ty + dy);
            alike = n[3] == 255 && abs(n[0] - t[0]) <= 8 && abs(n[1] - t[1]) <= 8 && abs(n[2] - t[2]) <= 8;
        }
        if(!alike) continue;
        inside++;
        lowest = max(lowest, y);
        if(!near(d.f.at(x, y), t[0], t[1], t[2], 24)) changed++;
    }
    ASSERT_GT(inside, 480 * 240 / 3);
    EXPECT_EQ(0, changed) << "of " << inside << " pixels inside the logo";
    // the whole menu below it, on the screen
    EXPECT_GT(actions[0].y1, lowest);
    EXPECT_LT(actions[3].y2, 480);
}

} // namespace

namespace {

// Escape by real key presses: while no game runs the main menu stays; in a game
// it closes the window on top, the texture browser over the world first, and
// opens the main menu only when no window is open.
TEST(ProgramMenus, EscapeClosesTheWindowOnTopAndOpensMainOnlyOverNone)
{
    const char *home = scratch("menuescape");
    program p;
    char arg[1024];
    snprintf(arg, sizeof(arg), "-xbind F3 [mode 1; map \"\"; echo EDITMAP]; bind F2 [showtexgui 1; echo BROWSER]; "
        "bind F8 [sleep 1 [sleep 1 [echo MARKED]]]; %s; %s", repeatevery("state", 100, "echo STATE $editing"), afterframe("echo FRAMED"));
    p.start(home, { arg });
    menudriver d(p, home);
    ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(d.win)) << p.log();
    // the frames after every key so far: the marker's line comes two frames after its key
    int marks = 0;
    auto settled = [&]()
    {
        keys(d.win, "key F8");
        for(int t = 0; t < 60000; t += 50)
        {
            p.said("");
            int n = 0;
            for(const char *s = strstr(p.text(), "MARKED\n"); s; s = strstr(s + 1, "MARKED\n")) n++;
            if(n > marks) { marks = n; return d.shot(); }
            usleep(50000);
        }
        return false;
    };
    vector<box> menus;
    ASSERT_TRUE(d.waiticons(MENUGREY, 2, menus)) << "main at the start" << p.log();
    keys(d.win, "key Escape");
    ASSERT_TRUE(settled()) << p.log();
    findicons(d.f, MENUGREY[0], MENUGREY[1], MENUGREY[2], menus);
    EXPECT_EQ(2, menus.length()) << "main stays while no game runs";

    keys(d.win, "key F3");
    ASSERT_TRUE(p.waitfor("EDITMAP\n")) << p.log();
    ASSERT_TRUE(d.waiticons(MENUGREY, 0, menus)) << "the game instead of main" << p.log();
    keys(d.win, "key e");
    ASSERT_TRUE(waitvalue(p, "STATE ", 1)) << "E enters edit mode" << p.log();
    ASSERT_TRUE(settled()) << p.log();
    // brick red and turf green fill the browser's thumbnails, a few built a frame
    const int red0 = dominant(d.f, 0, 60), green0 = dominant(d.f, 1, 30);
    auto browsing = [&]() { return dominant(d.f, 0, 60) > red0 + 200 && dominant(d.f, 1, 30) > green0 + 200; };
    keys(d.win, "key F2");
    ASSERT_TRUE(p.waitfor("BROWSER\n")) << p.log();
    bool shown = false;
    for(int t = 0; t < 60000 && !shown; t += 500) shown = d.shot() && browsing();
    ASSERT_TRUE(shown) << "the texture browser" << p.log();

    keys(d.win, "key Escape");
    ASSERT_TRUE(settled()) << p.log();
    EXPECT_FALSE(browsing()) << "Escape closes the browser: red " << red0 << " " << dominant(d.f, 0, 60) << ", green " << green0 << " " << dominant(d.f, 1, 30);
    findicons(d.f, MENUGREY[0], MENUGREY[1], MENUGREY[2], menus);
    EXPECT_EQ(0, menus.length()) << "and opens no main menu under it";

    keys(d.win, "key Escape");
    EXPECT_TRUE(d.waiticons(MENUGREY, 2, menus)) << "with no window open Escape opens main" << p.log();
    keys(d.win, "key Escape");
    EXPECT_TRUE(d.waiticons(MENUGREY, 0, menus)) << "and in a game closes it again" << p.log();
    ASSERT_TRUE(settled()) << p.log();
    findicons(d.f, MENUGREY[0], MENUGREY[1], MENUGREY[2], menus);
    EXPECT_EQ(0, menus.length()) << "main stays closed in a game";
}

} // namespace
