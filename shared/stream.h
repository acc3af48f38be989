// Byte streams over plain files, gzip and zip members; the file search.
#ifndef BRIM_STREAM_H
#define BRIM_STREAM_H

#include "tools.h"

struct SDL_RWops;

// Writing a file that already exists goes to a temporary name beside it; a
// clean close renames it over the old one. A writer that gives up midway calls
// abandon() before closing (or deleting) the stream: the old file then stays
// as it was and a file that did not exist before is removed.
//
// A reader that must not accept damaged data asks damaged() when it is done:
// a gzip reader reports a truncated stream, corrupt compressed data, and a
// trailer whose CRC or length does not match what was read.
struct stream
{
    typedef long long offset;

    virtual ~stream() {}
    // False when a write, flush or close failed, or the stream was abandoned;
    // a replaced file is then left as it was.
    virtual bool close() = 0;
    virtual bool end() = 0;
    virtual offset tell() { return -1; }
    virtual bool seek(offset pos, int whence = SEEK_SET) { (void)pos; (void)whence; return false; }
    virtual offset size();
    virtual int read(void *buf, int len) { (void)buf; (void)len; return 0; }
    virtual int write(const void *buf, int len) { (void)buf; (void)len; return 0; }
    virtual int getchar() { uchar c; return read(&c, 1) == 1 ? c : -1; }
    virtual bool putchar(int n) { uchar c = uchar(n); return write(&c, 1) == 1; }
    virtual bool getline(char *str, int len);
    virtual bool putstring(const char *str) { int len = int(strlen(str)); return write(str, len) == len; }
    virtual bool putline(const char *str) { return putstring(str) && putchar('\n'); }
    virtual int printf(const char *fmt, ...) PRINTFARGS(2, 3) { (void)fmt; return -1; }
    virtual uint getcrc() { return 0; }
    // True once the data read so far turned out truncated or corrupt. A gzip
    // reader that has not yet met the end of its data looks ahead (without
    // producing output) so a bad trailer right after the last read is seen.
    virtual bool damaged() { return false; }
    // Drops what is being written: close() then keeps nothing and returns
    // false. A gzip writer passes this on to the stream it writes to.
    virtual void abandon() {}

    // Fixed-width little-endian values; a short read gives 0.
    template<class T> int put(const T *v, int n) { return write(v, n * int(sizeof(T))) / int(sizeof(T)); }
    template<class T> bool put(T n) { return write(&n, sizeof(n)) == int(sizeof(n)); }
    template<class T> bool putlil(T n) { return put<T>(lilswap(n)); }
    template<class T> bool putbig(T n) { return put<T>(bigswap(n)); }
    template<class T> int get(T *v, int n) { return read(v, n * int(sizeof(T))) / int(sizeof(T)); }
    template<class T> T get() { T n; return read(&n, sizeof(n)) == int(sizeof(n)) ? n : T(0); }
    template<class T> T getlil() { return lilswap(get<T>()); }
    template<class T> T getbig() { return bigswap(get<T>()); }

    SDL_RWops *rwops();
};

// file search
extern char *homedir;
extern vector<char *> packagedirs;
extern char *path(char *s);
extern char *path(const char *s, bool copy);
extern size_t fixpackagedir(char *dir);
extern const char *parentdir(const char *directory);
extern bool fileexists(const char *path, const char *mode);
extern bool createdir(const char *path);
extern const char *sethomedir(const char *dir);
extern const char *addpackagedir(const char *dir);
extern const char *findfile(const char *filename, const char *mode);
extern bool listdir(const char *dir, const char *ext, vector<char *> &files);
extern int listfiles(const char *dir, const char *ext, vector<char *> &files);
extern const char *makerelpath(const char *dir, const char *file, const char *prefix = NULL, const char *cmd = NULL);
// Refuses names from outside that could escape their directory: "..", a leading "/" or "\", or ":".
extern bool validfilename(const char *name);

// opening; a name opened for writing must pass validfilename, so nothing is
// written outside the home directory (or the working directory without one)
extern stream *openrawfile(const char *filename, const char *mode);
extern stream *openzipfile(const char *filename, const char *mode);
extern stream *openfile(const char *filename, const char *mode);
extern stream *opentempfile(const char *filename, const char *mode);
extern stream *opengzfile(const char *filename, const char *mode, stream *file = NULL, int level = 9);
extern char *loadfile(const char *fn, int *size);

// zip archives
extern bool addzip(const char *name, const char *mount = NULL, const char *strip = NULL);
extern bool removezip(const char *name);
extern bool findzipfile(const char *filename);
extern int listzipfiles(const char *dir, const char *ext, vector<char *> &files);

#endif
