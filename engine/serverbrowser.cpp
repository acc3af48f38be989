// Host-name lookups and TCP connects block, so they run on threads of their
// own: two resolver workers share a queue, one connect thread at a time does
// a connect, and the main thread polls or waits with a progress screen.
#include "engine.h"
#include "serverbrowser.h"
#include <SDL.h>
#include <pthread.h>
#include <time.h>

#ifndef loopv
#define loopv(v) loopi((v).length())
#endif

// real time for the waits: the frame clocks stand still while the main thread waits
static int waitclock()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void timedwait(pthread_cond_t &cond, pthread_mutex_t &mutex, int millis)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += millis / 1000;
    ts.tv_nsec += (millis % 1000) * 1000000L;
    if(ts.tv_nsec >= 1000000000L) { ts.tv_sec++; ts.tv_nsec -= 1000000000L; }
    pthread_cond_timedwait(&cond, &mutex, &ts);
}

static void initcond(pthread_cond_t &cond)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond, &attr);
    pthread_condattr_destroy(&attr);
}

// A dedicated server has no window to draw progress on or take Esc from.
static bool haswindow() { return screen != NULL; }

static void waitprogress(float bar, const char *text, bool &aborted)
{
    renderprogress(bar, text);
    if(interceptkey(SDLK_ESCAPE)) aborted = true;
}

// ---- resolver threads -------------------------------------------------------------

struct resolverthread
{
    pthread_t thread;
    const char *query;
    int starttime;
};

struct resolverresult
{
    const char *query;
    ENetAddress address;
};

// never destroyed: a detached worker may still finish its lookup while the program exits
static vector<resolverthread> &resolverthreads = *new vector<resolverthread>;
static vector<const char *> &resolverqueries = *new vector<const char *>;
static vector<resolverresult> &resolverresults = *new vector<resolverresult>;
static pthread_mutex_t resolvermutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t querycond, resultcond;

static void *resolverloop(void *data)
{
    // the records never move: both are added before the first worker starts
    resolverthread &rt = resolverthreads[int(intptr_t(data))];
    pthread_t self = pthread_self();
    pthread_mutex_lock(&resolvermutex);
    for(;;)
    {
        while(pthread_equal(rt.thread, self) && resolverqueries.empty()) pthread_cond_wait(&querycond, &resolvermutex);
        if(!pthread_equal(rt.thread, self)) break;
        const char *query = resolverqueries.pop();
        rt.query = query;
        rt.starttime = waitclock();
        // a caller that gives up may free its text while this lookup still hangs
        fixedstring name;
        copystring(name, query);
        pthread_mutex_unlock(&resolvermutex);

        ENetAddress address = { ENET_HOST_ANY, ENET_PORT_ANY };
        if(enet_address_set_host(&address, name) < 0) address.host = ENET_HOST_ANY;

        pthread_mutex_lock(&resolvermutex);
        // replaced meanwhile: the lookup was given up and its result is nobody's
        if(!pthread_equal(rt.thread, self)) break;
        if(rt.query == query)
        {
            resolverresult &r = resolverresults.add();
            r.query = query;
            r.address = address;
            rt.query = NULL;
            rt.starttime = 0;
            pthread_cond_signal(&resultcond);
        }
    }
    pthread_mutex_unlock(&resolvermutex);
    return NULL;
}

// Called with the mutex held. A hung lookup cannot be interrupted, and killing
// the thread could leave the C library's resolver locks held, so the worker is
// left to finish alone and a fresh one takes its record.
static void resolverstop(resolverthread &rt)
{
    if(!rt.query) return;
    pthread_t fresh;
    if(!pthread_create(&fresh, NULL, resolverloop, (void *)intptr_t(&rt - resolverthreads.getbuf())))
    {
        pthread_detach(rt.thread);
        rt.thread = fresh;
    }
    rt.query = NULL;
    rt.starttime = 0;
}

void resolverinit()
{
    pthread_mutex_lock(&resolvermutex);
    if(resolverthreads.empty())
    {
        initcond(querycond);
        initcond(resultcond);
        loopi(RESOLVERTHREADS)
        {
            resolverthread &rt = resolverthreads.add();
            rt.query = NULL;
            rt.starttime = 0;
        }
        loopv(resolverthreads) pthread_create(&resolverthreads[i].thread, NULL, resolverloop, (void *)intptr_t(i));
    }
    pthread_mutex_unlock(&resolvermutex);
}

void resolverquery(const char *name)
{
    resolverinit();
    pthread_mutex_lock(&resolvermutex);
    resolverqueries.add(name);
    pthread_cond_signal(&querycond);
    pthread_mutex_unlock(&resolvermutex);
}

bool resolvercheck(const char **name, ENetAddress *address)
{
    resolverinit();
    bool found = false;
    pthread_mutex_lock(&resolvermutex);
    if(!resolverresults.empty())
    {
        resolverresult &r = resolverresults.pop();
        *name = r.query;
        address->host = r.address.host;
        found = true;
    }
    else
    {
        int now = waitclock();
        loopv(resolverthreads)
        {
            resolverthread &rt = resolverthreads[i];
            if(rt.query && now - rt.starttime > RESOLVERLIMIT)
            {
                resolverstop(rt);
                *name = NULL;
                found = true;
            }
        }
    }
    pthread_mutex_unlock(&resolvermutex);
    return found;
}

void resolverclear()
{
    pthread_mutex_lock(&resolvermutex);
    if(!resolverthreads.empty())
    {
        resolverqueries.setsize(0);
        resolverresults.setsize(0);
        loopv(resolverthreads) resolverstop(resolverthreads[i]);
    }
    pthread_mutex_unlock(&resolvermutex);
}

bool resolverwait(const char *name, ENetAddress *address)
{
    resolverinit();
    fixedstring text;
    formatstring(text, "resolving %s... (esc to abort)", name);
    bool window = haswindow(), resolved = false, aborted = false;
    if(window) renderprogress(0, text);

    pthread_mutex_lock(&resolvermutex);
    resolverqueries.add(name);
    pthread_cond_signal(&querycond);
    int starttime = waitclock();
    for(;;)
    {
        timedwait(resultcond, resolvermutex, WAITSLICE);
        loopv(resolverresults) if(resolverresults[i].query == name)
        {
            address->host = resolverresults[i].address.host;
            resolverresults.remove(i);
            resolved = true;
            break;
        }
        if(resolved) break;
        int elapsed = waitclock() - starttime;
        if(elapsed > RESOLVERLIMIT) break;
        if(window)
        {
            pthread_mutex_unlock(&resolvermutex);
            waitprogress(min(float(elapsed) / RESOLVERLIMIT, 1.0f), text, aborted);
            pthread_mutex_lock(&resolvermutex);
            if(aborted) break;
        }
    }
    if(!resolved)
    {
        // the caller's text may go away now: no worker may pick it up later
        resolverqueries.removeobj(name);
        loopv(resolverthreads) if(resolverthreads[i].query == name) resolverstop(resolverthreads[i]);
    }
    pthread_mutex_unlock(&resolvermutex);
    // a failed lookup leaves host 0, which would reach this machine
    return resolved && address->host != ENET_HOST_ANY;
}

// ---- connect thread ----------------------------------------------------------------

// Shared by the waiting caller and the thread; the last one to let go frees
// it, so a thread that outlives its caller still finds its socket.
struct connrequest
{
    ENetSocket sock;
    ENetAddress address;
    int result, refs;
    bool done;
};

static connrequest *connthread = NULL;
static pthread_mutex_t connmutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t conncond;
static bool conninited = false;

static bool releaserequest(connrequest *req) { return --req->refs == 0; }

static void *connectthread(void *data)
{
    connrequest *req = (connrequest *)data;
    pthread_mutex_lock(&connmutex);
    bool current = connthread == req;
    ENetSocket sock = req->sock;
    ENetAddress address = req->address;
    pthread_mutex_unlock(&connmutex);

    int result = current ? enet_socket_connect(sock, &address) : -1;

    pthread_mutex_lock(&connmutex);
    if(connthread == req)
    {
        req->result = result;
        req->done = true;
        pthread_cond_signal(&conncond);
    }
    // the caller gave up and will not touch the socket again
    else enet_socket_destroy(sock);
    bool last = releaserequest(req);
    pthread_mutex_unlock(&connmutex);
    if(last) delete req;
    return NULL;
}

int connectwithtimeout(ENetSocket sock, const char *hostname, const ENetAddress &address)
{
    fixedstring text;
    formatstring(text, "connecting to %s... (esc to abort)", hostname);
    bool window = haswindow(), aborted = false;
    if(window) renderprogress(0, text);

    pthread_mutex_lock(&connmutex);
    if(!conninited)
    {
        initcond(conncond);
        conninited = true;
    }
    connrequest *req = new connrequest;
    req->sock = sock;
    req->address = address;
    req->result = -1;
    req->refs = 2;
    req->done = false;
    connthread = req;
    pthread_t thread;
    if(pthread_create(&thread, NULL, connectthread, req))
    {
        connthread = NULL;
        pthread_mutex_unlock(&connmutex);
        delete req;
        enet_socket_destroy(sock);
        return -1;
    }
    pthread_detach(thread);

    int starttime = waitclock();
    for(;;)
    {
        timedwait(conncond, connmutex, WAITSLICE);
        if(req->done) break;
        int elapsed = waitclock() - starttime;
        if(elapsed > CONNLIMIT) break;
        if(window)
        {
            pthread_mutex_unlock(&connmutex);
            waitprogress(min(float(elapsed) / CONNLIMIT, 1.0f), text, aborted);
            pthread_mutex_lock(&connmutex);
            if(aborted || req->done) break;
        }
    }
    // exactly one side closes a socket that did not connect: this one when the
    // result came in, the thread when it was abandoned
    bool done = req->done;
    int result = done ? req->result : -1;
    connthread = NULL;
    bool last = releaserequest(req);
    pthread_mutex_unlock(&connmutex);
    if(last) delete req;
    if(done && result < 0) enet_socket_destroy(sock);
    return result;
}
