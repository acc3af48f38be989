// md3 files as the model loader reads them, then every frame and index walked
// and the box of a map-model entity of it taken.
#include "engine.h"
#include "md3.h"
#include "walkgroup.h"
#include "mapmodelbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int len = int(min(size, size_t(INT_MAX)));
    md3::md3meshgroup g;
    if(!loadmd3data(g, data, len, "fuzz.md3")) return 0;
    walkgroup(g);
    mapmodelbox<md3>(g, int(size % 360));
    return 0;
}
