// Hostile information queries: any datagram a sender can make, answered by
// the game server's reply writer into the same 5000-byte buffer.
#include "game.h"
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size > NET_BUFFER_SIZE) return 0;
    uchar buf[NET_BUFFER_SIZE];
    memcpy(buf, data, size);
    ucharbuf req(buf, int(size)), p(buf, sizeof(buf));
    p.len += int(size);
    server::serverinforeply(req, p);
    return 0;
}
