// Physical entities and the collision core: the clip-plane cache, the
// shape-versus-cube tests, the dynamic-entity cache, entity and map-model
// collision, and the world test `collide`.
#ifndef BRIM_PHYSICS_H
#define BRIM_PHYSICS_H

#include "tools.h"
#include "geom.h"
#include "octa.h"
#include "world.h"

// physent stores values from these enums in uchar fields, so each enumerator has to stay within 0
// to 255. A newly built physent holds MS_FALL, ES_ALIVE, DYN_PLAYER and CSHAPE_ELLIPSE.
enum { MS_FLOAT = 0, MS_FALL, MS_SLIDE, MS_SLOPE, MS_FLOOR, MS_STEPUP, MS_STEPDOWN, MS_BOUNCE };
enum { ES_ALIVE = 0, ES_DEAD, ES_SPAWNING, ES_LAGGED, ES_EDITING, ES_SPECTATOR };
enum { DYN_PLAYER = 0, DYN_MONSTER, DYN_MOVABLE, DYN_CAMERA, DYN_BOUNCER };
enum { CSHAPE_BOX = 0, CSHAPE_ORIENTED, CSHAPE_ELLIPSE };

// movement model
const float FLOORZ = 0.867f;
const float SLOPEZ = 0.5f;
const float WALLZ = 0.2f;
const float STAIRHEIGHT = 4.1f;
const float GRAVITY = 200.0f;
const float JUMPVEL = 125.0f;

// pos lies at eye level, not at the feet: feetpos() goes down from it by eyeheight. With the
// default eyeheight of 14, an entity whose feet stand at z 86 has pos.z 100.
struct physent
{
    vec pos, vel, falling;
    vec deltapos, newpos;
    float yaw, pitch, roll;
    float maxspeed;
    int timeinair;
    float radius, eyeheight, aboveeye;
    float xradius, yradius, zmargin;
    vec floor;
    int inwater;
    bool jumping;
    char move, strafe;
    uchar physstate;
    uchar state, editstate;
    uchar type;
    uchar collidetype;
    bool blocked;

    // vel, falling, floor, timeinair, inwater, move, strafe and physstate are missing from this
    // list because reset() in the body fills them. A new field needs a value in one of the two
    // places or it starts undefined.
    physent() : pos(0, 0, 0), deltapos(0, 0, 0), newpos(0, 0, 0), yaw(0), pitch(0), roll(0), maxspeed(100),
        radius(4.1f), eyeheight(14), aboveeye(1), xradius(4.1f), yradius(4.1f), zmargin(0),
        state(ES_ALIVE), editstate(ES_ALIVE), type(DYN_PLAYER), collidetype(CSHAPE_ELLIPSE), blocked(false)
    {
        // reset() leaves jumping alone, so it has to be set here.
        jumping = false;
        reset();
    }

    // Clears only the state of motion. Position, angles, dimensions, type and life state survive,
    // so an entity can be reset in place without being set up again.
    void reset()
    {
        inwater = 0;
        timeinair = 0;
        move = strafe = 0;
        physstate = MS_FALL;
        vel = falling = vec(0, 0, 0);
        // Straight up and of unit length, so floor is a usable normal even before the entity has
        // touched anything.
        floor = vec(0, 0, 1);
    }

    // Works on a copy, so pos is unchanged. offset raises the result: with pos.z 100 and eyeheight
    // 14, an offset of 1 gives z 87.
    vec feetpos(float offset = 0) const { return vec(pos).add(vec(0, 0, offset - eyeheight)); }
};

// Only pointers to these two types are held below, so a forward declaration is enough and their
// headers are not needed here.
struct ragdolldata;
struct occludequery;

struct dynent : physent
{
    bool keyleft, keyright, keyforward, keybackward;
    entitylight light;
    animinterpinfo animinterp[3];
    // Both pointers start out NULL and this struct has no destructor, so whoever sets them must
    // also release them. Copying a dynent copies the pointers, leaving two entities that refer to
    // the same objects.
    ragdolldata *ragdoll;
    occludequery *query;
    int occluded, lastrendered;

    // The physent constructor has already run its own reset(); this call resolves to the dynent
    // version and is what gives the four key flags their first values.
    dynent() : ragdoll(NULL), query(NULL), occluded(0), lastrendered(0) { reset(); }

    // Hides physent::reset() rather than overriding it, since neither is virtual. A call through a
    // physent pointer or reference runs only the base part and leaves jumping and the key flags as
    // they were.
    void reset()
    {
        physent::reset();
        jumping = false;
        keyleft = keyright = keyforward = keybackward = false;
    }

    vec abovehead() const { return vec(pos).add(vec(0, 0, aboveeye + 4)); }
};

extern void vecfromyawpitch(float yaw, float pitch, int move, int strafe, vec &out);
extern void vectoyawpitch(const vec &v, float &yaw, float &pitch);

// clip-plane cache
enum { MAXCLIPPLANES = 1024 };
extern clipplanes clipcache[MAXCLIPPLANES];
extern clipplanes *nextclip;
extern void gencubeclip(cube &c, const ivec &co, int size);
extern void freeclipplanes(cube &c);
extern bool pointincube(const clipplanes &p, const vec &v);

// the cell's valid record, handed out afresh when it has none
static inline clipplanes &getclipplanes(cube &c, const ivec &co, int size)
{
    // A cube can still point at a record that now belongs to another cube, so the owner is
    // compared as well as the pointers. The tests run in this order because each one dereferences
    // what the one before it checked. gencubeclip must leave c.ext->clip set, as the return
    // statement follows it unconditionally.
    if(!c.ext || !c.ext->clip || c.ext->clip->owner != &c) gencubeclip(c, co, size);
    return *c.ext->clip;
}

// results of the last collision test
extern vec wall;
extern bool inside;
extern physent *hitplayer;

namespace mpr { struct EntAABB; struct EntOBB; struct EntCapsule; }

// These four are declared without a body, so a source file that calls one links only if the
// definition is instantiated somewhere for the same E.
template<class E> bool fuzzycollidesolid(physent *d, const vec &dir, float cutoff, const cube &c, const ivec &co, int size);
template<class E> bool fuzzycollideplanes(physent *d, const vec &dir, float cutoff, cube &c, const ivec &co, int size);
template<class E> bool cubecollidesolid(physent *d, const vec &dir, float cutoff, const cube &c, const ivec &co, int size);
template<class E> bool cubecollideplanes(physent *d, const vec &dir, float cutoff, cube &c, const ivec &co, int size);
extern bool rectcollide(physent *d, const vec &dir, const vec &o, float xr, float yr, float hi, float lo, uchar visible = 0xFF);

// dynamic-entity cache
enum { DYNENTCACHESIZE = 1024 };
struct dynentcachecell
{
    int x, y;
    uint frame;
    vector<physent *> dynents;
};
extern int dynentsize;
extern uint dynentframe;
extern dynentcachecell dynentcache[DYNENTCACHESIZE];
extern void cleardynentcache();
extern const vector<physent *> &checkdynentcache(int x, int y);
extern void updatedynentcache(physent *d);

// entity against entity
extern bool plcollide(physent *d, const vec &dir);
extern bool ellipsecollide(physent *d, const vec &dir, const vec &o, const vec &center, float yaw, float xr, float yr, float hi, float lo);
extern bool ellipserectcollide(physent *d, const vec &dir, const vec &o, const vec &center, float yaw, float xr, float yr, float hi, float lo);
extern bool overlapsdynent(const vec &o, float radius);
extern void avoidcollision(physent *d, const vec &dir, physent *obstacle, float space);

// map models
extern bool mmcollide(physent *d, const vec &dir, octaentities &oc);
extern void rotatebb(vec &center, vec &radius, int yaw);

// the world
extern bool collide(physent *d, const vec &dir = vec(0, 0, 0), float cutoff = 0.0f, bool playercol = true);

// ---- rays ------------------------------------------------------------------

enum
{
    // Each flag is a separate bit, so modes combine with |. RAY_ALPHAPOLY is the union of the
    // first three, 0x1 | 0x2 | 0x4 = 0x7; testing a mode with & against it succeeds when just one
    // of them is set.
    RAY_ENTITIES = 0x1, RAY_MODELS = 0x2, RAY_ALPHA = 0x4, RAY_ENTBOXES = 0x8, RAY_CLIPMAT = 0x10,
    RAY_SKIPFIRST = 0x20, RAY_EDITMAT = 0x40, RAY_SHADOW = 0x80, RAY_PASS = 0x100, RAY_SKIPSKY = 0x200,
    RAY_ALPHAPOLY = RAY_ENTITIES | RAY_MODELS | RAY_ALPHA
};

extern vec hitsurface;
extern int hitent, hitorient;
extern float hitentdist;

extern float raycube(const vec &o, const vec &ray, float radius = 0, int mode = RAY_CLIPMAT, int size = 0, extentity *t = NULL);
extern float raycubepos(const vec &o, const vec &ray, vec &hitpos, float radius = 0, int mode = RAY_CLIPMAT, int size = 0);
// The default mode here is 0, whereas raycube and raycubepos default to RAY_CLIPMAT, so swapping
// one call for another without naming the mode changes the flags.
extern float rayfloor(const vec &o, vec &floor, int mode = 0, float radius = 0);
extern bool raycubelos(const vec &o, const vec &dest, vec &hitpos);
extern float rayent(const vec &o, const vec &ray, float radius, int mode, int size, int &orient, int &ent);

// A private clip-plane cache for one lighting worker; entries belong to the
// cube hashed to them and to the generation in which they were made.
struct ShadowRayCache
{
    enum { SIZE = 1024 };
    clipplanes clipcache[SIZE];
    uint version;

    // Zeroing leaves every entry with a null owner, which matches no cube. That matters because
    // version also starts at 0, so the generation number by itself could not tell an unused entry
    // from a current one.
    ShadowRayCache() : version(0) { memset((void *)clipcache, 0, sizeof(clipcache)); }
};

extern ShadowRayCache *newshadowraycache();
// Takes the pointer by reference, so the function can change the caller's own variable.
extern void freeshadowraycache(ShadowRayCache *&cache);
extern void resetshadowraycache(ShadowRayCache *cache);
extern float shadowray(ShadowRayCache *cache, const vec &o, const vec &ray, float radius, int mode, extentity *t = NULL);
extern float shadowray(const vec &o, const vec &ray, float radius, int mode, extentity *t = NULL);

// ---- movement ----------------------------------------------------------------

extern int lastphysframe, physframetime, physsteps;
extern int physinterp, floatspeed, maxroll;
extern float straferoll;
extern void physicsframe();
extern void interppos(physent *d);
extern void moveplayer(physent *d, int moveres, bool local);
// Differs from the overload above by the extra curtime argument and by returning a bool; leaving
// curtime out silently picks the void one.
extern bool moveplayer(physent *d, int moveres, bool local, int curtime);
extern void modifyvelocity(physent *d, bool local, bool water, bool floating, int curtime);
extern void modifygravity(physent *d, bool water, int curtime);

extern bool move(physent *d, vec &dir);
extern bool trystepup(physent *d, vec &dir, const vec &obstacle, float maxstep, const vec &floor);
extern bool trystepdown(physent *d, vec &dir, bool init = false);
extern bool trystepdown(physent *d, vec &dir, float step, float xy, float z, bool init = false);
extern bool findfloor(physent *d, bool collided, const vec &obstacle, bool &slide, vec &floor);
extern void landing(physent *d, vec &dir, const vec &floor, bool collided);
extern void falling(physent *d, vec &dir, const vec &floor);
extern void switchfloor(physent *d, vec &dir, const vec &floor);
extern void slideagainst(physent *d, vec &dir, const vec &obstacle, bool foundfloor, bool slidecollide);
extern void recalcdir(physent *d, const vec &oldvel, vec &dir);
extern void updatephysstate(physent *d);

// bouncers, camera moves and placement
extern bool bounce(physent *d, float secs, float elasticity, float waterfric);
extern bool bounce(physent *d, float elasticity, float waterfric);
extern bool movecamera(physent *d, const vec &dir, float dist, float stepdist);
extern bool droptofloor(vec &o, float radius, float height);
extern float dropheight(entity &e);
extern bool dropenttofloor(entity *e);
extern bool entinmap(dynent *d, bool avoidplayers = false);

// moving platforms
extern bool platformcollide(physent *d, physent *o, const vec &dir, float margin = 0);
extern bool moveplatform(physent *p, const vec &dir);

#endif
