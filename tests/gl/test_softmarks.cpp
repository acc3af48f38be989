// A scorch mark and a smoke puff seen from straight above a floor, on every
// render path: each darkens the floor most in its middle and fades out over a
// wide band to a ragged rim, never in a step, the way the fixed-function path
// draws it.
#include "glwindow.h"
#include "slabfloor.h"
#include <math.h>

namespace {

physent markcam;

// the floor from the height above it, looking straight down, with what draw adds
template<class F> void drawfloor(vector<uchar> &pixels, float height, F draw)
{
    drawworldfrom(markcam, vec(512, 512, 512 + height), 0, -90);
    draw();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    readframe(pixels);
}

float lum(const vector<uchar> &p, int x, int y)
{
    const uchar *c = &p[3 * (y * TESTW + x)];
    return (c[0] + c[1] + c[2]) / 3.0f;
}

// How a mark darkens the floor: the share taken away at each whole pixel distance
// from the middle, averaged round the circle, and along each of 32 rays the distance
// at which it first falls below half of that in the middle.
struct markprofile
{
    static const int RAYS = 32;
    int radius = 0;
    vector<float> share;
    float halfway[RAYS];

    void measure(const vector<uchar> &plain, const vector<uchar> &marked, int r)
    {
        radius = r;
        share.setsize(0);
        vector<int> counts;
        loopi(r + 8) { share.add(0); counts.add(0); }
        auto taken = [&](int x, int y) { float f = lum(plain, x, y); return f > 0 ? 1 - lum(marked, x, y) / f : 0; };
        for(int y = TESTH / 2 - r - 7; y <= TESTH / 2 + r + 7; y++) for(int x = TESTW / 2 - r - 7; x <= TESTW / 2 + r + 7; x++)
        {
            int d = int(sqrtf(float((x - TESTW / 2) * (x - TESTW / 2) + (y - TESTH / 2) * (y - TESTH / 2))) + 0.5f);
            if(d >= share.length()) continue;
            share[d] += taken(x, y);
            counts[d]++;
        }
        loopi(share.length()) share[i] /= max(counts[i], 1);
        loopi(RAYS)
        {
            float a = 2 * M_PI * i / RAYS;
            halfway[i] = r + 7;
            for(int d = 0; d < r + 7; d++)
                if(taken(TESTW / 2 + int(roundf(d * cosf(a))), TESTH / 2 + int(roundf(d * sinf(a)))) < middle() / 2) { halfway[i] = d; break; }
        }
    }
    // the share within two pixels of the middle
    float middle() const { return (share[0] + share[1] + share[2]) / 3; }
    // the share relative to the middle's
    float shape(int d) const { return share[d] / max(middle(), 1e-3f); }
    // the first distance at which the shape falls below f
    int below(float f) const { loopi(share.length()) if(shape(i) < f) return i; return share.length(); }
};

// Soft and ragged: nothing past the texture's border, no step
// between one pixel and the next, a fall from 80% to 20% spread over a fifth of the
// radius at least, and a rim whose halfway point wanders by several pixels round it.
void expectsoft(const markprofile &p, const char *what)
{
    SCOPED_TRACE(what);
    for(int d = p.radius; d < p.share.length(); d++) EXPECT_LT(p.shape(d), 0.05f) << "at " << d;
    float step = 0;
    for(int d = 0; d + 1 < p.share.length(); d++) step = max(step, p.shape(d) - p.shape(d + 1));
    EXPECT_LT(step, 0.12f) << "the largest fall from one pixel to the next";
    EXPECT_GE(p.below(0.2f) - p.below(0.8f), p.radius / 5) << p.below(0.8f) << " to " << p.below(0.2f) << " of " << p.radius;
    float lo = p.halfway[0], hi = p.halfway[0];
    for(float h : p.halfway) { lo = min(lo, h); hi = max(hi, h); }
    EXPECT_GE(hi - lo, p.radius * 0.08f) << "the rim's halfway points from " << lo << " to " << hi;
}

// each path's profile as the fixed-function one, pixel by pixel
void expectlike(const markprofile &p, const markprofile &ff, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(ff.middle(), p.middle(), 0.05f);
    loopi(p.share.length()) { EXPECT_NEAR(ff.shape(i), p.shape(i), 0.08f) << "at " << i; }
}

// how many pixels a length spans at a distance straight below the camera, whose
// field of view is 70 degrees high
int pixelsfor(float units, float distance) { return int(units * (TESTH / 2) / (tanf(35 * RAD) * distance) + 0.5f); }

TEST(SoftMarkGL, ScorchAndSmokeFadeOutRaggedAsOnTheFixedFunctionPath)
{
    REQUIRE_GL();
    const float scorchradius = 30, smokesize = 24, above = 100, smokeheight = 8;
    markprofile ffscorch, ffsmoke;
    int pass = 0;
    foreachpath([&]() {
        particlefloor();
        initdecals();
        vector<uchar> plain, marked;
        drawfloor(plain, above, [] { renderdecals(true); });
        ASSERT_GT(lum(plain, TESTW / 2, TESTH / 2), 30);

        // the scorch as explosions leave it, once faded in: dark in the middle, most of the
        // floor's light gone
        adddecal(DECAL_SCORCH, vec(512, 512, 512), vec(0, 0, 1), scorchradius);
        lastmillis += 600;
        drawfloor(marked, above, [] { renderdecals(true); });
        float floorlight = 0, scorchlight = 0;
        for(int y = TESTH / 2 - 3; y <= TESTH / 2 + 3; y++) for(int x = TESTW / 2 - 3; x <= TESTW / 2 + 3; x++)
        {
            floorlight += lum(plain, x, y);
            scorchlight += lum(marked, x, y);
        }
        EXPECT_LT(scorchlight, floorlight * 0.4f);
        cleardecals();
        // a black one shows the texture's alpha as the share of the floor's light it takes
        adddecal(DECAL_SCORCH, vec(512, 512, 512), vec(0, 0, 1), scorchradius, bvec(0, 0, 0));
        lastmillis += 600;
        drawfloor(marked, above, [] { renderdecals(true); });
        markprofile scorch;
        scorch.measure(plain, marked, pixelsfor(scorchradius, above));
        EXPECT_GT(scorch.middle(), 0.8f);
        expectsoft(scorch, "scorch");
        cleardecals();

        // a black puff likewise
        drawfloor(marked, above, [&] { newparticle(vec(512, 512, 512 + smokeheight), vec(0, 0, 0), 5000, PART_SMOKE, 0, smokesize); renderparticles(true); });
        markprofile smoke;
        smoke.measure(plain, marked, pixelsfor(smokesize, above - smokeheight));
        EXPECT_GT(smoke.middle(), 0.7f);
        expectsoft(smoke, "smoke");
        clearparticles();

        if(!pass++) { ffscorch = scorch; ffsmoke = smoke; }
        else
        {
            expectlike(scorch, ffscorch, "scorch");
            expectlike(smoke, ffsmoke, "smoke");
        }
    });
    EXPECT_EQ(3, pass);
    camera1 = NULL;
}

}
