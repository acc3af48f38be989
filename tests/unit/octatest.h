// Helpers shared by the octree tests: a scratch world and independent
// geometry read straight from the edge-byte encoding.
#ifndef BRIM_OCTATEST_H
#define BRIM_OCTATEST_H

#include "engine.h"

// test-local generator, independent of the global one
struct testrng
{
    uint s;
    explicit testrng(uint seed) : s(seed ? seed : 1) {}
    uint next() { s ^= s << 13; s ^= s >> 17; s ^= s << 5; return s; }
    int below(int n) { return int(next() % uint(n)); }
};

// entities live in the game's vector; every test starts and ends with it empty
static inline void clearents()
{
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) removeentity(i);
    loopi(ents.length()) entities::deleteentity(ents[i]);
    ents.setsize(0);
    outsideents.setsize(0);
}

static inline void resetworld(int scale, uint face = FACE_EMPTY)
{
    freeocta(worldroot);
    worldroot = newcubes(face);
    worldscale = scale;
    worldsize = 1 << scale;
    neighbourdepth = -1;
}

// a solid cube at a corner aligned to its size, every face in one slot, with a material when given one
static inline cube &setblock(int x, int y, int z, int size, int tex, uchar mat = MAT_AIR)
{
    ivec ro;
    int rs;
    cube &c = lookupcube(x, y, z, size, ro, rs);
    solidfaces(c);
    loopk(6) c.texture[k] = ushort(tex);
    if(mat) newcubeext(c)->material = mat;
    return c;
}

// corner with octant bits (x, y, z): coordinate along axis a is nibble b[a] of edge 4a + 2 b[(a+2)%3] + b[(a+1)%3]
static inline int edgeindexfor(int a, const int b[3]) { return 4 * a + 2 * b[(a + 2) % 3] + b[(a + 1) % 3]; }

static inline ivec cornerof(const cube &c, int x, int y, int z)
{
    int b[3] = { x, y, z };
    ivec p;
    loop(a, 3) { uchar e = c.edges[edgeindexfor(a, b)]; p[a] = b[a] ? e >> 4 : e & 0xF; }
    return p;
}

static inline void setcorner(cube &c, int x, int y, int z, const ivec &p)
{
    int b[3] = { x, y, z };
    loop(a, 3)
    {
        uchar &e = c.edges[edgeindexfor(a, b)];
        e = b[a] ? uchar((e & 0x0F) | (p[a] << 4)) : uchar((e & 0xF0) | p[a]);
    }
}

// brute-force convex hull: the planes through three points with every point
// on one side, outward (inside where dist <= 0), each plane once; points
// within flat of a plane lie in it
static inline void hullplanes(const vec *pts, int n, vector<plane> &out, float flat = 1e-5f)
{
    loopi(n) for(int j = i + 1; j < n; j++) for(int k = j + 1; k < n; k++)
    {
        vec nrm = vec().cross(vec(pts[j]).sub(pts[i]), vec(pts[k]).sub(pts[i]));
        float len = nrm.magnitude();
        if(len < 1e-6f) continue;
        nrm.div(len);
        float d = nrm.dot(pts[i]);
        int above = 0, below = 0;
        loopl(n) { float s = nrm.dot(pts[l]) - d; if(s > flat) above++; else if(s < -flat) below++; }
        if((above && below) || (!above && !below)) continue;
        if(above) { nrm.neg(); d = -d; }
        bool known = false;
        loopl(out.length()) if(out[l].dot(nrm) > 0.9999f && fabsf(out[l].offset + d) < 1e-3f) known = true;
        if(!known) out.add(plane(nrm, -d));
    }
}

static inline bool insidehull(const vec *pts, int n, const vec &p, float eps = 1e-4f)
{
    vector<plane> planes;
    hullplanes(pts, n, planes);
    loopi(planes.length()) if(planes[i].dist(p) > eps) return false;
    return !planes.empty();
}

// the eight corners of a leaf in world units
static inline void leafcorners(const cube &c, const ivec &o, int size, vec *out)
{
    loopi(8)
    {
        ivec p = isentirelysolid(c) ? ivec((i & 1) * 8, ((i >> 1) & 1) * 8, ((i >> 2) & 1) * 8) : cornerof(c, i & 1, (i >> 1) & 1, (i >> 2) & 1);
        out[i] = vec(p).mul(size / 8.0f).add(vec(o));
    }
}

#endif
