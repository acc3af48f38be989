/*
 * These tests build small octree worlds, shape a few leaves by hand or from a seeded generator,
 * and compare what the octree code reports with results worked out by simpler means such as point
 * sampling, areas or corner positions. Most work on the global tree: resetworld starts a new one,
 * lookupcube splits it down to the wanted leaf and returns a reference into it, and the call under
 * test then reads or changes that leaf. References therefore have to be taken again after a reset.
 * Tests that change settings such as maxmerge or mipvis save the old value and put it back at
 * their end, since the settings are global too.
 */
#include <gtest/gtest.h>
#include "octatest.h"

TEST(Octree, BlocksCountAndStartAsGiven)
{
    // The counter goes up by one per block of eight cubes, not per cube, so the checks work on
    // differences from this starting value.
    int before = allocnodes;
    cube *c = newcubes(FACE_SOLID);
    EXPECT_EQ(before + 1, allocnodes);
    loopi(8)
    {
        EXPECT_TRUE(isentirelysolid(c[i]));
        EXPECT_TRUE(NULL == c[i].children);
        loopj(6) EXPECT_EQ(1, c[i].texture[j]);
    }
    c[3].children = newcubes(FACE_EMPTY);
    // The cube itself counts as well: 1 + 8 children = 9, while a leaf gives 1.
    EXPECT_EQ(9, familysize(c[3]));
    EXPECT_EQ(1, familysize(c[0]));
    // Two blocks are live here, the top one and the one under c[3]. Freeing the top one has to
    // release both for the count to return to its start.
    freeocta(c);
    EXPECT_EQ(before, allocnodes);
}

TEST(Octree, LookupClampsSplitsAndReadsMaterial)
{
    resetworld(10);
    ivec ro;
    int rsize;
    // Out-of-range coordinates are clamped into the world: x = -5 becomes the low edge and z =
    // 1024 falls in the upper half. Child index bits are 1 for x, 2 for y and 4 for z, so this is
    // root cube 4 with origin (0, 0, 512).
    cube &leaf = lookupcube(-5, 0, worldsize, 0, ro, rsize);
    EXPECT_EQ(&worldroot[4], &leaf);
    EXPECT_EQ(ivec(0, 0, 512), ro);
    EXPECT_EQ(512, rsize);
    // A positive size splits until a leaf of that edge is reached, and the origin is rounded down
    // to its multiple: 100 gives 6 * 16 = 96, 200 gives 12 * 16 = 192 and 300 gives 18 * 16 = 288.
    cube &small = lookupcube(100, 200, 300, 16, ro, rsize);
    EXPECT_EQ(16, rsize);
    EXPECT_EQ(ivec(96, 192, 288), ro);
    EXPECT_TRUE(NULL == small.children);
    // Size 0 takes the leaf that is already there, so it must find the same cube and split
    // nothing.
    cube &again = lookupcube(100, 200, 300, 0, ro, rsize);
    EXPECT_EQ(&small, &again);
    // A negative size stops the descent at that edge even when the cube has children, so the
    // result can be an inner node.
    cube &bigger = lookupcube(100, 200, 300, -64, ro, rsize);
    EXPECT_EQ(64, rsize);
    EXPECT_TRUE(NULL != bigger.children);

    cube &origin = lookupcube(0, 0, 0, 1, ro, rsize);
    newcubeext(origin)->material = MAT_WATER;
    // A position of -0.5 still lands in the cell at 0, while -1 and worldsize are the first
    // positions treated as outside and read as air.
    EXPECT_EQ(MAT_WATER, lookupmaterial(vec(-0.5f, 0, 0)));
    EXPECT_EQ(MAT_AIR, lookupmaterial(vec(-1, 0, 0)));
    EXPECT_EQ(MAT_AIR, lookupmaterial(vec(float(worldsize), 0, 0)));

    // a dedicated server runs its scripts with no map at all: lookups stay defined
    resetworld(10);
    // Only the two size globals are cleared; the root block stays allocated, which is why the
    // lookup can still return its first cube, with origin 0 and edge 1.
    worldscale = worldsize = 0;
    cube &bare = lookupcube(5, 5, 5, 0, ro, rsize);
    EXPECT_EQ(&worldroot[0], &bare);
    EXPECT_EQ(ivec(0, 0, 0), ro);
    EXPECT_EQ(1, rsize);
    EXPECT_EQ(MAT_AIR, lookupmaterial(vec(5, 5, 5)));
    // The zero sizes are global, so a proper world is put back before the next test runs.
    resetworld(10);
}

TEST(Octree, NeighbourOutsideTheWorldIsTheCubeItself)
{
    resetworld(10);
    ivec ro;
    int rsize;
    // Root cube 0 touches the low x border, so there is nothing to step to and the function hands
    // back its argument. Callers can use the result without a null check. Towards high x the
    // neighbour is root cube 1.
    EXPECT_EQ(&worldroot[0], &neighbourcube(worldroot[0], ORIENT_XNEG, 0, 0, 0, 512, ro, rsize));
    EXPECT_EQ(&worldroot[1], &neighbourcube(worldroot[0], ORIENT_XPOS, 0, 0, 0, 512, ro, rsize));
}

// One row of the table: the textures of the four children on the face, which of their columns are
// emptied, and the texture the parent should get.
struct MipCase { int tex[4]; bool empty[4]; int expect; };
static const MipCase mipcases[] = {
    { { 5, 7, 5, 9 }, { false, false, false, false }, 5 },
    { { 5, 7, 8, 9 }, { false, false, false, false }, 5 },
    { { 0, 0, 0, 4 }, { false, false, false, false }, 4 },
    { { 3, 3, 3, 3 }, { true, true, true, true }, 1 },
};

// The rows cover a texture that occurs twice, four different ones where the first slot wins, a
// repeated 0 that loses to the single 4, and a face with nothing solid behind it, which gets
// texture 1 although its children carry 3.
TEST(Octree, MippedTextureRule)
{
    for(const MipCase &m : mipcases)
    {
        cube p;
        p.children = newcubes(FACE_SOLID);
        // face +z: children with z bit 1, slots by (row along x, column along y)... order from the table
        static const int idx[4] = { 4, 4 | 2, 4 | 1, 4 | 3 };
        // The slots visit children 4, 6, 5 and 7, so y changes before x. That order decides which
        // texture counts as the first.
        loopi(4)
        {
            p.children[idx[i]].texture[ORIENT_ZPOS] = m.tex[i];
            // Masking with 3 clears the z bit and gives the child directly below. Emptying only
            // the upper child would leave the lower one's top showing through.
            if(m.empty[i]) { emptyfaces(p.children[idx[i]]); emptyfaces(p.children[idx[i] & 3]); }
        }
        EXPECT_EQ(m.expect, getmippedtexture(p, ORIENT_ZPOS));
        freeocta(p.children);
    }
}

TEST(Octree, DiscardWithTextureFixOnlySolidifiesBelowTheTop)
{
    cube c;
    c.ext = NULL;
    emptyfaces(c);
    c.children = newcubes(FACE_EMPTY);
    solidfaces(c.children[0]);
    // Depth 0 marks the top cube, which keeps its own shape when its children go.
    discardchildren(c, true, 0);
    EXPECT_EQ(FACE_EMPTY, c.faces[0]);
    c.children = newcubes(FACE_EMPTY);
    solidfaces(c.children[0]);
    // At depth 1 a single solid child among the eight is enough to turn the first face word solid.
    // The second word keeps its empty value.
    discardchildren(c, true, 1);
    EXPECT_EQ(FACE_SOLID, c.faces[0]);
    EXPECT_EQ(FACE_EMPTY, c.faces[1]);
}

// ---- shapes ----

TEST(Shapes, ClipPlanesOfCommonShapes)
{
    resetworld(10);
    clipplanes p;
    cube c;
    c.children = NULL;
    c.ext = NULL;
    solidfaces(c);
    // A full cube is described by its box alone, as centre o and half extent r, so no clip plane
    // is stored.
    genclipplanes(c, 0, 0, 0, 64, p);
    EXPECT_EQ(0, p.size);
    EXPECT_EQ(vec(32, 32, 32), p.o);
    EXPECT_EQ(vec(32, 32, 32), p.r);

    // top lowered evenly to 4: flat on its axis
    loop(x, 2) loop(y, 2) setcorner(c, x, y, 1, ivec(x * 8, y * 8, 4));
    // Height 4 in eighths is parallel to the cell side but not on it. The box can absorb that
    // without a plane: its top comes down to 64 * 4 / 8 = 32.
    EXPECT_TRUE(flataxisface(c, ORIENT_ZPOS));
    EXPECT_FALSE(touchingface(c, ORIENT_ZPOS));
    genclipplanes(c, 0, 0, 0, 64, p);
    EXPECT_EQ(0, p.size);
    EXPECT_TRUE(p.visible & (1 << ORIENT_ZPOS));
    EXPECT_FLOAT_EQ(32, p.o.z + p.r.z);

    // planar wedge: top from 4 at low x to 8 at high x
    solidfaces(c);
    // Only the two corners at low x move, so the four top corners stay in one plane and one clip
    // plane is enough.
    loop(y, 2) setcorner(c, 0, y, 1, ivec(0, y * 8, 4));
    EXPECT_EQ(0, faceconvexity(c, ORIENT_ZPOS));
    genclipplanes(c, 0, 0, 0, 64, p);
    ASSERT_EQ(1, p.size);
    EXPECT_EQ(ORIENT_ZPOS, p.side[0]);
    // The top rises 4 eighths over a run of 8 along x, so its upward normal leans back by the same
    // ratio: (-4, 0, 8) before scaling to length 1.
    vec n = vec(-4, 0, 8).normalize();
    EXPECT_NEAR(n.x, p.p[0].x, 1e-5f);
    EXPECT_NEAR(n.z, p.p[0].z, 1e-5f);

    // bent along a diagonal: two planes
    solidfaces(c);
    // With one corner at 4 and three at 8 no single plane fits the face, so each of its two
    // triangles brings its own.
    setcorner(c, 0, 0, 1, ivec(0, 0, 4));
    EXPECT_NE(0, faceconvexity(c, ORIENT_ZPOS));
    genclipplanes(c, 0, 0, 0, 64, p);
    EXPECT_EQ(2, p.size);

    solidfaces(c);
    // An edge byte holds the low end in its low half and the high end in its high half, so 0x80
    // spans 0 to 8. A full face is four such bytes.
    EXPECT_EQ(0x80808080u, faceedges(c, ORIENT_XPOS));
    setcorner(c, 1, 0, 0, ivec(7, 0, 0));
    // One corner pulled from 8 to 7 is enough, because all four have to lie on the cell side.
    EXPECT_FALSE(touchingface(c, ORIENT_XPOS));
}

// Three corners of a face in a row span no plane; the face takes its other
// triangle's plane instead of a record left as it was.
TEST(Shapes, FaceWithThreeCornersInARowKeepsOnlyRealPlanes)
{
    resetworld(10);
    cube c;
    c.children = NULL;
    c.ext = NULL;
    c.faces[0] = 0x70815080;
    c.faces[1] = 0x80828054;
    c.faces[2] = 0x80828080;
    clipplanes p;
    // The fill pattern exposes any plane counted in p.size but not written, as its normal would
    // not have length 1 in the check below.
    memset((void *)&p, 0x5A, sizeof(p));
    // away from the world's border, whose faces count as hidden
    genclipplanes(c, 128, 128, 128, 64, p);
    ASSERT_GT(p.size, 0);
    int sides = 0;
    loopi(p.size)
    {
        EXPECT_NEAR(1, p.p[i].magnitude(), 1e-4f) << i;
        sides |= 1 << p.side[i];
        // The solid must lie behind each of its planes. A plane from the wrong corners, or facing
        // inwards, would leave some corner in front of it.
        loopj(8) EXPECT_LE(p.p[i].dist(p.v[j]), 1e-3f) << i << " " << j;
    }
    // A side that is neither on the cell border nor flat is not covered by the box, so it must
    // have brought at least one plane.
    loopi(6) if(!touchingface(c, i) && !flataxisface(c, i)) { EXPECT_TRUE(sides & (1 << i)) << i; }
}

TEST(Shapes, CornerVectorsRoundTrip)
{
    testrng rng(7);
    loop(n, 200)
    {
        cube c;
        // Picking the high end from what is left above the low end keeps both within 0 to 8 and in
        // order: lo = 5 leaves rng.below(4), so hi is 5 to 8.
        loopi(12) { int lo = rng.below(9), hi = lo + rng.below(9 - lo); c.edges[i] = edgemake(lo, hi); }
        loop(d, 3) loop(x, 2) loop(y, 2) loop(z, 2)
        {
            ivec p;
            getcubevector(c, d, x, y, z, p);
            int b[3];
            // Positions are given relative to axis d, as (R[d], C[d], d). This maps them back to
            // plain x, y, z so that cornerof can serve as the reference.
            b[R[d]] = x; b[C[d]] = y; b[d] = z;
            EXPECT_EQ(cornerof(c, b[0], b[1], b[2]), p);
            cube o = c;
            // Any target from 0 to 8 must read back, even one that crosses other corners. The
            // twelve edge bytes hold 24 ends, which is eight corners times three coordinates, so
            // no two corners share storage.
            ivec q(rng.below(9), rng.below(9), rng.below(9));
            setcubevector(o, d, x, y, z, q);
            EXPECT_EQ(q, cornerof(o, b[0], b[1], b[2]));
        }
    }
}

// ---- visibility against point sampling ----

// polygon area test: convex, counter-clockwise or clockwise, positive area
static bool convexquad(const vec2 *q)
{
    int sign = 0;
    loopi(4)
    {
        vec2 a = q[i], b = q[(i + 1) & 3], c = q[(i + 2) & 3];
        float cr = vec2(b).sub(a).cross(vec2(c).sub(b));
        // A zero cross product means a straight or repeated corner, which this test counts as not
        // convex.
        if(cr == 0) return false;
        int s = cr > 0 ? 1 : -1;
        if(sign && s != sign) return false;
        sign = s;
    }
    return true;
}

static bool inpoly(const vec2 *q, int n, const vec2 &p)
{
    // Fewer than three points enclose nothing. An emptied neighbour, or one with too many corners
    // off the plane, therefore covers no sample.
    if(n < 3) return false;
    int sign = 0;
    loopi(n)
    {
        vec2 a = q[i], b = q[(i + 1) % n];
        float cr = vec2(b).sub(a).cross(vec2(p).sub(a));
        // A point on an edge's line is on neither side of it and does not decide the result, so
        // points on the rim count as inside.
        if(cr == 0) continue;
        int s = cr > 0 ? 1 : -1;
        if(sign && s != sign) return false;
        sign = s;
    }
    return true;
}

// in-plane (y, z) polygon of a cube's x face on side s, only corners on the plane; ordered around
static int xfacepoly(const cube &c, int side, const ivec &o, int size, vec2 *out)
{
    static const int order[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    int n = 0;
    loopi(4)
    {
        ivec p = cornerof(c, side, order[i][0], order[i][1]);
        // A corner pulled off the shared plane no longer touches the other cell, so it is dropped.
        // One such corner turns the quad into a triangle.
        if(p.x != side * 8) continue;
        // Corner coordinates are eighths of the leaf: with size 8, p.y = 3 lands 3 units past the
        // origin; with size 4, 1.5 units.
        out[n++] = vec2(o.y + p.y * size / 8.0f, o.z + p.z * size / 8.0f);
    }
    return n;
}

static cube randomxface(testrng &rng, int side, bool touching)
{
    cube c;
    c.children = NULL;
    c.ext = NULL;
    solidfaces(c);
    loop(y, 2) loop(z, 2)
    {
        ivec p = cornerof(c, side, y, z);
        // keep low <= high on the edges shared with the other side
        int shrink = touching ? 4 : (rng.below(3) ? 1 : 3);
        // Shrink 4 puts low corners at 0 to 3 and high ones at 5 to 8, shrink 3 gives 0 to 2 and 6
        // to 8, and shrink 1 leaves the corner where it was. Low and high can't cross in any of
        // these cases.
        p.y = y ? 8 - rng.below(shrink) : rng.below(shrink);
        p.z = z ? 8 - rng.below(shrink) : rng.below(shrink);
        // Moves the corner 1 to 3 eighths off the shared plane: to 5, 6 or 7 on side 1, or to 1, 2
        // or 3 on side 0.
        if(!touching && rng.below(6) == 0) p.x = side ? 8 - 1 - rng.below(3) : 1 + rng.below(3);
        setcorner(c, side, y, z, p);
    }
    return c;
}

TEST(Visibility, FaceAgainstPointSamplingOfBothCells)
{
    testrng rng(42);
    int checked = 0, visiblecount = 0;
    loop(iter, 400)
    {
        resetworld(6);
        const int size = 8;
        ivec ao(8, 8, 8), bo(16, 8, 8);
        ivec ro;
        int rsize;
        cube &a = lookupcube(ao.x, ao.y, ao.z, size, ro, rsize);
        cube &b = lookupcube(bo.x, bo.y, bo.z, size, ro, rsize);
        cube ashape = randomxface(rng, 1, true);
        // Only the twelve shape bytes are copied, so the leaf in the tree keeps its own children,
        // extension and textures.
        memcpy(a.edges, ashape.edges, 12);
        vec2 apoly[4];
        ASSERT_EQ(4, xfacepoly(a, 1, ao, size, apoly));
        // Corners may move up to 3 eighths, so the outline can be concave: (3, 3) lies beyond the
        // line from (5, 0) to (0, 5), as 3 + 3 > 5. The point test needs a convex outline, so such
        // shapes are left out and not counted.
        if(!convexquad(apoly)) continue;
        bool split = rng.below(2) == 0;
        vec2 bpolys[4][4];
        int bn[4] = { 0, 0, 0, 0 }, nb = 0;
        if(!split)
        {
            cube bshape = randomxface(rng, 0, false);
            memcpy(b.edges, bshape.edges, 12);
            if(rng.below(6) == 0) emptyfaces(b);
            if(!isempty(b)) { bn[0] = xfacepoly(b, 0, bo, size, bpolys[0]); nb = 1; }
        }
        else
        {
            subdividecube(b, false, false);
            loop(y, 2) loop(z, 2)
            {
                // The x bit stays 0, which selects the four children that touch a.
                cube &ch = b.children[2 * y + 4 * z];
                ivec co(bo.x, bo.y + y * size / 2, bo.z + z * size / 2);
                cube s = randomxface(rng, 0, false);
                memcpy(ch.edges, s.edges, 12);
                if(rng.below(5) == 0) { emptyfaces(ch); continue; }
                bn[nb] = xfacepoly(ch, 0, co, size / 2, bpolys[nb]);
                if(bn[nb] == 4 && !convexquad(bpolys[nb])) bn[nb] = 0;
                nb++;
            }
        }
        if(!split && bn[0] == 4 && !convexquad(bpolys[0])) continue;
        // sample strictly inside sub-eighth cells
        bool seen = false;
        const int steps = 64;
        loop(i, steps) loop(j, steps)
        {
            // Samples are 8 / 64 = 0.125 apart, and the odd offsets keep them off the whole and
            // half units where corners can lie, so they don't fall on straight cell edges.
            vec2 p(ao.y + (i + 0.37f) * size / steps, ao.z + (j + 0.61f) * size / steps);
            if(!inpoly(apoly, 4, p)) continue;
            bool covered = false;
            loopk(nb) if(inpoly(bpolys[k], bn[k], p)) { covered = true; break; }
            // One uncovered point inside a's outline proves that the face shows. The break leaves
            // only the inner loop, but seen is not cleared again within the iteration.
            if(!covered) { seen = true; break; }
        }
        EXPECT_EQ(seen, visibleface(a, ORIENT_XPOS, ao.x, ao.y, ao.z, size)) << "iteration " << iter;
        if(seen) visiblecount++;
        checked++;
    }
    // These limits keep the test from passing with nothing tested: enough shapes must survive the
    // filters, and both answers must turn up more than 20 times.
    EXPECT_GT(checked, 200);
    EXPECT_GT(visiblecount, 20);
    EXPECT_LT(visiblecount, checked - 20);
}

// two solid leaves of edge 8 side by side along x, at (8, 8, 8) and (16, 8, 8)
static void sidebyside(cube *&a, cube *&b)
{
    resetworld(6);
    ivec ro;
    int rsize;
    a = &lookupcube(8, 8, 8, 8, ro, rsize);
    b = &lookupcube(16, 8, 8, 8, ro, rsize);
    solidfaces(*a);
    solidfaces(*b);
}

TEST(Visibility, SolidEmptyBoundaryAndMaterials)
{
    cube *pa, *pb;
    sidebyside(pa, pb);
    cube &a = *pa, &b = *pb;
    ivec ro;
    int rsize;
    EXPECT_FALSE(visibleface(a, ORIENT_XPOS, 8, 8, 8, 8));
    EXPECT_EQ(0, visibletris(a, ORIENT_XPOS, 8, 8, 8, 8));
    emptyfaces(b);
    EXPECT_TRUE(visibleface(a, ORIENT_XPOS, 8, 8, 8, 8));
    // The result is a bit mask with one bit per triangle of the face, so 3 means that both show.
    EXPECT_EQ(3, visibletris(a, ORIENT_XPOS, 8, 8, 8, 8));
    solidfaces(b);
    // The neighbour stays fully solid here, so the face can show only because the call names alpha
    // as the neighbour material to look through.
    newcubeext(b)->material = MAT_ALPHA;
    EXPECT_TRUE(visibleface(a, ORIENT_XPOS, 8, 8, 8, 8, MAT_AIR, MAT_ALPHA, MAT_ALPHA));
    newcubeext(a)->material = MAT_ALPHA;
    // With MAT_AIR passed for the neighbour there is no such exception, and b's solid side hides
    // the face again.
    EXPECT_FALSE(visibleface(a, ORIENT_XPOS, 8, 8, 8, 8, MAT_AIR, MAT_AIR, MAT_ALPHA));

    cube &edge = lookupcube(0, 8, 8, 8, ro, rsize);
    solidfaces(edge);
    // Faces on the border of the world count as hidden, although no cube lies in front of them.
    EXPECT_FALSE(visibleface(edge, ORIENT_XNEG, 0, 8, 8, 8));

    // material surfaces: water against water and glass is hidden, glass against water is seen
    resetworld(6);
    cube &w = lookupcube(8, 8, 8, 8, ro, rsize);
    cube &n = lookupcube(16, 8, 8, 8, ro, rsize);
    emptyfaces(w);
    emptyfaces(n);
    newcubeext(w)->material = MAT_WATER;
    newcubeext(n)->material = MAT_WATER;
    EXPECT_FALSE(visibleface(w, ORIENT_XPOS, 8, 8, 8, 8, MAT_WATER, MAT_AIR, MATF_VOLUME));
    n.ext->material = MAT_GLASS;
    EXPECT_FALSE(visibleface(w, ORIENT_XPOS, 8, 8, 8, 8, MAT_WATER, MAT_AIR, MATF_VOLUME));
    w.ext->material = MAT_GLASS;
    n.ext->material = MAT_WATER;
    EXPECT_TRUE(visibleface(w, ORIENT_XPOS, 8, 8, 8, 8, MAT_GLASS, MAT_AIR, MATF_VOLUME));
}

TEST(Visibility, PulledCornersAndCollapsedFaces)
{
    resetworld(6);
    ivec ro;
    int rsize;
    cube &a = lookupcube(8, 8, 8, 8, ro, rsize);
    solidfaces(a);
    solidfaces(lookupcube(16, 8, 8, 8, ro, rsize));
    // The whole side moves back to 6, off the shared plane, so even a solid neighbour can't cover
    // it.
    loop(y, 2) loop(z, 2) setcorner(a, 1, y, z, ivec(6, y * 8, z * 8));
    EXPECT_TRUE(visibleface(a, ORIENT_XPOS, 8, 8, 8, 8));
    EXPECT_EQ(3, visibletris(a, ORIENT_XPOS, 8, 8, 8, 8));
    solidfaces(a);
    setcorner(a, 1, 0, 0, ivec(6, 0, 0));
    // The triangle that holds the pulled corner has left the plane and shows; the other still lies
    // flat against the solid neighbour. Which bit is set depends on the diagonal, so both values
    // pass.
    int tris = visibletris(a, ORIENT_XPOS, 8, 8, 8, 8);
    EXPECT_TRUE(tris == 1 || tris == 2) << tris;
    solidfaces(a);
    // squash the face's z extent on both y edges: no area
    loop(y, 2) { setcorner(a, 1, y, 0, ivec(8, y * 8, 4)); setcorner(a, 1, y, 1, ivec(8, y * 8, 4)); }
    // Each y edge now runs from z = 4 to z = 4, which leaves a line instead of an area.
    EXPECT_TRUE(collapsedface(faceedges(a, ORIENT_XPOS)));
    EXPECT_FALSE(visibleface(a, ORIENT_XPOS, 8, 8, 8, 8));
}

TEST(Visibility, ClipAndInsideHelpers)
{
    facevec sq[4] = { facevec(0, 0), facevec(0, 64), facevec(64, 64), facevec(64, 0) }, out[16];
    // Face vectors are in eighths while the clip square is given in units, so the 0 to 64 square
    // matches a cell of 8 exactly. The cell at 16 starts at 128, clear of the face, and can't give
    // a polygon.
    EXPECT_EQ(4, clipfacevecs(sq, 0, 0, 8, out));
    EXPECT_LT(clipfacevecs(sq, 16, 16, 8, out), 3);
    facevec line[4] = { facevec(0, 0), facevec(8, 8), facevec(8, 8), facevec(0, 0) };
    facevec p(1, 1);
    // The point lies on the folded line. Without an area there is no inside, so this must be
    // false.
    EXPECT_FALSE(insideface(&p, 1, line, 4));
}

// ---- merging ----

TEST(Merge, RectanglesStoredInOrientationOrder)
{
    cube c;
    c.children = NULL;
    c.ext = NULL;
    solidfaces(c);
    cubeface f[3];
    int orients[3] = { 3, 1, 5 };
    // The orientation is written into ustart as a tag, and the insertion order 3, 1, 5 is mixed on
    // purpose. Entries must end up sorted, because the index of a rectangle is the number of
    // mergeorigin bits set below its orientation.
    loopi(3) { f[i].ustart = ushort(orients[i]); f[i].uend = f[i].vstart = f[i].vend = 0; f[i].c = &c; addmergeinfo(c, orients[i], f[i]); }
    EXPECT_EQ((1 << 1) | (1 << 3) | (1 << 5), c.ext->mergeorigin);
    EXPECT_EQ(1, c.ext->merges[0].ustart);
    EXPECT_EQ(3, c.ext->merges[1].ustart);
    EXPECT_EQ(5, c.ext->merges[2].ustart);
    discardchildren(c);
}

// The top of one floor leaf in world units, with plane as its height. Here u runs along y and v
// along x, the same layout merged rectangles use for top faces.
struct facerect { cube *c; int orient, tex; float plane, u1, u2, v1, v2; };

// a floor of size-2 leaves with flat tops of two heights and two textures, open air above
static void buildterrain(testrng &rng, vector<facerect> &tops)
{
    resetworld(6);
    loop(x, 16) loop(y, 16)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(x * 2, y * 2, 0, 2, ro, rsize);
        solidfaces(c);
        int h = rng.below(3) ? 8 : 4;
        loop(cx, 2) loop(cy, 2) setcorner(c, cx, cy, 1, ivec(cx * 8, cy * 8, h));
        int tex = 1 + (rng.below(5) == 0);
        loopi(6) c.texture[i] = ushort(tex);
        // The leaf has edge 2, so its height is h * 2 / 8 = h / 4: 8 gives a plane at 2 and 4
        // gives one at 1.
        facerect r = { &c, ORIENT_ZPOS, tex, h / 4.0f, float(y * 2), float(y * 2 + 2), float(x * 2), float(x * 2 + 2) };
        tops.add(r);
    }
    // everything above the floor is air
    loop(x, 16) loop(y, 16) { ivec ro; int rsize; cube &c = lookupcube(x * 2, y * 2, 2, 2, ro, rsize); emptyfaces(c); }
}

TEST(Merge, MergedAreaEqualsMemberFacesAndCoversNothingHidden)
{
    int oldmaxmerge = maxmerge, oldminface = minface;
    // A maxmerge of 4 limits a region to 2^4 = 16 units, which the sampling below checks.
    maxmerge = 4;
    minface = 0;
    testrng rng(3);
    loop(iter, 6)
    {
        vector<facerect> tops;
        buildterrain(rng, tops);
        calcmerges();
        int origins = 0;
        loopi(tops.length())
        {
            facerect &r = tops[i];
            cubeext *e = r.c->ext;
            if(!e || !(e->mergeorigin & (1 << ORIENT_ZPOS))) continue;
            origins++;
            int k = 0;
            // Counts the origin bits below this orientation to find the rectangle's place in
            // merges.
            loopj(ORIENT_ZPOS) if(e->mergeorigin & (1 << j)) k++;
            const mergeinfo &m = e->merges[k];
            // top faces: u along y, v along x, in eighths
            float u1 = m.ustart / 8.0f, u2 = m.uend / 8.0f, v1 = m.vstart / 8.0f, v2 = m.vend / 8.0f;
            float area = (u2 - u1) * (v2 - v1), members = 0;
            loopj(tops.length())
            {
                facerect &f = tops[j];
                if(f.tex != r.tex || f.plane != r.plane) continue;
                if(f.u1 >= u1 && f.u2 <= u2 && f.v1 >= v1 && f.v2 <= v2)
                {
                    // The merged bit marks each face that a rectangle covers; mergeorigin marks
                    // only the face that stores it.
                    EXPECT_TRUE(f.c->ext && (f.c->ext->merged & (1 << ORIENT_ZPOS)));
                    members += (f.u2 - f.u1) * (f.v2 - f.v1);
                }
            }
            // Equal sums mean that leaves of the same plane and texture fill the rectangle without
            // gaps: one of 4 x 2 has area 8 and needs two leaves of area 4.
            EXPECT_FLOAT_EQ(area, members);
            // nothing in the rectangle lies outside the same plane's faces: sample it
            for(float v = v1 + 0.25f; v < v2; v += 0.5f) for(float u = u1 + 0.25f; u < u2; u += 0.5f)
            {
                ivec ro;
                int rsize;
                // v goes in as x and u as y, matching the layout of top faces. Steps of 0.5 from
                // 0.25 keep the samples off leaf borders.
                cube &below = lookupcube(int(v), int(u), 0, 0, ro, rsize);
                EXPECT_FALSE(isempty(below));
                EXPECT_EQ(r.tex, below.texture[ORIENT_ZPOS]);
                EXPECT_FLOAT_EQ(r.plane, (cornerof(below, 0, 0, 1).z) / 4.0f);
                // one merge region never exceeds 16 units
                EXPECT_LE(u2 - u1, 16);
            }
        }
        // every merged face belongs to some origin rectangle
        loopi(tops.length())
        {
            facerect &f = tops[i];
            if(!f.c->ext || !(f.c->ext->merged & (1 << ORIENT_ZPOS))) continue;
            bool found = false;
            loopj(tops.length())
            {
                cubeext *e = tops[j].c->ext;
                if(!e || !(e->mergeorigin & (1 << ORIENT_ZPOS)) || tops[j].tex != f.tex || tops[j].plane != f.plane) continue;
                int k = 0;
                loopl(ORIENT_ZPOS) if(e->mergeorigin & (1 << l)) k++;
                const mergeinfo &m = e->merges[k];
                if(f.u1 >= m.ustart / 8.0f && f.u2 <= m.uend / 8.0f && f.v1 >= m.vstart / 8.0f && f.v2 <= m.vend / 8.0f) found = true;
            }
            EXPECT_TRUE(found);
        }
        EXPECT_GT(origins, 0);
    }
    maxmerge = oldmaxmerge;
    minface = oldminface;
}

TEST(Merge, TwoByTwoGridEndsInTheUpperRightFace)
{
    int oldmaxmerge = maxmerge;
    maxmerge = 4;
    resetworld(6);
    ivec ro;
    int rsize;
    cube *f[2][2];
    loop(x, 2) loop(y, 2) { f[x][y] = &lookupcube(x * 2, y * 2, 0, 2, ro, rsize); solidfaces(*f[x][y]); }
    loop(x, 2) loop(y, 2) { cube &a = lookupcube(x * 2, y * 2, 2, 2, ro, rsize); emptyfaces(a); }
    calcmerges();
    // top faces: u along y, v along x; last in (vend, ustart) order is x = 1, y = 1
    cubeext *e = f[1][1]->ext;
    ASSERT_TRUE(e && (e->mergeorigin & (1 << ORIENT_ZPOS)));
    int k = 0;
    loopl(ORIENT_ZPOS) if(e->mergeorigin & (1 << l)) k++;
    EXPECT_EQ(0, e->merges[k].ustart);
    // Two leaves of edge 2 make 4 units, or 32 eighths.
    EXPECT_EQ(32, e->merges[k].uend);
    EXPECT_EQ(0, e->merges[k].vstart);
    EXPECT_EQ(32, e->merges[k].vend);
    loop(x, 2) loop(y, 2) EXPECT_TRUE(f[x][y]->ext && (f[x][y]->ext->merged & (1 << ORIENT_ZPOS)));
    // The rectangle is held by one face of the group; the others are merged but must not also
    // claim to be its origin.
    EXPECT_FALSE(f[0][0]->ext->mergeorigin & (1 << ORIENT_ZPOS));

    maxmerge = 0;
    // A second pass with merging off also has to clear the origins left by the first.
    calcmerges();
    loop(x, 2) loop(y, 2) EXPECT_FALSE(f[x][y]->ext && (f[x][y]->ext->mergeorigin & (1 << ORIENT_ZPOS)));
    maxmerge = oldmaxmerge;
}

TEST(Merge, MinimalFaceShrinksToTheUncoveredHalf)
{
    resetworld(6);
    ivec ro;
    int rsize;
    cube &a = lookupcube(8, 8, 8, 8, ro, rsize);
    cube &n = lookupcube(16, 8, 8, 8, ro, rsize);
    solidfaces(a);
    solidfaces(n);
    subdividecube(n, false, false);
    // lower z half of the neighbour solid, upper half empty
    loopi(8) if(i & 4) emptyfaces(n.children[i]);
    cubeface cf;
    ivec nrm;
    int offset;
    ASSERT_TRUE(gencubeface(a, ORIENT_XPOS, ivec(8, 8, 8), 8, nrm, offset, cf));
    // u along z, v along y for x faces
    EXPECT_EQ(12 * 8, cf.ustart);
    EXPECT_EQ(16 * 8, cf.uend);
    EXPECT_EQ(8 * 8, cf.vstart);
    EXPECT_EQ(16 * 8, cf.vend);
    // Shrinking alone sets the bit, since the face is now drawn from a rectangle that differs from
    // its own corners.
    EXPECT_TRUE(a.ext && (a.ext->merged & (1 << ORIENT_XPOS)));
}

TEST(Merge, MergedVertsOfAFileRectangleNeverDivideByZero)
{
    resetworld(6);
    ivec ro;
    int rsize;
    cube &a = lookupcube(8, 8, 8, 8, ro, rsize);
    solidfaces(a);
    // a face with no extent along its axis: x face squashed flat
    loop(y, 2) loop(z, 2) setcorner(a, 1, y, z, ivec(8, 4, z * 8));
    loop(y, 2) loop(z, 2) setcorner(a, 0, y, z, ivec(0, 4, z * 8));
    // This is the full range of the 16-bit fields and reaches far past the leaf, which covers only
    // 64 to 128 in eighths.
    mergeinfo m = { 0, 65535, 0, 65535 };
    vec vv[4];
    plane p;
    genmergedverts(a, ORIENT_XPOS, ivec(8, 8, 8), 8, m, vv, &p);
    EXPECT_GE(calcmergedsize(ORIENT_XPOS, ivec(8, 8, 8), 8, m, vv), 0);
}

// ---- remip, subdivision and validation ----

static cube randomvalidcube(testrng &rng)
{
    // Draws shapes until one passes all the filters, so the number of random values used varies
    // from call to call.
    for(;;)
    {
        cube c;
        c.children = NULL;
        c.ext = NULL;
        solidfaces(c);
        int moves = 1 + rng.below(4);
        loopi(moves)
        {
            int x = rng.below(2), y = rng.below(2), z = rng.below(2);
            ivec p = cornerof(c, x, y, z);
            int a = rng.below(3);
            // High corners end at 4 to 8 and low ones at 0 to 4, so an edge can shrink to nothing
            // but can't turn over.
            p[a] = (a == 0 ? x : a == 1 ? y : z) ? 8 - rng.below(5) : rng.below(5);
            setcorner(c, x, y, z, p);
        }
        cube tmp[8];
        memset((void *)tmp, 0, sizeof(tmp));
        tmp[0] = c;
        loopi(7) solidfaces(tmp[i + 1]);
        // Validation works on a whole block of eight, so the candidate sits in slot 0 beside seven
        // solid cubes. The zeroed block gives those null children and ext pointers first.
        validatec(tmp, 1024);
        if(isempty(tmp[0]) || !isvalidcube(tmp[0])) continue;
        // bent faces split into triangles differently at each level: keep planar ones
        bool planar = true;
        loopi(6) if(faceconvexity(tmp[0], i)) planar = false;
        if(!planar) continue;
        return tmp[0];
    }
}

TEST(Remip, SubdivisionReproducesTheShapeAndRemipsBack)
{
    testrng rng(11);
    int perfect = 0;
    loop(iter, 150)
    {
        resetworld(7);
        ivec ro;
        int rsize;
        cube &c = lookupcube(32, 32, 32, 32, ro, rsize);
        cube shape = randomvalidcube(rng);
        memcpy(c.edges, shape.edges, 12);
        loopi(6) c.texture[i] = ushort(2 + i);
        // The three words are the same twelve bytes as edges. They are saved because subdividing
        // and remipping must give them back bit for bit.
        uint faces[3] = { c.faces[0], c.faces[1], c.faces[2] };
        vec orig[8];
        leafcorners(c, ivec(32, 32, 32), 32, orig);
        // Only shapes whose subdivision is reported as exact can be compared; the others are
        // skipped and left out of the count.
        if(!subdividecube(c, true, false)) continue;
        perfect++;
        // the children fill exactly the parent's solid
        vec kids[8][8];
        loopi(8)
        {
            if(!isempty(c.children[i])) leafcorners(c.children[i], ivec(i, 32, 32, 32, 16), 16, kids[i]);
        }
        for(int sx = 0; sx < 8; sx++) for(int sy = 0; sy < 8; sy++) for(int sz = 0; sz < 8; sz++)
        {
            vec p(32 + (sx + 0.43f) * 4, 32 + (sy + 0.57f) * 4, 32 + (sz + 0.29f) * 4);
            // The hull is tested slightly shrunk and slightly grown. When the two answers differ,
            // the point is too near the surface to judge and is skipped.
            bool inorig = insidehull(orig, 8, p, -1e-3f), inkid = false, onedge = insidehull(orig, 8, p, 1e-3f) != inorig;
            loopi(8) if(!isempty(c.children[i]) && insidehull(kids[i], 8, p, 1e-3f)) inkid = true;
            if(!onedge) { EXPECT_EQ(inorig, inkid) << iter << " at " << p.x << " " << p.y << " " << p.z; }
        }
        EXPECT_TRUE(remip(c, 32, 32, 32, 16)) << iter;
        EXPECT_TRUE(NULL == c.children);
        EXPECT_EQ(faces[0], c.faces[0]);
        EXPECT_EQ(faces[1], c.faces[1]);
        EXPECT_EQ(faces[2], c.faces[2]);
        loopi(6) EXPECT_EQ(2 + i, c.texture[i]);
    }
    // Guards against a run in which nearly every shape was skipped.
    EXPECT_GT(perfect, 50);
}

TEST(Remip, TexturesMaterialsAndLargeLeaves)
{
    resetworld(7);
    ivec ro;
    int rsize;
    cube &c = lookupcube(32, 32, 32, 32, ro, rsize);
    solidfaces(c);
    subdividecube(c, true, false);
    // The last argument is the edge of the children, half of the 32 of the cube being rebuilt.
    EXPECT_TRUE(remip(c, 32, 32, 32, 16));
    EXPECT_TRUE(isentirelysolid(c));

    // a different texture on a visible face refuses; on a hidden face it merges
    lookupcube(32, 32, 64, 32, ro, rsize);
    emptyfaces(lookupcube(32, 32, 64, 32, ro, rsize));
    subdividecube(c, true, false);
    c.children[4].texture[ORIENT_ZPOS] = 9;
    EXPECT_FALSE(remip(c, 32, 32, 32, 16));
    ASSERT_TRUE(NULL != c.children);
    c.children[4].texture[ORIENT_ZPOS] = 1;
    // Child 0 lies directly under child 4, so its top is inside solid ground and its texture has
    // no say.
    c.children[0].texture[ORIENT_ZPOS] = 9;
    EXPECT_TRUE(remip(c, 32, 32, 32, 16));

    subdividecube(c, true, false);
    loopi(8) emptyfaces(c.children[i]);
    EXPECT_TRUE(remip(c, 32, 32, 32, 16));
    EXPECT_TRUE(isempty(c));

    // water in the non-solid children above plain solid ones passes
    solidfaces(c);
    subdividecube(c, true, false);
    for(int i = 4; i < 8; i++) { emptyfaces(c.children[i]); newcubeext(c.children[i])->material = MAT_WATER; }
    EXPECT_TRUE(remip(c, 32, 32, 32, 16));
    EXPECT_EQ(MAT_WATER, cubematerial(c));
    // Only the lower four children are solid, so the rebuilt leaf is half as high: 4 of 8 eighths,
    // or 16 units.
    EXPECT_EQ(4, cornerof(c, 1, 1, 1).z);

    // two non-solid children with different materials fail
    resetworld(7);
    cube &d = lookupcube(32, 32, 32, 32, ro, rsize);
    solidfaces(d);
    subdividecube(d, true, false);
    emptyfaces(d.children[1]);
    emptyfaces(d.children[2]);
    newcubeext(d.children[1])->material = MAT_WATER;
    newcubeext(d.children[2])->material = MAT_LAVA;
    // A leaf can hold one material, so water and lava can't both survive the merge.
    EXPECT_FALSE(remip(d, 32, 32, 32, 16));

    // alpha child 0: every child needs the same byte, a missing extension fails
    resetworld(7);
    cube &a = lookupcube(32, 32, 32, 32, ro, rsize);
    solidfaces(a);
    subdividecube(a, true, false);
    loopi(8) newcubeext(a.children[i])->material = MAT_ALPHA;
    EXPECT_TRUE(remip(a, 32, 32, 32, 16));
    subdividecube(a, true, false);
    discardchildren(a.children[3]);
    EXPECT_FALSE(remip(a, 32, 32, 32, 16));

    // a leaf of 8192 splits into leaves of at most 4096
    resetworld(14);
    // World scale 14 gives an edge of 16384 and root cubes of 8192. The call splits the cube once
    // instead of merging, and the new leaves of 4096 are left whole.
    EXPECT_FALSE(remip(worldroot[0], 0, 0, 0, 4096));
    ASSERT_TRUE(NULL != worldroot[0].children);
    EXPECT_TRUE(NULL == worldroot[0].children[0].children);
}

TEST(Remip, MipvisRefusesPartlyVisibleSides)
{
    int oldmipvis = mipvis;
    resetworld(7);
    ivec ro;
    int rsize;
    cube &c = lookupcube(32, 32, 32, 32, ro, rsize);
    cube &above = lookupcube(32, 32, 64, 32, ro, rsize);
    solidfaces(c);
    solidfaces(above);
    subdividecube(above, false, false);
    // half the space above is air: only two of the four top children show their top
    loopi(8) if(!(i & 1)) emptyfaces(above.children[i]);
    subdividecube(c, true, false);
    mipvis = 1;
    EXPECT_FALSE(remip(c, 32, 32, 32, 16));
    mipvis = 0;
    // The refused call left the children in place, so the same tree can be tried again with the
    // check switched off.
    EXPECT_TRUE(remip(c, 32, 32, 32, 16));
    mipvis = oldmipvis;
}

TEST(Remip, EvenSlopeSubdividesExactly)
{
    resetworld(7);
    ivec ro;
    int rsize;
    cube &c = lookupcube(32, 32, 32, 32, ro, rsize);
    solidfaces(c);
    loop(y, 2) setcorner(c, 0, y, 1, ivec(0, y * 8, 4));
    ASSERT_TRUE(subdividecube(c, true, false));
    // The top runs from 4 to 8, so it stays at or above half height and leaves the four lower
    // children full.
    loopi(4) EXPECT_TRUE(isentirelysolid(c.children[i])) << i;
    // A child has twice the resolution and starts at half height, so parent height h becomes (h -
    // 4) * 2. The slope passes 4, 6 and 8 at low, middle and high x, which gives 0 to 4 in child 4
    // and 4 to 8 in child 5.
    EXPECT_EQ(0, cornerof(c.children[4], 0, 0, 1).z);
    EXPECT_EQ(4, cornerof(c.children[4], 1, 0, 1).z);
    EXPECT_EQ(4, cornerof(c.children[5], 0, 0, 1).z);
    EXPECT_EQ(8, cornerof(c.children[5], 1, 0, 1).z);
}

TEST(Remip, RemoteRemipCanBeIgnored)
{
    int old = coopedit_ignorempremip;
    resetworld(7);
    ivec ro;
    int rsize;
    // The lookup splits the world down to edge 8, which leaves blocks that a remip can fold up
    // again.
    solidfaces(lookupcube(32, 32, 32, 8, ro, rsize));
    int before = allocnodes;
    coopedit_ignorempremip = 1;
    mpremip(false);
    EXPECT_EQ(before, allocnodes);
    coopedit_ignorempremip = 0;
    mpremip(false);
    EXPECT_LT(allocnodes, before);
    coopedit_ignorempremip = old;
}

TEST(Validation, EmptiesBadEdgesAndFlatFaces)
{
    // Each value is one edge byte, high end first: 0x9A goes past 8 and 0x35 ends below its start,
    // so both empty the cube. 0x53 is in order, and 0x88 only makes that one edge zero long, which
    // is allowed.
    struct { int edge; uchar value; bool empty; } cases[] = {
        { 3, 0x9A, true }, { 7, 0x35, true }, { 7, 0x53, false }, { 0, 0x80, false }, { 11, 0x88, false },
    };
    for(auto &k : cases)
    {
        cube c[8];
        memset((void *)c, 0, sizeof(c));
        loopi(8) solidfaces(c[i]);
        c[0].edges[k.edge] = k.value;
        validatec(c, 512);
        EXPECT_EQ(k.empty, isempty(c[0])) << k.edge << " " << int(k.value);
    }
    cube c[8];
    memset((void *)c, 0, sizeof(c));
    loopi(8) solidfaces(c[i]);
    // All four x edges run from 4 to 4, so the cube has no thickness and counts as empty even
    // though each byte is valid alone.
    loopi(4) c[0].edges[i] = 0x44;
    validatec(c, 512);
    EXPECT_TRUE(isempty(c[0]));
}

TEST(Validation, ValidityIgnoresGeometryElsewhere)
{
    testrng rng(5);
    loop(iter, 100)
    {
        cube c;
        c.children = NULL;
        c.ext = NULL;
        loopi(12) { int lo = rng.below(9), hi = lo + rng.below(9 - lo); c.edges[i] = edgemake(lo, hi); }
        resetworld(8, FACE_EMPTY);
        // The cube is not part of the tree, so the same bytes must get the same verdict in an
        // empty world and in a solid one.
        bool inair = isvalidcube(c);
        resetworld(8, FACE_SOLID);
        bool insolid = isvalidcube(c);
        EXPECT_EQ(inair, insolid) << iter;
    }
}

TEST(Conversion, OldPlanesBecomeCorners)
{
    resetworld(8);
    cube c;
    c.children = NULL;
    c.ext = NULL;
    solidfaces(c);
    // wedge: old top plane through heights 8, 8, 4, 4
    c.edges[8] = edgemake(0, 4); c.edges[9] = edgemake(0, 8); c.edges[10] = edgemake(0, 4); c.edges[11] = edgemake(0, 8);
    cube before = c;
    // The corner form of this wedge has the same bytes as the old form, so the conversion must
    // leave it alone.
    edgespan2vectorcube(c);
    EXPECT_EQ(0, memcmp(before.edges, c.edges, 12));
    solidfaces(c);
    edgespan2vectorcube(c);
    EXPECT_TRUE(isentirelysolid(c));
    plane a(vec(1, 0, 0), -5.6f), b(vec(0, 1, 0), -5.4f), d(vec(0, 0, 1), -2);
    vec v;
    // The planes are x = 5.6, y = 5.4 and z = 2, so they meet at one point. Adding 0.49 and
    // cutting off rounds these to 6 and 5.
    EXPECT_TRUE(threeplaneintersect(a, b, d, v));
    EXPECT_EQ(6, int(v.x + 0.49f));
    EXPECT_EQ(5, int(v.y + 0.49f));
}

// ---- hostile trees ----

static int deepest(cube *c, int size)
{
    int d = 0;
    // Counts the levels below this block: 0 when none of the eight cubes has children, otherwise
    // one more than the deepest child block.
    loopi(8) if(c[i].children) d = max(d, 1 + deepest(c[i].children, size / 2));
    return d;
}

TEST(Validation, TreesDeeperThanTheWorldAreCutBeforeAnyPassWalksThem)
{
    resetworld(5, FACE_SOLID);
    // as a damaged file could hold it: children well below edge 1, shapes at every level
    cube *c = worldroot;
    loopi(12)
    {
        c[7].children = newcubes(FACE_SOLID);
        c[3].edges[8] = 0x40;
        c = c[7].children;
    }
    converttovectorworld();
    validatec(worldroot, worldsize / 2);
    // Scale 5 gives root cubes of 16, which can be halved four times to reach 1: 8, 4, 2, 1. The
    // twelve added levels must be cut to those four, and before the passes below, which walk the
    // whole tree.
    EXPECT_EQ(worldscale - 1, deepest(worldroot, worldsize / 2));
    int oldmaxmerge = maxmerge;
    maxmerge = 2;
    calcmerges();
    // The value is -1 when no pass is in progress, so each pass has to put it back when it
    // finishes.
    EXPECT_EQ(-1, neighbourdepth);
    int oldangle = lerpangle;
    lerpangle = 44;
    calcnormals();
    clearnormals();
    mpremip(true);
    EXPECT_EQ(-1, neighbourdepth);
    maxmerge = oldmaxmerge;
    lerpangle = oldangle;
}

TEST(Merge, LeavesAboveTheBlockSizeNeverBecomeCandidates)
{
    // their rectangles would not fit the 16-bit eighths of one 4096 block
    resetworld(15, FACE_SOLID);
    loopi(4) emptyfaces(worldroot[4 + i]);
    cubeface cf;
    ivec n;
    int offset;
    // The root cube has an edge of 16384, or 131072 eighths, which is more than 16 bits can hold.
    EXPECT_FALSE(gencubeface(worldroot[0], ORIENT_ZPOS, ivec(0, 0, 0), 1 << 14, n, offset, cf));
    ivec ro;
    int rsize;
    // The leaf at z = 12288 has its top at 16384, directly under the emptied upper half, so the
    // face shows. Its edge of 4096 gives 32768 eighths, which still fits.
    cube &c = lookupcube(0, 0, (1 << 14) - 4096, 4096, ro, rsize);
    ASSERT_EQ(4096, rsize);
    ASSERT_TRUE(gencubeface(c, ORIENT_ZPOS, ro, 4096, n, offset, cf));
    EXPECT_EQ(32768, cf.uend);
    calcmerges();
}

TEST(Visibility, HalfCoveredFlatFaceAsksForTheOtherDiagonal)
{
    // a neighbour whose facing side is a triangle hides half of the face along one of its two diagonals
    int flipped = 0, plain = 0;
    loop(y, 2) loop(z, 2)
    {
        cube *pa, *pb;
        sidebyside(pa, pb);
        cube &a = *pa, &b = *pb;
        // Pulling one corner back leaves b touching the plane with the other three, a triangle
        // that covers exactly half of a's face.
        setcorner(b, 0, y, z, ivec(1, y * 8, z * 8));
        int tris = visibletris(a, ORIENT_XPOS, 8, 8, 8, 8);
        // The value 4 is added to the triangle bit when the face must be split along its other
        // diagonal, so 5 and 6 are the flipped forms of 1 and 2.
        if(tris == 5 || tris == 6) flipped++;
        else if(tris == 1 || tris == 2) plain++;
        else ADD_FAILURE() << "corner " << y << " " << z << ": " << tris;
        EXPECT_TRUE(visibleface(a, ORIENT_XPOS, 8, 8, 8, 8));
    }
    // Opposite corners are cut off by the same diagonal, so of the four corners two match the
    // usual split and two need the other one.
    EXPECT_EQ(2, flipped);
    EXPECT_EQ(2, plain);
}
