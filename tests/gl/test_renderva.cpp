// The world on screen inside one GL context: the projection against the
// closed-form frustum, fog read back from GL and seen on every render path,
// texture units, caustics, occlusion queries on boxes of known area, the
// hierarchical box test against a leaf-by-leaf brute force, and queries
// skipping a hidden room.
#include "sceneview.h"
#include "../unit/octatest.h"

namespace {

physent testcam;

void usecamera(const vec &pos, float yaw, float pitch)
{
    testcam.pos = pos;
    testcam.yaw = yaw;
    testcam.pitch = pitch;
    testcam.roll = 0;
    camera1 = &testcam;
}

TEST(CameraGL, ProjectionIsTheClosedFormFrustumAndPointsLandOnThePinhole)
{
    REQUIRE_GL();
    struct Case { float fovy, aspect; int farplane; };
    const Case cases[] = { { 90, 4 / 3.0f, 2048 }, { 60, 1, 4096 }, { 37.5f, 1.6f, 1024 } };
    for(const Case &c : cases)
    {
        project(c.fovy, c.aspect, c.farplane);
        usecamera(vec(100, 200, 50), 30, -10);
        transplayer();
        readmatrices();
        double n = nearplane, f = c.farplane, t = n * tan(c.fovy / 2 * M_PI / 180), r = t * c.aspect;
        // glFrustum's matrix, column-major
        const double want[16] = { n / r, 0, 0, 0, 0, n / t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0 };
        loopi(16) EXPECT_NEAR(want[i], projmatrix[i], 1e-4 * max(1.0, fabs(want[i]))) << "element " << i << " fovy " << c.fovy;

        // the camera looks along (-sin yaw cos pitch, cos yaw cos pitch, sin pitch) with -x on the right at yaw 0
        float y = 30 * RAD, p = -10 * RAD;
        vec dir(-sinf(y) * cosf(p), cosf(y) * cosf(p), sinf(p)), right(-cosf(y), -sinf(y), 0), up;
        up.cross(dir, right);
        loopk(20)
        {
            vec w = vec(dir).mul(50 + 40 * k).add(vec(right).mul(k - 10)).add(vec(up).mul(7 - k * 0.5f)).add(testcam.pos);
            vec4 clip;
            mvpmatrix.transform(w, clip);
            vec d = vec(w).sub(testcam.pos);
            float depth = d.dot(dir);
            EXPECT_NEAR(d.dot(right) / (depth * t * c.aspect / n), clip.x / clip.w, 1e-3f);
            EXPECT_NEAR(d.dot(up) / (depth * t / n), clip.y / clip.w, 1e-3f);
        }
        glmatrixf id;
        id.mul(mvpmatrix, invmvpmatrix);
        loopi(16) EXPECT_NEAR(i % 5 == 0 ? 1 : 0, id[i], 1e-3f);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

TEST(FogGL, StartEndAndColourReadBack)
{
    REQUIRE_GL();
    execute("fog 4000; fogcolour 0xFF0000; waterfog 150");
    EXPECT_EQ(255, fogcolor.x);
    EXPECT_EQ(0, fogcolor.y);
    setfog(MAT_AIR, 1, MAT_AIR);
    float start, end, colour[4], clear[4];
    getfogrange(start, end);
    glGetFloatv(GL_FOG_COLOR, colour);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ((4000 + 64) / 8.0f, start);
    EXPECT_FLOAT_EQ(4000, end);
    EXPECT_FLOAT_EQ(1, colour[0]);
    EXPECT_FLOAT_EQ(0, colour[1]);
    EXPECT_FLOAT_EQ(1, clear[3]);

    // half under water: the water's share is ln(128.5)/ln(256), about 0.876
    setfog(MAT_WATER, 0.5f, MAT_AIR);
    float lb = logf(128.5f) / logf(256);
    EXPECT_NEAR(0.876f, lb, 1e-3f);
    getfogrange(start, end);
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_NEAR((1 - lb) * 4064 / 8, start, 1e-2f);
    EXPECT_NEAR(lb * 600 + (1 - lb) * 4000, end, 1e-1f);
    EXPECT_NEAR(0.5f * 0x14 / 255.0f + 0.5f, colour[0], 1e-4f);
    EXPECT_NEAR(0.5f * 0x46 / 255.0f, colour[1], 1e-4f);
    // a shallow fog distance is held at 32 under water
    execute("waterfog 2");
    setfog(MAT_WATER, 1, MAT_AIR);
    getfogrange(start, end);
    EXPECT_FLOAT_EQ(32, end);
    execute("fogcolour 0x8099B3; waterfog 150");
}

// The lower half of the world solid, in the pool's green, under red fog from 45
// to 300 units, seen along the floor: near, the floor's own colour; past the
// fog's end, the fog's; between, the same blend on every path.
TEST(FogGL, TheFloorFadesIntoTheFogColourAlikeOnEveryPath)
{
    REQUIRE_GL();
    execute("fog 300; fogcolour 0xFF0000");
    vector<uchar> frames[3];
    int drawn = 0;
    foreachpath([&]() {
        vector<uchar> &shown = frames[drawn++];
        emptyscene();
        execute("texturereset 0; texture 0 textures/pool/floor.png; texture 0 textures/pool/floor.png");
        loopj(4) { solidfaces(worldroot[j]); loopk(6) worldroot[j].texture[k] = 1; }
        allchanged(false);
        initlights();
        setvar("oqfrags", 0);
        viewfrom(vec(512, 100, 530), 0, -10, 2048);
        setenvmatrix();
        clearworldframe();
        glEnable(GL_FOG);
        setfog(MAT_AIR);
        visiblecubes();
        rendergeom();
        glDisable(GL_FOG);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        readframe(shown);
        // from 30 above, the bottom row meets the floor 30 ahead, row 142 some 600 ahead,
        // where the floor's faces have no corner nearer than the fog's end
        const uchar *nearby = &shown[3 * (2 * TESTW + TESTW / 2)], *far = &shown[3 * (142 * TESTW + TESTW / 2)];
        EXPECT_GT(nearby[1], 2 * nearby[0] + 40) << int(nearby[0]) << " " << int(nearby[1]) << " " << int(nearby[2]);
        EXPECT_GT(far[0], 250) << int(far[0]) << " " << int(far[1]) << " " << int(far[2]);
        EXPECT_LT(far[1] + far[2], 8) << int(far[0]) << " " << int(far[1]) << " " << int(far[2]);
    });
    for(int i = 1; i < 3; i++)
    {
        // up the middle column, the fog's share as the fixed-function path blends it
        for(int y = 2; y <= 142; y += 4)
        {
            const uchar *a = &frames[0][3 * (y * TESTW + TESTW / 2)], *b = &frames[i][3 * (y * TESTW + TESTW / 2)];
            loopk(3) EXPECT_NEAR(a[k], b[k], 12) << (i == 1 ? "assembly" : "glsl") << " row " << y << " channel " << k;
        }
    }
    setvar("oqfrags", 8);
    execute("fog 4000; fogcolour 0x8099B3");
    camera1 = NULL;
}

struct UnitCase { int tmus; float caustics; int diffuse, lightmap, glow, caustic; };

TEST(TextureUnitsGL, FixedFunctionUnitTable)
{
    REQUIRE_GL();
    fixedpath ff;
    usecamera(vec(0, 0, 0), 0, 0);
    const UnitCase cases[] = {
        { 2, 0, 0, 1, -1, -1 }, { 2, 1, 0, 1, -1, -1 },
        { 3, 0, 0, 1, 2, -1 }, { 3, 1, 0, 1, 2, -1 },
        { 4, 0, 0, 1, 2, -1 }, { 4, 1, 2, 3, -1, 0 },
        { 5, 0, 0, 1, 2, -1 }, { 5, 1, 2, 3, 4, 0 },
    };
    for(const UnitCase &c : cases)
    {
        maxtmus = c.tmus;
        renderstate cur;
        setupTMUs(cur, c.caustics, false);
        EXPECT_EQ(c.diffuse, cur.diffuseunit) << c.tmus << " units, caustics " << c.caustics;
        EXPECT_EQ(c.lightmap, cur.lightmapunit) << c.tmus;
        EXPECT_EQ(c.glow, cur.glowunit) << c.tmus;
        EXPECT_EQ(c.caustic, cur.causticunit) << c.tmus;
        cleanupTMUs(cur, c.caustics, false);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
    nolights = 1;
    renderstate cur;
    maxtmus = 4;
    setupTMUs(cur, 1, false);
    EXPECT_EQ(-1, cur.lightmapunit);
    EXPECT_EQ(-1, cur.glowunit);
    cleanupTMUs(cur, 1, false);
    nolights = 0;
}

TEST(CausticsGL, FrameAndBlendFollowTheClock)
{
    REQUIRE_GL();
    fixedpath ff;
    maxtmus = 4;
    loadcaustics(true);
    ASSERT_TRUE(caustictex[0] && caustictex[31]);
    EXPECT_NE(notexture, caustictex[0]) << "the frames come from packages/caustics";
    struct Case { int millis, frame; float blend; };
    const Case cases[] = { { 2400, 0, 0 }, { 2437, 0, 37 / 75.0f }, { 2475, 1, 0 }, { 75 * 31 + 10, 31, 10 / 75.0f } };
    int saved = lastmillis;
    for(const Case &c : cases)
    {
        lastmillis = c.millis;
        float colour[4] = { 1, 1, 1, 1 };
        setupcaustics(0, 1, colour);
        EXPECT_NEAR(c.blend, colour[3], 1e-5f) << c.millis;
        GLint bound[2];
        loopi(2) { glActiveTexture_(GL_TEXTURE0_ARB + i); glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound[i]); }
        EXPECT_EQ(GLint(caustictex[c.frame]->id), bound[0]) << c.millis;
        EXPECT_EQ(GLint(caustictex[(c.frame + 1) % 32]->id), bound[1]) << c.millis;
        loopi(2) { glActiveTexture_(GL_TEXTURE0_ARB + i); resettmu(i); glDisable(GL_TEXTURE_GEN_S); glDisable(GL_TEXTURE_GEN_T); if(i) glDisable(GL_TEXTURE_2D); }
        glActiveTexture_(GL_TEXTURE0_ARB);
    }
    // the planes scale with 100 / causticscale
    execute("causticscale 200");
    setupcaustics(0, 1, NULL);
    GLfloat s[4];
    glGetTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    EXPECT_NEAR(0.011f * 0.5f, s[0], 1e-6f);
    EXPECT_NEAR(0.0066f * 0.5f, s[2], 1e-6f);
    loopi(2) { glActiveTexture_(GL_TEXTURE0_ARB + i); resettmu(i); glDisable(GL_TEXTURE_GEN_S); glDisable(GL_TEXTURE_GEN_T); if(i) glDisable(GL_TEXTURE_2D); }
    glActiveTexture_(GL_TEXTURE0_ARB);
    execute("causticscale 100");
    lastmillis = saved;
}

// On the assembly path the caustic shader draws the frames with the planes and
// weights setupcaustics sends: strength 1 shows the caustics, strength 0 none.
TEST(CausticsGL, AssemblyShaderReadsTheSentParameters)
{
    REQUIRE_GL();
    shaderpath sp(0);
    Shader *caustic = lookupshaderbyname("caustic");
    ASSERT_TRUE(caustic && !caustic->isglsl());
    loadcaustics(true);
    int saved = lastmillis;
    lastmillis = 75 * 4;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1000, 0, 1000, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    int brightest[2];
    loopk(2)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        setupcaustics(0, k ? 0 : 1, NULL);
        glBegin(GL_QUADS);
        glVertex2f(0, 0); glVertex2f(1000, 0); glVertex2f(1000, 1000); glVertex2f(0, 1000);
        glEnd();
        vector<uchar> px;
        readrgba(px);
        brightest[k] = 0;
        for(int i = 0; i < px.length(); i += 4) brightest[k] = max(brightest[k], int(px[i]));
        loopi(2) { glActiveTexture_(GL_TEXTURE0_ARB + i); resettmu(i); if(i) glDisable(GL_TEXTURE_2D); }
        glActiveTexture_(GL_TEXTURE0_ARB);
    }
    EXPECT_GT(brightest[0], 64) << "strength 1 shows the caustic frame";
    EXPECT_EQ(0, brightest[1]) << "strength 0 shows none";
    glEnable(GL_DEPTH_TEST);
    if(defaultshader) defaultshader->set();
    lastmillis = saved;
}

TEST(QueriesGL, FrameHoldsAtMost2048AndRecyclesItsObjects)
{
    REQUIRE_GL();
    flipqueries();
    int owner;
    occludequery *first = newquery(&owner);
    ASSERT_TRUE(first);
    GLuint id = first->id;
    for(int i = 1; i < MAXQUERY; i++) ASSERT_TRUE(newquery(&owner)) << i;
    EXPECT_EQ(MAXQUERY, getnumqueries());
    EXPECT_EQ(NULL, newquery(&owner));
    flipqueries();
    EXPECT_EQ(0, getnumqueries());
    flipqueries();
    EXPECT_EQ(NULL, first->owner) << "recycled slots lose their owner";
    occludequery *again = newquery(&owner);
    EXPECT_EQ(first, again);
    EXPECT_EQ(id, again->id);
    EXPECT_EQ(-1, again->fragments);
    resetqueries();
    EXPECT_EQ(NULL, again->owner);
}

// a box of w by h pixels drawn flat at depth 0 under an orthographic projection
int querybox(int w, int h)
{
    occludequery *q = newquery(&testcam);
    if(!q) return -1;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, TESTW, 0, TESTH, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBeginQuery_(GL_SAMPLES_PASSED_ARB, q->id);
    // the eye far below the box: only its lowest face is drawn, a w by h rectangle
    drawbb(ivec(10, 10, 0), ivec(w, h, 1), vec(15, 15, -100));
    glEndQuery_(GL_SAMPLES_PASSED_ARB);
    int frags = checkquery(q) ? 0 : 1;
    return q->fragments * 2 + frags;
}

TEST(QueriesGL, FewerSamplesThanTheThresholdMeanHidden)
{
    REQUIRE_GL();
    fixedpath ff;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    struct Case { int w, h, oqfrags; bool hidden; };
    const Case cases[] = { { 8, 8, 64, false }, { 7, 9, 64, true }, { 4, 2, 8, false }, { 7, 1, 8, true }, { 1, 1, 0, false }, { 3, 1, 4, true } };
    for(const Case &c : cases)
    {
        setvar("oqfrags", c.oqfrags);
        int r = querybox(c.w, c.h);
        EXPECT_EQ(c.w * c.h, r / 2) << c.w << "x" << c.h;
        EXPECT_EQ(c.hidden, !(r & 1)) << c.w << "x" << c.h << " oqfrags " << c.oqfrags;
    }
    setvar("oqfrags", 8);
    // an eye inside the box draws no face
    int before = xtraverts;
    drawbb(ivec(0, 0, 0), ivec(10, 10, 10), vec(5, 5, 5));
    EXPECT_EQ(before, xtraverts);
    drawbb(ivec(0, 0, 0), ivec(10, 10, 10), vec(-5, 15, 5));
    EXPECT_EQ(before + 8, xtraverts) << "the x- and y+ faces face that eye";
    glEnable(GL_DEPTH_TEST);
}

// ---- the hierarchical box test against every leaf it covers ------------------

struct fakevas
{
    vector<vtxarray *> made;
    ~fakevas()
    {
        loopi(made.length()) delete made[i];
    }
};

void randomtree(cube *c, int size, testrng &rng, fakevas &vas, const ivec &o)
{
    loopi(8)
    {
        ivec co(o.x + (i & 1) * size, o.y + ((i >> 1) & 1) * size, o.z + ((i >> 2) & 1) * size);
        if(rng.below(4) == 0)
        {
            vtxarray *va = new vtxarray;
            memset((void *)va, 0, sizeof(vtxarray));
            int kind = rng.below(4);
            va->visclass = kind == 0 ? uchar(VIS_FOGGED + rng.below(3)) : uchar(rng.below(2));
            va->occlusion = kind == 1 ? uchar(HIDE_BOX + rng.below(2)) : uchar(rng.below(2));
            int shrink = size >= 4 ? rng.below(size / 4) : 0;
            va->bbmin = ivec(co.x + shrink, co.y + shrink, co.z + shrink);
            va->bbmax = ivec(co.x + size - shrink, co.y + size - shrink, co.z + size - shrink);
            vas.made.add(va);
            newcubeext(c[i])->va = va;
        }
        if(size > 8 && rng.below(3))
        {
            c[i].children = newcubes(FACE_EMPTY);
            randomtree(c[i].children, size / 2, rng, vas, co);
        }
    }
}

// the records are the test's own, not the world's to free
void unlinkvas(cube *c)
{
    loopi(8)
    {
        if(c[i].ext) c[i].ext->va = NULL;
        if(c[i].children) unlinkvas(c[i].children);
    }
}

bool hiddenfor(const cube &c, const ivec &bo, const ivec &bmax)
{
    if(!c.ext || !c.ext->va) return false;
    const vtxarray *va = c.ext->va;
    if(va->visclass > 1) return true;
    return va->occlusion > 1 && bo.x >= va->bbmin.x && bo.y >= va->bbmin.y && bo.z >= va->bbmin.z &&
           bmax.x <= va->bbmax.x && bmax.y <= va->bbmax.y && bmax.z <= va->bbmax.z;
}

// every leaf the box reaches into has an ancestor (or is itself) hidden for the box
bool bruteoccluded(cube *c, const ivec &o, int size, const ivec &bo, const ivec &bmax, bool covered)
{
    loopi(8)
    {
        ivec co(o.x + (i & 1) * size, o.y + ((i >> 1) & 1) * size, o.z + ((i >> 2) & 1) * size);
        bool overlaps = true;
        loopk(3) if(!(bo[k] < co[k] + size && bmax[k] > co[k])) overlaps = false;
        if(!overlaps) continue;
        bool hid = covered || hiddenfor(c[i], bo, bmax);
        if(c[i].children) { if(!bruteoccluded(c[i].children, co, size / 2, bo, bmax, hid)) return false; }
        else if(!hid) return false;
    }
    return true;
}

TEST(QueriesGL, BoxTestMatchesEveryCoveredLeaf)
{
    testrng rng(17);
    int counts[2] = { 0, 0 };
    loopi(40)
    {
        resetworld(10);
        fakevas vas;
        randomtree(worldroot, worldsize / 2, rng, vas, ivec(0, 0, 0));
        loopj(200)
        {
            int size = 1 << rng.below(10);
            ivec bo(rng.below(1024), rng.below(1024), rng.below(1024)), br(1 + rng.below(size), 1 + rng.below(size), 1 + rng.below(size));
            ivec bmax(bo);
            bmax.add(br);
            if(bmax.x > 1024 || bmax.y > 1024 || bmax.z > 1024) continue;
            bool want = bruteoccluded(worldroot, ivec(0, 0, 0), worldsize / 2, bo, bmax, false);
            // a box reaching the world's far side straddles the top bit and is never hidden
            if(bmax.x == 1024 || bmax.y == 1024 || bmax.z == 1024) want = false;
            counts[want]++;
            EXPECT_EQ(want, bboccluded(bo, br)) << bo.x << " " << bo.y << " " << bo.z << " + " << br.x << " " << br.y << " " << br.z;
        }
        unlinkvas(worldroot);
        freeocta(worldroot);
        worldroot = newcubes(FACE_EMPTY);
    }
    EXPECT_GT(counts[0], 500);
    EXPECT_GT(counts[1], 500);
}

}

namespace {

// A floor, a wall across the whole view and a room of pillars behind it.
void hiddenroom()
{
    resetworld(10, FACE_EMPTY);
    // three slots after the sky's, with images the caustics script made
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust01.png; texture 0 caustics/caust02.png; texture 0 caustics/caust03.png");
    testrng rng(23);
    auto solid = [](int x, int y, int z, int size, int tex)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, z, size, ro, rs);
        solidfaces(c);
        loopk(6) c.texture[k] = ushort(tex);
    };
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) solid(x, y, 448, 64, 1 + ((x + y) / 64) % 2);
    for(int x = 0; x < 1024; x += 32) for(int z = 512; z < 1024; z += 32) solid(x, 256, z, 32, 2 + (x / 32) % 2);
    loopi(300) solid(rng.below(64) * 16, 512 + rng.below(32) * 16, 512 + rng.below(8) * 16, 16, 1 + rng.below(3));
    allchanged(false);
    // the reserved lightmap textures the faces are drawn with, as a map load makes them
    initlights();
}

struct framecounts { int vtris, glde, gbatches; vector<uchar> pixels; };

// the view of the wall, on a background of the given grey
void drawworld(framecounts &f, float background = 0)
{
    usecamera(vec(512, 100, 540), 0, 0);
    glViewport(0, 0, TESTW, TESTH);
    project(70, float(TESTW) / TESTH, 2048);
    transplayer();
    readmatrices();
    glClearColor(background, background, background, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    // the shaders fog by GL's fog range even with fog off: keep it past the world
    glFogf(GL_FOG_START, 5000);
    glFogf(GL_FOG_END, 90000);
    glde = gbatches = 0;
    visiblecubes();
    rendergeom();
    glDisable(GL_CULL_FACE);
    f.vtris = vtris;
    f.glde = glde;
    f.gbatches = gbatches;
    f.pixels.setsize(0);
    f.pixels.pad(TESTW * TESTH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, f.pixels.getbuf());
}

TEST(WorldPassGL, QueriesSkipTheRoomBehindTheWallAndDrawTheSamePixels)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasOQ);
    foreachpath([]
    {
        // small arrays, set without their rebuild hooks; the world is built next
        setvar("vacubemax", 64, false);
        setvar("vacubesize", 64, false);
        setvar("vacubemin", 0, false);
        hiddenroom();
        ASSERT_GT(valist.length(), 20);
        framecounts all, first, second;
        setvar("oqfrags", 0);
        drawworld(all);
        int lit = 0;
        for(int i = 0; i < all.pixels.length(); i += 3) if(all.pixels[i] + all.pixels[i + 1] + all.pixels[i + 2] > 30) lit++;
        EXPECT_GT(lit, TESTW * TESTH / 2) << "the wall and the floor";
        setvar("oqfrags", 8);
        drawworld(first);
        drawworld(second);
        EXPECT_LT(second.vtris, all.vtris) << "arrays found hidden in the first frame are not drawn in the second";
        EXPECT_GT(getnumqueries(), 0);
        EXPECT_EQ(0, maxdiff(all.pixels, second.pixels));
        EXPECT_EQ(0, maxdiff(all.pixels, first.pixels));
        // without the depth pass the hidden arrays are found the same way
        setvar("zpass", 0);
        drawworld(first);
        drawworld(second);
        EXPECT_LT(second.vtris, all.vtris);
        EXPECT_EQ(0, maxdiff(all.pixels, second.pixels));
        setvar("zpass", 1);

        // unbatched, every array's sets are drawn alone: more groups, the same draws and pixels
        setvar("oqfrags", 0);
        setvar("batchgeom", 0);
        framecounts unbatched;
        drawworld(unbatched);
        setvar("batchgeom", 1);
        EXPECT_GT(unbatched.gbatches, all.gbatches);
        EXPECT_EQ(unbatched.glde, all.glde);
        EXPECT_EQ(unbatched.vtris, all.vtris);
        EXPECT_EQ(0, maxdiff(all.pixels, unbatched.pixels));
        setvar("oqfrags", 8);
        clearvas(worldroot);
        setvar("vacubemax", 512, false);
        setvar("vacubesize", 128, false);
        setvar("vacubemin", 128, false);
    });}

}

namespace {

// A child run, traced by apitrace: one frame of the hidden room with or
// without batching, and the frame's own count of indexed draws.
TEST(WorldPassGL, DISABLED_TracedFrameChild)
{
    REQUIRE_GL();
    fixedpath ff;
    setvar("vacubemax", 64, false);
    setvar("vacubesize", 64, false);
    setvar("vacubemin", 0, false);
    hiddenroom();
    setvar("oqfrags", 0);
    setvar("batchgeom", getenv("UNBATCHED") ? 0 : 1);
    framecounts f;
    glFinish();
    printf("frame start\n");
    drawworld(f);
    glFinish();
    printf("report: glde=%d gbatches=%d end\n", f.glde, f.gbatches);
}

// What apitrace saw between the frame's first and last call: indexed draws and texture binds.
struct tracecounts { int draws = 0, binds = 0, rebinds = 0; };

tracecounts readtrace(const char *file)
{
    tracecounts t;
    vector<uchar> dump;
    readcmd(dump, "apitrace dump --color=never '%s' 2>/dev/null", file);
    dump.add(0);
    int unit = 0;
    hashtable<int, int> bound;
    char *text = (char *)dump.getbuf();
    for(char *line = strtok(text, "\n"); line; line = strtok(NULL, "\n"))
    {
        int u, id;
        const char *call = strchr(line, ' ');
        if(!call) continue;
        call++;
        if(!strncmp(call, "glDrawRangeElements", 19) || !strncmp(call, "glDrawElements(", 15)) t.draws++;
        else if(sscanf(call, "glActiveTexture%*[^=]= GL_TEXTURE%d)", &u) == 1) unit = u;
        else if(sscanf(call, "glBindTexture(target = GL_TEXTURE_2D, texture = %d)", &id) == 1)
        {
            t.binds++;
            int *was = bound.access(unit);
            if(was && *was == id) t.rebinds++;
            bound[unit] = id;
        }
        else if(!strncmp(call, "glDeleteTextures", 16) || !strncmp(call, "glTexImage2D", 12)) bound.clear();
    }
    return t;
}

TEST(WorldPassGL, TracedDrawsMatchTheCountAndNoTextureIsBoundTwice)
{
    REQUIRE_GL();
    loopk(2)
    {
        fixedstring trace;
        formatstring(trace, "%s/frame%d.trace", tmpdir(), k);
        vector<uchar> out;
        tracechild(out, trace, k ? "UNBATCHED=1" : "", "WorldPassGL.DISABLED_TracedFrameChild");
        const char *text = (const char *)out.getbuf(), *report = strstr(text, "report:");
        ASSERT_TRUE(report) << text;
        int glde = -1, groups = -1;
        ASSERT_EQ(2, sscanf(report, "report: glde=%d gbatches=%d", &glde, &groups)) << report;
        tracecounts t = readtrace(trace);
        EXPECT_EQ(glde, t.draws) << (k ? "unbatched" : "batched");
        EXPECT_GT(t.draws, 0);
        EXPECT_GE(groups, 3);
        EXPECT_GE(t.binds, 3);
        EXPECT_EQ(0, t.rebinds) << "a bind that changes nothing";
    }
}

}

namespace {

// A child run on the GLSL path: the hidden room drawn as the glare scene, with
// the shader files of the source or, with NOGLARE set, a copy without the
// glare fallbacks. Reports the warnings and how much of the frame was drawn.
TEST(WorldPassGL, DISABLED_GlareSceneChild)
{
    REQUIRE_GL();
    if(getenv("NOGLARE"))
    {
        // the home directory comes before the package directories
        const char *home = tmpdir();
        ASSERT_TRUE(runcmd("mkdir -p '%s/data' && sed '/^noglareshader \"/d' '%s/data/glsl.cfg' > '%s/data/glsl.cfg'", home, BRIM_SOURCE_DIR, home));
        sethomedir(home);
    }
    cleanupshaders();
    useshaders = 1;
    forceglsl = 1;
    gl_init(TESTW, TESTH, 0, 0, 0);
    reloadshaders();
    ASSERT_EQ(RENDERPATH_GLSL, renderpath);
    setvar("vacubemax", 64, false);
    setvar("vacubesize", 64, false);
    setvar("vacubemin", 0, false);
    hiddenroom();
    glaring = true;
    refracting = -1;
    int drawn = 0;
    loopk(2)
    {
        framecounts f;
        drawworld(f, 1);
        drawn = 0;
        loopi(TESTW * TESTH) if(f.pixels[3 * i] < 128) drawn++;
    }
    glaring = false;
    refracting = 0;
    printf("report: drawn=%d end\n", drawn);
}

TEST(WorldPassGL, GlareSceneWithoutItsFallbackShaderSkipsTheGeometryWithOneWarning)
{
    REQUIRE_GL();
    const char *warning = "WARNING: no shader \"noglareworld\"; its geometry is left out of the glare";
    loopk(2)
    {
        vector<uchar> out;
        readcmd(out, "%s /proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=WorldPassGL.DISABLED_GlareSceneChild 2>&1",
                k ? "NOGLARE=1" : "", int(getpid()));
        out.add(0);
        const char *text = (const char *)out.getbuf(), *report = strstr(text, "report:");
        ASSERT_TRUE(report) << text;
        int drawn = -1;
        ASSERT_EQ(1, sscanf(report, "report: drawn=%d", &drawn)) << report;
        const char *first = strstr(text, warning);
        if(!k)
        {
            // the fallback draws the world black in the glare
            EXPECT_GT(drawn, TESTW * TESTH / 2) << text;
            EXPECT_FALSE(first) << text;
        }
        else
        {
            EXPECT_EQ(0, drawn) << text;
            EXPECT_TRUE(first) << text;
            EXPECT_FALSE(first && strstr(first + 1, warning)) << "warned once over two frames\n" << text;
        }
    }
}

}
