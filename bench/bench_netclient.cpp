// The network client's byte work: one position record written and read in
// ns, and the packet codec in ns per value on each of its three targets.
#include <benchmark/benchmark.h>
#include "game.h"
#include "localplayer.h"

static void players()
{
    static bool made = false;
    if(made) return;
    camera1 = player = localplayer();
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    worldscale = 10;
    worldsize = 1 << worldscale;
    game::clearclients(false);
    game::player1->clientnum = 0;
    game::player1->pos = vec(900, 900, 500);
    fpsent *d = game::newclient(1);
    d->state = ES_ALIVE;
    d->lifesequence = 0;
    made = true;
}

// a moving, falling player away from the origin: three-byte z, both speeds and directions
static void movingplayer(fpsent &d)
{
    d.clientnum = 1;
    d.state = ES_ALIVE;
    d.physstate = MS_FALL;
    d.lifesequence = 0;
    d.move = 1;
    d.strafe = -1;
    d.pos = vec(300.25f, 700.5f, 5000);
    d.yaw = 123;
    d.pitch = -20;
    d.vel = vec(40, 60, 0);
    d.falling = vec(5, 0, -300);
}

static void BM_PositionWrite(benchmark::State &state)
{
    players();
    fpsent d;
    movingplayer(d);
    packetbuf p(NET_BUFFER_SIZE);
    for(auto _ : state)
    {
        p.len = 0;
        game::sendposition(&d, p);
        benchmark::DoNotOptimize(p.buf);
    }
}
BENCHMARK(BM_PositionWrite);

static void BM_PositionParse(benchmark::State &state)
{
    players();
    fpsent d;
    movingplayer(d);
    packetbuf p(NET_BUFFER_SIZE);
    game::sendposition(&d, p);
    // no smoothing, so every record takes the same path
    setvar("smoothmove", 0);
    for(auto _ : state)
    {
        ucharbuf q(p.buf, p.length());
        game::parsepositions(q);
    }
    setvar("smoothmove", 75);
}
BENCHMARK(BM_PositionParse);

// values of every width the codec has: one byte, two, four, negative
static const int codecvalues[8] = { 5, -100, 1000, -30000, 70000, -2000000, 127, 0x7FFFFFF };

template<class T> static void putall(T &p)
{
    loopi(8) putint(p, codecvalues[i]);
    loopi(8) putuint(p, codecvalues[i] & 0x0FFFFFFF);
}

static void BM_CodecPutBuffer(benchmark::State &state)
{
    uchar buf[256];
    for(auto _ : state)
    {
        ucharbuf p(buf, sizeof(buf));
        putall(p);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_CodecPutBuffer);

static void BM_CodecPutPacket(benchmark::State &state)
{
    packetbuf p(256);
    for(auto _ : state)
    {
        p.len = 0;
        putall(p);
        benchmark::DoNotOptimize(p.buf);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_CodecPutPacket);

static void BM_CodecPutVector(benchmark::State &state)
{
    vector<uchar> v;
    for(auto _ : state)
    {
        v.setsize(0);
        putall(v);
        benchmark::DoNotOptimize(v.getbuf());
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_CodecPutVector);

static void BM_CodecGet(benchmark::State &state)
{
    vector<uchar> v;
    putall(v);
    for(auto _ : state)
    {
        ucharbuf p(v.getbuf(), v.length());
        int sum = 0;
        loopi(8) sum += getint(p);
        loopi(8) sum += getuint(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_CodecGet);
