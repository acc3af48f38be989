// The model rows players are drawn with, the rows bots are given, the dead
// players' ragdoll copies and the first-person gun's sway.
#include <gtest/gtest.h>
#include "game.h"
#include <cmath>

namespace {

using namespace game;

struct PlayerModels : ::testing::Test
{
    void SetUp() override
    {
        for(const char *v : { "playermodel", "forceplayermodels", "allplayermodels" }) setvar(v, 0);
        clearclients(false);
        player1->clientnum = -1;
        lastmillis = 0;
        curtime = 0;
    }
    void TearDown() override
    {
        for(const char *v : { "playermodel", "forceplayermodels", "allplayermodels" }) setvar(v, 0);
        setvar("ragdollmillis", 10000);
        setvar("ragdollfade", 1000);
        clearragdolls();
        clearclients(false);
        lastmillis = 0;
    }
};

TEST_F(PlayerModels, RowsFallBackToTheLocalOneForOddOrForcedNumbers)
{
    EXPECT_TRUE(getplayermodelinfo(-1) == NULL);
    EXPECT_TRUE(getplayermodelinfo(5) == NULL);
    EXPECT_EQ(&playermodels[4], getplayermodelinfo(4));
    // the third row alone carries a weapon model and may not be shown for others
    loopi(NUMPLAYERMODELS) EXPECT_EQ(i == 2, playermodels[i].vwepmodel != NULL) << i;
    loopi(NUMPLAYERMODELS) EXPECT_EQ(i != 2, playermodels[i].selectable && playermodels[i].ragdollok && playermodels[i].powerupmodel) << i;

    fpsent *d = newclient(3);
    struct rowcase { int theirs, ours, force, all, want; };
    const rowcase cases[] = {
        { 1, 3, 0, 0, 1 }, { 1, 3, 1, 0, 3 }, { -1, 3, 0, 0, 3 }, { 5, 4, 0, 0, 4 }, { 1000000, 0, 0, 0, 0 },
        { 2, 3, 0, 0, 3 }, { 2, 3, 0, 1, 2 }, { 4, 2, 1, 0, 2 },
    };
    for(const rowcase &c : cases)
    {
        d->playermodel = c.theirs;
        setvar("playermodel", c.ours);
        setvar("forceplayermodels", c.force);
        setvar("allplayermodels", c.all);
        // an unselectable row falls back to ours, even when ours is unselectable too
        EXPECT_EQ(&playermodels[c.want], &getplayermodelinfo(d)) << c.theirs << " " << c.ours << " " << c.force << " " << c.all;
        EXPECT_EQ(&playermodels[c.ours], &getplayermodelinfo(player1));
    }
}

TEST_F(PlayerModels, BotsGetTheThirdRowOnlyWhenWeUseItOrAllAreAllowed)
{
    struct botcase { int ours, all; bool third; };
    const botcase cases[] = { { 0, 0, false }, { 4, 0, false }, { 2, 0, true }, { 0, 1, true } };
    for(const botcase &c : cases)
    {
        setvar("playermodel", c.ours);
        setvar("allplayermodels", c.all);
        int seen[NUMPLAYERMODELS] = { 0 };
        for(int seed = -70000; seed < 70000; seed += 7)
        {
            int n = chooserandomplayermodel(seed);
            ASSERT_TRUE(n >= 0 && n < NUMPLAYERMODELS) << seed;
            seen[n]++;
        }
        loopi(NUMPLAYERMODELS) EXPECT_EQ(i != 2 || c.third, seen[i] > 0) << i << " " << c.ours << " " << c.all;
    }
    // the seed is taken as an unsigned 16-bit number
    setvar("playermodel", 0);
    EXPECT_EQ(chooserandomplayermodel(5), chooserandomplayermodel(5 + 65536));
    EXPECT_EQ(chooserandomplayermodel(65535), chooserandomplayermodel(-1));
}

TEST_F(PlayerModels, RagdollCopiesFadeAtTheEndAndGo)
{
    static ragdollskel skel;
    fpsent *d = newclient(2);
    d->lastpain = 1000;
    // respawned 2 s after death
    lastmillis = 3000;
    d->ragdoll = new ragdolldata(&skel);
    saveragdoll(d);
    ASSERT_EQ(1, ragdolls.length());
    EXPECT_TRUE(d->ragdoll == NULL);
    EXPECT_TRUE(ragdolls[0]->ragdoll != NULL);
    EXPECT_EQ(1000, ragdolls[0]->lastupdate);
    struct fadecase { int at; float fade; bool kept; };
    const fadecase cases[] = { { 9999, 1, true }, { 10000, 1, true }, { 10500, 0.5f, true }, { 11000, 0, true }, { 11001, 0, false } };
    for(const fadecase &c : cases)
    {
        lastmillis = c.at;
        moveragdolls();
        ASSERT_EQ(c.kept, ragdolls.length() == 1) << c.at;
        if(c.kept) { EXPECT_NEAR(c.fade, ragdollopacity(ragdolls[0]), 1e-4f) << c.at; }
    }

    // no copies with 0 ms; without fading only while the body is young enough
    setvar("ragdollmillis", 0);
    d->ragdoll = new ragdolldata(&skel);
    saveragdoll(d);
    EXPECT_EQ(0, ragdolls.length());
    setvar("ragdollmillis", 10000);
    setvar("ragdollfade", 0);
    lastmillis = d->lastpain + 10001;
    saveragdoll(d);
    EXPECT_EQ(0, ragdolls.length());
    EXPECT_TRUE(d->ragdoll != NULL);
    // with fade a late copy starts its fade at once
    setvar("ragdollfade", 1000);
    saveragdoll(d);
    ASSERT_EQ(1, ragdolls.length());
    EXPECT_EQ(lastmillis - 9000, ragdolls[0]->lastupdate);
    EXPECT_NEAR(1, ragdollopacity(ragdolls[0]), 1e-4f);
    // the local player's copy keeps the local row
    setvar("playermodel", 3);
    player1->playermodel = 1;
    player1->lastpain = lastmillis;
    player1->ragdoll = new ragdolldata(&skel);
    saveragdoll(player1);
    ASSERT_EQ(2, ragdolls.length());
    EXPECT_EQ(3, ragdolls[1]->playermodel);
    clearragdolls();
    EXPECT_EQ(0, ragdolls.length());
}

// The sway's three steps integrated here, frame by frame, in doubles.
struct swaymodel
{
    double dist = 0, speed = 0, fade = 0, dir[3] = { 0, 0, 0 };
    void step(int ms, bool ground, const vec &vel, const vec &falling, double maxspeed, double swaystep)
    {
        if(ground)
        {
            speed = std::min(std::hypot(double(vel.x), double(vel.y)), maxspeed);
            dist = std::fmod(dist + ms * speed / 1000, 2 * swaystep);
            fade = 1;
        }
        else if(fade > 0)
        {
            dist = std::fmod(dist + ms * fade * speed / 1000, 2 * swaystep);
            fade -= ms * maxspeed * 0.5 / (swaystep * 1000);
        }
        double k = std::pow(0.7, ms / 10.0), v[3] = { vel.x + falling.x, vel.y + falling.y, vel.z + falling.z };
        double len = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), maxspeed);
        loopi(3) dir[i] = dir[i] * k + v[i] * (1 - k) / (len * 15);
    }
};

TEST_F(PlayerModels, SwayFollowsWalkingAndFadesInAJump)
{
    camera1 = player = player1;
    player1->state = ES_ALIVE;
    player1->maxspeed = 100;
    swaydir = vec(0, 0, 0);
    swaydist = swayspeed = swayfade = 0;
    swaymodel m;
    // a walk of 3 s at 60 then 140 units/s, then a jump that keeps the speed
    for(int t = 0; t < 5000; t += 17)
    {
        bool ground = t < 3000;
        player1->physstate = ground ? MS_FLOOR : MS_FALL;
        player1->vel = t < 1500 ? vec(60, 0, 0) : vec(140, 20, 0);
        player1->falling = ground ? vec(0, 0, 0) : vec(0, 0, -50);
        swayhudgun(17);
        m.step(17, ground, player1->vel, player1->falling, 100, 35);
        ASSERT_NEAR(m.dist, swaydist, 1e-2) << t;
        ASSERT_NEAR(m.fade, swayfade, 1e-4) << t;
        ASSERT_NEAR(m.dir[0], swaydir.x, 1e-5) << t;
        ASSERT_NEAR(m.dir[2], swaydir.z, 1e-5) << t;
        ASSERT_LT(swaydist, 70.0f);
    }
    // the jump lasted long enough for the sway to have faded out and stopped
    EXPECT_LE(swayfade, 0);
    float stopped = swaydist;
    swayhudgun(17);
    EXPECT_EQ(stopped, swaydist);
    // a spectator's view does not sway
    player1->state = ES_SPECTATOR;
    swaydir = vec(0, 0, 0);
    swayhudgun(17);
    EXPECT_EQ(vec(0, 0, 0), swaydir);
    player1->state = ES_ALIVE;
}

} // namespace
