// The single-player map as the map tool wrote it, with the real physics and
// rays: rooms a player walks through, sleepers of many kinds and items in
// them, a start no sleeper sees, a barrel whose blast takes only the sleeper
// behind it, the kill count down to the cleared map, and a start that no
// woken monster reaches or sees after the player died.
#include "itemstest.h"
#include "monster.h"
#include <cmath>
#include <initializer_list>
#include <tuple>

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
    // one frame of the whole game, as the program runs it: shots and projectiles too
    static void frame()
    {
        lastmillis += 10;
        curtime = 10;
        updateworld();
    }
    // the player walks to each point in turn, turned toward it
    static void walk(std::initializer_list<vec> route)
    {
        for(const vec &to : route)
        {
            for(int t = 0; t < 20000 && player1->state == ES_ALIVE && vec(to).sub(player1->pos).magnitude2() > 4; t += 10)
            {
                player1->yaw = -atan2f(to.x - player1->pos.x, to.y - player1->pos.y) / RAD;
                player1->move = 1;
                frame();
            }
            player1->move = 0;
        }
    }
    // stands where it is until a monster kills it; what killed it
    static const char *standtilldead(int ms)
    {
        clearconsole();
        for(int t = 0; t < ms && player1->state == ES_ALIVE; t += 10) frame();
        loopv(conlines) if(strstr(conlines[i].line, "you got killed by ")) return conlines[i].line;
        return NULL;
    }
    // an awake monster that sees the player, or null
    static const monster *watcher()
    {
        loopv(monsters)
        {
            monster *m = monsters[i];
            vec hit;
            if(m->state == ES_ALIVE && m->monsterstate != MSTATE_SLEEP && raycubelos(m->pos, player1->pos, hit)) return m;
        }
        return NULL;
    }
    static bool inbox(const vec &o, const ivec &lo, const ivec &hi) { return o.x > lo.x && o.x < hi.x && o.y > lo.y && o.y < hi.y; }
    // a minute back at the start, idle: nobody kills the player, and no woken
    // monster but the penned gnasher sees it or comes into the hall
    static void fairrestart()
    {
        for(int t = 0; t < 1000; t += 10) frame();
        respawn();
        ASSERT_EQ(ES_ALIVE, player1->state);
        EXPECT_NEAR(spstart.x, player1->pos.x, 1);
        EXPECT_NEAR(spstart.y, player1->pos.y, 1);
        for(int t = 0; t < 60000; t += 10)
        {
            frame();
            ASSERT_EQ(ES_ALIVE, player1->state) << "killed again after " << t << " ms: " << (conlines.empty() ? "" : conlines[0].line);
            if(t % 100) continue;
            loopv(monsters)
            {
                const monster &m = *monsters[i];
                if(m.state != ES_ALIVE || m.monsterstate == MSTATE_SLEEP) continue;
                if(m.mtype == spmonsterkind) { ASSERT_TRUE(inbox(m.pos, sppenlo, sppenhi)) << "the gnasher left its pen at " << m.pos.x << " " << m.pos.y; }
                else { ASSERT_FALSE(inbox(m.pos, splo, sphi)) << m.name << " came into the start hall after " << t << " ms"; }
                vec hit;
                if(m.mtype != spmonsterkind) { ASSERT_FALSE(raycubelos(m.pos, player1->pos, hit)) << m.name << " sees the player after " << t << " ms"; }
            }
        }
        EXPECT_EQ(100, player1->health);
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


// A newcomer walks through the corridor into the next room, wakes what sleeps
// there and is killed; back at the start he is out of their reach and sight.
// One way goes round the gnasher, the other past its front, which wakes it;
// each with a few seeds of the monsters' chances.
struct SpRestartTest : SpMapTest, ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(SpRestartTest, ADeathInTheNextRoomRestartsOutOfReachAndSight)
{
    const bool pastgnasher = std::get<0>(GetParam());
    seedMT(std::get<1>(GetParam()));
    const vec door(spdoorcliphi.x + 24, (spcorridorlo[0].y + spcorridorhi[0].y) / 2.0f, 0);
    const vec mouth(spcorridorlo[0].x - 8, door.y, 0);
    // in front of the gnasher 78 away, out of the reach of a bite from its pen
    if(pastgnasher) walk({ vec(spmonster.x + 68, spstart.y + 30, 0), vec(spmonster.x + 48, spmonster.y + 62, 0), mouth, door });
    else walk({ vec(mouth.x - 48, spstart.y, 0), mouth, door });
    ASSERT_EQ(ES_ALIVE, player1->state) << "killed on the way";
    EXPECT_GT(player1->pos.x, spcorridorhi[0].x) << "not in the next room";
    EXPECT_EQ(pastgnasher, monsters[0]->monsterstate != MSTATE_SLEEP);
    const char *killer = standtilldead(120000);
    ASSERT_TRUE(killer) << "nothing killed the player in the next room";
    fairrestart();
}

INSTANTIATE_TEST_SUITE_P(Ways, SpRestartTest, ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2, 3)));

// The gnasher woken by a shot, or with a player who walked up to it, stays in
// its pen: a player it killed there comes back out of its reach.
TEST_F(SpMapTest, AWokenGnasherStaysInItsPen)
{
    monster *gnasher = monsters[0];
    ASSERT_EQ(spmonsterkind, gnasher->mtype);
    hitmonster(10, gnasher, player1, vec(0, 0, 0), GUN_PISTOL);
    for(int t = 0; t < 30000; t += 10)
    {
        frame();
        ASSERT_TRUE(inbox(gnasher->pos, sppenlo, sppenhi)) << "left its pen at " << gnasher->pos.x << " " << gnasher->pos.y << " after " << t << " ms";
    }
    EXPECT_NE(MSTATE_SLEEP, gnasher->monsterstate);
    EXPECT_EQ(100, player1->health);
    // round the barrel into the pen, up to the gnasher's side
    walk({ vec(sppenfencelo.x - 8, spstart.y, 0), vec(sppenfencelo.x - 8, spmonster.y, 0), vec(sppenlo.x + 4, gnasher->pos.y, 0) });
    const char *killer = standtilldead(60000);
    ASSERT_TRUE(killer);
    EXPECT_TRUE(strstr(killer, monstertypes[spmonsterkind].name)) << killer;
    fairrestart();
}

}
