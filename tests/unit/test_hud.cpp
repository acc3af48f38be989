// The HUD's clock text against date(1) for the same moment and time zone.
#include <gtest/gtest.h>
#include "engine.h"
#include "../imagetools.h"
#include <stdlib.h>

namespace {

// Sets TZ for one scope and then puts the old value back, or unsets it if there was none, so that
// a test leaves the process's time zone as it found it.
struct zone
{
    fixedstring saved;
    bool had;
    zone(const char *tz) : had(getenv("TZ") != NULL)
    {
        // Copied before setenv, which may overwrite the string that getenv points to.
        if(had) copystring(saved, getenv("TZ"));
        setenv("TZ", tz, 1);
        // Conversions need not look at TZ again by themselves, so tzset makes the C library take
        // up the new zone.
        tzset();
    }
    ~zone() { if(had) setenv("TZ", saved, 1); else unsetenv("TZ"); tzset(); }
};

TEST(Hud, WallClockMatchesDate)
{
    // POSIX zone strings need no zone database
    const char *zones[] = { "UTC0", "XYZ-5:30", "ABC7" };
    // 21:05:09, 09:05:00, 00:30:59 and noon on 2024-03-01 UTC
    const time_t moments[] = { 1709327109, 1709283900, 1709253059, 1709294400 };
    struct { bool h24, secs; const char *fmt; } forms[] = {
        { false, false, "%-I:%M%p" }, { true, false, "%H:%M" }, { false, true, "%-I:%M:%S%p" }, { true, true, "%H:%M:%S" },
    };
    for(const char *tz : zones) for(time_t t : moments) for(auto &f : forms)
    {
        vector<uchar> out;
        // date gets its zone in its own environment; tr lowers its AM and PM to the am and pm of
        // the clock.
        readcmd(out, "TZ='%s' date -d @%lld '+%s' | tr A-Z a-z", tz, (long long)t, f.fmt);
        while(out.length() && (out.last() == '\n')) out.pop();
        out.add(0);
        zone z(tz);
        char buf[260];
        ASSERT_TRUE(formatwallclock(buf, sizeof(buf), t, f.h24, f.secs));
        EXPECT_STREQ((const char *)out.getbuf(), buf) << tz << " " << t << " " << f.fmt;
    }
}

TEST(Hud, TwelveHourClockDropsOnlyTheLeadingZero)
{
    zone z("UTC0");
    char buf[260];
    // 2024-03-01 21:05 and 09:05
    ASSERT_TRUE(formatwallclock(buf, sizeof(buf), 1709327100, false, false));
    EXPECT_STREQ("9:05pm", buf);
    ASSERT_TRUE(formatwallclock(buf, sizeof(buf), 1709283900, true, false));
    EXPECT_STREQ("09:05", buf);
}

} // namespace
