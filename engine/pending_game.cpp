// Stand-in for the game client's network path until multiplayer lands: queued
// messages are checked against the size table and kept for whoever reads
// them, and a map or mode change is played out locally as the built-in
// server would order it.
#include "game.h"

namespace game
{
    int gamemode = INT_MAX, nextmode = INT_MAX;
    VARP(playermodel, 0, 0, 4);
    vector<sentmsg> sentmsgs;

    bool addmsg(int type, const char *fmt, ...)
    {
        int msgsize = server::msgsizelookup(type);
        // the list is for tests; a long game starts it afresh rather than grow without end
        if(sentmsgs.length() >= 4096) sentmsgs.shrink(0);
        sentmsg &m = sentmsgs.add();
        m.type = type;
        m.text[0] = '\0';
        m.from = -1;
        fpsent *sender = NULL;
        int num = 1;
        if(fmt)
        {
            va_list args;
            va_start(args, fmt);
            while(*fmt) switch(*fmt++)
            {
                case 'r': break;
                case 'c':
                {
                    fpsent *d = va_arg(args, fpsent *);
                    sender = d ? d : player1;
                    m.from = sender->clientnum;
                    break;
                }
                case 'v':
                {
                    int n = va_arg(args, int);
                    int *v = va_arg(args, int *);
                    loopi(n) m.ints.add(v[i]);
                    num += n;
                    break;
                }
                case 'i':
                {
                    int n = *fmt >= '0' && *fmt <= '9' ? *fmt++ - '0' : 1;
                    loopi(n) m.ints.add(va_arg(args, int));
                    num += n;
                    break;
                }
                case 's': copystring(m.text, va_arg(args, const char *)); break;
            }
            va_end(args);
        }
        if(msgsize && num != msgsize) fatal("inconsistent msg size for %d (%d != %d)", type, num, msgsize);
        // the built-in server answers the local player's pickup at once
        if(type == MSG_ITEM_PICKUP && sender == player1 && m.ints.length() == 1) entities::pickupeffects(m.ints[0], player1);
        return true;
    }

    void toserver(char *text)
    {
        conoutf(CONMSG_CHAT, "%s:\f0 %s", colorname(player1), text);
        addmsg(MSG_CHAT, "rcs", player1, text);
    }

    void newmap(int size) { addmsg(MSG_NEW_MAP, "ri", size); }

    void sendmapinfo() {}
    void c2sinfo(bool force) { (void)force; }
    bool ispaused() { return false; }

    // a connection changes nothing in the game yet, and its packets are not read
    void gameconnect(bool remote) { (void)remote; }
    void gamedisconnect(bool cleanup) { (void)cleanup; }
    void connectattempt(const char *name, const char *password, const ENetAddress &address) { (void)name; (void)password; (void)address; }
    void connectfail() {}
    void parsepacketclient(int chan, packetbuf &p) { (void)chan; (void)p; }

    void switchplayermodel(int model)
    {
        player1->playermodel = model;
        addmsg(MSG_SWITCH_MODEL, "ri", model);
    }

    static void changemapserv(const char *name, int mode)
    {
        gamemode = nextmode = mode;
        if(editmode) editmode = false;
        if(m_demo(gamemode)) { entities::resetspawns(); return; }
        if((m_edit(gamemode) && !name[0]) || !load_world(name)) emptymap(0, true, name);
        startgame();
        entities::spawnitems(false);
    }

    // the built-in server gives the only player number 0 and plays the map at once
    void changemap(const char *name, int mode)
    {
        fixedstring mapname;
        copystring(mapname, name);
        if(m_valid(mode) && !m_edit(mode) && !mapname[0]) copystring(mapname, getclientmap());
        player1->clientnum = 0;
        changemapserv(mapname, mode);
    }

    void changemap(const char *name)
    {
        changemap(name, m_valid(nextmode) ? nextmode : 1);
    }
    ICOMMAND(map, "s", (char *name), changemap(name));

    ICOMMAND(mode, "i", (int *val),
    {
        nextmode = *val;
        intret(1);
    });
}
