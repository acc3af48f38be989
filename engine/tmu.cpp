// Fixed-function texture combiners configured from short formulas, with a
// cached copy of every unit's state so that only changed values reach GL.
#include "engine.h"

// settings of the world and model renderers that need more texture units
extern int caustics, lightmodels;

// How many units the functions below will touch, written by inittmus; tmuvalid and the "$" operand
// both test against it, so the formulas depend on inittmus having run.
VAR(maxtmus, 1, 0, 0);
VAR(nolights, 1, 0, 0);
VAR(nowater, 1, 0, 0);
VAR(nomasks, 1, 0, 0);

// State of one combiner half, colour or alpha. The fourth source and operand count only while the
// unit is in GL_COMBINE4_NV mode.
struct tmufunc
{
    GLenum combine, sources[4], operands[4];
    int scale;
};

// Cached state of one unit. The two halves share envmode, so a "4" in either formula switches both
// to four operands.
struct tmu
{
    GLenum envmode;
    GLfloat envcolor[4];
    tmufunc rgbfunc, alphafunc;
};

enum { MAXTMUS = 8 };

// Values chosen to differ from what a set-up asks for: scale 0 matches neither 1, 2 nor 4, and a
// colour of -1 lies outside the usual 0 to 1. The fourth source is ~0u because 0 is a real source
// there, the one both defaults use.
#define INVALIDTMU \
{ \
    0, \
    { -1, -1, -1, -1 }, \
    { 0, { 0, 0, 0, ~0u }, { 0, 0, 0, 0 }, 0 }, \
    { 0, { 0, 0, 0, ~0u }, { 0, 0, 0, 0 }, 0 } \
}

static const tmu invalidtmu = INVALIDTMU;
tmu tmus[MAXTMUS] = { INVALIDTMU, INVALIDTMU, INVALIDTMU, INVALIDTMU, INVALIDTMU, INVALIDTMU, INVALIDTMU, INVALIDTMU };

// Texture times previous result. GL_MODULATE reads the first two arguments only; the fourth pair
// is zero complemented, which makes a neutral factor of one.
static const tmufunc defaultrgb = { GL_MODULATE, { GL_TEXTURE, GL_PREVIOUS_ARB, GL_CONSTANT_ARB, 0 }, { GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR }, 1 },
                     defaultalpha = { GL_MODULATE, { GL_TEXTURE, GL_PREVIOUS_ARB, GL_CONSTANT_ARB, 0 }, { GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA }, 1 };

// Operands past the fourth and suffixes before the first have no slot to go
// to and are dropped; a trailing "$" or "x" without its digit does nothing,
// and neither do units past maxtmus or scales other than 1, 2 and 4.
void parsetmufunc(tmu &t, tmufunc &f, const char *s)
{
    // Operands fill slots in the order written, wherever the operators stand. "T , P @ Pa" puts
    // the texture in slot 0, the previous result in slot 1 and its alpha in slot 2, with
    // GL_INTERPOLATE_ARB set by "," and again by "@"; the spaces match nothing. What a formula
    // leaves out keeps the value already in f.
    int arg = -1;
    for(; *s; s++)
    {
        // Operands start out reading colour, so an alpha formula needs an "a" after each one: GL
        // accepts only alpha operands in the alpha half.
        GLenum src = 0, op = GL_SRC_COLOR;
        bool operand = true;
        switch(*s)
        {
            case 't': case 'T': src = GL_TEXTURE; break;
            case 'p': case 'P': src = GL_PREVIOUS_ARB; break;
            case 'c': case 'C': src = GL_PRIMARY_COLOR_ARB; break;
            case 'k': case 'K': src = GL_CONSTANT_ARB; break;
            case '$':
                if(s[1] < '0' || s[1] > '9') { operand = false; break; }
                // a unit that does not exist takes the slot but keeps its old source
                src = s[1] - '0' < maxtmus ? GL_TEXTURE0_ARB + (s[1] - '0') : ~0u;
                // Skips the digit, which would otherwise be read as an operand or operator of its
                // own, as the 1 in "$1" would.
                s++;
                break;
            case '0': src = 0; break;
            // One is written as the complement of the zero source.
            case '1': src = 0; op = GL_ONE_MINUS_SRC_COLOR; break;
            default: operand = false; break;
        }
        if(operand)
        {
            // arg advances even for a dropped operand, so a suffix after a fifth one fails the
            // valid test instead of altering the fourth.
            if(++arg < 4 && src != ~0u) { f.sources[arg] = src; f.operands[arg] = op; }
            continue;
        }
        bool valid = arg >= 0 && arg < 4;
        switch(*s)
        {
            case 'a': case 'A':
                // Order matters: "T~a" gives one minus alpha, while in "Ta~" the "~" overwrites
                // the alpha choice with one minus colour.
                if(valid) f.operands[arg] = f.operands[arg] == GL_ONE_MINUS_SRC_COLOR ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
                break;
            case '~': if(valid) f.operands[arg] = GL_ONE_MINUS_SRC_COLOR; break;
            case '=': f.combine = GL_REPLACE; break;
            case '*': f.combine = GL_MODULATE; break;
            case '+': f.combine = GL_ADD; break;
            case '-': f.combine = GL_SUBTRACT_ARB; break;
            case ',': case '@': f.combine = GL_INTERPOLATE_ARB; break;
            case '.': f.combine = GL_DOT3_RGB_ARB; break;
            case '3': f.combine = GL_MODULATE_ADD_ATI; break;
            case '4': t.envmode = GL_COMBINE4_NV; f.combine = GL_ADD; break;
            case 'x': case 'X':
                while(s[1] && (s[1] < '0' || s[1] > '9')) s++;
                if(s[1])
                {
                    // the combiners scale by 1, 2 or 4 only
                    int scale = s[1] - '0';
                    if(scale == 1 || scale == 2 || scale == 4) f.scale = scale;
                    // Consumes the digit, so that the 4 of "x4" is not taken for the four-operand
                    // operator.
                    s++;
                }
                break;
        }
    }
}

// Sends the differences between dst, the cached half, and src, the wanted one. glTexEnvi acts on
// the active texture unit, so the caller must have made the right one active.
static void committmufunc(GLenum envmode, bool rgb, tmufunc &dst, const tmufunc &src)
{
    if(dst.combine != src.combine) glTexEnvi(GL_TEXTURE_ENV, rgb ? GL_COMBINE_RGB_ARB : GL_COMBINE_ALPHA_ARB, src.combine);
    static const GLenum rgbsources[3] = { GL_SOURCE0_RGB_ARB, GL_SOURCE1_RGB_ARB, GL_SOURCE2_RGB_ARB },
                        alphasources[3] = { GL_SOURCE0_ALPHA_ARB, GL_SOURCE1_ALPHA_ARB, GL_SOURCE2_ALPHA_ARB },
                        rgboperands[3] = { GL_OPERAND0_RGB_ARB, GL_OPERAND1_RGB_ARB, GL_OPERAND2_RGB_ARB },
                        alphaoperands[3] = { GL_OPERAND0_ALPHA_ARB, GL_OPERAND1_ALPHA_ARB, GL_OPERAND2_ALPHA_ARB };
    loopi(3)
    {
        if(dst.sources[i] != src.sources[i]) glTexEnvi(GL_TEXTURE_ENV, rgb ? rgbsources[i] : alphasources[i], src.sources[i]);
        if(dst.operands[i] != src.operands[i]) glTexEnvi(GL_TEXTURE_ENV, rgb ? rgboperands[i] : alphaoperands[i], src.operands[i]);
    }
    if(envmode == GL_COMBINE4_NV)
    {
        if(dst.sources[3] != src.sources[3]) glTexEnvi(GL_TEXTURE_ENV, rgb ? GL_SOURCE3_RGB_NV : GL_SOURCE3_ALPHA_NV, src.sources[3]);
        if(dst.operands[3] != src.operands[3]) glTexEnvi(GL_TEXTURE_ENV, rgb ? GL_OPERAND3_RGB_NV : GL_OPERAND3_ALPHA_NV, src.operands[3]);
    }
    if(dst.scale != src.scale) glTexEnvi(GL_TEXTURE_ENV, rgb ? GL_RGB_SCALE_ARB : GL_ALPHA_SCALE, src.scale);
    dst = src;
}

static inline bool tmuvalid(int n) { return renderpath == RENDERPATH_FIXEDFUNCTION && n >= 0 && n < maxtmus && n < MAXTMUS; }

void setuptmu(int n, const char *rgbfunc, const char *alphafunc)
{
    if(!tmuvalid(n)) return;
    // t refers to the cache entry but f is a copy, which lets the formulas be parsed in full
    // before anything is compared or sent.
    tmu &t = tmus[n], f = t;
    f.envmode = GL_COMBINE_ARB;
    // A formula edits the previous state, whereas NULL replaces the whole half with its default,
    // scale included.
    if(rgbfunc) parsetmufunc(f, f.rgbfunc, rgbfunc); else f.rgbfunc = defaultrgb;
    if(alphafunc) parsetmufunc(f, f.alphafunc, alphafunc); else f.alphafunc = defaultalpha;
    if(t.envmode != f.envmode)
    {
        t.envmode = f.envmode;
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, f.envmode);
    }
    committmufunc(t.envmode, true, t.rgbfunc, f.rgbfunc);
    committmufunc(t.envmode, false, t.alphafunc, f.alphafunc);
}

void scaletmu(int n, int rgbscale, int alphascale)
{
    if(!tmuvalid(n)) return;
    tmu &t = tmus[n];
    // A scale of 0 leaves that half alone, so scaletmu(n, 2) changes colour only. The cache is
    // updated within the call's argument.
    if(rgbscale && t.rgbfunc.scale != rgbscale) glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, t.rgbfunc.scale = rgbscale);
    if(alphascale && t.alphafunc.scale != alphascale) glTexEnvi(GL_TEXTURE_ENV, GL_ALPHA_SCALE, t.alphafunc.scale = alphascale);
}

void colortmu(int n, float r, float g, float b, float a)
{
    if(!tmuvalid(n)) return;
    tmu &t = tmus[n];
    if(t.envcolor[0] != r || t.envcolor[1] != g || t.envcolor[2] != b || t.envcolor[3] != a)
    {
        t.envcolor[0] = r; t.envcolor[1] = g; t.envcolor[2] = b; t.envcolor[3] = a;
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, t.envcolor);
    }
}

// Returns the unit to plain modulation. The scales go back to 1 because a later formula without
// "x" would inherit them; sources and operands stay cached.
static void resettmustate(tmu &t)
{
    if(t.envmode != GL_MODULATE) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, t.envmode = GL_MODULATE);
    if(t.rgbfunc.scale != 1) glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, t.rgbfunc.scale = 1);
    if(t.alphafunc.scale != 1) glTexEnvi(GL_TEXTURE_ENV, GL_ALPHA_SCALE, t.alphafunc.scale = 1);
}

void resettmu(int n)
{
    if(!tmuvalid(n)) return;
    resettmustate(tmus[n]);
}

void inittmus()
{
    if(hasTE && hasMT)
    {
        GLint val = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &val);
        // Capped to the size of the cache: a driver reporting 32 units gives 8. The initial 1
        // stands if the query writes nothing.
        maxtmus = clamp(int(val), 1, int(MAXTMUS));
        if(renderpath == RENDERPATH_FIXEDFUNCTION)
        {
            // Each unit has to be active while it is reset, since n only selects the cache entry.
            loopi(maxtmus) { glActiveTexture_(GL_TEXTURE0_ARB + i); resettmustate(tmus[i]); }
        }
        glActiveTexture_(GL_TEXTURE0_ARB);
    }
    else if(hasTE)
    {
        maxtmus = 1;
        if(renderpath == RENDERPATH_FIXEDFUNCTION) resettmustate(tmus[0]);
    }
    if(renderpath == RENDERPATH_FIXEDFUNCTION)
    {
        // Effects needing more units than there are get switched off, in the fixed-function path
        // only: with 2 units caustics go, with 1 masks, water, lights and model lighting go too.
        if(maxtmus < 4) caustics = 0;
        if(maxtmus < 2)
        {
            nomasks = nowater = nolights = 1;
            lightmodels = 0;
        }
    }
}

// Back to the unknown state so the first set-up in a new GL context sends everything.
void cleanuptmus()
{
    // Touches only the cache, and all MAXTMUS entries, whatever maxtmus is.
    loopi(MAXTMUS) tmus[i] = invalidtmu;
}
