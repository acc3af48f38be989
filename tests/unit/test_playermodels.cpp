// The model rows players are drawn with, the rows bots are given, the dead
// players' ragdoll copies, the first-person gun's sway, and what a player's
// drawing hands to the model renderer: its animation words, attachments,
// model name and floating name.
#include <gtest/gtest.h>
#include "game.h"
#include "stubmodel.h"
#include "particlestest.h"
#include <cmath>

namespace {

using namespace game;

// Puts the settings, client list and clock shared by the tests below into a known state around
// each test. The tests then set globals, call one function of the game and compare what it left
// behind, so they depend on this reset to stay independent of one another. Tests that look at
// drawing use a derived fixture, which swaps the models for stubs that note what they were asked
// to draw. Its own setup runs after this one and its teardown before this one.
struct PlayerModels : ::testing::Test
{
    void SetUp() override
    {
        for(const char *v : { "playermodel", "forceplayermodels", "allplayermodels" }) setvar(v, 0);
        clearclients(false);
        // A client number of -1 is the offline state, which changedplayermodel() tells apart from
        // being connected.
        player1->clientnum = -1;
        lastmillis = 0;
        curtime = 0;
    }
    void TearDown() override
    {
        for(const char *v : { "playermodel", "forceplayermodels", "allplayermodels" }) setvar(v, 0);
        // Bodies last 10000 ms and fade over the final 1000 ms in the tests below, so a test that
        // changes either value leaves the next one with the numbers it counts on.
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
    // Columns are their row, our row, force, all and the row expected. With ours at 3, row 2
    // becomes 3 while only selectable rows are allowed and stays 2 once all are. Numbers outside 0
    // to 4, such as -1, 5 and 1000000, become ours as well.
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
        // Our own row comes from the setting rather than from the player record, so it holds in
        // every case whatever force and all say.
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
        // 20000 seeds, running past 65536 on both sides of zero, so negative seeds and seeds wider
        // than 16 bits must also give a valid row.
        for(int seed = -70000; seed < 70000; seed += 7)
        {
            int n = chooserandomplayermodel(seed);
            ASSERT_TRUE(n >= 0 && n < NUMPLAYERMODELS) << seed;
            seen[n]++;
        }
        // Read as an equivalence: a row other than the third has to turn up at least once, and the
        // third has to turn up exactly when the case allows it.
        loopi(NUMPLAYERMODELS) EXPECT_EQ(i != 2 || c.third, seen[i] > 0) << i << " " << c.ours << " " << c.all;
    }
    // the seed is taken as an unsigned 16-bit number
    setvar("playermodel", 0);
    EXPECT_EQ(chooserandomplayermodel(5), chooserandomplayermodel(5 + 65536));
    // The low 16 bits of -1 are all set, which is 65535, so both seeds have to choose the same
    // row.
    EXPECT_EQ(chooserandomplayermodel(65535), chooserandomplayermodel(-1));
}

TEST_F(PlayerModels, RagdollCopiesFadeAtTheEndAndGo)
{
    // Static because TearDown() clears the remaining copies after the test body has returned, when
    // a local skeleton would already be gone.
    static ragdollskel skel;
    fpsent *d = newclient(2);
    d->lastpain = 1000;
    // respawned 2 s after death
    lastmillis = 3000;
    d->ragdoll = new ragdolldata(&skel);
    saveragdoll(d);
    ASSERT_EQ(1, ragdolls.length());
    // The body moves to the copy instead of being shared, so the player can die again and get a
    // new one.
    EXPECT_TRUE(d->ragdoll == NULL);
    EXPECT_TRUE(ragdolls[0]->ragdoll != NULL);
    // The copy's age counts from the death at 1000, not from the respawn at 3000.
    EXPECT_EQ(1000, ragdolls[0]->lastupdate);
    struct fadecase { int at; float fade; bool kept; };
    // With a life of 10000 ms and a fade of 1000 ms, the copy from 1000 starts fading at 10000 and
    // ends at 11000. At 10500 half of the fade is left, hence 0.5. At exactly 11000 it is still
    // listed with opacity 0, and one millisecond later it is removed.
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
    // This one body serves the next three calls: a refused save leaves it with the player, and
    // only the last call takes it.
    d->ragdoll = new ragdolldata(&skel);
    saveragdoll(d);
    EXPECT_EQ(0, ragdolls.length());
    setvar("ragdollmillis", 10000);
    setvar("ragdollfade", 0);
    // One millisecond past the 10000 ms life, and with no fade there is nothing left to show.
    lastmillis = d->lastpain + 10001;
    saveragdoll(d);
    EXPECT_EQ(0, ragdolls.length());
    EXPECT_TRUE(d->ragdoll != NULL);
    // with fade a late copy starts its fade at once
    setvar("ragdollfade", 1000);
    saveragdoll(d);
    ASSERT_EQ(1, ragdolls.length());
    // The start time is moved forward so that just the fade remains: 10000 - 1000 = 9000 ms of
    // age. Here the death was at 1000 and the clock is at 11001, so the copy is dated 2001 and is
    // still fully opaque.
    EXPECT_EQ(lastmillis - 9000, ragdolls[0]->lastupdate);
    EXPECT_NEAR(1, ragdollopacity(ragdolls[0]), 1e-4f);
    // the local player's copy keeps the local row
    setvar("playermodel", 3);
    player1->playermodel = 1;
    player1->lastpain = lastmillis;
    player1->ragdoll = new ragdolldata(&skel);
    saveragdoll(player1);
    ASSERT_EQ(2, ragdolls.length());
    // The record said 1 and the setting 3; the copy has to look like the body that was drawn,
    // which used the setting.
    EXPECT_EQ(3, ragdolls[1]->playermodel);
    clearragdolls();
    EXPECT_EQ(0, ragdolls.length());
}

// The sway's three steps integrated here, frame by frame, in doubles.
struct swaymodel
{
    // Distance walked within one sway cycle, the last speed on the ground, the share of sway left
    // in the air, and the smoothed direction. Speed is not updated in the air, so a jump goes on
    // swaying at the pace of its take-off.
    double dist = 0, speed = 0, fade = 0, dir[3] = { 0, 0, 0 };
    void step(int ms, bool ground, const vec &vel, const vec &falling, double maxspeed, double swaystep)
    {
        if(ground)
        {
            // Only horizontal speed counts, and it is capped: (140, 20) is about 141.4 and becomes
            // 100.
            speed = std::min(std::hypot(double(vel.x), double(vel.y)), maxspeed);
            dist = std::fmod(dist + ms * speed / 1000, 2 * swaystep);
            fade = 1;
        }
        else if(fade > 0)
        {
            // The distance uses the fade from before this frame's decrease, so swapping these two
            // lines would give a shorter path. At a top speed of 100 and a step of 35 the fade
            // loses 50 / 35000 per millisecond and is used up after 700 ms.
            dist = std::fmod(dist + ms * fade * speed / 1000, 2 * swaystep);
            fade -= ms * maxspeed * 0.5 / (swaystep * 1000);
        }
        // The weight kept depends on elapsed time, 0.7 for every 10 ms, so the smoothing does not
        // change with the frame rate. A 17 ms frame keeps about 0.545 of the old direction.
        double k = std::pow(0.7, ms / 10.0), v[3] = { vel.x + falling.x, vel.y + falling.y, vel.z + falling.z };
        // Dividing by at least the top speed keeps slow movement proportionally small: 60 out of
        // 100 aims at 60 / 1500 = 0.04. It also avoids dividing by zero when standing still.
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
        // 100 is the top speed set above and 35 the length of a sway step, so the distance wraps
        // at 70, the bound checked at the end of the loop.
        m.step(17, ground, player1->vel, player1->falling, 100, 35);
        ASSERT_NEAR(m.dist, swaydist, 1e-2) << t;
        ASSERT_NEAR(m.fade, swayfade, 1e-4) << t;
        ASSERT_NEAR(m.dir[0], swaydir.x, 1e-5) << t;
        ASSERT_NEAR(m.dir[2], swaydir.z, 1e-5) << t;
        ASSERT_LT(swaydist, 70.0f);
    }
    // the jump lasted long enough for the sway to have faded out and stopped
    EXPECT_LE(swayfade, 0);
    // The last frame of the fade may overshoot below zero, hence the check for at most 0. After
    // that another frame in the air must add nothing, so the distance can be compared exactly.
    float stopped = swaydist;
    swayhudgun(17);
    EXPECT_EQ(stopped, swaydist);
    // a spectator's view does not sway
    player1->state = ES_SPECTATOR;
    swaydir = vec(0, 0, 0);
    // The velocity is still that of the jump, so a direction that stays at zero shows that the
    // spectator state alone stops the sway.
    swayhudgun(17);
    EXPECT_EQ(vec(0, 0, 0), swaydir);
    player1->state = ES_ALIVE;
}

TEST_F(PlayerModels, ChangingTheRowDropsTheRagdollsItWouldRedraw)
{
    static ragdollskel skel;
    // offline our own record follows the setting; online the server's word does
    setvar("playermodel", 3);
    player1->playermodel = 0;
    player1->clientnum = -1;
    changedplayermodel();
    EXPECT_EQ(3, player1->playermodel);
    player1->clientnum = 0;
    player1->playermodel = 1;
    changedplayermodel();
    EXPECT_EQ(1, player1->playermodel);
    player1->clientnum = -1;

    // others keep their bodies while their rows are drawn as they are
    struct dropcase { int row, force, all; bool dropped; };
    // Our row is 3 throughout. A body goes when its owner is drawn with our row instead of the row
    // in the record: row 2 unless all are allowed, a number outside the table even then, and any
    // row while ours is forced.
    const dropcase cases[] = {
        { 1, 0, 0, false }, { 2, 0, 0, true }, { 2, 0, 1, false }, { 7, 0, 0, true }, { -1, 0, 1, true }, { 1, 1, 0, true },
    };
    fpsent *d = newclient(5);
    for(const dropcase &c : cases)
    {
        setvar("forceplayermodels", c.force);
        setvar("allplayermodels", c.all);
        d->playermodel = c.row;
        d->ragdoll = new ragdolldata(&skel);
        player1->ragdoll = new ragdolldata(&skel);
        // A saved copy in the list follows the same rule as a living player's body. It loses only
        // its ragdoll and stays in the list, which is why it can still be read after the call.
        fpsent *copy = new fpsent;
        copy->playermodel = c.row;
        copy->ragdoll = new ragdolldata(&skel);
        ragdolls.add(copy);
        changedplayermodel();
        EXPECT_EQ(c.dropped, d->ragdoll == NULL) << c.row << " " << c.force << " " << c.all;
        EXPECT_EQ(c.dropped, copy->ragdoll == NULL) << c.row << " " << c.force << " " << c.all;
        // our own body always goes
        EXPECT_TRUE(player1->ragdoll == NULL);
        clearragdolls();
        // The next case overwrites the pointer, so a body that was kept has to be cleaned up here
        // first.
        if(d->ragdoll) cleanragdoll(d);
    }
}

// Stands in for every model a player is drawn with and remembers the last draw.
struct recordedcall { const char *model; int anim, basetime; vector<modelattach> attached; int calls; };
// Shared by all the stubs, so a test can see which model was drawn last without knowing beforehand
// which one it would be.
static recordedcall lastdraw;

// Draws nothing and notes the call instead. It keeps the name pointer without copying the text, so
// the string must outlive the stub; the names used here come from the game's own model tables.
struct recordingmodel : stubmodel
{
    const char *modelname;
    explicit recordingmodel(const char *n) : modelname(n) {}
    void render(int anim, int basetime, int, const vec &, float, float, dynent *, modelattach *a, const vec &, const vec &, float) override
    {
        lastdraw.model = modelname;
        lastdraw.anim = anim;
        lastdraw.basetime = basetime;
        lastdraw.attached.setsize(0);
        // The list ends at the first entry without a tag. The entries are copied so that they can
        // be examined after the draw has returned.
        for(; a && a->tag; a++) lastdraw.attached.add(*a);
        lastdraw.calls++;
    }
    const char *name() const override { return modelname; }
    void calcbb(int, vec &center, vec &radius) override { center = vec(0, 0, 8); radius = vec(4, 4, 8); }
};

// Registers a recording stub under the name of each model, weapon, powerup and armour in the
// tables, so that looking up a name finds the stub. The local player is also made the camera,
// alive, on the floor and holding a pistol, without quad or armour.
struct PlayerDrawing : PlayerModels
{
    vector<recordingmodel *> stubs;
    physent *oldcamera = NULL;
    dynent *oldplayer = NULL;
    vec oldpos;

    void stub(const char *name)
    {
        // Rows may leave a name empty or share one with another row. A name that is already
        // registered is left alone and not added to the list, so teardown removes only what was
        // put in here.
        if(!name || mdllookup.access(name)) return;
        recordingmodel *m = new recordingmodel(name);
        stubs.add(m);
        mdllookup.access(name, m);
    }
    void SetUp() override
    {
        PlayerModels::SetUp();
        for(const playermodelinfo &r : playermodels)
        {
            for(const char *n : { r.ffamodel, r.bluemodel, r.redmodel, r.vwepmodel, r.powerupmodel }) stub(n);
            loopj(3) stub(r.armourmodels[j]);
        }
        for(const char *n : vweps) stub(n);
        oldcamera = camera1;
        oldplayer = player;
        oldpos = player1->pos;
        camera1 = player = player1;
        setvar("blobs", 0);
        lastdraw = recordedcall();
        player1->state = ES_ALIVE;
        player1->physstate = MS_FLOOR;
        player1->lastpain = player1->lastaction = player1->lasttaunt = 0;
        player1->quadmillis = player1->armour = 0;
        player1->gunselect = GUN_PISTOL;
        // Set after the base setup, which puts the clock at 0. This late, the shot, taunt and pain
        // times of 0 are long past and start no animation.
        lastmillis = 100000;
    }
    void TearDown() override
    {
        // The names leave the lookup table before the stubs are deleted, otherwise the table would
        // hold pointers to freed models.
        loopv(stubs) mdllookup.remove(stubs[i]->modelname);
        stubs.deletecontents();
        camera1 = oldcamera;
        player = oldplayer;
        player1->pos = oldpos;
        player1->state = ES_ALIVE;
        player1->gunselect = GUN_PISTOL;
        player1->lastaction = player1->lasttaunt = player1->lastpain = 0;
        player1->quadmillis = player1->armour = player1->armourtype = 0;
        setvar("blobs", 1);
        intermission = false;
        bestplayers.setsize(0);
        bestteams.setsize(0);
        for(const char *v : { "testteam", "testquad", "testarmour", "teamskins" }) setvar(v, 0);
        PlayerModels::TearDown();
    }
    // the word's upper-body animation, as the renderer picked it
    static int primary() { return lastdraw.anim & 0x7FF; }
};

TEST_F(PlayerDrawing, ShotsTauntsAndTheEndOfAMatchPickTheAnimations)
{
    fpsent *d = player1;
    const int loop = ANIMF_LOOP;
    struct animcase
    {
        const char *what;
        int gun, lastaction, lasttaunt, at;
        bool interm;
        int want, basetime, vwep, vwepbase;
    };
    // a rocket shot at 100000 plays for 800 + 50 ms; a taunt waits for that
    const animcase cases[] = {
        { "rocket shot", GUN_ROCKETLAUNCHER, 100000, 0, 100849, false, ANIM_ATTACK1 + 3, 100000, ANIM_VWEP_SHOOT, 100000 },
        { "rocket held", GUN_ROCKETLAUNCHER, 100000, 0, 100850, false, (ANIM_HOLD1 + 3) | loop, 0, ANIM_VWEP_IDLE | loop, 0 },
        { "taunt during the shot", GUN_ROCKETLAUNCHER, 100000, 100100, 100200, false, ANIM_ATTACK1 + 3, 100000, ANIM_VWEP_SHOOT, 100000 },
        { "taunt after the shot", GUN_ROCKETLAUNCHER, 100000, 100851, 100900, false, ANIM_TAUNT, 100851, ANIM_VWEP_SHOOT, 100851 },
        { "taunt over", GUN_ROCKETLAUNCHER, 100000, 100851, 101851, false, (ANIM_HOLD1 + 3) | loop, 0, ANIM_VWEP_IDLE | loop, 0 },
        { "pistol has no hold", GUN_PISTOL, 100000, 0, 100550, false, ANIM_IDLE | loop, 0, ANIM_VWEP_IDLE | loop, 0 },
        { "shot at the end", GUN_ROCKETLAUNCHER, 100000, 0, 100100, true, ANIM_LOSE | loop, 0, ANIM_VWEP_IDLE | loop, 0 },
    };
    // The rocket shot is still seen at 100849 and is gone at 100850. A taunt begun at 100100 is
    // therefore ignored at 100200, while one begun at 100851 plays for 1000 ms and is over at
    // 101851. During a taunt the weapon model plays its shooting animation, timed from the taunt.
    for(const animcase &c : cases)
    {
        d->gunselect = d->lastattackgun = c.gun;
        d->lastaction = c.lastaction;
        d->lasttaunt = c.lasttaunt;
        lastmillis = c.at;
        intermission = c.interm;
        renderplayer(d, playermodels[0], 0, 1, true);
        // The count has to be exactly one for each call, so it is set back to zero after every
        // case.
        ASSERT_EQ(1, lastdraw.calls) << c.what;
        lastdraw.calls = 0;
        // The mask keeps the loop flag along with the animation number, which is why the held,
        // idle and losing poses are expected with it and shots and taunts without it.
        EXPECT_EQ(c.want, primary()) << c.what;
        EXPECT_EQ(c.basetime, lastdraw.basetime) << c.what;
        ASSERT_LE(1, lastdraw.attached.length()) << c.what;
        EXPECT_STREQ("tag_weapon", lastdraw.attached[0].tag) << c.what;
        EXPECT_STREQ(vweps[c.gun], lastdraw.attached[0].name) << c.what;
        EXPECT_EQ(c.vwep, lastdraw.attached[0].anim) << c.what;
        EXPECT_EQ(c.vwepbase, lastdraw.attached[0].basetime) << c.what;
    }

    // winners cheer: the best players, or the best teams in a team mode; none at all is a loss
    intermission = true;
    int oldmode = gamemode;
    struct endcase { int mode; bool listed; int want; };
    const endcase ends[] = { { 1, true, ANIM_WIN }, { 1, false, ANIM_LOSE }, { 2, true, ANIM_WIN }, { 2, false, ANIM_LOSE } };
    copystring(d->team, "good");
    for(const endcase &c : ends)
    {
        gamemode = c.mode;
        ASSERT_EQ(c.mode == 2, m_teammode(gamemode));
        bestplayers.setsize(0);
        bestteams.setsize(0);
        if(c.listed)
        {
            // The player's team is second in the list, so looking at the first entry alone would
            // not find it.
            if(m_teammode(gamemode)) { bestteams.add("evil"); bestteams.add("good"); }
            else bestplayers.add(d);
        }
        renderplayer(d, playermodels[0], 0, 1, true);
        EXPECT_EQ(c.want | loop, primary()) << c.mode << " " << c.listed;
    }
    gamemode = oldmode;
}

TEST_F(PlayerDrawing, AttachmentsFollowTheRowAndTheirClamps)
{
    fpsent *d = player1;
    const char *shieldtag = "tag_shield";
    struct attachcase
    {
        int row, gun, quad, armour, armourtype, state;
        bool mainpass;
        const char *tags[4], *names[4];
    };
    // The order matters as well as the content: weapon, powerup, shield, then muzzle. A NULL name
    // beside a tag marks the muzzle, which has no model and reports a position instead.
    const attachcase cases[] = {
        { 0, GUN_PISTOL, 0, 0, 0, ES_ALIVE, true, { "tag_weapon", "tag_muzzle" }, { "vwep/pistol", NULL } },
        { 0, GUN_FIST, 5000, 50, 1, ES_ALIVE, true, { "tag_weapon", "tag_powerup", shieldtag, "tag_muzzle" },
          { "vwep/fist", playermodels[0].powerupmodel, playermodels[0].armourmodels[1], NULL } },
        // an armour kind a server made up is held to the last one; no muzzle outside the main pass
        { 1, GUN_RIFLE, 0, 50, 9, ES_ALIVE, false, { "tag_weapon", shieldtag }, { "vwep/rifle", playermodels[1].armourmodels[2] } },
        { 1, GUN_RIFLE, 0, 50, -4, ES_ALIVE, false, { "tag_weapon", shieldtag }, { "vwep/rifle", playermodels[1].armourmodels[0] } },
        // the dead wear nothing; a gun number past the seven holds no weapon model
        { 0, GUN_SHOTGUN, 5000, 50, 0, ES_DEAD, false, { "tag_weapon" }, { "vwep/shotg" } },
        { 0, 9, 0, 0, 0, ES_ALIVE, false, { NULL }, { NULL } },
        // the third row holds its own gun, none as a fist, and has nothing to wear
        { 2, GUN_CHAINGUN, 5000, 50, 0, ES_ALIVE, false, { "tag_weapon" }, { playermodels[2].vwepmodel } },
        { 2, GUN_FIST, 5000, 50, 0, ES_ALIVE, false, { NULL }, { NULL } },
    };
    for(const attachcase &c : cases)
    {
        d->gunselect = c.gun;
        d->quadmillis = c.quad;
        d->armour = c.armour;
        d->armourtype = c.armourtype;
        d->state = c.state;
        // A value that differs from the reset one, so that finding -1 on all three axes afterwards
        // proves this draw wrote it.
        d->muzzle = vec(5, 5, 5);
        renderplayer(d, playermodels[c.row], 0, 1, c.mainpass);
        // Counts the expected tags up to the first NULL. The limit of 4 is needed because a case
        // that fills all four slots has no NULL at its end.
        int n = 0;
        while(n < 4 && c.tags[n]) n++;
        ASSERT_EQ(n, lastdraw.attached.length()) << c.row << " " << c.gun;
        loopi(n)
        {
            EXPECT_STREQ(c.tags[i], lastdraw.attached[i].tag) << c.row << " " << c.gun << " " << i;
            if(c.names[i]) { EXPECT_STREQ(c.names[i], lastdraw.attached[i].name) << c.row << " " << c.gun << " " << i; }
            else { EXPECT_EQ(&d->muzzle, lastdraw.attached[i].pos); }
        }
        // the muzzle is reported afresh in each main pass
        if(c.mainpass) { EXPECT_EQ(vec(-1, -1, -1), d->muzzle); }
    }
    d->state = ES_ALIVE;
    d->quadmillis = d->armour = 0;
    // The two test settings show the powerup and the shield although quad time and armour are both
    // 0. The armour kind is still 0 from the last case, hence the first armour model.
    setvar("testquad", 1);
    setvar("testarmour", 1);
    d->gunselect = GUN_PISTOL;
    renderplayer(d, playermodels[3], 0, 1, false);
    ASSERT_EQ(3, lastdraw.attached.length());
    EXPECT_STREQ(playermodels[3].powerupmodel, lastdraw.attached[1].name);
    EXPECT_STREQ(playermodels[3].armourmodels[0], lastdraw.attached[2].name);
}

TEST_F(PlayerDrawing, TheDeadKeepTheirRagdollFromFrameToFrame)
{
    static ragdollskel skel;
    fpsent *d = player1;
    d->state = ES_DEAD;
    d->lastpain = lastmillis - 500;
    renderplayer(d, playermodels[0], 0, 1, true);
    // the first frame asks for a body
    EXPECT_EQ(ANIMF_RAGDOLL | ANIM_DYING, lastdraw.anim & (ANIMF_RAGDOLL | 0x7F));
    // a body made after the death stays and is posed by itself
    d->ragdoll = new ragdolldata(&skel);
    renderplayer(d, playermodels[0], 0, 1, true);
    ASSERT_TRUE(d->ragdoll != NULL);
    // With a body present the request changes: dying is the primary animation, and a looping idle
    // sits in the bits for the secondary one. The flag bits are masked out before comparing.
    EXPECT_EQ(ANIM_DYING | ((ANIM_IDLE | ANIMF_LOOP) << ANIMF_SECONDARY_SHIFT), lastdraw.anim & ~ANIMF_FLAGS);
    // without ragdolls, or for a row that may not have one, it goes
    setvar("ragdoll", 0);
    renderplayer(d, playermodels[0], 0, 1, true);
    EXPECT_TRUE(d->ragdoll == NULL);
    // Switched on again so that the next removal can only be due to the row, whose ragdollok is
    // false.
    setvar("ragdoll", 1);
    d->ragdoll = new ragdolldata(&skel);
    renderplayer(d, playermodels[2], 0, 1, true);
    EXPECT_TRUE(d->ragdoll == NULL);
    d->state = ES_ALIVE;
}

TEST_F(PlayerDrawing, TeamIndexPicksTheSkin)
{
    struct skincase { int team, testteam; const char *want; };
    const playermodelinfo &r = playermodels[4];
    // Without the test setting, team 0 takes the free-for-all skin, 1 blue and 2 red. A test value
    // above 0 replaces the team by itself less one, so 2 gives blue and 1 gives free-for-all even
    // for a red player.
    const skincase cases[] = {
        { 0, 0, r.ffamodel }, { 1, 0, r.bluemodel }, { 2, 0, r.redmodel },
        { 0, 2, r.bluemodel }, { 2, 1, r.ffamodel }, { 1, 3, r.redmodel },
    };
    for(const skincase &c : cases)
    {
        setvar("testteam", c.testteam);
        renderplayer(player1, r, c.team, 1, false);
        EXPECT_STREQ(c.want, lastdraw.model) << c.team << " " << c.testteam;
    }
}

TEST_F(PlayerDrawing, OthersShowTheirNameAndHealthBonusAbove)
{
    fpsent *d = newclient(4);
    copystring(d->name, "ada");
    d->state = ES_ALIVE;
    d->lifesequence = 0;
    d->pos = vec(512, 512, 530);
    d->playermodel = 1;
    // within the distance names are shown at
    player1->pos = vec(540, 512, 530);
    struct namecase { int maxhealth, state; const char *info; int particles; };
    // The bonus is the maximum health above 100, so 120 shows as +20 and 100 shows nothing. A dead
    // player still gets the text written to the record, but no particle floats above the body.
    const namecase cases[] = {
        { 120, ES_ALIVE, "ada +20", 1 }, { 100, ES_ALIVE, "ada", 1 }, { 150, ES_DEAD, "ada +50", 0 },
    };
    for(const namecase &c : cases)
    {
        d->maxhealth = c.maxhealth;
        d->state = c.state;
        // Clears the text left by the previous case, so the count covers this frame alone and the
        // first particle is the one just made.
        resetparticles();
        game::rendergame(false);
        EXPECT_STREQ(c.info, d->info) << c.maxhealth;
        ASSERT_EQ(c.particles, liveparticles(PART_TEXT)) << c.maxhealth;
        if(c.particles)
        {
            const particle &p = *getparticle(PART_TEXT, 0);
            EXPECT_EQ(0x1EC850, particlecolour(p));
            EXPECT_STREQ(d->info, p.text);
            EXPECT_EQ(1, p.fade);
        }
    }
    // a name that fills the record leaves no room for the bonus
    loopi(int(sizeof(d->name)) - 1) d->name[i] = 'n';
    d->name[sizeof(d->name) - 1] = '\0';
    d->maxhealth = 120;
    d->state = ES_ALIVE;
    game::rendergame(false);
    // The text fills its buffer and still ends in a zero byte: the name is kept and the bonus is
    // what gets cut off.
    EXPECT_EQ(sizeof(d->info) - 1, strlen(d->info));
    EXPECT_TRUE(strstr(d->info, "+20") == NULL);
}

} // namespace

