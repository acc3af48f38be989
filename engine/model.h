// The model interface, the registry and map-model slots, the animation word
// and the per-entity animation records.
#ifndef BRIM_MODEL_H
#define BRIM_MODEL_H

#include "tools.h"
#include "geom.h"

// Defines the abstract base that model formats implement and the records used to draw models. A
// caller describes one drawing to rendermodel by model name, animation word, position, flags and
// optional attachments. batchedmodel holds nearly the same values, so that an instance can be kept
// in a modelbatch and drawn later. Animation numbers and their flags are packed into one int,
// while animinfo and animinterpinfo hold the unpacked frames and the state for blending from one
// animation to the next.
struct BIH;
struct Shader;
struct Texture;
struct dynent;

// The values index animnames, so a new animation needs its name at the same place in that table.
// The HOLD and ATTACK runs are consecutive, so ANIM_HOLD1 + 2 is ANIM_HOLD3. The count, now 38,
// has to stay at or below 127, the index that ANIMF_ALL takes.
enum
{
    ANIM_DEAD = 0, ANIM_DYING, ANIM_IDLE,
    ANIM_FORWARD, ANIM_BACKWARD, ANIM_LEFT, ANIM_RIGHT,
    ANIM_HOLD1, ANIM_HOLD2, ANIM_HOLD3, ANIM_HOLD4, ANIM_HOLD5, ANIM_HOLD6, ANIM_HOLD7,
    ANIM_ATTACK1, ANIM_ATTACK2, ANIM_ATTACK3, ANIM_ATTACK4, ANIM_ATTACK5, ANIM_ATTACK6, ANIM_ATTACK7,
    ANIM_PAIN, ANIM_JUMP, ANIM_SINK, ANIM_SWIM,
    ANIM_EDIT, ANIM_LAG, ANIM_TAUNT, ANIM_WIN, ANIM_LOSE,
    ANIM_GUN_IDLE, ANIM_GUN_SHOOT,
    ANIM_VWEP_IDLE, ANIM_VWEP_SHOOT, ANIM_SHIELD, ANIM_POWERUP,
    ANIM_MAPMODEL, ANIM_TRIGGER,
    NUMANIMS
};

// Bits 0 to 6 hold the animation and 7 to 10 how it plays. A second animation with the same 11-bit
// layout sits above it, in bits 11 to 21, and flags for the whole word start at bit 22. Idle
// looped is 2 | 128 = 130; adding forward looped as the second one adds 131 << 11 = 268288. A play
// flag wider than these four would run into the second animation.
enum
{
    ANIMF_INDEX_MASK = 0x7F, ANIMF_ALL = 0x7F,
    ANIMF_LOOP = 1 << 7, ANIMF_START = 1 << 8, ANIMF_END = 1 << 9, ANIMF_REVERSE = 1 << 10,
    ANIMF_SECONDARY_SHIFT = 11,
    ANIMF_NOSKIN = 1 << 22, ANIMF_TIMEGIVEN = 1 << 23, ANIMF_FULLBRIGHT = 1 << 24, ANIMF_REUSE = 1 << 25,
    ANIMF_NORENDER = 1 << 26, ANIMF_RAGDOLL = 1 << 27, ANIMF_SPEEDGIVEN = 1 << 28, ANIMF_GHOST = 1 << 29,
    // Covers nine bits, 22 to 30, one more than the flags named above. Bit 31 is left out, so the
    // word stays non-negative.
    ANIMF_FLAGS = 0x1FF << 22
};

extern const char * const animnames[NUMANIMS];

// The selection for one anim part.
struct animinfo
{
    int anim, frame, range, basetime;
    float speed;
    uint varseed;

    animinfo() : anim(0), frame(0), range(0), basetime(0), speed(100.0f), varseed(0) {}
};

// One of a dynamic entity's three cross-fade records.
struct animinterpinfo
{
    animinfo prev, cur;
    // The starting values of -1 and null mark a record that has not been used with a model yet.
    int lastswitch;
    void *lastmodel;

    animinterpinfo() : lastswitch(-1), lastmodel(NULL) {}
};

// A format must supply calcbb, render, load, name and type. The setters do nothing by default, so
// a format overrides just those it supports and callers can set any of them on any model.
struct model
{
    float spinyaw, spinpitch, offsetyaw, offsetpitch;
    bool collide, ellipsecollide, shadow, alphadepth, depthoffset;
    float scale;
    vec translate;
    BIH *bih;
    // bbcenter and bbradius cache the box of frame 0, and a zero bbradius means it has not been
    // computed. bbextend is extra size that is kept out of the cache.
    vec bbcenter, bbradius, bbextend;
    float eyeheight, collideradius, collideheight;
    int batch;

    model() : spinyaw(0), spinpitch(0), offsetyaw(0), offsetpitch(0), collide(true), ellipsecollide(false), shadow(true),
        alphadepth(true), depthoffset(false), scale(1.0f), translate(0, 0, 0), bih(NULL), bbcenter(0, 0, 0), bbradius(0, 0, 0),
        bbextend(0, 0, 0), eyeheight(0.9f), collideradius(0), collideheight(0), batch(-1) {}
    virtual ~model();
    virtual void calcbb(int frame, vec &center, vec &radius) = 0;
    virtual void render(int anim, int basetime, int basetime2, const vec &o, float yaw, float pitch, dynent *d, struct modelattach *a = NULL,
                        const vec &color = vec(0, 0, 0), const vec &dir = vec(0, 0, 0), float transparent = 1) = 0;
    virtual bool load() = 0;
    virtual const char *name() const = 0;
    virtual int type() const = 0;
    // The base builds nothing and leaves bih null, so a format without collision geometry needs no
    // override.
    virtual BIH *setBIH() { return NULL; }
    virtual bool envmapped() { return false; }
    virtual void setshader(Shader *shader) { (void)shader; }
    virtual void setenvmap(float envmapmin, float envmapmax, Texture *envmap) { (void)envmapmin; (void)envmapmax; (void)envmap; }
    virtual void setspec(float amount) { (void)amount; }
    virtual void setambient(float ambient) { (void)ambient; }
    virtual void setglow(float glow) { (void)glow; }
    virtual void setglare(float specglare, float glowglare) { (void)specglare; (void)glowglare; }
    virtual void setalphatest(float alpha) { (void)alpha; }
    virtual void setalphablend(bool blend) { (void)blend; }
    virtual void setfullbright(float fullbright) { (void)fullbright; }
    virtual void setcullface(bool cullface) { (void)cullface; }
    virtual void preloadBIH() { if(!bih) setBIH(); }
    virtual void preloadshaders() {}
    virtual void cleanup() {}
    virtual void startrender() {}
    virtual void endrender() {}

    // Frame 0 comes from the cache, other frames are computed on each call. The extension is added
    // to the caller's radius alone: a cached 4 with an extension of 1 returns 5 every time. After
    // a change that alters the box, bbradius must be zeroed or the old box is returned.
    void boundbox(int frame, vec &center, vec &radius)
    {
        if(frame) calcbb(frame, center, radius);
        else
        {
            if(bbradius.iszero()) calcbb(0, bbcenter, bbradius);
            center = bbcenter;
            radius = bbradius;
        }
        radius.add(bbextend);
    }
};

// One attachment of a drawn model; a null tag ends the list.
struct modelattach
{
    const char *tag, *name;
    int anim, basetime;
    // Points to the caller's vector, which must live as long as the attachment is in use.
    vec *pos;
    model *m;

    // A default entry has the null tag that ends a list, so an array declared one longer than its
    // attachments ends itself.
    modelattach() : tag(NULL), name(NULL), anim(-1), basetime(0), pos(NULL), m(NULL) {}
    modelattach(const char *tag, const char *name, int anim = -1, int basetime = 0) : tag(tag), name(name), anim(anim), basetime(basetime), pos(NULL), m(NULL) {}
    // Names a tag and a position but no model, for a caller interested in the place of the tag.
    modelattach(const char *tag, vec *pos) : tag(tag), name(NULL), anim(-1), basetime(0), pos(pos), m(NULL) {}
};

struct mapmodelinfo
{
    fixedstring name;
    model *m;
};

// New formats go before NUMMODELTYPES, which counts the entries.
enum { MDL_MD2 = 0, MDL_MD3, MDL_MD5, MDL_OBJ, MDL_SMD, MDL_IQM, NUMMODELTYPES };

// render flags of rendermodel
enum
{
    MDL_CULL_VIEW = 1 << 0, MDL_CULL_DISTANCE = 1 << 1, MDL_CULL_OCCLUDED = 1 << 2, MDL_OCCLUSION_QUERY = 1 << 3,
    MDL_BLOBSHADOW = 1 << 4, MDL_BLOBSHADOW_DYN = 1 << 5, MDL_LIGHT_WORLD = 1 << 6, MDL_LIGHT_DYNAMIC = 1 << 7,
    MDL_FULLBRIGHT_FLOOR = 1 << 8, MDL_NO_DRAW = 1 << 9, MDL_LIGHT_FAST = 1 << 10, MDL_GHOST = 1 << 11
};

struct entitylight;
struct occludequery;

// one queued instance of a batch
struct batchedmodel
{
    vec pos, color, dir;
    int anim;
    float yaw, pitch, transparent;
    int basetime, basetime2, flags;
    // Borrowed pointer: the entity has to exist until the batch has been drawn.
    dynent *d;
    int attached;
    occludequery *query;
};

struct modelbatch
{
    model *m;
    int flags;
    vector<batchedmodel> batched;
};

struct transparentmodel
{
    model *m;
    // If this points into a batch's vector, nothing may be added to that vector while it is held,
    // as growth can move the entries.
    batchedmodel *batched;
    float dist;
};

// the batches of this frame; nummodelbatches is -1 while not batching
extern vector<modelbatch *> batches;
// As 0 means batching with no batch yet, a test for batching has to compare with 0 or -1 and not
// just check for nonzero.
extern int nummodelbatches;
extern vector<modelattach> modelattached;
extern occludequery *modelquery;

// Flags passed in replace the default set instead of adding to it. The default is 1 + 2 + 4 + 64 =
// 71, so a caller that wants MDL_GHOST besides the usual culling and lighting must list them all.
extern void rendermodel(entitylight *light, const char *mdl, int anim, const vec &o, float yaw = 0, float pitch = 0, int flags = MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_LIGHT_WORLD,
                        dynent *d = NULL, modelattach *a = NULL, int basetime = 0, int basetime2 = 0, float trans = 1);
extern void renderclient(dynent *d, const char *mdlname, modelattach *attachments, int hold, int attack, int attackdelay, int lastaction, int lastpain, float fade = 1, bool ragdoll = false);
extern void startmodelbatches();
extern modelbatch &addbatchedmodel(model *m);
extern void renderbatchedmodel(model *m, batchedmodel &b);
extern void endmodelbatches();
extern void startmodelquery(occludequery *query);
extern void endmodelquery();
extern bool modeloccluded(const vec &center, float radius);
extern void rendermodelquery(model *m, dynent *d, const vec &center, float radius);
extern void render2dbox(vec &o, float x, float y, float z);
extern void render3dbox(vec &o, float tofloor, float toceil, float xradius, float yradius = 0);
extern void renderellipse(vec &o, float xradius, float yradius, float yaw);

// what the drawing needs of a ragdoll: its bounds and when it was made
extern bool ragdollbounds(const dynent *d, vec &center, float &radius);
extern int ragdollmillis(const dynent *d);
extern void cleanragdoll(dynent *d);

extern hashtable<const char *, model *> mdllookup;
extern vector<mapmodelinfo> mapmodels;
extern model *loadingmodel;
extern int animationinterpolationtime, lightmodels, envmapmodels, glowmodels, bumpmodels, fullbrightmodels, matskel, gpuskel;

extern model *loadmodel(const char *name, int i = -1, bool msg = false);
extern void preloadmodel(const char *name);
extern void flushpreloadedmodels();
extern void preloadusedmapmodels(bool msg = false, bool bih = false);
extern void preloadmodelshaders();
extern void cleanupmodels();
extern void clear_mdls();
extern mapmodelinfo *getmminfo(int i);
extern const char *mapmodelname(int i);
extern void setbbfrommodel(dynent *d, const char *mdl);
extern void abovemodel(vec &o, const char *mdl);
// skin and masks are references to pointers, so the call can replace the caller's textures.
extern void loadskin(const char *dir, const char *altdir, Texture *&skin, Texture *&masks);
extern bool matchanim(const char *name, const char *pattern);
extern void findanims(const char *pattern, vector<int> &anims);

#endif
