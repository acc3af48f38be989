// The sky faces of the vertex arrays: drawn into a stencil buffer on a map
// open only at the top and read back against the test's own ray cast of
// every pixel onto the world's top rectangle; the sides, clip height and
// buffer binds recorded for arrays made here, with the binds counted by a
// wrapper around the GL entry point.
#include "sceneview.h"

namespace {

// the sceneview camera, seeing as far as the world's far corner
physent &skycam = testcamera();
// Vertical angle in degrees. raytotop() builds its rays from it, so they match the drawn picture
// only while viewfrom() projects with the same angle.
const float SKYFOVY = 70;

void skyview(const vec &pos, float yaw, float pitch) { viewfrom(pos, yaw, pitch, 4096); }

// A floor at 512 and walls on every side of the world up to its top, so the
// only sky is the top rectangle 64..960 in x and y.
const int inner0 = 64, inner1 = 960;
void opentopmap()
{
    resetworld(10, FACE_EMPTY);
    // Children 0 to 3 of the root are the lower half of the 1024 cube, which puts the floor at
    // 512.
    loopi(4) solidfaces(worldroot[i]);
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64)
    {
        // Leaves a ring one block thick: cells starting at 0 or 960 in x or y become wall, those
        // from 64 to 896 in both stay open.
        if(x >= inner0 && x < inner1 && y >= inner0 && y < inner1) continue;
        for(int z = 512; z < 1024; z += 64) setblock(x, y, z, 64, 1);
    }
    allchanged(false);
}

// does the ray through the pixel's point (fractions of the screen) reach the top rectangle
bool raytotop(float fx, float fy)
{
    float y = skycam.yaw * RAD, p = skycam.pitch * RAD;
    // At yaw 0 and pitch 0, dir is +y and right is -x, so dir × right points to +z. The other
    // order would turn the picture upside down.
    vec dir(-sinf(y) * cosf(p), cosf(y) * cosf(p), sinf(p)), right(-cosf(y), -sinf(y), 0), up;
    up.cross(dir, right);
    float t = tanf(SKYFOVY / 2 * RAD), aspect = float(TESTW) / TESTH;
    // Maps the fractions 0..1 to -1..1 across the view, with fy growing upwards as the rows of
    // glReadPixels do. The result is not unit length, which is fine as only its proportions are
    // used.
    vec d = vec(dir).add(vec(right).mul((2 * fx - 1) * t * aspect)).add(vec(up).mul((2 * fy - 1) * t));
    // A level or falling ray never meets the plane z = 1024, and a zero here would be divided by
    // below.
    if(d.z <= 0) return false;
    float k = (1024 - skycam.pos.z) / d.z, hx = skycam.pos.x + d.x * k, hy = skycam.pos.y + d.y * k;
    // From inside the shaft no wall can block a ray that ends in this rectangle, so testing the
    // hit point on the top plane is enough.
    return hx >= inner0 && hx <= inner1 && hy >= inner0 && hy <= inner1;
}

// a target of the test's size with a stencil buffer, whatever the window has
struct stenciltarget
{
    GLuint fb = 0, colour = 0, depthstencil = 0;
    // On success the framebuffer stays bound, so the caller's next draws and reads go to it. On
    // failure the destructor still frees whatever was created.
    bool make()
    {
        if(!hasFBO) return false;
        glGenFramebuffers_(1, &fb);
        glGenRenderbuffers_(1, &colour);
        glGenRenderbuffers_(1, &depthstencil);
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, fb);
        glBindRenderbuffer_(GL_RENDERBUFFER_EXT, colour);
        glRenderbufferStorage_(GL_RENDERBUFFER_EXT, GL_RGBA8, TESTW, TESTH);
        glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
        glBindRenderbuffer_(GL_RENDERBUFFER_EXT, depthstencil);
        glRenderbufferStorage_(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, TESTW, TESTH);
        // One packed renderbuffer serves both depth and stencil, so it is attached at both points.
        glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthstencil);
        glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthstencil);
        glBindRenderbuffer_(GL_RENDERBUFFER_EXT, 0);
        return glCheckFramebufferStatus_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
    ~stenciltarget()
    {
        if(!fb) return;
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
        glDeleteFramebuffers_(1, &fb);
        glDeleteRenderbuffers_(1, &colour);
        glDeleteRenderbuffers_(1, &depthstencil);
    }
};

// the sky as the sky box would limit itself by it: 1 in the stencil where a sky face lands
bool stencilsky(vector<uchar> &marks)
{
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Depth and culling are off so that a sky triangle marks its pixels whatever lies in front of
    // it and whichever way it faces. The caller turns the depth test back on.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_STENCIL_TEST);
    // The test always passes with reference 1, and GL_REPLACE then writes that 1. The colour mask
    // below does not affect stencil writes.
    glStencilFunc(GL_ALWAYS, 1, ~0U);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    bool drawn = rendersky(false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    marks.setsize(0);
    marks.pad(TESTW * TESTH);
    // One byte per pixel means a row need not be a multiple of four long; the default alignment
    // could then pad rows and write beyond the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, marks.getbuf());
    return drawn;
}

// Compares each pixel's stencil mark with raytotop(), for three views on each render path, then
// repeats the draw as a water reflection.
TEST(SkyGL, StencilMarksExactlyWhereTheTopRectangleProjects)
{
    REQUIRE_GL();
    foreachpath([&]() {
        opentopmap();
        stenciltarget target;
        ASSERT_TRUE(target.make());
        struct view { float yaw, pitch; };
        const view views[] = { { 30, 60 }, { -100, 45 }, { 0, 89 } };
        for(const view &v : views)
        {
            SCOPED_TRACE(testing::Message() << "yaw " << v.yaw << " pitch " << v.pitch);
            skyview(vec(512, 512, 600), v.yaw, v.pitch);
            // Has to follow skyview(), since the list of visible arrays that rendersky() walks
            // depends on the camera.
            visiblecubes();
            vector<uchar> marks;
            EXPECT_TRUE(stencilsky(marks));
            EXPECT_GT(renderedsky, 0);
            EXPECT_EQ(0, renderedexplicitsky);
            int sky = 0, open = 0, wrong = 0;
            loop(y, TESTH) loop(x, TESTW)
            {
                // pixels whose neighbourhood straddles an edge may go either way
                bool centre = raytotop((x + 0.5f) / TESTW, (y + 0.5f) / TESTH);
                bool edge = false;
                // Tries the four diagonal neighbours one pixel away; if one disagrees with the
                // centre, the pixel lies on an edge and is left out of the counts.
                for(int dy = -1; dy <= 1; dy += 2) for(int dx = -1; dx <= 1; dx += 2)
                    if(raytotop((x + 0.5f + dx) / TESTW, (y + 0.5f + dy) / TESTH) != centre) edge = true;
                if(edge) continue;
                if(centre) sky++; else open++;
                if((marks[y * TESTW + x] != 0) != centre) wrong++;
            }
            EXPECT_EQ(0, wrong) << sky << " sky pixels, " << open << " open";
            // Keeps the comparison from passing emptily, for instance if nearly all pixels had
            // been skipped as edges.
            EXPECT_GT(sky, TESTW * TESTH / 10);
            // Looking almost straight up, the view may hold nothing but sky: 424 units above the
            // eye it reaches about 424 * tan(35°) = 297 up and down, short of the 448 to the rim.
            if(v.pitch < 80) { EXPECT_GT(open, TESTW * TESTH / 10); }
            EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        }

        // a reflection draws the arrays whose cubes reach above the water
        skyview(vec(512, 512, 600), 30, 60);
        visiblecubes();
        int mainsky = renderedsky;
        struct reflcase { float z; bool drawn; };
        // Cubes under the open top reach 1024, so they rise above water at 700 but not above water
        // at 1024.
        const reflcase refl[] = { { 700, true }, { 1024, false } };
        for(const reflcase &c : refl)
        {
            reflecting = true;
            reflectz = c.z;
            vector<uchar> marks;
            EXPECT_EQ(c.drawn, stencilsky(marks)) << "water at " << c.z;
            reflecting = false;
            reflectz = 1e16f;
            if(c.drawn) EXPECT_EQ(mainsky, renderedsky);
            else EXPECT_EQ(INT_MAX, renderedskyclip);
        }
        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
        glEnable(GL_DEPTH_TEST);
    });
}

// ---- arrays of the test's own ---------------------------------------------

PFNGLBINDBUFFERARBPROC realbind = NULL;
int vertexbinds = 0, indexbinds = 0;

// Needs APIENTRY and the exact signature, because it is stored in the GL function pointer itself.
void APIENTRY countingbind(GLenum target, GLuint id)
{
    // Unbinding with id 0 is not counted, so the totals show real buffer switches.
    if(id) (target == GL_ARRAY_BUFFER_ARB ? vertexbinds : indexbinds)++;
    realbind(target, id);
}

// sky and explicitsky are index counts, three to a triangle; buffer picks one of the test's two
// buffer pairs. In sides, 0x20 is the top and 0x80 marks an array that may be skipped when its box
// is hidden.
struct skyarray { int sides, clip, sky, explicitsky, occlusion, buffer; };
struct skycase
{
    const char *name;
    float camz;
    bool explicitonly;
    std::initializer_list<skyarray> arrays;
    bool drawn;
    // Expected results: clip is INT_MAX when nothing is drawn, and vertexbinds also stands for the
    // index buffer binds.
    int clip, faces, draws, vertexbinds;
};

// Puts hand-made arrays into the visible list and checks the totals rendersky() leaves behind, as
// well as its GL calls.
TEST(SkyGL, SidesClipAndBindsOfTheDrawnArrays)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasVBO);
    // two buffers, each one triangle and its sky indices twice over (implicit, then explicit)
    GLuint vbufs[2], ibufs[2];
    glGenBuffers_(2, vbufs);
    glGenBuffers_(2, ibufs);
    // only the positions are read
    vertex verts[3];
    verts[0].pos = vec(0, 0, 0);
    verts[1].pos = vec(1, 0, 0);
    verts[2].pos = vec(0, 1, 0);
    const ushort idx[6] = { 0, 1, 2, 0, 1, 2 };
    loopi(2)
    {
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, vbufs[i]);
        glBufferData_(GL_ARRAY_BUFFER_ARB, sizeof(verts), verts, GL_STATIC_DRAW_ARB);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, ibufs[i]);
        glBufferData_(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(idx), idx, GL_STATIC_DRAW_ARB);
    }
    glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);

    // Clip is the lowest among the drawn arrays, but drops to 0 if one with a side face has its
    // clip below the camera: 0x21 at 300 and 0x24 at 150 under a camera at 200 give 0 and faces
    // 0x25. Top faces alone keep their minimum, 120 from 150, 120 and 400. An array with both
    // kinds of indices takes one draw.
    const skycase cases[] = {
        { "no array", 200, false, {}, false, INT_MAX, 0, 0, 0 },
        { "no sky indices", 200, false, { { 0x3F, 100, 0, 0, 0, 0 } }, false, INT_MAX, 0, 0, 0 },
        { "side below the camera", 200, false, { { 0x01, 100, 3, 0, 0, 0 } }, true, 0, 0x01, 1, 1 },
        { "side above the camera", 200, false, { { 0x02, 300, 3, 0, 0, 0 } }, true, 300, 0x02, 1, 1 },
        { "sides and top, one below", 200, false, { { 0x21, 300, 3, 0, 0, 0 }, { 0x24, 150, 3, 0, 0, 0 } }, true, 0, 0x25, 2, 1 },
        { "top only, lowest clip below the camera", 200, false, { { 0x20, 150, 3, 0, 0, 0 }, { 0x20, 120, 3, 0, 0, 1 }, { 0x20, 400, 0, 3, 0, 1 } },
          true, 120, 0x20, 3, 2 },
        { "hidden and closed by its box", 200, false, { { 0xA0, 100, 3, 0, HIDE_BOX, 0 } }, false, INT_MAX, 0, 0, 0 },
        { "hidden, box open", 200, false, { { 0x20, 100, 3, 0, HIDE_BOX, 0 } }, true, 100, 0x20, 1, 1 },
        { "hidden by the visibility set only", 200, false, { { 0xA0, 100, 3, 0, HIDE_GEOMETRY, 0 } }, true, 100, 0x20, 1, 1 },
        { "explicit only", 200, true, { { 0x20, 100, 3, 0, 0, 0 }, { 0x20, 90, 3, 3, 0, 1 } }, true, 90, 0x20, 1, 1 },
        { "one buffer bound once", 200, false, { { 0x20, 100, 3, 0, 0, 0 }, { 0x20, 100, 0, 3, 0, 0 }, { 0x20, 100, 3, 3, 0, 1 }, { 0x20, 100, 3, 0, 0, 1 } },
          true, 100, 0x20, 4, 2 },
    };
    // Installed after the buffers are filled, so the setup is not counted. The loop uses EXPECT
    // rather than ASSERT: an early return would leave the wrapper and the test's arrays in place
    // for later tests.
    realbind = glBindBuffer_;
    glBindBuffer_ = countingbind;
    vtxarray *savedvis = visibleva;
    for(const skycase &c : cases)
    {
        SCOPED_TRACE(c.name);
        vector<vtxarray *> vas;
        int sky = 0, explicitsky = 0, tris = 0;
        for(const skyarray &a : c.arrays)
        {
            vtxarray *va = new vtxarray;
            // Zeroing gives the fields not set below a known value and makes visnext NULL, which
            // ends the list at the last array.
            memset((void *)va, 0, sizeof(vtxarray));
            va->vertbuf = vbufs[a.buffer];
            va->skyindexbuf = ibufs[a.buffer];
            va->minvert = 0;
            va->maxvert = 2;
            va->numsky = a.sky;
            va->numexplicitsky = a.explicitsky;
            va->skysides = a.sides;
            va->skyclip = a.clip;
            va->occlusion = uchar(a.occlusion);
            if(vas.length()) vas.last()->visnext = va;
            vas.add(va);
            // A skipped array stays in the list but adds nothing to the expected totals.
            // HIDE_GEOMETRY itself is not above the limit, so such an array still counts.
            if(a.occlusion > HIDE_GEOMETRY && a.sides & 0x80) continue;
            sky += a.sky;
            explicitsky += a.explicitsky;
            // In explicit-only mode the implicit indices still count in sky but add no triangles:
            // the "explicit only" case expects sky 6, explicitsky 3 and one triangle.
            tris += (c.explicitonly ? 0 : a.sky) / 3 + a.explicitsky / 3;
        }
        visibleva = vas.length() ? vas[0] : NULL;
        skycam.pos = vec(0, 0, c.camz);
        camera1 = &skycam;
        vertexbinds = indexbinds = 0;
        // Both counters run on across draws, so each case compares differences.
        int draws = glde, extra = xtraverts;
        EXPECT_EQ(c.drawn, rendersky(c.explicitonly));
        EXPECT_EQ(c.clip, renderedskyclip);
        EXPECT_EQ(c.faces, renderedskyfaces);
        EXPECT_EQ(sky, renderedsky);
        EXPECT_EQ(explicitsky, renderedexplicitsky);
        EXPECT_EQ(c.draws, glde - draws);
        EXPECT_EQ(tris, xtraverts - extra);
        EXPECT_EQ(c.vertexbinds, vertexbinds);
        EXPECT_EQ(c.vertexbinds, indexbinds);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        GLint bound;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
        EXPECT_EQ(0, bound);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
        vas.deletecontents();
    }
    // The test's arrays are deleted by now, so the list head must go back to the saved one before
    // anything else walks it.
    visibleva = savedvis;
    glBindBuffer_ = realbind;
    glDeleteBuffers_(2, vbufs);
    glDeleteBuffers_(2, ibufs);
}

}
