// The box a map-model entity of an accepted mesh group takes in the world, the
// way a map load asks for it: the group as the one part of a model in a slot.
#ifndef BRIM_FUZZ_MAPMODELBOX_H
#define BRIM_FUZZ_MAPMODELBOX_H

#include "vertmodel.h"
#include "skelmodel.h"

static inline int groupverts(vertmodel::vertmeshgroup &g) { int n = 0; loopv(g.meshes) n += ((vertmodel::vertmesh *)g.meshes[i])->numverts; return n; }
static inline int groupverts(skelmodel::skelmeshgroup &g) { int n = 0; loopv(g.meshes) n += ((skelmodel::skelmesh *)g.meshes[i])->numverts; return n; }

template<class M, class G> static inline void mapmodelbox(G &g, int yaw)
{
    M m("fuzz");
    m.addpart().meshes = &g;
    if(mapmodels.empty()) mapmodels.add();
    mapmodels[0].m = &m;
    extentity e;
    e.type = ET_MAPMODEL;
    e.o = vec(512, 512, 512);
    e.attr1 = short(yaw);
    e.attr2 = 0;
    ivec o, r;
    if(!getentboundingbox(e, o, r)) abort();
    // no vertex: the empty box at the entity
    if(!groupverts(g) && (o != ivec(511, 511, 511) || r != ivec(2, 2, 2))) abort();
    mapmodels[0].m = NULL;
}

#endif
