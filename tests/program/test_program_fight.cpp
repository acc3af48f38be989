// Two real clients in instagib on the real dedicated server, and a plain ENet
// peer of the test's own that shoots one of them with the rifle: both clients
// print the kill, and the victim's screen changes as it dies.
#include <gtest/gtest.h>
#include "game.h"
#include "programtools.h"

namespace {

// an ENet peer speaking the game's bytes, enough to join, spawn and shoot
struct shooter
{
    ENetHost *host = NULL;
    ENetPeer *peer = NULL;
    int cn = -1, life = -1, victim = -1, victimlife = -1;
    enet_uint32 start = 0;

    ~shooter() { if(host) enet_host_destroy(host); }

    bool connect(int port)
    {
        host = enet_host_create(NULL, 1, 3, 0, 0);
        if(!host) return false;
        ENetAddress a;
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = enet_uint16(port);
        peer = enet_host_connect(host, &a, 3, 0);
        start = enet_time_get();
        return peer != NULL;
    }

    void send(const vector<uchar> &bytes)
    {
        enet_peer_send(peer, CHAN_MESSAGES, enet_packet_create(bytes.getbuf(), bytes.length(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    static int find(const uchar *d, int n, const uchar *what, int len, int from = 0)
    {
        for(int i = from; i + len <= n; i++) if(!memcmp(d + i, what, len)) return i;
        return -1;
    }

    // what the server says: our number, our life, the victim's number and life
    void heard(const uchar *d, int n, const char *victimname)
    {
        if(n >= 2 && d[0] == MSG_CONNECT_INFO && cn < 0)
        {
            cn = d[1];
            vector<uchar> intro;
            putint(intro, MSG_INTRO);
            sendstring("harness", intro);
            sendstring("", intro);
            putint(intro, 0);
            send(intro);
            return;
        }
        const uchar spawnstate[2] = { MSG_SPAWN_STATE, uchar(cn) };
        int at = cn >= 0 && life < 0 ? find(d, n, spawnstate, 2) : -1;
        if(at >= 0 && at + 2 < n)
        {
            life = d[at + 2];
            vector<uchar> spawn;
            putint(spawn, MSG_SPAWN);
            putint(spawn, life);
            putint(spawn, GUN_RIFLE);
            send(spawn);
        }
        vector<uchar> named;
        putint(named, MSG_INIT_CLIENT);
        named.add(0);
        sendstring(victimname, named);
        for(int i = 0; i + named.length() <= n; i++)
            if(d[i] == MSG_INIT_CLIENT && !memcmp(d + i + 2, named.getbuf() + 2, named.length() - 2)) victim = d[i + 1];
        // the victim's relayed spawn carries the server's record: life, health 1 and 100 of instagib, no armour, the rifle
        if(victim < 0) return;
        const uchar block[2] = { MSG_CLIENT_MESSAGES, uchar(victim) };
        for(int b = find(d, n, block, 2); b >= 0; b = find(d, n, block, 2, b + 1))
            for(int i = b + 3; i + 7 <= n; i++)
                if(d[i] == MSG_SPAWN && d[i + 2] == 1 && d[i + 3] == 100 && d[i + 4] == 0 && d[i + 5] == 0 && d[i + 6] == GUN_RIFLE)
                    victimlife = d[i + 1];
    }

    void service(const char *victimname, int ms)
    {
        ENetEvent e;
        for(enet_uint32 t = enet_time_get(); enet_time_get() - t < enet_uint32(ms);)
        {
            if(enet_host_service(host, &e, 5) <= 0) continue;
            if(e.type == ENET_EVENT_TYPE_RECEIVE)
            {
                heard(e.packet->data, int(e.packet->dataLength), victimname);
                enet_packet_destroy(e.packet);
            }
        }
    }

    void shoot()
    {
        vector<uchar> shot;
        putint(shot, MSG_SHOOT);
        putint(shot, int(enet_time_get() - start));
        putint(shot, GUN_RIFLE);
        for(int v : { 16, 16, 16, 160, 16, 16 }) putint(shot, v);
        putint(shot, 1);
        for(int v : { victim, victimlife, 144, 1, 100, 0, 0 }) putint(shot, v);
        send(shot);
    }
};

// the window of the given size, among the program's windows
static bool findsizedwindow(int w, int h, fixedstring &id)
{
    for(int tries = 0; tries < 100; tries++)
    {
        vector<uchar> out;
        readcmd(out, "for w in $(xdotool search --onlyvisible --name '^Ostrel: Brimvolance$' 2>/dev/null); do "
                     "echo $w $(xdotool getwindowgeometry $w | sed -n 's/.*Geometry: //p'); done");
        out.add(0);
        char want[32];
        snprintf(want, sizeof(want), " %dx%d", w, h);
        for(char *line = strtok((char *)out.getbuf(), "\n"); line; line = strtok(NULL, "\n"))
            if(strstr(line, want)) { formatstring(id, "%d", atoi(line)); return true; }
        usleep(100000);
    }
    return false;
}

// the share of pixels that differ clearly between two frames of one size
static float changed(const frame &a, const frame &b)
{
    if(a.w != b.w || a.h != b.h || !a.w) return 0;
    int n = 0;
    for(int y = 0; y < a.h; y++) for(int x = 0; x < a.w; x++)
    {
        const uchar *p = a.at(x, y), *q = b.at(x, y);
        if(abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 48) n++;
    }
    return float(n) / (a.w * a.h);
}

TEST(Program, AShooterFragsAPlayerInInstagibAndBothClientsSayIt)
{
    program server;
    const int port = startserver(server, scratch("fightserver"));
    ASSERT_NE(0, port);
    fixedstring alicex, bobx;

    formatstring(alicex, "-xname alice; lobbymode 3; lobbymap arena; connect 127.0.0.1 %d", port);
    program alice;
    alice.start(scratch("fightalice"), { alicex });
    ASSERT_TRUE(alice.waitfor("game mode is")) << alice.log() << server.log();

    shooter s;
    ASSERT_TRUE(s.connect(port));
    for(int t = 0; t < 100 && s.life < 0; t++) s.service("bob", 100);
    ASSERT_GE(s.life, 0) << server.log();

    // the victim in a window of its own size, so the screenshot finds it
    formatstring(bobx, "-xname bob; lobbymode 3; lobbymap arena; connect 127.0.0.1 %d", port);
    program bob;
    fixedstring bobhome;
    copystring(bobhome, scratch("fightbob"));
    bob.start(bobhome, { "-w600", "-h400", bobx });
    for(int t = 0; t < 300 && s.victimlife < 0; t++) s.service("bob", 100);
    ASSERT_GE(s.victimlife, 0) << bob.log() << server.log();
    ASSERT_TRUE(bob.waitfor("connected: alice")) << bob.log();

    fixedstring window;
    ASSERT_TRUE(findsizedwindow(600, 400, window));
    frame before, after;
    ASSERT_TRUE(grabwindow(window, bobhome, before));

    // a shot every rifle wait until the kill is told
    for(int t = 0; t < 20 && !bob.said("you got fragged by harness"); t++)
    {
        s.shoot();
        s.service("bob", 1600);
    }
    EXPECT_TRUE(bob.waitfor("you got fragged by harness")) << bob.log() << server.log();
    EXPECT_TRUE(alice.waitfor("harness fragged bob")) << alice.log();
    ASSERT_TRUE(grabwindow(window, bobhome, after));
    // the dead player's score board opens over the view (about half the pixels change)
    EXPECT_GT(changed(before, after), 0.1f);
}

}
