// The ray-test hierarchy over a model's triangles, and the ray test of one
// map-model entity.
#ifndef BRIM_BIH_H
#define BRIM_BIH_H

#include "tools.h"
#include "geom.h"

struct Texture;
struct extentity;

// Two planes along one axis: where the left child ends and the right one
// starts. Children with the leaf bit set index triangles, others nodes.
struct BIHNode
{
    short split[2];
    ushort child[2];

    int axis() const { return child[0] >> 14; }
    int childindex(int which) const { return child[which] & 0x3FFF; }
    bool isleaf(int which) const { return (child[1] & (1 << (14 + which))) != 0; }
};

struct BIH
{
    // a, then the edges b - a and c - a once built
    struct tri
    {
        vec a, b, c;
        float tc[6];
        Texture *tex;
    };

    // what 14-bit child indices and 16-bit splits can address
    enum { MAXTRIS = 1 << 14 };
    static constexpr float MINCOORD = -32768.0f, MAXCOORD = 32767.0f;

    int maxdepth;
    int numnodes;
    BIHNode *nodes;
    int numtris;
    tri *tris, *noclipstart;
    vec bbmin, bbmax;

    // lists[0] collision triangles, lists[1] those only shadows see; name is
    // for the warning when the triangles do not fit
    BIH(vector<tri> *lists, const char *name = NULL);
    ~BIH();

    void build(vector<BIHNode> &buildnodes, ushort *indices, int numindices, const vec &vmin, const vec &vmax, int depth = 1);
    bool traverse(const vec &o, const vec &ray, const vec &invray, float maxdist, float &dist, int mode, BIHNode *curnode, float tmin, float tmax);
    bool triintersect(tri &t, const vec &o, const vec &ray, float maxdist, float &dist, int mode, tri *noclip);
};

extern bool mmintersect(const extentity &e, const vec &o, const vec &ray, float maxdist, int mode, float &dist);

#endif
