// The single-player map as the map tool wrote it, with the real physics and
// rays: rooms a player walks through, sleepers of many kinds and items in
// them, a start no sleeper sees, a barrel whose blast takes only the sleeper
// behind it, and the kill count down to the cleared map.
#include "itemstest.h"
#include "monster.h"

namespace {

using namespace game;

struct SpMapTest : ItemsMapTest
{
    void SetUp() override
    {
        ItemsMapTest::SetUp();
        ASSERT_TRUE(loadshipped("sp"));
        entities::spawnitems(false);
        game::gamemode = -3;
        setvar("skill", 3);
        setvar("killsendsp", 1);
        seedMT(1);
        clearmovables();
        clearmonsters();
        standat(spstart);
        player1->yaw = 0;
        player1->pitch = 0;
        player1->health = player1->maxhealth = 100;
        player1->armour = 0;
        player1->frags = 0;
        lastphysframe = lastmillis;
        clearrecords();
    }
    void TearDown() override
    {
        gamemode = 0;
        clearmovables();
        clearmonsters();
        ItemsMapTest::TearDown();
    }
    // ms of game time in 10 ms frames, the player standing where it is
    static void idle(int ms)
    {
        for(int t = 0; t < ms; t += 10)
        {
            lastmillis += 10;
            physicsframe();
            updatemovables(10);
            updatemonsters(10);
        }
    }
    static int sleeping()
    {
        int n = 0;
        loopv(monsters) if(monsters[i]->state == ES_ALIVE && monsters[i]->monsterstate == MSTATE_SLEEP) n++;
        return n;
    }
};

// The open floor a body walks on, 8 units above the floor top, on an 8-unit grid,
// flooded from the start through whatever gaps the walls leave.
struct floorflood
{
    static const int cells = 1024 / 8;
    bool reached[cells][cells];
    static bool open(int x, int y)
    {
        ivec ro;
        int rsize;
        return isempty(lookupcube(x * 8 + 4, y * 8 + 4, spstart.z + 8, 0, ro, rsize));
    }
    explicit floorflood(const vec &from)
    {
        memset(reached, 0, sizeof(reached));
        vector<int> todo;
        todo.add(int(from.x) / 8 * cells + int(from.y) / 8);
        while(todo.length())
        {
            int c = todo.pop(), x = c / cells, y = c % cells;
            if(reached[x][y] || !open(x, y)) continue;
            reached[x][y] = true;
            if(x + 1 < cells) todo.add((x + 1) * cells + y);
            if(x > 0) todo.add((x - 1) * cells + y);
            if(y + 1 < cells) todo.add(x * cells + y + 1);
            if(y > 0) todo.add(x * cells + y - 1);
        }
    }
    bool at(const vec &o) const { return reached[int(o.x) / 8][int(o.y) / 8]; }
};

static int roomof(const vec &o)
{
    loopi(spnumrooms)
        if(o.x > sproomlo[i].x && o.x < sproomhi[i].x && o.y > sproomlo[i].y && o.y < sproomhi[i].y && o.z >= sproomlo[i].z && o.z < sproomhi[i].z)
            return i;
    return -1;
}

TEST_F(SpMapTest, RoomsJoinedByCorridorsHoldSleepersOfManyKindsAndItems)
{
    const floorflood walk(spstart);
    const vector<extentity *> &ents = entities::getents();
    int sleepers[spnumrooms] = { 0 }, lights[spnumrooms] = { 0 }, kinds = 0, health = 0, armour = 0, ammo = 0, starts = 0;
    bool kind[NUMMONSTERTYPES] = { false };
    loopv(ents)
    {
        const extentity &e = *ents[i];
        int room = roomof(e.o);
        switch(e.type)
        {
            case ET_PLAYERSTART: starts++; break;
            case ET_LIGHT: if(room >= 0) lights[room]++; break;
            case ET_MONSTER:
                ASSERT_GE(room, 0) << "a sleeper outside every room at " << e.o.x << " " << e.o.y;
                EXPECT_TRUE(walk.at(e.o)) << "a sleeper out of the player's reach at " << e.o.x << " " << e.o.y;
                sleepers[room]++;
                if(e.attr2 >= 0 && e.attr2 < NUMMONSTERTYPES && !kind[e.attr2]) { kind[e.attr2] = true; kinds++; }
                break;
            case ET_HEALTH: case ET_HEALTHBOOST: health++; break;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR: armour++; break;
            case ET_SHELLS: case ET_BULLETS: case ET_ROCKETS: case ET_RIFLEROUNDS: case ET_GRENADES: case ET_CARTRIDGES: ammo++; break;
        }
        if(e.type >= ET_SHELLS && e.type <= ET_QUADDAMAGE)
        {
            EXPECT_TRUE(walk.at(e.o)) << entities::entname(e.type) << " out of the player's reach at " << e.o.x << " " << e.o.y;
        }
    }
    EXPECT_EQ(1, starts);
    EXPECT_GE(spnumrooms, 4);
    loopi(spnumrooms)
    {
        vec mid = vec(sproomlo[i]).add(vec(sproomhi[i])).mul(0.5f);
        EXPECT_TRUE(walk.at(mid)) << "room " << i << " is closed off";
        EXPECT_GE(lights[i], 1) << "room " << i << " is unlit";
        // the start hall has its one sleeper behind the barrel; each room after it a few
        EXPECT_GE(sleepers[i], i ? 3 : 1) << "room " << i;
    }
    EXPECT_GE(kinds, 6);
    EXPECT_GE(health, 4);
    EXPECT_GE(armour, 2);
    EXPECT_GE(ammo, 6);

    // every sleeper stands on the floor where the map put it, none wedged in a wall or a pillar
    ASSERT_EQ(spnumsleepers, monsters.length());
    EXPECT_EQ(spnumsleepers, monstertotal);
    loopv(monsters)
    {
        const monster &m = *monsters[i];
        EXPECT_NEAR(spstart.z + m.eyeheight, m.pos.z, 1) << i;
        EXPECT_NEAR(spsleepers[i].o.x, m.pos.x, 1) << i;
        EXPECT_NEAR(spsleepers[i].o.y, m.pos.y, 1) << i;
    }
}

TEST_F(SpMapTest, IdlePlayerWakesNobodyAndOneBarrelTakesOnlyTheSleeperBehindIt)
{
    ASSERT_EQ(1, movables.length());
    monster *gnasher = monsters[0];
    movable *barrel = movables[0];
    EXPECT_EQ(GUN_BITE, gnasher->gunselect);
    EXPECT_LT(gnasher->pos.dist(barrel->pos), 24);
    // a minute standing at the start: the sleepers face away or cannot see it
    idle(60000);
    EXPECT_EQ(spnumsleepers, sleeping());
    EXPECT_EQ(0, messages(MSG_FORCE_INTERMISSION));

    player1->gunselect = GUN_RIFLE;
    player1->ammo[GUN_RIFLE] = 5;
    player1->gunwait = player1->lastaction = 0;
    player1->attacking = true;
    shoot(player1, barrel->pos);
    player1->attacking = false;
    EXPECT_EQ(ES_DEAD, barrel->state);
    EXPECT_EQ(ES_DEAD, gnasher->state);
    EXPECT_EQ(1, numkilled);
    EXPECT_EQ(1, player1->frags);
    // 48 away, out of the blast
    EXPECT_EQ(100, player1->health);
    // the blast wakes none of the others, and the map goes on
    idle(5000);
    EXPECT_EQ(spnumsleepers - 1, sleeping());
    EXPECT_FALSE(said("\f2you have cleared the map!"));
    EXPECT_EQ(0, messages(MSG_FORCE_INTERMISSION));
    EXPECT_EQ(spnumsleepers - 1, nummonsters(0, 0));
}

TEST_F(SpMapTest, KillingEverySleeperClearsTheMap)
{
    loopv(monsters)
    {
        clearconsole();
        hitmonster(10000, monsters[i], player1, vec(0, 0, 0), GUN_RIFLE);
        updatemonsters(10);
        if(i == monsters.length() - 6) { EXPECT_TRUE(said("\f2only 5 monster(s) remaining")); }
        if(i < monsters.length() - 1) { EXPECT_EQ(0, messages(MSG_FORCE_INTERMISSION)) << i; }
    }
    EXPECT_TRUE(said("\f2you have cleared the map!"));
    EXPECT_EQ(1, messages(MSG_FORCE_INTERMISSION));
}

}
