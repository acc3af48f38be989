// Culling, occlusion queries and the batched drawing of the world's vertex arrays.
#ifndef BRIM_RENDERVA_H
#define BRIM_RENDERVA_H

// Ties culling, occlusion queries and the world passes together through shared globals and two
// small records. One renderstate is handed by reference through the setup, change, render and
// cleanup functions, so that what one of them records about the drawing state is there for the
// next. Work waiting to be drawn is described by geombatch entries in one global vector, while a
// query ties a GL id to the owner it was made for. The functions that cull and draw take the world
// as vtxarray pointers.
enum { VIS_PVS_FULL = 4, VIS_PVS_PARTIAL, VIS_PVS_FOGGED };

// ---- view-frustum culling ----

extern plane vfcP[5];
extern float vfcDfog, vfcDnear[5], vfcDfar[5];
extern vtxarray *reflectedva;

extern void calcvfcD();
// The defaults describe the full range from -1 to 1 on each axis, so a call without arguments does
// not narrow the view to a smaller box.
extern void setvfcP(float z = -1, const vec &bbmin = vec(-1, -1, -1), const vec &bbmax = vec(1, 1, 1));
extern void savevfcP();
extern void restorevfcP();
extern int isvisiblesphere(float rad, const vec &cv);
extern bool isfoggedsphere(float rad, const vec &cv);
extern int isvisiblecube(const ivec &o, int size);
extern float vadist(vtxarray *va, const vec &p);
extern void addvisibleva(vtxarray *va);
extern void findvisiblevas(vector<vtxarray *> &vas, bool resetocclusion = false);
extern void sortvisiblevas();
extern void visiblecubes(bool cull = true);
extern void findreflectedvas(vector<vtxarray *> &vas, int prevvfc = VIS_PARTIAL);


// ---- occlusion queries ----

enum { MAXQUERY = 2048 };
// HIDE_NONE is zero, so a hidden state can be tested as a plain truth value. Keep it first if
// states are added.
enum { HIDE_NONE = 0, HIDE_GEOMETRY, HIDE_BOX, HIDE_PARENT };

// The GL query object is named by id alone and the struct has no destructor, so dropping a record
// does not delete the query in GL.
struct occludequery
{
    void *owner;
    GLuint id;
    int fragments;
};

struct renderstate;

extern int oqfrags, oqwait, oqdist, oqgeom;
extern occludequery *newquery(void *owner);
extern bool checkquery(occludequery *query, bool nowait = false);
extern void flipqueries();
extern int getnumqueries();
extern void resetqueries();
extern void clearqueries();
extern void drawbb(const ivec &bo, const ivec &br, const vec &camera);
extern void renderquery(renderstate &cur, occludequery *query, vtxarray *va, bool full = true);
extern bool bboccluded(const ivec &bo, const ivec &br);

// ---- world render state and passes ----

enum
{
    GEOMPASS_LIGHTMAP = 0, GEOMPASS_COLOR, GEOMPASS_DEPTH, GEOMPASS_GLOW, GEOMPASS_ENVMAP,
    GEOMPASS_CAUSTICS, GEOMPASS_FOG, GEOMPASS_SHADOWMAP, GEOMPASS_DYNLIGHT, GEOMPASS_BLEND
};
enum { REFRACT_BELOW = -1, REFRACT_ABOVE = 1 };
// This is the length of renderstate::boundtex, so a unit used as an index there must stay within 0
// to 7.
enum { MAXBOUNDTEX = 8 };

// Remembers what is currently set in GL, so that a change can be compared with it first. The
// record is only right while each GL change it covers is also written here. It owns none of the
// slots or buffers it refers to.
struct renderstate
{
    bool colormask, depthmask, blendpass, glowunitactive;
    int deferredpasses, alphapass;
    GLuint curvbuf;
    int diffuseunit, lightmapunit, glowunit, causticunit;
    float color[4], fogcolor[4];
    vec colorscale, glowcolor, envscale, lightcolor;
    float alphascale;
    GLuint boundtex[MAXBOUNDTEX];
    Slot *curslot, *texgenslot;
    VSlot *curvslot, *texgenvslot;
    float texgenscroll[2];
    int texgendim;
    bool glowunitscroll, envmaskon;
    int visibledynlights;
    uint curdynlightmask;
    vec dynlightpos;
    float dynlightradius;

    // Units 0 and 1 start out assigned to diffuse and lightmap, while -1 marks glow and caustics
    // as having no unit yet. texgendim also starts at -1, since 0 is a usable index. The fog
    // colour and the dynamic light's radius get no value here, so they must be written before they
    // are read.
    renderstate() : colormask(true), depthmask(true), blendpass(false), glowunitactive(false), deferredpasses(0), alphapass(0), curvbuf(0),
        diffuseunit(0), lightmapunit(1), glowunit(-1), causticunit(-1), colorscale(1, 1, 1), glowcolor(1, 1, 1), envscale(0, 0, 0),
        alphascale(0), curslot(NULL), texgenslot(NULL), curvslot(NULL), texgenvslot(NULL), texgendim(-1), glowunitscroll(false),
        envmaskon(false), visibledynlights(0), curdynlightmask(0)
    {
        loopk(4) color[k] = 1;
        // Zero is GL's name for no texture, so a fresh state claims nothing is bound.
        loopk(MAXBOUNDTEX) boundtex[k] = 0;
        texgenscroll[0] = texgenscroll[1] = 0;
    }
};

// A batch only points at its elements, slot, indices and vertex array, so these must outlive it.
struct geombatch
{
    const elementset *elements;
    VSlot *vslot;
    ushort *indexstart;
    vtxarray *va;
    // Links held as ints stay usable when the geombatches vector grows and moves its storage,
    // which pointers to other batches would not.
    int nextgroup, nextsame;
};

extern vector<geombatch> geombatches;
extern int firstbatch, numbatches;
extern int batchgeom, zpass, glowpass, envpass, caustics, causticscale, causticmillis;
extern int vtris, vverts, glde, gbatches, xtravertsva;
extern Texture *caustictex[32];

extern void changevbuf(renderstate &cur, int pass, vtxarray *va);
extern void changecolor(renderstate &cur, int pass, Slot &slot, VSlot &vslot);
extern void changeglow(renderstate &cur, int pass, Slot &slot, VSlot &vslot);
extern void changetexgen(renderstate &cur, int dim, Slot &slot, VSlot &vslot);
extern void changeshader(renderstate &cur, Shader *s, Slot &slot, VSlot &vslot, bool shadowed);
extern void mergetexs(renderstate &cur, vtxarray *va, elementset *texs = NULL, int numtexs = 0, ushort *edata = NULL);
extern void renderbatches(renderstate &cur, int pass);
extern void setupTMUs(renderstate &cur, float causticspass, bool fogpass);
extern void cleanupTMUs(renderstate &cur, float causticspass, bool fogpass);
extern void cleanuptexgen(renderstate &cur);
extern void setupenvpass(renderstate &cur);
extern void cleanupenvpass(renderstate &cur);
extern void changeenv(renderstate &cur, int pass, Slot &slot, VSlot &vslot, geombatch *batch);
extern void rendershadowmappass(renderstate &cur, vtxarray *va);
extern void setupcaustics(int tmu, float strength, float *colorout = NULL);
extern void loadcaustics(bool force = false);
extern void renderzpass(renderstate &cur, vtxarray *va);
extern void renderva(renderstate &cur, vtxarray *va, int pass = GEOMPASS_LIGHTMAP, bool fogpass = false, bool doquery = false);
extern void rendergeom(float causticspass = 0, bool fogpass = false);
extern void renderreflectedgeom(bool causticspass = false, bool fogpass = false);
extern void cleanupva();

// ---- map models ----

extern int oqmm;
extern octaentities *visiblemms, **lastvisiblemms;

extern void findvisiblemms(const vector<extentity *> &ents);
extern void rendermapmodel(extentity &e);
extern void rendermapmodels();
extern void renderreflectedmapmodels();

// ---- world overlay passes ----

extern int outline, dtoutline, blendbrushcolor;

extern void rendershadowmapreceivers();
extern void renderoutline();
extern void renderblendbrush(GLuint tex, float x, float y, float w, float h);
extern void renderdepthobstacles(const vec &bbmin, const vec &bbmax, float scale, float *ranges, int numranges);

#endif
