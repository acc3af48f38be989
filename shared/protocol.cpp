/*
 * Builds and reads the byte streams sent over ENet: a growable packet writer, compact encodings
 * for integers, floats and strings, and a filter for text. Each put function runs one template for
 * three buffer types, while the get functions read from ucharbuf alone. Reads must follow the
 * order and kinds of the writes, because no type tags are stored.
 */
#include "protocol.h"

packetbuf::packetbuf(int growth, int pflags) : growth(growth)
{
    packet = enet_packet_create(NULL, size_t(max(growth, 0)), pflags);
    if(packet) { buf = packet->data; maxlen = int(packet->dataLength); }
}

void packetbuf::cleanup()
{
    // A nonzero referenceCount means ENet still holds the packet and will free it itself.
    if(growth <= 0 || !packet || packet->referenceCount) return;
    enet_packet_destroy(packet);
    packet = NULL;
    buf = NULL;
    len = maxlen = 0;
}

void packetbuf::resize(size_t n)
{
    if(!packet || enet_packet_resize(packet, n) < 0) return;
    // ENet may move the data when resizing, so buf has to be fetched again.
    buf = packet->data;
    maxlen = int(packet->dataLength);
}

void packetbuf::checkspace(int n)
{
    // summed wide: a hostile length must not wrap the test into "it fits"
    int64_t need = int64_t(len) + n;
    if(need <= maxlen || !packet || growth <= 0) return;
    // Grows by at least one growth step: with len 90, maxlen 100, growth 50 and n 20, need is 110
    // and the new size 150.
    int64_t size = max(need, int64_t(maxlen) + growth);
    if(size <= INT_MAX) resize(size_t(size));
}

ucharbuf packetbuf::subbuf(int sz)
{
    // Growth comes before the piece is taken, since a resize can move the storage.
    checkspace(sz);
    return ucharbuf::subbuf(sz);
}

ENetPacket *packetbuf::finalize()
{
    // Trims the unused tail so that only the len bytes written are sent.
    resize(size_t(len));
    return packet;
}

template<class T> static inline void putint_(T &p, int n)
{
    // -128 and -127 are excluded because their bytes, 0x80 and 0x81, mark the 16-bit and 32-bit
    // forms. So 200 goes out as 80 C8 00.
    if(n < 128 && n > -127) p.put(uchar(n));
    else if(n < 0x8000 && n >= -0x8000) { p.put(0x80); p.put(uchar(n)); p.put(uchar(n >> 8)); }
    else { p.put(0x81); p.put(uchar(n)); p.put(uchar(n >> 8)); p.put(uchar(n >> 16)); p.put(uchar(n >> 24)); }
}
void putint(ucharbuf &p, int n) { putint_(p, n); }
void putint(packetbuf &p, int n) { putint_(p, n); }
void putint(vector<uchar> &p, int n) { putint_(p, n); }

int getint(ucharbuf &p)
{
    int c = int((signed char)p.get());
    if(c == -128)
    {
        uint n = p.get();
        n |= uint(p.get()) << 8;
        // The int16_t cast restores the sign.
        return int16_t(n);
    }
    if(c == -127)
    {
        uint n = p.get();
        n |= uint(p.get()) << 8;
        n |= uint(p.get()) << 16;
        n |= uint(p.get()) << 24;
        return int(n);
    }
    return c;
}

// Seven bits per byte, low group first, with the top bit meaning more follows: 300 becomes AC 02.
// The fourth byte carries eight bits, so values from -2^28 to 2^28-1 survive the round trip.
template<class T> static inline void putuint_(T &p, int n)
{
    if(n < 0 || n >= (1 << 21))
    {
        p.put(uchar(0x80 | (n & 0x7F)));
        p.put(uchar(0x80 | ((n >> 7) & 0x7F)));
        p.put(uchar(0x80 | ((n >> 14) & 0x7F)));
        p.put(uchar(n >> 21));
    }
    else if(n < (1 << 7)) p.put(uchar(n));
    else if(n < (1 << 14)) { p.put(uchar(0x80 | (n & 0x7F))); p.put(uchar(n >> 7)); }
    else { p.put(uchar(0x80 | (n & 0x7F))); p.put(uchar(0x80 | ((n >> 7) & 0x7F))); p.put(uchar(n >> 14)); }
}
void putuint(ucharbuf &p, int n) { putuint_(p, n); }
void putuint(packetbuf &p, int n) { putuint_(p, n); }
void putuint(vector<uchar> &p, int n) { putuint_(p, n); }

int getuint(ucharbuf &p)
{
    uint n = p.get();
    if(n & 0x80)
    {
        // Subtracting 0x80 removes the continuation flag already added: 172 + 256 - 128 = 300.
        n += (uint(p.get()) << 7) - 0x80;
        if(n & (1 << 14)) n += (uint(p.get()) << 14) - (1 << 14);
        if(n & (1 << 21)) n += (uint(p.get()) << 21) - (1 << 21);
        // Bit 28 acts as the sign and is copied into the bits above it.
        if(n & (1 << 28)) n |= 0xF0000000U;
    }
    return int(n);
}

template<class T> static inline void putfloat_(T &p, float f)
{
    uchar bytes[4];
    // Copied in host byte order, unlike the integers.
    memcpy(bytes, &f, 4);
    p.put(bytes, 4);
}
void putfloat(ucharbuf &p, float f) { putfloat_(p, f); }
void putfloat(packetbuf &p, float f) { putfloat_(p, f); }
void putfloat(vector<uchar> &p, float f) { putfloat_(p, f); }

float getfloat(ucharbuf &p)
{
    uchar bytes[4] = { 0, 0, 0, 0 };
    p.get(bytes, 4);
    float f;
    memcpy(&f, bytes, 4);
    return f;
}

template<class T> static inline void sendstring_(const char *t, T &p)
{
    for(; *t; t++) putint(p, int((signed char)*t));
    putint(p, 0);
}
void sendstring(const char *t, ucharbuf &p) { sendstring_(t, p); }
void sendstring(const char *t, packetbuf &p) { sendstring_(t, p); }
void sendstring(const char *t, vector<uchar> &p) { sendstring_(t, p); }

void getstring(char *text, ucharbuf &p, int size)
{
    if(size <= 0) return;
    char *t = text;
    do
    {
        if(t >= &text[size]) { text[size - 1] = '\0'; return; }
        // Input that ends early still yields a terminated string.
        if(!p.remaining()) { *t = '\0'; return; }
        *t = char(getint(p));
    }
    while(*t++);
}

// len counts kept characters without the terminator, so dst needs len + 1 bytes.
void filtertext(char *dst, const char *src, bool whitespace, int len)
{
    for(int c = uchar(*src); c && len > 0; c = uchar(*++src))
    {
        if(c == '\f')
        {
            // a colour code: the form feed and the character it names
            if(!*++src) break;
            continue;
        }
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r';
        if(space ? !whitespace : c < 0x20 || c > 0x7E) continue;
        *dst++ = char(c);
        len--;
    }
    *dst = '\0';
}
