// Image files: PNG, TGA and BMP writers, the DDS reader and writer,
// screenshots and the normal-map tools.
#include "engine.h"
#include <SDL.h>
#include <zlib.h>

// Writes pixel buffers out as PNG, TGA or BMP, and moves block-compressed textures to and from
// DDS. saveimage() picks the writer by format number, which callers usually get from
// guessimageformat(). The PNG and TGA writers build their files byte by byte, while BMP goes
// through SDL. The DDS reader fills an ImageData from memory or from a file through one shared
// header check, and gendds() lets the GL driver compress a texture and reads the result back.
// Screenshots and the normal-map commands end in saveimage().
VARP(compresspng, 0, 9, 9);
VARP(compresstga, 0, 1, 1);
VARP(screenshotformat, 0, IMAGEFMT_PNG, NUMIMAGEFMTS - 1);
SVARP(screenshotdir, "");

// The order must follow the IMAGEFMT numbers: screenshot() uses a format as an index here, and
// guessimageformat() returns the index as a format.
const char * const imageexts[NUMIMAGEFMTS] = { ".bmp", ".tga", ".png" };

int guessimageformat(const char *filename, int format)
{
    size_t len = strlen(filename);
    loopi(NUMIMAGEFMTS)
    {
        size_t extlen = strlen(imageexts[i]);
        // Compares the end of the name without regard to case, so "shot.PNG" matches ".png". The
        // length test comes first because the subtraction is unsigned and would wrap for a name
        // shorter than the extension.
        if(len >= extlen && !strcasecmp(&filename[len - extlen], imageexts[i])) return i;
    }
    return format;
}

// ---- PNG -------------------------------------------------------------------

void writepngchunk(stream *f, const char *type, uchar *data, uint len)
{
    f->putbig<uint>(len);
    f->write(type, 4);
    if(len) f->write(data, len);
    uint crc = crc32(0, Z_NULL, 0);
    crc = crc32(crc, (const Bytef *)type, 4);
    // An empty chunk must skip this call: zlib's crc32() returns its starting value for a null
    // buffer, which would throw away the checksum of the type.
    if(len) crc = crc32(crc, data, len);
    f->putbig<uint>(crc);
}

void savepng(const char *filename, ImageData &image, bool flip)
{
    // PNG's colour type follows from the bytes per pixel: 1 is grey, 2 grey with alpha, 3 RGB and
    // 4 RGBA.
    uchar ctype = 0;
    switch(image.bpp)
    {
        case 1: ctype = 0; break;
        case 2: ctype = 4; break;
        case 3: ctype = 2; break;
        case 4: ctype = 6; break;
        default: conoutf(CONMSG_ERROR, "failed saving png to %s", filename); return;
    }
    // A nonzero align marks block-compressed data, as parseddsheader() sets it, and such data has
    // no pixel rows to write.
    if(!image.data || image.align) { conoutf(CONMSG_ERROR, "failed saving png to %s", filename); return; }
    stream *f = openfile(filename, "wb");
    if(!f) { conoutf(CONMSG_ERROR, "could not write to %s", filename); return; }

    static const uchar signature[] = { 137, 80, 78, 71, 13, 10, 26, 10 };
    f->write(signature, sizeof(signature));

    uchar ihdr[13];
    uint w = bigswap<uint>(uint(image.w)), h = bigswap<uint>(uint(image.h));
    memcpy(ihdr, &w, 4);
    memcpy(ihdr + 4, &h, 4);
    ihdr[8] = 8;
    ihdr[9] = ctype;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    writepngchunk(f, "IHDR", ihdr, sizeof(ihdr));

    // The compressed size is not known yet, so the chunk starts with a zero length, and its place
    // is kept to fill in the real one later. The checksum is therefore built up by hand here
    // instead of in writepngchunk().
    stream::offset idat = f->tell();
    uint len = 0;
    f->write("\0\0\0\0IDAT", 8);
    uint crc = crc32(0, Z_NULL, 0);
    crc = crc32(crc, (const Bytef *)"IDAT", 4);

    z_stream z;
    // Zeroed allocator fields make zlib use its own default memory functions.
    memset(&z, 0, sizeof(z));
    if(deflateInit(&z, compresspng) != Z_OK) { delete f; conoutf(CONMSG_ERROR, "failed saving png to %s", filename); return; }

    uchar buf[1 << 12];
    bool failed = false;
    // Writes out what deflate() has produced, adds it to the checksum and the length, and empties
    // the buffer. Running it after each successful deflate() call means the next one has room to
    // write.
    auto flush = [&]()
    {
        int n = int(sizeof(buf) - z.avail_out);
        if(n > 0)
        {
            f->write(buf, n);
            crc = crc32(crc, buf, n);
            len += n;
        }
        z.next_out = buf;
        z.avail_out = sizeof(buf);
    };
    z.next_out = buf;
    z.avail_out = sizeof(buf);
    loopi(image.h)
    {
        uchar filter = 0;
        // Each PNG row starts with a filter byte, here 0 for no filtering. The first pass feeds
        // that byte and the second the pixels; only w * bpp bytes are taken, so any padding in the
        // pitch stays out of the file.
        loopj(2)
        {
            z.next_in = j ? &image.data[(flip ? image.h - 1 - i : i) * image.pitch] : &filter;
            z.avail_in = j ? image.w * image.bpp : 1;
            while(z.avail_in > 0)
            {
                if(deflate(&z, Z_NO_FLUSH) != Z_OK) { failed = true; break; }
                flush();
            }
            if(failed) break;
        }
        if(failed) break;
    }
    // With no input left, deflate() may still hold more than one buffer of output. Z_OK means call
    // again, and Z_STREAM_END means that the last bytes are out.
    if(!failed) for(;;)
    {
        int err = deflate(&z, Z_FINISH);
        if(err != Z_OK && err != Z_STREAM_END) { failed = true; break; }
        flush();
        if(err == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    if(failed)
    {
        delete f;
        conoutf(CONMSG_ERROR, "failed saving png to %s", filename);
        return;
    }
    // Goes back to put the real length over the zeros, then returns to the end for the checksum.
    // The length is not part of the checksum, so changing it now does no harm.
    f->seek(idat, SEEK_SET);
    f->putbig<uint>(len);
    f->seek(0, SEEK_END);
    f->putbig<uint>(crc);
    writepngchunk(f, "IEND");
    if(!f->close()) conoutf(CONMSG_ERROR, "could not write to %s", filename);
    delete f;
}

// ---- TGA -------------------------------------------------------------------

void savetga(const char *filename, ImageData &image, bool flip)
{
    if((image.bpp != 3 && image.bpp != 4) || !image.data || image.align) { conoutf(CONMSG_ERROR, "failed saving tga to %s", filename); return; }
    stream *f = openfile(filename, "wb");
    if(!f) { conoutf(CONMSG_ERROR, "could not write to %s", filename); return; }

    uchar hdr[18];
    memset(hdr, 0, sizeof(hdr));
    // Type 10 is run-length coded true colour and type 2 is the same without packing.
    hdr[2] = compresstga ? 10 : 2;
    // TGA stores sizes low byte first: a width of 1024 becomes 0 and 4.
    hdr[12] = uchar(image.w & 0xFF); hdr[13] = uchar(image.w >> 8);
    hdr[14] = uchar(image.h & 0xFF); hdr[15] = uchar(image.h >> 8);
    hdr[16] = uchar(image.bpp * 8);
    f->write(hdr, sizeof(hdr));

    const int bpp = image.bpp;
    uchar buf[128 * 4];
    // Swaps red and blue, since TGA stores blue first, and writes up to 128 pixels at a time. A
    // larger n would run past buf.
    auto putpixels = [&](const uchar *src, int n)
    {
        uchar *dst = buf;
        loopi(n)
        {
            dst[0] = src[2]; dst[1] = src[1]; dst[2] = src[0];
            if(bpp == 4) dst[3] = src[3];
            dst += bpp;
            src += bpp;
        }
        f->write(buf, n * bpp);
    };
    loopi(image.h)
    {
        // The header leaves the origin at the lower left, so the bottom row goes first. That is
        // the last row of an ordinary image and the first of a flipped one, the opposite of the
        // choice in savepng().
        const uchar *src = &image.data[(flip ? i : image.h - 1 - i) * image.pitch];
        int remaining = image.w;
        if(!compresstga)
        {
            for(; remaining > 0; remaining -= 128, src += 128 * bpp) putpixels(src, min(remaining, 128));
            continue;
        }
        while(remaining > 0)
        {
            // Packets hold at most 128 pixels and, as remaining starts afresh for each row, never
            // cross into the next row.
            int maxlen = min(remaining, 128), run = 1;
            while(run < maxlen && !memcmp(&src[run * bpp], src, bpp)) run++;
            if(run > 1)
            {
                // The high bit marks a run and the low seven bits hold the length less one, so 5
                // equal pixels give 0x84 followed by a single pixel.
                f->putchar(0x80 | (run - 1));
                putpixels(src, 1);
                src += run * bpp;
                remaining -= run;
                // A run that ends the row must stop here, or the raw packet below would read a
                // pixel past it.
                if(remaining <= 0) break;
                maxlen = min(remaining, 128);
            }
            int raw = 1;
            while(raw < maxlen && memcmp(&src[raw * bpp], src, bpp)) raw++;
            // Without the high bit, the byte counts raw pixels less one: 3 pixels give 2.
            f->putchar(raw - 1);
            putpixels(src, raw);
            src += raw * bpp;
            remaining -= raw;
        }
    }
    if(!f->close()) conoutf(CONMSG_ERROR, "could not write to %s", filename);
    delete f;
}

// ---- BMP and dispatch ---------------------------------------------------------

static void savebmp(const char *filename, ImageData &image, bool flip)
{
    if((image.bpp != 3 && image.bpp != 4) || !image.data || image.align) return;
    // Turns the caller's own pixels over in place and turns them back at the end, so the image
    // must be writable but comes out as it went in.
    if(flip) texflip(image);
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(image.data, image.w, image.h, image.bpp * 8, image.pitch,
                                              0x000000FFU, 0x0000FF00U, 0x00FF0000U, image.bpp == 4 ? 0xFF000000U : 0U);
    if(s)
    {
        // SDL converts to 24 bits on saving; copy colours instead of blending them with alpha
        SDL_SetAlpha(s, 0, 0);
        stream *f = openfile(filename, "wb");
        if(f)
        {
            SDL_RWops *rw = f->rwops();
            if(rw)
            {
                // The 1 hands rw to SDL to close. The stream itself is still closed and deleted
                // below.
                SDL_SaveBMP_RW(s, rw, 1);
            }
            f->close();
            delete f;
        }
        SDL_FreeSurface(s);
    }
    if(flip) texflip(image);
}

// A format that is neither TGA nor PNG falls through to BMP, so an unknown number still picks a
// writer.
void saveimage(const char *filename, int format, ImageData &image, bool flip)
{
    switch(format)
    {
        case IMAGEFMT_TGA: savetga(filename, image, flip); break;
        case IMAGEFMT_PNG: savepng(filename, image, flip); break;
        default: savebmp(filename, image, flip); break;
    }
}

// ---- DDS -------------------------------------------------------------------

enum
{
    DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
    DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4,
    DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000
};

// The header is the 4 magic bytes plus 124 bytes of fields. A side of 4096 halves twelve times
// before it reaches 1, which makes 13 levels.
enum { DDSHEADERSIZE = 128, DDSMAXLEVELS = 13 };

// Offsets count from after the magic, so field 8 is read from byte 12. The copy avoids reading an
// unaligned number through a pointer, and lilswap() is there for big-endian machines.
static inline uint ddsfield(const uchar *hdr, int offset)
{
    uint v;
    memcpy(&v, &hdr[4 + offset], 4);
    return lilswap(v);
}

// Checks the magic and the 124-byte header and sets up the image for the
// levels it announces; sizes past 4096 and mip chains longer than the size
// allows are refused.
static bool parseddsheader(const char *name, const uchar *hdr, ImageData &image)
{
    if(memcmp(hdr, "DDS ", 4) || ddsfield(hdr, 0) != 124 || ddsfield(hdr, 72) != 32) return false;
    if(!(ddsfield(hdr, 76) & DDPF_FOURCC)) return false;
    GLenum format;
    const uchar *fourcc = &hdr[4 + 80];
    // DXT1 with and without alpha share one code, so the alpha flag decides between them; gendds()
    // sets the flag to match.
    if(!memcmp(fourcc, "DXT1", 4)) format = ddsfield(hdr, 76) & DDPF_ALPHAPIXELS ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    else if(!memcmp(fourcc, "DXT3", 4)) format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    else if(!memcmp(fourcc, "DXT5", 4)) format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    else return false;
    uint height = ddsfield(hdr, 8), width = ddsfield(hdr, 12), levels = ddsfield(hdr, 24);
    if(dbgdds) conoutf(CONMSG_DEBUG, "%s: format 0x%X, %d x %d, %d mipmaps", name, format, int(width), int(height), int(levels));
    if(width < 1 || height < 1 || width > MAXIMAGESIZE || height > MAXIMAGESIZE) return false;
    // a missing count means the top level alone
    if(!levels) levels = 1;
    uint maxlevels = 1;
    // Counts the halvings of the longer side: 256 by 64 takes eight steps to reach 1, so at most 9
    // levels are accepted.
    for(uint size = max(width, height); size > 1; size >>= 1) maxlevels++;
    if(levels > maxlevels) return false;
    // A block covers 4 by 4 pixels and takes 8 bytes in DXT1 and 16 in the other two formats.
    int blocksize = format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8 : 16;
    image.setdata(NULL, int(width), int(height), blocksize, int(levels), 4, format);
    return true;
}

// The image is left untouched if the header is refused and cleaned up if the data is too short.
// Bytes beyond the announced levels are ignored.
bool parsedds(const uchar *buf, int len, ImageData &image)
{
    if(len < DDSHEADERSIZE || !parseddsheader("dds", buf, image)) return false;
    int size = image.calcsize();
    if(len - DDSHEADERSIZE < size) { image.cleanup(); return false; }
    memcpy(image.data, &buf[DDSHEADERSIZE], size);
    return true;
}

bool loaddds(const char *filename, ImageData &image)
{
    stream *f = openfile(filename, "rb");
    if(!f) return false;
    uchar hdr[DDSHEADERSIZE];
    // The full header must have been read before it is parsed, since parseddsheader() does not
    // know how much of hdr is filled.
    bool ok = f->read(hdr, DDSHEADERSIZE) == DDSHEADERSIZE && parseddsheader(filename, hdr, image);
    if(ok)
    {
        int size = image.calcsize();
        if(f->read(image.data, size) != size) { image.cleanup(); ok = false; }
    }
    delete f;
    return ok;
}

void gendds(char *infile, char *outfile)
{
    if(!hasTC) { conoutf(CONMSG_ERROR, "OpenGL driver does not support texture compression"); return; }
    // Every return after this hint calls setuptexcompress() first, so a new early exit needs that
    // call too.
    glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_NICEST);

    fixedstring cfile;
    formatstring(cfile, "<compress>%s", infile);
    path(cfile);
    if(textures.access(cfile)) reloadtex(cfile);
    Texture *t = textureload(cfile, 0, true, true);
    if(!t || t == notexture) { conoutf(CONMSG_ERROR, "failed loading %s", infile); setuptexcompress(); return; }

    glBindTexture(GL_TEXTURE_2D, t->id);
    GLint compressed = 0, format = 0, width = 0, height = 0;
    // Compression is only a request to the driver, so the level is asked what it really became.
    // That internal format decides the code in the file.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if(!compressed) { conoutf(CONMSG_ERROR, "failed compressing %s", infile); setuptexcompress(); return; }
    const char *fourcc = NULL;
    switch(format)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: fourcc = "DXT1"; conoutf("compressed as DXT1"); break;
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: fourcc = "DXT1"; conoutf("compressed as DXT1a"); break;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: fourcc = "DXT3"; conoutf("compressed as DXT3"); break;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: fourcc = "DXT5"; conoutf("compressed as DXT5"); break;
        default:
            conoutf(CONMSG_ERROR, "failed compressing %s: unknown format: 0x%X", infile, uint(format));
            setuptexcompress();
            return;
    }

    fixedstring outname;
    if(!outfile[0])
    {
        copystring(outname, infile);
        size_t len = strlen(outname);
        // Drops only an extension of three letters: "rock.png" becomes "rock.dds", but "rock.jpeg"
        // becomes "rock.jpeg.dds".
        if(len > 4 && outname[len - 4] == '.') outname[len - 4] = '\0';
        concatstring(outname, ".dds");
    }
    else copystring(outname, outfile);
    stream *f = openfile(path(outname), "wb");
    if(!f) { conoutf(CONMSG_ERROR, "failed writing to %s", outname); setuptexcompress(); return; }

    int levels = 0, lw = width, lh = height;
    GLint sizes[DDSMAXLEVELS + 8];
    for(;;)
    {
        GLint size = 0, w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_HEIGHT, &h);
        // Follows the mip chain until a level does not have the expected halved size, which is how
        // a missing level shows. A 5 by 3 texture gives 5x3, 2x1 and 1x1; the max() calls keep the
        // shorter side from reaching zero.
        if(w != lw || h != lh || levels >= ARRAY_LEN(sizes)) break;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
        sizes[levels++] = size;
        if(lw <= 1 && lh <= 1) break;
        lw = max(lw / 2, 1);
        lh = max(lh / 2, 1);
    }

    uchar hdr[DDSHEADERSIZE];
    memset(hdr, 0, sizeof(hdr));
    memcpy(hdr, "DDS ", 4);
    // The counterpart of ddsfield(): the same offsets, counted from after the magic, and the same
    // byte order.
    auto put = [&](int offset, uint v) { v = lilswap(v); memcpy(&hdr[4 + offset], &v, 4); };
    put(0, 124);
    put(4, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT | DDSD_LINEARSIZE);
    put(8, uint(height));
    put(12, uint(width));
    // the linear-size field holds the top level's size, as readers expect
    put(16, uint(sizes[0]));
    put(24, uint(levels));
    put(72, 32);
    // Plain RGB DXT1 alone goes without the alpha flag, so parseddsheader() arrives at the same
    // format again.
    put(76, DDPF_FOURCC | (format != GL_COMPRESSED_RGB_S3TC_DXT1_EXT ? DDPF_ALPHAPIXELS : 0));
    memcpy(&hdr[4 + 80], fourcc, 4);
    put(104, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX);
    f->write(hdr, sizeof(hdr));

    vector<uchar> data;
    loopi(levels)
    {
        data.setsize(0);
        // Resetting to zero first makes the buffer exactly one level long. Levels follow each
        // other from the largest down with nothing between, and loaddds() reads them back in one
        // go.
        data.pad(sizes[i]);
        glGetCompressedTexImage_(GL_TEXTURE_2D, i, data.getbuf());
        f->write(data.getbuf(), sizes[i]);
    }
    bool ok = f->close();
    delete f;
    if(ok) conoutf("wrote DDS file %s", outname);
    else conoutf(CONMSG_ERROR, "failed writing to %s", outname);
    setuptexcompress();
}
COMMAND(gendds, "ss");

// ---- screenshots -----------------------------------------------------------

void screenshot(char *filename)
{
    fixedstring buf;
    int format = -1;
    copystring(buf, screenshotdir);
    if(buf[0])
    {
        size_t len = strlen(buf);
        // The slash is added only if it and the closing zero still fit in the buffer.
        if(buf[len - 1] != '/' && buf[len - 1] != '\\' && len + 1 < MAXSTRLEN) { buf[len] = '/'; buf[len + 1] = '\0'; }
        const char *dir = findfile(buf, "w");
        if(!dir) { conoutf(CONMSG_ERROR, "invalid screenshot directory: %s", screenshotdir); return; }
        if(!fileexists(dir, "w")) createdir(dir);
    }
    if(filename[0])
    {
        concatstring(buf, filename);
        // The -1 stands for no known extension and leads to the default format below.
        format = guessimageformat(buf, -1);
    }
    else
    {
        fixedstring name;
        formatstring(name, "screenshot_%d", totalmillis);
        concatstring(buf, name);
    }
    if(format < 0)
    {
        format = screenshotformat;
        concatstring(buf, imageexts[format]);
    }
    if(!screen) return;

    ImageData image(screen->w, screen->h, 3);
    // Rows of three-byte pixels need not be a multiple of 4 bytes: 1366 pixels take 4098. GL's
    // default packing would pad that to 4100 and spoil the row layout.
    glPixelStorei(GL_PACK_ALIGNMENT, texalign(image.data, screen->w, 3));
    glReadPixels(0, 0, screen->w, screen->h, GL_RGB, GL_UNSIGNED_BYTE, image.data);
    // glReadPixels() delivers the bottom row first, so the image is saved flipped.
    saveimage(path(buf), format, image, true);
}
COMMAND(screenshot, "s");

// ---- normal-map tools ---------------------------------------------------------

static inline float normalcomponent(uchar b) { return b * 0.007843138f - 1; }
static inline uchar normalbyte(float x) { return uchar(int((x + 1) * 255 * 0.5f)); }

// Both inputs are read as normal maps of equal size. They are added with the second counting
// double, and the sum is brought back to unit length. The result replaces normalfile.
void mergenormalmaps(char *heightfile, char *normalfile)
{
    ImageData hs, ns;
    if(!loadimage(heightfile, hs) || !loadimage(normalfile, ns)) return;
    if(hs.w != ns.w || hs.h != ns.h || hs.bpp < 3 || ns.bpp < 3) return;
    ImageData d(ns.w, ns.h, 3);
    loop(y, ns.h) loop(x, ns.w)
    {
        const uchar *a = &hs.data[y * hs.pitch + x * hs.bpp], *b = &ns.data[y * ns.pitch + x * ns.bpp];
        float v[3], len = 0;
        loopk(3) { v[k] = normalcomponent(a[k]) + 2 * normalcomponent(b[k]); len += v[k] * v[k]; }
        // Two normals can cancel out. The length is then left at zero instead of dividing by it,
        // and the pixel becomes 127 in all three channels.
        len = len > 0 ? 1 / sqrtf(len) : 0;
        uchar *dst = &d.data[y * d.pitch + x * 3];
        loopk(3) dst[k] = normalbyte(v[k] * len);
    }
    saveimage(normalfile, guessimageformat(normalfile, IMAGEFMT_TGA), d);
}
COMMAND(mergenormalmaps, "ss");

// Mirrors the green channel, so 200 becomes 55, and drops any alpha. The source is fully loaded
// before anything is saved, so destfile may name the same file.
void flipnormalmapy(char *destfile, char *normalfile)
{
    ImageData ns;
    if(!loadimage(normalfile, ns) || ns.bpp < 3) return;
    ImageData d(ns.w, ns.h, 3);
    loop(y, ns.h) loop(x, ns.w)
    {
        const uchar *src = &ns.data[y * ns.pitch + x * ns.bpp];
        uchar *dst = &d.data[y * d.pitch + x * 3];
        dst[0] = src[0];
        dst[1] = 255 - src[1];
        dst[2] = src[2];
    }
    // A name without a known extension is written as TGA.
    saveimage(destfile, guessimageformat(destfile, IMAGEFMT_TGA), d);
}
COMMAND(flipnormalmapy, "ss");
