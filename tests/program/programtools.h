// The real program as a child process: scratch directories, its output,
// its window and key presses sent to it with xdotool.
#ifndef BRIM_TEST_PROGRAMTOOLS_H
#define BRIM_TEST_PROGRAMTOOLS_H

#include "../imagetools.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

// One run of the program with its standard output and error in a file.
struct program
{
    pid_t pid = -1;
    int status = -1;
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
    bool finish(int ms = 20000)
    {
        for(int t = 0; pid > 0; t += 20)
        {
            if(waitpid(pid, &status, WNOHANG) == pid) { pid = -1; break; }
            if(t >= ms) { kill(pid, SIGKILL); waitpid(pid, &status, 0); pid = -1; readtext(outfile, out); return false; }
            usleep(20000);
        }
        readtext(outfile, out);
        return true;
    }

    int exitcode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

    bool waitfor(const char *text, int ms = 20000)
    {
        for(int t = 0; t < ms; t += 20)
        {
            readtext(outfile, out);
            if(strstr(out.getbuf(), text)) return true;
            if(pid > 0 && waitpid(pid, &status, WNOHANG) == pid) { pid = -1; readtext(outfile, out); return strstr(out.getbuf(), text) != NULL; }
            usleep(20000);
        }
        return false;
    }

    const char *text() const { return out.getbuf(); }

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
        ASSERT_TRUE(at) << "missing or out of order: " << l << "\n" << out;
        p = at + strlen(want) - 1;
    }
}

inline bool findwindow(fixedstring &id)
{
    // a search meeting a window destroyed under it (resetgl) gives up with nothing
    for(int tries = 0; tries < 5; tries++)
    {
        vector<uchar> out;
        readcmd(out, "timeout 20 xdotool search --sync --onlyvisible --name '^Ostrel: Brimvolance$' 2>/dev/null | head -1");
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

} // namespace

#endif
