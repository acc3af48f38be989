// Hostile gzip data through the reader every map and demo loader uses.
#include "stream.h"

namespace {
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    memstream src(data, size);
    stream *f = opengzfile(NULL, "rb", &src);
    if(!f) return 0;
    uchar buf[4096];
    // bounded output keeps a decompression bomb from stalling the run
    int total = 0;
    for(int n; total < (1 << 20) && (n = f->read(buf, sizeof(buf))) > 0;) total += n;
    f->damaged();
    f->getcrc();
    f->tell();
    delete f;

    memstream again(data, size);
    f = opengzfile(NULL, "rb", &again);
    if(!f) return 0;
    if(f->read(buf, 300) == 300 && f->seek(10, SEEK_SET)) f->seek(5000, SEEK_CUR);
    f->seek(0, SEEK_SET);
    char line[64];
    while(f->getline(line, sizeof(line)) && f->tell() < (1 << 16));
    f->damaged();
    delete f;
    return 0;
}
