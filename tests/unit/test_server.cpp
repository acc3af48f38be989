// The server host against a real ENet peer on the loopback address, the
// game server's options and settings, and its client records.
#include <gtest/gtest.h>
#include "game.h"
#include "../loopports.h"
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <fcntl.h>

namespace
{
    // a listen server on 127.0.0.1 and one raw ENet client joined to it
    struct loopbackserver
    {
        ENetHost *client = NULL;
        ENetPeer *peer = NULL;
        // cn stays -1 until the server has named our number. INT_MIN in oldmode means start()
        // never ran, so the destructor leaves the game mode alone.
        int cn = -1, oldmode = INT_MIN;

        // Opens the server and only begins the client's connection: ENet finishes the handshake
        // while both hosts are being serviced, which receive() or a test's own loop does. Tests
        // that need no joined client, or expect a refusal, stop here.
        bool listen()
        {
            int port = loopbackport();
            if(!port) return false;
            setsvar("serverip", "127.0.0.1");
            setvar("serverport", port);
            // registration off: no name reaches a resolver
            setvar("updatemaster", 0);
            if(!setuplistenserver(false)) return false;
            // One outgoing peer, three channels and no bandwidth limits.
            client = enet_host_create(NULL, 1, 3, 0, 0);
            ENetAddress a;
            enet_address_set_host_ip(&a, "127.0.0.1");
            a.port = enet_uint16(port);
            peer = enet_host_connect(client, &a, 3, 0);
            return client && peer;
        }

        // Calls listen() and then waits for the first packet, so on success the server has a slot
        // for the client and cn holds its number. Use this or listen(), not both.
        bool start()
        {
            // a network game, whatever local mode an earlier test left: a local one refuses remote players
            oldmode = server::gamemode;
            if(m_local(server::gamemode)) server::gamemode = 0;
            if(!listen()) return false;
            // joined once the connect information arrives, which names our number
            ENetPacket *info = receive(NULL);
            if(!info) return false;
            ucharbuf p(info->data, info->dataLength);
            if(getint(p) == MSG_CONNECT_INFO) cn = getint(p);
            enet_packet_destroy(info);
            return cn >= 0;
        }

        // the next packet the client receives, serving both hosts meanwhile
        ENetPacket *receive(int *chan)
        {
            // The subtraction is unsigned, so the ten seconds are measured rightly even if ENet's
            // clock wraps. The packet returned belongs to the caller, who must destroy it; NULL
            // means the time ran out.
            for(enet_uint32 start = enet_time_get(); enet_time_get() - start < 10000;)
            {
                // Server and client share this thread, so the server has to get its slice between
                // the client's short waits, or neither side would move on.
                serverslice(false, 0);
                ENetEvent e;
                // Other events, such as the connect itself, are passed over here; a test that
                // waits for a disconnect needs its own loop.
                if(enet_host_service(client, &e, 5) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    if(chan) *chan = e.channelID;
                    return e.packet;
                }
            }
            return NULL;
        }

        ~loopbackserver()
        {
            // Destroying an ENet host does not tell the other side, so the server still holds the
            // client's slot after this. The slots must go while serverhost exists, hence before
            // cleanupserver. A test may have stopped the server already, in which case there is
            // nothing to kick.
            if(client) enet_host_destroy(client);
            // as stoplistenserver does: no remote slot may outlive the host
            if(serverhost) kicknonlocalclients(DISC_NORMAL);
            cleanupserver();
            setsvar("serverip", "");
            setvar("serverport", 28785);
            if(oldmode != INT_MIN) server::gamemode = oldmode;
        }
    };

    // what is the sendf format and also the label of a failure; its first letter tells whether the
    // packet should be reliable. bytes is the payload expected on the wire.
    struct sendcase { const char *what; std::vector<uchar> bytes; };
}

TEST(ServerHost, SendfPacketsReachARealPeerByteForByte)
{
    loopbackserver s;
    ASSERT_TRUE(s.start());
    int cn = s.cn;
    EXPECT_EQ(0, cn);
    int ints[3] = { 1, 300, -1 };
    const uchar raw[3] = { 0xAA, 0x00, 0x55 };
    // Small integers take one byte; 300 is 0x012C and goes out as the marker 0x80 and two bytes,
    // low one first. Floats are four bytes, low one first: 1.5 is 0x3FC00000. The 0 in "i0s"
    // cancels the i, so no integer is written or read from the arguments, and q writes nothing and
    // takes no argument.
    const sendcase cases[] =
    {
        { "ri3", { 0x48, 0x00, uchar(cn) } },
        { "i0s", { 'h', 'i', 0x00 } },
        { "iqs", { 0x07, 'h', 'i', 0x00 } },
        { "f2", { 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x20, 0xC1 } },
        { "v", { 0x01, 0x80, 0x2C, 0x01, 0xFF } },
        { "m", { 0xAA, 0x00, 0x55 } },
    };
    sendf(cn, 1, "ri3", 72, 0, cn);
    sendf(cn, 1, "i0s", "hi");
    sendf(cn, 1, "iqs", 7, "hi");
    sendf(cn, 1, "f2", 1.5, -10.0);
    sendf(cn, 1, "v", 3, ints);
    sendf(cn, 1, "m", 3, raw);
    // The packets share one channel, on which ENet keeps the order, so they are matched against
    // the table in the order they were sent.
    for(const sendcase &c : cases)
    {
        int chan = -1;
        ENetPacket *p = s.receive(&chan);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(1, chan) << c.what;
        EXPECT_EQ(c.what[0] == 'r', (p->flags & ENET_PACKET_FLAG_RELIABLE) != 0) << c.what;
        EXPECT_EQ(c.bytes, std::vector<uchar>(p->data, p->data + p->dataLength)) << c.what;
        enet_packet_destroy(p);
    }
    // a whole file in one reliable packet, larger than one growth step; an empty file sends nothing
    stream *empty = opentempfile("empty", "w+b"), *file = opentempfile("file", "w+b");
    ASSERT_TRUE(empty && file);
    std::vector<uchar> body(12000);
    // As 7 is odd, i * 7 + 3 runs through all 256 byte values before it repeats, so a lost or
    // shifted byte shows up in the comparison.
    for(size_t i = 0; i < body.size(); i++) body[i] = uchar(i * 7 + 3);
    file->write(body.data(), int(body.size()));
    // The empty file goes first: if it did make a packet, that packet would arrive before the real
    // one and fail the checks below.
    sendfile(cn, 2, empty, "ri", MSG_MAP_DATA);
    sendfile(cn, 2, file, "rilsq", MSG_MAP_DATA, "m");
    // The streams are closed before the client has received anything, so sendfile must have read
    // the contents into the packet by the time it returns.
    delete empty;
    delete file;
    int chan = -1;
    ENetPacket *p = s.receive(&chan);
    ASSERT_TRUE(p);
    EXPECT_EQ(2, chan);
    EXPECT_TRUE(p->flags & ENET_PACKET_FLAG_RELIABLE);
    // The l in the format writes the file's length without an argument: 12000 is 0x2EE0, hence
    // 0x80, 0xE0, 0x2E. Then come the string with its closing zero and the raw file.
    std::vector<uchar> expect = { uchar(MSG_MAP_DATA), 0x80, 0xE0, 0x2E, 'm', 0x00 };
    expect.insert(expect.end(), body.begin(), body.end());
    EXPECT_TRUE(expect == std::vector<uchar>(p->data, p->data + p->dataLength)) << p->dataLength;
    enet_packet_destroy(p);

    // the slot goes and the next connection takes its number again
    disconnect_client(cn, DISC_KICKED);
    EXPECT_FALSE(getclientinfo(cn));
    EXPECT_FALSE(getclientpeer(cn));
    EXPECT_EQ(0u, getclientip(cn));
    // Numbers outside the slot list give NULL as well, both below it and far above it.
    EXPECT_FALSE(getclientinfo(-1));
    EXPECT_FALSE(getclientinfo(1 << 20));
}

TEST(ServerHost, ALocalOnlyModeRefusesRemotePlayers)
{
    int saved = server::gamemode;
    server::gamemode = -1;
    ASSERT_TRUE(m_local(server::gamemode));
    loopbackserver s;
    // listen() and not start(), since start() would replace the local mode with mode 0 and the
    // player would be let in.
    ASSERT_TRUE(s.listen());
    int reason = -1;
    for(enet_uint32 start = enet_time_get(); reason < 0 && enet_time_get() - start < 10000;)
    {
        serverslice(false, 0);
        ENetEvent e;
        if(enet_host_service(s.client, &e, 5) <= 0) continue;
        // ENet hands over the server's disconnect reason as the event's data. If ten seconds pass
        // without one, reason stays -1 and the check after the loop fails.
        if(e.type == ENET_EVENT_TYPE_DISCONNECT) reason = int(e.data);
        // nothing, not even the connect information, reaches a refused player
        EXPECT_NE(ENET_EVENT_TYPE_RECEIVE, e.type);
        if(e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    }
    // The destructor restores only a mode that start() saved, so this test has to put its own
    // back.
    server::gamemode = saved;
    EXPECT_EQ(DISC_PRIVATE, reason);
    EXPECT_TRUE(server::connects.empty());
}

TEST(ServerHost, ListenCommandsRefuseTheWrongState)
{
    execute("stoplistenserver");
    // The newest console line is at index 0.
    EXPECT_STREQ("listen server is not running", conlines[0].line);
    loopbackserver s;
    ASSERT_TRUE(s.start());
    execute("startlistenserver");
    EXPECT_STREQ("listen server is already running", conlines[0].line);
    execute("stoplistenserver");
    EXPECT_STREQ("listen server stopped", conlines[0].line);
    EXPECT_FALSE(serverhost);
}

// the local player may send the codes only a server sends: one with a size reaches the
// others as it came, one without a size ends its packet; a remote player's costs it the connection
TEST(ServerHost, ServerCodesOfTheLocalPlayerAreRelayedBySize)
{
    loopbackserver s;
    ASSERT_TRUE(s.start());
    // The client is a bare ENet peer with no game code behind it, so its introduction is put
    // together by hand. ENet copies the bytes into the packet, which leaves the buffer free for
    // reuse below.
    vector<uchar> bytes;
    putint(bytes, MSG_INTRO);
    sendstring("peer", bytes);
    sendstring("", bytes);
    putint(bytes, 0);
    enet_peer_send(s.peer, CHAN_MESSAGES, enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE));
    // welcomed, so the world-state cycles reach it
    bool welcomed = false;
    while(!welcomed)
    {
        ENetPacket *p = s.receive(NULL);
        ASSERT_TRUE(p) << "no welcome";
        welcomed = p->dataLength && p->data[0] == MSG_WELCOME;
        enet_packet_destroy(p);
    }
    localconnect();
    ASSERT_TRUE(haslocalclients());
    int local = game::player1->clientnum;
    ASSERT_GE(local, 0);
    // found() tells the blocks apart by client number, so the two players must not share one.
    ASSERT_NE(s.cn, local);

    // what the peer heard inside the local player's blocks
    vector<uchar> heard;
    // Looks at every offset for a block header: the code, the local player's number, then the
    // length of what follows. Trying each offset avoids having to parse the other messages in
    // between. The search stops at the block's length or at the end of the bytes, whichever is
    // nearer, since a chance match may claim a length that is not there.
    auto found = [&](const std::vector<uchar> &want) {
        for(int i = 0; i + 2 < heard.length(); i++)
        {
            if(heard[i] != MSG_CLIENT_MESSAGES || heard[i + 1] != local) continue;
            ucharbuf p(heard.getbuf() + i + 2, heard.length() - i - 2);
            int len = int(getuint(p));
            const uchar *b = p.buf + p.len;
            for(int j = 0; j + int(want.size()) <= min(len, p.remaining()); j++)
                if(!memcmp(b + j, want.data(), want.size())) return true;
        }
        return false;
    };
    // Serves both hosts and collects the message channel's bytes until found() succeeds or ten
    // seconds pass. heard is not emptied between calls, so a sequence must differ from those
    // sought earlier or it would be found at once.
    auto hears = [&](const std::vector<uchar> &want) {
        for(enet_uint32 start = enet_time_get(); enet_time_get() - start < 10000;)
        {
            if(found(want)) return true;
            serverslice(false, 0);
            ENetEvent e;
            if(enet_host_service(s.client, &e, 5) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            {
                if(e.channelID == CHAN_MESSAGES) heard.put(e.packet->data, int(e.packet->dataLength));
                enet_packet_destroy(e.packet);
            }
        }
        return false;
    };

    struct relayed { const char *what; std::vector<uchar> bytes; };
    const relayed cases[] =
    {
        { "damage", { MSG_DAMAGE, 1, 2, 3, 4, 5 } },
        { "time left", { MSG_TIME_LEFT, 42 } },
        { "current master", { MSG_CURRENT_MASTER, 0, 1, 2 } },
        { "a sound, which any player may send", { MSG_SOUND, 9 } },
    };
    for(const relayed &c : cases)
    {
        bytes.setsize(0);
        // Values this small take one byte each in putint, so the same list serves as the message
        // and as the bytes expected back.
        for(uchar b : c.bytes) putint(bytes, b);
        packetbuf p(64, ENET_PACKET_FLAG_RELIABLE);
        p.put(bytes.getbuf(), bytes.length());
        // This hands the packet straight to the server; addmsg and c2sinfo below go through the
        // game's own message queue instead.
        localclienttoserver(CHAN_MESSAGES, p.finalize());
        EXPECT_TRUE(hears(c.bytes)) << c.what;
    }
    // a text the server would send ends the packet: the sound after it goes nowhere
    game::addmsg(MSG_SERVER_MESSAGE, "rs", "from the host");
    // This sound shares a packet with the text before it, as c2sinfo sends what has been queued so
    // far. The sound 78 follows in a packet of its own.
    game::addmsg(MSG_SOUND, "ri", 77);
    game::c2sinfo(true);
    game::addmsg(MSG_SOUND, "ri", 78);
    game::c2sinfo(true);
    // Waiting for the later sound first makes the next check sound: once 78 has arrived, 77 would
    // have arrived too if it had been relayed.
    EXPECT_TRUE(hears({ MSG_SOUND, 78 }));
    EXPECT_FALSE(found({ MSG_SOUND, 77 }));
    EXPECT_TRUE(haslocalclients());

    // the same damage from the peer
    bytes.setsize(0);
    // The cast gives every element the type int; a braced list of an enum value and ints has no
    // single type for the loop to use.
    for(int v : { int(MSG_DAMAGE), 1, 2, 3, 4, 5 }) putint(bytes, v);
    enet_peer_send(s.peer, CHAN_MESSAGES, enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE));
    int reason = -1;
    for(enet_uint32 start = enet_time_get(); reason < 0 && enet_time_get() - start < 10000;)
    {
        serverslice(false, 0);
        ENetEvent e;
        if(enet_host_service(s.client, &e, 5) <= 0) continue;
        if(e.type == ENET_EVENT_TYPE_DISCONNECT) reason = int(e.data);
        if(e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    }
    EXPECT_EQ(DISC_BAD_MESSAGE, reason);
    // The destructor kicks only remote players, so the local one has to leave here.
    localdisconnect(true);
}

TEST(ServerHost, ABusyPortLeavesTheLocalGame)
{
    // a socket of our own holds the game port, then the information port
    for(int held = 0; held < 2; held++)
    {
        // Each round takes a fresh port. The information port is the one above the game port, so
        // adding held picks which of the two is occupied.
        int port = loopbackport();
        ASSERT_TRUE(port);
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port + held));
        ASSERT_EQ(0, bind(fd, (sockaddr *)&a, sizeof(a)));
        setsvar("serverip", "127.0.0.1");
        setvar("serverport", port);
        // A start that fails must not count as a registration, so this time has to come through
        // unchanged.
        int lastmaster = lastupdatemaster;
        execute("startlistenserver");
        EXPECT_STREQ(held ? "could not create server info socket" : "could not create server host", conlines[0].line);
        // In the second round the game port itself is free, so a host could be opened; none may
        // remain once the information socket has failed.
        EXPECT_FALSE(serverhost);
        EXPECT_EQ(lastmaster, lastupdatemaster);
        close(fd);
    }
    setsvar("serverip", "");
    setvar("serverport", 28785);
}

// A master on 127.0.0.1 that answers each registration and hangs up: the
// server asks again at once the first time, then no sooner than a minute after
// its last registration, and says the success once. The clock is the test's.
struct hangingmaster
{
    // port stays 0 if the constructor could not bind or listen, so a test can assert on it.
    int lfd = -1, port = 0, answered = 0;
    hangingmaster()
    {
        lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        // With the port left at 0 the system picks a free one, which getsockname then reads back.
        if(bind(lfd, (sockaddr *)&a, sizeof(a)) || listen(lfd, 8)) return;
        getsockname(lfd, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
        // accept must return at once when nobody is waiting: the server runs on this same thread,
        // and a blocked accept would keep it from ever connecting.
        fcntl(lfd, F_SETFL, O_NONBLOCK);
    }
    ~hangingmaster() { if(lfd >= 0) close(lfd); }
    // slices run until cond holds, up to ten seconds of real time
    template<class F> static bool slicesuntil(F cond)
    {
        for(enet_uint32 start = enet_time_get(); enet_time_get() - start < 10000;)
        {
            serverslice(false, 1);
            if(cond()) return true;
        }
        return cond();
    }
    // takes the next connection, reads its registration, answers and hangs up
    bool answer()
    {
        int fd = -1;
        if(!slicesuntil([&]() { return (fd = accept(lfd, NULL, NULL)) >= 0; })) return false;
        // On Linux an accepted socket does not take over the listener's O_NONBLOCK, so it is set
        // again for the reads below.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        char line[64];
        size_t n = 0;
        // The line may arrive in pieces, so reads are added up until the newline is there. One
        // byte of the buffer is kept back for the closing zero.
        slicesuntil([&]() { ssize_t k = read(fd, line + n, sizeof(line) - 1 - n); if(k > 0) n += size_t(k); return memchr(line, '\n', n) != NULL; });
        line[n] = '\0';
        bool ok = !strncmp(line, "regserv ", 8) && write(fd, "succreg\n", 8) == 8;
        close(fd);
        answered++;
        return ok;
    }
};

TEST(ServerHost, AMasterThatHangsUpIsAskedAgainOnceThenOnceAMinute)
{
    loopbackserver s;
    ASSERT_TRUE(s.listen());
    hangingmaster m;
    ASSERT_TRUE(m.port);
    setsvar("mastername", "127.0.0.1");
    // The master is set after listen(), because listen() turns updatemaster off.
    setvar("masterport", m.port);
    setvar("updatemaster", 1);
    int oldmillis = totalmillis;
    totalmillis = 1000;
    lastupdatemaster = 0;
    clearconsole();
    // Moves the clock and runs one slice, so what the server does at exactly that time can be read
    // from lastupdatemaster.
    auto at = [&](int t) { totalmillis = t; serverslice(false, 0); };
    // lastupdatemaster going back to 0 shows that the server has seen the hang-up and has not
    // asked again.
    auto closed = [&]() { return hangingmaster::slicesuntil([]() { return !lastupdatemaster; }); };

    at(1000);
    EXPECT_EQ(1000, lastupdatemaster);
    ASSERT_TRUE(m.answer());
    // the hang-up is seen in a later slice, which registers at once
    totalmillis = 2000;
    ASSERT_TRUE(hangingmaster::slicesuntil([]() { return lastupdatemaster == 2000; }));
    ASSERT_TRUE(m.answer());
    ASSERT_TRUE(closed());
    // The last registration was at 2000, so at 61999 the minute is one millisecond short, and at
    // 62000 it is full.
    at(2000 + 59999);
    EXPECT_EQ(0, lastupdatemaster) << "registered again within a minute";
    at(2000 + 60000);
    EXPECT_EQ(2000 + 60000, lastupdatemaster);
    ASSERT_TRUE(m.answer());
    ASSERT_TRUE(closed());
    at(2000 + 60000 + 30000);
    EXPECT_EQ(0, lastupdatemaster);
    // a link that lived past the minute is asked again at once when it goes
    at(2000 + 120000);
    EXPECT_EQ(2000 + 120000, lastupdatemaster);
    // The link opened at 122000 and is answered and closed at 192000. That is 70 seconds, more
    // than the minute, so the new request comes at the same clock time.
    totalmillis = 2000 + 190000;
    ASSERT_TRUE(m.answer());
    ASSERT_TRUE(hangingmaster::slicesuntil([]() { return lastupdatemaster == 2000 + 190000; }));
    ASSERT_TRUE(m.answer());
    // The registrations at 1000, 2000, 62000, 122000 and 192000 were each answered, yet the
    // success stands in the console once.
    EXPECT_EQ(5, m.answered);
    int said = 0;
    loopv(conlines) if(!strcmp(conlines[i].line, "master server registration succeeded")) said++;
    EXPECT_EQ(1, said);

    // another master is news: asked at once, its success said again
    ASSERT_TRUE(closed());
    hangingmaster other;
    setvar("masterport", other.port);
    // Only ten seconds have passed since the registration at 192000, so it is the changed port
    // that lifts the one-minute wait.
    at(2000 + 200000);
    EXPECT_EQ(2000 + 200000, lastupdatemaster);
    ASSERT_TRUE(other.answer());
    ASSERT_TRUE(hangingmaster::slicesuntil([]() { return !strcmp(conlines[0].line, "master server registration succeeded"); }));

    // The destructor does not touch the master's settings or the clock, so they are put back here.
    // A registration time taken from the test's clock would mean nothing on the real one.
    setsvar("mastername", "");
    setvar("updatemaster", 0);
    setvar("masterport", 28787);
    lastupdatemaster = 0;
    totalmillis = oldmillis;
}

TEST(ServerOptions, SetTheirVariablesAsAScriptWould)
{
    struct optcase { const char *arg, *var; int value; };
    // Zero falls back to the default for -c and -j, -g40 is cut to the limit of 32, and -m without
    // a name turns registration off. That last one comes after the -m with a name, so the name is
    // empty again at the end.
    const optcase cases[] =
    {
        { "-c20", "maxclients", 20 }, { "-c0", "maxclients", 8 }, { "-j0", "serverport", 28785 },
        { "-j40000", "serverport", 40000 }, { "-u1000", "serveruprate", 1000 },
        { "-mmaster.test.invalid", "updatemaster", 1 }, { "-m", "updatemaster", 0 },
        { "-o1", "publicserver", 1 }, { "-g40", "serverbotlimit", 32 }, { "-g3", "serverbotlimit", 3 },
    };
    for(const optcase &c : cases)
    {
        char arg[64];
        // The host's serveroption takes a writable string, so each literal is copied first.
        copystring(arg, c.arg, sizeof(arg));
        // An option belongs either to the host or to the game server; the second is asked only if
        // the first does not know it.
        EXPECT_TRUE(serveroption(arg) || server::serveroption(arg)) << c.arg;
        EXPECT_EQ(c.value, getvar(c.var)) << c.arg;
        if(!strcmp(c.arg, "-g40")) { EXPECT_STREQ("valid range for serverbotlimit is 0..32", conlines[0].line); }
    }
    EXPECT_STREQ("", mastername);
    setvar("maxclients", 8);
    setvar("serverport", 28785);
    setvar("serveruprate", 0);
    setvar("serverbotlimit", 8);

    struct maskcase { int pub, mask; };
    // The list ends with 0, so publicserver does not stay at one of the other values.
    for(const maskcase &m : { maskcase{ 1, 3 }, maskcase{ 2, 0x1007 }, maskcase{ 0, 0x100F } })
    {
        char arg[8];
        formatstring(arg, "-o%d", m.pub);
        ASSERT_TRUE(server::serveroption(arg));
        EXPECT_EQ(m.mask, server::mastermask) << arg;
    }

    // passwords reach their settings and never the console
    int lines = conlines.length();
    EXPECT_TRUE(server::serveroption("-ysecret1"));
    EXPECT_TRUE(server::serveroption("-padmin2"));
    EXPECT_TRUE(server::serveroption("-nMy Server"));
    EXPECT_STREQ("secret1", server::serverpass);
    EXPECT_STREQ("admin2", server::adminpass);
    EXPECT_STREQ("My Server", server::serverdesc);
    // New lines come in at the front, so the first conlines.length() - lines entries are those
    // added since the count was taken.
    for(int i = 0; i < conlines.length() - lines; i++)
    {
        EXPECT_FALSE(strstr(conlines[i].line, "secret1"));
        EXPECT_FALSE(strstr(conlines[i].line, "admin2"));
    }
    setsvar("serverpass", "");
    setsvar("adminpass", "");
    setsvar("serverdesc", "");

    char bad[] = "-x1";
    EXPECT_FALSE(serveroption(bad));
    EXPECT_FALSE(server::serveroption("-x1"));
    vector<const char *> args;
    args.add("-x1");
    // Neither serveroption knows -x, so the option reaches the game's parser, which reports it.
    game::parseoptions(args);
    EXPECT_STREQ("unknown command-line option: -x1", conlines[0].line);
}

TEST(ServerOptions, PortsAndCompatibility)
{
    // -1 asks for the default port. Given the other port of the pair, each function steps to its
    // own: 28786 leads back to 28785, and 28785 on to 28786.
    EXPECT_EQ(28785, server::serverport(-1));
    EXPECT_EQ(28785, server::serverport(28786));
    EXPECT_EQ(28786, server::serverinfoport(-1));
    EXPECT_EQ(28786, server::serverinfoport(28785));
    EXPECT_EQ(28784, server::laninfoport());
    EXPECT_EQ(28787, server::masterport());
    EXPECT_EQ(3, server::reserveclients());
    EXPECT_EQ(3, server::numchannels());
    const char *master = server::defaultmaster();
    size_t n = strlen(master);
    // The .invalid domain is reserved and never resolves, so the default name leads to no real
    // host.
    EXPECT_TRUE(n > 8 && !strcmp(master + n - 8, ".invalid")) << master;
    vector<int> attr;
    // An empty attribute list must be refused before its first entry is read; after that the first
    // entry has to equal the protocol version.
    EXPECT_FALSE(server::servercompatible(NULL, NULL, NULL, 0, attr, 0));
    attr.add(257);
    EXPECT_FALSE(server::servercompatible(NULL, NULL, NULL, 0, attr, 0));
    attr[0] = PROTOCOL_VERSION;
    EXPECT_TRUE(server::servercompatible(NULL, NULL, NULL, 0, attr, 0));
}

namespace
{
    // connected local records in the client list; they go when the test ends
    struct recordset
    {
        // The records this set owns. They are deleted from here even if a test has already taken
        // them out of server::clients.
        vector<server::clientinfo *> made;

        // a player who left in an earlier test of the process left a score
        recordset() { server::scores.shrink(0); }

        // Makes a record that counts as a connected local player without any connection behind it.
        // A nonzero aitype makes it a bot.
        server::clientinfo *add(const char *name, int cn, int aitype = 0)
        {
            server::clientinfo *ci = new server::clientinfo;
            ci->clientnum = cn;
            ci->local = true;
            ci->connected = true;
            ci->state.aitype = aitype;
            copystring(ci->name, name);
            server::clients.add(ci);
            made.add(ci);
            return ci;
        }

        ~recordset()
        {
            loopv(made) { server::clients.removeobj(made[i]); delete made[i]; }
            server::scores.shrink(0);
        }
    };
}

TEST(ServerRecords, ScoresComeBackForTheSameNameAndAddress)
{
    recordset rs;
    server::clientinfo *first = rs.add("alice", 0);
    server::gamestate &gs = first->state;
    gs.maxhealth = 150; gs.frags = 7; gs.flags = 2; gs.deaths = 3; gs.teamkills = 1;
    gs.shotdamage = 900; gs.damage = 400; gs.timeplayed = 60000; gs.effectiveness = 5.5f;
    // saving counts the time since the last count: none, on whatever clock an earlier test left
    gs.lasttimeplayed = lastmillis;

    // while alice is still connected, her second connection reads her current score
    server::clientinfo *second = rs.add("alice", 1);
    ASSERT_TRUE(server::restorescore(second));
    EXPECT_EQ(7, second->state.frags);
    // The fresh record's health follows the restored maximum of 150; further down, a health set to
    // 50 beforehand is kept.
    EXPECT_EQ(150, second->state.health);
    // Reading the score of a player who is still connected stores nothing; only savescore below
    // adds an entry.
    EXPECT_EQ(0, server::scores.length());

    server::savescore(first);
    // Both records have to leave the list, or the next restorescore would find a connected alice
    // and the saved entry would go untested.
    server::clients.removeobj(first);
    server::clients.removeobj(second);
    ASSERT_EQ(1, server::scores.length());

    server::clientinfo *back = rs.add("alice", 2);
    back->state.health = 50;
    ASSERT_TRUE(server::restorescore(back));
    const server::gamestate &r = back->state;
    EXPECT_EQ(50, r.health);
    EXPECT_EQ(150, r.maxhealth);
    EXPECT_EQ(7, r.frags); EXPECT_EQ(2, r.flags); EXPECT_EQ(3, r.deaths); EXPECT_EQ(1, r.teamkills);
    EXPECT_EQ(900, r.shotdamage); EXPECT_EQ(400, r.damage); EXPECT_EQ(60000, r.timeplayed);
    EXPECT_FLOAT_EQ(5.5f, r.effectiveness);

    EXPECT_FALSE(server::restorescore(rs.add("bob", 3)));
    // a remote record without an address has no score at all
    server::clientinfo *noaddr = rs.add("alice", 4);
    noaddr->local = false;
    // Even with true as the second argument, no entry is made for it.
    EXPECT_FALSE(server::findscore(noaddr, true));
}

TEST(ServerRecords, NamesRanksAndCounts)
{
    recordset rs;
    server::clientinfo *a = rs.add("alice", 0), *b1 = rs.add("bob", 1), *b2 = rs.add("bob", 2);
    server::clientinfo *empty = rs.add("", 3), *bot = rs.add("alice", 130, 1);
    // A name is followed by the client number when another client shares it or when it is empty. A
    // bot's number stands in square brackets, a player's in round ones.
    EXPECT_STREQ("alice \fs\f5(0)\fr", server::colorname(a));
    EXPECT_STREQ("bob \fs\f5(1)\fr", server::colorname(b1));
    EXPECT_STREQ(" \fs\f5(3)\fr", server::colorname(empty));
    EXPECT_STREQ("alice \fs\f5[130]\fr", server::colorname(bot));
    EXPECT_STREQ("carol", server::colorname(a, "carol"));
    // three results hold at once
    const char *x = server::colorname(b1), *y = server::colorname(b2), *z = server::colorname(bot);
    EXPECT_STREQ("bob \fs\f5(1)\fr", x);
    EXPECT_STREQ("bob \fs\f5(2)\fr", y);
    EXPECT_STREQ("alice \fs\f5[130]\fr", z);

    b2->state.state = ES_SPECTATOR;
    // Of the five records, leaving out the bot gives 4, and leaving out the spectator b2 as well
    // gives 3. The last flag brings b2 back in. The fourth call leaves out only client 0, so the
    // bot counts.
    EXPECT_EQ(4, server::numclients(-1, false, true, false));
    EXPECT_EQ(3, server::numclients(-1, true, true, false));
    EXPECT_EQ(4, server::numclients(-1, true, true, true));
    EXPECT_EQ(4, server::numclients(0, false, false, false));

    a->state.effectiveness = 10; a->state.timeplayed = 1000;
    b1->state.effectiveness = 30; b1->state.timeplayed = 1000;
    bot->state.effectiveness = 99; bot->state.timeplayed = -1;
    float rank;
    // The rank is effectiveness over time played: 30 / 1000 = 0.03 for the first bob against 0.01
    // for alice. The bot's 99 would win by far, but its time of -1 keeps it out.
    EXPECT_EQ(b1, server::choosebestclient(rank));
    EXPECT_FLOAT_EQ(0.03f, rank);
}

TEST(ServerRecords, RespawnKeepsStateLivesAndScores)
{
    server::gamestate gs;
    EXPECT_EQ(ES_DEAD, gs.state);
    EXPECT_EQ(GUN_PISTOL, gs.gunselect);
    EXPECT_EQ(-1, gs.lastspawn);
    gs.state = ES_ALIVE; gs.lifesequence = 5; gs.frags = 4; gs.rockets.numprojs = 2;
    gs.maxhealth = 120; gs.health = 3; gs.armour = 50; gs.gunselect = GUN_RIFLE; gs.ammo[GUN_RIFLE] = 9;
    gs.o = vec(1, 2, 3); gs.lastspawn = 100; gs.lastshot = 7;
    gs.respawn();
    // Health comes back to the player's own maximum, here 120, not to a fixed number.
    EXPECT_EQ(120, gs.health);
    EXPECT_EQ(0, gs.armour);
    EXPECT_EQ(GUN_PISTOL, gs.gunselect);
    EXPECT_EQ(0, gs.ammo[GUN_RIFLE]);
    EXPECT_EQ(1, gs.ammo[GUN_FIST]);
    EXPECT_EQ(-1e10f, gs.o.x);
    EXPECT_EQ(-1, gs.lastspawn);
    EXPECT_EQ(0, gs.lastshot);
    // From here on come the values that outlast a life: the state, the life counter, the score,
    // and the rockets, which may still be in flight when their owner respawns.
    EXPECT_EQ(ES_ALIVE, gs.state);
    EXPECT_EQ(5, gs.lifesequence);
    EXPECT_EQ(4, gs.frags);
    EXPECT_EQ(2, gs.rockets.numprojs);
}

// the server slice registers again once an hour has passed, on the clock it is given
TEST(ServerHost, RegistrationIsRepeatedHourly)
{
    loopbackserver s;
    ASSERT_TRUE(s.listen());
    int fds[2];
    // A socket pair takes the place of the link to the master: the server gets one end, and the
    // test reads at the other what the server sends.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    setsvar("mastername", "127.0.0.1");
    setvar("updatemaster", 1);
    usemastersocket(fds[0]);
    fixedstring want;
    formatstring(want, "regserv %d\n", serverport);
    char got[64];
    // Returns what has arrived since the last call, or an empty string if there is nothing; the
    // non-blocking end keeps read from waiting.
    auto sent = [&]() { ssize_t n = read(fds[1], got, sizeof(got) - 1); got[n > 0 ? n : 0] = '\0'; return (const char *)got; };

    int oldmillis = totalmillis;
    totalmillis = 1000;
    lastupdatemaster = 0;
    // Two slices run at each step, since a request made in one may be written out only in the
    // next.
    serverslice(false, 0);
    serverslice(false, 0);
    EXPECT_STREQ(want, sent());
    struct step { int at; bool again; };
    // The hour must be exceeded, not just reached: after the registration at 1000, nothing happens
    // at 3601000 and the next one comes at 3601001. The following hour counts from there, so the
    // last step is 1000 + 2 * 3600001.
    static const step steps[] = { { 1000 + 3600000, false }, { 1000 + 3600001, true }, { 1000 + 3600001 + 3600000, false }, { 1000 + 2 * 3600001, true } };
    for(const step &st : steps)
    {
        totalmillis = st.at;
        serverslice(false, 0);
        serverslice(false, 0);
        EXPECT_STREQ(st.again ? (const char *)want : "", sent()) << st.at;
    }
    // With the test's end closed, one more slice lets the server notice the hang-up before the
    // settings and the clock go back.
    close(fds[1]);
    serverslice(false, 0);
    setsvar("mastername", "");
    setvar("updatemaster", 0);
    lastupdatemaster = 0;
    totalmillis = oldmillis;
}
