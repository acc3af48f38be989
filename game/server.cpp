// The game server: its message vocabulary and acceptance check, its settings
// and options, the records of its clients and their connection phase.
#include "game.h"

#define MSGROW(name, size, dir) { #name, size, dir },
const msgtype msgtypes[NUMMSG] = { MSGTYPES(MSGROW) };
#undef MSGROW

namespace
{
    struct sizepairs { int v[2 * NUMMSG + 1]; };

    constexpr sizepairs buildsizepairs()
    {
#define MSGSIZE(name, size, dir) size,
        const int sizes[NUMMSG] = { MSGTYPES(MSGSIZE) };
#undef MSGSIZE
        sizepairs s {};
        int n = 0;
        for(int i = 0; i < NUMMSG; i++) if(sizes[i] != MSGSIZE_NONE) { s.v[n++] = i; s.v[n++] = sizes[i]; }
        s.v[n] = -1;
        return s;
    }
    constexpr sizepairs sizepairtable = buildsizepairs();
}

const int *const msgsizes = sizepairtable.v;

const int servtypes[35] =
{
    MSG_CONNECT_INFO, MSG_INIT_CLIENT, MSG_WELCOME, MSG_MAP_RELOAD, MSG_SERVER_MESSAGE, MSG_DAMAGE, MSG_HIT_PUSH,
    MSG_SHOT_EFFECTS, MSG_EXPLODE_EFFECTS, MSG_DIED, MSG_SPAWN_STATE, MSG_FORCE_DEATH, MSG_ITEM_TAKEN,
    MSG_ITEM_SPAWN, MSG_TIME_LEFT, MSG_CLIENT_DISCONNECTED, MSG_CURRENT_MASTER, MSG_PONG, MSG_RESUME,
    MSG_BASE_SCORE, MSG_BASE_INFO, MSG_BASE_REGEN, MSG_ITEM_ANNOUNCE, MSG_DEMO_LIST, MSG_DEMO_DATA,
    MSG_DEMO_PLAYBACK, MSG_MAP_DATA, MSG_DROP_FLAG, MSG_SCORE_FLAG, MSG_RETURN_FLAG, MSG_RESET_FLAG,
    MSG_FLAG_VISIBILITY, MSG_CLIENT_MESSAGES, MSG_AUTH_CHALLENGE, MSG_INIT_BOT,
};

namespace server
{
    int gamemode = 0;

    int msgsizelookup(int msg)
    {
        static int sizetable[NUMMSG];
        static bool built = false;
        if(!built)
        {
            loopi(NUMMSG) sizetable[i] = -1;
            for(const int *p = msgsizes; *p >= 0; p += 2) sizetable[p[0]] = p[1];
            built = true;
        }
        return uint(msg) < uint(NUMMSG) ? sizetable[msg] : -1;
    }

    static inline bool editmsg(int type) { return type >= MSG_EDIT_FIRST && type <= MSG_EDIT_LAST; }

    int checktype(int type, clientinfo *ci)
    {
        if(ci && ci->local) return type;
        if(editmsg(type) && !m_edit(gamemode)) return -1;
        if(!ci) return type;
        for(int s : servtypes) if(type == s) return -1;
        if(editmsg(type) || type == MSG_POSITION) return type;
        // the count restarts every world-state cycle
        if(++ci->overflow >= 200) return -2;
        return type;
    }
}

// ---- settings, options and engine hooks ---------------------------------------------

namespace server
{
    int mastermask = 0x100F;

    SVAR(serverdesc, "");
    SVAR(serverpass, "");
    SVAR(adminpass, "");
    SVAR(servermotd, "");
    VARF(publicserver, 0, 0, 2,
    {
        switch(publicserver)
        {
            case 1: mastermask = 3; break;
            case 2: mastermask = 0x1007; break;
            default: mastermask = 0x100F; break;
        }
    });
    VAR(serverbotlimit, 0, 8, 32);
    VAR(serverbotbalance, 0, 1, 1);

    fixedstring smapname = "";
    bool gamepaused = false;

    bool ispaused() { return gamepaused; }

    // set as a script would: out-of-range values are clamped with the range message
    static void setoptionvar(const char *name, const char *val)
    {
        ident *id = getident(name);
        if(!id || id->type != IDK_INTVAR) return;
        long n = strtol(val, NULL, 10);
        setvarchecked(id, int(clamp(n, long(INT_MIN), long(INT_MAX))));
    }
    
bool serveroption(const char *arg)
    {
        if(arg[0] != '-' || !arg[1]) return false;
        const char *val = &arg[2];
        switch(arg[1])
        {
            case 'n': setsvar("serverdesc", val); return true;
            case 'y': setsvar("serverpass", val); return true;
            case 'p': setsvar("adminpass", val); return true;
            case 'o': setoptionvar("publicserver", val); return true;
            case 'g': setoptionvar("serverbotlimit", val); return true;
        }
        return false;
    }

    void serverinit()
    {
        smapname[0] = '\0';
    }

    int reserveclients() { return 3; }
    int numchannels() { return 3; }
    int serverport(int infoport) { return infoport < 0 ? 28785 : infoport - 1; }
    int serverinfoport(int servport) { return servport < 0 ? 28786 : servport + 1; }
    int laninfoport() { return 28784; }
    int masterport() { return 28787; }
    // no public master exists yet: the reserved domain can never resolve to one
    const char *defaultmaster() { return "master.brimvolance.invalid"; }

    bool servercompatible(char *name, char *desc, char *map, int ping, const vector<int> &attr, int np)
    {
        (void)name; (void)desc; (void)map; (void)ping; (void)np;
        return attr.length() && attr[0] == PROTOCOL_VERSION;
    }
}

namespace game
{
    void parseoptions(vector<const char *> &args)
    {
        loopv(args) if(!clientoption(args[i]) && !server::serveroption(args[i]))
            conoutf(CONMSG_ERROR, "unknown command-line option: %s", args[i]);
    }
}

// ---- client records ---------------------------------------------------------------------

namespace server
{
    vector<clientinfo *> connects, clients, bots;
    vector<savedscore> scores;
    vector<ban> bannedips;

    gamestate::gamestate()
        : aitype(0), skill(0), state(ES_DEAD), editstate(ES_DEAD), lifesequence(0),
          frags(0), flags(0), deaths(0), teamkills(0), shotdamage(0), damage(0),
          lasttimeplayed(0), timeplayed(0), effectiveness(0)
    {
        maxhealth = 100;
        respawn();
    }

    void gamestate::respawn()
    {
        health = maxhealth;
        armour = armourtype = 0;
        quadmillis = 0;
        gunselect = GUN_PISTOL;
        gunwait = 0;
        loopi(NUMGUNS) ammo[i] = 0;
        ammo[GUN_FIST] = 1;
        o = vec(-1e10f, -1e10f, -1e10f);
        lastdeath = 0;
        lastspawn = -1;
        lastshot = 0;
    }

    clientinfo::clientinfo()
        : clientnum(-1), ownernum(-1), connectmillis(0), sessionid(0), overflow(0),
          playermodel(-1), modevote(INT_MAX), privilege(PRIVILEGE_NONE),
          connected(false), local(false), timesync(false), gameoffset(0), lastevent(0), pushed(0), exceeded(0),
          posoff(-1), poslen(0), msgoff(-1), msglen(0), authreq(0), ping(0), aireinit(0), mapcrc(0),
          warned(false), gameclip(false), clipboard(NULL), lastclipboard(0), needclipboard(0)
    {
        name[0] = team[0] = mapvote[0] = authname[0] = clientmap[0] = '\0';
    }

    clientinfo::~clientinfo()
    {
        events.deletecontents();
        if(clipboard && --clipboard->referenceCount <= 0) enet_packet_destroy(clipboard);
    }

    void savedscore::save(const gamestate &gs)
    {
        maxhealth = gs.maxhealth;
        frags = gs.frags;
        flags = gs.flags;
        deaths = gs.deaths;
        teamkills = gs.teamkills;
        shotdamage = gs.shotdamage;
        damage = gs.damage;
        timeplayed = gs.timeplayed;
        effectiveness = gs.effectiveness;
    }

    void savedscore::restore(gamestate &gs) const
    {
        if(gs.health == gs.maxhealth) gs.health = maxhealth;
        gs.maxhealth = maxhealth;
        gs.frags = frags;
        gs.flags = flags;
        gs.deaths = deaths;
        gs.teamkills = teamkills;
        gs.shotdamage = shotdamage;
        gs.damage = damage;
        gs.timeplayed = timeplayed;
        gs.effectiveness = effectiveness;
    }

    void *newclientinfo() { return new clientinfo; }

    void deleteclientinfo(void *info) { delete (clientinfo *)info; }

    clientinfo *getinfo(int n)
    {
        if(n < 128) return (clientinfo *)getclientinfo(n);
        n -= 128;
        return bots.inrange(n) ? bots[n] : NULL;
    }

    bool allowbroadcast(int n)
    {
        clientinfo *ci = getinfo(n);
        return ci && ci->connected;
    }

    static void updatetimeplayed(gamestate &gs)
    {
        gs.timeplayed += lastmillis - gs.lasttimeplayed;
        gs.lasttimeplayed = lastmillis;
    }

    static void startconnect(clientinfo *ci, int n)
    {
        ci->clientnum = ci->ownernum = n;
        ci->connectmillis = totalmillis;
        ci->sessionid = int((randomMT() * uint(totalmillis % 10000 + 1)) & 0xFFFFFF);
        connects.add(ci);
    }

    int clientconnect(int n, uint ip)
    {
        (void)ip;
        clientinfo *ci = getinfo(n);
        if(!ci) return DISC_CLIENT_NUM;
        startconnect(ci, n);
        if(m_local(gamemode)) return DISC_PRIVATE;
        sendservinfo(ci);
        return 0;
    }

    void localconnect(int n)
    {
        clientinfo *ci = getinfo(n);
        if(!ci) return;
        ci->local = true;
        startconnect(ci, n);
        sendservinfo(ci);
    }

    void noclients()
    {
        bannedips.shrink(0);
        loopv(bots) if(bots[i])
        {
            clients.removeobj(bots[i]);
            delete bots[i];
        }
        bots.shrink(0);
        loopv(clients) clients[i]->bots.shrink(0);
    }

    void clientdisconnect(int n)
    {
        clientinfo *ci = getinfo(n);
        if(!ci) return;
        if(!ci->connected) { connects.removeobj(ci); return; }
        updatetimeplayed(ci->state);
        savescore(ci);
        sendf(-1, CHAN_MESSAGES, "ri2", MSG_CLIENT_DISCONNECTED, n);
        clients.removeobj(ci);
        ci->connected = false;
        bool humans = false;
        loopv(clients) if(clients[i]->state.aitype == 0) { humans = true; break; }
        if(!humans) noclients();
    }

    void localdisconnect(int n)
    {
        clientdisconnect(n);
    }

    int numclients(int exclude, bool nospec, bool noai, bool priv)
    {
        int n = 0;
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(ci->clientnum == exclude) continue;
            if(nospec && ci->state.state == ES_SPECTATOR && !(priv && (ci->local || ci->privilege))) continue;
            if(noai && ci->state.aitype != 0) continue;
            n++;
        }
        return n;
    }

    savedscore *findscore(clientinfo *ci, bool insert)
    {
        uint ip = getclientip(ci->clientnum);
        if(!ip && !ci->local) return NULL;
        if(!insert)
        {
            loopv(clients)
            {
                clientinfo *oi = clients[i];
                if(oi == ci || !oi->connected || getclientip(oi->clientnum) != ip || strcmp(oi->name, ci->name)) continue;
                updatetimeplayed(oi->state);
                static savedscore curscore;
                curscore.ip = ip;
                copystring(curscore.name, oi->name);
                curscore.save(oi->state);
                return &curscore;
            }
        }
        loopv(scores) if(scores[i].ip == ip && !strcmp(scores[i].name, ci->name)) return &scores[i];
        if(!insert) return NULL;
        savedscore &sc = scores.add();
        sc.ip = ip;
        copystring(sc.name, ci->name);
        return &sc;
    }

    void savescore(clientinfo *ci)
    {
        savedscore *sc = findscore(ci, true);
        if(sc) sc->save(ci->state);
    }

    bool restorescore(clientinfo *ci)
    {
        savedscore *sc = findscore(ci, false);
        if(!sc) return false;
        sc->restore(ci->state);
        return true;
    }

    static float rankof(clientinfo *ci)
    {
        if(ci->state.state == ES_SPECTATOR) return -1;
        return ci->state.effectiveness / max(ci->state.timeplayed, 1);
    }

    clientinfo *choosebestclient(float &rank)
    {
        clientinfo *best = NULL;
        rank = -1;
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(ci->state.timeplayed < 0) continue;
            float r = rankof(ci);
            if(!best || r > rank) { best = ci; rank = r; }
        }
        return best;
    }

    bool duplicatename(clientinfo *ci, const char *name)
    {
        if(!name) name = ci->name;
        loopv(clients) if(clients[i] != ci && !strcmp(name, clients[i]->name)) return true;
        return false;
    }

    const char *colorname(clientinfo *ci, const char *name)
    {
        if(!name) name = ci->name;
        if(name[0] && !duplicatename(ci, name) && ci->state.aitype == 0) return name;
        static fixedstring cname[3];
        static int cidx = 0;
        cidx = (cidx + 1) % 3;
        formatstring(cname[cidx], ci->state.aitype == 0 ? "%s \fs\f5(%d)\fr" : "%s \fs\f5[%d]\fr", name, ci->clientnum);
        return cname[cidx];
    }

    void sendservinfo(clientinfo *ci)
    {
        sendf(ci->clientnum, CHAN_MESSAGES, "ri5s", MSG_CONNECT_INFO, ci->clientnum, PROTOCOL_VERSION, ci->sessionid,
              serverpass[0] ? 1 : 0, serverdesc);
    }

    void sendservmsg(const char *text)
    {
        sendf(-1, CHAN_MESSAGES, "ris", MSG_SERVER_MESSAGE, text);
    }
}

// ---- the packet parser and the update -----------------------------------------------------

namespace server
{
    // a connection speaks first with its introduction on the message channel
    static void connectionphase(clientinfo *ci, int chan, packetbuf &p)
    {
        if(chan == CHAN_POSITIONS) return;
        if(chan != CHAN_MESSAGES || getint(p) != MSG_INTRO)
        {
            disconnect_client(ci->clientnum, DISC_BAD_MESSAGE);
            return;
        }
    }

    void parsepacket(int sender, int chan, packetbuf &p)
    {
        if(sender < 0) return;
        clientinfo *ci = getinfo(sender);
        if(ci && !ci->connected) connectionphase(ci, chan, p);
    }

    void serverupdate()
    {
        // a connection that never introduced itself holds a slot for nothing
        loopvrev(connects) if(totalmillis - connects[i]->connectmillis >= 15000)
            disconnect_client(connects[i]->clientnum, DISC_TIMEOUT);
    }

    bool sendpackets(bool force)
    {
        (void)force;
        return false;
    }
}
