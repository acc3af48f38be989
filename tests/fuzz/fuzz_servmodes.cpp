// Hostile packets in the objective modes: a player of each team, kept in the
// bot slots, speaks to the game server in the capture or flag mode the first
// byte picks, and the mode's clock runs on after every packet. The first byte
// also picks the speaker, its state, the channel and the step of the clock.
#include "game.h"
#include <stdlib.h>
#include <string.h>

using namespace server;

static const int objectivemodes[] = { 9, 10, 11, 13, 15 };

static clientinfo *addplayer(const char *team)
{
    clientinfo *ci = new clientinfo;
    ci->clientnum = ci->ownernum = 128 + bots.length();
    ci->connected = true;
    copystring(ci->name, "p");
    copystring(ci->team, team);
    bots.add(ci);
    clients.add(ci);
    return ci;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static clientinfo *players[2] = { NULL, NULL };
    if(!players[0])
    {
        players[0] = addplayer("good");
        players[1] = addplayer("evil");
    }
    if(!size) return 0;
    // a map change or a bot deletion frees the records in the bot slots; those rows are fuzz_join's
    if(memchr(data, MSG_MAP_CHANGE, size) || memchr(data, MSG_MAP_VOTE, size) || memchr(data, MSG_DELETE_BOT, size)) return 0;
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
    }
    clientinfo *ci = players[(data[0] >> 6) & 1];
    if(data[0] & 0x20) ci->state.state = ES_SPECTATOR;
    else if(ci->state.state != ES_ALIVE) ci->state.state = ES_ALIVE;
    ENetPacket *packet = enet_packet_create(data + 1, size - 1, ENET_PACKET_FLAG_RELIABLE);
    if(!packet) return 0;
    packetbuf p(packet);
    parsepacket(ci->clientnum, data[0] & 0x10 ? CHAN_POSITIONS : CHAN_MESSAGES, p);
    enet_packet_destroy(packet);
    if(getinfo(ci->clientnum) != ci) abort();
    curtime = data[0] & 0x08 ? 10000 : 1000;
    gamemillis += curtime;
    lastmillis += curtime;
    if(smode) smode->update();
    curtime = 0;
    if(capturemode.bases.length() > captureservmode::MAXBASES || ctfmode.flags.length() > ctfservmode::MAXFLAGS
       || ctfmode.holdspawns.length() > ctfservmode::MAXHOLDSPAWNS) abort();
    loopi(2)
    {
        players[i]->messages.setsize(0);
        players[i]->position.setsize(0);
        players[i]->overflow = 0;
        players[i]->privilege = PRIVILEGE_NONE;
    }
    return 0;
}
