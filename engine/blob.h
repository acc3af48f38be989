// Blob shadows: soft round patches cut out of the world under models, kept in
// ring buffers and found again through a small cache while a model stands still.
#ifndef BRIM_BLOB_H
#define BRIM_BLOB_H

struct cube;
struct Texture;

enum { BLOB_STATIC = 0, BLOB_DYNAMIC };

struct blobentry
{
    vec o;
    float radius;
    int millis;  // 0 free, -1 continuation of the record before it
    int startindex, endindex;
    ushort startvert, endvert;
};

struct blobvertex
{
    vec pos;
    float u, v;
    uchar color[4];
};

struct blobrenderer
{
    const char *texname;
    Texture *tex;
    blobentry **cache;
    int cachesize;
    blobentry *records;
    int maxrecords, startrecord, endrecord;
    blobvertex *verts;
    int maxverts, nextvert, availverts;
    ushort *indexes;
    int maxindexes, nextindex, availindexes;
    blobentry *lastblob;
    vec bbmin, bbmax;
    ivec bborigin, bbsize;
    float blobalphalow, blobalphahigh;
    uchar blobalpha;
    // the head record of the blob being generated, and whether it was evicted meanwhile
    blobentry *curhead;
    bool headevicted;

    static int lastreset;
    static blobrenderer *lastrender;

    blobrenderer(const char *texname);
    ~blobrenderer();

    void cleanup();
    void init(int tris);
    bool freeblob();
    blobentry *newentry();
    void dupblob();
    int addvert(const vec &pos);
    void addtris(const vec *v, int numv);
    uchar checkoverlap(const ivec &o, int size);
    // keep the part at or above / at or below a plane of one axis; split at a z plane
    static int clipabove(int axis, const vec *in, int numin, float val, vec *out);
    static int clipbelow(int axis, const vec *in, int numin, float val, vec *out);
    static int split(const vec *in, int numin, float val, vec *out);
    int clippoly(vec *&poly, vec *&spare, int n, uchar clip, bool splitz);
    void genflattris(cube &c, int orient, vec *v, uchar clip);
    void genslopedtris(cube &c, int orient, vec *v, uchar clip);
    void gentris(cube *c, const ivec &o, int size, uchar *cmasks = NULL, uchar skipmask = 0);
    blobentry **cacheslot(const vec &o, float radius);
    // the cached blob, re-faded when asked, or null; a new blob's records to draw
    blobentry *findblob(const vec &o, float radius, float fade);
    blobentry *newblob(const vec &o, float radius, float fade);
    void refade(blobentry *b, float fade);
    void drawrecords(blobentry *b);
    void renderblob(const vec &o, float radius, float fade);
};

extern blobrenderer blobs[2];
extern int showblobs, dbgblob, blobstattris, blobdyntris;

extern void initblobs(int type = -1);
extern void resetblobs();
extern void renderblob(int type, const vec &o, float radius, float fade = 1);
extern void flushblobs();

#endif
