// Hostile packets once a client has joined: to the game server from a joined
// client that is treated as remote or as local, and to the game client on
// every channel. The first byte picks the side, the channel and the sender,
// and whether the sender is an admin and the game is coop edit. Map changes
// and votes load the few small maps of a scratch folder, or an empty world.
#include "game.h"
#include "fuzzclient.h"
#include <string.h>

// A new map above scale 14 is split into the same 4096-unit cubes as one of
// 14, only 8 or 64 times as many, and its rebuild runs the same code for each:
// a new map of 16 took 13 ms here, one of 14 under 1. The link sends the
// game's calls here (--wrap in the CMake file).
enum { FUZZMAXNEWMAPSCALE = 14 };
extern "C" bool __real__Z8emptymapibPKcb(int scale, bool force, const char *mname, bool usecfg);
extern "C" bool __wrap__Z8emptymapibPKcb(int scale, bool force, const char *mname, bool usecfg)
{
    return __real__Z8emptymapibPKcb(min(scale, int(FUZZMAXNEWMAPSCALE)), force, mname, usecfg);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    fuzzclientsetup("join");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzjoin();
    if(!size) return 0;
    server::clientinfo *ci = server::getinfo(0);
    if(!ci || !ci->connected) abort();
    int chan = data[0] % 3;
    ENetPacket *packet = enet_packet_create(data + 1, size - 1, data[0] & 0x10 ? ENET_PACKET_FLAG_RELIABLE : 0);
    if(!packet) return 0;
    packetbuf p(packet);
    if(data[0] & 0x80) game::parsepacketclient(chan, p);
    else
    {
        ci->local = (data[0] & 0x40) != 0;
        ci->privilege = data[0] & 0x20 ? PRIVILEGE_ADMIN : PRIVILEGE_NONE;
        int mode = server::gamemode;
        if(data[0] & 0x08) server::gamemode = 1;
        server::parsepacket(0, chan, p);
        server::gamemode = mode;
        // the queued shots, hits and pickups reach the event processing
        curtime = 1 + data[0] % 50;
        server::serverupdate();
        curtime = 0;
        ci = server::getinfo(0);
        if(!ci || !ci->connected) abort();
        ci->privilege = PRIVILEGE_NONE;
        ci->local = true;
        ci->messages.setsize(0);
        ci->position.setsize(0);
        ci->overflow = 0;
        // shots and pickups whose time has not come wait for a later input's clock
        ci->events.deletecontents();
    }
    enet_packet_destroy(packet);
    fuzzcleanup();
    return 0;
}
