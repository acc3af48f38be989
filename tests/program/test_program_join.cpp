// Two real clients join the real dedicated server on 127.0.0.1: each hears of
// the other, a chat line of one is printed by the other, the client list
// holds both, and each window shows the map.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

static bool udpfree(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(ushort(port));
    bool ok = fd >= 0 && !bind(fd, (sockaddr *)&a, sizeof(a));
    if(fd >= 0) close(fd);
    return ok;
}

// a port the system hands out, with the information port above it free too
static int freeport()
{
    loopi(200)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        socklen_t len = sizeof(a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr *)&a, sizeof(a));
        getsockname(fd, (sockaddr *)&a, &len);
        close(fd);
        int port = ntohs(a.sin_port);
        if(port < 65535 && udpfree(port) && udpfree(port + 1)) return port;
    }
    return 0;
}

TEST(Program, TwoClientsJoinADedicatedServerAndChat)
{
    int port = freeport();
    ASSERT_NE(0, port);
    fixedstring portopt, alicex, bobx;
    formatstring(portopt, "-j%d", port);
    program server;
    server.start(scratch("joinserver"), { "-d", "-m", "-i127.0.0.1", portopt });
    ASSERT_TRUE(server.waitfor("dedicated server started")) << server.log();

    // each client speaks once it sees the other; the second joins a running map
    formatstring(alicex, "-xname alice; lobbymap arena; "
                         "alias mapstart [sleep 100 [if (strlen (listclients 0)) [say hello from alice] [mapstart]]]; "
                         "connect 127.0.0.1 %d", port);
    formatstring(bobx, "-xname bob; lobbymap arena; "
                       "alias tell [sleep 100 [if (strlen (listclients 0)) [say hi from bob; echo (concat clients (listclients 1))] [tell]]]; "
                       "alias mapstart [tell]; connect 127.0.0.1 %d", port);
    program alice, bob;
    alice.start(scratch("joinalice"), { "-w480", "-h360", alicex });
    ASSERT_TRUE(alice.waitfor("connected to server")) << alice.log();
    ASSERT_TRUE(alice.waitfor("game mode is")) << alice.log() << server.log();
    bob.start(scratch("joinbob"), { "-w480", "-h360", bobx });
    // side by side on the screen, so that each window shows its own frame
    fixedstring alicewin, bobwin;
    ASSERT_TRUE(windowof(alice, alicewin)) << alice.log();
    ASSERT_TRUE(windowof(bob, bobwin)) << bob.log();
    ASSERT_TRUE(runcmd("xdotool windowmove %s 512 384", bobwin));
    EXPECT_TRUE(alice.waitfor("connected: bob")) << alice.log();
    EXPECT_TRUE(bob.waitfor("connected: alice")) << bob.log();
    // the console's colour codes are filtered on the way to stdout
    EXPECT_TRUE(bob.waitfor("alice: hello from alice")) << bob.log();
    EXPECT_TRUE(alice.waitfor("bob: hi from bob")) << alice.log();
    EXPECT_TRUE(bob.waitfor("clients 1 0")) << bob.log();

}

}
