// Host-name lookups on two worker threads and TCP connects on a thread of
// their own, so that the main thread can wait with a progress screen.
#ifndef BRIM_SERVERBROWSER_H
#define BRIM_SERVERBROWSER_H

#include "tools.h"
#include <enet/enet.h>

enum { RESOLVERTHREADS = 2, RESOLVERLIMIT = 3000, CONNLIMIT = 20000, WAITSLICE = 250 };

extern void resolverinit();
extern void resolverquery(const char *name);
extern bool resolvercheck(const char **name, ENetAddress *address);
extern void resolverclear();
// a lookup only its caller collects: 1 done (host 0 when it failed), 0 pending, -1 given up
extern void resolverqueryown(const char *name);
extern int resolverfetch(const char *name, ENetAddress *address);
extern void resolvercancel(const char *name);
extern bool resolverwait(const char *name, ENetAddress *address);
extern int connectwithtimeout(ENetSocket sock, const char *hostname, const ENetAddress &address);

// the server browser's list of known servers
enum { MAXSERVERS = 4096, MASTERLISTLIMIT = 1 << 20 };

struct serverinfo
{
    enum { UNRESOLVED = 0, RESOLVING, RESOLVED };

    fixedstring name, map, sdesc;
    int port, numplayers, ping, resolved, lastping;
    vector<int> attr;
    ENetAddress address;
    bool keep;
    char *password;

    serverinfo();
    ~serverinfo();
    void clearpings();
    static bool compare(serverinfo *a, serverinfo *b);
};

struct g3d_gui;
// what the game says about a server and how it draws one
namespace server { extern bool servercompatible(char *name, char *desc, char *map, int ping, const vector<int> &attr, int np); }
namespace game
{
    extern bool serverinfostartcolumn(g3d_gui *g, int i);
    extern void serverinfoendcolumn(g3d_gui *g, int i);
    extern bool serverinfoentry(g3d_gui *g, int i, const char *name, int port, const char *sdesc, const char *map, int ping, const vector<int> &attr, int np);
}
extern vector<serverinfo *> servers;
extern ENetSocket pingsock;
extern int lastinfo, searchlan, servpingrate, servpingdecay, maxservpings;
extern serverinfo *newserver(const char *name, int port, uint ip);
extern void addserver(const char *name, int port, const char *password, bool keep);
extern void clearservers(bool full);
extern void refreshservers();
extern void pingreply(const ENetAddress &from, const uchar *data, int len);
extern const char *showservers(g3d_gui *cgui);
extern void retrieveservers(vector<char> &data);
extern void applymasterlist(char *list);
extern void updatefrommaster();
extern void writeservercfg();

#endif
