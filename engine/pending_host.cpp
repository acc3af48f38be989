// Stand-in for the server host's services that the network client calls,
// until the server host and the server browser land: no local slot, no
// remote clients, no server list.
#include "engine.h"

const char *const disc_reasons[DISC_NUM] =
{
    "normal", "end of packet", "client num", "kicked/banned", "tag type",
    "ip is banned", "server is in private mode", "server FULL", "connection timed out", "overflow"
};

void localconnect() {}
void localdisconnect(bool cleanup) { (void)cleanup; }
void localclienttoserver(int chan, ENetPacket *packet) { (void)chan; (void)packet; }
bool hasnonlocalclients() { return false; }
void addserver(const char *name, int port, const char *password, bool keep) { (void)name; (void)port; (void)password; (void)keep; }

namespace server
{
    int serverport(int infoport) { (void)infoport; return 28785; }
    int numchannels() { return 3; }
}
