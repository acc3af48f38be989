// Lightmaps without a window: packing into pages, the light reaching models,
// finishing a face's samples, blend alpha, face layout, and lit maps saved,
// reloaded and dumped, checked by gzip, zcat, pngcheck and ImageMagick.
#include "mapfile.h"
#include "raytest.h"
#include "../../tools/mkmaps.h"

namespace {

struct Lightmaps : ::testing::Test
{
    // the settings at their defaults: a map another test loaded may have set its own
    static void defaults()
    {
        setvar("lightcompress", 3);
        setvar("ambient", 0x191919);
        setvar("skylight", 0);
        setvar("lightlod", 0);
        setvar("lmaa", 3);
        setlightmapquality(1);
    }
    // no entities, outside the editor, where a finished run fills its pages
    void SetUp() override
    {
        resetlightmaps(false);
        clearents();
        clearlightcache();
        editmode = false;
        defaults();
    }
    void TearDown() override
    {
        resetlightmaps(false);
        clearents();
        resetworld(10);
        defaults();
    }
};

lightmapinfo makeinfo(int type, int bpp, uchar *colors, uchar *dirs = NULL)
{
    lightmapinfo l;
    memset((void *)&l, 0, sizeof(l));
    l.type = type;
    l.bpp = bpp;
    l.colors = colors;
    l.dirs = dirs;
    l.surface = l.layersurface = -1;
    return l;
}

surfaceinfo rect(int w, int h)
{
    surfaceinfo s;
    memset((void *)&s, 0, sizeof(s));
    s.w = uchar(w);
    s.h = uchar(h);
    return s;
}

// the texel bytes at a page position
const uchar *texel(int page, int x, int y) { return &lightmaps[page].data[(y * LM_PACKW + x) * lightmaps[page].bpp]; }

TEST_F(Lightmaps, PagesTakeOnlyTheirOwnTypeAndBumpPagesComeInPairs)
{
    uchar plain[4 * 4 * 3], alpha[4 * 4 * 4], colour[4 * 4 * 3], dirs[4 * 4 * 3];
    memset(plain, 200, sizeof(plain));
    memset(alpha, 100, sizeof(alpha));
    memset(colour, 50, sizeof(colour));
    memset(dirs, 77, sizeof(dirs));
    struct placecase { int type, bpp; uchar *colors, *dirs; int lmid, pages; };
    const placecase cases[] = {
        { LM_PLAIN, 3, plain, NULL, 6, 1 },
        // alpha and plain never share, even with room left
        { LM_PLAIN | LM_ALPHA, 4, alpha, NULL, 7, 2 },
        // a bump lightmap makes its colour page and the direction page after it
        { LM_BUMP_COLOR, 3, colour, dirs, 8, 4 },
        { LM_PLAIN, 3, plain, NULL, 6, 4 },
        { LM_BUMP_COLOR, 3, colour, dirs, 8, 4 },
    };
    for(const placecase &c : cases)
    {
        lightmapinfo l = makeinfo(c.type, c.bpp, c.colors, c.dirs);
        surfaceinfo s = rect(4, 4);
        insertlightmap(l, s);
        ASSERT_EQ(c.lmid, s.lmid) << c.type;
        ASSERT_EQ(c.pages, lightmaps.length()) << c.type;
        int page = s.lmid - LMID_RESERVED;
        EXPECT_EQ(c.type, lightmaps[page].type);
        EXPECT_EQ(0, memcmp(texel(page, s.x + 3, s.y + 3), c.colors, c.bpp));
        if(c.dirs)
        {
            EXPECT_EQ(LM_BUMP_NORMAL, lightmaps[page + 1].type);
            EXPECT_EQ(77, texel(page + 1, s.x + 3, s.y + 3)[0]);
        }
    }
    // two plain 4 x 4 lightmaps on page 0, at different places
    EXPECT_EQ(2u, lightmaps[0].lightmapcount);
    EXPECT_EQ(32u, lightmaps[0].lumels);
}

TEST_F(Lightmaps, ExactFitFillsAndAFullTreeRefusesAtOnce)
{
    PackNode root;
    ushort x, y;
    ASSERT_TRUE(root.insert(x, y, 256, 512));
    EXPECT_EQ(0, x);
    ASSERT_TRUE(root.insert(x, y, 256, 512));
    EXPECT_EQ(256, x);
    EXPECT_EQ(0, root.available);
    // the full subtree is gone
    EXPECT_TRUE(root.left == NULL && root.right == NULL);
    EXPECT_FALSE(root.insert(x, y, 1, 1));

    PackNode small;
    ASSERT_TRUE(small.insert(x, y, 100, 30));
    EXPECT_EQ(482, small.available);
    EXPECT_FALSE(small.insert(x, y, 513, 1));
}

TEST_F(Lightmaps, SmallEqualLightmapsShareTheirTexels)
{
    uchar a[2 * 2 * 4], b[2 * 2 * 4];
    memset(a, 90, sizeof(a));
    memcpy(b, a, sizeof(b));
    struct sharecase { int compress, type, bpp; bool alphadiffers, shared; };
    const sharecase cases[] = {
        { 3, LM_PLAIN, 3, false, true },
        { 1, LM_PLAIN, 3, false, false },
        { 3, LM_PLAIN | LM_ALPHA, 4, false, true },
        // the same colours under other alpha are another lightmap
        { 3, LM_PLAIN | LM_ALPHA, 4, true, false },
    };
    for(const sharecase &c : cases)
    {
        resetlightmaps(false);
        setvar("lightcompress", c.compress);
        b[3] = c.alphadiffers ? 10 : 90;
        lightmapinfo la = makeinfo(c.type, c.bpp, a), lb = makeinfo(c.type, c.bpp, b);
        surfaceinfo sa = rect(2, 2), sb = rect(2, 2);
        EXPECT_TRUE(packlightmap(la, sa));
        EXPECT_EQ(!c.shared, packlightmap(lb, sb)) << c.compress << " " << c.type;
        EXPECT_EQ(c.shared, sa.x == sb.x && sa.y == sb.y && sa.lmid == sb.lmid) << c.compress << " " << c.type;
        EXPECT_EQ(c.shared ? 1u : 2u, lightmaps[0].lightmapcount);
    }
}

TEST_F(Lightmaps, PastTheLastAddressablePageFacesStayAmbient)
{
    // direction pages take nothing, so pages without texels fill the id range cheaply
    loopi(LM_MAXPAGES - 1) lightmaps.add().type = LM_BUMP_NORMAL;
    uchar c[4 * 4 * 4];
    memset(c, 120, sizeof(c));
    lightmapinfo plain = makeinfo(LM_PLAIN, 3, c);
    surfaceinfo s = rect(4, 4);
    insertlightmap(plain, s);
    EXPECT_EQ(255, s.lmid);
    EXPECT_FALSE(pagesoverflowed());
    lightmapinfo alpha = makeinfo(LM_ALPHA, 4, c);
    surfaceinfo t = rect(4, 4);
    t.x = 9;
    insertlightmap(alpha, t);
    EXPECT_EQ(LMID_AMBIENT, t.lmid);
    EXPECT_EQ(0, t.x);
    EXPECT_EQ(0, t.w);
    EXPECT_EQ(LM_MAXPAGES, lightmaps.length());
    EXPECT_TRUE(pagesoverflowed());
}

TEST_F(Lightmaps, SurfaceArraysKeepTheirOwnerAndTheSharedBrightArray)
{
    resetworld(8);
    cube &c = setblock(0, 0, 0, 16, 1);
    surfaceinfo first[6], second[6];
    memset((void *)first, 0, sizeof(first));
    memset((void *)second, 0, sizeof(second));
    first[2].lmid = 9;
    second[2].lmid = 11;
    surfaceinfo *own = newsurfaces(c, first, 6);
    EXPECT_EQ(own, newsurfaces(c, second, 6));
    EXPECT_EQ(9, c.ext->surfaces[2].lmid);
    brightencube(c);
    EXPECT_EQ(brightsurfaces, c.ext->surfaces);
    freesurfaces(c);
    EXPECT_TRUE(c.ext->surfaces == NULL);
    brightencube(c);
    clearsurfaces(worldroot);
    EXPECT_TRUE(c.ext->surfaces == NULL);
    loopi(6) EXPECT_EQ(LMID_BRIGHT, brightsurfaces[i].lmid);
}

// ---- page textures -------------------------------------------------------------

struct texcase { const char *what; int batch, round, pages; int texs[4][2]; };

TEST_F(Lightmaps, PagesBatchIntoTexturesByTheLimits)
{
    int savedhw = hwtexsize, savedpath = renderpath;
    hwtexsize = 4096;
    renderpath = RENDERPATH_GLSL;
    const texcase cases[] = {
        { "defaults round three pages up to four", 4, 4, 3, { { 1024, 1024 } } },
        { "no rounding", 4, 0, 3, { { 1024, 512 }, { 512, 512 } } },
        { "no batching", 0, 4, 3, { { 512, 512 }, { 512, 512 }, { 512, 512 } } },
        { "eight pages", 8, 4, 8, { { 2048, 1024 } } },
    };
    for(const texcase &c : cases)
    {
        resetlightmaps(false);
        setvar("batchlightmaps", c.batch);
        setvar("roundlightmaptex", c.round);
        loopi(c.pages)
        {
            LightMap &lm = lightmaps.add();
            lm.data = new uchar[LM_PACKW * LM_PACKH * 3];
            memset(lm.data, 40 + i, LM_PACKW * LM_PACKH * 3);
        }
        cleanuplightmaps();
        genlightmaptexs(LM_ALPHA, 0);
        int n = 0;
        while(n < 4 && c.texs[n][0]) n++;
        ASSERT_EQ(LMID_RESERVED + n, lightmaptexs.length()) << c.what;
        loopi(n)
        {
            EXPECT_EQ(c.texs[i][0], lightmaptexs[LMID_RESERVED + i].w) << c.what;
            EXPECT_EQ(c.texs[i][1], lightmaptexs[LMID_RESERVED + i].h) << c.what;
        }
        // pages fill their texture left to right, then row by row
        loopi(c.pages) EXPECT_TRUE(lightmaps[i].tex >= LMID_RESERVED && lightmaps[i].offsetx + LM_PACKW <= lightmaptexs[lightmaps[i].tex].w &&
                                   lightmaps[i].offsety + LM_PACKH <= lightmaptexs[lightmaps[i].tex].h) << c.what << " page " << i;
        if(c.pages == 3 && c.batch == 4 && c.round == 4)
        {
            EXPECT_EQ(512, lightmaps[1].offsetx);
            EXPECT_EQ(0, lightmaps[1].offsety);
            EXPECT_EQ(0, lightmaps[2].offsetx);
            EXPECT_EQ(512, lightmaps[2].offsety);
        }
    }
    // a bump pair: the directions go to the texture after their colours, at the same place
    resetlightmaps(false);
    setvar("batchlightmaps", 4);
    setvar("roundlightmaptex", 4);
    uchar c[3] = { 90, 90, 90 }, d[3] = { 128, 128, 255 };
    lightmapinfo l = makeinfo(LM_BUMP_COLOR, 3, c, d);
    surfaceinfo s = rect(1, 1);
    insertlightmap(l, s);
    cleanuplightmaps();
    genlightmaptexs(LM_ALPHA, 0);
    ASSERT_EQ(2, lightmaps.length());
    EXPECT_EQ(lightmaps[0].tex + 1, lightmaps[1].tex);
    EXPECT_EQ(lightmaps[0].offsetx, lightmaps[1].offsetx);
    // on the fixed-function path the directions get no texture
    renderpath = RENDERPATH_FIXEDFUNCTION;
    cleanuplightmaps();
    genlightmaptexs(LM_ALPHA, 0);
    EXPECT_GE(lightmaps[0].tex, LMID_RESERVED);
    EXPECT_EQ(-1, lightmaps[1].tex);
    hwtexsize = savedhw;
    renderpath = savedpath;
    setvar("batchlightmaps", 4);
}

TEST_F(Lightmaps, UnlitPositionsComeFromTheFirstTwoRows)
{
    struct unlitcase { const char *what; int fill, x, y, setx, wantx, wanty; };
    const unlitcase cases[] = {
        // a black texel is made ambient and becomes the unlit place
        { "black texel", 200, 7, 1, 0, 7, 1 },
        { "ambient texel", 200, 300, 0, 0x19, 300, 0 },
        { "neither", 200, 0, 0, 200, -1, -1 },
        { "too low", 200, 5, 2, 0, -1, -1 },
    };
    for(const unlitcase &c : cases)
    {
        resetlightmaps(false);
        LightMap &lm = lightmaps.add();
        lm.data = new uchar[LM_PACKW * LM_PACKH * 3];
        memset(lm.data, c.fill, LM_PACKW * LM_PACKH * 3);
        memset(&lm.data[(c.y * LM_PACKW + c.x) * 3], c.setx, 3);
        genlightmaptexs(LM_ALPHA, 0);
        EXPECT_EQ(c.wantx, lightmaps[0].unlitx) << c.what;
        EXPECT_EQ(c.wanty, lightmaps[0].unlity) << c.what;
        if(c.wantx >= 0) { EXPECT_EQ(ambientcolor.x, lightmaps[0].data[(c.y * LM_PACKW + c.x) * 3]) << c.what; }
    }
}

// ---- light reaching a point ----------------------------------------------------

struct reachcase
{
    const char *what;
    vec light;
    int radius, r, g, b;
    vec spot;
    int angle;
    vec target;
    float minambient;
    vec color;
};

TEST_F(Lightmaps, LightReachingAPointByDistanceConeAndFloor)
{
    resetworld(10);
    vec color, dir;
    // a map never lit lights every model white from above
    lightreaching(vec(500, 500, 500), color, dir);
    EXPECT_EQ(vec(1, 1, 1), color);
    EXPECT_EQ(vec(0, 0, 1), dir);

    lightmaps.add();
    const float amb = 0x19 / 255.0f;
    const vec none(0, 0, 0);
    const reachcase cases[] = {
        { "radius 0 reaches any distance", vec(500, 500, 900), 0, 255, 128, 0, none, 0, vec(500, 500, 100), 0, vec(1, 128 / 255.0f, amb) },
        { "half the radius away", vec(500, 500, 600), 200, 255, 255, 255, none, 0, vec(500, 500, 500), 0, vec(0.5f, 0.5f, 0.5f) },
        { "past the radius", vec(500, 500, 600), 50, 255, 255, 255, none, 0, vec(500, 500, 500), 0, vec(amb, amb, amb) },
        { "game items keep 0.4", vec(500, 500, 600), 50, 255, 255, 255, none, 0, vec(500, 500, 500), 0.4f, vec(0.4f, 0.4f, 0.4f) },
        { "capped at 1.5", vec(500, 500, 600), 0, 600, 600, 600, none, 0, vec(500, 500, 500), 0, vec(1.5f, 1.5f, 1.5f) },
        // a 90 degree cone pointing down: 60 degrees off its axis gives half
        { "spot 90 inside", vec(500, 500, 600), 0, 255, 255, 255, vec(500, 500, 500), 90, vec(500 + 100 * sinf(60 * RAD), 500, 600 - 100 * cosf(60 * RAD)), 0, vec(0.5f, 0.5f, 0.5f) },
        { "spot 90 behind", vec(500, 500, 600), 0, 255, 255, 255, vec(500, 500, 500), 90, vec(500, 500, 700), 0, vec(amb, amb, amb) },
        // a cone of 0 degrees is one degree wide
        { "spot 0 on its axis", vec(500, 500, 600), 0, 255, 255, 255, vec(500, 500, 500), 0, vec(500, 500, 450), 0, vec(1, 1, 1) },
        { "spot 0 two degrees off", vec(500, 500, 600), 0, 255, 255, 255, vec(500, 500, 500), 0, vec(500 + 100 * sinf(2 * RAD), 500, 600 - 100 * cosf(2 * RAD)), 0, vec(amb, amb, amb) },
    };
    for(const reachcase &c : cases)
    {
        clearents();
        int light = addent(ET_LIGHT, c.light, c.radius);
        extentity &e = *entities::getents()[light];
        e.attr2 = short(c.r);
        e.attr3 = short(c.g);
        e.attr4 = short(c.b);
        if(c.angle || !c.spot.iszero())
        {
            int spot = addent(ET_SPOTLIGHT, c.spot, c.angle);
            e.attached = entities::getents()[spot];
        }
        clearlightcache();
        lightreaching(c.target, color, dir, false, NULL, c.minambient);
        loopk(3) EXPECT_NEAR(c.color[k], color[k], 0.01f) << c.what << " channel " << k;
        if(color.x > amb + 0.01f) { EXPECT_GT(dir.dot(vec(c.light).sub(c.target).normalize()), 0.99f) << c.what; }
    }
    // a target on the light itself takes the light from straight above
    clearents();
    addent(ET_LIGHT, vec(500, 500, 500), 0, 255);
    clearlightcache();
    lightreaching(vec(500, 500, 500), color, dir);
    EXPECT_EQ(vec(0, 0, 1), dir);
}

TEST_F(Lightmaps, EntitiesTakeTheLightAtTheirHeight)
{
    resetworld(10);
    lightmaps.add();
    int light = addent(ET_LIGHT, vec(500, 500, 520), 100);
    entities::getents()[light]->attr2 = 255;
    int start = addent(ET_PLAYERSTART, vec(500, 500, 500)), item = addent(ET_GAMESPECIFIC, vec(500, 500, 300)), lamp = addent(ET_LIGHT, vec(400, 400, 400));
    vector<extentity *> &ents = entities::getents();
    ents[lamp]->light.color = vec(7, 7, 7);
    clearlightcache();
    updateentlighting();
    // eight units above the start, twelve below the light
    EXPECT_NEAR(0.88f, ents[start]->light.color.x, 0.01f);
    EXPECT_NEAR(0x19 / 255.0f, ents[start]->light.color.y, 0.01f);
    EXPECT_GT(ents[start]->light.dir.z, 0.99f);
    // game items never go darker than 0.4, lights are never lit
    EXPECT_EQ(vec(0.4f, 0.4f, 0.4f), ents[item]->light.color);
    EXPECT_EQ(vec(7, 7, 7), ents[lamp]->light.color);
}

TEST_F(Lightmaps, AmbientGreyLevelsBecomeColours)
{
    setvar("ambient", 40);
    EXPECT_EQ(0x282828, getvar("ambient"));
    EXPECT_EQ(bvec(40, 40, 40), ambientcolor);
    setvar("skylight", 0x102030);
    EXPECT_EQ(bvec(0x10, 0x20, 0x30), skylightcolor);
}

// ---- finishing a face's samples ------------------------------------------------

struct finisher
{
    lightmapworker w;
    uchar out[MAXLIGHTMAPSIZE * MAXLIGHTMAPSIZE * 4], dirs[MAXLIGHTMAPSIZE * MAXLIGHTMAPSIZE * 3];

    // a w x h lightmap whose samples are centre c and every sub-sample s, sky bytes at the ambient colour
    void fill(int type, int width, int height, float c, float s, uchar alpha = 255)
    {
        w.type = type;
        w.bpp = type & LM_ALPHA ? 4 : 3;
        w.w = width;
        w.h = height;
        w.colorout = out;
        w.dirout = dirs;
        int a = min(1 << lmaa, 4);
        loopi((height + 1) * (width + 1) * a) w.samples[i] = vec(i % a ? s : c, i % a ? s : c, i % a ? s : c);
        loopi(width * height)
        {
            memcpy(&w.skybuf[i * w.bpp], ambientcolor.v, 3);
            if(w.bpp > 3) w.skybuf[i * w.bpp + 3] = alpha;
        }
        loopi(width * height) w.raydirs[i] = vec(0, 0, 0);
    }
};

TEST_F(Lightmaps, FinishingWeighsSubSamplesByQuality)
{
    finisher f;
    // centre 100, sub-samples 200: each antialiasing level's weights
    struct weightcase { int quality; int want; };
    const weightcase cases[] = { { 0, 100 }, { 1, (100 + 4 * 200) / 5 }, { 2, (100 + 8 * 200) / 9 }, { 3, (5 * 100 + 8 * 200) / 13 } };
    for(const weightcase &c : cases)
    {
        lmaa = c.quality;
        f.fill(LM_PLAIN, 4, 3, 100, 200);
        f.w.samples[0] = vec(10, 10, 10);
        EXPECT_EQ(LMRESULT_LIGHTMAP_TOP, finishlightmap(&f.w)) << c.quality;
        EXPECT_NEAR(c.want, f.out[3 * 5], 1) << c.quality;
        // a dark centre is floored by the sky bytes
        if(!c.quality) { EXPECT_EQ(ambientcolor.x, f.out[0]); }
    }
}

TEST_F(Lightmaps, UniformLightmapsCollapseOrBecomeAmbient)
{
    finisher f;
    lmaa = 0;
    const float amb = ambientcolor.x;
    struct uniformcase { const char *what; int type; float level; uchar alpha; int result, w; };
    const uniformcase cases[] = {
        { "ambient", LM_PLAIN, amb, 255, LMRESULT_AMBIENT_TOP, 5 },
        { "within lighterror of ambient", LM_PLAIN, amb + 8, 255, LMRESULT_AMBIENT_TOP, 5 },
        { "brighter", LM_PLAIN, amb + 30, 255, LMRESULT_LIGHTMAP_TOP, 1 },
        { "ambient under alpha 0", LM_PLAIN | LM_ALPHA, amb, 0, LMRESULT_AMBIENT_BOTTOM, 5 },
        { "ambient under alpha 128", LM_PLAIN | LM_ALPHA, amb, 128, LMRESULT_LIGHTMAP_BLEND, 1 },
        { "bright under alpha 0", LM_PLAIN | LM_ALPHA, amb + 30, 0, LMRESULT_LIGHTMAP_BOTTOM, 1 },
        // a bump lightmap lit by nothing points along the normal
        { "bump, no light", LM_BUMP_COLOR, amb + 30, 255, LMRESULT_LIGHTMAP_TOP, 1 },
    };
    for(const uniformcase &c : cases)
    {
        f.fill(c.type, 5, 4, c.level, c.level, c.alpha);
        EXPECT_EQ(c.result, finishlightmap(&f.w)) << c.what;
        if(c.result < LMRESULT_LIGHTMAP_BOTTOM) continue;
        EXPECT_EQ(c.w, f.w.w) << c.what;
        EXPECT_EQ(int(c.level), f.out[0]) << c.what;
        if(c.type & LM_ALPHA) { EXPECT_EQ(c.alpha, f.out[3]) << c.what; }
        if(c.type == LM_BUMP_COLOR) { EXPECT_TRUE(f.dirs[0] == 128 && f.dirs[1] == 128 && f.dirs[2] == 255) << c.what; }
    }
    // colours that vary keep every texel
    f.fill(LM_PLAIN, 5, 4, amb + 30, amb + 30);
    f.w.samples[1 * 6 + 2] = vec(250, 250, 250);
    EXPECT_EQ(LMRESULT_LIGHTMAP_TOP, finishlightmap(&f.w));
    EXPECT_EQ(5, f.w.w);
    EXPECT_EQ(4, f.w.h);
    EXPECT_EQ(250, f.out[7 * 3]);
}

TEST_F(Lightmaps, BlurSpreadsColourButNeverAlpha)
{
    uchar src[5 * 5 * 4], dst[5 * 5 * 4];
    memset(src, 0, sizeof(src));
    loopi(25) src[i * 4 + 3] = uchar(i * 10);
    src[12 * 4] = 255;
    for(int radius : { 1, 2 })
    {
        blurlightmap(radius, 4, 5, 5, dst, src);
        // the centre keeps its kernel weight, a texel two steps away sees it only in the 5 x 5 kernel
        EXPECT_EQ(radius == 1 ? 255 * 64 >> 8 : 255 * 40 >> 8, dst[12 * 4]) << radius;
        EXPECT_EQ(radius == 1 ? 0 : 255 * 9 >> 8, dst[10 * 4]) << radius;
        loopi(25) EXPECT_EQ(src[i * 4 + 3], dst[i * 4 + 3]) << radius;
    }
    // one texel blurs into itself
    uchar one[3] = { 10, 20, 30 }, out[3];
    blurlightmap(1, 3, 1, 1, out, one);
    EXPECT_EQ(0, memcmp(one, out, 3));
}

TEST_F(Lightmaps, LayerMaskModesCombineWithTheBlendMap)
{
    lightmapworker w;
    Slot slot;
    VSlot vslot(&slot, 0);
    vslot.scale = 1;
    slot.layermaskscale = 1;
    // the slot owns its mask
    slot.layermask = new ImageData(2, 1, 1);
    slot.layermask->data[0] = 60;
    slot.layermask->data[1] = 200;
    w.slot = &slot;
    w.vslot = &vslot;
    w.orient = ORIENT_ZPOS;
    w.rotate = 0;
    // the unpainted blend map answers 255; s along x in eighths of a unit picks the pixel
    struct maskcase { int mode; float x; int want; };
    const maskcase cases[] = {
        { 0, 0, 60 }, { 1, 0.125f, 200 }, { 2, 0, 60 }, { 3, 0, 255 }, { 4, 0, 195 }, { 5, 0.125f, 255 }, { 0, 0.25f, 60 },
    };
    for(const maskcase &c : cases)
    {
        slot.layermaskmode = c.mode;
        uchar alpha = 0;
        EXPECT_EQ(c.want, generatealpha(&w, 0, vec(c.x, 0.01f, 0), alpha)) << c.mode << " " << c.x;
        EXPECT_EQ(c.want, alpha);
    }
}

// ---- laying out a face ---------------------------------------------------------

struct layoutcase
{
    const char *what;
    int lod;
    float ulen, vlen, v2len;
    int w, h, tsplit;
};

TEST_F(Lightmaps, FaceLayoutBoundsLodAndTwoPlaneSplits)
{
    lightmapworker w;
    Slot slot;
    VSlot vslot(&slot, 0);
    vslot.scale = 1;
    // a mask of 0 and 255 in turn along x, two units a pixel as the lumels step, so a preview blends and writes its coordinates
    slot.layermaskscale = 16;
    slot.layermask = new ImageData(2, 1, 1);
    slot.layermask->data[0] = 0;
    slot.layermask->data[1] = 255;
    slot.layermaskmode = 0;
    const layoutcase cases[] = {
        { "tiny face", 0, 1, 1, 0, 2, 2, -1 },
        { "long face", 0, 300, 20, 0, 128, 11, -1 },
        { "lod 0", 0, 10, 10, 0, 6, 6, -1 },
        { "lod 4 halves the precision", 4, 10, 10, 0, 11, 11, -1 },
        // rows of the two parts: 6 and 10, then 100 and 60 scaled to 128
        { "split 6 10", 0, 40, 11, 19, 21, 16, 255 * 6 / 16 },
        { "split 100 60", 0, 40, 199, 119, 21, 128, 255 * 80 / 128 },
    };
    for(const layoutcase &c : cases)
    {
        setvar("lightlod", c.lod);
        w.reset();
        w.slot = &slot;
        w.vslot = &vslot;
        w.type = LM_PLAIN | LM_ALPHA;
        w.bpp = 4;
        w.orient = ORIENT_ZPOS;
        w.rotate = 0;
        plane planes[2];
        planes[0] = plane(vec(0, 0, 1), 0);
        planes[1] = plane(vec(0, 0, 1), 0);
        vec v[4], n[4], nb[3];
        loopi(4) n[i] = vec(0, 0, 1);
        loopi(3) nb[i] = vec(0, 0, 1);
        uchar tc[8];
        memset(tc, 0, sizeof(tc));
        int result;
        if(c.v2len <= 0)
        {
            v[0] = vec(0, 0, 0); v[1] = vec(c.ulen, 0, 0); v[2] = vec(c.ulen, c.vlen, 0); v[3] = vec(0, c.vlen, 0);
            result = setupsurface(&w, planes, v, n, NULL, tc, true);
        }
        else
        {
            // folded along v0-v2: the first part on -y, the second on +y
            v[0] = vec(0, 0, 0); v[1] = vec(0, -c.vlen, 0); v[2] = vec(c.ulen, 0, 0); v[3] = vec(c.ulen, c.v2len, 0);
            result = setupsurface(&w, planes, v, n, nb, tc, true);
        }
        if(c.w == 2) { EXPECT_LE(w.w, 2) << c.what; }
        else { EXPECT_EQ(c.w, w.w) << c.what; }
        if(c.h == 2) { EXPECT_LE(w.h, 2) << c.what; }
        else { EXPECT_EQ(c.h, w.h) << c.what; }
        if(c.tsplit >= 0)
        {
            ASSERT_EQ(LMRESULT_LIGHTMAP_BLEND, result) << c.what;
            // the diagonal's far corner sits on the first part's last row
            EXPECT_NEAR(c.tsplit, tc[5], 1) << c.what;
        }
    }
}

TEST_F(Lightmaps, AOneRowPartOfAFoldedFaceStillLights)
{
    // rows 2 and 201 scale to 1 and 127: the first part has no row step
    resetworld(10);
    setlightmapquality(1);
    lmshadows = 0;
    lightmapworker w;
    Slot slot;
    VSlot vslot(&slot, 0);
    extentity light;
    light.type = ET_LIGHT;
    light.o = vec(20, 0, 30);
    light.attr1 = 0;
    light.attr2 = light.attr3 = light.attr4 = 255;
    w.lights1.add(&light);
    w.lights2.add(&light);
    w.slot = &slot;
    w.vslot = &vslot;
    w.type = LM_PLAIN;
    w.bpp = 3;
    w.orient = ORIENT_ZPOS;
    w.rotate = 0;
    plane planes[2] = { plane(vec(0, 0, 1), 0), plane(vec(0, 0, 1), 0) };
    vec v[4] = { vec(0, 0, 0), vec(0, -1, 0), vec(40, 0, 0), vec(40, 400, 0) }, n[4], nb[3];
    loopi(4) n[i] = vec(0, 0, 1);
    loopi(3) nb[i] = vec(0, 0, 1);
    uchar tc[8];
    ASSERT_EQ(LMRESULT_LIGHTMAP_TOP, setupsurface(&w, planes, v, n, nb, tc, false));
    ASSERT_EQ(128, w.h);
    // the one row of the first part lies under the light
    int dark = 0;
    loopi(w.w) if(w.colorout[i * 3] <= ambientcolor.x + 100) dark++;
    EXPECT_EQ(0, dark);
    EXPECT_GE(tc[7], 250);
}

TEST_F(Lightmaps, GatheringSkipsLightsOnThePointBehindTheFaceOrBlocked)
{
    resetworld(10);
    // a wall between x 96 and 112
    setblock(96, 0, 0, 16, 1);
    lightmapworker w;
    w.type = LM_PLAIN;
    w.w = w.h = 2;
    const float amb = ambientcolor.x;
    extentity lights[34];
    vector<const extentity *> list;
    loopi(34)
    {
        extentity &l = lights[i];
        l.type = ET_LIGHT;
        // only lights 0 and 32 are in front of the face
        l.o = i == 0 ? vec(50, 8, 8) : i == 32 ? vec(50, 8, 28) : vec(90, 8, 8);
        l.attr1 = 0;
        l.attr2 = l.attr3 = l.attr4 = 0;
        list.add(&l);
    }
    struct lumelcase { const char *what; vec light, target, normal; int shadows; bool lit; };
    const lumelcase cases[] = {
        { "in front", vec(50, 8, 8), vec(80, 8, 8), vec(-1, 0, 0), 2, true },
        { "on the point", vec(80, 8, 8), vec(80, 8, 8), vec(-1, 0, 0), 2, false },
        { "behind the face", vec(50, 8, 8), vec(80, 8, 8), vec(1, 0, 0), 2, false },
        { "through the wall", vec(50, 8, 8), vec(130, 8, 8), vec(-1, 0, 0), 2, false },
        { "through the wall, no shadows", vec(50, 8, 8), vec(130, 8, 8), vec(-1, 0, 0), 0, true },
    };
    for(const lumelcase &c : cases)
    {
        lmshadows = c.shadows;
        resetshadowraycache(w.shadowcache);
        vector<const extentity *> one;
        extentity l = lights[0];
        l.o = c.light;
        l.attr2 = 200;
        one.add(&l);
        vec sample;
        uint mask = generatelumel(&w, 0.25f, 0, one, c.target, c.normal, sample, 0, 0);
        EXPECT_EQ(c.lit ? 1u : 0u, mask) << c.what;
        EXPECT_EQ(c.lit, sample.x > amb) << c.what;
        EXPECT_EQ(amb, sample.y) << c.what;
    }
    // lights 0 and 32 share a bit of the mask: skipping it leaves both out
    lmshadows = 2;
    lights[32].attr2 = 255;
    vec sample;
    EXPECT_EQ(1u, generatelumel(&w, 0.25f, 0, list, vec(80, 8, 8), vec(-1, 0, 0), sample, 0, 0));
    EXPECT_GT(sample.x, amb);
    EXPECT_EQ(0u, generatelumel(&w, 0.25f, 1, list, vec(80, 8, 8), vec(-1, 0, 0), sample, 0, 0));
    EXPECT_EQ(amb, sample.x);
    // a point facing straight down sees none of the sky
    setvar("skylight", 0xFFFFFF);
    uchar sky[3];
    calcskylight(&w, vec(300, 300, 300), vec(0, 0, -1), 0.25f, sky, 0);
    EXPECT_EQ(ambientcolor.x, sky[0]);
    calcskylight(&w, vec(300, 300, 300), vec(0, 0, 1), 0.25f, sky, 0);
    EXPECT_EQ(255, sky[0]);
}

// leaves with a real lightmap, counted apart for those whose every face shows the sky
void countlit(cube *c, int &lit, int &skylit)
{
    loopi(8)
    {
        if(c[i].children) { countlit(c[i].children, lit, skylit); continue; }
        if(!c[i].ext || !c[i].ext->surfaces || c[i].ext->surfaces == brightsurfaces) continue;
        bool real = false, sky = true;
        loopj(6) { if(c[i].ext->surfaces[j].lmid >= LMID_RESERVED) real = true; if(c[i].texture[j]) sky = false; }
        if(real) (sky ? skylit : lit)++;
    }
}

TEST_F(Lightmaps, FacesWithNothingButAmbientGetNoLightmap)
{
    resetworld(10);
    setblock(512, 512, 512, 16, 1);
    setblock(544, 512, 512, 16, 0);
    execute("calclight 0");
    EXPECT_EQ(0, lightmaps.length());
    int lit = 0, skylit = 0;
    countlit(worldroot, lit, skylit);
    EXPECT_EQ(0, lit);
    // sky light brighter than the ambient colour lights the open faces, never the sky's
    setvar("skylight", 0x808080);
    execute("calclight 0");
    EXPECT_GT(lightmaps.length(), 0);
    countlit(worldroot, lit, skylit);
    EXPECT_EQ(1, lit);
    EXPECT_EQ(0, skylit);
}

// ---- lit maps saved, reloaded and dumped ---------------------------------------

struct LitMaps : Lightmaps
{
    void SetUp() override
    {
        Lightmaps::SetUp();
        scratchpackages();
        ASSERT_TRUE(runcmd("cp '%s/packages/base/litroom.ogz' '%s/packages/base/litroom.cfg' packages/base/", BRIM_SOURCE_DIR, BRIM_SOURCE_DIR));
    }
};

// leaves whose faces are lit as parts of larger merged polygons
int countmerged(cube *c)
{
    int n = 0;
    loopi(8)
    {
        if(c[i].children) n += countmerged(c[i].children);
        else if(c[i].ext && c[i].ext->mergeorigin) n++;
    }
    return n;
}

TEST_F(LitMaps, LitRoomSavesReloadsAndSavesTheSameBytes)
{
    ASSERT_TRUE(load_world("litroom"));
    // the room has a ramp whose top has two planes, and merged floor faces once remipped
    ivec ro;
    int rs;
    cube &ramp = lookupcube(litramp.x, litramp.y, litramp.z, 16, ro, rs);
    vec corners[8];
    loopi(8) calcvert(ramp, ro.x, ro.y, ro.z, rs, corners[i], i);
    plane planes[2];
    EXPECT_EQ(2, genclipplane(ramp, ORIENT_ZPOS, corners, planes));
    execute("calclight 2");
    EXPECT_EQ(0, lightmaps.length());
    execute("calclight 1");
    ASSERT_GT(lightmaps.length(), 0);
    EXPECT_GT(countmerged(worldroot), 0);
    EXPECT_FALSE(brightengeom);
    // pages are full after a run outside edit mode
    loopi(lightmaps.length()) EXPECT_EQ(0, lightmaps[i].packroot.available);
    ASSERT_TRUE(save_world("lit"));
    EXPECT_TRUE(runcmd("gzip -t '%s'", mapfile("lit")));
    vector<uchar> a, b;
    zcat(mapfile("lit"), a);
    int pages = lightmaps.length();
    ASSERT_TRUE(load_world("lit"));
    EXPECT_EQ(pages, lightmaps.length());
    ASSERT_TRUE(save_world("again"));
    zcat(mapfile("again"), b);
    ASSERT_EQ(a.length(), b.length());
    EXPECT_EQ(0, memcmp(a.getbuf(), b.getbuf(), a.length()));

    // the floor beside the red light is red, behind the pillar it is the ambient colour
    vec color, dir;
    lightreaching(vec(litnearred).add(vec(0, 0, 1)), color, dir, false, NULL, 0);
    EXPECT_GT(color.x, 0.3f);
    EXPECT_LT(color.y, 0.2f);
    lightreaching(vec(litbehindpillar).add(vec(0, 0, 1)), color, dir, false, NULL, 0);
    loopk(3) EXPECT_NEAR(ambientcolor[k] / 255.0f, color[k], 0.01f) << k;
}

// every page id a face of the subtree names, with the face's rectangle
void countpageuse(cube *c, int firstnew, int &old, int &fresh)
{
    loopi(8)
    {
        if(c[i].children) countpageuse(c[i].children, firstnew, old, fresh);
        else if(c[i].ext && c[i].ext->surfaces && c[i].ext->surfaces != brightsurfaces) loopj(6)
        {
            int lmid = c[i].ext->surfaces[j].lmid;
            if(lmid >= firstnew) fresh++;
            else if(lmid >= LMID_RESERVED) old++;
        }
    }
}

// Pages read from a map are full: relighting edited faces of a loaded lit map
// puts their lightmaps into new pages and leaves every loaded texel as it was.
TEST_F(LitMaps, PatchingALoadedMapKeepsEveryLoadedTexel)
{
    ASSERT_TRUE(load_world("litroom"));
    execute("calclight 1");
    ASSERT_GT(lightmaps.length(), 0);
    ASSERT_TRUE(save_world("lit"));
    ASSERT_TRUE(load_world("lit"));
    int pages = lightmaps.length();
    ASSERT_GT(pages, 0);
    vector<uchar> before;
    loopi(pages)
    {
        EXPECT_EQ(0, lightmaps[i].packroot.available) << i;
        before.put(lightmaps[i].data, lightmaps[i].bpp * LM_PACKW * LM_PACKH);
    }
    // the pillar's cells edited: they lose their lightmaps and are bright until patched
    editmode = true;
    for(int z = litpillarlo.z; z < litpillarhi.z; z += 16)
    {
        ivec ro;
        int rs;
        brightencube(lookupcube(litpillarlo.x, litpillarlo.y, z, 16, ro, rs));
    }
    execute("patchlight 0");
    editmode = false;
    EXPECT_GT(lightmaps.length(), pages) << "the patched faces need pages of their own";
    int bad = 0, at = 0;
    loopi(pages)
    {
        int size = lightmaps[i].bpp * LM_PACKW * LM_PACKH;
        loopj(size) if(lightmaps[i].data[j] != before[at + j]) bad++;
        at += size;
    }
    EXPECT_EQ(0, bad) << "loaded texels overwritten";
    int old = 0, fresh = 0;
    countpageuse(worldroot, LMID_RESERVED + pages, old, fresh);
    EXPECT_GT(old, 0);
    EXPECT_GT(fresh, 0);
}

TEST_F(LitMaps, DumpedPagesAreThePageBytesFlipped)
{
    ASSERT_TRUE(load_world("litroom"));
    execute("calclight -1");
    ASSERT_GT(lightmaps.length(), 0);
    execute("dumplms");
    loopi(lightmaps.length())
    {
        fixedstring png;
        formatstring(png, "lightmap_litroom_%d.png", i);
        EXPECT_TRUE(runcmd("pngcheck -q '%s' >/dev/null", png)) << png;
        vector<uchar> dims, rgb;
        readcmd(dims, "/usr/bin/identify -format '%%w %%h' '%s'", png);
        dims.add(0);
        EXPECT_STREQ("512 512", (const char *)dims.getbuf());
        readcmd(rgb, "/usr/bin/convert '%s' -depth 8 rgb:-", png);
        ASSERT_EQ(512 * 512 * 3, rgb.length());
        const LightMap &lm = lightmaps[i];
        int bad = 0;
        loop(y, 512) loop(x, 512) if(memcmp(&rgb[((511 - y) * 512 + x) * 3], &lm.data[(y * 512 + x) * lm.bpp], 3)) bad++;
        EXPECT_EQ(0, bad) << png;
    }
    // a map without pages dumps nothing
    resetlightmaps(false);
    ASSERT_TRUE(runcmd("rm -f lightmap_*.png"));
    execute("dumplms");
    EXPECT_FALSE(runcmd("ls lightmap_*.png >/dev/null 2>&1"));
}

TEST_F(LitMaps, FaceRecordsNamingNoPageOrLeavingTheirPageLoadAsAmbient)
{
    resetworld(10);
    cube &a = setblock(0, 0, 0, 16, 1), &b = setblock(32, 0, 0, 16, 1), &good = setblock(64, 0, 0, 16, 1);
    LightMap &lm = lightmaps.add();
    lm.data = new uchar[512 * 512 * 3];
    memset(lm.data, 7, 512 * 512 * 3);
    struct recordcase { cube *c; int lmid, x, y, w, h; bool kept; };
    const recordcase cases[] = {
        { &a, LMID_RESERVED + 3, 0, 0, 4, 4, false },
        { &b, LMID_RESERVED, 500, 10, 20, 4, false },
        { &good, LMID_RESERVED, 508, 508, 4, 4, true },
    };
    for(const recordcase &c : cases)
    {
        surfaceinfo s[6];
        memset((void *)s, 0, sizeof(s));
        s[ORIENT_ZPOS].lmid = uchar(c.lmid);
        s[ORIENT_ZPOS].x = ushort(c.x);
        s[ORIENT_ZPOS].y = ushort(c.y);
        s[ORIENT_ZPOS].w = uchar(c.w);
        s[ORIENT_ZPOS].h = uchar(c.h);
        newsurfaces(*c.c, s, 6);
    }
    ASSERT_TRUE(save_world("hostile"));
    ASSERT_TRUE(load_world("hostile"));
    ivec ro;
    int rs;
    for(const recordcase &c : cases)
    {
        int x = c.c == &a ? 0 : c.c == &b ? 32 : 64;
        cube &l = lookupcube(x, 0, 0, 16, ro, rs);
        ASSERT_TRUE(l.ext && l.ext->surfaces);
        const surfaceinfo &s = l.ext->surfaces[ORIENT_ZPOS];
        EXPECT_EQ(c.kept ? c.lmid : LMID_AMBIENT, s.lmid) << x;
        EXPECT_EQ(c.kept ? c.w : 0, s.w) << x;
    }
}

}
