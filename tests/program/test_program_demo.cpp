// A demo recorded by the real dedicated server on 127.0.0.1: two real clients
// die in turn, the admin stops the recording and fetches it with getdemo, and
// after leaving the server plays it in the demo mode, its deaths in order.
#include <gtest/gtest.h>
#include "engine.h"
#include "programtools.h"

namespace {

TEST(ProgramDemo, FetchedDemoPlaysItsDeathsInOrder)
{
    const char *serverhome = scratch("demoserver");
    writetext(serverhome, "server-init.cfg", "adminpass sesame\n");
    program server;
    const int port = startserver(server, serverhome);
    ASSERT_NE(0, port);
    fixedstring bobx;

    // alice plays the lobby map, claims admin; as admin she arms the recording and forces the map in veto mode
    const char *alicehome = scratch("demoalice");
    char alicecfg[1024];
    snprintf(alicecfg, sizeof(alicecfg), "name alice; lobbymap arena; bind F5 [kill]; bind F6 [stopdemo; getdemo 0]; bind F7 [disconnect]\n"
        "bind F8 [loopfiles f \"\" dmo [mode -1; map $f]]\n"
        "alias started 0; alias mapstart [if (= $started 0) [started = 1; setmaster sesame; asadmin]]\n"
        "alias asadmin [sleep 100 [if (isadmin (getclientnum)) [recorddemo 1; mastermode 1; map arena] [asadmin]]]\n"
        "connect 127.0.0.1 %d\n", port);
    // stands for a player's own script: too long for one command-line option
    writetext(alicehome, "alice.cfg", alicecfg);
    formatstring(bobx, "-xname bob; bind F5 [kill]; connect 127.0.0.1 %d", port);
    program alice, bob;
    alice.start(alicehome, { "-w480", "-h360", "-xexec alice.cfg" });
    ASSERT_TRUE(alice.waitfor("demo recording is enabled for next match")) << alice.log() << server.log();
    ASSERT_TRUE(alice.waitfor("recording demo")) << alice.log() << server.log();
    bob.start(scratch("demobob"), { "-w480", "-h360", bobx });
    ASSERT_TRUE(bob.waitfor("game mode is")) << bob.log();
    ASSERT_TRUE(alice.waitfor("connected: bob")) << alice.log();
    fixedstring alicewin, bobwin;
    ASSERT_TRUE(windowof(alice, alicewin)) << alice.log();
    ASSERT_TRUE(windowof(bob, bobwin)) << bob.log();
    ASSERT_TRUE(runcmd("xdotool windowmove %s 512 384", bobwin));

    // each death is seen by the other before the next
    EXPECT_TRUE(holdkey(alicewin, "F5", [&]() { return bob.said("alice suicided\n"); })) << bob.log();
    EXPECT_TRUE(holdkey(bobwin, "F5", [&]() { return alice.said("bob suicided\n"); })) << alice.log() << bob.log();
    EXPECT_TRUE(holdkey(alicewin, "F6", [&]() { return alice.said("received demo \""); })) << alice.log();
    EXPECT_TRUE(alice.said("getting demo...\n")) << alice.log();
    const char *at = strstr(alice.text(), "received demo \"");
    ASSERT_TRUE(at) << alice.log();
    int n = -1;
    ASSERT_EQ(1, sscanf(at, "received demo \"%d.dmo\"", &n)) << alice.log();
    fixedstring demo;
    formatstring(demo, "%d.dmo", n);
    ASSERT_TRUE(exists(alicehome, demo)) << demo;
    formatfixedstring(check)("gzip -t '%s/%s'", alicehome, demo);
    EXPECT_TRUE(runcmd("%s", check));

    EXPECT_TRUE(holdkey(alicewin, "F7", [&]() { return alice.said("disconnected"); })) << alice.log();
    bob.finish(0);
    int from = int(strlen(alice.text()));
    // a bound key rather than typing: letters typed right after opening the console can be lost
    EXPECT_TRUE(holdkey(alicewin, "F8", [&]() { return alice.said("playing demo"); })) << alice.log();
    ASSERT_TRUE(alice.waitfor("demo playback finished", 90000)) << alice.log();
    fixedstring playing;
    formatstring(playing, "playing demo \"%s\"", demo);
    // the recorded alice shares the watching player's name, so she is shown with her number
    expectlines(alice.text() + from, { playing, "alice (0) suicided", "bob suicided", "demo playback finished" });
}

}
