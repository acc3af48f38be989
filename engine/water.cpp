// Water planes, their textures and queries, the water and lava surface
// geometry and the water shading.
#include "engine.h"
#include <SDL.h>

// The reflection settings from here to waterfade share one callback. They decide which textures
// exist, which colour format the refraction needs and which shader names are picked, so a change
// drops the textures and formats' buffers and then loads the shaders that now apply.
VARFP(waterreflect, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterrefract, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterenvmap, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterfallrefract, 0, 0, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterfade, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
// The exponent of the smallest grid step: calcwatersubdiv starts from 1 << watersubdiv and doubles
// the step with distance. A higher waterlod stretches the distance per doubling and raises the
// square size below which renderwaterlod stops splitting.
VARP(watersubdiv, 0, 2, 3);
VARP(waterlod, 0, 1, 3);
VARFP(vertwater, 0, 1, 1, allchanged());
// how far reflected arrays may lie for their map models to be drawn in a reflection
VARP(reflectdist, 0, 2000, 10000);

bvec watercolor(0x14, 0x46, 0x50), waterfallcolor(0, 0, 0), lavacolor(0xFF, 0x40, 0x00);
// Splits a packed 0xRRGGBB value into bytes, so 0x144650 becomes 0x14, 0x46, 0x50. The drawing
// code reads the byte form, which is why the initialisers above repeat the defaults of the
// variables.
static void mirrorcolour(int colour, bvec &out) { out = bvec((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }
// Zero stands for the default here and is replaced before mirroring, so pure black can't be
// chosen. The waterfall colour below has no such rule and keeps its zero.
HVARFR(watercolour, 0, 0x144650, 0xFFFFFF,
{
    if(!watercolour) watercolour = 0x144650;
    mirrorcolour(watercolour, watercolor);
});
VARR(waterfog, 0, 150, 10000);
HVARFR(waterfallcolour, 0, 0, 0xFFFFFF, mirrorcolour(waterfallcolour, waterfallcolor));
HVARFR(lavacolour, 0, 0xFF4000, 0xFFFFFF,
{
    if(!lavacolour) lavacolour = 0xFF4000;
    mirrorcolour(lavacolour, lavacolor);
});
VARR(lavafog, 0, 50, 10000);
VARR(waterspec, 0, 150, 1000);

// 0 turns the water occlusion queries off, 1 trusts the latest query of a plane alone, and 2 also
// keeps the query before it, so that both must report the plane hidden.
VAR(oqwater, 0, 2, 2);
// An exponent: 6 to 10 gives textures of 64 to 1024 pixels a side, before reflectiontexsize cuts
// them to what the hardware and the screen allow.
VARFP(reflectsize, 6, 8, 10, cleanreflections());
VARP(maxreflect, 1, 1, 8);
// The margin in world units by which maskreflection widens each surface. Zero turns the masking
// off, and then the whole target is open to drawing.
VAR(maskreflect, 0, 2, 16);
VAR(reflectscissor, 0, 1, 1);
VAR(reflectvfc, 0, 1, 1);
VARR(refractclear, 0, 0, 1);

bool reflecting = false, fogging = false, fading = false;
int refracting = 0;
float reflectz = 1e16f;

static inline bool shaderpath() { return renderpath != RENDERPATH_FIXEDFUNCTION; }
// the fixed-function path binds no shaders
static inline void setshader(Shader *s) { if(s && shaderpath()) s->set(); }
static inline bool envwater() { return waterenvmap && hasCM; }
// the editor's material view hides the water passes
static inline bool showingmats() { return editmode && showmat && !envmapping; }

// ---- water and lava surface geometry ----------------------------------------

static int wx1, wy1, wx2, wy2, wsize;
// These describe the square being drawn. rendervertwater sets them before it emits a vertex and
// wavepoint reads them, so the wave vertex functions work only from inside rendervertwater.
static float whscale, whoffset;
// The fixed-function water colour. renderwaterff fills x, y and z once for a pass and w, the base
// alpha, whenever the depth of a surface changes.
static struct { uchar x, y, z, w; } wcol = { 0, 0, 0, 0 };
static float lavascroll = 0, lavaxk = 1.0f, lavayk = 1.0f;

// Gives the sine, cosine and height of the wave at a grid point. On any edge of the square one
// factor of the product is zero, so the angle is just whoffset and the whole edge has one height.
// Neighbouring squares with different steps therefore meet without cracks. The height runs from z
// - 1.9 to z - 0.3 around the resting level z - 1.1.
static inline void wavepoint(int px, int py, int z, float &s, float &c, float &h)
{
    float a = float(px - wx1) * float(py - wy1) * float(px - wx2) * float(py - wy2) * whscale + whoffset;
    s = sinf(a);
    c = cosf(a);
    h = z - 1.1f + 0.8f * s;
}

// The vertex functions write their values in the order in which the attributes are declared. Each
// one must be paired with the matching declaration, or colours and coordinates are read from the
// wrong bytes.
static void defvertwc()
{
    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    varray::defattrib(VATTR_COLOR, 4, GL_UNSIGNED_BYTE);
}

static void defvertwtc()
{
    defvertwc();
    varray::defattrib(VATTR_TEXCOORD0, 3, GL_FLOAT);
}

// The flat textured quads carry no colour of their own. They use the current GL colour with alpha
// 51, the same base alpha that the textured wave vertices start from.
static void defvertwtcn()
{
    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 3, GL_FLOAT);
    glColor4ub(wcol.x, wcol.y, wcol.z, 51);
}

static inline void wavecolour(uchar alpha)
{
    varray::attrib<uchar>(wcol.x, wcol.y, wcol.z, alpha);
}

static void vertwc(int px, int py, int z)
{
    float s, c, h;
    wavepoint(px, py, z, s, c, h);
    varray::attrib<float>(px, py, h);
    wavecolour(uchar(clamp(int(wcol.w + 24 * fabsf(s)), 0, 255)));
}

// The texture coordinate is the world position pushed sideways by up to half a unit, which makes
// the image ripple. It stays in world space because the texture matrix loaded by setprojtexmatrix
// projects it into the texture.
static void vertwtc(int px, int py, int z)
{
    float s, c, h;
    wavepoint(px, py, z, s, c, h);
    varray::attrib<float>(px, py, h);
    wavecolour(uchar(51 + 24 * fabsf(s)));
    varray::attrib<float>(px + c / 2, py + c / 2, h);
}

// For a cube map the coordinate is a direction: the line from the eye to the vertex with its z
// negated, which is that line mirrored in a level surface. With the eye 10 above the vertex, z is
// +10, so the lookup goes upward.
static void vertwetc(int px, int py, int z)
{
    float s, c, h;
    wavepoint(px, py, z, s, c, h);
    varray::attrib<float>(px, py, h);
    wavecolour(uchar(51 + 24 * fabsf(s)));
    varray::attrib<float>(px + c / 2 - camera1->pos.x, py + c / 2 - camera1->pos.y, camera1->pos.z - h);
}

// Writes the refraction coordinate first and the reflection coordinate second, matching texture
// units 0 and 1. Their x ripples have opposite signs, so the two images drift apart rather than
// moving as one.
static void vertwmtc(int px, int py, int z)
{
    float s, c, h;
    wavepoint(px, py, z, s, c, h);
    varray::attrib<float>(px, py, h);
    wavecolour(uchar(51 + 24 * fabsf(s)));
    varray::attrib<float>(px - c / 2, py + c / 2, h);
    varray::attrib<float>(px + c / 2, py + c / 2, h);
}

static void vertwemtc(int px, int py, int z)
{
    float s, c, h;
    wavepoint(px, py, z, s, c, h);
    varray::attrib<float>(px, py, h);
    wavecolour(uchar(51 + 24 * fabsf(s)));
    varray::attrib<float>(px - c / 2, py + c / 2, h);
    varray::attrib<float>(px + c / 2 - camera1->pos.x, py + c / 2 - camera1->pos.y, camera1->pos.z - h);
}

// The shader path needs just a plain coordinate that repeats once every 8 units; the projected
// coordinates come from the texture matrix.
static void vertwshader(int px, int py, int z)
{
    float s, c, h;
    wavepoint(px, py, z, s, c, h);
    varray::attrib<float>(px, py, h);
    varray::attrib<float>(px * 0.125f, py * 0.125f);
}

static void vertlava(int px, int py, int z)
{
    float s, c, h;
    wavepoint(px, py, z, s, c, h);
    varray::attrib<float>(px, py, h);
    varray::attrib<float>((px + lavascroll) * lavaxk, (py + lavascroll) * lavayk);
}

// The flat vertex functions take a z from which renderflatwater has already taken the 1.1 drop,
// unlike the wave functions, which get the face height and apply it in wavepoint.
static void vertwcn(float px, float py, float z)
{
    varray::attrib<float>(px, py, z);
    varray::attrib<uchar>(wcol.x, wcol.y, wcol.z, wcol.w);
}

static void vertwtcn(float px, float py, float z)
{
    varray::attrib<float>(px, py, z);
    varray::attrib<float>(px, py, z);
}

static void vertwetcn(float px, float py, float z)
{
    varray::attrib<float>(px, py, z);
    varray::attrib<float>(px - camera1->pos.x, py - camera1->pos.y, camera1->pos.z - z);
}

static void vertwmtcn(float px, float py, float z)
{
    varray::attrib<float>(px, py, z);
    varray::attrib<float>(px, py, z);
    varray::attrib<float>(px, py, z);
}

static void vertwemtcn(float px, float py, float z)
{
    varray::attrib<float>(px, py, z);
    varray::attrib<float>(px, py, z);
    varray::attrib<float>(px - camera1->pos.x, py - camera1->pos.y, camera1->pos.z - z);
}

static void vertflatshader(float px, float py, float z)
{
    varray::attrib<float>(px, py, z);
    varray::attrib<float>(px * 0.125f, py * 0.125f);
}

static void vertflatlava(float px, float py, float z)
{
    varray::attrib<float>(px, py, z);
    varray::attrib<float>((px + lavascroll) * lavaxk, (py + lavascroll) * lavayk);
}

// Returns the grid step for a square as a power of two that grows with distance. ~0U answers an
// exponent outside 0 to 31, for which the shift would be undefined, and callers read it as coarser
// than any square.
unsigned calcwatersubdiv(int x, int y, int z, unsigned size)
{
    float dist;
    const vec &cam = camera1->pos;
    // Inside the square's column the height difference is the distance. Elsewhere it is the
    // distance to the centre less half the diagonal (1.42 times half the size), which approximates
    // the distance to the near corner.
    if(cam.x >= x && cam.x < x + size && cam.y >= y && cam.y < y + size) dist = fabsf(cam.z - float(z));
    else dist = vec(x + int(size / 2), y + int(size / 2), z + int(size / 2)).dist(cam) - size * 1.42f / 2;
    // With watersubdiv 2 and waterlod 1 the divisor is 64. A distance of 200 adds 3, giving
    // exponent 5 and a step of 32 units.
    int subdiv = watersubdiv + int(dist) / (32 << waterlod);
    return uint(subdiv) > 31 ? ~0U : 1U << subdiv;
}

// Draws one square as a grid of waves. subdiv must be above zero and divide size, otherwise the
// grid overshoots the far edges, where the wave no longer flattens out. Batches are begun and
// ended here, so flat quads still pending must be flushed by the caller first.
void rendervertwater(unsigned subdiv, int x, int y, int z, unsigned size, uchar mat)
{
    if(mat != MAT_WATER && mat != MAT_LAVA) return;
    wx1 = x;
    wy1 = y;
    wx2 = wx1 + size;
    wy2 = wy1 + size;
    wsize = size;
    // The product in wavepoint grows with the fourth power of the size. Dividing by the square of
    // it leaves an angle that spans more waves on larger squares.
    whscale = 59.0f / (23.0f * wsize * wsize);

    void (*vert)(int, int, int);
    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    if(mat == MAT_LAVA)
    {
        whoffset = lastmillis / 2000.0f;
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        vert = vertlava;
    }
    else if(shaderpath())
    {
        whoffset = lastmillis / 600.0f;
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        vert = vertwshader;
    }
    else
    {
        whoffset = lastmillis / 300.0f;
        // Compares the eye with the resting level, not with the wave at that spot. Seen from
        // below, the water takes neither reflection nor environment map.
        bool below = z - 1.1f > camera1->pos.z;
        if(nowater || minimapping) { defvertwc(); vert = vertwc; }
        else if(!waterrefract)
        {
            if(waterreflect && !below) { defvertwtc(); vert = vertwtc; }
            else if(envwater() && !below) { defvertwtc(); vert = vertwetc; }
            else { defvertwc(); vert = vertwc; }
        }
        else
        {
            defvertwtc();
            if(waterreflect && !below) { varray::defattrib(VATTR_TEXCOORD1, 3, GL_FLOAT); vert = vertwmtc; }
            else if(envwater() && !below) { varray::defattrib(VATTR_TEXCOORD1, 3, GL_FLOAT); vert = vertwemtc; }
            else vert = vertwtc;
        }
    }

    // One strip per column. The end test sits after the vertices so that the far row at wy2 is
    // emitted too: size 64 with step 16 gives 4 strips of 10 vertices.
    for(int px = wx1; px < wx2; px += subdiv)
    {
        varray::begin(GL_TRIANGLE_STRIP);
        vert(px, wy1, z);
        vert(px + subdiv, wy1, z);
        for(int py = wy1 + subdiv;; py += subdiv)
        {
            vert(px, py, z);
            vert(px + subdiv, py, z);
            if(py >= wy2) break;
        }
        xtraverts += varray::end();
    }
}

// Walks a quadtree and returns the finest step wanted in the square. A result of at least twice
// size means that nothing was drawn and the caller has to cover the square, which lets four
// distant children merge into one cell.
unsigned renderwaterlod(int x, int y, int z, unsigned size, uchar mat)
{
    unsigned lod = 32U << waterlod, subdiv = calcwatersubdiv(x, y, z, size);
    if(size <= lod)
    {
        // Small squares aren't split further. The step is capped at the square's edge, and a wish
        // for twice the edge or more is passed up undrawn.
        if(subdiv < 2 * size) rendervertwater(min(subdiv, size), x, y, z, size, mat);
        return subdiv;
    }
    if(subdiv >= size)
    {
        if(subdiv < 2 * size) rendervertwater(size, x, y, z, size, mat);
        return subdiv;
    }
    unsigned h = size / 2;
    unsigned s1 = renderwaterlod(x, y, z, h, mat), s2 = renderwaterlod(x + h, y, z, h, mat),
             s3 = renderwaterlod(x + h, y + h, z, h, mat), s4 = renderwaterlod(x, y + h, z, h, mat);
    // The smallest child step decides. Take size 128 with children of 64 that return 32, 32, 128
    // and 256: the first two drew themselves, the other two left themselves undrawn, and m is 32,
    // so the parent can't be one cell.
    unsigned m = min(min(s1, s2), min(s3, s4));
    if(m >= 2 * size) return m;
    // All four children returned at least size, which is twice their own edge, so none of them
    // drew and a single cell can cover the square without overlap.
    if(m >= size)
    {
        rendervertwater(size, x, y, z, size, mat);
        return m;
    }
    // a child that wanted a step of twice its edge or more left itself to us
    if(s1 >= size) rendervertwater(h, x, y, z, h, mat);
    // The comparison must mirror the one with which a child declines to draw, since size is 2 * h.
    // A looser test would draw a child twice and a stricter one would leave a hole.
    if(s2 >= size) rendervertwater(h, x + h, y, z, h, mat);
    if(s3 >= size) rendervertwater(h, x + h, y + h, z, h, mat);
    if(s4 >= size) rendervertwater(h, x, y + h, z, h, mat);
    return m;
}

// Adds one quad at the resting level to the pending batch and does not end it; the caller does
// that with varray::end(). Surfaces that share texture, colour state and layout can thus go out in
// one draw.
void renderflatwater(int x, int y, int z, unsigned rsize, unsigned csize, uchar mat)
{
    if(mat != MAT_WATER && mat != MAT_LAVA) return;
    float wz = z - 1.1f;
    void (*vert)(float, float, float);
    // An empty array marks the start of a batch, the one moment at which the layout may be
    // declared. A caller that moves to another material or to the other side of a surface must
    // flush first.
    bool declare = varray::data.empty();
    if(declare) varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    if(mat == MAT_LAVA)
    {
        if(declare) varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        vert = vertflatlava;
    }
    else if(shaderpath())
    {
        if(declare) varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        vert = vertflatshader;
    }
    else
    {
        bool below = camera1->pos.z < wz;
        int tex1 = 0;
        if(nowater || minimapping) { if(declare) varray::defattrib(VATTR_COLOR, 4, GL_UNSIGNED_BYTE); vert = vertwcn; }
        else if(waterrefract)
        {
            if(waterreflect && !below) { vert = vertwmtcn; tex1 = 1; }
            else if(envwater() && !below) { vert = vertwemtcn; tex1 = 1; }
            else vert = vertwtcn;
            if(declare)
            {
                defvertwtcn();
                if(tex1) varray::defattrib(VATTR_TEXCOORD1, 3, GL_FLOAT);
            }
        }
        else
        {
            if(waterreflect && !below) vert = vertwtcn;
            else if(envwater() && !below) vert = vertwetcn;
            else vert = vertwcn;
            if(declare)
            {
                if(vert == vertwcn) varray::defattrib(VATTR_COLOR, 4, GL_UNSIGNED_BYTE);
                else defvertwtcn();
            }
        }
    }
    if(declare) varray::begin(GL_QUADS);
    vert(x, y, wz);
    vert(x + rsize, y, wz);
    vert(x + rsize, y + csize, wz);
    vert(x, y + csize, wz);
    xtraverts += 4;
}

// a top surface as its renderer draws it: a wave grid, or one flat quad
static void renderliquidtop(const materialsurface &m, uchar mat, bool grid)
{
    if(grid)
    {
        // The grid path uses csize for both sides and so relies on square surfaces, while the flat
        // path takes rsize as well. The check after it draws what renderwaterlod left to its
        // caller at the top of the tree.
        unsigned s = renderwaterlod(m.origin.x, m.origin.y, m.origin.z, m.csize, mat);
        if(s >= 2U * m.csize) rendervertwater(m.csize, m.origin.x, m.origin.y, m.origin.z, m.csize, mat);
    }
    else renderflatwater(m.origin.x, m.origin.y, m.origin.z, m.rsize, m.csize, mat);
}

// Sets the texture scale and scroll that the lava vertex functions read, then draws the top. With
// flat quads the batch stays open, so the caller has to end it before it changes the texture.
void renderlava(const materialsurface &m, Texture *tex, float scale)
{
    // A texture 256 texels wide at scale 1 gives 8 / 256, one repeat every 32 units. The scroll
    // below moves it by one unit a second along both axes.
    lavaxk = 8.0f / (scale * tex->xs);
    lavayk = 8.0f / (scale * tex->ys);
    lavascroll = lastmillis / 1000.0f;
    renderliquidtop(m, MAT_LAVA, vertwater != 0);
}

// ---- water planes, their textures and queries -------------------------------

enum { MAXREFLECTIONS = 16 };

// One slot for each water height in use; a negative height marks a free slot. Slots keep their
// textures between frames, so a plane can go on showing an image drawn some frames ago.
Reflection reflections[MAXREFLECTIONS];
// All waterfall faces share this one entry, whatever their height or direction.
Reflection waterfallrefraction;
GLuint reflectionfb = 0, reflectiondb = 0;
// The number of distinct water heights found by the latest queryreflections. renderwater returns
// at once when it is zero.
int rplanes = 0;
// When queryreflections last collected surfaces. drawreflections measures use against this time
// instead of the current one, so it can work from lists gathered in an earlier frame.
int lastquery = 0;
static int lastsize = 0;
// Formats found to work, with 0 meaning not yet searched for. The colour formats outlive
// cleanreflections, but the depth and stencil formats describe the storage of the current
// renderbuffer and are reset with it.
static GLenum reflectfmt = 0, refractfmt = 0, depthfmt = 0, stencilfmt = 0;
static bool usingalpha = false, warnedincomplete = false;

Reflection::Reflection() : tex(0), refracttex(0), height(-1), depth(0), lastupdate(0), lastused(0), query(NULL), prevquery(NULL), incomplete(false)
{
    projmat.identity();
}

// Without framebuffer objects the image is drawn in the back buffer and copied, so it has to fit
// the screen: 1024 on a 1280 by 800 screen is halved to 512.
int reflectiontexsize()
{
    int size = 1 << reflectsize;
    if(!hasFBO) while(size > screen->w || size > screen->h) size /= 2;
    while(size > hwtexsize) size /= 2;
    return size;
}

static bool fbcomplete() { return glCheckFramebufferStatus_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT; }

// Creates a water texture and, on first use, the framebuffer and depth buffer that all of them
// share. The texture name is generated before any test, so tex is nonzero even on failure. That
// keeps addreflection from trying again every frame, and the incomplete flag keeps drawreflections
// away from it.
bool genwatertex(GLuint &tex, GLuint &fb, GLuint &db, bool refract)
{
    static const GLenum colorfmts[] = { GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0 },
                        depthfmts[] = { GL_DEPTH_STENCIL_EXT, GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, 0 };
    const int stencilfmts = 2;
    if(refract)
    {
        // Fading needs an alpha channel in the refraction texture. When that need changes, the
        // cached format is forgotten so that the search runs again.
        bool alpha = hasFBO && shaderpath() && waterrefract && waterfade;
        if(alpha != usingalpha) { usingalpha = alpha; refractfmt = 0; }
    }
    int size = reflectiontexsize();
    glGenTextures(1, &tex);
    vector<uchar> pixels;
    pixels.pad(size * size * 4);
    memset(pixels.getbuf(), 0, pixels.length());

    GLenum &fmt = refract ? refractfmt : reflectfmt;
    // Once a format is known and the buffers exist there is nothing left to test. Without
    // framebuffer objects the format alone is enough.
    if(fmt && (!hasFBO || (fb && db)))
    {
        createtexture(tex, size, size, pixels.getbuf(), 3, 1, fmt);
        return true;
    }

    if(hasFBO)
    {
        if(!fb) glGenFramebuffers_(1, &fb);
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, fb);
    }

    int find = 0;
    // Starts at the RGBA formats when alpha is needed and at the RGB ones otherwise, but an RGBA
    // search may still fall through to RGB.
    if(!fmt) find = refract && usingalpha ? 0 : 2;
    GLenum found = 0;
    for(;; find++)
    {
        // A known format is tried once. Otherwise each candidate is created and attached in turn
        // until the framebuffer is complete or the list reaches its closing 0.
        GLenum cur = fmt ? fmt : colorfmts[find];
        if(!cur) break;
        createtexture(tex, size, size, pixels.getbuf(), 3, 1, cur);
        if(!hasFBO) { found = cur; break; }
        glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
        if(fbcomplete()) { found = cur; break; }
        if(fmt) break;
    }
    if(found || !fmt) fmt = found;
    if(!hasFBO) return found != 0;

    // A new renderbuffer has no storage, so whatever format was remembered for an old one doesn't
    // apply. The storage has a single size, which is why a change of texture size has to clean all
    // planes.
    if(!db) { glGenRenderbuffers_(1, &db); depthfmt = stencilfmt = 0; }
    if(!depthfmt) glBindRenderbuffer_(GL_RENDERBUFFER_EXT, db);
    // The first two entries pack depth with stencil and are skipped where that isn't supported.
    find = hasstencil && hasDS ? 0 : 2;
    bool depthok = false;
    for(;; find++)
    {
        if(!depthfmt)
        {
            if(!depthfmts[find]) break;
            glRenderbufferStorage_(GL_RENDERBUFFER_EXT, depthfmts[find], size, size);
        }
        glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, db);
        // The same buffer also serves as stencil, but just for a packed format: the remembered
        // stencilfmt tells this for existing storage, the list index for a new try.
        if(depthfmt ? stencilfmt != 0 : find < stencilfmts)
            glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, db);
        if(fbcomplete()) { depthok = true; break; }
        if(depthfmt) break;
    }
    if(!depthfmt)
    {
        glBindRenderbuffer_(GL_RENDERBUFFER_EXT, 0);
        depthfmt = depthok ? depthfmts[find] : 0;
        stencilfmt = depthok && find < stencilfmts ? depthfmt : 0;
    }
    glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
    return found && depthok;
}

// A plane whose textures no format completes stays unrendered until its
// size or the settings change, which clean it.
static void makewatertex(Reflection &ref, GLuint &tex, bool refract)
{
    if(!genwatertex(tex, reflectionfb, reflectiondb, refract))
    {
        ref.incomplete = true;
        // One warning covers all planes, and cleanreflections arms it again.
        if(!warnedincomplete)
        {
            conoutf(CONMSG_WARN, "WARNING: no framebuffer format works for a %dx%d water texture", lastsize, lastsize);
            warnedincomplete = true;
        }
    }
}

// Returns a slot to the free state. The queries are merely forgotten here, while the textures
// belong to the slot and are deleted.
void cleanreflection(Reflection &ref)
{
    ref.height = -1;
    ref.lastupdate = 0;
    ref.query = ref.prevquery = NULL;
    ref.matsurfs.setsize(0);
    ref.incomplete = false;
    if(ref.tex) { glDeleteTextures(1, &ref.tex); ref.tex = 0; }
    if(ref.refracttex) { glDeleteTextures(1, &ref.refracttex); ref.refracttex = 0; }
}

void cleanreflections()
{
    loopi(MAXREFLECTIONS) cleanreflection(reflections[i]);
    cleanreflection(waterfallrefraction);
    if(reflectionfb) { glDeleteFramebuffers_(1, &reflectionfb); reflectionfb = 0; }
    if(reflectiondb) { glDeleteRenderbuffers_(1, &reflectiondb); reflectiondb = 0; depthfmt = stencilfmt = 0; }
    warnedincomplete = false;
}

// Files a surface under its height. The first surface at a height in a frame claims a slot and
// restarts its list; later ones join that list and raise the depth to the greatest one seen.
void addreflection(materialsurface &m)
{
    int height = m.origin.z;
    Reflection *ref = NULL, *oldest = NULL, *free = NULL;
    loopi(MAXREFLECTIONS)
    {
        Reflection &r = reflections[i];
        if(r.height < 0) { if(!free) free = &r; }
        else if(r.height == height)
        {
            r.matsurfs.add(&m);
            r.depth = max(r.depth, int(m.depth));
            // Already claimed this frame, so the add above is enough. Otherwise the list still
            // holds surfaces of an earlier frame and is emptied further down, after which this
            // surface is added afresh.
            if(r.lastused == totalmillis) return;
            ref = &r;
            break;
        }
        else if(!oldest || r.lastused < oldest->lastused) oldest = &r;
    }
    if(!ref)
    {
        // A free slot is preferred, then the one unused for longest. If all 16 were claimed this
        // frame, the surface is left out, and renderwater won't draw it because it works from
        // these lists.
        if(free) ref = free;
        else if(oldest && oldest->lastused != totalmillis) ref = oldest;
        else return;
    }
    if(ref->height != height)
    {
        ref->height = height;
        ref->prevquery = NULL;
    }
    rplanes++;
    ref->lastused = totalmillis;
    ref->matsurfs.setsize(0);
    ref->matsurfs.add(&m);
    ref->depth = m.depth;
    // The slot is counted and filled before this return because plain water and the minimap still
    // draw from the list; they need no textures.
    if(nowater || minimapping) return;
    if(waterreflect && !ref->tex) makewatertex(*ref, ref->tex, false);
    if(waterrefract && !ref->refracttex) makewatertex(*ref, ref->refracttex, true);
}

void addwaterfallrefraction(materialsurface &m)
{
    Reflection &ref = waterfallrefraction;
    if(ref.lastused != totalmillis)
    {
        ref.lastused = totalmillis;
        ref.matsurfs.setsize(0);
        // Any height that isn't negative makes planeinuse accept the entry, and INT_MAX can't be
        // mistaken for a real one.
        ref.height = INT_MAX;
    }
    ref.matsurfs.add(&m);
    // the waterfall refraction takes the reflection formats, without alpha
    if(!ref.refracttex) makewatertex(ref, ref.refracttex, false);
}

// True only if the queries agree that nothing was visible. A missing query, or one that now has
// another owner, says nothing about this plane, so a missing current one makes the plane count as
// visible.
bool reflectionhidden(Reflection &ref)
{
    if(!hasOQ || !oqfrags || !oqwater || !ref.query || ref.query->owner != &ref) return false;
    if(!checkquery(ref.query, true)) return false;
    return !ref.prevquery || ref.prevquery->owner != &ref || checkquery(ref.prevquery, true);
}

// An empty list also takes a plane out of use, which is how queryreflections drops planes ruled
// out by visibility data.
static inline bool planeinuse(const Reflection &ref, int since)
{
    return ref.height >= 0 && ref.lastused >= since && ref.matsurfs.length();
}

// the offset below the face plane at which a top face's query quad sits
static float queryoffset(const materialsurface &m)
{
    float usual, raised, lowered;
    if(!vertwater) { usual = 1.1f; raised = 0.1f; lowered = 2.1f; }
    else if(camera1->pitch > 0 || m.depth < 1.3f) { usual = 0.3f; raised = -0.7f; lowered = 1.3f; }
    else { usual = 1.9f; raised = 0.9f; lowered = 2.9f; }
    // An eye almost level with the quad would see it edge-on and count few or no samples, so the
    // quad moves one unit. With a flat surface at 100 and the eye at 99, the quad goes from 98.9
    // to 99.9 looking up, or to 97.9 otherwise.
    if(fabsf(m.origin.z - usual - camera1->pos.z) < 0.5f && m.depth > 2.3f) return camera1->pitch > 0 ? raised : lowered;
    return usual;
}

// Counts the samples that the plane's faces would cover, with colour and depth writes off. init
// sets that state for the first query of a run, and queryreflections restores it after the last.
void queryreflection(Reflection &ref, bool init)
{
    if(init)
    {
        setshader(nocolorshader);
        glDepthMask(GL_FALSE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_CULL_FACE);
    }
    glBeginQuery_(GL_SAMPLES_PASSED_ARB, ref.query->id);
    loopi(ref.matsurfs.length())
    {
        materialsurface &m = *ref.matsurfs[i];
        float offset = m.orient == ORIENT_ZPOS ? queryoffset(m) : 0.1f;
        drawmaterial(m.orient, m.origin.x, m.origin.y, m.origin.z, m.csize, m.rsize, offset);
    }
    xtraverts += varray::end();
    glEndQuery_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
}

static bool startquery(Reflection &ref, bool &init)
{
    ref.prevquery = oqwater > 1 ? ref.query : NULL;
    // A plane without surfaces this frame gets NULL here, so an outdated answer can't hide it when
    // it comes back into use.
    ref.query = planeinuse(ref, totalmillis) ? newquery(&ref) : NULL;
    if(!ref.query) return false;
    queryreflection(ref, init);
    // Cleared only after a query has really started. queryreflections relies on this, since it
    // counts the same successes to decide whether there is state to restore.
    init = false;
    return true;
}

// Rebuilds the plane lists from the visible geometry and then starts this frame's queries. The
// size check has to come first because addreflection creates textures of the current size.
void queryreflections()
{
    rplanes = 0;
    int size = reflectiontexsize();
    if(size != lastsize)
    {
        if(lastsize) cleanreflections();
        lastsize = size;
    }

    bool shaderfalls = shaderpath() && waterfallrefract;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(!va->matsurfs || va->visclass >= VIS_FOGGED || va->occlusion >= 2) continue;
        loopi(va->nummatsurfs)
        {
            materialsurface &m = va->matsurfs[i];
            if(m.material != MAT_WATER) continue;
            if(m.orient == ORIENT_ZPOS) addreflection(m);
            else if(m.orient != ORIENT_ZNEG && shaderfalls) addwaterfallrefraction(m);
        }
    }

    loopi(MAXREFLECTIONS)
    {
        Reflection &ref = reflections[i];
        // The slot keeps its height and textures; just its surfaces are dropped, which is enough
        // to stop its query, its textures and its drawing for this frame.
        if(planeinuse(ref, totalmillis) && waterpvsoccluded(ref.height)) ref.matsurfs.setsize(0);
    }
    if(shaderfalls && planeinuse(waterfallrefraction, totalmillis) && waterpvsoccluded(-1)) waterfallrefraction.matsurfs.setsize(0);

    lastquery = totalmillis;

    // Leaves after the lists are complete, because drawing depends on them even where queries are
    // off or unsupported.
    if(showingmats() || !hasOQ || !oqfrags || !oqwater || nowater || minimapping) return;

    varray::enable();
    bool init = true;
    int queries = 0;
    // Visits idle slots as well, since startquery is what clears their old queries.
    if(waterreflect || waterrefract) loopi(MAXREFLECTIONS) if(startquery(reflections[i], init)) queries++;
    if(shaderfalls && startquery(waterfallrefraction, init)) queries++;
    varray::disable();
    if(queries)
    {
        setshader(defaultshader);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_CULL_FACE);
    }
}

// Textures rendered this frame were made with this frame's view: keep it,
// mapped from clip space onto 0..1 after the divide.
static void captureprojection(Reflection &ref)
{
    // A texture not redrawn this frame keeps its old matrix. Pairing it with the new view would
    // make the stored image slide across the water.
    if(ref.lastupdate != totalmillis) return;
    ref.projmat = mvpmatrix;
    // Adds the w row to x, y and z and halves them. A point at the left edge has x = -w and ends
    // at 0; one at the right edge has x = w and ends at w, which the divide turns into 1.
    loop(col, 4) loop(row, 3) ref.projmat.v[col * 4 + row] = (ref.projmat.v[col * 4 + row] + ref.projmat.v[col * 4 + 3]) * 0.5f;
}

// Loads into whichever matrix is current, so the caller must have chosen the texture unit and
// GL_TEXTURE mode. init may be false when the matrix was already captured for another unit.
void setprojtexmatrix(Reflection &ref, bool init)
{
    if(init) captureprojection(ref);
    glLoadMatrixf(ref.projmat.v);
}

// The texture goes to one unit and its projection to the texture matrix of the other. On return
// nexttmu is the active unit and the matrix mode is GL_MODELVIEW.
void setupwaterfallrefract(GLenum tmu, GLenum nexttmu)
{
    glActiveTexture_(tmu);
    glBindTexture(GL_TEXTURE_2D, waterfallrefraction.refracttex ? waterfallrefraction.refracttex : notexture->id);
    glActiveTexture_(nexttmu);
    glMatrixMode(GL_TEXTURE);
    setprojtexmatrix(waterfallrefraction, true);
    glMatrixMode(GL_MODELVIEW);
}

// ---- the reflection and refraction pass -------------------------------------

bool calcscissorbox(Reflection &ref, int size, vec &vfcmin, vec &vfcmax, int &sx, int &sy, int &sw, int &sh)
{
    // The list must not be empty, which planeinuse ensures for the callers here. The orientation
    // of the first surface decides which two axes the sizes extend along.
    materialsurface &m0 = *ref.matsurfs[0];
    int dim = dimension(m0.orient), r = R[dim], c = C[dim];
    ivec bbmin = m0.origin, bbmax = bbmin;
    bbmax[r] += m0.rsize;
    bbmax[c] += m0.csize;
    loopi(ref.matsurfs.length())
    {
        const materialsurface &m = *ref.matsurfs[i];
        bbmin[r] = min(bbmin[r], m.origin[r]);
        bbmin[c] = min(bbmin[c], m.origin[c]);
        bbmax[r] = max(bbmax[r], m.origin[r] + m.rsize);
        bbmax[c] = max(bbmax[c], m.origin[c] + m.csize);
        bbmin[dim] = min(bbmin[dim], m.origin[dim]);
        bbmax[dim] = max(bbmax[dim], m.origin[dim]);
    }

    vec4 v[8];
    float sx1 = 1, sy1 = 1, sx2 = -1, sy2 = -1;
    loopi(8)
    {
        // The box is widened by the wave height of 0.8 above and below the resting level, so
        // crests and troughs aren't cut off.
        vec p(i & 1 ? bbmax.x : bbmin.x, i & 2 ? bbmax.y : bbmin.y, i & 4 ? bbmax.z + 0.8f - 1.1f : bbmin.z - 0.8f - 1.1f);
        mvpmatrix.transform(p, v[i]);
        if(v[i].z >= 0)
        {
            float x = v[i].x / v[i].w, y = v[i].y / v[i].w;
            sx1 = min(sx1, x);
            sy1 = min(sy1, y);
            sx2 = max(sx2, x);
            sy2 = max(sy2, y);
        }
    }
    // No area was found among the corners in front, so the caller goes on without a scissor and
    // uses the whole target.
    if(sx1 >= sx2 || sy1 >= sy2) return false;
    loopi(8)
    {
        const vec4 &p = v[i];
        if(p.z >= 0) continue;
        loopj(3)
        {
            // Flipping one bit of the index gives the corner at the other end of a box edge. A
            // corner behind z = 0 can't be divided sensibly, so the points where its edges cross
            // that plane stand in for it.
            const vec4 &o = v[i ^ (1 << j)];
            if(o.z <= 0) continue;
            // With p.z = -1 and o.z = 3 the crossing lies at t = -1 / -4 = 0.25 of the way from p
            // to o.
            float t = p.z / (p.z - o.z), w = p.w + t * (o.w - p.w),
                  x = (p.x + t * (o.x - p.x)) / w, y = (p.y + t * (o.y - p.y)) / w;
            sx1 = min(sx1, x);
            sy1 = min(sy1, y);
            sx2 = max(sx2, x);
            sy2 = max(sy2, y);
        }
    }
    // The box fills the view, so a scissor would save nothing.
    if(sx1 <= -1 && sy1 <= -1 && sx2 >= 1 && sy2 >= 1) return false;
    sx1 = max(sx1, -1.0f);
    sy1 = max(sy1, -1.0f);
    sx2 = min(sx2, 1.0f);
    sy2 = min(sy2, 1.0f);
    if(reflectvfc)
    {
        // Narrows the bounds passed to setvfcP to the same rectangle. They are read as well as
        // written, so the caller must set them to the full range beforehand.
        vfcmin.x = clamp(vfcmin.x, sx1, sx2);
        vfcmin.y = clamp(vfcmin.y, sy1, sy2);
        vfcmax.x = clamp(vfcmax.x, sx1, sx2);
        vfcmax.y = clamp(vfcmax.y, sy1, sy2);
    }
    float ox = hasFBO ? 0 : screen->w - size, oy = hasFBO ? 0 : screen->h - size;
    // Rounds outward so that partly covered pixels stay inside. At size 256 with a zero offset,
    // -0.5 to 0.25 becomes 64 to 160, a width of 96.
    sx = int(floor((sx1 + 1) * 0.5f * size + ox));
    sy = int(floor((sy1 + 1) * 0.5f * size + oy));
    sw = max(int(ceil((sx2 + 1) * 0.5f * size + ox)) - sx, 0);
    sh = max(int(ceil((sy2 + 1) * 0.5f * size + oy)) - sy, 0);
    return true;
}

// Prepares a target so that later drawing reaches just the pixels covered by the plane. offset is
// the signed distance from the face height to the level used, negative for downward.
void maskreflection(Reflection &ref, float offset, bool reflect, bool clear)
{
    const bvec &wc = watercolor;
    // When drawing in the back buffer with the eye within the wave height of the level, a flat
    // quad can't stand for the moving surface, so the whole area is cleared to the water colour
    // instead.
    bool nomask = !hasFBO && vertwater && fabsf(ref.height + offset - camera1->pos.z) <= 0.8f;
    GLbitfield stencil = hasstencil && hasDS ? GL_STENCIL_BUFFER_BIT : 0;
    if(!maskreflect || nomask)
    {
        if(clear || nomask)
        {
            glClearColor(wc.x / 255.0f, wc.y / 255.0f, wc.z / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | stencil);
        }
        else glClear(GL_DEPTH_BUFFER_BIT | stencil);
        return;
    }
    // Depth is cleared to the nearest value, which blocks everything under GL_LESS. The quads then
    // write the farthest value with the test set to pass, opening the pixels they cover.
    glClearDepth(0);
    glClear(GL_DEPTH_BUFFER_BIT | stencil);
    glClearDepth(1);
    glDepthRange(1, 1);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    if(clear)
    {
        setshader(notextureshader);
        glColor3ub(wc.x, wc.y, wc.z);
    }
    else
    {
        setshader(nocolorshader);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    if(reflect)
    {
        glPushMatrix();
        // Together with the scale this maps z to 2L - z, where L is the level. For height 100 and
        // offset -1.1, L is 98.9, so 90 goes to 107.8 while the level itself stays in place.
        glTranslatef(0, 0, 2 * (ref.height + offset));
        glScalef(1, 1, -1);
    }
    // Rippled lookups near the shore reach a little past the surface, and the margin gives them
    // drawn pixels to find.
    int margin = maskreflect;
    varray::enable();
    loopi(ref.matsurfs.length())
    {
        const materialsurface &m = *ref.matsurfs[i];
        int dim = dimension(m.orient);
        ivec o = m.origin;
        o[R[dim]] -= margin;
        o[C[dim]] -= margin;
        drawmaterial(m.orient, o.x, o.y, o.z, m.csize + 2 * margin, m.rsize + 2 * margin, -offset);
    }
    xtraverts += varray::end();
    varray::disable();
    if(reflect) glPopMatrix();
    if(!clear) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    setshader(defaultshader);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glDepthFunc(GL_LESS);
    glDepthRange(0, 1);
}

// the texture area: the whole target with framebuffer objects, else the
// back buffer's top-right corner
static void reflectionarea(int size, int &x, int &y, int &w, int &h)
{
    x = hasFBO ? 0 : screen->w - size;
    y = hasFBO ? 0 : screen->h - size;
    w = h = size;
}

// Copies just the rectangle that was drawn. Screen positions are made relative to the corner area:
// on a screen 1024 wide with size 256 the area starts at 768, so sx 800 lands at texel 32.
static void copyreflection(GLuint tex, int size, int sx, int sy, int sw, int sh)
{
    if(hasFBO) return;
    glBindTexture(GL_TEXTURE_2D, tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, sx - (screen->w - size), sy - (screen->h - size), sx, sy, sw, sh);
}

// the mask and scissor of one texture: with the scissor bug the mask covers the whole area
static void maskscissored(Reflection &ref, float offset, bool reflect, bool clear, bool scissor)
{
    // The scissor is still enabled on return, so that it also bounds the scene drawn next;
    // drawreflections turns it off after that.
    if(scissor && !nvidia_scissor_bug) glEnable(GL_SCISSOR_TEST);
    maskreflection(ref, offset, reflect, clear);
    if(scissor && nvidia_scissor_bug) glEnable(GL_SCISSOR_TEST);
}

// Binds the target when the first plane needs it and returns whether a scissor is in use. The
// rectangle is filled in either way, because the copy at the end needs it.
static bool beginreflection(Reflection &ref, int size, bool &started, vec &vfcmin, vec &vfcmax, int &sx, int &sy, int &sw, int &sh)
{
    if(!started)
    {
        int x, y, w, h;
        reflectionarea(size, x, y, w, h);
        glViewport(x, y, w, h);
        if(hasFBO) glBindFramebuffer_(GL_FRAMEBUFFER_EXT, reflectionfb);
        started = true;
    }
    // This stamp is what lets captureprojection take the current view for the textures about to be
    // drawn.
    ref.lastupdate = totalmillis;
    vfcmin = vec(-1, -1, -1);
    vfcmax = vec(1, 1, 1);
    if(reflectscissor && calcscissorbox(ref, size, vfcmin, vfcmax, sx, sy, sw, sh))
    {
        glScissor(sx, sy, sw, sh);
        return true;
    }
    reflectionarea(size, sx, sy, sw, sh);
    return false;
}

static void attachreflection(GLuint tex)
{
    if(hasFBO) glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
}

// Refreshes the textures of at most maxreflect planes per call, plus the waterfall refraction.
// Planes left out go on with their previous image and its matrix.
void drawreflections()
{
    static int lastdrawn = 0;
    if(showingmats() || nowater || minimapping) return;
    int size = reflectiontexsize(), n = 0;
    bool started = false;
    vec vfcmin, vfcmax;
    int sx, sy, sw, sh;
    // Starts after the slot drawn last so that planes take turns. With maxreflect at 1 and slots
    // 0, 1 and 2 in use, successive calls draw 1, 2, 0, 1.
    if(waterreflect || waterrefract) for(int i = lastdrawn + 1, last = lastdrawn + MAXREFLECTIONS; i <= last; i++)
    {
        Reflection &ref = reflections[i % MAXREFLECTIONS];
        if(!planeinuse(ref, lastquery) || ref.incomplete || reflectionhidden(ref)) continue;
        n++;
        lastdrawn = i;
        bool scissor = beginreflection(ref, size, started, vfcmin, vfcmax, sx, sy, sw, sh);
        float z = ref.height - 1.1f;
        bool below = camera1->pos.z < z;
        if(waterreflect && ref.tex && !below)
        {
            attachreflection(ref.tex);
            maskscissored(ref, -1.1f, true, false, scissor);
            savevfcP();
            setvfcP(z, vfcmin, vfcmax);
            drawreflection(z, false);
            restorevfcP();
            if(scissor) glDisable(GL_SCISSOR_TEST);
            copyreflection(ref.tex, size, sx, sy, sw, sh);
        }
        if(waterrefract && ref.refracttex)
        {
            attachreflection(ref.refracttex);
            // Fills the target with the water colour when the scene may not be drawn over it, as
            // without fog, or when the plane is 10000 or more deep and seen from above.
            bool clear = refractclear || !waterfog || (ref.depth >= 10000 && !below);
            maskscissored(ref, -1.1f, false, clear, scissor);
            if(waterfog || (shaderpath() && waterfade && hasFBO))
            {
                savevfcP();
                setvfcP(-1, vfcmin, vfcmax);
                drawreflection(z, true);
                restorevfcP();
            }
            if(scissor) glDisable(GL_SCISSOR_TEST);
            copyreflection(ref.refracttex, size, sx, sy, sw, sh);
        }
        if(n >= maxreflect) break;
    }

    Reflection &wf = waterfallrefraction;
    // The waterfalls are outside the turn-taking and not limited by maxreflect.
    if(shaderpath() && waterfallrefract && wf.refracttex && planeinuse(wf, lastquery) && !wf.incomplete && !reflectionhidden(wf))
    {
        n++;
        bool scissor = beginreflection(wf, size, started, vfcmin, vfcmax, sx, sy, sw, sh);
        attachreflection(wf.refracttex);
        maskscissored(wf, -0.1f, false, !waterfog, scissor);
        if(waterfog)
        {
            savevfcP();
            setvfcP(-1, vfcmin, vfcmax);
            drawreflection(-1, true);
            restorevfcP();
        }
        if(scissor) glDisable(GL_SCISSOR_TEST);
        copyreflection(wf.refracttex, size, sx, sy, sw, sh);
    }

    // With no plane drawn the viewport, framebuffer and shader were never changed, so there is
    // nothing to restore.
    if(started)
    {
        glViewport(0, 0, screen->w, screen->h);
        if(hasFBO) glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
        setshader(defaultshader);
    }
}

// ---- water shading -----------------------------------------------------------

static bool needwater = false;

static inline bool fadewater() { return waterfade && hasFBO; }
static inline bool envonly() { return waterenvmap && !waterreflect && hasCM; }

// the shaders for surfaces seen from above and from below in a normal pass
static void watershadernames(const char *&above, const char *&below)
{
    bool env = envonly(), fade = fadewater();
    if(waterrefract)
    {
        if(env) above = fade ? "waterenvfade" : "waterenvrefract";
        else above = fade ? "waterfade" : "waterrefract";
        below = fade ? "underwaterfade" : "underwaterrefract";
    }
    else
    {
        above = env ? "waterenv" : (waterreflect ? "waterreflect" : "water");
        below = "underwater";
    }
}

// Loads by name the shaders that the current settings select. It uses the same name choice as
// renderwater, so the two can't disagree on which shaders are needed.
void preloadwatershaders(bool force)
{
    if(force) needwater = true;
    if(!needwater) return;
    useshaderbyname("waterglare");
    const char *above, *below;
    watershadernames(above, below);
    useshaderbyname(above);
    useshaderbyname(below);
    if(waterfallenv && hasCM) useshaderbyname("waterfallenv");
    if(waterfallrefract) useshaderbyname(waterfallenv && hasCM ? "waterfallenvrefract" : "waterfallrefract");
}

// a shader looked up once it exists, kept for the program's lifetime
struct watershader
{
    const char *name;
    Shader *s;

    Shader *get()
    {
        // A failed lookup leaves NULL in place and is tried again on the next call.
        if(!s) s = lookupshaderbyname(name);
        return s;
    }
};

// Must contain each name that watershadernames can give, plus the glare shader. A name missing
// here yields NULL, and renderwater then skips planes seen from below.
static watershader watershaders[] =
{
    { "water", NULL }, { "waterreflect", NULL }, { "waterrefract", NULL }, { "waterfade", NULL }, { "waterenv", NULL },
    { "waterenvrefract", NULL }, { "waterenvfade", NULL }, { "underwater", NULL }, { "underwaterrefract", NULL },
    { "underwaterfade", NULL }, { "waterglare", NULL },
};

static Shader *findwatershader(const char *name)
{
    for(watershader &w : watershaders) if(!strcmp(w.name, name)) return w.get();
    return NULL;
}

static inline GLuint slottex(Slot &s, int i) { return s.textures.inrange(i) && s.textures[i].t ? s.textures[i].t->id : notexture->id; }

// Without a light the specular comes from above the middle of the world in the ambient colour. A
// light of radius zero is given eight times the world size, the same as this fallback.
static void setwaterlight(const extentity *light)
{
    vec pos, colour;
    float radius;
    if(light)
    {
        pos = light->o;
        colour = vec(light->attr2, light->attr3, light->attr4);
        radius = light->attr1 ? light->attr1 : worldsize * 8;
    }
    else
    {
        pos = vec(worldsize / 2, worldsize / 2, worldsize);
        colour = vec(ambientcolor.x, ambientcolor.y, ambientcolor.z);
        radius = worldsize * 8;
    }
    // Brings bytes to 0..1 and applies waterspec as a percentage: 255 at 150 gives 1.5.
    colour.mul(waterspec / (100.0f * 255.0f));
    setlocalparamf("lightpos", PARAMKIND_VERTEX, 2, pos.x, pos.y, pos.z);
    setlocalparamf("lightcolor", PARAMKIND_PIXEL, 3, colour.x, colour.y, colour.z);
    setlocalparamf("lightradius", PARAMKIND_PIXEL, 4, radius, radius, radius);
}

// how much of the water colour covers what lies under it, by depth
static float waterdepthfactor(int depth) { return waterfog ? min(depth * 0.75f / waterfog, 0.95f) : 1.0f; }

void setupreflectTMUs()
{
    setuptmu(0, "T , K @ Ca", "Ka * C~a");
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // The output is added to the background scaled by the output alpha, so that alpha says how
    // much of the scene below still shows. Depth writes are off because the water is blended.
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    if(!waterreflect)
    {
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, lookupenvmap(lookupmaterialslot(MAT_WATER)));
    }
}

// Puts the refraction on unit 0 and the reflection or cube map on unit 1. No blending is set, as
// the refraction texture already holds the scene below. Unit 0 is active on return.
void setuprefractTMUs()
{
    setuptmu(0, "= T");
    if(waterreflect || envwater())
    {
        glActiveTexture_(GL_TEXTURE1_ARB);
        if(waterreflect) glEnable(GL_TEXTURE_2D);
        else
        {
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, lookupenvmap(lookupmaterialslot(MAT_WATER)));
        }
        setuptmu(1, "T , P @ Ca");
        glActiveTexture_(GL_TEXTURE0_ARB);
    }
}

// Undoes either setup and must be given the settings that were used for it. The matrix mode must
// still be GL_TEXTURE, or the identity load would wipe the modelview matrix in place of unit 1's
// projection.
void cleanupwaterTMUs(bool refract)
{
    resettmu(0);
    if(!refract)
    {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    else if(waterreflect || envwater())
    {
        glActiveTexture_(GL_TEXTURE1_ARB);
        resettmu(1);
        glLoadIdentity();
        glDisable(waterreflect ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_ARB);
        glActiveTexture_(GL_TEXTURE0_ARB);
    }
}

void renderwaterff()
{
    glDisable(GL_CULL_FACE);
    bool reflect = waterreflect || envwater(), plain = nowater || (!reflect && !waterrefract);
    if(minimapping) glDisable(GL_TEXTURE_2D);
    else if(plain)
    {
        glDisable(GL_TEXTURE_2D);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        if(waterrefract) setuprefractTMUs();
        else setupreflectTMUs();
        glMatrixMode(GL_TEXTURE);
    }

    wcol.x = watercolor.x;
    wcol.y = watercolor.y;
    wcol.z = watercolor.z;
    varray::enable();
    // Tells whether the reflection unit is switched off for a plane seen from below. Tracking it
    // limits the state changes to where the side changes between planes.
    bool hiddenreflection = false;
    loopi(MAXREFLECTIONS)
    {
        Reflection &ref = reflections[i];
        if(!planeinuse(ref, totalmillis)) continue;
        bool below = camera1->pos.z < ref.height - 1.1f, captured = false;
        if(!nowater && !minimapping && (reflect || waterrefract))
        {
            if(reflectionhidden(ref)) continue;
            if(reflect && !(waterrefract && below && hiddenreflection))
            {
                if(waterrefract) glActiveTexture_(GL_TEXTURE1_ARB);
                GLenum target = waterreflect ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_ARB;
                if(below)
                {
                    if(!hiddenreflection)
                    {
                        glDisable(target);
                        hiddenreflection = true;
                        if(!waterrefract) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    }
                }
                else
                {
                    if(hiddenreflection)
                    {
                        glEnable(target);
                        hiddenreflection = false;
                        if(!waterrefract) glBlendFunc(GL_ONE, GL_SRC_ALPHA);
                    }
                    if(waterreflect)
                    {
                        glBindTexture(GL_TEXTURE_2D, ref.tex);
                        setprojtexmatrix(ref, true);
                        captured = true;
                    }
                }
                if(waterrefract) glActiveTexture_(GL_TEXTURE0_ARB);
            }
            if(waterrefract)
            {
                glBindTexture(GL_TEXTURE_2D, ref.refracttex);
                // If the reflection took the matrix just before, it is loaded again here without
                // being captured again.
                setprojtexmatrix(ref, !captured);
            }
        }
        int lastdepth = -1;
        loopj(ref.matsurfs.length())
        {
            materialsurface &m = *ref.matsurfs[j];
            if(m.depth != lastdepth)
            {
                // Depth 100 with fog 150 gives 0.5, and the factor stops at 0.95 from depth 190
                // on. The floors below keep shallow water visible, except with refraction, which
                // needs none.
                float a = waterdepthfactor(m.depth), floor;
                bool floored = true;
                if(nowater) floor = 0.6f;
                else if(waterrefract) { floor = 0; floored = false; }
                else if(reflect && !below) floor = 0.3f;
                else floor = 0.6f;
                if(floored && a < floor) a = floor;
                wcol.w = uchar(a * 255);
                if(!nowater && !waterrefract && reflect && !below)
                {
                    // The colour constant holds for a whole batch, so pending quads must go out
                    // before it changes. The alpha in wcol.w is written into the vertices and
                    // needs no flush.
                    if(varray::data.length()) xtraverts += varray::end();
                    colortmu(0, wcol.x / 255.0f * a, wcol.y / 255.0f * a, wcol.z / 255.0f * a, 1 - a);
                }
                lastdepth = m.depth;
            }
            renderliquidtop(m, MAT_WATER, vertwater != 0);
        }
        // Ends the batch with its plane, because the next one may have other textures and a
        // different vertex layout.
        xtraverts += varray::end();
    }
    varray::disable();

    if(minimapping) glEnable(GL_TEXTURE_2D);
    else if(plain)
    {
        glEnable(GL_TEXTURE_2D);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    else
    {
        if(!waterrefract && !waterreflect)
        {
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            glEnable(GL_TEXTURE_2D);
        }
        // Comes before the matrix mode is reset, since it clears unit 1's texture matrix; the
        // identity load after it clears unit 0's.
        cleanupwaterTMUs(waterrefract != 0);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    glEnable(GL_CULL_FACE);
}

// Draws the planes that queryreflections collected. On the shader path unit 0 holds the
// reflection, cube map or refraction, units 1 and 2 two textures of the water slot, and unit 3 the
// refraction.
void renderwater()
{
    if(showingmats() || !rplanes) return;
    if(!shaderpath()) { renderwaterff(); return; }

    glDisable(GL_CULL_FACE);
    glColor3ubv(watercolor.v);
    MSlot &s = lookupmaterialslot(MAT_WATER);
    glActiveTexture_(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slottex(s, 2));
    glActiveTexture_(GL_TEXTURE2_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slottex(s, 3));

    // Glare and minimap passes skip the blending, cube map and projected textures, and the
    // restoring code below tests the same flag.
    bool passes = !glaring && !minimapping, env = envonly(), fade = fadewater();
    if(passes)
    {
        if(waterrefract)
        {
            glActiveTexture_(GL_TEXTURE3_ARB);
            glEnable(GL_TEXTURE_2D);
            if(fade)
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
        }
        else
        {
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_SRC_ALPHA);
        }
    }
    glActiveTexture_(GL_TEXTURE0_ARB);
    if(passes && env)
    {
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, lookupenvmap(s));
    }

    setenvparamf("camera", PARAMKIND_VERTEX, 0, camera1->pos.x, camera1->pos.y, camera1->pos.z);
    float t = lastmillis / 1000.0f;
    setenvparamf("millis", PARAMKIND_VERTEX, 1, t, t, t);

    Shader *aboveshader, *belowshader;
    // With no shader for the view from below, the glare and minimap passes skip planes above the
    // eye.
    if(glaring) { aboveshader = findwatershader("waterglare"); belowshader = NULL; }
    else if(minimapping) { aboveshader = notextureshader; belowshader = NULL; }
    else
    {
        const char *above, *below;
        watershadernames(above, below);
        aboveshader = findwatershader(above);
        belowshader = findwatershader(below);
    }
    bool textures = passes && (waterreflect || waterrefract);
    if(textures) glMatrixMode(GL_TEXTURE);

    varray::enable();
    loopi(MAXREFLECTIONS)
    {
        Reflection &ref = reflections[i];
        if(!planeinuse(ref, totalmillis)) continue;
        if(!glaring && reflectionhidden(ref)) continue;
        bool below = ref.height - 1.1f > camera1->pos.z;
        Shader *shader = below ? belowshader : aboveshader;
        if(below && !shader) continue;
        setshader(shader);

        if(textures)
        {
            if(waterreflect) glBindTexture(GL_TEXTURE_2D, ref.tex);
            else if(!env) glBindTexture(GL_TEXTURE_2D, ref.refracttex);
            setprojtexmatrix(ref, true);
            if(waterrefract)
            {
                glActiveTexture_(GL_TEXTURE3_ARB);
                glBindTexture(GL_TEXTURE_2D, ref.refracttex);
                glActiveTexture_(GL_TEXTURE0_ARB);
                if(waterfade)
                {
                    // Passes a height 2 units beyond the resting level on the viewer's side: for
                    // height 100 that is 100.9 from above and 96.9 from below.
                    float w = ref.height - 1.1f + (below ? -2 : 2);
                    setlocalparamf("waterheight", PARAMKIND_VERTEX, 7, w, w, w);
                }
            }
        }

        // A value that differs from NULL as well, so the first surface sets the light parameters
        // even if it has no light.
        const extentity *lastlight = (const extentity *)-1;
        int lastdepth = -1;
        loopj(ref.matsurfs.length())
        {
            materialsurface &m = *ref.matsurfs[j];
            const extentity *light = m.light && m.light->type == ET_LIGHT ? m.light : NULL;
            if(light != lastlight)
            {
                // Shader parameters hold for a whole batch, so surfaces queued under the old light
                // are drawn first.
                if(varray::data.length()) xtraverts += varray::end();
                setwaterlight(light);
                lastlight = light;
            }
            if(!glaring && !waterrefract && m.depth != lastdepth)
            {
                if(varray::data.length()) xtraverts += varray::end();
                float a = waterdepthfactor(m.depth);
                bool lowfloor = below || (!waterreflect && !env);
                // The two numbers add up to 1, as a and 1 - a do. A factor of 0.5 is sent as 0.5
                // and 0.5 with a reflection seen from above, but from below the floor turns it
                // into 0.6 and 0.4.
                float fm = lowfloor ? 0.6f : 0.3f, fn = lowfloor ? 0.4f : 0.7f;
                if(a > fm) setlocalparamf("depth", PARAMKIND_PIXEL, 5, a, 1 - a);
                else setlocalparamf("depth", PARAMKIND_PIXEL, 5, fm, fn);
                lastdepth = m.depth;
            }
            renderliquidtop(m, MAT_WATER, vertwater && !minimapping);
        }
        xtraverts += varray::end();
    }
    varray::disable();

    if(passes)
    {
        if(textures)
        {
            // Unit 0 is active here, so its projection is the one cleared before the mode returns
            // to GL_MODELVIEW.
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
        if(waterrefract)
        {
            glActiveTexture_(GL_TEXTURE3_ARB);
            glDisable(GL_TEXTURE_2D);
            if(hasFBO && waterfade) glDisable(GL_BLEND);
        }
        else
        {
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
    }
    loopi(2)
    {
        glActiveTexture_(GL_TEXTURE1_ARB + i);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture_(GL_TEXTURE0_ARB);
    if(passes && env)
    {
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        glEnable(GL_TEXTURE_2D);
    }
    glEnable(GL_CULL_FACE);
}
