// Rays through hostile cells and map models: corner bytes and materials as a
// map file could give them, triangles as a model file could, any floats.
#include "engine.h"
#include "../unit/stubmodel.h"

// Builds a small random octree, one random triangle model and a few entities from the input, then
// casts up to eight rays through them. The rays go through the general queries first, then through
// the shadow ray with and without its cache, which must agree to the bit. The octree, entities and
// model list are engine globals, so each run takes its own down again and compares the cube block
// count with the one it began with.
typedef databuf<const uchar> bytes;

static float getfloat(bytes &in)
{
    // Assembled low byte first and copied as bits, so NaN and infinity can come out; bytes 00 00
    // 80 3F give 1.0.
    uint u = 0;
    loopi(4) u |= uint(in.get()) << (8 * i);
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

// small coordinates most of the time, raw floats now and then
static float getcoord(bytes &in, float scale)
{
    uchar kind = in.get();
    // A small value is the kind byte itself: 80 gives 16 times scale, and the range is -64 to 63
    // times scale.
    return kind & 0x80 ? getfloat(in) : (int(kind) - 64) * scale;
}

struct fuzzmodel : stubmodel
{
    vector<BIH::tri> lists[2];
    void calcbb(int frame, vec &center, vec &radius) override { (void)frame; center = vec(0, 0, 0); radius = vec(8, 8, 8); }
    // Built on the first call and kept, so the lists must be full before a ray can reach the
    // model.
    BIH *setBIH() override { if(!bih) bih = new BIH(lists, "fuzz"); return bih; }
};

static Texture fuzztex;
static uchar fuzzmask[8];

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    if(!freopen("/dev/null", "w", stdout)) abort();
    fuzztex.xs = fuzztex.ys = 8;
    fuzztex.bpp = 4;
    loopi(8) fuzzmask[i] = uchar(0x5A ^ i);
    fuzztex.alphamask = fuzzmask;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bytes in(data, size);
    int blocks = allocnodes;
    worldscale = 4 + in.get() % 5;
    worldsize = 1 << worldscale;
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    neighbourdepth = -1;
    loopi(in.get() & 63)
    {
        ivec ro;
        // The cell size is a power of two from 1 to half the world: in a world of 16 it is 1, 2, 4
        // or 8.
        int rsize, x = in.get() << 4 | in.get() >> 4, y = in.get() << 4, z = in.get() << 4, csize = 1 << (in.get() % worldscale);
        cube &c = lookupcube(x % worldsize, y % worldsize, z % worldsize, csize, ro, rsize);
        // A coarse lookup can land on a cell that an earlier, finer one split; its children are
        // left alone.
        if(c.children) continue;
        uchar kind = in.get();
        if(kind & 1) loopj(12) c.edges[j] = in.get();
        else if(kind & 2) solidfaces(c);
        if(kind & 4) newcubeext(c)->material = in.get();
        loopj(6) c.texture[j] = in.get() & 3;
    }
    // The size passed is that of the root's cells, 128 in a world of 256.
    validatec(worldroot, worldsize >> 1);

    fuzzmodel *m = new fuzzmodel;
    int numtris = in.get() | (in.get() & 0x3F) << 8;
    for(int i = 0; i < numtris && in.remaining() > 0; i++)
    {
        uchar flags = in.get();
        BIH::tri &t = m->lists[flags & 1].add();
        float scale = flags & 2 ? 0.1f : 1.0f;
        loopj(3) t.a[j] = getcoord(in, scale);
        loopj(3) t.b[j] = getcoord(in, scale);
        loopj(3) t.c[j] = getcoord(in, scale);
        loopj(6) t.tc[j] = flags & 4 ? getfloat(in) : in.get() / 255.0f;
        t.tex = flags & 8 ? &fuzztex : NULL;
    }
    mapmodelinfo &mmi = mapmodels.add();
    copystring(mmi.name, "fuzz");
    mmi.m = m;
    vector<extentity *> &ents = entities::getents();
    loopi(in.get() & 7)
    {
        extentity *e = entities::newentity();
        loopj(3) e->o[j] = float(in.get() % worldsize);
        e->attr1 = short(in.get() << 8 | in.get());
        e->attr2 = short(in.get() % 2);
        e->type = in.get() & 1 ? ET_MAPMODEL : ET_LIGHT;
        e->flags = in.get() & (ENTFLAG_NOSHADOW | ENTFLAG_NOCOLLIDE);
        e->spawned = 1;
        ents.add(e);
        // Takes an index into ents, so the entity has to be in the list first.
        addentity(ents.length() - 1);
    }

    // one cache for the run, as a lighting worker keeps it between jobs
    static ShadowRayCache *cache = newshadowraycache();
    // The last input's cubes and models are freed, so no result kept from them may answer for this
    // one.
    resetshadowraycache(cache);
    for(int n = 0; n < 8 && in.remaining() > 0; n++)
    {
        vec o, ray;
        loopj(3) o[j] = getcoord(in, worldsize / 64.0f);
        loopj(3) ray[j] = getcoord(in, 1);
        int mode = in.get() | (in.get() & 3) << 8;
        float radius = in.get();
        // callers pass finite points and directions, near unit for shadow rays
        bool finite = true;
        // Written as a negated less-than so that NaN, which fails every comparison, is turned away
        // too.
        loopj(3) if(!(fabsf(o[j]) < 1e6f) || !(fabsf(ray[j]) < 1e6f)) finite = false;
        if(!finite) continue;
        vec hit;
        raycube(o, ray, radius, mode, in.get() & 15);
        raycubepos(o, ray, hit, radius, mode);
        rayfloor(o, hit, mode, radius);
        raycubelos(o, vec(o).add(ray), hit);
        int orient, ent;
        rayent(o, ray, radius, mode | RAY_ENTITIES | RAY_ENTBOXES, 0, orient, ent);
        // A zero direction has no length to divide by; the queries above still get it.
        if(ray.iszero()) continue;
        ray.normalize();
        float a = shadowray(cache, o, ray, 1e16f, mode), b = shadowray(o, ray, 1e16f, mode);
        // Comparing bits lets two identical NaNs pass, where != would report them as different.
        if(memcmp(&a, &b, sizeof(float))) abort();
    }

    // All entities are unlinked by index before any is deleted, and the models go after them.
    loopi(ents.length()) removeentity(i);
    loopi(ents.length()) entities::deleteentity(ents[i]);
    ents.setsize(0);
    outsideents.setsize(0);
    loopi(mapmodels.length()) delete mapmodels[i].m;
    mapmodels.setsize(0);
    freeocta(worldroot);
    // The starting count included a root, so one is put back before comparing; the next input
    // frees it.
    worldroot = newcubes(FACE_SOLID);
    if(allocnodes != blocks) { fprintf(stderr, "%d blocks leaked\n", allocnodes - blocks); abort(); }
    return 0;
}
