// The real program under Xvfb: start-up order, the files it reads and writes,
// typing at its console, key bindings and what its window shows. Driven from
// outside with xdotool; screenshots are taken with xwd and read by ImageMagick.
#include "fontmetrics.h"

namespace {

const char *const starttags[] = {
    "init: sdl", "init: net", "init: game", "init: video: mode", "init: video: misc", "init: gl",
    "init: console", "init: gl: effects", "init: world", "init: sound", "init: cfg",
};

TEST(Program, StartsInOrderAndKeepsItsConfigurationBetweenRuns)
{
    const char *home = scratch("keeps");
    {
        program p;
        // the bind action could close its block and inject script into config.cfg
        p.start(home, { "-Qbogus", "-xmaxfps 77; bind F1 \"]; echo pwned; [\"; keepme = [echo kept]; echo hello; quit" });
        ASSERT_TRUE(p.finish());
        EXPECT_EQ(0, p.exitcode()) << p.log();
        expectlines(p.text(), { starttags[0], starttags[1], starttags[2], starttags[3], starttags[4], starttags[5], starttags[6],
                                starttags[7], starttags[8], starttags[9], starttags[10], "hello" });
        EXPECT_TRUE(strstr(p.text(), "unknown command-line option: -Qbogus\n")) << p.log();
        EXPECT_FALSE(strstr(p.text(), "init: mainloop"));
        EXPECT_TRUE(exists(home, "restore.cfg"));
        EXPECT_TRUE(exists(home, "config.cfg"));
        EXPECT_FALSE(exists(home, "init.cfg"));
    }
    runcmd("rm '%s/restore.cfg'", home);
    writetext(home, "once.cfg", "echo once ran\n");
    {
        program p;
        p.start(home, { "-xkeepme; echo fps $maxfps; echo bind (getbind F1); quit" });
        ASSERT_TRUE(p.finish());
        EXPECT_EQ(0, p.exitcode()) << p.log();
        expectlines(p.text(), { "init: cfg", "once ran", "kept", "fps 77", "bind ]; echo pwned; [" });
        EXPECT_FALSE(strstr(p.text(), "pwned\n")) << p.log();
        // the saved configuration was found, so the defaults did not run again
        EXPECT_FALSE(exists(home, "restore.cfg"));
        EXPECT_FALSE(exists(home, "once.cfg"));
        EXPECT_FALSE(exists(home, "init.cfg"));
    }
    {
        program p;
        p.start(home, { "-xecho again; quit" });
        ASSERT_TRUE(p.finish());
        EXPECT_FALSE(strstr(p.text(), "once ran")) << p.log();
        EXPECT_TRUE(strstr(p.text(), "again\n")) << p.log();
    }
}

TEST(Program, RestartOptionReadsAndWritesInitCfg)
{
    const char *home = scratch("restart");
    writetext(home, "init.cfg", "echo init read\nscr_w 700\n");
    program p;
    p.start(home, { "-r", "-xecho width $scr_w; quit" });
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(0, p.exitcode()) << p.log();
    // read while the command line is read, so before SDL starts, and after the -w before it
    expectlines(p.text(), { "init read", "init: sdl", "width 700" });
    vector<char> init;
    fixedstring f;
    formatstring(f, "%s/init.cfg", home);
    readtext(f, init);
    expectlines(init.getbuf(), { "// modify settings in game", "fullscreen 0", "scr_w 700", "scr_h 480", "colorbits 0", "depthbits 0",
                                 "stencilbits 0", "fsaa -1", "vsync -1" });
}

TEST(Program, MissingFontDefinitionsStopTheProgram)
{
    // a data tree of our own, without the font script
    const char *root = scratch("nofont"), *home = scratch("nofonthome");
    ASSERT_TRUE(runcmd("cp -r '%s/data' '%s/packages' '%s/' && rm '%s/data/font.cfg'", BRIM_SOURCE_DIR, BRIM_SOURCE_DIR, root, root));
    program p;
    p.start(home, { "-xecho unreachable" }, root, false);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(1, p.exitcode()) << p.log();
    expectlines(p.text(), { "init: gl", "init: console", "cannot find font definitions" });
    EXPECT_FALSE(strstr(p.text(), "init: gl: effects"));
    EXPECT_FALSE(exists(home, "config.cfg"));
}

TEST(Program, DedicatedServerOpensNoWindowAndStopsOnASignal)
{
    const char *home = scratch("dedicated");
    writetext(home, "server-init.cfg", "echo server init ran\n");
    program p;
    fixedstring port;
    formatstring(port, "-j%d", loopbackport());
    p.start(home, { "-d", "-m", "-i127.0.0.1", port });
    ASSERT_TRUE(p.waitfor("Ctrl-C to exit")) << p.log();
    usleep(300000);
    ASSERT_GT(p.pid, 0) << "the server ended by itself:\n" << p.log();
    kill(p.pid, SIGTERM);
    ASSERT_TRUE(p.finish(5000)) << p.log();
    EXPECT_EQ(0, p.exitcode()) << p.log();
    expectlines(p.text(), { "init: net", "init: game", "server init ran", "dedicated server started, waiting for clients..." });
    EXPECT_FALSE(strstr(p.text(), "init: sdl"));
    EXPECT_FALSE(strstr(p.text(), "init: video"));
}

TEST(Program, DedicatedServerQuitsFromItsScriptAndLeavesTheClientsConfiguration)
{
    // a server that never opened video shuts down without touching it, and
    // writes no configuration it never read
    const char *home = scratch("dedicatedquit");
    writetext(home, "server-init.cfg", "echo leaving; quit\n");
    {
        program p;
        p.start(home, { "-d", "-m", "-i127.0.0.1" });
        ASSERT_TRUE(p.finish(10000)) << p.log();
        EXPECT_EQ(0, p.exitcode()) << p.log();
        expectlines(p.text(), { "init: game", "leaving" });
        EXPECT_FALSE(exists(home, "config.cfg"));
        EXPECT_FALSE(exists(home, "restore.cfg"));
    }
    // a player's client in the same home still gets the default bindings
    program c;
    c.start(home, { "-xecho binds (getbind BACKQUOTE) : (getbind W) : (getbind F11); quit" });
    ASSERT_TRUE(c.finish()) << c.log();
    EXPECT_EQ(0, c.exitcode()) << c.log();
    expectlines(c.text(), { "binds saycommand / : forward : toggleconsole" });
    EXPECT_TRUE(exists(home, "config.cfg"));
}

TEST(Program, PlayerMakesSavesAndLoadsAMap)
{
    const char *home = scratch("maps");
    program p;
    p.start(home, { "-xnewmap 10; savemap mymap; map mymap; savemap again; quit" });
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(0, p.exitcode()) << p.log();
    expectlines(p.text(), { "wrote map file packages/base/mymap.ogz", "wrote map file packages/base/again.ogz" });
    EXPECT_TRUE(strstr(p.text(), "\nread map packages/base/mymap.ogz (")) << p.log();
    vector<uchar> first, second;
    readcmd(first, "zcat '%s/packages/base/mymap.ogz'", home);
    readcmd(second, "zcat '%s/packages/base/again.ogz'", home);
    ASSERT_GT(first.length(), 40);
    EXPECT_EQ(first.length(), second.length());
    EXPECT_TRUE(first.length() == second.length() && !memcmp(first.getbuf(), second.getbuf(), first.length()));
}

// What a player's first start does: the start of tools/build.sh, as the README's run command
// runs it after building, with HOME a fresh folder.
TEST(Program, RunCommandKeepsThePlayersFilesInTheirHome)
{
    const char *home = scratch("player"), *logs = scratch("playerlogs");
    fixedstring builddir, marker, game, out;
    copystring(builddir, BRIM_BINARY);
    *strrchr(builddir, '/') = '\0';
    formatstring(marker, "%s/before", logs);
    formatstring(game, "%s/.brimvolance", home);
    formatstring(out, "%s/out.txt", logs);
    writetext(logs, "before", "");
    auto startgame = [&](const char *env, const char *args) {
        return runcmd("cd '%s' && %s HOME='%s' BRIM_BUILDDIR='%s' timeout 60 bash tools/build.sh start %s >'%s' 2>&1",
                      BRIM_SOURCE_DIR, env, home, builddir, args, out);
    };
    vector<char> text;

    bool ran = startgame("", "-t0 -w640 -h480 '-xsavemap first; sleep 1 [quit]'");
    readtext(out, text);
    ASSERT_TRUE(ran) << logtail(text.getbuf());
    fixedstring homeline;
    formatstring(homeline, "Using home directory: %s", game);
    expectlines(text.getbuf(), { homeline, "init: sdl", "wrote map file packages/base/first.ogz", "init: mainloop" });
    EXPECT_TRUE(exists(game, "config.cfg"));
    EXPECT_TRUE(exists(game, "restore.cfg"));
    EXPECT_TRUE(runcmd("gzip -t '%s/packages/base/first.ogz'", game));

    // without a display the same command starts the dedicated server, with the same home
    writetext(game, "server-init.cfg", "echo server in home; quit\n");
    ran = startgame("env -u DISPLAY", "");
    readtext(out, text);
    ASSERT_TRUE(ran) << logtail(text.getbuf());
    expectlines(text.getbuf(), { homeline, "init: game", "server in home" });
    EXPECT_FALSE(strstr(text.getbuf(), "init: sdl")) << logtail(text.getbuf());

    // a home of the player's own choosing replaces the default one
    fixedstring own;
    formatstring(own, "'-q%s/own' '-xwritecfg mine.cfg; quit'", home);
    ran = startgame("", own);
    readtext(out, text);
    ASSERT_TRUE(ran) << logtail(text.getbuf());
    fixedstring ownline;
    formatstring(ownline, "Using home directory: %s/own", home);
    expectlines(text.getbuf(), { ownline, "init: sdl" });
    EXPECT_FALSE(strstr(text.getbuf(), homeline)) << logtail(text.getbuf());
    EXPECT_TRUE(exists(home, "own/mine.cfg"));
    EXPECT_FALSE(exists(game, "mine.cfg"));

    // and nothing of it lands in the checkout the game starts from
    vector<uchar> changed;
    readcmd(changed, "cd '%s' && find . -mindepth 1 \\( -path './build*' -o -path ./.git \\) -prune -o -newer '%s' -print", BRIM_SOURCE_DIR, marker);
    changed.add(0);
    EXPECT_STREQ("", (const char *)changed.getbuf());
}

// ---- the window ----------------------------------------------------------------

struct screenshot
{
    int w = 0, h = 0;
    vector<uchar> rgb;

    const uchar *at(int x, int y) const { return &rgb[(y * w + x) * 3]; }
    // any text on the black of a frame
    bool lit(int x, int y) const { const uchar *p = at(x, y); return max(p[0], max(p[1], p[2])) > 60; }
    // white text over the bluish loading screen
    bool grey(int x, int y) const { const uchar *p = at(x, y); int lo = min(p[0], min(p[1], p[2])), hi = max(p[0], max(p[1], p[2])); return lo > 80 && hi - lo < 35; }
    bool orange(int x, int y) const { const uchar *p = at(x, y); return p[0] > 200 && p[1] > 120 && p[1] < 210 && p[2] < 110; }

    // rows [y1, y2) in which any pixel of the kind lies, and its x extent there
    template<class F> bool extent(F ink, int x1, int y1, int x2, int y2, int &l, int &t, int &r, int &b) const
    {
        l = t = INT_MAX; r = b = -1;
        for(int y = y1; y < y2; y++) for(int x = x1; x < x2; x++) if(ink(x, y))
        {
            l = min(l, x); r = max(r, x); t = min(t, y); b = max(b, y);
        }
        return r >= 0;
    }
};

bool grab(const char *window, screenshot &s)
{
    fixedstring file;
    formatstring(file, "%s/shot.xwd", tmpdir());
    if(!runcmd("xwd -silent -id %s -out '%s'", window, file)) return false;
    vector<uchar> dims;
    readcmd(dims, "/usr/bin/convert 'xwd:%s' -format '%%w %%h' info:", file);
    dims.add(0);
    if(sscanf((const char *)dims.getbuf(), "%d %d", &s.w, &s.h) != 2) return false;
    readcmd(s.rgb, "/usr/bin/convert 'xwd:%s' -depth 8 rgb:-", file);
    return s.rgb.length() == s.w * s.h * 3;
}


TEST(Program, ConsoleTakesTypedCommandsBindsAndTabCompletion)
{
    fontmetrics font;
    ASSERT_TRUE(font.load());
    const char *home = scratch("console");
    program p;
    // the start-up map fades into black fog at once and its sky box is tinted black, so the frame behind the text is black;
    // the frame rate, the crosshair and the gun in hand stay out of the measured text
    p.start(home, { "-xmode 1; map \"\"; fogcolour 0; fog 16; skyboxcolour 0; showfps 0; crosshairsize 0; hudgun 0; bind F5 [echo f5 pressed]; bind F6 [echo f6 down; onrelease [echo f6 released]]; clearconsole; loop i 4 [echo MMMMMMMM]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();

    screenshot s;
    auto ink = [&](int x, int y) { return s.lit(x, y); };
    // the command line sits above the gameplay HUD's figures and icons, which start at 1650 of 1800
    const int hudtop = 480 * 1650 / 1800;
    int lc = 0, tc = 0, rc = -1, bc = 0;
    // shot after shot until the command line shows or is gone: the program reads letters typed
    // before it has read the key that opens the line as keys of the game
    auto commandline = [&](bool open) {
        for(int t = 0; t < 30000; t += 200)
        {
            if(grab(win, s) && s.extent(ink, 0, s.h / 2, s.w, hudtop, lc, tc, rc, bc) == open) return true;
            usleep(100000);
        }
        return false;
    };

    // the default binds of a first start: the back-quote key opens the command line with "/";
    // the cursor goes home so that its blinking does not widen the line
    const char *typed = "echo WMWMWMWMWM";
    keys(win, "key grave");
    ASSERT_TRUE(commandline(true)) << p.log();
    keys(win, "type --delay 40 '%s'", typed);
    keys(win, "key Home");
    fixedstring line;
    formatstring(line, "> /%s", typed);
    // the four console lines at the top: their pitch gives the text scale
    vector<int> tops;
    auto findtops = [&]() {
        tops.setsize(0);
        bool last = false;
        for(int y = 0; y < s.h / 2; y++)
        {
            bool any = false;
            for(int x = 0; x < s.w && !any; x++) any = ink(x, y);
            if(any && !last) tops.add(y);
            last = any;
        }
        return tops.length() == 4;
    };
    // shot after shot until the whole command line shows
    for(int t = 0; t < 20000; t += 200)
    {
        ASSERT_TRUE(grab(win, s));
        ASSERT_EQ(640, s.w);
        ASSERT_EQ(480, s.h);
        if(findtops() && s.extent(ink, 0, s.h / 2, s.w, hudtop, lc, tc, rc, bc))
        {
            float want = font.width(line) * (tops[3] - tops[0]) / 3.0f / font.defaulth;
            if(fabsf(want - (rc - lc + 1)) <= 0.03f * want + 3) break;
        }
        usleep(100000);
    }
    ASSERT_EQ(4, tops.length());
    float pitch = (tops[3] - tops[0]) / 3.0f, scale = pitch / font.defaulth;
    ASSERT_GT(pitch, 5);
    float want = font.width("MMMMMMMM") * scale;
    loopi(4)
    {
        int l, t, r, b;
        ASSERT_TRUE(s.extent(ink, 0, tops[i], s.w, tops[i] + int(pitch) - 1, l, t, r, b));
        // as wide as the font's layout makes the line, within the glyphs' side bearings
        EXPECT_NEAR(want, r - l + 1, 0.03f * want + 3) << "line " << i << ", scale " << scale;
    }

    // the command line at the bottom: "> /" and the typed text, at the same scale
    ASSERT_TRUE(s.extent(ink, 0, s.h / 2, s.w, hudtop, lc, tc, rc, bc));
    want = font.width(line) * scale;
    EXPECT_NEAR(want, rc - lc + 1, 0.03f * want + 3) << "scale " << scale;
    EXPECT_LT(bc - tc + 1, 1.5f * pitch);

    // Escape drops the line; a new one runs on Return
    keys(win, "key Escape");
    ASSERT_TRUE(commandline(false)) << p.log();
    keys(win, "key grave");
    ASSERT_TRUE(commandline(true)) << p.log();
    // the console runs its line when Return goes up, so a whole press is sent here
    keys(win, "type --delay 40 'echo typed at the console'");
    keys(win, "key Return");
    EXPECT_TRUE(p.waitfor("typed at the console\n")) << p.log();

    EXPECT_TRUE(holdkey(win, "F5", [&]() { return p.said("f5 pressed\n"); })) << p.log();
    // the release action waits for the key to go up
    EXPECT_TRUE(runcmd("xdotool windowfocus --sync %s keydown F6 2>/dev/null", win));
    EXPECT_TRUE(p.waitfor("f6 down\n")) << p.log();
    EXPECT_FALSE(strstr(p.text(), "f6 released"));
    EXPECT_TRUE(runcmd("xdotool keyup F6 2>/dev/null"));
    EXPECT_TRUE(p.waitfor("f6 released\n")) << p.log();

    // "writec" is completed to the one identifier it starts, then run
    keys(win, "key grave");
    ASSERT_TRUE(commandline(true)) << p.log();
    keys(win, "type --delay 40 'writec'");
    keys(win, "key Tab type --delay 40 ' completed.cfg'");
    keys(win, "key Return");
    for(int t = 0; t < 20000 && !exists(home, "completed.cfg"); t += 20) usleep(20000);
    EXPECT_TRUE(exists(home, "completed.cfg"));

    ASSERT_TRUE(commandline(false)) << p.log();
    keys(win, "key grave");
    ASSERT_TRUE(commandline(true)) << p.log();
    keys(win, "type --delay 40 quit");
    keys(win, "key Return");
    ASSERT_TRUE(p.finish(20000)) << p.log();
    EXPECT_EQ(0, p.exitcode()) << p.log();
    EXPECT_FALSE(strstr(p.text(), "WMWM")) << "the abandoned line ran";
    vector<char> cfg;
    fixedstring f;
    formatstring(f, "%s/config.cfg", home);
    readtext(f, cfg);
    EXPECT_TRUE(strstr(cfg.getbuf(), "bind \"F5\" [echo f5 pressed]\n")) << cfg.getbuf();
}

TEST(Program, LoadingScreenShowsLogoAndCaption)
{
    fontmetrics font;
    ASSERT_TRUE(font.load());
    const char *home = scratch("loading");
    program p;
    // a long script before the frame loop keeps the loading screen up (empty
    // loop bodies cost little, so it runs for far longer than the test; the
    // program is killed at the end)
    p.start(home, { "-xloop i 2000000000 []; echo loop done; quit" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: cfg\n")) << p.log();
    screenshot s;
    int ll, lt, lr, lb;
    auto orange = [&](int x, int y) { return s.orange(x, y); };
    // shot after shot until the logo shows; the upper half only: the start-up build's progress frame sits at the bottom
    bool logo = false;
    for(int t = 0; t < 20000 && !logo; t += 100)
    {
        ASSERT_TRUE(grab(win, s));
        ASSERT_EQ(640, s.w);
        if(!(logo = s.extent(orange, 0, 0, s.w, s.h / 2, ll, lt, lr, lb))) usleep(100000);
    }
    ASSERT_TRUE(logo) << p.log();
    ASSERT_FALSE(p.said("loop done")) << "the loading screen was gone before the screenshot";

    // 640 x 480 shows a 1024 x 768 canvas: the logo is 480 x 240 pixels at the top, centred
    const float px = 640.0f / 1024, m = 768;
    // where the logo file itself has its orange lettering, read by ImageMagick
    fixedstring logofile;
    formatstring(logofile, "%s/data/logo.png", BRIM_SOURCE_DIR);
    vector<uchar> img;
    readcmd(img, "/usr/bin/convert '%s' -background black -alpha remove -depth 8 rgb:-", logofile);
    ASSERT_EQ(512 * 256 * 3, img.length());
    screenshot ref;
    ref.w = 512; ref.h = 256;
    ref.rgb.put(img.getbuf(), img.length());
    auto reforange = [&](int x, int y) { return ref.orange(x, y); };
    int fl, ft, fr, fb;
    ASSERT_TRUE(ref.extent(reforange, 0, 0, 512, 256, fl, ft, fr, fb));
    const float logoscale = m * px / 512, logox = (640 - m * px) / 2;
    EXPECT_NEAR(logox + fl * logoscale, ll, 3);
    EXPECT_NEAR(logox + (fr + 1) * logoscale, lr + 1, 3);
    EXPECT_NEAR(ft * logoscale, lt, 3);
    EXPECT_NEAR((fb + 1) * logoscale, lb + 1, 3);

    // the caption "initializing...": a line 0.04 m high, centred, its top 0.1125 m + 1.25 lines above the bottom
    float lineh = 0.04f * m, top = (768 - 0.1125f * m - 1.25f * lineh) * px, width = font.width("initializing...") * lineh / font.defaulth * px;
    auto ink = [&](int x, int y) { return s.grey(x, y); };
    int cl, ct, cr, cb;
    ASSERT_TRUE(s.extent(ink, 0, int(top) - 2, s.w, int(top + lineh * px) + 2, cl, ct, cr, cb));
    EXPECT_NEAR(width, cr - cl + 1, 0.05f * width + 3);
    EXPECT_NEAR(320, (cl + cr + 1) / 2.0f, 3);
    // nothing white between the logo and the caption
    int nl, nt, nr, nb;
    EXPECT_FALSE(s.extent(ink, 0, 250, s.w, int(top) - 4, nl, nt, nr, nb)) << nl << "," << nt;
}

} // namespace
