// Collision: portal-refinement tests per second for every shape pair (deep,
// touching, apart), and world tests per second for every collide shape on
// sloped terrain, with a working set of deformed cells below and above the
// clip-plane cache's 1024 records.
#include <benchmark/benchmark.h>
#include "engine.h"
#include "mpr.h"
#include "terrain.h"

// Times two layers of collision: mpr::collide on prepared pairs of shapes, and collide on bodies
// set down on terrain. cases and terrainbodies build their inputs on first use and keep them in
// static storage, so the timed loops only step through ready lists. Both draw from benchseed, but
// only terrainbodies reseeds it; the pair cases therefore depend on which lists were built
// earlier.
static uint benchseed = 12345;
static float brand(float lo, float hi)
{
    benchseed = benchseed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(benchseed >> 8) / float(1 << 24);
}

// A zero vector has no direction to normalize, so it is replaced by the x axis.
static vec randdir()
{
    vec d(brand(-1, 1), brand(-1, 1), brand(-1, 1));
    return d.iszero() ? vec(1, 0, 0) : d.normalize();
}

static void randbody(physent &d, const vec &pos)
{
    d = physent();
    d.pos = pos;
    d.radius = brand(2, 6);
    d.xradius = brand(2, 6);
    d.yradius = brand(2, 6);
    // At least twice the radius, so the height never falls below the width of the round shapes:
    // radius 4 gives 8 to 18.
    d.eyeheight = brand(2 * d.radius, 2 * d.radius + 10);
    d.aboveeye = brand(0.5f, 3);
    d.yaw = brand(-180, 180);
}

// These values index the cached lists in cases and the labels in BM_PortalRefinement, so the order
// matters.
enum { DEEP = 0, TOUCHING, APART };
// Must stay a power of two, because the timed loop wraps its index with a mask.
enum { NUMCASES = 256 };

// one pair of shapes, the second moved along a direction from the first
struct paircase
{
    physent a, b;
    vec model;
    float modelyaw;
    vec ext;
    ivec corner;
    int size;
};

// The shape pairs of the world and entity tests. Each builds its two shapes
// from a case, with the second at offset t along dir.
struct pairkind
{
    // test returns true on overlap, and place must move the very shape that test reads; otherwise
    // the bisection in cases would search on a result that never changes.
    const char *name;
    bool (*test)(paircase &c);
    void (*place)(paircase &c, const vec &at);
};

// Filled on the first call of cases; the planes tests read benchplanes, so cases has to run before
// them.
static cube benchcell;
static clipplanes benchplanes;

// With outputs set, the call also asks for a contact result in p2, which is dropped; it is there
// so that its cost is measured. The solid and planes tests ask only for yes or no.
template<class T, class U> static inline bool both(const T &s1, const U &s2, bool outputs)
{
    if(!outputs) return mpr::collide(s1, s2);
    vec p2;
    return mpr::collide(s1, s2, NULL, NULL, &p2);
}

static bool obbmodelbox(paircase &c) { mpr::ModelOBB m = { c.model, c.ext, mpr::yawrotation(c.modelyaw) }; return both(mpr::EntOBB(&c.a, 0), m, true); }
static bool obbmodelellipse(paircase &c) { mpr::ModelEllipse m = { c.model, c.ext, mpr::yawrotation(c.modelyaw) }; return both(mpr::EntOBB(&c.a, 0), m, true); }
static bool obbobb(paircase &c) { return both(mpr::EntOBB(&c.a, 0), mpr::EntOBB(&c.b, 0), true); }
static bool obbcylinder(paircase &c) { mpr::EntCylinder y = { &c.b, 0 }; return both(mpr::EntOBB(&c.a, 0), y, true); }
// From here on the fixed cell is the first shape and b the moving one; a is left unused.
static bool solidobb(paircase &c) { mpr::SolidCube s = { vec(c.corner), c.size }; return both(s, mpr::EntOBB(&c.b, 0), false); }
static bool solidcapsule(paircase &c) { mpr::SolidCube s = { vec(c.corner), c.size }; mpr::EntCapsule k = { &c.b }; return both(s, k, false); }
static bool planesobb(paircase &c) { mpr::CubePlanes p = { benchplanes }; return both(p, mpr::EntOBB(&c.b, 0), false); }
static bool planescapsule(paircase &c) { mpr::CubePlanes p = { benchplanes }; mpr::EntCapsule k = { &c.b }; return both(p, k, false); }

static void placeb(paircase &c, const vec &at) { c.b.pos = at; }
static void placemodel(paircase &c, const vec &at) { c.model = at; }

static const pairkind kinds[] = {
    { "obb_modelbox", obbmodelbox, placemodel },
    { "obb_modelellipse", obbmodelellipse, placemodel },
    { "obb_obb", obbobb, placeb },
    { "obb_cylinder", obbcylinder, placeb },
    { "solid_obb", solidobb, placeb },
    { "solid_capsule", solidcapsule, placeb },
    { "planes_obb", planesobb, placeb },
    { "planes_capsule", planescapsule, placeb },
};

// Cases of one kind and depth: deep puts the second shape at the first's
// centre, apart well beyond the first's reach, touching within 0.01 of the
// boundary, found by bisection along a random direction.
static vector<paircase> &cases(int kind, int depth)
{
    static vector<paircase> made[ARRAY_LEN(kinds)][3];
    vector<paircase> &out = made[kind][depth];
    if(out.length()) return out;
    // A null ext marks the cell as not built yet. The cell spans 500 to 516, so base at 508 is its
    // centre.
    if(!benchcell.ext)
    {
        solidfaces(benchcell);
        benchcell.edges[8] = 0x40;
        benchcell.edges[11] = 0x60;
        // One bit per face, all six set.
        newcubeext(benchcell)->visible = 0x3F;
        genclipplanes(benchcell, 500, 500, 500, 16, benchplanes);
    }
    const pairkind &k = kinds[kind];
    const vec base(508, 508, 508);
    while(out.length() < NUMCASES)
    {
        paircase c;
        randbody(c.a, base);
        randbody(c.b, base);
        c.model = base;
        // Whole steps of 15 degrees: a draw of 17.8 is cut to 17 and gives 255.
        c.modelyaw = float(int(brand(0, 24)) * 15);
        c.ext = vec(brand(1, 8), brand(1, 8), brand(1, 8));
        c.ext.y = c.ext.x;
        c.size = 16;
        c.corner = ivec(500, 500, 500);
        vec dir = randdir();
        // The farthest corner of the largest body is about 24 units from its position, so two
        // reach about 47 and 60 keeps them apart.
        float far = 60;
        if(depth == DEEP) k.place(c, vec(base).madd(dir, brand(0, 1)));
        else if(depth == APART) k.place(c, vec(base).madd(dir, far));
        else
        {
            // lo stays on the overlapping side and hi on the separate one. This works because the
            // shapes are convex and overlap at offset 0, so there is a single boundary along dir.
            // Thirty halvings of 60 go below what a float can resolve near 508.
            float lo = 0, hi = far;
            loopi(30)
            {
                float mid = (lo + hi) / 2;
                k.place(c, vec(base).madd(dir, mid));
                if(k.test(c)) lo = mid;
                else hi = mid;
            }
            k.place(c, vec(base).madd(dir, lo + 0.005f));
        }
        out.add(c);
    }
    return out;
}

static void BM_PortalRefinement(benchmark::State &state)
{
    int kind = int(state.range(0)), depth = int(state.range(1));
    vector<paircase> &cs = cases(kind, depth);
    int hits = 0, i = 0;
    for(auto _ : state)
    {
        hits += kinds[kind].test(cs[i]);
        i = (i + 1) & (NUMCASES - 1);
    }
    benchmark::DoNotOptimize(hits);
    static const char *depths[] = { "deep", "touching", "apart" };
    formatfixedstring(label)("%s %s", kinds[kind].name, depths[depth]);
    state.SetLabel(label);
    state.counters["tests_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
static void pairargs(benchmark::internal::Benchmark *b) { loopi(ARRAY_LEN(kinds)) loopj(3) b->Args({ i, j }); }
BENCHMARK(BM_PortalRefinement)->Apply(pairargs);

// ---- collide on terrain ----

static void markvisible(cube *c, const ivec &o, int size)
{
    loopi(8)
    {
        ivec co(i, o, size);
        cube &cu = c[i];
        if(cu.children) { markvisible(cu.children, co, size >> 1); continue; }
        if(isempty(cu)) continue;
        uchar vis = 0;
        // Faces 0, 2 and 5 visible give 1 + 4 + 32 = 37.
        loopj(6) if(visibleface(cu, j, co.x, co.y, co.z, size)) vis |= 1 << j;
        newcubeext(cu)->visible = vis;
    }
}

// Index of the next record in the ring; it wraps, so callers take differences modulo
// MAXCLIPPLANES.
static int handedout()
{
    return int(nextclip - clipcache);
}

// bodies resting on the terrain within a square of the given edge around the middle
static vector<physent> &terrainbodies(int shape, int area)
{
    static bool made = false;
    static vector<physent> bodies[3][2];
    if(!made)
    {
        genterrain(10, 8);
        markvisible(worldroot, ivec(0, 0, 0), worldsize / 2);
        made = true;
    }
    // Only the side of 256 is told apart: 32 uses slot 0 and 1024 slot 1, while two areas on the
    // same side would share one list.
    vector<physent> &out = bodies[shape][area > 256];
    if(out.length()) return out;
    // Reseeding makes the bodies independent of which benchmarks ran before.
    benchseed = 777 + shape;
    while(out.length() < 4096)
    {
        physent d;
        randbody(d, vec(worldsize / 2 + brand(-area / 2.0f, area / 2.0f), worldsize / 2 + brand(-area / 2.0f, area / 2.0f), float(worldsize / 2 + 64)));
        d.collidetype = shape;
        // The circle around the box's corners: half sizes 3 and 4 give a radius of 5.
        if(shape != CSHAPE_ELLIPSE) d.radius = sqrtf(d.xradius * d.xradius + d.yradius * d.yradius);
        // down until the feet touch the ground
        while(d.pos.z > worldsize / 2 - 64 && collide(&d, vec(0, 0, -1), 0, false)) d.pos.z -= 0.5f;
        // collide returns true while the body is free, so it ends at the first half-unit step that
        // touches, or 64 below the middle after at most 256 steps.
        out.add(d);
    }
    return out;
}

static void BM_Collide(benchmark::State &state)
{
    int shape = int(state.range(0)), area = int(state.range(1));
    vector<physent> &bodies = terrainbodies(shape, area);
    int clear = 0, i = 0;
    long handouts = 0;
    for(auto _ : state)
    {
        int before = handedout();
        clear += collide(&bodies[i], vec(0, 0, -1), 0, false);
        // With 1024 records, going from 1020 to 3 counts as 7.
        handouts += (handedout() - before + MAXCLIPPLANES) % MAXCLIPPLANES;
        // The mask relies on terrainbodies returning exactly 4096 bodies.
        i = (i + 1) & 4095;
    }
    benchmark::DoNotOptimize(clear);
    static const char *shapes[] = { "box", "oriented", "ellipse" };
    formatfixedstring(label)("%s, bodies over %dx%d", shapes[shape], area, area);
    state.SetLabel(label);
    state.counters["collides_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["genclipplanes_per_call"] = double(handouts) / double(state.iterations());
}
// 32 x 32 units hold far fewer than 1024 deformed cells; 1024 x 1024 far more
static void collideargs(benchmark::internal::Benchmark *b) { loopi(3) { b->Args({ i, 32 }); b->Args({ i, 1024 }); } }
BENCHMARK(BM_Collide)->Apply(collideargs);
