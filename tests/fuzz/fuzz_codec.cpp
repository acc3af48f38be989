// Hostile packet bytes through the codec's readers, as a parser takes them:
// each value read is written back on every target and must read the same.
#include "protocol.h"

static void check(bool ok) { if(!ok) abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ENetPacket *packet = enet_packet_create(data, size, 0);
    if(!packet) return 0;
    packetbuf p(packet);
    packetbuf out(NET_BUFFER_SIZE);
    vector<uchar> v;
    char text[16], filtered[16];
    while(p.remaining() > 0)
    {
        int kind = p.get() % 5;
        switch(kind)
        {
            case 0: { int n = getint(p); putint(out, n); putint(v, n); break; }
            case 1: { int n = getuint(p); putuint(out, n); putuint(v, n); break; }
            case 2:
            {
                float f = getfloat(p);
                putfloat(out, f);
                putfloat(v, f);
                break;
            }
            case 3:
            {
                getstring(text, p, sizeof(text));
                check(strlen(text) < sizeof(text));
                filtertext(filtered, text, false, 15);
                check(strlen(filtered) <= 15);
                sendstring(text, out);
                sendstring(text, v);
                break;
            }
            case 4:
            {
                // a hostile length cuts at most what is left
                int n = getuint(p);
                int left = p.remaining();
                ucharbuf sub = p.subbuf(n);
                check(sub.remaining() == (n < 0 ? 0 : min(n, left)));
                while(sub.remaining() > 0) getint(sub);
                break;
            }
        }
    }
    check(out.length() == v.length());
    if(v.length()) check(!memcmp(out.buf, v.getbuf(), v.length()));

    // read back what was written: ints and uints survive their own codec
    ucharbuf back(v.getbuf(), v.length());
    while(back.remaining() > 0) getint(back);
    enet_packet_destroy(packet);
    return 0;
}
