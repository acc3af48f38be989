// Smoothed vertex normals for lighting, and the per-cube normal records.
#include "engine.h"

VARR(lerpangle, 0, 44, 180);
VARR(lerpsubdiv, 0, 2, 4);
VARR(lerpsubdivsize, 4, 4, 128);

float lerpthreshold = 0;

struct nval
{
    int flat, normals;

    nval() : flat(0), normals(-1) {}
};

struct normal
{
    int next;
    vec surface;
};

// The groups live in one small open-addressing table per block of the world (an
// aligned cube of the octree, 128 units wide or 1/64 of a larger world), made
// when the block gets its first position and grown at half load, with the
// normals of its positions. The walk finishes one block's cubes before the
// next, so its lookups stay within a table or two that sit in cache instead of
// landing anywhere in one huge table. A slot is free while its flat counters
// are negative (real counters use only 24 bits).
struct normalgroup
{
    vec pos;
    nval val;
};

struct grouptable
{
    normalgroup *slots;
    int mask, used;
    vector<normal> normals;

    grouptable() : slots(NULL), mask(-1), used(0) {}
    ~grouptable() { delete[] slots; }
};

enum { MAXGROUPBLOCKBITS = 6 };

static grouptable **grouptables = NULL;
static int groupblockbits = 0, groupblockshift = 0, groupworldsize = 0;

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
static inline int groupblock(const vec &p)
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
    grouptables = new grouptable *[1 << (3 * groupblockbits)];
    memset(grouptables, 0, sizeof(grouptable *) << (3 * groupblockbits));
}

static void cleargroups()
{
    if(!grouptables) return;
    loopi(1 << (3 * groupblockbits)) delete grouptables[i];
    DELETEA(grouptables);
}

static void resizegroups(grouptable &t, int size)
{
    normalgroup *old = t.slots;
    int oldsize = t.mask + 1;
    t.slots = new normalgroup[size];
    t.mask = size - 1;
    loopi(size) t.slots[i].val.flat = -1;
    loopi(oldsize) if(old[i].val.flat >= 0)
    {
        uint h = hashposition(old[i].pos) & t.mask;
        while(t.slots[h].val.flat >= 0) h = (h + 1) & t.mask;
        t.slots[h] = old[i];
    }
    delete[] old;
}

static nval &groupat(const vec &pos, grouptable *&table)
{
    grouptable *&tp = grouptables[groupblock(pos)];
    if(!tp) tp = new grouptable;
    grouptable &t = *tp;
    table = tp;
    if(2 * (t.used + 1) > t.mask + 1) resizegroups(t, t.slots ? 2 * (t.mask + 1) : 64);
    for(uint h = hashposition(pos) & t.mask;; h = (h + 1) & t.mask)
    {
        normalgroup &g = t.slots[h];
        if(g.val.flat < 0)
        {
            g.pos = pos;
            g.val = nval();
            t.used++;
            return g.val;
        }
        if(g.pos == pos) return g.val;
    }
}

static const nval *findgroup(const vec &pos, const grouptable *&table)
{
    if(!grouptables) return NULL;
    const grouptable *t = grouptables[groupblock(pos)];
    if(!t) return NULL;
    table = t;
    for(uint h = hashposition(pos) & t->mask;; h = (h + 1) & t->mask)
    {
        const normalgroup &g = t->slots[h];
        if(g.val.flat < 0) return NULL;
        if(g.pos == pos) return &g.val;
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

static void addnormal(const vec &key, const vec &surface)
{
    grouptable *t;
    nval &val = groupat(key, t);
    normal &n = t->normals.add();
    n.next = val.normals;
    n.surface = surface;
    val.normals = t->normals.length() - 1;
}

// 4-bit counters: saturate rather than carry into the next orientation
static void addflat(const vec &key, int orient)
{
    grouptable *t;
    nval &val = groupat(key, t);
    int shift = 4 * orient;
    if(((val.flat >> shift) & 0xF) < 0xF) val.flat += 1 << shift;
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
    loopi(6) if((vis[i] = c.texture[i] ? visibletris(c, i, o.x, o.y, o.z, size) : 0)) usedcorners |= fvmasks[i];
    loopi(8) if(usedcorners & (1 << i)) calcvert(c, o.x, o.y, o.z, size, pos[i], i);

    loopi(6) if(vis[i])
    {
        if(normalscanceled()) return;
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
        int subdiv = 0;
        if(lerpsubdiv && size > lerpsubdivsize)
        {
            subdiv = 1 << lerpsubdiv;
            while(size / subdiv < lerpsubdivsize) subdiv >>= 1;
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
            const vec &a = pos[fv[i][(k + order) & 3]], &b = pos[fv[i][(k + 1 + order) & 3]];
            if(a == b) continue;
            if(flat)
            {
                addflat(a, i);
                for(int j = 1; j < subdiv; j++) addflat(vec(b).sub(a).mul(float(j) / subdiv).add(a), i);
                continue;
            }
            const vec &na = cornernormals[k], &nb = cornernormals[(k + 1) & 3];
            addnormal(a, na);
            for(int j = 1; j < subdiv; j++)
            {
                vec p = vec(b).sub(a).mul(float(j) / subdiv).add(a);
                if(numplanes < 2) addnormal(p, planes[0]);
                else addnormal(p, vec(nb).sub(na).mul(float(j) / subdiv).add(na).normalize());
            }
        }
    }
}

void calcnormals()
{
    if(!lerpangle) return;
    lerpthreshold = cosf(lerpangle * RAD) - 1e-5f;
    normalprogress = 1;
    if(!grouptables) startgroups();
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
    const grouptable *t = NULL;
    const nval *val = findgroup(key, t);
    if(!val) { v = surface; return; }
    const vector<normal> &normals = t->normals;
    v = vec(0, 0, 0);
    int total = 0;
    loop(a, 3)
    {
        if(surface[a] >= lerpthreshold)
        {
            int n = (val->flat >> (4 * (2 * a + 1))) & 0xF;
            v[a] += n;
            total += n;
        }
        else if(surface[a] <= -lerpthreshold)
        {
            int n = (val->flat >> (4 * (2 * a))) & 0xF;
            v[a] -= n;
            total += n;
        }
    }
    for(int cur = val->normals; cur >= 0 && cur < normals.length();)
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
