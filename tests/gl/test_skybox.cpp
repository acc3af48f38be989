// The sky box, cloud layer and fog dome drawn around a test camera and read
// back by pixels, alike on every render path: the sides of a box ImageMagick
// made in six flat colours, one per direction, the clips, and the dome's
// colours against the test's own blend; the dome's mesh read back from its
// GL buffers.
#include "sceneview.h"
#include <math.h>

namespace {

// lf rt ft bk dn up, as tools/mksky.sh paints them
const uchar sidecolours[6][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 }, { 255, 0, 255 }, { 0, 255, 255 } };
enum { LF = 0, RT, FT, BK, DN, UP };

void settestsky(const char *box = "skies/test")
{
    fixedstring cmd;
    formatstring(cmd, "skybox %s; yawsky 0; spinsky 0; skyboxcolour 0xFFFFFF; cloudbox \"\"; cloudlayer \"\"; fogdomemax 0; clipsky 1; clampsky 1", box);
    execute(cmd);
}

// the whole sky around a camera at pos, read back; a camera outside the world sees all of it
void skyframe(vector<uchar> &pixels, const vec &pos, float yaw, float pitch)
{
    clearworldframe();
    viewfrom(pos, yaw, pitch, 2048);
    drawskybox(2048, false);
    readrgba(pixels);
}

const uchar *pixelat(const vector<uchar> &pixels, float fx, float fy)
{
    int x = clamp(int(fx * TESTW), 0, TESTW - 1), y = clamp(int(fy * TESTH), 0, TESTH - 1);
    return &pixels[(y * TESTW + x) * 4];
}

bool near(const uchar *p, int r, int g, int b, int tol = 6)
{
    return abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol;
}

std::string rgbtext(const uchar *p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "(%d, %d, %d)", p[0], p[1], p[2]);
    return buf;
}

const vec outside(-16, -16, -16);

struct facecase { float yaw, pitch; int yawsky, side; };
const facecase facecases[] =
{
    // yaw 0 looks along +y
    { 0, 0, 0, BK }, { 90, 0, 0, LF }, { 180, 0, 0, FT }, { 270, 0, 0, RT },
    { 0, 90, 0, UP }, { 0, -90, 0, DN }, { 45, 90, 0, UP },
    // the box turned a quarter: each view shows the next side
    { 0, 0, 90, LF }, { 90, 0, 90, FT }, { 180, 0, 90, RT }, { 270, 0, 90, BK },
};

TEST(SkyBoxGL, EachSideShowsInItsDirection)
{
    REQUIRE_GL();
    emptyscene();
    settestsky();
    vector<uchar> pixels;
    // fixed function, assembly and GLSL; the glare pass's own shader on the shader paths
    for(int glsl : { -1, 0, 1 })
    {
        shaderpath path(glsl);
        for(bool glare : { false, true })
        {
            if(glare && glsl < 0) continue;
            glaring = glare;
            for(const facecase &c : facecases)
            {
                setvar("yawsky", c.yawsky);
                skyframe(pixels, outside, c.yaw, c.pitch);
                const uchar *want = sidecolours[c.side];
                // the middle and a point off it, both well inside the side
                for(float f : { 0.5f, 0.4f })
                {
                    const uchar *p = pixelat(pixels, f, f);
                    EXPECT_TRUE(near(p, want[0], want[1], want[2])) << "path " << glsl << " glare " << glare << " yaw " << c.yaw << " pitch " << c.pitch
                                                                    << " yawsky " << c.yawsky << " got " << rgbtext(p) << " side " << c.side;
                }
            }
            glaring = false;
        }
    }
    setvar("yawsky", 0);
}

TEST(SkyBoxGL, PngStandsInForAMissingJpegAndNeitherGivesTheFallback)
{
    REQUIRE_GL();
    settestsky();
    // rt and bk are PNG only, lf a JPEG
    EXPECT_NE(notexture, sky[RT]);
    EXPECT_TRUE(strstr(sky[RT]->name, "test_rt.png")) << sky[RT]->name;
    EXPECT_TRUE(strstr(sky[LF]->name, "test_lf.jpg")) << sky[LF]->name;

    conlines.setsize(0);
    settestsky("skies/nothere");
    loopi(6)
    {
        EXPECT_EQ(notexture, sky[i]) << i;
        fixedstring msg;
        formatstring(msg, "could not load sky texture packages/skies/nothere_%s", cubemapsides[i].name);
        bool found = false;
        loopj(conlines.length()) if(!strcmp(conlines[j].line, msg) && conlines[j].type & CONMSG_ERROR) found = true;
        EXPECT_TRUE(found) << msg;
    }
    // the fallback's own colour where the side would be
    vector<uchar> pixels;
    skyframe(pixels, outside, 0, 0);
    const uchar *p = pixelat(pixels, 0.5f, 0.5f);
    EXPECT_FALSE(near(p, 255, 255, 0, 40)) << rgbtext(p);
    EXPECT_GT(p[0] + p[1] + p[2], 30) << rgbtext(p);
    settestsky();
}

struct yawcase { int faces, yaw; float spin; int out; };
const yawcase yawcases[] =
{
    { 0x01, 90, 0, 0x04 }, { 0x01, 180, 0, 0x02 }, { 0x01, 270, 0, 0x08 },
    { 0x04, 90, 0, 0x02 }, { 0x08, 90, 0, 0x01 }, { 0x02, 90, 0, 0x08 },
    { 0x31, 0, 0, 0x31 }, { 0x31, 360, 0, 0x31 },
    // any other turn, or a spinning box, can show every side
    { 0x21, 45, 0, 0x2F }, { 0x02, 0, 10, 0x0F }, { 0x30, 45, 0, 0x30 }, { 0x10, 0, 5, 0x10 },
};

TEST(SkyBoxGL, FaceMaskFollowsTheTurnedBox)
{
    for(const yawcase &c : yawcases) EXPECT_EQ(c.out, yawskyfaces(c.faces, c.yaw, c.spin)) << c.faces << " yaw " << c.yaw << " spin " << c.spin;
    // a side seen at yaw y through a box turned by a quarter shows the side seen at y + 90 unturned
    const int sidebyyaw[4] = { BK, LF, FT, RT };
    loopi(4) EXPECT_EQ(1 << sidebyyaw[(i + 1) % 4], yawskyfaces(1 << sidebyyaw[i], 90, 0)) << i;
}

TEST(SkyBoxGL, WaterPlaneClipsTheBoxTop)
{
    REQUIRE_GL();
    foreachpath([&]() {
        emptyscene();
        settestsky();
        vector<uchar> pixels;
        bool oldedit = editmode;
        editmode = true;
        reflectz = 500;
        refracting = -1;
        // the box's sides end (500 - 400) / 1024 of its half size above the eye: about 5.6 degrees up
        skyframe(pixels, vec(512, 512, 400), 0, 0);
        EXPECT_TRUE(near(pixelat(pixels, 0.5f, 0.5f), 255, 255, 0)) << rgbtext(pixelat(pixels, 0.5f, 0.5f));
        skyframe(pixels, vec(512, 512, 400), 0, 30);
        EXPECT_TRUE(near(pixelat(pixels, 0.5f, 0.5f), 0, 0, 0)) << rgbtext(pixelat(pixels, 0.5f, 0.5f));
        skyframe(pixels, vec(512, 512, 400), 0, 90);
        EXPECT_TRUE(near(pixelat(pixels, 0.5f, 0.5f), 0, 0, 0)) << rgbtext(pixelat(pixels, 0.5f, 0.5f));
        // above the plane the bottom goes instead
        refracting = 0;
        skyframe(pixels, vec(512, 512, 600), 0, -90);
        EXPECT_TRUE(near(pixelat(pixels, 0.5f, 0.5f), 0, 0, 0)) << rgbtext(pixelat(pixels, 0.5f, 0.5f));
        skyframe(pixels, vec(512, 512, 600), 0, 90);
        EXPECT_TRUE(near(pixelat(pixels, 0.5f, 0.5f), 0, 255, 255)) << rgbtext(pixelat(pixels, 0.5f, 0.5f));
        reflectz = 1e16f;
        refracting = 0;
        editmode = oldedit;
    });
}

// one visible array whose sky faces show the given box sides, standing in
// for the world's arrays
struct fakeskyva
{
    vtxarray va;
    vtxarray *old;
    fakeskyva(int sides) : old(visibleva)
    {
        va.visnext = NULL;
        va.skysides = sides;
        va.skyclip = INT_MAX;
        va.visclass = VIS_FULL;
        visibleva = &va;
    }
    ~fakeskyva() { visibleva = old; }
};

struct layercase { int sides; float height, pitch; bool shows; };
const layercase layercases[] =
{
    { 0x20, 0.5f, 90, true },
    // a layer below the eye with sky only above: not drawn
    { 0x20, -0.5f, -90, false },
    { 0x30, -0.5f, -90, true },
    { 0x01, -0.5f, -90, true },
    { 0x10, 0.5f, 90, false },
};

TEST(SkyBoxGL, CloudLayerOnlyWhereItsSideOfTheSkyShows)
{
    REQUIRE_GL();
    foreachpath([&]() {
        emptyscene();
        settestsky();
        // a yellow layer, fully opaque to its rim
        execute("cloudlayer skies/test_bk; cloudcolour 0xFFFFFF; cloudalpha 1; cloudfade 0; cloudscale 1");
        vector<uchar> pixels;
        for(const layercase &c : layercases)
        {
            fakeskyva fake(c.sides);
            setfvar("cloudheight", c.height);
            clearworldframe();
            viewfrom(vec(512, 512, 512), 0, c.pitch, 2048);
            drawskybox(2048, false);
            EXPECT_EQ(c.sides, renderedskyfaces);
            readrgba(pixels);
            const uchar *p = pixelat(pixels, 0.5f, 0.5f);
            if(c.shows) { EXPECT_TRUE(near(p, 255, 255, 0)) << c.sides << " " << c.height << " " << rgbtext(p); }
            else { EXPECT_FALSE(near(p, 255, 255, 0)) << c.sides << " " << c.height << " " << rgbtext(p); }
        }
        execute("cloudlayer \"\"; cloudheight 0.2; cloudfade 0.2");
    });
}

// A floor with a wall ahead and, between them, a pane of cubes in the sky slot:
// drawn as limits, the explicit sky hides the wall behind it.
void skypane()
{
    clearents();
    resetworld(10, FACE_EMPTY);
    execute("texturereset 0; texture 0 caustics/caust00.png; texture 0 caustics/caust01.png");
    loopi(4) { solidfaces(worldroot[i]); loopk(6) worldroot[i].texture[k] = 1; }
    for(int x = 448; x < 576; x += 32) for(int z = 512; z < 640; z += 32) setblock(x, 640, z, 32, 1);
    for(int x = 480; x < 544; x += 16) for(int z = 528; z < 592; z += 16) setblock(x, 576, z, 16, 0);
    allchanged(false);
}

TEST(SkyBoxGL, ExplicitSkyHidesWhatLiesBehindIt)
{
    REQUIRE_GL();
    foreachpath([&]() {
        skypane();
        settestsky();
        vector<uchar> pixels;
        bool oldedit = editmode;
        editmode = false;
        struct panecase { int skytexture; bool limited, sky; };
        const panecase cases[] = { { 1, true, true }, { 0, false, false } };
        for(const panecase &c : cases)
        {
            setvar("skytexture", c.skytexture);
            EXPECT_EQ(c.limited, limitsky()) << c.skytexture;
            clearworldframe();
            viewfrom(vec(512, 500, 560), 0, 0, 2048);
            visiblecubes();
            bool limited = limitsky();
            if(limited) drawskybox(2048, true);
            rendergeom();
            if(!limited) drawskybox(2048, false);
            glDisable(GL_FOG);
            readrgba(pixels);
            // the pane's middle: the sky's yellow side ahead, or the wall behind it
            const uchar *p = pixelat(pixels, 0.5f, 0.5f);
            EXPECT_EQ(c.sky, near(p, 255, 255, 0)) << "skytexture " << c.skytexture << " " << rgbtext(p);
        }
        setvar("skytexture", 1);
        editmode = oldedit;
    });
}

TEST(SkyBoxGL, CloudBoxBlendsOverTheSkyAboveItsClip)
{
    REQUIRE_GL();
    foreachpath([&]() {
        emptyscene();
        settestsky();
        // half-transparent grey clouds, cut at the box's middle: the horizon
        execute("cloudbox skies/testclouds; cloudboxcolour 0xFFFFFF; cloudboxalpha 1; cloudclip 0.5");
        vector<uchar> pixels;
        struct cloudcase { float pitch; int r, g, b; };
        // yellow ahead, magenta below: over the clip the grey 200 at alpha 0.5 mixes in
        const cloudcase cases[] = { { 30, 227, 227, 100 }, { -30, 255, 255, 0 }, { 90, 100, 227, 227 } };
        for(const cloudcase &c : cases)
        {
            skyframe(pixels, outside, 0, c.pitch);
            const uchar *p = pixelat(pixels, 0.5f, 0.5f);
            EXPECT_TRUE(near(p, c.r, c.g, c.b, 8)) << "pitch " << c.pitch << " " << rgbtext(p);
        }
        execute("cloudbox \"\"");
        skyframe(pixels, outside, 0, 30);
        EXPECT_TRUE(near(pixelat(pixels, 0.5f, 0.5f), 255, 255, 0)) << rgbtext(pixelat(pixels, 0.5f, 0.5f));
    });
}

// the dome in red over the test sky; alpha a gives sky × (1 − a) + red × a
void domeframe(vector<uchar> &pixels, float pitch)
{
    skyframe(pixels, outside, 0, pitch);
}

TEST(FogDomeGL, HorizonAndZenithBlendMaxAndMin)
{
    REQUIRE_GL();
    foreachpath([&]() {
        emptyscene();
        settestsky();
        execute("fogdomecolour 0xFF0000; fogdomemax 0.8; fogdomemin 0.2; fogdomeheight 0; fogdomecap 1; fogdomeclip 1; fogdomeclouds 1");
        vector<uchar> pixels;
        // just below the horizon: the cap, all at fogdomemax, over the yellow side
        domeframe(pixels, -5);
        const uchar *p = pixelat(pixels, 0.5f, 0.5f);
        EXPECT_TRUE(near(p, 255, int(255 * 0.2f), 0, 4)) << rgbtext(p);
        // straight up: fogdomemin over the cyan top
        domeframe(pixels, 90);
        p = pixelat(pixels, 0.5f, 0.5f);
        float a = int(0.2f * 255) / 255.0f;
        EXPECT_TRUE(near(p, int(255 * a), int(255 * (1 - a)), int(255 * (1 - a)), 6)) << rgbtext(p);
        // fogdomemin above fogdomemax acts as equal to it
        execute("fogdomemin 1; fogdomemax 0.4");
        domeframe(pixels, 90);
        p = pixelat(pixels, 0.5f, 0.5f);
        a = int(0.4f * 255) / 255.0f;
        EXPECT_TRUE(near(p, int(255 * a), int(255 * (1 - a)), int(255 * (1 - a)), 4)) << rgbtext(p);
        // halfway up the dome lies between the two
        execute("fogdomemin 0; fogdomemax 1");
        domeframe(pixels, 45);
        p = pixelat(pixels, 0.5f, 0.5f);
        EXPECT_GT(p[0], 40);
        EXPECT_LT(p[0], 220);
        execute("fogdomemax 0; fogdomemin 0; fogdomecolour 0; fogdomeheight -0.5");
    });
}

// the dome's buffers as GL holds them
struct domemesh
{
    vector<float> pos;   // x, y, z per vertex
    vector<ushort> idx;
};

void readdome(domemesh &m)
{
    fogdomeinfo info = fogdomemesh();
    ASSERT_TRUE(info.vbuf && info.ebuf);
    vector<uchar> raw;
    raw.pad(info.numverts * 16);
    glBindBuffer_(GL_ARRAY_BUFFER_ARB, info.vbuf);
    glGetBufferSubData_(GL_ARRAY_BUFFER_ARB, 0, raw.length(), raw.getbuf());
    glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
    m.pos.setsize(0);
    loopi(info.numverts) loopk(3) { float f; memcpy(&f, &raw[i * 16 + k * 4], 4); m.pos.add(f); }
    m.idx.setsize(0);
    m.idx.pad(info.numindices + info.capindices);
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, info.ebuf);
    glGetBufferSubData_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, m.idx.length() * 2, m.idx.getbuf());
    glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

struct domecase { float clip; int cap; int verts, indices, capindices; };
const domecase domecases[] =
{
    { 1, 1, 258, 768, 192 },
    { 1, 0, 257, 768, 0 },
    { 0.5f, 1, 193, 576, 192 },
    // nothing left of the dome but its rim: the cap alone
    { 0, 1, 65, 0, 192 },
};

TEST(FogDomeGL, MeshSizesAndACapRimOnceAroundTheCircle)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasVBO);
    emptyscene();
    settestsky();
    vector<uchar> pixels;
    for(const domecase &c : domecases)
    {
        fixedstring cmd;
        formatstring(cmd, "fogdomecolour 0xFF0000; fogdomemax 1; fogdomemin 0; fogdomeheight -0.5; fogdomeclip %g; fogdomecap %d", c.clip, c.cap);
        execute(cmd);
        domeframe(pixels, 0);
        fogdomeinfo info = fogdomemesh();
        EXPECT_EQ(c.verts, info.numverts) << c.clip << " " << c.cap;
        EXPECT_EQ(c.indices, info.numindices) << c.clip << " " << c.cap;
        EXPECT_EQ(c.capindices, info.capindices) << c.clip << " " << c.cap;
        EXPECT_LE(info.numverts, 258);
        EXPECT_LE(info.numindices + info.capindices, 960);
        domemesh m;
        readdome(m);
        // every index in range, every dome vertex on the unit sphere at or above the rim
        loopi(m.idx.length()) ASSERT_LT(int(m.idx[i]), info.numverts);
        loopi(info.numverts - (c.cap ? 1 : 0))
        {
            vec v(m.pos[3 * i], m.pos[3 * i + 1], m.pos[3 * i + 2]);
            EXPECT_NEAR(1, v.magnitude(), 1e-3f) << i;
            EXPECT_GE(v.z, 0) << i;
        }
        if(!c.cap) continue;
        // the cap's rim runs once around by increasing angle, all to one centre below
        int n = info.capindices / 3, centre = m.idx[info.numindices + 2];
        EXPECT_LT(m.pos[3 * centre + 2], 0);
        float last = -10;
        loopi(n)
        {
            const ushort *t = &m.idx[info.numindices + 3 * i];
            EXPECT_EQ(centre, t[2]);
            EXPECT_EQ(t[1], m.idx[info.numindices + 3 * ((i + 1) % n)]);
            float angle = atan2f(m.pos[3 * t[0] + 1], m.pos[3 * t[0]]);
            EXPECT_GT(angle, last) << i;
            last = angle;
        }
    }
    // with the cap off only the dome is drawn, and at clip 0 that is nothing
    execute("fogdomeclip 0; fogdomecap 0; fogdomecolour 0xFF0000");
    domeframe(pixels, 90);
    EXPECT_TRUE(near(pixelat(pixels, 0.5f, 0.5f), 0, 255, 255)) << rgbtext(pixelat(pixels, 0.5f, 0.5f));
    execute("fogdomemax 0; fogdomeclip 1; fogdomecap 1; fogdomecolour 0");
}

TEST(FogDomeGL, RebuiltWhenItsShapeOrTheFogColourChanges)
{
    REQUIRE_GL();
    emptyscene();
    settestsky();
    execute("fogdomemax 0.5; fogdomecolour 0; fogdomeclip 1; fogdomecap 1");
    vector<uchar> pixels;
    bvec oldfog = fogcolor;
    fogcolor = bvec(0, 0, 255);
    domeframe(pixels, 0);
    int builds = fogdomemesh().builds;
    domeframe(pixels, 0);
    EXPECT_EQ(builds, fogdomemesh().builds);
    fogcolor = bvec(0, 255, 0);
    domeframe(pixels, 0);
    EXPECT_EQ(builds + 1, fogdomemesh().builds);
    execute("fogdomeheight 0");
    domeframe(pixels, 0);
    EXPECT_EQ(builds + 2, fogdomemesh().builds);
    // fogdomeheight 1 takes the cap away whatever fogdomecap says
    execute("fogdomeheight 1");
    domeframe(pixels, 0);
    EXPECT_EQ(0, fogdomemesh().capindices);
    cleanupsky();
    EXPECT_EQ(0, fogdomemesh().numverts);
    fogcolor = oldfog;
    execute("fogdomemax 0; fogdomeheight -0.5");
}

}
