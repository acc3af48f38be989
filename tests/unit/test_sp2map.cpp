// The second single-player map as the map tool wrote it, with the real physics:
// its twelve sleepers count down to the cleared map, its box, tagged platform
// and untagged elevator become movables, and the elevator turns back under
// the map's ceiling block.
#include "itemstest.h"
#include "monster.h"

namespace {

using namespace game;

struct Sp2MapTest : ItemsMapTest
{
    void SetUp() override
    {
        ItemsMapTest::SetUp();
        ASSERT_TRUE(loadshipped("sp2"));
        standat(sp2start);
        player1->health = player1->maxhealth = 100;
        setvar("skill", 3);
        setvar("killsendsp", 1);
        clearmonsters();
        clearmovables();
        clearrecords();
    }
    void TearDown() override
    {
        gamemode = 0;
        clearmovables();
        clearmonsters();
        ItemsMapTest::TearDown();
    }
    static movable *movableof(int type)
    {
        loopv(movables) if(movables[i]->etype == type) return movables[i];
        return NULL;
    }
};

TEST_F(Sp2MapTest, TwelveSleepersCountDownToTheClearedMap)
{
    ASSERT_EQ(sp2nummonsters, monsters.length());
    loopv(monsters)
    {
        EXPECT_EQ(MSTATE_SLEEP, monsters[i]->monsterstate);
        EXPECT_EQ(i % 9, monsters[i]->mtype);
        // on the floor, not stuck in it
        EXPECT_NEAR(512 + monsters[i]->eyeheight, monsters[i]->pos.z, 1) << i;
    }
    loopi(sp2nummonsters)
    {
        clearconsole();
        hitmonster(10000, monsters[i], player1, vec(0, 0, 0), GUN_RIFLE);
        if(i == 6) { EXPECT_TRUE(said("\f2only 5 monster(s) remaining")); }
    }
    updatemonsters(10);
    EXPECT_TRUE(said("\f2you have cleared the map!"));
    EXPECT_EQ(1, messages(MSG_FORCE_INTERMISSION));
}

TEST_F(Sp2MapTest, MovablesAndTheElevatorUnderTheCeiling)
{
    ASSERT_EQ(3, movables.length());
    movable *box = movableof(ET_BOX), *platform = movableof(ET_PLATFORM), *elevator = movableof(ET_ELEVATOR);
    ASSERT_TRUE(box && platform && elevator);
    EXPECT_EQ(25, box->weight);
    EXPECT_EQ(sp2platformtag, platform->tag);
    EXPECT_EQ(0, elevator->tag);
    // the tagged platform waits for its command; the untagged elevator rises at once
    EXPECT_TRUE(platform->vel.iszero());
    EXPECT_NEAR(sp2elevatorspeed, elevator->vel.z, 1e-3f);
    float highest = 0;
    bool turned = false;
    for(int t = 0; t < 6000 && !turned; t += 10)
    {
        lastmillis += 10;
        physicsframe();
        updatemovables(10);
        highest = max(highest, elevator->pos.z + elevator->aboveeye);
        turned = elevator->vel.z < 0;
    }
    EXPECT_TRUE(turned);
    EXPECT_LE(highest, sp2ceilinglo.z + 0.01f);
    EXPECT_GT(highest, sp2ceilinglo.z - 2);
    execute("platform 5 1");
    EXPECT_NEAR(sp2platformspeed, platform->vel.magnitude(), 1e-3f);
}

}
