// Two real clients edit one map together on the real dedicated server on
// 127.0.0.1 in coop edit: what one pushes, pastes, floods, places and sets
// shows on the other's screen and lands in its world, the two saved maps are
// the same after gunzip, and a third client's "getmap" fetches the world the
// first one sent with "sendmap".
#include "programtools.h"
#include <sys/time.h>

namespace {

int count(program &p, const char *line)
{
    p.said("");
    int n = 0;
    for(const char *s = strstr(p.text(), line); s; s = strstr(s + 1, line)) n++;
    return n;
}

// E enters edit mode; the view turns 45 degrees down, then aside by dx, which
// the program has done once the marker key, read after the motions, has its
// line printed after a frame
void editlookingdown(program &p, const char *win, int dx)
{
    keys(win, "key e");
    ASSERT_TRUE(waitvalue(p, "STATE ", 1)) << "E enters edit mode\n" << p.log();
    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s mousemove --window %s 240 180 2>/dev/null", win, win));
    loopi(4) { mouse("mousemove_relative -- %d %d", 1, 0); usleep(50000); mouse("mousemove_relative -- %d %d", -1, 0); usleep(50000); }
    loopi(18) { mouse("mousemove_relative -- %d %d", 0, 5); usleep(40000); }
    loopi(abs(dx) / 5) { mouse("mousemove_relative -- %d %d", dx < 0 ? -5 : 5, 0); usleep(40000); }
    const int marks = count(p, "TURNED\n");
    ASSERT_TRUE(holdkey(win, "F9", [&]() { return count(p, "TURNED\n") > marks; })) << p.log();
}

// pixels of the world below the console's lines and above the statistics that differ
int changed(const frame &a, const frame &b)
{
    int n = 0;
    for(int y = a.h / 3; y < a.h - 60; y++) loop(x, a.w)
    {
        const uchar *p = a.at(x, y), *q = b.at(x, y);
        if(abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 40) n++;
    }
    return n;
}

int elapsed(const timeval &start)
{
    timeval now;
    gettimeofday(&now, NULL);
    return int((now.tv_sec - start.tv_sec) * 1000 + (now.tv_usec - start.tv_usec) / 1000);
}

// screenshots until one differs from before in at least want pixels
bool waitchange(const char *win, const char *home, const frame &before, frame &after, int want, int ms = 60000)
{
    timeval start;
    gettimeofday(&start, NULL);
    while(elapsed(start) < ms) if(grabwindow(win, home, after) && changed(before, after) >= want) return true;
    return false;
}

bool zcatsame(const char *a, const char *b)
{
    return runcmd("gzip -t '%s' '%s' && zcat '%s' > '%s.raw' && zcat '%s' > '%s.raw' && cmp -s '%s.raw' '%s.raw'", a, b, a, a, b, b, a, b);
}

const char *clientscript(const char *name, int port, const char *binds)
{
    static char s[3][2048];
    static int next = 0;
    char *b = s[next++ % 3];
    snprintf(b, sizeof(s[0]), "-xname %s; sensitivity 16.5; oqfrags 0; lobbymode 1; lobbymap editroom; %s; bind F9 [%s]; %s; connect 127.0.0.1 %d",
             name, binds, afterframe("echo TURNED"), repeatevery("state", 100, "echo STATE $editing"), port);
    return b;
}

TEST(ProgramCoop, TwoClientsEditOneMapAndAThirdFetchesIt)
{
    int port = loopbackport();
    ASSERT_NE(0, port);
    fixedstring portopt;
    formatstring(portopt, "-j%d", port);
    program server;
    server.start(scratch("coopserver"), { "-d", "-m", "-i127.0.0.1", portopt });
    ASSERT_TRUE(server.waitfor("dedicated server started")) << server.log();

    const char *annhome = scratch("coopann"), *benhome = scratch("coopben"), *cathome = scratch("coopcat");
    program ann, ben, cat;
    ann.start(annhome, { "-w480", "-h360", clientscript("ann", port,
        "editbind F1 [copy; echo COPIED]; "
        "editbind F2 [paste; editface -1 0; editface -1 0; editface -1 0; editmat water; newent light 64 255 255 255; fog 300; skybox \"x\"; echo EDITED]; "
        "editbind F5 [savemap coopann; echo SAVED]; editbind F6 [sendmap; echo SENT]") });
    ASSERT_TRUE(ann.waitfor("game mode is coop edit")) << ann.log() << server.log();
    fixedstring annwin, benwin, catwin;
    ASSERT_TRUE(windowof(ann, annwin)) << ann.log();
    ASSERT_TRUE(ann.waitfor("STATE 0")) << ann.log();
    editlookingdown(ann, annwin, 0);
    if(HasFatalFailure()) return;
    keys(annwin, "key F1");
    ASSERT_TRUE(ann.waitfor("COPIED")) << ann.log();

    // the second joins the running map after the copy
    ben.start(benhome, { "-w480", "-h360", clientscript("ben", port, "gridpower 5; editbind F3 [delcube; echo DELETED]; editbind F5 [savemap coopben; echo SAVED]") });
    ASSERT_TRUE(windowof(ben, benwin)) << ben.log();
    ASSERT_TRUE(runcmd("xdotool windowmove %s 512 384", benwin));
    ASSERT_TRUE(ben.waitfor("game mode is coop edit")) << ben.log();
    ASSERT_TRUE(ann.waitfor("connected: ben")) << ann.log();
    ASSERT_TRUE(ben.waitfor("STATE 0")) << ben.log();
    // ben looks at the floor to the left of ann's cell, his cursor a 32-unit cube
    editlookingdown(ben, benwin, -60);
    if(HasFatalFailure()) return;
    frame benbefore, benafter, annbefore, annafter;
    ASSERT_TRUE(grabwindow(benwin, benhome, benbefore));
    ASSERT_TRUE(grabwindow(annwin, annhome, annbefore));

    keys(annwin, "key F2");
    ASSERT_TRUE(ann.waitfor("EDITED")) << ann.log();
    // the map variables come last; by then every edit before them is in
    ASSERT_TRUE(ben.waitfor("ann set map var \"fog\" to 300")) << ben.log();
    ASSERT_TRUE(ben.waitfor("ann set map var \"skybox\" to \"x\"")) << ben.log();
    EXPECT_TRUE(waitchange(benwin, benhome, benbefore, benafter, 200)) << "ann's edits on ben's screen: " << changed(benbefore, benafter);

    ASSERT_TRUE(grabwindow(annwin, annhome, annbefore));
    keys(benwin, "key F3");
    ASSERT_TRUE(ben.waitfor("DELETED")) << ben.log();
    EXPECT_TRUE(waitchange(annwin, annhome, annbefore, annafter, 200)) << "ben's delete on ann's screen: " << changed(annbefore, annafter);

    keys(annwin, "key F5");
    keys(benwin, "key F5");
    ASSERT_TRUE(ann.waitfor("SAVED")) << ann.log();
    ASSERT_TRUE(ben.waitfor("SAVED")) << ben.log();
    fixedstring annmap, benmap, catmap;
    formatstring(annmap, "%s/packages/base/coopann.ogz", annhome);
    formatstring(benmap, "%s/packages/base/coopben.ogz", benhome);
    formatstring(catmap, "%s/packages/base/coopcat.ogz", cathome);
    EXPECT_TRUE(zcatsame(annmap, benmap)) << "the two clients' worlds differ";

    // the third fetches what ann uploads
    keys(annwin, "key F6");
    ASSERT_TRUE(ann.waitfor("SENT")) << ann.log();
    cat.start(cathome, { "-w320", "-h240", clientscript("cat", port,
        "bind F5 [savemap coopcat; echo SAVED]; alias mapstart [sleep 100 [if (strlen (listclients 0)) [getmap] [mapstart]]]") });
    ASSERT_TRUE(windowof(cat, catwin)) << cat.log();
    ASSERT_TRUE(cat.waitfor("read map packages/base/getmap_", 90000)) << cat.log() << server.log();
    keys(catwin, "key F5");
    ASSERT_TRUE(cat.waitfor("SAVED")) << cat.log();
    EXPECT_TRUE(zcatsame(annmap, catmap)) << "the fetched map is not the sent one";
}

} // namespace
