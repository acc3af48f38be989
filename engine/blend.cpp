// The blend map's quadtree, its life with the world, its lookups and its
// block in the map file.
#include "engine.h"
#include "blend.h"

// a solid node points at the entry of its value and owns nothing
uchar bmsolids[256];
BlendMapRoot blendmap;

static struct bmsolidsinit
{
    bmsolidsinit()
    {
        loopi(256) bmsolids[i] = uchar(i);
        blendmap.type = BLENDNODE_SOLID;
        blendmap.solid = &bmsolids[255];
    }
} bmsolidsfill;

void BlendMapNode::cleanup(int type)
{
    switch(type)
    {
        case BLENDNODE_BRANCH: delete branch; break;
        case BLENDNODE_IMAGE: delete[] image; break;
    }
}

void BlendMapNode::splitsolid(uchar &type, uchar val)
{
    cleanup(type);
    type = BLENDNODE_BRANCH;
    branch = new BlendMapBranch;
    loopi(4)
    {
        branch->type[i] = BLENDNODE_SOLID;
        branch->children[i].solid = &bmsolids[val];
    }
}

uchar BlendMapBranch::shrink(BlendMapNode &child, int quadrant)
{
    uchar childtype = type[quadrant];
    child = children[quadrant];
    type[quadrant] = BLENDNODE_SOLID;
    children[quadrant].solid = &bmsolids[0];
    return childtype;
}

static bool isunpainted(int type, const BlendMapNode &node) { return type == BLENDNODE_SOLID && node.solid == &bmsolids[255]; }

// ---- life with the world ---------------------------------------------------

void resetblendmap()
{
    blendmap.cleanup(blendmap.type);
    blendmap.type = BLENDNODE_SOLID;
    blendmap.solid = &bmsolids[255];
}

void enlargeblendmap()
{
    if(blendmap.type == BLENDNODE_SOLID) return;
    BlendMapBranch *b = new BlendMapBranch;
    b->type[0] = blendmap.type;
    b->children[0] = blendmap;
    for(int i = 1; i < 4; i++)
    {
        b->type[i] = BLENDNODE_SOLID;
        b->children[i].solid = &bmsolids[255];
    }
    blendmap.type = BLENDNODE_BRANCH;
    blendmap.branch = b;
}

void shrinkblendmap(int octant)
{
    if(blendmap.type != BLENDNODE_BRANCH) return;
    BlendMapBranch *b = blendmap.branch;
    blendmap.type = b->shrink(blendmap, octant & 3);
    delete b;
}

static void optimizenode(BlendMapNode &node, uchar &type)
{
    switch(type)
    {
        case BLENDNODE_IMAGE:
        {
            uchar v = node.image[0];
            loopi(BM_IMAGE_SIZE * BM_IMAGE_SIZE) if(node.image[i] != v) return;
            node.cleanup(type);
            type = BLENDNODE_SOLID;
            node.solid = &bmsolids[v];
            break;
        }
        case BLENDNODE_BRANCH:
        {
            BlendMapBranch *b = node.branch;
            loopi(4) optimizenode(b->children[i], b->type[i]);
            loopi(4) if(b->type[i] != BLENDNODE_SOLID || b->children[i].solid != b->children[0].solid) return;
            uchar *v = b->children[0].solid;
            node.cleanup(type);
            type = BLENDNODE_SOLID;
            node.solid = v;
            break;
        }
    }
}

void optimizeblendmap() { optimizenode(blendmap, blendmap.type); }
COMMAND(optimizeblendmap, "");

// ---- the map file's block --------------------------------------------------

bool shouldsaveblendmap() { return !isunpainted(blendmap.type, blendmap); }

static void savenode(stream *f, const BlendMapNode &node, int type)
{
    f->putchar(type);
    switch(type)
    {
        case BLENDNODE_SOLID: f->putchar(*node.solid); break;
        case BLENDNODE_IMAGE: f->write(node.image, BM_IMAGE_SIZE * BM_IMAGE_SIZE); break;
        case BLENDNODE_BRANCH: loopi(4) savenode(f, node.branch->children[i], node.branch->type[i]); break;
    }
}

void saveblendmap(stream *f) { savenode(f, blendmap, blendmap.type); }

// scale is log2 of the node's edge in texels: an image fits only at the
// 64-texel level and a branch only above it, whatever a file says
static bool loadnode(stream *f, BlendMapNode &node, uchar &type, int scale)
{
    int t = f->getchar();
    if(t == BLENDNODE_IMAGE && scale == BM_IMAGE_SCALE)
    {
        type = BLENDNODE_IMAGE;
        node.image = new uchar[BM_IMAGE_SIZE * BM_IMAGE_SIZE];
        int got = f->read(node.image, BM_IMAGE_SIZE * BM_IMAGE_SIZE);
        if(got < BM_IMAGE_SIZE * BM_IMAGE_SIZE)
        {
            memset(node.image + max(got, 0), 0, BM_IMAGE_SIZE * BM_IMAGE_SIZE - max(got, 0));
            return false;
        }
        return true;
    }
    if(t == BLENDNODE_BRANCH && scale > BM_IMAGE_SCALE)
    {
        type = BLENDNODE_BRANCH;
        node.branch = new BlendMapBranch;
        loopi(4)
        {
            node.branch->type[i] = BLENDNODE_SOLID;
            node.branch->children[i].solid = &bmsolids[255];
        }
        loopi(4) if(!loadnode(f, node.branch->children[i], node.branch->type[i], scale - 1)) return false;
        return true;
    }
    type = BLENDNODE_SOLID;
    node.solid = &bmsolids[255];
    if(t != BLENDNODE_SOLID) return false;
    int v = f->getchar();
    if(v < 0 || v > 255) return false;
    node.solid = &bmsolids[v];
    return true;
}

bool loadblendmap(stream *f, int info)
{
    (void)info;
    resetblendmap();
    return loadnode(f, blendmap, blendmap.type, worldscale - 1);
}

// ---- lookups -----------------------------------------------------------------

struct BlendMapCache
{
    BlendMapNode node;
    int type, scale;
    ivec origin;
};

BlendMapCache *newblendmapcache()
{
    BlendMapCache *c = new BlendMapCache;
    c->node.solid = &bmsolids[255];
    c->type = BLENDNODE_SOLID;
    c->scale = 0;
    c->origin = ivec(0, 0, 0);
    return c;
}

void freeblendmapcache(BlendMapCache *&cache) { DELETEP(cache); }

bool setblendmaporigin(BlendMapCache *cache, const ivec &o, int size)
{
    int s = worldscale - 1;
    if(blendmap.type != BLENDNODE_BRANCH)
    {
        cache->node = blendmap;
        cache->type = blendmap.type;
        cache->scale = s;
        cache->origin = ivec(0, 0, 0);
        return !isunpainted(blendmap.type, blendmap);
    }
    int edge = 1 << s;
    int x1 = max(0, (o.x >> 1) - 1), y1 = max(0, (o.y >> 1) - 1),
        x2 = min(((o.x + size + 1) >> 1) + 1, edge), y2 = min(((o.y + size + 1) >> 1) + 1, edge),
        diff = (x1 ^ x2) | (y1 ^ y2);
    BlendMapBranch *b = blendmap.branch;
    if(diff < edge)
    {
        for(; s > 0 && !(diff & (1 << (s - 1))); s--)
        {
            int i = ((y1 >> (s - 1)) & 1) * 2 + ((x1 >> (s - 1)) & 1);
            if(b->type[i] != BLENDNODE_BRANCH)
            {
                cache->node = b->children[i];
                cache->type = b->type[i];
                cache->scale = s - 1;
                cache->origin = ivec(x1 & ~((1 << (s - 1)) - 1), y1 & ~((1 << (s - 1)) - 1), 0);
                return !isunpainted(b->type[i], b->children[i]);
            }
            b = b->children[i].branch;
        }
    }
    cache->node.branch = b;
    cache->type = BLENDNODE_BRANCH;
    cache->scale = s;
    cache->origin = ivec(x1 & ~((1 << s) - 1), y1 & ~((1 << s) - 1), 0);
    return true;
}

bool hasblendmap(BlendMapCache *cache) { return !isunpainted(cache->type, cache->node); }

// the value at texel (x, y) of the cached node, in its own coordinates
static uchar lookupnode(const BlendMapCache *cache, int x, int y)
{
    if(cache->type == BLENDNODE_IMAGE) return cache->node.image[(y & (BM_IMAGE_SIZE - 1)) * BM_IMAGE_SIZE + (x & (BM_IMAGE_SIZE - 1))];
    const BlendMapBranch *b = cache->node.branch;
    for(int t = cache->scale - 1; t >= 0; t--)
    {
        int i = ((y >> t) & 1) * 2 + ((x >> t) & 1), mask = (1 << t) - 1;
        switch(b->type[i])
        {
            case BLENDNODE_SOLID: return *b->children[i].solid;
            case BLENDNODE_IMAGE: return b->children[i].image[(y & mask) * BM_IMAGE_SIZE + (x & mask)];
            default: b = b->children[i].branch; break;
        }
    }
    return 255;
}

uchar lookupblendmap(BlendMapCache *cache, const vec &pos)
{
    if(cache->type == BLENDNODE_SOLID) return *cache->node.solid;
    float fx = pos.x * 0.5f - 0.5f, fy = pos.y * 0.5f - 0.5f;
    int ix = int(floorf(fx)), iy = int(floorf(fy)), rx = ix - cache->origin.x, ry = iy - cache->origin.y,
        last = (1 << cache->scale) - 1,
        x1 = clamp(rx, 0, last), x2 = clamp(rx + 1, 0, last), y1 = clamp(ry, 0, last), y2 = clamp(ry + 1, 0, last);
    float dx = fx - ix, dy = fy - iy;
    float v = (1 - dy) * ((1 - dx) * lookupnode(cache, x1, y1) + dx * lookupnode(cache, x2, y1)) +
              dy * ((1 - dx) * lookupnode(cache, x1, y2) + dx * lookupnode(cache, x2, y2));
    return uchar(v);
}
