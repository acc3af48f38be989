// Packets built from a format and handed to the in-process client, per message.
#include <benchmark/benchmark.h>
#include "game.h"

// Connects a local client on the first call and takes the last slot as its number; later calls
// reuse that number.
static int localslot()
{
    static int cn = -1;
    if(cn < 0) { localconnect(); cn = getnumclients() - 1; }
    return cn;
}

static void BM_SendfInts(benchmark::State &state)
{
    int cn = localslot();
    for(auto _ : state) sendf(cn, CHAN_MESSAGES, "ri3", MSG_GUN_SELECT, 0, cn);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendfInts);

static void BM_SendfConnectInfo(benchmark::State &state)
{
    int cn = localslot();
    // The format must match the arguments: i5 takes the five integers and s the string after them.
    for(auto _ : state) sendf(cn, CHAN_MESSAGES, "ri5s", MSG_CONNECT_INFO, cn, PROTOCOL_VERSION, 0x123456, 0, "a server description");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendfConnectInfo);
