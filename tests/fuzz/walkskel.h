// What the fuzz targets do with a skeletal group the reader accepted: prepare
// the skeleton, walk every vertex and triangle, and pose frames both ways.
#ifndef BRIM_FUZZ_WALKSKEL_H
#define BRIM_FUZZ_WALKSKEL_H

#include "skelmodel.h"

static inline void walkskel(skelmodel::skelmeshgroup &g)
{
    skelmodel::skeleton &s = *g.skel;
    s.optimize();
    matrix3x4 m;
    m.identity();
    vec bbmin(1e16f), bbmax(-1e16f);
    vector<BIH::tri> tris[2];
    loopv(g.meshes)
    {
        skelmodel::skelmesh &mesh = *(skelmodel::skelmesh *)g.meshes[i];
        mesh.calcbb(0, bbmin, bbmax, m);
        mesh.gentris(0, NULL, tris, m);
        loopj(mesh.numverts) if(!g.blendcombos.inrange(mesh.verts[j].blend)) abort();
    }
    loopv(g.blendcombos) loopk(4) if(g.blendcombos[i].weights[k] && g.blendcombos[i].bones[k] >= s.numbones) abort();
    skelmodel::skelpart p;
    p.meshes = &g;
    // a few frames reach every record kind
    loopi(min(s.numframes, 8))
    {
        animmodel::animstate as[3];
        loopk(3)
        {
            as[k].owner = &p;
            as[k].cur.fr1 = i;
            as[k].cur.fr2 = (i + 1) % s.numframes;
            as[k].cur.t = 0.5f;
            as[k].prev = as[k].cur;
            as[k].interp = 0.5f;
        }
        lastmillis++;
        matskel = i & 1;
        s.checkskelcache(&p, as, 10, vec(0, -1, 0));
    }
    s.clearposecache();
    p.meshes = NULL;
}

#endif
