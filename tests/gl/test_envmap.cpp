// Cube maps loaded from side images ImageMagick made, environment maps
// rendered from a room of six coloured walls and read back face by face, and
// the tables that choose and resolve a face's environment map.
#include "glwindow.h"
#include "../unit/octatest.h"

namespace {

const char *CONVERT = "/usr/bin/convert";

// Faces as OpenGL's cube-map face table lays them out: the direction through
// texel coordinates (sc, tc), each from -1 to 1, of each face, and the
// orientation of the wall face straight ahead.
struct gltexface { GLenum target; vec major, s, t; int orient; };
const gltexface gltexfaces[6] =
{
    { GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, vec(1, 0, 0), vec(0, 0, -1), vec(0, -1, 0), 0 },
    { GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB, vec(-1, 0, 0), vec(0, 0, 1), vec(0, -1, 0), 1 },
    { GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, vec(0, 1, 0), vec(1, 0, 0), vec(0, 0, 1), 2 },
    { GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, vec(0, -1, 0), vec(1, 0, 0), vec(0, 0, -1), 3 },
    { GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, vec(0, 0, 1), vec(1, 0, 0), vec(0, -1, 0), 4 },
    { GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, vec(0, 0, -1), vec(-1, 0, 0), vec(0, -1, 0), 5 },
};

vec texeldir(const gltexface &f, int x, int y, int size)
{
    float sc = 2 * (x + 0.5f) / size - 1, tc = 2 * (y + 0.5f) / size - 1;
    return vec(f.major).add(vec(f.s).mul(sc)).add(vec(f.t).mul(tc));
}

int facesize(GLuint tex, GLenum target, int level = 0)
{
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, tex);
    GLint w = 0;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &w);
    return w;
}

void readface(GLuint tex, GLenum target, vector<uchar> &out, int &size)
{
    size = facesize(tex, target);
    out.setsize(0);
    out.pad(size * size * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGB, GL_UNSIGNED_BYTE, out.getbuf());
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
}

// which channels are lit, as bits: brightness does not matter, only hue
int huebits(const uchar *p)
{
    int top = max(p[0], max(p[1], p[2]));
    if(top < 16) return 0;
    int bits = 0;
    loopk(3) if(p[k] * 2 > top) bits |= 1 << k;
    return bits;
}

void placeentity(int type, const vec &o, int attr1 = 0, int attr2 = 0)
{
    extentity *e = entities::newentity();
    e->type = uchar(type);
    e->o = o;
    e->attr1 = short(attr1);
    e->attr2 = short(attr2);
    entities::getents().add(e);
}

void sideimages(const char *base, const char *ext, const char *colours[6], int size = 16, const char *skip = NULL)
{
    createdir("packages");
    createdir("packages/sky");
    loopi(6)
    {
        if(skip && !strcmp(skip, cubemapsides[i].name)) continue;
        ASSERT_TRUE(runcmd("%s -size %dx%d xc:%s packages/sky/%s_%s.%s", CONVERT, size, size, colours[i], base, cubemapsides[i].name, ext));
    }
}

// the room's walls: slot 1 + k on every face of orientation k, so the wall
// on the positive side of an axis shows its negative face, of even k
struct wallcolour { const char *name; int bits; };
const wallcolour wallcolours[6] =
{
    { "red", 1 }, { "lime", 2 }, { "blue", 4 }, { "yellow", 3 }, { "magenta", 5 }, { "cyan", 6 },
};

const ivec roommin(64, 64, 64), roommax(192, 192, 192);

void colouredroom()
{
    clearents();
    resetworld(8, FACE_SOLID);
    createdir("packages");
    createdir("packages/base");
    vector<char> cmd;
    fixedstring line;
    copystring(line, "texturereset 0; texture 0 base/wall0.png");
    cmd.put(line, int(strlen(line)));
    loopi(6)
    {
        ASSERT_TRUE(runcmd("%s -size 16x16 xc:%s PNG24:packages/base/wall%d.png", CONVERT, wallcolours[i].name, i));
        formatstring(line, "; texture 0 base/wall%d.png", i);
        cmd.put(line, int(strlen(line)));
    }
    cmd.add('\0');
    execute(cmd.getbuf());
    for(int x = 0; x < 256; x += 64) for(int y = 0; y < 256; y += 64) for(int z = 0; z < 256; z += 64)
    {
        ivec ro;
        int rs;
        cube &c = lookupcube(x, y, z, 64, ro, rs);
        bool inside = x >= roommin.x && x < roommax.x && y >= roommin.y && y < roommax.y && z >= roommin.z && z < roommax.z;
        if(inside) emptyfaces(c);
        else
        {
            solidfaces(c);
            loopk(6) c.texture[k] = ushort(1 + k);
        }
    }
}

// The wall a ray from o first meets, by the orientation of the face it shows.
int wallseen(const vec &o, const vec &d)
{
    float best = 1e9f;
    int orient = -1;
    loopk(3)
    {
        if(d[k] > 0) { float t = (roommax[k] - o[k]) / d[k]; if(t < best) { best = t; orient = 2 * k; } }
        else if(d[k] < 0) { float t = (roommin[k] - o[k]) / d[k]; if(t < best) { best = t; orient = 2 * k + 1; } }
    }
    return orient;
}

// off the centre, so every face also shows the near walls along two of its edges
const vec roomorigin(96, 128, 112);

// the room's env map from the rebuild a map load runs, the walls at full light
GLuint roomenvmap()
{
    brightengeom = true;
    colouredroom();
    // the reserved lightmap textures the world's faces are drawn with, as a map load makes them
    initlights();
    placeentity(ET_ENVMAP, roomorigin, 0, 0);
    allchanged(true);
    return lookupenvmap(ENVMAPID_FIRSTPLACED);
}

TEST(EnvMapGL, RoomOfSixWallsIsSeenOnEveryFaceWhereTheGLLayoutPutsItOnEveryPath)
{
    REQUIRE_GL();
    bool bright = brightengeom;
    foreachpath([]
    {
        GLuint tex = roomenvmap();
        ASSERT_NE(0u, tex);
        EXPECT_EQ(ENVMAPID_FIRSTPLACED, closestenvmap(vec(128, 128, 128)));
        int otherwalls = 0;
        for(const gltexface &f : gltexfaces)
        {
            vector<uchar> texels;
            int size = 0;
            readface(tex, f.target, texels, size);
            EXPECT_EQ(1 << envmapsize, size) << "envmapsize 7 stores 128 texels a side";
            if(size <= 0) continue;
            int matched = 0, seen[6] = { 0, 0, 0, 0, 0, 0 };
            loop(y, size) loop(x, size)
            {
                int orient = wallseen(roomorigin, texeldir(f, x, y, size));
                seen[orient]++;
                if(huebits(&texels[3 * (y * size + x)]) == wallcolours[orient].bits) matched++;
            }
            loopk(6) if(k != f.orient) otherwalls += seen[k];
            EXPECT_GT(matched, size * size * 97 / 100) << "face " << std::hex << f.target << std::dec << " mid " << int(texels[3 * (size * size / 2 + size / 2)]) << " " << int(texels[3 * (size * size / 2 + size / 2) + 1]) << " " << int(texels[3 * (size * size / 2 + size / 2) + 2]);
        }
        EXPECT_GT(otherwalls, 6 * 128 * 128 / 10) << "the walls next to each face's own are seen too";
        // a second rebuild replaces the map; none is left after the entity goes
        clearents();
        initenvmaps();
        EXPECT_EQ(0u, lookupenvmap(ENVMAPID_FIRSTPLACED));
        EXPECT_EQ(ENVMAPID_SKY, closestenvmap(roomorigin));
        EXPECT_FALSE(glIsTexture(tex));
    });
    brightengeom = bright;
}

TEST(EnvMapGL, AntialiasedFacesAreRenderedLargerAndStoredAtTheMapSize)
{
    REQUIRE_GL();
    colouredroom();
    allchanged(false);
    placeentity(ET_ENVMAP, vec(128, 128, 128), 0, 2);
    placeentity(ET_ENVMAP, vec(100, 128, 128), 0, 12);
    int oldaa = aaenvmap, oldmax = maxtexsize;
    struct sizecase { int aa, maxtex; int small, large; };
    // the 320 x 240 window limits rendering to 128 pixels a side, maxtexsize further
    const sizecase cases[] = { { 0, 0, 16, 128 }, { 2, 0, 16, 128 }, { 4, 0, 16, 128 }, { 2, 32, 16, 32 }, { 0, 8, 8, 8 } };
    for(const sizecase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "aaenvmap " << c.aa << " maxtexsize " << c.maxtex);
        aaenvmap = c.aa;
        maxtexsize = c.maxtex;
        initenvmaps();
        genenvmaps();
        loopi(6)
        {
            EXPECT_EQ(c.small, facesize(lookupenvmap(ENVMAPID_FIRSTPLACED), cubemapsides[i].target)) << "size 2 becomes 4";
            EXPECT_EQ(c.large, facesize(lookupenvmap(ENVMAPID_FIRSTPLACED + 1), cubemapsides[i].target)) << "size 12 becomes 9";
        }
    }
    maxtexsize = oldmax;
    // a face rendered at 64 and stored at 16 is the average of its pixels: one wall's colour
    aaenvmap = 2;
    initenvmaps();
    genenvmaps();
    vector<uchar> texels;
    int size = 0;
    readface(lookupenvmap(ENVMAPID_FIRSTPLACED), GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, texels, size);
    ASSERT_EQ(16, size);
    const uchar *mid = &texels[3 * (8 * 16 + 8)];
    EXPECT_EQ(wallcolours[0].bits, huebits(mid)) << int(mid[0]) << " " << int(mid[1]) << " " << int(mid[2]);
    aaenvmap = oldaa;
    clearents();
    clearenvmaps();
}

// closestenvmap and lookupenvmap over placed maps; the expected ids come from a brute-force search
TEST(EnvMapGL, NearestMapWithinItsRadiusServesAPointAndAFace)
{
    REQUIRE_GL();
    clearents();
    resetworld(10, FACE_EMPTY);
    struct placed { vec o; int attr1; float radius; };
    const placed maps[] =
    {
        { vec(100, 100, 100), 50, 50 },
        { vec(160, 100, 100), 100, 100 },
        { vec(500, 500, 500), 0, 128 },     // 0 takes envmapradius
        { vec(800, 800, 800), 20000, 10000 },
        { vec(300, 300, 300), -5, 0 },      // a negative radius covers nothing
    };
    for(const placed &p : maps) placeentity(ET_ENVMAP, p.o, p.attr1);
    placeentity(ET_LIGHT, vec(101, 100, 100), 1000);
    initenvmaps();
    auto nearest = [&](const vec &o)
    {
        int best = ENVMAPID_SKY;
        float bestdist = 1e16f;
        loopi(int(sizeof(maps) / sizeof(maps[0])))
        {
            float d = maps[i].o.dist(o);
            if(d < maps[i].radius && d < bestdist) { best = ENVMAPID_FIRSTPLACED + i; bestdist = d; }
        }
        return best;
    };
    struct pointcase { vec o; int want; };
    const pointcase points[] =
    {
        { vec(120, 100, 100), 3 }, { vec(140, 100, 100), 4 }, { vec(130, 100, 100), 3 }, { vec(150, 100, 100), 4 },
        { vec(100, 100, 151), 4 }, { vec(627, 500, 500), 5 }, { vec(628, 500, 500), 6 }, { vec(300, 300, 300), 6 },
        { vec(100, 100, 100), 3 }, { vec(9000, 9000, 9000), 2 },
    };
    for(const pointcase &c : points)
    {
        EXPECT_EQ(c.want, nearest(c.o));
        EXPECT_EQ(c.want, closestenvmap(c.o)) << c.o.x << " " << c.o.y << " " << c.o.z;
    }
    // a face's centre: the mean of its four corners (cubes of size 1 have
    // their centre halved away to the corner)
    testrng rng(5);
    loopi(2000)
    {
        int size = 2 << rng.below(7), orient = rng.below(6);
        ivec co(rng.below(256), rng.below(256), rng.below(256));
        vec centre(0, 0, 0);
        int dim = orient / 2;
        loopj(4)
        {
            vec corner(co.x, co.y, co.z);
            if(orient & 1) corner[dim] += size;
            corner[(dim + 1) % 3] += j & 1 ? size : 0;
            corner[(dim + 2) % 3] += j & 2 ? size : 0;
            centre.add(corner.mul(0.25f));
        }
        ASSERT_EQ(nearest(centre), closestenvmap(orient, co.x, co.y, co.z, size)) << orient << " " << co.x << " " << co.y << " " << co.z << " " << size;
    }

    // ids: none, the sky's twice, placed maps falling back to the sky's, past the list nothing
    EXPECT_EQ(0u, lookupenvmap(ENVMAPID_NONE));
    EXPECT_EQ(0u, lookupenvmap(ENVMAPID_SKY)) << "no sky box";
    Texture sky;
    sky.type = TEXKIND_CUBEMAP;
    sky.id = 77;
    skyenvmap = &sky;
    struct idcase { int id; GLuint want; };
    const idcase ids[] = { { 0, 0 }, { 1, 77 }, { 2, 77 }, { 3, 77 }, { 7, 77 }, { 8, 0 }, { 40, 0 }, { -1, 0 } };
    for(const idcase &c : ids) EXPECT_EQ(c.want, lookupenvmap(c.id)) << c.id;

    // a slot's own env-map image, when it has a texture, else the sky's
    Slot s;
    Slot::Tex &diffuse = s.textures.add();
    diffuse.type = TEXTYPE_DIFFUSE;
    diffuse.t = notexture;
    EXPECT_EQ(77u, lookupenvmap(s));
    Slot::Tex &unloaded = s.textures.add();
    unloaded.type = TEXTYPE_ENVMAP;
    EXPECT_EQ(77u, lookupenvmap(s));
    Texture own;
    own.id = 91;
    Slot::Tex &env = s.textures.add();
    env.type = TEXTYPE_ENVMAP;
    env.t = &own;
    EXPECT_EQ(91u, lookupenvmap(s));
    skyenvmap = NULL;
    s.textures[2].t = NULL;
    EXPECT_EQ(0u, lookupenvmap(s));
    s.textures.setsize(0);

    // two placed maps: id 5 is past them
    clearents();
    placeentity(ET_ENVMAP, vec(10, 10, 10));
    placeentity(ET_ENVMAP, vec(20, 10, 10));
    initenvmaps();
    EXPECT_EQ(0u, lookupenvmap(5));
    clearents();
    clearenvmaps();
}

TEST(CubeMapGL, SixSideImagesLoadWithJpegBeforePng)
{
    REQUIRE_GL();
    const char *jpgs[6] = { "red", "red", "red", "red", "red", "red" };
    const char *pngs[6] = { "red", "lime", "blue", "yellow", "magenta", "cyan" };
    sideimages("both", "jpg", jpgs);
    sideimages("both", "png", pngs);
    sideimages("nojpgup", "jpg", jpgs, 16, "up");
    sideimages("nojpgup", "png", pngs);
    sideimages("big", "png", pngs, 512);

    Texture *t = cubemapload("sky/both");
    ASSERT_TRUE(t);
    EXPECT_STREQ("packages/sky/both_*.jpg", t->name);
    EXPECT_EQ(t, cubemapload("sky/both"));
    EXPECT_EQ(TEXKIND_CUBEMAP, t->type);
    loopi(6)
    {
        vector<uchar> texels;
        int size;
        readface(t->id, cubemapsides[i].target, texels, size);
        ASSERT_EQ(16, size);
        EXPECT_EQ(1, huebits(&texels[3 * 40])) << "every jpeg side is red";
    }

    // one jpeg side missing: the png set wins, each side on its own face
    t = cubemapload("sky/nojpgup");
    ASSERT_TRUE(t);
    EXPECT_STREQ("packages/sky/nojpgup_*.png", t->name);
    loopi(6)
    {
        vector<uchar> texels;
        int size;
        readface(t->id, cubemapsides[i].target, texels, size);
        EXPECT_EQ(wallcolours[i].bits, huebits(&texels[3 * 40])) << cubemapsides[i].name;
    }

    // 512-pixel sides with envmapsize 7: 128 in GL, the image size kept
    t = cubemapload("sky/big");
    ASSERT_TRUE(t);
    EXPECT_EQ(512, t->xs);
    EXPECT_EQ(512, t->ys);
    EXPECT_EQ(128, t->w);
    EXPECT_EQ(128, t->h);
    loopi(6) EXPECT_EQ(128, facesize(t->id, cubemapsides[i].target));

    // dropped from GL and reloaded by its own name
    cleanuptexture(t);
    EXPECT_EQ(0u, t->id);
    EXPECT_TRUE(reloadtexture(*t));
    EXPECT_NE(0u, t->id);
    EXPECT_EQ(128, facesize(t->id, cubemapsides[5].target));
}

// Side images are ordinary pictures of each side's view, top row first, and
// right-handed as sky boxes are drawn: the world's own screenshots run x to
// the left at yaw 0, so a side image is a screenshot mirrored left to right.
// Such pictures of the room load into the cube map the renderer makes of it.
TEST(CubeMapGL, PicturesOfTheRoomLoadAsTheRoomsOwnEnvMap)
{
    REQUIRE_GL();
    bool bright = brightengeom;
    GLuint rendered = roomenvmap();
    ASSERT_NE(0u, rendered);

    // the direction each side looks, yaw and pitch in degrees
    const float views[6][2] = { { 90, 0 }, { 270, 0 }, { 180, 0 }, { 0, 0 }, { 270, -90 }, { 270, 90 } };
    const int size = 128;
    physent cam;
    createdir("packages");
    createdir("packages/sky");
    // no queries: each picture is drawn once, from its own side
    setvar("oqfrags", 0);
    loopi(6)
    {
        cam.pos = roomorigin;
        cam.yaw = views[i][0];
        cam.pitch = views[i][1];
        cam.roll = 0;
        camera1 = &cam;
        glViewport(0, 0, size, size);
        project(90, 1, 512);
        transplayer();
        readmatrices();
        clearworldframe();
        visiblecubes();
        rendergeom();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        vector<uchar> shot;
        shot.pad(size * size * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, shot.getbuf());
        fixedstring name;
        formatstring(name, "room_%s.ppm", cubemapsides[i].name);
        FILE *f = fopen(name, "wb");
        ASSERT_TRUE(f);
        fprintf(f, "P6\n%d %d\n255\n", size, size);
        for(int y = size - 1; y >= 0; y--) fwrite(&shot[y * size * 3], 1, size * 3, f);
        fclose(f);
        ASSERT_TRUE(runcmd("%s %s -flop PNG24:packages/sky/room_%s.png", CONVERT, name, cubemapsides[i].name));
    }
    setvar("oqfrags", 8);
    glViewport(0, 0, TESTW, TESTH);
    Texture *loaded = cubemapload("sky/room");
    ASSERT_TRUE(loaded);
    loopi(6)
    {
        vector<uchar> mine, theirs;
        int msize, tsize;
        readface(rendered, cubemapsides[i].target, mine, msize);
        readface(loaded->id, cubemapsides[i].target, theirs, tsize);
        ASSERT_EQ(size, msize);
        ASSERT_EQ(size, tsize);
        int same = 0;
        loopj(size * size) if(huebits(&mine[3 * j]) == huebits(&theirs[3 * j])) same++;
        EXPECT_GT(same, size * size * 98 / 100) << cubemapsides[i].name;
    }
    clearents();
    clearenvmaps();
    brightengeom = bright;
}

TEST(CubeMapGL, BrokenSetsAreRefusedWithTheirMessages)
{
    REQUIRE_GL();
    const char *pngs[6] = { "red", "lime", "blue", "yellow", "magenta", "cyan" };
    sideimages("mixed", "png", pngs, 16);
    sideimages("sizes", "png", pngs, 16);
    ASSERT_TRUE(runcmd("%s -size 16x8 xc:red PNG24:packages/sky/flat_lf.png && "
                       "%s -size 16x16 xc:red PNG32:packages/sky/mixed_ft.png && "
                       "%s -size 32x32 xc:cyan PNG24:packages/sky/sizes_up.png", CONVERT, CONVERT, CONVERT));

    struct failcase { const char *name; const char *message; };
    const failcase cases[] =
    {
        { "sky/flat_*.png", "cubemap texture packages/sky/flat_lf.png does not have square size" },
        { "sky/mixed_*.png", "cubemap texture packages/sky/mixed_ft.png doesn't match other sides' format" },
        { "sky/missing", "could not load envmap sky/missing" },
    };
    for(const failcase &c : cases)
    {
        EXPECT_FALSE(cubemapload(c.name)) << c.name;
        ASSERT_GT(conlines.length(), 0);
        EXPECT_STREQ(c.message, conlines[0].line);
        EXPECT_EQ(CONMSG_ERROR, conlines[0].type & CONMSG_ERROR);
        EXPECT_FALSE(textures.access(path(makerelpath("packages", c.name), true))) << "no record for a failed set";
    }
    // without messages a failure says nothing
    int before = conlines.length();
    EXPECT_FALSE(cubemapload("sky/missing", true, false));
    EXPECT_EQ(before, conlines.length());

    // plain sides may differ in size: the largest is the image size
    Texture *t = cubemapload("sky/sizes");
    ASSERT_TRUE(t);
    EXPECT_EQ(32, t->xs);
    EXPECT_EQ(32, facesize(t->id, cubemapsides[5].target));
}

TEST(CubeMapGL, SkyBoxBecomesATransientSkyMapReplacedWhenTheSkyGoes)
{
    REQUIRE_GL();
    const char *pngs[6] = { "red", "lime", "blue", "yellow", "magenta", "cyan" };
    sideimages("day", "png", pngs, 16);
    clearents();
    placeentity(ET_ENVMAP, vec(10, 10, 10));
    setsvar("skybox", "sky/day");
    initenvmaps();
    ASSERT_TRUE(skyenvmap);
    EXPECT_TRUE(skyenvmap->type & TEXFLAG_TRANSIENT);
    GLuint sky = skyenvmap->id;
    EXPECT_NE(0u, sky);
    EXPECT_EQ(sky, lookupenvmap(ENVMAPID_SKY));
    EXPECT_EQ(sky, lookupenvmap(ENVMAPID_SLOT));
    EXPECT_EQ(sky, lookupenvmap(ENVMAPID_FIRSTPLACED)) << "a placed map not rendered yet shows the sky";
    setsvar("skybox", "");
    initenvmaps();
    EXPECT_FALSE(skyenvmap);
    EXPECT_FALSE(textures.access("packages/sky/day_*.png")) << "the transient record went with it";
    EXPECT_FALSE(glIsTexture(sky));
    clearents();
    clearenvmaps();

    // loaded by a model first, the record stays when the sky lets go of it
    Texture *kept = cubemapload("sky/day");
    ASSERT_TRUE(kept);
    setsvar("skybox", "sky/day");
    initenvmaps();
    EXPECT_EQ(kept, skyenvmap);
    EXPECT_FALSE(kept->type & TEXFLAG_TRANSIENT);
    setsvar("skybox", "");
    initenvmaps();
    EXPECT_EQ(kept, textures.access("packages/sky/day_*.png"));
    EXPECT_NE(0u, kept->id);
}

// Shipped maps without a sky of their own get the day sky: a second such map
// decodes no side of it again. A map with another sky, a changed map size and
// a GL restart's texture clean-up each give the cube map of the sky named.
TEST(CubeMapGL, MapLoadsKeepTheSkysCubeMapWhileItsNameStays)
{
    REQUIRE_GL();
    const char *pngs[6] = { "red", "lime", "blue", "yellow", "magenta", "cyan" };
    sideimages("colours", "png", pngs, 128);
    createdir("packages/base");
    ASSERT_TRUE(runcmd("cp '%s/packages/base/arena.ogz' packages/base/skied.ogz && echo 'skybox sky/colours' > packages/base/skied.cfg", BRIM_SOURCE_DIR));
    // the sky's first face (lf, red in the test's sky), read back from the cube map in use
    auto firstsidehue = []() -> int
    {
        if(!skyenvmap || !skyenvmap->id) return -1;
        vector<uchar> texels;
        int size;
        readface(skyenvmap->id, cubemapsides[0].target, texels, size);
        return size ? huebits(&texels[3 * (size * size / 2 + size / 2)]) : -1;
    };
    ASSERT_TRUE(load_world("arena"));
    ASSERT_TRUE(skyenvmap);
    EXPECT_STREQ("packages/skies/day_*.jpg", skyenvmap->name);
    int dayhue = firstsidehue();
    EXPECT_GE(dayhue, 0);
    EXPECT_NE(1, dayhue) << "the day sky tells from the test's";
    struct step { const char *map; int envmapsize; bool decoded; const char *sky; int hue; };
    const step steps[] = {
        { "items", 0, false, "packages/skies/day_*.jpg", dayhue },
        { "arena", 0, false, "packages/skies/day_*.jpg", dayhue },
        { "skied", 0, true, "packages/sky/colours_*.png", 1 },
        { "skied", 0, false, "packages/sky/colours_*.png", 1 },
        { "skied", 6, true, "packages/sky/colours_*.png", 1 },
        { "arena", 0, true, "packages/skies/day_*.jpg", dayhue },
        { "items", 0, false, "packages/skies/day_*.jpg", dayhue },
    };
    for(const step &c : steps)
    {
        if(c.envmapsize) setvar("envmapsize", c.envmapsize);
        int before = cubemaploads;
        Texture *was = skyenvmap;
        ASSERT_TRUE(load_world(c.map)) << c.map;
        ASSERT_TRUE(skyenvmap) << c.map;
        EXPECT_EQ(c.decoded ? 1 : 0, cubemaploads - before) << c.map;
        if(!c.decoded) { EXPECT_EQ(was, skyenvmap) << c.map; }
        EXPECT_STREQ(c.sky, skyenvmap->name) << c.map;
        EXPECT_TRUE(skyenvmap->type & TEXFLAG_TRANSIENT) << c.map;
        EXPECT_EQ(min(1 << envmapsize, skyenvmap->xs), skyenvmap->w) << c.map;
        EXPECT_EQ(skyenvmap->id, lookupenvmap(ENVMAPID_SKY)) << c.map;
        EXPECT_EQ(c.hue, firstsidehue()) << c.map;
    }
    setvar("envmapsize", 7);

    // a GL restart drops every GL texture, then rebuilds the world
    cleanuptextures();
    EXPECT_FALSE(skyenvmap);
    reloadtextures();
    int before = cubemaploads;
    allchanged(true);
    ASSERT_TRUE(skyenvmap);
    EXPECT_EQ(1, cubemaploads - before);
    EXPECT_STREQ("packages/skies/day_*.jpg", skyenvmap->name);
    EXPECT_TRUE(glIsTexture(skyenvmap->id));
    EXPECT_EQ(dayhue, firstsidehue());
    clearenvmaps();
}

TEST(CubeMapGL, DriverWorkaroundDrawsAnInvisiblePointAndRestoresState)
{
    REQUIRE_GL();
    const char *pngs[6] = { "red", "lime", "blue", "yellow", "magenta", "cyan" };
    sideimages("ati", "png", pngs, 16);
    glViewport(0, 0, TESTW, TESTH);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(3, 4, 5);
    float proj[16], mv[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    uchar before[3], after[3];
    glReadPixels(TESTW / 2, TESTH / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, before);

    ati_cubemap_bug = 1;
    Texture *t = cubemapload("sky/ati");
    ati_cubemap_bug = 0;
    ASSERT_TRUE(t);
    glReadPixels(TESTW / 2, TESTH / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, after);
    loopk(3) EXPECT_EQ(before[k], after[k]);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    float proj2[16], mv2[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj2);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv2);
    loopi(16) { EXPECT_EQ(proj[i], proj2[i]); EXPECT_EQ(mv[i], mv2[i]); }
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
}

}

namespace {

// a face taken in air has the main view's fog; under water the water's at full strength
TEST(EnvMapGL, FaceFogFollowsTheMaterialAtThePoint)
{
    REQUIRE_GL();
    colouredroom();
    allchanged(false);
    ivec ro;
    int rs;
    cube &wet = lookupcube(64, 64, 64, 32, ro, rs);
    emptyfaces(wet);
    newcubeext(wet)->material = MAT_WATER;
    ASSERT_EQ(MAT_WATER, lookupmaterial(vec(80, 80, 80)) & MATF_VOLUME);
    struct fogcase { vec o; float start, end; vec colour; };
    const fogcase cases[] =
    {
        { vec(128, 128, 128), float((fog + 64) / 8), float(fog), vec(fogcolor.x, fogcolor.y, fogcolor.z).div(255) },
        { vec(80, 80, 80), 0, float(min(fog, max(waterfog * 4, 32))), vec(watercolor.x, watercolor.y, watercolor.z).div(255) },
    };
    physent *before = camera1;
    glViewport(0, 0, 32, 32);
    for(const fogcase &c : cases)
    {
        drawcubemap(32, c.o, 90, 0, cubemapsides[0]);
        float start, end, colour[4];
        getfogrange(start, end);
        glGetFloatv(GL_FOG_COLOR, colour);
        EXPECT_FLOAT_EQ(c.start, start);
        EXPECT_FLOAT_EQ(c.end, end);
        loopk(3) EXPECT_NEAR(c.colour[k], colour[k], 1e-6f);
        EXPECT_FALSE(envmapping);
        EXPECT_EQ(before, camera1);
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    }
    glViewport(0, 0, TESTW, TESTH);
    glEnable(GL_TEXTURE_2D);
}

}
