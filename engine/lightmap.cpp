// Precomputed lighting: faces get small lightmaps computed on worker threads
// and packed into 512 x 512 pages strictly in the order of the octree walk,
// so the result never depends on the number of threads.
#include "engine.h"
#include <SDL.h>
#include <atomic>

// ---- settings ------------------------------------------------------------------

VARR(lightprecision, 1, 32, 1024);
// The largest spread, per colour channel, at which finishlightmap still reduces a lightmap to a
// single texel. It is also the margin above ambient within which such a uniform lightmap is
// dropped altogether. bumperror does the same for the spread of directions.
VARR(lighterror, 1, 8, 16);
VARR(bumperror, 1, 3, 16);
// Faces whose shorter side is under 1 << lightlod units are lit at half the lightprecision value,
// which means twice the texels per unit.
VARR(lightlod, 0, 0, 10);

bvec ambientcolor(0x19, 0x19, 0x19), skylightcolor(0, 0, 0);
static void setlightcolour(int &v, bvec &c)
{
    // A value that fits in one byte is taken as a grey, so 0x20 becomes 0x202020. The widened
    // value is written back to the script variable.
    if(v <= 255) v |= (v << 8) | (v << 16);
    c = bvec((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}
HVARFR(ambient, 1, 0x191919, 0xFFFFFF, setlightcolour(ambient, ambientcolor));
HVARFR(skylight, 0, 0, 0xFFFFFF, setlightcolour(skylight, skylightcolor));

// the script's quality levels, apart from the levels in force for a run
VARN(lmshadows, lmshadows_, 0, 2, 2);
VARN(lmaa, lmaa_, 0, 3, 3);
// lmaa sets the samples kept per texel, min(1 << lmaa, 4): 1, 2 or 4 for levels 0 to 2. Level 3
// also keeps 4 but averages four more into the first one. generatelightmap and finishlightmap must
// work from the same value, or the sample buffer would be read with the wrong stride.
int lmshadows = 2, lmaa = 3;
VAR(lightcompress, 0, 3, 6);
VARR(skytexturelight, 0, 1, 1);
VARR(blurlms, 0, 0, 2);
VARR(blurskylight, 0, 0, 2);
VAR(edgetolerance, 1, 4, 8);
VAR(adaptivesample, 0, 2, 2);
// The side of a light cache cell as a power of two. Cells are keyed by coordinates shifted by this
// amount, so a change makes the stored keys meaningless and the cache is cleared.
VARF(lightcachesize, 4, 6, 12, clearlightcache());
VARP(lightthreads, 1, 1, 16);
VAR(patchnormals, 0, 0, 1);

static void rebuildlightmaptexs()
{
    // The textures must go first: genlightmaptexs, reached through initlights, takes up only pages
    // that have no texture.
    cleanuplightmaps();
    initlights();
    allchanged();
}
VARF(batchlightmaps, 0, 4, 256, rebuildlightmaptexs());
VARF(roundlightmaptex, 0, 4, 16, rebuildlightmaptexs());
VARF(convertlms, 0, 1, 1, rebuildlightmaptexs());
VARF(fullbright, 0, 0, 1, if(lightmaptexs.length()) initlights());
VARF(fullbrightlevel, 0, 128, 255, setfullbrightlevel(fullbrightlevel));

static inline bool skybrighter()
{
    // When no channel of the sky colour exceeds ambient, sky light could add nothing, so the sky
    // rays are left out wherever this is tested.
    return skylightcolor.x > ambientcolor.x || skylightcolor.y > ambientcolor.y || skylightcolor.z > ambientcolor.z;
}

static inline bool shaderpath() { return renderpath != RENDERPATH_FIXEDFUNCTION; }

// ---- pages and face records ----------------------------------------------------

vector<LightMap> lightmaps;

// One static array shared by the fully bright cubes and recognised by its address. It must not be
// deleted or written through a cube, which is why the code compares a cube's pointer with it
// before doing either.
surfaceinfo brightsurfaces[6] =
{
    { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 },
    { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 }, { { 0 }, 0, 0, 0, 0, LMID_BRIGHT, 0 },
};

bool PackNode::insert(ushort &tx, ushort &ty, ushort tw, ushort th)
{
    // available is zero once a node is full, which lets a search leave a full branch at once.
    if((available < tw && available < th) || w < tw || h < th) return false;
    if(left)
    {
        bool inserted = left->insert(tx, ty, tw, th) || right->insert(tx, ty, tw, th);
        available = max(left->available, right->available);
        // When both halves are full the children are no longer needed, so the node is cleared.
        if(!available) clear();
        return inserted;
    }
    if(w == tw && h == th)
    {
        available = 0;
        tx = x;
        ty = y;
        return true;
    }
    // The cut is chosen so that the larger leftover stays in one piece. For a 32 x 16 request in
    // an empty 512 x 512 node, 496 < 480 is false, so the node is split into 512 x 16 and 512 x
    // 496. The recursion then cuts 32 x 16 off the first strip, an exact fit.
    if(h - th < w - tw)
    {
        left = new PackNode(x, y, tw, h);
        right = new PackNode(x + tw, y, w - tw, h);
    }
    else
    {
        left = new PackNode(x, y, w, th);
        right = new PackNode(x, y + th, w, h - th);
    }
    bool inserted = left->insert(tx, ty, tw, th);
    available = max(left->available, right->available);
    return inserted;
}

bool LightMap::insert(ushort &tx, ushort &ty, uchar *src, ushort tw, ushort th)
{
    // A directions page does no packing of its own. It takes tx and ty as given, the spot its
    // colour page has just chosen, so both pages share one layout. For other pages tx and ty are
    // results.
    if((type & LM_TYPE_MASK) != LM_BUMP_NORMAL && !packroot.insert(tx, ty, tw, th)) return false;
    copy(tx, ty, src, tw, th);
    return true;
}

void LightMap::copy(ushort tx, ushort ty, uchar *src, ushort tw, ushort th)
{
    // Rows in src are packed tightly while rows in the page are LM_PACKW texels apart. At 3 bytes
    // per texel, tx 3 and ty 2 start at byte 9 + 2 * 3 * 512 = 3081.
    uchar *dst = data + bpp * tx + ty * bpp * LM_PACKW;
    loopi(th)
    {
        memcpy(dst, src, bpp * tw);
        dst += bpp * LM_PACKW;
        src += bpp * tw;
    }
    lightmapcount++;
    lumels += tw * th;
}

// Index of the page shown in the progress picture, or -1 when there is none yet.
int progresslightmap = -1;
// set by packing (under the task lock) when a page past the id limit was needed
static std::atomic<bool> lightmapoverflow(false);

static LightMap &newpage(int type, int bpp)
{
    // The returned reference holds only until another page is added, since growing the vector may
    // move its contents. The page is zeroed because findunlit takes a black texel for one that was
    // not written.
    LightMap &lm = lightmaps.add();
    lm.type = type;
    lm.bpp = bpp;
    lm.data = new uchar[bpp * LM_PACKW * LM_PACKH];
    memset(lm.data, 0, bpp * LM_PACKW * LM_PACKH);
    return lm;
}

void insertlightmap(lightmapinfo &l, surfaceinfo &s)
{
    ushort tx = 0, ty = 0;
    bool bump = (l.type & LM_TYPE_MASK) == LM_BUMP_COLOR;
    loopi(lightmaps.length())
    {
        // The type includes the alpha flag, so a page holds texels of a single size. A bump colour
        // page is followed directly by its directions page, and much of this code relies on
        // finding it at i + 1.
        if(lightmaps[i].type != l.type || !lightmaps[i].insert(tx, ty, l.colors, s.w, s.h)) continue;
        s.lmid = uchar(i + LMID_RESERVED);
        s.x = tx;
        s.y = ty;
        if(bump && lightmaps.inrange(i + 1)) lightmaps[i + 1].insert(tx, ty, l.dirs, s.w, s.h);
        return;
    }
    if(lightmaps.length() + (bump ? 2 : 1) > LM_MAXPAGES)
    {
        // the id byte cannot name another page: the face stays ambient and the run ends
        lightmapoverflow = true;
        // Where worker threads run, this happens while tasklock is held, the same lock under which
        // they test stop.
        loopi(lightmapworkers.length()) lightmapworkers[i]->stop = true;
        memset(s.texcoords, 0, sizeof(s.texcoords));
        s.w = s.h = 0;
        s.x = s.y = 0;
        s.lmid = LMID_AMBIENT;
        return;
    }
    progresslightmap = lightmaps.length();
    s.lmid = uchar(lightmaps.length() + LMID_RESERVED);
    // lm is not used again after the directions page is added, because that may move it.
    LightMap &lm = newpage(l.type, l.bpp);
    lm.insert(tx, ty, l.colors, s.w, s.h);
    s.x = tx;
    s.y = ty;
    if(bump)
    {
        LightMap &dirs = newpage((l.type & ~LM_TYPE_MASK) | LM_BUMP_NORMAL, 3);
        dirs.insert(tx, ty, l.dirs, s.w, s.h);
    }
}

struct compressval
{
    ushort x, y, lmid;
    uchar w, h;
};

// the lightmap being placed, as the key its hash was computed for
struct compresskey
{
    const lightmapinfo *l;
    int w, h;
    uint hash;
};

static inline uint hthash(const compresskey &k) { return k.hash; }

static bool htcmp(const compresskey &k, const compressval &v)
{
    int page = v.lmid - LMID_RESERVED;
    if(k.w != v.w || k.h != v.h || !lightmaps.inrange(page) || lightmaps[page].type != k.l->type) return false;
    const LightMap &lm = lightmaps[page];
    int bpp = k.l->bpp;
    if(lm.bpp != bpp) return false;
    loopi(k.h) if(memcmp(&lm.data[((v.y + i) * LM_PACKW + v.x) * bpp], &k.l->colors[i * k.w * bpp], k.w * bpp)) return false;
    if((k.l->type & LM_TYPE_MASK) == LM_BUMP_COLOR)
    {
        if(!lightmaps.inrange(page + 1)) return false;
        const LightMap &dirs = lightmaps[page + 1];
        loopi(k.h) if(memcmp(&dirs.data[((v.y + i) * LM_PACKW + v.x) * 3], &k.l->dirs[i * k.w * 3], k.w * 3)) return false;
    }
    return true;
}

static hashset<compressval> compressed(1024);

bool packlightmap(lightmapinfo &l, surfaceinfo &s)
{
    // Small lightmaps, up to lightcompress texels a side, are looked up so that equal ones share
    // one place. The result is true when new texels were placed and false when an existing place
    // was reused; previewblends uploads to the texture only for true.
    if(s.w > lightcompress || s.h > lightcompress)
    {
        insertlightmap(l, s);
        return true;
    }
    // The hash starts from the size, so a 2 x 1 lightmap starts at 258, and mixes in the three
    // colour bytes. Alpha is left out, and a difference there is caught by htcmp.
    compresskey key = { &l, s.w, s.h, uint(s.h) * 256 + s.w };
    const uchar *c = l.colors;
    loopi(s.w * s.h)
    {
        key.hash ^= c[0] + (c[1] << 4) + (c[2] << 8);
        c += l.bpp;
    }
    compressval *found = compressed.access(key);
    if(found)
    {
        s.x = found->x;
        s.y = found->y;
        s.lmid = uchar(found->lmid);
        return false;
    }
    insertlightmap(l, s);
    // A lightmap that found no page has the ambient id, below LMID_RESERVED, and must not be
    // offered for sharing.
    if(s.lmid >= LMID_RESERVED)
    {
        compressval v = { s.x, s.y, s.lmid, s.w, s.h };
        compressed.insert(key.hash & (compressed.size - 1), v);
    }
    return true;
}

surfaceinfo *newsurfaces(cube &c, const surfaceinfo *surfs, int numsurfs)
{
    cubeext *e = newcubeext(c);
    // An existing array of the cube's own is returned unchanged and surfs is ignored. A caller
    // that wants to replace the records must call freesurfaces first, as previewblends does.
    if(e->surfaces && e->surfaces != brightsurfaces) return e->surfaces;
    e->surfaces = new surfaceinfo[numsurfs];
    memcpy((void *)e->surfaces, surfs, numsurfs * sizeof(surfaceinfo));
    return e->surfaces;
}

void freesurfaces(cube &c)
{
    if(!c.ext || !c.ext->surfaces) return;
    if(c.ext->surfaces != brightsurfaces) delete[] c.ext->surfaces;
    c.ext->surfaces = NULL;
}

void brightencube(cube &c)
{
    if(c.ext && c.ext->surfaces == brightsurfaces) return;
    freesurfaces(c);
    newcubeext(c)->surfaces = brightsurfaces;
}

void clearsurfaces(cube *c)
{
    loopi(8)
    {
        if(c[i].ext)
        {
            freesurfaces(c[i]);
            freenormals(c[i]);
        }
        if(c[i].children) clearsurfaces(c[i].children);
    }
}

// an own array holds the six face records and one more for each blended face
static inline int numsurfaces(const surfaceinfo *surfs)
{
    int n = 6;
    loopi(6) if(surfs[i].layer & SURFLAYER_BLEND) n++;
    return n;
}

static void fixnormals(cube *c)
{
    loopi(8)
    {
        if(c[i].children) { fixnormals(c[i].children); continue; }
        if(!c[i].ext || !c[i].ext->surfaces || c[i].ext->surfaces == brightsurfaces) continue;
        loopj(6)
        {
            const surfaceinfo &s = c[i].ext->surfaces[j];
            // The page after the face's colour page, which holds its directions.
            int page = s.lmid + 1 - LMID_RESERVED;
            if(s.lmid < LMID_RESERVED || !lightmaps.inrange(page) || (lightmaps[page].type & LM_TYPE_MASK) != LM_BUMP_NORMAL) continue;
            int rotation = lookupvslot(c[i].texture[j], false).rotation;
            if(rotation < 1 || rotation > 5) continue;
            LightMap &lm = lightmaps[page];
            loop(y, s.h) loop(x, s.w)
            {
                // A direction component is stored as a byte where 255 - d negates it. Rotations 1
                // to 3 turn the x and y pair and 4 and 5 flip one of them; for rotation 1, (200,
                // 100) becomes (100, 55). The page is changed in place, so a second run would turn
                // the texels again.
                uchar *d = &lm.data[((s.y + y) * LM_PACKW + s.x + x) * 3];
                int dx = d[0], dy = d[1];
                switch(rotation)
                {
                    case 1: d[0] = uchar(dy); d[1] = uchar(255 - dx); break;
                    case 2: d[0] = uchar(255 - dx); d[1] = uchar(255 - dy); break;
                    case 3: d[0] = uchar(255 - dy); d[1] = uchar(dx); break;
                    case 4: d[0] = uchar(255 - dx); break;
                    case 5: d[1] = uchar(255 - dy); break;
                }
            }
        }
    }
}

void fixlightmapnormals() { fixnormals(worldroot); }

// A map's face records are outside data: one that names no page or reaches past
// its page's edge would make the fixes and uploads run outside the page.
static void checkrecords(cube *c)
{
    loopi(8)
    {
        if(c[i].children) { checkrecords(c[i].children); continue; }
        if(!c[i].ext || !c[i].ext->surfaces || c[i].ext->surfaces == brightsurfaces) continue;
        surfaceinfo *surfs = c[i].ext->surfaces;
        int n = numsurfaces(surfs);
        loopj(n)
        {
            surfaceinfo &s = surfs[j];
            if(s.lmid < LMID_RESERVED) continue;
            // x and w are added as ints, so the sum cannot wrap. The extra records of blended
            // faces are checked as well as the first six.
            if(lightmaps.inrange(s.lmid - LMID_RESERVED) && s.x + s.w <= LM_PACKW && s.y + s.h <= LM_PACKH) continue;
            memset(s.texcoords, 0, sizeof(s.texcoords));
            s.w = s.h = 0;
            s.x = s.y = 0;
            s.lmid = LMID_AMBIENT;
        }
    }
}

void checklightmaprecords() { if(worldroot) checkrecords(worldroot); }

bool pagesoverflowed() { return lightmapoverflow; }

// ---- textures ------------------------------------------------------------------

vector<LightMapTexture> lightmaptexs;
GLuint progresstex = 0;
static int progresstexticks = 0;

void genreservedlightmaptexs()
{
    // These textures come first in the list, so a reserved id is also an index into it, and
    // textures for real pages start at LMID_RESERVED. Even entries are colours, and odd ones hold
    // the flat direction (128, 128, 255) that goes with them.
    while(lightmaptexs.length() < LMID_RESERVED)
    {
        int i = lightmaptexs.length();
        LightMapTexture &tex = lightmaptexs.add();
        tex.type = shaderpath() && i & 1 ? LM_BUMP_NORMAL : LM_PLAIN;
        glGenTextures(1, &tex.id);
    }
    uchar unlit[3] = { ambientcolor.x, ambientcolor.y, ambientcolor.z };
    uchar bright[3] = { uchar(fullbrightlevel), uchar(fullbrightlevel), uchar(fullbrightlevel) };
    uchar dark[3] = { 0, 0, 0 };
    uchar flat[3] = { 128, 128, 255 };
    const uchar *texels[LMID_RESERVED] = { unlit, flat, bright, flat, dark, flat };
    // The texels are uploaded again on each call, with the ambient colour and bright level then in
    // force.
    loopi(LMID_RESERVED) createtexture(lightmaptexs[i].id, 1, 1, (void *)texels[i], 0, 1);
}

// Finds a texel of the ambient colour in the first two rows, making one of a black
// (never written) texel, so the renderer has an unlit spot on this page.
static void findunlit(int i)
{
    LightMap &lm = lightmaps[i];
    if(lm.unlitx >= 0 || !lm.data) return;
    // Reading page i + 1 relies on the test in genlightmaptexs, which calls this for a bump colour
    // page only when its directions page follows.
    LightMap *dirs = (lm.type & LM_TYPE_MASK) == LM_BUMP_COLOR ? &lightmaps[i + 1] : NULL;
    loop(y, 2) loop(x, LM_PACKW)
    {
        uchar *c = &lm.data[(y * LM_PACKW + x) * lm.bpp], *d = dirs && dirs->data ? &dirs->data[(y * LM_PACKW + x) * 3] : NULL;
        // A black texel is claimed and given the ambient colour. Otherwise a texel that already
        // has exactly that colour will do, provided its direction is flat too.
        if(!c[0] && !c[1] && !c[2])
        {
            memcpy(c, ambientcolor.v, 3);
            if(d) { d[0] = 128; d[1] = 128; d[2] = 255; }
        }
        else if(c[0] != ambientcolor.x || c[1] != ambientcolor.y || c[2] != ambientcolor.z) continue;
        else if(d && (d[0] != 128 || d[1] != 128 || d[2] != 255)) continue;
        lm.unlitx = x;
        lm.unlity = y;
        return;
    }
}

static inline bool validkind(int kind) { return kind == LM_PLAIN || kind == LM_BUMP_COLOR || kind == LM_BUMP_NORMAL; }

// On the fixed-function path a bump colour page is darkened by its directions: the
// shaders that would use them are not there.
static void convertpage(const LightMap &lm, const LightMap *dirs, uchar *dst, int pitch)
{
    loop(y, LM_PACKH)
    {
        const uchar *c = &lm.data[y * LM_PACKW * lm.bpp];
        uchar *out = &dst[y * pitch];
        loop(x, LM_PACKW)
        {
            // The third direction byte gives the factor: 255 leaves the colour alone and 128
            // brings it almost to nothing. With colour 200 and byte 191, f is 127 and 200 * 127 /
            // 255 gives 99. Ambient stays the lower limit, and without directions f is 255.
            int f = dirs && dirs->data ? 2 * int(dirs->data[(y * LM_PACKW + x) * 3 + 2]) - 255 : 255;
            loopk(3) out[k] = uchar(max(int(ambientcolor[k]), int(c[k]) * f / 255));
            if(lm.bpp > 3) out[3] = c[3];
            c += lm.bpp;
            out += lm.bpp;
        }
    }
}

void genlightmaptexs(int flagmask, int flagval)
{
    // Groups pages that have no texture yet into larger textures. Callers run it once without and
    // once with the alpha flag, so one texture never mixes 3 and 4 byte texels. Pages that already
    // have a texture are skipped, so a repeated call handles only new ones.
    if(lightmaptexs.length() < LMID_RESERVED) genreservedlightmaptexs();
    bool ff = !shaderpath();
    int remaining[3] = { 0, 0, 0 };
    loopi(lightmaps.length())
    {
        LightMap &lm = lightmaps[i];
        int kind = lm.type & LM_TYPE_MASK;
        if(lm.tex >= 0 || (lm.type & flagmask) != flagval || !validkind(kind)) continue;
        remaining[kind]++;
        if(kind == LM_PLAIN || (kind == LM_BUMP_COLOR && lightmaps.inrange(i + 1) && (lightmaps[i + 1].type & LM_TYPE_MASK) == LM_BUMP_NORMAL))
            findunlit(i);
    }
    if(ff)
    {
        // Without shaders the directions are not drawn, so bump colour pages are counted and
        // batched together with plain ones.
        remaining[LM_PLAIN] += remaining[LM_BUMP_COLOR];
        remaining[LM_BUMP_COLOR] = remaining[LM_BUMP_NORMAL] = 0;
    }
    // First the pages that fit along one side, then the pages per texture. A limit of 4096 gives 8
    // along a side and so 64 pages, which the default batchlightmaps of 4 cuts to 4.
    int sizelimit = (maxtexsize ? min(maxtexsize, hwtexsize) : hwtexsize) / max(LM_PACKW, LM_PACKH);
    sizelimit = max(1, min(batchlightmaps, sizelimit * sizelimit));
    for(int first = 0;; first++)
    {
        while(first < lightmaps.length())
        {
            const LightMap &lm = lightmaps[first];
            int kind = lm.type & LM_TYPE_MASK;
            if(lm.tex < 0 && (lm.type & flagmask) == flagval && validkind(kind) && !(ff && kind == LM_BUMP_NORMAL)) break;
            first++;
        }
        if(first >= lightmaps.length()) break;
        LightMap &firstlm = lightmaps[first];
        int kind = ff ? LM_PLAIN : firstlm.type & LM_TYPE_MASK, n = max(remaining[kind], 1), e = 0;
        while((2 << e) <= min(n, sizelimit)) e++;
        int numpages = 1 << e;
        // A power of two that falls short of the remaining pages may be doubled with some space
        // left empty. With 3 pages and a limit of 4, the loop stops at 2 pages; this step then
        // takes the third and uses a texture with room for four.
        if(n > numpages && (2 << e) <= min(sizelimit, roundlightmaptex))
        {
            numpages += min(n - numpages, 1 << e);
            e++;
        }
        int texindex = lightmaptexs.length();
        LightMapTexture &tex = lightmaptexs.add();
        // Width grows before height: e of 1, 2 and 3 gives 1024 x 512, 1024 x 1024 and 2048 x
        // 1024.
        tex.w = LM_PACKW << ((e + 1) / 2);
        tex.h = LM_PACKH << (e / 2);
        tex.type = firstlm.type;
        glGenTextures(1, &tex.id);
        int bpp = firstlm.bpp, taken = 0, offsetx = 0, offsety = 0;
        bool convert = false;
        for(int j = first; j < lightmaps.length() && taken < numpages; j++)
        {
            LightMap &lm = lightmaps[j];
            int k = lm.type & LM_TYPE_MASK;
            // This must accept exactly the pages counted in remaining, otherwise the batch sizes
            // worked out above would not match what is taken.
            if(lm.tex >= 0 || (lm.type & flagmask) != flagval || !validkind(k) || (ff ? k == LM_BUMP_NORMAL : k != kind)) continue;
            lm.tex = texindex;
            lm.offsetx = offsetx;
            lm.offsety = offsety;
            if(tex.unlitx < 0 && lm.unlitx >= 0)
            {
                tex.unlitx = offsetx + lm.unlitx;
                tex.unlity = offsety + lm.unlity;
            }
            if(ff && convertlms && k == LM_BUMP_COLOR) convert = true;
            offsetx += LM_PACKW;
            if(offsetx >= tex.w) { offsetx = 0; offsety += LM_PACKH; }
            taken++;
        }
        remaining[kind] -= taken;
        // A single page that needs no conversion is uploaded straight from its own data, without a
        // second buffer.
        if(taken == 1 && !convert)
        {
            createtexture(tex.id, tex.w, tex.h, firstlm.data, 3, 1, bpp > 3 ? GL_RGBA : GL_RGB);
            continue;
        }
        uchar *buf = new uchar[tex.w * tex.h * bpp];
        memset(buf, 0, tex.w * tex.h * bpp);
        int pitch = tex.w * bpp;
        loopi(lightmaps.length())
        {
            const LightMap &lm = lightmaps[i];
            if(lm.tex != texindex || lm.bpp != bpp || !lm.data) continue;
            uchar *dst = &buf[lm.offsety * pitch + lm.offsetx * bpp];
            if(ff && convertlms && (lm.type & LM_TYPE_MASK) == LM_BUMP_COLOR)
            {
                const LightMap *dirs = lightmaps.inrange(i + 1) && (lightmaps[i + 1].type & LM_TYPE_MASK) == LM_BUMP_NORMAL ? &lightmaps[i + 1] : NULL;
                convertpage(lm, dirs, dst, pitch);
            }
            else loop(y, LM_PACKH) memcpy(&dst[y * pitch], &lm.data[y * LM_PACKW * bpp], LM_PACKW * bpp);
        }
        createtexture(tex.id, tex.w, tex.h, buf, 3, 1, bpp > 3 ? GL_RGBA : GL_RGB);
        delete[] buf;
    }
}

static void uploadrect(const LightMap &lm, const surfaceinfo &s)
{
    glBindTexture(GL_TEXTURE_2D, lightmaptexs[lm.tex].id);
    // The rectangle is read out of a full page row by row, hence the row length. It is set back to
    // 0 afterwards, as it would otherwise distort later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, LM_PACKW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, s.x + lm.offsetx, s.y + lm.offsety, s.w, s.h, lm.bpp > 3 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                    &lm.data[(s.y * LM_PACKW + s.x) * lm.bpp]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

static void ownpagetexture(LightMap &lm, int type)
{
    lm.offsetx = lm.offsety = 0;
    // The index is taken before the texture is added, so it names the new entry. Such a page has a
    // texture to itself and its offsets are 0.
    lm.tex = lightmaptexs.length();
    LightMapTexture &tex = lightmaptexs.add();
    tex.w = LM_PACKW;
    tex.h = LM_PACKH;
    tex.type = type;
    tex.unlitx = lm.unlitx;
    tex.unlity = lm.unlity;
    glGenTextures(1, &tex.id);
    createtexture(tex.id, LM_PACKW, LM_PACKH, lm.data, 3, 1, lm.bpp > 3 ? GL_RGBA : GL_RGB);
}

void updatelightmap(const surfaceinfo &s)
{
    int page = s.lmid - LMID_RESERVED;
    // The id and rectangle are tested first, since the upload reads page memory directly from
    // them.
    if(max(LM_PACKW, LM_PACKH) > hwtexsize || !lightmaps.inrange(page) || s.x + s.w > LM_PACKW || s.y + s.h > LM_PACKH) return;
    if(lightmaptexs.length() < LMID_RESERVED) genreservedlightmaptexs();
    LightMap &lm = lightmaps[page];
    bool dirs = shaderpath() && (lm.type & LM_TYPE_MASK) == LM_BUMP_COLOR && lightmaps.inrange(page + 1) &&
                (lightmaps[page + 1].type & LM_TYPE_MASK) == LM_BUMP_NORMAL;
    if(lm.tex < 0)
    {
        // A page without a texture gets one holding the whole page, with the new texels already in
        // it. Its directions page gets one at the same time on the shader path.
        ownpagetexture(lm, shaderpath() ? lm.type : lm.type & ~LM_TYPE_MASK);
        if(dirs) ownpagetexture(lightmaps[page + 1], lightmaps[page + 1].type);
    }
    uploadrect(lm, s);
    if(dirs && lightmaps[page + 1].tex >= 0) uploadrect(lightmaps[page + 1], s);
}

void cleanuplightmaps()
{
    loopi(lightmaps.length())
    {
        LightMap &lm = lightmaps[i];
        // Only the textures go; the texel data stays, and tex of -1 is what makes genlightmaptexs
        // take the page up again.
        lm.tex = lm.offsetx = lm.offsety = -1;
    }
    loopi(lightmaptexs.length()) glDeleteTextures(1, &lightmaptexs[i].id);
    lightmaptexs.shrink(0);
    if(progresstex)
    {
        glDeleteTextures(1, &progresstex);
        progresstex = 0;
    }
}

vector<lightmapworker *> lightmapworkers;

void resetlightmaps(bool fullclean)
{
    cleanuplightmaps();
    lightmaps.shrink(0);
    // The entries name places in the pages just dropped, so they must go with them.
    compressed.clear();
    clearlightcache();
    if(fullclean) lightmapworkers.deletecontents();
}

void clearlightmaps()
{
    if(noedit(true)) return;
    renderprogress(0, "clearing lightmaps...");
    resetlightmaps(false);
    clearsurfaces(worldroot);
    initlights();
    allchanged();
}
COMMAND(clearlightmaps, "");

void setfullbrightlevel(int level)
{
    // The reserved texture is refreshed only if it exists; otherwise genreservedlightmaptexs will
    // read the level when it makes it.
    if(lightmaptexs.length() > LMID_BRIGHT)
    {
        uchar bright[3] = { uchar(level), uchar(level), uchar(level) };
        createtexture(lightmaptexs[LMID_BRIGHT].id, 1, 1, bright, 0, 1);
    }
    initlights();
}

void dumplms()
{
    // Only the part after the last slash goes into the file name, so a map "a/b" gives
    // lightmap_b_0.png for page 0.
    const char *map = game::getclientmap(), *name = strrchr(map, '/');
    loopi(lightmaps.length())
    {
        const LightMap &lm = lightmaps[i];
        if(!lm.data) continue;
        ImageData temp(LM_PACKW, LM_PACKH, lm.bpp);
        memcpy(temp.data, lm.data, lm.bpp * LM_PACKW * LM_PACKH);
        fixedstring file;
        formatstring(file, "lightmap_%s_%d.png", name ? name + 1 : map, i);
        savepng(file, temp, true);
    }
}
COMMAND(dumplms, "");

// ---- light cache and entity lighting -------------------------------------------

struct lightcacheentry
{
    // Cell coordinates, or -1 for an empty entry. Real cells are never negative, because callers
    // pass coordinates inside the world. The lights are indexes into the entity list, not
    // pointers.
    int x, y;
    vector<int> lights;

    lightcacheentry() : x(-1), y(-1) {}
};
// Each cell has one possible slot. Cells (3, 1) and (1, 3) both give 2 after the xor and land on
// slot 64, and the one asked for last replaces the other.
static lightcacheentry lightcache[1024];
#define LIGHTCACHEHASH(x, y) (((((x) ^ (y)) << 5) + (((x) ^ (y)) >> 5)) & (1024 - 1))

// a world coordinate as an integer for the cache: entities of a map may stand anywhere, even at no number
static inline int cachecoord(float v)
{
    // Written as a negated test so that NaN, for which a comparison is false, gives 0 as well.
    if(!(v > 0)) return 0;
    return v < worldsize ? int(v) : worldsize;
}

const vector<int> &checklightcache(int x, int y)
{
    // Takes world coordinates and returns the lights that may reach that cell at any height. The
    // reference stays good only until the slot is filled for another cell or cleared, so
    // findlights holds lightlock while it reads the list.
    x >>= lightcachesize;
    y >>= lightcachesize;
    lightcacheentry &lce = lightcache[LIGHTCACHEHASH(x, y)];
    if(lce.x == x && lce.y == y) return lce.lights;
    lce.lights.setsize(0);
    int csize = 1 << lightcachesize, cx = x << lightcachesize, cy = y << lightcachesize;
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length())
    {
        const extentity &light = *ents[i];
        if(light.type != ET_LIGHT) continue;
        int radius = light.attr1;
        // A radius of 0 means unlimited reach, so such a light is listed in every cell.
        if(radius > 0 && (light.o.x + radius < cx || light.o.x - radius > cx + csize || light.o.y + radius < cy || light.o.y - radius > cy + csize))
            continue;
        lce.lights.add(i);
    }
    lce.x = x;
    lce.y = y;
    return lce.lights;
}

void clearlightcache(int id)
{
    const vector<extentity *> &ents = entities::getents();
    // A light with a positive radius empties only the cells it overlaps, found from its present
    // position and radius. Otherwise, as for the default id or an unlimited light, the whole cache
    // goes.
    if(id >= 0 && ents.inrange(id) && ents[id]->attr1 > 0)
    {
        const extentity &light = *ents[id];
        int radius = light.attr1;
        int x1 = cachecoord(light.o.x - radius) >> lightcachesize, x2 = min(cachecoord(light.o.x + radius), worldsize - 1) >> lightcachesize,
            y1 = cachecoord(light.o.y - radius) >> lightcachesize, y2 = min(cachecoord(light.o.y + radius), worldsize - 1) >> lightcachesize;
        for(int x = x1; x <= x2; x++) for(int y = y1; y <= y2; y++)
        {
            lightcacheentry &lce = lightcache[LIGHTCACHEHASH(x, y)];
            // The slot may hold another cell with the same hash, which this light's change does
            // not concern.
            if(lce.x != x || lce.y != y) continue;
            lce.x = -1;
            lce.lights.setsize(0);
        }
        return;
    }
    for(lightcacheentry &lce : lightcache)
    {
        lce.x = -1;
        lce.lights.setsize(0);
    }
}

// the cone factor of a spotlight for a ray leaving the light, 1 without a cone
static inline float spotfactor(const extentity &light, const vec &ray)
{
    if(!light.attached || light.attached->type != ET_SPOTLIGHT) return 1;
    vec axis = vec(light.attached->o).sub(light.o);
    float len = axis.magnitude();
    // a spotlight standing on its light names no direction
    if(len <= 0) return 1;
    axis.div(len);
    int angle = light.attached->attr1;
    // The factor falls from 1 on the axis to 0 at the cone's edge. For 60 degrees maxatten is 0.5;
    // a ray 30 degrees off has cosine 0.866 and gets 1 - 0.134 / 0.5 = 0.73. Outside the cone the
    // result is negative, and callers treat 0 or less as unlit. The ray must have unit length.
    float maxatten = angle > 90 ? 1 : (angle > 0 ? 1 - cosf(angle * RAD) : 0.00015228987f);
    return 1 - (1 - ray.dot(axis)) / maxatten;
}

static inline bool lightingoff() { return nolights || (fullbright && editmode) || lightmaps.empty(); }

void lightreaching(const vec &target, vec &color, vec &dir, bool fast, extentity *t, float ambient)
{
    // With lighting off the point is plain white, lit from above. Otherwise the reachable lights
    // are summed into a colour and a weighted mean direction.
    if(lightingoff())
    {
        color = vec(1, 1, 1);
        dir = vec(0, 0, 1);
        return;
    }
    color = dir = vec(0, 0, 0);
    const vector<extentity *> &ents = entities::getents();
    const vector<int> &lights = checklightcache(cachecoord(target.x), cachecoord(target.y));
    loopi(lights.length())
    {
        const extentity &e = *ents[lights[i]];
        if(e.type != ET_LIGHT) continue;
        vec ray(target);
        ray.sub(e.o);
        float mag = ray.magnitude();
        if(e.attr1 && mag >= float(e.attr1)) continue;
        // A light exactly at the target has no direction, so a downward ray stands in and the
        // division by zero is avoided.
        if(mag > 0) ray.div(mag);
        else ray = vec(0, 0, -1);
        if(shadowray(e.o, ray, mag, RAY_SHADOW | RAY_ENTITIES | RAY_MODELS, t) < mag) continue;
        float intensity = 1;
        if(e.attr1) intensity -= mag / float(e.attr1);
        float spot = spotfactor(e, ray);
        if(spot <= 0) continue;
        intensity *= spot;
        color.add(vec(e.attr2, e.attr3, e.attr4).div(255).mul(intensity));
        if(fabsf(mag) < 0.001f) dir.add(vec(0, 0, 1));
        else
        {
            // the product of the colour values, so brighter and whiter lights lead
            double weight = double(e.attr2) * double(e.attr3) * double(e.attr4);
            // The vector to the light divided by mag has unit length, so the weight alone decides
            // its share. A light with one colour value at 0 has weight 0 and does not turn the
            // direction.
            dir.add(vec(e.o).sub(target).mul(float(intensity * weight / mag)));
        }
    }
    uchar floor[3];
    if(skybrighter())
    {
        if(t) calcskylight(NULL, target, vec(0, 0, 0), 0.5f, floor, RAY_ENTITIES | RAY_MODELS, t);
        else fastskylight(target, 0.5f, floor, RAY_ENTITIES | RAY_MODELS, NULL, fast);
    }
    else memcpy(floor, ambientcolor.v, 3);
    // The larger of sky or ambient light and the caller's minimum is the floor, and 1.5 the
    // ceiling, so overlapping lights can exceed full brightness by half.
    loopk(3) color[k] = min(max(max(floor[k] / 255.0f, ambient), color[k]), 1.5f);
    if(dir.iszero()) dir = vec(0, 0, 1);
    else dir.normalize();
}

void lightent(extentity &e, float height)
{
    if(e.type == ET_LIGHT) return;
    float minambient = 0;
    if(e.type == ET_MAPMODEL)
    {
        model *m = loadmodel(NULL, e.attr2);
        if(m)
        {
            vec center, radius;
            m->boundbox(0, center, radius);
            // A model is lit at three quarters of the height of its top, not at its base, where
            // the floor could shade it. With center.z 8 and radius.z 8 that is 12 units up.
            height = 0.75f * (center.z + radius.z);
        }
    }
    else if(e.type >= ET_GAMESPECIFIC) minambient = 0.4f;
    vec target(e.o.x, e.o.y, e.o.z + height);
    lightreaching(target, e.light.color, e.light.dir, false, &e, minambient);
}

void updateentlighting()
{
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) lightent(*ents[i]);
}

static void brightenents()
{
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length())
    {
        ents[i]->light.color = vec(1, 1, 1);
        ents[i]->light.dir = vec(0, 0, 1);
    }
}

bool brightengeom = false;

void initlights()
{
    clearlightcache();
    // With lighting off, entities turn white and brightengeom is set, but the textures are still
    // made unless nolights is on. An empty page list counts as off, so a map without lightmaps
    // also ends here.
    if(lightingoff())
    {
        brightenents();
        if(nolights) return;
        genlightmaptexs(LM_ALPHA, 0);
        genlightmaptexs(LM_ALPHA, LM_ALPHA);
        brightengeom = true;
        return;
    }
    updateentlighting();
    genlightmaptexs(LM_ALPHA, 0);
    genlightmaptexs(LM_ALPHA, LM_ALPHA);
    brightengeom = false;
}

void clearlights()
{
    // Has the effect of initlights with lighting off, without testing whether it is.
    clearlightcache();
    brightenents();
    if(nolights) return;
    genlightmaptexs(LM_ALPHA, 0);
    genlightmaptexs(LM_ALPHA, LM_ALPHA);
    brightengeom = true;
}

// ---- workers and the task queue ------------------------------------------------

vector<lightmaptask> lightmaptasks[2];
// Both index list 0. allocidx is the next task to hand to a worker and packidx the next to pack,
// so packidx does not pass allocidx.
int allocidx = 0, packidx = 0;
// 0 outside a run, 1 when the main thread computes by itself, and more when worker threads do.
int lightmapping = 0;
// The timer raises the first flag. The second stays set once Escape is seen, and both are cleared
// when a run starts.
bool check_calclight_progress = false, calclight_canceled = false;
static int progress = 0, taskprogress = 0;
// tasklock guards the task lists, their indexes, the pages and the links between a worker's
// lightmaps. lightlock guards the light cache during findlights. Both are null in a
// single-threaded run, which is why they are tested before use.
SDL_mutex *lightlock = NULL, *tasklock = NULL;
// fullcond tells workers that tasks have arrived or that they should stop; emptycond tells the
// main thread that list 0 is packed.
SDL_cond *fullcond = NULL, *emptycond = NULL;

// headers and texel areas stay 8-byte aligned in the ring
static inline int ringbytes(int n) { return (n + 7) & ~7; }
static const int INFOSIZE = ringbytes(sizeof(lightmapinfo));
// One column and one row more than the largest lightmap, because finishlightmap reads the samples
// of the texels to the right and below.
enum { SAMPLEBUFSIZE = (MAXLIGHTMAPSIZE + 1) * (MAXLIGHTMAPSIZE + 1) * 4, RAYDIRSIZE = MAXLIGHTMAPSIZE * MAXLIGHTMAPSIZE };

lightmapworker::lightmapworker()
{
    ringbuf = new uchar[LIGHTMAPBUFSIZE];
    skybuf = new uchar[MAXLIGHTMAPSIZE * MAXLIGHTMAPSIZE * 4];
    blurbuf = new uchar[MAXLIGHTMAPSIZE * MAXLIGHTMAPSIZE * 4];
    samples = new vec[SAMPLEBUFSIZE];
    raydirs = new vec[RAYDIRSIZE];
    colorout = dirout = NULL;
    type = LM_PLAIN;
    bpp = 3;
    w = h = orient = rotate = 0;
    vslot = NULL;
    slot = NULL;
    shadowcache = newshadowraycache();
    blendcache = newblendmapcache();
    spacecond = NULL;
    thread = NULL;
    memset(previewmin, 255, sizeof(previewmin));
    memset(previewmax, 0, sizeof(previewmax));
    reset();
}

lightmapworker::~lightmapworker()
{
    cleanupthread();
    delete[] ringbuf;
    delete[] skybuf;
    delete[] blurbuf;
    delete[] samples;
    delete[] raydirs;
    freeshadowraycache(shadowcache);
    freeblendmapcache(blendcache);
}

void lightmapworker::reset()
{
    // Forgets the ring's contents without looking at them, so it may be called only when no
    // lightmap of this worker still waits to be packed.
    ringstart = ringused = 0;
    oldestinfo = newestinfo = taskinfos = NULL;
    taskcube = NULL;
    waitingforspace = stop = false;
    resetshadowraycache(shadowcache);
}

bool lightmapworker::setupthread()
{
    // On failure the condition variable is left in place, and setupthreads calls cleanupthread to
    // remove it.
    if(!spacecond) spacecond = SDL_CreateCond();
    if(!spacecond) return false;
    thread = SDL_CreateThread(work, this);
    return thread != NULL;
}

void lightmapworker::cleanupthread()
{
    // Does not wait for the thread. cleanupthreads does that first, since the thread may still be
    // sleeping on this condition.
    if(spacecond)
    {
        SDL_DestroyCond(spacecond);
        spacecond = NULL;
    }
    thread = NULL;
}

// Gives back the ring space of the oldest lightmaps once they are packed.
static void releasepacked(lightmapworker *w)
{
    // Space returns strictly from the oldest end, which keeps the used part of the ring in one
    // run. A packed lightmap behind an unpacked one has to wait for it.
    while(w->oldestinfo && w->oldestinfo->packed)
    {
        w->ringused -= w->oldestinfo->size;
        w->ringstart = (w->ringstart + w->oldestinfo->size) % LIGHTMAPBUFSIZE;
        w->oldestinfo = w->oldestinfo->next;
    }
    if(!w->oldestinfo)
    {
        w->newestinfo = NULL;
        // An empty ring starts again at 0, where the longest unbroken space is.
        w->ringstart = w->ringused = 0;
    }
}

// Packs every finished task from packidx on, in task order; under tasklock when it exists.
static void packlightmaps(lightmapworker *w)
{
    while(packidx < lightmaptasks[0].length())
    {
        lightmaptask &t = lightmaptasks[0][packidx];
        // Stops at the first unfinished task. If 3 and 5 are done but 4 is not, only 3 is packed
        // now, and the worker that finishes 4 packs 5 as well. This keeps the page layout the same
        // for one thread or many.
        if(!t.result) break;
        progress = t.progress;
        // NOLIGHTMAPS marks a task that finished without lightmaps, whereas null means that it has
        // not finished.
        if(t.result != NOLIGHTMAPS)
        {
            cubeext *ext = t.cube->ext;
            surfaceinfo *surfs = ext && ext->surfaces != brightsurfaces ? ext->surfaces : NULL;
            // The chain runs on into the worker's next tasks, so a change of cube marks the end of
            // this one.
            for(lightmapinfo *l = t.result; l && l->cube == t.cube; l = l->next)
            {
                // Lightmaps that no face claimed are marked too, as they would otherwise hold up
                // the ring behind them.
                l->packed = 1;
                if(l->surface < 0 || !surfs) continue;
                surfaceinfo &s = surfs[l->surface];
                packlightmap(*l, s);
                if(l->layersurface >= 0)
                {
                    // The record of the lower layer shares the texels, so it receives the same
                    // place once that is known.
                    surfaceinfo &ls = surfs[l->layersurface];
                    ls.x = s.x;
                    ls.y = s.y;
                    ls.lmid = s.lmid;
                }
            }
        }
        // A worker frees space in its own ring only. Another worker that waits for space is
        // signalled instead and frees its own after waking, so the ring counters have a single
        // writer.
        if(t.worker == w) releasepacked(w);
        if(t.worker && t.worker->waitingforspace && t.worker->spacecond) SDL_CondSignal(t.worker->spacecond);
        packidx++;
    }
}

void freelightmap(lightmapworker *w)
{
    lightmapinfo *l = w->newestinfo;
    // Gives up the newest lightmap if no face has claimed it. A claimed one has surface 0 or more
    // and is left alone, so the call does no harm after a failed reservation.
    if(!l || l->surface >= 0) return;
    if(l == w->taskinfos) w->taskinfos = NULL;
    if(l == w->oldestinfo)
    {
        w->ringstart = w->ringused = 0;
        w->oldestinfo = w->newestinfo = w->taskinfos = NULL;
        return;
    }
    // The header is part of a chain that another worker may be walking, so it stays linked and is
    // marked packed under the lock.
    if(tasklock) SDL_LockMutex(tasklock);
    l->packed = 1;
    if(tasklock) SDL_UnlockMutex(tasklock);
    w->ringused -= l->size - INFOSIZE;
    l->size = INFOSIZE;
}

static void swaptasks()
{
    vector<lightmaptask> &a = lightmaptasks[0], &b = lightmaptasks[1];
    // Only the buffers change hands, so no task is copied, and the list to be filled next starts
    // empty.
    swap(a.buf, b.buf);
    swap(a.alen, b.alen);
    swap(a.ulen, b.ulen);
    b.setsize(0);
}

// Polls the progress timer: draws progress and Escape; true when the run must end.
static bool progresscanceled()
{
    if(lightmapoverflow) return true;
    // Costs one flag test until the timer fires. It draws, so it belongs to the main thread, and
    // processtasks lets go of tasklock first so that drawing does not hold up the workers.
    if(!check_calclight_progress) return false;
    if(calclight_canceled) return true;
    show_calclight_progress();
    check_calclight_canceled();
    return calclight_canceled;
}

int lightmapworker::work(void *data)
{
    lightmapworker *w = (lightmapworker *)data;
    SDL_LockMutex(tasklock);
    while(!w->stop)
    {
        if(allocidx < lightmaptasks[0].length())
        {
            // The reference stays good while the lock is released: list 0 is swapped only after it
            // is packed to the end, and that needs this task's result.
            lightmaptask &t = lightmaptasks[0][allocidx++];
            t.worker = w;
            SDL_UnlockMutex(tasklock);
            // The lock is free during the computation, the only part of the loop that runs in
            // parallel.
            lightmapinfo *l = setupsurfaces(w, t);
            SDL_LockMutex(tasklock);
            t.result = l;
            packlightmaps(w);
        }
        else
        {
            if(packidx >= lightmaptasks[0].length()) SDL_CondSignal(emptycond);
            SDL_CondWait(fullcond, tasklock);
        }
    }
    SDL_UnlockMutex(tasklock);
    return 0;
}

bool processtasks(bool finish)
{
    if(tasklock) SDL_LockMutex(tasklock);
    // Without finish it returns as soon as the waiting list has been taken over, so the octree
    // walk can go on filling while workers compute. With finish it runs until both lists are done.
    // False means the run was cancelled or ran out of pages.
    while(finish || lightmaptasks[1].length())
    {
        if(packidx >= lightmaptasks[0].length())
        {
            if(lightmaptasks[1].empty()) break;
            swaptasks();
            allocidx = packidx = 0;
            if(fullcond) SDL_CondBroadcast(fullcond);
        }
        else if(lightmapping > 1)
        {
            // The wait ends after 250 ms even without a signal, so progress and Escape are still
            // attended to during long tasks. Waiting releases tasklock for the workers.
            SDL_CondWaitTimeout(emptycond, tasklock, 250);
            if(lightmapoverflow || check_calclight_progress)
            {
                if(lightmapoverflow || calclight_canceled) { SDL_UnlockMutex(tasklock); return false; }
                SDL_UnlockMutex(tasklock);
                bool canceled = progresscanceled();
                SDL_LockMutex(tasklock);
                if(canceled) { SDL_UnlockMutex(tasklock); return false; }
            }
        }
        else
        {
            // With a single thread worker 0 is used on the main thread, and each task is packed as
            // soon as it is computed.
            lightmapworker *w = lightmapworkers[0];
            while(allocidx < lightmaptasks[0].length())
            {
                lightmaptask &t = lightmaptasks[0][allocidx++];
                t.worker = w;
                t.result = setupsurfaces(w, t);
                packlightmaps(w);
                if(progresscanceled()) return false;
            }
        }
    }
    if(tasklock) SDL_UnlockMutex(tasklock);
    return true;
}

static void cleanuplocks()
{
    if(lightlock) { SDL_DestroyMutex(lightlock); lightlock = NULL; }
    if(tasklock) { SDL_DestroyMutex(tasklock); tasklock = NULL; }
    if(fullcond) { SDL_DestroyCond(fullcond); fullcond = NULL; }
    if(emptycond) { SDL_DestroyCond(emptycond); emptycond = NULL; }
}

void setupthreads()
{
    loopi(2) lightmaptasks[i].setsize(0);
    allocidx = packidx = 0;
    // If SDL fails to make one of the shared objects the run drops to one thread, and those
    // already made are destroyed at the end.
    lightmapping = lightthreads;
    if(lightmapping > 1 && !(lightlock = SDL_CreateMutex())) lightmapping = 1;
    if(lightmapping > 1 && !(tasklock = SDL_CreateMutex())) lightmapping = 1;
    if(lightmapping > 1 && !(fullcond = SDL_CreateCond())) lightmapping = 1;
    if(lightmapping > 1 && !(emptycond = SDL_CreateCond())) lightmapping = 1;
    while(lightmapworkers.length() < lightmapping) lightmapworkers.add(new lightmapworker);
    loopi(lightmapping)
    {
        lightmapworker *w = lightmapworkers[i];
        w->reset();
        if(lightmapping <= 1 || w->setupthread()) continue;
        // If the second thread fails after the first has started, lightmapping becomes 2 although
        // one thread runs, which keeps processtasks on its waiting branch. If the first one fails
        // it becomes 1 and the main thread computes.
        w->cleanupthread();
        // once a thread runs the main thread never computes alongside it
        lightmapping = i > 0 ? max(i, 2) : 1;
        break;
    }
    if(lightmapping <= 1) cleanuplocks();
}

void cleanupthreads()
{
    // The remaining tasks are finished first; after a cancelled run this returns early.
    processtasks(true);
    if(lightmapping > 1)
    {
        // stop is set under the lock, so a worker cannot test it and then fall asleep past the
        // wake-up. Idle workers sleep on fullcond and those short of space on their own spacecond,
        // so both are signalled. The shared locks are destroyed only after the threads have ended.
        SDL_LockMutex(tasklock);
        loopi(lightmapworkers.length()) lightmapworkers[i]->stop = true;
        SDL_CondBroadcast(fullcond);
        loopi(lightmapworkers.length())
        {
            lightmapworker *w = lightmapworkers[i];
            if(w->waitingforspace && w->spacecond) SDL_CondSignal(w->spacecond);
        }
        SDL_UnlockMutex(tasklock);
        loopi(lightmapworkers.length())
        {
            lightmapworker *w = lightmapworkers[i];
            if(w->thread) SDL_WaitThread(w->thread, NULL);
            w->cleanupthread();
        }
    }
    cleanuplocks();
    lightmapping = 0;
}

void generatelightmaps(cube *c, const ivec &co, int size)
{
    if(progresscanceled()) return;
    // Counts visited octree nodes, which show_calclight_progress compares with allocnodes.
    taskprogress++;
    loopi(8)
    {
        ivec o(i, co, size);
        cube &cu = c[i];
        if(cu.children) { generatelightmaps(cu.children, o, size >> 1); continue; }
        if(isempty(cu)) continue;
        if(cu.ext)
        {
            if(cu.ext->surfaces)
            {
                // patching keeps what was lit before
                bool lit = false;
                // One lightmap on a face is enough to keep the cube as it is. Records without
                // lightmaps are dropped and computed again.
                if(cu.ext->surfaces != brightsurfaces) loopj(6) if(cu.ext->surfaces[j].lmid >= LMID_RESERVED) lit = true;
                if(lit) continue;
                freesurfaces(cu);
            }
            freenormals(cu);
        }
        int usedverts = 0, vistris = 0;
        loopj(6)
        {
            if(!cu.texture[j]) continue;
            // A merged face is lit once, from the cube that is its origin; the other cubes it
            // covers skip it.
            if(cu.ext && cu.ext->merged & (1 << j) && !(cu.ext->mergeorigin & (1 << j))) continue;
            int vis = visibletris(cu, j, o.x, o.y, o.z, size);
            if(!vis) continue;
            // Four bits per face, so a visibility of 3 on face 2 becomes 0x300. setupsurfaces
            // unpacks it the same way.
            vistris |= vis << (4 * j);
            usedverts |= fvmasks[j];
        }
        if(!vistris) continue;
        lightmaptask &t = lightmaptasks[1].add();
        t.x = o.x;
        t.y = o.y;
        t.z = o.z;
        t.size = size;
        t.usedverts = usedverts;
        t.vistris = vistris;
        t.progress = taskprogress;
        t.cube = &cu;
        t.result = NULL;
        t.worker = NULL;
        // Tasks are handed over 4096 at a time. A false result means cancelled, and the whole walk
        // unwinds.
        if(lightmaptasks[1].length() > 4095 && !processtasks()) return;
    }
}

uint calclighttimer(uint interval, void *param)
{
    (void)param;
    // SDL runs this callback on a thread of its own, so it raises a flag and leaves drawing to the
    // main thread. Returning the interval keeps the timer going.
    check_calclight_progress = true;
    return interval;
}

void show_calclight_progress()
{
    // Workers may add pages at this moment, so the page list and its data are read under the lock.
    // The drawing itself follows after it is released.
    if(tasklock) SDL_LockMutex(tasklock);
    float bar = float(progress) / float(max(allocnodes, 1));
    int pages = lightmaps.length(), page = progresslightmap;
    if(max(LM_PACKW, LM_PACKH) <= hwtexsize && !progresstex)
    {
        glGenTextures(1, &progresstex);
        createtexture(progresstex, LM_PACKW, LM_PACKH, NULL, 3, 1, GL_RGB);
    }
    // The picture is refreshed at every fourth call that gets this far, since uploading a whole
    // page is slow.
    if(progresstex && !calclight_canceled && lightmaps.inrange(page) && !(progresstexticks++ % 4))
    {
        const LightMap &lm = lightmaps[page];
        createtexture(progresstex, LM_PACKW, LM_PACKH, lm.data, 3, 1, lm.bpp > 3 ? GL_RGBA : GL_RGB);
    }
    if(tasklock) SDL_UnlockMutex(tasklock);
    fixedstring text;
    formatstring(text, "%d%% using %d textures", int(bar * 100), pages);
    // Until a page has been uploaded the picture has no contents, so 0 is passed.
    renderprogress(bar, text, progresstexticks ? progresstex : 0);
}

void check_calclight_canceled()
{
    if(interceptkey(SDLK_ESCAPE))
    {
        calclight_canceled = true;
        if(tasklock) SDL_LockMutex(tasklock);
        loopi(lightmapworkers.length()) lightmapworkers[i]->stop = true;
        if(tasklock) SDL_UnlockMutex(tasklock);
    }
    // After a cancel the flag stays raised, which makes progresscanceled return true from then on
    // without polling again.
    if(!calclight_canceled) check_calclight_progress = false;
}

bool setlightmapquality(int quality)
{
    switch(quality)
    {
        // Quality 1 takes the highest levels, 0 the script's own settings and -1 a quick pass with
        // plain shadows and one sample per texel.
        case 1: lmshadows = 2; lmaa = 3; break;
        case 0: lmshadows = lmshadows_; lmaa = lmaa_; break;
        case -1: lmshadows = 1; lmaa = 0; break;
        default: return false;
    }
    return true;
}

static void lightmapcounts(uint &count, uint &lumels)
{
    count = lumels = 0;
    loopi(lightmaps.length())
    {
        count += lightmaps[i].lightmapcount;
        lumels += lightmaps[i].lumels;
    }
}

// Gives every colour page a texel of the plain ambient colour the renderer can use
// where a face has no lightmap.
static void placeunlit()
{
    loopi(lightmaps.length())
    {
        LightMap &lm = lightmaps[i];
        int kind = lm.type & LM_TYPE_MASK;
        if(kind == LM_BUMP_NORMAL) { lm.unlitx = lm.unlity = -1; continue; }
        uchar texel[4] = { ambientcolor.x, ambientcolor.y, ambientcolor.z, 255 };
        ushort x, y;
        // This runs after the faces are packed, so a page may be full. It then gets no texel here,
        // and findunlit looks for one when the textures are made.
        if(!lm.insert(x, y, texel, 1, 1)) continue;
        lm.unlitx = x;
        lm.unlity = y;
        if(kind == LM_BUMP_COLOR && lightmaps.inrange(i + 1))
        {
            uchar flat[3] = { 128, 128, 255 };
            lightmaps[i + 1].insert(x, y, flat, 1, 1);
        }
    }
}

static void runlighting(bool patch, int quality)
{
    const char *cmd = patch ? "patchlight" : "calclight";
    if(!setlightmapquality(quality))
    {
        conoutf(CONMSG_ERROR, "valid range for %s quality is -1..1", cmd);
        return;
    }
    if(patch && noedit(true)) return;
    renderbackground(patch ? "patching lightmaps... (esc to abort)" : "computing lightmaps... (esc to abort)");
    if(!patch)
    {
        mpremip(true);
        optimizeblendmap();
    }
    loadlayermasks();
    if(lightthreads > 1) preloadusedmapmodels(false, true);
    uint startcount = 0, startlumels = 0;
    if(!patch)
    {
        resetlightmaps(false);
        clearsurfaces(worldroot);
    }
    else
    {
        // Patching keeps pages and records but drops the textures, because pages may gain
        // lightmaps. The counts taken here are subtracted at the end to report the new ones alone.
        cleanuplightmaps();
        lightmapcounts(startcount, startlumels);
    }
    progress = taskprogress = progresstexticks = 0;
    progresslightmap = -1;
    // The picture starts with the last colour page, as patching adds to pages that already exist.
    if(patch) loopirev(lightmaps.length()) if((lightmaps[i].type & LM_TYPE_MASK) != LM_BUMP_NORMAL) { progresslightmap = i; break; }
    calclight_canceled = check_calclight_progress = false;
    lightmapoverflow = false;
    SDL_TimerID timer = SDL_AddTimer(250, calclighttimer, NULL);
    Uint32 start = SDL_GetTicks();
    bool normals = !patch || patchnormals;
    if(normals)
    {
        if(patch) renderprogress(0, "computing normals...");
        // The normals must be ready before the workers start, since they look them up, and are
        // cleared only after cleanupthreads has ended them.
        calcnormals();
    }
    show_calclight_progress();
    setupthreads();
    // worldsize >> 1 is the size of the root's eight cubes; generatelightmaps takes the size of
    // the children and not of the parent.
    generatelightmaps(worldroot, ivec(0, 0, 0), worldsize >> 1);
    cleanupthreads();
    if(normals) clearnormals();
    Uint32 end = SDL_GetTicks();
    if(timer) SDL_RemoveTimer(timer);
    if(!patch)
    {
        placeunlit();
        if(!editmode)
        {
            loopi(lightmaps.length())
            {
                lightmaps[i].packroot.clear();
                // Outside edit mode nothing more is expected to be packed, so the packing trees
                // are dropped. available of 0 makes insert refuse instead of treating the cleared
                // page as empty. In edit mode trees and shared places stay for later changes.
                lightmaps[i].packroot.available = 0;
            }
            compressed.clear();
        }
    }
    initlights();
    renderprogress(0, "lighting done...");
    allchanged();
    if(lightmapoverflow)
    {
        conoutf(CONMSG_ERROR, "%s stopped: all %d lightmap pages are in use", cmd, LM_MAXPAGES);
        // Running out of pages is reported and then treated as an abort; the faces lit so far keep
        // their lightmaps.
        calclight_canceled = true;
    }
    uint count, lumels;
    lightmapcounts(count, lumels);
    int pages = lightmaps.length();
    if(calclight_canceled) conoutf("%s aborted", cmd);
    else if(patch)
        conoutf("patched %d lightmaps using %d%% of %d textures (%.1f seconds)", int(count - startcount),
                pages ? int((lumels - startlumels) * 100.0 / (pages * double(LM_PACKW * LM_PACKH))) : 0, pages, (end - start) / 1000.0f);
    else
        conoutf("generated %d lightmaps using %d%% of %d textures (%.1f seconds)", int(count),
                pages ? int(lumels * 100.0 / (pages * double(LM_PACKW * LM_PACKH))) : 0, pages, (end - start) / 1000.0f);
}

void calclight(int *quality) { runlighting(false, *quality); }
COMMAND(calclight, "i");

void patchlight(int *quality) { runlighting(true, *quality); }
COMMAND(patchlight, "i");

// ---- light gathering -----------------------------------------------------------

// set while a worker reads the light cache; others then scan every entity instead of waiting
static std::atomic<bool> lightcacheinuse(false);

static inline bool facesplane(const vec &o, const vec &v, const vec &n, int radius)
{
    // d is the light's distance in front of the plane. A light behind it cannot reach the face,
    // and a radius of 0 sets no limit.
    float d = vec(o).sub(v).dot(n);
    return d >= 0 && (!radius || d < radius);
}

bool findlights(lightmapworker *w, int cx, int cy, int cz, int size, const vec *v, const vec *n, const vec *nb, const Slot &slot, const VSlot &vslot)
{
    // Fills lights1 for the whole face, or for its first triangle when nb gives a second plane,
    // and lights2 for the second triangle. The result tells whether the face needs a lightmap.
    w->lights1.setsize(0);
    w->lights2.setsize(0);
    const vector<extentity *> &ents = entities::getents();
    const vector<int> *cell = NULL;
    // The cache helps only when the cube fits inside one cell. With or without it the same tests
    // run over the lights in entity order, so both ways give the same lists and the choice cannot
    // change the lighting.
    if(size <= 1 << lightcachesize && !lightcacheinuse)
    {
        if(lightlock)
        {
            SDL_LockMutex(lightlock);
            lightcacheinuse = true;
        }
        cell = &checklightcache(cx, cy);
    }
    int num = cell ? cell->length() : ents.length();
    loopi(num)
    {
        const extentity &light = *ents[cell ? (*cell)[i] : i];
        if(light.type != ET_LIGHT) continue;
        int radius = light.attr1;
        if(radius > 0 && (light.o.x + radius < cx || light.o.y + radius < cy || light.o.z + radius < cz ||
                          light.o.x - radius > cx + size || light.o.y - radius > cy + size || light.o.z - radius > cz + size))
            continue;
        if(!nb)
        {
            // One corner that sees the light is enough to take it.
            loopj(4) if(facesplane(light.o, v[j], n[j], radius)) { w->lights1.add(&light); break; }
            continue;
        }
        bool first = false, second = false;
        loopj(4)
        {
            // The first triangle has corners 0, 1, 2 with normals n. The second has corners 0, 2,
            // 3, whose normals are nb[0], nb[1] and nb[2].
            if(!first && j < 3 && facesplane(light.o, v[j], n[j], radius)) first = true;
            if(!second && j != 1 && facesplane(light.o, v[j], nb[j ? j - 1 : 0], radius)) second = true;
            if(first && second) break;
        }
        if(first) w->lights1.add(&light);
        if(second) w->lights2.add(&light);
    }
    if(cell && lightlock)
    {
        lightcacheinuse = false;
        SDL_UnlockMutex(lightlock);
    }
    // A layered face needs its alpha even where no light reaches it. setblendmaporigin also
    // prepares the worker's cache for this cube, which generatealpha reads later.
    if(vslot.layer && (setblendmaporigin(w->blendcache, ivec(cx, cy, cz), size) || slot.layermask)) return true;
    return w->lights1.length() || w->lights2.length() || skybrighter();
}

uint generatelumel(lightmapworker *w, float tolerance, uint lightmask, const vector<const extentity *> &lights, const vec &target, const vec &normal, vec &sample, int x, int y)
{
    vec avgray(0, 0, 0);
    float r = 0, g = 0, b = 0;
    uint lightused = 0;
    bool bump = (w->type & LM_TYPE_MASK) == LM_BUMP_COLOR;
    loopi(lights.length())
    {
        // Bits in lightmask name lights to leave out, and the result names those that contributed.
        // Lights 32 apart share a bit: 0 and 32 both use bit 0, so that bit counts as used if
        // either of them reached the point.
        uint bit = 1u << (i & 31);
        if(lightmask & bit) continue;
        const extentity &light = *lights[i];
        vec ray = target;
        ray.sub(light.o);
        float mag = ray.magnitude();
        if(!mag) continue;
        float attenuation = 1;
        if(light.attr1)
        {
            attenuation -= mag / float(light.attr1);
            if(attenuation <= 0) continue;
        }
        ray.mul(1.0f / mag);
        // The cosine between the surface normal and the direction to the light; at 0 or below the
        // light is behind the surface.
        float angle = -ray.dot(normal);
        if(angle <= 0) continue;
        if(light.attached && light.attached->type == ET_SPOTLIGHT)
        {
            float spot = spotfactor(light, ray);
            if(spot <= 0) continue;
            attenuation *= spot;
        }
        if(lmshadows)
        {
            // The ray runs from the light and stops tolerance short of the target, so the lit
            // surface does not shade itself. A hit before that point blocks the light.
            float dist = shadowray(w->shadowcache, light.o, ray, mag - tolerance, RAY_SHADOW | (lmshadows > 1 ? RAY_ALPHAPOLY : 0));
            if(dist < mag - tolerance) continue;
        }
        lightused |= bit;
        float intensity = attenuation;
        // For bump lightmaps the angle is left out of the colour, and the direction is gathered
        // instead, weighted by attenuation.
        if(bump) avgray.add(vec(ray).mul(-attenuation));
        else intensity *= angle;
        r += intensity * float(light.attr2);
        g += intensity * float(light.attr3);
        b += intensity * float(light.attr4);
    }
    if(bump && !avgray.iszero())
    {
        int dim = w->orient / 2;
        const vec &t0 = orientation_tangent[w->rotate][dim], &b0 = orientation_binormal[w->rotate][dim];
        // Builds a frame around the normal by removing from the two face axes their parts along
        // it, and from the second its part along the first. If an axis vanishes, its component is
        // 0 rather than a division by zero.
        vec t = vec(t0).sub(vec(normal).mul(normal.dot(t0)));
        vec bn = vec(b0).sub(vec(normal).mul(normal.dot(b0))).sub(vec(t).mul(t.dot(b0)));
        avgray.normalize();
        float tl = t.magnitude(), bl = bn.magnitude();
        // Directions add up over the samples of a texel and are normalised in finishlightmap. That
        // is why samples beyond the edge are passed an x and y clamped to the lightmap.
        w->raydirs[y * w->w + x].add(vec(tl > 0 ? t.dot(avgray) / tl : 0, bl > 0 ? bn.dot(avgray) / bl : 0, normal.dot(avgray)));
    }
    sample.x = min(255.0f, max(r, float(ambientcolor.x)));
    sample.y = min(255.0f, max(g, float(ambientcolor.y)));
    sample.z = min(255.0f, max(b, float(ambientcolor.z)));
    return lightused;
}

// groups of four rays 90 degrees apart, each group named by its first ray
static void raygroup(vec *out, const vec &first)
{
    vec r = first;
    loopi(4)
    {
        out[i] = r;
        // A quarter turn about the vertical axis: (x, y) becomes (-y, x).
        r = vec(-r.y, r.x, r.z);
    }
}

static const vec *skyrays()
{
    // Four groups of four rays and one straight up, all pointing into the upper half. The first
    // nine and last eight come from separate groups, but calcskylight gives them equal weight.
    static vec rays[17];
    static bool built = false;
    if(!built)
    {
        raygroup(&rays[0], vec(0.6000940f, 0.2303545f, 0.7660444f));
        raygroup(&rays[4], vec(0.1391121f, 0.3124510f, 0.9396926f));
        rays[8] = vec(0, 0, 1);
        raygroup(&rays[9], vec(0.3656768f, 0.3409992f, 0.8660254f));
        raygroup(&rays[13], vec(0.0060602f, 0.1735424f, 0.9848077f));
        built = true;
    }
    return rays;
}

static const vec *fastskyrays()
{
    static vec rays[5];
    static bool built = false;
    if(!built)
    {
        raygroup(rays, vec(0.1718943f, 0.3860810f, 0.9063078f));
        rays[4] = vec(0, 0, 1);
        built = true;
    }
    return rays;
}
// the tables are filled before any worker starts
static const vec *skyraytable = skyrays(), *fastskyraytable = fastskyrays();

static inline void skyshade(uchar *skylight, int hits, int numrays)
{
    // A straight blend by the share of rays that got through. With ambient 25, sky 100 and 8 of 17
    // hits, the result is 25 + 75 * 8 / 17 = 60. A sky channel darker than ambient leaves ambient.
    loopk(3) skylight[k] = uchar(ambientcolor[k] + (max(skylightcolor[k], ambientcolor[k]) - ambientcolor[k]) * hits / float(numrays));
}

void calcskylight(lightmapworker *w, const vec &o, const vec &normal, float tolerance, uchar *skylight, int flags, extentity *t)
{
    flags |= RAY_SHADOW;
    if(skytexturelight) flags |= RAY_SKIPSKY;
    int hits = 0;
    loopi(17)
    {
        const vec &ray = skyraytable[i];
        // Rays below the surface's horizon are not cast but still count in the 17, so a wall
        // receives less sky than a floor. lightreaching passes a zero normal, for which no ray is
        // left out.
        if(normal.dot(ray) < 0) continue;
        vec start = vec(ray).mul(tolerance).add(o);
        float dist = w ? shadowray(w->shadowcache, start, ray, 1e16f, flags, t) : shadowray(start, ray, 1e16f, flags, t);
        // A distance near the limit of 1e16 means that nothing was hit, so the sky is visible
        // along this ray.
        if(dist > 1e15f) hits++;
    }
    skyshade(skylight, hits, 17);
}

void fastskylight(const vec &o, float tolerance, uchar *skylight, int flags, extentity *t, bool fast)
{
    flags |= RAY_SHADOW;
    if(skytexturelight) flags |= RAY_SKIPSKY;
    // The fast form casts one vertical ray and writes either the full sky colour or ambient; the
    // other form blends by the share of five rays.
    if(fast)
    {
        const vec ray(0, 0, 1);
        if(shadowray(vec(ray).mul(tolerance).add(o), ray, 1e16f, flags, t) > 1e15f) memcpy(skylight, skylightcolor.v, 3);
        else memcpy(skylight, ambientcolor.v, 3);
        return;
    }
    int hits = 0;
    loopi(5) if(shadowray(vec(fastskyraytable[i]).mul(tolerance).add(o), fastskyraytable[i], 1e16f, flags, t) > 1e15f) hits++;
    skyshade(skylight, hits, 5);
}

extentity *brightestlight(const vec &target, const vec &normal)
{
    const vector<extentity *> &ents = entities::getents();
    const vector<int> &lights = checklightcache(cachecoord(target.x), cachecoord(target.y));
    // Picks the light by attenuation and cone alone, without regard to its colour. Null means that
    // no light reaches the target from the front.
    extentity *brightest = NULL;
    float bintensity = 0;
    loopi(lights.length())
    {
        extentity &light = *ents[lights[i]];
        if(light.type != ET_LIGHT || vec(light.o).sub(target).dot(normal) < 0) continue;
        vec ray = vec(target).sub(light.o);
        float mag = ray.magnitude();
        if(light.attr1 && mag >= float(light.attr1)) continue;
        if(mag > 0)
        {
            ray.div(mag);
            if(shadowray(light.o, ray, mag, RAY_SHADOW | RAY_ENTITIES | RAY_MODELS) < mag) continue;
        }
        float intensity = 1;
        if(light.attr1) intensity -= mag / float(light.attr1);
        if(light.attached && light.attached->type == ET_SPOTLIGHT)
        {
            float spot = spotfactor(light, ray);
            if(spot <= 0) continue;
            intensity *= spot;
        }
        if(!brightest || intensity > bintensity)
        {
            brightest = &light;
            bintensity = intensity;
        }
    }
    return brightest;
}

// ---- lightmap generation and finishing -----------------------------------------

static const float aacoords[8][2] =
{
    { 0, 0 }, { -0.5f, -0.5f }, { 0, -0.5f }, { -0.5f, 0 },
    { 0.3f, -0.6f }, { 0.6f, 0.3f }, { -0.3f, 0.6f }, { -0.6f, -0.3f },
};

// The entries of each table add up to 256, so blurlightmap divides by shifting right 8 bits.
// Changed weights must keep that sum, or the blur would darken the lightmap or overflow the bytes.
static const int matrix3x3[9] = { 16, 32, 16, 32, 64, 32, 16, 32, 16 };
static const int matrix5x5[25] =
{
    5, 5, 9, 5, 5,
    5, 10, 20, 10, 5,
    9, 20, 40, 20, 9,
    5, 10, 20, 10, 5,
    5, 5, 9, 5, 5,
};

// The two world axes that span a face, by orient / 2: y and z for x faces, x and z for y faces, x
// and y for z faces.
static const int sdim[] = { 1, 0, 0 }, tdim[] = { 2, 2, 1 };

uchar generatealpha(lightmapworker *w, float tolerance, const vec &pos, uchar &alpha)
{
    (void)tolerance;
    // The blend map value comes first. A layer mask then replaces it or is combined with it, as
    // the slot's mode says.
    alpha = lookupblendmap(w->blendcache, pos);
    const ImageData *mask = w->slot ? w->slot->layermask : NULL;
    if(mask && mask->w > 0 && mask->h > 0 && mask->data)
    {
        int dim = w->orient / 2;
        float k = 8.0f / w->vslot->scale,
              s = (pos[sdim[dim]] * k - w->vslot->xoffset) / w->slot->layermaskscale,
              t = (pos[tdim[dim]] * (w->orient < 4 ? -k : k) - w->vslot->yoffset) / w->slot->layermaskscale;
        float mx = s, my = t;
        switch(w->rotate)
        {
            case 1: mx = t; my = -s; break;
            case 2: mx = -s; my = -t; break;
            case 3: mx = -t; my = s; break;
            case 4: mx = -s; my = t; break;
            case 5: mx = s; my = -t; break;
        }
        int col = int(floorf(mx)) % mask->w, row = int(floorf(my)) % mask->h;
        // The remainder of a negative number is negative, so the mask size is added to make it
        // repeat: on a mask 64 wide, column -3 becomes 61.
        if(col < 0) col += mask->w;
        if(row < 0) row += mask->h;
        // Reads the last byte of the pixel: with 4 bytes per pixel, column 2 gives offset 3 * 4 -
        // 1 = 11.
        uchar m = mask->data[row * mask->pitch + (col + 1) * mask->bpp - 1];
        switch(w->slot->layermaskmode)
        {
            // Modes 2 and 3 take the minimum and maximum of both values, and 4 and 5 do so with
            // the mask inverted. In mode 4, alpha 200 and mask 100 give min(200, 155) = 155.
            case 2: alpha = min(alpha, m); break;
            case 3: alpha = max(alpha, m); break;
            case 4: alpha = min(alpha, uchar(255 - m)); break;
            case 5: alpha = max(alpha, uchar(255 - m)); break;
            default: alpha = m; break;
        }
    }
    return alpha;
}

static inline bool leaveslightmap(lightmapworker *w, int x, int y, int j)
{
    // True when the sample's offset leads out of the lightmap at an edge. Callers then raise the
    // tolerance, so shadow rays stop further before the surface, where a neighbouring wall may
    // stand.
    float dx = aacoords[j][0], dy = aacoords[j][1];
    return (x == 0 && dx < 0) || (x == w->w - 1 && dx > 0) || (y == 0 && dy < 0) || (y == w->h - 1 && dy > 0);
}

static inline bool darkaround(const vec *sample, int stride, int aasample)
{
    // Looks at the first sample of the texel and of its eight neighbours, so the caller must keep
    // away from the edges of the part being computed.
    for(int dy = -1; dy <= 1; dy++) for(int dx = -1; dx <= 1; dx++)
    {
        const vec &s = sample[dy * stride + dx * aasample];
        if(s.x >= ambientcolor.x + 1 || s.y >= ambientcolor.y + 1 || s.z >= ambientcolor.z + 1) return false;
    }
    return true;
}

bool generatelightmap(lightmapworker *w, float lpu, int y1, int y2, const vec &origin, const lerpvert *lv, int numv, const vec &ustep, const vec &vstep)
{
    float tolerance = 0.5f / lpu;
    // A folded face is computed in two calls, one for the rows of each triangle, and the second
    // has its own list of lights.
    const vector<const extentity *> &lights = y1 > 0 ? w->lights2 : w->lights1;
    vec offsets[8];
    loopi(8) offsets[i] = vec(ustep).mul(aacoords[i][0]).add(vec(vstep).mul(aacoords[i][1]));
    // Cleared in the first call alone, as the second adds the directions of its own rows.
    if(!y1 && (w->type & LM_TYPE_MASK) == LM_BUMP_COLOR) memset((void *)w->raydirs, 0, RAYDIRSIZE * sizeof(vec));
    // Samples lie aasample apart with one extra texel per row. For width 4 and four samples the
    // stride is 4 * 5 = 20.
    int aasample = min(1 << lmaa, 4), stride = aasample * (w->w + 1);
    bool sky = skybrighter();
    uint lightmask = 0;
    lerpbounds start, end;
    initlerpbounds(lv, numv, start, end);
    vec rowpos = origin;
    vec *sample = &w->samples[stride * y1];
    uchar *skylight = &w->skybuf[w->bpp * w->w * y1];
    for(int y = y1; y < y2; y++, rowpos.add(vstep))
    {
        vec normal, nstep;
        lerpnormal(float(y - y1), lv, numv, start, end, normal, nstep);
        vec pos = rowpos;
        for(int x = 0; x < w->w; x++, pos.add(ustep), normal.add(nstep), skylight += w->bpp, sample += aasample)
        {
            lightmask |= generatelumel(w, tolerance, 0, lights, pos, vec(normal).normalize(), *sample, x, y);
            if(sky)
            {
                // finishlightmap takes the larger of direct and sky light, so where direct light
                // already reaches the full sky colour the 17 rays can be saved. Bump lightmaps
                // always cast them, since their directions depend on the real sky value.
                if((w->type & LM_TYPE_MASK) == LM_BUMP_COLOR || !adaptivesample ||
                   sample->x < skylightcolor.x || sample->y < skylightcolor.y || sample->z < skylightcolor.z)
                    calcskylight(w, pos, normal, tolerance, skylight, lmshadows > 1 ? RAY_ALPHAPOLY : 0);
                else loopk(3) skylight[k] = max(skylightcolor[k], ambientcolor[k]);
            }
            else memcpy(skylight, ambientcolor.v, 3);
            if(w->type & LM_ALPHA) generatealpha(w, tolerance, pos, skylight[3]);
        }
        // Steps over the extra column, which the second pass fills.
        sample += aasample;
    }
    if(aasample <= 1) return true;

    // Lights that reached no texel in the first pass are skipped for the extra samples. This is
    // limited to lightmaps of at least 2 x 2, where the first pass has more than a point or a line
    // to go by.
    uint skipmask = adaptivesample > 1 && w->w >= 2 && w->h >= 2 ? ~lightmask : 0;
    initlerpbounds(lv, numv, start, end);
    rowpos = origin;
    sample = &w->samples[stride * y1];
    for(int y = y1; y < y2; y++, rowpos.add(vstep))
    {
        vec normal, nstep;
        lerpnormal(float(y - y1), lv, numv, start, end, normal, nstep);
        vec pos = rowpos;
        for(int x = 0; x < w->w; x++, pos.add(ustep), normal.add(nstep), sample += aasample)
        {
            if(adaptivesample && x > 0 && x + 1 < w->w && y > y1 && y + 1 < y2 && darkaround(sample, stride, aasample))
            {
                // In a dark neighbourhood the remaining samples are copies of the first, which
                // saves their shadow rays.
                loopi(aasample - 1) sample[i + 1] = sample[0];
                continue;
            }
            vec n = vec(normal).normalize();
            for(int i = 1; i < aasample; i++)
                generatelumel(w, tolerance * (leaveslightmap(w, x, y, i) ? edgetolerance : 1), skipmask, lights, vec(pos).add(offsets[i]), n, sample[i], x, y);
            if(lmaa == 3)
            {
                vec center = sample[0];
                for(int i = 4; i < 8; i++)
                {
                    vec s;
                    generatelumel(w, tolerance * (leaveslightmap(w, x, y, i) ? edgetolerance : 1), skipmask, lights, vec(pos).add(offsets[i]), n, s, x, y);
                    center.add(s);
                }
                // The centre becomes the mean of five samples, and finishlightmap gives it the
                // weight of five to match.
                sample[0] = center.div(5);
            }
        }
        vec n = vec(normal).normalize();
        // The samples of the extra column lie half a texel to the left of it, on the right edge of
        // the last texel. finishlightmap reads them as that texel's right neighbour.
        generatelumel(w, tolerance, skipmask, lights, vec(pos).add(offsets[1]), n, sample[1], w->w - 1, y);
        if(aasample > 2) generatelumel(w, edgetolerance * tolerance, skipmask, lights, vec(pos).add(offsets[3]), n, sample[3], w->w - 1, y);
        sample += aasample;
    }
    // The extra row below the last texels is made once, by the call that reaches the bottom of the
    // lightmap.
    if(y2 == w->h)
    {
        vec normal, nstep;
        lerpnormal(float(w->h - y1), lv, numv, start, end, normal, nstep);
        vec pos = vec(vstep).mul(float(w->h - y1)).add(origin);
        for(int x = 0; x <= w->w; x++, pos.add(ustep), normal.add(nstep), sample += aasample)
        {
            vec n = vec(normal).normalize();
            generatelumel(w, edgetolerance * tolerance, skipmask, lights, vec(pos).add(offsets[1]), n, sample[1], min(x, w->w - 1), w->h - 1);
            if(aasample > 2) generatelumel(w, edgetolerance * tolerance, skipmask, lights, vec(pos).add(offsets[2]), n, sample[2], min(x, w->w - 1), w->h - 1);
        }
    }
    return true;
}

void blurlightmap(int n, int bpp, int w, int h, uchar *dst, const uchar *src)
{
    // Beyond the edges the nearest texel is repeated, so a lightmap does not darken towards its
    // border. Alpha is copied without blur. src and dst must be different buffers, as neighbours
    // are read after texels were written.
    const int *mat = n > 1 ? matrix5x5 : matrix3x3;
    int r = n > 1 ? 2 : 1;
    loop(y, h) loop(x, w)
    {
        uchar *out = &dst[(y * w + x) * bpp];
        loopk(3)
        {
            int c = 0;
            const int *m = mat;
            for(int dy = -r; dy <= r; dy++) for(int dx = -r; dx <= r; dx++)
                c += *m++ * src[(clamp(y + dy, 0, h - 1) * w + clamp(x + dx, 0, w - 1)) * bpp + k];
            out[k] = uchar(c >> 8);
        }
        if(bpp > 3) out[3] = src[(y * w + x) * bpp + 3];
    }
}

int finishlightmap(lightmapworker *w)
{
    if(skybrighter() && blurskylight && (w->w > 1 || w->h > 1))
    {
        // Sky light is blurred by itself, before it is combined with direct light, so that shadow
        // edges stay sharp.
        blurlightmap(blurskylight, w->bpp, w->w, w->h, w->blurbuf, w->skybuf);
        swap(w->blurbuf, w->skybuf);
    }
    int aasample = min(1 << lmaa, 4), stride = aasample * (w->w + 1);
    // The weights add up to 1. Level 1 has the centre and 4 others at 1/5 each, level 2 the centre
    // and 8 others at 1/9, and level 3 gives the centre 5/13 and the 8 others 1/13 each.
    float weight = 1.0f / (1.0f + 4.0f * lmaa), cweight = weight * (lmaa == 3 ? 5.0f : 1.0f);
    bool bump = (w->type & LM_TYPE_MASK) == LM_BUMP_COLOR, alpha = (w->type & LM_ALPHA) != 0;
    int mincolor[3] = { 255, 255, 255 }, maxcolor[3] = { 0, 0, 0 }, mindir[3] = { 255, 255, 255 }, maxdir[3] = { 0, 0, 0 };
    int minalpha = 255, maxalpha = 0;
    const uchar *skylight = w->skybuf;
    uchar *lumel = w->colorout, *dir = w->dirout;
    loop(y, w->h) loop(x, w->w)
    {
        const vec *s = &w->samples[y * stride + x * aasample];
        vec sum(0, 0, 0);
        // Samples around a texel are shared: those at its left and top are its own, those at its
        // right and bottom belong to the next texels.
        if(aasample == 2) sum.add(s[1]).add(s[aasample + 1]).add(s[stride + 1]).add(s[stride + aasample + 1]);
        else if(aasample == 4)
            sum.add(s[1]).add(s[2]).add(s[3]).add(s[aasample + 1]).add(s[aasample + 3]).add(s[stride + 1]).add(s[stride + 2]).add(s[stride + aasample + 1]);
        int value[3], maxvalue = 0;
        loopk(3)
        {
            value[k] = int(s[0][k] * cweight + sum[k] * weight);
            maxvalue = max(maxvalue, value[k]);
            // Sky and direct light are not added; the brighter of the two wins in each channel.
            int c = min(max(int(skylight[k]), value[k]), 255);
            lumel[k] = uchar(c);
            mincolor[k] = min(mincolor[k], c);
            maxcolor[k] = max(maxcolor[k], c);
        }
        if(alpha)
        {
            lumel[3] = skylight[3];
            minalpha = min(minalpha, int(lumel[3]));
            maxalpha = max(maxalpha, int(lumel[3]));
        }
        if(bump)
        {
            const vec &d = w->raydirs[y * w->w + x];
            if(d.iszero()) { dir[0] = 128; dir[1] = 128; dir[2] = 255; }
            else
            {
                vec n = vec(d).normalize();
                // The direction leans towards the lights only as far as direct light exceeds the
                // sky. With a 25, maxvalue 125 and n (0.6, 0, 0.8), the sum is (60, 0, 105), which
                // is stored as (190, 127, 238). Where the sky is brighter, the result is straight
                // up.
                float a = max(skylight[0], max(skylight[1], skylight[2])), l = max(0.0f, maxvalue - a);
                vec v = vec(n.x * l, n.y * l, n.z * l + a).normalize();
                loopk(3) dir[k] = uchar((v[k] + 1) * 255 * 0.5f);
            }
            loopk(3)
            {
                mindir[k] = min(mindir[k], int(dir[k]));
                maxdir[k] = max(maxdir[k], int(dir[k]));
            }
            dir += 3;
        }
        lumel += w->bpp;
        skylight += w->bpp;
    }
    // Uniform colour and constant alpha. Without alpha the limits keep their starting values 255
    // and 0, which also pass this test.
    if(maxcolor[0] - mincolor[0] <= lighterror && maxcolor[1] - mincolor[1] <= lighterror && maxcolor[2] - mincolor[2] <= lighterror && maxalpha <= minalpha)
    {
        int color[3];
        loopk(3) color[k] = (mincolor[k] + maxcolor[k]) / 2;
        if(color[0] <= ambientcolor.x + lighterror && color[1] <= ambientcolor.y + lighterror && color[2] <= ambientcolor.z + lighterror)
        {
            // Constant alpha 0 means that only the lower layer shows. Without alpha, or with 255
            // throughout, the top layer is meant, and the face needs no lightmap because ambient
            // says the same.
            if(!maxalpha && minalpha != 255) return LMRESULT_AMBIENT_BOTTOM;
            if(minalpha == 255) return LMRESULT_AMBIENT_TOP;
        }
        // Colours may be even while the directions still differ; the lightmap then keeps its full
        // size.
        bool dirsvary = bump && (maxdir[0] - mindir[0] > bumperror || maxdir[1] - mindir[1] > bumperror || maxdir[2] - mindir[2] > bumperror);
        if(!dirsvary)
        {
            loopk(3) w->colorout[k] = uchar(color[k]);
            if(alpha) w->colorout[3] = uchar(minalpha);
            if(bump) loopk(3) w->dirout[k] = uchar((mindir[k] + maxdir[k]) / 2);
            // One texel at the midpoint stands for the whole face. The size in the worker shrinks,
            // and setupsurfaces copies it into the face's record.
            w->w = w->h = 1;
        }
    }
    if(blurlms && (w->w > 1 || w->h > 1))
    {
        blurlightmap(blurlms, w->bpp, w->w, w->h, w->blurbuf, w->colorout);
        memcpy(w->colorout, w->blurbuf, w->w * w->h * w->bpp);
    }
    if(minalpha == 255) return LMRESULT_LIGHTMAP_TOP;
    if(!maxalpha) return LMRESULT_LIGHTMAP_BOTTOM;
    return LMRESULT_LIGHTMAP_BLEND;
}

int previewlightmapalpha(lightmapworker *w, float lpu, int y1, int y2, const vec &origin, const vec &ustep, const vec &vstep)
{
    (void)lpu;
    if(y1 < 1)
    {
        // The alpha limits live in the worker, because a folded face comes in two calls and is
        // judged as a whole. Only the call for the last rows gives a verdict; an earlier one
        // returns the blend result as a placeholder.
        memset(w->previewmin, 255, 4);
        memset(w->previewmax, 0, 4);
    }
    uchar *dst = &w->colorout[y1 * w->w * 4];
    vec rowpos = origin;
    for(int y = y1; y < y2; y++, rowpos.add(vstep))
    {
        vec pos = rowpos;
        for(int x = 0; x < w->w; x++, pos.add(ustep), dst += 4)
        {
            // The colour is a plain level, since the preview shows the blend and computes no
            // light.
            dst[0] = dst[1] = dst[2] = uchar(fullbrightlevel);
            generatealpha(w, 0, pos, dst[3]);
            w->previewmin[3] = min(w->previewmin[3], dst[3]);
            w->previewmax[3] = max(w->previewmax[3], dst[3]);
        }
    }
    if(y2 < w->h) return LMRESULT_LIGHTMAP_BLEND;
    if(w->previewmin[3] == 255) return LMRESULT_AMBIENT_TOP;
    if(!w->previewmax[3]) return LMRESULT_AMBIENT_BOTTOM;
    // With uniform alpha the first texel already has the right value, so cutting the size is
    // enough.
    if(w->previewmin[3] == w->previewmax[3]) w->w = w->h = 1;
    if((w->type & LM_TYPE_MASK) == LM_BUMP_COLOR && w->dirout)
        loopi(w->w * w->h) { w->dirout[i * 3] = 128; w->dirout[i * 3 + 1] = 128; w->dirout[i * 3 + 2] = 255; }
    return LMRESULT_LIGHTMAP_BLEND;
}

// ---- surface set-up ------------------------------------------------------------

static inline void ringroom(const lightmapworker *w, int &start, int &freebytes, int &tailroom, int &headroom)
{
    // Measures the two places where a new lightmap can go: after the newest one and at the front
    // of the buffer. In a ring of 1000 bytes with ringstart 100 and ringused 50, start is 150,
    // freebytes 950, tailroom 850 and headroom 100.
    start = (w->ringused + w->ringstart) % LIGHTMAPBUFSIZE;
    freebytes = LIGHTMAPBUFSIZE - w->ringused;
    tailroom = min(LIGHTMAPBUFSIZE - start, freebytes);
    headroom = min(w->ringstart, freebytes);
}

// Carves the worker's current lightmap out of its ring, waiting for packing to free
// room when it must; false when there is none after all.
static bool reservelightmap(lightmapworker *w)
{
    // The header and colours need one unbroken run of c bytes; the directions, d bytes, may lie
    // apart from them. Sizes are rounded up, so 75 bytes of texels take 80.
    int c = INFOSIZE + ringbytes(w->w * w->h * w->bpp), d = (w->type & LM_TYPE_MASK) == LM_BUMP_COLOR ? ringbytes(w->w * w->h * 3) : 0, t = c + d;
    int start, freebytes, tailroom, headroom;
    ringroom(w, start, freebytes, tailroom, headroom);
    #define FITS (freebytes >= t && (max(tailroom, headroom) >= t || (tailroom >= c && headroom >= d)))
    if(!FITS)
    {
        if(tasklock) SDL_LockMutex(tasklock);
        while(!w->stop)
        {
            releasepacked(w);
            ringroom(w, start, freebytes, tailroom, headroom);
            if(FITS) break;
            // While short of space the worker first packs finished tasks itself. If the next task
            // is still being computed it sleeps, which releases tasklock, until packing passes one
            // of its own tasks. Without a condition variable there is no other thread to wait for.
            if(packidx < lightmaptasks[0].length() && lightmaptasks[0][packidx].result) packlightmaps(w);
            else if(!w->spacecond) break;
            else
            {
                w->waitingforspace = true;
                SDL_CondWait(w->spacecond, tasklock);
                w->waitingforspace = false;
            }
        }
        if(tasklock) SDL_UnlockMutex(tasklock);
        ringroom(w, start, freebytes, tailroom, headroom);
    }
    #undef FITS
    if(freebytes < t) return false;
    lightmapinfo *l;
    uchar *colors, *dirs = NULL;
    if(tailroom < c)
    {
        if(headroom < t) return false;
        l = (lightmapinfo *)w->ringbuf;
        colors = w->ringbuf + INFOSIZE;
        if(d) dirs = w->ringbuf + c;
        // The end of the buffer left over by wrapping is charged to this lightmap, so releasing it
        // also returns that gap.
        t += tailroom;
    }
    else
    {
        l = (lightmapinfo *)(w->ringbuf + start);
        colors = w->ringbuf + start + INFOSIZE;
        if(d)
        {
            if(tailroom >= t) dirs = w->ringbuf + start + c;
            else
            {
                if(headroom < d) return false;
                dirs = w->ringbuf;
                // The colours sit at the end and the directions at the front. The size covers
                // everything up to the end and the front part.
                t = d + tailroom;
            }
        }
    }
    l->next = NULL;
    l->cube = w->taskcube;
    l->colors = colors;
    l->dirs = dirs;
    l->packed = 0;
    l->type = w->type;
    l->bpp = w->bpp;
    l->size = t;
    // -1 marks it as unclaimed: freelightmap may take it back, and the packer passes over it.
    l->surface = l->layersurface = -1;
    w->ringused += t;
    // another worker packing an older task walks this chain
    if(tasklock) SDL_LockMutex(tasklock);
    if(w->newestinfo) w->newestinfo->next = l;
    else w->oldestinfo = l;
    w->newestinfo = l;
    if(tasklock) SDL_UnlockMutex(tasklock);
    if(!w->taskinfos) w->taskinfos = l;
    w->colorout = colors;
    w->dirout = dirs;
    return true;
}

// a texture coordinate byte: a corner's place in the lightmap, 0 at the first texel
static inline uchar tcbyte(float f) { return f > 0 ? uchar(f < 255 ? int(f) : 255) : 0; }
// Gives 0 for a face without extent along an axis, so its texture coordinate becomes 0.
static inline float safediv(float a, float b) { return b != 0 ? a / b : 0; }

int setupsurface(lightmapworker *w, plane planes[2], const vec v[4], const vec n[4], const vec *nb, uchar texcoords[8], bool preview)
{
    vec u, vaxis, vaxis2;
    float umin = 0, umax = 0, vmin = 0, vmax = 0, v2min = 0, v2max = 0;
    if(!nb)
    {
        // A face with one hidden triangle repeats corner 0 as corner 1, which gives no direction,
        // so corner 2 is used for the axis.
        const vec &p = v[1] == v[0] ? v[2] : v[1];
        u = vec(p).sub(v[0]).normalize();
        vaxis.cross(planes[0], u);
        for(int k = 1; k < 4; k++)
        {
            vec d = vec(v[k]).sub(v[0]);
            float du = d.dot(u), dv = d.dot(vaxis);
            umin = min(umin, du); umax = max(umax, du);
            vmin = min(vmin, dv); vmax = max(vmax, dv);
        }
    }
    else
    {
        // For a folded face u runs along the shared edge from corner 0 to corner 2. The two
        // triangles then lie on either side of it, each measured along an axis in its own plane.
        u = vec(v[2]).sub(v[0]).normalize();
        vaxis.cross(u, planes[0]);
        vaxis2.cross(planes[1], u);
        for(int k = 1; k < 4; k++)
        {
            vec d = vec(v[k]).sub(v[0]);
            float du = d.dot(u);
            umin = min(umin, du); umax = max(umax, du);
            if(k <= 2)
            {
                float dv = d.dot(vaxis);
                vmin = min(vmin, dv); vmax = max(vmax, dv);
            }
            if(k >= 2)
            {
                float dv2 = d.dot(vaxis2);
                v2min = min(v2min, dv2); v2max = max(v2max, dv2);
            }
        }
    }
    float ulen = umax - umin, vlen = vmax - vmin;
    int m = int(min(ulen, vlen));
    if(nb) m = min(m, int(v2max));
    // a halved precision of 1 would divide by zero
    int precision = m < 1 << lightlod ? max(lightprecision / 2, 1) : lightprecision;
    // Texels per world unit. At precision 32 that is 0.5, so a side 64 units long takes ceil(65 *
    // 0.5) = 33 texels, before the limit to between 2 and MAXLIGHTMAPSIZE.
    float lpu = 16.0f / float(precision);
    int sw = clamp(int(ceilf((ulen + 1) * lpu)), 2, int(MAXLIGHTMAPSIZE)),
        h1 = max(int(ceilf((vlen + 1) * lpu)), 2),
        h2 = nb ? max(int(ceilf((v2max + 1) * lpu)), 2) : 0,
        sh = min(h1 + h2, int(MAXLIGHTMAPSIZE));
    w->w = sw;
    w->h = sh;
    // The space must be reserved first, because colorout and dirout point into the ring and the
    // later steps write there.
    if(!reservelightmap(w)) return LMRESULT_FAILED;

    // The rows of a folded face start at the far side of the first triangle, run down to the
    // shared edge and go on across the second, so both share one lightmap without a gap.
    vec rowaxis = nb ? vec(vaxis).neg() : vaxis;
    vec origin1 = vec(v[0]).add(vec(u).mul(umin)).add(vec(vaxis).mul(nb ? vmax : vmin)), origin2, vstep2(0, 0, 0);
    vec ustep = vec(u).mul(ulen / (sw - 1));
    // If the height was limited, both parts shrink in proportion: 30 and 10 rows cut to 20 give
    // split = 30 * 20 / 40 = 15.
    int split = nb ? h1 * sh / (h1 + h2) : sh;
    // a part of one row has no row step: it uses 0
    vec vstep = split > 1 ? vec(rowaxis).mul(vlen / (split - 1)) : vec(0, 0, 0);
    if(nb)
    {
        origin2 = vec(v[0]).add(vec(u).mul(umin));
        if(sh - split > 1) vstep2 = vec(vaxis2).mul(v2max / (sh - split - 1));
    }
    int result;
    if(preview)
    {
        result = previewlightmapalpha(w, lpu, 0, split, origin1, ustep, vstep);
        if(nb && result >= LMRESULT_LIGHTMAP_BOTTOM) result = previewlightmapalpha(w, lpu, split, sh, origin2, ustep, vstep2);
    }
    else
    {
        // the normals are interpolated per row even where a part has no row step
        lerpvert lv1[4], lv2[4];
        int numv1 = nb ? 3 : 4, numv2 = 3;
        calclerpverts(origin1, v, n, ustep, vstep.iszero() ? rowaxis : vstep, lv1, numv1);
        generatelightmap(w, lpu, 0, split, origin1, lv1, numv1, ustep, vstep);
        if(nb)
        {
            const vec tri[3] = { v[0], v[2], v[3] };
            calclerpverts(origin2, tri, nb, ustep, vstep2.iszero() ? vaxis2 : vstep2, lv2, numv2);
            generatelightmap(w, lpu, split, sh, origin2, lv2, numv2, ustep, vstep2);
        }
        result = finishlightmap(w);
    }
    if(result >= LMRESULT_LIGHTMAP_BOTTOM)
    {
        loopk(nb ? 3 : 4)
        {
            vec d = vec(v[k]).sub(origin1);
            // A byte from 0 to 255 spans the whole lightmap. The first part covers split / sh of
            // the height, hence the factor in the second coordinate.
            texcoords[2 * k] = tcbyte(safediv(d.dot(u) * 255, ulen));
            texcoords[2 * k + 1] = tcbyte(d.dot(rowaxis) * safediv(255, vlen) * split / sh);
        }
        if(nb)
        {
            vec d = vec(v[3]).sub(origin2);
            texcoords[6] = tcbyte(safediv(d.dot(u) * 255, ulen));
            // Corner 3 is measured from the shared edge and moved below the first part. With split
            // 15 of 20 rows, that part starts at 15 * 255 / 20 = 191.
            texcoords[7] = tcbyte(float(int(d.dot(vaxis2) * ((sh - split) * safediv(255, v2max - v2min) / sh)) + split * 255 / sh));
        }
    }
    return result;
}

static inline bool hasshadertype(const VSlot *vs, int type)
{
    return vs && vs->slot && vs->slot->shader && vs->slot->shader->type & type;
}

lightmapinfo *setupsurfaces(lightmapworker *w, lightmaptask &task)
{
    // Lights the faces of one cube and runs without tasklock on worker threads. It writes to its
    // own cube and worker, and leaves the lightmaps in the ring. Their place in a page is filled
    // in later by packlightmaps.
    cube &c = *task.cube;
    const ivec co(task.x, task.y, task.z);
    int size = task.size;
    w->taskinfos = NULL;
    w->taskcube = &c;
    // Six face records, and room for one more per face whose two layers both show.
    surfaceinfo surfaces[12];
    int numsurfs = 0;
    #define INITSURFS if(!numsurfs) { memset((void *)surfaces, 0, sizeof(surfaces)); numsurfs = 6; }
    vec verts[8];
    loopi(8) if(task.usedverts & (1 << i)) calcvert(c, co.x, co.y, co.z, size, verts[i], i);
    bool sky = skybrighter();
    loopi(6)
    {
        int usefaces = (task.vistris >> (4 * i)) & 0xF;
        if(!usefaces || !c.texture[i]) continue;
        VSlot &vslot = lookupvslot(c.texture[i], false);
        // The second texture layer is ignored for cubes of alpha material.
        VSlot *layer = vslot.layer && !(c.ext && c.ext->material & MAT_ALPHA) ? &lookupvslot(vslot.layer, false) : NULL;
        if(!vslot.slot) continue;
        int shadertype = vslot.slot->shader ? vslot.slot->shader->type : 0;
        if(layer && layer->slot && layer->slot->shader) shadertype |= layer->slot->shader->type;

        vec v[4], n[4], nb[3];
        plane planes[2];
        int numplanes = 0;
        bool lit;
        if(c.ext && c.ext->merged & (1 << i))
        {
            if(!(c.ext->mergeorigin & (1 << i)) || !c.ext->merges) continue;
            int index = 0;
            // merges has one entry for each origin face in face order. If faces 1 and 4 are
            // origins, face 4 finds its entry at index 1.
            loopj(i) if(c.ext->mergeorigin & (1 << j)) index++;
            const mergeinfo &m = c.ext->merges[index];
            genmergedverts(c, i, co, size, m, v, planes);
            numplanes = 1;
            int msize = 1 << calcmergedsize(i, co, size, m, v);
            // Rounds down to the grid of the merged size: x 40 with msize 32 gives 32. The box
            // handed to findlights thus covers the merged face and not just this cube.
            ivec mo(co.x & ~(msize - 1), co.y & ~(msize - 1), co.z & ~(msize - 1));
            loopj(4) findnormal(v[j], planes[0], n[j]);
            lit = findlights(w, mo.x, mo.y, mo.z, msize, v, n, NULL, *vslot.slot, vslot);
        }
        else
        {
            numplanes = genclipplane(c, i, verts, planes);
            if(!numplanes) continue;
            vec avg;
            if(numplanes >= 2)
            {
                if(usefaces & 1 && usefaces & 2) avg = vec(planes[0]).add(planes[1]).normalize();
                else
                {
                    // A fold of which one triangle is visible is treated as flat, using that
                    // triangle's plane.
                    if(!(usefaces & 1)) planes[0] = planes[1];
                    numplanes = 1;
                }
            }
            // Turns the corner order where needed so that the shared edge runs from corner 0 to
            // corner 2, as setupsurface and findlights expect.
            int order = usefaces & 4 || faceconvexity(c, i) < 0 ? 1 : 0;
            loopk(4) v[k] = verts[fv[i][(k + order) & 3]];
            if(numplanes >= 2)
            {
                // The corners on the shared edge use the averaged plane, so the shading does not
                // break along the fold.
                findnormal(v[0], avg, n[0]);
                findnormal(v[1], planes[0], n[1]);
                findnormal(v[2], avg, n[2]);
                nb[0] = n[0];
                nb[1] = n[2];
                findnormal(v[3], planes[1], nb[2]);
            }
            else loopk(4) findnormal(v[k], planes[0], n[k]);
            // A hidden triangle is removed by collapsing its own corner onto corner 0.
            if(!(usefaces & 1)) { v[1] = v[0]; n[1] = n[0]; }
            if(!(usefaces & 2)) { v[3] = v[0]; n[3] = n[0]; }
            lit = findlights(w, co.x, co.y, co.z, size, v, n, numplanes >= 2 ? nb : NULL, *vslot.slot, vslot);
        }
        if(!lit && !(shadertype & (SHTYPE_DIRLIGHTMAP | SHTYPE_ENVMAP))) continue;
        if(shadertype & (SHTYPE_DIRLIGHTMAP | SHTYPE_ENVMAP))
        {
            newnormals(c);
            bvec *cn = c.ext->surfnormals[i].normals;
            const vec *src[4] = { &n[0], &n[1], &n[2], numplanes >= 2 ? &nb[2] : &n[3] };
            // Maps -1..1 to a byte, so 0 becomes 127 and 1 becomes 255. These normals are stored
            // for shaders of the named types even if no lightmap follows.
            loopk(4) loopj(3) cn[k][j] = uchar(((*src[k])[j] + 1) * 255 * 0.5f);
        }
        if(w->lights1.empty() && w->lights2.empty())
        {
            // Without lights a plain face is still worth computing for sky light, and a layered
            // one also for its blend map or mask.
            if(!layer) { if(!sky) continue; }
            else if(!hasblendmap(w->blendcache) && !vslot.slot->layermask && !sky) continue;
        }
        bool basedir = hasshadertype(&vslot, SHTYPE_DIRLIGHTMAP);
        w->vslot = &vslot;
        w->slot = vslot.slot;
        w->type = (basedir ? LM_BUMP_COLOR : LM_PLAIN) | (layer ? LM_ALPHA : 0);
        w->orient = i;
        w->bpp = layer ? 4 : 3;
        w->rotate = vslot.rotation;
        uchar texcoords[8];
        vec *nbp = numplanes >= 2 ? nb : NULL;
        int result = setupsurface(w, planes, v, n, nbp, texcoords, false);
        bool layerdir = hasshadertype(layer, SHTYPE_DIRLIGHTMAP);
        // Both layers can share one lightmap if they agree on the use of directions and, with
        // directions, also on rotation, because those are stored in the rotated frame.
        bool compatible = layer && basedir == layerdir && (!basedir || vslot.rotation == layer->rotation);

        // face j's record points at the lightmap just placed
        auto placesurface = [&](int j, const uchar *coords, int surflayer) -> surfaceinfo &
        {
            INITSURFS;
            // Claims the newest lightmap, so this has to run before another one is reserved.
            w->newestinfo->surface = j;
            surfaceinfo &s = surfaces[j];
            s.w = uchar(w->w);
            s.h = uchar(w->h);
            memcpy(s.texcoords, coords, 8);
            s.layer = surflayer;
            return s;
        };
        // lights the same face for its layer's texture into record j; an extra record always stays
        auto layerlightmap = [&](int j, bool extra)
        {
            w->slot = layer->slot;
            w->vslot = layer;
            w->bpp = 3;
            w->type = layerdir ? LM_BUMP_COLOR : LM_PLAIN;
            w->rotate = layer->rotation;
            uchar layercoords[8];
            // No alpha is computed here, so a lightmap worth keeping comes back as the top result.
            // Anything else means ambient or failure, and the space is given back.
            int r = setupsurface(w, planes, v, n, nbp, layercoords, false);
            if(r == LMRESULT_LIGHTMAP_TOP) placesurface(j, layercoords, SURFLAYER_BOTTOM);
            else
            {
                freelightmap(w);
                if(r != LMRESULT_AMBIENT_TOP && !extra) return;
                INITSURFS;
                memset((void *)&surfaces[j], 0, sizeof(surfaceinfo));
                surfaces[j].layer = SURFLAYER_BOTTOM;
            }
            // Code that reads the records expects one extra per blended face, so this counts even
            // without a lightmap.
            if(extra) numsurfs++;
        };

        switch(result)
        {
            case LMRESULT_FAILED:
            case LMRESULT_AMBIENT_TOP:
                freelightmap(w);
                break;
            case LMRESULT_AMBIENT_BOTTOM:
                freelightmap(w);
                if(layer)
                {
                    INITSURFS;
                    surfaces[i].layer = SURFLAYER_BOTTOM;
                }
                break;
            case LMRESULT_LIGHTMAP_BOTTOM:
                if(!compatible)
                {
                    freelightmap(w);
                    // Only the lower layer shows, but its texture needs directions in another
                    // form, so the face is lit again for that layer.
                    layerlightmap(i, false);
                    break;
                }
                // fall through
            case LMRESULT_LIGHTMAP_TOP:
            {
                lightmapinfo *l = w->newestinfo;
                placesurface(i, texcoords, result == LMRESULT_LIGHTMAP_BOTTOM ? SURFLAYER_BOTTOM : SURFLAYER_TOP);
                if(w->type & LM_ALPHA)
                {
                    uchar *src = w->colorout, *dst = w->colorout;
                    loopk(w->w * w->h)
                    {
                        // Drops the alpha byte in place; dst never runs ahead of src, so nothing
                        // is overwritten before it is read. Type and texel size must change along
                        // with it, so that packing picks a page without alpha.
                        dst[0] = src[0];
                        dst[1] = src[1];
                        dst[2] = src[2];
                        src += 4;
                        dst += 3;
                    }
                    w->type &= ~LM_ALPHA;
                    w->bpp = 3;
                    l->type = w->type;
                    l->bpp = 3;
                }
                break;
            }
            case LMRESULT_LIGHTMAP_BLEND:
            {
                lightmapinfo *l = w->newestinfo;
                surfaceinfo &s = placesurface(i, texcoords, SURFLAYER_BLEND);
                if(compatible)
                {
                    // The place is not known yet. The packer copies it to this second record once
                    // the shared lightmap has one.
                    l->layersurface = numsurfs;
                    surfaces[numsurfs] = s;
                    surfaces[numsurfs].layer = SURFLAYER_BOTTOM;
                    numsurfs++;
                }
                else layerlightmap(numsurfs, true);
                break;
            }
        }
    }
    #undef INITSURFS
    if(numsurfs > 0)
    {
        cubeext *e = newcubeext(c);
        // The records are attached before the task's result is published, because the packer
        // writes the page and position straight into them.
        if(!e->surfaces || e->surfaces == brightsurfaces)
        {
            e->surfaces = new surfaceinfo[numsurfs];
            memcpy((void *)e->surfaces, surfaces, numsurfs * sizeof(surfaceinfo));
        }
    }
    return w->taskinfos ? w->taskinfos : NOLIGHTMAPS;
}

// ---- blend preview -------------------------------------------------------------

// recomputes the blended faces of one leaf from the blend map alone; true when its records changed
static bool previewblends(lightmapworker *w, cube &c, const ivec &co, int size)
{
    if(isempty(c) || (c.ext && c.ext->material & MAT_ALPHA)) return false;
    int usefacemask = 0;
    loopj(6) if(c.texture[j] && lookupvslot(c.texture[j], false).layer)
    {
        int vis = visibletris(c, j, co.x, co.y, co.z, size);
        if(vis) usefacemask |= vis << (4 * j);
    }
    if(!usefacemask) return false;

    surfaceinfo *oldsurfs = c.ext && c.ext->surfaces && c.ext->surfaces != brightsurfaces ? c.ext->surfaces : NULL;
    // Without a blend map in this cube there is nothing to blend, so faces with a blend or bottom
    // record go back to a bright top layer.
    if(!setblendmaporigin(w->blendcache, co, size))
    {
        if(!oldsurfs) return false;
        bool changed = false;
        loopj(6) if(oldsurfs[j].layer == SURFLAYER_BLEND || oldsurfs[j].layer == SURFLAYER_BOTTOM)
        {
            memset((void *)&oldsurfs[j], 0, sizeof(surfaceinfo));
            oldsurfs[j].lmid = LMID_BRIGHT;
            oldsurfs[j].layer = SURFLAYER_TOP;
            changed = true;
        }
        return changed;
    }

    int usedverts = 0;
    loopj(6) if(usefacemask & (0xF << (4 * j))) usedverts |= fvmasks[j];
    vec verts[8];
    loopi(8) if(usedverts & (1 << i)) calcvert(c, co.x, co.y, co.z, size, verts[i], i);
    // Preview lightmaps are placed at once and do not wait for the packer, so each cube may start
    // with an empty ring.
    w->ringstart = w->ringused = 0;
    w->oldestinfo = w->newestinfo = w->taskinfos = NULL;
    w->taskcube = &c;

    surfaceinfo surfs[12];
    int numsurfs = 0, readsurf = 0;
    if(oldsurfs)
    {
        memcpy((void *)surfs, oldsurfs, 6 * sizeof(surfaceinfo));
        // numsurfs counts the records written to surfs, and readsurf those consumed from the old
        // array. Each starts behind the six face records.
        numsurfs = readsurf = 6;
    }
    else
    {
        memset((void *)surfs, 0, 6 * sizeof(surfaceinfo));
        loopj(6) surfs[j].lmid = LMID_BRIGHT;
    }
    bool changed = false;
    loopj(6)
    {
        const surfaceinfo *layersurf = NULL;
        int usefaces = (usefacemask >> (4 * j)) & 0xF;
        if(oldsurfs && oldsurfs[j].layer == SURFLAYER_BLEND)
        {
            // The old extra record is consumed even if the face no longer blends, so that the next
            // blended face finds its own. If the face is not being recomputed, the record is
            // carried over.
            layersurf = &oldsurfs[readsurf++];
            if(!usefaces)
            {
                surfs[numsurfs++] = *layersurf;
                continue;
            }
        }
        if(!usefaces) continue;

        VSlot &vslot = lookupvslot(c.texture[j], false);
        VSlot &layer = lookupvslot(vslot.layer, false);
        if(!vslot.slot) continue;
        plane planes[2];
        int numplanes = genclipplane(c, j, verts, planes);
        if(!numplanes) continue;
        if(numplanes >= 2 && !(usefaces & 1 && usefaces & 2))
        {
            if(!(usefaces & 1)) planes[0] = planes[1];
            numplanes = 1;
        }
        vec v[4], n[4], nb[3];
        int order = usefaces & 4 || faceconvexity(c, j) < 0 ? 1 : 0;
        loopk(4) v[k] = verts[fv[j][(k + order) & 3]];
        if(!(usefaces & 1)) v[1] = v[0];
        if(!(usefaces & 2)) v[3] = v[0];
        // The preview takes no light, so the normals are mere fillers for setupsurface's
        // parameters.
        loopk(4) n[k] = vec(0, 0, 1);
        loopk(3) nb[k] = vec(0, 0, 1);

        w->slot = vslot.slot;
        w->vslot = &vslot;
        w->orient = j;
        w->rotate = vslot.rotation;
        w->bpp = 4;
        // Directions are included if either layer's shader wants them, as both layers share this
        // one lightmap.
        w->type = LM_ALPHA | (hasshadertype(&vslot, SHTYPE_DIRLIGHTMAP) || hasshadertype(&layer, SHTYPE_DIRLIGHTMAP) ? LM_BUMP_COLOR : LM_PLAIN);
        uchar texcoords[8];
        int result = setupsurface(w, planes, v, n, numplanes >= 2 ? nb : NULL, texcoords, true);
        switch(result)
        {
            case LMRESULT_AMBIENT_TOP:
                if(oldsurfs)
                {
                    memset((void *)&surfs[j], 0, sizeof(surfaceinfo));
                    surfs[j].lmid = LMID_BRIGHT;
                }
                break;
            case LMRESULT_AMBIENT_BOTTOM:
                numsurfs = max(numsurfs, 6);
                if(oldsurfs)
                {
                    memset((void *)&surfs[j], 0, sizeof(surfaceinfo));
                    surfs[j].lmid = LMID_BRIGHT;
                }
                surfs[j].layer = SURFLAYER_BOTTOM;
                break;
            case LMRESULT_LIGHTMAP_BLEND:
            {
                if(!numsurfs) numsurfs = 6;
                lightmapinfo &l = *w->newestinfo;
                surfaceinfo &s = surfs[j];
                // If size, coordinates and page type are unchanged, the texels are overwritten
                // where they are. Repeated edits of a blend then use up no further page space.
                if(s.w == w->w && s.h == w->h && !memcmp(s.texcoords, texcoords, 8) && s.layer == SURFLAYER_BLEND &&
                   s.lmid >= LMID_RESERVED && lightmaps.inrange(s.lmid - LMID_RESERVED) && lightmaps[s.lmid - LMID_RESERVED].type == w->type)
                {
                    lightmaps[s.lmid - LMID_RESERVED].copy(s.x, s.y, l.colors, s.w, s.h);
                    if((w->type & LM_TYPE_MASK) == LM_BUMP_COLOR && lightmaps.inrange(s.lmid + 1 - LMID_RESERVED))
                        lightmaps[s.lmid + 1 - LMID_RESERVED].copy(s.x, s.y, l.dirs, s.w, s.h);
                    updatelightmap(s);
                }
                else
                {
                    s.w = uchar(w->w);
                    s.h = uchar(w->h);
                    memcpy(s.texcoords, texcoords, 8);
                    s.layer = SURFLAYER_BLEND;
                    // A reused place already has its texels in the pages, so only new ones are
                    // uploaded.
                    if(packlightmap(l, s)) updatelightmap(s);
                }
                surfs[numsurfs] = s;
                surfs[numsurfs].layer = SURFLAYER_BOTTOM;
                numsurfs++;
                changed = true;
                break;
            }
        }
    }
    w->ringstart = w->ringused = 0;
    w->oldestinfo = w->newestinfo = w->taskinfos = NULL;
    w->taskcube = NULL;

    // The old array has no room for more records, so it is replaced. It must be freed first, as
    // newsurfaces would otherwise return it unchanged.
    if(numsurfs > readsurf)
    {
        freesurfaces(c);
        newsurfaces(c, surfs, numsurfs);
        return true;
    }
    // Texels rewritten in place may leave the records byte for byte equal, which is why changed is
    // tested as well.
    if(numsurfs == readsurf && (!numsurfs || !memcmp(surfs, oldsurfs, numsurfs * sizeof(surfaceinfo))) && !changed) return false;
    if(!numsurfs) brightencube(c);
    else memcpy((void *)oldsurfs, surfs, numsurfs * sizeof(surfaceinfo));
    return true;
}

static bool previewblends(lightmapworker *w, cube *c, const ivec &co, int size, const ivec &bo, const ivec &bs)
{
    bool changed = false;
    loopi(8)
    {
        ivec o(i, co, size);
        // touching the region's boundary does not count
        if(o.x >= bo.x + bs.x || o.x + size <= bo.x || o.y >= bo.y + bs.y || o.y + size <= bo.y || o.z >= bo.z + bs.z || o.z + size <= bo.z) continue;
        bool childchanged = false;
        cubeext *ext = c[i].ext;
        if(ext && ext->va && ext->va->hasmerges)
        {
            // Merged faces may span cubes outside the region, so their geometry is dropped before
            // the cubes below are examined.
            childchanged = true;
            destroyva(ext->va);
            ext->va = NULL;
            invalidatemerges(c[i], true);
        }
        if(c[i].children ? previewblends(w, c[i].children, o, size / 2, bo, bs) : previewblends(w, c[i], o, size)) childchanged = true;
        if(childchanged)
        {
            changed = true;
            ext = c[i].ext;
            if(ext && ext->va)
            {
                int hadmerges = ext->va->hasmerges;
                destroyva(ext->va);
                ext->va = NULL;
                if(hadmerges) invalidatemerges(c[i], true);
            }
        }
    }
    return changed;
}

void previewblends(const ivec &bo, const ivec &bs)
{
    loadlayermasks();
    if(lightmapworkers.empty()) lightmapworkers.add(new lightmapworker);
    // Worker 0 is used on the calling thread, and the reset clears what an earlier lighting run
    // may have left in it.
    lightmapworkers[0]->reset();
    if(previewblends(lightmapworkers[0], worldroot, ivec(0, 0, 0), worldsize / 2, bo, bs)) commitchanges(true);
}
