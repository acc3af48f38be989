// Images in memory and their pixel operations, the texture-name language,
// texture upload and the texture table.
#include "engine.h"
#include <SDL.h>
#include <SDL_image.h>

// ---- ImageData -----------------------------------------------------------

void ImageData::setdata(uchar *ndata, int nw, int nh, int nbpp, int nlevels, int nalign, GLenum ncompressed)
{
    // With null data the image makes its own buffer, so the old one is released before the fields
    // that describe it change. A caller's pointer is stored as it is, and owner and freefunc are
    // left untouched, so this call alone does not make the image responsible for that memory.
    if(!ndata) cleanup();
    w = nw;
    h = nh;
    bpp = nbpp;
    levels = nlevels;
    align = nalign;
    // A non-zero align marks block-compressed data. Such data has no rows of pixels, so the pitch
    // is 0 and bpp holds the bytes of one block. Pixel operations test align through plainimage
    // before they index by pitch.
    pitch = align ? 0 : w * bpp;
    compressed = ncompressed;
    if(!ndata)
    {
        // calcsize reads the fields set above, so the allocation comes after them. At least one
        // byte is requested, which keeps the pointer non-null, since null data is how the code
        // recognises an image that holds nothing.
        data = new uchar[max(calcsize(), 1)];
        owner = this;
        freefunc = NULL;
    }
    else data = ndata;
}

// Gives the packed size, without regard to pitch, so a wrapped surface with padded rows occupies
// more than this. For block data it adds up the mip levels, each rounded up to whole blocks. An
// 8x8 image with align 4, 8-byte blocks and 4 levels takes 32 + 8 + 8 + 8 = 56 bytes.
int ImageData::calcsize() const
{
    if(!align) return w * h * bpp;
    llong size = 0;
    int lw = w, lh = h;
    loopi(levels)
    {
        lw = max(lw, 1);
        lh = max(lh, 1);
        size += llong(bpp) * ((lw + align - 1) / align) * ((lh + align - 1) / align);
        if(lw * lh == 1) break;
        lw >>= 1;
        lh >>= 1;
    }
    // The sum runs in 64 bits and is capped here, so a huge compressed size comes out as INT_MAX
    // and does not wrap to a small or negative number.
    return int(min(size, llong(INT_MAX)));
}

// Ownership has three cases. An image that is its own owner deletes its array, an image with a
// freefunc hands its owner to that function, and an image with neither just lets go of memory that
// belongs to someone else.
void ImageData::cleanup()
{
    if(owner == this) delete[] data;
    else if(freefunc) freefunc(owner);
    disown();
}

// Takes over the buffer of d without copying pixels, which is how most operations below deliver
// their result: they build a new image and replace the old one with it. d must be a different
// image, because the first step releases the buffer held here.
void ImageData::replace(ImageData &d)
{
    cleanup();
    w = d.w; h = d.h; bpp = d.bpp; levels = d.levels; align = d.align; pitch = d.pitch;
    compressed = d.compressed;
    data = d.data;
    // cleanup recognises an array to delete by owner == this. If d owned its own array, the owner
    // has to become this image, or the array would match neither branch of cleanup and leak.
    owner = d.owner == &d ? this : d.owner;
    freefunc = d.freefunc;
    // d gives up its claim, so its destructor does not release the buffer that now lives here.
    d.disown();
}

static void freesurface(void *s) { SDL_FreeSurface((SDL_Surface *)s); }

// Takes ownership of a surface without copying it: the surface becomes the owner and freesurface
// the way to release it. The caller must not free s afterwards. Rows keep the surface's pitch,
// which may be wider than w * bpp, so code that walks the pixels has to step by pitch.
void ImageData::wrap(SDL_Surface *s)
{
    cleanup();
    w = s->w;
    h = s->h;
    bpp = s->format->BytesPerPixel;
    levels = 1;
    align = 0;
    pitch = s->pitch;
    compressed = 0;
    data = (uchar *)s->pixels;
    owner = s;
    freefunc = freesurface;
}

// ---- surfaces ----------------------------------------------------------

#define RGBAMASKS 0x000000FFU, 0x0000FF00U, 0x00FF0000U, 0xFF000000U
// With these masks a pixel's bytes lie in memory as red, green, blue on a little-endian machine,
// the order in which GL_RGB and GL_RGBA byte data are read.
#define RGBMASKS 0x000000FFU, 0x0000FF00U, 0x00FF0000U, 0U

// Consumes os in every case and returns a 24-bit copy, or null when the new surface cannot be
// made. Callers can return the result directly and must not touch os again.
static SDL_Surface *creatergbsurface(SDL_Surface *os)
{
    SDL_Surface *ns = SDL_CreateRGBSurface(SDL_SWSURFACE, os->w, os->h, 24, RGBMASKS);
    if(ns) SDL_BlitSurface(os, NULL, ns, NULL);
    SDL_FreeSurface(os);
    return ns;
}

// Also consumes os, but keeps transparency. Pixels of the source's colour key are skipped by the
// blit and keep the zero alpha of the fresh surface.
static SDL_Surface *creatergbasurface(SDL_Surface *os)
{
    SDL_Surface *ns = SDL_CreateRGBSurface(SDL_SWSURFACE, os->w, os->h, 32, RGBAMASKS);
    if(ns)
    {
        // copy alpha instead of blending with it
        SDL_SetAlpha(os, 0, 0);
        SDL_BlitSurface(os, NULL, ns, NULL);
    }
    SDL_FreeSurface(os);
    return ns;
}

// True when the palette maps every index to the grey of the same value, 0 to 0 up to 255 to 255.
// The index bytes then already are brightness values and the surface can be used as one channel
// without conversion. A colour key disqualifies it, since one channel has no room for
// transparency.
static bool checkgrayscale(SDL_Surface *s)
{
    SDL_Palette *pal = s->format->palette;
    if(!pal || pal->ncolors != 256 || (s->flags & SDL_SRCCOLORKEY)) return false;
    loopi(256)
    {
        const SDL_Color &c = pal->colors[i];
        if(c.r != i || c.g != i || c.b != i) return false;
    }
    return true;
}

// Brings a decoded surface into a layout the rest of the code can use: one byte of grey, two bytes
// as they come, or red, green, blue and optional alpha in that byte order. It consumes s, and the
// result is s itself, a converted copy, or null with s already freed.
static SDL_Surface *fixsurfaceformat(SDL_Surface *s)
{
    if(!s) return NULL;
    // A surface without pixels or with an empty side is refused here. That covers files whose
    // header declares a width or height of 0, which the size check in decodesurface lets through.
    if(!s->pixels || s->w < 1 || s->h < 1) { SDL_FreeSurface(s); return NULL; }
    const SDL_PixelFormat &f = *s->format;
    switch(f.BytesPerPixel)
    {
        case 1:
            // fewer bits than a byte pack pixels that a row of bytes cannot index:
            // widened through their palette, refused without one
            if(f.BitsPerPixel != 8)
            {
                if(f.palette) return creatergbsurface(s);
                SDL_FreeSurface(s);
                return NULL;
            }
            // Eight bits without a palette are taken as grey levels directly.
            if(!f.palette) return s;
            if(f.palette->ncolors != 256 || (s->flags & SDL_SRCCOLORKEY))
                return s->flags & SDL_SRCCOLORKEY ? creatergbasurface(s) : creatergbsurface(s);
            if(checkgrayscale(s)) return s;
            return creatergbsurface(s);
        case 2:
            return s;
        case 3:
            // Three bytes per pixel are not enough to know the order. A blue-first surface, common
            // for BMP files, fails this test and is converted by a blit.
            if(f.Rmask == 0xFF && f.Gmask == 0xFF00 && f.Bmask == 0xFF0000) return s;
            return creatergbsurface(s);
        case 4:
            if(f.Rmask == 0xFF && f.Gmask == 0xFF00 && f.Bmask == 0xFF0000 && f.Amask == 0xFF000000U) return s;
            // A four-byte surface without an alpha mask has a filler byte. Converting it to 24
            // bits drops that byte, which would otherwise be read as alpha.
            return f.Amask ? creatergbasurface(s) : creatergbsurface(s);
        default:
            SDL_FreeSurface(s);
            return NULL;
    }
}

// ---- image headers -------------------------------------------------------

// The frame size from a JPEG's first start-of-frame segment, walking the segments before it.
static bool jpegsize(stream *f, llong &w, llong &h)
{
    // Skips the two-byte start marker, which imageformat has already checked. The walk is limited
    // to 4096 segments, so a file made of endless tiny segments cannot hold up loading.
    if(!f->seek(2, SEEK_SET)) return false;
    for(int segments = 0; segments < 4096; segments++)
    {
        int c = f->getchar();
        if(c != 0xFF) return false;
        int marker;
        // A marker may be preceded by any number of 0xFF fill bytes, so they are all swallowed. A
        // negative value means the data ended, which the next line turns into a failure.
        do marker = f->getchar(); while(marker == 0xFF);
        if(marker < 0 || marker == 0xD9 || marker == 0xDA) return false;
        // These markers stand alone and carry no length field. Reading one after them would take
        // the next marker for a length and lose the way through the file.
        if(marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        uchar seg[7];
        if(f->read(seg, 2) != 2) return false;
        int len = int(big16(seg));
        if(len < 2) return false;
        // The range C0 to CF holds the frame headers, but C4, C8 and CC inside it mean other
        // things, and their contents would be misread as a size.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if(frame)
        {
            // After the two length bytes come one byte of precision, two of height and two of
            // width, so height sits at seg + 3 and width at seg + 5. The bytes 01 E0 02 80 there
            // mean 480 high and 640 wide.
            if(len < 7 || f->read(seg + 2, 5) != 5) return false;
            h = big16(seg + 3);
            w = big16(seg + 5);
            return true;
        }
        // The length counts its own two bytes, which have been read already, so len - 2 more bytes
        // lead to the next marker.
        if(!f->seek(len - 2, SEEK_CUR)) return false;
    }
    return false;
}

enum { IMAGE_UNKNOWN = 0, IMAGE_PNG, IMAGE_JPEG, IMAGE_BMP, IMAGE_TGA };

// TGA files carry no signature, so both the extension and plausible header bytes are asked for. A
// name that is nothing but the extension is refused by the length test.
static bool tgaheader(const uchar *hdr, const char *name)
{
    size_t n = strlen(name);
    if(n <= 4 || strcasecmp(name + n - 4, ".tga")) return false;
    // colour-mapped, true-colour or grey, plain or run-length encoded
    return hdr[1] <= 1 && (hdr[2] == 1 || hdr[2] == 2 || hdr[2] == 3 || hdr[2] == 9 || hdr[2] == 10 || hdr[2] == 11);
}

// Which of the formats the game reads a file's content shows, and the width and
// height it declares (-1 when the header is cut or unreadable), leaving the stream
// at its start. TGA has no signature: it is a file named so with a TGA header.
static int imageformat(stream *f, const char *name, llong &w, llong &h)
{
    // 26 bytes reach the end of the furthest field used below, the BMP height at offset 22. Each
    // branch checks len before it reads, as a short file fills only part of the array.
    uchar hdr[26];
    int len = f->read(hdr, sizeof(hdr)), format = IMAGE_UNKNOWN;
    w = h = -1;
    if(len >= 8 && !memcmp(hdr, "\x89PNG\r\n\x1a\n", 8))
    {
        format = IMAGE_PNG;
        // The size is taken only if the first chunk really is IHDR and is complete. Otherwise w
        // and h stay -1, and decodesurface gives up without calling the decoder.
        if(len >= 24 && !memcmp(hdr + 12, "IHDR", 4))
        {
            w = llong(big32(hdr + 16));
            h = llong(big32(hdr + 20));
        }
    }
    else if(len >= 2 && hdr[0] == 'B' && hdr[1] == 'M')
    {
        format = IMAGE_BMP;
        // the old core header stores 16-bit sizes; a negative height is a top-down image
        bool core = len >= 18 && lil32(hdr + 14) == 12;
        // a file cut inside its header: the decoder would size the image from what lies past the end
        if(len >= (core ? 22 : 26))
        {
            w = core ? hdr[18] | hdr[19] << 8 : int(lil32(hdr + 18));
            h = core ? hdr[20] | hdr[21] << 8 : int(lil32(hdr + 22));
            // w and h are 64-bit, so negating even the smallest 32-bit height, -2147483648, does
            // not overflow and yields a large positive number for the size limit to judge.
            if(w < 0) w = -w;
            if(h < 0) h = -h;
        }
    }
    else if(len >= 3 && hdr[0] == 0xFF && hdr[1] == 0xD8 && hdr[2] == 0xFF)
    {
        format = IMAGE_JPEG;
        if(!jpegsize(f, w, h)) w = h = -1;
    }
    else if(len >= 18 && tgaheader(hdr, name))
    {
        format = IMAGE_TGA;
        w = hdr[12] | hdr[13] << 8;
        h = hdr[14] | hdr[15] << 8;
    }
    // Reading the header, and the segment walk for JPEG, moved the stream, while the decoder has
    // to start at byte 0.
    f->seek(0, SEEK_SET);
    return format;
}

// Whether every chunk of a PNG file lies inside it: libpng reads a chunk that
// runs past the end for as long as its length says, through reads that
// SDL_image never checks. True for other files; leaves the stream at its start.
static bool pngchunksfit(stream *f)
{
    uchar hdr[8];
    bool fit = true;
    if(f->read(hdr, 8) == 8 && !memcmp(hdr, "\x89PNG\r\n\x1a\n", 8))
    {
        // The loop's start sets fit to false, and from then on only reaching an IEND chunk sets it
        // back to true. Running out of data, a failed seek or an oversized chunk all leave it
        // false. Every step moves pos by at least 12, so the walk ends.
        llong size = f->size(), pos = 8;
        for(fit = false; pos + 12 <= size && f->seek(pos, SEEK_SET) && f->read(hdr, 8) == 8;)
        {
            llong len = big32(hdr);
            // A chunk takes 12 bytes besides its data: length, type and checksum. In a file of 100
            // bytes a chunk starting at 33 may declare at most 100 - 33 - 12 = 55 bytes of data.
            if(len > size - pos - 12) break;
            if(!memcmp(hdr + 4, "IEND", 4)) { fit = true; break; }
            pos += 12 + len;
        }
    }
    f->seek(0, SEEK_SET);
    return fit;
}

// Only the formats the game reads are decoded, each by its own decoder, chosen
// by the content: the image library's others take any file whatever its name.
// The declared size is checked first, since a decoder allocates it before it
// reads a pixel.
SDL_Surface *decodesurface(stream *f, const char *name, bool *toolarge)
{
    // Set before any return, so a caller that gets null can read the flag without having
    // initialised it.
    if(toolarge) *toolarge = false;
    llong w, h;
    int format = imageformat(f, name, w, h);
    if(format == IMAGE_UNKNOWN)
    {
        conoutf(CONMSG_ERROR, "unsupported image format: %s", name);
        return NULL;
    }
    // The format was recognised but its header gave no size. Without a size the limit below cannot
    // be enforced, so nothing is decoded.
    if(w < 0 || h < 0) return NULL;
    if(w > MAXIMAGESIZE || h > MAXIMAGESIZE)
    {
        if(toolarge) *toolarge = true;
        return NULL;
    }
    if(format == IMAGE_PNG && !pngchunksfit(f)) return NULL;
    SDL_RWops *rw = f->rwops();
    if(!rw) return NULL;
    SDL_Surface *s = NULL;
    switch(format)
    {
        case IMAGE_PNG: s = IMG_LoadPNG_RW(rw); break;
        case IMAGE_JPEG: s = IMG_LoadJPG_RW(rw); break;
        case IMAGE_BMP: s = IMG_LoadBMP_RW(rw); break;
        case IMAGE_TGA: s = IMG_LoadTGA_RW(rw); break;
    }
    // Only the SDL wrapper is released here. The stream itself stays with the caller, and
    // loadsurface deletes it after this function returns.
    SDL_FreeRW(rw);
    return fixsurfaceformat(s);
}

// Opens, decodes and closes in one go. Null stands for a missing file, a format not read here, a
// damaged file or one over the size limit, and toolarge singles out the last of these.
SDL_Surface *loadsurface(const char *name, bool *toolarge)
{
    if(toolarge) *toolarge = false;
    stream *f = openfile(name, "rb");
    if(!f) return NULL;
    SDL_Surface *s = decodesurface(f, name, toolarge);
    delete f;
    return s;
}

// On failure image keeps what it held before. On success its old contents are released by wrap.
bool loadimage(const char *name, ImageData &image)
{
    SDL_Surface *s = loadsurface(path(name, true));
    if(!s) return false;
    image.wrap(s);
    return true;
}

// Tests just that the file opens. It does not look at the contents, so a damaged image still
// passes; texturedata uses this as a cheap answer for names with a stub command.
bool canloadsurface(const char *name)
{
    stream *f = openfile(name, "rb");
    if(!f) return false;
    delete f;
    return true;
}

// ---- pixel operations ----------------------------------------------------

#define readwritetex(t, body) \
    do { uchar *dstrow = (t).data; \
    loop(y, (t).h) { \
        for(uchar *dst = dstrow, *dend = &dstrow[(t).w * (t).bpp]; dst < dend; dst += (t).bpp) { body; } \
        dstrow += (t).pitch; \
    } } while(0)

// Walks a source image (at its pitch) and a packed destination side by side.
#define readwritetex2(d, s, body) \
    do { uchar *dst = (d).data; const uchar *srcrow = (s).data; \
    loop(y, (s).h) { \
        for(const uchar *src = srcrow, *send = &srcrow[(s).w * (s).bpp]; src < send; src += (s).bpp, dst += (d).bpp) { body; } \
        srcrow += (s).pitch; \
    } } while(0)

// The guard at the head of the pixel operations. Images that are empty or block-compressed fail
// it, and the operation then leaves them unchanged, so callers can run commands on any image
// without checking first.
static inline bool plainimage(const ImageData &s) { return s.data && !s.align && s.bpp >= 1 && s.bpp <= 4; }

// Limits the value before the cast, as converting a float outside the byte range is undefined. The
// fraction is dropped, so 175.5 becomes 175.
static inline uchar clampbyte(float v) { return uchar(clamp(v, 0.0f, 255.0f)); }

// Scales and shifts up to three channels, leaving the alpha of a four-channel image alone. add is
// in units of full brightness: a value of 100 with mul 1.5 and add 0.1 gives 150 + 25.5, stored as
// 175.
void texmad(ImageData &s, const float *mul, const float *add)
{
    if(!plainimage(s)) return;
    int n = min(s.bpp, 3);
    readwritetex(s, loopk(n) dst[k] = clampbyte(dst[k] * mul[k] + 255 * add[k]));
}

// Reduces each pixel to one brightness and tints it with color. The pixel 100, 200, 50 has
// brightness 21 + 144 + 3.5 = 168.5, and with color 1/0.5/0 it becomes 168, 84, 0.
void texcolorify(ImageData &s, const float *color, const float *weights)
{
    if(!plainimage(s) || s.bpp < 3) return;
    float w[3] = { 0.21f, 0.72f, 0.07f };
    // Weights that are all zero count as not given. parsevec produces exactly that for a missing
    // argument, so a colorify command without a second argument uses the default weights.
    if(weights && (weights[0] || weights[1] || weights[2])) loopk(3) w[k] = weights[k];
    readwritetex(s,
        float lum = dst[0] * w[0] + dst[1] * w[1] + dst[2] * w[2];
        loopk(3) dst[k] = clampbyte(lum * color[k]);
    );
}

// Wraps where clampbyte saturates: 300 becomes 44. The clamp to a billion either way keeps the
// conversion from float to integer within range, where it is defined.
static inline uchar lowbyte(float v) { return uchar(int(llong(clamp(v, -1e9f, 1e9f))) & 0xFF); }

// For the fixed-function path, turns a mask image into two channels: green scaled by glowscale,
// then blue scaled by envscale. On other render paths the image stays as it was.
void texffmask(ImageData &s, float glowscale, float envscale)
{
    if(renderpath != RENDERPATH_FIXEDFUNCTION || !plainimage(s)) return;
    // Emptying the image is a result, not a failure. texturedata sees the missing data, returns
    // true, and newtexture then makes a stub for it.
    if(nomasks || s.bpp < 3) { s.cleanup(); return; }
    ImageData m(s.w, s.h, 2);
    readwritetex2(m, s,
        dst[0] = lowbyte(glowscale * src[1]);
        dst[1] = lowbyte(envscale * src[2]);
    );
    s.replace(m);
}

// Builds a normal map from the first channel read as height. The slope is the difference between
// the two neighbours on each axis, and nz sets how strongly slopes tilt the normal, a larger
// emphasis giving steeper ones. A flat area comes out as 127, 127, 255.
void texnormal(ImageData &s, int emphasis)
{
    if(!plainimage(s)) return;
    if(emphasis <= 0) emphasis = 3;
    ImageData d(s.w, s.h, 3);
    uchar *dst = d.data;
    float nz = 255.0f / emphasis;
    loop(y, s.h) loop(x, s.w)
    {
        // Coordinates wrap around the edges so the normal map tiles like its source. Callers add
        // s.w - 1 rather than subtract 1, which keeps the operand of the remainder from going
        // negative.
        #define HEIGHT(px, py) float(s.data[((py) % s.h) * s.pitch + ((px) % s.w) * s.bpp])
        float nx = HEIGHT(x + s.w - 1, y) - HEIGHT(x + 1, y),
              ny = HEIGHT(x, y + s.h - 1) - HEIGHT(x, y + 1);
        #undef HEIGHT
        float len = sqrtf(nx * nx + ny * ny + nz * nz);
        dst[0] = uchar(nx / len * 127.5f + 127.5f);
        dst[1] = uchar(ny / len * 127.5f + 127.5f);
        dst[2] = uchar(nz / len * 127.5f + 127.5f);
        dst += 3;
    }
    s.replace(d);
}

// Copies one channel over another in place. Channels outside the image, or the same channel twice,
// make it do nothing.
void texdup(ImageData &s, int srcchan, int dstchan)
{
    if(!plainimage(s) || srcchan == dstchan || srcchan < 0 || dstchan < 0 || srcchan >= s.bpp || dstchan >= s.bpp) return;
    readwritetex(s, dst[dstchan] = dst[srcchan]);
}

// Needed just for fixed function without hasTE. The first channel is kept and its inverse becomes
// the second, so a mask value of 200 is stored as 200, 55.
void texdecal(ImageData &s)
{
    if(renderpath != RENDERPATH_FIXEDFUNCTION || hasTE || !plainimage(s)) return;
    ImageData m(s.w, s.h, 2);
    readwritetex2(m, s,
        dst[0] = src[0];
        dst[1] = 255 - src[0];
    );
    s.replace(m);
}

// Moves the image right and down, and what leaves one edge comes back at the other. Negative
// offsets count as 0. For a width of 8 an xoffset of 10 acts as 2, and the last two pixels of each
// row move to its front.
void texoffset(ImageData &s, int xoffset, int yoffset)
{
    if(!plainimage(s)) return;
    xoffset = max(xoffset, 0) % s.w;
    yoffset = max(yoffset, 0) % s.h;
    if(!xoffset && !yoffset) return;
    ImageData d(s.w, s.h, s.bpp);
    loop(y, s.h)
    {
        const uchar *src = &s.data[y * s.pitch];
        uchar *dst = &d.data[((y + yoffset) % d.h) * d.pitch];
        // Each row is copied in two pieces: the part that stays in one run goes behind the offset,
        // and the remainder wraps to the start.
        int rest = (s.w - xoffset) * s.bpp;
        memcpy(dst + xoffset * s.bpp, src, rest);
        memcpy(dst, src + rest, xoffset * s.bpp);
    }
    s.replace(d);
}

// Flips are applied first and the axis swap after them. In a 4x2 image with flipx and swapxy, the
// pixel at column 0, row 0 flips to column 3 and then lands at column 0, row 3 of the 2x4 result.
// Changing that order would turn the result the other way.
void texreorient(ImageData &s, bool flipx, bool flipy, bool swapxy, int type)
{
    if(!plainimage(s)) return;
    ImageData d(swapxy ? s.h : s.w, swapxy ? s.w : s.h, s.bpp);
    bool normal = type == TEXTYPE_NORMAL && s.bpp >= 3;
    loop(y, s.h) loop(x, s.w)
    {
        const uchar *src = &s.data[y * s.pitch + x * s.bpp];
        int dx = flipx ? s.w - 1 - x : x, dy = flipy ? s.h - 1 - y : y;
        uchar *dst = swapxy ? &d.data[dx * d.pitch + dy * d.bpp] : &d.data[dy * d.pitch + dx * d.bpp];
        memcpy(dst, src, s.bpp);
        // A normal map stores directions, so moving its pixels is not enough. The x and y
        // components are mirrored and swapped in the same order as the image, or the lighting
        // would come from the wrong side.
        if(normal)
        {
            if(flipx) dst[0] = 255 - dst[0];
            if(flipy) dst[1] = 255 - dst[1];
            if(swapxy) swap(dst[0], dst[1]);
        }
    }
    s.replace(d);
}

// Maps a rotation number to flips and a swap: 1 to 3 are quarter turns clockwise as seen with row
// 0 on top, 4 mirrors the columns and 5 the rows. 0 and anything above 5 leave the image alone.
void texrotate(ImageData &s, int numrots, int type)
{
    static const bool rots[5][3] =
    {
        { false, true, true },
        { true, true, false },
        { true, false, true },
        { true, false, false },
        { false, true, false }
    };
    if(numrots < 1 || numrots > 5) return;
    const bool *r = rots[numrots - 1];
    texreorient(s, r[0], r[1], r[2], type);
}

// Turns the image upside down in place by swapping rows from both ends towards the middle. With an
// odd height the middle row stays where it is. Only rowsize bytes are moved, so padding at the end
// of a row is not touched.
void texflip(ImageData &s)
{
    if(!plainimage(s)) return;
    int rowsize = s.w * s.bpp;
    uchar *tmp = new uchar[rowsize];
    for(int top = 0, bottom = s.h - 1; top < bottom; top++, bottom--)
    {
        uchar *a = &s.data[top * s.pitch], *b = &s.data[bottom * s.pitch];
        memcpy(tmp, a, rowsize);
        memcpy(a, b, rowsize);
        memcpy(b, tmp, rowsize);
    }
    delete[] tmp;
}

// A negative index means "none"; an index past the image's channels refuses the whole mix.
void texmix(ImageData &s, int c1, int c2, int c3, int c4)
{
    // The channel list stops at the first negative entry, so with c2 = -1 the result has one
    // channel even if c3 is given. The result has as many channels as were counted, in the order
    // listed.
    if(!plainimage(s) || c1 < 0) return;
    int chans[4] = { c1, c2, c3, c4 }, numchans = 1;
    while(numchans < 4 && chans[numchans] >= 0) numchans++;
    loopi(numchans) if(chans[i] >= s.bpp) return;
    ImageData d(s.w, s.h, numchans);
    readwritetex2(d, s, loopk(numchans) dst[k] = src[chans[k]]);
    s.replace(d);
}

// Keeps the first colour channel, not a weighted brightness, and the alpha if there is one. It
// suits images whose colour channels are equal.
void texgrey(ImageData &s)
{
    if(!plainimage(s) || s.bpp < 3) return;
    ImageData d(s.w, s.h, s.bpp == 4 ? 2 : 1);
    if(s.bpp == 4) readwritetex2(d, s, dst[0] = src[0]; dst[1] = src[3]);
    else readwritetex2(d, s, dst[0] = src[0]);
    s.replace(d);
}

// Widens to three channels. One channel is repeated three times, while of two channels the first
// becomes red and the second fills both green and blue. Images that have three or four channels
// are left as they are.
void forcergbimage(ImageData &s)
{
    if(!plainimage(s) || s.bpp >= 3) return;
    ImageData d(s.w, s.h, 3);
    if(s.bpp == 1) readwritetex2(d, s, dst[0] = dst[1] = dst[2] = src[0]);
    else readwritetex2(d, s, dst[0] = src[0]; dst[1] = dst[2] = src[1]);
    s.replace(d);
}

// The result is packed, whatever the pitch of the source was. Sizes below 1 are ignored and leave
// the image as it is, so callers that depend on the new size compare w and h afterwards.
void scaleimage(ImageData &s, int w, int h)
{
    if(!plainimage(s) || w < 1 || h < 1) return;
    ImageData d(w, h, s.bpp);
    scaletexture(s.data, s.w, s.h, s.bpp, s.pitch, d.data, w, h);
    s.replace(d);
}

// Puts the brightness of s into the alpha of c, or with mul multiplies it into the alpha already
// there. Both images must have the same size. A colour image without alpha is first widened with
// alpha 255, and multiplying by that gives the plain average.
void mergespec(ImageData &c, ImageData &s, bool mul)
{
    if(!plainimage(c) || !plainimage(s) || s.w != c.w || s.h != c.h) return;
    ImageData n;
    ImageData *d = &c;
    if(c.bpp < 4)
    {
        n.setdata(NULL, c.w, c.h, 4);
        readwritetex2(n, c,
            switch(c.bpp)
            {
                case 1: dst[0] = dst[1] = dst[2] = src[0]; break;
                case 2: dst[0] = src[0]; dst[1] = dst[2] = src[1]; break;
                default: dst[0] = src[0]; dst[1] = src[1]; dst[2] = src[2]; break;
            }
            dst[3] = 255;
        );
        d = &n;
    }
    loop(y, c.h)
    {
        uchar *dst = &d->data[y * d->pitch];
        const uchar *src = &s.data[y * s.pitch];
        loop(x, c.w)
        {
            uint a;
            // 765 is 3 * 255, which averages the three channels and normalises the product in one
            // division. An alpha of 128 with a white specular pixel gives 128 * 765 / 765 = 128.
            if(s.bpp >= 3) a = mul ? uint(dst[3]) * (src[0] + src[1] + src[2]) / 765 : (uint(src[0]) + src[1] + src[2]) / 3;
            else a = mul ? uint(dst[3]) * src[0] / 255 : src[0];
            dst[3] = uchar(a);
            dst += 4;
            src += s.bpp;
        }
    }
    // The widened copy replaces c only after its alpha is complete. If c had four channels
    // already, the loop wrote into it directly and there is nothing to move.
    if(d == &n) c.replace(n);
}

// ---- resampling ----------------------------------------------------------

static void halvetexture(const uchar *src, uint sw, uint sh, uint bpp, uint stride, uchar *dst)
{
    // Averages 2x2 blocks, rounding down: 10, 11, 12 and 12 add to 45 and give 11. The caller has
    // made sure that both source sides are exactly twice the destination's, so each block is
    // complete.
    for(const uchar *yend = &src[sh * stride]; src < yend;)
    {
        for(const uchar *xend = &src[sw * bpp], *xsrc = src; xsrc < xend; xsrc += 2 * bpp, dst += bpp)
        {
            loopk(int(bpp)) dst[k] = uchar((uint(xsrc[k]) + xsrc[k + bpp] + xsrc[stride + k] + xsrc[stride + k + bpp]) >> 2);
        }
        src += 2 * stride;
    }
}

static void shifttexture(const uchar *src, uint sw, uint sh, uint bpp, uint stride, uchar *dst, uint dw, uint dh)
{
    // Every destination pixel covers a box of wfrac by hfrac source pixels, and as both are powers
    // of two the average is a shift. From 256x64 to 64x32 the box is 4 by 2, which is 8 pixels and
    // a shift of 3.
    uint wfrac = sw / dw, hfrac = sh / dh, wshift = 0, hshift = 0;
    while(dw << wshift < sw) wshift++;
    while(dh << hshift < sh) hshift++;
    uint tshift = wshift + hshift;
    for(const uchar *yend = &src[dh * hfrac * stride]; src < yend;)
    {
        for(const uchar *xend = &src[dw * wfrac * bpp], *xsrc = src; xsrc < xend; xsrc += wfrac * bpp, dst += bpp)
        {
            // Sums are collected per channel over the whole box before anything is written, so
            // dividing happens once and precision is lost just in the final shift.
            uint t[4] = { 0, 0, 0, 0 };
            for(const uchar *ycur = xsrc, *xend2 = &ycur[wfrac * bpp], *yend2 = &src[hfrac * stride]; ycur < yend2; ycur += stride, xend2 += stride)
            {
                for(const uchar *xcur = ycur; xcur < xend2; xcur += bpp) loopk(int(bpp)) t[k] += xcur[k];
            }
            loopk(int(bpp)) dst[k] = uchar(t[k] >> tshift);
        }
        src += hfrac * stride;
    }
}

static void scaletexturegeneral(const uchar *src, uint sw, uint sh, uint bpp, uint stride, uchar *dst, uint dw, uint dh)
{
    // Positions are in 1/4096ths of a source pixel. The steps round down, so the last destination
    // pixel ends at or before the edge of the source and the sampling does not run past it.
    const uint stepx = (sw << 12) / dw, stepy = (sh << 12) / dh;
    const ullong sarea = ullong(sw) * sh, darea = ullong(dw) * dh;
    // Picks shifts that keep the 64-bit sums in range while holding on to precision. ov estimates
    // how many bits the covered area can add when shrinking, dscale how far the destination
    // outgrows the source when enlarging. From 3x3 to 2x2, ov is 2, cscale 14, rowshift 2 and
    // finalshift 24.
    int dscale = 0, ov = 0;
    while((darea >> dscale) > sarea) dscale++;
    if(darea < sarea) { ov = 1; while((darea << ov) < sarea) ov++; }
    int cscale = clamp(12 + ov - dscale, 0, 24), rowshift = max(min(ov, 12), dscale - 12),
        finalshift = cscale - rowshift + 12;
    // The reciprocal of the source area under one destination pixel, with cscale fractional bits.
    // Multiplying the weighted sum by it turns the sum into an average.
    ullong area = (darea << cscale) / sarea;
    for(uint y = 0, j = 0; j < dh; j++, y += stepy)
    {
        uint y1 = y + stepy, ystart = y >> 12, yend = (y1 - 1) >> 12;
        uint ywf = ystart == yend ? y1 - y : 4096 - (y & 4095), ywl = ((y1 - 1) & 4095) + 1;
        for(uint x = 0, i = 0; i < dw; i++, x += stepx, dst += bpp)
        {
            uint x1 = x + stepx, xstart = x >> 12, xend = (x1 - 1) >> 12;
            // Weights of the first and last column touched. Going from 3 pixels to 2 the step is
            // 6144: the first result takes column 0 with 4096 and column 1 with 2048, the second
            // takes column 1 with 2048 and column 2 with 4096. Using x1 - 1 keeps a span that ends
            // exactly on a boundary from touching the next column.
            uint xwf = xstart == xend ? x1 - x : 4096 - (x & 4095), xwl = ((x1 - 1) & 4095) + 1;
            loopk(int(bpp))
            {
                // one row: the weighted edge columns plus the full ones between
                auto rowsum = [&](uint row, ullong &inner, ullong &edges)
                {
                    const uchar *r = &src[row * stride];
                    inner = 0;
                    for(uint c = xstart + 1; c < xend; c++) inner += r[c * bpp + k];
                    edges = ullong(xwf) * r[xstart * bpp + k];
                    if(xend != xstart) edges += ullong(xwl) * r[xend * bpp + k];
                };
                ullong inner, edges, sum = 0;
                rowsum(ystart, inner, edges);
                // The first and last rows are weighted by how much of them is covered, the rows
                // between count in full. All three additions apply the same rowshift, which
                // finalshift takes back at the end.
                sum += ((inner + (edges >> 12)) * ywf) >> rowshift;
                for(uint row = ystart + 1; row < yend; row++)
                {
                    rowsum(row, inner, edges);
                    sum += (inner * 4096 + edges) >> rowshift;
                }
                if(yend != ystart)
                {
                    rowsum(yend, inner, edges);
                    sum += ((inner + (edges >> 12)) * ywl) >> rowshift;
                }
                dst[k] = uchar((area * sum) >> finalshift);
            }
        }
    }
}

static inline bool ispow2(uint n) { return n && !(n & (n - 1)); }

// Chooses the cheapest method that is right for the sizes. dst receives packed rows and must hold
// dw * dh * bpp bytes. A zero size or an unsupported channel count leaves it unwritten.
void scaletexture(const uchar *src, uint sw, uint sh, uint bpp, uint pitch, uchar *dst, uint dw, uint dh)
{
    if(bpp < 1 || bpp > 4 || !sw || !sh || !dw || !dh) return;
    if(sw == dw * 2 && sh == dh * 2) halvetexture(src, sw, sh, bpp, pitch, dst);
    // Box sums are exact only when the destination divides the source in powers
    // of two; any other size would come out darkened.
    else if(sw < dw || sh < dh || !ispow2(sw) || !ispow2(sh) || !ispow2(dw) || !ispow2(dh)) scaletexturegeneral(src, sw, sh, bpp, pitch, dst, dw, dh);
    else shifttexture(src, sw, sh, bpp, pitch, dst, dw, dh);
}

// ---- the texture-name language -------------------------------------------

static inline bool matchcmd(const char *cmd, size_t len, const char *name)
{
    // The typed word need only be a prefix of the name, so commands can be abbreviated and the
    // order of the tests decides between candidates. In the second pass of texturedata, for
    // example, "d" reaches dup before decal. Inserting a new test ahead of others can change what
    // a short form means.
    return len <= strlen(name) && !strncmp(cmd, name, len);
}

struct texcmd
{
    // The pointers refer into the texture name and are not terminated at the end of their
    // argument. The parsers rely on atoi, atof and strtod stopping at the comma or bracket that
    // follows. An argument that was not given points at an empty string.
    const char *word, *end, *args[4];
    size_t len;
};

// Reads the command starting after *cmds (which points at a "<") and moves
// *cmds to the next "<", or null. False when the command has no ">".
static bool nexttexcmd(const char *&cmds, texcmd &c)
{
    c.word = &cmds[1];
    c.end = strchr(c.word, '>');
    if(!c.end) { cmds = NULL; return false; }
    // The next command is looked up right away, before the current one is carried out, so the
    // caller's loop ends when no further bracket exists.
    cmds = strchr(c.word, '<');
    c.len = strcspn(c.word, ":,><");
    const char *a = strchr(c.word, ':');
    loopi(4)
    {
        // The search for colons and commas runs on into the rest of the name, so each hit counts
        // only if it lies before this command's closing bracket. In "<grey><mad:2>wall.png" the
        // colon does not give grey an argument.
        if(a && a < c.end) { c.args[i] = a + 1; a = strchr(a + 1, ','); }
        else { c.args[i] = ""; a = NULL; }
    }
    return true;
}

static void parsevec(const char *s, float *v)
{
    // "1/0.5/0.2" fills all three components, a single "2" is spread to 2, 2, 2, and "1/0.5"
    // leaves the third at 0. An empty argument gives zeros.
    v[0] = v[1] = v[2] = 0;
    if(!*s) return;
    int n = 0;
    while(n < 3)
    {
        char *end;
        v[n++] = float(strtod(s, &end));
        if(*end != '/') break;
        s = end + 1;
    }
    if(n == 1) v[1] = v[2] = v[0];
}

// Tells a missing argument from channel 0, which atoi alone would not: the empty string gives -1,
// which texmix reads as the end of its list.
static inline int parseindex(const char *s) { return *s ? atoi(s) : -1; }

// Turns a texture name into pixels. Commands in angle brackets are read twice: once before
// loading, to decide how and whether to load, and once after, to transform the image. A true
// result can come with empty d, for a dropped mask or a stub, so callers that need pixels have to
// test d.data as well.
bool texturedata(ImageData &d, const char *tname, Slot::Tex *tex, bool msg, int *compress)
{
    const char *cmds = NULL, *file = tname;
    // Static, since file may point into it for the rest of the call. The next call with a null
    // tname overwrites it.
    static fixedstring pname;
    if(!tname)
    {
        if(!tex) return false;
        const char *sname = tex->name;
        if(sname[0] == '<')
        {
            cmds = sname;
            const char *e = strrchr(sname, '>');
            if(!e) { if(msg) conoutf(CONMSG_ERROR, "could not load texture packages/%s", sname); return false; }
            file = e + 1;
        }
        else file = sname;
        // Names held in a slot are relative to the packages directory and get the prefix here. A
        // name passed as tname is used as it stands, so the caller supplies the full relative
        // path.
        formatstring(pname, "packages/%s", file);
        file = path(pname);
    }
    else if(tname[0] == '<')
    {
        cmds = tname;
        const char *e = strrchr(tname, '>');
        if(!e) { if(msg) conoutf(CONMSG_ERROR, "could not load texture %s", tname); return false; }
        file = e + 1;
    }
    // the ".dds" twin is built in a name buffer of the same size
    if(strlen(file) >= MAXSTRLEN)
    {
        if(msg) conoutf(CONMSG_ERROR, "could not load texture %s", file);
        return false;
    }

    // raw rules out the compressed twin of the image. A caller without a compress pointer wants
    // pixels it can work on, and some commands found below need them too.
    bool raw = !compress || !usedds, dds = false;
    for(const char *pcmds = cmds; pcmds;)
    {
        texcmd c;
        if(!nexttexcmd(pcmds, c)) break;
        if(matchcmd(c.word, c.len, "noff")) { if(renderpath == RENDERPATH_FIXEDFUNCTION) return true; }
        else if(matchcmd(c.word, c.len, "ffmask")) { if(renderpath == RENDERPATH_FIXEDFUNCTION) raw = true; }
        else if(matchcmd(c.word, c.len, "decal")) { if(renderpath == RENDERPATH_FIXEDFUNCTION && !hasTE) raw = true; }
        else if(matchcmd(c.word, c.len, "dds")) dds = true;
        else if(matchcmd(c.word, c.len, "thumbnail")) raw = true;
        else if(matchcmd(c.word, c.len, "stub")) return canloadsurface(file);
    }

    if(msg) renderprogress(loadprogress, file);

    size_t flen = strlen(file);
    // The last four characters are replaced, so "wall.png" with a dds command looks for
    // "wall.dds". The length test keeps the index flen - 4 from going below 0.
    if(flen > 3 && (!strcasecmp(&file[flen - 4], ".dds") || dds))
    {
        fixedstring dfile;
        copystring(dfile, file);
        copystring(&dfile[flen - 4], ".dds", MAXSTRLEN - (flen - 4));
        // A compressed file is returned as loaded. The second pass is skipped, because its
        // operations work on plain pixels.
        if(!raw && hasTC && loaddds(dfile, d)) return true;
        // A name that itself ends in .dds, without a dds command, has no other file to fall back
        // on. With the command, loading goes on to the named image unless dbgdds asks to see the
        // failure.
        if(!dds || dbgdds)
        {
            if(msg) conoutf(CONMSG_ERROR, "could not load texture %s", dfile);
            return false;
        }
    }

    bool toolarge;
    SDL_Surface *s = loadsurface(file, &toolarge);
    if(!s)
    {
        // An oversized image is reported even if the caller asked for silence, unlike a file that
        // is merely missing.
        if(toolarge) conoutf(CONMSG_ERROR, "texture size exceeded %dx%d pixels: %s", MAXIMAGESIZE, MAXIMAGESIZE, file);
        else if(msg) conoutf(CONMSG_ERROR, "could not load texture %s", file);
        return false;
    }
    int bits = s->format->BitsPerPixel;
    // Catches pixel formats whose bits do not fill whole bytes, such as 15-bit colour stored in
    // two bytes, which the channel arithmetic cannot handle.
    if(bits % 8 || bits / 8 < 1 || bits / 8 > 4)
    {
        SDL_FreeSurface(s);
        conoutf(CONMSG_ERROR, "texture must be 8, 16, 24, or 32 bpp: %s", file);
        return false;
    }
    if(s->w > MAXIMAGESIZE || s->h > MAXIMAGESIZE)
    {
        SDL_FreeSurface(s);
        conoutf(CONMSG_ERROR, "texture size exceeded %dx%d pixels: %s", MAXIMAGESIZE, MAXIMAGESIZE, file);
        return false;
    }
    // From here d owns the surface. The error returns above had to free it themselves.
    d.wrap(s);

    int ttype = tex ? tex->type : TEXTYPE_DIFFUSE;
    // Second pass. Commands run from left to right, each on the result of the one before, so
    // "<grey><mix:0>" and "<mix:0><grey>" can differ.
    while(cmds)
    {
        texcmd c;
        if(!nexttexcmd(cmds, c)) break;
        const char **a = c.args;
        if(matchcmd(c.word, c.len, "mad"))
        {
            float mul[3], add[3];
            parsevec(a[0], mul);
            parsevec(a[1], add);
            texmad(d, mul, add);
        }
        else if(matchcmd(c.word, c.len, "colorify"))
        {
            float color[3], weights[3];
            parsevec(a[0], color);
            parsevec(a[1], weights);
            texcolorify(d, color, weights);
        }
        else if(matchcmd(c.word, c.len, "ffmask"))
        {
            texffmask(d, float(atof(a[0])), float(atof(a[1])));
            // The mask was dropped, so there are no pixels for the remaining commands. The caller
            // gets success with an empty image.
            if(!d.data) return true;
        }
        else if(matchcmd(c.word, c.len, "normal")) texnormal(d, atoi(a[0]));
        else if(matchcmd(c.word, c.len, "dup")) texdup(d, atoi(a[0]), atoi(a[1]));
        else if(matchcmd(c.word, c.len, "decal")) texdecal(d);
        else if(matchcmd(c.word, c.len, "offset")) texoffset(d, atoi(a[0]), atoi(a[1]));
        else if(matchcmd(c.word, c.len, "rotate")) texrotate(d, atoi(a[0]), ttype);
        else if(matchcmd(c.word, c.len, "reorient")) texreorient(d, atoi(a[0]) > 0, atoi(a[1]) > 0, atoi(a[2]) > 0, ttype);
        else if(matchcmd(c.word, c.len, "mix")) texmix(d, parseindex(a[0]), parseindex(a[1]), parseindex(a[2]), parseindex(a[3]));
        else if(matchcmd(c.word, c.len, "grey")) texgrey(d);
        else if(matchcmd(c.word, c.len, "compress") || matchcmd(c.word, c.len, "dds"))
        {
            // The number does two jobs later. resizetexture divides the size by it where texture
            // compression is unavailable, and compressedformat takes any positive value as a
            // request to compress regardless of size. nocompress stores -1, which forbids
            // compression.
            int scale = atoi(a[0]);
            if(scale <= 0) scale = 2;
            if(compress) *compress = scale;
        }
        else if(matchcmd(c.word, c.len, "nocompress")) { if(compress) *compress = -1; }
        else if(matchcmd(c.word, c.len, "thumbnail"))
        {
            int w = atoi(a[0]), h = atoi(a[1]);
            if(w <= 0 || w > MAXIMAGESIZE) w = 64;
            if(h <= 0 || h > MAXIMAGESIZE) h = w;
            // Images that fit both limits stay as they are. Others are scaled to exactly w by h,
            // so the proportions can change: with the default of 64 a 128x32 image becomes 64x64.
            if(d.w > w || d.h > h) scaleimage(d, w, h);
        }
    }
    return true;
}

// ---- texture settings and the table --------------------------------------

VAR(hwtexsize, 1, 0, 0);
VAR(hwcubetexsize, 1, 0, 0);
VAR(hwmaxaniso, 1, 0, 0);
// 0 sets no limit of its own. A value above 0 caps mipmapped textures, while textures without
// mipmaps follow just the hardware limit.
VARFP(maxtexsize, 0, 0, 1 << 12, initwarning("texture quality", INITSTAGE_CONFIG, CHANGE_GFX));
VARFP(reducefilter, 0, 1, 1, initwarning("texture quality", INITSTAGE_CONFIG, CHANGE_GFX));
// The number of times that reducible textures are halved on each side, so 2 turns 512 into 128.
VARFP(texreduce, 0, 0, 12, initwarning("texture quality", INITSTAGE_CONFIG, CHANGE_GFX));
// The longer side from which textures are compressed without being asked. 0 turns compression off
// altogether, even for images whose name requests it.
VARFP(texcompress, 0, 1 << 10, 1 << 12, initwarning("texture quality", INITSTAGE_CONFIG, CHANGE_GFX));
VARFP(texcompressquality, -1, -1, 1, setuptexcompress());
VARFP(trilinear, 0, 1, 1, initwarning("texture filtering", INITSTAGE_CONFIG, CHANGE_GFX));
VARFP(bilinear, 0, 1, 1, initwarning("texture filtering", INITSTAGE_CONFIG, CHANGE_GFX));
VARFP(aniso, 0, 0, 16, initwarning("texture filtering", INITSTAGE_CONFIG, CHANGE_GFX));
VARFP(hwmipmap, 0, 0, 1, initwarning("texture filtering", INITSTAGE_CONFIG, CHANGE_GFX));
VARFP(usenp2, 0, 0, 1, initwarning("texture quality", INITSTAGE_CONFIG, CHANGE_GFX));
VAR(usedds, 0, 1, 1);
VAR(dbgdds, 0, 0, 1);

// Keyed by the full texture name, commands included, or by the joined names of combined images.
// The key string is the entry's own name, allocated when the entry is made, so it has to live as
// long as the entry does.
hashtable<const char *, Texture> textures(1 << 10);
Texture *notexture = NULL;

int formatsize(GLenum format)
{
    switch(format)
    {
        case GL_ALPHA: case GL_LUMINANCE: return 1;
        case GL_LUMINANCE_ALPHA: return 2;
        case GL_RGB: return 3;
        default: return 4;
    }
}

// Uploads name a single face of a cube map, whereas binding and parameters take the cube map as a
// whole. This maps the former to the latter.
GLenum textarget(GLenum target)
{
    switch(target)
    {
        case GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB: case GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB:
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB: case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB:
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB: case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB:
            return GL_TEXTURE_CUBE_MAP_ARB;
    }
    return target;
}

// Finds the largest unpack or pack alignment that both the address and the row length satisfy, by
// OR-ing them and testing the low bits. Rows of 5 pixels at 3 bytes are 15 bytes long and force 1;
// rows of 4 pixels are 12 long and allow 4 at a suitable address.
int texalign(const void *data, int w, int bpp)
{
    size_t address = size_t(data) | size_t(w * bpp);
    if(!(address & 7)) return 8;
    if(!(address & 3)) return 4;
    if(!(address & 1)) return 2;
    return 1;
}

// force below 0 forbids compression, above 0 skips the size threshold, and 0 leaves it to the
// longer side. With texcompress at 1024, a 512x2048 image is compressed and a 512x512 one is not.
// Formats outside the switch, such as luminance, come back unchanged.
GLenum compressedformat(GLenum format, int w, int h, int force)
{
    if(!hasTC || !texcompress || force < 0 || (!force && max(w, h) < texcompress)) return format;
    switch(format)
    {
        case GL_RGB5: case GL_RGB8: case GL_RGB: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        case GL_RGBA: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
    return format;
}

// Returns 0 for any format that is not compressed, which iscompressedformat uses as its test.
GLenum uncompressedformat(GLenum format)
{
    switch(format)
    {
        case GL_COMPRESSED_RGB_ARB: case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: return GL_RGB;
        case GL_COMPRESSED_RGBA_ARB: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return GL_RGBA;
    }
    return 0;
}

static bool iscompressedformat(GLenum format) { return uncompressedformat(format) != 0; }

void setuptexcompress()
{
    if(!hasTC) return;
    GLenum hint = GL_DONT_CARE;
    switch(texcompressquality)
    {
        case 1: hint = GL_NICEST; break;
        case 0: hint = GL_FASTEST; break;
    }
    glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, hint);
}

void setuptexparameters(int tnum, void *pixels, int clamp, int filter, GLenum format, GLenum target)
{
    // The texture is left bound on return. createtexture depends on that, since the uploads that
    // follow go to whatever is bound.
    glBindTexture(target, tnum);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, clamp & TEXCLAMP_S ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    if(target != GL_TEXTURE_1D) glTexParameteri(target, GL_TEXTURE_WRAP_T, clamp & TEXCLAMP_T ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    // The anisotropy is the setting cut to what the hardware offers, and it is left alone when
    // either is 0.
    if(target == GL_TEXTURE_2D && hasAF && filter >= TEXFILTER_MIPMAP)
    {
        int a = min(aniso, hwmaxaniso);
        if(a > 0) glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    }
    GLenum mag = filter && bilinear ? GL_LINEAR : GL_NEAREST, mini;
    if(filter >= TEXFILTER_MIPMAP)
        mini = trilinear ? (bilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                         : (bilinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    else mini = mag;
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mini);
    // Automatic mipmaps must be enabled before level 0 is uploaded, as the upload is what triggers
    // them. Compressed data brings its own levels, and without pixels there is nothing to derive
    // them from.
    if(hasGM && hwmipmap && filter >= TEXFILTER_MIPMAP && pixels && !iscompressedformat(format))
        glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
}

// Rounds up only from three quarters of the next power of two. For 90 the candidate is 128 with
// its threshold at 96, so the result is 64, while 100 gives 128.
static int pow2round(int n)
{
    int p = 1;
    while(p < n) p <<= 1;
    return n < p - p / 4 ? p / 2 : p;
}

// Works out the size to upload: first the divisions, then the size limit, then powers of two where
// the hardware or settings need them. A 600x300 image with texreduce 1 goes to 300x150 and then to
// 256x128. w and h are copies, so callers may pass the same variables for input and output.
void resizetexture(int w, int h, bool mipmap, bool canreduce, GLenum target, int compress, int &tw, int &th)
{
    int hwlimit = target == GL_TEXTURE_CUBE_MAP_ARB ? hwcubetexsize : hwtexsize,
        sizelimit = mipmap && maxtexsize ? min(maxtexsize, hwlimit) : hwlimit;
    // Where the hardware cannot compress, an image marked for compression is made smaller instead,
    // by the factor its command gave.
    if(compress > 0 && !hasTC)
    {
        w = max(w / compress, 1);
        h = max(h / compress, 1);
    }
    if(canreduce && texreduce)
    {
        w = max(w >> texreduce, 1);
        h = max(h >> texreduce, 1);
    }
    if(sizelimit > 0)
    {
        w = min(w, sizelimit);
        h = min(h, sizelimit);
    }
    if((hasNP2 && usenp2) || target == GL_TEXTURE_RECTANGLE_ARB || (ispow2(w) && ispow2(h)))
    {
        tw = w;
        th = h;
    }
    else
    {
        tw = pow2round(w);
        th = pow2round(h);
    }
}

// Sends an image and, if asked, its mipmaps to the bound texture. Null pixels just reserve storage
// for one level. pw, ph and pitch describe the source, tw and th the texture, and when they differ
// the image is rescaled into a temporary buffer.
void uploadtexture(GLenum target, GLenum internal, int tw, int th, GLenum format, GLenum type, void *pixels, int pw, int ph, int pitch, bool mipmap)
{
    int bpp = formatsize(format), rowalign = 0;
    if(!pitch) pitch = pw * bpp;
    uchar *buf = NULL;
    if(pixels && (pw != tw || ph != th))
    {
        buf = new uchar[tw * th * bpp];
        scaletexture((uchar *)pixels, pw, ph, bpp, pitch, buf, tw, th);
    }
    else if(pixels && pitch != tw * bpp)
    {
        // Rows with padding can be sent as they are if the padding is what some unpack alignment
        // produces. Five pixels of 3 bytes are 15 bytes, which alignment 4 rounds to a pitch of
        // 16. If no alignment from 8 down to 1 explains the pitch, the rows are copied together.
        rowalign = texalign(pixels, pitch, 1);
        while(rowalign > 0 && ((tw * bpp + rowalign - 1) / rowalign) * rowalign != pitch) rowalign >>= 1;
        if(!rowalign)
        {
            buf = new uchar[tw * th * bpp];
            loopi(th) memcpy(&buf[i * tw * bpp], &((uchar *)pixels)[i * pitch], tw * bpp);
        }
    }
    // One pass per mip level. align remembers the last value given to GL, so the state is set
    // again only when it changes.
    for(int level = 0, align = 0;; level++)
    {
        uchar *src = buf ? buf : (uchar *)pixels;
        if(buf) pitch = tw * bpp;
        int srcalign = rowalign > 0 ? rowalign : texalign(src, pitch, 1);
        if(align != srcalign) glPixelStorei(GL_UNPACK_ALIGNMENT, align = srcalign);
        if(rowalign > 0) glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / bpp);
        if(target == GL_TEXTURE_1D) glTexImage1D(target, level, internal, tw, 0, format, type, src);
        else if(!level && mipmap && pixels && ati_teximage_bug && (internal == GL_RGB || internal == GL_RGB8))
        {
            // With ati_teximage_bug set, the base level of a mipmapped RGB texture is allocated
            // empty and then filled by a second call.
            glTexImage2D(target, level, internal, tw, th, 0, format, type, NULL);
            glTexSubImage2D(target, level, 0, 0, tw, th, format, type, src);
        }
        else glTexImage2D(target, level, internal, tw, th, 0, format, type, src);
        // The row length belongs to level 0 alone. Left in place it would distort the smaller
        // levels, and later uploads elsewhere as well.
        if(rowalign > 0) { glPixelStorei(GL_UNPACK_ROW_LENGTH, 0); rowalign = 0; }
        // Stops after the first level if no mipmaps are wanted, if the hardware makes them, or if
        // there is no source. Otherwise it goes on down to 1x1.
        if(!mipmap || (hasGM && hwmipmap) || max(tw, th) <= 1 || !pixels) break;
        int srcw = tw, srch = th;
        if(tw > 1) tw /= 2;
        if(th > 1) th /= 2;
        // Allocated at the size of the second level, the largest it has to hold. When a buffer
        // exists from rescaling, it is big enough already.
        if(!buf) buf = new uchar[tw * th * bpp];
        // From the third level on source and destination are the same buffer. That works because a
        // shrunken pixel is written no further along than the source pixels that were already read
        // for it.
        scaletexture(src, srcw, srch, bpp, pitch, buf, tw, th);
    }
    delete[] buf;
}

// A level takes at least one whole block however small it is. 5x3 pixels in 4x4 blocks of 8 bytes
// need 2 * 1 * 8 = 16 bytes.
static int compressedlevelsize(int w, int h, int align, int blocksize)
{
    return ((max(w, 1) + align - 1) / align) * ((max(h, 1) + align - 1) / align) * blocksize;
}

// Walks the stored levels from the largest down and leaves out those over the size limit. The
// first that fits becomes GL level 0: with a limit of 512, a 1024 image starts at its second
// stored level. data is advanced past skipped levels too, so the offsets stay right.
void uploadcompressedtexture(GLenum target, GLenum format, int w, int h, uchar *data, int align, int blocksize, int levels, bool mipmap)
{
    int hwlimit = target == GL_TEXTURE_2D || target == GL_TEXTURE_1D ? hwtexsize : hwcubetexsize,
        sizelimit = levels > 1 && maxtexsize ? min(maxtexsize, hwlimit) : hwlimit;
    int level = 0;
    loopi(levels)
    {
        int size = compressedlevelsize(w, h, align, blocksize);
        if(w <= sizelimit && h <= sizelimit)
        {
            if(target == GL_TEXTURE_1D) glCompressedTexImage1D_(target, level, format, w, 0, size, data);
            else glCompressedTexImage2D_(target, level, format, w, h, 0, size, data);
            level++;
            // Without mipmapping a single level is enough, and it is the largest one that fits.
            if(!mipmap) break;
        }
        if(max(w, h) <= 1) break;
        w = max(w / 2, 1);
        h = max(h / 2, 1);
        data += size;
    }
}

// Derives the client format and data type from the internal format, sets the texture up and
// uploads. A tnum of 0 skips the setup and uploads into the texture already bound, which is how
// the later faces of a cube map are added. pw and ph of 0 mean that the source has the size w by
// h.
void createtexture(int tnum, int w, int h, void *pixels, int clamp, int filter, GLenum component, GLenum subtarget, int pw, int ph, int pitch, bool resize)
{
    GLenum target = textarget(subtarget), format = component, type = GL_UNSIGNED_BYTE;
    switch(component)
    {
        case GL_RGB5: case GL_RGB8: case GL_RGB16: case GL_COMPRESSED_RGB_ARB: case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
            format = GL_RGB; break;
        case GL_RGBA8: case GL_RGBA16: case GL_COMPRESSED_RGBA_ARB: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
            format = GL_RGBA; break;
        case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
            format = GL_DEPTH_COMPONENT; break;
        case GL_RGBA32F_ARB: case GL_RGBA16F_ARB:
            format = GL_RGBA; type = GL_FLOAT; break;
        case GL_RGB32F_ARB: case GL_RGB16F_ARB: case 0x8885: case 0x8886:
            format = GL_RGB; type = GL_FLOAT; break;
    }
    if(tnum) setuptexparameters(tnum, pixels, clamp, filter, format, target);
    if(!pw) pw = w;
    if(!ph) ph = h;
    int tw = w, th = h;
    bool mipmap = filter >= TEXFILTER_MIPMAP && pixels;
    // resize lets this function pick the final size and compression. Callers that have settled
    // both, such as newtexture, pass false, and the image is scaled to exactly w by h.
    if(resize && pixels)
    {
        resizetexture(w, h, mipmap, false, target, 0, tw, th);
        if(mipmap) component = compressedformat(component, tw, th);
    }
    uploadtexture(subtarget, component, tw, th, format, type, pixels, pw, ph, pitch, mipmap);
}

static GLenum texformat(int bpp)
{
    switch(bpp)
    {
        case 1: return GL_LUMINANCE;
        case 2: return GL_LUMINANCE_ALPHA;
        case 3: return GL_RGB;
        case 4: return GL_RGBA;
        default: return 0;
    }
}

// Registers an image in the table and uploads it, or with a given t refills that entry in place,
// so pointers held elsewhere stay good across a reload. rname is used only for a new entry. t->w
// and t->h end up as the uploaded size, t->xs and t->ys as the size of the image itself.
Texture *newtexture(Texture *t, const char *rname, ImageData &s, int clamp, bool mipit, bool canreduce, bool transient, int compress)
{
    if(!t)
    {
        // The copy becomes both the table key and the entry's name, and cleanuptexture frees it
        // when a transient entry goes.
        char *key = newstring(rname);
        t = &textures[key];
        t->name = key;
    }
    t->clamp = clamp;
    t->mipmap = mipit;
    t->type = transient ? TEXFLAG_TRANSIENT : TEXKIND_IMAGE;
    // An image that was left out on purpose still gets an entry, marked as a stub with no GL
    // texture and zero size. Later requests then find it in the table instead of reading the file
    // again.
    if(!s.data)
    {
        t->type |= TEXFLAG_STUB;
        t->w = t->h = t->xs = t->ys = t->bpp = 0;
        return t;
    }
    if(s.compressed)
    {
        t->type |= TEXFLAG_COMPRESSED;
        t->bpp = uncompressedformat(s.compressed) == GL_RGB ? 3 : 4;
    }
    else t->bpp = s.bpp;
    t->w = t->xs = s.w;
    t->h = t->ys = s.h;

    // Reducible textures lose filtering and mipmaps when reducefilter is off; the others keep
    // them.
    int filter = !canreduce || reducefilter ? (mipit ? TEXFILTER_MIPMAP : TEXFILTER_LINEAR) : TEXFILTER_NEAREST;
    if(filter == TEXFILTER_NEAREST) mipit = false;
    glGenTextures(1, &t->id);
    if(s.compressed)
    {
        uchar *data = s.data;
        int levels = s.levels, level = 0;
        // Compressed data cannot be rescaled here, so reduction skips whole stored levels and
        // keeps at least one. A 512 image with 10 levels and texreduce 2 starts at 128 with 8
        // levels left.
        if(canreduce && texreduce) loopi(min(texreduce, s.levels - 1))
        {
            data += compressedlevelsize(t->w, t->h, s.align, s.bpp);
            level++;
            if(t->w > 1) t->w /= 2;
            if(t->h > 1) t->h /= 2;
        }
        int sizelimit = mipit && maxtexsize ? min(maxtexsize, hwtexsize) : hwtexsize;
        // Goes on skipping until the level fits, or just the last one remains. s.bpp is the block
        // size in bytes here.
        while(level < levels - 1 && (t->w > sizelimit || t->h > sizelimit))
        {
            data += compressedlevelsize(t->w, t->h, s.align, s.bpp);
            level++;
            if(t->w > 1) t->w /= 2;
            if(t->h > 1) t->h /= 2;
        }
        setuptexparameters(t->id, data, clamp, filter, s.compressed, GL_TEXTURE_2D);
        uploadcompressedtexture(GL_TEXTURE_2D, s.compressed, t->w, t->h, data, s.align, s.bpp, levels - level, mipit);
    }
    else
    {
        // t->w and t->h serve as input and output. The pixels are still at the original size, so
        // createtexture receives both sizes and scales between them.
        resizetexture(t->w, t->h, mipit, canreduce, GL_TEXTURE_2D, compress, t->w, t->h);
        GLenum format = texformat(s.bpp);
        createtexture(t->id, t->w, t->h, s.data, clamp, filter, compressedformat(format, t->w, t->h, compress), GL_TEXTURE_2D, s.w, s.h, s.pitch, false);
    }
    return t;
}

// The table is asked before the file is touched. On a hit clamp and mipit are ignored: the first
// load of a name fixes them. A failed load gives notexture and leaves no entry, so the next
// request tries again.
Texture *textureload(const char *name, int clamp, bool mipit, bool msg)
{
    fixedstring tname;
    copystring(tname, name);
    path(tname);
    Texture *t = textures.access(tname);
    if(t) return t;
    int compress = 0;
    ImageData s;
    if(texturedata(s, tname, NULL, msg, &compress)) return newtexture(NULL, tname, s, clamp, mipit, false, false, compress);
    return notexture;
}

// Binds something in every case, falling back to notexture. The return value tells whether the
// wanted texture was found.
bool settexture(const char *name, int clamp)
{
    Texture *t = textureload(name, clamp, true, false);
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
    return t != notexture;
}

// Keeps one bit per pixel, set where alpha is above 0, in rows of whole bytes with the leftmost
// pixel in the lowest bit. Pixel 10 of a row is bit 2 of byte 1. The pixels are not kept after
// upload, so the image is loaded again, and the mask has that image's size, not the uploaded one.
void loadalphamask(Texture *t)
{
    if(!t || t->alphamask || t->bpp != 4 || (t->type & TEXFLAG_COMPRESSED)) return;
    ImageData s;
    if(!texturedata(s, t->name, NULL, false) || !s.data || s.bpp != 4 || s.compressed) return;
    int rowbytes = (s.w + 7) / 8;
    t->alphamask = new uchar[s.h * rowbytes];
    memset(t->alphamask, 0, s.h * rowbytes);
    loop(y, s.h)
    {
        const uchar *src = &s.data[y * s.pitch];
        uchar *dst = &t->alphamask[y * rowbytes];
        loop(x, s.w) if(src[x * 4 + 3]) dst[x / 8] |= 1 << (x % 8);
    }
}

// An ordinary entry stays in the table with id 0, ready for reloadtexture to fill again. A
// transient one is removed, after which t must not be used.
void cleanuptexture(Texture *t)
{
    DELETEA(t->alphamask);
    if(t->id) { glDeleteTextures(1, &t->id); t->id = 0; }
    if(t->type & TEXFLAG_TRANSIENT)
    {
        // The table compares against this string while removing the entry, so it is freed
        // afterwards, through a pointer saved before the entry goes.
        char *key = t->name;
        textures.remove(key);
        delete[] key;
    }
}

void cleanuptextures()
{
    // The environment maps and slots let go of their textures first, because transient entries
    // they point at are about to disappear.
    clearenvmaps();
    cleanupslots();
    enumerate(textures, Texture, tex, cleanuptexture(&tex));
}

bool reloadtexture(Texture &tex)
{
    // A texture that still has an id needs no work, which makes repeated calls cheap. Clearing the
    // id is therefore how reloadtex forces a new load.
    if(tex.id) return true;
    if((tex.type & 0xFF) == TEXKIND_CUBEMAP) return cubemaploadwildcard(&tex, NULL, tex.mipmap, true) != NULL;
    if((tex.type & 0xFF) != TEXKIND_IMAGE) return true;
    int compress = 0;
    ImageData s;
    if(!texturedata(s, tex.name, NULL, true, &compress) || !newtexture(&tex, NULL, s, tex.clamp, tex.mipmap, false, false, compress)) return false;
    return true;
}

bool reloadtexture(const char *name)
{
    Texture *t = textures.access(path(name, true));
    if(t) return reloadtexture(*t);
    return true;
}

void reloadtextures()
{
    int reloaded = 0;
    enumerate(textures, Texture, tex,
    {
        loadprogress = float(++reloaded) / textures.numelems;
        reloadtexture(tex);
    });
    loadprogress = 0;
}

void reloadtex(char *name)
{
    Texture *t = textures.access(path(name, true));
    if(!t) { conoutf(CONMSG_ERROR, "texture %s is not loaded", name); return; }
    if(t->type & TEXFLAG_TRANSIENT) { conoutf(CONMSG_ERROR, "can't reload transient texture %s", name); return; }
    // The mask was made from the old image. It is freed before the entry is copied, so a later
    // restore does not bring it back.
    DELETEA(t->alphamask);
    // The old GL texture is kept until the new one is ready. If loading fails, a half-made new
    // texture is deleted and the copy is put back, and the game goes on showing the old image.
    Texture oldtex = *t;
    t->id = 0;
    if(!reloadtexture(*t))
    {
        if(t->id) glDeleteTextures(1, &t->id);
        *t = oldtex;
        conoutf(CONMSG_ERROR, "failed to reload texture %s", name);
    }
    else if(oldtex.id) glDeleteTextures(1, &oldtex.id);
}
COMMAND(reloadtex, "s");

// ---- environment maps and cube maps ---------------------------------------

const cubemapside cubemapsides[6] =
{
    { GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB, "lf", true, true, true },
    { GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, "rt", false, false, true },
    { GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, "ft", true, false, false },
    { GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, "bk", false, true, false },
    { GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, "dn", false, false, true },
    { GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, "up", false, false, true },
};

// the view each face is rendered from, in the order of cubemapsides
static const struct { float yaw, pitch; } cubemapviews[6] = { { 90, 0 }, { 270, 0 }, { 180, 0 }, { 0, 0 }, { 270, -90 }, { 270, 90 } };

// Stored as a power of two: the default of 7 means faces of 128 by 128 pixels.
VARFP(envmapsize, 4, 7, 10, setupmaterials());
VAR(envmapradius, 0, 128, 10000);
// Extra resolution for rendering a face, also as a power of two. 2 renders at four times the width
// and height, and scaling down smooths the result.
VAR(aaenvmap, 0, 2, 4);

struct envmap
{
    // size 0 means that the map follows the envmapsize setting. tex stays 0 until genenvmaps has
    // rendered the map, and lookupenvmap substitutes the sky in the meantime.
    int radius, size;
    vec o;
    GLuint tex;
};

static vector<envmap> envmaps;
Texture *skyenvmap = NULL;
// the sky box and map size the sky's cube map was made for
static fixedstring skyenvmapname;
static int skyenvmapsize = 0;
// cube maps made from side images, for tests and benchmarks
int cubemaploads = 0;

// Used only with ati_cubemap_bug set. It draws a single point with the cube map bound, so that the
// texture is actually used once. Alpha is 0 under ordinary blending, so the picture does not
// change, and matrices, state and shader are put back afterwards.
void forcecubemapload(GLuint tex)
{
    if(!ati_cubemap_bug || !tex) return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    Shader *oldshader = Shader::lastshader;
    if(renderpath != RENDERPATH_FIXEDFUNCTION && cubemapshader) cubemapshader->set();
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, tex);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_POINTS);
    glColor4f(1, 1, 1, 0);
    glTexCoord3f(0, 0, 1);
    glVertex2f(0, 0);
    glEnd();
    glPopAttrib();
    if(oldshader && oldshader != Shader::lastshader) oldshader->set();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// One value that identifies a side's format, compressed or not, so that sides can be compared with
// each other directly.
static GLenum sideformat(const ImageData &s) { return s.compressed ? s.compressed : texformat(s.bpp); }

// Loads six sides into one cube map, either under name or, with a null name, again into an
// existing entry t. A star in the name is replaced by each side's short name, so "sky_*.jpg" reads
// "sky_lf.jpg", "sky_rt.jpg" and so on. Without a star the same image serves all six sides.
Texture *cubemaploadwildcard(Texture *t, const char *name, bool mipit, bool msg, bool transient)
{
    if(!hasCM) return NULL;
    fixedstring tname;
    if(name)
    {
        copystring(tname, name);
        path(tname);
        t = textures.access(tname);
        if(t)
        {
            // Somebody now wants the map for good. Dropping the flag keeps clearskyenvmap from
            // deleting a texture that a slot also uses.
            if(!transient && t->type & TEXFLAG_TRANSIENT) t->type &= ~TEXFLAG_TRANSIENT;
            return t;
        }
    }
    else if(t) copystring(tname, t->name);
    else return NULL;

    const char *wildcard = strchr(tname, '*');
    ImageData surface[6];
    fixedstring sname;
    int compress = 0, tsize = 0;
    loopi(6)
    {
        if(wildcard)
        {
            // The limit includes the terminating zero, so exactly the characters before the star
            // are copied.
            copystring(sname, tname, min(size_t(wildcard - tname) + 1, sizeof(sname)));
            concatstring(sname, cubemapsides[i].name);
            concatstring(sname, wildcard + 1);
        }
        else copystring(sname, tname);
        ImageData &s = surface[i];
        texturedata(s, sname, NULL, msg, &compress);
        if(!s.data) return NULL;
        if(s.w != s.h)
        {
            if(msg) conoutf(CONMSG_ERROR, "cubemap texture %s does not have square size", sname);
            return NULL;
        }
        const ImageData &first = surface[0];
        // All sides must share a format. Compressed sides must also agree in size and level count,
        // because they are uploaded as stored, while plain sides of different sizes are scaled to
        // the common size later.
        if(i && (sideformat(s) != sideformat(surface[i - 1]) ||
                 (s.compressed && (s.w != first.w || s.h != first.h || s.levels != first.levels))))
        {
            if(msg) conoutf(CONMSG_ERROR, "cubemap texture %s doesn't match other sides' format", sname);
            return NULL;
        }
        tsize = max(tsize, max(s.w, s.h));
    }

    // The entry is made once all six sides have passed, so a failure above leaves nothing in the
    // table.
    if(!t)
    {
        char *key = newstring(tname);
        t = &textures[key];
        t->name = key;
    }
    const ImageData &first = surface[0];
    t->bpp = first.compressed ? (uncompressedformat(first.compressed) == GL_RGB ? 3 : 4) : first.bpp;
    t->type = TEXKIND_CUBEMAP | (transient ? TEXFLAG_TRANSIENT : 0);
    t->mipmap = mipit;
    t->clamp = 3;
    t->xs = t->ys = tsize;
    // Sides are not enlarged beyond the biggest image and are held to the envmapsize setting:
    // 512-pixel sides become 128 with the default of 7.
    t->w = t->h = min(1 << envmapsize, tsize);
    resizetexture(t->w, t->h, mipit, false, GL_TEXTURE_CUBE_MAP_ARB, compress, t->w, t->h);
    GLenum format = sideformat(first), component = format;
    if(!first.compressed)
    {
        component = compressedformat(format, t->w, t->h, compress);
        if(component == GL_RGB) component = GL_RGB5;
    }
    glGenTextures(1, &t->id);
    cubemaploads++;
    int filter = mipit ? TEXFILTER_MIPMAP : TEXFILTER_LINEAR,
        sizelimit = mipit && maxtexsize ? min(maxtexsize, hwcubetexsize) : hwcubetexsize;
    loopi(6)
    {
        ImageData &s = surface[i];
        const cubemapside &side = cubemapsides[i];
        if(s.compressed)
        {
            int w = s.w, h = s.h, levels = s.levels;
            uchar *data = s.data;
            // The sides have equal sizes and level counts, so each of them skips the same number
            // of levels here.
            while(levels > 1 && (w > sizelimit || h > sizelimit))
            {
                data += compressedlevelsize(w, h, s.align, s.bpp);
                levels--;
                w = max(w / 2, 1);
                h = max(h / 2, 1);
            }
            // Only the first side binds the texture and sets its parameters. The other five go
            // into the texture that is still bound.
            if(!i) setuptexparameters(t->id, data, t->clamp, filter, s.compressed, GL_TEXTURE_CUBE_MAP_ARB);
            uploadcompressedtexture(side.target, s.compressed, w, h, data, s.align, s.bpp, levels, mipit);
        }
        else
        {
            // Turns the side image into the orientation its GL face expects. Compressed sides take
            // the other branch and are uploaded the way they are stored.
            texreorient(s, side.flipx, side.flipy, side.swapxy);
            createtexture(!i ? t->id : 0, t->w, t->h, s.data, t->clamp, filter, component, side.target, s.w, s.h, s.pitch, false);
        }
    }
    forcecubemapload(t->id);
    return t;
}

// A name with a star is used as given. Otherwise the .jpg sides are tried, then the .png ones,
// both silently, since one of the two sets is expected to be missing; an error is printed once
// both have failed.
Texture *cubemapload(const char *name, bool mipit, bool msg, bool transient)
{
    if(!hasCM) return NULL;
    fixedstring pname;
    copystring(pname, makerelpath("packages", name));
    path(pname);
    if(strchr(pname, '*')) return cubemaploadwildcard(NULL, pname, mipit, msg, transient);
    fixedstring sidename;
    formatstring(sidename, "%s_*.jpg", pname);
    Texture *t = cubemaploadwildcard(NULL, sidename, mipit, false, transient);
    if(t) return t;
    formatstring(sidename, "%s_*.png", pname);
    t = cubemaploadwildcard(NULL, sidename, mipit, false, transient);
    if(!t && msg) conoutf(CONMSG_ERROR, "could not load envmap %s", name);
    return t;
}

static void clearskyenvmap()
{
    if(skyenvmap)
    {
        // A map that has lost its transient flag is in use elsewhere and stays in the table. Only
        // the pointer to it is dropped.
        if(skyenvmap->type & TEXFLAG_TRANSIENT) cleanuptexture(skyenvmap);
        skyenvmap = NULL;
    }
}

static void clearplacedenvmaps()
{
    loopi(envmaps.length()) if(envmaps[i].tex) glDeleteTextures(1, &envmaps[i].tex);
    envmaps.setsize(0);
}

void clearenvmaps()
{
    clearskyenvmap();
    clearplacedenvmaps();
}

void initenvmaps()
{
    if(!hasCM) return;
    // a sky's six sides take milliseconds to decode, and most maps share one:
    // its cube map stays while the sky box and the map size do
    if(!skyenvmap || strcmp(skyenvmapname, skybox) || skyenvmapsize != envmapsize)
    {
        clearskyenvmap();
        if(skybox[0]) skyenvmap = cubemapload(skybox, true, false, true);
        // The name and size are recorded even if loading failed. skyenvmap is null in that case,
        // so the next call still tries again.
        copystring(skyenvmapname, skybox);
        skyenvmapsize = envmapsize;
    }
    clearplacedenvmaps();
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length())
    {
        const extentity &ent = *ents[i];
        if(ent.type != ET_ENVMAP) continue;
        envmap &em = envmaps.add();
        // Attributes of 0 mean "not set": the radius then comes from the variable, and the size is
        // left at 0 for genenvmaps to fill in. Other sizes are held to 4 to 9, which is 16 to 512
        // pixels.
        em.radius = ent.attr1 ? clamp(int(ent.attr1), 0, 10000) : envmapradius;
        em.size = ent.attr2 ? clamp(int(ent.attr2), 4, 9) : 0;
        em.o = ent.o;
        em.tex = 0;
    }
}

// Renders the six views into the frame buffer, reads each back and uploads it as a face. The frame
// buffer is the reason that screen size limits the resolution.
GLuint genenvmap(const vec &o, int envmapsize)
{
    // With envmapsize 7 and aaenvmap 2 a face is rendered at 512 pixels and stored at 128. If the
    // limit were 300, halving would bring the rendering to 256, still scaled down to 128.
    int rendersize = 1 << (envmapsize + aaenvmap), sizelimit = min(hwcubetexsize, min(screen->w, screen->h));
    if(maxtexsize) sizelimit = min(sizelimit, maxtexsize);
    while(rendersize > sizelimit) rendersize /= 2;
    int texsize = min(rendersize, 1 << envmapsize);
    if(!aaenvmap) rendersize = texsize;
    GLuint tex;
    glGenTextures(1, &tex);
    glViewport(0, 0, rendersize, rendersize);
    uchar *pixels = new uchar[3 * rendersize * rendersize];
    glPixelStorei(GL_PACK_ALIGNMENT, texalign(pixels, rendersize, 3));
    loopi(6)
    {
        const cubemapside &side = cubemapsides[i];
        // A flip or an axis swap mirrors the picture and reverses the winding of triangles. An odd
        // number of them needs the other front face, or culling would remove the wrong sides.
        glFrontFace((side.flipx == side.flipy) == side.swapxy ? GL_CCW : GL_CW);
        drawcubemap(rendersize, o, cubemapviews[i].yaw, cubemapviews[i].pitch, side);
        glReadPixels(0, 0, rendersize, rendersize, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        createtexture(tex, texsize, texsize, pixels, 3, TEXFILTER_MIPMAP, GL_RGB5, side.target, rendersize, rendersize, 0, true);
    }
    glFrontFace(GL_CW);
    delete[] pixels;
    // Drawing the faces changed the viewport, so it goes back to the full screen, as the winding
    // did above.
    glViewport(0, 0, screen->w, screen->h);
    clientkeepalive();
    forcecubemapload(tex);
    return tex;
}

void genenvmaps()
{
    if(envmaps.empty()) return;
    renderprogress(0, "generating environment maps...");
    int lastprogress = getclockmillis();
    loopi(envmaps.length())
    {
        envmap &em = envmaps[i];
        // A map without a size of its own takes the current setting at the time of rendering.
        em.tex = genenvmap(em.o, em.size ? em.size : envmapsize);
        if(renderedframe) continue;
        int millis = getclockmillis();
        // The progress screen is redrawn at most every 250 ms, so drawing it does not slow the
        // work down noticeably.
        if(millis - lastprogress >= 250)
        {
            renderprogress(float(i + 1) / envmaps.length(), "generating environment maps...");
            lastprogress = millis;
        }
    }
}

// Picks the nearest map whose own radius contains the point, so a close map with a small radius
// can lose to a farther one with a large radius. At equal distance the earlier one wins. Without a
// match the sky is returned.
int closestenvmap(const vec &o)
{
    int closest = -1;
    float mindist = 1e16f;
    loopi(envmaps.length())
    {
        const envmap &em = envmaps[i];
        float dist = em.o.dist(o);
        if(dist < em.radius && dist < mindist)
        {
            closest = i;
            mindist = dist;
        }
    }
    return closest >= 0 ? closest + ENVMAPID_FIRSTPLACED : ENVMAPID_SKY;
}

// the centre of the face of orientation orient of the cube at (x, y, z)
int closestenvmap(int orient, int x, int y, int z, int size)
{
    // orient / 2 is the axis the face points along, and the low bit says whether it is the far
    // side. For a cube of size 16 at the origin, orientation 5 gives the point 8, 8, 16.
    vec loc(x, y, z);
    int dim = orient / 2;
    if(orient & 1) loc[dim] += size;
    loc[(dim + 1) % 3] += size / 2;
    loc[(dim + 2) % 3] += size / 2;
    return closestenvmap(loc);
}

static inline GLuint skyenvmaptex() { return skyenvmap ? skyenvmap->id : 0; }

GLuint lookupenvmap(Slot &slot)
{
    // A cube map among the slot's own images takes precedence over the sky.
    loopi(slot.textures.length()) if(slot.textures[i].type == TEXTYPE_ENVMAP && slot.textures[i].t) return slot.textures[i].t->id;
    return skyenvmaptex();
}

GLuint lookupenvmap(int id)
{
    if(id == ENVMAPID_SLOT || id == ENVMAPID_SKY) return skyenvmaptex();
    // An id past the placed maps gives 0, while a map that exists but has not been rendered yet
    // falls back to the sky.
    if(id < ENVMAPID_FIRSTPLACED || id - ENVMAPID_FIRSTPLACED >= envmaps.length()) return 0;
    GLuint tex = envmaps[id - ENVMAPID_FIRSTPLACED].tex;
    return tex ? tex : skyenvmaptex();
}

// ---- texture slots and virtual slots -------------------------------------

VARP(autocompactvslots, 0, 256, 0x10000);

vector<Slot *> slots;
vector<VSlot *> vslots;
MSlot materialslots[NUMMATSLOTS];
// Must come before dummyvslot. That object's constructor enters itself in dummyslot's variants,
// and a later construction of dummyslot would set the list back to null.
Slot dummyslot;
VSlot dummyvslot(&dummyslot);

// Virtual slots made by editing since the last compaction.
static int clonedvslots = 0;

Slot::Slot(int index)
    : index(index), shader(NULL), variants(NULL), loaded(false), texmask(0), autograss(NULL), grasstex(NULL), thumbnail(NULL),
      layermaskname(NULL), layermaskmode(0), layermaskscale(1), layermask(NULL), ffenv(false)
{
}

// The variants are not deleted here, because they belong to vslots. Textures belong to the texture
// table.
Slot::~Slot()
{
    DELETEA(autograss);
    DELETEA(layermaskname);
    DELETEP(layermask);
}

// Clears everything a configuration sets but leaves index and variants, so the virtual slots
// hanging on this slot keep their chain.
void Slot::reset()
{
    textures.shrink(0);
    shader = NULL;
    params.shrink(0);
    loaded = false;
    texmask = 0;
    DELETEA(autograss);
    grasstex = NULL;
    thumbnail = NULL;
    DELETEA(layermaskname);
    layermaskmode = 0;
    layermaskscale = 1;
    DELETEP(layermask);
    ffenv = false;
}

// Drops what was derived from loading and keeps the definition, so the slot can be loaded again.
// combined goes back to -1 too, because texcombine pairs the images anew and skips any that are
// still marked as taken.
void Slot::cleanup()
{
    loaded = false;
    grasstex = NULL;
    thumbnail = NULL;
    loopi(textures.length())
    {
        textures[i].t = NULL;
        textures[i].combined = -1;
    }
}

// A virtual slot made without a slot, as when loading a map, is not on any chain until a slot
// claims it through takeovervslot.
VSlot::VSlot(Slot *slot, int index) : slot(slot), next(NULL), index(index), changed(0)
{
    reset();
    if(slot) addvariant(slot);
}

VSlot::~VSlot() {}

// Appends at the end, so the first in the chain stays the root, which holds the settings the
// configuration gave. The other variants differ from it by edits.
void VSlot::addvariant(Slot *owner)
{
    if(!owner->variants) { owner->variants = this; return; }
    VSlot *prev = owner->variants;
    while(prev->next) prev = prev->next;
    prev->next = this;
}

// Leaves slot, next, index and changed alone: resetting the settings must not take the virtual
// slot out of its chain or forget which settings were edited.
void VSlot::reset()
{
    params.shrink(0);
    linked = false;
    scale = 1;
    rotation = 0;
    xoffset = yoffset = 0;
    scrollS = scrollT = 0;
    layer = 0;
    alphafront = 0.5f;
    alphaback = 0;
    colorscale = vec(1, 1, 1);
    glowcolor = vec(1, 1, 1);
    pulseglowcolor = vec(0, 0, 0);
    pulseglowspeed = 0;
    envscale = vec(0, 0, 0);
    skipped = 0;
}

MSlot::MSlot()
{
    // A material slot is its own root variant and its own slot, which lets the code for slots and
    // for virtual slots work on it without special cases.
    Slot::variants = this;
    VSlot::slot = this;
}

void MSlot::reset()
{
    Slot::reset();
    VSlot::reset();
}

void MSlot::cleanup()
{
    Slot::cleanup();
    VSlot::cleanup();
}

Slot &lookupslot(int index, bool load)
{
    // An index out of range falls back to slot 1, and to the dummy if that does not exist either,
    // so callers get a usable reference in every case.
    Slot &s = slots.inrange(index) ? *slots[index] : (slots.length() > 1 ? *slots[1] : dummyslot);
    if(load && !s.loaded) loadslot(s, false);
    return s;
}

VSlot &lookupvslot(int index, bool load)
{
    // A virtual slot that no slot has claimed yet counts as missing and falls back to the root of
    // slot 1, since s.slot is dereferenced below.
    VSlot &s = vslots.inrange(index) && vslots[index]->slot ? *vslots[index] :
               (slots.length() > 1 && slots[1]->variants ? *slots[1]->variants : dummyvslot);
    if(load && !s.linked)
    {
        // The slot comes first, because linking the virtual slot builds on the shader that loading
        // the slot has set up.
        if(!s.slot->loaded) loadslot(*s.slot, false);
        linkvslotshader(s);
        s.linked = true;
    }
    return s;
}

MSlot &lookupmaterialslot(int index, bool load)
{
    // Masking works as a range limit only if NUMMATSLOTS is a power of two.
    MSlot &s = materialslots[index & (NUMMATSLOTS - 1)];
    if(load && !s.linked)
    {
        if(!s.loaded) loadslot(s, true);
        linkvslotshader(s);
        s.linked = true;
    }
    return s;
}

void cleanupslots()
{
    loopi(slots.length()) slots[i]->cleanup();
    loopi(vslots.length()) vslots[i]->cleanup();
    loopi(NUMMATSLOTS) materialslots[i].cleanup();
}

void clearslots()
{
    resetslotshader();
    slots.deletecontents();
    vslots.deletecontents();
    // Material slots live in a fixed array and cannot be deleted like the others, so they are
    // emptied in place.
    loopi(NUMMATSLOTS) materialslots[i].reset();
    clonedvslots = 0;
}

void linkslotshaders()
{
    // Slots that have not been loaded are skipped, as they get linked when loaded.
    loopi(slots.length()) if(slots[i]->loaded) linkslotshader(*slots[i]);
    loopi(vslots.length()) if(vslots[i]->linked) linkvslotshader(*vslots[i]);
    loopi(NUMMATSLOTS) if(materialslots[i].loaded)
    {
        linkslotshader(materialslots[i]);
        linkvslotshader(materialslots[i]);
    }
}

void loadlayermasks()
{
    loopi(slots.length())
    {
        Slot &s = *slots[i];
        // A mask that failed to load was deleted again, so the next call retries it.
        if(!s.loaded || !s.layermaskname || s.layermask) continue;
        s.layermask = new ImageData;
        texturedata(*s.layermask, s.layermaskname);
        if(!s.layermask->data) DELETEP(s.layermask);
    }
}

// Brings offsets into one repeat of the slot's first image.
static void clampvslotoffset(VSlot &dst, Slot *slot = NULL)
{
    if(!slot) slot = dst.slot;
    if(slot && slot->textures.length())
    {
        // The image size is known only once the slot is loaded.
        if(!slot->loaded) loadslot(*slot, false);
        Texture *t = slot->textures[0].t;
        int xs = t ? t->xs : 0, ys = t ? t->ys : 0;
        // A quarter turn exchanges the sides of the image, so the horizontal offset then repeats
        // with its height.
        if(dst.rotation == 1 || dst.rotation == 3) swap(xs, ys);
        if(xs > 0 && ys > 0)
        {
            dst.xoffset %= xs;
            // The remainder keeps the sign of a negative offset, hence the correction. At a width
            // of 256 an offset of -10 becomes 246 and 300 becomes 44.
            if(dst.xoffset < 0) dst.xoffset += xs;
            dst.yoffset %= ys;
            if(dst.yoffset < 0) dst.yoffset += ys;
            return;
        }
    }
    dst.xoffset = max(dst.xoffset, 0);
    dst.yoffset = max(dst.yoffset, 0);
}

// Copies the settings named in diff from src to dst. Shader parameters are appended, not replaced,
// so dst must not already hold them when that bit is set. With edit, offsets are brought into
// range, which may load the slot.
void propagatevslot(VSlot &dst, const VSlot &src, int diff, bool edit)
{
    if(diff & VCHANGE_SHADERPARAM) loopi(src.params.length()) dst.params.add(src.params[i]);
    if(diff & VCHANGE_SCALE) dst.scale = src.scale;
    if(diff & VCHANGE_ROTATE)
    {
        dst.rotation = src.rotation;
        if(edit && (dst.xoffset || dst.yoffset)) clampvslotoffset(dst);
    }
    if(diff & VCHANGE_OFFSET)
    {
        dst.xoffset = src.xoffset;
        dst.yoffset = src.yoffset;
        if(edit) clampvslotoffset(dst);
    }
    if(diff & VCHANGE_SCROLL)
    {
        dst.scrollS = src.scrollS;
        dst.scrollT = src.scrollT;
    }
    if(diff & VCHANGE_LAYER) dst.layer = src.layer;
    if(diff & VCHANGE_ALPHA)
    {
        dst.alphafront = src.alphafront;
        dst.alphaback = src.alphaback;
    }
    if(diff & VCHANGE_COLOR) dst.colorscale = src.colorscale;
}

// Hands the root's settings to the variants that do not set them themselves.
static void propagatevslots(VSlot &root, int changed)
{
    for(VSlot *vs = root.next; vs; vs = vs->next)
    {
        // A bit set in the variant's own changed mask means that an edit fixed that setting, so
        // the root's new value passes it by.
        int diff = changed & ~vs->changed;
        if(diff) propagatevslot(*vs, root, diff);
    }
}

// ---- combining a slot's images ----

static void addname(vector<char> &key, const Slot::Tex &t, bool combined = false, const char *prefix = NULL)
{
    // Builds one table key from several images, for example "packages/a.jpg&packages/b.jpg". The
    // prefix tells apart combinations of the same images that produce different pixels.
    if(combined) key.add('&');
    if(prefix) for(const char *s = prefix; *s; s++) key.add(*s);
    fixedstring tname;
    formatstring(tname, "packages/%s", t.name);
    for(const char *s = path(tname); *s; s++) key.add(*s);
}

// Walks two images of the same size, each at its own pitch.
#define readwritetexpair(d, s, body) \
    do { uchar *dstrow = (d).data; const uchar *srcrow = (s).data; \
    loop(y, (d).h) { \
        uchar *dst = dstrow; const uchar *src = srcrow; \
        loop(x, (d).w) { body; dst += (d).bpp; src += (s).bpp; } \
        dstrow += (d).pitch; srcrow += (s).pitch; \
    } } while(0)

// 1 and 2 channels widen the way forcergbimage does, alpha starts opaque.
static void forcergbaimage(ImageData &s)
{
    if(s.bpp >= 4) return;
    forcergbimage(s);
    // An image that is empty or compressed comes back from forcergbimage unchanged, so the channel
    // count is tested again before widening.
    if(s.bpp != 3) return;
    ImageData d(s.w, s.h, 4);
    readwritetexpair(d, s, { dst[0] = src[0]; dst[1] = src[1]; dst[2] = src[2]; dst[3] = 255; });
    s.replace(d);
}

// Stores the height map's first channel as the alpha of the normal map. Both must have the same
// size by now, because the macro walks z with the dimensions of c.
static void mergedepth(ImageData &c, const ImageData &z)
{
    forcergbaimage(c);
    if(c.bpp != 4) return;
    readwritetexpair(c, z, dst[3] = src[0]);
}

// The facing factor of a normal pointing out of the surface.
static inline uint normalfacing(uchar b) { return b >= 128 ? 2 * uint(b) - 255 : 0; }

// Bakes the normal map into the colour, darkening what faces away from the surface normal. A blue
// value of 192 gives the factor 129, so a colour of 200 becomes 101. Blue below 128 points inward
// and turns the pixel black.
static void ffnormalmerge(ImageData &c, const ImageData &n, bool envmap, bool hasspec)
{
    if(envmap && c.bpp <= 3)
    {
        bool flat = true;
        loop(y, n.h) loop(x, n.w) if(n.data[y * n.pitch + x * n.bpp + 2] < 248) flat = false;
        // For environment mapping the factor is kept in alpha as well, where it controls the
        // reflection. That is done when a specular map will be multiplied into it or the surface
        // is nearly flat, meaning that every blue value is at least 248.
        if(hasspec || flat)
        {
            forcergbaimage(c);
            if(c.bpp != 4) return;
            readwritetexpair(c, n,
            {
                uint f = normalfacing(src[2]);
                loopk(3) dst[k] = uchar(dst[k] * f / 255);
                dst[3] = uchar(f);
            });
            return;
        }
    }
    // The alpha is already filled, for instance by a specular map merged earlier, so it is
    // multiplied and not overwritten. The specular and normal maps can thus come in either order.
    if(envmap && c.bpp == 4)
    {
        readwritetexpair(c, n,
        {
            uint f = normalfacing(src[2]);
            loopk(4) dst[k] = uchar(dst[k] * f / 255);
        });
        return;
    }
    forcergbimage(c);
    if(c.bpp < 3) return;
    readwritetexpair(c, n,
    {
        uint f = normalfacing(src[2]);
        loopk(3) dst[k] = uchar(dst[k] * f / 255);
    });
}

static void ffdecalmerge(ImageData &c, const ImageData &d)
{
    // Mixes the decal over the colour by the decal's alpha. The caller makes sure that d has four
    // channels, since src[3] is read.
    forcergbimage(c);
    if(c.bpp < 3) return;
    readwritetexpair(c, d,
    {
        uint a = src[3];
        loopk(3) dst[k] = uchar((src[k] * a + dst[k] * (255 - a)) / 255);
    });
}

// Loads one image of a slot with its partners merged in. The key is put together before any file
// is read, so slots that use the same combination share one texture. Partners are marked through
// combined, which makes loadslot pass over them.
static void texcombine(Slot &s, int index, Slot::Tex &t, bool forceload)
{
    bool ff = renderpath == RENDERPATH_FIXEDFUNCTION;
    if(ff && !forceload && t.type != TEXTYPE_DIFFUSE && t.type != TEXTYPE_GLOW) { t.t = notexture; return; }
    vector<char> key;
    addname(key, t);
    bool envmap = ff && s.shader && s.shader->type & SHTYPE_ENVMAP && s.ffenv && hasCM && maxtmus > 1;
    if(!forceload)
    {
        loopi(s.textures.length())
        {
            Slot::Tex &p = s.textures[i];
            // An image already merged into another is not available a second time.
            if(i == index || p.combined >= 0) continue;
            bool partner = false;
            const char *prefix = NULL;
            if(!ff)
            {
                // one partner each: specular into the diffuse alpha, height into the normal-map alpha
                partner = (t.type == TEXTYPE_DIFFUSE && p.type == TEXTYPE_SPEC) || (t.type == TEXTYPE_NORMAL && p.type == TEXTYPE_DEPTH);
            }
            else if(t.type == TEXTYPE_DIFFUSE)
            {
                partner = p.type == TEXTYPE_DECAL || p.type == TEXTYPE_NORMAL || (envmap && p.type == TEXTYPE_SPEC);
                if(envmap && (p.type == TEXTYPE_NORMAL || p.type == TEXTYPE_SPEC)) prefix = "<ffenv>";
            }
            if(!partner) continue;
            p.combined = index;
            addname(key, p, true, prefix);
            // On the shader paths an image has one free alpha channel, so the first partner found
            // ends the search.
            if(!ff) break;
        }
    }
    key.add('\0');
    Texture *tex = ::textures.access(key.getbuf());
    // The partners have been marked above even on this early return, so they are not loaded as
    // separate textures.
    if(tex) { t.t = tex; return; }
    int compress = 0;
    ImageData ts;
    if(!texturedata(ts, NULL, &t, true, &compress)) { t.t = notexture; return; }
    // Merging works pixel by pixel, which block-compressed data does not allow.
    if(!ts.compressed)
    {
        bool hasspec = false;
        // Has to be known before the loop below, as the normal map may come ahead of the specular
        // map.
        loopi(s.textures.length()) if(s.textures[i].combined == index && s.textures[i].type == TEXTYPE_SPEC) hasspec = true;
        loopi(s.textures.length())
        {
            Slot::Tex &p = s.textures[i];
            if(p.combined != index) continue;
            ImageData ps;
            if(!texturedata(ps, NULL, &p)) continue;
            if(ps.compressed || ps.align) continue;
            if(ps.w != ts.w || ps.h != ts.h) scaleimage(ps, ts.w, ts.h);
            // scaleimage leaves images it cannot handle at their old size. The merge functions
            // assume equal sizes, so such a partner is skipped.
            if(ps.w != ts.w || ps.h != ts.h) continue;
            if(!ff)
            {
                if(p.type == TEXTYPE_SPEC) mergespec(ts, ps);
                else mergedepth(ts, ps);
                break;
            }
            switch(p.type)
            {
                case TEXTYPE_NORMAL: if(ps.bpp >= 3) ffnormalmerge(ts, ps, envmap, hasspec); break;
                case TEXTYPE_SPEC: mergespec(ts, ps, envmap); break;
                case TEXTYPE_DECAL: if(ps.bpp == 4) ffdecalmerge(ts, ps); break;
            }
        }
    }
    // Marked transient because the key may join several names and cannot be loaded back as a file.
    // cleanuptextures therefore removes the entry, and the slot builds it again when next loaded.
    t.t = newtexture(NULL, key.getbuf(), ts, 0, true, true, true, compress);
}

void loadslot(Slot &s, bool forceload)
{
    // The shader comes first, since the checks on environment mapping here and in texcombine look
    // at s.shader.
    linkslotshader(s);
    loopi(s.textures.length())
    {
        Slot::Tex &t = s.textures[i];
        // This image has gone into the alpha or colour of another one.
        if(t.combined >= 0) continue;
        if(t.type == TEXTYPE_ENVMAP)
        {
            bool ffok = s.shader && s.shader->type & SHTYPE_ENVMAP && s.ffenv && maxtmus >= 2;
            if(hasCM && (forceload || renderpath != RENDERPATH_FIXEDFUNCTION || ffok)) t.t = cubemapload(t.name, true, true, false);
        }
        else texcombine(s, i, t, forceload);
    }
    s.loaded = true;
}

// ---- thumbnails for the texture browser ----

static void addglow(ImageData &c, const ImageData &g, const vec &color)
{
    forcergbimage(c);
    if(c.bpp < 3) return;
    readwritetexpair(c, g,
    {
        loopk(3)
        {
            // The glow is scaled by its colour and added, up to full brightness: 200 plus 100 *
            // 0.8 gives 280, stored as 255. A glow with fewer than three channels uses its first
            // for all colours.
            int v = dst[k] + int(src[g.bpp >= 3 ? k : 0] * color[k]);
            dst[k] = uchar(clamp(v, 0, 255));
        }
    });
}

static void blitlayer(ImageData &c, const ImageData &l)
{
    forcergbimage(c);
    if(c.bpp != l.bpp) return;
    // Puts the layer into the lower right corner. l must not be larger than c in either direction,
    // or the start would lie before the image.
    int x0 = c.w - l.w, y0 = c.h - l.h;
    loop(y, l.h) memcpy(&c.data[(y0 + y) * c.pitch + x0 * c.bpp], &l.data[y * l.pitch], l.w * l.bpp);
}

static const float nocolor[3] = { 0, 0, 0 };

static bool iswhite(const vec &v) { return v.x == 1 && v.y == 1 && v.z == 1; }

// White is left out of the name, so an untinted thumbnail has the short key. Colours are written
// with two decimals, and tints that agree to that precision share a thumbnail.
static void addcolorname(vector<char> &key, const char *cmd, const vec &color)
{
    fixedstring prefix;
    if(iswhite(color)) formatstring(prefix, "<%s>", cmd);
    else formatstring(prefix, "<%s:%.2f/%.2f/%.2f>", cmd, color.x, color.y, color.z);
    for(const char *s = prefix; *s; s++) key.add(*s);
}

Texture *loadthumbnail(Slot &slot)
{
    // A failure is remembered as notexture too, so a slot without a usable image is not read again
    // each time the browser draws it. cleanup and reset clear the pointer.
    if(slot.thumbnail) return slot.thumbnail;
    if(!slot.variants || slot.textures.empty()) { slot.thumbnail = notexture; return notexture; }
    VSlot &vslot = *slot.variants;
    linkslotshader(slot, false);
    linkvslotshader(vslot, false);
    vector<char> key;
    addcolorname(key, "thumbnail", vslot.colorscale);
    addname(key, slot.textures[0]);
    Slot::Tex *glow = NULL;
    if(slot.texmask & (1 << TEXTYPE_GLOW))
    {
        loopi(slot.textures.length()) if(slot.textures[i].type == TEXTYPE_GLOW) { glow = &slot.textures[i]; break; }
        if(glow)
        {
            key.add('&');
            fixedstring prefix;
            formatstring(prefix, "<glow:%.2f/%.2f/%.2f>", vslot.glowcolor.x, vslot.glowcolor.y, vslot.glowcolor.z);
            for(const char *s = prefix; *s; s++) key.add(*s);
            addname(key, *glow);
        }
    }
    // The layer's virtual slot is looked up without loading its slot, because only the image name
    // and the tint are needed here.
    VSlot *layer = vslot.layer ? &lookupvslot(vslot.layer, false) : NULL;
    if(layer && layer->slot->textures.empty()) layer = NULL;
    if(layer)
    {
        key.add('&');
        addcolorname(key, "layer", layer->colorscale);
        addname(key, layer->slot->textures[0]);
    }
    key.add('\0');
    Texture *t = ::textures.access(key.getbuf());
    if(!t)
    {
        ImageData s, g, l;
        texturedata(s, NULL, &slot.textures[0], false);
        if(s.data && !iswhite(vslot.colorscale)) texmad(s, vslot.colorscale.v, nocolor);
        if(glow) texturedata(g, NULL, glow, false);
        if(layer)
        {
            texturedata(l, NULL, &layer->slot->textures[0], false);
            if(l.data && !iswhite(layer->colorscale)) texmad(l, layer->colorscale.v, nocolor);
        }
        if(!s.data || s.compressed || s.align) t = notexture;
        else
        {
            // The full size is noted before scaling and stored in the texture at the end, so the
            // original proportions remain known although each side is cut to 64 separately.
            int xs = s.w, ys = s.h;
            if(s.w > 64 || s.h > 64) scaleimage(s, min(s.w, 64), min(s.h, 64));
            if(g.data && !g.compressed && !g.align)
            {
                if(g.w != s.w || g.h != s.h) scaleimage(g, s.w, s.h);
                if(g.w == s.w && g.h == s.h) addglow(s, g, vslot.glowcolor);
            }
            if(l.data && !l.compressed && !l.align && s.w >= 2 && s.h >= 2)
            {
                // The layer is shown at half the thumbnail's width and height. The sides of at
                // least 2 asked for above keep that half from reaching 0.
                if(l.w != s.w / 2 || l.h != s.h / 2) scaleimage(l, s.w / 2, s.h / 2);
                forcergbimage(l);
                if(l.w == s.w / 2 && l.h == s.h / 2) blitlayer(s, l);
            }
            t = newtexture(NULL, key.getbuf(), s, 0, false, false, true);
            t->xs = xs;
            t->ys = ys;
        }
    }
    slot.thumbnail = t;
    return t;
}

// ---- slot commands of map configurations ----

static const struct { const char *name; int type; } slottypes[] =
{
    { "c", TEXTYPE_DIFFUSE }, { "u", TEXTYPE_EXTRA }, { "d", TEXTYPE_DECAL }, { "n", TEXTYPE_NORMAL },
    { "g", TEXTYPE_GLOW }, { "s", TEXTYPE_SPEC }, { "z", TEXTYPE_DEPTH }, { "e", TEXTYPE_ENVMAP },
};

static int findslottype(const char *name)
{
    for(size_t i = 0; i < sizeof(slottypes) / sizeof(slottypes[0]); i++) if(!strcmp(slottypes[i].name, name)) return slottypes[i].type;
    // A type that is not in the table is read as a number, and text that is no number gives 0.
    return atoi(name);
}

// The first unchanged virtual slot past the last slot's root: virtual slots a
// map file made before its slots were declared are taken over in order.
static VSlot *takeovervslot(Slot &owner)
{
    // Starts behind the virtual slot of the last slot that has one, so slots claim theirs in the
    // order they are declared and no root is claimed twice.
    int start = 0;
    loopirev(slots.length()) if(slots[i]->variants) { start = slots[i]->variants->index + 1; break; }
    for(int i = max(start, 0); i < vslots.length(); i++) if(!vslots[i]->changed)
    {
        owner.variants = vslots[i];
        // The whole chain moves to the new owner. Each variant has to be linked again, because its
        // shader comes from the slot.
        for(VSlot *vs = vslots[i]; vs; vs = vs->next)
        {
            vs->slot = &owner;
            vs->linked = false;
        }
        return vslots[i];
    }
    return NULL;
}

// The material the last diffuse image was declared for, or -1. Further images that name only a
// type are added to that material's slot.
static int lastmatslot = -1;

// Adds one image to a slot. A diffuse image opens a new slot, or goes to the named material, and
// the other types join the slot opened last. Beyond MAXSLOTS the command is ignored.
static void texture(char *type, char *name, int *rot, int *xoffset, int *yoffset, float *scale)
{
    if(slots.length() >= MAXSLOTS) return;
    int tnum = findslottype(type), matslot = findmaterial(type);
    // only volume materials have a slot of their own
    if(matslot >= NUMMATSLOTS) matslot = -1;
    if(tnum == TEXTYPE_DIFFUSE) lastmatslot = matslot;
    else if(lastmatslot >= 0) matslot = lastmatslot;
    else if(slots.empty()) return;
    Slot *s;
    VSlot *root = NULL;
    if(matslot >= 0) { s = &materialslots[matslot]; root = &materialslots[matslot]; }
    else if(tnum != TEXTYPE_DIFFUSE) s = slots.last();
    else
    {
        s = new Slot(slots.length());
        root = takeovervslot(*s);
        if(!root)
        {
            // The new slot is not in the list yet, so it can simply be deleted when no virtual
            // slot is left for it.
            if(vslots.length() >= MAXVSLOTS) { delete s; return; }
            root = vslots.add(new VSlot(s, vslots.length()));
        }
        slots.add(s);
    }
    // The test on the type keeps the shift within the 32 bits of the mask, as the type may be any
    // number the configuration gives.
    if(tnum >= 0 && tnum < 32) s->texmask |= 1U << tnum;
    s->loaded = false;
    if(s->textures.length() >= 8) conoutf(CONMSG_WARN, "warning: too many textures in slot %d", slots.length() - 1);
    Slot::Tex &st = s->textures.add();
    st.type = tnum;
    st.t = NULL;
    st.combined = -1;
    copystring(st.name, name);
    path(st.name);
    if(tnum != TEXTYPE_DIFFUSE) return;
    setslotshader(*s);
    // Starts the root over from its defaults and applies the command's values. The variants then
    // receive all root settings except those they changed themselves.
    root->reset();
    root->rotation = clamp(*rot, 0, 5);
    root->xoffset = max(*xoffset, 0);
    root->yoffset = max(*yoffset, 0);
    root->scale = *scale <= 0 ? 1 : *scale;
    propagatevslots(*root, VCHANGE_ALL);
}
COMMAND(texture, "ssiiif");

// The root of the last declared slot, which the commands below change.
static VSlot *lastroot()
{
    if(slots.empty() || !slots.last()->variants) return NULL;
    return slots.last()->variants;
}

// Speeds are given in thousandths, so 500 in a configuration means 0.5.
ICOMMAND(texscroll, "ff", (float *s, float *t),
{
    VSlot *root = lastroot();
    if(!root) return;
    root->scrollS = *s / 1000.0f;
    root->scrollT = *t / 1000.0f;
    propagatevslots(*root, VCHANGE_SCROLL);
});

ICOMMAND(texoffset, "ii", (int *x, int *y),
{
    VSlot *root = lastroot();
    if(!root) return;
    root->xoffset = max(*x, 0);
    root->yoffset = max(*y, 0);
    propagatevslots(*root, VCHANGE_OFFSET);
});

ICOMMAND(texrotate, "i", (int *rot),
{
    VSlot *root = lastroot();
    if(!root) return;
    root->rotation = clamp(*rot, 0, 5);
    propagatevslots(*root, VCHANGE_ROTATE);
});

ICOMMAND(texscale, "f", (float *scale),
{
    VSlot *root = lastroot();
    if(!root) return;
    root->scale = *scale <= 0 ? 1 : *scale;
    propagatevslots(*root, VCHANGE_SCALE);
});

// Returns a new string that the slot owns and frees with delete[], or null for an empty name,
// which leaves the slot without that image.
static char *packagename(const char *name)
{
    if(!name[0]) return NULL;
    fixedstring pname;
    formatstring(pname, "packages/%s", name);
    return newstring(path(pname));
}

// A negative layer counts back from the slot being declared: with 10 slots, -1 means slot 8, and
// the result does not go below 0.
ICOMMAND(texlayer, "isif", (int *layer, char *name, int *mode, float *scale),
{
    VSlot *root = lastroot();
    if(!root) return;
    Slot &s = *slots.last();
    root->layer = *layer < 0 ? max(slots.length() - 1 + *layer, 0) : *layer;
    DELETEA(s.layermaskname);
    s.layermaskname = packagename(name);
    s.layermaskmode = *mode;
    s.layermaskscale = *scale <= 0 ? 1 : *scale;
    propagatevslots(*root, VCHANGE_LAYER);
});

ICOMMAND(texalpha, "ff", (float *front, float *back),
{
    VSlot *root = lastroot();
    if(!root) return;
    root->alphafront = clamp(*front, 0.0f, 1.0f);
    root->alphaback = clamp(*back, 0.0f, 1.0f);
    propagatevslots(*root, VCHANGE_ALPHA);
});

ICOMMAND(texcolor, "fff", (float *r, float *g, float *b),
{
    VSlot *root = lastroot();
    if(!root) return;
    root->colorscale = vec(clamp(*r, 0.0f, 1.0f), clamp(*g, 0.0f, 1.0f), clamp(*b, 0.0f, 1.0f));
    propagatevslots(*root, VCHANGE_COLOR);
});

ICOMMAND(texffenv, "i", (int *ffenv),
{
    if(slots.empty()) return;
    slots.last()->ffenv = *ffenv > 0;
});

ICOMMAND(autograss, "s", (char *name),
{
    if(slots.empty()) return;
    Slot &s = *slots.last();
    DELETEA(s.autograss);
    s.autograss = packagename(name);
});

static bool mayresetslots() { return overrideidents || game::allowedittoggle(); }

ICOMMAND(texturereset, "i", (int *first),
{
    if(!mayresetslots()) return;
    resetslotshader();
    int n = clamp(*first, 0, slots.length());
    for(int i = n; i < slots.length(); i++)
    {
        Slot *s = slots[i];
        // The virtual slots outlive the slot. They are pointed at the dummy so that none keeps a
        // pointer to deleted memory, and they stay in vslots for takeovervslot to hand to the
        // slots declared next.
        for(VSlot *vs = s->variants; vs; vs = vs->next) vs->slot = &dummyslot;
        delete s;
    }
    slots.setsize(n);
});

void dropunclaimedvslots()
{
    // only roots without variants: nothing else points at them
    while(vslots.length())
    {
        VSlot *vs = vslots.last();
        // Works from the end and stops at the first virtual slot that is claimed, edited or
        // followed by a variant. Removing only from the end leaves all other indexes unchanged.
        if(vs->slot != &dummyslot || vs->changed || vs->next) break;
        delete vslots.pop();
    }
}

ICOMMAND(materialreset, "", (),
{
    if(!mayresetslots()) return;
    loopi(NUMMATSLOTS) materialslots[i].reset();
});

// ---- virtual-slot editing ----

static bool sameparams(const vector<ShaderParam> &a, const vector<ShaderParam> &b)
{
    if(a.length() != b.length()) return false;
    // Names are compared as pointers, which needs both to come from the same store of names.
    // Values are compared bit by bit, and the order of the parameters counts as well.
    loopi(a.length()) if(a[i].name != b[i].name || memcmp(a[i].value, b[i].value, sizeof(a[i].value))) return false;
    return true;
}

static bool comparevslot(const VSlot &dst, const VSlot &src, int diff)
{
    if(diff & VCHANGE_SHADERPARAM && !sameparams(dst.params, src.params)) return false;
    if(diff & VCHANGE_SCALE && !(dst.scale == src.scale)) return false;
    if(diff & VCHANGE_ROTATE && dst.rotation != src.rotation) return false;
    if(diff & VCHANGE_OFFSET && (dst.xoffset != src.xoffset || dst.yoffset != src.yoffset)) return false;
    if(diff & VCHANGE_SCROLL && !(dst.scrollS == src.scrollS && dst.scrollT == src.scrollT)) return false;
    if(diff & VCHANGE_LAYER && dst.layer != src.layer) return false;
    if(diff & VCHANGE_ALPHA && !(dst.alphafront == src.alphafront && dst.alphaback == src.alphaback)) return false;
    if(diff & VCHANGE_COLOR && !(dst.colorscale.x == src.colorscale.x && dst.colorscale.y == src.colorscale.y && dst.colorscale.z == src.colorscale.z)) return false;
    return true;
}

// Looks for a variant that already is what applying delta to src would give: delta's values where
// delta sets something, src's for the remaining edits. Reusing it keeps repeated edits from
// filling the table.
VSlot *findvslot(Slot &slot, const VSlot &src, const VSlot &delta)
{
    int changed = src.changed | delta.changed;
    for(VSlot *dst = slot.variants; dst; dst = dst->next)
    {
        // The set of changed settings must match as well as the values, since it decides what
        // later changes of the root pass on. The root itself may also match, when the edit leads
        // back to its settings.
        if((!dst->changed || dst->changed == changed) &&
           comparevslot(*dst, src, src.changed & ~delta.changed) &&
           comparevslot(*dst, delta, delta.changed))
            return dst;
    }
    return NULL;
}

static VSlot *clonevslot(const VSlot &src, const VSlot &delta)
{
    VSlot *dst = vslots.add(new VSlot(src.slot, vslots.length()));
    dst->changed = src.changed | delta.changed;
    // The two calls cover separate sets of bits, so the shader parameters, which are appended,
    // come from one side only. The second call brings offsets into range.
    propagatevslot(*dst, src, ~delta.changed);
    propagatevslot(*dst, delta, delta.changed, true);
    return dst;
}

// Returns an existing variant if one fits and makes a new one otherwise, or null when the table is
// full even after compaction. Compaction renumbers virtual slots, so an index remembered from
// before the call may no longer fit.
VSlot *editvslot(const VSlot &src, const VSlot &delta)
{
    if(!src.slot) return NULL;
    VSlot *exists = findvslot(*src.slot, src, delta);
    if(exists) return exists;
    if(vslots.length() >= MAXVSLOTS)
    {
        compactvslots();
        allchanged();
        if(vslots.length() >= MAXVSLOTS) return NULL;
    }
    // Counts new variants and compacts when the setting is reached, by default on the 256th. A
    // setting of 0 turns this off. compactvslots sets the counter back to 0.
    if(autocompactvslots && ++clonedvslots >= autocompactvslots)
    {
        compactvslots();
        allchanged();
    }
    return clonevslot(src, delta);
}

// Applies delta relative to src, where editvslot would take its values as they are. Scales and
// colours multiply, rotations, offsets and scrolling add, layer and alpha replace. Scale 2 with
// delta 0.5 gives 1, and rotation 4 plus 3 stops at 5. dst should start without shader parameters,
// as those of src are appended.
void mergevslot(VSlot &dst, const VSlot &src, const VSlot &delta)
{
    dst.changed = src.changed | delta.changed;
    propagatevslot(dst, src, VCHANGE_ALL);
    // src may be a free-standing set of values without a slot. The image size for clamping offsets
    // then comes from the slot of dst.
    Slot *slot = src.slot ? src.slot : dst.slot;
    if(delta.changed & VCHANGE_SHADERPARAM) loopi(delta.params.length())
    {
        const ShaderParam &p = delta.params[i];
        ShaderParam *exists = NULL;
        loopj(dst.params.length()) if(dst.params[j].name == p.name) { exists = &dst.params[j]; break; }
        if(exists) memcpy(exists->value, p.value, sizeof(exists->value));
        else dst.params.add(p);
    }
    if(delta.changed & VCHANGE_SCALE) dst.scale = clamp(dst.scale * delta.scale, 1 / 8.0f, 8.0f);
    if(delta.changed & VCHANGE_ROTATE)
    {
        dst.rotation = clamp(dst.rotation + delta.rotation, 0, 5);
        if(dst.xoffset || dst.yoffset) clampvslotoffset(dst, slot);
    }
    if(delta.changed & VCHANGE_OFFSET)
    {
        dst.xoffset += delta.xoffset;
        dst.yoffset += delta.yoffset;
        clampvslotoffset(dst, slot);
    }
    if(delta.changed & VCHANGE_SCROLL)
    {
        dst.scrollS += delta.scrollS;
        dst.scrollT += delta.scrollT;
    }
    if(delta.changed & VCHANGE_LAYER) dst.layer = delta.layer;
    if(delta.changed & VCHANGE_ALPHA)
    {
        dst.alphafront = delta.alphafront;
        dst.alphaback = delta.alphaback;
    }
    if(delta.changed & VCHANGE_COLOR) dst.colorscale.mul(delta.colorscale);
}

// ---- compaction ----

static int compactedvslots = 0, compactvslotsprogress = 0;
// While set, the walk over the world only finds out what is in use and leaves the face indexes
// alone, because the final numbers are not known yet.
static bool markingvslots = false;

// Layer 0 stands for none, so it gives null like an index outside the table.
static inline VSlot *layerof(const VSlot &vs) { return vs.layer > 0 && vs.layer < vslots.length() ? vslots[vs.layer] : NULL; }

// Numbers the layers a virtual slot draws, until one already has its number.
static void assignlayers(VSlot &vs)
{
    // Each virtual slot gets its number before the loop moves on, so layers that refer to each
    // other in a circle end the loop at the first one seen twice.
    for(VSlot *layer = layerof(vs); layer && layer->index < 0; layer = layerof(*layer)) layer->index = compactedvslots++;
}

// Gives a virtual slot the next free number on its first visit and afterwards returns the same
// one. Outside the marking pass the reference is rewritten with the new number, so each stored
// index must be passed exactly once.
int compactvslot(int &index)
{
    if(!vslots.inrange(index)) return index;
    VSlot &vs = *vslots[index];
    if(vs.index < 0)
    {
        vs.index = compactedvslots++;
        assignlayers(vs);
    }
    if(!markingvslots) index = vs.index;
    return vs.index;
}

int compactvslot(ushort &index)
{
    int i = index, n = compactvslot(i);
    index = ushort(i);
    return n;
}

void compactvslots(cube *c, int n)
{
    // The progress screen is drawn on every 4096th call only, as the walk visits the whole world.
    if((compactvslotsprogress++ & 0xFFF) == 0)
        renderprogress(min(float(compactvslotsprogress) / max(allocnodes, 1), 1.0f), markingvslots ? "marking slots..." : "compacting slots...");
    loopi(n)
    {
        // Only cubes without children have faces of their own to renumber.
        if(c[i].children) compactvslots(c[i].children);
        else loopj(6) if(vslots.inrange(c[i].texture[j])) compactvslot(c[i].texture[j]);
    }
}

// Removes virtual slots that nothing refers to and renumbers the rest without gaps. New numbers
// are kept in index while the old positions still hold, and the table is reordered at the very
// end. Returns the new count. Afterwards callers run allchanged, since the texture indexes of the
// faces are different.
int compactvslots()
{
    clonedvslots = 0;
    markingvslots = false;
    compactedvslots = 0;
    compactvslotsprogress = 0;
    // -1 means "not in use so far" during the whole compaction.
    loopi(vslots.length()) vslots[i]->index = -1;
    // The root of slot i gets the number i, used or not. The roots thus fill the front of the
    // table in slot order, and numbering of the others starts behind them.
    loopi(slots.length()) if(slots[i]->variants) slots[i]->variants->index = i;
    compactedvslots = slots.length();
    loopi(slots.length()) if(slots[i]->variants) assignlayers(*slots[i]->variants);
    loopi(vslots.length())
    {
        VSlot &vs = *vslots[i];
        // An unedited virtual slot without a number is a root that no slot has claimed. Such roots
        // are claimed later by their order, so they cannot be numbered by first use, and the first
        // walk becomes a marking pass.
        if(!vs.changed && vs.index < 0) { markingvslots = true; break; }
    }
    if(worldroot) compactvslots(worldroot);
    compacteditvslots();
    // Takes the unused variants out of their chains while the objects still exist. They are
    // deleted below, and a next pointer left behind would lead to freed memory.
    loopi(vslots.length())
    {
        VSlot *vs = vslots[i];
        if(vs->changed) continue;
        while(vs->next)
        {
            if(vs->next->index < 0) vs->next = vs->next->next;
            else vs = vs->next;
        }
    }
    if(markingvslots)
    {
        markingvslots = false;
        compactedvslots = 0;
        compactvslotsprogress = 0;
        int lastdiscard = 0;
        loopi(vslots.length())
        {
            VSlot &vs = *vslots[i];
            // Edited variants and roots with no use at all lose their mark. The second walk
            // numbers the edited ones again, behind the roots.
            if(vs.changed || (vs.index < 0 && !vs.next)) vs.index = -1;
            else
            {
                // unused roots before a kept one stay, so later slots still take them over in order
                while(lastdiscard < i)
                {
                    VSlot &ds = *vslots[lastdiscard++];
                    if(!ds.changed && ds.index < 0) ds.index = compactedvslots++;
                }
                vs.index = compactedvslots++;
            }
        }
        // the layers kept roots draw survive like those of the world's faces
        loopi(vslots.length()) if(!vslots[i]->changed && vslots[i]->index >= 0) assignlayers(*vslots[i]);
        // The second walk runs with marking off and writes the final numbers into the faces.
        if(worldroot) compactvslots(worldroot);
        compacteditvslots();
    }
    compactmruvslots();
    loopi(vslots.length())
    {
        VSlot &vs = *vslots[i];
        // Must happen before the table is reordered, because layerof looks the layer up by its old
        // position.
        VSlot *layer = vs.index >= 0 ? layerof(vs) : NULL;
        if(layer) vs.layer = layer->index;
    }
    // Puts each object at the position its number names. Every swap settles one object, so the
    // loop ends. The numbers 2, 0, 1 become 1, 0, 2 and then 0, 1, 2. Unused objects drift behind
    // the kept ones and are deleted below.
    loopi(vslots.length())
    {
        while(vslots[i]->index >= 0 && vslots[i]->index != i) swap(vslots[i], vslots[vslots[i]->index]);
    }
    for(int i = compactedvslots; i < vslots.length(); i++) delete vslots[i];
    vslots.setsize(compactedvslots);
    return compactedvslots;
}

ICOMMAND(compactvslots, "", (),
{
    if(nompedit && multiplayer()) return;
    compactvslots();
    allchanged();
});

// Gives faces that show no triangles one common texture, so hidden faces no longer keep otherwise
// unused virtual slots alive.
static void fixinsidefaces(cube *c, const ivec &o, int size, int tex)
{
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].children) fixinsidefaces(c[i].children, co, size >> 1, tex);
        else loopj(6) if(!visibletris(c[i], j, co.x, co.y, co.z, size)) c[i].texture[j] = tex;
    }
}

ICOMMAND(fixinsidefaces, "i", (int *tex),
{
    if(noedit(true, true) || (nompedit && multiplayer())) return;
    if(!worldroot) return;
    fixinsidefaces(worldroot, ivec(0, 0, 0), worldsize >> 1, *tex > 0 && *tex < vslots.length() ? *tex : 1);
    allchanged();
});

// ---- the virtual-slot block of map files ----

void savevslot(stream *f, VSlot &vs, int prev)
{
    // Writes the mask of changed settings, the index of the predecessor in the chain, and then the
    // settings the mask names. loadvslot reads the fields in exactly this order, so both have to
    // change together.
    f->putlil<int>(vs.changed);
    f->putlil<int>(prev);
    if(vs.changed & VCHANGE_SHADERPARAM)
    {
        // Counts and name lengths are stored in 16 bits. Capping them keeps the number written
        // equal to the number of items that follow.
        int numparams = min(vs.params.length(), 0xFFFF);
        f->putlil<ushort>(ushort(numparams));
        loopi(numparams)
        {
            ShaderParam &p = vs.params[i];
            int len = p.name ? min(int(strlen(p.name)), 0xFFFF) : 0;
            f->putlil<ushort>(ushort(len));
            if(len) f->write(p.name, len);
            loopk(4) f->putlil<float>(p.value[k]);
        }
    }
    if(vs.changed & VCHANGE_SCALE) f->putlil<float>(vs.scale);
    if(vs.changed & VCHANGE_ROTATE) f->putlil<int>(vs.rotation);
    if(vs.changed & VCHANGE_OFFSET)
    {
        f->putlil<int>(vs.xoffset);
        f->putlil<int>(vs.yoffset);
    }
    if(vs.changed & VCHANGE_SCROLL)
    {
        f->putlil<float>(vs.scrollS);
        f->putlil<float>(vs.scrollT);
    }
    if(vs.changed & VCHANGE_LAYER) f->putlil<int>(vs.layer);
    if(vs.changed & VCHANGE_ALPHA)
    {
        f->putlil<float>(vs.alphafront);
        f->putlil<float>(vs.alphaback);
    }
    if(vs.changed & VCHANGE_COLOR) loopk(3) f->putlil<float>(vs.colorscale[k]);
}

// Writes edited virtual slots in full and unedited ones as run lengths. Runs are negative, which
// tells them from a mask. With 5 slots of which only number 3 is edited, the file holds -3, slot
// 3, then -1.
void savevslots(stream *f, int numvslots)
{
    if(vslots.empty()) return;
    numvslots = clamp(numvslots, 0, vslots.length());
    vector<int> prev;
    loopi(numvslots) prev.add(-1);
    loopi(numvslots)
    {
        VSlot *vs = vslots[i];
        if(vs->changed) continue;
        for(;;)
        {
            VSlot *cur = vs;
            // Passes over variants that are not saved. The unsigned comparison also catches an
            // index of -1, so the chain in the file links the saved ones directly.
            do vs = vs->next; while(vs && uint(vs->index) >= uint(numvslots));
            if(!vs) break;
            prev[vs->index] = cur->index;
        }
    }
    int lastroot = 0;
    loopi(numvslots)
    {
        VSlot &vs = *vslots[i];
        if(!vs.changed) continue;
        if(lastroot < i) f->putlil<int>(-(i - lastroot));
        savevslot(f, vs, prev[i]);
        lastroot = i + 1;
    }
    if(lastroot < numvslots) f->putlil<int>(-(numvslots - lastroot));
}

// Shader parameters a stored virtual slot keeps; further ones are read and dropped.
enum { MAXVSLOTPARAMS = 64 };
enum { VREPAIR_CYCLE = 1 << 0, VREPAIR_ROTATION = 1 << 1, VREPAIR_PARAMS = 1 << 2 };

// Reads what savevslot wrote after the predecessor index, and returns a mask of what had to be
// corrected. Settings not named in changed keep their defaults.
int loadvslot(stream *f, VSlot &vs, int changed)
{
    int repairs = 0;
    vs.changed = changed;
    if(vs.changed & VCHANGE_SHADERPARAM)
    {
        int numparams = f->getlil<ushort>();
        fixedstring name;
        // every parameter takes bytes: past the end of the data there are none to read
        for(int i = 0; i < numparams && !f->end(); i++)
        {
            int nlen = f->getlil<ushort>();
            // A name longer than the buffer is cut, and the rest is read and thrown away. Without
            // that the values after it would be read from the middle of the name.
            int keep = min(nlen, MAXSTRLEN - 1);
            int got = f->read(name, keep);
            name[max(got, 0)] = '\0';
            for(int skip = nlen - keep; skip > 0;)
            {
                char junk[256];
                int n = f->read(junk, min(skip, int(sizeof(junk))));
                if(n <= 0) break;
                skip -= n;
            }
            float value[4];
            loopk(4) value[k] = f->getlil<float>();
            // The values have been read already at this point, so a dropped parameter does not
            // shift the data that follows it.
            if(vs.params.length() >= MAXVSLOTPARAMS) { repairs |= VREPAIR_PARAMS; continue; }
            ShaderParam &p = vs.params.add();
            p.name = getshaderparamname(name);
            p.kind = PARAMKIND_ANY;
            p.index = -1;
            p.location = -1;
            memcpy(p.value, value, sizeof(p.value));
        }
    }
    if(vs.changed & VCHANGE_SCALE) vs.scale = f->getlil<float>();
    // renderers index their texture-coordinate tables by the rotation
    if(vs.changed & VCHANGE_ROTATE)
    {
        int rotation = f->getlil<int>();
        vs.rotation = clamp(rotation, 0, 5);
        if(vs.rotation != rotation) repairs |= VREPAIR_ROTATION;
    }
    if(vs.changed & VCHANGE_OFFSET)
    {
        vs.xoffset = f->getlil<int>();
        vs.yoffset = f->getlil<int>();
    }
    if(vs.changed & VCHANGE_SCROLL)
    {
        vs.scrollS = f->getlil<float>();
        vs.scrollT = f->getlil<float>();
    }
    if(vs.changed & VCHANGE_LAYER) vs.layer = f->getlil<int>();
    if(vs.changed & VCHANGE_ALPHA)
    {
        vs.alphafront = f->getlil<float>();
        vs.alphaback = f->getlil<float>();
    }
    if(vs.changed & VCHANGE_COLOR) loopk(3) vs.colorscale[k] = f->getlil<float>();
    return repairs;
}

// Cuts the variant chains wherever following next links would come back
// round, so that every walk along a chain ends.
static bool breakvslotcycles(int first)
{
    bool cut = false;
    int n = vslots.length() - first;
    vector<int> mark;
    loopi(n) mark.add(-1);
    loopi(n)
    {
        if(mark[i] >= 0) continue;
        VSlot *vs = vslots[first + i];
        // Each walk stamps the virtual slots it passes with its own number. Meeting its own stamp
        // means the link leads back into this chain, so it is cut there. Meeting an older stamp
        // means joining a chain already checked. The links must point to slots from first onwards,
        // which loadvslots makes sure of.
        mark[i] = i;
        while(vs->next)
        {
            int j = vs->next->index - first;
            if(mark[j] == i) { vs->next = NULL; cut = true; break; }
            if(mark[j] >= 0) break;
            mark[j] = i;
            vs = vs->next;
        }
    }
    return cut;
}

// Appends the stored virtual slots to the table. They have no slot yet and are claimed as the map
// declares its textures. Returns false if the data contradicts itself, yet still fills the table
// as far as it can, so indexes in the map find something.
bool loadvslots(stream *f, int numvslots, const char *mapname)
{
    int repairs = 0;
    // A count that does not fit is reported through the result and also cut, so the loops below
    // work within MAXVSLOTS.
    bool ok = numvslots >= 0 && numvslots <= MAXVSLOTS - vslots.length();
    numvslots = clamp(numvslots, 0, MAXVSLOTS - vslots.length());
    int first = vslots.length();
    vector<int> prev;
    loopi(numvslots) prev.add(-1);
    while(numvslots > 0)
    {
        // slots the data ends before are plain ones, made without reading
        if(f->end())
        {
            loopi(numvslots) vslots.add(new VSlot(NULL, vslots.length()));
            break;
        }
        int changed = f->getlil<int>();
        if(changed < 0)
        {
            // a run longer than the count the header declared stops at that count
            llong run = -llong(changed);
            // run was negated in 64 bits, so even the smallest 32-bit number has a positive
            // counterpart to compare here.
            if(run > numvslots) { ok = false; run = numvslots; }
            loopi(int(run)) vslots.add(new VSlot(NULL, vslots.length()));
            numvslots -= int(run);
        }
        else
        {
            // The entry for the slot about to be made. Links are set later, because a predecessor
            // may come further on in the file.
            prev[vslots.length() - first] = f->getlil<int>();
            repairs |= loadvslot(f, *vslots.add(new VSlot(NULL, vslots.length())), changed);
            numvslots--;
        }
    }
    loopi(prev.length())
    {
        int p = prev[i];
        // Predecessors are accepted only among the virtual slots loaded by this call. -1 means
        // none, and any other number outside makes the block invalid.
        if(p >= first && p < vslots.length()) vslots[p]->next = vslots[first + i];
        else if(p >= 0) ok = false;
    }
    if(breakvslotcycles(first)) repairs |= VREPAIR_CYCLE;
    // a repaired block still loads, but never without a word
    if(ok && repairs)
    {
        fixedstring what = "";
        if(repairs & VREPAIR_CYCLE) concatstring(what, ", a variant cycle cut");
        if(repairs & VREPAIR_ROTATION) concatstring(what, ", a rotation out of range clamped");
        if(repairs & VREPAIR_PARAMS) concatstring(what, ", shader parameters beyond 64 dropped");
        // Every phrase was added with a leading comma and space, and what + 2 skips the first
        // pair.
        conoutf(CONMSG_WARN, "map %s: repaired virtual slots: %s", mapname, what + 2);
    }
    return ok;
}
