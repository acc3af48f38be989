// The game core on small worlds with the real physics and rays: the tables,
// spawn kits, damage, hits and push, hitscan, kill lines, the frame, weapon
// selection, shot effects and the browser cells.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "gametest.h"
#include "monster.h"
#include "octatest.h"
#include "particlestest.h"
#include "../imagetools.h"
#include "../nullgui.h"
#include <SDL.h>
#include <cmath>
#include <SDL_mixer.h>

namespace {

using namespace game;

// Top of the layer of blocks SetUp lays from z 0. Feet stand here; pos is at eye height, so bodies
// are placed at FLOOR + eyeheight.
const int FLOOR = 64;

// The tests on this fixture start from the same globals: a world of 1 << 10 = 1024 units, no other
// clients, mode -2, and the local player freshly spawned at (100, 100) with client number -1. That
// number holds back updateweapons(), so tests that want it to fire set one.
struct GameTest : ::testing::Test
{
    void SetUp() override
    {
        resetworld(10);
        // a floor under everything the tests place
        loopi(1024 / 64) loopj(1024 / 64) setblock(i * 64, j * 64, 0, 64, 1);
        allchanged(false);
        // other tests leave a camera of their own, or the editor on
        camera1 = player = player1;
        editmode = false;
        gamemode = nextmode = -2;
        lastmillis = 10000;
        // maptime 0 would make the next updateworld() record the clocks and do nothing more.
        // lastmillis at 10000 leaves room for tests to set times a few seconds back.
        maptime = 1;
        intermission = false;
        clearclients(false);
        player1->clientnum = -1;
        player1->maxhealth = 100;
        spawnstate(player1);
        player1->state = ES_ALIVE;
        player1->name[0] = '\0';
        player1->pos = player1->newpos = vec(100, 100, FLOOR + player1->eyeheight);
        player1->yaw = player1->pitch = 0;
        player1->frags = player1->deaths = player1->totaldamage = player1->totalshots = 0;
        player1->lifesequence = 0;
        setvar("spawnwait", 0);
        setvar("slowmosp", 0);
        setvar("hitsound", 0);
        setvar("gamespeed", 100);
        setvar("chainsawhudgun", 1);
        setvar("thirdperson", 0);
        cmode = NULL;
        clearrecords();
        cleardynentcache();
    }
    void TearDown() override
    {
        clearclients(false);
        player1->clientnum = -1;
        gamemode = nextmode = INT_MAX;
        lastmillis = 0;
        maptime = 0;
        setvar("gamespeed", 100);
        resetworld(10);
        cleardynentcache();
    }
    static void clearrecords()
    {
        // Clears the traces the checks read: sounds, particles, holes, lights, sent messages and
        // recorded hits. Called in the middle of a test, it makes the following counts speak for
        // the next action alone.
        soundtest::reset();
        resetparticles();
        initdecals();
        dynlights.setsize(0);
        sentmsgs.shrink(0);
        hits.setsize(0);
    }
    // a remote record standing with its feet on the floor at (x, y)
    // a wall across the map for the shots to leave their holes in
    static void wallat(int y)
    {
        // Sixteen columns of 64 units cross the map in x and four blocks stack up from z 0 to 256;
        // the face towards smaller y lies at y itself.
        loopi(1024 / 64) loopk(4) setblock(i * 64, y, k * 64, 64, 1);
        allchanged(false);
    }
    static fpsent *target(int cn, float x, float y)
    {
        fpsent *d = newclient(cn);
        d->state = ES_ALIVE;
        d->pos = d->newpos = vec(x, y, FLOOR + d->eyeheight);
        d->lifesequence = 3;
        return d;
    }
    static int messages(int type)
    {
        int n = 0;
        loopv(sentmsgs) if(sentmsgs[i].type == type) n++;
        return n;
    }
    static const sentmsg *lastmessage(int type)
    {
        for(int i = sentmsgs.length() - 1; i >= 0; i--) if(sentmsgs[i].type == type) return &sentmsgs[i];
        return NULL;
    }
    static int played(int n, bool positional)
    {
        return soundtest::playing(n, positional ? 1 : 0);
    }
    // the local player fires its gun at a point
    static void fire(int gun, const vec &at)
    {
        // Clears what could hold a shot back, a wait from the last one or an empty gun, so calls
        // can follow each other at the same lastmillis. The ammo is raised to at least 10 and not
        // set, so a larger count stays.
        player1->gunselect = gun;
        player1->ammo[gun] = max(player1->ammo[gun], 10);
        player1->attacking = true;
        player1->gunwait = 0;
        player1->lastaction = 0;
        shoot(player1, at);
    }
};

// ---- tables ----------------------------------------------------------------------

TEST(GameTables, ModeTestsFollowTheFlagWords)
{
    // the documented flag word of every row, written out independently
    const int flags[NUMGAMEMODES] = {
        0x24000, 0x14000, 0x6000, 0x8000, 0x1000, 0x801, 0xA, 0x80B, 0x12, 0x813, 0x22, 0x823,
        0x865, 0x8C3, 0x101, 0x10B, 0x301, 0x30B, 0x501, 0x50B, 0x113, 0x313, 0x513,
    };
    for(int mode = -3; mode <= 19; mode++)
    {
        int f = flags[mode + 3];
        EXPECT_EQ(f, gamemodes[mode + 3].flags) << mode;
        EXPECT_EQ((f & 0x1) != 0, m_teammode(mode)) << mode;
        EXPECT_EQ((f & 0x4000) != 0, m_local(mode)) << mode;
        EXPECT_EQ((f & 0x30000) != 0, m_sp(mode)) << mode;
        EXPECT_EQ((f & 0x6) != 0, m_noammo(mode)) << mode;
        // A two-bit mask needs both bits here: mode 9 has 0x865, of which 0xC0 leaves 0x40, so it
        // is not regen capture, while 0x8C3 of mode 10 leaves 0xC0. The != 0 tests accept one bit
        // of their mask, and m_timed asks that no bit of 0x7000 be set.
        EXPECT_EQ((f & 0xC0) == 0xC0, m_regencapture(mode)) << mode;
        EXPECT_EQ((f & 0x300) == 0x300, m_protect(mode)) << mode;
        EXPECT_EQ((f & 0x500) == 0x500, m_hold(mode)) << mode;
        EXPECT_EQ((f & 0x7000) == 0, m_timed(mode)) << mode;
        EXPECT_EQ((f & 0x140) != 0, m_minimap(mode)) << mode;
        EXPECT_EQ(mode < 0 ? NULL != NULL : true, gamemodes[mode + 3].description != NULL) << mode;
    }
    // One below the table, one above it and the largest int. There is no row to read for these,
    // and the answer is local but nothing else.
    for(int mode : { -4, 20, 0x7FFFFFFF })
    {
        EXPECT_TRUE(m_local(mode)) << mode;
        EXPECT_FALSE(m_teammode(mode) || m_sp(mode) || m_noitems(mode) || m_noammo(mode) || m_ctf(mode) || m_capture(mode) || m_edit(mode) || m_demo(mode) || m_timed(mode)) << mode;
        EXPECT_STREQ("fallback", server::modename(mode, "fallback")) << mode;
    }
    EXPECT_STREQ("regen capture", server::modename(10));
    EXPECT_STREQ("SP", server::modename(-3));
    // the capture description keeps its two blanks
    EXPECT_TRUE(strstr(gamemodes[12].description, "them.  \fs\f1Your team\fr"));
}

TEST(GameTables, EntityNamesAndItems)
{
    EXPECT_STREQ("flag", entities::entname(30));
    EXPECT_STREQ("teledest", entities::entname(20));
    // Entity names that do not exist come back as an empty string, model names as NULL, so callers
    // of entmdlname() have to check.
    for(int t : { 31, 33, 34, 35, -1, 1000 }) EXPECT_STREQ("", entities::entname(t)) << t;
    EXPECT_STREQ("ammo/rrounds", entities::entmdlname(ET_RIFLEROUNDS));
    EXPECT_EQ(NULL, entities::entmdlname(ET_TELEDEST));
    EXPECT_EQ(NULL, entities::entmdlname(-1));
    EXPECT_STREQ("serverpriv", mastermodeicon(MASTERMODE_PASSWORD, "x"));
    EXPECT_STREQ("x", mastermodeicon(5, "x"));
    EXPECT_STREQ("auth", server::mastermodename(-1));
    EXPECT_EQ(0, triggertypes[15]);
    EXPECT_EQ(0xA8, triggertypes[29]);
    // message sizes: the table's holes and ends
    for(int c : { -1, 102, 27, 28, 53 }) EXPECT_EQ(-1, server::msgsizelookup(c)) << c;
    // A size counts the message number too: shot effects have 10, the number and nine ints. 0 is a
    // listed size and differs from the -1 for a number that has none.
    EXPECT_EQ(0, server::msgsizelookup(MSG_INTRO));
    EXPECT_EQ(10, server::msgsizelookup(MSG_SHOT_EFFECTS));
    EXPECT_EQ(2, server::msgsizelookup(MSG_SWITCH_MODEL));
}

// sounds.cfg lists 69 files in the order of the sound numbers; each decodes
// with SDL_mixer, and sox reads it back as a short mono sound
TEST(GameTables, SoundsAreRegisteredInOrderAndDecode)
{
    fixedstring cfg;
    formatstring(cfg, "%s/data/sounds.cfg", BRIM_SOURCE_DIR);
    vector<char *> names;
    FILE *f = fopen(cfg, "r");
    ASSERT_TRUE(f);
    char line[512];
    while(fgets(line, sizeof(line), f))
    {
        char name[256];
        // The width 255 leaves room for the terminator in name. Lines of another form do not match
        // and are skipped, so the position in names is the order of registration.
        if(sscanf(line, "registersound \"%255[^\"]\"", name) == 1) names.add(newstring(name));
    }
    fclose(f);
    ASSERT_EQ(NUMGAMESOUNDS, names.length());
    ASSERT_EQ(69, names.length());
    const struct { int n; const char *name; } fixed[] = {
        { SND_JUMP, "jump" }, { SND_PUNCH, "punch" }, { SND_NOAMMO, "noammo" }, { SND_PAIN1, "pain1" }, { SND_PAINSELF, "painself" },
        { SND_DIE2, "die2" }, { SND_TRIGGER, "trigger" }, { SND_BITE, "bite" }, { SND_PISTOL, "pistol" }, { SND_LAVAIN, "lavain" },
        { SND_CHAINSAW, "chainsaw" }, { SND_CHAINSAWIDLE, "chainsawidle" }, { SND_HIT, "hit" },
    };
    for(auto &c : fixed) EXPECT_STREQ(c.name, names[c.n]) << c.n;

    // Mix_LoadWAV converts to the format of the open device, so the audio has to be open before
    // the first load, and it is closed before the subsystem quits.
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    ASSERT_EQ(0, Mix_OpenAudio(22050, AUDIO_S16SYS, 2, 1024)) << Mix_GetError();
    loopv(names)
    {
        fixedstring file;
        formatstring(file, "%s/packages/sounds/%s.wav", BRIM_SOURCE_DIR, names[i]);
        Mix_Chunk *c = Mix_LoadWAV(file);
        EXPECT_TRUE(c && c->alen > 0) << file << ": " << Mix_GetError();
        if(c) Mix_FreeChunk(c);
        fixedstring out;
        formatstring(out, "%s/soxi.txt", tmpdir());
        // The loaded chunk is already converted for the device, so the file's own channel count
        // and length come from soxi: first line the channels, second the seconds, read back by the
        // fscanf below.
        ASSERT_TRUE(runcmd("soxi -c '%s' > '%s' && soxi -D '%s' >> '%s'", file, out, file, out)) << file;
        FILE *s = fopen(out, "r");
        int channels = 0;
        float secs = 0;
        ASSERT_TRUE(s);
        EXPECT_EQ(2, fscanf(s, "%d %f", &channels, &secs)) << file;
        fclose(s);
        EXPECT_EQ(1, channels) << file;
        EXPECT_GT(secs, 0.05f) << file;
        EXPECT_LT(secs, 1.0f) << file;
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    names.deletearrays();
}

// ---- spawning ---------------------------------------------------------------------

TEST_F(GameTest, SpawnKitsPerMode)
{
    // ammo is indexed by gun number and missing entries are 0, so { 1 } stands for the fist alone
    // and the guns after the pistol are checked to be empty. Mode 25 is outside the table and gets
    // the kit of mode 0.
    struct kit { int mode, health, armour, armourtype, gun, ammo[NUMGUNS]; };
    const kit kits[] = {
        { 3, 1, 0, 0, GUN_RIFLE, { 1, 0, 0, 0, 100, 0, 0 } },
        { 5, 100, 100, 1, GUN_CHAINGUN, { 1, 20, 20, 10, 10, 20, 0 } },
        { 11, 100, 50, 0, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
        { 10, 100, 0, 1, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
        { -3, 100, 0, 0, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 80 } },
        { -2, 100, 0, 0, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 80 } },
        { -1, 100, 0, 0, GUN_FIST, { 1 } },
        { 0, 100, 0, 0, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
        { 25, 100, 0, 0, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
    };
    // One record serves all the rows, so spawnstate() also has to wipe what the row before left:
    // after mode 3 with 1 health and 100 rifle rounds, mode 5 must show 100 and 10.
    fpsent d;
    for(const kit &k : kits)
    {
        gamemode = k.mode;
        spawnstate(&d);
        EXPECT_EQ(k.health, d.health) << k.mode;
        EXPECT_EQ(k.armour, d.armour) << k.mode;
        EXPECT_EQ(k.armourtype, d.armourtype) << k.mode;
        EXPECT_EQ(k.gun, d.gunselect) << k.mode;
        loopi(NUMGUNS) EXPECT_EQ(k.ammo[i], d.ammo[i]) << k.mode << " gun " << i;
    }
}

// tactics: two distinct guns of 1..5, each its item amount doubled, and a
// grenade more; capture carries tactics without "no items": single amounts
TEST_F(GameTest, TacticsKitDrawsTwoDistinctGuns)
{
    // One item's amount by gun number, with slot 0 unused. In mode 7 a drawn shotgun gives 10 * 2
    // = 20 and a drawn grenade launcher 10 * 2 + 1 = 21; in mode 9 they give 10 and 10.
    const int amounts[] = { 0, 10, 20, 5, 5, 10 };
    fpsent d;
    for(int mode : { 7, 9 })
    {
        gamemode = mode;
        bool noitems = mode == 7;
        loopk(40)
        {
            spawnstate(&d);
            EXPECT_EQ(100, d.armour);
            EXPECT_EQ(40, d.ammo[GUN_PISTOL]);
            int given[2], n = 0;
            for(int g = GUN_SHOTGUN; g <= GUN_GRENADELAUNCHER; g++)
            {
                // Discounts the grenade that comes with the kit; otherwise the launcher would pass
                // for a drawn gun when two others were drawn.
                int extra = g == GUN_GRENADELAUNCHER && noitems ? 1 : 0;
                if(d.ammo[g] > extra && n < 2) given[n++] = g;
            }
            ASSERT_EQ(2, n) << mode;
            EXPECT_TRUE(d.gunselect == given[0] || d.gunselect == given[1]);
            loopi(2)
            {
                int extra = given[i] == GUN_GRENADELAUNCHER && noitems ? 1 : 0;
                EXPECT_EQ(amounts[given[i]] * (noitems ? 2 : 1) + extra, d.ammo[given[i]]) << mode;
            }
            bool gl = given[0] == GUN_GRENADELAUNCHER || given[1] == GUN_GRENADELAUNCHER;
            if(!gl) { EXPECT_EQ(noitems ? 1 : 0, d.ammo[GUN_GRENADELAUNCHER]); }
        }
    }
}

TEST_F(GameTest, ClassicSinglePlayerGivesBackAThirdOfTheSavedAmmo)
{
    gamemode = -3;
    player1->ammo[GUN_ROCKETLAUNCHER] = 12;
    player1->ammo[GUN_SHOTGUN] = 30;
    player1->ammo[GUN_RIFLE] = 4;
    player1->ammo[GUN_PISTOL] = 3;
    player1->armour = 80;
    killed(player1, player1);
    ASSERT_EQ(ES_DEAD, player1->state);
    EXPECT_EQ(1, player1->deaths);
    clearconsole();
    respawn();
    EXPECT_EQ(ES_ALIVE, player1->state);
    // Ammo held at death comes back cut: 30 shells give a third, 10; 12 rockets give 5, more than
    // their third; 4 rifle rounds stay whole. The pistol is not restored from its 3 but has the 80
    // of the fresh kit.
    EXPECT_EQ(5, player1->ammo[GUN_ROCKETLAUNCHER]);
    EXPECT_EQ(10, player1->ammo[GUN_SHOTGUN]);
    EXPECT_EQ(4, player1->ammo[GUN_RIFLE]);
    EXPECT_EQ(80, player1->ammo[GUN_PISTOL]);
    EXPECT_EQ(0, player1->armour);
    ASSERT_FALSE(conlines.empty());
    EXPECT_STREQ("\f2You wasted another life! The monsters stole your armour and some ammo...", conlines[0].line);
}

TEST_F(GameTest, SpawnWaitHoldsTheRespawn)
{
    gamemode = 0;
    setvar("spawnwait", 1000);
    killed(player1, player1);
    // a network mode asks the server
    gamemode = -2;
    player1->state = ES_DEAD;
    player1->lastpain = lastmillis;
    // spawnwait counts from lastpain. At 999 ms the attack key does nothing, not even set
    // attacking; one more millisecond reaches 1000 and the request goes out.
    lastmillis += 999;
    doattack(true);
    EXPECT_EQ(ES_DEAD, player1->state);
    EXPECT_FALSE(player1->attacking);
    lastmillis += 1;
    gamemode = 0;
    doattack(true);
    EXPECT_EQ(1, messages(MSG_TRY_SPAWN));
    // the same life asks once
    doattack(true);
    EXPECT_EQ(1, messages(MSG_TRY_SPAWN));
    // Stands for the server having given a new life: the request is remembered by lifesequence, so
    // a new number allows another.
    player1->lifesequence++;
    doattack(true);
    EXPECT_EQ(2, messages(MSG_TRY_SPAWN));
    // locally the spawn is at once; intermission holds it
    gamemode = -1;
    intermission = true;
    doattack(true);
    EXPECT_FALSE(canjump());
    EXPECT_EQ(ES_DEAD, player1->state);
    intermission = false;
    // canjump() tries a respawn as doattack() does before it answers, so with the intermission
    // over one call both spawns the player and returns true.
    EXPECT_TRUE(canjump());
    EXPECT_EQ(ES_ALIVE, player1->state);
}

// ---- damage, push and death ------------------------------------------------------------

TEST_F(GameTest, ArmourAbsorbsByKindUpToWhatIsLeft)
{
    // The kinds take 25, 50 and 75 percent: 40 damage on kind 0 costs 10 armour and 30 health. In
    // the fourth row kind 2 would take 75 of 100 but has 50, so 50 go through to the health.
    struct armourcase { int type, armour, damage, health, left; };
    const armourcase cases[] = {
        { 0, 100, 40, 70, 90 }, { 1, 100, 40, 80, 80 }, { 2, 100, 40, 90, 70 }, { 2, 50, 100, 50, 0 }, { 1, 0, 30, 70, 0 },
    };
    gamemode = -1;
    for(const armourcase &c : cases)
    {
        fpsent *d = target(1, 300, 300);
        d->health = 100;
        d->armourtype = c.type;
        d->armour = c.armour;
        damaged(c.damage, d, player1, true);
        EXPECT_EQ(c.health, d->health) << c.type << " " << c.armour;
        EXPECT_EQ(c.left, d->armour) << c.type << " " << c.armour;
        clientdisconnected(1, false);
    }
    // a reported hit of the local player's own shot changes and shows nothing
    fpsent *d = target(1, 300, 300);
    d->health = 60;
    clearrecords();
    damaged(30, d, player1, false);
    EXPECT_EQ(60, d->health);
    EXPECT_TRUE(!soundtest::inuse() && !liveparticles());
}

TEST_F(GameTest, PushIsIntegerAndStrongerForSplashGuns)
{
    // The base is damage * 80 / weight in whole numbers: 50 * 80 / 90 = 44, and 1 * 80 / 100 = 0.
    // A rocket's 40 is doubled to 80, or taken five times for the shooter himself, 200, and a
    // grenade pushes a monster at three times the base, 120.
    struct pushcase { int damage, weight, gun, type; bool self; float speed; };
    const pushcase cases[] = {
        { 50, 90, GUN_PISTOL, DYN_PLAYER, false, 44 },
        { 1, 100, GUN_PISTOL, DYN_PLAYER, false, 0 },
        { 50, 100, GUN_ROCKETLAUNCHER, DYN_PLAYER, false, 80 },
        { 50, 100, GUN_ROCKETLAUNCHER, DYN_PLAYER, true, 200 },
        { 50, 100, GUN_GRENADELAUNCHER, DYN_MONSTER, false, 120 },
    };
    gamemode = -1;
    for(const pushcase &c : cases)
    {
        // a monster record: the hit reaches its pain handler
        monster m(0, 0, 0, MSTATE_SLEEP, 0, 0);
        fpsent *d = c.self ? player1 : (c.type == DYN_MONSTER ? &m : target(1, 300, 300));
        d->type = c.type;
        d->weight = c.weight;
        d->health = 1000;
        d->vel = vec(0, 0, 0);
        hit(c.damage, d, player1, vec(1, 0, 0), c.gun, 10, 1);
        EXPECT_FLOAT_EQ(c.speed, d->vel.x) << c.damage << " " << c.weight << " " << c.gun;
        // player1 is one of the targets and outlives the row, so the changed fields go back before
        // the next one.
        d->weight = 100;
        d->type = DYN_PLAYER;
        d->health = 100;
        clientdisconnected(1, false);
    }
}

TEST_F(GameTest, KillLinesFollowTheFirstRuleThatApplies)
{
    // Mode 2 has the team bit. alpha and the local player share a team and beta is on the other. A
    // suicide must not read as a teammate's kill, although victim and actor are then on the same
    // team.
    gamemode = 2;
    fpsent *a = target(1, 300, 300), *b = target(2, 300, 340);
    copystring(a->name, "alpha");
    copystring(b->name, "beta");
    copystring(a->team, "good");
    copystring(b->team, "evil");
    copystring(player1->team, "good");
    fpsent m;
    m.type = DYN_MONSTER;
    copystring(m.name, "ogro");
    m.aitype = 0;
    struct killcase { fpsent *victim, *actor; const char *line; int type; };
    const killcase cases[] = {
        { a, &m, "\f2alpha got killed by ogro!", CONMSG_FRAG_OTHER },
        { player1, player1, "\f2you suicided!", CONMSG_FRAG_SELF },
        { a, a, "\f2alpha suicided", CONMSG_FRAG_OTHER },
        { a, player1, "\f3you fragged a teammate (alpha)", CONMSG_FRAG_SELF | CONMSG_TEAMKILL },
        { player1, a, "\f3you got fragged by a teammate (alpha)", CONMSG_FRAG_SELF | CONMSG_TEAMKILL },
        { b, player1, "\f2you fragged beta", CONMSG_FRAG_SELF },
        { player1, b, "\f2you got fragged by beta", CONMSG_FRAG_SELF },
        { a, b, "\f2beta fragged alpha", CONMSG_FRAG_OTHER },
    };
    for(const killcase &c : cases)
    {
        c.victim->state = ES_ALIVE;
        clearconsole();
        killed(c.victim, c.actor);
        ASSERT_FALSE(conlines.empty()) << c.line;
        EXPECT_STREQ(c.line, conlines[0].line);
        EXPECT_EQ(c.type, conlines[0].type) << c.line;
        EXPECT_EQ(ES_DEAD, c.victim->state);
    }
    // a movable's death is a suicide line too; the dead do not die again
    fpsent barrel;
    barrel.type = DYN_MOVABLE;
    b->state = ES_ALIVE;
    clearconsole();
    killed(b, &barrel);
    EXPECT_STREQ("\f2beta suicided", conlines[0].line);
    clearconsole();
    killed(b, a);
    EXPECT_TRUE(conlines.empty());
}

TEST_F(GameTest, DisplayNamesShowNumbersForDuplicatesBotsAndNoName)
{
    fpsent *a = target(1, 300, 300), *b = target(2, 300, 340), *c = target(3, 300, 380), *bot = target(4, 340, 300);
    copystring(a->name, "twin");
    copystring(b->name, "twin");
    copystring(c->name, "solo");
    copystring(bot->name, "robo");
    bot->aitype = 1;
    EXPECT_STREQ("twin \fs\f5(1)\fr", colorname(a));
    EXPECT_STREQ("twin \fs\f5(2)\fr", colorname(b));
    EXPECT_STREQ("solo", colorname(c));
    EXPECT_STREQ("robo \fs\f5[4]\fr", colorname(bot));
    // An empty name counts as no name and brings the number even without a duplicate. The two
    // blanks are the prefix's own and the one before the number.
    EXPECT_STREQ(">  \fs\f5(3)\fr", colorname(c, "", "> "));
    // three buffers in turn
    const char *first = colorname(a);
    // With three buffers a returned name survives two more calls; kept longer, its text changes.
    colorname(b);
    EXPECT_STREQ("twin \fs\f5(1)\fr", first);
    EXPECT_TRUE(duplicatename(a));
    EXPECT_FALSE(duplicatename(c));
}

TEST_F(GameTest, SuicideAsksTheServerOncePerLife)
{
    gamemode = 0;
    execute("kill");
    execute("kill");
    EXPECT_EQ(1, messages(MSG_SUICIDE));
    EXPECT_EQ(ES_ALIVE, player1->state);
    player1->lifesequence++;
    execute("kill");
    EXPECT_EQ(2, messages(MSG_SUICIDE));
    // locally the death is at once
    gamemode = -2;
    clearconsole();
    execute("kill");
    EXPECT_EQ(ES_DEAD, player1->state);
    EXPECT_STREQ("\f2you suicided!", conlines[0].line);
    execute("getdeaths");
    EXPECT_EQ(1, player1->deaths);
}

// ---- hitscan ---------------------------------------------------------------------------------

TEST_F(GameTest, LocalShotsDamageAtOnceAndStopAtWalls)
{
    gamemode = -2;
    player1->clientnum = 0;
    fpsent *near = target(1, 100, 200), *far = target(2, 100, 400);
    // the pistol hits the nearer of two bodies on the line
    int rounds = player1->ammo[GUN_PISTOL];
    fire(GUN_PISTOL, vec(100, 600, player1->pos.z));
    EXPECT_EQ(75, near->health);
    EXPECT_EQ(100, far->health);
    EXPECT_EQ(25, player1->totaldamage);
    EXPECT_EQ(25, player1->totalshots);
    EXPECT_EQ(rounds - 1, player1->ammo[GUN_PISTOL]);
    EXPECT_EQ(0, messages(MSG_SHOOT) - 1);
    EXPECT_TRUE(seendecals().empty());

    // the fist reaches 14 units: a body 12 units off is hit, one 30 off is not
    near->pos = near->newpos = vec(100, 100 + 12 + near->radius, near->pos.z);
    int h = near->health;
    fire(GUN_FIST, vec(100, 600, player1->pos.z));
    EXPECT_EQ(h - 50, near->health);
    near->pos = near->newpos = vec(100, 100 + 30, near->pos.z);
    h = near->health;
    fire(GUN_FIST, vec(100, 600, player1->pos.z));
    EXPECT_EQ(h, near->health);
    EXPECT_TRUE(seendecals().empty());

    // a wall nearer than the body stops the shot where it stands
    near->pos = near->newpos = vec(100, 200, near->pos.z);
    h = near->health;
    // The block reaches from (96, 160, 64) to (112, 176, 80). It covers the line of fire at x 100,
    // between the shooter at y 100 and the body at y 200, so the hole and the sent end point both
    // lie at y 160.
    setblock(96, 160, 64, 16, 1);
    allchanged(false);
    clearrecords();
    fire(GUN_RIFLE, vec(100, 600, player1->pos.z));
    EXPECT_EQ(h, near->health);
    ASSERT_EQ(1, seendecals().length());
    EXPECT_NEAR(160, seendecals()[0].center.y, 0.1f);
    EXPECT_NEAR(3.0f, seendecals()[0].radius, 0.001f);
    const sentmsg *m = lastmessage(MSG_SHOOT);
    ASSERT_TRUE(m);
    // Index 6 is the y of the end point in sixteenths: 160 * 16 = 2560, with 2 to spare for
    // rounding.
    EXPECT_NEAR(160 * 16, m->ints[6], 2);
}

TEST_F(GameTest, NetworkShotsAreRecordedNotApplied)
{
    gamemode = 0;
    player1->clientnum = 0;
    fpsent *t = target(1, 100, 200);
    lastmillis = 5000;
    maptime = 1000;
    fire(GUN_RIFLE, vec(100, 600, player1->pos.z));
    EXPECT_EQ(100, t->health);
    const sentmsg *m = lastmessage(MSG_SHOOT);
    ASSERT_TRUE(m);
    // Time and gun, six ints for start and end, the number of hits, then seven ints per hit. The
    // time counts from the start of the map: 5000 - 1000 = 4000.
    ASSERT_EQ(2 + 6 + 1 + 7, m->ints.length());
    EXPECT_EQ(4000, m->ints[0]);
    EXPECT_EQ(GUN_RIFLE, m->ints[1]);
    EXPECT_EQ(int(100 * 16), m->ints[2]);
    EXPECT_EQ(int(player1->pos.z * 16), m->ints[4]);
    EXPECT_EQ(1, m->ints[8]);
    // A hit record is client number, life, distance, rays and three direction parts in hundredths,
    // so 0, 100, 0 points along y.
    const int *hitrec = &m->ints[9];
    EXPECT_EQ(1, hitrec[0]);
    EXPECT_EQ(3, hitrec[1]);
    // the shot ends where it meets the cylinder, 200 - radius off, in sixteenths
    EXPECT_NEAR((100 - t->radius) * 16, hitrec[2], 2);
    EXPECT_EQ(1, hitrec[3]);
    EXPECT_EQ(0, hitrec[4]);
    EXPECT_EQ(100, hitrec[5]);
    EXPECT_EQ(0, hitrec[6]);
    // the own hit shows a floating number and a pain sound, no damage
    EXPECT_EQ(1, played(SND_PAIN1, true) + played(SND_PAIN2, true) + played(SND_PAIN3, true) + played(SND_PAIN4, true) + played(SND_PAIN5, true));
    // a self-hit records no direction and pushes the shooter five times
    hits.setsize(0);
    player1->vel = vec(0, 0, 0);
    hit(50, player1, player1, vec(0, 1, 0), GUN_ROCKETLAUNCHER, 0, 1);
    ASSERT_EQ(1, hits.length());
    EXPECT_EQ(ivec(0, 0, 0), hits[0].dir);
    EXPECT_FLOAT_EQ(200, player1->vel.y);
    EXPECT_EQ(100, player1->health);
}

TEST_F(GameTest, ShotgunSplitsItsRaysOverTwoTargets)
{
    gamemode = 0;
    player1->clientnum = 0;
    // With radius 4 the two bodies touch at x 100, the line of aim, so the spread falls on both.
    fpsent *a = target(1, 96, 200), *b = target(2, 104, 200);
    a->radius = b->radius = 4;
    wallat(512);
    // A blast makes at most two records, so more than 20 from twenty blasts means at least one hit
    // both bodies. The sums are needed because the spread is random.
    int rays = 0, records = 0, holes = 0;
    loopk(20)
    {
        clearrecords();
        fire(GUN_SHOTGUN, vec(100, 1000, player1->pos.z));
        const sentmsg *m = lastmessage(MSG_SHOOT);
        ASSERT_TRUE(m);
        int n = m->ints[8], sum = 0;
        ASSERT_LE(n, 2);
        // Records start at index 9 and are 7 long, with the rays as the fourth int: index 12 for
        // the first record, 19 for the second.
        loopi(n) sum += m->ints[9 + 7 * i + 3];
        EXPECT_LE(sum, SGRAYS);
        // The wall stands across the map behind the bodies, so a ray ends either in a body or as
        // one hole.
        EXPECT_EQ(SGRAYS - sum, seendecals().length());
        if(n == 2) { EXPECT_NE(m->ints[9], m->ints[16]); }
        rays += sum;
        records += n;
        holes += seendecals().length();
    }
    // over twenty blasts both bodies are hit, by separate records
    EXPECT_GT(records, 20);
    EXPECT_GT(rays, 0);
    EXPECT_GT(holes, 0);
    EXPECT_EQ(100, a->health);
}

TEST_F(GameTest, NoShotBeforeAClientNumber)
{
    gamemode = -2;
    player1->clientnum = -1;
    player1->attacking = true;
    updateweapons(10);
    EXPECT_EQ(0, messages(MSG_SHOOT));
    player1->clientnum = 0;
    updateweapons(10);
    EXPECT_EQ(1, messages(MSG_SHOOT));
}

// ---- frame -----------------------------------------------------------------------------------

TEST_F(GameTest, FirstFrameRecordsTheClocksOnly)
{
    maptime = 0;
    gamemode = -2;
    player1->clientnum = 0;
    player1->attacking = true;
    curtime = 10;
    totalmillis = 777;
    vec before = player1->pos;
    // Lifted off the floor, the player would fall if physics ran, so an unchanged height shows
    // this frame did not move him.
    player1->pos.z += 20;
    player1->newpos = player1->pos;
    updateworld();
    EXPECT_EQ(lastmillis, maptime);
    EXPECT_EQ(777, maprealtime);
    EXPECT_EQ(0, messages(MSG_SHOOT));
    EXPECT_EQ(before.z + 20, player1->pos.z);
    lastmillis += 10;
    updateworld();
    EXPECT_EQ(1, messages(MSG_SHOOT));
    curtime = 0;
}

TEST_F(GameTest, SilentRemotePlayersTurnLaggedAfterASecond)
{
    fpsent *d = target(1, 300, 300);
    d->pos.z += 20;
    d->newpos = d->pos;
    // After exactly 1000 ms of silence he is still alive and falls; 1001 makes him lagged and
    // freezes him in the air. The 20 units of height make the difference visible.
    d->lastupdate = lastmillis - 1000;
    setvar("smoothmove", 0);
    lastphysframe = lastmillis - 10;
    physicsframe();
    float z = d->pos.z;
    otherplayers(10);
    EXPECT_EQ(ES_ALIVE, d->state);
    EXPECT_LT(d->pos.z, z);
    d->lastupdate = lastmillis - 1001;
    z = d->pos.z;
    otherplayers(10);
    EXPECT_EQ(ES_LAGGED, d->state);
    EXPECT_EQ(z, d->pos.z);
    setvar("smoothmove", 75);
}

// Quad damage runs out on everyone this client times: the local player, a
// remote player, and a bot this client runs, whose shots it also deals.
TEST_F(GameTest, QuadRunsOutOnPlayersAndTheBotsRunHere)
{
    fpsent *remote = target(1, 300, 300), *bot = target(2, 600, 300);
    // A set ai marks a bot that this client runs; unlike the remote player, it gets no fresh
    // lastupdate in the frames below.
    bot->ai = new ai::aiinfo;
    bot->aitype = 1;
    player1->clientnum = 0;
    fpsent *all[] = { player1, remote, bot };
    for(fpsent *d : all) d->quadmillis = 1000;
    // Ten frames of 100 ms use up the 1000: nine leave 100, the tenth reaches 0 and sounds the
    // end.
    curtime = 100;
    // the remote one keeps sending, or it would turn lagged
    loopi(9) { lastmillis += curtime; remote->lastupdate = lastmillis; updateworld(); }
    for(fpsent *d : all) EXPECT_EQ(100, d->quadmillis) << d->clientnum;
    lastmillis += curtime;
    remote->lastupdate = lastmillis;
    updateworld();
    for(fpsent *d : all) EXPECT_EQ(0, d->quadmillis) << d->clientnum;
    // the end sounds at the two others, not in the local player's ears
    EXPECT_EQ(2, played(SND_QUADEND, true));
    EXPECT_EQ(1, played(SND_QUADEND, false));
    curtime = 0;
}

TEST_F(GameTest, ClientNumbersOutsideTheTableAreRefused)
{
    clearconsole();
    EXPECT_EQ(NULL, newclient(256));
    EXPECT_EQ(NULL, newclient(-1));
    ASSERT_GE(conlines.length(), 2);
    EXPECT_STREQ("\f3illegal network message (clientnum)", conlines[0].line);
    int before = players.length();
    fpsent *d = newclient(5);
    ASSERT_TRUE(d);
    EXPECT_EQ(5, d->clientnum);
    // the table keeps the length an earlier client gave it
    EXPECT_GE(clients.length(), 6);
    // Number 5 makes the table reach up to index 5, with NULL in the places before it, so code
    // that walks clients has to skip those.
    loopi(5) EXPECT_EQ(NULL, clients[i]);
    EXPECT_EQ(before + 1, players.length());
    EXPECT_EQ(d, newclient(5));
    EXPECT_EQ(d, getclient(5));
    EXPECT_EQ(NULL, getclient(9));
    player1->clientnum = 7;
    EXPECT_EQ(player1, newclient(7));
    clientdisconnected(5, false);
    EXPECT_EQ(before, players.length());
    EXPECT_EQ(NULL, clients[5]);
}

TEST_F(GameTest, SlowMotionFollowsHealthAndRegenerates)
{
    gamemode = -3;
    setvar("slowmosp", 1);
    player1->health = 60;
    maptime = lastmillis - 5000;
    checkslowmo();
    EXPECT_EQ(60, getvar("gamespeed"));
    // five seconds into the map the first point comes at once
    EXPECT_EQ(61, player1->health);
    int h = player1->health;
    // the next only after more than health squared over two ms
    checkslowmo();
    EXPECT_EQ(h, player1->health);
    // With h = 61 this is 3721 / 2 = 1860 ms: not yet a point, and one more millisecond gives it.
    lastmillis += h * h / 2;
    checkslowmo();
    EXPECT_EQ(h, player1->health);
    lastmillis += 1;
    checkslowmo();
    EXPECT_EQ(h + 1, player1->health);
    // a deadly hit leaves one point
    player1->health = 10;
    damaged(50, player1, player1, true);
    EXPECT_EQ(1, player1->health);
    EXPECT_EQ(ES_ALIVE, player1->state);
    setvar("slowmosp", 0);
    EXPECT_EQ(100, getvar("gamespeed"));
}

// the range as the map tool wrote it: the start before its wall, its pool and its deadly cell
TEST_F(GameTest, RangeMapStartsPoolAndDeathCell)
{
    fixedstring file;
    formatstring(file, "%s/packages/base/range.ogz", BRIM_SOURCE_DIR);
    stream *gz = opengzfile(file, "rb");
    ASSERT_TRUE(gz) << file;
    gamemode = -2;
    ASSERT_TRUE(load_world(gz, "range"));
    // the local player was placed at a start, looking at a wall 64 units off
    EXPECT_EQ(ES_ALIVE, player1->state);
    EXPECT_EQ(80, player1->ammo[GUN_PISTOL]);
    vec dir;
    vecfromyawpitch(player1->yaw, 0, 1, 0, dir);
    EXPECT_NEAR(64, raycube(player1->pos, dir, 1000, RAY_CLIPMAT), 0.5f);

    // a remote body dropped into the pool splashes where it is
    fpsent *d = newclient(1);
    d->state = ES_ALIVE;
    // This point and the one in the deadly cell are places in range.ogz and have to move with the
    // pool and the cell if the map changes.
    d->pos = d->newpos = vec(464, 528, 540);
    lastphysframe = lastmillis;
    // At most 100 steps of 10 ms, one second to fall; a body that misses the water leaves the loop
    // and fails the check below.
    for(int i = 0; i < 100 && !d->inwater; i++)
    {
        lastmillis += 10;
        physicsframe();
        moveplayer(d, 10, true);
    }
    EXPECT_TRUE(d->inwater);
    EXPECT_EQ(1, played(SND_SPLASHIN, true));
    EXPECT_EQ(0, played(SND_SPLASHIN, false));

    // the local player stepping into the deadly cell dies by the world
    player1->pos = player1->newpos = vec(568, 520, 530);
    player1->vel = vec(0, 0, 0);
    clearconsole();
    for(int i = 0; i < 100 && player1->state == ES_ALIVE; i++)
    {
        lastmillis += 10;
        physicsframe();
        moveplayer(player1, 10, true);
    }
    EXPECT_EQ(ES_DEAD, player1->state);
    ASSERT_FALSE(conlines.empty());
    EXPECT_STREQ("\f2you suicided!", conlines[0].line);
    clearents();
}

// a hostile map's starts at no point, or far outside the world, are passed over
TEST_F(GameTest, UnusableStartsArePassedOver)
{
    clearents();
    // NAN is neither below nor above a limit, so a check for too small or too large lets it by;
    // 1e30f is finite but far out, and -5000 is below the world.
    const vec bad[] = { vec(NAN, 100, 100), vec(100, 1e30f, 100), vec(100, 100, -5000) };
    for(const vec &o : bad)
    {
        extentity *e = entities::newentity();
        e->o = o;
        e->attr1 = e->attr2 = e->attr3 = e->attr4 = e->attr5 = 0;
        e->type = ET_PLAYERSTART;
        entities::getents().add(e);
    }
    findplayerspawn(player1, -1, 0);
    EXPECT_EQ(512, player1->pos.x);
    EXPECT_EQ(512, player1->pos.y);
    EXPECT_TRUE(std::isfinite(player1->pos.z));
    // a good start among them is taken
    extentity *e = entities::newentity();
    e->o = vec(200, 300, FLOOR);
    e->attr1 = e->attr2 = e->attr3 = e->attr4 = e->attr5 = 0;
    e->type = ET_PLAYERSTART;
    entities::getents().add(e);
    // The list now has four starts, three of them bad, and there are as many calls; none may leave
    // the player at a point that is not finite.
    loopi(4)
    {
        findplayerspawn(player1, -1, 0);
        EXPECT_TRUE(std::isfinite(player1->pos.x) && std::isfinite(player1->pos.y) && std::isfinite(player1->pos.z));
    }
    // Naming an index takes that start directly. The entity marks the feet, so pos is eyeheight
    // above it.
    findplayerspawn(player1, entities::getents().length() - 1, 0);
    EXPECT_EQ(vec(200, 300, FLOOR + player1->eyeheight), player1->pos);
    clearents();
}

TEST_F(GameTest, TimeUpdateClampsAHugeTimeAndEndsTheMatch)
{
    timeupdate(600);
    EXPECT_EQ(lastmillis + 600000, maplimit);
    // The argument is in seconds. 600 becomes 600000 ms, but this one times 1000 does not fit an
    // int, so the limit stops at INT_MAX instead of wrapping into the past.
    timeupdate(0x7FFFFFFF);
    EXPECT_EQ(INT_MAX, maplimit);
    EXPECT_FALSE(intermission);
    player1->attacking = true;
    timeupdate(0);
    EXPECT_TRUE(intermission);
    EXPECT_FALSE(player1->attacking);
    // during the intermission attack neither fires nor respawns
    player1->state = ES_DEAD;
    doattack(true);
    EXPECT_FALSE(player1->attacking);
    EXPECT_EQ(ES_DEAD, player1->state);
}

// ---- selection -------------------------------------------------------------------------------

TEST_F(GameTest, WeaponSelection)
{
    loopi(NUMGUNS) player1->ammo[i] = 0;
    player1->ammo[GUN_FIST] = 1;
    player1->ammo[GUN_PISTOL] = 5;
    player1->gunselect = GUN_FIST;
    // Stepping back from gun 0 wraps to the far end and passes the empty guns until it meets the
    // pistol.
    execute("nextweapon -1");
    EXPECT_EQ(GUN_PISTOL, player1->gunselect);
    EXPECT_EQ(1, messages(MSG_GUN_SELECT));
    // RL and CG are empty: the automatic choice takes the pistol... from the pistol, the fist
    execute("weapon RL CG");
    EXPECT_EQ(GUN_FIST, player1->gunselect);
    player1->ammo[GUN_CHAINGUN] = 3;
    execute("weapon RL CG");
    EXPECT_EQ(GUN_CHAINGUN, player1->gunselect);
    clearrecords();
    // Of the guns named just the selected chaingun has rounds, and x and y name none, so there is
    // nothing to switch to: the gun stays and the noammo sound plays.
    execute("weapon RL SG RI GL CG x y");
    EXPECT_EQ(GUN_CHAINGUN, player1->gunselect);
    EXPECT_EQ(1, played(SND_NOAMMO, false));
    struct namecase { const char *name; int gun; };
    // Numbers follow the C prefixes: 0x3 is hexadecimal, 010 is octal and so 8. Names ignore case,
    // and an unknown or empty one gives -1.
    const namecase names[] = { { "0x3", 3 }, { "03", 3 }, { "010", 8 }, { "rl", 3 }, { "Pi", 6 }, { "x", -1 }, { "", -1 } };
    for(const namecase &c : names) EXPECT_EQ(c.gun, getweapon(c.name)) << c.name;
    execute("setweapon 12");
    EXPECT_EQ(GUN_CHAINGUN, player1->gunselect);
    execute("cycleweapon PI CG");
    EXPECT_EQ(GUN_PISTOL, player1->gunselect);
    execute("cycleweapon PI CG");
    EXPECT_EQ(GUN_CHAINGUN, player1->gunselect);
    EXPECT_EQ(GUN_CHAINGUN, execute("getweapon"));
    // the dead select nothing
    player1->state = ES_DEAD;
    execute("setweapon PI");
    EXPECT_EQ(GUN_CHAINGUN, player1->gunselect);
}

TEST_F(GameTest, EmptyGunPlaysNoAmmoAndSwitches)
{
    player1->clientnum = 0;
    player1->gunselect = GUN_ROCKETLAUNCHER;
    player1->ammo[GUN_ROCKETLAUNCHER] = 0;
    player1->attacking = true;
    shoot(player1, vec(100, 600, player1->pos.z));
    // Trying an empty gun costs 600 ms of wait and leaves -1 as the last gun fired, so it does not
    // pass for a shot.
    EXPECT_EQ(600, player1->gunwait);
    EXPECT_EQ(-1, player1->lastattackgun);
    // the kit's grenade comes before the pistol
    EXPECT_EQ(GUN_GRENADELAUNCHER, player1->gunselect);
    EXPECT_EQ(1, played(SND_NOAMMO, false));
    const sentmsg *m = lastmessage(MSG_SOUND);
    ASSERT_TRUE(m);
    EXPECT_EQ(SND_NOAMMO, m->ints[0]);
}

// ---- shot effects ------------------------------------------------------------------------------

TEST_F(GameTest, RemoteShotgunShowsItsOwnFan)
{
    fpsent *d = target(1, 100, 300);
    wallat(512);
    vec from = d->pos, to(100, 900, d->pos.z);
    shoteffects(GUN_SHOTGUN, from, to, d, false, 0, 0);
    // Just the start and the end are given, so the rays of the remote blast are spread here: each
    // makes one streak and, with nothing before the wall, one hole.
    EXPECT_EQ(SGRAYS, seendecals().length());
    EXPECT_EQ(SGRAYS, liveparticles(PART_STREAK));
    EXPECT_EQ(1, played(SND_SHOTGUN, true));
    // a local one leaves no holes here
    clearrecords();
    shoteffects(GUN_SHOTGUN, from, to, d, true, 0, 0);
    EXPECT_EQ(0, seendecals().length());
    // guns off the wire outside the table are ignored
    clearrecords();
    shoteffects(12, from, to, d, false, 0, 0);
    shoteffects(-1, from, to, d, false, 0, 0);
    EXPECT_TRUE(seendecals().empty() && !liveparticles() && !soundtest::inuse() && dynlights.empty());
}

TEST_F(GameTest, QuadSoundOnlyAfterAPause)
{
    fpsent *d = target(1, 100, 300);
    d->quadmillis = 5000;
    vec to(100, 900, d->pos.z);
    shoteffects(GUN_CHAINGUN, d->pos, to, d, false, 0, lastmillis - 100);
    EXPECT_EQ(0, played(SND_ITEMQUAD, true));
    // The last argument is the time of the shot before. A gap of 100 ms belongs to the same burst
    // and stays quiet; 201 ms counts as a pause.
    shoteffects(GUN_CHAINGUN, d->pos, to, d, false, 0, lastmillis - 201);
    EXPECT_EQ(1, played(SND_ITEMQUAD, true));
}

TEST_F(GameTest, ChainsawLoopsWhilePunchingAndFadesAfter300ms)
{
    fpsent *d = target(1, 100, 300);
    d->gunselect = d->lastattackgun = GUN_FIST;
    d->lastaction = lastmillis;
    shoteffects(GUN_FIST, d->pos, d->pos, d, false, 0, 0);
    EXPECT_EQ(SND_CHAINSAW, d->attacksound);
    ASSERT_GE(d->attackchan, 0);
    ASSERT_EQ(1, soundtest::inuse());
    EXPECT_EQ(MIX_FADING_IN, Mix_FadingChannel(d->attackchan));
    int chan = d->attackchan;
    lastmillis += 299;
    checkattacksound(d, false);
    EXPECT_EQ(SND_CHAINSAW, d->attacksound);
    lastmillis += 1;
    checkattacksound(d, false);
    EXPECT_EQ(-1, d->attacksound);
    // a fade-out needs the volume the paused mixer never raised, so it halts here
    EXPECT_TRUE(!soundtest::playing(SND_CHAINSAW) || Mix_FadingChannel(chan) == MIX_FADING_OUT);
    // then the idle loop comes back, heard only near its radius
    physent *cam = camera1;
    // Puts the listener at the body, inside the idle loop's radius of 50. camera1 is global, so it
    // goes back right after the call.
    camera1 = d;
    checkidlesound(d, false);
    camera1 = cam;
    EXPECT_EQ(SND_CHAINSAWIDLE, d->idlesound);
    EXPECT_EQ(50, soundtest::last()->radius);
}

TEST_F(GameTest, HudGunOriginFollowsTheHudGunSetting)
{
    vec from(100, 100, 100), to(100, 200, 100);
    camup = vec(0, 0, 1);
    camright = vec(1, 0, 0);
    // no muzzle reported by an earlier drawing
    player1->muzzle = vec(-1, -1, -1);
    setvar("hudgun", 1);
    // From (100, 100, 100) the point goes 2 along the line to the target, 0.8 along camright and 1
    // against camup. With hudgun off it stays in the middle and drops 0.8.
    EXPECT_EQ(vec(100.8f, 102, 99), hudgunorigin(GUN_PISTOL, from, to, player1));
    setvar("hudgun", 0);
    vec o = hudgunorigin(GUN_PISTOL, from, to, player1);
    EXPECT_EQ(vec(100, 102, 99.2f), o);
    setvar("hudgun", 1);
    player1->muzzle = vec(1, 2, 3);
    EXPECT_EQ(vec(1, 2, 3), hudgunorigin(GUN_PISTOL, from, to, player1));
    // SetUp does not reset muzzle, and a reported one would take the place of the computed point
    // in later tests.
    player1->muzzle = vec(-1, -1, -1);
}

// ---- browser cells ------------------------------------------------------------------------------

// records what the cells put into a menu
struct recordinggui : nullgui
{
    // Filled in pairs by add(), so the last of both belongs to the same cell. They own copies and
    // free them in the destructor.
    vector<char *> texts, icons;
    ~recordinggui() { texts.deletearrays(); icons.deletearrays(); }
    int add(const char *text, const char *icon) { texts.add(newstring(text)); icons.add(newstring(icon ? icon : "")); return 0; }
    int text(const char *t, int, const char *icon) override { return add(t, icon); }
    // Answers as if clicked, so the cells drawn as buttons make serverinfoentry() return true.
    int button(const char *t, int, const char *icon) override { add(t, icon); return GUIHIT_UP; }
    int title(const char *t, int, const char *icon) override { return add(t, icon); }
};

TEST(GameBrowser, CellsForOtherProtocolsAndFullServers)
{
    recordinggui g;
    vector<int> attr;
    attr.add(257);
    // With a protocol other than PROTOCOL_VERSION, 257 or 259 here, the description column tells
    // whether the server's protocol is older or newer and does not show desc.
    EXPECT_TRUE(serverinfoentry(&g, 7, "host", 28785, "desc", "map", 20, attr, 3));
    EXPECT_STREQ("[older protocol] ", g.texts.last());
    attr[0] = 259;
    serverinfoentry(&g, 7, "host", 28785, "desc", "map", 20, attr, 3);
    EXPECT_STREQ("[newer protocol] ", g.texts.last());
    serverinfoentry(&g, 0, "host", 28785, "desc", "map", 20, attr, 3);
    EXPECT_STREQ("serverunk", g.icons.last());
    attr.setsize(0);
    attr.add(PROTOCOL_VERSION);
    // The order matters: attr[1] is the mode, 11 shown as ctf, attr[3] the limit of 4 players and
    // attr[4] the master mode.
    attr.add(11);
    attr.add(600);
    attr.add(4);
    attr.add(MASTERMODE_LOCKED);
    serverinfoentry(&g, 0, "host", 28785, "desc", "map", 20, attr, 4);
    EXPECT_STREQ("20 ", g.texts.last());
    // Full wins over locked: with 4 of 4 players the icon is serverfull, with 3 of 4 it is
    // serverlock.
    EXPECT_STREQ("serverfull", g.icons.last());
    serverinfoentry(&g, 1, "host", 28785, "desc", "map", 20, attr, 4);
    EXPECT_STREQ("\f34/4 ", g.texts.last());
    serverinfoentry(&g, 0, "host", 28785, "desc", "map", 20, attr, 3);
    EXPECT_STREQ("serverlock", g.icons.last());
    serverinfoentry(&g, 3, "host", 28785, "desc", "map", 20, attr, 3);
    EXPECT_STREQ("ctf ", g.texts.last());
    serverinfoentry(&g, 4, "host", 28785, "desc", "map", 20, attr, 3);
    EXPECT_STREQ("\f2locked ", g.texts.last());
    EXPECT_TRUE(serverinfostartcolumn(&g, 7));
    EXPECT_STREQ("description ", g.texts.last());
    EXPECT_FALSE(serverinfostartcolumn(&g, 8));
}

}
