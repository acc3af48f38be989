// Visibility sets in the real program under Xvfb, on the corridor map the
// map tool wrote: Escape aborts a generation; a finished one leaves the
// picture as it was with fewer vertex arrays drawn; the test cell keeps
// culling wherever the player walks until it is unlocked; and the sets
// survive saving and loading the map byte for byte.
#include "programtools.h"
#include "../../tools/mkmaps.h"

namespace {

// Each key runs its step once, however long it is held; every step reports
// after a frame drawn in its new state, with the vertex arrays that frame drew.
const char *const pvsscript =
    "-xoqfrags 0; hidehud 1; hudgun 0;"
    "step = 0; onstep = [if (= $step (- $arg1 1)) [step = $arg1; arg2]];"
    "bind F1 [onstep 1 [pvsthreads 4; genpvs; pvsstats; pvsthreads 1]];"
    "bind F2 [onstep 2 [genpvs]];"
    "bind F3 [onstep 3 [pvs 0; sleep 1 [sleep 1 [echo A0 $drawnvas]]]];"
    "bind F4 [onstep 4 [pvs 1; sleep 1 [sleep 1 [echo A1 $drawnvas]]]];"
    "bind F5 [onstep 5 [pvs 0; sleep 1 [sleep 1 [echo B0 $drawnvas]]]];"
    "bind F6 [onstep 6 [pvs 1; sleep 1 [sleep 1 [echo B1 $drawnvas]]]];"
    "bind F7 [onstep 7 [testpvs]];"
    "bind F8 [onstep 8 [lockpvs 0; sleep 1 [sleep 1 [echo UNLOCKED $drawnvas]]]];"
    "bind F9 [onstep 9 [savemap pvsa; map pvsa]];"
    "bind F10 [onstep 10 [savemap pvsb; map pvsb]];"
    "bind G [onstep 11 [savemap pvsc; pvsstats]];"
    "loop i 900 [sleep (* (+ $i 1) 100) [echo CAM (getcampos) $drawnvas]]; sleep 90500 [quit]";

struct camreport { vec pos; int drawn; };

// the last few camera reports, newest first
int camreports(const char *text, camreport *out, int n)
{
    int found = 0;
    const char *starts[64];
    int count = 0;
    for(const char *p = strstr(text, "CAM "); p; p = strstr(p + 1, "CAM ")) starts[count++ % 64] = p;
    for(int i = 0; i < min(count, 64) && found < n; i++)
    {
        const char *p = starts[(count - 1 - i) % 64];
        camreport &r = out[found];
        if(sscanf(p, "CAM %f %f %f %d", &r.pos.x, &r.pos.y, &r.pos.z, &r.drawn) == 4) found++;
    }
    return found;
}

// waits until three reports in a row show the player standing still
bool standstill(program &p, camreport &at)
{
    for(int t = 0; t < 20000; t += 50)
    {
        camreport r[3];
        readtext(p.outfile, p.out);
        if(camreports(p.text(), r, 3) == 3 && r[0].pos == r[1].pos && r[1].pos == r[2].pos) { at = r[0]; return true; }
        usleep(50000);
    }
    return false;
}

// the number printed after the last "tag "
int reported(program &p, const char *tag)
{
    readtext(p.outfile, p.out);
    const char *last = NULL;
    fixedstring key;
    formatstring(key, "\n%s ", tag);
    for(const char *q = strstr(p.text(), key); q; q = strstr(q + 1, key)) last = q;
    return last ? atoi(last + strlen(key)) : -1;
}

bool runstep(const char *win, program &p, const char *key, const char *line)
{
    fixedstring whole;
    formatstring(whole, "\n%s", line);
    return holdkey(win, key, [&] { return p.said(whole); });
}

// an xwd grab of the window and how many pixels differ from another, by ImageMagick
bool grab(const char *win, const char *home, const char *name)
{
    return runcmd("xwd -silent -id %s -out '%s/%s.xwd'", win, home, name);
}

int differing(const char *home, const char *a, const char *b)
{
    vector<uchar> out;
    readcmd(out, "/usr/bin/compare -metric AE 'xwd:%s/%s.xwd' 'xwd:%s/%s.xwd' null: 2>&1; true", home, a, home, b);
    out.add(0);
    return out.length() > 1 ? atoi((const char *)out.getbuf()) : -1;
}

int colours(const char *home, const char *a)
{
    vector<uchar> out;
    readcmd(out, "/usr/bin/convert 'xwd:%s/%s.xwd' -format %%k info:", home, a);
    out.add(0);
    return atoi((const char *)out.getbuf());
}

bool walk(const char *win, program &p, const char *key, int axis, float beyond)
{
    return holdkey(win, key, [&] {
        camreport r;
        readtext(p.outfile, p.out);
        return camreports(p.text(), &r, 1) == 1 && r.pos[axis] >= beyond;
    });
}

TEST(ProgramPvs, SetsCullWithoutChangingThePicture)
{
    const char *home = scratch("pvs");
    program p;
    p.start(home, { "-lpvscorridor", pvsscript });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("CAM ")) << p.log();
    camreport at;
    ASSERT_TRUE(standstill(p, at)) << p.log();

    // Escape during a threaded generation aborts it and leaves no sets
    EXPECT_TRUE(runcmd("xdotool windowfocus --sync %s keydown F1 keydown Escape 2>/dev/null", (const char *)win));
    bool aborted = p.waitfor("genpvs aborted\n");
    runcmd("xdotool keyup Escape keyup F1 2>/dev/null");
    ASSERT_TRUE(aborted) << p.log();
    ASSERT_TRUE(p.waitfor("\n0 unique view cells totaling 0.0 kB and averaging 0 B\n")) << p.log();

    ASSERT_TRUE(runstep(win, p, "F2", "generated ")) << p.log();
    EXPECT_TRUE(p.said(" unique view cells totaling ")) << p.log();

    // at the start and further along the first leg: the same picture, fewer arrays
    const char *tags[2][2] = { { "A0", "A1" }, { "B0", "B1" } };
    const char *keys[2][2] = { { "F3", "F4" }, { "F5", "F6" } };
    loopi(2)
    {
        if(i == 1)
        {
            ASSERT_TRUE(walk(win, p, "w", 0, 360)) << p.log();
            ASSERT_TRUE(standstill(p, at)) << p.log();
        }
        fixedstring line;
        formatstring(line, "%s ", tags[i][0]);
        ASSERT_TRUE(runstep(win, p, keys[i][0], line)) << p.log();
        ASSERT_TRUE(grab(win, home, tags[i][0]));
        formatstring(line, "%s ", tags[i][1]);
        ASSERT_TRUE(runstep(win, p, keys[i][1], line)) << p.log();
        ASSERT_TRUE(grab(win, home, tags[i][1]));
        EXPECT_GT(colours(home, tags[i][0]), 2) << tags[i][0];
        EXPECT_EQ(0, differing(home, tags[i][0], tags[i][1])) << tags[i][0] << " against " << tags[i][1];
        int all = reported(p, tags[i][0]), culled = reported(p, tags[i][1]);
        EXPECT_GT(culled, 0) << tags[i][1];
        EXPECT_LT(culled, all) << tags[i][0] << " " << all << ", " << tags[i][1] << " " << culled;
    }

    // the test cell of the first leg stays in force round the bend, until unlocked
    ASSERT_TRUE(runstep(win, p, "F7", "generated test view cell of size 32 at ")) << p.log();
    ASSERT_TRUE(walk(win, p, "w", 0, pvscorridorlo[1].x + 12)) << p.log();
    ASSERT_TRUE(walk(win, p, "d", 1, 560)) << p.log();
    ASSERT_TRUE(standstill(p, at)) << p.log();
    ASSERT_TRUE(runstep(win, p, "F8", "UNLOCKED ")) << p.log();
    EXPECT_GT(reported(p, "UNLOCKED"), at.drawn) << "locked " << at.drawn << "\n" << p.log();

    // saved and loaded twice: the second and third saves are the same file, sets and all
    // (the first save may still drop unused texture slots)
    ASSERT_TRUE(runstep(win, p, "F9", "read map packages/base/pvsa.ogz")) << p.log();
    ASSERT_TRUE(standstill(p, at)) << p.log();
    ASSERT_TRUE(runstep(win, p, "F10", "read map packages/base/pvsb.ogz")) << p.log();
    ASSERT_TRUE(standstill(p, at)) << p.log();
    int entries = 0;
    const char *gen = strstr(p.text(), "generated ");
    ASSERT_TRUE(gen && sscanf(gen, "generated %d unique", &entries) == 1) << p.log();
    fixedstring stats;
    formatstring(stats, "%d unique view cells totaling ", entries);
    ASSERT_TRUE(runstep(win, p, "g", stats)) << p.log();
    vector<uchar> b, c;
    readcmd(b, "zcat '%s/packages/base/pvsb.ogz'", home);
    readcmd(c, "zcat '%s/packages/base/pvsc.ogz'", home);
    ASSERT_GT(b.length(), 40);
    ASSERT_EQ(b.length(), c.length());
    EXPECT_EQ(0, memcmp(b.getbuf(), c.getbuf(), b.length()));
    EXPECT_EQ(entries, b[20] | b[21] << 8 | b[22] << 16 | b[23] << 24);
}

}
