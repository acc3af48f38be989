// Helpers shared by the image tests: ImageMagick as the outside reference.
#ifndef BRIM_TEST_IMAGETOOLS_H
#define BRIM_TEST_IMAGETOOLS_H

#include "engine.h"
#include <gtest/gtest.h>
#include <unistd.h>

static inline bool runcmd(const char *fmt, ...) PRINTFARGS(1, 2);
static inline bool runcmd(const char *fmt, ...)
{
    char cmd[2048];
    va_list v;
    va_start(v, fmt);
    vsnprintf(cmd, sizeof(cmd), fmt, v);
    va_end(v);
    return system(cmd) == 0;
}

// Output of a shell command as bytes.
static inline void readcmd(vector<uchar> &out, const char *fmt, ...) PRINTFARGS(2, 3);
static inline void readcmd(vector<uchar> &out, const char *fmt, ...)
{
    char cmd[2048];
    va_list v;
    va_start(v, fmt);
    vsnprintf(cmd, sizeof(cmd), fmt, v);
    va_end(v);
    out.setsize(0);
    FILE *p = popen(cmd, "r");
    if(!p) return;
    uchar buf[4096];
    for(size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) out.put(buf, int(n));
    pclose(p);
}

// A scratch directory per test program, removed at exit. The program works
// inside it, since the engine writes files only below its working directory.
static inline const char *tmpdir()
{
    static fixedstring dir = "";
    if(!dir[0])
    {
        // under the TMPDIR a test runner sets, so a run keeps to its own folder
        const char *base = getenv("TMPDIR");
        formatstring(dir, "%s/brimimgXXXXXX", base && *base ? base : "/tmp");
        if(!mkdtemp(dir) || chdir(dir)) { ADD_FAILURE() << "no scratch directory"; return "."; }
        // only by the process that made it: a death test's child exits through here too
        static struct cleaner { pid_t owner = getpid(); ~cleaner() { if(getpid() != owner) return; if(chdir("/")) {} runcmd("rm -rf '%s'", dir); } } c;
    }
    return dir;
}

// A name in the scratch directory, relative to it.
static inline const char *tmpfile(const char *name)
{
    tmpdir();
    return name;
}

// The image's pixels tightly packed, rows top first.
static inline void packed(const ImageData &img, vector<uchar> &out)
{
    out.setsize(0);
    loop(y, img.h) out.put(&img.data[y * img.pitch], img.w * img.bpp);
}

static inline int maxdiff(const vector<uchar> &a, const vector<uchar> &b)
{
    if(a.length() != b.length()) return 256;
    int d = 0;
    loopi(a.length()) d = max(d, abs(int(a[i]) - int(b[i])));
    return d;
}

static inline const char *magickmap(int bpp) { return bpp == 1 ? "gray" : bpp == 2 ? "graya" : bpp == 3 ? "rgb" : "rgba"; }

// A GUI skin of the shipped one's layout as a test pattern, so that a frame
// shows which skin cell lands where: the 256x128 grid cut at the column and row
// edges its patches use, every cell one flat opaque colour, red skinr(column),
// green sking(row), blue 160.
static inline int skinr(int col) { return 16 + 20 * col; }
static inline int sking(int row) { return 16 + 22 * row; }
static inline bool writeskinpattern(const char *file)
{
    static const int cols[] = { 0, 11, 23, 37, 105, 119, 137, 151, 215, 229, 246, 256 }, rows[] = { 0, 7, 21, 34, 43, 48, 56, 104, 111, 117, 128 };
    vector<char> cmd;
    auto add = [&](const char *s) { cmd.put(s, int(strlen(s))); };
    add("/usr/bin/convert -size 256x128 xc:black");
    for(int c = 0; c + 1 < int(sizeof(cols) / sizeof(cols[0])); c++) for(int r = 0; r + 1 < int(sizeof(rows) / sizeof(rows[0])); r++)
    {
        fixedstring cell;
        formatstring(cell, " -fill '#%02X%02X%02X' -draw 'rectangle %d,%d %d,%d'", skinr(c), sking(r), 160, cols[c], rows[r], cols[c + 1] - 1, rows[r + 1] - 1);
        add(cell);
    }
    fixedstring dest;
    formatstring(dest, " PNG32:'%s'", file);
    add(dest);
    cmd.add('\0');
    return system(cmd.getbuf()) == 0;
}

// Files of formats the image library reads and the game does not, each
// declaring a huge image in a few bytes: a GIF of 16384 x 16384 pixels, whose
// decoder crashed on it, and an XCF of 16000 x 16000 that is decoded whole
// (a gigabyte) before any size check after decoding.
static inline void hugegif(vector<uchar> &out)
{
    static const uchar gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00,
        0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40, 0x00,
        0x02, 0x02, 0x44, 0x01, 0x00, 0x3B,
    };
    out.setsize(0);
    out.put(gif, int(sizeof(gif)));
}

static inline void hugexcf(vector<uchar> &out)
{
    static const uchar xcf[] = {
        'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e', 0,
        0x00, 0x00, 0x3E, 0x80, 0x00, 0x00, 0x3E, 0x80, 0x00, 0x00, 0x00, 0x00,
        // no properties, no layers, no channels
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    out.setsize(0);
    out.put(xcf, int(sizeof(xcf)));
}

#endif
