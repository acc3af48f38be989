// Vertex arrays built from octrees made here, checked against brute force
// on the same octree: welded edges, voxel face areas, boundary sky cover.
#include <gtest/gtest.h>
#include <signal.h>
#include "../vatools.h"
#include "mapfile.h"

namespace {

struct edgekey
{
    vec a, b;
};
inline bool htcmp(const edgekey &x, const edgekey &y) { return x.a == y.a && x.b == y.b; }
inline uint hthash(const edgekey &k) { return hthash(k.a) * 31 + hthash(k.b); }

inline edgekey reversed(const edgekey &k)
{
    edgekey r = { k.b, k.a };
    return r;
}

inline bool vecless(const vec &a, const vec &b)
{
    if(a.x != b.x) return a.x < b.x;
    if(a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

inline double triarea(const vatri &t, vec &n)
{
    n.cross(vec(t.v[1]).sub(t.v[0]), vec(t.v[2]).sub(t.v[0]));
    return 0.5 * n.magnitude();
}

// orientation of a triangle's normal: axis * 2 + (1 when it points along +axis)
inline int triorient(const vec &n)
{
    int axis = fabsf(n.x) >= fabsf(n.y) && fabsf(n.x) >= fabsf(n.z) ? 0 : (fabsf(n.y) >= fabsf(n.z) ? 1 : 2);
    return 2 * axis + (n[axis] > 0 ? 1 : 0);
}

// a box room of cells with solid pillar cells inside, closed on every side
bool pillarroom(int x, int y, int z, int cells)
{
    bool inside = x >= 1 && y >= 1 && z >= 1 && x < cells - 1 && y < cells - 1 && z < cells - 1;
    return inside && (x + 3 * y + 5 * z) % 7 != 0;
}

// solid below the middle, air above, with solid columns reaching the top
bool opentop(int x, int y, int z, int cells)
{
    if(z < cells / 2) return false;
    return (x * 7 + y * 3) % 5 != 0;
}

struct buildsettings
{
    int filltjoints, vacubemax, vacubemin, vbosize;
    // faces draw with the dummy slot, as no slots are declared here; another test may have left some
    buildsettings() : filltjoints(::filltjoints), vacubemax(::vacubemax), vacubemin(::vacubemin), vbosize(::maxvbosize) { clearslots(); }
    ~buildsettings() { ::filltjoints = filltjoints; ::vacubemax = vacubemax; ::vacubemin = vacubemin; ::maxvbosize = vbosize; }
};

struct CrackCase { int filltjoints; bool merge; uint seed; };
const CrackCase crackcases[] = { { 1, false, 3 }, { 1, true, 5 }, { 1, false, 11 }, { 0, false, 3 }, { 0, true, 5 } };

TEST(VertexArrays, ClosedRoomsAreWatertightOnlyWithTJointRepair)
{
    buildsettings keep;
    for(const CrackCase &cc : crackcases)
    {
        buildcells(cc.seed, 7, pillarroom);
        if(cc.merge) calcmerges();
        filltjoints = cc.filltjoints;
        vacubemax = 64;
        allchanged(false);
        vector<vatri> tris;
        readtris(tris);
        ASSERT_GT(tris.length(), 100);
        hashtable<edgekey, int> uses(1 << 16), directed(1 << 16);
        loopi(tris.length()) loopj(3)
        {
            edgekey d = { tris[i].v[j], tris[i].v[(j + 1) % 3] }, u = d;
            if(vecless(u.b, u.a)) swap(u.a, u.b);
            uses[u]++;
            directed[d]++;
        }
        int once = 0, other = 0, doubled = 0;
        enumerate(uses, int, n, { if(n == 1) once++; else if(n != 2) other++; });
        enumeratekt(directed, edgekey, k, int, n, { if(n != 1 || !directed.access(reversed(k))) doubled++; });
        if(cc.filltjoints)
        {
            EXPECT_EQ(0, once) << "seed " << cc.seed << " merge " << cc.merge;
            EXPECT_EQ(0, other) << "seed " << cc.seed;
            EXPECT_EQ(0, doubled) << "every edge once each way, seed " << cc.seed;
        }
        else EXPECT_GT(once, 0) << "mixed sizes leave open edges without repair, seed " << cc.seed;
    }
}

TEST(VertexArrays, TriangleAreaPerOrientationMatchesExposedVoxelFaces)
{
    buildsettings keep;
    for(bool merge : { false, true }) for(uint seed : { 2u, 9u })
    {
        buildcells(seed, 7, pillarroom);
        if(merge) calcmerges();
        allchanged(false);
        double expect[6] = { 0, 0, 0, 0, 0, 0 }, got[6] = { 0, 0, 0, 0, 0, 0 };
        // every solid 4-voxel against an empty neighbour exposes 16 square units facing the neighbour
        for(int z = 0; z < worldsize; z += 4) for(int y = 0; y < worldsize; y += 4) for(int x = 0; x < worldsize; x += 4)
        {
            if(!solidat(x, y, z)) continue;
            const int d[6][3] = { { -4, 0, 0 }, { 4, 0, 0 }, { 0, -4, 0 }, { 0, 4, 0 }, { 0, 0, -4 }, { 0, 0, 4 } };
            loopi(6)
            {
                int nx = x + d[i][0], ny = y + d[i][1], nz = z + d[i][2];
                bool outside = nx < 0 || ny < 0 || nz < 0 || nx >= worldsize || ny >= worldsize || nz >= worldsize;
                if(!outside && !solidat(nx, ny, nz)) expect[i] += 16;
            }
        }
        vector<vatri> tris;
        readtris(tris);
        loopi(tris.length())
        {
            vec n;
            double a = triarea(tris[i], n);
            if(a > 0) got[triorient(n)] += a;
        }
        loopi(6) EXPECT_EQ(expect[i], got[i]) << "orientation " << i << " merge " << merge << " seed " << seed;
    }
}

TEST(VertexArrays, ImplicitSkyCoversExactlyTheOpenBoundary)
{
    buildsettings keep;
    buildcells(4, 6, opentop);
    allchanged(false);
    // one counter per unit square of each of the six boundary planes
    int n = worldsize;
    vector<int> cover;
    loopi(6 * n * n) cover.add(0);
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        if(!va->numsky) continue;
        ASSERT_TRUE(va->skyindexdata && va->vertdata);
        const vertex *verts = (const vertex *)va->vertdata;
        for(int k = 0; k < va->numsky; k += 6)
        {
            vec lo(1e9f), hi(-1e9f);
            loopj(6)
            {
                const vec &p = verts[va->skyindexdata[k + j]].pos;
                lo.min(p);
                hi.max(p);
            }
            int dim = lo.x == hi.x ? 0 : (lo.y == hi.y ? 1 : 2), r = R[dim], c = C[dim];
            ASSERT_TRUE(lo[dim] == 0 || lo[dim] == n) << "sky off the boundary";
            int plane = 2 * dim + (lo[dim] == n ? 1 : 0);
            for(int v = int(lo[r]); v < int(hi[r]); v++) for(int u = int(lo[c]); u < int(hi[c]); u++) cover[(plane * n + v) * n + u]++;
        }
    }
    double uncovered = 0;
    int wrong = 0;
    loopi(6)
    {
        int dim = i / 2, r = R[dim], c = C[dim];
        loop(v, n) loop(u, n)
        {
            ivec p;
            p[dim] = i & 1 ? n - 1 : 0;
            p[r] = v;
            p[c] = u;
            int want = solidat(p.x, p.y, p.z) ? 0 : 1;
            uncovered += want;
            if(cover[(i * n + v) * n + u] != want) wrong++;
        }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(uncovered, n * n);
    EXPECT_EQ(uncovered, skyarea);
}

TEST(VertexArrays, SkyOnTheTopAloneShowsEverySideButTheBottom)
{
    buildsettings keep;
    int keepsize = vacubesize;
    resetworld(6, FACE_SOLID);
    ivec ro;
    int rsize;
    cube &hole = lookupcube(16, 16, 48, 16, ro, rsize);
    emptyfaces(hole);
    vacubemin = 0;
    vacubesize = 16;
    allchanged(false);
    vacubesize = keepsize;
    ASSERT_TRUE(hole.ext && hole.ext->va);
    EXPECT_EQ(6, hole.ext->va->numsky);
    EXPECT_EQ(0x3F & ~(1 << ORIENT_ZNEG), hole.ext->va->skysides & 0x3F);
    EXPECT_EQ(256, skyarea);
}

TEST(VertexArrays, GrassGrowsAsAQuadOnFlatTopsAndAsTrianglesOnBentOnes)
{
    buildsettings keep;
    filltjoints = 0;
    resetworld(5, FACE_EMPTY);
    loopi(4) solidfaces(worldroot[i]);
    // one corner of the first top lowered to three quarters
    cubeedge(worldroot[0], 2, 1, 1) = edgemake(0, 6);
    ASSERT_NE(0, faceconvexity(worldroot[0], ORIENT_ZPOS));
    char *keepgrass = dummyslot.autograss;
    dummyslot.autograss = (char *)"grass.png";
    allchanged(false);
    dummyslot.autograss = keepgrass;
    vtxarray *bent = worldroot[0].ext->va, *flat = worldroot[2].ext->va;
    ASSERT_TRUE(bent && flat);
    ASSERT_EQ(1, flat->grasstris.length());
    EXPECT_EQ(4, flat->grasstris[0].numcorners);
    EXPECT_EQ(1.0f, flat->grasstris[0].plane.z);
    EXPECT_EQ(-16.0f, flat->grasstris[0].plane.w);
    EXPECT_EQ(vec(8, 24, 16), flat->grasstris[0].center);
    EXPECT_FLOAT_EQ(sqrtf(128), flat->grasstris[0].radius);
    // the bent top's sides face sideways and grow nothing; its two triangles do
    ASSERT_EQ(2, bent->grasstris.length());
    loopi(2)
    {
        EXPECT_EQ(3, bent->grasstris[i].numcorners);
        EXPECT_GT(bent->grasstris[i].plane.z, 0);
    }
    clearvas(worldroot);
}

// the layer byte of a top face: both layers (the layer's texture drawn plainly, the face's own
// blended over it), the bottom layer alone, the top alone
struct LayerCase { uchar layer; int top, blend, toptex; };
const LayerCase layercases[] = { { 2, 1, 1, 5 }, { 1, 1, 0, 5 }, { 0, 1, 0, 1 } };

TEST(VertexArrays, BlendedFacesBlendTheirTextureOverTheLayerBelow)
{
    buildsettings keep;
    filltjoints = 0;
    int keeplayer = dummyvslot.layer;
    dummyvslot.layer = 5;
    for(const LayerCase &lc : layercases)
    {
        resetworld(5, FACE_EMPTY);
        loopi(4) solidfaces(worldroot[i]);
        surfaceinfo surfs[7];
        memset((void *)surfs, 0, sizeof(surfs));
        surfs[ORIENT_ZPOS].layer = lc.layer;
        newsurfaces(worldroot[0], surfs, lc.layer & 2 ? 7 : 6);
        allchanged(false);
        vtxarray *va = worldroot[0].ext->va;
        ASSERT_TRUE(va != NULL);
        EXPECT_EQ(lc.top, va->numtexs) << int(lc.layer);
        EXPECT_EQ(lc.blend, va->numblends) << int(lc.layer);
        EXPECT_EQ(2 * lc.blend, va->blendtris);
        // the blend batches follow the top ones
        loopi(va->numtexs)
        {
            EXPECT_EQ(BATCHLAYER_TOP, va->elementsets[i].layer);
            EXPECT_EQ(lc.toptex, va->elementsets[i].texture);
        }
        loopi(va->numblends)
        {
            const elementset &es = va->elementsets[va->numtexs + i];
            EXPECT_EQ(BATCHLAYER_BLEND, es.layer);
            EXPECT_EQ(1, es.texture);
        }
        clearvas(worldroot);
    }
    dummyvslot.layer = keeplayer;
}

struct TexgenCase { int rotation, orient; vec p; float u, v; };
const TexgenCase texgencases[] = {
    { 0, ORIENT_ZPOS, vec(64, 128, 3), 1, 2 },
    { 1, ORIENT_ZPOS, vec(64, 128, 3), 2, -1 },
    { 0, ORIENT_XPOS, vec(5, 64, 128), 1, -2 },
    { 2, ORIENT_ZPOS, vec(64, 128, 3), -1, -2 },
};

TEST(VertexArrays, TextureCoordinatesFollowScaleAndRotation)
{
    Texture tex;
    tex.xs = tex.ys = 512;
    Texture *saved = notexture;
    notexture = &tex;
    VSlot &vs = dummyvslot;
    int rot = vs.rotation;
    float scale = vs.scale;
    vs.scale = 1;
    for(const TexgenCase &tc : texgencases)
    {
        vs.rotation = tc.rotation;
        vec4 s, t;
        calctexgen(vs, dimension(tc.orient), s, t);
        EXPECT_FLOAT_EQ(tc.u, s.dot(tc.p)) << "rotation " << tc.rotation << " orient " << tc.orient;
        EXPECT_FLOAT_EQ(tc.v, t.dot(tc.p)) << "rotation " << tc.rotation << " orient " << tc.orient;
    }
    vs.rotation = rot;
    vs.scale = scale;
    notexture = saved;
}

// a 32 world, solid below 16: one root cube split into solid 8s beside whole 16s
void buildsplitfloor()
{
    resetworld(5, FACE_EMPTY);
    loopi(4) solidfaces(worldroot[i]);
    ivec ro;
    int rsize;
    lookupcube(16, 0, 0, 8, ro, rsize);
}

TEST(VertexArrays, LongEdgeBesideTwoShortOnesGetsOneMidpointJoint)
{
    buildsettings keep;
    int counts[2];
    loop(fill, 2)
    {
        buildsplitfloor();
        filltjoints = fill;
        allchanged(false);
        vector<vatri> tris;
        readtris(tris);
        counts[fill] = tris.length();
        if(!fill) continue;
        // the whole cubes beside the split one each get one joint, in the middle of the shared edge
        loopi(4) if(i != 1)
        {
            cube &c = worldroot[i];
            int expected = i == 0 || i == 3 ? 1 : 0, found = 0;
            for(int tj = c.ext ? c.ext->tjoints : -1; tj >= 0; tj = tjoints[tj].next) found++;
            EXPECT_EQ(expected, found) << "root cube " << i;
        }
        // in eighths along the edge: y = 8 on the first cube's edge, x = 24 on the other's
        EXPECT_EQ(64, tjoints[worldroot[0].ext->tjoints].offset);
        EXPECT_EQ(192, tjoints[worldroot[3].ext->tjoints].offset);
    }
    EXPECT_EQ(14, counts[0]);
    EXPECT_EQ(counts[0] + 2, counts[1]);
}

// A row of 40 solid 8s along x beside a wall of 4s two high: the top line at
// y = 8 holds 120 edges, far more than a short line.
void buildlongrow()
{
    resetworld(9, FACE_EMPTY);
    ivec ro;
    int rsize;
    loopi(40) solidfaces(lookupcube(8 * i, 0, 0, 8, ro, rsize));
    loopi(80) loopj(2) solidfaces(lookupcube(4 * i, 8, 4 * j, 4, ro, rsize));
}

TEST(VertexArrays, EveryLongEdgeOfALongRowGetsAJointWhereShortOnesMeet)
{
    buildsettings keep;
    filltjoints = 1;
    buildlongrow();
    allchanged(false);
    ivec ro;
    int rsize;
    loopi(40)
    {
        cube &c = lookupcube(8 * i, 0, 0, 8, ro, rsize);
        ASSERT_EQ(8, rsize);
        // the last also meets the wall's end face (the first's lies on the world's side, which is not drawn)
        int expected = i == 39 ? 2 : 1, found = 0, middle = 0;
        for(int tj = c.ext ? c.ext->tjoints : -1; tj >= 0; tj = tjoints[tj].next)
        {
            found++;
            if(tjoints[tj].offset == 64 * i + 32) middle++;
        }
        EXPECT_EQ(expected, found) << "cube " << i;
        EXPECT_EQ(1, middle) << "cube " << i;
    }
}

TEST(VertexArrays, MasksBoundsAndSkyCoverOfASplitFloor)
{
    buildsettings keep;
    filltjoints = 0;
    buildsplitfloor();
    worldroot[0].texture[ORIENT_ZPOS] = 0;
    allchanged(false);
    // the split cube shows only its upper children's tops, and its sides are whole solid squares
    const uchar *masks = (const uchar *)worldroot[1].texture;
    EXPECT_EQ(0x3F, masks[0]);
    EXPECT_EQ(0x20, masks[1]);
    loopi(8) EXPECT_EQ(i & 4 ? 0x20 : 0, masks[2 + i]) << "child " << i;

    vtxarray *floor = worldroot[2].ext->va, *skyfloor = worldroot[0].ext->va, *air = worldroot[4].ext->va;
    ASSERT_TRUE(floor && skyfloor && air);
    EXPECT_EQ(ivec(0, 16, 16), floor->geommin);
    EXPECT_EQ(ivec(16, 32, 16), floor->geommax);
    EXPECT_EQ(ivec(16, 32, 16), floor->matmin) << "no material: the inverted box";
    EXPECT_EQ(floor->geommin, floor->bbmin);
    EXPECT_EQ(floor->geommax, floor->bbmax);
    // a top textured with the sky texture is explicit sky: never in the shadow class, and it keeps the cover bit
    EXPECT_EQ(0, skyfloor->numtris);
    EXPECT_EQ(6, skyfloor->numexplicitsky);
    EXPECT_EQ(0x80 | (0x3F & ~(1 << ORIENT_ZPOS)), skyfloor->skysides);
    EXPECT_EQ(16, skyfloor->skyclip);
    EXPECT_EQ(6, explicitsky);
    // the open cube above has implicit sky but no geometry box reaching its sides
    EXPECT_GT(air->numsky, 0);
    EXPECT_EQ(0, air->skysides & 0x80);
}

TEST(VertexArrays, BuildVariablesRebuildButPrintingDoesNot)
{
    buildsettings keep;
    buildsplitfloor();
    EXPECT_EQ(0, valist.length());
    execute("printvbo 1");
    EXPECT_EQ(0, valist.length());
    execute("printvbo 0");
    execute("vacubemax 100");
    EXPECT_GT(valist.length(), 0);
    clearvas(worldroot);
    execute("recalc");
    EXPECT_GT(valist.length(), 0);
}

// a floor of 32-unit cubes inside one 128-unit cube, merged into polygons wider than 32
TEST(VertexArrays, MergedFloorIsDrawnOnceInTheArrayOfItsLevel)
{
    buildsettings keep;
    int keepmerge = maxmerge, keepsize = vacubesize;
    resetworld(9, FACE_EMPTY);
    ivec ro;
    int rsize;
    loop(y, 4) loop(x, 4) solidfaces(lookupcube(32 * x, 32 * y, 32, 32, ro, rsize));
    loop(y, 4) loop(x, 4) solidfaces(lookupcube(32 * x, 32 * y, 0, 32, ro, rsize));
    maxmerge = 7;
    calcmerges();
    vacubemin = 0;
    vacubesize = 32;
    allchanged(false);
    maxmerge = keepmerge;
    vacubesize = keepsize;
    double small = 0, large = 0;
    int merged = 0;
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        if(va->hasmerges & VAMERGE_USED) merged++;
        ushort *idx;
        uchar *verts;
        if(!readva(va, idx, verts)) continue;
        for(int k = 0; k + 2 < va->numtris * 3; k += 3)
        {
            vatri t;
            loopl(3) memcpy(&t.v[l], verts + (idx[k + l] - va->vertoffset) * sizeof(vertex), sizeof(vec));
            vec n;
            double a = triarea(t, n);
            if(t.v[0].z == 64 && t.v[1].z == 64 && t.v[2].z == 64 && n.z > 0) (va->size > 32 ? large : small) += a;
        }
        delete[] idx;
        delete[] verts;
    }
    EXPECT_GT(merged, 0);
    EXPECT_EQ(0, small);
    EXPECT_EQ(128.0 * 128.0, large);
}

struct cornerkey
{
    vec p;
    vec2 tc;
};
inline bool htcmp(const cornerkey &x, const cornerkey &y) { return x.p == y.p && x.tc == y.tc; }
inline uint hthash(const cornerkey &k) { return hthash(k.p); }

TEST(VertexArrays, NeighbouringFacesShareTheirVertices)
{
    buildsettings keep;
    filltjoints = 0;
    resetworld(6, FACE_EMPTY);
    solidfaces(worldroot[0]);
    ivec ro;
    int rsize;
    lookupcube(0, 0, 0, 16, ro, rsize);
    allchanged(false);
    vtxarray *va = worldroot[0].ext ? worldroot[0].ext->va : NULL;
    ASSERT_TRUE(va != NULL);
    EXPECT_EQ(3 * 4 * 2, va->numtris) << "four 16-unit faces on each of the three sides inside the world";
    // a corner is shared exactly when its position and texture coordinates agree (unit scale, 512 texels: 1/64 per unit)
    hashtable<cornerkey, int> corners(1 << 10);
    loop(d, 3) loop(a, 3) loop(b, 3)
    {
        vec p;
        p[d] = 32;
        p[R[d]] = 16.0f * a;
        p[C[d]] = 16.0f * b;
        cornerkey k = { p, d == 0 ? vec2(p.y / 64, -p.z / 64) : (d == 1 ? vec2(p.x / 64, -p.z / 64) : vec2(p.x / 64, p.y / 64)) };
        corners[k]++;
    }
    EXPECT_EQ(corners.numelems, va->numverts);
}

void stuck(int) { _exit(3); }

// Each array welds its vertices in a table the arrays share: one array's
// entries must neither weld nor hide the next one's, whether the array before
// filled much of the table or only a few slots of it. An array per root cube.
struct vertexkey
{
    uchar bytes[sizeof(vertex)];
};
inline bool htcmp(const vertexkey &x, const vertexkey &y) { return !memcmp(x.bytes, y.bytes, sizeof(x.bytes)); }
inline uint hthash(const vertexkey &k) { uint h = 0; loopi(int(sizeof(k.bytes))) h = h * 31 + k.bytes[i]; return h; }

// a checkerboard of 4-unit cubes in the first root cube, one cube in each other
void bigthensmall()
{
    ivec ro;
    int rsize;
    loop(z, 16) loop(y, 16) loop(x, 16) if((x + y + z) & 1) solidfaces(lookupcube(4 * x, 4 * y, 4 * z, 4, ro, rsize));
    for(int i = 1; i < 8; i++) solidfaces(lookupcube((i & 1) * 64 + 4, ((i >> 1) & 1) * 64, ((i >> 2) & 1) * 64, 4, ro, rsize));
}

// a row of cubes whose last meets a cube of the third root cube, with a
// small array between them: the third holds vertices the first had late
void rowacrossasmallone()
{
    ivec ro;
    int rsize;
    loopk(8) solidfaces(lookupcube(4 + 8 * k, 60, 56, 4, ro, rsize));
    solidfaces(lookupcube(68, 4, 4, 4, ro, rsize));
    solidfaces(lookupcube(60, 64, 56, 4, ro, rsize));
}

TEST(VertexArrays, EveryArrayHoldsEachDistinctVertexOnce)
{
    buildsettings keep;
    vacubemax = vacubemin = 65536;
    maxvbosize = 0;
    for(void (*build)() : { bigthensmall, rowacrossasmallone })
    {
        resetworld(7, FACE_EMPTY);
        build();
        // a stale entry can close a weld chain into a loop
        signal(SIGALRM, stuck);
        alarm(20);
        allchanged(false);
        alarm(0);
        int arrays = 0, large = 0;
        loopi(valist.length())
        {
            vtxarray *va = valist[i];
            ushort *idx = NULL;
            uchar *verts = NULL;
            if(!readva(va, idx, verts)) continue;
            arrays++;
            if(va->numverts > 2048) large++;
            hashtable<vertexkey, int> seen(1 << 12);
            int twice = 0, outside = 0;
            loopj(va->numverts)
            {
                vertexkey k;
                memcpy(k.bytes, verts + j * sizeof(vertex), sizeof(vertex));
                if(seen[k]++) twice++;
            }
            loopj(3 * (va->numtris + va->blendtris + va->alphabacktris + va->alphafronttris))
                if(idx[j] < va->minvert || idx[j] > va->maxvert) outside++;
            EXPECT_EQ(0, twice) << "array " << i << " of " << va->numverts << " vertices";
            EXPECT_EQ(0, outside) << "array " << i;
            delete[] idx;
            delete[] verts;
        }
        EXPECT_EQ(build == bigthensmall ? 8 : 3, arrays);
        EXPECT_EQ(build == bigthensmall ? 1 : 0, large);
    }
}

TEST(VertexArrays, BufferSizeZeroGivesEveryArrayItsOwnBuffers)
{
    buildsettings keep;
    buildcells(7, 7, pillarroom);
    vacubemax = 64;
    maxvbosize = 0;
    allchanged(false);
    int witharrays = 0;
    loopi(valist.length()) if(valist[i]->numverts)
    {
        vtxarray *va = valist[i];
        witharrays++;
        EXPECT_EQ(0, va->vertoffset);
        vboinfo *vbi = vbos.access(va->vertbuf);
        ASSERT_TRUE(vbi != NULL);
        EXPECT_EQ(1, vbi->uses);
    }
    EXPECT_GT(witharrays, 4);
}

TEST(VertexArrays, ArraysSharingABufferFollowOneAnother)
{
    buildsettings keep;
    buildcells(7, 7, pillarroom);
    vacubemax = 64;
    allchanged(false);
    hashtable<GLuint, int> nextvert(1 << 6), nextindex(1 << 6);
    int shared = 0;
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        EXPECT_LE(va->minvert, va->maxvert);
        if(!va->numverts) continue;
        int &nv = nextvert[va->vertbuf];
        if(nv) shared++;
        EXPECT_EQ(nv, va->vertoffset) << "array " << i;
        nv += va->numverts;
        EXPECT_EQ(va->vertoffset, va->minvert);
        EXPECT_EQ(va->vertoffset + va->numverts - 1, va->maxvert);
        if(!va->indexbuf) continue;
        vboinfo *vbi = vbos.access(va->indexbuf);
        ASSERT_TRUE(vbi && vbi->data);
        int &ni = nextindex[va->indexbuf];
        EXPECT_EQ(ni * 2, int((uchar *)va->indexdata - vbi->data)) << "array " << i;
        ni += 3 * (va->numtris + va->blendtris + va->alphabacktris + va->alphafronttris);
        loopj(va->numtexs + va->numblends + va->numalphaback + va->numalphafront)
        {
            const elementset &es = va->elementsets[j];
            const ushort *idx = va->indexdata + (j ? va->elementsets[j - 1].length[1] : 0);
            (void)idx;
            loopk(2) if(es.length[k] > (k ? es.length[0] : 0))
            {
                EXPECT_GE(es.minvert[k], va->minvert);
                EXPECT_LE(es.maxvert[k], va->maxvert);
            }
        }
    }
    EXPECT_GT(shared, 0);
}

TEST(VertexArrays, SubtreePastTheVertexLimitDropsFaces)
{
    buildsettings keep;
    vacubemax = vacubemin = 65536;
    filltjoints = 0;
    // a checkerboard of unit cubes: about 108000 distinct vertices in one root cube
    resetworld(6, FACE_EMPTY);
    ivec ro;
    int rsize;
    loop(z, 32) loop(y, 32) loop(x, 32) if((x + y + z) & 1) solidfaces(lookupcube(x, y, z, 1, ro, rsize));
    allchanged(false);
    vtxarray *va = worldroot[0].ext ? worldroot[0].ext->va : NULL;
    ASSERT_TRUE(va != NULL);
    EXPECT_EQ(65535, va->numverts);
    EXPECT_LE(va->numtris * 3, 65535);
    EXPECT_GT(va->numtris, 20000);
    ushort *idx;
    uchar *verts;
    ASSERT_TRUE(readva(va, idx, verts));
    int bad = 0;
    loopi(va->numtris * 3) if(idx[i] < va->minvert || idx[i] > va->maxvert) bad++;
    EXPECT_EQ(0, bad);
    delete[] idx;
    delete[] verts;
}

// the map writer's random world brings lightmap pages without textures
TEST(VertexArrays, StatisticsAreSumsOverTheArraysAndPagesWithoutTexturesAreUnlit)
{
    buildsettings keep;
    vacubemax = 64;
    genworld(21, 8, 3000);
    allchanged(false);
    ASSERT_GT(lightmaps.length(), 0);
    int verts = 0, tris = 0, lit = 0;
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        verts += va->numverts;
        tris += va->numtris + va->blendtris + va->alphabacktris + va->alphafronttris;
        loopj(va->numtexs + va->numblends + va->numalphaback + va->numalphafront) if(va->elementsets[j].lmid >= LMID_RESERVED) lit++;
    }
    EXPECT_EQ(valist.length(), allocva);
    EXPECT_EQ(verts, wverts);
    EXPECT_EQ(tris, wtris);
    EXPECT_GT(wtris, 0);
    EXPECT_EQ(0, lit);
}

// no cube of the octree still names an array
static int cubeswitharrays(const cube *c)
{
    int n = 0;
    loopi(8)
    {
        if(c[i].ext && c[i].ext->va) n++;
        if(c[i].children) n += cubeswitharrays(c[i].children);
    }
    return n;
}

// the whole world's arrays go at once, at a map change and at every rebuild
TEST(VertexArrays, ClearingTheWorldFreesEveryArrayAndTheRebuildMatches)
{
    buildsettings keep;
    vacubemax = 64;
    genworld(21, 8, 3000);
    allchanged(false);
    const int arrays = valist.length(), verts = wverts, tris = wtris;
    ASSERT_GT(arrays, 8);
    ASSERT_GT(varoot.length(), 0);
    ASSERT_LT(varoot.length(), arrays) << "arrays inside arrays";
    vector<vatri> before, after;
    readtris(before);

    clearvas(worldroot);
    EXPECT_EQ(0, valist.length());
    EXPECT_EQ(0, varoot.length());
    EXPECT_EQ(0, allocva);
    EXPECT_EQ(0, wverts);
    EXPECT_EQ(0, wtris);
    EXPECT_EQ(0, cubeswitharrays(worldroot));

    allchanged(false);
    EXPECT_EQ(arrays, valist.length());
    EXPECT_EQ(arrays, allocva);
    EXPECT_EQ(verts, wverts);
    EXPECT_EQ(tris, wtris);
    readtris(after);
    ASSERT_EQ(before.length(), after.length());
    int differ = 0;
    loopi(before.length()) loopk(3) if(before[i].v[k] != after[i].v[k]) differ++;
    EXPECT_EQ(0, differ);

    // a new map frees the old world's arrays with it
    emptymap(14, true, NULL, false);
    EXPECT_GT(valist.length(), 8);
    EXPECT_EQ(valist.length(), allocva);
    EXPECT_EQ(valist.length(), cubeswitharrays(worldroot));
}

// a joint left behind on a face whose edge an edit collapsed
TEST(VertexArrays, JointOnACollapsedEdgeIsSkipped)
{
    buildsettings keep;
    buildsplitfloor();
    allchanged(false);
    cube &c = worldroot[0];
    ASSERT_TRUE(c.ext && c.ext->tjoints >= 0);
    // a wedge: the top's far corners meet in the middle of the far edge; with a
    // normal of its own at each corner the meeting corners stay two vertices
    loop(x, 2) cubeedge(c, 1, x, 1) = edgemake(4, 4);
    newnormals(c);
    loopk(4) c.ext->surfnormals[ORIENT_ZPOS].normals[k] = bvec(uchar(100 + 10 * k), 128, 250);
    destroyva(c.ext->va);
    c.ext->va = NULL;
    // records on every edge of the top, whatever order its corners come in
    int head = -1;
    for(int e = ORIENT_ZPOS * 4 + 3; e >= ORIENT_ZPOS * 4; e--)
    {
        tjoint &t = tjoints.add();
        t.edge = uchar(e);
        t.offset = 5;
        t.next = head;
        head = tjoints.length() - 1;
    }
    c.ext->tjoints = head;
    int path = renderpath;
    renderpath = RENDERPATH_GLSL;
    signal(SIGALRM, stuck);
    alarm(20);
    octarender();
    alarm(0);
    renderpath = path;
    ASSERT_TRUE(c.ext->va != NULL);
    EXPECT_GT(c.ext->va->numtris, 0);
}

TEST(VertexArrays, ReducedSlopes)
{
    struct { ivec in, out; } cases[] = {
        { ivec(4, 8, 0), ivec(1, 2, 0) }, { ivec(6, 9, 0), ivec(6, 9, 0) }, { ivec(6, 12, -18), ivec(1, 2, -3) }, { ivec(0, 0, -16), ivec(0, 0, -1) },
        { ivec(3, 5, 7), ivec(3, 5, 7) }, { ivec(0, 0, 0), ivec(0, 0, 0) }, { ivec(-4, 8, 12), ivec(-1, 2, 3) }, { ivec(8, -12, 0), ivec(2, -3, 0) },
        { ivec(6, -6, 4), ivec(3, -3, 2) }, { ivec(-16, 16, 16), ivec(-1, 1, 1) },
    };
    for(auto &c : cases)
    {
        ivec d = c.in;
        reduceslope(d);
        EXPECT_EQ(c.out, d) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
}

// ---- OBJ export, read back by assimp and a standard-library script ----

bool roombox(int x, int y, int z, int cells) { (void)cells; return !(x == 2 && y == 1 && z == 2); }

TEST(ObjExport, FloatingBlockReadsBackWithItsBoundsAndWinding)
{
    buildsettings keep;
    tmpdir();
    buildcells(1, 6, roombox);
    ivec ro;
    int rsize;
    cube &c = lookupcube(32, 16, 32, 16, ro, rsize);
    ASSERT_EQ(16, rsize);
    discardchildren(c);
    solidfaces(c);
    const ushort texs[6] = { 9, 4, 7, 4, 2, 12 };
    loopi(6) c.texture[i] = texs[i];
    allchanged(false);
    vector<vatri> tris;
    readtris(tris);
    writeobj((char *)"block");
    fixedstring info;
    formatstring(info, "%s/block.obj", tmpdir());
    vector<uchar> out;
    readcmd(out, "assimp info '%s' 2>&1 | grep -v '%%'", info);
    out.add(0);
    const char *text = (const char *)out.getbuf();
    fixedstring faces;
    formatstring(faces, "Faces:              %d\n", tris.length());
    EXPECT_TRUE(strstr(text, faces)) << text;
    EXPECT_TRUE(strstr(text, "Minimum point      (-8.000000 0.000000 -8.000000)")) << text;
    EXPECT_TRUE(strstr(text, "Maximum point      (8.000000 16.000000 8.000000)")) << text;
    EXPECT_TRUE(runcmd("python3 '%s/tests/fixtures/checkobj.py' '%s' 2 4 7 9 12", BRIM_SOURCE_DIR, info));
}

TEST(ObjExport, EmptyWorldWritesHeadersOnly)
{
    tmpdir();
    resetworld(6, FACE_EMPTY);
    allchanged(false);
    writeobj((char *)"nothing");
    vector<uchar> obj, mtl;
    readcmd(obj, "cat nothing.obj");
    readcmd(mtl, "cat nothing.mtl");
    obj.add(0);
    mtl.add(0);
    EXPECT_STREQ("# obj file of Ostrel level\n\nmtllib nothing.mtl\n\n\n\n", (const char *)obj.getbuf());
    EXPECT_STREQ("# mtl file of Ostrel level\n\n", (const char *)mtl.getbuf());
}

}
