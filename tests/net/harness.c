/* Plain ENet peers against the real dedicated server: the connect information,
   the refusal of a wrong first message, the time-out of a silent connection and
   the reuse of client numbers. Only loopback traffic; master registration off. */
#include <enet/enet.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static int failures = 0;
#define CHECK(cond, ...) do { if(!(cond)) { failures++; printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); printf(__VA_ARGS__); printf("\n"); } } while(0)
#define REQUIRE(cond, ...) do { if(!(cond)) { CHECK(cond, __VA_ARGS__); finish(); } } while(0)

/* ---- the server process ------------------------------------------------------- */

static pid_t serverpid = -1;
static int serverout = -1, serverportnum = 0;
static char output[1 << 16];
static size_t outputlen = 0;

/* a kill ends the server cleanly; a sanitizer report would end it otherwise */
static void stopserver(void)
{
    int status = -1;
    if(serverpid <= 0) return;
    kill(serverpid, SIGTERM);
    waitpid(serverpid, &status, 0);
    serverpid = -1;
    if(!WIFEXITED(status) || WEXITSTATUS(status) != 0) { failures++; printf("FAILED: the server ended with status %d\n", status); }
}

static void readoutput(void);

static void finish(void)
{
    stopserver();
    readoutput();
    if(failures) printf("server output:\n%s\n", output);
    printf("%s\n", failures ? "FAILED" : "passed");
    exit(failures ? 1 : 0);
}

static int udpfree(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0), ok;
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    ok = fd >= 0 && bind(fd, (struct sockaddr *)&a, sizeof(a)) == 0;
    if(fd >= 0) close(fd);
    return ok;
}

/* a port the system hands out, with the information port above it free too */
static int freeport(void)
{
    for(int tries = 0; tries < 200; tries++)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0), port;
        struct sockaddr_in a;
        socklen_t len = sizeof(a);
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (struct sockaddr *)&a, sizeof(a));
        getsockname(fd, (struct sockaddr *)&a, &len);
        close(fd);
        port = ntohs(a.sin_port);
        if(port < 65535 && udpfree(port) && udpfree(port + 1)) return port;
    }
    return 0;
}

static void readoutput(void)
{
    for(;;)
    {
        ssize_t n;
        if(outputlen + 1 >= sizeof(output)) return;
        n = read(serverout, output + outputlen, sizeof(output) - 1 - outputlen);
        if(n <= 0) return;
        outputlen += (size_t)n;
        output[outputlen] = '\0';
    }
}

static int printed(const char *text) { readoutput(); return strstr(output, text) != NULL; }

static int waitprinted(const char *text, enet_uint32 ms)
{
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < ms; usleep(2000))
        if(printed(text)) return 1;
    return printed(text);
}

/* the dedicated server on a fresh port, with up to two further options */
static void startserver(const char *opt1, const char *opt2)
{
    int fds[2];
    char port[32];
    serverportnum = freeport();
    REQUIRE(serverportnum, "no free port pair");
    snprintf(port, sizeof(port), "-j%d", serverportnum);
    REQUIRE(pipe(fds) == 0, "pipe");
    serverpid = fork();
    if(serverpid == 0)
    {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        execl(BRIM_BINARY, BRIM_BINARY, "-d", "-m", "-i127.0.0.1", port, opt1 ? opt1 : "-c8", opt2 ? opt2 : "-c8", (char *)NULL);
        _exit(127);
    }
    close(fds[1]);
    serverout = fds[0];
    fcntl(serverout, F_SETFL, O_NONBLOCK);
    REQUIRE(waitprinted("dedicated server started", 30000), "the server did not start");
}

/* ---- peers ---------------------------------------------------------------------- */

/* the newest packets a peer received, kept for the checks to search */
enum { KEEP = 64, KEEPSIZE = 1024 };
typedef struct
{
    ENetHost *host;
    ENetPeer *peer;
    enet_uint32 connected;
    int cn, reason;
    int count;
    struct { int chan; size_t len; unsigned char data[KEEPSIZE]; } rx[KEEP];
} peerclient;

static void keep(peerclient *c, ENetEvent *e)
{
    int k = c->count++ % KEEP;
    size_t n = e->packet->dataLength < KEEPSIZE ? e->packet->dataLength : KEEPSIZE;
    c->rx[k].chan = e->channelID;
    c->rx[k].len = n;
    memcpy(c->rx[k].data, e->packet->data, n);
}

/* every joined peer is served while any of them waits, or the server would
   time out the ones nobody listens to */
static peerclient *live[8];
static int numlive = 0;

static void pump(void)
{
    ENetEvent e;
    for(int i = 0; i < numlive; i++)
    {
        peerclient *c = live[i];
        if(!c->host || c->reason >= 0) continue;
        while(enet_host_service(c->host, &e, 1) > 0)
        {
            if(e.type == ENET_EVENT_TYPE_DISCONNECT) { c->reason = (int)e.data; break; }
            if(e.type == ENET_EVENT_TYPE_RECEIVE) { keep(c, &e); enet_packet_destroy(e.packet); }
        }
    }
}

/* connects and reads the first packet; returns it, the caller destroys it */
static ENetPacket *join(peerclient *c, int *chan)
{
    ENetAddress a;
    ENetEvent e;
    memset(c, 0, sizeof(*c));
    c->cn = c->reason = -1;
    c->host = enet_host_create(NULL, 1, 3, 0, 0);
    REQUIRE(c->host, "client host");
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = (enet_uint16)serverportnum;
    c->peer = enet_host_connect(c->host, &a, 3, 0);
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < 10000;)
    {
        if(enet_host_service(c->host, &e, 10) <= 0) continue;
        if(e.type == ENET_EVENT_TYPE_CONNECT) c->connected = enet_time_get();
        else if(e.type == ENET_EVENT_TYPE_RECEIVE)
        {
            if(chan) *chan = e.channelID;
            if(e.packet->dataLength >= 2 && e.packet->data[0] == 1) c->cn = e.packet->data[1];
            if(numlive < 8) live[numlive++] = c;
            return e.packet;
        }
        else if(e.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
    return NULL;
}

static void joinonly(peerclient *c)
{
    ENetPacket *p = join(c, NULL);
    REQUIRE(p, "no connect information");
    enet_packet_destroy(p);
}

/* the data of the disconnect the server sends, -1 when none came in time */
static int waitdisconnect(peerclient *c, enet_uint32 ms)
{
    for(enet_uint32 start = enet_time_get(); c->reason < 0 && enet_time_get() - start < ms;) pump();
    return c->reason;
}

static void sendbytes(peerclient *c, int chan, const unsigned char *data, size_t len)
{
    ENetPacket *p = enet_packet_create(data, len, ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(c->peer, (enet_uint8)chan, p);
    enet_host_flush(c->host);
}

static void leave(peerclient *c)
{
    for(int i = 0; i < numlive; i++) if(live[i] == c) live[i--] = live[--numlive];
    if(c->host) enet_host_destroy(c->host);
    c->host = NULL;
}

/* ---- the checks ----------------------------------------------------------------- */

static void checkconnectinfo(const char *desc, const char *passopt, int passflag)
{
    peerclient c;
    int chan = -1;
    ENetPacket *p;
    char descopt[64];
    snprintf(descopt, sizeof(descopt), "-n%s", desc);
    startserver(descopt, passopt);
    p = join(&c, &chan);
    REQUIRE(p, "no first packet");
    CHECK(chan == 1, "channel %d", chan);
    CHECK(p->flags & ENET_PACKET_FLAG_RELIABLE, "not reliable");
    {
        const unsigned char *d = p->data;
        size_t n = p->dataLength, i = 5, desclen = strlen(desc);
        CHECK(n >= 5 && d[0] == 0x01 && d[1] == 0 && d[2] == 0x80 && d[3] == 0x02 && d[4] == 0x01,
              "header %02x %02x %02x %02x %02x", d[0], d[1], d[2], d[3], d[4]);
        /* the session id: one, three or five bytes, a 24-bit value */
        if(i < n && d[i] == 0x80) i += 3;
        else if(i < n && d[i] == 0x81) { CHECK(i + 4 < n && d[i + 4] == 0, "session above 24 bits"); i += 5; }
        else i += 1;
        REQUIRE(i + 1 + desclen + 1 == n, "length %zu, expected %zu", n, i + 1 + desclen + 1);
        CHECK(d[i] == passflag, "password flag %d", d[i]);
        CHECK(!memcmp(d + i + 1, desc, desclen + 1), "description");
    }
    enet_packet_destroy(p);
    if(passopt) CHECK(!printed(passopt + 2), "the password was printed");
    leave(&c);
}

/* a wrong first message ends the connection with its reason */
static void checkbadfirst(void)
{
    static const unsigned char chat[] = { 0x05, 'h', 'i', 0x00 };
    static const unsigned char intro[] = { 0x00, 'x', 0x00 };
    static const struct { const char *what; int chan; const unsigned char *data; size_t len; int reason; } cases[] =
    {
        { "chat on channel 1", 1, chat, sizeof(chat), 4 },
        { "introduction on channel 2", 2, intro, sizeof(intro), 4 },
        { "empty packet on channel 1", 1, intro, 0, 1 },
    };
    startserver(NULL, NULL);
    for(size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); k++)
    {
        peerclient c;
        int reason;
        joinonly(&c);
        CHECK(c.cn == 0, "%s: the freed number 0 comes back, got %d", cases[k].what, c.cn);
        sendbytes(&c, cases[k].chan, cases[k].data, cases[k].len);
        reason = waitdisconnect(&c, 10000);
        CHECK(reason == cases[k].reason, "%s: disconnect data %d", cases[k].what, reason);
        leave(&c);
    }
    CHECK(waitprinted("client (127.0.0.1) disconnected because: tag type", 5000), "no reason printed");
    CHECK(waitprinted("client (127.0.0.1) disconnected because: end of packet", 5000), "no end of packet");
}

/* three peers get 0, 1 and 2; the number of one that left goes to the next */
static void checknumbers(void)
{
    peerclient c[4];
    startserver(NULL, NULL);
    for(int i = 0; i < 3; i++)
    {
        joinonly(&c[i]);
        CHECK(c[i].cn == i, "peer %d got %d", i, c[i].cn);
    }
    enet_peer_disconnect(c[1].peer, 0);
    CHECK(waitdisconnect(&c[1], 5000) == 0, "no disconnect acknowledged");
    REQUIRE(waitprinted("disconnected client (127.0.0.1)", 5000), "the server missed the disconnect");
    joinonly(&c[3]);
    CHECK(c[3].cn == 1, "the freed number came back as %d", c[3].cn);
    for(int i = 0; i < 4; i++) leave(&c[i]);
}

/* silence, or only a position packet, ends the connection after 15 s */
static void checktimeout(void)
{
    static const unsigned char position[] = { 0x04, 0x00, 0x00, 0x00, 0x00 };
    peerclient silent, mover;
    int a, b;
    startserver(NULL, NULL);
    joinonly(&silent);
    joinonly(&mover);
    sendbytes(&mover, 0, position, sizeof(position));
    a = waitdisconnect(&silent, 30000);
    CHECK(a == 8, "silent peer got %d", a);
    CHECK(enet_time_get() - silent.connected >= 14000, "timed out after %u ms", enet_time_get() - silent.connected);
    b = waitdisconnect(&mover, 10000);
    CHECK(b == 8, "peer with a position packet got %d", b);
    CHECK(waitprinted("client (127.0.0.1) disconnected because: connection timed out", 5000), "no time-out printed");
    leave(&silent);
    leave(&mover);
}

/* ---- joining ---------------------------------------------------------------------- */

static int memfind(const unsigned char *hay, size_t n, const unsigned char *needle, size_t m)
{
    if(m > n) return -1;
    for(size_t i = 0; i + m <= n; i++) if(!memcmp(hay + i, needle, m)) return (int)i;
    return -1;
}

/* the kept packet on chan holding the bytes, or -1 */
static int received(peerclient *c, int chan, const unsigned char *bytes, size_t len)
{
    int first = c->count > KEEP ? c->count - KEEP : 0;
    for(int i = c->count - 1; i >= first; i--)
    {
        int k = i % KEEP;
        if(c->rx[k].chan == chan && memfind(c->rx[k].data, c->rx[k].len, bytes, len) >= 0) return k;
    }
    return -1;
}

static int waitreceived(peerclient *c, int chan, const unsigned char *bytes, size_t len, enet_uint32 ms)
{
    int k;
    for(enet_uint32 start = enet_time_get(); (k = received(c, chan, bytes, len)) < 0 && enet_time_get() - start < ms;) pump();
    return k;
}

/* joins and reads the connect information's session id; the first packet is kept */
static int joinsession(peerclient *c)
{
    ENetPacket *p = join(c, NULL);
    const unsigned char *d;
    size_t n;
    int sid = 0;
    REQUIRE(p, "no connect information");
    d = p->data;
    n = p->dataLength;
    if(n > 8 && d[5] == 0x80) sid = d[6] | d[7] << 8;
    else if(n > 10 && d[5] == 0x81) sid = d[6] | d[7] << 8 | d[8] << 16 | d[9] << 24;
    else if(n > 5) sid = (signed char)d[5];
    enet_packet_destroy(p);
    return sid;
}

static void intro(peerclient *c, const char *name, const char *hash)
{
    unsigned char buf[256];
    size_t n = 0;
    buf[n++] = 0x00;
    memcpy(buf + n, name, strlen(name) + 1);
    n += strlen(name) + 1;
    memcpy(buf + n, hash, strlen(hash) + 1);
    n += strlen(hash) + 1;
    buf[n++] = 0x00;
    sendbytes(c, 1, buf, n);
}

static void sendposition(peerclient *c, unsigned char *rec, int x)
{
    /* code, number, state, flags 0, x y z, view, roll, speed 0, velocity direction */
    unsigned char r[16] = { 0x04, (unsigned char)c->cn, 0x00, 0x00, (unsigned char)x, 0x10, 0x00, 0x10, 0x00, 0x08, 0x00, 0x00, 90, 0x00, 0x00, 0x00 };
    memcpy(rec, r, 16);
    ENetPacket *p = enet_packet_create(r, 16, 0);
    enet_peer_send(c->peer, 0, p);
    enet_host_flush(c->host);
}

/* the welcome, a lone vote, spawns, the position slices and a relayed chat line */
static void checkwelcome(void)
{
    static const unsigned char vote[] = { 0x17, 'm', 'a', 'p', 0x00, 0x00 };
    static const unsigned char change[] = { 0x16, 'm', 'a', 'p', 0x00, 0x00, 0x01 };
    static const unsigned char timeleft[] = { 0x20, 0x80, 0x58, 0x02 };
    peerclient c[3];
    unsigned char rec[3][16];
    int ls[3];
    startserver(NULL, NULL);
    joinsession(&c[0]);
    intro(&c[0], "al\x01ice", "");
    {
        const unsigned char welcome[] = { 0x02, 0x00, 0x3D, 0x00, 'g', 'o', 'o', 'd', 0x00, 0xFF, 0x11, 0x00, 0x01, 0x64, 0x64, 0x00, 0x00, 0x06,
                                          0x00, 0x00, 0x00, 0x00, 0x01, 0x28 };
        int k = waitreceived(&c[0], 1, welcome, 2, 10000);
        REQUIRE(k >= 0, "no welcome");
        CHECK(c[0].rx[k].len == sizeof(welcome) && !memcmp(c[0].rx[k].data, welcome, sizeof(welcome)), "welcome of %zu bytes differs", c[0].rx[k].len);
    }
    sendbytes(&c[0], 1, vote, sizeof(vote));
    CHECK(waitreceived(&c[0], 1, change, sizeof(change), 10000) >= 0, "no map change");
    CHECK(waitreceived(&c[0], 1, timeleft, sizeof(timeleft), 10000) >= 0, "no time left");
    {
        const unsigned char spawnstate[] = { 0x11, 0x00, 0x02 };
        CHECK(waitreceived(&c[0], 1, spawnstate, sizeof(spawnstate), 10000) >= 0, "no spawn state after the map change");
        ls[0] = 2;
    }
    for(int i = 1; i < 3; i++)
    {
        unsigned char spawnstate[2] = { 0x11, (unsigned char)i };
        int k;
        joinsession(&c[i]);
        CHECK(c[i].cn == i, "peer %d got number %d", i, c[i].cn);
        intro(&c[i], i == 1 ? "bob" : "carol", "");
        k = waitreceived(&c[i], 1, spawnstate, 2, 10000);
        REQUIRE(k >= 0, "peer %d has no spawn state in its welcome", i);
        ls[i] = c[i].rx[k].data[memfind(c[i].rx[k].data, c[i].rx[k].len, spawnstate, 2) + 2];
    }
    {
        const unsigned char announce[] = { 0x03, 0x02, 'c', 'a', 'r', 'o', 'l', 0x00, 'g', 'o', 'o', 'd', 0x00, 0x00 };
        const unsigned char name[] = { 'a', 'l', 'i', 'c', 'e', 0x00 };
        CHECK(waitreceived(&c[0], 1, announce, sizeof(announce), 10000) >= 0, "the first peer heard nothing of the third");
        CHECK(waitreceived(&c[2], 1, name, sizeof(name), 10000) >= 0, "the third peer's welcome lacks the filtered first name");
    }
    for(int i = 0; i < 3; i++)
    {
        unsigned char spawn[3] = { 0x12, (unsigned char)ls[i], 0x06 };
        sendbytes(&c[i], 1, spawn, sizeof(spawn));
    }
    /* positions until one cycle holds all three */
    {
        int got[3] = { -1, -1, -1 }, done = 0;
        for(enet_uint32 start = enet_time_get(); !done && enet_time_get() - start < 10000;)
        {
            for(int i = 0; i < 3; i++) sendposition(&c[i], rec[i], 0x20 * (i + 1));
            for(enet_uint32 t = enet_time_get(); enet_time_get() - t < 40;) pump();
            done = 1;
            for(int i = 0; i < 3; i++)
            {
                unsigned char want[32];
                memcpy(want, rec[(i + 1) % 3], 16);
                memcpy(want + 16, rec[(i + 2) % 3], 16);
                got[i] = -1;
                for(int k = 0; k < KEEP && k < c[i].count; k++)
                    if(c[i].rx[k].chan == 0 && c[i].rx[k].len == 32 && !memcmp(c[i].rx[k].data, want, 32)) got[i] = k;
                if(got[i] < 0) done = 0;
            }
        }
        CHECK(done, "the position slices were not p2 p3 / p3 p1 / p1 p2 (%d %d %d)", got[0], got[1], got[2]);
    }
    {
        static const unsigned char chat[] = { 0x05, 'h', 0x01, 'i', 0x00 };
        static const unsigned char other[] = { 0x05, 'y', 'o', 0x00 };
        const unsigned char relayed[] = { 0x55, 0x01, 0x04, 0x05, 'h', 'i', 0x00 };
        const unsigned char back[] = { 0x55, 0x00, 0x04, 0x05, 'y', 'o', 0x00 };
        sendbytes(&c[1], 1, chat, sizeof(chat));
        CHECK(waitreceived(&c[0], 1, relayed, sizeof(relayed), 10000) >= 0, "the first peer missed the chat");
        CHECK(waitreceived(&c[2], 1, relayed, sizeof(relayed), 10000) >= 0, "the third peer missed the chat");
        /* reliable and in order: once the later line arrives, an echo would have come before it */
        sendbytes(&c[0], 1, other, sizeof(other));
        CHECK(waitreceived(&c[1], 1, back, sizeof(back), 10000) >= 0, "the second peer missed the later chat");
        CHECK(received(&c[1], 1, relayed, sizeof(relayed)) < 0, "the chat was echoed to its sender");
    }
    {
        /* one peer leaves: the others hear of it */
        const unsigned char gone[] = { 0x07, 0x02 };
        enet_peer_disconnect(c[2].peer, 0);
        CHECK(waitreceived(&c[0], 1, gone, sizeof(gone), 10000) >= 0, "nobody heard the third peer leave");
    }
    for(int i = 0; i < 3; i++) leave(&c[i]);
}

/* a newcomer alone on a running map is told the map rather than asked for one */
static void checkrejoin(void)
{
    static const unsigned char vote[] = { 0x17, 'm', 'a', 'p', 0x00, 0x00 };
    static const unsigned char announced[] = { 0x02, 0x01, 0x16, 'm', 'a', 'p', 0x00, 0x00 };
    static const unsigned char change[] = { 0x16, 'm', 'a', 'p', 0x00, 0x00, 0x01 };
    peerclient a, b;
    startserver(NULL, NULL);
    joinsession(&a);
    intro(&a, "first", "");
    REQUIRE(waitreceived(&a, 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome for the first");
    sendbytes(&a, 1, vote, sizeof(vote));
    REQUIRE(waitreceived(&a, 1, change, sizeof(change), 10000) >= 0, "no map change");
    enet_peer_disconnect(a.peer, 0);
    for(enet_uint32 start = enet_time_get(); !printed("disconnected client") && enet_time_get() - start < 10000;) pump();
    REQUIRE(printed("disconnected client"), "the first never left");
    leave(&a);
    joinsession(&b);
    intro(&b, "second", "");
    CHECK(waitreceived(&b, 1, announced, sizeof(announced), 10000) >= 0, "the lone newcomer was not told the running map");
    leave(&b);
}

/* two introduced peers, a first and b second, on a fresh server */
static void twopeers(peerclient *a, peerclient *b)
{
    startserver(NULL, NULL);
    joinsession(a);
    intro(a, "anna", "");
    REQUIRE(waitreceived(a, 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome for the first");
    joinsession(b);
    intro(b, "ben", "");
    REQUIRE(waitreceived(b, 1, (const unsigned char *)"\x02", 1, 10000) >= 0, "no welcome for the second");
}

/* sends a chat line from b and waits until a hears it: what b sent before has been handled */
static void marker(peerclient *a, peerclient *b, char tag)
{
    unsigned char chat[] = { 0x05, 'm', (unsigned char)tag, 0x00 };
    unsigned char heard[] = { 'm', (unsigned char)tag, 0x00 };
    sendbytes(b, 1, chat, sizeof(chat));
    REQUIRE(waitreceived(a, 1, heard, sizeof(heard), 10000) >= 0, "marker %c never arrived", tag);
}

/* only the player itself, or a privileged one, makes it a spectator */
static void checkspectate(void)
{
    static const unsigned char byother[] = { 0x3B, 0x00, 0x01 };
    static const unsigned char self[] = { 0x3B, 0x00, 0x01 };
    static const unsigned char back[] = { 0x3B, 0x00, 0x00 };
    peerclient a, b;
    twopeers(&a, &b);
    sendbytes(&b, 1, byother, sizeof(byother));
    marker(&a, &b, '1');
    CHECK(received(&a, 1, self, sizeof(self)) < 0, "a plain player made another a spectator");
    sendbytes(&a, 1, self, sizeof(self));
    CHECK(waitreceived(&b, 1, self, sizeof(self), 10000) >= 0, "the others did not see the first spectate");
    CHECK(waitreceived(&a, 1, self, sizeof(self), 10000) >= 0, "the first did not see itself spectate");
    sendbytes(&b, 1, back, sizeof(back));
    marker(&a, &b, '2');
    CHECK(received(&a, 1, back, sizeof(back)) < 0, "a plain player ended another's spectating");
    sendbytes(&a, 1, back, sizeof(back));
    CHECK(waitreceived(&b, 1, back, sizeof(back), 10000) >= 0, "the first could not play again in an open game");
    leave(&a);
    leave(&b);
}

/* a client speaks only for itself and the bots it hosts */
static void checkfrombot(void)
{
    static const unsigned char asother[] = { 0x5E, 0x00, 0x05, 'f', 'a', 'k', 'e', 0x00, 0x5E, 0x80, 0x80, 0x00, 0x05, 'b', 'o', 't', 0x00 };
    static const unsigned char fake[] = { 'f', 'a', 'k', 'e', 0x00 };
    static const unsigned char bot[] = { 'b', 'o', 't', 0x00 };
    peerclient a, b;
    twopeers(&a, &b);
    sendbytes(&b, 1, asother, sizeof(asother));
    marker(&a, &b, '1');
    CHECK(received(&a, 1, fake, sizeof(fake)) < 0, "a chat spoken for another client was relayed");
    CHECK(received(&a, 1, bot, sizeof(bot)) < 0, "a chat spoken for a bot nobody hosts was relayed");
    CHECK(b.reason < 0, "the sender was disconnected (%d)", b.reason);
    leave(&a);
    leave(&b);
}

/* a peer that stops answering is timed out and the others hear it leave */
static void checksilent(void)
{
    static const unsigned char gone[] = { 0x07, 0x01 };
    peerclient a, b;
    twopeers(&a, &b);
    /* b is no longer served: its host answers nothing from here on */
    for(int i = 0; i < numlive; i++) if(live[i] == &b) live[i--] = live[--numlive];
    {
        unsigned char chat[] = { 0x05, 'h', 'i', 0x00 };
        sendbytes(&a, 1, chat, sizeof(chat));
    }
    CHECK(waitreceived(&a, 1, gone, sizeof(gone), 60000) >= 0, "the silent peer was never announced as gone");
    leave(&a);
    leave(&b);
}

/* the introduction's refusals, each with its reason */
static void checkintro(void)
{
    static const unsigned char cut[] = { 0x00, 0x61 };
    peerclient a, b, d;
    startserver("-c2", "-c2");
    joinsession(&a);
    sendbytes(&a, 1, cut, sizeof(cut));
    CHECK(waitdisconnect(&a, 10000) == 1, "a cut introduction got %d", a.reason);
    leave(&a);

    joinsession(&a);
    intro(&a, "one", "");
    {
        unsigned char again[] = { 0x00, 'x', 0x00, 0x00, 0x00 };
        joinsession(&b);
        intro(&b, "two", "");
        REQUIRE(waitreceived(&b, 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome for the second");
        joinsession(&d);
        intro(&d, "three", "");
        CHECK(waitdisconnect(&d, 10000) == 7, "a third client on a server for two got %d", d.reason);
        leave(&d);
        sendbytes(&b, 1, again, sizeof(again));
        CHECK(waitdisconnect(&b, 10000) == 4, "a second introduction got %d", b.reason);
    }
    {
        /* 199 counted messages pass, the 200th overflows; a ping last answers at once */
        static const unsigned char pong[] = { 0x1E, 0x07 };
        unsigned char many[200 * 3];
        for(int i = 0; i < 200; i++) { many[3 * i] = 0x05; many[3 * i + 1] = 'x'; many[3 * i + 2] = 0x00; }
        many[198 * 3] = 0x1D;
        many[198 * 3 + 1] = 0x07;
        sendbytes(&a, 1, many, 198 * 3 + 2);
        CHECK(waitreceived(&a, 1, pong, sizeof(pong), 10000) >= 0, "199 messages got no answer (%d)", a.reason);
        memmove(many + 3, many, 198 * 3 + 2);
        many[0] = 0x05; many[1] = 'x'; many[2] = 0x00;
        sendbytes(&a, 1, many, 199 * 3 + 2);
        CHECK(waitdisconnect(&a, 10000) == 9, "200 messages got %d", a.reason);
    }
    leave(&a);
    leave(&b);
    stopserver();
}

/* with a server password a wrong hash is refused; the hash of rhash joins */
static void checkhash(void)
{
    peerclient a, b;
    int sid;
    char cmd[256], hash[64], swapped[64];
    FILE *f;
    startserver("-ysecret", NULL);
    joinsession(&a);
    intro(&a, "wrong", "0123456789abcdef0123456789abcdef0123456789abcdef");
    CHECK(waitdisconnect(&a, 10000) == 6, "a wrong hash got %d", a.reason);
    leave(&a);
    sid = joinsession(&b);
    snprintf(cmd, sizeof(cmd), "printf '%%s' '%d %d secret' | rhash --tiger --printf='%%{tiger}' -", b.cn, sid);
    f = popen(cmd, "r");
    REQUIRE(f && fgets(hash, sizeof(hash), f), "rhash gave nothing");
    pclose(f);
    REQUIRE(strlen(hash) == 48, "rhash printed %s", hash);
    /* the game writes each byte's low nibble first */
    for(int i = 0; i < 48; i += 2) { swapped[i] = hash[i + 1]; swapped[i + 1] = hash[i]; }
    swapped[48] = '\0';
    intro(&b, "right", swapped);
    CHECK(waitreceived(&b, 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "the right hash was not welcomed (%d)", b.reason);
    leave(&b);
}

int main(int argc, char **argv)
{
    const char *which = argc > 1 ? argv[1] : "";
    setvbuf(stdout, NULL, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    if(enet_initialize() < 0) { printf("enet_initialize failed\n"); return 1; }
    if(!strcmp(which, "connectinfo")) checkconnectinfo("Harness Server", NULL, 0);
    else if(!strcmp(which, "password")) checkconnectinfo("Locked", "-yhunter2", 1);
    else if(!strcmp(which, "badfirst")) checkbadfirst();
    else if(!strcmp(which, "numbers")) checknumbers();
    else if(!strcmp(which, "timeout")) checktimeout();
    else if(!strcmp(which, "welcome")) checkwelcome();
    else if(!strcmp(which, "intro")) checkintro();
    else if(!strcmp(which, "hash")) checkhash();
    else if(!strcmp(which, "rejoin")) checkrejoin();
    else if(!strcmp(which, "spectate")) checkspectate();
    else if(!strcmp(which, "frombot")) checkfrombot();
    else if(!strcmp(which, "silent")) checksilent();
    else { printf("usage: %s connectinfo|password|badfirst|numbers|timeout|welcome|intro|hash|rejoin|spectate|frombot|silent\n", argv[0]); return 2; }
    finish();
    return 0;
}
