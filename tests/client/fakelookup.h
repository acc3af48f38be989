// A fake of ENet's host-name lookup, linked in place of the real one
// (--wrap): no name is ever sent to a resolver. Names ending in ".test"
// resolve to 127.0.0.1, numeric addresses to themselves, anything else fails.
// A name starting with "slow" takes 5000 ms, one starting with "stuck" hangs
// until the test lets it go; the lookups are logged in the order they ran.
#ifndef BRIM_FAKELOOKUP_H
#define BRIM_FAKELOOKUP_H

#include "tools.h"
#include <enet/enet.h>
#include <pthread.h>
#include <time.h>

namespace fakelookup
{
    struct lookup { fixedstring name; pthread_t thread; };
    extern pthread_mutex_t mutex;
    extern pthread_cond_t cond;
    extern lookup lookups[64];
    extern int numlogged, tokens, generation;

    // the number of lookups begun so far, waiting up to 5 s for at least n
    extern int waitfor(int n);
    // lets every waiting lookup go, or just one of the stuck ones
    extern void release();
    extern void releaseone();
    extern void reset();
    extern int findlogged(const char *name);
    extern int millis();
}

#endif
