// Hostile virtual-slot blocks through the reader the map loader calls: the
// first byte is the header's count, signed, so every input stays at 127
// slots at most and runs quick (large counts and the limit are a
// unit test); the rest is the block.
#include "engine.h"
#include "fuzzstreams.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    // repair messages would drown the fuzzer's own output
    if(!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1 || size > (1 << 16)) return 0;
    int count = (signed char)data[0];
    memstream f(data + 1, size - 1);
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
