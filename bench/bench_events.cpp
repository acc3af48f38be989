// The server's event processing: a full queue of shotgun shots per player in
// process, and the real dedicated server's CPU with 128 ENet peers firing
// pistols at each other at the gun's rate (loopback only, master off).
#include <benchmark/benchmark.h>
#include "game.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace server;

// records in the bot slots, which the server finds by number and never sends to
static void makeplayers(int n)
{
    loopi(n)
    {
        clientinfo *ci = new clientinfo;
        // Numbers start at 128, so player i answers to 128 + i. The hits queued in the shotgun run
        // name their targets by the same sum, so both must change together.
        ci->clientnum = ci->ownernum = 128 + i;
        ci->connected = true;
        copystring(ci->name, "p");
        ci->state.state = ES_ALIVE;
        // The hits below carry life 1 as well, so each one refers to the target's present life.
        ci->state.lifesequence = 1;
        bots.add(ci);
        clients.add(ci);
    }
}

static void dropplayers()
{
    // Every record sits in both lists but is deleted once, through bots. It leaves clients first,
    // so that list keeps no pointer to a freed record.
    loopv(bots) { clients.removeobj(bots[i]); delete bots[i]; }
    bots.shrink(0);
}

static void BM_ProcessEventsShotguns(benchmark::State &state)
{
    // One update handles 128 * 101 = 12928 shots with 20 hits each, 258560 hits in all.
    const int players = 128, shots = 101;
    makeplayers(players);
    gamemode = 0;
    curtime = 0;
    for(auto _ : state)
    {
        state.PauseTiming();
        loopv(bots)
        {
            clientinfo *ci = bots[i];
            ci->state.ammo[GUN_SHOTGUN] = 1000;
            // Each player takes 101 * 20 = 2020 hits per update. This health leaves over 500000
            // points for each hit, so the run measures shots rather than deaths.
            ci->state.health = 1 << 30;
            // Event times begin again at 1 in every iteration, so the times left by the previous
            // one must be cleared too.
            ci->state.lastshot = ci->state.gunwait = 0;
            ci->lastevent = 0;
            // spaced by the gun's wait, so every one of them counts
            loopj(shots)
            {
                shotevent *e = new shotevent;
                e->millis = e->id = 1 + j * guns[GUN_SHOTGUN].attackdelay;
                e->gun = GUN_SHOTGUN;
                e->from = vec(0, 0, 0);
                e->to = vec(100, 0, 0);
                loopk(20)
                {
                    hitinfo &h = e->hits.add();
                    // The targets are the 20 players after the shooter, wrapping at the end: for i
                    // = 127 and k = 0 this is 128 + 128 % 128 = 128, the first player. As k stays
                    // below 127, nobody hits himself.
                    h.target = 128 + (i + 1 + k) % players;
                    h.lifesequence = 1;
                    h.rays = 1;
                    h.dist = 50;
                    h.dir = vec(1, 0, 0);
                }
                ci->events.add(e);
            }
        }
        // The last shot is stamped 1 + 100 delays and the clock stands at 101 delays, so the whole
        // queue is due in a single call.
        gamemillis = shots * guns[GUN_SHOTGUN].attackdelay;
        state.ResumeTiming();
        processevents();
    }
    // the time per iteration is the time of one update
    dropplayers();
}
BENCHMARK(BM_ProcessEventsShotguns)->Unit(benchmark::kMicrosecond);

// ---- the real server under 128 shooting peers -----------------------------------------

struct peerbot
{
    ENetHost *host = NULL;
    ENetPeer *peer = NULL;
    // Both stay at -1 until the server has told this peer its number and its life; heard and the
    // firing loop test for that.
    int cn = -1, life = -1;
    bool spawned = false;
};

static void sendto(peerbot &b, const vector<uchar> &bytes)
{
    // ENet copies the bytes into the packet, so callers may pass a local vector. The packet only
    // leaves when the host is next serviced.
    enet_peer_send(b.peer, CHAN_MESSAGES, enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE));
}

static void heard(peerbot &b, const uchar *d, int n)
{
    vector<uchar> out;
    // Bytes are compared without decoding, which relies on message, client and life numbers each
    // taking one byte at these places. The test on cn makes the introduction go out once.
    if(n >= 2 && d[0] == MSG_CONNECT_INFO && b.cn < 0)
    {
        b.cn = d[1];
        putint(out, MSG_INTRO);
        sendstring("bench", out);
        sendstring("", out);
        putint(out, 0);
        sendto(b, out);
        return;
    }
    if(b.cn < 0) return;
    // its own spawn state, in the welcome or alone: take the life and spawn
    for(int i = 0; i + 2 < n; i++) if(d[i] == MSG_SPAWN_STATE && d[i + 1] == b.cn && (i == 0 || d[0] == MSG_WELCOME))
    {
        b.life = d[i + 2];
        putint(out, MSG_SPAWN);
        putint(out, b.life);
        putint(out, GUN_PISTOL);
        sendto(b, out);
        // This is not reset on death, so it means that the peer has spawned at least once.
        b.spawned = true;
        return;
    }
    // its own death: ask for a new life
    if(n >= 2 && d[0] == MSG_DIED && d[1] == b.cn)
    {
        putint(out, MSG_TRY_SPAWN);
        sendto(b, out);
    }
}

static void serve(vector<peerbot> &crowd)
{
    ENetEvent e;
    // A timeout of 0 takes what is waiting without blocking, and servicing also sends the queued
    // packets. Callers must therefore keep calling this for anything to move.
    loopv(crowd) while(crowd[i].host && enet_host_service(crowd[i].host, &e, 0) > 0)
    {
        if(e.type == ENET_EVENT_TYPE_RECEIVE)
        {
            heard(crowd[i], e.packet->data, int(e.packet->dataLength));
            enet_packet_destroy(e.packet);
        }
    }
}

static long cputicks(pid_t pid)
{
    fixedstring path;
    formatstring(path, "/proc/%d/stat", int(pid));
    FILE *f = fopen(path, "r");
    if(!f) return -1;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = '\0';
    // utime and stime are fields 14 and 15, counted after the closing parenthesis of the name
    const char *p = strrchr(buf, ')');
    long utime = 0, stime = 0;
    // p + 2 lands on field 3, the state; the eleven starred items skip fields 3 to 13.
    if(!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return -1;
    return utime + stime;
}

static void BM_DedicatedServerPistolFight(benchmark::State &state)
{
    const int peers = 128;
    if(enet_initialize() < 0) { state.SkipWithError("enet"); return; }
    int port = 0;
    for(int tries = 0; tries < 50 && !port; tries++)
    {
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = enet_uint16(20000 + (getpid() * 7 + tries * 131) % 40000);
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM), t = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ENetAddress b = a;
        b.port++;
        // Bind returns 0 on success, so a port is taken only if it and the one after it are both
        // free. The sockets are closed again before the server starts.
        if(!enet_socket_bind(s, &a) && !enet_socket_bind(t, &b)) port = a.port;
        enet_socket_destroy(s);
        enet_socket_destroy(t);
    }
    fixedstring portopt;
    formatstring(portopt, "-j%d", port);
    // the program beside the benchmarks' directory in the build tree
    fixedstring binary;
    ssize_t len = readlink("/proc/self/exe", binary, sizeof(binary) - 1);
    // readlink adds no terminator and returns -1 on failure, which max turns into an empty string.
    binary[max(len, ssize_t(0))] = '\0';
    char *slash = strrchr(binary, '/');
    if(slash) *slash = '\0';
    concatstring(binary, "/../brimvolance");
    if(access(binary, X_OK)) { state.SkipWithError("no program beside the benchmarks"); return; }
    pid_t pid = fork();
    if(!pid)
    {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(binary, binary, "-d", "-m", "-i127.0.0.1", portopt, "-c128", (char *)NULL);
        // Reached only if execl fails; _exit leaves the forked copy without running the
        // benchmark's own exit handlers.
        _exit(127);
    }
    usleep(500000);
    vector<peerbot> crowd;
    crowd.growbuf(peers);
    loopi(peers)
    {
        peerbot &b = crowd.add();
        b.host = enet_host_create(NULL, 1, 3, 0, 0);
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = enet_uint16(port);
        b.peer = enet_host_connect(b.host, &a, 3, 0);
        // the first one chooses the map, so the others join a running match
        if(!i)
        {
            // Only the first peer exists yet, so serve handles it alone, for at most ten seconds.
            for(enet_uint32 t = enet_time_get(); crowd[0].cn < 0 && enet_time_get() - t < 10000; usleep(1000)) serve(crowd);
            vector<uchar> vote;
            putint(vote, MSG_MAP_VOTE);
            sendstring("arena", vote);
            putint(vote, 0);
            sendto(crowd[0], vote);
        }
    }
    for(enet_uint32 t = enet_time_get(); enet_time_get() - t < 20000; usleep(1000))
    {
        serve(crowd);
        int ready = 0;
        loopv(crowd) if(crowd[i].spawned) ready++;
        if(ready == peers) break;
    }
    // Counted again after the wait, which may have ended by its 20-second limit; the counter then
    // shows how many peers took part.
    int ready = 0;
    loopv(crowd) if(crowd[i].spawned) ready++;
    long ticks = 0;
    double seconds = 0;
    for(auto _ : state)
    {
        long t0 = cputicks(pid);
        enet_uint32 start = enet_time_get(), next = start;
        while(enet_time_get() - start < 10000)
        {
            if(enet_time_get() >= next)
            {
                // every peer fires the pistol at the next one, once per gun wait
                loopv(crowd)
                {
                    peerbot &b = crowd[i], &t = crowd[(i + 1) % peers];
                    if(b.life < 0) continue;
                    vector<uchar> shot;
                    putint(shot, MSG_SHOOT);
                    putint(shot, int(enet_time_get()));
                    putint(shot, GUN_PISTOL);
                    // The shot runs from x = 16 to x = 160; the difference, 144, is repeated in
                    // the hit below.
                    for(int v : { 16, 16, 16, 160, 16, 16 }) putint(shot, v);
                    putint(shot, 1);
                    for(int v : { t.cn, t.life, 144, 1, 100, 0, 0 }) putint(shot, v);
                    sendto(b, shot);
                }
                // Advancing from the planned time, not from the present, keeps the average rate
                // when a pass runs late.
                next += guns[GUN_PISTOL].attackdelay;
            }
            serve(crowd);
            usleep(1000);
        }
        ticks = cputicks(pid) - t0;
        seconds = (enet_time_get() - start) / 1000.0;
    }
    // Ticks become seconds of CPU, then a share of one core: 250 ticks at 100 per second over 10
    // seconds give 25 percent.
    state.counters["server_cpu_percent"] = 100.0 * ticks / sysconf(_SC_CLK_TCK) / max(seconds, 0.001);
    state.counters["peers_spawned"] = ready;
    loopv(crowd) if(crowd[i].host) enet_host_destroy(crowd[i].host);
    kill(pid, SIGTERM);
    // Collects the ended child, so no zombie process is left behind.
    waitpid(pid, NULL, 0);
}
// One iteration is already a ten-second fight, and ticks and seconds hold just the last one.
BENCHMARK(BM_DedicatedServerPistolFight)->Iterations(1)->Unit(benchmark::kSecond);
