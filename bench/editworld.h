// The world the editing benchmarks work on: solid 8-unit cells over a 256 x
// 256 x 128 block in the low corner, faces in seven slots, some sloped, so
// every edit has work to do.
#ifndef BRIM_BENCH_EDITWORLD_H
#define BRIM_BENCH_EDITWORLD_H

#include "localplayer.h"

static inline void editworld()
{
    static bool made = false;
    if(!made)
    {
        made = true;
        localplayer();
        emptymap(10, true, NULL, false);
    }
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    for(int x = 0; x < 256; x += 8) for(int y = 0; y < 256; y += 8) for(int z = 0; z < 128; z += 8)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, z, 8, ro, rs);
        solidfaces(c);
        if(((x ^ y ^ z) >> 3) & 1) c.edges[8] = edgemake(0, 6);
        loopk(6) c.texture[k] = ushort(1 + ((x + y + z) >> 3) % 7);
    }
    allchanged();
    editmode = true;
    pruneundos(0);
}

#endif
