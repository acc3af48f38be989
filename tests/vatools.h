// Helpers shared by the vertex-array tests: block worlds built cell by cell
// and the triangles of the built arrays, read back the way the OBJ export
// reads them.
#ifndef BRIM_TEST_VATOOLS_H
#define BRIM_TEST_VATOOLS_H

#include "imagetools.h"
#include "unit/octatest.h"

struct vatri
{
    vec v[3];
    int tex;
};

// the opaque triangles of every array, positions from bytes 0..11 of each vertex
static inline void readtris(vector<vatri> &tris)
{
    tris.setsize(0);
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        ushort *idx = NULL;
        uchar *verts = NULL;
        if(!readva(va, idx, verts)) continue;
        int k = 0;
        loopj(va->numtexs)
        {
            const elementset &es = va->elementsets[j];
            for(int n = 0; n + 2 < es.length[1]; n += 3, k += 3)
            {
                vatri &t = tris.add();
                t.tex = es.texture;
                loopl(3) memcpy(&t.v[l], verts + (idx[k + l] - va->vertoffset) * sizeof(vertex), sizeof(vec));
            }
        }
        delete[] idx;
        delete[] verts;
    }
}

// A world of 16-unit cells: a room cell is empty (sometimes split into
// empty eighths), any other cell solid and split at random into solid 8s
// and 4s, so every solid face borders solid or a wholly empty cell.
typedef bool (*roomfunc)(int x, int y, int z, int cells);

static inline void buildcells(uint seed, int scale, roomfunc room)
{
    resetworld(scale, FACE_SOLID);
    testrng r(seed);
    int cells = worldsize / 16;
    loop(z, cells) loop(y, cells) loop(x, cells)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(x * 16, y * 16, z * 16, 16, ro, rsize);
        bool empty = room(x, y, z, cells);
        if(empty) emptyfaces(c);
        else
        {
            solidfaces(c);
            loopi(6) c.texture[i] = ushort(1 + r.below(3));
        }
        if(r.below(2))
        {
            loopi(8)
            {
                cube &e = lookupcube(x * 16 + (i & 1) * 8, y * 16 + ((i >> 1) & 1) * 8, z * 16 + ((i >> 2) & 1) * 8, 8, ro, rsize);
                if(!empty && r.below(3) == 0) lookupcube(ro.x + 4 * r.below(2), ro.y + 4 * r.below(2), ro.z + 4 * r.below(2), 4, ro, rsize);
                (void)e;
            }
        }
    }
}

// the leaf holding the point, found by walking the children directly
static inline cube &leafat(int x, int y, int z)
{
    int scale = worldscale - 1;
    cube *c = &worldroot[((x >> scale) & 1) | (((y >> scale) & 1) << 1) | (((z >> scale) & 1) << 2)];
    while(c->children)
    {
        scale--;
        c = &c->children[((x >> scale) & 1) | (((y >> scale) & 1) << 1) | (((z >> scale) & 1) << 2)];
    }
    return *c;
}

static inline bool solidat(int x, int y, int z)
{
    if(x < 0 || y < 0 || z < 0 || x >= worldsize || y >= worldsize || z >= worldsize) return false;
    return !isempty(leafat(x, y, z));
}

#endif
