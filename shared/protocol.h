// The packet codec: the byte forms every message, information reply and demo
// record is built from, the growable packet buffer and the text filter.
#ifndef BRIM_PROTOCOL_H
#define BRIM_PROTOCOL_H

#include "tools.h"
#include <enet/enet.h>

enum { NET_BUFFER_SIZE = 5000 };

// A cursor over an ENet packet. With a positive growth it owns the packet it
// creates and grows it in whole steps; with growth 0 it wraps a received
// packet, which its owner destroys.
struct packetbuf : ucharbuf
{
    ENetPacket *packet;
    int growth;

    packetbuf(ENetPacket *packet) : ucharbuf(packet->data, packet->dataLength), packet(packet), growth(0) {}
    packetbuf(int growth, int pflags = 0);
    ~packetbuf() { cleanup(); }

    void cleanup();
    void resize(size_t n);
    void checkspace(int n);
    ucharbuf subbuf(int sz);
    void put(const uchar &val) { checkspace(1); ucharbuf::put(val); }
    void put(const uchar *vals, int numvals) { checkspace(numvals); ucharbuf::put(vals, numvals); }
    ENetPacket *finalize();

    packetbuf(const packetbuf &) = delete;
    packetbuf &operator=(const packetbuf &) = delete;
};

extern void putint(ucharbuf &p, int n);
extern void putint(packetbuf &p, int n);
extern void putint(vector<uchar> &p, int n);
extern int getint(ucharbuf &p);
extern void putuint(ucharbuf &p, int n);
extern void putuint(packetbuf &p, int n);
extern void putuint(vector<uchar> &p, int n);
extern int getuint(ucharbuf &p);
extern void putfloat(ucharbuf &p, float f);
extern void putfloat(packetbuf &p, float f);
extern void putfloat(vector<uchar> &p, float f);
extern float getfloat(ucharbuf &p);
extern void sendstring(const char *t, ucharbuf &p);
extern void sendstring(const char *t, packetbuf &p);
extern void sendstring(const char *t, vector<uchar> &p);
extern void getstring(char *text, ucharbuf &p, int size);
template<size_t N> static inline void getstring(char (&text)[N], ucharbuf &p) { getstring(text, p, int(N)); }
extern void filtertext(char *dst, const char *src, bool whitespace = true, int len = 259);

#endif
