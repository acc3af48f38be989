// The first-person gun drawn from the generated pistol model on every render
// path: it reports the muzzle its tag_muzzle puts on screen, which is where
// shots start; without a HUD gun the shots start from the camera's own offset.
// Each of the seven guns in hand is small, low and right, shaded and painted,
// with that muzzle at its far end.
#include "../gameclient.h"
#include "sceneview.h"
#include "modelview.h"

namespace {

using namespace game;

// the first frame's tag_muzzle origin of a generated md3, read from its published layout
bool md3tag(const char *file, const char *tag, vec &origin)
{
    FILE *f = fopen(file, "rb");
    if(!f) return false;
    vector<uchar> buf;
    uchar tmp[4096];
    for(size_t n; (n = fread(tmp, 1, sizeof(tmp), f)) > 0;) buf.put(tmp, int(n));
    fclose(f);
    if(buf.length() < 108 || memcmp(buf.getbuf(), "IDP3", 4)) return false;
    int numtags, ofstags;
    memcpy(&numtags, &buf[80], 4);
    memcpy(&ofstags, &buf[96], 4);
    loopi(numtags)
    {
        int at = ofstags + i * 112;
        if(at + 112 > buf.length()) return false;
        if(strncmp((const char *)&buf[at], tag, 64)) continue;
        memcpy(&origin.x, &buf[at + 64], 12);
        return true;
    }
    return false;
}

struct HudGunGL : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(glwindow());
        emptyscene();
        player1->state = ES_ALIVE;
        player1->gunselect = GUN_PISTOL;
        player1->lastaction = 0;
        player1->pos = vec(512, 512, 530);
        player1->yaw = player1->pitch = 0;
        player = player1;
        for(const char *v : { "thirdperson", "hudgunsway", "teamskins" }) setvar(v, 0);
        setvar("hudgun", 1);
        viewfrom(player1->pos);
        // the player is the camera: first person, the gun drawn in the view's own projection
        camera1 = player1;
        oldfov = curavatarfov;
        oldaspect = aspect;
        curavatarfov = 70;
        aspect = float(TESTW) / TESTH;
        vecfromyawpitch(0, 0, 0, -1, camright);
        camup = vec(0, 0, 1);
    }
    float oldfov = 0, oldaspect = 0;
    void TearDown() override
    {
        curavatarfov = oldfov;
        aspect = oldaspect;
        setvar("hudgunsway", 1);
        setvar("hudgun", 1);
        player1->muzzle = vec(-1, -1, -1);
        camera1 = player1;
    }
};

// the pistol's gun pixels: teal, its generated skin, lit
int gunpixels(const vector<uchar> &rgba, int &right, int &low)
{
    int n = 0;
    right = low = 0;
    loopi(TESTW * TESTH)
    {
        const uchar *p = &rgba[i * 4];
        if(!(p[1] > 2 * p[0] + 20 && p[2] > 2 * p[0] + 20)) continue;
        n++;
        if(i % TESTW > TESTW / 2) right++;
        if(i / TESTW < TESTH / 2) low++;
    }
    return n;
}

TEST_F(HudGunGL, PistolReportsItsMuzzleAndShotsStartThere)
{
    fixedstring file;
    formatstring(file, "%s/packages/models/%s/%s/tris.md3", BRIM_SOURCE_DIR, getplayermodelinfo(player1).hudgundir, guns[GUN_PISTOL].modeldir);
    vec tag;
    ASSERT_TRUE(md3tag(file, "tag_muzzle", tag)) << file;

    // alike on every path
    oneverypath([&]
    {
        setvar("hudgun", 1);
        // black, the fog that the shader paths always apply out of reach
        clearscreen(0, 0, 0);
        glDisable(GL_CULL_FACE);
        drawhudgun();
        vector<uchar> rgba;
        readrgba(rgba);
        int right, low, n = gunpixels(rgba, right, low);
        // drawn low and right, as a gun held in the right hand
        EXPECT_GT(n, TESTW * TESTH / 100);
        EXPECT_GT(right, n * 9 / 10);
        EXPECT_GT(low, n * 9 / 10);

        // the model stands at the eye turned by yaw + 90 with the models' quarter scale, its
        // y mirrored by the reader: at yaw 0 the file's x is world y (ahead), its y world x
        ASSERT_GE(player1->muzzle.x, 0);
        vec world = vec(player1->pos).add(vec(tag.y, tag.x, tag.z).mul(0.25f));
        vec want = calcavatarpos(world, 12);
        EXPECT_LT(player1->muzzle.dist(want), 0.05f) << player1->muzzle.x << " " << player1->muzzle.y << " " << player1->muzzle.z;
        EXPECT_NEAR(12, player1->muzzle.dist(camera1->pos), 0.05f);
        vec to = vec(player1->pos).add(vec(0, 100, 0));
        EXPECT_EQ(player1->muzzle, hudgunorigin(GUN_PISTOL, player1->pos, to, player1));

        // without the gun nothing is drawn, and shots start below and right of the eye
        setvar("hudgun", 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawhudgun();
        readrgba(rgba);
        EXPECT_EQ(0, gunpixels(rgba, right, low));
        EXPECT_EQ(vec(-1, -1, -1), player1->muzzle);
        vec from = hudgunorigin(GUN_PISTOL, player1->pos, to, player1);
        EXPECT_LT(from.dist(vec(player1->pos).add(vec(0, 2, -0.8f))), 1e-3f);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
    });
}

// what a gun drawn on black shows: its pixels' count, box and mean brightness,
// how many lie low and right, the 10th and 90th percentiles of brightness, the
// share of its inner pixels that differ sharply from a neighbour (edges and
// painted detail), and its pixel nearest the view's middle, its far end
struct gunlook
{
    int n = 0, lowright = 0, x1 = TESTW, y1 = TESTH, x2 = -1, y2 = -1, inner = 0, sharp = 0, dark = 0, bright = 0;
    float mean = 0;
    vec2 tip = vec2(-1, -1);
};

int luma(const uchar *p) { return (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8; }

gunlook lookat(const vector<uchar> &rgba)
{
    gunlook g;
    auto drawn = [&](int x, int y) { const uchar *p = &rgba[(y * TESTW + x) * 4]; return max(p[0], max(p[1], p[2])) > 4; };
    int hist[256] = { 0 };
    float tipdist = 1e9f;
    loop(y, TESTH) loop(x, TESTW)
    {
        if(!drawn(x, y)) continue;
        const uchar *p = &rgba[(y * TESTW + x) * 4];
        int l = luma(p);
        g.n++;
        g.mean += l;
        hist[l]++;
        // rows bottom first: low is below the middle row
        if(x >= TESTW / 2 && y < TESTH / 2) g.lowright++;
        g.x1 = min(g.x1, x); g.y1 = min(g.y1, y); g.x2 = max(g.x2, x); g.y2 = max(g.y2, y);
        float d = vec2(x - TESTW / 2, y - TESTH / 2).magnitude();
        if(d < tipdist) { tipdist = d; g.tip = vec2(x, y); }
        if(x == 0 || y == 0 || x == TESTW - 1 || y == TESTH - 1) continue;
        if(!drawn(x - 1, y) || !drawn(x + 1, y) || !drawn(x, y - 1) || !drawn(x, y + 1)) continue;
        g.inner++;
        int most = 0;
        for(int o : { -4, 4, -4 * TESTW, 4 * TESTW }) most = max(most, abs(l - luma(p + o)));
        if(most >= 16) g.sharp++;
    }
    if(g.n) g.mean /= g.n;
    for(int l = 0, seen = 0; l < 256; l++)
    {
        if(seen < g.n / 10 && seen + hist[l] >= g.n / 10) g.dark = l;
        if(seen < g.n * 9 / 10 && seen + hist[l] >= g.n * 9 / 10) g.bright = l;
        seen += hist[l];
    }
    return g;
}

// where a world point shows in the test window, rows bottom first, for the camera at yaw and pitch 0
vec2 onscreen(const vec &w)
{
    vec d = vec(w).sub(camera1->pos);
    float tany = tanf(curavatarfov / 2 * RAD), tanx = tany * aspect;
    return vec2((d.dot(camright) / (d.y * tanx) + 1) * TESTW / 2, (d.dot(camup) / (d.y * tany) + 1) * TESTH / 2);
}

// Each gun in hand as a player sees it, at the HUD's own field of view, alike
// on every path: low and right and small, shaded and painted rather than one
// flat colour, its faces wound so that culling hides none that show, and the
// muzzle it reports, where shots and the flash start, at its far end.
TEST_F(HudGunGL, EachGunIsASmallPaintedGunLowRightWithItsMuzzleAtItsFarEnd)
{
    curavatarfov = 65;
    project(curavatarfov, aspect, 2048);
    readmatrices();
    gunlook fixed[GUN_PISTOL + 1];
    oneverypath([&]
    {
        loopi(GUN_PISTOL + 1)
        {
            SCOPED_TRACE(guns[i].modeldir);
            player1->gunselect = i;
            clearscreen(0, 0, 0);
            drawhudgun();
            vector<uchar> rgba;
            readrgba(rgba);
            gunlook g = lookat(rgba);
            // a small share of the view, all of it low and right, held from the bottom edge
            EXPECT_GT(g.n, TESTW * TESTH / 100);
            EXPECT_LT(g.n, TESTW * TESTH * 45 / 1000);
            EXPECT_EQ(g.n, g.lowright);
            EXPECT_EQ(0, g.y1);
            // shaded and painted: bright and dark parts, and sharp detail across it
            EXPECT_GT(g.bright - g.dark, 40);
            EXPECT_GT(g.sharp, g.inner / 10);

            // the muzzle its tag puts on screen, at the gun's far end
            fixedstring file;
            formatstring(file, "%s/packages/models/%s/%s/tris.md3", BRIM_SOURCE_DIR, getplayermodelinfo(player1).hudgundir, guns[i].modeldir);
            vec tag;
            ASSERT_TRUE(md3tag(file, "tag_muzzle", tag)) << file;
            ASSERT_GE(player1->muzzle.x, 0);
            vec world = vec(player1->pos).add(vec(tag.y, tag.x, tag.z).mul(0.25f));
            EXPECT_LT(player1->muzzle.dist(calcavatarpos(world, 12)), 0.05f);
            vec2 muzzle = onscreen(player1->muzzle);
            EXPECT_LT(muzzle.dist(g.tip), TESTW * 0.045f) << muzzle.x << " " << muzzle.y << " far end " << g.tip.x << " " << g.tip.y;

            // every face that shows faces the eye: without culling the frame stays the same
            clearscreen(0, 0, 0);
            glDisable(GL_CULL_FACE);
            drawhudgun();
            glEnable(GL_CULL_FACE);
            vector<uchar> unculled;
            readrgba(unculled);
            int differ = 0;
            loopj(TESTW * TESTH) if(abs(luma(&rgba[j * 4]) - luma(&unculled[j * 4])) > 24) differ++;
            EXPECT_LT(differ, g.n / 50);

            // the same gun as on the fixed-function path, as bright within a third
            if(renderpath == RENDERPATH_FIXEDFUNCTION) { fixed[i] = g; continue; }
            EXPECT_NEAR(fixed[i].n, g.n, fixed[i].n / 50);
            EXPECT_EQ(fixed[i].tip, g.tip);
            EXPECT_NEAR(fixed[i].mean, g.mean, fixed[i].mean / 3);
        }
    });
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
}

bool loaded(const char *name) { return mdllookup.access(name) != NULL; }

// What a map load preloads: the first three rows only as the local row or in a
// network game, the HUD gun of every gun and the held guns; all of them load
// from the generated files.
TEST(PlayerPreloadGL, MapLoadLoadsTheLocalRowTheHudGunsAndTheHeldGuns)
{
    ASSERT_TRUE(glwindow());
    int oldmode = gamemode;
    struct preloadcase { int mode, row; const char *want[4], *not_[3]; };
    const preloadcase cases[] = {
        { 1, 0, { "brim/rook", "brim/rook/quad", "brim/rook/armour/yellow", "brim/hudguns/chaing" }, { "brim/wren", "brim/rook/blue", "brim/hudguns/chaing/blue" } },
        { 2, 0, { "brim/rook/blue", "brim/rook/red", "brim/hudguns/pistol/blue", "vwep/gl" }, { "brim/wren/blue", "brim/tinker", "brim/hudguns/pistol/red" } },
        { 1, 2, { "brim/tinker", "brim/tinker/vwep", "vwep/fist", "brim/hudguns/fist" }, { "brim/wren", "brim/marl", NULL } },
        // rows 3 and 4 load when first drawn, not with the map
        { 1, 4, { "brim/hudguns/rifle", "vwep/rifle", NULL, NULL }, { "brim/quill", "brim/marl", NULL } },
    };
    for(const preloadcase &c : cases)
    {
        gamemode = c.mode;
        setvar("playermodel", c.row);
        preload();
        flushpreloadedmodels();
        for(const char *n : c.want) if(n) { EXPECT_TRUE(loaded(n)) << n; }
        for(const char *n : c.not_) if(n) { EXPECT_FALSE(loaded(n)) << n; }
    }
    loopi(GUN_PISTOL + 1)
    {
        fixedstring name;
        formatstring(name, "vwep/%s", guns[i].modeldir);
        EXPECT_TRUE(loaded(name)) << name;
        formatstring(name, "brim/hudguns/%s", guns[i].modeldir);
        EXPECT_TRUE(loaded(name)) << name;
    }
    setvar("playermodel", 0);
    gamemode = oldmode;
}

} // namespace

