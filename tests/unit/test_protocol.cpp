// The packet codec's byte forms on its three targets, the packet buffer and
// the message vocabulary the server checks client messages against.
#include <gtest/gtest.h>
#include "game.h"

namespace
{
    // One value and its encoding: only the first len entries of bytes count. Five bytes hold the
    // longest form, a marker plus 32 bits.
    struct coded { int n; int len; uchar bytes[5]; };

    // encodes with one writer on all three targets; they must agree byte for byte
    template<class F> void expectbytes(F write, const uchar *bytes, int len, const char *what)
    {
        // Sixteen bytes leave room for the longest form checked here, five bytes. write runs three
        // times, once for each target, so it must put the same bytes each time.
        uchar raw[16];
        ucharbuf b(raw, sizeof(raw));
        packetbuf p(NET_BUFFER_SIZE);
        vector<uchar> v;
        write(b); write(p); write(v);
        // A wrong length returns from this helper before the compares below, so memcmp doesn't run
        // past what a target wrote.
        ASSERT_EQ(len, b.length()) << what;
        ASSERT_EQ(len, p.length()) << what;
        ASSERT_EQ(len, v.length()) << what;
        EXPECT_EQ(0, memcmp(bytes, raw, len)) << what;
        EXPECT_EQ(0, memcmp(bytes, p.buf, len)) << what;
        EXPECT_EQ(0, memcmp(bytes, v.getbuf(), len)) << what;
    }
}

TEST(Codec, IntsInOneThreeOrFiveBytes)
{
    // One byte covers -126 to 127. Its patterns 0x80 and 0x81 would be -128 and -127, but they
    // mark a 16-bit or a 32-bit value to follow, low byte first. So -127 already takes three
    // bytes, and 300 = 0x012C becomes 80 2C 01.
    const coded cases[] =
    {
        { 0, 1, { 0x00 } }, { 127, 1, { 0x7F } }, { -126, 1, { 0x82 } }, { -1, 1, { 0xFF } },
        { -127, 3, { 0x80, 0x81, 0xFF } }, { 128, 3, { 0x80, 0x80, 0x00 } }, { 300, 3, { 0x80, 0x2C, 0x01 } },
        { -300, 3, { 0x80, 0xD4, 0xFE } }, { 32767, 3, { 0x80, 0xFF, 0x7F } }, { -32768, 3, { 0x80, 0x00, 0x80 } },
        { 32768, 5, { 0x81, 0x00, 0x80, 0x00, 0x00 } }, { 100000, 5, { 0x81, 0xA0, 0x86, 0x01, 0x00 } },
        { INT_MIN, 5, { 0x81, 0x00, 0x00, 0x00, 0x80 } },
    };
    for(const coded &c : cases)
    {
        expectbytes([&](auto &t) { putint(t, c.n); }, c.bytes, c.len, "putint");
        // The reader gets exactly len bytes: a decoder taking one too many sets the over-read
        // flag, one taking too few leaves some remaining.
        ucharbuf r(const_cast<uchar *>(c.bytes), c.len);
        EXPECT_EQ(c.n, getint(r));
        EXPECT_FALSE(r.overread()) << c.n;
        EXPECT_EQ(0, r.remaining()) << c.n;
    }
}

TEST(Codec, UintsInSevenBitGroups)
{
    // decoded stands apart from c.n because not every int survives. Three groups of 7 bits and a
    // full last byte carry 29 bits, and the top one, bit 28, is spread upward as a sign. So -1
    // returns intact, while 0x10000000 ends in the byte 0x80 and comes back as 0xF0000000,
    // -268435456.
    struct ucoded { coded c; int decoded; };
    const ucoded cases[] =
    {
        { { 127, 1, { 0x7F } }, 127 }, { { 128, 2, { 0x80, 0x01 } }, 128 }, { { 300, 2, { 0xAC, 0x02 } }, 300 },
        { { 16383, 2, { 0xFF, 0x7F } }, 16383 }, { { 16384, 3, { 0x80, 0x80, 0x01 } }, 16384 },
        { { 0x1FFFFF, 3, { 0xFF, 0xFF, 0x7F } }, 0x1FFFFF }, { { 0x200000, 4, { 0x80, 0x80, 0x80, 0x01 } }, 0x200000 },
        { { 0x0FFFFFFF, 4, { 0xFF, 0xFF, 0xFF, 0x7F } }, 0x0FFFFFFF }, { { -1, 4, { 0xFF, 0xFF, 0xFF, 0xFF } }, -1 },
        { { 0x10000000, 4, { 0x80, 0x80, 0x80, 0x80 } }, -268435456 },
    };
    for(const ucoded &u : cases)
    {
        expectbytes([&](auto &t) { putuint(t, u.c.n); }, u.c.bytes, u.c.len, "putuint");
        ucharbuf r(const_cast<uchar *>(u.c.bytes), u.c.len);
        EXPECT_EQ(u.decoded, getuint(r)) << u.c.n;
        EXPECT_EQ(0, r.remaining()) << u.c.n;
    }
}

TEST(Codec, FloatsAndShortReads)
{
    // IEEE bit patterns, low byte first: 1.0 is 0x3F800000 and -10.0 is 0xC1200000.
    const uchar one[4] = { 0x00, 0x00, 0x80, 0x3F }, neg[4] = { 0x00, 0x00, 0x20, 0xC1 };
    expectbytes([](auto &t) { putfloat(t, 1.0f); }, one, 4, "putfloat 1");
    expectbytes([](auto &t) { putfloat(t, -10.0f); }, neg, 4, "putfloat -10");
    ucharbuf r(const_cast<uchar *>(neg), 4);
    EXPECT_EQ(-10.0f, getfloat(r));
    EXPECT_FALSE(r.overread());

    // two bytes left: they are the low ones, the missing two count as 0
    uchar part[2] = { 0x00, 0x80 };
    ucharbuf pr(part, 2);
    float f = getfloat(pr);
    // The value is a denormal near 4.6e-41, so the test compares its bits, copied out with memcpy
    // to respect the aliasing rules.
    uint bits;
    memcpy(&bits, &f, 4);
    EXPECT_EQ(0x8000U, bits);
    EXPECT_TRUE(pr.overread());

    // Reading nothing gives 0, the same as a real 0; only the flag tells them apart.
    ucharbuf empty(part, 0);
    EXPECT_EQ(0, getint(empty));
    EXPECT_TRUE(empty.overread());
    // The marker 0x80 promises two bytes and one is there: 0x05 becomes the low byte, the high one
    // counts as 0, giving 5.
    uchar cut[2] = { 0x80, 0x05 };
    ucharbuf c(cut, 2);
    EXPECT_EQ(5, getint(c));
    EXPECT_TRUE(c.overread());

    // a full bounded buffer keeps what fits and says so
    uchar small[3];
    ucharbuf w(small, 3);
    putfloat(w, 1.0f);
    EXPECT_EQ(3, w.length());
    EXPECT_TRUE(w.overwrote());
}

TEST(Codec, StringsAndTheirLimits)
{
    // Each character travels as an int and a 0 ends the string. Here the char 0x80 goes out as
    // -128, which needs the three-byte form 80 80 FF.
    const uchar none[1] = { 0x00 }, marks[5] = { 0x61, 0x80, 0x80, 0xFF, 0x00 };
    expectbytes([](auto &t) { sendstring("", t); }, none, 1, "empty");
    expectbytes([](auto &t) { sendstring("a\x80", t); }, marks, 5, "marker byte");
    char text[8];
    ucharbuf m(const_cast<uchar *>(marks), 5);
    getstring(text, m, sizeof(text));
    EXPECT_STREQ("a\x80", text);

    // a short destination: three letters, the rest stays for the caller
    uchar six[7];
    ucharbuf w(six, 7);
    sendstring("abcdef", w);
    ucharbuf r(six, 7);
    getstring(text, r, 4);
    EXPECT_STREQ("abc", text);
    // The fourth letter was read as well and gave its place to the terminator, so reading goes on
    // at 'e', not 'd'.
    EXPECT_EQ('e', getint(r));
    EXPECT_EQ('f', getint(r));
    EXPECT_EQ(0, getint(r));
    EXPECT_FALSE(r.overread());

    // no terminator before the end: what was read, without the over-read flag
    ucharbuf open(six, 3);
    getstring(text, open, sizeof(text));
    EXPECT_STREQ("abc", text);
    EXPECT_FALSE(open.overread());
}

TEST(Codec, FilterText)
{
    struct filtercase { const char *src; bool whitespace; int len; const char *out; };
    // A \f takes the character after it along, except at the end of the text, where there is none
    // to skip. Bytes outside printable ASCII are dropped, and whitespace stays only when asked
    // for. len limits the characters written, not counting the terminator.
    const filtercase cases[] =
    {
        { "\f3red name", false, 259, "redname" },
        { "\f3red name", true, 259, "red name" },
        { "a\tb\nc\rd\ve", true, 259, "a\tb\nc\rd\ve" },
        { "a\tb\nc\rd\ve f", false, 259, "abcdef" },
        { "caf\xc3\xa9\x80\xff!", true, 259, "caf!" },
        { "\x01x\x7fy\x1b", true, 259, "xy" },
        { "longprintable", true, 4, "long" },
        { "end\f", true, 259, "end" },
        { "\f", true, 259, "" },
        { "abc", true, 0, "" },
    };
    for(const filtercase &c : cases)
    {
        char dst[300];
        // Nonzero filler makes a missing terminator show as extra X characters; zeros already in
        // place would hide it.
        memset(dst, 'X', sizeof(dst));
        filtertext(dst, c.src, c.whitespace, c.len);
        EXPECT_STREQ(c.out, dst) << c.src;
    }
    // Filtering in place works because characters are only dropped: the write position can't
    // overtake the read position.
    char inplace[] = "\f2ab cd\xe9";
    filtertext(inplace, inplace, false, 15);
    EXPECT_STREQ("abcd", inplace);
    // The result keeps its space, so whitespace is allowed by default.
    char dflt[] = "x y\f1z";
    filtertext(dflt, dflt);
    EXPECT_STREQ("x yz", dflt);
}

TEST(PacketBuf, GrowsInStepsAndFinalizes)
{
    packetbuf p(NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
    ASSERT_TRUE(p.packet);
    EXPECT_EQ(5000, p.maxlen);
    EXPECT_EQ(ENET_PACKET_FLAG_RELIABLE, int(p.packet->flags));
    // Collects each new capacity once, so its length is the number of growth steps plus one.
    vector<int> sizes;
    loopi(12000)
    {
        p.put(uchar(i));
        if(sizes.empty() || sizes.last() != p.maxlen) sizes.add(p.maxlen);
    }
    ASSERT_EQ(3, sizes.length());
    EXPECT_EQ(5000, sizes[0]); EXPECT_EQ(10000, sizes[1]); EXPECT_EQ(15000, sizes[2]);
    EXPECT_FALSE(p.overwrote());
    // Growing may move the packet's data, so buf has to follow it.
    EXPECT_EQ(p.packet->data, p.buf);
    EXPECT_EQ(uchar(11999), p.buf[11999]);

    // one write larger than a step takes the exact need
    packetbuf big(NET_BUFFER_SIZE);
    static uchar block[12000];
    // A step would give 5000 + 5000 = 10000, too little for 12000 bytes.
    big.put(block, 12000);
    EXPECT_EQ(12000, big.maxlen);
    ucharbuf reserved = big.subbuf(100);
    EXPECT_EQ(100, reserved.remaining());
    EXPECT_EQ(12100, big.length());

    // a hostile length neither wraps the room check nor grows the packet
    int before = big.maxlen;
    // 12100 + INT_MAX doesn't fit an int; the request is cut to the room left.
    ucharbuf rest = big.subbuf(INT_MAX);
    EXPECT_EQ(before, big.maxlen);
    EXPECT_EQ(before - 12100, rest.remaining());

    // Finalizing trims the packet from its capacity of 15000 to the 12000 bytes written, and
    // maxlen follows.
    ENetPacket *out = p.finalize();
    EXPECT_EQ(12000U, out->dataLength);
    EXPECT_EQ(12000, p.maxlen);
}

TEST(PacketBuf, LeavesQueuedAndReceivedPacketsAlone)
{
    ENetPacket *queued;
    {
        packetbuf p(NET_BUFFER_SIZE);
        putint(p, 72);
        queued = p.finalize();
        // Raises the count as ENet does when it queues a packet, so the buffer's destructor must
        // leave it alone.
        queued->referenceCount++;
    }
    ASSERT_EQ(1U, queued->dataLength);
    EXPECT_EQ(72, queued->data[0]);
    // The test gives back its own reference before it destroys the packet by hand.
    queued->referenceCount--;
    enet_packet_destroy(queued);

    // a received packet: a sub-message is cut from what remains
    ENetPacket *in = enet_packet_create(NULL, 50, 0);
    // ENet leaves the data uninitialized when it is created from NULL.
    memset(in->data, 0, 50);
    {
        packetbuf p(in);
        EXPECT_EQ(0, p.growth);
        p.subbuf(10);
        ucharbuf q = p.subbuf(100);
        EXPECT_EQ(40, q.remaining());
        EXPECT_EQ(0, q.length());
        EXPECT_EQ(50, p.length());
        EXPECT_EQ(50, p.maxlen);
        EXPECT_FALSE(p.overread());
        EXPECT_FALSE(q.overread());
    }
    // This packet's count is 0, yet it outlives the buffer that read it: destroying a received
    // packet is the caller's job.
    EXPECT_EQ(50U, in->dataLength);
    enet_packet_destroy(in);
}

TEST(Messages, OneTableOfCodes)
{
    EXPECT_EQ(258, PROTOCOL_VERSION);
    ASSERT_EQ(102, NUMMSG);
    EXPECT_STREQ("MSG_INTRO", msgtypes[0].name);
    EXPECT_STREQ("MSG_CLIPBOARD", msgtypes[53].name);
    EXPECT_STREQ("MSG_SWITCH_TEAM", msgtypes[101].name);
    int pairs = 0;
    // msgsizes is a flat list of code and size pairs ended by a negative code. Counting the pairs
    // catches a list that ends too early.
    for(const int *p = msgsizes; *p >= 0; p += 2) { EXPECT_EQ(msgtypes[*p].size, p[1]) << *p; pairs++; }
    EXPECT_EQ(99, pairs);

    struct sizecase { int code, size; };
    const sizecase sizes[] =
    {
        { -1, -1 }, { 102, -1 }, { 27, -1 }, { 28, -1 }, { 53, -1 }, { INT_MIN, -1 }, { 0, 0 }, { 2, 2 },
        { 10, 1 }, { 14, 10 }, { 17, 14 }, { 39, 11 }, { 40, 16 }, { 47, 17 }, { 82, 10 }, { 89, 0 }, { 100, 2 },
        { 101, 0 },
    };
    for(const sizecase &s : sizes) EXPECT_EQ(s.size, server::msgsizelookup(s.code)) << s.code;

    // the server-only rows are exactly the codes of servtypes
    int serveronly = 0;
    loopi(NUMMSG) if(msgtypes[i].dir == MSGDIR_SERVERONLY) serveronly++;
    EXPECT_EQ(35, serveronly);
    for(int c : servtypes) EXPECT_EQ(MSGDIR_SERVERONLY, msgtypes[c].dir) << c;
    EXPECT_EQ(MSGDIR_TOCLIENTS, msgtypes[MSG_AUTH_REQUEST].dir);
    EXPECT_EQ(MSGDIR_TOSERVER, msgtypes[MSG_SWITCH_TEAM].dir);
    EXPECT_EQ(MSG_EDIT_ENTITY, MSG_EDIT_FIRST);
    EXPECT_EQ(54, MSG_EDIT_LAST);
}

TEST(Messages, CheckType)
{
    // The mode is a server global, so it is put back at the end for the tests that follow.
    int saved = server::gamemode;
    server::clientinfo remote, local;
    local.local = true;

    server::gamemode = 0;
    // outside coop edit an edit code is refused before the server-only test
    EXPECT_EQ(-1, server::checktype(MSG_EDIT_FACE, &remote));
    // Having no sender doesn't excuse an edit code here, though it does let the server-only
    // MSG_DAMAGE through below.
    EXPECT_EQ(-1, server::checktype(MSG_EDIT_VAR, NULL));
    EXPECT_EQ(MSG_EDIT_FACE, server::checktype(MSG_EDIT_FACE, &local));
    EXPECT_EQ(-1, server::checktype(MSG_DAMAGE, &remote));
    EXPECT_EQ(MSG_DAMAGE, server::checktype(MSG_DAMAGE, &local));
    EXPECT_EQ(MSG_DAMAGE, server::checktype(MSG_DAMAGE, NULL));
    server::gamemode = 1000;
    EXPECT_EQ(-1, server::checktype(MSG_EDIT_ENTITY, &remote));
    // Refused messages don't count toward the overflow limit.
    EXPECT_EQ(0, remote.overflow);

    server::gamemode = 1;
    ASSERT_TRUE(m_edit(server::gamemode));
    // 300 rounds are well past the limit found below, which shows that edit and position messages
    // aren't counted for a remote client in coop edit.
    loopi(300)
    {
        ASSERT_EQ(MSG_EDIT_FACE, server::checktype(MSG_EDIT_FACE, &remote));
        ASSERT_EQ(MSG_POSITION, server::checktype(MSG_POSITION, &remote));
    }
    EXPECT_EQ(0, remote.overflow);
    // The first 199 counted messages pass and the 200th returns -2, a result distinct from the -1
    // of a refused type.
    loopi(199) ASSERT_EQ(MSG_CHAT, server::checktype(MSG_CHAT, &remote)) << i;
    EXPECT_EQ(-2, server::checktype(MSG_CHAT, &remote));
    loopi(300) ASSERT_EQ(MSG_CHAT, server::checktype(MSG_CHAT, &local));
    EXPECT_EQ(0, local.overflow);
    server::gamemode = saved;
}

// a packet built here crosses a real ENet connection on the loopback and reads back
TEST(PacketBuf, CrossesARealEnetConnection)
{
    ASSERT_EQ(0, enet_initialize());
    ENetAddress addr;
    // Port 0 lets the system pick a free one; it is read back from the socket below for the client
    // to connect to.
    addr.port = 0;
    ASSERT_EQ(0, enet_address_set_host_ip(&addr, "127.0.0.1"));
    ENetHost *server = enet_host_create(&addr, 1, 3, 0, 0);
    ASSERT_TRUE(server);
    ENetAddress bound;
    ASSERT_EQ(0, enet_socket_get_address(server->socket, &bound));
    addr.port = bound.port;
    ENetHost *client = enet_host_create(NULL, 1, 3, 0, 0);
    ASSERT_TRUE(client);
    // This only starts the handshake, which advances while the loop below services both hosts in
    // turn.
    ENetPeer *peer = enet_host_connect(client, &addr, 3, 0);
    ASSERT_TRUE(peer);

    ENetPacket *received = NULL;
    bool sent = false;
    ENetEvent ev;
    // bounded wait for the packet, never a fixed sleep
    for(int tries = 0; !received && tries < 500; tries++)
    {
        // An idle call waits up to 5 ms, so 500 rounds over two hosts give up after about 5
        // seconds.
        while(enet_host_service(client, &ev, 5) > 0)
        {
            if(ev.type == ENET_EVENT_TYPE_CONNECT && !sent)
            {
                packetbuf p(NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
                putint(p, MSG_CHAT);
                sendstring("hello", p);
                putint(p, -300);
                putuint(p, 0x200000);
                putfloat(p, 2.5f);
                static uchar block[7000];
                // With 18 bytes already written, the packet reaches 7018: past the first 5000, so
                // it grows, and too big for one datagram, so ENet splits and reassembles it.
                p.put(block, sizeof(block));
                // Queuing takes a reference, so the packet outlives p and ENet frees it once it is
                // done.
                enet_peer_send(peer, CHAN_MESSAGES, p.finalize());
                sent = true;
            }
        }
        while(enet_host_service(server, &ev, 5) > 0)
        {
            // The receiver owns the packet from here and must destroy it.
            if(ev.type == ENET_EVENT_TYPE_RECEIVE) { EXPECT_EQ(CHAN_MESSAGES, int(ev.channelID)); received = ev.packet; }
        }
    }
    ASSERT_TRUE(received);
    {
        // The inner scope ends the reader before the packet it points into is destroyed.
        packetbuf p(received);
        char text[16];
        EXPECT_EQ(MSG_CHAT, getint(p));
        getstring(text, p, sizeof(text));
        EXPECT_STREQ("hello", text);
        EXPECT_EQ(-300, getint(p));
        EXPECT_EQ(0x200000, getuint(p));
        EXPECT_EQ(2.5f, getfloat(p));
        // Exactly the block is left, so the five fields before it were read to their precise
        // lengths.
        EXPECT_EQ(7000, p.remaining());
        EXPECT_FALSE(p.overread());
    }
    enet_packet_destroy(received);
    enet_host_destroy(client);
    enet_host_destroy(server);
}
