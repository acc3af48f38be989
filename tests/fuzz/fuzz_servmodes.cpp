// Hostile packets in the objective modes: a player of each team, each a
// remote client of its own, speaks to the game server in the capture or flag
// mode the first byte picks, and the mode's clock runs on after every packet.
// The first byte also picks the speaker, its state, the channel and the step
// of the clock. What the server sends them goes to ENet peers that never
// connect; a dropped player joins again.
#include "game.h"
#include <stdlib.h>
#include <string.h>

using namespace server;

static const int objectivemodes[] = { 9, 10, 11, 13, 15 };

static clientinfo *addplayer(ENetHost *host, const char *team)
{
    ENetAddress to = { ENET_HOST_ANY, 9 };
    enet_address_set_host_ip(&to, "127.0.0.1");
    ENetPeer *peer = enet_host_connect(host, &to, 3, 0);
    if(!peer) abort();
    client &c = addclient();
    c.type = SLOT_REMOTE;
    c.peer = peer;
    peer->data = &c;
    copystring(c.hostname, "127.0.0.1");
    nonlocalclients++;
    clientinfo *ci = (clientinfo *)c.info;
    ci->clientnum = ci->ownernum = c.num;
    ci->connected = true;
    // as the connection phase leaves it: time played counts from now
    ci->state.lasttimeplayed = lastmillis;
    copystring(ci->name, "p");
    copystring(ci->team, team);
    clients.add(ci);
    return ci;
}

// a message out of turn drops the speaker, a kick the other: they join again
// before the next input
static void joinplayers(ENetHost *host, clientinfo **players, int *numbers, const char *const *teams)
{
    loopi(2) if(!players[i]) { players[i] = addplayer(host, teams[i]); numbers[i] = players[i]->clientnum; }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ENetHost *host = NULL;
    static clientinfo *players[2] = { NULL, NULL };
    static int numbers[2] = { -1, -1 };
    static const char *const teams[2] = { "good", "evil" };
    if(!host && (enet_initialize() < 0 || !(host = enet_host_create(NULL, 4, 3, 0, 0)))) abort();
    joinplayers(host, players, numbers, teams);
    if(!size) return 0;
    int mode = objectivemodes[data[0] % 5];
    // the clocks of a long run start again with a fresh match rather than wrap
    bool longrun = lastmillis > (1 << 30) || gamemillis > (1 << 30);
    if(mode != gamemode || (data[0] & 0x80) || !smode || longrun)
    {
        // a fresh match: the players wait for a map's list again
        if(longrun) lastmillis = 1;
        gamemode = mode;
        smode = m_capture(mode) ? (servmode *)&capturemode : &ctfmode;
        smode->reset(false);
        gamemillis = interm = 0;
        gamelimit = 900000;
        // as a map change does: the played time counts from the new match
        loopi(2) if(players[i]) { players[i]->state.timeplayed = 0; players[i]->state.lasttimeplayed = lastmillis; }
    }
    clientinfo *ci = players[(data[0] >> 6) & 1];
    if(data[0] & 0x20) ci->state.state = ES_SPECTATOR;
    else if(ci->state.state != ES_ALIVE) ci->state.state = ES_ALIVE;
    ENetPacket *packet = enet_packet_create(data + 1, size - 1, ENET_PACKET_FLAG_RELIABLE);
    if(!packet) return 0;
    packetbuf p(packet);
    parsepacket(ci->clientnum, data[0] & 0x10 ? CHAN_POSITIONS : CHAN_MESSAGES, p);
    enet_packet_destroy(packet);
    loopi(2) if(getinfo(numbers[i]) != players[i]) players[i] = NULL;
    bannedips.shrink(0);
    curtime = data[0] & 0x08 ? 10000 : 1000;
    gamemillis += curtime;
    lastmillis += curtime;
    processevents();
    if(smode) smode->update();
    curtime = 0;
    if(capturemode.bases.length() > captureservmode::MAXBASES || ctfmode.flags.length() > ctfservmode::MAXFLAGS
       || ctfmode.holdspawns.length() > ctfservmode::MAXHOLDSPAWNS) abort();
    loopi(2) if(players[i])
    {
        players[i]->messages.setsize(0);
        players[i]->position.setsize(0);
        players[i]->overflow = 0;
        players[i]->privilege = PRIVILEGE_NONE;
    }
    // Bots go, and a dropped player joins again, within the input: state that
    // only grew from one input to the next would make the fuzzer take each
    // such input for a leak and scan the whole heap for it.
    aiman::clearai();
    joinplayers(host, players, numbers, teams);
    return 0;
}
