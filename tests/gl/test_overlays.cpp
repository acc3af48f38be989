// Passes drawn over the world's geometry, read back by pixels: the editor's
// outline, the blend-brush preview, the depth of the obstacles for soft
// particles and the shadow-map receivers, with and without the blend
// equation extension.
#include "sceneview.h"
#include "shadowreceivers.h"

namespace {

bool isorange(const uchar *p) { return p[0] == 255 && p[1] == 128 && p[2] == 0; }

int countorange(const vector<uchar> &px)
{
    int n = 0;
    for(int i = 0; i < px.length(); i += 4) n += isorange(&px[i]);
    return n;
}

// the frame's base state, as every pass must leave it
void expectbasestate()
{
    GLint v[2];
    glGetIntegerv(GL_DEPTH_FUNC, v);
    EXPECT_EQ(GL_LESS, v[0]);
    glGetIntegerv(GL_CULL_FACE_MODE, v);
    EXPECT_EQ(GL_BACK, v[0]);
    glGetIntegerv(GL_POLYGON_MODE, v);
    EXPECT_EQ(GL_FILL, v[0]);
    EXPECT_EQ(GL_FILL, v[1]);
    GLboolean mask[4], depth;
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth);
    loopi(4) EXPECT_TRUE(mask[i]) << "channel " << i;
    EXPECT_TRUE(depth);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, v);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, v + 1);
    EXPECT_EQ(0, v[0]);
    EXPECT_EQ(0, v[1]);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

void startframe(float depth = 1)
{
    glClearColor(0, 0, 0, 0);
    glClearDepth(depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    visiblecubes();
}

// a floor with its top at 576 over empty space, and a wall across the view at y 320 to 384
void floorandwall(bool wall)
{
    emptyscene();
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) solidcube(x, y, 512, 64);
    if(wall) for(int x = 0; x < 1024; x += 64) for(int z = 576; z < 1024; z += 64) solidcube(x, 320, z, 64);
}

TEST(OverlaysGL, OutlineIsDrawnInItsColourAndThroughWallsWithoutDepthTest)
{
    REQUIRE_GL();
    fixedpath ff;
    setvar("oqfrags", 0);
    floorandwall(true);
    // a box behind the wall, seen only through it
    solidcube(448, 512, 640, 64, 2);
    allchanged(false);
    setvar("outline", 16744448);
    EXPECT_EQ(0xFF8000, outline);
    int counts[2];
    loopk(2)
    {
        setvar("dtoutline", 1 - k);
        viewfrom(vec(512, 100, 680));
        startframe();
        rendergeom();
        vector<uchar> before, after;
        readrgba(before);
        int glde0 = glde;
        renderoutline();
        readrgba(after);
        EXPECT_GT(glde, glde0);
        counts[k] = countorange(after);
        EXPECT_EQ(0, countorange(before));
        // every changed pixel is a line's, in the outline's colour
        int other = 0;
        for(int i = 0; i < after.length(); i += 4) if(memcmp(&before[i], &after[i], 3) && !isorange(&after[i])) other++;
        EXPECT_EQ(0, other) << "dtoutline " << 1 - k;
        expectbasestate();
    }
    EXPECT_GT(counts[0], 200) << "the wall's edges";
    EXPECT_GT(counts[1], counts[0] + 100) << "the hidden box's and the floor's edges show through the wall";
    setvar("dtoutline", 1);
    setvar("outline", 0);
    setvar("oqfrags", 8);
    clearvas(worldroot);
}

// A lone block of alpha material: its array has only alpha sets, and the
// outline traces them from their place after the opaque and blend indices.
TEST(OverlaysGL, OutlineTracesAlphaFaces)
{
    REQUIRE_GL();
    fixedpath ff;
    setvar("oqfrags", 0);
    emptyscene();
    execute("texture 0 caustics/caust02.png; texalpha 0.5 0");
    ivec ro;
    int rs;
    cube &c = lookupcube(512, 256, 512, 64, ro, rs);
    solidfaces(c);
    loopk(6) c.texture[k] = 3;
    newcubeext(c)->material = MAT_ALPHA;
    allchanged(false);
    int alphasets = 0, opaquesets = 0;
    loopi(valist.length()) { alphasets += valist[i]->numalphafront; opaquesets += valist[i]->numtexs; }
    ASSERT_GT(alphasets, 0);
    ASSERT_EQ(0, opaquesets);
    setvar("outline", 0xFF8000);
    viewfrom(vec(544, 100, 600));
    startframe();
    int glde0 = glde, verts0 = xtravertsva;
    renderoutline();
    vector<uchar> px;
    readrgba(px);
    EXPECT_GT(glde, glde0);
    EXPECT_GT(xtravertsva, verts0);
    EXPECT_GT(countorange(px), 100);
    expectbasestate();
    setvar("outline", 0);
    setvar("oqfrags", 8);
    clearvas(worldroot);
}

// a white brush with a transparent border one texel wide
GLuint brushtexture()
{
    uchar texels[16 * 16 * 4];
    loop(y, 16) loop(x, 16)
    {
        bool border = x == 0 || y == 0 || x == 15 || y == 15;
        loopk(4) texels[(y * 16 + x) * 4 + k] = border ? 0 : 255;
    }
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return tex;
}

// Seen from above, the brush's inner texels darken the floor by a quarter and
// add the brush colour; outside its rectangle nothing changes. The same on
// the fixed-function, assembly and GLSL paths.
TEST(OverlaysGL, BlendBrushLaysItsTextureOverItsRectangle)
{
    REQUIRE_GL();
    setvar("oqfrags", 0);
    floorandwall(false);
    allchanged(false);
    const float bx = 400, by = 450, bw = 128, bh = 64;
    const int paths[] = { -1, 0, 1 };
    for(int glsl : paths)
    {
        SCOPED_TRACE(testing::Message() << "path " << (glsl < 0 ? "fixed-function" : glsl ? "GLSL" : "assembly"));
        shaderpath sp(glsl);
        ASSERT_EQ(glsl < 0, renderpath == RENDERPATH_FIXEDFUNCTION);
        GLuint tex = brushtexture();
        viewfrom(vec(480, 480, 900), 0, -90);
        startframe();
        rendergeom();
        vector<uchar> before, after;
        readrgba(before);
        glDepthMask(GL_FALSE);
        renderblendbrush(tex, bx, by, bw, bh);
        glDepthMask(GL_TRUE);
        readrgba(after);
        glDeleteTextures(1, &tex);
        glEnable(GL_TEXTURE_2D);
        if(defaultshader) defaultshader->set();

        int inside = 0, outside = 0, badinside = 0, badoutside = 0;
        loop(py, TESTH) loop(px, TESTW)
        {
            // the floor point under the pixel, by the test's own ray through the inverse matrix
            vec4 nearp, farp;
            float nx = (px + 0.5f) / TESTW * 2 - 1, ny = (py + 0.5f) / TESTH * 2 - 1;
            invmvpmatrix.transform(vec4(nx, ny, -1, 1), nearp);
            invmvpmatrix.transform(vec4(nx, ny, 1, 1), farp);
            vec a(nearp.x / nearp.w, nearp.y / nearp.w, nearp.z / nearp.w), b(farp.x / farp.w, farp.y / farp.w, farp.z / farp.w);
            float t = (576 - a.z) / (b.z - a.z);
            vec w = vec(b).sub(a).mul(t).add(a);
            float u = (w.x - bx) / bw, v = (w.y - by) / bh;
            const uchar *was = &before[(py * TESTW + px) * 4], *now = &after[(py * TESTW + px) * 4];
            const float margin = 0.02f;
            if(u > 1 / 16.0f + margin && u < 15 / 16.0f - margin && v > 1 / 16.0f + margin && v < 15 / 16.0f - margin)
            {
                inside++;
                const int want[3] = { was[0] * 191 / 255, was[1] * 191 / 255, min(255, 192 + was[2] * 191 / 255) };
                bool near = true;
                loopk(3) if(abs(want[k] - now[k]) > 2) near = false;
                if(!near && !badinside++) ADD_FAILURE() << "pixel " << px << "," << py << " was " << int(was[0]) << " " << int(was[1]) << " " << int(was[2])
                                                       << " is " << int(now[0]) << " " << int(now[1]) << " " << int(now[2]) << " u " << u << " v " << v;
            }
            else if(u < -margin || u > 1 + margin || v < -margin || v > 1 + margin)
            {
                outside++;
                if(memcmp(was, now, 3) && !badoutside++) ADD_FAILURE() << "pixel " << px << "," << py << " changed outside, u " << u << " v " << v;
            }
        }
        EXPECT_GT(inside, 1000);
        EXPECT_GT(outside, 10000);
        EXPECT_EQ(0, badinside);
        EXPECT_EQ(0, badoutside);
        expectbasestate();
    }
    setvar("oqfrags", 8);
    clearvas(worldroot);
}

struct EdgeCase { float x, y, w, h; int draws; const char *what; };

TEST(OverlaysGL, BlendBrushTouchingAnArrayAlongAnEdgeDrawsNothing)
{
    REQUIRE_GL();
    fixedpath ff;
    setvar("oqfrags", 0);
    emptyscene();
    solidcube(512, 512, 512, 64);
    allchanged(false);
    viewfrom(vec(540, 540, 900), 0, -90);
    startframe();
    vtxarray *va = NULL;
    loopi(valist.length()) if(valist[i]->numtexs) { ASSERT_FALSE(va) << "one array"; va = valist[i]; }
    ASSERT_TRUE(va);
    const float ox = va->origin.x, oy = va->origin.y, s = va->size;
    const EdgeCase cases[] = {
        { ox - 10, oy, 10, s, 0, "left edge" }, { ox + s, oy, 10, s, 0, "right edge" },
        { ox, oy - 10, s, 10, 0, "near edge" }, { ox, oy + s, s, 10, 0, "far edge" },
        { ox - 10, oy - 10, 10, 10, 0, "corner" },
        { ox - 10, oy, 10.5f, s, 1, "just over the left edge" }, { ox + s - 0.5f, oy, 10, s, 1, "just over the right edge" },
        { ox + 8, oy + 8, 16, 16, 1, "inside" },
    };
    GLuint tex = brushtexture();
    for(const EdgeCase &c : cases)
    {
        int before = glde;
        renderblendbrush(tex, c.x, c.y, c.w, c.h);
        EXPECT_EQ(c.draws, glde - before) << c.what;
    }
    glDeleteTextures(1, &tex);
    glEnable(GL_TEXTURE_2D);
    expectbasestate();
    setvar("oqfrags", 8);
    clearvas(worldroot);
}

struct DepthCase { float scale; float ranges[4]; int numranges; float want[4]; int tolerance; };

// The wall 220 units ahead, its depth in the four channels.
TEST(OverlaysGL, DepthObstaclesWriteTheScaledEyeDepth)
{
    REQUIRE_GL();
    setvar("oqfrags", 0);
    floorandwall(true);
    allchanged(false);
    // 220 / scale = 1/4 + 1/512 + 1/131072: a quarter, then a half in the next two 8-bit places
    const float split = 220 / (0.25f + 1 / 512.0f + 1 / 131072.0f);
    const DepthCase cases[] = {
        { 440, { 0 }, 0, { 0.5f, 0.5f, 0.5f, 0.5f }, 1 },
        { 880, { 20, 110, 0, 0 }, 2, { 200 / 880.0f, 110 / 880.0f, 0, 0 }, 1 },
        { 1100, { 0, 0, 0, 0 }, 4, { 0.2f, 0.2f, 0.2f, 0.2f }, 1 },
        { split, { 0 }, -3, { 0.252f, 0.5f, 0.5f, 0 }, 3 },
        { 220 * 4, { 0 }, -1, { 0.25f, 0, 0, 0 }, 1 },
    };
    GLint alphabits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphabits);
    loopk(2)
    {
        SCOPED_TRACE(k ? "GLSL" : "assembly");
        shaderpath sp(k);
        for(const DepthCase &c : cases)
        {
            viewfrom(vec(512, 100, 700));
            startframe();
            int glde0 = glde;
            renderdepthobstacles(vec(0, 0, 0), vec(1024, 1024, 1024), c.scale, (float *)c.ranges, c.numranges);
            EXPECT_GT(glde, glde0);
            vector<uchar> px;
            readrgba(px);
            const uchar *mid = &px[(TESTH / 2 * TESTW + TESTW / 2) * 4];
            loopi(alphabits ? 4 : 3) EXPECT_NEAR(c.want[i] * 255, mid[i], c.tolerance + 0.5f) << "numranges " << c.numranges << " channel " << i;
            expectbasestate();
        }
        // a box away from every array draws none of them
        startframe();
        int glde0 = glde;
        renderdepthobstacles(vec(0, 0, 2000), vec(100, 100, 2100), 100, NULL, 0);
        EXPECT_EQ(glde0, glde);
    }
    setvar("oqfrags", 8);
    clearvas(worldroot);
}

// Reports how much of the shadow map the floor's back faces filled, with
// the driver as this process found it.
TEST(OverlaysGL, DISABLED_ReceiversChild)
{
    REQUIRE_GL();
    shaderpath sp(getenv("GLSLPATH") ? 1 : -1);
    setvar("oqfrags", 0);
    floorandwall(false);
    allchanged(false);
    int keepsm = shadowmap;
    shadowmap = 1;
    shadowmapcasters = 1;
    openreceivers(true);
    viewfrom(vec(512, 512, 900), 0, -90);
    startframe(0);
    // the fixed-function receivers write the current colour
    glColor4f(1, 1, 1, 1);
    // the GLSL receivers write the peel row: this less the normalised depth
    setenvparamf("shadowmapbias", PARAMKIND_VERTEX, 0, 0, 1.5f);
    int glde0 = glde;
    rendershadowmapreceivers();
    vector<uchar> px;
    readrgba(px);
    int blue = 0, others = 0;
    for(int i = 0; i < px.length(); i += 4)
    {
        if(px[i + 2]) blue++;
        if(px[i] || px[i + 1]) others++;
    }
    expectbasestate();
    printf("report: hasBE=%d draws=%d blue=%d others=%d mid=%d near=%f end\n", int(hasBE), glde - glde0, blue, others,
           px[(TESTH / 2 * TESTW + TESTW / 2) * 4 + 2], nearplane);
    shadowmap = keepsm;
    shadowmapcasters = 0;
    openreceivers(false);
    setvar("oqfrags", 8);
    clearvas(worldroot);
}

struct ReceiverCase { const char *env; int hasbe; bool drawn, depth; };

// The far side of the floor, 388 units below the camera, written where the
// blend equation exists: white on the fixed-function path, the peel row's
// 1.5 less its normalised depth on the GLSL path.
TEST(OverlaysGL, ReceiversFillTheShadowMapOnlyWithTheBlendEquation)
{
    REQUIRE_GL();
    const ReceiverCase cases[] = {
        { "", 1, true, false }, { "GLSLPATH=1", 1, true, true },
        { "MESA_EXTENSION_OVERRIDE=-GL_EXT_blend_minmax", 0, false, false },
    };
    for(const ReceiverCase &c : cases)
    {
        vector<uchar> out;
        readcmd(out, "%s /proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=OverlaysGL.DISABLED_ReceiversChild 2>&1", c.env, int(getpid()));
        out.add(0);
        const char *text = (const char *)out.getbuf(), *report = strstr(text, "report:");
        ASSERT_TRUE(report) << text;
        int hasbe = -1, draws = -1, blue = -1, others = -1, mid = -1;
        float n = 0;
        ASSERT_EQ(6, sscanf(report, "report: hasBE=%d draws=%d blue=%d others=%d mid=%d near=%f", &hasbe, &draws, &blue, &others, &mid, &n)) << report;
        EXPECT_EQ(c.hasbe, hasbe) << c.env;
        EXPECT_EQ(0, others) << "only the blue channel is written";
        if(c.drawn)
        {
            EXPECT_GT(draws, 0);
            EXPECT_GT(blue, TESTW * TESTH / 2) << "the floor's far side fills the view";
            double f = 2048, d = 388, ndc = (f + n) / (f - n) - 2 * f * n / ((f - n) * d);
            EXPECT_NEAR(c.depth ? (1.5 - ndc) * 255 : 255, mid, 1.5) << c.env;
        }
        else
        {
            EXPECT_EQ(0, draws) << c.env;
            EXPECT_EQ(0, blue) << c.env;
        }
        EXPECT_TRUE(strstr(text, "[  PASSED  ] 1 test")) << text;
    }
}

}
