// What the fuzz targets share: streams over memory, so an input costs no file
// work, and a scratch folder under the build directory for what must be a file.
#ifndef BRIM_FUZZ_FUZZSTREAMS_H
#define BRIM_FUZZ_FUZZSTREAMS_H

#include "stream.h"

#include <zlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// A read-only seekable stream over the fuzzer's bytes.
struct memstream : stream
{
    const uchar *data;
    offset len, pos;
    memstream(const uchar *data, size_t len) : data(data), len(offset(len)), pos(0) {}
    bool close() { return true; }
    bool end() { return pos >= len; }
    offset tell() { return pos; }
    bool seek(offset off, int whence)
    {
        offset to = whence == SEEK_SET ? off : whence == SEEK_CUR ? pos + off : len + off;
        if(to < 0 || to > len) return false;
        pos = to;
        return true;
    }
    int read(void *buf, int n)
    {
        int got = int(min(offset(n), len - pos));
        if(got <= 0) return 0;
        memcpy(buf, data + pos, got);
        pos += got;
        return got;
    }
};

// Collects what is written; kept between inputs so its buffer is not allocated again.
struct memsink : stream
{
    vector<uchar> buf;
    bool close() { return true; }
    bool end() { return true; }
    offset tell() { return buf.length(); }
    int write(const void *src, int n)
    {
        buf.put((const uchar *)src, n);
        return n;
    }
};

// Compresses the bytes into the sink as gzip data, the way a file on disk would hold them.
static inline bool gzipinto(memsink &out, const uchar *data, size_t size)
{
    out.buf.setsize(0);
    stream *z = opengzfile(NULL, "wb", &out, 1);
    if(!z) return false;
    if(size) z->write(data, int(size));
    z->close();
    delete z;
    return true;
}

// The same bytes as gzip data in stored blocks, framed by hand: the reader
// takes the same path as for compressed data, while a compressor's set-up
// (hundreds of kilobytes allocated and cleared) would cost more than most
// inputs do.
static inline void gzipstored(memsink &out, const uchar *data, size_t size)
{
    static const uchar header[] = { 0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3 };
    out.buf.setsize(0);
    out.buf.put(header, sizeof(header));
    size_t done = 0;
    do
    {
        uint n = uint(min(size - done, size_t(0xFFFF)));
        uchar block[5] = { uchar(done + n >= size), uchar(n), uchar(n >> 8), uchar(~n), uchar(~n >> 8) };
        out.buf.put(block, sizeof(block));
        if(n) out.buf.put(data + done, int(n));
        done += n;
    } while(done < size);
    uint crc = uint(crc32(0, data, uInt(size))), len = uint(size);
    uchar trailer[8] = { uchar(crc), uchar(crc >> 8), uchar(crc >> 16), uchar(crc >> 24),
                         uchar(len), uchar(len >> 8), uchar(len >> 16), uchar(len >> 24) };
    out.buf.put(trailer, sizeof(trailer));
}

// Makes a fresh folder under the build directory's fuzz folder and returns
// its name. It is removed at exit; a run that aborts leaves it there, inside
// the build tree, instead of in /tmp.
static inline const char *fuzzscratch(const char *name)
{
    static fixedstring dir;
    mkdir(BRIM_FUZZ_DIR "/scratch", 0777);
    formatstring(dir, "%s/scratch/%s-XXXXXX", BRIM_FUZZ_DIR, name);
    if(!mkdtemp(dir)) abort();
    atexit([] {
        formatfixedstring(cmd)("rm -rf '%s'", dir);
        if(system(cmd)) {}
    });
    return dir;
}

// Moves into a fresh scratch folder holding a few of the built maps without
// their configurations, and the built models: a map change there loads a
// small world and no textures, the models a start of a game loads are read
// once, and a name not among the maps gives an empty world, as on a client
// that lacks the map. The program, corpus and artifact paths must then be
// given absolute, since a merge runs the program again from there.
static inline void fuzzmaps(const char *name)
{
    if(chdir(fuzzscratch(name))) abort();
    mkdir("packages", 0777);
    mkdir("packages/base", 0777);
    if(symlink(BRIM_SOURCE_DIR "/packages/models", "packages/models")) {}
    static const char *const maps[] = { "items", "ctf2", "capture2" };
    for(const char *map : maps)
    {
        formatfixedstring(from)("%s/packages/base/%s.ogz", BRIM_SOURCE_DIR, map);
        formatfixedstring(to)("packages/base/%s.ogz", map);
        FILE *in = fopen(from, "rb"), *out = in ? fopen(to, "wb") : NULL;
        // without it every map change would give an empty world, and no run would say so
        if(!out) { fprintf(stderr, "cannot copy %s to the scratch folder\n", from); abort(); }
        char buf[4096];
        for(size_t n; out && (n = fread(buf, 1, sizeof(buf), in)) > 0;) fwrite(buf, 1, n, out);
        if(out) fclose(out);
        if(in) fclose(in);
    }
}

#endif
