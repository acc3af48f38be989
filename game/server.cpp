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
    int gamemode = 0, gamemillis = 0, gamelimit = 0;
    bool interm = false, notgotitems = true, mapreload = false;

    const char *modename(int n, const char *unknown)
    {
        return m_valid(n) ? gamemodes[n - STARTGAMEMODE].name : unknown;
    }

    const char *mastermodename(int n, const char *unknown)
    {
        static const char * const names[6] = { "auth", "open", "veto", "locked", "private", "password" };
        return n >= MASTERMODE_AUTH && n <= MASTERMODE_PASSWORD ? names[n + 1] : unknown;
    }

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

// ---- admission, passwords, bans and the welcome -------------------------------------

namespace server
{
    // the armour types of a state record
    enum { A_BLUE = 0, A_GREEN, A_YELLOW };

    // the capture and flag modes rank teams by size, not by frags
    static bool m_hidefrags(int mode) { return m_capture(mode) || m_ctf(mode); }

    int mastermode = MASTERMODE_OPEN;
    vector<uint> allowedips;
    vector<gbaninfo> gbans;

    void hashpassword(int cn, int sessionid, const char *pwd, char *result, int maxlen)
    {
        char buf[2 * sizeof(fixedstring)];
        formatstring(buf, "%d %d ", cn, sessionid);
        concatstring(buf, pwd, strlen(buf) + 260);
        if(!hashstring(buf, result, maxlen)) *result = '\0';
    }

    bool checkpassword(clientinfo *ci, const char *wanted, const char *given)
    {
        fixedstring hash;
        hashpassword(ci->clientnum, ci->sessionid, wanted, hash, int(sizeof(hash)));
        return !strcmp(hash, given);
    }

    bool checkgban(uint ip)
    {
        loopv(gbans) if((ip & gbans[i].mask) == gbans[i].ip) return true;
        return false;
    }

    void cleargbans() { gbans.shrink(0); }

    void addgban(const char *text)
    {
        union { uchar b[4]; uint i; } ip, mask;
        ip.i = mask.i = 0;
        loopi(4)
        {
            char *end = NULL;
            int n = int(strtol(text, &end, 10));
            if(!end) break;
            if(end > text) { ip.b[i] = uchar(n); mask.b[i] = 0xFF; }
            text = end;
            while(*text && *text != '.') text++;
            if(!*text++) break;
        }
        gbaninfo &ban = gbans.add();
        ban.ip = ip.i;
        ban.mask = mask.i;
        loopvrev(clients)
        {
            clientinfo *ci = clients[i];
            if(ci->local || ci->privilege >= PRIVILEGE_ADMIN) continue;
            if(checkgban(getclientip(ci->clientnum))) disconnect_client(ci->clientnum, DISC_IP_BANNED);
        }
    }

    int allowconnect(clientinfo *ci, const char *pwd)
    {
        if(ci->local) return 0;
        if(m_local(gamemode)) return DISC_PRIVATE;
        if(serverpass[0]) return checkpassword(ci, serverpass, pwd) ? 0 : DISC_PRIVATE;
        if(adminpass[0] && checkpassword(ci, adminpass, pwd)) return 0;
        if(numclients(-1, false, true, false) >= maxclients) return DISC_FULL;
        uint ip = getclientip(ci->clientnum);
        loopv(bannedips) if(bannedips[i].ip == ip) return DISC_IP_BANNED;
        if(checkgban(ip)) return DISC_IP_BANNED;
        if(mastermode >= MASTERMODE_PRIVATE && allowedips.find(ip) < 0) return DISC_PRIVATE;
        return 0;
    }

    const char *chooseworstteam(const char *suggest, clientinfo *exclude)
    {
        (void)suggest;
        struct teamrank { const char *name; float rank; int clients; };
        teamrank teams[2] = { { "good", 0, 0 }, { "evil", 0, 0 } };
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(ci == exclude || ci->state.aitype != 0 || ci->state.state == ES_SPECTATOR || !ci->team[0]) continue;
            updatetimeplayed(ci->state);
            loopj(2) if(!strcmp(ci->team, teams[j].name))
            {
                teams[j].rank += ci->state.effectiveness / max(ci->state.timeplayed, 1);
                teams[j].clients++;
            }
        }
        const teamrank &g = teams[0], &e = teams[1];
        bool good = m_hidefrags(gamemode)
            ? g.clients < e.clients || (g.clients == e.clients && g.rank < e.rank)
            : g.rank < e.rank || (g.rank == e.rank && g.clients < e.clients);
        return good ? g.name : e.name;
    }

    static int itemadd(int gun)
    {
        loopi(int(sizeof(itemstats) / sizeof(itemstats[0]))) if(itemstats[i].kind == gun) return itemstats[i].amount;
        return 0;
    }

    void spawnstate(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        int flags = m_valid(gamemode) ? m_flags(gamemode) : 0;
        if(flags & MF_DEMO) gs.gunselect = GUN_FIST;
        else if(flags & MF_INSTA)
        {
            gs.health = 1;
            gs.armour = 0;
            gs.gunselect = GUN_RIFLE;
            gs.ammo[GUN_RIFLE] = 100;
        }
        else if((flags & MF_CAPTURE) && (flags & MF_REGEN))
        {
            gs.armourtype = A_GREEN;
            gs.armour = 0;
            gs.gunselect = GUN_PISTOL;
            gs.ammo[GUN_PISTOL] = 40;
            gs.ammo[GUN_GRENADELAUNCHER] = 1;
        }
        else if(flags & MF_TACTICS)
        {
            gs.armourtype = A_GREEN;
            gs.armour = 100;
            gs.ammo[GUN_PISTOL] = 40;
            int spawngun1 = rnd(5) + 1, spawngun2;
            do spawngun2 = rnd(5) + 1; while(spawngun1 == spawngun2);
            gs.gunselect = spawngun1;
            gs.ammo[spawngun1] = itemadd(spawngun1);
            gs.ammo[spawngun2] = itemadd(spawngun2);
            if(flags & MF_NOITEMS)
            {
                gs.ammo[spawngun1] *= 2;
                gs.ammo[spawngun2] *= 2;
                gs.ammo[GUN_GRENADELAUNCHER] += 1;
            }
        }
        else if(flags & MF_EFFICIENCY)
        {
            gs.armourtype = A_GREEN;
            gs.armour = 100;
            gs.gunselect = GUN_CHAINGUN;
            gs.ammo[GUN_SHOTGUN] = 20;
            gs.ammo[GUN_CHAINGUN] = 20;
            gs.ammo[GUN_ROCKETLAUNCHER] = 10;
            gs.ammo[GUN_RIFLE] = 10;
            gs.ammo[GUN_GRENADELAUNCHER] = 20;
        }
        else if(flags & MF_CTF)
        {
            gs.armourtype = A_BLUE;
            gs.armour = 50;
            gs.ammo[GUN_PISTOL] = 40;
            gs.ammo[GUN_GRENADELAUNCHER] = 1;
        }
        else
        {
            gs.ammo[GUN_PISTOL] = flags & (MF_DMSP | MF_CLASSICSP) ? 80 : 40;
            gs.ammo[GUN_GRENADELAUNCHER] = 1;
        }
        gs.lifesequence = (gs.lifesequence + 1) & 0x7F;
    }

    static void putstaterecord(packetbuf &p, const gamestate &gs)
    {
        game::putstate(p, gs.lifesequence, gs.health, gs.maxhealth, gs.armour, gs.armourtype, gs.gunselect, gs.ammo);
    }

    void sendspawn(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        spawnstate(ci);
        sendf(ci->ownernum, CHAN_MESSAGES, "rii7v", MSG_SPAWN_STATE, ci->clientnum, gs.lifesequence, gs.health, gs.maxhealth,
              gs.armour, gs.armourtype, gs.gunselect, GUN_PISTOL - GUN_SHOTGUN + 1, &gs.ammo[GUN_SHOTGUN]);
        gs.lastspawn = lastmillis;
    }

    void putinitclient(clientinfo *ci, packetbuf &p)
    {
        if(ci->state.aitype != 0)
        {
            putint(p, MSG_INIT_BOT);
            putint(p, ci->clientnum);
            putint(p, ci->ownernum);
            putint(p, ci->state.aitype);
            putint(p, ci->state.skill);
            putint(p, ci->playermodel);
            sendstring(ci->name, p);
            sendstring(ci->team, p);
        }
        else
        {
            putint(p, MSG_INIT_CLIENT);
            putint(p, ci->clientnum);
            sendstring(ci->name, p);
            sendstring(ci->team, p);
            putint(p, ci->playermodel);
        }
    }

    void welcomeinitclient(packetbuf &p, int exclude)
    {
        loopv(clients) if(clients[i]->connected && clients[i]->clientnum != exclude) putinitclient(clients[i], p);
    }

    void sendinitclient(clientinfo *ci)
    {
        packetbuf p(NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
        putinitclient(ci, p);
        sendpacket(-1, CHAN_MESSAGES, p.finalize(), ci->clientnum);
    }

    // true when the newcomer is to choose the map rather than hear the running one
    static bool welcomechoosesmap(clientinfo *ci)
    {
        if(m_edit(gamemode)) return !(clients.length() > 1 || (ci && ci->local));
        if(!smapname[0]) return true;
        if(!ci || !m_timed(gamemode) || (!interm && gamemillis < gamelimit)) return false;
        if(ci->state.state == ES_SPECTATOR && !ci->privilege && !ci->local) return false;
        return numclients(ci->clientnum, true, true, ci->privilege != 0) == 0;
    }

    int welcomepacket(packetbuf &p, clientinfo *ci)
    {
        if(welcomechoosesmap(ci))
        {
            putint(p, MSG_WELCOME);
            putint(p, 0);
        }
        else
        {
            putint(p, MSG_WELCOME);
            putint(p, 1);
            putint(p, MSG_MAP_CHANGE);
            sendstring(smapname, p);
            putint(p, gamemode);
            putint(p, notgotitems ? 1 : 0);
            if(!ci || m_timed(gamemode))
            {
                putint(p, MSG_TIME_LEFT);
                putint(p, interm || gamemillis >= gamelimit ? 0 : max((gamelimit - gamemillis) / 1000, 1));
            }
        }
        if(mastermode != MASTERMODE_OPEN)
        {
            putint(p, MSG_CURRENT_MASTER);
            putint(p, -1);
            putint(p, 0);
            putint(p, mastermode);
        }
        if(gamepaused)
        {
            putint(p, MSG_PAUSE_GAME);
            putint(p, 1);
        }
        if(ci)
        {
            putint(p, MSG_SET_TEAM);
            putint(p, ci->clientnum);
            sendstring(ci->team, p);
            putint(p, -1);
            if(m_valid(gamemode) && (m_demo(gamemode) || !m_check(gamemode, MF_LOCAL)))
            {
                if(ci->state.state == ES_SPECTATOR)
                {
                    putint(p, MSG_SPECTATOR);
                    putint(p, ci->clientnum);
                    putint(p, 1);
                    sendf(-1, CHAN_MESSAGES, "ri3x", MSG_SPECTATOR, ci->clientnum, 1, ci->clientnum);
                }
                else
                {
                    spawnstate(ci);
                    putint(p, MSG_SPAWN_STATE);
                    putint(p, ci->clientnum);
                    putstaterecord(p, ci->state);
                    ci->state.lastspawn = gamemillis;
                }
            }
            if(clients.length() < 2) return CHAN_MESSAGES;
        }
        putint(p, MSG_RESUME);
        loopv(clients)
        {
            clientinfo *oi = clients[i];
            if(oi == ci) continue;
            putint(p, oi->clientnum);
            putint(p, oi->state.state);
            putint(p, oi->state.frags);
            putint(p, oi->state.flags);
            putint(p, oi->state.quadmillis);
            putstaterecord(p, oi->state);
        }
        putint(p, -1);
        welcomeinitclient(p, ci ? ci->clientnum : -1);
        return CHAN_MESSAGES;
    }

    void sendwelcome(clientinfo *ci)
    {
        packetbuf p(5000, ENET_PACKET_FLAG_RELIABLE);
        int chan = welcomepacket(p, ci);
        sendpacket(ci->clientnum, chan, p.finalize());
    }

    void sendresume(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        sendf(-1, CHAN_MESSAGES, "ri3i9vi", MSG_RESUME, ci->clientnum, gs.state, gs.frags, gs.flags, gs.quadmillis,
              gs.lifesequence, gs.health, gs.maxhealth, gs.armour, gs.armourtype, gs.gunselect,
              GUN_PISTOL - GUN_SHOTGUN + 1, &gs.ammo[GUN_SHOTGUN], -1);
    }
}

// ---- the world-state broadcast ----------------------------------------------------------

namespace server
{
    struct worldstate
    {
        int uses;
        vector<uchar> positions, messages;
    };
    static vector<worldstate *> worldstates;
    bool reliablemessages = false;
    static enet_uint32 lastsend = 0;

    static void cleanworldstate(ENetPacket *packet)
    {
        loopv(worldstates)
        {
            worldstate *ws = worldstates[i];
            if(!(ws->positions.inbuf(packet->data) || ws->messages.inbuf(packet->data))) continue;
            if(--ws->uses <= 0)
            {
                delete ws;
                worldstates.remove(i);
            }
            break;
        }
    }

    static void addclientstate(worldstate &ws, clientinfo &ci)
    {
        if(ci.position.empty()) ci.posoff = -1;
        else
        {
            ci.posoff = ws.positions.length();
            ws.positions.put(ci.position.getbuf(), ci.position.length());
            ci.poslen = ws.positions.length() - ci.posoff;
            ci.position.setsize(0);
        }
        if(ci.messages.empty()) ci.msgoff = -1;
        else
        {
            ci.msgoff = ws.messages.length();
            putint(ws.messages, MSG_CLIENT_MESSAGES);
            putint(ws.messages, ci.clientnum);
            putuint(ws.messages, ci.messages.length());
            ws.messages.put(ci.messages.getbuf(), ci.messages.length());
            ci.msglen = ws.messages.length() - ci.msgoff;
            ci.messages.setsize(0);
        }
    }

    static void mergerange(int &off, int &len, int boff, int blen)
    {
        if(boff < 0) return;
        if(off < 0) { off = boff; len = blen; }
        else len += blen;
    }

    static void sendslice(worldstate &ws, vector<uchar> &buf, int total, int off, int len, int cn, int chan, int flags)
    {
        if(total <= 0) return;
        int start = 0, size = total;
        if(off >= 0) { start = off + len; size = total - len; }
        if(size <= 0) return;
        ENetPacket *packet = enet_packet_create(&buf[start], size, flags | ENET_PACKET_FLAG_NO_ALLOCATE);
        sendpacket(cn, chan, packet);
        if(packet->referenceCount)
        {
            ws.uses++;
            packet->freeCallback = cleanworldstate;
        }
        else enet_packet_destroy(packet);
    }

    static bool buildworldstate()
    {
        worldstate *ws = new worldstate;
        ws->uses = 0;
        loopv(clients)
        {
            clientinfo &ci = *clients[i];
            if(ci.state.aitype != 0) continue;
            ci.overflow = 0;
            addclientstate(*ws, ci);
            loopvj(ci.bots)
            {
                clientinfo &bi = *ci.bots[j];
                addclientstate(*ws, bi);
                mergerange(ci.posoff, ci.poslen, bi.posoff, bi.poslen);
                mergerange(ci.msgoff, ci.msglen, bi.msgoff, bi.msglen);
            }
        }
        int psize = ws->positions.length(), msize = ws->messages.length();
        if(psize)
        {
            recordpacket(CHAN_POSITIONS, ws->positions.getbuf(), psize);
            // grown first: the copy must not read the storage it is moved out of
            ws->positions.growbuf(2 * psize);
            ws->positions.put(ws->positions.getbuf(), psize);
        }
        if(msize)
        {
            recordpacket(CHAN_MESSAGES, ws->messages.getbuf(), msize);
            // grown first: the copy must not read the storage it is moved out of
            ws->messages.growbuf(2 * msize);
            ws->messages.put(ws->messages.getbuf(), msize);
        }
        // the list may grow while packets are handed out, so the sends index the buffers' final storage
        if(psize || msize) loopv(clients)
        {
            clientinfo &ci = *clients[i];
            if(ci.state.aitype != 0) continue;
            sendslice(*ws, ws->positions, psize, ci.posoff, ci.poslen, ci.clientnum, CHAN_POSITIONS, 0);
            sendslice(*ws, ws->messages, msize, ci.msgoff, ci.msglen, ci.clientnum, CHAN_MESSAGES,
                      reliablemessages ? ENET_PACKET_FLAG_RELIABLE : 0);
        }
        reliablemessages = false;
        if(ws->uses > 0) { worldstates.add(ws); return true; }
        delete ws;
        return false;
    }

    bool sendpackets(bool force)
    {
        if(clients.empty() || (!hasnonlocalclients() && !demorecording())) return false;
        enet_uint32 elapsed = enet_time_get() - lastsend;
        if(elapsed < 33 && !force) return false;
        bool flush = buildworldstate();
        lastsend += elapsed - elapsed % 33;
        return flush;
    }
}

// ---- the packet parser and the update -----------------------------------------------------

namespace server
{
    // the administration, editing and mode codes act only once their handlers exist;
    // relayed by size they would let any client speak for the server
    static bool relayedbysize(int type)
    {
        switch(type)
        {
            case MSG_SOUND: case MSG_TAUNT: return true;
            case MSG_EDIT_FACE: case MSG_EDIT_TEXTURE: case MSG_EDIT_MATERIAL: case MSG_EDIT_FLIP:
            case MSG_EDIT_COPY: case MSG_EDIT_PASTE: case MSG_EDIT_ROTATE: case MSG_EDIT_REPLACE:
            case MSG_EDIT_DELETE_CUBE: case MSG_EDIT_REMIP: return true;
        }
        return false;
    }

    // nobody could receive relayed bytes of a local client without remote clients or a demo
    static bool relayneeded(const clientinfo *ci) { return !ci->local || demorecording() || hasnonlocalclients(); }

    static void relay(clientinfo *to, const packetbuf &p, int start)
    {
        if(to && relayneeded(to)) to->messages.put(&p.buf[start], p.len - start);
    }

    // a client that was disconnected while its packet was parsed is freed with its slot
    static bool gone(int sender, const clientinfo *ci) { return getinfo(sender) != ci; }

    // the introduction admits the connection; false when the packet ends here
    static bool connectionphase(clientinfo *ci, int chan, packetbuf &p)
    {
        if(chan == CHAN_POSITIONS) return false;
        if(chan != CHAN_MESSAGES || getint(p) != MSG_INTRO)
        {
            disconnect_client(ci->clientnum, DISC_BAD_MESSAGE);
            return false;
        }
        static char text[5000];
        getstring(text, p, int(sizeof(text)));
        filtertext(text, text, false, 15);
        if(!text[0]) copystring(text, "unnamed");
        copystring(ci->name, text, 16);
        getstring(text, p, int(sizeof(text)));
        int model = getint(p);
        // a cut introduction is refused by the host after the parse, before anybody hears of it
        if(p.overread()) return false;
        int reason = allowconnect(ci, text);
        if(reason)
        {
            disconnect_client(ci->clientnum, reason);
            return false;
        }
        ci->playermodel = model;
        connects.removeobj(ci);
        clients.add(ci);
        ci->connected = true;
        ci->needclipboard = totalmillis;
        if(mastermode >= MASTERMODE_LOCKED) ci->state.state = ES_SPECTATOR;
        ci->state.lasttimeplayed = lastmillis;
        copystring(ci->team, m_teammode(gamemode) ? chooseworstteam(NULL, ci) : "good", 5);
        sendwelcome(ci);
        if(restorescore(ci)) sendresume(ci);
        sendinitclient(ci);
        if(servermotd[0]) sendf(ci->clientnum, CHAN_MESSAGES, "ris", MSG_SERVER_MESSAGE, servermotd);
        return true;
    }

    // a teleport's position must reach the others before the event does
    static void flushclientposition(clientinfo &ci)
    {
        if(ci.position.empty() || (!hasnonlocalclients() && !demorecording())) return;
        packetbuf p(ci.position.length(), 0);
        p.put(ci.position.getbuf(), ci.position.length());
        ci.position.setsize(0);
        sendpacket(-1, CHAN_POSITIONS, p.finalize(), ci.ownernum);
    }

    // faster than any move of the game, away from a recent push: the time is marked for the combat rules
    static void checkspeed(clientinfo *cp, const vec &vel)
    {
        float speed = max(vec(vel.x, vel.y, 0).magnitude(), fabs(vel.z));
        if(speed < 180 || cp->state.state != ES_ALIVE || cp->exceeded) return;
        ENetPeer *peer = getclientpeer(cp->ownernum);
        int window = peer ? int(peer->roundTripTime + peer->roundTripTimeVariance) + 2500 : 3000;
        if(gamemillis < cp->pushed - window || gamemillis > cp->pushed + window) cp->exceeded = gamemillis;
    }

    static void takeposition(clientinfo *ci, packetbuf &p, int start)
    {
        positionrecord r;
        if(!game::getposition(p, r)) return;
        clientinfo *cp = getinfo(r.clientnum);
        if(!cp || (cp != ci && cp->ownernum != ci->clientnum)) return;
        if(cp->state.state != ES_ALIVE && cp->state.state != ES_EDITING) return;
        if(!ci->local || demorecording() || hasnonlocalclients())
        {
            if(!ci->local && !m_edit(gamemode)) checkspeed(cp, r.vel);
            cp->position.setsize(0);
            cp->position.put(&p.buf[start], p.len - start);
        }
        cp->state.o = r.o;
        cp->gameclip = r.gameclip;
    }

    static void switcheditmode(clientinfo *ci, bool on)
    {
        gamestate &gs = ci->state;
        if(on)
        {
            if(gs.state != ES_ALIVE && gs.state != ES_DEAD) return;
            gs.editstate = gs.state;
            gs.state = ES_EDITING;
            ci->events.deletecontents();
            gs.rockets.reset();
            gs.grenades.reset();
        }
        else
        {
            if(gs.state != ES_EDITING) return;
            gs.state = gs.editstate;
        }
    }

    // the sender itself, or anybody for a privileged sender; a spectator may leave only while the game is open enough
    static void spectate(clientinfo *ci, int sender, int cn, bool on)
    {
        bool privileged = ci->privilege || ci->local;
        if(!privileged && (cn != sender || (ci->state.state == ES_SPECTATOR && mastermode > MASTERMODE_VETO))) return;
        clientinfo *t = cn < 128 ? getinfo(cn) : NULL;
        if(!t || !t->connected || t->state.aitype != 0) return;
        gamestate &gs = t->state;
        if(gs.state == ES_SPECTATOR && !on)
        {
            gs.state = ES_DEAD;
            gs.respawn();
            gs.lasttimeplayed = lastmillis;
            sendf(-1, CHAN_MESSAGES, "ri", MSG_MAP_RELOAD);
            sendf(-1, CHAN_MESSAGES, "ri3", MSG_SPECTATOR, cn, 0);
            if(mapreload && !t->privilege && !t->local) sendf(cn, CHAN_MESSAGES, "ri", MSG_MAP_RELOAD);
        }
        else if(gs.state != ES_SPECTATOR && on)
        {
            // a living target's death comes with the combat rules
            gs.state = ES_SPECTATOR;
            gs.timeplayed += lastmillis - gs.lasttimeplayed;
            sendf(-1, CHAN_MESSAGES, "ri3", MSG_SPECTATOR, cn, 1);
        }
    }

    static void forceteam(clientinfo *ci, int cn, const char *team)
    {
        if(!ci->privilege && !ci->local) return;
        clientinfo *t = getinfo(cn);
        if(!t || !strcmp(t->team, team)) return;
        copystring(t->team, team, 5);
        sendf(-1, CHAN_MESSAGES, "riisi", MSG_SET_TEAM, cn, t->team, 1);
    }

    static bool plainspectator(const clientinfo *ci) { return ci->state.state == ES_SPECTATOR && !ci->privilege && !ci->local; }

    void parsepacket(int sender, int chan, packetbuf &p)
    {
        if(sender < 0) return;
        clientinfo *ci = getinfo(sender);
        if(ci && !ci->connected)
        {
            if(!connectionphase(ci, chan, p)) return;
        }
        else if(chan == CHAN_FILES) return;
        if(!ci) return;
        if(p.packet && (p.packet->flags & ENET_PACKET_FLAG_RELIABLE)) reliablemessages = true;
        clientinfo *cq = ci;
        static char text[5000];
        while(p.remaining() > 0)
        {
            int start = p.len;
            int type = checktype(getint(p), ci);
            switch(type)
            {
                case MSG_POSITION:
                    takeposition(ci, p, start);
                    break;

                case MSG_CHAT:
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text);
                    if(cq && relayneeded(cq))
                    {
                        putint(cq->messages, MSG_CHAT);
                        sendstring(text, cq->messages);
                    }
                    break;

                case MSG_SWITCH_NAME:
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text, false, 15);
                    copystring(ci->name, text[0] ? text : "unnamed", 16);
                    if(relayneeded(ci))
                    {
                        putint(ci->messages, MSG_SWITCH_NAME);
                        sendstring(ci->name, ci->messages);
                    }
                    break;

                case MSG_SWITCH_MODEL:
                    ci->playermodel = getint(p);
                    relay(ci, p, start);
                    break;

                case MSG_GUN_SELECT:
                {
                    int gun = getint(p);
                    if(cq && cq->state.state == ES_ALIVE)
                    {
                        cq->state.gunselect = gun;
                        relay(cq, p, start);
                    }
                    break;
                }

                case MSG_PING:
                    sendf(sender, CHAN_MESSAGES, "i2", MSG_PONG, getint(p));
                    break;

                case MSG_CLIENT_PING:
                {
                    int ping = getint(p);
                    ci->ping = ping;
                    loopv(ci->bots) ci->bots[i]->ping = ping;
                    relay(ci, p, start);
                    break;
                }

                case MSG_FROM_BOT:
                {
                    int n = getint(p);
                    if(n < 0) cq = ci;
                    else
                    {
                        cq = getinfo(n);
                        if(cq && n != sender && cq->ownernum != sender) cq = NULL;
                    }
                    break;
                }

                case MSG_MAP_VOTE:
                case MSG_MAP_CHANGE:
                {
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text, false);
                    int mode = getint(p);
                    if(!p.overread() && (type == MSG_MAP_VOTE || mapreload)) vote(text, mode, sender);
                    break;
                }

                case MSG_TRY_SPAWN:
                    if(!cq || cq->state.state != ES_DEAD || cq->state.lastspawn >= 0) break;
                    if(!ci->clientmap[0] && !ci->mapcrc) ci->mapcrc = -1;
                    if(cq->state.lastdeath) cq->state.respawn();
                    sendspawn(cq);
                    break;

                case MSG_SPAWN:
                {
                    int ls = getint(p), gun = getint(p);
                    if(!cq || (cq->state.state != ES_ALIVE && cq->state.state != ES_DEAD) || ls != cq->state.lifesequence || cq->state.lastspawn < 0) break;
                    gamestate &gs = cq->state;
                    gs.lastspawn = -1;
                    gs.state = ES_ALIVE;
                    gs.gunselect = gun;
                    cq->exceeded = 0;
                    if(relayneeded(cq))
                    {
                        putint(cq->messages, MSG_SPAWN);
                        game::putstate(cq->messages, gs.lifesequence, gs.health, gs.maxhealth, gs.armour, gs.armourtype, gs.gunselect, gs.ammo);
                    }
                    break;
                }

                case MSG_SUICIDE:
                    break;

                case MSG_ITEM_PICKUP:
                    getint(p);
                    break;

                case MSG_TELEPORT:
                case MSG_JUMP_PAD:
                {
                    int pcn = getint(p), a = getint(p), b = type == MSG_TELEPORT ? getint(p) : 0;
                    clientinfo *cp = getinfo(pcn);
                    if(p.overread() || !cp || (cp != ci && cp->ownernum != ci->clientnum) || !relayneeded(ci)) break;
                    if(cp->state.state != ES_ALIVE && cp->state.state != ES_EDITING) break;
                    if(type == MSG_JUMP_PAD) cp->pushed = max(cp->pushed, gamemillis);
                    flushclientposition(*cp);
                    if(type == MSG_TELEPORT) sendf(-1, CHAN_POSITIONS, "i4x", MSG_TELEPORT, pcn, a, b, cp->ownernum);
                    else sendf(-1, CHAN_POSITIONS, "i3x", MSG_JUMP_PAD, pcn, a, cp->ownernum);
                    break;
                }

                case MSG_ITEM_LIST:
                    // the item records come with the item issue; the pairs are read to keep in step
                    while(p.remaining() > 0)
                    {
                        int n = getint(p);
                        if(n < 0 || n > 9999 || p.overread()) break;
                        getint(p);
                    }
                    break;

                case MSG_TEAM_CHAT:
                {
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text);
                    if(!cq || (ci->state.state == ES_SPECTATOR && !ci->local && !ci->privilege) || !m_teammode(gamemode) || !cq->team[0]) break;
                    loopv(clients)
                    {
                        clientinfo *t = clients[i];
                        if(t == cq || t->state.state == ES_SPECTATOR || t->state.aitype != 0 || strcmp(cq->team, t->team)) continue;
                        sendf(t->clientnum, CHAN_MESSAGES, "riis", MSG_TEAM_CHAT, cq->clientnum, text);
                    }
                    break;
                }

                case MSG_MAP_CRC:
                {
                    getstring(text, p, int(sizeof(text)));
                    int crc = getint(p);
                    if(!strcmp(text, smapname))
                    {
                        copystring(ci->clientmap, text);
                        ci->mapcrc = text[0] ? crc : 1;
                    }
                    else if(ci->clientmap[0]) { ci->clientmap[0] = '\0'; ci->mapcrc = 0; }
                    else if(ci->mapcrc > 0) ci->mapcrc = 0;
                    break;
                }

                case MSG_EDIT_MODE:
                {
                    int on = getint(p);
                    if(!ci->local && !m_edit(gamemode)) break;
                    int before = ci->state.state;
                    switcheditmode(ci, on != 0);
                    if(ci->state.state != before) relay(ci, p, start);
                    break;
                }

                case MSG_EDIT_ENTITY:
                    loopi(10) getint(p);
                    // the item records follow the edit once the server keeps them
                    if(ci->state.state != ES_SPECTATOR) relay(ci, p, start);
                    break;

                case MSG_NEW_MAP:
                {
                    int size = getint(p);
                    if(plainspectator(ci)) break;
                    if(size >= 0)
                    {
                        smapname[0] = '\0';
                        notgotitems = false;
                    }
                    relay(ci, p, start);
                    break;
                }

                case MSG_EDIT_VAR:
                {
                    int kind = getint(p);
                    getstring(text, p, int(sizeof(text)));
                    if(kind == 1) getfloat(p);
                    else if(kind == 2) getstring(text, p, int(sizeof(text)));
                    else if(kind == 0) getint(p);
                    if(!p.overread() && ci->state.state != ES_SPECTATOR) relay(ci, p, start);
                    break;
                }

                case MSG_SPECTATOR:
                {
                    int cn = getint(p), val = getint(p);
                    if(!p.overread()) spectate(ci, sender, cn, val != 0);
                    break;
                }

                case MSG_SET_TEAM:
                {
                    int cn = getint(p);
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text, false, 4);
                    if(!p.overread()) forceteam(ci, cn, text);
                    break;
                }

                case -1:
                    disconnect_client(sender, DISC_BAD_MESSAGE);
                    return;

                case -2:
                    disconnect_client(sender, DISC_OVERFLOW);
                    return;

                default:
                {
                    int size = msgsizelookup(type);
                    if(type > MSG_SWITCH_TEAM || size <= 0)
                    {
                        disconnect_client(sender, DISC_BAD_MESSAGE);
                        return;
                    }
                    loopi(size - 1) getint(p);
                    // the administration and editing codes act only once their handlers exist
                    if(!relayedbysize(type)) break;
                    if(cq && !(cq == ci && ci->state.state == ES_SPECTATOR)) relay(cq, p, start);
                    break;
                }
            }
            if(gone(sender, ci)) return;
        }
    }

    void changemap(const char *map, int mode)
    {
        if(gamepaused)
        {
            gamepaused = false;
            sendf(-1, CHAN_MESSAGES, "ri2", MSG_PAUSE_GAME, 0);
        }
        mapreload = false;
        gamemode = mode;
        gamemillis = 0;
        gamelimit = (m_check(mode, MF_LONGGAME) ? 15 : 10) * 60000;
        interm = false;
        copystring(smapname, map);
        notgotitems = true;
        scores.shrink(0);
        loopv(clients) updatetimeplayed(clients[i]->state);
        if(m_local(mode)) kicknonlocalclients(DISC_PRIVATE);
        if(m_timed(mode) && smapname[0]) sendf(-1, CHAN_MESSAGES, "ri2", MSG_TIME_LEFT, max((gamelimit - gamemillis) / 1000, 1));
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            ci->mapvote[0] = '\0';
            gamestate &gs = ci->state;
            if(gs.state != ES_SPECTATOR) gs.state = gs.editstate = ES_DEAD;
            gs.effectiveness = 0;
            gs.maxhealth = 100;
            gs.timeplayed = gs.frags = gs.flags = gs.deaths = gs.teamkills = gs.shotdamage = gs.damage = 0;
            gs.respawn();
            ci->events.deletecontents();
            ci->clientmap[0] = '\0';
            ci->overflow = 0;
            ci->timesync = false;
            ci->lastevent = 0;
            gs.lasttimeplayed = lastmillis;
            ci->exceeded = ci->pushed = ci->mapcrc = 0;
            ci->warned = ci->gameclip = false;
        }
        if(m_multiplayer(mode)) loopv(clients) if(clients[i]->state.state != ES_SPECTATOR) sendspawn(clients[i]);
    }

    void forcemap(const char *map, int mode)
    {
        if(hasnonlocalclients() && !mapreload)
        {
            fixedstring text;
            formatstring(text, "local player forced %s on map %s", modename(mode), map);
            sendservmsg(text);
        }
        sendf(-1, CHAN_MESSAGES, "risii", MSG_MAP_CHANGE, map, mode, 1);
        changemap(map, mode);
    }

    void serverupdate()
    {
        if(!interm && m_valid(gamemode) && !gamepaused) gamemillis += curtime;
        // a connection that never introduced itself holds a slot for nothing
        loopvrev(connects) if(totalmillis - connects[i]->connectmillis >= 15000)
            disconnect_client(connects[i]->clientnum, DISC_TIMEOUT);
        while(bannedips.length() && totalmillis - bannedips[0].time > 4 * 60 * 60 * 1000) bannedips.remove(0);
    }
}
