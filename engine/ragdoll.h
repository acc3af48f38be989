// Ragdolls: a small mass-spring body of vertices, triangles and joints that a
// skeletal model's configuration may define. Each dead entity drawn with it
// gets its own simulation (Verlet steps against the world), and the skeleton
// is posed from the body's triangles.
#ifndef BRIM_RAGDOLL_H
#define BRIM_RAGDOLL_H

#include "engine.h"

#ifndef loopv
#define loopv(v) loopi((v).length())
#define loopvj(v) loopj((v).length())
#endif

// a rotation as three rows
struct matrix3x3
{
    // The rows are the frame's axes, so row · v is the component of v along that axis.
    vec a, b, c;

    // Leaves the rows unset, so a frame must be assigned before it is read, as calctris does for a
    // new body.
    matrix3x3() {}
    matrix3x3(const vec &a, const vec &b, const vec &c) : a(a), b(b), c(c) {}
    // of a quaternion as given, not normalised
    explicit matrix3x3(const quat &q);

    // Any index other than 0 or 1 yields the last row; there is no range check.
    const vec &row(int i) const { return i == 0 ? a : (i == 1 ? b : c); }
    float at(int i, int j) const { return row(i)[j]; }
    // this = m × n
    void mul(const matrix3x3 &m, const matrix3x3 &n);
    // this = mᵀ × n
    void transposedmul(const matrix3x3 &m, const matrix3x3 &n);
    // this = m × nᵀ: element [i][j] is row i of m · row j of n
    void multransposed(const matrix3x3 &m, const matrix3x3 &n);
    // angle in [0, π] and unit axis; false when the axis is degenerate
    bool calcangleaxis(float &angle, vec &axis) const;
};

// a unit vector, or the fallback when v has no length, so that pressed-together
// points never give a non-finite frame
extern vec normalizeor(const vec &v, const vec &fallback);
// the orthonormal frame of a triangle: a along PQ, c its normal, b = c × a
extern matrix3x3 triframe(const vec &p, const vec &q, const vec &r);

// The definition shared by the bodies made from it. The lists refer to each other by plain index,
// so invalid must return null before setup runs, because setup indexes the tables without checks.
struct ragdollskel
{
    // The weight is filled by setupjoints: 1 over the number of joint slots that name this vertex,
    // or 0 when none does.
    struct vert { vec pos; float radius, weight; };
    struct tri { int vert[3]; bool shareverts(const tri &t) const; };
    // Lengths are in unscaled model units; constraindist divides the world distance by the body's
    // scale before comparing.
    struct distlimit { int vert[2]; float mindist, maxdist; };
    // The angle is in radians and is measured from the relative orientation held in middle, where
    // the turn counts as zero.
    struct rotlimit { int tri[2]; float maxangle; matrix3x3 middle; };
    // Here middle is not configuration: calcrotfriction rewrites it in each step that runs.
    struct rotfriction { int tri[2]; matrix3x3 middle; };
    // A vertex slot of -1 is unused. The weight turns the sum of the used vertices into their
    // mean, and orient maps model space into the triangle's frame around that mean.
    struct joint { int bone, tri, vert[3]; float weight; matrix3x4 orient; };
    struct reljoint { int bone, parent; };

    bool loaded, animjoints;
    int eye;
    vector<vert> verts;
    vector<tri> tris;
    vector<distlimit> distlimits;
    vector<rotlimit> rotlimits;
    vector<rotfriction> rotfrictions;
    vector<joint> joints;
    vector<reljoint> reljoints;

    ragdollskel() : loaded(false), animjoints(false), eye(-1) {}

    // the first index outside its table, or null when the definition is usable
    const char *invalid(int numbones) const;
    // Run before addreljoint, since it empties the reljoint list.
    void setupjoints();
    void setuprotfrictions();
    void setup();
    void addreljoint(int bone, int parent);
};

// One simulated body. It owns its vertex, frame and joint arrays and frees them in the destructor,
// so hold it by pointer and do not copy it. The skeleton is only referenced and must outlive it.
struct ragdolldata
{
    struct vert
    {
        // There is no stored velocity: pos minus oldpos is the movement of the last step. newpos
        // sums the positions proposed by constraints and weight counts them; both must be back at
        // zero before the next pass starts.
        vec oldpos, pos, newpos;
        float weight;
        bool collided;

        vert() : oldpos(0, 0, 0), pos(0, 0, 0), newpos(0, 0, 0), weight(0), collided(false) {}
    };

    ragdollskel *skel;
    // collidemillis is 0 while no stop is scheduled, otherwise the time after which the body
    // freezes. floating counts consecutive steps without contact, and lastmove is the time
    // simulated so far.
    int millis, collidemillis, collisions, floating, lastmove;
    // offset is added to the eye position to get the point the entity's position eases towards.
    vec offset, center;
    // timestep is the length in seconds of the previous step, needed to rescale movement when the
    // next one differs.
    float radius, timestep, scale;
    vert *verts;
    matrix3x3 *tris;
    matrix3x4 *animjoints, *reljoints;
    // Seeds the phase of each vertex's drift in liquid, so that bodies do not bob in unison.
    uint id;

    ragdolldata(ragdollskel *skel, float scale = 1);
    ~ragdolldata();

    void calcanimjoint(int i, const matrix3x4 &anim);
    void calctris();
    void calcboundsphere();
    // world placement through the part translation, scale and model matrix, start velocity, frames, sphere, eye offset
    void init(dynent *d, const glmatrixf &modelmatrix, const vec &translate);
    void move(dynent *pl, float ts);
    vec eyepos() const { return skel->eye >= 0 ? verts[skel->eye].pos : center; }

    // the turn of the second triangle against the first, less the middle: angle in [0, π] and axis; false when degenerate
    bool relativeturn(const int *tri, const matrix3x3 &middle, float &angle, vec &axis) const;
    void constraindist();
    void applyrotlimit(const ragdollskel::tri &t1, const ragdollskel::tri &t2, float angle, const vec &axis);
    void constrainrot();
    void calcrotfriction();
    void applyrotfriction(float ts);
    void updatepos();
    void constrain();
};

extern int ragdolltimestepmin, ragdolltimestepmax;

// false when the vertex at pos, moving by dir, hits the world; the surface normal is then in wall
extern bool collideragdollvert(const vec &pos, const vec &dir, float radius);
extern void moveragdoll(dynent *d);
extern void cleanragdoll(dynent *d);
// the body's bounding sphere for culling and lighting; false without a body
extern bool ragdollbounds(const dynent *d, vec &center, float &radius);
// when the body was made, 0 without one
extern int ragdollmillis(const dynent *d);

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

VAR(ragdolltimestepmin, 1, 5, 50);
// Upper bound of one step in milliseconds; longer frames are split into several steps.
VAR(ragdolltimestepmax, 1, 10, 50);
// The share of a joint's new turn that survives each ragdolltimestepmin milliseconds; 1 means no
// friction.
FVAR(ragdollrotfric, 0, 0.85f, 1);
// In revolutions per second: slower turns are undone completely, which brings limbs to rest.
FVAR(ragdollrotfricstop, 0, 0.1f, 1);
// Rounds of constraint solving per step. More rounds make the body stiffer, and each adds world
// collision tests.
VAR(ragdollconstrain, 1, 5, 100);
// The velocity factor approached as more vertices touch the world; ragdollairfric applies when
// none did.
FVAR(ragdollbodyfric, 0, 0.95f, 1);
FVAR(ragdollbodyfricscale, 0, 2, 10);
FVAR(ragdollwaterfric, 0, 0.85f, 1);
FVAR(ragdollgroundfric, 0, 0.8f, 1);
FVAR(ragdollairfric, 0, 0.996f, 1);
// Milliseconds from the first contact until the body freezes, unless it comes loose again before
// then.
VAR(ragdollexpireoffset, 0, 1500, 30000);
VAR(ragdollwaterexpireoffset, 0, 3000, 30000);
FVAR(ragdolleyesmooth, 0, 0.5f, 1);
VAR(ragdolleyesmoothmillis, 1, 250, 10000);

// ---- ragdolls ------------------------------------------------------------------

matrix3x3::matrix3x3(const quat &q)
{
    // Example: a quarter turn about z has z = w = 0.7071, which gives a = (0, -1, 0) and b = (1,
    // 0, 0), so the rows dotted with (1, 0, 0) give (0, 1, 0).
    float x = q.x, y = q.y, z = q.z, w = q.w;
    a = vec(1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y));
    b = vec(2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x));
    c = vec(2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y));
}

void matrix3x3::mul(const matrix3x3 &m, const matrix3x3 &n)
{
    // Built in a local, so that either operand may be this matrix itself.
    matrix3x3 r;
    loopi(3)
    {
        const vec &mr = m.row(i);
        vec &out = i == 0 ? r.a : (i == 1 ? r.b : r.c);
        out = vec(n.a).mul(mr.x).add(vec(n.b).mul(mr.y)).add(vec(n.c).mul(mr.z));
    }
    *this = r;
}

void matrix3x3::transposedmul(const matrix3x3 &m, const matrix3x3 &n)
{
    matrix3x3 r;
    loopi(3)
    {
        vec &out = i == 0 ? r.a : (i == 1 ? r.b : r.c);
        // Column i of m supplies the weights for the rows of n, which transposes m without storing
        // the transpose.
        out = vec(n.a).mul(m.a[i]).add(vec(n.b).mul(m.b[i])).add(vec(n.c).mul(m.c[i]));
    }
    *this = r;
}

void matrix3x3::multransposed(const matrix3x3 &m, const matrix3x3 &n)
{
    matrix3x3 r;
    loopi(3)
    {
        vec &out = i == 0 ? r.a : (i == 1 ? r.b : r.c);
        out = vec(m.row(i).dot(n.a), m.row(i).dot(n.b), m.row(i).dot(n.c));
    }
    *this = r;
}

bool matrix3x3::calcangleaxis(float &angle, vec &axis) const
{
    // The trace is 1 + 2cos(angle): 3 gives angle 0, and 1 gives a quarter turn. Rounding can push
    // the cosine just outside [-1, 1], where acosf would return nan, hence the clamp.
    angle = acosf(clamp((a.x + b.y + c.z - 1) * 0.5f, -1.0f, 1.0f));
    if(angle <= 0) { axis = vec(0, 0, 1); return true; }
    if(angle < float(M_PI))
    {
        // The differences across the diagonal form the axis times 2sin(angle), so dividing by the
        // length leaves a unit vector.
        axis = vec(c.y - b.z, a.z - c.x, b.x - a.y);
        float len = axis.magnitude();
        if(len <= 1e-9f) return false;
        axis.div(len);
        return true;
    }
    float r;
    // At a half turn the matrix is symmetric and those differences vanish, so the axis comes from
    // the diagonal. Starting with its largest entry keeps the divisor away from zero. For a half
    // turn about z the diagonal is (-1, -1, 1), r is 2 and the axis z is 1.
    if(a.x >= b.y && a.x >= c.z)
    {
        r = sqrtf(a.x + 1 - b.y - c.z);
        if(r <= 1e-9f) return false;
        axis = vec(r / 2, a.y / r, a.z / r);
    }
    else if(b.y >= c.z)
    {
        r = sqrtf(b.y + 1 - a.x - c.z);
        if(r <= 1e-9f) return false;
        axis = vec(a.y / r, r / 2, b.z / r);
    }
    else
    {
        r = sqrtf(c.z + 1 - a.x - b.y);
        if(r <= 1e-9f) return false;
        axis = vec(a.z / r, b.z / r, r / 2);
    }
    return true;
}

vec normalizeor(const vec &v, const vec &fallback)
{
    float len = v.magnitude();
    // A nan length fails both comparisons and an infinite one fails the second, so these take the
    // fallback too.
    return len > 1e-12f && len < 1e30f ? vec(v).div(len) : fallback;
}

matrix3x3 triframe(const vec &p, const vec &q, const vec &r)
{
    vec a = normalizeor(vec(q).sub(p), vec(1, 0, 0));
    // a normal that keeps a defined direction when the three points lie on a line
    vec side = vec(r).sub(p), c;
    c.cross(a, side);
    // A helper direction that is not nearly parallel to a, so the part of it at right angles to a
    // has a usable length. For a = (0, 0, 1) the helper is x and the fallback normal becomes (1,
    // 0, 0).
    vec perp = fabsf(a.z) < 0.9f ? vec(0, 0, 1) : vec(1, 0, 0);
    vec fallback = vec().cross(a, vec().cross(perp, a));
    c = normalizeor(c, normalizeor(fallback, vec(0, 1, 0)));
    vec b;
    b.cross(c, a);
    return matrix3x3(a, b, c);
}

bool ragdollskel::tri::shareverts(const tri &t) const
{
    loopi(3) loopj(3) if(vert[i] == t.vert[j]) return true;
    return false;
}

const char *ragdollskel::invalid(int numbones) const
{
    int nv = verts.length(), nt = tris.length();
    if(!nv) return "no vertices";
    // script numbers may read as inf or nan, which would spread to the entity's position
    loopv(verts) if(!isfinite(verts[i].pos.x) || !isfinite(verts[i].pos.y) || !isfinite(verts[i].pos.z) || !isfinite(verts[i].radius)) return "vertex position";
    loopv(distlimits) if(!isfinite(distlimits[i].mindist) || !isfinite(distlimits[i].maxdist)) return "distance limit";
    loopv(rotlimits)
    {
        const rotlimit &r = rotlimits[i];
        if(!isfinite(r.maxangle)) return "rotation limit angle";
        loopk(3) loopj(3) if(!isfinite(r.middle.at(k, j))) return "rotation limit orientation";
    }
    // An eye of -1 is valid and makes eyepos use the body's centre.
    if(eye < -1 || eye >= nv) return "eye vertex";
    loopv(tris)
    {
        const int *v = tris[i].vert;
        loopk(3) if(v[k] < 0 || v[k] >= nv) return "triangle vertex";
        // Two equal corners would leave the triangle without a plane, and its frame would come
        // from the fallbacks in triframe instead of the body's pose.
        if(v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) return "triangle with a repeated vertex";
    }
    loopv(joints)
    {
        const joint &j = joints[i];
        if(j.bone < 0 || j.bone >= numbones) return "joint bone";
        if(j.tri < 0 || j.tri >= nt) return "joint triangle";
        // -1 is accepted here because it marks an unused slot; the loops over joint vertices skip
        // negative values.
        loopk(3) if(j.vert[k] < -1 || j.vert[k] >= nv) return "joint vertex";
    }
    loopv(distlimits) loopk(2) if(distlimits[i].vert[k] < 0 || distlimits[i].vert[k] >= nv) return "distance limit vertex";
    loopv(rotlimits) loopk(2) if(rotlimits[i].tri[k] < 0 || rotlimits[i].tri[k] >= nt) return "rotation limit triangle";
    return NULL;
}

void ragdollskel::setupjoints()
{
    loopv(verts) verts[i].weight = 0;
    loopv(joints)
    {
        joint &j = joints[i];
        j.weight = 0;
        vec pos(0, 0, 0);
        loopk(3) if(j.vert[k] >= 0)
        {
            pos.add(verts[j.vert[k]].pos);
            j.weight++;
            verts[j.vert[k]].weight++;
        }
        // A joint without vertices keeps weight 0, which also leaves its mean position at the
        // origin. With two vertices the weight becomes 0.5.
        if(j.weight) j.weight = 1 / j.weight;
        pos.mul(j.weight);
        const tri &t = tris[j.tri];
        matrix3x3 m = triframe(verts[t.vert[0]].pos, verts[t.vert[1]].pos, verts[t.vert[2]].pos);
        // The fourth column is minus the mean position seen in the frame, so the mean itself maps
        // to zero.
        j.orient = matrix3x4(vec4(m.a.x, m.a.y, m.a.z, -m.a.dot(pos)), vec4(m.b.x, m.b.y, m.b.z, -m.b.dot(pos)), vec4(m.c.x, m.c.y, m.c.z, -m.c.dot(pos)));
    }
    loopv(verts) if(verts[i].weight) verts[i].weight = 1 / verts[i].weight;
    reljoints.setsize(0);
}

void ragdollskel::setuprotfrictions()
{
    rotfrictions.setsize(0);
    // Starting j above i lists each pair of touching triangles once and never pairs a triangle
    // with itself.
    loopv(tris) for(int j = i + 1; j < tris.length(); j++) if(tris[i].shareverts(tris[j]))
    {
        rotfriction &r = rotfrictions.add();
        r.tri[0] = i;
        r.tri[1] = j;
    }
}

void ragdollskel::setup()
{
    setupjoints();
    setuprotfrictions();
    loaded = true;
}

void ragdollskel::addreljoint(int bone, int parent)
{
    reljoint &r = reljoints.add();
    r.bone = bone;
    r.parent = parent;
}

ragdolldata::ragdolldata(ragdollskel *skel, float scale) : skel(skel), millis(lastmillis), collidemillis(0), collisions(0), floating(0), lastmove(lastmillis),
    offset(0, 0, 0), center(0, 0, 0), radius(0), timestep(0), scale(scale), animjoints(NULL), reljoints(NULL)
{
    static uint nextid = 0;
    id = ++nextid;
    verts = new vert[skel->verts.length()];
    tris = new matrix3x3[skel->tris.length()];
    if(skel->animjoints && skel->joints.length()) animjoints = new matrix3x4[skel->joints.length()];
    // Sized from the lists as they stand now, so the skeleton's joints and reljoints must be
    // complete before a body is made.
    if(skel->reljoints.length()) reljoints = new matrix3x4[skel->reljoints.length()];
}

ragdolldata::~ragdolldata()
{
    delete[] verts;
    delete[] tris;
    DELETEA(animjoints);
    DELETEA(reljoints);
}

// Combines the frame taken from the vertices with the bone's animated matrix. The vertices must
// already hold the pose that anim belongs to, since their current positions are read.
void ragdolldata::calcanimjoint(int i, const matrix3x4 &anim)
{
    if(!animjoints) return;
    const ragdollskel::joint &j = skel->joints[i];
    vec pos(0, 0, 0);
    loopk(3) if(j.vert[k] >= 0) pos.add(verts[j.vert[k]].pos);
    pos.mul(j.weight);
    const ragdollskel::tri &t = skel->tris[j.tri];
    matrix3x3 m = triframe(verts[t.vert[0]].pos, verts[t.vert[1]].pos, verts[t.vert[2]].pos);
    matrix3x4 g(vec4(m.a.x, m.a.y, m.a.z, -m.a.dot(pos)), vec4(m.b.x, m.b.y, m.b.z, -m.b.dot(pos)), vec4(m.c.x, m.c.y, m.c.z, -m.c.dot(pos)));
    animjoints[i].mul(g, anim);
}

void ragdolldata::calctris()
{
    loopv(skel->tris)
    {
        const ragdollskel::tri &t = skel->tris[i];
        tris[i] = triframe(verts[t.vert[0]].pos, verts[t.vert[1]].pos, verts[t.vert[2]].pos);
    }
}

// The centre is the mean of the vertices, so at least one is required, which invalid checks. The
// radius reaches the farthest vertex point and does not include the vertices' own radii.
void ragdolldata::calcboundsphere()
{
    int n = skel->verts.length();
    center = vec(0, 0, 0);
    loopi(n) center.add(verts[i].pos);
    center.div(n);
    radius = 0;
    loopi(n) radius = max(radius, verts[i].pos.dist(center));
}

// On entry the vertex positions must already be filled in model space; they are replaced by world
// positions here, so a second call would transform them twice.
void ragdolldata::init(dynent *d, const glmatrixf &modelmatrix, const vec &translate)
{
    float ts = ragdolltimestepmin / 1000.0f;
    vec vel = vec(d->vel).add(d->falling).mul(ts);
    loopv(skel->verts)
    {
        vert &v = verts[i];
        vec p = vec(v.pos).add(translate).mul(scale);
        modelmatrix.transform(p, v.pos);
        // Placing the old position one step behind gives the vertex the entity's velocity. At 100
        // units a second and a 5 ms step the gap is 0.5 units.
        v.oldpos = vec(v.pos).sub(vel);
    }
    timestep = ts;
    calctris();
    calcboundsphere();
    // Taken after calcboundsphere, because without an eye vertex eyepos returns the centre
    // computed there.
    offset = vec(d->pos).sub(eyepos());
    offset.z += (d->eyeheight + d->aboveeye) * 0.5f;
}

bool collideragdollvert(const vec &pos, const vec &dir, float radius)
{
    // One probe is created on first use and reused for later tests, so this must not run on two
    // threads at once.
    static physent *probe = NULL;
    if(!probe)
    {
        probe = new physent;
        probe->pos = vec(0, 0, 0);
        probe->type = DYN_BOUNCER;
        probe->collidetype = CSHAPE_BOX;
        probe->physstate = MS_FALL;
        probe->maxspeed = 100;
        probe->floor = vec(0, 0, 1);
        probe->radius = probe->eyeheight = probe->aboveeye = probe->xradius = probe->yradius = 1;
    }
    probe->pos = pos;
    // With equal extents above and below, the box is centred on the vertex.
    if(probe->radius != radius) probe->radius = probe->eyeheight = probe->aboveeye = probe->xradius = probe->yradius = radius;
    return collide(probe, dir, 0, false);
}

// Mirrors d at the plane with normal n, which must have unit length: (1, 0, -3) against (0, 0, 1)
// becomes (1, 0, 3).
static inline vec reflected(const vec &d, const vec &n) { return vec(d).sub(vec(n).mul(2 * d.dot(n))); }

// Only proposes positions; updatepos averages them and moves the vertices, so the order of the
// limits does not matter within a pass.
void ragdolldata::constraindist()
{
    loopv(skel->distlimits)
    {
        const ragdollskel::distlimit &l = skel->distlimits[i];
        vert &v1 = verts[l.vert[0]], &v2 = verts[l.vert[1]];
        vec dir = vec(v2.pos).sub(v1.pos);
        float dist = dir.magnitude() / scale, target;
        if(dist < l.mindist) target = l.mindist;
        else if(dist > l.maxdist) target = l.maxdist;
        else continue;
        // dir becomes half the wanted separation in world units. With scale 2, points 12 apart
        // measure 6; a maximum of 5 gives a half length of 5, so they are proposed 10 apart around
        // their midpoint.
        if(dist > 1e-4f) dir.mul(target * 0.5f / dist);
        else dir = vec(0, 0, target * 0.5f * scale);
        vec mid = vec(v1.pos).add(v2.pos).mul(0.5f);
        v1.newpos.add(vec(mid).sub(dir));
        v1.weight++;
        v2.newpos.add(vec(mid).add(dir));
        v2.weight++;
    }
}

// p turned by angle about the axis through m
static vec rotatedabout(const vec &p, const vec &m, const vec &axis, float angle)
{
    // Rodrigues' rotation formula, which holds only for a unit axis.
    vec d = vec(p).sub(m);
    float c = cosf(angle), s = sinf(angle);
    return vec(m).add(vec(d).mul(c)).add(vec().cross(axis, d).mul(s)).add(vec(axis).mul(axis.dot(d) * (1 - c)));
}

// Turns the triangles in opposite senses about their own centroids by angle in total. A negative
// angle reduces the turn that relativeturn measured.
void ragdolldata::applyrotlimit(const ragdollskel::tri &t1, const ragdollskel::tri &t2, float angle, const vec &axis)
{
    vec m1(0, 0, 0), m2(0, 0, 0);
    loopk(3) { m1.add(verts[t1.vert[k]].pos); m2.add(verts[t2.vert[k]].pos); }
    m1.div(3);
    m2.div(3);
    float w1 = 0, w2 = 0;
    loopk(3)
    {
        w1 += vec().cross(axis, vec(verts[t1.vert[k]].pos).sub(m1)).magnitude();
        w2 += vec().cross(axis, vec(verts[t2.vert[k]].pos).sub(m2)).magnitude();
    }
    // Each triangle's share follows the other's lever arm, so the one with the smaller arm turns
    // more. With w1 = 1, w2 = 3 and angle -0.4, the first turns by -0.3 and the second by 0.1. The
    // tiny addend avoids dividing by zero when all points lie on the axis.
    float k = angle / (w1 + w2 + 1e-9f);
    loopi(3)
    {
        vert &v1 = verts[t1.vert[i]], &v2 = verts[t2.vert[i]];
        v1.newpos.add(rotatedabout(v1.pos, m1, axis, k * w2));
        v1.weight++;
        v2.newpos.add(rotatedabout(v2.pos, m2, axis, -k * w1));
        v2.weight++;
    }
}

bool ragdolldata::relativeturn(const int *tri, const matrix3x3 &middle, float &angle, vec &axis) const
{
    // When middle equals the first frame times the transposed second, the product is the identity
    // and the angle is 0. It reads tris, so calctris must have run since the vertices last moved.
    matrix3x3 rel, rot;
    rel.mul(middle, tris[tri[1]]);
    rot.transposedmul(tris[tri[0]], rel);
    return rot.calcangleaxis(angle, axis);
}

void ragdolldata::constrainrot()
{
    loopv(skel->rotlimits)
    {
        const ragdollskel::rotlimit &r = skel->rotlimits[i];
        float angle;
        vec axis;
        if(!relativeturn(r.tri, r.middle, angle, axis)) continue;
        // Asks for the excess only: a limit of 0.5 and a turn of 0.8 pass -0.299, which aims just
        // past the limit at 0.501.
        if(angle > r.maxangle) applyrotlimit(skel->tris[r.tri[0]], skel->tris[r.tri[1]], r.maxangle - angle + 0.001f, axis);
    }
}

void ragdolldata::calcrotfriction()
{
    loopv(skel->rotfrictions)
    {
        // The result is written into the shared skeleton, so it belongs to this body only until
        // another one calls this. move must reach applyrotfriction before any other body is
        // stepped.
        ragdollskel::rotfriction &r = skel->rotfrictions[i];
        r.middle.multransposed(tris[r.tri[0]], tris[r.tri[1]]);
    }
}

void ragdolldata::applyrotfriction(float ts)
{
    // The vertices have moved since calcrotfriction, so new frames are needed to compare with the
    // stored turns.
    calctris();
    // With the defaults a 10 ms step gives a stop angle of about 0.0063 and f = 0.85² = 0.7225, so
    // larger turns lose about 28 percent.
    float stopangle = 2 * float(M_PI) * ts * ragdollrotfricstop, f = powf(ragdollrotfric, ts * 1000.0f / ragdolltimestepmin);
    loopv(skel->rotfrictions)
    {
        const ragdollskel::rotfriction &r = skel->rotfrictions[i];
        float angle;
        vec axis;
        if(!relativeturn(r.tri, r.middle, angle, axis)) continue;
        applyrotlimit(skel->tris[r.tri[0]], skel->tris[r.tri[1]], angle < stopangle ? -angle : -angle * (1 - f), axis);
    }
    loopv(skel->verts)
    {
        vert &v = verts[i];
        if(!v.weight) continue;
        // Moves without a collision test; the loop that follows in move tests the whole
        // displacement from oldpos.
        v.pos = v.newpos.div(v.weight);
        v.newpos = vec(0, 0, 0);
        v.weight = 0;
    }
}

// Applies the mean of the proposals to each vertex, or leaves it in place when the world blocks
// the way, then clears the sums for the next pass.
void ragdolldata::updatepos()
{
    loopv(skel->verts)
    {
        vert &v = verts[i];
        if(v.weight)
        {
            v.newpos.div(v.weight);
            if(collideragdollvert(v.newpos, vec(v.newpos).sub(v.pos), skel->verts[i].radius)) v.pos = v.newpos;
            else
            {
                vec dpos = vec(v.newpos).sub(v.oldpos);
                // Resets the old position so that the next step carries the vertex away from the
                // surface, and only if it was heading into it.
                if(dpos.dot(wall) < 0) v.oldpos = vec(v.pos).sub(reflected(dpos, wall));
                v.collided = true;
            }
        }
        v.newpos = vec(0, 0, 0);
        v.weight = 0;
    }
}

void ragdolldata::constrain()
{
    loopi(ragdollconstrain)
    {
        constraindist();
        updatepos();
        // constrainrot works on the frames, which the distance pass has just made out of date.
        calctris();
        constrainrot();
        updatepos();
    }
}

static inline bool liquidmaterial(int mat) { return mat == MAT_WATER || mat == MAT_LAVA; }

void ragdolldata::move(dynent *pl, float ts)
{
    if(collidemillis && lastmillis > collidemillis) return;

    // Entering liquid is tested half a radius above the centre, leaving at the centre itself. A
    // body of radius 10 with its centre 3 below the surface therefore keeps its current state
    // instead of switching each step.
    int material = lookupmaterial(vec(center.x, center.y, center.z + radius * 0.5f)) & MATF_VOLUME;
    bool water = liquidmaterial(material);
    if(!pl->inwater)
    {
        if(water)
        {
            game::physicstrigger(pl, true, 0, -1, material);
            pl->inwater = material;
        }
    }
    else if(!water)
    {
        material = lookupmaterial(center) & MATF_VOLUME;
        water = liquidmaterial(material);
        if(!water)
        {
            game::physicstrigger(pl, true, 0, 1, pl->inwater);
            pl->inwater = 0;
        }
        else pl->inwater = material;
    }
    else pl->inwater = material;

    // Must come before any vertex moves: the frames still describe the end of the previous step,
    // the reference for joint friction.
    calcrotfriction();
    // Uses the contacts counted in the previous step, so it has to precede the reset below. With
    // 10 vertices, 3 contacts and scale 2, body is 0.6 and the default air factor drops from 0.996
    // to 0.9684.
    float ratio = timestep ? ts / timestep : 1,
          body = min(1.0f, collisions * ragdollbodyfricscale / skel->verts.length()),
          airfric = ragdollairfric + (ragdollbodyfric - ragdollairfric) * body,
          steps = ts * 1000.0f / ragdolltimestepmin;
    collisions = 0;
    // Restarted from the id in each step, so a vertex keeps the same drift phase throughout.
    uint seed = id * 1103515245u + 12345u;
    loopv(skel->verts)
    {
        vert &v = verts[i];
        vec d = vec(v.pos).sub(v.oldpos);
        // Gravity as a displacement: acceleration times the step length squared.
        d.z -= 200 * ts * ts;
        float medium = 1;
        if(water)
        {
            d.z += sinf(lastmillis / 10000.0f * float(M_PI) + ((seed >> 16) % 360) * RAD) * 0.25f * ts;
            medium = ragdollwaterfric;
        }
        seed += 1103515245u;
        // The factors are per ragdolltimestepmin, so they are raised to the number of such
        // intervals: 0.8 over 10 ms becomes 0.64. The ratio rescales movement measured over a step
        // of another length.
        d.mul(powf(medium * (v.collided ? ragdollgroundfric : airfric), steps) * ratio);
        v.oldpos = v.pos;
        v.pos.add(d);
    }

    applyrotfriction(ts);

    loopv(skel->verts)
    {
        vert &v = verts[i];
        // The bottom of the world is a floor; equal positions also cancel the vertex's speed.
        if(v.pos.z < 0) { v.pos.z = 0; v.oldpos = v.pos; collisions++; }
        vec d = vec(v.pos).sub(v.oldpos);
        v.collided = !collideragdollvert(v.pos, d, skel->verts[i].radius);
        if(v.collided)
        {
            // Goes back to where the step began and mirrors the attempted movement into oldpos, so
            // the next step bounces off. The second line relies on wall from the test just made.
            v.pos = v.oldpos;
            v.oldpos.sub(reflected(d, wall));
            collisions++;
        }
    }

    // Stored only now, because ratio above needed the previous length.
    timestep = ts;
    if(!collisions)
    {
        floating++;
        // Two steps in a row without contact cancel a pending stop, so a body that slips off a
        // ledge keeps falling.
        if(floating >= 2 && lastmillis < collidemillis) collidemillis = 0;
    }
    else
    {
        floating = 0;
        // Later contacts do not extend a running timer, so a body that stays in contact freezes
        // even if it still twitches.
        if(!collidemillis) collidemillis = lastmillis + (water ? ragdollwaterexpireoffset : ragdollexpireoffset);
    }

    constrain();
    calctris();
    calcboundsphere();
}

void moveragdoll(dynent *d)
{
    if(!curtime || !d->ragdoll) return;
    ragdolldata &r = *d->ragdoll;
    if(!r.collidemillis || r.collidemillis > lastmillis)
    {
        int start = r.lastmove;
        // The first step of a call needs only ragdolltimestepmin to have passed, later ones the
        // maximum. With 5 and 10, a gap of 23 ms runs two 10 ms steps and leaves 3 ms for a later
        // call; a gap of 7 ms runs one step of 7.
        while(r.lastmove + (r.lastmove == start ? ragdolltimestepmin : ragdolltimestepmax) <= lastmillis)
        {
            int step = min(lastmillis - r.lastmove, ragdolltimestepmax);
            r.move(d, step / 1000.0f);
            r.lastmove += step;
        }
    }
    vec target = vec(r.eyepos()).add(r.offset);
    // floating point: an integer quotient would stay 0 and leave the eye behind
    float k = powf(ragdolleyesmooth, float(curtime) / ragdolleyesmoothmillis);
    // Runs also after the body has frozen, so the view still settles. With the defaults the
    // remaining distance halves every 250 ms, whatever the frame rate.
    d->pos.mul(k).add(target.mul(1 - k));
}

void cleanragdoll(dynent *d) { DELETEP(d->ragdoll); }

bool ragdollbounds(const dynent *d, vec &center, float &radius)
{
    if(!d->ragdoll) return false;
    center = d->ragdoll->center;
    radius = d->ragdoll->radius;
    return true;
}

int ragdollmillis(const dynent *d) { return d->ragdoll ? d->ragdoll->millis : 0; }

#endif // BRIM_RENDERMODEL

#endif
