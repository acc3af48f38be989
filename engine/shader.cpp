// Shaders defined by script: the registry, definition commands, detail
// levels and binding; the directives that generate fog code and variants;
// shader parameters; compiling and linking; post-processing and blur.
#include "engine.h"
#include <SDL.h>
#include <ctype.h>

// The two forms count with different variables, i and j, so one vector can be walked inside
// another. Nesting the same form twice would hide the outer index.
#define loopv(v) loopi((v).length())
#define loopvj(v) loopj((v).length())

// Holds the shader whose programs are bound. bindprograms() returns early when asked for this one
// again, so code that changes the bound programs behind its back must reset it to NULL or the next
// bind is skipped.
Shader *Shader::lastshader = NULL;
// The key of an entry is the very string its Shader::name points to. newshader() and defershader
// therefore reuse the name of an existing entry rather than allocate another, which would leave
// the table keyed by a different string from the one the record owns.
hashtable<const char *, Shader> shaders(1 << 10);
Shader *defaultshader = NULL, *stdworldshader = NULL, *rectshader = NULL, *cubemapshader = NULL, *notextureshader = NULL,
       *nocolorshader = NULL, *foggedshader = NULL, *foggednotextureshader = NULL, *lineshader = NULL, *foggedlineshader = NULL;

// Flags for the definition now being run: standardshader is copied into isstandard, forceshaders
// makes new shaders stay resolved, and initshaders is true just while loadshaders() runs the
// standard definitions.
static bool standardshader = false, forceshaders = true, initshaders = false;
// Script state for texture slots: setshader picks curshader, the parameter commands then fill
// curparams, and setslotshader() copies both to a slot. Shader definitions draw their default
// parameters from the same curparams list, so it has to be emptied after each use.
static Shader *curshader = NULL;
vector<ShaderParam> curparams;

VARFN(shaders, useshaders, -1, -1, 1, initwarning("shaders", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(forceglsl, 0, 0, 1, initwarning("shaders", INITSTAGE_CMDLINE, CHANGE_GFX));
VARF(shaderprecision, 0, 0, 2, initwarning("shader quality", INITSTAGE_CMDLINE, CHANGE_GFX));
// Levels 0 to 2 index Shader::fast, which has three entries. Level 3 means the shader itself, with
// no substitute.
VARFP(shaderdetail, 0, 3, 3, fixshaderdetail());
VARF(nativeshaders, 0, 1, 1, fixshaderdetail());
VAR(defershaders, 0, 1, 1);
VAR(dbgshader, 0, 0, 2);
VAR(dbgubo, 0, 0, 1);
VAR(reservevpparams, 1, 16, 0);
VAR(maxvpenvparams, 1, 0, 0);
VAR(maxvplocalparams, 1, 0, 0);
VAR(maxfpenvparams, 1, 0, 0);
VAR(maxfplocalparams, 1, 0, 0);
VAR(maxvsuniforms, 1, 0, 0);
VAR(maxfsuniforms, 1, 0, 0);
VAR(maxvaryings, 1, 0, 0);
VAR(maxtexcoords, 1, 0, 0);
VAR(reservedynlighttc, 1, 0, 0);
VAR(reserveshadowmaptc, 1, 0, 0);
VAR(minimizedynlighttcusage, 1, 0, 0);

extern int smoothshadowmappeel;

// The mixed assembly and GLSL path satisfies both this test and the next, so code guarded by them
// must cope with both kinds of shader in one run.
static inline bool asmpath() { return renderpath == RENDERPATH_ASSEMBLY || renderpath == RENDERPATH_ASSEMBLYGLSL; }
static inline bool glslpath() { return renderpath == RENDERPATH_GLSL || renderpath == RENDERPATH_ASSEMBLYGLSL; }

// Appends without a terminator, so a buffer under construction is not yet a C string. Finish it
// with endtext(), which also copies the terminating zero, before handing it to strstr(),
// newshader() or the like.
static inline void puttext(vector<char> &buf, const char *s) { buf.put(s, int(strlen(s))); }
// An end at or before the start appends nothing. The variant generators count on this when
// variantsplit() returns the start of the text and the part before it is empty.
static inline void puttext(vector<char> &buf, const char *s, const char *end) { if(end > s) buf.put(s, int(end - s)); }
static inline void endtext(vector<char> &buf, const char *rest) { buf.put(rest, int(strlen(rest)) + 1); }

// The letter w comes before x in the character set, so component 3 needs its own case: 0, 1, 2, 3
// give x, y, z, w.
static inline char componentletter(int c) { return c == 3 ? 'w' : char('x' + c); }

// ---- records ------------------------------------------------------------------------------

Shader::Shader()
    : name(NULL), vertextext(NULL), pixeltext(NULL), deferredtext(NULL), type(0), vertexprogram(0), pixelprogram(0),
      program(0), vertexobject(0), pixelobject(0), detail(NULL), parent(NULL), alternative(NULL),
      isstandard(false), isforced(false), paramsready(false), isnative(true), sharedvertex(NULL), sharedpixel(NULL)
{
    // With every detail level pointing back at the shader itself, fixdetailshader() needs no null
    // test until fastshader names a substitute.
    loopi(3) fast[i] = this;
    // Byte value 255 is BINDING_UNRESOLVED, so each index is looked up the first time a parameter
    // is sent through it.
    memset(vertexbindingmap, 255, sizeof(vertexbindingmap));
    memset(pixelbindingmap, 255, sizeof(pixelbindingmap));
}

Shader::~Shader()
{
    DELETEA(name);
    DELETEA(vertextext);
    DELETEA(pixeltext);
    DELETEA(deferredtext);
}

// Finds shaders that have been resolved to something drawable. One that is still deferred, or
// whose definition failed, has no detail and counts as undefined here; use the table directly to
// see those too.
Shader *lookupshaderbyname(const char *name)
{
    Shader *s = shaders.access(name);
    return s && s->detail ? s : NULL;
}

// Resolves the shader if need be, which may run its deferred definition, and marks it forced so
// that fixshaderdetail() resolves it again after a settings change. The result can still have a
// NULL detail when nothing valid was found; set() then does nothing.
Shader *useshaderbyname(const char *name)
{
    Shader *s = shaders.access(name);
    if(!s) return NULL;
    if(!s->detail) s->fixdetailshader();
    s->isforced = true;
    return s;
}

static void rundeferredshader(Shader &s)
{
    // a definition that forces itself, directly or through others, is already running
    if(!s.deferredtext) return;
    // The text is taken off the record before it runs. That is what stops the recursion, and it
    // also keeps the string alive while newshader() frees and replaces the fields of the same
    // record.
    char *text = s.deferredtext;
    s.deferredtext = NULL;
    bool wasstandard = standardshader, wasforcing = forceshaders, waspersisting = persistidents;
    // The definition runs under the standing it had when it was deferred, not that of whatever
    // code happened to need it first. Being run on demand must not by itself mark it forced, and
    // parameters pending for something else must not become its defaults, so the list starts
    // empty.
    standardshader = s.isstandard;
    forceshaders = false;
    persistidents = false;
    curparams.shrink(0);
    execute(text);
    standardshader = wasstandard;
    forceshaders = wasforcing;
    persistidents = waspersisting;
    delete[] text;
    // newshader() strips the deferred bit from the type. If the bit is still there, the text ran
    // without defining this name, and the record is marked invalid so that it is not tried again
    // as a deferred one.
    if(s.type & SHTYPE_DEFERRED)
    {
        DELETEA(s.deferredtext);
        s.type = SHTYPE_INVALID;
    }
}

// Chooses the shader that will really be drawn with. It walks this shader and its alternatives,
// taking the fast substitute of each for the current detail level. With force, deferred candidates
// are defined on the way; with recurse, the variants of the chosen shader are resolved as well.
void Shader::fixdetailshader(bool force, bool recurse)
{
    detail = NULL;
    Shader *alt = this;
    // a chain of alternatives that never leads back here still ends
    int steps = shaders.numelems;
    do
    {
        Shader *cur = shaderdetail < 3 ? alt->fast[shaderdetail] : alt;
        if(force && (cur->type & SHTYPE_DEFERRED)) rundeferredshader(*cur);
        if(!(cur->type & SHTYPE_INVALID))
        {
            // Without force a deferred candidate ends the walk, because whether it or something
            // behind it should win is not known until it has been defined. An earlier candidate
            // that was valid but not native stays chosen.
            if(cur->type & SHTYPE_DEFERRED) break;
            detail = cur;
            // The first native candidate wins. With nativeshaders on, a valid but non-native one
            // is just remembered while the walk goes on, and each later valid one replaces it. For
            // a chain of two non-native shaders the second is the result.
            if(cur->isnative || !nativeshaders) break;
        }
        alt = alt->alternative;
    } while(alt && alt != this && --steps > 0);

    // Variants are resolved without recursing further, since they hang off the rows of the base
    // shader.
    if(recurse && detail) loopi(MAXSHADERROWS) loopvj(detail->rows[i]) detail->rows[i][j]->fixdetailshader(force, false);
}

void fixshaderdetail()
{
    // Unforced shaders lose their choice and get a new one when something next asks for them, for
    // example linkslotshader(). Forced ones may be used through stored pointers without any such
    // request, so they are resolved here.
    enumerate(shaders, Shader, s, { if(!s.isforced) s.detail = NULL; });
    enumerate(shaders, Shader, s, { if(s.isforced) s.fixdetailshader(); });
    linkslotshaders();
}

// Unbinds for whichever program kinds the render path uses and forgets lastshader, so that the
// next bindprograms() issues its calls even for the same shader.
static void unbindshaders()
{
    if(asmpath())
    {
        glBindProgram_(GL_VERTEX_PROGRAM_ARB, 0);
        glBindProgram_(GL_FRAGMENT_PROGRAM_ARB, 0);
    }
    if(glslpath()) glUseProgramObject_(0);
    Shader::lastshader = NULL;
}

// A variant's stage text that is empty or starts with numbers takes the stage
// from the parent ("") or from variant c of the parent's row r ("r, c"), or
// from nothing when there is no such variant.
static bool sharesstage(Shader &parent, const char *text, Shader *&shared)
{
    shared = NULL;
    if(!text[0]) { shared = &parent; return true; }
    int row = -1, col = 0;
    // The blanks in the format allow spaces around the comma. "1, 2" means row 1, column 2, while
    // "1" alone leaves the column at 0 and so means the first variant of row 1. Program text does
    // not start with a number and returns false.
    if(sscanf(text, "%d , %d", &row, &col) < 1) return false;
    if(row >= 0 && row < MAXSHADERROWS && parent.rows[row].inrange(col)) shared = parent.rows[row][col];
    return true;
}

static void genattriblocs(Shader &s, const char *vs);
static void genuniformlocs(Shader &s, const char *vs);

// Creates or redefines the shader of that name, compiles it and returns it, or NULL when it fails
// to compile. With a parent it becomes a variant, appended to the given row of the parent, which
// the caller must have checked to be below MAXSHADERROWS.
Shader *newshader(int type, const char *name, const char *vs, const char *ps, Shader *parent, int row)
{
    // Compiling changes which programs are bound, which would leave lastshader claiming a binding
    // that no longer exists.
    if(Shader::lastshader) unbindshaders();

    Shader *exists = shaders.access(name);
    char *rname = exists ? exists->name : newstring(name);
    Shader &s = shaders[rname];
    s.name = rname;
    char *vtext = newstring(vs), *ptext = newstring(ps);
    DELETEA(s.vertextext);
    DELETEA(s.pixeltext);
    DELETEA(s.deferredtext);
    s.vertextext = vtext;
    s.pixeltext = ptext;
    // A redefinition clears both marks, which is also how rundeferredshader() learns that the
    // deferred text did its job.
    s.type = type & ~(SHTYPE_INVALID | SHTYPE_DEFERRED);
    s.parent = parent;
    s.isstandard = standardshader;
    // The flag is set but not cleared, so a shader that was forced before its deferred definition
    // ran stays forced.
    if(forceshaders) s.isforced = true;
    s.sharedvertex = s.sharedpixel = NULL;
    // a redefinition replaces, never appends to, the parameters and variants
    s.defaults.shrink(0);
    loopi(MAXSHADERROWS) s.rows[i].shrink(0);
    if(parent)
    {
        // A stage taken from another shader keeps no text of its own. compile() reads a NULL text
        // as the sign to use the handle of the shared shader.
        if(sharesstage(*parent, s.vertextext, s.sharedvertex)) DELETEA(s.vertextext);
        if(sharesstage(*parent, s.pixeltext, s.sharedpixel)) DELETEA(s.pixeltext);
        // A variant inherits its parameters from the parent and ignores curparams. The defaults
        // therefore line up index by index, which lets slot parameters linked against one be used
        // with the other.
        loopv(parent->defaults) s.defaults.add(parent->defaults[i]);
    }
    else loopv(curparams)
    {
        LocalShaderParamState &p = s.defaults.add();
        (ShaderParam &)p = curparams[i];
        // All bits set is a NaN in every component. It does not match an ordinary value byte for
        // byte, so the first sendbinding() goes through.
        memset(p.lastsent, 0xFF, sizeof(p.lastsent));
        p.gltype = GL_FLOAT_VEC4;
    }
    s.attribbindings.shrink(0);
    s.blockuniforms.shrink(0);
    if(type & SHTYPE_GLSL)
    {
        // The directives are read from the argument, since s.vertextext may just have been dropped
        // for a shared stage.
        genattriblocs(s, vs);
        genuniformlocs(s, vs);
    }
    // The fixed-function path records the definition without compiling it, so names, types and
    // parameters are still known there.
    if(renderpath != RENDERPATH_FIXEDFUNCTION && !s.compile())
    {
        s.cleanup(true);
        // A failed variant leaves the table again. A failed ordinary shader stays as an invalid
        // record, because alternatives, fast substitutes and slots may hold pointers to it.
        if(parent) shaders.remove(rname);
        return NULL;
    }
    // The variant joins the row after it has compiled, so the position in the row counts
    // successful variants.
    if(parent) parent->rows[row].add(&s);
    // Resolving at once gives the shader its detail, without which lookupshaderbyname() would not
    // find it and a following variantshader command would be ignored.
    s.fixdetailshader(true, true);
    return &s;
}

// Releases the GL objects and forgets what was sent to them. A shader from outside the standard
// set keeps its texts, so that reloadshaders() can compile it again; a standard or invalid one
// loses its definition too and can be defined afresh.
void Shader::cleanup(bool invalid)
{
    detail = NULL;
    paramsready = false;
    isnative = true;
    // A handle taken from another shader belongs to that shader. It is zeroed here but not
    // deleted, otherwise the owner and every other sharer would be left with a dead handle.
    if(vertexprogram) { if(!sharedvertex) glDeletePrograms_(1, &vertexprogram); vertexprogram = 0; }
    if(pixelprogram) { if(!sharedpixel) glDeletePrograms_(1, &pixelprogram); pixelprogram = 0; }
    if(vertexobject) { if(!sharedvertex) glDeleteObject_(vertexobject); vertexobject = 0; }
    if(pixelobject) { if(!sharedpixel) glDeleteObject_(pixelobject); pixelobject = 0; }
    if(program) { glDeleteObject_(program); program = 0; }
    // The binding maps hold indices into globalbindings, so list and maps have to be reset
    // together.
    globalbindings.shrink(0);
    memset(vertexbindingmap, 255, sizeof(vertexbindingmap));
    memset(pixelbindingmap, 255, sizeof(pixelbindingmap));
    // A newly linked program starts without these values, so the record of what was last sent must
    // not suppress sending them again.
    loopv(defaults) memset(defaults[i].lastsent, 0xFF, sizeof(defaults[i].lastsent));
    if(isstandard || invalid)
    {
        type = SHTYPE_INVALID;
        loopi(MAXSHADERROWS) rows[i].shrink(0);
        DELETEA(vertextext);
        DELETEA(pixeltext);
        DELETEA(deferredtext);
        defaults.shrink(0);
        attribbindings.shrink(0);
        blockuniforms.shrink(0);
        alternative = NULL;
        loopi(3) fast[i] = this;
        sharedvertex = sharedpixel = NULL;
    }
}

void Shader::bindprograms()
{
    // An invalid shader leaves the previous one bound and lastshader unchanged. Callers that go on
    // to send parameters should therefore work through lastshader.
    if(this == lastshader || !isvalid()) return;
    if(isglsl()) glUseProgramObject_(program);
    else
    {
        // A GLSL program in use overrides the assembly programs, so it has to be put aside before
        // theirs can take effect.
        if(lastshader && lastshader->isglsl()) glUseProgramObject_(0);
        glBindProgram_(GL_VERTEX_PROGRAM_ARB, vertexprogram);
        glBindProgram_(GL_FRAGMENT_PROGRAM_ARB, pixelprogram);
    }
    lastshader = this;
}

// Binds the resolved shader and then brings the bound program up to date with the global
// parameters. The flush runs even when the shader was bound already, since parameters may have
// changed since.
void Shader::set()
{
    if(!detail || renderpath == RENDERPATH_FIXEDFUNCTION) return;
    if(detail != lastshader) detail->bindprograms();
    if(lastshader) lastshader->flushenvparams();
}

// Binds a variant for drawing a slot and sends the slot's parameters. When the wanted variant is
// missing or invalid, the nearest lower one in the row is used, then the base shader. Asking for
// index 3 in a row of two tries 1, then 0, then detail; a negative index or row goes straight to
// detail.
void Shader::setvariant(int index, int row, Slot &slot, VSlot &vslot)
{
    if(!detail || renderpath == RENDERPATH_FIXEDFUNCTION) return;
    Shader *s = detail;
    if(row >= 0 && row < MAXSHADERROWS)
    {
        vector<Shader *> &variants = detail->rows[row];
        for(int i = min(index, variants.length() - 1); i >= 0; i--) if(!(variants[i]->type & SHTYPE_INVALID))
        {
            s = variants[i];
            break;
        }
    }
    if(s != lastshader) s->bindprograms();
    if(!lastshader) return;
    // The slot goes along because the first flush of a GLSL program assigns its samplers from the
    // slot's textures.
    lastshader->flushenvparams(&slot);
    // Slot parameters come after the global ones and after binding, as the GLSL calls act on the
    // program in use.
    lastshader->setslotparams(slot, vslot);
}

// Gives a slot the shader and parameters chosen by script. Both stay in place afterwards, so
// several slots in a row can share one setshader until resetslotshader() clears them. Without a
// choice the slot gets the standard world shader and no parameters.
void setslotshader(Slot &s)
{
    s.shader = curshader;
    if(!s.shader)
    {
        s.shader = stdworldshader;
        return;
    }
    loopv(curparams) s.params.add(curparams[i]);
}

void resetslotshader()
{
    curshader = NULL;
    curparams.shrink(0);
}

// ---- definition commands ------------------------------------------------------------------

static bool skipdefinition(int type, const char *ps)
{
    // On the mixed path both kinds are accepted. On the fixed-function path GLSL definitions are
    // skipped while assembly ones pass, to be recorded without compiling.
    if(type & SHTYPE_GLSL ? !glslpath() : renderpath == RENDERPATH_GLSL) return true;
    // The pixel text tells which texture targets it samples: GLSL by function name, assembly by
    // the target that closes a TEX instruction. A shader needing a target the hardware lacks is
    // left undefined.
    if(!hasCM && strstr(ps, type & SHTYPE_GLSL ? "textureCube" : "CUBE;")) return true;
    if(!hasTR && strstr(ps, type & SHTYPE_GLSL ? "texture2DRect" : "RECT;")) return true;
    return false;
}

static void showshaderprogress(const char *name, float progress)
{
    if(renderpath == RENDERPATH_FIXEDFUNCTION) return;
    formatfixedstring(info)("shader %s", name);
    renderprogress(progress, info);
}

// Some drivers want the program targets enabled while programs are loaded.
struct mesaprogramfix
{
    bool on;
    // Needed during the standard definitions alone, because loadshaders() enables both targets for
    // good once those are done. Assembly shaders are the ones concerned.
    mesaprogramfix(int type) : on(mesa_program_bug && initshaders && !(type & SHTYPE_GLSL) && asmpath())
    {
        if(on) { glEnable(GL_VERTEX_PROGRAM_ARB); glEnable(GL_FRAGMENT_PROGRAM_ARB); }
    }
    // Runs on every way out of the function that holds the object, so it has to be declared before
    // the first compile there and span the generated variants too.
    ~mesaprogramfix()
    {
        if(on) { glDisable(GL_VERTEX_PROGRAM_ARB); glDisable(GL_FRAGMENT_PROGRAM_ARB); }
    }
};

// Uniform declarations and fog code for a GLSL definition; vs and ps point at
// the results, which live in the buffers.
static void preparetexts(int type, Shader *parent, const char *&vs, const char *&ps, vector<char> *bufs)
{
    // Fixed-function and assembly texts pass through untouched. For GLSL the buffers must outlive
    // the use of vs and ps: buffers 0 and 1 take the uniform declarations, and 2 and 3 take the
    // fog code built on top of them.
    if(renderpath == RENDERPATH_FIXEDFUNCTION || !(type & SHTYPE_GLSL)) return;
    genuniformdefs(bufs[0], bufs[1], vs, ps, parent);
    // Testing one buffer is enough, since genuniformdefs() fills both or neither. The fog step
    // below treats the two stages separately and needs two tests.
    if(bufs[0].length()) { vs = bufs[0].getbuf(); ps = bufs[1].getbuf(); }
    // The directive in either stage turns on fog for both, because the pixel code reads the fog
    // coordinate that the vertex code writes.
    if(strstr(vs, "#pragma OSTREL_fog") || strstr(ps, "#pragma OSTREL_fog"))
    {
        genfogshader(bufs[2], bufs[3], vs, ps);
        if(bufs[2].length()) vs = bufs[2].getbuf();
        if(bufs[3].length()) ps = bufs[3].getbuf();
    }
}

static bool genwatervariant(Shader &s, const char *sname, const char *vs, const char *ps, int row);
static void genshadowmapvariant(Shader &s, const char *sname, const char *vs, const char *ps);
static bool gendynlightvariant(Shader &s, const char *sname, const char *vs, const char *ps, int row);
static void gengenericvariant(Shader &s, const char *sname, const char *vs, const char *ps, int row);

static void shadercmd(int *type, char *name, char *vs, char *ps)
{
    // A name that is already resolved keeps its first definition. While a deferred shader is being
    // forced its detail is NULL, so the shader command inside its text gets past this test.
    if(lookupshaderbyname(name)) return;
    // A skipped definition must still use up its parameters, or they would turn into defaults of
    // the next shader.
    if(skipdefinition(*type, ps)) { curparams.shrink(0); return; }
    showshaderprogress(name, loadprogress);
    mesaprogramfix fix(*type);
    vector<char> bufs[4];
    const char *vtext = vs, *ptext = ps;
    preparetexts(*type, NULL, vtext, ptext, bufs);
    Shader *s = newshader(*type, name, vtext, ptext);
    if(s && renderpath != RENDERPATH_FIXEDFUNCTION)
    {
        // Variants are built from the prepared texts, so they inherit the uniform declarations and
        // fog code. The directives are left in those texts, which is why one kind of variant can
        // later be generated from another.
        if(strstr(vtext, "#pragma OSTREL_water")) genwatervariant(*s, s->name, vtext, ptext, SHROW_WATER);
        if(strstr(vtext, "#pragma OSTREL_shadowmap")) genshadowmapvariant(*s, s->name, vtext, ptext);
        if(strstr(vtext, "#pragma OSTREL_dynlight")) gendynlightvariant(*s, s->name, vtext, ptext, SHROW_DYNLIGHT);
    }
    curparams.shrink(0);
}
COMMANDN(shader, shadercmd, "isss");

// Adds a hand-written variant to a shader that is already defined; a negative row defines an
// ordinary shader instead. An unknown base name or a row beyond the last is ignored without a
// message.
static void variantshadercmd(int *type, char *name, int *row, char *vs, char *ps)
{
    if(*row < 0) { shadercmd(type, name, vs, ps); return; }
    if(renderpath == RENDERPATH_FIXEDFUNCTION && standardshader) return;
    if(*row >= MAXSHADERROWS) return;
    Shader *s = lookupshaderbyname(name);
    if(!s) return;
    // The name carries the column and row the variant is about to take: the third one in row 1 of
    // "stone" becomes "<variant:2,1>stone". This keeps names in the table distinct as the row
    // grows.
    formatfixedstring(varname)("<variant:%d,%d>%s", s->rows[*row].length(), *row, name);
    mesaprogramfix fix(*type);
    vector<char> bufs[4];
    const char *vtext = vs, *ptext = ps;
    preparetexts(*type, s, vtext, ptext, bufs);
    Shader *v = newshader(*type, varname, vtext, ptext, s, *row);
    // Lighting and generic variants derived from this one are added to the same row of the base
    // shader s, not to rows of v.
    if(v && renderpath != RENDERPATH_FIXEDFUNCTION)
    {
        if(strstr(vtext, "#pragma OSTREL_dynlight")) gendynlightvariant(*s, varname, vtext, ptext, *row);
        if(strstr(vtext, "#pragma OSTREL_variant") || strstr(ptext, "#pragma OSTREL_variant")) gengenericvariant(*s, varname, vtext, ptext, *row);
    }
}
COMMANDN(variantshader, variantshadercmd, "isiss");

// Has to come before the parameter commands for a slot, since it empties the pending list. A
// deferred shader is accepted without running it. An unknown name reports an error and leaves the
// earlier choice standing.
ICOMMAND(setshader, "s", (char *name),
{
    curparams.shrink(0);
    Shader *s = shaders.access(name);
    if(s) curshader = s;
    else if(renderpath != RENDERPATH_FIXEDFUNCTION) conoutf(CONMSG_ERROR, "no such shader: %s", name);
});

// Stores a definition to be run when the shader is first needed. A name that is already deferred
// or defined is left alone, while an invalid one can be replaced. With defershaders off the text
// runs at once. The type bits are kept beside the deferred mark, and isstandard is recorded for
// rundeferredshader() to restore.
ICOMMAND(defershader, "iss", (int *type, char *name, char *contents),
{
    Shader *exists = shaders.access(name);
    if(exists && !(exists->type & SHTYPE_INVALID)) return;
    if(!defershaders) { execute(contents); return; }
    char *rname = exists ? exists->name : newstring(name);
    Shader &s = shaders[rname];
    s.name = rname;
    DELETEA(s.deferredtext);
    s.deferredtext = newstring(contents);
    s.type = SHTYPE_DEFERRED | *type;
    s.isstandard = standardshader;
});

// Links a fallback for fixdetailshader() to walk to. Both names must be in the table, though
// either may still be deferred; nothing is forced here.
ICOMMAND(altshader, "ss", (char *origname, char *altname),
{
    Shader *orig = shaders.access(origname), *alt = shaders.access(altname);
    if(!orig || !alt) return;
    orig->alternative = alt;
    orig->fixdetailshader(false, true);
});

// Sets the substitute for every detail level up to the given one. A detail of 1 fills fast[0] and
// fast[1] and leaves level 2 alone; -1 fills none. Values outside -1 to 2 are clamped to the size
// of the array.
ICOMMAND(fastshader, "ssi", (char *nicename, char *fastname, int *detail),
{
    Shader *nice = shaders.access(nicename), *fast = shaders.access(fastname);
    if(!nice || !fast) return;
    loopi(clamp(*detail, -1, 2) + 1) nice->fast[i] = fast;
    nice->fixdetailshader(false, true);
});

// Makes a shader ready ahead of use and keeps it resolved across changes of detail level.
ICOMMAND(forceshader, "s", (char *name), useshaderbyname(name));
ICOMMAND(isshaderdefined, "s", (char *name), intret(lookupshaderbyname(name) ? 1 : 0));
ICOMMAND(isshadernative, "s", (char *name),
{
    Shader *s = lookupshaderbyname(name);
    intret(s && s->isnative ? 1 : 0);
});

// ---- loading --------------------------------------------------------------------------------

static int getprogramlimit(GLenum target, GLenum limit)
{
    // The zero start means that a query which writes nothing reports a limit of 0.
    GLint val = 0;
    glGetProgramiv_(target, limit, &val);
    return val;
}

static int getglint(GLenum name)
{
    GLint val = 0;
    glGetIntegerv(name, &val);
    return val;
}

// Queries the hardware limits, runs the standard definitions and looks up the shaders the engine
// uses by name. The limits have to come first, because the variant generators read maxtexcoords
// and maxvaryings while the definitions run.
void loadshaders()
{
    if(asmpath())
    {
        maxvpenvparams = getprogramlimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
        maxvplocalparams = getprogramlimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
        maxfpenvparams = getprogramlimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
        maxfplocalparams = getprogramlimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
    }
    if(glslpath())
    {
        // GL counts single components here, while the shaders work in four-component vectors: 1024
        // components are 256 uniforms.
        maxvsuniforms = getglint(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB) / 4;
        maxfsuniforms = getglint(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB) / 4;
        maxvaryings = getglint(GL_MAX_VARYING_FLOATS_ARB);
    }
    if(renderpath != RENDERPATH_FIXEDFUNCTION) maxtexcoords = getglint(GL_MAX_TEXTURE_COORDS_ARB);

    // Everything defined until the flags are cleared is marked standard. Such shaders lose their
    // definition on cleanup and come back by running the file again.
    initshaders = standardshader = true;
    execfile(renderpath == RENDERPATH_GLSL ? "data/glsl.cfg" : "data/stdshader.cfg");
    initshaders = standardshader = false;

    defaultshader = lookupshaderbyname("default");
    stdworldshader = lookupshaderbyname("stdworld");
    // Without these two there is nothing to fall back on: setslotshader() hands stdworldshader to
    // any slot that has no choice of its own.
    if(!defaultshader || !stdworldshader) fatal("cannot find shader definitions");
    dummyslot.shader = stdworldshader;

    rectshader = lookupshaderbyname("rect");
    cubemapshader = lookupshaderbyname("cubemap");
    notextureshader = lookupshaderbyname("notexture");
    nocolorshader = lookupshaderbyname("nocolor");
    foggedshader = lookupshaderbyname("fogged");
    foggednotextureshader = lookupshaderbyname("foggednotexture");
    // On the mixed path with the line workaround, lines are drawn with GLSL versions of the same
    // two shaders.
    bool glsllines = ati_line_bug && renderpath == RENDERPATH_ASSEMBLYGLSL;
    lineshader = lookupshaderbyname(glsllines ? "notextureglsl" : "notexture");
    foggedlineshader = lookupshaderbyname(glsllines ? "foggednotextureglsl" : "foggednotexture");

    if(asmpath())
    {
        // From here on the targets stay enabled until cleanupshaders(), so the temporary enabling
        // in mesaprogramfix is no longer needed.
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
    defaultshader->set();
}

// Rebuilds all shaders after their GL objects were released. The standard ones are defined anew
// from their file, and the others are compiled again from the texts they kept.
void reloadshaders()
{
    persistidents = false;
    loadshaders();
    persistidents = true;
    if(renderpath == RENDERPATH_FIXEDFUNCTION) return;
    linkslotshaders();
    // Variants are passed over here and handled through their parent, because they may borrow its
    // stages, which must exist first. Standard shaders were already dealt with by loadshaders().
    enumerate(shaders, Shader, s,
    {
        if(s.isstandard || !s.isvalid() || s.parent) continue;
        // the compile before left its own programs bound, so the progress bar binds its shader again
        Shader::lastshader = NULL;
        showshaderprogress(s.name, 0);
        if(!s.compile()) { s.cleanup(true); continue; }
        loopi(MAXSHADERROWS) loopvj(s.rows[i])
        {
            // A variant whose lender is no longer valid is dropped without compiling. It stays in
            // its row marked invalid, so the columns of the others do not shift, and setvariant()
            // steps past it.
            Shader *v = s.rows[i][j];
            if((v->sharedvertex && !v->sharedvertex->isvalid()) || (v->sharedpixel && !v->sharedpixel->isvalid()) || !v->compile())
                v->cleanup(true);
        }
    });
    // compiling unbound or released the programs, so the next set() must bind again
    Shader::lastshader = NULL;
    // Resolves the forced shaders that have no choice yet; the rest are resolved on demand.
    enumerate(shaders, Shader, s, { if(s.isforced && !s.detail) s.fixdetailshader(); });
}

// Releases everything that depends on the GL context. The cached shader pointers are dropped,
// programs are unbound and the targets disabled, leaving the state loadshaders() expects to start
// from.
void cleanupshaders()
{
    cleanuppostfx(true);
    defaultshader = notextureshader = nocolorshader = foggedshader = foggednotextureshader = NULL;
    enumerate(shaders, Shader, s, s.cleanup());
    Shader::lastshader = NULL;
    if(asmpath())
    {
        glBindProgram_(GL_VERTEX_PROGRAM_ARB, 0);
        glBindProgram_(GL_FRAGMENT_PROGRAM_ARB, 0);
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    if(glslpath()) glUseProgramObject_(0);
    // The values may be right but the new context does not have them. The invalid mark makes
    // storeparam() treat the next set as a change even when the value is equal.
    loopi(MAXENVPARAMS) vertexparamstate[i].state = pixelparamstate[i].state = PARAMSTATE_INVALID;
    cleanuptmus();
}

// ---- directives and generated variants -------------------------------------------------------

const char *findglslmain(const char *s)
{
    const char *main = strstr(s, "main");
    if(!main) return NULL;
    while(main > s && !strchr("\r\n;", main[-1])) main--;
    return main;
}

// Components of each texture coordinate the program writes, x = 1 ... w = 8.
static void findtexcoordusage(const char *s, uchar *usage)
{
    static const char prefix[] = "result.texcoord[";
    memset(usage, 0, 16);
    for(const char *tc = s; (tc = strstr(tc, prefix));)
    {
        tc += sizeof(prefix) - 1;
        char *end;
        long n = strtol(tc, &end, 10);
        // An index that is not a plain number from 0 to 15 is skipped, which also keeps the array
        // access in range.
        if(end == tc || n < 0 || n > 15) continue;
        tc = end;
        // A write without a mask touches all four components. With one, "result.texcoord[3].xy"
        // sets bits 1 and 2, giving usage[3] the value 3. Several writes to the same set add up.
        if(tc[0] != ']' || tc[1] != '.') { usage[n] |= 0xF; continue; }
        for(tc += 2;; tc++)
        {
            int bit = 0;
            switch(*tc)
            {
                case 'x': case 'r': bit = 1; break;
                case 'y': case 'g': bit = 2; break;
                case 'z': case 'b': bit = 4; break;
                case 'w': case 'a': bit = 8; break;
            }
            if(!bit) break;
            usage[n] |= bit;
        }
    }
}

// Looks for a spare component in a coordinate set that is already in use, so that one more value
// costs no further interpolator. Sets that are unused or full are passed over: usage 3, x and y
// written, yields component 2. The outputs are untouched when it returns false.
bool findunusedtexcoordcomponent(const char *s, int &texcoord, int &component)
{
    uchar usage[16];
    findtexcoordusage(s, usage);
    loopi(16) if(usage[i] && usage[i] != 0xF) loopj(4) if(!(usage[i] & (1 << j)))
    {
        texcoord = i;
        component = j;
        return true;
    }
    return false;
}

// One bit for each coordinate set that is written at all: writes to sets 0 and 2 give 5.
static uint findusedtexcoords(const char *s)
{
    uchar usage[16];
    findtexcoordusage(s, usage);
    uint used = 0;
    loopi(16) if(usage[i]) used |= 1 << i;
    return used;
}

// Searches below limit, capped at the 16 bits findusedtexcoords() fills. A zero or negative limit
// finds nothing and gives -1.
static int firstfreetexcoord(uint used, int limit)
{
    loopi(min(limit, 16)) if(!(used & (1 << i))) return i;
    return -1;
}

// The position just behind the line holding s.
static const char *afterline(const char *s)
{
    s += strcspn(s, "\n");
    return *s ? s + 1 : s;
}

// Declares each named parameter as a vec4 in front of main in both stages, since the parameter
// alone does not tell which stage reads it. A variant declares the parent's parameters, matching
// the defaults newshader() gives it. When there is nothing to declare or a main is missing, both
// buffers stay empty and the caller keeps its texts.
void genuniformdefs(vector<char> &vsbuf, vector<char> &psbuf, const char *vs, const char *ps, Shader *parent)
{
    int numparams = parent ? parent->defaults.length() : curparams.length();
    if(!numparams) return;
    const char *vsmain = findglslmain(vs), *psmain = findglslmain(ps);
    if(!vsmain || !psmain) return;
    puttext(vsbuf, vs, vsmain);
    puttext(psbuf, ps, psmain);
    loopi(numparams)
    {
        const char *name = parent ? parent->defaults[i].name : curparams[i].name;
        // an unnamed parameter has nothing to declare
        if(!name) continue;
        formatfixedstring(decl)("\nuniform vec4 %s;\n", name);
        puttext(vsbuf, decl);
        puttext(psbuf, decl);
    }
    endtext(vsbuf, vsmain);
    endtext(psbuf, psmain);
}

// The rest of a directive's line after the directive word and any letters joined to it.
static const char *directivearg(const char *directive, int &len)
{
    // Starts behind the common prefix, so the loop below skips "fog" as well as "fogrgba". What is
    // left after the blanks is the argument, and len is 0 when the line ends there.
    const char *p = directive + strlen("#pragma OSTREL_");
    while(*p && !isspace(uchar(*p))) p++;
    p += strspn(p, " \t\v\f");
    len = int(strcspn(p, "\r\n"));
    return p;
}

// Adds fog code in front of the last closing brace of each stage, which must be that of main, so
// it runs after the shader has computed its outputs. The directive may name the expression to use
// as fog position or fog colour; otherwise the built-in ones serve. A stage without a brace gets
// no output.
void genfogshader(vector<char> &vsbuf, vector<char> &psbuf, const char *vs, const char *ps)
{
    const char *vspragma = strstr(vs, "#pragma OSTREL_fog"), *pspragma = strstr(ps, "#pragma OSTREL_fog");
    const char *vsend = strrchr(vs, '}');
    if(vsend)
    {
        int len = 0;
        const char *coord = vspragma ? directivearg(vspragma, len) : NULL;
        if(len <= 0) { coord = "gl_Vertex"; len = int(strlen(coord)); }
        puttext(vsbuf, vs, vsend);
        puttext(vsbuf, "\n#define FOG_COORD ");
        vsbuf.put(coord, len);
        // The third row of the modelview matrix times the vertex is its eye-space z. That is
        // negative in front of the viewer, so the sign is turned to get a distance.
        puttext(vsbuf, "\ngl_FogFragCoord = -dot((FOG_COORD), gl_ModelViewMatrixTranspose[2]);\n");
        endtext(vsbuf, vsend);
    }
    const char *psend = strrchr(ps, '}');
    if(psend)
    {
        int len = 0;
        const char *color = pspragma ? directivearg(pspragma, len) : NULL;
        if(len <= 0) { color = "gl_Fog.color"; len = int(strlen(color)); }
        // The rgba form blends alpha towards the fog colour too; the plain form leaves alpha as
        // the shader wrote it. The blend factor is the share of shader colour kept: with end 100,
        // scale 0.01 and coordinate 25 it is 0.75, and from 100 onwards it is 0.
        bool rgba = pspragma && !strncmp(pspragma, "#pragma OSTREL_fogrgba", strlen("#pragma OSTREL_fogrgba"));
        puttext(psbuf, ps, psend);
        puttext(psbuf, "\n#define FOG_COLOR ");
        psbuf.put(color, len);
        puttext(psbuf, rgba ?
            "\ngl_FragColor = mix((FOG_COLOR), gl_FragColor, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n" :
            "\ngl_FragColor.rgb = mix((FOG_COLOR).rgb, gl_FragColor.rgb, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n");
        endtext(psbuf, psend);
    }
}

// Collects the attribute numbers the vertex text asks for. They are applied in linkglslprogram(),
// before linking. Names are interned, so the binding records do not own them, and a line lacking a
// name or number is ignored.
static void genattriblocs(Shader &s, const char *vs)
{
    static const char directive[] = "#pragma OSTREL_attrib";
    fixedstring name;
    int loc;
    for(const char *p = vs; (p = strstr(p, directive)); p += sizeof(directive) - 1)
    {
        if(sscanf(p, "#pragma OSTREL_attrib %255s %d", name, &loc) != 2) continue;
        AttribBinding &a = s.attribbindings.add();
        a.name = getshaderparamname(name);
        a.location = loc;
    }
}

static void genuniformlocs(Shader &s, const char *vs)
{
    static const char directive[] = "#pragma OSTREL_uniform";
    fixedstring name, blockname;
    int binding, stride;
    for(const char *p = vs; (p = strstr(p, directive)); p += sizeof(directive) - 1)
    {
        // The count of parsed fields decides the form. One gives a plain uniform; three or four
        // give a uniform in a named block with its binding point and, in the last case, the array
        // stride. A block name without a binding is treated as a plain uniform.
        int n = sscanf(p, "#pragma OSTREL_uniform %255s %255s %d %d", name, blockname, &binding, &stride);
        if(n <= 0) continue;
        BlockUniform &u = s.blockuniforms.add();
        u.name = getshaderparamname(name);
        // Size and offset stay at -1 until resolveblockuniform() has found the block usable.
        u.location = u.version = u.offset = u.size = -1;
        u.data = NULL;
        if(n >= 3)
        {
            u.blockname = getshaderparamname(blockname);
            u.binding = binding;
            u.stride = n >= 4 ? stride : 0;
        }
        else
        {
            u.blockname = NULL;
            u.binding = u.stride = -1;
        }
    }
}

static void inserttext(vector<char> &buf, int pos, const char *text)
{
    buf.insert(pos, text, int(strlen(text)));
}

// Gives an offset instead of a pointer because inserting into the vector may move its storage. The
// result is -1 when the directive is absent.
static int afterpragma(vector<char> &buf, const char *directive)
{
    const char *p = strstr(buf.getbuf(), directive);
    return p ? int(afterline(p) - buf.getbuf()) : -1;
}

// Adds a variant that puts the fade for depth under water into alpha. It edits the buffers it is
// given, so a caller must not expect its texts unchanged afterwards. Both stages need the
// directive.
static bool genwatervariant(Shader &s, const char *sname, vector<char> &vs, vector<char> &ps, int row)
{
    int vspos = afterpragma(vs, "#pragma OSTREL_water"), pspos = afterpragma(ps, "#pragma OSTREL_water");
    if(vspos < 0 || pspos < 0) return false;
    if(s.type & SHTYPE_GLSL)
    {
        // The offsets were measured before any insertion, so the code at the directives goes in
        // first. The declarations follow, placed by a fresh search for main.
        inserttext(vs, vspos, "waterfade = gl_Vertex.z*waterfadeparams.x + waterfadeparams.y;\n");
        inserttext(ps, pspos, "gl_FragColor.a = waterfade;\n");
        static const char decls[] = "uniform vec4 waterfadeparams; varying float waterfade;\n";
        const char *vsmain = findglslmain(vs.getbuf()), *psmain = findglslmain(ps.getbuf());
        inserttext(vs, vsmain ? int(vsmain - vs.getbuf()) : 0, decls);
        inserttext(ps, psmain ? int(psmain - ps.getbuf()) : 0, decls);
    }
    else
    {
        int fadetc = -1, fadecomp = -1;
        // The fade needs one interpolated number. It goes into a spare component of a coordinate
        // set already written, or else into w of the first free set. The sets held back for
        // dynamic lights, or for the shadow map in odd rows, are not taken: with 8 sets and 1
        // reserved, sets 0 to 6 are tried.
        if(!findunusedtexcoordcomponent(vs.getbuf(), fadetc, fadecomp))
        {
            fadetc = firstfreetexcoord(findusedtexcoords(vs.getbuf()), maxtexcoords - (row % 2 ? reserveshadowmaptc : reservedynlighttc));
            fadecomp = 3;
        }
        if(fadetc >= 0)
        {
            formatfixedstring(vsfade)("MAD result.texcoord[%d].%c, vertex.position.z, program.env[8].x, program.env[8].y;\n", fadetc, componentletter(fadecomp));
            formatfixedstring(psfade)("MOV result.color.a, fragment.texcoord[%d].%c;\n", fadetc, componentletter(fadecomp));
            inserttext(vs, vspos, vsfade);
            inserttext(ps, pspos, psfade);
        }
        else inserttext(ps, pspos, "MAD result.color.a, fragment.fogcoord.x, program.env[8].z, program.env[8].w;\n");
    }
    formatfixedstring(name)("<water>%s", sname);
    return newshader(s.type, name, vs.getbuf(), ps.getbuf(), &s, row) != NULL;
}

// Works on copies, for callers whose texts must survive.
static bool genwatervariant(Shader &s, const char *sname, const char *vs, const char *ps, int row)
{
    vector<char> vsw, psw;
    endtext(vsw, vs);
    endtext(psw, ps);
    return genwatervariant(s, sname, vsw, psw, row);
}

static void replaceall(vector<char> &buf, const char *find, const char *repl)
{
    // Both strings must have the same length, since the replacement is written over the match, and
    // the buffer must be terminated for the search to stop.
    size_t len = strlen(find);
    for(char *p = buf.getbuf(); (p = strstr(p, find)); p += len) memcpy(p, repl, len);
}

// Replaces fixed-function fog with code in the pixel program, sending the fog distance through one
// texture coordinate component. Both texts must be terminated, and the callers have checked that
// the vertex text writes the fog coordinate and the pixel text asks for linear fog.
void genemufog(vector<char> &vs, vector<char> &ps, int texcoord, int component)
{
    char *fogcoord = strstr(vs.getbuf(), "result.fogcoord");
    if(!fogcoord) return;
    int start = int(fogcoord - vs.getbuf()), len = int(strlen("result.fogcoord"));
    // A mask such as ".x" is removed with the name, because the replacement brings its own
    // component letter.
    if(fogcoord[len] == '.') { len++; if(fogcoord[len]) len++; }
    formatfixedstring(vscoord)("result.texcoord[%d].%c", texcoord, componentletter(component));
    vs.remove(start, len);
    inserttext(vs, start, vscoord);

    static const char option[] = "OPTION ARB_fog_linear;";
    char *opt = strstr(ps.getbuf(), option);
    if(!opt) return;
    // The 22 characters of the option are blanked and the 17 of the declaration written over them.
    // Keeping the length means nothing behind it has to move.
    memset(opt, ' ', sizeof(option) - 1);
    memcpy(opt, "TEMP emufogcolor;", strlen("TEMP emufogcolor;"));
    // Colour writes are redirected to a temporary, so that the fog code at the end can blend it.
    // The new name is padded to the 12 characters of the old one. Writes to alpha alone still go
    // straight to the output.
    for(char *p = ps.getbuf(); (p = strstr(p, "result.color")); p += 12)
    {
        if(p[12] == '.' && (p[13] == 'a' || p[13] == 'w')) continue;
        memcpy(p, " emufogcolor", 12);
    }
    formatfixedstring(pscoord)("fragment.texcoord[%d].%c", texcoord, componentletter(component));
    char *fragfog = strstr(ps.getbuf(), "fragment.fogcoord.x");
    if(fragfog)
    {
        int pos = int(fragfog - ps.getbuf());
        ps.remove(pos, int(strlen("fragment.fogcoord.x")));
        inserttext(ps, pos, pscoord);
    }
    char *end = strstr(ps.getbuf(), "END");
    // Cuts the text at END so that more instructions can follow. Without an END just the
    // terminator is taken off.
    ps.setsize(end ? int(end - ps.getbuf()) : ps.length() - 1);
    // The factor is (end - distance) * scale, held within 0 and 1, and LRP keeps that share of the
    // shader's colour. An end of 100, a scale of 0.01 and a distance of 25 keep 0.75.
    formatfixedstring(tail)("TEMP emufog;\nSUB emufog.x, state.fog.params.z, %s;\nMUL_SAT emufog.x, emufog.x, state.fog.params.w;\n"
                            "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;\nEND\n", pscoord);
    endtext(ps, tail);
}

// GLSL variants insert their declarations at main's line, unless that lies beyond the directive.
static const char *variantsplit(const char *s, const char *directive, bool glsl)
{
    // Assembly needs no declarations ahead of the code, so the split lies at the very start. The
    // part before it is then empty, and the part up to the directive holds everything.
    if(!glsl) return s;
    const char *main = findglslmain(s);
    if(!main) return NULL;
    return main > directive ? s : main;
}

// Builds the variant that darkens the shader's light where the shadow map says so, then derives
// water and dynamic light variants from the result. It gives up quietly when a directive, a main
// or a free interpolator is missing.
static void genshadowmapvariant(Shader &s, const char *sname, const char *vs, const char *ps)
{
    bool glsl = (s.type & SHTYPE_GLSL) != 0;
    int smtc = -1, emufogtc = -1, emufogcomp = -1;
    if(!glsl)
    {
        uint usedtc = findusedtexcoords(vs);
        int limit = maxtexcoords - reserveshadowmaptc;
        if(limit < 0) return;
        smtc = firstfreetexcoord(usedtc, limit);
        // When every unreserved coordinate set is taken, the first reserved one can be borrowed,
        // provided emulated fog can move into a spare component. With 8 sets and 1 reserved, sets
        // 0 to 6 are searched and 7 is borrowed.
        if(smtc < 0)
        {
            if(emulatefog && reserveshadowmaptc > 0 && limit < 16 && !(usedtc & (1 << limit)) &&
               strstr(ps, "OPTION ARB_fog_linear;") && strstr(vs, "result.fogcoord") &&
               findunusedtexcoordcomponent(vs, emufogtc, emufogcomp))
                smtc = limit;
            else return;
        }
    }

    const char *vsdirective = strstr(vs, "#pragma OSTREL_shadowmap"), *psdirective = strstr(ps, "#pragma OSTREL_shadowmap");
    if(!vsdirective || !psdirective) return;
    fixedstring pslight;
    // The directive in the pixel text names the variable holding the light, which is what gets
    // darkened.
    if(sscanf(psdirective, "#pragma OSTREL_shadowmap %255s", pslight) != 1) return;
    // New code goes behind the directive's line, and the line itself is copied along with the
    // rest. Later generators still find all directives in the finished text.
    const char *vspragma = afterline(vsdirective), *pspragma = afterline(psdirective);
    const char *vsmain = variantsplit(vs, vsdirective, glsl), *psmain = variantsplit(ps, psdirective, glsl);
    if(!vsmain || !psmain) return;

    vector<char> vssm, pssm;
    if(glsl)
    {
        puttext(vssm, vs, vsmain);
        puttext(pssm, ps, psmain);
        puttext(vssm, "varying vec3 shadowmaptc;\n");
        puttext(pssm, "varying vec3 shadowmaptc;\n");
        // allocenvparams() assigns this sampler to unit 7, the same unit the assembly version
        // reads as texture[7].
        puttext(pssm, "uniform sampler2D shadowmap;\nuniform vec4 shadowmapambient;\n");
        puttext(vssm, vsmain, vspragma);
        puttext(pssm, psmain, pspragma);
        puttext(vssm, "shadowmaptc = vec3(gl_TextureMatrix[2] * gl_Vertex);\n");
        // The hard test is shadowed when the scaled depth lies between the z and x channels, with
        // w as the strength. Channels (0.6, 1, 0.2, 0.5) and depth 0.4 give 0.5; depths 0.7 and
        // 0.1 give 0. The smooth form fades out instead near the z limit, by 8 times the distance
        // past it.
        puttext(pssm, smoothshadowmappeel ?
            "vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\nvec2 smdiff = clamp(smvals.xz - shadowmaptc.zz*smvals.y, 0.0, 1.0);\nfloat shadowed = clamp((smdiff.x > 0.0 ? smvals.w : 0.0) - 8.0*smdiff.y, 0.0, 1.0);\n" :
            "vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\nfloat smtest = shadowmaptc.z*smvals.y;\nfloat shadowed = smtest < smvals.x && smtest > smvals.z ? smvals.w : 0.0;\n");
        // Only the part of the light above the ambient shadow colour is taken away. Light 0.9,
        // ambient 0.3 and strength 0.5 leave 0.6, and light already below ambient is unchanged.
        formatfixedstring(darken)("%s.rgb -= shadowed*clamp(%s.rgb - shadowmapambient.rgb, 0.0, 1.0);\n", pslight, pslight);
        puttext(pssm, darken);
    }
    else
    {
        puttext(vssm, vs, vspragma);
        puttext(pssm, ps, pspragma);
        formatfixedstring(vstc)("DP4 result.texcoord[%d].x, state.matrix.texture[2].row[0], vertex.position;\n"
                                "DP4 result.texcoord[%d].y, state.matrix.texture[2].row[1], vertex.position;\n"
                                "DP4 result.texcoord[%d].z, state.matrix.texture[2].row[2], vertex.position;\n", smtc, smtc, smtc);
        puttext(vssm, vstc);
        formatfixedstring(pstest)(smoothshadowmappeel ?
            "TEMP smvals, smdiff, smambient;\nTEX smvals, fragment.texcoord[%d], texture[7], 2D;\nMAD_SAT smdiff.xz, -fragment.texcoord[%d].z, smvals.y, smvals;\nCMP smvals.w, -smdiff.x, smvals.w, 0;\nMAD_SAT smvals.w, -8, smdiff.z, smvals.w;\n" :
            "TEMP smvals, smtest, smambient;\nTEX smvals, fragment.texcoord[%d], texture[7], 2D;\nMUL smtest.z, fragment.texcoord[%d].z, smvals.y;\nSLT smtest.xz, smtest.z, smvals;\nMAD_SAT smvals.w, smvals.w, smtest.x, -smtest.z;\n",
            smtc, smtc);
        puttext(pssm, pstest);
        formatfixedstring(darken)("SUB_SAT smambient.rgb, %s, program.env[7];\nMAD %s.rgb, smvals.w, -smambient, %s;\n", pslight, pslight, pslight);
        puttext(pssm, darken);
    }
    // without framebuffer objects the shadow map holds its strength in the second channel
    if(!hasFBO)
    {
        // replaceall() needs a terminated text, but more is still to be appended, so the zero is
        // taken off again afterwards.
        pssm.add('\0');
        replaceall(pssm, "smvals.w", "smvals.y");
        pssm.pop();
    }
    endtext(vssm, vspragma);
    endtext(pssm, pspragma);
    // Has to wait until both texts are terminated, and it comes before newshader() so that the
    // water and light variants below start from the emulated fog.
    if(emufogtc >= 0) genemufog(vssm, pssm, emufogtc, emufogcomp);

    formatfixedstring(name)("<shadowmap>%s", sname);
    if(!newshader(s.type, name, vssm.getbuf(), pssm.getbuf(), &s, SHROW_SHADOWMAP)) return;
    // These start from the shadowed texts and go into the shadow map rows of the same base shader,
    // so one base can be drawn with shadow, water and lights combined.
    genwatervariant(s, name, vssm.getbuf(), pssm.getbuf(), SHROW_SHADOWMAPWATER);
    if(strstr(vssm.getbuf(), "#pragma OSTREL_dynlight")) gendynlightvariant(s, name, vssm.getbuf(), pssm.getbuf(), SHROW_SHADOWMAP);
}

// Generates variants for 1 to MAXDYNLIGHTS lights in the given row. numlights is how many light
// directions can be interpolated; those beyond it are worked out in the pixel stage from the first
// one. Returns false when nothing could be built or a variant fails, keeping any that succeeded
// before.
static bool gendynlightvariant(Shader &s, const char *sname, const char *vs, const char *ps, int row)
{
    bool glsl = (s.type & SHTYPE_GLSL) != 0;
    int numlights = 0, lights[MAXDYNLIGHTS], emufogtc = -1, emufogcomp = -1;
    if(glsl) numlights = maxvaryings >= 48 && !minimizedynlighttcusage ? MAXDYNLIGHTS : 1;
    else
    {
        uint usedtc = findusedtexcoords(vs);
        // Odd rows hold shadowed variants, so they leave a different number of coordinate sets
        // free from the even ones.
        int reservetc = row % 2 ? reserveshadowmaptc : reservedynlighttc, limit = maxtexcoords - reservetc;
        if(limit < 0) return false;
        int cap = minimizedynlighttcusage ? 1 : MAXDYNLIGHTS;
        loopi(min(limit, 16)) if(!(usedtc & (1 << i)))
        {
            lights[numlights++] = i;
            if(numlights >= cap) break;
        }
        if(emulatefog && reservetc > 0 && numlights + 1 < cap && limit < 16 && !(usedtc & (1 << limit)) &&
           strstr(ps, "OPTION ARB_fog_linear;") && strstr(vs, "result.fogcoord"))
        {
            // The reserved set carries one more light if the fog moves to a spare component. When
            // there is none, the fog takes the w of that very set, as a light direction needs just
            // xyz.
            if(!findunusedtexcoordcomponent(vs, emufogtc, emufogcomp)) { emufogtc = limit; emufogcomp = 3; }
            lights[numlights++] = limit;
        }
        if(!numlights) return false;
    }

    const char *vsdirective = strstr(vs, "#pragma OSTREL_dynlight"), *psdirective = strstr(ps, "#pragma OSTREL_dynlight");
    if(!vsdirective || !psdirective) return false;
    fixedstring pslight;
    if(sscanf(psdirective, "#pragma OSTREL_dynlight %255s", pslight) != 1) return false;
    const char *vspragma = afterline(vsdirective), *pspragma = afterline(psdirective);
    const char *vsmain = variantsplit(vs, vsdirective, glsl), *psmain = variantsplit(ps, psdirective, glsl);
    if(!vsmain || !psmain) return false;

    vector<char> vsdl, psdl;
    // The counts go upwards so that in a row holding just these variants column n - 1 has n
    // lights. If a later one fails to compile, setvariant() falls back to the one with fewer
    // lights.
    for(int n = 1; n <= MAXDYNLIGHTS; n++)
    {
        vsdl.setsize(0);
        psdl.setsize(0);
        if(glsl)
        {
            puttext(vsdl, vs, vsmain);
            puttext(psdl, ps, psmain);
            loopk(n)
            {
                // Positions are read in the vertex stage and offsets in the pixel stage, so the
                // list is split at numlights, with its own type and semicolon on each side. With
                // one interpolated light out of three, the vertex text gets "uniform vec4
                // dynlight0pos;" and the pixel text "uniform vec4 dynlight1offset,
                // dynlight2offset;".
                formatfixedstring(decl)("%sdynlight%d%s%s", !k || k == numlights ? "uniform vec4 " : " ", k, k < numlights ? "pos" : "offset",
                                        k == n - 1 || k + 1 == numlights ? ";\n" : ",");
                puttext(k < numlights ? vsdl : psdl, decl);
            }
            loopk(n)
            {
                formatfixedstring(decl)("%sdynlight%dcolor%s", !k ? "uniform vec4 " : " ", k, k == n - 1 ? ";\n" : ",");
                puttext(psdl, decl);
            }
            loopk(min(n, numlights))
            {
                formatfixedstring(decl)("%sdynlight%ddir%s", !k ? "varying vec3 " : " ", k, k == n - 1 || k + 1 == numlights ? ";\n" : ",");
                puttext(vsdl, decl);
                puttext(psdl, decl);
            }
        }
        puttext(vsdl, vsmain, vspragma);
        puttext(psdl, psmain, pspragma);
        loopk(n)
        {
            fixedstring line;
            // Light k uses environment parameter 10 + k in both programs: position and scale for
            // the vertex program, colour for the pixel program.
            int env = 10 + k;
            if(glsl)
            {
                if(k < numlights)
                {
                    // The w component scales the vertex position, so the direction has length 1 at
                    // the edge of the light's reach. The brightness is 1 minus its squared length:
                    // half way out that is 1 - 0.25, or 0.75.
                    formatstring(line, "dynlight%ddir = gl_Vertex.xyz*dynlight%dpos.w + dynlight%dpos.xyz;\n", k, k, k);
                    puttext(vsdl, line);
                }
                else
                {
                    // Directions of two lights differ by a scale and a shift that are the same for
                    // the whole surface, so a further one can be had from light 0 with a single
                    // multiply and add.
                    formatstring(line, "vec3 dynlight%ddir = dynlight0dir*dynlight%doffset.w + dynlight%doffset.xyz;\n", k, k, k);
                    puttext(psdl, line);
                }
                formatstring(line, "%s.rgb += dynlight%dcolor.rgb * (1.0 - clamp(dot(dynlight%ddir, dynlight%ddir), 0.0, 1.0));\n", pslight, k, k, k);
                puttext(psdl, line);
            }
            else if(k < numlights)
            {
                int tc = lights[k];
                // DPH adds the w component to the dot product. With w set to 1 and one operand
                // negated, a single instruction yields 1 minus the squared length. That fails when
                // w carries the fog distance, and the two-step form is used instead.
                bool nodph = ati_dph_bug || tc == emufogtc;
                formatstring(line, "MAD result.texcoord[%d].xyz, vertex.position, program.env[%d].w, program.env[%d];\n", tc, env, env);
                puttext(vsdl, line);
                if(!nodph)
                {
                    formatstring(line, "MOV result.texcoord[%d].w, 1;\n", tc);
                    puttext(vsdl, line);
                }
                formatstring(line, nodph ?
                    "%sDP3_SAT dynlight.x, fragment.texcoord[%d], fragment.texcoord[%d];\nSUB dynlight.x, 1, dynlight.x;\nMAD %s.rgb, program.env[%d], dynlight.x, %s;\n" :
                    "%sDPH_SAT dynlight.x, -fragment.texcoord[%d], fragment.texcoord[%d];\nMAD %s.rgb, program.env[%d], dynlight.x, %s;\n",
                    !k ? "TEMP dynlight;\n" : "", tc, tc, pslight, env, pslight);
                puttext(psdl, line);
            }
            else
            {
                // The scale and shift for light k sit in pixel environment parameter k - 1, so
                // light 1 reads parameter 0.
                formatstring(line, "%sMAD dynlightdir.xyz, fragment.texcoord[%d], program.env[%d].w, program.env[%d];\n",
                             k == numlights ? "TEMP dynlightdir;\n" : "", lights[0], k - 1, k - 1);
                puttext(psdl, line);
                formatstring(line, "DP3_SAT dynlight.x, dynlightdir, dynlightdir;\nSUB dynlight.x, 1, dynlight.x;\nMAD %s.rgb, program.env[%d], dynlight.x, %s;\n",
                             pslight, env, pslight);
                puttext(psdl, line);
            }
        }
        endtext(vsdl, vspragma);
        endtext(psdl, pspragma);
        if(!glsl && emufogtc >= 0 && n == numlights) genemufog(vsdl, psdl, emufogtc, emufogcomp);

        formatfixedstring(name)("<dynlight %d>%s", n, sname);
        if(!newshader(s.type, name, vsdl.getbuf(), psdl.getbuf(), &s, row)) return false;
        // water variants of variants in the water rows would need rows beyond the last
        if(row == SHROW_DYNLIGHT || row == SHROW_SHADOWMAP) genwatervariant(s, name, vsdl, psdl, row + 2);
    }
    return true;
}

// Turns every variant directive into live code; "override" also joins the
// next line onto the directive's, so that line's code is replaced.
static bool enablevariantlines(vector<char> &buf)
{
    // The directive is overwritten with blanks of the same length, so code written after it on the
    // line becomes active while line numbers and positions stay put. The return value tells
    // whether this stage differs from the original.
    static const char directive[] = "#pragma OSTREL_variant";
    bool found = false;
    for(char *p = buf.getbuf(); (p = strstr(p, directive));)
    {
        found = true;
        memset(p, ' ', sizeof(directive) - 1);
        p += sizeof(directive) - 1;
        p += strspn(p, " \t");
        if(strncmp(p, "override", 8)) continue;
        memset(p, ' ', 8);
        p += 8;
        p += strcspn(p, "\r\n");
        if(*p == '\r') *p++ = ' ';
        if(*p == '\n') *p++ = ' ';
    }
    return found;
}

static void gengenericvariant(Shader &s, const char *sname, const char *vs, const char *ps, int row)
{
    vector<char> vsv, psv;
    endtext(vsv, vs);
    endtext(psv, ps);
    bool vschanged = enablevariantlines(vsv), pschanged = enablevariantlines(psv);
    formatfixedstring(name)("<variant:%d,%d>%s", s.rows[row].length(), row, sname);
    // A stage without variant lines is not compiled again. Passing just the row number makes
    // sharesstage() take it from column 0 of that row.
    formatfixedstring(sharedrow)("%d", row);
    newshader(s.type, name, vschanged ? vsv.getbuf() : sharedrow, pschanged ? psv.getbuf() : sharedrow, &s, row);
}

// ---- parameters -----------------------------------------------------------------------------

GlobalShaderParamState vertexparamstate[MAXENVPARAMS], pixelparamstate[MAXENVPARAMS];
// Grows with every parameter set. newestofname() compares these stamps when the same name is in
// use at several indices.
static uint paramversion = 0;
// Lets assembly shaders skip scanning all parameters when nothing changed. A GLSL flush leaves it
// set, since the assembly programs have not received the values yet.
static bool dirtyenvparams = false;
static hashset<const char *> shaderparamnames(256);
// interned names live until exit, when the set that holds them goes
static struct shaderparamnamesfree
{
    ~shaderparamnamesfree() { enumerate(shaderparamnames, const char *, name, delete[] name); }
} freeshaderparamnames;

// The states start invalid so that the first set of each parameter is sent whatever its value.
static bool initparamstates()
{
    loopi(MAXENVPARAMS)
    {
        GlobalShaderParamState *states[2] = { &vertexparamstate[i], &pixelparamstate[i] };
        loopj(2)
        {
            states[j]->name = NULL;
            memset(states[j]->value, 0xFF, sizeof(states[j]->value));
            states[j]->islocal = false;
            states[j]->state = PARAMSTATE_INVALID;
            states[j]->version = 0;
        }
    }
    return true;
}
// Initialising this variable is what runs initparamstates(), before main() starts.
static bool paramstatesready = initparamstates();

// Returns one shared copy for equal names, so parameters can be matched by comparing pointers, as
// addshaderparam() and linkparams() do. The copy is not the caller's to free.
const char *getshaderparamname(const char *name)
{
    const char **exists = shaderparamnames.access(name);
    if(exists) return *exists;
    char *copy = newstring(name);
    shaderparamnames[(const char *)copy];
    return copy;
}

// Adds a pending parameter or overwrites the earlier one with the same key. The key is kind and
// name, or kind and index when there is no name. Indices are checked for vertex and pixel kinds
// alone; the others pass -1.
void addshaderparam(const char *name, int kind, int index, float x, float y, float z, float w)
{
    if((kind == PARAMKIND_VERTEX || kind == PARAMKIND_PIXEL) && (index < 0 || index >= MAXSHADERPARAMS))
    {
        conoutf(CONMSG_ERROR, "shader param index must be 0..%d\n", MAXSHADERPARAMS - 1);
        return;
    }
    if(name) name = getshaderparamname(name);
    loopv(curparams)
    {
        ShaderParam &p = curparams[i];
        if(p.kind == kind && (name ? p.name == name : !p.name && p.index == index))
        {
            p.value[0] = x; p.value[1] = y; p.value[2] = z; p.value[3] = w;
            return;
        }
    }
    // The location stays -1 until linkslotshader() or the linking of a program fills it in.
    ShaderParam p = { name, kind, index, -1, { x, y, z, w } };
    curparams.add(p);
}

ICOMMAND(setvertexparam, "iffff", (int *index, float *x, float *y, float *z, float *w), addshaderparam(NULL, PARAMKIND_VERTEX, *index, *x, *y, *z, *w));
ICOMMAND(setpixelparam, "iffff", (int *index, float *x, float *y, float *z, float *w), addshaderparam(NULL, PARAMKIND_PIXEL, *index, *x, *y, *z, *w));
ICOMMAND(setuniformparam, "sffff", (char *name, float *x, float *y, float *z, float *w), addshaderparam(name, PARAMKIND_UNIFORM, -1, *x, *y, *z, *w));
ICOMMAND(setshaderparam, "sffff", (char *name, float *x, float *y, float *z, float *w), addshaderparam(name, PARAMKIND_ANY, -1, *x, *y, *z, *w));
// An empty name is passed as NULL, which makes the index the key instead.
ICOMMAND(defvertexparam, "siffff", (char *name, int *index, float *x, float *y, float *z, float *w), addshaderparam(name[0] ? name : NULL, PARAMKIND_VERTEX, *index, *x, *y, *z, *w));
ICOMMAND(defpixelparam, "siffff", (char *name, int *index, float *x, float *y, float *z, float *w), addshaderparam(name[0] ? name : NULL, PARAMKIND_PIXEL, *index, *x, *y, *z, *w));
ICOMMAND(defuniformparam, "sffff", (char *name, float *x, float *y, float *z, float *w), addshaderparam(name, PARAMKIND_UNIFORM, -1, *x, *y, *z, *w));

// There are two arrays of global state; all kinds other than vertex share the pixel one.
static inline int globalkind(int kind) { return kind == PARAMKIND_VERTEX ? PARAMKIND_VERTEX : PARAMKIND_PIXEL; }
static inline GlobalShaderParamState &globalparam(int kind, int index) { return (kind == PARAMKIND_VERTEX ? vertexparamstate : pixelparamstate)[index]; }
static inline GLenum programtarget(int kind) { return kind == PARAMKIND_VERTEX ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB; }

static bool olderparam(const GlobalShaderParamState *a, const GlobalShaderParamState *b) { return a->version < b->version; }

// Finds the state for a parameter being set and stamps it as the newest. NULL means the index is
// out of range. The slots from MAXGLOBALPARAMS upwards belong to setasmslotparam().
static GlobalShaderParamState *touchparam(const char *name, int kind, int index)
{
    if(index < 0 || index >= MAXGLOBALPARAMS) return NULL;
    GlobalShaderParamState &p = globalparam(kind, index);
    p.name = name;
    // When the counter wraps to 0, all stamps are renumbered from 1 in their old order, so
    // comparisons between parameters keep their meaning: stamps 5, 9 and 7 would become 1, 3 and
    // 2.
    if(!++paramversion)
    {
        GlobalShaderParamState *states[2 * MAXENVPARAMS];
        loopi(MAXENVPARAMS) { states[i] = &vertexparamstate[i]; states[MAXENVPARAMS + i] = &pixelparamstate[i]; }
        vector<GlobalShaderParamState *>::quicksort(states, 2 * MAXENVPARAMS, olderparam);
        loopi(2 * MAXENVPARAMS) states[i]->version = i + 1;
        // the parameter being set is the newest, ahead of every renumbered one
        paramversion = 2 * MAXENVPARAMS + 1;
    }
    p.version = paramversion;
    return &p;
}

static void storeparam(GlobalShaderParamState &p, const float *v, bool bytewise)
{
    // The two comparisons differ at the edges. As floats 0 and -0 are equal and a NaN differs from
    // itself; bytewise it is the other way round.
    bool differs = bytewise ? memcmp(p.value, v, sizeof(p.value)) != 0 :
                   p.value[0] != v[0] || p.value[1] != v[1] || p.value[2] != v[2] || p.value[3] != v[3];
    if(p.state == PARAMSTATE_INVALID || differs)
    {
        memcpy(p.value, v, sizeof(p.value));
        p.state = PARAMSTATE_DIRTY;
    }
}

// Sends a value to a uniform unless it equals the last one sent. The program that owns the binding
// must be the one in use, because glUniform acts on the current program.
static void sendbinding(LocalShaderParamState &b, const float *v)
{
    if(!memcmp(b.lastsent, v, sizeof(b.lastsent))) return;
    memcpy(b.lastsent, v, sizeof(b.lastsent));
    if(b.location < 0) return;
    // The call must match the declared type of the uniform, or GL rejects it. allocenvparams()
    // corrects gltype where it is narrower than vec4.
    switch(b.gltype)
    {
        case GL_FLOAT: glUniform1fv_(b.location, 1, v); break;
        case GL_FLOAT_VEC2: glUniform2fv_(b.location, 1, v); break;
        case GL_FLOAT_VEC3: glUniform3fv_(b.location, 1, v); break;
        case GL_FLOAT_VEC4: glUniform4fv_(b.location, 1, v); break;
    }
}

// Tries the given name and then the indexed form: vertex parameter 3 falls back to "v3", any other
// kind to "p3".
static GLint uniformlocation(Shader &s, const char *name, int kind, int index)
{
    GLint loc = name ? glGetUniformLocation_(s.program, name) : -1;
    if(loc < 0)
    {
        formatfixedstring(indexname)("%s%d", kind == PARAMKIND_VERTEX ? "v" : "p", index);
        loc = glGetUniformLocation_(s.program, indexname);
    }
    return loc;
}

// The maps store binding numbers as bytes, so the top two values serve as marks and real bindings
// run from 0 to 253.
enum { BINDING_UNRESOLVED = 255, BINDING_ABSENT = 254 };

// Links a parameter index to a uniform of the program and records the result in the map. A miss is
// final for a local parameter, which avoids asking GL again on each draw, while a global one is
// left open for another try.
static void resolvebinding(Shader &s, int kind, int index, bool local)
{
    GlobalShaderParamState &p = globalparam(kind, index);
    uchar *map = kind == PARAMKIND_VERTEX ? s.vertexbindingmap : s.pixelbindingmap;
    GLint loc = uniformlocation(s, p.name, kind, index);
    if(loc < 0) { map[index] = local ? BINDING_ABSENT : BINDING_UNRESOLVED; return; }
    loopv(s.globalbindings)
    {
        LocalShaderParamState &b = s.globalbindings[i];
        if(b.location != loc) continue;
        // An entry of this kind was made by allocenvparams() from the list of active uniforms,
        // before it was known which parameter feeds it. It is claimed here and keeps its type.
        if(b.kind == PARAMKIND_ANY)
        {
            b.name = p.name;
            b.kind = kind;
            b.index = local ? -1 : index;
        }
        map[index] = uchar(i);
        return;
    }
    if(s.globalbindings.length() >= BINDING_ABSENT) return;
    LocalShaderParamState &b = s.globalbindings.add();
    b.name = p.name;
    b.kind = kind;
    // An index of -1 keeps a local parameter out of flushenvparams(); its value is sent directly
    // when it is set.
    b.index = local ? -1 : index;
    b.location = loc;
    memset(b.value, 0, sizeof(b.value));
    memset(b.lastsent, 0xFF, sizeof(b.lastsent));
    b.gltype = GL_FLOAT_VEC4;
    map[index] = uchar(s.globalbindings.length() - 1);
}

// Immediate forms: the bound GLSL program gets the value through its binding,
// otherwise it becomes the environment parameter of that index.
static void sendparamnow(GlobalShaderParamState &p, int kind, int index)
{
    Shader *s = Shader::lastshader;
    if(s && s->isglsl())
    {
        uchar *map = kind == PARAMKIND_VERTEX ? s->vertexbindingmap : s->pixelbindingmap;
        if(map[index] == BINDING_UNRESOLVED) resolvebinding(*s, kind, index, p.islocal);
        // The range test also turns away both marks, since the list cannot grow to index 254.
        if(s->globalbindings.inrange(int(map[index]))) sendbinding(s->globalbindings[map[index]], p.value);
    }
    else if(p.state == PARAMSTATE_DIRTY && glProgramEnvParameter4fv_)
    {
        glProgramEnvParameter4fv_(programtarget(kind), index, p.value);
        p.state = PARAMSTATE_CLEAN;
    }
}

// Common path of all the setters. With now unset the value is stored and waits for the next set()
// or setvariant(). With it set, the value goes to the bound shader at once.
static void setparam(const char *name, int kind, int index, const float *v, bool bytewise, bool local, bool now)
{
    kind = globalkind(kind);
    GlobalShaderParamState *p = touchparam(name, kind, index);
    if(!p) return;
    storeparam(*p, v, bytewise);
    // The flag has to be in place before sendparamnow(), which passes it on when a new binding is
    // made.
    p->islocal = local;
    if(!now) { if(p->state == PARAMSTATE_DIRTY) dirtyenvparams = true; }
    else sendparamnow(*p, kind, index);
}

// The setenv forms store for a later flush, the flushenv forms send immediately, and the setlocal
// forms also send immediately but keep the value out of later flushes. The shader has to be bound
// before either of the immediate kinds is used.
void setenvparamf(const char *name, int kind, int index, float x, float y, float z, float w)
{
    const float v[4] = { x, y, z, w };
    setparam(name, kind, index, v, false, false, false);
}
void setenvparamfv(const char *name, int kind, int index, const float *v) { setparam(name, kind, index, v, true, false, false); }
void flushenvparamf(const char *name, int kind, int index, float x, float y, float z, float w)
{
    const float v[4] = { x, y, z, w };
    setparam(name, kind, index, v, false, false, true);
}
void flushenvparamfv(const char *name, int kind, int index, const float *v) { setparam(name, kind, index, v, true, false, true); }
void setlocalparamf(const char *name, int kind, int index, float x, float y, float z, float w)
{
    const float v[4] = { x, y, z, w };
    setparam(name, kind, index, v, false, true, true);
}
void setlocalparamfv(const char *name, int kind, int index, const float *v) { setparam(name, kind, index, v, true, true, true); }

// For use after the environment was changed by other means: the next set of these parameters is
// sent even if the value is the same. The range is trimmed to the array, so a start of -2 with a
// count of 5 covers 0 to 2.
void invalidateenvparams(int kind, int start, int count)
{
    GlobalShaderParamState *states = kind == PARAMKIND_VERTEX ? vertexparamstate : pixelparamstate;
    for(int i = max(start, 0), end = min(start + count, int(MAXENVPARAMS)); i < end; i++) states[i].state = PARAMSTATE_INVALID;
}

static void setsampler(GLhandleARB program, const char *name, int unit)
{
    // Acts on the program in use, so the caller must have bound this one.
    GLint loc = glGetUniformLocation_(program, name);
    if(loc >= 0) glUniform1i_(loc, unit);
}

// The newest named, non-local global parameter of that name feeds its uniform.
static bool newestofname(const GlobalShaderParamState &p)
{
    // Two indices can carry the same name at different times. With stamps 4 and 9, only the one
    // stamped 9 returns true and gets the uniform.
    loopi(MAXGLOBALPARAMS)
    {
        const GlobalShaderParamState *others[2] = { &vertexparamstate[i], &pixelparamstate[i] };
        loopj(2)
        {
            const GlobalShaderParamState &o = *others[j];
            if(&o != &p && o.name && !o.islocal && o.version > p.version && !strcmp(o.name, p.name)) return false;
        }
    }
    return true;
}

// Runs on the first flush after linking: it assigns sampler units, binds the known global
// parameters and corrects the types of narrow uniforms. The slot in hand at that moment fixes the
// sampler layout.
void Shader::allocenvparams(Slot *slot)
{
    if(!isglsl()) return;
    if(slot)
    {
        // Unit 0 is the diffuse map and 1 the light map. The rest are numbered in slot order from
        // 2, after the second light map and the environment map when present. With both of those,
        // the units are lmcolor 1, lmdir 2, envmap 3 and the first further texture 4.
        int unit = 2;
        if(type & SHTYPE_DIRLIGHTMAP)
        {
            setsampler(program, "lmcolor", 1);
            setsampler(program, "lmdir", 2);
            unit++;
        }
        else setsampler(program, "lightmap", 1);
        if(type & SHTYPE_ENVMAP) setsampler(program, "envmap", unit++);
        setsampler(program, "shadowmap", 7);
        int numextra = 0;
        loopv(slot->textures)
        {
            Slot::Tex &t = slot->textures[i];
            const char *sampler = NULL;
            fixedstring extraname;
            switch(t.type)
            {
                case TEXTYPE_DIFFUSE: setsampler(program, "diffusemap", 0); continue;
                case TEXTYPE_EXTRA: formatstring(extraname, "stex%d", numextra++); sampler = extraname; break;
                case TEXTYPE_DECAL: sampler = "decal"; break;
                case TEXTYPE_NORMAL: sampler = "normalmap"; break;
                case TEXTYPE_GLOW: sampler = "glowmap"; break;
                // A specular or depth map that has been combined into another texture takes no
                // unit, so the textures behind it move down.
                case TEXTYPE_SPEC: if(t.combined < 0) sampler = "specmap"; break;
                case TEXTYPE_DEPTH: if(t.combined < 0) sampler = "depthmap"; break;
            }
            if(sampler) setsampler(program, sampler, unit++);
        }
    }
    loopk(2) loopi(MAXGLOBALPARAMS)
    {
        int kind = k ? PARAMKIND_PIXEL : PARAMKIND_VERTEX;
        GlobalShaderParamState &p = globalparam(kind, i);
        if(p.name && !p.islocal && newestofname(p)) resolvebinding(*this, kind, i, false);
    }
    GLint numactive = 0;
    glGetObjectParameteriv_(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &numactive);
    loopi(numactive)
    {
        GLchar uname[259];
        GLsizei namelen = 0;
        GLint size = 0;
        GLenum format = GL_FLOAT_VEC4;
        glGetActiveUniform_(program, i, sizeof(uname) - 1, &namelen, &size, &format, uname);
        // Arrays are passed over, as these bindings send a single vector.
        if(namelen <= 0 || size != 1) continue;
        uname[namelen] = '\0';
        // A vec4 already has the default type, and built-in uniforms are not set from here.
        if((format != GL_FLOAT && format != GL_FLOAT_VEC2 && format != GL_FLOAT_VEC3) || !strncmp(uname, "gl_", 3)) continue;
        GLint loc = glGetUniformLocation_(program, uname);
        if(loc < 0) continue;
        LocalShaderParamState *found = NULL;
        loopvj(defaults) if(defaults[j].location == loc) { found = &defaults[j]; break; }
        if(!found) loopvj(globalbindings) if(globalbindings[j].location == loc) { found = &globalbindings[j]; break; }
        // No known parameter feeds this uniform yet. The placeholder remembers its type until
        // resolvebinding() meets the same location.
        if(!found)
        {
            // binding numbers are bytes with two markers at the top
            if(globalbindings.length() >= BINDING_ABSENT) continue;
            found = &globalbindings.add();
            found->name = NULL;
            found->kind = PARAMKIND_ANY;
            found->index = -1;
            found->location = loc;
            memset(found->value, 0, sizeof(found->value));
            memset(found->lastsent, 0xFF, sizeof(found->lastsent));
        }
        found->gltype = format;
    }
}

// Brings the bound program up to date with the global parameters. For GLSL all bindings are
// visited and sendbinding() drops unchanged ones, as each program keeps its own values. Assembly
// programs share one environment, where the dirty marks are enough.
void Shader::flushenvparams(Slot *slot)
{
    if(isglsl())
    {
        if(!paramsready) allocenvparams(slot);
        loopv(globalbindings)
        {
            LocalShaderParamState &b = globalbindings[i];
            if(b.index >= 0 && b.index < MAXGLOBALPARAMS) sendbinding(b, globalparam(b.kind, b.index).value);
        }
    }
    else if(dirtyenvparams)
    {
        loopk(2) loopi(MAXGLOBALPARAMS)
        {
            int kind = k ? PARAMKIND_PIXEL : PARAMKIND_VERTEX;
            GlobalShaderParamState &p = globalparam(kind, i);
            if(p.islocal || p.state != PARAMSTATE_DIRTY) continue;
            glProgramEnvParameter4fv_(programtarget(kind), i, p.value);
            p.state = PARAMSTATE_CLEAN;
        }
        dirtyenvparams = false;
    }
    paramsready = true;
}

static void setasmslotparam(const LocalShaderParamState &d, const float *v, uint &vertexmask, uint &pixelmask)
{
    int kind = d.kind == PARAMKIND_VERTEX ? PARAMKIND_VERTEX : PARAMKIND_PIXEL;
    uint &mask = kind == PARAMKIND_VERTEX ? vertexmask : pixelmask;
    // The first value offered for an index wins and the mask blocks the rest. The order of calls
    // in setslotparams() thus sets the priority.
    if(d.index < 0 || d.index >= MAXSHADERPARAMS || mask & (1 << d.index)) return;
    mask |= 1 << d.index;
    // Slot parameters live above the global ones in the same environment, so parameter 2 sits at
    // MAXGLOBALPARAMS + 2.
    int env = MAXGLOBALPARAMS + d.index;
    GlobalShaderParamState &g = globalparam(kind, env);
    if(memcmp(g.value, v, sizeof(g.value)))
    {
        memcpy(g.value, v, sizeof(g.value));
        glProgramEnvParameter4fv_(programtarget(kind), env, g.value);
    }
    else if(g.state != PARAMSTATE_CLEAN) glProgramEnvParameter4fv_(programtarget(kind), env, g.value);
    g.islocal = true;
    g.state = PARAMSTATE_CLEAN;
}

// Sends a complete set of parameters for a slot: values of the VSlot first, then those of the
// Slot, then the shader's defaults for whatever is left. Here location is an index into defaults,
// as set by linkparams().
void Shader::setslotparams(Slot &slot, VSlot &vslot)
{
    if(isglsl())
    {
        uint handled = 0;
        vector<ShaderParam> *lists[2] = { &vslot.params, &slot.params };
        loopk(2) loopv(*lists[k])
        {
            ShaderParam &p = (*lists[k])[i];
            // The mask has 32 bits, so overrides reach the first 32 defaults; those beyond are
            // sent with their default value below.
            if(!defaults.inrange(p.location) || p.location >= 32 || handled & (1u << p.location)) continue;
            handled |= 1u << p.location;
            sendbinding(defaults[p.location], p.value);
        }
        // The defaults must be sent as well, because the program still holds the values of the
        // slot drawn before.
        loopv(defaults) if(i >= 32 || !(handled & (1u << i))) sendbinding(defaults[i], defaults[i].value);
    }
    else
    {
        uint vertexmask = 0, pixelmask = 0;
        vector<ShaderParam> *lists[2] = { &vslot.params, &slot.params };
        loopk(2) loopv(*lists[k])
        {
            ShaderParam &p = (*lists[k])[i];
            if(p.kind == PARAMKIND_UNIFORM || !defaults.inrange(p.location)) continue;
            setasmslotparam(defaults[p.location], p.value, vertexmask, pixelmask);
        }
        loopv(defaults) if(defaults[i].kind != PARAMKIND_UNIFORM) setasmslotparam(defaults[i], defaults[i].value, vertexmask, pixelmask);
    }
}

// Matches each parameter to a default, by interned name or else by kind and index, and stores its
// position. A parameter without a match, or with the default's own value, gets -1 and is skipped
// when slots are drawn.
static void linkparams(vector<ShaderParam> &params, vector<LocalShaderParamState> &defaults)
{
    loopv(params)
    {
        ShaderParam &p = params[i];
        p.location = -1;
        loopvj(defaults)
        {
            LocalShaderParamState &d = defaults[j];
            if(p.name ? d.name != p.name : d.kind != p.kind || d.index != p.index) continue;
            if(memcmp(d.value, p.value, sizeof(p.value))) p.location = j;
            break;
        }
    }
}

// With load set, an unresolved shader is resolved first, which may run its deferred definition. If
// it still has no detail, the locations are cleared so that no stale index is used. Without load
// an unresolved shader leaves the slot as it is.
void linkslotshader(Slot &s, bool load)
{
    if(!s.shader) return;
    if(load && !s.shader->detail) s.shader->fixdetailshader();
    Shader *sh = s.shader->detail;
    if(sh) linkparams(s.params, sh->defaults);
    else if(load) loopv(s.params) s.params[i].location = -1;
}

template<class T> static ShaderParam *findparam(vector<T> &params, const char *name, int kind, int index)
{
    loopv(params)
    {
        ShaderParam &p = params[i];
        // Either a matching name or a matching kind and index is enough. Names are compared as
        // strings, so callers need not intern them.
        if((name && p.name && !strcmp(name, p.name)) || (p.kind == kind && p.index == index)) return &p;
    }
    return NULL;
}

ShaderParam *findshaderparam(Slot &s, const char *name, int kind, int index)
{
    ShaderParam *p = findparam(s.params, name, kind, index);
    if(p || !s.shader || !s.shader->detail) return p;
    return findparam(s.shader->detail->defaults, name, kind, index);
}

// Searches the VSlot, then its Slot, then the defaults of the resolved shader, the same priority
// as when drawing.
ShaderParam *findshaderparam(VSlot &s, const char *name, int kind, int index)
{
    ShaderParam *p = findparam(s.params, name, kind, index);
    return p || !s.slot ? p : findshaderparam(*s.slot, name, kind, index);
}

static vec clampedcolor(const float *v) { return vec(clamp(v[0], 0.0f, 1.0f), clamp(v[1], 0.0f, 1.0f), clamp(v[2], 0.0f, 1.0f)); }

// Besides linking the parameters, copies the few values that are read from the VSlot directly.
// Glow values are looked up just when the slot has a glow texture, and a parameter that is nowhere
// to be found leaves its field unchanged.
void linkvslotshader(VSlot &s, bool load)
{
    if(!s.slot || !s.slot->shader) return;
    Shader *sh = s.slot->shader->detail;
    if(!sh)
    {
        if(load) loopv(s.params) s.params[i].location = -1;
        return;
    }
    linkparams(s.params, sh->defaults);
    bool glow = false;
    loopv(s.slot->textures) if(s.slot->textures[i].type == TEXTYPE_GLOW) glow = true;
    if(glow)
    {
        ShaderParam *p = findshaderparam(s, "glowcolor", -1, -1);
        if(p) s.glowcolor = clampedcolor(p->value);
        p = findshaderparam(s, "pulseglowcolor", -1, -1);
        if(p) s.pulseglowcolor = clampedcolor(p->value);
        p = findshaderparam(s, "pulseglowspeed", -1, -1);
        // The script gives the speed in thousandths: 500 is stored as 0.5.
        if(p) s.pulseglowspeed = p->value[0] / 1000.0f;
    }
    if(sh->type & SHTYPE_ENVMAP)
    {
        ShaderParam *p = findshaderparam(s, "envscale", -1, -1);
        if(p) s.envscale = clampedcolor(p->value);
    }
}

// ---- compiling and linking ------------------------------------------------------------------

static const char *skipblank(const char *s) { return s + strspn(s, " \t\r\n"); }

// Loads one assembly program. The handle is 0 afterwards if the text has an error, or if it
// exceeds native limits and nativereq is set. The return value tells about native limits alone, so
// callers have to test the handle too.
static bool compileasmshader(GLenum target, GLuint &program, const char *text, const char *stage, const char *name, bool msg, bool nativereq)
{
    glGenPrograms_(1, &program);
    glBindProgram_(target, program);
    // The header of an assembly program must be the very first thing in the string.
    text = skipblank(text);
    glProgramString_(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(strlen(text)), text);
    GLint err = -1, native = 1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &err);
    // the failed load also raised a GL error, which is reported here instead
    if(err != -1) glGetError();
    // Where this query is not to be trusted for vertex programs it is left out, and the program
    // counts as native.
    if(target != GL_VERTEX_PROGRAM_ARB || !apple_vp_bug) glGetProgramiv_(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
    if(msg)
    {
        if(err != -1)
        {
            const char *errstr = (const char *)glGetString(GL_PROGRAM_ERROR_STRING_ARB);
            conoutf(CONMSG_ERROR, "COMPILE ERROR (%s:%s) - %s", stage, name, errstr ? errstr : "");
            if(err >= 0 && err < int(strlen(text)))
            {
                fwrite(text, 1, err, stdout);
                fputs(" <<HERE>> \n", stdout);
                fputs(&text[err], stdout);
                fflush(stdout);
            }
        }
        else if(!native) conoutf(CONMSG_ERROR, "%s:%s EXCEEDED NATIVE LIMITS", stage, name);
    }
    // Leaves nothing bound on this target, which is why lastshader must be reset around compiling.
    glBindProgram_(target, 0);
    if(err != -1 || (!native && nativereq))
    {
        glDeletePrograms_(1, &program);
        program = 0;
    }
    return native != 0;
}

static void showglslinfo(GLhandleARB obj, const char *stage, const char *name, const char *source)
{
    GLint length = 0;
    glGetObjectParameteriv_(obj, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The length includes the terminator, so 1 or less means the log is empty.
    if(length < 2) return;
    conoutf(CONMSG_ERROR, "GLSL ERROR (%s:%s)", stage, name);
    char *log = new char[length];
    glGetInfoLog_(obj, length, &length, log);
    printf("%s\n", log);
    delete[] log;
    if(source)
    {
        int line = 1;
        // Lists the source with line numbers from 1 to go with those in the log. This works
        // because the caller passes the same text it compiled, with the leading blanks already
        // skipped.
        for(const char *p = source; *p && line <= 1000; line++)
        {
            int len = int(strcspn(p, "\n"));
            printf("%d: %.*s\n", line, len, p);
            p += len;
            if(*p) p++;
        }
    }
    fflush(stdout);
}

static void compileglslshader(GLenum type, GLhandleARB &obj, const char *text, const char *stage, const char *name, bool msg)
{
    const GLcharARB *source = skipblank(text);
    obj = glCreateShaderObject_(type);
    if(!obj) return;
    glShaderSource_(obj, 1, &source, NULL);
    glCompileShader_(obj);
    GLint success = 0;
    glGetObjectParameteriv_(obj, GL_OBJECT_COMPILE_STATUS_ARB, &success);
    // A failed object is deleted and zeroed, so linkglslprogram() sees that a stage is missing.
    if(!success)
    {
        if(msg) showglslinfo(obj, stage, name, source);
        glDeleteObject_(obj);
        obj = 0;
    }
    else if(dbgshader > 1 && msg) showglslinfo(obj, stage, name, source);
}

// Finds the location of a uniform and, if it belongs to a block, checks whether a buffer can feed
// it. Offset and size are written after all checks have passed, so -1 there means the buffer route
// is not available for this program.
static void resolveblockuniform(Shader &s, BlockUniform &u)
{
    u.location = glGetUniformLocation_(s.program, u.name);
    if(!u.blockname) return;
    if(hasUBO)
    {
        GLuint blockindex = glGetUniformBlockIndex_(s.program, u.blockname), uniformindex = GL_INVALID_INDEX;
        glGetUniformIndices_(s.program, 1, &u.name, &uniformindex);
        if(blockindex == GL_INVALID_INDEX || uniformindex == GL_INVALID_INDEX) return;
        GLint size = 0, offset = 0, stride = 0;
        glGetActiveUniformBlockiv_(s.program, blockindex, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        if(size <= 0) return;
        glGetActiveUniformsiv_(s.program, 1, &uniformindex, GL_UNIFORM_OFFSET, &offset);
        if(u.stride > 0)
        {
            glGetActiveUniformsiv_(s.program, 1, &uniformindex, GL_UNIFORM_ARRAY_STRIDE, &stride);
            // The declared stride is the most the array elements may be apart. With 16 declared, a
            // program that lays them out 32 apart is turned down.
            if(stride > u.stride) return;
        }
        u.offset = offset;
        u.size = size;
        glUniformBlockBinding_(s.program, blockindex, u.binding);
        if(dbgubo) conoutf(CONMSG_DEBUG, "UBO: %s:%s:%d, offset: %d, size: %d, stride: %d", u.name, u.blockname, u.binding, offset, size, stride);
    }
    else if(hasBUE)
    {
        GLint size = glGetUniformBufferSize_(s.program, u.location), stride = 0;
        if(size <= 0) return;
        if(u.stride > 0)
        {
            formatfixedstring(second)("%s[1]", u.name);
            // This extension offers no stride query, so the stride is taken as the distance
            // between elements 0 and 1.
            GLint loc1 = glGetUniformLocation_(s.program, second);
            if(loc1 < 0) return;
            stride = GLint(glGetUniformOffset_(s.program, loc1) - glGetUniformOffset_(s.program, u.location));
            if(stride > u.stride) return;
        }
        u.offset = 0;
        u.size = size;
        if(dbgubo) conoutf(CONMSG_DEBUG, "BUE: %s:%s:%d, offset: %d, size: %d, stride: %d", u.name, u.blockname, u.binding, 0, size, stride);
    }
}

static void linkglslprogram(Shader &s, bool msg)
{
    // A missing stage leaves the program at 0, which compile() reports as failure.
    s.program = s.vertexobject && s.pixelobject ? glCreateProgramObject_() : 0;
    if(!s.program) return;
    glAttachObject_(s.program, s.vertexobject);
    glAttachObject_(s.program, s.pixelobject);
    // Attribute numbers take effect at link time, so they must be set before it.
    loopv(s.attribbindings) glBindAttribLocation_(s.program, s.attribbindings[i].location, s.attribbindings[i].name);
    glLinkProgram_(s.program);
    GLint success = 0;
    glGetObjectParameteriv_(s.program, GL_OBJECT_LINK_STATUS_ARB, &success);
    if(!success)
    {
        if(msg) showglslinfo(s.program, "PROG", s.name, NULL);
        glDeleteObject_(s.program);
        s.program = 0;
        return;
    }
    // Setting the samplers needs the program in use. It is taken out of use again at the end, and
    // the binding proper is left to bindprograms().
    glUseProgramObject_(s.program);
    loopi(8)
    {
        formatfixedstring(sampler)("tex%d", i);
        setsampler(s.program, sampler, i);
    }
    loopv(s.defaults)
    {
        LocalShaderParamState &p = s.defaults[i];
        // Uniform parameters go by name, vertex and pixel ones by the indexed names v0, p0 and so
        // on. The locations copied from a parent are replaced here, as they differ from program to
        // program.
        if(p.kind == PARAMKIND_UNIFORM) p.location = p.name ? glGetUniformLocation_(s.program, p.name) : -1;
        else
        {
            formatfixedstring(indexname)("%s%d", p.kind == PARAMKIND_VERTEX ? "v" : "p", p.index);
            p.location = glGetUniformLocation_(s.program, indexname);
        }
    }
    loopv(s.blockuniforms) resolveblockuniform(s, s.blockuniforms[i]);
    glUseProgramObject_(0);
}

// Builds the programs from the stored texts, borrowing the handle of another shader for a stage
// without text. Errors in variants are silent unless dbgshader is set, since generated code may
// well exceed what the hardware can do.
bool Shader::compile()
{
    bool msg = dbgshader || !parent;
    if(isglsl())
    {
        if(vertextext) compileglslshader(GL_VERTEX_SHADER_ARB, vertexobject, vertextext, "VS", name, msg);
        else vertexobject = sharedvertex && !(sharedvertex->type & SHTYPE_INVALID) ? sharedvertex->vertexobject : 0;
        if(pixeltext) compileglslshader(GL_FRAGMENT_SHADER_ARB, pixelobject, pixeltext, "PS", name, msg);
        else pixelobject = sharedpixel && !(sharedpixel->type & SHTYPE_INVALID) ? sharedpixel->pixelobject : 0;
        linkglslprogram(*this, !parent);
        return program != 0;
    }
    if(!asmpath()) return false;
    if(vertextext) { if(!compileasmshader(GL_VERTEX_PROGRAM_ARB, vertexprogram, vertextext, "VS", name, msg, parent != NULL)) isnative = false; }
    else vertexprogram = sharedvertex && !(sharedvertex->type & SHTYPE_INVALID) ? sharedvertex->vertexprogram : 0;
    if(pixeltext) { if(!compileasmshader(GL_FRAGMENT_PROGRAM_ARB, pixelprogram, pixeltext, "PS", name, msg, parent != NULL)) isnative = false; }
    else pixelprogram = sharedpixel && !(sharedpixel->type & SHTYPE_INVALID) ? sharedpixel->pixelprogram : 0;
    if(!vertexprogram || !pixelprogram) return false;
    // A base shader may run outside native limits, with isnative telling fixdetailshader() to
    // prefer an alternative. A variant must be native, as setvariant() can fall back to a simpler
    // one.
    return parent ? isnative : true;
}

// Tries to compile and link a minimal fragment shader, because a driver may offer the functions
// without being able to use them.
bool checkglslsupport()
{
    static const GLcharARB *source = "void main(void) {\n   gl_FragColor = vec4(0.0);\n}\n";
    GLhandleARB obj = glCreateShaderObject_(GL_FRAGMENT_SHADER_ARB);
    if(!obj) return false;
    glShaderSource_(obj, 1, &source, NULL);
    glCompileShader_(obj);
    GLint success = 0;
    glGetObjectParameteriv_(obj, GL_OBJECT_COMPILE_STATUS_ARB, &success);
    if(!success) { glDeleteObject_(obj); return false; }
    GLhandleARB program = glCreateProgramObject_();
    if(!program) { glDeleteObject_(obj); return false; }
    glAttachObject_(program, obj);
    glLinkProgram_(program);
    glGetObjectParameteriv_(program, GL_OBJECT_LINK_STATUS_ARB, &success);
    // An attached object is just marked here and goes away together with the program.
    glDeleteObject_(obj);
    glDeleteObject_(program);
    return success != 0;
}

// Hands out a new number for telling whether a cached uniform location is current. At the top of
// the range the count restarts at 0 and every cached version is reset to -1, so no old number can
// match a new one.
int Shader::uniformlocversion()
{
    static int version = 0;
    if(version < INT_MAX) return ++version;
    version = 0;
    enumerate(shaders, Shader, s, { loopvj(s.blockuniforms) s.blockuniforms[j].version = -1; });
    return version;
}

// ---- post-processing ------------------------------------------------------------------------

enum { NUMPOSTFXBINDS = 10, MAXBLURRADIUS = 7 };

// One pooled texture. Its size is the screen size shifted right by scale, and holder is the bind
// it is assigned to, or -1 while free.
struct postfxtex
{
    GLuint texture;
    int scale, holder;
};

// One step of the chain. inputmask has a bit for each bind to read, and releasemask one for each
// bind whose texture can be reused after the step.
struct postfxpass
{
    Shader *shader;
    float params[4];
    uint inputmask, releasemask;
    int outputbind, outputscale;
};

static vector<postfxtex> postfxtexs;
static vector<postfxpass> postfxpasses;
static GLuint postfxfb = 0;
static int postfxw = 0, postfxh = 0;

// Returns the index of a free texture of that scale, creating one if needed. The texture stays
// free until the caller sets its holder, so asking twice without doing so yields the same one. An
// index is used because the vector may move when it grows.
static int allocatepostfxtex(int scale)
{
    loopv(postfxtexs) if(postfxtexs[i].scale == scale && postfxtexs[i].holder < 0) return i;
    postfxtex &t = postfxtexs.add();
    t.scale = scale;
    t.holder = -1;
    glGenTextures(1, &t.texture);
    // A large shift could reach zero, so each side is kept at one pixel or more: 600 >> 10 becomes
    // 1.
    createtexture(t.texture, max(screen->w >> scale, 1), max(screen->h >> scale, 1), NULL, 3, 1, GL_RGB, GL_TEXTURE_RECTANGLE_ARB);
    return postfxtexs.length() - 1;
}

void cleanuppostfx(bool fullclean)
{
    // The framebuffer object does not depend on the screen size, so it survives unless everything
    // is being released.
    if(fullclean && postfxfb)
    {
        glDeleteFramebuffers_(1, &postfxfb);
        postfxfb = 0;
    }
    loopv(postfxtexs) glDeleteTextures(1, &postfxtexs[i].texture);
    postfxtexs.shrink(0);
    // With the remembered size at zero, renderpostfx() treats the next frame as a change of size.
    postfxw = postfxh = 0;
}

// Copies the finished frame into bind 0 and runs the passes in order. Each pass reads the textures
// in its input binds, and its output goes to a texture in a bind of its choice, except that the
// last one draws to the screen.
void renderpostfx()
{
    if(postfxpasses.empty() || renderpath == RENDERPATH_FIXEDFUNCTION || !screen) return;
    int w = screen->w, h = screen->h;
    if(w != postfxw || h != postfxh)
    {
        cleanuppostfx(false);
        postfxw = w;
        postfxh = h;
    }
    int binds[NUMPOSTFXBINDS];
    loopi(NUMPOSTFXBINDS) binds[i] = -1;
    // Assignments last for one frame. The textures themselves stay in the pool for the next.
    loopv(postfxtexs) postfxtexs[i].holder = -1;

    binds[0] = allocatepostfxtex(0);
    postfxtexs[binds[0]].holder = 0;
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, postfxtexs[binds[0]].texture);
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, w, h);

    // A single pass draws straight to the screen and needs no framebuffer object.
    bool usefb = hasFBO && postfxpasses.length() > 1;
    if(usefb)
    {
        if(!postfxfb) glGenFramebuffers_(1, &postfxfb);
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, postfxfb);
    }

    float t = lastmillis / 1000.0f;
    setenvparamf("millis", PARAMKIND_VERTEX, 1, t, t, t);

    loopv(postfxpasses)
    {
        postfxpass &p = postfxpasses[i];
        int tex = -1, outw = w, outh = h;
        if(postfxpasses.inrange(i + 1))
        {
            // The output is allocated while the inputs still hold their textures, so a pass cannot
            // be given one of its own inputs to draw into.
            tex = allocatepostfxtex(p.outputscale);
            outw = max(w >> p.outputscale, 1);
            outh = max(h >> p.outputscale, 1);
            if(hasFBO) glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, postfxtexs[tex].texture, 0);
        }
        else if(usefb) glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
        glViewport(0, 0, outw, outh);

        p.shader->set();
        // Local parameters reach the shader bound at the moment, so they come after set().
        setlocalparamfv("params", PARAMKIND_VERTEX, 0, p.params);
        setlocalparamfv("params", PARAMKIND_PIXEL, 0, p.params);

        int texw = outw, texh = outh, unit = 0;
        loopj(NUMPOSTFXBINDS) if(p.inputmask & (1 << j) && binds[j] >= 0)
        {
            postfxtex &in = postfxtexs[binds[j]];
            // Rectangle textures are addressed in texels, so the corners use the size of the first
            // input. At 1280 by 720 an input of scale 1 gives 640 by 360. All inputs share this
            // one set of coordinates.
            if(!unit)
            {
                texw = max(w >> in.scale, 1);
                texh = max(h >> in.scale, 1);
            }
            else glActiveTexture_(GL_TEXTURE0_ARB + unit);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, in.texture);
            unit++;
        }
        if(unit) glActiveTexture_(GL_TEXTURE0_ARB);

        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0); glVertex2f(-1, -1);
        glTexCoord2f(texw, 0); glVertex2f(1, -1);
        glTexCoord2f(0, texh); glVertex2f(-1, 1);
        glTexCoord2f(texw, texh); glVertex2f(1, 1);
        glEnd();

        // Inputs are released after drawing and before the output is stored, so a pass can write
        // to a bind it has just read.
        loopj(NUMPOSTFXBINDS) if(p.releasemask & (1 << j) && binds[j] >= 0)
        {
            postfxtexs[binds[j]].holder = -1;
            binds[j] = -1;
        }
        if(tex >= 0)
        {
            // Whatever the output bind still held is given back to the pool before it is replaced.
            if(binds[p.outputbind] >= 0) postfxtexs[binds[p.outputbind]].holder = -1;
            binds[p.outputbind] = tex;
            postfxtexs[tex].holder = p.outputbind;
            // Without framebuffer objects the pass was drawn into the window, and the result is
            // copied from there.
            if(!hasFBO)
            {
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, postfxtexs[tex].texture);
                glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, outw, outh);
            }
        }
    }
}

// Appends a pass. It needs rectangle textures, and the shader is forced so that a change of detail
// level resolves it again. An empty name is ignored, an unknown one reported.
static void addpostfx(const char *name, int outputbind, int outputscale, uint inputmask, uint releasemask, const float *params)
{
    if(!hasTR || !*name) return;
    Shader *s = useshaderbyname(name);
    if(!s)
    {
        conoutf(CONMSG_ERROR, "no such postfx shader: %s", name);
        return;
    }
    postfxpass &p = postfxpasses.add();
    p.shader = s;
    memcpy(p.params, params, sizeof(p.params));
    p.inputmask = inputmask;
    p.releasemask = releasemask;
    p.outputbind = outputbind;
    p.outputscale = outputscale;
}

// The textures go too, as the next chain may need other scales.
static void clearpostfx()
{
    postfxpasses.shrink(0);
    cleanuppostfx(false);
}
COMMAND(clearpostfx, "");

// The inputs are digits naming binds. Those after a plus are kept for later passes, those after a
// minus are released again, and release is the starting state. "0+1" reads binds 0 and 1 and
// releases 0, so the masks are 3 and 1. An empty string reads and releases bind 0.
ICOMMAND(addpostfx, "siisffff", (char *name, int *bind, int *scale, char *inputs, float *x, float *y, float *z, float *w),
{
    uint inputmask = inputs[0] ? 0 : 1, releasemask = inputs[0] ? 0 : 1;
    bool release = true;
    for(; *inputs; inputs++)
    {
        if(*inputs >= '0' && *inputs <= '9')
        {
            inputmask |= 1 << (*inputs - '0');
            if(release) releasemask |= 1 << (*inputs - '0');
        }
        else if(*inputs == '+') release = false;
        else if(*inputs == '-') release = true;
    }
    const float params[4] = { *x, *y, *z, *w };
    addpostfx(name, clamp(*bind, 0, NUMPOSTFXBINDS - 1), clamp(*scale, 0, 16), inputmask, releasemask, params);
});

// Replaces the whole chain with one pass that reads the frame; an empty name just clears it.
ICOMMAND(setpostfx, "sffff", (char *name, float *x, float *y, float *z, float *w),
{
    clearpostfx();
    const float params[4] = { *x, *y, *z, *w };
    if(name[0]) addpostfx(name, 0, 0, 1, 1, params);
});

// ---- blur -----------------------------------------------------------------------------------

// Each weight beyond the centre covers two neighbouring texels read as one
// linearly filtered sample between them.
void setupblurkernel(int radius, float sigma, float *weights, float *offsets)
{
    // Both arrays must hold MAXBLURRADIUS + 1 values. A radius out of range leaves them untouched.
    if(radius < 1 || radius > MAXBLURRADIUS) return;
    // Sigma is given relative to the width of the kernel: 0.5 with radius 3 becomes 3 texels.
    sigma *= 2 * radius;
    float total = 1.0f / sigma;
    weights[0] = total;
    offsets[0] = 0;
    loopi(radius)
    {
        float a = expf(-float((2 * i) * (2 * i)) / (2 * sigma * sigma)) / sigma,
              b = expf(-float((2 * i + 1) * (2 * i + 1)) / (2 * sigma * sigma)) / sigma,
              w = a + b;
        weights[i + 1] = w;
        // The sample point moves from the first texel of the pair towards the second by the
        // second's share of the weight. Linear filtering then blends the two in that ratio: equal
        // weights would land half way, at 1.5 for the first pair.
        offsets[i + 1] = (2 * i + 1) + b / w;
        // Each of these samples is taken on both sides of the centre and so counts twice. After
        // the division the centre weight plus twice the others comes to 1, which keeps the
        // brightness of the image.
        total += 2 * w;
    }
    loopi(radius + 1) weights[i] /= total;
    // setblurshader() sends all eight entries whatever the radius, so the unused ones must be
    // zero.
    for(int i = radius + 1; i <= MAXBLURRADIUS; i++) weights[i] = offsets[i] = 0;
}

void setblurshader(int pass, int size, int radius, float *weights, float *offsets, GLenum target)
{
    if(radius < 1 || radius > MAXBLURRADIUS) return;
    // Found shaders are remembered by radius and pass. One that is missing is looked up again on
    // the next call.
    static Shader *blurshaders[MAXBLURRADIUS][2], *blurrectshaders[MAXBLURRADIUS][2];
    bool rect = target == GL_TEXTURE_RECTANGLE_ARB;
    // Pass 0 blurs along x and pass 1 along y. Any other value keeps the bound shader and just
    // sends the parameters.
    if(pass == 0 || pass == 1)
    {
        Shader *&s = (rect ? blurrectshaders : blurshaders)[radius - 1][pass];
        if(!s)
        {
            // Radius 3 gives "blurx3" for pass 0 and "blury3" for pass 1, with "rect" appended for
            // rectangle textures.
            formatfixedstring(name)("blur%c%d%s", 'x' + pass, radius, rect ? "rect" : "");
            s = lookupshaderbyname(name);
        }
        if(s) s->set();
    }
    // Dividing by size turns texel offsets into texture coordinates; a size of 1 leaves them in
    // texels.
    float scale = 1.0f / size, o0 = offsets[0] * scale;
    setlocalparamfv("weights", PARAMKIND_PIXEL, 0, weights);
    setlocalparamfv("weights2", PARAMKIND_PIXEL, 2, &weights[4]);
    // The first two components place the first sample along the blurred axis, and the last two are
    // the steps from there to the second and third. Offsets 1.4, 3.3 and 5.2 give steps of 1.9 and
    // 1.9 before scaling.
    setlocalparamf("offsets", PARAMKIND_VERTEX, 1,
                   pass == 0 ? offsets[1] * scale : o0, pass == 1 ? offsets[1] * scale : o0,
                   (offsets[2] - offsets[1]) * scale, (offsets[3] - offsets[2]) * scale);
    static const char * const names[4] = { "offset4", "offset5", "offset6", "offset7" };
    // The remaining samples, 4 to 7, are sent as full positions for the pixel stage in parameters
    // 3 to 6, behind the two sets of weights.
    loopk(4)
        setlocalparamf(names[k], PARAMKIND_PIXEL, 3 + k,
                       pass == 0 ? offsets[4 + k] * scale : o0, pass == 1 ? offsets[4 + k] * scale : o0, 0, 0);
}
