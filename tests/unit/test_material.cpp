// Material faces of cells built here, their merging checked against a
// rasterised coverage of the input, and the water set-up with the real ray
// caster on real vertex arrays.
#include <gtest/gtest.h>
#include "octatest.h"

namespace {

// a leaf of the given size at the corner, empty, with the material byte
cube &matcell(int x, int y, int z, int size, uchar mat)
{
    ivec ro;
    int rs;
    cube &c = lookupcube(x, y, z, size, ro, rs);
    emptyfaces(c);
    if(mat) newcubeext(c)->material = mat;
    return c;
}

const materialsurface *findsurf(const vector<materialsurface> &s, int orient)
{
    loopi(s.length()) if(s[i].orient == orient) return &s[i];
    return NULL;
}

TEST(MaterialNames, LookupIsExactAndCaseSensitive)
{
    const struct { const char *name; int value; } cases[] = {
        { "air", 0 }, { "water", 1 }, { "lava", 2 }, { "glass", 3 }, { "noclip", 8 }, { "clip", 16 },
        { "gameclip", 24 }, { "death", 32 }, { "alpharange", 64 }, { "alpha", 128 },
        { "Water", -1 }, { "", -1 }, { "alph", -1 }, { "water ", -1 },
    };
    for(auto &c : cases) EXPECT_EQ(c.value, findmaterial(c.name)) << c.name;
}

TEST(MaterialFaces, NoMaterialLeavesSurfacesAndMasksAlone)
{
    resetworld(6);
    vector<materialsurface> s;
    uchar vis = 0x15, clip = 0x2A;
    cube &bare = matcell(8, 8, 8, 8, MAT_AIR);
    genmatsurfs(bare, 8, 8, 8, 8, s, vis, clip);
    cube &zero = matcell(16, 8, 8, 8, MAT_AIR);
    newcubeext(zero)->material = 0;
    genmatsurfs(zero, 16, 8, 8, 8, s, vis, clip);
    EXPECT_EQ(0, s.length());
    EXPECT_EQ(0x15, vis);
    EXPECT_EQ(0x2A, clip);
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
}

TEST(MaterialFaces, WaterInAirShowsItsBottomOnlyToTheEditor)
{
    resetworld(6);
    cube &c = matcell(16, 16, 16, 8, MAT_WATER);
    vector<materialsurface> s;
    uchar vis = 0, clip = 0;
    genmatsurfs(c, 16, 16, 16, 8, s, vis, clip);
    ASSERT_EQ(6, s.length());
    loopi(6)
    {
        const materialsurface *m = findsurf(s, i);
        ASSERT_TRUE(m) << i;
        EXPECT_EQ(MAT_WATER, m->material) << i;
        EXPECT_EQ(i == ORIENT_ZNEG ? 1 : 0, m->flags) << i;
        EXPECT_EQ(8, m->csize);
        EXPECT_EQ(8, m->rsize);
        ivec o(16, 16, 16);
        if(i & 1) o[i >> 1] += 8;
        EXPECT_EQ(o, m->origin) << i;
    }
    EXPECT_EQ(0, vis);
    EXPECT_EQ(0, clip);
}

TEST(MaterialFaces, FirstVisiblePartWinsPerFace)
{
    resetworld(6);
    // deadly water with plain water on its +x side: death shows where the water face is hidden
    cube &dw = matcell(16, 16, 16, 8, MAT_WATER | MAT_DEATH);
    matcell(24, 16, 16, 8, MAT_WATER);
    // alpha and alpharange together in air
    cube &aa = matcell(40, 40, 40, 8, MAT_ALPHA | MAT_ALPHARANGE);
    // glass at the world's corner
    cube &g = matcell(0, 0, 0, 8, MAT_GLASS);

    vector<materialsurface> s;
    uchar vis = 0, clip = 0;
    genmatsurfs(dw, 16, 16, 16, 8, s, vis, clip);
    ASSERT_EQ(6, s.length());
    const materialsurface *xpos = findsurf(s, ORIENT_XPOS);
    EXPECT_EQ(MAT_DEATH, xpos->material);
    EXPECT_EQ(1, xpos->flags);
    EXPECT_EQ(ivec(24, 16, 16), xpos->origin);
    EXPECT_EQ(MAT_WATER, findsurf(s, ORIENT_XNEG)->material);
    EXPECT_EQ(0, findsurf(s, ORIENT_ZPOS)->flags);

    s.setsize(0);
    genmatsurfs(aa, 40, 40, 40, 8, s, vis, clip);
    ASSERT_EQ(6, s.length());
    loopi(s.length()) { EXPECT_EQ(MAT_ALPHA, s[i].material); EXPECT_EQ(1, s[i].flags); }
    EXPECT_EQ(0, vis);

    // the faces on the world's border stay hidden; the three high sides lie 8 along their axis
    s.setsize(0);
    genmatsurfs(g, 0, 0, 0, 8, s, vis, clip);
    uchar faces = 0;
    loopi(s.length())
    {
        const materialsurface &m = s[i];
        EXPECT_EQ(MAT_GLASS, m.material);
        EXPECT_EQ(0, m.flags);
        faces |= 1 << m.orient;
        ivec o(0, 0, 0);
        if(m.orient & 1) o[m.orient >> 1] = 8;
        EXPECT_EQ(o, m.origin) << int(m.orient);
    }
    EXPECT_EQ((1 << ORIENT_XPOS) | (1 << ORIENT_YPOS) | (1 << ORIENT_ZPOS), faces);
    EXPECT_EQ(faces, vis);
    EXPECT_EQ(faces, clip);
}

materialsurface surf(uchar mat, uchar orient, int x, int y, int z, int csize, int rsize, uchar flags = 0)
{
    materialsurface m;
    memset((void *)&m, 0, sizeof(m));
    m.origin = ivec(x, y, z);
    m.csize = ushort(csize);
    m.rsize = ushort(rsize);
    m.material = mat;
    m.orient = orient;
    m.flags = flags;
    return m;
}

struct keepvars
{
    int v, o, ws;
    // no lights: a surface takes its light from the nearest one, which another test may leave
    keepvars() : v(vertwater), o(optmats), ws(worldsize) { clearents(); clearlightcache(); }
    ~keepvars() { vertwater = v; optmats = o; worldsize = ws; }
};

TEST(MaterialMerge, SquaresMergeAsThePlanesAllow)
{
    keepvars keep;
    worldsize = 256;
    struct mergecase
    {
        const char *what;
        int vertwater;
        uchar mat, orient;
        int n;
        int xy[4][2];
        int out, csize, rsize;
    };
    // top faces: C is y, R is x; an x face: C is z, R is y
    const mergecase cases[] = {
        { "2x2 clip", 1, MAT_CLIP, ORIENT_XPOS, 4, { { 0, 0 }, { 8, 0 }, { 0, 8 }, { 8, 8 } }, 1, 16, 16 },
        { "water run of 3", 1, MAT_WATER, ORIENT_ZPOS, 3, { { 0, 0 }, { 8, 0 }, { 16, 0 } }, 3, 8, 8 },
        { "aligned square", 1, MAT_WATER, ORIENT_ZPOS, 4, { { 16, 16 }, { 24, 16 }, { 16, 24 }, { 24, 24 } }, 1, 16, 16 },
        { "row of four", 1, MAT_LAVA, ORIENT_ZPOS, 4, { { 0, 0 }, { 8, 0 }, { 16, 0 }, { 24, 0 } }, 4, 8, 8 },
        { "unaligned square", 1, MAT_WATER, ORIENT_ZPOS, 4, { { 8, 8 }, { 16, 8 }, { 8, 16 }, { 16, 16 } }, 4, 8, 8 },
        { "row without vertwater", 0, MAT_WATER, ORIENT_ZPOS, 4, { { 0, 0 }, { 8, 0 }, { 16, 0 }, { 24, 0 } }, 1, 8, 32 },
    };
    for(const mergecase &c : cases)
    {
        vertwater = c.vertwater;
        optmats = 1;
        int dim = dimension(c.orient);
        materialsurface s[4];
        loopi(c.n)
        {
            ivec o(0, 0, 0);
            o[R[dim]] = c.xy[i][0];
            o[C[dim]] = c.xy[i][1];
            o[dim] = 64;
            s[i] = surf(c.mat, c.orient, o.x, o.y, o.z, 8, 8);
        }
        int n = optimizematsurfs(s, c.n);
        ASSERT_EQ(c.out, n) << c.what;
        if(n == 1)
        {
            EXPECT_EQ(c.csize, s[0].csize) << c.what;
            EXPECT_EQ(c.rsize, s[0].rsize) << c.what;
            EXPECT_EQ(64, s[0].origin[dim]) << c.what;
            EXPECT_EQ(c.mat, s[0].material) << c.what;
        }
    }
}

TEST(MaterialMerge, WithoutMergingTheSurfacesComeBackGrouped)
{
    keepvars keep;
    optmats = 0;
    materialsurface s[] = {
        surf(MAT_CLIP, ORIENT_XNEG, 8, 0, 0, 8, 8), surf(MAT_WATER, ORIENT_XPOS, 16, 0, 0, 8, 8),
        surf(MAT_WATER, ORIENT_ZPOS, 0, 0, 32, 8, 8), surf(MAT_WATER, ORIENT_ZPOS, 0, 8, 16, 8, 8),
        surf(MAT_CLIP, ORIENT_XNEG, 0, 0, 0, 8, 8), surf(MAT_WATER, ORIENT_ZPOS, 8, 0, 16, 8, 8),
    };
    const int n = int(sizeof(s) / sizeof(s[0]));
    EXPECT_EQ(n, optimizematsurfs(s, n));
    // material up, orientation down, then the plane up
    for(int i = 1; i < n; i++)
    {
        const materialsurface &a = s[i - 1], &b = s[i];
        ASSERT_LE(a.material, b.material) << i;
        if(a.material != b.material) continue;
        ASSERT_GE(a.orient, b.orient) << i;
        if(a.orient == b.orient) { EXPECT_LE(a.origin[dimension(a.orient)], b.origin[dimension(a.orient)]) << i; }
    }
    EXPECT_EQ(MAT_WATER, s[0].material);
    EXPECT_EQ(ORIENT_ZPOS, s[0].orient);
    EXPECT_EQ(16, s[0].origin.z);
}

// random aligned squares on a few planes, cut from a 64-unit square down to 1
void randomsquares(testrng &r, int x, int y, int size, vector<ivec> &out)
{
    int pick = r.below(4);
    if(size > 1 && (pick < 2 || size > 32)) { int h = size / 2; loopi(4) randomsquares(r, x + (i & 1) * h, y + (i >> 1) * h, h, out); }
    else if(pick < 3) out.add(ivec(x, y, size));
}

TEST(MaterialMerge, MergedRectanglesCoverExactlyTheInputCells)
{
    keepvars keep;
    worldsize = 128;
    optmats = 1;
    struct plane { uchar mat, orient, flags; int z; };
    const plane planes[] = {
        { MAT_WATER, ORIENT_ZPOS, 0, 64 }, { MAT_WATER, ORIENT_ZPOS, 0, 32 }, { MAT_WATER, ORIENT_XNEG, 0, 16 },
        { MAT_CLIP, ORIENT_YPOS, 1, 8 }, { MAT_LAVA, ORIENT_ZPOS, 0, 64 }, { MAT_WATER, ORIENT_ZNEG, 1, 40 },
    };
    const int numplanes = int(sizeof(planes) / sizeof(planes[0])), G = 64;
    for(uint seed = 1; seed <= 40; seed++)
    {
        vertwater = seed & 1;
        testrng r(seed);
        vector<materialsurface> s;
        vector<uchar> want;
        want.pad(numplanes * G * G);
        memset(want.getbuf(), 0, want.length());
        loopk(numplanes)
        {
            if(r.below(4) == 0) continue;
            const plane &p = planes[k];
            int dim = dimension(p.orient);
            vector<ivec> sq;
            randomsquares(r, 0, 0, 64, sq);
            loopi(sq.length())
            {
                ivec o;
                o[dim] = p.z;
                o[C[dim]] = sq[i].x;
                o[R[dim]] = sq[i].y;
                s.add(surf(p.mat, p.orient, o.x, o.y, o.z, sq[i].z, sq[i].z, p.flags));
                loop(u, sq[i].z) loop(v, sq[i].z) want[(k * G + sq[i].x + u) * G + sq[i].y + v] = 1;
            }
        }
        // shuffled, as the builder meets cells in octree order rather than sorted
        loopi(s.length()) swap(s[i], s[r.below(s.length())]);
        int in = s.length();
        int n = optimizematsurfs(s.getbuf(), in);
        ASSERT_LE(n, in) << seed;
        vector<uchar> got;
        got.pad(numplanes * G * G);
        memset(got.getbuf(), 0, got.length());
        loopi(n)
        {
            const materialsurface &m = s[i];
            int dim = dimension(m.orient), k = -1;
            loopj(numplanes) if(planes[j].mat == m.material && planes[j].orient == m.orient && planes[j].flags == m.flags && planes[j].z == m.origin[dim]) k = j;
            ASSERT_GE(k, 0) << seed << " surface " << i;
            int c0 = m.origin[C[dim]], r0 = m.origin[R[dim]];
            ASSERT_TRUE(c0 >= 0 && r0 >= 0 && c0 + m.csize <= G && r0 + m.rsize <= G) << seed;
            if(vertwater && isliquid(m.material) && m.orient == ORIENT_ZPOS)
            {
                EXPECT_EQ(m.csize, m.rsize) << seed;
                EXPECT_EQ(0, c0 % m.csize) << seed;
                EXPECT_EQ(0, r0 % m.rsize) << seed;
            }
            loop(u, m.csize) loop(v, m.rsize)
            {
                uchar &cell = got[(k * G + c0 + u) * G + r0 + v];
                ASSERT_EQ(0, cell) << "overlap, seed " << seed;
                cell = 1;
            }
        }
        EXPECT_EQ(0, memcmp(want.getbuf(), got.getbuf(), want.length())) << "coverage differs, seed " << seed;
    }
}

// Water set-up on real vertex arrays: the floors are solid blocks of 1
const materialsurface *watertop(int x, int y)
{
    loopi(valist.length()) loopj(valist[i]->nummatsurfs)
    {
        const materialsurface &m = valist[i]->matsurfs[j];
        if(m.material == MAT_WATER && m.orient == ORIENT_ZPOS && m.origin.x <= x && m.origin.y <= y && x < m.origin.x + m.rsize && y < m.origin.y + m.csize) return &m;
    }
    return NULL;
}

void floorunder(int x, int y, int size, int top)
{
    loop(z, top) loop(dy, size) loop(dx, size) setblock(x + dx, y + dy, z, 1, 1);
}

TEST(MaterialSetup, ConnectedPoolsShareTheirAverageDepth)
{
    keepvars keep;
    resetworld(5);
    // a 4x4 pool over a floor at 12 and a 2x2 pool beside it over a floor at 4, both with tops at 16
    matcell(0, 0, 12, 4, MAT_WATER);
    floorunder(0, 0, 4, 12);
    matcell(4, 0, 14, 2, MAT_WATER);
    floorunder(4, 0, 2, 4);
    // touching those only at a corner: a 4x4 pool over a floor at 8
    matcell(8, 4, 12, 4, MAT_WATER);
    floorunder(8, 4, 4, 8);
    allchanged(false);
    const materialsurface *a = watertop(1, 1), *b = watertop(5, 1), *c = watertop(9, 5);
    ASSERT_TRUE(a && b && c);
    double da = 16 - 1.1 - 12, db = 16 - 1.1 - 4, dc = 16 - 1.1 - 8;
    EXPECT_EQ(int((da * 16 + db * 4) / 20), a->depth);
    EXPECT_EQ(a->depth, b->depth);
    EXPECT_EQ(int(dc), c->depth);
    EXPECT_NE(a->depth, c->depth);
    EXPECT_TRUE(a->light == NULL);
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    allchanged(false);
}

// Tops touching along an edge with overlapping spans, on the same plane: every
// such pair, later index first, in the order testing each against all before it meets them.
TEST(MaterialSetup, WaterPairsAreExactlyTheTopsTouchingAlongAnEdge)
{
    uint rng = 7;
    auto pick = [&](int n) { rng = rng * 1103515245 + 12345; return int((rng >> 16) % uint(n)); };
    auto overlap = [](int lo1, int len1, int lo2, int len2) { return max(lo1, lo2) < min(lo1 + len1, lo2 + len2); };
    loop(seed, 40)
    {
        vector<materialsurface> surfs;
        int n = 1 + pick(60);
        loopi(n)
        {
            materialsurface &m = surfs.add();
            memset((void *)&m, 0, sizeof(m));
            // a small grid, two planes and sizes that include zero, so tops meet, nest and overlap
            m.origin = ivec(pick(12), pick(12), 4 * (1 + pick(2)));
            m.rsize = ushort(pick(5));
            m.csize = ushort(pick(5));
        }
        vector<materialsurface *> tops;
        loopi(n) tops.add(&surfs[i]);
        vector<unsigned long long> want, got;
        loopi(n) loopk(i)
        {
            const materialsurface &a = surfs[i], &b = surfs[k];
            if(a.origin.z != b.origin.z) continue;
            bool tx = a.origin.x + a.rsize == b.origin.x || b.origin.x + b.rsize == a.origin.x,
                 ty = a.origin.y + a.csize == b.origin.y || b.origin.y + b.csize == a.origin.y;
            if((tx && overlap(a.origin.y, a.csize, b.origin.y, b.csize)) || (ty && overlap(a.origin.x, a.rsize, b.origin.x, b.rsize)))
                want.add((unsigned long long)i << 32 | uint(k));
        }
        waterpairs(tops, got);
        ASSERT_EQ(want.length(), got.length()) << seed;
        loopi(want.length()) EXPECT_EQ(want[i], got[i]) << seed << " " << i;
    }
}

TEST(MaterialSetup, SideFacesKnowWhereTheirColumnStartsAndEnds)
{
    keepvars keep;
    resetworld(6);
    // a fall: water at (8,8,32) size 8 above air, with a pool's top beside it and a pool below its +x face
    matcell(8, 8, 32, 8, MAT_WATER);
    matcell(16, 8, 24, 8, MAT_WATER);
    allchanged(false);
    bool seen = false;
    loopi(valist.length()) loopj(valist[i]->nummatsurfs)
    {
        const materialsurface &m = valist[i]->matsurfs[j];
        if(m.material != MAT_WATER || m.orient != ORIENT_XPOS || m.origin.x != 16 || m.origin.z != 32) continue;
        // liquid lies just below its lower edge outside, and its own top is just inside its upper edge
        EXPECT_EQ(MATSURF_END_BELOW | MATSURF_END_TOP, m.ends);
        seen = true;
    }
    EXPECT_TRUE(seen);
    loopi(valist.length()) loopj(valist[i]->nummatsurfs)
    {
        const materialsurface &m = valist[i]->matsurfs[j];
        // the lower pool's -x face: nothing liquid below or outside, its top inside
        if(m.material == MAT_WATER && m.orient == ORIENT_XNEG && m.origin.x == 16 && m.origin.z == 24) { EXPECT_EQ(MATSURF_END_TOP, m.ends); }
    }
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    allchanged(false);
}

TEST(MaterialOrder, GlassIsDrawnFarFirstInPlayAndNearFirstInTheEditor)
{
    keepvars keep;
    resetworld(8);
    // two panes across the view along +y, one near and one far
    for(int x = 96; x < 160; x += 8) for(int z = 96; z < 160; z += 8)
    {
        matcell(x, 64, z, 8, MAT_GLASS);
        matcell(x, 160, z, 8, MAT_GLASS);
    }
    allchanged(false);
    vtxarray *oldvis = visibleva;
    visibleva = NULL;
    for(int i = valist.length() - 1; i >= 0; i--) { valist[i]->visnext = visibleva; valist[i]->occlusion = 0; visibleva = valist[i]; }
    physent cam;
    cam.pos = vec(128, 8, 128);
    cam.yaw = 0;
    cam.pitch = 0;
    physent *oldcam = camera1;
    camera1 = &cam;
    bool oldedit = editmode;
    loopk(2)
    {
        editmode = k == 1;
        vector<materialsurface *> list;
        sortmaterials(list);
        ASSERT_GT(list.length(), 2) << k;
        // the panes' faces along the view axis: the first one drawn is far in play, near in the editor
        const materialsurface *first = NULL;
        loopi(list.length()) if(dimension(list[i]->orient) == 1) { first = list[i]; break; }
        ASSERT_TRUE(first);
        EXPECT_EQ(k ? 64 : 168, first->origin.y) << (k ? "editor" : "play");
        loopi(list.length()) EXPECT_EQ(MAT_GLASS, list[i]->material);
    }
    editmode = oldedit;
    camera1 = oldcam;
    visibleva = oldvis;
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    allchanged(false);
}

} // namespace
