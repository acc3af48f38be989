// The game server's side of a fight: the event queue, shots, explosions,
// damage and death, items, the match clock and team assignment. Records sit
// in the bot slots, which the server finds by number and never sends to.
#include <gtest/gtest.h>
#include "game.h"
#include <vector>

namespace {

using namespace server;

// The server keeps its state in globals, so the fixture puts the same values in place before a
// test and clears them after it. Table-driven tests also call TearDown and SetUp by hand after
// each case. The framework's own TearDown then runs once more on whatever the last SetUp left.
struct Fight : ::testing::Test
{
    // Owns the records: clients and bots hold the same pointers, but the delete happens through
    // this list.
    vector<clientinfo *> made;

    void SetUp() override
    {
        gamemode = 0;
        // The clock starts well above zero so that cases can subtract ages from it; a last shot
        // 10000 ms ago lands exactly on 0.
        gamemillis = 10000;
        gamelimit = 600000;
        interm = 0;
        nextexceeded = 0;
        gamepaused = false;
        copystring(smapname, "arena");
        // With no frame time, serverupdate() leaves gamemillis where the test put it. Tests that
        // need the clock to run set curtime themselves.
        curtime = 0;
    }

    void TearDown() override
    {
        // Each record leaves both server lists before it is deleted, otherwise the server's loops
        // over clients would follow a dangling pointer.
        loopv(made) { clients.removeobj(made[i]); bots.removeobj(made[i]); delete made[i]; }
        // Emptying the list is what lets TearDown run twice in a row without deleting a record
        // again.
        made.shrink(0);
        sents.shrink(0);
        gamemode = 0;
        gamemillis = 0;
        interm = 0;
        nextexceeded = 0;
        gamepaused = false;
        smapname[0] = '\0';
        curtime = 0;
    }

    clientinfo *add(const char *name, const char *team = "good")
    {
        clientinfo *ci = new clientinfo;
        // The number is taken from the length of bots before the record is added, so the first
        // record gets 128 and the next 129. Hits, pickups and parsed messages all refer to a
        // record by this number.
        ci->clientnum = ci->ownernum = 128 + bots.length();
        ci->connected = true;
        copystring(ci->name, name);
        copystring(ci->team, team);
        ci->state.state = ES_ALIVE;
        // Hits carry the life they were aimed at. Tests that write hits as raw wire integers rely
        // on this being 1.
        ci->state.lifesequence = 1;
        // Later checks for 40, 39 or 38 rounds count down from here.
        ci->state.ammo[GUN_PISTOL] = 40;
        bots.add(ci);
        clients.add(ci);
        made.add(ci);
        return ci;
    }

    // Builds a shot ten units long on the x axis. Its stamp doubles as its id, so an explosion
    // names its projectile by the millis passed here. The hits are copied in, so one vector can
    // serve several shots.
    static shotevent *shot(int millis, int gun, const vector<hitinfo> &hits = vector<hitinfo>())
    {
        shotevent *e = new shotevent;
        e->millis = e->id = millis;
        e->gun = gun;
        e->from = vec(0, 0, 0);
        e->to = vec(10, 0, 0);
        loopv(hits) e->hits.add(hits[i]);
        return e;
    }

    // With life left at -1 the hit takes the target's current life at the moment of this call, not
    // when the event runs. Passing another number makes a hit on a different life.
    static hitinfo hit(clientinfo *target, int rays, float dist = 10, int life = -1)
    {
        hitinfo h;
        h.target = target->clientnum;
        h.lifesequence = life >= 0 ? life : target->state.lifesequence;
        h.rays = rays;
        h.dist = dist;
        h.dir = vec(1, 0, 0);
        return h;
    }

    // the event through the queue, as the server update runs it
    static void run(clientinfo *ci, gameevent *e)
    {
        ci->events.add(e);
        // INT_MAX makes everything in the queue due, whatever its stamp, so events left over from
        // earlier in the test run here too.
        flushevents(ci, INT_MAX);
    }

    // the wire bytes of a message from a client, parsed by the server as the record's own
    static void parse(clientinfo *ci, const std::vector<int> &ints)
    {
        vector<uchar> bytes;
        for(int v : ints) putint(bytes, v);
        // ENet copies the bytes into the packet, and p reads from that copy, so the packet has to
        // stay alive until parsepacket returns.
        ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
        packetbuf p(packet);
        parsepacket(ci->clientnum, CHAN_MESSAGES, p);
        // The packet is never handed to ENet for sending, so nothing else would free it.
        enet_packet_destroy(packet);
        // Whatever parsing left for relay is dropped, so one parse does not carry over into the
        // next.
        ci->messages.setsize(0);
    }
};

TEST_F(Fight, ShotsNeedALifeAGunReadyAndAmmo)
{
    // diedago and lastshotago are ages in milliseconds, counted back from gamemillis.
    struct shotcase { const char *what; int state, diedago, gun, lastshotago, ammo; bool counts; };
    // The rows sit on both sides of each limit: a shot still counts 300 ms after death but not at
    // 301, and the chaingun's wait is over at exactly 100 ms, not at 99.
    const shotcase cases[] =
    {
        { "alive pistol", ES_ALIVE, 0, GUN_PISTOL, 10000, 5, true },
        { "300 ms after death", ES_DEAD, 300, GUN_PISTOL, 10000, 5, true },
        { "301 ms after death", ES_DEAD, 301, GUN_PISTOL, 10000, 5, false },
        { "spectating", ES_SPECTATOR, 0, GUN_PISTOL, 10000, 5, false },
        { "chaingun 99 ms after the last", ES_ALIVE, 0, GUN_CHAINGUN, 99, 5, false },
        { "chaingun 100 ms after the last", ES_ALIVE, 0, GUN_CHAINGUN, 100, 5, true },
        { "no ammo", ES_ALIVE, 0, GUN_RIFLE, 10000, 0, false },
        { "fist without ammo of its own", ES_ALIVE, 0, GUN_FIST, 10000, 1, true },
        { "a monster's gun", ES_ALIVE, 0, GUN_FIREBALL, 10000, 5, false },
        { "a negative gun", ES_ALIVE, 0, -1, 10000, 5, false },
    };
    for(const shotcase &c : cases)
    {
        clientinfo *a = add("a"), *b = add("b");
        // High enough that one hit cannot kill, so the health lost is exactly the damage dealt.
        b->state.health = 1000;
        gamestate &gs = a->state;
        gs.state = c.state;
        gs.lastdeath = gamemillis - c.diedago;
        // As an unsigned number -1 becomes huge, so this one comparison keeps negative and too
        // large guns away from the arrays.
        if(uint(c.gun) < uint(NUMGUNS)) gs.ammo[c.gun] = c.ammo;
        // the previous shot set the wait of the same gun
        gs.lastshot = gamemillis - c.lastshotago;
        gs.gunwait = uint(c.gun) < uint(NUMGUNS) ? guns[c.gun].attackdelay : 0;
        vector<hitinfo> hits;
        hits.add(hit(b, 1));
        run(a, shot(gamemillis, c.gun, hits));
        int dmg = uint(c.gun) < uint(NUMGUNS) ? guns[c.gun].damage : 0;
        EXPECT_EQ(c.counts ? 1000 - dmg : 1000, b->state.health) << c.what;
        // One round per counted shot is expected of the guns, but the fist is left out of this
        // check.
        if(uint(c.gun) < uint(NUMGUNS) && c.gun != GUN_FIST) { EXPECT_EQ(c.counts ? c.ammo - 1 : c.ammo, gs.ammo[c.gun]) << c.what; }
        EXPECT_EQ(c.counts ? dmg : 0, a->state.damage) << c.what;
        // Deletes a and b, so gs dangles from here on; the next case builds its own records,
        // numbered from 128 again.
        TearDown();
        SetUp();
    }
}

TEST_F(Fight, TimeSumsOnClientValuesDoNotWrap)
{
    clientinfo *a = add("a"), *b = add("b");
    b->state.health = 1000;
    // a shot stamped far before the last one would wrap an int difference past the gun wait
    a->state.lastshot = 2000000000;
    // The difference is -2000000000 - 2000000000 = -4000000000. Wrapped to 32 bits that is
    // +294967296, which looks like a wait long over; computed without wrapping it stays negative
    // and the shot is refused.
    a->state.gunwait = guns[GUN_PISTOL].attackdelay;
    // The queue drops events stamped before lastevent. At its lowest value the shot gets past that
    // test and actually reaches the check of the gun's wait.
    a->lastevent = INT_MIN;
    vector<hitinfo> hits;
    hits.add(hit(b, 1));
    run(a, shot(-2000000000, GUN_PISTOL, hits));
    EXPECT_EQ(1000, b->state.health);
    EXPECT_EQ(40, a->state.ammo[GUN_PISTOL]);

    // the client clock's offset and stamps stay inside an int at both ends
    clientinfo *c = add("c");
    parse(c, { MSG_SHOOT, INT_MIN, GUN_PISTOL, 0, 0, 0, 16, 0, 0, 0 });
    ASSERT_EQ(1, c->events.length());
    // The first shot is placed at its arrival, whatever the client's stamp says.
    EXPECT_EQ(gamemillis, ((timedevent *)c->events[0])->millis);
    // The offset would be 10000 - INT_MIN = 2147493648, just past the largest int, so it is held
    // at INT_MAX.
    EXPECT_EQ(INT_MAX, c->gameoffset);
    // The earlier event is still queued, so the offset is kept, and INT_MAX plus INT_MAX has to be
    // held at INT_MAX as well.
    parse(c, { MSG_SHOOT, INT_MAX, GUN_PISTOL, 0, 0, 0, 16, 0, 0, 0 });
    ASSERT_EQ(2, c->events.length());
    EXPECT_EQ(INT_MAX, ((timedevent *)c->events[1])->millis);

    // a shot at the far end of the coordinates: its effects go out in range
    clientinfo *d = add("d");
    parse(d, { MSG_SHOOT, 0, GUN_PISTOL, INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX, 0 });
    // Start and end are the same far point, so the shot has no length and the range check lets it
    // through. The round spent below shows that it was processed.
    flushevents(d, gamemillis);
    EXPECT_EQ(39, d->state.ammo[GUN_PISTOL]);
}

TEST_F(Fight, ShotgunRaysStopAtTheGunsTwenty)
{
    // counted gives, for each hit, the rays that should turn into damage.
    struct raycase { const char *what; std::vector<int> rays, counted; };
    // A hit that would pass twenty ends the count for good: in 15, 6, 5 the last 5 is refused
    // although 15 + 5 would fit. With 1 + INT_MAX a plain int sum would turn negative and slip
    // under the limit. Hits with zero or negative rays deal nothing and leave the full twenty to a
    // later hit.
    const raycase cases[] =
    {
        { "10 + 10 + 1", { 10, 10, 1 }, { 10, 10, 0 } },
        { "a passing hit ends the count", { 15, 6, 5 }, { 15, 0, 0 } },
        { "exactly twenty in three", { 5, 5, 10 }, { 5, 5, 10 } },
        { "a wrapping count", { 1, INT_MAX, 1 }, { 1, 0, 0 } },
        { "zero and negative rays", { 0, -5, 20 }, { 0, 0, 20 } },
    };
    for(const raycase &c : cases)
    {
        clientinfo *a = add("a");
        a->state.ammo[GUN_SHOTGUN] = 10;
        vector<clientinfo *> targets;
        vector<hitinfo> hits;
        for(size_t i = 0; i < c.rays.size(); i++)
        {
            // A separate target for each hit keeps the damage of one hit apart from that of the
            // others.
            clientinfo *t = add("t");
            t->state.health = 1000;
            targets.add(t);
            hits.add(hit(t, c.rays[i]));
        }
        run(a, shot(gamemillis, GUN_SHOTGUN, hits));
        loopv(targets) EXPECT_EQ(1000 - c.counted[i] * guns[GUN_SHOTGUN].damage, targets[i]->state.health) << c.what << " hit " << i;
        TearDown();
        SetUp();
    }
}

TEST_F(Fight, HitsMustNameTheLivingTargetWithinRange)
{
    clientinfo *a = add("a"), *b = add("b"), *dead = add("dead");
    dead->state.state = ES_DEAD;
    b->state.health = dead->state.health = 1000;
    a->state.ammo[GUN_SHOTGUN] = 10;
    vector<hitinfo> hits;
    hits.add(hit(b, 1, 10, 7));                 // a past life
    hits.add(hit(dead, 1));
    // Range has one unit of slack: range + 2 is refused here, while range + 1 further down counts.
    hits.add(hit(b, 1, guns[GUN_SHOTGUN].range + 2));
    hitinfo nobody = hit(b, 1);
    // The records here are 128 to 130, so 200 finds no one.
    nobody.target = 200;
    hits.add(nobody);
    // The one valid hit comes last, which also shows that a refused hit is skipped and does not
    // end the list.
    hits.add(hit(b, 2, guns[GUN_SHOTGUN].range + 1));
    run(a, shot(gamemillis, GUN_SHOTGUN, hits));
    EXPECT_EQ(1000 - 2 * guns[GUN_SHOTGUN].damage, b->state.health);
    EXPECT_EQ(1000, dead->state.health);
    // shotdamage counts what the whole blast could have dealt, all twenty rays, though just two of
    // them landed.
    EXPECT_EQ(20 * guns[GUN_SHOTGUN].damage, a->state.shotdamage);

    // a shot longer than the gun's range is refused whole
    clientinfo *c = add("c");
    shotevent *far = shot(gamemillis, GUN_PISTOL);
    // The shot starts at the origin, so its length is the x coordinate, two units past the range.
    far->to = vec(guns[GUN_PISTOL].range + 2, 0, 0);
    run(c, far);
    EXPECT_EQ(40, c->state.ammo[GUN_PISTOL]);
}

TEST_F(Fight, ExplosionsNeedTheirProjectileAndFallOffWithDistance)
{
    clientinfo *a = add("a");
    a->state.ammo[GUN_ROCKETLAUNCHER] = 20;
    // nine rockets in flight: the ninth starts the list afresh
    loopi(9)
    {
        // The shots are 1 ms apart; without clearing the wait, all but the first would be refused.
        a->state.lastshot = a->state.gunwait = 0;
        run(a, shot(gamemillis + i, GUN_ROCKETLAUNCHER));
    }
    // The list holds eight projectiles. The ninth empties it and becomes the sole entry, so the
    // eight before it can no longer explode.
    EXPECT_EQ(1, a->state.rockets.numprojs);
    // 20 - 9: each launch cost a round, including those whose rockets were forgotten.
    EXPECT_EQ(11, a->state.ammo[GUN_ROCKETLAUNCHER]);

    struct expcase { const char *what; int id; float dist; int expect; };
    // The share of damage falls in a straight line with distance. At 40 it is 1 - 40 / 1.5 / 40 =
    // 1 - 0.667, so a third is left.
    const int full = guns[GUN_ROCKETLAUNCHER].damage;
    // The order of the rows matters: the ninth rocket is used up by the second row, so the third
    // finds no projectile and does nothing.
    const expcase cases[] =
    {
        { "an older rocket", gamemillis, 0, 0 },
        { "the ninth at 40", gamemillis + 8, 40, int(full * (40 / 1.5f / -40 + 1)) },
        { "the ninth again", gamemillis + 8, 0, 0 },
    };
    for(const expcase &c : cases)
    {
        clientinfo *t = add("t");
        t->state.health = 1000;
        explodeevent *e = new explodeevent;
        // Later than all nine launches, the last of which was at gamemillis + 8, so the queue does
        // not drop the explosion as stale.
        e->millis = gamemillis + 50;
        e->id = c.id;
        e->gun = GUN_ROCKETLAUNCHER;
        // Explosions take their damage from the distance, so a hit without rays still counts.
        e->hits.add(hit(t, 0, c.dist));
        run(a, e);
        EXPECT_EQ(1000 - c.expect, t->state.health) << c.what;
    }
    // a third of the damage at 40, as an outside computation
    EXPECT_NEAR(full / 3.0, full * (40 / 1.5f / -40 + 1), 1);

    // a grenade: 41 does nothing, a repeated target counts once, the thrower takes the full share
    a->state.ammo[GUN_GRENADELAUNCHER] = 5;
    // The last rocket left a wait behind that would refuse the grenade.
    a->state.lastshot = a->state.gunwait = 0;
    run(a, shot(gamemillis + 100, GUN_GRENADELAUNCHER));
    clientinfo *far = add("far"), *twice = add("twice");
    far->state.health = twice->state.health = a->state.health = 1000;
    explodeevent *g = new explodeevent;
    g->millis = gamemillis + 100;
    g->id = gamemillis + 100;
    g->gun = GUN_GRENADELAUNCHER;
    // The line of falloff would still give about a third at 41; it is the cut at 40 that makes
    // this nothing.
    g->hits.add(hit(far, 0, 41));
    g->hits.add(hit(twice, 0, 0));
    g->hits.add(hit(twice, 0, 0));
    g->hits.add(hit(a, 0, 0));
    run(a, g);
    EXPECT_EQ(1000, far->state.health);
    EXPECT_EQ(1000 - guns[GUN_GRENADELAUNCHER].damage, twice->state.health);
    EXPECT_EQ(1000 - guns[GUN_GRENADELAUNCHER].damage, a->state.health);

    // an own rocket does half
    a->state.lastshot = a->state.gunwait = 0;
    run(a, shot(gamemillis + 200, GUN_ROCKETLAUNCHER));
    explodeevent *r = new explodeevent;
    r->millis = gamemillis + 200;
    r->id = gamemillis + 200;
    r->gun = GUN_ROCKETLAUNCHER;
    r->hits.add(hit(a, 0, 0));
    run(a, r);
    // Both blasts hit at distance 0: the grenade took its full damage from its thrower, the rocket
    // half, rounded down by the integer division.
    EXPECT_EQ(1000 - guns[GUN_GRENADELAUNCHER].damage - full / 2, a->state.health);
}

TEST_F(Fight, ArmourAbsorbsByItsType)
{
    // type, points and damage go in; health and armour are what should remain, starting from 100
    // health.
    struct armourcase { const char *what; int type, points, damage, health, armour; };
    // Blue absorbs a quarter, green half and yellow three quarters, but never more than the points
    // left. Green at 30 facing 100 would absorb 50, has 30, and lets 70 through, leaving 30
    // health.
    const armourcase cases[] =
    {
        { "green at 100", 1, 100, 100, 50, 50 },
        { "green at 30", 1, 30, 100, 30, 0 },
        { "yellow at 150", 2, 150, 100, 75, 75 },
        { "blue at 50", 0, 50, 100, 25, 25 },
        { "none", 0, 0, 30, 70, 0 },
    };
    for(const armourcase &c : cases)
    {
        clientinfo *a = add("a"), *t = add("t");
        t->state.armourtype = c.type;
        t->state.armour = c.points;
        dodamage(t, a, c.damage, GUN_PISTOL);
        EXPECT_EQ(c.health, t->state.health) << c.what;
        EXPECT_EQ(c.armour, t->state.armour) << c.what;
        // The attacker is credited with the whole damage, including the part the armour took.
        EXPECT_EQ(c.damage, a->state.damage) << c.what;
        EXPECT_EQ(ES_ALIVE, t->state.state) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(Fight, DeathsCountFragsTeamKillsAndEffectiveness)
{
    struct killcase { const char *what; int mode; bool self, sameteam; int frags, teamkills; float effectiveness; };
    const killcase cases[] =
    {
        // four players: an enemy kill is worth 1/3 in ffa and 2/2 in teams
        { "ffa kill", 0, false, false, 1, 0, 1 / 3.0f },
        { "team kill", 2, false, true, -1, 1, 0 },
        { "enemy kill in teams", 2, false, false, 1, 0, 1 },
        { "own rocket", 0, true, false, -1, 0, 0 },
    };
    for(const killcase &c : cases)
    {
        gamemode = c.mode;
        clientinfo *a = add("a", "good"), *t = add("t", c.sameteam ? "good" : "evil");
        // The two extra players bring ffa to four and the enemy-kill case to two against two,
        // which the expected effectiveness depends on.
        add("x", "good");
        add("y", "evil");
        clientinfo *victim = c.self ? a : t;
        // A leftover position byte, so that an empty buffer after the death proves it was cleared.
        victim->position.add(1);
        dodamage(victim, a, 200, GUN_ROCKETLAUNCHER, vec(0, 0, 0));
        EXPECT_EQ(ES_DEAD, victim->state.state) << c.what;
        EXPECT_EQ(gamemillis, victim->state.lastdeath) << c.what;
        EXPECT_EQ(1, victim->state.deaths) << c.what;
        EXPECT_TRUE(victim->position.empty()) << c.what;
        EXPECT_EQ(c.frags, a->state.frags) << c.what;
        EXPECT_EQ(c.teamkills, a->state.teamkills) << c.what;
        EXPECT_FLOAT_EQ(c.effectiveness, a->state.effectiveness) << c.what;
        TearDown();
        SetUp();
    }

    // a suicide costs a frag, never raises effectiveness and leaves the state fresh
    clientinfo *s = add("s");
    // Health, death time and ammo start from odd values so that the checks below can tell a reset
    // state from an untouched one.
    s->state.health = 40;
    s->state.lastdeath = 5;
    s->state.ammo[GUN_RIFLE] = 3;
    run(s, new suicideevent);
    EXPECT_EQ(ES_DEAD, s->state.state);
    EXPECT_EQ(-1, s->state.frags);
    EXPECT_EQ(1, s->state.deaths);
    // A suicide leaves no death time, whereas the kills above stamp gamemillis.
    EXPECT_EQ(0, s->state.lastdeath);
    EXPECT_EQ(100, s->state.health);
    EXPECT_EQ(0, s->state.ammo[GUN_RIFLE]);
    EXPECT_EQ(0, s->state.effectiveness);
    // a dead player cannot die again by its own hand
    run(s, new suicideevent);
    EXPECT_EQ(-1, s->state.frags);
}

TEST_F(Fight, TheQueueHoldsAHundredAndOneTimedInOrder)
{
    clientinfo *a = add("a");
    // addevent enforces the limit and turns spectators away. Adding to events directly, as run()
    // does, skips both checks. Of the 102 offered the last is refused.
    loopi(102) a->addevent(new suicideevent);
    EXPECT_EQ(101, a->events.length());
    clientinfo *watcher = add("watcher");
    watcher->state.state = ES_SPECTATOR;
    watcher->addevent(new suicideevent);
    EXPECT_EQ(0, watcher->events.length());

    // due events go, a later one waits, a stale one is dropped unprocessed
    clientinfo *b = add("b"), *t = add("t");
    t->state.health = 1000;
    b->state.ammo[GUN_PISTOL] = 10;
    vector<hitinfo> hits;
    hits.add(hit(t, 1));
    b->events.add(shot(gamemillis, GUN_PISTOL, hits));
    // Queued behind a later stamp, so it is already older than lastevent when its turn comes.
    b->events.add(shot(gamemillis - 1000, GUN_PISTOL, hits));
    b->events.add(shot(gamemillis + 600, GUN_PISTOL, hits));
    flushevents(b, gamemillis);
    // What remains is the shot at +600. The stale one is gone although it cost no round and dealt
    // no damage.
    EXPECT_EQ(1, b->events.length());
    EXPECT_EQ(1000 - guns[GUN_PISTOL].damage, t->state.health);
    EXPECT_EQ(9, b->state.ammo[GUN_PISTOL]);
    flushevents(b, gamemillis + 600);
    EXPECT_EQ(0, b->events.length());
    EXPECT_EQ(1000 - 2 * guns[GUN_PISTOL].damage, t->state.health);
}

TEST_F(Fight, AnExplosionOutlivesARespawnAndAShotDoesNot)
{
    clientinfo *a = add("a"), *t = add("t");
    t->state.health = 1000;
    a->state.ammo[GUN_GRENADELAUNCHER] = 5;
    run(a, shot(gamemillis, GUN_GRENADELAUNCHER));
    explodeevent *e = new explodeevent;
    e->millis = gamemillis + 2000;
    // The grenade's id is the stamp of the shot that launched it; without a match the explosion
    // would do nothing.
    e->id = gamemillis;
    e->gun = GUN_GRENADELAUNCHER;
    e->hits.add(hit(t, 0, 0));
    a->events.add(e);
    vector<hitinfo> hits;
    hits.add(hit(t, 1));
    a->events.add(shot(gamemillis + 2000, GUN_PISTOL, hits));
    a->timesync = true;
    // Drops the queued shot but keeps the explosion. With timesync off, the client's next stamp
    // sets the clock offset anew.
    cleartimedevents(a);
    EXPECT_FALSE(a->timesync);
    ASSERT_EQ(1, a->events.length());
    // The respawn must leave the grenade in the projectile list, or the explosion flushed next
    // would find nothing to explode.
    a->state.respawn();
    flushevents(a, gamemillis + 2000);
    EXPECT_EQ(1000 - guns[GUN_GRENADELAUNCHER].damage, t->state.health);
}

TEST_F(Fight, ParsedHitsStaySmallAndInStep)
{
    clientinfo *a = add("a"), *t = add("t"), *u = add("u");
    // a count of 2^31-1 with two hits in the packet: both read, the one without rays not kept
    parse(a, { MSG_SHOOT, 0, GUN_SHOTGUN, 0, 0, 16, 16, 0, 0, INT_MAX,
               t->clientnum, 1, 16, 3, 100, 0, 0,
               u->clientnum, 1, 16, 0, 100, 0, 0 });
    // A hit is seven integers: target, life, distance in sixteenths, rays, and a direction in
    // hundredths. 16 therefore reads as distance 1 and 100 as 1. The huge count does no harm
    // because reading ends with the packet.
    ASSERT_EQ(1, a->events.length());
    shotevent *s = (shotevent *)a->events[0];
    ASSERT_EQ(1, s->hits.length());
    EXPECT_EQ(t->clientnum, s->hits[0].target);
    EXPECT_EQ(3, s->hits[0].rays);
    EXPECT_FLOAT_EQ(1, s->hits[0].dist);
    EXPECT_FLOAT_EQ(1, s->hits[0].dir.x);
    EXPECT_EQ(vec(0, 0, 1), s->from);
    // Frees the event s points to and empties the queue, so the indices below start at 0 again.
    a->events.deletecontents();

    // 30 hits of one ray each keep 20; an explosion keeps the first per target and no unknown target
    std::vector<int> many = { MSG_SHOOT, 0, GUN_SHOTGUN, 0, 0, 0, 0, 0, 0, 30 };
    // All thirty hits have to be read even though twenty are kept; otherwise the explosion behind
    // them in the packet would be parsed from the middle of a hit.
    loopi(30) { int h[] = { t->clientnum, 1, 16, 1, 0, 0, 0 }; for(int v : h) many.push_back(v); }
    // After the stamp 5 and the gun come the projectile id 77 and four hits. No record has number
    // 300, and t appears twice, first at distance 1 and then at 0.
    std::vector<int> more = { MSG_EXPLODE, 5, GUN_ROCKETLAUNCHER, 77, 4,
                              t->clientnum, 1, 16, 0, 0, 0, 0, 300, 1, 16, 0, 0, 0, 0,
                              t->clientnum, 1, 0, 0, 0, 0, 0, u->clientnum, 1, 0, 0, 0, 0, 0 };
    many.insert(many.end(), more.begin(), more.end());
    parse(a, many);
    ASSERT_EQ(2, a->events.length());
    EXPECT_EQ(20, ((shotevent *)a->events[0])->hits.length());
    explodeevent *e = (explodeevent *)a->events[1];
    EXPECT_EQ(77, e->id);
    ASSERT_EQ(2, e->hits.length());
    // Distance 1 is the first entry for t; had the repeat replaced it, this would be 0.
    EXPECT_FLOAT_EQ(1, e->hits[0].dist);
    EXPECT_EQ(u->clientnum, e->hits[1].target);
}

TEST_F(Fight, ABurstKeepsItsSpacingAndAPauseResyncs)
{
    clientinfo *a = add("a");
    parse(a, { MSG_SHOOT, 5000, GUN_PISTOL, 0, 0, 0, 16, 0, 0, 0 });
    parse(a, { MSG_SHOOT, 5500, GUN_PISTOL, 0, 0, 0, 16, 0, 0, 0 });
    ASSERT_EQ(2, a->events.length());
    EXPECT_EQ(gamemillis, ((timedevent *)a->events[0])->millis);
    // The first shot fixed the offset at 10000 - 5000 = 5000, so the stamp 5500 becomes 10500 and
    // the half second between the shots survives.
    EXPECT_EQ(gamemillis + 500, ((timedevent *)a->events[1])->millis);
    flushevents(a, gamemillis);
    EXPECT_EQ(1, a->events.length());
    gamemillis += 500;
    flushevents(a, gamemillis);
    EXPECT_EQ(38, a->state.ammo[GUN_PISTOL]);
    // long after the gun cooled down the next shot is placed at its arrival
    gamemillis += 5000;
    // The clock is at 15500 by now. The old offset would place this shot at 6000 + 5000 = 11000,
    // far in the past; with an empty queue and the wait over, a new offset is taken instead.
    parse(a, { MSG_SHOOT, 6000, GUN_PISTOL, 0, 0, 0, 16, 0, 0, 0 });
    ASSERT_EQ(1, a->events.length());
    EXPECT_EQ(gamemillis, ((timedevent *)a->events[0])->millis);
}

TEST_F(Fight, ARespawnRequestFlushesTheLastMomentsOfALife)
{
    clientinfo *a = add("a"), *t = add("t");
    t->state.health = 1000;
    a->state.ammo[GUN_PISTOL] = 10;
    vector<hitinfo> hits;
    hits.add(hit(t, 1));
    // died at game time 10000; fired 200 ms before the stamp of its death reached the server
    a->state.state = ES_DEAD;
    a->state.lastdeath = gamemillis;
    a->events.add(shot(gamemillis + 200, GUN_PISTOL, hits));
    a->events.add(shot(gamemillis + 900, GUN_PISTOL, hits));
    // The clock still reads 10000, so neither shot is due by it. The request flushes up to the 300
    // ms allowed after death: the shot at +200 counts, the one at +900 is thrown away.
    parse(a, { MSG_TRY_SPAWN });
    EXPECT_EQ(1000 - guns[GUN_PISTOL].damage, t->state.health);
    EXPECT_EQ(0, a->events.length());
    EXPECT_EQ(2, a->state.lifesequence);
    // The flush has to come before the spawn, which replaces the ammo: 10 became 9 with the shot,
    // then 40 with the new life.
    EXPECT_EQ(40, a->state.ammo[GUN_PISTOL]);
}

TEST_F(Fight, PushesClearAnExplainedSpeedAndTheCheckDisconnectsOnlyTheRest)
{
    clientinfo *a = add("a");
    // far from any push: marked, and the check is due after the allowance of a peerless record
    checkspeed(a, vec(200, 0, 0));
    // exceeded holds the time of the first fast move, and zero means unmarked.
    EXPECT_EQ(gamemillis, a->exceeded);
    EXPECT_EQ(gamemillis + 3000, nextexceeded);
    // the check comes due: not yet old enough, so it is set again
    nextexceeded = gamemillis - 1;
    gamemillis += 1000;
    serverupdate();
    // The new check is timed from the mark, not from now: 10000 + 3000, although the clock reads
    // 11000.
    EXPECT_EQ(gamemillis - 1000 + 3000, nextexceeded);
    EXPECT_EQ(gamemillis - 1000, a->exceeded);
    // a push within the allowance explains it
    gamemillis += 1000;
    // A push does two things: it clears the mark already set, and it keeps new ones from being set
    // for a while, as the checks below show.
    a->setpushed();
    EXPECT_EQ(0, a->exceeded);
    checkspeed(a, vec(0, 0, -179));
    EXPECT_EQ(0, a->exceeded);
    // within the allowance of the push a fast move is not marked
    checkspeed(a, vec(0, 0, -500));
    EXPECT_EQ(0, a->exceeded);
}

TEST_F(Fight, PickupsWithinAMomentOfDeath)
{
    struct pickcase { const char *what; int state, diedago, mode; bool taken; };
    const pickcase cases[] =
    {
        { "alive", ES_ALIVE, 0, 0, true },
        { "300 ms after death", ES_DEAD, 300, 0, true },
        { "301 ms after death", ES_DEAD, 301, 0, false },
        { "long dead in a local mode", ES_DEAD, 5000, -1, true },
        { "long dead", ES_DEAD, 5000, 0, false },
    };
    for(const pickcase &c : cases)
    {
        // A negative mode is a local game, where the time since death does not limit pickups.
        gamemode = c.mode;
        clientinfo *a = add("a");
        a->state.state = c.state;
        a->state.lastdeath = gamemillis - c.diedago;
        // Below full health, since a player who has no use for an item is refused it. The kit is
        // worth 25, hence the 75 below.
        a->state.health = 50;
        sents.add(server_entity{ ET_HEALTH, 0, true });
        pickupevent *e = new pickupevent;
        e->ent = 0;
        run(a, e);
        EXPECT_EQ(c.taken ? 75 : 50, a->state.health) << c.what;
        EXPECT_EQ(!c.taken, sents[0].spawned) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(Fight, RespawnTimesFollowTheHeadCount)
{
    struct timecase { int players; int ammo, health, armour; };
    // Ammo takes four steps and health five, and the step shrinks as players join: 4000 ms at two,
    // 3000 at four, 2000 at five. Armour stays at 20000 whatever the count.
    const timecase cases[] = { { 2, 16000, 20000, 20000 }, { 4, 12000, 15000, 20000 }, { 5, 8000, 10000, 20000 } };
    for(const timecase &c : cases)
    {
        loopi(c.players) add("p");
        // spectators do not count
        add("watcher")->state.state = ES_SPECTATOR;
        // Walks the ammo types by number, so it relies on them being consecutive from ET_SHELLS to
        // ET_CARTRIDGES.
        for(int type = ET_SHELLS; type <= ET_CARTRIDGES; type++) EXPECT_EQ(c.ammo, spawntime(type)) << c.players;
        EXPECT_EQ(c.health, spawntime(ET_HEALTH)) << c.players;
        EXPECT_EQ(c.armour, spawntime(ET_GREENARMOUR)) << c.players;
        EXPECT_EQ(c.armour, spawntime(ET_YELLOWARMOUR)) << c.players;
        // Zero marks a type that has no respawn time because it is not an item.
        EXPECT_EQ(0, spawntime(ET_TELEPORT));
        TearDown();
        SetUp();
    }
    gamemode = -3;
    // INT_MAX milliseconds is more than 24 days, so in this mode ammo does not return within any
    // match.
    EXPECT_EQ(INT_MAX, spawntime(ET_SHELLS));
}

TEST_F(Fight, AQuadComesBackWithinItsWindowAnnouncedBefore)
{
    clientinfo *a = add("a");
    int lo = INT_MAX, hi = 0;
    // The wait is random. Two hundred draws make it practically certain that the spread passes
    // 20000, half the window of 40000 to 79999.
    loopi(200)
    {
        // A fresh item each round, since the one just taken is counting down and would be refused.
        sents.shrink(0);
        sents.add(server_entity{ ET_QUADDAMAGE, 0, true });
        a->state.quadmillis = 0;
        ASSERT_TRUE(pickup(0, a->clientnum));
        EXPECT_EQ(20000, a->state.quadmillis);
        lo = min(lo, sents[0].spawntime);
        hi = max(hi, sents[0].spawntime);
    }
    EXPECT_GE(lo, 40000);
    EXPECT_LE(hi, 79999);
    EXPECT_GT(hi - lo, 20000);
    // the countdown: present once it runs out, and not before
    int left = sents[0].spawntime;
    // One millisecond short of the end, so the item must still be absent with exactly 1 left.
    updateitems(left - 1);
    EXPECT_FALSE(sents[0].spawned);
    EXPECT_EQ(1, sents[0].spawntime);
    updateitems(1);
    EXPECT_TRUE(sents[0].spawned);
    EXPECT_EQ(0, sents[0].spawntime);
}

TEST_F(Fight, ItemsGoToWhoeverCanUseThem)
{
    // The fields ending in 2 are the values expected afterwards.
    struct itemcase { const char *what; int type; int health, maxhealth, armour, armourtype; bool local, taken; int health2, maxhealth2, armour2, armourtype2; };
    // A boost adds 10 to both health and its maximum, up to 1000, so 995 gains just 5. A local
    // player takes an item even when it changes nothing: the values stay the same but the item is
    // gone.
    const itemcase cases[] =
    {
        { "yellow at 150 refuses green", ET_GREENARMOUR, 100, 100, 150, 2, false, false, 100, 100, 150, 2 },
        { "yellow at 99 takes green", ET_GREENARMOUR, 100, 100, 99, 2, false, true, 100, 100, 100, 1 },
        { "blue takes green at any points", ET_GREENARMOUR, 100, 100, 100, 0, false, true, 100, 100, 100, 1 },
        { "yellow at 150 takes yellow", ET_YELLOWARMOUR, 100, 100, 150, 2, false, true, 100, 100, 200, 2 },
        { "boost", ET_HEALTHBOOST, 100, 100, 0, 0, false, true, 110, 110, 0, 0 },
        { "boost at its top", ET_HEALTHBOOST, 1000, 1000, 0, 0, false, false, 1000, 1000, 0, 0 },
        { "boost near its top", ET_HEALTHBOOST, 995, 995, 0, 0, false, true, 1000, 1000, 0, 0 },
        { "health when full", ET_HEALTH, 100, 100, 0, 0, false, false, 100, 100, 0, 0 },
        { "health when full, local", ET_HEALTH, 100, 100, 0, 0, true, true, 100, 100, 0, 0 },
        { "green at 100, local", ET_GREENARMOUR, 100, 100, 100, 1, true, true, 100, 100, 100, 1 },
    };
    for(const itemcase &c : cases)
    {
        clientinfo *a = add("a");
        a->local = c.local;
        gamestate &gs = a->state;
        gs.health = c.health; gs.maxhealth = c.maxhealth; gs.armour = c.armour; gs.armourtype = c.armourtype;
        sents.add(server_entity{ c.type, 0, true });
        EXPECT_EQ(c.taken, pickup(0, a->clientnum)) << c.what;
        EXPECT_EQ(c.health2, gs.health) << c.what;
        EXPECT_EQ(c.maxhealth2, gs.maxhealth) << c.what;
        EXPECT_EQ(c.armour2, gs.armour) << c.what;
        EXPECT_EQ(c.armourtype2, gs.armourtype) << c.what;
        EXPECT_EQ(!c.taken, sents[0].spawned) << c.what;
        TearDown();
        SetUp();
    }

    // ammo up to its maximum; none of an absent item, an unknown index or once time is up
    clientinfo *a = add("a");
    a->state.ammo[GUN_SHOTGUN] = 25;
    sents.add(server_entity{ ET_SHELLS, 0, true });
    EXPECT_TRUE(pickup(0, a->clientnum));
    // The shells stop at the maximum of 30, whatever the box would have added to 25.
    EXPECT_EQ(30, a->state.ammo[GUN_SHOTGUN]);
    EXPECT_FALSE(pickup(0, a->clientnum));
    EXPECT_FALSE(pickup(-1, a->clientnum));
    // The list has a single entry, so -1 and 1 lie just outside it on either side.
    EXPECT_FALSE(pickup(1, a->clientnum));
    // Put back by hand, so that a missing item cannot be the reason for the refusals that follow.
    sents[0].spawned = true;
    EXPECT_FALSE(pickup(0, 250));
    // Time is already up when the clock equals the limit.
    gamemillis = gamelimit;
    EXPECT_FALSE(pickup(0, a->clientnum));
}

TEST_F(Fight, TheItemListComesFromAClientOnTheServersMap)
{
    clientinfo *a = add("a"), *b = add("b");
    notgotitems = true;
    copystring(a->clientmap, "oldarena");
    // The list is pairs of index and type, ended here by -1. The sender is on another map, so the
    // pairs are read but not used, and the server goes on waiting for a list.
    parse(a, { MSG_ITEM_LIST, 2, ET_SHELLS, -1 });
    EXPECT_EQ(0, sents.length());
    EXPECT_TRUE(notgotitems);

    copystring(b->clientmap, "arena");
    parse(b, { MSG_ITEM_LIST, 0, ET_SHELLS, 3, ET_QUADDAMAGE, 4, ET_GREENARMOUR, 5, ET_TELEPORT, 10000, MSG_SUICIDE });
    EXPECT_FALSE(notgotitems);
    // Index 5 is the highest, so the list grows to six; the indices not named, 1 and 2, are filled
    // with empty entries of type 0.
    ASSERT_EQ(6, sents.length());
    EXPECT_TRUE(sents[0].spawned);
    EXPECT_FALSE(sents[1].spawned);
    EXPECT_EQ(0, sents[1].type);
    EXPECT_FALSE(sents[3].spawned);
    // The quad and the armour start the match counting down, while the ammo is there at once.
    EXPECT_GE(sents[3].spawntime, 40000);
    EXPECT_EQ(20000, sents[4].spawntime);
    EXPECT_FALSE(sents[5].spawned);
    EXPECT_EQ(0, sents[5].spawntime);
    // the list ended at the index above 9999; what follows is a new message
    EXPECT_EQ(1, b->events.length());

    // a second list changes nothing
    parse(b, { MSG_ITEM_LIST, 1, ET_HEALTH, -1 });
    EXPECT_FALSE(sents[1].spawned);

    // instagib has no items at all
    sents.shrink(0);
    // Reopened by hand, because the accepted list above closed it.
    notgotitems = true;
    gamemode = 3;
    parse(b, { MSG_ITEM_LIST, 0, ET_SHELLS, 1, ET_HEALTH, -1 });
    ASSERT_EQ(2, sents.length());
    EXPECT_FALSE(sents[0].spawned || sents[1].spawned);
    // Absent and without a countdown, so there is nothing that would bring them in later.
    EXPECT_EQ(0, sents[0].spawntime + sents[1].spawntime);
}

TEST_F(Fight, ItemEditsFollowWhatCanSpawn)
{
    gamemode = 1;
    edititem(3, ET_HEALTH);
    ASSERT_EQ(4, sents.length());
    // An edited item appears through the normal countdown: one millisecond is left, and the next
    // update brings it in.
    EXPECT_EQ(1, sents[3].spawntime);
    updateitems(1);
    EXPECT_TRUE(sents[3].spawned);
    edititem(3, ET_TELEPORT);
    EXPECT_FALSE(sents[3].spawned);
    EXPECT_EQ(ET_TELEPORT, sents[3].type);
    // None of these three may grow the list: a teleport cannot spawn, 10000 is past the highest
    // index 9999, and -5 is below the first.
    edititem(20, ET_TELEPORT);
    edititem(10000, ET_HEALTH);
    edititem(-5, ET_HEALTH);
    EXPECT_EQ(4, sents.length());
}

TEST_F(Fight, PauseFreezesTheClockAndTheMatchEndsOnce)
{
    add("a");
    sents.add(server_entity{ ET_SHELLS, 5000, false });
    curtime = 1000;
    gamepaused = true;
    serverupdate();
    // While paused, neither the match clock nor the item countdown takes the 1000 ms of frame
    // time.
    EXPECT_EQ(10000, gamemillis);
    EXPECT_EQ(5000, sents[0].spawntime);
    gamepaused = false;
    serverupdate();
    EXPECT_EQ(11000, gamemillis);
    EXPECT_EQ(4000, sents[0].spawntime);

    // time up: the intermission starts, the items and events stop
    gamemillis = gamelimit - 500;
    serverupdate();
    EXPECT_EQ(gamelimit + 500, gamemillis);
    // The clock jumped from 599500 to 600500, and the intermission ends 10000 ms after that point,
    // not after the limit.
    EXPECT_EQ(gamelimit + 10500, interm);
    // The update that ends the match no longer counts items down.
    EXPECT_EQ(4000, sents[0].spawntime);
    // The clock moves on by another second, but interm is already set and must not move with it.
    serverupdate();
    EXPECT_EQ(gamelimit + 10500, interm);

    startintermission();
    EXPECT_EQ(gamelimit + 10500, interm);
}

TEST_F(Fight, AForcedIntermissionCutsTheLimit)
{
    gamemillis = 30000;
    startintermission();
    // The limit is pulled down to the present, so the match counts as over although it had minutes
    // left.
    EXPECT_EQ(30000, gamelimit);
    EXPECT_EQ(40000, interm);
    pausegame(true);
    EXPECT_TRUE(ispaused());
    pausegame(false);
    EXPECT_FALSE(ispaused());
}

// independent of autoteam: the best split's difference of rank sums
static float bestsplit(const vector<float> &ranks)
{
    float best = 1e9f;
    int n = ranks.length();
    // Each bit pattern is one split: a set bit puts that rank in a, a clear one in b. Six ranks
    // give 64 splits.
    for(int mask = 0; mask < (1 << n); mask++)
    {
        float a = 0, b = 0;
        loopi(n) (mask & (1 << i) ? a : b) += ranks[i];
        best = min(best, fabsf(a - b));
    }
    return best;
}

TEST_F(Fight, AutoteamBalancesRanksOrHeads)
{
    gamemode = 2;
    const float effs[] = { 9, 7, 5, 3, 2, 1 };
    vector<float> ranks;
    for(float e : effs)
    {
        // A team name that is neither side, so the check below can pass for this record only once
        // autoteam has assigned it.
        clientinfo *ci = add("p", "xxxx");
        ci->state.effectiveness = e;
        // With one unit of time played, the rank equals the effectiveness, which lets effs serve
        // as the expected ranks.
        ci->state.timeplayed = 1;
        ranks.add(e);
    }
    autoteam();
    float sums[2] = { 0, 0 };
    loopv(made)
    {
        ASSERT_TRUE(!strcmp(made[i]->team, "good") || !strcmp(made[i]->team, "evil")) << made[i]->team;
        sums[strcmp(made[i]->team, "good") ? 1 : 0] += effs[i];
    }
    // good takes 9, evil 7 and 5, good 3, evil 2 and 1... never worse than the biggest rank apart
    EXPECT_LE(fabsf(sums[0] - sums[1]), bestsplit(ranks) + effs[0]);
    EXPECT_STREQ("good", made[0]->team);
    EXPECT_STREQ("evil", made[1]->team);
    // Strongest first, each to the weaker side: 9 goes to good, 7 to evil, and 5 to evil again
    // because 7 is less than 9.
    EXPECT_STREQ("evil", made[2]->team);

    // in flag modes every rank counts as one: the heads differ by at most one
    for(int n = 1; n <= 7; n++)
    {
        // Reset at the top of the loop here, because the ranked players from above are still on
        // the server for the first round.
        TearDown();
        SetUp();
        gamemode = 11;
        loopi(n)
        {
            clientinfo *ci = add("p", "");
            // Ranks from 0 to 60, which must play no part in this mode.
            ci->state.effectiveness = float(i * 10);
            ci->state.timeplayed = 1;
        }
        autoteam();
        int good = 0;
        loopv(made) if(!strcmp(made[i]->team, "good")) good++;
        EXPECT_LE(abs(good - (n - good)), 1) << n << " players";
    }
}

TEST_F(Fight, AMapChangeResetsScoresEventsAndItems)
{
    clientinfo *a = add("a"), *s = add("s");
    s->state.state = ES_SPECTATOR;
    a->state.frags = 5;
    // A live projectile, which must not be able to explode on the next map.
    a->state.rockets.add(3);
    a->events.add(new suicideevent);
    a->timesync = true;
    a->lastevent = 500;
    a->exceeded = 9;
    sents.add(server_entity{ ET_SHELLS, 0, true });
    notgotitems = false;
    interm = 5;
    nextexceeded = 44;
    gamepaused = true;
    // players, not bots: a map change deletes every bot
    loopv(made) bots.removeobj(made[i]);
    changemap("other", 0);
    EXPECT_FALSE(gamepaused);
    EXPECT_EQ(0, gamemillis);
    // Ten minutes in this mode; the team mode further down gets fifteen.
    EXPECT_EQ(600000, gamelimit);
    EXPECT_EQ(0, interm);
    EXPECT_EQ(0, nextexceeded);
    EXPECT_EQ(0, sents.length());
    // The old map's items are gone, and the server again waits for a client to send a list.
    EXPECT_TRUE(notgotitems);
    EXPECT_EQ(0, a->state.frags);
    EXPECT_EQ(0, a->state.rockets.numprojs);
    EXPECT_EQ(0, a->events.length());
    EXPECT_FALSE(a->timesync);
    EXPECT_EQ(0, a->lastevent);
    EXPECT_EQ(0, a->exceeded);
    // The player stays dead although its spawn state has been sent, which is why the life number
    // below is already 2.
    EXPECT_EQ(ES_DEAD, a->state.state);
    EXPECT_EQ(ES_SPECTATOR, s->state.state);
    // the spawn state went out at once
    EXPECT_EQ(2, a->state.lifesequence);
    changemap("teams", 2);
    EXPECT_EQ(900000, gamelimit);
    EXPECT_TRUE(!strcmp(a->team, "good") || !strcmp(a->team, "evil"));
}

}

namespace {

TEST_F(Fight, ABurstInOnePacketKeepsTheGunsWait)
{
    gamemode = 3;
    clientinfo *a = add("a"), *b = add("b"), *c = add("c");
    a->state.ammo[GUN_RIFLE] = 100;
    // One point of health, so any hit that counts is a kill and the frags count the accepted hits.
    b->state.health = c->state.health = 1;
    std::vector<int> ints;
    // The first shot is placed at its arrival and sets the offset, so the others fall 1000 and
    // 2600 ms after it.
    const int times[3] = { 1000, 2000, 3600 };
    clientinfo *targets[3] = { b, c, c };
    loopi(3)
    {
        // In sixteenths, the shot runs from x = 1 to x = 10, and the hit distance of 144 is the 9
        // units between them.
        std::vector<int> one = { MSG_SHOOT, times[i], GUN_RIFLE, 16, 16, 16, 160, 16, 16, 1, targets[i]->clientnum, 1, 144, 1, 100, 0, 0 };
        ints.insert(ints.end(), one.begin(), one.end());
    }
    parse(a, ints);
    ASSERT_EQ(3, a->events.length());
    curtime = 100;
    // Thirty updates of 100 ms advance the clock by 3000 ms, past the last shot at 2600.
    for(int t = 0; t < 30; t++) serverupdate();
    EXPECT_EQ(ES_DEAD, b->state.state);
    EXPECT_EQ(ES_DEAD, c->state.state);
    // Two of the three shots counted. The second came too soon after the first and cost nothing,
    // so it was the third that killed c.
    EXPECT_EQ(98, a->state.ammo[GUN_RIFLE]);
    EXPECT_EQ(2, a->state.frags);
}

}
