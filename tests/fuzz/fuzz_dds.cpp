// DDS files as the texture loader reads them.
#include "engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ImageData d;
    if(parsedds(data, int(min(size, size_t(INT_MAX))), d))
    {
        // every level the header announced must lie inside the buffer
        uint sum = 0;
        int n = d.calcsize();
        for(int i = 0; i < n; i++) sum += d.data[i];
        if(sum == 0xFFFFFFFFu) abort();
    }
    return 0;
}
