// Hostile map files through load_world, the reader maps from peers take, over
// streams in memory. Input that is not gzip data is compressed first, so
// mutations reach the map reader itself; gzip input is read as it is.
#include "engine.h"
#include "fuzzclient.h"
#include "fuzzstreams.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    // load messages would drown the fuzzer's own output
    if(!freopen("/dev/null", "w", stdout)) abort();
    // T-joints only mend cracks on screen, which no input here reaches; the
    // renderer sets this too where the GL lacks what they need
    filltjoints = 0;
    // a map start places the local player, whom the program makes first
    game::initclient();
    camera1 = player = game::iterdynents(0);
    fuzzbaseworld();
    // the names are the same for every input
    setmapfilenames("fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static memsink packed;
    const uchar *bytes = data;
    if(!(size >= 2 && data[0] == 0x1F && data[1] == 0x8B))
    {
        // tens of thousands of virtual slots run the same code as a few, only slower
        if(size >= 40 && !memcmp(data, "OCTA", 4) && (data[36] | data[37] << 8 | data[38] << 16 | uint(data[39]) << 24) > 1024) return 0;
        if(!gzipinto(packed, data, size)) return 0;
        bytes = packed.buf.getbuf();
        size = packed.buf.length();
    }
    memstream src(bytes, size);
    stream *gz = opengzfile(NULL, "rb", &src);
    if(!gz) return 0;
    load_world(gz, "fuzz");
    clearconsole();
    fuzzbaseworld();
    return 0;
}
