// The network client: one ENet host that connects to a remote server, pumps
// its packets into the game every frame and disconnects gracefully or at
// once; without a remote server the game's packets go to the built-in one.
#include "engine.h"
#include "serverbrowser.h"

// Runs the client's side of a connection over one host with two peers: connpeer is the attempt in
// progress, curpeer the established connection. connectserv starts an attempt, and gets2c, which
// has to be called regularly, turns it into curpeer, passes packets to the game and gives up on
// attempts that get no answer. An old connection stays usable until the new one succeeds. The host
// is destroyed once neither peer is in use, so code that ends a connection must expect clienthost
// to be null afterwards.
ENetHost *clienthost = NULL;
static ENetPeer *curpeer = NULL, *connpeer = NULL;
static int connmillis = 0, connattempts = 0, discmillis = 0;

bool multiplayer(bool msg)
{
    bool val = curpeer || hasnonlocalclients();
    if(val && msg) conoutf(CONMSG_ERROR, "operation not available in multiplayer");
    return val;
}

static void setrate(int limit)
{
    if(curpeer) enet_host_bandwidth_limit(clienthost, limit, limit);
}

VARF(rate, 0, 0, 25000, setrate(rate));

static void throttle();

VARF(throttle_interval, 0, 5, 30, throttle());
VARF(throttle_accel, 0, 2, 32, throttle());
VARF(throttle_decel, 0, 2, 32, throttle());

static void throttle()
{
    // The interval variable is in seconds and ENet takes milliseconds: 5 becomes 5000.
    if(curpeer) enet_peer_throttle_configure(curpeer, throttle_interval * 1000, throttle_accel, throttle_decel);
}

SVAR(connectname, "");
VAR(connectport, 0, 0, 0xFFFF);

bool isconnected(bool attempt) { return curpeer || (attempt && connpeer); }

ICOMMAND(isconnected, "i", (int *attempt), intret(isconnected(*attempt > 0) ? 1 : 0));

const ENetAddress *connectedpeer() { return curpeer ? &curpeer->address : NULL; }

ICOMMAND(connectedip, "", (),
{
    const ENetAddress *address = connectedpeer();
    char hostip[16];
    result(address && enet_address_get_host_ip(address, hostip, sizeof(hostip)) >= 0 ? hostip : "");
});

ICOMMAND(connectedport, "", (),
{
    const ENetAddress *address = connectedpeer();
    intret(address ? address->port : -1);
});

// Drops the attempt without waiting for the other side. After a disconnect event the peer is
// already in the disconnected state and needs no reset. The host survives if curpeer still uses
// it.
void abortconnect()
{
    if(!connpeer) return;
    game::connectfail();
    if(connpeer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_reset(connpeer);
    connpeer = NULL;
    if(curpeer) return;
    enet_host_destroy(clienthost);
    clienthost = NULL;
}

// A null servername broadcasts on the LAN and clears connectname, so reconnect then has nothing to
// return to. A named server is stored before its address is resolved, so reconnect can retry a
// failed lookup.
void connectserv(const char *servername, int serverport, const char *serverpassword)
{
    if(connpeer)
    {
        conoutf("aborting connection attempt");
        abortconnect();
    }
    if(serverport <= 0) serverport = server::serverport(-1);

    ENetAddress address;
    address.port = serverport;
    if(servername)
    {
        if(strcmp(servername, connectname)) setsvar("connectname", servername);
        if(serverport != connectport) setvar("connectport", serverport);
        addserver(servername, serverport, serverpassword && serverpassword[0] ? serverpassword : NULL, false);
        conoutf("attempting to connect to %s:%d", servername, serverport);
        if(!resolverwait(servername, &address))
        {
            conoutf(CONMSG_ERROR, "\f3could not resolve server %s", servername);
            return;
        }
    }
    else
    {
        setsvar("connectname", "");
        setvar("connectport", 0);
        conoutf("attempting to connect over LAN");
        address.host = ENET_HOST_BROADCAST;
    }

    if(!clienthost)
    {
        // The second peer lets a new attempt run while the old connection is still up.
        clienthost = enet_host_create(NULL, 2, server::numchannels(), rate, rate);
        if(!clienthost)
        {
            conoutf(CONMSG_ERROR, "\f3could not connect to server");
            return;
        }
    }
    connpeer = enet_host_connect(clienthost, &address, server::numchannels(), 0);
    if(!connpeer)
    {
        // both peers taken: nothing was sent, so there is no attempt to wait for
        conoutf(CONMSG_ERROR, "\f3could not connect to server");
        if(!curpeer)
        {
            enet_host_destroy(clienthost);
            clienthost = NULL;
        }
        return;
    }
    enet_host_flush(clienthost);
    connmillis = totalmillis;
    connattempts = 0;
    game::connectattempt(servername ? servername : "", serverpassword ? serverpassword : "", address);
}

// With async set, the first call only sends the request and returns; curpeer stays until the
// acknowledgement arrives or a call without async resets it. cleanup is handed on to the game.
void disconnect(bool async, bool cleanup)
{
    if(curpeer)
    {
        if(!discmillis)
        {
            enet_peer_disconnect(curpeer, DISC_NORMAL);
            enet_host_flush(clienthost);
            // 0 means no disconnect is under way, also in the first frame
            discmillis = max(totalmillis, 1);
        }
        if(curpeer->state != ENET_PEER_STATE_DISCONNECTED)
        {
            // the server's acknowledgement finishes it in gets2c
            if(async) return;
            enet_peer_reset(curpeer);
        }
        curpeer = NULL;
        discmillis = 0;
        conoutf("disconnected");
        game::gamedisconnect(cleanup);
        mainmenu = 1;
    }
    // A pending attempt shares this host, so it must outlive the old connection.
    if(!connpeer && clienthost)
    {
        enet_host_destroy(clienthost);
        clienthost = NULL;
    }
}

static void trydisconnect()
{
    if(connpeer)
    {
        conoutf("aborting connection attempt");
        abortconnect();
    }
    else if(!curpeer) conoutf("not connected");
    else
    {
        conoutf("attempting to disconnect...");
        // a second disconnect does not wait for the server any more
        disconnect(!discmillis);
    }
}

ICOMMAND(connect, "sis", (char *name, int *port, char *pw), connectserv(name, *port, pw));
ICOMMAND(lanconnect, "is", (int *port, char *pw), connectserv(NULL, *port, pw));
COMMANDN(disconnect, trydisconnect, "");
ICOMMAND(localconnect, "", (), { if(!isconnected() && !haslocalclients()) localconnect(); });
ICOMMAND(localdisconnect, "", (), { if(haslocalclients()) localdisconnect(); });

ICOMMAND(reconnect, "s", (char *pw),
{
    if(connectname[0] && connectport > 0) connectserv(connectname, connectport, pw);
    else conoutf(CONMSG_ERROR, "no previous connection");
});

void sendclientpacket(ENetPacket *packet, int chan)
{
    if(curpeer) enet_peer_send(curpeer, chan, packet);
    else localclienttoserver(chan, packet);
}

void flushclient()
{
    if(clienthost) enet_host_flush(clienthost);
}

// Without an event to fill, ENet handles its traffic but delivers nothing, so the game parses no
// packets here.
void clientkeepalive()
{
    if(clienthost) enet_host_service(clienthost, NULL, 0);
}

void neterr(const char *s, bool disc)
{
    conoutf(CONMSG_ERROR, "\f3illegal network message (%s)", s);
    if(disc) disconnect(false, true);
}

void localservertoclient(int chan, ENetPacket *packet)
{
    packetbuf p(packet);
    game::parsepacketclient(chan, p);
}

void gets2c()
{
    if(!clienthost) return;
    // Ticks fall on multiples of 3000 ms, and the fourth one gives up. An attempt begun at 2900
    // ticks at 3000, 6000 and 9000 and ends at 12000, so the wait is between 9 and 12 seconds.
    if(connpeer && totalmillis / 3000 > connmillis / 3000)
    {
        conoutf("attempting to connect...");
        connmillis = totalmillis;
        ++connattempts;
        if(connattempts > 3)
        {
            conoutf(CONMSG_ERROR, "\f3could not connect to server");
            abortconnect();
            return;
        }
    }
    ENetEvent event;
    // Parsing a packet can end in disconnect through neterr, which may destroy the host, hence the
    // test on each round.
    while(clienthost && enet_host_service(clienthost, &event, 0) > 0) switch(event.type)
    {
        case ENET_EVENT_TYPE_CONNECT:
            // The old connection goes first, while connpeer is still set; otherwise disconnect
            // would destroy the host that the new connection runs on.
            disconnect(false, false);
            localdisconnect(false);
            curpeer = connpeer;
            connpeer = NULL;
            conoutf("connected to server");
            throttle();
            if(rate) setrate(rate);
            game::gameconnect(true);
            break;

        case ENET_EVENT_TYPE_RECEIVE:
            if(discmillis) conoutf("attempting to disconnect...");
            else localservertoclient(event.channelID, event.packet);
            enet_packet_destroy(event.packet);
            break;

        case ENET_EVENT_TYPE_DISCONNECT:
        {
            // The number comes from the other side, so it is limited before it indexes
            // disc_reasons.
            uint reason = event.data < DISC_NUM ? event.data : uint(DISC_NORMAL);
            if(event.peer == connpeer)
            {
                conoutf(CONMSG_ERROR, "\f3could not connect to server");
                abortconnect();
            }
            else
            {
                if(!discmillis || reason != DISC_NORMAL) conoutf(CONMSG_ERROR, "\f3server network error, disconnecting (%s) ...", disc_reasons[reason]);
                disconnect(false, true);
            }
            // Either branch may have destroyed the host, so no further event is read in this call.
            return;
        }

        default:
            break;
    }
}
