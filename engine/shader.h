// Shaders defined by script: records, variants, parameters, compilation,
// post-processing and blur.
#ifndef BRIM_SHADER_H
#define BRIM_SHADER_H

#include "tools.h"
#include "glexts.h"

// Declares the shader records and the shared parameter tables that the renderers draw with.
// Shaders sit in one table keyed by name; a draw picks one, possibly a variant out of its rows,
// binds its programs and then flushes the parameters that changed. Shader::lastshader carries the
// binding from one draw to the next, and the skeletal meshes both compare against it and send
// their bone transforms to it. Parameters are addressed by kind and index and set through free
// functions, so callers need no Shader at hand.
struct Slot;
struct VSlot;

enum
{
    // Separate bits, so one shader can carry several. The two high ones, 0x100 and 0x200, are the
    // ones isvalid refuses.
    SHTYPE_DIRLIGHTMAP = 1 << 0, SHTYPE_ENVMAP = 1 << 1, SHTYPE_GLSL = 1 << 2, SHTYPE_GLARELIGHTS = 1 << 3,
    SHTYPE_INVALID = 0x100, SHTYPE_DEFERRED = 0x200
};

enum { SHROW_DYNLIGHT = 0, SHROW_SHADOWMAP, SHROW_WATER, SHROW_SHADOWMAPWATER, SHROW_GLARE, MAXSHADERROWS };

// A kind and an index address a parameter together: the shadow map sets its bias as vertex index 0
// and its ambient colour as pixel index 7.
enum { PARAMKIND_ANY = 0, PARAMKIND_VERTEX, PARAMKIND_PIXEL, PARAMKIND_UNIFORM };
enum { PARAMSTATE_CLEAN = 0, PARAMSTATE_INVALID, PARAMSTATE_DIRTY };
// The sum is 16 + 8 = 24 and sizes both state tables below, while the binding maps in Shader cover
// just the 16 global ones.
enum { MAXSHADERPARAMS = 8, MAXGLOBALPARAMS = 16, MAXENVPARAMS = MAXGLOBALPARAMS + MAXSHADERPARAMS };

struct ShaderParam
{
    const char *name;
    int kind, index, location;
    float value[4];
};

struct LocalShaderParamState : ShaderParam
{
    float lastsent[4];
    GLenum gltype;
};

struct GlobalShaderParamState
{
    const char *name;
    float value[4];
    bool islocal;
    int state;
    uint version;
};

// Where a shader takes its bone transforms. A size of zero or less means a plain uniform array at
// location; otherwise offset and size bound what may be written into a buffer.
struct BlockUniform
{
    const char *name, *blockname;
    // The version together with data records what was uploaded last; the skeletal upload is
    // skipped when both still match, so a writer must update the two together.
    int location, version, binding, stride, offset, size;
    void *data;
};

struct AttribBinding
{
    const char *name;
    int location;
};

struct Shader
{
    // Read before binding to skip a repeated bindprograms, and read again as the target of bone
    // uploads, which do nothing while it is null.
    static Shader *lastshader;

    char *name, *vertextext, *pixeltext, *deferredtext;
    int type;
    GLuint vertexprogram, pixelprogram;
    GLhandleARB program, vertexobject, pixelobject;
    vector<LocalShaderParamState> defaults;
    Shader *detail, *parent, *alternative, *fast[3];
    // Indexed by row, then by variant. Skeletal meshes give the rows their own meaning: 0 and 1
    // for the normal pass, 2 and 3 for glare, with matrices in the even rows and dual quaternions
    // in the odd ones.
    vector<Shader *> rows[MAXSHADERROWS];
    bool isstandard, isforced, paramsready, isnative;
    Shader *sharedvertex, *sharedpixel;
    vector<LocalShaderParamState> globalbindings;
    uchar vertexbindingmap[MAXGLOBALPARAMS], pixelbindingmap[MAXGLOBALPARAMS];
    vector<BlockUniform> blockuniforms;
    vector<AttribBinding> attribbindings;

    Shader();
    ~Shader();

    // One bad bit is enough: a type of 0x104 is GLSL and still not valid.
    bool isvalid() const { return !(type & (SHTYPE_INVALID | SHTYPE_DEFERRED)); }
    bool isglsl() const { return (type & SHTYPE_GLSL) != 0; }

    void fixdetailshader(bool force = true, bool recurse = true);
    void allocenvparams(Slot *slot = NULL);
    void flushenvparams(Slot *slot = NULL);
    void setslotparams(Slot &slot, VSlot &vslot);
    void bindprograms();
    void set();
    void setvariant(int index, int row, Slot &slot, VSlot &vslot);
    bool compile();
    void cleanup(bool invalid = false);

    // The source of the stamps that skeletal poses take whenever their contents change.
    static int uniformlocversion();

private:
    Shader(const Shader &);
    Shader &operator=(const Shader &);
};

extern hashtable<const char *, Shader> shaders;
extern Shader *defaultshader, *stdworldshader, *rectshader, *cubemapshader, *notextureshader, *nocolorshader,
              *foggedshader, *foggednotextureshader, *lineshader, *foggedlineshader;
extern GlobalShaderParamState vertexparamstate[MAXENVPARAMS], pixelparamstate[MAXENVPARAMS];
extern vector<ShaderParam> curparams;

extern int useshaders, forceglsl, shaderprecision, shaderdetail, nativeshaders, defershaders, dbgshader, dbgubo;
extern int reservevpparams, maxvpenvparams, maxvplocalparams, maxfpenvparams, maxfplocalparams;
extern int maxvsuniforms, maxfsuniforms, maxvaryings, maxtexcoords;
extern int reservedynlighttc, reserveshadowmaptc, minimizedynlighttcusage;

// registry and definitions
extern Shader *lookupshaderbyname(const char *name);
extern Shader *useshaderbyname(const char *name);
extern Shader *newshader(int type, const char *name, const char *vs, const char *ps, Shader *parent = NULL, int row = 0);
extern void fixshaderdetail();
extern void loadshaders();
extern void reloadshaders();
extern void cleanupshaders();
extern void setslotshader(Slot &s);
extern void resetslotshader();

// generated text
extern const char *findglslmain(const char *s);
extern bool findunusedtexcoordcomponent(const char *s, int &texcoord, int &component);
extern void genuniformdefs(vector<char> &vsbuf, vector<char> &psbuf, const char *vs, const char *ps, Shader *variant = NULL);
extern void genfogshader(vector<char> &vsbuf, vector<char> &psbuf, const char *vs, const char *ps);
extern void genemufog(vector<char> &vs, vector<char> &ps, int texcoord, int component);

// parameters
extern const char *getshaderparamname(const char *name);
extern void addshaderparam(const char *name, int kind, int index, float x, float y, float z, float w);
extern void setenvparamf(const char *name, int kind, int index, float x = 0, float y = 0, float z = 0, float w = 0);
extern void setenvparamfv(const char *name, int kind, int index, const float *v);
extern void flushenvparamf(const char *name, int kind, int index, float x = 0, float y = 0, float z = 0, float w = 0);
extern void flushenvparamfv(const char *name, int kind, int index, const float *v);
extern void setlocalparamf(const char *name, int kind, int index, float x = 0, float y = 0, float z = 0, float w = 0);
extern void setlocalparamfv(const char *name, int kind, int index, const float *v);
extern void invalidateenvparams(int kind, int start, int count);
extern void linkslotshader(Slot &s, bool load = true);
extern void linkvslotshader(VSlot &s, bool load = true);
extern ShaderParam *findshaderparam(Slot &s, const char *name, int kind, int index);
extern ShaderParam *findshaderparam(VSlot &s, const char *name, int kind, int index);

// compilation
extern bool checkglslsupport();

// post-processing and blur
extern void renderpostfx();
extern void cleanuppostfx(bool fullclean);
extern void setupblurkernel(int radius, float sigma, float *weights, float *offsets);
extern void setblurshader(int pass, int size, int radius, float *weights, float *offsets, GLenum target = GL_TEXTURE_2D);

#endif
