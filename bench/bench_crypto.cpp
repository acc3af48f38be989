// Tiger throughput and P-192 answer rate.
#include <benchmark/benchmark.h>
#include "crypto.h"

static void BM_TigerHash(benchmark::State &state)
{
    int len = int(state.range(0));
    uchar *data = new uchar[len];
    // 131 is odd, so the bytes run through all 256 values before repeating.
    loopi(len) data[i] = uchar(i * 131 + 7);
    tiger::hashval hv;
    for(auto _ : state)
    {
        tiger::hash(data, len, hv);
        benchmark::DoNotOptimize(hv);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * len);
    delete[] data;
}
BENCHMARK(BM_TigerHash)->Arg(64)->Arg(4096)->Arg(1 << 20);

static void BM_AnswerChallenge(benchmark::State &state)
{
    vector<char> priv, pub, challenge, answer;
    genprivkey("benchmark key", priv, pub);
    void *key = parsepubkey(pub.getbuf());
    // 14 is the seed's length without its terminator. The expected answer is kept until the loop
    // ends, to check the result against.
    void *expected = genchallenge(key, "benchmark seed", 14, challenge);
    for(auto _ : state)
    {
        // Emptying the vector keeps one round's answer out of the next.
        answer.setsize(0);
        answerchallenge(priv.getbuf(), challenge.getbuf(), answer);
        benchmark::DoNotOptimize(answer.getbuf());
    }
    // Only the last answer is checked, outside the timed loop, so the check adds nothing to the
    // figure.
    if(!checkchallenge(answer.getbuf(), expected)) state.SkipWithError("answer refused");
    state.SetItemsProcessed(state.iterations());
    freechallenge(expected);
    freepubkey(key);
}
BENCHMARK(BM_AnswerChallenge)->Unit(benchmark::kMicrosecond);

static void BM_GenChallenge(benchmark::State &state)
{
    vector<char> priv, pub, challenge;
    genprivkey("benchmark key", priv, pub);
    void *key = parsepubkey(pub.getbuf());
    uint n = 0;
    for(auto _ : state)
    {
        challenge.setsize(0);
        // The counter's bytes are the seed, so each round makes its challenge from a different
        // one.
        n++;
        // The expected answer is released at once, so the measured time includes freeing it.
        freechallenge(genchallenge(key, &n, sizeof(n), challenge));
    }
    state.SetItemsProcessed(state.iterations());
    freepubkey(key);
}
BENCHMARK(BM_GenChallenge)->Unit(benchmark::kMicrosecond);
