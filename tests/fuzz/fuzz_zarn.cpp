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
    // an import without a game starts one on the built-in server: started here
    // once, so no input allocates what the rest of the run keeps
    localconnect();
    emptymap(12, true, NULL, false);
    return 0;
}

static int readint(const uint8_t *p) { return int(uint(p[0]) | uint(p[1]) << 8 | uint(p[2]) << 16 | uint(p[3]) << 24); }

// What the grid's squares say about the heights the import builds.
struct gridsquare { int type, floor, ceil, vdelta; };

// Reads the squares as the importer does; false where the importer would
// stop, which leaves the squares not read solid.
static bool readsquares(const uint8_t *p, const uint8_t *end, int version, gridsquare *grid, int n)
{
    loopk(n) grid[k] = gridsquare{ 0, 0, 16, 0 };
    const gridsquare *prev = NULL;
    for(int k = 0; k < n; k++)
    {
        if(p >= end) return false;
        int code = *p++;
        if(code == 255)
        {
            if(p >= end || !prev) return false;
            int run = *p++;
            if(!run) { k--; continue; }
            if(k + run > n) return false;
            loopi(run) grid[k + i] = *prev;
            k += run - 1;
        }
        else if(code == 254)
        {
            if(!prev) return false;
            grid[k] = *prev;
            p += 2;
        }
        else if(code == 0)
        {
            grid[k] = gridsquare{ 0, 0, 16, p + 1 < end ? p[1] : 0 };
            p += 2 + (version <= 2 ? 2 : 0);
        }
        else if(code <= 5)
        {
            if(end - p < 2) return false;
            gridsquare &s = grid[k];
            s.type = code;
            s.floor = (signed char)p[0];
            s.ceil = (signed char)p[1];
            if(s.floor >= s.ceil) s.floor = s.ceil - 1;
            p += 5 + (version <= 2 ? 2 : 0);
            s.vdelta = p < end ? *p : 0;
            p += 1 + (version >= 2 ? 1 : 0) + (version >= 5 ? 1 : 0);
        }
        else return false;
        prev = &grid[k];
    }
    return true;
}

// Bigger inputs than these only run the same code for longer: grids past 4
// squares a side (up to 2^9, past which the importer refuses them at once);
// heights far apart, as every column is built from the lowest floor to the
// highest ceiling; many entities; entities outside the open part of their
// square (lights are not dropped), which stand in solid ground and fall through
// it a step at a time, mostly to the bottom of the world; and columns across
// the boundaries of the world's largest octants, which the import builds down
// to edge 4 on each side: heights on both sides of 0, and open squares on the
// first row or column (one alone still reaches the squares beyond the grid).
static bool smallenough(const uint8_t *data, size_t size)
{
    if(size < 20) return true;
    int scale = readint(data + 12), numents = readint(data + 16), version = readint(data + 4);
    if((scale > 2 && scale <= 9) || numents > 4) return false;
    if((memcmp(data, "ZARN", 4) && memcmp(data, "VOLT", 4)) || scale < 1 || scale > 2 || numents < 0) return true;
    size_t first = 916 + (version >= 4 ? 64 : 0), squares = first + 12 * size_t(numents);
    if(squares > size) return true;
    int n = 1 << scale;
    gridsquare grid[16];
    readsquares(data + squares, data + size, version, grid, n * n);
    int open = 0, lowedge = 0;
    loopi(n * n) if(grid[i].type) open++;
    loopi(n) if(grid[i].type || grid[i * n].type) lowedge++;
    if(lowedge && open > 1) return false;
    // a slope lowers its floor or raises its ceiling by its corners' deltas
    int lo = 128, hi = -128;
    loop(y, n) loop(x, n)
    {
        const gridsquare &s = grid[x + y * n];
        if(s.type == 0) continue;
        int delta = 255;
        loop(j, 2) loop(i, 2) delta = min(delta, grid[min(x + i, n - 1) + min(y + j, n - 1) * n].vdelta);
        lo = min(lo, s.floor - (s.type == 2 ? delta / 4 : 0));
        hi = max(hi, s.ceil + (s.type == 3 ? delta / 4 : 0));
    }
    // heights on both sides of 0 build their columns in both halves of the world
    if(hi - lo > 16 || (lo < 1 && hi > -2)) return false;
    bool skipents = !memcmp(data, "VOLT", 4) || version > 5;
    if(skipents) return true;
    loopi(numents)
    {
        const uint8_t *e = data + first + 12 * i;
        int x = short(e[0] | e[1] << 8), y = short(e[2] | e[3] << 8), z = short(e[4] | e[5] << 8);
        if(x < 0 || y < 0 || x >= n || y >= n) return false;
        const gridsquare &s = grid[x + y * n];
        if(e[8] != 1 && (s.type == 0 || z < s.floor || z > s.ceil)) return false;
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
