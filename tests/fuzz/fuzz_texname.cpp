// Texture names with pixel commands, applied to a small image on disk.
#include "engine.h"
#include <unistd.h>

static const char *imagefile()
{
    static fixedstring name = "";
    if(!name[0])
    {
        formatstring(name, "/tmp/fuzz_texname_%d.png", int(getpid()));
        ImageData img(9, 7, 4);
        loopi(9 * 7 * 4) img.data[i] = uchar(i * 37);
        savepng(name, img);
    }
    return name;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > 200) return 0;
    fixedstring name;
    size_t len = 0;
    for(size_t i = 0; i < size && len < 200; i++) if(data[i]) name[len++] = char(data[i]);
    name[len] = '\0';
    concatstring(name, imagefile());
    ImageData d;
    int compress = 0;
    texturedata(d, name, NULL, false, &compress);
    return 0;
}
