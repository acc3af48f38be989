// The real program as a child process: scratch directories, its output,
// its window and key presses sent to it with xdotool.
#ifndef BRIM_TEST_PROGRAMTOOLS_H
#define BRIM_TEST_PROGRAMTOOLS_H

#include "../imagetools.h"
#include "../loopports.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

inline const char *scratch(const char *name)
{
    static fixedstring dirs[8];
    static int next = 0;
    char *d = dirs[next++ % 8];
    formatstring(d, "%s/%s", tmpdir(), name);
    runcmd("rm -rf '%s' && mkdir -p '%s'", d, d);
    return d;
}

inline bool exists(const char *dir, const char *name)
{
    fixedstring f;
    formatstring(f, "%s/%s", dir, name);
    struct stat st;
    return !stat(f, &st);
}

inline void writetext(const char *dir, const char *name, const char *text)
{
    fixedstring f;
    formatstring(f, "%s/%s", dir, name);
    FILE *fp = fopen(f, "w");
    ASSERT_TRUE(fp) << f;
    fputs(text, fp);
    fclose(fp);
}

inline void readtext(const char *file, vector<char> &buf)
{
    buf.setsize(0);
    FILE *fp = fopen(file, "rb");
    if(fp)
    {
        char tmp[4096];
        for(size_t n; (n = fread(tmp, 1, sizeof(tmp), fp)) > 0;) buf.put(tmp, int(n));
        fclose(fp);
    }
    buf.add('\0');
}

// For a failed assertion: where the whole output was kept and its last lines.
// The output is written to testlogs/ beside the program, since the scratch
// directory goes when the test program ends.
inline const char *logtail(const char *text, int lines = 20)
{
    static vector<char> msg;
    static int copies = 0;
    fixedstring dir, name, kept;
    copystring(dir, BRIM_BINARY);
    *strrchr(dir, '/') = '\0';
    concatstring(dir, "/testlogs");
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    formatstring(name, "%s.%s-%d.txt", test ? test->test_suite_name() : "program", test ? test->name() : "output", ++copies);
    for(char *c = name; *c; c++) if(*c == '/') *c = '_';
    formatstring(kept, "%s/%s", dir, name);
    mkdir(dir, 0755);
    FILE *fp = fopen(kept, "wb");
    if(fp) { fputs(text, fp); fclose(fp); }
    else concatstring(kept, " (could not be written)");
    const char *start = text, *p = text + strlen(text);
    if(p > start && p[-1] == '\n') p--;
    for(int n = 0; p > start; p--) if(p[-1] == '\n' && ++n >= lines) break;
    fixedstring head;
    formatstring(head, "\nprogram output in %s, its last %d lines:\n", kept, lines);
    msg.setsize(0);
    msg.put(head, int(strlen(head)));
    msg.put(p, int(strlen(p)));
    msg.add('\0');
    return msg.getbuf();
}

// One run of the program with its standard output and error in a file.
struct program
{
    pid_t pid = -1;
    int status = -1;
    // the peak resident size of the ended run, in kB
    long peakkb = -1;
    fixedstring outfile;
    vector<char> out;

    // cwd null: the scratch directory; the source tree serves as package directory
    void start(const char *home, std::initializer_list<const char *> extra, const char *cwd = NULL, bool sourcedata = true)
    {
        formatstring(outfile, "%s/stdout.txt", home);
        vector<char *> argv;
        argv.add(newstring(BRIM_BINARY));
        fixedstring arg;
        formatstring(arg, "-q%s", home);
        argv.add(newstring(arg));
        if(sourcedata)
        {
            formatstring(arg, "-k%s", BRIM_SOURCE_DIR);
            argv.add(newstring(arg));
        }
        for(const char *a : { "-t0", "-w640", "-h480" }) argv.add(newstring(a));
        for(const char *a : extra) argv.add(newstring(a));
        argv.add(NULL);
        // a run before this one in the same home must not answer waitfor
        unlink(outfile);
        fflush(stdout);
        pid = fork();
        if(!pid)
        {
            int fd = open(outfile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if(fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(cwd ? cwd : tmpdir())) _exit(127);
            execv(argv[0], argv.getbuf());
            _exit(127);
        }
        argv.deletearrays();
    }

    // false when the program is still running after ms; it is then killed
    bool finish(int ms = 60000)
    {
        for(int t = 0; pid > 0; t += 20)
        {
            if(reaped()) break;
            if(t >= ms) { kill(pid, SIGKILL); waitpid(pid, &status, 0); pid = -1; readtext(outfile, out); return false; }
            usleep(20000);
        }
        readtext(outfile, out);
        return true;
    }

    // has the run ended: then it is reaped, with its status and peak size
    bool reaped()
    {
        struct rusage ru;
        if(wait4(pid, &status, WNOHANG, &ru) != pid) return false;
        peakkb = ru.ru_maxrss;
        pid = -1;
        return true;
    }

    int exitcode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

    bool waitfor(const char *text, int ms = 60000)
    {
        for(int t = 0; t < ms; t += 20)
        {
            readtext(outfile, out);
            if(strstr(out.getbuf(), text)) return true;
            if(pid > 0 && reaped()) { readtext(outfile, out); return strstr(out.getbuf(), text) != NULL; }
            usleep(20000);
        }
        return false;
    }

    const char *text() const { return out.getbuf(); }

    // has it ended (reaped here)
    bool ended()
    {
        if(pid > 0 && reaped()) readtext(outfile, out);
        return pid <= 0;
    }

    // the output read once more: does it hold the text yet
    bool said(const char *text) { readtext(outfile, out); return strstr(out.getbuf(), text) != NULL; }

    // for an assertion's message: the last lines, the whole output kept in testlogs/
    const char *log() { readtext(outfile, out); return logtail(out.getbuf()); }

    ~program() { if(pid > 0) { kill(pid, SIGKILL); waitpid(pid, NULL, 0); } }
};

// Each expected line, in order, as whole lines of the output.
inline void expectlines(const char *out, std::initializer_list<const char *> lines)
{
    vector<char> buf;
    buf.add('\n');
    buf.put(out, int(strlen(out)));
    buf.add('\0');
    const char *p = buf.getbuf();
    for(const char *l : lines)
    {
        fixedstring want;
        formatstring(want, "\n%s\n", l);
        const char *at = strstr(p, want);
        ASSERT_TRUE(at) << "missing or out of order: " << l << logtail(out);
        p = at + strlen(want) - 1;
    }
}

inline bool findwindow(fixedstring &id)
{
    // a search meeting a window destroyed under it (resetgl) gives up with nothing
    for(int tries = 0; tries < 5; tries++)
    {
        vector<uchar> out;
        readcmd(out, "timeout 60 xdotool search --sync --onlyvisible --name '^Ostrel: Brimvolance$' 2>/dev/null | head -1");
        out.add(0);
        int n = atoi((const char *)out.getbuf());
        if(n > 0) { formatstring(id, "%d", n); return true; }
        usleep(100000);
    }
    return false;
}

// A screenshot of a window, rows top first.
struct frame
{
    int w = 0, h = 0;
    vector<uchar> rgb;
    const uchar *at(int x, int y) const { return &rgb[(y * w + x) * 3]; }
};

// pixels where one channel stands well above both others
inline int dominant(const frame &f, int channel, int margin = 40)
{
    int n = 0;
    loop(y, f.h) loop(x, f.w)
    {
        const uchar *c = f.at(x, y);
        if(c[channel] >= max(c[(channel + 1) % 3], c[(channel + 2) % 3]) + margin) n++;
    }
    return n;
}

inline bool grabwindow(const char *window, const char *home, frame &f)
{
    usleep(400000);
    if(!runcmd("xwd -silent -id %s -out '%s/shot.xwd'", window, home)) return false;
    vector<uchar> dims;
    readcmd(dims, "/usr/bin/convert 'xwd:%s/shot.xwd' -format '%%w %%h' info:", home);
    dims.add(0);
    if(sscanf((const char *)dims.getbuf(), "%d %d", &f.w, &f.h) != 2) return false;
    readcmd(f.rgb, "/usr/bin/convert 'xwd:%s/shot.xwd' -depth 8 rgb:-", home);
    return f.rgb.length() == f.w * f.h * 3;
}

// A map the program saved, read into this process by the engine's own loader.
inline void loadsaved(const char *home, const char *name)
{
    fixedstring file;
    formatstring(file, "%s/packages/base/%s.ogz", home, name);
    ASSERT_TRUE(runcmd("gzip -t '%s'", file)) << file;
    stream *gz = opengzfile(file, "rb");
    ASSERT_TRUE(gz) << file;
    ASSERT_TRUE(load_world(gz, name)) << file;
}

// Keys go through XTEST to the focused window, as a player's would.
inline void keys(const char *window, const char *fmt, ...) PRINTFARGS(2, 3);
inline void keys(const char *window, const char *fmt, ...)
{
    char cmd[1024];
    va_list v;
    va_start(v, fmt);
    vsnprintf(cmd, sizeof(cmd), fmt, v);
    va_end(v);
    EXPECT_TRUE(runcmd("xdotool windowfocus --sync %s %s 2>/dev/null", window, cmd)) << cmd;
    usleep(150000);
}

// A button goes to the window under the pointer, which on a screen larger than
// the program's window may be none of its own: the pointer goes to the middle
// of the window first, where the program warps it after every move, so that
// the move turns no view.
inline bool pointinto(const char *window)
{
    return runcmd("eval \"$(xdotool getwindowgeometry --shell %s 2>/dev/null)\" && [ -n \"$WIDTH\" ] && "
                  "xdotool windowfocus --sync %s mousemove --window %s $((WIDTH / 2)) $((HEIGHT / 2)) 2>/dev/null",
                  window, window, window);
}

// Script text that runs cmd once the frame loop has drawn and shown a frame:
// each sleep fires in a later pass of the loop than the one that queued it,
// and a pass draws after its sleeps. Never fires while game time is paused.
inline const char *afterframe(const char *cmd)
{
    static fixedstring bufs[4];
    static int next = 0;
    char *b = bufs[next++ % 4];
    formatstring(b, "sleep 1 [sleep 1 [%s]]", cmd);
    return b;
}

// Script text that runs cmd every ms of game time for as long as the program
// runs, under the alias name: a loop of a fixed count runs out on a machine
// slow enough. On a slow one cmd runs once a frame, however short ms is.
inline const char *repeatevery(const char *name, int ms, const char *cmd)
{
    static char bufs[4][1024];
    static int next = 0;
    char *b = bufs[next++ % 4];
    snprintf(b, sizeof(bufs[0]), "alias %s [%s; sleep %d [%s]]; %s", name, cmd, ms, name, name);
    return b;
}

// Holds a key down until the program shows what it causes, then lets go: a
// tap shorter than one physics step may be lost. False when ms passed first.
template<class F> inline bool holdkey(const char *window, const char *key, F seen, int ms = 60000)
{
    bool down = runcmd("xdotool windowfocus --sync %s keydown %s 2>/dev/null", window, key), ok = false;
    for(int t = 0; down; t += 20)
    {
        if(seen()) { ok = true; break; }
        if(t >= ms) break;
        usleep(20000);
    }
    // the window may be gone when what the key did was to end the program
    runcmd("xdotool keyup %s 2>/dev/null", key);
    return ok;
}

} // namespace

// A dedicated server on a free loopback port, without master registration, in
// the home given, once it waits for clients: its port, or 0 after a failure.
inline int startserver(program &server, const char *home)
{
    int port = loopbackport();
    EXPECT_NE(0, port) << "no free loopback port";
    if(!port) return 0;
    fixedstring portopt;
    formatstring(portopt, "-j%d", port);
    server.start(home, { "-d", "-m", "-i127.0.0.1", portopt });
    if(server.waitfor("dedicated server started")) return port;
    ADD_FAILURE() << server.log();
    return 0;
}

// the X window of a program among several, found by its process
inline bool windowof(const program &p, fixedstring &win)
{
    vector<uchar> id;
    readcmd(id, "timeout 60 xdotool search --sync --onlyvisible --pid %d 2>/dev/null | head -1", int(p.pid));
    id.add(0);
    int n = atoi((const char *)id.getbuf());
    formatstring(win, "%d", n);
    return n > 0;
}

// the newest value the program printed after a tag
inline bool lastvalue(const char *text, const char *tag, int &v)
{
    const char *last = NULL;
    for(const char *p = strstr(text, tag); p; p = strstr(p + 1, tag)) last = p;
    return last && sscanf(last + strlen(tag), "%d", &v) == 1;
}

// waits until the program reports the value after the tag, or the deadline passes
inline bool waitvalue(program &p, const char *tag, int want, int ms = 60000)
{
    for(int t = 0; t < ms; t += 50)
    {
        readtext(p.outfile, p.out);
        int v;
        if(lastvalue(p.text(), tag, v) && v == want) return true;
        usleep(50000);
    }
    return false;
}

// a pointer action through xdotool, with two numbers
inline void mouse(const char *fmt, int a, int b)
{
    fixedstring cmd;
    formatstring(cmd, fmt, a, b);
    EXPECT_TRUE(runcmd("xdotool %s 2>/dev/null", cmd)) << cmd;
}

#endif
