// Two real clients join the real dedicated server on 127.0.0.1: each hears of
// the other, a chat line of one is printed by the other, the client list
// holds both, and each window shows the map. A player editing an unnamed map
// who joins an empty server lands in coop edit on the lobby map.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

TEST(Program, TwoClientsJoinADedicatedServerAndChat)
{
    program server;
    const int port = startserver(server, scratch("joinserver"));
    ASSERT_NE(0, port);
    fixedstring alicex, bobx;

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

// from the menu's "edit an empty map" and from a new map: the server has no map and takes no vote for
// an unnamed one, so the client votes coop edit on the lobby map and loads it
TEST(Program, CoopEditOfAnUnnamedMapJoinsAnEmptyServer)
{
    const char *starts[] = { "mode 1; map \"\"", "newmap 10" };
    int n = 0;
    for(const char *start : starts)
    {
        fixedstring x, name;
        formatstring(name, "unnamedserver%d", n);
        program server;
        const int port = startserver(server, scratch(name));
        ASSERT_NE(0, port);
        fixedstring then;
        formatstring(then, "alias mapstart [echo LANDED (getmode) (mapname) $mainmenu]; connect 127.0.0.1 %d", port);
        formatstring(x, "-x%s; %s", start, afterframe(then));
        formatstring(name, "unnamed%d", n++);
        program p;
        p.start(scratch(name), { x });
        EXPECT_TRUE(p.waitfor("LANDED 1 botarena 0")) << start << p.log() << server.log();
        EXPECT_TRUE(p.said("read map packages/base/botarena.ogz")) << start << p.log();
    }
}

}
