// The animated-model core every format builds on: parts with shared mesh
// groups, one skin per mesh, links at tags, animation tables and selection.
#ifndef BRIM_ANIMMODEL_H
#define BRIM_ANIMMODEL_H

#include "engine.h"

#ifndef loopv
#define loopv(v) loopi((v).length())
#define loopvj(v) loopj((v).length())
#endif

enum { LINKTYPE_TAG = 0, LINKTYPE_COOP, LINKTYPE_REUSE };

// one entry of a part's animation table
struct animspec
{
    int frame, range;
    float speed;
    int priority;
};

// whether a new selection differs from the record's current one enough to start a fade
static inline bool animchanged(const animinfo &info, const animinfo &cur)
{
    const int mask = ANIMF_TIMEGIVEN | ANIMF_LOOP | ANIMF_START | ANIMF_END | ANIMF_REVERSE;
    return info.frame != cur.frame || info.range != cur.range || ((info.anim ^ cur.anim) & mask) ||
           (!(cur.anim & ANIMF_TIMEGIVEN) && info.basetime != cur.basetime) || info.speed != cur.speed;
}

struct animmodel : model
{
    struct part;
    struct mesh;
    struct meshgroup;

    struct animpos
    {
        int fr1, fr2;
        float t;
        bool operator==(const animpos &a) const { return fr1 == a.fr1 && fr2 == a.fr2 && (fr1 == fr2 || t == a.t); }
        bool operator!=(const animpos &a) const { return !(*this == a); }
    };

    struct animstate
    {
        part *owner;
        animpos cur, prev;
        float interp;
        int anim;

        animstate() : owner(NULL), interp(1), anim(0) { cur.fr1 = cur.fr2 = prev.fr1 = prev.fr2 = -1; cur.t = prev.t = 0; }
        bool operator==(const animstate &a) const { return cur == a.cur && (interp < 1 ? interp == a.interp && prev == a.prev : a.interp >= 1); }
        bool operator!=(const animstate &a) const { return !(*this == a); }
    };

    struct skin
    {
        part *owner;
        Texture *tex, *masks, *envmap, *unlittex, *normalmap;
        Shader *shader;
        float spec, ambient, glow, specglare, glowglare, fullbright, envmapmin, envmapmax, scrollu, scrollv, alphatest;
        bool alphablend, cullface;

        skin() : owner(NULL), tex(NULL), masks(NULL), envmap(NULL), unlittex(NULL), normalmap(NULL), shader(NULL),
            spec(1.0f), ambient(0.3f), glow(3.0f), specglare(1), glowglare(1), fullbright(0), envmapmin(0), envmapmax(0),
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
        virtual ~meshgroup()
        {
            DELETEA(name);
            meshes.deletecontents();
            DELETEP(next);
        }
        virtual int findtag(const char *name) { (void)name; return -1; }
        virtual void concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n) { (void)p; (void)frame; (void)i; (void)m; (void)n; }
        virtual int totalframes() const { return 1; }
        virtual void cleanup() {}
        virtual void render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p) { (void)as; (void)pitch; (void)axis; (void)d; (void)p; }

        void calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m) { loopv(meshes) meshes[i]->calcbb(frame, bbmin, bbmax, m); }
    };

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
        vector<animspec> *anims[3];
        int numanimparts;
        float pitchscale, pitchoffset, pitchmin, pitchmax;
        vec translate;

        part() : model(NULL), index(0), meshes(NULL), numanimparts(1), pitchscale(1), pitchoffset(0), pitchmin(0), pitchmax(0), translate(0, 0, 0)
        {
            loopk(3) anims[k] = NULL;
        }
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
        bool calcanim(int animpart, int anim, int basetime, int basetime2, dynent *d, int interp, animinfo &info, int &aitime);
        void render(int anim, int basetime, int basetime2, float pitch, const vec &axis, dynent *d, const vec &dir, const vec &campos, animstate *as);
    };

    bool loaded;
    char *modelname;
    vector<part *> parts;
    // the matrix stack overflowed once already: said once, not every frame
    bool stackwarned;

    animmodel(const char *name) : loaded(false), modelname(newstring(name)), stackwarned(false) {}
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

#define SETSKINS(body) do { if(parts.empty()) loaddefaultparts(); loopv(parts) { part &p = *parts[i]; loopvj(p.skins) { skin &s = p.skins[j]; body; } } } while(0)
    void setshader(Shader *shader) { SETSKINS(s.shader = shader); }
    void setenvmap(float envmapmin, float envmapmax, Texture *envmap)
    {
        SETSKINS(if(envmapmax) { s.envmapmin = envmapmin; s.envmapmax = envmapmax; } if(envmap) s.envmap = envmap);
    }
    void setspec(float spec) { SETSKINS(s.spec = spec); }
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
    static void *lastvbuf, *lasttcbuf, *lastmtcbuf, *lastnbuf, *lastxbuf, *lastbbuf, *lastsdata, *lastbdata;
    static uint lastebuf;
    static Texture *lasttex, *lastmasks, *lastnormalmap;
    static uint lastenvmaptex;
    static float lastalphatest;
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

#endif
