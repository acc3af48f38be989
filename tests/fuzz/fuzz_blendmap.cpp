// A downloaded map's blend-map block: read into the tree, sampled across the
// map through a cache, merged and written again.
#include "engine.h"
#include "fuzzstreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1) return 0;
    // the first byte picks the world, 2^9 to 2^16
    worldscale = 9 + data[0] % 8;
    worldsize = 1 << worldscale;
    memstream f(data + 1, size - 1);
    loadblendmap(&f, 1);
    BlendMapCache *c = newblendmapcache();
    uint sum = 0;
    for(int i = 0; i < 64; i++)
    {
        ivec o(int((i * 2654435761u) % uint(worldsize)), int((i * 40503u) % uint(worldsize)), 0);
        int s = 1 << (i % 8);
        o.x &= ~(s - 1);
        o.y &= ~(s - 1);
        if(setblendmaporigin(c, o, s)) sum += lookupblendmap(c, vec(o.x + s * 0.5f, o.y + s * 0.25f, 0));
    }
    freeblendmapcache(c);
    optimizeblendmap();
    memsink out;
    if(shouldsaveblendmap()) saveblendmap(&out);
    resetblendmap();
    if(sum == 0xFFFFFFFFu) abort();
    return 0;
}
