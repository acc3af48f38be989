// Joined clients: the real dedicated server under harness clients sending 30
// positions and a chat line a second, and the parsers per message on both ends.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- the parsers in-process ----------------------------------------------------------

static server::clientinfo *joinedclient()
{
    // Set up once per process: every in-process benchmark here shares one local client and the
    // server state behind it.
    static bool joined = false;
    if(!joined)
    {
        camera1 = player = localplayer();
        localconnect();
        joined = true;
    }
    server::clientinfo *ci = server::getinfo(0);
    // treated as remote, so that its positions and chat are kept for the others
    if(ci) ci->local = false;
    return ci;
}

// Replays the same bytes as client 0 on channel chan. msgs must be the number of messages in
// bytes, because the reported rate counts messages, not packets.
static void parseserver(benchmark::State &state, const vector<uchar> &bytes, int chan, int msgs)
{
    server::clientinfo *ci = joinedclient();
    if(!ci) { state.SkipWithError("no local client"); return; }
    ci->state.state = ES_ALIVE;
    // One packet serves all iterations. Each pass puts a new packetbuf on it, so reading starts
    // again at the first byte, and the packet is destroyed only after the loop.
    ENetPacket *packet = enet_packet_create(bytes.getbuf(), bytes.length(), 0);
    for(auto _ : state)
    {
        packetbuf p(packet);
        server::parsepacket(0, chan, p);
        // Nothing in this loop sends on what the parser keeps for the other clients, so without
        // this it would pile up and later passes would not start from the same state.
        ci->messages.setsize(0);
        ci->overflow = 0;
    }
    enet_packet_destroy(packet);
    state.SetItemsProcessed(state.iterations() * msgs);
}

static void BM_ServerParsePosition(benchmark::State &state)
{
    positionrecord r = {};
    r.clientnum = 0;
    r.o = vec(512, 512, 520);
    r.yaw = 90;
    r.vel = vec(20, 10, 0);
    packetbuf p(64, 0);
    // The game's own encoder writes the record, so the bytes parsed have the layout that a client
    // produces.
    game::putposition(p, r);
    vector<uchar> bytes;
    bytes.put(p.buf, p.length());
    parseserver(state, bytes, CHAN_POSITIONS, 1);
}
BENCHMARK(BM_ServerParsePosition);

static void BM_ServerParseChat(benchmark::State &state)
{
    vector<uchar> bytes;
    // A hundred messages in one packet spread the cost of setting up the packet thinly; the count
    // passed to parseserver below has to match.
    loopi(100)
    {
        putint(bytes, MSG_CHAT);
        sendstring("a line of chat of ordinary length", bytes);
    }
    parseserver(state, bytes, CHAN_MESSAGES, 100);
}
BENCHMARK(BM_ServerParseChat);

// a world-state packet as the server sends it: one block per other client
static void BM_ClientParseWorldState(benchmark::State &state)
{
    joinedclient();
    vector<uchar> bytes;
    for(int cn = 1; cn <= 127; cn++)
    {
        // The client is made before any message names it; numbers start at 1 because 0 is the
        // local client.
        game::newclient(cn);
        vector<uchar> inner;
        putint(inner, MSG_CLIENT_PING);
        putint(inner, 40 + cn);
        putint(inner, MSG_TAUNT);
        putint(bytes, MSG_CLIENT_MESSAGES);
        putint(bytes, cn);
        // The block is built apart first because its length in bytes goes in front of its
        // contents.
        putuint(bytes, inner.length());
        bytes.put(inner.getbuf(), inner.length());
    }
    for(auto _ : state)
    {
        ucharbuf p(bytes.getbuf(), bytes.length());
        game::parsemessages(-1, NULL, p);
    }
    // Each of the 127 blocks holds two messages, a ping and a taunt, so one pass counts 254 items;
    // the enclosing block header is not counted.
    state.SetItemsProcessed(state.iterations() * 127 * 2);
}
BENCHMARK(BM_ClientParseWorldState);

// ---- the real dedicated server ---------------------------------------------------------

struct loadclient
{
    // Each client has a host of its own, so the host's totalReceivedData is the traffic of that
    // client alone.
    ENetHost *host;
    ENetPeer *peer;
    // -1 until the server's MSG_CONNECT_INFO gives the number.
    int cn;
    bool welcomed;
    // Bytes inside received packets, without the protocol overhead that totalReceivedData
    // includes.
    long long payload;
};

// Looks for the bytes at every offset, since a message may follow others in the same packet.
static bool has(const ENetPacket *p, const uchar *b, size_t n)
{
    if(p->dataLength < n) return false;
    for(size_t i = 0; i + n <= p->dataLength; i++) if(!memcmp(p->data + i, b, n)) return true;
    return false;
}

// Handles everything pending without waiting. It also lets ENet send queued packets, acknowledge
// and resend, so every client needs it regularly. *seen is only ever set to true; the caller
// clears it first.
static void service(loadclient &c, const uchar *want = NULL, size_t wantlen = 0, bool *seen = NULL)
{
    ENetEvent e;
    while(enet_host_service(c.host, &e, 0) > 0) if(e.type == ENET_EVENT_TYPE_RECEIVE)
    {
        c.payload += e.packet->dataLength;
        if(e.packet->dataLength >= 2 && e.packet->data[0] == MSG_CONNECT_INFO && c.cn < 0) c.cn = e.packet->data[1];
        if(e.packet->dataLength >= 1 && e.packet->data[0] == MSG_WELCOME) c.welcomed = true;
        if(want && seen && has(e.packet, want, wantlen)) *seen = true;
        // ENet hands a received packet over to the caller, who has to destroy it.
        enet_packet_destroy(e.packet);
    }
}

// ENet copies the bytes, so the buffer may be on the caller's stack. The packet is only queued
// here and leaves at the next service or flush.
static void sendraw(loadclient &c, int chan, const uchar *b, size_t n, bool reliable)
{
    enet_peer_send(c.peer, chan, enet_packet_create(b, n, reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
}

// Waits up to ms milliseconds for client i, but services all of them: those already joined must
// keep answering the server or it would drop them as timed out.
static bool waitfor(vector<loadclient> &cs, int i, bool (*done)(const loadclient &), int ms)
{
    // The unsigned difference stays right even when the millisecond clock wraps around.
    for(enet_uint32 start = enet_time_get(); enet_time_get() - start < enet_uint32(ms);)
    {
        loopvj(cs) service(cs[j]);
        if(done(cs[i])) return true;
        usleep(1000);
    }
    return false;
}

// User plus system time of the process in clock ticks, or 0 if its stat file cannot be opened.
// Only the difference between two calls is of use.
static long long cputicks(pid_t pid)
{
    fixedstring path;
    formatstring(path, "/proc/%d/stat", int(pid));
    FILE *f = fopen(path, "r");
    if(!f) return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = '\0';
    // the fields after the command name, which is in parentheses
    const char *p = strrchr(buf, ')');
    unsigned long long utime = 0, stime = 0;
    // p + 2 steps over the parenthesis and the space to the state field. Eleven fields are
    // skipped, which leaves utime and stime, the 14th and 15th of the line. Searching for the last
    // parenthesis matters because a command name may contain one itself.
    if(p) sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    return (long long)(utime + stime);
}

static void BM_DedicatedServerLoad(benchmark::State &state)
{
    const int nclients = int(state.range(0)), seconds = 20;
    enet_initialize();
    // a port from the system, with the information port above it
    int port = 0;
    for(int tries = 0; tries < 50 && !port; tries++)
    {
        ENetAddress a = { ENET_HOST_ANY, 0 };
        enet_address_set_host_ip(&a, "127.0.0.1");
        // Port 0 lets the system choose a free one; the socket is closed again so that the server
        // can bind it.
        a.port = 0;
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if(s == ENET_SOCKET_NULL || enet_socket_bind(s, &a) < 0) { enet_socket_destroy(s); continue; }
        ENetAddress got;
        enet_socket_get_address(s, &got);
        enet_socket_destroy(s);
        // 65535 is refused because no port lies above it.
        if(got.port < 65535) port = got.port;
    }
    fixedstring portopt, clientsopt;
    formatstring(portopt, "-j%d", port);
    formatstring(clientsopt, "-c%d", nclients);
    pid_t pid = fork();
    if(pid == 0)
    {
        // The server's standard output would otherwise mix with the benchmark report.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(BRIM_BINARY, BRIM_BINARY, "-d", "-m", "-i127.0.0.1", portopt, clientsopt, (char *)NULL);
        // Reached only if execl fails. _exit skips the exit handlers and the buffered output
        // copied from the parent.
        _exit(127);
    }
    vector<loadclient> cs;
    ENetAddress addr;
    enet_address_set_host_ip(&addr, "127.0.0.1");
    addr.port = enet_uint16(port);
    bool ok = true;
    for(int i = 0; i < nclients && ok; i++)
    {
        loadclient &c = cs.add();
        c.host = enet_host_create(NULL, 1, 3, 0, 0);
        c.cn = -1;
        c.welcomed = false;
        c.payload = 0;
        ok = c.host != NULL;
        if(!ok) break;
        // the server may still be starting: connect attempts are repeated by ENet
        c.peer = enet_host_connect(c.host, &addr, 3, 0);
        // Clients join one at a time; the long limit covers the start of the server as well.
        ok = waitfor(cs, i, [](const loadclient &l) { return l.cn >= 0; }, 20000);
        if(!ok) break;
        uchar intro[32];
        size_t n = 0;
        intro[n++] = MSG_INTRO;
        // sprintf does not count the terminating zero, so the + 1 keeps it as the end of the
        // string: for i = 7, "c7" takes three bytes and n becomes 4, then 6 after the two zeros.
        n += sprintf((char *)intro + n, "c%d", i) + 1;
        intro[n++] = 0;
        intro[n++] = 0;
        sendraw(c, CHAN_MESSAGES, intro, n, true);
        ok = waitfor(cs, i, [](const loadclient &l) { return l.welcomed; }, 10000);
        if(ok && i == 0)
        {
            // coop edit on a fresh map: everybody may move at once
            static const uchar vote[] = { MSG_MAP_VOTE, 'l', 'o', 'a', 'd', 0, 1 };
            static const uchar change[] = { MSG_MAP_CHANGE, 'l', 'o', 'a', 'd', 0, 1 };
            sendraw(c, CHAN_MESSAGES, vote, sizeof(vote), true);
            bool seen = false;
            // The server's announcement shows that the vote took effect. Servicing c alone is
            // enough, as it is the only client so far.
            for(enet_uint32 start = enet_time_get(); !seen && enet_time_get() - start < 10000; usleep(1000)) service(c, change, sizeof(change), &seen);
            ok = seen;
        }
        if(ok)
        {
            static const uchar edit[] = { MSG_EDIT_MODE, 1 };
            sendraw(c, CHAN_MESSAGES, edit, sizeof(edit), true);
        }
    }
    // No return here: the hosts and the server process still have to be ended below.
    if(!ok) state.SkipWithError("the server did not take the clients");
    double cpu = 0, payload = 0, wire = 0;
    for(auto _ : state)
    {
        if(!ok) break;
        // Leaves the traffic of joining out of the measurement.
        loopv(cs) { cs[i].payload = 0; cs[i].host->totalReceivedData = 0; }
        long long ticks = cputicks(pid);
        enet_uint32 start = enet_time_get(), next = start, chat = start;
        while(enet_time_get() - start < enet_uint32(seconds * 1000))
        {
            enet_uint32 now = enet_time_get();
            if(now >= next)
            {
                // Advancing from the planned time rather than from now keeps the average at 1000 /
                // 33, about 30 a second, even when a pass runs late.
                next += 33;
                bool talk = now >= chat;
                if(talk) chat += 1000;
                loopv(cs)
                {
                    loadclient &c = cs[i];
                    // i * 7 wraps at 256 (client 37 gets 259 - 256 = 3) but still differs between
                    // all the clients of a run.
                    uchar pos[16] = { MSG_POSITION, uchar(c.cn), 0, 0, uchar(i * 7), 0x10, 0x00, 0x10, 0x00, 0x08, 0x00, 0x00, 90, 0, 0, 0 };
                    sendraw(c, CHAN_POSITIONS, pos, sizeof(pos), false);
                    if(talk)
                    {
                        static const uchar line[] = { MSG_CHAT, 'h', 'e', 'l', 'l', 'o', 0 };
                        sendraw(c, CHAN_MESSAGES, line, sizeof(line), true);
                    }
                    // Sends at once, so the pace follows the clock above and not the next service
                    // call.
                    enet_host_flush(c.host);
                }
            }
            loopv(cs) service(cs[i]);
            usleep(500);
        }
        double secs = (enet_time_get() - start) / 1000.0;
        // Percent of one core: at 100 ticks a second, 300 ticks over 20 seconds are 3 seconds of
        // work, or 15.
        cpu = 100.0 * (cputicks(pid) - ticks) / sysconf(_SC_CLK_TCK) / secs;
        payload = wire = 0;
        loopv(cs) { payload += cs[i].payload; wire += cs[i].host->totalReceivedData; }
        payload /= cs.length() * secs;
        wire /= cs.length() * secs;
    }
    state.counters["server_cpu_percent"] = cpu;
    state.counters["payload_bytes_per_s_per_client"] = payload;
    state.counters["wire_bytes_per_s_per_client"] = wire;
    loopv(cs) enet_host_destroy(cs[i].host);
    kill(pid, SIGTERM);
    // Reaps the child, so the server of one run is gone before the next run starts its own.
    waitpid(pid, NULL, 0);
}
BENCHMARK(BM_DedicatedServerLoad)->Arg(32)->Arg(64)->Arg(128)->Iterations(1)->Unit(benchmark::kSecond);
