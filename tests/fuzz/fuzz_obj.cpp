// obj files as the model loader reads them, then every frame and index walked
// and the box of a map-model entity of it taken.
#include "engine.h"
#include "obj.h"
#include "walkgroup.h"
#include "mapmodelbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int len = int(min(size, size_t(INT_MAX)));
    float smooth = len & 1 ? 0.5f : 2.0f;
    obj::objmeshgroup g;
    if(!loadobjdata(g, (const char *)data, len, "fuzz.obj", smooth)) return 0;
    walkgroup(g);
    mapmodelbox<obj>(g, int(size % 360));
    return 0;
}
