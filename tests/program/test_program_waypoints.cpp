// The real program lays waypoints down as its player walks the range map
// with dropping on, saves them in its home directory when the map changes,
// and loads the same graph with the map again; the file is checked by a
// reader written in Python from the format's table.
#include "programtools.h"
#include "../wptread.h"

namespace {

// the last camera position the program printed
bool lastcam(program &p, vec &cam)
{
    p.said("");
    const char *text = p.text(), *at = NULL;
    for(const char *q = strstr(text, "CAM "); q; q = strstr(q + 1, "CAM ")) at = q;
    return at && sscanf(at, "CAM %f %f %f", &cam.x, &cam.y, &cam.z) == 3;
}

TEST(ProgramWaypoints, AWalkWithDroppingIsSavedAtMapChangeAndLoadedWithTheMap)
{
    const char *home = scratch("waypoints");
    program p;
    p.start(home, { "-lrange",
        "-xcampoll = [echo CAM (getcampos); sleep 50 [campoll]]; campoll; "
        "bind F5 [dropwaypoints 1; echo DROPPING $dropwaypoints]; bind F6 [map editroom]; bind F7 [map range]; "
        "bind F8 [savewaypoints copy; echo COPIED]; bind F9 [quit]" });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("init: mainloop\n")) << p.log();
    ASSERT_TRUE(p.waitfor("CAM ")) << p.log();
    ASSERT_TRUE(holdkey(win, "F5", [&]() { return p.said("DROPPING 1"); })) << p.log();
    vec start;
    ASSERT_TRUE(lastcam(p, start)) << p.log();
    // forward toward the north wall until the player has gone 50
    vec cam = start;
    EXPECT_TRUE(holdkey(win, "w", [&]() { return lastcam(p, cam) && cam.dist(start) > 50; })) << p.log();
    ASSERT_TRUE(holdkey(win, "F6", [&]() { return p.said("saved "); })) << p.log();
    const char *saved = strstr(p.text(), "saved ");
    int n = 0;
    fixedstring file;
    ASSERT_EQ(2, sscanf(saved, "saved %d waypoints to %259s", &n, file)) << p.log();
    EXPECT_STREQ("packages/base/range.wpt", file);
    formatstring(file, "%s/packages/base/range.wpt", home);
    int count = 0;
    vector<wptrecord> records;
    ASSERT_TRUE(readwpt(file, count, records)) << file;
    EXPECT_EQ(n, count);
    ASSERT_EQ(n, records.length());
    // the two starts and a chain of at least three dropped on the way, linked both ways
    ASSERT_GE(n, 5);
    int bothways = 0;
    loopi(records.length()) loopj(records[i].links.length())
    {
        int l = records[i].links[j];
        ASSERT_TRUE(l >= 1 && l <= n) << l;
        const vector<int> &back = records[l - 1].links;
        if(back.find(i + 1) >= 0) bothways++;
    }
    EXPECT_GE(bothways, 4);
    loopi(records.length()) EXPECT_NEAR(512, records[i].o.z, 0.5f) << i;

    // back on the range its file is read, and written out again gives the same graph
    ASSERT_TRUE(holdkey(win, "F7", [&]() { return p.said("loaded "); })) << p.log();
    fixedstring want;
    formatstring(want, "loaded %d waypoints from packages/base/range.wpt", n);
    EXPECT_TRUE(p.said(want)) << p.log();
    ASSERT_TRUE(holdkey(win, "F8", [&]() { return p.said("COPIED"); })) << p.log();
    formatstring(file, "%s/packages/base/copy.wpt", home);
    int copycount = 0;
    vector<wptrecord> copy;
    ASSERT_TRUE(readwpt(file, copycount, copy)) << file;
    ASSERT_EQ(n, copy.length());
    loopi(copy.length())
    {
        EXPECT_EQ(records[i].o, copy[i].o) << i;
        ASSERT_EQ(records[i].links.length(), copy[i].links.length()) << i;
        loopj(copy[i].links.length()) EXPECT_EQ(records[i].links[j], copy[i].links[j]);
    }
    EXPECT_TRUE(holdkey(win, "F9", [&]() { return p.ended(); })) << p.log();
    ASSERT_TRUE(p.finish()) << p.log();
    EXPECT_EQ(0, p.exitcode()) << p.log();
}

}
