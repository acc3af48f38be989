// Movable objects on the items map with the real physics: barrels that a
// strong hit blows up and that set each other off, the push of a hit,
// platforms on command, an elevator turning at the ceiling, riders, and
// no movables outside the single-player modes.
#include "itemstest.h"
#include "monster.h"

namespace {

using namespace game;

// an open stretch of the room's floor
const vec open(560, 480, 512);

struct MovableTest : ItemsMapTest
{
    void SetUp() override
    {
        ItemsMapTest::SetUp();
        standat(vec(itemslo.x + 24, itemslo.y + 24, 512));
        player1->health = player1->maxhealth = 100;
        player1->armour = 0;
        setvar("maxbarreldebris", 0);
    }
    void TearDown() override
    {
        // clearmovables builds the movables of the current mode from the entities, so the mode has
        // to be 0 for it to leave none.
        gamemode = 0;
        clearmovables();
        clearmonsters();
        ItemsMapTest::TearDown();
    }
    // What a3 and a4 mean depends on the type: weight and health for a barrel, tag and speed for a
    // platform. A barrel with both at 0 gets weight 25 and health 50.
    static void addent(int type, const vec &o, int a1, int a2, int a3, int a4 = 0)
    {
        extentity &e = *entities::newentity();
        e.type = type;
        e.o = o;
        e.attr1 = a1; e.attr2 = a2; e.attr3 = a3; e.attr4 = a4; e.attr5 = 0;
        entities::getents().add(&e);
    }
    static void frames(int ms, int step = 10)
    {
        for(int t = 0; t < ms; t += step)
        {
            lastmillis += step;
            physicsframe();
            updatemovables(step);
        }
    }
    static int scorches()
    {
        int n = 0;
        const vector<seendecal> &d = seendecals();
        loopv(d) if(d[i].type == DECAL_SCORCH) n++;
        return n;
    }
};

TEST_F(MovableTest, BarrelExplodesToARocketOrRifleHitNotAPistolShot)
{
    struct { int damage, gun; bool explodes; } cases[] = {
        { 120, GUN_ROCKETLAUNCHER, true }, { 100, GUN_RIFLE, true }, { 25, GUN_PISTOL, false },
    };
    addent(ET_BARREL, open, 0, 0, 0, 0);
    for(auto &c : cases)
    {
        // Builds a new barrel from the same entity, so one case's damage doesn't reach the next.
        clearmovables();
        ASSERT_EQ(1, movables.length());
        movable *b = movables[0];
        EXPECT_EQ(50, b->health);
        EXPECT_EQ(25, b->weight);
        hitmovable(c.damage, b, player1, vec(0, 0, 0), c.gun);
        EXPECT_EQ(c.explodes ? ES_DEAD : ES_ALIVE, b->state) << c.damage;
        EXPECT_EQ(0, b->exploding);
        EXPECT_EQ(0, scorches());
    }
}

TEST_F(MovableTest, ChainedBarrelGoesOff200msLaterAndOnlyItScorches)
{
    addent(ET_BARREL, open, 0, 0, 0, 0);
    addent(ET_BARREL, vec(open).add(vec(16, 0, 0)), 0, 0, 0, 0);
    clearmovables();
    ASSERT_EQ(2, movables.length());
    movable *first = movables[0], *second = movables[1];
    hitmovable(100, first, player1, vec(0, 0, 0), GUN_RIFLE);
    EXPECT_EQ(ES_DEAD, first->state);
    ASSERT_EQ(ES_ALIVE, second->state);
    // exploding holds the time at which a barrel that was set off blows up, and 0 without one. The
    // 190 ms below stop 10 ms before it, and the next frame reaches it exactly.
    EXPECT_EQ(lastmillis + 200, second->exploding);
    // set off, it takes no more damage
    int health = second->health;
    hitmovable(100, second, player1, vec(0, 0, 0), GUN_RIFLE);
    EXPECT_EQ(health, second->health);
    EXPECT_EQ(ES_ALIVE, second->state);
    frames(190);
    EXPECT_EQ(ES_ALIVE, second->state);
    EXPECT_EQ(0, scorches());
    frames(10);
    EXPECT_EQ(ES_DEAD, second->state);
    EXPECT_EQ(1, scorches());
}

TEST_F(MovableTest, ChainBlastIsCreditedToTheLocalPlayer)
{
    // the monster out of the first blast's reach, inside the second's
    addent(ET_BARREL, open, 0, 0, 0, 0);
    addent(ET_BARREL, vec(open).add(vec(32, 0, 0)), 0, 0, 0, 0);
    clearmovables();
    monster *m = new monster(5, 0, 0, MSTATE_HOME, 0, 0);
    // This is 62 from the first barrel and 30 from the second, so the damage checked below can
    // only come from the second blast.
    m->pos = m->newpos = vec(open).add(vec(62, 0, m->eyeheight));
    m->health = 100000;
    monsters.add(m);
    // The monster was placed by hand, so its position has to be entered in the cache before the
    // blasts look for it.
    updatedynentcache(m);
    hitmovable(100, movables[0], player1, vec(0, 0, 0), GUN_RIFLE);
    ASSERT_NE(0, movables[1]->exploding);
    EXPECT_EQ(100000, m->health);
    int dealt = player1->totaldamage;
    frames(200);
    ASSERT_EQ(ES_DEAD, movables[1]->state);
    EXPECT_LT(m->health, 100000);
    EXPECT_GT(player1->totaldamage, dealt);
    EXPECT_EQ(player1, m->enemy);
}

// The expected values fit 80 * damage / weight in whole numbers: 4000 / 25 is 160 for the box, if
// its weight of 0 counts as 25, and 4000 / 90 is 44 for the barrel. Platforms and elevators aren't
// pushed.
TEST_F(MovableTest, HitsPushByDamageOverWeight)
{
    struct { int type, weight; float factor; } cases[] = {
        { ET_BOX, 0, 160 }, { ET_BARREL, 90, 44 }, { ET_PLATFORM, 0, 0 }, { ET_ELEVATOR, 0, 0 },
    };
    for(auto &c : cases)
    {
        clearents();
        // A health of 1000 lets the barrel live through the 50 damage, so that its push can be
        // measured.
        addent(c.type, open, 0, 0, c.type == ET_BARREL || c.type == ET_BOX ? c.weight : 3, c.type == ET_BARREL ? 1000 : 0);
        clearmovables();
        ASSERT_EQ(1, movables.length());
        movable *m = movables[0];
        m->vel = vec(0, 0, 0);
        hitmovable(50, m, player1, vec(1, 0, 0), GUN_PISTOL);
        EXPECT_FLOAT_EQ(c.factor, m->vel.x) << c.type;
    }
}

TEST_F(MovableTest, PlatformCommandMovesStopsAndReverses)
{
    // yaw 50 rounds to 45; a tagged one waits, an untagged one shuttles
    addent(ET_PLATFORM, open, 50, 0, 4, 10);
    addent(ET_PLATFORM, vec(open).add(vec(-80, 0, 0)), 0, 0, 0, -6);
    clearmovables();
    movable *tagged = movables[0], *untagged = movables[1];
    EXPECT_FLOAT_EQ(45, tagged->yaw);
    EXPECT_TRUE(tagged->vel.iszero());
    EXPECT_NEAR(-6, untagged->vel.y, 1e-4f);
    EXPECT_EQ(1000, tagged->weight);

    execute("platform 4 1");
    vec one = tagged->vel;
    EXPECT_NEAR(10, one.magnitude(), 1e-4f);
    // Stopped by hand, so that the next command has to set the velocity itself. Only the sign of
    // the number counts: 5 gives the same velocity as 1, and -3 the same speed backwards.
    tagged->vel = vec(0, 0, 0);
    execute("platform 4 5");
    EXPECT_EQ(one, tagged->vel);
    execute("platform 4 -3");
    EXPECT_EQ(vec(one).neg(), tagged->vel);
    execute("platform 4 0");
    EXPECT_TRUE(tagged->vel.iszero());
    // stop on an untagged one turns it round
    execute("platform 0 0");
    EXPECT_NEAR(6, untagged->vel.y, 1e-4f);
}

TEST_F(MovableTest, UntaggedElevatorTurnsAtTheCeilingWithinTheFrame)
{
    // the room's ceiling is at 576: the elevator's top starts 2 below it
    addent(ET_ELEVATOR, vec(open.x, open.y, 576 - 14 - 1 - 2), 0, 0, 0, 8);
    clearmovables();
    movable *e = movables[0];
    EXPECT_NEAR(8, e->vel.z, 1e-4f);
    float top = e->pos.z + e->aboveeye;
    // At speed 8, half a second is 4 units of travel with only 2 free above, so the turn falls
    // inside this one update. Without it the top would end at top + 4.
    lastmillis += 500;
    updatemovables(500);
    EXPECT_LT(e->vel.z, 0);
    EXPECT_LE(e->pos.z + e->aboveeye, 576.01f);
    EXPECT_LT(e->pos.z + e->aboveeye, top + 2);
}

TEST_F(MovableTest, PlatformCarriesItsRider)
{
    addent(ET_PLATFORM, open, 0, 0, 2, 20);
    clearmovables();
    movable *p = movables[0];
    standat(vec(p->pos.x, p->pos.y, p->pos.z + p->aboveeye));
    player1->physstate = MS_FLOOR;
    vec start = player1->pos;
    updatedynentcache(p);
    execute("platform 2 1");
    vec dir = p->vel;
    dir.normalize();
    frames(500);
    // Only movement along the platform's direction counts. At speed 20 the platform covers 10
    // units in 500 ms, so a rider that is carried passes 5 and one left behind fails.
    float moved = vec(player1->pos).sub(start).dot(dir);
    EXPECT_GT(moved, 5);
}

TEST_F(MovableTest, NoneOutsideTheSinglePlayerModes)
{
    addent(ET_BOX, open, 0, 0, 0);
    addent(ET_BARREL, vec(open).add(vec(20, 0, 0)), 0, 0, 0);
    gamemode = 0;
    clearmovables();
    EXPECT_EQ(0, movables.length());
    // The same two entities now give two movables, so the empty list above came from the mode.
    gamemode = -2;
    clearmovables();
    EXPECT_EQ(2, movables.length());
}

}
