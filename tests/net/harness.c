/* Plain ENet peers against the real dedicated server: the connect information,
   the refusal of a wrong first message, the time-out of a silent connection,
   the reuse of client numbers, a fight with its items and the match's end, and
   a recorded demo fetched and read. Only loopback traffic; master registration off. */
#include <enet/enet.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* counts failed checks and unclean server exits. The run goes on after a failed CHECK, and finish
   turns a count above zero into the exit status 1. */
static int failures = 0;
/* the arguments after the condition are evaluated on failure alone, so they may describe the state
   found at that moment. The do/while(0) makes the macro one statement, which lets it stand after
   an if or in an else chain with its own semicolon. */
#define CHECK(cond, ...) do { if(!(cond)) { failures++; printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); printf(__VA_ARGS__); printf("\n"); } } while(0)
/* for conditions the following steps build on, such as a welcome or a readable file. finish does
   not return, so code after a REQUIRE may take its condition as given. */
#define REQUIRE(cond, ...) do { if(!(cond)) { CHECK(cond, __VA_ARGS__); finish(); } } while(0)

/* ---- the server process ------------------------------------------------------- */

static pid_t serverpid = -1;
/* when set, the server runs with faketime's clock, e.g. "+0 x20" */
#define FAKETIMELIB "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
/* read in the forked child just before exec, so it has to be set before startserver and put back
   to NULL before a server with the real clock is started. */
static const char *fakeclock = NULL;
/* serverout is the read end of the pipe that carries the server's stdout and stderr. serverportnum
   is the game port; the information port is the one above it. */
static int serverout = -1, serverportnum = 0;
/* zero-initialised, so it is a valid empty string before the first read. At most 65535 bytes of
   text fit beside the terminator, and the text of successive servers in one run is appended in
   order. */
static char output[1 << 16];
static size_t outputlen = 0;

/* a kill ends the server cleanly; a sanitizer report would end it otherwise */
static void stopserver(void)
{
    int status = -1;
    /* lets finish call this after a check has stopped its server itself, or when none was ever
       started. */
    if(serverpid <= 0) return;
    kill(serverpid, SIGTERM);
    /* blocks until the server is gone, so its exit status is known and its last output is already
       in the pipe when this returns. */
    waitpid(serverpid, &status, 0);
    serverpid = -1;
    /* the printed value is the raw wait status, not the exit code: on Linux an exit code of 1
       shows as 256. A server killed by a signal fails WIFEXITED, and a failed exec, which exits
       with 127, is counted here too. */
    if(!WIFEXITED(status) || WEXITSTATUS(status) != 0) { failures++; printf("FAILED: the server ended with status %d\n", status); }
}

/* declared ahead because finish needs both, while their definitions follow further down. */
static void readoutput(void);
static void removeserverdir(void);

static void finish(void)
{
    /* stopping comes first: it may still add a failure, and once the process has ended readoutput
       picks up what it wrote while shutting down. Both have to happen before failures is judged
       below. */
    stopserver();
    removeserverdir();
    /* before a server was started the descriptor is -1; the read then fails and output stays
       empty. */
    readoutput();
    if(failures) printf("server output:\n%s\n", output);
    printf("%s\n", failures ? "FAILED" : "passed");
    exit(failures ? 1 : 0);
}

/* tests a port by binding a datagram socket to it on loopback and closing it again. A socket that
   could not be created counts as "not free". */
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

/* a port with the information port above it free too, drawn below the range the system hands
   out for port 0: a client socket of a test running beside this one then cannot take the pair
   between this check and the server's bind; the game's own ports are left out */
static int freeport(void)
{
    static unsigned seed = 0;
    /* the multiplication binds before the exclusive or. Mixing in the process id gives tests
       started in the same second different sequences; a seed that came out as 0 would simply be
       drawn again on the next call. */
    if(!seed) seed = (unsigned)getpid() * 2654435761u ^ (unsigned)time(NULL);
    for(int tries = 0; tries < 200; tries++)
    {
        int port;
        seed = seed * 1103515245u + 12345u;
        /* unsigned arithmetic wraps by definition, so the generator cannot overflow. The low eight
           bits are dropped because they repeat quickly in such a generator. The result lies in
           20000 to 31999: a shifted seed of 25000 leaves 1000 after the modulus and gives port
           21000. */
        port = 20000 + (int)((seed >> 8) % 12000);
        if(port >= 28780 && port <= 28790) continue;
        /* both ports are probed since the server answers information queries on the game port plus
           one. */
        if(udpfree(port) && udpfree(port + 1)) return port;
    }
    /* 0 stands for "none found" after 200 draws; startserver ends the run on it. */
    return 0;
}

/* drains the pipe into output without blocking. It stops when nothing is waiting, when the write
   end is closed, or when the buffer is full. */
static void readoutput(void)
{
    for(;;)
    {
        ssize_t n;
        if(outputlen + 1 >= sizeof(output)) return;
        /* the test above leaves room for at least one byte here, so a return of 0 means end of
           file and not a zero-length request. One byte stays reserved for the terminator written
           below. */
        n = read(serverout, output + outputlen, sizeof(output) - 1 - outputlen);
        if(n <= 0) return;
        outputlen += (size_t)n;
        output[outputlen] = '\0';
    }
}

/* searches the whole text collected so far, so a phrase split over two reads is still found once
   its second half is in. */
static int printed(const char *text) { readoutput(); return strstr(output, text) != NULL; }

/* polls every 2 ms without serving the peers, so it suits waits in which no client has to answer.
   Where a client's own traffic must go on, the checks loop over pump instead. */
static int waitprinted(const char *text, enet_uint32 ms)
{
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < ms; usleep(2000))
        if(printed(text)) return 1;
    /* a last look after the deadline, for text that arrived during the final sleep. */
    return printed(text);
}

/* the dedicated server on a fresh port, with up to two further options */
static void startserver(const char *opt1, const char *opt2)
{
    int fds[2];
    char port[32];
    serverportnum = freeport();
    REQUIRE(serverportnum, "no free port pair");
    /* builds the option as one word, "-j" followed by the number, since it is passed as a single
       argument. */
    snprintf(port, sizeof(port), "-j%d", serverportnum);
    REQUIRE(pipe(fds) == 0, "pipe");
    serverpid = fork();
    if(serverpid == 0)
    {
        /* both streams go into the same pipe, so error lines appear among the normal ones in the
           order they were written. */
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        if(fakeclock)
        {
            /* faketime's library itself, so the kill reaches the server rather than the wrapper */
            setenv("LD_PRELOAD", FAKETIMELIB, 1);
            /* the environment is changed in the child alone; the test process and the tools it
               runs later keep the real clock. */
            setenv("FAKETIME", fakeclock, 1);
            setenv("FAKETIME_DONT_RESET", "1", 1);
            /* the sanitizer runtime then no longer comes first, which is harmless here */
            {
                static char asan[512];
                const char *was = getenv("ASAN_OPTIONS");
                /* appends to options that are already set, with a colon between: "a=1" becomes
                   "a=1:verify_asan_link_order=0". With the variable unset or empty the new option
                   stands alone. */
                snprintf(asan, sizeof(asan), "%s%sverify_asan_link_order=0", was ? was : "", was && *was ? ":" : "");
                setenv("ASAN_OPTIONS", asan, 1);
            }
        }
        /* a missing option is replaced by "-c8" and not passed as NULL, because a NULL ends the
           argument list: with opt1 NULL, an opt2 after it would be lost. */
        execl(BRIM_BINARY, BRIM_BINARY, "-d", "-m", "-i127.0.0.1", port, opt1 ? opt1 : "-c8", opt2 ? opt2 : "-c8", (char *)NULL);
        /* reached when exec failed. _exit skips the stdio flush, so text buffered by the parent
           before the fork is not printed a second time; stopserver later reports the status 127. */
        _exit(127);
    }
    /* the parent drops its copy of the write end, or reading would not see end of file after the
       server has ended. */
    close(fds[1]);
    serverout = fds[0];
    /* readoutput relies on this: with a blocking pipe it would hang as soon as the server had
       nothing more to say. */
    fcntl(serverout, F_SETFL, O_NONBLOCK);
    REQUIRE(waitprinted("dedicated server started", 30000), "the server did not start");
}

/* ---- peers ---------------------------------------------------------------------- */

/* the newest packets a peer received, kept for the checks to search */
enum { KEEP = 64, KEEPSIZE = 1024 };
/* rx is a ring indexed by receipt number modulo 64: packet 70 lands in slot 6 and replaces packet
   6. Each entry keeps at most 1024 bytes, enough for the searches, while file holds a packet in
   full. join and joinfrom fill the struct, leave releases what it owns. */
typedef struct
{
    ENetHost *host;
    ENetPeer *peer;
    /* the ENet time of the connect event, from which checktimeout measures the server's patience. */
    enet_uint32 connected;
    /* cn is the client number from the connect information and reason the data of the disconnect.
       Both are -1 until known, which is why tests for "still connected" read reason < 0. */
    int cn, reason;
    /* packets received in total, not the number kept: it goes on past 64 and gives a packet its
       receipt number. */
    int count;
    struct { int chan; size_t len; unsigned char data[KEEPSIZE]; } rx[KEEP];
    /* the newest file on channel 2, whole */
    unsigned char *file;
    /* the file is heap memory owned by this struct, replaced by keep and released by leave; a
       non-null pointer tells that a packet came on channel 2. */
    size_t filelen;
    /* per bot slot: owner + 1 from its newest announcement, announcements, restarts */
    int botowner[32], botinits[32], botrestarts[32], botfailures;
} peerclient;

/* scans the packet for byte patterns without parsing the messages. Bot numbers start at 128 and so
   take three bytes: slot 5 is 133, sent as 80 85 00. The bytes 5D 80 85 00 00 therefore announce
   slot 5 with client 0 as owner, stored as 1. */
static void notebots(peerclient *c, const unsigned char *d, size_t n)
{
    static const char failed[] = "failed to create or assign bot";
    for(size_t i = 0; i + 4 < n; i++)
    {
        /* negative for a byte below 0x80, which the range test on the next line rejects together
           with slots past 31. */
        int slot = d[i + 2] - 0x80;
        if(d[i + 1] != 0x80 || d[i + 3] != 0x00 || slot < 0 || slot >= 32) continue;
        /* the owner is stored plus one so that the zeroed array means "no owner". Repeated
           announcements overwrite the owner but add to the counter, which is how a hand-over to
           another host shows. */
        if(d[i] == 0x5D) { c->botowner[slot] = d[i + 4] + 1; c->botinits[slot]++; }
        else if(d[i] == 0x25 || d[i] == 0x11) c->botrestarts[slot]++;
        else if(d[i] == 0x07) c->botowner[slot] = 0;
    }
    /* compares the terminator as well and counts each occurrence, so several refusals packed into
       one packet are told apart. */
    for(size_t i = 0; i + sizeof(failed) <= n; i++) if(!memcmp(d + i, failed, sizeof(failed))) c->botfailures++;
}

/* files a packet under its channel; the data is copied, so the caller destroys the packet
   afterwards. Channel 1 packets are also scanned for bots, channel 2 packets are kept whole as the
   newest file. */
static void keep(peerclient *c, ENetEvent *e)
{
    int k = c->count++ % KEEP;
    size_t n = e->packet->dataLength < KEEPSIZE ? e->packet->dataLength : KEEPSIZE;
    c->rx[k].chan = e->channelID;
    c->rx[k].len = n;
    memcpy(c->rx[k].data, e->packet->data, n);
    /* works on the full packet at the moment of receipt, not on the cut copy, so the bot counters
       stay right after the ring has moved on. */
    if(e->channelID == 1) notebots(c, e->packet->data, e->packet->dataLength);
    if(e->channelID == 2)
    {
        free(c->file);
        c->filelen = e->packet->dataLength;
        /* asks for at least one byte, so an empty packet still leaves a non-null pointer where
           malloc(0) might not. */
        c->file = malloc(c->filelen ? c->filelen : 1);
        if(c->file) memcpy(c->file, e->packet->data, c->filelen);
    }
}

/* every joined peer is served while any of them waits, or the server would
   time out the ones nobody listens to */
static peerclient *live[8];
/* live borrows pointers to structs that belong to the checks, many of them on the stack. leave
   takes a struct out again and has to run before that struct goes out of scope. A ninth peer would
   not be entered. */
static int numlive = 0;

/* the heart of the waiting loops: it lets each live peer send its acknowledgements and take in
   packets. A peer with nothing to do costs up to 1 ms, so a loop around pump is also its own short
   sleep while peers are live. */
static void pump(void)
{
    ENetEvent e;
    for(int i = 0; i < numlive; i++)
    {
        peerclient *c = live[i];
        /* a peer whose disconnect was seen is passed over, which keeps its first recorded reason. */
        if(!c->host || c->reason >= 0) continue;
        while(enet_host_service(c->host, &e, 1) > 0)
        {
            /* ENet delivers the number the other side gave to its disconnect, or 0 when there is
               none, as after a plain disconnect of one's own or a connection lost in silence. */
            if(e.type == ENET_EVENT_TYPE_DISCONNECT) { c->reason = (int)e.data; break; }
            if(e.type == ENET_EVENT_TYPE_RECEIVE) { keep(c, &e); enet_packet_destroy(e.packet); }
        }
    }
}

/* connects and reads the first packet; returns it, the caller destroys it */
static ENetPacket *join(peerclient *c, int *chan)
{
    /* the struct is zeroed first, so it may come in uninitialised, but a peer that is still open
       has to go through leave before its struct is used again. The packet returned is not entered
       in the ring, so later searches do not see the connect information. */
    ENetAddress a;
    ENetEvent e;
    memset(c, 0, sizeof(*c));
    c->cn = c->reason = -1;
    /* a host for one outgoing connection with three channels and no bandwidth limit. Channel 0
       carries positions, 1 the messages and 2 the files. */
    c->host = enet_host_create(NULL, 1, 3, 0, 0);
    REQUIRE(c->host, "client host");
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = (enet_uint16)serverportnum;
    c->peer = enet_host_connect(c->host, &a, 3, 0);
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < 10000;)
    {
        /* waits up to 10 ms for this host alone; other live peers are not served during this
           handshake, unlike in joinfrom. */
        if(enet_host_service(c->host, &e, 10) <= 0) continue;
        if(e.type == ENET_EVENT_TYPE_CONNECT) c->connected = enet_time_get();
        else if(e.type == ENET_EVENT_TYPE_RECEIVE)
        {
            if(chan) *chan = e.channelID;
            /* a connect information starts with code 1 and the client number; anything else leaves
               cn at -1. */
            if(e.packet->dataLength >= 2 && e.packet->data[0] == 1) c->cn = e.packet->data[1];
            if(numlive < 8) live[numlive++] = c;
            return e.packet;
        }
        else if(e.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
    /* a refused connection or ten seconds without a packet. The host stays allocated until leave. */
    return NULL;
}

static void joinonly(peerclient *c)
{
    /* for checks that need just the number now stored in cn. */
    ENetPacket *p = join(c, NULL);
    REQUIRE(p, "no connect information");
    enet_packet_destroy(p);
}

/* the data of the disconnect the server sends, -1 when none came in time */
static int waitdisconnect(peerclient *c, enet_uint32 ms)
{
    /* returns at once when the reason is already known, so it can be called late or after another
       wait has seen the disconnect. */
    for(enet_uint32 start = enet_time_get(); c->reason < 0 && enet_time_get() - start < ms;) pump();
    return c->reason;
}

static void sendbytes(peerclient *c, int chan, const unsigned char *data, size_t len)
{
    /* without a no-allocate flag ENet copies the data, so callers may pass buffers they change
       right afterwards. Reliable packets on one channel arrive in order; the roundtrip and marker
       helpers are built on that. */
    ENetPacket *p = enet_packet_create(data, len, ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(c->peer, (enet_uint8)chan, p);
    /* puts the packet on the wire now, without waiting for the next pump. */
    enet_host_flush(c->host);
}

static void leave(peerclient *c)
{
    /* fills the gap with the last entry and steps back to look at the moved one. With a, b, c
       live, leaving a gives c, b. */
    for(int i = 0; i < numlive; i++) if(live[i] == c) live[i--] = live[--numlive];
    /* destroying the host tells the server nothing; it sees silence until it times the peer out.
       quit is for checks in which the server has to notice the departure. */
    if(c->host) enet_host_destroy(c->host);
    c->host = NULL;
    free(c->file);
    c->file = NULL;
}

/* ---- the checks ----------------------------------------------------------------- */

static void checkconnectinfo(const char *desc, const char *passopt, int passflag)
{
    /* passopt is the whole option, such as "-yhunter2", or NULL for an open server; passflag is
       the byte expected in front of the description. */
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
        /* i walks the packet from byte 5, just behind the five fixed header bytes, where the
           session id begins. */
        size_t n = p->dataLength, i = 5, desclen = strlen(desc);
        CHECK(n >= 5 && d[0] == 0x01 && d[1] == 0 && d[2] == 0x80 && d[3] == 0x02 && d[4] == 0x01,
              "header %02x %02x %02x %02x %02x", d[0], d[1], d[2], d[3], d[4]);
        /* the session id: one, three or five bytes, a 24-bit value */
        if(i < n && d[i] == 0x80) i += 3;
        else if(i < n && d[i] == 0x81) { CHECK(i + 4 < n && d[i + 4] == 0, "session above 24 bits"); i += 5; }
        else i += 1;
        /* the flag, the description and its terminator have to fill the packet exactly. For
           "Locked" with a three-byte session id i is 8, and 8 + 1 + 6 + 1 gives 16 bytes. */
        REQUIRE(i + 1 + desclen + 1 == n, "length %zu, expected %zu", n, i + 1 + desclen + 1);
        CHECK(d[i] == passflag, "password flag %d", d[i]);
        /* the compared length includes the terminator, so a description that runs on would not
           match. */
        CHECK(!memcmp(d + i + 1, desc, desclen + 1), "description");
    }
    enet_packet_destroy(p);
    /* skips the two characters of the option itself and looks for the password proper in the
       server's output. */
    if(passopt) CHECK(!printed(passopt + 2), "the password was printed");
    leave(&c);
}

/* a wrong first message ends the connection with its reason */
static void checkbadfirst(void)
{
    static const unsigned char chat[] = { 0x05, 'h', 'i', 0x00 };
    static const unsigned char intro[] = { 0x00, 'x', 0x00 };
    /* the last column is the expected disconnect data: 4 goes with the printed reason "tag type",
       1 with "end of packet". In the empty case the data pointer is there for form, as the length
       is 0. */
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
        /* the same server serves the three cases in turn; a number other than 0 would mean that
           the client thrown out before still held its place. */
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
    /* the client ends the connection itself, so the data is 0 and not one of the server's reasons. */
    CHECK(waitdisconnect(&c[1], 5000) == 0, "no disconnect acknowledged");
    /* the acknowledgement alone does not show that the server has finished with the client; its
       printed line does. Joining before that could find number 1 still taken. */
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
    /* one position packet and nothing after it. It goes out on channel 0 and, unlike an
       introduction, must not stop the server's clock for this peer. */
    sendbytes(&mover, 0, position, sizeof(position));
    /* both peers are served during this wait and go on answering at ENet's level, so what ends
       them is the server's own limit with its data 8, not a lost connection. */
    a = waitdisconnect(&silent, 30000);
    CHECK(a == 8, "silent peer got %d", a);
    /* a second below the 15 s, because client and server do not start counting at the same
       instant. */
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
    /* a plain search for the first occurrence; a needle longer than the data cannot match. */
    if(m > n) return -1;
    for(size_t i = 0; i + m <= n; i++) if(!memcmp(hay + i, needle, m)) return (int)i;
    return -1;
}

/* the kept packet on chan holding the bytes, or -1 */
static int received(peerclient *c, int chan, const unsigned char *bytes, size_t len)
{
    /* the oldest receipt number still in the ring: after 70 packets the search covers 69 down to
       6. It goes from new to old and returns the slot in rx, not the receipt number, so the result
       holds until that slot is overwritten. */
    int first = c->count > KEEP ? c->count - KEEP : 0;
    for(int i = c->count - 1; i >= first; i--)
    {
        int k = i % KEEP;
        if(c->rx[k].chan == chan && memfind(c->rx[k].data, c->rx[k].len, bytes, len) >= 0) return k;
    }
    return -1;
}

/* looks before it pumps, so a packet that came earlier satisfies it at once. Waiting for an answer
   therefore needs bytes that were not received before, hence the changing tags and ping numbers
   elsewhere. */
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
    /* the three-byte form is a marker and two bytes, low one first: 80 34 12 gives 0x1234, that is
       4660. The length tests cover the bytes read, and the id is needed to compute password
       hashes. */
    if(n > 8 && d[5] == 0x80) sid = d[6] | d[7] << 8;
    else if(n > 10 && d[5] == 0x81) sid = d[6] | d[7] << 8 | d[8] << 16 | d[9] << 24;
    else if(n > 5) sid = (signed char)d[5];
    enet_packet_destroy(p);
    return sid;
}

/* lays out code 0, the name, the password hash and a closing 0, both strings with their
   terminators. "anna" with an empty hash makes 8 bytes. Name and hash together must stay within
   252 characters. */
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

/* sends one 16-byte position unreliably on channel 0 and leaves a copy in rec, for comparing with
   what the server relays or for sending again with changes. x has to stay below 0x80 to remain a
   one-byte number. */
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
    /* the time is a three-byte number, 80 58 02, which is 0x0258 or 600 seconds. */
    static const unsigned char timeleft[] = { 0x20, 0x80, 0x58, 0x02 };
    peerclient c[3];
    unsigned char rec[3][16];
    int ls[3];
    startserver(NULL, NULL);
    joinsession(&c[0]);
    /* the name carries a control character; the third peer's welcome is later searched for the
       plain "alice". */
    intro(&c[0], "al\x01ice", "");
    {
        const unsigned char welcome[] = { 0x02, 0x00, 0x3D, 0x00, 'g', 'o', 'o', 'd', 0x00, 0xFF, 0x11, 0x00, 0x01, 0x64, 0x64, 0x00, 0x00, 0x06,
                                          0x00, 0x00, 0x00, 0x00, 0x01, 0x28 };
        /* waits for the first two bytes and compares the whole packet afterwards, so a welcome
           with different content is reported as such and not as a time-out. */
        int k = waitreceived(&c[0], 1, welcome, 2, 10000);
        REQUIRE(k >= 0, "no welcome");
        CHECK(c[0].rx[k].len == sizeof(welcome) && !memcmp(c[0].rx[k].data, welcome, sizeof(welcome)), "welcome of %zu bytes differs", c[0].rx[k].len);
    }
    /* with one player on the server a single vote is a majority and changes the map at once. */
    sendbytes(&c[0], 1, vote, sizeof(vote));
    CHECK(waitreceived(&c[0], 1, change, sizeof(change), 10000) >= 0, "no map change");
    CHECK(waitreceived(&c[0], 1, timeleft, sizeof(timeleft), 10000) >= 0, "no time left");
    {
        const unsigned char spawnstate[] = { 0x11, 0x00, 0x02 };
        CHECK(waitreceived(&c[0], 1, spawnstate, sizeof(spawnstate), 10000) >= 0, "no spawn state after the map change");
        /* the spawn state gives code, client number and life number; this life has to be quoted
           when spawning. */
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
        /* the spawn state sits somewhere inside the welcome, so its place is searched again; the
           byte after code and number is the life. */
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
        /* code, life and chosen gun. The life must be the one just received, which is why ls is
           kept per peer. */
        unsigned char spawn[3] = { 0x12, (unsigned char)ls[i], 0x06 };
        sendbytes(&c[i], 1, spawn, sizeof(spawn));
    }
    /* positions until one cycle holds all three */
    {
        /* positions are unreliable and may be split over two server cycles, so the exchange is
           repeated until each peer holds one 32-byte packet with both of the others. */
        int got[3] = { -1, -1, -1 }, done = 0;
        for(enet_uint32 start = enet_time_get(); !done && enet_time_get() - start < 10000;)
        {
            for(int i = 0; i < 3; i++) sendposition(&c[i], rec[i], 0x20 * (i + 1));
            for(enet_uint32 t = enet_time_get(); enet_time_get() - t < 40;) pump();
            done = 1;
            for(int i = 0; i < 3; i++)
            {
                unsigned char want[32];
                /* a peer gets the records in ring order starting behind its own: the second peer,
                   i = 1, expects the third one's and then the first one's. */
                memcpy(want, rec[(i + 1) % 3], 16);
                memcpy(want + 16, rec[(i + 2) % 3], 16);
                got[i] = -1;
                /* the second bound matters while fewer than 64 packets have come and the remaining
                   slots are still empty. */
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
        /* the wrapper is 55, the speaker's number and the length of the inner message: 05 'h' 'i'
           00 is 4 bytes. The control byte sent between the letters is gone. */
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
        /* a proper disconnect, so the server announces the departure without waiting for a
           time-out. */
        enet_peer_disconnect(c[2].peer, 0);
        CHECK(waitreceived(&c[0], 1, gone, sizeof(gone), 10000) >= 0, "nobody heard the third peer leave");
    }
    for(int i = 0; i < 3; i++) leave(&c[i]);
}

/* a newcomer alone on a running map is told the map rather than asked for one */
static void checkrejoin(void)
{
    static const unsigned char vote[] = { 0x17, 'm', 'a', 'p', 0x00, 0x00 };
    /* compared with the first client's welcome, which begins 02 00, the second byte is now 1 and
       the map change with its name follows directly. */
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
    /* pumps while it waits, because the departing client still has to take part in its own
       disconnect; waitprinted would leave it unserved. */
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
    /* numbers are given out in order, so a is 0 and b is 1; the checks built on this write those
       numbers straight into their messages. */
    startserver(NULL, NULL);
    joinsession(a);
    intro(a, "anna", "");
    REQUIRE(waitreceived(a, 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome for the first");
    joinsession(b);
    intro(b, "ben", "");
    /* tests the code alone, since the byte behind it depends on the state of the server. */
    REQUIRE(waitreceived(b, 1, (const unsigned char *)"\x02", 1, 10000) >= 0, "no welcome for the second");
}

/* sends a chat line from b and waits until a hears it: what b sent before has been handled */
static void marker(peerclient *a, peerclient *b, char tag)
{
    /* used in front of tests that something did not happen. The line travels on the same ordered
       channel as b's earlier messages and what they caused, so when a has it, those effects would
       be there as well. A tag may serve once per check, as an old line would match at once. */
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
    /* b names client 0, which is a; the bytes are the ones a uses for itself below, so the sender
       alone makes the difference. */
    sendbytes(&b, 1, byother, sizeof(byother));
    marker(&a, &b, '1');
    CHECK(received(&a, 1, self, sizeof(self)) < 0, "a plain player made another a spectator");
    sendbytes(&a, 1, self, sizeof(self));
    CHECK(waitreceived(&b, 1, self, sizeof(self), 10000) >= 0, "the others did not see the first spectate");
    /* the change is sent back to the player who asked for it as well, unlike a chat line. */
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
    /* two wrapped chats in one packet: the first speaks for client 0, the second for number 128,
       sent as 80 80 00, the first bot number. The marker sent afterwards also shows that the
       server stayed in step with the messages that follow. */
    static const unsigned char asother[] = { 0x5E, 0x00, 0x05, 'f', 'a', 'k', 'e', 0x00, 0x5E, 0x80, 0x80, 0x00, 0x05, 'b', 'o', 't', 0x00 };
    static const unsigned char fake[] = { 'f', 'a', 'k', 'e', 0x00 };
    static const unsigned char bot[] = { 'b', 'o', 't', 0x00 };
    peerclient a, b;
    twopeers(&a, &b);
    sendbytes(&b, 1, asother, sizeof(asother));
    marker(&a, &b, '1');
    CHECK(received(&a, 1, fake, sizeof(fake)) < 0, "a chat spoken for another client was relayed");
    CHECK(received(&a, 1, bot, sizeof(bot)) < 0, "a chat spoken for a bot nobody hosts was relayed");
    /* the refusal drops the messages but must not cost the connection. */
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
        /* the chat is relayed to b as a reliable packet that b never acknowledges, which is what
           ENet measures its time-out by. */
        sendbytes(&a, 1, chat, sizeof(chat));
    }
    /* a long wait, because ENet by default may let up to 30 s pass before it gives a peer up. */
    CHECK(waitreceived(&a, 1, gone, sizeof(gone), 60000) >= 0, "the silent peer was never announced as gone");
    leave(&a);
    /* the peer is no longer in the live list; leave then finds nothing to take out and just
       destroys the host. */
    leave(&b);
}

/* the introduction's refusals, each with its reason */
static void checkintro(void)
{
    static const unsigned char cut[] = { 0x00, 0x61 };
    peerclient a, b, d;
    /* given twice so that neither place is filled with the default "-c8". */
    startserver("-c2", "-c2");
    joinsession(&a);
    /* a name without its terminator: the message ends in the middle of a string, which gives
       reason 1. */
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
        /* the third client still gets its connect information; the refusal comes when it
           introduces itself. */
        CHECK(waitdisconnect(&d, 10000) == 7, "a third client on a server for two got %d", d.reason);
        leave(&d);
        sendbytes(&b, 1, again, sizeof(again));
        CHECK(waitdisconnect(&b, 10000) == 4, "a second introduction got %d", b.reason);
    }
    {
        /* 199 counted messages pass, the 200th overflows; a ping last answers at once */
        static const unsigned char pong[] = { 0x1E, 0x07 };
        /* 198 chats of three bytes and a two-byte ping make 199 messages in 596 bytes. The later
           packet puts one more chat in front and has 200 messages in 599 bytes. */
        unsigned char many[200 * 3];
        for(int i = 0; i < 200; i++) { many[3 * i] = 0x05; many[3 * i + 1] = 'x'; many[3 * i + 2] = 0x00; }
        many[198 * 3] = 0x1D;
        many[198 * 3 + 1] = 0x07;
        sendbytes(&a, 1, many, 198 * 3 + 2);
        CHECK(waitreceived(&a, 1, pong, sizeof(pong), 10000) >= 0, "199 messages got no answer (%d)", a.reason);
        /* the ranges overlap by all but three bytes, so this has to be memmove. */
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
    /* the hash covers the client number and the session id, so it can be computed only after
       joining and does not fit another connection. */
    sid = joinsession(&b);
    snprintf(cmd, sizeof(cmd), "printf '%%s' '%d %d secret' | rhash --tiger --printf='%%{tiger}' -", b.cn, sid);
    f = popen(cmd, "r");
    REQUIRE(f && fgets(hash, sizeof(hash), f), "rhash gave nothing");
    pclose(f);
    /* a tiger digest has 192 bits, hence 48 hexadecimal digits. */
    REQUIRE(strlen(hash) == 48, "rhash printed %s", hash);
    /* the game writes each byte's low nibble first */
    for(int i = 0; i < 48; i += 2) { swapped[i] = hash[i + 1]; swapped[i + 1] = hash[i]; }
    swapped[48] = '\0';
    intro(&b, "right", swapped);
    CHECK(waitreceived(&b, 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "the right hash was not welcomed (%d)", b.reason);
    leave(&b);
}

/* ---- running a server: privileges, modes, kicks, votes, map checks, coop edit, bots ---- */

static char serverdir[256] = "";

/* the server in a fresh directory whose "server-init.cfg" holds cfg */
static void startserverwith(const char *cfg, const char *opt1, const char *opt2)
{
    char path[300], cwd[1024];
    FILE *f;
    /* written anew on each call because mkdtemp replaces the X characters in place. */
    snprintf(serverdir, sizeof(serverdir), "/tmp/brimnet.XXXXXX");
    REQUIRE(mkdtemp(serverdir), "no scratch directory");
    snprintf(path, sizeof(path), "%s/server-init.cfg", serverdir);
    f = fopen(path, "w");
    REQUIRE(f, "cannot write %s", path);
    fputs(cfg, f);
    /* closed before the server starts, so the text has left the stdio buffer when the server reads
       the file. */
    fclose(f);
    REQUIRE(getcwd(cwd, sizeof(cwd)), "getcwd");
    /* the child inherits the directory at the fork. As exec looks up the program from there,
       BRIM_BINARY has to be an absolute path. */
    REQUIRE(chdir(serverdir) == 0, "chdir");
    startserver(opt1, opt2);
    REQUIRE(chdir(cwd) == 0, "chdir back");
}

static void removeserverdir(void)
{
    char cmd[300];
    /* the name goes into a recursive delete, so it must begin with the scratch prefix. It is
       emptied afterwards, which makes the later call from finish do nothing. */
    if(!serverdir[0] || strncmp(serverdir, "/tmp/brimnet.", 13)) return;
    snprintf(cmd, sizeof(cmd), "rm -rf '%s'", serverdir);
    if(system(cmd) != 0) printf("could not remove %s\n", serverdir);
    serverdir[0] = '\0';
}

/* messages in the game's integer and string encoding */
typedef struct { unsigned char b[1 << 17]; size_t n; } msgbuf;

/* appends an integer in its shortest form: 100 is 64, -1 is FF, 200 is 80 C8 00 and 70000 is 81 70
   11 01 00. The callers keep the total within the 131072 bytes of the buffer. */
static void mi(msgbuf *m, int v)
{
    /* the bytes 0x80 and 0x81 introduce the longer forms, so -128 and -127, which would look like
       them, are sent in three bytes. */
    if(v < 128 && v > -127) m->b[m->n++] = (unsigned char)(v & 0xFF);
    else if(v < 0x8000 && v >= -0x8000) { m->b[m->n++] = 0x80; m->b[m->n++] = (unsigned char)(v & 0xFF); m->b[m->n++] = (unsigned char)((v >> 8) & 0xFF); }
    else { m->b[m->n++] = 0x81; for(int i = 0; i < 4; i++) m->b[m->n++] = (unsigned char)((v >> (8 * i)) & 0xFF); }
}

/* appends the string with its terminator, which is what ends it for the reader. */
static void ms(msgbuf *m, const char *s)
{
    size_t len = strlen(s) + 1;
    memcpy(m->b + m->n, s, len);
    m->n += len;
}

/* resets the length, so the same buffer can collect the next packet. Before its first use a buffer
   needs n set to 0. */
static void sendmessages(peerclient *c, msgbuf *m) { sendbytes(c, 1, m->b, m->n); m->n = 0; }

/* a ping last: once its answer is back, everything before it was handled */
static void roundtrip(peerclient *c)
{
    static int seq = 0;
    unsigned char ping[2] = { 0x1D, 0 }, pong[2] = { 0x1E, 0 };
    /* runs from 1 to 100 and starts over, so it stays a one-byte number, and a recent answer still
       in the ring is not taken for the new one. */
    seq = seq % 100 + 1;
    ping[1] = pong[1] = (unsigned char)seq;
    sendbytes(c, 1, ping, 2);
    REQUIRE(waitreceived(c, 1, pong, 2, 10000) >= 0, "peer %d got no answer to its ping (%d)", c->cn, c->reason);
}

/* the terminator belongs to the search, so the text has to be the end of a string, while anything
   may stand before it. "alice claimed master" does not match a line that goes on after it. */
static int waittext(peerclient *c, const char *text) { return waitreceived(c, 1, (const unsigned char *)text, strlen(text) + 1, 10000) >= 0; }
static int hastext(peerclient *c, const char *text) { return received(c, 1, (const unsigned char *)text, strlen(text) + 1) >= 0; }

/* the password's hash text: rhash's tiger of "cn session password", each byte's digits swapped */
static void passhash(int cn, int sid, const char *pass, char *out)
{
    /* out needs 49 bytes. The password is put between single quotes on a shell command line and
       must not contain one itself. */
    char cmd[256], hash[64];
    FILE *f;
    snprintf(cmd, sizeof(cmd), "printf '%%s' '%d %d %s' | rhash --tiger --printf='%%{tiger}' -", cn, sid, pass);
    f = popen(cmd, "r");
    REQUIRE(f && fgets(hash, sizeof(hash), f), "rhash gave nothing");
    pclose(f);
    REQUIRE(strlen(hash) == 48, "rhash printed %s", hash);
    for(int i = 0; i < 48; i += 2) { out[i] = hash[i + 1]; out[i + 1] = hash[i]; }
    out[48] = '\0';
}

/* a peer whose packets come from the given loopback address */
static ENetPacket *joinfrom(peerclient *c, const char *addr)
{
    ENetAddress a;
    ENetEvent e;
    memset(c, 0, sizeof(*c));
    c->cn = c->reason = -1;
    /* port 0 lets the system choose the port while the address is fixed. Bans, private mode and
       query budgets go by address, and Linux accepts the whole loopback range, so several machines
       can be played on one. */
    enet_address_set_host_ip(&a, addr);
    a.port = 0;
    c->host = enet_host_create(&a, 1, 3, 0, 0);
    REQUIRE(c->host, "client host on %s", addr);
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = (enet_uint16)serverportnum;
    c->peer = enet_host_connect(c->host, &a, 3, 0);
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < 10000;)
    {
        /* keeps the peers already joined alive during the handshake. */
        pump();
        if(enet_host_service(c->host, &e, 5) <= 0) continue;
        if(e.type == ENET_EVENT_TYPE_CONNECT) c->connected = enet_time_get();
        else if(e.type == ENET_EVENT_TYPE_RECEIVE)
        {
            if(e.packet->dataLength >= 2 && e.packet->data[0] == 1) c->cn = e.packet->data[1];
            if(numlive < 8) live[numlive++] = c;
            return e.packet;
        }
        else if(e.type == ENET_EVENT_TYPE_DISCONNECT) { c->reason = (int)e.data; break; }
    }
    return NULL;
}

/* joins from addr and drops the connect information; false when none came */
static int joinedfrom(peerclient *c, const char *addr)
{
    /* tells just whether the server talked to this address at all; a refusal comes after the
       introduction. */
    ENetPacket *p = joinfrom(c, addr);
    if(p) enet_packet_destroy(p);
    return p != NULL;
}

static int sessionof(ENetPacket *p)
{
    const unsigned char *d = p->data;
    size_t n = p->dataLength;
    int sid = 0;
    /* reads the same three encodings as joinsession, from a packet the caller still owns. */
    if(n > 8 && d[5] == 0x80) sid = d[6] | d[7] << 8;
    else if(n > 10 && d[5] == 0x81) sid = d[6] | d[7] << 8 | d[8] << 16 | d[9] << 24;
    else if(n > 5) sid = (signed char)d[5];
    return sid;
}

/* joins from addr with name (and the admin password when given) and waits for the welcome; the session id */
static int player(peerclient *c, const char *addr, const char *name, const char *adminpw)
{
    /* stays empty without a password, which the server takes as an ordinary introduction. */
    char hash[64] = "";
    ENetPacket *p = joinfrom(c, addr);
    int sid;
    REQUIRE(p, "%s got no connect information", name);
    sid = sessionof(p);
    enet_packet_destroy(p);
    if(adminpw) passhash(c->cn, sid, adminpw, hash);
    intro(c, name, hash);
    REQUIRE(waitreceived(c, 1, (const unsigned char *)"\x02", 1, 10000) >= 0, "%s got no welcome (%d)", name, c->reason);
    /* returned because a later claim of admin needs the hash of this very session. */
    return sid;
}

/* val 1 asks for the privilege and 0 gives it up; an empty hash asks for plain master, a matching
   one for admin. */
static void claim(peerclient *c, int val, const char *hash)
{
    msgbuf m;
    m.n = 0;
    mi(&m, 60);
    mi(&m, val);
    ms(&m, hash);
    sendmessages(c, &m);
}

/* n has to equal the number of integers that follow, each passed as an int. They go out in one
   packet, the message code first. */
static void sendints(peerclient *c, int n, ...)
{
    msgbuf m;
    va_list args;
    m.n = 0;
    va_start(args, n);
    for(int i = 0; i < n; i++) mi(&m, va_arg(args, int));
    va_end(args);
    sendmessages(c, &m);
}

static void votemap(peerclient *c, const char *map, int mode)
{
    msgbuf m;
    m.n = 0;
    mi(&m, 23);
    ms(&m, map);
    mi(&m, mode);
    sendmessages(c, &m);
}

/* leaves properly, so the server counts the peer out at once */
static void quit(peerclient *c)
{
    enet_peer_disconnect(c->peer, 0);
    /* waits for the acknowledgement, since destroying the host right after the request could keep
       it from getting through. */
    waitdisconnect(c, 5000);
    leave(c);
}

/* looks at what is there now without waiting; to show an absence it belongs after a roundtrip or a
   marker. */
static int hasbytes(peerclient *c, const unsigned char *b, size_t n) { return received(c, 1, b, n) >= 0; }

/* an unprivileged client sends every administrative request; nobody hears of any of them */
static void checkrefusals(void)
{
    static msgbuf m;
    static const unsigned char marker[] = { 0x05, 'e', 'n', 'd', 0x00 };
    peerclient a, o;
    int before;
    startserverwith("serverbotlimit 8\n", NULL, NULL);
    player(&a, "127.0.0.1", "mallory", NULL);
    player(&o, "127.0.0.1", "watcher", NULL);
    /* both players name the same map, which is the majority needed to have one to play on. */
    votemap(&a, "arena", 0);
    votemap(&o, "arena", 0);
    REQUIRE(waitreceived(&o, 1, (const unsigned char *)"\x16" "arena", 6, 10000) >= 0, "no map to play on");
    roundtrip(&a);
    roundtrip(&o);
    /* taken after the observer's own roundtrip, so packets from the vote are already counted and
       do not appear in the loop below. */
    before = o.count;
    m.n = 0;
    mi(&m, 56); mi(&m, o.cn);              /* kick */
    mi(&m, 57);                            /* clear bans */
    for(int mode = 1; mode <= 3; mode++) { mi(&m, 55); mi(&m, mode); }
    mi(&m, 59); mi(&m, o.cn); mi(&m, 1);   /* spectator of another */
    mi(&m, 61); mi(&m, o.cn); ms(&m, "evil");
    mi(&m, 90); mi(&m, 1);                 /* pause */
    mi(&m, 91); mi(&m, 50);                /* add bot */
    mi(&m, 92);                            /* delete bot */
    mi(&m, 95); mi(&m, 20);                /* bot limit */
    mi(&m, 96); mi(&m, 0);                 /* bot balance */
    /* the requests travel in one packet, and the roundtrip after it shows that the server read
       through them to the end and stayed in step. */
    sendmessages(&a, &m);
    roundtrip(&a);
    sendbytes(&a, 1, marker, sizeof(marker));
    REQUIRE(waitreceived(&o, 1, marker, sizeof(marker), 10000) >= 0, "the observer missed the marker");
    /* what reached the observer since then has to contain the closing chat line; any other channel
       1 packet would be the echo of a request that was granted. */
    for(int i = before; i < o.count; i++)
    {
        int k = i % KEEP;
        if(o.rx[k].chan != 1) continue;
        CHECK(memfind(o.rx[k].data, o.rx[k].len, marker, sizeof(marker)) >= 0, "the observer heard %zu bytes starting %02x %02x %02x",
              o.rx[k].len, o.rx[k].data[0], o.rx[k].len > 1 ? o.rx[k].data[1] : 0, o.rx[k].len > 2 ? o.rx[k].data[2] : 0);
    }
    CHECK(a.reason < 0 && o.reason < 0, "a refused request cost a connection (%d %d)", a.reason, o.reason);
    leave(&a);
    leave(&o);
    removeserverdir();
}

static void currentmaster(unsigned char *b, int cn, int priv, int mode)
{
    /* who holds which privilege in which master mode. 0xFF, the one-byte form of -1, stands for
       nobody. */
    b[0] = 0x3A; b[1] = (unsigned char)cn; b[2] = (unsigned char)priv; b[3] = (unsigned char)mode;
}

/* claiming and releasing, the admin password from server-init.cfg and its rate */
static void checkclaims(void)
{
    peerclient a, b;
    unsigned char cm[4];
    char hash[64];
    int sid, sida;
    /* the password comes from the configuration file and not from the command line, so this also
       covers reading server-init.cfg. */
    startserverwith("adminpass sesame\n", NULL, NULL);
    sida = player(&a, "127.0.0.1", "alice", NULL);
    sid = player(&b, "127.0.0.1", "bob", NULL);
    claim(&a, 1, "");
    currentmaster(cm, a.cn, 1, 0);
    CHECK(waitreceived(&b, 1, cm, 4, 10000) >= 0, "no current master after a plain claim");
    CHECK(waittext(&b, "alice claimed master"), "no claim text");
    {
        /* joins and leaves again inside this block; the struct is in the live list meanwhile, so
           quit has to come before the block ends. */
        peerclient late;
        player(&late, "127.0.0.1", "late", NULL);
        CHECK(waitreceived(&late, 1, cm, 4, 10000) >= 0, "a newcomer's welcome lacks the current master");
        quit(&late);
    }
    /* hashed with b's own number and session, not with those of a. */
    passhash(b.cn, sid, "sesame", hash);
    claim(&b, 1, hash);
    currentmaster(cm, b.cn, 2, 0);
    CHECK(waitreceived(&a, 1, cm, 4, 10000) >= 0, "the admin claim was not announced");
    CHECK(waittext(&a, "bob claimed admin"), "no admin text");
    /* the master lost its privilege: its kick does nothing */
    sendints(&a, 2, 56, b.cn);
    roundtrip(&a);
    CHECK(b.reason < 0, "a former master kicked the admin");
    /* the admin locks and pauses; its release opens the server and resumes the game */
    sendints(&b, 2, 55, 2);
    CHECK(waitreceived(&a, 1, (const unsigned char *)"\x37\x02", 2, 10000) >= 0, "the admin's lock was not announced");
    sendints(&b, 2, 90, 1);
    CHECK(waitreceived(&a, 1, (const unsigned char *)"\x5A\x01", 2, 10000) >= 0, "the admin's pause was not announced");
    /* one release with three effects to look for: nobody is master, the mode is back to open, and
       the pause is lifted. */
    claim(&b, 0, "");
    currentmaster(cm, 0xFF, 0, 0);
    CHECK(waitreceived(&a, 1, cm, 4, 10000) >= 0, "no release to an open server announced");
    CHECK(waitreceived(&a, 1, (const unsigned char *)"\x5A\x00", 2, 10000) >= 0, "the game stayed paused without an admin");
    CHECK(waittext(&a, "bob relinquished admin"), "no release text");
    /* a wrong and a right password at once: the wrong one makes a master, the right one waits a second */
    {
        msgbuf m;
        char ahash[64];
        /* taken before the packet is sent, so the time measured up to the accepted password cannot
           come out shorter than the server's own wait. */
        enet_uint32 start = enet_time_get();
        int k;
        passhash(a.cn, sida, "sesame", ahash);
        m.n = 0;
        mi(&m, 60); mi(&m, 1); ms(&m, "0123456789abcdef0123456789abcdef0123456789abcdef");
        mi(&m, 60); mi(&m, 1); ms(&m, ahash);
        /* both claims are in one packet and reach the server together, well inside the second
           between two password tries. */
        sendmessages(&a, &m);
        roundtrip(&a);
        currentmaster(cm, a.cn, 1, 0);
        CHECK(hasbytes(&a, cm, 4), "the wrong password made no master");
        currentmaster(cm, a.cn, 2, 0);
        /* the right password came too soon after the wrong one and must not have been looked at; a
           is still a plain master. */
        CHECK(!hasbytes(&a, cm, 4), "a second password try within a second was checked");
        for(k = -1; k < 0 && enet_time_get() - start < 5000;)
        {
            /* tries again about ten times a second until the server takes it. The lower bound of
               1000 ms below shows that the early tries did not get through. */
            claim(&a, 1, ahash);
            for(enet_uint32 t = enet_time_get(); enet_time_get() - t < 100;) pump();
            k = received(&a, 1, cm, 4);
        }
        CHECK(k >= 0, "the password never took");
        CHECK(enet_time_get() - start >= 1000, "a password was checked again after %u ms", enet_time_get() - start);
    }
    /* the admin check of the other peer is its own: it takes at once */
    claim(&b, 1, hash);
    currentmaster(cm, b.cn, 2, 0);
    CHECK(waitreceived(&a, 1, cm, 4, 10000) >= 0, "the second admin claim was not announced");
    /* the admin kicks: the victim gets data 3 */
    sendints(&b, 2, 56, a.cn);
    CHECK(waitdisconnect(&a, 10000) == 3, "the kicked peer got %d", a.reason);
    CHECK(!printed("sesame"), "the password was printed");
    leave(&a);
    leave(&b);
    /* the second half needs a server with another configuration, so the first server and its
       directory are cleared away before. */
    stopserver();
    removeserverdir();

    /* a public server wants authentication for master */
    startserverwith("publicserver 1\n", NULL, NULL);
    player(&a, "127.0.0.1", "carol", NULL);
    claim(&a, 1, "");
    CHECK(waittext(&a, "This server requires you to use the \"/auth\" command to gain master."), "no /auth text");
    {
        msgbuf m;
        m.n = 0;
        /* an authentication request with an empty first string and the name; with no link to a
           master the server answers in text. */
        mi(&m, 86); ms(&m, ""); ms(&m, "carol");
        sendmessages(&a, &m);
        CHECK(waittext(&a, "not connected to authentication server"), "no authentication failure text");
    }
    leave(&a);
    removeserverdir();
}

/* locked and private modes; a public server's mask */
static void checkmodes(void)
{
    peerclient a, b, c;
    unsigned char watch[3], mm[2] = { 0x37, 0x02 };
    startserverwith("adminpass sesame\npublicserver 2\n", NULL, NULL);
    player(&a, "127.0.0.1", "master", NULL);
    /* an address of its own, as private mode further down tells players apart by where they come
       from. */
    player(&b, "127.0.0.2", "two", NULL);
    votemap(&a, "arena", 0);
    votemap(&b, "arena", 0);
    REQUIRE(waitreceived(&b, 1, (const unsigned char *)"\x16" "arena", 6, 10000) >= 0, "no map");
    claim(&a, 1, "");
    REQUIRE(waittext(&b, "master claimed master"), "no master");
    /* message 55 sets the master mode: 2 is locked and 3 is private. */
    sendints(&a, 2, 55, 2);
    CHECK(waitreceived(&b, 1, mm, 2, 10000) >= 0, "locked was not announced");
    player(&c, "127.0.0.3", "late", NULL);
    watch[0] = 0x3B; watch[1] = (unsigned char)c.cn; watch[2] = 1;
    CHECK(waitreceived(&c, 1, watch, 3, 10000) >= 0, "a newcomer in locked mode does not spectate");
    sendints(&c, 3, 59, c.cn, 0);
    /* c's answer shows that its request was handled, and a's that whatever was sent to a before
       has arrived. Without both, the absence tested below would prove nothing. */
    roundtrip(&c);
    roundtrip(&a);
    watch[2] = 0;
    CHECK(!hasbytes(&a, watch, 3), "a spectator left spectating by itself in locked mode");
    /* the mask of publicserver 2 lacks private for a master */
    sendints(&a, 2, 55, 3);
    CHECK(waittext(&a, "mastermode 3 is disabled on this server"), "no refusal text");
    leave(&c);
    leave(&a);
    leave(&b);
    stopserver();
    removeserverdir();

    /* an admin sets private; the address present rejoins, another gets data 6 */
    startserverwith("adminpass sesame\npublicserver 2\n", NULL, NULL);
    {
        char hash[64];
        int sid = player(&a, "127.0.0.1", "boss", NULL);
        player(&b, "127.0.0.2", "two", NULL);
        passhash(a.cn, sid, "sesame", hash);
        claim(&a, 1, hash);
        REQUIRE(waittext(&b, "boss claimed admin"), "no admin");
        sendints(&a, 2, 55, 3);
        mm[1] = 3;
        CHECK(waitreceived(&b, 1, mm, 2, 10000) >= 0, "the admin's private was not announced");
        /* b leaves and returns from the same address, which was on the server when private was set
           and is therefore let in again. */
        enet_peer_disconnect(b.peer, 0);
        waitdisconnect(&b, 5000);
        leave(&b);
        player(&b, "127.0.0.2", "two", NULL);
        CHECK(b.reason < 0, "the address present was refused");
        REQUIRE(joinedfrom(&c, "127.0.0.3"), "no connect information");
        intro(&c, "stranger", "");
        /* the new address gets as far as the connect information; it is turned away on its
           introduction, with data 6. */
        CHECK(waitdisconnect(&c, 10000) == 6, "a new address in private mode got %d", c.reason);
        leave(&c);
    }
    leave(&a);
    leave(&b);
    removeserverdir();
}

/* a kick bans the address until the bans are cleared; self and missing numbers do nothing */
static void checkkick(void)
{
    peerclient a, b;
    char hash[64];
    int sid;
    startserverwith("adminpass sesame\n", NULL, NULL);
    sid = player(&a, "127.0.0.1", "boss", NULL);
    passhash(a.cn, sid, "sesame", hash);
    claim(&a, 1, hash);
    player(&b, "127.0.0.2", "victim", NULL);
    sendints(&a, 2, 56, a.cn);
    /* a number no client holds; together with the kick of oneself before it, this has to pass
       without effect. */
    sendints(&a, 2, 56, 77);
    roundtrip(&a);
    CHECK(a.reason < 0 && b.reason < 0, "a kick of oneself or nobody cost a connection (%d %d)", a.reason, b.reason);
    sendints(&a, 2, 56, b.cn);
    CHECK(waitdisconnect(&b, 10000) == 3, "the victim got %d", b.reason);
    leave(&b);
    REQUIRE(joinedfrom(&b, "127.0.0.2"), "no connect information");
    intro(&b, "victim", "");
    /* the ban shows at the introduction, as data 5, while the kick itself gave data 3. */
    CHECK(waitdisconnect(&b, 10000) == 5, "the banned address got %d", b.reason);
    leave(&b);
    sendints(&a, 1, 57);
    CHECK(waittext(&a, "cleared all bans"), "no clear text");
    player(&b, "127.0.0.2", "victim", NULL);
    CHECK(b.reason < 0, "cleared bans still refuse");
    leave(&a);
    leave(&b);
    removeserverdir();
}

/* two of three votes change the map, one does not; unsafe names never do */
static void checkvotes(void)
{
    static const char *const bad[] = { "../x", "/x", "a\\b", "c:d", "a/../../b" };
    static const unsigned char change[] = { 0x16, 'h', 'i', 'l', 'l', 0x00, 0x00, 0x01 };
    peerclient c[3];
    startserverwith("", NULL, NULL);
    for(int i = 0; i < 3; i++) player(&c[i], "127.0.0.1", i == 0 ? "ann" : i == 1 ? "ben" : "cat", NULL);
    votemap(&c[0], "hill", 0);
    CHECK(waittext(&c[1], "ann suggests ffa on map hill (select map to vote)"), "no suggestion");
    /* makes sure the single vote has been counted before its lack of effect is tested. */
    roundtrip(&c[0]);
    CHECK(!hasbytes(&c[1], change, sizeof(change)), "one vote of three changed the map");
    votemap(&c[1], "hill", 0);
    CHECK(waitreceived(&c[2], 1, change, sizeof(change), 10000) >= 0, "two votes of three did not change the map");
    CHECK(waittext(&c[2], "vote passed by majority"), "no majority text");
    /* the two leave properly so that the server no longer counts them as voters, and one vote of
       one decides in the loop below. */
    for(int i = 1; i < 3; i++) quit(&c[i]);
    /* alone, any vote is a majority */
    for(size_t k = 0; k < sizeof(bad) / sizeof(bad[0]); k++)
    {
        unsigned char m[32];
        size_t n = strlen(bad[k]);
        /* the map change as the server would announce it: the code, the name and its terminator, n
           + 2 bytes in all. */
        m[0] = 0x16;
        memcpy(m + 1, bad[k], n + 1);
        votemap(&c[0], bad[k], 0);
        roundtrip(&c[0]);
        CHECK(!hasbytes(&c[0], m, n + 2), "the name %s was taken", bad[k]);
    }
    votemap(&c[0], "maps/good", 0);
    /* 11 bytes are the code, the nine characters of the name and the literal's own terminator. */
    CHECK(waitreceived(&c[0], 1, (const unsigned char *)"\x16maps/good", 11, 10000) >= 0, "a safe name with a directory was refused");
    leave(&c[0]);
    removeserverdir();
}

static void reportcrc(peerclient *c, const char *map, int crc)
{
    msgbuf m;
    m.n = 0;
    mi(&m, 97);
    ms(&m, map);
    mi(&m, crc);
    sendmessages(c, &m);
    /* handled one report at a time, so the server has the first player's value before the second
       one is sent. */
    roundtrip(c);
}

/* the players whose map differs from the most common one are named */
static void checkmapcrcs(int na, int nb)
{
    static const char *const names[] = { "p0", "p1", "p2", "p3", "p4" };
    peerclient c[5];
    int n = na + nb;
    startserverwith("", NULL, NULL);
    player(&c[0], "127.0.0.1", names[0], NULL);
    votemap(&c[0], "hill", 0);
    REQUIRE(waitreceived(&c[0], 1, (const unsigned char *)"\x16hill", 5, 10000) >= 0, "no map");
    for(int i = 1; i < n; i++) player(&c[i], "127.0.0.1", names[i], NULL);
    /* the first na players report 5 and the others 9. The values themselves mean nothing here;
       what counts is how many agree. */
    for(int i = 0; i < n; i++) reportcrc(&c[i], "hill", i < na ? 5 : 9);
    roundtrip(&c[0]);
    for(int i = 0; i < n; i++)
    {
        char text[64];
        int named;
        snprintf(text, sizeof(text), "%s has modified map \"hill\"", names[i]);
        named = hastext(&c[0], text);
        /* with 3 against 2 the last two are named. With 2 against 2 neither value is the most
           common, and all four are. */
        CHECK(named == (i >= na || na == nb), "%d A / %d B: %s named %d", na, nb, names[i], named);
    }
    for(int i = 0; i < n; i++) leave(&c[i]);
    stopserver();
    removeserverdir();
}

static void checkmapchecks(void)
{
    checkmapcrcs(3, 2);
    checkmapcrcs(2, 2);
}

/* the receipt number of the newest kept packet on chan holding the bytes, or -1 */
static int seenat(peerclient *c, int chan, const unsigned char *bytes, size_t len)
{
    /* like received, but it returns the receipt number. Slots wrap around while receipt numbers
       grow, so two results tell which packet came first. */
    int first = c->count > KEEP ? c->count - KEEP : 0;
    for(int i = c->count - 1; i >= first; i--)
    {
        int k = i % KEEP;
        if(c->rx[k].chan == chan && memfind(c->rx[k].data, c->rx[k].len, bytes, len) >= 0) return i;
    }
    return -1;
}

static void editcube(peerclient *c, int code)
{
    msgbuf m;
    m.n = 0;
    mi(&m, code);
    /* thirteen numbers, all 0 but the fourth, which is 1. With code 45 the message starts 2D 00 00
       00 01, the bytes the check looks for as a paste. */
    for(int i = 0; i < 13; i++) mi(&m, i == 3 ? 1 : 0);
    sendmessages(c, &m);
}

static void clipboard(peerclient *c, int unpacked, int packed, const unsigned char *bytes, size_t n)
{
    /* sends the code 53, the unpacked size, the packed size and the raw bytes. n may differ in
       meaning from nothing here: it has to equal packed for the server to stay in step with the
       stream. */
    static msgbuf m;
    m.n = 0;
    mi(&m, 53);
    mi(&m, unpacked);
    mi(&m, packed);
    memcpy(m.b + m.n, bytes, n);
    m.n += n;
    sendmessages(c, &m);
}

/* a clipboard of size-checked bytes reaches who missed the copy; an uploaded map comes back whole */
static void checkcoopedit(void)
{
    enum { MIB = 1 << 20 };
    static unsigned char big[MIB + 1], other[MIB + 1];
    static peerclient a, b, c;
    static const unsigned char empty[] = { 0x35, 0x00, 0x00, 0x00 }, small[] = { 0x35, 0x00, 0x05, 0x03, 'a', 'b', 'c' };
    static const unsigned char paste[] = { 0x2D, 0x00, 0x00, 0x00, 0x01 };
    int kc, kp;
    /* big varies along its length, so a shifted or cut copy would not compare equal; other is its
       complement and differs from it in every byte. */
    for(int i = 0; i <= MIB; i++) { big[i] = (unsigned char)(i * 7 + (i >> 11)); other[i] = (unsigned char)~big[i]; }
    startserverwith("", NULL, NULL);
    player(&a, "127.0.0.1", "ann", NULL);
    votemap(&a, "shed", 1);
    REQUIRE(waitreceived(&a, 1, (const unsigned char *)"\x16shed\x00\x01", 7, 10000) >= 0, "no coop edit");
    sendints(&a, 1, 51);
    CHECK(waittext(&a, "no map to send"), "no answer to a map request without a map");

    /* a packed length past 65536 stores an empty clipboard; its bytes are skipped */
    editcube(&a, 44);
    /* 0x2D is the code of a paste, so if the server did not step over the block as a whole, its
       bytes would be read as messages. */
    memset(other, 0x2D, 65537);
    clipboard(&a, 10, 65537, other, 65537);
    roundtrip(&a);
    CHECK(a.reason < 0, "the skipped clipboard cost the connection (%d)", a.reason);
    player(&b, "127.0.0.1", "ben", NULL);
    editcube(&a, 45);
    kp = -1;
    for(enet_uint32 start = enet_time_get(); (kp = seenat(&b, 1, paste, sizeof(paste))) < 0 && enet_time_get() - start < 10000;) pump();
    kc = seenat(&b, 1, empty, sizeof(empty));
    CHECK(kp >= 0, "the late joiner missed the paste");
    /* strictly smaller receipt numbers: the clipboard has to be there before the paste that uses
       it. */
    CHECK(kc >= 0 && kc < kp, "the empty clipboard came at %d, the paste at %d", kc, kp);

    /* a later copy: only who joined after it gets its clipboard, before the paste */
    editcube(&a, 44);
    clipboard(&a, 5, 3, (const unsigned char *)"abc", 3);
    roundtrip(&a);
    player(&c, "127.0.0.1", "cat", NULL);
    editcube(&a, 45);
    kp = -1;
    for(enet_uint32 start = enet_time_get(); (kp = seenat(&c, 1, paste, sizeof(paste))) < 0 && enet_time_get() - start < 10000;) pump();
    kc = seenat(&c, 1, small, sizeof(small));
    CHECK(kp >= 0 && kc >= 0 && kc < kp, "the clipboard came at %d, the paste at %d", kc, kp);
    /* b was on the server at the second copy; its roundtrip brings in whatever it was sent, so the
       absence tested next is real. */
    roundtrip(&b);
    CHECK(seenat(&b, 1, small, sizeof(small)) < 0, "a peer that saw the copy got the clipboard");

    /* 1 MiB is stored and comes back byte for byte; 1 MiB and one byte is ignored */
    for(int i = 0; i <= MIB; i++) other[i] = (unsigned char)~big[i];
    sendbytes(&a, 2, big, MIB);
    CHECK(waittext(&b, "[ann uploaded map to server, \"/getmap\" to receive it]"), "no upload text");
    /* one byte over the limit. Its content is the complement, so if it had replaced the stored map
       the comparison below would fail. */
    sendbytes(&a, 2, other, MIB + 1);
    roundtrip(&a);
    sendints(&b, 1, 51);
    CHECK(waittext(&b, "server sending map..."), "no sending text");
    for(enet_uint32 start = enet_time_get(); !b.file && enet_time_get() - start < 10000;) pump();
    REQUIRE(b.file, "no map data");
    /* the file is the code byte 0x34 followed by the map, hence one byte more than was uploaded. */
    CHECK(b.filelen == MIB + 1 && b.file[0] == 0x34 && !memcmp(b.file + 1, big, MIB), "the map came back as %zu bytes", b.filelen);
    leave(&a);
    leave(&b);
    leave(&c);
    removeserverdir();
}

static void addbots(peerclient *c, int n)
{
    msgbuf m;
    m.n = 0;
    /* each request is the code 91 and a skill of 50; they share one packet and are handled in a
       row. */
    for(int i = 0; i < n; i++) { mi(&m, 91); mi(&m, 50); }
    sendmessages(c, &m);
}

static int botsof(peerclient *c, int owner)
{
    int n = 0;
    /* compares with owner + 1, as notebots stores it, so slots without an owner are not taken for
       client 0's. */
    for(int i = 0; i < 32; i++) if(c->botowner[i] == owner + 1) n++;
    return n;
}

static int waitbots(peerclient *c, int owner, int n)
{
    /* waits for the exact number and returns whatever the count is in the end, so the caller's
       message can show a wrong one. */
    for(enet_uint32 start = enet_time_get(); botsof(c, owner) != n && enet_time_get() - start < 10000;) pump();
    return botsof(c, owner);
}

/* the bot limit of masters and admins, the spread over hosts and the hand-over */
static void checkbots(void)
{
    static peerclient a, b;
    char hash[64];
    int sid, inits[32], owners[32], restarts[32];
    startserverwith("adminpass sesame\n", NULL, NULL);
    sid = player(&a, "127.0.0.1", "ann", NULL);
    votemap(&a, "hill", 0);
    REQUIRE(waitreceived(&a, 1, (const unsigned char *)"\x16hill", 5, 10000) >= 0, "no map");
    claim(&a, 1, "");
    REQUIRE(waittext(&a, "ann claimed master"), "no master");
    /* one more than a master may have: eight bots appear and one request fails. */
    addbots(&a, 9);
    CHECK(waittext(&a, "failed to create or assign bot"), "a master passed the bot limit");
    CHECK(waitbots(&a, a.cn, 8) == 8, "the master has %d bots", botsof(&a, a.cn));
    CHECK(a.botfailures == 1, "%d failures of 9 adds", a.botfailures);
    passhash(a.cn, sid, "sesame", hash);
    claim(&a, 1, hash);
    REQUIRE(waittext(&a, "ann claimed admin"), "no admin");
    /* 24 of the 25 fill the slots up to 32 and the last one fails, which brings the failures to
       two. */
    addbots(&a, 25);
    CHECK(waitbots(&a, a.cn, 32) == 32, "the admin has %d bots", botsof(&a, a.cn));
    roundtrip(&a);
    CHECK(a.botfailures == 2, "%d failures after 25 adds by an admin", a.botfailures);
    leave(&a);
    stopserver();
    removeserverdir();

    startserverwith("", NULL, NULL);
    player(&a, "127.0.0.1", "ann", NULL);
    votemap(&a, "hill", 0);
    REQUIRE(waitreceived(&a, 1, (const unsigned char *)"\x16hill", 5, 10000) >= 0, "no map");
    claim(&a, 1, "");
    REQUIRE(waittext(&a, "ann claimed master"), "no master");
    addbots(&a, 5);
    CHECK(waitbots(&a, a.cn, 5) == 5, "the first host has %d bots", botsof(&a, a.cn));
    player(&b, "127.0.0.1", "ben", NULL);
    /* five bots over two hosts make three and two, seen here through the announcements b received. */
    CHECK(waitbots(&b, b.cn, 2) == 2 && botsof(&b, a.cn) == 3, "the hosts run %d and %d bots", botsof(&b, a.cn), botsof(&b, b.cn));
    /* the state before the hand-over. The counters only grow, so a larger value later proves a new
       announcement and a new start. */
    memcpy(inits, b.botinits, sizeof(inits));
    memcpy(owners, b.botowner, sizeof(owners));
    memcpy(restarts, b.botrestarts, sizeof(restarts));
    quit(&a);
    CHECK(waitbots(&b, b.cn, 5) == 5, "the remaining host runs %d bots", botsof(&b, b.cn));
    roundtrip(&b);
    /* looks just at the bots a was hosting; those b had from before need not be announced again. */
    for(int i = 0; i < 5; i++) if(owners[i] == a.cn + 1)
        CHECK(b.botinits[i] > inits[i] && b.botrestarts[i] > restarts[i], "bot %d was not announced and restarted", i);
    leave(&b);
    removeserverdir();
}

/* ---- fighting ------------------------------------------------------------------- */

/* the kept packets on chan whose bytes are exactly these */
static int countexact(peerclient *c, int chan, const unsigned char *bytes, size_t len)
{
    /* compares whole packets, so it suits messages the server sends in a packet of their own. It
       counts what the ring still holds, the last 64 packets. */
    int n = 0, first = c->count > KEEP ? c->count - KEEP : 0;
    for(int i = first; i < c->count; i++)
    {
        int k = i % KEEP;
        if(c->rx[k].chan == chan && c->rx[k].len == len && !memcmp(c->rx[k].data, bytes, len)) n++;
    }
    return n;
}

/* the step of the loop is the pump, so a packet already received is found before any waiting. */
static int waitexact(peerclient *c, int chan, const unsigned char *bytes, size_t len, enet_uint32 ms)
{
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < ms; pump())
        if(countexact(c, chan, bytes, len)) return 1;
    return countexact(c, chan, bytes, len) > 0;
}

/* the newest kept packet on chan starting with the bytes, waited for */
static int waitprefix(peerclient *c, int chan, const unsigned char *bytes, size_t len, enet_uint32 ms)
{
    /* insists that the packet begins with the bytes, which tells a spawn state sent by itself from
       one inside a welcome. The result is the slot in rx. */
    for(enet_uint32 start = enet_time_get();; pump())
    {
        int first = c->count > KEEP ? c->count - KEEP : 0;
        for(int i = c->count - 1; i >= first; i--)
        {
            int k = i % KEEP;
            if(c->rx[k].chan == chan && c->rx[k].len >= len && !memcmp(c->rx[k].data, bytes, len)) return k;
        }
        if(enet_time_get() - start >= ms) return -1;
    }
}

/* three players in the mode client 0 voted for alone, spawned, each one's
   spawn seen by another so the server holds them alive; ls gets their lives */
static void joinmatch(peerclient c[3], int mode, int ls[3])
{
    static const char *names[3] = { "alice", "bob", "carol" };
    /* in mode 3, instagib, a player starts with gun 4 and health 1, otherwise with gun 6 and
       health 100. Both appear in the relayed spawn compared below. */
    int insta = mode == 3, gun = insta ? 4 : 6, health = insta ? 1 : 100;
    msgbuf vote = { {0}, 0 };
    startserver(NULL, NULL);
    joinsession(&c[0]);
    intro(&c[0], names[0], "");
    REQUIRE(waitreceived(&c[0], 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome");
    mi(&vote, 0x17); ms(&vote, "map"); mi(&vote, mode);
    /* sent while the first player is alone, so its vote decides; the others then join a running
       map. */
    sendbytes(&c[0], 1, vote.b, vote.n);
    for(int i = 0; i < 3; i++)
    {
        unsigned char spawnstate[2] = { 0x11, (unsigned char)i };
        int k;
        if(i > 0)
        {
            joinsession(&c[i]);
            REQUIRE(c[i].cn == i, "peer %d got number %d", i, c[i].cn);
            intro(&c[i], names[i], "");
        }
        /* the first peer's welcome held a spawn state before there was a map: the one of the map has its own packet */
        k = i ? waitreceived(&c[i], 1, spawnstate, 2, 10000) : waitprefix(&c[i], 1, spawnstate, 2, 10000);
        REQUIRE(k >= 0, "peer %d has no spawn state", i);
        ls[i] = c[i].rx[k].data[memfind(c[i].rx[k].data, c[i].rx[k].len, spawnstate, 2) + 2];
    }
    /* nobody spawns before all three have joined, so each spawn can be heard by the peer asked for
       it further down. */
    for(int i = 0; i < 3; i++)
    {
        unsigned char spawn[3] = { 0x12, (unsigned char)ls[i], (unsigned char)gun };
        sendbytes(&c[i], 1, spawn, sizeof(spawn));
    }
    for(int i = 0; i < 3; i++)
    {
        /* the relayed spawn carries the server's state record: life, health, maximum, armour, type, gun */
        int j = (i + 1) % 3;
        unsigned char relayed[7] = { 0x12, (unsigned char)ls[i], (unsigned char)health, 0x64, 0x00, 0x00, (unsigned char)gun };
        REQUIRE(waitreceived(&c[j], 1, relayed, sizeof(relayed), 10000) >= 0, "peer %d never heard peer %d spawn", j, i);
    }
}

static void shoot(msgbuf *m, int millis, int gun, int target, int life)
{
    /* the message is the code, the shooter's time, the gun, the start and end points and the
       number of hits. The server compares the times of successive shots to apply the gun's wait. */
    mi(m, 0x08); mi(m, millis); mi(m, gun);
    mi(m, 16); mi(m, 16); mi(m, 16); mi(m, 160); mi(m, 16); mi(m, 16);
    mi(m, 1);
    /* the one hit gives the target, its life, the distance, the rays and the direction. 16 * 9 is
       144, the way from x = 16 to x = 160. */
    mi(m, target); mi(m, life); mi(m, 16 * 9); mi(m, 1); mi(m, 100); mi(m, 0); mi(m, 0);
}

/* a rifle kills in instagib: effects, damage, push and death for all; a shot
   inside the gun's wait does nothing; the victim respawns on request */
static void checkinstagib(void)
{
    peerclient c[3];
    int ls[3];
    msgbuf shots = { {0}, 0 };
    /* 0x64 is a damage of 100, and 0x9D is -99, the health left from 1 after it. */
    static const unsigned char damage[] = { 0x0C, 0x01, 0x00, 0x64, 0x00, 0x9D };
    static const unsigned char push[] = { 0x0D, 0x01, 0x04, 0x64, 0x64, 0x00, 0x00 };
    static const unsigned char died[] = { 0x0B, 0x01, 0x00, 0x01 };
    static const unsigned char effects[] = { 0x0E, 0x00, 0x04, 0x80, 0xE8, 0x03, 0x10, 0x10, 0x10, 0x80, 0xA0, 0x00, 0x10, 0x10 };
    /* the second shot is 1000 ms after the first, the third 2600 ms: only the third is past the rifle's 1500 */
    static const unsigned char early[] = { 0x0E, 0x00, 0x04, 0x80, 0xD0, 0x07 };
    static const unsigned char late[] = { 0x0E, 0x00, 0x04, 0x80, 0x10, 0x0E };
    static const unsigned char damage2[] = { 0x0C, 0x02, 0x00, 0x64, 0x00, 0x9D };
    joinmatch(c, 3, ls);
    /* the three shots share a packet and arrive together, so it is the times written in them that
       separate them, not the moment of arrival. */
    shoot(&shots, 1000, 4, 1, ls[1]);
    shoot(&shots, 2000, 4, 2, ls[2]);
    shoot(&shots, 3600, 4, 2, ls[2]);
    sendbytes(&c[0], 1, shots.b, shots.n);
    for(int i = 1; i < 3; i++) CHECK(waitexact(&c[i], 1, effects, sizeof(effects), 10000), "peer %d saw no shot", i);
    for(int i = 0; i < 3; i++)
    {
        CHECK(waitexact(&c[i], 1, damage, sizeof(damage), 10000), "peer %d got no damage", i);
        CHECK(waitexact(&c[i], 1, push, sizeof(push), 10000), "peer %d got no push", i);
        CHECK(waitexact(&c[i], 1, died, sizeof(died), 10000), "peer %d got no death", i);
    }
    /* the third shot's damage comes after the second was refused */
    CHECK(waitexact(&c[1], 1, damage2, sizeof(damage2), 10000), "the late shot did nothing");
    CHECK(countexact(&c[1], 1, damage2, sizeof(damage2)) == 1, "more than one shot at peer 2 counted");
    CHECK(received(&c[1], 1, late, sizeof(late)) >= 0, "no effects of the late shot");
    CHECK(received(&c[1], 1, early, sizeof(early)) < 0, "the shot inside the gun's wait had effects");
    /* the first three bytes name the shot, the shooter and the gun, so this covers each of its
       shots at once. */
    CHECK(received(&c[0], 1, effects, 3) < 0, "the shooter heard its own shot");
    {
        static const unsigned char tryspawn[] = { 0x10 };
        /* the new life is the old one plus one, kept to seven bits, so 127 is followed by 0. The
           last byte is the instagib health of 1. */
        unsigned char spawnstate[4] = { 0x11, 0x01, (unsigned char)((ls[1] + 1) & 0x7F), 0x01 };
        sendbytes(&c[1], 1, tryspawn, sizeof(tryspawn));
        CHECK(waitreceived(&c[1], 1, spawnstate, sizeof(spawnstate), 10000) >= 0, "no new life for the victim");
    }
    for(int i = 0; i < 3; i++) leave(&c[i]);
}

/* the item list of the map, a pickup for all to hear, and with three players
   the shells back 12 s later */
static void checkitems(void)
{
    peerclient c[3];
    int ls[3];
    msgbuf m = { {0}, 0 };
    static const unsigned char pickup[] = { 0x19, 0x00 };
    static const unsigned char taken[] = { 0x1A, 0x00, 0x00 };
    static const unsigned char back[] = { 0x18, 0x00 };
    enet_uint32 took;
    joinmatch(c, 0, ls);
    /* the report of the map comes before the item list. The list is pairs of index and type,
       closed by -1: item 0 has type 8 and item 1 type 14. */
    mi(&m, 0x61); ms(&m, "map"); mi(&m, 0);
    mi(&m, 0x24); mi(&m, 0); mi(&m, 8); mi(&m, 1); mi(&m, 14); mi(&m, -1);
    sendbytes(&c[0], 1, m.b, m.n);
    sendbytes(&c[0], 1, pickup, sizeof(pickup));
    for(int i = 0; i < 3; i++) CHECK(waitexact(&c[i], 1, taken, sizeof(taken), 10000), "peer %d missed the pickup", i);
    /* the time is taken once all three have heard of the pickup, a little after the server started
       its own count. */
    took = enet_time_get();
    /* taken already: a second pickup is refused */
    sendbytes(&c[1], 1, pickup, sizeof(pickup));
    {
        /* a late joiner's welcome lists what is present: the health, not the shells */
        static const unsigned char present[] = { 0x24, 0x01, 0x0E, 0xFF };
        peerclient d;
        joinsession(&d);
        intro(&d, "dave", "");
        CHECK(waitreceived(&d, 1, present, sizeof(present), 10000) >= 0, "the late joiner's welcome lacks the items present");
        /* leaves without a disconnect, as the rest of the check needs nothing from this peer. */
        leave(&d);
    }
    CHECK(waitexact(&c[0], 1, back, sizeof(back), 20000), "the shells never came back");
    /* a second less than the 12 s, since took was read after the pickup was handled. */
    CHECK(enet_time_get() - took >= 11000, "the shells came back after %u ms", enet_time_get() - took);
    CHECK(countexact(&c[0], 1, taken, sizeof(taken)) == 1, "the second pickup was granted");
    for(int i = 0; i < 3; i++) leave(&c[i]);
}

/* a fast server clock: a quad announced before it comes, the time-up once at
   600 s of game time, the map reload 10 s later */
static void checkmatchend(void)
{
    peerclient c;
    msgbuf vote = { {0}, 0 };
    static const unsigned char timeup[] = { 0x20, 0x00 };
    static const unsigned char reload[] = { 0x21 };
    enet_uint32 start, up;
    /* has to be set before startserver; the test's own ENet clock goes on at normal speed, so the
       limits below are game times divided by twenty. */
    fakeclock = "+0 x20";
    startserver(NULL, NULL);
    joinsession(&c);
    intro(&c, "alice", "");
    REQUIRE(waitreceived(&c, 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome");
    mi(&vote, 0x17); ms(&vote, "map"); mi(&vote, 0);
    sendbytes(&c, 1, vote.b, vote.n);
    REQUIRE(waitprefix(&c, 1, (const unsigned char *)"\x11\x00", 2, 10000) >= 0, "no spawn state");
    start = enet_time_get();
    {
        /* a quad on the map: announced 30 to 69 s of game time later, present 10 s after that */
        static const unsigned char announce[] = { 0x43, 0x12 };
        static const unsigned char spawned[] = { 0x18, 0x00 };
        msgbuf items = { {0}, 0 };
        enet_uint32 said;
        mi(&items, 0x61); ms(&items, "map"); mi(&items, 0);
        mi(&items, 0x24); mi(&items, 0); mi(&items, 18); mi(&items, -1);
        sendbytes(&c, 1, items.b, items.n);
        CHECK(waitexact(&c, 1, announce, sizeof(announce), 20000), "no quad announced");
        said = enet_time_get();
        /* the earliest announcement at 30 s of game time is 1500 ms here, less a margin. */
        CHECK(said - start >= 1400, "the quad was announced after %u ms", said - start);
        CHECK(waitexact(&c, 1, spawned, sizeof(spawned), 20000), "the quad never came");
        /* ten seconds of game time are 500 ms here; the bound allows for the delay in seeing the
           announcement. */
        CHECK(enet_time_get() - said >= 450, "the quad came %u ms after its announcement", enet_time_get() - said);
    }
    CHECK(waitexact(&c, 1, timeup, sizeof(timeup), 120000), "no time-up (%d)", c.reason);
    up = enet_time_get();
    /* 600 s at twenty times: never before 30 s of real time, less what the map change took */
    CHECK(up - start >= 29000, "time was up after %u ms", up - start);
    CHECK(waitexact(&c, 1, reload, sizeof(reload), 60000), "no map reload");
    /* again ten seconds of game time, or 500 ms, less a margin. */
    CHECK(enet_time_get() - up >= 400, "the reload came %u ms after the time-up", enet_time_get() - up);
    CHECK(countexact(&c, 1, timeup, sizeof(timeup)) == 1, "the time-up came %d times", countexact(&c, 1, timeup, sizeof(timeup)));
    leave(&c);
    stopserver();
    fakeclock = NULL;
}

/* a player moving faster than anything explains is dropped once its lag
   allowance has passed; a slow one beside it stays */
static void checkspeed(void)
{
    peerclient c[2];
    unsigned char rec[16];
    int ls[2];
    msgbuf vote = { {0}, 0 };
    enet_uint32 first = 0;
    startserver(NULL, NULL);
    joinsession(&c[0]);
    intro(&c[0], "fast", "");
    REQUIRE(waitreceived(&c[0], 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome");
    mi(&vote, 0x17); ms(&vote, "map"); mi(&vote, 0);
    sendbytes(&c[0], 1, vote.b, vote.n);
    {
        int k = waitprefix(&c[0], 1, (const unsigned char *)"\x11\x00", 2, 10000);
        REQUIRE(k >= 0, "no spawn state");
        /* waitprefix guarantees that the spawn state starts the packet, so the life is byte 2. The
           second peer's state lies inside its welcome and has to be searched for. */
        ls[0] = c[0].rx[k].data[2];
    }
    joinsession(&c[1]);
    intro(&c[1], "slow", "");
    {
        const unsigned char spawnstate[] = { 0x11, 0x01 };
        int k = waitreceived(&c[1], 1, spawnstate, 2, 10000);
        REQUIRE(k >= 0, "no spawn state for the second");
        ls[1] = c[1].rx[k].data[memfind(c[1].rx[k].data, c[1].rx[k].len, spawnstate, 2) + 2];
    }
    for(int i = 0; i < 2; i++)
    {
        unsigned char spawn[3] = { 0x12, (unsigned char)ls[i], 0x06 };
        sendbytes(&c[i], 1, spawn, sizeof(spawn));
    }
    for(enet_uint32 start = enet_time_get(); c[0].reason < 0 && enet_time_get() - start < 30000;)
    {
        sendposition(&c[1], rec, 0x40);
        /* speed 200 straight down: the direction word 0 points there */
        sendposition(&c[0], rec, 0x20);
        /* byte 13 of the record is the speed. Each round thus sends an ordinary position followed
           by the same one with a speed of 200. */
        rec[13] = 200;
        {
            ENetPacket *p = enet_packet_create(rec, 16, 0);
            enet_peer_send(c[0].peer, 0, p);
            enet_host_flush(c[0].host);
        }
        /* the server's allowance starts to run with the first fast position, so the time is
           measured from there. */
        if(!first) first = enet_time_get();
        for(enet_uint32 t = enet_time_get(); enet_time_get() - t < 30;) pump();
    }
    CHECK(c[0].reason == 4, "the fast player got %d", c[0].reason);
    CHECK(enet_time_get() - first >= 2500, "dropped %u ms after its first fast move", enet_time_get() - first);
    /* serves the slow player a little longer, so a disconnect meant for it would have arrived
       before the next test. */
    for(enet_uint32 t = enet_time_get(); enet_time_get() - t < 200;) pump();
    CHECK(c[1].reason < 0, "the slow player was dropped too (%d)", c[1].reason);
    CHECK(waitprinted("disconnected because: tag type", 5000), "no reason printed");
    for(int i = 0; i < 2; i++) leave(&c[i]);
}


/* ---- server information: UDP queries on the game port + 1 --------------------------- */

/* a UDP socket on a loopback address of its own, 500 ms receive time-out */
static int infosocket(const char *addr)
{
    /* binding to a given address lets one test appear as several senders; the port is left to the
       system. With the receive time-out a missing reply returns -1 and does not hang the run. */
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a;
    struct timeval tv = { 0, 500000 };
    REQUIRE(fd >= 0, "udp socket");
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr, &a.sin_addr);
    REQUIRE(bind(fd, (struct sockaddr *)&a, sizeof(a)) == 0, "bind %s", addr);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

static void sendquery(int fd, const char *to, int port, const unsigned char *q, size_t n)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    inet_pton(AF_INET, to, &a.sin_addr);
    CHECK(sendto(fd, q, n, 0, (struct sockaddr *)&a, sizeof(a)) == (ssize_t)n, "sendto");
}

/* sends the query to the information port until a reply comes (a lost datagram is sent again) */
static int askinfo(int fd, const char *to, int port, const unsigned char *q, size_t n, unsigned char *r, size_t rn, int *fromport)
{
    /* twenty tries at the socket's 500 ms make ten seconds. The port a reply came from is passed
       back on request, as the server has to answer from the information port. */
    for(int tries = 0; tries < 20; tries++)
    {
        struct sockaddr_in from;
        socklen_t fl = sizeof(from);
        ssize_t k;
        sendquery(fd, to, port, q, n);
        k = recvfrom(fd, r, rn, 0, (struct sockaddr *)&from, &fl);
        if(k >= 0) { if(fromport) *fromport = ntohs(from.sin_port); return (int)k; }
    }
    return -1;
}

/* for queries whose reply is known to the last byte: both the length and the content have to
   agree. */
static void expectreply(int fd, const char *what, const unsigned char *q, size_t n, const unsigned char *want, size_t wn)
{
    unsigned char r[6000];
    int k = askinfo(fd, "127.0.0.1", serverportnum + 1, q, n, r, sizeof(r), NULL);
    CHECK(k == (int)wn && !memcmp(r, want, wn), "%s: %d bytes back, first %02x %02x %02x", what, k, k > 0 ? r[0] : 0, k > 1 ? r[1] : 0, k > 2 ? r[2] : 0);
}

/* the basic reply's master-mode byte for a server started with the option */
static void checkreportedmode(const char *opt, unsigned char want)
{
    static const unsigned char ping[] = { 0x05 };
    unsigned char r[600];
    int fd, k;
    startserver("-c5", opt);
    fd = infosocket("127.0.0.1");
    k = askinfo(fd, "127.0.0.1", serverportnum + 1, ping, 1, r, sizeof(r), NULL);
    /* byte 9 of the basic reply is the master mode; it can be read there because the map is still
       unset and the fields before it have a fixed size. */
    CHECK(k >= 10 && r[9] == want, "with %s the master mode is %02x, not %02x", opt, k >= 10 ? r[9] : 0, want);
    close(fd);
    stopserver();
}

static void checkinfo(void)
{
    static const unsigned char ping[] = { 0x05 };
    /* begins with the query's own byte, then the number of players. The 05 at index 8 is the
       client limit from "-c5", the byte after it the master mode, then the empty map name and the
       description. */
    static const unsigned char basic[] = { 0x05, 0x00, 0x05, 0x80, 0x02, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00,
                                           'I', 'n', 'f', 'o', ' ', 'd', 'e', 's', 'c', 0x00 };
    /* an extended reply repeats the query in front, which is how a sender matches it to its
       question. */
    static const unsigned char unknown[] = { 0x00, 0x05 }, unknownr[] = { 0x00, 0x05, 0xFF, 0x69, 0x01 };
    static const unsigned char nobody[] = { 0x00, 0x01, 0x07 }, nobodyr[] = { 0x00, 0x01, 0x07, 0xFF, 0x69, 0x01 };
    static const unsigned char teams[] = { 0x00, 0x02 }, teamsr[] = { 0x00, 0x02, 0xFF, 0x69, 0x01, 0x00, 0x00 };
    static const unsigned char all[] = { 0x00, 0x01, 0xFF }, prefix[] = { 0x00, 0x01, 0xFF, 0xFF, 0x69, 0x00 };
    static unsigned char big[4999];
    unsigned char r[6000];
    peerclient a, b;
    int fd, k, seen = 0, fromport = 0;

    startserver("-c5", "-nInfo desc");
    fd = infosocket("127.0.0.1");
    expectreply(fd, "basic", ping, sizeof(ping), basic, sizeof(basic));
    expectreply(fd, "unknown command", unknown, sizeof(unknown), unknownr, sizeof(unknownr));
    expectreply(fd, "absent player", nobody, sizeof(nobody), nobodyr, sizeof(nobodyr));
    /* no map yet, so no time limit: ffa without teams, 0 seconds */
    expectreply(fd, "team scores", teams, sizeof(teams), teamsr, sizeof(teamsr));
    k = askinfo(fd, "127.0.0.1", serverportnum + 1, NULL, 0, r, sizeof(r), &fromport);
    CHECK(k >= 3 && r[0] == 0xFF && r[1] == 0x69, "empty query: %d bytes", k);
    CHECK(fromport == serverportnum + 1, "answered from port %d", fromport);
    memset(big, 0x05, sizeof(big));
    k = askinfo(fd, "127.0.0.1", serverportnum + 1, big, sizeof(big), r, sizeof(r), NULL);
    /* a query that nearly fills the reply is echoed in full, and the whole must not grow past 5000
       bytes. */
    CHECK(k >= (int)sizeof(big) && k <= 5000 && !memcmp(r, big, sizeof(big)), "a 4999-byte query drew %d bytes", k);

    /* two players: the ids, then one datagram each, every one after the same prefix */
    player(&a, "127.0.0.1", "alpha", NULL);
    player(&b, "127.0.0.1", "beta", NULL);
    /* 0xFF as the player number is -1 and asks for all of them. */
    sendquery(fd, "127.0.0.1", serverportnum + 1, all, sizeof(all));
    for(int i = 0; i < 3; i++)
    {
        k = (int)recv(fd, r, sizeof(r), 0);
        if(k < (int)sizeof(prefix) + 2 || memcmp(r, prefix, sizeof(prefix))) { CHECK(0, "datagram %d of the player stats: %d bytes", i, k); break; }
        /* type F6 is the list of client numbers: six bytes of prefix, the type and the numbers 0
           and 1 make 9 bytes. */
        if(r[6] == 0xF6) { CHECK(k == 9 && r[7] == 0 && r[8] == 1, "ids reply of %d bytes", k); seen |= 1; }
        else if(r[6] == 0xF5 && r[7] <= 1)
        {
            const char *name = r[7] ? "beta" : "alpha";
            CHECK(memfind(r, (size_t)k, (const unsigned char *)name, strlen(name) + 1) >= 0, "no name %s in its stats", name);
            CHECK(!memcmp(r + k - 3, "\x7F\x00\x00", 3), "the address bytes are %02x %02x %02x", r[k - 3], r[k - 2], r[k - 1]);
            /* a bit for each player, 2 for client 0 and 4 for client 1. With the 1 for the list
               the three datagrams add up to 7, in whatever order they arrive; a duplicate would
               leave a bit unset. */
            seen |= 2 << r[7];
        }
    }
    CHECK(seen == 7, "player stats datagrams seen: mask %d", seen);
    k = askinfo(fd, "127.0.0.1", serverportnum + 1, ping, sizeof(ping), r, sizeof(r), NULL);
    CHECK(k > 2 && r[1] == 2, "the basic reply counts %d players", k > 1 ? r[1] : -1);

    /* a flooder of extended queries is cut to its budget; another sender is still answered */
    {
        int flood = infosocket("127.0.0.1"), other = infosocket("127.0.0.2"), got = 0;
        struct timeval quick = { 0, 20000 };
        enet_uint32 start = enet_time_get();
        /* a short time-out, so the final drain of the flood's replies ends 20 ms after the last
           one. */
        setsockopt(flood, SOL_SOCKET, SO_RCVTIMEO, &quick, sizeof(quick));
        for(int i = 0; i < 3000; i++)
        {
            sendquery(flood, "127.0.0.1", serverportnum + 1, all, sizeof(all));
            while(recv(flood, r, sizeof(r), MSG_DONTWAIT) > 0) got++;
            /* the two players are still joined and would be timed out if nobody served them during
               the flood. */
            if(i % 50 == 0) pump();
        }
        /* asked from another address, since the budget is counted per sender. */
        k = askinfo(other, "127.0.0.1", serverportnum + 1, ping, sizeof(ping), r, sizeof(r), NULL);
        CHECK(k > 0 && r[0] == 0x05, "the other sender was not answered during the flood (%d)", k);
        while(recv(flood, r, sizeof(r), 0) > 0) got++;
        {
            /* whole seconds elapsed plus two, for the part of a second cut off and for the budget
               available at the start. A flood of 1500 ms gives 3 and so at most 1536 datagrams. */
            enet_uint32 secs = (enet_time_get() - start) / 1000 + 2;
            CHECK(got <= (int)(512 * secs), "the flooder drew %d datagrams in about %u s", got, secs);
        }
        close(flood);
        close(other);
    }
    quit(&a);
    quit(&b);
    close(fd);
    stopserver();

    checkreportedmode("-o1", 0xFF);
    checkreportedmode("-ysecret", 0x04);

    /* a LAN query straight to the server's own address on the shared port, answered from the information port */
    startserver("-c5", "-i127.0.0.5");
    CHECK(!printed("could not create LAN server info socket"), "no LAN socket on 127.0.0.5");
    fd = infosocket("127.0.0.1");
    /* the query goes to the shared port 28784, which freeport leaves out of its range; the answer
       must still come from this server's own information port. */
    k = askinfo(fd, "127.0.0.5", 28784, ping, sizeof(ping), r, sizeof(r), &fromport);
    CHECK(k > 3 && r[0] == 0x05 && fromport == serverportnum + 1, "LAN query: %d bytes from port %d", k, fromport);
    close(fd);
    stopserver();
}

/* ---- the master link against a master of the test's own on 127.0.0.1 -------------------- */

static int tcplisten(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    socklen_t len = sizeof(a);
    REQUIRE(fd >= 0, "tcp socket");
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    REQUIRE(bind(fd, (struct sockaddr *)&a, sizeof(a)) == 0 && listen(fd, 4) == 0, "tcp listen");
    /* the bind left the port to the system; this reads back which one it chose, for the server's
       configuration. */
    getsockname(fd, (struct sockaddr *)&a, &len);
    *port = ntohs(a.sin_port);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    /* the server is forked from here: it must not keep the master's listener open */
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

static int masteraccept(int lfd, enet_uint32 ms)
{
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < ms;)
    {
        int fd = accept(lfd, NULL, NULL);
        /* on Linux an accepted socket does not take over the listener's non-blocking mode, so it
           is set again. */
        if(fd >= 0) { fcntl(fd, F_SETFL, O_NONBLOCK); return fd; }
        /* the players are served while the test acts as the master, or the server would lose them
           during longer waits. */
        pump();
    }
    return -1;
}

/* one line from the server, without its newline; 0 when none came in time */
static int masterline(int fd, char *line, size_t n, enet_uint32 ms)
{
    size_t len = 0;
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < ms;)
    {
        char ch;
        /* read byte by byte, so whatever follows the newline stays in the socket for the next
           call. */
        ssize_t k = read(fd, &ch, 1);
        if(k == 1)
        {
            if(ch == '\n') { line[len] = '\0'; return 1; }
            /* a line longer than the buffer is cut but still read to its end, so the next call
               starts at a new line. */
            if(len + 1 < n) line[len++] = ch;
        }
        else if(k == 0) return 0;
        else pump();
    }
    return 0;
}

static void mastersend(int fd, const char *text)
{
    size_t n = strlen(text), done = 0;
    for(enet_uint32 start = enet_time_get(); done < n && enet_time_get() - start < 10000;)
    {
        /* the socket does not block, so a long text may go out in pieces; in between the peers are
           served while the server drains its side. */
        ssize_t k = write(fd, text + done, n - done);
        if(k > 0) done += (size_t)k;
        else pump();
    }
    CHECK(done == n, "the master could not send %zu bytes", n);
}

/* true when the server closed the link within ms */
static int masterclosed(int fd, enet_uint32 ms)
{
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < ms;)
    {
        char buf[256];
        ssize_t k = read(fd, buf, sizeof(buf));
        /* an error other than "nothing there yet" counts as closed too: a peer that closes with
           unread data resets the connection instead of ending it in order. */
        if(k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return 1;
        pump();
    }
    return 0;
}

/* message 86 with an empty first string and the name to authenticate, the same request that fails
   without a master in checkclaims. */
static void authtry(peerclient *c, const char *name)
{
    msgbuf m;
    m.n = 0;
    mi(&m, 86);
    ms(&m, "");
    ms(&m, name);
    sendmessages(c, &m);
}

static void checkmaster(void)
{
    static const unsigned char ping[] = { 0x05 };
    static const unsigned char granted[] = { 0x3A, 0x00, 0x01, 0x00 };
    static const char down[] = "\x23not connected to authentication server";
    char cfg[200], line[512], text[301], big[70001];
    unsigned char r[600], chal[16];
    peerclient a, b;
    int port, lfd = tcplisten(&port), mfd, ufd, admitted = 0;
    unsigned id = 0;

    snprintf(cfg, sizeof(cfg), "updatemaster 0\nmastername 127.0.0.1\nmasterport %d\n", port);
    startserverwith(cfg, NULL, NULL);
    ufd = infosocket("127.0.0.1");
    player(&a, "127.0.0.1", "alpha", NULL);
    /* with registration off the server has no reason to connect by itself; the listener must stay
       quiet until a player asks. */
    CHECK(masteraccept(lfd, 300) < 0, "the server connected to the master with registration off");

    /* the first authentication request opens the link */
    authtry(&a, "alpha");
    mfd = masteraccept(lfd, 10000);
    REQUIRE(mfd >= 0, "no connection to the master");
    /* the id in the request is the server's own and has to be repeated in each answer of the
       master. */
    REQUIRE(masterline(mfd, line, sizeof(line), 10000) && sscanf(line, "reqauth %u alpha", &id) == 1, "the master read \"%s\"", line);

    /* an over-long challenge and an unknown word are ignored; the real challenge reaches the player */
    memset(text, 'c', 300);
    text[300] = '\0';
    /* both lines carry the right id, so the first can be rejected for its 300 characters alone and
       the second for its unknown word. */
    snprintf(line, sizeof(line), "chalauth %u %s\nunknown %u 1\n", id, text, id);
    mastersend(mfd, line);
    snprintf(line, sizeof(line), "chalauth %u +abc123\n", id);
    mastersend(mfd, line);
    chal[0] = 0x57; chal[1] = 0x00; chal[2] = (unsigned char)id;
    memcpy(chal + 3, "+abc123", 8);
    /* 11 bytes: the code, an empty string, the id and the text with its terminator. */
    CHECK(waitreceived(&a, 1, chal, 11, 10000) >= 0, "the player got no challenge");
    /* tested after the real challenge has arrived. That one was sent later over the same link, so
       the long one has been dealt with by now. */
    CHECK(received(&a, 1, (const unsigned char *)"ccccccccccccccccccccccccccccccccccccccccc", 40) < 0, "the over-long challenge was passed on");

    snprintf(line, sizeof(line), "succauth %u\n", id);
    mastersend(mfd, line);
    CHECK(waitreceived(&a, 1, granted, sizeof(granted), 10000) >= 0, "succauth granted no master");

    /* a global ban drops the player and refuses others from its range until cleared */
    mastersend(mfd, "addgban 127.0\n");
    /* the ban works on players already connected, not just on new ones, and gives the same data 5
       as a ban after a kick. */
    CHECK(waitdisconnect(&a, 10000) == 5, "the banned player got %d", a.reason);
    leave(&a);
    mastersend(mfd, "cleargbans\n");
    /* the master's link and the players' packets are not ordered with each other, so a join may
       come in before the ban list is cleared. The loop tries again with a new connection until one
       is welcomed. */
    for(enet_uint32 start = enet_time_get(); !admitted && enet_time_get() - start < 10000;)
    {
        ENetPacket *p = joinfrom(&b, "127.0.0.2");
        if(p)
        {
            enet_packet_destroy(p);
            intro(&b, "beta", "");
            admitted = waitreceived(&b, 1, (const unsigned char *)"\x02", 1, 3000) >= 0;
        }
        /* releases the failed attempt's host before the struct is used again; the admitted peer is
           kept for the end of the check. */
        if(!admitted) leave(&b);
    }
    CHECK(admitted, "nobody was admitted after cleargbans");

    /* a line that never ends is cut off; the server still answers queries */
    memset(big, 'x', sizeof(big) - 1);
    big[sizeof(big) - 1] = '\0';
    mastersend(mfd, big);
    /* 70000 characters without a newline cannot be a line, and the server has to end the link. */
    CHECK(masterclosed(mfd, 10000), "the server kept a link whose line never ended");
    close(mfd);
    CHECK(askinfo(ufd, "127.0.0.1", serverportnum + 1, ping, 1, r, sizeof(r), NULL) > 0, "no info reply after the master's flood");

    /* with the master gone, a request is answered at once */
    close(lfd);
    if(admitted)
    {
        authtry(&b, "beta");
        CHECK(waitreceived(&b, 1, (const unsigned char *)down, sizeof(down), 10000) >= 0, "no word of the missing master");
        leave(&b);
    }
    close(ufd);
}

/* a master that answers each registration and hangs up: the server asks again
   at once, then about once a minute of its clock, which runs twenty times the
   real one here, and says the success once */
static void checkreregister(void)
{
    static const char said[] = "master server registration succeeded";
    char cfg[200], line[512];
    int port, lfd = tcplisten(&port), conns = 0, times = 0;
    enet_uint32 start, at[64];
    const char *p;
    snprintf(cfg, sizeof(cfg), "mastername 127.0.0.1\nmasterport %d\nupdatemaster 1\n", port);
    fakeclock = "+0 x20";
    startserverwith(cfg, NULL, NULL);
    start = enet_time_get();
    /* 16 s of real time: five minutes and a bit of the server's */
    while(enet_time_get() - start < 16000 && conns < 64)
    {
        struct pollfd pfd = { lfd, POLLIN, 0 };
        int fd;
        if(poll(&pfd, 1, 100) <= 0) continue;
        fd = accept(lfd, NULL, NULL);
        if(fd < 0) continue;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        /* times since the start, in real milliseconds; the array has as many places as the loop
           allows connections. */
        at[conns++] = enet_time_get() - start;
        line[0] = '\0';
        CHECK(masterline(fd, line, sizeof(line), 10000) && !strncmp(line, "regserv ", 8), "the master read \"%s\"", line);
        mastersend(fd, "succreg\n");
        close(fd);
    }
    close(lfd);
    /* at once, then at about 60, 120, 180, 240 and 300 s of the server's clock */
    CHECK(conns >= 5 && conns <= 8, "%d connections in five minutes of the server's clock", conns);
    /* the second request must follow without the minute's wait, which would be 3000 ms here. */
    CHECK(conns < 2 || at[1] - at[0] < 2500, "the first retry came %u ms after the first registration", conns >= 2 ? at[1] - at[0] : 0);
    for(int i = 2; i < conns; i++)
        if(at[i] - at[i - 1] < 2900) { CHECK(0, "registration %d came %u ms after the one before", i + 1, at[i] - at[i - 1]); break; }
    readoutput();
    /* steps over each match by the length of the text, so occurrences are counted once each. */
    for(p = output; (p = strstr(p, said)); p += sizeof(said) - 1) times++;
    CHECK(times == 1, "the success was said %d times", times);
    stopserver();
    fakeclock = NULL;
}

/* ---- demos: recorded by the server, listed, fetched and read by a reader of the file layout ---- */

/* a spawn from the spawn state of life ls, then a suicide, and the death all hear */
static void suicideonce(peerclient *c, peerclient *other, int ls, int frags)
{
    /* the third byte is the life, so this waits for the state of exactly that life and not for an
       older one. */
    unsigned char spawnstate[3] = { 0x11, (unsigned char)c->cn, (unsigned char)ls };
    unsigned char died[4] = { 0x0B, (unsigned char)c->cn, (unsigned char)c->cn, (unsigned char)frags };
    /* the spawn and the suicide go out together: code 12 with life and gun, then the one-byte code
       0A. */
    unsigned char go[4] = { 0x12, (unsigned char)ls, 0x06, 0x0A };
    REQUIRE(waitreceived(c, 1, spawnstate, sizeof(spawnstate), 10000) >= 0, "peer %d got no spawn state of life %d", c->cn, ls);
    sendbytes(c, 1, go, sizeof(go));
    REQUIRE(waitexact(other, 1, died, sizeof(died), 10000), "peer %d's death was not heard", c->cn);
}

static void checkdemo(void)
{
    static const unsigned char stop[] = { 0x4A }, list[] = { 0x44 }, tryspawn[] = { 0x10 };
    peerclient a, b;
    char hash[64], file[300], cmd[800];
    int sid, k, ls[2];
    startserverwith("adminpass sesame\n", NULL, NULL);
    sid = player(&a, "127.0.0.1", "alice", NULL);
    player(&b, "127.0.0.1", "bob", NULL);
    passhash(a.cn, sid, "sesame", hash);
    claim(&a, 1, hash);
    REQUIRE(waittext(&b, "alice claimed admin"), "no admin");
    /* only an admin arms the recording */
    sendints(&b, 2, 0x49, 1);
    roundtrip(&b);
    /* b's roundtrip shows that its request was handled. a's later request brings the same text, so
       this has to be tested before it. */
    CHECK(!hastext(&a, "demo recording is enabled for next match"), "a plain player armed the recording");
    sendints(&a, 2, 0x49, 1);
    CHECK(waittext(&b, "demo recording is enabled for next match"), "no armed text");
    /* master mode 1 comes first; an admin's vote then takes effect without the other player's. */
    sendints(&a, 2, 55, 1);
    votemap(&a, "arena", 0);
    CHECK(waittext(&b, "recording demo"), "the forced map did not start a recording");
    /* the map's spawn states come in packets of their own */
    for(int i = 0; i < 2; i++)
    {
        peerclient *c = i ? &b : &a;
        unsigned char prefix[2] = { 0x11, (unsigned char)c->cn };
        int j = waitprefix(c, 1, prefix, 2, 10000);
        REQUIRE(j >= 0, "peer %d has no spawn state", c->cn);
        ls[i] = c->rx[j].data[2];
    }
    /* a suicide costs a point: 0xFF is -1 after the first and 0xFE is -2 after the second. */
    suicideonce(&a, &b, ls[0], 0xFF);
    suicideonce(&b, &a, ls[1], 0xFF);
    /* asks for the next life. Its spawn state, one life further, is what suicideonce then waits
       for. */
    sendbytes(&a, 1, tryspawn, sizeof(tryspawn));
    suicideonce(&a, &b, (ls[0] + 1) & 0x7F, 0xFE);
    sendbytes(&a, 1, stop, sizeof(stop));
    CHECK(waittext(&b, "\" recorded"), "no recorded text");
    sendbytes(&b, 1, list, sizeof(list));
    k = waitprefix(&b, 1, (const unsigned char *)"\x45\x01", 2, 10000);
    REQUIRE(k >= 0, "no list of one");
    {
        /* "<ctime>: ffa, arena, <size>kB": the date is ctime's 24 characters */
        const char *info = (const char *)b.rx[k].data + 2, *rest;
        double size = 0;
        char unit[8] = "";
        /* the 24 characters of ctime, without its newline, have blanks after the weekday and the
           month, at 3 and 7, and are followed by the colon. */
        CHECK(strlen(info) > 24 && info[24] == ':' && info[3] == ' ' && info[7] == ' ', "info %s", info);
        rest = strstr(info, ": ffa, arena, ");
        /* 14 is the length of the text searched for, so the scan begins at the size. */
        CHECK(rest && sscanf(rest + 14, "%lf%7s", &size, unit) == 2 && size > 0 && !strcmp(unit, "kB"), "info %s", info);
    }
    sendints(&b, 2, 0x46, 0);
    for(enet_uint32 start = enet_time_get(); !(b.file && b.filelen > 1 && b.file[0] == 0x47) && enet_time_get() - start < 10000;) pump();
    REQUIRE(b.file && b.filelen > 1 && b.file[0] == 0x47, "no demo file on channel 2");
    /* written into the server's scratch directory, so removeserverdir takes it away as well. */
    snprintf(file, sizeof(file), "%s/got.dmo", serverdir);
    {
        FILE *f = fopen(file, "wb");
        /* the first byte, 0x47, is the message code and not part of the demo. */
        REQUIRE(f && fwrite(b.file + 1, 1, b.filelen - 1, f) == b.filelen - 1, "cannot write %s", file);
        fclose(f);
    }
    snprintf(cmd, sizeof(cmd), "gzip -t '%s'", file);
    /* gzip checks the stream's checksum and length, which shows that the file arrived complete
       before its content is read. */
    CHECK(system(cmd) == 0, "gzip -t failed");
    snprintf(cmd, sizeof(cmd), "python3 '%s/tests/fixtures/demoread.py' '%s' arena 0 1 0", BRIM_SOURCE_DIR, file);
    CHECK(system(cmd) == 0, "the demo reader refused the file");
    /* a number the server does not hold sends nothing */
    free(b.file);
    /* cleared together with the free, since the pointer is both what leave releases and the sign
       that a new file came. */
    b.file = NULL;
    sendints(&b, 2, 0x46, 2);
    roundtrip(&b);
    CHECK(!b.file, "demo 2 of 1 was sent");
    leave(&a);
    leave(&b);
    removeserverdir();
}

/* ---- objective modes ------------------------------------------------------------ */

/* a base and a flag list with n entries of (kind, x, y, z) */
static void maplist(msgbuf *m, int code, int n)
{
    mi(m, code);
    mi(m, n);
    /* the kind alternates between 1 and 2, and y moves by 1600 for each entry: 1600, 3200, 4800. */
    for(int i = 0; i < n; i++) { mi(m, i % 2 + 1); mi(m, 1600); mi(m, 1600 + 1600 * i); mi(m, 800); }
}

/* a client still in step after a list of the wrong mode: its ping is answered */
static void wrongmodelists(peerclient *c, const char *what)
{
    msgbuf m = { {0}, 0 };
    /* three bases and two flags, in a mode that wants one of them at most. The server has to read
       past them completely, or the ping after them would be lost in leftover numbers. */
    maplist(&m, 62, 3);
    maplist(&m, 83, 2);
    sendmessages(c, &m);
    roundtrip(c);
    CHECK(c->reason < 0, "a list in %s dropped its client (%d)", what, c->reason);
}

/* two players on the two teams of a ctf match take the enemy flag and bring it
   home in turns until the first team has ten points */
static void checkctf(void)
{
    static const char *names[2] = { "alice", "bob" };
    peerclient c[2];
    int ls[2], team[2], version[2] = { 0, 0 }, score[2] = { 0, 0 }, carried[2] = { 0, 0 };
    /* used for each message of this check; sendmessages empties it again. */
    msgbuf m = { {0}, 0 };
    startserver(NULL, NULL);
    joinsession(&c[0]);
    intro(&c[0], names[0], "");
    REQUIRE(waitreceived(&c[0], 1, (const unsigned char *)"\x02\x00", 2, 10000) >= 0, "no welcome");
    wrongmodelists(&c[0], "ffa");
    votemap(&c[0], "ctf1", 11);
    for(int i = 0; i < 2; i++)
    {
        unsigned char spawnstate[2] = { 0x11, (unsigned char)i };
        int k;
        if(i > 0)
        {
            joinsession(&c[i]);
            REQUIRE(c[i].cn == i, "peer %d got number %d", i, c[i].cn);
            intro(&c[i], names[i], "");
        }
        /* the first player's spawn state for the new map comes in a packet of its own, the second
           player's inside its welcome. */
        k = i ? waitreceived(&c[i], 1, spawnstate, 2, 10000) : waitprefix(&c[i], 1, spawnstate, 2, 10000);
        REQUIRE(k >= 0, "peer %d has no spawn state", i);
        ls[i] = c[i].rx[k].data[memfind(c[i].rx[k].data, c[i].rx[k].len, spawnstate, 2) + 2];
    }
    for(int i = 0; i < 2; i++)
    {
        /* the spawn, and the map the server plays, so its flag list counts */
        unsigned char evil[6] = { 0x3D, (unsigned char)i, 'e', 'v', 'i', 'l' };
        mi(&m, 0x12); mi(&m, ls[i]); mi(&m, 6);
        mi(&m, 97); ms(&m, "ctf1"); mi(&m, 77);
        /* one player describes the two flags; its map report in the same packet comes first. */
        if(i == 0) maplist(&m, 83, 2);
        sendmessages(&c[i], &m);
        roundtrip(&c[i]);
        /* team 2 shows by the message that puts this player on "evil"; without one the player is
           taken to be on "good". */
        team[i] = hasbytes(&c[i], evil, sizeof(evil)) ? 2 : 1;
    }
    REQUIRE(team[0] != team[1], "both players are on team %d", team[0]);
    for(int turn = 0; score[0] < 10 && score[1] < 10; turn++)
    {
        peerclient *p = &c[turn % 2];
        /* flags are numbered from 0 and teams from 1. Team 1 owns flag 0 and goes for flag 1, team
           2 the other way round. */
        int t = team[turn % 2], own = t - 1, enemy = 2 - t;
        unsigned char took[4], scored[10];
        took[0] = 76; took[1] = (unsigned char)p->cn; took[2] = (unsigned char)enemy; took[3] = (unsigned char)++version[enemy];
        /* the request quotes the version from before the take, and the announcement carries the
           next one. The server can thus tell a late request about an older state of the flag. */
        mi(&m, 76); mi(&m, enemy); mi(&m, version[enemy] - 1);
        sendmessages(p, &m);
        REQUIRE(waitreceived(&c[(turn + 1) % 2], 1, took, sizeof(took), 10000) >= 0, "turn %d: no take of flag %d", turn, enemy);
        /* touching the own flag at home: the enemy flag returns, both are raised */
        mi(&m, 76); mi(&m, own); mi(&m, version[own]);
        sendmessages(p, &m);
        score[t - 1]++;
        carried[turn % 2]++;
        /* both versions rise by one. In the first turn the enemy flag goes from 0 to 1 when taken
           and to 2 when scored, while the own flag goes from 0 to 1. */
        scored[0] = 82; scored[1] = (unsigned char)p->cn; scored[2] = (unsigned char)enemy; scored[3] = (unsigned char)++version[enemy];
        scored[4] = (unsigned char)own; scored[5] = (unsigned char)++version[own]; scored[6] = 0xFF;
        scored[7] = (unsigned char)t; scored[8] = (unsigned char)score[t - 1]; scored[9] = (unsigned char)carried[turn % 2];
        /* listened for at the other player, so the score is known to have gone out to both sides
           before the next turn begins. The first player reaches ten on its tenth trip, in the
           nineteenth turn, when the other has nine. */
        REQUIRE(waitreceived(&c[(turn + 1) % 2], 1, scored, sizeof(scored), 10000) >= 0, "turn %d: no score", turn);
    }
    {
        static const unsigned char timeup[] = { 0x20, 0x00 };
        for(int i = 0; i < 2; i++) CHECK(waitexact(&c[i], 1, timeup, sizeof(timeup), 10000), "peer %d: the tenth point did not end the match", i);
    }
    {
        /* the info port lists the mode's own team scores, good first, with no extra fields */
        unsigned char want[32] = { 0x00, 0x02, 0xFF, 0x69, 0x00, 0x0B, 0x00 };
        static const unsigned char teams[] = { 0x00, 0x02 };
        size_t n = 7;
        int fd = infosocket("127.0.0.1");
        /* each team is its name, its score and 0xFF, which is -1 and stands for no list of extra
           fields. */
        memcpy(want + n, "good", 5); n += 5; want[n++] = (unsigned char)score[0]; want[n++] = 0xFF;
        memcpy(want + n, "evil", 5); n += 5; want[n++] = (unsigned char)score[1]; want[n++] = 0xFF;
        expectreply(fd, "ctf team scores", teams, sizeof(teams), want, n);
        close(fd);
    }
    wrongmodelists(&c[1], "ctf");
    for(int i = 0; i < 2; i++) leave(&c[i]);
}

int main(int argc, char **argv)
{
    /* one check per run, chosen by name, so the static state begins empty for each of them. */
    const char *which = argc > 1 ? argv[1] : "";
    /* line buffering also when the output goes to a file or pipe, so messages appear as they
       happen. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    /* writing to a link the server has closed must come back as an error to mastersend and not end
       the test. */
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
    else if(!strcmp(which, "refusals")) checkrefusals();
    else if(!strcmp(which, "claims")) checkclaims();
    else if(!strcmp(which, "modes")) checkmodes();
    else if(!strcmp(which, "kick")) checkkick();
    else if(!strcmp(which, "votes")) checkvotes();
    else if(!strcmp(which, "mapchecks")) checkmapchecks();
    else if(!strcmp(which, "coopedit")) checkcoopedit();
    else if(!strcmp(which, "bots")) checkbots();
    else if(!strcmp(which, "instagib")) checkinstagib();
    else if(!strcmp(which, "items")) checkitems();
    else if(!strcmp(which, "matchend")) checkmatchend();
    else if(!strcmp(which, "speed")) checkspeed();
    else if(!strcmp(which, "rejoin")) checkrejoin();
    else if(!strcmp(which, "spectate")) checkspectate();
    else if(!strcmp(which, "frombot")) checkfrombot();
    else if(!strcmp(which, "silent")) checksilent();
    else if(!strcmp(which, "info")) checkinfo();
    else if(!strcmp(which, "master")) checkmaster();
    else if(!strcmp(which, "reregister")) checkreregister();
    else if(!strcmp(which, "demo")) checkdemo();
    else if(!strcmp(which, "ctf")) checkctf();
    else { printf("usage: %s connectinfo|password|badfirst|numbers|timeout|welcome|intro|hash|refusals|claims|modes|kick|votes|mapchecks|coopedit|bots|instagib|items|matchend|speed|rejoin|spectate|frombot|silent|info|master|reregister|demo|ctf\n", argv[0]); return 2; }
    /* the common end of each check: it stops a server still running, removes its directory and
       exits with the result. */
    finish();
    return 0;
}
