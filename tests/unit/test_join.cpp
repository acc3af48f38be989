// The game client's end of joining: the message queue and its bot markers,
// and the message parser on byte literals from a hostile server.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "soundtest.h"
#include "mapfile.h"
#include <unistd.h>
#include <utility>

namespace {

using namespace game;

// Puts the local player in the state of client 0 on a remote server with no connection behind it:
// connected and remote are set by hand, so queueing and parsing run while nothing is sent. Tests
// hand bytes to parse and then look at the clients, the console lines or the queue in messages.
// These are globals that outlive a test, so both SetUp and TearDown reset them.
struct Join : ::testing::Test
{
    void SetUp() override
    {
        clearclients(false);
        clearconsole();
        player1->clientnum = 0;
        connected = true;
        remote = true;
        gamepaused = false;
        messages.setsize(0);
    }
    void TearDown() override
    {
        messages.setsize(0);
        connected = remote = false;
        gamepaused = false;
        clearclients(false);
        player1->clientnum = -1;
    }
    // Matches a substring in any line still on the console, so a test that checks several cases in
    // a loop has to clear the console between them, or a line from an earlier case would satisfy a
    // later one.
    static bool printed(const char *text)
    {
        loopv(conlines) if(strstr(conlines[i].line, text)) return true;
        return false;
    }
    // The sender is -1 with a NULL client, as for bytes that come from the server itself. A
    // message that needs a client to act on has to be wrapped by block first.
    static void parse(vector<uchar> &bytes)
    {
        ucharbuf p(bytes.getbuf(), bytes.length());
        parsemessages(-1, NULL, p);
    }
    // a block of messages as the server wraps them for one client
    static void block(vector<uchar> &out, int cn, const vector<uchar> &inner, int claimed = -1)
    {
        // The length goes in front of the inner bytes and is the true one unless claimed is zero
        // or more, which lets a test announce more bytes than follow.
        putint(out, MSG_CLIENT_MESSAGES);
        putint(out, cn);
        putuint(out, claimed >= 0 ? claimed : inner.length());
        out.put(inner.getbuf(), inner.length());
    }
};

TEST_F(Join, QueueMarksTheBotItSpeaksFor)
{
    fpsent *bot = newclient(130);
    ASSERT_TRUE(bot);
    // In the format, r takes no argument, c takes the client the message speaks for, and s and i
    // take the text and the ints to write.
    EXPECT_TRUE(addmsg(MSG_CHAT, "rcs", player1, "hi"));
    EXPECT_TRUE(addmsg(MSG_TAUNT, "c", bot));
    EXPECT_TRUE(addmsg(MSG_SUICIDE, "rc", player1));
    vector<uchar> want;
    putint(want, MSG_CHAT);
    sendstring("hi", want);
    // A marker is written only where the speaker changes. The first chat is the player's own and
    // needs none, the bot's taunt is preceded by its number 130, and the player's next message by
    // -1 to end speaking for the bot.
    putint(want, MSG_FROM_BOT);
    putint(want, 130);
    putint(want, MSG_TAUNT);
    putint(want, MSG_FROM_BOT);
    putint(want, -1);
    putint(want, MSG_SUICIDE);
    ASSERT_EQ(want.length(), messages.length());
    EXPECT_EQ(0, memcmp(want.getbuf(), messages.getbuf(), want.length()));

    // Without a connection addmsg returns false and must leave the queue as it was, so a caller
    // can't pile up bytes that no server will read.
    connected = false;
    messages.setsize(0);
    EXPECT_FALSE(addmsg(MSG_TAUNT, "r"));
    EXPECT_EQ(0, messages.length());
}

TEST_F(Join, WrongSizeStopsTheProgram)
{
    // The size counts the type as well: one int makes 2, the right size for a ping, and the two
    // ints below make 3, hence "3 != 2". A death test matches only stderr, so the child first
    // points descriptor 1 at descriptor 2.
    EXPECT_TRUE(addmsg(MSG_PING, "ri", 5));
    // the program prints its last words on stdout
    EXPECT_DEATH({ dup2(2, 1); addmsg(MSG_PING, "ri2", 5, 6); }, "inconsistent msg size for 29 \\(3 != 2\\)");
}

TEST_F(Join, GunSelectIsClampedToThePlayerGuns)
{
    // Numbers above the range end at the pistol and those below it at the fist, while 3 lies
    // inside and passes unchanged. The loop reuses one client, so 3 also has to replace the fist
    // left by the case before.
    static const struct { int gun, want; } cases[] = { { 200, GUN_PISTOL }, { -3, GUN_FIST }, { 3, 3 } };
    fpsent *d = newclient(1);
    for(auto &c : cases)
    {
        vector<uchar> inner, packet;
        putint(inner, MSG_GUN_SELECT);
        putint(inner, c.gun);
        block(packet, 1, inner);
        parse(packet);
        EXPECT_EQ(c.want, d->gunselect) << c.gun;
    }
}

TEST_F(Join, PongAveragesThePingWithoutOverflow)
{
    // (5 ping + lastmillis - echoed) / 6, a server's echo as far off as it likes held to an int
    static const struct { int ping, echoed, want; } cases[] =
    {
        { 60, 900, 66 },
        { 253698321, -1078005221, 391082971 },
        { INT_MAX, INT_MIN, INT_MAX },
        { INT_MIN, INT_MAX, -2147483481 },
    };
    // The clock and the ping are globals that other tests read too, so both are kept here and put
    // back after the loop.
    int oldmillis = lastmillis, oldping = player1->ping;
    // With the clock at 1000 the first case is (300 + 100) / 6 = 66. The second sums to
    // 2346497826, which is past INT_MAX although its sixth, 391082971, fits. The third's sixth is
    // itself too large and is held at INT_MAX. The fourth is -12884900887 / 6, cut toward zero to
    // -2147483481.
    lastmillis = 1000;
    for(auto &c : cases)
    {
        player1->ping = c.ping;
        messages.setsize(0);
        vector<uchar> packet;
        putint(packet, MSG_PONG);
        putint(packet, c.echoed);
        parse(packet);
        EXPECT_EQ(c.want, player1->ping) << c.ping << " " << c.echoed;
        // A pong also makes the client queue something of its own, which is why the queue is
        // emptied before each case.
        EXPECT_FALSE(messages.empty());
    }
    lastmillis = oldmillis;
    player1->ping = oldping;
}

TEST_F(Join, BlocksAreBoundedByThePacketAndNeverNested)
{
    fpsent *d = newclient(1);
    // Starting from the fist means the 4 expected below can only have come from the packet.
    d->gunselect = GUN_FIST;
    // a count past the packet's end reads what is there
    vector<uchar> inner, packet;
    putint(inner, MSG_GUN_SELECT);
    putint(inner, 4);
    // The block claims 64 bytes but holds just two small ints. The reader has to stop at the
    // packet's end and still act on the gun select.
    block(packet, 1, inner, 64);
    parse(packet);
    EXPECT_EQ(4, d->gunselect);

    // a block inside a block is refused and ends only that block
    vector<uchar> innermost, middle, outer;
    putint(innermost, MSG_GUN_SELECT);
    putint(innermost, 2);
    block(middle, 1, innermost);
    block(outer, 1, middle);
    // The pause stands after the outer block. Hearing it shows that the refusal skipped to the end
    // of that block and that parsing went on from there, while the gun stays at 4 instead of the
    // innermost 2.
    putint(outer, MSG_PAUSE_GAME);
    putint(outer, 1);
    parse(outer);
    EXPECT_EQ(4, d->gunselect);
    EXPECT_TRUE(printed("illegal network message"));
    EXPECT_TRUE(gamepaused);
}

// Chat belongs to a client, so outside a block there is nobody it could come from. The parser
// gives up on the rest of the packet there, and the pause behind it goes unheard.
TEST_F(Join, ServerChatEndsTheParse)
{
    vector<uchar> packet;
    putint(packet, MSG_CHAT);
    sendstring("hi", packet);
    putint(packet, MSG_PAUSE_GAME);
    putint(packet, 1);
    parse(packet);
    EXPECT_FALSE(gamepaused);
}

// The count promises INT_MAX names but one follows. The loop has to be ended by the bytes running
// out, not by the count; otherwise it would go on printing empty entries from "2. " onwards.
TEST_F(Join, HugeDemoListStopsAtThePacketEnd)
{
    vector<uchar> packet;
    putint(packet, MSG_DEMO_LIST);
    putint(packet, INT_MAX);
    sendstring("one", packet);
    parse(packet);
    EXPECT_TRUE(printed("1. one"));
    EXPECT_FALSE(printed("2. "));
}

TEST_F(Join, MapNamesThatLeaveThePackageTreeAreRefused)
{
    // One name for each way out of the tree: a parent directory, an absolute path, a backslash as
    // separator and a drive colon.
    static const char *const names[] = { "../escape", "/abs", "a\\b", "c:x" };
    for(const char *name : names)
    {
        // Each name needs its own refusal, and a line left from the name before would hide a
        // missing one.
        clearconsole();
        vector<uchar> packet;
        putint(packet, MSG_MAP_CHANGE);
        sendstring(name, packet);
        putint(packet, 0);
        putint(packet, 0);
        parse(packet);
        EXPECT_TRUE(printed("illegal map name")) << name;
    }
}

TEST_F(Join, ChatInABlockIsPrintedFiltered)
{
    fpsent *d = newclient(2);
    copystring(d->name, "bob");
    vector<uchar> inner, packet;
    putint(inner, MSG_CHAT);
    // The control byte between the letters has to be gone from the printed line. The colour code
    // expected after the name is added by the client when it prints, so filtering applies to the
    // received text and not to the finished line.
    sendstring("h\x01i", inner);
    block(packet, 2, inner);
    parse(packet);
    EXPECT_TRUE(printed("bob:\f0 hi"));
}

}

// what one command queued, as the record keeps it
struct Queued { const char *cmd; int type; int ints; int first; const char *text; };

// Gives the newest record only if the list has grown past the given length, so NULL means the
// command queued nothing. The result points into sentmsgs itself and should be read before
// anything more is queued.
static const sentmsg *lastsent(int before) { return sentmsgs.length() > before ? &sentmsgs.last() : NULL; }

// A type of -1 in the table means that nothing may be queued. Otherwise the type and the number of
// ints are compared, the first int only if there are any, and the text only if it isn't NULL.
TEST_F(Join, CommandsQueueTheirRequests)
{
    fpsent *d = newclient(3);
    // The capital letter matters: "kick dora" has to find this client, so names are matched
    // without regard to case.
    copystring(d->name, "Dora");
    static const Queued cases[] = {
        { "kick 0", -1, 0, 0, NULL },                 // the local player itself
        { "kick 300", -1, 0, 0, NULL },               // past the client table
        { "kick dora", MSG_KICK, 1, 3, NULL },
        { "setteam 3 evil", MSG_SET_TEAM, 1, 3, "evil" },
        { "setteam 0 evil", -1, 0, 0, NULL },
        { "spectator 1", MSG_SPECTATOR, 2, 0, NULL },
        { "spectator 1 nobody", -1, 0, 0, NULL },
        { "setmaster 1", MSG_SET_MASTER, 1, 1, "" },
        { "setmaster 0", MSG_SET_MASTER, 1, 0, "" },
        { "setmaster \"\"", -1, 0, 0, NULL },
        { "mastermode 3", MSG_MASTER_MODE, 1, 3, NULL },
        { "pausegame 5", MSG_PAUSE_GAME, 1, 1, NULL },
        { "clearbans", MSG_CLEAR_BANS, 0, 0, NULL },
        { "checkmaps", MSG_CHECK_MAPS, 0, 0, NULL },
        { "sayteam go", MSG_TEAM_CHAT, 0, 0, "go" },
        { "team red", MSG_SWITCH_TEAM, 0, 0, "red" },
    };
    for(const Queued &c : cases)
    {
        // sentmsgs keeps growing from case to case, so its length is taken anew each time. The
        // byte queue is emptied instead, and its length then shows whether this command wrote
        // anything.
        int before = sentmsgs.length();
        messages.setsize(0);
        execute(c.cmd);
        const sentmsg *m = lastsent(before);
        if(c.type < 0) { EXPECT_FALSE(m) << c.cmd << " queued " << (m ? m->type : 0); EXPECT_EQ(0, messages.length()) << c.cmd; continue; }
        ASSERT_TRUE(m) << c.cmd;
        EXPECT_EQ(c.type, m->type) << c.cmd;
        EXPECT_EQ(c.ints, m->ints.length()) << c.cmd;
        if(c.ints) { EXPECT_EQ(c.first, m->ints[0]) << c.cmd; }
        if(c.text) { EXPECT_STREQ(c.text, m->text) << c.cmd; }
        EXPECT_GT(messages.length(), 0) << c.cmd;
    }
}

TEST_F(Join, SetmasterWithAPasswordSendsTheTigerHash)
{
    // The hash covers the client number, the session id and the password joined by spaces, here "0
    // 4711 sesame", so the same password hashes differently in another session. The test needs the
    // rhash program; without it there is no output and the fgets check fails.
    sessionid = 4711;
    int before = sentmsgs.length();
    execute("setmaster sesame");
    const sentmsg *m = lastsent(before);
    ASSERT_TRUE(m);
    EXPECT_EQ(MSG_SET_MASTER, m->type);
    ASSERT_EQ(1, m->ints.length());
    EXPECT_EQ(1, m->ints[0]);
    // rhash prints the digest high nibble first; the hash text has each byte's nibbles swapped
    FILE *f = popen("printf '%s' '0 4711 sesame' | rhash --tiger --printf='%{tiger}' -", "r");
    ASSERT_TRUE(f);
    char hex[64] = "";
    ASSERT_TRUE(fgets(hex, sizeof(hex), f));
    pclose(f);
    // A Tiger digest has 192 bits, which is 48 hex digits.
    ASSERT_EQ(48u, strlen(hex));
    // Swapping each pair turns "1a2b" into "a1b2", the order in which the game writes its hash
    // text.
    for(int i = 0; i < 48; i += 2) std::swap(hex[i], hex[i + 1]);
    EXPECT_STREQ(hex, m->text);
    sessionid = 0;
}

TEST_F(Join, QueriesAnswerForTheClients)
{
    fpsent *d = newclient(2);
    copystring(d->name, "eve");
    copystring(d->team, "evil");
    // An admin has to count as a master as well, so both ismaster and isadmin answer 1 for this
    // client.
    d->privilege = PRIVILEGE_ADMIN;
    d->playermodel = 3;
    copystring(player1->name, "me");
    // Client 9 doesn't exist, and each query has its own answer for that: an empty name, model -1,
    // the spectator icon. "2x" must not be read as the number 2; it is taken as a name, which
    // nobody has, and gives -1.
    struct { const char *cmd, *want; } cases[] = {
        { "getclientname 2", "eve" }, { "getclientname 9", "" }, { "getclientteam 2", "evil" },
        { "getclientmodel 2", "3" }, { "getclientmodel 9", "-1" }, { "ismaster 2", "1" }, { "isadmin 2", "1" },
        { "isadmin 0", "0" }, { "isspectator 9", "0" }, { "isai 2 1", "0" }, { "getclientnum", "0" },
        { "getclientnum EVE", "2" }, { "getclientnum 2x", "-1" }, { "getclienticon 9", "spectator" },
        { "mastermodename 2", "locked" }, { "mastermodename 9", "" }, { "m_lobby 0", "1" }, { "m_lobby 1", "0" },
        { "m_regencapture 10", "1" }, { "m_regencapture 9", "0" }, { "m_sp -3", "1" }, { "m_edit 99", "0" },
    };
    for(auto &c : cases)
    {
        // The result belongs to the caller and is deleted after each use. It may be NULL, so the
        // comparison puts a visible text in its place.
        char *r = executeret(c.cmd);
        EXPECT_STREQ(c.want, r ? r : "(none)") << c.cmd;
        delete[] r;
    }
    // the time left, plain and as minutes and seconds
    maplimit = lastmillis + 75000;
    // 75000 milliseconds are 75 seconds, or one minute and 15 seconds in the second form.
    char *plain = executeret("timeremaining 0"), *text = executeret("timeremaining 1");
    EXPECT_STREQ("75", plain);
    EXPECT_STREQ("1:15", text);
    delete[] plain;
    delete[] text;
    maplimit = -1;
}

TEST_F(Join, NamesAndModesAreCheckedBeforeTheyAreSent)
{
    // A name of nothing but spaces becomes "unnamed", and that replacement is what gets sent, so
    // the server doesn't see the blank one.
    execute("name \"   \"");
    EXPECT_STREQ("unnamed", player1->name);
    EXPECT_STREQ("unnamed", sentmsgs.last().text);
    // a local-only mode is refused while others play
    nonlocalclients = 1;
    // Starting from 0 makes it visible that the refused mode -1 left nextmode alone, and that the
    // accepted mode 2 changed it.
    nextmode = 0;
    char *r = executeret("mode -1");
    EXPECT_STREQ("0", r);
    delete[] r;
    EXPECT_EQ(0, nextmode);
    EXPECT_TRUE(printed("mode demo (-1) not supported in multiplayer"));
    r = executeret("mode 2");
    EXPECT_STREQ("1", r);
    delete[] r;
    EXPECT_EQ(2, nextmode);
    nonlocalclients = 0;
    nextmode = INT_MAX;
}

TEST_F(Join, MapOnARemoteServerIsAVote)
{
    int before = sentmsgs.length();
    setsvar("lobbymap", "lobby");
    clearclientmap();
    // Mode 0 is a lobby mode, where an empty map name stands for the lobby map. In coop edit the
    // same empty name asks for a new map, as the local game test further down shows.
    nextmode = 0;
    execute("map \"\"");
    const sentmsg *m = lastsent(before);
    ASSERT_TRUE(m);
    EXPECT_EQ(MSG_MAP_VOTE, m->type);
    EXPECT_STREQ("lobby", m->text);
    // an unprivileged spectator has no vote
    player1->state = ES_SPECTATOR;
    // Taken again so that the vote just recorded isn't mistaken for one by the spectator.
    before = sentmsgs.length();
    execute("map other");
    EXPECT_FALSE(lastsent(before));
    player1->state = ES_ALIVE;
    nextmode = INT_MAX;
}

// The skill is held between 1 and 101: 0 becomes 1, 500 becomes 101 and 50 stays.
TEST_F(Join, BotSkillIsClampedAndSpectatorsFollowTheServer)
{
    static const struct { int skill, want; } skills[] = { { 0, 1 }, { 500, 101 }, { 50, 50 } };
    for(auto &c : skills)
    {
        vector<uchar> packet;
        putint(packet, MSG_INIT_BOT);
        putint(packet, 130);
        putint(packet, 0);
        putint(packet, 1);
        putint(packet, c.skill);
        putint(packet, 2);
        sendstring("b\x01ot", packet);
        sendstring("good", packet);
        parse(packet);
        // The three packets use the same bot number, so the later ones have to update the record
        // that the first one made instead of being ignored as already known.
        fpsent *b = getclient(130);
        ASSERT_TRUE(b);
        EXPECT_EQ(c.want, b->skill) << c.skill;
        EXPECT_STREQ("bot", b->name);
        EXPECT_EQ(1, b->aitype);
    }

    // the server makes the local player a spectator and lets it play again
    senditemstoserver = true;
    vector<uchar> on, off;
    putint(on, MSG_SPECTATOR);
    putint(on, 0);
    putint(on, 1);
    parse(on);
    EXPECT_EQ(ES_SPECTATOR, player1->state);
    EXPECT_FALSE(senditemstoserver);
    // Leaving the spectators makes the player dead, not alive: it still has to spawn before it
    // plays.
    putint(off, MSG_SPECTATOR);
    putint(off, 0);
    putint(off, 0);
    parse(off);
    EXPECT_EQ(ES_DEAD, player1->state);
    player1->state = ES_ALIVE;
}

TEST_F(Join, MapReloadIsAnsweredWithTheNextMap)
{
    clearclientmap();
    // a flag or capture mode left by an earlier test would look up its own prefixed alias
    int oldmode = gamemode;
    // setclientmode works from gamemode, so it has to follow each change of it, here and when the
    // old mode is put back.
    gamemode = 0;
    setclientmode();
    nextmode = 3;
    // The alias looked up is nextmap_ with the current map's name behind it. clearclientmap has
    // left that name empty, so the bare prefix is the one that is found. The answer carries the
    // chosen nextmode of 3 along with the map.
    execute("alias nextmap_ [second]");
    int before = sentmsgs.length();
    vector<uchar> packet;
    putint(packet, MSG_MAP_RELOAD);
    parse(packet);
    const sentmsg *m = lastsent(before);
    ASSERT_TRUE(m);
    EXPECT_EQ(MSG_MAP_CHANGE, m->type);
    EXPECT_STREQ("second", m->text);
    ASSERT_EQ(1, m->ints.length());
    EXPECT_EQ(3, m->ints[0]);
    nextmode = INT_MAX;
    gamemode = oldmode;
    setclientmode();
}

TEST_F(Join, ForcedDeathsReachAnyPlayerAndTheDescriptionIsKept)
{
    vector<uchar> packet;
    putint(packet, MSG_FORCE_DEATH);
    putint(packet, 6);
    putint(packet, MSG_FORCE_DEATH);
    putint(packet, 0);
    parse(packet);
    // Nobody made client 6 beforehand: the message itself has to create the record it then marks
    // dead.
    ASSERT_TRUE(getclient(6));
    EXPECT_EQ(ES_DEAD, getclient(6)->state);
    EXPECT_EQ(ES_DEAD, player1->state);
    player1->state = ES_ALIVE;
    showscores(false);

    // the connect information's description, cut to its buffer
    char desc[400];
    memset(desc, 'd', sizeof(desc) - 1);
    desc[sizeof(desc) - 1] = '\0';
    vector<uchar> info;
    putint(info, MSG_CONNECT_INFO);
    putint(info, 0);
    putint(info, PROTOCOL_VERSION);
    putint(info, 77);
    putint(info, 0);
    sendstring(desc, info);
    parse(info);
    // Of the 399 characters sent, 259 are kept, which with the terminator fills a buffer of 260.
    // The text comes last in the message, so the session id of 77 has been read before the cut.
    EXPECT_EQ(259u, strlen(servinfo));
    EXPECT_EQ(77, sessionid);
    sessionid = 0;
}

// codes whose handlers come with editing, the modes and keys are read by their fields: the parse keeps step
TEST_F(Join, LaterCodesAreReadByTheirFields)
{
    newclient(1);
    vector<uchar> clip, var, base, score, flags, challenge, request;
    // The last int is the count of raw bytes that follow, here three. They have to be skipped by
    // that count even when the contents are refused, or they would be read as message codes.
    putint(clip, MSG_CLIPBOARD); putint(clip, 1); putint(clip, 10); putint(clip, 3); clip.add(1); clip.add(2); clip.add(3);
    putint(var, MSG_EDIT_VAR); putint(var, 2); sendstring("skylight", var); sendstring("text", var);
    putint(base, MSG_BASE_INFO); putint(base, 0); sendstring("good", base); sendstring("evil", base); putint(base, 5); putint(base, 1);
    putint(score, MSG_BASE_SCORE); putint(score, -1); sendstring("good", score); putint(score, 10000);
    putint(flags, MSG_INIT_FLAGS); putint(flags, 1); putint(flags, 2); putint(flags, 2);
    for(int v : { 3, 0, -1, 0, 1, 16, 32, 48, 4, 1, 2, 1 }) putint(flags, v);
    putint(challenge, MSG_AUTH_CHALLENGE); sendstring("", challenge); putint(challenge, 300); sendstring("abc", challenge);
    putint(request, MSG_AUTH_REQUEST); sendstring("dom", request);
    // This array hides the client's own queue of the same name for the rest of the test.
    const vector<uchar> *messages[] = { &clip, &var, &base, &score, &flags, &challenge, &request };
    for(const vector<uchar> *m : messages)
    {
        gamepaused = false;
        clearconsole();
        vector<uchar> inner, packet;
        inner.put(m->getbuf(), m->length());
        // The pause serves as the probe: it is understood only if the parser took exactly the
        // fields of the message before it. One int too many or too few would put it out of step
        // and leave the game unpaused.
        putint(inner, MSG_PAUSE_GAME);
        putint(inner, 1);
        // the edit variable needs a sender
        if(m == &var) block(packet, 1, inner);
        else packet.put(inner.getbuf(), inner.length());
        parse(packet);
        EXPECT_TRUE(gamepaused) << (*m)[0];
        // three bytes are no clipboard: it is named, and its bytes are skipped all the same
        EXPECT_EQ(m == &clip, printed("illegal network message (clipboard)")) << (*m)[0];
        if(m != &clip) { EXPECT_FALSE(printed("illegal network message")) << (*m)[0]; }
    }
}

TEST_F(Join, GotoPlacesASpectatorBehindThePlayer)
{
    fpsent *three = newclient(3), *named = newclient(4);
    three->pos = vec(100, 100, 50);
    // The name begins with another client's number. "goto 3x" has to go to client 4 by name and
    // not to client 3 by its leading digit, while the plain "goto 3" goes by number.
    copystring(named->name, "3x");
    named->pos = vec(300, 200, 50);
    player1->state = ES_SPECTATOR;
    player1->yaw = 0;
    player1->pitch = 0;
    vec dir;
    // Yields the unit vector straight ahead for the yaw and pitch set above. The expected place is
    // the target's position minus 32 times that vector, and the copies are needed because sub and
    // mul change the vector they are called on.
    vecfromyawpitch(0, 0, 1, 0, dir);
    execute("goto 3x");
    EXPECT_LT(player1->pos.dist(vec(named->pos).sub(vec(dir).mul(32))), 0.01f);
    execute("goto 3");
    EXPECT_LT(player1->pos.dist(vec(three->pos).sub(vec(dir).mul(32))), 0.01f);
    // a player in the game does not jump
    player1->state = ES_ALIVE;
    execute("goto 3x");
    // Still behind client 3, where the last accepted jump left the player.
    EXPECT_LT(player1->pos.dist(vec(three->pos).sub(vec(dir).mul(32))), 0.01f);
}

TEST_F(Join, OnlyRegisteredSoundsArePlayedForOthers)
{
    soundtest::reset();
    fpsent *d = newclient(1);
    // Placed at the camera so that distance can't be the reason a sound isn't heard.
    d->pos = camera1->pos;
    static const struct { int n; bool plays; } cases[] = { { SND_JUMP, true }, { -1, false }, { 100000, false } };
    for(auto &c : cases)
    {
        stopsounds();
        clearconsole();
        vector<uchar> inner, packet;
        putint(inner, MSG_SOUND);
        // 100000 is only a mark in the table for the first number past the registered sounds,
        // which is not known until run time.
        putint(inner, c.n == 100000 ? gamesounds.length() : c.n);
        block(packet, 1, inner);
        parse(packet);
        EXPECT_EQ(c.plays ? 1 : 0, soundtest::inuse()) << c.n;
        // The complaint must be missing too: a bad number from another client is dropped before it
        // gets as far as the sound player.
        EXPECT_FALSE(printed("unregistered sound")) << c.n;
    }
    // a gun change is heard as the reload
    stopsounds();
    vector<uchar> inner, packet;
    putint(inner, MSG_GUN_SELECT);
    putint(inner, GUN_RIFLE);
    block(packet, 1, inner);
    parse(packet);
    EXPECT_EQ(1, soundtest::playing(SND_WEAPONLOAD));
    stopsounds();
}

// The local game: the player is client 0 of the built-in server, which changes
// the map and hands out the spawn state in the same call.
struct LocalGame : ::testing::Test
{
    void SetUp() override
    {
        clearconsole();
        connected = remote = false;
        player1->clientnum = -1;
        nextmode = gamemode = INT_MAX;
    }
    void TearDown() override
    {
        localdisconnect(true);
        // the server keeps the leaver's score for a return
        server::scores.shrink(0);
        execute("mode 1");
        nextmode = gamemode = INT_MAX;
    }
};

TEST_F(LocalGame, MapIsPlayedThroughTheBuiltInServer)
{
    // The map file need not exist. The server still changes to the name and mode it was given, and
    // the client follows.
    execute("mode 5; map nosuchmap");
    ASSERT_TRUE(haslocalclients());
    EXPECT_EQ(1, localclients);
    EXPECT_TRUE(connected);
    EXPECT_FALSE(remote);
    EXPECT_EQ(0, player1->clientnum);
    EXPECT_STREQ("nosuchmap", server::smapname);
    EXPECT_STREQ("nosuchmap", getclientmap());
    EXPECT_EQ(5, server::gamemode);
    EXPECT_EQ(5, gamemode);
    // the server's efficiency kit and its clock
    EXPECT_EQ(ES_ALIVE, player1->state);
    EXPECT_EQ(GUN_CHAINGUN, player1->gunselect);
    EXPECT_EQ(100, player1->armour);
    EXPECT_EQ(10, player1->ammo[GUN_ROCKETLAUNCHER]);
    EXPECT_GT(maplimit, lastmillis + 590 * 1000);

    // the spawn the client confirms reaches the server with the next send
    server::clientinfo *ci = server::getinfo(0);
    ASSERT_TRUE(ci);
    EXPECT_EQ(ES_DEAD, ci->state.state);
    c2sinfo(true);
    EXPECT_EQ(ES_ALIVE, ci->state.state);

    // a second map keeps the one connection; an empty name in coop edit is a new map
    execute("mode 1; map \"\"");
    EXPECT_EQ(1, localclients);
    EXPECT_EQ(1, server::gamemode);
    EXPECT_STREQ("", server::smapname);
    EXPECT_EQ(0, player1->clientnum);
}

// Modes with a mini-map draw it after a map change; without a window there is nothing to draw with.
TEST_F(LocalGame, AMiniMapModeNeedsNoWindow)
{
    ASSERT_FALSE(screen);
    scratchpackages();
    // The target path is relative, so the copy has to come after scratchpackages has set up the
    // directory it lands in.
    ASSERT_TRUE(runcmd("cp '%s/packages/base/ctf2.ogz' packages/base/", BRIM_SOURCE_DIR));
    execute("mode 11; map ctf2");
    EXPECT_EQ(11, gamemode);
    EXPECT_STREQ("ctf2", getclientmap());
    // Guards against an empty pass: had the map failed to load, there would have been no mini-map
    // to draw and the test would prove nothing.
    bool read = false;
    loopi(conlines.length()) if(strstr(conlines[i].line, "read map packages/base/ctf2.ogz")) read = true;
    EXPECT_TRUE(read);
}

// The built-in server's rows for spectators, teams, editing and map reports,
// with its one client treated as a remote one.
struct ServerRows : LocalGame
{
    // The server's record of client 0. It stays NULL if SetUp stops early, and googletest runs
    // TearDown even then, hence the check there.
    server::clientinfo *ci = NULL;
    void SetUp() override
    {
        LocalGame::SetUp();
        execute("mode 1; map \"\"");
        ci = server::getinfo(0);
        ASSERT_TRUE(ci);
        // A local client is allowed things that a remote one is not, so the rules under test apply
        // only with this cleared. TearDown sets it again before the base fixture disconnects the
        // client.
        ci->local = false;
    }
    void TearDown() override
    {
        if(ci) ci->local = true;
        server::mastermode = MASTERMODE_OPEN;
        LocalGame::TearDown();
    }
    // Writes the ints, then the text if there is one, then one more int. INT_MIN stands for no
    // last int and therefore can't be sent as one.
    void send(std::initializer_list<int> ints, const char *text = NULL, int after = INT_MIN)
    {
        vector<uchar> bytes;
        for(int v : ints) putint(bytes, v);
        if(text) sendstring(text, bytes);
        if(after != INT_MIN) putint(bytes, after);
        ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
        packetbuf p(packet);
        server::parsepacket(0, CHAN_MESSAGES, p);
        // ENet copied the bytes when it made the packet, and the packet is not handed to a peer,
        // so it is released here. What the server queued for passing on is then thrown away, so
        // that it doesn't add up over several sends.
        enet_packet_destroy(packet);
        ci->messages.setsize(0);
        ci->overflow = 0;
    }
};

TEST_F(ServerRows, EditModeNeedsTheRightStateEachWay)
{
    ci->state.state = ES_ALIVE;
    send({ MSG_EDIT_MODE, 1 });
    EXPECT_EQ(ES_EDITING, ci->state.state);
    EXPECT_EQ(ES_ALIVE, ci->state.editstate);
    // Entering twice must not save the editing state over the alive one. If it did, leaving would
    // restore editing and the client could not get out.
    send({ MSG_EDIT_MODE, 1 });
    EXPECT_EQ(ES_ALIVE, ci->state.editstate);
    send({ MSG_EDIT_MODE, 0 });
    EXPECT_EQ(ES_ALIVE, ci->state.state);
    send({ MSG_EDIT_MODE, 0 });
    EXPECT_EQ(ES_ALIVE, ci->state.state);
    // outside coop edit a remote editor is not heard
    server::gamemode = 0;
    send({ MSG_EDIT_MODE, 1 });
    EXPECT_EQ(ES_ALIVE, ci->state.state);
}

TEST_F(ServerRows, SpectatingFollowsTheRulesOfTheMasterMode)
{
    ci->state.state = ES_ALIVE;
    send({ MSG_SPECTATOR, 0, 1 });
    EXPECT_EQ(ES_SPECTATOR, ci->state.state);
    // The built-in server reaches the client within the same call, so the player's own state is
    // checked right after the server's.
    EXPECT_EQ(ES_SPECTATOR, player1->state);
    // a locked game keeps an unprivileged spectator out
    server::mastermode = MASTERMODE_LOCKED;
    send({ MSG_SPECTATOR, 0, 0 });
    EXPECT_EQ(ES_SPECTATOR, ci->state.state);
    server::mastermode = MASTERMODE_VETO;
    send({ MSG_SPECTATOR, 0, 0 });
    EXPECT_EQ(ES_DEAD, ci->state.state);
    EXPECT_EQ(ES_DEAD, player1->state);
    // nobody else, and no bot number, is a target
    send({ MSG_SPECTATOR, 5, 1 });
    send({ MSG_SPECTATOR, 200, 1 });
    EXPECT_EQ(ES_DEAD, ci->state.state);
}

// A packet that speaks for a bot, then deletes it or changes the map, which
// deletes every bot: what follows in the packet is no longer heard for the bot,
// whose record is gone (the sanitized run shows any use of it).
TEST_F(ServerRows, ABotGoneInThePacketThatSpeaksForItIsHeardNoMore)
{
    // Adding and deleting bots takes at least this privilege, so it is given for the test and
    // withdrawn at the end.
    ci->privilege = PRIVILEGE_MASTER;
    server::gamemode = 0;
    ci->state.state = ES_ALIVE;
    struct GoneCase { const char *what; bool local; int gone; };
    // The vote is sent as the local client, so that the map changes in the middle of the packet.
    // The deletion works for the remote master.
    const GoneCase cases[] = { { "deleted", false, MSG_DELETE_BOT }, { "map change", true, MSG_MAP_VOTE } };
    for(const GoneCase &c : cases)
    {
        send({ MSG_ADD_BOT, 50 });
        // The first bot gets number 128. Client 0 has to own it, or the packet would not be
        // allowed to speak for it.
        server::clientinfo *bot = server::getinfo(128);
        ASSERT_TRUE(bot) << c.what;
        ASSERT_EQ(0, bot->ownernum) << c.what;
        ci->local = c.local;
        // Built by hand because send can place a text only behind its ints, and here more messages
        // follow the map name in the same packet.
        vector<uchar> bytes;
        putint(bytes, MSG_FROM_BOT);
        putint(bytes, 128);
        putint(bytes, c.gone);
        if(c.gone == MSG_MAP_VOTE) { sendstring("somemap", bytes); putint(bytes, 0); }
        // each of these would reach the bot's record
        for(int type : { int(MSG_SUICIDE), int(MSG_TRY_SPAWN), int(MSG_GUN_SELECT), int(GUN_SHOTGUN), int(MSG_CHAT) }) putint(bytes, type);
        sendstring("from the bot", bytes);
        ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
        packetbuf p(packet);
        server::parsepacket(0, CHAN_MESSAGES, p);
        enet_packet_destroy(packet);
        EXPECT_FALSE(server::getinfo(128)) << c.what;
        // The messages after the bot is gone must not fall back to its owner either, so no event
        // may be left with client 0.
        EXPECT_EQ(0, ci->events.length()) << c.what;
        ci->local = false;
        ci->messages.setsize(0);
        ci->overflow = 0;
    }
    ci->privilege = PRIVILEGE_NONE;
}

TEST_F(ServerRows, TeamsAndMapResetsNeedTheirRights)
{
    copystring(ci->team, "good");
    send({ MSG_SET_TEAM, 0 }, "evil", 0);
    EXPECT_STREQ("good", ci->team);
    ci->local = true;
    // The same request is refused from the remote client and accepted from the local one. The name
    // comes out as "evil", without the control byte and without the second word.
    send({ MSG_SET_TEAM, 0 }, "ev\x01il team", 0);
    EXPECT_STREQ("evil", ci->team);
    EXPECT_STREQ("evil", player1->team);
    ci->local = false;

    // The name is the witness: a reset that goes through empties it. A spectator is refused, and
    // so is a size of -1 from a player; only a valid size from a player works.
    copystring(server::smapname, "kept");
    ci->state.state = ES_SPECTATOR;
    send({ MSG_NEW_MAP, 10 });
    EXPECT_STREQ("kept", server::smapname);
    ci->state.state = ES_DEAD;
    send({ MSG_NEW_MAP, -1 });
    EXPECT_STREQ("kept", server::smapname);
    send({ MSG_NEW_MAP, 10 });
    EXPECT_STREQ("", server::smapname);
}

TEST_F(ServerRows, MapReportsCountOnlyForTheServersMap)
{
    copystring(server::smapname, "arena");
    send({ MSG_MAP_CRC }, "arena", 1234);
    EXPECT_STREQ("arena", ci->clientmap);
    EXPECT_EQ(1234, ci->mapcrc);
    send({ MSG_MAP_CRC }, "other", 99);
    EXPECT_STREQ("", ci->clientmap);
    EXPECT_EQ(0, ci->mapcrc);
    // Set by hand with clientmap already empty, to show that a report for another map clears the
    // crc even when no earlier report is on record.
    ci->mapcrc = 5;
    send({ MSG_MAP_CRC }, "other", 99);
    EXPECT_EQ(0, ci->mapcrc);
    server::smapname[0] = '\0';
    send({ MSG_MAP_CRC }, "", 0);
    // A crc of 0 for the server's own map is stored as 1, because 0 is what a report for a
    // different map leaves behind.
    EXPECT_EQ(1, ci->mapcrc);
}

TEST_F(ServerRows, PositionsTooFastAwayFromAPushMarkTheTime)
{
    static const struct { vec vel; int mode, pushedago; bool marked; } cases[] = {
        { vec(150, 0, 0), 0, 100000, false },
        { vec(200, 0, 0), 0, 100000, true },
        { vec(0, 0, -190), 0, 100000, true },
        { vec(200, 0, 0), 0, 1000, false },   // inside the window after a jump pad
        { vec(200, 0, 0), 1, 100000, false }, // editors fly as they like
    };
    for(auto &c : cases)
    {
        server::gamemode = c.mode;
        // Fixed so that the ages work out: a push 100000 ago lies at 100000, one 1000 ago at
        // 199000. A marked case stores this very time in exceeded, so 200000 is expected there and
        // 0 elsewhere.
        server::gamemillis = 200000;
        ci->state.state = ES_ALIVE;
        ci->exceeded = 0;
        ci->pushed = server::gamemillis - c.pushedago;
        positionrecord r = {};
        r.clientnum = 0;
        r.o = vec(512, 512, 512);
        r.vel = c.vel;
        packetbuf out(64, 0);
        putposition(out, r);
        ENetPacket *packet = enet_packet_create(out.buf, out.length(), 0);
        packetbuf p(packet);
        server::parsepacket(0, CHAN_POSITIONS, p);
        enet_packet_destroy(packet);
        EXPECT_EQ(c.marked ? 200000 : 0, ci->exceeded) << c.vel.x << " " << c.vel.z << " " << c.mode;
    }
    ci->exceeded = 0;
}
