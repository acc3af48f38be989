// Octrees built from hostile bytes the way a map file or a peer could shape
// them, then repaired, walked by every pass that runs on a loaded world and
// built into vertex arrays.
#include "engine.h"

typedef databuf<const uchar> bytes;

static int getshort(bytes &in)
{
    int hi = in.get();
    return hi << 8 | in.get();
}

// Child blocks one input may make: a few hundred cubes reach every case of
// the passes, and each more only slows the run.
static int blockbudget = 0;

// deeper than the world allows, as a damaged file could be; validation cuts it
static void readcubes(bytes &in, cube *c, int depth)
{
    loopi(8)
    {
        cube &cu = c[i];
        uchar kind = in.get();
        if(kind & 0x80 && depth < worldscale + 3 && in.remaining() > 0 && blockbudget-- > 0)
        {
            cu.children = newcubes(FACE_EMPTY);
            readcubes(in, cu.children, depth + 1);
            continue;
        }
        switch(kind & 3)
        {
            case 0: emptyfaces(cu); break;
            case 1: solidfaces(cu); break;
            default: loopj(12) cu.edges[j] = in.get(); break;
        }
        loopj(6) cu.texture[j] = in.get() & 7;
        if(kind & 0x40) newcubeext(cu)->material = in.get();
        // merge rectangles as a file would store them, on any face at all
        if(kind & 0x20)
        {
            cubeext *e = newcubeext(cu);
            uchar origins = in.get() & 0x3F;
            loopj(6) if(origins & (1 << j))
            {
                cubeface cf;
                cf.ustart = ushort(getshort(in));
                cf.uend = ushort(getshort(in));
                cf.vstart = ushort(getshort(in));
                cf.vend = ushort(getshort(in));
                cf.c = &cu;
                addmergeinfo(cu, j, cf);
            }
            e->merged = origins;
        }
    }
}

static void fail(const char *what, const ivec &o, int size)
{
    fprintf(stderr, "%s at (%d, %d, %d) size %d\n", what, o.x, o.y, o.z, size);
    abort();
}

// every cube a pass may meet: valid edges, no children below edge 1
static void checktree(cube *c, const ivec &o, int size)
{
    loopi(8)
    {
        ivec co(i, o, size);
        cube &cu = c[i];
        if(cu.children)
        {
            if(size <= 1) fail("children below edge 1", co, size);
            checktree(cu.children, co, size >> 1);
            continue;
        }
        loopj(12)
        {
            uchar e = cu.edges[j];
            if((e >> 4) > 8 || (e & 0xF) > (e >> 4)) fail("invalid edge", co, size);
        }
    }
}

// walks as the vertex-array builder does, keeping the neighbour stack current
static void walkfaces(cube *c, const ivec &o, int size)
{
    neighbourstack[++neighbourdepth] = c;
    loopi(8)
    {
        ivec co(i, o, size);
        cube &cu = c[i];
        if(cu.children) { walkfaces(cu.children, co, size >> 1); continue; }
        if(isempty(cu)) continue;
        loopj(6)
        {
            visibleface(cu, j, co.x, co.y, co.z, size);
            visibleface(cu, j, co.x, co.y, co.z, size, MAT_WATER, MAT_AIR, MATF_VOLUME);
            visibletris(cu, j, co.x, co.y, co.z, size);
            if(cu.ext && cu.ext->mergeorigin & (1 << j))
            {
                int k = 0;
                loopl(j) if(cu.ext->mergeorigin & (1 << l)) k++;
                vec vv[4];
                plane p;
                genmergedverts(cu, j, co, size, cu.ext->merges[k], vv, &p);
                calcmergedsize(j, co, size, cu.ext->merges[k], vv);
            }
        }
        clipplanes p;
        genclipplanes(cu, co.x, co.y, co.z, size, p);
        isvalidcube(cu);
    }
    --neighbourdepth;
}

// every index of every batch within its class's range and the array's vertices
static void checkarrays()
{
    if(allocva != valist.length()) fail("arrays miscounted", ivec(0, 0, 0), allocva);
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        const ushort *p = va->indexdata;
        loopj(va->numtexs + va->numblends + va->numalphaback + va->numalphafront)
        {
            const elementset &es = va->elementsets[j];
            int start = 0;
            loopk(2)
            {
                for(int n = start; n < es.length[k]; n++)
                    if(p[n] < es.minvert[k] || p[n] > es.maxvert[k] || p[n] < va->minvert || p[n] > va->maxvert)
                        fail("index outside its set", va->origin, va->size);
                start = es.length[k];
            }
            p += es.length[1];
        }
        loopj(va->numsky + va->numexplicitsky)
            if(va->skyindexdata[j] < va->minvert || va->skyindexdata[j] > va->maxvert) fail("sky index outside the array", va->origin, va->size);
    }
}

static void freeents()
{
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) removeentity(i);
    loopi(ents.length()) entities::deleteentity(ents[i]);
    ents.setsize(0);
    outsideents.setsize(0);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc; (void)argv;
    // the old-map warning would drown the fuzzer's own output
    if(!freopen("/dev/null", "w", stdout)) abort();
    // A full console reuses its lines. Filled here, the warning allocates nothing,
    // so no input has more allocations than frees for the fuzzer's leak check to rerun.
    while(conlines.length() < maxcon) conline(CONMSG_INFO, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bytes in(data, size);
    int blocks = allocnodes;
    // The third byte picks the passes by bit: face walk, merges, entities,
    // normals, remip, vertex arrays. An input runs the first it asks for and the next bit's
    // if asked too (a walk of fresh merges, normals of a remipped tree, ...),
    // so it pays for two at most; they run in the order a load and an edit do.
    // A remipped tree is checked for valid cubes, which is what a walk needs.
    uchar head = in.get(), opts = in.get(), passes = in.get() & 0x3F;
    if(passes) passes &= 3 << min(__builtin_ctz(passes), 4);
    worldscale = 3 + head % 14;
    worldsize = 1 << worldscale;
    // Some passes cost in proportion to the world's size, not to its cubes: the
    // normals' tables run on worlds up to 1024 wide (every size of group block
    // but the largest), the vertex arrays on worlds up to 16384, which already
    // make an array per 4096 cube below the root's children. The remip splits
    // every leaf down to 4096, so it runs up to 16384 too, where the root's
    // children are split once; a bigger world only splits them more often.
    // Its 64 pieces would make 64 arrays of the same kind, so the arrays of a
    // remipped world are built up to 8192.
    if(worldscale > 10) passes &= ~8;
    if(worldscale > 14) passes &= ~(16 | 32);
    if(worldscale > 13 && passes & 16) passes &= ~32;
    maxmerge = opts % 13;
    minface = (opts >> 4) & 1;
    mipvis = (opts >> 5) & 1;
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    neighbourdepth = -1;
    // each vertex array costs a fixed set-up, and a handful of blocks meets every case of the build
    blockbudget = passes & 32 ? 8 : 16;
    readcubes(in, worldroot, 1);
    if(opts & 0x40) converttovectorworld();
    validatec(worldroot, worldsize >> 1);
    checktree(worldroot, ivec(0, 0, 0), worldsize >> 1);
    if(neighbourdepth != -1) abort();

    if(passes & 16)
    {
        mpremip(true);
        checktree(worldroot, ivec(0, 0, 0), worldsize >> 1);
    }
    if(passes & 2) calcmerges();
    if(passes & 1) walkfaces(worldroot, ivec(0, 0, 0), worldsize >> 1);
    if(neighbourdepth != -1) abort();

    // entities placed and searched through the same tree
    if(passes & 4)
    {
        loopi(in.get() & 15)
        {
            extentity *e = entities::newentity();
            loopj(3) e->o[j] = float(short(getshort(in)));
            e->type = 1 + in.get() % 8;
            e->spawned = 1;
            entities::getents().add(e);
        }
        entitiesinoctanodes();
        vector<int> found;
        vec pos;
        loopj(3) pos[j] = float(in.get() << 4);
        findents(0, 255, true, pos, vec(float(1 + in.get()), 9, 40), found);
        loopi(found.length()) if(!entities::getents().inrange(found[i])) abort();
    }

    if(passes & 8)
    {
        lerpangle = 44;
        calcnormals();
        vec n;
        findnormal(vec(0, 0, 0), vec(0, 0, 1), n);
        clearnormals();
    }

    // the full rebuild into vertex arrays, with and without joint repair
    if(passes & 32)
    {
        filltjoints = opts >> 7;
        allchanged(false);
        checkarrays();
    }

    freeents();
    freeocta(worldroot);
    worldroot = newcubes(FACE_SOLID);
    if(allocnodes != blocks) { fprintf(stderr, "%d blocks leaked\n", allocnodes - blocks); abort(); }
    if(allocva || valist.length()) { fprintf(stderr, "%d vertex arrays left\n", allocva); abort(); }
    return 0;
}
