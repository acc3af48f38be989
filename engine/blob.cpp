// Blob shadows: the rings of records, vertices and indexes, the cache, the
// octree walk that cuts a blob's triangles out of the world, and drawing.
#include "engine.h"

// Draws soft round shadows by cutting the world's own faces to a box around a point and texturing
// them straight down. renderblob looks a blob up in the cache; on a miss newblob walks the octree
// with gentris, which clips visible faces to the box and passes the polygons to addtris. Records,
// vertices and indexes are ring buffers that freeblob empties together, oldest record first. A
// blob that meets a buffer end goes on in further records, which refade and drawrecords follow
// from its head. GL state set for the first blob stays set until flushblobs, which has to end the
// batch.
VARNP(blobs, showblobs, 0, 1, 1);
// These five settings are baked into finished vertices, so changing one makes every cached blob
// stale.
VARFP(blobintensity, 0, 60, 100, resetblobs());
VARFP(blobheight, 1, 32, 128, resetblobs());
VARFP(blobfadelow, 1, 8, 32, resetblobs());
VARFP(blobfadehigh, 1, 8, 32, resetblobs());
VARFP(blobmargin, 0, 1, 16, resetblobs());
VAR(dbgblob, 0, 0, 1);
VARFP(blobstattris, 128, 4096, 1 << 16, initblobs(BLOB_STATIC));
VARFP(blobdyntris, 128, 4096, 1 << 16, initblobs(BLOB_DYNAMIC));

int blobrenderer::lastreset = 0;
blobrenderer *blobrenderer::lastrender = NULL;

blobrenderer blobs[2] = { blobrenderer("<grey>packages/particles/blob.png"), blobrenderer("<grey>packages/particles/blob.png") };

blobrenderer::blobrenderer(const char *texname)
    : texname(texname), tex(NULL), cache(NULL), cachesize(0), records(NULL), maxrecords(0), startrecord(0), endrecord(0),
      verts(NULL), maxverts(0), nextvert(0), availverts(0), indexes(NULL), maxindexes(0), nextindex(0), availindexes(0),
      lastblob(NULL), bbmin(0, 0, 0), bbmax(0, 0, 0), bborigin(0, 0, 0), bbsize(0, 0, 0), blobalphalow(0), blobalphahigh(0), blobalpha(0),
      curhead(NULL), headevicted(false)
{
}

blobrenderer::~blobrenderer() { cleanup(); }

void blobrenderer::cleanup()
{
    DELETEA(cache);
    DELETEA(records);
    DELETEA(verts);
    DELETEA(indexes);
    cachesize = maxrecords = startrecord = endrecord = 0;
    maxverts = nextvert = availverts = 0;
    maxindexes = nextindex = availindexes = 0;
    lastblob = curhead = NULL;
}

// For 4096 triangles this makes 2048 records and cache slots, 6145 vertices and 12291 indexes. The
// vertex count stops at 65535, so that maxverts itself still fits the ushort endvert.
void blobrenderer::init(int tris)
{
    cleanup();
    if(tris <= 0) return;
    cachesize = tris / 2;
    cache = new blobentry *[cachesize];
    memset(cache, 0, cachesize * sizeof(blobentry *));
    maxrecords = tris / 2;
    records = new blobentry[maxrecords];
    memset((void *)records, 0, maxrecords * sizeof(blobentry));
    // vertex indexes are 16-bit
    maxverts = min(3 * tris / 2 + 1, (1 << 16) - 1);
    availverts = maxverts - 1;
    verts = new blobvertex[maxverts];
    maxindexes = 3 * tris + 3;
    availindexes = maxindexes - 3;
    indexes = new ushort[maxindexes];
}

// Takes back the oldest record with its vertices and indexes. It fails when that record is the one
// being written, as the blob then fills the ring alone. The zeroed millis makes findblob reject a
// cache slot that still points here.
bool blobrenderer::freeblob()
{
    blobentry &b = records[startrecord];
    if(&b == lastblob) return false;
    if(&b == curhead) headevicted = true;
    if(++startrecord >= maxrecords) startrecord = 0;
    availverts += b.endvert - b.startvert;
    availindexes += b.endindex - b.startindex;
    b.millis = 0;
    return true;
}

// the record at the write position; the oldest makes room for it
blobentry *blobrenderer::newentry()
{
    blobentry *b = &records[endrecord];
    int next = endrecord + 1;
    if(next >= maxrecords) next = 0;
    if(next == startrecord && &records[startrecord] != lastblob) freeblob();
    endrecord = next;
    return b;
}

// Continues the blob in a new record at the write position, because one record describes one
// unbroken range of each buffer. A record without vertices is moved there instead.
void blobrenderer::dupblob()
{
    if(lastblob->startvert >= lastblob->endvert)
    {
        lastblob->startindex = lastblob->endindex = nextindex;
        lastblob->startvert = lastblob->endvert = ushort(nextvert);
        return;
    }
    blobentry *b = newentry();
    b->o = lastblob->o;
    b->radius = lastblob->radius;
    b->millis = -1;
    b->startindex = b->endindex = nextindex;
    b->startvert = b->endvert = ushort(nextvert);
    lastblob = b;
}

// Alpha climbs over blobfadelow units from the bottom of the box and falls over blobfadehigh units
// towards the top. With intensity 60, fade 1 and a low fade of 8, full is 153 and lowscale 19.125,
// so 4 units above the bottom gives 76.
static inline uchar blobalphaat(float z, float minz, float maxz, float lowscale, float highscale, uchar full)
{
    float a;
    if(z < minz + blobfadelow) a = (z - minz) * lowscale;
    else if(z > maxz - blobfadehigh) a = (maxz - z) * highscale;
    else return full;
    return uchar(short(a));
}

int blobrenderer::addvert(const vec &pos)
{
    blobvertex &v = verts[nextvert];
    v.pos = pos;
    v.u = (pos.x - bbmin.x) / (bbmax.x - bbmin.x);
    v.v = (pos.y - bbmin.y) / (bbmax.y - bbmin.y);
    v.color[0] = v.color[1] = v.color[2] = 255;
    v.color[3] = blobalphaat(pos.z, bbmin.z, bbmax.z, blobalphalow, blobalphahigh, blobalpha);
    return nextvert++;
}

// Writes a convex polygon as a fan around v[0], in pieces where a buffer ends; each piece repeats
// v[0] and the last vertex before it. With 5 vertices left, a hexagon first writes v[0] to v[4] as
// 3 triangles, then v[0], v[4] and v[5] at the start of the buffer. If evicting older records
// can't make enough room, the rest of the polygon is dropped.
void blobrenderer::addtris(const vec *v, int numv)
{
    if(lastblob->endvert != nextvert || lastblob->endindex != nextindex) dupblob();
    for(const vec *cur = &v[2], *end = &v[numv];;)
    {
        int room = maxverts - 2 - nextvert;
        if(room < 1)
        {
            while(availverts < maxverts - nextvert) if(!freeblob()) return;
            // The one or two vertices left at the end are charged to the current record, so that
            // freeblob returns them with it.
            availverts -= maxverts - nextvert;
            lastblob->endvert = ushort(maxverts);
            nextvert = 0;
            dupblob();
            room = maxverts - 2;
        }
        // maxindexes and nextindex are multiples of 3, so at least one triangle fits and the loop
        // always advances.
        int count = min(int(end - cur), min(room, (maxindexes - nextindex) / 3));
        while(availverts < count + 2) if(!freeblob()) return;
        while(availindexes < count * 3) if(!freeblob()) return;
        int v0 = addvert(v[0]), lastv = addvert(cur[-1]);
        loopi(count)
        {
            indexes[nextindex++] = ushort(v0);
            indexes[nextindex++] = ushort(lastv);
            lastv = addvert(*cur++);
            indexes[nextindex++] = ushort(lastv);
        }
        availverts -= count + 2;
        availindexes -= count * 3;
        lastblob->endvert = ushort(nextvert);
        lastblob->endindex = nextindex;
        if(nextvert >= maxverts) nextvert = 0;
        if(nextindex >= maxindexes) nextindex = 0;
        if(cur >= end) break;
        dupblob();
    }
}

// ---- geometry --------------------------------------------------------------------

int blobrenderer::clipabove(int axis, const vec *in, int numin, float val, vec *out)
{
    int n = 0;
    loopi(numin)
    {
        const vec &p = in[i], &q = in[i + 1 < numin ? i + 1 : 0];
        float pc = p[axis], qc = q[axis];
        if(pc >= val) out[n++] = p;
        // The strict tests keep a vertex that lies on the plane from being written twice. For pc
        // 2, qc 10 and val 4 the factor is 0.25, which puts the new vertex at 4.
        if((pc < val && qc > val) || (pc > val && qc < val)) out[n++] = vec(q).sub(p).mul((pc - val) / (pc - qc)).add(p);
    }
    return n;
}

int blobrenderer::clipbelow(int axis, const vec *in, int numin, float val, vec *out)
{
    int n = 0;
    loopi(numin)
    {
        const vec &p = in[i], &q = in[i + 1 < numin ? i + 1 : 0];
        float pc = p[axis], qc = q[axis];
        if(pc <= val) out[n++] = p;
        if((pc < val && qc > val) || (pc > val && qc < val)) out[n++] = vec(q).sub(p).mul((pc - val) / (pc - qc)).add(p);
    }
    return n;
}

// Keeps the whole polygon and adds vertices where an edge crosses val. Alpha is set per vertex and
// interpolated between, so the fade needs vertices where its slope changes.
int blobrenderer::split(const vec *in, int numin, float val, vec *out)
{
    int n = 0;
    loopi(numin)
    {
        const vec &p = in[i], &q = in[i + 1 < numin ? i + 1 : 0];
        float pc = p.z, qc = q.z;
        out[n++] = p;
        if((pc < val && qc > val) || (pc > val && qc < val)) out[n++] = vec(q).sub(p).mul((pc - val) / (pc - qc)).add(p);
    }
    return n;
}

// Bits 2k and 2k + 1 mean that the cube sticks out of the box on the low or high side of axis k;
// passing the high y side sets 8. Bits 0x40 and 0x80 mean that it crosses a fade height.
uchar blobrenderer::checkoverlap(const ivec &o, int size)
{
    vec cmin(o), cmax(o.x + size, o.y + size, o.z + size);
    uchar clip = 0;
    loopk(3)
    {
        if(bbmin[k] > cmin[k]) clip |= 1 << (2 * k);
        if(cmax[k] > bbmax[k]) clip |= 2 << (2 * k);
    }
    float lowz = bbmin.z + blobfadelow, highz = bbmax.z - blobfadehigh;
    if(cmin.z < lowz && lowz < cmax.z) clip |= 0x40;
    if(cmin.z < highz && highz < cmax.z) clip |= 0x80;
    return clip;
}

// Clips to the box planes the mask names and splits at the fade heights;
// successive steps write into the other buffer. 0 when fewer than 3 remain.
int blobrenderer::clippoly(vec *&poly, vec *&spare, int n, uchar clip, bool splitz)
{
    loopk(3)
    {
        if(clip & (1 << (2 * k)))
        {
            n = clipabove(k, poly, n, bbmin[k], spare);
            swap(poly, spare);
            if(n < 3) return 0;
        }
        if(clip & (2 << (2 * k)))
        {
            n = clipbelow(k, poly, n, bbmax[k], spare);
            swap(poly, spare);
            if(n < 3) return 0;
        }
    }
    if(splitz)
    {
        if(clip & 0x40) { n = split(poly, n, bbmin.z + blobfadelow, spare); swap(poly, spare); }
        if(clip & 0x80) { n = split(poly, n, bbmax.z - blobfadehigh, spare); swap(poly, spare); }
    }
    return n;
}

// The face lies in one plane across axis dim, so a single vertex decides whether the box reaches
// it, and the clip bits of that axis are dropped. A horizontal face has one alpha throughout and
// needs no split.
void blobrenderer::genflattris(cube &c, int orient, vec *v, uchar clip)
{
    (void)c;
    int dim = orient >> 1;
    const vec &p0 = v[fv[orient][0]];
    if(p0[dim] < bbmin[dim] || p0[dim] > bbmax[dim]) return;
    vec bufa[16], bufb[16], *poly = bufa, *spare = bufb;
    loopk(4) poly[k] = v[fv[orient][k]];
    clip &= ~(3 << (2 * dim));
    int n = clippoly(poly, spare, 4, clip, dim < 2);
    if(n >= 3) addtris(poly, n);
}

// Takes the face as two triangles sharing the diagonal from a to cc; negative convexity starts one
// vertex later and so picks the other diagonal. With convexity 0 both go out as one polygon. The
// cross products give the z part of the normal: a negative value is left out, while 0, a vertical
// triangle, stays.
void blobrenderer::genslopedtris(cube &c, int orient, vec *v, uchar clip)
{
    int convex = faceconvexity(c, orient), k = convex < 0 ? 1 : 0;
    const vec &a = v[fv[orient][k]], &b = v[fv[orient][k + 1]], &cc = v[fv[orient][k + 2]], &d = v[fv[orient][(k + 3) & 3]];
    if(a == cc) return;
    // A convex polygon gains at most one vertex per clip plane and two per split, so 4 corners, 6
    // planes and 2 splits reach 14.
    vec bufa[16], bufb[16];
    bool degenerate = a == b || b == cc;
    if(!degenerate)
    {
        if((b.x - a.x) * (cc.y - a.y) - (b.y - a.y) * (cc.x - a.x) >= 0)
        {
            vec *poly = bufa, *spare = bufb;
            int n = 3;
            poly[0] = a;
            poly[1] = b;
            poly[2] = cc;
            if(!convex && d != a && d != cc) poly[n++] = d;
            n = clippoly(poly, spare, n, clip, true);
            if(n >= 3) addtris(poly, n);
        }
        if(!convex) return;
    }
    if(d == a || d == cc || (cc.x - a.x) * (d.y - a.y) - (cc.y - a.y) * (d.x - a.x) < 0) return;
    vec *poly = bufa, *spare = bufb;
    poly[0] = a;
    poly[1] = cc;
    poly[2] = d;
    int n = clippoly(poly, spare, 3, clip, true);
    if(n >= 3) addtris(poly, n);
}

// In a cube with children the texture array is read as bytes: two face masks for the cube itself,
// then one mask for each of its eight children.
static inline uchar *childmasks(cube &c) { return (uchar *)c.texture; }

// Visits the octants that the integer box reaches; size is the edge of one octant. Faces named by
// both of a parent's own masks are drawn once at its full size and added to skipmask, so that
// lower levels don't draw them again. Leaves use cmasks if given, else the visibility tests.
void blobrenderer::gentris(cube *c, const ivec &o, int size, uchar *cmasks, uchar skipmask)
{
    ivec mid(o.x + size, o.y + size, o.z + size);
    loopi(8)
    {
        bool visit = true;
        loopk(3)
        {
            if(i & (1 << k) ? !(mid[k] < bborigin[k] + bbsize[k]) : !(bborigin[k] < mid[k])) { visit = false; break; }
        }
        if(!visit) continue;
        ivec co(i, o, size);
        cube &cu = c[i];
        if(cu.children)
        {
            uchar *masks = childmasks(cu);
            uchar full = masks[0] & masks[1] & ~skipmask;
            if(full)
            {
                uchar clip = checkoverlap(co, size);
                vec v[8];
                int corners = cornermask(full);
                loopj(8) if(corners & (1 << j)) calcvert(cu, co.x, co.y, co.z, size, v[j], j, true);
                loopj(6) if(full & (1 << j)) genflattris(cu, j, v, clip);
            }
            if(masks[1] & ~skipmask) gentris(cu.children, co, size >> 1, masks + 2, skipmask | full);
            continue;
        }
        uchar vis = 0;
        bool glass = cu.ext && (cu.ext->material & MATF_VOLUME) == MAT_GLASS;
        if(cmasks) vis = cmasks[i] & ~skipmask;
        else if(glass)
        {
            loopj(6) if(!(skipmask & (1 << j)) && visiblematerial(cu, j, co.x, co.y, co.z, size, MATF_VOLUME) == MATSURF_VISIBLE) vis |= 1 << j;
        }
        else
        {
            uchar nmat = cu.ext && cu.ext->material & MAT_ALPHA ? MAT_AIR : MAT_ALPHA;
            loopj(6) if(!(skipmask & (1 << j)) && cu.texture[j] && visibleface(cu, j, co.x, co.y, co.z, size, MAT_AIR, nmat, MAT_ALPHA)) vis |= 1 << j;
        }
        if(!vis) continue;
        uchar clip = checkoverlap(co, size);
        vec v[8];
        int corners = cornermask(vis);
        loopj(8) if(corners & (1 << j)) calcvert(cu, co.x, co.y, co.z, size, v[j], j, glass);
        loopj(6) if(vis & (1 << j))
        {
            if(glass || (flataxisface(cu, j) && faceedges(cu, j) == FACE_SOLID)) genflattris(cu, j, v, clip);
            else genslopedtris(cu, j, v, clip);
        }
    }
}

// ---- drawing -----------------------------------------------------------------------

static inline blobentry *nextrecord(blobrenderer &r, blobentry *b) { return ++b >= &r.records[r.maxrecords] ? r.records : b; }

// Rewrites only the alphas, from the head through its continuations, up to the write position or a
// record whose millis is not negative. The heights come from b->o, since bbmin and bbmax belong to
// the blob generated last.
void blobrenderer::refade(blobentry *b, float fade)
{
    float n = blobintensity * fade * 255 / 100, minz = b->o.z - (blobfadelow + blobheight), maxz = b->o.z + blobfadehigh,
          low = n / blobfadelow, high = n / blobfadehigh;
    uchar full = uchar(int(n));
    for(;;)
    {
        if(b->endvert - b->startvert > 2)
            for(int i = b->startvert; i < b->endvert; i++) verts[i].color[3] = blobalphaat(verts[i].pos.z, minz, maxz, low, high, full);
        b = nextrecord(*this, b);
        if(b == &records[endrecord] || b->millis >= 0) break;
    }
}

void blobrenderer::drawrecords(blobentry *b)
{
    for(;;)
    {
        if(b->endvert - b->startvert > 2)
        {
            if(hasDRE) glDrawRangeElements_(GL_TRIANGLES, b->startvert, b->endvert - 1, b->endindex - b->startindex, GL_UNSIGNED_SHORT, &indexes[b->startindex]);
            else glDrawElements(GL_TRIANGLES, b->endindex - b->startindex, GL_UNSIGNED_SHORT, &indexes[b->startindex]);
            xtravertsva += b->endvert - b->startvert;
        }
        b = nextrecord(*this, b);
        if(b == &records[endrecord] || b->millis >= 0) break;
    }
}

static inline uint floatbits(float f)
{
    uint u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// lastrender tells how much state is already set: null means none, another renderer means that
// just the array pointers and perhaps the texture change. Buffers are allocated on first use.
void blobrenderer::renderblob(const vec &o, float radius, float fade)
{
    if(lastrender != this)
    {
        if(!records)
        {
            initblobs();
            if(!records) return;
        }
        if(!lastrender)
        {
            if(foggedshader && foggedshader->detail && renderpath != RENDERPATH_FIXEDFUNCTION)
            {
                Shader *s = foggedshader->detail;
                if(s != Shader::lastshader) s->bindprograms();
                s->flushenvparams();
            }
            enablepolygonoffset(GL_POLYGON_OFFSET_FILL);
            glDepthMask(GL_FALSE);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            if(!dbgblob) glEnable(GL_BLEND);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
        }
        glVertexPointer(3, GL_FLOAT, sizeof(blobvertex), &verts->pos);
        glTexCoordPointer(2, GL_FLOAT, sizeof(blobvertex), &verts->u);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(blobvertex), verts->color);
        if(!tex) tex = textureload(texname, 3, true, true);
        if(!lastrender || lastrender->tex != tex) glBindTexture(GL_TEXTURE_2D, tex->id);
        lastrender = this;
    }
    blobentry *b = findblob(o, radius, fade);
    if(!b) b = newblob(o, radius, fade);
    if(b) drawrecords(b);
}

// Each hash value has one slot and no probing: a colliding blob replaces the earlier one, and
// findblob compares o and radius in full.
blobentry **blobrenderer::cacheslot(const vec &o, float radius)
{
    uint key = floatbits(o.x) ^ ~floatbits(o.y) ^ (0x7FFFFFFFu - floatbits(o.y)) ^ uint(int(radius));
    return &cache[key % uint(cachesize)];
}

blobentry *blobrenderer::findblob(const vec &o, float radius, float fade)
{
    blobentry *b = *cacheslot(o, radius);
    // A blob made in the same millisecond as a reset counts as stale too, as do freed and
    // continuation records with millis 0 and -1.
    if(!b || b->millis <= lastreset || b->o != o || b->radius != radius) return NULL;
    if(fade < 1 && b->millis < totalmillis)
    {
        b->millis = totalmillis;
        refade(b, fade);
    }
    return b;
}

blobentry *blobrenderer::newblob(const vec &o, float radius, float fade)
{
    blobentry *b = lastblob = curhead = &records[endrecord];
    headevicted = false;
    newentry();
    b->o = o;
    b->radius = radius;
    b->millis = totalmillis;
    b->startindex = b->endindex = nextindex;
    b->startvert = b->endvert = ushort(nextvert);
    // With default heights and o.z at 100 the box runs from 60 to 108, with full strength from 68
    // to 100.
    bbmin = vec(o.x - radius, o.y - radius, o.z - (blobfadelow + blobheight));
    bbmax = vec(o.x + radius, o.y + radius, o.z + blobfadehigh);
    loopk(3)
    {
        // int() cuts towards zero, so the walk box gets a margin: 10.5 to 20.5 becomes 8 to 22.
        bborigin[k] = int(bbmin[k]) - 2;
        bbsize[k] = int(bbmax[k]) - int(bbmin[k]) + 4;
    }
    float n = blobintensity * fade * 255 / 100;
    blobalphalow = n / blobfadelow;
    blobalphahigh = n / blobfadehigh;
    blobalpha = uchar(int(n));
    gentris(worldroot, ivec(0, 0, 0), worldsize >> 1, NULL, 0x10);
    lastblob = curhead = NULL;
    blobentry **slot = cacheslot(o, radius);
    if(headevicted)
    {
        // the head's ranges no longer describe this blob: what survives is drawn, uncached
        *slot = NULL;
        return startrecord != endrecord ? &records[startrecord] : NULL;
    }
    *slot = b;
    return b;
}

// A single type is rebuilt only if it already has buffers; otherwise the new size is picked up on
// first use. With showblobs off the buffers are just freed.
void initblobs(int type)
{
    if(type < 0 || (type == BLOB_STATIC && blobs[BLOB_STATIC].records)) blobs[BLOB_STATIC].init(showblobs ? blobstattris : 0);
    if(type < 0 || (type == BLOB_DYNAMIC && blobs[BLOB_DYNAMIC].records)) blobs[BLOB_DYNAMIC].init(showblobs ? blobdyntris : 0);
}

void resetblobs() { blobrenderer::lastreset = totalmillis; }

void renderblob(int type, const vec &o, float radius, float fade)
{
    if(!showblobs) return;
    if(refracting < 0 && o.z - blobheight - blobfadelow >= reflectz) return;
    blobs[type].renderblob(o, radius + blobmargin, fade);
}

// Undoes the state of the batch, if one is open. Clearing lastrender makes the next renderblob set
// everything up again.
void flushblobs()
{
    if(blobrenderer::lastrender)
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        disablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    }
    blobrenderer::lastrender = NULL;
}
