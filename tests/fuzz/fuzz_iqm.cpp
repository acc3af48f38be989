// iqm files as the model loader reads them, meshes and animations, then the
// group prepared and posed.
#include "engine.h"
#include "iqm.h"
#include "walkskel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int len = int(min(size, size_t(1) << 24));
    iqm::iqmmeshgroup g;
    g.shareskeleton(NULL);
    if(!loadiqmdata(g, data, len, "fuzz.iqm", true, true)) return 0;
    walkskel(g);
    return 0;
}
