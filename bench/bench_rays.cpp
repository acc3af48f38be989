// Rays through generated terrain: rays per second for world-only casts and
// casts that test map models, and shadow rays per second for 1 to nproc
// lighting threads, with the speed-up over one thread.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <unistd.h>
#include <time.h>
#include "terrain.h"
#include "../tests/unit/raytest.h"

enum { NUMRAYS = 1000000, NUMSHADOWRAYS = 400000 };

struct benchray { vec o, ray; };
static vector<benchray> rays;

// a lumpy ball of about 300 triangles
static trimodel *rockmodel(testrng &rng)
{
    trimodel *m = new trimodel;
    const int rings = 10, segs = 16;
    vec pts[rings + 1][segs];
    loop(r, rings + 1) loop(s, segs)
    {
        float theta = float(M_PI) * r / rings, phi = 2 * float(M_PI) * s / segs, rad = 6 + rng.below(100) * 0.02f;
        pts[r][s] = vec(rad * sinf(theta) * cosf(phi), rad * sinf(theta) * sinf(phi), rad * cosf(theta) + 6);
    }
    loop(r, rings) loop(s, segs)
    {
        const vec &a = pts[r][s], &b = pts[r][(s + 1) % segs], &c = pts[r + 1][s], &d = pts[r + 1][(s + 1) % segs];
        m->addtri(a, c, b);
        m->addtri(b, c, d);
    }
    return m;
}

// terrain of 512 with rocks scattered above the middle height, and rays
// from random points above the ground in random directions
static void setupworld()
{
    static bool done = false;
    if(done) return;
    done = true;
    genterrain(9, 8);
    testrng rng(99);
    loopi(4) addmapmodel(rockmodel(rng));
    loopi(1500) addent(ET_MAPMODEL, vec(rng.below(512), rng.below(512), 256 + rng.below(48)), rng.below(360), rng.below(4));
    preloadusedmapmodels(false, true);
    loopi(NUMRAYS)
    {
        benchray &b = rays.add();
        b.o = vec(rng.below(5120) * 0.1f, rng.below(5120) * 0.1f, 240 + rng.below(800) * 0.1f);
        do b.ray = vec(rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f); while(b.ray.magnitude() < 100);
        b.ray.normalize();
    }
}

static void BM_Raycube(benchmark::State &state)
{
    setupworld();
    int mode = int(state.range(0));
    float sum = 0;
    for(auto _ : state) loopi(rays.length()) sum += raycube(rays[i].o, rays[i].ray, 0, mode);
    benchmark::DoNotOptimize(sum);
    state.counters["rays_per_s"] = benchmark::Counter(double(rays.length()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Raycube)->Arg(RAY_CLIPMAT)->Arg(RAY_CLIPMAT | RAY_ENTITIES | RAY_MODELS)->Arg(RAY_CLIPMAT | RAY_ALPHAPOLY)
    ->Unit(benchmark::kMillisecond);

struct shadowslice { int from, to; float sum; pthread_t thread; };

static void *shadowslicethread(void *arg)
{
    shadowslice &s = *(shadowslice *)arg;
    ShadowRayCache *cache = newshadowraycache();
    resetshadowraycache(cache);
    // sky light from above, as the lighting code casts it
    for(int i = s.from; i < s.to; i++)
    {
        vec up = rays[i].ray;
        up.z = fabsf(up.z);
        s.sum += shadowray(cache, rays[i].o, up, 1e16f, RAY_SHADOW | RAY_ENTITIES | RAY_MODELS);
    }
    freeshadowraycache(cache);
    return NULL;
}

static double onethread = 0;

static double seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static void BM_ShadowThreads(benchmark::State &state)
{
    setupworld();
    int n = int(state.range(0));
    lightmapping = n;
    shadowslice slices[64];
    double elapsed = 0;
    for(auto _ : state)
    {
        double start = seconds();
        loopi(n)
        {
            slices[i].from = NUMSHADOWRAYS * i / n;
            slices[i].to = NUMSHADOWRAYS * (i + 1) / n;
            slices[i].sum = 0;
            pthread_create(&slices[i].thread, NULL, shadowslicethread, &slices[i]);
        }
        loopi(n) pthread_join(slices[i].thread, NULL);
        elapsed += seconds() - start;
    }
    lightmapping = 0;
    // the one-thread run comes first and sets the measure of the others
    double rate = elapsed > 0 ? NUMSHADOWRAYS * double(state.iterations()) / elapsed : 0;
    if(n == 1) onethread = rate;
    state.counters["rays_per_s"] = rate;
    state.counters["speedup"] = onethread > 0 ? rate / onethread : 0;
}

static void threadargs(benchmark::internal::Benchmark *b)
{
    int n = clamp(int(sysconf(_SC_NPROCESSORS_ONLN)), 1, 64);
    for(int i = 1; i <= n; i++) b->Arg(i);
}
BENCHMARK(BM_ShadowThreads)->Apply(threadargs)->UseRealTime()->Unit(benchmark::kMillisecond);
