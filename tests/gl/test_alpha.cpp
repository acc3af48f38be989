// Alpha faces over the world, on maps written by the map writer and read back
// with solid textures made by ImageMagick: the colours read from the screen
// against the blend of the texture colours by the slots' alphas worked out
// here, on the fixed-function and the shader paths; and the culling a frame
// asks of GL, counted by apitrace.
#include "glwindow.h"
#include "../unit/octatest.h"

namespace {

physent alphacam;
const vec eye(512, 300, 544);
const float FOVY = 70;

// slot colours: 1 the opaque wall, 2 and 4 blue, 3 and 5 green
const uchar red[3] = { 200, 40, 40 }, blue[3] = { 32, 64, 224 }, green[3] = { 48, 208, 64 };
struct slotalpha { float front, back; };
const slotalpha walls[] = { { 0.5f, 0 }, { 0.75f, 0 } }, cubes[] = { { 0.5f, 0.6f }, { 0.4f, 0.6f } };

// An opaque wall across the view with, in front of it, two alpha walls that
// overlap in x 496..560, or an alpha box whose near and far faces differ.
void alphamap(bool onecube, const slotalpha *alphas, const uchar *glow = NULL)
{
    createdir("packages");
    createdir("packages/base");
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 16x16 xc:'rgb(%d,%d,%d)' packages/base/red.png && "
                       "/usr/bin/convert -size 16x16 xc:'rgb(%d,%d,%d)' packages/base/blue.png && "
                       "/usr/bin/convert -size 16x16 xc:'rgb(%d,%d,%d)' packages/base/green.png",
                       red[0], red[1], red[2], blue[0], blue[1], blue[2], green[0], green[1], green[2]));
    if(glow) { ASSERT_TRUE(runcmd("/usr/bin/convert -size 16x16 xc:'rgb(%d,%d,%d)' packages/base/glow.png", glow[0], glow[1], glow[2])); }
    resetworld(10, FACE_EMPTY);
    for(int x = 384; x < 640; x += 32) for(int z = 480; z < 608; z += 32) setblock(x, 512, z, 32, 1);
    int near = onecube ? 4 : 2, far = onecube ? 5 : 3;
    if(onecube)
    {
        for(int x = 480; x < 544; x += 32) for(int z = 512; z < 576; z += 32)
        {
            setblock(x, 448, z, 32, near, MAT_ALPHA).texture[ORIENT_YPOS] = ushort(far);
        }
    }
    else
    {
        for(int x = 448; x < 560; x += 16) for(int z = 512; z < 576; z += 16) setblock(x, 400, z, 16, near, MAT_ALPHA);
        for(int x = 496; x < 608; x += 16) for(int z = 512; z < 576; z += 16) setblock(x, 448, z, 16, far, MAT_ALPHA);
    }
    ASSERT_TRUE(save_world("alphawalls"));
    stream *cfg = openfile("packages/base/alphawalls.cfg", "w");
    ASSERT_TRUE(cfg);
    cfg->printf("texturereset 0\ntexture 0 base/red.png\ntexture 0 base/red.png\n");
    // the glow goes on the opaque wall and the near alpha wall
    if(glow) cfg->printf("texture g base/glow.png\n");
    const char *colours[4] = { "blue", "green", "blue", "green" };
    loopi(4)
    {
        const slotalpha &a = alphas[i & 1];
        cfg->printf("texture 0 base/%s.png\ntexalpha %g %g\n", colours[i], a.front, a.back);
        if(glow && !i) cfg->printf("texture g base/glow.png\n");
    }
    delete cfg;
    ASSERT_TRUE(load_world("alphawalls"));
    ASSERT_EQ(alphas[0].back, lookupvslot(near, false).alphaback);
    ASSERT_EQ(alphas[1].front, lookupvslot(far, false).alphafront);
    // no queries: every frame draws the same arrays
    setvar("oqfrags", 0);
}

struct frame
{
    vector<uchar> pixels;
    // rows bottom first, as GL reads them
    const uchar *at(int x, int y) const { return &pixels[3 * (y * TESTW + x)]; }
};

void setview()
{
    alphacam.pos = eye;
    alphacam.yaw = alphacam.pitch = alphacam.roll = 0;
    camera1 = &alphacam;
    glViewport(0, 0, TESTW, TESTH);
    project(FOVY, float(TESTW) / TESTH, 2048);
    transplayer();
    readmatrices();
}

// the opaque world, then the alpha faces unless told not to
void drawview(frame &f, bool alpha = true, void (*between)() = NULL)
{
    setview();
    clearworldframe();
    // the shaders fog by distance whatever GL_FOG says: put it far away
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 8000);
    glFogf(GL_FOG_END, 9000);
    visiblecubes();
    rendergeom();
    if(between) between();
    if(alpha) renderalphageom(false);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    f.pixels.setsize(0);
    f.pixels.pad(TESTW * TESTH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, f.pixels.getbuf());
}

// where a world point lands, by the pinhole of the camera: yaw 0 looks along +y with -x on the right
void pinhole(const vec &p, int &sx, int &sy)
{
    vec d = vec(p).sub(eye);
    float t = tanf(FOVY / 2 * RAD), aspect = float(TESTW) / TESTH;
    sx = int(TESTW / 2.0f * (1 - d.x / (d.y * t * aspect)));
    sy = int(TESTH / 2.0f * (1 + d.z / (d.y * t)));
}

struct blendstep { const uchar *colour; float alpha; };

// colour blended over the opaque wall (or what it shows), the last step nearest
void blended(float *out, std::initializer_list<blendstep> steps, const float *wall = NULL)
{
    loopk(3) out[k] = wall ? wall[k] : red[k];
    for(const blendstep &s : steps) loopk(3) out[k] = s.colour[k] * s.alpha + out[k] * (1 - s.alpha);
}

// the worst channel error over a 5 by 5 patch around where p lands
int patcherror(const frame &f, const vec &p, const float *want)
{
    int sx, sy, worst = 0;
    pinhole(p, sx, sy);
    for(int y = sy - 2; y <= sy + 2; y++) for(int x = sx - 2; x <= sx + 2; x++)
    {
        if(x < 0 || y < 0 || x >= TESTW || y >= TESTH) return 256;
        loopk(3) worst = max(worst, int(fabsf(f.at(x, y)[k] - want[k]) + 0.5f));
    }
    if(worst > 3) printf("at %d %d: %d %d %d, want %.0f %.0f %.0f\n", sx, sy, f.at(sx, sy)[0], f.at(sx, sy)[1], f.at(sx, sy)[2], want[0], want[1], want[2]);
    return worst;
}

void userenderpath(int shaders, int glsl = 0)
{
    cleanupshaders();
    useshaders = shaders;
    forceglsl = glsl;
    gl_init(TESTW, TESTH, 0, 0, 0);
    reloadshaders();
}

struct pathcase { const char *name; int shaders, glsl; bool nolights; };
const pathcase paths[] = {
    { "fixed-function", 0, 0, false },
    { "fixed-function without lights or batching", 0, 0, true },
    { "shaders", 1, 0, false },
    { "GLSL", 1, 1, false },
};

void usepath(const pathcase &p)
{
    userenderpath(p.shaders, p.glsl);
    ASSERT_EQ(p.shaders ? (p.glsl ? RENDERPATH_GLSL : RENDERPATH_ASSEMBLYGLSL) : RENDERPATH_FIXEDFUNCTION, renderpath) << p.name;
    nolights = p.nolights ? 1 : 0;
    setvar("batchgeom", p.nolights ? 0 : 1);
}

void restorepath()
{
    nolights = 0;
    setvar("batchgeom", 1);
    setvar("oqfrags", 8);
    userenderpath(-1);
}

void expectbasestate()
{
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[3]);
    glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
    EXPECT_TRUE(mask[0]);
    GLint v;
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(GL_LESS, v);
    glGetIntegerv(GL_CULL_FACE_MODE, &v);
    EXPECT_EQ(GL_BACK, v);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &v);
    EXPECT_EQ(0, v);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST(AlphaGL, OfTwoOverlappingWallsOnlyTheNearerIsBlendedOverTheWorld)
{
    REQUIRE_GL();
    float opaque[3], nearonly[3], faronly[3], both[3];
    blended(opaque, {});
    blended(nearonly, { { blue, walls[0].front } });
    blended(faronly, { { green, walls[1].front } });
    blended(both, { { green, walls[1].front }, { blue, walls[0].front } });
    // the two blends of the overlap are far enough apart for the tolerance
    ASSERT_GT(fabsf(both[1] - nearonly[1]), 20);
    const vec overlap(528, 400, 544), nearpart(472, 400, 544), farpart(598, 448, 544), wall(630, 512, 604);
    for(const pathcase &p : paths)
    {
        SCOPED_TRACE(p.name);
        usepath(p);
        alphamap(false, walls);
        frame f, plain;
        drawview(plain, false);
        EXPECT_LE(patcherror(plain, overlap, opaque), 2) << "lit at full strength, the wall shows its texture";
        drawview(f);
        expectbasestate();
        EXPECT_LE(patcherror(f, wall, opaque), 2);
        EXPECT_LE(patcherror(f, nearpart, nearonly), 3);
        EXPECT_LE(patcherror(f, farpart, faronly), 3);
        EXPECT_LE(patcherror(f, overlap, nearonly), 3) << "the nearer wall alone where they overlap";
    }
    restorepath();
}

TEST(AlphaGL, BackAlphaCubeShowsItsFarFaceThroughItsNearOne)
{
    REQUIRE_GL();
    float want[3], frontonly[3];
    // the far face from behind at its back alpha, then the near face at its front alpha
    blended(want, { { green, cubes[1].back }, { blue, cubes[0].front } });
    blended(frontonly, { { blue, cubes[0].front } });
    ASSERT_GT(fabsf(want[1] - frontonly[1]), 20);
    const vec centre(500, 448, 556);
    for(const pathcase &p : paths)
    {
        SCOPED_TRACE(p.name);
        usepath(p);
        alphamap(true, cubes);
        frame f;
        drawview(f);
        expectbasestate();
        EXPECT_LE(patcherror(f, centre, want), 3);
    }
    restorepath();
}

TEST(AlphaGL, GlowTheUnitsCannotTakeIsAddedToTheNearestFaceInItsOwnPass)
{
    REQUIRE_GL();
    fixedpath ff;
    // with two units not even the opaque pass has a glow unit
    maxtmus = 2;
    const uchar glow[3] = { 60, 40, 0 };
    alphamap(false, walls, glow);
    ASSERT_TRUE(lookupvslot(1, false).slot->texmask & (1 << TEXTYPE_GLOW));
    ASSERT_TRUE(lookupvslot(2, false).slot->texmask & (1 << TEXTYPE_GLOW));
    float wall[3], nearonly[3], faronly[3];
    loopk(3) wall[k] = min(red[k] + glow[k], 255);
    blended(nearonly, { { blue, walls[0].front } }, wall);
    blended(faronly, { { green, walls[1].front } }, wall);
    loopk(3) nearonly[k] = min(nearonly[k] + glow[k], 255.0f);
    frame f;
    int draws = glde;
    drawview(f);
    EXPECT_GT(glde - draws, 4) << "the glow needs draws of its own";
    expectbasestate();
    EXPECT_LE(patcherror(f, vec(630, 512, 604), wall), 3);
    EXPECT_LE(patcherror(f, vec(528, 400, 544), nearonly), 3) << "the glow of the nearer wall alone";
    EXPECT_LE(patcherror(f, vec(472, 400, 544), nearonly), 3);
    EXPECT_LE(patcherror(f, vec(598, 448, 544), faronly), 3);
    setvar("oqfrags", 8);
}

// occlusion as the main view found it: 1 hidden by the visibility set only, 2 by a query
int occlusionclass = 0;
void setocclusion()
{
    for(vtxarray *va = visibleva; va; va = va->visnext) if(va->alphafronttris) va->occlusion = uchar(occlusionclass);
}

TEST(AlphaGL, OccludedArraysAndFadingViews)
{
    REQUIRE_GL();
    for(const pathcase &p : paths)
    {
        SCOPED_TRACE(p.name);
        usepath(p);
        alphamap(false, walls);
        frame plain, f;
        drawview(plain, false);
        struct occase { int occlusion; bool drawn; };
        const occase cases[] = { { HIDE_NONE, true }, { HIDE_GEOMETRY, true }, { HIDE_BOX, false }, { HIDE_PARENT, false } };
        for(const occase &c : cases)
        {
            occlusionclass = c.occlusion;
            drawview(f, true, setocclusion);
            EXPECT_EQ(!c.drawn, maxdiff(plain.pixels, f.pixels) == 0) << "occlusion " << c.occlusion;
        }
        // arrays of alpha faces alone keep what they were given: the opaque pass skips them
        occlusionclass = 0;
        setocclusion();

        // the alpha channel stays masked while a view fades
        fading = true;
        drawview(f);
        fading = false;
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && mask[2]);
        EXPECT_FALSE(mask[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

        // a view without alpha arrays touches nothing
        resetworld(10, FACE_EMPTY);
        setblock(384, 512, 480, 32, 1);
        allchanged(false);
        setview();
        visiblecubes();
        renderalphageom(false);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    }
    restorepath();
}

// A child run, traced by apitrace: one frame of the walls, with or without
// back alpha on their slots.
TEST(AlphaGL, DISABLED_TracedFrameChild)
{
    REQUIRE_GL();
    fixedpath ff;
    const slotalpha back[] = { { 0.5f, 0.5f }, { 0.75f, 0.5f } };
    alphamap(false, getenv("ALPHABACK") ? back : walls);
    frame f;
    drawview(f, false);
    glFinish();
    printf("alpha start\n");
    fflush(stdout);
    renderalphageom(false);
    glFinish();
    printf("report: done\n");
}

TEST(AlphaGL, FrontFacesAreCulledOnlyWhenAnArrayHasBackAlpha)
{
    REQUIRE_GL();
    loopk(2)
    {
        fixedstring trace;
        formatstring(trace, "%s/alpha%d.trace", tmpdir(), k);
        vector<uchar> out;
        tracechild(out, trace, k ? "ALPHABACK=1" : "", "AlphaGL.DISABLED_TracedFrameChild");
        ASSERT_TRUE(strstr((const char *)out.getbuf(), "report: done")) << (const char *)out.getbuf();
        // the calls after the opaque frame's last glFinish
        vector<uchar> dump;
        readcmd(dump, "apitrace dump --color=never '%s' 2>/dev/null | awk '/glFinish/ { n++ } n == 1'", trace);
        dump.add(0);
        const char *text = (const char *)dump.getbuf();
        int front = 0, back = 0, blends = 0;
        for(const char *p = text; (p = strstr(p, "glCullFace(mode = ")); p++)
        {
            if(!strncmp(p + 18, "GL_FRONT)", 9)) front++;
            else if(!strncmp(p + 18, "GL_BACK)", 8)) back++;
        }
        for(const char *p = text; (p = strstr(p, "glEnable(cap = GL_BLEND)")); p++) blends++;
        EXPECT_EQ(k, front) << (k ? "back alpha" : "front alpha only");
        EXPECT_EQ(k, back);
        EXPECT_EQ(k + 1, blends) << "one colour run per sweep";
    }
}

}
