/*
 * Checks how bodies of different types and shapes collide with world cells, from the angle helpers
 * and the clip-plane cache up to whole random worlds. collide() and the shape tests return true
 * when the body is clear; when they block, the global wall holds the normal of the face that was
 * hit, and the global inside tells that a body overlaps something that did not block it. Since
 * these globals outlive a call, the tables reset inside before each row and read wall just after a
 * block. The hand-written tables pin single rules with round numbers, and the last test compares
 * collide() with a separate brute-force model built from corner hulls and sampled points.
 */
#include <gtest/gtest.h>
#include "physicstest.h"

namespace {

// ---- the record and its angles ----

TEST(PhysicalEntity, StartsFallingWithItsDefaults)
{
    physent d;
    EXPECT_EQ(MS_FALL, d.physstate);
    EXPECT_EQ(vec(0, 0, 1), d.floor);
    // The position is at eye level: the feet are eyeheight (14) below it, and the argument of
    // feetpos() raises the result, so 2 gives -12.
    EXPECT_EQ(vec(0, 0, -14), d.feetpos());
    EXPECT_EQ(vec(0, 0, -12), d.feetpos(2));
    EXPECT_FLOAT_EQ(4.1f, d.radius);
    EXPECT_FLOAT_EQ(100, d.maxspeed);
    EXPECT_EQ(ES_ALIVE, d.state);
    EXPECT_EQ(DYN_PLAYER, d.type);
    EXPECT_EQ(CSHAPE_ELLIPSE, d.collidetype);
    d.vel = vec(1, 2, 3);
    d.physstate = MS_FLOOR;
    d.move = 1;
    d.timeinair = 50;
    d.reset();
    EXPECT_EQ(vec(0, 0, 0), d.vel);
    EXPECT_EQ(MS_FALL, d.physstate);
    EXPECT_EQ(0, d.move);
    EXPECT_EQ(0, d.timeinair);

    dynent e;
    e.keyleft = e.jumping = true;
    e.pos = vec(1, 2, 3);
    e.reset();
    EXPECT_FALSE(e.keyleft);
    EXPECT_FALSE(e.jumping);
    EXPECT_EQ(vec(1, 2, 3 + 1 + 4), e.abovehead());
    EXPECT_EQ(-1, e.light.millis);
    EXPECT_FLOAT_EQ(100, e.animinterp[2].cur.speed);
    EXPECT_EQ(-1, e.animinterp[0].lastswitch);
}

// Yaw 0 looks along +y and yaw 90 along -x. Pitch tilts forward movement but not strafing, and
// moving both ways at once gives (1, 1, 0), of length 1.41, so callers that need a unit vector
// must normalise.
struct YawCase { float yaw, pitch; int move, strafe; vec want; };
static const YawCase yawcases[] = {
    { 0, 0, 1, 0, vec(0, 1, 0) },
    { 90, 0, 1, 0, vec(-1, 0, 0) },
    { 0, 0, 0, 1, vec(1, 0, 0) },
    { 0, 30, 0, 1, vec(1, 0, 0) },
    { 0, 0, 1, 1, vec(1, 1, 0) },
    { 0, 30, -1, 0, vec(0, -0.8660254f, -0.5f) },
};

TEST(PhysicalEntity, HeadingsBecomeUnnormalisedDirections)
{
    for(const YawCase &c : yawcases)
    {
        // Starting from 7s shows up any component that vecfromyawpitch() fails to write.
        vec out(7, 7, 7);
        vecfromyawpitch(c.yaw, c.pitch, c.move, c.strafe, out);
        EXPECT_NEAR(c.want.x, out.x, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(c.want.y, out.y, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(c.want.z, out.z, 1e-5f) << c.yaw << " " << c.pitch;
    }
    float yaw = 5, pitch = 5;
    vectoyawpitch(vec(0, 1, 0), yaw, pitch);
    EXPECT_FLOAT_EQ(0, yaw);
    EXPECT_FLOAT_EQ(0, pitch);
    vectoyawpitch(vec(0, 0, 1), yaw, pitch);
    EXPECT_FLOAT_EQ(90, pitch);
    // The length of 2 must not matter: the heading is the same as for (-1, 0, 0).
    vectoyawpitch(vec(-2, 0, 0), yaw, pitch);
    EXPECT_NEAR(90, yaw, 1e-4f);
    // no heading in a zero vector: the yaw stays, the pitch is level
    yaw = 33;
    pitch = 12;
    vectoyawpitch(vec(0, 0, 0), yaw, pitch);
    EXPECT_EQ(33, yaw);
    EXPECT_EQ(0, pitch);
}

// ---- clip-plane cache ----

static cube &deformedleaf(const ivec &at, int size, ivec &co)
{
    int csize;
    cube &c = lookupcube(at.x, at.y, at.z, size, co, csize);
    solidfaces(c);
    // Corner positions are in eighths of the cell, so this lowers one top corner to half height.
    // The cell is then no longer entirely solid and has to be tested through clip planes, which is
    // what makes collide() take a record.
    setcorner(c, 0, 0, 1, ivec(0, 0, 4));
    return c;
}

TEST(ClipCache, RingHandsOutInOrderAndStaleOwnersRegenerate)
{
    resetworld(10);
    ivec co;
    cube &c = deformedleaf(ivec(64, 64, 64), 16, co);
    physent d;
    // The feet are at 79, one unit under the cell's full top at 80, so the cell's bounds are
    // overlapped and its planes are needed.
    d.pos = vec(72, 72, 64 + 16 + 14 - 1);
    collide(&d, vec(0, 0, 0), 0, false);
    ASSERT_TRUE(c.ext && c.ext->clip);
    clipplanes *first = c.ext->clip;
    EXPECT_EQ(&c, first->owner);
    loopi(5) collide(&d, vec(0, 0, 0), 0, false);
    EXPECT_EQ(first, c.ext->clip) << "a record never reused stays";

    // 1024 more hand-outs: the record now belongs to another cell
    cube other;
    other.children = NULL;
    other.ext = NULL;
    solidfaces(other);
    // One full round of the ring comes back to the first record and gives it to the other cube.
    // The first cell still points at it, so a link is valid only while the record's owner points
    // back; the next collide() sees the mismatch and builds the planes anew.
    loopi(MAXCLIPPLANES) gencubeclip(other, ivec(0, 0, 0), 16);
    EXPECT_EQ(&other, first->owner);
    EXPECT_EQ(first, c.ext->clip) << "the previous owner is not told";
    collide(&d, vec(0, 0, 0), 0, false);
    EXPECT_NE(first, c.ext->clip);
    EXPECT_EQ(&c, c.ext->clip->owner);

    // freeing unlinks; the next test hands out a new record
    clipplanes *second = c.ext->clip;
    freeclipplanes(c);
    EXPECT_TRUE(NULL == c.ext->clip);
    EXPECT_TRUE(NULL == second->owner);
    collide(&d, vec(0, 0, 0), 0, false);
    EXPECT_EQ(&c, c.ext->clip->owner);
    EXPECT_NE(second, c.ext->clip);

    // nothing to free changes nothing
    cube bare;
    bare.children = NULL;
    bare.ext = NULL;
    freeclipplanes(bare);
    EXPECT_TRUE(NULL == bare.ext);
    newcubeext(bare);
    freeclipplanes(bare);
    EXPECT_TRUE(NULL == bare.ext->clip);
    // This cube lives on the stack, outside the world's tree, so the test has to delete its ext
    // itself.
    delete bare.ext;
    freeclipplanes(other);
    delete other.ext;
}

TEST(ClipCache, PointInCubeToleratesAThousandthOutsideAPlane)
{
    // A box from 0 to 64 on each axis, given as centre and half extent, cut by one plane at z = 40
    // with its inside below. The tolerance belongs to the plane alone: z = 40.001 still counts as
    // inside, while x = -0.001 is already out of the box.
    clipplanes p;
    p.o = p.r = vec(32, 32, 32);
    p.size = 1;
    p.p[0] = plane(vec(0, 0, 1), -40);
    EXPECT_TRUE(pointincube(p, vec(0, 0, 0)));
    EXPECT_TRUE(pointincube(p, vec(64, 64, 40)));
    EXPECT_TRUE(pointincube(p, vec(10, 10, 40.001f)));
    EXPECT_FALSE(pointincube(p, vec(10, 10, 40.002f)));
    EXPECT_FALSE(pointincube(p, vec(-0.001f, 10, 10)));
    EXPECT_FALSE(pointincube(p, vec(10, 64.001f, 10)));
}

// ---- shape-versus-cube tables ----

// a solid cell of edge 16 at (64, 64, 64) whose faces are all seen
static cube &solidleaf(ivec &co)
{
    // Each call starts a new world, so a cell obtained from an earlier call must not be used after
    // it.
    resetworld(10);
    int csize;
    cube &c = lookupcube(64, 64, 64, 16, co, csize);
    solidfaces(c);
    // One bit per face. It is set by hand because the shape tests consider just the faces marked
    // here.
    newcubeext(c)->visible = 0x3F;
    return c;
}

// feet is the height of the body's feet, against a cell reaching from z = 64 to 80. wall is
// compared only in rows that block.
struct MarginCase { const char *what; int type, shape; float feet; vec dir; float cutoff; bool clear; vec wall; };

TEST(CubeTests, MarginsByTypeAndDirection)
{
    // The player is 15 tall and the limit for landing on a top lies between 4 and 6 units of
    // depth: feet at 76 block, feet at 74 pass. Camera and bouncer have no such limit. Without
    // movement the nearest face wins: at 74 the top is 6 away, the sides about 12. Moving along +x
    // with the feet at 78 does not run into the top, and the low-x face is too deep to count, so
    // the body is clear.
    ivec co;
    cube &c = solidleaf(co);
    const MarginCase cases[] = {
        { "player standing on top", DYN_PLAYER, CSHAPE_BOX, 80, vec(0, 0, -1), 0, false, vec(0, 0, 1) },
        { "player feet 4 below the top", DYN_PLAYER, CSHAPE_ELLIPSE, 76, vec(0, 0, -1), 0, false, vec(0, 0, 1) },
        { "player feet 6 below the top", DYN_PLAYER, CSHAPE_ELLIPSE, 74, vec(0, 0, -1), 0, true, vec(0, 0, 0) },
        { "box player feet 6 below the top", DYN_PLAYER, CSHAPE_BOX, 74, vec(0, 0, -1), 0.1f, true, vec(0, 0, 0) },
        { "oriented player feet 6 below", DYN_PLAYER, CSHAPE_ORIENTED, 74, vec(0, 0, -1), 0, true, vec(0, 0, 0) },
        { "camera at any depth", DYN_CAMERA, CSHAPE_ELLIPSE, 70, vec(0, 0, -1), 0, false, vec(0, 0, 1) },
        { "bouncer at any depth", DYN_BOUNCER, CSHAPE_ELLIPSE, 66, vec(0, 0, -1), 0, false, vec(0, 0, 1) },
        { "no movement: least penetration", DYN_PLAYER, CSHAPE_ELLIPSE, 74, vec(0, 0, 0), 0, false, vec(0, 0, 1) },
        { "movement along the face", DYN_PLAYER, CSHAPE_ELLIPSE, 78, vec(1, 0, 0), 0, true, vec(0, 0, 0) },
    };
    for(const MarginCase &m : cases)
    {
        physent d;
        d.type = m.type;
        d.collidetype = m.shape;
        d.xradius = d.yradius = 4;
        d.pos = vec(72, 72, m.feet + d.eyeheight);
        inside = false;
        // The choice of test follows shape and type: capsules up to DYN_MOVABLE and upright boxes
        // take the fuzzy test with its depth limits, other capsules and turned boxes the plain
        // one.
        bool clear = m.shape == CSHAPE_ELLIPSE ? (m.type <= DYN_MOVABLE ? fuzzycollidesolid<mpr::EntCapsule>(&d, m.dir, m.cutoff, c, co, 16)
                                                                      : cubecollidesolid<mpr::EntCapsule>(&d, m.dir, m.cutoff, c, co, 16))
                   : m.shape == CSHAPE_BOX ? fuzzycollidesolid<mpr::EntAABB>(&d, m.dir, m.cutoff, c, co, 16)
                   : cubecollidesolid<mpr::EntOBB>(&d, m.dir, m.cutoff, c, co, 16);
        EXPECT_EQ(m.clear, clear) << m.what;
        if(!m.clear) { EXPECT_EQ(m.wall, wall) << m.what; }
        else EXPECT_TRUE(inside) << m.what;
        // the world test agrees with the shape test
        bool world = collide(&d, m.dir, m.cutoff, false);
        // A box body at cutoff 0 is left out of the comparison; that is the row standing exactly
        // on the top, where only the shape test's answer is pinned.
        if(m.shape != CSHAPE_BOX || m.cutoff > 0) { EXPECT_EQ(m.clear, world) << m.what; }
    }
}

TEST(CubeTests, CutoffAndWallsByAngle)
{
    ivec co;
    cube &c = solidleaf(co);
    physent d;
    d.radius = 4;
    // two units into the low-x face
    d.pos = vec(64 - 2, 72, 72 + 14);
    // The centre is at 62 and the radius is 4, so the body reaches x = 66, two units past the face
    // at 64.
    EXPECT_FALSE(fuzzycollidesolid<mpr::EntCapsule>(&d, vec(1, 0, 0), 0, c, co, 16));
    EXPECT_EQ(vec(-1, 0, 0), wall);
    // deeper than the radius: not caught
    d.pos.x = 64 - 4 + 4.5f;
    // At x = 64.5 the body is 4.5 units in, more than its radius, and the face no longer catches
    // it.
    EXPECT_TRUE(fuzzycollidesolid<mpr::EntCapsule>(&d, vec(1, 0, 0), 0, c, co, 16));
    d.pos.x = 64 - 2;
    // cutoff 0.5: caught within 60 degrees of the face normal only
    const float angles[] = { 0, 59, 61, 70 };
    for(float a : angles)
    {
        inside = false;
        bool clear = fuzzycollidesolid<mpr::EntCapsule>(&d, vec(cosf(a * RAD), sinf(a * RAD), 0), 0.5f, c, co, 16);
        EXPECT_EQ(a > 60, clear) << a;
        EXPECT_EQ(a > 60, inside) << a;
    }

    // a sloped face blocks with its own normal
    resetworld(10);
    ivec so;
    int ssize;
    cube &slope = lookupcube(64, 64, 64, 16, so, ssize);
    solidfaces(slope);
    // Both top corners on the low-x side drop to the bottom, which makes a ramp from z = 64 at x =
    // 64 up to z = 80 at x = 80.
    loop(y, 2) setcorner(slope, 0, y, 1, ivec(0, y * 8, 0));
    newcubeext(slope)->visible = 0x3F;
    physent p;
    // The ramp is 72 high under the body's centre, and the feet are one unit lower.
    p.pos = vec(72, 72, 72 + 14 - 1);
    EXPECT_FALSE(collide(&p, vec(0, 0, -1), 0, false));
    vec n = vec(-16, 0, 16).normalize();
    EXPECT_NEAR(n.x, wall.x, 1e-5f);
    EXPECT_NEAR(n.z, wall.z, 1e-5f);
}

TEST(CubeTests, FaceMasksDecideWhatBlocks)
{
    ivec co;
    cube &c = solidleaf(co);
    physent d;
    d.pos = vec(72, 72, 70);
    c.ext->visible = 0;
    // an entirely solid cell without visible faces never blocks
    inside = false;
    EXPECT_TRUE(fuzzycollidesolid<mpr::EntCapsule>(&d, vec(0, 0, 0), 0, c, co, 16));
    EXPECT_TRUE(inside);
    d.collidetype = CSHAPE_BOX;
    EXPECT_TRUE(collide(&d, vec(0, 0, 0), 0, false));
    EXPECT_TRUE(inside);
    // forced solid by its material: all six faces, even without geometry
    emptyfaces(c);
    c.ext->material = MAT_CLIP;
    // The visible mask is still 0 here, so the block comes from the material. Without a direction
    // the cutoff has nothing to compare with, so 0.5 gives the same answer as 0.
    EXPECT_FALSE(collide(&d, vec(0, 0, 0), 0, false));
    EXPECT_FALSE(collide(&d, vec(0, 0, 0), 0.5f, false));
    // a flat top pushed down, tested through its planes: standing on the old top is clear
    solidfaces(c);
    c.ext->material = MAT_AIR;
    // All four top corners go to 4 eighths, so the top sinks from 80 to 72.
    loop(x, 2) loop(y, 2) setcorner(c, x, y, 1, ivec(x * 8, y * 8, 4));
    c.ext->visible = 0x3F;
    // Cached planes do not follow a change of the corners. Without this, a record made for the old
    // shape would go on being used.
    freeclipplanes(c);
    d.collidetype = CSHAPE_BOX;
    d.xradius = d.yradius = 4;
    d.pos = vec(72, 72, 80 + 14);
    EXPECT_TRUE(collide(&d, vec(0, 0, -1), 0, false));
    d.pos.z = 72 + 14;
    EXPECT_TRUE(collide(&d, vec(0, 0, -1), 0, false)) << "touching the pushed top";
    d.pos.z = 72 + 14 - 1;
    EXPECT_FALSE(collide(&d, vec(0, 0, -1), 0, false));
    EXPECT_EQ(vec(0, 0, 1), wall);
}

// visible masks the obstacle's faces. inside tells two kinds of clear apart: false when the shapes
// do not meet, true when they overlap but no face blocks.
struct RectCase { const char *what; vec pos; vec dir; int type; uchar visible; bool clear; vec wall; bool inside; };

// On each side the overlap is measured against 10 + 2 = 12: x = -11 is one unit in, x = 13 is
// apart. When x and y tie, y is tried and then z, but not x, as the row with the low-y face (bit
// 4) hidden shows. At (-11.5, -10.5) x is the shallower, but the body does not move along it, so y
// blocks. A player 15 tall lands up to 5 deep, a third of its height; a movable lands even at 12.
TEST(CubeTests, RectangleTestOrderAndMargins)
{
    // obstacle: 10 x 10 around the origin, from 0 to 20 high; body radius 2, 14 + 1 tall
    const RectCase cases[] = {
        { "apart", vec(13, 0, 14), vec(0, 0, 0), DYN_PLAYER, 0xFF, true, vec(0, 0, 0), false },
        { "x least penetrated", vec(-11, 0, 14), vec(1, 0, 0), DYN_PLAYER, 0xFF, false, vec(-1, 0, 0), false },
        { "x and y tie: y, then z", vec(-11, -11, 20), vec(1, 1, 0), DYN_PLAYER, 0xFF, false, vec(0, -1, 0), false },
        { "tie with y hidden: z", vec(-11, -11, 30), vec(1, 1, -1), DYN_PLAYER, 0xFF & ~4, false, vec(0, 0, 1), false },
        { "x not run into: y tried", vec(-11.5f, -10.5f, 14), vec(0, 1, 0), DYN_PLAYER, 0xFF, false, vec(0, -1, 0), false },
        { "landing within a third", vec(0, 0, 20 + 14 - 5), vec(0, 0, -1), DYN_PLAYER, 0xFF, false, vec(0, 0, 1), false },
        { "landing deeper than a third", vec(0, 0, 20 + 14 - 6), vec(0, 0, -1), DYN_PLAYER, 0xFF, true, vec(0, 0, 0), true },
        { "movable at any depth", vec(0, 0, 20 + 14 - 12), vec(0, 0, -1), DYN_MOVABLE, 0xFF, false, vec(0, 0, 1), false },
        { "rising into the bottom", vec(0, 0, -0.5f), vec(0, 0, 1), DYN_PLAYER, 0xFF, false, vec(0, 0, -1), false },
        { "nothing visible", vec(0, 0, 10), vec(0, 0, 0), DYN_PLAYER, 0, true, vec(0, 0, 0), true },
        { "zero direction: x and y tie, y wins", vec(0, 0, 10), vec(0, 0, 0), DYN_PLAYER, 0xFF, false, vec(0, 1, 0), false },
    };
    for(const RectCase &r : cases)
    {
        physent d;
        d.type = r.type;
        d.radius = 2;
        d.pos = r.pos;
        inside = false;
        EXPECT_EQ(r.clear, rectcollide(&d, r.dir, vec(0, 0, 0), 10, 10, 20, 0, r.visible)) << r.what;
        if(!r.clear) { EXPECT_EQ(r.wall, wall) << r.what; }
        EXPECT_EQ(r.inside, inside) << r.what;
    }
}

// ---- materials and the walk ----

struct MaterialCase { uchar mat; bool solid; int type; bool clear; };
// The clip bits come before the geometry: MAT_NOCLIP lets a body through a solid cell, and
// MAT_CLIP blocks in an empty one. MAT_CLIP stops players, monsters and movables, and cameras and
// bouncers too once glass is added. MAT_GAMECLIP adds a block for monsters alone; the player in
// its solid row is stopped by the geometry.
static const MaterialCase materialcases[] = {
    { MAT_NOCLIP, true, DYN_PLAYER, true },
    { MAT_NOCLIP, true, DYN_CAMERA, true },
    { MAT_CLIP, false, DYN_PLAYER, false },
    { MAT_CLIP, false, DYN_MONSTER, false },
    { MAT_CLIP, false, DYN_MOVABLE, false },
    { MAT_CLIP, false, DYN_CAMERA, true },
    { MAT_CLIP, false, DYN_BOUNCER, true },
    { MAT_CLIP | MAT_GLASS, false, DYN_CAMERA, false },
    { MAT_CLIP | MAT_GLASS, false, DYN_BOUNCER, false },
    { MAT_GAMECLIP, false, DYN_MONSTER, false },
    { MAT_GAMECLIP, false, DYN_PLAYER, true },
    { MAT_GAMECLIP, false, DYN_MOVABLE, true },
    { MAT_GAMECLIP, true, DYN_PLAYER, false },
    { MAT_AIR | MAT_DEATH, false, DYN_PLAYER, true },
};

TEST(WorldCollision, ClipMaterialsByType)
{
    // The answer must be the same for all three shapes, and each pass gets a new cell so that no
    // emptied faces or material carry over.
    for(const MaterialCase &m : materialcases) loop(shape, 3)
    {
        ivec co;
        cube &c = solidleaf(co);
        if(!m.solid) emptyfaces(c);
        c.ext->material = m.mat;
        physent d;
        d.type = m.type;
        d.collidetype = shape;
        d.xradius = d.yradius = 3;
        d.pos = vec(72, 72, 72 + 14);
        EXPECT_EQ(m.clear, collide(&d, vec(0, 0, 0), 0, false)) << int(m.mat) << " type " << m.type << " shape " << shape;
    }
}

TEST(WorldCollision, EmptyRegionsAndBoxesOnCentralPlanes)
{
    resetworld(10);
    physent d;
    d.pos = vec(100, 100, 100);
    // These stale values must be gone after the call: collide() has to clear its results even when
    // it meets nothing.
    hitplayer = &d;
    inside = true;
    EXPECT_TRUE(collide(&d, vec(0, 0, -1), 0, true));
    EXPECT_EQ(vec(0, 0, 0), wall);
    EXPECT_FALSE(inside);
    EXPECT_TRUE(NULL == hitplayer);

    // a body straddling x = 512 meets solid cells on either side of the plane
    loop(side, 2)
    {
        resetworld(10);
        ivec co;
        int csize;
        // The cell spans x 496 to 512 or 512 to 528, so the body centred on 512 reaches into it
        // from the other side of the plane as well.
        cube &c = lookupcube(side ? 512 : 496, 496, 496, 16, co, csize);
        solidfaces(c);
        newcubeext(c)->visible = 0x3F;
        physent b;
        b.pos = vec(512, 504, 504 + 14);
        loop(shape, 3)
        {
            b.collidetype = shape;
            EXPECT_FALSE(collide(&b, vec(0, 0, 0), 0, false)) << side << " " << shape;
        }
        // Now the body spans about x 523 to 531 and meets the upper cell alone, so it is clear
        // exactly when the solid cell is the lower one.
        b.pos = vec(520 + 8 - 1, 504, 504 + 14);
        EXPECT_EQ(!side, collide(&b, vec(0, 0, 0), 0, false)) << side;
    }

    // a player's feet 1 below the top of a solid cell under it
    ivec co;
    solidleaf(co);
    physent p;
    p.pos = vec(72, 72, 80 - 1 + 14);
    EXPECT_FALSE(collide(&p, vec(0, 0, -1), 0, false));
    EXPECT_EQ(vec(0, 0, 1), wall);
}

// A visited cell with planes takes a clip record first, so the record shows the visit.
TEST(WorldCollision, BoxTouchingALowFaceSkipsTheUpperCells)
{
    resetworld(10);
    ivec co;
    int csize;
    cube &c = lookupcube(504, 504, 512, 16, co, csize);
    solidfaces(c);
    // One raised bottom corner keeps the cell from being entirely solid, so that a visit needs
    // planes and leaves a record.
    setcorner(c, 0, 0, 0, ivec(0, 0, 4));
    physent d;
    d.radius = d.xradius = d.yradius = 2;
    d.eyeheight = 20;
    d.aboveeye = 10.5f;
    d.pos = vec(510, 510, 500.5f);
    d.collidetype = CSHAPE_BOX;
    // the query box spans z 480 to 512: it only touches the upper half
    EXPECT_TRUE(collide(&d, vec(0, 0, 0), 0, false));
    EXPECT_TRUE(!c.ext || !c.ext->clip);
    // The body's top moves from 511 to 512. It merely touches the cell and stays clear, but the
    // query box now reaches past the central plane, so the cell is visited and gets its record.
    d.aboveeye = 11.5f;
    EXPECT_TRUE(collide(&d, vec(0, 0, 0), 0, false));
    EXPECT_TRUE(c.ext && c.ext->clip && c.ext->clip->owner == &c);
}

// ---- against a point-sampling oracle ----

// the convex hull of a cell's corners as planes, found by brute force
struct hullcell
{
    cube *c;
    ivec co;
    int size;
    bool solid;       // tested as the whole cell
    vec pts[8];
    // Left empty for a cell that cannot affect the current body; later loops skip such a cell.
    vector<plane> planes;
};

// Tries the plane through every three corners and keeps those with the whole cell on one side. A
// square face is found four times, once for each triple of its corners; the copies do no harm,
// since callers take maxima or look for any match.
static void hullof(hullcell &h)
{
    h.planes.setsize(0);
    loopi(8) for(int j = i + 1; j < 8; j++) for(int k = j + 1; k < 8; k++)
    {
        vec n = vec().cross(vec(h.pts[j]).sub(h.pts[i]), vec(h.pts[k]).sub(h.pts[i]));
        // Corners that coincide or lie in a line span no plane.
        if(n.magnitude() < 1e-4f) continue;
        n.normalize();
        float off = -n.dot(h.pts[i]);
        int above = 0, below = 0;
        loopl(8) { float s = n.dot(h.pts[l]) + off; if(s > 1e-4f) above++; else if(s < -1e-4f) below++; }
        if(above && below) continue;
        // Turns the normal outward, so that a negative distance means inside for every plane kept.
        if(above) { n.neg(); off = -off; }
        h.planes.add(plane(n, off));
    }
}

static float hulldist(const hullcell &h, const vec &p)
{
    // The largest plane distance is negative inside the hull. Outside it can fall short of the
    // true distance: 3 and 4 units past two square faces gives 4, not 5. Without planes the result
    // is -1e10, which would read as deep inside, so the hull must not be empty.
    float d = -1e10f;
    loopi(h.planes.length()) d = max(d, h.planes[i].dist(p));
    return d;
}

// the body's shape in the world test: box, turned box, or capsule
static refshape bodyref(const physent &d)
{
    if(d.collidetype == CSHAPE_ELLIPSE) return refcapsule(d);
    return refentbox(d, 0, d.collidetype == CSHAPE_ORIENTED);
}

// The body's farthest point along n. Callers pass a reversed face normal to get the point that
// comes nearest to that face or sinks deepest behind it.
static vec support(const refshape &r, const vec &n)
{
    double dn[3] = { n.x, n.y, n.z }, out[3];
    refsupport(r, dn, out);
    return vec(float(out[0]), float(out[1]), float(out[2]));
}

// dense samples of the body's volume
static void bodysamples(const physent &d, vector<vec> &out)
{
    out.setsize(0);
    // Gives 8 x 8 x 15 = 960 points, with the ends of each range included.
    const int steps = 7;
    float lo = d.pos.z - d.eyeheight, hi = d.pos.z + d.aboveeye;
    loop(i, steps + 1) loop(j, steps + 1) loop(k, 2 * steps + 1)
    {
        float u = -1 + 2.0f * i / steps, v = -1 + 2.0f * j / steps, z = lo + (hi - lo) * k / (2 * steps);
        vec p;
        if(d.collidetype == CSHAPE_ELLIPSE)
        {
            // points outside the capsule move onto its surface
            p = vec(d.pos.x + u * d.radius, d.pos.y + v * d.radius, z);
            // The nearest point of the capsule's core line, which ends one radius short of the
            // feet and of the top.
            vec axis(d.pos.x, d.pos.y, clamp(z, lo + d.radius, hi - d.radius));
            float r = p.dist(axis);
            if(r > d.radius) p = vec(p).sub(axis).mul(d.radius / r).add(axis);
        }
        else
        {
            vec l(u * d.xradius, v * d.yradius, 0);
            // The offset is turned while it is still relative to the body, and moved to the body's
            // position afterwards.
            if(d.collidetype == CSHAPE_ORIENTED) l.rotate_around_z(d.yaw * RAD);
            p = vec(d.pos.x + l.x, d.pos.y + l.y, z);
        }
        out.add(p);
    }
}

// a face normal of the cell (an axis or a hull face) along which body and cell are apart
static bool facenormalseparates(const physent &d, const hullcell &h)
{
    refshape r = bodyref(d);
    vector<vec> normals;
    loopi(3) { vec n(0, 0, 0); n[i] = 1; normals.add(n); normals.add(vec(n).neg()); }
    loopi(h.planes.length()) normals.add(h.planes[i]);
    loopi(normals.length())
    {
        const vec &n = normals[i];
        float cellmax = -1e10f;
        loopj(8) cellmax = max(cellmax, n.dot(h.pts[j]));
        // Apart means that the body's lowest point along n lies beyond the cell's highest, by more
        // than rounding. Two convex shapes can also be parted by a direction that belongs to no
        // face, as when edges cross, so false does not prove contact.
        if(n.dot(support(r, vec(n).neg())) > cellmax + 1e-3f) return true;
    }
    return false;
}

// gap along the cell's hull planes, or -1 when none of them parts body and cell
static float planegap(const physent &d, const hullcell &h)
{
    refshape r = bodyref(d);
    // Overlaps come out negative and are cut off at -1: a body 0.3 deep gives -0.3.
    float best = -1;
    loopi(h.planes.length())
    {
        const plane &pl = h.planes[i];
        best = max(best, pl.dist(support(r, vec(pl).neg())));
    }
    return best;
}

// convex cells only, so that the corners' hull is the cell's shape
static void randcell(testrng &rng, cube &c)
{
    // Every case starts from the full cube and moves just the corners it names.
    solidfaces(c);
    switch(rng.below(6))
    {
        case 0: break;
        case 1: randcorners(rng, c, true); break;
        case 2:
        {
            // a planar slope on top
            int h00 = 4 + rng.below(5), dx = rng.below(5) - 2, dy = rng.below(5) - 2;
            loop(x, 2) loop(y, 2) setcorner(c, x, y, 1, ivec(x * 8, y * 8, clamp(h00 + dx * x + dy * y, 1, 8)));
            break;
        }
        case 3:
        {
            // one face pushed in
            int axis = rng.below(3), s = rng.below(2), by = 1 + rng.below(6);
            // by is at most 6, so the cell stays at least 2 eighths thick. With s = 1 and by = 3
            // the far face moves from 8 to 5, with s = 0 the near one from 0 to 3.
            loop(x, 2) loop(y, 2) loop(z, 2)
            {
                ivec p(x * 8, y * 8, z * 8);
                int b[3] = { x, y, z };
                if(b[axis] == s) p[axis] = s ? 8 - by : by;
                setcorner(c, x, y, z, p);
            }
            break;
        }
        case 4:
        {
            // one top corner cut down
            int x = rng.below(2), y = rng.below(2);
            setcorner(c, x, y, 1, ivec(x * 8, y * 8, rng.below(8)));
            break;
        }
        default: emptyfaces(c); break;
    }
}

// Air is listed three times so that three draws in eight leave the cell to its geometry. Entries
// are one byte each, which lets sizeof serve as the count.
static const uchar oraclemats[] = { MAT_AIR, MAT_AIR, MAT_AIR, MAT_NOCLIP, MAT_CLIP, MAT_GAMECLIP, MAT_CLIP | MAT_GLASS, MAT_WATER };

TEST(WorldCollision, AgreesWithAPointSamplingOracle)
{
    // The fixed seed makes the world and body numbers in a failure message repeatable.
    testrng rng(4242);
    vector<hullcell> cells;
    vector<vec> samples;
    int deep = 0, clear = 0;
    loop(world, 150)
    {
        resetworld(7);
        // The entries point at cubes of the previous world, so they go with it.
        cells.shrink(0);
        loopi(8)
        {
            ivec at(40 + 8 * rng.below(6), 40 + 8 * rng.below(6), 40 + 8 * rng.below(6));
            ivec co;
            int csize;
            cube &c = lookupcube(at.x, at.y, at.z, 8, co, csize);
            randcell(rng, c);
            newcubeext(c)->material = oraclemats[rng.below(sizeof(oraclemats))];
        }
        // every leaf of the region, with the faces it shows
        loop(x, 6) loop(y, 6) loop(z, 6)
        {
            ivec co;
            int csize;
            cube &c = lookupcube(40 + 8 * x, 40 + 8 * y, 40 + 8 * z, 8, co, csize);
            if(isempty(c) && !cubematerial(c)) continue;
            // Visibility depends on the neighbours, so it is worked out here, after all the cells
            // have been placed.
            uchar vis = 0;
            loopi(6) if(visibleface(c, i, co.x, co.y, co.z, csize)) vis |= 1 << i;
            newcubeext(c)->visible = vis;
            hullcell &h = cells.add();
            h.c = &c;
            h.co = co;
            h.size = csize;
        }
        loop(body, 25)
        {
            physent d;
            vec at = vec(64, 64, 64);
            // Offsets from -6 to 14 around a cell 8 wide put the body inside it or within 6 units
            // of it, where the answer is worth checking.
            if(cells.length()) at = vec(cells[rng.below(cells.length())].co).add(vec(frand(rng, -6, 14), frand(rng, -6, 14), frand(rng, -6, 14)));
            randbody(rng, d, at);
            d.type = rng.below(5);
            d.collidetype = rng.below(3);
            // the query box and the bounding checks use the radius for every shape
            if(d.collidetype != CSHAPE_ELLIPSE) d.radius = sqrtf(d.xradius * d.xradius + d.yradius * d.yradius);
            // The same split as in the margins table: these bodies take the plain test, without
            // depth limits.
            bool exact = d.collidetype == CSHAPE_ORIENTED || (d.collidetype == CSHAPE_ELLIPSE && d.type > DYN_MOVABLE);
            // the effective shape of every cell for this body
            bool anydeep = false, allclear = true, fuzzyused = false;
            bodysamples(d, samples);
            loopi(cells.length())
            {
                hullcell &h = cells[i];
                uchar mat = cubematerial(*h.c), clip = mat & MATF_CLIP;
                // Repeats the rules of the material table above: a forced cell blocks as a full
                // cube, whatever its geometry.
                bool forced = (clip == MAT_CLIP && (d.type <= DYN_MOVABLE || (mat & MATF_VOLUME) == MAT_GLASS)) ||
                              (clip == MAT_GAMECLIP && d.type == DYN_MONSTER);
                if(clip == MAT_NOCLIP || (!forced && isempty(*h.c))) { h.planes.setsize(0); continue; }
                // cells well beyond the body's bounds are clear of it
                float reach = max(d.radius, max(d.xradius, d.yradius)) * 1.5f + 3;
                if(d.pos.x + reach < h.co.x || d.pos.x - reach > h.co.x + h.size || d.pos.y + reach < h.co.y || d.pos.y - reach > h.co.y + h.size ||
                   d.pos.z + d.aboveeye + 3 < h.co.z || d.pos.z - d.eyeheight - 3 > h.co.z + h.size)
                {
                    h.planes.setsize(0);
                    continue;
                }
                // A forced cell takes the corners of the whole cube, since its own faces may be
                // empty or deformed.
                h.solid = forced || isentirelysolid(*h.c);
                if(h.solid) loopj(8) h.pts[j] = vec(ivec(j, h.co, h.size));
                else leafcorners(*h.c, h.co, h.size, h.pts);
                hullof(h);
                // A box against a full cell is not counted, so a clear box blocked there is
                // reported as an error.
                if(!h.solid || d.collidetype != CSHAPE_BOX) fuzzyused |= !exact;
                // One sample more than 0.05 inside proves a real overlap, beyond what rounding
                // explains.
                loopj(samples.length()) if(hulldist(h, samples[j]) < -0.05f) { anydeep = true; break; }
                // Samples are spaced apart, so the body may be nearer to the cell than its nearest
                // sample; 2.5 units of slack allow for that. A body in between, neither proven
                // deep nor far enough away, is not judged at all.
                if(planegap(d, h) <= 0.05f)
                {
                    float mind = 1e10f;
                    loopj(samples.length()) mind = min(mind, hulldist(h, samples[j]));
                    if(mind <= 0.05f + 2.5f) allclear = false;
                }
            }
            bool result = collide(&d, vec(0, 0, 0), 0, false);
            if(anydeep)
            {
                deep++;
                // Deep bodies may pass because of hidden faces or the depth limits, but then
                // inside has to report the overlap.
                EXPECT_TRUE(!result || inside) << "deep overlap passed: world " << world << " body " << body;
            }
            if(allclear && !anydeep)
            {
                clear++;
                if(!result)
                {
                    // The fuzzy test may block a body that is really clear, but just where no face
                    // normal parts it from some cell. A block in spite of a parting face normal,
                    // or from another test, is an error.
                    EXPECT_TRUE(fuzzyused) << "clear body blocked: world " << world << " body " << body << " shape " << int(d.collidetype);
                    bool unseparated = false;
                    loopi(cells.length()) if(cells[i].planes.length() && !facenormalseparates(d, cells[i])) unseparated = true;
                    EXPECT_TRUE(unseparated) << "blocked though a face normal separates: world " << world << " body " << body;
                }
            }
            // Stops at the first bad body instead of reporting thousands that share its cause.
            if(HasFailure()) return;
        }
    }
    // Of 3750 bodies, more than 500 must be judged each way; otherwise the test could succeed by
    // leaving nearly all of them undecided.
    EXPECT_GT(deep, 500);
    EXPECT_GT(clear, 500);
}

} // namespace
