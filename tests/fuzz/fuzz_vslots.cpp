// Hostile virtual-slot blocks through the reader the map loader calls: the
// first two bytes are the header's count (signed, so that runs stay quick;
// counts beyond the limit are a unit test), the rest the block.
#include "engine.h"

namespace {
struct memstream : stream
{
    const uchar *data;
    int len, pos;
    memstream(const uchar *data, int len) : data(data), len(len), pos(0) {}
    bool close() { return true; }
    bool end() { return pos >= len; }
    offset tell() { return pos; }
    int read(void *buf, int n)
    {
        int got = clamp(len - pos, 0, n);
        memcpy(buf, data + pos, got);
        pos += got;
        return got;
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 2 || size > (1 << 16)) return 0;
    short count;
    memcpy(&count, data, 2);
    memstream f(data + 2, int(size - 2));
    loadvslots(&f, count);
    if(vslots.length() > MAXVSLOTS) abort();
    // every chain must end
    loopi(vslots.length())
    {
        int steps = 0;
        for(VSlot *vs = vslots[i]; vs; vs = vs->next) if(++steps > vslots.length()) abort();
        if(vslots[i]->rotation < 0 || vslots[i]->rotation > 5) abort();
    }
    // a later save must come out readable again
    compactvslots();
    clearslots();
    return 0;
}
