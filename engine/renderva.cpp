// Culling of the world's vertex arrays against the view, the visible lists,
// occlusion queries and the batched passes that draw the opaque world.
#include "engine.h"

// ---- view-frustum culling ------------------------------------------------

plane vfcP[5];
float vfcDfog;
float vfcDnear[5], vfcDfar[5];
static plane oldvfcP[5];

static vtxarray *vasort[64];
vtxarray *reflectedva = NULL;

void calcvfcD()
{
    loopi(5)
    {
        plane &p = vfcP[i];
        vfcDnear[i] = vfcDfar[i] = 0;
        loopk(3)
        {
            if(p[k] > 0) vfcDfar[i] += p[k];
            else vfcDnear[i] += p[k];
        }
    }
}

static inline plane planeof(const vec4 &v) { return plane(v.x, v.y, v.z, v.w); }

void setvfcP(float z, const vec &bbmin, const vec &bbmax)
{
    vec4 r0 = mvpmatrix.getrow(0), r1 = mvpmatrix.getrow(1), r2 = mvpmatrix.getrow(2), r3 = mvpmatrix.getrow(3);
    vfcP[0] = planeof(vec4(r0).sub(vec4(r3).mul(bbmin.x)));
    vfcP[1] = planeof(vec4(r3).mul(bbmax.x).sub(r0));
    vfcP[2] = planeof(vec4(r1).sub(vec4(r3).mul(bbmin.y)));
    vfcP[3] = planeof(vec4(r3).mul(bbmax.y).sub(r1));
    vfcP[4] = planeof(vec4(r3).add(r2));
    loopi(5) vfcP[i].normalize();
    if(z >= 0) loopi(5)
    {
        plane &p = vfcP[i];
        p.offset += 2 * z * p.z;
        p.z = -p.z;
    }
    vfcDfog = float(fog);
    calcvfcD();
}

void savevfcP() { memcpy(oldvfcP, vfcP, sizeof(vfcP)); }

void restorevfcP()
{
    memcpy(vfcP, oldvfcP, sizeof(vfcP));
    calcvfcD();
}

int isvisiblesphere(float rad, const vec &cv)
{
    int v = VIS_FULL;
    loopi(5)
    {
        float dist = vfcP[i].dist(cv);
        if(dist < -rad) return VIS_CULLED;
        if(dist < rad) v = VIS_PARTIAL;
    }
    float dist = vfcP[4].dist(cv) - vfcDfog;
    if(dist > rad) return VIS_FOGGED;
    if(dist > -rad) v = VIS_PARTIAL;
    return v;
}

bool isfoggedsphere(float rad, const vec &cv)
{
    loopi(5) if(vfcP[i].dist(cv) < -rad) return true;
    return vfcP[4].dist(cv) > rad + vfcDfog;
}

int isvisiblecube(const ivec &o, int size)
{
    int v = VIS_FULL;
    vec fo(o.x, o.y, o.z);
    loopi(5)
    {
        float dist = vfcP[i].dist(fo);
        if(dist + size * vfcDfar[i] < 0) return VIS_CULLED;
        if(dist + size * vfcDnear[i] < 0) v = VIS_PARTIAL;
    }
    float dist = vfcP[4].dist(fo);
    if(dist + size * vfcDnear[4] > vfcDfog) return VIS_FOGGED;
    if(dist + size * vfcDfar[4] > vfcDfog) v = VIS_PARTIAL;
    return v;
}

float vadist(vtxarray *va, const vec &p)
{
    vec d(0, 0, 0);
    loopk(3)
    {
        if(p[k] < va->bbmin[k]) d[k] = va->bbmin[k] - p[k];
        else if(p[k] > va->bbmax[k]) d[k] = p[k] - va->bbmax[k];
    }
    return d.magnitude();
}

enum { VASORTSIZE = 64 };

void addvisibleva(vtxarray *va)
{
    float dist = vadist(va, camera1->pos);
    va->distance = int(dist);
    int hash = int(dist * VASORTSIZE / worldsize);
    if(hash > VASORTSIZE - 2) hash = VASORTSIZE - 1;
    if(hash < 0) hash = 0;
    vtxarray **prev = &vasort[hash], *cur = vasort[hash];
    while(cur && va->distance >= cur->distance)
    {
        prev = &cur->visnext;
        cur = cur->visnext;
    }
    va->visnext = cur;
    *prev = va;
}

void sortvisiblevas()
{
    visibleva = NULL;
    vtxarray **last = &visibleva;
    loopi(VASORTSIZE) if(vasort[i])
    {
        vtxarray *va = vasort[i];
        *last = va;
        while(va->visnext) va = va->visnext;
        last = &va->visnext;
    }
}

static inline void resetocclusion(vtxarray *va)
{
    va->query = NULL;
    va->occlusion = va->numtexs ? 0 : 1;
}

void findvisiblevas(vector<vtxarray *> &vas, bool resetoccl)
{
    loopi(vas.length())
    {
        vtxarray &v = *vas[i];
        int prevvfc = resetoccl ? int(VIS_CULLED) : int(v.visclass);
        v.visclass = isvisiblecube(v.origin, v.size);
        if(v.visclass != VIS_CULLED)
        {
            if(pvsoccluded(v.origin, v.size))
            {
                v.visclass += VIS_PVS_FULL;
                continue;
            }
            addvisibleva(&v);
            if(v.children.length()) findvisiblevas(v.children, prevvfc > VIS_FOGGED);
            if(prevvfc >= VIS_CULLED) resetocclusion(&v);
        }
    }
}

void visiblecubes(bool cull)
{
    memset(vasort, 0, sizeof(vasort));
    if(cull)
    {
        setvfcP();
        findvisiblevas(varoot);
        sortvisiblevas();
    }
    else
    {
        loopi(5) vfcP[i] = plane(0, 0, 0, 0);
        vfcDfog = 1000000;
        memset(vfcDnear, 0, sizeof(vfcDnear));
        memset(vfcDfar, 0, sizeof(vfcDfar));
        visibleva = NULL;
        loopi(valist.length())
        {
            vtxarray *va = valist[i];
            va->distance = 0;
            va->visclass = VIS_FULL;
            resetocclusion(va);
            va->visnext = visibleva;
            visibleva = va;
        }
    }
}

static void addreflectedva(vtxarray *va)
{
    vtxarray **prev = &reflectedva, *cur = reflectedva;
    while(cur && va->distance > cur->distance)
    {
        prev = &cur->reflnext;
        cur = cur->reflnext;
    }
    va->reflnext = cur;
    *prev = va;
}

static inline bool cubeoutside(const ivec &o, int size)
{
    vec fo(o.x, o.y, o.z);
    loopi(5) if(vfcP[i].dist(fo) + size * vfcDfar[i] < 0) return true;
    return false;
}

void findreflectedvas(vector<vtxarray *> &vas, int prevvfc)
{
    loopi(vas.length())
    {
        vtxarray *va = vas[i];
        if(prevvfc >= VIS_CULLED) va->visclass = prevvfc;
        if(va->visclass == VIS_FOGGED || va->visclass == VIS_PVS_FOGGED) continue;
        if(reflectz >= va->origin.z + va->size) continue;
        if(cubeoutside(va->origin, va->size)) continue;
        if(vfcP[4].dist(vec(va->origin.x, va->origin.y, va->origin.z)) + va->size * vfcDnear[4] > vfcDfog) continue;
        bool add = false;
        switch(va->visclass)
        {
            case VIS_FULL:
                if(va->occlusion >= 2) continue;
                add = !va->occlusion;
                break;
            case VIS_PVS_FULL:
                continue;
            case VIS_PARTIAL:
                add = true;
                break;
            case VIS_CULLED:
            case VIS_PVS_PARTIAL:
                va->distance = int(vadist(va, camera1->pos));
                add = true;
                break;
        }
        if(add) addreflectedva(va);
        if(va->children.length()) findreflectedvas(va->children, va->visclass);
    }
}
