// The server host: client slots, delivery, the in-process path and the
// listen and dedicated set-ups that drive the game server.
#ifndef BRIM_SERVER_H
#define BRIM_SERVER_H

#include "tools.h"
#include "stream.h"
#include "protocol.h"

enum { SLOT_EMPTY = 0, SLOT_LOCAL, SLOT_REMOTE };

// the code is also the peer's disconnect data
enum
{
    DISC_NORMAL = 0, DISC_END_OF_PACKET, DISC_CLIENT_NUM, DISC_KICKED, DISC_BAD_MESSAGE,
    DISC_IP_BANNED, DISC_PRIVATE, DISC_FULL, DISC_TIMEOUT, DISC_OVERFLOW,
    DISC_NUM
};
extern const char *const disc_reasons[DISC_NUM];

struct client
{
    int type, num;
    ENetPeer *peer;
    fixedstring hostname;
    void *info;
};

extern ENetHost *serverhost;
extern ENetAddress serveraddress;
extern int localclients, nonlocalclients;
extern ENetSocket pongsock, lansock;
extern int maxclients, serverport, serveruprate;
extern char *serverip;

extern void *getclientinfo(int n);
extern ENetPeer *getclientpeer(int n);
extern int getnumclients();
extern uint getclientip(int n);
extern bool hasnonlocalclients();
extern bool haslocalclients();

extern void sendpacket(int cn, int chan, ENetPacket *packet, int exclude = -1);
extern void sendf(int cn, int chan, const char *format, ...);
extern void sendfile(int cn, int chan, stream *file, const char *format = "", ...);
extern void flushserver(bool force);

extern client &addclient();
extern void localconnect();
extern void localdisconnect(bool cleanup = true);
extern void localclienttoserver(int chan, ENetPacket *packet);
extern void process(ENetPacket *packet, int sender, int chan);
extern void disconnect_client(int cn, int reason);
extern void kicknonlocalclients(int reason = DISC_NORMAL);

extern bool serveroption(char *arg);
// a command-line number for an int variable, set as a script would (with the range message)
extern void setoptionvar(const char *name, const char *val);
extern bool setuplistenserver(bool dedicated);
extern void cleanupserver();
extern void initserver(bool listen, bool dedicated);
extern void serverslice(bool dedicated, uint timeout);

// the client's side of the in-process path and of file uploads
extern void localservertoclient(int chan, ENetPacket *packet);
extern void sendclientpacket(ENetPacket *packet, int chan);

// server information and the master link
extern char *mastername;
extern int masterport, updatemaster, lastupdatemaster;
extern void checkserversockets();
// sends a written information reply to the sender of the query being answered
extern void sendserverinforeply(ucharbuf &p);
extern void flushmasteroutput();
extern void updatemasterserver();
extern bool requestmaster(const char *line);
extern bool requestmasterf(const char *fmt, ...) PRINTFARGS(1, 2);
extern void disconnectmaster();
// takes a connected stream socket as the open link (the tests' socketpair end)
extern void usemastersocket(ENetSocket sock);
extern void writeservercfg();

// the game server's side of the host
namespace server
{
    extern void *newclientinfo();
    extern void deleteclientinfo(void *info);
    extern int clientconnect(int n, uint ip);
    extern void localconnect(int n);
    extern void clientdisconnect(int n);
    extern void localdisconnect(int n);
    extern bool allowbroadcast(int n);
    extern void recordpacket(int chan, void *data, int len);
    extern void parsepacket(int sender, int chan, packetbuf &p);
    extern void sendservmsg(const char *text);
    extern void serverupdate();
    extern bool sendpackets(bool force = false);
    extern bool ispaused();
    extern void serverinit();
    extern void serverclose();
    extern int reserveclients();
    extern int numchannels();
    extern int serverport(int infoport = -1);
    extern int serverinfoport(int servport = -1);
    extern int laninfoport();
    extern int masterport();
    extern const char *defaultmaster();
    extern void serverinforeply(ucharbuf &req, ucharbuf &p);
    extern void processmasterinput(const char *cmd, int cmdlen, const char *args);
    extern void masterdisconnected();
}

namespace game
{
    extern void gameconnect(bool remote);
    extern void gamedisconnect(bool cleanup);
}

#endif
