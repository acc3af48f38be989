// Texture names with pixel commands, applied to a small image in a scratch
// home directory, found the way a slot's texture is.
#include "engine.h"
#include "fuzzstreams.h"

static const char *imagename = "fuzz_texname.png";

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    sethomedir(fuzzscratch("texname"));
    ImageData img(9, 7, 4);
    loopi(9 * 7 * 4) img.data[i] = uchar(i * 37);
    savepng(imagename, img);
    // without the image every input would end in the file search and reach no pixel code
    ImageData d;
    formatfixedstring(name)("<mad:2/1/0.5,0.1><rotate:1><normal:2><thumbnail:4,3>%s", imagename);
    if(!texturedata(d, name, NULL, false) || !d.data)
    {
        fprintf(stderr, "%s does not load from %s\n", imagename, homedir);
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > 200) return 0;
    fixedstring name;
    size_t len = 0;
    for(size_t i = 0; i < size && len < 200; i++) if(data[i]) name[len++] = char(data[i]);
    name[len] = '\0';
    concatstring(name, imagename);
    ImageData d;
    int compress = 0;
    texturedata(d, name, NULL, false, &compress);
    return 0;
}
