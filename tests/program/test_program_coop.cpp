// Two real clients edit one map together on the real dedicated server on
// 127.0.0.1 in coop edit: what one pushes, pastes, floods, places and sets
// shows on the other's screen and lands in its world, the two saved maps are
// the same after gunzip, and a third client's "getmap" fetches the world the
// first one sent with "sendmap".
#include "programtools.h"
#include "../unit/octatest.h"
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

// The second editor joins the first's map, its window beside the first's, and
// enters edit mode looking at the floor to the left of the first's cell.
void joinbeside(program &ben, const char *home, int port, const char *binds, program &ann, fixedstring &benwin)
{
    ben.start(home, { "-w480", "-h360", clientscript("ben", port, binds) });
    ASSERT_TRUE(windowof(ben, benwin)) << ben.log();
    ASSERT_TRUE(runcmd("xdotool windowmove %s 512 384", benwin));
    ASSERT_TRUE(ben.waitfor("game mode is coop edit")) << ben.log();
    ASSERT_TRUE(ann.waitfor("connected: ben")) << ann.log();
    ASSERT_TRUE(ben.waitfor("STATE 0")) << ben.log();
    editlookingdown(ben, benwin, -60);
}

TEST(ProgramCoop, TwoClientsEditOneMapAndAThirdFetchesIt)
{
    program server;
    const int port = startserver(server, scratch("coopserver"));
    ASSERT_NE(0, port);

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

    // the second joins the running map after the copy, his cursor a 32-unit cube
    joinbeside(ben, benhome, port, "gridpower 5; editbind F3 [delcube; echo DELETED]; editbind F5 [savemap coopben; echo SAVED]", ann, benwin);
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

// ---- two editors through a whole-world re-merge ----------------------------

// the editor's steps: the random edits of a coop editing session, each an alias
const char *const editaliases =
    "alias copy1 [copy]; alias paste1 [paste]; alias pastehl [pastehilite]; alias rot1 [rotate 1]; alias rotm1 [rotate -1]; "
    "alias flip1 [flip]; alias ext1 [editface 1 0]; alias ext2 [editface -1 0]; alias ext3 [editface 1 1]; alias ext4 [editface -1 1]; "
    "alias del1 [delcube]; alias push1 [pushsel 1]; alias push2 [pushsel -1]; alias push3 [pushsel 4]; alias push4 [pushsel -4]; "
    "alias tex1 [edittex 1]; alias rep1 [replace]; alias light1 [newent light 64 255 255 255]; alias sel1 [selextend]; alias canc [cancelsel]; "
    "alias mat1 [editmat water]; alias mat2 [editmat air]; alias grid2 [gridpower 2]; alias grid3 [gridpower 3]; alias grid4 [gridpower 4]; "
    "alias grid5 [gridpower 5]; alias unlight [delent]; alias atplayer [gotosel; entdrop 0; newent light 32 255 200 100; entdrop 2]; "
    "alias enlarge [mapenlarge]; alias remip1 [remip]; alias bigbox [entselradius 10]; alias smallbox [entselradius 2]; alias hold [echo STEADY 1]; alias free [echo STEADY 0]\n"
    // one step every 250 ms of game time until the list ends, then the end's marker
    "alias edstep [if (< $edn (listlen $edlist)) [c = (at $edlist $edn); edn = (+ $edn 1); $c; sleep 250 edstep] [$edend]]\n"
    "alias edrun [edlist = $arg1; edn = 0; edend = $arg2; edstep]\n";

const char *const randomsteps[] = {
    "copy1", "paste1", "pastehl", "rot1", "rotm1", "flip1", "ext1", "ext2", "ext3", "ext4", "del1", "push1", "push2", "push3",
    "push4", "tex1", "rep1", "light1", "sel1", "canc", "mat1", "mat2", "paste1", "copy1", "del1", "ext1", "grid3", "grid4", "grid5", "grid2",
};

// Steps drawn from a seeded generator, with an entity placed under the cursor before a copy and a paste
// (the cursor then hovers it, and no cell is selected) and one placed at the editor's own position.
void editlist(vector<char> &out, testrng &r, int n, const char *first)
{
    out.setsize(0);
    auto add = [&](const char *step) { if(out.length()) out.add(' '); out.put(step, int(strlen(step))); };
    if(first) add(first);
    loopi(n)
    {
        // a copy, water put in the copied cell, then with a new light under the cursor a paste, or a copy and,
        // the light gone, a paste: nothing is selected while the light is hovered; the view holds still meanwhile
        if(i == n / 4)
        {
            for(const char *step : { "hold", "canc", "grid2", "mat2", "copy1", "mat1", "bigbox", "light1", "paste1", "unlight", "smallbox", "free" }) add(step);
        }
        else if(i == n / 2)
        {
            for(const char *step : { "hold", "canc", "grid2", "mat2", "copy1", "mat1", "bigbox", "light1", "copy1", "unlight", "smallbox", "paste1", "free", "atplayer" }) add(step);
        }
        else add(randomsteps[r.below(int(sizeof(randomsteps) / sizeof(randomsteps[0])))]);
    }
    out.add('\0');
}

// A watcher's hand in edit mode: view turns, looks at the sky and the floor, clicks, drags, right clicks
// and short walks, into its own window
void watcherstep(testrng &r)
{
    mouse("mousemove_relative -- %d %d", r.below(240) - 120, r.below(140) - 70);
    switch(r.below(20))
    {
        case 0: mouse("mousemove_relative -- %d %d", 0, -500); break;
        case 1: mouse("mousemove_relative -- %d %d", 0, 500); break;
        case 2: runcmd("xdotool click 1"); break;
        case 3: runcmd("xdotool click 3"); break;
        case 4:
            runcmd("xdotool mousedown 1");
            usleep(100000);
            mouse("mousemove_relative -- %d %d", r.below(100), r.below(60));
            usleep(150000);
            runcmd("xdotool mouseup 1");
            break;
        case 5: case 6: case 7:
        {
            static const char *const walks[] = { "w", "s", "a", "space" };
            const char *key = walks[r.below(4)];
            runcmd("xdotool keydown %s", key);
            usleep(300000);
            runcmd("xdotool keyup %s", key);
            break;
        }
    }
    usleep(100000);
}

// A saved map's bytes after gunzip, less the editor's list of recently used textures, which is how
// that player stepped through the texture slots and no part of the world: the header and variables
// before it, the entities, slots and cells after it.
bool worldbytes(const char *map, vector<uchar> &out)
{
    vector<uchar> raw;
    readcmd(raw, "zcat '%s'", map);
    int at = 40, numvars = 0;
    if(raw.length() < at || memcmp(raw.getbuf(), "OCTA", 4)) return false;
    memcpy(&numvars, &raw[32], 4);
    auto u16 = [&](int i) { return i + 2 <= raw.length() ? raw[i] | (raw[i + 1] << 8) : 0x10000; };
    loopi(numvars)
    {
        if(at + 3 > raw.length()) return false;
        int type = raw[at], len = u16(at + 1);
        at += 3 + len;
        at += type == IDK_STRVAR ? 2 + u16(at) : 4;
    }
    if(at >= raw.length()) return false;
    at += 2 + raw[at];
    at += 2;
    at += 2 + u16(at);
    int mru = u16(at);
    if(at + 2 + 2 * mru > raw.length()) return false;
    out.setsize(0);
    out.put(raw.getbuf(), at);
    out.put(&raw[at + 2 + 2 * mru], raw.length() - (at + 2 + 2 * mru));
    return true;
}

bool savedalike(program &a, const char *awin, const char *ahome, program &b, const char *bwin, const char *bhome, int n)
{
    const int asaved = count(a, "SAVED\n"), bsaved = count(b, "SAVED\n");
    keys(awin, "key F5");
    keys(bwin, "key F5");
    for(int t = 0; t < 60000 && (count(a, "SAVED\n") <= asaved || count(b, "SAVED\n") <= bsaved); t += 50) usleep(50000);
    EXPECT_GT(count(a, "SAVED\n"), asaved) << a.log();
    EXPECT_GT(count(b, "SAVED\n"), bsaved) << b.log();
    fixedstring amap, bmap, dir;
    formatstring(amap, "%s/packages/base/drift_a.ogz", ahome);
    formatstring(bmap, "%s/packages/base/drift_b.ogz", bhome);
    vector<uchar> aworld, bworld;
    if(!worldbytes(amap, aworld) || !worldbytes(bmap, bworld)) { ADD_FAILURE() << "a saved map zcat cannot read"; return false; }
    if(aworld.length() == bworld.length() && !memcmp(aworld.getbuf(), bworld.getbuf(), aworld.length())) return true;
    // kept beside the program's logs for a look
    copystring(dir, BRIM_BINARY);
    *strrchr(dir, '/') = '\0';
    runcmd("mkdir -p '%s/testlogs' && cp '%s' '%s/testlogs/drift_a%d.ogz' && cp '%s' '%s/testlogs/drift_b%d.ogz'", dir, amap, dir, n, bmap, dir, n);
    return false;
}

// The editor edits at random while the watcher, in edit mode, turns, clicks and drags; both save
// after the editor enlarges the map and again after a remip, and the two worlds are the same: every
// cell's shape, texture and material, and every entity.
TEST(ProgramCoop, AnEditorAndAWatcherKeepOneWorldThroughAnEnlargementAndARemip)
{
    program server;
    const int port = startserver(server, scratch("driftserver"));
    ASSERT_NE(0, port);

    testrng r(75);
    vector<char> list1, list2, list3;
    editlist(list1, r, 36, NULL);
    editlist(list2, r, 24, "enlarge");
    editlist(list3, r, 24, "remip1");
    const char *ahome = scratch("driftann"), *bhome = scratch("driftben");
    vector<char> script;
    script.put(editaliases, int(strlen(editaliases)));
    const char *names[] = { "list1", "list2", "list3" };
    const vector<char> *lists[] = { &list1, &list2, &list3 };
    loopi(3)
    {
        script.put(names[i], int(strlen(names[i])));
        script.put(" = \"", 4);
        script.put(lists[i]->getbuf(), lists[i]->length() - 1);
        script.put("\"\n", 2);
    }
    // the map variables go out after every edit before them: a watcher that has them has the edits
    const char *binds = "alias end1 [edrun $list2 end2]; alias end2 [fog 301; echo EDITED1]; alias end3 [fog 302; echo EDITED2]\n"
                        "editbind F6 [free; edrun $list1 end1]; editbind F7 [edrun $list3 end3]; editbind F5 [savemap drift_a; echo SAVED]\n";
    script.put(binds, int(strlen(binds)));
    script.add('\0');
    ASSERT_NO_FATAL_FAILURE(writetext(ahome, "drift.cfg", script.getbuf()));

    program ann, ben;
    ann.start(ahome, { "-w480", "-h360", clientscript("ann", port, "exec drift.cfg") });
    ASSERT_TRUE(ann.waitfor("game mode is coop edit")) << ann.log() << server.log();
    fixedstring annwin, benwin;
    ASSERT_TRUE(windowof(ann, annwin)) << ann.log();
    ASSERT_TRUE(ann.waitfor("STATE 0")) << ann.log();
    editlookingdown(ann, annwin, 0);
    if(HasFatalFailure()) return;

    joinbeside(ben, bhome, port, "editbind F5 [savemap drift_b; echo SAVED]", ann, benwin);
    if(HasFatalFailure()) return;

    struct phase { const char *key, *done, *heard; };
    const phase phases[] = {
        { "F6", "EDITED1", "ann set map var \"fog\" to 301" },
        { "F7", "EDITED2", "ann set map var \"fog\" to 302" },
    };
    loopi(2)
    {
        const phase &ph = phases[i];
        SCOPED_TRACE(ph.done);
        keys(annwin, "key %s", ph.key);
        // the watcher's hand, in its own window, until it has every edit
        ASSERT_TRUE(pointinto(benwin));
        for(int t = 0; !ben.said(ph.heard); t++)
        {
            ASSERT_LT(t, 1500) << ann.log() << ben.log();
            ASSERT_FALSE(ann.ended() || ben.ended()) << ann.log() << ben.log();
            watcherstep(r);
            // now and then the editor looks elsewhere on the floor, unless its steps ask for a still view
            int steady = 0;
            if(t % 8 == 7 && ann.said("STEADY ") && lastvalue(ann.text(), "STEADY ", steady) && !steady)
            {
                const int dx = r.below(80) - 40, dy = r.below(40) - 20;
                ASSERT_TRUE(pointinto(annwin));
                mouse("mousemove_relative -- %d %d", dx, dy);
                usleep(50000);
                mouse("mousemove_relative -- %d %d", -dx / 2, -dy / 2);
                ASSERT_TRUE(pointinto(benwin));
            }
        }
        ASSERT_TRUE(ann.waitfor(ph.done)) << ann.log();
        EXPECT_FALSE(ben.said("illegal network message")) << ben.log();
        EXPECT_TRUE(savedalike(ann, annwin, ahome, ben, benwin, bhome, i + 1)) << "the two clients' worlds differ after " << (i ? "the remip" : "the enlargement");
        if(HasFatalFailure()) return;
    }
    EXPECT_TRUE(ben.said("ann enlarged the map to size 11")) << ben.log();
    EXPECT_TRUE(ben.said("ann remipped")) << ben.log();
}

} // namespace
