// Hostile map files through load_world, the reader maps from peers take, over
// streams in memory. Input that is not gzip data is wrapped as gzip first, so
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

// Counts past the bounds below run the same code as counts within them, only
// slower. Virtual slots are made even with no data to read, so any input may
// ask for tens of thousands; a count no map can hold, or a version past ours,
// is refused by the header at no cost. Variables cost only what the data
// holds, which a gzip input can make a megabyte of; a plain one holds a few
// hundred at most. The fields only stand at these offsets from the version
// that added them.
static bool overbounds(const uchar *header, int len, bool packed)
{
    if(len < 40 || memcmp(header, "OCTA", 4)) return false;
    int version = int(lil32(header + 4));
    if(version > MAPVERSION) return false;
    uint vslots = lil32(header + 36), vars = lil32(header + 32);
    if(version >= 30 && vslots > 1024 && vslots <= MAXVSLOTS) return true;
    return packed && version >= 29 && vars > 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static memsink packed;
    const uchar *bytes = data;
    if(!(size >= 2 && data[0] == 0x1F && data[1] == 0x8B))
    {
        if(overbounds(data, int(min(size, size_t(40))), false)) return 0;
        gzipstored(packed, data, size);
        bytes = packed.buf.getbuf();
        size = packed.buf.length();
    }
    else
    {
        // gzip data is held to the bounds by the header it unpacks to
        memstream peek(bytes, size);
        stream *gz = opengzfile(NULL, "rb", &peek);
        if(gz)
        {
            uchar header[40];
            int len = gz->read(header, sizeof(header));
            delete gz;
            if(overbounds(header, len, true)) return 0;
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
