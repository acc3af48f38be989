// The server's objective modes: bases taken by standing beside them, and
// flags taken, dropped, returned and scored. Players sit in the bot slots and
// speak through the server's own parser; the clocks are stepped by hand.
#include <gtest/gtest.h>
#include "game.h"
#include "../../tools/mkmaps.h"
#include <vector>

namespace {

using namespace server;

// These values stand in for the server's own mode numbers: play stores them in gamemode and one
// test hands them to changemap, which must pick capturemode for 9 and 10 and ctfmode for 11 and
// 15.
enum { CAPTURE = 9, REGENCAPTURE = 10, CTF = 11, PROTECT = 13, HOLD = 15 };

// The default place of an added player. It is so remote that the sender of a list does not count
// as standing at a base or flag.
const vec far(-1e10f, -1e10f, -1e10f);

// Shared ground for the mode tests. It works on the server's global state, so SetUp and TearDown
// bracket each test, and the table tests also call the pair between rows to give each row a fresh
// server.
struct Modes : ::testing::Test
{
    // Owns the clientinfo records. The clients and bots lists hold the same pointers without
    // owning them.
    vector<clientinfo *> made;
    // lastmillis is the one clock put back to its earlier value after a test; the others go to
    // zero.
    int oldlastmillis = 0;

    void SetUp() override
    {
        oldlastmillis = lastmillis;
        // The tests read a droptime or invistime of 0 as "not set", so the clocks start well above
        // zero. The longest run here is 107 seconds, which leaves the limit of 900000 far off, and
        // a match that ends has been ended by a score.
        gamemillis = 10000;
        gamelimit = 900000;
        interm = 0;
        lastmillis = 100000;
        curtime = 0;
        // add copies this name into each player's clientmap. A list from a player whose clientmap
        // differs is ignored.
        copystring(smapname, "arena");
    }

    // Must bear being called in mid-test and again by gtest at the end: it leaves made empty and
    // SetUp saves lastmillis anew, so a second round deletes nothing twice and restores the right
    // clock.
    void TearDown() override
    {
        smode = NULL;
        capturemode.reset(true);
        ctfmode.reset(true);
        // Each record leaves both server lists before it is deleted, else they would keep a
        // dangling pointer into the next test.
        loopv(made) { clients.removeobj(made[i]); bots.removeobj(made[i]); delete made[i]; }
        made.shrink(0);
        gamemode = 0;
        gamemillis = interm = curtime = 0;
        smapname[0] = '\0';
        lastmillis = oldlastmillis;
    }

    // Sets the mode number and the mode object together; nothing else ties them, so a test may
    // change gamemode afterwards and keep the object. reset(false) leaves the object waiting for a
    // list from a client.
    void play(int mode, servmode *m)
    {
        gamemode = mode;
        smode = m;
        m->reset(false);
    }

    // Puts in a connected, living player without the connect or spawn steps. It writes the
    // position straight into the state, so no position message is parsed; use moveto where the
    // server has to notice the arrival.
    clientinfo *add(const char *team, const vec &o = far)
    {
        clientinfo *ci = new clientinfo;
        // The number follows from the slot in bots: the first player gets 128, the next 129.
        // parsepacket finds the player again by this number, so bots must not lose entries between
        // two calls of add.
        ci->clientnum = ci->ownernum = 128 + bots.length();
        ci->connected = true;
        copystring(ci->name, "p");
        copystring(ci->team, team);
        copystring(ci->clientmap, smapname);
        ci->state.state = ES_ALIVE;
        ci->state.o = o;
        bots.add(ci);
        clients.add(ci);
        made.add(ci);
        return ci;
    }

    // Encodes the numbers as a client would and runs them through parsepacket in the player's
    // name, so a test covers the reading of the message as well as its effect.
    static void parse(clientinfo *ci, const std::vector<int> &ints, int chan = CHAN_MESSAGES)
    {
        vector<uchar> bytes;
        for(int v : ints) putint(bytes, v);
        // ENet copies the bytes into the packet, which belongs to this function and is destroyed
        // below once the parser has read it.
        ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
        packetbuf p(packet);
        parsepacket(ci->clientnum, chan, p);
        enet_packet_destroy(packet);
        // No send step runs here, so whatever the parser queued for other clients is dropped
        // before it can pile up over many calls.
        ci->messages.setsize(0);
    }

    // a position update, as the client sends it
    static void moveto(clientinfo *ci, const vec &o)
    {
        positionrecord r = {};
        r.clientnum = ci->clientnum;
        r.o = o;
        // vec's own constructor leaves them unset
        r.vel = r.falling = vec(0, 0, 0);
        // The record is written to a scratch buffer first and then copied into a packet of exactly
        // its length, so the parser finds no spare bytes after it.
        packetbuf out(64, 0);
        game::putposition(out, r);
        ENetPacket *packet = enet_packet_create(out.buf, out.length(), 0);
        packetbuf p(packet);
        parsepacket(ci->clientnum, CHAN_POSITIONS, p);
        enet_packet_destroy(packet);
        ci->position.setsize(0);
    }

    // whole server updates of one second each
    static void seconds(int n)
    {
        // The clocks move before update runs, so each update sees the second as already over.
        // Steps of one second let the tests check both sides of a limit, such as 9 and 10 seconds.
        loopi(n)
        {
            curtime = 1000;
            gamemillis += 1000;
            lastmillis += 1000;
            smode->update();
        }
        // Time stands still again, so messages parsed between two calls are not handled as if a
        // second were passing.
        curtime = 0;
    }

    // a list of (kind, x, y, z) in the wire's sixteenths
    static std::vector<int> list(int code, const std::vector<std::vector<int>> &entries, int count = -1)
    {
        // Without a count the true number of entries is sent; a given count may lie, to test how
        // the parser copes. One entry { 1, 1600, 1600, 800 } becomes code, 1, 1, 1600, 1600, 800,
        // a thing of kind 1 at (100, 100, 50).
        std::vector<int> v = { code, count >= 0 ? count : int(entries.size()) };
        for(const auto &e : entries) for(int x : e) v.push_back(x);
        return v;
    }
};

// away is far from both bases, yet inside what a position record can carry
const vec basea(100, 100, 50), baseb(1000, 100, 50), away(5000, 5000, 50);

// Adds the capture list to the fixture. Tests read a base through base(), and write to
// capturemode.bases directly when they need a state that would take long to play out.
struct Capture : Modes
{
    clientinfo *sender = NULL;
    void bases(const std::vector<std::vector<int>> &entries)
    {
        // The order counts: play makes the mode wait for a list, and only then is the sender's
        // list accepted.
        play(CAPTURE, &capturemode);
        sender = add("good");
        parse(sender, list(MSG_CAPTURE_BASES, entries));
    }
    // Base 0 lies at basea and base 1 at baseb, since 1600 / 16 = 100, 16000 / 16 = 1000 and 800 /
    // 16 = 50.
    void twobases() { bases({ { 1, 1600, 1600, 800 }, { 2, 16000, 1600, 800 } }); }
    const captureservmode::baseinfo &base(int i) { return capturemode.bases[i]; }
};

TEST_F(Capture, ListIsTakenOnceFromAPlayerOnTheServersMap)
{
    play(CAPTURE, &capturemode);
    clientinfo *other = add("good"), *watcher = add("good"), *ok = add("good");
    copystring(other->clientmap, "elsewhere");
    watcher->state.state = ES_SPECTATOR;
    // The same list goes out three times. The first sender is on another map and the second is a
    // spectator, so the mode must still be waiting when the third sends it.
    std::vector<int> one = list(MSG_CAPTURE_BASES, { { 3, 160, -16, 32 } });
    parse(other, one);
    parse(watcher, one);
    EXPECT_TRUE(capturemode.notgotbases);
    parse(ok, one);
    ASSERT_FALSE(capturemode.notgotbases);
    ASSERT_EQ(1, capturemode.bases.length());
    // 160 and 32 sixteenths give 10 and 2; the negative y of -16 comes out as 0, not -1.
    EXPECT_EQ(vec(10, 0, 2), base(0).o);
    EXPECT_EQ(3, base(0).ammotype);
    // -1 marks a base not held yet. A base just taken has 0 instead, and its time counts up from
    // there.
    EXPECT_EQ(-1, base(0).capturetime);
    parse(ok, list(MSG_CAPTURE_BASES, { { 1, 0, 0, 0 }, { 2, 0, 0, 0 } }));
    EXPECT_EQ(1, capturemode.bases.length());

    // a count past the bytes stops at the packet's end; past the hundredth nothing is kept
    capturemode.reset(false);
    std::vector<std::vector<int>> many(150, std::vector<int>{ 1, 16, 16, 16 });
    parse(ok, list(MSG_CAPTURE_BASES, many, INT_MAX));
    EXPECT_EQ(100, capturemode.bases.length());
}

TEST_F(Capture, AmmoTypesAndGroups)
{
    // Types 3 and 6 are kept as sent. Equal negative numbers form a group that shares one type,
    // here bases 1 and 3, and bases 2 and 6. The 0 and the 9 name no usable type, so the server
    // chooses one from 1 to 5.
    bases({ { 3, 0, 0, 0 }, { -1, 0, 0, 0 }, { -2, 0, 0, 0 }, { -1, 0, 0, 0 }, { 0, 0, 0, 0 }, { 9, 0, 0, 0 }, { -2, 0, 0, 0 }, { 6, 0, 0, 0 } });
    ASSERT_EQ(8, capturemode.bases.length());
    EXPECT_EQ(3, base(0).ammotype);
    EXPECT_EQ(6, base(7).ammotype);
    EXPECT_EQ(base(1).ammotype, base(3).ammotype);
    EXPECT_EQ(base(2).ammotype, base(6).ammotype);
    // the second group takes a type no earlier group gives
    EXPECT_NE(base(1).ammotype, base(2).ammotype);
    for(int i : { 1, 2, 4, 5 }) { EXPECT_GE(base(i).ammotype, 1) << i; EXPECT_LE(base(i).ammotype, 5) << i; }
}

TEST_F(Capture, FiveGroupsUseEveryTypeOnce)
{
    bases({ { -1, 0, 0, 0 }, { -2, 0, 0, 0 }, { -3, 0, 0, 0 }, { -4, 0, 0, 0 }, { -5, 0, 0, 0 } });
    int seen = 0;
    loopi(5) seen |= 1 << base(i).ammotype;
    // 0x3E has bits 1 to 5 set. A type given to two groups would leave another bit clear.
    EXPECT_EQ(0x3E, seen);
}

// Each row starts with base 0 neutral or owned, places the players, lets time run and compares
// owner and enemy. An owned base loses its owner by 14 seconds and, as a neutral one needs 7,
// belongs to the attacker by 21.
TEST_F(Capture, ConversionFollowsWhoStandsAtTheBase)
{
    struct convcase
    {
        const char *what;
        const char *owner;
        int attackers, defenders, secs;
        const char *ownerafter, *enemyafter;
    };
    const convcase cases[] =
    {
        { "one attacker at 6 s", "", 1, 0, 6, "", "evil" },
        { "one attacker takes a neutral base in 7 s", "", 1, 0, 7, "evil", "" },
        { "two attackers are quicker", "", 2, 0, 5, "evil", "" },
        { "an owned base turns neutral first", "good", 1, 0, 14, "", "evil" },
        { "then the attacker converts it", "good", 1, 0, 21, "evil", "" },
        { "a defender present stops it", "good", 1, 1, 60, "good", "evil" },
    };
    for(const convcase &c : cases)
    {
        twobases();
        // An owner written in by hand needs a hold time too, as if the base had been taken a
        // moment ago.
        capturemode.bases[0].capturetime = 0;
        copystring(capturemode.bases[0].owner, c.owner);
        // moveto makes the server count the players at the base as their positions are parsed,
        // with no update needed.
        loopi(c.defenders) moveto(add("good"), basea);
        loopi(c.attackers) moveto(add("evil"), basea);
        seconds(c.secs);
        EXPECT_STREQ(c.ownerafter, base(0).owner) << c.what;
        EXPECT_STREQ(c.enemyafter, base(0).enemy) << c.what;
        // Players and progress of this row must not reach the next, or the counts at the base
        // would add up.
        TearDown();
        SetUp();
    }
}

TEST_F(Capture, AttackerLeavingLetsTheBaseRecover)
{
    twobases();
    copystring(capturemode.bases[0].owner, "good");
    clientinfo *e = add("evil");
    moveto(e, basea);
    seconds(3);
    // One attacker adds 2 a second, so three seconds make 6, too little to take the base.
    EXPECT_EQ(2 * 3, base(0).converted);
    // the attacker leaves: the owners win it back
    moveto(e, away);
    seconds(3);
    EXPECT_STREQ("", base(0).enemy);
    EXPECT_EQ(0, base(0).converted);
    // entering again starts from nothing
    moveto(e, basea);
    seconds(1);
    // One second gives 2. Any progress left from the first visit would show up as a higher number.
    EXPECT_EQ(2, base(0).converted);
}

// Holding a base gives one point for each full 10 seconds and, in plain capture, one unit of ammo
// for each full 20: 25 seconds make 2 points and 1 ammo, 100 make 10 and 5. The regen row scores
// alike but stores no ammo.
TEST_F(Capture, HeldBaseScoresAndFillsItsAmmo)
{
    struct holdcase { int mode, secs, points, ammo; };
    const holdcase cases[] = { { CAPTURE, 9, 0, 0 }, { CAPTURE, 10, 1, 0 }, { CAPTURE, 25, 2, 1 }, { CAPTURE, 100, 10, 5 }, { REGENCAPTURE, 25, 2, 0 } };
    for(const holdcase &c : cases)
    {
        twobases();
        // Changed after twobases, because play has just set plain capture; the mode object is the
        // same for both.
        gamemode = c.mode;
        moveto(add("evil"), basea);
        seconds(7);
        ASSERT_STREQ("evil", base(0).owner);
        // The hold time starts at 0 on the seventh second, so the seconds run below are exactly
        // the time held.
        ASSERT_EQ(0, base(0).capturetime);
        seconds(c.secs);
        EXPECT_EQ(c.points, capturemode.getteamscore("evil")) << c.mode << " " << c.secs;
        EXPECT_EQ(c.ammo, base(0).ammo) << c.mode << " " << c.secs;
        EXPECT_EQ(0, capturemode.getteamscore("good"));
        TearDown();
        SetUp();
    }
}

TEST_F(Capture, RegenHealsOwnersAtTheirBase)
{
    twobases();
    gamemode = REGENCAPTURE;
    clientinfo *e = add("evil");
    moveto(e, basea);
    seconds(7);
    // Lowered only after the base is won, so the two seconds below account for the whole gain:
    // health rises by 10 a second from 50 to 70, while armour at 95 has room for 5 and stops at
    // 100.
    e->state.health = 50;
    e->state.armour = 95;
    int gun = base(0).ammotype;
    e->state.ammo[gun] = 0;
    seconds(2);
    EXPECT_EQ(70, e->state.health);
    EXPECT_EQ(100, e->state.armour);
    EXPECT_GT(e->state.ammo[gun], 0);
}

TEST_F(Capture, OneTeamOnEveryBaseEndsTheMatch)
{
    twobases();
    // Both bases get a hold time, but at first only one has an owner, and holding one of two must
    // not end the match.
    capturemode.bases[0].capturetime = capturemode.bases[1].capturetime = 0;
    copystring(capturemode.bases[0].owner, "good");
    seconds(1);
    EXPECT_EQ(0, interm);
    copystring(capturemode.bases[1].owner, "good");
    seconds(1);
    // The score is set to the winning value at once instead of growing by points, and the time
    // limit is pulled in to the current clock.
    EXPECT_EQ(captureservmode::CAPTURESCORE, capturemode.getteamscore("good"));
    EXPECT_NE(0, interm);
    EXPECT_EQ(gamemillis, gamelimit);
}

TEST_F(Capture, ReplenishPassesAnEmptyBaseOn)
{
    // Three bases on one spot, two for the chaingun and one of another type, so the choice among
    // them cannot depend on distance.
    bases({ { 2, 1600, 1600, 800 }, { 2, 1600, 1600, 800 }, { 3, 1600, 1600, 800 } });
    clientinfo *g = add("good", basea);
    loopi(3) { copystring(capturemode.bases[i].owner, "good"); capturemode.bases[i].ammo = 2; }
    capturemode.bases[0].ammo = 0;
    g->state.ammo[GUN_CHAINGUN] = 0;
    parse(g, { MSG_REPLENISH_AMMO });
    EXPECT_EQ(0, base(0).ammo);
    // Base 0 is empty and is passed over. Base 1 goes from 2 to 1, and base 2 keeps its 2 because
    // one request draws on a single base.
    EXPECT_EQ(1, base(1).ammo);
    EXPECT_EQ(2, base(2).ammo);
    // itemstats is indexed from the shells entity, hence the subtraction.
    EXPECT_EQ(itemstats[ET_BULLETS - ET_SHELLS].amount, g->state.ammo[GUN_CHAINGUN]);
    // a full gun asks the next base, of another type
    g->state.ammo[GUN_CHAINGUN] = itemstats[ET_BULLETS - ET_SHELLS].maximum;
    parse(g, { MSG_REPLENISH_AMMO });
    EXPECT_EQ(1, base(1).ammo);
    EXPECT_EQ(1, base(2).ammo);
    // away from the bases nothing is given
    moveto(g, vec(5000, 5000, 50));
    parse(g, { MSG_REPLENISH_AMMO });
    EXPECT_EQ(1, base(2).ammo);
}

TEST_F(Capture, LeavingAndDyingLeaveTheBase)
{
    twobases();
    clientinfo *a = add("evil"), *b = add("evil");
    moveto(a, basea);
    moveto(b, basea);
    EXPECT_EQ(2, base(0).enemies);
    // A death must lower the count at once; a dead attacker still counted would go on converting
    // the base.
    suicide(a);
    EXPECT_EQ(1, base(0).enemies);
    // a record the whole server drops leaves its base with it
    smode->leavegame(b, true);
    EXPECT_EQ(0, base(0).enemies);
}

// The counterpart of Capture for ctfmode, which also runs the protect and hold modes. Flags are
// numbered in the order of the list, so flag(0) is good's and flag(1) evil's after ctf().
struct Flags : Modes
{
    clientinfo *sender = NULL;
    void flags(int mode, const std::vector<std::vector<int>> &entries)
    {
        play(mode, &ctfmode);
        sender = add("good", far);
        parse(sender, list(MSG_INIT_FLAGS, entries));
    }
    // good's flag at a, evil's at b
    void ctf(int mode = CTF) { flags(mode, { { 1, 1600, 1600, 800 }, { 2, 16000, 1600, 800 } }); }
    ctfservmode::flag &flag(int i) { return ctfmode.flags[i]; }
    // Sends the version the flag has right now. The server refuses a request with another version,
    // so one made before the flag changed hands has no effect.
    void take(clientinfo *ci, int i) { parse(ci, { MSG_TAKE_FLAG, i, flag(i).version }); }
};

TEST_F(Flags, TakeDropAndTheDropperWaits)
{
    ctf();
    ASSERT_FALSE(ctfmode.notgotflags);
    clientinfo *g = add("good", baseb), *h = add("good", baseb);
    // An own flag lying at home cannot be picked up in this mode.
    take(g, 0);
    EXPECT_EQ(-1, flag(0).owner);
    // a flag of no team is nobody's to take, outside hold
    ASSERT_TRUE(ctfmode.addflag(2, baseb, 7));
    take(g, 2);
    EXPECT_EQ(-1, flag(2).owner);
    // The index must lie below MAXFLAGS; addflag reports the refusal by returning false.
    EXPECT_FALSE(ctfmode.addflag(ctfservmode::MAXFLAGS, baseb, 1));
    // a stale version is refused
    parse(g, { MSG_TAKE_FLAG, 1, flag(1).version + 1 });
    EXPECT_EQ(-1, flag(1).owner);
    take(g, 1);
    EXPECT_EQ(g->clientnum, flag(1).owner);
    take(h, 1);
    EXPECT_EQ(g->clientnum, flag(1).owner);
    parse(g, { MSG_TRY_DROP_FLAG });
    EXPECT_EQ(-1, flag(1).owner);
    // The server remembers who dropped the flag and refuses that player, while a teammate may take
    // it at once.
    EXPECT_EQ(g->clientnum, flag(1).dropper);
    EXPECT_EQ(baseb, flag(1).droploc);
    take(g, 1);
    EXPECT_EQ(-1, flag(1).owner);
    take(h, 1);
    EXPECT_EQ(h->clientnum, flag(1).owner);
    // dying lets the dropper pick it up again in its next life
    parse(h, { MSG_TRY_DROP_FLAG });
    take(h, 1);
    EXPECT_EQ(-1, flag(1).owner);
    suicide(h);
    EXPECT_EQ(-1, flag(1).dropper);
    h->state.state = ES_ALIVE;
    h->state.o = baseb;
    take(h, 1);
    EXPECT_EQ(h->clientnum, flag(1).owner);
}

TEST_F(Flags, OwnFlagScoresAndReturnsTheEnemyFlag)
{
    ctf();
    clientinfo *g = add("good", baseb);
    take(g, 1);
    moveto(g, basea);
    // Touching the own flag at home while carrying the enemy's is what scores. The enemy flag then
    // goes straight home, with no owner and no drop time.
    take(g, 0);
    EXPECT_EQ(1, ctfmode.getteamscore("good"));
    EXPECT_EQ(1, g->state.flags);
    EXPECT_EQ(-1, flag(1).owner);
    EXPECT_EQ(0, flag(1).droptime);
    EXPECT_EQ(-1, flag(0).owner);
    // a dropped own flag is returned by touching it
    clientinfo *e = add("evil", basea);
    take(e, 0);
    parse(e, { MSG_TRY_DROP_FLAG });
    ASSERT_NE(0, flag(0).droptime);
    take(g, 0);
    EXPECT_EQ(0, flag(0).droptime);
    EXPECT_EQ(-1, flag(0).owner);
    // Returning a flag earns nothing, so the score stays at the 1 from the capture.
    EXPECT_EQ(1, ctfmode.getteamscore("good"));
}

TEST_F(Flags, DroppedFlagsResetAfterTenSeconds)
{
    // owner picks the carrier's team, 0 for good and 1 for evil. The flag is evil's in each row,
    // and evil starts at 3 points: a reset after 10 seconds leaves that alone in ctf but costs a
    // point in protect.
    struct resetcase { int mode, secs, owner, score; bool back; };
    const resetcase cases[] = { { CTF, 9, 0, 3, false }, { CTF, 10, 0, 3, true }, { PROTECT, 10, 1, 2, true } };
    for(const resetcase &c : cases)
    {
        ctf(c.mode);
        ctfmode.scores[1] = 3;
        // in protect a team carries its own flag
        clientinfo *g = add(c.owner ? "evil" : "good", baseb);
        take(g, 1);
        ASSERT_EQ(g->clientnum, flag(1).owner) << c.mode;
        // The drop has to happen away from home, since in protect a flag dropped at its own base
        // is returned at once and would never wait out the 10 seconds.
        moveto(g, vec(5000, 5000, 50));
        parse(g, { MSG_TRY_DROP_FLAG });
        seconds(c.secs);
        EXPECT_EQ(c.back, flag(1).droptime == 0) << c.mode << " " << c.secs;
        EXPECT_EQ(c.score, ctfmode.scores[1]) << c.mode << " " << c.secs;
        TearDown();
        SetUp();
    }
}

TEST_F(Flags, ProtectedFlagsStayHiddenTwentySeconds)
{
    ctf(PROTECT);
    // Flags start out hidden, so the first touch by the enemy earns nothing.
    EXPECT_NE(0, flag(0).invistime);
    clientinfo *e = add("evil", basea);
    take(e, 0);
    EXPECT_EQ(0, ctfmode.getteamscore("evil"));
    seconds(20);
    EXPECT_EQ(0, flag(0).invistime);
    take(e, 0);
    EXPECT_EQ(1, ctfmode.getteamscore("evil"));
    // Each score hides the flag again for a full 20 seconds: a touch after 19 gives nothing, one a
    // second later brings the second point.
    EXPECT_NE(0, flag(0).invistime);
    take(e, 0);
    EXPECT_EQ(1, ctfmode.getteamscore("evil"));
    seconds(19);
    take(e, 0);
    EXPECT_EQ(1, ctfmode.getteamscore("evil"));
    seconds(1);
    take(e, 0);
    EXPECT_EQ(2, ctfmode.getteamscore("evil"));
    // carrying one's own flag home returns it there
    clientinfo *g = add("good", basea);
    seconds(20);
    take(g, 0);
    ASSERT_EQ(g->clientnum, flag(0).owner);
    parse(g, { MSG_TRY_DROP_FLAG });
    EXPECT_EQ(-1, flag(0).owner);
    EXPECT_EQ(0, flag(0).droptime);
}

TEST_F(Flags, HoldScoresAfterTwentySecondsAndMovesTheFlag)
{
    // With a single spawn the flag can only come back to the same place; with 50 it must choose
    // another one.
    for(int spawns : { 1, 50 })
    {
        std::vector<std::vector<int>> entries;
        // Entry i lies at x = 10 * i, since 160 / 16 = 10. All of them become spawns for one flag.
        loopi(spawns) entries.push_back({ 0, 160 * i, 0, 0 });
        flags(HOLD, entries);
        ASSERT_EQ(spawns, ctfmode.holdspawns.length());
        ASSERT_EQ(1, ctfmode.flags.length());
        int spawn = flag(0).spawnindex;
        ASSERT_GE(spawn, 0);
        clientinfo *e = add("evil", far);
        take(e, 0);
        ASSERT_EQ(e->clientnum, flag(0).owner);
        seconds(19);
        EXPECT_EQ(0, ctfmode.getteamscore("evil"));
        seconds(1);
        EXPECT_EQ(1, ctfmode.getteamscore("evil")) << spawns;
        EXPECT_EQ(-1, flag(0).owner);
        if(spawns == 1) { EXPECT_EQ(spawn, flag(0).spawnindex); }
        else { EXPECT_NE(spawn, flag(0).spawnindex); }
        TearDown();
        SetUp();
    }
}

TEST_F(Flags, TenthPointEndsTheMatch)
{
    ctf();
    // One short of the limit, so a single capture decides the match.
    ctfmode.scores[0] = 9;
    clientinfo *g = add("good", baseb);
    take(g, 1);
    moveto(g, basea);
    EXPECT_EQ(0, interm);
    take(g, 0);
    EXPECT_EQ(10, ctfmode.getteamscore("good"));
    EXPECT_NE(0, interm);
}

TEST_F(Flags, OnlyGoodAndEvilAreTeams)
{
    ctf();
    clientinfo *admin = add("good"), *g = add("good", baseb);
    admin->privilege = PRIVILEGE_ADMIN;
    take(g, 1);
    vector<uchar> bytes;
    for(const char *team : { "foo", "evil" })
    {
        // The message holds a string, which parse cannot write, so the packet is built here by
        // hand.
        bytes.setsize(0);
        putint(bytes, MSG_SET_TEAM);
        putint(bytes, g->clientnum);
        sendstring(team, bytes);
        ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
        packetbuf p(packet);
        parsepacket(admin->clientnum, CHAN_MESSAGES, p);
        enet_packet_destroy(packet);
        admin->messages.setsize(0);
    }
    EXPECT_STREQ("evil", g->team);
    // the move killed the carrier, whose flag fell where it stood
    EXPECT_EQ(ES_DEAD, g->state.state);
    EXPECT_EQ(-1, flag(1).owner);
}

// A player's own team command: refused by the mode or outside team modes, else the
// carrier dies, drops the flag and everybody hears of the new team
TEST_F(Flags, APlayersOwnTeamChangeIsDecidedByTheServer)
{
    ctf();
    clientinfo *g = add("good", baseb);
    take(g, 1);
    vector<uchar> bytes;
    for(const char *team : { "foo", "evil team" })
    {
        bytes.setsize(0);
        putint(bytes, MSG_SWITCH_TEAM);
        sendstring(team, bytes);
        // A second message rides behind the team name. If the parser misjudged the length of the
        // string, the model number would not arrive as 3.
        putint(bytes, MSG_SWITCH_MODEL);
        putint(bytes, 3);
        ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
        packetbuf p(packet);
        parsepacket(g->clientnum, CHAN_MESSAGES, p);
        enet_packet_destroy(packet);
        g->messages.setsize(0);
        // A refused name must cost nothing: the player keeps team and life, and so still carries
        // the flag into the second round.
        if(!strcmp(team, "foo")) { EXPECT_STREQ("good", g->team); EXPECT_EQ(ES_ALIVE, g->state.state); }
    }
    // cut to four letters without spaces, and the message after it read in step
    EXPECT_STREQ("evil", g->team);
    EXPECT_EQ(3, g->playermodel);
    EXPECT_EQ(ES_DEAD, g->state.state);
    EXPECT_EQ(-1, flag(1).owner);

    // Now a mode without teams. The request names a team that flag mode knows, yet the player
    // stays in evil.
    gamemode = 0;
    smode = NULL;
    bytes.setsize(0);
    putint(bytes, MSG_SWITCH_TEAM);
    sendstring("good", bytes);
    ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
    packetbuf p(packet);
    parsepacket(g->clientnum, CHAN_MESSAGES, p);
    enet_packet_destroy(packet);
    EXPECT_STREQ("evil", g->team);
}

// A list for a mode that is not running must still be read to its end. Were it left half read, its
// numbers would be taken for messages and the model change behind it would be lost.
TEST_F(Modes, ListOfAnotherModeIsReadAndDropped)
{
    struct wrongcase { int mode; servmode *m; int code; };
    const wrongcase cases[] = { { CTF, &ctfmode, MSG_CAPTURE_BASES }, { 0, NULL, MSG_CAPTURE_BASES }, { CAPTURE, &capturemode, MSG_INIT_FLAGS }, { 0, NULL, MSG_INIT_FLAGS } };
    for(const wrongcase &c : cases)
    {
        gamemode = c.mode;
        smode = c.m;
        if(c.m) c.m->reset(false);
        clientinfo *ci = add("good");
        // the message after the list is parsed in step
        std::vector<int> v = list(c.code, { { 1, 16, 16, 16 }, { 2, 32, 32, 32 } });
        v.push_back(MSG_SWITCH_MODEL);
        v.push_back(4);
        parse(ci, v);
        EXPECT_EQ(4, ci->playermodel) << c.mode << " " << c.code;
        EXPECT_TRUE(ctfmode.flags.empty());
        EXPECT_TRUE(capturemode.bases.empty());
        TearDown();
        SetUp();
    }
}

TEST_F(Modes, MapChangeChoosesTheModeObject)
{
    struct choice { int mode; servmode *m; };
    // The rows without a mode object come last, so they also show that changemap clears the
    // pointer left by the row before.
    const choice cases[] = { { CAPTURE, &capturemode }, { REGENCAPTURE, &capturemode }, { CTF, &ctfmode }, { HOLD, &ctfmode }, { 0, NULL }, { 5, NULL } };
    for(const choice &c : cases)
    {
        changemap("arena", c.mode);
        EXPECT_EQ(c.m, smode) << c.mode;
        if(c.m == &capturemode) { EXPECT_TRUE(capturemode.notgotbases); }
        if(c.m == &ctfmode) { EXPECT_TRUE(ctfmode.notgotflags); }
    }
}


// the map tool's maps, their entities sent as a client lists them
TEST_F(Modes, MapsOfTheMapToolGiveTheirBasesAndFlags)
{
    struct mapcase { const char *map; int mode, enttype, count; };
    // capture1 appears twice: in hold mode the places of its bases serve as spawns for the one
    // flag.
    const mapcase cases[] = { { "capture1", CAPTURE, ET_BASE, capture1numbases }, { "ctf1", CTF, ET_FLAG, 2 }, { "capture1", HOLD, ET_BASE, capture1numbases } };
    for(const mapcase &c : cases)
    {
        fixedstring file;
        formatstring(file, "%s/packages/base/%s.ogz", BRIM_SOURCE_DIR, c.map);
        stream *gz = opengzfile(file, "rb");
        ASSERT_TRUE(gz) << file;
        ASSERT_TRUE(load_world(gz, c.map));
        // Must come before add below, which copies the name to the player; otherwise the list
        // would be refused as coming from another map.
        copystring(smapname, c.map);
        // The cast gives both branches of the conditional a common type, as pointers to two
        // different classes have none.
        play(c.mode, c.mode == CAPTURE ? (servmode *)&capturemode : &ctfmode);
        std::vector<std::vector<int>> entries;
        const vector<extentity *> &ents = entities::getents();
        loopv(ents) if(ents[i]->type == c.enttype)
        {
            const extentity &e = *ents[i];
            // A flag keeps its team in attr2, a base its type in attr1. Positions go out in
            // sixteenths and int() cuts off the rest, so the exact comparisons below hold only for
            // coordinates that are whole sixteenths.
            entries.push_back({ c.enttype == ET_FLAG ? e.attr2 : e.attr1, int(e.o.x * 16), int(e.o.y * 16), int(e.o.z * 16) });
        }
        ASSERT_EQ(size_t(c.count), entries.size()) << c.map;
        parse(add("good"), list(c.enttype == ET_BASE && c.mode == CAPTURE ? MSG_CAPTURE_BASES : MSG_INIT_FLAGS, entries));
        if(c.mode == CAPTURE)
        {
            ASSERT_EQ(capture1numbases, capturemode.bases.length());
            loopi(capture1numbases)
            {
                EXPECT_EQ(capture1bases[i].o, capturemode.bases[i].o) << i;
                // A type of 0 in the table leaves the choice to the server, so there is no fixed
                // value to compare.
                if(capture1bases[i].ammotype) { EXPECT_EQ(capture1bases[i].ammotype, capturemode.bases[i].ammotype) << i; }
            }
        }
        else if(c.mode == HOLD) { EXPECT_EQ(capture1numbases, ctfmode.holdspawns.length()); EXPECT_EQ(1, ctfmode.flags.length()); }
        else
        {
            ASSERT_EQ(2, ctfmode.flags.length());
            loopi(2) { EXPECT_EQ(i + 1, ctfmode.flags[i].team); EXPECT_EQ(ctf1flags[i], ctfmode.flags[i].spawnloc); }
        }
        TearDown();
        SetUp();
    }
}

}
