// Render-to-texture targets on Mesa: a test target drawing known quads, read
// back from its texture, with and without framebuffer objects, and blurred.
#include "engine.h"
#include "rendertarget.h"
#include "glwindow.h"
#include <gtest/gtest.h>
#include <functional>
#include <math.h>

namespace
{
// Draws quads of known colour into a render-to-texture target and compares the texture, byte by
// byte, with values worked out on the CPU. A test fills the quad list and calls render, which
// comes back into dorender; readtexture then fetches the result, and expected or a hand-made
// kernel gives the reference. Other tests fill in a target's sizes and box themselves and call the
// scissor and tile functions directly. The switches rtscissor, blurtile and rtsharefb are globals
// shared by all tests, so the fixture sets them before and after each one. Targets give back their
// GL objects through releasegl(true) before they go out of scope.
struct quad { float x1, y1, x2, y2; uchar r, g, b; };

// Draws its quads in clip space and reports them through the scissor box and tiles.
struct quadtarget : rendertarget
{
    vector<quad> quads;
    int renders = 0;
    // sawinitialised keeps what initialised was while dorender ran, not after render returned. It
    // is false on a render that has just recreated the target, which is how the sharing test
    // detects a recreation.
    bool sawinitialised = false, swapping = false, screensized = false, filtering = true, flip = true;
    const GLenum *depthfmts = NULL;

    const GLenum *depthformats() const override { return depthfmts ? depthfmts : rendertarget::depthformats(); }
    bool swaptexs() const override { return swapping; }
    bool screenview() const override { return screensized; }
    bool filter() const override { return filtering; }
    bool flipdebug() const override { return flip; }
    void doclear() override { glClearColor(0, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
    bool dorender() override
    {
        renders++;
        sawinitialised = initialised;
        notextureshader->set();
        glMatrixMode(GL_PROJECTION); glLoadIdentity();
        glMatrixMode(GL_MODELVIEW); glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        // later quads on top whatever the depth buffer holds
        glDisable(GL_DEPTH_TEST);
        // Culling goes back to the state it was found in, while depth testing is switched on at
        // the end whatever it was before.
        GLboolean culling = glIsEnabled(GL_CULL_FACE);
        glDisable(GL_CULL_FACE);
        glBegin(GL_QUADS);
        loopi(quads.length())
        {
            const quad &q = quads[i];
            glColor3ub(q.r, q.g, q.b);
            glVertex2f(q.x1, q.y1); glVertex2f(q.x2, q.y1); glVertex2f(q.x2, q.y2); glVertex2f(q.x1, q.y2);
        }
        glEnd();
        glEnable(GL_DEPTH_TEST);
        if(culling) glEnable(GL_CULL_FACE);
        // Reporting is what feeds scissorbox and blurtilemask. With a blur, a pixel outside the
        // reported rectangles can be left out of the pass, so every quad drawn has to be reported
        // too.
        loopi(quads.length())
        {
            const quad &q = quads[i];
            extendscissor(q.x1, q.y1, q.x2, q.y2);
            markblurtiles(q.x1, q.y1, q.x2, q.y2);
        }
        return true;
    }
};

// Clip-space bounds of whole pixels x1..x2, y1..y2 (exclusive ends) of a view.
quad pixels(int x1, int y1, int x2, int y2, int view, uchar r, uchar g, uchar b)
{
    // With a view of 64, s is 1/32, so pixel 8 gives -0.75 and pixel 24 gives -0.25. Edges land
    // between pixels and never on a pixel centre, which leaves no doubt about which pixels a quad
    // covers.
    float s = 2.0f / view;
    return { x1 * s - 1, y1 * s - 1, x2 * s - 1, y2 * s - 1, r, g, b };
}

void readtexture(const rendertarget &t, vector<uchar> &out)
{
    out.setsize(0);
    // The buffer has the texture's size, which can be larger than the view. Texel x, y starts at
    // (y * texwidth + x) * 3, with row 0 at the bottom.
    out.pad(t.texwidth * t.texheight * 3);
    glBindTexture(t.textarget, t.rendertexture);
    // GL's default alignment of 4 pads rows whose byte length is not a multiple of 4, and the
    // buffer has no room for padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(t.textarget, 0, GL_RGB, GL_UNSIGNED_BYTE, out.getbuf());
}

// What the quads give at each pixel centre, later quads on top.
void expected(const vector<quad> &quads, int view, vector<uchar> &out)
{
    out.setsize(0);
    loop(y, view) loop(x, view)
    {
        // In a view of 64, pixel 8 has its centre at 8.5 / 32 - 1 = -0.734, just inside an edge at
        // -0.75, and pixel 7 has it at -0.766, just outside.
        float cx = (x + 0.5f) * 2 / view - 1, cy = (y + 0.5f) * 2 / view - 1;
        uchar c[3] = { 0, 0, 0 };
        // The loop does not stop at the first hit, so the last quad containing the centre wins.
        // With the quads of addquads, pixel 20, 36 lies in the first two and comes out as 0, 200,
        // 40.
        loopi(quads.length()) if(cx > quads[i].x1 && cx < quads[i].x2 && cy > quads[i].y1 && cy < quads[i].y2)
        {
            c[0] = quads[i].r; c[1] = quads[i].g; c[2] = quads[i].b;
        }
        out.add(c[0]); out.add(c[1]); out.add(c[2]);
    }
}

int worstdiff(const vector<uchar> &a, const vector<uchar> &b)
{
    // Two bytes differ by 255 at most, so 256 fails any tolerance when the sizes do not match.
    if(a.length() != b.length()) return 256;
    int worst = 0;
    loopi(a.length()) worst = max(worst, abs(int(a[i]) - int(b[i])));
    return worst;
}

std::string captured(const std::function<void()> &f)
{
    // Only one capture of stdout can be active at a time, so f must not start another.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

struct RenderTargetTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(glwindow()) << "no GL window (DISPLAY unset?)";
        if(!lookupshaderbyname("blurx1")) loadshaders();
        // The old shaders go first, then the settings change, and only then do gl_init and
        // reloadshaders run with them. TearDown goes through the same sequence with the other
        // values.
        cleanupshaders();
        useshaders = 1;
        forceglsl = 1;
        gl_init(TESTW, TESTH, 0, 0, 0);
        reloadshaders();
        rtscissor = blurtile = rtsharefb = 1;
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT has left a test early, so a switch changed by
        // that test does not carry over to the next.
        rtscissor = blurtile = rtsharefb = 1;
        cleanupshaders();
        useshaders = -1;
        forceglsl = 0;
        gl_init(TESTW, TESTH, 0, 0, 0);
        reloadshaders();
        glViewport(0, 0, TESTW, TESTH);
    }
};

const int VIEW = 64;

void addquads(quadtarget &t)
{
    // The first two quads overlap in pixels 16 to 24 by 32 to 40, which makes the drawing order
    // visible. The third touches neither.
    t.quads.add(pixels(8, 8, 24, 40, VIEW, 255, 0, 0));
    t.quads.add(pixels(16, 32, 56, 48, VIEW, 0, 200, 40));
    t.quads.add(pixels(40, 4, 60, 12, VIEW, 30, 60, 250));
}
}

// Renders the quads on whatever the probe found, reads the texture back and
// shows it in the debug corner.
static void drawsquads()
{
    vector<uchar> want;
    quadtarget t;
    addquads(t);
    expected(t.quads, VIEW, want);
    t.render(VIEW, VIEW);
    ASSERT_EQ(VIEW, t.texwidth);
    EXPECT_TRUE(t.initialised);
    EXPECT_EQ(GLenum(GL_RGB), t.colourformat);
    if(hasFBO) { EXPECT_EQ(GLenum(GL_DEPTH_COMPONENT24), t.depthformat); }
    // the box holds every quad, the scissor adds nothing without a blur
    EXPECT_FLOAT_EQ(8 * 2.0f / VIEW - 1, t.scissorbox[0]);
    // Each side of the box can come from a different quad: left 8 from the first, bottom 4 and
    // right 60 from the third, top 48 from the second. The bottom is 4 / 32 - 1 = -0.875.
    EXPECT_FLOAT_EQ(4 * 2.0f / VIEW - 1, t.scissorbox[1]);
    EXPECT_FLOAT_EQ(60 * 2.0f / VIEW - 1, t.scissorbox[2]);
    EXPECT_FLOAT_EQ(48 * 2.0f / VIEW - 1, t.scissorbox[3]);
    vector<uchar> got;
    readtexture(t, got);
    EXPECT_LE(worstdiff(want, got), 2);
    // Rendering to a texture of another size needs its own viewport; the window's must be back
    // when render returns.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(TESTW, viewport[2]);
    EXPECT_EQ(TESTH, viewport[3]);

    // the debug view: bottom-left, half the smaller window edge wide, upside down by default
    for(int flip = 0; flip <= 1; flip++)
    {
        t.flip = flip != 0;
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION); glLoadIdentity(); glOrtho(0, TESTW, 0, TESTH, -1, 1);
        glMatrixMode(GL_MODELVIEW); glLoadIdentity();
        t.debugview();
        glEnable(GL_DEPTH_TEST);
        vector<uchar> screenpix;
        screenpix.pad(TESTW * TESTH * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, screenpix.getbuf());
        // The height keeps the window's proportions: a 640 by 480 window would give 240 by 180.
        const int dw = min(TESTW, TESTH) / 2, dh = dw * TESTH / TESTW;
        int worst = 0;
        for(int y = 2; y < dh - 2; y += 3) for(int x = 2; x < dw - 2; x += 3)
        {
            // Maps a window pixel back to the texel shown there. With dw at 240, x = 30 gives
            // texel 8; when flipped, row 0 becomes 63.
            int tx = x * VIEW / dw, ty = y * VIEW / dh;
            if(flip) ty = VIEW - 1 - ty;
            // texel edges blur under linear filtering: compare where the neighbours agree
            bool flat = true;
            for(int dy = -1; dy <= 1; dy++) for(int dx = -1; dx <= 1; dx++)
            {
                // Clamping makes a border texel stand in for its missing neighbours, so the border
                // is still compared.
                int nx = clamp(tx + dx, 0, VIEW - 1), ny = clamp(ty + dy, 0, VIEW - 1);
                loopk(3) if(want[(ny * VIEW + nx) * 3 + k] != want[(ty * VIEW + tx) * 3 + k]) flat = false;
            }
            if(!flat) continue;
            loopk(3) worst = max(worst, abs(int(screenpix[(y * TESTW + x) * 3 + k]) - int(want[(ty * VIEW + tx) * 3 + k])));
        }
        EXPECT_LE(worst, 2) << "flip " << flip;
        // outside the corner the screen is untouched
        EXPECT_NEAR(128, screenpix[((dh + 4) * TESTW + 4) * 3], 2);
        EXPECT_NEAR(128, screenpix[(4 * TESTW + dw + 4) * 3], 2);
    }
    t.releasegl(true);
    EXPECT_EQ(0u, t.rendertexture);
    EXPECT_EQ(0, t.texwidth);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

// Run in a child whose driver lacks the framebuffer entry points; the parent checks the result.
TEST_F(RenderTargetTest, DISABLED_BackBufferCopyChild)
{
    // Without this check the child could pass by taking the framebuffer path again.
    ASSERT_FALSE(hasFBO);
    drawsquads();
}

TEST_F(RenderTargetTest, QuadsReachTheTextureWithAndWithoutFramebuffers)
{
    ASSERT_TRUE(hasFBO);
    drawsquads();
    vector<uchar> out;
    // The child is this same executable, found through /proc. The preloaded library comes ahead of
    // the AddressSanitizer runtime, so the check of the link order is turned off.
    readcmd(out, "LD_PRELOAD=" BRIM_FAKEGL " FAKEGL_NULLPROCS='glBindFramebufferEXT' "
                 "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 /proc/%d/exe --gtest_also_run_disabled_tests "
                 "--gtest_filter=RenderTargetTest.DISABLED_BackBufferCopyChild 2>&1; echo EXIT=$?", int(getpid()));
    out.add(0);
    const char *text = (const char *)out.getbuf();
    // The exit status alone is not enough, since a filter that matches no test can also end with
    // 0.
    EXPECT_TRUE(strstr(text, "[  PASSED  ] 1 test")) << text;
    EXPECT_TRUE(strstr(text, "EXIT=0")) << text;
}

// A single bright texel against the separable kernel applied by hand: the
// centre 1 / S and distance d >= 1 weighted exp(-(d - 1)^2 / 2S^2) / S, S = 2 radius sigma.
TEST_F(RenderTargetTest, BlurOfOneTexelMatchesADirectConvolution)
{
    const float sigma = 0.5f;
    const int cx = 30, cy = 33;
    for(int radius = 1; radius <= 7; radius++)
    {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        // The largest distance is 2 * 7 = 14, hence 15 weights. For radius 3, S is 3: k[0] and
        // k[1] are both 1/3, and k[2] is exp(-1/18) / 3, about 0.315.
        double S = 2 * radius * sigma, k[15], total = 0;
        k[0] = 1 / S;
        for(int d = 1; d <= 2 * radius; d++) k[d] = exp(-double(d - 1) * (d - 1) / (2 * S * S)) / S;
        for(int d = -2 * radius; d <= 2 * radius; d++) total += k[abs(d)];
        quadtarget t;
        int m = 2 * radius + 1;
        // The black quad changes no colour but widens the reported box to the kernel's whole
        // reach. The blur is scissored to the box without a margin, so the bright texel alone
        // would confine the result to one pixel. At radius 7 the quad spans 31 pixels, still
        // inside the view.
        t.quads.add(pixels(cx - m, cy - m, cx + m + 1, cy + m + 1, VIEW, 0, 0, 0));
        t.quads.add(pixels(cx, cy, cx + 1, cy + 1, VIEW, 255, 255, 255));
        t.render(VIEW, VIEW, radius, sigma);
        EXPECT_EQ(radius, t.blurradius);
        vector<uchar> got;
        readtexture(t, got);
        int worst = 0;
        loop(y, VIEW) loop(x, VIEW)
        {
            int dx = abs(x - cx), dy = abs(y - cy);
            double want = dx <= 2 * radius && dy <= 2 * radius ? 255 * k[dx] / total * k[dy] / total : 0;
            // The difference is rounded to the nearest integer, so the tolerance of 2 lets through
            // anything below 2.5.
            worst = max(worst, int(fabs(got[(y * VIEW + x) * 3] - want) + 0.5));
        }
        EXPECT_LE(worst, 2);
        t.releasegl(true);
    }
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST_F(RenderTargetTest, TiledBlurMatchesTheFullBlurInsideMarkedTiles)
{
    const int view = 256;
    vector<uchar> results[2];
    uint mask[BLURTILES + 1];
    for(int tiled = 0; tiled <= 1; tiled++)
    {
        blurtile = tiled;
        quadtarget t;
        t.quads.add(pixels(40, 40, 60, 52, view, 250, 200, 10));
        t.quads.add(pixels(150, 170, 190, 180, view, 20, 220, 250));
        t.render(view, view, 3, 0.5f);
        // Copied before releasegl. The tiled pass runs second, so the mask left after the loop is
        // the tiled one.
        memcpy(mask, t.blurtilemask, sizeof(mask));
        readtexture(t, results[tiled]);
        t.releasegl(true);
    }
    int inside = 0, worst = 0;
    // A tile is 8 pixels wide here: x = 150 falls in column 150 * 32 / 256 = 18. Outside the
    // marked tiles the two results are free to differ.
    loop(y, view) loop(x, view) if(mask[y * BLURTILES / view] & (1u << (x * BLURTILES / view)))
    {
        inside++;
        loopk(3) worst = max(worst, abs(int(results[0][(y * view + x) * 3 + k]) - int(results[1][(y * view + x) * 3 + k])));
    }
    // An empty mask would make the comparison below pass without looking at a single pixel.
    EXPECT_GT(inside, 0);
    EXPECT_LE(worst, 1);
    EXPECT_EQ(0u, mask[BLURTILES]);
}

TEST_F(RenderTargetTest, TileRunsMergeIntoQuads)
{
    struct Case { const char *what; uint rows[6]; int quads; };
    const Case cases[] = {
        { "rows 3 to 5, same columns", { 0, 0, 0, 0x1C, 0x1C, 0x1C }, 1 },
        { "a gap at row 4", { 0, 0, 0, 0x1C, 0, 0x1C }, 2 },
        { "a wider row below", { 0, 0, 0, 0x06, 0x0E, 0 }, 2 },
        { "two runs in a row", { 0, 0x33, 0x33, 0, 0, 0 }, 2 },
    };
    quadtarget t;
    // No render call is needed: rendertiles is run on sizes, mask and box filled in by hand.
    t.texwidth = t.texheight = t.viewwidth = t.viewheight = 64;
    for(const Case &c : cases)
    {
        memset(t.blurtilemask, 0, sizeof(t.blurtilemask));
        memcpy(t.blurtilemask, c.rows, sizeof(c.rows));
        t.scissorbox[0] = t.scissorbox[1] = -1;
        t.scissorbox[2] = t.scissorbox[3] = 1;
        // Each quad adds four to xtraverts. 0x33 holds columns 0 to 1 and 4 to 5; each run merges
        // over its two rows, giving two quads and 8 vertices.
        int before = xtraverts;
        t.rendertiles();
        EXPECT_EQ(4 * c.quads, xtraverts - before) << c.what;
        // the copy is merged, the mask stays
        EXPECT_EQ(0, memcmp(t.blurtilemask, c.rows, sizeof(c.rows))) << c.what;
    }
    // With tiling off a single quad is drawn, although the mask still holds the two runs of the
    // last case.
    blurtile = 0;
    int before = xtraverts;
    t.rendertiles();
    EXPECT_EQ(4, xtraverts - before);
}

TEST_F(RenderTargetTest, ScissorBoxAndTilesFollowTheDrawnRectangles)
{
    quadtarget t;
    t.texwidth = t.texheight = 64;
    t.viewwidth = 64;
    t.viewheight = 32;
    // An empty box is inverted, minimum 1 and maximum -1, so the first rectangle reported replaces
    // every side.
    t.scissorbox[0] = t.scissorbox[1] = 1;
    t.scissorbox[2] = t.scissorbox[3] = -1;
    int x, y, w, h;
    // empty box on a view smaller than the texture: the view part
    ASSERT_TRUE(t.scissorrender(x, y, w, h));
    EXPECT_EQ(0, x); EXPECT_EQ(0, y); EXPECT_EQ(64, w); EXPECT_EQ(32, h);
    t.viewheight = 64;
    EXPECT_FALSE(t.scissorrender(x, y, w, h));

    // Each rectangle is clamped to -1 to 1 before it joins the box: -3 becomes -1 and 5 becomes 1.
    t.extendscissor(-3, -0.5f, 0.25f, 0.5f);
    t.extendscissor(-0.75f, -0.25f, 5, 0.0f);
    EXPECT_FLOAT_EQ(-1, t.scissorbox[0]);
    EXPECT_FLOAT_EQ(-0.5f, t.scissorbox[1]);
    EXPECT_FLOAT_EQ(1, t.scissorbox[2]);
    EXPECT_FLOAT_EQ(0.5f, t.scissorbox[3]);

    t.scissorbox[0] = -0.5f; t.scissorbox[2] = 0.25f;
    // The box covers pixels 16 to 40 across and 16 to 48 up. Drawing needs 2 * radius = 6 more on
    // each side, because the blur reads that far out; the blur itself writes only the box.
    t.blurradius = 3;
    ASSERT_TRUE(t.scissorrender(x, y, w, h));
    EXPECT_EQ(16 - 6, x); EXPECT_EQ(16 - 6, y); EXPECT_EQ(40 + 6 - 10, w); EXPECT_EQ(48 + 6 - 10, h);
    ASSERT_TRUE(t.scissorblur(x, y, w, h));
    EXPECT_EQ(16, x); EXPECT_EQ(16, y); EXPECT_EQ(24, w); EXPECT_EQ(32, h);

    // radius 1 on 64 texels: a margin of 2 pixels, 1/16 in clip space, one tile
    memset(t.blurtilemask, 0, sizeof(t.blurtilemask));
    t.blurradius = 1;
    t.markblurtiles(-0.5f, -0.5f, -0.25f, 0.75f);
    // Rows follow the same sum: (0.75 + 1/16 + 1) / 2 * 32 = 29, and that last row is included.
    // The loop goes one past the tiles to see that the spare row stays zero.
    for(int r = 0; r <= BLURTILES; r++)
    {
        // columns 7 to 13: (x - margin + 1) / 2 * 32 from 7 up to 13
        uint want = r >= 7 && r <= 29 ? ((1u << 14) - 1) & ~((1u << 7) - 1) : 0;
        EXPECT_EQ(want, t.blurtilemask[r]) << "row " << r;
    }
    memset(t.blurtilemask, 0, sizeof(t.blurtilemask));
    t.markblurtiles(-2, -2, 2, 2, 5);
    loopi(BLURTILES) EXPECT_EQ(BLURTILEMASK, t.blurtilemask[i]);
    EXPECT_EQ(0u, t.blurtilemask[BLURTILES]);
}

TEST_F(RenderTargetTest, ScreenViewHalvesToTheWindow)
{
    struct Case { int windoww, texw, vieww; };
    // From a requested width of 1024, a window of 700 halves the texture once and one of 320
    // twice. At 800 the texture stays at 1024 and the view is cut to the window instead.
    const Case cases[] = { { 700, 512, 512 }, { 800, 1024, 800 }, { 320, 256, 256 } };
    const int savedw = screen->w;
    for(const Case &c : cases)
    {
        quadtarget t;
        t.screensized = true;
        // screen is shared by all tests, so the false width lasts only for the one render call.
        screen->w = c.windoww;
        t.render(1024, 128);
        screen->w = savedw;
        EXPECT_EQ(c.texw, t.texwidth) << c.windoww;
        EXPECT_EQ(c.vieww, t.viewwidth) << c.windoww;
        EXPECT_EQ(128, t.texheight);
        t.releasegl(true);
    }
}

TEST_F(RenderTargetTest, UnfilteredTargetsFreeTheirBlur)
{
    quadtarget t;
    t.quads.add(pixels(20, 20, 21, 21, VIEW, 255, 255, 255));
    t.render(VIEW, VIEW, 2, 0.5f);
    EXPECT_NE(0u, t.blurtexture);
    EXPECT_EQ(2, t.blurradius);
    t.filtering = false;
    t.render(VIEW, VIEW, 2, 0.5f);
    EXPECT_EQ(0u, t.blurtexture);
    EXPECT_EQ(0, t.blurradius);
    vector<uchar> got;
    readtexture(t, got);
    EXPECT_EQ(255, got[(20 * VIEW + 20) * 3]);
    // A blur of radius 2 would have spread light into this neighbour; zero shows that the second
    // render was left sharp.
    EXPECT_EQ(0, got[(20 * VIEW + 21) * 3]);
    t.releasegl(true);
}

TEST_F(RenderTargetTest, SharingTheFramebufferRecreatesASwappingTargetOnce)
{
    quadtarget t;
    t.swapping = true;
    t.quads.add(pixels(10, 10, 30, 30, VIEW, 200, 100, 50));
    struct Step { int share; bool recreated, ownblurfb; };
    // A change of rtsharefb recreates the target on the next render, as the first use does; the
    // repeated rows must find it kept. The blur has its own framebuffer only while sharing is off.
    const Step steps[] = {
        { 1, true, false }, { 1, false, false },
        { 0, true, true }, { 0, false, true }, { 0, false, true },
        { 1, true, false }, { 1, false, false },
    };
    vector<uchar> want;
    expected(t.quads, VIEW, want);
    int n = 0;
    for(const Step &s : steps)
    {
        SCOPED_TRACE(testing::Message() << "step " << n++);
        rtsharefb = s.share;
        t.render(VIEW, VIEW, 1, 0.5f);
        EXPECT_EQ(!s.recreated, t.sawinitialised);
        EXPECT_EQ(s.ownblurfb, t.blurframebuffer != 0);
        // whichever texture holds the result now is the render texture
        vector<uchar> got;
        readtexture(t, got);
        // A blur of radius 1 reaches 2 texels, so the middle of the 20-pixel quad keeps about its
        // full 200.
        EXPECT_GT(got[(20 * VIEW + 20) * 3], 150);
    }
    t.releasegl(true);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST_F(RenderTargetTest, TargetWithoutACompleteFramebufferIsNotDrawn)
{
    // Colour formats cannot serve as a depth attachment, so no entry before the closing GL_FALSE
    // gives a complete framebuffer.
    static const GLenum baddepth[] = { GL_RGB8, GL_RGBA8, GL_FALSE };
    quadtarget t;
    t.depthfmts = baddepth;
    t.quads.add(pixels(10, 10, 30, 30, VIEW, 200, 100, 50));
    std::string out = captured([&] { t.render(VIEW, VIEW); t.render(VIEW, VIEW); });
    EXPECT_EQ(0, t.renders);
    EXPECT_FALSE(t.initialised);
    EXPECT_EQ(0u, t.depthformat);
    size_t first = out.find("no framebuffer format");
    ASSERT_NE(std::string::npos, first) << out;
    // Two renders at the same size may print the message only once, so the second search starts
    // just past the first hit.
    EXPECT_EQ(std::string::npos, out.find("no framebuffer format", first + 1)) << out;
    // a new size tries the formats again
    out = captured([&] { t.render(VIEW / 2, VIEW / 2); });
    EXPECT_NE(std::string::npos, out.find("no framebuffer format")) << out;
    EXPECT_EQ(0, t.renders);
    // working formats draw again
    t.depthfmts = NULL;
    t.releasegl(true);
    t.render(VIEW, VIEW);
    EXPECT_EQ(1, t.renders);
    EXPECT_TRUE(t.initialised);
    // Formats that were refused can leave GL errors behind. They are drained after the release, or
    // the next test to check glGetError could pick them up.
    t.releasegl(true);
    while(glGetError() != GL_NO_ERROR);
}
