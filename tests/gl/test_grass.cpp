// Grass on floors of an autograss slot: the quads generated near a test
// camera checked against the test's own wedge geometry (rows at multiples of
// the step along each wedge's middle direction, within the distance), the
// blades kept in place as the camera moves, the fade, colour and order, and
// the blades drawn and read back by pixels.
#include "sceneview.h"
#include <math.h>

namespace {

const float FLOORZ = 512;

// slot 1 the ground, with the blades tools/mkgrass.sh made
void grassslots()
{
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 textures/grass/ground.png; autograss textures/grass/blades.png");
}

// the lower half of the world solid, its top one face per octant, all slot 1
void bigfloor()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    grassslots();
    loopi(4) { solidfaces(worldroot[i]); loopk(6) worldroot[i].texture[k] = 1; }
    allchanged(false);
}

// a floor of 32-unit cubes around the camera's place, one grass face each
void tiledfloor()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    grassslots();
    for(int x = 192; x < 416; x += 32) for(int y = 192; y < 416; y += 32) solidcube(x, y, 480, 32, 1);
    allchanged(false);
}

struct grasssettings
{
    grasssettings(const char *extra = "")
    {
        fixedstring cmd;
        formatstring(cmd, "grass 1; dbggrass 0; grassdist 32; grasstaper 0.2; grassstep 2; grassheight 4; grassanimmillis 3000; "
                          "grassanimscale 0.03; grassscale 2; grasscolour 0xFFFFFF; grassalpha 1; %s", extra);
        execute(cmd);
    }
    ~grasssettings() { execute("grass 0; grassdist 256"); }
};

void grassat(const vec &pos, float yaw = 0, float pitch = -30)
{
    viewfrom(pos, yaw, pitch, 2048);
    visiblecubes();
    generategrass();
}

// the test's own wedges: middle direction and angular range
vec wedgedir(int i) { float a = 2 * M_PI * (i + 0.5f) / 8; return vec(-sinf(a), cosf(a), 0); }

// the angle of a horizontal offset in the wedges' sense, 0 along +y turning toward -x, in [0, 2pi)
float wedgeangle(const vec &d)
{
    float a = atan2f(-d.x, d.y);
    return a < 0 ? a + 2 * M_PI : a;
}

// which wedge a quad's row belongs to: its feet lie at equal depth along the wedge's
// direction, at angles within its 45 degrees; -1 when none fits
int quadwedge(const grassvert *q, const vec &cam)
{
    const vec &p1 = q[2].pos, &p2 = q[3].pos;
    loopi(8)
    {
        vec d = wedgedir(i);
        if(fabsf(d.dot(p1) - d.dot(p2)) > 1e-3f) continue;
        float lo = 2 * M_PI * i / 8 - 1e-3f, hi = 2 * M_PI * (i + 1) / 8 + 1e-3f;
        bool inside = true;
        for(const vec *p : { &p1, &p2 })
        {
            float a = wedgeangle(vec(*p).sub(cam));
            if(i == 0 && a > M_PI) a -= 2 * M_PI;
            if(i == 7 && a < M_PI / 2) a += 2 * M_PI;
            if(a < lo || a > hi) inside = false;
        }
        if(inside) return i;
    }
    return -1;
}

TEST(GrassGL, RowsAtStepMultiplesAlongEachWedgeWithinTheDistance)
{
    REQUIRE_GL();
    bigfloor();
    const vec cam(300.3f, 299.6f, 530);
    for(float step : { 0.5f, 2.0f, 8.0f })
    {
        fixedstring extra;
        formatstring(extra, "grassstep %g", step);
        grasssettings s(extra);
        grassat(cam);
        ASSERT_EQ(1, grassgroups.length()) << step;
        ASSERT_EQ(0, grassverts.length() % 4);
        int rows[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
        for(int q = 0; q < grassverts.length(); q += 4)
        {
            const grassvert *v = &grassverts[q];
            int w = quadwedge(v, cam);
            ASSERT_GE(w, 0) << "quad " << q / 4 << " fits no wedge, step " << step;
            rows[w]++;
            vec d = wedgedir(w);
            float depth = d.dot(v[2].pos), t = depth - d.dot(cam), k = depth / step;
            EXPECT_NEAR(k, roundf(k), 1e-3f) << step;
            EXPECT_GT(t, 0);
            EXPECT_LE(t, 32 + 1e-3f);
            // feet on the floor, tops above them
            EXPECT_NEAR(FLOORZ, v[2].pos.z, 1e-3f);
            EXPECT_NEAR(FLOORZ, v[3].pos.z, 1e-3f);
            EXPECT_GT(v[0].pos.z, FLOORZ);
            EXPECT_EQ(1.0f, v[2].v);
            EXPECT_EQ(0.0f, v[0].v);
        }
        // on a floor wider than the distance every row ahead exists: those between
        // the first multiple past the camera and the last within the distance
        loopi(8)
        {
            float o = wedgedir(i).dot(cam);
            int want = int(floorf((o + 32) / step)) - int(ceilf(o / step));
            EXPECT_EQ(want, rows[i]) << "wedge " << i << " step " << step;
        }
    }
}

// the rows of a frame by wedge and row number: the feet and their texture coordinates
struct rowkey { int wedge, row; };
struct rowrec { rowkey key; vec p1, p2; float u1, u2, top1; };

void collectrows(vector<rowrec> &rows, const vec &cam, float step)
{
    rows.setsize(0);
    for(int q = 0; q < grassverts.length(); q += 4)
    {
        const grassvert *v = &grassverts[q];
        rowrec &r = rows.add();
        r.key.wedge = quadwedge(v, cam);
        r.key.row = int(roundf(wedgedir(max(r.key.wedge, 0)).dot(v[2].pos) / step));
        r.p1 = v[2].pos;
        r.p2 = v[3].pos;
        r.u1 = v[2].u;
        r.u2 = v[3].u;
        r.top1 = v[1].u;
    }
}

TEST(GrassGL, BladesKeepTheirPlaceAndSwayWhenTheCameraMoves)
{
    REQUIRE_GL();
    bigfloor();
    grasssettings s;
    lastmillis = 1234;
    vector<rowrec> a, b;
    const vec cam(300, 300, 530), moved(301, 300.5f, 530);
    grassat(cam);
    collectrows(a, cam, 2);
    grassat(moved);
    collectrows(b, moved, 2);
    int matched = 0;
    loopi(b.length()) loopj(a.length())
    {
        const rowrec &rb = b[i], &ra = a[j];
        if(rb.key.wedge != ra.key.wedge || rb.key.row != ra.key.row) continue;
        matched++;
        // the same line on the ground, and the same texture coordinate at the same point of it
        vec along = vec(ra.p2).sub(ra.p1);
        float len = along.magnitude();
        ASSERT_GT(len, 0);
        along.div(len);
        float rate = (ra.u2 - ra.u1) / len, s1 = vec(rb.p1).sub(ra.p1).dot(along);
        EXPECT_NEAR(0, vec(rb.p1).sub(ra.p1).sub(vec(along).mul(s1)).magnitude(), 1e-2f);
        EXPECT_NEAR(ra.u1 + rate * s1, rb.u1, 1e-3f);
        // the sway of a row is its own, whatever the camera
        EXPECT_NEAR(ra.top1 - ra.u1, rb.top1 - rb.u1, 1e-4f);
    }
    EXPECT_GT(matched, b.length() / 2);

    // a zero period leaves the blades upright rather than dividing by it
    execute("grassanimmillis 0");
    lastmillis = 1235;
    grassat(cam);
    ASSERT_GT(grassverts.length(), 0);
    for(int q = 0; q < grassverts.length(); q += 4)
    {
        EXPECT_TRUE(grassverts[q + 1].u == grassverts[q + 2].u) << grassverts[q + 1].u << " " << grassverts[q + 2].u;
    }
}

TEST(GrassGL, FadeColourAndFarthestGroupsFirst)
{
    REQUIRE_GL();
    tiledfloor();
    const vec cam(300, 300, 530);
    for(float taper : { 1.0f, 0.5f, 0.0f })
    {
        fixedstring extra;
        formatstring(extra, "grasstaper %g; grassalpha 1", taper);
        grasssettings s(extra);
        grassat(cam);
        ASSERT_GT(grassgroups.length(), 4);
        for(int q = 0; q < grassverts.length(); q += 4)
        {
            const grassvert *v = &grassverts[q];
            int w = quadwedge(v, cam);
            ASSERT_GE(w, 0);
            float t = wedgedir(w).dot(v[2].pos) - wedgedir(w).dot(cam), fadestart = 32 * taper;
            float fade = t <= fadestart ? 1 : (32 - t) / (32 - fadestart);
            EXPECT_NEAR(fade * 255, v[2].color[3], 1.01f) << "taper " << taper << " t " << t;
            EXPECT_NEAR(FLOORZ + 4 * fade, v[0].pos.z, 1e-3f);
        }
        // farthest first, each at its face's distance
        loopi(grassgroups.length())
        {
            const grassgroup &g = grassgroups[i];
            EXPECT_NEAR(g.tri->center.dist(cam), g.dist, 1e-3f);
            if(i) { EXPECT_GE(grassgroups[i - 1].dist, g.dist); }
            loopj(g.numquads * 4) ASSERT_LT(g.offset + j, grassverts.length());
        }
    }

    struct colourcase { int set, r, g, b; };
    const colourcase colours[] = { { 0x336699, 0x33, 0x66, 0x99 }, { 0, 0xFF, 0xFF, 0xFF } };
    for(const colourcase &c : colours)
    {
        fixedstring extra;
        formatstring(extra, "grasscolour %d", c.set);
        grasssettings s(extra);
        EXPECT_EQ(c.set ? c.set : 0xFFFFFF, getvar("grasscolour"));
        grassat(cam);
        ASSERT_GT(grassverts.length(), 0);
        const uchar *col = grassverts[0].color;
        EXPECT_EQ(c.r, col[0]);
        EXPECT_EQ(c.g, col[1]);
        EXPECT_EQ(c.b, col[2]);
    }
}

// horizontal distance from the camera at which the pixel's ray meets the floor, -1 above the horizon
float grounddist(const vec &cam, float yaw, float pitch, float fx, float fy)
{
    float y = yaw * RAD, p = pitch * RAD;
    vec dir(-sinf(y) * cosf(p), cosf(y) * cosf(p), sinf(p)), right(-cosf(y), -sinf(y), 0), up;
    up.cross(dir, right);
    float t = tanf(70 / 2 * RAD), aspect = float(TESTW) / TESTH;
    vec d = vec(dir).add(vec(right).mul((2 * fx - 1) * t * aspect)).add(vec(up).mul((2 * fy - 1) * t));
    if(d.z >= 0) return -1;
    float k = (FLOORZ - cam.z) / d.z;
    return sqrtf(d.x * d.x + d.y * d.y) * k;
}

// Blades near the camera, none beyond the distance, on every path; and lit
// alike on every path: lightmaps hold half the light, which each path doubles.
TEST(GrassGL, BladesShowNearTheCameraNoneBeyondTheDistanceAndLitAlikeOnEveryPath)
{
    REQUIRE_GL();
    const vec cam(300, 300, FLOORZ + 20);
    const float yaw = 30, pitch = -35;
    vector<uchar> pixels;
    // the mean colour of the ground near the camera on the fixed-function path, run first
    double first[3] = { -1, -1, -1 };
    foreachpath([&]() {
        // built on the path, which readies the grass shader
        bigfloor();
        // the unlit floor's lightmap at 0x80, which doubled shows the blades in their own colour
        execute("ambient 0x808080");
        genreservedlightmaptexs();
        grasssettings s("grassdist 32; grassheight 4");
        clearworldframe();
        // the shaders fog by GL's fog range whether or not fog is on: far enough to leave the blades alone
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, 10000);
        glFogf(GL_FOG_END, 20000);
        grassat(cam, yaw, pitch);
        rendergrass();
        readrgba(pixels);
        int near = 0, neargreen = 0, far = 0, farlit = 0;
        double sum[3] = { 0, 0, 0 };
        loop(y, TESTH) loop(x, TESTW)
        {
            float d = grounddist(cam, yaw, pitch, (x + 0.5f) / TESTW, (y + 0.5f) / TESTH);
            const uchar *p = &pixels[(y * TESTW + x) * 4];
            if(d >= 0 && d < 16)
            {
                near++;
                if(p[1] > 60 && p[1] > 2 * p[0] && p[1] > 2 * p[2]) neargreen++;
                loopk(3) sum[k] += p[k];
            }
            // a blade of height 4 seen from 20 up hides the ground up to 1.25 times its distance
            else if(d < 0 || d > 32 / 0.9238795f * 1.25f + 4) { far++; if(p[0] + p[1] + p[2] > 0) farlit++; }
        }
        ASSERT_GT(near, 1000);
        EXPECT_GT(neargreen, near / 3);
        EXPECT_GT(far, 1000);
        EXPECT_EQ(0, farlit);
        loopk(3)
        {
            double mean = sum[k] / near;
            if(first[k] < 0) first[k] = mean;
            else { EXPECT_NEAR(first[k], mean, 3) << "channel " << k; }
        }
        // bright enough that a halved light would show: the blades' green averages well above a quarter
        EXPECT_GT(first[1], 64);

        // with grass off nothing is drawn, though the quads are kept
        execute("grass 0");
        clearworldframe();
        rendergrass();
        readrgba(pixels);
        int lit = 0;
        loopi(TESTW * TESTH) if(pixels[4 * i] + pixels[4 * i + 1] + pixels[4 * i + 2]) lit++;
        EXPECT_EQ(0, lit);
    });
    execute("ambient 0x191919");
    genreservedlightmaptexs();
}

}
