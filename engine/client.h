// The network client: the connection to a remote server, the packet pump and
// the path of the game's packets to a remote or the built-in server.
#ifndef BRIM_CLIENT_H
#define BRIM_CLIENT_H

#include <enet/enet.h>

struct packetbuf;

extern ENetHost *clienthost;
extern int rate, throttle_interval, throttle_accel, throttle_decel, connectport;
extern char *connectname;

extern void connectserv(const char *servername, int serverport, const char *serverpassword);
extern void abortconnect();
extern void disconnect(bool async = false, bool cleanup = true);
extern bool multiplayer(bool msg = true);
extern bool isconnected(bool attempt = false);
extern void clientkeepalive();
extern void gets2c();
extern void flushclient();
extern const ENetAddress *connectedpeer();
extern void sendclientpacket(ENetPacket *packet, int chan);
extern void localservertoclient(int chan, ENetPacket *packet);
extern void neterr(const char *s, bool disc = true);

// the game's side of a connection
namespace game
{
    extern void gameconnect(bool remote);
    extern void gamedisconnect(bool cleanup);
    extern void connectattempt(const char *name, const char *password, const ENetAddress &address);
    extern void connectfail();
    extern void parsepacketclient(int chan, packetbuf &p);
}

#endif
