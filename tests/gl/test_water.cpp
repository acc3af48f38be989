// The water passes' views, drawn as the water renderer asks for them: the
// oblique clip projection against an independent computation, where the clip
// plane sits, and what a reflection and a refraction show of a pillar
// standing in water.
#include "sceneview.h"

namespace {

const char *CONVERT = "/usr/bin/convert";
const float WATERZ = 100;

struct dmat { double m[16]; };   // column-major, as GL

dmat readgl(GLenum which)
{
    float f[16];
    glGetFloatv(which, f);
    dmat d;
    loopi(16) d.m[i] = f[i];
    return d;
}

dmat fromglm(const glmatrixf &g)
{
    dmat d;
    loopi(16) d.m[i] = g.v[i];
    return d;
}

// Gauss-Jordan with partial pivoting
dmat inverse(const dmat &a)
{
    double w[4][8];
    loop(r, 4) loop(c, 4) { w[r][c] = a.m[c * 4 + r]; w[r][c + 4] = r == c ? 1 : 0; }
    loop(c, 4)
    {
        int p = c;
        for(int r = c + 1; r < 4; r++) if(fabs(w[r][c]) > fabs(w[p][c])) p = r;
        loop(k, 8) swap(w[c][k], w[p][k]);
        double d = w[c][c];
        loop(k, 8) w[c][k] /= d;
        loop(r, 4) if(r != c)
        {
            double f = w[r][c];
            loop(k, 8) w[r][k] -= f * w[c][k];
        }
    }
    dmat out;
    loop(r, 4) loop(c, 4) out.m[c * 4 + r] = w[r][c + 4];
    return out;
}

void apply(const dmat &a, const double in[4], double out[4])
{
    loop(r, 4) out[r] = a.m[r] * in[0] + a.m[4 + r] * in[1] + a.m[8 + r] * in[2] + a.m[12 + r] * in[3];
}

double sgn(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// The projection with its near plane moved onto the eye-space plane c: the
// third row becomes c scaled by 2 (row4 . q) / (c . q) less the fourth row,
// q being the corner of the view volume opposite the plane, found through
// the inverse projection.
dmat obliquereference(const dmat &proj, const double c[4])
{
    double corner[4] = { sgn(c[0]), sgn(c[1]), 1, 1 }, q[4];
    apply(inverse(proj), corner, q);
    double row4q = 0, cq = 0;
    loop(k, 4) { row4q += proj.m[4 * k + 3] * q[k]; cq += c[k] * q[k]; }
    dmat out = proj;
    loop(k, 4) out.m[4 * k + 2] = c[k] * 2 * row4q / cq - proj.m[4 * k + 3];
    return out;
}

// a world point's depth after the modelview and the given projection
double ndcdepth(const dmat &proj, const dmat &mv, const vec &p)
{
    double w[4] = { p.x, p.y, p.z, 1 }, e[4], c[4];
    apply(mv, w, e);
    apply(proj, e, c);
    return c[2] / c[3];
}

physent watercam;

void setupview(float camz, float pitch = 0)
{
    watercam.pos = vec(272, 120, camz);
    watercam.yaw = 0;
    watercam.pitch = pitch;
    watercam.roll = 0;
    camera1 = &watercam;
    aspect = float(TESTW) / TESTH;
    fovy = 60;
    farplane = 1024;
    glViewport(0, 0, TESTW, TESTH);
    project(fovy, aspect, farplane);
    transplayer();
    readmatrices();
    setenvmatrix();
}

// One pass as the water renderer draws it: the frustum narrowed (and
// mirrored for a reflection) around the call, on a black background.
void drawpass(float z, bool refract, vector<uchar> *pixels = NULL)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    setfog(MAT_AIR);
    visiblecubes();
    savevfcP();
    setvfcP(refract ? -1 : z);
    drawreflection(z, refract);
    restorevfcP();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    if(!pixels) return;
    pixels->setsize(0);
    pixels->pad(TESTW * TESTH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, pixels->getbuf());
}

// A floor at 64 and a red pillar from the floor to 192 just ahead of the camera, the water at 100 between.
const ivec pillarmin(256, 320, 64), pillarmax(288, 352, 192);

void pillarworld()
{
    clearents();
    resetworld(9, FACE_EMPTY);
    createdir("packages");
    createdir("packages/base");
    ASSERT_TRUE(runcmd("%s -size 16x16 xc:'#2060FF' PNG24:packages/base/floor.png && %s -size 16x16 xc:'#FF2020' PNG24:packages/base/pillar.png", CONVERT, CONVERT));
    execute("texturereset 0; texture 0 base/floor.png; texture 0 base/floor.png; texture 0 base/pillar.png");
    for(int x = 0; x < 512; x += 64) for(int y = 0; y < 512; y += 64) solidcube(x, y, 0, 64, 1);
    for(int z = pillarmin.z; z < pillarmax.z; z += 32) solidcube(pillarmin.x, pillarmin.y, z, 32, 2);
    allchanged(false);
    // the ambient lightmap the world is drawn with, as a map load makes it
    initlights();
}

struct clipcase { float camz; bool refract; float plane; bool keepbelow; };
// reflectclip 6 puts the plane 1.5 off the water, towards the camera's side in the drawn (mirrored) world
const clipcase clipcases[] =
{
    { 110, false, 101.5f, true },   // reflection from 10 above: 100 - 1.5 mirrored
    { 101, false, 100, true },      // within the 4 above the water: on it
    { 104, false, 100, true },
    { 105, false, 101.5f, true },
    { 110, true, 101.5f, true },    // refraction from above keeps what lies under 101.5
    { 101, true, 100, true },       // 101.5 would not be below the camera
    { 100, true, 100, true },       // at the water's height counts as above
    { 90, true, 98.5f, false },     // refraction from below keeps what lies above
    { 99, true, 100, false },
};

TEST(WaterPassGL, ClipProjectionIsTheObliqueNearPlaneAtTheRightHeight)
{
    REQUIRE_GL();
    pillarworld();
    setvar("reflectclip", 6);
    for(const clipcase &c : clipcases)
    {
        SCOPED_TRACE(testing::Message() << "camera " << c.camz << (c.refract ? " refraction" : " reflection"));
        setupview(c.camz, -10);
        dmat proj = readgl(GL_PROJECTION_MATRIX), mv = readgl(GL_MODELVIEW_MATRIX);
        drawpass(WATERZ, c.refract);

        // the reference from the plane at the expected height, taken into eye space by the inverse modelview
        double world[4] = { 0, 0, c.keepbelow ? -1.0 : 1.0, c.keepbelow ? c.plane : -c.plane }, eye[4];
        dmat invmv = inverse(mv);
        loop(j, 4) { eye[j] = 0; loop(i, 4) eye[j] += world[i] * invmv.m[j * 4 + i]; }
        dmat want = obliquereference(proj, eye), got = fromglm(clipmatrix);
        loopi(16) EXPECT_NEAR(want.m[i], got.m[i], 1e-3 * max(1.0, fabs(want.m[i]))) << "element " << i;

        // points of the plane land on the near plane; the kept side is inside, the other in front of it
        loopi(5)
        {
            vec p(272 + (i - 2) * 20, 120 + 60 + 40 * i, c.plane);
            EXPECT_NEAR(-1, ndcdepth(got, mv, p), 1e-3) << i;
            float kept = c.keepbelow ? -2 : 2;
            double inside = ndcdepth(got, mv, vec(p).add(vec(0, 0, kept))), outside = ndcdepth(got, mv, vec(p).sub(vec(0, 0, kept)));
            EXPECT_GT(inside, -1);
            EXPECT_LT(inside, 1);
            EXPECT_LT(outside, -1);
        }

        // the pass leaves the matrices, fog and winding as it found them
        dmat after = readgl(GL_PROJECTION_MATRIX), mvafter = readgl(GL_MODELVIEW_MATRIX);
        loopi(16) { EXPECT_FLOAT_EQ(float(proj.m[i]), float(after.m[i])); EXPECT_FLOAT_EQ(float(mv.m[i]), float(mvafter.m[i])); }
        GLint front;
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(GL_CW, front);
        float start, end, colour[4];
        getfogrange(start, end);
        glGetFloatv(GL_FOG_COLOR, colour);
        EXPECT_FLOAT_EQ((fog + 64) / 8, start);
        EXPECT_FLOAT_EQ(fog, end);
        loopk(3) EXPECT_NEAR(fogcolor.v[k] / 255.0f, colour[k], 1e-6f);
        EXPECT_FALSE(reflecting || refracting || fogging || fading);
        EXPECT_EQ(1e16f, reflectz);
    }
}

// without a clip plane (reflectclip 0, or no water height) the pass never touches the clip projection
TEST(WaterPassGL, NoClipPlaneWithoutReflectClipOrAPlane)
{
    REQUIRE_GL();
    pillarworld();
    struct noclip { int reflectclip; float z; bool refract; };
    const noclip cases[] = { { 0, WATERZ, false }, { 0, WATERZ, true }, { 6, -1, true } };
    for(const noclip &c : cases)
    {
        setvar("reflectclip", c.reflectclip);
        setupview(110);
        clipmatrix.identity();
        clipmatrix.v[3] = 42;
        drawpass(c.z, c.refract);
        EXPECT_EQ(42, clipmatrix.v[3]) << c.reflectclip << " " << c.z;
    }
    setvar("reflectclip", 6);
}

// Camera rays that meet the water before anything else: each pixel's ray,
// taken back through the inverse of the view, against the plane and the pillar.
bool hitsbox(const vec &o, const vec &d, float tmax)
{
    float t0 = 0, t1 = tmax;
    loopk(3)
    {
        if(fabs(d[k]) < 1e-9f) { if(o[k] < pillarmin[k] || o[k] > pillarmax[k]) return false; continue; }
        float a = (pillarmin[k] - o[k]) / d[k], b = (pillarmax[k] - o[k]) / d[k];
        if(a > b) swap(a, b);
        t0 = max(t0, a);
        t1 = min(t1, b);
    }
    return t0 <= t1;
}

dmat multiply(const dmat &a, const dmat &b)
{
    dmat r;
    loop(c, 4) loop(row, 4)
    {
        r.m[c * 4 + row] = 0;
        loopk(4) r.m[c * 4 + row] += a.m[k * 4 + row] * b.m[c * 4 + k];
    }
    return r;
}

vec unproject(const dmat &inv, float px, float py, double depth)
{
    double ndc[4] = { 2.0 * px / TESTW - 1, 2.0 * py / TESTH - 1, depth, 1 }, w[4];
    apply(inv, ndc, w);
    return vec(w[0] / w[3], w[1] / w[3], w[2] / w[3]);
}

bool waterpixel(const dmat &inv, float px, float py)
{
    vec o = watercam.pos, d = unproject(inv, px, py, 1).sub(unproject(inv, px, py, -1)).normalize();
    if(d.z >= 0) return false;
    float t = (WATERZ - o.z) / d.z;
    return !hitsbox(o, d, t);
}

TEST(WaterPassGL, ReflectClipChangesNothingOfTheReflectionSeenOnTheWater)
{
    REQUIRE_GL();
    foreachpath([&]() {
        pillarworld();
        setupview(110, -15);
        dmat inv = inverse(multiply(readgl(GL_PROJECTION_MATRIX), readgl(GL_MODELVIEW_MATRIX)));
        vector<uchar> unclipped, clipped;
        setvar("oqfrags", 0);
        setvar("reflectclip", 0);
        drawpass(WATERZ, false, &unclipped);
        setvar("reflectclip", 6);
        drawpass(WATERZ, false, &clipped);
        setvar("oqfrags", 8);

        int water = 0, waterdiff = 0, gone = 0, added = 0, pillar = 0;
        loop(y, TESTH) loop(x, TESTW)
        {
            const uchar *a = &unclipped[3 * (y * TESTW + x)], *b = &clipped[3 * (y * TESTW + x)];
            bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
            // a pixel counts as water when all four of its corners look at the water
            bool wet = true;
            loopi(4) if(!waterpixel(inv, x + (i & 1), y + (i >> 1))) wet = false;
            if(wet)
            {
                water++;
                if(!same) waterdiff++;
                if(b[0] > 2 * b[2] && b[0] > 64) pillar++;
            }
            bool lita = a[0] || a[1] || a[2], litb = b[0] || b[1] || b[2];
            if(lita && !litb) gone++;
            if(litb && !lita) added++;
        }
        EXPECT_GT(water, TESTW * TESTH / 4);
        EXPECT_EQ(0, waterdiff) << "the reflection on the water is the same with and without the clip plane";
        EXPECT_GT(pillar, 200) << "the pillar above the water is reflected in it";
        // the clip only takes away: the mirrored floor and the pillar's foot under
        // the water, which lie on the camera's side of the plane
        EXPECT_GT(gone, 2000);
        EXPECT_EQ(0, added);
    });
}

TEST(WaterPassGL, RefractionFromAboveIsFoggedByDepthInTheWaterColour)
{
    REQUIRE_GL();
    foreachpath([&]() {
        pillarworld();
        int oldwaterfog = waterfog;
        setvar("waterfog", 20);
        setvar("oqfrags", 0);
        setupview(110, -30);
        vector<uchar> refraction, reflection, noplane;
        drawpass(WATERZ, true, &refraction);
        drawpass(WATERZ, false, &reflection);
        drawpass(-1, true, &noplane);
        setvar("oqfrags", 8);
        setvar("waterfog", oldwaterfog);
        // the centre looks down at the floor, 36 under the water: past the water fog's 20
        const uchar *r = &refraction[3 * (TESTH / 4 * TESTW + TESTW / 2)], *n = &noplane[3 * (TESTH / 4 * TESTW + TESTW / 2)];
        loopk(3) EXPECT_NEAR(watercolor.v[k], r[k], 2) << k;
        // without a plane the same floor is drawn in the air's fog, far off
        EXPECT_GT(n[2], 200);
        EXPECT_LT(n[0], 64);
        int lit = 0;
        loopi(TESTW * TESTH) if(reflection[3 * i] || reflection[3 * i + 1] || reflection[3 * i + 2]) lit++;
        EXPECT_GT(lit, 0) << "the reflection shows the world above the water";
    });
}

}

namespace {

// The fade written into destination alpha: 0.5 at the water plane, a quarter
// more per unit under it seen from above (a quarter less per unit above it
// otherwise), read by the vertex program from the height and, in the fogged
// pass, by the pixel program from the fog depth below the camera.
TEST(WaterPassGL, FadeIsHalfAtThePlaneAndTheSameFromHeightOrFogDepth)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasFBO);
    clearents();
    resetworld(9, FACE_EMPTY);
    allchanged(false);
    int path = renderpath;
    struct fadecase { int path; float camz, z; bool refract, fades; float perunit; };
    const fadecase cases[] =
    {
        { RENDERPATH_GLSL, 110, WATERZ, true, true, -0.25f },     // under the surface, seen from above
        { RENDERPATH_GLSL, 90, WATERZ, true, true, 0.25f },       // above it, seen from below
        { RENDERPATH_GLSL, 110, WATERZ, false, true, 0.25f },     // the mirrored world above it
        { RENDERPATH_ASSEMBLY, 110, WATERZ, true, true, -0.25f },
        { RENDERPATH_GLSL, 110, -1, true, false, 0 },             // no plane, no fade
        { RENDERPATH_FIXEDFUNCTION, 110, WATERZ, true, false, 0 },
    };
    for(const fadecase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "path " << c.path << " camera " << c.camz << " z " << c.z << (c.refract ? " refraction" : " reflection"));
        renderpath = c.path;
        setupview(c.camz);
        loopi(4) vertexparamstate[8].value[i] = pixelparamstate[8].value[i] = -7;
        drawpass(c.z, c.refract);
        renderpath = path;
        const float *v = vertexparamstate[8].value, *p = pixelparamstate[8].value;
        if(!c.fades) { EXPECT_EQ(-7, v[0]); continue; }
        loopk(4) EXPECT_EQ(v[k], p[k]);
        for(float h = c.z - 8; h <= c.z + 8; h += 2)
        {
            float fromheight = h * v[0] + v[1], fromfog = (c.camz - h) * p[2] + p[3];
            EXPECT_NEAR(0.5f + c.perunit * (h - c.z), fromheight, 1e-4f) << h;
            if(c.perunit < 0) { EXPECT_NEAR(fromheight, fromfog, 1e-4f) << h; }
        }
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        loopk(4) EXPECT_TRUE(mask[k]);
    }
}

}
