// Stand-in for the administration, mode and demo services until they are
// built: votes are counted alone, the master mode stays open, nobody holds a
// privilege and no demo is recorded.
#include "game.h"

namespace server
{
    bool demorecording() { return false; }

    static bool eligible(const clientinfo *ci)
    {
        return ci->state.aitype == 0 && (ci->local || ci->privilege || ci->state.state != ES_SPECTATOR);
    }

    void checkvotes(bool force)
    {
        struct tally { const char *map; int mode, count; };
        vector<tally> tallies;
        int maxvotes = 0;
        loopv(clients)
        {
            clientinfo *ci = clients[i];
            if(!eligible(ci)) continue;
            maxvotes++;
            if(!ci->mapvote[0]) continue;
            tally *t = NULL;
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
        loopv(tallies) if(!best || tallies[i].count > best->count || (tallies[i].count == best->count && (randomMT() & 1))) best = &tallies[i];
        if(!force && (!best || best->count <= maxvotes / 2)) return;
        if(best && best->count > (force ? 1 : maxvotes / 2))
        {
            sendservmsg(force ? "vote passed by default" : "vote passed by majority");
            fixedstring map;
            copystring(map, best->map);
            int mode = best->mode;
            sendf(-1, CHAN_MESSAGES, "risii", MSG_MAP_CHANGE, map, mode, 1);
            changemap(map, mode);
        }
        else
        {
            mapreload = true;
            if(clients.length()) sendf(-1, CHAN_MESSAGES, "ri", MSG_MAP_RELOAD);
        }
    }

    void vote(const char *map, int mode, int sender)
    {
        clientinfo *ci = getinfo(sender);
        if(!ci) return;
        if(!ci->local)
        {
            if(ci->state.state == ES_SPECTATOR && !ci->privilege) return;
            if(!m_multiplayer(mode)) return;
        }
        copystring(ci->mapvote, map);
        ci->modevote = mode;
        if(!ci->mapvote[0]) return;
        if(ci->local || mapreload)
        {
            if(!(ci->local && !hasnonlocalclients()) && !mapreload)
            {
                fixedstring text;
                formatstring(text, "local player forced %s on map %s", modename(mode), map);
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
}
