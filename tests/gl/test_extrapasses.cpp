// The fixed-function passes after the lightmapped one: the env-map pass over
// a map read back from the map writer, with a cube map made here standing in
// for the sky's, and the shadow-map receiver pass.
#include "glwindow.h"
#include "../unit/octatest.h"
#include "shadowreceivers.h"

namespace {

physent envcam;

struct frame { int glde; vector<uchar> pixels; };

// straight at the wall of the map, lightmapped pass and extra passes
void drawwall(frame &f, float pitch = 0)
{
    envcam.pos = vec(512, 300, 540);
    envcam.yaw = 0;
    envcam.pitch = pitch;
    envcam.roll = 0;
    camera1 = &envcam;
    glViewport(0, 0, TESTW, TESTH);
    project(70, float(TESTW) / TESTH, 2048);
    transplayer();
    readmatrices();
    setenvmatrix();
    clearworldframe();
    glde = 0;
    visiblecubes();
    rendergeom();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    f.glde = glde;
    f.pixels.setsize(0);
    f.pixels.pad(TESTW * TESTH * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, f.pixels.getbuf());
}

// a cube map of one colour on every face, so every reflection sees it
GLuint solidcubemap(uchar r, uchar g, uchar b)
{
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, id);
    uchar texels[4 * 4 * 3];
    loopi(16) { texels[3 * i] = r; texels[3 * i + 1] = g; texels[3 * i + 2] = b; }
    loopi(6) glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + i, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
    return id;
}

// A floor and a wall, every face in slot 1: a world shader with env maps,
// drawn with them on the fixed-function path. Written with the map writer and
// read back, its slots coming from the map's own script.
void envwallmap(const char *diffuse = "caustics/caust00.png")
{
    if(!lookupshaderbyname("envtestworld")) newshader(SHTYPE_ENVMAP, "envtestworld", "", "", NULL, 0);
    resetworld(10, FACE_EMPTY);
    auto solid = [](int x, int y, int z, int size)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, z, size, ro, rs);
        solidfaces(c);
        loopk(6) c.texture[k] = 1;
    };
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) solid(x, y, 448, 64);
    for(int x = 0; x < 1024; x += 64) for(int z = 512; z < 1024; z += 64) solid(x, 512, z, 64);
    createdir("packages");
    createdir("packages/base");
    ASSERT_TRUE(save_world("envwall"));
    stream *cfg = openfile("packages/base/envwall.cfg", "w");
    ASSERT_TRUE(cfg);
    cfg->printf("texturereset 0\ntexture 0 caustics/caust01.png\n"
                "setshader envtestworld\ntexture 0 %s\ntexffenv 1\n", diffuse);
    delete cfg;
    ASSERT_TRUE(load_world("envwall"));
    ASSERT_TRUE(lookupvslot(1, false).slot->ffenv);
    ASSERT_TRUE(valist.length() > 0);
    // no queries: every frame draws each set once in the lightmapped pass
    setvar("oqfrags", 0);
}

void setenvscale(const vec &scale)
{
    VSlot &vs = lookupvslot(1, true);
    vs.envscale = scale;
}

// every channel of every pixel within tol of what the blend of cube colour c
// over the base frame gives with per-channel weights w
int worstblend(const frame &base, const frame &got, const uchar *c, const vec &w, int &covered)
{
    int worst = 0;
    covered = 0;
    loopi(TESTW * TESTH)
    {
        const uchar *b = &base.pixels[3 * i], *g = &got.pixels[3 * i];
        if(!b[0] && !b[1] && !b[2]) continue;
        covered++;
        loopk(3)
        {
            float want = c[k] * w[k] + b[k] * (1 - w[k]);
            worst = max(worst, int(fabs(g[k] - want) + 0.5f));
        }
    }
    return worst;
}

void expectrestored()
{
    GLint v;
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(GL_LESS, v);
    GLboolean mask;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_TRUE(mask);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &v);
    EXPECT_EQ(GL_TEXTURE0_ARB, v);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &v);
    EXPECT_EQ(GL_TEXTURE0_ARB, v);
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    loopi(min(maxtmus, 4))
    {
        glActiveTexture_(GL_TEXTURE0_ARB + i);
        glClientActiveTexture_(GL_TEXTURE0_ARB + i);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB)) << "unit " << i;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S)) << "unit " << i;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_R)) << "unit " << i;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit " << i;
        EXPECT_EQ(i == 0, bool(glIsEnabled(GL_TEXTURE_2D))) << "unit " << i;
        float m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        loopj(16) EXPECT_EQ(j % 5 == 0 ? 1.0f : 0.0f, m[j]) << "unit " << i;
    }
    glActiveTexture_(GL_TEXTURE0_ARB);
    glClientActiveTexture_(GL_TEXTURE0_ARB);
}

TEST(EnvPassGL, DeferredEnvMapsBlendTheCubeOverTheWallAsTheirScaleSays)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasCM && hasBC && maxtmus >= 4);
    fixedpath ff;
    // The driver's float textures turn shadow maps on, and the game's own player,
    // spawned at a random spot of this map without starts, is a caster on some
    // runs: its receiver and darkening passes would come and go between frames.
    int keepsm = shadowmap;
    shadowmap = 0;
    envwallmap();
    const uchar red[3] = { 230, 20, 60 };
    GLuint cube = solidcubemap(red[0], red[1], red[2]);
    Texture sky;
    sky.type = TEXKIND_CUBEMAP;
    sky.id = cube;

    // the wall without env maps is the base every blend is checked against
    frame base;
    setvar("envpass", 0);
    drawwall(base);
    setvar("envpass", 1);
    ASSERT_GT(base.glde, 0);

    struct envcase { int tmus; bool blendcolour; vec scale; vec weight; bool pass; };
    const envcase cases[] =
    {
        // two units leave no glow unit: a grey scale goes to the env pass, blended by alpha
        { 2, true, vec(0.5f, 0.5f, 0.5f), vec(0.5f, 0.5f, 0.5f), true },
        // a coloured scale always does, blended by the constant colour per channel
        { 4, true, vec(0.2f, 0.5f, 0.8f), vec(0.2f, 0.5f, 0.8f), true },
        // without a constant blend colour it is drawn grey, halfway between its extremes
        { 4, false, vec(0.2f, 0.5f, 0.8f), vec(0.5f, 0.5f, 0.5f), true },
        // a grey scale with a free glow unit is drawn there, in the same draws as the wall
        { 4, true, vec(0.25f, 0.25f, 0.25f), vec(0.25f, 0.25f, 0.25f), false },
    };
    for(const envcase &c : cases)
    {
        maxtmus = c.tmus;
        hasBC = c.blendcolour;
        setenvscale(c.scale);
        skyenvmap = &sky;
        frame got;
        drawwall(got);
        skyenvmap = NULL;
        hasBC = true;
        SCOPED_TRACE(testing::Message() << c.tmus << " units, blend colour " << c.blendcolour << ", scale " << c.scale.x << " " << c.scale.y << " " << c.scale.z);
        int covered;
        EXPECT_LE(worstblend(base, got, red, c.weight, covered), 2);
        EXPECT_GT(covered, TESTW * TESTH / 2);
        // the env pass draws every set of the wall once more
        EXPECT_EQ(c.pass ? 2 * base.glde : base.glde, got.glde);
        expectrestored();
    }

    // a diffuse texture with alpha masks the env map by it
    ASSERT_EQ(0, system("convert -size 8x8 'xc:rgba(90,160,40,0.5)' packages/base/halfalpha.png"));
    envwallmap("base/halfalpha.png");
    ASSERT_EQ(4, lookupvslot(1, true).slot->textures[0].t->bpp);
    frame maskbase, masked;
    setvar("envpass", 0);
    drawwall(maskbase);
    setvar("envpass", 1);
    maxtmus = 2;
    setenvscale(vec(0.5f, 0.5f, 0.5f));
    skyenvmap = &sky;
    drawwall(masked);
    skyenvmap = NULL;
    int covered;
    float w = 0.5f * 128 / 255;
    EXPECT_LE(worstblend(maskbase, masked, red, vec(w, w, w), covered), 2);
    EXPECT_GT(covered, TESTW * TESTH / 2);
    EXPECT_EQ(2 * maskbase.glde, masked.glde);
    expectrestored();

    // without a cube map for the sky the pass still runs and leaves GL as it was
    maxtmus = 2;
    setenvscale(vec(0.5f, 0.5f, 0.5f));
    frame none;
    drawwall(none);
    EXPECT_EQ(2 * base.glde, none.glde);
    expectrestored();
    glDeleteTextures(1, &cube);
    setvar("oqfrags", 8);
    shadowmap = keepsm;
}

int magenta(const frame &f)
{
    int n = 0;
    loopi(TESTW * TESTH)
    {
        const uchar *p = &f.pixels[3 * i];
        if(p[0] == 255 && p[1] == 0 && p[2] == 255) n++;
    }
    return n;
}

// the receiver faces of the arrays the extra passes reach: what the pass must draw
int receiverdraws()
{
    int n = 0;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(!va->numtexs || va->occlusion || !isshadowmapreceiver(va)) continue;
        loopi(va->numtexs) if(va->elementsets[i].length[1] > va->elementsets[i].length[0]) n++;
    }
    return n;
}

TEST(ShadowMapPassGL, ReceiversAreDrawnOnlyWithShadowMapsCastersAndARegion)
{
    REQUIRE_GL();
    fixedpath ff;
    envwallmap();
    setenvscale(vec(0, 0, 0));
    setvar("dbgffsm", 1);
    // off for the plain frame: the game's own player, spawned at a random spot of
    // this map without starts, casts a shadow on some runs (see the env pass test)
    int keepsm = shadowmap;
    shadowmap = 0;
    frame base;
    drawwall(base, -30);
    EXPECT_EQ(0, magenta(base));

    struct smcase { int shadowmap, casters; bool region; bool drawn; };
    const smcase cases[] =
    {
        { 0, 1, true, false },
        { 1, 0, true, false },
        { 1, 1, false, false },
        { 1, 1, true, true },
    };
    // casters and region are set by hand: no map is drawn over them
    bool keepsh = hasSGISH;
    hasSGISH = false;
    for(const smcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shadowmap " << c.shadowmap << " casters " << c.casters << " region " << c.region);
        shadowmap = c.shadowmap;
        shadowmapcasters = c.casters;
        openreceivers(c.region);
        frame got;
        drawwall(got, -30);
        int want = receiverdraws();
        EXPECT_EQ(c.drawn, want > 0);
        EXPECT_EQ(base.glde + want, got.glde);
        if(c.drawn) EXPECT_GT(magenta(got), TESTW * TESTH / 10);
        else EXPECT_EQ(0, maxdiff(base.pixels, got.pixels));
        expectrestored();
    }
    // the shader paths have no such pass
    renderpath = RENDERPATH_GLSL;
    frame shaded;
    drawwall(shaded, -30);
    EXPECT_EQ(0, magenta(shaded));
    renderpath = RENDERPATH_FIXEDFUNCTION;

    shadowmap = keepsm;
    shadowmapcasters = 0;
    openreceivers(false);
    hasSGISH = keepsh;
    setvar("dbgffsm", 0);
    setvar("oqfrags", 8);
}

}
