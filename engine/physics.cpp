// The collision core: may a body stand where it is, and if not, which
// surface stops it. Octree cells, map models and other dynamic entities.
#include "engine.h"
#include "mpr.h"

// ---- angles ----------------------------------------------------------------

void vecfromyawpitch(float yaw, float pitch, int move, int strafe, vec &m)
{
    // Yaw 0 points along +y and yaw 90 along -x, so move 1 at yaw 90 gives (-1, 0). A move of -1
    // flips all three components, the pitch part included.
    if(move)
    {
        m.x = move * -sinf(RAD * yaw);
        m.y = move * cosf(RAD * yaw);
    }
    else m.x = m.y = 0;
    if(pitch)
    {
        m.x *= cosf(RAD * pitch);
        m.y *= cosf(RAD * pitch);
        m.z = move * sinf(RAD * pitch);
    }
    else m.z = 0;
    // Strafe is added after the pitch has scaled the forward part, so it stays level and at full
    // length. Move and strafe together give a vector longer than 1 (1.41 at pitch 0);
    // modifyvelocity normalizes the sum.
    if(strafe)
    {
        m.x += strafe * cosf(RAD * yaw);
        m.y += strafe * sinf(RAD * yaw);
    }
}

// a zero vector has no heading: the yaw stays, the pitch is level
void vectoyawpitch(const vec &v, float &yaw, float &pitch)
{
    float len = v.magnitude();
    if(len <= 0)
    {
        pitch = 0;
        return;
    }
    // The inverse of vecfromyawpitch for a pure forward vector: (-1, 0, 0) gives -atan2(-1, 0),
    // which is 90 degrees.
    yaw = -atan2f(v.x, v.y) / RAD;
    // Rounding can push z / len a little past 1 for a vertical vector, and asinf would then return
    // NaN; the clamp prevents that.
    pitch = asinf(clamp(v.z / len, -1.0f, 1.0f)) / RAD;
}

// ---- clip-plane cache ------------------------------------------------------

clipplanes clipcache[MAXCLIPPLANES];
// Next record to hand out. gencubeclip walks the array as a ring, so the record overwritten is the
// one filled longest ago.
clipplanes *nextclip = clipcache;

// The previous owner of a reused record is not told: its record no longer
// names it, so its next test takes a fresh one.
void gencubeclip(cube &c, const ivec &co, int size)
{
    if(nextclip >= &clipcache[MAXCLIPPLANES]) nextclip = clipcache;
    cubeext *e = newcubeext(c);
    nextclip->owner = &c;
    e->clip = nextclip;
    genclipplanes(c, co.x, co.y, co.z, size, *nextclip);
    nextclip++;
}

// The record may have gone round the ring to another cube since c was given it. Its owner is
// cleared only while it still names c, or the other cube would lose a record that is valid for it.
void freeclipplanes(cube &c)
{
    if(!c.ext || !c.ext->clip) return;
    if(c.ext->clip->owner == &c) c.ext->clip->owner = NULL;
    c.ext->clip = NULL;
}

bool pointincube(const clipplanes &p, const vec &v)
{
    loopi(3) if(v[i] < p.o[i] - p.r[i] || v[i] > p.o[i] + p.r[i]) return false;
    loopi(p.size) if(p.p[i].dist(v) > 1e-3f) return false;
    return true;
}

// ---- shape-versus-cube tests -----------------------------------------------

vec wall(0, 0, 0);
// Set when a body overlaps something but no face qualifies to stop it, because it moves away from
// the faces or is too deep behind them. The test then still returns true, so a body that is stuck
// can move out; entinmap and bounce read this flag to tell overlap from free space.
bool inside = false;
// The dynamic entity that stopped the last collide call, or NULL when the world or nothing did.
physent *hitplayer = NULL;

// Lets the cube tests below be written once and build whichever shape they are instantiated with.
template<class E> static inline E bodyshape(physent *d);
template<> inline mpr::EntAABB bodyshape<mpr::EntAABB>(physent *d) { mpr::EntAABB s = { d }; return s; }
template<> inline mpr::EntCapsule bodyshape<mpr::EntCapsule>(physent *d) { mpr::EntCapsule s = { d }; return s; }
template<> inline mpr::EntOBB bodyshape<mpr::EntOBB>(physent *d) { return mpr::EntOBB(d, 0); }

// How deep a body may reach through a face that still catches it: a third of
// its height landing, a quarter rising, its radius walking into a wall.
static inline float facemargin(const physent *d, const vec &dir, const vec &n)
{
    // For a body 15 high with zmargin 0 the limit is -5 moving down and -3.75 moving up; pickface
    // ignores a face penetrated deeper than that. A negative zmargin, as the stair probes set,
    // moves the limit further down so that a floor deep inside the body still counts.
    if(n.z * dir.z < 0) return d->zmargin - (d->eyeheight + d->aboveeye) / (dir.z < 0 ? 3.0f : 4.0f);
    if(n.x * dir.x < 0 || n.y * dir.y < 0) return -d->radius;
    return 0;
}

// Takes face n at distance dist as the blocking one when it is the least
// penetrated so far that the movement runs into steeply enough.
static inline void pickface(const physent *d, const vec &dir, float cutoff, const vec &n, float dist, float &best)
{
    // Distances are negative inside, so the largest is the shallowest: after -3 a face at -1 takes
    // over, and a tie keeps the earlier face.
    if(dist <= best) return;
    if(!dir.iszero())
    {
        // With cutoff 0 any face that opposes the movement passes. With direction (0, 0, -1) and
        // cutoff SLOPEZ only faces whose normal has z above SLOPEZ do, which is how callers ask
        // for walkable ground. A zero direction skips both filters, so that any overlapped face
        // blocks.
        if(n.dot(dir) >= -cutoff * dir.magnitude()) return;
        if(d->type <= DYN_MOVABLE && dist < facemargin(d, dir, n)) return;
    }
    wall = n;
    best = dist;
}

// how a face loop ends early: fuzzy solid on a positive distance, fuzzy planes
// also on touching, exact tests never (their overlap is proved)
enum { FACES_EXACT = 0, FACES_SOLID, FACES_PLANES };

static inline bool faceclear(int mode, float dist)
{
    return mode == FACES_SOLID ? dist > 0 : mode == FACES_PLANES && dist >= 0;
}

// True means the movement may go on, both when no face blocks and when the body is inside; the
// flag keeps the two apart.
static inline bool facesresult()
{
    if(!wall.iszero()) return false;
    inside = true;
    return true;
}

// Cheap rejection by the body's bounding square and height before any shape is built. A body that
// only touches the cell is not outside, and the face test decides about it.
static inline bool outsidecell(const physent *d, const ivec &co, int size)
{
    int h = size / 2;
    return fabsf(d->pos.x - co.x - h) > h + d->radius || fabsf(d->pos.y - co.y - h) > h + d->radius ||
           float(co.z) > d->pos.z + d->aboveeye || d->pos.z - d->eyeheight > float(co.z + size);
}

// The same rejection against the box around the clip planes instead of the whole cell.
static inline bool outsideclipbox(const physent *d, const clipplanes &p)
{
    return fabsf(d->pos.x - p.o.x) > d->radius + p.r.x || fabsf(d->pos.y - p.o.y) > d->radius + p.r.y ||
           p.o.z - p.r.z > d->pos.z + d->aboveeye || d->pos.z - d->eyeheight > p.o.z + p.r.z;
}

// An entirely solid cube offers only the faces marked visible in its extension, and none at all
// without one; a body within it then finds no wall and counts as inside. A cell that is solid
// through its clip material alone offers all six.
static inline uchar solidfacemask(const cube &c)
{
    return isentirelysolid(c) ? (c.ext ? c.ext->visible : 0) : 0xFF;
}

template<class E> static bool solidcellfaces(int mode, physent *d, const vec &dir, float cutoff, const cube &c, const ivec &co, int size, const E &entvol)
{
    wall = vec(0, 0, 0);
    float best = -1e10f;
    uchar mask = solidfacemask(c);
    loopi(6) if(mask & (1 << i))
    {
        int dim = dimension(i);
        vec n(0, 0, 0);
        n[dim] = dimcoord(i) ? 1 : -1;
        // The body's point furthest against the normal is the one deepest behind the face. For the
        // top face of a cell of size 16 at z 0 and feet at z 15, the distance is 15 - 16 = -1.
        vec p = entvol.supportpoint(vec(n).neg());
        float dist = dimcoord(i) ? p[dim] - (co[dim] + size) : co[dim] - p[dim];
        // Being wholly in front of one face proves there is no contact. An earlier face may
        // already have been written to wall by now, so wall means something only after a false
        // result.
        if(faceclear(mode, dist)) return true;
        pickface(d, dir, cutoff, n, dist, best);
    }
    return facesresult();
}

// Works like solidcellfaces, but on the box faces marked visible and then on the slanted planes.
// Both loops share best, so the shallowest face of the two sets becomes the wall.
template<class E> static bool clipfaces(int mode, physent *d, const vec &dir, float cutoff, const clipplanes &p, const E &entvol)
{
    wall = vec(0, 0, 0);
    float best = -1e10f;
    loopi(6) if(p.visible & (1 << i))
    {
        int dim = dimension(i);
        vec n(0, 0, 0);
        n[dim] = dimcoord(i) ? 1 : -1;
        vec pt = entvol.supportpoint(vec(n).neg());
        float dist = dimcoord(i) ? pt[dim] - (p.o[dim] + p.r[dim]) : (p.o[dim] - p.r[dim]) - pt[dim];
        if(faceclear(mode, dist)) return true;
        pickface(d, dir, cutoff, n, dist, best);
    }
    loopi(p.size)
    {
        const plane &f = p.p[i];
        vec pt = entvol.supportpoint(vec(f).neg());
        float dist = f.dist(pt);
        if(faceclear(mode, dist)) return true;
        pickface(d, dir, cutoff, f, dist, best);
    }
    return facesresult();
}

// Compares the body with the face planes only and skips the overlap proof. That is cheaper, but
// near an edge or corner a body can count as touching although the shapes are still apart.
template<class E> bool fuzzycollidesolid(physent *d, const vec &dir, float cutoff, const cube &c, const ivec &co, int size)
{
    if(outsidecell(d, co, size)) return true;
    return solidcellfaces(FACES_SOLID, d, dir, cutoff, c, co, size, bodyshape<E>(d));
}

template<class E> bool fuzzycollideplanes(physent *d, const vec &dir, float cutoff, cube &c, const ivec &co, int size)
{
    const clipplanes &p = getclipplanes(c, co, size);
    if(outsideclipbox(d, p)) return true;
    return clipfaces(FACES_PLANES, d, dir, cutoff, p, bodyshape<E>(d));
}

// The overlap is proved first, so the face loop has only to choose the wall and must not end early
// on a distance that rounds to zero or above.
template<class E> bool cubecollidesolid(physent *d, const vec &dir, float cutoff, const cube &c, const ivec &co, int size)
{
    if(outsidecell(d, co, size)) return true;
    E entvol = bodyshape<E>(d);
    mpr::SolidCube cvol = { vec(co), size };
    if(!mpr::collide(cvol, entvol)) return true;
    return solidcellfaces(FACES_EXACT, d, dir, cutoff, c, co, size, entvol);
}

template<class E> bool cubecollideplanes(physent *d, const vec &dir, float cutoff, cube &c, const ivec &co, int size)
{
    const clipplanes &p = getclipplanes(c, co, size);
    if(outsideclipbox(d, p)) return true;
    E entvol = bodyshape<E>(d);
    mpr::CubePlanes cvol = { p };
    if(!mpr::collide(cvol, entvol)) return true;
    return clipfaces(FACES_EXACT, d, dir, cutoff, p, entvol);
}

// The templates are defined in this source file, so other files can link only to the combinations
// listed here. They are the pairs cubecollide chooses from; a new body shape needs its lines too.
template bool fuzzycollidesolid<mpr::EntAABB>(physent *, const vec &, float, const cube &, const ivec &, int);
template bool fuzzycollidesolid<mpr::EntCapsule>(physent *, const vec &, float, const cube &, const ivec &, int);
template bool fuzzycollideplanes<mpr::EntAABB>(physent *, const vec &, float, cube &, const ivec &, int);
template bool fuzzycollideplanes<mpr::EntCapsule>(physent *, const vec &, float, cube &, const ivec &, int);
template bool cubecollidesolid<mpr::EntOBB>(physent *, const vec &, float, const cube &, const ivec &, int);
template bool cubecollidesolid<mpr::EntCapsule>(physent *, const vec &, float, const cube &, const ivec &, int);
template bool cubecollideplanes<mpr::EntOBB>(physent *, const vec &, float, cube &, const ivec &, int);
template bool cubecollideplanes<mpr::EntCapsule>(physent *, const vec &, float, cube &, const ivec &, int);

// Box against box without rotation. The obstacle reaches xr and yr to the sides of o, hi above it
// and lo below it, and visible holds one bit for each face in the order -x, +x, -y, +y, -z, +z.
bool rectcollide(physent *d, const vec &dir, const vec &o, float xr, float yr, float hi, float lo, uchar visible)
{
    vec s = vec(d->pos).sub(o);
    float dxr = d->collidetype == CSHAPE_BOX ? d->xradius : d->radius, dyr = d->collidetype == CSHAPE_BOX ? d->yradius : d->radius;
    float zr = s.z > 0 ? hi + d->eyeheight : lo + d->aboveeye;
    // Overlaps are negative, so the axis with the largest value is the shallowest way out. Eyes at
    // z 29 with eyeheight 14 over a base at 0 with hi 16 give 29 - 30 = -1. A gap of exactly 0
    // still counts as contact.
    float ax = fabsf(s.x) - (xr + dxr), ay = fabsf(s.y) - (yr + dyr), az = fabsf(s.z) - zr;
    if(ax > 0 || ay > 0 || az > 0) return true;
    wall = vec(0, 0, 0);
    // A zero direction accepts any visible face on its turn, and types above DYN_MONSTER are
    // exempt from the depth limits.
    bool still = dir.iszero(), exempt = d->type > DYN_MONSTER;
    // When the movement does not run into the x face, or that face is hidden, the test goes on to
    // y and z instead of reporting the body clear at once.
    if(ax > ay && ax > az)
    {
        if(s.x < 0 ? (visible & 1) && (still || (dir.x > 0 && (exempt || ax > -dxr)))
                   : (visible & 2) && (still || (dir.x < 0 && (exempt || ax > -dxr))))
        {
            wall.x = s.x < 0 ? -1 : 1;
            return false;
        }
    }
    if(ay > az)
    {
        if(s.y < 0 ? (visible & 4) && (still || (dir.y > 0 && (exempt || ay > -dyr)))
                   : (visible & 8) && (still || (dir.y < 0 && (exempt || ay > -dyr))))
        {
            wall.y = s.y < 0 ? -1 : 1;
            return false;
        }
    }
    float height = d->eyeheight + d->aboveeye;
    // The depth limits match facemargin: a quarter of the height when rising, a third when
    // landing, both shifted by zmargin.
    if(s.z < 0 ? (visible & 16) && (still || (dir.z > 0 && (exempt || az >= d->zmargin - height / 4)))
               : (visible & 32) && (still || (dir.z < 0 && (exempt || az >= d->zmargin - height / 3))))
    {
        wall.z = s.z < 0 ? -1 : 1;
        return false;
    }
    inside = true;
    return true;
}

// ---- dynamic-entity cache --------------------------------------------------

dynentcachecell dynentcache[DYNENTCACHESIZE];
uint dynentframe = 0;

// Cells have an edge of 1 << dynentsize units, 128 by default. A new size gives the same x and y
// another place in the world, so the filled cells must be dropped.
VARF(dynentsize, 4, 7, 12, cleardynentcache());

void cleardynentcache()
{
    // Advancing the stamp makes all cells stale without touching them.
    dynentframe++;
    // After the counter wraps, cells filled long ago could carry a stamp that becomes current
    // again, so the stamps are wiped and counting restarts at 1.
    if(dynentframe < 2) loopi(DYNENTCACHESIZE) dynentcache[i].frame = 0;
    if(!dynentframe) dynentframe = 1;
}

// Cells can share a slot: (1, 2) and (2, 1) both give x ^ y = 3. currentcell therefore compares x
// and y as well as the stamp. The mask needs DYNENTCACHESIZE to be a power of two.
static inline int dynentslot(int x, int y)
{
    int h = x ^ y;
    return int((uint(h >> 5) + (uint(h) << 5)) & (DYNENTCACHESIZE - 1));
}

// Stamp 0 is never current, so before the first advance every lookup fills
// afresh instead of trusting the zeroed cells.
static inline bool currentcell(const dynentcachecell &dc, int x, int y)
{
    return dc.x == x && dc.y == y && dc.frame == dynentframe && dc.frame;
}

// Fills the cell on its first use after the stamp has moved on. The list belongs to the slot and
// is refilled when another cell that shares the slot is looked up, so don't keep the reference
// across lookups.
const vector<physent *> &checkdynentcache(int x, int y)
{
    dynentcachecell &dc = dynentcache[dynentslot(x, y)];
    if(currentcell(dc, x, y)) return dc.dynents;
    dc.x = x;
    dc.y = y;
    dc.frame = dynentframe;
    dc.dynents.setsize(0);
    float cx = float(x << dynentsize), cy = float(y << dynentsize), csize = float(1 << dynentsize);
    int numdyns = game::numdynents();
    loopi(numdyns)
    {
        dynent *d = game::iterdynents(i);
        if(!d || d->state != ES_ALIVE) continue;
        // The body's bounding square is compared, so a body near a border is listed in several
        // cells: at x 126 with radius 4 it is in cell 0 and cell 1 when cells are 128 wide.
        if(cx < d->pos.x + d->radius && cx + csize > d->pos.x - d->radius &&
           cy < d->pos.y + d->radius && cy + csize > d->pos.y - d->radius)
            dc.dynents.add(d);
    }
    return dc.dynents;
}

// the cells a square of half-size r around (o.x, o.y) covers
#define loopdynentcache(curx, cury, o, r) \
    for(int curx = max(int((o).x - (r)), 0) >> dynentsize, endx = min(int((o).x + (r)), worldsize - 1) >> dynentsize; curx <= endx; curx++) \
        for(int cury = max(int((o).y - (r)), 0) >> dynentsize, endy = min(int((o).y + (r)), worldsize - 1) >> dynentsize; cury <= endy; cury++)

// Adds a body that has moved to the cells already filled; a stale cell finds it by itself when it
// is next filled. The body is not taken out of the cells it left, so users of the lists have to
// check distances themselves.
void updatedynentcache(physent *d)
{
    loopdynentcache(x, y, d->pos, d->radius)
    {
        dynentcachecell &dc = dynentcache[dynentslot(x, y)];
        if(!currentcell(dc, x, y) || dc.dynents.find(d) >= 0) continue;
        dc.dynents.add(d);
    }
}

// ---- entity against entity -------------------------------------------------

// Vertical contact: rising into an obstacle above or sinking onto one below;
// players and monsters only within a quarter or a third of their height.
static bool verticalcollide(physent *d, const vec &dir, float below, float above, bool obstacleabove)
{
    // The depth limit applies to walkers only; other types are stopped however deep they overlap.
    bool walker = d->type == DYN_PLAYER || d->type == DYN_MONSTER;
    float height = d->eyeheight + d->aboveeye;
    if(obstacleabove)
    {
        // below is the gap between the body's top and the obstacle's underside, negative when they
        // overlap. For a walker 15 high with zmargin 0, rising is stopped down to -3.75; deeper
        // than that it counts as inside and may move on.
        if(dir.iszero() || (dir.z > 0 && (!walker || below >= d->zmargin - height / 4)))
        {
            wall = vec(0, 0, -1);
            return false;
        }
    }
    else if(dir.iszero() || (dir.z < 0 && (!walker || above >= d->zmargin - height / 3)))
    {
        wall = vec(0, 0, 1);
        return false;
    }
    inside = true;
    return true;
}

// Returns true when clear. Touching exactly, sideways or vertically, counts as clear here, while
// rectcollide takes a gap of 0 as contact.
bool ellipsecollide(physent *d, const vec &dir, const vec &o, const vec &center, float yaw, float xr, float yr, float hi, float lo)
{
    float cz = o.z + center.z;
    float below = (cz - lo) - (d->pos.z + d->aboveeye);
    if(below >= 0) return true;
    float above = (d->pos.z - d->eyeheight) - (cz + hi);
    if(above >= 0) return true;
    vec g(center);
    // The centre offset is given in the obstacle's own frame, so it turns with the yaw before the
    // origin is added.
    g.rotate_around_z(yaw * RAD).add(o);
    float dx = g.x - d->pos.x, dy = g.y - d->pos.y;
    // The angle of the line between the centres, taken relative to the axes of either ellipse,
    // which are turned by yaw.
    float a = atan2f(dy, dx), da = a - (d->yaw + 90) * RAD, oa = a - (yaw + 90) * RAD;
    float rdx = d->xradius * cosf(da), rdy = d->yradius * sinf(da), rox = xr * cosf(oa), roy = yr * sinf(oa);
    // Distance of the centres less the reach of both ellipses along that line. For circles this is
    // exact: radii 4 and 4 at distance 7 give -1.
    float dist = sqrtf(dx * dx + dy * dy) - sqrtf(rdx * rdx + rdy * rdy) - sqrtf(rox * rox + roy * roy);
    if(dist >= 0) return true;
    bool obstacleabove = g.z > d->pos.z;
    // The side blocks only when it is penetrated less than the top or bottom and the body moves
    // towards the obstacle; otherwise the contact is judged as vertical.
    if(dist > (obstacleabove ? below : above) && (dir.iszero() || dx * dir.x + dy * dir.y > 0))
    {
        wall = vec(-dx, -dy, 0);
        // Centres on one vertical line give no sideways direction, and a zero vector must not be
        // normalized.
        if(!wall.iszero()) wall.normalize();
        return false;
    }
    return verticalcollide(d, dir, below, above, obstacleabove);
}

// Here the mover is an upright cylinder of its radius and the obstacle a box turned by yaw;
// heights are handled as in ellipsecollide.
bool ellipserectcollide(physent *d, const vec &dir, const vec &o, const vec &center, float yaw, float xr, float yr, float hi, float lo)
{
    float cz = o.z + center.z;
    float below = (cz - lo) - (d->pos.z + d->aboveeye);
    if(below >= 0) return true;
    float above = (d->pos.z - d->eyeheight) - (cz + hi);
    if(above >= 0) return true;
    vec q = vec(d->pos).sub(o);
    // Turning the body into the box's frame lets the rest work with faces that are parallel to the
    // axes.
    q.rotate_around_z(-yaw * RAD).sub(center);
    // The offset to the nearest point of the rectangle. With half sizes of 4, a centre at (6, 0)
    // and radius 3, it is (-2, 0) and the distance becomes 2 - 3 = -1.
    float ex = clamp(q.x, -xr, xr) - q.x, ey = clamp(q.y, -yr, yr) - q.y;
    float dist = sqrtf(ex * ex + ey * ey) - d->radius;
    if(dist >= 0) return true;
    // Which side of the box the centre lies beyond on either axis, 0 while it is between the
    // faces. Both are 0 when the centre is over the box, and then only a vertical contact is
    // possible.
    int sx = q.x <= -xr ? -1 : (q.x >= xr ? 1 : 0), sy = q.y <= -yr ? -1 : (q.y >= yr ? 1 : 0);
    bool obstacleabove = q.z < 0;
    if(dist > (obstacleabove ? below : above) && (sx || sy))
    {
        vec ld(dir);
        ld.rotate_around_z(-yaw * RAD);
        // At a corner the axis on which the centre lies further out supplies the face.
        if(sx * q.x - xr > sy * q.y - yr)
        {
            // The small negative bound keeps rounding from stopping a body that slides parallel to
            // the face.
            if(dir.iszero() || sx * ld.x < -1e-6f)
            {
                wall = vec(sx, 0, 0).rotate_around_z(yaw * RAD);
                return false;
            }
        }
        else if(dir.iszero() || sy * ld.y < -1e-6f)
        {
            wall = vec(0, sy, 0).rotate_around_z(yaw * RAD);
            return false;
        }
    }
    return verticalcollide(d, dir, below, above, obstacleabove);
}

// One name for all obstacle shapes, so mprcollide can be a single template. wn points from the
// obstacle's centre to the contact and fd is the movement; a zero result means that the movement
// does not run into the contact face.
static inline vec contactface(const mpr::EntOBB &s, const vec &wn, const vec &fd) { return s.contactface(wn, fd); }
static inline vec contactface(const mpr::EntCylinder &s, const vec &wn, const vec &fd) { return s.contactface(wn, fd); }

// a map model's box face, chosen in its own frame by the scaled offset
static inline vec contactface(const mpr::ModelOBB &s, const vec &wn, const vec &fd)
{
    // Dividing by the extents makes the sides comparable: on a box with half sizes 10 and 2, a
    // contact at (5, 1.5) scales to (0.5, 0.75) and belongs to the y face, not the x face.
    vec n = s.orientation.invertedrotate(wn).div(s.extent), f = s.orientation.invertedrotate(fd), fn(0, 0, 0);
    // Level movement cannot run into the top or bottom, so z is left out of the choice when the
    // direction has no vertical part.
    float ax = fabsf(n.x), ay = fabsf(n.y), az = f.z != 0 ? fabsf(n.z) : 0;
    int k = -1;
    if(ax > ay) k = ax > az ? 0 : (az > 0 ? 2 : -1);
    else k = ay > az ? 1 : (az > 0 ? 2 : -1);
    // The face is returned only when the movement opposes it. Otherwise fn stays zero and
    // mprcollide reports the body as inside.
    if(k >= 0 && n[k] * f[k] < 0) fn[k] = n[k] > 0 ? 1 : -1;
    return s.orientation.rotate(fn);
}

static inline vec contactface(const mpr::ModelEllipse &s, const vec &wn, const vec &fd)
{
    vec l = s.orientation.invertedrotate(wn), n = vec(l).div(s.extent), f = s.orientation.invertedrotate(fd), fn(0, 0, 0);
    // In scaled space a contact steeper than 45 degrees lies on the top or bottom, any other on
    // the curved side.
    if(n.z * n.z > n.x * n.x + n.y * n.y && f.z != 0)
    {
        if(n.z * f.z < 0) fn.z = n.z > 0 ? 1 : -1;
    }
    // the horizontal offset itself, so a flat extent gives no division by zero
    else if(n.x * f.x + n.y * f.y < 0) fn = vec(l.x, l.y, 0).normalize();
    return s.orientation.rotate(fn);
}

// Overlap of the mover's box with an obstacle shape, decided by the face of
// the obstacle that the contact lies on.
template<class O> static bool mprcollide(physent *d, const vec &dir, const O &obvol)
{
    mpr::EntOBB entvol(d, 0);
    vec cp;
    if(!mpr::collide(entvol, obvol, NULL, NULL, &cp)) return true;
    vec wn = vec(cp).sub(obvol.center());
    // For a body at rest the direction from the contact to the centre stands in for the movement.
    // It opposes the contact face, so a resting overlap still finds a wall.
    wall = contactface(obvol, wn, dir.iszero() ? vec(wn).neg() : dir);
    if(!wall.iszero()) return false;
    inside = true;
    return true;
}

// Chooses the test by the shapes of both bodies. pos is at eye height, which is why aboveeye is
// passed as the reach upwards and eyeheight as the reach downwards.
static bool plcollide(physent *d, const vec &dir, physent *o)
{
    if(d->collidetype == CSHAPE_BOX)
    {
        // A mover with a box shape ignores yaw, and takes an obstacle that is not a box as a
        // square of its radius.
        if(o->collidetype == CSHAPE_BOX) return rectcollide(d, dir, o->pos, o->xradius, o->yradius, o->aboveeye, o->eyeheight);
        return rectcollide(d, dir, o->pos, o->radius, o->radius, o->aboveeye, o->eyeheight);
    }
    if(d->collidetype == CSHAPE_ORIENTED)
    {
        if(o->collidetype == CSHAPE_ELLIPSE)
        {
            mpr::EntCylinder obvol = { o, 0 };
            return mprcollide(d, dir, obvol);
        }
        return mprcollide(d, dir, mpr::EntOBB(o, 0));
    }
    if(o->collidetype == CSHAPE_ELLIPSE) return ellipsecollide(d, dir, o->pos, vec(0, 0, 0), o->yaw, o->xradius, o->yradius, o->aboveeye, o->eyeheight);
    return ellipserectcollide(d, dir, o->pos, vec(0, 0, 0), o->yaw, o->xradius, o->yradius, o->aboveeye, o->eyeheight);
}

bool plcollide(physent *d, const vec &dir)
{
    // Cameras pass through dynamic entities, and so does a body that is not alive.
    if(d->type == DYN_CAMERA || d->state != ES_ALIVE) return true;
    loopdynentcache(x, y, d->pos, d->radius)
    {
        const vector<physent *> &dynents = checkdynentcache(x, y);
        loopi(dynents.length())
        {
            physent *o = dynents[i];
            // The summed radii discard far bodies before the costlier shape test; the list may
            // also hold bodies that have since moved away.
            if(o == d || d->pos.reject(o->pos, d->radius + o->radius)) continue;
            if(!plcollide(d, dir, o))
            {
                // The first body found to block ends the search; it need not be the nearest one.
                hitplayer = o;
                game::dynentcollide(d, o, wall);
                return false;
            }
        }
    }
    return true;
}

bool overlapsdynent(const vec &o, float radius)
{
    loopdynentcache(x, y, o, radius)
    {
        const vector<physent *> &dynents = checkdynentcache(x, y);
        loopi(dynents.length())
        {
            physent *d = dynents[i];
            // Measures from the point to the body's pos and takes the body as a ball of its
            // radius; its height plays no part.
            if(o.dist(d->pos) - d->radius < radius) return true;
        }
    }
    return false;
}

// Pushes d along dir until it leaves the space around o. Nothing happens when d is already outside
// that space or when dir is zero.
void avoidcollision(physent *d, const vec &dir, physent *o, float space)
{
    float rad = d->radius + o->radius;
    // The box of o is widened by the extents of d, so d itself can be treated as a point.
    vec bbmin(o->pos.x - rad, o->pos.y - rad, o->pos.z - o->eyeheight - d->aboveeye),
        bbmax(o->pos.x + rad, o->pos.y + rad, o->pos.z + o->aboveeye + d->eyeheight);
    bbmin.sub(space);
    bbmax.add(space);
    loopi(3) if(d->pos[i] <= bbmin[i] || d->pos[i] >= bbmax[i]) return;
    float mindist = 1e16f;
    // The nearest exit among the axes the direction moves along, in multiples of dir: with the
    // upper bound 10 units away and dir.x 0.5 the x axis gives 20. A zero dir leaves 1e16, which
    // the next line refuses.
    loopi(3) if(dir[i] != 0) mindist = min(mindist, ((dir[i] > 0 ? bbmax[i] : bbmin[i]) - d->pos[i]) / dir[i]);
    if(mindist >= 0.0f && mindist < 1e15f) d->pos.madd(dir, mindist);
}

// ---- map models ------------------------------------------------------------

// cosine and sine of 15-degree steps, exact where the true values are
static const vec2 &rotation(int k)
{
    // Entries run from 0 to 360 degrees inclusive, because rounding a yaw of 353 or more up to the
    // next step gives index 24.
    static vec2 rots[25];
    static bool made = false;
    if(!made)
    {
        loopi(25)
        {
            double a = i * 15 * M_PI / 180, v[2] = { cos(a), sin(a) };
            loopj(2)
            {
                double r = floor(v[j] * 2 + 0.5) / 2;
                // Computed values such as 6e-17 for the cosine of 90 degrees become exactly 0, so
                // a box turned by a quarter keeps exact extents.
                if(fabs(v[j] - r) < 1e-9) v[j] = r;
            }
            rots[i] = vec2(float(v[0]), float(v[1]));
        }
        // Entry 18 is 270 degrees, where the true cosine approaches zero from below; the snapping
        // above leaves a positive zero.
        rots[18].x = -0.0f;
        made = true;
    }
    return rots[k];
}

void rotatebb(vec &center, vec &radius, int yaw)
{
    // Brings the yaw into the table's range: -90 becomes 270, and -360 becomes 360, which is still
    // entry 24.
    if(yaw < 0) yaw = yaw % 360 + 360;
    else if(yaw > 359) yaw %= 360;
    // Rounds to the nearest 15 degrees: yaw 7 uses entry 0, yaw 8 entry 1.
    const vec2 &rot = rotation((yaw + 7) / 15);
    float c = rot.x, s = rot.y;
    center = vec(c * center.x - s * center.y, c * center.y + s * center.x, center.z);
    // Half sizes of the upright box that encloses the turned one. A box of 10 by 2 becomes 2 by 10
    // at 90 degrees and about 8.5 by 8.5 at 45.
    radius = vec(fabsf(c * radius.x) + fabsf(s * radius.y), fabsf(c * radius.y) + fabsf(s * radius.x), radius.z);
}

// Tests the body against the map models listed in one octree node. attr1 of the entity is its yaw
// and attr2 its model number; indices out of range, entities flagged as not colliding and models
// without collision are passed over.
bool mmcollide(physent *d, const vec &dir, octaentities &oc)
{
    const vector<extentity *> &ents = entities::getents();
    loopi(oc.mapmodels.length())
    {
        if(!ents.inrange(oc.mapmodels[i])) continue;
        extentity &e = *ents[oc.mapmodels[i]];
        if(e.flags & ENTFLAG_NOCOLLIDE) continue;
        model *m = loadmodel(NULL, e.attr2, false);
        if(!m || !m->collide) continue;
        // A zero radius marks a bounding box that has not been worked out yet. It is computed once
        // and kept in the model.
        if(m->bbradius.iszero()) m->calcbb(0, m->bbcenter, m->bbradius);
        // Copies, because the overrides and rotatebb below change them and the model's own box
        // must stay as it is.
        vec center = m->bbcenter, radius = vec(m->bbradius).add(m->bbextend);
        if(m->collideradius)
        {
            center.x = center.y = 0;
            radius.x = radius.y = m->collideradius;
        }
        // The shape then stands on the entity's origin: a height of 16 sets centre and half height
        // to 8 and spans z 0 to 16.
        if(m->collideheight) center.z = radius.z = m->collideheight / 2;
        // The same steps of 15 degrees as in rotatebb: 22 becomes 15, 23 becomes 30.
        int yaw = (e.attr1 + 7) / 15 * 15;
        switch(d->collidetype)
        {
            case CSHAPE_ORIENTED:
            {
                quat orient = mpr::yawrotation(float(yaw));
                vec bc = vec(e.o).add(center);
                if(m->ellipsecollide)
                {
                    mpr::ModelEllipse mdlvol = { bc, radius, orient };
                    if(!mprcollide(d, dir, mdlvol)) return false;
                }
                else
                {
                    mpr::ModelOBB mdlvol = { bc, radius, orient };
                    if(!mprcollide(d, dir, mdlvol)) return false;
                }
                break;
            }
            case CSHAPE_ELLIPSE:
                if(m->ellipsecollide ? !ellipsecollide(d, dir, e.o, center, float(yaw), radius.x, radius.y, radius.z, radius.z)
                                     : !ellipserectcollide(d, dir, e.o, center, float(yaw), radius.x, radius.y, radius.z, radius.z))
                    return false;
                break;
            default:
                // Upright boxes can't turn, so the model is replaced by the box enclosing it.
                // rotatebb rounds the yaw itself and therefore gets the raw attribute.
                rotatebb(center, radius, e.attr1);
                center.add(e.o);
                if(!rectcollide(d, dir, center, radius.x, radius.y, radius.z, radius.z)) return false;
                break;
        }
    }
    return true;
}

// ---- the world -------------------------------------------------------------

enum { CELL_SKIP = 0, CELL_PLAIN, CELL_SOLID };

// what a leaf is for this body, by its clip material
static inline int cellclass(const physent *d, const cube &c)
{
    uchar mat = cubematerial(c);
    switch(mat & MATF_CLIP)
    {
        // The material wins over the geometry: even a solid cube lets bodies through.
        case MAT_NOCLIP: return CELL_SKIP;
        // Stops types up to DYN_MOVABLE; the others are stopped only when the volume is glass. For
        // a body it does not stop, the cell is judged by its geometry after the switch.
        case MAT_CLIP: if(d->type <= DYN_MOVABLE || (mat & MATF_VOLUME) == MAT_GLASS) return CELL_SOLID; break;
        case MAT_GAMECLIP: if(d->type == DYN_MONSTER) return CELL_SOLID; break;
    }
    return isempty(c) ? CELL_SKIP : CELL_PLAIN;
}

// solid makes the cell count as a full block whatever its geometry, which clip materials need.
static bool cubecollide(physent *d, const vec &dir, float cutoff, cube &c, const ivec &co, int size, bool solid)
{
    bool solidlike = solid || isentirelysolid(c);
    switch(d->collidetype)
    {
        case CSHAPE_BOX:
            if(!solidlike) return fuzzycollideplanes<mpr::EntAABB>(d, dir, cutoff, c, co, size);
            // rectcollide knows no cutoff, so a test with a steepness limit has to go through the
            // face loop.
            if(cutoff > 0) return fuzzycollidesolid<mpr::EntAABB>(d, dir, cutoff, c, co, size);
            {
                int h = size / 2;
                // The obstacle's origin is the middle of the cell's floor, so it reaches size
                // upwards and nothing downwards.
                return rectcollide(d, dir, vec(float(co.x + h), float(co.y + h), float(co.z)), float(h), float(h), float(size), 0, solidfacemask(c));
            }
        case CSHAPE_ORIENTED:
            return solidlike ? cubecollidesolid<mpr::EntOBB>(d, dir, cutoff, c, co, size) : cubecollideplanes<mpr::EntOBB>(d, dir, cutoff, c, co, size);
        default:
            // Types up to DYN_MOVABLE take the cheaper face test; other bodies of this shape get
            // the exact one.
            if(d->type <= DYN_MOVABLE)
                return solidlike ? fuzzycollidesolid<mpr::EntCapsule>(d, dir, cutoff, c, co, size) : fuzzycollideplanes<mpr::EntCapsule>(d, dir, cutoff, c, co, size);
            return solidlike ? cubecollidesolid<mpr::EntCapsule>(d, dir, cutoff, c, co, size) : cubecollideplanes<mpr::EntCapsule>(d, dir, cutoff, c, co, size);
    }
}

// Inner nodes can carry entity lists as well as leaves, so this is called at all levels passed on
// the way down.
static inline bool cellmodelsclear(physent *d, const vec &dir, const cube &c)
{
    return !c.ext || !c.ext->ents || mmcollide(d, dir, *c.ext->ents);
}

static inline bool leafclear(physent *d, const vec &dir, float cutoff, cube &c, const ivec &co, int size)
{
    int cls = cellclass(d, c);
    return cls == CELL_SKIP || cubecollide(d, dir, cutoff, c, co, size, cls == CELL_SOLID);
}

static bool octacollide(physent *d, const vec &dir, float cutoff, const ivec &bo, const ivec &bs, cube *c, const ivec &cor, int size)
{
    ivec mid = ivec(cor).add(size);
    // One bit for each child, numbered x + 2y + 4z. The tests below clear the halves that the
    // body's box does not reach: a box wholly under the middle keeps 0x0F, the four lower
    // children.
    uchar cells = 0xFF;
    if(mid.z >= bo.z + bs.z) cells &= 0x0F;
    if(bo.z >= mid.z) cells &= 0xF0;
    if(bo.y >= mid.y) cells &= 0xCC;
    if(mid.y >= bo.y + bs.y) cells &= 0x33;
    if(bo.x >= mid.x) cells &= 0xAA;
    if(mid.x >= bo.x + bs.x) cells &= 0x55;
    loopi(8) if(cells & (1 << i))
    {
        cube &cc = c[i];
        if(!cellmodelsclear(d, dir, cc)) return false;
        ivec co(i, cor, size);
        // The search ends at the first child that blocks, in child order, so wall belongs to that
        // cell and not necessarily to the closest one.
        if(cc.children ? !octacollide(d, dir, cutoff, bo, bs, cc.children, co, size >> 1) : !leafclear(d, dir, cutoff, cc, co, size))
            return false;
    }
    return true;
}

static inline int octaindexat(const ivec &p, int scale)
{
    // Takes the bit at scale from the three coordinates: (5, 0, 9) at scale 3 gives 0, 0 and 1,
    // which is child 4.
    return ((p.x >> scale) & 1) | (((p.y >> scale) & 1) << 1) | (((p.z >> scale) & 1) << 2);
}

// True when the body may stand at its present pos; dir only decides which faces count as blocking.
// A zero dir asks whether the place is free at all. playercol adds the dynamic entities, which are
// tested only once the world is clear.
bool collide(physent *d, const vec &dir, float cutoff, bool playercol)
{
    // These results are shared by all collision calls, so a caller that still needs wall must copy
    // it before calling again.
    inside = false;
    hitplayer = NULL;
    wall = vec(0, 0, 0);
    // The box in whole units, rounded outwards. At x 10.5 with radius 4.1 the body covers 6.4 to
    // 14.6, and the box runs from 6 to 16.
    ivec bo(int(d->pos.x - d->radius), int(d->pos.y - d->radius), int(d->pos.z - d->eyeheight)),
         bs(int(d->radius * 2) + 2, int(d->radius * 2) + 2, int(d->eyeheight + d->aboveeye) + 2);
    // Holds the bits in which the two corners differ. If none is set at a scale or above it, both
    // corners lie in the same cell of that size.
    uint diff = uint(bo.x ^ (bo.x + bs.x)) | uint(bo.y ^ (bo.y + bs.y)) | uint(bo.z ^ (bo.z + bs.z));
    int scale = worldscale - 1;
    bool outside = false;
    // Coordinates beyond the world can't be used to index the tree, so such a box takes the full
    // walk from the root.
    loopi(3) if(bo[i] < 0 || bo[i] >= worldsize || bo[i] + bs[i] < 0 || bo[i] + bs[i] >= worldsize) outside = true;
    bool clear;
    // Also taken when the box straddles the middle of the world and no single child of the root
    // contains it.
    if(outside || diff >> scale) clear = octacollide(d, dir, cutoff, bo, bs, worldroot, ivec(0, 0, 0), worldsize >> 1);
    else
    {
        cube *c = &worldroot[octaindexat(bo, scale)];
        if(!cellmodelsclear(d, dir, *c)) return false;
        scale--;
        // Goes down as long as one child holds the whole box, which spares the upper levels of
        // octacollide. Models attached to the nodes passed are tested here, since octacollide
        // starts below them.
        while(c->children && !(diff & (1u << scale)))
        {
            c = &c->children[octaindexat(bo, scale)];
            if(!cellmodelsclear(d, dir, *c)) return false;
            scale--;
        }
        // c has an edge of 2 << scale at this point; clearing the bits below that gives its
        // origin.
        ivec co = ivec(bo).mask(~((2 << scale) - 1));
        clear = c->children ? octacollide(d, dir, cutoff, bo, bs, c->children, co, 1 << scale) : leafclear(d, dir, cutoff, *c, co, 2 << scale);
    }
    if(!clear) return false;
    return !playercol || plcollide(d, dir);
}

// ---- rays ------------------------------------------------------------------

vec hitsurface(0, 0, 0);
// Number and face of the entity a ray met; map models report face 0. raycube does not reset them,
// so a caller has to do so before the cast, as rayent does.
int hitent = -1, hitorient = 0;
float hitentdist = 0;

static inline vec rayinverse(const vec &ray)
{
    // A zero component gets a large finite inverse, because an infinite one multiplied by a zero
    // distance would give NaN.
    return vec(ray.x ? 1 / ray.x : 1e16f, ray.y ? 1 / ray.y : 1e16f, ray.z ? 1 / ray.z : 1e16f);
}

// Moves v onto the world cube along the ray when it starts outside; false
// when the ray misses the world.
static bool raytoworld(vec &v, const vec &ray, const vec &invray, float &dist)
{
    dist = 0;
    if(v.x >= 0 && v.y >= 0 && v.z >= 0 && v.x < worldsize && v.y < worldsize && v.z < worldsize) return true;
    float enter = 0, exit = 1e16f;
    loopi(3)
    {
        if(v[i] < 0 || v[i] >= worldsize)
        {
            // never reaching the world along this axis is a miss, however the
            // huge inverse of a zero component rounds
            if(!ray[i]) return false;
            // Distance to the near world face on this axis. A negative value means the ray heads
            // away from the world.
            float f = ((ray[i] > 0 ? 0 : worldsize) - v[i]) * invray[i];
            if(f < 0) return false;
            // The extra 0.1 puts the point inside rather than on the border: from x -10 along +x,
            // f is 10 and the walk starts at x 0.1.
            enter = max(enter, f + 0.1f);
        }
        exit = min(exit, ((ray[i] < 0 ? 0 : worldsize) - v[i]) * invray[i]);
    }
    // The ray would leave the world on one axis before it has entered on another.
    if(enter > exit) return false;
    v.add(vec(ray).mul(enter));
    dist = enter;
    return true;
}

// The ray from v against a cell's clip planes and box: false when it misses,
// else the entry parameter (negative inside) and what it entered through: a
// plane index, 12 + axis for a box face, -1 for nothing.
static bool raycellintersect(const clipplanes &p, const vec &v, const vec &ray, const vec &invray, float &enterdist, int &entered)
{
    // Narrows the stretch of ray inside the solid plane by plane; once entry lies beyond exit the
    // ray misses.
    float enter = -1e16f, exit = 1e16f;
    entered = -1;
    loopi(p.size)
    {
        // a tells how the ray runs against the plane, entering when negative and leaving when
        // positive; b is the height of the start above it. A parallel ray starting outside the
        // plane can't hit.
        float a = ray.dot(p.p[i]), b = p.p[i].dist(v);
        if(a < 0)
        {
            float f = b / -a;
            if(f > enter) { enter = f; entered = i; }
        }
        else if(a > 0) exit = min(exit, b / -a);
        else if(b > 0) return false;
        if(enter > exit) return false;
    }
    loopi(3)
    {
        float lo = p.o[i] - p.r[i], hi = p.o[i] + p.r[i];
        if(ray[i])
        {
            float f1 = (lo - v[i]) * invray[i], f2 = (hi - v[i]) * invray[i];
            // For a ray running downwards on the axis the high face comes first, so the two
            // distances change places.
            if(ray[i] < 0) swap(f1, f2);
            if(f1 > enter) { enter = f1; entered = 12 + i; }
            exit = min(exit, f2);
        }
        else if(v[i] < lo || v[i] > hi) return false;
        if(enter > exit) return false;
    }
    // The whole solid lies behind the start. With only the entry negative, the start is inside and
    // the negative value is passed on.
    if(exit < 0) return false;
    enterdist = enter;
    return true;
}

static inline int rayoctastep(const ivec &p, int scale)
{
    return ((p.x >> scale) & 1) | (((p.y >> scale) & 1) << 1) | (((p.z >> scale) & 1) << 2);
}

// Steps past the far face of the leaf at co of edge 1 << scale; ties go to
// x, then y, then z. Returns the axis crossed.
static inline int raystep(vec &v, float &dist, const vec &ray, const vec &invray, const ivec &co, int scale)
{
    // a zero component has the positive inverse, so its far face is the upper one
    float f[3];
    // Distances along the ray to the far faces of the leaf. In a leaf from 0 to 8, x 5 with ray.x
    // 1 gives 3.
    loopi(3) f[i] = (co[i] + (ray[i] >= 0 ? 1 << scale : 0) - v[i]) * invray[i];
    int axis = f[0] <= f[1] && f[0] <= f[2] ? 0 : (f[1] <= f[2] ? 1 : 2);
    // The overshoot carries the point into the next cell, in that example to x 8.1, where its
    // integer coordinates name the neighbour.
    float step = f[axis] + 0.1f;
    v.add(vec(ray).mul(step));
    dist += step;
    // From a point on the face itself, a component too small for the overshoot
    // to move it in floats (a view stopped straight down on a node boundary)
    // would leave the point in this cell and end the walk: put it just past.
    if(ray[axis] < 0)
    {
        float face = float(co[axis]);
        // The largest float below the face truncates into the lower neighbour. The upper face
        // needs no such step, since its own coordinate already belongs to the next cell.
        if(v[axis] >= face) v[axis] = nextafterf(face, -1);
    }
    else if(ray[axis] > 0)
    {
        float face = float(co[axis] + (1 << scale));
        if(v[axis] < face) v[axis] = face;
    }
    return axis;
}

// a point the walk stands on must index the octree
static inline bool rayinworld(const vec &v)
{
    return v.x >= 0 && v.y >= 0 && v.z >= 0 && v.x < worldsize && v.y < worldsize && v.z < worldsize;
}

// After a step: the scale of the block to descend from again, or -1 when
// the ray left the world or did not get out of the leaf. A component too
// small to invert can step to an infinite point, which has left too.
static inline int rayclimb(const vec &v, const ivec &co, int scale)
{
    if(!rayinworld(v)) return -1;
    // Bits in which the new cell differs from the old leaf's origin. The highest of them shows how
    // far up the two share a block.
    uint diff = (uint(int(v.x)) ^ uint(co.x)) | (uint(int(v.y)) ^ uint(co.y)) | (uint(int(v.z)) ^ uint(co.z));
    if(diff >= uint(worldsize) || !(diff >> scale)) return -1;
    // From a leaf at x 4 of scale 2 to x 8 the difference is 12, with bit 3 on top, so 4 is
    // returned and the walk resumes in the block of edge 16.
    int bit = scale;
    while(diff >> (bit + 1)) bit++;
    return bit + 1;
}

// Neighbouring nodes can list the same entity; one that was in the list tested just before needs
// no second test.
static inline bool testedlast(const vector<int> *last, int id) { return last && last->find(id) >= 0; }

// the map models of one entity list that a ray meets, nearest first wins
static void raymapmodels(const octaentities &oe, const octaentities *last, const vec &o, const vec &ray, float radius, int mode,
                         const extentity *t, float &dent, bool record)
{
    const vector<extentity *> &ents = entities::getents();
    loopi(oe.mapmodels.length())
    {
        int id = oe.mapmodels[i];
        if(!ents.inrange(id) || testedlast(last ? &last->mapmodels : NULL, id)) continue;
        const extentity &e = *ents[id];
        if(!e.inoctanode || &e == t) continue;
        float d;
        // Only hits in front of the origin and nearer than the best so far count. Shadow rays pass
        // record as false, which leaves the globals of the last pick untouched.
        if(mmintersect(e, o, ray, radius > 0 ? radius : 0, mode, d) && d > 0 && d < dent)
        {
            dent = d;
            if(record) { hitentdist = d; hitent = id; hitorient = 0; }
        }
    }
}

// Tests selection boxes instead of models and also records which face was hit. Unlike raymapmodels
// it writes the hit globals without being asked.
static void rayentboxes(const vector<int> &ids, const vector<int> *last, const vec &o, const vec &ray, const extentity *t, float &dent)
{
    const vector<extentity *> &ents = entities::getents();
    loopi(ids.length())
    {
        int id = ids[i];
        if(!ents.inrange(id) || testedlast(last, id)) continue;
        extentity &e = *ents[id];
        if(!e.inoctanode || &e == t) continue;
        vec eo, es;
        entselectionbox(e, eo, es);
        float d;
        int orient;
        if(rayrectintersect(eo, es, o, ray, d, orient) && d > 0 && d < dent)
        {
            dent = d;
            hitentdist = d;
            hitent = id;
            hitorient = orient;
        }
    }
}

static inline vec axisnormal(int axis, const vec &ray)
{
    vec n(0, 0, 0);
    // The face crossed looks back at the ray: moving along +x gives the normal (-1, 0, 0).
    n[axis] = ray[axis] > 0 ? -1 : 1;
    return n;
}

// levels is indexed by scale from 0 up to worldscale, so worldscale has to stay below this.
enum { MAXRAYLEVELS = 20 };

// What the octree walks of ray casts and shadow rays share: the point and
// distance reached, and the block of every level above the current leaf, so
// that the next leaf is found from the lowest common block.
struct raywalk
{
    // v is the point the walk has reached and dist its distance from the origin of the ray.
    vec v, invray;
    float dist;
    // levels[s] is the array of eight cubes that make up the current block of edge 1 << s.
    cube *levels[MAXRAYLEVELS];
    // Scale of the block to descend from; after descend it is the scale of the leaf found.
    int lshift;
    // The list tested last. The callbacks given to descend have to update it, or lists would be
    // tested again.
    const octaentities *lastents;

    // false when the ray misses the world
    bool start(const vec &o, const vec &ray)
    {
        v = o;
        invray = rayinverse(ray);
        // The root counts as the block of scale worldscale, which is where the first descend
        // begins. Call start before descend, and don't walk on if it returns false.
        levels[worldscale] = worldroot;
        lshift = worldscale;
        lastents = NULL;
        return raytoworld(v, ray, invray, dist);
    }

    // Down to the leaf holding p; each entity list met that is not the one
    // tested last goes to onents, which ends the walk (null) by returning true.
    template<class F> cube *descend(const ivec &p, F onents)
    {
        cube *lc = levels[lshift];
        for(;;)
        {
            lshift--;
            lc += rayoctastep(p, lshift);
            if(lc->ext && lc->ext->ents && lc->ext->ents != lastents)
            {
                if(onents(*lc->ext->ents)) return NULL;
            }
            if(!lc->children) return lc;
            lc = lc->children;
            // Remembering the block at its scale lets a later descend restart here after rayclimb
            // instead of at the root.
            levels[lshift] = lc;
        }
    }
};

// Distance along ray to the first thing that stops it. With a positive radius a miss returns at
// most that radius; without one it returns -1, or the distance at which the walk left the world.
float raycube(const vec &o, const vec &ray, float radius, int mode, int size, extentity *t)
{
    if(ray.iszero()) return 0;
    raywalk w;
    if(!w.start(o, ray)) return radius > 0 ? radius : -1;
    // Distance of the nearest entity hit, and a switch as well: the callback works only while it
    // is above 1e15. Starting at 1e14 turns entity tests off, and so does any real hit, after
    // which later lists are left alone.
    float dent = mode & RAY_ENTITIES ? 1e16f : 1e14f;
    int entered = -1;
    for(;;)
    {
        if(!rayinworld(w.v)) return min(dent, radius > 0 ? radius : w.dist);
        ivec p(int(w.v.x), int(w.v.y), int(w.v.z));
        cube *lc = w.descend(p, [&](const octaentities &oe)
        {
            if(dent <= 1e15f) return false;
            if((mode & (RAY_ENTITIES | RAY_MODELS)) == (RAY_ENTITIES | RAY_MODELS))
            {
                dent = 1e16f;
                raymapmodels(oe, w.lastents, o, ray, radius, mode, t, dent, true);
            }
            if((mode & (RAY_ENTITIES | RAY_ENTBOXES)) == (RAY_ENTITIES | RAY_ENTBOXES))
            {
                rayentboxes(oe.other, w.lastents ? &w.lastents->other : NULL, o, ray, t, dent);
                rayentboxes(oe.mapmodels, w.lastents ? &w.lastents->mapmodels : NULL, o, ray, t, dent);
            }
            // Both kinds of test compare with the previous list, so it may be replaced only after
            // they are done.
            w.lastents = &oe;
            // A shadow ray needs to know only that something is in the way, so any entity hit ends
            // it; other rays go on to see whether geometry is closer.
            return dent < 1e15f && (mode & RAY_SHADOW);
        });
        if(!lc) return min(w.dist, dent);
        cube &c = *lc;
        int lsize = 1 << w.lshift;
        ivec co = ivec(p).mask(~(lsize - 1));
        uchar mat = cubematerial(c);
        // With RAY_SKIPFIRST the cell the ray starts in can't stop it. A ray that began outside
        // the world has a positive distance already, and its first cell counts.
        if(!(mode & RAY_SKIPFIRST) || w.dist > 0)
        {
            // Reasons to stop at the cell's border: glass when clipping, any material when
            // editing, a filled cell of the size asked for, a solid cube, or an entity hit that
            // the walk has passed.
            if(((mode & RAY_CLIPMAT) && (mat & MATF_VOLUME) == MAT_GLASS) ||
               ((mode & RAY_EDITMAT) && mat != MAT_AIR) ||
               (!(mode & RAY_PASS) && lsize == size && !isempty(c)) ||
               isentirelysolid(c) ||
               w.dist > dent)
            {
                // The axis crossed last gives the face. In the first cell nothing has been crossed
                // and hitsurface keeps its value, which is why rayfloor sets it beforehand.
                if(entered >= 0) hitsurface = axisnormal(entered, ray);
                return min(dent, w.dist);
            }
        }
        if(!isempty(c))
        {
            const clipplanes &cp = getclipplanes(c, co, lsize);
            float f;
            int face;
            if(raycellintersect(cp, w.v, ray, w.invray, f, face))
            {
                // f counts from the current point, so the distance walked is added. The result
                // lies 0.1 past the surface, and a start inside the solid gives no negative step.
                float hit = w.dist + max(f + 0.1f, 0.0f);
                if(!(mode & RAY_SKIPFIRST) || hit > 0)
                {
                    if(face >= 12) hitsurface = axisnormal(face - 12, ray);
                    else if(face >= 0) hitsurface = vec(cp.p[face]);
                    return min(dent, hit);
                }
            }
        }
        // Empty space and missed cells are left through the far face; entered remembers the axis
        // for the next cell's normal.
        entered = raystep(w.v, w.dist, ray, w.invray, co, w.lshift);
        if(radius > 0 && w.dist >= radius) return min(dent, w.dist);
        w.lshift = rayclimb(w.v, co, w.lshift);
        if(w.lshift < 0) return min(dent, radius > 0 ? radius : w.dist);
    }
}

float raycubepos(const vec &o, const vec &ray, vec &hitpos, float radius, int mode, int size)
{
    float dist = raycube(o, ray, radius, mode, size);
    // The last step may overshoot the limit, and hitpos must not lie beyond it. A result of -1 is
    // a miss, for which hitpos has no meaning.
    if(radius > 0 && dist >= radius) dist = radius;
    hitpos = vec(ray).mul(dist).add(o);
    return dist;
}

float rayfloor(const vec &o, vec &floor, int mode, float radius)
{
    if(o.z <= 0) return -1;
    // Default for a ray that starts within a solid cell, where raycube returns without choosing a
    // normal.
    hitsurface = vec(0, 0, 1);
    float dist = raycube(o, vec(0, 0, -1), radius, mode);
    // floor is written only for a hit within the radius; otherwise the caller's value stays.
    if(dist >= 0 && (radius <= 0 || dist < radius)) floor = hitsurface;
    return dist;
}

// nothing lies between a point and itself
bool raycubelos(const vec &o, const vec &dest, vec &hitpos)
{
    vec ray = vec(dest).sub(o);
    float mag = ray.magnitude();
    if(mag <= 0) { hitpos = o; return true; }
    // With a ray of unit length distances are in world units, and mag can serve as the radius.
    ray.div(mag);
    float dist = raycubepos(o, ray, hitpos, mag, RAY_CLIPMAT | RAY_ENTITIES | RAY_MODELS);
    // The destination is visible when the ray gets there without being stopped by geometry, glass
    // or a map model.
    return dist >= mag;
}

float rayent(const vec &o, const vec &ray, float radius, int mode, int size, int &orient, int &ent)
{
    hitent = -1;
    // The default matches a ray that runs its full radius without an entity, for which ent comes
    // out as -1.
    hitentdist = radius;
    float dist = raycube(o, ray, radius, mode, size);
    if((mode & (RAY_ENTITIES | RAY_ENTBOXES)) == (RAY_ENTITIES | RAY_ENTBOXES))
    {
        const vector<extentity *> &ents = entities::getents();
        float nearest = 1e16f;
        int nearestent = -1, nearestorient = 0;
        // Entities in outsideents get a pass of their own in addition to the octree walk, with the
        // same selection boxes.
        loopi(outsideents.length())
        {
            int id = outsideents[i];
            if(!ents.inrange(id) || !ents[id]->inoctanode) continue;
            vec eo, es;
            entselectionbox(*ents[id], eo, es);
            float d;
            int face;
            if(rayrectintersect(eo, es, o, ray, d, face) && d > 0 && d < nearest) { nearest = d; nearestent = id; nearestorient = face; }
        }
        if(nearestent >= 0)
        {
            hitent = nearestent;
            hitentdist = nearest;
            hitorient = nearestorient;
            if(nearest < 1e15f && (dist < 0 || dist > nearest)) dist = nearest;
        }
    }
    // Equal distances mean that the recorded entity is what ended the ray. When geometry is
    // nearer, dist is smaller and -1 is reported.
    if(dist == hitentdist) { orient = hitorient; ent = hitent; }
    else orient = ent = -1;
    return dist;
}

// ---- shadow rays -----------------------------------------------------------

// cube faces textured with slot 0 show the sky
enum { SKYSLOT = 0 };

ShadowRayCache *newshadowraycache() { return new ShadowRayCache; }

void freeshadowraycache(ShadowRayCache *&cache)
{
    delete cache;
    cache = NULL;
}

// The generation stamps entries, so a reset makes them all stale at once;
// only the first use of a generation number clears the memory.
void resetshadowraycache(ShadowRayCache *cache)
{
    // Version 0 is met on first use and again after the counter wraps. The entries are then zeroed
    // while the current version becomes 1, so no old entry can match.
    if(!cache->version++) memset((void *)cache->clipcache, 0, sizeof(cache->clipcache));
}

// Cube blocks are separate allocations: the address alone, counted in cube
// records, spreads the cubes of one block over neighbouring entries.
static inline clipplanes &shadowclipplanes(ShadowRayCache *cache, cube &c, const ivec &co, int size)
{
    // Cubes that share an entry replace each other, so the reference holds only until the next
    // lookup. The owner check below catches such a clash and builds the planes afresh.
    clipplanes &p = cache->clipcache[(uintptr_t(&c) / sizeof(cube)) % ShadowRayCache::SIZE];
    if(p.owner != &c || p.version != cache->version)
    {
        genclipplanes(c, co.x, co.y, co.z, size, p);
        p.owner = &c;
        p.version = cache->version;
    }
    return p;
}

// The same walk as raycube, but any blocker will do: a model hit ends it at once, nothing is
// written to the hit globals, and an unblocked ray returns radius or more.
static float shadowwalk(ShadowRayCache *cache, const vec &o, const vec &ray, float radius, int mode, extentity *t)
{
    raywalk w;
    if(!w.start(o, ray)) return radius > 0 ? radius : -1;
    float dent = mode & RAY_ENTITIES ? 1e16f : 1e14f;
    // The face through which the current leaf was entered. The starting value serves only a ray
    // that begins inside a filled leaf.
    int side = ORIENT_ZNEG;
    for(;;)
    {
        if(!rayinworld(w.v)) return radius;
        ivec p(int(w.v.x), int(w.v.y), int(w.v.z));
        cube *lc = w.descend(p, [&](const octaentities &oe)
        {
            if(dent <= 1e15f) return false;
            raymapmodels(oe, w.lastents, o, ray, radius, mode, t, dent, false);
            w.lastents = &oe;
            return dent < 1e15f;
        });
        if(!lc) return min(dent, w.dist);
        cube &c = *lc;
        int lsize = 1 << w.lshift;
        ivec co = ivec(p).mask(~(lsize - 1));
        // Cubes with alpha material let light through.
        if(!isempty(c) && !(cubematerial(c) & MAT_ALPHA))
        {
            // A sky face counts as open when RAY_SKIPSKY is set, so light reaches the point as if
            // nothing were there.
            if(isentirelysolid(c)) return (mode & RAY_SKIPSKY) && c.texture[side] == SKYSLOT ? radius : w.dist;
            // With no cache the planes come from the collision system's shared records.
            const clipplanes &cp = cache ? shadowclipplanes(cache, c, co, lsize) : getclipplanes(c, co, lsize);
            float f;
            int face;
            if(raycellintersect(cp, w.v, ray, w.invray, f, face))
            {
                // Faces are numbered 2 * axis, plus 1 for the high side: a ray going down enters a
                // box through its top, face 5. Slanted planes carry the cube side they belong to,
                // and without an entry face the side of the leaf is used.
                int orient = face >= 12 ? 2 * (face - 12) + (ray[face - 12] < 0 ? 1 : 0) : (face >= 0 ? cp.side[face] : side);
                if((mode & RAY_SKIPSKY) && c.texture[orient] == SKYSLOT) return radius;
                return w.dist + max(f + 0.1f, 0.0f);
            }
        }
        int axis = raystep(w.v, w.dist, ray, w.invray, co, w.lshift);
        // Moving along +x enters the next leaf through its low x face, number 0; moving along -x
        // through number 1.
        side = 2 * axis + (ray[axis] < 0 ? 1 : 0);
        // There is no unlimited mode as in raycube: with radius 0 the first step already ends the
        // walk.
        if(w.dist >= radius) return w.dist;
        w.lshift = rayclimb(w.v, co, w.lshift);
        if(w.lshift < 0) return radius;
    }
}

float shadowray(ShadowRayCache *cache, const vec &o, const vec &ray, float radius, int mode, extentity *t)
{
    return shadowwalk(cache, o, ray, radius, mode, t);
}

float shadowray(const vec &o, const vec &ray, float radius, int mode, extentity *t)
{
    return shadowwalk(NULL, o, ray, radius, mode, t);
}

// ---- collision response: moving, stepping, floors and sliding ---------------

static inline bool standing(const physent *d) { return d->physstate == MS_SLOPE || d->physstate == MS_FLOOR; }

// the rest of a sub-step follows the new velocity at the old speed ratio
void recalcdir(physent *d, const vec &oldvel, vec &dir)
{
    float speed = oldvel.magnitude();
    // Without speed there is no ratio to keep, and the division below would blow up; dir is left
    // alone.
    if(speed <= 1e-6f) return;
    float step = dir.magnitude();
    // step / speed is the time the movement stands for. At an old speed of 100 and a step of 0.5
    // it is 0.005, so a new speed of 60 leaves a step of 0.3.
    dir = vec(d->vel).add(d->falling).mul(step / speed);
}

// velocity onto a floor's plane, keeping its horizontal heading and losing
// the part k that ran into the floor
static void projectvel(vec &v, const vec &floor, float k)
{
    float m = v.squaredlen();
    // Solves v.dot(floor) = 0 for z with x and y kept, which puts the velocity into the floor's
    // plane.
    if(floor.z != 0) v.z = -(v.x * floor.x + v.y * floor.y) / floor.z;
    float len = v.magnitude();
    // The length left when the part k is removed at a right angle: (3, 0, -4) on level ground has
    // k = -4 and keeps sqrt(25 - 16) = 3. The max stops rounding from producing the root of a
    // negative number.
    if(len > 1e-6f) v.mul(sqrtf(max(m - k * k, 0.0f)) / len);
}

// Adapts velocity, falling and the rest of the step to a new floor. It reads d->floor as the old
// one, so landing, falling and trystepdown assign the new floor afterwards.
void switchfloor(physent *d, vec &dir, const vec &floor)
{
    // Ground flat enough to stand on ends the fall.
    if(floor.z >= FLOORZ) d->falling = vec(0, 0, 0);
    vec oldvel = vec(d->vel).add(d->falling);
    if(dir.dot(floor) >= 0)
    {
        // Moving off or along the new floor needs a change only if the body was following its old
        // floor, for instance over the crest of a ramp. From the air, or when already leaving the
        // old floor, the velocity stays.
        if(d->physstate < MS_SLIDE || fabsf(dir.dot(d->floor)) > 0.01f * dir.magnitude()) return;
        projectvel(d->vel, floor, min(d->vel.dot(floor), 0.0f));
    }
    else projectvel(d->vel, floor, d->vel.dot(floor));
    // Takes the part along the normal out of the fall, so that what is left runs along the
    // surface.
    d->falling.sub(vec(floor).mul(d->falling.dot(floor)));
    recalcdir(d, oldvel, dir);
}

void slideagainst(physent *d, vec &dir, const vec &obstacle, bool foundfloor, bool slidecollide)
{
    vec w(obstacle);
    // a floor-like obstacle is slid along as if it were upright
    if(foundfloor ? w.z > 0 : slidecollide)
    {
        // Without the vertical part the slide cannot turn level speed into a climb. A purely
        // vertical obstacle becomes zero here and must not be normalized.
        w.z = 0;
        if(!w.iszero()) w.normalize();
    }
    vec oldvel = vec(d->vel).add(d->falling);
    // Takes out the part along the normal: (3, 4, 0) against a wall facing (-1, 0, 0) becomes (0,
    // 4, 0).
    d->vel.sub(vec(w).mul(d->vel.dot(w)));
    d->falling.sub(vec(w).mul(d->falling.dot(w)));
    recalcdir(d, oldvel, dir);
}

// the floor taken after a climb
static void stepfloor(physent *d, vec &dir, const vec &floor)
{
    // Nothing to adapt while the body keeps to the same floor; a falling body still has to end its
    // fall.
    if(d->physstate != MS_FALL && d->floor == floor) return;
    d->timeinair = 0;
    d->floor = floor;
    switchfloor(d, dir, floor);
}

// Tries to climb over obstacle. On success pos has moved and true is returned; on failure pos is
// back where it was, and move goes on with sliding.
bool trystepup(physent *d, vec &dir, const vec &obstacle, float maxstep, const vec &floor)
{
    // For an upright or steep obstacle the stair lies straight into its face; for anything else
    // the movement itself gives the direction.
    vec old(d->pos), stairdir = obstacle.z >= 0 && obstacle.z < SLOPEZ ? vec(-obstacle.x, -obstacle.y, 0) : vec(dir.x, dir.y, 0);
    float stairlen = stairdir.magnitude();
    if(stairlen > 1e-6f) stairdir.mul(1 / stairlen);
    bool cansmooth = true;
    // A body already climbing has passed this check. Otherwise there must be room just ahead at
    // the full step height.
    if(d->physstate != MS_STEPUP)
    {
        d->pos = vec(old).add(vec(stairdir).mul(0.1f));
        d->pos.z += maxstep + 0.1f;
        // no room on top of the stair: climb straight up only when standing
        if(!collide(d))
        {
            d->pos = old;
            if(collide(d, vec(0, 0, -1), SLOPEZ)) return false;
            cansmooth = false;
        }
    }
    if(cansmooth)
    {
        // Probes along a rise of 45 degrees, maxstep forward and maxstep up, to learn how steep
        // the stairs are.
        vec checkdir = vec(stairdir.x, stairdir.y, 1).mul(maxstep);
        d->pos = vec(old).add(checkdir);
        float scale = 2;
        if(!collide(d, checkdir))
        {
            // Blocked, but not by anything walkable: this is a wall and not a stair.
            if(collide(d, vec(0, 0, -1), SLOPEZ))
            {
                d->pos = old;
                return false;
            }
            // A second probe further along the same line. Walkable ground there as well means that
            // the stairs keep rising one for one.
            d->pos.add(checkdir);
            if(!collide(d, vec(0, 0, -1), SLOPEZ)) scale = 1;
        }
        if(scale != 1)
        {
            // Otherwise looks behind, two steps back and one down. Ground there fits stairs that
            // rise one for two and keeps scale 2; without it the climb is 45 degrees.
            d->pos = vec(old.x - 2 * checkdir.x, old.y - 2 * checkdir.y, old.z - checkdir.z);
            scale = collide(d, vec(0, 0, -1), SLOPEZ) ? 1 : 2;
        }
        d->pos = old;
        vec smooth(dir.x, dir.y, 0);
        float magxy = smooth.magnitude();
        if(magxy > 1e-9f)
        {
            if(magxy > scale * dir.z)
            {
                smooth = vec(dir.x / magxy, dir.y / magxy, 1 / scale);
                // Same length as dir, but pointing up the stairs: (1, 0, 0) at scale 2 becomes
                // about (0.89, 0, 0.45), so climbing keeps the pace of walking.
                smooth.mul(dir.magnitude() / smooth.magnitude());
            }
            else smooth.z = dir.z;
            d->pos.add(smooth);
            d->pos.z += maxstep + 0.1f;
            // Tested a full step higher, because the smoothed path cuts through the edges of the
            // stairs. The body may therefore overlap a step while it is in MS_STEPUP.
            if(collide(d, smooth))
            {
                d->pos.z -= maxstep + 0.1f;
                stepfloor(d, dir, floor);
                d->physstate = MS_STEPUP;
                return true;
            }
        }
    }
    d->pos = old;
    // Fallback when the smooth climb is not possible: rise straight up by the length of the
    // movement.
    d->pos.z += dir.magnitude();
    if(collide(d, vec(0, 0, 1)))
    {
        stepfloor(d, dir, floor);
        // Only a climb with room on top enters the stepping state; a plain rise leaves physstate
        // as it was.
        if(cansmooth) d->physstate = MS_STEPUP;
        return true;
    }
    d->pos = old;
    return false;
}

// Follows stairs downwards on a line that falls z for every xy travelled. zmargin is put back to 0
// on the ways out, since later collision tests read it. With init only state, floor and velocity
// change, and pos stays.
bool trystepdown(physent *d, vec &dir, float step, float xy, float z, bool init)
{
    vec stepdir(dir.x, dir.y, 0);
    // With xy 4 and z 1 a level movement of 1 drops by 0.25. No level movement means no descent,
    // and the next line gives up.
    stepdir.z = -stepdir.magnitude2() * z / xy;
    if(!stepdir.z) return false;
    stepdir.normalize();
    vec old(d->pos);
    // Looks ahead to where the line has dropped one stair height, then one more below that. The
    // matching negative zmargin lets ground that reaches so far into the body still count.
    d->pos.add(vec(stepdir).mul(STAIRHEIGHT / fabsf(stepdir.z)));
    d->pos.z -= STAIRHEIGHT;
    d->zmargin = -STAIRHEIGHT;
    if(!collide(d, vec(0, 0, -1), SLOPEZ))
    {
        d->pos = vec(old).add(vec(stepdir).mul(step));
        d->zmargin = 0;
        if(collide(d, vec(0, 0, -1)))
        {
            // Normal of the descent line in the vertical plane of the movement: the up vector less
            // its part along stepdir. Stairs are thereby treated as a smooth ramp.
            vec descent = vec(-stepdir.z * stepdir.x, -stepdir.z * stepdir.y, 1 - stepdir.z * stepdir.z).normalize();
            if(d->physstate >= MS_SLOPE && d->floor != descent)
            {
                vec stepped(d->pos);
                d->pos.z -= 0.5f;
                d->zmargin = -0.5f;
                // still on its own floor: follow it instead of the descent
                if(!collide(d, stepdir) && wall == d->floor)
                {
                    d->pos = old;
                    if(!init)
                    {
                        d->pos.x += dir.x;
                        d->pos.y += dir.y;
                        if(dir.z <= 0 || !collide(d, dir)) d->pos.z += dir.z;
                    }
                    d->zmargin = 0;
                    d->physstate = MS_STEPDOWN;
                    d->timeinair = 0;
                    return true;
                }
                // The half-unit probe is undone, to the end of the step or, with init, to the
                // start.
                d->pos = init ? old : stepped;
                d->zmargin = 0;
            }
            else if(init) d->pos = old;
            // The old floor is still needed inside this call, so d->floor is replaced on the line
            // after.
            switchfloor(d, dir, descent);
            d->floor = descent;
            d->physstate = MS_STEPDOWN;
            d->timeinair = 0;
            return true;
        }
    }
    d->pos = old;
    d->zmargin = 0;
    return false;
}

bool trystepdown(physent *d, vec &dir, bool init)
{
    // Only a body that steers itself follows stairs; one that is pushed or thrown leaves the edge
    // and falls.
    if(!game::allowmove(d) || (!d->move && !d->strafe)) return false;
    vec old(d->pos);
    d->pos.z -= STAIRHEIGHT;
    d->zmargin = -STAIRHEIGHT;
    // There has to be walkable ground within one stair height below, or this is a drop and not a
    // stair.
    bool ground = !collide(d, vec(0, 0, -1), SLOPEZ);
    d->pos = old;
    d->zmargin = 0;
    if(!ground) return false;
    return trystepdown(d, dir, dir.magnitude(), 4, 1, init);
}

// Looks for ground after a move. The result tells whether the body can stand; floor may also be
// filled with a surface too steep for that, which falling uses. slide comes in as collided and
// says whether to slide along the obstacle.
bool findfloor(physent *d, bool collided, const vec &obstacle, bool &slide, vec &floor)
{
    bool found = false;
    vec moved(d->pos);
    // Lowered slightly so that a body resting on the ground overlaps it; pos is put back at the
    // end.
    d->pos.z -= 0.1f;
    // A body already on a slope or stepping down may stay on steeper ground than one that arrives
    // from elsewhere. That keeps it from flickering between standing and falling.
    if(!collide(d, vec(0, 0, -1), d->physstate == MS_SLOPE || d->physstate == MS_STEPDOWN ? SLOPEZ : FLOORZ))
    {
        floor = wall;
        found = true;
    }
    else if(collided && obstacle.z >= SLOPEZ)
    {
        // The obstacle itself is walkable: it is landed on and not slid along.
        floor = obstacle;
        found = true;
        slide = false;
    }
    else if(d->physstate == MS_STEPUP || d->physstate == MS_SLIDE)
    {
        // Climbing or sliding bodies accept any surface facing up as the floor, but stand on it
        // only when it is walkable.
        if(!collide(d, vec(0, 0, -1)) && wall.z > 0)
        {
            floor = wall;
            found = floor.z >= SLOPEZ;
        }
    }
    else if(d->physstate >= MS_SLOPE && d->floor.z < 1)
    {
        // On a tilted floor a probe straight down can miss the plane, so the body is first pressed
        // against its own floor, then downwards.
        if(!collide(d, vec(d->floor).neg(), 0.95f) || !collide(d, vec(0, 0, -1)))
        {
            floor = wall;
            found = floor.z >= SLOPEZ && floor.z < 1;
        }
    }
    // A flatter obstacle replaces the floor found. With no floor, walls and walkable obstacles are
    // slid along; the range between WALLZ and SLOPEZ is left to falling, which projects the
    // velocity onto it.
    if(collided && (!found || obstacle.z > floor.z))
    {
        floor = obstacle;
        slide = !found && (floor.z < WALLZ || floor.z >= SLOPEZ);
    }
    d->pos = moved;
    return found;
}

void landing(physent *d, vec &dir, const vec &floor, bool collided)
{
    // Comes before the assignment of d->floor below, because switchfloor compares with the old
    // floor.
    switchfloor(d, dir, floor);
    d->timeinair = 0;
    // A collision on stairs keeps the stepping state, so the climb or descent can go on in the
    // next sub-step.
    if(!collided || (d->physstate != MS_STEPUP && d->physstate != MS_STEPDOWN))
        d->physstate = floor.z >= FLOORZ ? MS_FLOOR : MS_SLOPE;
    d->floor = floor;
}

void falling(physent *d, vec &dir, const vec &floor)
{
    // Too steep to stand on, but it carries the body, so the time in the air is reset.
    if(floor.z > 0 && floor.z < SLOPEZ)
    {
        // Steeper surfaces were already handled by slideagainst in move.
        if(floor.z >= WALLZ) switchfloor(d, dir, floor);
        d->timeinair = 0;
        d->physstate = MS_SLIDE;
        d->floor = floor;
    }
    else if(d->physstate < MS_SLOPE || dir.dot(d->floor) > 0.01f * dir.magnitude() || (floor.z != 0 && floor.z != 1) || !trystepdown(d, dir, true))
        d->physstate = MS_FALL;
}

// Moves by dir, stepping over stairs where it can. False means that an obstacle stopped the
// sub-step: pos is unchanged, but velocity and dir have been turned along the obstacle, so
// moveplayer can try again with the same dir.
bool move(physent *d, vec &dir)
{
    vec old(d->pos);
    d->pos.add(dir);
    bool collided = false, slidecollide = false;
    vec obstacle(0, 0, 0);
    // monsters and movables must also be clear of the world whatever the direction
    if(collide(d, dir) && ((d->type != DYN_MONSTER && d->type != DYN_MOVABLE) || collide(d, vec(0, 0, 0), 0, false)))
    {
        // Still over the stairs it is climbing: goes on climbing instead of taking the plain move.
        if(d->physstate == MS_STEPUP && !collide(d, vec(0, 0, -1), SLOPEZ))
        {
            // Copied because the collision tests in trystepup overwrite wall.
            vec ground = wall;
            d->pos = old;
            if(trystepup(d, dir, vec(0, 0, 1), STAIRHEIGHT, ground)) return true;
            d->pos = vec(old).add(dir);
        }
        else if(d->physstate == MS_STEPDOWN && dir.dot(d->floor) <= 1e-6f)
        {
            // trystepdown starts from the old position; if it fails, the move already found clear
            // is put back.
            vec moved(d->pos);
            d->pos = old;
            if(trystepdown(d, dir)) return true;
            d->pos = moved;
        }
    }
    else
    {
        collided = true;
        obstacle = wall;
        // A player pressed against a floor or ceiling may also be stopped by something sideways.
        // That second surface is the one to step over or slide along.
        if(d->type == DYN_PLAYER && ((wall.z >= SLOPEZ && dir.z < 0) || (wall.z <= -SLOPEZ && dir.z > 0)) && (dir.x || dir.y) &&
           !collide(d, vec(dir.x, dir.y, 0)))
        {
            obstacle = wall;
            // Set when the sideways surface does not oppose the full movement; slideagainst then
            // treats it as upright.
            slidecollide = wall.dot(dir) >= 0;
        }
        // no climbing from the air or off steep ground
        d->pos = old;
        d->pos.z -= STAIRHEIGHT;
        d->zmargin = -STAIRHEIGHT;
        bool canstep = true;
        vec ground = d->floor;
        if(!standing(d))
        {
            // A body not on a slope or floor may climb only with walkable ground within a stair
            // height below, and unless it is already on stairs that ground must be as flat as
            // FLOORZ.
            if(collide(d, vec(0, 0, -1), SLOPEZ) || (d->physstate != MS_STEPUP && d->physstate != MS_STEPDOWN && wall.z < FLOORZ)) canstep = false;
            else ground = wall;
        }
        // zmargin and pos are put back before climbing, since trystepup does its own probing from
        // the real position.
        d->pos = old;
        d->zmargin = 0;
        if(canstep && trystepup(d, dir, obstacle, STAIRHEIGHT, ground)) return true;
    }
    vec floor(0, 0, 0);
    bool slide = collided, found = findfloor(d, collided, obstacle, slide, floor);
    if(slide)
    {
        slideagainst(d, dir, obstacle, found, slidecollide);
        d->blocked = true;
    }
    else if(!collided && floor.z > 0 && floor.z < WALLZ)
    {
        // Nothing was hit, but the body touches a surface almost as steep as a wall, and speed
        // into it has to go all the same.
        slideagainst(d, dir, floor, found, slidecollide);
        d->blocked = true;
    }
    if(found) landing(d, dir, floor, collided);
    else falling(d, dir, floor);
    return !collided;
}

// Finds the floor that belongs to the present physstate again by probing under the body. The state
// itself and pos stay as they are.
void updatephysstate(physent *d)
{
    if(d->physstate == MS_FALL) return;
    d->timeinair = 0;
    vec old(d->pos);
    switch(d->physstate)
    {
        case MS_SLOPE:
        case MS_FLOOR:
        case MS_STEPDOWN:
            d->pos.z -= 0.15f;
            // If nothing suitable is found the previous floor is kept.
            if(!collide(d, vec(0, 0, -1), d->physstate == MS_FLOOR ? FLOORZ : SLOPEZ)) d->floor = wall;
            break;
        case MS_STEPUP:
            // A climbing body can be a whole stair height above the step, so the probe reaches
            // that much deeper.
            d->pos.z -= STAIRHEIGHT + 0.15f;
            if(!collide(d, vec(0, 0, -1), SLOPEZ)) d->floor = wall;
            break;
        case MS_SLIDE:
            d->pos.z -= 0.15f;
            if(!collide(d, vec(0, 0, -1)) && wall.z < SLOPEZ) d->floor = wall;
            break;
    }
    // modifyvelocity divides by floor.z for a standing body, so a floor that does not face up is
    // replaced by level ground.
    if(d->physstate > MS_FALL && d->floor.z <= 0) d->floor = vec(0, 0, 1);
    d->pos = old;
}

// ---- movement step ----------------------------------------------------------

VAR(floatspeed, 10, 100, 1000);
VARP(maxroll, 0, 3, 20);
// Degrees of roll for a millisecond of strafing: a step of 5 ms tilts the view by 0.165 degrees,
// up to maxroll.
FVAR(straferoll, 0, 0.033f, 90);

static inline bool liquid(int mat) { mat &= MATF_VOLUME; return mat == MAT_WATER || mat == MAT_LAVA; }

// a damping factor per 20 ms, over a step of curtime ms
static inline float per20ms(float base, int curtime) { return float(pow(double(base), curtime / 20.0)); }

void modifyvelocity(physent *d, bool local, bool water, bool floating, int curtime)
{
    if(floating)
    {
        if(d->jumping)
        {
            d->jumping = false;
            // A body already rising faster than a jump keeps its speed.
            d->vel.z = max(d->vel.z, JUMPVEL);
        }
    }
    else if(d->physstate >= MS_SLOPE || water)
    {
        // inwater is updated only at the end of moveplayer, so this holds just for the step that
        // enters the water and cuts the speed to an eighth once.
        if(water && !d->inwater) d->vel.div(8);
        if(d->jumping)
        {
            d->jumping = false;
            d->vel.z = max(d->vel.z, JUMPVEL);
            // Leaping from water keeps only an eighth of the level speed.
            if(water) { d->vel.x *= 0.125f; d->vel.y *= 0.125f; }
            game::physicstrigger(d, local, 1, 0, 0);
        }
    }
    // Counts only falling time; moveplayer compares it with 800 ms when the body lands.
    if(!floating && d->physstate == MS_FALL) d->timeinair += curtime;

    vec m(0, 0, 0);
    bool allowed = game::allowmove(d);
    if(allowed && (d->move || d->strafe))
    {
        if(floating) vecfromyawpitch(d->yaw, d->pitch, d->move, d->strafe, m);
        else
        {
            // Looking up or down steers swimmers and cameras, while walkers move level whatever
            // the pitch.
            vecfromyawpitch(d->yaw, water || d->type == DYN_CAMERA ? d->pitch : 0, d->move, d->strafe, m);
            if(d->physstate >= MS_SLOPE)
            {
                // the rise that keeps the wish on the ground; a swimmer may rise off it
                float dz = -(m.x * d->floor.x + m.y * d->floor.y) / d->floor.z;
                m.z = water ? max(m.z, dz) : dz;
            }
        }
        // Makes diagonal movement no faster than straight movement.
        if(!m.iszero()) m.normalize();
    }
    vec target = vec(m).mul(d->maxspeed);
    if(d->type == DYN_PLAYER)
    {
        if(floating) { if(d == player) target.mul(floatspeed / 100.0f); }
        else if(!water && allowed) target.mul((d->move && !d->strafe ? 1.3f : 1.0f) * (d->physstate < MS_SLOPE ? 1.3f : 1.0f));
    }
    // The share of the gap to the target speed that remains after 20 ms: 0.95 in water, 5/6 on the
    // ground or floating, 29/30 in the air.
    float fric = water && !floating ? 0.95f : (floating || d->physstate >= MS_SLOPE ? 1 - 1.0f / 6 : 1 - 1.0f / 30);
    // Closes in on the target exponentially. On the ground, from 0 towards 100, 20 ms give 16.7.
    // Because the factor is a power of the time, four steps of 5 ms give the same as one of 20.
    d->vel.sub(target).mul(per20ms(fric, curtime)).add(target);
}

void modifygravity(physent *d, bool water, int curtime)
{
    float secs = curtime / 1000.0f;
    vec g(0, 0, 0);
    if(d->physstate == MS_FALL) g.z = -GRAVITY * secs;
    else if(d->floor.z > 0 && d->floor.z < FLOORZ)
    {
        // pulled down the slope
        g = vec(0, 0, -1).sub(vec(d->floor).mul(-d->floor.z));
        // Normalized, so the pull along a slope has full strength however gentle the slope is; the
        // damping below offsets it on flatter ground.
        g.normalize().mul(GRAVITY * secs);
    }
    if(water)
    {
        // a swimmer who steers does not sink
        if(!game::allowmove(d) || (!d->move && !d->strafe)) d->falling.add(g);
        // In water half of the falling speed is gone after 20 ms.
        d->falling.mul(per20ms(0.5f, curtime));
    }
    else
    {
        d->falling.add(g);
        if(d->physstate >= MS_SLOPE)
        {
            // Grip of the ground, from 0 at SLOPEZ to 1 on ground 0.367 flatter. At 1 a sixth of
            // the falling speed is lost in 20 ms; at 0 the body slides without damping.
            float c = clamp((d->floor.z - SLOPEZ) / 0.367f, 0.0f, 1.0f);
            d->falling.mul(per20ms(1 - c / 6, curtime));
        }
    }
}

// One fixed step of curtime ms: forces first, then the displacement, then collisions, then roll,
// water and death. The order matters, since falling and vel are both part of the displacement.
bool moveplayer(physent *d, int moveres, bool local, int curtime)
{
    // A point a quarter of the height below the top. With eyeheight 14 and aboveeye 1 it lies 2.75
    // under the eyes, so wading does not count as swimming.
    int material = lookupmaterial(vec(d->pos.x, d->pos.y, d->pos.z + (3 * d->aboveeye - d->eyeheight) / 4));
    bool water = liquid(material);
    bool floating = d->type == DYN_PLAYER && (d->state == ES_EDITING || d->state == ES_SPECTATOR);
    float secs = curtime / 1000.0f;
    if(!floating) modifygravity(d, water, curtime);
    modifyvelocity(d, local, water, floating, curtime);
    vec delta(d->vel);
    // Water halves steered movement; the sinking speed is added afterwards at full value.
    if(water && !floating) delta.mul(0.5f);
    delta.add(d->falling).mul(secs);
    d->blocked = false;
    if(floating)
    {
        if(d->physstate != MS_FLOAT)
        {
            d->physstate = MS_FLOAT;
            d->timeinair = 0;
            d->falling = vec(0, 0, 0);
        }
        // Editing and spectating players move without any collision test.
        d->pos.add(delta);
    }
    else
    {
        moveres = max(moveres, 1);
        // Short sub-steps keep a fast body from passing through thin geometry.
        delta.div(moveres);
        // Landing resets timeinair within move, so the time before it is saved for the check
        // below.
        int collisions = 0, timeinair = d->timeinair;
        // a sub-step that collides is tried again, at most four times a step
        loopi(moveres) if(!move(d, delta) && ++collisions <= 4) i--;
        if(timeinair > 800 && !d->timeinair && !water) game::physicstrigger(d, local, -1, 0, 0);
    }
    // Other bodies moved in the same frame read cells that may have been filled before this one
    // moved.
    if(d->state == ES_ALIVE) updatedynentcache(d);
    if(d->strafe)
    {
        d->roll -= float(d->strafe * curtime) * straferoll;
        d->roll = clamp(d->roll, float(-maxroll), float(maxroll));
    }
    else d->roll = d->roll / (sqrtf(float(curtime)) / 25 + 1);
    int volume = material & MATF_VOLUME;
    if(water)
    {
        // inwater still holds the old state, so the trigger fires once on entering and not on
        // later steps.
        if(!d->inwater) game::physicstrigger(d, local, 0, -1, volume);
        d->inwater = volume;
    }
    else if(d->inwater)
    {
        // out only once the middle of the body is out as well
        material = lookupmaterial(vec(d->pos.x, d->pos.y, d->pos.z + (d->aboveeye - d->eyeheight) / 2));
        if(liquid(material)) d->inwater = material & MATF_VOLUME;
        else
        {
            game::physicstrigger(d, local, 0, 1, d->inwater);
            d->inwater = 0;
        }
    }
    if(d->state == ES_ALIVE && (d->pos.z < 0 || (material & MAT_DEATH))) game::suicide(d);
    return true;
}

// ---- physics frame and fixed steps ------------------------------------------

int lastphysframe = 0, physframetime = 5, physsteps = 0;
// With 0 bodies are drawn at their latest step position, without smoothing.
VAR(physinterp, 0, 1, 1);

void physicsframe()
{
    int diff = lastmillis - lastphysframe;
    // The steps already taken reach the clock or beyond it, so this frame only draws.
    if(diff <= 0) physsteps = 0;
    else
    {
        // slow motion takes shorter steps
        physframetime = clamp(gamespeed / 20, 1, 5);
        // Rounds up, which keeps the simulation level with the clock or ahead of it: 12 ms at 5 ms
        // a step take 3 steps and end 3 ms ahead.
        physsteps = (diff + physframetime - 1) / physframetime;
        lastphysframe += physsteps * physframetime;
    }
    // Bodies move from frame to frame, so the cells are collected again.
    cleardynentcache();
}

// The simulation runs ahead of the clock; draw the body where it was at
// the clock's time, between its last two step positions.
void interppos(physent *d)
{
    d->pos = d->newpos;
    int ahead = lastphysframe - lastmillis;
    if(ahead <= 0 || !physinterp) return;
    // deltapos points from the newest position back to the one before. Being 3 ms ahead with steps
    // of 5 ms draws the body 0.6 of the way back; min keeps it from going back further than one
    // step.
    d->pos.add(vec(d->deltapos).mul(min(ahead, physframetime) / float(physframetime)));
}

void moveplayer(physent *d, int moveres, bool local)
{
    if(physsteps <= 0)
    {
        if(local) interppos(d);
        return;
    }
    // pos holds the interpolated place drawn last frame, so the simulation has to resume from
    // newpos.
    if(local) d->pos = d->newpos;
    loopi(physsteps - 1) moveplayer(d, moveres, local, physframetime);
    // Holds the position before the last step for a moment; subtracting newpos below turns it into
    // the offset that interppos uses.
    if(local) d->deltapos = d->pos;
    moveplayer(d, moveres, local, physframetime);
    if(local)
    {
        d->newpos = d->pos;
        d->deltapos.sub(d->newpos);
        interppos(d);
    }
}

// ---- movement commands and physics report -----------------------------------

// the newest key wins; letting go falls back to the opposite key if held
static void keymove(int down, bool &key, bool opposite, char &axis, int sign)
{
    key = down != 0;
    axis = char(key ? sign : (opposite ? -sign : 0));
}

// Of the four movement commands, two share an axis: forward and backward drive move, left and
// right drive strafe, with opposite signs.
ICOMMAND(forward, "D", (int *down), if(player) keymove(*down, player->keyforward, player->keybackward, player->move, 1));
ICOMMAND(backward, "D", (int *down), if(player) keymove(*down, player->keybackward, player->keyforward, player->move, -1));
ICOMMAND(left, "D", (int *down), if(player) keymove(*down, player->keyleft, player->keyright, player->strafe, 1));
ICOMMAND(right, "D", (int *down), if(player) keymove(*down, player->keyright, player->keyleft, player->strafe, -1));
// Only records the wish to jump. modifyvelocity acts on it once the body stands, swims or floats,
// and clears it then.
ICOMMAND(jump, "D", (int *down),
{
    if(!player) return;
    if(!*down) player->jumping = false;
    else if(game::canjump()) player->jumping = true;
});
ICOMMAND(attack, "D", (int *down), game::doattack(*down != 0));

// Indexed by physstate, so the order must follow the MS_ values.
static const char *const physstatenames[] = { "float", "fall", "slide", "slope", "floor", "step up", "step down", "bounce" };

static void physreport(const char *who, const physent *d)
{
    printf("PHYS(%s): %s, air %d, floor: (%f, %f, %f), vel: (%f, %f, %f), g: (%f, %f, %f)\n", who,
           d->physstate < ARRAY_LEN(physstatenames) ? physstatenames[d->physstate] : "?", d->timeinair,
           d->floor.x, d->floor.y, d->floor.z, d->vel.x, d->vel.y, d->vel.z, d->falling.x, d->falling.y, d->falling.z);
}

ICOMMAND(phystest, "", (),
{
    if(player) physreport("pl", player);
    if(camera1) physreport("cam", camera1);
    fflush(stdout);
});

// ---- bouncers, camera moves and placement -----------------------------------

bool bounce(physent *d, float secs, float elasticity, float waterfric)
{
    // made inside geometry
    if(d->physstate != MS_BOUNCE && !collide(d, vec(0, 0, 0), 0, false)) return true;
    int mat = lookupmaterial(vec(d->pos.x, d->pos.y, d->pos.z + (d->aboveeye - d->eyeheight) / 2));
    if(liquid(mat))
    {
        // In liquid a sixteenth of gravity acts and the speed decays; the max keeps a long step
        // from reversing the velocity.
        d->vel.z -= GRAVITY / 16 * secs;
        d->vel.mul(max(1.0f - secs / waterfric, 0.0f));
    }
    else d->vel.z -= GRAVITY * secs;
    vec old(d->pos);
    // After a bounce the second pass moves with the reflected velocity from the same start, so the
    // step is not lost. If that is blocked too, the body waits at its old place with the velocity
    // reflected twice.
    loopi(2)
    {
        vec dir = vec(d->vel).mul(secs);
        d->pos.add(dir);
        if(collide(d, dir))
        {
            // Overlapping without a wall to reflect from: turn back and lose speed by the
            // elasticity.
            if(inside)
            {
                d->pos = old;
                d->vel.mul(-elasticity);
            }
            break;
        }
        // A hit on another body is reported through the result, not bounced off.
        if(hitplayer) break;
        d->pos = old;
        vec n = wall;
        game::bounced(d, n);
        float c = n.dot(d->vel), speed = d->vel.magnitude();
        // c is negative when moving into the surface, so the loss is largest head on. With
        // elasticity 0.6 and speed 10 straight at the wall the factor is 1 - 0.4 = 0.6, leaving 6
        // towards it; the next line adds 12 away from it, which makes 6 outwards. A glancing hit
        // loses little.
        if(speed > 0) d->vel.mul(1 + (1 - elasticity) * c / speed);
        d->vel.sub(vec(n).mul(2 * elasticity * c));
    }
    if(d->physstate != MS_BOUNCE)
    {
        // The very first step led nowhere: reported as a hit when geometry holds the body, and
        // MS_BOUNCE is not set yet.
        if(d->pos == old) return !hitplayer;
        d->physstate = MS_BOUNCE;
    }
    return hitplayer != NULL;
}

bool bounce(physent *d, float elasticity, float waterfric)
{
    if(physsteps <= 0)
    {
        interppos(d);
        return false;
    }
    bool hit = false;
    float secs = physframetime / 1000.0f;
    d->pos = d->newpos;
    // The remaining steps are taken even after a hit, so the caller learns only that one happened
    // in this frame.
    loopi(physsteps - 1) if(bounce(d, secs, elasticity, waterfric)) hit = true;
    d->deltapos = d->pos;
    if(bounce(d, secs, elasticity, waterfric)) hit = true;
    d->newpos = d->pos;
    d->deltapos.sub(d->newpos);
    interppos(d);
    return hit;
}

bool movecamera(physent *d, const vec &dir, float dist, float stepdist)
{
    // Rounds up, so that no step is longer than stepdist: 10 units at 3 a step are 4 steps of 2.5.
    int steps = int(ceil(dist / stepdist));
    if(steps <= 0) return true;
    vec v = vec(dir).mul(dist / steps);
    loopi(steps)
    {
        vec old(d->pos);
        d->pos.add(v);
        // A zero direction refuses any overlap with the world; dynamic entities are left out.
        if(!collide(d, vec(0, 0, 0), 0, false))
        {
            d->pos = old;
            return false;
        }
    }
    return true;
}

static inline bool inworld(const vec &v)
{
    return v.x >= 0 && v.y >= 0 && v.z >= 0 && v.x < worldsize && v.y < worldsize && v.z < worldsize;
}

static physent &dropbody()
{
    // One body kept for all drops. droptofloor sets its position and size before use, so nothing
    // carries over that matters.
    static physent body;
    static bool made = false;
    if(!made)
    {
        body.type = DYN_CAMERA;
        body.collidetype = CSHAPE_BOX;
        body.vel = vec(0, 0, -1);
        made = true;
    }
    return body;
}

// Lowers o until a body of this size rests on something. o changes only when true is returned.
bool droptofloor(vec &o, float radius, float height)
{
    physent &d = dropbody();
    d.pos = o;
    if(!inworld(d.pos))
    {
        // above the world: drop from just under its ceiling
        if(d.pos.z < worldsize) return false;
        d.pos.z = worldsize - 0.001f;
        if(!inworld(d.pos)) return false;
    }
    // A single ray finds out cheaply that there is no ground at all, before the body is moved down
    // unit by unit.
    if(raycube(d.pos, vec(0.0001f, 0.0001f, -1), float(worldsize), RAY_CLIPMAT, 0, NULL) >= worldsize) return false;
    d.radius = d.xradius = d.yradius = d.aboveeye = radius;
    d.eyeheight = height;
    // True from movecamera means that the body fell the whole way unhindered, which is a failure
    // here; being stopped is the success.
    if(movecamera(&d, vec(0, 0, -1), float(worldsize), 1)) return false;
    o = d.pos;
    return true;
}

float dropheight(entity &e)
{
    switch(e.type)
    {
        case ET_MAPMODEL:
        case ET_PARTICLES:
            return 0;
        default:
            return e.type >= ET_GAMESPECIFIC ? entities::dropheight(e) : 4.0f;
    }
}

bool dropenttofloor(entity *e) { return droptofloor(e->o, 1.0f, dropheight(*e)); }

bool entinmap(dynent *d, bool avoidplayers)
{
    // The caller gives the position of the feet, while pos is at eye height. The raise remains
    // after a failure too.
    d->pos.z += d->eyeheight;
    vec orig = d->pos;
    loopi(100)
    {
        if(i)
        {
            // the spread grows with the attempt
            d->pos = orig;
            // Whole-number offsets of up to 2i on all three axes: at most 2 units on the second
            // attempt and 198 on the last.
            loopk(3) d->pos[k] += (rnd(21) - 10) * i / 5;
        }
        // collide also returns true for a body stuck inside geometry, so the flag has to be
        // checked as well.
        if(collide(d) && !inside)
        {
            // Interpolation starts afresh, or the body would be drawn sliding in from its former
            // place.
            d->newpos = d->pos;
            d->deltapos = vec(0, 0, 0);
            return true;
        }
        // the spawn search tries its next point rather than share this one
        if(avoidplayers && hitplayer) break;
    }
    // A spot taken by another body is a normal outcome of the spawn search and gives no warning.
    bool crowded = avoidplayers && hitplayer;
    d->pos = orig;
    d->newpos = orig;
    d->deltapos = vec(0, 0, 0);
    if(!crowded) conoutf(CONMSG_WARN, "can't find entity spawn spot! (%.1f, %.1f, %.1f)", d->pos.x, d->pos.y, d->pos.z);
    return false;
}

// ---- moving platforms -------------------------------------------------------

struct platforment
{
    physent *d;
    // Heads of two linked lists in the collisions array, as indices, -1 when empty: who stands on
    // this entity, and who would run into it when moved.
    int riders, pushers;
};

struct platformcollision
{
    platforment *ent;
    // An index instead of a pointer, since the array may be moved in memory while it grows.
    int next;
};

// Like mprcollide, true means clear, but wall and inside are left alone because only the yes or no
// matters.
template<class O> static bool platformtouch(physent *d, const O &obvol, const vec &dir)
{
    mpr::EntOBB entvol(d, 0);
    vec cp;
    if(!mpr::collide(entvol, obvol, NULL, NULL, &cp)) return true;
    vec wn = vec(cp).sub(obvol.center());
    return obvol.contactface(wn, dir.iszero() ? vec(wn).neg() : dir).iszero();
}

// margin lengthens o downwards, so a body hovering just above d still counts as resting on it.
bool platformcollide(physent *d, physent *o, const vec &dir, float margin)
{
    if(d->collidetype == CSHAPE_ELLIPSE)
    {
        if(o->collidetype == CSHAPE_ELLIPSE) return ellipsecollide(d, dir, o->pos, vec(0, 0, 0), o->yaw, o->xradius, o->yradius, o->aboveeye, o->eyeheight + margin);
        return ellipserectcollide(d, dir, o->pos, vec(0, 0, 0), o->yaw, o->xradius, o->yradius, o->aboveeye, o->eyeheight + margin);
    }
    if(o->collidetype == CSHAPE_ELLIPSE)
    {
        mpr::EntCylinder obvol = { o, margin };
        return platformtouch(d, obvol, dir);
    }
    return platformtouch(d, mpr::EntOBB(o, margin), dir);
}

static inline void carry(physent *d, const vec &dir)
{
    // Both positions shift together, so the offset between the drawn and the simulated place
    // survives the ride.
    d->pos.add(dir);
    d->newpos.add(dir);
    // Cells are divided by x and y only, so a purely vertical ride leaves the cache valid.
    if(dir.x || dir.y) updatedynentcache(d);
}

// the entities of a list that a work list does not hold yet
static inline void addlinked(vector<platforment *> &to, const vector<platformcollision> &collisions, int first)
{
    for(int n = first; n >= 0; n = collisions[n].next)
        if(to.find(collisions[n].ent) < 0) to.add(collisions[n].ent);
}

// Moves a platform by dir together with what stands on it. Contacts are collected first and bodies
// moved afterwards, so a refusal leaves all positions unchanged.
bool moveplatform(physent *p, const vec &dir)
{
    if(!inworld(p->newpos)) return false;
    vec oldpos(p->pos);
    p->pos = vec(p->newpos).add(dir);
    // a rising platform passes other entities; its riders are checked below
    bool clear = collide(p, dir, 0, dir.z <= 0);
    p->pos = oldpos;
    if(!clear) return false;

    static vector<platforment> ents;
    // These hold pointers into ents, which must not grow once they are being filled.
    static vector<platforment *> passengers, colliders;
    static vector<platformcollision> collisions;
    ents.setsize(0);
    float reach = p->radius + 10;
    loopdynentcache(x, y, p->pos, reach)
    {
        const vector<physent *> &dynents = checkdynentcache(x, y);
        loopi(dynents.length())
        {
            physent *d = dynents[i];
            // Only bodies whose feet are at or above the platform's top can be riders.
            if(d == p || p->pos.z + p->aboveeye > d->pos.z - d->eyeheight) continue;
            if(fabsf(p->pos.x - d->pos.x) > reach + d->radius || fabsf(p->pos.y - d->pos.y) > reach + d->radius) continue;
            bool known = false;
            // A body near a cell border shows up in several cells and must get one record only.
            loopj(ents.length()) if(ents[j].d == d) { known = true; break; }
            if(known) continue;
            platforment &e = ents.add();
            e.d = d;
            e.riders = e.pushers = -1;
        }
    }
    passengers.setsize(0);
    colliders.setsize(0);
    collisions.setsize(0);
    loopi(ents.length())
    {
        platforment &a = ents[i];
        // Riders are found by testing an upward move of the platform, with 0.2 units of tolerance.
        if(!platformcollide(p, a.d, vec(0, 0, 1), 0.2f)) passengers.add(&a);
        vec apos(a.d->pos);
        // Tests whether the world would stop this body if it were carried along; its pos is put
        // back afterwards.
        a.d->pos = vec(a.d->newpos).add(dir);
        if(!collide(a.d, dir, 0, false)) colliders.add(&a);
        a.d->pos = apos;
        loopj(ents.length())
        {
            platforment &b = ents[j];
            // a would be pushed into b, so if b can't move, a can't either. That is why a goes on
            // the list of b.
            if(!platformcollide(a.d, b.d, dir, 0))
            {
                platformcollision &c = collisions.add();
                c.ent = &a;
                c.next = b.pushers;
                b.pushers = collisions.length() - 1;
            }
            if(b.d->pos.z > a.d->pos.z && !platformcollide(a.d, b.d, vec(0, 0, 1), 0.2f))
            {
                platformcollision &c = collisions.add();
                c.ent = &b;
                c.next = a.riders;
                a.riders = collisions.length() - 1;
            }
        }
    }
    // what would be pushed into a blocked entity is blocked too
    loopi(colliders.length()) addlinked(colliders, collisions, colliders[i]->pushers);
    // A rising platform can't leave a blocked rider behind, since it would be lifted into it; one
    // such rider cancels the whole move.
    if(dir.z > 0)
    {
        // The list grows while it is walked, so riders of riders are reached too. Nobody is moved
        // until all of them have been checked.
        loopi(passengers.length())
        {
            platforment *e = passengers[i];
            if(colliders.find(e) >= 0) return false;
            addlinked(passengers, collisions, e->riders);
        }
        loopi(passengers.length()) carry(passengers[i]->d, dir);
    }
    else loopi(passengers.length())
    {
        platforment *e = passengers[i];
        // On a level or sinking platform a blocked rider simply stays behind, and so do those
        // known only as riding on it.
        if(colliders.find(e) >= 0) continue;
        carry(e->d, dir);
        addlinked(passengers, collisions, e->riders);
    }
    p->pos.add(dir);
    p->newpos.add(dir);
    if(dir.x || dir.y) updatedynentcache(p);
    return true;
}
