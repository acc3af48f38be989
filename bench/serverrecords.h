// Remote records in the server's client list for the server benchmarks, with
// the bots they may have been given, gone with the benchmark.
#ifndef BRIM_BENCH_SERVERRECORDS_H
#define BRIM_BENCH_SERVERRECORDS_H

#include "game.h"

struct serverrecords
{
    vector<server::clientinfo *> made;

    // alive players p0, p1 ...; with teams, alternately good and evil
    explicit serverrecords(int n, bool teams = false)
    {
        loopi(n)
        {
            server::clientinfo *ci = new server::clientinfo;
            ci->clientnum = ci->ownernum = i;
            ci->connected = true;
            formatstring(ci->name, "p%d", i);
            if(teams) copystring(ci->team, i & 1 ? "good" : "evil");
            ci->state.state = ES_ALIVE;
            server::clients.add(ci);
            made.add(ci);
        }
    }

    ~serverrecords()
    {
        server::aiman::clearai();
        server::bots.shrink(0);
        loopv(made) { server::clients.removeobj(made[i]); delete made[i]; }
    }
};

#endif
