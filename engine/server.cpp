// The server host: the table of client slots, the ENet host remote players
// join, delivery to one client or to all, the in-process path of the local
// client, and the server slice that drives the game server.
#include "engine.h"
#include <ctype.h>
#include <signal.h>
#include <sys/socket.h>
#include "serverbrowser.h"

// Keeps a table of client slots and carries packets between the game server and its clients,
// through ENet for remote ones and by direct calls for the local one. serverslice drives the work:
// it recounts the clients, runs the game update, moves the master link on, answers information
// queries and turns ENet events into slot changes or calls to process. Outgoing messages are built
// by sendf or sendfile and pass through sendpacket on the server side. setuplistenserver must have
// created the host before remote traffic can flow; until then a slice only updates the game.
const char *const disc_reasons[DISC_NUM] =
{
    "normal", "end of packet", "client num", "kicked/banned", "tag type", "ip is banned",
    "server is in private mode", "server FULL", "connection timed out", "overflow"
};

// Zero stands for the default: the callback turns it back into 8.
VARF(maxclients, 0, 8, 128, { if(!maxclients) maxclients = 8; });
VARF(serverport, 0, 28785, 0xFFFF, { if(!serverport) serverport = server::serverport(-1); });
SVAR(serverip, "");
VAR(serveruprate, 0, 0, INT_MAX);

// slots are never removed: a slot's index is its client number
static vector<client *> clients;
// Non-null only while the server listens. The slice, flushserver and the start and stop commands
// test it to tell a listening server from a purely local game.
ENetHost *serverhost = NULL;
// The host part is filled in when serverip resolves, and the master link then binds to it. The
// port stays open, so the system picks one for that link.
ENetAddress serveraddress = { ENET_HOST_ANY, ENET_PORT_ANY };
// Recounted at the start of each slice, and adjusted in between as clients come and go.
int localclients = 0, nonlocalclients = 0;
ENetSocket pongsock = ENET_SOCKET_NULL, lansock = ENET_SOCKET_NULL;
static int laststatus = 0;

// ---- slots ---------------------------------------------------------------------

static client *slot(int n) { return n >= 0 && n < clients.length() ? clients[n] : NULL; }

// An empty slot gives NULL just as an out-of-range number does, so callers need only one test.
void *getclientinfo(int n)
{
    client *c = slot(n);
    return c && c->type != SLOT_EMPTY ? c->info : NULL;
}

ENetPeer *getclientpeer(int n)
{
    client *c = slot(n);
    return c && c->type == SLOT_REMOTE ? c->peer : NULL;
}

int getnumclients() { return clients.length(); }

// Zero means no address: the local client, an empty slot or a bad number. Otherwise the value is
// in ENet's network byte order.
uint getclientip(int n)
{
    client *c = slot(n);
    return c && c->type == SLOT_REMOTE && c->peer ? c->peer->address.host : 0;
}

bool hasnonlocalclients() { return nonlocalclients != 0; }
bool haslocalclients() { return localclients != 0; }

// Takes the lowest empty slot and appends one only when none is free: with slots 0 and 2 in use
// and 1 empty, the new client is number 1. The slot comes back still marked empty, so the caller
// must set its type before the next call, or the same slot is handed out twice.
client &addclient()
{
    client *c = NULL;
    loopi(clients.length()) if(clients[i]->type == SLOT_EMPTY) { c = clients[i]; break; }
    if(!c)
    {
        c = new client;
        c->num = clients.length();
        clients.add(c);
    }
    c->type = SLOT_EMPTY;
    c->peer = NULL;
    c->hostname[0] = '\0';
    c->info = server::newclientinfo();
    return *c;
}

// The slot itself stays allocated, so a reference to it remains valid afterwards. Clearing the
// peer's data pointer makes later ENet events for that peer find no client.
static void freeslot(client &c)
{
    c.type = SLOT_EMPTY;
    if(c.peer) c.peer->data = NULL;
    c.peer = NULL;
    server::deleteclientinfo(c.info);
    c.info = NULL;
}

// every slot and its game record, when the server ends
static void freeclients()
{
    loopi(clients.length())
    {
        if(clients[i]->type != SLOT_EMPTY) freeslot(*clients[i]);
        delete clients[i];
    }
    clients.setsize(0);
    localclients = nonlocalclients = 0;
}

// ---- sending -------------------------------------------------------------------

void sendpacket(int cn, int chan, ENetPacket *packet, int exclude)
{
    // A negative number broadcasts. The packet is recorded once here, then each allowed slot is
    // reached by a recursive call that takes the single-client path below.
    if(cn < 0)
    {
        server::recordpacket(chan, packet->data, int(packet->dataLength));
        loopi(clients.length()) if(i != exclude && server::allowbroadcast(i)) sendpacket(i, chan, packet);
        return;
    }
    client *c = slot(cn);
    if(!c) return;
    switch(c->type)
    {
        case SLOT_LOCAL: localservertoclient(chan, packet); break;
        case SLOT_REMOTE: enet_peer_send(c->peer, chan, packet); break;
    }
}

// Reads one optional digit and steps the caller's format past it: "i3" means three ints and a bare
// "i" means one. Only a single digit counts, so "i12" would send one int and then skip the 2 as an
// unknown letter.
static int countletter(const char *&format)
{
    if(*format >= '0' && *format <= '9') return *format++ - '0';
    return 1;
}

// Builds a message from format letters and matching arguments. For example "rxi2s" is reliable,
// takes a client to leave out, then writes two ints and a string. The 'r' is recognised only as
// the first letter, because the packet's flags are fixed when it is created.
void sendf(int cn, int chan, const char *format, ...)
{
    int exclude = -1;
    bool reliable = false;
    if(*format == 'r') { reliable = true; format++; }
    packetbuf p(NET_BUFFER_SIZE, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if(!p.packet) return;
    va_list args;
    va_start(args, format);
    while(*format) switch(*format++)
    {
        // Writes nothing to the packet. The number matters only in a broadcast, since sendpacket
        // ignores it for a single client.
        case 'x': exclude = va_arg(args, int); break;
        case 'v':
        {
            // The count comes before the pointer in the arguments and is not written, so a
            // receiver must learn it from another field.
            int n = va_arg(args, int);
            int *v = va_arg(args, int *);
            loopi(n) putint(p, v[i]);
            break;
        }
        case 'i':
        {
            int n = countletter(format);
            loopi(n) putint(p, va_arg(args, int));
            break;
        }
        case 'f':
        {
            int n = countletter(format);
            // A float passed through varargs arrives as a double, so it has to be fetched as one.
            loopi(n) putfloat(p, float(va_arg(args, double)));
            break;
        }
        case 's': sendstring(va_arg(args, const char *), p); break;
        case 'm':
        {
            // Raw bytes go in without their length; a message that needs it must send it with an
            // 'i' field.
            int n = va_arg(args, int);
            const uchar *data = va_arg(args, const uchar *);
            if(n > 0) p.put(data, n);
            break;
        }
    }
    va_end(args);
    sendpacket(cn, chan, p.finalize(), exclude);
}

// Sends one file behind a formatted header in a single reliable packet. A negative cn sends it
// from the client to the server; otherwise it goes to that client. The letter 'l' puts the file's
// length in the header. The stream is left open for the caller to close.
void sendfile(int cn, int chan, stream *file, const char *format, ...)
{
    if(cn >= 0 && cn >= clients.length()) return;
    // A NULL file counts as size 0 and so ends at the check below, before anything is allocated.
    stream::offset size = file ? file->size() : 0;
    // the whole file and its header must fit one packet's int-sized length
    if(size <= 0 || size > INT_MAX - 2 * NET_BUFFER_SIZE) return;
    int len = int(size);
    packetbuf p(len + NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
    if(!p.packet) return;
    va_list args;
    va_start(args, format);
    while(*format) switch(*format++)
    {
        case 'i':
        {
            int n = countletter(format);
            loopi(n) putint(p, va_arg(args, int));
            break;
        }
        case 's': sendstring(va_arg(args, const char *), p); break;
        case 'l': putint(p, len); break;
    }
    va_end(args);
    // The caller may have left the position at the end, for instance after writing the file, so
    // reading starts from the beginning.
    file->seek(0, SEEK_SET);
    ucharbuf data = p.subbuf(len);
    // a file that shrank since its size was read must not send stale packet memory
    int got = data.maxlen > 0 ? file->read(data.buf, data.maxlen) : 0;
    // Takes back the part of the reserved space that was not filled. If 1000 bytes were reserved
    // and 900 read, the packet shrinks by 100; a failed read of -1 counts as 0 and removes all
    // 1000.
    if(got < data.maxlen) p.len -= data.maxlen - max(got, 0);
    if(cn < 0) sendclientpacket(p.finalize(), chan);
    else sendpacket(cn, chan, p.finalize());
}

void flushserver(bool force)
{
    // Flushing sends queued packets at once instead of leaving them until the next time the host
    // is serviced.
    if(server::sendpackets(force) && serverhost) enet_host_flush(serverhost);
}

// ---- connections ---------------------------------------------------------------

void localconnect()
{
    client &c = addclient();
    // The type is set before the game is told, because getclientinfo returns NULL for a slot still
    // marked empty.
    c.type = SLOT_LOCAL;
    copystring(c.hostname, "local");
    localclients++;
    game::gameconnect(false);
    server::localconnect(c.num);
}

void localdisconnect(bool cleanup)
{
    bool found = false;
    loopi(clients.length()) if(clients[i]->type == SLOT_LOCAL)
    {
        // The game server hears of it while the slot still holds its info; freeslot deletes that
        // record just after.
        server::localdisconnect(i);
        localclients--;
        freeslot(*clients[i]);
        found = true;
    }
    if(!found) return;
    // Runs once, after the slots are freed, and not at all when no local client was found.
    game::gamedisconnect(cleanup);
    mainmenu = 1;
}

void process(ENetPacket *packet, int sender, int chan)
{
    packetbuf p(packet);
    server::parsepacket(sender, chan, p);
    // Overreading is known only after parsing, so the message has been handled as far as it went.
    // For a local sender this call does nothing, as disconnect_client acts on remote slots alone.
    if(p.overread()) disconnect_client(sender, DISC_END_OF_PACKET);
}

void localclienttoserver(int chan, ENetPacket *packet)
{
    loopi(clients.length()) if(clients[i]->type == SLOT_LOCAL) { process(packet, i, chan); return; }
}

// Drops a remote client from the server's side and frees its slot at once. ENet's own disconnect
// event comes later, finds no client behind the peer and is ignored, so the client is not counted
// out twice.
void disconnect_client(int cn, int reason)
{
    client *c = slot(cn);
    if(!c || c->type != SLOT_REMOTE) return;
    // The unsigned comparison catches both ends: -1 becomes a huge number and fails just as
    // DISC_NUM does. The reason later indexes disc_reasons, so it must be in range.
    if(uint(reason) >= uint(DISC_NUM)) reason = DISC_NORMAL;
    enet_peer_disconnect(c->peer, reason);
    server::clientdisconnect(cn);
    freeslot(*c);
    // counted now, not at the next slice: a stopped listen server has no remote players
    nonlocalclients--;
    fixedstring text;
    // The host name can still be read, because freeslot empties the slot without deleting it or
    // clearing the name.
    formatstring(text, "client (%s) disconnected because: %s", c->hostname, disc_reasons[reason]);
    puts(text);
    server::sendservmsg(text);
}

void kicknonlocalclients(int reason)
{
    // Disconnecting during the loop is fine because slots are emptied in place and the indexes do
    // not shift.
    loopi(clients.length()) if(clients[i]->type == SLOT_REMOTE) disconnect_client(i, reason);
}

// ---- start and stop ------------------------------------------------------------

// set as a script would: out-of-range values are clamped with the range message
void setoptionvar(const char *name, const char *val)
{
    ident *id = getident(name);
    if(!id || id->type != IDK_INTVAR) return;
    // The text is parsed as a long and clamped before the cast, so a number too big for an int
    // becomes INT_MAX instead of wrapping. Text without a number gives 0.
    long n = strtol(val, NULL, 10);
    setvarchecked(id, int(clamp(n, long(INT_MIN), long(INT_MAX))));
}

// The value follows its letter directly, as in "-c16", where val points at "16". False tells the
// caller that the argument was not one of these.
bool serveroption(char *arg)
{
    if(arg[0] != '-' || !arg[1]) return false;
    const char *val = &arg[2];
    switch(arg[1])
    {
        case 'c': setoptionvar("maxclients", val); return true;
        case 'i': setsvar("serverip", val); return true;
        case 'j': setoptionvar("serverport", val); return true;
        // Giving a name also turns on listing with the master, and giving none turns it off.
        case 'm': setsvar("mastername", val); updatemaster = val[0] ? 1 : 0; return true;
        case 'u': setoptionvar("serveruprate", val); return true;
    }
    return false;
}

// Each handle is reset after it is closed, so this can run on a half-finished setup or twice in a
// row. The master link is separate and stays as it is.
void cleanupserver()
{
    if(serverhost) enet_host_destroy(serverhost);
    serverhost = NULL;
    if(pongsock != ENET_SOCKET_NULL) enet_socket_destroy(pongsock);
    if(lansock != ENET_SOCKET_NULL) enet_socket_destroy(lansock);
    pongsock = lansock = ENET_SOCKET_NULL;
}

// A failed dedicated server ends the program through fatal. A failed listen server only reports it
// and closes whatever was already open, so the local game goes on.
static bool servererror(bool dedicated, const char *text)
{
    if(dedicated) fatal("%s", text);
    conoutf(CONMSG_ERROR, "%s", text);
    cleanupserver();
    return false;
}

static ENetSocket bindudp(const ENetAddress &address, bool reuse)
{
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(sock == ENET_SOCKET_NULL) return sock;
    // Address reuse lets several servers on one machine bind the same LAN port.
    if(reuse) enet_socket_set_option(sock, ENET_SOCKOPT_REUSEADDR, 1);
    // The socket must not block, since it is read from inside the server slice.
    if(enet_socket_bind(sock, &address) < 0 || enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1) < 0)
    {
        enet_socket_destroy(sock);
        return ENET_SOCKET_NULL;
    }
    return sock;
}

bool setuplistenserver(bool dedicated)
{
    ENetAddress address = { ENET_HOST_ANY, enet_uint16(serverport <= 0 ? server::serverport(-1) : serverport) };
    if(serverip[0])
    {
        // A numeric address is tried first, because the second call may do a blocking name lookup.
        // If both fail, the server listens on all interfaces.
        if(enet_address_set_host_ip(&address, serverip) < 0 && enet_address_set_host(&address, serverip) < 0)
        {
            conoutf(CONMSG_WARN, "WARNING: server ip not resolved");
            address.host = ENET_HOST_ANY;
        }
        else serveraddress.host = address.host;
    }
    // Reserved places are added to maxclients, but the total stops at 128: 120 clients with 10
    // reserved gives 128 peers. The zero leaves incoming bandwidth unlimited, and a serveruprate
    // of 0 does the same for outgoing.
    serverhost = enet_host_create(&address, min(maxclients + server::reserveclients(), 128), server::numchannels(), 0, serveruprate);
    if(!serverhost) return servererror(dedicated, "could not create server host");
    // handleevent takes a NULL here to mean that no slot belongs to the peer.
    loopi(int(serverhost->peerCount)) serverhost->peers[i].data = NULL;

    address.port = enet_uint16(server::serverinfoport(serverport > 0 ? serverport : -1));
    pongsock = bindudp(address, false);
    if(pongsock == ENET_SOCKET_NULL) return servererror(dedicated, "could not create server info socket");

    // Missing LAN discovery is only worth a warning, whereas the main information socket is
    // required for the server to start.
    address.port = enet_uint16(server::laninfoport());
    lansock = bindudp(address, true);
    if(lansock == ENET_SOCKET_NULL) conoutf(CONMSG_WARN, "WARNING: could not create LAN server info socket");
    return true;
}

// A signal handler may portably write only a flag of this type, so the loop polls it and the
// shutdown happens outside the handler.
static volatile sig_atomic_t stopserver = 0;
static void stopsignal(int sig) { (void)sig; stopserver = 1; }

static void rundedicatedserver()
{
    // an admin ends the server with Ctrl-C or a kill; either leaves it with status 0
    signal(SIGINT, stopsignal);
    signal(SIGTERM, stopsignal);
    puts("dedicated server started, waiting for clients...\nCtrl-C to exit\n");
    // Output sent to a file or pipe is buffered, so without this the start message could stay
    // unseen while the server runs.
    fflush(stdout);
    while(!stopserver) serverslice(true, 5);
    // the slots point at the host's peers: they go first
    server::serverclose();
    freeclients();
    cleanupserver();
    exit(EXIT_SUCCESS);
}

void initserver(bool listen, bool dedicated)
{
    // The configuration runs before any socket is opened, so ports and client limits set in it
    // take effect for this start.
    if(dedicated) execfile("server-init.cfg", false);
    if(!listen) { server::serverinit(); return; }
    bool ok = setuplistenserver(dedicated);
    // Runs even when listening failed, so the game server can still serve a local client.
    server::serverinit();
    if(!ok) return;
    updatemasterserver();
    // Does not return: the dedicated loop ends by exiting the process.
    if(dedicated) rundedicatedserver();
    else conoutf("listen server started");
}

static void startlistenserver(int *usemaster)
{
    if(serverhost) { conoutf(CONMSG_ERROR, "listen server is already running"); return; }
    // Set before updatemasterserver is called below, which registers only when this is 1.
    updatemaster = *usemaster > 0 ? 1 : 0;
    if(!setuplistenserver(false)) return;
    updatemasterserver();
    conoutf("listen server started for %d clients%s", maxclients, updatemaster ? " and listed with master server" : "");
}
COMMAND(startlistenserver, "i");

static void stoplistenserver()
{
    if(!serverhost) { conoutf(CONMSG_ERROR, "listen server is not running"); return; }
    kicknonlocalclients(DISC_NORMAL);
    // Sends the queued disconnect notices now; destroying the host first would leave the clients
    // waiting for a timeout.
    enet_host_flush(serverhost);
    cleanupserver();
    conoutf("listen server stopped");
}
COMMAND(stoplistenserver, "");

// ---- the master link --------------------------------------------------------------

// the link connects without blocking the slice: a player's authentication
// request must never freeze a match while a master is down
enum { MASTER_CLOSED = 0, MASTER_RESOLVING, MASTER_CONNECTING, MASTER_OPEN };
// Unread input is limited in bytes and the others are milliseconds: 20 seconds to resolve or
// connect, an hour between renewals and a minute between repeated retries.
enum { MASTERINLIMIT = 64 * 1024, MASTERCONNLIMIT = 20000, MASTERRENEWAL = 60 * 60 * 1000, MASTERRETRYWAIT = 60 * 1000 };
static ENetSocket mastersock = ENET_SOCKET_NULL;
// A host name moves the link from closed through resolving and connecting to open. A numeric
// address skips resolving, and usemastersocket goes straight to open. masterstarted restarts with
// the connecting step, so the lookup and the connection each get the full time limit.
static int masterstate = MASTER_CLOSED, masterstarted = 0;
static ENetAddress masteraddress = { ENET_HOST_ANY, ENET_PORT_ANY };
static vector<char> masterout, masterin;
// Bytes before these positions are already sent or parsed; the vectors are emptied once the
// position reaches the end.
static int masteroutpos = 0, masterinpos = 0;
static fixedstring masterresolving;
// A master that hangs up after each answer would be registered with in every
// slice: the first registration after a hang-up goes out at once, a second one
// in a row waits until a minute after the one before. The success is said once.
static int masterregistered = 0;
static bool masterdropped = false, masterretrying = false, masterannounced = false;

static void closemaster()
{
    // a lookup still running must not answer a later one into the same buffer
    if(masterstate == MASTER_RESOLVING) resolvercancel(masterresolving);
    if(mastersock != ENET_SOCKET_NULL) enet_socket_destroy(mastersock);
    mastersock = ENET_SOCKET_NULL;
    masterstate = MASTER_CLOSED;
    masterout.setsize(0);
    masterin.setsize(0);
    masteroutpos = masterinpos = 0;
    masteraddress.host = ENET_HOST_ANY;
    masteraddress.port = ENET_PORT_ANY;
    // what was queued is gone: nobody waits for an answer that cannot come
    server::masterdisconnected();
}

// Clearing lastupdatemaster makes a new registration due, and masterdropped records that a hang-up
// was the cause. A link that is already closed changes neither.
void disconnectmaster()
{
    if(masterstate == MASTER_CLOSED) return;
    closemaster();
    lastupdatemaster = 0;
    masterdropped = true;
}

// another master is asked at once, and its answer is news
static void changemaster()
{
    disconnectmaster();
    masterdropped = masterretrying = masterannounced = false;
}

SVARF(mastername, server::defaultmaster(), changemaster());
VARF(masterport, 1, server::masterport(), 0xFFFF, changemaster());
VAR(updatemaster, 0, 1, 1);
int lastupdatemaster = 0;

static bool startmasterconnect()
{
    mastersock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    if(mastersock == ENET_SOCKET_NULL) return false;
    // Binding to the configured address makes the master see the same address that players are to
    // use. The socket is made non-blocking before connecting, so the connect call returns at once
    // and advanceconnect finds out later how it ended.
    if((serveraddress.host != ENET_HOST_ANY && enet_socket_bind(mastersock, &serveraddress) < 0) ||
       enet_socket_set_option(mastersock, ENET_SOCKOPT_NONBLOCK, 1) < 0 ||
       enet_socket_connect(mastersock, &masteraddress) < 0)
    {
        enet_socket_destroy(mastersock);
        mastersock = ENET_SOCKET_NULL;
        return false;
    }
    masterstate = MASTER_CONNECTING;
    masterstarted = totalmillis;
    return true;
}

// Takes over a socket that is already connected. Any previous link is closed first, and this one
// is destroyed with the link like any other.
void usemastersocket(ENetSocket sock)
{
    disconnectmaster();
    mastersock = sock;
    masterstate = MASTER_OPEN;
    enet_socket_set_option(mastersock, ENET_SOCKOPT_NONBLOCK, 1);
}

// True means only that an attempt has begun. Requests can be queued from then on, and they leave
// once the link is open.
static bool connectmaster()
{
    if(!mastername[0]) return false;
    masteraddress.port = enet_uint16(masterport);
    if(enet_address_set_host_ip(&masteraddress, mastername) >= 0) return startmasterconnect();
    // A copy is kept because mastername may change during the lookup, and closemaster needs the
    // old name to cancel it.
    copystring(masterresolving, mastername);
    resolverqueryown(masterresolving);
    masterstate = MASTER_RESOLVING;
    masterstarted = totalmillis;
    return true;
}

// Queues text and opens the link if it is closed. The caller supplies the newline that ends the
// request, as none is added here.
bool requestmaster(const char *line)
{
    if(masterstate == MASTER_CLOSED && !connectmaster()) return false;
    masterout.put(line, int(strlen(line)));
    return true;
}

bool requestmasterf(const char *fmt, ...)
{
    fixedstring line;
    va_list args;
    va_start(args, fmt);
    vformatstring(line, fmt, args);
    va_end(args);
    return requestmaster(line);
}

void updatemasterserver()
{
    if(mastername[0] && updatemaster) requestmasterf("regserv %d\n", serverport);
    // Shifts the hang-up flag along: a registration that follows a hang-up is marked as a retry,
    // and one made on the normal schedule clears the mark.
    masterretrying = masterdropped;
    masterdropped = false;
    masterregistered = totalmillis;
    // Zero means that a registration is due, so at a clock of 0 the time is stored as 1. The time
    // is stored even when listing is off, which keeps this from running in every slice.
    lastupdatemaster = totalmillis ? totalmillis : 1;
}

// After a first hang-up lastupdatemaster is 0 and masterretrying is false, so registration is due
// at once and sets masterretrying. After a second one it waits until 60000 ms have passed since
// masterregistered.
static bool masterregistrationdue()
{
    if(lastupdatemaster) return totalmillis - lastupdatemaster > MASTERRENEWAL;
    return !masterretrying || totalmillis - masterregistered >= MASTERRETRYWAIT;
}

// a failed attempt keeps the registration time: the next one follows an hour later
static void masterfailed() { closemaster(); }

// Takes at most one step and does not wait, so it is called again in each slice until the link
// opens or fails.
static void advanceconnect()
{
    if(masterstate == MASTER_RESOLVING)
    {
        ENetAddress address = { ENET_HOST_ANY, ENET_PORT_ANY };
        int state = resolverfetch(masterresolving, &address);
        // Zero means the lookup is still running, a negative state that it failed.
        if(!state) { if(totalmillis - masterstarted > MASTERCONNLIMIT) masterfailed(); return; }
        if(state < 0 || address.host == ENET_HOST_ANY) { masterfailed(); return; }
        // Only the host is replaced; connectmaster has already set the port.
        masteraddress.host = address.host;
        if(!startmasterconnect()) masterfailed();
        return;
    }
    ENetSocketSet writeset;
    ENET_SOCKETSET_EMPTY(writeset);
    ENET_SOCKETSET_ADD(writeset, mastersock);
    // With a zero timeout this only polls. A connecting socket becomes writable when the attempt
    // is over, whether it worked or not, so SO_ERROR has to be read to tell which.
    if(enet_socketset_select(mastersock, NULL, &writeset, 0) > 0 && ENET_SOCKETSET_CHECK(writeset, mastersock))
    {
        int err = 0;
        socklen_t len = sizeof(err);
        if(getsockopt(mastersock, SOL_SOCKET, SO_ERROR, &err, &len) < 0 || err) masterfailed();
        else masterstate = MASTER_OPEN;
    }
    else if(totalmillis - masterstarted > MASTERCONNLIMIT) masterfailed();
}

void flushmasteroutput()
{
    // A link that opens during this step sends its queued requests in the same call.
    if(masterstate == MASTER_RESOLVING || masterstate == MASTER_CONNECTING) advanceconnect();
    if(masterstate != MASTER_OPEN || masterout.empty()) return;
    ENetBuffer buf;
    buf.data = &masterout[masteroutpos];
    buf.dataLength = size_t(masterout.length() - masteroutpos);
    int sent = enet_socket_send(mastersock, NULL, &buf, 1);
    if(sent < 0) { disconnectmaster(); return; }
    // A send may take only part of the data: if 20 of 30 bytes go out, the next call starts at
    // byte 20. A result of 0 means the socket was busy, and the data simply waits.
    masteroutpos += sent;
    if(masteroutpos >= masterout.length())
    {
        masterout.setsize(0);
        masteroutpos = 0;
    }
}

static void processmasterinput()
{
    while(masterinpos < masterin.length())
    {
        char *input = &masterin[masterinpos];
        char *end = (char *)memchr(input, '\n', size_t(masterin.length() - masterinpos));
        // An incomplete line stays in the buffer until the rest of it arrives.
        if(!end) break;
        *end = '\0';
        // Splits the line in place: "failreg bad port" gives a cmdlen of 7 and args pointing at
        // "bad port". A line without arguments leaves args at the terminator.
        const char *args = input;
        while(*args && !isspace(uchar(*args))) args++;
        int cmdlen = int(args - input);
        while(*args && isspace(uchar(*args))) args++;
        if(cmdlen == 7 && !strncmp(input, "failreg", 7))
        {
            fixedstring reason;
            filtertext(reason, args, true, MAXSTRLEN - 1);
            conoutf(CONMSG_ERROR, "master server registration failed: %s", reason);
            masterannounced = false;
        }
        else if(cmdlen == 7 && !strncmp(input, "succreg", 7))
        {
            if(!masterannounced) conoutf("master server registration succeeded");
            // Hourly renewals succeed silently from here on. A failure clears the flag, so the
            // next success is reported again.
            masterannounced = true;
        }
        else server::processmasterinput(input, cmdlen, args);
        masterinpos = int(end + 1 - masterin.getbuf());
    }
    if(masterinpos >= masterin.length())
    {
        masterin.setsize(0);
        masterinpos = 0;
    }
}

static void readmasterinput()
{
    // a master that sends without ever ending a line is cut off
    if(masterin.length() - masterinpos >= MASTERINLIMIT) { disconnectmaster(); return; }
    if(masterin.capacity() - masterin.length() < 4096) masterin.reserve(4096);
    ENetBuffer buf;
    // Data is received straight into the vector's spare room and starts to count only when advance
    // adds its length.
    buf.data = masterin.getbuf() + masterin.length();
    buf.dataLength = size_t(masterin.capacity() - masterin.length());
    int recv = enet_socket_receive(mastersock, NULL, &buf, 1);
    // The socket was reported readable before this call, so 0 means that the master closed the
    // link, not that there is nothing to read.
    if(recv <= 0) { disconnectmaster(); return; }
    masterin.advance(recv);
    processmasterinput();
}

// ---- server information ----------------------------------------------------------

// a spoofed extended query draws one datagram per client: each source gets
// a budget per second far above a browser's ping, and the excess is dropped
enum { INFOBUDGET = 512, INFOSOURCES = 64, INFODRAIN = 64 };
// One source's budget: the number of replies sent within the given second. An entry with nothing
// sent counts as free.
struct infosource { uint host; int second, sent; };
static infosource infosources[INFOSOURCES];
static ENetAddress pongaddr;
static infosource *pongsource = NULL;

// Finds the source's entry or takes over a free one, or failing that the one idle longest. Budgets
// run in whole seconds: a host that used all 512 in second 9 starts again from 0 when it asks at
// 10000 ms, which is second 10.
static infosource *findinfosource(uint host)
{
    int second = totalmillis / 1000;
    infosource *oldest = &infosources[0];
    loopi(INFOSOURCES)
    {
        infosource &s = infosources[i];
        if(s.host == host && s.sent) { if(s.second != second) { s.second = second; s.sent = 0; } return &s; }
        if(!s.sent || s.second < oldest->second) oldest = &s;
    }
    oldest->host = host;
    oldest->second = second;
    oldest->sent = 0;
    return oldest;
}

// Answers the address that answerquery stored last, and may be called several times for one query,
// each datagram costing one unit of the budget. Queries from the LAN socket are also answered
// through pongsock.
void sendserverinforeply(ucharbuf &p)
{
    if(pongsock == ENET_SOCKET_NULL) return;
    if(pongsource)
    {
        if(pongsource->sent >= INFOBUDGET) return;
        pongsource->sent++;
    }
    ENetBuffer buf;
    buf.data = p.buf;
    buf.dataLength = size_t(p.length());
    enet_socket_send(pongsock, &pongaddr, &buf, 1);
}

// true when a query was answered; false when none waited or the socket failed
static bool answerquery(ENetSocket sock, bool &failed)
{
    // over-budget queries are drained here so that they do not crowd out others
    loopi(INFODRAIN)
    {
        uchar data[NET_BUFFER_SIZE];
        ENetBuffer buf;
        buf.data = data;
        buf.dataLength = sizeof(data);
        int len = enet_socket_receive(sock, &pongaddr, &buf, 1);
        if(len < 0) { failed = true; return false; }
        // the socket was readable, so a first 0 is an empty datagram, which asks for the uptime
        if(len == 0 && i > 0) return false;
        pongsource = findinfosource(pongaddr.host);
        // The query is dropped unanswered and the next one is read, for up to 64 reads in one
        // call.
        if(pongsource->sent >= INFOBUDGET) continue;
        // Query and reply share one buffer, with writing starting after the query. A 5-byte query
        // therefore comes back as the first 5 bytes of the reply, followed by the answer.
        ucharbuf req(data, len), p(data, sizeof(data));
        p.len += len;
        server::serverinforeply(req, p);
        pongsource = NULL;
        return true;
    }
    pongsource = NULL;
    return false;
}

// Polls the sockets without waiting and answers at most one query on each of the two information
// sockets per call.
void checkserversockets()
{
    ENetSocketSet readset;
    ENET_SOCKETSET_EMPTY(readset);
    ENetSocket maxsock = ENET_SOCKET_NULL;
    if(pongsock != ENET_SOCKET_NULL)
    {
        ENET_SOCKETSET_ADD(readset, pongsock);
        maxsock = pongsock;
    }
    if(lansock != ENET_SOCKET_NULL)
    {
        ENET_SOCKETSET_ADD(readset, lansock);
        maxsock = max(maxsock, lansock);
    }
    if(masterstate == MASTER_OPEN)
    {
        ENET_SOCKETSET_ADD(readset, mastersock);
        maxsock = max(maxsock, mastersock);
    }
    if(maxsock == ENET_SOCKET_NULL || enet_socketset_select(maxsock, &readset, NULL, 0) <= 0) return;
    if(masterstate == MASTER_OPEN && ENET_SOCKETSET_CHECK(readset, mastersock)) readmasterinput();
    bool failed = false;
    if(pongsock != ENET_SOCKET_NULL && ENET_SOCKETSET_CHECK(readset, pongsock)) answerquery(pongsock, failed);
    if(!failed && lansock != ENET_SOCKET_NULL && ENET_SOCKETSET_CHECK(readset, lansock)) answerquery(lansock, failed);
}

// ---- the slice -----------------------------------------------------------------

static void handleevent(ENetEvent &event)
{
    switch(event.type)
    {
        case ENET_EVENT_TYPE_CONNECT:
        {
            // numbers from 128 name bots: a connection there would speak for one
            int num = 0;
            while(num < clients.length() && clients[num]->type != SLOT_EMPTY) num++;
            // num is the slot that addclient would pick, so a full server is noticed before
            // anything is allocated. The refused peer has no slot, and its later disconnect event
            // is ignored.
            if(num >= 128) { enet_peer_disconnect(event.peer, DISC_FULL); break; }
            client &c = addclient();
            c.type = SLOT_REMOTE;
            c.peer = event.peer;
            // Slots are allocated one by one and the vector holds only pointers, so this address
            // stays good when the table grows.
            c.peer->data = &c;
            if(enet_address_get_host_ip(&c.peer->address, c.hostname, sizeof(c.hostname)) < 0) copystring(c.hostname, "unknown");
            conoutf("client connected (%s)", c.hostname);
            nonlocalclients++;
            int reason = server::clientconnect(c.num, c.peer->address.host);
            // A refusal comes after the slot is complete and counted, because disconnect_client
            // needs a remote slot and takes one off the count.
            if(reason) disconnect_client(c.num, reason);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            client *c = (client *)event.peer->data;
            // Packets can still arrive from a peer that the server has already dropped; they are
            // skipped but must still be released below.
            if(c) process(event.packet, c->num, event.channelID);
            // A packet that was queued for sending again is still referenced, and ENet frees it
            // after the last send.
            if(!event.packet->referenceCount) enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            client *c = (client *)event.peer->data;
            // The server dropped this client itself, and disconnect_client has already done the
            // work below.
            if(!c) break;
            conoutf("disconnected client (%s)", c->hostname);
            server::clientdisconnect(c->num);
            nonlocalclients--;
            freeslot(*c);
            break;
        }
        default: break;
    }
}

// Runs one round of the server. The timeout is the longest wait for network traffic in
// milliseconds; the dedicated loop passes 5, which keeps it from spinning when idle.
void serverslice(bool dedicated, uint timeout)
{
    localclients = nonlocalclients = 0;
    loopi(clients.length()) switch(clients[i]->type)
    {
        case SLOT_LOCAL: localclients++; break;
        case SLOT_REMOTE: nonlocalclients++; break;
    }

    if(!serverhost)
    {
        server::serverupdate();
        server::sendpackets(false);
        return;
    }

    if(dedicated)
    {
        int millis = int(enet_time_get());
        // A pause stops game time only: lastmillis stands still while totalmillis goes on, so the
        // master and status timers keep running.
        curtime = server::ispaused() ? 0 : millis - totalmillis;
        totalmillis = millis;
        lastmillis += curtime;
    }
    server::serverupdate();

    flushmasteroutput();
    checkserversockets();

    if(masterregistrationdue()) updatemasterserver();

    if(totalmillis - laststatus > 60 * 1000)
    {
        laststatus = totalmillis;
        // An idle server prints nothing. The totals cover about a minute, so 614400 bytes sent are
        // shown as 614400 / 60 / 1024 = 10.0 K/sec.
        if(nonlocalclients || serverhost->totalSentData || serverhost->totalReceivedData)
            printf("status: %d remote clients, %.1f send, %.1f rec (K/sec)\n", nonlocalclients,
                   serverhost->totalSentData / 60.0f / 1024, serverhost->totalReceivedData / 60.0f / 1024);
        // Starts the sums for the next minute, which the division by 60 depends on.
        serverhost->totalSentData = serverhost->totalReceivedData = 0;
    }

    ENetEvent event;
    for(;;)
    {
        // Events already queued are handled first without waiting. Only when none is left is the
        // host serviced, once per slice, and that call may wait for the timeout.
        int queued = enet_host_check_events(serverhost, &event);
        if(queued > 0) { handleevent(event); continue; }
        if(queued == 0 && enet_host_service(serverhost, &event, timeout) > 0) handleevent(event);
        break;
    }
    // a handler may have stopped the listen server
    if(server::sendpackets(false) && serverhost) enet_host_flush(serverhost);
}
