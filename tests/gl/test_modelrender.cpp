// Models on screen: silhouettes of a box written here with an ImageMagick
// skin against the test's own projection on every render path, keyframe
// interpolation and tags, transparency order, occlusion queries, GL state
// restored after drawing, and the culling and animation tables.
#include "glwindow.h"
#include "game.h"
#include "modelview.h"
#include "../unit/octatest.h"
#include "animmodel.h"
#include "vertmodel.h"
#include <math.h>

namespace {

// the box's world corners: the obj frame (x, y, z) is the world's (z, -x, y), turned by yaw about z and placed at o
void boxcorners(const vec &o, float yaw, vec corners[8])
{
    loopi(8)
    {
        vec p(i & 4 ? boxhi[2] : boxlo[2], -(i & 1 ? boxhi[0] : boxlo[0]), i & 2 ? boxhi[1] : boxlo[1]);
        float c = cosf(yaw * RAD), s = sinf(yaw * RAD);
        corners[i] = vec(p.x * c - p.y * s, p.x * s + p.y * c, p.z).add(o);
    }
}

// signed distance of (x, y) from the convex hull of the points: positive inside
float hulldistance(const vec2 *pts, int n, float x, float y)
{
    // gift-wrapped hull, counter-clockwise
    vector<vec2> hull;
    int start = 0;
    loopi(n) if(pts[i].x < pts[start].x || (pts[i].x == pts[start].x && pts[i].y < pts[start].y)) start = i;
    int cur = start;
    do
    {
        hull.add(pts[cur]);
        int next = (cur + 1) % n;
        loopi(n)
        {
            vec2 a = vec2(pts[next]).sub(pts[cur]), b = vec2(pts[i]).sub(pts[cur]);
            if(a.x * b.y - a.y * b.x < 0) next = i;
        }
        cur = next;
    }
    while(cur != start && hull.length() <= n);
    float inside = 1e9f;
    loopv(hull)
    {
        vec2 a = hull[i], b = hull[(i + 1) % hull.length()];
        vec2 e = vec2(b).sub(a);
        float len = sqrtf(e.x * e.x + e.y * e.y);
        if(len <= 0) continue;
        inside = min(inside, (e.x * (y - a.y) - e.y * (x - a.x)) / len);
    }
    return inside;
}

model *silhouettebox()
{
    writebox("test/silhouette", "xc:red -fill blue -draw 'rectangle 0,0 31,31' -draw 'rectangle 32,32 63,63'");
    model *m = loadmodel("test/silhouette");
    return m;
}

const vec boxat(100, 100, 50);
const float boxyaw = 30;

// draws the box fullbright at a known camera; counts how pixels fall
struct silhouette { int inside, insideskin, insidelit, outside, outsideclear; frame f; };

// fullbright shows the skin's own colours; lit, the faces are shaded but keep their hue
void drawsilhouette(silhouette &s, float fullbright)
{
    model *m = silhouettebox();
    ASSERT_TRUE(m);
    m->setfullbright(fullbright);
    view v(vec(112, 84, 60), vec(100, 100, 52));
    clearscreen(0, 1, 0);
    lastmillis = 1000;
    rendermodel(NULL, "test/silhouette", ANIM_MAPMODEL | ANIMF_LOOP, boxat, boxyaw, 0, 0);
    readframe(s.f);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
    vec corners[8];
    boxcorners(boxat, boxyaw, corners);
    vec2 pts[8];
    loopi(8) pts[i] = v.project(corners[i]);
    s.inside = s.insideskin = s.insidelit = s.outside = s.outsideclear = 0;
    loop(y, TESTH) loop(x, TESTW)
    {
        float d = hulldistance(pts, 8, x + 0.5f, y + 0.5f);
        const uchar *p = s.f.at(x, y);
        if(d > 1.5f)
        {
            s.inside++;
            // red, blue or their filtered mix: no green, red and blue summing to full
            if(p[1] <= 8 && abs(int(p[0]) + int(p[2]) - 255) <= 8) s.insideskin++;
            // lit: a highlight may add white, but red and blue stay ahead of green
            if(int(p[0]) + int(p[2]) > 2 * int(p[1]) && int(p[0]) + int(p[2]) >= 40) s.insidelit++;
        }
        else if(d < -1.5f)
        {
            s.outside++;
            if(p[0] == 0 && p[1] == 255 && p[2] == 0) s.outsideclear++;
        }
    }
}

// every model shader is defined and compiled on the path
void checkmodelshaders()
{
    static const char * const names[] = {
        "stdmodel", "nospecmodel", "masksmodel", "masksnospecmodel", "envmapmodel", "envmapnospecmodel",
        "bumpmodel", "bumpnospecmodel", "bumpmasksmodel", "bumpmasksnospecmodel", "bumpenvmapmodel", "bumpenvmapnospecmodel",
        "shadowmapcaster", "notexturemodel",
    };
    for(const char *n : names)
    {
        Shader *s = useshaderbyname(n);
        ASSERT_TRUE(s) << n;
        if(renderpath == RENDERPATH_FIXEDFUNCTION) continue;
        ASSERT_TRUE(s->detail) << n;
        EXPECT_TRUE(s->detail->isvalid()) << n;
        if(s->detail->isglsl()) { EXPECT_NE(0u, s->detail->program) << n; }
        else { EXPECT_TRUE(s->detail->vertexprogram && s->detail->pixelprogram) << n; }
        // the glare variants: unskinned, then 1 to 4 weights of matrices, of dual
        // quaternions, and the keyframe meshes' own
        const int glarerows[3][2] = { { 2, 5 }, { 3, 4 }, { SHROW_GLARE, 1 } };
        for(const int *r : glarerows)
        {
            ASSERT_EQ(r[1], s->detail->rows[r[0]].length()) << n << " row " << r[0];
            loopv(s->detail->rows[r[0]]) EXPECT_TRUE(s->detail->rows[r[0]][i]->isvalid()) << n << " row " << r[0] << " variant " << i;
        }
    }
}

TEST(ModelRenderGL, BoxSilhouetteShowsTheSkinInsideItsProjectionOnEveryPath)
{
    REQUIRE_GL();
    pathrestore restore;
    struct Case { int shaders, glsl, path; };
    const Case cases[] = { { -1, 0, RENDERPATH_FIXEDFUNCTION }, { 1, 0, RENDERPATH_ASSEMBLYGLSL }, { 1, 1, RENDERPATH_GLSL } };
    silhouette first;
    bool havefirst = false;
    for(const Case &c : cases)
    {
        dbgshader = 1;
        testing::internal::CaptureStdout();
        userenderpath(c.shaders, c.glsl);
        checkmodelshaders();
        std::string out = testing::internal::GetCapturedStdout();
        dbgshader = 0;
        ASSERT_EQ(c.path, renderpath);
        EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
        SCOPED_TRACE(testing::Message() << "path " << renderpath);
        silhouette lit;
        drawsilhouette(lit, 0);
        EXPECT_GT(lit.inside, 2000);
        EXPECT_EQ(lit.inside, lit.insidelit);
        EXPECT_EQ(lit.outside, lit.outsideclear);
        silhouette s;
        drawsilhouette(s, 1);
        EXPECT_GT(s.inside, 2000);
        EXPECT_EQ(s.inside, s.insideskin);
        EXPECT_GT(s.outside, 40000);
        EXPECT_EQ(s.outside, s.outsideclear);
        if(!havefirst) { first = s; havefirst = true; }
        else
        {
            int differ = 0;
            loopi(first.f.pixels.length()) if(abs(int(first.f.pixels[i]) - int(s.f.pixels[i])) > 24) differ++;
            EXPECT_LT(differ, TESTW * TESTH * 3 / 200) << "the paths draw the box alike";
        }
    }
}

} // namespace

namespace {

// ---- keyframes and tags ------------------------------------------------------------------

struct md3tag { vec origin; };

// the tag records of a file, read by the published layout
bool readmd3tags(const char *path, int &numframes, int &numtags, vector<md3tag> &tags)
{
    vector<uchar> data;
    readcmd(data, "cat '%s'", path);
    if(data.length() < 108 || memcmp(data.getbuf(), "IDP3", 4)) return false;
    auto i32 = [&](int o) { int v; memcpy(&v, &data[o], 4); return v; };
    numframes = i32(76);
    numtags = i32(80);
    int ofs = i32(96);
    loopi(numframes * numtags)
    {
        if(ofs + (i + 1) * 112 > data.length()) return false;
        float v[3];
        memcpy(v, &data[ofs + i * 112 + 64], 12);
        tags.add().origin = vec(v[0], v[1], v[2]);
    }
    return true;
}

// leftmost and rightmost column of a row that is not the clear green
void rowextent(const frame &f, int y, int &lo, int &hi)
{
    lo = TESTW; hi = -1;
    loop(x, TESTW)
    {
        const uchar *p = f.at(x, y);
        if(p[0] == 0 && p[1] == 255 && p[2] == 0) continue;
        lo = min(lo, x);
        hi = max(hi, x);
    }
}

TEST(ModelRenderGL, KeyframesInterpolateHalfwayAndTagsFollowTheFile)
{
    REQUIRE_GL();
    oneverypath([]
    {
        model *m = loadmodel("test/gun");
        ASSERT_TRUE(m);
        int numframes = 0, numtags = 0;
        vector<md3tag> tags;
        ASSERT_TRUE(readmd3tags(BRIM_SOURCE_DIR "/packages/models/test/gun/gun.md3", numframes, numtags, tags));
        ASSERT_EQ(2, numframes);
        ASSERT_EQ(1, numtags);

        const vec o(200, 200, 40);
        const float scale = 0.25f;
        // "gun shoot" plays frames 0 and 1 at 20 per second: 25 ms in is halfway
        lastmillis = 5000;
        int basetime = lastmillis - 25;
        view v(vec(o.x + 1.6f, o.y - 3.5f, o.z + 0.1f), vec(o.x + 1.6f, o.y, o.z + 0.1f));
        clearscreen(0, 1, 0);
        vec tagpos(0, 0, 0);
        modelattach a[2] = { modelattach("tag_muzzle", &tagpos), modelattach() };
        int interps = vertmodel::interpolations;
        rendermodel(NULL, "test/gun", ANIM_GUN_SHOOT, o, 0, 0, 0, NULL, a, basetime);
        frame f;
        readframe(f);
        EXPECT_EQ(1, vertmodel::interpolations - interps);
        // the same state again in the same frame comes from the cache
        rendermodel(NULL, "test/gun", ANIM_GUN_SHOOT, o, 0, 0, 0, NULL, a, basetime);
        EXPECT_EQ(1, vertmodel::interpolations - interps);

        // the file's tag halfway between its frames, in the world: y is mirrored, then scaled
        vec t = vec(tags[0].origin).add(tags[1].origin).mul(0.5f);
        vec want = vec(t.x, -t.y, t.z).mul(scale).add(o);
        EXPECT_NEAR(want.x, tagpos.x, 1e-4f);
        EXPECT_NEAR(want.y, tagpos.y, 1e-4f);
        EXPECT_NEAR(want.z, tagpos.z, 1e-4f);

        // the body's back face moves from x 0 to -1.5 between the frames, the flash
        // hanging at the tag ends 2 past it; the row through both, seen from -y
        float rowz = o.z + 0.1f;
        int row = int(v.project(vec(o.x, o.y - 0.25f, rowz)).y);
        int lo, hi;
        rowextent(f, row, lo, hi);
        auto column = [&](float x, float y) { return v.project(vec(o.x + x * scale, o.y + y * scale, rowz)).x; };
        float back[3] = { column(0, -1), column(-0.75f, -1), column(-1.5f, -1) };
        float front[3] = { column(tags[0].origin.x + 2, -0.5f), column(t.x + 2, -0.5f), column(tags[1].origin.x + 2, -0.5f) };
        // -x is on the right at yaw 0: the back face is the rightmost column, the flash the leftmost
        EXPECT_NEAR(back[1], hi + 0.5f, 1.5f) << "frames at " << back[0] << " and " << back[2];
        EXPECT_NEAR(front[1], lo + 0.5f, 1.5f) << "frames at " << front[0] << " and " << front[2];
        EXPECT_GT(fabs(back[0] - back[2]), 6) << "the frames are apart on screen";
    });
}

} // namespace

namespace {

// ---- transparency ------------------------------------------------------------------------

struct flatcase { const char *name, *skin; float dist; uchar colour[3]; };
const flatcase flats[3] = {
    { "test/flatred", "xc:#ff0000", 10, { 255, 0, 0 } },
    { "test/flatgreen", "xc:#00ff00", 30, { 0, 255, 0 } },
    { "test/flatblue", "xc:#0000ff", 20, { 0, 0, 255 } },
};

// the screen centre after blending the instances at half strength over black in that order
void blendorder(const int *order, int n, float out[3])
{
    loopk(3) out[k] = 0;
    loopi(n) loopk(3) out[k] = 0.5f * flats[order[i]].colour[k] + 0.5f * out[k];
}

struct transparentscene
{
    vec eye, dir;
    transparentscene() : eye(500, 500, 100), dir(0, 1, 0)
    {
        loopi(3)
        {
            writebox(flats[i].name, flats[i].skin);
            model *m = loadmodel(flats[i].name);
            EXPECT_TRUE(m) << flats[i].name;
            if(m) m->setfullbright(1);
        }
    }
    // a box on the view axis at that distance; the box's centre is 3 above its base
    vec at(float dist) const { return vec(dir).mul(dist).add(eye).sub(vec(0, 0, 3)); }
    void begin() const
    {
        view v(eye, vec(dir).add(eye));
        clearscreen(0, 0, 0);
    }
    void centre(float out[3]) const
    {
        frame f;
        readframe(f);
        const uchar *p = f.at(TESTW / 2, TESTH / 2);
        loopk(3) out[k] = p[k];
    }
};

bool near(const float *a, const float *b, float tolerance) { loopk(3) if(fabs(a[k] - b[k]) > tolerance) return false; return true; }

TEST(ModelRenderGL, TransparentInstancesBlendFarToNear)
{
    REQUIRE_GL();
    oneverypath([]
    {
            transparentscene scene;
            scene.begin();
            startmodelbatches();
            loopi(3) rendermodel(NULL, flats[i].name, ANIM_MAPMODEL | ANIMF_LOOP, scene.at(flats[i].dist), 0, 0, 0, NULL, NULL, 0, 0, 0.5f);
            EXPECT_EQ(3, nummodelbatches);
            endmodelbatches();
            EXPECT_EQ(-1, nummodelbatches);
            float got[3];
            scene.centre(got);
            // every order of the three, the far-to-near one first
            const int orders[6][3] = { { 1, 2, 0 }, { 0, 1, 2 }, { 0, 2, 1 }, { 1, 0, 2 }, { 2, 0, 1 }, { 2, 1, 0 } };
            float want[3];
            blendorder(orders[0], 3, want);
            EXPECT_TRUE(near(want, got, 3)) << got[0] << " " << got[1] << " " << got[2] << " want " << want[0] << " " << want[1] << " " << want[2];
            for(int o = 1; o < 6; o++)
            {
                float other[3];
                blendorder(orders[o], 3, other);
                EXPECT_FALSE(near(other, got, 3)) << "order " << o;
            }
    });
}

TEST(ModelRenderGL, TransparentRecordsUnderAGroupQueryKeepTheirQueueOrder)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasOQ);
    oneverypath([]
    {
        transparentscene scene;
        scene.begin();
        static int groupowner;
        startmodelbatches();
        loopi(3)
        {
            occludequery *q = newquery(&groupowner);
            ASSERT_TRUE(q);
            startmodelquery(q);
            rendermodel(NULL, flats[i].name, ANIM_MAPMODEL | ANIMF_LOOP, scene.at(flats[i].dist), 0, 0, 0, NULL, NULL, 0, 0, 0.5f);
            endmodelquery();
            EXPECT_FALSE(modelquery);
            // one model under the query: left to the batches
            EXPECT_EQ(i + 1, nummodelbatches);
            EXPECT_EQ(1, batches[i]->batched.length());
        }
        endmodelbatches();
        float got[3];
        scene.centre(got);
        // in queue order the nearest comes first, and its depth hides the two behind it
        const int nearest[1] = { 0 };
        float want[3];
        blendorder(nearest, 1, want);
        EXPECT_TRUE(near(want, got, 3)) << got[0] << " " << got[1] << " " << got[2];
    });
}

} // namespace

namespace {

// ---- occlusion queries ---------------------------------------------------------------------

// A floor and a wall across the view, saved by the map writer and loaded back.
void wallmap(bool wall)
{
    resetworld(10, FACE_EMPTY);
    auto fill = [](int x, int y, int z, int size, bool solid)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, z, size, ro, rs);
        if(solid) solidfaces(c); else emptyfaces(c);
        loopk(6) c.texture[k] = 1;
    };
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) fill(x, y, 448, 64, true);
    for(int x = 0; x < 1024; x += 32) for(int z = 480; z < 1024; z += 32) fill(x, 256, z, 32, wall);
    allchanged(false);
    runcmd("mkdir -p packages/base");
    ASSERT_TRUE(save_world("modeloq"));
    ASSERT_TRUE(load_world("modeloq"));
}

// one frame: the world, then the instance; the model's share of the frame's draws
// (the world pass turns the frame's queries over itself)
int queryframe(dynent &d, int flags = MDL_OCCLUSION_QUERY)
{
    view v(vec(512, 100, 540), vec(512, 101, 540));
    clearscreen(0, 0, 0);
    lastmillis += 16;
    visiblecubes();
    rendergeom();
    writebox("test/flatred", "xc:#ff0000");
    int before = glde;
    rendermodel(NULL, "test/flatred", ANIM_MAPMODEL | ANIMF_LOOP, vec(512, 400, 520), 0, 0, flags, &d);
    return glde - before;
}

TEST(ModelRenderGL, AnInstanceHiddenByItsQueryIsSkippedUntilTheWallGoes)
{
    REQUIRE_GL();
    fixedpath ff;
    ASSERT_TRUE(hasOQ);
    wallmap(true);
    dynent d;
    d.type = DYN_MOVABLE;
    EXPECT_EQ(1, queryframe(d)) << "no result yet: drawn, with a query";
    ASSERT_TRUE(d.query);
    EXPECT_EQ(&d, d.query->owner);
    EXPECT_EQ(0, queryframe(d)) << "its samples-passed query saw nothing";
    EXPECT_EQ(1, d.occluded);
    // the box query of the hidden frame still sees the wall; the next one does not
    wallmap(false);
    int drawn = 0;
    loopi(3) drawn += queryframe(d);
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(0, d.occluded);
    EXPECT_EQ(1, queryframe(d));
}

TEST(ModelRenderGL, DISABLED_WithoutQueriesChild)
{
    REQUIRE_GL();
    fixedpath ff;
    ASSERT_FALSE(hasOQ);
    wallmap(true);
    dynent d;
    loopi(3) EXPECT_EQ(1, queryframe(d)) << "frame " << i;
    EXPECT_FALSE(d.query);
}

TEST(ModelRenderGL, WithoutQueriesEveryFrameDraws)
{
    vector<uchar> out;
    // the extension test matches by substring, so the "2" extension must go as well
    readcmd(out, "MESA_EXTENSION_OVERRIDE='-GL_ARB_occlusion_query -GL_ARB_occlusion_query2' /proc/%d/exe --gtest_also_run_disabled_tests "
                 "--gtest_filter=ModelRenderGL.DISABLED_WithoutQueriesChild 2>&1; echo EXIT=$?", int(getpid()));
    out.add(0);
    const char *text = (const char *)out.getbuf();
    EXPECT_TRUE(strstr(text, "[  PASSED  ] 1 test")) << text;
    EXPECT_TRUE(strstr(text, "EXIT=0")) << text;
}

TEST(ModelRenderGL, TwoModelsUnderOneGroupQueryDrawInsideIt)
{
    REQUIRE_GL();
    fixedpath ff;
    ASSERT_TRUE(hasOQ);
    transparentscene scene;
    static int groupowner;
    struct Case { int models; bool visible; };
    const Case cases[] = { { 0, false }, { 1, true }, { 2, true } };
    for(const Case &c : cases)
    {
        scene.begin();
        flipqueries();
        startmodelbatches();
        occludequery *q = newquery(&groupowner);
        ASSERT_TRUE(q);
        startmodelquery(q);
        int before = glde;
        loopi(c.models) rendermodel(NULL, flats[i].name, ANIM_MAPMODEL | ANIMF_LOOP, scene.at(flats[i].dist), 0, 0, 0);
        endmodelquery();
        SCOPED_TRACE(testing::Message() << c.models << " models");
        if(c.models >= 2)
        {
            // drawn at once, inside the query, and gone from the batches
            EXPECT_EQ(c.models, glde - before);
            loopi(nummodelbatches) EXPECT_EQ(0, batches[i]->batched.length());
        }
        else EXPECT_EQ(0, glde - before);
        if(!c.models) { EXPECT_EQ(0, q->fragments); }
        endmodelbatches();
        EXPECT_EQ(c.models, glde - before);
        EXPECT_EQ(!c.visible, checkquery(q)) << "fragments " << q->fragments;
    }
}

} // namespace

namespace {

// ---- shared state ----------------------------------------------------------------------

struct glstate
{
    GLboolean caps[8];
    GLint arraybuf, elementbuf, activetex, clientactivetex, attrib1, unit1tex, unit1coords;

    void read()
    {
        static const GLenum names[8] = { GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE, GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_LIGHTING, GL_POLYGON_OFFSET_FILL };
        loopi(8) caps[i] = glIsEnabled(names[i]);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &arraybuf);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &elementbuf);
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &activetex);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientactivetex);
        ((PFNGLGETVERTEXATTRIBIVARBPROC)SDL_GL_GetProcAddress("glGetVertexAttribivARB"))(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &attrib1);
        glActiveTexture_(GL_TEXTURE1_ARB);
        unit1tex = glIsEnabled(GL_TEXTURE_2D);
        glActiveTexture_(activetex);
        glClientActiveTexture_(GL_TEXTURE1_ARB);
        unit1coords = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        glClientActiveTexture_(clientactivetex);
    }
};

void expectsame(const glstate &a, const glstate &b)
{
    loopi(8) EXPECT_EQ(a.caps[i], b.caps[i]) << "capability " << i;
    EXPECT_EQ(a.arraybuf, b.arraybuf);
    EXPECT_EQ(a.elementbuf, b.elementbuf);
    EXPECT_EQ(a.activetex, b.activetex);
    EXPECT_EQ(a.clientactivetex, b.clientactivetex);
    EXPECT_EQ(a.attrib1, b.attrib1);
    EXPECT_EQ(a.unit1tex, b.unit1tex);
    EXPECT_EQ(a.unit1coords, b.unit1coords);
}

// state changes of the model code for n batched crates
int batchstatechanges(int n)
{
    view v(vec(300, 250, 60), vec(300, 300, 50));
    clearscreen(0, 0, 0);
    int before = animmodel::statechanges, draws = glde;
    startmodelbatches();
    loopi(n) rendermodel(NULL, "mapmodels/crate", ANIM_MAPMODEL | ANIMF_LOOP, vec(280 + (i % 10) * 4, 300 + (i / 10) * 4, 50), i * 7, 0, 0);
    endmodelbatches();
    EXPECT_EQ(2 * n, glde - draws) << "two meshes each";
    return animmodel::statechanges - before;
}

TEST(ModelRenderGL, FiftyBatchedInstancesSetSharedStateOnce)
{
    REQUIRE_GL();
    oneverypath([]
    {
            // the first run also makes the buffers and the path's one-time set-up
            batchstatechanges(1);
            int one = batchstatechanges(1), fifty = batchstatechanges(50);
            EXPECT_GT(one, 0);
            EXPECT_EQ(one, fifty);
    });
}

TEST(ModelRenderGL, DrawingLeavesGLStateAsItFoundIt)
{
    REQUIRE_GL();
    writebox("test/flatred", "xc:#ff0000");
    oneverypath([]
    {
            view v(vec(300, 250, 60), vec(300, 300, 50));
            clearscreen(0, 0, 0);
            glActiveTexture_(GL_TEXTURE0_ARB);
            glClientActiveTexture_(GL_TEXTURE0_ARB);
            glstate before, after;
            before.read();
            model *box = loadmodel("test/flatred");
            ASSERT_TRUE(box);
            box->setcullface(false);
            box->depthoffset = true;
            startmodelbatches();
            rendermodel(NULL, "mapmodels/crate", ANIM_MAPMODEL | ANIMF_LOOP, vec(300, 300, 50), 0, 0, 0);
            lastmillis += 30;
            rendermodel(NULL, "mapmodels/fan", ANIM_MAPMODEL | ANIMF_LOOP, vec(290, 300, 50), 0, 0, 0);
            rendermodel(NULL, "test/flatred", ANIM_MAPMODEL | ANIMF_LOOP, vec(310, 300, 50), 0, 0, 0, NULL, NULL, 0, 0, 0.5f);
            rendermodel(NULL, "test/gun", ANIM_GUN_SHOOT, vec(305, 290, 55), 0, 0, MDL_GHOST, NULL, NULL, lastmillis);
            endmodelbatches();
            // and once at once, outside batching
            rendermodel(NULL, "mapmodels/crate", ANIM_MAPMODEL | ANIMF_LOOP, vec(295, 300, 50), 0, 0, 0, NULL, NULL, 0, 0, 0.5f);
            box->setcullface(true);
            box->depthoffset = false;
            after.read();
            expectsame(before, after);
            EXPECT_EQ(GL_NO_ERROR, glGetError());
    });
}

// ---- culling and animation tables --------------------------------------------------------

// A model that only records how it was asked to draw.
struct recordingmodel : model
{
    const char *mname;
    int calls, anim, basetime;
    float pitch, transparent;

    recordingmodel(const char *name) : mname(name), calls(0), anim(0), basetime(0), pitch(0), transparent(1) {}
    void calcbb(int, vec &center, vec &radius) override { center = vec(0, 0, 3); radius = vec(3, 4, 3); }
    void render(int a, int b, int, const vec &, float, float p, dynent *, modelattach *, const vec &, const vec &, float t) override
    {
        calls++; anim = a; basetime = b; pitch = p; transparent = t;
    }
    bool load() override { return true; }
    const char *name() const override { return mname; }
    int type() const override { return MDL_OBJ; }
};

recordingmodel &recorder()
{
    static recordingmodel *r = NULL;
    if(!r)
    {
        r = new recordingmodel("test/recorder");
        mdllookup.access(r->name(), r);
    }
    return *r;
}

// whether one instance at that distance ahead of the camera is drawn
bool drawnat(float dist, int flags, dynent *d = NULL)
{
    recordingmodel &r = recorder();
    view v(vec(0, 0, 500), vec(0, 1, 500));
    int before = r.calls;
    rendermodel(NULL, r.name(), ANIM_MAPMODEL, vec(0, dist, 497), 0, 0, flags, d);
    return r.calls > before;
}

TEST(ModelRenderGL, DistanceAndFogCulling)
{
    REQUIRE_GL();
    int fogsave = getvar("fog");
    // radius |(3, 4, 3)|; the ratio limit is 200 radii
    float radius = sqrtf(34), limit = getvar("maxmodelradiusdistance") * radius;
    setvar("fog", 100000);
    struct Case { float dist; int flags; bool drawn; };
    const Case cases[] = {
        { limit - 2, MDL_CULL_DISTANCE, true }, { limit + 2, MDL_CULL_DISTANCE, false }, { limit + 2, 0, true },
        { 50, MDL_CULL_VIEW, true }, { -50, MDL_CULL_VIEW, false }, { -50, 0, true },
    };
    for(const Case &c : cases) EXPECT_EQ(c.drawn, drawnat(c.dist, c.flags)) << c.dist << " flags " << c.flags;
    setvar("fog", 300);
    const Case fogged[] = { { 250, MDL_CULL_VIEW, true }, { 300 + radius + 2, MDL_CULL_VIEW, false }, { 400, 0, true } };
    for(const Case &c : fogged) EXPECT_EQ(c.drawn, drawnat(c.dist, c.flags)) << c.dist << " in fog";
    setvar("fog", fogsave);
}

TEST(ModelRenderGL, NoDrawStillPlacesTags)
{
    REQUIRE_GL();
    fixedpath ff;
    view v(vec(200, 190, 45), vec(200, 200, 40));
    vec tagpos(0, 0, 0);
    modelattach a[2] = { modelattach("tag_muzzle", &tagpos), modelattach() };
    int before = glde;
    rendermodel(NULL, "test/gun", ANIM_GUN_IDLE, vec(200, 200, 40), 0, 0, MDL_NO_DRAW, NULL, a);
    EXPECT_EQ(before, glde);
    // frame 0's tag at (12, 0, 0.5), scaled by a quarter
    EXPECT_NEAR(203, tagpos.x, 1e-3f);
    EXPECT_NEAR(200, tagpos.y, 1e-3f);
    EXPECT_NEAR(40.125f, tagpos.z, 1e-3f);
}

// the entity is the local player for one scope
struct asplayer
{
    dynent *saved;
    asplayer(dynent &d) : saved(player) { player = &d; }
    ~asplayer() { player = saved; }
};

TEST(ModelRenderGL, TheLocalPlayerIsNeverCulledNorQueried)
{
    REQUIRE_GL();
    recordingmodel &r = recorder();
    view v(vec(0, 0, 500), vec(0, 1, 500));
    // behind the camera and far beyond every distance limit
    dynent d, other;
    d.pos = other.pos = vec(0, -5000, 514);
    int before = r.calls;
    {
        asplayer local(d);
        renderclient(&d, r.name(), NULL, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(before + 1, r.calls);
    EXPECT_FALSE(d.query);
    // anyone else there is culled
    renderclient(&other, r.name(), NULL, 0, 0, 0, 0, 0);
    EXPECT_EQ(before + 1, r.calls);
}

TEST(ModelRenderGL, AShadowMapPassSkipsModelsWithoutBlobsBeforeLoading)
{
    REQUIRE_GL();
    writebox("test/shadowskip", "xc:#808080");
    view v(vec(0, 0, 500), vec(0, 1, 500));
    shadowmapping = true;
    rendermodel(NULL, "test/shadowskip", ANIM_MAPMODEL, vec(0, 50, 497), 0, 0, MDL_CULL_VIEW);
    EXPECT_FALSE(mdllookup.access("test/shadowskip"));
    rendermodel(NULL, "test/shadowskip", ANIM_MAPMODEL, vec(0, 50, 497), 0, 0, MDL_CULL_VIEW | MDL_BLOBSHADOW);
    shadowmapping = false;
    EXPECT_TRUE(mdllookup.access("test/shadowskip"));
}

TEST(ModelRenderGL, ClientWordsFollowTheEntityState)
{
    REQUIRE_GL();
    recordingmodel &r = recorder();
    fpsent d;
    asplayer local(d);
    view v(vec(0, 0, 500), vec(0, 1, 500));
    lastmillis = 100000;
    const int idle = (ANIM_IDLE | ANIMF_LOOP) << ANIMF_SECONDARY_SHIFT, fb = ANIMF_FULLBRIGHT;
    struct Case
    {
        const char *what;
        int state, inwater, physstate, move, timeinair, hold, attack, lastaction, lastpain;
        int anim, basetime;
    };
    const Case cases[] = {
        { "dying", ES_DEAD, 0, MS_FLOOR, 0, 0, 0, 0, 0, 99500, ANIM_DYING | idle, 99500 },
        { "dead", ES_DEAD, 0, MS_FLOOR, 0, 0, 0, 0, 0, 98000, ANIM_DEAD | ANIMF_LOOP | idle, 98000 },
        { "pain", ES_ALIVE, 0, MS_FLOOR, 0, 0, 0, 0, 0, 99800, ANIM_PAIN | idle, 99800 },
        { "attack", ES_ALIVE, 0, MS_FLOOR, 0, 0, 0, ANIM_ATTACK1, 99900, 0, ANIM_ATTACK1 | idle, 99900 },
        { "swim", ES_ALIVE, 1, MS_FLOAT, 1, 0, 0, 0, 0, 0, ANIM_SWIM | ANIMF_LOOP | idle, 0 },
        { "sink", ES_ALIVE, 1, MS_FALL, 0, 0, 0, 0, 0, 0, ANIM_SINK | ANIMF_LOOP | idle, 0 },
        { "jump", ES_ALIVE, 0, MS_FALL, 0, 200, ANIM_HOLD1, 0, 0, 0, ANIM_HOLD1 | ((ANIM_JUMP | ANIMF_END) << ANIMF_SECONDARY_SHIFT), 0 },
        { "legs shift", ES_ALIVE, 0, MS_FLOOR, 1, 0, 0, 0, 0, 0, ANIM_FORWARD | ANIMF_LOOP | idle, 0 },
        { "legs under a hold", ES_ALIVE, 0, MS_FLOOR, -1, 0, ANIM_HOLD2, 0, 0, 0, ANIM_HOLD2 | ((ANIM_BACKWARD | ANIMF_LOOP) << ANIMF_SECONDARY_SHIFT), 0 },
        { "editing", ES_EDITING, 0, MS_FLOOR, 1, 0, 0, 0, 0, 0, ANIM_EDIT | ANIMF_LOOP | idle, 0 },
    };
    for(const Case &c : cases)
    {
        d.state = c.state;
        d.inwater = c.inwater;
        d.physstate = c.physstate;
        d.move = c.move;
        d.timeinair = c.timeinair;
        d.vel = d.falling = vec(0, 0, 0);
        d.pitch = 40;
        d.pos = vec(0, 50, 514);
        renderclient(&d, r.name(), NULL, c.hold, c.attack, 500, c.lastaction, c.lastpain);
        EXPECT_EQ(c.anim | fb, r.anim) << c.what << ": " << std::hex << r.anim;
        EXPECT_EQ(c.basetime, r.basetime) << c.what;
    }
    // the dying pitch fades out over half a second
    d.state = ES_DEAD;
    renderclient(&d, r.name(), NULL, 0, 0, 500, 0, lastmillis - 250);
    EXPECT_FLOAT_EQ(20, r.pitch);
    // a lagged player is at most 0.3 opaque
    d.state = ES_LAGGED;
    renderclient(&d, r.name(), NULL, 0, 0, 500, 0, 0);
    EXPECT_EQ(ANIM_LAG | ANIMF_LOOP | idle | fb, r.anim);
    EXPECT_FLOAT_EQ(0.3f, r.transparent);
}

} // namespace

namespace {

// ---- the matrix stack ----------------------------------------------------------------------

int consolecount(const char *text)
{
    int n = 0;
    loopi(conlines.length()) if(strstr(conlines[i].line, text)) n++;
    return n;
}

TEST(ModelRenderGL, LinkChainsDeeperThanTheMatrixStackStopThereAndWarnOnce)
{
    REQUIRE_GL();
    fixedpath ff;
    const int depth = 70;
    runcmd("mkdir -p packages/models/test/deepchain && cp '%s/packages/models/test/gun/gun.md3' '%s/packages/models/test/gun/skin.png' packages/models/test/deepchain/",
           BRIM_SOURCE_DIR, BRIM_SOURCE_DIR);
    std::string cfg;
    loopi(depth) cfg += "md3load gun.md3\nmd3skin * skin.png\n";
    loopi(depth - 1) cfg += "md3link " + std::to_string(i) + " " + std::to_string(i + 1) + " tag_muzzle 0 0 0\n";
    writefile("packages/models/test/deepchain/md3.cfg", cfg.c_str());
    model *m = loadmodel("test/deepchain");
    ASSERT_TRUE(m);
    ASSERT_EQ(depth, ((animmodel *)m)->parts.length());
    clearconsole();
    view v(vec(200, 150, 45), vec(200, 200, 40));
    clearscreen(0, 0, 0);
    loopi(3)
    {
        int before = glde;
        rendermodel(NULL, "test/deepchain", ANIM_GUN_IDLE, vec(200, 200, 40), 0, 0, 0);
        // the placement and 63 link levels fit: 64 parts of two meshes
        EXPECT_EQ(2 * animmodel::MAXMATRIXSTACK, glde - before);
        EXPECT_EQ(0, animmodel::matrixpos);
    }
    EXPECT_EQ(1, consolecount("nests parts deeper"));
    // positions only, without drawing, stop at the same depth
    rendermodel(NULL, "test/deepchain", ANIM_GUN_IDLE, vec(200, 200, 40), 0, 0, MDL_NO_DRAW);
    EXPECT_EQ(0, animmodel::matrixpos);
    EXPECT_EQ(1, consolecount("nests parts deeper"));
}

} // namespace

namespace {

// ---- client memory ---------------------------------------------------------------------------

// The drawing tests again in a child whose driver offers neither buffer objects nor ranged drawing.
TEST(ModelRenderGL, WithoutBuffersOrRangedDrawingModelsDrawTheSame)
{
    vector<uchar> out;
    readcmd(out, "LD_PRELOAD='%s' FAKEGL_NULLPROCS='glGenBuffersARB glDrawRangeElementsEXT' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 "
                 "/proc/%d/exe '--gtest_filter=ModelRenderGL.BoxSilhouette*:ModelRenderGL.Keyframes*:ModelRenderGL.Transparent*:ModelRenderGL.DrawingLeaves*' 2>&1; echo EXIT=$?",
            BRIM_FAKEGL, int(getpid()));
    out.add(0);
    const char *text = (const char *)out.getbuf();
    EXPECT_TRUE(strstr(text, "WARNING: No vertex_buffer_object extension!")) << text;
    EXPECT_TRUE(strstr(text, "[  PASSED  ] 5 tests.")) << text;
    EXPECT_TRUE(strstr(text, "EXIT=0")) << text;
}

} // namespace

namespace {

// ---- normal maps -----------------------------------------------------------------------------

// A flat normal map lights a box as its own normals do, per pixel: the bump
// shaders read the tangent attribute, the normal map unit and the 48-byte
// layout right. (The assembly path lights boxes without a normal map per
// vertex, so the GLSL path's plain box is the reference for both.)
void drawbox(const char *name, const char *shadername, int vertsize, frame &f)
{
    model *m = loadmodel(name);
    ASSERT_TRUE(m);
    view v(vec(112, 84, 60), vec(100, 100, 52));
    clearscreen(0, 1, 0);
    rendermodel(NULL, name, ANIM_MAPMODEL | ANIMF_LOOP, boxat, boxyaw, 0, 0);
    readframe(f);
    ASSERT_TRUE(Shader::lastshader);
    EXPECT_STREQ(shadername, Shader::lastshader->name);
    EXPECT_EQ(vertsize, ((vertmodel::vertmeshgroup *)((animmodel *)m)->parts[0]->meshes)->vertsize);
}

TEST(ModelRenderGL, AFlatNormalMapLightsLikeTheVertexNormals)
{
    REQUIRE_GL();
    const char *checker = "xc:red -fill blue -draw 'rectangle 0,0 31,31' -draw 'rectangle 32,32 63,63'";
    writebox("test/plainbox", checker, "mdlspec -1\n");
    writebox("test/bumpbox", checker, "objbumpmap * normal.png\nmdlspec -1\n");
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 16x16 xc:'#8080ff' -type TrueColor PNG24:packages/models/test/bumpbox/normal.png"));
    pathrestore restore;
    frame ref, bumped[2];
    userenderpath(1, 1);
    drawbox("test/plainbox", "nospecmodel", 32, ref);
    drawbox("test/bumpbox", "bumpnospecmodel", 48, bumped[0]);
    userenderpath(1, 0);
    drawbox("test/bumpbox", "bumpnospecmodel", 48, bumped[1]);
    loopi(2)
    {
        int drawn = 0, differ = 0;
        loopj(ref.pixels.length() / 3)
        {
            const uchar *a = &ref.pixels[j * 3], *b = &bumped[i].pixels[j * 3];
            if(a[0] == 0 && a[1] == 255 && a[2] == 0) continue;
            drawn++;
            if(abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > 12) differ++;
        }
        EXPECT_GT(drawn, 2000);
        EXPECT_LT(differ, drawn / 50) << (i ? "assembly" : "GLSL") << ": " << differ << " of " << drawn;
    }
}

} // namespace

namespace {

// ---- environment maps ------------------------------------------------------------------------

// A skin reflecting fully shows its cube map: one yellow everywhere, on both shader paths.
TEST(ModelRenderGL, AFullyReflectingSkinShowsItsCubeMap)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasCM);
    writebox("test/envbox", "xc:#404040");
    pathrestore restore;
    const int paths[2][2] = { { 1, 0 }, { 1, 1 } };
    for(const int *p : paths)
    {
        userenderpath(p[0], p[1]);
        SCOPED_TRACE(testing::Message() << "path " << renderpath);
        static Texture cube;
        glGenTextures(1, &cube.id);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cube.id);
        uchar yellow[4 * 4 * 3];
        loopi(16) { yellow[i * 3] = 255; yellow[i * 3 + 1] = 255; yellow[i * 3 + 2] = 0; }
        loopi(6) glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + i, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, yellow);
        glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
        model *m = loadmodel("test/envbox");
        ASSERT_TRUE(m);
        m->setenvmap(1, 1, &cube);
        EXPECT_TRUE(m->envmapped());
        view v(vec(112, 84, 60), vec(100, 100, 52));
        clearscreen(0, 0, 0);
        rendermodel(NULL, "test/envbox", ANIM_MAPMODEL | ANIMF_LOOP, boxat, boxyaw, 0, 0);
        frame f;
        readframe(f);
        ASSERT_TRUE(Shader::lastshader);
        EXPECT_TRUE(strstr(Shader::lastshader->name, "envmap")) << Shader::lastshader->name;
        int drawn = 0, yellowish = 0;
        loopj(f.pixels.length() / 3)
        {
            const uchar *c = &f.pixels[j * 3];
            if(!c[0] && !c[1] && !c[2]) continue;
            drawn++;
            if(c[0] >= 250 && c[1] >= 250 && c[2] <= 5) yellowish++;
        }
        EXPECT_GT(drawn, 2000);
        EXPECT_EQ(drawn, yellowish);
        glDeleteTextures(1, &cube.id);
        cube.id = 0;
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
}

} // namespace
