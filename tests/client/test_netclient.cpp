// The network client against a plain ENet host the test runs on 127.0.0.1.
// Names are looked up by the test's fake (fakelookup.h): "server.test"
// is 127.0.0.1, and nothing reaches a real resolver.
#include <gtest/gtest.h>
#include "game.h"
#include "fakelookup.h"
#include "../nullgui.h"
#include <string.h>
#include <vector>

// Counts console lines that contain the text; a line holding it twice counts once.
static int countprinted(const char *text)
{
    int n = 0;
    loopi(conlines.length()) if(strstr(conlines[i].line, text)) n++;
    return n;
}

static bool printed(const char *text) { return countprinted(text) > 0; }

// Gives each test its own ENet host as the server. pump() notes what that host receives, keeping a
// count of packets but only the last one's bytes, flags and channel.
struct NetClient : ::testing::Test
{
    ENetHost *server = NULL;
    ENetPeer *serverpeer = NULL;
    int port = 0, serverdisconnects = 0, received = 0, lastchannel = -1;
    uint lastdisconnectdata = ~0u, lastflags = 0;
    vector<uchar> lastpacket;

    static void SetUpTestSuite() { ASSERT_EQ(0, enet_initialize()); }

    void SetUp() override
    {
        clearconsole();
        // The game's clock stands still unless a test moves it; pump() times itself by the real
        // clock.
        totalmillis = 0;
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        // Port 0 lets the system pick a free port, so the number has to be read back from the
        // socket below.
        address.port = 0;
        server = enet_host_create(&address, 4, 3, 0, 0);
        ASSERT_NE(nullptr, server);
        ENetAddress bound;
        ASSERT_EQ(0, enet_socket_get_address(server->socket, &bound));
        port = bound.port;
    }

    void TearDown() override
    {
        // The client lets go of its connection or attempt while the server's host still exists.
        abortconnect();
        disconnect(false, true);
        if(server) enet_host_destroy(server);
    }

    // services both ends until cond holds, for at most 5 s of real time
    template<class F> bool pump(F cond)
    {
        int start = fakelookup::millis();
        while(!cond())
        {
            if(fakelookup::millis() - start > 5000) return false;
            ENetEvent event;
            // Waits up to 1 ms for an event, so the loop doesn't spin. The breaks leave only the
            // switch, so all waiting events are handled before the client gets its turn.
            while(enet_host_service(server, &event, 1) > 0) switch(event.type)
            {
                case ENET_EVENT_TYPE_CONNECT: serverpeer = event.peer; break;
                case ENET_EVENT_TYPE_RECEIVE:
                    received++;
                    lastchannel = event.channelID;
                    lastflags = event.packet->flags;
                    // The bytes are copied because the packet is destroyed right after.
                    lastpacket.setsize(0);
                    lastpacket.put(event.packet->data, int(event.packet->dataLength));
                    enet_packet_destroy(event.packet);
                    break;
                case ENET_EVENT_TYPE_DISCONNECT: serverdisconnects++; lastdisconnectdata = event.data; serverpeer = NULL; break;
                default: break;
            }
            gets2c();
        }
        return true;
    }

    // Starts the connection and returns once both ends know of it. An attempt under way counts for
    // isconnected(true) but not for isconnected(). The two ends may learn of the connection in
    // different passes, and tests use serverpeer straight away, so the wait covers both.
    void connectandwait()
    {
        static char name[] = "server.test";
        connectserv(name, port, "");
        ASSERT_TRUE(isconnected(true));
        ASSERT_FALSE(isconnected());
        ASSERT_TRUE(pump([&] { return printed("connected to server") && serverpeer; }));
        ASSERT_TRUE(isconnected());
    }
};

TEST_F(NetClient, ConnectsAndReadsAServerDisconnectReason)
{
    connectandwait();
    fixedstring line;
    formatstring(line, "attempting to connect to server.test:%d", port);
    EXPECT_TRUE(printed(line));
    EXPECT_EQ(3u, serverpeer->channelCount);
    const ENetAddress *peer = connectedpeer();
    ASSERT_NE(nullptr, peer);
    EXPECT_EQ(port, peer->port);
    EXPECT_STREQ("server.test", connectname);
    EXPECT_EQ(port, connectport);

    // reasons beyond the table read as a normal disconnect
    enet_peer_disconnect(serverpeer, 12);
    ASSERT_TRUE(pump([] { return !isconnected(); }));
    EXPECT_TRUE(printed("server network error, disconnecting (normal) ..."));
    EXPECT_TRUE(printed("disconnected"));
    EXPECT_EQ(nullptr, clienthost);
}

TEST_F(NetClient, DisconnectWaitsForTheServerAndReconnectReturns)
{
    connectandwait();
    execute("disconnect");
    EXPECT_TRUE(printed("attempting to disconnect..."));
    // asynchronous: still connected until the server answers
    EXPECT_TRUE(isconnected());
    // Each end sees the disconnect at its own time, so both are waited for before the reason is
    // compared.
    ASSERT_TRUE(pump([&] { return !isconnected() && serverdisconnects > 0; }));
    EXPECT_EQ(uint(DISC_NORMAL), lastdisconnectdata);
    EXPECT_FALSE(printed("server network error"));
    EXPECT_EQ(nullptr, clienthost);

    // Without this the line from the first connection would satisfy the wait below at once.
    clearconsole();
    execute("reconnect");
    ASSERT_TRUE(pump([] { return printed("connected to server"); }));
    EXPECT_TRUE(isconnected());
}

TEST_F(NetClient, UnansweredAttemptIsGivenUpAtTheFourthBoundary)
{
    // nothing answers on a port that was just given back
    enet_host_destroy(server);
    // TearDown destroys any host still set here, so the pointer must not outlive it.
    server = NULL;
    static char name[] = "127.0.0.1";
    totalmillis = 1500;
    connectserv(name, port, NULL);
    ASSERT_TRUE(isconnected(true));
    // the periods follow totalmillis / 3000, not the time of the attempt
    int attempts[5] = { 0, 0, 0, 0, 0 };
    // Moves the clock by hand in steps of 100 ms, so it lands exactly on 3000, 6000, 9000 and
    // 12000 without real waiting.
    for(totalmillis = 1500; totalmillis <= 12000; totalmillis += 100)
    {
        gets2c();
        // The line printed when the attempt starts goes on with "to" and the server's name, so it
        // doesn't match and only the periodic lines are counted.
        int n = countprinted("attempting to connect...");
        if(totalmillis < 12000) { EXPECT_FALSE(printed("could not connect to server")) << totalmillis; }
        if(totalmillis % 3000 == 0) attempts[totalmillis / 3000] = n;
    }
    // The first line comes at 3000, only 1500 ms after the attempt began. Each boundary adds one,
    // and the fourth, at 12000, also gives up.
    EXPECT_EQ(1, attempts[1]);
    EXPECT_EQ(2, attempts[2]);
    EXPECT_EQ(3, attempts[3]);
    EXPECT_EQ(4, attempts[4]);
    EXPECT_TRUE(printed("\f3could not connect to server"));
    EXPECT_FALSE(isconnected(true));
    EXPECT_EQ(nullptr, clienthost);
}

// The fake refuses this name, as it neither ends in ".test" nor is a numeric address, so
// connectserv() has to fail before it leaves a host behind.
TEST_F(NetClient, NamesThatDoNotResolveStartNoAttempt)
{
    static char name[] = "nosuchname";
    connectserv(name, port, "");
    EXPECT_TRUE(printed("\f3could not resolve server nosuchname"));
    EXPECT_FALSE(isconnected(true));
    EXPECT_EQ(nullptr, clienthost);

    setsvar("connectname", "");
    execute("reconnect");
    EXPECT_TRUE(printed("no previous connection"));
    execute("disconnect");
    EXPECT_TRUE(printed("not connected"));
}

TEST_F(NetClient, LocalPlayerAndItsBotsShareOnePositionPacket)
{
    connectandwait();
    if(!game::player1) game::initclient();
    fpsent *self = game::player1;
    game::clearclients(false);
    // The test's server never sends a client number, so one is set by hand.
    self->clientnum = 0;
    self->state = ES_ALIVE;
    // The dead bot and the remote player are there to be left out: neither 129 nor 1 may show up
    // in the packet.
    fpsent *bot = game::newclient(128), *deadbot = game::newclient(129), *remote = game::newclient(1);
    bot->ai = new ai::aiinfo;
    bot->state = ES_ALIVE;
    deadbot->ai = new ai::aiinfo;
    deadbot->state = ES_DEAD;
    remote->state = ES_ALIVE;

    game::sendpositions();
    flushclient();
    ASSERT_TRUE(pump([&] { return received > 0; }));
    EXPECT_EQ(CHAN_POSITIONS, lastchannel);
    EXPECT_FALSE(lastflags & ENET_PACKET_FLAG_RELIABLE);
    // the local player and the living bot, one record each, and nothing after them
    ucharbuf p(lastpacket.getbuf(), lastpacket.length());
    int cns[2] = { -1, -1 };
    loopi(2)
    {
        // The message type is read here, and getposition() takes the rest of the record, which
        // leaves the buffer at the next record's type.
        EXPECT_EQ(MSG_POSITION, getint(p));
        positionrecord r;
        EXPECT_TRUE(game::getposition(p, r));
        cns[i] = r.clientnum;
    }
    EXPECT_EQ(0, p.remaining());
    EXPECT_EQ(0, cns[0]);
    EXPECT_EQ(128, cns[1]);

    // one player's record on its own, reliably; none for the dead
    game::sendposition(deadbot, true);
    game::sendposition(bot, true);
    flushclient();
    ASSERT_TRUE(pump([&] { return received > 1; }));
    // The dead bot's call came first, so a packet for it would have arrived ahead of the living
    // bot's and shown up in this count or as 129 below.
    EXPECT_EQ(2, received);
    EXPECT_TRUE(lastflags & ENET_PACKET_FLAG_RELIABLE);
    ucharbuf q(lastpacket.getbuf(), lastpacket.length());
    positionrecord r;
    EXPECT_EQ(MSG_POSITION, getint(q));
    EXPECT_TRUE(game::getposition(q, r));
    EXPECT_EQ(128, r.clientnum);
    EXPECT_EQ(0, q.remaining());
    // The player list and player1 outlast the test, so both are put back for the next one.
    game::clearclients(false);
    self->clientnum = -1;
}

TEST_F(NetClient, TeleportsAndJumpPadsGoOutAtOnceBehindThePosition)
{
    connectandwait();
    if(!game::player1) game::initclient();
    fpsent *self = game::player1;
    self->clientnum = 3;
    self->state = ES_ALIVE;
    // The ints expected in the hop's packet: the message type, the player's number 3, then the
    // numbers handed to the call, 5 and 9 for the teleport or 7 for the jump pad.
    struct hop { bool teleport; std::vector<int> ints; };
    const hop hops[] = { { true, { MSG_TELEPORT, 3, 5, 9 } }, { false, { MSG_JUMP_PAD, 3, 7 } } };
    for(const hop &h : hops)
    {
        // Counts from here, since the second hop starts with the first one's packets already
        // received.
        int before = received;
        if(h.teleport) entities::teleporteffects(self, 5, 9, true);
        else entities::jumppadeffects(self, 7, true);
        // sent and flushed by the call itself: the position, then the hop
        ASSERT_TRUE(pump([&] { return received >= before + 2; }));
        // Only the last packet is kept, so these checks read the hop. ENet delivers reliable
        // packets of one channel in order, so sharing the position's channel keeps the hop behind
        // it.
        EXPECT_EQ(CHAN_POSITIONS, lastchannel);
        EXPECT_TRUE(lastflags & ENET_PACKET_FLAG_RELIABLE);
        ucharbuf p(lastpacket.getbuf(), lastpacket.length());
        for(int v : h.ints) EXPECT_EQ(v, getint(p));
        EXPECT_EQ(0, p.remaining());
    }
    // a relayed hop, or one by a player without a number, sends nothing
    int before = received;
    entities::teleporteffects(self, 5, 9, false);
    self->clientnum = -1;
    entities::jumppadeffects(self, 7, true);
    // so the next packet the server gets is this position
    self->clientnum = 3;
    game::sendposition(self, true);
    flushclient();
    ASSERT_TRUE(pump([&] { return received > before; }));
    // One packet more than before shows that neither of the two calls above sent anything.
    EXPECT_EQ(before + 1, received);
    ucharbuf p(lastpacket.getbuf(), lastpacket.length());
    EXPECT_EQ(MSG_POSITION, getint(p));
    self->clientnum = -1;
}

// The titles the scoreboard gives itself, one per call.
struct titlegui : nullgui
{
    // Holds copies of its own, which the destructor frees, so the titles can be read after the
    // scoreboard is done drawing.
    vector<char *> titles;
    ~titlegui() { titles.deletearrays(); }
    int title(const char *t, int, const char *) override { titles.add(newstring(t)); return 0; }
};

// The scoreboard's title is the description the server sent on connecting,
// cut to 25 characters; a server without one is named by its address.
TEST_F(NetClient, ScoreboardTitleIsTheServersDescription)
{
    connectandwait();
    if(!game::player1) game::initclient();
    struct desccase { const char *desc, *title; };
    fixedstring address;
    formatstring(address, "127.0.0.1:%d", port);
    // The first title is exactly 25 characters, words of 6, 7, 4 and 5 letters or marks with three
    // spaces between them, so the cut falls just before the comma.
    const desccase cases[] = { { "Brim's rooftop duel arena, all welcome", "Brim's rooftop duel arena" }, { "", address } };
    for(const desccase &c : cases)
    {
        vector<uchar> b;
        putint(b, MSG_CONNECT_INFO);
        // The first int after the type is the client's number, which is why player1's is reset at
        // the end.
        putint(b, 0);
        putint(b, PROTOCOL_VERSION);
        putint(b, 1234);
        putint(b, 0);
        sendstring(c.desc, b);
        int before = received;
        // ENet copies the bytes into the packet here, so the buffer may go at the end of the
        // round.
        enet_peer_send(serverpeer, CHAN_MESSAGES, enet_packet_create(b.getbuf(), b.length(), ENET_PACKET_FLAG_RELIABLE));
        // the client answers with its introduction
        ASSERT_TRUE(pump([&] { return received > before; })) << c.desc;
        EXPECT_STREQ(c.desc, game::servinfo);
        // A fresh one for each case, so exactly one title is expected each time.
        titlegui g;
        game::renderscoreboard(g, true);
        ASSERT_EQ(1, g.titles.length()) << c.desc;
        EXPECT_STREQ(c.title, g.titles[0]);
    }
    game::player1->clientnum = -1;
}
