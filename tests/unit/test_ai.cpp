// The bots' brain on the items map with the real physics, rays and item
// rules, in a local game: a grid of waypoints on the floor, bots owned by the
// local player, and what they decide, send and draw.
#include "itemstest.h"

namespace {

using namespace ai;

// The grid covers x from 400 to 688 (ten columns) and y from 336 to 560 (eight rows). GRIDLO sets
// the start in x alone; the start in y is the literal 336 in SetUp. Tests place bodies at matching
// coordinates, so changing a constant means changing those points too.
const float GRIDLO = 400, GRIDSTEP = 32;
const int GRIDW = 10, GRIDH = 8;

// Each test starts with an idle think cycle, a fixed random seed and the same waypoint grid. The
// bots are real players with a record in their ai field. Tests either run whole frames with
// frame() or call single decision functions after setting the record's timers and nodes by hand.
struct BotTest : ItemsMapTest
{
    void SetUp() override
    {
        ItemsMapTest::SetUp();
        game::gamemode = 0;
        game::player1->clientnum = 0;
        game::player1->state = ES_SPECTATOR;
        setvar("aidebug", 0);
        setvar("aiforcegun", -1);
        // No cycle is under way and the last one began now, so the first frames start none. A test
        // that wants one moves lastmillis to updatemillis + 1001 before calling frame().
        updateiteration = 0;
        updatemillis = lastmillis;
        // The fixed seed makes random guns, jitter and jump delays repeat from run to run.
        seedMT(5);
        // the floor grid, each waypoint linked to its four neighbours
        clearwaypoints(true);
        // Entry 0 is a filler, so that the grid begins at index 1, as node() counts it.
        waypoints.add(waypoint(vec(0, 0, 0), 0));
        // The column loop is the outer one, which must agree with the i * GRIDH + j of node();
        // swapping the loops would put the waypoints at other places than their indices say.
        loopi(GRIDW) loopj(GRIDH) waypoints.add(waypoint(vec(GRIDLO + GRIDSTEP * i, 336 + GRIDSTEP * j, 512), 1));
        // Linking is a second pass because w refers into the waypoints vector, which must not grow
        // while the reference is in use, and because a link may name a node added later than its
        // source.
        loopi(GRIDW) loopj(GRIDH)
        {
            waypoint &w = waypoints[node(i, j)];
            // The four bounds checks leave out neighbours beyond the grid, so a corner gets two
            // links and an inner node four.
            if(i > 0) linkwaypoint(w, node(i - 1, j));
            if(i + 1 < GRIDW) linkwaypoint(w, node(i + 1, j));
            if(j > 0) linkwaypoint(w, node(i, j - 1));
            if(j + 1 < GRIDH) linkwaypoint(w, node(i, j + 1));
        }
        clearwpcache();
        obstacles.clear();
        copystring(loadedwaypoints, "items");
    }
    void TearDown() override
    {
        setvar("aidebug", 0);
        setvar("aiforcegun", -1);
        clearwaypoints(true);
        obstacles.clear();
        game::player1->state = ES_ALIVE;
        ItemsMapTest::TearDown();
    }
    // Index of the waypoint in column i and row j. node(1, 1) is 1 + 8 + 1 = 10 and lies at (432,
    // 368, 512), where most tests put their bot; the last, node(9, 7), is 80.
    static int node(int i, int j) { return 1 + i * GRIDH + j; }
    // a bot this client owns, standing with its feet at a point, on its waypoint
    static fpsent *botat(int cn, const vec &feetpos, int skill = 50)
    {
        fpsent *d = bodyat(cn, feetpos);
        d->health = d->maxhealth = 100;
        d->physstate = MS_FLOOR;
        fixedstring name;
        formatstring(name, "bot%d", cn);
        // The owner passed is the local player's number, which is what gives the bot a record
        // here; the tests below use d->ai without checking it again.
        init(d, AITYPE_BOT, game::player1->clientnum, skill, cn, 0, name, "");
        EXPECT_TRUE(d->ai);
        navigate(d);
        return d;
    }
    // One step of the game: the clock goes first, so that physics and the bots see the new time,
    // then every player with a record finds its waypoint before update() lets the bots think.
    static void frame(int step = 10)
    {
        lastmillis += step;
        physicsframe();
        loopv(game::players) if(game::players[i]->ai) navigate(game::players[i]);
        update();
    }
    // Compares the whole text, colour codes included, so a label that merely contains the words
    // does not count.
    static bool drawn(const char *text)
    {
        loopi(liveparticles(PART_TEXT)) if(!strcmp(getparticle(PART_TEXT, i)->text, text)) return true;
        return false;
    }
    // Counts from the last time the test emptied sentmsgs, so results add up over several steps.
    static int sentfrom(int type, int cn)
    {
        int n = 0;
        loopv(game::sentmsgs) if(game::sentmsgs[i].type == type && game::sentmsgs[i].from == cn) n++;
        return n;
    }
};

TEST_F(BotTest, InitNamesTheBotAndOnlyTheOwnerKeepsARecord)
{
    fpsent *a = botat(1, vec(432, 368, 512));
    EXPECT_TRUE(said("connected: bot1 \fs\f5[1]\fr"));
    EXPECT_EQ(50, a->skill);
    EXPECT_EQ(AITYPE_BOT, a->aitype);
    // Skill 50 gives half of the full 180 by 135 degree field that skill 101 gets at the end of
    // this test.
    EXPECT_FLOAT_EQ(90, a->ai->fieldx);
    EXPECT_FLOAT_EQ(67.5f, a->ai->fieldy);
    EXPECT_FLOAT_EQ(512, a->ai->sightrange);
    ASSERT_EQ(1, a->ai->states.length());
    EXPECT_EQ(BOTSTATE_WAIT, a->ai->states[0].kind);
    // a new owner takes it: the record goes, the flying rockets too
    game::newprojectile(a->pos, vec(a->pos).add(vec(100, 0, 0)), 100, true, 1, a, GUN_ROCKETLAUNCHER);
    ASSERT_EQ(1, game::projs.length());
    setvar("aidebug", 1);
    // Emptied so that the message looked for below can come only from the second init.
    clearconsole();
    // Client 7 is not the local player, whose number is 0, so this call hands the bot away, and it
    // raises the skill from 50 to 80 at the same time.
    init(a, AITYPE_BOT, 7, 80, 1, 0, "bot1", "");
    EXPECT_FALSE(a->ai);
    EXPECT_EQ(0, game::projs.length());
    EXPECT_EQ(80, a->skill);
    EXPECT_TRUE(said("bot1 \fs\f5[1]\fr changed skill to 80"));
    // skill above 100 sees the whole fog distance and both whole fields
    EXPECT_FLOAT_EQ(180, viewfieldx(101));
    EXPECT_FLOAT_EQ(135, viewfieldy(101));
    EXPECT_FLOAT_EQ(float(fog), viewdist(101));
    EXPECT_FLOAT_EQ(64, viewdist(1));
}

TEST_F(BotTest, ThreeBotsThinkFullyInTurnAndCyclesStartASecondApart)
{
    fpsent *bots[3] = { botat(1, vec(400, 336, 512)), botat(2, vec(688, 336, 512)), botat(3, vec(400, 560, 512)) };
    // standing in a corner, facing away from the others, so nobody sees anyone
    loopi(3) bots[i]->yaw = 0;
    bots[0]->yaw = 180; bots[1]->yaw = 180;
    // More than a second since the last cycle began, so the next frame opens a new one. frame()
    // adds 10 ms first, hence the start time expected is 10 later than this.
    lastmillis = updatemillis + 1001;
    int start = lastmillis + 10;
    loopk(4)
    {
        frame();
        // the k-th frame thinks fully for the k-th bot: only it left its single wait state
        loopi(3) EXPECT_EQ(i < k + 1 ? 2 : 1, bots[i]->ai->states.length()) << "frame " << k << " bot " << i;
        // The counter names the next bot to think, counting from 1: it reads 2 and 3 after the
        // first two frames and returns to 0 after the third. The fourth frame has no bot left and
        // changes nothing.
        EXPECT_EQ(k < 2 ? k + 2 : 0, updateiteration) << k;
    }
    EXPECT_EQ(start, updatemillis);
    // no new cycle until more than a second has passed since this one began
    while(lastmillis - start < 1000) { frame(); EXPECT_EQ(0, updateiteration); EXPECT_EQ(start, updatemillis); }
    // The loop above ends with exactly 1000 ms gone and still no new cycle; this frame, at 1010
    // ms, starts one, and its first bot has thought when the counter reads 2.
    frame();
    EXPECT_EQ(2, updateiteration);
    EXPECT_EQ(lastmillis, updatemillis);
}

TEST_F(BotTest, AddbotQueuesTheClampedSkill)
{
    // Without an argument -1 is sent unclamped; numbers are held to 1 to 101, and hexadecimal is
    // understood, so 0x20 gives 32.
    struct { const char *cmd; int skill; } cases[] = { { "addbot", -1 }, { "addbot 0", 1 }, { "addbot 250", 101 }, { "addbot 0x20", 32 }, { "addbot 77", 77 } };
    for(auto &c : cases)
    {
        game::sentmsgs.setsize(0);
        execute(c.cmd);
        const game::sentmsg *m = lastmessage(MSG_ADD_BOT);
        ASSERT_TRUE(m) << c.cmd;
        ASSERT_EQ(1, m->ints.length());
        EXPECT_EQ(c.skill, m->ints[0]) << c.cmd;
    }
    execute("delbot; botlimit 5; botbalance 1");
    EXPECT_EQ(1, messages(MSG_DELETE_BOT));
    ASSERT_TRUE(lastmessage(MSG_BOT_LIMIT));
    EXPECT_EQ(5, lastmessage(MSG_BOT_LIMIT)->ints[0]);
    EXPECT_EQ(1, lastmessage(MSG_BOT_BALANCE)->ints[0]);
}

TEST_F(BotTest, ForcedGunHoldsInALocalGameButNotInInstagibOrMultiplayer)
{
    fpsent *d = botat(1, vec(432, 368, 512));
    // Gun 3 is the rocket launcher. In mode 3, instagib, the bot still prefers the rifle.
    setvar("aiforcegun", 3);
    struct { int mode, gun; } cases[] = { { 0, GUN_ROCKETLAUNCHER }, { 3, GUN_RIFLE } };
    for(auto &c : cases)
    {
        game::gamemode = c.mode;
        // The forced gun is settled when a cycle starts, so setting the variable is not enough: a
        // frame must begin a new cycle before spawned() chooses.
        lastmillis = updatemillis + 1001;
        frame();
        spawned(d);
        EXPECT_EQ(c.gun, d->ai->preferredgun) << c.mode;
    }
    // a remote client on this server makes it a multiplayer game: no forced gun at the next cycle
    game::gamemode = 0;
    nonlocalclients = 1;
    lastmillis = updatemillis + 1001;
    frame();
    // Put back at once since it is a global that later tests share; forcegun keeps the -1 from the
    // cycle just run until another cycle starts.
    nonlocalclients = 0;
    EXPECT_EQ(-1, forcegun);
    int rockets = 0;
    loopi(20) { spawned(d); rockets += d->ai->preferredgun == GUN_ROCKETLAUNCHER; }
    // One draw could be a rocket launcher by chance, but twenty out of twenty would mean the gun
    // is still forced.
    EXPECT_LT(rockets, 20);
    // without a forced gun: a random one of the five in a mode with ammunition
    setvar("aiforcegun", -1);
    game::gamemode = 0;
    lastmillis = updatemillis + 1001;
    frame();
    loopi(20) { spawned(d); EXPECT_TRUE(d->ai->preferredgun >= GUN_SHOTGUN && d->ai->preferredgun <= GUN_GRENADELAUNCHER); }
}

TEST_F(BotTest, ADeadBotAsksToRespawnOncePerLifeHalfASecondAfterThePain)
{
    fpsent *d = botat(1, vec(432, 368, 512));
    d->state = ES_DEAD;
    d->lastpain = lastmillis;
    // Differs from the life sequence set below, so this life counts as one that has not yet asked.
    d->respawned = -1;
    d->lifesequence = 4;
    game::sentmsgs.setsize(0);
    int pain = lastmillis, first = -1;
    for(int t = 0; t < 1500; t += 10)
    {
        frame();
        if(first < 0 && sentfrom(MSG_TRY_SPAWN, 1)) first = lastmillis;
    }
    EXPECT_EQ(1, sentfrom(MSG_TRY_SPAWN, 1));
    EXPECT_GE(first - pain, 500);
    // Frames are 10 ms apart, so the request may come up to two frames after the half second.
    EXPECT_LE(first - pain, 520);
    // the same life asks no more; the next death asks again once
    d->lifesequence = 5;
    d->lastpain = lastmillis;
    for(int t = 0; t < 1500; t += 10) frame();
    // The list was not emptied in between: this is one request for each of the two lives.
    EXPECT_EQ(2, sentfrom(MSG_TRY_SPAWN, 1));
}

TEST_F(BotTest, AimJitterStaysWithinTheSkewOfTheGunAndVanishesAtFullSkill)
{
    fpsent *d = botat(1, vec(432, 368, 512)), *e = bodyat(2, vec(600, 368, 512));
    // With a radius of 4 the pistol's offset may reach 8 on each axis, twice the radius. The
    // checks below want the extremes between 7 and 8 on both sides, so a range too narrow fails as
    // well as one too wide.
    e->radius = 4;
    d->gunselect = GUN_PISTOL;
    // pos is at the eyes, so the middle of the body lies half the difference of aboveeye and
    // eyeheight away from it, which is downwards when the eyes are high.
    vec centre = vec(e->pos).add(vec(0, 0, (e->aboveeye - e->eyeheight) * 0.5f));
    float lo = 0, hi = 0;
    loopi(400)
    {
        // A due time in the past forces a fresh offset on each call; otherwise the old one would
        // be kept until its 600 to 1199 ms had run out.
        d->ai->nextaimjitter = 0;
        vec off = getaimpos(d, e).sub(centre);
        loopk(3) { lo = min(lo, off[k]); hi = max(hi, off[k]); }
        int wait = d->ai->nextaimjitter - lastmillis;
        EXPECT_TRUE(wait >= 600 && wait < 1200) << wait;
    }
    EXPECT_GE(lo, -8.0f);
    EXPECT_LE(hi, 8.0f);
    EXPECT_LT(lo, -7.0f);
    EXPECT_GT(hi, 7.0f);
    d->skill = 101;
    loopi(20) { d->ai->nextaimjitter = 0; EXPECT_EQ(centre, getaimpos(d, e)); }
}

TEST_F(BotTest, FullSkillTurnsOntoItsEnemyInOneStep)
{
    fpsent *d = botat(1, vec(432, 368, 512), 101), *e = bodyat(2, vec(560, 400, 512));
    d->ai->sightrange = viewdist(101);
    d->ai->fieldx = viewfieldx(101);
    d->ai->fieldy = viewfieldy(101);
    aistate &c = d->ai->addstate(BOTSTATE_DEFEND, BOTTARGET_NODE, node(1, 1));
    ASSERT_TRUE(violence(d, c, e, false));
    // The turn is worked out from the time since the last thought, so this gives process() a step
    // of 10 ms.
    d->ai->lastthink = lastmillis - 10;
    d->yaw = 0;
    d->pitch = 0;
    process(d, d->ai->states.last());
    float yaw, pitch;
    getyawpitch(d->pos, getaimpos(d, e), yaw, pitch);
    // Brings the computed angles into the range the bot's own angles are kept in, so that equal
    // directions compare equal.
    fixrange(yaw, pitch);
    EXPECT_NEAR(yaw, d->yaw, 0.01f);
    EXPECT_NEAR(pitch, d->pitch, 0.01f);
}

TEST_F(BotTest, MovementKeysFollowTheWantedDirection)
{
    // Each row covers 45 degrees centred on its direction, so 350 and 10 both fall in row 0, and
    // 60 falls in row 1, which runs from 22.5 to 67.5.
    struct { float angle; int row; } cases[] = { { 10, 0 }, { 60, 1 }, { 180, 4 }, { 350, 0 }, { 100, 2 }, { 290, 6 } };
    for(auto &c : cases)
    {
        EXPECT_EQ(c.row, aimdirrow(30, 30 + c.angle)) << c.angle;
        // The same angle with the target yaw a full turn lower: for 10 it compares 200 with -150,
        // a difference of -350 that must wrap to 10.
        EXPECT_EQ(c.row, aimdirrow(200, 200 + c.angle - 360)) << c.angle;
    }
    EXPECT_EQ(1, aimdirs[1].move);
    EXPECT_EQ(-1, aimdirs[1].strafe);
}

TEST_F(BotTest, JumpTimersAtFullSkillOnLand)
{
    fpsent *d = botat(1, vec(432, 368, 512), 100);
    aistate &c = d->ai->states.last();
    // Each delay is a base plus a random part smaller than the base: 2750 to 5499, and double that
    // when idling. The shorter next-jump delay follows the same pattern, 110 to 219.
    struct { int idle, lo, hi; } cases[] = { { 0, 2750, 5499 }, { 1, 5500, 10999 } };
    for(auto &k : cases) loopi(30)
    {
        c.idlemode = k.idle;
        d->ai->nextjump = d->ai->randomjump = lastmillis;
        d->timeinair = 0;
        d->jumping = false;
        jumpto(d, c, vec(464, 368, 512));
        ASSERT_TRUE(d->jumping);
        int next = d->ai->nextjump - lastmillis, free = d->ai->randomjump - lastmillis;
        EXPECT_TRUE(next >= 110 && next <= 219) << next;
        EXPECT_TRUE(free >= k.lo && free <= k.hi) << free;
    }
    // not before the next jump, not in the air, never onto a jump pad
    d->jumping = false;
    // The timers from the last round lie ahead, so this jump is refused for time alone.
    jumpto(d, c, vec(464, 368, 512));
    EXPECT_FALSE(d->jumping);
    // Both timers are due again, which leaves the jump pad 10 units from the target as the reason
    // for the refusal.
    d->ai->nextjump = d->ai->randomjump = lastmillis;
    jumpto(d, c, vec(itemsjumppad).add(vec(10, 0, 0)));
    EXPECT_FALSE(d->jumping);
}

TEST_F(BotTest, DefendIdlesWithinGuardAndMarksAnEnemy)
{
    fpsent *d = botat(1, vec(432, 368, 512));
    aistate &c = d->ai->addstate(BOTSTATE_DEFEND, BOTTARGET_NODE, node(1, 1));
    vec pos(482, 368, 512);
    // The bot stands 50 units from the point, inside the guard radius of 64, so it may idle
    // instead of walking.
    EXPECT_TRUE(defend(d, c, pos, 64, 1024, 0));
    EXPECT_EQ(1, d->ai->states.last().idlemode);
    // a player within the wander distance of its eye makes it 2
    bodyat(2, vec(600, 500, 512));
    // The state is fetched again with last() because defend may have changed the stack. The new
    // player is about 213 units away, well within 1024.
    EXPECT_TRUE(defend(d, d->ai->states.last(), pos, 64, 1024, 0));
    EXPECT_EQ(2, d->ai->states.last().idlemode);
    // walking patrols instead: a route, no idling
    aistate &p = d->ai->states.last();
    p.idlemode = 0;
    game::players.last()->state = ES_DEAD;
    // This point is node(8, 6), about 275 units off and so outside the guard radius.
    EXPECT_TRUE(defend(d, p, vec(656, 528, 512), 64, 1024, 1));
    EXPECT_EQ(0, d->ai->states.last().idlemode);
    EXPECT_FALSE(d->ai->routenodes.empty());
}

TEST_F(BotTest, ABlockedBotForgetsItsGoalAfterASecond)
{
    fpsent *d = botat(1, vec(432, 368, 512));
    aistate &c = d->ai->states.last();
    d->ai->goalnode = node(2, 1);
    // The cases build on each other and must stay in this order: 600 ms blocked raises the
    // escalation to 1 and keeps the route; 500 more make 1100, which drops the route and records
    // the goal as recent.
    struct { int elapsed, escalation; bool routed, remembered; } cases[] = { { 600, 1, true, false }, { 500, 2, false, true } };
    for(auto &k : cases)
    {
        d->ai->routenodes.setsize(0);
        d->ai->routenodes.add(node(3, 1));
        d->ai->routenodes.add(node(2, 1));
        d->ai->prevgoalnode = -2;
        d->blocked = true;
        // Sets how much blocked time this call adds.
        d->ai->lastthink = lastmillis - k.elapsed;
        d->ai->lastrouted = lastmillis;
        timeouts(d, c);
        EXPECT_EQ(k.escalation, d->ai->blockedescalation) << k.elapsed;
        EXPECT_EQ(k.routed, !d->ai->routenodes.empty()) << k.elapsed;
        EXPECT_EQ(k.remembered, d->ai->recentnodes[0] == node(2, 1)) << k.elapsed;
    }
    EXPECT_EQ(1100, d->ai->blockedtime);
    d->blocked = false;
    timeouts(d, c);
    EXPECT_EQ(0, d->ai->blockedescalation);
    EXPECT_EQ(0, d->ai->blockedtime);
}

TEST_F(BotTest, NoGunReachesFarWithOnlyPistolAmmunition)
{
    fpsent *d = botat(1, vec(432, 368, 512)), *e = bodyat(2, vec(432 + 1500, 368, 512));
    loopi(NUMGUNS) d->ammo[i] = 0;
    d->ammo[GUN_PISTOL] = 20;
    d->gunselect = GUN_FIST;
    // Preferred but without ammunition, so it cannot be chosen until the test hands out rockets
    // below.
    d->ai->preferredgun = GUN_ROCKETLAUNCHER;
    aistate &c = d->ai->addstate(BOTSTATE_PURSUE, BOTTARGET_PLAYER, 2);
    d->ai->enemycn = e->clientnum;
    request(d, c);
    EXPECT_EQ(GUN_FIST, d->gunselect);
    // near, the pistol is taken; with the preferred gun's ammunition, that one
    e->pos = e->newpos = vec(500, 368, 512 + e->eyeheight);
    request(d, d->ai->states.last());
    EXPECT_EQ(GUN_PISTOL, d->gunselect);
    d->ammo[GUN_ROCKETLAUNCHER] = 5;
    request(d, d->ai->states.last());
    EXPECT_EQ(GUN_ROCKETLAUNCHER, d->gunselect);
}

TEST_F(BotTest, InterestTiesGoToTheFrontAndTheLastWinsOnlyWhenNothingIsLower)
{
    fpsent *d = botat(1, vec(432, 368, 512));
    // The lowest score wins. The results match a search that starts with the last entry and scans
    // from the front, replacing it only on a strictly lower score: { 3, 3, 5 } takes 0 because the
    // second 3 is not lower, while { 4, 2, 2 } keeps 2.
    struct { float scores[3]; int taken; } cases[] = {
        { { 5, 5, 5 }, 2 }, { { 3, 3, 5 }, 0 }, { { 4, 2, 3 }, 1 }, { { 4, 2, 2 }, 2 }, { { 1, 9, 1 }, 2 },
    };
    for(auto &k : cases)
    {
        d->ai->reset();
        vector<interest> list;
        // Targets 100 to 102 differ from the node numbers, so the state shows which entry won and
        // the route, stored goal first, confirms it.
        loopi(3) list.add(interest(BOTSTATE_INTEREST, node(4 + i, 4), 100 + i, BOTTARGET_NODE, k.scores[i]));
        ASSERT_TRUE(parseinterests(d, d->ai->states.last(), list));
        EXPECT_EQ(100 + k.taken, d->ai->states.last().target) << k.scores[0] << " " << k.scores[1] << " " << k.scores[2];
        EXPECT_EQ(node(4 + k.taken, 4), d->ai->routenodes[0]);
    }
}

TEST_F(BotTest, AWellArmedHealthyBotLooksOnlyAtItemsInItsBox)
{
    // cartridges at (512, 464), the bot's preferred gun: 1e8 weight wherever they are
    int carts = entat(ET_CARTRIDGES, itemscartridges);
    ASSERT_GE(carts, 0);
    struct { vec feet; bool found; } cases[] = {
        { vec(512 + 30, 464, 512), true }, { vec(512 + 34, 464, 512), false }, { vec(512, 464 - 31, 512), true },
    };
    for(auto &k : cases)
    {
        fpsent *d = botat(1, k.feet, 80);
        d->health = 90;
        d->ammo[GUN_CHAINGUN] = 60;
        d->ammo[GUN_PISTOL] = 0;
        d->ai->preferredgun = GUN_PISTOL;
        bool found = find(d, d->ai->states.last());
        EXPECT_EQ(k.found, found) << k.feet.x << " " << k.feet.y;
        if(found) { EXPECT_EQ(carts, d->ai->states.last().target); EXPECT_EQ(BOTTARGET_ENTITY, d->ai->states.last().targetkind); }
        // Removes the bot so that the next case builds it afresh at another place.
        game::clearclients(false);
    }
    // hurt, it looks at the whole map
    fpsent *d = botat(1, vec(600, 500, 512), 80);
    // At (600, 500) the bot is 88 units from the cartridges in x, far outside the box that stopped
    // it at 34 above; low health alone lifts the limit.
    d->health = 50;
    d->ammo[GUN_CHAINGUN] = 60;
    d->ammo[GUN_PISTOL] = 0;
    d->ai->preferredgun = GUN_PISTOL;
    EXPECT_TRUE(find(d, d->ai->states.last()));
}

TEST_F(BotTest, RespawnedRocketsDrawABotThatIsShortOfThem)
{
    int rockets = entat(ET_ROCKETS, itemsrockets);
    ASSERT_GE(rockets, 0);
    // The bot wants rockets below 3 when another gun is preferred and below 6 when the launcher
    // is.
    struct { int preferred, held; bool wanted; } cases[] = {
        { GUN_CHAINGUN, 2, true }, { GUN_CHAINGUN, 3, false }, { GUN_ROCKETLAUNCHER, 5, true }, { GUN_ROCKETLAUNCHER, 6, false },
    };
    fpsent *d = botat(1, vec(432, 368, 512));
    for(auto &k : cases)
    {
        // Back to the single starting state, or the interest gained in an earlier case would pass
        // for a new one.
        d->ai->reset();
        d->ai->preferredgun = k.preferred;
        d->ammo[GUN_ROCKETLAUNCHER] = k.held;
        itemspawned(rockets);
        aistate &s = d->ai->states.last();
        EXPECT_EQ(k.wanted, s.kind == BOTSTATE_INTEREST && s.target == rockets) << k.preferred << " " << k.held;
    }
}

TEST_F(BotTest, TheDebugDisplayWritesEachLivingBotsStates)
{
    standat(vec(432, 400, 512));
    fpsent *d = botat(1, vec(432, 440, 512));
    botat(2, vec(432, 368, 512))->state = ES_DEAD;
    d->ai->addstate(BOTSTATE_INTEREST, BOTTARGET_NODE, 12);
    d->ai->states.last().since = lastmillis - 250;
    d->ai->preferredgun = GUN_RIFLE;
    // Level 2 writes the top state, 3 adds the lower state and the gun's name, 4 draws the route,
    // where three nodes give two streaks, and 5 adds the lightning. The dead bot adds nothing at
    // any level.
    struct { int level, texts, routes, goals; } cases[] = { { 1, 0, 0, 0 }, { 2, 1, 0, 0 }, { 3, 3, 0, 0 }, { 4, 3, 2, 0 }, { 5, 3, 2, 3 } };
    for(auto &k : cases)
    {
        d->ai->routenodes.setsize(0);
        if(k.routes) loopi(3) d->ai->routenodes.add(node(3 - i, 1));
        d->ai->movespot = vec(464, 368, 512);
        d->ai->recentnodes[1] = node(4, 4);
        resetparticles();
        setvar("aidebug", k.level);
        render();
        ASSERT_EQ(k.texts, liveparticles(PART_TEXT)) << k.level;
        fixedstring top;
        // The bracket holds the route's first stored node and its length: 26[3] with a route,
        // since node(3, 1) is 1 + 24 + 1, and -1[0] without.
        formatstring(top, "\f0interest (250) node:12 (%d[%d])", k.routes ? node(3, 1) : -1, k.routes ? 3 : 0);
        const char *want[3] = { top, "\f2wait (0) none:-1", guns[GUN_RIFLE].name };
        loopi(k.texts) EXPECT_TRUE(drawn(want[i])) << want[i];
        EXPECT_EQ(k.routes, liveparticles(PART_STREAK)) << k.level;
        EXPECT_EQ(k.goals, liveparticles(PART_LIGHTNING)) << k.level;
    }
}

}

namespace {

TEST_F(BotTest, AimSettlesWithTimeOnTheEnemyAndLowSkillDividesSafely)
{
    fpsent *d = botat(1, vec(432, 368, 512));
    aistate &c = d->ai->states.last();
    fpsent *e = bodyat(2, vec(600, 368, 512));
    // the skew is the time since the enemy was chosen over delay × skill ÷ 200, at most 0.25 for slow shots
    struct { int gun, skill, elapsed; float offyaw; bool fires; } cases[] = {
        { GUN_RIFLE, 50, 375, 89, true }, { GUN_RIFLE, 50, 375, 91, false },
        { GUN_RIFLE, 50, 187, 44, true }, { GUN_RIFLE, 50, 187, 46, false },
        { GUN_ROCKETLAUNCHER, 50, 10000, 22, true }, { GUN_ROCKETLAUNCHER, 50, 10000, 23, false },
        // 100 × 1 ÷ 200 is 0 in whole numbers: a quarter of a millisecond per unit of skew here
        { GUN_CHAINGUN, 1, 100, 170, true }, { GUN_CHAINGUN, 1, 0, 1, false },
    };
    for(auto &k : cases)
    {
        d->gunselect = k.gun;
        d->skill = k.skill;
        d->ai->fieldx = 90;
        d->ai->fieldy = 67.5f;
        // For the rifle at skill 50 the divisor is 375 ms, so 375 gives a skew of 1 and allows the
        // full 90 degrees; 187 gives about 0.499, or 44.9 degrees. The rocket launcher stops at
        // 0.25, 22.5 degrees, however long it waits.
        d->ai->enemysince = lastmillis - k.elapsed;
        d->yaw = 100;
        d->pitch = 0;
        EXPECT_EQ(k.fires, hastarget(d, c, e, d->yaw + k.offyaw, 0, 100 * 100)) << k.gun << " " << k.skill << " " << k.offyaw;
    }
    // out of range a full-skill bot never fires
    d->skill = 101;
    d->gunselect = GUN_ROCKETLAUNCHER;
    // The last argument is a squared distance. The aim is dead on, and the same gun fired at 100
    // units above, so at 30 it is the nearness that forbids the shot.
    loopi(50) EXPECT_FALSE(hastarget(d, c, e, d->yaw, 0, 30 * 30));
}

}

namespace {

TEST_F(BotTest, AFailedPursuitFallsBackToARefreshedStateBelow)
{
    fpsent *d = botat(1, vec(432, 368, 512)), *e = bodyat(2, vec(600, 500, 512));
    d->ai->addstate(BOTSTATE_DEFEND, BOTTARGET_NODE, node(5, 5));
    // Backdated so that the check below can tell a refreshed state from one left as it was.
    d->ai->states.last().since = lastmillis - 5000;
    d->ai->addstate(BOTSTATE_PURSUE, BOTTARGET_PLAYER, e->clientnum);
    e->state = ES_DEAD;
    lastmillis += 10;
    think(d, true);
    // The wait state and the defence remain; the pursuit of the dead player is gone.
    ASSERT_EQ(2, d->ai->states.length());
    EXPECT_EQ(BOTSTATE_DEFEND, d->ai->states.last().kind);
    EXPECT_EQ(lastmillis, d->ai->states.last().since);
    EXPECT_EQ(lastmillis, d->ai->lastthink);
    // the defence stands: a route to its waypoint
    ASSERT_FALSE(d->ai->routenodes.empty());
    EXPECT_EQ(node(5, 5), d->ai->routenodes[0]);
}

TEST_F(BotTest, DamageTurnsTheBotOnItsAttackerOrSendsOneDefender)
{
    // A team mode, so the team names set below decide who counts as an enemy.
    game::gamemode = 2;
    fpsent *a = botat(1, vec(432, 368, 512)), *b = botat(2, vec(464, 368, 512)), *c = botat(3, vec(496, 368, 512));
    fpsent *human = bodyat(4, vec(600, 500, 512)), *enemy = bodyat(5, vec(650, 500, 512));
    copystring(a->team, "good"); copystring(b->team, "good"); copystring(c->team, "good"); copystring(human->team, "good");
    copystring(enemy->team, "evil");
    damaged(a, enemy);
    EXPECT_EQ(enemy->clientnum, a->ai->enemycn);
    // a team mate is no enemy
    damaged(b, c);
    EXPECT_EQ(-1, b->ai->enemycn);
    // the human has no record: of the two bots guarding it, only the first answers
    b->ai->addstate(BOTSTATE_DEFEND, BOTTARGET_PLAYER, human->clientnum);
    c->ai->addstate(BOTSTATE_DEFEND, BOTTARGET_PLAYER, human->clientnum);
    damaged(human, enemy);
    EXPECT_EQ(enemy->clientnum, b->ai->enemycn);
    // The second guard is left alone: one defender has already answered.
    EXPECT_EQ(-1, c->ai->enemycn);
}

}
