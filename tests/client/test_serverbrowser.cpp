// The server browser against info servers the test plays on 127.0.0.1 (plain
// UDP sockets) and a master on a loopback TCP port; the clock is stepped, not slept.
#include <gtest/gtest.h>
#include "game.h"
#include "serverbrowser.h"
#include "3dgui.h"
#include "../unit/scratchdir.h"
#include "fakelookup.h"
#include "../nullgui.h"
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

const uint LOOPBACK = 0x0100007F;

// a UDP socket on 127.0.0.1 that plays one server's information port
struct infoserver
{
    int fd = -1, port = 0;
    infoserver()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = LOOPBACK;
        bind(fd, (sockaddr *)&a, sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(fd, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
    }
    ~infoserver() { close(fd); }
    // the game port whose information port this is
    int gameport() const { return port - 1; }

    // the echoed time of the next ping, -1 when none comes within a second
    int ping(sockaddr_in &from)
    {
        pollfd p = { fd, POLLIN, 0 };
        if(poll(&p, 1, 1000) <= 0) return -1;
        uchar buf[64];
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, (sockaddr *)&from, &len);
        if(n <= 0) return -1;
        ucharbuf q(buf, int(n));
        return getint(q);
    }
    void reply(const sockaddr_in &to, const vector<uchar> &data)
    {
        sendto(fd, data.getbuf(), data.length(), 0, (const sockaddr *)&to, sizeof(to));
    }
    // receives the ping and answers with the given time, players and texts
    bool answer(int echo, int players, const vector<int> &attr, const char *map, const char *desc)
    {
        sockaddr_in from;
        if(ping(from) < 0) return false;
        vector<uchar> d;
        putint(d, echo);
        putint(d, players);
        putint(d, attr.length());
        loopv(attr) putint(d, attr[i]);
        sendstring(map, d);
        sendstring(desc, d);
        reply(from, d);
        return true;
    }
};

struct Browser : ScratchDirTest
{
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        clearservers(true);
        setvar("searchlan", 0);
        setvar("servpingrate", 5000);
        setvar("servpingdecay", 15000);
        setvar("maxservpings", 10);
        totalmillis = 100000;
        lastinfo = totalmillis - 100000;
        clearconsole();
    }
    void TearDown() override
    {
        clearservers(true);
        setsvar("mastername", "");
        ScratchDirTest::TearDown();
    }
    // waits until a reply is ready on the ping socket, then reads it one millisecond on
    static bool readreply()
    {
        pollfd p = { pingsock, POLLIN, 0 };
        if(poll(&p, 1, 2000) <= 0) return false;
        totalmillis++;
        refreshservers();
        return true;
    }
    static serverinfo *find(const char *name, int port)
    {
        loopv(servers) if(!strcmp(servers[i]->name, name) && servers[i]->port == port) return servers[i];
        return NULL;
    }
};

TEST_F(Browser, AddingMergesByNameAndPortAndClearingKeepsKeptEntries)
{
    execute("addserver a.example 0; addserver a.example 0 secret; addserver a.example 28785 other; addserver b.example 5000");
    ASSERT_EQ(2, servers.length());
    serverinfo *a = find("a.example", 28785);
    ASSERT_TRUE(a);
    EXPECT_STREQ("other", a->password);
    EXPECT_FALSE(a->keep);
    execute("keepserver a.example 28785; addserver a.example 28785");
    EXPECT_TRUE(a->keep);
    EXPECT_STREQ("other", a->password);
    execute("clearservers");
    ASSERT_EQ(1, servers.length());
    EXPECT_EQ(a, servers[0]);
    execute("clearservers 1");
    EXPECT_EQ(0, servers.length());
    // the list has a limit: a master cannot grow it without end
    loopi(MAXSERVERS + 10) addserver("x.example", i + 1, NULL, false);
    EXPECT_EQ(int(MAXSERVERS), servers.length());
}

TEST_F(Browser, SavedListReadsBackWithItsFlagsAndQuotedPasswords)
{
    addserver("plain.example", 28785, NULL, false);
    addserver("kept.example", 1234, "pa\"ss; quit", true);
    addserver("other.example", 4000, "x", false);
    writeservercfg();
    int len = 0;
    char *text = loadfile("servers.cfg", &len);
    ASSERT_TRUE(text);
    EXPECT_STREQ("// servers that should never be cleared from the server list\n\n"
                 "keepserver kept.example 1234 \"pa^\"ss; quit\"\n\n"
                 "// servers connected to are added here automatically\n\n"
                 "addserver plain.example 28785\n"
                 "addserver other.example 4000 \"x\"\n", text);
    delete[] text;
    clearservers(true);
    EXPECT_TRUE(execfile("servers.cfg", false));
    ASSERT_EQ(3, servers.length());
    serverinfo *k = find("kept.example", 1234), *p = find("plain.example", 28785);
    ASSERT_TRUE(k && p);
    EXPECT_TRUE(k->keep);
    EXPECT_STREQ("pa\"ss; quit", k->password);
    EXPECT_FALSE(p->keep);
    EXPECT_FALSE(p->password);

    // nothing kept: no kept section
    clearservers(true);
    addserver("plain.example", 28785, NULL, false);
    writeservercfg();
    text = loadfile("servers.cfg", &len);
    ASSERT_TRUE(text);
    EXPECT_STREQ("// servers connected to are added here automatically\n\naddserver plain.example 28785\n", text);
    delete[] text;
}

// Names a player typed that are not plain words: saved quoted, they read back
// as typed and run nothing, twice over; host names and addresses stay bare.
TEST_F(Browser, SavedNamesReadBackAsTypedAndRunNothing)
{
    struct NameCase { const char *name, *saved; };
    static const NameCase cases[] = {
        { "my server;pwned = 1", "\"my server;pwned = 1\"" },
        { "a\"b;pwned = 1;\"", "\"a^\"b;pwned = 1;^\"\"" },
        { "[pwned = 1]", "\"[pwned = 1]\"" },
        { "(pwned = 1)", "\"(pwned = 1)\"" },
        { "$pwned", "\"$pwned\"" },
        { "a//b", "\"a//b\"" },
        { "x^y\tz\nw", "\"x^^y^tz^nw\"" },
        { "", "\"\"" },
        { "host-1.example_a", "host-1.example_a" },
        { "::1", "::1" },
        { "127.0.0.1", "127.0.0.1" },
    };
    for(const NameCase &c : cases) addserver(c.name, 42310, "secret", false);
    addserver("kept name", 1, NULL, true);
    vector<char> first;
    loopk(2)
    {
        writeservercfg();
        int len = 0;
        char *text = loadfile("servers.cfg", &len);
        ASSERT_TRUE(text);
        for(const NameCase &c : cases)
        {
            fixedstring line;
            formatstring(line, "\naddserver %s 42310 \"secret\"\n", c.saved);
            EXPECT_TRUE(strstr(text, line)) << line << "\nin\n" << text;
        }
        EXPECT_TRUE(strstr(text, "\nkeepserver \"kept name\" 1\n")) << text;
        if(!k) first.put(text, len);
        else { EXPECT_EQ(first.length(), len); EXPECT_FALSE(memcmp(first.getbuf(), text, len)) << text; }
        delete[] text;
        clearservers(true);
        EXPECT_TRUE(execfile("servers.cfg", false));
        EXPECT_FALSE(identexists("pwned"));
        ASSERT_EQ(int(sizeof(cases) / sizeof(cases[0])) + 1, servers.length());
        for(const NameCase &c : cases)
        {
            serverinfo *si = find(c.name, 42310);
            ASSERT_TRUE(si) << c.saved;
            EXPECT_STREQ("secret", si->password) << c.saved;
            EXPECT_FALSE(si->keep) << c.saved;
        }
        ASSERT_TRUE(find("kept name", 1));
        EXPECT_TRUE(find("kept name", 1)->keep);
    }
}

TEST_F(Browser, RepliesSetPingPlayersAndTextsAndSilenceResetsThem)
{
    infoserver srv;
    addserver("127.0.0.1", srv.gameport(), NULL, false);
    serverinfo *si = servers[0];
    vector<int> attr;
    attr.add(PROTOCOL_VERSION);
    attr.add(0);

    totalmillis++;
    refreshservers();
    ASSERT_EQ(LOOPBACK, si->address.host);
    ASSERT_TRUE(srv.answer(totalmillis + 1 - 100, 3, attr, "the map\tname", "a  spaced\tdesc"));
    ASSERT_TRUE(readreply());
    EXPECT_EQ(100, si->ping);
    EXPECT_EQ(3, si->numplayers);
    ASSERT_EQ(2, si->attr.length());
    EXPECT_EQ(PROTOCOL_VERSION, si->attr[0]);
    EXPECT_STREQ("themapname", si->map);
    EXPECT_STREQ("a  spaced\tdesc", si->sdesc);

    // smoothed: (4 * 100 + 50) / 5
    totalmillis += 5000;
    refreshservers();
    ASSERT_TRUE(srv.answer(totalmillis + 1 - 50, 3, attr, "m", "d"));
    ASSERT_TRUE(readreply());
    EXPECT_EQ(90, si->ping);

    // a huge count is bounded by the datagram; texts far past the fields are cut
    struct oddreply { int players, count, textlen; };
    static const oddreply odd[] = { { INT_MAX, INT_MAX, 10 }, { 1 << 30, -5, 2400 } };
    for(const oddreply &o : odd)
    {
        vector<uchar> d;
        putint(d, totalmillis);
        putint(d, o.players);
        putint(d, o.count);
        putint(d, 7);
        vector<char> text;
        loopi(o.textlen) text.add('x');
        text.add('\0');
        loopi(2) sendstring(text.getbuf(), d);
        totalmillis += 5000;
        refreshservers();
        sockaddr_in from;
        ASSERT_GE(srv.ping(from), 0);
        srv.reply(from, d);
        ASSERT_TRUE(readreply());
        EXPECT_EQ(o.players, si->numplayers);
        EXPECT_LE(si->attr.length(), d.length());
        if(o.count < 0) { EXPECT_EQ(0, si->attr.length()); EXPECT_EQ(259u, strlen(si->map)); EXPECT_EQ(259u, strlen(si->sdesc)); }
    }

    // no answers: from the first pass servpingdecay after the first unanswered ping it waits again
    int unanswered = -1;
    for(int t = 0; t < 30000 && si->ping != INT_MAX; t += 100)
    {
        totalmillis += 100;
        refreshservers();
        if(unanswered < 0 && si->lastping >= 0) unanswered = si->lastping;
    }
    EXPECT_EQ(INT_MAX, si->ping);
    EXPECT_EQ(0, si->numplayers);
    EXPECT_GE(totalmillis - unanswered, servpingdecay);
    EXPECT_LT(totalmillis - unanswered, servpingdecay + servpingrate);
}

TEST_F(Browser, PassesSpreadTheRateOverTheListAndTheListSorts)
{
    loopi(25) addserver("127.0.0.1", 40000 + 2 * i, NULL, false);
    vector<int> passes;
    int last = lastinfo;
    for(int t = 0; t < 5100; t++)
    {
        totalmillis++;
        refreshservers();
        if(lastinfo != last) { passes.add(totalmillis); last = lastinfo; }
    }
    // the first pass at once, then one every 5000 / 3 ms
    ASSERT_GE(passes.length(), 4);
    EXPECT_EQ(1666, passes[2] - passes[1]);
    EXPECT_EQ(1666, passes[3] - passes[2]);
    int pinged = 0;
    loopv(servers) if(servers[i]->lastping >= 0) pinged++;
    EXPECT_EQ(25, pinged);

    // compatible first, then kept, more players, lower ping, name, port
    clearservers(true);
    struct entry { const char *name; int port, players, ping, protocol; bool keep; };
    static const entry entries[] = {
        { "z", 1, 0, INT_MAX, 0, false }, { "b", 2, 1, 50, PROTOCOL_VERSION, false }, { "a", 3, 1, 50, PROTOCOL_VERSION, false },
        { "a", 1, 1, 50, PROTOCOL_VERSION, false }, { "c", 1, 1, 20, PROTOCOL_VERSION, false }, { "d", 1, 5, 90, PROTOCOL_VERSION, false },
        { "e", 1, 0, 90, PROTOCOL_VERSION, true }, { "f", 1, 9, 10, 257, false },
    };
    for(const entry &e : entries)
    {
        serverinfo *s = newserver(e.name, e.port, LOOPBACK);
        s->numplayers = e.players;
        s->ping = e.ping;
        s->keep = e.keep;
        if(e.protocol) s->attr.add(e.protocol);
    }
    totalmillis++;
    refreshservers();
    fixedstring order;
    order[0] = '\0';
    loopv(servers) { fixedstring one; formatstring(one, "%s%d ", servers[i]->name, servers[i]->port); concatstring(order, one); }
    EXPECT_STREQ("e1 d1 c1 a1 a3 b2 f1 z1 ", order);
}

TEST_F(Browser, StrangersAreListedOnlyWhenSearchingTheLan)
{
    infoserver stranger;
    addserver("127.0.0.9", 28785, NULL, false);
    totalmillis++;
    refreshservers();
    ASSERT_NE(ENET_SOCKET_NULL, pingsock);
    ENetAddress own;
    ASSERT_EQ(0, enet_socket_get_address(pingsock, &own));
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = LOOPBACK;
    to.sin_port = htons(own.port);
    vector<uchar> d;
    putint(d, totalmillis);
    putint(d, 2);
    putint(d, 0);
    sendstring("m", d);
    sendstring("lan game", d);
    loopi(2)
    {
        setvar("searchlan", i);
        stranger.reply(to, d);
        // without a refresh pass: the reply is read all the same
        lastinfo = totalmillis;
        ASSERT_TRUE(readreply());
    }
    ASSERT_EQ(2, servers.length());
    serverinfo *s = find("127.0.0.1", stranger.gameport());
    ASSERT_TRUE(s);
    EXPECT_STREQ("lan game", s->sdesc);
    EXPECT_EQ(2, s->numplayers);
}

TEST_F(Browser, AListenServerOnLoopbackIsListedWithItsMapAndDescription)
{
    setsvar("serverip", "127.0.0.1");
    setvar("updatemaster", 0);
    setsvar("serverdesc", "a real server");
    // a port that was free; its information port may not be, so a few are tried
    int port = 0;
    for(int tries = 0; tries < 20 && !serverhost; tries++)
    {
        infoserver probe;
        port = probe.port;
        close(probe.fd);
        probe.fd = socket(AF_INET, SOCK_DGRAM, 0);
        setvar("serverport", port);
        setuplistenserver(false);
    }
    ASSERT_TRUE(serverhost);
    copystring(server::smapname, "arena");
    execute("addserver 127.0.0.1 0");
    formatfixedstring(cmd)("addserver 127.0.0.1 %d", port);
    execute(cmd);
    serverinfo *si = find("127.0.0.1", port);
    ASSERT_TRUE(si);
    for(int i = 0; i < 2000 && si->ping == INT_MAX; i++)
    {
        totalmillis++;
        refreshservers();
        serverslice(false, 0);
        usleep(500);
    }
    EXPECT_NE(INT_MAX, si->ping);
    EXPECT_STREQ("arena", si->map);
    EXPECT_STREQ("a real server", si->sdesc);
    ASSERT_GE(si->attr.length(), 1);
    EXPECT_EQ(PROTOCOL_VERSION, si->attr[0]);
    // compatible and answering: ahead of the silent entry
    EXPECT_EQ(si, servers[0]);
    server::smapname[0] = '\0';
    cleanupserver();
    setsvar("serverip", "");
    setvar("serverport", 28785);
    setsvar("serverdesc", "");
}

struct recordinggui : nullgui
{
    const char *clickon = NULL;
    int rows = 0, tabs = 0, perpage = 1000;
    vector<char *> texts;
    ~recordinggui() { texts.deletearrays(); }
    int add(const char *t) { texts.add(newstring(t)); return clickon && !strcmp(t, clickon) ? GUIHIT_UP : 0; }
    int text(const char *t, int, const char *) override { return add(t); }
    int button(const char *t, int, const char *) override { rows++; return add(t); }
    int title(const char *t, int, const char *) override { return add(t); }
    void pushlist(int) override {}
    bool shouldtab() override { return rows > 0 && rows % perpage == 0; }
    void tab(const char *, int) override { tabs++; }
    bool shown(const char *t) const { loopv(texts) if(!strcmp(texts[i], t)) return true; return false; }
};

// what the menu's connect command was given
struct { int calls; fixedstring name, password; int port; } caught;
ICOMMAND(caughtconnect, "sis", (const char *name, int *port, const char *password),
{
    caught.calls++;
    copystring(caught.name, name);
    caught.port = *port;
    copystring(caught.password, password);
});

TEST_F(Browser, TheMenuShowsStatesAndConnectsWithAQuotedPassword)
{
    addserver("nosuch.invalid", 28785, NULL, true);
    newserver("127.0.0.1", 2000, LOOPBACK)->password = newstring("a\"b");
    servers.last()->keep = true;
    // the lookup of the bad name never finishes here: it shows without an address
    recordinggui g;
    g.clickon = "2000 ";
    char *cmd = (char *)showservers(&g);
    EXPECT_TRUE(g.shown("[unknown host]"));
    EXPECT_TRUE(g.shown("[waiting for response]"));
    ASSERT_TRUE(cmd);
    EXPECT_STREQ("connect 127.0.0.1 2000 \"a^\"b\"", cmd);
    delete[] cmd;

    // one row a page: the second entry goes on a new tab
    recordinggui paged;
    paged.perpage = 1;
    EXPECT_FALSE(showservers(&paged));
    EXPECT_EQ(1, paged.tabs);

    // a name that is not a plain word is quoted too, and nothing is cut from a long one
    fixedstring longname;
    memset(longname, '"', MAXSTRLEN - 1);
    longname[MAXSTRLEN - 1] = '\0';
    struct ConnectCase { const char *name, *password, *row; };
    const ConnectCase connects[] = { { "my server;quit", NULL, "2001 " }, { longname, longname, "2002 " } };
    for(const ConnectCase &c : connects)
    {
        serverinfo *si = newserver(c.name, atoi(c.row), LOOPBACK);
        ASSERT_TRUE(si);
        si->keep = true;
        if(c.password) si->password = newstring(c.password);
        recordinggui row;
        row.clickon = c.row;
        cmd = (char *)showservers(&row);
        ASSERT_TRUE(cmd) << c.row;
        // run as the script runs it, with connect's arguments caught
        ASSERT_EQ(0, strncmp(cmd, "connect ", 8)) << cmd;
        char run[6 * MAXSTRLEN];
        copystring(run, "caughtconnect ", sizeof(run));
        concatstring(run, cmd + 8, sizeof(run));
        caught.calls = 0;
        execute(run);
        EXPECT_EQ(1, caught.calls) << cmd;
        EXPECT_STREQ(c.name, caught.name) << cmd;
        EXPECT_EQ(atoi(c.row), caught.port);
        EXPECT_STREQ(c.password ? c.password : "", caught.password);
        delete[] cmd;
    }
    clearservers(true);
    EXPECT_FALSE(showservers(&g));
}

// ---- the master's list ---------------------------------------------------------------

struct fakemaster
{
    int fd = -1, port = 0;
    const char *reply = "";
    int repeat = 1;
    fixedstring got;
    pthread_t thread;
    static void *serve(void *data)
    {
        fakemaster &m = *(fakemaster *)data;
        int c = accept(m.fd, NULL, NULL);
        if(c < 0) return NULL;
        ssize_t n = read(c, m.got, sizeof(m.got) - 1);
        m.got[n > 0 ? n : 0] = '\0';
        // the reader may hang up first: that ends the sending, never the test
        size_t len = strlen(m.reply);
        for(int i = 0; len && i < m.repeat; i++) if(send(c, m.reply, len, MSG_NOSIGNAL) < 0) break;
        close(c);
        return NULL;
    }
    explicit fakemaster(const char *text) : reply(text)
    {
        got[0] = '\0';
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = LOOPBACK;
        bind(fd, (sockaddr *)&a, sizeof(a));
        listen(fd, 1);
        socklen_t len = sizeof(a);
        getsockname(fd, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
        pthread_create(&thread, NULL, serve, this);
        setsvar("mastername", "127.0.0.1");
        setvar("masterport", port);
    }
    ~fakemaster() { shutdown(fd, SHUT_RDWR); pthread_join(thread, NULL); close(fd); }
};

TEST_F(Browser, TheMastersListIsReadNeverRun)
{
    addserver("kept.example", 1, NULL, true);
    addserver("dropped.example", 1, NULL, false);
    {
        fakemaster m("addserver good.example 28785\n"
                     "addserver 127.0.0.1 5000 \"pa ss\"\r\n"
                     "addserver bad;quit 1\n"
                     "addserver \"bad host\" 1\n"
                     "addserver bad.example 0\n"
                     "addserver bad.example 65536\n"
                     "addserver bad.example 12x\n"
                     "addserver ctl.example 2 \"a\x01b\"\n"
                     "echo [hacked]; quit\n"
                     "addserver last.example 3");
        execute("updatefrommaster");
        EXPECT_STREQ("list\n", m.got);
    }
    fixedstring names;
    names[0] = '\0';
    loopv(servers) { fixedstring one; formatstring(one, "%s:%d ", servers[i]->name, servers[i]->port); concatstring(names, one); }
    EXPECT_EQ(4, servers.length()) << names;
    EXPECT_TRUE(find("kept.example", 1));
    EXPECT_FALSE(find("dropped.example", 1));
    EXPECT_TRUE(find("good.example", 28785));
    EXPECT_TRUE(find("last.example", 3));
    serverinfo *p = find("127.0.0.1", 5000);
    ASSERT_TRUE(p);
    EXPECT_STREQ("pa ss", p->password);
}

TEST_F(Browser, AFloodingMasterIsCutOffAtTheLimit)
{
    fakemaster m("addserver flood.test 28785\n");
    m.repeat = 2 * MASTERLISTLIMIT / 26;
    vector<char> data;
    retrieveservers(data);
    EXPECT_EQ(MASTERLISTLIMIT + 1, data.length());
    EXPECT_EQ('\0', data.last());
}

TEST_F(Browser, ASilentOrBadlyNamedMasterIsNotReplying)
{
    addserver("kept.example", 1, NULL, false);
    {
        fakemaster m("");
        updatefrommaster();
        EXPECT_STREQ("list\n", m.got);
    }
    EXPECT_STREQ("master server not replying", conlines[0].line);
    EXPECT_EQ(1, servers.length());
    static const char *const names[] = { "127.0.0.1;quit", "a\"b", "[x]", "" };
    for(const char *name : names)
    {
        clearconsole();
        setsvar("mastername", name);
        updatefrommaster();
        ASSERT_GT(conlines.length(), 0) << name;
        EXPECT_STREQ("master server not replying", conlines[0].line) << name;
    }
}

}
