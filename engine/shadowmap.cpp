// The projected shadow map: one orthographic, sheared map per frame, centred
// ahead of the camera and snapped to whole texels so it does not shimmer.
// On the shader path it holds depth in colour and may be blurred; on the
// fixed-function path it is a depth texture compared in hardware.
#include "engine.h"
#include "shadowmap.h"
#include <SDL.h>

// Draws the models around the camera into one shadow map and projects that map onto the world.
// rendershadowmap runs the render target, whose dorender computes the view and then lets the game
// draw; casters register through addshadowmapcaster meanwhile, growing the scissor box, the blur
// tiles and shadowmapmaxz. isshadowmapreceiver tests world geometry against those results, so it
// needs the caster pass to be over. pushshadowmap and popshadowmap bracket the drawing of
// receivers and use the matrix left by the same pass. ffpath decides nearly everywhere between a
// hardware depth comparison and depth kept as colour.
static const float SQRT2INV = 0.7071068f;

shadowmaptexture shadowmaptex;

// The z part is 1 wherever the direction is set, so x and y are the sideways drift per unit of
// height: the vector serves as a slope and is not of unit length.
vec shadowdir(0, SQRT2INV, 1), shadowfocus(0, 0, 0), shadowoffset(0, 0, 0);
float shadowmapmaxz = 0;
glmatrixf shadowmapmatrix;
bvec shadowmapambientcolor(0, 0, 0);

void cleanshadowmap() { shadowmaptex.releasegl(true); }

VARP(shadowmap, 0, 0, 1);
VARFP(shadowmapsize, 7, 9, 11, cleanshadowmap());
VARP(shadowmapradius, 64, 96, 256);
VAR(shadowmapheight, 0, 32, 128);
VARP(ffshadowmapdist, 128, 1024, 4096);
VARP(shadowmapdist, 128, 256, 512);
VARFP(fpshadowmap, 0, 0, 1, cleanshadowmap());
VARFP(shadowmapprecision, 0, 0, 1, cleanshadowmap());
// Values up to 255 mean a grey, larger ones a packed colour: 0x40 gives (64, 64, 64) and 0x102030
// gives (16, 32, 48). A pure blue therefore cannot be expressed.
HVARFR(shadowmapambient, 0, 0, 0xFFFFFF,
{
    if(shadowmapambient <= 255) shadowmapambientcolor = bvec(shadowmapambient, shadowmapambient, shadowmapambient);
    else shadowmapambientcolor = bvec((shadowmapambient >> 16) & 0xFF, (shadowmapambient >> 8) & 0xFF, shadowmapambient & 0xFF);
});
VARP(shadowmapintensity, 0, 40, 100);
VARP(blurshadowmap, 0, 1, 3);
VARP(blursmsigma, 1, 100, 200);
VAR(shadowmapcasters, 1, 0, 0);
// Zero asks for a guess from the map's entities, so the direction that angle 0 would name has to
// be written as 360.
VARFR(shadowmapangle, 0, 0, 360, { if(shadowmapangle) setshadowdir(shadowmapangle); else guessshadowdir(); });
VARP(shadowmapbias, 0, 5, 1024);
VARP(shadowmappeelbias, 0, 20, 1024);
VAR(smdepthpeel, 0, 1, 1);
VAR(smoothshadowmappeel, 1, 0, 0);
VAR(ffsmscissor, 0, 1, 1);
VAR(debugsm, 0, 0, 1);

static inline bool ffpath() { return renderpath == RENDERPATH_FIXEDFUNCTION; }

// the camera's level right and forward vectors, and the shadow direction in its frame
static vec levelright() { return vec(cosf(camera1->yaw * RAD), sinf(camera1->yaw * RAD), 0); }
static vec levelfwd() { return vec(-sinf(camera1->yaw * RAD), cosf(camera1->yaw * RAD), 0); }
// The z part can be the constant 1 because shadowdir.z is 1 and both level vectors are horizontal.
static vec camshadowdir() { return vec(levelright().dot(shadowdir), levelfwd().dot(shadowdir), 1); }

GLenum shadowmaptexture::attachment() const { return ffpath() ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT; }

const GLenum *shadowmaptexture::colorformats() const
{
    static const GLenum depthfmts[] = { GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32, GL_FALSE };
    static const GLenum rgbfmts[] = { GL_RGB, GL_RGB8, GL_FALSE };
    static const GLenum rgbafmts[] = { GL_RGBA16F_ARB, GL_RGBA16, GL_RGBA, GL_RGBA8, GL_FALSE };
    if(ffpath()) return depthfmts;
    if(!hasFBO) return rgbfmts;
    if(fpshadowmap && hasTF) return rgbafmts;
    // Both choices point into the same list: index 1 passes over the float format, index 2 the
    // 16-bit one as well.
    return &rgbafmts[shadowmapprecision ? 1 : 2];
}

bool shadowmaptexture::shadowcompare() const { return ffpath(); }
bool shadowmaptexture::swaptexs() const { return !ffpath(); }
bool shadowmaptexture::filter() const { return !ffpath() || hasNVPCF; }

bool shadowmaptexture::scissorrender(int &x, int &y, int &w, int &h)
{
    // Leaves two texels free along each edge, so that casters do not reach the border of the map.
    x = y = 2;
    w = viewwidth - 4;
    h = viewheight - 4;
    return true;
}

bool shadowmaptexture::scissorblur(int &x, int &y, int &w, int &h)
{
    // The box runs from -1 to 1 and is widened by twice the blur radius. With a view 512 wide, a
    // box from -0.5 to 0.5 and radius 2, x is 128 - 4 = 124 and the right edge 384 + 4 = 388, so w
    // is 264. With no casters w or h can be negative, which callers must test.
    int b = 2 * blurradius;
    x = max(2, int(floor((scissorbox[0] + 1) / 2 * viewwidth)) - b);
    y = max(2, int(floor((scissorbox[1] + 1) / 2 * viewheight)) - b);
    w = min(viewwidth - 2, int(ceil((scissorbox[2] + 1) / 2 * viewwidth)) + b) - x;
    h = min(viewheight - 2, int(ceil((scissorbox[3] + 1) / 2 * viewheight)) + b) - y;
    return true;
}

void shadowmaptexture::doclear()
{
    // Without framebuffer objects the map is drawn in the window's top right corner, and an
    // unlimited clear would wipe the rest of the window.
    bool limit = !hasFBO && rtscissor;
    if(limit)
    {
        glScissor(screen->w - viewwidth, screen->h - viewheight, viewwidth, viewheight);
        glEnable(GL_SCISSOR_TEST);
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_DEPTH_BUFFER_BIT | (ffpath() ? 0 : GL_COLOR_BUFFER_BIT));
    if(limit) glDisable(GL_SCISSOR_TEST);
}

// the camera's projection and model-view of the map; fills the focus, offset and matrix
static void shadowmapview(glmatrixf &proj, glmatrixf &mv)
{
    float R = shadowmapradius, h = shadowmapheight;
    bool ff = ffpath();
    int dist = ff ? ffshadowmapdist : shadowmapdist;
    if(ff) proj.ortho(-R, R, -R, R, 0, dist);
    else proj.ortho(-R, R, -R, R, -dist, dist);

    vec d = camshadowdir(), right = levelright(), fwd = levelfwd(), forward;
    vecfromyawpitch(camera1->yaw, camera1->pitch, 1, 0, forward);
    vec ahead = vec(forward.x, forward.y, 0).mul(R);
    const vec &cam = camera1->pos;
    int w = max(shadowmaptex.viewwidth, 1), ht = max(shadowmaptex.viewheight, 1);
    // Moves the map by less than a texel so that the camera's part of the position becomes a whole
    // number of texels. With radius 96 and a width of 512 a texel is 0.375; a position of 100.3
    // leaves 0.175 over, giving an offset of -0.175.
    shadowoffset.x = -fmodf(right.dot(cam) - cam.z * d.x, 2 * R / w);
    shadowoffset.y = -fmodf(fwd.dot(cam) - cam.z * d.y, 2 * R / ht);
    shadowoffset.z = 0;

    mv.identity();
    // Elements 8 and 9 are the z column, so height shifts x and y. A point moved along shadowdir
    // thus keeps its place in the map, which is what makes the projection follow the light.
    mv.v[8] = d.x;
    mv.v[9] = d.y;
    mv.translate(h * d.x + shadowoffset.x, h * d.y + shadowoffset.y + ahead.magnitude(), -h);
    mv.rotate((camera1->yaw + 180) * RAD, vec(0, 0, -1));
    mv.translate(vec(cam).neg());

    // The centre of the map at the top of its depth range. The caster and receiver tests measure
    // heights down from here, so it must be set before anything is drawn.
    shadowfocus = vec(cam).add(ahead).add(vec(shadowdir).mul(h)).add(vec(right).mul(shadowoffset.x)).add(vec(fwd).mul(shadowoffset.y));

    shadowmapmatrix.mul(proj, mv);
    loopi(4)
    {
        float *col = &shadowmapmatrix.v[4 * i], w4 = col[3];
        // Takes clip coordinates from -1..1 to texture coordinates 0..1.
        col[0] = (col[0] + w4) / 2;
        col[1] = (col[1] + w4) / 2;
        // The shader path turns depth round so that it grows with height: with bias 5 and distance
        // 256 it is 1 - 5/256, about 0.98, at the focus and falls to about -0.02 at the bottom.
        col[2] = ff ? (col[2] + w4) / 2 : (1 - shadowmapbias / float(dist)) * w4 - col[2];
    }
}

bool shadowmaptexture::dorender()
{
    glmatrixf proj, mv;
    shadowmapview(proj, mv);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(proj.v);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(mv.v);

    bool ff = ffpath();
    glColor3f(0, 0, 0);
    glDisable(GL_TEXTURE_2D);
    if(ff) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    else
    {
        float dist = shadowmapdist, bias = shadowmapbias;
        // The same scale as the depth row of shadowmapmatrix. The peel bias lowers the stored
        // depth further: with 5, 20 and 256 the constant is 1 - 25/256, about 0.90.
        setenvparamf("shadowmapbias", PARAMKIND_VERTEX, 0, -bias / dist, 1 - (bias + (smoothshadowmappeel ? 0 : shadowmappeelbias)) / dist);
    }

    shadowmapcasters = 0;
    shadowmapping = true;
    // Starts at the bottom of the range so that the first caster raises it.
    shadowmapmaxz = shadowfocus.z - shadowmapdist;
    rendergame(false);
    shadowmapping = false;
    // A caster may reach above the top of the map while part of it lies inside, hence the upper
    // limit.
    shadowmapmaxz = min(shadowmapmaxz, shadowfocus.z);

    glEnable(GL_TEXTURE_2D);
    if(ff) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    else if(shadowmapcasters && smdepthpeel)
    {
        int sx, sy, sw, sh;
        bool scissoring = rtscissor && scissorblur(sx, sy, sw, sh);
        // An empty box skips the receivers altogether; a negative width or height is an error for
        // glScissor.
        if(!scissoring || (sw > 0 && sh > 0))
        {
            if(scissoring)
            {
                if(!hasFBO) { sx += screen->w - viewwidth; sy += screen->h - viewheight; }
                glScissor(sx, sy, sw, sh);
                glEnable(GL_SCISSOR_TEST);
            }
            rendershadowmapreceivers();
            if(scissoring) glDisable(GL_SCISSOR_TEST);
        }
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return shadowmapcasters > 0;
}

void rendershadowmap()
{
    if(!shadowmap || (ffpath() && (!hasSGIDT || !hasSGISH))) return;
    // a depth texture on one path, colour on the other: a target of the other path is made again
    static bool madeff = false;
    if(shadowmaptex.rendertexture && madeff != ffpath()) cleanshadowmap();
    madeff = ffpath();
    glDisable(GL_FOG);
    // the target restores the window's viewport; a pass drawing a smaller view keeps its own
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    int size = 1 << shadowmapsize;
    shadowmaptex.render(size, size, ffpath() ? 0 : blurshadowmap, blursmsigma / 100.0f);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glEnable(GL_FOG);
}

// A coarse test in world axes, against the map's centre slid along the shadow direction to the
// height of the object. With the default slope an object 100 below the focus is compared with a
// centre 70.7 further back in y. addshadowmapcaster tests more closely in map axes.
bool isshadowmapcaster(const vec &o, float rad)
{
    if(!shadowmapping) return false;
    if(shadowfocus.z - shadowmapdist >= o.z + rad || shadowfocus.z <= o.z - rad) return false;
    float R = shadowmapradius, margin = R + SQRT2INV * rad;
    float cx = shadowfocus.x + shadowdir.x * (o.z - shadowfocus.z), cy = shadowfocus.y + shadowdir.y * (o.z - shadowfocus.z);
    if(cx - margin >= o.x + rad || o.x - rad >= cx + margin) return false;
    if(cy - margin >= o.y + rad || o.y - rad >= cy + margin) return false;
    return true;
}

void calcshadowmapbb(const vec &o, float xyrad, float zrad, float &x1, float &y1, float &x2, float &y2)
{
    float R = shadowmapradius;
    vec d = camshadowdir(), rel = vec(o).sub(camera1->pos);
    // Repeats the model-view of shadowmapview by hand, so the two must change together.
    // shadowmapheight does not appear because its shift and the shear at that height cancel, and R
    // * cos(pitch) is the distance the map lies ahead. Results are in map units, with -1 to 1
    // inside.
    float a = -(camera1->yaw + 180) * RAD, c = cosf(a), s = sinf(a);
    vec r(rel.x * c - rel.y * s, rel.x * s + rel.y * c, rel.z);
    float sx = d.x * r.z + shadowoffset.x + r.x,
          sy = d.y * r.z + R * cosf(camera1->pitch * RAD) + shadowoffset.y + r.y;
    float dx = d.x * zrad, dy = d.y * zrad;
    x1 = (min(sx - dx, sx + dx) - xyrad) / R;
    x2 = (max(sx - dx, sx + dx) + xyrad) / R;
    y1 = (min(sy - dy, sy + dy) - xyrad) / R;
    y2 = (max(sy - dy, sy + dy) + xyrad) / R;
}

bool addshadowmapcaster(const vec &o, float xyrad, float zrad)
{
    if(shadowfocus.z - shadowmapdist >= o.z + zrad || shadowfocus.z <= o.z - zrad) return false;
    // Raised before the sideways test, so the height may come from an object that is then turned
    // away; receivers are merely tested more generously.
    shadowmapmaxz = max(shadowmapmaxz, o.z + zrad);
    float x1, y1, x2, y2;
    calcshadowmapbb(o, xyrad, zrad, x1, y1, x2, y2);
    if(x1 >= 1 || y1 >= 1 || x2 <= -1 || y2 <= -1) return false;
    shadowmaptex.extendscissor(x1, y1, x2, y2);
    shadowmaptex.markblurtiles(x1, y1, x2, y2, 2);
    shadowmapcasters++;
    return true;
}

bool isshadowmapreceiver(vtxarray *va)
{
    if(!shadowmap || !shadowmapcasters) return false;
    const ivec &bbmin = va->geommin, &bbmax = va->geommax;
    // Geometry that starts at or above the highest caster has nothing over it to throw a shadow.
    if(shadowfocus.z - shadowmapdist >= bbmax.z || bbmin.z >= shadowmapmaxz) return false;
    // Half the diagonal of a square with the longer side, so the circle covers the box at any
    // camera yaw: a side of 64 gives about 45.3.
    float xyrad = SQRT2INV * max(bbmax.x - bbmin.x, bbmax.y - bbmin.y), zrad = (bbmax.z - bbmin.z) / 2.0f;
    if(xyrad <= 0 || zrad < 0) return false;
    vec centre = vec(bbmin).add(vec(bbmax)).mul(0.5f);
    float x1, y1, x2, y2;
    calcshadowmapbb(centre, xyrad, zrad, x1, y1, x2, y2);
    const rendertarget &t = shadowmaptex;
    // Blur spreads shadows past the casters' box, so the box is widened by 2 * radius + 2 texels
    // in map units: radius 2 at width 512 gives 12/512, about 0.023.
    float mx = (2 * t.blurradius + 2) * 2.0f / max(t.viewwidth, 1), my = (2 * t.blurradius + 2) * 2.0f / max(t.viewheight, 1);
    if(x1 - mx >= t.scissorbox[2] || y1 - my >= t.scissorbox[3] || x2 + mx <= t.scissorbox[0] || y2 + my <= t.scissorbox[1]) return false;
    if(!blurtile) return true;
    int tx1 = clamp(int((x1 + 1) / 2 * BLURTILES), 0, BLURTILES - 1), tx2 = clamp(int((x2 + 1) / 2 * BLURTILES), 0, BLURTILES - 1),
        ty1 = clamp(int((y1 + 1) / 2 * BLURTILES), 0, BLURTILES - 1), ty2 = clamp(int((y2 + 1) / 2 * BLURTILES), 0, BLURTILES - 1);
    // The right shift drops the columns after tx2 and the left shift those before tx1, so tiles 2
    // to 5 leave bits 2 to 5.
    uint mask = (BLURTILEMASK >> (BLURTILES - (tx2 + 1))) & (BLURTILEMASK << tx1);
    for(int y = ty1; y <= ty2; y++) if(t.blurtilemask[y] & mask) return true;
    return false;
}

// the shadow colour: the setting, or derived from the map's ambient and sky light
static void shadowmapambientparam()
{
    float v[3];
    if(shadowmapambient) loopk(3) v[k] = shadowmapambientcolor[k] / 255.0f;
    else
    {
        bool sky = skylightcolor.x || skylightcolor.y || skylightcolor.z;
        loopk(3)
        {
            // Ambient 20 without sky light gives 40, and with sky light 80 it gives 8 + 48 = 56.
            // Results under 25 are raised so that shadows do not turn fully black.
            float amb = ambientcolor[k], c = sky ? 0.4f * amb + 0.6f * max(float(skylightcolor[k]), amb) : 2 * amb;
            v[k] = c < 25 ? 25 / 255.0f : c / 255.0f;
        }
    }
    setenvparamf("shadowmapambient", PARAMKIND_PIXEL, 7, v[0], v[1], v[2], 0);
}

// the screen box of the casters' volume, for scissoring the fixed-function receivers
static bool ffscissorbox(float &sx1, float &sy1, float &sx2, float &sy2)
{
    int tx, ty, tw, th;
    shadowmaptex.scissorblur(tx, ty, tw, th);
    float R = shadowmapradius, dist = ffshadowmapdist;
    int w = max(shadowmaptex.viewwidth, 1), h = max(shadowmaptex.viewheight, 1);
    vec back = vec(levelfwd()).neg().mul(2 * R / h), left = vec(levelright()).neg().mul(2 * R / w);
    // Rebuilds the blurred texel box in world space at the bottom of the range and carries it
    // along the shadow direction up to the highest caster.
    vec base = vec(shadowfocus).sub(vec(shadowdir).mul(dist)).add(vec(back).mul(ty - h / 2.0f)).add(vec(left).mul(tx - w / 2.0f)),
        top = vec(base).add(vec(shadowdir).mul(shadowmapmaxz - (shadowfocus.z - dist)));
    vec corners[8];
    loopi(8)
    {
        vec &c = corners[i];
        c = i & 4 ? top : base;
        if(i & 1) c.add(vec(left).mul(tw));
        if(i & 2) c.add(vec(back).mul(th));
        if(reflecting) c.z = 2 * reflectz - c.z;
    }
    vec4 proj[8];
    loopi(8) mvpmatrix.transform(corners[i], proj[i]);
    sx1 = sy1 = 1;
    sx2 = sy2 = -1;
    auto extend = [&](const vec4 &p)
    {
        float x = p.x / p.w, y = p.y / p.w;
        sx1 = min(sx1, x); sy1 = min(sy1, y);
        sx2 = max(sx2, x); sy2 = max(sy2, y);
    };
    // in front of the near plane: z > -w
    loopi(8)
    {
        const vec4 &p = proj[i];
        if(p.z > -p.w) { extend(p); continue; }
        // Flipping one bit of the corner number gives the corner at the other end of an edge. A
        // corner behind the near plane is replaced by the points where its edges cross z = -w,
        // since dividing by its own w would throw it across the screen.
        loopk(3)
        {
            const vec4 &q = proj[i ^ (1 << k)];
            if(q.z <= -q.w) continue;
            float t = (p.z + p.w) / ((p.z + p.w) - (q.z + q.w));
            extend(vec4(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t, p.w + (q.w - p.w) * t));
        }
    }
    sx1 = max(sx1, -1.0f); sy1 = max(sy1, -1.0f);
    sx2 = min(sx2, 1.0f); sy2 = min(sy2, 1.0f);
    return sx1 < sx2 && sy1 < sy2;
}

void pushshadowmap()
{
    if(!shadowmap || !shadowmaptex.rendertexture) return;
    if(!ffpath())
    {
        glActiveTexture_(GL_TEXTURE7_ARB);
        glBindTexture(GL_TEXTURE_2D, shadowmaptex.rendertexture);
        glActiveTexture_(GL_TEXTURE2_ARB);
        glMatrixMode(GL_TEXTURE);
        // The matrix travels in the texture matrix of unit 2 and the map sits on unit 7; unit 0
        // and the model-view mode are restored for the code that follows.
        glLoadMatrixf(shadowmapmatrix.v);
        glMatrixMode(GL_MODELVIEW);
        glActiveTexture_(GL_TEXTURE0_ARB);
        shadowmapambientparam();
        return;
    }
    glBindTexture(GL_TEXTURE_2D, shadowmaptex.rendertexture);
    const GLenum coords[3] = { GL_S, GL_T, GL_R }, gens[3] = { GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R };
    loopk(3)
    {
        vec4 row = shadowmapmatrix.getrow(k);
        glTexGeni(coords[k], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        // Each row becomes a plane evaluated on object positions, so receivers need no texture
        // coordinates of their own; q stays at the 1 set below.
        glTexGenfv(coords[k], GL_OBJECT_PLANE, row.v);
        glEnable(gens[k]);
    }
    glTexCoord4f(0, 0, 0, 1);
    float grey = shadowmapintensity / 100.0f;
    glColor3f(grey, grey, grey);
    float sx1, sy1, sx2, sy2;
    if(ffsmscissor && ffscissorbox(sx1, sy1, sx2, sy2)) pushscissor(sx1, sy1, sx2, sy2);
}

void popshadowmap()
{
    if(!shadowmap || !shadowmaptex.rendertexture || !ffpath()) return;
    // Reached under the same tests as the push, so the settings and the target must not change
    // between the two.
    popscissor();
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
}

void setshadowdir(int angle)
{
    // Angle 0 gives (0, 0.707, 1), the default, and 90 gives (-0.707, 0, 1).
    float a = angle * RAD, c = cosf(a), s = sinf(a);
    shadowdir = vec(-s * SQRT2INV, c * SQRT2INV, 1);
}

void guessshadowdir()
{
    // An explicit angle wins. Otherwise the slope leads from the average caster towards the
    // average light with a zero attr1; with either group empty, or both averages on one spot, the
    // old direction stays.
    if(shadowmapangle) return;
    vec lightpos(0, 0, 0), casterpos(0, 0, 0);
    int numlights = 0, numcasters = 0;
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length())
    {
        const extentity &e = *ents[i];
        if(e.type == ET_LIGHT) { if(!e.attr1) { lightpos.add(e.o); numlights++; } }
        else if(e.type == ET_MAPMODEL || e.type >= ET_GAMESPECIFIC) { casterpos.add(e.o); numcasters++; }
    }
    if(!numlights || !numcasters) return;
    lightpos.div(numlights);
    casterpos.div(numcasters);
    vec dir(lightpos.x - casterpos.x, lightpos.y - casterpos.y, 0);
    if(dir.iszero()) return;
    dir.normalize();
    shadowdir = vec(SQRT2INV * dir.x, SQRT2INV * dir.y, 1);
}

// the casters' box in red, and each merged run of marked blur tiles blue
void shadowmaptexture::dodebug(int w, int h)
{
    glDisable(GL_TEXTURE_2D);
    if(!ffpath()) notextureshader->set();
    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    auto box = [&](float x1, float y1, float x2, float y2, GLenum mode)
    {
        varray::begin(mode);
        varray::attrib<float>(x1, y1);
        varray::attrib<float>(x2, y1);
        varray::attrib<float>(x2, y2);
        varray::attrib<float>(x1, y2);
        xtraverts += varray::end();
    };
    // map y grows upwards, the HUD's downwards
    auto sx = [&](float x) { return (x + 1) / 2 * w; };
    auto sy = [&](float y) { return (1 - (y + 1) / 2) * h; };
    if(scissorbox[0] < scissorbox[2] && scissorbox[1] < scissorbox[3])
    {
        glColor3f(1, 0, 0);
        box(sx(scissorbox[0]), sy(scissorbox[1]), sx(scissorbox[2]), sy(scissorbox[3]), GL_LINE_LOOP);
    }
    // A copy, because merged tiles are cleared while drawing, and one row longer so that the row
    // after the last can be read.
    uint tiles[BLURTILES + 1];
    memcpy(tiles, blurtilemask, sizeof(tiles));
    glColor3f(0, 0, 1);
    for(int y = 0; y < BLURTILES; y++)
    {
        uint mask = tiles[y];
        int x = 0;
        while(mask)
        {
            while(!(mask & 1)) { mask >>= 1; x++; }
            int xstart = x;
            do { mask >>= 1; x++; } while(mask & 1);
            uint strip = (BLURTILEMASK >> (BLURTILES - x)) & (BLURTILEMASK << xstart);
            int yend = y;
            // Takes in the following rows that hold the whole run and clears it there, so no tile
            // is drawn twice.
            while(yend < BLURTILES && (tiles[yend + 1] & strip) == strip) { tiles[yend + 1] &= ~strip; yend++; }
            float x1 = xstart * 2.0f / BLURTILES - 1, x2 = x * 2.0f / BLURTILES - 1,
                  y1 = y * 2.0f / BLURTILES - 1, y2 = (yend + 1) * 2.0f / BLURTILES - 1;
            // Writing blue alone keeps the map visible under the filled tiles.
            glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE);
            box(sx(x1), sy(y1), sx(x2), sy(y2), GL_QUADS);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            box(sx(x1), sy(y1), sx(x2), sy(y2), GL_LINE_LOOP);
        }
    }
    varray::disable();
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
}

void viewshadowmap()
{
    if(!shadowmaptex.rendertexture) return;
    shadowmaptex.debugview();
}
