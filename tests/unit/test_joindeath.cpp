// A death the server reports for another player whose positions have not come
// (just spawned, or lagging): it is shown and leaves him dead, as for a player
// in plain sight. Parsed from the bytes a server sends.
#include <gtest/gtest.h>
#include "../gameclient.h"

namespace {

using namespace game;

struct JoinDeath : ::testing::Test
{
    fpsent *bob = NULL;

    void SetUp() override
    {
        clearclients(false);
        clearconsole();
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
        bob->state = ES_DEAD;
    }
    void TearDown() override
    {
        messages.setsize(0);
        connected = remote = false;
        clearclients(false);
        player1->clientnum = -1;
        player1->respawn();
        player1->state = ES_ALIVE;
        gamemode = INT_MAX;
    }
    static int printed(const char *text)
    {
        int n = 0;
        loopv(conlines) if(strstr(conlines[i].line, text)) n++;
        return n;
    }
    static void parse(const vector<uchar> &bytes)
    {
        ucharbuf p((uchar *)bytes.getbuf(), bytes.length());
        parsemessages(-1, NULL, p);
    }
    // bob's spawn as the server relays it: a block of his own messages
    static void relayspawn(int life)
    {
        static const int ammo[GUN_PISTOL + 1] = { 0, 0, 0, 0, 0, 0, 40 };
        vector<uchar> spawn, bytes;
        putint(spawn, MSG_SPAWN);
        putstate(spawn, life, 100, 100, 0, 0, GUN_PISTOL, ammo);
        putint(bytes, MSG_CLIENT_MESSAGES);
        putint(bytes, 1);
        putuint(bytes, spawn.length());
        bytes.put(spawn.getbuf(), spawn.length());
        parse(bytes);
    }
    static void died(int victim, int actor, int frags)
    {
        vector<uchar> bytes;
        for(int v : { int(MSG_DIED), victim, actor, frags }) putint(bytes, v);
        parse(bytes);
    }
};

TEST_F(JoinDeath, ADeathBeforeAnyPositionIsShown)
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
        ASSERT_EQ(ES_SPAWNING, bob->state);
        if(c.lag) bob->state = ES_LAGGED;
        died(1, 1, -1);
        EXPECT_EQ(1, printed("bob suicided"));
        EXPECT_EQ(ES_DEAD, bob->state);
        EXPECT_EQ(-1, bob->frags);
        // the same death heard again is no second death
        died(1, 1, -1);
        EXPECT_EQ(1, printed("bob suicided"));
    }
}

TEST_F(JoinDeath, NoDeathForPlayersOutOfTheGame)
{
    for(int state : { int(ES_DEAD), int(ES_SPECTATOR) })
    {
        SCOPED_TRACE(state);
        clearconsole();
        bob->state = state;
        died(1, 1, -1);
        EXPECT_EQ(0, printed("suicided"));
        EXPECT_EQ(state, bob->state);
    }
}

}
