// Generated terrain shared by the benchmarks.
#ifndef BRIM_BENCH_TERRAIN_H
#define BRIM_BENCH_TERRAIN_H

#include "engine.h"

// rolling terrain around the middle of the world, cut into cells of the given edge
static inline void genterrain(int scale, int cell)
{
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = scale;
    worldsize = 1 << scale;
    neighbourdepth = -1;
    loopi(4) solidfaces(worldroot[i]);
    int mid = worldsize / 2, cols = worldsize / cell, amp = 3 * cell;
    // heights in eighths of a cell, at the cell corners
    vector<int> h;
    loop(j, cols + 1) loop(i, cols + 1)
    {
        float f = sinf(i * 0.21f) * cosf(j * 0.17f) + 0.5f * sinf((i + 2 * j) * 0.05f);
        h.add(int(f * amp * 8 / cell) + mid * 8 / cell);
    }
    loop(j, cols) loop(i, cols)
    {
        int c[2][2] = { { h[j * (cols + 1) + i], h[(j + 1) * (cols + 1) + i] }, { h[j * (cols + 1) + i + 1], h[(j + 1) * (cols + 1) + i + 1] } };
        int lo = min(min(c[0][0], c[0][1]), min(c[1][0], c[1][1])) / 8, hi = (max(max(c[0][0], c[0][1]), max(c[1][0], c[1][1])) + 7) / 8;
        int from = min(lo, mid / cell), to = max(hi, mid / cell);
        for(int k = from; k < to; k++)
        {
            bool below = k < lo, above = k >= hi;
            // the root halves already hold solid below the middle and air above it
            if((below && k < mid / cell) || (above && k >= mid / cell)) continue;
            ivec ro;
            int rsize;
            cube &cu = lookupcube(i * cell, j * cell, k * cell, cell, ro, rsize);
            if(below) { solidfaces(cu); continue; }
            if(above) { emptyfaces(cu); continue; }
            solidfaces(cu);
            loop(x, 2) loop(y, 2)
            {
                ivec p(8 * x, 8 * y, clamp(c[x][y] - 8 * k, 0, 8));
                cu.edges[8 + 2 * y + x] = uchar((cu.edges[8 + 2 * y + x] & 0x0F) | (p.z << 4));
            }
            if(!cu.edges[8] && !cu.edges[9] && !cu.edges[10] && !cu.edges[11]) emptyfaces(cu);
            else loopl(6) cu.texture[l] = ushort(1 + ((i / 8 + j / 8) & 1));
        }
    }
}

#endif
