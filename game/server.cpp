// The game server: its message vocabulary and acceptance check, its settings
// and options, the records of its clients and their connection phase.
#include "game.h"
#include <ctype.h>

// Expands each MSGTYPES entry into one initializer, with the name turned into a string. The same
// list is expanded again below for the sizes, so names and sizes come from one source and cannot
// drift apart.
#define MSGROW(name, size, dir) { #name, size, dir },
const msgtype msgtypes[NUMMSG] = { MSGTYPES(MSGROW) };
#undef MSGROW

namespace
{
    // Room for the worst case, in which every message has a size: two ints for each plus one for
    // the closing -1.
    struct sizepairs { int v[2 * NUMMSG + 1]; };

    // Builds at compile time a flat list of code and size pairs ended by -1, leaving out messages
    // marked MSGSIZE_NONE. If just codes 0 and 2 had sizes, 3 and 1, the list would read 0, 3, 2,
    // 1, -1. Readers stop at the first negative code, so the terminator must follow the last pair.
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

// Points into a compile-time table, so it is usable during static initialization and stays valid
// for the whole run.
const int *const msgsizes = sizepairtable.v;

// The codes that only the server may send; checktype refuses them from remote clients. The bound
// must equal the number of entries: a bound left too large would fill the rest with zeros, and
// message code 0 would then be refused as well. A new server-to-client message belongs here too.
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
    int gamemode = 0, gamemillis = 0, gamelimit = 0, interm = 0;
    bool notgotitems = true, mapreload = false;

    const char *modename(int n, const char *unknown)
    {
        // The validity test comes first because the mode number, shifted by STARTGAMEMODE, is used
        // as an array index.
        return m_valid(n) ? gamemodes[n - STARTGAMEMODE].name : unknown;
    }

    // The names are stored one place up, because the lowest mode, MASTERMODE_AUTH, is -1 and lands
    // at index 0. Numbers outside the range give the caller's fallback, which is returned as it
    // came.
    const char *mastermodename(int n, const char *unknown)
    {
        static const char * const names[6] = { "auth", "open", "veto", "locked", "private", "password" };
        return n >= MASTERMODE_AUTH && n <= MASTERMODE_PASSWORD ? names[n + 1] : unknown;
    }

    // Unpacks the pair list into a directly indexed table on the first call. Codes without a
    // listed size keep -1, the same answer as for a code out of range; comparing as unsigned
    // rejects negative codes in the same test. The size counts the message code itself, which is
    // why callers read size - 1 further ints.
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

    // Decides whether a message code is acceptable from this client. It returns the code itself,
    // -1 for a forbidden one or -2 for too many messages, and parsepacket disconnects on both
    // negative results. The order matters: the local client passes before any test, and coop-edit
    // codes are refused outside edit mode even without a client record.
    int checktype(int type, clientinfo *ci)
    {
        if(ci && ci->local) return type;
        if(editmsg(type) && !m_edit(gamemode)) return -1;
        if(!ci) return type;
        for(int s : servtypes) if(type == s) return -1;
        // Edit and position messages return before the counter, so fast building or frequent
        // movement does not use up the budget. Of the others, 199 pass and the 200th gives -2;
        // buildworldstate sets the counter back to 0.
        if(editmsg(type) || type == MSG_POSITION) return type;
        // the count restarts every world-state cycle
        if(++ci->overflow >= 200) return -2;
        return type;
    }
}

// ---- settings, options and engine hooks ---------------------------------------------

namespace server
{
    // Bit 1 << mode says that a master who is not an admin may choose that master mode, and bit
    // 0x1000 lets players claim master without authentication. The default 0x100F therefore allows
    // modes 0 to 3 and plain claims.
    int mastermask = 0x100F;

    SVAR(serverdesc, "");
    SVAR(serverpass, "");
    SVAR(adminpass, "");
    SVAR(servermotd, "");
    // Each setting replaces the whole mask: 1 leaves modes 0 and 1 and no plain claims, 2 allows
    // modes 0 to 2 with plain claims, and 0 goes back to the default.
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

    // The value follows the letter directly, so "-o1" sets publicserver to 1 and "-n" alone sets
    // an empty description. A false result means the option was not recognized, which lets
    // parseoptions report it.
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
        resetitems();
    }

    int reserveclients() { return 3; }
    int numchannels() { return 3; }
    // The game port and the information port are neighbours: each of these two functions derives
    // one from the other by a step of 1, and a negative argument selects the default pair 28785
    // and 28786. Changing the step in one requires the same change in the other.
    int serverport(int infoport) { return infoport < 0 ? 28785 : infoport - 1; }
    int serverinfoport(int servport) { return servport < 0 ? 28786 : servport + 1; }
    int laninfoport() { return 28784; }
    int masterport() { return 28787; }
    // no public master exists yet: the reserved domain can never resolve to one
    const char *defaultmaster() { return "master.brimvolance.invalid"; }

    bool servercompatible(char *name, char *desc, char *map, int ping, const vector<int> &attr, int np)
    {
        (void)name; (void)desc; (void)map; (void)ping; (void)np;
        // A server that sent no attributes counts as incompatible; the length test also keeps
        // attr[0] from being read in an empty list.
        return attr.length() && attr[0] == PROTOCOL_VERSION;
    }
}

namespace game
{
    void parseoptions(vector<const char *> &args)
    {
        // The client gets the first chance at each argument and the server the second, so an
        // option letter accepted by the client does not reach the server. What both reject is
        // reported, and parsing goes on.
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

    // maxhealth has to be set before respawn runs, since respawn copies it into health. A new
    // record starts dead and must go through a spawn before it takes part.
    gamestate::gamestate()
        : aitype(0), skill(0), state(ES_DEAD), editstate(ES_DEAD), lifesequence(0),
          frags(0), flags(0), deaths(0), teamkills(0), shotdamage(0), damage(0),
          lasttimeplayed(0), timeplayed(0), effectiveness(0)
    {
        maxhealth = 100;
        respawn();
    }

    // Resets what belongs to one life and leaves frags, times and lifesequence alone. Ammo is
    // cleared except for the fist, so the mode's weapons come from spawnstate, which has to run
    // afterwards; in the other order its loadout would be wiped.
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
        // -1 means that no spawn is waiting for the client's confirmation. sendspawn sets a time
        // here, and the client's MSG_SPAWN is accepted only while the value is not negative.
        lastspawn = -1;
        lastshot = 0;
    }

    // Several fields use -1 for absence because 0 is a real value: posoff and msgoff are offsets
    // into a shared buffer, where 0 is the first byte, and lastpasscheck at -1 lets the first
    // password check through without waiting.
    clientinfo::clientinfo()
        : clientnum(-1), ownernum(-1), connectmillis(0), sessionid(0), overflow(0),
          playermodel(-1), modevote(INT_MAX), privilege(PRIVILEGE_NONE),
          connected(false), local(false), timesync(false), gameoffset(0), lastevent(0), pushed(0), exceeded(0),
          posoff(-1), poslen(0), msgoff(-1), msglen(0), authreq(0), ping(0), aireinit(0), mapcrc(0),
          warned(false), gameclip(false), clipboard(NULL), lastclipboard(0), needclipboard(0), lastpasscheck(-1)
    {
        name[0] = team[0] = mapvote[0] = authname[0] = clientmap[0] = '\0';
        memset(clipboardsheld, 0, sizeof(clipboardsheld));
    }

    // Queued events are owned by the record and go with it. The clipboard packet is shared with
    // ENet through its reference count, so it is destroyed here only if this was the last
    // reference; a packet still queued for sending lives on.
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

    // Health is compared with the old maximum before that maximum is overwritten. A fresh player
    // at 100 of 100 with a saved maximum of 120 starts at 120, while one already wounded to 60
    // stays at 60. Swapping the two lines would lose that distinction.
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

    // Client numbers below 128 are connection slots kept by the host; from 128 up they index the
    // bot list, so 130 is bots[2]. A bot slot can hold NULL after a deletion, so the result needs
    // a null test even for a number that was once valid.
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

    // Adds the time since the last call and moves the mark forward, so calling it twice in one
    // frame adds nothing the second time. Code that reads timeplayed for ranking or saving calls
    // this first to bring it up to date.
    static void updatetimeplayed(gamestate &gs)
    {
        gs.timeplayed += lastmillis - gs.lasttimeplayed;
        gs.lasttimeplayed = lastmillis;
    }

    // Sets the client's number, connection time and session id, and lists it as not yet
    // introduced. The session id goes into the password digest, so it has to be set before
    // sendservinfo tells the client about it. The mask keeps it in 24 bits, hence not negative,
    // and the + 1 keeps the factor from being 0.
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

    // Marks the record as local before anything is sent. That flag later skips the password, ban
    // and message checks, and unlike a remote connection this one is not refused in local modes.
    void localconnect(int n)
    {
        clientinfo *ci = getinfo(n);
        if(!ci) return;
        ci->local = true;
        startconnect(ci, n);
        sendservinfo(ci);
    }

    // Resets the server once no human is left: bans, bots and ownership lists are all emptied.
    // Each bot leaves the clients list before it is deleted, otherwise that list would hold a
    // dangling pointer, and the owners' lists are cleared last because they pointed to the same
    // records.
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

    void serverclose()
    {
        // the bots and the demos are owned here; the host frees the players' records with their slots
        noclients();
        clients.shrink(0);
        connects.shrink(0);
        loopv(demos) delete[] demos[i].data;
        demos.shrink(0);
    }

    // A connection that was never introduced is merely dropped from the connects list, as the
    // others do not know it. For a player the order counts: the mode hears of it while team and
    // position are still valid, the score is saved with its time brought up to date, and the bots
    // move to other hosts after the player has left the clients list.
    void clientdisconnect(int n)
    {
        clientinfo *ci = getinfo(n);
        if(!ci) return;
        if(!ci->connected) { connects.removeobj(ci); return; }
        if(ci->privilege) setmaster(ci, false, "", NULL);
        if(smode) smode->leavegame(ci, true);
        updatetimeplayed(ci->state);
        savescore(ci);
        sendf(-1, CHAN_MESSAGES, "ri2", MSG_CLIENT_DISCONNECTED, n);
        clients.removeobj(ci);
        // Hands the player's bots to the remaining client with the fewest; if there is none they
        // stay without an owner until the bot check removes them.
        aiman::removeai(ci);
        ci->connected = false;
        bool humans = false;
        loopv(clients) if(clients[i]->state.aitype == 0) { humans = true; break; }
        if(!humans) noclients();
    }

    void localdisconnect(int n)
    {
        if(m_demo(gamemode)) enddemoplayback();
        clientdisconnect(n);
    }

    // Counts clients under optional filters. exclude leaves out one client number, and -1 leaves
    // out nobody. nospec drops spectators, except that priv keeps those who are local or
    // privileged. noai drops bots. So (-1, false, true, false) is the number of human connections,
    // spectators included.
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

    // Finds the score kept for an address and name. With insert set it returns the stored entry,
    // creating one if needed. Without it, a connected client of the same address and name is tried
    // first, which covers a player who returns while the old connection still exists. NULL means
    // no usable address or, when not inserting, no match.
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
                // The live score is copied into one static record, so the returned pointer holds
                // good only until the next such call; restorescore uses it at once.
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

    // Effectiveness per millisecond played. The divisor is at least 1, so a player with no time
    // yet does not divide by zero, and spectators get -1 to fall below those who play.
    static float rankof(clientinfo *ci)
    {
        if(ci->state.state == ES_SPECTATOR) return -1;
        return ci->state.effectiveness / max(ci->state.timeplayed, 1);
    }

    // Returns the highest-ranked client that has not been placed yet; autoteam marks the placed
    // ones with timeplayed -1. On equal ranks the earlier client wins. NULL, with rank left at -1,
    // means nobody remains, while a spectator can still be returned with rank -1.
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

    // Returns the bare name when it is unique, not empty and not a bot's. Otherwise the client
    // number is added, in round brackets for players and square ones for bots. The decorated text
    // lives in one of three static buffers used in turn, so three results can appear in one
    // message and a fourth call overwrites the first.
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

    // The first message to a new connection. It carries the client number and session id that the
    // client needs for its password digest, and a flag telling whether a server password is set at
    // all.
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

    int mastermode = MASTERMODE_OPEN, currentmaster = -1;
    vector<uint> allowedips;
    vector<gbaninfo> gbans;
    // a master's bans are capped: it is outside input
    enum { MAXGBANS = 4096 };

    // Digests the text "cn sessionid password"; client 3 in session 77 with password pw hashes "3
    // 77 pw". Server and client must build this string identically, spaces included. If hashing
    // fails the result is an empty string.
    void hashpassword(int cn, int sessionid, const char *pwd, char *result, int maxlen)
    {
        char buf[2 * sizeof(fixedstring)];
        formatstring(buf, "%d %d ", cn, sessionid);
        concatstring(buf, pwd, strlen(buf) + 260);
        if(!hashstring(buf, result, maxlen)) *result = '\0';
    }

    // given is the digest the client sent, not the password. The server makes the same digest from
    // its own copy and compares, so a digest made for one client number and session does not fit
    // another.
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

    // Reads up to four dotted parts into bytes laid out in memory in the order of the address. A
    // part that is no number leaves its byte and mask at 0 and so matches any value: 10.*.5 fixes
    // the first and third bytes. Missing parts at the end match anything too.
    void addgban(const char *text)
    {
        union { uchar b[4]; uint i; } ip, mask;
        ip.i = mask.i = 0;
        loopi(4)
        {
            char *end = NULL;
            int n = int(strtol(text, &end, 10));
            if(!end) break;
            // strtol leaves end at text when it finds no digits, which is how a wildcard part is
            // told from the number 0.
            if(end > text) { ip.b[i] = uchar(n); mask.b[i] = 0xFF; }
            text = end;
            while(*text && *text != '.') text++;
            if(!*text++) break;
        }
        gbaninfo &ban = gbans.add();
        ban.ip = ip.i;
        ban.mask = mask.i;
        // A new ban also applies to those already connected, except the local client and admins.
        // The loop runs backwards because a disconnect takes entries out of the list being walked.
        loopvrev(clients)
        {
            clientinfo *ci = clients[i];
            if(ci->local || ci->privilege >= PRIVILEGE_ADMIN) continue;
            if(checkgban(getclientip(ci->clientnum))) disconnect_client(ci->clientnum, DISC_IP_BANNED);
        }
    }

    // Gives 0 to admit or the reason to refuse, and the order sets the precedence. The local
    // client gets in first. When a server password is set, it alone decides and returns. The admin
    // password comes next, ahead of the full and ban tests, so an admin can enter a full server.
    // Bots are not counted towards the limit.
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
        // From private mode up, only addresses noted when the mode was set may connect.
        if(mastermode >= MASTERMODE_PRIVATE && allowedips.find(ip) < 0) return DISC_PRIVATE;
        return 0;
    }

    // Picks the team a newcomer should strengthen. Capture and flag modes compare the number of
    // players first and the summed rank second; other modes do it the other way round. With 3
    // against 2 players in a flag mode the smaller team is chosen. On a full tie both comparisons
    // fail and the answer is "evil".
    const char *chooseworstteam(const char *suggest, clientinfo *exclude)
    {
        (void)suggest;
        struct teamrank { const char *name; float rank; int clients; };
        teamrank teams[2] = { { "good", 0, 0 }, { "evil", 0, 0 } };
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(ci == exclude || ci->state.aitype != 0 || ci->state.state == ES_SPECTATOR || !ci->team[0]) continue;
            // Brings the playing time up to this moment first, since the rank divides by it.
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

    // The ammo one pickup gives for a gun, or 0 when no item in the table supplies it.
    static int itemadd(int gun)
    {
        loopi(int(sizeof(itemstats) / sizeof(itemstats[0]))) if(itemstats[i].kind == gun) return itemstats[i].amount;
        return 0;
    }

    // Gives a freshly reset player the weapons of the mode. A mode can carry several flags and the
    // first matching branch wins, so a flag mode with the insta flag gets the insta loadout and
    // not the one at the CTF branch. Branches that leave gunselect or ammo alone rely on the
    // values set by respawn.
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
            // Draws two different guns from 1 to 5, repeating the second draw until it differs
            // from the first. Each starts with one pickup's worth of ammo, doubled below when the
            // mode has no items to refill from.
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
        // Numbers the player's lives from 0 to 127 and then starts again. Hits and spawn
        // confirmations carry this number, so those meant for an earlier life no longer match and
        // are dropped.
        gs.lifesequence = (gs.lifesequence + 1) & 0x7F;
    }

    static void putstaterecord(packetbuf &p, const gamestate &gs)
    {
        game::putstate(p, gs.lifesequence, gs.health, gs.maxhealth, gs.armour, gs.armourtype, gs.gunselect, gs.ammo);
    }

    // Sends the new life to the owner, which for a bot is the client that runs it. The ammo goes
    // as one block from the shotgun to the pistol, so those gun numbers must stay contiguous. The
    // player is not alive yet: lastspawn now marks a spawn that waits for the client's MSG_SPAWN.
    void sendspawn(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        spawnstate(ci);
        sendf(ci->ownernum, CHAN_MESSAGES, "rii7v", MSG_SPAWN_STATE, ci->clientnum, gs.lifesequence, gs.health, gs.maxhealth,
              gs.armour, gs.armourtype, gs.gunselect, GUN_PISTOL - GUN_SHOTGUN + 1, &gs.ammo[GUN_SHOTGUN]);
        gs.lastspawn = lastmillis;
    }

    // A bot's record also names its owner, type and skill, and goes out under a different code.
    // The order of the fields is the wire format, and for bots it has to match the one reinitai
    // sends for the same message.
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
        // In edit mode a newcomer picks the map only when nobody else is there and it is not the
        // local client. Otherwise a running match is joined; a finished timed one lets the
        // newcomer choose, provided it could play and no other active human is present. A null
        // client, used for a demo's opening, falls through to hearing the map.
        if(m_edit(gamemode)) return !(clients.length() > 1 || (ci && ci->local));
        if(!smapname[0]) return true;
        if(!ci || !m_timed(gamemode) || (!interm && gamemillis < gamelimit)) return false;
        if(ci->state.state == ES_SPECTATOR && !ci->privilege && !ci->local) return false;
        return numclients(ci->clientnum, true, true, ci->privilege != 0) == 0;
    }

    // Writes everything a client needs to enter the game: map and mode, time, items, master, pause
    // state, its own team and spawn, then the other players and the mode's objects.
    // setupdemorecord calls it with a null ci, which leaves out the personal part, so every use of
    // ci below must allow for that.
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
                // Zero stands for a finished match, so a running one reports at least 1: with 400
                // ms left the division gives 0 and max raises it.
                putint(p, interm || gamemillis >= gamelimit ? 0 : max((gamelimit - gamemillis) / 1000, 1));
            }
            if(!notgotitems) putspawneditems(p);
        }
        clientinfo *master = currentmaster >= 0 ? getinfo(currentmaster) : NULL;
        if(master || mastermode != MASTERMODE_OPEN)
        {
            putint(p, MSG_CURRENT_MASTER);
            putint(p, master ? currentmaster : -1);
            putint(p, master ? master->privilege : 0);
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
                    // The newcomer learns of this from its own welcome, so the broadcast leaves it
                    // out; the same holds for the forced death below.
                    sendf(-1, CHAN_MESSAGES, "ri3x", MSG_SPECTATOR, ci->clientnum, 1, ci->clientnum);
                }
                else if(smode && !smode->canspawn(ci, true))
                {
                    ci->state.state = ES_DEAD;
                    putint(p, MSG_FORCE_DEATH);
                    putint(p, ci->clientnum);
                    sendf(-1, CHAN_MESSAGES, "ri2x", MSG_FORCE_DEATH, ci->clientnum, ci->clientnum);
                }
                else
                {
                    spawnstate(ci);
                    putint(p, MSG_SPAWN_STATE);
                    putint(p, ci->clientnum);
                    putstaterecord(p, ci->state);
                    // Later code tests just the sign of lastspawn, so a time that is not negative
                    // is enough to mark a spawn awaiting confirmation.
                    ci->state.lastspawn = gamemillis;
                }
            }
            // With nobody else on the server there are no states or names to list, so the packet
            // ends with the mode's objects.
            if(clients.length() < 2)
            {
                if(smode) smode->initclient(ci, p, true);
                return CHAN_MESSAGES;
            }
        }
        // A list of player states, each beginning with its client number and the whole ended by
        // -1. The names follow separately, because welcomeinitclient writes them as messages of
        // their own.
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
        if(smode) smode->initclient(ci, p, true);
        return CHAN_MESSAGES;
    }

    void sendwelcome(clientinfo *ci)
    {
        packetbuf p(5000, ENET_PACKET_FLAG_RELIABLE);
        int chan = welcomepacket(p, ci);
        sendpacket(ci->clientnum, chan, p.finalize());
    }

    // Sends one player's state in the same layout as the list in the welcome: a single entry
    // followed by the closing -1. Restored scores and bots set up again use it.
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
    // One broadcast's bytes. Packets point straight into these two vectors instead of copying
    // them, so the object has to outlive every packet made from it; uses counts those packets.
    // After the sends begin the vectors must not grow, since that could move their storage.
    struct worldstate
    {
        int uses;
        vector<uchar> positions, messages;
    };
    static vector<worldstate *> worldstates;
    bool reliablemessages = false;
    static enet_uint32 lastsend = 0;

    // ENet calls this when it frees a packet. The packet carries no pointer to its worldstate, so
    // the owner is found by checking whose buffers contain the data address. When the last packet
    // of a worldstate goes, the object is deleted and leaves the list.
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

    // Moves a client's pending position and messages into the shared buffers and remembers where
    // they went, so that sendslice can leave them out for that same client. -1 means it
    // contributed nothing. Messages are wrapped with the sender's number and length, so receivers
    // know who spoke.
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

    // Joins a bot's range to its owner's, so the owner does not get its own bots' data back. This
    // works because the bots are appended directly after their owner: 40 bytes at 0 and a bot's 30
    // at 40 become offset 0, length 70. An owner with no data of its own takes over the bot's
    // range.
    static void mergerange(int &off, int &len, int boff, int blen)
    {
        if(boff < 0) return;
        if(off < 0) { off = boff; len = blen; }
        else len += blen;
    }

    // Sends a client everything but its own part without copying. The buffer holds the data twice,
    // so the slice starts just behind the client's part and runs on into the second copy. With 100
    // bytes in total and its own 20 at offset 30, it starts at 50 with size 80, covering 50 to 99
    // and then 0 to 29.
    static void sendslice(worldstate &ws, vector<uchar> &buf, int total, int off, int len, int cn, int chan, int flags)
    {
        if(total <= 0) return;
        int start = 0, size = total;
        if(off >= 0) { start = off + len; size = total - len; }
        if(size <= 0) return;
        ENetPacket *packet = enet_packet_create(&buf[start], size, flags | ENET_PACKET_FLAG_NO_ALLOCATE);
        sendpacket(cn, chan, packet);
        // A reference count of 0 means that nothing queued the packet, so it is destroyed here and
        // not counted. Otherwise ENet owns it, and the callback lowers the count once it is done.
        if(packet->referenceCount)
        {
            ws.uses++;
            packet->freeCallback = cleanworldstate;
        }
        else enet_packet_destroy(packet);
    }

    // Collects what clients sent since the last broadcast, doubles both buffers and gives each
    // human client its slice. Bots are gathered with their owner and receive nothing themselves.
    // The recording is fed before the doubling, so a demo gets the data once. It returns true if
    // some packet is still held by ENet.
    static bool buildworldstate()
    {
        worldstate *ws = new worldstate;
        ws->uses = 0;
        loopv(clients)
        {
            clientinfo &ci = *clients[i];
            if(ci.state.aitype != 0) continue;
            // Starts a new message budget for the client, the one that checktype counts against.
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

    // Runs a broadcast about every 33 ms, or at once when forced. Without remote clients it still
    // runs while a demo records, as the recording is fed from the broadcast.
    bool sendpackets(bool force)
    {
        if(clients.empty() || (!hasnonlocalclients() && !demorecording())) return false;
        enet_uint32 elapsed = enet_time_get() - lastsend;
        if(elapsed < 33 && !force) return false;
        bool flush = buildworldstate();
        // Advances the clock by whole steps of 33 and keeps the remainder, so the average rate
        // does not drift: after 70 ms it moves on by 66 and 4 carry over. A forced send after 10
        // ms does not move it at all.
        lastsend += elapsed - elapsed % 33;
        return flush;
    }
}

// ---- privileges, master modes and authentication --------------------------------------

namespace server
{
    uint nextauthreq = 0;

    enum { MASTERMASK_PLAINCLAIM = 0x1000 };

    const char *privname(int type)
    {
        switch(type)
        {
            case PRIVILEGE_MASTER: return "master";
            case PRIVILEGE_ADMIN: return "admin";
        }
        return "unknown";
    }

    // These three helpers are the rights checks used below. The local client counts as privileged
    // and as admin whatever its privilege field says, so comparing that field alone gives a
    // different answer for it.
    static bool privileged(const clientinfo *ci) { return ci->local || ci->privilege > PRIVILEGE_NONE; }
    static bool isadmin(const clientinfo *ci) { return ci->local || ci->privilege >= PRIVILEGE_ADMIN; }
    static bool plainspectator(const clientinfo *ci) { return ci->state.state == ES_SPECTATOR && !privileged(ci); }

    static void tellclient(int cn, const char *text) { sendf(cn, CHAN_MESSAGES, "ris", MSG_SERVER_MESSAGE, text); }

    // An unchanged state returns at once, so clients are told only of real changes.
    void pausegame(bool val)
    {
        if(gamepaused == val) return;
        gamepaused = val;
        sendf(-1, CHAN_MESSAGES, "ri2", MSG_PAUSE_GAME, gamepaused ? 1 : 0);
    }

    // The privilege has to be cleared before the test below: a spectator may host bots only while
    // privileged, so one who loses the privilege hands its bots on. Players who are in the game
    // keep theirs.
    void revokemaster(clientinfo *ci)
    {
        ci->privilege = PRIVILEGE_NONE;
        if(ci->state.state == ES_SPECTATOR && !ci->local) aiman::removeai(ci);
    }

    // the admin password is a login: one check a second per connection, so it cannot be guessed at packet rate
    static bool admincheck(clientinfo *ci, const char *pass, bool &limited)
    {
        limited = false;
        if(!adminpass[0] || !pass[0]) return false;
        // A lastpasscheck of -1 lets the first attempt through. limited tells the caller that
        // nothing was checked, so setmaster drops the request instead of treating the password as
        // wrong.
        if(ci->lastpasscheck >= 0 && totalmillis - ci->lastpasscheck < 1000) { limited = true; return false; }
        ci->lastpasscheck = totalmillis;
        return checkpassword(ci, adminpass, pass);
    }

    // Handles claiming and giving up master. A claim takes one of three routes: the right admin
    // password makes an admin, a non-null authname makes a master confirmed by the master server,
    // and a plain claim makes a master if the server allows it. A change that succeeds resets the
    // master mode and is broadcast; refusals leave everything as it was.
    void setmaster(clientinfo *ci, bool val, const char *pass, const char *authname)
    {
        if(authname && !val) return;
        const char *name = "";
        if(val)
        {
            bool limited = false, haspass = admincheck(ci, pass, limited);
            if(limited) return;
            if(ci->privilege)
            {
                // Someone who already has a privilege gets further only if the level would change.
                // A master with the right password rises to admin, and an admin who claims without
                // it steps down to master. Without an admin password there is no other level to
                // move to.
                if(!adminpass[0] || haspass == (ci->privilege >= PRIVILEGE_ADMIN)) return;
            }
            else if(ci->state.state == ES_SPECTATOR && !ci->local && !haspass && !authname) return;
            if(haspass)
            {
                loopv(clients) if(clients[i] != ci && clients[i]->privilege) clients[i]->privilege = PRIVILEGE_NONE;
                ci->privilege = PRIVILEGE_ADMIN;
            }
            else if(authname)
            {
                // An authenticated claim gives way to an admin but displaces a plain master. The
                // test runs over everyone before anyone is demoted, so a refusal has no side
                // effects.
                loopv(clients) if(clients[i] != ci && clients[i]->privilege >= PRIVILEGE_ADMIN) return;
                loopv(clients) if(clients[i] != ci && clients[i]->privilege) revokemaster(clients[i]);
                ci->privilege = PRIVILEGE_MASTER;
            }
            else
            {
                // A plain claim fails while another client holds a privilege, except that the
                // local client may claim over a master. No displaced client is demoted in this
                // loop.
                loopv(clients)
                {
                    clientinfo *oi = clients[i];
                    if(oi != ci && oi->privilege && !(ci->local && oi->privilege == PRIVILEGE_MASTER)) return;
                }
                if(!(mastermask & MASTERMASK_PLAINCLAIM) && !ci->local && !ci->privilege)
                {
                    tellclient(ci->clientnum, "This server requires you to use the \"/auth\" command to gain master.");
                    return;
                }
                ci->privilege = PRIVILEGE_MASTER;
            }
            name = privname(ci->privilege);
        }
        else
        {
            if(!ci->privilege) return;
            name = privname(ci->privilege);
            revokemaster(ci);
        }
        // A change of master opens the server again and forgets the addresses admitted for private
        // mode, so the previous master's restrictions do not outlive it.
        mastermode = MASTERMODE_OPEN;
        allowedips.shrink(0);
        fixedstring msg;
        if(val && authname) formatstring(msg, "%s claimed %s as '\fs\f5%s\fr'", colorname(ci), name, authname);
        else formatstring(msg, "%s %s %s", colorname(ci), val ? "claimed" : "relinquished", name);
        sendservmsg(msg);
        currentmaster = val ? ci->clientnum : -1;
        sendf(-1, CHAN_MESSAGES, "ri4", MSG_CURRENT_MASTER, currentmaster, val ? ci->privilege : 0, mastermode);
        // Only an admin can pause or resume by request, so a paused game with no admin left could
        // not be resumed by a player; it is released here.
        if(gamepaused)
        {
            bool admins = false;
            loopv(clients) if(isadmin(clients[i])) { admins = true; break; }
            if(!admins) pausegame(false);
        }
    }

    // Finds the client waiting on a request id. 0 means that no request is pending, and many
    // clients hold that value, so callers must rule out 0 first.
    clientinfo *findauth(uint id)
    {
        loopv(clients) if(clients[i]->authreq == id) return clients[i];
        return NULL;
    }

    // Hands out ids from 1 up and skips 0 when the counter wraps, because an authreq of 0 means
    // idle.
    static uint newauthreq()
    {
        if(!nextauthreq) nextauthreq = 1;
        return nextauthreq++;
    }

    // Starts authentication: the name goes to the master server, whose challenge authchallenged
    // passes to the client, and the client's reply returns through answerchallenge. A new attempt
    // takes a new id, so answers to an earlier one no longer find this client. An id is kept only
    // if the request could be sent.
    void tryauth(clientinfo *ci, const char *user)
    {
        // without whitespace: a newline in the name would start a line of its own to the master
        filtertext(ci->authname, user, false, 100);
        ci->authreq = 0;
        if(!ci->authname[0]) return;
        ci->authreq = newauthreq();
        fixedstring line;
        formatstring(line, "reqauth %u %s\n", ci->authreq, ci->authname);
        if(!requestmaster(line))
        {
            ci->authreq = 0;
            tellclient(ci->clientnum, "not connected to authentication server");
        }
    }

    // Only the answer to the client's current request is passed on. It is cut at the first
    // character that is not a hex digit, so the line to the master server stays one line: 12ab
    // followed by a newline and more text becomes 12ab.
    void answerchallenge(clientinfo *ci, uint id, char *answer)
    {
        if(!id || ci->authreq != id) return;
        answer[strspn(answer, "0123456789abcdefABCDEF")] = '\0';
        fixedstring line;
        formatstring(line, "confauth %u %s\n", id, answer);
        if(!requestmaster(line))
        {
            ci->authreq = 0;
            tellclient(ci->clientnum, "not connected to authentication server");
        }
    }

    void authchallenged(uint id, const char *challenge)
    {
        clientinfo *ci = id ? findauth(id) : NULL;
        if(ci) sendf(ci->clientnum, CHAN_MESSAGES, "risis", MSG_AUTH_CHALLENGE, "", id, challenge);
    }

    // The id is cleared before the claim, so the same success message cannot act twice. An empty
    // password makes setmaster take the authenticated route.
    void authsucceeded(uint id)
    {
        clientinfo *ci = id ? findauth(id) : NULL;
        if(!ci) return;
        ci->authreq = 0;
        setmaster(ci, true, "", ci->authname);
    }

    void authfailed(uint id)
    {
        clientinfo *ci = id ? findauth(id) : NULL;
        if(ci) ci->authreq = 0;
    }

    // the id, then one word of at most MAXSTRLEN - 1 characters: a longer word is ignored
    static bool masterword(const char *args, bool withid, uint &id, char *word)
    {
        if(withid)
        {
            char *end = NULL;
            // strtoul would accept leading spaces and a sign, so the first character must be a
            // digit already.
            if(!isdigit(uchar(*args))) return false;
            unsigned long n = strtoul(args, &end, 10);
            // Where unsigned long is wider than 32 bits, a larger number would otherwise be cut to
            // a valid-looking id that belongs to another request.
            if(n > 0xFFFFFFFFUL) return false;
            id = uint(n);
            args = end;
            if(!word) return true;
            while(*args && isspace(uchar(*args))) args++;
        }
        size_t len = strcspn(args, " \t\r\n\v\f");
        if(!len || len >= MAXSTRLEN) return false;
        memcpy(word, args, len);
        word[len] = '\0';
        return true;
    }

    // cmd need not end at cmdlen, so a command matches only when both its length and its
    // characters agree; a longer word starting with addgban is not taken for it. Unknown commands
    // and arguments that cannot be parsed are ignored.
    void processmasterinput(const char *cmd, int cmdlen, const char *args)
    {
        uint id = 0;
        fixedstring word;
        auto is = [&](const char *name) { return cmdlen == int(strlen(name)) && !strncmp(cmd, name, size_t(cmdlen)); };
        if(is("failauth")) { if(masterword(args, true, id, NULL)) authfailed(id); }
        else if(is("succauth")) { if(masterword(args, true, id, NULL)) authsucceeded(id); }
        else if(is("chalauth")) { if(masterword(args, true, id, word)) authchallenged(id, word); }
        else if(is("addgban")) { if(gbans.length() < MAXGBANS && masterword(args, false, id, word)) addgban(word); }
        else if(is("cleargbans")) cleargbans();
    }

    // Requests still open can no longer be answered, so each waiting client is told and its id
    // cleared. Clients with no open request hear nothing.
    void masterdisconnected()
    {
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(!ci->authreq) continue;
            ci->authreq = 0;
            tellclient(ci->clientnum, "not connected to authentication server");
        }
    }

    // Below admin, a mode needs its bit in mastermask: mode 2 tests bit 4. Setting a mode rebuilds
    // the list of admitted addresses. From private mode up it is filled with those connected now,
    // so they can leave and return, while in lower modes it stays empty.
    static void setmastermode(clientinfo *ci, int mode)
    {
        if(!privileged(ci) || mode < MASTERMODE_OPEN || mode > MASTERMODE_PRIVATE) return;
        if(!isadmin(ci) && !(mastermask & (1 << mode)))
        {
            fixedstring msg;
            formatstring(msg, "mastermode %d is disabled on this server", mode);
            tellclient(ci->clientnum, msg);
            return;
        }
        mastermode = mode;
        allowedips.shrink(0);
        if(mode >= MASTERMODE_PRIVATE) loopv(clients)
        {
            uint ip = getclientip(clients[i]->clientnum);
            if(ip) allowedips.add(ip);
        }
        sendf(-1, CHAN_MESSAGES, "ri2", MSG_MASTER_MODE, mastermode);
    }

    // Bans the address and then disconnects the player. Bots, numbered from 128, and the local
    // client cannot be kicked. The address also leaves the admitted list. Appending keeps the bans
    // in order of time, and serverupdate depends on that when it expires them from the front.
    static void kick(clientinfo *ci, int victim)
    {
        if(!privileged(ci) || victim == ci->clientnum || victim >= 128) return;
        clientinfo *vi = getinfo(victim);
        if(!vi || !vi->connected || vi->local) return;
        uint ip = getclientip(victim);
        ban &b = bannedips.add();
        b.time = totalmillis;
        b.ip = ip;
        allowedips.removeobj(ip);
        disconnect_client(victim, DISC_KICKED);
    }

    // A privileged client may move anybody. Others may move just themselves: out of the game
    // whenever they like, but back in only up to veto mode, so a locked game stays locked. Bots
    // cannot be addressed, and asking for the state already held does nothing.
    static void setspectator(clientinfo *ci, int cn, bool val)
    {
        if(!privileged(ci) && !(cn == ci->clientnum && (ci->state.state != ES_SPECTATOR || mastermode <= MASTERMODE_VETO))) return;
        clientinfo *spinfo = cn < 128 ? getinfo(cn) : NULL;
        if(!spinfo || !spinfo->connected || (spinfo->state.state == ES_SPECTATOR) == val) return;
        if(!val)
        {
            spinfo->state.state = ES_DEAD;
            spinfo->state.respawn();
            // Restarts the clock on return, so time spent watching does not count as time played
            // and does not lower the rank.
            spinfo->state.lasttimeplayed = lastmillis;
            aiman::addclient(spinfo);
            if(spinfo->clientmap[0] || spinfo->mapcrc) checkmaps(-1);
            sendf(-1, CHAN_MESSAGES, "ri", MSG_MAP_RELOAD);
            sendf(-1, CHAN_MESSAGES, "ri3", MSG_SPECTATOR, cn, 0);
            if(mapreload && !spinfo->privilege && !spinfo->local) sendf(cn, CHAN_MESSAGES, "ri", MSG_MAP_RELOAD);
            return;
        }
        // A living player dies first, while the state is still alive, so that the mode sees a
        // normal death. Only then does the record become a spectator, its playing time is closed
        // and, unless privileged, its bots are handed over.
        if(spinfo->state.state == ES_ALIVE) suicide(spinfo);
        if(smode) smode->leavegame(spinfo);
        spinfo->state.state = ES_SPECTATOR;
        spinfo->state.timeplayed += lastmillis - spinfo->state.lasttimeplayed;
        if(!spinfo->local && !spinfo->privilege) aiman::removeai(spinfo);
        sendf(-1, CHAN_MESSAGES, "ri3", MSG_SPECTATOR, cn, 1);
    }

    // Changes another client's team for a privileged one. If the mode refuses, the record is left
    // alone, and the broadcast sends the team held now. The limit of 5 is four characters and the
    // terminator.
    static void setteam(clientinfo *ci, int cn, const char *team)
    {
        if(!privileged(ci)) return;
        clientinfo *wi = getinfo(cn);
        if(!wi || !wi->connected || !strcmp(wi->team, team)) return;
        if(!smode || smode->canchangeteam(wi, wi->team, team))
        {
            if(wi->state.state == ES_ALIVE) suicide(wi);
            copystring(wi->team, team, 5);
        }
        aiman::changeteam(wi);
        sendf(-1, CHAN_MESSAGES, "riisi", MSG_SET_TEAM, cn, wi->team, 1);
    }

    // a player's own team change; the server decides and tells everybody
    static void switchteam(clientinfo *ci, const char *team)
    {
        // Nothing happens when the team is the same, the mode has no teams or the mode refuses the
        // name. A living player dies before the team changes, so the death is dealt with under the
        // old team.
        if(!strcmp(ci->team, team) || !m_teammode(gamemode) || (smode && !smode->canchangeteam(ci, ci->team, team))) return;
        if(ci->state.state == ES_ALIVE) suicide(ci);
        copystring(ci->team, team, 5);
        if(ci->state.aitype == 0) aiman::dorefresh = true;
        sendf(-1, CHAN_MESSAGES, "riisi", MSG_SET_TEAM, ci->clientnum, ci->team, ci->state.state == ES_SPECTATOR ? -1 : 0);
    }

    // the administration, authentication and bot requests; each is read whole before its right is checked
    static void adminmessage(int type, clientinfo *ci, packetbuf &p)
    {
        static char text[5000], extra[5000];
        switch(type)
        {
            case MSG_MASTER_MODE: setmastermode(ci, getint(p)); break;
            case MSG_KICK: kick(ci, getint(p)); break;
            case MSG_CLEAR_BANS:
                if(!privileged(ci)) break;
                bannedips.shrink(0);
                sendservmsg("cleared all bans");
                break;
            case MSG_SPECTATOR:
            {
                int cn = getint(p), val = getint(p);
                setspectator(ci, cn, val != 0);
                break;
            }
            case MSG_SET_MASTER:
            {
                int val = getint(p);
                getstring(text, p, int(sizeof(text)));
                // A message cut short could hold half a password, so nothing is acted on once the
                // packet has been read past its end. The other text requests here check the same.
                if(!p.overread()) setmaster(ci, val != 0, text, NULL);
                break;
            }
            case MSG_SET_TEAM:
            {
                int cn = getint(p);
                getstring(text, p, int(sizeof(text)));
                filtertext(text, text, false, 4);
                if(!p.overread()) setteam(ci, cn, text);
                break;
            }
            case MSG_PAUSE_GAME:
            {
                int val = getint(p);
                if(isadmin(ci)) pausegame(val > 0);
                break;
            }
            case MSG_AUTH_TRY:
                getstring(text, p, 260);
                getstring(extra, p, 260);
                if(!p.overread() && !text[0]) tryauth(ci, extra);
                break;
            case MSG_AUTH_ANSWER:
            {
                getstring(text, p, 260);
                uint id = uint(getint(p));
                getstring(extra, p, 260);
                if(!p.overread() && !text[0]) answerchallenge(ci, id, extra);
                break;
            }
            case MSG_ADD_BOT: aiman::reqadd(ci, getint(p)); break;
            case MSG_DELETE_BOT: aiman::reqdel(ci); break;
            case MSG_BOT_LIMIT: aiman::setbotlimit(ci, getint(p)); break;
            case MSG_BOT_BALANCE: aiman::setbotbalance(ci, getint(p) != 0); break;
        }
    }
}

// ---- map votes, map checks and the coop-edit map store ----------------------------------

namespace server
{
    // The last map uploaded in coop editing, kept as an open temporary file until an upload
    // replaces or clears it. NULL means there is nothing to send.
    static stream *mapdata = NULL;

    struct crcinfo
    {
        int crc, matches;

        static bool compare(const crcinfo &x, const crcinfo &y) { return x.matches > y.matches; }
    };

    // every client opens "<name>.ogz" and runs "<name>.cfg" of the name it is told
    bool validmapname(const char *name)
    {
        // Refuses parent directories, absolute paths, backslashes and colons, so the name stays
        // below the map directory on each platform's path rules. An empty name passes, and callers
        // that need a map test for it themselves.
        return !strstr(name, "..") && name[0] != '/' && !strchr(name, '\\') && !strchr(name, ':');
    }

    static bool eligiblevoter(const clientinfo *ci) { return ci->state.aitype == 0 && !plainspectator(ci); }

    // Counts the votes of humans who may play. Normally a choice needs more than half of the
    // eligible voters, cast or not: 3 of 5, and also 3 of 4. With force set, at the end of an
    // intermission, two votes are enough, and without a winner the clients are asked to choose.
    void checkvotes(bool force)
    {
        struct tally { const char *map; int mode, count; };
        static vector<tally> tallies;
        tallies.setsize(0);
        int maxvotes = 0;
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(!eligiblevoter(ci)) continue;
            maxvotes++;
            if(!ci->mapvote[0]) continue;
            tally *t = NULL;
            // A vote is the pair of map and mode, so the same map in two modes makes two entries.
            // The entries point at names inside the client records and are good only until a map
            // change clears those.
            loopvj(tallies) if(tallies[j].mode == ci->modevote && !strcmp(tallies[j].map, ci->mapvote)) { t = &tallies[j]; break; }
            if(!t)
            {
                t = &tallies.add();
                t->map = ci->mapvote;
                t->mode = ci->modevote;
                t->count = 0;
            }
            t->count++;
        }
        tally *best = NULL;
        // A later entry with an equal count replaces the current best on a random bit, so a tie is
        // not settled by joining order alone.
        loopv(tallies) if(!best || tallies[i].count > best->count || (tallies[i].count == best->count && (randomMT() & 1))) best = &tallies[i];
        if(!force && (!best || best->count <= maxvotes / 2)) return;
        enddemorecord();
        if(best && best->count > (force ? 1 : maxvotes / 2))
        {
            sendservmsg(force ? "vote passed by default" : "vote passed by majority");
            // the vote's text lives in a client record that the change resets
            fixedstring map;
            copystring(map, best->map);
            int mode = best->mode;
            sendf(-1, CHAN_MESSAGES, "risii", MSG_MAP_CHANGE, map, mode, 1);
            changemap(map, mode);
        }
        else
        {
            // From here until the next map change, the first valid request from a client that may
            // play takes effect at once, without a vote.
            mapreload = true;
            if(clients.length()) sendf(-1, CHAN_MESSAGES, "ri", MSG_MAP_RELOAD);
        }
    }

    // Stores a client's choice and, with an empty map name, withdraws it. The local client, a
    // server waiting for a map, or a privileged client in veto mode or above changes the map
    // directly. Everyone else's choice is announced as a suggestion and counted. Remote clients
    // cannot ask for modes that are not multiplayer.
    void vote(const char *map, int mode, int sender)
    {
        clientinfo *ci = getinfo(sender);
        if(!ci) return;
        if(map[0] && !validmapname(map)) return;
        if(!ci->local)
        {
            if(plainspectator(ci)) return;
            if(!m_multiplayer(mode)) return;
        }
        copystring(ci->mapvote, map);
        ci->modevote = mode;
        if(!ci->mapvote[0]) return;
        bool vetoed = ci->privilege && mastermode >= MASTERMODE_VETO;
        if(ci->local || mapreload || vetoed)
        {
            enddemorecord();
            if(!(ci->local && !hasnonlocalclients()) && !mapreload)
            {
                fixedstring text;
                formatstring(text, "%s forced %s on map %s", vetoed ? privname(ci->privilege) : "local player", modename(mode), map);
                sendservmsg(text);
            }
            fixedstring name;
            copystring(name, map);
            sendf(-1, CHAN_MESSAGES, "risii", MSG_MAP_CHANGE, name, mode, 1);
            changemap(name, mode);
            return;
        }
        fixedstring text;
        formatstring(text, "%s suggests %s on map %s (select map to vote)", colorname(ci), modename(mode), map);
        sendservmsg(text);
        checkvotes(false);
    }

    static bool mapplayer(const clientinfo *ci) { return ci->state.aitype == 0 && ci->state.state != ES_SPECTATOR; }

    static void namemodified(clientinfo *ci, int req)
    {
        fixedstring msg;
        formatstring(msg, "%s has modified map \"%s\"", colorname(ci), smapname);
        sendf(req, CHAN_MESSAGES, "ris", MSG_SERVER_MESSAGE, msg);
        // The automatic check reports a player once per map, and the mark is cleared by the map
        // change. A check requested by one client does not set it.
        if(req < 0) ci->warned = true;
    }

    // Compares the map checksums of the players. With req at -1 the findings go to everybody,
    // otherwise to the client who asked. Checksums are grouped by value with their number of
    // holders, and those outside the largest group are reported as modified.
    void checkmaps(int req)
    {
        if(m_edit(gamemode) || !smapname[0]) return;
        static vector<crcinfo> crcs;
        crcs.setsize(0);
        int total = 0, unsent = 0;
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(!mapplayer(ci)) continue;
            total++;
            if(!ci->clientmap[0])
            {
                if(!ci->mapcrc) unsent++;
                continue;
            }
            crcinfo *match = NULL;
            loopvj(crcs) if(crcs[j].crc == ci->mapcrc) { match = &crcs[j]; break; }
            if(match) match->matches++;
            else
            {
                crcinfo &c = crcs.add();
                c.crc = ci->mapcrc;
                c.matches = 1;
            }
        }
        // Waits until enough players have answered: all of them up to four, and four in a larger
        // game. With 6 players of whom 3 have not answered, 3 is below 4 and nothing is judged
        // yet.
        if(total - unsent < min(total, 4)) return;
        crcs.sort(crcinfo::compare);
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            // A negative mapcrc is set when a player spawns without having reported a map, so this
            // loop names players whose checksum never came.
            if(!mapplayer(ci) || ci->clientmap[0] || ci->mapcrc >= 0 || (req < 0 && ci->warned)) continue;
            namemodified(ci, req);
        }
        if(crcs.length() >= 2) loopv(crcs)
        {
            const crcinfo &info = crcs[i];
            // The largest group passes as the real map only if it is larger than the second. With
            // groups of 3 and 1 just the single player is named; with 2 and 2 neither side is
            // known to be right, so all four are.
            if(!i && info.matches > crcs[1].matches) continue;
            loopvj(clients)
            {
                clientinfo *ci = clients[j];
                if(!mapplayer(ci) || !ci->clientmap[0] || ci->mapcrc != info.crc || (req < 0 && ci->warned)) continue;
                namemodified(ci, req);
            }
        }
    }

    // Accepts a checksum only for the map being played. A report for some other map clears the
    // earlier one, but the -1 of a player who spawned without reporting stays, since the last
    // branch resets positive values alone. For an unnamed map 1 is stored as a value that counts
    // as answered.
    static void reportmap(clientinfo *ci, const char *map, int crc)
    {
        if(!strcmp(map, smapname))
        {
            copystring(ci->clientmap, map);
            ci->mapcrc = map[0] ? crc : 1;
            checkmaps(-1);
        }
        else if(ci->clientmap[0])
        {
            ci->clientmap[0] = '\0';
            ci->mapcrc = 0;
        }
        else if(ci->mapcrc > 0) ci->mapcrc = 0;
    }

    // Takes an uploaded map in edit mode, up to 1 MiB. The former upload is dropped before the new
    // one is stored, so a zero length, or a temporary file that cannot be opened, leaves the
    // server without a map to send.
    void receivefile(int sender, uchar *data, int len)
    {
        if(!m_edit(gamemode) || len < 0 || len > 1024 * 1024) return;
        clientinfo *ci = getinfo(sender);
        if(!ci || plainspectator(ci)) return;
        if(mapdata) { delete mapdata; mapdata = NULL; }
        if(!len) return;
        mapdata = opentempfile("mapdata", "w+b");
        if(!mapdata)
        {
            tellclient(sender, "failed to open temporary file for map");
            return;
        }
        mapdata->write(data, len);
        fixedstring msg;
        formatstring(msg, "[%s uploaded map to server, \"/getmap\" to receive it]", colorname(ci));
        sendservmsg(msg);
    }

    // The number of owners that fit the clipboardsheld bits, in words of 32. Owner 37 is bit 5 of
    // word 1. Owners outside the range must not be used as an index, so both users of the bits
    // test for it.
    enum { CLIPBOARDOWNERS = 4 * 32 };

    static bool holdsclipboard(const clientinfo &e, int owner)
    {
        return uint(owner) < CLIPBOARDOWNERS && (e.clipboardsheld[owner >> 5] & (1u << (owner & 31)));
    }

    // a client that gets a map after a copy lacks that clipboard, until it is sent the stored one once;
    // a copy later than the map is seen by the client itself
    static void needsclipboards(clientinfo *ci)
    {
        ci->needclipboard = totalmillis;
        memset(ci->clipboardsheld, 0, sizeof(ci->clipboardsheld));
    }

    // Gives up the record's own reference. The packet is destroyed only if ENet has none left in
    // its queues, and the pointer is cleared so that the destructor does not release it again.
    static void releaseclipboard(clientinfo *ci)
    {
        if(ci->clipboard && --ci->clipboard->referenceCount <= 0) enet_packet_destroy(ci->clipboard);
        ci->clipboard = NULL;
    }

    // Before a paste is relayed, the stored clipboard goes to those who got their map after the
    // copy. A negative difference means the map came before the copy, so that client followed the
    // copy itself. Bots and the owner are skipped.
    void sendclipboard(clientinfo *ci)
    {
        if(!ci->lastclipboard || !ci->clipboard || uint(ci->clientnum) >= CLIPBOARDOWNERS) return;
        bool flushed = false;
        loopv(clients)
        {
            clientinfo &e = *clients[i];
            if(e.clientnum == ci->clientnum || e.state.aitype != 0 || e.needclipboard - ci->lastclipboard < 0) continue;
            // once: else every paste sends it again, and the peer unpacks and pastes it again
            if(holdsclipboard(e, ci->clientnum)) continue;
            // what is queued for the peer must go before the clipboard, the paste after it; the flush
            // spends the packet's reliable mark, which the paste and the rest of the packet still need
            if(!flushed)
            {
                bool reliable = reliablemessages;
                flushserver(true);
                reliablemessages = reliable;
                flushed = true;
            }
            sendpacket(e.clientnum, CHAN_MESSAGES, ci->clipboard);
            e.clipboardsheld[ci->clientnum >> 5] |= 1u << (ci->clientnum & 31);
        }
    }

    // Builds the clipboard message once and keeps it for later pastes. A spectator's data is read
    // past but not stored. A size that is not positive or is above 64 KiB is also read past, and
    // the stored clipboard is then empty.
    static void storeclipboard(clientinfo *ci, packetbuf &p)
    {
        int unpacklen = getint(p), packlen = getint(p);
        releaseclipboard(ci);
        if(ci->state.state == ES_SPECTATOR)
        {
            if(packlen > 0) p.subbuf(packlen);
            return;
        }
        if(packlen <= 0 || packlen > (1 << 16) || unpacklen <= 0)
        {
            if(packlen > 0) p.subbuf(packlen);
            packlen = unpacklen = 0;
        }
        packetbuf q(32 + packlen, ENET_PACKET_FLAG_RELIABLE);
        putint(q, MSG_CLIPBOARD);
        putint(q, ci->clientnum);
        putint(q, unpacklen);
        putint(q, packlen);
        if(packlen > 0)
        {
            // a cut message keeps what came; the sender is dropped for the over-read
            int have = min(packlen, p.remaining());
            q.put(&p.buf[p.len], have);
            p.len += have;
            if(have < packlen) p.forceoverread();
        }
        ci->clipboard = q.finalize();
        // The record's own reference keeps ENet from freeing the packet after a send, so the same
        // packet can be sent again for a later paste.
        ci->clipboard->referenceCount++;
    }

    static void editrelay(clientinfo *to, const packetbuf &p, int start)
    {
        if(to && (!to->local || demorecording() || hasnonlocalclients())) to->messages.put(&p.buf[start], p.len - start);
    }

    // Entering remembers whether the player was alive or dead, and leaving restores it. The mode
    // is told before the state becomes editing, because its leave handler acts only on living
    // players. Pending events and projectiles are dropped, so a shot fired earlier cannot score
    // from edit mode.
    static void editmode(clientinfo *ci, bool on, packetbuf &p, int start)
    {
        if(!ci->local && !m_edit(gamemode)) return;
        if(on)
        {
            if(ci->state.state != ES_ALIVE && ci->state.state != ES_DEAD) return;
            if(smode) smode->leavegame(ci);
            ci->state.editstate = ci->state.state;
            ci->state.state = ES_EDITING;
            ci->events.deletecontents();
            ci->state.rockets.reset();
            ci->state.grenades.reset();
        }
        else
        {
            if(ci->state.state != ES_EDITING) return;
            ci->state.state = ci->state.editstate;
            // told after the state is back, so a player who was alive counts again
            if(smode) smode->entergame(ci);
        }
        editrelay(ci, p, start);
    }

    // coop-edit traffic, relayed into the record of the client it speaks for
    static void editmessage(int type, clientinfo *ci, clientinfo *cq, packetbuf &p, int start)
    {
        static char text[5000];
        switch(type)
        {
            case MSG_EDIT_MODE:
                editmode(ci, getint(p) != 0, p, start);
                return;
            case MSG_NEW_MAP:
            {
                int size = getint(p);
                if(plainspectator(ci)) return;
                // A size of 0 or more starts a new map: the server's map name becomes empty and no
                // item list is awaited. With a negative size the message is just relayed.
                if(size >= 0)
                {
                    smapname[0] = '\0';
                    notgotitems = false;
                    if(smode) smode->reset(true);
                }
                editrelay(ci, p, start);
                return;
            }
            case MSG_GET_MAP:
                if(!mapdata) { tellclient(ci->clientnum, "no map to send"); return; }
                tellclient(ci->clientnum, "server sending map...");
                sendfile(ci->clientnum, CHAN_FILES, mapdata, "ri", MSG_MAP_DATA);
                needsclipboards(ci);
                return;
            case MSG_CLIPBOARD:
                storeclipboard(ci, p);
                return;
            case MSG_EDIT_VAR:
            {
                // The kind decides how the value is encoded: 0 an int, 1 a float, 2 a string. It
                // is read even from a spectator, whose change is not relayed, so that the next
                // message starts at the right byte.
                int kind = getint(p);
                getstring(text, p, int(sizeof(text)));
                switch(kind)
                {
                    case 0: getint(p); break;
                    case 1: getfloat(p); break;
                    case 2: getstring(text, p, int(sizeof(text))); break;
                }
                if(ci->state.state != ES_SPECTATOR) editrelay(ci, p, start);
                return;
            }
        }
        // the rest have fixed sizes and are relayed as they came
        loopi(msgsizelookup(type) - 1) getint(p);
        if(type == MSG_EDIT_COPY)
        {
            releaseclipboard(ci);
            // Dates the copy. sendclipboard compares this time with the moment each client got its
            // map, and the old packed clipboard is dropped because it no longer matches.
            ci->lastclipboard = totalmillis;
        }
        else if(type == MSG_EDIT_PASTE && ci->state.state != ES_SPECTATOR) sendclipboard(ci);
        else if(type == MSG_EDIT_ENTITY)
        {
            if(ci->state.state != ES_SPECTATOR) editrelay(ci, p, start);
            return;
        }
        if(cq && !(cq == ci && ci->state.state == ES_SPECTATOR)) editrelay(cq, p, start);
    }
}

// ---- the bot manager ------------------------------------------------------------------

namespace server
{
    namespace aiman
    {
        // Changes to players, teams or settings just raise this flag. The bots are rearranged
        // later by checkai in the server update, so several changes in one frame cost one pass,
        // and the work does not happen while a caller walks the lists.
        bool dorefresh = false;

        static bool eligiblehost(const clientinfo *ci)
        {
            return ci->state.aitype == 0 && ci->clientnum >= 0 && !plainspectator(ci);
        }

        static clientinfo *owner(const clientinfo *bot) { return bot->ownernum >= 0 && bot->ownernum < 128 ? getinfo(bot->ownernum) : NULL; }

        // Returns the eligible human with the fewest bots, the earliest one on a tie, or NULL when
        // no one can host. exclude is for a client that is about to leave.
        clientinfo *findaiclient(clientinfo *exclude)
        {
            clientinfo *least = NULL;
            loopv(clients)
            {
                clientinfo *ci = clients[i];
                if(ci == exclude || !eligiblehost(ci)) continue;
                if(!least || ci->bots.length() < least->bots.length()) least = ci;
            }
            return least;
        }

        // Counts players and bots by team and sorts the result; callers rely on the largest team
        // being first and the smallest last. If fewer than two teams exist, the missing default
        // ones are added with 0, which belongs at the end, so the order holds. The names point
        // into the client records.
        static void calcteams(vector<teamscore> &teams)
        {
            teams.setsize(0);
            loopv(clients)
            {
                clientinfo *ci = clients[i];
                if(ci->state.state == ES_SPECTATOR || !ci->team[0]) continue;
                teamscore *t = NULL;
                loopvj(teams) if(!strcmp(teams[j].team, ci->team)) { t = &teams[j]; break; }
                if(t) t->score++;
                else
                {
                    teamscore &n = teams.add();
                    n.team = ci->team;
                    n.score = 1;
                }
            }
            teams.sort(teamscore::compare);
            if(teams.length() < 2)
            {
                static const char * const defaults[2] = { "good", "evil" };
                loopi(2)
                {
                    bool found = false;
                    loopvj(teams) if(!strcmp(teams[j].team, defaults[i])) { found = true; break; }
                    if(found) continue;
                    teamscore &n = teams.add();
                    n.team = defaults[i];
                    n.score = 0;
                }
            }
        }

        static const char *chooseteam()
        {
            static vector<teamscore> teams;
            calcteams(teams);
            return teams.length() ? teams.last().team : "";
        }

        // Adds a bot, or revives one that lost its owner. A limit from 0 to 31 is used as given
        // and any other value means 32; bots without an owner are not counted. The first empty or
        // ownerless slot is reused, since a bot's client number is 128 plus its slot.
        bool addai(int skill, int limit)
        {
            int numai = 0, cn = -1, maxai = limit >= 0 && limit <= 31 ? limit : 32;
            loopv(bots)
            {
                clientinfo *ci = bots[i];
                if(!ci || ci->ownernum < 0) { if(cn < 0) cn = i; continue; }
                numai++;
            }
            if(numai >= maxai) return false;
            if(bots.inrange(cn) && bots[cn])
            {
                clientinfo *ci = bots[cn], *host = findaiclient(NULL);
                ci->ownernum = host ? host->clientnum : -1;
                if(host) host->bots.add(ci);
                ci->aireinit = 2;
                dorefresh = true;
                return true;
            }
            if(cn < 0) { cn = bots.length(); bots.add(NULL); }
            fixedstring team;
            copystring(team, m_teammode(gamemode) ? chooseteam() : "");
            clientinfo *ci = bots[cn] = new clientinfo;
            ci->clientnum = 128 + cn;
            ci->state.aitype = 1;
            clientinfo *host = findaiclient(NULL);
            ci->ownernum = host ? host->clientnum : -1;
            if(host) host->bots.add(ci);
            // A skill of 0 or below draws one from 51 to 100; others are capped at 101.
            ci->state.skill = skill <= 0 ? rnd(50) + 51 : min(skill, 101);
            copystring(ci->name, "bot");
            copystring(ci->team, team, 5);
            ci->playermodel = rnd(128);
            ci->state.lasttimeplayed = lastmillis;
            ci->connected = true;
            ci->state.state = ES_DEAD;
            // The value 2 asks reinitai to announce the bot and reset its life as well; at 1 it
            // would be announced without the reset.
            ci->aireinit = 2;
            clients.add(ci);
            dorefresh = true;
            return true;
        }

        // The mode and the clients are told while the record still exists, then the host and the
        // clients list forget it, and only then is it deleted. The slot becomes NULL instead of
        // being removed, because removing it would renumber the bots behind it.
        void deleteai(clientinfo *ci)
        {
            int cn = ci->clientnum - 128;
            if(!bots.inrange(cn) || bots[cn] != ci) return;
            if(smode) smode->leavegame(ci, true);
            sendf(-1, CHAN_MESSAGES, "ri2", MSG_CLIENT_DISCONNECTED, ci->clientnum);
            clientinfo *host = owner(ci);
            if(host) host->bots.removeobj(ci);
            clients.removeobj(ci);
            delete ci;
            bots[cn] = NULL;
            dorefresh = true;
        }

        bool deleteai()
        {
            loopvrev(bots) if(bots[i] && bots[i]->ownernum >= 0)
            {
                deleteai(bots[i]);
                return true;
            }
            return false;
        }

        void clearai()
        {
            loopvrev(bots) if(bots[i]) deleteai(bots[i]);
        }

        // Carries out what was postponed for one bot. Without an owner the bot is deleted, as
        // nobody runs it. Otherwise its identity is broadcast under the new owner, and at level 2
        // its life, projectiles, events and clock are reset, since the previous host's event times
        // mean nothing to the new one.
        static void reinitai(clientinfo *ci)
        {
            if(ci->ownernum < 0) { deleteai(ci); return; }
            if(ci->aireinit >= 1)
            {
                sendf(-1, CHAN_MESSAGES, "ri6ss", MSG_INIT_BOT, ci->clientnum, ci->ownernum, ci->state.aitype, ci->state.skill,
                      ci->playermodel, ci->name, ci->team);
                if(ci->aireinit == 2)
                {
                    ci->state.respawn();
                    ci->state.rockets.reset();
                    ci->state.grenades.reset();
                    ci->events.deletecontents();
                    ci->timesync = false;
                    ci->lastevent = 0;
                    if(ci->state.state == ES_ALIVE) sendspawn(ci);
                    else sendresume(ci);
                }
                ci->aireinit = 0;
            }
        }

        // Moves a bot between hosts, keeping ownernum and the hosts' bot lists in agreement. With
        // a null host the bot is left without an owner, and the next check deletes it. The
        // announcement itself is left to reinitai.
        void shiftai(clientinfo *ci, clientinfo *host)
        {
            clientinfo *prev = owner(ci);
            if(prev) prev->bots.removeobj(ci);
            if(!host)
            {
                ci->aireinit = 0;
                ci->ownernum = -1;
            }
            else
            {
                ci->aireinit = 2;
                ci->ownernum = host->clientnum;
                host->bots.add(ci);
            }
            dorefresh = true;
        }

        void removeai(clientinfo *ci)
        {
            // Runs backwards because shiftai takes the bot out of the very list being walked.
            loopvrev(ci->bots) shiftai(ci->bots[i], findaiclient(ci));
        }

        // Moves one bot from the busiest host to the least busy and reports whether it did. A
        // difference below 2 is left alone, since moving a bot would just swap the two loads: 3
        // and 1 become 2 and 2, but 2 and 1 stay. This also makes the caller's loop end.
        static bool reassignai()
        {
            clientinfo *hi = NULL, *lo = NULL;
            loopv(clients)
            {
                clientinfo *ci = clients[i];
                if(!eligiblehost(ci)) continue;
                if(!lo || ci->bots.length() < lo->bots.length()) lo = ci;
                if(!hi || ci->bots.length() > hi->bots.length()) hi = ci;
            }
            if(!hi || !lo || hi->bots.length() - lo->bots.length() < 2) return false;
            shiftai(hi->bots.last(), lo);
            return true;
        }

        // Moves bots from the largest team to the smallest until they differ by at most 1; humans
        // are not moved. With 4 against 1 and a bot on the larger team, one move gives 3 against 2
        // and the loop ends. Each bot leaves the pool once moved, so it is moved at most once.
        static void balanceteams()
        {
            struct teamname { fixedstring name; };
            static vector<teamscore> teams;
            static vector<teamname> names;
            static vector<clientinfo *> pool;
            calcteams(teams);
            // the names point into records whose team the loop rewrites
            names.setsize(0);
            loopv(teams) copystring(names.add().name, teams[i].team);
            loopv(teams) teams[i].team = names[i].name;
            pool.setsize(0);
            loopv(bots) if(bots[i]) pool.add(bots[i]);
            while(teams.length() && pool.length())
            {
                if(teams[0].score - teams.last().score <= 1) break;
                int found = -1;
                loopv(pool) if(!strcmp(pool[i]->team, teams[0].team)) { found = i; break; }
                // A leading team without bots left in the pool cannot shrink, so it is taken out
                // and the next one considered.
                if(found < 0) { teams.remove(0); continue; }
                clientinfo *bot = pool[found];
                pool.remove(found);
                teams[0].score--;
                int k = teams.length() - 1;
                teams[k].score++;
                const char *team = teams[k].team;
                // The receiving team may now be larger than its neighbours, so it moves up until
                // the order holds again.
                for(; k > 0 && teams[k].score > teams[k - 1].score; k--) swap(teams[k], teams[k - 1]);
                if(smode && bot->state.state == ES_ALIVE) smode->changeteam(bot, bot->team, team);
                copystring(bot->team, team, 5);
                sendf(-1, CHAN_MESSAGES, "riisi", MSG_SET_TEAM, bot->clientnum, bot->team, 0);
            }
        }

        static void checksetup()
        {
            if(m_teammode(gamemode) && serverbotbalance) balanceteams();
            loopvrev(bots) if(bots[i]) reinitai(bots[i]);
        }

        // Rearranges the bots once after a change. Bots exist only in valid modes that are neither
        // demo nor local and while a human is connected; in the other cases they are all deleted.
        // The flag is lowered first, so changes made during the pass raise it again for the next
        // update.
        void checkai()
        {
            if(!dorefresh) return;
            dorefresh = false;
            bool humans = false;
            loopv(clients) if(clients[i]->state.aitype == 0) { humans = true; break; }
            if(m_valid(gamemode) && !m_check(gamemode, MF_DEMO | MF_LOCAL) && humans)
            {
                checksetup();
                // the moved bots are announced by the next update's setup
                while(reassignai());
            }
            else clearai();
        }

        // An admin adds bots without regard to serverbotlimit, up to the 32 that addai allows; a
        // master is held to the setting, and a player without privilege gets no answer.
        void reqadd(clientinfo *ci, int skill)
        {
            int limit = -1;
            if(!isadmin(ci))
            {
                if(!ci->privilege) return;
                limit = serverbotlimit;
            }
            if(!addai(skill, limit)) tellclient(ci->clientnum, "failed to create or assign bot");
        }

        void reqdel(clientinfo *ci)
        {
            if(!privileged(ci)) return;
            if(!deleteai()) tellclient(ci->clientnum, "failed to remove any bots");
        }

        void setbotlimit(clientinfo *ci, int limit)
        {
            if(ci && !isadmin(ci)) return;
            serverbotlimit = clamp(limit, 0, 32);
            dorefresh = true;
            fixedstring msg;
            formatstring(msg, "bot limit is now %d", serverbotlimit);
            sendservmsg(msg);
        }

        void setbotbalance(clientinfo *ci, bool on)
        {
            if(ci && !privileged(ci)) return;
            serverbotbalance = on ? 1 : 0;
            dorefresh = true;
            fixedstring msg;
            formatstring(msg, "bot team balancing is now %s", on ? "enabled" : "disabled");
            sendservmsg(msg);
        }

        void addclient(clientinfo *ci) { if(ci->state.aitype == 0) dorefresh = true; }
        void changeteam(clientinfo *ci) { if(ci->state.aitype == 0) dorefresh = true; }

        // A new map triggers a fresh arrangement. If no privileged client is present, team
        // balancing is switched back on, so a master who turned it off and left does not decide
        // for later matches.
        void changemap()
        {
            dorefresh = true;
            loopv(clients) if(privileged(clients[i])) return;
            if(!serverbotbalance) setbotbalance(NULL, true);
        }
    }
}

// ---- the event queue ------------------------------------------------------------------

namespace server
{
    // The earliest game time at which a flagged speed could run out of its allowance, or 0 for
    // none. serverupdate compares against this one number instead of checking the players each
    // frame.
    int nextexceeded = 0;

    // client values reach the game clock only through these sums, kept inside an int
    static int clampint(long long v) { return int(clamp(v, (long long)INT_MIN, (long long)INT_MAX)); }

    // How much delay to grant a client before its movement counts as unexplained: round trip plus
    // variance plus 2500 ms, so 80 and 20 give 2600. A bot uses its owner's connection. Without a
    // peer the answer is 3000.
    int lagallowance(clientinfo *ci)
    {
        ENetPeer *peer = getclientpeer(ci->ownernum);
        return peer ? clampint((long long)peer->roundTripTime + peer->roundTripTimeVariance + 2500) : 3000;
    }

    // Takes ownership of the event in every case: it is queued, or deleted for a spectator or when
    // more than 100 are waiting. The caller must not use the pointer afterwards.
    void clientinfo::addevent(gameevent *e)
    {
        if(state.state == ES_SPECTATOR || events.length() > 100) delete e;
        else events.add(e);
    }

    // Notes that something lawful pushed the player. A speed flagged within the lag allowance on
    // either side of that moment is forgiven, as client and server may see the push and the
    // movement in either order.
    void clientinfo::setpushed()
    {
        pushed = max(pushed, gamemillis);
        long long allow = lagallowance(this);
        if(exceeded && (long long)pushed - allow <= exceeded && exceeded <= (long long)pushed + allow) exceeded = 0;
    }

    // Moves nextexceeded forward if this player's deadline comes first. It is called again for
    // each player still waiting after a sweep, because the sweep resets the shared value.
    void clientinfo::scheduleexceeded()
    {
        if(state.state != ES_ALIVE || !exceeded) return;
        int due = clampint((long long)exceeded + lagallowance(this));
        if(!nextexceeded || due < nextexceeded) nextexceeded = due;
    }

    // an alive human whose speed stayed unexplained for longer than its lag allowance
    static bool checkexceeded(clientinfo *ci)
    {
        return ci->state.state == ES_ALIVE && ci->exceeded && (long long)gamemillis - ci->exceeded > lagallowance(ci);
    }

    // Flags a living player whose horizontal or vertical speed reaches 180 with no push near in
    // time. Just the first moment is noted; later fast positions do not move it, so the allowance
    // runs from the start. Removal happens in serverupdate, which leaves time for a late push to
    // clear the flag.
    void checkspeed(clientinfo *cp, const vec &vel)
    {
        if(max(vel.magnitude2(), fabsf(vel.z)) >= 180 && cp->state.state == ES_ALIVE && !cp->exceeded)
        {
            long long allow = lagallowance(cp);
            if((long long)gamemillis < (long long)cp->pushed - allow || (long long)gamemillis > (long long)cp->pushed + allow)
                cp->exceeded = gamemillis;
        }
        cp->scheduleexceeded();
    }

    bool gameevent::flush(clientinfo *ci, int fired)
    {
        (void)fired;
        process(ci);
        return true;
    }

    // False means the event lies in the future and must stay at the head of the queue. An event
    // older than one already handled is dropped without effect, yet returns true so that it leaves
    // the queue; time within a client's events therefore does not run backwards.
    bool timedevent::flush(clientinfo *ci, int fired)
    {
        if(millis > fired) return false;
        if(millis >= ci->lastevent)
        {
            ci->lastevent = millis;
            process(ci);
        }
        return true;
    }

    void clearevent(clientinfo *ci) { delete ci->events.remove(0); }

    // Handles events in order up to the given time and stops at the first that is not due, so
    // later ones cannot overtake it. An event is deleted after it was processed, not before.
    void flushevents(clientinfo *ci, int millis)
    {
        while(ci->events.length())
        {
            if(!ci->events[0]->flush(ci, millis)) break;
            clearevent(ci);
        }
    }

    // Runs down each player's quad time first and then its due events, so a shot handled in this
    // frame is judged with the time that is left.
    void processevents()
    {
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(curtime > 0 && ci->state.quadmillis) ci->state.quadmillis = max(ci->state.quadmillis - curtime, 0);
            flushevents(ci, gamemillis);
        }
    }

    // Keeps the events that are not tied to the clock and deletes the rest, closing the gaps in
    // place. It runs before a new life, when queued shots of the old one must not count. Clearing
    // timesync makes the next shot set a new offset.
    void cleartimedevents(clientinfo *ci)
    {
        int keep = 0;
        loopv(ci->events)
        {
            if(ci->events[i]->keepable()) ci->events[keep++] = ci->events[i];
            else delete ci->events[i];
        }
        ci->events.setsize(keep);
        ci->timesync = false;
    }

    // a burst keeps the client's own spacing; an isolated shot is placed at its arrival
    static int eventtime(clientinfo *cq, int clienttime)
    {
        // Without a client the event is deleted after it is read, so its time does not matter.
        if(!cq) return 0;
        const gamestate &gs = cq->state;
        if(cq->timesync && (cq->events.length() || (long long)gamemillis - gs.lastshot < gs.gunwait))
            return clampint((long long)clienttime + cq->gameoffset);
        cq->timesync = true;
        // Ties the client's clock to the server's. At game time 10000 a shot stamped 4000 gives
        // offset 6000, and a following one stamped 4100 within the gun's delay is placed at 10100
        // even if both arrive together.
        cq->gameoffset = clampint((long long)gamemillis - clienttime);
        return gamemillis;
    }

    enum { MAXSHOTHITS = 20 };

    // every hit is read to stay in step; only those that could ever count are kept
    static void readhits(ucharbuf &p, vector<hitinfo> &hits, bool explosion)
    {
        // The count comes from the client and is not trusted for memory or looping: the loop also
        // ends when the packet runs out. Distances are sent in sixteenths and directions in
        // hundredths.
        int numhits = getint(p);
        for(int k = 0; k < numhits && !p.overread(); k++)
        {
            hitinfo h;
            h.target = getint(p);
            h.lifesequence = getint(p);
            h.dist = getint(p) / 16.0f;
            h.rays = getint(p);
            loopj(3) h.dir[j] = getint(p) / 100.0f;
            if(p.overread()) break;
            if(explosion)
            {
                // An explosion keeps one hit for each known target, which bounds the list by the
                // number of clients. A shot may hit the same target more than once and is bounded
                // by MAXSHOTHITS instead.
                if(!getinfo(h.target)) continue;
                bool seen = false;
                loopvj(hits) if(hits[j].target == h.target) { seen = true; break; }
                if(seen) continue;
            }
            else if(h.rays <= 0 || hits.length() >= MAXSHOTHITS) continue;
            hits.add(h);
        }
    }

    // The id doubles as the client's time stamp, so it is used for both. The whole message is read
    // even if the shooter is unknown, in which case the event is deleted. Shooting also counts as
    // a push, because recoil can move the shooter quickly.
    static void parseshot(clientinfo *cq, ucharbuf &p)
    {
        shotevent *shot = new shotevent;
        shot->id = getint(p);
        shot->millis = eventtime(cq, shot->id);
        shot->gun = getint(p);
        loopk(3) shot->from[k] = getint(p) / 16.0f;
        loopk(3) shot->to[k] = getint(p) / 16.0f;
        readhits(p, shot->hits, false);
        if(cq)
        {
            cq->addevent(shot);
            cq->setpushed();
        }
        else delete shot;
    }

    static void parseexplode(clientinfo *cq, ucharbuf &p)
    {
        explodeevent *exp = new explodeevent;
        int clienttime = getint(p);
        exp->millis = eventtime(cq, clienttime);
        exp->gun = getint(p);
        exp->id = getint(p);
        readhits(p, exp->hits, true);
        if(cq) cq->addevent(exp);
        else delete exp;
    }

    // Allows 300 ms after a death, so that what a player did just before dying is not lost to the
    // network delay. The spawn request flushes events up to the same limit, so the two numbers
    // belong together.
    static bool aliveorjustdead(const gamestate &gs)
    {
        return gs.state == ES_ALIVE || (gs.state == ES_DEAD && (long long)gamemillis - gs.lastdeath <= 300);
    }

    void suicideevent::process(clientinfo *ci) { suicide(ci); }

    void pickupevent::process(clientinfo *ci)
    {
        if(m_multiplayer(gamemode) && !aliveorjustdead(ci->state)) return;
        pickup(ent, ci->clientnum);
    }
}

// ---- shots, explosions, damage and death ---------------------------------------------------

namespace server
{
    enum { EXPLOSIONRADIUS = 40 };

    static bool sameteam(clientinfo *a, clientinfo *b) { return m_teammode(gamemode) && !strcmp(a->team, b->team); }

    // Applies damage and, when it kills, settles score, rank and messages. Armour takes 25, 50 or
    // 75 percent by type, but no more than is left. 100 damage against green armour with 30 points
    // has 30 absorbed, so health falls by 70 and armour to 0.
    void dodamage(clientinfo *target, clientinfo *actor, int damage, int gun, const vec &hitpush)
    {
        gamestate &ts = target->state;
        int ad = min(damage * (ts.armourtype + 1) * 25 / 100, ts.armour);
        ts.health -= damage - ad;
        ts.armour -= ad;
        actor->state.damage += damage;
        sendf(-1, CHAN_MESSAGES, "ri6", MSG_DAMAGE, target->clientnum, actor->clientnum, damage, ts.armour, ts.health);
        if(target == actor) target->setpushed();
        else if(!hitpush.iszero())
        {
            vec v(hitpush);
            float len = v.magnitude();
            // Scales the direction to length 100, so that it survives being cut to integers for
            // the wire. The test avoids dividing by almost nothing.
            if(len > 1e-6f) v.mul(100 / len);
            // a killing push reaches everybody: the body flies on every screen
            sendf(ts.health <= 0 ? -1 : target->ownernum, CHAN_MESSAGES, "ri7", MSG_HIT_PUSH, target->clientnum, gun, damage,
                  int(v.x), int(v.y), int(v.z));
            // The push explains a sudden high speed, so it is noted for the speed check.
            target->setpushed();
        }
        if(ts.health > 0) return;
        gamestate &as = actor->state;
        ts.deaths++;
        bool teamkill = actor != target && sameteam(actor, target);
        if(teamkill) as.teamkills++;
        int fragvalue = smode ? smode->fragvalue(target, actor) : actor == target || teamkill ? -1 : 1;
        as.frags += fragvalue;
        if(fragvalue > 0)
        {
            if(m_teammode(gamemode))
            {
                int friends = 0, others = 0;
                loopv(clients) if(strcmp(clients[i]->team, actor->team)) others++; else friends++;
                // A frag weighs more for the larger team: with 2 on the actor's team and 4 others
                // it adds 0.5. The actor counts as a friend, and the divisor is at least 1.
                // Without teams the weight is one over the number of other clients, so 0.25 among
                // five.
                as.effectiveness += fragvalue * friends / float(max(others, 1));
            }
            else as.effectiveness += fragvalue / float(max(clients.length() - 1, 1));
        }
        sendf(-1, CHAN_MESSAGES, "ri4", MSG_DIED, target->clientnum, actor->clientnum, as.frags);
        target->position.setsize(0);
        // The mode is told while the victim still has its position and its living state; the state
        // changes only afterwards. lastdeath then starts the short period in which its last shots
        // still count.
        if(smode) smode->died(target, actor);
        ts.state = ES_DEAD;
        ts.lastdeath = gamemillis;
    }

    // Ends the player's own life, and does nothing for one who is not alive, so calling it twice
    // costs one frag. The state is reset straight away, leaving lastdeath at 0, and a later spawn
    // request therefore has no last shots to flush.
    void suicide(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        if(gs.state != ES_ALIVE) return;
        gs.frags += smode ? smode->fragvalue(ci, ci) : -1;
        gs.deaths++;
        sendf(-1, CHAN_MESSAGES, "ri4", MSG_DIED, ci->clientnum, ci->clientnum, gs.frags);
        ci->position.setsize(0);
        if(smode) smode->died(ci, NULL);
        gs.state = ES_DEAD;
        gs.respawn();
    }

    static int quadfactor(const gamestate &gs) { return gs.quadmillis ? 4 : 1; }

    // back to the wire's units; a coordinate read from the largest int rounds past it as a float
    static int sixteenths(float v) { return int(clamp(double(v) * 16, double(INT_MIN), double(INT_MAX))); }

    // Checks a shot against the server's record before anything is spent: the player alive or just
    // dead, the gun reloaded, valid and loaded, and the end point within range. A range of 0 skips
    // the distance test. The shot then costs ammo, except for the fist, and starts the gun's
    // delay.
    void shotevent::process(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        if(!aliveorjustdead(gs) || (long long)millis - gs.lastshot < gs.gunwait || gun < GUN_FIST || gun > GUN_PISTOL || gs.ammo[gun] <= 0) return;
        int range = guns[gun].range;
        if(range && from.dist(to) > range + 1) return;
        if(gun != GUN_FIST) gs.ammo[gun]--;
        gs.lastshot = millis;
        gs.gunwait = guns[gun].attackdelay;
        sendf(-1, CHAN_MESSAGES, "rii9x", MSG_SHOT_EFFECTS, ci->clientnum, gun, id,
              sixteenths(from.x), sixteenths(from.y), sixteenths(from.z), sixteenths(to.x), sixteenths(to.y), sixteenths(to.z), ci->ownernum);
        int maxrays = gun == GUN_SHOTGUN ? int(game::SGRAYS) : 1;
        // Adds the damage possible if every ray hit. Damage actually done is counted separately,
        // and the two give the accuracy shown in the server's player statistics.
        gs.shotdamage += guns[gun].damage * quadfactor(gs) * maxrays;
        switch(gun)
        {
            // Rockets and grenades do no damage here. Their id is remembered, and the later
            // explosion has to name it.
            case GUN_ROCKETLAUNCHER: gs.rockets.add(id); return;
            case GUN_GRENADELAUNCHER: gs.grenades.add(id); return;
        }
        int totalrays = 0;
        loopv(hits)
        {
            const hitinfo &h = hits[i];
            clientinfo *target = getinfo(h.target);
            // A hit counts only for a living target in the same life the shooter saw. One that has
            // died and spawned again has a new lifesequence, so old hits pass it by.
            if(!target || target->state.state != ES_ALIVE || h.lifesequence != target->state.lifesequence || h.rays <= 0 || h.dist > range + 1) continue;
            // compared with what is left, so a huge count cannot wrap the sum back under the limit
            if(h.rays > maxrays - totalrays) break;
            totalrays += h.rays;
            dodamage(target, ci, h.rays * guns[gun].damage * quadfactor(gs), gun, h.dir);
        }
    }

    // An explosion is accepted only for a projectile this player has in flight. Removing its id is
    // also the test, so the same projectile cannot explode twice. The effect goes to everyone but
    // the owner, who has already seen it.
    void explodeevent::process(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        switch(gun)
        {
            case GUN_ROCKETLAUNCHER: if(!gs.rockets.remove(id)) return; break;
            case GUN_GRENADELAUNCHER: if(!gs.grenades.remove(id)) return; break;
            default: return;
        }
        sendf(-1, CHAN_MESSAGES, "ri4x", MSG_EXPLODE_EFFECTS, ci->clientnum, gun, id, ci->ownernum);
        loopv(hits)
        {
            const hitinfo &h = hits[i];
            bool repeated = false;
            loopj(i) if(hits[j].target == h.target) { repeated = true; break; }
            if(repeated) continue;
            clientinfo *target = getinfo(h.target);
            if(!target || target->state.state != ES_ALIVE || h.lifesequence != target->state.lifesequence || h.dist < 0 || h.dist > EXPLOSIONRADIUS) continue;
            // Damage falls with distance but does not reach zero: full at 0, half at 30 and a
            // third at the edge of 40. A player's own rocket then does half of that.
            int damage = int(guns[gun].damage * quadfactor(gs) * (h.dist / 1.5f / -EXPLOSIONRADIUS + 1));
            if(target == ci && gun == GUN_ROCKETLAUNCHER) damage /= 2;
            dodamage(target, ci, damage, gun, h.dir);
        }
    }
}

// ---- server items ----------------------------------------------------------------------

namespace server
{
    // Indexed by the map's own entity numbers, so messages can name an item by its index. Numbers
    // that are not items on this map still take up a place, with type 0.
    vector<server_entity> sents;

    static bool isitemtype(int type) { return type >= ET_SHELLS && type <= ET_QUADDAMAGE; }
    static bool isammotype(int type) { return type >= ET_SHELLS && type <= ET_CARTRIDGES; }

    void resetitems() { sents.shrink(0); }

    bool canspawnitem(int type)
    {
        if(!isitemtype(type) || m_noitems(gamemode)) return false;
        return !(isammotype(type) && m_noammo(gamemode));
    }

    // The items that do not lie ready when a match starts but appear after their respawn time
    // first. In the classic single-player modes armour is there from the start.
    bool delayspawn(int type)
    {
        switch(type)
        {
            case ET_HEALTHBOOST: case ET_QUADDAMAGE: return true;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR: return !m_classicsp(gamemode);
        }
        return false;
    }

    // Milliseconds until a taken item returns, shorter with more players, bots included: a factor
    // of 4 below three, 3 for three or four, and 2 above. Health thus takes 20 seconds with two
    // players and 10 with five. In classic single player INT_MAX keeps taken items away for good.
    int spawntime(int type)
    {
        if(m_classicsp(gamemode)) return INT_MAX;
        int np = numclients(-1, true, false);
        np = np < 3 ? 4 : (np > 4 ? 2 : 3);
        switch(type)
        {
            case ET_SHELLS: case ET_BULLETS: case ET_ROCKETS: case ET_RIFLEROUNDS: case ET_GRENADES: case ET_CARTRIDGES:
                return np * 4000;
            case ET_HEALTH: return np * 5000;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR: return 20000;
            case ET_HEALTHBOOST: case ET_QUADDAMAGE: return 40000 + rnd(40000);
        }
        return 0;
    }

    // Valid only for item types, because the type is turned directly into an index; callers test
    // with isitemtype first.
    static const itemstat &itemof(int type) { return itemstats[type - ET_SHELLS]; }

    // whether a remote player has any use for the item
    static bool canpickup(const gamestate &gs, int type)
    {
        const itemstat &is = itemof(type);
        switch(type)
        {
            case ET_SHELLS: case ET_BULLETS: case ET_ROCKETS: case ET_RIFLEROUNDS: case ET_GRENADES: case ET_CARTRIDGES:
                return gs.ammo[is.kind] < is.maximum;
            case ET_HEALTH: return gs.health < gs.maxhealth;
            case ET_HEALTHBOOST: return gs.maxhealth < is.maximum;
            // Blue armour may be exchanged at whatever strength. With another type, green is
            // useful only below 100 points and yellow only below 200.
            case ET_GREENARMOUR: return gs.armourtype == A_BLUE || gs.armour < 100;
            case ET_YELLOWARMOUR: return gs.armourtype == A_BLUE || gs.armour < 200;
            case ET_QUADDAMAGE: return gs.quadmillis < is.maximum;
        }
        return false;
    }

    static void takeitem(gamestate &gs, int type)
    {
        const itemstat &is = itemof(type);
        switch(type)
        {
            case ET_HEALTH: gs.health = min(gs.health + is.amount, gs.maxhealth); break;
            case ET_HEALTHBOOST:
                // The maximum has to rise before health is added, since health is limited by it;
                // in the other order a healthy player would gain nothing.
                gs.maxhealth = min(gs.maxhealth + is.amount, is.maximum);
                gs.health = min(gs.health + is.amount, gs.maxhealth);
                break;
            case ET_GREENARMOUR: case ET_YELLOWARMOUR:
                gs.armour = min(gs.armour + is.amount, is.maximum);
                gs.armourtype = is.kind;
                break;
            case ET_QUADDAMAGE: gs.quadmillis = min(gs.quadmillis + is.amount, is.maximum); break;
            default: gs.ammo[is.kind] = min(gs.ammo[is.kind] + is.amount, is.maximum); break;
        }
    }

    // The server decides who gets an item: it must be present, and a remote player must have a use
    // for it. Marking it taken first means that the second of two players touching it is turned
    // away. The local client is not asked about its need. Nothing is handed out after the time
    // limit.
    bool pickup(int i, int sender)
    {
        if((m_timed(gamemode) && gamemillis >= gamelimit) || !sents.inrange(i) || !sents[i].spawned) return false;
        clientinfo *ci = getinfo(sender);
        if(!ci) return false;
        int type = sents[i].type;
        if(!isitemtype(type) || (!ci->local && !canpickup(ci->state, type))) return false;
        sents[i].spawned = false;
        sents[i].spawntime = spawntime(type);
        sendf(-1, CHAN_MESSAGES, "ri3", MSG_ITEM_TAKEN, i, sender);
        takeitem(ci->state, type);
        return true;
    }

    // Takes the item list from the first client that has reported the current map and is not a
    // plain spectator. Lists from others are still read to the closing negative number, so the
    // rest of the packet stays readable. The types are then filtered by what the mode allows.
    void receiveitems(clientinfo *ci, ucharbuf &p)
    {
        bool take = notgotitems && ci && !strcmp(ci->clientmap, smapname)
                    && !(ci->state.state == ES_SPECTATOR && !ci->privilege && !ci->local);
        while(p.remaining() > 0)
        {
            int n = getint(p);
            if(n < 0 || n >= MAXSENTS || p.overread()) break;
            int type = getint(p);
            if(!take || p.overread()) continue;
            while(sents.length() <= n) sents.add(server_entity{ 0, 0, false });
            server_entity &se = sents[n];
            se.type = type;
            se.spawned = false;
            se.spawntime = 0;
            if(!canspawnitem(type)) continue;
            // Marks the item as present, or starts its timer when the mode holds it back at the
            // start.
            if(!m_check(gamemode, MF_LOCAL) && delayspawn(type)) se.spawntime = spawntime(type);
            else se.spawned = true;
        }
        // Even an empty list ends the wait, since a map may have no items.
        if(take) notgotitems = false;
    }

    // the items present now, for a client joining a running match
    void putspawneditems(packetbuf &p)
    {
        putint(p, MSG_ITEM_LIST);
        loopv(sents) if(sents[i].spawned)
        {
            putint(p, i);
            putint(p, sents[i].type);
        }
        putint(p, -1);
    }

    // Follows an item placed or changed in the editor. A timer of 1 ms makes the next update spawn
    // it and tell everybody, so no message is needed here. Turning an entity into something else
    // removes the item without lengthening the list.
    void edititem(int i, int type)
    {
        if(i < 0 || i >= MAXSENTS) return;
        if(canspawnitem(type))
        {
            while(sents.length() <= i) sents.add(server_entity{ 0, 0, false });
            sents[i].type = type;
            if(!sents[i].spawned) sents[i].spawntime = 1;
        }
        else if(sents.inrange(i))
        {
            sents[i].type = type;
            sents[i].spawned = false;
            sents[i].spawntime = 0;
        }
    }

    // Counts down the timers; 0 means none is running. Quad damage and health boosts are announced
    // as they pass 10 seconds: going from 10020 to 9987 sends the message, and later updates do
    // not, because the value before is then no longer above 10000.
    void updateitems(int curtime)
    {
        loopv(sents)
        {
            server_entity &se = sents[i];
            if(!se.spawntime) continue;
            int before = se.spawntime;
            se.spawntime -= curtime;
            if(se.spawntime <= 0)
            {
                se.spawntime = 0;
                se.spawned = true;
                sendf(-1, CHAN_MESSAGES, "ri2", MSG_ITEM_SPAWN, i);
            }
            else if(before > 10000 && se.spawntime <= 10000 && (se.type == ET_QUADDAMAGE || se.type == ET_HEALTHBOOST))
                sendf(-1, CHAN_MESSAGES, "ri2", MSG_ITEM_ANNOUNCE, se.type);
        }
    }
}

// ---- the match: update, intermission, pause and teams -------------------------------------------

namespace server
{
    // interm holds the phase: 0 while playing, a positive time at which the intermission ends, and
    // -1 once it is over. Since it returns for a nonzero value, the messages and the mode's final
    // work happen once per match.
    void checkintermission()
    {
        if(gamemillis < gamelimit || interm) return;
        sendf(-1, CHAN_MESSAGES, "ri2", MSG_TIME_LEFT, 0);
        if(smode) smode->intermission();
        interm = gamemillis + 10000;
    }

    // Ends the match early by pulling the limit down to now, which also satisfies the test in
    // checkintermission and makes other time checks treat the match as finished.
    void startintermission()
    {
        gamelimit = min(gamelimit, gamemillis);
        checkintermission();
    }
    // One step of the server. Game time moves first, and a demo is then read in place of
    // simulating. Events run before items, bots and the mode, so those see the results of this
    // frame's shots. The end of the match is checked last, after the time has been used. A pause
    // stops game time but not bans or connection timeouts.
    void serverupdate()
    {
        if(!gamepaused) gamemillis += curtime;
        if(m_demo(gamemode)) readdemo();
        if(!m_demo(gamemode) && !gamepaused && (!m_timed(gamemode) || gamemillis < gamelimit))
        {
            processevents();
            if(curtime) updateitems(curtime);
            // bots are re-planned while a match runs
            if(!interm) aiman::checkai();
            if(smode) smode->update();
        }
        while(bannedips.length() && totalmillis - bannedips[0].time > 4 * 60 * 60 * 1000) bannedips.remove(0);
        // a connection that never introduced itself holds a slot for nothing
        loopvrev(connects) if(totalmillis - connects[i]->connectmillis >= 15000)
            disconnect_client(connects[i]->clientnum, DISC_TIMEOUT);
        // Looks for unexplained speeds only when the earliest deadline has passed. The value is
        // reset first, and each player not yet due registers again, so it ends as the next
        // deadline.
        if(nextexceeded && gamemillis > nextexceeded && (!m_timed(gamemode) || gamemillis < gamelimit))
        {
            nextexceeded = 0;
            for(int i = clients.length() - 1; i >= 0; i--)
            {
                // A disconnect can remove more than one entry, as the last human takes the bots
                // along, so the index is tested again each time.
                if(i >= clients.length()) continue;
                clientinfo *c = clients[i];
                if(c->state.aitype != 0) continue;
                if(checkexceeded(c)) disconnect_client(c->clientnum, DISC_BAD_MESSAGE);
                else c->scheduleexceeded();
            }
        }
        // The extra test skips the first step after a map change, when game time was 0 before this
        // frame.
        if(!gamepaused && m_timed(gamemode) && smapname[0] && gamemillis - curtime > 0) checkintermission();
        // Setting -1 before the vote keeps this branch from running again while the server waits
        // for a map. If the vote passes, changemap sets it to 0.
        if(interm > 0 && gamemillis > interm)
        {
            enddemorecord();
            interm = -1;
            checkvotes(true);
        }
    }

    // Deals the players into two teams, best first. The teams take turns, and the one picking
    // continues while its total does not exceed the other's. When the mode ranks by size each
    // player counts 1: of four players the first team gets one, the second two, and the first the
    // last, so it ends two against two.
    void autoteam()
    {
        static const char * const teamnames[2] = { "good", "evil" };
        bool hidefrags = m_hidefrags(gamemode);
        vector<clientinfo *> team[2];
        float teamrank[2] = { 0, 0 };
        int remaining = clients.length();
        for(int round = 0; remaining > 0; round++)
        {
            int first = round & 1, second = (first + 1) & 1, took = 0;
            while(teamrank[first] <= teamrank[second])
            {
                float rank;
                clientinfo *ci = choosebestclient(rank);
                if(!ci) break;
                if(hidefrags) rank = 1;
                else if(took && rank <= 0) break;
                // Marks the player as placed, so that choosebestclient skips it. The real time is
                // lost, which is why changemap resets it afterwards.
                ci->state.timeplayed = -1;
                team[first].add(ci);
                if(rank > 0) teamrank[first] += rank;
                took++;
                remaining--;
                if(!hidefrags && rank <= 0) break;
                if(remaining <= 0) break;
            }
            if(!took) break;
        }
        loopi(2) loopvj(team[i])
        {
            clientinfo *ci = team[i][j];
            if(!strcmp(ci->team, teamnames[i])) continue;
            copystring(ci->team, teamnames[i], 5);
            sendf(-1, CHAN_MESSAGES, "riisi", MSG_SET_TEAM, ci->clientnum, teamnames[i], -1);
        }
    }
}

// ---- objective modes: the mode interface, capture and flags --------------------------------

namespace server
{
    servmode *smode = NULL;
    captureservmode capturemode;
    ctfservmode ctfmode;

    int servmode::fragvalue(clientinfo *victim, clientinfo *actor)
    {
        return victim == actor || sameteam(victim, actor) ? -1 : 1;
    }

    static bool matchover() { return m_timed(gamemode) && gamemillis >= gamelimit; }

    // bases and flags are reached standing beside them, a little above or below
    static bool closeto(const vec &o, const vec &pos)
    {
        // Within 64 units on the ground, compared as squares to avoid a root, and 24 in height.
        float dx = o.x - pos.x, dy = o.y - pos.y;
        return dx * dx + dy * dy <= 64 * 64 && fabs(o.z - pos.z) <= 24;
    }

    // the ammo item that fills a gun
    static const itemstat *gunitem(int gun)
    {
        for(int type = ET_SHELLS; type <= ET_CARTRIDGES; type++) if(itemstats[type - ET_SHELLS].kind == gun) return &itemstats[type - ET_SHELLS];
        return NULL;
    }

    // a client's own list of the map's bases or flags: ammo type or team, then a position in sixteenths
    static bool readmapobject(ucharbuf &p, int &kind, vec &o)
    {
        // Negative coordinates are raised to 0, and both fields are read even when the caller will
        // discard them.
        kind = getint(p);
        loopk(3) o[k] = max(getint(p), 0) / 16.0f;
        return !p.overread();
    }

    static bool givesmapobjects(const clientinfo *ci)
    {
        return !plainspectator(ci) && !strcmp(ci->clientmap, smapname);
    }

    // A point too far away to be near a base. It serves as the old position of someone who appears
    // and as the new one of someone who vanishes, so movebases needs no special cases.
    static const vec nowhere(-1e10f, -1e10f, -1e10f);

    // ---- capture

    captureservmode::score &captureservmode::scoreof(const char *team)
    {
        // Creates the entry with 0 on first use. The reference points into a list that may grow,
        // so it must not be held across another call.
        loopv(scores) if(!strcmp(scores[i].team, team)) return scores[i];
        score &s = scores.add();
        copystring(s.team, team);
        s.total = 0;
        return s;
    }

    // With empty set, for a new blank map, no list of bases is awaited; otherwise the mode stands
    // still until a client sends one.
    void captureservmode::reset(bool empty)
    {
        bases.shrink(0);
        scores.shrink(0);
        notgotbases = !empty;
    }

    int captureservmode::getteamscore(const char *team)
    {
        loopv(scores) if(!strcmp(scores[i].team, team)) return scores[i].total;
        return 0;
    }

    void captureservmode::getteamscores(vector<teamscore> &out)
    {
        loopv(scores)
        {
            teamscore &t = out.add();
            t.team = scores[i].team;
            t.score = scores[i].total;
        }
    }

    bool captureservmode::extinfoteam(const char *team, ucharbuf &p)
    {
        int owned = 0;
        loopv(bases) if(!strcmp(bases[i].owner, team)) owned++;
        putint(p, owned);
        loopv(bases) if(!strcmp(bases[i].owner, team)) putint(p, i);
        return true;
    }

    // Progress is sent as 0 when no enemy is converting the base, and ammo as 0 when it has no
    // owner, so clients do not see leftovers.
    void captureservmode::sendbaseinfo(int i)
    {
        const baseinfo &b = bases[i];
        sendf(-1, CHAN_MESSAGES, "riissii", MSG_BASE_INFO, i, b.owner, b.enemy, b.enemy[0] ? b.converted : 0, b.owner[0] ? b.ammo : 0);
    }

    void captureservmode::initclient(clientinfo *ci, packetbuf &p, bool connecting)
    {
        (void)ci;
        if(connecting) loopv(scores)
        {
            putint(p, MSG_BASE_SCORE);
            putint(p, -1);
            sendstring(scores[i].team, p);
            putint(p, scores[i].total);
        }
        putint(p, MSG_CAPTURE_BASES);
        putint(p, bases.length());
        loopv(bases)
        {
            const baseinfo &b = bases[i];
            putint(p, clamp(b.ammotype, 1, 14));
            sendstring(b.owner, p);
            sendstring(b.enemy, p);
            putint(p, b.converted);
            putint(p, b.ammo);
        }
    }

    // Counts a player who arrives at a base. A first enemy starts the conversion; progress made
    // earlier survives if the same team returns, and starts from 0 for a different one. While one
    // enemy team stands there, players of a third team are not counted.
    void captureservmode::enterbase(int i, const char *team)
    {
        baseinfo &b = bases[i];
        if(!strcmp(b.owner, team)) { b.owners++; return; }
        if(!b.enemies)
        {
            if(strcmp(b.enemy, team))
            {
                b.converted = 0;
                copystring(b.enemy, team);
            }
            b.enemies++;
            sendbaseinfo(i);
        }
        else if(!strcmp(b.enemy, team)) b.enemies++;
    }

    // Compares the old and new position with each base and adjusts the counts only when a border
    // is crossed, so the counts stay right only if each move, spawn, death and team change is
    // reported once. Being in clip mode counts as not being there.
    void captureservmode::movebases(const char *team, const vec &oldpos, bool oldclip, const vec &newpos, bool newclip)
    {
        if(!team[0] || matchover()) return;
        loopv(bases)
        {
            baseinfo &b = bases[i];
            bool leave = !oldclip && closeto(b.o, oldpos), enter = !newclip && closeto(b.o, newpos);
            if(leave && !enter)
            {
                if(!strcmp(b.owner, team)) { if(b.owners > 0) b.owners--; }
                else if(!strcmp(b.enemy, team) && b.enemies > 0 && !--b.enemies) sendbaseinfo(i);
            }
            else if(enter && !leave) enterbase(i, team);
            else if(enter && leave && !b.enemies && strcmp(b.owner, team))
            {
                // a team left standing at a base its enemy lost takes up converting again
                loopvj(clients)
                {
                    clientinfo *ci = clients[j];
                    if(ci->state.state == ES_ALIVE && !strcmp(ci->team, team) && closeto(b.o, ci->state.o)) enterbase(i, team);
                }
                sendbaseinfo(i);
            }
        }
    }

    void captureservmode::moved(clientinfo *ci, const vec &oldpos, bool oldclip, const vec &newpos, bool newclip)
    {
        if(!notgotbases) movebases(ci->team, oldpos, oldclip, newpos, newclip);
    }

    void captureservmode::entergame(clientinfo *ci)
    {
        if(notgotbases || ci->state.state != ES_ALIVE || ci->gameclip) return;
        movebases(ci->team, nowhere, false, ci->state.o, false);
    }

    // Only a living player was counted, so only a living one is taken off. Callers must therefore
    // report the departure before they change the state; after a death this does nothing and the
    // player is not subtracted twice.
    void captureservmode::leavegame(clientinfo *ci, bool disconnecting)
    {
        (void)disconnecting;
        if(notgotbases || ci->state.state != ES_ALIVE || ci->gameclip) return;
        movebases(ci->team, ci->state.o, false, nowhere, false);
    }

    void captureservmode::spawned(clientinfo *ci)
    {
        if(notgotbases || ci->gameclip) return;
        movebases(ci->team, nowhere, false, ci->state.o, false);
    }

    void captureservmode::died(clientinfo *victim, clientinfo *actor)
    {
        (void)actor;
        if(notgotbases || victim->gameclip) return;
        movebases(victim->team, victim->state.o, false, nowhere, false);
    }

    // The player leaves the bases under the old team and enters them under the new one, without
    // moving.
    void captureservmode::changeteam(clientinfo *ci, const char *oldteam, const char *newteam)
    {
        if(notgotbases || ci->gameclip) return;
        movebases(oldteam, ci->state.o, false, nowhere, false);
        movebases(newteam, nowhere, false, ci->state.o, false);
    }

    // Reads the client's base list and uses it if it is the first for this map from a client that
    // has the map. Ammo types 1 to 6 are fixed, other numbers from 0 up draw one from 1 to 5, and
    // negative ones name a group whose bases share one type.
    void captureservmode::parsebases(clientinfo *ci, ucharbuf &p)
    {
        int numbases = getint(p);
        bool take = smode == this && notgotbases && givesmapobjects(ci);
        for(int n = 0; n < numbases; n++)
        {
            int ammotype;
            vec o;
            if(!readmapobject(p, ammotype, o)) break;
            if(!take || bases.length() >= MAXBASES) continue;
            baseinfo &b = bases.add();
            b.o = o;
            b.owner[0] = b.enemy[0] = '\0';
            b.ammogroup = 0;
            b.ammo = b.owners = b.enemies = b.converted = 0;
            b.capturetime = -1;
            if(ammotype >= 1 && ammotype <= 6) b.ammotype = ammotype;
            else if(ammotype >= 0) b.ammotype = rnd(5) + 1;
            else
            {
                b.ammogroup = ammotype;
                b.ammotype = 0;
                int last = bases.length() - 1;
                loopj(last) if(bases[j].ammogroup == ammotype) { b.ammotype = bases[j].ammotype; break; }
                if(b.ammotype) continue;
                // a new group takes the type the fewest earlier groups give, each group counted by its first base
                int uses[5] = { 0, 0, 0, 0, 0 };
                loopj(last)
                {
                    const baseinfo &e = bases[j];
                    if(!e.ammogroup || e.ammotype < 1 || e.ammotype > 5) continue;
                    bool first = true;
                    loopk(j) if(bases[k].ammogroup == e.ammogroup) { first = false; break; }
                    if(first) uses[e.ammotype - 1]++;
                }
                int fewest = INT_MAX, ties = 0;
                loopk(5) fewest = min(fewest, uses[k]);
                loopk(5) if(uses[k] == fewest) ties++;
                // Picks at random among the types used least. With uses 1, 0, 1, 0, 1 two types
                // tie at 0; a draw of 1 passes over type 2 and takes type 4.
                int pick = rnd(ties);
                loopk(5) if(uses[k] == fewest && !pick--) { b.ammotype = k + 1; break; }
            }
        }
        if(!take) return;
        notgotbases = false;
        packetbuf q(NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
        initclient(NULL, q, false);
        sendpacket(-1, CHAN_MESSAGES, q.finalize());
        // Players who spawned before the list came were not counted, so they are entered now.
        loopv(clients) if(clients[i]->state.state == ES_ALIVE) entergame(clients[i]);
    }

    // Gives ammo from the first base that is owned by the player's team, within reach, stocked and
    // useful to the player. One request takes one unit and stops there.
    void captureservmode::replenish(clientinfo *ci)
    {
        gamestate &gs = ci->state;
        if(notgotbases || gs.state != ES_ALIVE || !ci->team[0] || m_noitems(gamemode)) return;
        loopv(bases)
        {
            baseinfo &b = bases[i];
            if(strcmp(b.owner, ci->team) || b.ammotype < 1 || b.ammotype > 6 || !closeto(b.o, gs.o)) continue;
            const itemstat *is = gunitem(b.ammotype);
            if(!is || gs.ammo[b.ammotype] >= is->maximum || b.ammo <= 0) continue;
            b.ammo--;
            sendbaseinfo(i);
            sendf(-1, CHAN_MESSAGES, "riii", MSG_REPLENISH_AMMO, ci->clientnum, b.ammotype);
            gs.ammo[b.ammotype] = min(gs.ammo[b.ammotype] + is->amount, is->maximum);
            return;
        }
    }

    void captureservmode::update()
    {
        if(matchover()) return;
        if(bases.length() && bases[0].owner[0])
        {
            bool all = true;
            loopv(bases) if(strcmp(bases[i].owner, bases[0].owner)) { all = false; break; }
            if(all)
            {
                // Holding all the bases wins at once: the team's total is set to the winning
                // value, whatever it was, and the match ends.
                scoreof(bases[0].owner).total = CAPTURESCORE;
                sendf(-1, CHAN_MESSAGES, "riisi", MSG_BASE_SCORE, -1, bases[0].owner, CAPTURESCORE);
                startintermission();
                return;
            }
        }
        // The number of full seconds passed in this frame, mostly 0. Going from 4977 to 5010 gives
        // 1. Everything below works in seconds, so frames that cross no second stop here and the
        // speed does not depend on the frame rate.
        int t = gamemillis / 1000 - (gamemillis - curtime) / 1000;
        if(t <= 0) return;
        loopv(bases)
        {
            baseinfo &b = bases[i];
            if(b.enemy[0])
            {
                // both teams at the base hold it as it is
                if(!b.owners || !b.enemies)
                {
                    // Enemies alone add their number plus 1 each second, so two add 3. Otherwise
                    // progress falls: by 2 with nobody there and by 3 with one owner. At 0 or
                    // below the enemy loses its claim.
                    int units = b.enemies && !b.owners ? b.enemies * t + 1 : -(b.owners + 1) * t - 1;
                    b.converted += units;
                    if(units < 0 && b.converted <= 0)
                    {
                        b.enemy[0] = '\0';
                        b.enemies = b.converted = 0;
                    }
                    else if(units >= 0 && b.converted >= (b.owner[0] ? int(OWNEDCONVERT) : int(NEUTRALCONVERT)))
                    {
                        // An owned base takes two steps: it becomes neutral first, with the enemy
                        // still converting, and then has to be converted again to be owned. The
                        // attackers at the base become its counted owners.
                        if(b.owner[0])
                        {
                            b.owner[0] = '\0';
                            b.converted = 0;
                        }
                        else
                        {
                            copystring(b.owner, b.enemy);
                            b.ammo = 0;
                            b.capturetime = 0;
                            b.owners = b.enemies;
                            b.enemy[0] = '\0';
                            b.enemies = b.converted = 0;
                        }
                    }
                }
                sendbaseinfo(i);
            }
            else if(b.owner[0])
            {
                b.capturetime += t;
                // One point for each full 10 seconds of holding, found by comparing the quotient
                // before and after: 9 to 10 seconds gives 1 - 0. The ammo below grows the same way
                // every 15 seconds.
                int points = b.capturetime / 10 - (b.capturetime - t) / 10;
                if(points)
                {
                    score &s = scoreof(b.owner);
                    s.total += points;
                    sendf(-1, CHAN_MESSAGES, "riisi", MSG_BASE_SCORE, i, b.owner, s.total);
                }
                if(!m_regencapture(gamemode))
                {
                    int n = b.capturetime / 15 - (b.capturetime - t) / 15;
                    if(n && b.ammo < MAXBASEAMMO)
                    {
                        b.ammo = min(b.ammo + n, int(MAXBASEAMMO));
                        sendbaseinfo(i);
                    }
                    continue;
                }
                const itemstat *is = b.ammotype >= 1 && b.ammotype <= 6 ? gunitem(b.ammotype) : NULL;
                loopvj(clients)
                {
                    clientinfo *ci = clients[j];
                    gamestate &gs = ci->state;
                    if(gs.state != ES_ALIVE || strcmp(ci->team, b.owner) || !closeto(b.o, gs.o)) continue;
                    bool changed = false;
                    if(gs.health < gs.maxhealth) { gs.health = min(gs.health + 10 * t, gs.maxhealth); changed = true; }
                    if(gs.armour < 100) { gs.armour = min(gs.armour + 10 * t, 100); changed = true; }
                    if(is && gs.ammo[b.ammotype] < is->maximum)
                    {
                        // A fifth of one pickup for each second, cut to a whole number and limited
                        // by the gun's maximum. Health and armour rise by 10 a second, with armour
                        // up to 100.
                        gs.ammo[b.ammotype] = min(gs.ammo[b.ammotype] + is->amount * 20 * t / 100, is->maximum);
                        changed = true;
                    }
                    if(changed)
                        sendf(-1, CHAN_MESSAGES, "ri6", MSG_BASE_REGEN, ci->clientnum, gs.health, gs.armour, b.ammotype, is ? gs.ammo[b.ammotype] : 0);
                }
            }
        }
    }

    // ---- flags

    static int ctfteamflag(const char *team)
    {
        // Maps the two team names to 1 and 2, and anything else to 0. Scores are stored at this
        // number less 1, so 0 must be ruled out before indexing.
        if(!strcmp(team, "good")) return 1;
        if(!strcmp(team, "evil")) return 2;
        return 0;
    }

    static ctfservmode::flag blankflag(int id)
    {
        ctfservmode::flag f;
        f.id = id;
        f.version = 0;
        f.spawnindex = -1;
        f.droploc = f.spawnloc = vec(0, 0, 0);
        f.team = f.droptime = f.owntime = f.invistime = 0;
        f.owner = f.dropper = -1;
        return f;
    }

    void ctfservmode::reset(bool empty)
    {
        holdspawns.shrink(0);
        flags.shrink(0);
        scores[0] = scores[1] = 0;
        notgotflags = !empty;
    }

    int ctfservmode::getteamscore(const char *team)
    {
        int t = ctfteamflag(team);
        return t ? scores[t - 1] : 0;
    }

    // Lists only teams with a score other than 0. Callers add the missing teams from the players,
    // at 0.
    void ctfservmode::getteamscores(vector<teamscore> &out)
    {
        static const char * const names[2] = { "good", "evil" };
        loopi(2) if(scores[i])
        {
            teamscore &t = out.add();
            t.team = names[i];
            t.score = scores[i];
        }
    }

    bool ctfservmode::canchangeteam(clientinfo *ci, const char *oldteam, const char *newteam)
    {
        (void)ci; (void)oldteam;
        return ctfteamflag(newteam) != 0;
    }

    // Flags keep their number from the map's list, so gaps are filled with blank ones whose team
    // is 0. It returns false for a number out of range.
    bool ctfservmode::addflag(int i, const vec &o, int team, int invistime)
    {
        if(i < 0 || i >= MAXFLAGS) return false;
        while(flags.length() <= i) flags.add(blankflag(flags.length()));
        flag &f = flags[i];
        f = blankflag(i);
        f.spawnloc = o;
        f.team = team;
        f.invistime = invistime;
        return true;
    }

    // Chooses a new place for the flag, with up to four draws to avoid the one it had. With a
    // single place the draws repeat it, and the limit ends the loop.
    void ctfservmode::spawnflag(int i)
    {
        if(holdspawns.empty() || !flags.inrange(i)) return;
        flag &f = flags[i];
        int spawnindex = f.spawnindex;
        loopj(4)
        {
            spawnindex = rnd(holdspawns.length());
            if(spawnindex != f.spawnindex) break;
        }
        f.spawnindex = spawnindex;
    }

    // Clears carrier, dropper and drop time, which means the flag is at its home place. It neither
    // raises the version nor tells anyone; callers do both.
    void ctfservmode::returnflag(int i, int invistime)
    {
        flag &f = flags[i];
        f.droptime = 0;
        f.dropper = f.owner = -1;
        f.invistime = invistime;
    }

    // Drops the flags this player carries where it stands. In protect mode a drop near the flag's
    // home counts as a return. The version rises with every change, so a take request based on the
    // older state is refused.
    void ctfservmode::dropflag(clientinfo *ci)
    {
        if(notgotflags) return;
        loopv(flags) if(flags[i].owner == ci->clientnum)
        {
            flag &f = flags[i];
            if(m_protect(gamemode) && closeto(f.spawnloc, ci->state.o))
            {
                returnflag(i);
                sendf(-1, CHAN_MESSAGES, "ri4", MSG_RETURN_FLAG, ci->clientnum, i, ++f.version);
                continue;
            }
            int x = sixteenths(ci->state.o.x), y = sixteenths(ci->state.o.y), z = sixteenths(ci->state.o.z);
            sendf(-1, CHAN_MESSAGES, "ri7", MSG_DROP_FLAG, ci->clientnum, i, ++f.version, x, y, z);
            // The stored place is rebuilt from the rounded numbers just sent, so the server and
            // the clients hold the same one.
            f.droploc = vec(x, y, z).div(16);
            f.dropper = ci->clientnum;
            f.owner = -1;
            f.invistime = 0;
            f.droptime = lastmillis;
        }
    }

    // Also forgets the player as dropper, which takes away the bar on picking the flag up again.
    // Death goes through here too, so a player who died may retake the flag in the next life,
    // while one who dropped it deliberately may not.
    void ctfservmode::leavegame(clientinfo *ci, bool disconnecting)
    {
        (void)disconnecting;
        dropflag(ci);
        loopv(flags) if(flags[i].dropper == ci->clientnum) flags[i].dropper = -1;
    }

    void ctfservmode::died(clientinfo *victim, clientinfo *actor)
    {
        (void)actor;
        leavegame(victim);
    }

    void ctfservmode::changeteam(clientinfo *ci, const char *oldteam, const char *newteam)
    {
        (void)oldteam; (void)newteam;
        dropflag(ci);
    }

    // Books a score. relay is the enemy flag brought home, which goes back to its place; without
    // one, goal itself was held or touched and is returned. In hold mode it then moves to a new
    // place. Reaching FLAGLIMIT ends the match.
    void ctfservmode::scoreflag(clientinfo *ci, int goal, int relay)
    {
        returnflag(relay >= 0 ? relay : goal, m_protect(gamemode) ? lastmillis : 0);
        ci->state.flags++;
        int team = ctfteamflag(ci->team), score = team ? ++scores[team - 1] : 0;
        if(m_hold(gamemode)) spawnflag(goal);
        int relayversion = relay >= 0 ? ++flags[relay].version : -1;
        flag &g = flags[goal];
        sendf(-1, CHAN_MESSAGES, "rii9", MSG_SCORE_FLAG, ci->clientnum, relay, relayversion, goal, ++g.version, g.spawnindex,
              team, score, ci->state.flags);
        if(score >= FLAGLIMIT) startintermission();
    }

    // Decides what touching a flag means. A hold flag, the enemy's in plain flag modes or one's
    // own in protect can be carried, one at a time. Otherwise protect scores on the enemy's
    // visible flag, and in plain modes one's own flag is returned if dropped, or scores if the
    // player brings the enemy's.
    void ctfservmode::takeflag(clientinfo *ci, int i, int version)
    {
        if(notgotflags || !flags.inrange(i) || ci->state.state != ES_ALIVE || !ci->team[0]) return;
        flag &f = flags[i];
        bool hold = m_hold(gamemode), protect = m_protect(gamemode);
        // Rejects flags that have no place or team, are already carried, or have changed since the
        // client saw them.
        if((hold ? f.spawnindex < 0 : f.team != 1 && f.team != 2) || f.owner >= 0 || f.version != version) return;
        if(f.droptime && f.dropper == ci->clientnum) return;
        int team = ctfteamflag(ci->team);
        if(hold || (protect ? f.team == team : f.team != team))
        {
            loopvj(flags) if(flags[j].owner == ci->clientnum) return;
            f.owner = ci->clientnum;
            f.dropper = -1;
            f.invistime = 0;
            f.owntime = lastmillis;
            sendf(-1, CHAN_MESSAGES, "ri4", MSG_TAKE_FLAG, ci->clientnum, i, ++f.version);
        }
        else if(protect)
        {
            if(!f.invistime) scoreflag(ci, i);
        }
        else if(f.droptime)
        {
            returnflag(i);
            sendf(-1, CHAN_MESSAGES, "ri4", MSG_RETURN_FLAG, ci->clientnum, i, ++f.version);
        }
        else
        {
            loopvj(flags) if(flags[j].owner == ci->clientnum) { scoreflag(ci, i, j); break; }
        }
    }

    void ctfservmode::initclient(clientinfo *ci, packetbuf &p, bool connecting)
    {
        (void)ci; (void)connecting;
        // The length of each entry depends on its state: a carried flag stops after its
        // visibility, and a position follows only for a dropped one. The reader has to follow the
        // same conditions.
        putint(p, MSG_INIT_FLAGS);
        putint(p, scores[0]);
        putint(p, scores[1]);
        putint(p, flags.length());
        loopv(flags)
        {
            const flag &f = flags[i];
            putint(p, f.version);
            putint(p, f.spawnindex);
            putint(p, f.owner);
            putint(p, f.invistime ? 1 : 0);
            if(f.owner >= 0) continue;
            putint(p, f.droptime ? 1 : 0);
            if(!f.droptime) continue;
            loopk(3) putint(p, sixteenths(f.droploc[k]));
        }
    }

    // In hold mode the positions are possible places for a single flag, which is created as number
    // 0 after the list is read. In the other modes each entry is a flag of its own. As with the
    // bases, the first suitable client's list is used and others are just read past.
    void ctfservmode::parseflags(clientinfo *ci, ucharbuf &p)
    {
        int numflags = getint(p);
        bool take = smode == this && notgotflags && givesmapobjects(ci);
        for(int n = 0; n < numflags; n++)
        {
            int team;
            vec o;
            if(!readmapobject(p, team, o)) break;
            if(!take) continue;
            if(m_hold(gamemode)) { if(holdspawns.length() < MAXHOLDSPAWNS) holdspawns.add(o); }
            else addflag(n, o, team, m_protect(gamemode) ? lastmillis : 0);
        }
        if(!take) return;
        if(m_hold(gamemode) && holdspawns.length() && flags.empty())
        {
            addflag(0, vec(0, 0, 0), 0);
            spawnflag(0);
            sendf(-1, CHAN_MESSAGES, "ri6", MSG_RESET_FLAG, 0, ++flags[0].version, flags[0].spawnindex, 0, 0);
        }
        notgotflags = false;
    }

    void ctfservmode::update()
    {
        if(matchover() || notgotflags) return;
        bool hold = m_hold(gamemode), protect = m_protect(gamemode);
        loopv(flags)
        {
            flag &f = flags[i];
            if(f.owner < 0 && f.droptime && lastmillis - f.droptime >= RESETFLAGTIME)
            {
                returnflag(i, protect ? lastmillis : 0);
                int team = 0, score = 0;
                if(hold) spawnflag(i);
                else
                {
                    team = f.team;
                    if(team == 1 || team == 2)
                    {
                        // In protect mode a team pays a point when its dropped flag times out
                        // before it is returned.
                        if(protect) scores[team - 1]--;
                        score = scores[team - 1];
                    }
                }
                sendf(-1, CHAN_MESSAGES, "ri6", MSG_RESET_FLAG, i, ++f.version, f.spawnindex, team, score);
            }
            if(f.invistime && lastmillis - f.invistime >= INVISFLAGTIME)
            {
                f.invistime = 0;
                sendf(-1, CHAN_MESSAGES, "ri3", MSG_FLAG_VISIBILITY, i, 0);
            }
            if(hold && f.owner >= 0 && lastmillis - f.owntime >= HOLDTIME)
            {
                clientinfo *ci = getinfo(f.owner);
                if(ci) scoreflag(ci, i);
                else
                {
                    // a carrier gone without a drop would otherwise be found again every update
                    returnflag(i);
                    spawnflag(i);
                    sendf(-1, CHAN_MESSAGES, "ri6", MSG_RESET_FLAG, i, ++f.version, f.spawnindex, 0, 0);
                }
            }
        }
    }

    // every objective mode plays its own kind of game; the rest are plain frag modes
    static void choosemode(int mode)
    {
        // Picks the shared mode object or none, and resets it to wait for a client's list. A null
        // smode is normal, so callers elsewhere test for it.
        if(m_capture(mode)) smode = &capturemode;
        else if(m_ctf(mode)) smode = &ctfmode;
        else smode = NULL;
        if(smode) smode->reset(false);
    }
}

// ---- the packet parser and the update -----------------------------------------------------

namespace server
{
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
        // Channels are not ordered against each other, so a position can arrive before the
        // introduction; it is ignored instead of costing the connection.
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
        // A running demo is stopped here and set up again after the welcome, so the newcomer sees
        // it from the start and the others restart with it.
        if(m_demo(gamemode)) enddemoplayback();
        // The record moves from the waiting list to the clients before the team, bots and welcome
        // are worked out, as those walk the clients list. The old score is restored after the
        // welcome and then sent to everyone, since the welcome was built without it.
        connects.removeobj(ci);
        clients.add(ci);
        ci->connected = true;
        needsclipboards(ci);
        if(mastermode >= MASTERMODE_LOCKED) ci->state.state = ES_SPECTATOR;
        ci->state.lasttimeplayed = lastmillis;
        copystring(ci->team, m_teammode(gamemode) ? chooseworstteam(NULL, ci) : "good", 5);
        aiman::addclient(ci);
        sendwelcome(ci);
        if(restorescore(ci)) sendresume(ci);
        sendinitclient(ci);
        if(m_demo(gamemode)) setupdemoplayback();
        if(servermotd[0]) sendf(ci->clientnum, CHAN_MESSAGES, "ris", MSG_SERVER_MESSAGE, servermotd);
        return true;
    }

    // a teleport's position must reach the others before the event does
    static void flushclientposition(clientinfo &ci)
    {
        // Sends a waiting position ahead of the next broadcast and empties it, so the broadcast
        // does not repeat it. The owner is left out, as it sent the position itself.
        if(ci.position.empty() || (!hasnonlocalclients() && !demorecording())) return;
        packetbuf p(ci.position.length(), 0);
        p.put(ci.position.getbuf(), ci.position.length());
        ci.position.setsize(0);
        sendpacket(-1, CHAN_POSITIONS, p.finalize(), ci.ownernum);
    }

    static void takeposition(clientinfo *ci, packetbuf &p, int start)
    {
        positionrecord r;
        if(!game::getposition(p, r)) return;
        clientinfo *cp = getinfo(r.clientnum);
        // A client may move only itself and the bots it runs. Positions of others are dropped
        // without a penalty, as a bot may have changed hosts on the way.
        if(!cp || (cp != ci && cp->ownernum != ci->clientnum)) return;
        if(cp->state.state != ES_ALIVE && cp->state.state != ES_EDITING) return;
        if(!ci->local || demorecording() || hasnonlocalclients())
        {
            // A newer position replaces one not sent yet; only the latest matters.
            cp->position.setsize(0);
            cp->position.put(&p.buf[start], p.len - start);
        }
        if(!ci->local && !m_edit(gamemode)) checkspeed(cp, r.vel);
        // The mode needs the old and the new place together, so it is told before the record is
        // updated.
        if(smode && cp->state.state == ES_ALIVE) smode->moved(cp, cp->state.o, cp->gameclip, r.o, r.gameclip);
        cp->state.o = r.o;
        cp->gameclip = r.gameclip;
    }

    // Reads a packet message by message. A first packet has to introduce the client, and file
    // packets are handed over whole. Each case must read its message completely even when it
    // ignores it, or the next code would be taken from the middle of the data. Most results wait
    // in the sender's buffers for the broadcast.
    void parsepacket(int sender, int chan, packetbuf &p)
    {
        if(sender < 0) return;
        clientinfo *ci = getinfo(sender);
        if(ci && !ci->connected)
        {
            if(!connectionphase(ci, chan, p)) return;
        }
        else if(chan == CHAN_FILES)
        {
            receivefile(sender, p.buf, p.maxlen);
            return;
        }
        if(!ci) return;
        // If any client's packet was reliable, the next broadcast is too; buildworldstate clears
        // the mark after use.
        if(p.packet && (p.packet->flags & ENET_PACKET_FLAG_RELIABLE)) reliablemessages = true;
        clientinfo *cq = ci;
        // a bot the packet speaks for is kept by number: a bot deletion or a map
        // change in the same packet frees its record
        int cqnum = sender;
        static char text[5000];
        while(p.remaining() > 0)
        {
            if(cqnum != sender)
            {
                cq = getinfo(cqnum);
                if(cq && cq->ownernum != sender) cq = NULL;
            }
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
                        // The text is written again after filtering, so the others get the cleaned
                        // version and not the bytes as they came.
                        putint(cq->messages, MSG_CHAT);
                        sendstring(text, cq->messages);
                    }
                    break;

                case MSG_SWITCH_TEAM:
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text, false, 4);
                    if(!p.overread()) switchteam(ci, text);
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
                    // Messages after this one speak for the named bot, and a negative number goes
                    // back to the sender. A bot that the sender does not own gives a null cq, and
                    // the messages for it are read but have no effect.
                    cqnum = n < 0 ? sender : n;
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
                    // A direct change is valid only while the server waits for a map; otherwise
                    // the vote message must be used.
                    if(!p.overread() && (type == MSG_MAP_VOTE || mapreload)) vote(text, mode, sender);
                    break;
                }

                case MSG_TRY_SPAWN:
                    // A spawn is given only to a dead player with none pending, so repeated
                    // requests do not start a second life. lastspawn returns to -1 on confirmation
                    // or respawn.
                    if(!cq || cq->state.state != ES_DEAD || cq->state.lastspawn >= 0 || (smode && !smode->canspawn(cq))) break;
                    if(!ci->clientmap[0] && !ci->mapcrc)
                    {
                        // Marks a player who starts without having reported a map checksum;
                        // checkmaps then names it once enough others have answered.
                        ci->mapcrc = -1;
                        checkmaps(-1);
                    }
                    if(cq->state.lastdeath)
                    {
                        // what it fired in its last moments still counts
                        flushevents(cq, clampint((long long)cq->state.lastdeath + 300));
                        cq->state.respawn();
                    }
                    cleartimedevents(cq);
                    sendspawn(cq);
                    break;

                case MSG_SPAWN:
                {
                    int ls = getint(p), gun = getint(p);
                    // Confirms a spawn. The life number has to match the one sent, so a late
                    // confirmation of an earlier life is ignored, and one without a pending spawn
                    // is too. From here on the player counts as alive for hits and for the mode.
                    if(!cq || (cq->state.state != ES_ALIVE && cq->state.state != ES_DEAD) || ls != cq->state.lifesequence || cq->state.lastspawn < 0) break;
                    gamestate &gs = cq->state;
                    gs.lastspawn = -1;
                    gs.state = ES_ALIVE;
                    gs.gunselect = gun;
                    cq->exceeded = 0;
                    if(smode) smode->spawned(cq);
                    if(relayneeded(cq))
                    {
                        putint(cq->messages, MSG_SPAWN);
                        game::putstate(cq->messages, gs.lifesequence, gs.health, gs.maxhealth, gs.armour, gs.armourtype, gs.gunselect, gs.ammo);
                    }
                    break;
                }

                case MSG_SHOOT:
                    parseshot(cq, p);
                    break;

                case MSG_EXPLODE:
                    parseexplode(cq, p);
                    break;

                case MSG_SUICIDE:
                    if(cq) cq->addevent(new suicideevent);
                    break;

                case MSG_ITEM_PICKUP:
                {
                    int n = getint(p);
                    if(!cq || p.overread()) break;
                    pickupevent *pe = new pickupevent;
                    pe->ent = n;
                    cq->addevent(pe);
                    break;
                }

                case MSG_FORCE_INTERMISSION:
                    if(ci->local && !hasnonlocalclients()) startintermission();
                    break;

                case MSG_TELEPORT:
                case MSG_JUMP_PAD:
                {
                    int pcn = getint(p), a = getint(p), b = type == MSG_TELEPORT ? getint(p) : 0;
                    clientinfo *cp = getinfo(pcn);
                    // The event is passed on for the sender or its own bots only. The jump pad
                    // also counts as a push for the speed check, and the position is flushed first
                    // so that the event follows it.
                    if(p.overread() || !cp || (cp != ci && cp->ownernum != ci->clientnum) || !relayneeded(ci)) break;
                    if(cp->state.state != ES_ALIVE && cp->state.state != ES_EDITING) break;
                    if(type == MSG_JUMP_PAD) cp->pushed = max(cp->pushed, gamemillis);
                    flushclientposition(*cp);
                    if(type == MSG_TELEPORT) sendf(-1, CHAN_POSITIONS, "i4x", MSG_TELEPORT, pcn, a, b, cp->ownernum);
                    else sendf(-1, CHAN_POSITIONS, "i3x", MSG_JUMP_PAD, pcn, a, cp->ownernum);
                    break;
                }

                case MSG_ITEM_LIST:
                    receiveitems(ci, p);
                    break;

                case MSG_TEAM_CHAT:
                {
                    getstring(text, p, int(sizeof(text)));
                    filtertext(text, text);
                    if(!cq || (ci->state.state == ES_SPECTATOR && !ci->local && !ci->privilege) || !m_teammode(gamemode) || !cq->team[0]) break;
                    loopv(clients)
                    {
                        clientinfo *t = clients[i];
                        // Sent directly to living or dead team mates, but not to spectators or
                        // bots.
                        if(t == cq || t->state.state == ES_SPECTATOR || t->state.aitype != 0 || strcmp(cq->team, t->team)) continue;
                        sendf(t->clientnum, CHAN_MESSAGES, "riis", MSG_TEAM_CHAT, cq->clientnum, text);
                    }
                    break;
                }

                case MSG_MAP_CRC:
                {
                    getstring(text, p, int(sizeof(text)));
                    int crc = getint(p);
                    if(!p.overread()) reportmap(ci, text, crc);
                    break;
                }

                case MSG_CHECK_MAPS:
                    checkmaps(sender);
                    break;

                case MSG_MASTER_MODE: case MSG_KICK: case MSG_CLEAR_BANS: case MSG_SPECTATOR: case MSG_SET_MASTER:
                case MSG_SET_TEAM: case MSG_PAUSE_GAME: case MSG_AUTH_TRY: case MSG_AUTH_ANSWER:
                case MSG_ADD_BOT: case MSG_DELETE_BOT: case MSG_BOT_LIMIT: case MSG_BOT_BALANCE:
                    // the rights are the connection's, never those of a bot it speaks for
                    adminmessage(type, ci, p);
                    break;

                case MSG_EDIT_MODE: case MSG_EDIT_ENTITY: case MSG_EDIT_FACE: case MSG_EDIT_TEXTURE: case MSG_EDIT_MATERIAL:
                case MSG_EDIT_FLIP: case MSG_EDIT_COPY: case MSG_EDIT_PASTE: case MSG_EDIT_ROTATE: case MSG_EDIT_REPLACE:
                case MSG_EDIT_DELETE_CUBE: case MSG_EDIT_REMIP: case MSG_NEW_MAP: case MSG_GET_MAP: case MSG_CLIPBOARD:
                case MSG_EDIT_VAR:
                    editmessage(type, ci, cq, p, start);
                    break;

                case MSG_LIST_DEMOS: case MSG_GET_DEMO: case MSG_RECORD_DEMO: case MSG_STOP_DEMO: case MSG_CLEAR_DEMOS:
                    demomessage(type, ci, p);
                    break;

                case MSG_CAPTURE_BASES:
                    // read whole in every mode: a client that missed a map change sends the old map's list
                    capturemode.parsebases(ci, p);
                    break;

                case MSG_REPLENISH_AMMO:
                    if(cq && !plainspectator(ci) && smode == &capturemode) capturemode.replenish(cq);
                    break;

                case MSG_TAKE_FLAG:
                {
                    int flag = getint(p), version = getint(p);
                    if(!p.overread() && cq && !plainspectator(ci) && smode == &ctfmode) ctfmode.takeflag(cq, flag, version);
                    break;
                }

                case MSG_TRY_DROP_FLAG:
                    if(cq && !plainspectator(ci) && smode == &ctfmode) ctfmode.dropflag(cq);
                    break;

                case MSG_INIT_FLAGS:
                    ctfmode.parseflags(ci, p);
                    break;

                case -1:
                    disconnect_client(sender, DISC_BAD_MESSAGE);
                    return;

                case -2:
                    disconnect_client(sender, DISC_OVERFLOW);
                    return;

                default:
                {
                    int size = msgsizelookup(type);
                    // Codes beyond MSG_SWITCH_TEAM and those without a fixed size cannot be read
                    // past, so they end the connection. What is left has a known number of ints,
                    // which are skipped and relayed as they came.
                    if(type > MSG_SWITCH_TEAM || size <= 0)
                    {
                        disconnect_client(sender, DISC_BAD_MESSAGE);
                        return;
                    }
                    loopi(size - 1) getint(p);
                    // only the local client gets here with a server-only code: remote ones are refused above
                    if(cq && !(cq == ci && ci->state.state == ES_SPECTATOR)) relay(cq, p, start);
                    break;
                }
            }
            // Handling a message can disconnect the sender, and its record must not be used again.
            // The comparison goes through the number and does not follow the old pointer.
            if(gone(sender, ci)) return;
        }
    }

    // Starts a match, and the order is important. The demo is ended by the old mode's rules before
    // gamemode changes, and the old objective mode is reset before the new one is chosen. Playing
    // times are brought up to date before autoteam ranks by them, and the per-player reset follows
    // because it wipes those ranks.
    void changemap(const char *map, int mode)
    {
        stopdemo();
        if(gamepaused)
        {
            gamepaused = false;
            sendf(-1, CHAN_MESSAGES, "ri2", MSG_PAUSE_GAME, 0);
        }
        if(smode) smode->reset(false);
        aiman::clearai();
        mapreload = false;
        gamemode = mode;
        gamemillis = 0;
        // A match lasts 10 minutes, or 15 in modes with the long-game flag.
        gamelimit = (m_check(mode, MF_LONGGAME) ? 15 : 10) * 60000;
        interm = 0;
        nextexceeded = 0;
        copystring(smapname, map);
        resetitems();
        notgotitems = true;
        scores.shrink(0);
        loopv(clients) updatetimeplayed(clients[i]->state);
        if(m_local(mode)) kicknonlocalclients(DISC_PRIVATE);
        if(m_teammode(mode)) autoteam();
        choosemode(mode);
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
            gs.rockets.reset();
            gs.grenades.reset();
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
        // Spawns go out after all records are reset, so nobody receives a state from the old
        // match.
        if(m_multiplayer(mode)) loopv(clients) if(clients[i]->state.state != ES_SPECTATOR) sendspawn(clients[i]);
        aiman::changemap();
        if(m_demo(gamemode)) { if(clients.length()) setupdemoplayback(); }
        else if(demonextmatch)
        {
            demonextmatch = false;
            setupdemorecord();
        }
    }

    void forcemap(const char *map, int mode)
    {
        stopdemo();
        if(hasnonlocalclients() && !mapreload)
        {
            fixedstring text;
            formatstring(text, "local player forced %s on map %s", modename(mode), map);
            sendservmsg(text);
        }
        sendf(-1, CHAN_MESSAGES, "risii", MSG_MAP_CHANGE, map, mode, 1);
        changemap(map, mode);
    }
}

// ---- server information replies --------------------------------------------------------

namespace server
{
    enum { SINFO_PROTOCOL_VERSION = 258 };
    enum { EXTINFO_ACK = -1, EXTINFO_VERSION = 105, EXTINFO_NO_ERROR = 0, EXTINFO_ERROR = 1 };
    enum { EXTINFO_UPTIME = 0, EXTINFO_PLAYERSTATS = 1, EXTINFO_TEAMSCORE = 2 };
    enum { EXTINFO_PLAYER_IDS = -10, EXTINFO_PLAYER_STATS = -11 };

    static int secondsleft() { return max((gamelimit - gamemillis) / 1000, 0); }

    static int reportedmastermode()
    {
        // What server browsers are shown. A password outranks everything, local or invalid modes
        // appear as private, and open mode without plain claims appears as the authentication
        // mode.
        if(serverpass[0]) return MASTERMODE_PASSWORD;
        if(!m_valid(gamemode) || m_check(gamemode, MF_LOCAL)) return MASTERMODE_PRIVATE;
        if(mastermode == MASTERMODE_OPEN && !(mastermask & MASTERMASK_PLAINCLAIM)) return MASTERMODE_AUTH;
        return mastermode;
    }

    void extinfoplayer(ucharbuf &p, clientinfo *ci)
    {
        // every player's datagram starts from the same prefix
        ucharbuf q = p;
        putint(q, EXTINFO_PLAYER_STATS);
        putint(q, ci->clientnum);
        putint(q, ci->ping);
        sendstring(ci->name, q);
        sendstring(ci->team, q);
        putint(q, ci->state.frags);
        putint(q, ci->state.flags);
        putint(q, ci->state.deaths);
        putint(q, ci->state.teamkills);
        // Damage done as a percentage of what was possible: 150 of 600 gives 25. The divisor is at
        // least 1 for a player who has not fired.
        putint(q, ci->state.damage * 100 / max(ci->state.shotdamage, 1));
        putint(q, ci->state.health);
        putint(q, ci->state.armour);
        putint(q, ci->state.gunselect);
        putint(q, ci->privilege);
        putint(q, ci->state.state);
        uint ip = ci->local || ci->state.aitype != 0 ? 0 : getclientip(ci->clientnum);
        // Only the first three bytes of the address go out, so the reply does not reveal the full
        // one. Bots and the local client send zeros.
        q.put((const uchar *)&ip, 3);
        sendserverinforeply(q);
    }

    // The first value is 1 when the mode has no teams, and the reply then ends after mode and
    // time. Otherwise the totals come from the mode when it hides frags, or are summed from the
    // players, and each team is followed by the mode's extra data or by -1.
    void extinfoteams(ucharbuf &p)
    {
        bool teams = m_teammode(gamemode);
        putint(p, teams ? 0 : 1);
        putint(p, gamemode);
        putint(p, secondsleft());
        if(!teams) return;
        vector<teamscore> scores;
        bool hide = smode && smode->hidefrags();
        if(hide) smode->getteamscores(scores);
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(!ci->team[0]) continue;
            teamscore *t = NULL;
            loopvj(scores) if(!strcmp(scores[j].team, ci->team)) { t = &scores[j]; break; }
            if(!t) { t = &scores.add(); t->team = ci->team; t->score = 0; }
            if(!hide) t->score += ci->state.frags;
        }
        loopv(scores)
        {
            sendstring(scores[i].team, p);
            putint(p, scores[i].score);
            if(!smode || !smode->extinfoteam(scores[i].team, p)) putint(p, -1);
        }
    }

    // Answers the extended queries. p already holds the start of the reply, so it is extended and
    // not begun afresh. Player statistics go out as several datagrams, first the list of ids and
    // then one for each player, and that case returns early so that the common send at the end
    // does not repeat it.
    void extserverinforeply(ucharbuf &req, ucharbuf &p)
    {
        int cmd = getint(req);
        putint(p, EXTINFO_ACK);
        putint(p, EXTINFO_VERSION);
        switch(cmd)
        {
            case EXTINFO_UPTIME:
                putint(p, int(uint(totalmillis) / 1000));
                break;
            case EXTINFO_PLAYERSTATS:
            {
                int cn = getint(req);
                clientinfo *ci = NULL;
                if(cn >= 0)
                {
                    loopv(clients) if(clients[i]->clientnum == cn) { ci = clients[i]; break; }
                    if(!ci) { putint(p, EXTINFO_ERROR); break; }
                }
                putint(p, EXTINFO_NO_ERROR);
                ucharbuf q = p;
                putint(q, EXTINFO_PLAYER_IDS);
                if(ci) putint(q, ci->clientnum);
                else loopv(clients) putint(q, clients[i]->clientnum);
                sendserverinforeply(q);
                if(ci) extinfoplayer(p, ci);
                else loopv(clients) extinfoplayer(p, clients[i]);
                return;
            }
            case EXTINFO_TEAMSCORE:
                extinfoteams(p);
                break;
            default:
                putint(p, EXTINFO_ERROR);
                break;
        }
        sendserverinforeply(p);
    }

    // A first number of 0 marks an extended query. The plain reply gives the human count and then
    // announces five attributes: protocol, mode, time left, client limit and master mode. A
    // further attribute needs that 5 raised as well.
    void serverinforeply(ucharbuf &req, ucharbuf &p)
    {
        if(!getint(req)) { extserverinforeply(req, p); return; }
        putint(p, numclients(-1, false, true, false));
        putint(p, 5);
        putint(p, SINFO_PROTOCOL_VERSION);
        putint(p, gamemode);
        putint(p, secondsleft());
        putint(p, maxclients);
        putint(p, reportedmastermode());
        sendstring(smapname, p);
        sendstring(serverdesc, p);
        sendserverinforeply(p);
    }
}

// ---- demos -------------------------------------------------------------------------------

namespace server
{
    vector<demofile> demos;
    stream *demotmp = NULL, *demorecord = NULL, *demoplayback = NULL;
    int demomillis = 0, nextplayback = 0;
    bool demonextmatch = false;
    // bytes given to the gzip writer: the cap is checked before compression
    static int demobytes = 0;
    // a played packet may end or restart the playback that sent it
    static int demogeneration = 0;

    static const char demomagic[16] = { 'B', 'R', 'I', 'M', 'V', 'O', 'L', 'A', 'N', 'C', 'E', '_', 'D', 'E', 'M', 'O' };

    bool demorecording() { return demorecord != NULL; }

    // Sizes above 1 MiB are shown in MB and others in kB: 2097152 bytes gives 2.00MB and 51200
    // gives 50.00kB.
    void demoinfo(char *info, const char *when, int mode, const char *map, int len)
    {
        bool mb = len > 1024 * 1024;
        formatstring(info, "%s: %s, %s, %.2f%s", when, modename(mode, "unknown"), map,
                      len / (mb ? 1048576.0 : 1024.0), mb ? "MB" : "kB");
    }

    // Appends one record: time, channel and length as three little-endian ints, 12 bytes, and then
    // the data. readdemo expects the same layout. Without a recording it does nothing, so callers
    // need not ask.
    void writedemo(int chan, void *data, int len)
    {
        if(!demorecord || len < 0) return;
        if(demobytes + 12 + (long long)len > MAXDEMOBYTES)
        {
            // a bigger file could never be fetched in one packet
            enddemorecord();
            return;
        }
        int head[3] = { lilswap(gamemillis), lilswap(chan), lilswap(len) };
        demorecord->write(head, int(sizeof(head)));
        if(len) demorecord->write(data, len);
        demobytes += 12 + len;
    }

    void recordpacket(int chan, void *data, int len) { writedemo(chan, data, len); }

    // Opens a temporary file with a gzip writer on top and begins with the file header and a
    // welcome, so playback starts from a complete picture of the game. Edit and local modes are
    // not recorded. If either file cannot be opened, the match simply goes unrecorded.
    void setupdemorecord()
    {
        if(!m_valid(gamemode) || m_check(gamemode, MF_EDIT | MF_LOCAL)) return;
        demotmp = opentempfile("demorecord", "w+b");
        if(!demotmp) return;
        stream *f = opengzfile(NULL, "wb", demotmp, 9);
        if(!f) { delete demotmp; demotmp = NULL; return; }
        // said before the writer is armed: the recording starts with the welcome
        sendservmsg("recording demo");
        demorecord = f;
        demobytes = 0;
        demorecord->write(demomagic, int(sizeof(demomagic)));
        demorecord->putlil<int>(DEMO_FILE_VERSION);
        demorecord->putlil<int>(PROTOCOL_VERSION);
        // The header is 16 bytes of magic and two ints of 4, hence 24.
        demobytes += 24;
        packetbuf p(NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
        welcomepacket(p, NULL);
        writedemo(CHAN_MESSAGES, p.buf, p.len);
    }

    // Closes the writer, which completes the compressed data, before the temporary file is
    // measured and read back into memory. demorecord is cleared early, so the messages sent below
    // are not written to a closed recording. An empty, oversized or unreadable file is discarded.
    void enddemorecord()
    {
        if(!demorecord) return;
        bool ok = demorecord->close();
        delete demorecord;
        demorecord = NULL;
        if(!demotmp) return;
        stream::offset size = ok ? demotmp->size() : 0;
        if(size <= 0 || size > MAXDEMOFILE || !demotmp->seek(0, SEEK_SET))
        {
            delete demotmp;
            demotmp = NULL;
            return;
        }
        uchar *data = new (std::nothrow) uchar[size];
        int got = data ? demotmp->read(data, int(size)) : 0;
        delete demotmp;
        demotmp = NULL;
        if(got != size) { delete[] data; return; }
        if(demos.length() >= MAXDEMOS)
        {
            // The oldest demo makes room for the new one; its data is freed first, because
            // removing the entry does not do that.
            delete[] demos[0].data;
            demos.remove(0);
        }
        demofile &d = demos.add();
        time_t t = time(NULL);
        fixedstring when;
        copystring(when, ctime(&t));
        // ctime ends its text with a newline, which is trimmed here.
        for(int n = int(strlen(when)); n > 0 && isspace(uchar(when[n - 1])); n--) when[n - 1] = '\0';
        demoinfo(d.info, when, gamemode, smapname, int(size));
        d.data = data;
        d.len = int(size);
        fixedstring msg;
        formatstring(msg, "demo \"%s\" recorded", d.info);
        sendservmsg(msg);
    }

    void listdemos(int cn)
    {
        packetbuf p(NET_BUFFER_SIZE, ENET_PACKET_FLAG_RELIABLE);
        putint(p, MSG_DEMO_LIST);
        putint(p, demos.length());
        loopv(demos) sendstring(demos[i].info, p);
        sendpacket(cn, CHAN_MESSAGES, p.finalize());
    }

    // Demos are numbered from 1 in the order of the list, and 0 means the newest. With no demos, 0
    // becomes 0 again and the range test ends the call.
    void senddemo(int cn, int num)
    {
        if(!num) num = demos.length();
        if(num < 1 || num > demos.length()) return;
        demofile &d = demos[num - 1];
        sendf(cn, CHAN_FILES, "rim", MSG_DEMO_DATA, d.len, d.data);
    }

    // 0 clears them all; another number removes one, after which the later demos move down by one.
    void cleardemos(int num)
    {
        if(!num)
        {
            loopv(demos) delete[] demos[i].data;
            demos.shrink(0);
            sendservmsg("cleared all demos");
        }
        else if(num >= 1 && num <= demos.length())
        {
            delete[] demos[num - 1].data;
            demos.remove(num - 1);
            fixedstring msg;
            formatstring(msg, "cleared demo %d", num);
            sendservmsg(msg);
        }
    }

    // the next record's time; a record earlier than the one before is damage
    static bool readdemotime()
    {
        // Each record's time is read ahead, so readdemo knows when the next one is due before it
        // reads the rest. False means the end of the file or a damaged one.
        int t = 0;
        if(demoplayback->read(&t, int(sizeof(t))) != int(sizeof(t))) return false;
        t = lilswap(t);
        if(t < 0 || t < nextplayback) return false;
        nextplayback = t;
        return true;
    }

    // Takes ownership of the stream: it is deleted on refusal and otherwise kept for playback. The
    // magic is checked before the two version numbers are looked at, and either version being
    // different refuses the file with a message. A demo without records ends as soon as it has
    // started.
    bool startdemoplayback(stream *f, const char *file)
    {
        fixedstring msg;
        uchar head[24];
        int version = 0, protocol = 0;
        bool ok = f->read(head, int(sizeof(head))) == int(sizeof(head)) && !memcmp(head, demomagic, sizeof(demomagic));
        if(ok)
        {
            memcpy(&version, &head[16], 4);
            memcpy(&protocol, &head[20], 4);
            version = lilswap(version);
            protocol = lilswap(protocol);
        }
        if(!ok) formatstring(msg, "\"%s\" is not a demo file", file);
        else if(version != DEMO_FILE_VERSION)
            formatstring(msg, "demo \"%s\" requires an %s version of Ostrel: Brimvolance", file, version < DEMO_FILE_VERSION ? "older" : "newer");
        else if(protocol != PROTOCOL_VERSION)
            formatstring(msg, "demo \"%s\" requires an %s version of Ostrel: Brimvolance", file, protocol < PROTOCOL_VERSION ? "older" : "newer");
        if(!ok || version != DEMO_FILE_VERSION || protocol != PROTOCOL_VERSION)
        {
            sendservmsg(msg);
            delete f;
            return false;
        }
        formatstring(msg, "playing demo \"%s\"", file);
        sendservmsg(msg);
        demoplayback = f;
        demogeneration++;
        demomillis = nextplayback = 0;
        sendf(-1, CHAN_MESSAGES, "ri3", MSG_DEMO_PLAYBACK, 1, -1);
        if(!readdemotime()) enddemoplayback();
        return true;
    }

    void setupdemoplayback()
    {
        if(demoplayback) return;
        fixedstring file, msg;
        // The file name comes from the map name, so the name is validated before it is used to
        // open a file.
        formatstring(file, "%s.dmo", smapname);
        stream *f = validmapname(smapname) ? opengzfile(file, "rb") : NULL;
        if(!f)
        {
            formatstring(msg, "could not read demo \"%s\"", (const char *)file);
            sendservmsg(msg);
            return;
        }
        startdemoplayback(f, file);
    }

    // Sends the records that are due. The game time of the recording decides, so several may go
    // out in one frame and none in another. A damaged length, channel or read ends the playback.
    void readdemo()
    {
        if(!demoplayback || gamepaused) return;
        demomillis += curtime;
        // Sending a packet can end this playback or start another one. The number changes with
        // each start and end, so a difference afterwards means that the stream this loop was
        // reading is gone.
        int generation = demogeneration;
        while(demoplayback && demomillis >= nextplayback)
        {
            int head[2] = { 0, 0 };
            if(demoplayback->read(head, int(sizeof(head))) != int(sizeof(head))) { enddemoplayback(); return; }
            int chan = lilswap(head[0]), len = lilswap(head[1]);
            if(chan < 0 || chan > 2 || len < 0 || len > MAXDEMOFILE) { enddemoplayback(); return; }
            ENetPacket *packet = enet_packet_create(NULL, len, 0);
            if(!packet) { enddemoplayback(); return; }
            if(demoplayback->read(packet->data, len) != len)
            {
                enet_packet_destroy(packet);
                enddemoplayback();
                return;
            }
            sendpacket(-1, chan, packet);
            // A count of 0 means no client took the packet, so it is freed here; otherwise ENet
            // frees it after sending.
            if(!packet->referenceCount) enet_packet_destroy(packet);
            if(generation != demogeneration || !demoplayback) return;
            if(!readdemotime()) { enddemoplayback(); return; }
        }
    }

    // The stream is closed and cleared before any message goes out, so a second call returns at
    // once. Each client is told that playback is over and then gets a new welcome, since the
    // demo's players and states have replaced the real ones on its screen.
    void enddemoplayback()
    {
        if(!demoplayback) return;
        delete demoplayback;
        demoplayback = NULL;
        demogeneration++;
        loopv(clients) sendf(clients[i]->clientnum, CHAN_MESSAGES, "ri3", MSG_DEMO_PLAYBACK, 0, clients[i]->clientnum);
        sendservmsg("demo playback finished");
        loopv(clients) sendwelcome(clients[i]);
    }

    // The current mode tells whether a playback or a recording can be running, so this has to be
    // called before the mode changes.
    void stopdemo()
    {
        if(m_demo(gamemode)) enddemoplayback();
        else enddemorecord();
    }

    // the requests for the recordings; each is read whole before its right is checked
    void demomessage(int type, clientinfo *ci, packetbuf &p)
    {
        bool admin = isadmin(ci);
        // Only these three requests carry a number; reading one for the others would eat into the
        // next message.
        int val = type == MSG_GET_DEMO || type == MSG_RECORD_DEMO || type == MSG_CLEAR_DEMOS ? getint(p) : 0;
        if(p.overread()) return;
        switch(type)
        {
            case MSG_LIST_DEMOS: if(!plainspectator(ci)) listdemos(ci->clientnum); break;
            case MSG_GET_DEMO: if(!plainspectator(ci)) senddemo(ci->clientnum, val); break;
            case MSG_RECORD_DEMO:
            {
                if(!admin) break;
                demonextmatch = val != 0;
                fixedstring msg;
                formatstring(msg, "demo recording is %s for next match", demonextmatch ? "enabled" : "disabled");
                sendservmsg(msg);
                break;
            }
            case MSG_STOP_DEMO: if(admin) stopdemo(); break;
            case MSG_CLEAR_DEMOS: if(admin) cleardemos(val); break;
        }
    }
}
