// The game client's end of joining: the message queue and its bot markers,
// and the message parser on byte literals from a hostile server.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include <unistd.h>

namespace {

using namespace game;

struct Join : ::testing::Test
{
    void SetUp() override
    {
        clearclients(false);
        clearconsole();
        player1->clientnum = 0;
        connected = true;
        remote = true;
        gamepaused = false;
        messages.setsize(0);
    }
    void TearDown() override
    {
        messages.setsize(0);
        connected = remote = false;
        gamepaused = false;
        clearclients(false);
        player1->clientnum = -1;
    }
    static bool printed(const char *text)
    {
        loopv(conlines) if(strstr(conlines[i].line, text)) return true;
        return false;
    }
    static void parse(vector<uchar> &bytes)
    {
        ucharbuf p(bytes.getbuf(), bytes.length());
        parsemessages(-1, NULL, p);
    }
    // a block of messages as the server wraps them for one client
    static void block(vector<uchar> &out, int cn, const vector<uchar> &inner, int claimed = -1)
    {
        putint(out, MSG_CLIENT_MESSAGES);
        putint(out, cn);
        putuint(out, claimed >= 0 ? claimed : inner.length());
        out.put(inner.getbuf(), inner.length());
    }
};

TEST_F(Join, QueueMarksTheBotItSpeaksFor)
{
    fpsent *bot = newclient(130);
    ASSERT_TRUE(bot);
    EXPECT_TRUE(addmsg(MSG_CHAT, "rcs", player1, "hi"));
    EXPECT_TRUE(addmsg(MSG_TAUNT, "c", bot));
    EXPECT_TRUE(addmsg(MSG_SUICIDE, "rc", player1));
    vector<uchar> want;
    putint(want, MSG_CHAT);
    sendstring("hi", want);
    putint(want, MSG_FROM_BOT);
    putint(want, 130);
    putint(want, MSG_TAUNT);
    putint(want, MSG_FROM_BOT);
    putint(want, -1);
    putint(want, MSG_SUICIDE);
    ASSERT_EQ(want.length(), messages.length());
    EXPECT_EQ(0, memcmp(want.getbuf(), messages.getbuf(), want.length()));

    connected = false;
    messages.setsize(0);
    EXPECT_FALSE(addmsg(MSG_TAUNT, "r"));
    EXPECT_EQ(0, messages.length());
}

TEST_F(Join, WrongSizeStopsTheProgram)
{
    EXPECT_TRUE(addmsg(MSG_PING, "ri", 5));
    // the program prints its last words on stdout
    EXPECT_DEATH({ dup2(2, 1); addmsg(MSG_PING, "ri2", 5, 6); }, "inconsistent msg size for 29 \\(3 != 2\\)");
}

TEST_F(Join, GunSelectIsClampedToThePlayerGuns)
{
    static const struct { int gun, want; } cases[] = { { 200, GUN_PISTOL }, { -3, GUN_FIST }, { 3, 3 } };
    fpsent *d = newclient(1);
    for(auto &c : cases)
    {
        vector<uchar> inner, packet;
        putint(inner, MSG_GUN_SELECT);
        putint(inner, c.gun);
        block(packet, 1, inner);
        parse(packet);
        EXPECT_EQ(c.want, d->gunselect) << c.gun;
    }
}

TEST_F(Join, BlocksAreBoundedByThePacketAndNeverNested)
{
    fpsent *d = newclient(1);
    d->gunselect = GUN_FIST;
    // a count past the packet's end reads what is there
    vector<uchar> inner, packet;
    putint(inner, MSG_GUN_SELECT);
    putint(inner, 4);
    block(packet, 1, inner, 64);
    parse(packet);
    EXPECT_EQ(4, d->gunselect);

    // a block inside a block is refused and ends only that block
    vector<uchar> innermost, middle, outer;
    putint(innermost, MSG_GUN_SELECT);
    putint(innermost, 2);
    block(middle, 1, innermost);
    block(outer, 1, middle);
    putint(outer, MSG_PAUSE_GAME);
    putint(outer, 1);
    parse(outer);
    EXPECT_EQ(4, d->gunselect);
    EXPECT_TRUE(printed("illegal network message"));
    EXPECT_TRUE(gamepaused);
}

TEST_F(Join, ServerChatEndsTheParse)
{
    vector<uchar> packet;
    putint(packet, MSG_CHAT);
    sendstring("hi", packet);
    putint(packet, MSG_PAUSE_GAME);
    putint(packet, 1);
    parse(packet);
    EXPECT_FALSE(gamepaused);
}

TEST_F(Join, HugeDemoListStopsAtThePacketEnd)
{
    vector<uchar> packet;
    putint(packet, MSG_DEMO_LIST);
    putint(packet, INT_MAX);
    sendstring("one", packet);
    parse(packet);
    EXPECT_TRUE(printed("1. one"));
    EXPECT_FALSE(printed("2. "));
}

TEST_F(Join, MapNamesThatLeaveThePackageTreeAreRefused)
{
    static const char *const names[] = { "../escape", "/abs", "a\\b", "c:x" };
    for(const char *name : names)
    {
        clearconsole();
        vector<uchar> packet;
        putint(packet, MSG_MAP_CHANGE);
        sendstring(name, packet);
        putint(packet, 0);
        putint(packet, 0);
        parse(packet);
        EXPECT_TRUE(printed("illegal map name")) << name;
    }
}

TEST_F(Join, ChatInABlockIsPrintedFiltered)
{
    fpsent *d = newclient(2);
    copystring(d->name, "bob");
    vector<uchar> inner, packet;
    putint(inner, MSG_CHAT);
    sendstring("h\x01i", inner);
    block(packet, 2, inner);
    parse(packet);
    EXPECT_TRUE(printed("bob:\f0 hi"));
}

}

// The local game: the player is client 0 of the built-in server, which changes
// the map and hands out the spawn state in the same call.
struct LocalGame : ::testing::Test
{
    void SetUp() override
    {
        clearconsole();
        connected = remote = false;
        player1->clientnum = -1;
        nextmode = gamemode = INT_MAX;
    }
    void TearDown() override
    {
        localdisconnect(true);
        execute("mode 1");
        nextmode = gamemode = INT_MAX;
    }
};

TEST_F(LocalGame, MapIsPlayedThroughTheBuiltInServer)
{
    execute("mode 5; map nosuchmap");
    ASSERT_TRUE(haslocalclients());
    EXPECT_EQ(1, localclients);
    EXPECT_TRUE(connected);
    EXPECT_FALSE(remote);
    EXPECT_EQ(0, player1->clientnum);
    EXPECT_STREQ("nosuchmap", server::smapname);
    EXPECT_STREQ("nosuchmap", getclientmap());
    EXPECT_EQ(5, server::gamemode);
    EXPECT_EQ(5, gamemode);
    // the server's efficiency kit and its clock
    EXPECT_EQ(ES_ALIVE, player1->state);
    EXPECT_EQ(GUN_CHAINGUN, player1->gunselect);
    EXPECT_EQ(100, player1->armour);
    EXPECT_EQ(10, player1->ammo[GUN_ROCKETLAUNCHER]);
    EXPECT_GT(maplimit, lastmillis + 590 * 1000);

    // the spawn the client confirms reaches the server with the next send
    server::clientinfo *ci = server::getinfo(0);
    ASSERT_TRUE(ci);
    EXPECT_EQ(ES_DEAD, ci->state.state);
    c2sinfo(true);
    EXPECT_EQ(ES_ALIVE, ci->state.state);

    // a second map keeps the one connection; an empty name in coop edit is a new map
    execute("mode 1; map \"\"");
    EXPECT_EQ(1, localclients);
    EXPECT_EQ(1, server::gamemode);
    EXPECT_STREQ("", server::smapname);
    EXPECT_EQ(0, player1->clientnum);
}
