// obj files as the model loader reads them, then every frame and index walked.
#include "engine.h"
#include "obj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int len = int(min(size, size_t(INT_MAX)));
    float smooth = len & 1 ? 0.5f : 2.0f;
    obj::objmeshgroup g;
    if(!loadobjdata(g, (const char *)data, len, "fuzz.obj", smooth)) return 0;
    matrix3x4 m;
    m.identity();
    vec bbmin(1e16f), bbmax(-1e16f);
    // frames without vertices may be many; a few hundred reach every record kind
    loopv(g.meshes) loop(f, min(g.numframes, 256)) g.meshes[i]->calcbb(f, bbmin, bbmax, m);
    loopi(min(g.numframes, 256) * g.numtags) if(g.tags[i].name && !g.tags[i].name[0]) abort();
    // the static and animated builds read every index the triangles hold
    vertmodel::vbocacheentry &vc = g.vbocache[0];
    g.genvbo(true, false, vc);
    return 0;
}
