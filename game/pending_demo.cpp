// Placeholder for demo recording until it lands: nothing is recorded.
#include "game.h"

namespace server
{
    void recordpacket(int chan, void *data, int len) { (void)chan; (void)data; (void)len; }
}
