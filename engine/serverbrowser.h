// Host-name lookups on two worker threads and TCP connects on a thread of
// their own, so that the main thread can wait with a progress screen.
#ifndef BRIM_SERVERBROWSER_H
#define BRIM_SERVERBROWSER_H

#include <enet/enet.h>

enum { RESOLVERTHREADS = 2, RESOLVERLIMIT = 3000, CONNLIMIT = 20000, WAITSLICE = 250 };

extern void resolverinit();
extern void resolverquery(const char *name);
extern bool resolvercheck(const char **name, ENetAddress *address);
extern void resolverclear();
extern bool resolverwait(const char *name, ENetAddress *address);
// the server list; a stand-in keeps nothing until the browser lands
extern void addserver(const char *name, int port, const char *password, bool keep);
extern int connectwithtimeout(ENetSocket sock, const char *hostname, const ENetAddress &address);

#endif
