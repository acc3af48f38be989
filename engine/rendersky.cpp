// The sky around the camera at infinity: the sky box, the cloud box, the
// cloud layer and the fog dome, drawn only where sky geometry can show.
#include "engine.h"
#include "rendersky.h"
#include <stdlib.h>
#include <stddef.h>
#include <stdint.h>

// The slots follow cubemapsides, the order draw_envbox indexes them in: -x, +x, -y, +y, bottom,
// top. A slot that is still null is drawn with notexture.
Texture *sky[6] = { 0, 0, 0, 0, 0, 0 }, *clouds[6] = { 0, 0, 0, 0, 0, 0 }, *cloudoverlay = NULL;

// Each side is tried as a jpg and then as a png. A side found as neither keeps notexture in its
// slot, and the loop goes on to the others.
void loadsky(const char *basename, Texture *tex[6])
{
    loopi(6)
    {
        const char *side = cubemapsides[i].name;
        fixedstring name;
        copystring(name, makerelpath("packages", basename));
        fixedstring file;
        formatstring(file, "%s_%s.jpg", name, side);
        tex[i] = textureload(file, 3, true, false);
        if(tex[i] == notexture)
        {
            size_t len = strlen(file);
            // The name ends in "jpg", so len - 3 is where the extension starts, and the size of 4
            // covers three letters and the terminator.
            copystring(file + len - 3, "png", 4);
            tex[i] = textureload(file, 3, true, false);
            if(tex[i] == notexture) conoutf(CONMSG_ERROR, "could not load sky texture packages/%s_%s", basename, side);
        }
    }
}

// Falls back from jpg to png as loadsky does. The caller gets notexture when both fail, so the
// layer is still drawn, with that texture.
Texture *loadskyoverlay(const char *basename)
{
    fixedstring file;
    formatstring(file, "%s.jpg", makerelpath("packages", basename));
    Texture *t = textureload(file, 0, true, false);
    if(t == notexture)
    {
        size_t len = strlen(file);
        copystring(file + len - 3, "png", 4);
        t = textureload(file, 0, true, false);
        if(t == notexture) conoutf(CONMSG_ERROR, "could not load sky overlay texture packages/%s", basename);
    }
    return t;
}

// Clearing the name loads nothing and leaves the earlier textures in sky. The box is drawn whether
// or not a name is set, unlike the cloud box and cloud layer, which need one.
SVARFR(skybox, "", { if(skybox[0]) loadsky(skybox, sky); });
HVARR(skyboxcolour, 0, 0xFFFFFF, 0xFFFFFF);
// Spins are degrees per second and yaws are degrees: drawskybox adds lastmillis * spin / 1000 to
// the yaw, so a spin of 90 makes a quarter turn each second.
VARR(spinsky, -720, 0, 720);
VARR(yawsky, 0, 0, 360);
SVARFR(cloudbox, "", { if(cloudbox[0]) loadsky(cloudbox, clouds); });
HVARR(cloudboxcolour, 0, 0xFFFFFF, 0xFFFFFF);
FVARR(cloudboxalpha, 0, 1, 1);
VARR(spinclouds, -720, 0, 720);
VARR(yawclouds, 0, 0, 360);
// Lower edge of the cloud box as a fraction of its height, used only when no other clip applies.
// At 0.5 the clouds start level with the camera.
FVARR(cloudclip, 0, 0.5f, 1);
SVARFR(cloudlayer, "", { if(cloudlayer[0]) cloudoverlay = loadskyoverlay(cloudlayer); });
FVARR(cloudscrollx, -16, 0, 16);
FVARR(cloudscrolly, -16, 0, 16);
FVARR(cloudscale, 0.001f, 1, 64);
VARR(spincloudlayer, -720, 0, 720);
VARR(yawcloudlayer, 0, 0, 360);
FVARR(cloudheight, -1, 0.2f, 1);
FVARR(cloudfade, 0, 0.2f, 1);
FVARR(cloudalpha, 0, 1, 1);
VARR(cloudsubdiv, 4, 16, 64);
HVARR(cloudcolour, 0, 0xFFFFFF, 0xFFFFFF);
VARNR(skytexture, useskytexture, 0, 1, 1);
VARP(sparklyfix, 0, 0, 1);
VAR(showsky, 0, 1, 1);
VAR(clipsky, 0, 1, 1);
VAR(clampsky, 0, 1, 1);

// ---- the fog dome ------------------------------------------------------------

FVARR(fogdomeheight, -1, -0.5f, 1);
// Opacity at the top of the dome, while fogdomemax is that of the rim and the cap. A minimum above
// the maximum is lowered to it when the mesh is built, and a maximum of 0 turns the dome off.
FVARR(fogdomemin, 0, 0, 1);
FVARR(fogdomemax, 0, 0, 1);
VARR(fogdomecap, 0, 1, 1);
// Height on the unit sphere at which the dome is cut open. 1 keeps it closed to the top, 0 leaves
// no dome surface, just the cap if there is one.
FVARR(fogdomeclip, 0, 1, 1);
static bvec fogdomecolor(0, 0, 0);
// The value 0 is not drawn as black: drawfogdome takes it to mean fogcolor.
HVARFR(fogdomecolour, 0, 0, 0xFFFFFF,
{
    fogdomecolor = bvec((fogdomecolour >> 16) & 0xFF, (fogdomecolour >> 8) & 0xFF, fogdomecolour & 0xFF);
});
VARR(fogdomeclouds, 0, 1, 1);

// The colour and opacity are stored in each vertex, so changing either means building the mesh
// again. drawfogdome finds the fields with offsetof and steps by the size of the struct.
struct domevert
{
    vec pos;
    uchar color[4];

    domevert() {}
    domevert(const vec &pos, const bvec &fcolor, float alpha) : pos(pos)
    {
        memcpy(color, fcolor.v, 3);
        color[3] = uchar(alpha);
    }
    // Makes the midpoint of an edge, pushed out onto the unit sphere. Opacity follows the height
    // of the new point, not the halfway mark: between a top of 0 at z 1 and a rim of 255 at z 0
    // the point lands at z 0.707 and gets 74. Ends of equal height would divide by zero, so there
    // the first end's opacity is kept.
    domevert(const domevert &v0, const domevert &v1) : pos(vec(v0.pos).add(v1.pos).normalize())
    {
        memcpy(color, v0.color, 4);
        if(v0.pos.z != v1.pos.z)
            color[3] = uchar(v0.color[3] + (v1.color[3] - v0.color[3]) * (pos.z - v0.pos.z) / (v1.pos.z - v0.pos.z));
    }
};

// With vertex buffers these two are emptied after the upload, so drawing must rely on the counts
// below and not on their lengths.
static vector<domevert> domeverts;
static vector<ushort> domeindices;
static int domenumverts = 0, domenumindices = 0, domecapindices = 0, domebuilds = 0;
static GLuint domevbuf = 0, domeebuf = 0;
static bvec domecolor(0, 0, 0);
// The settings of the last build, compared by drawfogdome to decide on a new one. A cap size of -1
// means no cap.
static float domeminalpha = 0, domemaxalpha = 0, domecapsize = -1, domeclipz = 1;

static void genface(int depth, int i1, int i2, int i3);
static void subdivide(int depth, int face);

// Splits the triangle stored at index face into four. The middle one overwrites it in place and
// the three corner ones are appended through genface, which carries on with the remaining depth.
// The triangle is passed as a position, not a pointer, because the array grows during the
// recursion.
static void subdivide(int depth, int face)
{
    if(depth-- <= 0) return;
    int i0 = domeindices[face], i1 = domeindices[face + 1], i2 = domeindices[face + 2];
    int m1 = domeverts.length(), m2 = m1 + 1, m3 = m1 + 2;
    domeverts.add(domevert(domeverts[i2], domeverts[i1]));
    domeverts.add(domevert(domeverts[i1], domeverts[i0]));
    domeverts.add(domevert(domeverts[i0], domeverts[i2]));
    domeindices[face] = ushort(m3);
    domeindices[face + 1] = ushort(m2);
    domeindices[face + 2] = ushort(m1);
    subdivide(depth, face);
    genface(depth, m3, m1, i2);
    genface(depth, m1, m2, i1);
    genface(depth, m2, m3, i0);
}

// Appends a triangle and splits it depth times, giving 4 to the power of depth triangles. Depth 2
// gives 16 triangles, or 48 indices, and 15 new vertices, as midpoints are not shared between
// neighbours.
static void genface(int depth, int i1, int i2, int i3)
{
    int face = domeindices.length();
    domeindices.add(ushort(i1));
    domeindices.add(ushort(i2));
    domeindices.add(ushort(i3));
    subdivide(depth, face);
}

// Orders rim vertices by angle without trigonometry: first those with y below 0 by rising x, then
// the rest by falling x. That runs once round the circle from x = -1. It looks the indices up in
// domeverts, so the vertices must still be there while sorting.
int sortdomecap(const ushort *x, const ushort *y)
{
    const vec &xv = domeverts[*x].pos, &yv = domeverts[*y].pos;
    if(xv.y < 0)
    {
        if(yv.y >= 0 || xv.x < yv.x) return -1;
        return xv.x > yv.x ? 1 : 0;
    }
    if(yv.y < 0 || xv.x < yv.x) return 1;
    return xv.x > yv.x ? -1 : 0;
}

static int domecapcmp(const void *a, const void *b) { return sortdomecap((const ushort *)a, (const ushort *)b); }

static void freedomearrays()
{
    domeverts.setsize(0);
    domeindices.setsize(0);
}

// Builds the mesh on the unit sphere with the rim at z = 0, leaving size and position to the
// matrix in drawfogdome. Dome triangles come first and cap triangles after them, so that one index
// range draws either the dome alone or both.
static void initdome(const bvec &color, float minalpha, float maxalpha, float capsize, float clipz)
{
    freedomearrays();
    domenumverts = domenumindices = domecapindices = 0;
    domebuilds++;
    // These are the sizes of the closed dome: 17 starting vertices plus 16 faces of 15 make 257,
    // and the cap centre makes 258. The faces need 16 * 48 = 768 indices, and a cap over 64 rim
    // points adds 192. The other two shapes need no more than this.
    domeverts.reserve(capsize >= 0 ? 258 : 257);
    domeindices.reserve(capsize >= 0 ? 960 : 768);
    if(clipz >= 1)
    {
        domeverts.add(domevert(vec(0, 0, 1), color, minalpha));
        loopi(16)
        {
            float theta = 2 * M_PI * i / 16;
            domeverts.add(domevert(vec(cosf(theta), sinf(theta), 0), color, maxalpha));
        }
        loopi(15) genface(2, i + 2, i + 1, 0);
        // Closes the fan from vertex 16 back to vertex 1, which the loop cannot reach by counting
        // up.
        genface(2, 1, 16, 0);
    }
    else if(clipz <= 0)
    {
        // With the dome cut away entirely only rim points are made. There are 64, as many as the
        // subdivided shapes end up with, so the cap has the same outline.
        loopi(64)
        {
            float theta = 2 * M_PI * i / 64;
            domeverts.add(domevert(vec(cosf(theta), sinf(theta), 0), color, maxalpha));
        }
    }
    else
    {
        // Radius of the sphere at the cut: a clip of 0.6 gives 0.8, which keeps the upper ring on
        // the unit sphere.
        float r = sqrtf(1 - clipz * clipz);
        loopi(16)
        {
            float c = cosf(2 * M_PI * i / 16), s = sinf(2 * M_PI * i / 16);
            domeverts.add(domevert(vec(r * c, r * s, clipz), color, minalpha));
            domeverts.add(domevert(vec(c, s, 0), color, maxalpha));
            // The rim point half a step further on, found by turning (c, s) by 11.25 degrees. Each
            // of the 16 segments thus has one upper and two lower vertices, joined by three
            // triangles below.
            domeverts.add(domevert(vec(c * 0.98078525f - s * 0.19509032f, s * 0.98078525f + c * 0.19509032f, 0), color, maxalpha));
        }
        loopi(16)
        {
            int t = 3 * i, u = 3 * ((i + 1) % 16);
            genface(1, t + 2, t + 1, t);
            genface(1, u, t + 2, t);
            genface(1, u, u + 1, t + 2);
        }
    }
    domenumverts = domeverts.length();
    domenumindices = domeindices.length();

    if(capsize >= 0)
    {
        vector<ushort> rim;
        // An exact test works because rim points are created with z 0 and the midpoint of two such
        // points stays at 0. The centre is added only afterwards, since with a cap size of 0 it
        // would pass this test too.
        loopi(domenumverts) if(domeverts[i].pos.z == 0) rim.add(ushort(i));
        int centre = domeverts.length();
        domeverts.add(domevert(vec(0, 0, -capsize), color, maxalpha));
        domenumverts = domeverts.length();
        qsort(rim.getbuf(), rim.length(), sizeof(ushort), domecapcmp);
        loopi(rim.length())
        {
            domeindices.add(rim[i]);
            domeindices.add(rim[(i + 1) % rim.length()]);
            domeindices.add(ushort(centre));
        }
        domecapindices = 3 * rim.length();
    }

    // Without buffer support the arrays stay filled, because drawfogdome then reads straight from
    // them.
    if(hasVBO)
    {
        if(!domevbuf) glGenBuffers_(1, &domevbuf);
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, domevbuf);
        glBufferData_(GL_ARRAY_BUFFER_ARB, domeverts.length() * sizeof(domevert), domeverts.getbuf(), GL_STATIC_DRAW_ARB);
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
        if(!domeebuf) glGenBuffers_(1, &domeebuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, domeebuf);
        glBufferData_(GL_ELEMENT_ARRAY_BUFFER_ARB, domeindices.length() * sizeof(ushort), domeindices.getbuf(), GL_STATIC_DRAW_ARB);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        freedomearrays();
    }
}

static inline void bindshaderif(Shader *s) { if(renderpath != RENDERPATH_FIXEDFUNCTION && s) s->set(); }

// the base view turned by the camera and a yaw of its own, z mirrored in a reflection
static void skymatrix(float yaw)
{
    // Pushes a matrix that the caller has to pop after drawing. The camera's position is not
    // applied, which keeps the sky centred on the viewer however far it moves.
    glPushMatrix();
    glLoadMatrixf(viewmatrix.v);
    glRotatef(camera1->roll, 0, 1, 0);
    glRotatef(camera1->pitch, -1, 0, 0);
    glRotatef(yaw, 0, 0, -1);
    if(reflecting) glScalef(1, 1, -1);
}

// Rebuilds the mesh if a setting has changed, then draws it blended. It leaves blending off,
// texturing on and notextureshader bound, so a caller that goes on to draw textured geometry must
// set its shader again.
void drawfogdome(int farplane)
{
    bindshaderif(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    skymatrix(camera1->yaw);
    // Puts the rim at farplane * fogdomeheight / 2 and stretches the dome so that its top is
    // always at farplane / 2. With a height of -0.5 the rim is at -farplane / 4 and the dome is
    // 0.75 * farplane tall.
    glTranslatef(0, 0, farplane * fogdomeheight * 0.5f);
    glScalef(farplane / 2, farplane / 2, (0.5f - 0.5f * fogdomeheight) * farplane);

    // Chosen so that the cap centre lands at -farplane / 2 after the scaling: a height of -0.5
    // gives 0.5 / 1.5, a third of 0.75 * farplane below the rim. A height of 1 would divide by
    // zero, so it gets no cap.
    float capsize = fogdomecap && fogdomeheight < 1 ? (fogdomeheight + 1) / (1 - fogdomeheight) : -1;
    bvec color = fogdomecolour ? fogdomecolor : fogcolor;
    // The raw fogdomemin is remembered, not the value limited by fogdomemax. Storing the limited
    // one would rebuild the mesh on each draw while the minimum is above the maximum. A vertex
    // count of 0, as cleanupsky leaves it, also forces a build.
    if(!domenumverts || domecolor != color || domeminalpha != fogdomemin || domemaxalpha != fogdomemax ||
       domecapsize != capsize || domeclipz != fogdomeclip)
    {
        initdome(color, min(fogdomemin, fogdomemax) * 255, fogdomemax * 255, capsize, fogdomeclip);
        domecolor = color;
        domeminalpha = fogdomemin;
        domemaxalpha = fogdomemax;
        domecapsize = capsize;
        domeclipz = fogdomeclip;
    }

    // with buffers bound the pointers are offsets into them
    uintptr_t verts = uintptr_t(domeverts.getbuf()), indices = uintptr_t(domeindices.getbuf());
    if(hasVBO)
    {
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, domevbuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, domeebuf);
        verts = indices = 0;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(domevert), (const GLvoid *)(verts + offsetof(domevert, pos)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(domevert), (const GLvoid *)(verts + offsetof(domevert, color)));
    int count = domenumindices + domecapindices * fogdomecap;
    if(hasDRE) glDrawRangeElements_(GL_TRIANGLES, 0, domenumverts - 1, count, GL_UNSIGNED_SHORT, (const GLvoid *)indices);
    else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, (const GLvoid *)indices);
    xtraverts += domenumverts;
    glde++;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if(hasVBO)
    {
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }

    glPopMatrix();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

// Zeroing the buffer names makes initdome generate new ones, and zeroing the counts makes the next
// drawfogdome call it.
void cleanupsky()
{
    if(domevbuf) { glDeleteBuffers_(1, &domevbuf); domevbuf = 0; }
    if(domeebuf) { glDeleteBuffers_(1, &domeebuf); domeebuf = 0; }
    domenumverts = domenumindices = domecapindices = 0;
    freedomearrays();
}

fogdomeinfo fogdomemesh()
{
    fogdomeinfo info;
    info.numverts = domenumverts;
    info.numindices = domenumindices;
    info.capindices = domecapindices;
    info.builds = domebuilds;
    info.vbuf = domevbuf;
    info.ebuf = domeebuf;
    return info;
}

// ---- the boxes and the cloud layer ---------------------------------------------

static void draw_envbox_face(float s0, float t0, int x0, int y0, int z0,
                             float s1, float t1, int x1, int y1, int z1,
                             float s2, float t2, int x2, int y2, int z2,
                             float s3, float t3, int x3, int y3, int z3,
                             Texture *tex)
{
    glBindTexture(GL_TEXTURE_2D, (tex ? tex : notexture)->id);
    glBegin(GL_TRIANGLE_STRIP);
    // The corners arrive in order round the quad, so the strip takes them as 3, 2, 0, 1. Its two
    // triangles then share the diagonal from 0 to 2 and fill the quad.
    glTexCoord2f(s3, t3); glVertex3f(x3, y3, z3);
    glTexCoord2f(s2, t2); glVertex3f(x2, y2, z2);
    glTexCoord2f(s0, t0); glVertex3f(x0, y0, z0);
    glTexCoord2f(s1, t1); glVertex3f(x1, y1, z1);
    glEnd();
    xtraverts += 4;
}

// zclip and zclipmax are fractions of the box height, 0 at the bottom and 1 at the top, and an
// empty range draws nothing. Bits 0 to 3 of faces are the sides -x, +x, -y and +y, bit 4 is the
// bottom and bit 5 the top.
void draw_envbox(int w, float zclip, float zclipmax, int faces, Texture **tex)
{
    if(zclip >= zclipmax) return;
    // The texture is cut along with the side, not squeezed into it. With w = 100 and zclip = 0.25
    // the side starts at z = -50 and its texture at 0.75.
    float vclip = 1 - zclip, vclipmax = 1 - zclipmax;
    int z1 = int(ceilf(2 * w * (zclip - 0.5f))), z2 = int(ceilf(2 * w * (zclipmax - 0.5f)));

    if(faces & 0x01)
        draw_envbox_face(0.0f, vclipmax, -w, -w, z2,
                         1.0f, vclipmax, -w,  w, z2,
                         1.0f, vclip,    -w,  w, z1,
                         0.0f, vclip,    -w, -w, z1, tex[0]);
    if(faces & 0x02)
        draw_envbox_face(1.0f, vclip,     w, -w, z1,
                         0.0f, vclip,     w,  w, z1,
                         0.0f, vclipmax,  w,  w, z2,
                         1.0f, vclipmax,  w, -w, z2, tex[1]);
    if(faces & 0x04)
        draw_envbox_face(1.0f, vclip,    -w, -w, z1,
                         0.0f, vclip,     w, -w, z1,
                         0.0f, vclipmax,  w, -w, z2,
                         1.0f, vclipmax, -w, -w, z2, tex[2]);
    if(faces & 0x08)
        draw_envbox_face(1.0f, vclip,     w,  w, z1,
                         0.0f, vclip,    -w,  w, z1,
                         0.0f, vclipmax, -w,  w, z2,
                         1.0f, vclipmax,  w,  w, z2, tex[3]);
    // A box cut from below has no bottom left to show, and one cut from above has no top.
    if(zclip <= 0 && faces & 0x10)
        draw_envbox_face(0.0f, 1.0f, -w,  w, -w,
                         0.0f, 0.0f,  w,  w, -w,
                         1.0f, 0.0f,  w, -w, -w,
                         1.0f, 1.0f, -w, -w, -w, tex[4]);
    if(zclipmax >= 1 && faces & 0x20)
        draw_envbox_face(0.0f, 1.0f,  w,  w,  w,
                         0.0f, 0.0f, -w,  w,  w,
                         1.0f, 0.0f, -w, -w,  w,
                         1.0f, 1.0f,  w, -w,  w, tex[5]);
}

// Draws a flat disc in two parts, an inner fan at full cloudalpha and a ring that fades to 0 at
// the edge. Both use the same ratio of texture to position, so the clouds run on across the seam.
// A cloudfade of 1 shrinks the fan to a point and leaves only the ring.
void draw_env_overlay(int w, Texture *overlay, float tx, float ty)
{
    float z = w * cloudheight, tsz = 0.5f * (1 - cloudfade) / cloudscale, psz = w * (1 - cloudfade);
    glBindTexture(GL_TEXTURE_2D, (overlay ? overlay : notexture)->id);
    float r = (cloudcolour >> 16) / 255.0f, g = ((cloudcolour >> 8) & 0xFF) / 255.0f, b = (cloudcolour & 0xFF) / 255.0f;
    glColor4f(r, g, b, cloudalpha);
    glBegin(GL_TRIANGLE_FAN);
    loopi(cloudsubdiv + 1)
    {
        // The starting point (1, 1) is √2 from the centre, so the outer edge reaches the corners
        // of a box of half-width w.
        vec p(1, 1, 0);
        p.rotate_around_z((-2.0f * M_PI * i) / cloudsubdiv);
        glTexCoord2f(tx + p.x * tsz, ty + p.y * tsz);
        glVertex3f(p.x * psz, p.y * psz, z);
    }
    glEnd();
    float tsz2 = 0.5f / cloudscale;
    glBegin(GL_TRIANGLE_STRIP);
    loopi(cloudsubdiv + 1)
    {
        vec p(1, 1, 0);
        p.rotate_around_z((-2.0f * M_PI * i) / cloudsubdiv);
        glColor4f(r, g, b, cloudalpha);
        glTexCoord2f(tx + p.x * tsz, ty + p.y * tsz);
        glVertex3f(p.x * psz, p.y * psz, z);
        glColor4f(r, g, b, 0);
        glTexCoord2f(tx + p.x * tsz2, ty + p.y * tsz2);
        glVertex3f(p.x * w, p.y * w, z);
    }
    glEnd();
    xtraverts += 3 * (cloudsubdiv + 1);
}

// ---- which faces, how far down, and the limits ------------------------------

int yawskyfaces(int faces, int yaw, float spin)
{
    // A turn that is not a multiple of 90 degrees lets one world side show parts of two box sides,
    // so a single visible side asks for all four. Top and bottom are unaffected.
    if(spin || yaw % 90) return faces & 0x0F ? faces | 0x0F : faces;
    // Each row names, for box sides 0 to 3, the world side it covers after 90, 180 or 270 degrees.
    // At 90, faces 0x01 sets only the third bit and becomes 0x04. 0 and 360 need no row and return
    // faces as it is.
    static const int faceidxs[3][4] =
    {
        { 3, 2, 0, 1 },
        { 1, 0, 3, 2 },
        { 2, 3, 1, 0 },
    };
    yaw /= 90;
    if(yaw < 1 || yaw > 3) return faces;
    const int *idxs = faceidxs[yaw - 1];
    return (faces & ~0x0F) | (((faces >> idxs[0]) & 1) << 0) | (((faces >> idxs[1]) & 1) << 1) |
           (((faces >> idxs[2]) & 1) << 2) | (((faces >> idxs[3]) & 1) << 3);
}

bool limitsky()
{
    // The second test compares the sky's area with the six sides of the world cube. The doubles
    // matter, as worldsize squared can exceed an int.
    return (explicitsky && (useskytexture || editmode)) ||
           (sparklyfix && skyarea / (double(worldsize) * double(worldsize) * 6) < 0.9);
}

// Draws the sky geometry for its effect on depth alone, with colour writes off. Afterwards all
// four channels are writable again, including alpha.
bool drawskylimits(bool explicitonly)
{
    bindshaderif(nocolorshader);
    glDisable(GL_TEXTURE_2D);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    bool rendered = rendersky(explicitonly);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    return rendered;
}

void drawskyoutline()
{
    bindshaderif(lineshader);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    // In wireframe mode lines are already on, and switching to fill at the end would turn that
    // mode off.
    if(!wireframe)
    {
        enablepolygonoffset(GL_POLYGON_OFFSET_LINE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glColor3f(0.5f, 0, 0.5f);
    rendersky(true);
    if(!wireframe)
    {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        disablepolygonoffset(GL_POLYGON_OFFSET_LINE);
    }
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    if(!glaring) bindshaderif(defaultshader);
}

static inline void tint(int colour, float alpha = 1)
{
    glColor4f((colour >> 16) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, alpha);
}

// the visible arrays' sky sides and lowest sky, without drawing them
static void findskyfaces()
{
    renderedskyfaces = 0;
    // Starts at the largest value so that the first array counted can lower it.
    renderedskyclip = INT_MAX;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if((va->visclass == VIS_FOGGED || va->visclass == VIS_CULLED) && va->skysides & 0x80) continue;
        renderedskyfaces |= va->skysides & 0x3F;
        // An array with sky on a side or the bottom that starts at or below the camera lets the
        // view go below the horizon, so the clip drops to 0. Otherwise the lowest start wins: with
        // the camera at 512, starts of 700 and 600 give 600, and a side starting at 400 then gives
        // 0.
        if(!(va->skysides & 0x1F) || va->skyclip > camera1->pos.z) renderedskyclip = min(renderedskyclip, va->skyclip);
        else renderedskyclip = 0;
    }
}

void drawskybox(int farplane, bool limited)
{
    extern int ati_skybox_bug;
    // When editing, in reflections or with the camera outside the world, the visible arrays are
    // not relied on and all six faces are drawn unclipped.
    bool fullsky = editmode || reflecting;
    loopi(3) if(camera1->pos[i] < 0 || camera1->pos[i] >= worldsize) fullsky = true;

    bool nodepth = false;
    if(limited)
    {
        nodepth = fullsky || !sparklyfix || refracting;
        bool drew = drawskylimits(nodepth);
        // Set after drawskylimits, so that nothing the call does to these two can replace the full
        // values.
        if(fullsky) { renderedskyfaces = 63; renderedskyclip = 0; }
        else
        {
            if(!drew) return;
            if(!renderedskyfaces && !ati_skybox_bug) nodepth = false;
        }
    }
    else if(fullsky) { renderedskyfaces = 63; renderedskyclip = 0; }
    else
    {
        findskyfaces();
        if(!renderedskyfaces) return;
    }

    // Lowered by one unit so that the box reaches slightly below the lowest visible sky.
    float skyclip = clipsky ? max(renderedskyclip - 1, 0) : 0, zclip = skyclip, zclipmax = 1;
    // With a water plane set, only the sky on one side of it is needed: below it when refracting
    // is negative, above it otherwise.
    if(reflectz < worldsize)
    {
        if(refracting < 0) zclipmax = (reflectz - camera1->pos.z) * 0.5f / worldsize + 0.5f;
        else zclip = max(reflectz, skyclip);
    }
    // Turns a world height into a fraction of the box height, measured from the camera. In a world
    // of 1024 with the camera at 512, a height of 256 gives 0.375. A clip of 0 stays 0, which
    // draw_envbox needs to draw the bottom.
    if(zclip) zclip = (zclip - camera1->pos.z) * 0.5f / worldsize + 0.5f;

    if(glaring)
    {
        static Shader *skyboxglareshader = NULL;
        if(!skyboxglareshader) skyboxglareshader = lookupshaderbyname("skyboxglare");
        bindshaderif(skyboxglareshader);
    }
    else bindshaderif(defaultshader);

    glDisable(GL_FOG);
    if(limited)
    {
        if(nodepth) glDisable(GL_DEPTH_TEST);
        else glDepthFunc(GL_GEQUAL);
    }
    else glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    // Maps everything drawn from here on to the farthest depth, whatever the size of the box.
    if(clampsky) glDepthRange(1, 1);

    tint(skyboxcolour);
    skymatrix(lastmillis * spinsky / 1000.0f + camera1->yaw + yawsky);
    // Only yawsky goes into the face choice. The camera's yaw turns world and box together and so
    // does not change which box side covers which world side.
    draw_envbox(farplane / 2, zclip, zclipmax, yawskyfaces(renderedskyfaces, yawsky, spinsky), sky);
    glPopMatrix();

    if(!glaring)
    {
        // The dome goes under the clouds here, or over them at the end when fogdomeclouds is set.
        // While fading, alpha writes are held off so that the blended layers leave the stored
        // alpha alone.
        if(fogdomemax && !fogdomeclouds)
        {
            if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            drawfogdome(farplane);
            bindshaderif(defaultshader);
        }

        if(cloudbox[0])
        {
            if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            tint(cloudboxcolour, cloudboxalpha);
            skymatrix(lastmillis * spinclouds / 1000.0f + camera1->yaw + yawclouds);
            // Without a clip from the world the clouds start at cloudclip, and any value above 0
            // also drops the bottom face.
            draw_envbox(farplane / 2, zclip ? zclip : cloudclip, zclipmax, yawskyfaces(renderedskyfaces, yawclouds, spinclouds), clouds);
            glPopMatrix();
            glDisable(GL_BLEND);
        }

        // A layer below the camera can show through the sides or the bottom, one above it through
        // the sides or the top. At height 0 it would be seen edge on, so it is skipped.
        if(cloudlayer[0] && cloudheight && renderedskyfaces & (cloudheight < 0 ? 0x1F : 0x2F))
        {
            if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            // The disc has one winding but is seen from above or below depending on the sign of
            // cloudheight, so culling would hide it in one case.
            glDisable(GL_CULL_FACE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            skymatrix(lastmillis * spincloudlayer / 1000.0f + camera1->yaw + yawcloudlayer);
            draw_env_overlay(farplane / 2, cloudoverlay, lastmillis * cloudscrollx / 1000.0f, lastmillis * cloudscrolly / 1000.0f);
            glPopMatrix();
            glDisable(GL_BLEND);
            glEnable(GL_CULL_FACE);
        }

        if(fogdomemax && fogdomeclouds)
        {
            if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
            drawfogdome(farplane);
        }
    }

    if(clampsky) glDepthRange(0, 1);
    glDepthMask(GL_TRUE);
    if(limited)
    {
        if(nodepth) glEnable(GL_DEPTH_TEST);
        else glDepthFunc(GL_LESS);
        if(!reflecting && !refracting && !envmapping && editmode && showsky) drawskyoutline();
    }
    else glDepthFunc(GL_LESS);
    glEnable(GL_FOG);
}
