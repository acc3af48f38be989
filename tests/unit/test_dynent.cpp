#include <gtest/gtest.h>
#include "physicstest.h"
#include "game.h"
#include "stubmodel.h"

namespace {

// the game's dynamic entities for one test: the local player, then these
struct dynentset
{
    vector<fpsent *> added;

    dynentset() { game::numdynents(); }
    ~dynentset()
    {
        game::players.setsize(1);
        added.deletecontents();
        cleardynentcache();
    }
    fpsent *add(const vec &pos, float radius)
    {
        fpsent *d = new fpsent;
        d->pos = pos;
        d->radius = d->xradius = d->yradius = radius;
        added.add(d);
        game::players.add(d);
        return d;
    }
};

static bool listed(const vector<physent *> &l, const physent *d) { return l.find(const_cast<physent *>(d)) >= 0; }

// the cells whose x or y index the covering range of a square gives
static void coverrange(float c, float r, int &lo, int &hi)
{
    lo = max(int(c - r), 0) >> dynentsize;
    hi = min(int(c + r), worldsize - 1) >> dynentsize;
}

static bool overlapscell(const physent *e, int x, int y)
{
    float cx = float(x << dynentsize), cy = float(y << dynentsize), s = float(1 << dynentsize);
    return cx < e->pos.x + e->radius && cx + s > e->pos.x - e->radius && cy < e->pos.y + e->radius && cy + s > e->pos.y - e->radius;
}

static bool coverscell(const vec &pos, float r, int x, int y)
{
    int x0, x1, y0, y1;
    coverrange(pos.x, r, x0, x1);
    coverrange(pos.y, r, y0, y1);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

TEST(DynentCache, ListsMatchABruteForceScanAfterRandomMoves)
{
    resetworld(10);
    dynentset set;
    game::players[0]->state = ES_DEAD;
    testrng rng(99);
    loopi(40)
    {
        dynent *d = set.add(vec(frand(rng, -20, 1040), frand(rng, -20, 1040), 500), frand(rng, 2, 40));
        if(rng.below(8) == 0) d->state = ES_SPECTATOR;
    }
    const int sizes[] = { 7, 4, 9, 12 };
    // every position each entity had since the last advance
    vector<vec> seen[41];
    for(int size : sizes)
    {
        setvar("dynentsize", size);
        ASSERT_EQ(size, dynentsize);
        loop(frame, 30)
        {
            if(frame) cleardynentcache();
            loopi(set.added.length()) { seen[i].setsize(0); seen[i].add(set.added[i]->pos); }
            loop(step, 20)
            {
                int n = rng.below(set.added.length());
                dynent *d = set.added[n];
                d->pos.add(vec(frand(rng, -60, 60), frand(rng, -60, 60), 0));
                if(d->state == ES_ALIVE) updatedynentcache(d);
                seen[n].add(d->pos);
                int cells = max(worldsize >> dynentsize, 1);
                int x = rng.below(cells), y = rng.below(cells);
                const vector<physent *> &l = checkdynentcache(x, y);
                loopi(set.added.length())
                {
                    dynent *e = set.added[i];
                    bool in = listed(l, e);
                    // everyone alive overlapping the cell now is listed
                    if(e->state == ES_ALIVE && overlapscell(e, x, y)) { EXPECT_TRUE(in) << "size " << size << " entity " << i; }
                    if(!in) continue;
                    EXPECT_EQ(ES_ALIVE, e->state);
                    // and everyone listed reached the cell at some time this frame
                    bool reached = false;
                    loopj(seen[i].length()) if(coverscell(seen[i][j], e->radius, x, y)) reached = true;
                    EXPECT_TRUE(reached) << "size " << size << " entity " << i;
                }
                EXPECT_FALSE(listed(l, game::players[0]));
                loopi(l.length()) loopj(i) EXPECT_NE(l[i], l[j]);
                if(HasFailure()) return;
            }
        }
    }
    setvar("dynentsize", 7);
}

static int slotof(int x, int y)
{
    int h = x ^ y;
    return int((uint(h >> 5) + (uint(h) << 5)) & 1023);
}

TEST(DynentCache, EdgesSlotsAndStaleCells)
{
    resetworld(12);
    dynentset set;
    setvar("dynentsize", 7);
    cleardynentcache();
    // a square that only touches the cell's low x edge is not in it
    dynent *edge = set.add(vec(128 - 10, 64, 0), 10);
    dynent *dead = set.add(vec(64, 64, 0), 10);
    dead->state = ES_DEAD;
    EXPECT_FALSE(listed(checkdynentcache(1, 0), edge));
    EXPECT_TRUE(listed(checkdynentcache(0, 0), edge));
    EXPECT_FALSE(listed(checkdynentcache(0, 0), dead));
    // the covering range still takes the touched cell: updates append there
    updatedynentcache(edge);
    EXPECT_TRUE(listed(checkdynentcache(1, 0), edge));
    updatedynentcache(edge);
    const vector<physent *> &l = checkdynentcache(0, 0);
    int count = 0;
    loopi(l.length()) if(l[i] == edge) count++;
    EXPECT_EQ(1, count);

    // two cells sharing a slot, looked up in turn, refill each time and stay right
    int ox = -1, oy = -1;
    for(int x = 0; x < 32 && ox < 0; x++) for(int y = 0; y < 32; y++) if((x || y) && slotof(x, y) == slotof(0, 0)) { ox = x; oy = y; break; }
    ASSERT_GE(ox, 0);
    dynent *far = set.add(vec(ox * 128 + 64.0f, oy * 128 + 64.0f, 0), 5);
    loopi(4)
    {
        EXPECT_TRUE(listed(checkdynentcache(0, 0), edge));
        EXPECT_FALSE(listed(checkdynentcache(0, 0), far));
        EXPECT_TRUE(listed(checkdynentcache(ox, oy), far));
        EXPECT_FALSE(listed(checkdynentcache(ox, oy), edge));
    }
    // a stale cell is left alone by updates and filled afresh when looked up
    checkdynentcache(2, 2);
    cleardynentcache();
    edge->pos = vec(300, 300, 0);
    updatedynentcache(edge);
    EXPECT_TRUE(listed(checkdynentcache(2, 2), edge));
    EXPECT_FALSE(listed(checkdynentcache(0, 0), edge));
    // setting the cell size makes every cell stale
    updatedynentcache(far);
    far->pos = vec(700, 700, 0);
    setvar("dynentsize", 7, true, false);
    EXPECT_FALSE(listed(checkdynentcache(ox, oy), far));
    // the covering range clamps to the world: a square just below 0 still
    // covers cell 0 (truncation toward zero) though a fill never lists it
    dynent *below = set.add(vec(-0.5f, 64, 0), 0.4f);
    EXPECT_FALSE(listed(checkdynentcache(0, 0), below));
    updatedynentcache(below);
    EXPECT_TRUE(listed(checkdynentcache(0, 0), below));
    // beyond the far edge the range ends at the last cell inside
    int last = (worldsize - 1) >> 7;
    dynent *beyond = set.add(vec(64, float(worldsize + 4), 0), 10);
    int y0, y1;
    coverrange(beyond->pos.y, beyond->radius, y0, y1);
    EXPECT_EQ(last, y0);
    EXPECT_EQ(last, y1);
    EXPECT_TRUE(listed(checkdynentcache(0, last), beyond));
}

TEST(DynentCache, CounterWrapsPastZeroAndZeroIsNeverCurrent)
{
    resetworld(10);
    dynentset set;
    dynent *a = set.add(vec(10, 10, 0), 4);
    // as at start-up: nothing advanced yet, every stamp zero
    dynentframe = 0;
    loopi(DYNENTCACHESIZE) dynentcache[i].frame = 0;
    EXPECT_TRUE(listed(checkdynentcache(0, 0), a));
    dynentframe = 0xFFFFFFFFu;
    cleardynentcache();
    EXPECT_EQ(1u, dynentframe);
    loopi(DYNENTCACHESIZE) EXPECT_EQ(0u, dynentcache[i].frame);
    EXPECT_TRUE(listed(checkdynentcache(0, 0), a));
}

// ---- entity against entity ----

static physent mover(const vec &pos, int type = DYN_PLAYER)
{
    physent d;
    d.pos = pos;
    d.radius = d.xradius = d.yradius = 4;
    d.type = type;
    return d;
}

struct EllipseCase { const char *what; int type; vec obstacle; vec dir; bool clear; vec wall; bool inside; };

TEST(EntityCollision, EllipsesAtContactAndByHeight)
{
    // mover: feet 0, eye 14, top 15, radius 4; obstacle radius 4, 1 above and 14 below its centre
    const float H = 15;
    const EllipseCase cases[] = {
        { "side by side, touching", DYN_PLAYER, vec(8, 0, 14), vec(1, 0, 0), true, vec(0, 0, 0), false },
        { "resting exactly on top", DYN_PLAYER, vec(0, 0, -1), vec(0, 0, -1), true, vec(0, 0, 0), false },
        { "touching from below", DYN_PLAYER, vec(0, 0, 15 + 14), vec(0, 0, 1), true, vec(0, 0, 0), false },
        { "walking into its side", DYN_PLAYER, vec(7, 0, 14), vec(1, 0, 0), false, vec(-1, 0, 0), false },
        { "walking away from it", DYN_PLAYER, vec(7, 0, 14), vec(-1, 0, 0), true, vec(0, 0, 0), true },
        { "no movement: side", DYN_PLAYER, vec(0, 7, 14), vec(0, 0, 0), false, vec(0, -1, 0), false },
        { "rising a quarter into it", DYN_PLAYER, vec(1, 0, 15 + 14 - H / 4), vec(0, 0, 1), false, vec(0, 0, -1), false },
        { "rising deeper than a quarter", DYN_PLAYER, vec(1, 0, 15 + 14 - H / 4 - 0.25f), vec(0, 0, 1), true, vec(0, 0, 0), true },
        { "sinking a third onto it", DYN_PLAYER, vec(1, 0, -1 + H / 3), vec(0, 0, -1), false, vec(0, 0, 1), false },
        { "sinking deeper than a third", DYN_PLAYER, vec(1, 0, -1 + H / 3 + 0.25f), vec(0, 0, -1), true, vec(0, 0, 0), true },
        { "monster like a player", DYN_MONSTER, vec(1, 0, -1 + H / 3 + 0.25f), vec(0, 0, -1), true, vec(0, 0, 0), true },
        { "movable at any depth", DYN_MOVABLE, vec(1, 0, 8), vec(0, 0, -1), false, vec(0, 0, 1), false },
        { "bouncer at any depth", DYN_BOUNCER, vec(1, 0, 22), vec(0, 0, 1), false, vec(0, 0, -1), false },
        { "no movement: top", DYN_PLAYER, vec(1, 0, 6), vec(0, 0, 0), false, vec(0, 0, 1), false },
    };
    for(const EllipseCase &c : cases)
    {
        physent d = mover(vec(0, 0, 14), c.type);
        inside = false;
        wall = vec(0, 0, 0);
        EXPECT_EQ(c.clear, ellipsecollide(&d, c.dir, c.obstacle, vec(0, 0, 0), 0, 4, 4, 1, 14)) << c.what;
        if(!c.clear) { EXPECT_NEAR(c.wall.x, wall.x, 1e-5f) << c.what; EXPECT_NEAR(c.wall.y, wall.y, 1e-5f) << c.what; EXPECT_EQ(c.wall.z, wall.z) << c.what; }
        EXPECT_EQ(c.inside, inside) << c.what;
    }
    // elliptic reach: 2 wide along its turned x, 6 along y
    physent d = mover(vec(0, 0, 14));
    d.xradius = 2;
    d.yradius = 6;
    EXPECT_TRUE(ellipsecollide(&d, vec(0, 0, 0), vec(0, 6.1f, 14), vec(0, 0, 0), 0, 0.1f, 0.1f, 1, 14)) << "x half-extent along y at yaw 0";
    EXPECT_FALSE(ellipsecollide(&d, vec(0, 0, 0), vec(6, 0, 14), vec(0, 0, 0), 0, 0.1f, 0.1f, 1, 14));
    d.yaw = 90;
    EXPECT_FALSE(ellipsecollide(&d, vec(0, 0, 0), vec(0, 6, 14), vec(0, 0, 0), 0, 0.1f, 0.1f, 1, 14));
}

TEST(EntityCollision, RectanglesOfTurnedBoxes)
{
    physent d = mover(vec(0, 0, 14));
    // a 10 x 2 box turned by 90: 2 along x, 10 along y
    EXPECT_TRUE(ellipserectcollide(&d, vec(1, 0, 0), vec(6.5f, 0, 14), vec(0, 0, 0), 90, 10, 2, 1, 14));
    EXPECT_FALSE(ellipserectcollide(&d, vec(1, 0, 0), vec(5.5f, 0, 14), vec(0, 0, 0), 90, 10, 2, 1, 14));
    EXPECT_NEAR(-1, wall.x, 1e-5f);
    EXPECT_NEAR(0, wall.y, 1e-5f);
    // a mover inside the rectangle's x and y range: only the vertical rule decides
    inside = false;
    EXPECT_TRUE(ellipserectcollide(&d, vec(1, 0, 0), vec(0, 0, 20), vec(0, 0, 0), 0, 10, 10, 1, 14));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(ellipserectcollide(&d, vec(0, 0, 0), vec(0, 0, 20), vec(0, 0, 0), 0, 10, 10, 1, 14));
    EXPECT_EQ(vec(0, 0, -1), wall);
    // the centre offset turns with the yaw
    EXPECT_FALSE(ellipserectcollide(&d, vec(0, 0, 0), vec(0, -20, 14), vec(20, 0, 0), 90, 1, 1, 1, 14));
    EXPECT_TRUE(ellipserectcollide(&d, vec(0, 0, 0), vec(0, -20, 14), vec(20, 0, 0), 0, 1, 1, 1, 14));
}

TEST(EntityCollision, PlayersBlockByTheirShapePair)
{
    resetworld(10);
    dynentset set;
    dynent *o = set.add(vec(100, 100, 14), 6);
    o->xradius = 2;
    o->yradius = 2;
    cleardynentcache();
    physent d = mover(vec(100 + 4 + 4.5f, 100, 14));
    // box against box: the half-extents; against others: the radius
    d.collidetype = CSHAPE_BOX;
    loop(oshape, 3)
    {
        o->collidetype = oshape;
        bool clear = collide(&d, vec(-1, 0, 0), 0, true);
        EXPECT_EQ(oshape == CSHAPE_BOX, clear) << oshape;
        if(!clear) { EXPECT_EQ(o, hitplayer); }
    }
    // ellipse against ellipse: the elliptic reach
    d.collidetype = CSHAPE_ELLIPSE;
    o->collidetype = CSHAPE_ELLIPSE;
    EXPECT_TRUE(collide(&d, vec(-1, 0, 0), 0, true));
    d.pos.x = 100 + 4 + 1.5f;
    EXPECT_FALSE(collide(&d, vec(-1, 0, 0), 0, true));
    EXPECT_EQ(vec(1, 0, 0), wall);
    EXPECT_EQ(o, hitplayer);
    // not with entities asked: clear
    EXPECT_TRUE(collide(&d, vec(-1, 0, 0), 0, false));
    EXPECT_TRUE(NULL == hitplayer);
    // oriented movers through the portal test, the wall from the obstacle's face
    d.collidetype = CSHAPE_ORIENTED;
    d.xradius = d.yradius = 3;
    d.pos.x = 100 + 2 + 3 - 1;
    loop(oshape, 3)
    {
        o->collidetype = oshape;
        EXPECT_FALSE(collide(&d, vec(-1, 0, 0), 0, true)) << oshape;
        EXPECT_GT(wall.x, 0.9f) << oshape;
        EXPECT_NEAR(0, wall.z, 1e-4f) << oshape;
        inside = false;
        EXPECT_TRUE(collide(&d, vec(1, 0, 0), 0, true)) << "moving away: " << oshape;
        EXPECT_TRUE(inside) << oshape;
    }
    // cameras and the dead never meet entities, nor does an entity meet itself
    d.type = DYN_CAMERA;
    EXPECT_TRUE(collide(&d, vec(-1, 0, 0), 0, true));
    d.type = DYN_PLAYER;
    d.state = ES_DEAD;
    EXPECT_TRUE(collide(&d, vec(-1, 0, 0), 0, true));
    o->collidetype = CSHAPE_ELLIPSE;
    EXPECT_TRUE(plcollide(o, vec(0, 0, 0)));
}

TEST(EntityCollision, SphereOverlapAndMovingOutOfTheWay)
{
    resetworld(10);
    dynentset set;
    dynent *o = set.add(vec(100, 100, 50), 5);
    dynent *ghost = set.add(vec(200, 200, 50), 5);
    ghost->state = ES_SPECTATOR;
    cleardynentcache();
    EXPECT_FALSE(overlapsdynent(vec(110, 100, 50), 5)) << "touching bounding spheres";
    EXPECT_TRUE(overlapsdynent(vec(109.9f, 100, 50), 5));
    EXPECT_FALSE(overlapsdynent(vec(200, 200, 50), 5));

    // a bouncer thrown from inside the thrower's grown box ends on its face
    physent b;
    b.radius = 1;
    b.eyeheight = b.aboveeye = 1;
    b.pos = vec(100, 100, 50);
    avoidcollision(&b, vec(1, 0, 0), o, 0.1f);
    EXPECT_FLOAT_EQ(100 + 6 + 0.1f, b.pos.x);
    vec before = b.pos;
    avoidcollision(&b, vec(1, 0, 0), o, 0.1f);
    EXPECT_EQ(before, b.pos) << "on the face is not strictly inside";
    b.pos = vec(100, 100, 50);
    avoidcollision(&b, vec(0, 0, 0), o, 0.1f);
    EXPECT_EQ(vec(100, 100, 50), b.pos);
    avoidcollision(&b, vec(0, 0.6f, 0.8f), o, 0.1f);
    EXPECT_NEAR(50 + 1 + 1 + 0.1f, b.pos.z, 1e-4f);
    EXPECT_NEAR(100 + 2.1f * 0.6f / 0.8f, b.pos.y, 1e-4f);
}

// ---- map models ----

struct RotCase { int yaw; vec center, radius; };

TEST(MapModelCollision, BoxesTurnInFifteenDegreeSteps)
{
    const vec c(4, 1, 2), r(3, 1, 5);
    float c15 = cosf(15 * RAD), s15 = sinf(15 * RAD);
    const RotCase cases[] = {
        { 7, c, r },
        { -7, c, r },
        { 359, c, r },
        { 8, vec(c15 * 4 - s15 * 1, c15 * 1 + s15 * 4, 2), vec(c15 * 3 + s15 * 1, c15 * 1 + s15 * 3, 5) },
        { 90, vec(-1, 4, 2), vec(1, 3, 5) },
        { 450, vec(-1, 4, 2), vec(1, 3, 5) },
        { -8, vec(c15 * 4 + s15 * 1, c15 * 1 - s15 * 4, 2), vec(c15 * 3 + s15 * 1, c15 * 1 + s15 * 3, 5) },
        { -23, vec(cosf(30 * RAD) * 4 + sinf(30 * RAD), cosf(30 * RAD) - sinf(30 * RAD) * 4, 2),
               vec(cosf(30 * RAD) * 3 + sinf(30 * RAD), cosf(30 * RAD) + sinf(30 * RAD) * 3, 5) },
        { 180, vec(-4, -1, 2), r },
        { -360, c, r },
    };
    for(const RotCase &k : cases)
    {
        vec center = c, radius = r;
        rotatebb(center, radius, k.yaw);
        loopi(3)
        {
            EXPECT_NEAR(k.center[i], center[i], 1e-5f) << k.yaw;
            EXPECT_NEAR(k.radius[i], radius[i], 1e-5f) << k.yaw;
        }
    }
    // exact quarter turns: no rounding residue in the swapped extents
    vec center = c, radius = r;
    rotatebb(center, radius, 90);
    EXPECT_EQ(vec(1, 3, 5), radius);
    EXPECT_EQ(vec(-1, 4, 2), center);
}

struct boxmodel : stubmodel
{
    vec c, r;
    int calls;

    boxmodel(const vec &c, const vec &r) : c(c), r(r), calls(0) {}
    void calcbb(int frame, vec &center, vec &radius) override
    {
        (void)frame;
        calls++;
        center = c;
        radius = r;
    }
};

// one map-model entity with its model in slot 0
struct modelscene
{
    boxmodel mdl;
    octaentities oe;

    modelscene(const vec &c, const vec &r, const vec &at, int yaw) : mdl(c, r), oe(ivec(0, 0, 0), 1024)
    {
        mapmodelinfo &mmi = mapmodels.add();
        copystring(mmi.name, "test");
        mmi.m = &mdl;
        extentity *e = entities::newentity();
        e->type = ET_MAPMODEL;
        e->o = at;
        e->attr1 = yaw;
        e->attr2 = 0;
        entities::getents().add(e);
        oe.mapmodels.add(entities::getents().length() - 1);
    }
    ~modelscene()
    {
        mapmodels.setsize(0);
        entities::clearents();
    }
    extentity &ent() { return *entities::getents().last(); }
};

TEST(MapModelCollision, FlagsBoundsAndShapes)
{
    resetworld(10);
    entities::clearents();
    // a 4 x 1 model box centred 6 along its x, 10 high around its centre
    modelscene s(vec(6, 0, 5), vec(4, 1, 5), vec(100, 100, 0), 90);
    physent d = mover(vec(100, 106, 14));
    d.radius = 0.5f;
    d.xradius = d.yradius = 0.5f;
    // box and ellipse movers meet the offset turned by the yaw: around (100, 106)
    d.collidetype = CSHAPE_BOX;
    EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe));
    EXPECT_EQ(1, s.mdl.calls);
    d.collidetype = CSHAPE_ELLIPSE;
    EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe));
    // the oriented mover meets it at the unturned offset: around (106, 100)
    d.collidetype = CSHAPE_ORIENTED;
    EXPECT_TRUE(mmcollide(&d, vec(0, 0, 0), s.oe));
    d.pos = vec(106, 100, 14);
    EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe));
    EXPECT_EQ(1, s.mdl.calls) << "the bounds are kept";
    s.mdl.ellipsecollide = true;
    EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe));
    EXPECT_TRUE(mmcollide(&d, vec(0, 0, 1), s.oe));
    EXPECT_TRUE(inside);

    // no collision flag, or no-collide entity: never blocks
    s.mdl.collide = false;
    EXPECT_TRUE(mmcollide(&d, vec(0, 0, 0), s.oe));
    s.mdl.collide = true;
    s.ent().flags |= ENTFLAG_NOCOLLIDE;
    EXPECT_TRUE(mmcollide(&d, vec(0, 0, 0), s.oe));
    s.ent().flags = 0;

    // a collision radius centres the shape on the entity
    s.mdl.ellipsecollide = false;
    s.mdl.collideradius = 2;
    loop(shape, 3)
    {
        d.collidetype = shape;
        d.pos = vec(100, 100, 14);
        EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe)) << shape;
        d.pos = vec(106, 100, 14);
        EXPECT_TRUE(mmcollide(&d, vec(0, 0, 0), s.oe)) << shape;
    }
    // a collision height: from the entity's position up
    s.mdl.collideheight = 4;
    d.collidetype = CSHAPE_BOX;
    d.pos = vec(100, 100, 4 + 14 + 0.1f);
    EXPECT_TRUE(mmcollide(&d, vec(0, 0, 0), s.oe));
    d.pos.z -= 0.2f;
    EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe));
}

TEST(MapModelCollision, NegativeYawsRoundApartForBoxMovers)
{
    resetworld(10);
    entities::clearents();
    // long along x: at yaw -8 the ellipse and oriented movers see it unturned,
    // box movers the box around it turned by -15 (5.66 to either side in y)
    modelscene s(vec(0, 0, 5), vec(20, 0.5f, 5), vec(100, 100, 0), -8);
    physent d = mover(vec(119, 100 - 5.2f, 14));
    d.radius = d.xradius = d.yradius = 1;
    d.collidetype = CSHAPE_BOX;
    EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe)) << "box mover: turned by -15";
    d.collidetype = CSHAPE_ELLIPSE;
    EXPECT_TRUE(mmcollide(&d, vec(0, 0, 0), s.oe)) << "ellipse mover: unturned";
    d.collidetype = CSHAPE_ORIENTED;
    EXPECT_TRUE(mmcollide(&d, vec(0, 0, 0), s.oe)) << "oriented mover: unturned";
    d.pos.y = 100;
    loop(shape, 3)
    {
        d.collidetype = shape;
        EXPECT_FALSE(mmcollide(&d, vec(0, 0, 0), s.oe)) << shape;
    }
    // through the world test: the map model listed in an octree node
    d.collidetype = CSHAPE_ELLIPSE;
    s.ent().attr1 = 0;
    addentity(entities::getents().length() - 1);
    EXPECT_FALSE(collide(&d, vec(0, 0, 0), 0, false));
    d.pos = vec(100, 130, 14);
    EXPECT_TRUE(collide(&d, vec(0, 0, 0), 0, false));
}

} // namespace
