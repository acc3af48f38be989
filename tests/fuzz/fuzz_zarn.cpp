// Legacy grid maps through the importer, over streams in memory. The input is
// the file's content, which the harness compresses as the importer reads it.
#include "engine.h"
#include "fuzzstreams.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    // import messages would drown the fuzzer's own output
    if(!freopen("/dev/null", "w", stdout)) abort();
    // T-joints only mend cracks on screen, which no input here reaches; the
    // renderer sets this too where the GL lacks what they need
    filltjoints = 0;
    // a map start places the local player, whom the program makes first
    game::initclient();
    camera1 = player = game::iterdynents(0);
    emptymap(12, true, NULL, false);
    return 0;
}

static int readint(const uint8_t *p) { return int(uint(p[0]) | uint(p[1]) << 8 | uint(p[2]) << 16 | uint(p[3]) << 24); }

// Bigger inputs than these only run the same code for longer: grids past 4
// squares a side (up to 2^9, past which the importer refuses them at once),
// many entities, and entities off the grid, which stand in solid ground and
// fall through it a step at a time to the bottom of the world.
static bool smallenough(const uint8_t *data, size_t size)
{
    if(size < 20) return true;
    int scale = readint(data + 12), numents = readint(data + 16), version = readint(data + 4);
    if((scale > 2 && scale <= 9) || numents > 4) return false;
    if(memcmp(data, "ZARN", 4) || version > 5 || scale < 0 || scale > 2) return true;
    size_t first = 916 + (version >= 4 ? 64 : 0);
    for(int i = 0; i < numents && first + 12 * (i + 1) <= size; i++)
    {
        const uint8_t *e = data + first + 12 * i;
        int x = short(e[0] | e[1] << 8), y = short(e[2] | e[3] << 8);
        if(x < 0 || y < 0 || x >= 1 << scale || y >= 1 << scale) return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(!smallenough(data, size)) return 0;
    static memsink packed;
    if(!gzipinto(packed, data, size)) return 0;
    memstream src(packed.buf.getbuf(), packed.buf.length());
    stream *gz = opengzfile(NULL, "rb", &src);
    if(!gz) return 0;
    load_zarn_world(gz, "fuzz");
    // An import leaves its world behind; giving it back now, down to one block
    // each time, frees what this input allocated, so libFuzzer sees no growth
    // to check for leaks by running the input again. The next import starts
    // with a new map of its own, so this one is not drawn.
    if(allocnodes > 1 || entities::getents().length())
    {
        resetmap();
        freeocta(worldroot);
        worldroot = newcubes(FACE_EMPTY);
    }
    clearconsole();
    return 0;
}
