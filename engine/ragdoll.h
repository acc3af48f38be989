// Ragdolls: a small mass-spring body of vertices, triangles and joints that a
// skeletal model's configuration may define. Each dead entity drawn with it
// gets its own simulation (Verlet steps against the world), and the skeleton
// is posed from the body's triangles.
#ifndef BRIM_RAGDOLL_H
#define BRIM_RAGDOLL_H

#include "engine.h"

// a rotation as three rows
struct matrix3x3
{
    vec a, b, c;

    matrix3x3() {}
    matrix3x3(const vec &a, const vec &b, const vec &c) : a(a), b(b), c(c) {}
    // of a quaternion as given, not normalised
    explicit matrix3x3(const quat &q);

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

struct ragdollskel
{
    struct vert { vec pos; float radius, weight; };
    struct tri { int vert[3]; bool shareverts(const tri &t) const; };
    struct distlimit { int vert[2]; float mindist, maxdist; };
    struct rotlimit { int tri[2]; float maxangle; matrix3x3 middle; };
    struct rotfriction { int tri[2]; matrix3x3 middle; };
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
    void setupjoints();
    void setuprotfrictions();
    void setup();
    void addreljoint(int bone, int parent);
};

struct ragdolldata
{
    struct vert
    {
        vec oldpos, pos, newpos;
        float weight;
        bool collided;

        vert() : oldpos(0, 0, 0), pos(0, 0, 0), newpos(0, 0, 0), weight(0), collided(false) {}
    };

    ragdollskel *skel;
    int millis, collidemillis, collisions, floating, lastmove;
    vec offset, center;
    float radius, timestep, scale;
    vert *verts;
    matrix3x3 *tris;
    matrix3x4 *animjoints, *reljoints;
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

#endif
