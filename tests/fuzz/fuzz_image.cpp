// Image files through the decoder the texture loader calls, over streams in
// memory. The first byte picks the name's extension, which decides TGA; the
// rest is the file, whatever its content: the decoder must refuse what the
// game does not read.
#include "engine.h"
#include "fuzzstreams.h"
#include <SDL.h>

// what the decoder takes for a TGA: no other format's signature
static bool signedimage(const uchar *d, size_t n)
{
    if(n >= 8 && !memcmp(d, "\x89PNG\r\n\x1a\n", 8)) return true;
    if(n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return true;
    return n >= 2 && d[0] == 'B' && d[1] == 'M';
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1 || size > (1 << 18)) return 0;
    static const char * const names[] = { "fuzz.png", "fuzz.jpg", "fuzz.bmp", "fuzz.tga" };
    const char *name = names[data[0] & 3];
    bool tga = (data[0] & 3) == 3 && !signedimage(data + 1, size - 1);
    // SDL_image reads a TGA pixel by pixel for all it declares: large ones are the same code, slower
    if(tga && size >= 17 && llong(data[13] | data[14] << 8) * (data[15] | data[16] << 8) > 256 * 256) return 0;
    memstream f(data + 1, size - 1);
    SDL_Surface *s = decodesurface(&f, name);
    clearconsole();
    if(!s) return 0;
    if(s->w > MAXIMAGESIZE || s->h > MAXIMAGESIZE) abort();
    ImageData d;
    d.wrap(s);
    // every row the surface claims must be readable
    uint sum = 0;
    loop(y, d.h) loopi(d.w * d.bpp) sum += d.data[y * d.pitch + i];
    if(sum == 0xFFFFFFFFu) abort();
    return 0;
}
