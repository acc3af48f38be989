// Texture upload and the table, DDS files and screenshots under real GL,
// checked against ImageMagick's reading of the same files.
#include "glwindow.h"

// Images made by convert go through textureload, newtexture, createtexture or gendds, and the
// result is read back from the GL by teximage or from the written file by readcmd. Lossless paths
// must match exactly, while compressed ones get a tolerance. The tests share one texture table and
// globals such as maxtexsize, texreduce and screenshotformat, which they set for a case and put
// back afterwards. Since the table is keyed by name, a test that wants a fresh upload needs a new
// file name, a command prefix or a reload.
static const char *CONVERT = "/usr/bin/convert";
static const char *NOTEXTURE = "packages/textures/notexture.png";
// The same image as NOTEXTURE, by its path in the source tree, for convert to open.
static const char *NOTEXTUREFILE = BRIM_SOURCE_DIR "/packages/textures/notexture.png";

// Reads one mip level of whatever texture is bound, so the caller has to bind first; readback
// below does both.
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
    // The path is normalised before the lookup, so a spelling with "./" finds the same record.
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
        // Each level 1 texel is the mean of a 2x2 block, rounded down: 10, 11, 11 and 11 sum to 43
        // and give 10. The file's pixels can stand in for level 0 because the two were just found
        // equal.
        loop(j, 2) loop(i, 2) sum += theirs[((2 * y + j) * 64 + 2 * x + i) * 3 + k];
        ASSERT_EQ(sum / 4, level1[(y * 32 + x) * 3 + k]);
    }
    GLint maxlevel = 0, lw = 0;
    // 64 halved six times is 1, so level 6 is the last.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &lw);
    EXPECT_EQ(1, lw) << "mipmaps go down to 1x1";
    (void)maxlevel;
}

TEST(Textures, SizesFollowLimitsAndPowerOfTwoRules)
{
    REQUIRE_GL();
    const char *npot = tmpfile("npot.png"), *large = tmpfile("large.png"), *wide = tmpfile("wide.png");
    ASSERT_TRUE(runcmd("%s -size 300x200 gradient:red-blue PNG24:%s && %s -size 1024x1024 xc:green PNG24:%s && %s -size 1024x512 -seed 3 plasma:fractal PNG24:%s",
                       CONVERT, npot, CONVERT, large, CONVERT, wide));
    struct Case { const char *name; bool mip; int maxsize, compress; int w, h; bool compressed; };
    // 300x200 goes to the nearest powers of two, 256x256, not down to 256x128. The size limit
    // applies to mipmapped textures only: large.png shrinks to 256 with mip and stays 1024
    // without. A texcompress of 1024 takes in an image whose longer side is exactly 1024, and 0
    // turns compression off.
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
        // Without the compression extension the GL can't store compressed levels, so the flag is
        // checked only when it is there.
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
    // The dxt5 case adds an alpha ramp from 0 at the left to 63/64 at the right, so its alpha
    // blocks carry varied data too.
    const Case cases[] = {
        { "dxt1.dds", "-alpha off -define dds:compression=dxt1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3 },
        { "dxt5.dds", "-alpha set -channel A -fx 'i/w' +channel -define dds:compression=dxt5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4 },
    };
    for(const Case &c : cases)
    {
        const char *file = tmpfile(c.name);
        ASSERT_TRUE(runcmd("%s -size 64x64 -seed 7 plasma:fractal %s -define dds:mipmaps=0 %s", CONVERT, c.args, file));
        Texture *t = textureload(file);
        ASSERT_NE(notexture, t) << c.name;
        EXPECT_TRUE(t->type & TEXFLAG_COMPRESSED);
        glBindTexture(GL_TEXTURE_2D, t->id);
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // The same S3TC format on the GL as in the file shows that the blocks weren't decoded to
        // plain pixels for the upload.
        EXPECT_EQ(GLint(c.format), format) << c.name;
        vector<uchar> ours, theirs;
        int w, h;
        // glGetTexImage makes the GL decode the blocks, which gives pixels to compare with
        // ImageMagick's decoding.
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
    // An empty out asks gendds to derive the name from the source, gen.png becoming gen.dds.
    char in[MAXSTRLEN], out[MAXSTRLEN] = "";
    copystring(in, src);
    gendds(in, out);
    const char *dds = tmpfile("gen.dds");
    ImageData d;
    ASSERT_TRUE(loaddds(dds, d));
    EXPECT_EQ(64, d.w);
    EXPECT_EQ(32, d.h);
    // 64x32 halves down to 1x1 with widths 64, 32, 16, 8, 4, 2 and 1, which makes 7 levels.
    EXPECT_EQ(7, d.levels);
    EXPECT_EQ(GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), d.compressed);
    vector<uchar> hdr;
    // A DDS file starts with a 4 byte magic and a 124 byte header.
    readcmd(hdr, "head -c 128 %s", dds);
    ASSERT_EQ(128, hdr.length());
    uint linearsize;
    // The linear size lies 16 bytes into the header, after the size, flags, height and width, and
    // the header itself starts after the 4 byte magic.
    memcpy(&linearsize, &hdr[4 + 16], 4);
    // DXT1 packs 4x4 pixels into 8 bytes, so 64x32 is 16 * 8 blocks, or 1024 bytes.
    EXPECT_EQ(16u * 8 * 8, linearsize) << "the top level's size";
    vector<uchar> theirs, ours;
    readcmd(theirs, "%s %s -depth 8 rgb:-", CONVERT, dds);
    readcmd(ours, "%s %s -depth 8 rgb:-", CONVERT, src);
    EXPECT_LE(maxdiff(ours, theirs), 16) << "DXT1 keeps the picture";
    // ImageMagick decodes our file as the GL decodes the texture it came from
    Texture *t = textureload("<compress>gen.png");
    ASSERT_NE(notexture, t);
    vector<uchar> gl;
    int w, h;
    glBindTexture(GL_TEXTURE_2D, t->id);
    teximage(0, GL_RGB, 3, gl, w, h);
    EXPECT_LE(maxdiff(gl, theirs), 8) << "block decoders may round differently";
}

// The whole path: a window, the fallback texture through textureload, and a
// screenshot that ImageMagick reads back.
TEST(Screenshot, ShowsTheFallbackTexture)
{
    REQUIRE_GL();
    Texture *t = textureload(NOTEXTURE);
    ASSERT_EQ(notexture, t);
    glViewport(0, 0, TESTW, TESTH);
    // One unit is one pixel here, so the 64x64 quad below puts each texel on exactly one pixel.
    // Together with the nearest filters this lets the screenshot be compared with a tolerance of
    // 0.
    glMatrixMode(GL_PROJECTION); glLoadIdentity(); glOrtho(0, TESTW, 0, TESTH, -1, 1);
    glMatrixMode(GL_MODELVIEW); glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Texels are multiplied by the current colour, so anything but white would tint the picture.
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
    // screenshotdir is a plain char pointer, so it is aimed at this local array only for the call
    // and put back before the array goes out of scope.
    char dir[MAXSTRLEN] = "shots";
    char *olddir = screenshotdir;
    screenshotdir = dir;
    char name[MAXSTRLEN] = "shot.PNG";
    screenshot(name);
    screenshotdir = olddir;
    // Swapped only after the screenshot, since the back buffer's contents are undefined after a
    // swap.
    SDL_GL_SwapBuffers();

    formatfixedstring(file)("%s/shot.PNG", dir);
    ASSERT_TRUE(runcmd("pngcheck -q %s >/dev/null", file));
    vector<uchar> shot, tex;
    // The quad was drawn in the window's top left corner, which is where the crop starts; an image
    // written upside down would show blue there.
    readcmd(shot, "%s %s -crop 64x64+0+0 +repage -depth 8 rgb:-", CONVERT, file);
    readcmd(tex, "%s %s -depth 8 rgb:-", CONVERT, NOTEXTUREFILE);
    EXPECT_EQ(0, maxdiff(shot, tex));
    vector<uchar> corner;
    // The bottom right pixel lies outside the quad and must show the blue clear colour, so the
    // file covers the whole window.
    readcmd(corner, "%s %s -crop 1x1+%d+%d -depth 8 rgb:-", CONVERT, file, TESTW - 1, TESTH - 1);
    ASSERT_EQ(3, corner.length());
    EXPECT_EQ(0, corner[0]); EXPECT_EQ(0, corner[1]); EXPECT_EQ(255, corner[2]);
}

// Gives 0 for a level the bound texture doesn't have, which the tests use to find the end of a mip
// chain.
static GLint levelwidth(GLint level) { GLint w = 0; glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w); return w; }

// A DDS image of the given size with a full mip chain of distinct bytes.
static void makedds(ImageData &d, int size)
{
    int levels = 1;
    // Counts the halvings down to 1: 1024 takes 10, which with the top level makes 11. size has to
    // be a power of two for the chain to halve evenly.
    for(int s = size; s > 1; s >>= 1) levels++;
    d.setdata(NULL, size, size, 8, levels, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    loopi(d.calcsize()) d.data[i] = uchar(i * 131 + (i >> 9));
}

TEST(Textures, ReductionSkipsCompressedLevelsAndSparesFileTextures)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasTC);
    int oldmax = maxtexsize;
    // With no size limit, texreduce alone decides how many levels are dropped.
    maxtexsize = 0;
    texreduce = 2;
    ImageData d;
    makedds(d, 1024);
    ASSERT_EQ(11, d.levels);
    Texture *t = newtexture(NULL, "reduced.dds", d, 0, true, true);
    glBindTexture(GL_TEXTURE_2D, t->id);
    // texreduce 2 skips two levels, 1024 and 512, so 256 becomes the GL's level 0.
    EXPECT_EQ(256, levelwidth(0));
    EXPECT_EQ(1, levelwidth(8));
    EXPECT_EQ(0, levelwidth(9)) << "levels 2 to 10 become 0 to 8";
    // level 0 on the GL holds the bytes of the file's level 2
    int skip = (1024 / 4) * (1024 / 4) * 8 + (512 / 4) * (512 / 4) * 8, size = (256 / 4) * (256 / 4) * 8;
    vector<uchar> got;
    got.pad(size);
    // Returns the stored blocks undecoded, so they can be compared with the source byte for byte.
    glGetCompressedTexImage_(GL_TEXTURE_2D, 0, got.getbuf());
    EXPECT_EQ(0, memcmp(got.getbuf(), d.data + skip, size));

    texreduce = 1;
    const char *file = tmpfile("reduce512.png");
    ASSERT_TRUE(runcmd("%s -size 512x512 xc:teal PNG24:%s", CONVERT, file));
    t = textureload(file);
    glBindTexture(GL_TEXTURE_2D, t->id);
    EXPECT_EQ(512, levelwidth(0)) << "textureload never reduces";
    texreduce = 0;
    maxtexsize = oldmax;
}

static void readback(GLuint id, GLint level, GLenum format, int bpp, vector<uchar> &out)
{
    int w, h;
    glBindTexture(GL_TEXTURE_2D, id);
    teximage(level, format, bpp, out, w, h);
}

TEST(Textures, UploadHonoursPitchAndMakesOwnMipmaps)
{
    REQUIRE_GL();
    // rows of 15 bytes stored 16 apart go through the row length, 17 apart through a copy
    const int pitches[] = { 15, 16, 17, 24 };
    for(int pitch : pitches)
    {
        vector<uchar> src, got, expect;
        // The padding after each row is filled as well, so a wrong stride would bring those bytes
        // into the picture.
        loopi(pitch * 3) src.add(uchar(i * 7 + pitch));
        // Only the first 15 bytes of each stored row belong to the image.
        loop(y, 3) expect.put(&src[y * pitch], 15);
        GLuint id;
        glGenTextures(1, &id);
        createtexture(id, 5, 3, src.getbuf(), 0, TEXFILTER_LINEAR, GL_RGB, GL_TEXTURE_2D, 0, 0, pitch, false);
        readback(id, 0, GL_RGB, 3, got);
        EXPECT_EQ(0, maxdiff(expect, got)) << "pitch " << pitch;
        glDeleteTextures(1, &id);
    }
    // Starts at -1 so that a query that writes nothing isn't taken for a row length of 0. A value
    // left set would skew later uploads.
    GLint rowlength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowlength);
    EXPECT_EQ(0, rowlength) << "the row length is reset after the upload";

    // a 4x1 image's own mipmaps are 2x1 and 1x1 averages
    const uchar line[4] = { 0, 100, 200, 44 };
    GLuint id;
    glGenTextures(1, &id);
    createtexture(id, 4, 1, (void *)line, 0, TEXFILTER_MIPMAP, GL_LUMINANCE);
    glBindTexture(GL_TEXTURE_2D, id);
    EXPECT_EQ(2, levelwidth(1));
    EXPECT_EQ(1, levelwidth(2));
    EXPECT_EQ(0, levelwidth(3));
    vector<uchar> l1, l2;
    readback(id, 1, GL_LUMINANCE, 1, l1);
    readback(id, 2, GL_LUMINANCE, 1, l2);
    ASSERT_EQ(2, l1.length());
    // With a single row only neighbours across are averaged: (0 + 100) / 2 = 50, (200 + 44) / 2 =
    // 122, and then (50 + 122) / 2 = 86 at level 2.
    EXPECT_EQ(50, l1[0]);
    EXPECT_EQ(122, l1[1]);
    ASSERT_EQ(1, l2.length());
    EXPECT_EQ(86, l2[0]);
    glDeleteTextures(1, &id);
}

TEST(Textures, ReloadAfterResetAndByCommand)
{
    REQUIRE_GL();
    const char *file = tmpfile("reload.png");
    ASSERT_TRUE(runcmd("%s -size 8x8 xc:red PNG24:%s", CONVERT, file));
    Texture *t = textureload(file);
    ASSERT_NE(notexture, t);
    ImageData img(4, 4, 3);
    memset(img.data, 9, 4 * 4 * 3);
    // The last argument marks the record as transient: it has no file to be read from again, so it
    // can't be reloaded.
    Texture *transient = newtexture(NULL, "transient-slot-texture", img, 0, true, false, true);
    ASSERT_TRUE(textures.access("transient-slot-texture"));

    char name[MAXSTRLEN];
    copystring(name, "transient-slot-texture");
    reloadtex(name);
    // conlines[0] is the newest console line, so each message is checked before another call can
    // print.
    EXPECT_STREQ("can't reload transient texture transient-slot-texture", conlines[0].line);
    copystring(name, "never/loaded.png");
    reloadtex(name);
    EXPECT_STREQ("texture never/loaded.png is not loaded", conlines[0].line);

    // a GL reset drops transient records and brings the others back from their files
    cleanuptextures();
    // Records with a file stay in the table with id 0 until reloadtextures gives them a new GL
    // texture, which is why t can still be used here.
    EXPECT_EQ(0u, t->id);
    EXPECT_EQ(0u, notexture->id);
    EXPECT_FALSE(textures.access("transient-slot-texture"));
    (void)transient;
    reloadtextures();
    ASSERT_NE(0u, t->id);
    ASSERT_NE(0u, notexture->id);
    // Code that holds a Texture pointer across a GL reset relies on the record keeping its
    // address.
    EXPECT_EQ(t, textureload(file)) << "the record stays where it was";
    vector<uchar> got, theirs;
    readback(t->id, 0, GL_RGB, 3, got);
    readcmd(theirs, "%s %s -depth 8 rgb:-", CONVERT, file);
    EXPECT_EQ(0, maxdiff(got, theirs));

    // the command reads the changed file; a failed reload keeps the old texture
    ASSERT_TRUE(runcmd("%s -size 8x8 xc:lime PNG24:%s", CONVERT, file));
    copystring(name, file);
    reloadtex(name);
    readback(t->id, 0, GL_RGB, 3, got);
    readcmd(theirs, "%s %s -depth 8 rgb:-", CONVERT, file);
    EXPECT_EQ(0, maxdiff(got, theirs));
    GLuint id = t->id;
    // With the file gone the reload has to fail, and the texture from the last good load must
    // stay.
    unlink(file);
    reloadtex(name);
    formatfixedstring(failed)("failed to reload texture %s", file);
    EXPECT_STREQ(failed, conlines[0].line);
    EXPECT_EQ(id, t->id);
    // An unchanged id isn't enough: the GL texture behind it could have been deleted while the
    // record kept its number.
    EXPECT_TRUE(glIsTexture(t->id));
}

TEST(Textures, GenddsReloadsAChangedSourceAndNamesItsOutput)
{
    REQUIRE_GL();
    ASSERT_TRUE(hasTC);
    const char *src = tmpfile("nodot");
    ASSERT_TRUE(runcmd("%s -size 16x16 xc:red PNG24:%s", CONVERT, src));
    char in[MAXSTRLEN], out[MAXSTRLEN] = "";
    copystring(in, src);
    gendds(in, out);
    // A source without an extension has nothing to replace, so .dds is added to the whole name.
    EXPECT_STREQ("wrote DDS file nodot.dds", conlines[0].line);
    vector<uchar> red, lime;
    // The first pixel is enough for an image of one colour, and the bounds leave room for DXT1's
    // loss.
    readcmd(red, "%s nodot.dds -depth 8 rgb:- | head -c 3", CONVERT);
    ASSERT_EQ(3, red.length());
    EXPECT_GT(red[0], 240);

    // the second run compresses the file as it is now, not the table's old copy
    ASSERT_TRUE(runcmd("%s -size 16x16 xc:lime PNG24:%s", CONVERT, src));
    copystring(out, "other.dds");
    gendds(in, out);
    readcmd(lime, "%s other.dds -depth 8 rgb:- | head -c 3", CONVERT);
    ASSERT_EQ(3, lime.length());
    // Red would still be high if the old picture had been compressed again.
    EXPECT_LT(lime[0], 16);
    EXPECT_GT(lime[1], 240);
}

TEST(Screenshot, NamesPickTheFormat)
{
    REQUIRE_GL();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    struct Case { const char *name; int format; const char *file, *magick; };
    // Built in advance from totalmillis, so it matches the name screenshot picks as long as that
    // clock stands still during the test.
    formatfixedstring(automatic)("screenshot_%d.png", totalmillis);
    // A known extension wins over screenshotformat, whatever its case: shot.PNG is a PNG although
    // TGA is set. .jpg isn't one of them, so the name is kept and .tga added. A name without an
    // extension gets that of the format, and an empty one is made from the time.
    const Case cases[] = {
        { "shot.PNG", IMAGEFMT_TGA, "shot.PNG", "PNG" },
        { "shot.jpg", IMAGEFMT_TGA, "shot.jpg.tga", "TGA" },
        { "plain", IMAGEFMT_BMP, "plain.bmp", "BMP3" },
        { "", IMAGEFMT_PNG, automatic, "PNG" },
    };
    int oldformat = screenshotformat;
    for(const Case &c : cases)
    {
        screenshotformat = c.format;
        char name[MAXSTRLEN];
        copystring(name, c.name);
        screenshot(name);
        vector<uchar> fmt, px;
        readcmd(fmt, "/usr/bin/identify -format %%m '%s' 2>/dev/null", c.file);
        // The command's output has no terminating zero, which the string comparison needs. If
        // identify fails, this leaves an empty string.
        fmt.add(0);
        EXPECT_STREQ(c.magick, (const char *)fmt.getbuf()) << c.file;
        readcmd(px, "%s '%s' -crop 1x1+5+5 -depth 8 rgb:-", CONVERT, c.file);
        ASSERT_EQ(3, px.length()) << c.file;
        EXPECT_EQ(255, px[0]); EXPECT_EQ(0, px[1]); EXPECT_EQ(0, px[2]);
    }
    screenshotformat = oldformat;
    // All four screenshots read the same cleared back buffer, so the swap waits until after the
    // loop.
    SDL_GL_SwapBuffers();
}
