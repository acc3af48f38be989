// Command-line options, game time and the frame-time history.
#include <gtest/gtest.h>
#include "engine.h"

namespace {

// One command line and the settings it must leave behind. A w or h of -1 means the option was not
// given, since parse() puts both sizes at -1 first.
struct OptionCase
{
    std::initializer_list<const char *> args;
    int w, h, dedicated;
};

// Runs the parser on heap copies of args, with a program name in slot 0 as a real argv has. Only
// gameargs and the two sizes are reset here, so other settings changed by one call carry over into
// the next.
void parse(std::initializer_list<const char *> args, startoptions &opts)
{
    vector<char *> argv;
    argv.add(newstring("brimvolance"));
    for(const char *a : args) argv.add(newstring(a));
    gameargs.shrink(0);
    scr_w = scr_h = -1;
    parsecommandline(argv.length(), argv.getbuf(), opts);
    // the options keep pointers into argv, which lives until the process ends
    argv.disown();
}

TEST(Options, SizesAndServerMode)
{
    // Sizes are clamped, not rejected: 50 rises to 320 and 20000 drops to 10000. Text that is not
    // a number also ends at the 320 minimum.
    const OptionCase cases[] = {
        { { "-w1920" }, 1920, -1, 0 },
        { { "-w1920", "-h1080" }, 1920, 1080, 0 },
        { { "-h1080", "-w1920" }, 1920, 1080, 0 },
        { { "-w50" }, 320, -1, 0 },
        { { "-h20000" }, -1, 10000, 0 },
        { { "-wlots" }, 320, -1, 0 },
        { { "-d" }, -1, -1, 2 },
        { { "-d0" }, -1, -1, 2 },
        { { "-d1" }, -1, -1, 1 },
        { { "-d3" }, -1, -1, 3 },
    };
    for(const OptionCase &c : cases)
    {
        startoptions opts;
        parse(c.args, opts);
        EXPECT_EQ(c.w, scr_w) << *c.args.begin();
        EXPECT_EQ(c.h, scr_h) << *c.args.begin();
        EXPECT_EQ(c.dedicated, opts.dedicated) << *c.args.begin();
    }
}

TEST(Options, ShaderLevel)
{
    struct { const char *arg; int shaders, precision, glsl; } cases[] = {
        { "-f5", 1, 1, 1 }, { "-f0", 0, 0, 0 }, { "-f1", 1, 0, 0 }, { "-f3", 1, 2, 0 }, { "-f9", 1, 2, 1 }, { "-f-7", 0, 0, 0 },
    };
    for(auto &c : cases)
    {
        startoptions opts;
        parse({ c.arg }, opts);
        EXPECT_EQ(c.shaders, useshaders) << c.arg;
        EXPECT_EQ(c.precision, shaderprecision) << c.arg;
        EXPECT_EQ(c.glsl, forceglsl) << c.arg;
    }
}

TEST(Options, ValuesHeldToTheirSettingsRange)
{
    startoptions opts;
    parse({ "-a99", "-b64", "-s-3", "-t7", "-v9", "-z1000" }, opts);
    EXPECT_EQ(16, fsaa);
    EXPECT_EQ(32, colorbits);
    EXPECT_EQ(0, stencilbits);
    EXPECT_EQ(1, fullscreen);
    EXPECT_EQ(1, vsync);
    EXPECT_EQ(32, depthbits);
    // For these two the lower limit is -1 rather than 0, so -5 stops at -1.
    parse({ "-a-5", "-v-5" }, opts);
    EXPECT_EQ(-1, fsaa);
    EXPECT_EQ(-1, vsync);
    // These are globals, so they are put back for tests that run later in the same process.
    fsaa = vsync = -1; colorbits = stencilbits = depthbits = 0;
}

TEST(Options, MapNamesAndOtherWords)
{
    struct { const char *arg, *map; } cases[] = {
        { "-lpackages/base/foo", "base/foo" }, { "-lfoo", "foo" }, { "-l.\\packages\\base\\x", "base/x" },
    };
    for(auto &c : cases)
    {
        startoptions opts;
        parse({ c.arg }, opts);
        ASSERT_TRUE(opts.load) << c.arg;
        EXPECT_STREQ(c.map, opts.load) << c.arg;
    }
    startoptions opts;
    // Words the parser does not know stay in gameargs in their order, while -x takes the rest of
    // its argument, space included.
    parse({ "word", "-Qzz", "-xecho hi" }, opts);
    ASSERT_EQ(2, gameargs.length());
    EXPECT_STREQ("word", gameargs[0]);
    EXPECT_STREQ("-Qzz", gameargs[1]);
    EXPECT_STREQ("echo hi", opts.initscript);
    gameargs.shrink(0);
}

TEST(GameTime, SpeedRemainderAndCap)
{
    int oldspeed = gamespeed;
    timeerr = 0;
    gamespeed = 50;
    // At 50 percent, 15 ms is 7.5 ms of game time. The half left over is kept in timeerr, so calls
    // alternate between 7 and 8 and no time is lost.
    const int expect[] = { 7, 8, 7, 8 };
    for(int e : expect) EXPECT_EQ(e, updategametime(15));
    gamespeed = 1000;
    timeerr = 0;
    // 100 ms at 1000 percent would be 1000 ms, but one update yields at most 200.
    EXPECT_EQ(200, updategametime(100));
    gamespeed = 100;
    timeerr = 0;
    EXPECT_EQ(200, updategametime(5000));
    paused = 1;
    EXPECT_EQ(0, updategametime(16));
    paused = 0;
    gamespeed = oldspeed;
    timeerr = 0;
}

// ctest runs each test in a process of its own, so this sees the history as start-up leaves it
TEST(FrameHistory, RateAskedBeforeTheFirstFrame)
{
    int fps, best, worst;
    getfps(fps, best, worst);
    EXPECT_EQ(1000, fps);
    char *raw = executeret("getfps 1"), *avg = executeret("getfps 0");
    EXPECT_STREQ("1000", raw);
    EXPECT_STREQ("1000", avg);
    // The caller owns the strings executeret() returns.
    delete[] raw;
    delete[] avg;
}

TEST(FrameHistory, RatesFromTheLastSixtyFrames)
{
    resetfpshistory();
    int fps, best, worst;
    getfps(fps, best, worst);
    EXPECT_EQ(1000, fps);
    EXPECT_EQ(0, best);
    EXPECT_EQ(0, worst);
    loopi(30) updatefpshistory(20);
    loopi(30) updatefpshistory(5000); // clamped to 1000 ms
    getfps(fps, best, worst);
    // The total is 30600 ms, so the integer division gives 1. Best and worst are distances from
    // that average: 50 - 1 = 49 and 1 - 1 = 0.
    EXPECT_EQ(60000 / (30 * 20 + 30 * 1000), fps);
    EXPECT_EQ(1000 / 20 - fps, best);
    EXPECT_EQ(fps - 1, worst);
    // Sixty updates fill the history once, which brings the write position back to the start.
    EXPECT_EQ(0, fpspos);
    resetfpshistory();
}

} // namespace
