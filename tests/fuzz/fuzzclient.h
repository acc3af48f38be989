// What the targets of a joined client share: the join, and clearing what an
// input leaves behind. libFuzzer runs an input again when it allocated more
// than it freed, and then scans the whole heap for leaks, which costs far
// more than the input: state that only grows from one input to the next
// (bots, console lines, the record of queued messages) made most inputs look
// like leaks. Each input also starts on the small world of the join, not on
// a big one an input before it made, which every rebuild would pay for.
#ifndef BRIM_FUZZ_FUZZCLIENT_H
#define BRIM_FUZZ_FUZZCLIENT_H

#include "engine.h"
#include "game.h"
#include "fuzzstreams.h"

// The console at its smallest and full: from then on a line takes the place
// of the oldest, so printing allocates nothing.
static inline void fuzzconsole()
{
    setvar("maxcon", 10);
    loopi(10) conoutf("%d", i);
}

// A joined client's target, at its start: the few maps of its scratch folder
// and a console that allocates nothing. T-joints only mend cracks on screen,
// which no input here reaches.
static inline void fuzzclientsetup(const char *name)
{
    fuzzmaps(name);
    filltjoints = 0;
    fuzzconsole();
}

// The player joins the built-in server, as the program's start-up does, before the first input.
static inline void fuzzjoin()
{
    static bool joined = false;
    if(joined) return;
    joined = true;
    // an input's auth request goes to no master: looking its name up would leave the machine
    setsvar("mastername", "");
    game::initclient();
    // the camera is the player from then on
    camera1 = player = game::iterdynents(0);
    localconnect();
}

// The world every input starts on: a small empty one, as the join leaves it.
// An input that changed it (a map, a new map, an edit) gets it back at its
// end, so what the input allocated for its world is freed within it.
enum { FUZZWORLDSCALE = 10 };

struct fuzzworldkey { int scale, nodes, arrays, ents; };

static inline fuzzworldkey fuzzworldnow()
{
    return { worldscale, allocnodes, allocva, entities::getents().length() };
}

static inline void fuzzbaseworld()
{
    static fuzzworldkey base = { -1, -1, -1, -1 };
    fuzzworldkey now = fuzzworldnow();
    if(now.scale == base.scale && now.nodes == base.nodes && now.arrays == base.arrays && now.ents == base.ents) return;
    emptymap(FUZZWORLDSCALE, true, NULL, false);
    base = fuzzworldnow();
}

static inline void fuzzcleanup()
{
    // bots stay until they are removed, on both sides
    server::aiman::clearai();
    // what the client queues for the server is never sent here; the record of it is the tests'
    game::messages.setsize(0);
    game::sentmsgs.shrink(0);
    // no frame runs to let the chat and score texts fade
    clearparticles();
    // the models a game start names load at the next map load, as in the game
    flushpreloadedmodels();
    // a recording an input's map change started ends with it, and what it kept goes
    if(server::demorecording()) server::enddemorecord();
    if(server::demos.length())
    {
        loopv(server::demos) delete[] server::demos[i].data;
        server::demos.setsize(0);
    }
    fuzzbaseworld();
}

#endif
