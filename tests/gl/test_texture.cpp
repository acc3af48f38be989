// Texture upload and the table, DDS files and screenshots under real GL,
// checked against ImageMagick's reading of the same files.
#include "glwindow.h"

static const char *CONVERT = "/usr/bin/convert";
static const char *NOTEXTURE = "packages/textures/notexture.png";
static const char *NOTEXTUREFILE = BRIM_SOURCE_DIR "/packages/textures/notexture.png";

static void teximage(GLint level, GLenum format, int bpp, vector<uchar> &out, int &w, int &h)
{
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    out.setsize(0);
    out.pad(w * h * bpp);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.getbuf());
}

TEST(Textures, TableSharesRecordsAndFallsBack)
{
    REQUIRE_GL();
    ASSERT_TRUE(notexture);
    EXPECT_NE(0u, notexture->id);
    EXPECT_EQ(notexture, textureload(NOTEXTURE));
    EXPECT_EQ(notexture, textureload("packages/./textures/notexture.png"));
    EXPECT_EQ(notexture, textureload("packages/textures/missing.png", 0, true, false));
    EXPECT_FALSE(settexture("packages/textures/missing.png"));
    Texture *t = textureload("<mad:1>packages/textures/notexture.png");
    EXPECT_NE(notexture, t) << "commands make their own record";
    EXPECT_STREQ("<mad:1>packages/textures/notexture.png", t->name);
}

TEST(Textures, UploadReadsBackWithMipmaps)
{
    REQUIRE_GL();
    glBindTexture(GL_TEXTURE_2D, notexture->id);
    vector<uchar> level0, level1, theirs;
    int w = 0, h = 0;
    teximage(0, GL_RGB, 3, level0, w, h);
    EXPECT_EQ(64, w);
    EXPECT_EQ(64, h);
    readcmd(theirs, "%s %s -depth 8 rgb:-", CONVERT, NOTEXTUREFILE);
    EXPECT_EQ(0, maxdiff(level0, theirs));
    teximage(1, GL_RGB, 3, level1, w, h);
    ASSERT_EQ(32, w);
    loop(y, 32) loop(x, 32) loopk(3)
    {
        int sum = 0;
        loop(j, 2) loop(i, 2) sum += theirs[((2 * y + j) * 64 + 2 * x + i) * 3 + k];
        ASSERT_EQ(sum / 4, level1[(y * 32 + x) * 3 + k]);
    }
    GLint maxlevel = 0, lw = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &lw);
    EXPECT_EQ(1, lw) << "mipmaps go down to 1x1";
    (void)maxlevel;
}

TEST(Textures, SizesFollowLimitsAndPowerOfTwoRules)
{
    REQUIRE_GL();
    const char *npot = tmpfile("npot.png"), *large = tmpfile("large.png"), *wide = tmpfile("wide.png");
    ASSERT_TRUE(runcmd("%s -size 300x200 gradient:red-blue PNG24:%s && %s -size 1024x1024 xc:green PNG24:%s && %s -size 1024x512 plasma:fractal -seed 3 PNG24:%s",
                       CONVERT, npot, CONVERT, large, CONVERT, wide));
    struct Case { const char *name; bool mip; int maxsize, compress; int w, h; bool compressed; };
    const Case cases[] = {
        { npot, true, 0, 0, 256, 256, false },
        { large, true, 256, 0, 256, 256, false },
        { large, false, 256, 0, 1024, 1024, false },
        { wide, true, 0, 1024, 1024, 512, true },
        { wide, true, 0, 0, 1024, 512, false },
    };
    int oldmax = maxtexsize, oldcompress = texcompress;
    int n = 0;
    for(const Case &c : cases)
    {
        maxtexsize = c.maxsize;
        texcompress = c.compress;
        // a different command prefix per case keeps the records apart
        fixedstring name;
        formatstring(name, "<offset:%d>%s", n++, c.name);
        Texture *t = textureload(name, 0, c.mip);
        ASSERT_NE(notexture, t) << name;
        glBindTexture(GL_TEXTURE_2D, t->id);
        GLint w = 0, h = 0, compressed = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        EXPECT_EQ(c.w, w) << name;
        EXPECT_EQ(c.h, h) << name;
        if(hasTC) { EXPECT_EQ(c.compressed, compressed != 0) << name; }
    }
    maxtexsize = oldmax;
    texcompress = oldcompress;
}

TEST(Textures, ImageMagickDdsFilesUploadWithTheirPixels)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasTC);
    struct Case { const char *name, *args; GLenum format; int bpp; };
    const Case cases[] = {
        { "dxt1.dds", "-alpha off -define dds:compression=dxt1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3 },
        { "dxt5.dds", "-alpha set -channel A -fx 'i/w' +channel -define dds:compression=dxt5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4 },
    };
    for(const Case &c : cases)
    {
        const char *file = tmpfile(c.name);
        ASSERT_TRUE(runcmd("%s -size 64x64 plasma:fractal -seed 7 %s -define dds:mipmaps=0 %s", CONVERT, c.args, file));
        Texture *t = textureload(file);
        ASSERT_NE(notexture, t) << c.name;
        EXPECT_TRUE(t->type & TEXFLAG_COMPRESSED);
        glBindTexture(GL_TEXTURE_2D, t->id);
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(GLint(c.format), format) << c.name;
        vector<uchar> ours, theirs;
        int w, h;
        teximage(0, c.bpp == 4 ? GL_RGBA : GL_RGB, c.bpp, ours, w, h);
        readcmd(theirs, "%s %s -depth 8 %s:-", CONVERT, file, magickmap(c.bpp));
        EXPECT_LE(maxdiff(ours, theirs), 8) << c.name << ": block decoders may round differently";
    }
}

TEST(Textures, GenddsWritesFilesOthersRead)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasTC);
    const char *src = tmpfile("gen.png");
    ASSERT_TRUE(runcmd("%s -size 64x32 gradient:red-yellow -alpha off PNG24:%s", CONVERT, src));
    char in[MAXSTRLEN], out[MAXSTRLEN] = "";
    copystring(in, src);
    gendds(in, out);
    const char *dds = tmpfile("gen.dds");
    ImageData d;
    ASSERT_TRUE(loaddds(dds, d));
    EXPECT_EQ(64, d.w);
    EXPECT_EQ(32, d.h);
    EXPECT_EQ(7, d.levels);
    EXPECT_EQ(GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), d.compressed);
    vector<uchar> hdr;
    readcmd(hdr, "head -c 128 %s", dds);
    ASSERT_EQ(128, hdr.length());
    uint linearsize;
    memcpy(&linearsize, &hdr[4 + 16], 4);
    EXPECT_EQ(16u * 8 * 8, linearsize) << "the top level's size";
    vector<uchar> theirs, ours;
    readcmd(theirs, "%s %s -depth 8 rgb:-", CONVERT, dds);
    readcmd(ours, "%s %s -depth 8 rgb:-", CONVERT, src);
    EXPECT_LE(maxdiff(ours, theirs), 16) << "DXT1 keeps the picture";
}

// The whole path: a window, the fallback texture through textureload, and a
// screenshot that ImageMagick reads back.
TEST(Screenshot, ShowsTheFallbackTexture)
{
    REQUIRE_GL();
    Texture *t = textureload(NOTEXTURE);
    ASSERT_EQ(notexture, t);
    glViewport(0, 0, TESTW, TESTH);
    glMatrixMode(GL_PROJECTION); glLoadIdentity(); glOrtho(0, TESTW, 0, TESTH, -1, 1);
    glMatrixMode(GL_MODELVIEW); glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glColor3f(1, 1, 1);
    // texture row 0 at the top of the window
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1); glVertex2f(0, TESTH - 64);
    glTexCoord2f(1, 1); glVertex2f(64, TESTH - 64);
    glTexCoord2f(1, 0); glVertex2f(64, TESTH);
    glTexCoord2f(0, 0); glVertex2f(0, TESTH);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glFinish();

    tmpdir();
    char dir[MAXSTRLEN] = "shots";
    char *olddir = screenshotdir;
    screenshotdir = dir;
    char name[MAXSTRLEN] = "shot.PNG";
    screenshot(name);
    screenshotdir = olddir;
    SDL_GL_SwapBuffers();

    formatfixedstring(file)("%s/shot.PNG", dir);
    ASSERT_TRUE(runcmd("pngcheck -q %s >/dev/null", file));
    vector<uchar> shot, tex;
    readcmd(shot, "%s %s -crop 64x64+0+0 +repage -depth 8 rgb:-", CONVERT, file);
    readcmd(tex, "%s %s -depth 8 rgb:-", CONVERT, NOTEXTUREFILE);
    EXPECT_EQ(0, maxdiff(shot, tex));
    vector<uchar> corner;
    readcmd(corner, "%s %s -crop 1x1+%d+%d -depth 8 rgb:-", CONVERT, file, TESTW - 1, TESTH - 1);
    ASSERT_EQ(3, corner.length());
    EXPECT_EQ(0, corner[0]); EXPECT_EQ(0, corner[1]); EXPECT_EQ(255, corner[2]);
}
