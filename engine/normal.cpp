// Smoothed vertex normals for lighting, and the per-cube normal records.
#include "engine.h"
#include "chunkarray.h"

VARR(lerpangle, 0, 44, 180);
VARR(lerpsubdiv, 0, 2, 4);
VARR(lerpsubdivsize, 4, 4, 128);

float lerpthreshold = 0;

struct normal
{
    int next;
    vec surface;
};

// The groups of positions sit in one array in the order they were made, with
// the normals of all positions in another. Each block of the world (an aligned
// cube of the octree, 128 units wide or 1/32 of a larger world) has a small
// open-addressing table of group indices: the walk finishes one block's cubes
// before the next, so its lookups stay within a few small tables rather than
// landing anywhere in one huge one. A slot keeps its position's hash, so
// growing a table reads no group and a probe reads only the group whose hash
// matches.
struct normalgroup
{
    vec pos;
    int flat, normals;
};

struct groupslot
{
    int group; // -1 while free
    uint hash;
};

struct groupblock
{
    groupslot *slots;
    int mask, used;
};

enum { MAXGROUPBLOCKBITS = 5 };

static groupblock *groupblocks = NULL;
static int groupblockbits = 0, groupblockshift = 0, groupworldsize = 0;

// freed with the groups: a lighting pass is long apart from the next
static chunkarray<normalgroup> groups;
static chunkarray<normal> normals;

// Tables are cut from large pages: the many small ones of sparse blocks would
// otherwise cost an allocation each.
enum { GROUPPAGESLOTS = 1 << 16 };

static vector<groupslot *> groupallocs;
static groupslot *grouppage = NULL;
static int grouppageleft = 0;

// a grown table's old slots wait, by size, for the next table of that size
static groupslot *freegroupslots[32];

static void freeslots(groupslot *slots, int size)
{
    int bits = __builtin_ctz(uint(size));
    memcpy((void *)slots, &freegroupslots[bits], sizeof(groupslot *));
    freegroupslots[bits] = slots;
}

static groupslot *newslots(int size)
{
    groupslot *slots;
    int bits = __builtin_ctz(uint(size));
    if(freegroupslots[bits])
    {
        slots = freegroupslots[bits];
        memcpy(&freegroupslots[bits], (void *)slots, sizeof(groupslot *));
    }
    else if(size > GROUPPAGESLOTS / 4) groupallocs.add(slots = new groupslot[size]);
    else
    {
        if(size > grouppageleft)
        {
            groupallocs.add(grouppage = new groupslot[GROUPPAGESLOTS]);
            grouppageleft = GROUPPAGESLOTS;
        }
        slots = grouppage + (GROUPPAGESLOTS - grouppageleft);
        grouppageleft -= size;
    }
    memset((void *)slots, 0xFF, size * sizeof(groupslot));
    return slots;
}

// Grid positions differ in a few low mantissa bits and in their exponents:
// multiply every pattern through so those bits reach the whole slot index.
// Minus zero is the position zero.
static inline uint hashposition(const vec &p)
{
    uint b[3];
    memcpy(b, &p.x, sizeof(b));
    loopi(3) if(!(b[i] << 1)) b[i] = 0;
    unsigned long long h = b[0] * 0x9E3779B97F4A7C15ULL ^ b[1] * 0xC2B2AE3D27D4EB4FULL ^ b[2] * 0x165667B19E3779F9ULL;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ULL;
    return uint(h >> 32);
}

// Positions outside the world (or not numbers) fall into the nearest block.
static inline int blockof(const vec &p)
{
    int block = 0;
    loopi(3)
    {
        float f = p[i];
        int c = f > 0 ? (f < groupworldsize ? int(f) >> groupblockshift : (1 << groupblockbits) - 1) : 0;
        block = (block << groupblockbits) | min(c, (1 << groupblockbits) - 1);
    }
    return block;
}

static void startgroups()
{
    groupblockbits = clamp(worldscale - 7, 0, int(MAXGROUPBLOCKBITS));
    groupblockshift = worldscale - groupblockbits;
    groupworldsize = worldsize;
    int numblocks = 1 << (3 * groupblockbits);
    groupblocks = new groupblock[numblocks];
    loopi(numblocks)
    {
        groupblocks[i].slots = NULL;
        groupblocks[i].mask = -1;
        groupblocks[i].used = 0;
    }
}

static void cleargroups()
{
    if(!groupblocks) return;
    DELETEA(groupblocks);
    groupallocs.deletearrays();
    grouppage = NULL;
    memset(freegroupslots, 0, sizeof(freegroupslots));
    grouppageleft = 0;
    groups.release();
    normals.release();
}

static void resizegroups(groupblock &b, int size)
{
    groupslot *old = b.slots;
    int oldsize = b.mask + 1;
    b.slots = newslots(size);
    b.mask = size - 1;
    loopi(oldsize) if(old[i].group >= 0)
    {
        uint h = old[i].hash & b.mask;
        while(b.slots[h].group >= 0) h = (h + 1) & b.mask;
        b.slots[h] = old[i];
    }
    if(old) freeslots(old, oldsize);
}

// Grown four times over once three quarters full: most tables stay small, and
// the few that do not are copied less often.
static inline void growgroups(groupblock &b)
{
    if(4 * (b.used + 1) > 3 * (b.mask + 1)) resizegroups(b, b.slots ? 4 * (b.mask + 1) : 8);
}

static inline int groupat(groupblock &b, uint hash, const vec &pos)
{
    for(uint h = hash & b.mask;; h = (h + 1) & b.mask)
    {
        groupslot &s = b.slots[h];
        if(s.group < 0)
        {
            s.group = groups.length();
            s.hash = hash;
            normalgroup &g = groups.add();
            g.pos = pos;
            g.flat = 0;
            g.normals = -1;
            b.used++;
            return s.group;
        }
        if(s.hash == hash && groups[s.group].pos == pos) return s.group;
    }
}

static const normalgroup *findgroup(const vec &pos)
{
    if(!groupblocks) return NULL;
    const groupblock &b = groupblocks[blockof(pos)];
    if(!b.slots) return NULL;
    uint hash = hashposition(pos);
    for(uint h = hash & b.mask;; h = (h + 1) & b.mask)
    {
        const groupslot &s = b.slots[h];
        if(s.group < 0) return NULL;
        if(s.hash == hash && groups[s.group].pos == pos) return &groups[s.group];
    }
}

// One cube's additions are gathered first and made after. Its faces share
// corners and edges, so each distinct position is looked up once, and the
// slots of all of them, often in many blocks for a large cube, are fetched
// together rather than one by one. The additions are then made in the order
// the faces gave them, which is the order findnormal sums them in.
struct pendingpos
{
    vec pos;
    int block;
    uint hash;
    int group;
};

struct pendingadd
{
    int pos, orient; // a flat face's orientation, or -1 for a normal
    vec surface;
};

enum { MAXLERPSUBDIV = 4, MAXPENDINGADDS = 6 * 4 * (1 << MAXLERPSUBDIV), MAXPOSKEYS = 8 + 8 * 8 * (1 << MAXLERPSUBDIV) };

static pendingpos pendingposs[MAXPENDINGADDS];
static pendingadd pendingadds[MAXPENDINGADDS];
static int numpendingposs = 0, numpendingadds = 0;
// A position's key: its corner, or its edge's two corners and its step along
// it from the lower one. A key names a pending position while its stamp is the
// cube's; a key whose position differs (the two ends of an edge may round an
// inner point apart) just adds another.
static uint poskeystamps[MAXPOSKEYS], poskeystamp = 1;
static int poskeys[MAXPOSKEYS];

static inline int cornerkey(int corner) { return corner; }
static inline int edgekey(int from, int to, int step, int steps)
{
    return from < to ? 8 + ((from * 8 + to) << MAXLERPSUBDIV) + step : 8 + ((to * 8 + from) << MAXLERPSUBDIV) + steps - step;
}

static inline int pendingposition(int key, const vec &pos)
{
    if(poskeystamps[key] == poskeystamp)
    {
        int i = poskeys[key];
        if(pendingposs[i].pos == pos) return i;
    }
    else
    {
        poskeystamps[key] = poskeystamp;
        poskeys[key] = numpendingposs;
    }
    pendingposs[numpendingposs].pos = pos;
    return numpendingposs++;
}

static inline void addnormal(int key, const vec &pos, const vec &surface)
{
    pendingadd &p = pendingadds[numpendingadds++];
    p.pos = pendingposition(key, pos);
    p.orient = -1;
    p.surface = surface;
}

static inline void addflat(int key, const vec &pos, int orient)
{
    pendingadd &p = pendingadds[numpendingadds++];
    p.pos = pendingposition(key, pos);
    p.orient = orient;
}

static void flushadds()
{
    int numposs = numpendingposs, numadds = numpendingadds;
    numpendingposs = numpendingadds = 0;
    if(!++poskeystamp)
    {
        memset(poskeystamps, 0, sizeof(poskeystamps));
        poskeystamp = 1;
    }
    loopi(numposs)
    {
        pendingpos &p = pendingposs[i];
        p.block = blockof(p.pos);
        p.hash = hashposition(p.pos);
        const groupblock &b = groupblocks[p.block];
        if(b.slots) __builtin_prefetch(&b.slots[p.hash & b.mask], 1);
    }
    loopi(numposs)
    {
        pendingpos &p = pendingposs[i];
        groupblock &b = groupblocks[p.block];
        growgroups(b);
        p.group = groupat(b, p.hash, p.pos);
    }
    loopi(numadds)
    {
        const pendingadd &p = pendingadds[i];
        normalgroup &g = groups[pendingposs[p.pos].group];
        if(p.orient >= 0)
        {
            // 4-bit counters: saturate rather than carry into the next orientation
            int shift = 4 * p.orient;
            if(((g.flat >> shift) & 0xF) < 0xF) g.flat += 1 << shift;
            continue;
        }
        normal &r = normals.add();
        r.next = g.normals;
        r.surface = p.surface;
        g.normals = normals.length() - 1;
    }
}

static int normalprogress = 0;

void show_calcnormals_progress()
{
    renderprogress(float(normalprogress) / max(allocnodes, 1), "computing normals...");
}

static inline bool normalscanceled()
{
    if(!check_calclight_progress) return false;
    if(calclight_canceled) return true;
    show_calcnormals_progress();
    check_calclight_canceled();
    return calclight_canceled;
}

static void addnormals(cube &c, const ivec &o, int size)
{
    if(normalscanceled()) return;
    if(c.children)
    {
        normalprogress++;
        if(size <= 1 || neighbourdepth + 1 >= MAXNEIGHBOURDEPTH) return;
        size >>= 1;
        // neighbours are then looked up from the nearest common parent
        neighbourstack[++neighbourdepth] = c.children;
        loopi(8) addnormals(c.children[i], ivec(i, o, size), size);
        --neighbourdepth;
        return;
    }
    if(isempty(c)) return;

    vec pos[8];
    int vis[6];
    uchar usedcorners = 0;
    // untextured faces add nothing, so their visibility is not asked
    loopi(6) if((vis[i] = c.texture[i] ? visibletris(c, i, o.x, o.y, o.z, size, true) : 0)) usedcorners |= fvmasks[i];
    if(!usedcorners) return;
    loopi(8) if(usedcorners & (1 << i)) calcvert(c, o.x, o.y, o.z, size, pos[i], i);

    int subdiv = 0;
    if(lerpsubdiv && size > lerpsubdivsize)
    {
        // the pending additions have room for the variable's range only
        subdiv = 1 << clamp(lerpsubdiv, 0, int(MAXLERPSUBDIV));
        while(size / subdiv < lerpsubdivsize) subdiv >>= 1;
    }
    loopi(6) if(vis[i])
    {
        // what this cube added so far is kept
        if(normalscanceled()) break;
        bool flat = flataxisface(c, i);
        plane planes[2];
        int numplanes = 0;
        vec avg(0, 0, 0);
        if(!flat)
        {
            numplanes = genclipplane(c, i, pos, planes);
            if(!numplanes) continue;
            if(numplanes > 1) avg = vec(planes[0]).add(planes[1]).normalize();
        }
        vec cornernormals[4];
        if(!flat) loopk(4)
        {
            if(numplanes < 2) cornernormals[k] = planes[0];
            else cornernormals[k] = k == 1 ? vec(planes[0]) : (k == 3 ? vec(planes[1]) : avg);
        }
        // faceverts, with the face's order found once
        int order = faceorder(c, i);
        loopk(4)
        {
            int ca = fv[i][(k + order) & 3], cb = fv[i][(k + 1 + order) & 3];
            const vec &a = pos[ca], &b = pos[cb];
            if(a == b) continue;
            vec d = vec(b).sub(a);
            if(flat)
            {
                addflat(cornerkey(ca), a, i);
                for(int j = 1; j < subdiv; j++) addflat(edgekey(ca, cb, j, subdiv), vec(d).mul(float(j) / subdiv).add(a), i);
                continue;
            }
            const vec &na = cornernormals[k], &nb = cornernormals[(k + 1) & 3];
            addnormal(cornerkey(ca), a, na);
            for(int j = 1; j < subdiv; j++)
            {
                vec p = vec(d).mul(float(j) / subdiv).add(a);
                if(numplanes < 2) addnormal(edgekey(ca, cb, j, subdiv), p, planes[0]);
                else addnormal(edgekey(ca, cb, j, subdiv), p, vec(nb).sub(na).mul(float(j) / subdiv).add(na).normalize());
            }
        }
    }
    flushadds();
}

void calcnormals()
{
    if(!lerpangle) return;
    lerpthreshold = cosf(lerpangle * RAD) - 1e-5f;
    normalprogress = 1;
    if(!groupblocks) startgroups();
    if(neighbourdepth + 1 >= MAXNEIGHBOURDEPTH) return;
    neighbourstack[++neighbourdepth] = worldroot;
    loopi(8) addnormals(worldroot[i], ivec(i, 0, 0, 0, worldsize / 2), worldsize / 2);
    --neighbourdepth;
}

void clearnormals()
{
    cleargroups();
}

void findnormal(const vec &key, const vec &surface, vec &v)
{
    const normalgroup *g = findgroup(key);
    if(!g) { v = surface; return; }
    v = vec(0, 0, 0);
    int total = 0;
    loop(a, 3)
    {
        if(surface[a] >= lerpthreshold)
        {
            int n = (g->flat >> (4 * (2 * a + 1))) & 0xF;
            v[a] += n;
            total += n;
        }
        else if(surface[a] <= -lerpthreshold)
        {
            int n = (g->flat >> (4 * (2 * a))) & 0xF;
            v[a] -= n;
            total += n;
        }
    }
    for(int cur = g->normals; cur >= 0 && cur < normals.length();)
    {
        const normal &o = normals[cur];
        if(o.surface.dot(surface) >= lerpthreshold)
        {
            v.add(o.surface);
            total++;
        }
        cur = o.next;
    }
    if(total > 1) v.normalize();
    else if(!total) v = surface;
}

void calclerpverts(const vec &origin, const vec *p, const vec *n, const vec &ustep, const vec &vstep, lerpvert *lv, int &numv)
{
    float ul = ustep.squaredlen(), vl = vstep.squaredlen();
    int i = 0;
    loopj(numv)
    {
        if(j)
        {
            if(p[j] == p[j - 1] && n[j] == n[j - 1]) continue;
            if(j == numv - 1 && p[j] == p[0] && n[j] == n[0]) continue;
        }
        vec dir = vec(p[j]).sub(origin);
        lv[i].normal = n[j];
        lv[i].u = ustep.dot(dir) / ul;
        lv[i].v = vstep.dot(dir) / vl;
        i++;
    }
    numv = i;
}

void setlerpstep(float v, lerpbounds &bounds)
{
    if(bounds.min->v + 1 > bounds.max->v)
    {
        bounds.nstep = vec(0, 0, 0);
        bounds.normal = bounds.min->normal;
        if(bounds.min->normal != bounds.max->normal)
        {
            bounds.normal.add(bounds.max->normal);
            bounds.normal.normalize();
        }
        bounds.ustep = 0;
        bounds.u = bounds.min->u;
        return;
    }
    float dv = bounds.max->v - bounds.min->v;
    bounds.nstep = vec(bounds.max->normal).sub(bounds.min->normal).div(dv);
    bounds.normal = vec(bounds.nstep).mul(v - bounds.min->v).add(bounds.min->normal);
    bounds.ustep = (bounds.max->u - bounds.min->u) / dv;
    bounds.u = bounds.min->u + bounds.ustep * (v - bounds.min->v);
}

void initlerpbounds(const lerpvert *lv, int numv, lerpbounds &start, lerpbounds &end)
{
    // fewer than two corners: both walkers sit on the one vertex there is
    if(numv < 2)
    {
        start.min = start.max = end.min = end.max = lv;
        start.u = end.u = start.ustep = end.ustep = 0;
        start.normal = end.normal = start.nstep = end.nstep = vec(0, 0, 0);
        if(numv == 1) { setlerpstep(0, start); setlerpstep(0, end); }
        return;
    }
    const lerpvert *first = &lv[0], *second = NULL;
    for(int i = 1; i < numv; i++)
    {
        if(lv[i].v < first->v) { second = first; first = &lv[i]; }
        else if(!second || lv[i].v < second->v) second = &lv[i];
    }
    if(floorf(first->v) < floorf(second->v)) { start.min = end.min = first; }
    else if(first->u > second->u) { start.min = second; end.min = first; }
    else { start.min = first; end.min = second; }
    start.max = start.min == lv ? &lv[numv - 1] : start.min - 1;
    end.max = end.min == &lv[numv - 1] ? lv : end.min + 1;
    setlerpstep(0, start);
    setlerpstep(0, end);
}

void updatelerpbounds(float v, const lerpvert *lv, int numv, lerpbounds &start, lerpbounds &end)
{
    if(numv < 2) return;
    if(v >= start.max->v)
    {
        const lerpvert *next = start.max == lv ? &lv[numv - 1] : start.max - 1;
        if(next->v > start.max->v)
        {
            start.min = start.max;
            start.max = next;
            setlerpstep(v, start);
        }
    }
    if(v >= end.max->v)
    {
        const lerpvert *next = end.max == &lv[numv - 1] ? lv : end.max + 1;
        if(next->v > end.max->v)
        {
            end.min = end.max;
            end.max = next;
            setlerpstep(v, end);
        }
    }
}

void lerpnormal(float v, const lerpvert *lv, int numv, lerpbounds &start, lerpbounds &end, vec &normal, vec &nstep)
{
    updatelerpbounds(v, lv, numv, start, end);
    if(start.u + 1 > end.u)
    {
        nstep = vec(0, 0, 0);
        normal = vec(start.normal).add(end.normal).normalize();
    }
    else
    {
        vec nstart = vec(start.normal).normalize(), nend = vec(end.normal).normalize();
        nstep = vec(nend).sub(nstart).div(end.u - start.u);
        normal = vec(nstart).sub(vec(nstep).mul(start.u)).normalize();
    }
    start.normal.add(start.nstep);
    start.u += start.ustep;
    end.normal.add(end.nstep);
    end.u += end.ustep;
}

void newnormals(cube &c)
{
    cubeext *e = newcubeext(c);
    if(e->surfnormals) return;
    e->surfnormals = new surfacenormals[6];
    memset((void *)e->surfnormals, 128, 6 * sizeof(surfacenormals));
}

void freenormals(cube &c)
{
    if(c.ext) DELETEA(c.ext->surfnormals);
}
