// The real program's network client against a plain ENet host the test runs
// on 127.0.0.1: its frame loop pumps the connection and reports the server's
// disconnect.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"

namespace {

TEST(Program, ConnectsToAServerAndReadsItsDisconnectReason)
{
    ASSERT_EQ(0, enet_initialize());
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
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
    auto serve = [&](auto cond) {
        for(int t = 0; t < 20000; t += 20)
        {
            ENetEvent event;
            while(enet_host_service(server, &event, 20) > 0)
            {
                if(event.type == ENET_EVENT_TYPE_CONNECT) { peer = event.peer; channels = uint(event.peer->channelCount); }
                else if(event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
                else if(event.type == ENET_EVENT_TYPE_DISCONNECT) peer = NULL;
            }
            if(cond()) return true;
            if(p.ended()) return false;
        }
        return false;
    };
    ASSERT_TRUE(serve([&] { return peer && p.said("connected to server\n"); })) << p.log();
    EXPECT_EQ(3u, channels);
    fixedstring line;
    formatstring(line, "attempting to connect to 127.0.0.1:%d\n", bound.port);
    EXPECT_TRUE(p.said(line)) << p.log();

    // a reason beyond the table reads as normal
    enet_peer_disconnect(peer, 12);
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
    ASSERT_TRUE(server.waitfor("dedicated server started")) << server.log();
    client.start(scratch("netserverclient"), { connect });
    EXPECT_TRUE(client.waitfor("connected to server\n")) << client.log();
    EXPECT_TRUE(server.waitfor("client connected (127.0.0.1)")) << server.log();
    kill(server.pid, SIGTERM);
    EXPECT_TRUE(server.finish(5000)) << server.log();
}

}
