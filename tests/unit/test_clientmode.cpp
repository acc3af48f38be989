// The capture and flag modes on the client, on the items map with the real
// physics: the server's mode messages as bytes through the client parser,
// touching flags, asking for base ammunition, and picking spawns.
#include "itemstest.h"
#include "ctf.h"
#include "monster.h"
#include <climits>
#include <cmath>
#include <initializer_list>

namespace {

using namespace game;

enum { MODE_CAPTURE = 9, MODE_REGENCAPTURE = 10, MODE_CTF = 11, MODE_PROTECT = 13, MODE_HOLD = 15 };

// the server's bytes: ints and strings in order
struct wire
{
    vector<uchar> bytes;
    wire &i(int v) { putint(bytes, v); return *this; }
    wire &is(std::initializer_list<int> vs) { for(int v : vs) putint(bytes, v); return *this; }
    wire &s(const char *t) { sendstring(t, bytes); return *this; }
    // a server line after the message shows the parser kept in step
    void parse(bool marker = true)
    {
        if(marker) i(MSG_SERVER_MESSAGE).s("still in step");
        ucharbuf p(bytes.getbuf(), bytes.length());
        parsemessages(-1, NULL, p);
    }
};

const vec basepos(640, 512, 512), goodflag(420, 360, 512), evilflag(660, 540, 512);

struct ModeTest : ItemsMapTest
{
    fpsent *bob = NULL;

    void SetUp() override
    {
        ItemsMapTest::SetUp();
        player1->clientnum = 0;
        copystring(player1->team, "good");
        copystring(player1->name, "me");
        bob = bodyat(1, vec(itemsstart));
        copystring(bob->team, "evil");
        copystring(bob->name, "bob");
        connected = true;
        remote = true;
        seedMT(1);
    }
    void TearDown() override
    {
        connected = remote = false;
        player1->team[0] = '\0';
        cmode = NULL;
        capturemode.bases.shrink(0);
        capturemode.scores.shrink(0);
        ctfmode.flags.shrink(0);
        ctfmode.holdspawns.shrink(0);
        ItemsMapTest::TearDown();
    }
    static int addent(int type, const vec &o, int a1, int a2)
    {
        extentity &e = *entities::newentity();
        e.type = uchar(type);
        e.o = o;
        e.attr1 = short(a1); e.attr2 = short(a2); e.attr3 = e.attr4 = e.attr5 = 0;
        entities::getents().add(&e);
        return entities::getents().length() - 1;
    }
    static void startmode(int mode)
    {
        gamemode = mode;
        setclientmode();
        ASSERT_TRUE(cmode);
        cmode->setup();
        clearrecords();
    }
    // a capture map: one base of rifle rounds
    void capturemap(int mode = MODE_CAPTURE)
    {
        addent(ET_BASE, basepos, 4, 0);
        startmode(mode);
        ASSERT_EQ(1, capturemode.bases.length());
    }
    // a ctf map: a flag of each team
    void ctfmap(int mode = MODE_CTF)
    {
        addent(ET_FLAG, goodflag, 0, 1);
        addent(ET_FLAG, evilflag, 0, 2);
        startmode(mode);
        ASSERT_EQ(2, ctfmode.flags.length());
    }
    static void ownbase(const char *owner, const char *enemy = "", int ammo = 0)
    {
        wire().i(MSG_BASE_INFO).i(0).s(owner).s(enemy).i(0).i(ammo).parse();
        clearrecords();
    }
};

TEST_F(ModeTest, CaptureMessagesInAFlagModeAreReadAndChangeNothing)
{
    addent(ET_BASE, basepos, 4, 0);
    ctfmap();
    capturemode.setup();
    ASSERT_EQ(1, capturemode.bases.length());
    player1->health = 77;
    const int rifle = player1->ammo[GUN_RIFLE];
    wire w;
    w.i(MSG_CAPTURE_BASES).i(1).i(2).s("evil").s("good").i(5).i(3);
    w.i(MSG_BASE_INFO).i(0).s("evil").s("").i(0).i(4);
    w.i(MSG_BASE_SCORE).i(0).s("evil").i(50);
    w.i(MSG_REPLENISH_AMMO).i(0).i(4);
    w.i(MSG_BASE_REGEN).i(0).i(200).i(100).i(4).i(99);
    w.parse();
    EXPECT_TRUE(said("still in step"));
    // the base list itself takes the values in any mode, as the server's answer to ours
    EXPECT_STREQ("evil", capturemode.bases[0].owner);
    EXPECT_EQ(3, capturemode.bases[0].ammo);
    EXPECT_EQ(0, capturemode.scores.length());
    EXPECT_EQ(77, player1->health);
    EXPECT_EQ(rifle, player1->ammo[GUN_RIFLE]);
    EXPECT_FALSE(said("evil captured base 1"));
}

TEST_F(ModeTest, BaseOwnersPrintSoundAndSpark)
{
    capturemap();
    struct basecase { const char *owner, *line; int sound, spark; };
    const basecase cases[] =
    {
        { "good", "good captured base 1", SND_BASECAPTURED, 0x2020FF },
        { "", "good lost base 1", SND_BASELOST, 0x208020 },
        { "evil", "evil captured base 1", -1, 0x802020 },
    };
    for(const basecase &c : cases)
    {
        clearrecords();
        wire().i(MSG_BASE_INFO).i(0).s(c.owner).s("").i(3).i(0).parse();
        EXPECT_TRUE(said(c.line)) << c.line;
        if(c.sound >= 0) { EXPECT_EQ(1, played(c.sound)) << c.line; }
        EXPECT_EQ(200, liveparticles(PART_SPARK)) << c.line;
        EXPECT_EQ(c.spark, particlecolour(*getparticle(PART_SPARK, 0))) << c.line;
        EXPECT_STREQ(c.owner, capturemode.bases[0].owner);
        EXPECT_EQ(3, capturemode.bases[0].converted);
    }
    // an index past the list is read and ignored
    clearrecords();
    wire().i(MSG_BASE_INFO).i(1).s("good").s("").i(3).i(0).parse();
    EXPECT_TRUE(said("still in step"));
    EXPECT_STREQ("evil", capturemode.bases[0].owner);
    // named bases and base numbers
    alias("base_0", "the tower");
    capturemode.setup();
    alias("base_0", "");
    setvar("basenumbers", 1);
    wire().i(MSG_BASE_INFO).i(0).s("good").s("").i(0).i(0).parse();
    setvar("basenumbers", 0);
    EXPECT_TRUE(said("good captured the tower (1)"));
    // more ammunition sounds and shows its icon
    clearrecords();
    wire().i(MSG_BASE_INFO).i(0).s("good").s("").i(0).i(2).parse();
    EXPECT_EQ(1, played(SND_ITEMSPAWN));
    EXPECT_EQ(1, liveparticles(PART_HUD_ICON));
    EXPECT_EQ(2, capturemode.bases[0].ammo);
}

TEST_F(ModeTest, AllBasesScorePrintsWithoutFloatingText)
{
    capturemap();
    ownbase("good");
    // texts show only near the camera
    standat(basepos);
    wire().i(MSG_BASE_SCORE).i(0).s("good").i(10000).parse();
    EXPECT_TRUE(said("team good captured all bases"));
    EXPECT_EQ(0, liveparticles(PART_TEXT));
    EXPECT_EQ(10000, capturemode.getteamscore("good"));
    wire().i(MSG_BASE_SCORE).i(0).s("good").i(42).parse();
    EXPECT_EQ(1, liveparticles(PART_TEXT));
    // a base the team does not hold, and one past the list, float nothing
    wire().i(MSG_BASE_SCORE).i(0).s("evil").i(7).i(MSG_BASE_SCORE).i(5).s("good").i(8).parse();
    EXPECT_EQ(1, liveparticles(PART_TEXT));
    vector<teamscore> scores;
    wire().i(MSG_BASE_SCORE).i(-1).s("blue").i(0).parse();
    capturemode.getteamscores(scores);
    ASSERT_EQ(3, scores.length());
    EXPECT_STREQ("blue", scores[2].team);
    EXPECT_EQ(0, scores[2].score);
}

TEST_F(ModeTest, CountsStopAtThePacketsEnd)
{
    capturemap();
    const int counts[] = { INT_MAX, INT_MIN, 1 << 30 };
    for(int n : counts)
    {
        wire w;
        w.i(MSG_CAPTURE_BASES).i(n).i(4).s("good").s("").i(2).i(5);
        w.parse(false);
        EXPECT_STREQ(n > 0 ? "good" : "", capturemode.bases[0].owner) << n;
        capturemode.setup();
    }
    ctfmap();
    for(int n : counts)
    {
        wire w;
        w.i(MSG_INIT_FLAGS).i(3).i(4).i(n).is({ 7, -1, -1, 0, 0 });
        w.parse(false);
        EXPECT_EQ(n > 0 ? 7 : 0, ctfmode.flags[0].version) << n;
        ctfmode.setup();
    }
}

TEST_F(ModeTest, ReplenishAndRegenReachTheirPlayers)
{
    capturemap();
    player1->ammo[GUN_RIFLE] = 0;
    wire().is({ MSG_REPLENISH_AMMO, 0, 4, MSG_REPLENISH_AMMO, 0, 7, MSG_REPLENISH_AMMO, 9, 4 }).parse();
    EXPECT_EQ(itemstats[ET_RIFLEROUNDS - ET_SHELLS].amount, player1->ammo[GUN_RIFLE]);
    EXPECT_EQ(1, liveparticles(PART_HUD_ICON_GREY));
    wire().is({ MSG_BASE_REGEN, 1, 150, 60, 2, 99, MSG_BASE_REGEN, 1, 10, 5, 0, 1 }).parse();
    EXPECT_EQ(10, bob->health);
    EXPECT_EQ(5, bob->armour);
    EXPECT_EQ(99, bob->ammo[GUN_CHAINGUN]);
    EXPECT_TRUE(said("still in step"));
}

TEST_F(ModeTest, AmmunitionIsAskedForOncePerArrival)
{
    capturemap();
    ownbase("good", "", 3);
    const int max = itemstats[ET_RIFLEROUNDS - ET_SHELLS].maximum;
    struct step { vec feet; int ammo, sent; };
    const step steps[] =
    {
        { basepos, 0, 1 },
        { basepos, 0, 1 },                      // still there
        { vec(itemsstart), 0, 1 },              // away
        { basepos, max, 1 },                    // back, but full
        { vec(itemsstart), max, 1 },
        { vec(basepos).add(vec(5, 0, 0)), 0, 2 }, // back with room
    };
    player1->lastrepammo = -1;
    for(const step &s : steps)
    {
        standat(s.feet);
        player1->ammo[GUN_RIFLE] = s.ammo;
        capturemode.checkitems(player1);
        EXPECT_EQ(s.sent, messages(MSG_REPLENISH_AMMO)) << s.feet.x;
    }
    // regen capture never asks, by hand or by walking in
    capturemode.setup();
    gamemode = MODE_REGENCAPTURE;
    ownbase("good", "", 3);
    player1->lastrepammo = -1;
    standat(basepos);
    player1->ammo[GUN_RIFLE] = 0;
    capturemode.checkitems(player1);
    execute("repammo");
    EXPECT_EQ(0, messages(MSG_REPLENISH_AMMO));
    player1->state = ES_DEAD;
    EXPECT_EQ(-1, capturemode.respawnwait(player1));
    gamemode = MODE_CAPTURE;
    player1->lastpain = lastmillis - 2500;
    EXPECT_EQ(3, capturemode.respawnwait(player1));
    // the command asks unless full at a base the feet stand in
    execute("repammo");
    EXPECT_EQ(1, messages(MSG_REPLENISH_AMMO));
    player1->ammo[GUN_RIFLE] = max;
    execute("repammo");
    EXPECT_EQ(1, messages(MSG_REPLENISH_AMMO));
}

TEST_F(ModeTest, SpawnsAtTheStartsNearTheBase)
{
    const vec near1(640, 500, 512), near2(652, 512, 512);
    const int a = addent(ET_PLAYERSTART, near1, 0, 0), b = addent(ET_PLAYERSTART, near2, 0, 0);
    capturemap();
    ownbase("good");
    int at[2] = { 0, 0 }, elsewhere = 0;
    loopi(200)
    {
        // one spawn a frame, as in the game
        cleardynentcache();
        capturemode.pickspawn(player1);
        if(player1->pos.dist2(near1) < 1) at[0]++;
        else if(player1->pos.dist2(near2) < 1) at[1]++;
        else elsewhere++;
    }
    EXPECT_EQ(0, elsewhere);
    EXPECT_GT(at[0], 60);
    EXPECT_GT(at[1], 60);
    // with one start left the missing second one falls back to any start, here the same
    vector<extentity *> &ents = entities::getents();
    loopv(ents) if(ents[i]->type == ET_PLAYERSTART && i != a) ents[i]->type = ET_EMPTY;
    (void)b;
    int fell = 0;
    loopi(200)
    {
        cleardynentcache();
        capturemode.pickspawn(player1);
        if(player1->pos.dist2(near1) >= 1) fell++;
    }
    EXPECT_EQ(0, fell);
}

TEST_F(ModeTest, FlagMessagesMoveTheFlags)
{
    ctfmap();
    // a take of the flag one past the list changes nothing
    wire().is({ MSG_TAKE_FLAG, 1, 2, 5 }).parse();
    EXPECT_TRUE(said("still in step"));
    EXPECT_FALSE(ctfmode.flags[0].owner || ctfmode.flags[1].owner);
    wire().is({ MSG_TAKE_FLAG, 1, 0, 5 }).parse();
    EXPECT_TRUE(said("bob stole your flag"));
    EXPECT_EQ(bob, ctfmode.flags[0].owner);
    EXPECT_EQ(5, ctfmode.flags[0].version);
    EXPECT_EQ(1, played(SND_FLAGPICKUP));
    // dropped on the floor: raised by 4, then down to the floor
    bob->yaw = 33;
    wire().is({ MSG_DROP_FLAG, 1, 0, 6, 500 * 16, 400 * 16, 530 * 16 }).parse();
    EXPECT_TRUE(said("bob dropped your flag"));
    const vec &drop = ctfmode.flags[0].droppos;
    EXPECT_NEAR(500, drop.x, 0.01f);
    EXPECT_NEAR(512, drop.z, 0.5f);
    EXPECT_FLOAT_EQ(33, ctfmode.flags[0].dropangle);
    EXPECT_TRUE(bob->flagpickup & 1);
    EXPECT_FALSE(ctfmode.flags[0].owner);
    // a drop with no floor below
    wire().is({ MSG_TAKE_FLAG, 1, 0, 7 }).parse();
    wire().is({ MSG_DROP_FLAG, 1, 0, 8, -500 * 16, -500 * 16, -500 * 16 }).parse();
    EXPECT_TRUE(ctfmode.flags[0].droppos == vec(-1, -1, -1));
    EXPECT_EQ(0, ctfmode.flags[0].blendtime);
    wire().is({ MSG_RETURN_FLAG, 0, 0, 9 }).parse();
    EXPECT_TRUE(said("you returned your flag"));
    EXPECT_EQ(0, ctfmode.flags[0].droptime);
    wire().is({ MSG_RESET_FLAG, 1, 10, -1, 2, 4 }).parse();
    EXPECT_TRUE(said("the enemy flag reset"));
    EXPECT_EQ(4, ctfmode.getteamscore("evil"));
    wire().is({ MSG_FLAG_VISIBILITY, 1, 1 }).parse();
    EXPECT_EQ(0, ctfmode.flags[1].vistime);
    wire().is({ MSG_FLAG_VISIBILITY, 1, 0 }).parse();
    EXPECT_EQ(lastmillis, ctfmode.flags[1].vistime);
}

TEST_F(ModeTest, ScoresAndRelaysStayInsideTheList)
{
    ctfmap();
    wire().is({ MSG_TAKE_FLAG, 0, 1, 1 }).parse();
    ASSERT_EQ(player1, ctfmode.flags[1].owner);
    // a relay index at or past the flag count is no relay
    const int relays[] = { 2, 1000, INT_MAX };
    for(int r : relays)
    {
        wire().is({ MSG_SCORE_FLAG, 0, r, 3, 1, 2, -1, 1, 9, 4 }).parse();
        EXPECT_TRUE(said("still in step")) << r;
        EXPECT_FALSE(ctfmode.flags[1].owner) << r;
        EXPECT_EQ(2, ctfmode.flags[1].version) << r;
    }
    EXPECT_TRUE(said("you scored for your team"));
    EXPECT_FALSE(said("your team captured 9 flags"));
    EXPECT_EQ(4, player1->flags);
    wire().is({ MSG_SCORE_FLAG, 1, -1, 0, 0, 3, -1, 2, 10, 1 }).parse();
    EXPECT_TRUE(said("bob scored for the enemy team"));
    EXPECT_TRUE(said("the enemy team captured 10 flags"));
    EXPECT_EQ(1, liveparticles(PART_TEXT));
    EXPECT_EQ(1, bob->flags);
    vector<teamscore> scores;
    ctfmode.getteamscores(scores);
    ASSERT_EQ(2, scores.length());
    ctfmode.scores[0] = 0;
    scores.shrink(0);
    ctfmode.getteamscores(scores);
    ASSERT_EQ(1, scores.length());
    EXPECT_STREQ("evil", scores[0].team);
}

TEST_F(ModeTest, InitialFlagStates)
{
    ctfmap();
    // flag 0 carried by bob, flag 1 dropped mid-air over the floor, one more than the map has
    wire().i(MSG_INIT_FLAGS).is({ 3, 5, 3, 11, -1, 1, 0, 12, -1, -1, 1, 1, 500 * 16, 400 * 16, 540 * 16, 13, -1, -1, 0, 0 }).parse();
    EXPECT_TRUE(said("still in step"));
    EXPECT_EQ(3, ctfmode.getteamscore("good"));
    EXPECT_EQ(bob, ctfmode.flags[0].owner);
    EXPECT_EQ(11, ctfmode.flags[0].version);
    EXPECT_EQ(1, ctfmode.flags[1].droptime);
    EXPECT_NEAR(512, ctfmode.flags[1].droppos.z, 0.5f);
    EXPECT_EQ(0, ctfmode.flags[1].vistime);
    EXPECT_EQ(-1000, ctfmode.flags[0].vistime);
}

TEST_F(ModeTest, SpawningOnAFlagTakesNothingUntilSteppingOff)
{
    ctfmap();
    standat(evilflag);
    ctfmode.respawned(player1);
    struct step { vec feet; int sent; };
    const step steps[] =
    {
        { evilflag, 0 },
        { vec(evilflag).add(vec(-10, 0, 0)), 0 },   // within 16
        { vec(evilflag).add(vec(-20, 0, 0)), 0 },   // off
        { evilflag, 1 },
        { evilflag, 1 },
    };
    for(const step &s : steps)
    {
        standat(s.feet);
        ctfmode.checkitems(player1);
        EXPECT_EQ(s.sent, messages(MSG_TAKE_FLAG)) << s.feet.x;
    }
    const sentmsg *m = lastmessage(MSG_TAKE_FLAG);
    ASSERT_TRUE(m);
    ASSERT_EQ(2, m->ints.length());
    EXPECT_EQ(1, m->ints[0]);
    // dropping asks the server only while carrying
    execute("dropflag");
    EXPECT_EQ(0, messages(MSG_TRY_DROP_FLAG));
    wire().is({ MSG_TAKE_FLAG, 0, 1, 1 }).parse();
    execute("dropflag");
    EXPECT_EQ(1, messages(MSG_TRY_DROP_FLAG));
}

TEST_F(ModeTest, GameClipTouchesCountButSendNothing)
{
    ctfmap();
    ivec co;
    int size;
    cube &c = lookupcube(int(evilflag.x), int(evilflag.y), int(evilflag.z) + 1, 0, co, size);
    uchar was = c.ext ? c.ext->material : uchar(MAT_AIR);
    newcubeext(c)->material = MAT_GAMECLIP;
    ASSERT_EQ(MAT_GAMECLIP, lookupmaterial(evilflag) & MATF_CLIP);
    struct modecase { int mode, sent; };
    const modecase cases[] = { { MODE_CTF, 0 }, { MODE_PROTECT, 0 } };
    for(const modecase &mc : cases)
    {
        gamemode = mc.mode;
        ctfmode.setup();
        sentmsgs.shrink(0);
        player1->flagpickup = 0;
        standat(vec(itemsstart));
        ctfmode.checkitems(player1);
        standat(evilflag);
        ctfmode.checkitems(player1);
        ctfmode.checkitems(player1);
        EXPECT_EQ(mc.sent, messages(MSG_TAKE_FLAG)) << mc.mode;
        // the touch counted: the bit is set, so nothing follows until the player steps off
        EXPECT_TRUE(player1->flagpickup & 2) << mc.mode;
    }
    c.ext->material = was;
    sentmsgs.shrink(0);
    player1->flagpickup = 0;
    gamemode = MODE_CTF;
    ctfmode.checkitems(player1);
    EXPECT_EQ(1, messages(MSG_TAKE_FLAG));
}

TEST_F(ModeTest, BotsAreGivenBasesAndFlagsToGoFor)
{
    fpsent *bot = bodyat(2, vec(itemsstart));
    copystring(bot->team, "good");
    bot->ai = new ai::aiinfo;
    capturemap();
    vector<ai::interest> interests;
    // a neutral base with nobody at it is a goal; one the team holds in peace is not
    ai::aistate &b = bot->ai->getstate();
    capturemode.aifind(bot, b, interests);
    ASSERT_EQ(1, interests.length());
    EXPECT_EQ(ai::BOTSTATE_DEFEND, interests[0].statekind);
    EXPECT_EQ(ai::BOTTARGET_AFFINITY, interests[0].targetkind);
    EXPECT_FLOAT_EQ(bot->feetpos().squaredist(basepos), interests[0].score);
    ownbase("good");
    interests.setsize(0);
    capturemode.aifind(bot, b, interests);
    EXPECT_EQ(0, interests.length());
    // regen capture: a hurt bot wants its own base, the more the nearer
    gamemode = MODE_REGENCAPTURE;
    bot->health = 50;
    capturemode.aifind(bot, b, interests);
    ASSERT_EQ(1, interests.length());
    EXPECT_FLOAT_EQ(bot->feetpos().squaredist(basepos) / 100, interests[0].score);

    // flags: an own flag lying dropped sends the bot after it
    ctfmap();
    copystring(bot->team, "good");
    bot->ai->reset();
    EXPECT_FALSE(ctfmode.aicheck(bot, bot->ai->getstate()));
    wire().is({ MSG_TAKE_FLAG, 1, 0, 1, MSG_DROP_FLAG, 1, 0, 2, 500 * 16, 400 * 16, 512 * 16 }).parse();
    EXPECT_TRUE(ctfmode.aicheck(bot, bot->ai->getstate()));
    const ai::aistate &now = bot->ai->getstate();
    EXPECT_EQ(ai::BOTSTATE_PURSUE, now.kind);
    EXPECT_EQ(ai::BOTTARGET_AFFINITY, now.targetkind);
    EXPECT_EQ(0, now.target);
}

// found by the modes' fuzzer: the local player's rifle shot echoed with both ends at one point
TEST_F(ModeTest, ShotWhoseEndsMeetLeavesNoNan)
{
    const int ends[] = { 8000, 8000, 8200 };
    wire().is({ MSG_SHOT_EFFECTS, 0, GUN_RIFLE, -1, ends[0], ends[1], ends[2], ends[0], ends[1], ends[2] }).parse();
    EXPECT_TRUE(said("still in step"));
    vec at(ends[0] / 16.0f, ends[1] / 16.0f, ends[2] / 16.0f), o = hudgunorigin(GUN_RIFLE, at, at, player1);
    EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z));
    loopi(liveparticles(PART_SMOKE)) EXPECT_TRUE(std::isfinite(getparticle(PART_SMOKE, i)->o.x));
}

// found by the modes' fuzzer: a relayed block that removes its own sender, then speaks for it
TEST_F(ModeTest, BlockEndsWhenItsSenderIsRemoved)
{
    wire w;
    w.i(MSG_CLIENT_MESSAGES).i(1);
    wire inner;
    inner.is({ MSG_CLIENT_DISCONNECTED, 1 }).i(MSG_CHAT).s("from beyond");
    w.i(inner.bytes.length());
    w.bytes.put(inner.bytes.getbuf(), inner.bytes.length());
    w.parse();
    EXPECT_FALSE(getclient(1));
    loopv(conlines) EXPECT_FALSE(strstr(conlines[i].line, "from beyond")) << conlines[i].line;
    EXPECT_TRUE(said("still in step"));
}

TEST_F(ModeTest, ModeObjectsFollowTheMode)
{
    struct modecase { int mode; clientmode *expect; };
    const modecase cases[] =
    {
        { 0, NULL }, { 2, NULL }, { -3, NULL }, { 99, NULL }, { -4, NULL },
        { MODE_CAPTURE, &capturemode }, { MODE_REGENCAPTURE, &capturemode },
        { MODE_CTF, &ctfmode }, { MODE_PROTECT, &ctfmode }, { MODE_HOLD, &ctfmode },
    };
    for(const modecase &c : cases)
    {
        gamemode = c.mode;
        setclientmode();
        EXPECT_EQ(c.expect, cmode) << c.mode;
    }
}


// A local map after a match of another mode starts the player at the map's
// own start, whatever the last mode object would have picked; and a flag
// mode after the local map spawns at its team's starts again.
TEST_F(ModeTest, ALocalMapAfterAnotherModeStartsAtItsStart)
{
    connected = remote = false;
    player1->clientnum = -1;
    // alone, so that nobody stands on a start
    clearclients(false);
    for(int mode : { int(MODE_HOLD), int(MODE_CTF), int(MODE_PROTECT), int(MODE_CAPTURE), 0 })
    {
        gamemode = mode;
        ASSERT_TRUE(loadshipped(mode == MODE_CAPTURE ? "capture1" : "ctf1")) << mode;
        startgame();
        // as the sp start's yaw differs from none of the others, show it turned
        player1->yaw = 90;
        gamemode = -3;
        ASSERT_TRUE(loadshipped("sp")) << mode;
        EXPECT_EQ(spstart.x, player1->pos.x) << mode;
        EXPECT_EQ(spstart.y, player1->pos.y) << mode;
        EXPECT_NEAR(spstart.z + player1->eyeheight, player1->pos.z, 1.5f) << mode;
        EXPECT_EQ(0, player1->yaw) << mode;
        EXPECT_EQ(ES_ALIVE, player1->state) << mode;
        startgame();
        EXPECT_EQ(NULL, cmode) << mode;
        EXPECT_EQ(spnumsleepers, monstertotal) << mode;

        // back to a flag mode from there: the team's starts
        gamemode = MODE_CTF;
        ASSERT_TRUE(loadshipped("ctf1")) << mode;
        startgame();
        EXPECT_EQ(&ctfmode, cmode) << mode;
        EXPECT_EQ(0, monstertotal) << mode;
        spawnplayer(player1);
        const vec feet = vec(player1->pos).sub(vec(0, 0, player1->eyeheight));
        EXPECT_TRUE(feet.dist(ctf1starts[0][0]) < 1 || feet.dist(ctf1starts[0][1]) < 1) << mode << ": " << feet.x << " " << feet.y << " " << feet.z;
    }
    gamemode = 0;
    clearmonsters();
}

}
