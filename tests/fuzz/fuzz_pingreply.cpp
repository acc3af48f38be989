// Hostile ping replies: any datagram a sender can make, read by the browser
// for a listed server, or with the first byte's low bit for a stranger on the LAN.
#include "engine.h"
#include "serverbrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1 || size > NET_BUFFER_SIZE + 1) return 0;
    clearservers(true);
    serverinfo *si = newserver("127.0.0.1", 28785, 0x0100007F);
    if(!si) return 0;
    si->ping = data[0] & 2 ? 100 : INT_MAX;
    searchlan = data[0] & 1;
    ENetAddress from = si->address;
    if(searchlan) from.port++;
    totalmillis = 100000;
    pingreply(from, data + 1, int(size - 1));
    return 0;
}
