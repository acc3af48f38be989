// The game client's end of a fight: deaths, damage, pushes, other players'
// shots and the item messages, parsed from byte literals of a hostile server.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include <math.h>
#include <vector>

namespace {

using namespace game;

// player1 is client 0 and bob is client 1, both alive, so the 0 and 1 in the messages below name
// them while 57, 77 and 99 name nobody. The state is global, so SetUp clears the clients, entities
// and outgoing messages first and TearDown clears them again for other tests.
struct FightClient : ::testing::Test
{
    fpsent *bob = NULL;

    void SetUp() override
    {
        clearclients(false);
        clearconsole();
        entities::clearents();
        intermission = false;
        player1->clientnum = 0;
        player1->respawn();
        player1->state = ES_ALIVE;
        copystring(player1->name, "me");
        connected = true;
        remote = true;
        messages.setsize(0);
        gamemode = 0;
        bob = newclient(1);
        ASSERT_TRUE(bob);
        copystring(bob->name, "bob");
        bob->respawn();
        bob->state = ES_ALIVE;
    }
    void TearDown() override
    {
        messages.setsize(0);
        connected = remote = false;
        clearclients(false);
        entities::clearents();
        player1->clientnum = -1;
        player1->respawn();
        player1->state = ES_ALIVE;
        gamemode = INT_MAX;
    }
    static int count(const char *text)
    {
        int n = 0;
        loopv(conlines) if(strstr(conlines[i].line, text)) n++;
        return n;
    }
    static bool printed(const char *text) { return count(text) > 0; }
    // the ints as the server writes them, then a server line that shows the parse kept in step
    static void parse(const std::vector<int> &ints, bool marker = true)
    {
        // The ints are written one after another with no lengths between them, so each handler has
        // to read exactly its own. With one int too few or too many, the marker's message number
        // is read as something else and its text does not reach the console.
        vector<uchar> bytes;
        for(int v : ints) putint(bytes, v);
        if(marker)
        {
            putint(bytes, MSG_SERVER_MESSAGE);
            sendstring("still in step", bytes);
        }
        ucharbuf p(bytes.getbuf(), bytes.length());
        parsemessages(-1, NULL, p);
    }
    // bob's spawn as the server relays it: a block of his own messages
    static void relayspawn(int life)
    {
        // Indexed by gun number: six empty guns, then 40 rounds for the pistol. The relayed block
        // is wrapped as message number, client 1, byte length, then the bytes, so the spawn must
        // be complete before its length is written.
        static const int ammo[GUN_PISTOL + 1] = { 0, 0, 0, 0, 0, 0, 40 };
        vector<uchar> spawn, bytes;
        putint(spawn, MSG_SPAWN);
        putstate(spawn, life, 100, 100, 0, 0, GUN_PISTOL, ammo);
        putint(bytes, MSG_CLIENT_MESSAGES);
        putint(bytes, 1);
        putuint(bytes, spawn.length());
        bytes.put(spawn.getbuf(), spawn.length());
        ucharbuf p(bytes.getbuf(), bytes.length());
        parsemessages(-1, NULL, p);
    }
    static void additem(int type)
    {
        // Entities are appended, so the first call in a test makes index 0 and the second index 1,
        // the numbers the item messages carry. They start unspawned, so a true flag later comes
        // from a message.
        extentity &e = *entities::newentity();
        e.type = uchar(type);
        e.o = vec(100, 100, 100);
        e.spawned = false;
        entities::getents().add(&e);
    }
};

TEST_F(FightClient, DeathsSetFragsAndPrintTheKill)
{
    // The ints are victim, actor and the actor's new frag count. Victim 57 does not exist, yet
    // bob's frags become 7: the count does not depend on the victim being known.
    parse({ MSG_DIED, 57, 1, 7 });
    EXPECT_EQ(7, bob->frags);
    EXPECT_TRUE(printed("still in step"));
    parse({ MSG_DIED, 0, 1, 8 });
    EXPECT_EQ(8, bob->frags);
    EXPECT_EQ(ES_DEAD, player1->state);
    EXPECT_TRUE(printed("you got fragged by bob"));
    // no actor: nothing at all
    player1->state = ES_ALIVE;
    parse({ MSG_DIED, 0, 99, 3 });
    EXPECT_EQ(ES_ALIVE, player1->state);
    parse({ MSG_DIED, 1, 0, 1 });
    EXPECT_TRUE(printed("you fragged bob"));
    EXPECT_EQ(1, player1->frags);
}

TEST_F(FightClient, DamageNeedsBothPlayers)
{
    // The ints are target, actor, damage, armour left and health left. With actor 99 unknown bob
    // keeps 100 and 0. With a known actor he takes the sent 20 and 70 as they are, even though his
    // armour rises from 0 to 20.
    parse({ MSG_DAMAGE, 1, 99, 50, 7, 50 });
    EXPECT_EQ(100, bob->health);
    EXPECT_EQ(0, bob->armour);
    bob->lastpain = 0;
    parse({ MSG_DAMAGE, 1, 0, 30, 20, 70 });
    EXPECT_EQ(70, bob->health);
    EXPECT_EQ(20, bob->armour);
    player1->lastpain = -1;
    parse({ MSG_DAMAGE, 0, 1, 40, 0, 60 });
    EXPECT_EQ(60, player1->health);
    EXPECT_EQ(lastmillis, player1->lastpain);
    EXPECT_TRUE(printed("still in step"));
}

TEST_F(FightClient, PushesScaleByWeightDeathAndGun)
{
    // The push is worked out in whole numbers and doubled after the division: 60 * 80 / 100 = 48,
    // then 96 for the rocket. The two extreme damages use 80.0 because an int product would
    // overflow, and floor and ceil cut them towards zero as integer division does: 1717986917 and
    // -1717986918.
    struct pushcase { const char *what; int health, gun, damage; double expect; };
    const pushcase cases[] =
    {
        { "pistol", 50, GUN_PISTOL, 25, 25 * 80 / 100 },
        { "dead target", 0, GUN_PISTOL, 25, double(25 * 80 * deadpush / 100) },
        { "rocket", 50, GUN_ROCKETLAUNCHER, 60, 2 * (60 * 80 / 100) },
        { "grenade on the dead", -5, GUN_GRENADELAUNCHER, 60, double(2 * (60 * 80 * deadpush / 100)) },
        { "hostile damage", 50, GUN_PISTOL, INT_MAX, floor(INT_MAX * 80.0 / 100) },
        { "hostile negative damage", 50, GUN_RIFLE, INT_MIN, ceil(INT_MIN * 80.0 / 100) },
    };
    for(const pushcase &c : cases)
    {
        bob->health = c.health;
        bob->vel = vec(0, 0, 0);
        // After target, gun and damage comes the direction in hundredths: 0, 100, 0 is one unit
        // along y, so vel.y is the whole push and vel.x stays 0.
        parse({ MSG_HIT_PUSH, 1, c.gun, c.damage, 0, 100, 0 });
        EXPECT_FLOAT_EQ(float(c.expect), bob->vel.y) << c.what;
        EXPECT_EQ(0, bob->vel.x) << c.what;
        EXPECT_TRUE(printed("still in step")) << c.what;
    }
}

TEST_F(FightClient, OtherPlayersShotsSpendTheirAmmoAndBadGunsAreDropped)
{
    // ammo and ammoafter are for the slot of the gun fired. The pistol goes from 5 to 4, the fist
    // and the monster's gun spend nothing, and an empty rifle stays at 0 instead of going to -1.
    // When taken is false, bob must keep his shotgun and an untouched lastaction.
    struct shotcase { const char *what; int gun, ammo, ammoafter, selected; bool taken; };
    const shotcase cases[] =
    {
        { "fist", GUN_FIST, 1, 1, GUN_FIST, true },
        { "pistol", GUN_PISTOL, 5, 4, GUN_PISTOL, true },
        { "rifle without ammo", GUN_RIFLE, 0, 0, GUN_RIFLE, true },
        { "a monster's gun", GUN_FIREBALL, 5, 5, GUN_PISTOL, true },
        { "beyond the table", NUMGUNS, 5, 5, GUN_SHOTGUN, false },
        { "negative", -1, 5, 5, GUN_SHOTGUN, false },
        { "huge", INT_MAX, 5, 5, GUN_SHOTGUN, false },
    };
    for(const shotcase &c : cases)
    {
        clearconsole();
        bob->gunselect = GUN_SHOTGUN;
        bob->lastaction = 0;
        int slot = clamp(c.gun, 0, NUMGUNS - 1);
        bob->ammo[slot] = c.ammo;
        parse({ MSG_SHOT_EFFECTS, 1, c.gun, 0, 16, 16, 16, 160, 16, 16 });
        EXPECT_EQ(c.ammoafter, bob->ammo[slot]) << c.what;
        EXPECT_EQ(c.selected, bob->gunselect) << c.what;
        EXPECT_EQ(c.taken ? lastmillis : 0, bob->lastaction) << c.what;
        if(c.taken) { EXPECT_EQ(guns[c.selected].attackdelay, bob->gunwait) << c.what; }
        EXPECT_TRUE(printed("still in step")) << c.what;
    }
    clearprojectiles();
    clearbouncers();
    // an explosion with a gun outside the table is read and dropped too
    clearconsole();
    parse({ MSG_EXPLODE_EFFECTS, 1, 40, 5, MSG_EXPLODE_EFFECTS, 1, GUN_ROCKETLAUNCHER, 5 });
    EXPECT_TRUE(printed("still in step"));
}

TEST_F(FightClient, ItemMessagesCheckTheirIndex)
{
    additem(ET_SHELLS);
    additem(ET_HEALTH);
    parse({ MSG_ITEM_SPAWN, 1, MSG_ITEM_SPAWN, 2, MSG_ITEM_SPAWN, -1, MSG_ITEM_SPAWN, INT_MAX });
    vector<extentity *> &ents = entities::getents();
    EXPECT_FALSE(ents[0]->spawned);
    EXPECT_TRUE(ents[1]->spawned);
    EXPECT_TRUE(printed("still in step"));

    player1->health = 50;
    // Each message holds an index and the client who took the item. The first takes entity 1 for
    // the local player, 50 + 25 = 75 health; 2 and -3 are no entities and 77 is no client, so
    // nothing more is given.
    parse({ MSG_ITEM_TAKEN, 1, 0, MSG_ITEM_TAKEN, 2, 0, MSG_ITEM_TAKEN, -3, 1, MSG_ITEM_TAKEN, 0, 77 });
    EXPECT_FALSE(ents[1]->spawned);
    EXPECT_EQ(75, player1->health);

    // a list outside the packet of a map change is read and ignored
    clearconsole();
    // Pairs of index and type, closed by -1. The list has to be read up to that -1 even when it is
    // ignored, or the marker behind it would be lost.
    parse({ MSG_ITEM_LIST, 0, ET_SHELLS, 1, ET_HEALTH, 5, ET_HEALTH, -1 });
    EXPECT_FALSE(ents[0]->spawned || ents[1]->spawned);
    EXPECT_TRUE(printed("still in step"));
}

TEST_F(FightClient, AnnouncementsNameTheQuadAndTheBoost)
{
    parse({ MSG_ITEM_ANNOUNCE, ET_QUADDAMAGE, MSG_ITEM_ANNOUNCE, ET_HEALTHBOOST, MSG_ITEM_ANNOUNCE, ET_SHELLS });
    EXPECT_TRUE(printed("quad damage will spawn in 10 seconds!"));
    EXPECT_TRUE(printed("+10 health will spawn in 10 seconds!"));
    int lines = 0;
    loopv(conlines) if(strstr(conlines[i].line, "will spawn")) lines++;
    EXPECT_EQ(2, lines);
    EXPECT_TRUE(printed("still in step"));
}


// A death the server reports for another player whose positions have not come
// (just spawned, or lagging) is shown and leaves him dead, as for a player in plain sight.
TEST_F(FightClient, ADeathBeforeAnyPositionIsShown)
{
    struct { const char *desc; bool lag; } cases[] = {
        { "spawned, no position yet", false },
        { "spawned, positions stopped", true },
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.desc);
        clearconsole();
        bob->state = ES_DEAD;
        relayspawn(bob->lifesequence + 1);
        // The relayed spawn leaves bob in ES_SPAWNING, and no position follows in this test. Equal
        // victim and actor then make a suicide, with -1 as his new frags.
        ASSERT_EQ(ES_SPAWNING, bob->state);
        if(c.lag) bob->state = ES_LAGGED;
        parse({ MSG_DIED, 1, 1, -1 });
        EXPECT_EQ(1, count("bob suicided"));
        EXPECT_EQ(ES_DEAD, bob->state);
        EXPECT_EQ(-1, bob->frags);
        // the same death heard again is no second death
        parse({ MSG_DIED, 1, 1, -1 });
        EXPECT_EQ(1, count("bob suicided"));
    }
}

TEST_F(FightClient, NoDeathForPlayersOutOfTheGame)
{
    for(int state : { int(ES_DEAD), int(ES_SPECTATOR) })
    {
        SCOPED_TRACE(state);
        clearconsole();
        bob->state = state;
        parse({ MSG_DIED, 1, 1, -1 });
        EXPECT_EQ(0, count("suicided"));
        EXPECT_EQ(state, bob->state);
    }
}

}
