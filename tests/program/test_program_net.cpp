// The real program's network client against a plain ENet host the test runs
// on 127.0.0.1: its frame loop pumps the connection and reports the server's
// disconnect.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"

namespace {

// The test plays the server itself, so it sees both ends: ENet events on its own host and the
// lines the program prints.
TEST(Program, ConnectsToAServerAndReadsItsDisconnectReason)
{
    ASSERT_EQ(0, enet_initialize());
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    // Port 0 lets the system pick a free port; the one it chose is read back from the socket below
    // and goes into the connect command.
    address.port = 0;
    ENetHost *server = enet_host_create(&address, 2, 3, 0, 0);
    ASSERT_NE(nullptr, server);
    ENetAddress bound;
    ASSERT_EQ(0, enet_socket_get_address(server->socket, &bound));

    const char *home = scratch("netclient");
    fixedstring script;
    formatstring(script, "-xconnect 127.0.0.1 %d", bound.port);
    program p;
    p.start(home, { script });

    // services the server until cond holds, for at most 20 s
    ENetPeer *peer = NULL;
    uint channels = 0;
    // ENet does nothing between calls, so each wait for the program has to run through here to
    // keep the connection moving. A round waits up to 20 ms for an event, and 1000 rounds make up
    // the limit.
    auto serve = [&](auto cond) {
        for(int t = 0; t < 20000; t += 20)
        {
            ENetEvent event;
            while(enet_host_service(server, &event, 20) > 0)
            {
                // The channel count is copied because a later disconnect sets peer back to NULL.
                if(event.type == ENET_EVENT_TYPE_CONNECT) { peer = event.peer; channels = uint(event.peer->channelCount); }
                else if(event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
                else if(event.type == ENET_EVENT_TYPE_DISCONNECT) peer = NULL;
            }
            // Tested before ended(), so a program that meets the condition and exits in the same
            // round still passes.
            if(cond()) return true;
            if(p.ended()) return false;
        }
        return false;
    };
    // Both halves are needed: the peer is used for the disconnect below, and the text shows that
    // the client's side finished connecting too.
    ASSERT_TRUE(serve([&] { return peer && p.said("connected to server\n"); })) << p.log();
    // ENet grants the smaller of the client's request and the host's limit of 3, so a client
    // asking for fewer would show here.
    EXPECT_EQ(3u, channels);
    fixedstring line;
    formatstring(line, "attempting to connect to 127.0.0.1:%d\n", bound.port);
    EXPECT_TRUE(p.said(line)) << p.log();

    // a reason beyond the table reads as normal
    enet_peer_disconnect(peer, 12);
    // enet_peer_disconnect only queues the notice; servicing the host here sends it.
    EXPECT_TRUE(serve([&] { return p.said("server network error, disconnecting (normal) ...\ndisconnected\n"); })) << p.log();
    enet_host_destroy(server);
}

TEST(Program, ConnectsToTheRealDedicatedServer)
{
    int port = loopbackport();
    ASSERT_GT(port, 0);
    fixedstring portarg, connect;
    formatstring(portarg, "-j%d", port);
    formatstring(connect, "-xconnect 127.0.0.1 %d", port);
    program server, client;
    server.start(scratch("netserverhost"), { "-d", "-m", "-i127.0.0.1", portarg });
    // The client starts only once the server reports itself up, so its first attempt finds a
    // listener.
    ASSERT_TRUE(server.waitfor("dedicated server started")) << server.log();
    client.start(scratch("netserverclient"), { connect });
    EXPECT_TRUE(client.waitfor("connected to server\n")) << client.log();
    EXPECT_TRUE(server.waitfor("client connected (127.0.0.1)")) << server.log();
    kill(server.pid, SIGTERM);
    EXPECT_TRUE(server.finish(5000)) << server.log();
}

// Server names typed at the console that are not plain words: "servers.cfg"
// keeps them as typed through two more runs that read and write it, and none
// of what they hold runs.
TEST(Program, SavedServerListKeepsTypedNamesAndRunsNothing)
{
    const char *home = scratch("serverscfg");
    vector<char> first, later;
    fixedstring cfg;
    formatstring(cfg, "%s/servers.cfg", home);
    {
        program p;
        p.start(home, { "-xaddserver \"my server;echo PWNED\" 42310 secret; keepserver \"[echo PWNED]\" 2 \"pa ss\"; "
                        "addserver \"a^\"b;echo PWNED;^\"\" 1; addserver \"x//y\" 3; addserver host-1.example 4; echo typed; quit" });
        ASSERT_TRUE(p.finish());
        EXPECT_EQ(0, p.exitcode()) << p.log();
        EXPECT_TRUE(strstr(p.text(), "typed\n")) << p.log();
    }
    readtext(cfg, first);
    // A plain name is written bare, the others in quotes with inner quotes as ^", and each entry
    // keeps its own command, addserver or keepserver.
    for(const char *line : { "keepserver \"[echo PWNED]\" 2 \"pa ss\"\n", "addserver \"my server;echo PWNED\" 42310 \"secret\"\n",
                             "addserver \"a^\"b;echo PWNED;^\"\" 1\n", "addserver \"x//y\" 3\n", "addserver host-1.example 4\n" })
        EXPECT_TRUE(strstr(first.getbuf(), line)) << line << "in:\n" << first.getbuf();
    // Run 2 reads what the typed commands left, run 3 what a mere load and save left, so escaping
    // that grew with each pass would show.
    loopi(2)
    {
        program p;
        p.start(home, { "-xecho started; quit" });
        ASSERT_TRUE(p.finish());
        EXPECT_EQ(0, p.exitcode()) << p.log();
        EXPECT_TRUE(strstr(p.text(), "started\n")) << p.log();
        EXPECT_FALSE(strstr(p.text(), "PWNED")) << p.log();
        readtext(cfg, later);
        EXPECT_STREQ(first.getbuf(), later.getbuf()) << "run " << i + 2;
    }
}

}
