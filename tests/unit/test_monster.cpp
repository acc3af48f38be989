// Single-player monsters on the items map with the real physics and rays:
// the classic map's sleepers and the kill count to the cleared map, the
// invasion's timing, how often a monster attacks, anger, waking, resting,
// and the score summary with its best score.
#include "itemstest.h"
#include "monster.h"
#include <cmath>

namespace {

using namespace game;

// an open stretch of the room's floor
const vec open(560, 480, 512);

// The player waits in a corner of the room, and the random numbers start from a fixed seed so that
// a run repeats. A test that needs the player elsewhere moves it.
struct MonsterTest : ItemsMapTest
{
    void SetUp() override
    {
        ItemsMapTest::SetUp();
        standat(vec(itemslo.x + 24, itemslo.y + 24, 512));
        player1->health = player1->maxhealth = 100;
        player1->frags = player1->deaths = 0;
        setvar("skill", 3);
        setvar("killsendsp", 1);
        seedMT(1);
    }
    void TearDown() override
    {
        // clearmonsters also sets up the monsters of the current mode, so the mode is left first;
        // otherwise the clear could fill the list again.
        gamemode = 0;
        clearmonsters();
        ItemsMapTest::TearDown();
    }
    // For ET_MONSTER the tests use a2 as the kind and a3 as the tag. The entity is only a spawn
    // point: clearmonsters makes the monster from it.
    static void addent(int type, const vec &o, int a1, int a2, int a3, int a4 = 0)
    {
        extentity &e = *entities::newentity();
        e.type = type;
        e.o = o;
        e.attr1 = a1; e.attr2 = a2; e.attr3 = a3; e.attr4 = a4; e.attr5 = 0;
        entities::getents().add(&e);
    }
    // a living monster of a kind with its eye at a point, hunting the player
    static monster *monsterat(int kind, const vec &eye, int state)
    {
        monster *m = new monster(kind, 0, 0, MSTATE_SLEEP, 0, 0);
        m->monsterstate = state;
        m->pos = m->newpos = eye;
        m->physstate = MS_FLOOR;
        monsters.add(m);
        return m;
    }
    // Time moves on before physics and monsters run, and in whole steps, so a length that isn't a
    // multiple of step runs over: 15 ms gives 20.
    static void frames(int ms, int step = 10)
    {
        for(int t = 0; t < ms; t += step)
        {
            lastmillis += step;
            physicsframe();
            updatemonsters(step);
        }
    }
};

TEST_F(MonsterTest, ClassicMapCountsItsSleepersDownToTheClearedMap)
{
    // twelve sleeping biters in two rows, one with a kind past the table
    loopi(12) addent(ET_MONSTER, vec(420 + (i % 6) * 40, 500 + (i / 6) * 40, 512), 0, i == 11 ? 9 : 5, 7);
    clearmonsters();
    ASSERT_EQ(12, monsters.length());
    EXPECT_EQ(12, monstertotal);
    EXPECT_TRUE(said("warning: unknown monster in spawn: 9"));
    EXPECT_EQ(0, monsters[11]->mtype);
    EXPECT_EQ(5, monsters[0]->mtype);
    loopv(monsters) EXPECT_EQ(MSTATE_SLEEP, monsters[i]->monsterstate);
    // lifted from the entity's foot position by the eye height
    EXPECT_NEAR(512 + monsters[0]->eyeheight, monsters[0]->pos.z, 1);
    // The second argument picks the living (0), the dead (1) or both (2), as the counts after the
    // kills show.
    EXPECT_EQ(12, nummonsters(7, 0));

    alias("monster_dead_7", "deadcount = (+ $deadcount 1)");
    alias("deadcount", "0");
    loopi(12)
    {
        clearconsole();
        hitmonster(1000, monsters[i], player1, vec(0, 0, 0), GUN_RIFLE);
        EXPECT_EQ(ES_DEAD, monsters[i]->state);
        // i == 6 is the seventh kill, and 12 - 7 leaves 5.
        if(i == 6) { EXPECT_TRUE(said("\f2only 5 monster(s) remaining")); }
    }
    EXPECT_EQ(12, numkilled);
    EXPECT_EQ(12, player1->frags);
    EXPECT_EQ(12, nummonsters(7, 1));
    EXPECT_EQ(0, nummonsters(7, 0));
    EXPECT_EQ(12, nummonsters(7, 2));
    EXPECT_EQ(0, nummonsters(8, 2));
    EXPECT_STREQ("12", getalias("deadcount"));

    updatemonsters(10);
    EXPECT_TRUE(said("\f2you have cleared the map!"));
    EXPECT_EQ(1, messages(MSG_FORCE_INTERMISSION));
    // the map ends once
    updatemonsters(10);
    EXPECT_EQ(1, messages(MSG_FORCE_INTERMISSION));
}

// A spawn comes once its time has passed, not when it is reached. With frames of 10 ms there is
// nothing at 10000, the first monster at 10010 and the next one 1010 later.
TEST_F(MonsterTest, InvasionBeginsAfterTenSecondsOnePerSecond)
{
    gamemode = -2;
    clearmonsters();
    EXPECT_EQ(30, monstertotal);
    EXPECT_EQ(30, spawnremain);
    frames(10000);
    EXPECT_EQ(0, monsters.length());
    EXPECT_FALSE(said("\f2The invasion has begun!"));
    frames(10);
    EXPECT_EQ(1, monsters.length());
    EXPECT_TRUE(said("\f2The invasion has begun!"));
    EXPECT_EQ(1, played(SND_INVASION));
    EXPECT_EQ(MSTATE_SEARCH, monsters[0]->monsterstate);
    // the next once a second has passed, thirty in all
    frames(1000);
    EXPECT_EQ(1, monsters.length());
    frames(10);
    EXPECT_EQ(2, monsters.length());
    // Two are out, and the other 28 take 1010 ms each with these frames.
    frames(28 * 1010);
    EXPECT_EQ(30, monsters.length());
    EXPECT_EQ(0, spawnremain);
    frames(3000);
    EXPECT_EQ(30, monsters.length());
    EXPECT_EQ(1, saidcount("\f2The invasion has begun!"));
}

TEST_F(MonsterTest, ChanceOfAttackByDistanceAndGun)
{
    struct { int kind; float dist; int onein; } cases[] = {
        { 5, 25, 0 },     // a biter too far to bite keeps homing
        { 5, 15, 2 },
        { 1, 120, 6 },    // capped at 6
        { 3, 120, 11 },   // the rifle has no cap
    };
    for(auto &c : cases)
    {
        monster *m = monsterat(c.kind, vec(open).add(vec(0, 0, 14)), MSTATE_HOME);
        player1->pos = vec(m->pos).add(vec(c.dist, 0, 0));
        player1->state = ES_ALIVE;
        // Enough trials for the rarest case: 1 in 11 gives 400 expected attacks, and 4 * sqrt(400)
        // allows 80 either way.
        const int trials = 4400;
        int attacks = 0;
        loopi(trials)
        {
            // A seed for each trial gives the same count in each run, however many random numbers
            // the trial before used up.
            seedMT(1000 + i);
            m->monsterstate = MSTATE_HOME;
            m->trigger = lastmillis - 1;
            m->vel = vec(0, 0, 0);
            m->pos = m->newpos = vec(open).add(vec(0, 0, 14));
            m->monsteraction(0);
            if(m->monsterstate == MSTATE_AIMING) attacks++;
            else EXPECT_EQ(MSTATE_HOME, m->monsterstate);
        }
        if(!c.onein) EXPECT_EQ(0, attacks) << c.kind;
        else
        {
            float expected = float(trials) / c.onein;
            EXPECT_NEAR(expected, attacks, 4 * sqrtf(expected)) << c.kind << " at " << c.dist;
        }
        // With gamemode 0 the clear leaves no monsters behind; -3 is then put back for the next
        // case.
        gamemode = 0;
        clearmonsters();
        gamemode = -3;
    }
}

TEST_F(MonsterTest, AngerIsHalvedWithinAKind)
{
    // An attacker of the victim's own kind has to hit twice before the victim turns on it, one of
    // another kind only once.
    struct { int attackerkind; int hitsuntilturn; } cases[] = { { 5, 2 }, { 0, 1 } };
    for(auto &c : cases)
    {
        monster *m = monsterat(5, vec(open).add(vec(0, 0, 14)), MSTATE_HOME);
        monster *a = monsterat(c.attackerkind, vec(open).add(vec(40, 0, 14)), MSTATE_HOME);
        m->health = 10000;
        for(int hit = 1; hit <= c.hitsuntilturn; hit++)
        {
            hitmonster(1, m, a, vec(0, 0, 0), a->gunselect);
            EXPECT_EQ(hit == c.hitsuntilturn ? (fpsent *)a : player1, m->enemy) << c.attackerkind << " hit " << hit;
        }
        // a player's hit turns it back and calms it
        hitmonster(1, m, player1, vec(0, 0, 0), GUN_PISTOL);
        EXPECT_EQ(player1, m->enemy);
        EXPECT_EQ(0, m->anger);
        EXPECT_EQ(MSTATE_PAIN, m->monsterstate);
        gamemode = 0;
        clearmonsters();
        gamemode = -3;
    }
}

TEST_F(MonsterTest, SleeperWakesWhenAPlayerHurtsAMonsterNearIt)
{
    // the player 100 behind a sleeper that faces away (yaw 0 looks toward +y)
    monster *sleeper = monsterat(5, vec(open).add(vec(0, 0, 14)), MSTATE_SLEEP);
    player1->pos = vec(sleeper->pos).sub(vec(0, 100, 0));
    frames(100);
    EXPECT_EQ(MSTATE_SLEEP, sleeper->monsterstate);

    // another, far out of its sight line, is shot 60 away
    monster *far = monsterat(5, vec(open).add(vec(60, 0, 14)), MSTATE_SLEEP);
    far->health = 1000;
    hitmonster(10, far, player1, vec(0, 0, 0), GUN_PISTOL);
    // The hit only sets monsterhurt; the next updatemonsters lets sleepers react to it and clears
    // it. One update is therefore enough to wake the monster that slept through 100 ms with the
    // player behind it.
    EXPECT_TRUE(monsterhurt);
    updatemonsters(10);
    EXPECT_FALSE(monsterhurt);
    EXPECT_EQ(MSTATE_HOME, sleeper->monsterstate);
    EXPECT_GE(played(SND_MONSTERALERT1) + played(SND_MONSTERALERT2), 1);
}

TEST_F(MonsterTest, RestingMonsterRunsNoPhysicsUntilItsSupportMoves)
{
    monster *m = monsterat(5, vec(open).add(vec(0, 0, 14)), MSTATE_PAIN);
    frames(500);
    // settled on the floor; then lifted a little as if on a box
    m->monsterstate = MSTATE_PAIN;
    m->move = 0;
    // Far ahead, so that the pain state doesn't run out during the test and set the monster
    // moving.
    m->trigger = lastmillis + 100000;
    m->pos.z += 6;
    m->vel = m->falling = m->deltapos = vec(0, 0, 0);
    m->physstate = MS_FLOOR;
    m->timeinair = 0;
    // The player plays the part of the box, though it isn't under the monster. Holding z for 200
    // ms in mid-air shows that no gravity was applied, and moving the player by 8 then ends the
    // rest.
    stackmonster(m, player1);
    float z = m->pos.z;
    frames(200);
    EXPECT_FLOAT_EQ(z, m->pos.z);
    // what it stood on goes away: it falls
    player1->pos.x += 8;
    frames(300);
    EXPECT_LT(m->pos.z, z - 3);
}

TEST_F(MonsterTest, MonsterTakesTheMapsTeleport)
{
    clearmonsters();
    monster *m = monsterat(5, vec(itemsteleport).add(vec(4, 0, 0)), MSTATE_SEARCH);
    // pos is the eye, so this puts the feet at the teleport's height.
    m->pos.z = itemsteleport.z + m->eyeheight;
    m->move = 1;
    m->trigger = lastmillis + 100000;
    frames(10);
    EXPECT_LT(m->feetpos().dist(itemsteledest), 24) << m->pos.x << " " << m->pos.y;
    EXPECT_FLOAT_EQ(itemsteledestyaw, m->yaw);
}

TEST_F(MonsterTest, PitchAtNoDistanceStaysAndIsNeverNan)
{
    monster *m = monsterat(5, vec(open).add(vec(0, 0, 14)), MSTATE_HOME);
    m->pitch = 12;
    // With both at one point, height over distance would be 0 / 0, so the old pitch has to stay.
    // Straight above, the ratio is 1 and the angle 90; a ratio rounded to just over 1 would make
    // asin give NaN.
    player1->pos = m->pos;
    m->monsteraction(10);
    EXPECT_FLOAT_EQ(12, m->pitch);
    player1->pos = vec(m->pos).add(vec(0, 0, 30));
    m->monsteraction(10);
    EXPECT_FALSE(std::isnan(m->pitch));
    EXPECT_NEAR(90, m->pitch, 0.01f);
}

TEST_F(MonsterTest, SummaryPenaltiesAndBestScore)
{
    setvar("skill", 10);
    player1->deaths = 2;
    remain = 0;
    // No time has passed on the map, so the total is the penalty alone: 2 deaths at 60 seconds
    // make 120. Lower is better, so a best of 100 stays and 500 gives way to 120.
    maptime = lastmillis;
    struct { const char *before; int best; } cases[] = { { "", 120 }, { "100", 100 }, { "500", 120 } };
    for(auto &c : cases)
    {
        clearconsole();
        alias("bestscore_", c.before);
        // Set under both names, because the name that counts depends on the map name, which
        // getclientmap gives below.
        alias("bestscore_items", c.before);
        spsummary(100);
        EXPECT_TRUE(said("\f2time penalty for 2 deaths (1 minute each): 120 seconds"));
        EXPECT_FALSE(said("\f2time penalty for lower skill level (20 seconds each): 0 seconds"));
        fixedstring total; formatstring(total, "\f2TOTAL SCORE (time + time penalties): 120 seconds (best so far: %d seconds)", c.best);
        EXPECT_TRUE(said(total)) << c.before;
        fixedstring best; formatstring(best, "%d", c.best);
        fixedstring aname; formatstring(aname, "bestscore_%s", getclientmap());
        EXPECT_STREQ(best, getalias(aname));
    }
}

}
