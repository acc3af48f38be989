// A clipboard as a peer sends it: the payload compressed here, so the unpacker
// reads every header and cube form, then packed again; the raw input also goes
// in as compressed bytes, which zlib must refuse or inflate.
#include "engine.h"
#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > 1 << 16) return 0;
    // a payload of many cells only repeats the zeros past its end: keep each input quick
    if(size >= 24)
    {
        double cells = 1;
        loopi(3)
        {
            int s;
            memcpy(&s, data + 12 + 4 * i, 4);
            cells *= s > 0 ? s : 1;
        }
        if(cells > 1 << 9) return 0;
    }
    uLongf bound = compressBound(size);
    uchar *packed = new uchar[bound];
    editinfo *e = NULL;
    if(compress2(packed, &bound, data, size, 1) == Z_OK && unpackeditinfo(e, packed, int(bound), int(size)))
    {
        if(!e || !e->copy) abort();
        int inlen = 0, outlen = 0;
        uchar *again = NULL;
        if(packeditinfo(e, inlen, again, outlen))
        {
            // what packs unpacks to the same length
            editinfo *f = NULL;
            if(!unpackeditinfo(f, again, outlen, inlen) || f->copy->size() != e->copy->size()) abort();
            freeeditinfo(f);
            delete[] again;
        }
    }
    delete[] packed;
    unpackeditinfo(e, data, int(size), 1 << 12);
    freeeditinfo(e);
    if(editinfos.length()) abort();
    return 0;
}
