// The network client in coop edit on the real dedicated server on 127.0.0.1,
// beside plain ENet peers of the test's own that edit: a clipboard that
// declares more cells than its bytes can hold costs the client no memory and
// not its connection, a well-formed one of nearly the largest size a player
// can send pastes, a stored clipboard reaches each peer that joined after the
// copy once however often its owner pastes, and a peer entering and leaving
// edit mode shows in its state here. Master registration is off.
#include <gtest/gtest.h>
#include "game.h"
#include "fakelookup.h"
#include "../loopports.h"
#include "../selfmemory.h"
#include <zlib.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// a plain ENet peer speaking the game's bytes
struct peer
{
    ENetHost *host = NULL;
    ENetPeer *link = NULL;
    int cn = -1, reason = -1;
    bool welcomed = false;
    int clipboards = 0;    // packets of a stored clipboard
    vector<uchar> heard;   // every message packet it received, one after another
    vector<uchar> unsure;  // the message packets that came unreliably

    ~peer() { if(host) enet_host_destroy(host); }

    bool connect(int port)
    {
        host = enet_host_create(NULL, 1, 3, 0, 0);
        if(!host) return false;
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = enet_uint16(port);
        link = enet_host_connect(host, &a, 3, 0);
        return link != NULL;
    }

    void send(const vector<uchar> &bytes)
    {
        enet_peer_send(link, CHAN_MESSAGES, enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    void service(const char *name)
    {
        ENetEvent e;
        while(host && reason < 0 && enet_host_service(host, &e, 0) > 0)
        {
            if(e.type == ENET_EVENT_TYPE_DISCONNECT) reason = int(e.data);
            if(e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            const uchar *d = e.packet->data;
            int n = int(e.packet->dataLength);
            if(e.channelID == CHAN_MESSAGES)
            {
                if(cn < 0 && n >= 2 && d[0] == MSG_CONNECT_INFO)
                {
                    cn = d[1];
                    vector<uchar> intro;
                    putint(intro, MSG_INTRO);
                    sendstring(name, intro);
                    sendstring("", intro);
                    putint(intro, 0);
                    send(intro);
                }
                if(n && d[0] == MSG_WELCOME) welcomed = true;
                if(n && d[0] == MSG_CLIPBOARD) clipboards++;
                heard.put(d, n);
                if(!(e.packet->flags & ENET_PACKET_FLAG_RELIABLE)) unsure.put(d, n);
            }
            enet_packet_destroy(e.packet);
        }
    }

    static bool holds(const vector<uchar> &buf, const uchar *bytes, int len)
    {
        for(int i = 0; i + len <= buf.length(); i++) if(!memcmp(buf.getbuf() + i, bytes, len)) return true;
        return false;
    }
    bool hasheard(const uchar *bytes, int len) const { return holds(heard, bytes, len); }
};

// the 13 ints of a selection of one cell at o on the given grid
void putsel(vector<uchar> &m, const ivec &o, int grid)
{
    const int ints[13] = { o.x, o.y, o.z, 1, 1, 1, grid, 0, 0, 2, 0, 2, 0 };
    for(int v : ints) putint(m, v);
}

// a clipboard of raw payload bytes, as a player sends it after a copy
void clipboard(vector<uchar> &m, const vector<uchar> &raw)
{
    uLongf packedlen = compressBound(raw.length());
    vector<uchar> packed;
    packed.growbuf(int(packedlen));
    ASSERT_EQ(Z_OK, compress2(packed.getbuf(), &packedlen, raw.getbuf(), raw.length(), 9));
    ASSERT_LE(packedlen, uLongf(65536));
    putint(m, MSG_CLIPBOARD);
    putint(m, raw.length());
    putint(m, int(packedlen));
    m.put(packed.getbuf(), int(packedlen));
}

// the payload header: origin, size in cells, grid, orientation, each 4 bytes little-endian
void header(vector<uchar> &raw, const ivec &s, int grid)
{
    const int h[8] = { 0, 0, 0, s.x, s.y, s.z, grid, 0 };
    for(int v : h) loopj(4) raw.add(uchar(uint(v) >> (8 * j)));
}

// a payload of solid leaves of one texture
void solidcells(vector<uchar> &raw, const ivec &s, int grid, int tex)
{
    header(raw, s, grid);
    loopi(s.x * s.y * s.z)
    {
        raw.add(0);
        loopj(12) raw.add(0x80);
        loopj(6) { raw.add(uchar(tex)); raw.add(0); }
    }
}

int countprinted(const char *text)
{
    int n = 0;
    loopi(conlines.length()) if(strstr(conlines[i].line, text)) n++;
    return n;
}

struct CoopClient : ::testing::Test
{
    pid_t server = -1;
    int serverout = -1, port = 0, start = 0;
    fixedstring dir;
    vector<char> output;
    peer ann, cat, dan;

    static void SetUpTestSuite() { ASSERT_EQ(0, enet_initialize()); }

    void SetUp() override
    {
        clearconsole();
        if(!game::player1) game::initclient();
        copystring(game::player1->name, "ben");
        start = fakelookup::millis();
        totalmillis = lastmillis = 1;
        port = loopbackport();
        ASSERT_NE(0, port);
        const char *tmp = getenv("TMPDIR");
        formatstring(dir, "%s/brimcoop.XXXXXX", tmp && *tmp ? tmp : "/tmp");
        ASSERT_TRUE(mkdtemp(dir));
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        fixedstring portopt;
        formatstring(portopt, "-j%d", port);
        server = fork();
        if(server == 0)
        {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            if(chdir(dir) != 0) _exit(126);
            execl(BRIM_BINARY, BRIM_BINARY, "-d", "-m", "-i127.0.0.1", (const char *)portopt, (char *)NULL);
            _exit(127);
        }
        close(fds[1]);
        serverout = fds[0];
        fcntl(serverout, F_SETFL, O_NONBLOCK);
        ASSERT_TRUE(pump([&] { return serverprinted("dedicated server started"); }, 30000)) << serverlog();
    }

    void TearDown() override
    {
        abortconnect();
        disconnect(false, true);
        if(server > 0)
        {
            int status = -1;
            kill(server, SIGTERM);
            waitpid(server, &status, 0);
            // a sanitizer's report ends the server with a status of its own
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << serverlog();
        }
        if(serverout >= 0) close(serverout);
        fixedstring cmd;
        formatstring(cmd, "rm -rf '%s'", (const char *)dir);
        if(dir[0] && system(cmd) != 0) ADD_FAILURE() << "could not remove " << dir;
    }

    const char *serverlog()
    {
        char buf[4096];
        ssize_t n;
        if(output.length() && !output.last()) output.pop();
        while(serverout >= 0 && (n = read(serverout, buf, sizeof(buf))) > 0) output.put(buf, int(n));
        output.add('\0');
        return output.getbuf();
    }

    bool serverprinted(const char *text) { return strstr(serverlog(), text) != NULL; }

    // serves the server's peers and the game's client until cond holds, on the real clock
    template<class F> bool pump(F cond, int ms = 15000)
    {
        int from = fakelookup::millis();
        while(!cond())
        {
            if(fakelookup::millis() - from > ms) return false;
            ann.service("ann");
            cat.service("cat");
            dan.service("dan");
            totalmillis = lastmillis = fakelookup::millis() - start + 1;
            gets2c();
            // as the game's frame does: nothing goes out before the server has numbered the
            // client, whose first message must then be its introduction
            if(game::player1->clientnum >= 0) game::c2sinfo(false);
            usleep(1000);
        }
        return true;
    }

    // a ping last: once its answer is back, the server has handled what came before
    void roundtrip(peer &p, vector<uchar> &m)
    {
        static int seq = 0;
        seq = seq % 100 + 1;
        putint(m, MSG_PING);
        putint(m, seq);
        p.send(m);
        m.setsize(0);
        const uchar pong[2] = { MSG_PONG, uchar(seq) };
        p.heard.setsize(0);
        ASSERT_TRUE(pump([&] { return p.hasheard(pong, 2); })) << "peer " << p.cn << " got no answer (" << p.reason << ")\n" << serverlog();
    }

    // ann joins and votes for coop edit alone, then cat joins the map
    void coopedit()
    {
        ASSERT_TRUE(ann.connect(port));
        ASSERT_TRUE(pump([&] { return ann.welcomed; })) << serverlog();
        vector<uchar> m;
        putint(m, MSG_MAP_VOTE);
        sendstring("shed", m);
        putint(m, 1);
        ann.send(m);
        const uchar change[] = { MSG_MAP_CHANGE, 's', 'h', 'e', 'd', 0, 1 };
        ASSERT_TRUE(pump([&] { return ann.hasheard(change, sizeof(change)); })) << serverlog();
        ASSERT_TRUE(cat.connect(port));
        ASSERT_TRUE(pump([&] { return cat.welcomed && cat.hasheard(change, sizeof(change)); })) << serverlog();
        // the server stamps a join and an edit with the clock it read when its loop pass began, and an edit
        // of the join's millisecond counts as before it: a message sent more than a millisecond after cat
        // heard the map is handled in a pass that began after that, so edits behind its answer count as after
        int joined = fakelookup::millis();
        ASSERT_TRUE(pump([&] { return fakelookup::millis() - joined >= 2; }));
        vector<uchar> none;
        ASSERT_NO_FATAL_FAILURE(roundtrip(ann, none));
    }

    // the game's client joins and knows both peers
    void join()
    {
        connectserv("127.0.0.1", port, "");
        ASSERT_TRUE(pump([&] {
            return isconnected() && game::getclient(ann.cn) && game::getclient(cat.cn) && !strcmp(game::getclientmap(), "shed") && m_edit(game::gamemode);
        })) << serverlog();
    }

    // a chat line from p that the client printed: what p sent before it was applied
    void marker(peer &p, const char *text)
    {
        vector<uchar> m;
        putint(m, MSG_CHAT);
        sendstring(text, m);
        p.send(m);
        ASSERT_TRUE(pump([&] { return countprinted(text) > 0; })) << serverlog();
    }
};

cube &cubeat(const ivec &o, int size)
{
    ivec ro;
    int rs;
    return lookupcube(o.x, o.y, o.z, -size, ro, rs);
}

TEST_F(CoopClient, HollowClipboardCostsNoMemoryAndAFullOnePastes)
{
    ASSERT_NO_FATAL_FAILURE(coopedit());
    // ann: a header declaring 256 x 256 x 256 cells and not one cell's bytes, 17 bytes packed
    vector<uchar> m, hollow, full;
    header(hollow, ivec(256, 256, 256), 8);
    putint(m, MSG_EDIT_COPY);
    putsel(m, ivec(0, 0, 0), 8);
    ASSERT_NO_FATAL_FAILURE(clipboard(m, hollow));
    ASSERT_NO_FATAL_FAILURE(roundtrip(ann, m));

    // cat: 24 x 24 x 72 solid leaves with texture 5, within 2% of the most a player can send
    const ivec size(24, 24, 72);
    solidcells(full, size, 4, 5);
    ASSERT_EQ(32 + 25 * 41472, full.length());
    putint(m, MSG_EDIT_COPY);
    putsel(m, ivec(0, 0, 0), 4);
    ASSERT_NO_FATAL_FAILURE(clipboard(m, full));
    ASSERT_NO_FATAL_FAILURE(roundtrip(cat, m));

    // the client joins after the copies, so the server hands it both clipboards before the pastes
    ASSERT_NO_FATAL_FAILURE(join());
    fpsent *a = game::getclient(ann.cn), *c = game::getclient(cat.cn);
    ASSERT_TRUE(a && c);
    ASSERT_TRUE(resetpeak());
    long before = statuskb("VmRSS");
    ASSERT_GT(before, 0);

    const ivec at(64, 64, 512);
    putint(m, MSG_EDIT_PASTE);
    putsel(m, ivec(0, 0, 512), 8);
    ann.send(m);
    m.setsize(0);
    ASSERT_NO_FATAL_FAILURE(marker(ann, "after the hollow paste"));
    putint(m, MSG_EDIT_PASTE);
    putsel(m, at, 4);
    cat.send(m);
    m.setsize(0);
    ASSERT_NO_FATAL_FAILURE(marker(cat, "after the full paste"));

    // refused before anything was allocated for it, with one line; the connection stays
    long grown = statuskb("VmHWM") - before;
    EXPECT_LT(grown, 200 * 1024) << "the peak grew by " << grown << " kB";
    EXPECT_EQ(1, countprinted("illegal network message (clipboard)"));
    EXPECT_TRUE(isconnected());
    EXPECT_TRUE(!a->edit || !a->edit->copy);
    EXPECT_TRUE(cubeat(ivec(0, 0, 512), 8).children == NULL && isempty(cubeat(ivec(0, 0, 512), 8)));

    // cat's block stands in the empty upper half of the map, its far corner too, and nothing past it
    ASSERT_TRUE(c->edit && c->edit->copy);
    EXPECT_EQ(size, c->edit->copy->s);
    const ivec far(at.x + 4 * size.x - 4, at.y + 4 * size.y - 4, at.z + 4 * size.z - 4);
    for(const ivec &o : { at, far })
    {
        cube &k = cubeat(o, 4);
        EXPECT_TRUE(isentirelysolid(k)) << o.x << " " << o.y << " " << o.z;
        EXPECT_EQ(5, k.texture[0]) << o.x << " " << o.y << " " << o.z;
    }
    EXPECT_TRUE(isempty(cubeat(ivec(far.x + 4, far.y, far.z), 4)));
    EXPECT_TRUE(isempty(cubeat(ivec(far.x, far.y, far.z + 4), 4)));
}

// p heard msg, and never in a packet that came unreliably
bool heardreliably(const peer &p, const vector<uchar> &msg)
{
    return p.hasheard(msg.getbuf(), msg.length()) && !peer::holds(p.unsure, msg.getbuf(), msg.length());
}

TEST_F(CoopClient, AClipboardGoesOnceToEachPeerThatLacksIt)
{
    ASSERT_NO_FATAL_FAILURE(coopedit());
    // ann copies while cat is there, then dan joins the map
    vector<uchar> m, raw;
    solidcells(raw, ivec(2, 2, 2), 8, 3);
    putint(m, MSG_EDIT_COPY);
    putsel(m, ivec(0, 0, 512), 8);
    ASSERT_NO_FATAL_FAILURE(clipboard(m, raw));
    ASSERT_NO_FATAL_FAILURE(roundtrip(ann, m));
    ASSERT_TRUE(dan.connect(port));
    const uchar change[] = { MSG_MAP_CHANGE, 's', 'h', 'e', 'd', 0, 1 };
    ASSERT_TRUE(pump([&] { return dan.welcomed && dan.hasheard(change, sizeof(change)); })) << serverlog();

    // the first paste alone: the server sends dan the clipboard, then the paste as reliably as it came
    vector<uchar> paste;
    putint(paste, MSG_EDIT_PASTE);
    putsel(paste, ivec(64, 64, 512), 8);
    ann.send(paste);
    ASSERT_TRUE(pump([&] { return dan.hasheard(paste.getbuf(), paste.length()) && cat.hasheard(paste.getbuf(), paste.length()); })) << serverlog();
    EXPECT_TRUE(heardreliably(dan, paste));
    EXPECT_TRUE(heardreliably(cat, paste));

    // more pastes, each its own packet as a player's, and a chat line after them
    int round = 0;
    auto pastes = [&](int n) {
        loopi(n) ann.send(paste);
        fixedstring text;
        formatstring(text, "pasted %d", round++);
        vector<uchar> said;
        putint(said, MSG_CHAT);
        sendstring(text, said);
        ann.send(said);
        ASSERT_TRUE(pump([&] { return dan.hasheard(said.getbuf(), said.length()) && cat.hasheard(said.getbuf(), said.length()); })) << serverlog();
    };
    ASSERT_NO_FATAL_FAILURE(pastes(4));
    EXPECT_EQ(1, dan.clipboards) << "dan joined after the copy";
    EXPECT_EQ(0, cat.clipboards) << "cat saw the copy";

    // ann's client sends the same clipboard again when a player connects: who holds it is sent nothing
    m.setsize(0);
    ASSERT_NO_FATAL_FAILURE(clipboard(m, raw));
    ASSERT_NO_FATAL_FAILURE(roundtrip(ann, m));
    ASSERT_NO_FATAL_FAILURE(pastes(3));
    EXPECT_EQ(1, dan.clipboards);
    EXPECT_EQ(0, cat.clipboards);

    // the game's client joins after the copy and pastes land on it with ann's cells
    ASSERT_NO_FATAL_FAILURE(join());
    fpsent *a = game::getclient(ann.cn);
    ASSERT_TRUE(a);
    ASSERT_NO_FATAL_FAILURE(pastes(3));
    ASSERT_TRUE(pump([&] { return a->edit && a->edit->copy; })) << serverlog();
    EXPECT_EQ(ivec(2, 2, 2), a->edit->copy->s);
    ASSERT_NO_FATAL_FAILURE(marker(ann, "after the client's pastes"));
    EXPECT_TRUE(isentirelysolid(cubeat(ivec(64, 64, 512), 8)));
    EXPECT_EQ(3, cubeat(ivec(72, 72, 520), 8).texture[0]);
    EXPECT_EQ(1, dan.clipboards);
}

TEST_F(CoopClient, APeersEditModeShowsInItsState)
{
    ASSERT_NO_FATAL_FAILURE(coopedit());
    ASSERT_NO_FATAL_FAILURE(join());
    fpsent *a = game::getclient(ann.cn);
    ASSERT_TRUE(a);
    // ann never spawned: the server, and so the client, hold it dead, and a dead player's positions are not applied
    ASSERT_EQ(ES_DEAD, a->state);
    struct step { int on; int state; };
    static const step steps[] = { { 1, ES_EDITING }, { 1, ES_EDITING }, { 0, ES_DEAD }, { 0, ES_DEAD }, { 1, ES_EDITING } };
    int n = 0;
    for(const step &s : steps)
    {
        vector<uchar> m;
        putint(m, MSG_EDIT_MODE);
        putint(m, s.on);
        ASSERT_NO_FATAL_FAILURE(roundtrip(ann, m));
        // from cat: an editor's chat would draw above its head, and this client draws nothing
        fixedstring text;
        formatstring(text, "edit mode step %d", n++);
        ASSERT_NO_FATAL_FAILURE(marker(cat, text));
        EXPECT_EQ(s.state, int(a->state)) << text;
        EXPECT_EQ(ES_DEAD, int(a->editstate)) << text;
    }

    // an editor flies: where it goes, the client sees it
    positionrecord r = {};
    r.clientnum = ann.cn;
    r.lifeparity = a->lifesequence & 1;
    r.o = vec(300, 400, 700);
    packetbuf p(64, 0);
    game::putposition(p, r);
    enet_peer_send(ann.link, CHAN_POSITIONS, enet_packet_create(p.buf, p.len, 0));
    enet_host_flush(ann.host);
    const vec want(300, 400, 700 + a->eyeheight);
    EXPECT_TRUE(pump([&] { return a->pos.dist(want) < 1 || a->newpos.dist(want) < 1; })) << a->pos.x << " " << a->pos.y << " " << a->pos.z;
}

}
