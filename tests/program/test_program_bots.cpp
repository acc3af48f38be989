// Four bots on the real dedicated server, owned by a real client that
// watches as a spectator on the bot arena and its waypoint file: each bot
// connects, kills, is killed and comes back; the debug display's state texts
// follow them across two screenshots; a second client takes some of them.
#include <gtest/gtest.h>
#include "game.h"
#include "programtools.h"

namespace {

// the bots' client numbers, in the order their connected lines came
static void botsconnected(const char *text, vector<int> &cns)
{
    cns.setsize(0);
    for(const char *p = strstr(text, "connected: bot ["); p; p = strstr(p + 1, "connected: bot ["))
    {
        int cn = -1;
        if(sscanf(p, "connected: bot [%d]", &cn) == 1 && cns.find(cn) < 0) cns.add(cn);
    }
}

// each bot has killed, has been killed, and shows up in a kill line after its first death
static bool everybotfought(const char *text, const vector<int> &cns)
{
    loopv(cns)
    {
        fixedstring killer, victim;
        formatstring(killer, "bot [%d] fragged", cns[i]);
        formatstring(victim, "fragged bot [%d]", cns[i]);
        const char *died = strstr(text, victim);
        if(!strstr(text, killer) || !died) return false;
        const char *eol = strchr(died, '\n');
        if(!eol) return false;
        fixedstring again;
        formatstring(again, "bot [%d]", cns[i]);
        if(!strstr(eol, again)) return false;
    }
    return true;
}

// the pixels of the top state's text colour
static void statetext(const frame &f, vector<uchar> &mask)
{
    mask.setsize(0);
    loopi(f.w * f.h)
    {
        const uchar *p = &f.rgb[i * 3];
        mask.add(abs(p[0] - 64) < 40 && p[1] > 215 && abs(p[2] - 128) < 50);
    }
}

TEST(ProgramBots, FourBotsFightRespawnAndShowTheirStates)
{
    program server;
    const int port = startserver(server, scratch("botserver"));
    ASSERT_NE(0, port);
    fixedstring bobx;
    char alicex[1024];

    // master by claim on the open server, a spectator so nobody shoots the camera
    snprintf(alicex, sizeof(alicex), "-xname alice; maxparticletextdistance 1000; lobbymap botarena; "
                         "bind F5 [aidebug 2; thirdperson 1; thirdpersondistance 40; nextfollow 1; echo DEBUG $aidebug]; bind F6 [echo TIMER; sleep 10000 [echo TEN SECONDS]]; "
                         "alias mapstart [setmaster 1; spectator 1; sleep 500 [addbot 50; addbot 50; addbot 50; addbot 50]]; "
                         "connect 127.0.0.1 %d", port);
    program alice;
    alice.start(scratch("botalice"), { alicex });
    ASSERT_TRUE(alice.waitfor("loaded 98 waypoints from packages/base/botarena.wpt")) << alice.log();
    vector<int> cns;
    for(int t = 0; t < 30000 && cns.length() < 4; t += 100) { alice.said(""); botsconnected(alice.text(), cns); usleep(100000); }
    ASSERT_EQ(4, cns.length()) << alice.log() << server.log();

    for(int t = 0; t < 120000 && !everybotfought(alice.text(), cns); t += 200) { alice.said(""); usleep(200000); }
    EXPECT_TRUE(everybotfought(alice.text(), cns)) << alice.log();

    // behind a bot in the third person, its texts close to the camera
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << alice.log();
    ASSERT_TRUE(holdkey(win, "F5", [&]() { return alice.said("DEBUG 2"); })) << alice.log();
    const char *shots = scratch("botshots");
    // a bot may be dead at one moment: grab until the texts show, for up to a minute of a slow machine's frames
    auto grabtexts = [&](vector<uchar> &mask, const vector<uchar> *other)
    {
        for(int tries = 0; tries < 120; tries++)
        {
            frame f;
            if(!grabwindow(win, shots, f)) continue;
            statetext(f, mask);
            int shown = 0, moved = 0;
            loopv(mask) { shown += mask[i]; if(other) moved += mask[i] != (*other)[i]; }
            if(shown > 20 && (!other || moved > 20)) return true;
        }
        return false;
    };
    vector<uchar> first, second;
    ASSERT_TRUE(grabtexts(first, NULL)) << alice.log();
    ASSERT_TRUE(holdkey(win, "F6", [&]() { return alice.said("TIMER"); })) << alice.log();
    // ten seconds of game time, which a slow machine makes longer
    ASSERT_TRUE(alice.waitfor("TEN SECONDS", 120000)) << alice.log();
    EXPECT_TRUE(grabtexts(second, &first)) << alice.log();

    // a second client takes bots off the first, whose records for them go
    formatstring(bobx, "-xname bob; lobbymap botarena; connect 127.0.0.1 %d", port);
    program bob;
    bob.start(scratch("botbob"), { "-w320", "-h240", bobx });
    EXPECT_TRUE(alice.waitfor("reassigned to bob", 90000)) << alice.log() << bob.log() << server.log();
    EXPECT_TRUE(bob.waitfor("game mode is")) << bob.log();
}

}
