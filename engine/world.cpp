// Map entities in the octree, their attachments and search; conversion of
// old edge-span geometry.
#include "engine.h"

// Keeps the map's entities findable by place and lets an editor change them. An entity sits in
// octree cells, or in outsideents when its position is out of the world, and inoctanode records
// that it is placed. Edits therefore follow one order: take the entity out with its old values,
// change it, put it back. Searches, spawn choice and attachment read the same entity list, while
// the edit commands work through entgroup, efocus and undonext. The code also converts old cube
// edges and creates, enlarges or shrinks the world under those entities.
VAR(octaentsize, 0, 128, 1024);
VAR(entselradius, 0, 2, 10);
VAR(attachradius, 1, 100, 1000);

// Ids of entities that were added while their position was out of the world. They count as placed,
// with inoctanode set, but no octree cell lists them, so findents does not see them.
vector<int> outsideents;

// a model coordinate in int, cut to a range far beyond any world so the box
// arithmetic cannot overflow; no number counts as 0
static int boxcoord(float v)
{
    // A float holds 1 << 24 exactly, and sums of a few values this large stay far below the int
    // limit.
    const float limit = float(1 << 24);
    if(v >= -limit && v <= limit) return int(v);
    return v > 0 ? int(limit) : v < 0 ? -int(limit) : 0;
}

static ivec boxcoords(const vec &v) { return ivec(boxcoord(v.x), boxcoord(v.y), boxcoord(v.z)); }

// Gives the box as its lowest corner in o and its full size in r, not a centre and radius. An
// empty entity returns false and leaves both untouched, so a caller must test the result before
// using them.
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
                // The fraction of the radius is cut off and 1 added, so the box does not come out
                // smaller than the model. With the entity at x 100, centre 0 and radius 10.5, r
                // becomes 11, o becomes 89 and the final size 22, covering 89 to 111.
                o = ivec(e.o).add(boxcoords(center));
                r = boxcoords(radius).add(1);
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

// Returns a bit for each of the eight child cubes of edge size at co that the box touches; bit 0
// of a child's index is x, bit 1 is y and bit 2 is z. Only the middle planes are compared, so a
// box reaching past the outer faces still maps to the border children. A box ending exactly on a
// middle plane does not touch the far side: with co.x 0 and size 512, x from 500 to 512 keeps just
// the 0x55 children.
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

// Works out a cell's model bounds again from the models left in its list, needed after a removal
// because a box that was grown cannot be shrunk from the removed model alone. It starts inverted,
// minimum at the far corner and maximum at the near one, and stays so when no model remains. The
// result is cut to the cell.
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

// Adds or removes one entity in the cells its box touches, descending until a cube has no children
// or is no larger than leafsize. The size passed in is that of the cubes in c, not of their
// parent. lastva is the vertex array of the nearest enclosing cube that has one, so a model is
// listed with the array that covers its cell.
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
                    // A bbmin.x of -1 marks the array's bounds as out of date. The cell joins the
                    // array's list just before its first model goes in, and leaves it after the
                    // last one is removed, so it is listed there once.
                    va->bbmin.x = -1;
                    if(oe.mapmodels.empty()) va->mapmodels.add(&oe);
                }
                oe.mapmodels.add(id);
                loopk(3)
                {
                    // The cell's bounds grow by the part of the model that lies inside the cell;
                    // the rest of the model is covered by the neighbouring cells that list it too.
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
            // Both lists are empty here, so freeoctaentities goes straight to deleting the cell
            // record and does not come back into this method.
            if(oe.mapmodels.empty() && oe.other.empty()) freeoctaentities(cu);
        }
        // The cell record may have just been freed, so it is looked up again instead of reusing
        // oe. Its contents changed, so a query it held no longer applies.
        if(cu.ext && cu.ext->ents) cu.ext->ents->query = NULL;
        if(va && va != lastva)
        {
            // On the way back up, an out-of-date mark passes from an inner array to the one around
            // it. The bounds are recomputed only at the outermost array, when everything below it
            // has been handled.
            if(lastva)
            {
                if(va->bbmin.x < 0) lastva->bbmin.x = -1;
            }
            else if(flags & OCTAENT_UPDATEBB) updatevabb(va);
        }
    }
}

// Places or removes one entity and returns whether anything changed. Adding a placed entity, or
// removing one that is not placed, does nothing. Removal finds the cells by working out the same
// box again, so position, type and attributes must still be those the entity was added with.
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
        // Keeps the bits at or above leafsize that differ between the two ends of the box, which
        // tells whether it crosses a cell border and how large that border is.
        int diff = ~(leafsize - 1) & ((o.x ^ (o.x + r.x)) | (o.y ^ (o.y + r.y)) | (o.z ^ (o.z + r.z)));
        // A small box across a minor border goes one level up, into a single cell. With
        // octaentsize 128, x from 126 to 130 gives diff 128, so leafsize becomes 256 and one cell
        // holds it. From 254 to 258 diff is 384, a border one level up would not remove, so the
        // box stays in two cells of 128.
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
    // Lighting and particle data derived from entities would otherwise go on using the old set.
    // Other types are lit when they are added, at the position they now have.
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

// Places the entities that are not placed yet; the others are skipped through inoctanode. The
// update flag is left out, so vertex array bounds are marked as out of date but not recomputed for
// each entity.
void entitiesinoctanodes()
{
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) modifyoctaent(OCTAENT_ADD, i);
}

// Empties a cube's entity record by removing its entities from the whole octree, since a large one
// may be listed in other cells too. Removing the last entity can delete the record from inside
// modifyoctaent, so each step looks it up afresh. Popping the id first makes the loops end even
// when modifyoctaent refuses it.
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

// Attachment is a pair of pointers, one in each entity, so both sides are cleared together.
// Otherwise the partner would keep pointing here and would be passed over as taken.
void detachentity(extentity &e)
{
    if(!e.attached) return;
    e.attached->attached = NULL;
    e.attached = NULL;
}

// Links e with the nearest free partner within attachradius: a light for a spotlight, or whatever
// the game accepts for its own types. The old link is dropped first so that the former partner is
// free and can be chosen again. When none is near enough, e stays unattached.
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

// Tests the points of one cell against an ellipsoid: offsets are scaled by the inverse radius, so
// inside means a squared length of at most 1. With radii 16, 16 and 8, an offset of 8, 0, 4 gives
// 0.25 + 0.25 = 0.5 and is found. Map models that load are kept in the other list and are not
// returned.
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

// Visits the cells the box touches, including larger ones on the way down, because
// modifyoctaentity may store an entity above the smallest cell size. An entity listed in two
// visited cells is added to found twice.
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
    // A set bit in diff means that the two corners of the box fall in different cubes at that
    // level. Adding octaentsize as a bit stops the descent below at that cell size.
    int diff = (bo.x ^ (bo.x + br.x)) | (bo.y ^ (bo.y + br.y)) | (bo.z ^ (bo.z + br.z)) | octaentsize, scale = worldscale - 1;
    // Searches from the root when the box spans several root cubes or leaves the world. As
    // worldsize is a power of two, the combined coordinates reach it if any one does, and a
    // negative one turns into a huge unsigned number.
    if((diff & ~((1 << scale) - 1)) ||
       uint(bo.x | bo.y | bo.z | (bo.x + br.x) | (bo.y + br.y) | (bo.z + br.z)) >= uint(worldsize))
    {
        findentsinblock(worldroot, ivec(0, 0, 0), 1 << scale, bo, br, low, high, includeunspawned, pos, invradius, found);
        return;
    }
    cube *c = &worldroot[((bo.x >> scale) & 1) | (((bo.y >> scale) & 1) << 1) | (((bo.z >> scale) & 1) << 2)];
    if(c->ext && c->ext->ents) findentsinlist(*c->ext->ents, low, high, includeunspawned, pos, invradius, found);
    // Goes straight down while one child contains the whole box, searching each cube passed. In a
    // world of 1024 with octaentsize 128, x from 100 to 120 gives 28, and 156 with 128 added: bit
    // 256 is clear, so it enters a cube of 256, then bit 128 stops it and the children of 128 are
    // searched by box.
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

// Solves for the common point with cross products, each plane being normal times point plus offset
// equals 0. For x = 3, y = 5 and z = 8 the offsets are -3, -5 and -8, the negated sum is (3, 5, 8)
// and det is 1. With det 0 there is no single point: it returns false, and dest holds the
// undivided sum.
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

// Finds where a corner lies as the meeting point of the three faces around it. p1, p2 and p3 are
// the corners one edge away on x, y and z, and each pair of them with p spans one face.
void genedgespanvert(ivec &p, cube &c, vec &v)
{
    ivec p1(8 - p.x, p.y, p.z), p2(p.x, 8 - p.y, p.z), p3(p.x, p.y, 8 - p.z);
    plane plane1(0, 0, 0, 0), plane2(0, 0, 0, 0), plane3(0, 0, 0, 0);
    genvertp(c, p, p1, p2, plane1);
    genvertp(c, p, p2, p3, plane2);
    genvertp(c, p, p3, p1, plane3);
    cube s;
    solidfaces(s);
    // Two equal planes have no single meeting point, so one of them is replaced with the matching
    // face of a solid cube.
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
    // The new edges go into a copy because each corner is worked out from the old edges of c;
    // writing them in place would feed converted values into the next corner.
    cube o = c;
    loop(x, 2) loop(y, 2) loop(z, 2)
    {
        ivec p(8 * x, 8 * y, 8 * z);
        vec v;
        genedgespanvert(p, c, v);
        // Rounds to the nearest step with exact halves going down: 3.5 becomes 3 and 3.6 becomes
        // 4. Each corner sets one end of the three edges that meet in it, so eight corners fill
        // both ends of twelve edges.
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
// Exists for its initializer, which registers two console variables tied directly to worldscale
// and worldsize when the program starts. The comma expression then yields 0, and the int carries
// no information.
static int dummyworldvars = (variable("mapscale", 1, 0, 0, &worldscale, NULL, VARF_OVERRIDE), variable("mapsize", 1, 0, 0, &worldsize, NULL, VARF_OVERRIDE), 0);
SVARR(maptitle, "Untitled Map by Unknown");

static int spawncycle = -1;

int getworldsize() { return worldsize; }
int getmapversion() { return mapversion; }

void resetmap()
{
    clearoverrides();
    clearmapsounds();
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
    // The ids index the entity list just cleared. Left in place, they would come to mean entities
    // of the next map.
    outsideents.setsize(0);
    coopedit_collecteditsclear();
}

void startmap(const char *name)
{
    game::startmap(name);
}

// Gives children to cubes larger than 0x1000, so that no leaf is larger than that. size is the
// edge of the cubes in c: for a world of 0x4000 it starts at 0x2000, and one split is enough. New
// children are wholly empty or wholly solid, like the cube they divide.
void splitocta(cube *c, int size)
{
    if(size <= 0x1000) return;
    loopi(8)
    {
        if(!c[i].children) c[i].children = newcubes(isempty(c[i]) ? FACE_EMPTY : FACE_SOLID);
        splitocta(c[i].children, size >> 1);
    }
}

// Replaces the current world with an empty one and returns false without touching it when editing
// is not allowed. The scale is held to 10 to 16, which is 1024 to 65536 units a side.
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
    // the arrays first, all at once: freeing the cubes would take each from its lists
    clearvas(worldroot);
    freeocta(worldroot);
    worldroot = newcubes(FACE_EMPTY);
    // Octants 0 to 3 have the z bit clear, so the lower half of the world becomes solid ground and
    // the upper half stays empty.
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
    // The outside entities had to be removed before this point, because modifyoctaent compares
    // positions with worldsize to tell the outside list from the octree. After doubling, some of
    // them would count as inside.
    worldscale++;
    worldsize *= 2;
    cube *c = newcubes(FACE_EMPTY);
    // The old root becomes octant 0, at the origin, so existing coordinates stay valid. Octants 1
    // to 3 are filled to carry the ground on beside it.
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

// Halves the world when exactly one root octant holds geometry, making that octant the new root.
// With two occupied octants, or none, nothing changes. A world of 1024 is the smallest and is left
// as it is.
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
    // A new root needs eight cubes, so an undivided octant is split first.
    if(!worldroot[octant].children) subdividecube(worldroot[octant], false, false);
    cube *root = worldroot[octant].children;
    // The kept children are unhooked from the old root so that freeocta does not free them along
    // with it.
    worldroot[octant].children = NULL;
    freeocta(worldroot);
    worldroot = root;
    worldscale--;
    worldsize /= 2;
    // The corner of the kept octant, measured in the new size, becomes the origin. Shrinking 2048
    // to octant 5, high in x and z, gives (1024, 0, 1024), so an entity at (1100, 50, 1200) moves
    // to (76, 50, 176). It stays in the same cell of the kept subtree.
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
    // The size is raised to at least 0 because mapenlarge sends -1 through the same call, and a
    // negative size typed by a user must not be taken for that.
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

// Searches from index to the end and then from the start, looking at each entity once and ending
// just before index. Negative attributes match anything, and an index past the end simply wraps,
// so passing the last result plus 1 steps through the matches in a circle. Returns -1 when nothing
// fits.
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

// Puts the player at a start whose second attribute equals tag, or at any start for a negative
// tag. Without a forced entity, the pick moves 1 to 10 starts on from the last one used, so spawns
// vary. When the pick is missing or unusable, the player goes to the middle of the world.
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
        // Ends the walk after one round even if the picked entity is a forced one that the search
        // itself does not return; then meeting the first found start again is the sign. With
        // starts 3, 7 and 9 and pick 7, it tries 7, 9 and 3 and stops on reaching 7.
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

// ---- entity selection and editing ------------------------------------------

vector<int> entgroup;
// enthover is the entity under the cursor and entorient the side of its box. efocus is the one
// that script commands such as entget and insel read, and loops over entities move it along as
// they go.
int enthover = -1, entorient = -1, efocus = -1, oldhover = -1, entlooplevel = 0;
// undonext means that the next edit must save an undo step; changing the selection sets it.
// initentdragging marks the first step of a drag, when the grab point has to be taken.
bool undonext = true, initentdragging = true;

VARF(entediting, 0, 0, 1, { if(!entediting) { entcancel(); efocus = enthover = -1; } });

// Returns true when an entity edit must not go ahead. Outside edit mode it also prints an error,
// while with entediting off it refuses silently.
bool noentedit()
{
    if(!editmode) { conoutf(CONMSG_ERROR, "operation only allowed in edit mode"); return true; }
    return !entediting;
}

bool haveselent() { return entgroup.length() > 0; }
void entcancel() { entgroup.shrink(0); }

void entadd(int id)
{
    undonext = true;
    entgroup.add(id);
}

// Returns true when the entity is selected afterwards and false when this call took it out.
bool enttoggle(int id)
{
    undonext = true;
    int i = entgroup.find(id);
    if(i < 0) entadd(id);
    else entgroup.remove(i);
    return i < 0;
}

// A value of 1 toggles the hovered entity and keeps moving only if that selected it; 2 adds it if
// needed and moves in either case. With nothing hovered, or editing not allowed, it falls back to
// 0.
VARF(entmoving, 0, 0, 2,
    if(enthover < 0 || noentedit()) entmoving = 0;
    else if(entmoving == 1) entmoving = enttoggle(enthover) ? 1 : 0;
    else if(entmoving == 2 && entgroup.find(enthover) < 0) entadd(enthover);
    if(entmoving > 0) initentdragging = true;
);
VAR(entselsnap, 0, 0, 1);
VAR(entmovingshadow, 0, 1, 1);
VAR(showentradius, 0, 1, 1);
VAR(entitysurf, 0, 0, 1);
VAR(entautoviewdist, 0, 25, 100);

// Records the hovered entity and side. With none hovered, the focus goes to the entity selected
// last, so commands still have something to act on.
bool hoveringonent(int ent, int orient)
{
    if(noentedit()) return false;
    entorient = orient;
    if((efocus = enthover = ent) >= 0) return true;
    efocus = entgroup.empty() ? -1 : entgroup.last();
    enthover = -1;
    return false;
}

vec getselpos()
{
    vector<extentity *> &ents = entities::getents();
    if(entgroup.length() && ents.inrange(entgroup[0])) return ents[entgroup[0]]->o;
    if(ents.inrange(enthover)) return ents[enthover]->o;
    return vec(sel.o);
}

bool pointinsel(const selinfo &sel, const vec &o)
{
    return o.x <= sel.o.x + sel.s.x * sel.grid && o.x >= sel.o.x &&
           o.y <= sel.o.y + sel.s.y * sel.grid && o.y >= sel.o.y &&
           o.z <= sel.o.z + sel.s.z * sel.grid && o.z >= sel.o.z;
}

void entselectionbox(entity &e, vec &eo, vec &es)
{
    model *m = NULL;
    const char *mname = entities::entmodel(e);
    vec center(0, 0, 0), radius(0, 0, 0);
    if(mname && (m = loadmodel(mname)))
    {
        m->boundbox(0, center, radius);
        if(m->collideradius) { center.x = center.y = 0; radius.x = radius.y = m->collideradius; }
        if(m->collideheight) { center.z = radius.z = m->collideheight / 2; }
        radius.x = radius.y = max(radius.x, radius.y);
        // The box runs from entselradius below the origin to 1 above the model. With entselradius
        // 2, and a model centre and radius of 6 in height, the half height is 7.5 and the box goes
        // from 2 below to 13 above. The old centre and radius are read here, so this must come
        // before center is replaced.
        radius.z = (radius.z + center.z + 1 + entselradius) / 2;
        center = vec(e.o.x + center.x, e.o.y + center.y, e.o.z - entselradius + radius.z);
    }
    else if(e.type == ET_MAPMODEL && (m = loadmodel(NULL, e.attr2)))
    {
        m->boundbox(0, center, radius);
        if(m->collideradius) { center.x = center.y = 0; radius.x = radius.y = m->collideradius; }
        if(m->collideheight) { center.z = radius.z = m->collideheight / 2; }
        rotatebb(center, radius, e.attr1);
        center.add(e.o);
    }
    else
    {
        center = e.o;
        radius = vec(entselradius, entselradius, entselradius);
    }
    eo = vec(center).sub(radius);
    es = vec(radius).mul(2);
}

// Copies the selected entities into a block with its header and entries in one allocation, made as
// a uchar array. The caller owns it. An id that no longer exists is stored as a blank entity, so
// the count still matches, and an empty selection gives NULL.
undoblock *newundoent()
{
    int numents = entgroup.length();
    if(numents <= 0) return NULL;
    undoblock *u = (undoblock *)new uchar[sizeof(undoblock) + numents * sizeof(undoent)];
    u->prev = u->next = NULL;
    u->size = u->timestamp = 0;
    u->numents = numents;
    undoent *e = u->ents();
    vector<extentity *> &ents = entities::getents();
    loopi(entgroup.length())
    {
        e->i = entgroup[i];
        if(ents.inrange(e->i)) e->e = *ents[e->i];
        else e->e = entity();
        e++;
    }
    return u;
}

// Saves the selection once and then clears undonext, so a run of edits on the same selection
// becomes a single undo step.
void makeundoent()
{
    if(!undonext) return;
    undonext = false;
    oldhover = enthover;
    if(undoblock *u = newundoent()) addundo(u);
}


// Captures the present state of the entities in u, so that applying u can itself be reversed. It
// replaces the selection to do so, then drops the entities that u holds as empty, since applying
// it deletes them.
undoblock *copyundoents(undoblock *u)
{
    entcancel();
    undoent *e = u->ents();
    loopi(u->numents) entadd(e[i].i);
    undoblock *c = newundoent();
    loopi(u->numents) if(e[i].e.type == ET_EMPTY) entgroup.removeobj(e[i].i);
    return c;
}

void pasteundoents(undoblock *u)
{
    undoent *ue = u->ents();
    loopi(u->numents)
    {
        efocus = ue[i].i;
        // Assigns just the entity part, so what extentity adds to it is not overwritten by the
        // saved copy.
        entedit(efocus, (entity &)e = ue[i].e);
    }
}

// Moves the whole selection over the plane of the hovered side. The step is worked out for the
// entity selected last and applied to the rest, which keeps their distances. dest and handle are
// static because a drag lasts over many calls.
void entdrag(const vec &ray)
{
    if(noentedit() || !haveselent()) return;
    float r = 0, c = 0;
    static vec dest, handle;
    vec eo, es;
    int d = dimension(entorient), dc = dimcoord(entorient);
    vector<extentity *> &ents = entities::getents();
    efocus = entgroup.last();
    if(ents.inrange(efocus))
    {
        extentity &e = *ents[efocus];
        entselectionbox(e, eo, es);
        editmoveplane(e.o, ray, d, eo[d] + (dc ? es[d] : 0), handle, dest, initentdragging);
        ivec g(dest);
        int z = g[d] & ~(sel.grid - 1);
        // Adding half a cell before masking rounds to the nearest grid line: with grid 8, 13
        // becomes 16 and 11 becomes 8.
        g.add(sel.grid / 2).mask(~(sel.grid - 1));
        g[d] = z;
        r = (entselsnap ? g[R[d]] : dest[R[d]]) - e.o[R[d]];
        c = (entselsnap ? g[C[d]] : dest[C[d]]) - e.o[C[d]];
    }
    if(initentdragging && undonext) makeundoent();
    groupeditpure({ e.o[R[d]] += r; e.o[C[d]] += c; });
    initentdragging = false;
}

// Runs cond with the focus on each unselected entity and selects those for which the result is
// above 0, so the script can test it with commands such as entget or insel.
static void entselect(char *cond)
{
    if(noentedit()) return;
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length())
    {
        efocus = i;
        if(ents[i]->type == ET_EMPTY || entgroup.find(i) >= 0) continue;
        if(execute(cond) > 0) entadd(i);
    }
}
COMMAND(entselect, "s");

static void entloop(char *body)
{
    if(noentedit()) return;
    vector<extentity *> &ents = entities::getents();
    addimplicit(
    {
        entlooplevel++;
        int oldfocus = efocus;
        loopi(entgroup.length())
        {
            efocus = entgroup[i];
            if(!ents.inrange(efocus)) continue;
            extentity &e = *ents[efocus];
            // The script may move efocus, so the index is kept in n for the steps after it.
            int oldtype = e.type, n = efocus;
            // The entity leaves the octree before the script can move it or change its attributes,
            // as its old cells could not be found afterwards. It returns below unless the script
            // emptied it.
            removeentity(n);
            execute(body);
            // The script may have changed the entity list, so the index is checked again.
            if(!ents.inrange(n)) continue;
            if(e.type != oldtype) detachentity(e);
            if(e.type != ET_EMPTY)
            {
                addentity(n);
                if(e.type != oldtype) attachentity(e);
            }
            entities::editent(n, true);
        }
        entlooplevel--;
        efocus = oldfocus;
    });
}
COMMAND(entloop, "s");

ICOMMAND(enthavesel, "", (), { addimplicit(intret(entgroup.length())); });
ICOMMAND(insel, "", (),
{
    vector<extentity *> &ents = entities::getents();
    if(ents.inrange(efocus)) intret(pointinsel(sel, ents[efocus]->o) ? 1 : 0);
});

const char *printent(extentity &e, char *buf, int len)
{
    const char *info = NULL;
    if(e.type == ET_PARTICLES) info = printparticles(e, buf, len);
    else if(e.type >= ET_GAMESPECIFIC) info = entities::printent(e, buf, len);
    if(info) return info;
    snprintf(buf, len, "%s %d %d %d %d %d", entities::entname(e.type), e.attr1, e.attr2, e.attr3, e.attr4, e.attr5);
    return buf;
}

ICOMMAND(entget, "", (),
{
    vector<extentity *> &ents = entities::getents();
    if(!ents.inrange(efocus)) return;
    fixedstring buf;
    result(printent(*ents[efocus], buf, sizeof(buf)));
});
ICOMMAND(entindex, "", (), intret(efocus));

static void nearestent()
{
    if(noentedit() || !player) return;
    vector<extentity *> &ents = entities::getents();
    int closest = -1;
    float closedist = 1e16f;
    loopi(ents.length())
    {
        extentity &e = *ents[i];
        if(e.type == ET_EMPTY) continue;
        float dist = e.o.dist(player->pos);
        if(dist < closedist) { closest = i; closedist = dist; }
    }
    if(closest >= 0) entadd(closest);
}
COMMAND(nearestent, "");

static void entautoview(int *dir)
{
    if(!haveselent()) return;
    static int s = 0;
    vec v = player ? player->pos : vec(0, 0, 0);
    v.sub(worldpos);
    v.normalize();
    v.mul(entautoviewdist);
    int t = s + *dir;
    // Wraps the step in both directions. With five selected, position 0 and a step of -1, t is -1,
    // s becomes 1 and then 5 - 1 = 4, the last one. The modulo also brings an old position back
    // into range when the selection has become smaller.
    s = abs(t) % entgroup.length();
    if(t < 0 && s > 0) s = entgroup.length() - s;
    vector<extentity *> &ents = entities::getents();
    efocus = entgroup[s];
    if(ents.inrange(efocus) && player)
    {
        // v points from the aimed spot back to the player, so the view direction holds and the
        // entity ends up entautoviewdist ahead.
        player->pos = player->newpos = vec(ents[efocus]->o).add(v);
        player->deltapos = vec(0, 0, 0);
    }
}
COMMAND(entautoview, "i");

// The text lives in a static buffer, so the next call overwrites it; copy it to keep two names.
const char *entname(entity &e)
{
    static char fullentname[260];
    const char *info = entities::entnameinfo(e);
    const char *ename = entities::entname(e.type);
    copystring(fullentname, ename, sizeof(fullentname));
    if(info && *info)
    {
        concatstring(fullentname, ": ", sizeof(fullentname));
        concatstring(fullentname, info, sizeof(fullentname));
    }
    return fullentname;
}

// ---- entity edit commands -----------------------------------------------------

vector<entity> entcopybuf;
int entcopygrid = 8;
VAR(entdrop, 0, 2, 3);

// Matches a name against the list, which ends with an empty name. An unknown name also gives
// ET_EMPTY, so callers must treat that value as a failure or check the name themselves.
int findtype(char *name)
{
    for(int i = 0; *entities::entname(i); i++) if(!strcmp(entities::entname(i), name)) return i;
    conoutf(CONMSG_ERROR, "unknown entity type \"%s\"", name);
    return ET_EMPTY;
}

// Fills in a new entity but does not put it in the entity list or the octree; the caller does
// that.
extentity *newentity(bool local, const vec &o, int type, int a1, int a2, int a3, int a4, int a5)
{
    extentity &e = *entities::newentity();
    e.o = o;
    e.attr1 = a1;
    e.attr2 = a2;
    e.attr3 = a3;
    e.attr4 = a4;
    e.attr5 = a5;
    e.type = type;
    e.reserved = 0;
    e.spawned = false;
    e.inoctanode = false;
    e.light.color = vec(1, 1, 1);
    e.light.dir = vec(0, 0, 1);
    if(local)
    {
        switch(type)
        {
            case ET_MAPMODEL:
            case ET_PLAYERSTART:
                // For these types the first attribute is the direction, taken from the camera, and
                // the given values move up by one. With the camera at yaw 90, arguments 5, 0, 0,
                // 0, 0 become 90, 5, 0, 0, 0. The copying runs from the last attribute down so
                // that no value is overwritten before it is moved.
                e.attr5 = e.attr4;
                e.attr4 = e.attr3;
                e.attr3 = e.attr2;
                e.attr2 = e.attr1;
                e.attr1 = camera1 ? short(camera1->yaw) : 0;
                break;
        }
        entities::fixentity(e);
    }
    return &e;
}

// Settles an entity's position: 1 drops it to the floor, 2 puts it against the selected face, 3
// does both in turn, and 0 leaves it alone. A negative drop uses the entdrop setting.
void dropentity(entity &e, int drop)
{
    if(drop < 0) drop = entdrop;
    vec radius(4, 4, 4);
    if(e.type == ET_MAPMODEL)
    {
        if(model *m = loadmodel(NULL, e.attr2))
        {
            vec center;
            m->boundbox(0, center, radius);
            rotatebb(center, radius, e.attr1);
            // A model's box may lie to one side of its origin, so the offset is added to keep it
            // clear of a wall. The height is set to 0 below, because a model stands right on the
            // surface.
            radius.x += fabsf(center.x);
            radius.y += fabsf(center.y);
        }
        radius.z = 0;
    }
    switch(drop)
    {
        case 1:
            if(e.type != ET_LIGHT && e.type != ET_SPOTLIGHT) dropenttofloor(&e);
            break;
        case 2:
        case 3:
        {
            int d = dimension(sel.orient), half = sel.grid / 2;
            vec o(sel.o);
            o[R[d]] += half;
            o[C[d]] += half;
            // one corner of the face chosen: the entity goes to that corner
            if(sel.cxs == 1 && sel.cys == 1)
            {
                o[R[d]] += sel.cx ? half : -half;
                o[C[d]] += sel.cy ? half : -half;
            }
            // Moves the point out of the chosen face by the entity's radius. With grid 8 and the
            // selection at z 128, the top face is at 136, so an entity of radius 4 goes to 140 and
            // a map model to 136.
            if(dimcoord(sel.orient)) o[d] += sel.grid + radius[d];
            else o[d] -= radius[d];
            // a face with its far side outside the world (the selection a new map starts
            // with, before the edit cursor was on any face) would lose the entity there
            if(o.x >= 0 && o.y >= 0 && o.z >= 0 && o.x < worldsize && o.y < worldsize && o.z < worldsize) e.o = o;
            if(drop == 3) dropenttofloor(&e);
            break;
        }
    }
}

void newentity(int type, int a1, int a2, int a3, int a4, int a5)
{
    vector<extentity *> &ents = entities::getents();
    if(ents.length() >= MAXENTITIES)
    {
        conoutf("too many entities");
        return;
    }
    extentity *t = newentity(true, player ? player->pos : vec(0, 0, 0), type, a1, a2, a3, a4, a5);
    dropentity(*t);
    // a player flown out of the world would leave it outside too
    loopk(3) t->o[k] = clamp(t->o[k], 0.0f, float(worldsize) - 1.0f / 16);
    ents.add(t);
    int i = ents.length() - 1;
    // the undo step holds the entity as empty: undoing deletes it
    t->type = ET_EMPTY;
    // The new id is not selected yet, so this selects it, and it also sets undonext, without which
    // makeundoent might save nothing.
    enttoggle(i);
    makeundoent();
    entedit(i, e.type = type);
}

ICOMMAND(newent, "siiiii", (char *what, int *a1, int *a2, int *a3, int *a4, int *a5),
{
    if(noentedit()) return;
    int type = findtype(what);
    if(type != ET_EMPTY) newentity(type, *a1, *a2, *a3, *a4, *a5);
});

ICOMMAND(delent, "", (),
{
    if(noentedit()) return;
    groupedit(e.type = ET_EMPTY;);
    entcancel();
});

static void entset(char *what, int *a1, int *a2, int *a3, int *a4, int *a5)
{
    if(noentedit()) return;
    int type = findtype(what);
    // an unknown name would empty, and so delete, every edited entity
    if(type == ET_EMPTY && strcmp(what, entities::entname(ET_EMPTY))) return;
    groupedit(e.type = type; e.attr1 = *a1; e.attr2 = *a2; e.attr3 = *a3; e.attr4 = *a4; e.attr5 = *a5);
}
COMMAND(entset, "siiiii");

// Moves the selection one grid step along the hovered side's axis. The sign is turned for a side
// facing the positive way, so a positive dir pushes away from the viewer: with grid 16 it moves by
// -16 there. With entitysurf on, the player moves along.
static void entpush(int *dir)
{
    if(noentedit()) return;
    int d = dimension(entorient), s = dimcoord(entorient) ? -*dir : *dir;
    if(entmoving) { groupeditpure(e.o[d] += float(s * sel.grid)); }
    else { groupedit(e.o[d] += float(s * sel.grid)); }
    if(entitysurf == 1 && player)
    {
        player->pos[d] += float(s * sel.grid);
        player->newpos = player->pos;
        player->deltapos = vec(0, 0, 0);
    }
}
COMMAND(entpush, "i");

static void entflip()
{
    if(noentedit()) return;
    int d = dimension(sel.orient);
    float mid = float(sel.s[d] * sel.grid / 2 + sel.o[d]);
    // Mirrors across the middle of the selection. With the selection starting at 64 and two cells
    // of 16, mid is 80, so 70 becomes 90.
    groupeditundo(e.o[d] -= (e.o[d] - mid) * 2);
}
COMMAND(entflip, "");

static void entrotate(int *dir)
{
    if(noentedit()) return;
    // A mirror on one axis followed by swapping the two axes is a quarter turn, and the axis
    // mirrored first decides which way it goes. The swap is done relative to the selection's
    // corner, so the group turns in place.
    int d = dimension(sel.orient), dd = (*dir < 0) == (dimcoord(sel.orient) != 0) ? R[d] : C[d];
    float mid = float(sel.s[dd] * sel.grid / 2 + sel.o[dd]);
    vec s(sel.o);
    groupeditundo(
        e.o[dd] -= (e.o[dd] - mid) * 2;
        e.o.sub(s);
        swap(e.o[R[d]], e.o[C[d]]);
        e.o.add(s);
    );
}
COMMAND(entrotate, "i");

static void entcopy()
{
    if(noentedit()) return;
    entcopygrid = sel.grid;
    entcopybuf.shrink(0);
    vector<extentity *> &ents = entities::getents();
    loopi(entgroup.length())
    {
        efocus = entgroup[i];
        if(!ents.inrange(efocus)) continue;
        entity &c = entcopybuf.add(*ents[efocus]);
        // Positions are kept relative to the selection's corner, together with the grid size in
        // use, so a paste can move and scale them.
        c.o.sub(vec(sel.o));
    }
}
COMMAND(entcopy, "");

static void entpaste()
{
    if(noentedit() || entcopybuf.empty()) return;
    entcancel();
    vector<extentity *> &ents = entities::getents();
    // Offsets scale with the grid: copied at grid 8 and pasted at grid 16, the entities end up
    // twice as far apart.
    float m = float(sel.grid) / float(entcopygrid);
    int last = ents.length();
    loopi(entcopybuf.length())
    {
        const entity &c = entcopybuf[i];
        vec o = vec(c.o).mul(m).add(vec(sel.o));
        // Created as empty so that the undo step removes the pasted entities again. It also keeps
        // newentity from shifting the attributes and putting the camera's yaw in the first one, as
        // it does for map models and player starts.
        extentity *e = newentity(true, o, ET_EMPTY, c.attr1, c.attr2, c.attr3, c.attr4, c.attr5);
        ents.add(e);
        entadd(last + i);
    }
    int j = 0;
    // The types are handed out by position in the copy buffer. This relies on entgroup holding
    // just the pasted entities in the same order, which entcancel and the loop above provide.
    groupeditundo(e.type = entcopybuf[j++].type);
}
COMMAND(entpaste, "");

ICOMMAND(dropent, "", (),
{
    if(noentedit()) return;
    groupedit(dropentity(e));
});

ICOMMAND(attachent, "", (),
{
    if(noentedit()) return;
    groupedit(attachentity(e));
});

// Sets entity i to the given state, creating it if the list is shorter. Missing places before it
// are filled with empty entities so that it really gets index i, and the limit on i bounds that
// filling.
void mpeditent(int i, const vec &o, int type, int a1, int a2, int a3, int a4, int a5, bool local)
{
    if(i < 0 || i >= MAXENTITIES) return;
    vector<extentity *> &ents = entities::getents();
    if(ents.inrange(i))
    {
        extentity &e = *ents[i];
        // Must come before the changes below, since removal finds the cells from the old position
        // and type. Links are redone only when the type changes.
        removeentity(i);
        int oldtype = e.type;
        if(oldtype != type) detachentity(e);
        e.type = type;
        e.o = o;
        e.attr1 = a1; e.attr2 = a2; e.attr3 = a3; e.attr4 = a4; e.attr5 = a5;
        addentity(i);
        if(oldtype != type) attachentity(e);
    }
    else
    {
        while(ents.length() < i) ents.add(entities::newentity())->type = ET_EMPTY;
        extentity *e = newentity(local, o, type, a1, a2, a3, a4, a5);
        ents.add(e);
        addentity(i);
        attachentity(*e);
    }
    entities::editent(i, local);
}

// ---- edit-mode entity display ----------------------------------------------

void renderentring(const extentity &e, float radius, int axis)
{
    if(radius <= 0) return;
    glBegin(GL_LINE_LOOP);
    loopi(16)
    {
        vec p(e.o);
        float a = 2 * M_PI * i / 16.0f, u = radius * cosf(a), v = radius * sinf(a);
        switch(axis)
        {
            case 0: p.add(vec(u, v, 0)); break;
            case 1: p.add(vec(u, 0, v)); break;
            default: p.add(vec(0, u, v)); break;
        }
        glVertex3fv(p.v);
    }
    glEnd();
    xtraverts += 16;
}

void renderentsphere(const extentity &e, float radius)
{
    if(radius <= 0) return;
    loopk(3) renderentring(e, radius, k);
}

void renderentattachment(const extentity &e)
{
    if(!e.attached) return;
    glBegin(GL_LINES);
    glVertex3fv(e.o.v);
    glVertex3fv(e.attached->o.v);
    glEnd();
    xtraverts += 2;
}

// a vector at right angles to dir, in the plane of its largest component and the next axis
static vec perpendicular(const vec &dir)
{
    // Swapping two components and negating one makes the dot product 0. Starting from the largest
    // component keeps the result from being zero, so it can be normalized: for (0, 0, 1), i is 2,
    // j is 0 and the result is (-1, 0, 0).
    int i = fabs(dir.x) > fabs(dir.y) ? 0 : 1;
    if(fabs(dir.z) >= fabs(dir[i])) i = 2;
    int j = (i + 1) % 3;
    vec spoke(0, 0, 0);
    spoke[i] = dir[j];
    spoke[j] = -dir[i];
    return spoke.normalize();
}

void renderentarrow(const extentity &e, const vec &dir, float radius)
{
    if(radius <= 0) return;
    float arrowsize = min(radius / 8, 0.5f);
    vec target = vec(dir).mul(radius).add(e.o), arrowbase = vec(dir).mul(radius - arrowsize).add(e.o);
    vec spoke = perpendicular(dir).mul(arrowsize);
    glBegin(GL_LINES);
    glVertex3fv(e.o.v);
    glVertex3fv(target.v);
    glEnd();
    glBegin(GL_TRIANGLE_FAN);
    glVertex3fv(target.v);
    // Four corners make the base of the arrowhead, and the fifth point repeats the first to close
    // the fan.
    loopi(5)
    {
        vec p(spoke);
        p.rotate(2 * M_PI * i / 4.0f, dir);
        p.add(arrowbase);
        glVertex3fv(p.v);
    }
    glEnd();
    xtraverts += 8;
}

// Draws a cone whose slanted lines are radius long, with angle measured in degrees from its axis.
// For radius 100 and angle 60, the rim's centre lies 50 along dir and the rim is about 86.6 wide
// from there. dir must have length 1.
void renderentcone(const extentity &e, const vec &dir, float radius, float angle)
{
    if(radius <= 0) return;
    vec spot = vec(dir).mul(radius * cosf(angle * RAD)).add(e.o), spoke = perpendicular(dir).mul(radius * sinf(angle * RAD));
    vec rim[8];
    loopi(8)
    {
        rim[i] = spoke;
        rim[i].rotate(2 * M_PI * i / 8.0f, dir);
        rim[i].add(spot);
    }
    glBegin(GL_LINES);
    loopi(8)
    {
        glVertex3fv(e.o.v);
        glVertex3fv(rim[i].v);
    }
    glEnd();
    glBegin(GL_LINE_LOOP);
    loopi(8) glVertex3fv(rim[i].v);
    glEnd();
    xtraverts += 24;
}

void renderentradius(extentity &e, bool color)
{
    switch(e.type)
    {
        case ET_LIGHT:
            if(color) glColor3f(e.attr2 / 255.0f, e.attr3 / 255.0f, e.attr4 / 255.0f);
            if(e.attr1 > 0) renderentsphere(e, e.attr1);
            break;
        case ET_SPOTLIGHT:
            if(e.attached)
            {
                if(color) glColor3f(0, 1, 1);
                float radius = e.attached->attr1;
                // A light with radius 0 has no length to draw, so the cone reaches twice as far as
                // the spotlight's own distance. It starts at the light and points through the
                // spotlight.
                if(!radius) radius = 2 * e.o.dist(e.attached->o);
                vec dir = vec(e.o).sub(e.attached->o).normalize();
                float angle = clamp(int(e.attr1), 1, 90);
                renderentattachment(e);
                renderentcone(*e.attached, dir, radius, angle);
            }
            break;
        case ET_SOUND:
            if(color) glColor3f(0, 1, 1);
            if(e.attr2 > 0) renderentsphere(e, e.attr2);
            break;
        case ET_ENVMAP:
        {
            extern int envmapradius;
            if(color) glColor3f(0, 1, 1);
            int radius = e.attr1 ? clamp(int(e.attr1), 0, 10000) : envmapradius;
            if(radius > 0) renderentsphere(e, radius);
            break;
        }
        case ET_MAPMODEL:
        case ET_PLAYERSTART:
        {
            if(color) glColor3f(0, 1, 1);
            entities::entradius(e, color);
            vec dir;
            vecfromyawpitch(e.attr1, 0, 1, 0, dir);
            renderentarrow(e, dir, 4);
            break;
        }
        default:
            if(e.type >= ET_GAMESPECIFIC)
            {
                if(color) glColor3f(0, 1, 1);
                entities::entradius(e, color);
            }
            break;
    }
}

// Draws the boxes of the selected and hovered entities and their reach. It moves efocus along, so
// afterwards the focus is on the hovered entity or, without one, on the entity selected last.
void renderentselection(const vec &o, const vec &ray, bool entmoving)
{
    (void)o; (void)ray;
    if(noentedit()) return;
    vector<extentity *> &ents = entities::getents();
    vec eo, es;
    glColor3ub(0, 40, 0);
    loopi(entgroup.length())
    {
        efocus = entgroup[i];
        if(!ents.inrange(efocus)) continue;
        entselectionbox(*ents[efocus], eo, es);
        boxs3D(eo, es, 1);
    }
    if(ents.inrange(enthover))
    {
        efocus = enthover;
        entselectionbox(*ents[efocus], eo, es);
        boxs3D(eo, es, 1);
        if(entmoving && entmovingshadow == 1)
        {
            vec a, b;
            glColor3ub(20, 20, 20);
            loopk(3)
            {
                a = eo;
                b = es;
                // Stretches the box over the full world on one axis at a time, giving three bars
                // that show where the moving entity lines up. For a position inside the world the
                // subtraction gives 0.
                a[k] = eo[k] - fmod(eo[k], float(worldsize));
                b[k] = a[k] + worldsize;
                boxs3D(a, b, 1);
            }
        }
        glColor3ub(150, 0, 0);
        glLineWidth(5);
        boxs(entorient, eo, es);
        glLineWidth(1);
    }
    if(showentradius == 1 && (entgroup.length() || ents.inrange(enthover)))
    {
        // The radii are drawn twice: first in grey where they lie behind geometry, then in colour
        // where they are in front. The depth test ends at GL_LESS again for what is drawn next.
        glDepthFunc(GL_GREATER);
        glColor3f(0.25f, 0.25f, 0.25f);
        loopi(entgroup.length()) if(ents.inrange(entgroup[i])) renderentradius(*ents[entgroup[i]], false);
        if(ents.inrange(enthover)) renderentradius(*ents[enthover], false);
        glDepthFunc(GL_LESS);
        loopi(entgroup.length()) if(ents.inrange(entgroup[i])) renderentradius(*ents[entgroup[i]], true);
        if(ents.inrange(enthover)) renderentradius(*ents[enthover], true);
    }
}
