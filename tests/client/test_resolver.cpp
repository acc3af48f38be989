// The resolver workers and the connect thread, with the host-name lookup
// replaced by the test's own (fakelookup.h) and connects to 127.0.0.1 only.
#include <gtest/gtest.h>
#include "engine.h"
#include "serverbrowser.h"
#include "fakelookup.h"
#include <fcntl.h>
#include <errno.h>
#include <arpa/inet.h>

struct Resolver : ::testing::Test
{
    void SetUp() override { fakelookup::reset(); resolverinit(); }
    void TearDown() override
    {
        resolverclear();
        fakelookup::release();
    }
};

static bool socketopen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST_F(Resolver, HungLookupIsGivenUpAndItsWorkerReplaced)
{
    // one worker hangs for good, so only the other can take the slow name
    static const char stuck[] = "stuck.test", slow[] = "slow.test", fast[] = "fast.test";
    resolverquery(stuck);
    ASSERT_EQ(1, fakelookup::waitfor(1));

    ENetAddress address = { 0, 0 };
    int start = fakelookup::millis();
    EXPECT_FALSE(resolverwait(slow, &address));
    int waited = fakelookup::millis() - start;
    EXPECT_GE(waited, RESOLVERLIMIT);
    EXPECT_LT(waited, 5000);
    int slowlookup = fakelookup::findlogged(slow);
    ASSERT_GE(slowlookup, 0);

    // both original workers are still busy: only a fresh one can serve this
    start = fakelookup::millis();
    ASSERT_TRUE(resolverwait(fast, &address));
    EXPECT_LT(fakelookup::millis() - start, RESOLVERLIMIT);
    EXPECT_EQ(inet_addr("127.0.0.1"), address.host);
    int fastlookup = fakelookup::findlogged(fast);
    ASSERT_GE(fastlookup, 0);
    EXPECT_FALSE(pthread_equal(fakelookup::lookups[slowlookup].thread, fakelookup::lookups[fastlookup].thread));
    EXPECT_FALSE(pthread_equal(fakelookup::lookups[0].thread, fakelookup::lookups[fastlookup].thread));
}

TEST_F(Resolver, NewestQueryIsServedFirstAndPolledResultsCarryTheirQuery)
{
    static const char stuck1[] = "stuck1.test", stuck2[] = "stuck2.test", a[] = "a.test", b[] = "nosuchname";
    resolverquery(stuck1);
    resolverquery(stuck2);
    ASSERT_EQ(2, fakelookup::waitfor(2));
    resolverquery(a);
    resolverquery(b);
    // one worker comes free while the other hangs: it takes the name queued last first
    fakelookup::releaseone();
    ASSERT_EQ(4, fakelookup::waitfor(4));
    EXPECT_STREQ(b, fakelookup::lookups[2].name);
    EXPECT_STREQ(a, fakelookup::lookups[3].name);
    fakelookup::release();

    // a failed lookup is a result too, with host 0
    bool gota = false, gotb = false;
    int start = fakelookup::millis();
    while(!(gota && gotb) && fakelookup::millis() - start < 5000)
    {
        const char *name = NULL;
        ENetAddress address = { 1, 0 };
        if(!resolvercheck(&name, &address)) { usleep(1000); continue; }
        if(name == a) { gota = true; EXPECT_EQ(inet_addr("127.0.0.1"), address.host); }
        if(name == b) { gotb = true; EXPECT_EQ(0u, address.host); }
    }
    EXPECT_TRUE(gota);
    EXPECT_TRUE(gotb);
}

TEST_F(Resolver, PollingGivesUpLookupsPastTheLimit)
{
    static const char slow[] = "slow.test";
    // timed from before the query: the worker's lookup starts later, by as much as a busy machine makes it
    int start = fakelookup::millis();
    resolverquery(slow);
    ASSERT_EQ(1, fakelookup::waitfor(1));
    const char *name = slow;
    ENetAddress address = { 0, 0 };
    while(!resolvercheck(&name, &address) && fakelookup::millis() - start < 5000) usleep(10000);
    EXPECT_GT(fakelookup::millis() - start, RESOLVERLIMIT);
    EXPECT_EQ(NULL, name);
}

TEST_F(Resolver, AnOwnLookupIsNeitherPolledNorClearedByOthers)
{
    // the server's master lookup and the browser's lookups share the workers
    static const char own[] = "stuckmaster.test", other[] = "b.test";
    resolverqueryown(own);
    ASSERT_EQ(1, fakelookup::waitfor(1));
    ENetAddress address = { 1, 0 };
    EXPECT_EQ(0, resolverfetch(own, &address));
    // the browser clears its list: the own lookup keeps running
    resolverclear();
    resolverquery(other);
    fakelookup::release();
    bool gotother = false;
    int start = fakelookup::millis(), fetched = 0;
    while((!gotother || !fetched) && fakelookup::millis() - start < 5000)
    {
        const char *name = NULL;
        if(resolvercheck(&name, &address))
        {
            EXPECT_NE(own, name);
            if(name == other) gotother = true;
        }
        if(!fetched) fetched = resolverfetch(own, &address);
        usleep(1000);
    }
    EXPECT_TRUE(gotother);
    EXPECT_EQ(1, fetched);
    EXPECT_EQ(inet_addr("127.0.0.1"), address.host);
    // fetched once: it is gone
    EXPECT_EQ(-1, resolverfetch(own, &address));

    // a cancelled lookup leaves no result behind for anyone
    resolverqueryown(own);
    resolvercancel(own);
    EXPECT_EQ(-1, resolverfetch(own, &address));
}

struct ConnectThread : ::testing::Test
{
    ENetAddress loopback(int port)
    {
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        return address;
    }
};

TEST_F(ConnectThread, RefusedConnectFailsAndClosesItsSocket)
{
    // a port that was bound and is free again: nothing listens there
    ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_NE(ENET_SOCKET_NULL, probe);
    ENetAddress any = loopback(0);
    ASSERT_EQ(0, enet_socket_bind(probe, &any));
    ENetAddress bound;
    ASSERT_EQ(0, enet_socket_get_address(probe, &bound));
    enet_socket_destroy(probe);

    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_NE(ENET_SOCKET_NULL, sock);
    int start = fakelookup::millis();
    EXPECT_LT(connectwithtimeout(sock, "127.0.0.1", loopback(bound.port)), 0);
    EXPECT_LT(fakelookup::millis() - start, CONNLIMIT);
    EXPECT_FALSE(socketopen(sock));
}

TEST_F(ConnectThread, ConnectToAListenerKeepsTheSocketOpen)
{
    ENetSocket listener = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_NE(ENET_SOCKET_NULL, listener);
    ENetAddress any = loopback(0);
    ASSERT_EQ(0, enet_socket_bind(listener, &any));
    ASSERT_EQ(0, enet_socket_listen(listener, 1));
    ENetAddress bound;
    ASSERT_EQ(0, enet_socket_get_address(listener, &bound));

    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_EQ(0, connectwithtimeout(sock, "127.0.0.1", loopback(bound.port)));
    EXPECT_TRUE(socketopen(sock));
    ENetSocket accepted = enet_socket_accept(listener, NULL);
    EXPECT_NE(ENET_SOCKET_NULL, accepted);
    ENetBuffer buf = { (void *)"x", 1 };
    EXPECT_EQ(1, enet_socket_send(sock, NULL, &buf, 1));
    enet_socket_destroy(accepted);
    enet_socket_destroy(sock);
    enet_socket_destroy(listener);
}

TEST_F(ConnectThread, AbandonedConnectIsClosedByItsThreadWhenItLands)
{
    // a listener whose queue is full drops the next handshake, so that connect hangs
    ENetSocket listener = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_NE(ENET_SOCKET_NULL, listener);
    ENetAddress any = loopback(0);
    ASSERT_EQ(0, enet_socket_bind(listener, &any));
    ASSERT_EQ(0, enet_socket_listen(listener, 0));
    ENetAddress bound;
    ASSERT_EQ(0, enet_socket_get_address(listener, &bound));
    ENetAddress target = loopback(bound.port);
    ENetSocket filler = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_EQ(0, enet_socket_connect(filler, &target));

    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    int start = fakelookup::millis();
    EXPECT_EQ(-1, connectwithtimeout(sock, "127.0.0.1", target));
    EXPECT_GE(fakelookup::millis() - start, CONNLIMIT);
    // given up, but the socket is the thread's now: still open
    EXPECT_TRUE(socketopen(sock));

    // room in the queue: the handshake's next try gets through and the thread closes its socket
    ENetSocket accepted = enet_socket_accept(listener, NULL);
    EXPECT_NE(ENET_SOCKET_NULL, accepted);
    start = fakelookup::millis();
    while(socketopen(sock) && fakelookup::millis() - start < 60000) usleep(10000);
    EXPECT_FALSE(socketopen(sock));
    enet_socket_destroy(accepted);
    enet_socket_destroy(filler);
    enet_socket_destroy(listener);
}
