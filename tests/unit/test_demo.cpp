// Demos on the built-in server with its local client: recordings kept, listed,
// fetched and cleared; and playback of demo files made with the real gzip,
// whole and damaged, which must end cleanly wherever they break.
#include "../gameclient.h"
#include "scratchdir.h"
#include <stdio.h>
#include <sys/stat.h>

namespace {

using namespace game;

// A substring search over the lines the console still holds, so callers run clearconsole first
// when an older message could satisfy the check.
static bool printed(const char *text)
{
    loopv(conlines) if(strstr(conlines[i].line, text)) return true;
    return false;
}

// Counts matching lines, not occurrences: a line holding the text twice adds one.
static int countprinted(const char *text)
{
    int n = 0;
    loopv(conlines) if(strstr(conlines[i].line, text)) n++;
    return n;
}

// Writes the least significant byte first whatever the host's byte order, so 258 becomes 02 01 00
// 00. The cast to uint keeps the shift well defined for the negative values the damaged records
// use.
static void putlil32(vector<uchar> &out, int v) { loopi(4) out.add(uchar(uint(v) >> (8 * i))); }

// Builds the 24 bytes at the front of a demo: 16 of magic without a terminator, then version and
// protocol at 4 each. Exactly 16 bytes are copied, so a magic passed in must have at least 16
// characters.
static void header(vector<uchar> &out, const char *magic = "BRIMVOLANCE_DEMO", int version = 1, int protocol = 258)
{
    out.put((const uchar *)magic, 16);
    putlil32(out, version);
    putlil32(out, protocol);
}

// a record whose packet prints its text on the client
static void textrecord(vector<uchar> &out, int time, const char *text, int chan = CHAN_MESSAGES, int len = -2)
{
    vector<uchar> msg;
    putint(msg, MSG_SERVER_MESSAGE);
    sendstring(text, msg);
    putlil32(out, time);
    putlil32(out, chan);
    // A len of -2 stands for the packet's real length, which leaves -1 free to be written as a
    // damaged value. Whatever length is claimed, the whole packet follows, so a record takes 12
    // bytes plus the packet.
    putlil32(out, len == -2 ? msg.length() : len);
    out.put(msg.getbuf(), msg.length());
}

// the real gzip compresses the file the game is to play
static void writedemo(const char *name, const vector<uchar> &bytes)
{
    writefile("raw.bin", bytes.getbuf(), bytes.length());
    formatfixedstring(cmd)("gzip -9 -c raw.bin > '%s.dmo'", name);
    // A fatal assertion leaves only this helper; the calling test records the failure but runs on.
    ASSERT_EQ(0, system(cmd));
}

// Appends the decompressed bytes to out without emptying it first. The exit status taken from
// pclose matters as much as the bytes, because gzip reports a bad checksum or a truncated stream
// through it.
static void gunzip(const uchar *data, int len, vector<uchar> &out)
{
    writefile("in.gz", data, len);
    FILE *f = popen("gzip -dc in.gz", "r");
    ASSERT_TRUE(f);
    uchar buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), f)) > 0) out.put(buf, int(n));
    ASSERT_EQ(0, pclose(f));
}

// Client and server share one process here, so their state is global and would outlive a test.
// SetUp puts the client side into a known unconnected state, and TearDown disconnects and empties
// what the server kept.
struct Demo : ScratchDirTest
{
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        clearconsole();
        connected = remote = false;
        player1->clientnum = -1;
        nextmode = gamemode = INT_MAX;
        demosrequested = 0;
    }
    void TearDown() override
    {
        localdisconnect(true);
        server::scores.shrink(0);
        server::cleardemos(0);
        server::demonextmatch = false;
        execute("mode 1");
        nextmode = gamemode = INT_MAX;
        ScratchDirTest::TearDown();
    }
    // one recorded match on the named map
    void recordmatch(const char *map)
    {
        // Must be set before the map command, since it is the start of the match that turns the
        // request into a recording.
        server::demonextmatch = true;
        formatfixedstring(cmd)("mode 0; map %s", map);
        execute(cmd);
        ASSERT_TRUE(server::demorecording()) << map;
        execute("stopdemo");
        ASSERT_FALSE(server::demorecording()) << map;
    }
    // plays the demo until it says it finished, at most a minute of server time
    void play(const char *name)
    {
        clearconsole();
        formatfixedstring(cmd)("mode -1; map %s", name);
        execute(cmd);
        // 1200 updates of 50 ms make the 60 seconds. A refused demo leaves demoplayback unset, so
        // the loop does not run at all, and a playback that never ends fails the caller's check
        // instead of hanging the test.
        for(int i = 0; i < 1200 && server::demoplayback; i++)
        {
            curtime = 50;
            server::serverupdate();
        }
        curtime = 0;
    }
};

TEST_F(Demo, RecordingsAreKeptListedAndFetched)
{
    // connected first: the start of a recording is told to the clients present
    execute("mode 0; map d0");
    // Six maps, one more than the five recordings the server is expected to keep.
    static const char *const maps[] = { "d1", "d2", "d3", "d4", "d5", "d6" };
    for(const char *map : maps)
    {
        // Cleared for each map, so the messages of the previous recording cannot pass for this
        // one's.
        clearconsole();
        recordmatch(map);
        EXPECT_TRUE(printed("recording demo")) << map;
        EXPECT_TRUE(printed("\" recorded")) << map;
    }
    // the sixth dropped the first
    ASSERT_EQ(5, server::demos.length());
    // The list runs from oldest to newest: with d1 dropped, index 0 holds d2 and index 4 holds d6.
    EXPECT_TRUE(strstr(server::demos[0].info, "ffa, d2, ")) << server::demos[0].info;
    EXPECT_TRUE(strstr(server::demos[4].info, "ffa, d6, ")) << server::demos[4].info;

    // each recording is a gzip file the real gzip reads: the header, then the welcome at time 0
    vector<uchar> raw;
    gunzip(server::demos[4].data, server::demos[4].len, raw);
    ASSERT_GE(raw.length(), 36);
    // Version 1 and protocol 258 (0x0102), both low byte first, complete the 24 bytes.
    EXPECT_EQ(0, memcmp(raw.getbuf(), "BRIMVOLANCE_DEMO\x01\0\0\0\x02\x01\0\0", 24));
    // Time 0 and channel 1 of the first record. Its length, at bytes 32 to 35, is left unchecked,
    // and the packet begins at 36.
    EXPECT_EQ(0, memcmp(&raw[24], "\0\0\0\0\x01\0\0\0", 8));
    // The literal is split because a hex escape takes every hex digit after it: written together,
    // the d and the 6 would become part of \x16.
    EXPECT_EQ(0, memcmp(&raw[36], "\x02\x01\x16" "d6", 5));

    clearconsole();
    execute("listdemos");
    // c2sinfo(true) has to run between a demo command and the check on the server's answer, here
    // and below.
    c2sinfo(true);
    EXPECT_TRUE(printed("listing demos..."));
    EXPECT_TRUE(printed("1. "));
    EXPECT_TRUE(printed("5. "));

    // getdemo 0 gives the newest, stored by the game time
    lastmillis = 4242;
    // Number 0 is the newest, so the bytes are compared with those at index 4.
    execute("getdemo 0");
    c2sinfo(true);
    EXPECT_TRUE(printed("getting demo..."));
    EXPECT_TRUE(printed("received demo \"4242.dmo\""));
    int len = 0;
    char *got = loadfile("4242.dmo", &len);
    ASSERT_TRUE(got);
    ASSERT_EQ(server::demos[4].len, len);
    EXPECT_EQ(0, memcmp(got, server::demos[4].data, len));
    delete[] got;

    // a number the server does not hold sends nothing; an unasked file is not written
    lastmillis = 4343;
    execute("getdemo 9");
    c2sinfo(true);
    EXPECT_TRUE(printed("getting demo 9..."));
    EXPECT_FALSE(fileexists("4343.dmo", "r"));
    // With no request outstanding, the client must ignore what comes. Demo 1 does exist on the
    // server, so the missing file shows a refusal and not an empty send.
    demosrequested = 0;
    server::senddemo(0, 1);
    EXPECT_FALSE(fileexists("4343.dmo", "r"));

    // clearing: a number past the count does nothing
    server::cleardemos(5);
    server::cleardemos(4);
    server::cleardemos(3);
    ASSERT_EQ(2, server::demos.length());
    clearconsole();
    execute("cleardemos 3");
    c2sinfo(true);
    EXPECT_EQ(2, server::demos.length());
    EXPECT_FALSE(printed("cleared"));
    execute("cleardemos 0");
    c2sinfo(true);
    EXPECT_EQ(0, server::demos.length());
    EXPECT_TRUE(printed("cleared all demos"));
}

TEST_F(Demo, CoopEditAndLocalModesRecordNothing)
{
    static const int modes[] = { 1, -2, -3 };
    for(int mode : modes)
    {
        clearconsole();
        server::demonextmatch = true;
        formatfixedstring(cmd)("mode %d; map nothing", mode);
        execute(cmd);
        EXPECT_FALSE(server::demorecording()) << mode;
        EXPECT_FALSE(printed("recording demo")) << mode;
        // The request is used up even though nothing was recorded, so it does not carry over to
        // the next match.
        EXPECT_FALSE(server::demonextmatch) << mode;
    }
    // Stopping when nothing is being recorded must not add an empty entry.
    execute("stopdemo");
    EXPECT_EQ(0, server::demos.length());
}

TEST_F(Demo, InfoTextGivesTheSizeInKilobytesUpToOneMegabyte)
{
    // The unit changes above 1048576 bytes, not at it: exactly that many still read 1024.00kB, and
    // one more gives 1.00MB. 2000000 / 1048576 is 1.907, shown as 1.91MB.
    static const struct { int len; const char *want; } cases[] = {
        { 2000000, "Sun Dec 27 12:00:00 2026: ffa, arena, 1.91MB" },
        { 1048576, "Sun Dec 27 12:00:00 2026: ffa, arena, 1024.00kB" },
        { 1048577, "Sun Dec 27 12:00:00 2026: ffa, arena, 1.00MB" },
    };
    for(auto &c : cases)
    {
        fixedstring info;
        server::demoinfo(info, "Sun Dec 27 12:00:00 2026", 0, "arena", c.len);
        EXPECT_STREQ(c.want, info);
    }
    fixedstring info;
    // A mode number outside the known ones gives "unknown" as the mode's name.
    server::demoinfo(info, "t", 99, "m", 1024);
    EXPECT_STREQ("t: unknown, m, 1.00kB", info);
}

// Steps serverupdate by hand instead of using play, to see what has been printed between two
// updates.
TEST_F(Demo, RecordsPlayInOrderAndSameTimesInOneUpdate)
{
    vector<uchar> d;
    header(d);
    textrecord(d, 0, "rec one");
    textrecord(d, 500, "rec two");
    textrecord(d, 500, "rec three");
    textrecord(d, 900, "rec four");
    writedemo("good", d);
    clearconsole();
    execute("mode -1; map good");
    EXPECT_TRUE(printed("playing demo \"good.dmo\""));
    EXPECT_TRUE(server::demoplayback);
    // A record at time 0 is due without any time passing.
    curtime = 0;
    server::serverupdate();
    EXPECT_TRUE(printed("rec one"));
    EXPECT_FALSE(printed("rec two"));
    // One millisecond short of the 500 at which the next two records are due.
    curtime = 499;
    server::serverupdate();
    EXPECT_FALSE(printed("rec two"));
    // The time adds up over updates: 499 + 1 reaches 500, and both records of that time must come
    // out together.
    curtime = 1;
    server::serverupdate();
    EXPECT_TRUE(printed("rec two"));
    EXPECT_TRUE(printed("rec three"));
    EXPECT_FALSE(printed("rec four"));
    // Brings the total to 900. The last record and the end of playback are expected in the same
    // update.
    curtime = 400;
    server::serverupdate();
    curtime = 0;
    EXPECT_TRUE(printed("rec four"));
    EXPECT_TRUE(printed("demo playback finished"));
    EXPECT_FALSE(server::demoplayback);
}

TEST_F(Demo, BadHeadersAreRefused)
{
    // A cut of 0 keeps the whole file; 23 leaves the header one byte short of its 24.
    static const struct { const char *name, *magic; int version, protocol, cut; const char *want; } cases[] = {
        { "newer", "BRIMVOLANCE_DEMO", 2, 258, 0, "demo \"newer.dmo\" requires an newer version of Ostrel: Brimvolance" },
        { "older", "BRIMVOLANCE_DEMO", 1, 257, 0, "demo \"older.dmo\" requires an older version of Ostrel: Brimvolance" },
        { "oldver", "BRIMVOLANCE_DEMO", 0, 258, 0, "demo \"oldver.dmo\" requires an older version of Ostrel: Brimvolance" },
        { "magic", "BRIMVOLANCE_DEMX", 1, 258, 0, "\"magic.dmo\" is not a demo file" },
        { "short", "BRIMVOLANCE_DEMO", 1, 258, 23, "\"short.dmo\" is not a demo file" },
    };
    for(auto &c : cases)
    {
        vector<uchar> d;
        header(d, c.magic, c.version, c.protocol);
        // A good record follows every header, so a header wrongly accepted would show itself by
        // printing the text.
        textrecord(d, 0, "rec one");
        if(c.cut) d.setsize(c.cut);
        writedemo(c.name, d);
        play(c.name);
        EXPECT_TRUE(printed(c.want)) << c.name;
        EXPECT_FALSE(printed("rec one")) << c.name;
        EXPECT_FALSE(server::demoplayback) << c.name;
    }
    play("absent");
    EXPECT_TRUE(printed("could not read demo \"absent.dmo\""));
    // the map name is checked like any map name from outside, whether or not the file is there
    vector<uchar> d;
    header(d);
    textrecord(d, 0, "rec one");
    writedemo("here", d);
    // The directory must exist for sub/../here to lead to the real here.dmo. The refusal then
    // comes from the name and not from a missing file.
    ASSERT_EQ(0, mkdir("sub", 0755));
    play("sub/../here");
    EXPECT_TRUE(printed("could not read demo \"sub/../here.dmo\""));
    EXPECT_FALSE(printed("rec one"));
}

// cut at and inside every record: the whole records before the cut play, then the playback ends
TEST_F(Demo, CutFilesPlayTheirWholeRecords)
{
    vector<uchar> d;
    header(d);
    int ends[3];
    textrecord(d, 0, "rec 1"); ends[0] = d.length();
    textrecord(d, 10, "rec 2"); ends[1] = d.length();
    textrecord(d, 20, "rec 3"); ends[2] = d.length();
    // Starts at 24, the bare header with no record, and ends with the uncut file.
    for(int cut = 24; cut <= d.length(); cut++)
    {
        vector<uchar> c;
        c.put(d.getbuf(), cut);
        writedemo("cut", c);
        play("cut");
        int whole = 0;
        // A record counts once its last byte is inside the cut, so a cut exactly at ends[1] gives
        // two.
        loopi(3) if(ends[i] <= cut) whole++;
        EXPECT_EQ(whole, countprinted("rec ")) << cut;
        if(cut > 24) { EXPECT_TRUE(printed("demo playback finished")) << cut; }
        EXPECT_FALSE(server::demoplayback) << cut;
    }
}

TEST_F(Demo, DamagedRecordsEndThePlayback)
{
    // Each bad record sits between a good one at time 5 and another at 20, which is why time 4
    // goes back. A len of -2 keeps the true length, so only the named field is wrong.
    static const struct { const char *what; int chan, len, time; } cases[] = {
        { "length -1", CHAN_MESSAGES, -1, 10 },
        { "length 2^31-1", CHAN_MESSAGES, 0x7FFFFFFF, 10 },
        { "channel 7", 7, -2, 10 },
        { "channel -1", -1, -2, 10 },
        { "time going back", CHAN_MESSAGES, -2, 4 },
        { "time below 0", CHAN_MESSAGES, -2, -1 },
    };
    for(auto &c : cases)
    {
        vector<uchar> d;
        header(d);
        textrecord(d, 5, "rec good");
        textrecord(d, c.time, "rec bad", c.chan, c.len);
        textrecord(d, 20, "rec after");
        writedemo("bad", d);
        play("bad");
        EXPECT_TRUE(printed("rec good")) << c.what;
        EXPECT_FALSE(printed("rec bad")) << c.what;
        EXPECT_FALSE(printed("rec after")) << c.what;
        EXPECT_TRUE(printed("demo playback finished")) << c.what;
    }

    // a broken compressed stream ends the playback as at the file's end
    vector<uchar> d;
    header(d);
    // The numbered texts differ, so the compressed data stays long enough for its middle to lie
    // well away from the gzip header and trailer.
    loopi(200) { formatfixedstring(t)("rec %d with some text to compress", i); textrecord(d, i, t); }
    writedemo("broken", d);
    // Opened for update, which overwrites bytes in place and keeps the file's size.
    FILE *f = fopen("broken.dmo", "r+b");
    ASSERT_TRUE(f);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, size / 2, SEEK_SET);
    static const uchar junk[16] = { 0xFF, 0x00, 0xAA, 0x55, 0xFF, 0x00, 0xAA, 0x55, 0xFF, 0x00, 0xAA, 0x55, 0xFF, 0x00, 0xAA, 0x55 };
    fwrite(junk, 1, sizeof(junk), f);
    fclose(f);
    // How many records come out before the damage depends on the compressor, so only the start and
    // the end of playback are checked.
    play("broken");
    EXPECT_TRUE(printed("playing demo \"broken.dmo\""));
    EXPECT_TRUE(printed("demo playback finished"));
    EXPECT_FALSE(server::demoplayback);
}

TEST_F(Demo, RequestsNeedTheirRights)
{
    execute("mode 0; map rights");
    server::clientinfo *ci = server::getinfo(0);
    ASSERT_TRUE(ci);
    // the one client, heard as a remote one
    ci->local = false;
    // Hands a message straight to the server's parser as if client 0 had sent it. The packet is
    // created and destroyed here, so it must not be used after parsepacket returns.
    auto send = [&](std::initializer_list<int> ints)
    {
        vector<uchar> bytes;
        for(int v : ints) putint(bytes, v);
        ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE);
        packetbuf p(packet);
        server::parsepacket(0, CHAN_MESSAGES, p);
        enet_packet_destroy(packet);
    };
    // Master is not enough to record or clear; admin is required.
    static const struct { int privilege; bool admin; } cases[] = {
        { PRIVILEGE_NONE, false }, { PRIVILEGE_MASTER, false }, { PRIVILEGE_ADMIN, true },
    };
    for(auto &c : cases)
    {
        ci->privilege = c.privilege;
        // Reset each round, so a flag set in an earlier one cannot pass for this one's.
        server::demonextmatch = false;
        clearconsole();
        send({ MSG_RECORD_DEMO, 1 });
        EXPECT_EQ(c.admin, server::demonextmatch) << c.privilege;
        EXPECT_EQ(c.admin, printed("demo recording is enabled for next match")) << c.privilege;
        send({ MSG_CLEAR_DEMOS, 0 });
        EXPECT_EQ(c.admin, printed("cleared all demos")) << c.privilege;
    }
    // the list is for players and the privileged, not for plain spectators
    static const struct { int state, privilege; bool listed; } lists[] = {
        { ES_ALIVE, PRIVILEGE_NONE, true }, { ES_SPECTATOR, PRIVILEGE_NONE, false }, { ES_SPECTATOR, PRIVILEGE_MASTER, true },
    };
    for(auto &c : lists)
    {
        ci->state.state = c.state;
        ci->privilege = c.privilege;
        clearconsole();
        send({ MSG_LIST_DEMOS });
        // The list is empty here, so this message is the sign that the server answered at all.
        EXPECT_EQ(c.listed, printed("no demos available")) << c.state << " " << c.privilege;
    }
    // a cut request is not read as a request for the newest
    server::demofile &d = server::demos.add();
    copystring(d.info, "one");
    d.len = 3;
    d.data = new uchar[3] { 1, 2, 3 };
    ci->state.state = ES_ALIVE;
    // The client now expects a demo and would write one that came. Without this, the missing file
    // would prove nothing about the server.
    demosrequested = 1;
    lastmillis = 777;
    // The number is left out on purpose. Read as 0 it would ask for the newest, which the next,
    // complete request does fetch.
    send({ MSG_GET_DEMO });
    EXPECT_FALSE(fileexists("777.dmo", "r"));
    send({ MSG_GET_DEMO, 0 });
    EXPECT_TRUE(fileexists("777.dmo", "r"));
    // Undoes the changes made to the client before TearDown disconnects it as the local one.
    ci->privilege = PRIVILEGE_NONE;
    ci->local = true;
}

} // namespace
