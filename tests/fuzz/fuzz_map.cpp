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

// Tens of thousands of virtual slots run the same code as a few, only slower;
// a count no map can hold is refused by the header, at no cost.
static bool toomanyvslots(const uchar *header, int len)
{
    if(len < 40 || memcmp(header, "OCTA", 4)) return false;
    uint n = header[36] | header[37] << 8 | header[38] << 16 | uint(header[39]) << 24;
    return n > 1024 && n <= MAXVSLOTS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static memsink packed;
    const uchar *bytes = data;
    if(!(size >= 2 && data[0] == 0x1F && data[1] == 0x8B))
    {
        if(toomanyvslots(data, int(min(size, size_t(40))))) return 0;
        gzipstored(packed, data, size);
        bytes = packed.buf.getbuf();
        size = packed.buf.length();
    }
    else
    {
        // gzip data is held to the same bound, read from the header it unpacks to
        memstream peek(bytes, size);
        stream *gz = opengzfile(NULL, "rb", &peek);
        if(gz)
        {
            uchar header[40];
            int len = gz->read(header, sizeof(header));
            delete gz;
            if(toomanyvslots(header, len)) return 0;
        }
    }
    memstream src(bytes, size);
    stream *gz = opengzfile(NULL, "rb", &src);
    if(!gz) return 0;
    load_world(gz, "fuzz");
    clearconsole();
    fuzzbaseworld();
    return 0;
}
