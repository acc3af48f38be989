// Soft-particle depth effects: the view depth of the world around the
// fireballs that cut into it, drawn into a texture the explosion and particle
// shaders compare their own depth with, so they fade out at the intersection.
#include "engine.h"
#include "rendertarget.h"
#include "depthfx.h"

// Finds the fireballs and soft particles that need world depth, draws that depth into an
// off-screen target, and gives explosion and particle shaders the constants to read it back. The
// search fills a list of ranges sorted by depth, a world box and the target's scissor marks, and
// drawing and binding both read these. A frame therefore has to run drawdepthfxtex before
// binddepthfxtex and binddepthfxparams. How depth is stored, as one wide value, a value split over
// 8-bit channels or one short range per channel, follows from the colour format the target ended
// up with.
VARP(depthfx, 0, 1, 1);
VARP(depthfxemuprecision, 0, 1, 1);
VARP(depthfxparts, 0, 1, 1);
// Depth span of one 8-bit range. With the default bias of 1, a ball of radius above 63 gets no
// range.
VARP(depthfxscale, 1, 64, 256);
VARP(depthfxfpscale, 1, 4096, 65536);
VARP(depthfxblend, 1, 16, 64);
VARP(depthfxpartblend, 1, 8, 64);
VAR(depthfxmargin, 0, 16, 64);
VAR(depthfxbias, 0, 1, 64);
VARP(blurdepthfx, 0, 1, 7);
VARP(blurdepthfxsigma, 1, 50, 200);
// At 2 each ball marks its own screen rectangle during the search; below 2 a single rectangle
// around the whole box is marked afterwards.
VAR(depthfxscissor, 0, 2, 2);
VAR(debugdepthfx, 0, 0, 1);

// Runs parallel to depthfxranges: slot i names the particle whose range starts at depth i. The
// pointers are compared here but not dereferenced, and a null in slot 0 stands for soft particles
// without a fireball.
void *depthfxowners[MAXDFXRANGES];
float depthfxranges[MAXDFXRANGES];
int numdepthfxranges = 0;
vec depthfxmin(1e16f, 1e16f, 1e16f), depthfxmax(0, 0, 0);

// depthfxformatstart returns fixed indices 0 to 3 into this list, so reordering it means changing
// that function too.
static const GLenum depthfxformats[] = { GL_FLOAT_RG16_NV, GL_RGB16F_ARB, GL_RGB16, GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, GL_FALSE };

struct depthfxtexture : rendertarget
{
    const GLenum *colorformats() const { return &depthfxformats[depthfxformatstart()]; }
    bool screenview() const { return depthfxrect != 0; }
    bool texrect() const { return depthfxrect && hasTR; }
    bool filter() const { return depthfxfilter != 0; }

    // Tests the format in use rather than the one asked for, so a fallback to an 8-bit format also
    // switches the drawing and the shader constants.
    bool highprecision() const { return colourformat == GL_FLOAT_RG16_NV || colourformat == GL_RGB16F_ARB || colourformat == GL_RGB16; }
    // Filtering has to be off: blending neighbouring texels channel by channel would corrupt a
    // depth split into high and low bytes.
    bool emulatehighprecision() const { return depthfxemuprecision && !depthfxfilter; }

    bool shouldrender()
    {
        // Must come before the test below, because the search is what marks the scissor box.
        finddepthfxranges();
        return (numdepthfxranges > 0 && scissorbox[0] < scissorbox[2] && scissorbox[1] < scissorbox[3]) || debugdepthfx;
    }

    bool dorender()
    {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Tells the obstacle pass apart from a normal view while it runs. It goes back to 0 rather
        // than to its former value, so this must not run inside a refraction pass.
        refracting = -1;
        if(highprecision()) renderdepthobstacles(depthfxmin, depthfxmax, depthfxfpscale, NULL, 0);
        else if(emulatehighprecision()) renderdepthobstacles(depthfxmin, depthfxmax, depthfxfpscale, NULL, -3);
        else renderdepthobstacles(depthfxmin, depthfxmax, depthfxscale, depthfxranges, numdepthfxranges);
        refracting = 0;
        return numdepthfxranges > 0;
    }

    void dodebug(int w, int h)
    {
        if(numdepthfxranges <= 0) return;
        glColor3f(0, 1, 0);
        debugscissor(w, h);
        glColor3f(0, 0, 1);
        debugblurtiles(w, h);
        glColor3f(1, 1, 1);
    }

    void debugscissor(int w, int h)
    {
        if(!rtscissor || scissorbox[0] >= scissorbox[2] || scissorbox[1] >= scissorbox[3]) return;
        // Maps the -1 to 1 box to pixels: with w = 200, an extent of -0.5 to 0.5 gives sx = 50 and
        // sw = 100.
        int sx = int(0.5f * (scissorbox[0] + 1) * w), sy = int(0.5f * (scissorbox[1] + 1) * h),
            sw = int(0.5f * (scissorbox[2] - scissorbox[0]) * w), sh = int(0.5f * (scissorbox[3] - scissorbox[1]) * h);
        if(flipdebug()) { sy = h - sy; sh = -sh; }
        glBegin(GL_LINE_LOOP);
        glVertex2i(sx, sy);
        glVertex2i(sx + sw, sy);
        glVertex2i(sx + sw, sy + sh);
        glVertex2i(sx, sy + sh);
        glEnd();
    }

    // Outlines marked tiles as merged rectangles. This eats into blurtilemask, since rows merged
    // into a rectangle lose those bits.
    void debugblurtiles(int w, int h)
    {
        if(!blurtile) return;
        float vxsz = float(w) / BLURTILES, vysz = float(h) / BLURTILES;
        loop(y, BLURTILES + 1)
        {
            uint mask = blurtilemask[y];
            int x = 0;
            while(mask)
            {
                // Both skips end because the outer loop guarantees a set bit; the first merely
                // jumps over eight empty tiles at a time.
                while(!(mask & 0xFF)) { mask >>= 8; x += 8; }
                while(!(mask & 1)) { mask >>= 1; x++; }
                int xstart = x;
                do { mask >>= 1; x++; } while(mask & 1);
                // The bits of this run alone: xstart = 3 and x = 6 select tiles 3, 4 and 5.
                uint strip = (BLURTILEMASK >> (BLURTILES - x)) & (BLURTILEMASK << xstart);
                int yend = y;
                while(yend < BLURTILES && (blurtilemask[yend + 1] & strip) == strip) yend++;
                if(yend > y)
                {
                    // Without this, the rows just merged would be outlined again when y reaches
                    // them.
                    strip = ~strip;
                    for(int i = y + 1; i <= yend; i++) blurtilemask[i] &= strip;
                }
                yend++;
                float y1 = y * vysz, y2 = yend * vysz;
                if(flipdebug()) { y1 = h - y1; y2 = h - y2; }
                glBegin(GL_LINE_LOOP);
                glVertex2f(xstart * vxsz, y1);
                glVertex2f(x * vxsz, y1);
                glVertex2f(x * vxsz, y2);
                glVertex2f(xstart * vxsz, y2);
                glEnd();
            }
        }
    }
};

static depthfxtexture depthfxtex;

int depthfxformatstart()
{
    if(hasTF && hasFBO)
    {
        // The first format is picked only for an unfiltered rectangle texture on hardware with
        // hasNVFB; otherwise floating point starts at the second.
        if(fpdepthfx) return hasNVFB && depthfxtex.texrect() && !depthfxtex.filter() ? 0 : 1;
        if(depthfxprecision) return 2;
    }
    return 3;
}

void cleanupdepthfx() { depthfxtex.releasegl(true); }

// These five settings decide the target's size, texture kind or format, so a change releases its
// GL objects. The size is a power of two exponent: 7 means 128 pixels.
VARFP(depthfxsize, 6, 7, 12, cleanupdepthfx());
VARFP(depthfxrect, 0, 0, 1, cleanupdepthfx());
VARFP(depthfxfilter, 0, 1, 1, cleanupdepthfx());
VARFP(fpdepthfx, 0, 0, 1, cleanupdepthfx());
VARFP(depthfxprecision, 0, 0, 1, cleanupdepthfx());

const depthfxstate depthfxinfo()
{
    depthfxstate s;
    s.texture = depthfxtex.rendertexture;
    s.texwidth = depthfxtex.texwidth;
    s.texheight = depthfxtex.texheight;
    s.colourformat = depthfxtex.colourformat;
    memcpy(s.scissorbox, depthfxtex.scissorbox, sizeof(s.scissorbox));
    return s;
}

// marks the screen rectangle in the target's scissor box and blur tiles, unless it lies off-screen
static bool addscissor(float sx1, float sy1, float sx2, float sy2)
{
    if(sx1 >= 1 || sy1 >= 1 || sx2 <= -1 || sy2 <= -1) return false;
    sx1 = max(sx1, -1.0f);
    sy1 = max(sy1, -1.0f);
    sx2 = min(sx2, 1.0f);
    sy2 = min(sy2, 1.0f);
    depthfxtex.extendscissor(sx1, sy1, sx2, sy2);
    depthfxtex.markblurtiles(sx1, sy1, sx2, sy2);
    return true;
}

// Merges into an already sorted list, so a second call can continue with the count returned by the
// first.
int finddepthfxranges(int type, void **owners, float *ranges, int numranges, int maxranges, vec &bbmin, vec &bbmax)
{
    static physent probe;
    bool highprec = depthfxtex.highprecision();
    for(int i = 0;; i++)
    {
        const particle *pp = getparticle(type, i);
        if(!pp) break;
        particle *p = const_cast<particle *>(pp);
        // Age sets the growth: fade 400 at age 100 gives pct 0.25, and with size 4 and val 16 the
        // radius is 1.25 * (4 + 4) = 10. A fade of 0 counts as fully grown, which avoids the
        // division.
        int ts = p->fade <= 5 ? 1 : lastmillis - p->millis;
        float pct = p->fade ? ts / float(p->fade) : 1, growth = p->val;
        // Measures the diameter at full growth, so a ball that is still small but will become
        // large enough is kept.
        if(2.5f * (p->size + growth) < depthfxblend) continue;
        float radius = 1.25f * (p->size + growth * pct);
        // one 8-bit range holds only so much depth
        if(!highprec && !depthfxtex.emulatehighprecision() && radius > depthfxscale - depthfxbias) continue;
        if(isfoggedsphere(radius, p->o)) continue;

        probe.pos = p->o;
        probe.radius = probe.eyeheight = probe.aboveeye = probe.xradius = probe.yradius = radius;
        // a ball clear of the world needs no depth
        if(collide(&probe, vec(0, 0, 0), 0, false)) continue;

        if(depthfxscissor == 2)
        {
            float sx1, sy1, sx2, sy2;
            if(!calcspherescissor(p->o, radius, sx1, sy1, sx2, sy2) || !addscissor(sx1, sy1, sx2, sy2)) continue;
        }

        // The point of the ball's surface nearest the camera. A ball centred 100 units straight
        // ahead with radius 10 starts at depth 90; with the camera inside, depth is clamped to 0.
        vec pos = vec(camera1->pos).sub(p->o).normalize().mul(radius).add(p->o);
        float depth = max(-mvmatrix.transformz(pos), 0.0f);

        // The box grows before a slot is sought, so a ball that finds the list full still has its
        // surroundings drawn.
        bbmin.min(vec(p->o).sub(radius));
        bbmax.max(vec(p->o).add(radius));

        int pos2 = numranges;
        loopj(numranges) if(depth < ranges[j]) { pos2 = j; break; }
        if(pos2 >= maxranges) continue;
        if(numranges > pos2)
        {
            // In a full list the farthest entry falls off. With four of four used and pos2 = 1,
            // slots 2 and 1 move to 3 and 2, and the old slot 3 is lost.
            int moved = min(numranges, maxranges - 1);
            for(int k = moved; k > pos2; k--)
            {
                ranges[k] = ranges[k - 1];
                owners[k] = owners[k - 1];
            }
        }
        if(numranges < maxranges) numranges++;
        ranges[pos2] = depth;
        owners[pos2] = p;
    }
    return numranges;
}

void finddepthfxranges()
{
    depthfxmin = vec(1e16f, 1e16f, 1e16f);
    depthfxmax = vec(0, 0, 0);
    int n = finddepthfxranges(PART_EXPLOSION, depthfxowners, depthfxranges, 0, MAXDFXRANGES, depthfxmin, depthfxmax);
    n = finddepthfxranges(PART_EXPLOSION_BLUE, depthfxowners, depthfxranges, n, MAXDFXRANGES, depthfxmin, depthfxmax);
    depthfxmin.sub(depthfxmargin);
    depthfxmax.add(depthfxmargin);
    if(depthfxparts) loopi(NUMPARTS)
    {
        partrenderer *pr = parts[i];
        // The test of n comes last on purpose: adddepthfx must run for each soft renderer to grow
        // the box, even when fireballs exist. With none, a placeholder range makes the count
        // nonzero so the target is drawn.
        if(pr->type & PT_SOFT && pr->adddepthfx(depthfxmin, depthfxmax) && !n)
        {
            depthfxowners[0] = NULL;
            depthfxranges[0] = 0;
            n = 1;
        }
    }
    numdepthfxranges = n;
    if(depthfxscissor < 2 && n > 0)
    {
        float sx1 = 1, sy1 = 1, sx2 = -1, sy2 = -1;
        loopi(8)
        {
            vec4 v;
            // The bits of i pick the corner: i = 5 takes the maximum x, minimum y and maximum z.
            vec c(i & 1 ? depthfxmax.x : depthfxmin.x, i & 2 ? depthfxmax.y : depthfxmin.y, i & 4 ? depthfxmax.z : depthfxmin.z);
            mvpmatrix.transform(c, v);
            float x = v.x / v.w, y = v.y / v.w;
            sx1 = min(sx1, x);
            sy1 = min(sy1, y);
            sx2 = max(sx2, x);
            sy2 = max(sy2, y);
        }
        addscissor(sx1, sy1, sx2, sy2);
    }
}

void drawdepthfxtex()
{
    if(!depthfx || renderpath == RENDERPATH_FIXEDFUNCTION) return;
    // Fog would tint the colours that carry depth.
    glDisable(GL_FOG);
    depthfxtex.render(1 << depthfxsize, 1 << depthfxsize, blurdepthfx, blurdepthfxsigma / 100.0f);
    glEnable(GL_FOG);
}

static bool depthfxready()
{
    // Both bind functions share this test, so texture and constants are set under the same
    // conditions.
    return renderpath != RENDERPATH_FIXEDFUNCTION && !reflecting && !refracting && depthfx && depthfxtex.rendertexture && numdepthfxranges > 0;
}

bool binddepthfxtex()
{
    if(!depthfxready()) return false;
    glActiveTexture_(GL_TEXTURE2_ARB);
    glBindTexture(depthfxtex.textarget, depthfxtex.rendertexture);
    glActiveTexture_(GL_TEXTURE0_ARB);
    // Rectangle textures are addressed in texels, others from 0 to 1: a 128-pixel view in a
    // 128-pixel texture gives 64 here and 0.5 below.
    if(depthfxtex.textarget == GL_TEXTURE_RECTANGLE_ARB)
        setenvparamf("depthfxview", PARAMKIND_VERTEX, 6, 0.5f * depthfxtex.viewwidth, 0.5f * depthfxtex.viewheight);
    else
        setenvparamf("depthfxview", PARAMKIND_VERTEX, 6, 0.5f * depthfxtex.viewwidth / depthfxtex.texwidth, 0.5f * depthfxtex.viewheight / depthfxtex.texheight);
    return true;
}

void binddepthfxparams(float blend, float minblend, bool allow, void *owner)
{
    if(!depthfxready()) return;
    // These values stay when the caller disallows the effect or its owner holds no range.
    float scale = 0, offset = -1, texscale = 0;
    if(depthfxtex.highprecision())
    {
        if(allow) { scale = 1.0f / blend; offset = 0; texscale = depthfxfpscale / blend; }
    }
    else
    {
        float select[4] = { 0, 0, 0, 0 };
        if(!depthfxtex.emulatehighprecision())
        {
            loopi(numdepthfxranges) if(depthfxowners[i] == owner)
            {
                select[i] = depthfxscale / blend;
                scale = 1.0f / blend;
                // With range 90, bias 1, blend 16 and scale 64, select is 4 and offset -5.5625, so
                // stored and own depth are both measured in blend distances from depth 89.
                offset = -(depthfxranges[i] - depthfxbias) / blend;
                break;
            }
        }
        else if(allow)
        {
            float k = depthfxfpscale / blend;
            // Reassembles a depth split over three 8-bit channels, each worth 1/256 of the one
            // before.
            select[0] = k;
            select[1] = k / 256;
            select[2] = k / (256 * 256);
            scale = 1.0f / blend;
            offset = 0;
        }
        setlocalparamfv("depthfxselect", PARAMKIND_PIXEL, 6, select);
    }
    setlocalparamf("depthfxparams", PARAMKIND_VERTEX, 5, scale, offset, texscale, minblend);
    setlocalparamf("depthfxparams", PARAMKIND_PIXEL, 5, scale, offset, texscale, minblend);
}

void viewdepthfxtex()
{
    if(!depthfx || !depthfxtex.rendertexture) return;
    depthfxtex.debugview();
}
