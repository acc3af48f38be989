// The scoreboard: a GUI window of teams and players, sorted the same way as
// the winners who cheer during intermission.
#include "game.h"
#include "client.h"

namespace game
{
    VARP(scoreboard2d, 0, 1, 1);
    VARP(showservinfo, 0, 1, 1);
    VARP(showclientnum, 0, 0, 1);
    VARP(showpj, 0, 0, 1);
    VARP(showping, 0, 1, 1);
    VARP(showspectators, 0, 1, 1);
    VARP(highlightscore, 0, 1, 1);
    VARP(showconnecting, 0, 0, 1);
    VARFN(scoreboard, showscoreboard, 0, 0, 1, scoreboard.show(showscoreboard != 0));

    scoreboardgui scoreboard;
    vector<scoregroup *> groups;
    vector<fpsent *> spectators;
    // the groups are kept from frame to frame; they go at exit, before the list that holds them
    static struct groupsfree { ~groupsfree() { groups.deletecontents(); } } freegroups;

    // The position and start time are taken only when the board goes from hidden to shown, so a
    // second show(true) while it is open neither moves it nor restarts its opening. Both flags are
    // written on each call, so the console variable, whose hook also lands here, agrees with a
    // change made by the key command.
    void scoreboardgui::show(bool on)
    {
        if(!showing && on)
        {
            menupos = menuinfrontofplayer();
            menustart = totalmillis;
        }
        showscoreboard = on ? 1 : 0;
        showing = on;
    }

    void showscores(bool on) { scoreboard.show(on); }
    ICOMMAND(showscores, "D", (int *down), showscores(*down != 0));

    // cmode can be null, so it is tested before the call. When this is true the team totals come
    // from the mode, and the frags column is left out of the board.
    static bool hidingfrags() { return cmode && cmode->hidefrags(); }

    // Puts players ahead of spectators: with a playing and b watching, bspec is true and a sorts
    // first. Spectators go by name alone. In flag modes flags outrank frags, so 2 flags and 3
    // frags stand above 1 flag and 30 frags. Equal players return false both ways round, as a sort
    // needs.
    bool playersort(const fpsent *a, const fpsent *b)
    {
        bool aspec = a->state == ES_SPECTATOR, bspec = b->state == ES_SPECTATOR;
        if(aspec != bspec) return bspec;
        if(aspec) return strcmp(a->name, b->name) < 0;
        if(m_ctf(gamemode) && a->flags != b->flags) return a->flags > b->flags;
        if(a->frags != b->frags) return a->frags > b->frags;
        return strcmp(a->name, b->name) < 0;
    }

    // Groups with a team name come before a nameless one; then score, size and name decide. Two
    // nameless groups with equal numbers return false in both directions, and the null tests
    // before strcmp keep a missing team from being read.
    bool scoregroupcmp(const scoregroup *a, const scoregroup *b)
    {
        if(!a->team != !b->team) return a->team != NULL;
        if(a->score != b->score) return a->score > b->score;
        if(a->players.length() != b->players.length()) return a->players.length() > b->players.length();
        return a->team && b->team && strcmp(a->team, b->team) < 0;
    }

    // The entries hold pointers to team names in the player records or supplied by the mode, so
    // the list is for immediate use. When the mode hides frags it fills in the totals first, and
    // players then merely add a team the mode did not list, at 0; otherwise frags are summed per
    // team.
    void sortteams(vector<teamscore> &teams)
    {
        bool hide = hidingfrags();
        if(hide) cmode->getteamscores(teams);
        loopv(players)
        {
            fpsent *d = players[i];
            teamscore *ts = NULL;
            loopvj(teams) if(!strcmp(teams[j].team, d->team)) { ts = &teams[j]; break; }
            if(ts) { if(!hide) ts->score += d->frags; }
            else teams.add({ d->team, hide ? 0 : d->frags });
        }
        teams.sort(teamscore::compare);
    }

    // Keeps every team that shares the top score: sorted totals 12, 12 and 7 lose the 7 and both
    // leaders are reported. The loop stops at one entry, so with no teams teams[0] is not touched.
    void getbestteams(vector<const char *> &best)
    {
        vector<teamscore> teams;
        sortteams(teams);
        while(teams.length() > 1 && teams.last().score < teams[0].score) teams.drop();
        loopv(teams) best.add(teams[i].team);
    }

    // Spectators are left out before the sort, so the result is empty when nobody plays. Players
    // level with the first on frags stay: 10, 10 and 4 leave two.
    void getbestplayers(vector<fpsent *> &best)
    {
        loopv(players) if(players[i]->state != ES_SPECTATOR) best.add(players[i]);
        best.sort(playersort);
        while(best.length() > 1 && best.last()->frags < best[0]->frags) best.drop();
    }

    // The scoregroup objects are reused between frames, so the list can hold more groups than this
    // frame uses. Callers may read just the first numgroups entries; the rest keep old teams and
    // players. Each used group's team pointer leads into a player record and is set anew here.
    int groupplayers()
    {
        int numgroups = 0;
        bool team = m_teammode(gamemode), hide = hidingfrags();
        spectators.setsize(0);
        loopv(players)
        {
            fpsent *o = players[i];
            if(!showconnecting && !o->name[0]) continue;
            if(o->state == ES_SPECTATOR) { spectators.add(o); continue; }
            const char *oteam = team && o->team[0] ? (const char *)o->team : NULL;
            scoregroup *g = NULL;
            loopj(numgroups)
            {
                scoregroup *h = groups[j];
                // Equal pointers cover the case where both are null, the single group used without
                // teams; strcmp then runs on two real names.
                if(oteam == h->team || (oteam && h->team && !strcmp(oteam, h->team))) { g = h; break; }
            }
            if(g)
            {
                if(oteam && !hide) g->score += o->frags;
                g->players.add(o);
                continue;
            }
            if(numgroups >= groups.length()) groups.add(new scoregroup);
            g = groups[numgroups++];
            g->team = oteam;
            // With frags hidden, the total is fetched from the mode once, when the group is made,
            // and the addition for later members is skipped; otherwise the first member's frags
            // start the sum.
            g->score = !oteam ? 0 : hide ? cmode->getteamscore(o->team) : o->frags;
            g->players.setsize(0);
            g->players.add(o);
        }
        loopi(numgroups) groups[i]->players.sort(playersort);
        spectators.sort(playersort);
        // Bounded to the groups in use, so stale ones cannot move to the front.
        groups.sort(scoregroupcmp, 0, numgroups);
        return numgroups;
    }

    static int privcolor(const fpsent *o, bool dead)
    {
        switch(o->privilege)
        {
            case PRIVILEGE_ADMIN: return dead ? 0x7F4000 : 0xFF8000;
            case PRIVILEGE_MASTER: return dead ? 0x207F40 : 0x40FF80;
            default: return dead ? 0x606060 : 0xFFFFDD;
        }
    }

    static void serverline(g3d_gui &g)
    {
        const ENetAddress *address = connectedpeer();
        if(!showservinfo || !address) return;
        char hostip[16];
        if(enet_address_get_host_ip(address, hostip, sizeof(hostip)) < 0) return;
        if(servinfo[0]) g.titlef("%.25s", 0xFFFF80, NULL, servinfo);
        else g.titlef("%s:%d", 0xFFFF80, NULL, hostip, address->port);
    }

    static void header(g3d_gui &g)
    {
        g.pushlist(0);
        g.text(server::modename(gamemode, "unknown"), 0xFFFF80);
        g.separator();
        const char *mname = getclientmap();
        g.text(mname[0] ? mname : "[new map]", 0xFFFF80);
        if(m_timed(gamemode) && mname[0] && (maplimit >= 0 || intermission))
        {
            g.separator();
            if(intermission) g.text("intermission", 0xFFFF80);
            else
            {
                // The time left is floored at 0 and cut to whole seconds: 125400 ms gives 125
                // seconds, shown as 2:05.
                int secs = max(maplimit - lastmillis, 0) / 1000, mins = secs / 60;
                g.pushlist();
                g.strut(mins >= 10 ? 4.5f : 3.5f);
                g.textf("%d:%02d", 0xFFFF80, NULL, mins, secs % 60);
                g.poplist();
            }
        }
        if(ispaused() || paused)
        {
            g.separator();
            g.text("paused", 0xFFFF80);
        }
        g.poplist();
        g.separator();
    }

    static void spectatorlist(g3d_gui &g)
    {
        if(!showspectators || spectators.empty()) return;
        if(showclientnum || player1->privilege)
        {
            g.pushlist();
            g.pushlist();
            g.text("spectator", 0xFFFF80, " ");
            loopv(spectators)
            {
                fpsent *o = spectators[i];
                bool mark = o == player1 && highlightscore;
                if(mark) { g.pushlist(); g.background(0x808080, 3); }
                g.text(colorname(o), privcolor(o, false), "spectator");
                if(mark) g.poplist();
            }
            g.poplist();
            g.space(1);
            g.pushlist();
            g.text("cn", 0xFFFF80);
            loopv(spectators) g.textf("%d", 0xFFFFDD, NULL, spectators[i]->clientnum);
            g.poplist();
            g.poplist();
            return;
        }
        int n = spectators.length();
        g.textf("%d spectator%s", 0xFFFF80, " ", n, n == 1 ? "" : "s");
        loopv(spectators)
        {
            // Names go in rows of three. With five spectators a list opens at i = 0 and 3 and
            // closes after 2 and 4, the last because i + 1 < n fails; an unequal number of
            // pushlist and poplist calls would upset the rest of the layout.
            if(i % 3 == 0)
            {
                g.pushlist();
                g.text("", 0xFFFFDD, "spectator");
            }
            fpsent *o = spectators[i];
            bool mark = o == player1 && highlightscore;
            if(mark) { g.pushlist(); g.background(0x808080); }
            g.text(colorname(o), privcolor(o, false));
            if(mark) g.poplist();
            if(i + 1 < n && (i + 1) % 3) g.space(1);
            else g.poplist();
        }
    }

    void renderscoreboard(g3d_gui &g, bool firstpass)
    {
        (void)firstpass;
        serverline(g);
        header(g);

        int numgroups = groupplayers();
        bool teams = m_teammode(gamemode), hide = hidingfrags();
        bool network = multiplayer(false) || m_demo(gamemode);
        bool alone = !network && players.length() <= 1, highlight = highlightscore && !alone;
        int span = numgroups > 1 ? 3 : 5;
        loopk(numgroups)
        {
            // Two groups share a row: an even k opens it, and an odd k or the last group closes
            // it. With three groups the third sits alone, opened and closed at k = 2.
            if(k % 2 == 0) g.pushlist();
            scoregroup &sg = *groups[k];
            bool ownteam = sg.team && !strcmp(sg.team, player1->team);
            int bgcolor = ownteam ? 0x3030C0 : 0xC03030;

            g.pushlist();
            g.pushlist();
            g.pushlist();
            if(sg.team && teams)
            {
                // sized from the icon column, a level above the marked rows inside it:
                // the group's own list, or the whole window for a single group
                g.background(bgcolor, span - 1);
                g.strut(1);
            }

            // a line for each line of the columns beside it: the team's title, the labels, the players
            if(sg.team && teams) g.text("", 0, " ");
            g.text("", 0, " ");
            loopv(sg.players)
            {
                fpsent *o = sg.players[i];
                const playermodelinfo &mdl = getplayermodelinfo(o);
                bool mark = o == player1 && highlight;
                if(mark) { g.pushlist(); g.background(0x808080, span); }
                g.text("", 0, sg.team && teams ? (ownteam ? mdl.blueicon : mdl.redicon) : mdl.ffaicon);
                if(mark) g.poplist();
            }
            g.poplist();

            if(sg.team && teams)
            {
                g.pushlist();
                // Totals from 10000 up are shown as a win instead of a number.
                if(sg.score >= 10000) g.textf("%s: WIN", 0xFFFF80, NULL, sg.team);
                else g.textf("%s: %d", 0xFFFF80, NULL, sg.team, sg.score);
                g.pushlist();
            }

            if(!hide)
            {
                g.pushlist();
                g.strut(7);
                g.text("frags", 0xFFFF80);
                loopv(sg.players) g.textf("%d", 0xFFFFDD, NULL, sg.players[i]->frags);
                g.poplist();
            }

            if(network)
            {
                if(showpj)
                {
                    g.pushlist();
                    g.strut(6);
                    g.text("pj", 0xFFFF80);
                    loopv(sg.players)
                    {
                        fpsent *o = sg.players[i];
                        if(o->state == ES_LAGGED) g.text("LAG", 0xFFFFDD);
                        else g.textf("%d", 0xFFFFDD, NULL, o->lag);
                    }
                    g.poplist();
                }
                if(showping)
                {
                    g.pushlist();
                    g.text("ping", 0xFFFF80);
                    g.strut(6);
                    loopv(sg.players)
                    {
                        fpsent *o = sg.players[i];
                        // A bot has no connection of its own to measure, so its owner's ping is
                        // shown, and its own record is used if that owner cannot be found.
                        fpsent *p = o->ownernum >= 0 ? getclient(o->ownernum) : o;
                        if(!p) p = o;
                        // LAG appears here only when the pj column, which would show it already,
                        // is off.
                        if(!showpj && p->state == ES_LAGGED) g.text("LAG", 0xFFFFDD);
                        else g.textf("%d", 0xFFFFDD, NULL, p->ping);
                    }
                    g.poplist();
                }
            }

            g.pushlist();
            g.text("name", 0xFFFF80);
            g.strut(10);
            loopv(sg.players)
            {
                fpsent *o = sg.players[i];
                // a grey name would not stand out from the grey behind the local player's line,
                // nor alone on the dark panel, where there is no living name to tell it from
                bool mark = o == player1 && highlight;
                g.text(colorname(o), privcolor(o, o->state == ES_DEAD && !mark && !alone));
            }
            g.poplist();

            if(showclientnum || player1->privilege)
            {
                g.space(1);
                g.pushlist();
                g.text("cn", 0xFFFF80);
                loopv(sg.players) g.textf("%d", 0xFFFFDD, NULL, sg.players[i]->clientnum);
                g.poplist();
            }

            if(sg.team && teams)
            {
                g.poplist();
                g.poplist();
            }
            g.poplist();
            g.poplist();

            if(k + 1 < numgroups && k % 2 == 0) g.space(2);
            else g.poplist();
        }

        spectatorlist(g);
    }

    void scoreboardgui::gui(g3d_gui &g, bool firstpass)
    {
        g.start(menustart, 0.03f, NULL, false);
        renderscoreboard(g, firstpass);
        g.end();
    }

    void g3d_gamemenus()
    {
        // an open menu has the screen: the board beneath it would mix their texts
        if(!scoreboard.showing || !guistack.empty()) return;
        g3d_addgui(&scoreboard, scoreboard.menupos, scoreboard2d ? GUIADD_FORCE2D | GUIADD_BOTTOM : GUIADD_PREFER2D | GUIADD_FOLLOW | GUIADD_BOTTOM);
    }
}
