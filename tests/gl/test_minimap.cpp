// The minimap drawn from maps written by the map writer and loaded back: the
// texture read back, saved as PNG, checked by pngcheck and decoded again by
// ImageMagick, its texels compared with the map's own layout.
#include "glwindow.h"
#include "game.h"
#include "../unit/octatest.h"
#include "../../tools/mkmaps.h"
#include <cmath>

namespace {

const int CELL = 64, FLOOR = 512;

// Storeys of 64-unit rooms in solid rock, floors at z 512, where the layout
// function says so.
typedef bool (*layoutfunc)(int i, int j);

void carve(int x, int y, int z, int size)
{
    ivec ro;
    int rs;
    emptyfaces(lookupcube(x, y, z, size, ro, rs));
}

void solidblock(int x, int y, int z, int size, ushort tex)
{
    ivec ro;
    int rs;
    cube &c = lookupcube(x, y, z, size, ro, rs);
    solidfaces(c);
    loopk(6) c.texture[k] = tex;
}

// Rock cut into 64-unit cells, every face slot 1: a larger cube would draw
// its whole face wherever a part of it shows, and widen the bounds with it.
void rock()
{
    resetworld(10, FACE_SOLID);
    loop(z, 16) loop(y, 16) loop(x, 16) solidblock(x * CELL, y * CELL, z * CELL, CELL, 1);
}

void carvelayout(layoutfunc room, int storeys = 1)
{
    loop(j, 16) loop(i, 16) if(room(i, j)) loop(s, storeys) carve(i * CELL, j * CELL, FLOOR + s * CELL, CELL);
}

// Slot 1 red, slot 2 blue, made by ImageMagick, in the map's own script with
// the map's settings (map loading resets them before it runs that script).
void writemap(const char *name, const char *settings = "")
{
    createdir("packages");
    createdir("packages/base");
    createdir("packages/mmtest");
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 16x16 xc:'#FF0000' packages/mmtest/red.png && "
                       "/usr/bin/convert -size 16x16 xc:'#0000FF' packages/mmtest/blue.png"));
    ASSERT_TRUE(save_world(name));
    fixedstring cfgname;
    formatstring(cfgname, "packages/base/%s.cfg", name);
    stream *cfg = openfile(cfgname, "w");
    ASSERT_TRUE(cfg);
    cfg->printf("texturereset 0\ntexture 0 mmtest/red.png\ntexture 0 mmtest/red.png\ntexture 0 mmtest/blue.png\n%s\n", settings);
    delete cfg;
}

// the map through the writer and the loader, whose rebuild draws the minimap
void loadmap(const char *name)
{
    game::gamemode = 11; // ctf draws the minimap
    ASSERT_TRUE(load_world(name));
    ASSERT_NE(0u, minimaptex);
}

struct texels
{
    int size;
    vector<uchar> rgb; // rows from the bottom, as the texture holds them
    const uchar *at(int s, int t) const { return &rgb[3 * (t * size + s)]; }
};

// The texture as a PNG written by the engine, checked by pngcheck and decoded
// by ImageMagick: what a player would see saved is what the texels hold.
void readminimap(texels &out)
{
    GLint w = 0, h = 0;
    bindminimap();
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    ASSERT_EQ(w, h);
    ASSERT_GT(w, 2);
    ImageData img(w, h, 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, img.data);
    glBindTexture(GL_TEXTURE_2D, 0);
    savepng("minimap.png", img, true);
    ASSERT_TRUE(runcmd("pngcheck -q minimap.png >/dev/null"));
    vector<uchar> top;
    readcmd(top, "/usr/bin/convert minimap.png -depth 8 rgb:-");
    ASSERT_EQ(w * h * 3, top.length());
    out.size = w;
    out.rgb.setsize(0);
    for(int row = h - 1; row >= 0; row--) out.rgb.put(&top[row * w * 3], w * 3);
}

// the world point at a texel's centre, through the published centre and scale
vec texelworld(const texels &t, int s, int q)
{
    float u = (s + 0.5f) / t.size - 0.5f, v = (q + 0.5f) / t.size - 0.5f;
    return vec(minimapcenter.x + u / minimapscale.x, minimapcenter.y + v / minimapscale.y, 0);
}

bool near(const uchar *c, const bvec &want, int tol = 8)
{
    loopk(3) if(abs(int(c[k]) - int(want.v[k])) > tol) return false;
    return true;
}

const bvec red(255, 0, 0), blue(0, 0, 255);

struct mismatch { int lit, dark, border; };

// Every texel against the layout: the one-texel border the background colour,
// inside the border a texel over a room floor red and any other the
// background; texels within a texel of a room's edge are not judged.
mismatch comparelayout(const texels &t, layoutfunc room)
{
    mismatch m = { 0, 0, 0 };
    float margin = 1.0f / (minimapscale.x * t.size);
    loop(q, t.size) loop(s, t.size)
    {
        const uchar *c = t.at(s, q);
        if(s == 0 || q == 0 || s == t.size - 1 || q == t.size - 1) { if(!near(c, minimapcolor)) m.border++; continue; }
        vec p = texelworld(t, s, q);
        float fx = fmodf(p.x, CELL), fy = fmodf(p.y, CELL);
        if(fx < margin || fx > CELL - margin || fy < margin || fy > CELL - margin) continue;
        int i = int(floorf(p.x / CELL)), j = int(floorf(p.y / CELL));
        bool inside = i >= 0 && j >= 0 && i < 16 && j < 16 && room(i, j);
        if(inside && !near(c, red)) m.lit++;
        if(!inside && !near(c, minimapcolor)) m.dark++;
    }
    return m;
}

struct minimapfixture : testing::Test
{
    void SetUp() override
    {
        REQUIRE_GL();
        setvar("minimapsize", 8);
    }
    void TearDown() override
    {
        game::gamemode = INT_MAX;
        clearminimap();
    }
};

bool plus(int i, int j) { return (i == 8 && j >= 6 && j <= 10) || (j == 8 && i >= 6 && i <= 10); }

TEST_F(minimapfixture, PlusRoomShowsItsFootprintInsideABorder)
{
    rock();
    carvelayout(plus);
    writemap("mmplus", "minimapcolour 0x406080");
    loadmap("mmplus");
    EXPECT_EQ(bvec(0x40, 0x60, 0x80), minimapcolor);
    // the room spans cells 6..10 on both axes, floor 512 to ceiling 576
    EXPECT_EQ(vec(8.5f * CELL, 8.5f * CELL, FLOOR + CELL / 2), minimapcenter);
    EXPECT_EQ(vec(2.5f * CELL, 2.5f * CELL, CELL / 2), minimapradius);
    texels t;
    readminimap(t);
    ASSERT_EQ(minimaptexsize(TESTW, TESTH), t.size);
    EXPECT_FLOAT_EQ((0.5f - 1.0f / t.size) / (2.5f * CELL), minimapscale.x);
    EXPECT_EQ(minimapscale.x, minimapscale.y);
    EXPECT_EQ(1, minimapscale.z);
    mismatch m = comparelayout(t, plus);
    EXPECT_EQ(0, m.border);
    EXPECT_EQ(0, m.lit);
    EXPECT_EQ(0, m.dark);
}

bool hall(int i, int j) { return i >= 4 && i < 12 && j >= 6 && j < 10; }

// 512 units along x and 256 along y: a square area of radius 256, the strips
// beyond the hall's sides the background
TEST_F(minimapfixture, OblongHallGetsASquareArea)
{
    rock();
    carvelayout(hall);
    writemap("mmhall", "minimapcolour 0x406080");
    loadmap("mmhall");
    EXPECT_EQ(vec(512, 512, FLOOR + CELL / 2), minimapcenter);
    EXPECT_EQ(vec(256, 256, CELL / 2), minimapradius);
    texels t;
    readminimap(t);
    mismatch m = comparelayout(t, hall);
    EXPECT_EQ(0, m.border);
    EXPECT_EQ(0, m.lit);
    EXPECT_EQ(0, m.dark);
}

// The same room on the GLSL path, in a child process since the path is
// chosen once per GL set-up: the world shaders fog by the minimap's settings
// even with GL fog off.
TEST(MinimapGL, DISABLED_ShaderPathChild)
{
    REQUIRE_GL();
    shaderpath glsl(1);
    ASSERT_EQ(RENDERPATH_GLSL, renderpath);
    rock();
    carvelayout(plus);
    writemap("mmplus", "minimapcolour 0x406080");
    loadmap("mmplus");
    texels t;
    readminimap(t);
    mismatch m = comparelayout(t, plus);
    printf("report: size=%d border=%d lit=%d dark=%d end\n", t.size, m.border, m.lit, m.dark);
}

TEST(MinimapGL, ShaderPathShowsTheSameFootprint)
{
    REQUIRE_GL();
    vector<uchar> out;
    readcmd(out, "/proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=MinimapGL.DISABLED_ShaderPathChild 2>&1", int(getpid()));
    out.add(0);
    const char *text = (const char *)out.getbuf(), *report = strstr(text, "report:");
    ASSERT_TRUE(report) << text;
    int size = 0, border = -1, lit = -1, dark = -1;
    ASSERT_EQ(4, sscanf(report, "report: size=%d border=%d lit=%d dark=%d", &size, &border, &lit, &dark)) << report;
    EXPECT_EQ(minimaptexsize(TESTW, TESTH), size);
    EXPECT_EQ(0, border) << text;
    EXPECT_EQ(0, lit) << text;
    EXPECT_EQ(0, dark) << text;
}

// one storey of rooms placed at random, several of them apart
uint layoutseed = 0;
bool randomroom(int i, int j)
{
    testrng r(layoutseed * 977 + uint(j * 16 + i) * 7919 + 1);
    r.next();
    return i >= 2 && j >= 3 && i < 14 && j < 12 && r.below(5) < 2;
}

TEST_F(minimapfixture, GeneratedLayoutsMatchTheirMinimaps)
{
    loopi(3)
    {
        layoutseed = i + 1;
        rock();
        carvelayout(randomroom);
        writemap("mmrandom", "minimapcolour 0x208040");
        loadmap("mmrandom");
        // the area is the rooms' extent, square, around its middle
        ivec lo(16, 16, 0), hi(0, 0, 0);
        loop(j, 16) loop(k, 16) if(randomroom(k, j))
        {
            lo.x = min(lo.x, k); lo.y = min(lo.y, j);
            hi.x = max(hi.x, k + 1); hi.y = max(hi.y, j + 1);
        }
        EXPECT_FLOAT_EQ((lo.x + hi.x) * CELL / 2.0f, minimapcenter.x) << layoutseed;
        EXPECT_FLOAT_EQ((lo.y + hi.y) * CELL / 2.0f, minimapcenter.y) << layoutseed;
        EXPECT_FLOAT_EQ(max(hi.x - lo.x, hi.y - lo.y) * CELL / 2.0f, minimapradius.x) << layoutseed;
        texels t;
        readminimap(t);
        mismatch m = comparelayout(t, randomroom);
        EXPECT_EQ(0, m.border) << layoutseed;
        EXPECT_EQ(0, m.lit) << layoutseed;
        EXPECT_EQ(0, m.dark) << layoutseed;
    }
}

// A tall plus with a blue slab floating over its middle cell: seen from
// above it covers the floor, unless the height cut takes it away.
TEST_F(minimapfixture, RoofAboveTheHeightIsCutAway)
{
    struct roofcase { int height; bvec middle; };
    const roofcase cases[] = { { 0, blue }, { 600, red }, { 700, blue } };
    for(const roofcase &c : cases)
    {
        rock();
        carvelayout(plus, 3);
        solidblock(8 * CELL, 8 * CELL, FLOOR + CELL, CELL / 2, 2);
        solidblock(8 * CELL + CELL / 2, 8 * CELL, FLOOR + CELL, CELL / 2, 2);
        solidblock(8 * CELL, 8 * CELL + CELL / 2, FLOOR + CELL, CELL / 2, 2);
        solidblock(8 * CELL + CELL / 2, 8 * CELL + CELL / 2, FLOOR + CELL, CELL / 2, 2);
        fixedstring settings;
        formatstring(settings, "minimapheight %d", c.height);
        writemap("mmroof", settings);
        loadmap("mmroof");
        texels t;
        readminimap(t);
        int middle = t.size / 2;
        EXPECT_TRUE(near(t.at(middle, middle), c.middle)) << c.height << ": " << int(t.at(middle, middle)[0]) << " "
                                                          << int(t.at(middle, middle)[2]);
        // the arms' floors show either way
        mismatch m = comparelayout(t, [](int i, int j) { return plus(i, j) && !(i == 8 && j == 8); });
        EXPECT_EQ(0, m.lit) << c.height;
        EXPECT_EQ(0, m.border) << c.height;
    }
}

// A chamber east of the plus, holding a volume of the case's material:
// clipping keeps it unless the material is "clip".
TEST_F(minimapfixture, ClipKeepsOnlyCellsPlayersCanReach)
{
    struct clipcase { int clip, material; float radius; };
    const clipcase cases[] =
    {
        { 0, MAT_CLIP, 3.5f * CELL }, { 1, MAT_CLIP, 2.5f * CELL },
        { 1, MAT_NOCLIP, 3.5f * CELL }, { 1, MAT_GAMECLIP, 3.5f * CELL }, { 1, MAT_AIR, 3.5f * CELL },
    };
    for(const clipcase &c : cases)
    {
        rock();
        carvelayout(plus);
        ivec ro;
        int rs;
        cube &chamber = lookupcube(12 * CELL, 8 * CELL, FLOOR, CELL, ro, rs);
        emptyfaces(chamber);
        if(c.material) newcubeext(chamber)->material = ushort(c.material);
        writemap("mmclip", c.clip ? "minimapclip 1" : "");
        loadmap("mmclip");
        EXPECT_FLOAT_EQ(c.radius, minimapradius.x) << c.clip << " " << c.material;
        EXPECT_FLOAT_EQ(c.radius, minimapradius.y) << c.clip << " " << c.material;
        EXPECT_GT(minimapscale.x, 0) << c.clip << " " << c.material;
    }
}

// No geometry, or clipping that finds no open cell, must still give a
// drawable area: the whole world, not an empty box and a zero scale.
TEST_F(minimapfixture, NothingToShowGivesTheWholeWorld)
{
    struct emptycase { const char *what; int clip; };
    const emptycase cases[] = { { "no geometry", 0 }, { "every open cell is clip", 1 } };
    for(const emptycase &c : cases)
    {
        rock();
        if(c.clip)
        {
            carvelayout(plus);
            loop(j, 16) loop(i, 16) if(plus(i, j))
            {
                ivec ro;
                int rs;
                newcubeext(lookupcube(i * CELL, j * CELL, FLOOR, CELL, ro, rs))->material = MAT_CLIP;
            }
        }
        writemap("mmempty", c.clip ? "minimapclip 1" : "");
        loadmap("mmempty");
        EXPECT_EQ(vec(512, 512, 512), minimapcenter) << c.what;
        EXPECT_EQ(vec(512, 512, 512), minimapradius) << c.what;
        texels t;
        readminimap(t);
        EXPECT_TRUE(std::isfinite(minimapscale.x) && minimapscale.x > 0) << c.what;
    }
}

TEST_F(minimapfixture, SizeFollowsTheSettingAndTheWindow)
{
    struct sizecase { int w, h, setting, size; };
    const sizecase cases[] =
    {
        { 800, 600, 10, 512 }, { 800, 600, 8, 256 }, { 800, 600, 7, 128 }, { 600, 800, 10, 512 },
        { 1024, 1024, 10, 1024 }, { 320, 240, 8, 128 }, { 320, 240, 7, 128 },
    };
    for(const sizecase &c : cases)
    {
        setvar("minimapsize", c.setting);
        EXPECT_EQ(c.size, minimaptexsize(c.w, c.h)) << c.w << "x" << c.h << " at " << c.setting;
    }
    int hw = hwtexsize;
    hwtexsize = 256;
    setvar("minimapsize", 10);
    EXPECT_EQ(256, minimaptexsize(800, 600));
    hwtexsize = hw;
}

// a mode without a minimap drops the texture at the next rebuild
TEST_F(minimapfixture, ModeWithoutMinimapDeletesIt)
{
    rock();
    carvelayout(plus);
    writemap("mmplus");
    loadmap("mmplus");
    game::gamemode = INT_MAX;
    ASSERT_TRUE(load_world("mmplus"));
    EXPECT_EQ(0u, minimaptex);
    EXPECT_FALSE(minimapping);
    EXPECT_FALSE(envmapping);
}

} // namespace

namespace {

// The shipped maps of the objective modes, rooms carved from rock, on each
// render path: beyond the room's walls the minimap shows the background, over
// the room the floor and what stands on it, and its area is the room's.
TEST_F(minimapfixture, ShippedObjectiveMapsShowTheirRooms)
{
    struct mapcase { const char *name; ivec lo, hi; };
    const mapcase maps[] =
    {
        { "capture1", arenalo, arenahi }, { "ctf1", arenalo, arenahi }, { "capture2", capturelo, capturehi }, { "ctf2", ctflo, ctfhi },
    };
    for(int path : { -1, 0, 1 })
    {
        shaderpath sp(path);
        for(const mapcase &m : maps)
        {
            loadmap(m.name);
            const float rx = (m.hi.x - m.lo.x) / 2.0f, ry = (m.hi.y - m.lo.y) / 2.0f;
            EXPECT_FLOAT_EQ(m.lo.x + rx, minimapcenter.x) << m.name << " " << path;
            EXPECT_FLOAT_EQ(m.lo.y + ry, minimapcenter.y) << m.name << " " << path;
            EXPECT_FLOAT_EQ(max(rx, ry), minimapradius.x) << m.name << " " << path;
            texels t;
            readminimap(t);
            // texels within two of a wall are not judged
            const float margin = 2 / (minimapscale.x * t.size);
            int outside = 0, room = 0, lit = 0, dark = 0;
            for(int q = 1; q < t.size - 1; q++) for(int s = 1; s < t.size - 1; s++)
            {
                vec p = texelworld(t, s, q);
                bool background = near(t.at(s, q), minimapcolor);
                if(p.x < m.lo.x - margin || p.x > m.hi.x + margin || p.y < m.lo.y - margin || p.y > m.hi.y + margin)
                {
                    outside++;
                    if(!background) lit++;
                }
                else if(p.x > m.lo.x + margin && p.x < m.hi.x - margin && p.y > m.lo.y + margin && p.y < m.hi.y - margin)
                {
                    room++;
                    if(background) dark++;
                }
            }
            EXPECT_GT(room, t.size * t.size / 2) << m.name << " " << path;
            EXPECT_EQ(0, lit) << m.name << " " << path << ": " << outside << " texels beyond the walls";
            EXPECT_EQ(0, dark) << m.name << " " << path << ": " << room << " texels over the room";
        }
    }
}

} // namespace
