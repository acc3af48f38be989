// Helpers shared by the visibility-set tests: the maps the map tool wrote,
// an independent reader of the entry encoding, and the view cells of the tree.
#ifndef BRIM_TEST_PVSTEST_H
#define BRIM_TEST_PVSTEST_H

#include "octatest.h"

// the local player as the camera, made once as the program makes it
static inline void usetoolplayer()
{
    if(!game::iterdynents(0)) game::initclient();
    camera1 = player = game::iterdynents(0);
}

// Loads a map of packages/base as the map tool wrote it, with its vertex arrays built.
static inline bool loadtoolmap(const char *name)
{
    fixedstring file;
    formatstring(file, "%s/packages/base/%s.ogz", BRIM_SOURCE_DIR, name);
    stream *gz = opengzfile(file, "rb");
    if(!gz) return false;
    return load_world(gz, name);
}

static inline void rungenpvs(int threads, int size = 0)
{
    setvar("pvsthreads", threads);
    genpvs(&size);
    setvar("pvsthreads", 1);
}

// one view cell of the tree and the entry it names
struct pvscell { ivec o; int size, index; };

static inline void collectcells(viewcellnode &n, const ivec &o, int size, vector<pvscell> &out)
{
    int csize = size >> 1;
    loopi(8)
    {
        ivec co(i, o, csize);
        if(n.leafmask & (1 << i))
        {
            if(n.children[i].pvs < 0) continue;
            pvscell &c = out.add();
            c.o = co;
            c.size = csize;
            c.index = n.children[i].pvs;
        }
        else collectcells(*n.children[i].node, co, csize, out);
    }
}

static inline void viewcelllist(vector<pvscell> &out)
{
    out.setsize(0);
    if(viewcells) collectcells(*viewcells, ivec(0, 0, 0), worldsize, out);
}

// a box of the world the entry marks hidden
struct hiddenbox { ivec o; int size; };

// Reads the node at byte pos of an entry (node bytes only) covering the region
// at o with children of edge size, the way the format describes it; false when
// an offset leaves the entry.
static inline bool decodenode(const uchar *nodes, int len, int pos, const ivec &o, int size, vector<hiddenbox> &out)
{
    if(pos + 9 > len) return false;
    const uchar *n = &nodes[pos];
    loopi(8)
    {
        ivec co(i, o, size);
        int v = n[1 + i];
        if(n[0] & (1 << i))
        {
            if(v == 0xFF) { hiddenbox &b = out.add(); b.o = co; b.size = size; }
            else if(v) loopj(8) if(v & (1 << j)) { hiddenbox &b = out.add(); b.o = ivec(j, co, size / 2); b.size = size / 2; }
        }
        else if(!v || !decodenode(nodes, len, pos + 9 * v, co, size / 2, out)) return false;
    }
    return true;
}

static inline bool decodeentry(const pvsdata &e, vector<hiddenbox> &out, uint *water = NULL)
{
    out.setsize(0);
    int w = e.len % 9;
    uint bits = 0;
    loopi(w) bits |= uint(pvsbuf[e.offset + i]) << (8 * i);
    if(water) *water = bits;
    return decodenode(&pvsbuf[e.offset + w], e.len - w, 0, ivec(0, 0, 0), worldsize / 2, out);
}

#endif
