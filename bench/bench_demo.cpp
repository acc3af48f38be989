// Recording demos: world-state packets of 8, 32 and 64 moving players through
// the recorder at gzip level 9. Reports the rate before compression and the
// file's bytes per client per second of match time (a world state each 33 ms).
#include <benchmark/benchmark.h>
#include "game.h"

// one position record per player, drifting a little each cycle as players do
static void worldstate(vector<uchar> &p, int clients, int cycle)
{
    p.setsize(0);
    loopi(clients)
    {
        putint(p, MSG_POSITION);
        putint(p, i);
        putuint(p, 0);
        int x = 512 * 16 + ((i * 97 + cycle * (i % 7 + 1)) & 0x3FF), y = 600 * 16 + ((i * 31 + cycle * 3) & 0x1FF), z = 520 * 16;
        putuint(p, x); putuint(p, y); putuint(p, z);
        putuint(p, (i * 40 + cycle) % 360);
        putint(p, (cycle + i) % 90 - 45);
        putint(p, 0);
        putuint(p, 100 + (cycle + i) % 50);
        putint(p, (cycle * 5 + i) & 0xFF);
    }
}

static void BM_RecordWorldStates(benchmark::State &state)
{
    int clients = int(state.range(0));
    server::gamemode = 0;
    copystring(server::smapname, "arena");
    vector<uchar> p;
    long long raw = 0, cycles = 0, filecycles = 0, filebytes = 0;
    server::setupdemorecord();
    if(!server::demorecording()) { state.SkipWithError("no recording"); return; }
    for(auto _ : state)
    {
        worldstate(p, clients, int(cycles));
        server::recordpacket(CHAN_POSITIONS, p.getbuf(), p.length());
        raw += p.length();
        cycles++;
        server::gamemillis += 33;
        if(!server::demorecording())
        {
            // the size cap ended it: the finished file is one sample, and the next starts
            state.PauseTiming();
            filebytes += server::demos.last().len;
            filecycles = cycles;
            server::cleardemos(0);
            server::setupdemorecord();
            state.ResumeTiming();
        }
    }
    server::enddemorecord();
    if(server::demos.length())
    {
        filebytes += server::demos.last().len;
        filecycles = cycles;
    }
    server::cleardemos(0);
    state.SetBytesProcessed(raw);
    if(filecycles) state.counters["file_bytes_per_client_s"] = double(filebytes) / clients / (filecycles * 0.033);
}
BENCHMARK(BM_RecordWorldStates)->Arg(8)->Arg(32)->Arg(64);
