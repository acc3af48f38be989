/*
 * Casts shadow rays through small octree worlds and checks the distances against hand-worked
 * values, the cached form against the plain one, and several threads against one. A cache is used
 * in a fixed order: create it, reset it, cast any number of rays, free it. Each reset moves the
 * cache to a new version, and an entry counts only while its own version matches, which the
 * helpers use to look inside. In the thread test the workers share one job list but each owns its
 * cache and its results. The fixture takes the world, entities and models down after each test.
 */
#include <gtest/gtest.h>
#include "raytest.h"
#include <pthread.h>
#include <unistd.h>

// The world, entity list and model list are globals, so each test builds on what this teardown
// leaves.
struct ShadowTest : ::testing::Test
{
    void TearDown() override
    {
        // Entities name models by slot, so they go before the model list does.
        clearents();
        resetworld(10);
        clearmapmodels();
        // The thread test raises this, and a failed ASSERT leaves its body early, so it is put
        // back here rather than at the end of that test.
        lightmapping = 0;
    }
};

// Returns a reference into the octree, so writing to the result edits the world itself. The origin
// and size that lookupcube reports are not needed by the callers here.
static cube &cellat(int x, int y, int z, int size)
{
    ivec ro;
    int rsize;
    return lookupcube(x, y, z, size, ro, rsize);
}

TEST_F(ShadowTest, SkyFacesLetSkyLightInAndAlphaCellsLetLightThrough)
{
    resetworld(8);
    cube &wall = cellat(64, 64, 64, 16);
    solidfaces(wall);
    // The rays below travel towards +x and so meet the -x face, which is why only that face gets
    // texture 0, the sky.
    wall.texture[ORIENT_XNEG] = 0;
    // a sloped cell, its slope facing -x and up, textured with the sky
    cube &slope = cellat(64, 128, 64, 16);
    solidfaces(slope);
    // Corner coordinates run from 0 to 8 across a cell. Moving the two corners at z 0 from x 0 to
    // x 8 tilts the face: at z 70, 6 units up this 16-unit cell, it lies at x 74, which is 34 from
    // a ray starting at x 40.
    loopi(2) setcorner(slope, 0, i, 0, ivec(8, i * 8, 0));
    slope.texture[ORIENT_XNEG] = 0;
    cube &glass = cellat(64, 32, 64, 16);
    solidfaces(glass);
    newcubeext(glass)->material = MAT_ALPHA;

    ShadowRayCache *cache = newshadowraycache();
    resetshadowraycache(cache);
    struct skycase { vec o; int mode; float dist; };
    // Expected distances are the geometric ones plus 0.1: the wall starts at x 64, 24 from x 40,
    // giving 24.1. With RAY_SKIPSKY the sky face does not stop the ray and the full radius comes
    // back.
    const skycase cases[] = {
        { vec(40, 70, 70), RAY_SHADOW, 24.1f }, { vec(40, 70, 70), RAY_SHADOW | RAY_SKIPSKY, 1e16f },
        { vec(40, 134, 70), RAY_SHADOW, 34.1f }, { vec(40, 134, 70), RAY_SHADOW | RAY_SKIPSKY, 1e16f },
        // the alpha cell lets light on to the world's end
        { vec(40, 38, 70), RAY_SHADOW, 1e16f },
    };
    for(const skycase &c : cases)
    {
        // The tolerance is relative, because one table holds both 24.1 and 1e16, and a fixed one
        // could not suit both.
        EXPECT_NEAR(c.dist, shadowray(cache, c.o, vec(1, 0, 0), 1e16f, c.mode), c.dist * 1e-6f) << c.o.y << " " << c.mode;
        EXPECT_NEAR(c.dist, shadowray(c.o, vec(1, 0, 0), 1e16f, c.mode), c.dist * 1e-6f) << c.o.y << " " << c.mode;
    }
    // a ray that misses the world, and one cut by its radius
    EXPECT_EQ(1e16f, shadowray(cache, vec(-10, 70, 70), vec(-1, 0, 0), 1e16f, RAY_SHADOW));
    // At z 100 the ray passes over the wall, which ends at z 80. The result may exceed the radius,
    // so "not occluded" is tested as at least the radius, not as equal to it.
    EXPECT_GE(shadowray(cache, vec(40, 70, 100), vec(1, 0, 0), 10, RAY_SHADOW), 10);
    freeshadowraycache(cache);
    // The free function takes the pointer by reference and nulls it.
    EXPECT_TRUE(NULL == cache);
}

TEST_F(ShadowTest, ModelsInPassedNodesOccludeEvenBehindWalls)
{
    resetworld(8);
    trimodel *m = new trimodel;
    m->addtri(vec(-4, -4, -4), vec(4, -4, -4), vec(0, 4, 4));
    // This triangle stands in the plane x 0 of the model, so with the entity at x 100 a ray from x
    // 120 along -x meets it after 20 units.
    m->addtri(vec(0, -8, -8), vec(0, 8, -8), vec(0, 0, 8));
    int slot = addmapmodel(m);
    int post = addent(ET_MAPMODEL, vec(100, 70, 70), 0, slot);
    solidfaces(cellat(64, 64, 64, 16));
    // Has to follow addent, since it prepares the models that entities use; the assertion below
    // makes sure the hierarchy is there before any ray is cast.
    preloadusedmapmodels(false, true);
    ASSERT_TRUE(m->bih);
    ShadowRayCache *cache = newshadowraycache();
    resetshadowraycache(cache);
    extentity *postent = entities::getents()[post];
    const int models = RAY_SHADOW | RAY_ENTITIES | RAY_MODELS;
    // lo and hi bound the answer. Equal bounds pin a wall or a free ray, while a wide range only
    // asks that a model occluded somewhere up to hi.
    struct modelcase { vec o, ray; int mode; extentity *ignore; float lo, hi; };
    // The wall covers x 64 to 80: from x 120 along -x it is 40 away, giving 40.1, and from x 40
    // along +x 24 away, giving 24.1. Ignoring the entity brings the wall's distance back.
    const modelcase cases[] = {
        { vec(120, 70, 70), vec(1, 0, 0), RAY_SHADOW, NULL, 1e16f, 1e16f },
        { vec(120, 70, 70), vec(1, 0, 0), models, NULL, 1e16f, 1e16f },
        { vec(120, 70, 70), vec(-1, 0, 0), RAY_SHADOW, NULL, 40.1f, 40.1f },
        { vec(120, 70, 70), vec(-1, 0, 0), models, NULL, 0, 20 },
        { vec(120, 70, 70), vec(-1, 0, 0), models, postent, 40.1f, 40.1f },
        // the wall is met first, but a model whose node the walk passed still occludes
        { vec(40, 70, 70), vec(1, 0, 0), RAY_SHADOW, NULL, 24.1f, 24.1f },
        { vec(40, 70, 70), vec(1, 0, 0), models, NULL, 0, 24.1f },
    };
    for(const modelcase &c : cases)
    {
        float far = shadowray(cache, c.o, c.ray, 1e16f, c.mode, c.ignore);
        EXPECT_GE(far, c.lo - 1e-3f) << c.o.x << " " << c.ray.x << " " << c.mode;
        EXPECT_LE(far, c.hi + 1e-3f) << c.o.x << " " << c.ray.x << " " << c.mode;
    }
    // The flag is changed with neither a reset nor a new preload, so the next cast must read it
    // from the model and go on to the wall.
    m->shadow = false;
    EXPECT_NEAR(40.1f, shadowray(cache, vec(120, 70, 70), vec(-1, 0, 0), 1e16f, models), 1e-3f);
    freeshadowraycache(cache);
}

static bool cachezeroed(const ShadowRayCache *cache)
{
    // Looks at raw bytes so that no field of an entry is missed. This depends on clipcache being
    // an array inside the cache: for a pointer, sizeof would give the size of the pointer.
    const uchar *p = (const uchar *)cache->clipcache;
    loopi(int(sizeof(cache->clipcache))) if(p[i]) return false;
    return true;
}

static int validentries(const ShadowRayCache *cache)
{
    int n = 0;
    // A stale entry keeps its owner, so the owner alone does not show that it is in use; its
    // version must match too.
    loopi(ShadowRayCache::SIZE) if(cache->clipcache[i].owner && cache->clipcache[i].version == cache->version) n++;
    return n;
}

TEST_F(ShadowTest, ResetsMakeEntriesStaleAndOnlyGenerationZeroClears)
{
    testrng rng(4);
    randomworld(rng, 7);
    loopi(200)
    {
        // Cells with random corners give the rays shapes to clip against, so that entries get
        // filled.
        cube &c = cellat(rng.below(128), rng.below(128), rng.below(128), 4);
        randcornerbytes(rng, c);
    }
    ShadowRayCache *cache = newshadowraycache();
    EXPECT_EQ(0u, cache->version);
    EXPECT_TRUE(cachezeroed(cache));
    resetshadowraycache(cache);
    vec ray;
    loopi(300)
    {
        ray = vec(rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f).normalize();
        shadowray(cache, vec(64, 64, 64), ray, 1e16f, RAY_SHADOW);
    }
    int filled = validentries(cache);
    EXPECT_GT(filled, 10);
    resetshadowraycache(cache);
    resetshadowraycache(cache);
    // One reset before the rays and two after them make 3. The entries are stale now, yet their
    // bytes are still there: a reset costs one increment, not a wipe.
    EXPECT_EQ(3u, cache->version);
    EXPECT_EQ(0, validentries(cache));
    EXPECT_FALSE(cachezeroed(cache));
    // the counter runs on past the sign bit and round to 0; the first reset from 0 clears
    cache->version = 0x7FFFFFFFu;
    resetshadowraycache(cache);
    EXPECT_EQ(0x80000000u, cache->version);
    cache->version = 0xFFFFFFFFu;
    resetshadowraycache(cache);
    EXPECT_EQ(0u, cache->version);
    EXPECT_FALSE(cachezeroed(cache));
    // The entries filled above carry version 1, and this reset makes 1 current again. Without the
    // wipe they would pass as valid although they are a whole round of the counter old.
    resetshadowraycache(cache);
    EXPECT_EQ(1u, cache->version);
    EXPECT_TRUE(cachezeroed(cache));
    freeshadowraycache(cache);
}

// Walks the tree under the eight cubes at c and adds the number of child blocks with an address
// lower than root. The count accumulates through the reference, so the caller starts it at zero.
static void countbelow(cube *c, const cube *root, int &below)
{
    loopi(8) if(c[i].children)
    {
        if(c[i].children < root) below++;
        countbelow(c[i].children, root, below);
    }
}

// Cube blocks are separate allocations, so blocks may lie below the root
// block in memory; their cache entries must still be inside the cache.
TEST_F(ShadowTest, BlocksBelowTheRootHashIntoTheCache)
{
    testrng rng(9);
    randomworld(rng, 7);
    loopi(300)
    {
        cube &c = cellat(rng.below(128), rng.below(128), rng.below(128), 4);
        if(rng.below(2)) solidfaces(c); else randcornerbytes(rng, c);
    }
    // move the root into a block taken after some of the others: a block
    // above them in memory, however blocks are handed out
    vector<cube *> spare;
    cube *root = NULL;
    loopi(256)
    {
        cube *b = newcubes(FACE_EMPTY);
        int below = 0;
        countbelow(worldroot, b, below);
        if(below) { root = b; break; }
        // Rejected blocks are kept until the search ends; freed at once, the same block could be
        // handed out again on the next round.
        spare.add(b);
    }
    ASSERT_TRUE(root);
    // Copies the eight root cubes with their child and ext pointers, so for a moment both blocks
    // point at the same subtrees.
    memcpy((void *)root, worldroot, 8 * sizeof(cube));
    // The old root gives up its pointers first, so that freeocta releases only that block and not
    // the subtrees the new root now holds.
    loopi(8) { worldroot[i].children = NULL; worldroot[i].ext = NULL; }
    freeocta(worldroot);
    worldroot = root;
    loopi(spare.length()) freeocta(spare[i]);
    ShadowRayCache *cache = newshadowraycache();
    resetshadowraycache(cache);
    loopi(2000)
    {
        vec o(rng.below(12800) * 0.01f, rng.below(12800) * 0.01f, rng.below(12800) * 0.01f);
        vec ray = vec(rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f);
        // A zero vector has no direction and cannot be normalised.
        if(ray.iszero()) continue;
        ray.normalize();
        float cached = shadowray(cache, o, ray, 1e16f, RAY_SHADOW), plain = shadowray(o, ray, 1e16f, RAY_SHADOW);
        // Comparing bytes is stricter than ==: the two forms must agree to the last bit, even on
        // the sign of a zero.
        EXPECT_EQ(0, memcmp(&cached, &plain, sizeof(float))) << i;
    }
    freeshadowraycache(cache);
}

// ---- lighting threads ----

struct shadowjob
{
    vec o, ray;
    float radius;
    int mode;
    extentity *ignore;
};

// One per thread. jobs points at the shared list, results belongs to the worker, and start is the
// job it begins with.
struct shadowworker
{
    const vector<shadowjob> *jobs;
    vector<float> results;
    int start;
    pthread_t thread;
};

// Runs each job once, beginning at start and wrapping round: with four jobs and start 3 the order
// is 3, 0, 1, 2. Results are stored by job index, so lists made with different starts compare
// directly. A NULL cache selects the plain form.
static void castall(ShadowRayCache *cache, const vector<shadowjob> &jobs, vector<float> &results, int start)
{
    results.setsize(0);
    // The list is filled to full length first, because the loop below writes out of order.
    loopi(jobs.length()) results.add(0);
    loopi(jobs.length())
    {
        int j = (start + i) % jobs.length();
        const shadowjob &s = jobs[j];
        results[j] = cache ? shadowray(cache, s.o, s.ray, s.radius, s.mode, s.ignore) : shadowray(s.o, s.ray, s.radius, s.mode, s.ignore);
    }
}

// Thread entry point. The cache is created, used and freed inside the thread, so no cache is
// reached by two threads.
static void *shadowthread(void *arg)
{
    shadowworker &w = *(shadowworker *)arg;
    ShadowRayCache *cache = newshadowraycache();
    resetshadowraycache(cache);
    castall(cache, *w.jobs, w.results, w.start);
    freeshadowraycache(cache);
    return NULL;
}

// A world with every kind of cell, alpha and sky faces, and map models of
// several hierarchies, one of them alpha-tested from a mask in memory.
static void shadowworld(testrng &rng, Texture &fence, uchar *mask)
{
    // more shaped cells than a cache holds, so that workers regenerate entries
    randomworld(rng, 7);
    loopi(3000)
    {
        // Cell sizes are 2, 4 or 8, so later cells can split or replace parts of earlier ones.
        cube &c = cellat(rng.below(128), rng.below(128), rng.below(128), 2 << rng.below(3));
        int r = rng.below(4);
        if(r == 0) solidfaces(c); else randcornerbytes(rng, c);
        if(rng.below(6) == 0) newcubeext(c)->material = MAT_ALPHA;
        loopj(6) if(rng.below(4) == 0) c.texture[j] = 0;
    }
    // One bit per texel makes 8 bytes for 8 by 8, and 0x0F sets half of the bits in each byte. The
    // array belongs to the caller, and fence only points at it.
    loopi(8 * 8 / 8) mask[i] = uchar(0x0F);
    fence.xs = fence.ys = 8;
    fence.bpp = 4;
    fence.alphamask = mask;
    loopk(3)
    {
        trimodel *m = new trimodel;
        // Gives 40, 80 and 120 triangles, so that the three hierarchies differ in size. Only the
        // last model carries the masked texture.
        loopi(40 + 40 * k)
        {
            vec c(rng.below(200) * 0.1f - 10, rng.below(200) * 0.1f - 10, rng.below(200) * 0.1f - 10);
            float tc[6] = { 0, 0, 1, 0, 0, 1 };
            m->addtri(c, vec(c).add(vec(rng.below(60) * 0.1f, rng.below(60) * 0.1f, 0)), vec(c).add(vec(0, rng.below(60) * 0.1f, rng.below(60) * 0.1f)),
                      rng.below(5) == 0 ? 1 : 0, k == 2 ? &fence : NULL, tc);
        }
        addmapmodel(m);
    }
    // Slots 0 to 2 are the three models just added only if the model list was empty before, which
    // the fixture sees to.
    loopi(40) addent(ET_MAPMODEL, vec(rng.below(128), rng.below(128), rng.below(128)), rng.below(360), rng.below(3));
    addent(ET_LIGHT, vec(64, 64, 64));
}

TEST_F(ShadowTest, ThreadsAgreeBitForBitWithOneThreadAndThePlainForm)
{
    testrng rng(13);
    Texture fence;
    uchar mask[8];
    shadowworld(rng, fence, mask);
    // the lighting code builds every hierarchy before it starts threads
    preloadusedmapmodels(false, true);
    loopi(mapmodels.length()) ASSERT_TRUE(mapmodels[i].m->bih);

    static const int modes[] = { RAY_SHADOW, RAY_SHADOW | RAY_ENTITIES | RAY_MODELS, RAY_SHADOW | RAY_ALPHAPOLY, RAY_SHADOW | RAY_SKIPSKY,
                                 RAY_SHADOW | RAY_SKIPSKY | RAY_ENTITIES | RAY_MODELS };
    vector<extentity *> &ents = entities::getents();
    vector<shadowjob> jobs;
    loopi(20000)
    {
        shadowjob &s = jobs.add();
        s.o = vec(rng.below(12800) * 0.01f, rng.below(12800) * 0.01f, rng.below(12800) * 0.01f);
        // Short vectors are drawn again: this excludes zero and keeps the whole-number steps fine
        // enough for varied directions.
        do s.ray = vec(rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f); while(s.ray.magnitude() < 100);
        s.ray.normalize();
        // Two jobs in three are unlimited; the others get a radius from 5 to 104, so that cut rays
        // are compared too.
        s.radius = rng.below(3) ? 1e16f : 5 + rng.below(100);
        s.mode = modes[rng.below(ARRAY_LEN(modes))];
        s.ignore = rng.below(4) ? NULL : ents[rng.below(ents.length())];
    }

    vector<float> plain, single;
    // The plain form gives the reference that the single cached run must equal, and that run then
    // becomes the reference for the threads.
    castall(NULL, jobs, plain, 0);
    lightmapping = 1;
    ShadowRayCache *cache = newshadowraycache();
    resetshadowraycache(cache);
    castall(cache, jobs, single, 0);
    freeshadowraycache(cache);
    ASSERT_EQ(0, memcmp(plain.getbuf(), single.getbuf(), plain.length() * sizeof(float)));
    int occluded = 0, models = 0;
    // Guards against empty agreement: if almost no ray hit anything, equal lists would prove
    // little. More than 2000 of the 20000 must be occluded, and more than 100 of those in modes
    // that include models.
    loopi(jobs.length()) if(single[i] < jobs[i].radius) { occluded++; if(jobs[i].mode & RAY_MODELS) models++; }
    EXPECT_GT(occluded, jobs.length() / 10);
    EXPECT_GT(models, 100);

    // At least two threads, even on a single processor, and at most 8, the size of the workers
    // array.
    int nthreads = clamp(int(sysconf(_SC_NPROCESSORS_ONLN)), 2, 8);
    lightmapping = nthreads;
    shadowworker workers[8];
    loopi(nthreads)
    {
        workers[i].jobs = &jobs;
        // Spreads the starts: four threads begin at 0, 5000, 10000 and 15000. Their caches thus
        // fill in different orders, and a result that depended on earlier rays would show.
        workers[i].start = i * jobs.length() / nthreads;
        ASSERT_EQ(0, pthread_create(&workers[i].thread, NULL, shadowthread, &workers[i]));
    }
    // Results may be read only after the join, and the workers live on this stack frame, so the
    // threads must be finished before it ends.
    loopi(nthreads) pthread_join(workers[i].thread, NULL);
    loopi(nthreads)
    {
        ASSERT_EQ(jobs.length(), workers[i].results.length());
        EXPECT_EQ(0, memcmp(single.getbuf(), workers[i].results.getbuf(), single.length() * sizeof(float))) << "thread " << i;
    }
    // The mask is a local array, so the texture lets go of it before both go out of scope.
    fence.alphamask = NULL;
}
