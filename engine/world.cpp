// Map entities in the octree, their attachments and search; conversion of
// old edge-span geometry.
#include "engine.h"

VAR(octaentsize, 0, 128, 1024);
VAR(entselradius, 0, 2, 10);
VAR(attachradius, 1, 100, 1000);

vector<int> outsideents;

bool getentboundingbox(extentity &e, ivec &o, ivec &r)
{
    switch(e.type)
    {
        case ET_EMPTY:
            return false;
        case ET_MAPMODEL:
            if(model *m = loadmodel(NULL, e.attr2))
            {
                vec center, radius;
                m->boundbox(0, center, radius);
                rotatebb(center, radius, e.attr1);
                o = ivec(e.o).add(ivec(center));
                r = ivec(radius).add(1);
                o.sub(r);
                r.mul(2);
                break;
            }
            // a model that does not load is placed like any small entity
            [[fallthrough]];
        default:
            o = ivec(e.o).add(-entselradius);
            r = ivec(2 * entselradius, 2 * entselradius, 2 * entselradius);
            break;
    }
    return true;
}

static inline uchar octaboxmask(const ivec &co, int size, const ivec &bo, const ivec &br)
{
    ivec mid = ivec(co).add(size);
    uchar m;
    if(bo.z + br.z > mid.z) m = bo.z < mid.z ? 0xFF : 0xF0;
    else m = bo.z < mid.z ? 0x0F : 0x00;
    if(bo.y >= mid.y) m &= 0xCC;
    else if(bo.y + br.y <= mid.y) m &= 0x33;
    if(bo.x >= mid.x) m &= 0xAA;
    else if(bo.x + br.x <= mid.x) m &= 0x55;
    return m;
}

static void mapmodelbounds(octaentities &oe)
{
    vector<extentity *> &ents = entities::getents();
    oe.bbmin = oe.bbmax = oe.o;
    oe.bbmin.add(oe.size);
    loopi(oe.mapmodels.length())
    {
        int id = oe.mapmodels[i];
        if(!ents.inrange(id)) continue;
        ivec bo, br;
        if(!getentboundingbox(*ents[id], bo, br)) continue;
        oe.bbmin.min(bo);
        oe.bbmax.max(ivec(bo).add(br));
    }
    oe.bbmin.max(oe.o);
    oe.bbmax.min(ivec(oe.o).add(oe.size));
}

void modifyoctaentity(int flags, int id, cube *c, const ivec &cor, int size, const ivec &bo, const ivec &br, int leafsize, vtxarray *lastva)
{
    vector<extentity *> &ents = entities::getents();
    if(!ents.inrange(id)) return;
    extentity &e = *ents[id];
    uchar mask = octaboxmask(cor, size, bo, br);
    loopi(8) if(mask & (1 << i))
    {
        ivec o(i, cor, size);
        cube &cu = c[i];
        vtxarray *va = cu.ext && cu.ext->va ? cu.ext->va : lastva;
        if(cu.children && size > leafsize && size > 1) modifyoctaentity(flags, id, cu.children, o, size >> 1, bo, br, leafsize, va);
        else if(flags & OCTAENT_ADD)
        {
            cubeext *ce = newcubeext(cu);
            if(!ce->ents) ce->ents = new octaentities(o, size);
            octaentities &oe = *ce->ents;
            if(e.type == ET_MAPMODEL && loadmodel(NULL, e.attr2))
            {
                if(va)
                {
                    va->bbmin.x = -1;
                    if(oe.mapmodels.empty()) va->mapmodels.add(&oe);
                }
                oe.mapmodels.add(id);
                loopk(3)
                {
                    oe.bbmin[k] = min(oe.bbmin[k], max(oe.o[k], bo[k]));
                    oe.bbmax[k] = max(oe.bbmax[k], min(oe.o[k] + size, bo[k] + br[k]));
                }
            }
            else oe.other.add(id);
        }
        else if(cu.ext && cu.ext->ents)
        {
            octaentities &oe = *cu.ext->ents;
            if(e.type == ET_MAPMODEL && loadmodel(NULL, e.attr2))
            {
                oe.mapmodels.removeobj(id);
                if(va)
                {
                    va->bbmin.x = -1;
                    if(oe.mapmodels.empty()) va->mapmodels.removeobj(&oe);
                }
                mapmodelbounds(oe);
            }
            else oe.other.removeobj(id);
            if(oe.mapmodels.empty() && oe.other.empty()) freeoctaentities(cu);
        }
        if(cu.ext && cu.ext->ents) cu.ext->ents->query = NULL;
        if(va && va != lastva)
        {
            if(lastva)
            {
                if(va->bbmin.x < 0) lastva->bbmin.x = -1;
            }
            else if(flags & OCTAENT_UPDATEBB) updatevabb(va);
        }
    }
}

bool modifyoctaent(int flags, int id)
{
    vector<extentity *> &ents = entities::getents();
    if(!ents.inrange(id)) return false;
    extentity &e = *ents[id];
    bool adding = (flags & OCTAENT_ADD) != 0;
    if(adding == (e.inoctanode != 0)) return false;
    ivec o, r;
    // the box is in ints: work it out only for a position the world holds (NaN is outside)
    bool inside = e.o.x >= 0 && e.o.x < worldsize && e.o.y >= 0 && e.o.y < worldsize && e.o.z >= 0 && e.o.z < worldsize;
    if(inside ? !getentboundingbox(e, o, r) : e.type == ET_EMPTY) return false;
    if(inside)
    {
        // octaentsize may be 0: the leaf size still has to grow
        int leafsize = max(octaentsize, 1), limit = max(r.x, max(r.y, r.z));
        while(leafsize < limit && leafsize < (1 << 30)) leafsize *= 2;
        int diff = ~(leafsize - 1) & ((o.x ^ (o.x + r.x)) | (o.y ^ (o.y + r.y)) | (o.z ^ (o.z + r.z)));
        if(diff && (limit > octaentsize / 2 || diff < leafsize * 2)) leafsize *= 2;
        modifyoctaentity(flags, id, worldroot, ivec(0, 0, 0), worldsize >> 1, o, r, leafsize);
        e.inoctanode = adding ? 1 : 0;
    }
    else if(adding)
    {
        if(outsideents.find(id) < 0) outsideents.add(id);
        e.inoctanode = 1;
    }
    else
    {
        int i = outsideents.find(id);
        if(i >= 0) outsideents.removeunordered(i);
        e.inoctanode = 0;
    }
    switch(e.type)
    {
        case ET_LIGHT: clearlightcache(id); break;
        case ET_PARTICLES: clearparticleemitters(); break;
        default: if(adding) lightent(e); break;
    }
    return true;
}

void addentity(int id) { modifyoctaent(OCTAENT_ADD | OCTAENT_UPDATEBB, id); }
void removeentity(int id) { modifyoctaent(OCTAENT_UPDATEBB, id); }

void entitiesinoctanodes()
{
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) modifyoctaent(OCTAENT_ADD, i);
}

void freeoctaentities(cube &c)
{
    if(!c.ext || !c.ext->ents) return;
    if(entities::getents().length())
    {
        while(c.ext && c.ext->ents && !c.ext->ents->mapmodels.empty()) modifyoctaent(OCTAENT_UPDATEBB, c.ext->ents->mapmodels.pop());
        while(c.ext && c.ext->ents && !c.ext->ents->other.empty()) modifyoctaent(OCTAENT_UPDATEBB, c.ext->ents->other.pop());
    }
    if(c.ext && c.ext->ents)
    {
        delete c.ext->ents;
        c.ext->ents = NULL;
    }
}

void detachentity(extentity &e)
{
    if(!e.attached) return;
    e.attached->attached = NULL;
    e.attached = NULL;
}

void attachentity(extentity &e)
{
    if(e.type != ET_SPOTLIGHT && (e.type < ET_GAMESPECIFIC || !entities::mayattach(e))) return;
    detachentity(e);
    vector<extentity *> &ents = entities::getents();
    int closest = -1;
    float closedist = 1e10f;
    loopi(ents.length())
    {
        extentity *a = ents[i];
        if(a->attached) continue;
        if(e.type == ET_SPOTLIGHT) { if(a->type != ET_LIGHT) continue; }
        else if(!entities::attachent(e, *a)) continue;
        float dist = e.o.dist(a->o);
        if(dist < closedist) { closest = i; closedist = dist; }
    }
    if(closest < 0 || closedist > attachradius) return;
    e.attached = ents[closest];
    ents[closest]->attached = &e;
}

void attachentities()
{
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) attachentity(*ents[i]);
}

static void findentsinlist(const octaentities &oe, int low, int high, bool includeunspawned, const vec &pos, const vec &invradius, vector<int> &found)
{
    vector<extentity *> &ents = entities::getents();
    loopi(oe.other.length())
    {
        int id = oe.other[i];
        if(!ents.inrange(id)) continue;
        extentity &e = *ents[id];
        if(e.type < low || e.type > high || (!e.spawned && !includeunspawned)) continue;
        if(vec(e.o).sub(pos).mul(invradius).squaredlen() <= 1) found.add(id);
    }
}

static void findentsinblock(cube *c, const ivec &o, int size, const ivec &bo, const ivec &br, int low, int high, bool includeunspawned, const vec &pos, const vec &invradius, vector<int> &found)
{
    uchar mask = octaboxmask(o, size, bo, br);
    loopi(8) if(mask & (1 << i))
    {
        cube &cu = c[i];
        if(cu.ext && cu.ext->ents) findentsinlist(*cu.ext->ents, low, high, includeunspawned, pos, invradius, found);
        if(cu.children && size > octaentsize && size > 1) findentsinblock(cu.children, ivec(i, o, size), size >> 1, bo, br, low, high, includeunspawned, pos, invradius, found);
    }
}

void findents(int low, int high, bool includeunspawned, const vec &pos, const vec &radius, vector<int> &found)
{
    vec invradius(1 / radius.x, 1 / radius.y, 1 / radius.z);
    ivec bo(vec(pos).sub(radius).sub(1)), br(vec(radius).add(1).mul(2));
    int diff = (bo.x ^ (bo.x + br.x)) | (bo.y ^ (bo.y + br.y)) | (bo.z ^ (bo.z + br.z)) | octaentsize, scale = worldscale - 1;
    if((diff & ~((1 << scale) - 1)) ||
       uint(bo.x | bo.y | bo.z | (bo.x + br.x) | (bo.y + br.y) | (bo.z + br.z)) >= uint(worldsize))
    {
        findentsinblock(worldroot, ivec(0, 0, 0), 1 << scale, bo, br, low, high, includeunspawned, pos, invradius, found);
        return;
    }
    cube *c = &worldroot[((bo.x >> scale) & 1) | (((bo.y >> scale) & 1) << 1) | (((bo.z >> scale) & 1) << 2)];
    if(c->ext && c->ext->ents) findentsinlist(*c->ext->ents, low, high, includeunspawned, pos, invradius, found);
    while(c->children && scale > 0 && !(diff & (1 << (scale - 1))))
    {
        scale--;
        c = &c->children[((bo.x >> scale) & 1) | (((bo.y >> scale) & 1) << 1) | (((bo.z >> scale) & 1) << 2)];
        if(c->ext && c->ext->ents) findentsinlist(*c->ext->ents, low, high, includeunspawned, pos, invradius, found);
    }
    if(c->children && scale > 0 && (1 << (scale - 1)) >= octaentsize)
        findentsinblock(c->children, ivec(bo).mask(~((1 << scale) - 1)), 1 << (scale - 1), bo, br, low, high, includeunspawned, pos, invradius, found);
}

// ---- old edge-span geometry ------------------------------------------------

void genvertp(cube &c, ivec &p1, ivec &p2, ivec &p3, plane &pl)
{
    int dim = 0;
    if(p1.y == p2.y && p2.y == p3.y) dim = 1;
    else if(p1.z == p2.z && p2.z == p3.z) dim = 2;
    int coord = p1[dim];
    ivec v1(p1), v2(p2), v3(p3);
    v1[dim] = edgeget(cubeedge(c, dim, (v1[R[dim]] >> 3) & 1, (v1[C[dim]] >> 3) & 1), coord);
    v2[dim] = edgeget(cubeedge(c, dim, (v2[R[dim]] >> 3) & 1, (v2[C[dim]] >> 3) & 1), coord);
    v3[dim] = edgeget(cubeedge(c, dim, (v3[R[dim]] >> 3) & 1, (v3[C[dim]] >> 3) & 1), coord);
    pl.toplane(vec(v1), vec(v2), vec(v3));
}

bool threeplaneintersect(plane &pl1, plane &pl2, plane &pl3, vec &dest)
{
    vec &a = pl1, &b = pl2, &c = pl3;
    vec ab = vec().cross(a, b), bc = vec().cross(b, c), ca = vec().cross(c, a);
    float det = c.dot(ab);
    dest = vec(bc).mul(pl1.offset).add(vec(ca).mul(pl2.offset)).add(vec(ab).mul(pl3.offset)).neg();
    if(det == 0) return false;
    dest.div(det);
    return true;
}

void genedgespanvert(ivec &p, cube &c, vec &v)
{
    ivec p1(8 - p.x, p.y, p.z), p2(p.x, 8 - p.y, p.z), p3(p.x, p.y, 8 - p.z);
    plane plane1(0, 0, 0, 0), plane2(0, 0, 0, 0), plane3(0, 0, 0, 0);
    genvertp(c, p, p1, p2, plane1);
    genvertp(c, p, p2, p3, plane2);
    genvertp(c, p, p3, p1, plane3);
    cube s;
    solidfaces(s);
    if(plane1 == plane2) genvertp(s, p, p1, p2, plane1);
    if(plane1 == plane3) genvertp(s, p, p1, p2, plane1);
    if(plane2 == plane3) genvertp(s, p, p2, p3, plane2);
    threeplaneintersect(plane1, plane2, plane3, v);
    v.x = clamp(v.x, 0.0f, 8.0f);
    v.y = clamp(v.y, 0.0f, 8.0f);
    v.z = clamp(v.z, 0.0f, 8.0f);
}

static void edgespan2vectorcube(cube &c, int depth)
{
    // a loaded tree deeper than the world is cut by validation afterwards
    if(c.children && depth < worldscale) loopi(8) edgespan2vectorcube(c.children[i], depth + 1);
    if(isempty(c) || isentirelysolid(c)) return;
    cube o = c;
    loop(x, 2) loop(y, 2) loop(z, 2)
    {
        ivec p(8 * x, 8 * y, 8 * z);
        vec v;
        genedgespanvert(p, c, v);
        edgeset(o.edges[2 * z + y], x, int(v.x + 0.49f));
        edgeset(o.edges[4 + 2 * x + z], y, int(v.y + 0.49f));
        edgeset(o.edges[8 + 2 * y + x], z, int(v.z + 0.49f));
    }
    memcpy(c.edges, o.edges, sizeof(c.edges));
}

void edgespan2vectorcube(cube &c) { edgespan2vectorcube(c, 1); }

void converttovectorworld()
{
    conoutf(CONMSG_WARN, "WARNING: old map, use savecurrentmap");
    loopi(8) edgespan2vectorcube(worldroot[i], 1);
}

// ---- new, enlarged and shrunk maps; spawn points ---------------------------

VARNR(mapversion, mapversion, 1, MAPVERSION, 0);
static int dummyworldvars = (variable("mapscale", 1, 0, 0, &worldscale, NULL, VARF_OVERRIDE), variable("mapsize", 1, 0, 0, &worldsize, NULL, VARF_OVERRIDE), 0);
SVARR(maptitle, "Untitled Map by Unknown");

static int spawncycle = -1;

int getworldsize() { return worldsize; }
int getmapversion() { return mapversion; }

void resetmap()
{
    clearoverrides();
    stopmapsounds();
    cleanreflections();
    resetblendmap();
    resetlightmaps(true);
    clearpvs();
    clearslots();
    clearparticles();
    cleardecals();
    clearsleep(true);
    cancelsel();
    pruneundos(0);
    setvar("gamespeed", 100, false);
    setvar("paused", 0, false);
    entities::clearents();
    outsideents.setsize(0);
    coopedit_collecteditsclear();
}

void startmap(const char *name)
{
    game::startmap(name);
}

void splitocta(cube *c, int size)
{
    if(size <= 0x1000) return;
    loopi(8)
    {
        if(!c[i].children) c[i].children = newcubes(isempty(c[i]) ? FACE_EMPTY : FACE_SOLID);
        splitocta(c[i].children, size >> 1);
    }
}

bool emptymap(int scale, bool force, const char *mname, bool usecfg)
{
    if(!force && !editmode)
    {
        conoutf(CONMSG_ERROR, "newmap only allowed in edit mode");
        return false;
    }
    resetmap();
    // set directly: restoring overrides must never change the size under a live octree
    worldscale = clamp(scale, 10, 16);
    worldsize = 1 << worldscale;
    mapversion = MAPVERSION;
    texmru.shrink(0);
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    loopi(4) solidfaces(worldroot[i]);
    if(worldsize > 0x1000) splitocta(worldroot, worldsize >> 1);
    clearmainmenu();
    if(usecfg)
    {
        overrideidents = true;
        execfile("data/default_map_settings.cfg", false);
        overrideidents = false;
    }
    clearlights();
    allchanged(true);
    startmap(mname);
    return true;
}

bool enlargemap(bool force)
{
    if(!force && !editmode)
    {
        conoutf(CONMSG_ERROR, "mapenlarge only allowed in edit mode");
        return false;
    }
    if(worldsize >= 1 << 16) return false;
    while(outsideents.length()) removeentity(outsideents.pop());
    worldscale++;
    worldsize *= 2;
    cube *c = newcubes(FACE_EMPTY);
    c[0].children = worldroot;
    loopi(3) solidfaces(c[i + 1]);
    worldroot = c;
    if(worldsize > 0x1000) splitocta(worldroot, worldsize >> 1);
    enlargeblendmap();
    allchanged(false);
    return true;
}

static bool isallempty(cube &c)
{
    if(!c.children) return isempty(c);
    loopi(8) if(!isallempty(c.children[i])) return false;
    return true;
}

void shrinkmap()
{
    if(noedit(true) || (nompedit && multiplayer())) return;
    if(worldsize <= 1 << 10) return;
    int octant = -1;
    loopi(8) if(!isallempty(worldroot[i]))
    {
        if(octant >= 0) return;
        octant = i;
    }
    if(octant < 0) return;
    while(outsideents.length()) removeentity(outsideents.pop());
    if(!worldroot[octant].children) subdividecube(worldroot[octant], false, false);
    cube *root = worldroot[octant].children;
    worldroot[octant].children = NULL;
    freeocta(worldroot);
    worldroot = root;
    worldscale--;
    worldsize /= 2;
    ivec offset(octant, ivec(0, 0, 0), worldsize);
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) ents[i]->o.sub(vec(offset));
    shrinkblendmap(octant);
    allchanged(false);
    conoutf("shrunk map to size %d", worldscale);
}

void newmap(int *size)
{
    bool force = !isconnected() && !haslocalclients();
    if(force) game::forceedit("");
    if(emptymap(*size, force, NULL, true)) game::newmap(max(*size, 0));
}

void mapenlarge()
{
    if(enlargemap(false)) game::newmap(-1);
}

COMMAND(newmap, "i");
COMMAND(mapenlarge, "");
COMMAND(shrinkmap, "");
ICOMMAND(mapname, "", (), result(game::getclientmap()));

int findentity(int type, int index, int attr1, int attr2)
{
    const vector<extentity *> &ents = entities::getents();
    if(index > ents.length()) index = ents.length();
    else if(index < 0) index = 0;
    for(int i = index; i < ents.length(); i++)
    {
        extentity &e = *ents[i];
        if(e.type == type && (attr1 < 0 || e.attr1 == attr1) && (attr2 < 0 || e.attr2 == attr2)) return i;
    }
    loopj(index)
    {
        extentity &e = *ents[j];
        if(e.type == type && (attr1 < 0 || e.attr1 == attr1) && (attr2 < 0 || e.attr2 == attr2)) return j;
    }
    return -1;
}

// a hostile map may put a start at no point at all, or far outside the world
static bool usablespawn(const extentity &e)
{
    loopi(3) if(!(e.o[i] >= 0 && e.o[i] <= worldsize)) return false;
    return true;
}

void findplayerspawn(dynent *d, int forceent, int tag)
{
    int pick = forceent;
    if(pick < 0)
    {
        int r = rnd(10) + 1;
        loopi(r) spawncycle = findentity(ET_PLAYERSTART, spawncycle + 1, -1, tag);
        pick = spawncycle;
    }
    vector<extentity *> &ents = entities::getents();
    if(!ents.inrange(pick) || !usablespawn(*ents[pick]))
    {
        d->pos = vec(worldsize / 2, worldsize / 2, worldsize / 2 + 1);
        entinmap(d);
        return;
    }
    d->pitch = 0;
    d->roll = 0;
    // each candidate is tried once: with all of them blocked the first choice is used anyway
    for(int attempt = pick, first = -1;;)
    {
        if(usablespawn(*ents[attempt]))
        {
            d->pos = ents[attempt]->o;
            d->yaw = ents[attempt]->attr1;
            if(entinmap(d, true)) return;
        }
        attempt = findentity(ET_PLAYERSTART, attempt + 1, -1, tag);
        if(first < 0) first = attempt;
        else if(attempt == first) attempt = -1;
        if(attempt < 0 || attempt == pick)
        {
            d->pos = ents[pick]->o;
            d->yaw = ents[pick]->attr1;
            entinmap(d);
            return;
        }
    }
}
