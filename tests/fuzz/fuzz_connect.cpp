// Hostile first packets from a connection that has not introduced itself, on
// the path every received packet takes: the host's processing into the game
// server's connection phase. The first byte picks the channel.
#include "game.h"

static void check(bool ok) { if(!ok) abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool joined = false;
    if(!joined)
    {
        localconnect();
        joined = true;
    }
    if(!size) return 0;
    int chan = data[0] % 4;
    ENetPacket *packet = enet_packet_create(data + 1, size - 1, 0);
    if(!packet) return 0;
    localclienttoserver(chan, packet);
    enet_packet_destroy(packet);
    server::serverupdate();
    // an introduction admits the local slot: start again with a fresh connection
    server::clientinfo *ci = server::getinfo(0);
    check(ci != NULL);
    if(ci->connected)
    {
        // the introduction's packet may go on to add bots; they go with the last human
        check(server::connects.empty() && server::numclients(-1, false, true) == 1);
        localdisconnect();
        localconnect();
        ci = server::getinfo(0);
    }
    check(ci && !ci->connected);
    check(server::connects.length() == 1 && server::clients.empty());
    return 0;
}
