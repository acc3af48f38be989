// Images: loading, pixel commands, resampling, writers and DDS parsing,
// checked against ImageMagick and brute-force computations.
#include "../imagetools.h"
#include "scratchdir.h"
#include <zlib.h>
#include <SDL_image.h>

static const char *CONVERT = "/usr/bin/convert";

// A small non-square RGBA image with distinct pixels, so flips and transposes show.
static const char *sourceimage()
{
    // made again when a test has moved to another scratch directory since; a
    // name of its own, which no other test writes in the shared scratch directory
    const char *name = tmpfile("loadsource.png");
    if(access(name, R_OK))
    {
        // An fx value runs from 0 to 1, so red in column 3 is 3/7, about 109 of 255. Alpha goes
        // from 0.5 to 0.5 + 6/14, about 0.93: no pixel is fully clear or opaque, so a lost alpha
        // channel shows.
        runcmd("%s -size 7x5 xc: -channel R -fx 'i/w' -channel G -fx 'j/h' -channel B -fx '((i*3+j*5)%%7)/7' "
               "-channel A -fx '0.5+i/w/2' +channel -depth 8 PNG32:%s", CONVERT, name);
    }
    return name;
}

// ImageMagick decodes the file, applies ops and writes raw 8-bit samples in the channel order that
// magickmap gives for bpp, ready to be compared byte by byte with what packed makes of an
// ImageData.
static void magickpixels(vector<uchar> &out, const char *file, const char *ops, int bpp)
{
    readcmd(out, "%s %s %s -depth 8 %s:-", CONVERT, file, ops, magickmap(bpp));
}

// args ends in a format prefix such as PNG24:, which must stand directly before the output name;
// hence the commands join the two without a space. bpp is the channel count texturedata must give,
// and tolerance the largest difference allowed in a sample: 2 for the lossy JPEG, 1 where 16 bits
// are cut to 8.
struct LoadCase { const char *name, *args; int bpp, tolerance; };
static const LoadCase loadcases[] = {
    { "grey.png", "-colorspace Gray -type Grayscale -depth 8 PNG:", 1, 0 },
    { "greyalpha.png", "-colorspace Gray -type GrayscaleAlpha -depth 8 PNG:", 4, 0 },
    { "palette.png", "-alpha off -type Palette PNG8:", 3, 0 },
    { "rgb.png", "-alpha off PNG24:", 3, 0 },
    { "rgba.png", "PNG32:", 4, 0 },
    { "photo.jpg", "-alpha off -quality 95 JPEG:", 3, 2 },
    { "deep.png", "-alpha off -depth 16 PNG48:", 3, 1 },
    // this ImageMagick stores rows top first under a bottom-left origin unless told the origin
    { "rgb.tga", "-alpha off -compress None -orient TopLeft TGA:", 3, 0 },
    { "rgba.tga", "-compress RLE -orient TopLeft TGA:", 4, 0 },
    { "rgb.bmp", "-alpha off BMP3:", 3, 0 },
};

TEST(ImageLoad, EveryKindMatchesImageMagick)
{
    for(const LoadCase &c : loadcases)
    {
        // the whole path: the file search looks in the home and package directories before the working one
        fixedstring file;
        formatstring(file, "%s/%s", tmpdir(), c.name);
        ASSERT_TRUE(runcmd("%s %s %s%s", CONVERT, sourceimage(), c.args, file)) << c.name;
        ImageData d;
        ASSERT_TRUE(texturedata(d, file, NULL, false)) << c.name;
        EXPECT_EQ(7, d.w) << c.name;
        EXPECT_EQ(5, d.h) << c.name;
        // Asserted before the pixels are compared, because the channel count also picks the layout
        // ImageMagick writes; with a wrong one the two buffers would not line up.
        ASSERT_EQ(c.bpp, d.bpp) << c.name;
        vector<uchar> ours, theirs;
        packed(d, ours);
        magickpixels(theirs, file, "", d.bpp);
        EXPECT_LE(maxdiff(ours, theirs), c.tolerance) << c.name;
    }
}

// cmd goes in front of the file name for texturedata, and magick holds the operators that should
// give the same picture. An offset wraps: 9 columns on a 7 wide image are a roll of 2. rgbsource
// picks the copy without alpha, since grey keeps an alpha channel and would then give two channels
// instead of one.
struct CommandCase { const char *cmd, *magick; bool rgbsource; };
static const CommandCase commandcases[] = {
    { "<rotate:1>", "-rotate 90", false },
    { "<rotate:2>", "-rotate 180", false },
    { "<rotate:3>", "-rotate 270", false },
    { "<rotate:4>", "-flop", false },
    { "<rotate:5>", "-flip", false },
    { "<r:1>", "-rotate 90", false },
    { "<reorient:0,0,1>", "-transpose", false },
    { "<reorient:1,1,1>", "-transverse", false },
    { "<rotate:1><rotate:4>", "-rotate 90 -flop", false },
    { "<offset:9,2>", "-roll +2+2", false },
    { "<mad:2>", "-channel RGB -evaluate multiply 2 +channel", false },
    { "<dup:0,2>", "-channel B -fx r +channel", false },
    { "<mix:2,1,0>", "-alpha off -separate -swap 0,2 -combine", false },
    { "<grey>", "-channel R -separate", true },
};

TEST(PixelCommands, MatchImageMagick)
{
    const char *rgbfile = tmpfile("cmdsrc.png");
    ASSERT_TRUE(runcmd("%s %s -alpha off PNG24:%s", CONVERT, sourceimage(), rgbfile));
    for(const CommandCase &c : commandcases)
    {
        const char *file = c.rgbsource ? rgbfile : sourceimage();
        fixedstring name;
        formatstring(name, "%s%s", c.cmd, file);
        ImageData d;
        ASSERT_TRUE(texturedata(d, name, NULL, false)) << c.cmd;
        vector<uchar> ours, theirs;
        packed(d, ours);
        magickpixels(theirs, file, c.magick, d.bpp);
        // No tolerance is needed: the cases move, copy or double whole samples, so nothing is
        // rounded.
        EXPECT_EQ(0, maxdiff(ours, theirs)) << c.cmd;
    }
}

// Fills an image from a function of column, row and channel. Rows are reached through d.pitch,
// which may be larger than w * bpp.
static void makeimage(ImageData &d, int w, int h, int bpp, uchar (*fn)(int x, int y, int c))
{
    d.setdata(NULL, w, h, bpp);
    loop(y, h) loop(x, w) loopk(bpp) d.data[y * d.pitch + x * bpp + k] = fn(x, y, k);
}

// Differs between columns, rows and channels, so a swapped axis or channel shows. The sum wraps to
// a byte: (2, 1, 1) gives 14 + 13 + 50 = 77, and 77 ^ 2 is 79.
static uchar pattern(int x, int y, int c) { return uchar((x * 7 + y * 13 + c * 50) ^ (x * y)); }
static uchar flat(int, int, int c) { return uchar(c == 3 ? 77 : 128); }

TEST(PixelCommands, EdgeCases)
{
    ImageData d;
    makeimage(d, 4, 4, 4, pattern);
    float zero[3] = { 0, 0, 0 };
    // Scaling by zero and adding zero blackens the colours, while the fourth channel has to keep
    // its pattern.
    texmad(d, zero, zero);
    // Pixel i is at column i % 4 and row i / 4. Indexing by i * 4 relies on rows of 16 bytes
    // without padding.
    loopi(16) { EXPECT_EQ(0, d.data[i * 4]); EXPECT_EQ(pattern(i % 4, i / 4, 3), d.data[i * 4 + 3]); }

    makeimage(d, 4, 4, 3, pattern);
    vector<uchar> before, after;
    packed(d, before);
    // Channels of a three-channel image run from 0 to 2, so 5, 3 and -1 name none. A mix that took
    // its valid first channel alone would also change bpp, which is why that is checked below.
    texmix(d, 0, 5, -1, -1);
    texdup(d, 0, 3);
    texdup(d, -1, 1);
    packed(d, after);
    EXPECT_EQ(0, maxdiff(before, after)) << "out-of-range channels change nothing";
    EXPECT_EQ(3, d.bpp);

    makeimage(d, 8, 8, 1, flat);
    // An even surface has no slope, so its normal is (0, 0, 1). Stored on a scale of 0 to 255, a 0
    // is 127.5 cut to 127 and a 1 is 255.
    texnormal(d, 0);
    ASSERT_EQ(3, d.bpp);
    EXPECT_EQ(127, d.data[0]); EXPECT_EQ(127, d.data[1]); EXPECT_EQ(255, d.data[2]);

    makeimage(d, 256, 4, 3, pattern);
    ImageData o;
    makeimage(o, 256, 4, 3, pattern);
    texoffset(o, 300, 0);
    EXPECT_EQ(0, memcmp(&o.data[44 * 3], d.data, 3)) << "300 wraps to 44";

    makeimage(d, 4, 4, 3, pattern);
    ImageData n;
    makeimage(n, 4, 4, 3, pattern);
    // After the flip column 0 holds the old column 3, and red, the normal's x, must point the
    // other way: pattern(3, 0, 0) is 21, so 234 is wanted.
    texreorient(n, true, false, false, TEXTYPE_NORMAL);
    EXPECT_EQ(255 - d.data[3 * 3], n.data[0]) << "flipped normal maps invert x";
}

TEST(TextureNames, CommandsAndFailures)
{
    const char *big = tmpfile("big.png"), *big2 = tmpfile("big2.png"), *small = tmpfile("small.png"), *wide = tmpfile("wide.png");
    ASSERT_TRUE(runcmd("%s -size 256x256 xc:red PNG24:%s && %s -size 32x32 xc:red PNG24:%s && %s -size 4097x16 xc:red PNG24:%s && %s -size 256x128 xc:red PNG24:%s",
                       CONVERT, big, CONVERT, small, CONVERT, wide, CONVERT, big2));
    // ok is what texturedata returns and empty says whether it leaves no pixels; the two are
    // separate, since the n and stub commands succeed without any. w and h count only when there
    // are pixels. A plain thumbnail shrinks 256 to 64 but leaves 32 alone, and thumbnail:100 makes
    // 256x128 square.
    struct Case { const char *cmd, *file; bool ok; int w, h; bool empty; };
    const Case cases[] = {
        { "<thumbnail>", big, true, 64, 64, false },
        { "<thumbnail>", small, true, 32, 32, false },
        { "<thumbnail:100>", big2, true, 100, 100, false },
        { "<t:16,8>", big, true, 16, 8, false },
        { "", wide, false, 0, 0, true },
        { "<n>", big, true, 0, 0, true },
        { "<stub>", big, true, 0, 0, true },
        { "<stub>", tmpfile("missing.png"), false, 0, 0, true },
        { "<noff", big, false, 0, 0, true },
        { "", tmpfile("missing.png"), false, 0, 0, true },
        { "", tmpfile("missing.dds"), false, 0, 0, true },
    };
    // The expected results are those of the fixed-function path, so the test stops if another one
    // is in use.
    ASSERT_EQ(RENDERPATH_FIXEDFUNCTION, renderpath);
    for(const Case &c : cases)
    {
        fixedstring name;
        formatstring(name, "%s%s", c.cmd, c.file);
        ImageData d;
        EXPECT_EQ(c.ok, texturedata(d, name, NULL, false)) << name;
        EXPECT_EQ(c.empty, d.data == NULL) << name;
        if(!c.empty) { EXPECT_EQ(c.w, d.w) << name; EXPECT_EQ(c.h, d.h) << name; }
    }
}

// Decoders that ignore a short read must still stop on a cut file; an alarm
// turns a decoder going round for ever into a failure.
TEST(ImageLoad, CutFilesEnd)
{
    struct Case { const char *file, *args; };
    const Case cases[] = {
        { "cut.png", "PNG24:" }, { "cut.jpg", "JPEG:" }, { "cut.bmp", "BMP3:" }, { "cut.tga", "-orient TopLeft TGA:" },
    };
    for(const Case &c : cases)
    {
        const char *file = tmpfile(c.file);
        ASSERT_TRUE(runcmd("%s %s %s%s", CONVERT, sourceimage(), c.args, file)) << c.file;
        vector<uchar> whole;
        // The whole file is kept in memory because each round below overwrites it on disk with a
        // shorter piece.
        readcmd(whole, "cat %s", file);
        // Cuts fall after 1, 8, 15 bytes and so on, short of the full length, so that they land in
        // headers as well as in pixel data.
        for(int cut = 1; cut < whole.length(); cut += 7)
        {
            FILE *f = fopen(file, "wb");
            ASSERT_TRUE(f);
            fwrite(whole.getbuf(), 1, cut, f);
            fclose(f);
            alarm(20);
            ImageData d;
            // The result is not checked: a cut file may give a partial image or be refused, and
            // both are fine as long as the call returns.
            texturedata(d, file, NULL, false);
            // Cancels the pending signal, which would otherwise end the process during a later
            // round or test.
            alarm(0);
        }
    }
}

// Files whose pixels are narrower than a byte come out a byte or more each
// or are refused, so no row of the image runs past its surface: a 4-bit grey
// file that declares a full palette, and a file the fuzzer found whose bit
// count SDL_image reads as one bit without a palette.
TEST(ImageLoad, PackedPixelsAreWidenedOrRefused)
{
    const char *grey = tmpfile("fullpalette.bmp");
    ASSERT_TRUE(runcmd("%s -size 5x3 gradient: -colors 16 -type Grayscale BMP3:%s", CONVERT, grey));
    vector<uchar> bmp;
    readcmd(bmp, "cat %s", grey);
    // Makes sure the header bytes changed below are there, even if the command gave no output.
    ASSERT_GT(bmp.length(), 50);
    // Bytes 46 to 49 of a BMP count its palette colours, low byte first. A 0 and then a 1 make
    // 256, far more than the 16 that four bits can pick from.
    bmp[46] = 0;
    bmp[47] = 1;
    writefile(grey, bmp.getbuf(), bmp.length());
    static const uchar onebit[] = { 0x42, 0x4D, 0xAE, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x40, 0x00, 0xBF, 0xC2, 0xFF, 0xFF, 0x00 };
    const char *odd = tmpfile("onebit.bmp");
    writefile(odd, onebit, sizeof(onebit));
    for(const char *file : { grey, odd })
    {
        ImageData d;
        loadimage(file, d);
        // A refused file leaves no pixels and nothing to check. For the others, a row's pixels
        // must fit in its pitch, or code that walks w * bpp bytes would run into the next row and,
        // on the last one, past the surface.
        if(d.data) { EXPECT_LE(d.w * d.bpp, d.pitch) << file; }
    }
    ImageData d;
    // The loop accepts a refusal for both files; the grey one has to load.
    EXPECT_TRUE(loadimage(grey, d));
}

// The image fuzzer's seeds: a byte that picks the extension, then the file.
// Each must decode, so the fuzzer starts inside every decoder.
TEST(ImageLoad, FuzzSeedsDecode)
{
    static const char * const exts[] = { "png", "jpg", "bmp", "tga" };
    for(const char *seed : { "png", "palette", "jpg", "progressive", "bmp", "core", "tga", "rle" })
    {
        vector<uchar> d;
        readcmd(d, "cat %s/tests/fuzz/corpus/image/%s", BRIM_SOURCE_DIR, seed);
        // An unreadable seed gives no bytes, and one byte alone would be a selector without a
        // file.
        ASSERT_GT(d.length(), 1) << seed;
        fixedstring name;
        // The low two bits of the first byte pick the name, so any byte is a valid choice: 5 & 3
        // is 1, a jpg. This has to match the order of exts.
        formatstring(name, "seed.%s", exts[d[0] & 3]);
        const char *file = tmpfile(name);
        // Leaves out the selector byte, which is not part of the image.
        writefile(file, d.getbuf() + 1, d.length() - 1);
        ImageData img;
        EXPECT_TRUE(texturedata(img, file, NULL, false)) << seed;
        EXPECT_EQ(7, img.w) << seed;
        EXPECT_EQ(5, img.h) << seed;
    }
}

// Where a JPEG's frame header ends: the decoder cannot make an image of what comes before.
static int jpegframeend(const char *file)
{
    vector<uchar> d;
    readcmd(d, "cat %s", file);
    // Starts at 2, past the start-of-image marker, and looks for the baseline frame marker FF C0.
    // The two bytes after it hold the segment's length, high byte first, counting themselves but
    // not the marker: a marker at 158 followed by 00 11 ends at 158 + 2 + 17 = 177.
    for(int i = 2; i + 3 < d.length(); i++) if(d[i] == 0xFF && d[i + 1] == 0xC0) return i + 2 + (d[i + 2] << 8 | d[i + 3]);
    // Without a baseline frame the answer is 0, which the caller takes as no cut.
    return 0;
}

// ImageMagick's files one pixel past the limit, whole and cut after their
// header: both are refused by size, so the cut ones show that nothing was decoded.
TEST(ImageLoad, OversizedHeadersAreRefusedUndecoded)
{
    // size is width by height as ImageMagick takes it. The limit is 4096 either way, so 4097 is
    // refused and 4096 loads; files that load have a cut of 0 and are read whole in both rounds.
    struct Case { const char *file, *format, *size; int cut; bool ok; };    // a cut of -1: after the frame header
    const Case cases[] = {
        { "wide.png", "PNG24", "4097x2", 100, false },
        { "tall.png", "PNG24", "2x4097", 100, false },
        { "edge.png", "PNG24", "4096x2", 0, true },
        { "wide.jpg", "JPEG", "4097x2", -1, false },
        { "tall.jpg", "JPEG", "3x5000", -1, false },
        { "edge.jpg", "JPEG", "4096x2", 0, true },
        { "wide.bmp", "BMP3", "4097x2", 100, false },
        { "tall.bmp", "BMP3", "2x4097", 100, false },
        { "core.bmp", "BMP2", "4097x2", 100, false },
        { "edge.bmp", "BMP3", "4096x2", 0, true },
        { "wide.tga", "TGA", "4097x2", 100, false },
        { "edge.tga", "TGA", "4096x2", 0, true },
    };
    for(const Case &c : cases)
    {
        const char *file = tmpfile(c.file);
        ASSERT_TRUE(runcmd("%s -size %s xc:red %s:%s", CONVERT, c.size, c.format, file)) << c.file;
        // The first round reads the whole file and the second the cut one. The list is built once
        // before the loop runs, so jpegframeend still sees the whole file.
        for(int cut : { 0, c.cut < 0 ? jpegframeend(file) : c.cut })
        {
            if(cut) { ASSERT_TRUE(runcmd("truncate -s %d %s", cut, file)) << c.file; }
            // Empties the console so that the lines counted below come from this load alone.
            clearconsole();
            ImageData d;
            EXPECT_EQ(c.ok, texturedata(d, file, NULL, true)) << c.file << " " << cut;
            if(c.ok) continue;
            // Exactly one line: a decoder that had started on a cut file and failed could have
            // added a complaint of its own.
            ASSERT_EQ(1, conlines.length()) << c.file << " " << cut;
            fixedstring want;
            formatstring(want, "texture size exceeded 4096x4096 pixels: %s", file);
            EXPECT_STREQ(want, conlines[0].line) << cut;
        }
    }
}

// Formats the image library reads and the game does not are refused by their
// content, whatever the name says, with a message; the library itself reads
// each of them, so the refusal is the game's. The game's own formats are told
// by their content too.
TEST(ImageLoad, OnlyTheGamesFormatsAreDecodedWhateverTheName)
{
    // libraryreads tells whether SDL_image is expected to open the file by content. Only the loop
    // over refused looks at it; the accepted cases share the type for its file and args.
    struct Case { const char *file, *args; bool libraryreads; };
    const Case refused[] = {
        { "gif.png", "GIF:", true }, { "pcx.png", "-alpha off PCX:", true }, { "tiff.jpg", "TIFF:", true }, { "ppm.bmp", "PPM:", true },
        { "pgm.tga", "PGM:", true }, { "xpm.png", "XPM:", true }, { "ico.png", "ICO:", true },
        // no signature: a TGA is one only by its name
        { "tga.png", "-orient TopLeft TGA:", false },
    };
    for(const Case &c : refused)
    {
        const char *file = tmpfile(c.file);
        ASSERT_TRUE(runcmd("%s %s %s%s", CONVERT, sourceimage(), c.args, file)) << c.file;
        if(c.libraryreads)
        {
            // The 1 hands the stream to the library, which closes it whether or not the image
            // loads.
            SDL_Surface *s = IMG_Load_RW(SDL_RWFromFile(file, "rb"), 1);
            EXPECT_TRUE(s) << c.file;
            if(s) SDL_FreeSurface(s);
        }
        clearconsole();
        ImageData d;
        EXPECT_FALSE(texturedata(d, file, NULL, true)) << c.file;
        fixedstring want;
        formatstring(want, "unsupported image format: %s", file);
        bool said = false;
        // Looks through all the lines, as the refusal need not be the first one; the failure
        // message below shows the first line to help find out what was said instead.
        loopi(conlines.length()) if(!strcmp(conlines[i].line, want)) said = true;
        EXPECT_TRUE(said) << c.file << ": " << (conlines.length() ? conlines[0].line : "");
    }
    // the hostile ones, which declare a huge image in a few bytes
    struct Hostile { const char *file; void (*make)(vector<uchar> &); };
    // make builds the file's bytes in memory, so these cases do not depend on ImageMagick to write
    // them.
    const Hostile hostile[] = { { "huge.gif.png", hugegif }, { "huge.xcf.png", hugexcf } };
    for(const Hostile &c : hostile)
    {
        vector<uchar> bytes;
        c.make(bytes);
        const char *file = tmpfile(c.file);
        writefile(file, bytes.getbuf(), bytes.length());
        clearconsole();
        ImageData d;
        // The last argument is false here, unlike in the loop above, and the refusal must still be
        // written to the console.
        EXPECT_FALSE(texturedata(d, file, NULL, false)) << c.file;
        ASSERT_EQ(1, conlines.length()) << c.file;
        fixedstring want;
        formatstring(want, "unsupported image format: %s", file);
        EXPECT_STREQ(want, conlines[0].line);
    }
    // Each name claims another format than the content has, such as a JPEG called jpg.png, so a
    // loader that went by the extension would fail.
    const Case accepted[] = {
        { "png.jpg", "PNG24:", true }, { "jpg.png", "JPEG:", true }, { "bmp.tga", "BMP3:", true }, { "bmp.png", "BMP3:", true },
    };
    for(const Case &c : accepted)
    {
        const char *file = tmpfile(c.file);
        ASSERT_TRUE(runcmd("%s %s -alpha off %s%s", CONVERT, sourceimage(), c.args, file)) << c.file;
        ImageData d;
        ASSERT_TRUE(texturedata(d, file, NULL, false)) << c.file;
        EXPECT_EQ(7, d.w) << c.file;
        EXPECT_EQ(5, d.h) << c.file;
    }
}

// A BMP cut inside its header leaves the decoder to size the image from bytes
// past the end: it is refused before decoding.
TEST(ImageLoad, BmpCutInsideItsHeaderIsRefused)
{
    struct Case { const char *file, *format; int cut; };
    // A BMP has a 14-byte file header, then a second header that starts with its own size in four
    // bytes. Cutting at 17 leaves that size one byte short, 21 stops inside the height of a BMP2
    // (bytes 20 and 21) and 25 inside that of a BMP3 (bytes 22 to 25).
    const Case cases[] = { { "cutcore.bmp", "BMP2", 21 }, { "cutinfo.bmp", "BMP3", 25 }, { "cutsize.bmp", "BMP3", 17 } };
    for(const Case &c : cases)
    {
        const char *file = tmpfile(c.file);
        ASSERT_TRUE(runcmd("%s -size 7x5 xc:red %s:%s && truncate -s %d %s", CONVERT, c.format, file, c.cut, file)) << c.file;
        ImageData d;
        EXPECT_FALSE(texturedata(d, file, NULL, true)) << c.file;
    }
}

// ---- resampling ------------------------------------------------------------

TEST(Scale, HalvingAndBoxReductionAverageBlocks)
{
    ImageData s;
    makeimage(s, 256, 256, 3, pattern);
    const int sizes[] = { 128, 64, 16 };
    for(int dw : sizes)
    {
        // Each result pixel stands for a block of f by f source pixels, and shift divides by the
        // block's area. For 64 from 256, f is 4, the area 16 and shift 4. This works because the
        // area is a power of two for all three sizes.
        int f = 256 / dw, shift = 0;
        while((1 << shift) < f * f) shift++;
        ImageData d(dw, dw, 3);
        // Only the source has a pitch; the result is written with its rows packed, which is why it
        // is indexed by dw * 3 below.
        scaletexture(s.data, 256, 256, 3, s.pitch, d.data, dw, dw);
        loop(y, dw) loop(x, dw) loopk(3)
        {
            uint sum = 0;
            loop(j, f) loop(i, f) sum += s.data[(y * f + j) * s.pitch + (x * f + i) * 3 + k];
            // The shift drops the fraction, so the result must be cut down, not rounded: a block
            // that sums to 7 over 4 pixels gives 1.
            ASSERT_EQ(sum >> shift, d.data[(y * dw + x) * 3 + k]) << dw << " " << x << "," << y;
        }
    }
}

TEST(Scale, HalvingInPlaceMatchesCopy)
{
    ImageData s, d(50, 30, 4);
    makeimage(s, 100, 60, 4, pattern);
    // The copy has to be made first, because the second call overwrites its own source. Halving in
    // place can work front to back: pixel (x, y) lands at index y * 50 + x, never past its block's
    // start at y * 200 + x * 2.
    scaletexture(s.data, 100, 60, 4, s.pitch, d.data, 50, 30);
    scaletexture(s.data, 100, 60, 4, s.pitch, s.data, 50, 30);
    EXPECT_EQ(0, memcmp(s.data, d.data, 50 * 30 * 4));
}

// Area-weighted average in floating point, the independent reference for the general regime.
static float areaaverage(const ImageData &s, int dw, int dh, int x, int y, int k)
{
    // The edges of the result pixel in source coordinates. Going from 37 to 16 columns, pixel 1
    // covers 2.3125 to 4.625: 0.6875 of column 2, all of column 3 and 0.625 of column 4.
    double x0 = double(x) * s.w / dw, x1 = double(x + 1) * s.w / dw, y0 = double(y) * s.h / dh, y1 = double(y + 1) * s.h / dh;
    double sum = 0, area = 0;
    for(int j = int(y0); j < y1 && j < s.h; j++) for(int i = int(x0); i < x1 && i < s.w; i++)
    {
        // The overlap of source pixel (i, j) with that rectangle, along each axis; their product
        // is the pixel's weight.
        double wx = min(x1, double(i + 1)) - max(x0, double(i)), wy = min(y1, double(j + 1)) - max(y0, double(j));
        if(wx <= 0 || wy <= 0) continue;
        sum += wx * wy * s.data[j * s.pitch + i * s.bpp + k];
        area += wx * wy;
    }
    // Divides by the weights actually added up, so they need not come to an exact total.
    return float(sum / area);
}

TEST(Scale, GeneralRegimeAveragesByArea)
{
    struct Case { int sw, sh, dw, dh; };
    // One case enlarges and the others shrink by ratios that are not whole numbers along both
    // axes, or differ between the axes, so blocks cannot simply be halved.
    const Case cases[] = { { 100, 100, 128, 128 }, { 300, 200, 128, 128 }, { 37, 19, 16, 8 }, { 64, 64, 48, 40 }, { 256, 256, 100, 100 } };
    for(const Case &c : cases)
    {
        ImageData s, d(c.dw, c.dh, 3);
        makeimage(s, c.sw, c.sh, 3, pattern);
        scaletexture(s.data, c.sw, c.sh, 3, s.pitch, d.data, c.dw, c.dh);
        float worst = 0;
        // The reference keeps its fraction and the scaled image holds whole bytes, so the worst
        // sample is held to a limit instead of being compared exactly.
        loop(y, c.dh) loop(x, c.dw) loopk(3) worst = max(worst, fabsf(areaaverage(s, c.dw, c.dh, x, y, k) - d.data[(y * c.dw + x) * 3 + k]));
        EXPECT_LT(worst, 3.0f) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
}

// ---- writers ---------------------------------------------------------------

TEST(ImageWriters, ImageMagickReadsOurFiles)
{
    // tga is the value compresstga has while the file is written, 1 for run-length packets and 0
    // for plain pixels. It makes no difference to the other formats but is part of the file name.
    struct Case { const char *ext; int format, bpp, tga; };
    const Case cases[] = {
        { "png", IMAGEFMT_PNG, 1, 0 }, { "png", IMAGEFMT_PNG, 2, 0 }, { "png", IMAGEFMT_PNG, 3, 0 }, { "png", IMAGEFMT_PNG, 4, 0 },
        { "tga", IMAGEFMT_TGA, 3, 1 }, { "tga", IMAGEFMT_TGA, 4, 1 }, { "tga", IMAGEFMT_TGA, 3, 0 }, { "tga", IMAGEFMT_TGA, 4, 0 },
        { "bmp", IMAGEFMT_BMP, 3, 0 }, { "bmp", IMAGEFMT_BMP, 4, 0 },
    };
    // runs of equal pixels exercise the run-length packets
    auto striped = [](int x, int y, int c) -> uchar { return uchar(x < 150 ? 40 + c : ((x / 3 + y) * 31 + c * 17)); };
    for(const Case &c : cases) loop(flip, 2)
    {
        ImageData img;
        // The 300 columns begin with 150 equal pixels, more than the 128 one packet can hold, so a
        // run must be split; the rest changes every three columns.
        makeimage(img, 300, 7, c.bpp, striped);
        fixedstring name;
        formatstring(name, "out%d%d%d.%s", c.bpp, flip, c.tga, c.ext);
        const char *file = tmpfile(name);
        compresstga = c.tga;
        saveimage(file, c.format, img, flip != 0);
        // compresstga is shared by the whole program, and the packet test below needs compression
        // on.
        compresstga = 1;
        // pngcheck looks at the chunks and their checksums, where a lenient reader might accept a
        // faulty one.
        if(c.format == IMAGEFMT_PNG) { EXPECT_TRUE(runcmd("pngcheck -q %s >/dev/null", file)) << name; }
        // The file was written flipped, so the image is flipped only now, after saving, to be
        // compared with it.
        if(flip) texflip(img);
        // SDL writes BMP files with 24 bits, dropping alpha
        if(c.format == IMAGEFMT_BMP && c.bpp == 4) texmix(img, 0, 1, 2, -1);
        vector<uchar> ours, theirs;
        packed(img, ours);
        // ImageMagick keeps a TGA's bottom-left origin as an attribute unless told to apply it
        magickpixels(theirs, file, c.format == IMAGEFMT_TGA ? "-auto-orient" : "", img.bpp);
        EXPECT_EQ(0, maxdiff(ours, theirs)) << name;
    }
}

TEST(ImageWriters, TgaPacketsStayWithinRows)
{
    struct Case { const char *name; int w; const char *pixels; vector<uchar> expect; };
    ImageData img(4, 1, 3);
    const uchar a[3] = { 1, 2, 3 }, b[3] = { 4, 5, 6 };
    // Two equal pixels and then two others, to show how runs are packed in the middle and at the
    // end of a row.
    memcpy(img.data, a, 3); memcpy(img.data + 3, a, 3); memcpy(img.data + 6, b, 3); memcpy(img.data + 9, b, 3);
    savetga(tmpfile("aabb.tga"), img);
    vector<uchar> f;
    readfile(tmpfile("aabb.tga"), f);
    // The high bit marks a run and the low seven bits hold its length less one: 0x81 repeats one
    // pixel twice. 0x00 is a single plain pixel, and the last two come out that way although they
    // are equal. Colours are stored blue first.
    const uchar expect[] = { 0x81, 3, 2, 1, 0x00, 6, 5, 4, 0x00, 6, 5, 4 };
    ASSERT_EQ(18 + int(sizeof(expect)), f.length());
    EXPECT_EQ(0, memcmp(&f[18], expect, sizeof(expect)));

    ImageData run(300, 1, 3);
    memset(run.data, 9, 300 * 3);
    savetga(tmpfile("run.tga"), run);
    readfile(tmpfile("run.tga"), f);
    // The packets hold 128, 1, 128, 1 and 42 pixels, 300 in all. Each takes a head and one
    // three-byte colour, hence steps of 4 after the 18-byte header.
    const int heads[] = { 0x80 | 127, 0, 0x80 | 127, 0, 0x80 | 41 };
    ASSERT_EQ(18 + 5 * 4, f.length());
    loopi(5) EXPECT_EQ(heads[i], f[18 + i * 4]) << i;

    ImageData grey(2, 2, 2);
    memset(grey.data, 0, 8);
    savetga(tmpfile("grey.tga"), grey);
    // TGA files are written for three or four channels; with two, not even an empty file may
    // appear.
    EXPECT_FALSE(fileexists(tmpfile("grey.tga"), "r"));
}

TEST(ImageWriters, OnePixelPngHoldsOneIdat)
{
    ImageData img(1, 1, 3);
    img.data[0] = 10; img.data[1] = 20; img.data[2] = 30;
    savepng(tmpfile("one.png"), img);
    vector<uchar> f;
    readfile(tmpfile("one.png"), f);
    // The signature takes 8 bytes, the header chunk 25 (length 4, type 4, data 13, checksum 4),
    // and a chunk without data 12.
    ASSERT_GT(f.length(), 8 + 25 + 12);
    const uchar *idat = &f[8 + 25];
    // PNG stores lengths high byte first; this one counts the data alone, not the type or the
    // checksum.
    uint len = (uint(idat[0]) << 24) | (uint(idat[1]) << 16) | (uint(idat[2]) << 8) | idat[3];
    ASSERT_EQ(0, memcmp(idat + 4, "IDAT", 4));
    uchar out[16];
    uLongf outlen = sizeof(out);
    ASSERT_EQ(Z_OK, uncompress(out, &outlen, idat + 8, len));
    // One row of one pixel unpacks to 4 bytes: the filter type, 0 for none, and then red, green
    // and blue.
    ASSERT_EQ(4u, outlen);
    const uchar expect[] = { 0, 10, 20, 30 };
    EXPECT_EQ(0, memcmp(out, expect, 4));
    // After the data come a 4-byte checksum and the next chunk's 4-byte length, and then its type.
    // Finding the end chunk there proves that no second data chunk follows.
    EXPECT_EQ(0, memcmp(idat + 8 + len + 4 + 4, "IEND", 4));
}

// ---- DDS -------------------------------------------------------------------

static void ddsheader(vector<uchar> &buf, const char *fourcc, uint w, uint h, uint levels, uint pfflags = 0x4, uint size = 124)
{
    // Makes buf a bare 128-byte header, the 4-byte magic and 124 bytes of fields, whatever it held
    // before. The caller adds the pixel data after it.
    buf.setsize(0);
    uchar *hdr = buf.pad(128);
    memset(hdr, 0, 128);
    memcpy(hdr, "DDS ", 4);
    // Offsets count from the end of the magic, so put(8, h) writes at byte 12.
    auto put = [&](int offset, uint v) { memcpy(&hdr[4 + offset], &v, 4); };
    put(0, size); put(4, 0xA1007); put(8, h); put(12, w); put(24, levels); put(72, 32); put(76, pfflags);
    memcpy(&hdr[4 + 80], fourcc, 4);
}

TEST(DDS, HeadersAreCheckedAndBounded)
{
    struct Case { const char *fourcc; uint w, h, levels, pfflags, size; int datalen; bool ok; GLenum format; int imagesize, imagelevels; };
    // DXT1 packs 4x4 pixels into 8 bytes and the others into 16; sizes round up to whole blocks.
    // 8x8 with 4 levels takes 32 + 8 + 8 + 8 = 56 bytes, and 6x6 in DXT5 takes 4 blocks, 64 bytes.
    // A level count of 0 means 1. In DXT5 four levels need 112 bytes, so 111 are refused. With 5
    // levels or a width of 4097 there is data enough, so the refusal comes from the bounds.
    const Case cases[] = {
        { "DXT1", 8, 8, 4, 0x4, 124, 56, true, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 56, 4 },
        { "DXT1", 8, 8, 4, 0x5, 124, 56, true, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 56, 4 },
        { "DXT3", 8, 4, 1, 0x4, 124, 32, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 32, 1 },
        { "DXT5", 6, 6, 0, 0x4, 124, 64, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 64, 1 },
        { "DXT5", 8, 8, 4, 0x4, 124, 111, false, 0, 0, 0 },
        { "DXT2", 8, 8, 1, 0x4, 124, 64, false, 0, 0, 0 },
        { "DXT1", 8, 8, 1, 0x0, 124, 64, false, 0, 0, 0 },
        { "DXT1", 8, 8, 1, 0x4, 120, 64, false, 0, 0, 0 },
        { "DXT1", 8, 8, 5, 0x4, 124, 64, false, 0, 0, 0 },
        { "DXT1", 4097, 4, 1, 0x4, 124, 1 << 14, false, 0, 0, 0 },
        { "DXT1", 0, 4, 1, 0x4, 124, 64, false, 0, 0, 0 },
        { "DXT1", 0x80000000u, 0x80000000u, 1, 0x4, 124, 64, false, 0, 0, 0 },
    };
    for(const Case &c : cases)
    {
        vector<uchar> buf;
        ddsheader(buf, c.fourcc, c.w, c.h, c.levels, c.pfflags, c.size);
        // Rising bytes, so that data taken from a wrong offset differs from the copy compared
        // below.
        loopi(c.datalen) buf.add(uchar(i));
        ImageData d;
        bool ok = parsedds(buf.getbuf(), buf.length(), d);
        EXPECT_EQ(c.ok, ok) << c.fourcc << " " << c.w << "x" << c.h << " levels " << c.levels;
        if(ok)
        {
            EXPECT_EQ(c.format, d.compressed);
            EXPECT_EQ(c.imagesize, d.calcsize());
            EXPECT_EQ(c.imagelevels, d.levels);
            EXPECT_EQ(0, memcmp(d.data, &buf[128], c.imagesize));
        }
        else { EXPECT_TRUE(d.data == NULL); }
    }
}

TEST(DDS, ImageMagickFilesLoad)
{
    struct Case { const char *compression; GLenum format; };
    const Case cases[] = { { "dxt1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT }, { "dxt5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT } };
    for(const Case &c : cases)
    {
        fixedstring name;
        formatstring(name, "magick_%s.dds", c.compression);
        const char *file = tmpfile(name);
        // Alpha is switched off for dxt1, since a file marked as having alpha would load as the
        // RGBA form of that format.
        ASSERT_TRUE(runcmd("%s -size 64x32 gradient:red-blue %s -define dds:compression=%s -define dds:mipmaps=6 %s",
                           CONVERT, c.format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT ? "-alpha off" : "-alpha set", c.compression, file));
        ImageData d;
        ASSERT_TRUE(loaddds(file, d)) << name;
        EXPECT_EQ(c.format, d.compressed) << name;
        EXPECT_EQ(64, d.w);
        EXPECT_EQ(32, d.h);
        // The full image and its 6 mipmaps: widths 64, 32, 16, 8, 4, 2 and 1.
        EXPECT_EQ(7, d.levels) << name;
    }
}

// ---- pixel operations without an outside counterpart ------------------------

// Each operation against the per-pixel rule it stands for, computed here.
TEST(PixelCommands, PerPixelRules)
{
    // rule reads the bpp bytes of one source pixel and writes the outbpp bytes the command should
    // make of it. The lambdas capture nothing, so they convert to plain function pointers.
    struct Case
    {
        const char *cmd;
        int bpp, outbpp;
        void (*rule)(const uchar *src, uchar *dst);
    };
    static const Case cases[] = {
        { "<mad:0.5/1/2,0.1>", 4, 4, [](const uchar *s, uchar *d) {
            const float mul[3] = { 0.5f, 1, 2 };
            // The cast cuts the fraction off after clamping: 100 in the first channel gives 50 +
            // 25.5 = 75.5, stored as 75, and 150 in the third passes 255 and stays there.
            loopk(3) d[k] = uchar(clamp(s[k] * mul[k] + 0.1f * 255, 0.0f, 255.0f));
            d[3] = s[3]; } },
        { "<colorify:1/0.5/2>", 3, 3, [](const uchar *s, uchar *d) {
            const float col[3] = { 1, 0.5f, 2 };
            // A pixel of (100, 50, 210) has a brightness of 21 + 36 + 14.7 = 71.7, which col turns
            // into 71, 35 and 143.
            float lum = 0.21f * s[0] + 0.72f * s[1] + 0.07f * s[2];
            loopk(3) d[k] = uchar(clamp(lum * col[k], 0.0f, 255.0f)); } },
        { "<colorify:1,0/0/1>", 4, 4, [](const uchar *s, uchar *d) { loopk(3) d[k] = s[2]; d[3] = s[3]; } },
        { "<ffmask:2,0.5>", 3, 2, [](const uchar *s, uchar *d) { d[0] = uchar(int(2 * s[1]) & 0xFF); d[1] = uchar(int(0.5f * s[2])); } },
        { "<decal>", 3, 2, [](const uchar *s, uchar *d) { d[0] = s[0]; d[1] = 255 - s[0]; } },
        { "<grey>", 4, 2, [](const uchar *s, uchar *d) { d[0] = s[0]; d[1] = s[3]; } },
        { "<mix:3,1>", 4, 2, [](const uchar *s, uchar *d) { d[0] = s[3]; d[1] = s[1]; } },
        { "<mix:0,4>", 4, 4, [](const uchar *s, uchar *d) { memcpy(d, s, 4); } },
    };
    ASSERT_EQ(RENDERPATH_FIXEDFUNCTION, renderpath);
    ASSERT_FALSE(hasTE) << "decal acts only without combiners";
    for(const Case &c : cases)
    {
        fixedstring file;
        formatstring(file, "rule%d.png", c.bpp);
        // Cases with the same channel count share one source file, made the first time it is
        // needed.
        if(!fileexists(file, "r"))
        {
            // Indexed by channel count; the first entry only fills place 0.
            const char *types[] = { "", "-colorspace Gray -type Grayscale PNG:", "-colorspace Gray -type GrayscaleAlpha PNG:", "-alpha off PNG24:", "PNG32:" };
            ASSERT_TRUE(runcmd("%s %s %s%s", CONVERT, sourceimage(), types[c.bpp], file));
        }
        ImageData src, d;
        ASSERT_TRUE(texturedata(src, file, NULL, false));
        fixedstring name;
        formatstring(name, "%s%s", c.cmd, file);
        ASSERT_TRUE(texturedata(d, name, NULL, false)) << c.cmd;
        // The rule would read pixels of the wrong width, so the case is reported and left out; an
        // assertion would end the test and skip the remaining commands too.
        if(src.bpp != c.bpp) { ADD_FAILURE() << "SDL_image gave " << src.bpp << " channels for " << c.cmd; continue; }
        ASSERT_EQ(c.outbpp, d.bpp) << c.cmd;
        // Counted so that a wrong command gives one failure instead of one for each pixel.
        int bad = 0;
        loop(y, d.h) loop(x, d.w)
        {
            uchar expect[4];
            c.rule(&src.data[y * src.pitch + x * src.bpp], expect);
            if(memcmp(expect, &d.data[y * d.pitch + x * d.bpp], d.bpp)) bad++;
        }
        EXPECT_EQ(0, bad) << c.cmd;
    }
}

TEST(PixelCommands, MergedSpecularAndWidenedImages)
{
    ImageData c, s;
    makeimage(c, 5, 3, 2, pattern);
    makeimage(s, 5, 3, 3, pattern);
    ImageData orig;
    // A second copy of the same pattern, because mergespec changes its first image in place.
    makeimage(orig, 5, 3, 2, pattern);
    // With false the mask becomes the alpha channel; with true, further down, it is multiplied
    // into the alpha already there.
    mergespec(c, s, false);
    ASSERT_EQ(4, c.bpp);
    loop(y, 3) loop(x, 5)
    {
        const uchar *o = &orig.data[y * orig.pitch + x * 2], *m = &s.data[y * s.pitch + x * 3], *p = &c.data[y * c.pitch + x * 4];
        EXPECT_EQ(o[0], p[0]); EXPECT_EQ(o[1], p[1]); EXPECT_EQ(o[1], p[2]) << "two channels widen as (c0, c1, c1)";
        // A three-channel mask counts as the mean of its channels, with the fraction dropped.
        EXPECT_EQ((m[0] + m[1] + m[2]) / 3, p[3]);
    }
    ImageData a, g;
    makeimage(a, 5, 3, 4, pattern);
    makeimage(g, 5, 3, 1, pattern);
    ImageData before;
    makeimage(before, 5, 3, 4, pattern);
    mergespec(a, g, true);
    // A one-channel mask is used as it is. Dividing by 255 keeps full alpha under a full mask: 200
    // under 100 gives 20000 / 255 = 78.
    loopi(15) EXPECT_EQ(before.data[i * 4 + 3] * g.data[i] / 255, a.data[i * 4 + 3]) << i;
    ImageData wrongsize;
    makeimage(wrongsize, 4, 3, 1, pattern);
    mergespec(a, wrongsize, false);
    EXPECT_EQ(4, a.bpp);

    ImageData two, twobefore;
    makeimage(two, 3, 2, 2, pattern);
    makeimage(twobefore, 3, 2, 2, pattern);
    const float col[3] = { 2, 2, 2 }, weights[3] = { 0, 0, 0 };
    texcolorify(two, col, weights);
    EXPECT_EQ(0, memcmp(two.data, twobefore.data, 3 * 2 * 2)) << "colorify leaves two channels alone";

    makeimage(g, 3, 2, 1, pattern);
    forcergbimage(g);
    ASSERT_EQ(3, g.bpp);
    loopi(6) { EXPECT_EQ(pattern(i % 3, i / 3, 0), g.data[i * 3 + 2]); }
}

// ---- normal-map tools ---------------------------------------------------------

TEST(NormalMaps, MergeAndFlipY)
{
    const char *first = tmpfile("n1.png"), *second = tmpfile("n2.png"), *flipped = tmpfile("flipped.png"), *small = tmpfile("nsmall.png");
    // The fixed seeds make the same two noise images on each run, so a failure can be repeated.
    ASSERT_TRUE(runcmd("%s -size 6x4 -seed 11 plasma:fractal -alpha off PNG24:%s && %s -size 6x4 -seed 12 plasma:fractal -alpha off PNG24:%s && "
                       "%s -size 3x4 xc:gray PNG24:%s", CONVERT, first, CONVERT, second, CONVERT, small));
    vector<uchar> a, b, before;
    magickpixels(a, first, "", 3);
    // Read before the merge, which writes its result over the second file.
    magickpixels(b, second, "", 3);
    char f[MAXSTRLEN], s[MAXSTRLEN];
    copystring(f, first);
    copystring(s, second);
    mergenormalmaps(f, s);
    vector<uchar> merged;
    magickpixels(merged, second, "", 3);
    ASSERT_EQ(a.length(), merged.length());
    int bad = 0;
    for(int i = 0; i < a.length(); i += 3)
    {
        double v[3], len = 0;
        // Maps each byte from 0..255 to -1..1 and adds the second map at double weight: 255 in the
        // first and 0 in the second give 1 - 2 = -1. len gathers the squared length, to bring the
        // sum back to a unit vector.
        loopk(3) { v[k] = (a[i + k] * 2.0 / 255 - 1) + 2 * (b[i + k] * 2.0 / 255 - 1); len += v[k] * v[k]; }
        len = sqrt(len);
        // Back to a byte, with a difference of 1 allowed for rounding.
        loopk(3) if(abs(int((v[k] / len + 1) * 127.5) - merged[i + k]) > 1) bad++;
    }
    EXPECT_EQ(0, bad);

    copystring(f, small);
    // Read again, as the first merge changed this file. The small image is 3 wide against 6, so
    // this merge must leave it alone.
    magickpixels(before, second, "", 3);
    mergenormalmaps(f, s);
    magickpixels(merged, second, "", 3);
    EXPECT_EQ(0, maxdiff(before, merged)) << "different sizes write nothing";

    copystring(f, flipped);
    copystring(s, first);
    // The result goes to the first name and the second is only read, the other way round from
    // mergenormalmaps.
    flipnormalmapy(f, s);
    vector<uchar> ours, theirs;
    magickpixels(ours, flipped, "", 3);
    // Turning y round means 255 - v in green, which is what negating that channel does; red and
    // blue stay.
    magickpixels(theirs, first, "-channel G -negate +channel", 3);
    EXPECT_EQ(0, maxdiff(ours, theirs));
}
