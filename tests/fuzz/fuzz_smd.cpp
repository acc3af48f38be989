// smd files as the model loader reads them, first as a mesh, then as an
// animation of the skeleton the mesh gave, then the group prepared and posed,
// and the box of a map-model entity of it taken.
#include "engine.h"
#include "smd.h"
#include "walkskel.h"
#include "mapmodelbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int len = int(min(size, size_t(1) << 20));
    smd::smdmeshgroup g;
    g.shareskeleton(NULL);
    if(!loadsmdmeshdata(g, (const char *)data, len, "fuzz.smd")) return 0;
    loadsmdanimdata(g, (const char *)data, len, "fuzz.smd");
    walkskel(g);
    mapmodelbox<smd>(g, int(size % 360));
    return 0;
}
