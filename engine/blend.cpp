// The blend map's quadtree, its life with the world, its lookups and its
// block in the map file.
#include "engine.h"
#include "blend.h"

// a solid node points at the entry of its value and owns nothing
uchar bmsolids[256];
// The root carries its own type. Further down a branch holds the types of its children, which is
// why the node functions take node and type as separate arguments. The map has one texel for each
// 2 by 2 world units, so its edge is worldsize >> 1.
BlendMapRoot blendmap;

// Runs during static initialisation, after blendmap itself is constructed, so the root is a valid
// unpainted solid before a world is loaded.
static struct bmsolidsinit
{
    bmsolidsinit()
    {
        loopi(256) bmsolids[i] = uchar(i);
        blendmap.type = BLENDNODE_SOLID;
        blendmap.solid = &bmsolids[255];
    }
} bmsolidsfill;

// Frees what the node owns; a solid has no case because it points into the shared table. Type and
// pointer are left stale, so the caller must set both straight afterwards.
void BlendMapNode::cleanup(int type)
{
    switch(type)
    {
        case BLENDNODE_BRANCH: delete branch; break;
        case BLENDNODE_IMAGE: delete[] image; break;
    }
}

// Gives the four children the value passed in, so that one of them can then change without the
// others.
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

// Moves one quadrant out to the caller and leaves a solid in its slot, so that deleting the branch
// afterwards cannot free the subtree just handed over.
uchar BlendMapBranch::shrink(BlendMapNode &child, int quadrant)
{
    uchar childtype = type[quadrant];
    child = children[quadrant];
    type[quadrant] = BLENDNODE_SOLID;
    children[quadrant].solid = &bmsolids[0];
    return childtype;
}

// Comparing addresses is enough because solids point into bmsolids, one entry for each value.
static bool isunpainted(int type, const BlendMapNode &node) { return type == BLENDNODE_SOLID && node.solid == &bmsolids[255]; }

// ---- life with the world ---------------------------------------------------

void resetblendmap()
{
    blendmap.cleanup(blendmap.type);
    blendmap.type = BLENDNODE_SOLID;
    blendmap.solid = &bmsolids[255];
}

// The old map becomes quadrant 0, at the low x and low y corner, and the three new quadrants start
// unpainted. A solid root has no size of its own and stays as it is.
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
    // Saved first because shrink overwrites the root with the chosen child, and the old branch
    // still has to be deleted.
    BlendMapBranch *b = blendmap.branch;
    // Child indices hold x in bit 0 and y in bit 1; the mask drops the octant's z bit, so octants
    // 1 and 5 both keep quadrant 1.
    blendmap.type = b->shrink(blendmap, octant & 3);
    delete b;
}

// Folds from the bottom up: the children are reduced first, so a branch whose images all turn out
// to be one value can collapse in the same pass. Texel values do not change.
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
            // Points into the shared table, so it outlives the branch, but it has to be read
            // before cleanup deletes that branch.
            uchar *v = b->children[0].solid;
            node.cleanup(type);
            type = BLENDNODE_SOLID;
            node.solid = v;
            break;
        }
    }
}

void optimizeblendmap() { optimizenode(blendmap, blendmap.type); }

// ---- the map file's block --------------------------------------------------

bool shouldsaveblendmap() { return !isunpainted(blendmap.type, blendmap); }

// Writes the tree depth first: a type byte, then one value byte, a whole image or the four
// children in index order. A branch of four solids takes 1 + 4 * 2 = 9 bytes. loadnode reads the
// same order.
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
            // got may be negative on a failed read, hence the max. The missing texels become 0, so
            // the node still owns a complete image when the load is given up.
            memset(node.image + max(got, 0), 0, BM_IMAGE_SIZE * BM_IMAGE_SIZE - max(got, 0));
            return false;
        }
        return true;
    }
    if(t == BLENDNODE_BRANCH && scale > BM_IMAGE_SCALE)
    {
        type = BLENDNODE_BRANCH;
        node.branch = new BlendMapBranch;
        // The children become valid solids before one is read, so a failure halfway leaves a tree
        // that can still be looked up and freed.
        loopi(4)
        {
            node.branch->type[i] = BLENDNODE_SOLID;
            node.branch->children[i].solid = &bmsolids[255];
        }
        loopi(4) if(!loadnode(f, node.branch->children[i], node.branch->type[i], scale - 1)) return false;
        return true;
    }
    // Ends up here for a solid, an unknown type, or an image or branch at a level that cannot hold
    // it. The node is a valid unpainted solid before the value is read.
    type = BLENDNODE_SOLID;
    node.solid = &bmsolids[255];
    if(t != BLENDNODE_SOLID) return false;
    int v = f->getchar();
    if(v < 0 || v > 255) return false;
    node.solid = &bmsolids[v];
    return true;
}

// Replaces the current map. When loadnode fails, the part already read stays in place and the rest
// is unpainted; the caller learns of it through the return value.
bool loadblendmap(stream *f, int info)
{
    (void)info;
    resetblendmap();
    return loadnode(f, blendmap, blendmap.type, worldscale - 1);
}

// ---- lookups -----------------------------------------------------------------

struct BlendMapCache
{
    // Borrowed from the map, not owned: an edit may free what it points at, so setblendmaporigin
    // has to be called again after the map changes.
    BlendMapNode node;
    // scale is log2 of the node's edge in texels, and origin is its lowest corner in map texels.
    int type, scale;
    ivec origin;
};

// Starts as an unpainted solid, so a lookup before setblendmaporigin gives 255.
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

// Caches the smallest node that covers the cube's ground plan with a border, so that lookups
// inside it need not start from the root. Returns false when that node is unpainted.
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
    // Halves world units to texels and adds a border, since lookupblendmap blends neighbouring
    // texels. For o.x = 64 and size 32 this gives 31 to 49. The bits set in diff are those in
    // which the two corners differ.
    int x1 = max(0, (o.x >> 1) - 1), y1 = max(0, (o.y >> 1) - 1),
        x2 = min(((o.x + size + 1) >> 1) + 1, edge), y2 = min(((o.y + size + 1) >> 1) + 1, edge),
        diff = (x1 ^ x2) | (y1 ^ y2);
    BlendMapBranch *b = blendmap.branch;
    // An upper corner clamped to edge sets the edge bit in diff; no single child holds that range,
    // so the root is cached.
    if(diff < edge)
    {
        // A clear bit means both corners fall in the same child, so the walk goes down a level. 70
        // and 100 differ by 34, whose highest bit is 5: both lie in the 64-texel cell that starts
        // at 64.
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
    // The area spans several children of this branch. It counts as painted without looking at
    // their values.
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
    // Handles images and branches; lookupblendmap answers for a solid itself before calling here.
    if(cache->type == BLENDNODE_IMAGE) return cache->node.image[(y & (BM_IMAGE_SIZE - 1)) * BM_IMAGE_SIZE + (x & (BM_IMAGE_SIZE - 1))];
    const BlendMapBranch *b = cache->node.branch;
    for(int t = cache->scale - 1; t >= 0; t--)
    {
        // Bit t of each coordinate picks the child, and the bits below it are the position inside
        // that child.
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

// Blends the four nearest texels. Texel centres lie at odd world units, hence the half texel taken
// off: pos.x = 10 gives 4.5, an even mix of texels 4 and 5. Neighbours outside the cached node are
// clamped to its edge texels.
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

// ---- region edits ------------------------------------------------------------

// a rectangle in a branch's local texels, cut among its four children
#define SPLITRECT(visit) do { \
    int half = e >> 1; \
    if(y1 < half) \
    { \
        if(x1 < half) visit(0, x1, y1, min(x2, half), min(y2, half)); \
        if(x2 > half) visit(1, max(x1 - half, 0), y1, x2 - half, min(y2, half)); \
    } \
    if(y2 > half) \
    { \
        if(x1 < half) visit(2, x1, max(y1 - half, 0), min(x2, half), y2 - half); \
        if(x2 > half) visit(3, max(x1 - half, 0), max(y1 - half, 0), x2 - half, y2 - half); \
    } \
} while(0)

// a solid that is about to change in part: four solids above image size, else an image
static void opensolid(BlendMapNode &node, uchar &type, int e)
{
    uchar u = *node.solid;
    // A partial change at 128 texels gives four 64-texel solids, and at 64 an image. The texels
    // keep their value until the caller writes its part.
    if(e > BM_IMAGE_SIZE) node.splitsolid(type, u);
    else
    {
        type = BLENDNODE_IMAGE;
        node.image = new uchar[BM_IMAGE_SIZE * BM_IMAGE_SIZE];
        memset(node.image, u, BM_IMAGE_SIZE * BM_IMAGE_SIZE);
    }
}

// Fills the rectangle, given in the node's own texels with x2 and y2 exclusive. A node covered
// entirely becomes one solid, whatever it held; otherwise the fill goes down into the children it
// touches. The rectangle must not be empty, which cliprect and the strict tests in SPLITRECT
// ensure.
static void fillnode(BlendMapNode &node, uchar &type, int e, int x1, int y1, int x2, int y2, uchar v)
{
    if(x1 <= 0 && y1 <= 0 && x2 >= e && y2 >= e)
    {
        node.cleanup(type);
        type = BLENDNODE_SOLID;
        node.solid = &bmsolids[v];
        return;
    }
    if(type == BLENDNODE_SOLID)
    {
        // Leaves early so that a fill with the same value does not open the solid for nothing.
        if(*node.solid == v) return;
        opensolid(node, type, e);
    }
    if(type == BLENDNODE_IMAGE)
    {
        for(int y = y1; y < y2; y++) memset(&node.image[y * BM_IMAGE_SIZE + x1], v, x2 - x1);
        return;
    }
    BlendMapBranch *b = node.branch;
// half is the variable SPLITRECT declares, so this macro works only inside it.
#define FILLCHILD(i, cx1, cy1, cx2, cy2) fillnode(b->children[i], b->type[i], half, cx1, cy1, cx2, cy2, v)
    // With e = 256 and x from 100 to 200, the left child gets 100 to 128 and the right one 0 to
    // 72, each in its own texels.
    SPLITRECT(FILLCHILD);
#undef FILLCHILD
    // Merges again when the fill has made all children the same: filling the left half of a branch
    // and then the right leaves one solid.
    loopi(4) if(b->type[i] != BLENDNODE_SOLID || *b->children[i].solid != v) return;
    node.cleanup(type);
    type = BLENDNODE_SOLID;
    node.solid = &bmsolids[v];
}

static void invertnode(BlendMapNode &node, uchar &type, int e, int x1, int y1, int x2, int y2)
{
    switch(type)
    {
        case BLENDNODE_BRANCH:
        {
            BlendMapBranch *b = node.branch;
#define INVERTCHILD(i, cx1, cy1, cx2, cy2) invertnode(b->children[i], b->type[i], half, cx1, cy1, cx2, cy2)
            SPLITRECT(INVERTCHILD);
#undef INVERTCHILD
            break;
        }
        // The complement is worked out before fillnode replaces the node. It always differs from
        // the old value, so the early return there never applies.
        case BLENDNODE_SOLID: fillnode(node, type, e, x1, y1, x2, y2, 255 - *node.solid); break;
        case BLENDNODE_IMAGE:
            for(int y = y1; y < y2; y++) for(int x = x1; x < x2; x++)
            {
                uchar &t = node.image[y * BM_IMAGE_SIZE + x];
                t = 255 - t;
            }
            break;
    }
}

// clamps a texel rectangle to the map; false when nothing of it is left
static bool cliprect(int x, int y, int w, int h, int &x1, int &y1, int &x2, int &y2)
{
    int edge = worldsize >> 1;
    // The far edge is worked out from the unclamped x, so a rectangle from -5 with width 20 keeps
    // 0 to 15.
    x1 = clamp(x, 0, edge);
    y1 = clamp(y, 0, edge);
    if(max(x1, y1) >= edge) return false;
    x2 = clamp(x + w, 0, edge);
    y2 = clamp(y + h, 0, edge);
    return x1 < x2 && y1 < y2;
}

void fillblendmap(int x, int y, int w, int h, uchar val)
{
    int x1, y1, x2, y2;
    if(cliprect(x, y, w, h, x1, y1, x2, y2)) fillnode(blendmap, blendmap.type, worldsize >> 1, x1, y1, x2, y2, val);
}

void invertblendmap(int x, int y, int w, int h)
{
    int x1, y1, x2, y2;
    if(cliprect(x, y, w, h, x1, y1, x2, y2)) invertnode(blendmap, blendmap.type, worldsize >> 1, x1, y1, x2, y2);
}

// Unlike fillnode this works in map texels: bx and by are the node's corner, and x, y, w and h
// describe the whole source at each level, so a leaf can find its own part of it.
static void blitnode(BlendMapNode &node, uchar &type, int bx, int by, int e, const uchar *src, int x, int y, int w, int h)
{
    // A solid is opened even if the paint would not change it; optimizeblendmap can fold uniform
    // images later.
    if(type == BLENDNODE_SOLID) opensolid(node, type, e);
    if(type == BLENDNODE_BRANCH)
    {
        BlendMapBranch *b = node.branch;
        int half = e >> 1, xm = bx + half, ym = by + half;
        if(ym > y)
        {
            if(xm > x) blitnode(b->children[0], b->type[0], bx, by, half, src, x, y, w, h);
            if(xm < x + w) blitnode(b->children[1], b->type[1], xm, by, half, src, x, y, w, h);
        }
        if(ym < y + h)
        {
            if(xm > x) blitnode(b->children[2], b->type[2], bx, ym, half, src, x, y, w, h);
            if(xm < x + w) blitnode(b->children[3], b->type[3], xm, ym, half, src, x, y, w, h);
        }
        return;
    }
    int lx1 = clamp(x - bx, 0, e), ly1 = clamp(y - by, 0, e), lx2 = clamp(x + w - bx, 0, e), ly2 = clamp(y + h - by, 0, e);
    if(ly2 <= ly1) return;
    // Skips the source texels that belong to nodes on the lower sides. A source at x = 50 of width
    // 30 meets a node at bx = 64 from source column 14 and fills node columns 0 to 15.
    const uchar *s = &src[max(by - y, 0) * w + max(bx - x, 0)];
    uchar *d = &node.image[ly1 * BM_IMAGE_SIZE + lx1];
    int n = lx2 - lx1;
    for(int row = ly1; row < ly2; row++, s += w, d += BM_IMAGE_SIZE) loopi(n)
    {
        uchar &t = d[i];
        // Mode 1 copies, 2 can only lower and 3 can only raise; 4 and 5 do the same with the brush
        // inverted. For a texel of 200 and a brush value of 80, modes 1 to 5 give 80, 80, 200, 175
        // and 200. Mode 0 writes nothing.
        switch(blendpaintmode)
        {
            case 1: t = s[i]; break;
            case 2: t = min(t, s[i]); break;
            case 3: t = max(t, s[i]); break;
            case 4: t = min(t, uchar(255 - s[i])); break;
            case 5: t = max(t, uchar(255 - s[i])); break;
        }
    }
}

void blitblendmap(const uchar *src, int x, int y, int w, int h)
{
    int edge = worldsize >> 1;
    // The recursion below checks only the midlines, so it relies on the source being non-empty and
    // touching the map.
    if(max(x, y) >= edge || min(x + w, y + h) <= 0 || min(w, h) <= 0) return;
    blitnode(blendmap, blendmap.type, 0, 0, edge, src, x, y, w, h);
}

// ---- brushes -------------------------------------------------------------------

BlendBrush::BlendBrush(const char *n, int nw, int nh) : name(newstring(n)), w(nw), h(nh), data(new uchar[nw * nh]), tex(0), texw(0), texh(0) {}

BlendBrush::~BlendBrush()
{
    cleanup();
    delete[] name;
    delete[] data;
}

void BlendBrush::cleanup()
{
    // Drops just the texture. The zero makes renderblendbrush build it again from data on the next
    // draw.
    if(tex) { glDeleteTextures(1, &tex); tex = 0; }
}

// grey turns dark and opaque where the brush is low: luminance and alpha both 255 - p
void BlendBrush::gentex()
{
    if(!tex) glGenTextures(1, &tex);
    // a size the upload would scale blurs the clear frame into the edge texels,
    // which clamping then spreads over the whole world: pad out to a power of two instead
    int tw = w + 2, th = h + 2;
    resizetexture(tw, th, false, false, GL_TEXTURE_2D, 0, texw, texh);
    if(texw != tw || texh != th)
    {
        // A 50 by 20 brush is 52 by 22 with its frame and pads to 64 by 32. texw and texh keep the
        // padded size for renderblendbrush.
        for(texw = 1; texw < tw; texw <<= 1);
        for(texh = 1; texh < th; texh <<= 1);
    }
    tw = texw;
    th = texh;
    uchar *buf = new uchar[2 * tw * th];
    memset(buf, 0, 2 * tw * th);
    loop(y, h) loop(x, w)
    {
        uchar *t = &buf[2 * ((y + 1) * tw + x + 1)];
        t[0] = t[1] = 255 - data[y * w + x];
    }
    createtexture(tex, tw, th, buf, TEXCLAMP_S | TEXCLAMP_T, TEXFILTER_LINEAR, GL_LUMINANCE_ALPHA);
    delete[] buf;
}

// Up to 1 is a quarter turn, 2 a half turn, 3 the opposite quarter, 4 mirrors x and larger values
// mirror y. Quarter turns swap the sides: with n = 1, texel (2, 0) of a 3 by 2 brush moves to (1,
// 2) of a 2 by 3 one.
void BlendBrush::reorient(int n)
{
    int nw = w, nh = h;
    if(n <= 1 || n == 3) swap(nw, nh);
    uchar *rot = new uchar[nw * nh];
    loop(y, h) loop(x, w)
    {
        int nx, ny;
        if(n <= 1) { nx = h - 1 - y; ny = x; }
        else if(n == 2) { nx = w - 1 - x; ny = h - 1 - y; }
        else if(n == 3) { nx = y; ny = w - 1 - x; }
        else if(n == 4) { nx = w - 1 - x; ny = y; }
        else { nx = x; ny = h - 1 - y; }
        rot[ny * nw + nx] = data[y * w + x];
    }
    delete[] data;
    data = rot;
    w = nw;
    h = nh;
    // A brush without a texture gets one when it is first drawn, so nothing is uploaded for it
    // here.
    if(tex) gentex();
}

vector<BlendBrush *> brushes;
// An index into brushes, or -1 for none; validbrush must hold before it is used.
int curbrush = -1;

static bool validbrush() { return brushes.inrange(curbrush); }

static void delblendbrush(const char *name)
{
    // Runs backwards so that removing an entry does not shift one still to be checked.
    loopirev(brushes.length()) if(!strcmp(brushes[i]->name, name))
    {
        delete brushes[i];
        brushes.remove(i);
    }
    curbrush = brushes.empty() ? -1 : clamp(curbrush, 0, brushes.length() - 1);
}

static void clearblendbrushes()
{
    brushes.deletecontents();
    curbrush = -1;
}

static void addblendbrush(const char *name, const char *imgname)
{
    // Done before loading, so a new image replaces the brush of that name, and a failed load
    // leaves none under it.
    delblendbrush(name);
    // the decoder refuses images over the limit itself and says so through the flag
    bool toolarge = false;
    SDL_Surface *surface = loadsurface(path(imgname, true), &toolarge);
    if(!surface)
    {
        if(toolarge) conoutf(CONMSG_ERROR, "blend brush image size exceeded %dx%d pixels: %s", int(MAXIMAGESIZE), int(MAXIMAGESIZE), imgname);
        else conoutf(CONMSG_ERROR, "could not load blend brush image %s", imgname);
        return;
    }
    ImageData s(surface);
    if(max(s.w, s.h) > MAXIMAGESIZE)
    {
        conoutf(CONMSG_ERROR, "blend brush image size exceeded %dx%d pixels: %s", int(MAXIMAGESIZE), int(MAXIMAGESIZE), imgname);
        return;
    }
    BlendBrush *brush = new BlendBrush(name, s.w, s.h);
    const uchar *row = s.data;
    uchar *dst = brush->data;
    loop(y, s.h)
    {
        const uchar *p = row;
        // Takes the first byte of each pixel and ignores further channels. Rows advance by pitch,
        // which may exceed the width times bpp.
        loop(x, s.w) { *dst++ = *p; p += s.bpp; }
        row += s.pitch;
    }
    brushes.add(brush);
    if(curbrush < 0) curbrush = 0;
}

static void nextblendbrush(int *dir)
{
    // Wraps at both ends; a dir of 0 steps forward. The empty list is handled first because no
    // index is valid there.
    curbrush += *dir < 0 ? -1 : 1;
    if(brushes.empty()) curbrush = -1;
    else if(!brushes.inrange(curbrush)) curbrush = *dir < 0 ? brushes.length() - 1 : 0;
}

static void setblendbrush(const char *name)
{
    // An unknown name leaves the selection as it was.
    loopi(brushes.length()) if(!strcmp(brushes[i]->name, name)) { curbrush = i; break; }
}

static void getblendbrushname(int *n) { result(brushes.inrange(*n) ? brushes[*n]->name : ""); }
static void curblendbrush() { intret(curbrush); }

static bool mprefused() { return nompedit && multiplayer(true); }

bool canpaintblendmap(bool needbrush, bool needselection, bool msg)
{
    if(noedit(!needselection, msg) || mprefused()) return false;
    if(!blendpaintmode)
    {
        if(msg) conoutf(CONMSG_ERROR, "operation only allowed in blend paint mode");
        return false;
    }
    if(needbrush && !validbrush())
    {
        if(msg) conoutf(CONMSG_ERROR, "no blend brush selected");
        return false;
    }
    return true;
}

static void rotateblendbrush(int *n)
{
    if(!canpaintblendmap(true, false, true)) return;
    brushes[curbrush]->reorient(*n);
}

// the brush's lowest texel when centred on the crosshair, pad texels of border on each side
static void brushorigin(const BlendBrush *brush, int pad, int &x, int &y)
{
    // Keeps the crosshair inside the world before halving to texels. At worldpos.x = 100 a
    // 16-texel brush starts at 50 - 8 = 42, or at 41 with a pad of 1.
    float px = min(worldpos.x, float(worldsize)), py = min(worldpos.y, float(worldsize));
    px = px < 0 ? 0 : px * 0.5f;
    py = py < 0 ? 0 : py * 0.5f;
    x = int(floorf(px - (brush->w + 2 * pad) * 0.5f));
    y = int(floorf(py - (brush->h + 2 * pad) * 0.5f));
}

void renderblendbrush()
{
    if(!blendpaintmode || !validbrush()) return;
    BlendBrush *brush = brushes[curbrush];
    int x, y;
    // The pad of 1 matches the clear frame gentex adds, so the drawn texels lie where
    // paintblendmap would write them.
    brushorigin(brush, 1, x, y);
    x *= 2;
    y *= 2;
    // Has to come before texw and texh are read, because gentex sets them.
    if(!brush->tex) brush->gentex();
    // the texture may reach past the brush's frame, with clear texels
    int w = 2 * brush->texw, h = 2 * brush->texh;
    if(max(x, y) >= worldsize || min(x + w, y + h) <= 0 || w <= 0 || h <= 0) return;
    renderblendbrush(brush->tex, x, y, w, h);
}

void cleanupblendmap() { loopi(brushes.length()) brushes[i]->cleanup(); }

// ---- painting --------------------------------------------------------------------

int paintingblendmap = 0, lastpaintblendmap = 0;

void stoppaintblendmap() { paintingblendmap = lastpaintblendmap = 0; }

void paintblendmap(bool msg)
{
    if(!canpaintblendmap(true, false, msg)) return;
    BlendBrush *brush = brushes[curbrush];
    int x, y;
    brushorigin(brush, 0, x, y);
    blitblendmap(brush->data, x, y, brush->w, brush->h);
    // One texel wider on each side, as lookups blend across the brush's edge: a 16-texel brush at
    // 42 covers world units 84 to 116 and updates 82 to 118.
    previewblends(ivec(2 * x - 2, 2 * y - 2, 0), ivec(2 * brush->w + 4, 2 * brush->h + 4, worldsize));
}

static void paintblendmapcmd(int *isdown)
{
    if(*isdown)
    {
        // The start time doubles as the held flag, so a second press without a release does not
        // paint again.
        if(!paintingblendmap)
        {
            paintblendmap(true);
            paintingblendmap = totalmillis;
        }
    }
    else stoppaintblendmap();
}

void trypaintblendmap()
{
    // After the first stroke on the press, repeats wait for paintblendmapdelay and then come at
    // paintblendmapinterval.
    if(!paintingblendmap || totalmillis - paintingblendmap < paintblendmapdelay) return;
    if(!lastpaintblendmap) lastpaintblendmap = totalmillis;
    else
    {
        int elapsed = totalmillis - lastpaintblendmap;
        if(elapsed < paintblendmapinterval) return;
        // Takes off the remainder to keep a steady beat: 70 elapsed at interval 30 sets the mark
        // 10 back. Late calls paint once and do not catch up.
        lastpaintblendmap = totalmillis - elapsed % paintblendmapinterval;
    }
    paintblendmap(false);
}

// the selection's ground plan in texels, its z extent ignored
static void seltexels(int &x, int &y, int &w, int &h)
{
    x = sel.o.x >> 1;
    y = sel.o.y >> 1;
    // Low edges round down and high edges up, so texels partly covered are included: world units 5
    // to 7 become texels 2 and 3.
    w = ((sel.o.x + sel.grid * sel.s.x + 1) >> 1) - x;
    h = ((sel.o.y + sel.grid * sel.s.y + 1) >> 1) - y;
}

static void clearblendmapsel()
{
    if(noedit(false, true) || mprefused()) return;
    int x, y, w, h;
    seltexels(x, y, w, h);
    // 255 is the unpainted value, so clearing can fold areas back into unpainted solids.
    fillblendmap(x, y, w, h, 255);
    previewblends(ivec(2 * x, 2 * y, 0), ivec(2 * w, 2 * h, worldsize));
}

static void invertblendmapsel()
{
    if(noedit(false, true) || mprefused()) return;
    int x, y, w, h;
    seltexels(x, y, w, h);
    invertblendmap(x, y, w, h);
    previewblends(ivec(2 * x, 2 * y, 0), ivec(2 * w, 2 * h, worldsize));
}

static void invertwholeblendmap()
{
    if(noedit(false, true) || mprefused()) return;
    invertblendmap(0, 0, worldsize >> 1, worldsize >> 1);
    previewblends(ivec(0, 0, 0), ivec(worldsize, worldsize, worldsize));
}

static void showblendmap()
{
    if(noedit(true, true) || mprefused()) return;
    // Edits nothing; it just has the blends of the whole world previewed from the current map.
    previewblends(ivec(0, 0, 0), ivec(worldsize, worldsize, worldsize));
}

static void clearblendmap()
{
    if(noedit(true, true) || mprefused()) return;
    resetblendmap();
    showblendmap();
}

// Switching the mode off also ends a held stroke. Modes 1 to 5 are the cases in blitnode.
VARF(blendpaintmode, 0, 0, 5, { if(!blendpaintmode) stoppaintblendmap(); });
COMMAND(clearblendbrushes, "");
COMMAND(delblendbrush, "s");
COMMAND(addblendbrush, "ss");
COMMAND(nextblendbrush, "i");
COMMAND(setblendbrush, "s");
COMMAND(getblendbrushname, "i");
COMMAND(curblendbrush, "");
COMMAND(rotateblendbrush, "i");
VAR(paintblendmapdelay, 1, 500, 3000);
VAR(paintblendmapinterval, 1, 30, 3000);
COMMANDN(paintblendmap, paintblendmapcmd, "D");
COMMAND(clearblendmapsel, "");
COMMAND(invertblendmapsel, "");
// The script command takes no rectangle and inverts the whole map, unlike the C++ function of the
// same name.
COMMANDN(invertblendmap, invertwholeblendmap, "");
COMMAND(showblendmap, "");
COMMAND(optimizeblendmap, "");
COMMAND(clearblendmap, "");
