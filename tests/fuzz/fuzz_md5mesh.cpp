// md5mesh files as the model loader reads them, then the group prepared and
// posed, and the box of a map-model entity of it taken.
#include "engine.h"
#include "md5.h"
#include "walkskel.h"
#include "mapmodelbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // past the first meshes a longer file only runs the same code longer
    int len = int(min(size, size_t(1) << 14));
    md5::md5meshgroup g;
    g.shareskeleton(NULL);
    if(!loadmd5meshdata(g, (const char *)data, len, "fuzz.md5mesh", (size & 1) ? 2.0f : 0.5f)) return 0;
    walkskel(g);
    mapmodelbox<md5>(g, int(size % 360));
    return 0;
}
