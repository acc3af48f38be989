// Decals: scorch marks, blood splats and bullet holes cut out of the world's
// faces into one ring of triangles per type, fading by age.
#ifndef BRIM_DECAL_H
#define BRIM_DECAL_H

struct cube;
struct Texture;

enum { DECAL_SCORCH = 0, DECAL_BLOOD, DECAL_BULLET, NUMDECALS };

enum { DF_RND4 = 1 << 0, DF_ROTATE = 1 << 1, DF_INVMOD = 1 << 2, DF_OVERBRIGHT = 1 << 3, DF_ADD = 1 << 4, DF_SATURATE = 1 << 5 };

struct decalvert
{
    vec pos;
    float u, v;
    bvec color;
    uchar alpha;
};

struct decalslot
{
    int millis;
    bvec color;
    ushort startvert, endvert;
};

struct decalrenderer
{
    const char *texname;
    int flags, fadeintime, fadeouttime, lifetime;
    Texture *tex;
    decalslot *decalslots;
    int maxdecals, firstdecal, nextdecal;
    decalvert *verts;
    int maxverts, firstvert, nextvert, freeverts;
    // the decal being added
    ivec bbmin, bbsize;
    vec center, normal, tangent, bitangent;
    float radius, uoffset, voffset;
    bvec color;
    int startvert, addedverts;

    decalrenderer(const char *texname, int flags, int fadeintime, int fadeouttime, int lifetime = -1);
    ~decalrenderer();

    void init(int tris);
    void cleanup();
    void clear();
    bool freedecal();
    void fadedecals();
    void fadedecal(const decalslot &d, int a);
    void render();
    void adddecal(const vec &center, const vec &surface, float radius, const bvec &color, int variant);
    static int decalclip(const vec *in, int numin, const plane &p, vec *out);
    void gendecaltris(cube &c, int orient, const vec *corners, bool solid);
    void gendecaltris(cube *cells, const ivec &origin, int size, uchar *vismasks = NULL, uchar avoid = 0);
    // appends a clipped polygon as a fan; false when no room can be made
    bool addtris(const vec *poly, int n, const vec &p, const vec &pu, const vec &pv);
    int numdecals() const { return maxdecals ? (nextdecal - firstdecal + maxdecals) % maxdecals : 0; }
    int usedverts() const { return maxverts ? (nextvert - firstvert + maxverts) % maxverts : 0; }
};

extern int showdecals, maxdecaltris, decalfade, maxdecaldistance, dbgdec;

extern void initdecals();
extern void cleardecals();
extern void adddecal(int type, const vec &center, const vec &surface, float radius, const bvec &color = bvec(0xFF, 0xFF, 0xFF), int variant = 0);
extern void renderdecals(bool mainpass);

// read-only look at a ring, and at its decal i, oldest first; null past the end
extern const decalrenderer *getdecalrenderer(int type);
extern const decalslot *getdecal(int type, int i);

#endif
