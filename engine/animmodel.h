// The animated-model core every format builds on: parts with shared mesh
// groups, one skin per mesh, links at tags, animation tables and selection.
#ifndef BRIM_ANIMMODEL_H
#define BRIM_ANIMMODEL_H

#include "engine.h"

#ifndef loopv
// loopv declares i and loopvj declares j, so a loop over parts can hold one over skins and still
// address both.
#define loopv(v) loopi((v).length())
#define loopvj(v) loopj((v).length())
#endif

// Decides how render() treats an attached model: TAG is hung into the host's part tree for the
// draw, COOP is drawn after the host with its own animation state, and REUSE is drawn after it
// with the state the host computed.
enum { LINKTYPE_TAG = 0, LINKTYPE_COOP, LINKTYPE_REUSE };

// 16-bit indices address at most this many vertices in one group
enum { MAXMODELVERTS = 65536 };

// one entry of a part's animation table
struct animspec
{
    // The entry covers frame to frame + range - 1. speed is in frames per second, and calcanim
    // turns it into milliseconds per frame. priority matters only when a primary and a secondary
    // animation compete.
    int frame, range;
    float speed;
    int priority;
};

// whether a new selection differs from the record's current one enough to start a fade
static inline bool animchanged(const animinfo &info, const animinfo &cur)
{
    // Only flags that change which frames play count; a difference in, say, ANIMF_NOSKIN between
    // two passes of one frame must not start a fade.
    const int mask = ANIMF_TIMEGIVEN | ANIMF_LOOP | ANIMF_START | ANIMF_END | ANIMF_REVERSE;
    // basetime is compared only if the current record is not ANIMF_TIMEGIVEN. With a given time it
    // is the play position itself and moves on each draw, which would restart the fade endlessly.
    return info.frame != cur.frame || info.range != cur.range || ((info.anim ^ cur.anim) & mask) ||
           (!(cur.anim & ANIMF_TIMEGIVEN) && info.basetime != cur.basetime) || info.speed != cur.speed;
}

// A model is a list of parts. parts[0] is the root and the others hang below it through links, so
// drawing, bounds and triangles all start at the root and recurse. The outer render() places the
// model and sets light, environment map and blending; the middle one adds attachments;
// part::render picks frames, hands the meshes to the format's mesh group and walks the links. The
// static members mirror GL state across all models, so draws must run between startrender and
// endrender.
struct animmodel : model
{
    struct part;
    struct mesh;
    struct meshgroup;

    // A point between two frames: fr1 at t = 0, moving to fr2 as t nears 1.
    struct animpos
    {
        int fr1, fr2;
        float t;
        // When both frames are the same, t has no effect on the result and is left out of the
        // comparison.
        bool operator==(const animpos &a) const { return fr1 == a.fr1 && fr2 == a.fr2 && (fr1 == fr2 || t == a.t); }
        bool operator!=(const animpos &a) const { return !(*this == a); }
    };

    // One animation part's pose: cur, blended with prev while interp is below 1. interp is the
    // weight of cur, so 0.25 means early in a fade, and 1 means prev is not used.
    struct animstate
    {
        part *owner;
        animpos cur, prev;
        float interp;
        int anim;

        animstate() : owner(NULL), interp(1), anim(0) { cur.fr1 = cur.fr2 = prev.fr1 = prev.fr2 = -1; cur.t = prev.t = 0; }
        // prev and interp count only during a fade. Two states that have both finished fading are
        // equal whenever cur matches, whatever prev still holds.
        bool operator==(const animstate &a) const { return cur == a.cur && (interp < 1 ? interp == a.interp && prev == a.prev : a.interp >= 1); }
        bool operator!=(const animstate &a) const { return !(*this == a); }
    };

    // How one mesh looks. A part's skins run parallel to its group's meshes by index. The skin has
    // no destructor and doesn't own its textures or shader. The setup differs by render path:
    // bind() picks a shader by name, or calls setuptmus() for fixed function.
    struct skin
    {
        part *owner;
        Texture *tex, *masks, *envmap, *unlittex, *normalmap;
        Shader *shader;
        float specular, ambient, glow, specglare, glowglare, fullbright, envmapmin, envmapmax, scrollu, scrollv, alphatest;
        bool alphablend, cullface;

        skin() : owner(NULL), tex(NULL), masks(NULL), envmap(NULL), unlittex(NULL), normalmap(NULL), shader(NULL),
            specular(1.0f), ambient(0.3f), glow(3.0f), specglare(1), glowglare(1), fullbright(0), envmapmin(0), envmapmax(0),
            scrollu(0), scrollv(0), alphatest(0.9f), alphablend(true), cullface(true) {}

        bool shouldenvmap() const;
        bool masked() const;
        // the name of the model shader this skin draws with (null: a forced shader)
        const char *shadername(bool shouldenvmap, bool masked) const;
        Shader *loadshader(bool shouldenvmap, bool masked);
        void preloadshader();
        void setuptmus(const animstate *as, bool masked);
        void bind(mesh *b, const animstate *as);
    };

    struct mesh
    {
        meshgroup *group;
        char *name;
        bool noclip;

        mesh() : group(NULL), name(NULL), noclip(false) {}
        virtual ~mesh() { DELETEA(name); }
        // A mesh that doesn't override this adds nothing to the bounds; if no mesh adds any,
        // animmodel::calcbb reports an empty box.
        virtual void calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m) { (void)frame; (void)bbmin; (void)bbmax; (void)m; }
        virtual void gentris(int frame, Texture *tex, vector<BIH::tri> *out, const matrix3x4 &m) { (void)frame; (void)tex; (void)out; (void)m; }
        virtual void setshader(Shader *s);
    };

    struct meshgroup
    {
        meshgroup *next;
        int shared;
        char *name;
        vector<mesh *> meshes;

        meshgroup() : next(NULL), shared(0), name(NULL) {}
        // Owns its name, its meshes and the whole next chain, so deleting the first group deletes
        // all those behind it.
        virtual ~meshgroup()
        {
            DELETEA(name);
            meshes.deletecontents();
            DELETEP(next);
        }
        // -1 means the tag is absent here; part::link then goes on searching in the linked parts.
        virtual int findtag(const char *name) { (void)name; return -1; }
        virtual void concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n) { (void)p; (void)frame; (void)i; (void)m; (void)n; }
        virtual int totalframes() const { return 1; }
        virtual void cleanup() {}
        virtual void render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p) { (void)as; (void)pitch; (void)axis; (void)d; (void)p; }

        void calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m) { loopv(meshes) meshes[i]->calcbb(frame, bbmin, bbmax, m); }
    };

    // One child hung on a tag. The mesh group's render has to write matrix anew on each draw,
    // because part::render then adds the translation onto it in place. p may be NULL: such a link
    // draws nothing and just reports the tag's position through pos.
    struct linkedpart
    {
        part *p;
        int tag, anim, basetime;
        vec translate;
        vec *pos;
        glmatrixf matrix;

        linkedpart() : p(NULL), tag(-1), anim(-1), basetime(0), translate(0, 0, 0), pos(NULL) { matrix.identity(); }
    };

    struct part
    {
        animmodel *model;
        int index;
        meshgroup *meshes;
        vector<linkedpart> links;
        vector<skin> skins;
        // One pointer per animation part, at most three, which is also the size of the animstate
        // arrays in render. Each is NULL until addanim allocates an array of NUMANIMS lists, one
        // per animation number.
        vector<animspec> *anims[3];
        int numanimparts;
        float pitchscale, pitchoffset, pitchmin, pitchmax;
        vec translate;

        // pitchmin and pitchmax both 0 mean that the pitch is not limited.
        part() : model(NULL), index(0), meshes(NULL), numanimparts(1), pitchscale(1), pitchoffset(0), pitchmin(0), pitchmax(0), translate(0, 0, 0)
        {
            loopk(3) anims[k] = NULL;
        }
        // Frees only the animation tables. Linked parts are not owned through links, and the mesh
        // group may be shared with other models through sharemeshes.
        virtual ~part() { loopk(3) DELETEA(anims[k]); }
        virtual void cleanup() { if(meshes) meshes->cleanup(); }
        virtual void getdefaultanim(animinfo &info, int anim, uint varseed, dynent *d) { (void)anim; (void)varseed; (void)d; info.frame = 0; info.range = 1; }

        void initskins(Texture *tex = NULL, Texture *masks = NULL, int limit = 0);
        bool haslink(const part *p) const;
        bool link(part *p, const char *tag, const vec &translate = vec(0, 0, 0), int anim = -1, int basetime = 0, vec *pos = NULL);
        bool unlink(part *p);
        void calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m);
        void gentris(int frame, vector<BIH::tri> *out, const matrix3x4 &m);
        bool envmapped() const;
        bool alphatested() const;
        bool needsnormals() const;
        bool needstangents() const;

        void addanim(int animpart, int num, int frame, int range, float speed, int priority);
        // Chooses a table entry for the primary or secondary animation, applies the start, end and
        // loop flags, clips the range to the frames the group has, and updates the entity's fade
        // record. interp is the slot of that record, or negative for none. aitime returns the
        // length of a fade in milliseconds.
        bool calcanim(int animpart, int anim, int basetime, int basetime2, dynent *d, int interp, animinfo &info, int &aitime);
        void render(int anim, int basetime, int basetime2, float pitch, const vec &axis, dynent *d, const vec &dir, const vec &campos, animstate *as);
    };

    // Both outer render() forms draw nothing until this is set, so a half-loaded model stays
    // invisible.
    bool loaded;
    char *modelname;
    vector<part *> parts;
    // the matrix stack overflowed once already: said once, not every frame
    bool stackwarned;

    animmodel(const char *name) : loaded(false), modelname(newstring(name)), stackwarned(false) {}
    // Deletes the parts but not their mesh groups, which the static table in sharemeshes still
    // holds.
    ~animmodel()
    {
        delete[] modelname;
        while(parts.length()) delete parts.pop();
    }

    const char *name() const { return modelname; }
    virtual meshgroup *loadmeshes(const char *name, va_list args) { (void)name; (void)args; return NULL; }
    virtual int linktype(animmodel *m) const { (void)m; return LINKTYPE_TAG; }
    virtual bool loaddefaultparts() { return true; }

    meshgroup *sharemeshes(const char *name, ...);
    // pushes a copy of the top of the matrix stack; false (and one warning) when full
    bool pushmatrix();
    void initmatrix(matrix3x4 &m);
    void calcbb(int frame, vec &center, vec &radius);
    void gentris(int frame, vector<BIH::tri> *tris);
    BIH *setBIH();
    void preloadBIH();
    bool envmapped();
    void preloadshaders();
    void cleanup();

    void render(int anim, int basetime, int basetime2, const vec &o, float yaw, float pitch, dynent *d, modelattach *a, const vec &color, const vec &dir, float transparent);
    void render(int anim, int basetime, int basetime2, float pitch, const vec &axis, dynent *d, modelattach *a, const vec &dir, const vec &campos);

    // appends a new part, or the given one of a derived kind
    part &addpart(part *p = NULL);

// Runs body with s as each skin of each part. A model with no parts yet loads its default ones
// first, since otherwise there would be no skin to take the setting. The do/while(0) makes the
// expansion a single statement.
#define SETSKINS(body) do { if(parts.empty()) loaddefaultparts(); loopv(parts) { part &p = *parts[i]; loopvj(p.skins) { skin &s = p.skins[j]; body; } } } while(0)
    void setshader(Shader *shader) { SETSKINS(s.shader = shader); }
    // A zero envmapmax keeps the range already set, and a NULL texture keeps the present one, so
    // either can be changed alone.
    void setenvmap(float envmapmin, float envmapmax, Texture *envmap)
    {
        SETSKINS(if(envmapmax) { s.envmapmin = envmapmin; s.envmapmax = envmapmax; } if(envmap) s.envmap = envmap);
    }
    void setspec(float amount) { SETSKINS(s.specular = amount); }
    void setambient(float ambient) { SETSKINS(s.ambient = ambient); }
    void setglow(float glow) { SETSKINS(s.glow = glow); }
    void setglare(float specglare, float glowglare) { SETSKINS(s.specglare = specglare; s.glowglare = glowglare); }
    void setalphatest(float alphatest) { SETSKINS(s.alphatest = alphatest); }
    void setalphablend(bool alphablend) { SETSKINS(s.alphablend = alphablend); }
    void setfullbright(float fullbright) { SETSKINS(s.fullbright = fullbright); }
    void setcullface(bool cullface) { SETSKINS(s.cullface = cullface); }
#undef SETSKINS

    // draw state shared by every model between startrender and endrender
    static bool enabletc, enablemtc, enablealphatest, enablealphablend, enableenvmap, enableglow, enableoverbright,
                enablelighting, enablelight0, enablecullface, enablenormals, enabletangents, enablebones, enablerescale,
                enabledepthoffset;
    // The buffers set up last. NULL means nothing is known to be set, which forces the next draw
    // to set its pointers.
    static void *lastvbuf, *lasttcbuf, *lastmtcbuf, *lastnbuf, *lastxbuf, *lastbbuf, *lastsdata, *lastbdata;
    static uint lastebuf;
    static Texture *lasttex, *lastmasks, *lastnormalmap;
    static uint lastenvmaptex;
    static float lastalphatest;
    // Texture unit of the environment map, or -1 while no model since startrender has needed one.
    static int envmaptmu;
    static uint closestenvmaptex;
    static vec lightcolor;
    static float transparent;
    enum { MAXMATRIXSTACK = 64 };
    static glmatrixf matrixstack[MAXMATRIXSTACK];
    static int matrixpos;

    // GL state changes the model code made, for tests and statistics
    static int statechanges;

    static void disabletc();
    static void disablemtc();
    static void disableglow();
    static void disableenvmap(bool cleanup = false);
    static void disablevbo();
    void startrender();
    void endrender();
};

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- shared draw state -----------------------------------------------------

bool animmodel::enabletc = false, animmodel::enablemtc = false, animmodel::enablealphatest = false, animmodel::enablealphablend = false,
     animmodel::enableenvmap = false, animmodel::enableglow = false, animmodel::enableoverbright = false, animmodel::enablelighting = false,
     animmodel::enablelight0 = false, animmodel::enablecullface = true, animmodel::enablenormals = false, animmodel::enabletangents = false,
     animmodel::enablebones = false, animmodel::enablerescale = false, animmodel::enabledepthoffset = false;
void *animmodel::lastvbuf = NULL, *animmodel::lasttcbuf = NULL, *animmodel::lastmtcbuf = NULL, *animmodel::lastnbuf = NULL,
     *animmodel::lastxbuf = NULL, *animmodel::lastbbuf = NULL, *animmodel::lastsdata = NULL, *animmodel::lastbdata = NULL;
uint animmodel::lastebuf = 0;
Texture *animmodel::lasttex = NULL, *animmodel::lastmasks = NULL, *animmodel::lastnormalmap = NULL;
uint animmodel::lastenvmaptex = 0;
float animmodel::lastalphatest = -1;
int animmodel::envmaptmu = -1;
uint animmodel::closestenvmaptex = 0;
vec animmodel::lightcolor(1, 1, 1);
float animmodel::transparent = 1;
glmatrixf animmodel::matrixstack[animmodel::MAXMATRIXSTACK];
int animmodel::matrixpos = 0;

int animmodel::statechanges = 0;

// Only resets the record of the GL state; apart from the light setup it issues no GL calls. That
// is right only if GL really is in this state, which is what endrender restores.
void animmodel::startrender()
{
    enabletc = enablemtc = enablealphatest = enablealphablend = enableenvmap = enableglow = enableoverbright = false;
    enablelighting = enablenormals = enabletangents = enablebones = enablerescale = enabledepthoffset = false;
    enablecullface = true;
    lastvbuf = lasttcbuf = lastmtcbuf = lastnbuf = lastxbuf = lastbbuf = lastsdata = lastbdata = NULL;
    lastebuf = 0;
    lasttex = lastmasks = lastnormalmap = NULL;
    lastenvmaptex = 0;
    lastalphatest = -1;
    envmaptmu = -1;
    transparent = 1;
    // enablelight0 is not reset above: this setup is done once and stays until cleanup() clears
    // the flag. Scene ambient, specular and emission are zeroed, so lit colour comes only from the
    // ambient and diffuse values that setuptmus gives light 0.
    if(renderpath == RENDERPATH_FIXEDFUNCTION && lightmodels && !enablelight0)
    {
        glEnable(GL_LIGHT0);
        static const GLfloat zero[4] = { 0, 0, 0, 0 };
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
        glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
        glMaterialfv(GL_FRONT, GL_SPECULAR, zero);
        glMaterialfv(GL_FRONT, GL_EMISSION, zero);
        enablelight0 = true;
        statechanges++;
    }
}

void animmodel::disabletc()
{
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The second coordinate array is switched off along with the first, and clearing the buffer
    // record makes the next draw set the pointer again.
    if(enablemtc) disablemtc();
    enabletc = false;
    lasttcbuf = NULL;
}

// The client's active unit must return to 0, because the other array calls here assume it.
void animmodel::disablemtc()
{
    glClientActiveTexture_(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture_(GL_TEXTURE0_ARB);
    enablemtc = false;
    lastmtcbuf = NULL;
}

void animmodel::disableglow()
{
    resettmu(0);
    glActiveTexture_(GL_TEXTURE1_ARB);
    resettmu(1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture_(GL_TEXTURE0_ARB);
    // With glow on, the skin texture sits on unit 1 and the masks on unit 0; without it they swap.
    // Forgetting both forces a rebind on the right units.
    lasttex = lastmasks = NULL;
    enableglow = false;
}

// Without cleanup, only the cube map is switched off and coordinate generation stays on, so bind()
// can turn the map on again cheaply between skins. endrender passes true to switch off generation
// as well.
void animmodel::disableenvmap(bool cleanup)
{
    if(envmaptmu < 0) { enableenvmap = false; return; }
    glActiveTexture_(GL_TEXTURE0_ARB + envmaptmu);
    if(enableenvmap) glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    if(cleanup && renderpath == RENDERPATH_FIXEDFUNCTION)
    {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
    }
    glActiveTexture_(GL_TEXTURE0_ARB);
    enableenvmap = false;
}

// Unbinds buffers as well as arrays, since a buffer left bound would turn the next client-side
// array pointer into an offset. Attribute 1 goes with enabletangents, 6 and 7 with enablebones.
void animmodel::disablevbo()
{
    if(hasVBO)
    {
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if(enabletc) disabletc();
    // Still needed after disabletc(), for the case where the second coordinate array is on and the
    // first is not.
    if(enablemtc) disablemtc();
    if(enablenormals) glDisableClientState(GL_NORMAL_ARRAY);
    if(enabletangents) glDisableVertexAttribArray_(1);
    if(enablebones)
    {
        glDisableVertexAttribArray_(6);
        glDisableVertexAttribArray_(7);
    }
    lastvbuf = lasttcbuf = lastmtcbuf = lastnbuf = lastxbuf = lastbbuf = NULL;
    lastebuf = 0;
    enabletc = enablemtc = enablenormals = enabletangents = enablebones = false;
}

void animmodel::endrender()
{
    if(lastvbuf || lastebuf) disablevbo();
    if(enablealphatest) glDisable(GL_ALPHA_TEST);
    if(enablealphablend) glDisable(GL_BLEND);
    if(enableglow) disableglow();
    if(enableoverbright) { resettmu(0); enableoverbright = false; }
    if(enablelighting) glDisable(GL_LIGHTING);
    // Tests lastenvmaptex rather than enableenvmap: a later skin may already have switched the
    // cube map off while coordinate generation is still on.
    if(lastenvmaptex) disableenvmap(true);
    if(enablerescale) glDisable(hasRN ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE);
    if(!enablecullface) glEnable(GL_CULL_FACE);
    if(enabledepthoffset) disablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    enablealphatest = enablealphablend = enablelighting = enablerescale = enabledepthoffset = false;
    enablecullface = true;
    lastenvmaptex = 0;
}

// ---- skins -----------------------------------------------------------------

static bool shaderpath() { return renderpath != RENDERPATH_FIXEDFUNCTION; }

// Fixed function needs a third texture unit, because the skin and the masks take the first two.
bool animmodel::skin::shouldenvmap() const
{
    return hasCM && envmapmax > 0 && envmapmodels && (shaderpath() || maxtmus > 2);
}

static bool isstub(const Texture *t) { return t && (t->type & TEXFLAG_STUB) && t->name && !strncmp(t->name, "<stub>", 6); }

// A stub that preloadshader has not replaced yet counts as no mask. A real mask is used for
// lighting or glow; with both off it matters only if the environment map needs it.
bool animmodel::skin::masked() const
{
    if(masks == notexture || isstub(masks)) return false;
    if(lightmodels || glowmodels) return true;
    return shouldenvmap();
}

// The parameters hide the members of the same name. The environment map is tested first, then
// masks, then specular; below 0.01 specular counts as none, and a fullbright skin as unlit. For
// example, a lit skin with masks, no environment map and no normal map gives "masksmodel".
const char *animmodel::skin::shadername(bool envmap, bool masks) const
{
    if(shader) return NULL;
    bool lit = lightmodels && !fullbright;
    bool bump = shaderpath() && normalmap && bumpmodels;
    if(envmap) return lit && (masks || specular >= 0.01f) ? (bump ? "bumpenvmapmodel" : "envmapmodel") : (bump ? "bumpenvmapnospecmodel" : "envmapnospecmodel");
    if(masks && lit) return bump ? "bumpmasksmodel" : "masksmodel";
    if(masks && glowmodels) return bump ? "bumpmasksnospecmodel" : "masksnospecmodel";
    if(specular >= 0.01f && lit) return bump ? "bumpmodel" : "stdmodel";
    return bump ? "bumpnospecmodel" : "nospecmodel";
}

Shader *animmodel::skin::loadshader(bool envmap, bool masks)
{
    // Has to come before the table, because shadername returns NULL for a forced shader and NULL
    // can't serve as a key.
    if(shader) return shader;
    // each model shader is looked up once for the program's lifetime
    static hashtable<const char *, Shader *> found(16);
    const char *name = shadername(envmap, masks);
    Shader **s = found.access(name);
    // Tests whether the entry exists, not the shader in it, so a name whose lookup gave NULL is
    // not looked up again. The keys are string literals and stay valid for good.
    if(s) return *s;
    return found[name] = useshaderbyname(name);
}

void animmodel::skin::preloadshader()
{
    bool envmap = shouldenvmap();
    if(isstub(masks))
    {
        // Bakes glow and reflection strength into the texture name, in steps of 1/16 so that close
        // settings give the same name. With glow 3 the step is 4 and g = floor(12.5) / 16 = 0.75;
        // with envmapmax 0.5 and envmapmin 0.1, e = floor(3.38) / 16 = 0.1875. setuptmus later
        // multiplies by the same step, so keep the thresholds alike.
        float glowstep = glow > 2 ? 4 : (glow > 1 ? 2 : 1);
        float e = envmapmax > 0 ? floorf((0.2f * envmapmax + 0.8f * envmapmin) * 16 + 0.5f) / 16 : 0;
        float g = floorf(glow / glowstep * 16 + 0.5f) / 16;
        formatfixedstring(name)("<ffmask:%.2f,%.2f>%s", g, e, masks->name + 6);
        masks = textureload(name, 0, true, false);
    }
    // masked() must run after the replacement above, since it answers false for a stub and would
    // choose the shader without masks.
    loadshader(envmap, masked());
}

// The binds of skin::bind go through here so that statechanges counts them; the caller selects the
// unit first.
static void bindtexture(GLenum target, GLuint id)
{
    glBindTexture(target, id);
    animmodel::statechanges++;
}

// fullbrightmodels is a percentage: 60 gives a floor of 0.6, and above 100 the floor exceeds 1,
// which setuptmus handles by scaling in the texture unit.
static float lightfloor(const animmodel::animstate *as)
{
    return as->anim & ANIMF_FULLBRIGHT ? fullbrightmodels / 100.0f : 0.0f;
}

// each component raised to at least the floor
static vec floored(const vec &c, float floor) { return vec(max(c.x, floor), max(c.y, floor), max(c.z, floor)); }

// a colour whose largest component lies in (0.001, 1) is brightened, at most 1.5 times
static void brighten(vec &c)
{
    // (0.5, 0.25, 0) would need a factor of 2, is held to 1.5 and becomes (0.75, 0.375, 0); a peak
    // of 0.8 gets 1.25 and reaches 1. The lower bound keeps near-black colours from dividing by
    // almost zero.
    float m = max(c.x, max(c.y, c.z));
    if(m > 0.001f && m < 1) c.mul(min(1 / m, 1.5f));
}

// The fixed-function counterpart of the shader choice: sets lighting, texture units 0 and 1,
// colour and light for one skin. It touches only what differs from the recorded state, so skins of
// the same kind in a row cost little.
void animmodel::skin::setuptmus(const animstate *as, bool masked)
{
    if(fullbright)
    {
        if(enablelighting) { glDisable(GL_LIGHTING); enablelighting = false; }
    }
    else if(lightmodels && !enablelighting)
    {
        glEnable(GL_LIGHTING);
        enablelighting = true;
        if(!enablerescale) { glEnable(hasRN ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE); enablerescale = true; }
    }
    // Glow on or off swaps the units of skin and masks, so the recorded textures no longer tell
    // what is bound where.
    if(masked != enableglow) lasttex = lastmasks = NULL;
    float floor = lightfloor(as);
    vec lcolor = floored(lightcolor, floor), scolor(1, 1, 1);
    bool envmap = envmaptmu >= 0 && envmapmax > 0;
    if(masked)
    {
        bool changed = !enableglow || enableenvmap != envmap;
        if(changed)
        {
            if(enableoverbright) { resettmu(0); enableoverbright = false; }
            setuptmu(0, "1 , C @ T", envmap ? "= Ta" : "= Ca");
        }
        // A texture unit can scale its output only by 1, 2 or 4, so glow is rounded up to one of
        // these and the colour divided by it to compensate: glow 3 gives a step of 4 and a colour
        // of 0.25.
        int glowstep = glow > 2 ? 4 : (glow > 1 || floor > 1 ? 2 : 1);
        scolor.div(glowstep);
        glActiveTexture_(GL_TEXTURE1_ARB);
        if(!enableglow) glEnable(GL_TEXTURE_2D);
        setuptmu(1, "P * T", envmap ? "= Pa" : "Pa * Ta");
        scaletmu(1, glowstep);
        glActiveTexture_(GL_TEXTURE0_ARB);
        enableglow = true;
    }
    else
    {
        if(enableglow) disableglow();
        // Colours clamp at 1, so a floor above 1 is reached by halving the colour here and
        // doubling in the texture unit: 1.5 goes in as 0.75. This needs at least two units.
        if(floor > 1 && maxtmus > 1)
        {
            scolor.mul(0.5f);
            if(!enableoverbright) { setuptmu(0, "C * T x 2"); enableoverbright = true; }
        }
        else if(enableoverbright) { resettmu(0); enableoverbright = false; }
    }
    if(fullbright) glColor4f(fullbright * scolor.x, fullbright * scolor.y, fullbright * scolor.z, transparent);
    else if(lightmodels)
    {
        GLfloat material[4] = { scolor.x, scolor.y, scolor.z, transparent };
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    }
    else glColor4f(scolor.x * lcolor.x, scolor.y * lcolor.y, scolor.z * lcolor.z, transparent);
    if(lightmodels && !fullbright)
    {
        // Splits the light colour between ambient and diffuse. With ambient 0.3 and no floor, a is
        // 0.225 and the diffuse share 0.775; for white light brighten then lifts them to about
        // 0.34 and 1.
        float a = min(0.75f * max(floor, ambient), 1.0f);
        vec amb = vec(lcolor).mul(a), dif = vec(lcolor).mul(1 - a);
        brighten(amb);
        brighten(dif);
        GLfloat ambientcol[4] = { amb.x, amb.y, amb.z, 1 }, diffusecol[4] = { dif.x, dif.y, dif.z, 1 };
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambientcol);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffusecol);
    }
}

// Brings GL from the last skin's state to this one's. Each step compares with the static record
// first and updates it after the call; a GL change made without its record would leave later skins
// drawn wrongly.
void animmodel::skin::bind(mesh *b, const animstate *as)
{
    if(cullface != enablecullface)
    {
        if(cullface) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
        enablecullface = cullface;
    }
    // Passes that need only the shape, such as shadows and the depth pass of translucent models,
    // switch everything else off and return early.
    if(as->anim & ANIMF_NOSKIN)
    {
        if(enablealphatest) { glDisable(GL_ALPHA_TEST); enablealphatest = false; }
        if(enablealphablend) { glDisable(GL_BLEND); enablealphablend = false; }
        if(enableglow) disableglow();
        if(enableenvmap) disableenvmap();
        if(enablelighting) { glDisable(GL_LIGHTING); enablelighting = false; }
        if(enablerescale) { glDisable(hasRN ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE); enablerescale = false; }
        static Shader *caster = NULL, *notex = NULL;
        // A separate flag, because a failed lookup may leave both pointers NULL; setshader ignores
        // NULL.
        static bool looked = false;
        if(!looked) { caster = useshaderbyname("shadowmapcaster"); notex = useshaderbyname("notexturemodel"); looked = true; }
        b->setshader(shadowmapping ? caster : notex);
        return;
    }
    bool bump = shaderpath() && normalmap && bumpmodels;
    // With bump mapping, the unlit texture replaces the normal skin if there is one. An unreplaced
    // stub is treated as no mask at all.
    Texture *s = bump && unlittex ? unlittex : tex, *m = isstub(masks) ? notexture : masks, *n = bump ? normalmap : NULL;
    bool envmap = envmaptmu >= 0 && envmapmax > 0;
    // Drops the masks when nothing would read them: no lit shader path, no glow and no environment
    // map.
    if(!(shaderpath() && lightmodels) && !glowmodels && (!envmapmodels || !envmap)) m = notexture;
    if(shaderpath())
    {
        if(fullbright)
        {
            glColor4f(fullbright / 2, fullbright / 2, fullbright / 2, transparent);
            setenvparamf("lightscale", PARAMKIND_VERTEX, 2, fullbright / 2, 2, glow, fullbright / 2);
            setenvparamf("lightscale", PARAMKIND_PIXEL, 2, fullbright / 2, 2, glow, fullbright / 2);
        }
        else
        {
            float floor = lightfloor(as);
            vec c = floored(lightcolor, floor);
            glColor4f(c.x, c.y, c.z, transparent);
            setenvparamf("lightscale", PARAMKIND_VERTEX, 2, specular, max(ambient, floor), glow, 0);
            setenvparamf("lightscale", PARAMKIND_PIXEL, 2, specular, max(ambient, floor), glow, 0);
        }
        float t = lastmillis / 1000.0f;
        // Scroll speeds are in texture widths per second: after 2.5 seconds, scrollu 0.1 gives an
        // offset of 0.25.
        setenvparamf("texscroll", PARAMKIND_VERTEX, 5, t, t * scrollu, t * scrollv, 0);
        if(envmap) setenvparamf("envmapscale", bump ? PARAMKIND_PIXEL : PARAMKIND_VERTEX, 3, envmapmin - envmapmax, envmapmax, 0, 0);
        if(glaring) setenvparamf("glarescale", PARAMKIND_PIXEL, 4, 16 * specglare, 4 * glowglare, 0, 0);
        // Comes after the parameters above, because setshader ends by flushing them to the program
        // it binds.
        b->setshader(loadshader(envmap, m != notexture));
    }
    else setuptmus(as, m != notexture);
    // a skin without even the placeholder (no GL textures were made) binds nothing
    if(s && s != lasttex)
    {
        if(enableglow) glActiveTexture_(GL_TEXTURE1_ARB);
        bindtexture(GL_TEXTURE_2D, s->id);
        if(enableglow) glActiveTexture_(GL_TEXTURE0_ARB);
        lasttex = s;
    }
    if(n && n != lastnormalmap)
    {
        // Unit 3 is free for this, as units 0 and 1 hold skin and masks and the environment map
        // uses 2.
        glActiveTexture_(GL_TEXTURE3_ARB);
        bindtexture(GL_TEXTURE_2D, n->id);
        glActiveTexture_(GL_TEXTURE0_ARB);
        lastnormalmap = n;
    }
    if(s && s->bpp == 4)
    {
        if(alphablend)
        {
            // Reflection and refraction passes don't turn blending on for alpha skins.
            if(!enablealphablend && !reflecting && !refracting)
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                enablealphablend = true;
            }
        }
        else if(enablealphablend) { glDisable(GL_BLEND); enablealphablend = false; }
        if(alphatest > 0)
        {
            if(!enablealphatest) { glEnable(GL_ALPHA_TEST); enablealphatest = true; }
            // The cutoff stays in GL while the test is disabled, so it is recorded apart from
            // enablealphatest.
            if(lastalphatest != alphatest) { glAlphaFunc(GL_GREATER, alphatest); lastalphatest = alphatest; }
        }
        else if(enablealphatest) { glDisable(GL_ALPHA_TEST); enablealphatest = false; }
    }
    else
    {
        if(enablealphatest) { glDisable(GL_ALPHA_TEST); enablealphatest = false; }
        // A translucent model had blending enabled by render() before its skins were bound, so an
        // opaque texture must leave it on.
        if(enablealphablend && transparent >= 1) { glDisable(GL_BLEND); enablealphablend = false; }
    }
    if(m != lastmasks && m != notexture)
    {
        if(!enableglow) glActiveTexture_(GL_TEXTURE1_ARB);
        bindtexture(GL_TEXTURE_2D, m->id);
        if(!enableglow) glActiveTexture_(GL_TEXTURE0_ARB);
        lastmasks = m;
    }
    if((shaderpath() || m != notexture) && envmap)
    {
        // The skin's own cube map wins; otherwise the one nearest to the model, looked up in
        // render(), is used.
        GLuint emtex = envmap && this->envmap ? this->envmap->id : closestenvmaptex;
        if(!enableenvmap || lastenvmaptex != emtex)
        {
            glActiveTexture_(GL_TEXTURE0_ARB + envmaptmu);
            if(!enableenvmap)
            {
                glEnable(GL_TEXTURE_CUBE_MAP_ARB);
                // Coordinate generation is set up once per startrender. A nonzero lastenvmaptex
                // shows it is still on, because disableenvmap() without cleanup leaves it.
                if(!lastenvmaptex && renderpath == RENDERPATH_FIXEDFUNCTION)
                {
                    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                    glEnable(GL_TEXTURE_GEN_S);
                    glEnable(GL_TEXTURE_GEN_T);
                    glEnable(GL_TEXTURE_GEN_R);
                }
                enableenvmap = true;
                // Reflection coordinates depend on unit-length normals, which a scaled model
                // matrix would spoil.
                if(!enablerescale) { glEnable(hasRN ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE); enablerescale = true; }
            }
            if(lastenvmaptex != emtex) { bindtexture(GL_TEXTURE_CUBE_MAP_ARB, emtex); lastenvmaptex = emtex; }
            glActiveTexture_(GL_TEXTURE0_ARB);
        }
    }
    else if(enableenvmap) disableenvmap();
}

// Binds the program only if it isn't the current one, but flushes the parameters each time, since
// they can differ between two skins that share a shader.
void animmodel::mesh::setshader(Shader *s)
{
    if(!s || !s->detail || renderpath == RENDERPATH_FIXEDFUNCTION) return;
    Shader *d = s->detail;
    if(glaring)
    {
        // the first usable glare variant, else the shader itself
        Shader *g = d;
        vector<Shader *> &row = d->rows[SHROW_GLARE];
        loopv(row) if(!(row[i]->type & SHTYPE_INVALID)) { g = row[i]; break; }
        if(g != Shader::lastshader) { g->bindprograms(); statechanges++; }
    }
    else if(d != Shader::lastshader) { d->bindprograms(); statechanges++; }
    Shader::lastshader->flushenvparams();
}

// ---- parts -----------------------------------------------------------------

void animmodel::part::initskins(Texture *tex, Texture *masks, int limit)
{
    // Zero means one skin per mesh, so the group has to be loaded first. Existing skins are kept
    // and only missing ones added, so a second call changes nothing.
    if(!limit)
    {
        if(!meshes) return;
        limit = meshes->meshes.length();
    }
    while(skins.length() < limit)
    {
        skin &s = skins.add();
        s.owner = this;
        s.tex = tex ? tex : notexture;
        s.masks = masks ? masks : notexture;
    }
}

// Searches the whole tree below this part, not just the direct children.
bool animmodel::part::haslink(const part *p) const
{
    loopv(links) if(links[i].p && (links[i].p == p || links[i].p->haslink(p))) return true;
    return false;
}

bool animmodel::part::link(part *p, const char *tag, const vec &translate, int anim, int basetime, vec *pos)
{
    // a part hung below itself would make every walk of the tree endless
    if(p && (p == this || p->haslink(this))) return false;
    // The tag is sought here first, then depth first in the linked parts, and the first part that
    // has it takes the link. This lets a caller address a tag on any part through the root.
    int i = meshes ? meshes->findtag(tag) : -1;
    if(i < 0)
    {
        loopv(links) if(links[i].p && links[i].p->link(p, tag, translate, anim, basetime, pos)) return true;
        return false;
    }
    linkedpart &l = links.add();
    l.p = p;
    l.tag = i;
    l.anim = anim;
    l.basetime = basetime;
    l.translate = translate;
    l.pos = pos;
    return true;
}

// Takes off one link, the newest match on this part first, then looks in the children. NULL
// matches a link that only reports a position.
bool animmodel::part::unlink(part *p)
{
    loopirev(links.length()) if(links[i].p == p) { links.remove(i, 1); return true; }
    loopv(links) if(links[i].p && links[i].p->unlink(p)) return true;
    return false;
}

// t = m with the part's translation, all scaled
static void partmatrix(const animmodel::part &p, const matrix3x4 &m, matrix3x4 &t)
{
    t = m;
    t.a.w += p.translate.x; t.b.w += p.translate.y; t.c.w += p.translate.z;
    t.scale(p.model->scale);
}

static void linkmatrix(animmodel::part &p, const animmodel::linkedpart &l, int frame, const matrix3x4 &m, matrix3x4 &n)
{
    p.meshes->concattagtransform(&p, frame, l.tag, m, n);
    // The offset is given in the tag's axes, so it is rotated by the tag matrix and scaled like
    // the part's vertices.
    vec off = n.transformnormal(l.translate).mul(p.model->scale);
    n.a.w += off.x; n.b.w += off.y; n.c.w += off.z;
}

void animmodel::part::calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m)
{
    matrix3x4 t;
    partmatrix(*this, m, t);
    if(!meshes) return;
    meshes->calcbb(frame, bbmin, bbmax, t);
    loopv(links)
    {
        if(!links[i].p) continue;
        matrix3x4 n;
        // Starts from m, not t: t already carries this part's own translation and scale, and the
        // child adds its own in its turn.
        linkmatrix(*this, links[i], frame, m, n);
        links[i].p->calcbb(frame, bbmin, bbmax, n);
    }
}

void animmodel::part::gentris(int frame, vector<BIH::tri> *out, const matrix3x4 &m)
{
    matrix3x4 t;
    partmatrix(*this, m, t);
    if(!meshes) return;
    loopv(meshes->meshes)
    {
        // Passes the texture only when it has an alpha channel (4 bytes per pixel), so that
        // transparent texels can be told apart; NULL stands for a solid mesh.
        Texture *tex = skins.inrange(i) && skins[i].tex && skins[i].tex->bpp == 4 ? skins[i].tex : NULL;
        meshes->meshes[i]->gentris(frame, tex, out, t);
    }
    loopv(links)
    {
        if(!links[i].p) continue;
        matrix3x4 n;
        linkmatrix(*this, links[i], frame, m, n);
        links[i].p->gentris(frame, out, n);
    }
}

bool animmodel::part::envmapped() const
{
    loopv(skins) if(skins[i].envmapmax > 0) return true;
    return false;
}

bool animmodel::part::needsnormals() const
{
    // Shaders get normals regardless. Fixed function needs them only for lighting or for
    // reflection coordinates, so other models can skip them.
    if(shaderpath()) return true;
    loopv(skins)
    {
        const skin &s = skins[i];
        if((lightmodels && !s.fullbright) || (envmapmodels && hasCM && s.envmapmax > 0 && maxtmus >= 3)) return true;
    }
    return false;
}

bool animmodel::part::needstangents() const
{
    if(!shaderpath() || !bumpmodels) return false;
    loopv(skins) if(skins[i].normalmap) return true;
    return false;
}

void animmodel::part::addanim(int animpart, int num, int frame, int range, float speed, int priority)
{
    // The table is allocated on first use. Several entries under one number are variants that
    // calcanim picks among. The caller keeps animpart below 3 and num below NUMANIMS; nothing is
    // checked here.
    if(!anims[animpart]) anims[animpart] = new vector<animspec>[NUMANIMS];
    animspec &a = anims[animpart][num].add();
    a.frame = frame;
    a.range = range;
    a.speed = speed;
    a.priority = priority;
}

// frames and weight of one selection at the current time
static void animframes(const animinfo &info, animmodel::animpos &pos)
{
    if(info.range <= 1) { pos.fr1 = pos.fr2 = info.frame; pos.t = 0; }
    else
    {
        // With ANIMF_TIMEGIVEN, basetime is already the elapsed time; otherwise it is the start
        // time.
        int time = info.anim & ANIMF_TIMEGIVEN ? info.basetime : lastmillis - info.basetime;
        // the clock may stand before a future start
        double elapsed = max(double(time), 0.0), frames = elapsed / info.speed;
        // The cap keeps the conversion to llong in range. At 100 ms a frame, 250 ms elapsed gives
        // 2.5 frames, so f is 2 and t is 0.5.
        llong f = llong(min(frames, 1e15));
        pos.t = float((elapsed - info.speed * double(f)) / info.speed);
        if(info.anim & ANIMF_LOOP)
        {
            // With frame 10 and range 3, f = 2 gives 12, and the next frame wraps to 10, so the
            // loop closes smoothly.
            pos.fr1 = info.frame + int(f % info.range);
            pos.fr2 = pos.fr1 + 1;
            if(pos.fr2 >= info.frame + info.range) pos.fr2 = info.frame;
        }
        else
        {
            // Past the end both frames stay on the last one: f = 7 with frame 10 and range 3 gives
            // 12 and 12, so t no longer matters.
            pos.fr1 = info.frame + int(min(f, llong(info.range - 1)));
            pos.fr2 = min(pos.fr1 + 1, info.frame + info.range - 1);
        }
    }
    if(info.anim & ANIMF_REVERSE)
    {
        // Mirrors within the range: for frame 10 and range 3 the sum is 22, so 10 becomes 12, 11
        // stays and 12 becomes 10.
        pos.fr1 = 2 * info.frame + info.range - 1 - pos.fr1;
        pos.fr2 = 2 * info.frame + info.range - 1 - pos.fr2;
    }
}

// The address serves as the seed: it stays the same while the entity exists and differs between
// entities alive together. Without an entity the seed is 0.
static uint entityseed(dynent *d) { return d ? uint(size_t(d)) : 0; }

// steps of the selection up to the bookkeeping; false when the part is not drawn
bool animmodel::part::calcanim(int i, int anim, int basetime, int basetime2, dynent *d, int interp, animinfo &info, int &aitime)
{
    uint varseed = entityseed(d);
    info.anim = anim;
    info.frame = 0;
    info.range = 0;
    info.basetime = basetime;
    // With ANIMF_SPEEDGIVEN, basetime2 holds milliseconds per frame instead of a second start
    // time. The default of 100 is 10 frames a second.
    info.speed = anim & ANIMF_SPEEDGIVEN ? float(basetime2) : 100.0f;
    info.varseed = varseed;
    if((anim & ANIMF_INDEX_MASK) == ANIMF_ALL) info.range = meshes ? meshes->totalframes() : 1;
    else
    {
        const animspec *chosen = NULL;
        if(anims[i])
        {
            int num = anim & ANIMF_INDEX_MASK;
            if(num < NUMANIMS)
            {
                vector<animspec> &primary = anims[i][num];
                // Entity and start time choose the variant: it stays fixed while an animation
                // plays and can change when it restarts. A sum of 7 with 3 variants takes entry 1.
                if(primary.length()) chosen = &primary[uint(varseed + basetime) % primary.length()];
            }
            int num2 = (anim >> ANIMF_SECONDARY_SHIFT) & ANIMF_INDEX_MASK;
            if(((anim >> ANIMF_SECONDARY_SHIFT) & 0x7FF) && num2 < NUMANIMS && anims[i][num2].length())
            {
                vector<animspec> &secondary = anims[i][num2];
                const animspec &alt = secondary[uint(varseed + basetime2) % secondary.length()];
                // The secondary animation wins only with a strictly higher priority; on a tie the
                // primary stays. If it wins, its bits and start time must replace the primary's,
                // or it would play from the wrong moment.
                if(!chosen || alt.priority > chosen->priority)
                {
                    chosen = &alt;
                    info.anim = anim >> ANIMF_SECONDARY_SHIFT;
                    info.basetime = basetime2;
                }
            }
        }
        if(chosen)
        {
            info.frame = chosen->frame;
            info.range = chosen->range;
            // Frames per second to milliseconds per frame: 25 becomes 40. Without a speed of its
            // own the entry keeps the value set above.
            if(chosen->speed > 0) info.speed = 1000.0f / chosen->speed;
        }
        else getdefaultanim(info, anim, uint(varseed + basetime), d);
    }
    // a speed that is no positive number (none given, an md2 entity at rest) plays 10 frames a second
    if(!(info.speed > 0) || info.speed > 1e30f) info.speed = 100.0f;

    // Takes the low 11 bits from the animation that won and the shared flags from the caller's
    // request.
    info.anim = (info.anim & 0x7FF) | (anim & ANIMF_FLAGS);
    if(info.anim & (ANIMF_LOOP | ANIMF_START | ANIMF_END))
    {
        info.anim &= ~ANIMF_TIMEGIVEN;
        // Looping animations without a start time begin up to 4095 ms in the past, depending on
        // the entity, so a group of them does not move in step.
        if(!info.basetime) info.basetime = -int(varseed & 0xFFF);
    }
    if(info.anim & (ANIMF_START | ANIMF_END))
    {
        // Holds a single frame: for frame 10 and range 5, ANIMF_END gives 14 and ANIMF_START gives
        // 10.
        if(info.anim & ANIMF_END) info.frame += info.range - 1;
        info.range = 1;
    }
    int total = meshes ? meshes->totalframes() : 0;
    if(info.frame < 0) return false;
    // With 10 frames in the group, frame 8 and range 5 are cut to range 2, while a start at 10 or
    // later draws nothing. A part without meshes has a total of 0 and so stops here.
    if(info.frame + info.range > total)
    {
        if(info.frame >= total) return false;
        info.range = total - info.frame;
    }

    aitime = animationinterpolationtime;
    if(d && interp >= 0)
    {
        animinterpinfo &r = d->animinterp[interp];
        if(!d->ragdoll || anim & ANIMF_RAGDOLL)
        {
            // A record of another part, one cleared by a ragdoll, or one not drawn for longer than
            // a fade is started afresh. lastswitch goes two fade lengths back so that no blend
            // from a stale pose runs.
            if(r.lastmodel != this || r.lastswitch < 0 || lastmillis - d->lastrendered > aitime)
            {
                r.prev = r.cur = info;
                r.lastswitch = lastmillis - aitime * 2;
            }
            else if(animchanged(info, r.cur))
            {
                // prev moves on only if the current animation has had more than half a fade. With
                // a 200 ms fade, a second change after 50 ms keeps the old prev, as that pose
                // still dominates the picture.
                if(lastmillis - r.lastswitch > aitime / 2) r.prev = r.cur;
                r.cur = info;
                r.lastswitch = lastmillis;
            }
            else if(info.anim & ANIMF_TIMEGIVEN) r.cur.basetime = info.basetime;
        }
        else
        {
            // -1 makes the next draw without a ragdoll start the record anew, and range 0 keeps
            // render from blending with a frozen pose.
            r.lastswitch = -1;
            r.cur.range = r.prev.range = 0;
        }
        r.lastmodel = this;
    }
    return true;
}

// Multiplies by the transpose, which for a pure rotation is the inverse, and so brings a direction
// from the parent's axes into the linked part's.
static void transposedrotate(const glmatrixf &m, vec &v)
{
    v = vec(m.v[0] * v.x + m.v[1] * v.y + m.v[2] * v.z, m.v[4] * v.x + m.v[5] * v.y + m.v[6] * v.z, m.v[8] * v.x + m.v[9] * v.y + m.v[10] * v.z);
}

// Fills as, one state per animation part, then draws the meshes and recurses into the links. With
// ANIMF_REUSE the states come ready from the caller and the links are skipped. Each matrix pushed
// here is popped before the normal return.
void animmodel::part::render(int anim, int basetime, int basetime2, float pitch, const vec &axis, dynent *d, const vec &dir, const vec &campos, animstate *as)
{
    if(!(anim & ANIMF_REUSE)) loopi(numanimparts)
    {
        // An entity keeps three fade records, so parts whose slots would go beyond them play
        // without fading.
        int interp = d && index + numanimparts <= 3 ? index + i : -1, aitime = 0;
        animinfo info;
        // Leaves before anything is pushed, so both matrix stacks stay balanced.
        if(!calcanim(i, anim, basetime, basetime2, d, interp, info, aitime)) return;
        animstate &p = as[i];
        p.owner = this;
        p.anim = info.anim;
        animframes(info, p.cur);
        p.interp = 1;
        p.prev.fr1 = p.prev.fr2 = -1;
        p.prev.t = 0;
        if(interp >= 0)
        {
            animinterpinfo &r = d->animinterp[interp];
            int delta = lastmillis - r.lastswitch;
            if(r.prev.range > 0 && aitime > 0 && delta < aitime)
            {
                animframes(r.prev, p.prev);
                // 50 ms into a 200 ms fade gives 0.25: a quarter of the new pose, three quarters
                // of the old.
                p.interp = max(delta, 0) / float(aitime);
            }
        }
    }

    vec pdir = dir, pcampos = campos;
    // Pitch 30 with scale 0.5 and offset 10 gives 25. The limits apply to this result, not to the
    // pitch passed in.
    float p = pitch * pitchscale + pitchoffset;
    if(pitchmin || pitchmax) p = max(min(p, pitchmax), pitchmin);
    // Pushes only when there is a rotation, so the decrement at the end tests p again. With a full
    // stack the part and everything below it are skipped.
    if(p && !model->pushmatrix()) return;
    if(p)
    {
        matrixstack[matrixpos].rotate(p * RAD, axis);
        if(!(anim & ANIMF_NOSKIN))
        {
            // Light and camera turn the other way, because they are expressed in the part's own
            // space and the part has just been rotated.
            pdir.rotate(-p * RAD, axis);
            pcampos.rotate(-p * RAD, axis);
        }
    }

    if(!(anim & ANIMF_NORENDER))
    {
        glPushMatrix();
        glMultMatrixf(matrixstack[matrixpos].v);
        if(model->scale != 1) glScalef(model->scale, model->scale, model->scale);
        // The translation comes after the scale and is therefore scaled too, as in partmatrix; the
        // two have to agree or hits and bounds would miss the drawn model.
        if(!translate.iszero()) glTranslatef(translate.x, translate.y, translate.z);
        if(shaderpath() && envmaptmu >= 0)
        {
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(matrixstack[matrixpos].v);
            glMatrixMode(GL_MODELVIEW);
        }
    }
    if(!(anim & (ANIMF_NORENDER | ANIMF_NOSKIN)) && shaderpath())
    {
        setenvparamf("lightdir", PARAMKIND_VERTEX, 0, pdir.x, pdir.y, pdir.z);
        setenvparamf("lightdir", PARAMKIND_PIXEL, 0, pdir.x, pdir.y, pdir.z);
        // Undoes scale and translation in the reverse of the order GL applies them, giving the
        // camera in mesh coordinates.
        vec cam = vec(pcampos).div(model->scale).sub(translate);
        setenvparamf("camera", PARAMKIND_VERTEX, 1, cam.x, cam.y, cam.z, 1);
    }

    // Must run before the link loop, which reads the matrices that the mesh group writes into
    // links.
    if(meshes) meshes->render(as, pitch, axis, d, this);
    if(!(anim & ANIMF_NORENDER)) glPopMatrix();

    if(!(anim & ANIMF_REUSE)) loopv(links)
    {
        linkedpart &link = links[i];
        // The upper 3x3 of the column-major matrix turns the offset into this part's axes; the
        // model scale then matches it to the mesh.
        vec off = vec(link.matrix.v[0] * link.translate.x + link.matrix.v[4] * link.translate.y + link.matrix.v[8] * link.translate.z,
                      link.matrix.v[1] * link.translate.x + link.matrix.v[5] * link.translate.y + link.matrix.v[9] * link.translate.z,
                      link.matrix.v[2] * link.translate.x + link.matrix.v[6] * link.translate.y + link.matrix.v[10] * link.translate.z).mul(model->scale);
        link.matrix.v[12] += off.x; link.matrix.v[13] += off.y; link.matrix.v[14] += off.z;
        // configurations deeper than the stack are not drawn below it
        if(!model->pushmatrix()) break;
        matrixstack[matrixpos].mul(matrixstack[matrixpos - 1], link.matrix);
        // This is how callers learn where a tag ended up; it is written even for ANIMF_NORENDER
        // and for links without a part.
        if(link.pos) *link.pos = vec(matrixstack[matrixpos].v[12], matrixstack[matrixpos].v[13], matrixstack[matrixpos].v[14]);
        if(link.p)
        {
            // The child gets axis, light and camera in its own space: the camera is first moved to
            // the link's origin, then all are rotated by the transpose. Depth-only passes skip
            // light and camera.
            vec naxis = axis, ndir = pdir, ncampos = vec(pcampos).sub(vec(link.matrix.v[12], link.matrix.v[13], link.matrix.v[14]));
            transposedrotate(link.matrix, naxis);
            if(!(anim & (ANIMF_NORENDER | ANIMF_NOSKIN)))
            {
                transposedrotate(link.matrix, ndir);
                transposedrotate(link.matrix, ncampos);
            }
            animstate nas[3];
            // A negative link animation follows the parent's animation and times. Otherwise the
            // link plays its own, but keeps the parent's flags, so that passes such as
            // ANIMF_NOSKIN reach the whole tree.
            if(link.anim < 0) link.p->render(anim, basetime, basetime2, pitch, naxis, d, ndir, ncampos, nas);
            else link.p->render(link.anim | (anim & ANIMF_FLAGS), link.basetime, 0, pitch, naxis, d, ndir, ncampos, nas);
        }
        matrixpos--;
    }

    if(p) matrixpos--;
}

bool animmodel::pushmatrix()
{
    // The highest usable index is MAXMATRIXSTACK - 1, so 63 pushes fit above the base matrix.
    // Callers must not decrement matrixpos after a false result.
    if(matrixpos + 1 >= MAXMATRIXSTACK)
    {
        if(!stackwarned)
        {
            conoutf(CONMSG_ERROR, "model %s nests parts deeper than %d levels", name(), int(MAXMATRIXSTACK));
            stackwarned = true;
        }
        return false;
    }
    matrixstack[matrixpos + 1] = matrixstack[matrixpos];
    matrixpos++;
    return true;
}

// ---- animated models ---------------------------------------------------------

animmodel::part &animmodel::addpart(part *p)
{
    // Takes ownership of p, which must come from new. The index is the part's position in the
    // model and also its first fade slot.
    if(!p) p = new part;
    p->model = this;
    p->index = parts.length();
    parts.add(p);
    return *p;
}

animmodel::meshgroup *animmodel::sharemeshes(const char *name, ...)
{
    static hashtable<const char *, meshgroup *> *meshgroups = NULL;
    if(!meshgroups) meshgroups = new hashtable<const char *, meshgroup *>;
    // The name alone is the key, so a later call with other loading arguments gets the group that
    // was loaded first.
    meshgroup **found = meshgroups->access(name);
    if(found) return *found;
    va_list args;
    va_start(args, name);
    meshgroup *group = loadmeshes(name, args);
    va_end(args);
    if(!group) return NULL;
    // The key is the group's own name, because the caller's string may be a temporary buffer. A
    // failed load is not stored, so the next call tries again.
    meshgroups->access(group->name, group);
    return group;
}

void animmodel::initmatrix(matrix3x4 &m)
{
    m.identity();
    if(offsetpitch)
    {
        float c = cosf(-offsetpitch * RAD), s = sinf(-offsetpitch * RAD);
        // about y by b: (x, z) -> (x cos b + z sin b, -x sin b + z cos b)
        m = matrix3x4(vec4(c, 0, s, 0), vec4(0, 1, 0, 0), vec4(-s, 0, c, 0));
    }
    if(offsetyaw)
    {
        float c = cosf(offsetyaw * RAD), s = sinf(offsetyaw * RAD);
        matrix3x4 z(vec4(c, -s, 0, 0), vec4(s, c, 0, 0), vec4(0, 0, 1, 0));
        matrix3x4 r;
        // Pitch is applied first and yaw on top of it; swapping the factors would tilt the model
        // about a turned axis.
        r.mul(z, m);
        m = r;
    }
}

void animmodel::calcbb(int frame, vec &center, vec &radius)
{
    if(parts.empty()) return;
    // Starts inside out, so the first vertex sets both corners. radius is half the extent: bounds
    // of -1 and 3 give radius 2 and center 1. With no parts the outputs are left as they were.
    vec bbmin(1e16f, 1e16f, 1e16f), bbmax(-1e16f, -1e16f, -1e16f);
    matrix3x4 m;
    initmatrix(m);
    parts[0]->calcbb(frame, bbmin, bbmax, m);
    // no vertex at all: an empty box at the origin
    if(bbmin.x > bbmax.x) { center = radius = vec(0, 0, 0); return; }
    radius = bbmax;
    radius.sub(bbmin);
    radius.mul(0.5f);
    center = bbmin;
    center.add(radius);
}

void animmodel::gentris(int frame, vector<BIH::tri> *tris)
{
    if(parts.empty()) return;
    matrix3x4 m;
    initmatrix(m);
    parts[0]->gentris(frame, tris, m);
}

BIH *animmodel::setBIH()
{
    // Built once from frame 0 and kept; later calls return the same tree, so changes to parts or
    // skins after that don't reach it.
    if(bih) return bih;
    vector<BIH::tri> tris[2];
    gentris(0, tris);
    bih = new BIH(tris, name());
    return bih;
}

void animmodel::preloadBIH()
{
    model::preloadBIH();
    if(!bih) return;
    loopv(parts) loopvj(parts[i]->skins)
    {
        Texture *t = parts[i]->skins[j].tex;
        // gentris hands these alpha textures to the tree, so their masks are loaded ahead instead
        // of at the first hit test.
        if(t && t->bpp == 4 && !t->alphamask) loadalphamask(t);
    }
}

bool animmodel::envmapped()
{
    if(!hasCM || !envmapmodels || !(shaderpath() || maxtmus > 2)) return false;
    loopv(parts) if(parts[i]->envmapped()) return true;
    return false;
}

void animmodel::preloadshaders()
{
    loopv(parts) loopvj(parts[i]->skins) parts[i]->skins[j].preloadshader();
}

void animmodel::cleanup()
{
    loopv(parts) parts[i]->cleanup();
    // Makes the next startrender set up light 0 again.
    enablelight0 = false;
}

// Attachments are linked into parts[0] just for this call and taken off again afterwards, because
// the same model can be attached to many entities. The array a ends at the first entry without a
// tag.
void animmodel::render(int anim, int basetime, int basetime2, float pitch, const vec &axis, dynent *d, modelattach *a, const vec &dir, const vec &campos)
{
    if(!loaded || parts.empty()) return;
    if(!a || !a->tag)
    {
        animstate as[3];
        parts[0]->render(anim, basetime, basetime2, pitch, axis, d, dir, campos, as);
        return;
    }
    part *last = parts.last();
    // The first fade slot after the host's parts, so attachments don't overwrite the host's
    // records.
    int next = last->index + last->numanimparts;
    for(modelattach *m = a; m->tag; m++)
    {
        if(m->m)
        {
            animmodel *am = (animmodel *)m->m;
            if(!am->loaded || am->parts.empty()) continue;
            part *p = am->parts[0];
            switch(linktype(am))
            {
                case LINKTYPE_TAG:
                    // -1 marks a tag that was not found and tells the second loop that there is
                    // nothing to unlink. The slots advance all the same, so later attachments keep
                    // theirs.
                    p->index = parts[0]->link(p, m->tag, vec(0, 0, 0), m->anim, m->basetime, m->pos) ? next : -1;
                    next += p->numanimparts;
                    break;
                case LINKTYPE_COOP:
                    p->index = next;
                    next += p->numanimparts;
                    break;
            }
        }
        else if(!m->m && m->pos) parts[0]->link(NULL, m->tag, vec(0, 0, 0), 0, 0, m->pos);
    }

    animstate as[3];
    parts[0]->render(anim, basetime, basetime2, pitch, axis, d, dir, campos, as);

    int count = 0;
    for(modelattach *m = a; m->tag; m++) count++;
    // Goes backwards because unlink removes the newest match first, which undoes the links in the
    // opposite order.
    for(int i = count - 1; i >= 0; i--)
    {
        modelattach *m = &a[i];
        if(m->m)
        {
            animmodel *am = (animmodel *)m->m;
            if(!am->loaded || am->parts.empty()) continue;
            part *p = am->parts[0];
            switch(linktype(am))
            {
                case LINKTYPE_TAG:
                    if(p->index >= 0) parts[0]->unlink(p);
                    // Back to the value addpart gave it, since this part is also the root when its
                    // model is drawn alone.
                    p->index = 0;
                    break;
                case LINKTYPE_COOP:
                {
                    animstate cas[3];
                    p->render(anim, basetime, basetime2, pitch, axis, d, dir, campos, cas);
                    p->index = 0;
                    break;
                }
                case LINKTYPE_REUSE:
                    // Relies on the state the host's draw above left in as, so the attachment
                    // takes exactly the host's pose.
                    p->render(anim | ANIMF_REUSE, basetime, basetime2, pitch, axis, d, dir, campos, as);
                    break;
            }
        }
        else if(!m->m && m->pos) parts[0]->unlink(NULL);
    }
}

void animmodel::render(int anim, int basetime, int basetime2, const vec &o, float yaw, float pitch, dynent *d, modelattach *a, const vec &color, const vec &dir, float trans)
{
    if(!loaded) return;
    matrixstack[0].identity();
    matrixpos = 0;
    vec ldir = dir, campos = camera1 ? camera1->pos : vec(0, 0, 0);
    // spinyaw is in degrees per second: 90 at 2000 ms adds 180. The fixed offset and the caller's
    // yaw come on top.
    float ryaw = lastmillis * spinyaw / 1000 + offsetyaw + yaw, rpitch = 0;
    // A ragdolled entity leaves the matrix at identity, without position or rotation, and light
    // and camera stay unrotated to match.
    bool ragdolled = d && d->ragdoll && !(anim & ANIMF_RAGDOLL);
    if(!ragdolled)
    {
        matrixstack[0].translate(o);
        matrixstack[0].rotate(ryaw * RAD, vec(0, 0, 1));
        rpitch = offsetpitch + lastmillis * spinpitch / 1000 + pitch;
    }
    // Only works out poses and tag positions; it returns before any of the GL setup below.
    if(anim & ANIMF_NORENDER)
    {
        render(anim, basetime, basetime2, rpitch, vec(0, -1, 0), d, a, ldir, campos);
        if(d) d->lastrendered = lastmillis;
        return;
    }
    if(!(anim & ANIMF_NOSKIN))
    {
        if(renderpath == RENDERPATH_FIXEDFUNCTION && lightmodels)
        {
            // The fourth component 0 makes this a direction rather than a point, so distance has
            // no effect.
            GLfloat pos[4] = { dir.x * 1000, dir.y * 1000, dir.z * 1000, 0 };
            glLightfv(GL_LIGHT0, GL_POSITION, pos);
        }
        transparent = trans;
        lightcolor = color;
        if(!ragdolled)
        {
            // Undoes the model's yaw, and for the camera its position too, so both are in model
            // space for the parts.
            ldir.rotate_around_z(-ryaw * RAD);
            campos.sub(o).rotate_around_z(-ryaw * RAD);
        }
        // One attachment that reflects is enough to reserve the unit. It stays reserved until
        // startrender; skins without an envmapmax ignore it.
        if(envmapped()) envmaptmu = 2;
        else if(a) for(modelattach *m = a; m->tag; m++) if(m->m && m->m->envmapped()) { envmaptmu = 2; break; }
        if(envmaptmu >= 0) closestenvmaptex = lookupenvmap(closestenvmap(o));
    }
    if(depthoffset && !enabledepthoffset)
    {
        enablepolygonoffset(GL_POLYGON_OFFSET_FILL);
        enabledepthoffset = true;
    }
    if(envmaptmu >= 0)
    {
        if(shaderpath()) setenvparamf("lightdirworld", PARAMKIND_PIXEL, 1, dir.x, dir.y, dir.z);
        else
        {
            glActiveTexture_(GL_TEXTURE0_ARB + envmaptmu);
            setuptmu(envmaptmu, "T , P @ Pa", "= Ca");
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(envmatrix.v);
            glMatrixMode(GL_MODELVIEW);
            glActiveTexture_(GL_TEXTURE0_ARB);
        }
    }
    if(trans < 1)
    {
        if(anim & ANIMF_GHOST)
        {
            // Ghosts show only where something nearer covers them, and write no depth that would
            // disturb later draws.
            glDepthFunc(GL_GREATER);
            glDepthMask(GL_FALSE);
        }
        else if(alphadepth)
        {
            // Draws the depth alone first, then lets only equal or nearer fragments pass, so just
            // the front surface blends and inner faces don't show through.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            render(anim | ANIMF_NOSKIN, basetime, basetime2, rpitch, vec(0, -1, 0), d, a, ldir, campos);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, fading ? GL_FALSE : GL_TRUE);
            glDepthFunc(GL_LEQUAL);
        }
        // Has to come after the depth pass, whose ANIMF_NOSKIN binds switch blending off.
        if(!enablealphablend)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            enablealphablend = true;
        }
    }
    render(anim, basetime, basetime2, rpitch, vec(0, -1, 0), d, a, ldir, campos);
    if(envmaptmu >= 0)
    {
        if(!shaderpath()) glActiveTexture_(GL_TEXTURE0_ARB + envmaptmu);
        // part::render or the fixed-function setup above loaded this matrix; left in place it
        // would distort the next texture use of the unit.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        if(!shaderpath()) glActiveTexture_(GL_TEXTURE0_ARB);
    }
    if(trans < 1)
    {
        if(alphadepth)
        {
            glDepthFunc(GL_LESS);
            if(anim & ANIMF_GHOST) glDepthMask(GL_TRUE);
        }
        else if(anim & ANIMF_GHOST)
        {
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);
        }
    }
    // Set after drawing, because calcanim compares it with the present time to notice that the
    // entity went undrawn for a while.
    if(d) d->lastrendered = lastmillis;
}

// ---- what every format's reader shares ------------------------------------------

// little-endian fields of a file held in memory; every range is checked first
struct modelfile
{
    // Borrowed, not owned: the buffer must outlive this reader. The field functions do no checks
    // of their own, so call inside or insidearray first.
    const uchar *data;
    llong len;

    modelfile(const uchar *data, int len) : data(data), len(len) {}
    // Compares size with the remaining bytes instead of adding it to ofs, which could overflow.
    // With 100 bytes, 4 at offset 96 fit and 4 at 97 do not.
    bool inside(llong ofs, llong size) const { return ofs >= 0 && size >= 0 && ofs <= len && size <= len - ofs; }
    // count records of size bytes from ofs, without forming a product that could overflow
    bool insidearray(llong ofs, llong count, llong size) const { return ofs >= 0 && ofs <= len && count >= 0 && size >= 0 && (!size || count <= (len - ofs) / size); }
    // memcpy is used because a field may lie at any offset, and a direct int read there could be
    // misaligned.
    int i32(llong ofs) const { int v; memcpy(&v, &data[ofs], 4); return lilswap(v); }
    float f32(llong ofs) const { float v; memcpy(&v, &data[ofs], 4); return lilswap(v); }
    short i16(llong ofs) const { short v; memcpy(&v, &data[ofs], 2); return lilswap(v); }
    ushort u16(llong ofs) const { ushort v; memcpy(&v, &data[ofs], 2); return lilswap(v); }
};

// Returns false, so a loader can report and fail in one return statement.
static bool corrupt(const char *format, const char *filename)
{
    conoutf(CONMSG_ERROR, "%s: corrupted file %s", format, filename);
    return false;
}

static bool toomanyverts(const char *filename)
{
    conoutf(CONMSG_ERROR, "model %s needs more than %d vertices", filename, int(MAXMODELVERTS));
    return false;
}

// a coordinate that overflowed to infinity (or is no number) would spoil every bound taken from the model
static bool finitepos(const vec &v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

// a 64-byte name field, cut at its first NUL or at 63 characters
static char *namefield(const uchar *field)
{
    // The field may fill all 64 bytes without a NUL, so the length is bounded here and newstring
    // copies exactly n characters.
    int n = 0;
    while(n < 63 && field[n]) n++;
    return newstring((const char *)field, n);
}

// ---- what the formats' commands share -------------------------------------------

static float percent(int p, float def) { return p > 0 ? p / 100.0f : (p < 0 ? 0 : def); }

// the format's loading model and its last part, or the format's message
template<class M> static animmodel::part *formatpart(M *loading, const char *format)
{
    if(!loading || loading->parts.empty()) { conoutf(CONMSG_ERROR, "not loading an %s", format); return NULL; }
    return loading->parts.last();
}

// each mesh the argument selects, with its skin
#define loopmeshes(part, meshname, m, s, body) \
    if(part->meshes) loopv(part->meshes->meshes) \
    { \
        animmodel::mesh &m = *part->meshes->meshes[i]; \
        if(strcmp(meshname, "*") && (!m.name || strcmp(m.name, meshname))) continue; \
        if(!part->skins.inrange(i)) continue; \
        animmodel::skin &s = part->skins[i]; \
        (void)s; (void)m; \
        body; \
    }

static void setpitch(animmodel::part *p, float scale, float offset, float min, float max)
{
    p->pitchscale = scale;
    p->pitchoffset = offset;
    // Without limits the range becomes 360 times the scale on either side. At scale 0 both ends
    // are 0, which part::render reads as no limit.
    if(min || max) { p->pitchmin = min; p->pitchmax = max; }
    else { p->pitchmin = -360 * scale; p->pitchmax = 360 * scale; }
}

static void addanims(animmodel *m, animmodel::part *p, const char *pattern, int frame, int range, float speed, int priority)
{
    vector<int> anims;
    findanims(pattern, anims);
    if(anims.empty()) { conoutf(CONMSG_ERROR, "could not find animation %s", pattern); return; }
    loopv(anims)
    {
        // Checked once per matching animation, and the sum is done in llong so that a huge frame
        // and range can't wrap round and pass.
        if(frame < 0 || range <= 0 || !p->meshes || llong(frame) + range > p->meshes->totalframes())
        {
            conoutf(CONMSG_ERROR, "invalid frame %d, range %d in model %s", frame, range, m->name());
            continue;
        }
        p->addanim(0, anims[i], frame, range, speed, priority);
    }
}

template<class M> static void loadpart(M *loading, const char *fmt, const char *dir, const char *file, float smoothangle, bool smooth)
{
    if(!loading) { conoutf(CONMSG_ERROR, "not loading an %s", fmt); return; }
    animmodel::part &p = loading->addpart();
    // Later parts get no pitch of their own; a linked part already inherits its parent's rotation
    // and would otherwise be tilted twice.
    if(p.index) p.pitchscale = p.pitchoffset = p.pitchmin = p.pitchmax = 0;
    formatfixedstring(filename)("%s/%s", dir, file);
    path(filename);
    if(smooth)
    {
        // Passes the cosine of the angle: 60 degrees gives 0.5. No positive angle gives 2, a value
        // no cosine reaches. It is a double because variadic arguments arrive as one.
        double value = !(smoothangle > 0) ? 2 : cos(min(smoothangle, 180.0f) * RAD);
        p.meshes = loading->sharemeshes(filename, value);
    }
    else p.meshes = loading->sharemeshes(filename);
    if(!p.meshes) { conoutf(CONMSG_ERROR, "could not load %s", filename); return; }
    // Gives each mesh a skin at the same index, which loopmeshes depends on. On a failed load the
    // part stays in the model without meshes, hence the checks for meshes elsewhere.
    p.initskins(notexture, notexture);
}

template<class M> static void linkparts(M *loading, const char *fmt, int parent, int child, const char *tag, float x, float y, float z)
{
    if(!loading) { conoutf(CONMSG_ERROR, "not loading an %s", fmt); return; }
    // parent and child are positions in the order the parts were loaded, starting at 0.
    if(!loading->parts.inrange(parent) || !loading->parts.inrange(child)) { conoutf(CONMSG_ERROR, "no models loaded to link"); return; }
    if(!loading->parts[parent]->link(loading->parts[child], tag, vec(x, y, z))) conoutf(CONMSG_ERROR, "could not link model %s", loading->name());
}

// The skin and mesh commands md3 and obj share, one set per format; each
// acts on the last part of the format's loading model.
template<class M> struct meshcommands
{
    // Returns a reference to the pointer, so the format's loader can set it and clear it through
    // the same function. These four are what each format supplies.
    static M *&loading();
    static char *dir();
    static const char *format();
    static void tangents(animmodel::mesh &m);
    static animmodel::part *target() { return formatpart(loading(), format()); }

// Generates one command that applies body to the skin s and mesh m of each selected mesh. The
// parameters are pointers because that is how commands receive their numbers.
#define MESHVERB(verb, params, body) \
    static void verb params { animmodel::part *p = target(); if(!p) return; loopmeshes(p, meshname, m, s, body); }
    // The defaults in this group repeat those in the skin constructor, so a 0 restores the initial
    // look.
    MESHVERB(specular, (char *meshname, int *pct), s.specular = percent(*pct, 1.0f))
    MESHVERB(ambient, (char *meshname, int *pct), s.ambient = percent(*pct, 0.3f))
    MESHVERB(glow, (char *meshname, int *pct), s.glow = percent(*pct, 3.0f))
    MESHVERB(glare, (char *meshname, float *specglare, float *glowglare), s.specglare = *specglare; s.glowglare = *glowglare)
    MESHVERB(alphatest, (char *meshname, float *cutoff), s.alphatest = clamp(*cutoff, 0.0f, 1.0f))
    MESHVERB(alphablend, (char *meshname, int *blend), s.alphablend = *blend != 0)
    MESHVERB(cullface, (char *meshname, int *cullface), s.cullface = *cullface != 0)
    MESHVERB(fullbright, (char *meshname, float *fullbright), s.fullbright = *fullbright)
    MESHVERB(shader, (char *meshname, char *shader), s.shader = lookupshaderbyname(shader))
    MESHVERB(scroll, (char *meshname, float *scrollu, float *scrollv), s.scrollu = *scrollu; s.scrollv = *scrollv)
    MESHVERB(noclip, (char *meshname, int *noclip), m.noclip = *noclip != 0)
#undef MESHVERB

    static void skin(char *meshname, char *tex, char *masks, float *envmapmax, float *envmapmin)
    {
        // An empty masks argument leaves masks and reflection range alone. A given one is loaded
        // under a "<stub>" name, which preloadshader replaces once glow and reflection strength
        // are final.
        animmodel::part *p = target();
        if(!p) return;
        loopmeshes(p, meshname, m, s,
            s.tex = textureload(makerelpath(dir(), tex), 0, true, false);
            if(*masks) { s.masks = textureload(makerelpath(dir(), masks, "<stub>"), 0, true, false); s.envmapmax = *envmapmax; s.envmapmin = *envmapmin; });
    }
    // the textures load even when no model is loading
    static void envmap(char *meshname, char *envmap)
    {
        Texture *tex = cubemapload(envmap, true, true, false);
        animmodel::part *p = target();
        if(!p) return;
        loopmeshes(p, meshname, m, s, s.envmap = tex);
    }
    static void bumpmap(char *meshname, char *normalmapfile, char *skinfile)
    {
        Texture *normalmap = textureload(makerelpath(dir(), normalmapfile, "<noff>"), 0, true, false);
        Texture *unlit = *skinfile ? textureload(makerelpath(dir(), skinfile, "<noff>"), 0, true, false) : NULL;
        animmodel::part *p = target();
        if(!p) return;
        loopmeshes(p, meshname, m, s, s.normalmap = normalmap; s.unlittex = unlit; tangents(m));
    }
    static void pitch(float *scale, float *offset, float *min, float *max)
    {
        animmodel::part *p = target();
        if(p) setpitch(p, *scale, *offset, *min, *max);
    }
};

// The cast drops the parameter types, so the args string has to match the method: one letter per
// parameter, s for a string, i for an int and f for a float, as in "sssff" for skin.
#define MESHCOMMAND(fmt, verb, args) int(addcommand(#fmt #verb, (identfun)meshcommands<fmt>::verb, args))
// Joins the registrations with |, which unlike || evaluates every operand, so the whole set can be
// registered by one int expression.
#define MESHCOMMANDS(fmt) \
    MESHCOMMAND(fmt, skin, "sssff") | int(addcommand(#fmt "spec", (identfun)meshcommands<fmt>::specular, "si")) | MESHCOMMAND(fmt, ambient, "si") | \
    MESHCOMMAND(fmt, glow, "si") | MESHCOMMAND(fmt, glare, "sff") | MESHCOMMAND(fmt, alphatest, "sf") | \
    MESHCOMMAND(fmt, alphablend, "si") | MESHCOMMAND(fmt, cullface, "si") | MESHCOMMAND(fmt, envmap, "ss") | \
    MESHCOMMAND(fmt, bumpmap, "sss") | MESHCOMMAND(fmt, fullbright, "sf") | MESHCOMMAND(fmt, shader, "ss") | \
    MESHCOMMAND(fmt, scroll, "sff") | MESHCOMMAND(fmt, noclip, "si")

#endif // BRIM_RENDERMODEL

#endif
