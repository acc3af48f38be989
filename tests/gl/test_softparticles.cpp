// Soft particles and soft fireballs over a floor: with depth effects on they
// fade as they come near the floor, by the distance the world lies behind
// them, in every encoding of the depth-effect target and on both shader
// paths; with them off, and on the fixed-function path, which has no depth
// effects, they show a hard edge where they cut into it.
#include "glwindow.h"
#include "slabfloor.h"
#include <GL/glu.h>

namespace {

physent softcam;

// A renderer of the table made soft: it draws through the one it wraps and
// asks for depth around what that one holds, as a soft renderer would.
struct softwrap : partrenderer
{
    partrenderer *inner;
    vec lo, hi;

    softwrap(partrenderer *in, const vec &lo, const vec &hi)
        : partrenderer(in->texname, in->texclamp, in->type | PT_SOFT, in->collide), inner(in), lo(lo), hi(hi) {}

    void init(int n) { inner->init(n); }
    void reset() { inner->reset(); }
    void resettracked(physent *owner) { inner->resettracked(owner); }
    particle *addpart(const vec &o, const vec &d, int fade, int color, float size, int gravity) { return inner->addpart(o, d, fade, color, size, gravity); }
    int adddepthfx(vec &bbmin, vec &bbmax)
    {
        if(!inner->count()) return 0;
        bbmin.min(lo);
        bbmax.max(hi);
        return 1;
    }
    void update() { inner->update(); }
    void render() { inner->render(); }
    bool haswork() { return inner->haswork(); }
    int count() { return inner->count(); }
    bool usesvertexarray() { return inner->usesvertexarray(); }
    void cleanup() { inner->cleanup(); }
};

// the frame as the game composes it: the world, the depth pass, the particles
template<class F> void drawframe(vector<uchar> &pixels, const vec &eye, float pitch, F make, float yaw = 0)
{
    drawworldfrom(softcam, eye, yaw, pitch);
    make();
    drawdepthfxtex();
    glViewport(0, 0, TESTW, TESTH);
    renderparticles(true);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

// what a particle adds over the plain frame, red channel, in a square around (x, y)
float addedat(const vector<uchar> &drawn, const vector<uchar> &plain, int x, int y, int half)
{
    float sum = 0;
    int n = 0;
    for(int j = y - half; j <= y + half; j++) for(int i = x - half; i <= x + half; i++)
    {
        int k = 3 * (j * TESTW + i);
        sum += drawn[k] - plain[k];
        n++;
    }
    return sum / n;
}

// One target encoding: the settings that give it, the shader the particles
// get, and whether the fade loses the bias as the 8-bit ranges do.
struct encoding { const char *settings, *shader; bool ranged; };
const encoding encodings[] =
{
    { "fpdepthfx 0; depthfxprecision 1; depthfxrect 0; depthfxfilter 1", "particlesoft", false },
    { "fpdepthfx 1; depthfxprecision 0; depthfxrect 0; depthfxfilter 1", "particlesoft", false },
    { "fpdepthfx 0; depthfxprecision 0; depthfxrect 0; depthfxfilter 1", "particlesoft8", true },
    { "fpdepthfx 0; depthfxprecision 1; depthfxrect 1; depthfxfilter 1", "particlesoftrect", false },
    { "fpdepthfx 0; depthfxprecision 0; depthfxrect 1; depthfxfilter 1", "particlesoft8rect", true },
    // unfiltered bytes: one depth spread over three channels
    { "fpdepthfx 0; depthfxprecision 0; depthfxrect 0; depthfxfilter 0", "particlesoft8", false },
};

struct softfixture : testing::Test
{
    partrenderer *steam = parts[PART_STEAM];

    void SetUp() override
    {
        REQUIRE_GL();
        execute("depthfx 1; depthfxparts 1; depthfxscissor 0; depthfxpartblend 8; depthfxblend 16; depthfxbias 1; depthfxmargin 16; "
                "blurdepthfx 0; depthfxsize 8; depthfxemuprecision 1");
    }
    void TearDown() override
    {
        // a failed assertion must not leave the table pointing at a wrapper gone with its scope
        parts[PART_STEAM] = steam;
        clearparticles();
        numdepthfxranges = 0;
        execute("depthfxscissor 2; blurdepthfx 1; depthfxsize 7; fpdepthfx 0; depthfxprecision 0; depthfxrect 0; depthfxfilter 1; depthfxemuprecision 1");
        camera1 = NULL;
    }
};

// Steam held at a height over the floor, seen from straight above: the floor
// lies that far behind every pixel of it, so it shows by that height over
// the blend distance, the same over all of it.
TEST_F(softfixture, SteamFadesByItsHeightOverTheFloor)
{
    const vec eye(512, 512, 552);
    const float heights[] = { 2, 4, 6, 12 };
    for(int glsl : { 1, 0 }) for(const encoding &e : encodings)
    {
        shaderpath path(glsl);
        particlefloor();
        execute(e.settings);
        ASSERT_TRUE(lookupshaderbyname(e.shader)) << e.shader;
        softwrap soft(steam, vec(500, 500, 510), vec(524, 524, 530));
        parts[PART_STEAM] = &soft;
        vector<uchar> plain, hard, drawn;
        drawframe(plain, eye, -90, [] {});
        EXPECT_STREQ(e.shader, softparticleshadername(depthfxrect && hasTR ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D, depthfxinfo().colourformat));
        for(float h : heights)
        {
            auto make = [&] { clearparticles(); newparticle(vec(512, 512, 512 + h), vec(0, 0, 0), 5000, PART_STEAM, 0x505050, 6); };
            setvar("depthfx", 0);
            drawframe(hard, eye, -90, make);
            setvar("depthfx", 1);
            drawframe(drawn, eye, -90, make);
            float full = addedat(hard, plain, TESTW / 2, TESTH / 2, 4);
            ASSERT_GT(full, 20) << e.settings << " at " << h;
            float want = clamp((h - (e.ranged ? depthfxbias : 0)) / depthfxpartblend, 0.0f, 1.0f);
            EXPECT_NEAR(want, addedat(drawn, plain, TESTW / 2, TESTH / 2, 4) / full, 0.08f)
                << (glsl ? "glsl " : "assembly ") << e.settings << " at " << h << " above";
            // evenly over the whole quad: the edge of its disc fades as its middle
            EXPECT_NEAR(want, addedat(drawn, plain, TESTW / 2 + 15, TESTH / 2, 2) / max(addedat(hard, plain, TESTW / 2 + 15, TESTH / 2, 2), 1.0f), 0.1f) << h;
        }
        parts[PART_STEAM] = steam;
        clearparticles();
    }

    // the fixed-function path draws it whole at every height
    fixedpath ff;
    particlefloor();
    execute(encodings[0].settings);
    softwrap soft(steam, vec(500, 500, 510), vec(524, 524, 530));
    parts[PART_STEAM] = &soft;
    vector<uchar> plain, hard, drawn;
    drawframe(plain, eye, -90, [] {});
    for(float h : heights)
    {
        auto make = [&] { clearparticles(); newparticle(vec(512, 512, 512 + h), vec(0, 0, 0), 5000, PART_STEAM, 0x505050, 6); };
        setvar("depthfx", 0);
        drawframe(hard, eye, -90, make);
        setvar("depthfx", 1);
        drawframe(drawn, eye, -90, make);
        float full = addedat(hard, plain, TESTW / 2, TESTH / 2, 4);
        ASSERT_GT(full, 20) << "fixed function at " << h;
        EXPECT_NEAR(full, addedat(drawn, plain, TESTW / 2, TESTH / 2, 4), 1) << "fixed function at " << h;
    }
    EXPECT_FALSE(binddepthfxtex());
    parts[PART_STEAM] = steam;
    clearparticles();
}

}

namespace {

// the world's half at x >= 512 solid: a wall facing -x, with no floor
void softwall()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust00.png");
    loopi(8) if(i & 1) { solidfaces(worldroot[i]); loopk(6) worldroot[i].texture[k] = 1; }
    allchanged(false);
    initlights();
    setvar("oqfrags", 0);
    resetparticles();
    lastmillis = 5000;
}

// what a fireball adds along a line of pixels from (x, y) by (dx, dy), n of them
void lineadded(const vector<uchar> &drawn, const vector<uchar> &plain, int x, int y, int dx, int dy, int n, float *added)
{
    loopi(n)
    {
        int k = 3 * ((y + i * dy) * TESTW + x + i * dx);
        added[i] = (drawn[k] + drawn[k + 1] + drawn[k + 2] - plain[k] - plain[k + 1] - plain[k + 2]) / 3.0f;
    }
}

// A fireball half sunk in the floor or in a wall, seen at a slant: with depth
// effects it is faint where it leaves the surface and grows to its full
// colour as the surface behind it falls away; without them it starts at
// once, a hard edge. Looked at along the screen line through its centre
// that starts inside the surface.
struct fireballscene { const char *name; void (*build)(); vec eye, ball, inside; float yaw, pitch; };
const fireballscene fireballscenes[] =
{
    { "floor", particlefloor, vec(512, 400, 530), vec(512, 470, 512), vec(0, 0, -1), 0, -10 },
    { "wall", softwall, vec(480, 400, 540), vec(512, 470, 540), vec(1, 0, 0), 0, 0 },
};

TEST_F(softfixture, FireballInAWallFadesTowardsItWhereDepthfxOffShowsAStep)
{
    execute("depthfxscissor 2");
    const char *names[2][6] = {
        { "explosion3dsoft", "explosion3dsoft", "explosion3dsoft8", "explosion3dsoftrect", "explosion3dsoft8rect", "explosion3dsoft8" },
        { "explosion2dsoft", "explosion2dsoft", "explosion2dsoft8", "explosion2dsoftrect", "explosion2dsoft8rect", "explosion2dsoft8" },
    };
    for(const fireballscene &sc : fireballscenes) for(int glsl : { 1, 0 }) loopk(2) loopi(sizeof(encodings) / sizeof(encodings[0]))
    {
        const encoding &e = encodings[i];
        shaderpath path(glsl);
        sc.build();
        execute(e.settings);
        setvar("explosion2d", k);
        ASSERT_TRUE(lookupshaderbyname(names[k][i])) << names[k][i];
        auto make = [&] { clearparticles(); particle_fireball(sc.ball, 8, PART_EXPLOSION, 5000, 0x505050, 8); };
        vector<uchar> plain, hard, soft;
        drawframe(plain, sc.eye, sc.pitch, [] {}, sc.yaw);
        setvar("depthfx", 0);
        drawframe(hard, sc.eye, sc.pitch, make, sc.yaw);
        setvar("depthfx", 1);
        drawframe(soft, sc.eye, sc.pitch, make, sc.yaw);
        EXPECT_EQ(1, numdepthfxranges) << sc.name;
        EXPECT_STREQ(names[k][i], explosionshadername(false, true, e.shader[strlen("particlesoft")] != '8', depthfxrect && hasTR, k != 0));

        // the line through the ball's centre on screen, from the edge where the surface goes in
        double mv[16], pr[16], sx, sy, sz, ix, iy, iz;
        GLint vp[4] = { 0, 0, TESTW, TESTH };
        loopj(16) { mv[j] = mvmatrix.v[j]; pr[j] = projmatrix.v[j]; }
        gluProject(sc.ball.x, sc.ball.y, sc.ball.z, mv, pr, vp, &sx, &sy, &sz);
        vec in = vec(sc.inside).mul(4).add(sc.ball);
        gluProject(in.x, in.y, in.z, mv, pr, vp, &ix, &iy, &iz);
        bool across = fabs(ix - sx) > fabs(iy - sy);
        int dx = across ? (ix > sx ? -1 : 1) : 0, dy = across ? 0 : (iy > sy ? -1 : 1);
        int n = across ? TESTW : TESTH, x0 = across ? (dx < 0 ? TESTW - 1 : 0) : int(sx), y0 = across ? int(sy) : (dy < 0 ? TESTH - 1 : 0);
        float h[TESTW], s[TESTW];
        lineadded(hard, plain, x0, y0, dx, dy, n, h);
        lineadded(soft, plain, x0, y0, dx, dy, n, s);
        float peak = 0;
        loopj(n) peak = max(peak, h[j]);
        const char *what = glsl ? "glsl" : "assembly";
        ::testing::Message where;
        where << sc.name << " " << what << " " << e.settings << " explosion2d " << k;
        ASSERT_GT(peak, 20) << where;
        // the first pixel it shows in: the surface hides what lies inside it
        int first = 0;
        while(first < n && h[first] < peak / 4) first++;
        ASSERT_LT(first + 8, n) << where;
        EXPECT_GT(h[first + 1], peak / 2) << where;
        EXPECT_LT(s[first + 1], h[first + 1] * 0.35f) << where;
        // it comes back in, pixel by pixel, to the colour it has without depth effects
        int full = first + 1;
        while(full < n && s[full] < h[full] * 0.9f) full++;
        EXPECT_GT(full, first + 3) << where;
        EXPECT_LT(full, n - 1) << where;
        // rising all the way, but for the saw teeth of unfiltered texels a little coarser than the pixels
        for(int j = first + 1; j < full; j++) EXPECT_LE(s[j] / h[j], s[j + 1] / h[j + 1] + 0.15f) << where << " at " << j;
    }
    setvar("explosion2d", 0);
}

}
