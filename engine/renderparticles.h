// Particles: the renderer table, the creation calls and per-frame drawing.
#ifndef BRIM_RENDERPARTICLES_H
#define BRIM_RENDERPARTICLES_H

#include "tools.h"
#include "geom.h"

// Ties a table of particle renderers, indexed by the PART_ values, to the creation calls that take
// such a value as their type. A renderer creates its particles through addpart, works out their
// position and blend for the moment with calc, and draws them in render. Flags such as canemit and
// canstep and the limits such as maxparticles are globals, so whatever includes these declarations
// shares one copy of them. Lens flares, lightning strips and explosion textures have their own
// calls beside the table.
struct physent;
struct Texture;
struct extentity;
// a map particle entity's emitter: the bounds its particles may reach, widened
// while it is measured, and when it last ran and was culled
struct particleemitter
{
    // Only a pointer to a forward-declared type, so code that reads through it needs the full
    // definition of extentity.
    extentity *ent;
    vec bbmin, bbmax;
    vec center;
    float radius;
    // An integer box kept as a corner and a size, unlike bbmin and bbmax, which are two opposite
    // corners; the far side here is cullmin plus cullsize.
    ivec cullmin, cullsize;
    int maxfade;
    int lastemit, lastcull;
};

enum
{
    // These values are positions in parts, so a new one must go before NUMPARTS, with its renderer
    // at the same position in the table. Inserting in the middle shifts every later value:
    // PART_TEXT is 19 now and would become 20.
    PART_BLOOD = 0, PART_WATER, PART_SMOKE, PART_STEAM, PART_FLAME, PART_BALL1, PART_BALL2, PART_BALL3,
    PART_STREAK, PART_LIGHTNING, PART_EXPLOSION, PART_EXPLOSION_BLUE, PART_SPARK, PART_EDIT,
    PART_MUZZLE_FLASH1, PART_MUZZLE_FLASH2, PART_MUZZLE_FLASH3, PART_HUD_ICON, PART_HUD_ICON_GREY,
    PART_TEXT, PART_METER, PART_METER_VS, PART_LENS_FLARE, NUMPARTS
};

// The kinds run from 0 to 9 and stay in the low byte, which leaves the bits from 0x100 up for the
// flags below. A renderer's type holds both: PT_TEXT | PT_LERP is 0x403, and masking with 0xFF
// gives back 3, PT_TEXT.
enum { PT_PART = 0, PT_TAPE, PT_TRAIL, PT_TEXT, PT_TEXTUP, PT_METER, PT_METERVS, PT_FIREBALL, PT_LIGHTNING, PT_FLARE };
enum
{
    PT_MOD = 0x100, PT_RND4 = 0x200, PT_LERP = 0x400, PT_TRACK = 0x800, PT_GLARE = 0x1000, PT_SOFT = 0x2000,
    PT_HFLIP = 0x4000, PT_VFLIP = 0x8000, PT_ROT = 0x10000, PT_FEW = 0x40000, PT_ICON = 0x80000,
    // Works out to 0x1C000, so testing type & PT_FLIP is nonzero when at least one of the three is
    // set, not just when all are.
    PT_FLIP = PT_HFLIP | PT_VFLIP | PT_ROT
};

// A const array has internal linkage in C++ unless declared extern, so the file that defines it
// needs this declaration in view for other files to link to it.
extern const char * const partnames[10];

struct particle
{
    vec o, d;
    int gravity, fade, millis;
    bvec color;
    uchar flags;
    float size;
    // The members share storage, so setting one overwrites the others, and nothing in the particle
    // records which was set. Code must know that from the kind of renderer holding it; reading val
    // after storing text would give part of a pointer.
    union
    {
        // Just a pointer, so the characters must stay valid for as long as the particle may be
        // drawn.
        const char *text;
        float val;
        physent *owner;
        struct { uchar color2[3]; uchar progress; };
    };
};

struct listparticle : particle
{
    listparticle *next;
};

struct partrenderer
{
    Texture *tex;
    // The constructor stores the pointer without copying the string, so the name must outlive the
    // renderer; a string literal does.
    const char *texname;
    int texclamp;
    uint type;
    int collide;

    partrenderer(const char *texname, int texclamp, int type, int collide = 0)
        : tex(NULL), texname(texname), texclamp(texclamp), type(type), collide(collide) {}
    virtual ~partrenderer() {}

    virtual void init(int n) { (void)n; }
    virtual void reset() = 0;
    virtual void resettracked(physent *owner) { (void)owner; }
    // Default arguments follow the static type, so a call through a partrenderer pointer gets
    // gravity 0 from here even if an override declares another default.
    virtual particle *addpart(const vec &o, const vec &d, int fade, int color, float size, int gravity = 0) = 0;
    virtual int adddepthfx(vec &bbmin, vec &bbmax) { (void)bbmin; (void)bbmax; return 0; }
    virtual void update() {}
    virtual void render() = 0;
    virtual bool haswork() = 0;
    virtual int count() = 0;
    virtual bool usesvertexarray() { return false; }
    virtual void cleanup() {}
    // Shares its name with the global emitter pointer declared further down, so inside this class
    // and those derived from it the plain name means this method and the global has to be written
    // ::seedemitter.
    virtual void seedemitter(particleemitter &pe, const vec &o, const vec &d, int fade, float size, int gravity)
    {
        (void)pe; (void)o; (void)d; (void)fade; (void)size; (void)gravity;
    }

    // a particle's current position and end point, its blend and its age; false when it ends now
    bool calc(particle *p, vec &o, vec &d, int &blend, int &ts, bool step = true);
};

extern partrenderer *parts[NUMPARTS];

struct partvert
{
    vec pos;
    float u, v;
    bvec color;
    uchar alpha;
};

// read-only look at what a renderer holds, newest list particle first
extern const particle *getparticle(int type, int i);
// the four corners a vertex-array renderer last made for its particle i
extern const partvert *getparticleverts(int type, int i);

extern int emitoffset, addedparticles;
extern bool canemit, canstep;
extern particleemitter *seedemitter;
extern int maxparticles, fewparticles, maxparticledistance, maxtrail, particletext, maxparticletextdistance;
extern int particleglare, debugparticles;

// lens flares: the frame's list is set up afresh before the map's and the lights' are added
enum { MAXFLARES = 64 };
struct flare
{
    vec o, center;
    float size;
    bvec color;
    bool sparkle;
};
extern void setupflares();
extern void makelightflares();
extern void makeflare(const vec &o, uchar r, uchar g, uchar b, bool sun, bool sparkle);
extern const flare *getflare(int i);
extern int flarelights, flarecutoff, flaresize;

// a lightning bolt's strip, two vertices per point along it; returns its segments
struct lightningvert
{
    vec pos;
    float u, v;
};
extern int lnjitterx[2][64], lnjittery[2][64], lnjitterframe, lastlnjitter;
extern int lnjittermillis, lnjitterradius, lnscrollmillis;
extern float lnjitterscale, lnscrollscale, lnblendpower;
extern void setuplightning();
// With two vertices per point, n segments make n + 1 points and 2n + 2 vertices: 4 segments give
// 10.
extern int lightningstrip(const vec &o, const vec &d, float size, float texratio, vector<lightningvert> &out);

extern int explosion2d, outlinemeters;
extern unsigned int createexpmodtex(int size, float minval);
extern const char *explosionshadername(bool glare, bool soft, bool soft16, bool rect, bool flat);
extern const char *softparticleshadername(unsigned int target, unsigned int format);

extern void particleinit();
extern void clearparticles();
extern void cleanupparticles();
extern void removetrackedparticles(physent *owner = NULL);
extern bool canaddparticles();
extern void renderparticles(bool mainpass);

// The default arguments of these calls belong in this header alone; repeating one in the
// definition is a compile error.
extern particle *newparticle(const vec &o, const vec &d, int fade, int type, int color, float size, int gravity = 0);
extern void particle_splash(int type, int num, int fade, const vec &p, int color = 0xFFFFFF, float size = 1.0f, int radius = 150, int gravity = 2);
extern void regular_particle_splash(int type, int num, int fade, const vec &p, int color = 0xFFFFFF, float size = 1.0f, int radius = 150, int gravity = 2, int delay = 0);
extern void particle_flare(const vec &p, const vec &dest, int fade, int type, int color = 0xFFFFFF, float size = 0.28f, physent *owner = NULL);
extern void particle_trail(int type, int fade, const vec &from, const vec &to, int color = 0xFFFFFF, float size = 1.0f, int gravity = 20);
extern void particle_text(const vec &s, const char *t, int type, int fade = 2000, int color = 0xFFFFFF, float size = 2.0f, int gravity = 0);
extern void particle_textcopy(const vec &s, const char *t, int type, int fade = 2000, int color = 0xFFFFFF, float size = 2.0f, int gravity = 0);
extern void particle_icon(const vec &s, int ix, int iy, int type, int fade = 2000, int color = 0xFFFFFF, float size = 2.0f, int gravity = 0);
extern void particle_meter(const vec &s, float val, int type, int fade = 1, int color = 0xFFFFFF, int color2 = 0xFFFFF, float size = 2.0f);
extern void particle_fireball(const vec &dest, float max, int type, int fade = -1, int color = 0xFFFFFF, float size = 4.0f);
extern void regular_particle_flame(int type, const vec &p, float radius, float height, int color, int density = 3, float scale = 2.0f, float speed = 200.0f, float fade = 600.0f, int gravity = -15);
extern void regularshape(int type, int radius, int color, int dir, int num, int fade, const vec &p, float size, int gravity);

#endif
