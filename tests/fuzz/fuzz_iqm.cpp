// iqm files as the model loader reads them, meshes and animations, then the
// group prepared and posed, and the box of a map-model entity of it taken.
#include "engine.h"
#include "iqm.h"
#include "walkskel.h"
#include "mapmodelbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int len = int(min(size, size_t(1) << 24));
    iqm::iqmmeshgroup g;
    g.shareskeleton(NULL);
    if(!loadiqmdata(g, data, len, "fuzz.iqm", true, true)) return 0;
    walkskel(g);
    mapmodelbox<iqm>(g, int(size % 360));
    return 0;
}
