// Hostile gzip data through the reader every map and demo loader uses.
#include "fuzzstreams.h"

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
