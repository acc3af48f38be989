// Finding servers: information replies written in process (basic, and
// extended for 32 clients) and answered by a listen server over loopback,
// and one browser refresh over a 1000-entry list.
#include <benchmark/benchmark.h>
#include "serverrecords.h"
#include "serverbrowser.h"
#include <sys/socket.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace
{
    // the reply as the engine starts it: the query echoed, then the game's part
    void reply(const uchar *query, int len)
    {
        uchar buf[NET_BUFFER_SIZE];
        memcpy(buf, query, len);
        ucharbuf req(buf, len), p(buf, sizeof(buf));
        p.len += len;
        server::serverinforeply(req, p);
        benchmark::DoNotOptimize(p.len);
    }

    // a listen server on a free 127.0.0.1 port pair, registration off
    struct loopbackserver
    {
        int fd = -1;
        sockaddr_in to = {};
        bool start()
        {
            for(int tries = 0; tries < 100 && !serverhost; tries++)
            {
                int probe = socket(AF_INET, SOCK_DGRAM, 0);
                sockaddr_in a = {};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                socklen_t len = sizeof(a);
                bind(probe, (sockaddr *)&a, sizeof(a));
                getsockname(probe, (sockaddr *)&a, &len);
                close(probe);
                int port = ntohs(a.sin_port);
                if(port >= 65535) continue;
                setsvar("serverip", "127.0.0.1");
                setvar("serverport", port);
                setvar("updatemaster", 0);
                if(setuplistenserver(false)) to = a;
            }
            if(!serverhost) return false;
            to.sin_port = htons(uint16_t(server::serverinfoport(serverport)));
            fd = socket(AF_INET, SOCK_DGRAM, 0);
            return fd >= 0;
        }
        ~loopbackserver()
        {
            if(fd >= 0) close(fd);
            if(serverhost) kicknonlocalclients(DISC_NORMAL);
            cleanupserver();
            setsvar("serverip", "");
            setvar("serverport", 28785);
        }
        // one query answered: the count of datagrams that came back
        int ask(const uchar *query, int len, int want)
        {
            sendto(fd, query, len, 0, (sockaddr *)&to, sizeof(to));
            // a fresh second each time: the per-source budget is not what is measured
            totalmillis += 1000;
            checkserversockets();
            int got = 0;
            uchar buf[NET_BUFFER_SIZE];
            pollfd p = { fd, POLLIN, 0 };
            while(got < want && poll(&p, 1, 1000) > 0 && recv(fd, buf, sizeof(buf), 0) > 0) got++;
            return got;
        }
    };

    const uchar basicquery[] = { 0x05 }, extquery[] = { 0x00, 0x01, 0xFF };
}

static void BM_InfoReplyBasic(benchmark::State &state)
{
    for(auto _ : state) reply(basicquery, sizeof(basicquery));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfoReplyBasic);

static void BM_InfoReplyExtended32(benchmark::State &state)
{
    serverrecords r(32, true);
    for(auto _ : state) reply(extquery, sizeof(extquery));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfoReplyExtended32);

static void BM_InfoReplyLoopback(benchmark::State &state)
{
    bool extended = state.range(0) != 0;
    serverrecords r(extended ? 32 : 0, true);
    loopbackserver s;
    if(!s.start()) { state.SkipWithError("no listen server"); return; }
    // the acknowledgement and a datagram per player
    int want = extended ? 33 : 1;
    for(auto _ : state)
        if(s.ask(extended ? extquery : basicquery, extended ? 3 : 1, want) != want) { state.SkipWithError("replies lost"); break; }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfoReplyLoopback)->Arg(0)->Arg(1)->UseRealTime();

static void BM_BrowserRefresh1000(benchmark::State &state)
{
    clearservers(true);
    // numeric loopback entries: nothing is looked up; nobody answers on these ports
    loopi(1000) newserver("127.0.0.1", 40000 + 2 * (i % 10000), 0x0100007F)->ping = 20 + i % 200;
    setvar("maxservpings", 0);
    setvar("searchlan", 0);
    for(auto _ : state)
    {
        // every refresh makes a full ping pass and sorts
        totalmillis += servpingrate;
        refreshservers();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    clearservers(true);
    setvar("maxservpings", 10);
}
BENCHMARK(BM_BrowserRefresh1000);
