// Host-name lookups and TCP connects block, so they run on threads of their
// own: two resolver workers share a queue, one connect thread at a time does
// a connect, and the main thread polls or waits with a progress screen.
#include "engine.h"
#include "serverbrowser.h"
#include "3dgui.h"
#include <SDL.h>
#include <pthread.h>
#include <time.h>

#ifndef loopv
// Loops over a vector with index i. The length is read again on each pass, so bodies that remove
// an element either break out at once or run backwards by hand instead.
#define loopv(v) loopi((v).length())
#endif

// real time for the waits: the frame clocks stand still while the main thread waits
static int waitclock()
{
    // Milliseconds from the monotonic clock, which setting the system time does not move. The
    // starting point is arbitrary, so callers use differences between two readings.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Waits on cond for at most millis; the mutex must be held and is held again on return. It does
// not say whether a signal or the timeout ended the wait, so callers test their own condition
// afterwards. The cond must come from initcond, as the deadline is on the monotonic clock.
static void timedwait(pthread_cond_t &cond, pthread_mutex_t &mutex, int millis)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += millis / 1000;
    ts.tv_nsec += (millis % 1000) * 1000000L;
    // The nanoseconds must stay below one second or the wait is refused as invalid. With 900000000
    // ns on the clock and 250 ms to add, the sum 1150000000 becomes one more second and 150000000
    // ns.
    if(ts.tv_nsec >= 1000000000L) { ts.tv_sec++; ts.tv_nsec -= 1000000000L; }
    pthread_cond_timedwait(&cond, &mutex, &ts);
}

// A condition variable measures its deadlines on the wall clock by default. Without this attribute
// the monotonic deadlines made by timedwait would be compared against the wrong clock.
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

// Draws one progress step and polls for Esc. It only ever sets aborted, so the caller starts it at
// false. Callers let go of their mutex around it, so the worker threads can deliver while the
// screen is drawn.
static void waitprogress(float bar, const char *text, bool &aborted)
{
    renderprogress(bar, text);
    if(interceptkey(SDLK_ESCAPE)) aborted = true;
}

// ---- resolver threads -------------------------------------------------------------

struct resolverthread
{
    // The worker that currently owns this record. A worker that finds another thread here has been
    // replaced and must leave without touching the record.
    pthread_t thread;
    // The caller's own pointer, not a copy; NULL while the worker is idle or its lookup was given
    // up.
    const char *query;
    // When the worker took the query, so the limit counts lookup time and not time spent in the
    // queue.
    int starttime;
};

// One finished lookup. A failed one is stored too, with ENET_HOST_ANY as host, so the reader has
// to check the host.
struct resolverresult
{
    const char *query;
    ENetAddress address;
};

// never destroyed: a detached worker may still finish its lookup while the program exits
static vector<resolverthread> &resolverthreads = *new vector<resolverthread>;
// Names waiting for a worker. Queries are told apart by pointer and not by text: the caller must
// keep the string alive and pass the same pointer again to fetch or cancel it.
static vector<const char *> &resolverqueries = *new vector<const char *>;
static vector<resolverresult> &resolverresults = *new vector<resolverresult>;
// lookups one caller fetches itself (the server's master link): never handed
// to the browser's polling, never cleared with the browser's list
static vector<const char *> &ownqueries = *new vector<const char *>;
// Guards the records, the queue, the results and ownqueries. It is released during the lookup
// itself, so a slow name server does not block the main thread on it.
static pthread_mutex_t resolvermutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t querycond, resultcond;

// A worker takes a query under the mutex, looks it up without it, then takes the mutex again and
// stores the result only if it still owns its record and the query was not given up meanwhile.
static void *resolverloop(void *data)
{
    // the records never move: both are added before the first worker starts
    resolverthread &rt = resolverthreads[int(intptr_t(data))];
    pthread_t self = pthread_self();
    // Whoever creates a worker holds this mutex until the new handle is stored in the record, so
    // rt.thread is valid by the time the loop first compares it.
    pthread_mutex_lock(&resolvermutex);
    for(;;)
    {
        while(pthread_equal(rt.thread, self) && resolverqueries.empty()) pthread_cond_wait(&querycond, &resolvermutex);
        // Checked before taking work: a replaced worker must not pop a query that its successor
        // should serve.
        if(!pthread_equal(rt.thread, self)) break;
        const char *query = resolverqueries.pop();
        rt.query = query;
        rt.starttime = waitclock();
        // a caller that gives up may free its text while this lookup still hangs
        fixedstring name;
        copystring(name, query);
        pthread_mutex_unlock(&resolvermutex);

        ENetAddress address = { ENET_HOST_ANY, ENET_PORT_ANY };
        // The blocking call. On failure the host is put back to ENET_HOST_ANY, which readers take
        // as "not found".
        if(enet_address_set_host(&address, name) < 0) address.host = ENET_HOST_ANY;

        pthread_mutex_lock(&resolvermutex);
        // replaced meanwhile: the lookup was given up and its result is nobody's
        if(!pthread_equal(rt.thread, self)) break;
        // If no replacement thread could be started, this worker still owns the record but
        // resolverstop has cleared the query. The late result is then dropped here and the worker
        // goes on with the queue.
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
    // An idle worker has nothing to give up, so callers may pass any record.
    if(!rt.query) return;
    pthread_t fresh;
    // The new worker gets the record's index, found by pointer distance. It blocks on the held
    // mutex until rt.thread names it. If creation fails, the old worker keeps the record and only
    // its query is forgotten.
    if(!pthread_create(&fresh, NULL, resolverloop, (void *)intptr_t(&rt - resolverthreads.getbuf())))
    {
        pthread_detach(rt.thread);
        rt.thread = fresh;
    }
    rt.query = NULL;
    rt.starttime = 0;
}

// Starts the workers on first use; later calls find the records and do nothing. It takes the mutex
// itself, so it must be called without it, as that mutex is not recursive.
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
        // A separate loop after all records are added, because each worker keeps a reference into
        // the vector and growing it could move them.
        loopv(resolverthreads) pthread_create(&resolverthreads[i].thread, NULL, resolverloop, (void *)intptr_t(i));
    }
    pthread_mutex_unlock(&resolvermutex);
}

// Queues a name for the browser; the answer comes out of resolvercheck. The pointer must stay
// valid until then or until resolverclear.
void resolverquery(const char *name)
{
    resolverinit();
    pthread_mutex_lock(&resolvermutex);
    resolverqueries.add(name);
    pthread_cond_signal(&querycond);
    pthread_mutex_unlock(&resolvermutex);
}

// Like resolverquery, but the name is marked as the caller's own. It must be collected with
// resolverfetch or dropped with resolvercancel, using the same pointer; the mark stays until one
// of them removes it.
void resolverqueryown(const char *name)
{
    resolverinit();
    pthread_mutex_lock(&resolvermutex);
    ownqueries.add(name);
    resolverqueries.add(name);
    pthread_cond_signal(&querycond);
    pthread_mutex_unlock(&resolvermutex);
}

// Polls one own lookup without waiting: 1 when it has finished, 0 while it is queued or running,
// -1 when it ran past the limit or is not known at all. A 1 can still carry ENET_HOST_ANY for a
// name that was not found.
int resolverfetch(const char *name, ENetAddress *address)
{
    resolverinit();
    int state = 0;
    pthread_mutex_lock(&resolvermutex);
    loopv(resolverresults) if(resolverresults[i].query == name)
    {
        address->host = resolverresults[i].address.host;
        resolverresults.remove(i);
        state = 1;
        break;
    }
    if(!state)
    {
        // A query no worker has taken yet has no start time, so it counts as pending however long
        // it has been queued.
        bool pending = resolverqueries.find(name) >= 0;
        int now = waitclock();
        loopv(resolverthreads)
        {
            resolverthread &rt = resolverthreads[i];
            if(rt.query != name) continue;
            if(now - rt.starttime > RESOLVERLIMIT) resolverstop(rt);
            else pending = true;
        }
        if(!pending) state = -1;
    }
    // The mark goes only with a final answer. Dropped earlier, resolvercheck could hand the result
    // to the browser.
    if(state) ownqueries.removeobj(name);
    pthread_mutex_unlock(&resolvermutex);
    return state;
}

// After this the caller may free the text. A query can be in the queue, among the results or with
// a worker, so all three are cleared under one lock.
void resolvercancel(const char *name)
{
    pthread_mutex_lock(&resolvermutex);
    resolverqueries.removeobj(name);
    for(int i = resolverresults.length() - 1; i >= 0; i--) if(resolverresults[i].query == name) resolverresults.remove(i);
    loopv(resolverthreads) if(resolverthreads[i].query == name) resolverstop(resolverthreads[i]);
    ownqueries.removeobj(name);
    pthread_mutex_unlock(&resolvermutex);
}

// Hands the browser one event per call, and false when there is none. True with a name is a
// finished lookup; true with a NULL name means overdue lookups were stopped, and the caller should
// simply ask again.
bool resolvercheck(const char **name, ENetAddress *address)
{
    resolverinit();
    bool found = false;
    pthread_mutex_lock(&resolvermutex);
    for(int i = resolverresults.length() - 1; i >= 0; i--)
    {
        // Left in place for resolverfetch.
        if(ownqueries.find(resolverresults[i].query) >= 0) continue;
        *name = resolverresults[i].query;
        address->host = resolverresults[i].address.host;
        resolverresults.remove(i);
        found = true;
        break;
    }
    if(!found)
    {
        int now = waitclock();
        loopv(resolverthreads)
        {
            resolverthread &rt = resolverthreads[i];
            if(rt.query && ownqueries.find(rt.query) < 0 && now - rt.starttime > RESOLVERLIMIT)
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

// Drops the browser's lookups in all stages and leaves own ones running. It has to run before the
// entries are deleted, since the queued pointers lead into their name fields.
void resolverclear()
{
    pthread_mutex_lock(&resolvermutex);
    if(!resolverthreads.empty())
    {
        for(int i = resolverqueries.length() - 1; i >= 0; i--) if(ownqueries.find(resolverqueries[i]) < 0) resolverqueries.remove(i);
        for(int i = resolverresults.length() - 1; i >= 0; i--) if(ownqueries.find(resolverresults[i].query) < 0) resolverresults.remove(i);
        loopv(resolverthreads) if(ownqueries.find(resolverthreads[i].query) < 0) resolverstop(resolverthreads[i]);
    }
    pthread_mutex_unlock(&resolvermutex);
}

// Looks a name up and blocks until it is answered, the limit has passed or Esc is pressed. Only
// the host is written, so a port already set in address survives. With no window there is no
// drawing and no abort.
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
    // The time starts here and includes any wait in the queue, unlike the workers' own start
    // times.
    int starttime = waitclock();
    for(;;)
    {
        // The wait is cut into slices so the progress bar and Esc stay alive. A signal may also
        // belong to another name, so the results are searched after every wake-up.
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
    // result means something only once done is set. refs starts at 2, one for the caller and one
    // for the thread, and changes only under connmutex.
    int result, refs;
    bool done;
};

// The request a caller is waiting for, or NULL. The thread compares it with its own request to
// learn whether anyone still wants the result. The thread's reference keeps the request allocated,
// so a later one cannot get the same address and be mistaken for it.
static connrequest *connthread = NULL;
static pthread_mutex_t connmutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t conncond;
static bool conninited = false;

// Needs connmutex held. True means this was the last reference and the caller must delete the
// request.
static bool releaserequest(connrequest *req) { return --req->refs == 0; }

static void *connectthread(void *data)
{
    connrequest *req = (connrequest *)data;
    pthread_mutex_lock(&connmutex);
    bool current = connthread == req;
    ENetSocket sock = req->sock;
    ENetAddress address = req->address;
    pthread_mutex_unlock(&connmutex);

    // Skipped if the caller gave up before the thread got going; the socket is then closed below
    // like that of any abandoned connect.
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

// Connects sock on a thread and waits up to CONNLIMIT or until Esc. It takes over the socket: on a
// negative result it is closed, here or by the thread, and the caller must not use or close it
// again.
int connectwithtimeout(ENetSocket sock, const char *hostname, const ENetAddress &address)
{
    fixedstring text;
    formatstring(text, "connecting to %s... (esc to abort)", hostname);
    bool window = haswindow(), aborted = false;
    if(window) renderprogress(0, text);

    // Held across the thread's creation, so the thread cannot look at connthread until the wait
    // below releases the mutex.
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
        // No thread exists to drop the second reference, so request and socket are both cleaned up
        // directly.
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
            // The thread may have signalled while the mutex was free for drawing, with nobody
            // waiting. Testing done here saves sitting out another slice for a signal that has
            // already passed.
            if(aborted || req->done) break;
        }
    }
    // exactly one side closes a socket that did not connect: this one when the
    // result came in, the thread when it was abandoned
    bool done = req->done;
    // A result that arrived together with the abort still counts: done is read under the mutex,
    // and clearing connthread before the unlock makes the thread's later check agree with the
    // choice made here.
    int result = done ? req->result : -1;
    connthread = NULL;
    bool last = releaserequest(req);
    pthread_mutex_unlock(&connmutex);
    if(last) delete req;
    if(done && result < 0) enet_socket_destroy(sock);
    return result;
}

// ---- the server list ---------------------------------------------------------------

VARP(searchlan, 0, 0, 1);
// Milliseconds in which the whole list is meant to be pinged once; refreshservers divides it when
// the list takes several passes.
VARP(servpingrate, 1000, 5000, 60000);
// Milliseconds without an answer after which a server's ping and player count are forgotten.
// Replies that took this long do not change the ping.
VARP(servpingdecay, 1000, 15000, 60000);
// The most servers pinged in one pass; 0 pings the whole list at once.
VARP(maxservpings, 0, 10, 1000);

// Owns its entries. It is sorted again on refresh, so an index does not identify a server for
// longer than one call.
vector<serverinfo *> servers;
ENetSocket pingsock = ENET_SOCKET_NULL;
int lastinfo = 0;

// INT_MAX as ping means no reply yet, and -1 as lastping means no ping is waiting for an answer.
serverinfo::serverinfo() : port(-1), numplayers(0), ping(INT_MAX), resolved(UNRESOLVED), lastping(-1), keep(false), password(NULL)
{
    name[0] = map[0] = sdesc[0] = '\0';
    address.host = ENET_HOST_ANY;
    address.port = ENET_PORT_ANY;
}

serverinfo::~serverinfo() { DELETEA(password); }

void serverinfo::clearpings()
{
    ping = INT_MAX;
    numplayers = 0;
    lastping = -1;
}

static bool replied(const serverinfo &s) { return s.ping != INT_MAX; }

static bool compatible(serverinfo &s)
{
    return replied(s) && server::servercompatible(s.name, s.sdesc, s.map, s.ping, s.attr, s.numplayers);
}

// True if a sorts before b: compatible servers first, then kept ones, more players, lower ping,
// and last name and port so that equal servers keep a steady order.
bool serverinfo::compare(serverinfo *a, serverinfo *b)
{
    bool ac = compatible(*a), bc = compatible(*b);
    if(ac != bc) return ac;
    if(a->keep != b->keep) return a->keep;
    if(a->numplayers != b->numplayers) return a->numplayers > b->numplayers;
    if(a->ping != b->ping) return a->ping < b->ping;
    int cmp = strcmp(a->name, b->name);
    if(cmp) return cmp < 0;
    return a->port < b->port;
}

// Adds an entry and returns it, or NULL if the list is full or no name can be made. With an ip of
// 0 the entry waits for checkresolver; with a real one it counts as resolved, and a NULL name is
// filled with the address as text.
serverinfo *newserver(const char *name, int port, uint ip)
{
    // a master or a LAN flood cannot grow the list without end
    if(servers.length() >= MAXSERVERS) return NULL;
    serverinfo *si = new serverinfo;
    si->address.host = ip;
    // Pings go to the information port derived from the game port, so this is the port replies are
    // matched by; si->port keeps the game port.
    si->address.port = enet_uint16(server::serverinfoport(port));
    if(ip) si->resolved = serverinfo::RESOLVED;
    if(name) copystring(si->name, name);
    else if(!ip || enet_address_get_host_ip(&si->address, si->name, sizeof(si->name)) < 0)
    {
        delete si;
        return NULL;
    }
    si->port = port;
    servers.add(si);
    return si;
}

// Name and port together identify a server. Adding a known one changes only what is new: a given
// password replaces the old one, a NULL password leaves it, and keep can be switched on but not
// off.
void addserver(const char *name, int port, const char *password, bool keep)
{
    if(port <= 0) port = server::serverport();
    loopv(servers)
    {
        serverinfo *s = servers[i];
        if(strcmp(s->name, name) || s->port != port) continue;
        if(password && (!s->password || strcmp(s->password, password)))
        {
            DELETEA(s->password);
            s->password = newstring(password);
        }
        if(keep && !s->keep) s->keep = true;
        return;
    }
    serverinfo *s = newserver(name, port, 0);
    if(!s) return;
    s->password = password ? newstring(password) : NULL;
    s->keep = keep;
}

// Scripts pass a missing password as an empty string, which becomes NULL here so that it does not
// overwrite a stored one.
ICOMMAND(addserver, "sis", (const char *name, int *port, const char *password), addserver(name, *port, password[0] ? password : NULL, false));
ICOMMAND(keepserver, "sis", (const char *name, int *port, const char *password), addserver(name, *port, password[0] ? password : NULL, true));

void clearservers(bool full)
{
    // Must come first: lookups still hold pointers to the names inside the entries deleted next.
    resolverclear();
    if(full) servers.deletecontents();
    else for(int i = servers.length() - 1; i >= 0; i--) if(!servers[i]->keep) delete servers.remove(i);
}
ICOMMAND(clearservers, "i", (int *full), clearservers(*full != 0));

// ---- refresh -----------------------------------------------------------------------

static void checkresolver()
{
    int resolving = 0;
    loopv(servers)
    {
        serverinfo &si = *servers[i];
        // A failed lookup is marked RESOLVED as well, so it is not repeated on every refresh and
        // the entry shows as an unknown host.
        if(si.resolved == serverinfo::RESOLVED || si.address.host != ENET_HOST_ANY) continue;
        if(si.resolved == serverinfo::UNRESOLVED)
        {
            // a dotted address needs no lookup thread
            ENetAddress numeric = { ENET_HOST_ANY, ENET_PORT_ANY };
            if(enet_address_set_host_ip(&numeric, si.name) >= 0 && numeric.host != ENET_HOST_ANY)
            {
                si.address.host = numeric.host;
                si.resolved = serverinfo::RESOLVED;
                continue;
            }
            // Set before queueing, so the next refresh does not queue the same name again.
            si.resolved = serverinfo::RESOLVING;
            resolverquery(si.name);
        }
        resolving++;
    }
    if(!resolving) return;

    const char *name = NULL;
    for(;;)
    {
        ENetAddress addr = { ENET_HOST_ANY, ENET_PORT_ANY };
        if(!resolvercheck(&name, &addr)) break;
        // Lookups were stopped for taking too long; more results may follow, so the polling goes
        // on.
        if(!name) continue;
        loopv(servers)
        {
            serverinfo &si = *servers[i];
            // Compares pointers on purpose: the query was this entry's own name buffer, so two
            // entries with the same text are not mixed up.
            if(name != si.name) continue;
            si.resolved = serverinfo::RESOLVED;
            si.address.host = addr.host;
            break;
        }
    }
}

// Reads one reply: the echoed send time, player count, attributes, map and description. The sender
// must match a listed address and information port; an unknown sender is added only while
// searching the LAN, with its game port taken as one below the sending port.
void pingreply(const ENetAddress &from, const uchar *data, int len)
{
    serverinfo *si = NULL;
    loopv(servers) if(from.host == servers[i]->address.host && from.port == servers[i]->address.port) { si = servers[i]; break; }
    if(!si && searchlan) si = newserver(NULL, from.port - 1, from.host);
    if(!si) return;
    ucharbuf p(const_cast<uchar *>(data), len);
    int millis = getint(p);
    // the echoed time comes from the network: any value, so the difference is taken wide
    int rtt = int(clamp(llong(totalmillis) - millis, 0LL, llong(min(servpingdecay, totalmillis))));
    // Smooths the ping with four parts old to one part new: a ping of 200 and a new time of 100
    // give (800 + 100) / 5 = 180. The first reply is taken as it is.
    if(rtt < servpingdecay)
    {
        // lastping holds the send time of the oldest ping still waiting. A reply to an earlier
        // ping does not end that wait.
        if(millis >= si->lastping) si->lastping = -1;
        si->ping = si->ping == INT_MAX ? rtt : (si->ping * 4 + rtt) / 5;
    }
    si->numplayers = getint(p);
    int numattr = getint(p);
    // The attributes are replaced, not added to, as each reply carries the full set.
    si->attr.setsize(0);
    // every attribute takes a byte at least: the count cannot claim more than is left
    numattr = clamp(numattr, 0, p.remaining());
    loopj(numattr) si->attr.add(getint(p));
    static char text[NET_BUFFER_SIZE + 1];
    getstring(text, p, int(sizeof(text)));
    filtertext(si->map, text, false, int(sizeof(si->map)) - 1);
    getstring(text, p, int(sizeof(text)));
    filtertext(si->sdesc, text, true, int(sizeof(si->sdesc)) - 1);
}

static void checkpings()
{
    if(pingsock == ENET_SOCKET_NULL) return;
    enet_uint32 events = ENET_SOCKET_WAIT_RECEIVE;
    static uchar data[NET_BUFFER_SIZE];
    ENetBuffer buf;
    ENetAddress addr;
    // Empties the socket without blocking, thanks to the timeout of 0. The wait writes back which
    // events occurred, so the loop ends when nothing is left, and events still asks for receiving
    // when it goes on.
    while(enet_socket_wait(pingsock, &events, 0) >= 0 && events)
    {
        buf.data = data;
        buf.dataLength = sizeof(data);
        int len = enet_socket_receive(pingsock, &addr, &buf, 1);
        if(len <= 0) return;
        pingreply(addr, data, len);
    }
}

static void pingservers()
{
    if(pingsock == ENET_SOCKET_NULL)
    {
        pingsock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        // Recording the time even on failure delays the next attempt by a normal interval instead
        // of retrying on every refresh.
        if(pingsock == ENET_SOCKET_NULL) { lastinfo = totalmillis; return; }
        enet_socket_set_option(pingsock, ENET_SOCKOPT_NONBLOCK, 1);
        enet_socket_set_option(pingsock, ENET_SOCKOPT_BROADCAST, 1);
    }
    uchar ping[16];
    ucharbuf p(ping, sizeof(ping));
    // The ping is just the current time; the server echoes it, and pingreply gets the round trip
    // from the difference.
    putint(p, totalmillis);
    ENetBuffer buf;
    buf.data = ping;
    buf.dataLength = p.length();

    static int lastping = 0;
    // The position is kept between passes so that each one goes on where the last stopped. The
    // list may have shrunk since, hence the check.
    if(lastping >= servers.length()) lastping = 0;
    int count = maxservpings > 0 && maxservpings < servers.length() ? maxservpings : servers.length();
    loopi(count)
    {
        serverinfo &si = *servers[lastping];
        if(++lastping >= servers.length()) lastping = 0;
        if(si.address.host == ENET_HOST_ANY) continue;
        enet_socket_send(pingsock, &si.address, &buf, 1);
        // Starts the wait only if none is running. Later pings leave the start alone, so a silent
        // server does reach servpingdecay and lose its old data.
        if(si.lastping == -1) si.lastping = totalmillis;
        else if(totalmillis - si.lastping >= servpingdecay)
        {
            si.clearpings();
            si.lastping = totalmillis;
        }
    }
    if(searchlan)
    {
        ENetAddress lan;
        lan.host = ENET_HOST_BROADCAST;
        lan.port = enet_uint16(server::laninfoport());
        enet_socket_send(pingsock, &lan, &buf, 1);
    }
    lastinfo = totalmillis;
}

static int lastreset = 0, lastrefresh = -1;

void refreshservers()
{
    // At most one refresh per frame, however many callers ask for it.
    if(totalmillis == lastrefresh) return;
    // time spent away from the list does not count as unanswered pings
    if(totalmillis - lastreset > 1000) loopv(servers) servers[i]->lastping = -1;
    lastreset = lastrefresh = totalmillis;
    checkresolver();
    // Replies are read before new pings go out, so an answer already in the socket can end the
    // wait before pingservers judges it as overdue.
    checkpings();
    // Rounds up: 25 servers at 10 per pass make (25 + 9) / 10 = 3 passes, and a servpingrate of
    // 5000 then pings every 1666 ms. An empty list or no limit gives 0, raised to 1 to keep the
    // division valid.
    int passes = maxservpings > 0 ? (servers.length() + maxservpings - 1) / maxservpings : 0;
    if(passes <= 0) passes = 1;
    if(totalmillis - lastinfo >= servpingrate / passes) pingservers();
    servers.sort(serverinfo::compare);
}

// ---- the list in the menu ------------------------------------------------------------

// a text the script reads back as it stands: quoted, with its escapes
static void quotescript(char *dst, size_t len, const char *s)
{
    size_t n = 0;
    if(n + 1 < len) dst[n++] = '"';
    // Four bytes are kept free: two for an escape pair, one for the closing quote and one for the
    // terminator. Text that is too long is cut between characters, never inside an escape, and the
    // quote is still closed. The text a"b becomes "a^"b".
    for(; *s && n + 4 < len; s++) switch(*s)
    {
        case '\n': dst[n++] = '^'; dst[n++] = 'n'; break;
        case '\t': dst[n++] = '^'; dst[n++] = 't'; break;
        case '\f': dst[n++] = '^'; dst[n++] = 'f'; break;
        case '\r': case '"': case '^': dst[n++] = '^'; dst[n++] = *s; break;
        default: dst[n++] = *s; break;
    }
    if(n + 1 < len) dst[n++] = '"';
    dst[n] = '\0';
}

// A server's name as one word the script reads back unchanged: host names and
// addresses stay as they are, anything else is quoted, since it may end the line's words.
static void scriptword(char *dst, size_t len, const char *s)
{
    // An empty name is not plain: it has to be written as "" to count as a word at all.
    bool plain = s[0] != '\0';
    for(const char *c = s; plain && *c; c++) if(!isalnum(uchar(*c)) && !strchr(".-_:", *c)) plain = false;
    if(plain) copystring(dst, s, len);
    else quotescript(dst, len, s);
}

// Draws the list and returns NULL, or a connect command for the clicked server as a new string
// that the caller must free.
const char *showservers(g3d_gui *cgui)
{
    refreshservers();
    if(servers.empty()) return NULL;
    serverinfo *chosen = NULL;
    for(int start = 0; start < servers.length();)
    {
        if(start > 0) cgui->tab();
        cgui->pushlist();
        int end = servers.length();
        for(int column = 0; column < 10; column++)
        {
            if(!game::serverinfostartcolumn(cgui, column)) break;
            for(int j = start; j < end; j++)
            {
                // The first column decides where a page ends, and the other columns reuse that end
                // so their rows line up. The test on j puts at least one server on each page, so
                // the outer loop always moves on.
                if(!column && j > start && cgui->shouldtab()) { end = j; break; }
                serverinfo &si = *servers[j];
                const char *sdesc = si.sdesc;
                int ping = si.ping;
                // Servers without a usable ping show a status text and -1, so INT_MAX does not
                // reach the menu.
                if(si.address.host == ENET_HOST_ANY) { sdesc = "[unknown host]"; ping = -1; }
                else if(!replied(si)) { sdesc = "[waiting for response]"; ping = -1; }
                if(game::serverinfoentry(cgui, column, si.name, si.port, sdesc, si.map, ping, si.attr, si.numplayers)) chosen = &si;
            }
            game::serverinfoendcolumn(cgui, column);
        }
        cgui->poplist();
        start = end;
    }
    if(!chosen) return NULL;
    // quoted name and password may each take twice their length: no cut may end the command early
    char word[2 * MAXSTRLEN + 3], command[5 * MAXSTRLEN];
    fixedstring port;
    scriptword(word, sizeof(word), chosen->name);
    formatstring(port, " %d", chosen->port);
    copystring(command, "connect ", sizeof(command));
    concatstring(command, word, sizeof(command));
    concatstring(command, port, sizeof(command));
    if(chosen->password)
    {
        quotescript(word, sizeof(word), chosen->password);
        concatstring(command, " ", sizeof(command));
        concatstring(command, word, sizeof(command));
    }
    return newstring(command);
}

// ---- the master's list ---------------------------------------------------------------

// the name goes into a progress text and a lookup: nothing but a host name is tried
static bool validhostname(const char *name)
{
    if(!name[0]) return false;
    for(const char *c = name; *c; c++) if(!isalnum(uchar(*c)) && *c != '.' && *c != '-') return false;
    return true;
}

// Returns a connected non-blocking socket, or ENET_SOCKET_NULL on any failure. A numeric address
// goes straight to the connect; only a name needs the resolver.
static ENetSocket connectmasterlist()
{
    if(!validhostname(mastername)) return ENET_SOCKET_NULL;
    fixedstring name;
    copystring(name, mastername);
    ENetAddress address = { ENET_HOST_ANY, enet_uint16(masterport) };
    if(enet_address_set_host_ip(&address, name) < 0 || address.host == ENET_HOST_ANY)
    {
        if(!resolverwait(name, &address)) return ENET_SOCKET_NULL;
    }
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    if(sock == ENET_SOCKET_NULL) return ENET_SOCKET_NULL;
    // Nothing to close here: a failed connect has already disposed of the socket.
    if(connectwithtimeout(sock, name, address) < 0) return ENET_SOCKET_NULL;
    // Set only now, because the connect thread relies on a blocking connect to report the real
    // outcome.
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    return sock;
}

// Sends the request and appends the reply to data. One time limit covers the whole exchange. What
// arrived before a timeout or abort stays in data, and a master that sent nothing leaves it empty.
void retrieveservers(vector<char> &data)
{
    ENetSocket sock = connectmasterlist();
    if(sock == ENET_SOCKET_NULL) return;

    fixedstring text;
    formatstring(text, "retrieving servers from %s... (esc to abort)", mastername);
    bool window = haswindow(), aborted = false;
    if(window) renderprogress(0, text);

    static const char request[] = "list\n";
    int starttime = waitclock(), sent = 0;
    for(;;)
    {
        // 5 is the length of the request without its terminator. Until all of it is sent the loop
        // waits to send, continuing after a partial send; from then on it only receives.
        enet_uint32 events = sent < 5 ? ENET_SOCKET_WAIT_SEND : ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(sock, &events, WAITSLICE) >= 0 && events)
        {
            ENetBuffer buf;
            if(sent < 5)
            {
                buf.data = (void *)&request[sent];
                buf.dataLength = size_t(5 - sent);
                int n = enet_socket_send(sock, NULL, &buf, 1);
                if(n < 0) break;
                sent += n;
            }
            else
            {
                // a master that never stops sending gets cut off
                if(data.length() >= MASTERLISTLIMIT) break;
                data.reserve(4096);
                // Taken after the reserve, which may have moved the buffer. The size is capped so
                // that the total never passes MASTERLISTLIMIT.
                buf.data = data.getbuf() + data.length();
                buf.dataLength = size_t(min(data.capacity(), int(MASTERLISTLIMIT)) - data.length());
                int n = enet_socket_receive(sock, NULL, &buf, 1);
                // The end of the list shows as the master closing the connection, which reads as
                // 0.
                if(n <= 0) break;
                data.advance(n);
            }
        }
        int elapsed = waitclock() - starttime;
        if(elapsed > CONNLIMIT) break;
        if(window)
        {
            waitprogress(min(float(elapsed) / CONNLIMIT, 1.0f), text, aborted);
            if(aborted) break;
        }
    }
    // Ends the text for applymasterlist. Empty data stays empty, since the caller takes that as no
    // reply.
    if(data.length()) data.add('\0');
    enet_socket_destroy(sock);
}

// One word of a list line: bare, or in double quotes (no escapes); false at the end.
static bool listword(const char *&p, char *word, size_t len, bool &toolong)
{
    while(*p == ' ' || *p == '\t' || *p == '\r') p++;
    if(!*p) return false;
    size_t n = 0;
    if(*p == '"')
    {
        // An overlong word is read to its end but stored only in part, with toolong set. The flag
        // is never cleared here, so one flag can cover all words of a line.
        for(p++; *p && *p != '"'; p++) { if(n + 1 < len) word[n++] = *p; else toolong = true; }
        if(*p == '"') p++;
    }
    else for(; *p && *p != ' ' && *p != '\t' && *p != '\r'; p++) { if(n + 1 < len) word[n++] = *p; else toolong = true; }
    word[n] = '\0';
    return true;
}

// The master's reply is read, never run: "addserver host port [password]" lines
// with a plain host name, a real port and a printable password; the rest is skipped.
void applymasterlist(char *list)
{
    for(char *line = list; line && *line;)
    {
        // Cuts the list into lines in place, so the buffer is changed. The last line may lack a
        // newline; next is then NULL and ends the loop.
        char *next = strchr(line, '\n');
        if(next) *next++ = '\0';
        const char *p = line;
        fixedstring cmd, host, port, password;
        bool toolong = false, haspass = false;
        password[0] = '\0';
        if(listword(p, cmd, sizeof(cmd), toolong) && !strcmp(cmd, "addserver") &&
           listword(p, host, sizeof(host), toolong) && listword(p, port, sizeof(port), toolong))
        {
            haspass = listword(p, password, sizeof(password), toolong);
            char *end = NULL;
            long n = strtol(port, &end, 10);
            // The whole word must be a number: "80x" stops at the x and is refused, and a quoted
            // empty port leaves end at its start. Ports 1 to 65535 pass.
            bool ok = !toolong && validhostname(host) && end != port && !*end && n >= 1 && n <= 0xFFFF;
            for(const char *c = password; ok && *c; c++) if(uchar(*c) < 0x20 || *c == 0x7F) ok = false;
            if(ok) addserver(host, int(n), haspass && password[0] ? password : NULL, false);
        }
        line = next;
    }
}

void updatefrommaster()
{
    vector<char> data;
    retrieveservers(data);
    if(data.empty()) conoutf("master server not replying");
    else
    {
        // Only after something was received, so an unreachable master leaves the old list alone.
        // Kept servers stay, and addserver finds them again instead of adding duplicates.
        clearservers(false);
        applymasterlist(data.getbuf());
    }
    refreshservers();
}
COMMAND(updatefrommaster, "");

// Saves the list as script commands that rebuild it when run. Without a file name from the game
// nothing is written.
void writeservercfg()
{
    if(!game::savedservers()) return;
    stream *f = openfile(game::savedservers(), "w");
    if(!f) return;
    int kept = 0;
    loopv(servers) if(servers[i]->keep) kept++;
    // Two passes over the same list: kept servers first under their own heading, then the others.
    // The first is skipped when none is kept, so no empty section appears.
    loopk(2)
    {
        bool keep = k == 0;
        if(keep && !kept) continue;
        f->printf(keep ? "// servers that should never be cleared from the server list\n\n" : "// servers connected to are added here automatically\n\n");
        loopv(servers)
        {
            serverinfo *s = servers[i];
            if(s->keep != keep) continue;
            // Room for a name in which each character needs an escape, plus two quotes and the
            // terminator.
            char name[2 * MAXSTRLEN + 3];
            scriptword(name, sizeof(name), s->name);
            f->printf("%s %s %d", keep ? "keepserver" : "addserver", name, s->port);
            if(s->password) { f->putchar(' '); writeescapedstring(f, s->password); }
            f->putchar('\n');
        }
        if(keep) f->putchar('\n');
    }
    f->close();
    delete f;
}
