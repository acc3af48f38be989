// What the fuzz targets do with a mesh group the reader accepted: walk every
// frame, tag and index the way drawing and bounds do.
#ifndef BRIM_FUZZ_WALKGROUP_H
#define BRIM_FUZZ_WALKGROUP_H

#include "vertmodel.h"

static inline void walkgroup(vertmodel::vertmeshgroup &g)
{
    matrix3x4 m;
    m.identity();
    vec bbmin(1e16f), bbmax(-1e16f);
    // frames without vertices may be many; a few hundred reach every record kind
    int frames = min(g.numframes, 256);
    loopv(g.meshes) loop(f, frames) g.meshes[i]->calcbb(f, bbmin, bbmax, m);
    loopi(frames * g.numtags) if(g.tags[i].name && !g.tags[i].name[0]) abort();
    // the static and animated builds read every index the triangles hold
    g.genvbo(true, false, g.vbocache[0]);
}

#endif
