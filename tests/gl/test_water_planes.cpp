// Water geometry read back through GL's own feedback mode, the water planes'
// slots, textures and queries, the scissor box against GLU's projection and
// the depth mask read back from the depth buffer.
#include "sceneview.h"
#include <GL/glu.h>

namespace {

struct fbvert { float x, y, z; };

// ortho view of x and y from -8 to 312, depth from z in [-1000, 1000]
void worldortho()
{
    glViewport(0, 0, TESTW, TESTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The z range of -1000 to 1000 turns a height into window depth 0.5 - z / 2000, so 100 is
    // stored as 0.45. Geometry has to stay inside this box, because a triangle cut by its edge
    // could come back with more than three corners.
    glOrtho(-8, 312, -8, 312, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// the triangles GL was given by draw, as world positions
template<class F> void feedback(vector<fbvert> &tris, F draw)
{
    // Each triangle takes 11 floats here: a token, a vertex count and three xyz triples. The
    // buffer is static because 4 MB is too much to put on the stack.
    static GLfloat buf[1 << 20];
    tris.setsize(0);
    worldortho();
    // both windings, as a strip's turn with the view
    glDisable(GL_CULL_FACE);
    // GL wants the buffer named before feedback mode is entered. Nothing is rasterised in that
    // mode; transformed vertices are written to the buffer instead.
    glFeedbackBuffer(1 << 20, GL_3D, buf);
    glRenderMode(GL_FEEDBACK);
    varray::enable();
    draw();
    varray::disable();
    // Leaving feedback mode returns the number of floats written, or a negative number if the
    // buffer was too small. Culling is switched back on before the checks, since a failed ASSERT
    // returns from this helper at once, though not from the calling test.
    int n = glRenderMode(GL_RENDER);
    glEnable(GL_CULL_FACE);
    ASSERT_GE(n, 0) << "feedback overflow";
    for(int i = 0; i < n;)
    {
        int token = int(buf[i++]);
        ASSERT_EQ(GL_POLYGON_TOKEN, token);
        int count = int(buf[i++]);
        ASSERT_EQ(3, count);
        loopj(3)
        {
            // Undoes the viewport and ortho mapping: 320 world units span the window starting at
            // -8, and depth 0.45 gives (0.5 - 0.45) * 2000 = 100.
            fbvert v = { buf[i] * 320 / TESTW - 8, buf[i + 1] * 320 / TESTH - 8, (0.5f - buf[i + 2]) * 2000 };
            tris.add(v);
            i += 3;
        }
    }
}

// Puts the camera, clock and render path back on every way out of a test, including an early
// return from an ASSERT. The tests point camera1 at a physent on their own stack, which would
// otherwise be left dangling.
struct camkeep
{
    physent *cam;
    int lm, path;
    camkeep() : cam(camera1), lm(lastmillis), path(renderpath) {}
    ~camkeep() { camera1 = cam; lastmillis = lm; renderpath = path; }
};

TEST(WaterGeometryGL, GridsWaveAroundTheirLevelAndBordersMoveTogether)
{
    REQUIRE_GL();
    camkeep keep;
    physent cam;
    cam.pos = vec(16, 16, 200);
    camera1 = &cam;
    // A fixed clock makes the wave phase, and so every expected height, repeatable.
    lastmillis = 4321;
    struct gridcase { uchar mat; int path; float period; };
    const gridcase cases[] = {
        { MAT_WATER, RENDERPATH_ASSEMBLY, 600 }, { MAT_WATER, RENDERPATH_FIXEDFUNCTION, 300 }, { MAT_LAVA, RENDERPATH_FIXEDFUNCTION, 2000 },
        { MAT_GLASS, RENDERPATH_ASSEMBLY, 0 },
    };
    const int x = 32, y = 64, z = 100, size = 32, step = 4;
    for(const gridcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "material " << int(c.mat) << " path " << c.path);
        renderpath = c.path;
        vector<fbvert> tris;
        int before = xtraverts;
        feedback(tris, [&] { rendervertwater(step, x, y, z, size, c.mat); });
        // A period of 0 marks a material that must draw nothing and leave the vertex count alone.
        if(!c.period) { EXPECT_EQ(0, tris.length()); EXPECT_EQ(before, xtraverts); continue; }
        // a strip of 2 (size/step + 1) vertices per column
        const int cols = size / step;
        // With size 32 and step 4 there are 8 columns, each a strip of 18 vertices making 16
        // triangles. Feedback reports separate triangles, so it holds 8 * 16 * 3 = 384 positions
        // while xtraverts grows by only 8 * 18 = 144.
        EXPECT_EQ(cols * 2 * cols * 3, tris.length());
        EXPECT_EQ(before + cols * 2 * (cols + 1), xtraverts);
        float phase = lastmillis / c.period, scale = 59.0f / (23.0f * size * size);
        int border = 0;
        loopi(tris.length())
        {
            const fbvert &v = tris[i];
            int px = int(roundf(v.x)), py = int(roundf(v.y));
            ASSERT_NEAR(px, v.x, 1e-3f);
            ASSERT_EQ(0, (px - x) % step);
            ASSERT_EQ(0, (py - y) % step);
            ASSERT_TRUE(px >= x && px <= x + size && py >= y && py <= y + size) << px << " " << py;
            // The product is zero on all four edges, so a border vertex moves with the phase alone
            // and squares that meet there stay joined whatever their size. Inside, the angle
            // varies with position: at the centre of this square it is 16^4 * scale, about 164
            // radians, plus the phase. Heights stay between z - 1.9 and z - 0.3.
            double a = double(px - x) * (py - y) * (px - x - size) * (py - y - size) * scale + phase;
            EXPECT_NEAR(z - 1.1 + 0.8 * sin(a), v.z, 2e-3) << px << " " << py;
            if(px == x || py == y || px == x + size || py == y + size)
            {
                EXPECT_NEAR(z - 1.1 + 0.8 * sin(phase), v.z, 2e-3);
                border++;
            }
        }
        EXPECT_GT(border, 0);
    }
}

TEST(WaterGeometryGL, StepsGrowWithDistanceAndFarSquaresDrawWhole)
{
    REQUIRE_GL();
    camkeep keep;
    physent cam;
    camera1 = &cam;
    int oldlod = waterlod, oldsubdiv = watersubdiv;
    // The wanted steps fit 1 << (subdiv + distance / (32 << lod)), divided in whole numbers. From
    // 50 up, 50 / 64 = 0 gives 1 << 2 = 4; from 200 up, 3 gives 1 << 5 = 32. The camera at (31, 1)
    // is 129 up, and 129 / 32 = 4 gives 16, where the distance from the centre less 0.71 of the
    // edge, about 108, would give 8. The far case is about 1000 - 23 = 977, and 977 / 64 = 15
    // gives 1 << 17.
    struct stepcase { vec cam; int x, y, z; unsigned size; int lod, subdiv; unsigned want; };
    const stepcase cases[] = {
        // above the square: the height over the water alone
        { vec(16, 16, 150), 0, 0, 100, 32, 1, 2, 4 },
        { vec(16, 16, 300), 0, 0, 100, 32, 1, 2, 32 },
        { vec(31, 1, 229), 0, 0, 100, 32, 0, 0, 16 },
        // away from it: from the centre, less 0.71 of the edge
        { vec(16, 1016, 116), 0, 0, 100, 32, 1, 2, 1U << 17 },
        // beside a huge square the distance goes negative, far away the exponent passes 31
        { vec(-10, 2048, 2148), 0, 0, 100, 4096, 1, 2, ~0U },
        { vec(16, 16, 100 + 32 * 40), 0, 0, 100, 32, 0, 2, ~0U },
    };
    for(const stepcase &c : cases)
    {
        cam.pos = c.cam;
        waterlod = c.lod;
        watersubdiv = c.subdiv;
        EXPECT_EQ(c.want, calcwatersubdiv(c.x, c.y, c.z, c.size)) << c.cam.x << " " << c.cam.y << " " << c.cam.z;
    }
    // the caller's rule: a square too far for any step inside it comes back to be drawn as one cell
    waterlod = 1;
    watersubdiv = 2;
    renderpath = RENDERPATH_ASSEMBLY;
    cam.pos = vec(32, 5000, 100);
    vector<fbvert> tris;
    unsigned s = 0;
    feedback(tris, [&] { s = renderwaterlod(0, 0, 100, 64, MAT_WATER); });
    // 128 is twice the square's edge. The returned step is the only sign to the caller that
    // nothing was drawn and that the square still has to be covered.
    EXPECT_GE(s, 128U);
    EXPECT_EQ(0, tris.length());
    // standing over a large square: fine steps under the eye, coarser squares around it, no gaps
    cam.pos = vec(100, 100, 108);
    feedback(tris, [&] { s = renderwaterlod(0, 0, 100, 256, MAT_WATER); });
    EXPECT_EQ(4U, s);
    // Sums the triangles' areas as seen from above, each half a cross product. The absolute value
    // is needed because a strip's triangles can come back in either winding. A gap would lower the
    // sum below 256 * 256 and an overlap would raise it.
    double area = 0;
    for(int i = 0; i + 2 < tris.length(); i += 3)
        area += fabs((tris[i + 1].x - tris[i].x) * (tris[i + 2].y - tris[i].y) - (tris[i + 2].x - tris[i].x) * (tris[i + 1].y - tris[i].y)) / 2;
    EXPECT_NEAR(256.0 * 256.0, area, 1.0);
    waterlod = oldlod;
    watersubdiv = oldsubdiv;
}

TEST(WaterGeometryGL, FlatQuadsBatchUntilFlushed)
{
    REQUIRE_GL();
    camkeep keep;
    physent cam;
    cam.pos = vec(0, 0, 300);
    camera1 = &cam;
    renderpath = RENDERPATH_ASSEMBLY;
    vector<fbvert> tris;
    feedback(tris, [&] {
        renderflatwater(0, 0, 50, 32, 16, MAT_WATER);
        renderflatwater(40, 0, 50, 8, 8, MAT_WATER);
        renderflatwater(0, 40, 50, 8, 8, MAT_AIR);
        // The flush has to happen inside the callback, while GL is still in feedback mode, or the
        // batched quads would not be captured. The two water quads give 2 * 6 = 12 positions; the
        // MAT_AIR call adds none.
        xtraverts += varray::end();
    });
    ASSERT_EQ(12, tris.length());
    float minx = 1e9f, maxx = -1e9f, maxy = -1e9f;
    // The first six positions belong to the 32 by 16 quad, which shows that the first size runs
    // along x and the second along y. Flat water lies at the waves' mean level, 50 - 1.1 = 48.9.
    loopi(6) { minx = min(minx, tris[i].x); maxx = max(maxx, tris[i].x); maxy = max(maxy, tris[i].y); EXPECT_NEAR(48.9f, tris[i].z, 1e-3f); }
    EXPECT_NEAR(0, minx, 1e-3f);
    EXPECT_NEAR(32, maxx, 1e-3f);
    EXPECT_NEAR(16, maxy, 1e-3f);
}

materialsurface watersurf(int x, int y, int z, int size, int depth = 10)
{
    materialsurface m;
    memset((void *)&m, 0, sizeof(m));
    m.origin = ivec(x, y, z);
    m.csize = m.rsize = ushort(size);
    m.material = MAT_WATER;
    m.orient = ORIENT_ZPOS;
    m.depth = short(depth);
    return m;
}

// Starts and ends each test with no reflection slots in use. The lastused stamps are cleared as
// well because the clock goes back to its old value, and a stamp from the test's own time could
// otherwise lie in the future.
struct planekeep
{
    int tm;
    planekeep() : tm(totalmillis) { cleanreflections(); }
    ~planekeep() { cleanreflections(); loopi(16) reflections[i].lastused = 0; totalmillis = tm; }
};

TEST(WaterPlanesGL, HeightsShareSlotsAndTheLeastRecentIsRebound)
{
    REQUIRE_GL();
    planekeep keep;
    // A slot's matsurfs holds pointers to the surfaces, not copies, so the surfaces are static to
    // outlive each call that reads them.
    static materialsurface surfs[20];
    totalmillis = 1000;
    rplanes = 0;
    surfs[0] = watersurf(0, 0, 100, 16, 5);
    surfs[1] = watersurf(64, 0, 100, 16, 30);
    addreflection(surfs[0]);
    addreflection(surfs[1]);
    EXPECT_EQ(1, rplanes);
    EXPECT_EQ(100, reflections[0].height);
    EXPECT_EQ(2, reflections[0].matsurfs.length());
    // The shared slot keeps the greater of the two depths, 5 and 30.
    EXPECT_EQ(30, reflections[0].depth);
    EXPECT_NE(0u, reflections[0].tex);
    EXPECT_NE(0u, reflections[0].refracttex);
    EXPECT_FALSE(reflections[0].incomplete);
    for(int i = 1; i < 16; i++) { surfs[i + 1] = watersurf(0, 0, 100 + 8 * i, 8); addreflection(surfs[i + 1]); }
    EXPECT_EQ(16, rplanes);
    // a 17th height in the same frame has no slot
    surfs[18] = watersurf(0, 0, 900, 8);
    addreflection(surfs[18]);
    EXPECT_EQ(16, rplanes);
    // All 16 slots were used at this same totalmillis, so none may be taken over and the new
    // height is dropped.
    loopi(16) EXPECT_NE(900, reflections[i].height);

    // next frame: all but slot 3 are used again, so slot 3 is the one rebound
    totalmillis = 1100;
    rplanes = 0;
    // A pending query belongs to the height the slot had before. Rebinding has to forget it, or
    // its result would be applied to the new plane.
    occludequery old = { &reflections[3], 0, 0 };
    reflections[3].prevquery = &old;
    loopi(16) if(i != 3) addreflection(*reflections[i].matsurfs[0]);
    addreflection(surfs[18]);
    EXPECT_EQ(16, rplanes);
    EXPECT_EQ(900, reflections[3].height);
    EXPECT_TRUE(reflections[3].prevquery == NULL);
    EXPECT_EQ(1, reflections[3].matsurfs.length());

    // a new texture size frees every texture
    int oldsize = reflectsize;
    GLuint tex = reflections[0].tex;
    ASSERT_NE(0u, tex);
    // Picks whichever of 8 and 7 is not the current size, so that the variable really changes.
    setvar("reflectsize", oldsize == 8 ? 7 : 8);
    loopi(16) { EXPECT_EQ(0u, reflections[i].tex); EXPECT_EQ(0u, reflections[i].refracttex); EXPECT_EQ(-1, reflections[i].height); }
    // The name was saved beforehand because the slot's own copy is now 0; this checks that GL
    // deleted the texture itself.
    EXPECT_FALSE(glIsTexture(tex));
    EXPECT_EQ(0u, reflectionfb);
    setvar("reflectsize", oldsize);
}

TEST(WaterPlanesGL, QueriesHideAPlaneAsOqwaterSays)
{
    REQUIRE_GL();
    planekeep keep;
    int oldoq = oqwater;
    Reflection &ref = reflections[0];
    struct oqcase { int oqwater, now, prev; bool owned, hidden; };
    // fragments counted: 0 is occluded, 1000 is seen; -1 no previous query
    const oqcase cases[] = {
        { 1, 0, -1, true, true }, { 1, 1000, -1, true, false },
        { 2, 0, 1000, true, false }, { 2, 0, 0, true, true }, { 2, 1000, 0, true, false },
        { 0, 0, 0, true, false }, { 2, 0, 0, false, false },
    };
    for(const oqcase &c : cases)
    {
        oqwater = c.oqwater;
        // The first field is the query's owner and the last its fragment count. With oqwater 1 the
        // current query decides alone; with 2 the previous one must be occluded too, so 0 now
        // after 1000 before stays visible. A query owned by another slot hides nothing.
        occludequery now = { c.owned ? (void *)&ref : (void *)&reflections[1], 0, c.now }, prev = { &ref, 0, c.prev };
        ref.query = &now;
        ref.prevquery = c.prev >= 0 ? &prev : NULL;
        EXPECT_EQ(c.hidden, reflectionhidden(ref)) << c.oqwater << " " << c.now << " " << c.prev << " " << c.owned;
    }
    // Both queries were locals of the loop, so the slot must drop its pointers before planekeep
    // cleans up.
    ref.query = ref.prevquery = NULL;
    oqwater = oldoq;
}

TEST(WaterPlanesGL, ColoursReadBackAndZeroRestoresTheDefault)
{
    REQUIRE_GL();
    execute("watercolour 0");
    EXPECT_EQ(0x144650, getvar("watercolour"));
    EXPECT_EQ(bvec(0x14, 0x46, 0x50), watercolor);
    execute("waterfallcolour 0x102030");
    EXPECT_EQ(bvec(0x10, 0x20, 0x30), waterfallcolor);
    execute("waterfallcolour 0");
    // Unlike the water and lava colours, the waterfall colour keeps 0 as a value of its own.
    EXPECT_EQ(0, getvar("waterfallcolour"));
    EXPECT_EQ(bvec(0, 0, 0), waterfallcolor);
    execute("lavacolour 0");
    EXPECT_EQ(0xFF4000, getvar("lavacolour"));
}

TEST(WaterPassGL, ScissorBoxHoldsTheProjectedCornersAndTheMaskTheWater)
{
    REQUIRE_GL();
    planekeep keep;
    emptyscene();
    static materialsurface surfs[2];
    surfs[0] = watersurf(480, 560, 500, 32);
    surfs[1] = watersurf(512, 560, 500, 16);
    Reflection &ref = reflections[0];
    ref.height = 500;
    ref.matsurfs.setsize(0);
    ref.matsurfs.add(&surfs[0]);
    ref.matsurfs.add(&surfs[1]);
    viewfrom(vec(512, 480, 540), 0, -20);
    int size = 256, sx, sy, sw, sh;
    vec vfcmin(-1, -1, -1), vfcmax(1, 1, 1);
    ASSERT_TRUE(calcscissorbox(ref, size, vfcmin, vfcmax, sx, sy, sw, sh));
    // GLU projects the box's corners, with the wave band, onto a size x size viewport
    GLdouble mv[16], pj[16];
    loopi(16) { mv[i] = mvmatrix.v[i]; pj[i] = projmatrix.v[i]; }
    GLint vp[4] = { 0, 0, size, size };
    double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
    loopi(8)
    {
        double wx, wy, wz;
        // The three bits of i pick the corner. The box is the union of both surfaces, 480 to 528
        // by 560 to 592, and its heights are the wave's limits, 498.1 and 499.7.
        ASSERT_TRUE(gluProject(i & 1 ? 528 : 480, i & 2 ? 592 : 560, i & 4 ? 500 + 0.8 - 1.1 : 500 - 0.8 - 1.1, mv, pj, vp, &wx, &wy, &wz));
        x1 = min(x1, wx); y1 = min(y1, wy); x2 = max(x2, wx); y2 = max(y2, wy);
    }
    // The low edges round down and the high edges up, so partly covered pixels stay in: 10.4 to
    // 20.2 would give a start of 10 and a width of 11.
    EXPECT_EQ(int(floor(max(x1, 0.0))), sx);
    EXPECT_EQ(int(floor(max(y1, 0.0))), sy);
    EXPECT_EQ(int(ceil(min(x2, double(size)))) - sx, sw);
    EXPECT_EQ(int(ceil(min(y2, double(size)))) - sy, sh);
    EXPECT_NEAR(x1 / size * 2 - 1, vfcmin.x, 1e-3);
    EXPECT_NEAR(min(y2 / size * 2 - 1, 1.0), vfcmax.y, 1e-3);

    // the mask: depth 1 where the water is, 0 elsewhere, read back at the window size
    int oldmask = maskreflect;
    maskreflect = 1;
    clearworldframe();
    glViewport(0, 0, TESTW, TESTH);
    maskreflection(ref, -1.1f, false, false);
    vector<float> depth;
    depth.pad(TESTW * TESTH);
    glReadPixels(0, 0, TESTW, TESTH, GL_DEPTH_COMPONENT, GL_FLOAT, depth.getbuf());
    GLint vpw[4] = { 0, 0, TESTW, TESTH };
    int water = 0, dry = 0;
    loop(py, TESTH) loop(px, TESTW)
    {
        // the world point under this pixel on the water plane, by GLU
        double nx, ny, nz, fx, fy, fz;
        gluUnProject(px + 0.5, py + 0.5, 0, mv, pj, vpw, &nx, &ny, &nz);
        gluUnProject(px + 0.5, py + 0.5, 1, mv, pj, vpw, &fx, &fy, &fz);
        // Follows the pixel's ray from the near to the far plane until it meets height 498.9. A
        // negative t means the ray meets the water only behind its start, so the pixel looks above
        // the horizon and is skipped.
        double t = (500 - 1.1 - nz) / (fz - nz), wx = nx + t * (fx - nx), wy = ny + t * (fy - ny);
        if(t < 0) continue;
        // each surface grown by the mask's margin of 1, give or take a pixel's reach
        bool inside = false, outside = true;
        loopi(2)
        {
            const materialsurface &m = surfs[i];
            double lx = m.origin.x - 1, hx = m.origin.x + m.rsize + 1, ly = m.origin.y - 1, hy = m.origin.y + m.csize + 1;
            // Pixels within 1.5 of a grown edge count as neither inside nor outside and go
            // unchecked. For the first surface, x from 480.5 to 511.5 is inside, while below 477.5
            // or above 514.5 is clear of it.
            if(wx > lx + 1.5 && wx < hx - 1.5 && wy > ly + 1.5 && wy < hy - 1.5) inside = true;
            if(wx > lx - 1.5 && wx < hx + 1.5 && wy > ly - 1.5 && wy < hy + 1.5) outside = false;
        }
        float d = depth[py * TESTW + px];
        if(inside) { EXPECT_EQ(1.0f, d) << px << " " << py; water++; }
        else if(outside) { EXPECT_EQ(0.0f, d) << px << " " << py; dry++; }
    }
    // Makes sure the loop really compared pixels of both kinds.
    EXPECT_GT(water, 100);
    EXPECT_GT(dry, 100);
    maskreflect = oldmask;
    // The mask leaves depth 0 over the dry pixels, which would hide later depth-tested drawing.
    glClear(GL_DEPTH_BUFFER_BIT);
}

} // namespace
