// Stand-in for the server host's services that the network client calls,
// until the server host and the server browser land.
#ifndef BRIM_PENDING_HOST_H
#define BRIM_PENDING_HOST_H

#include <enet/enet.h>

enum
{
    DISC_NORMAL = 0, DISC_END_OF_PACKET, DISC_CLIENT_NUM, DISC_KICKED, DISC_BAD_MESSAGE,
    DISC_IP_BANNED, DISC_PRIVATE, DISC_FULL, DISC_TIMEOUT, DISC_OVERFLOW, DISC_NUM
};
extern const char *const disc_reasons[DISC_NUM];

extern void localconnect();
extern void localclienttoserver(int chan, ENetPacket *packet);
extern bool hasnonlocalclients();
extern void addserver(const char *name, int port, const char *password, bool keep);

namespace server
{
    extern int serverport(int infoport);
    extern int numchannels();
}

#endif
