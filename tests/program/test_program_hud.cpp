// The HUD of the real program under Xvfb: crosshairs made by ImageMagick,
// the frame-rate line placed by the font's metrics, crosshair choices kept
// in config.cfg through a restart.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"

namespace {

// bounding box of the pixels that differ between two frames inside a region
struct box { int x1 = INT_MAX, y1 = INT_MAX, x2 = -1, y2 = -1; bool empty() const { return x2 < 0; } };

box changed(const frame &a, const frame &b, int rx1, int ry1, int rx2, int ry2)
{
    box r;
    for(int y = ry1; y < ry2; y++) for(int x = rx1; x < rx2; x++)
    {
        const uchar *p = a.at(x, y), *q = b.at(x, y);
        if(abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) <= 12) continue;
        r.x1 = min(r.x1, x); r.y1 = min(r.y1, y); r.x2 = max(r.x2, x + 1); r.y2 = max(r.y2, y + 1);
    }
    return r;
}

// shows the HUD as the first script sets it and grabs a drawn frame, then F9
// runs the second script, which hides what is measured, and a second frame is grabbed
bool twoframes(const char *home, const char *size[2], const char *show, const char *hide, frame &shown, frame &hidden)
{
    program p;
    fixedstring hiding;
    formatstring(hiding, "%s; echo HIDDEN", hide);
    char arg[1024];
    snprintf(arg, sizeof(arg), "-x%s; bind F9 [%s]; %s", show, afterframe(hiding), afterframe("echo SHOWN"));
    p.start(home, { size[0], size[1], arg });
    fixedstring window;
    if(!p.waitfor("SHOWN\n") || !findwindow(window) || !grabwindow(window, home, shown)) { ADD_FAILURE() << p.log(); return false; }
    if(!holdkey(window, "F9", [&]() { return p.said("HIDDEN\n"); }) || !grabwindow(window, home, hidden)) { ADD_FAILURE() << p.log(); return false; }
    return true;
}

void makecrosshairs(const char *home)
{
    // a white ring on transparent reaching the edges, and a grey cross on black without alpha
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 64x64 xc:none -fill none -stroke white -strokewidth 3 "
                       "-draw 'circle 32,32 32,1' PNG32:'%s/ring.png' && "
                       "/usr/bin/convert -size 64x64 xc:black -fill '#606060' -draw 'rectangle 28,0 35,63' "
                       "-draw 'rectangle 0,28 63,35' PNG24:'%s/cross.png'", home, home));
    vector<uchar> kind;
    readcmd(kind, "/usr/bin/identify -format '%%[channels]' '%s/cross.png'", home);
    kind.add(0);
    EXPECT_FALSE(strstr((const char *)kind.getbuf(), "a")) << (const char *)kind.getbuf();
}

struct CrosshairCase { const char *file; int w, h, size; bool additive; };

TEST(ProgramHud, CrosshairIsCentredAtItsSizeAndHidesWithTheHud)
{
    const char *home = scratch("hudcross");
    makecrosshairs(home);
    const CrosshairCase cases[] = {
        { "ring.png", 640, 480, 45, false },
        { "ring.png", 640, 480, 20, false },
        // below 640 x 480 the HUD lays out at 640 x 480 and is scaled down to the window
        { "ring.png", 400, 300, 45, false },
        { "cross.png", 640, 480, 40, true },
    };
    for(const CrosshairCase &c : cases)
    {
        fixedstring w, h, script;
        formatstring(w, "-w%d", c.w);
        formatstring(h, "-h%d", c.h);
        const char *size[2] = { w, h };
        formatstring(script, "mode 1; map \"\"; loadcrosshair \"%s/%s\" 0; crosshairsize %d", home, c.file, c.size);
        frame shown, hidden;
        ASSERT_TRUE(twoframes(home, size, script, "hidehud 1", shown, hidden)) << c.file;
        ASSERT_EQ(c.w, shown.w);
        // the text resolution's width: the window's, or 640 for narrow windows
        int textw = c.w < 640 ? 640 : c.w;
        float side = textw * c.size / 900.0f * c.w / textw;
        box b = changed(shown, hidden, c.w / 4, c.h / 4, c.w * 3 / 4, c.h * 3 / 4);
        ASSERT_FALSE(b.empty()) << c.file;
        EXPECT_NEAR((b.x1 + b.x2) / 2.0f, c.w / 2.0f, 1.5f) << c.file << " " << c.size;
        EXPECT_NEAR((b.y1 + b.y2) / 2.0f, c.h / 2.0f, 1.5f) << c.file << " " << c.size;
        EXPECT_NEAR(b.x2 - b.x1, side, 2.5f) << c.file << " " << c.size;
        EXPECT_NEAR(b.y2 - b.y1, side, 2.5f) << c.file << " " << c.size;
        if(c.additive)
        {
            int darker = 0;
            for(int y = b.y1; y < b.y2; y++) for(int x = b.x1; x < b.x2; x++)
                loopk(3) if(shown.at(x, y)[k] + 1 < hidden.at(x, y)[k]) darker++;
            EXPECT_EQ(0, darker);
        }
    }
}

TEST(ProgramHud, HiddenHudDrawsNoCrosshair)
{
    const char *home = scratch("hudhidden");
    makecrosshairs(home);
    const char *size[2] = { "-w640", "-h480" };
    fixedstring script;
    formatstring(script, "newmap 10; loadcrosshair \"%s/ring.png\" 0; crosshairsize 45; hidehud 1", home);
    frame hud, none;
    ASSERT_TRUE(twoframes(home, size, script, "crosshairsize 0", hud, none));
    EXPECT_TRUE(changed(hud, none, 160, 120, 480, 360).empty());
}

int fontheight()
{
    vector<char> cfg;
    readtext(BRIM_SOURCE_DIR "/data/font.cfg", cfg);
    const char *line = strstr(cfg.getbuf(), "\nfont ");
    int defaultw = 0, defaulth = 0;
    if(line) sscanf(line, "\nfont \"%*[^\"]\" \"%*[^\"]\" %d %d", &defaultw, &defaulth);
    return defaulth;
}

TEST(ProgramHud, FrameRateAndClockLinesSitWhereTheFontPutsThem)
{
    const int fh = fontheight();
    ASSERT_GT(fh, 0);
    const float conscale = 0.33f;
    const int conw = int(640 / conscale), conh = int(480 / conscale);
    struct { const char *what, *setup; int lines; } cases[] = {
        { "fps", "", 1 },
        { "fps and clock", "wallclock 1", 2 },
    };
    for(auto &c : cases)
    {
        const char *home = scratch("hudfps");
        const char *size[2] = { "-w640", "-h480" };
        fixedstring script;
        formatstring(script, "mode 1; map \"\"; %s", c.setup);
        frame shown, hidden;
        ASSERT_TRUE(twoframes(home, size, script, "hidestats 1", shown, hidden)) << c.what;
        box b = changed(shown, hidden, 400, 240, 640, 480);
        ASSERT_FALSE(b.empty()) << c.what;
        float left = (conw - 5 * fh) * conscale, bottom = (conh - fh * 3 / 2 + fh) * conscale;
        float top = (conh - fh * 3 / 2 - (c.lines - 1) * fh) * conscale;
        EXPECT_NEAR(left, b.x1, 4) << c.what;
        EXPECT_GE(b.y1, top - 1) << c.what;
        // the line above starts within the upper half of its cell
        EXPECT_LE(b.y1, top + fh * conscale / 2) << c.what;
        EXPECT_LE(b.y2, bottom + 1) << c.what;
        EXPECT_GE(b.y2, bottom - fh * conscale / 2) << c.what;
    }
}

TEST(ProgramHud, CrosshairChoicesSurviveARestartAndAHostileNameInjectsNothing)
{
    const char *home = scratch("hudcfg");
    makecrosshairs(home);
    // a real image whose name would close the saved string and run a command
    ASSERT_TRUE(runcmd("cp '%s/ring.png' '%s/x\"; echo INJECTED; \".png'", home, home));
    // four paths below TMPDIR: longer than a fixedstring holds
    char script[1024];
    snprintf(script, sizeof(script), "-xloadcrosshair \"%s/ring.png\" 1; loadcrosshair \"%s/cross.png\" 2; "
                         "loadcrosshair \"%s/x^\"; echo INJECTED; ^\".png\" 3; loadcrosshair \"%s/missing.png\" 0; quit",
                 home, home, home, home);
    {
        program p;
        p.start(home, { script });
        ASSERT_TRUE(p.finish()) << p.log();
        EXPECT_EQ(0, p.exitcode()) << p.log();
        EXPECT_FALSE(strstr(p.text(), "\nINJECTED\n")) << p.log();
    }
    vector<char> cfg;
    fixedstring cfgfile;
    formatstring(cfgfile, "%s/config.cfg", home);
    readtext(cfgfile, cfg);
    fixedstring line;
    formatstring(line, "loadcrosshair \"%s/cross.png\" 2\n", home);
    EXPECT_TRUE(strstr(cfg.getbuf(), line)) << cfg.getbuf();
    // the missing file fell back to the default, which is saved as such
    EXPECT_TRUE(strstr(cfg.getbuf(), "loadcrosshair \"data/crosshair.png\" 0\n")) << cfg.getbuf();

    program p;
    p.start(home, { "-xecho (concatword C0= (getcrosshair 0)); echo (concatword C1= (getcrosshair 1)); echo (concatword C2= (getcrosshair 2)); "
                    "echo (concatword C3= (getcrosshair 3)); echo (concatword C7= (getcrosshair 7) =); echo (concatword CN= (getcrosshair -1) =); quit" });
    ASSERT_TRUE(p.finish()) << p.log();
    EXPECT_FALSE(strstr(p.text(), "\nINJECTED\n")) << p.log();
    fixedstring c1, c2, c3;
    formatstring(c1, "C1=%s/ring.png", home);
    formatstring(c2, "C2=%s/cross.png", home);
    formatstring(c3, "C3=%s/x\"; echo INJECTED; \".png", home);
    expectlines(p.text(), { "C0=data/crosshair.png", c1, c2, c3, "C7==", "CN==" });
}

// A GIF and an XCF named as PNG files, each declaring a huge image in a few
// bytes, as a crosshair and a blend brush: refused with a message, decoded by
// nothing, and the program goes on with its memory as small as without them.
TEST(ProgramHud, ImagesOfOtherFormatsAreRefusedBeforeDecoding)
{
    const char *home = scratch("hudformats");
    struct { const char *name; void (*make)(vector<uchar> &); } files[] = { { "gif.png", hugegif }, { "xcf.png", hugexcf } };
    for(auto &f : files)
    {
        vector<uchar> bytes;
        f.make(bytes);
        fixedstring file;
        formatstring(file, "%s/%s", home, f.name);
        FILE *fp = fopen(file, "wb");
        ASSERT_TRUE(fp) << file;
        EXPECT_EQ(size_t(bytes.length()), fwrite(bytes.getbuf(), 1, bytes.length(), fp));
        fclose(fp);
    }
    long plainkb = 0;
    {
        program p;
        p.start(home, { "-xecho tried; quit" });
        ASSERT_TRUE(p.finish()) << p.log();
        plainkb = p.peakkb;
    }
    program p;
    p.start(home, { "-xloadcrosshair gif.png 1; loadcrosshair xcf.png 2; addblendbrush g gif.png; addblendbrush x xcf.png; "
                    "echo (concatword C1= (getcrosshair 1)); echo tried; quit" });
    ASSERT_TRUE(p.finish()) << p.log();
    EXPECT_EQ(0, p.exitcode()) << p.log();
    expectlines(p.text(), { "unsupported image format: gif.png", "unsupported image format: xcf.png",
                            "unsupported image format: gif.png", "could not load blend brush image gif.png",
                            "unsupported image format: xcf.png", "could not load blend brush image xcf.png",
                            "C1=data/teammate.png", "tried" });
    // the XCF alone would take a gigabyte, twice over when its pixels are converted
    EXPECT_LT(p.peakkb, plainkb + (256 << 10)) << "peak " << p.peakkb << " kB, " << plainkb << " kB without the files";
}

TEST(ProgramHud, EmptySlotsNameTheDefaultAndAreNotSaved)
{
    const char *home = scratch("hudempty");
    program p;
    p.start(home, { "-xecho (concatword C0= (getcrosshair 0) \" C2=\" (getcrosshair 2)); quit" });
    ASSERT_TRUE(p.finish()) << p.log();
    expectlines(p.text(), { "C0=data/crosshair.png C2=data/hit.png" });
    vector<char> cfg;
    fixedstring cfgfile;
    formatstring(cfgfile, "%s/config.cfg", home);
    readtext(cfgfile, cfg);
    EXPECT_FALSE(strstr(cfg.getbuf(), "loadcrosshair")) << cfg.getbuf();
}

} // namespace
