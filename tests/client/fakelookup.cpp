/*
 * Logs host-name lookups under one mutex and holds back those whose names ask for it. The wrapped
 * ENet call records the name and its thread and wakes waitfor(), then may sleep until release()
 * moves the generation on, a token comes or its time runs out. One condition variable serves both
 * the tests and the held lookups, so each sleeper wakes on every broadcast and checks its own
 * condition again.
 */
#include "fakelookup.h"
#include <string.h>

namespace fakelookup
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    lookup lookups[64];
    int numlogged = 0, tokens = 0;
    // release() ends every lookup begun before it, also one that wakes after the next reset()
    int generation = 0;

    int millis()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    }

    // An absolute time on the realtime clock, which a condition variable with default attributes
    // measures its timeout by; millis() is monotonic and would not fit. 1500 ms from 10.7 s first
    // gives 11 s and 1200000000 ns, which the carry turns into 12.2 s.
    static timespec deadline(int ms)
    {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_sec += ms / 1000;
        ts.tv_nsec += (ms % 1000) * 1000000L;
        if(ts.tv_nsec >= 1000000000L) { ts.tv_sec++; ts.tv_nsec -= 1000000000L; }
        return ts;
    }

    int waitfor(int n)
    {
        timespec end = deadline(5000);
        pthread_mutex_lock(&mutex);
        // The deadline is fixed before the loop, so wakeups for other reasons don't lengthen the
        // wait.
        while(numlogged < n && pthread_cond_timedwait(&cond, &mutex, &end) == 0) {}
        int count = numlogged;
        pthread_mutex_unlock(&mutex);
        return count;
    }

    void release()
    {
        pthread_mutex_lock(&mutex);
        generation++;
        pthread_cond_broadcast(&cond);
        pthread_mutex_unlock(&mutex);
    }

    void releaseone()
    {
        pthread_mutex_lock(&mutex);
        tokens++;
        pthread_cond_broadcast(&cond);
        pthread_mutex_unlock(&mutex);
    }

    void reset()
    {
        pthread_mutex_lock(&mutex);
        numlogged = 0;
        tokens = 0;
        pthread_mutex_unlock(&mutex);
    }

    int findlogged(const char *name)
    {
        pthread_mutex_lock(&mutex);
        int found = -1;
        loopi(numlogged) if(!strcmp(lookups[i].name, name)) { found = i; break; }
        pthread_mutex_unlock(&mutex);
        return found;
    }
}

using namespace fakelookup;

extern "C" int __wrap_enet_address_set_host(ENetAddress *address, const char *name)
{
    pthread_mutex_lock(&mutex);
    // Lookups past the 64th are still answered but not logged or counted.
    if(numlogged < int(sizeof(lookups) / sizeof(lookups[0])))
    {
        copystring(lookups[numlogged].name, name);
        lookups[numlogged].thread = pthread_self();
        numlogged++;
    }
    pthread_cond_broadcast(&cond);
    int started = generation;
    if(!strncmp(name, "slow", 4))
    {
        timespec end = deadline(5000);
        while(generation == started && pthread_cond_timedwait(&cond, &mutex, &end) == 0) {}
    }
    else if(!strncmp(name, "stuck", 5))
    {
        while(generation == started && !tokens) pthread_cond_wait(&cond, &mutex);
        // A lookup ended by release() leaves the token for another stuck one.
        if(generation == started) tokens--;
    }
    pthread_mutex_unlock(&mutex);

    size_t len = strlen(name);
    if(len > 5 && !strcmp(name + len - 5, ".test")) { enet_address_set_host_ip(address, "127.0.0.1"); return 0; }
    return enet_address_set_host_ip(address, name);
}
