// The blend map: an 8-bit value for every 2 x 2 world units of the ground
// plan, kept as a quadtree of uniform and 64 x 64 image leaves, with the
// lookup caches the lightmapper samples it through.
#ifndef BRIM_BLEND_H
#define BRIM_BLEND_H

enum { BLENDNODE_BRANCH = 0, BLENDNODE_SOLID, BLENDNODE_IMAGE };
enum { BM_IMAGE_SCALE = 6, BM_IMAGE_SIZE = 1 << BM_IMAGE_SCALE };

struct BlendMapBranch;

// one pointer, read by the type byte its parent keeps beside it
struct BlendMapNode
{
    union
    {
        BlendMapBranch *branch;
        uchar *solid;
        uchar *image;
    };

    void cleanup(int type);
    void splitsolid(uchar &type, uchar val);
};

struct BlendMapBranch
{
    uchar type[4];
    BlendMapNode children[4];

    ~BlendMapBranch() { loopi(4) children[i].cleanup(type[i]); }
    uchar shrink(BlendMapNode &child, int quadrant);
};

struct BlendMapRoot : BlendMapNode
{
    uchar type;
};

extern uchar bmsolids[256];
extern BlendMapRoot blendmap;

struct BlendMapCache;
extern BlendMapCache *newblendmapcache();
extern void freeblendmapcache(BlendMapCache *&cache);
extern bool setblendmaporigin(BlendMapCache *cache, const ivec &o, int size);
extern bool hasblendmap(BlendMapCache *cache);
extern uchar lookupblendmap(BlendMapCache *cache, const vec &pos);

extern void resetblendmap();
extern void enlargeblendmap();
extern void shrinkblendmap(int octant);
extern void optimizeblendmap();
extern bool shouldsaveblendmap();
extern void saveblendmap(stream *f);
extern bool loadblendmap(stream *f, int info);

extern void fillblendmap(int x, int y, int w, int h, uchar val);
extern void invertblendmap(int x, int y, int w, int h);
extern void blitblendmap(const uchar *src, int x, int y, int w, int h);

// an image stamped into the blend map, one byte per pixel
struct BlendBrush
{
    char *name;
    int w, h;
    uchar *data;
    GLuint tex;
    int texw, texh; // the overlay texture's size, the brush and its clear frame inside

    BlendBrush(const char *name, int w, int h);
    ~BlendBrush();

    void cleanup();
    void gentex();
    void reorient(int n);
};

extern vector<BlendBrush *> brushes;
extern int curbrush;
extern void renderblendbrush();
extern void cleanupblendmap();

extern int blendpaintmode, paintblendmapdelay, paintblendmapinterval, paintingblendmap, lastpaintblendmap;
extern void paintblendmap(bool msg);
extern void trypaintblendmap();
extern void stoppaintblendmap();
extern bool canpaintblendmap(bool needbrush = true, bool needselection = false, bool msg = true);

#endif
