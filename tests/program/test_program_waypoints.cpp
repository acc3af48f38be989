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

// Shown, the graph is drawn where the camera's pinhole puts its links.

// the pinhole of the program's camera: horizontal fov 100, yaw 0 along +y, +x to the left
bool onscreen(const vec &eye, const vec &p, int w, int h, float &sx, float &sy)
{
    vec d = vec(p).sub(eye);
    float tanx = tanf(50 * RAD), tany = tanx * h / w;
    if(d.y <= 0) return false;
    sx = w / 2.0f * (1 - d.x / (d.y * tanx));
    sy = h / 2.0f * (1 - d.z / (d.y * tany));
    return sx >= 0 && sy >= 0 && sx < w && sy < h;
}

// a pixel the graph's blue turned on: more blue than without it, and blue over red and green
bool turnedblue(const frame &on, const frame &off, int x, int y)
{
    const uchar *a = on.at(x, y), *b = off.at(x, y);
    return a[2] >= b[2] + 40 && a[2] >= a[0] + 40 && a[2] >= a[1] + 40;
}

TEST(ProgramWaypoints, TheShownGraphIsDrawnWhereItsLinksAre)
{
    const char *home = scratch("showwaypoints");
    program p;
    fixedstring run;
    formatstring(run, "-xconsize 0; bind F5 [loadwaypoints range; showwaypoints 1; %s]; bind F6 [showwaypoints 0; %s]; bind F9 [quit]; %s",
                 afterframe("echo SHOWN"), afterframe("echo HIDDEN"), afterframe("echo CAM (getcampos)"));
    p.start(home, { "-lrange", run });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("\nCAM ")) << p.log();
    vec eye;
    ASSERT_EQ(3, sscanf(strstr(p.text(), "\nCAM ") + 1, "CAM %f %f %f", &eye.x, &eye.y, &eye.z)) << p.log();

    // a vertical link right of the centre and a level one left of it, 40 ahead of the eye, both linked both ways
    const vec points[4] = {
        vec(eye).add(vec(-15, 40, -12)), vec(eye).add(vec(-15, 40, 12)),
        vec(eye).add(vec(25, 40, -8)), vec(eye).add(vec(5, 40, -8)),
    };
    fixedstring layout, dir;
    formatstring(layout, "h 4\nr %f %f %f 1 2\nr %f %f %f 1 1\nr %f %f %f 1 4\nr %f %f %f 1 3\n",
                 points[0].x, points[0].y, points[0].z, points[1].x, points[1].y, points[1].z,
                 points[2].x, points[2].y, points[2].z, points[3].x, points[3].y, points[3].z);
    formatstring(dir, "%s/packages/base", home);
    ASSERT_TRUE(runcmd("mkdir -p '%s' && printf '%s' | python3 '%s/tests/fixtures/wptfile.py' write | gzip > '%s/range.wpt'", dir, layout, BRIM_SOURCE_DIR, dir));

    frame on, off;
    ASSERT_TRUE(holdkey(win, "F5", [&]() { return p.said("\nSHOWN"); })) << p.log();
    ASSERT_TRUE(p.said("loaded 4 waypoints from packages/base/range.wpt")) << p.log();
    ASSERT_TRUE(grabwindow(win, home, on));
    ASSERT_TRUE(holdkey(win, "F6", [&]() { return p.said("\nHIDDEN"); })) << p.log();
    ASSERT_TRUE(grabwindow(win, home, off));
    ASSERT_EQ(on.w, off.w);
    ASSERT_EQ(on.h, off.h);

    // along each link, blue within 3 pixels of where the pinhole puts it
    struct seg { float x0, y0, x1, y1; } segs[2];
    loopi(2)
    {
        seg &s = segs[i];
        ASSERT_TRUE(onscreen(eye, points[2 * i], on.w, on.h, s.x0, s.y0) && onscreen(eye, points[2 * i + 1], on.w, on.h, s.x1, s.y1)) << i;
        int seen = 0;
        const int samples = 20;
        for(int k = 1; k < samples; k++)
        {
            float t = k / float(samples), x = s.x0 + (s.x1 - s.x0) * t, y = s.y0 + (s.y1 - s.y0) * t;
            bool found = false;
            for(int dy = -3; dy <= 3 && !found; dy++) for(int dx = -3; dx <= 3 && !found; dx++)
            {
                int px = int(x) + dx, py = int(y) + dy;
                if(px >= 0 && py >= 0 && px < on.w && py < on.h) found = turnedblue(on, off, px, py);
            }
            if(found) seen++;
        }
        EXPECT_GE(seen, samples - 2) << "link " << i << " from " << s.x0 << "," << s.y0 << " to " << s.x1 << "," << s.y1;
    }
    // and nowhere else
    int stray = 0;
    loopi(on.h) loopj(on.w) if(turnedblue(on, off, j, i))
    {
        bool near = false;
        for(const seg &s : segs)
        {
            vec2 a(s.x0, s.y0), b(s.x1, s.y1), q(j + 0.5f, i + 0.5f), ab = vec2(b).sub(a);
            float t = clamp(vec2(q).sub(a).dot(ab) / ab.squaredlen(), 0.0f, 1.0f);
            if(vec2(a).add(vec2(ab).mul(t)).sub(q).magnitude() <= 6) near = true;
        }
        if(!near) stray++;
    }
    EXPECT_EQ(0, stray);
    EXPECT_TRUE(holdkey(win, "F9", [&]() { return p.ended(); })) << p.log();
    ASSERT_TRUE(p.finish()) << p.log();
}

}
