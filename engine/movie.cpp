// Records the screen and the mixer's output into uncompressed AVI files: the
// main thread reads frames back at the buffer swap, the audio thread queues
// the mixed blocks, and an encoder thread writes both in time order.
#include "engine.h"

#include <SDL.h>
#include <SDL_mixer.h>

VAR(dbgmovie, 0, 0, 1);

// Soft limit in bytes for one AVI file. Only writevideoframe() tests it, before adding a frame, so
// sound blocks and the index written by finish() can still take a file beyond it.
stream::offset avimaxsize = 1000000000;

// ---- the AVI writer -----------------------------------------------------------

aviwriter::aviwriter(const char *name, uint w, uint h, uint fps, bool sound)
    : f(NULL), yuv(NULL), videoframes(0), filesequence(0), videow(w + (w & 1)), videoh(h + (h & 1)), videofps(fps),
      totalvideochunks(0), totalsoundbytes(0), soundfrequency(0), soundchannels(0), soundformat(0),
      fileframesoffset(0), fileaudiooffset(0), filevideooffset(0), chunkdepth(-1), failed(false), scaled(NULL)
{
    (void)sound;
    copystring(filename, name, 260);
    path(filename);
    // With no dot anywhere in the path, the name gets a default extension, which open() later
    // splits off to build numbered names.
    if(!strrchr(filename, '.')) concatstring(filename, ".avi");
}

aviwriter::~aviwriter()
{
    close();
    delete[] yuv;
    delete[] scaled;
}

void aviwriter::putbytes(const void *data, int len)
{
    // A short write only sets the flag, so the header code can run through without testing every
    // call. writesound() and writevideoframe() refuse to work once it is set, and open() clears it
    // for the next file.
    if(f->write(data, len) != len) failed = true;
}
void aviwriter::put(const char *fcc) { putbytes(fcc, 4); }
// AVI fields are little-endian, so values are swapped on big-endian hosts before their bytes go
// out.
void aviwriter::put32(uint v) { v = lilswap(v); putbytes(&v, 4); }
void aviwriter::put16(ushort v) { v = lilswap(v); putbytes(&v, 2); }

// Opens a chunk and pushes the position of its payload. The size given here is provisional:
// endchunk() overwrites it with the measured one, so list chunks can start without knowing their
// length.
void aviwriter::startchunk(const char *fcc, uint size)
{
    put(fcc);
    put32(size);
    // The stack has a fixed depth. Going past it marks the file as failed instead of writing
    // outside the array.
    if(chunkdepth + 1 >= int(sizeof(chunkoffsets) / sizeof(chunkoffsets[0]))) { failed = true; return; }
    chunkoffsets[++chunkdepth] = f->tell();
}

void aviwriter::listchunk(const char *fcc, const char *lfcc)
{
    startchunk(fcc);
    put(lfcc);
}

// Closes the innermost open chunk, so calls must pair with startchunk() and listchunk() in nesting
// order. The size field lies in the four bytes just before the stored payload position, hence the
// seek to that position minus 4.
void aviwriter::endchunk()
{
    if(chunkdepth < 0) { failed = true; return; }
    stream::offset end = f->tell(), size = end - chunkoffsets[chunkdepth--];
    if(!f->seek(chunkoffsets[chunkdepth + 1] - 4, SEEK_SET)) { failed = true; return; }
    put32(uint(size));
    if(!f->seek(0, SEEK_END)) failed = true;
    // RIFF chunks start on even offsets. The pad byte is written after the size was patched, so it
    // is not part of this chunk's size, but an enclosing chunk measures it: a 5-byte payload
    // records 5 and takes up 6.
    if(size & 1) { uchar pad = 0; putbytes(&pad, 1); }
}

static int bytespersample(ushort format) { return format == AUDIO_U8 || format == AUDIO_S8 ? 1 : 2; }

// Ends the current file: closes the movi list, writes the index, closes RIFF, then goes back to
// fill in the counts that open() left as zero. It expects movi and RIFF to be the only chunks
// still open.
bool aviwriter::finish()
{
    // No open file counts as success, so close() can be called again from the destructor after
    // stop() has already called it.
    if(!f) return true;
    endchunk(); // movi
    startchunk("idx1", index.length() * 16);
    int soundindex = 0, videoindex = 0;
    stream::offset lastoffset = -1;
    loopi(index.length())
    {
        const aviindexentry &e = index[i];
        put(e.type ? "01wb" : "00dc");
        put32(0x10);
        put32(e.offset);
        put32(e.size);
        // Repeated frames are index entries sharing one offset, so a change of offset marks a
        // newly stored picture. Entries with offsets 4, 4, 4, 900 give four video entries but a
        // videoindex of 2.
        if(e.type) soundindex++;
        else if(e.offset != lastoffset) { videoindex++; lastoffset = e.offset; }
    }
    endchunk(); // idx1
    endchunk(); // RIFF
    if(dbgmovie) conoutf(CONMSG_DEBUG, "fileframes: sound=%d, video=%d+%d(dups)\n", soundindex, videoindex, index.length() - soundindex - videoindex);
    if(!f->seek(fileframesoffset, SEEK_SET)) failed = true;
    put32(index.length() - soundindex);
    if(!f->seek(filevideooffset, SEEK_SET)) failed = true;
    put32(videoindex);
    if(soundindex > 0)
    {
        if(!f->seek(fileaudiooffset, SEEK_SET)) failed = true;
        put32(soundindex);
    }
    if(!f->seek(0, SEEK_END)) failed = true;
    if(!f->close()) failed = true;
    // Clearing the pointer is what makes later finish(), writesound() and writevideoframe() calls
    // see that no file is open.
    DELETEP(f);
    return !failed;
}

bool aviwriter::close() { return finish(); }

// Starts the first file or rolls over to the next one, finishing the current file first. The sound
// fields must be set before the first call, because they decide whether the header describes an
// audio stream. videoframes is left alone, so frame numbers run on across files.
bool aviwriter::open()
{
    if(f && !finish()) return false;
    fixedstring seqfilename;
    if(!filesequence) copystring(seqfilename, filename);
    else
    {
        if(filesequence >= 999) return false;
        fixedstring base;
        copystring(base, filename);
        char *dot = strrchr(base, '.');
        const char *ext = "";
        if(dot) { *dot = '\0'; ext = dot + 1; }
        // The first file is created under the plain name, and only a second one shows that numbers
        // are needed. For "demo.avi" the finished file is renamed to demo_000.avi here and
        // recording goes on in demo_001.avi.
        if(filesequence == 1)
        {
            fixedstring dest;
            formatstring(dest, "%s_%03d.%s", base, 0, ext);
            fixedstring src;
            // The source path is copied before findfile() is called for the destination, so the
            // second call cannot disturb it.
            copystring(src, findfile(filename, "wb"));
            if(rename(src, findfile(dest, "wb"))) return false;
            conoutf("movie now recording to multiple: %s_XXX.%s files", base, ext);
        }
        formatstring(seqfilename, "%s_%03d.%s", base, filesequence, ext);
    }
    filesequence++;
    f = openfile(seqfilename, "wb");
    if(!f) return false;

    // Index entries and chunk positions belong to one file, so both start afresh here.
    index.setsize(0);
    chunkdepth = -1;
    failed = false;
    // I420 holds one luma byte per pixel and two quarter-size chroma planes, so 320x240 takes
    // 76800 + 2 * 19200 = 115200 bytes. The constructor rounds odd sides up to even, which keeps
    // the division exact.
    uint framesize = videow * videoh * 3 / 2;

    listchunk("RIFF", "AVI ");
    listchunk("LIST", "hdrl");

    startchunk("avih", 56);
    // Microseconds per frame, truncated: 24 fps gives 41666. The exact rate is in the stream
    // header below, as the pair 1 and videofps.
    put32(1000000 / videofps);
    put32(0);
    put32(0);
    put32(0x30);
    // The position is remembered because the frame count is unknown until finish() patches it. The
    // stream lengths below are handled the same way.
    fileframesoffset = f->tell();
    put32(0);
    put32(0);
    put32(soundfrequency > 0 ? 2 : 1);
    put32(0);
    put32(videow);
    put32(videoh);
    loopi(4) put32(0);
    endchunk();

    listchunk("LIST", "strl");
    startchunk("strh", 56);
    put("vids");
    put("I420");
    put32(0);
    put32(0);
    put32(0);
    put32(1);
    put32(videofps);
    put32(0);
    filevideooffset = f->tell();
    put32(0);
    put32(framesize);
    put32(0);
    put32(0);
    put16(0);
    put16(0);
    put16(videow);
    put16(videoh);
    endchunk();
    startchunk("strf", 40);
    put32(40);
    put32(videow);
    put32(videoh);
    put16(3);
    // Twelve bits per pixel: eight of luma plus two chroma bytes shared by each block of four
    // pixels.
    put16(12);
    put("I420");
    put32(framesize);
    loopi(4) put32(0);
    endchunk();
    endchunk();

    if(soundfrequency > 0)
    {
        int bps = bytespersample(soundformat);
        listchunk("LIST", "strl");
        startchunk("strh", 56);
        put("auds");
        put32(1);
        put32(0);
        put32(0);
        put32(0);
        put32(1);
        put32(soundfrequency);
        put32(0);
        fileaudiooffset = f->tell();
        put32(0);
        put32(soundchannels * soundfrequency * bps / 2);
        put32(0);
        put32(bps * soundchannels);
        loopi(4) put16(0);
        endchunk();
        startchunk("strf", 18);
        put16(1);
        put16(soundchannels);
        put32(soundfrequency);
        put32(soundchannels * soundfrequency * bps);
        put16(bps * soundchannels);
        put16(bps * 8);
        put16(0);
        endchunk();
        endchunk();
    }

    listchunk("LIST", "INFO");
    const char software[] = "Ostrel: Brimvolance";
    // sizeof counts the terminating zero too, so the stored text is a terminated string.
    startchunk("ISFT", sizeof(software));
    putbytes(software, sizeof(software));
    endchunk();
    endchunk();

    endchunk(); // hdrl

    // The movi list stays open when this returns. The write methods append to it, and index
    // offsets are measured from its payload start, so chunkdepth must still point at it between
    // calls.
    listchunk("LIST", "movi");
    return !failed;
}

// Appends one block of samples that convertsound() has already brought into file order. There is
// no size test here, so sound never starts a new file by itself.
bool aviwriter::writesound(uchar *data, uint framesize)
{
    if(!f || failed) return false;
    aviindexentry &e = index.add();
    e.type = 1;
    e.size = framesize;
    // Taken before startchunk(), so it points at the chunk's header and is relative to the list
    // type "movi". The first chunk in a file therefore has offset 4.
    e.offset = uint(f->tell() - chunkoffsets[chunkdepth]);
    startchunk("01wb", framesize);
    putbytes(data, framesize);
    endchunk();
    totalsoundbytes += framesize;
    return !failed;
}

// Converts a 2x2 block of pixels into four luma values and one shared chroma pair. The luma
// weights add up to 4096, so the shift by 12 maps white to exactly 255.
static inline void rgbtoyuv(const uchar *p0, const uchar *p1, const uchar *p2, const uchar *p3, uchar *y0, uchar *y1, uchar *y2, uchar *y3, uchar &u, uchar &v)
{
    // BGRA bytes
    #define YOF(p) uchar((1225 * (p)[2] + 2404 * (p)[1] + 467 * (p)[0]) >> 12)
    *y0 = YOF(p0); *y1 = YOF(p1); *y2 = YOF(p2); *y3 = YOF(p3);
    #undef YOF
    // Sums over four pixels, 0 to 1020 each. The chroma shift by 12 below also takes out this
    // factor of four.
    int r = p0[2] + p1[2] + p2[2] + p3[2], g = p0[1] + p1[1] + p2[1] + p3[1], b = p0[0] + p1[0] + p2[0] + p3[0];
    // The red and green weights add up to 512, the weight of blue, so grey cancels and leaves 1024
    // * 512 >> 12 = 128, the neutral value. The v line balances the same way with 429 + 83.
    u = uchar(clamp(((b + 1024) * 512 - 173 * r - 339 * g) >> 12, 0, 255));
    v = uchar(clamp(((r + 1024) * 512 - 429 * g - 83 * b) >> 12, 0, 255));
}

// BGRA rows at the video size (bottom-up when flip) into the I420 buffer
void aviwriter::encodeyuv(const uchar *pixels, bool flip)
{
    // The planes lie back to back: luma, then u, then v. The source must have exactly the video
    // size, since it is walked with the same width.
    uint w = videow, h = videoh, planesize = w * h;
    uchar *yplane = yuv, *uplane = yuv + planesize, *vplane = uplane + planesize / 4;
    for(uint i = 0; i < h; i += 2)
    {
        // When flipping, output row 0 comes from the last source row, because OpenGL delivers the
        // bottom row first. Even video sides guarantee that each pair of rows and columns exists.
        const uchar *row0 = pixels + size_t(flip ? h - 1 - i : i) * w * 4, *row1 = pixels + size_t(flip ? h - 2 - i : i + 1) * w * 4;
        uchar *y0 = yplane + i * w, *y1 = y0 + w, *u = uplane + (i / 2) * (w / 2), *v = vplane + (i / 2) * (w / 2);
        for(uint j = 0; j < w; j += 2, row0 += 8, row1 += 8, y0 += 2, y1 += 2)
            rgbtoyuv(row0, row0 + 4, row1, row1 + 4, y0, y0 + 1, y1, y1 + 1, *u++, *v++);
    }
}

// packed YUV from the graphics card: Y in blue, U in green, V in red, rows bottom-up
void aviwriter::compressyuv(const uchar *pixels)
{
    uint w = videow, h = videoh, planesize = w * h;
    uchar *yplane = yuv, *uplane = yuv + planesize, *vplane = uplane + planesize / 4;
    for(uint i = 0; i < h; i += 2)
    {
        // The card has already done the colour conversion, so this only flips the rows, copies
        // luma and averages each 2x2 block's chroma.
        const uchar *row0 = pixels + size_t(h - 1 - i) * w * 4, *row1 = pixels + size_t(h - 2 - i) * w * 4;
        uchar *y0 = yplane + i * w, *y1 = y0 + w, *u = uplane + (i / 2) * (w / 2), *v = vplane + (i / 2) * (w / 2);
        for(uint j = 0; j < w; j += 2, row0 += 8, row1 += 8)
        {
            *y0++ = row0[0]; *y0++ = row0[4];
            *y1++ = row1[0]; *y1++ = row1[4];
            *u++ = uchar((row0[1] + row0[5] + row1[1] + row1[5]) >> 2);
            *v++ = uchar((row0[2] + row0[6] + row1[2] + row1[6]) >> 2);
        }
    }
}

// area-weighted scaling of bottom-up BGRA rows to top-down rows at the video size
void aviwriter::scaleyuv(const uchar *pixels, uint srcw, uint srch)
{
    // Odd source sizes lose their last column and the bottom screen row. Row addresses still use
    // the full srcw and srch, since the pixels in memory keep that layout.
    uint sw = srcw & ~1u, sh = srch & ~1u, w = videow, h = videoh;
    // Allocated once and kept until the destructor, which works because the video size does not
    // change for a writer.
    if(!scaled) scaled = new uchar[size_t(w) * h * 4];
    // Source pixels per output pixel in 12-bit fixed point: 640 to 320 gives 8192, which is 2.0.
    // The 64-bit shift leaves room for wide sources.
    const uint stepx = uint((ullong(sw) << 12) / w), stepy = uint((ullong(sh) << 12) / h);
    // Turns a sum over the covered area into an average, in 12-bit fixed point; the + 1 keeps the
    // divisor above zero. For 640x480 to 320x240 it is 1023, about a quarter.
    const ullong scale = (4096ull * w * h) / (ullong(sw) * sh + 1);
    uchar *dst = scaled;
    for(uint i = 0; i < h; i++)
    {
        uint y0 = i * stepy, y1 = y0 + stepy;
        for(uint j = 0; j < w; j++, dst += 4)
        {
            uint x0 = j * stepx, x1 = x0 + stepx;
            ullong sum[3] = { 0, 0, 0 };
            for(uint y = y0 >> 12; y < sh && (y << 12) < y1; y++)
            {
                // The part of source row y that lies inside this output pixel, 4096 for a whole
                // row. Partly covered rows and columns contribute in proportion, so scale factors
                // need not be whole numbers.
                uint wy = min(y1, (y + 1) << 12) - max(y0, y << 12);
                // Counting from the last row turns the bottom-up source into top-down output,
                // which is why the result is encoded with flip off.
                const uchar *row = pixels + size_t(srch - 1 - y) * srcw * 4;
                ullong rowsum[3] = { 0, 0, 0 };
                for(uint x = x0 >> 12; x < sw && (x << 12) < x1; x++)
                {
                    uint wx = min(x1, (x + 1) << 12) - max(x0, x << 12);
                    const uchar *p = row + x * 4;
                    loopk(3) rowsum[k] += ullong(wx) * p[k];
                }
                loopk(3) sum[k] += (rowsum[k] * wy) >> 12;
            }
            // Halving a flat grey of 100 gives sum = 4 * 100 * 4096, so 400 * 1023 >> 12 = 99: the
            // truncated factors round slightly down. The min() keeps the result within a byte.
            loopk(3) dst[k] = uchar(min((sum[k] >> 12) * scale >> 12, 255ull));
            dst[3] = 255;
        }
    }
}

// Stores one picture that stands for every frame number from videoframes up to frame. Format 0 is
// BGRA, 1 is packed YUV and 2 is finished I420 planes, which are written without conversion.
bool aviwriter::writevideoframe(const uchar *pixels, uint srcw, uint srch, int format, uint frame)
{
    if(!f || failed) return false;
    // The frame number is already covered, so there is nothing to add and this is not an error.
    if(frame < videoframes) return true;
    uint framesize = videow * videoh * 3 / 2;
    if(format != 2)
    {
        if(!yuv) yuv = new uchar[framesize];
        if(format == 1) compressyuv(pixels);
        else if(srcw == videow && srch == videoh) encodeyuv(pixels, true);
        else
        {
            scaleyuv(pixels, srcw, srch);
            encodeyuv(scaled, false);
        }
        pixels = yuv;
    }

    // Tested before any index entry is made, so the entries below and the picture they refer to
    // end up in the same file.
    if(f->tell() + framesize > avimaxsize && !open()) return false;

    // With videoframes 8 and frame 10, n is 3: frames 8, 9 and 10 all get index entries pointing
    // to one stored picture, so gaps cost 16 index bytes each instead of a whole frame.
    uint n = frame - videoframes + 1;
    int firstnew = index.length();
    uint offset = uint(f->tell() - chunkoffsets[chunkdepth]);
    loopi(n)
    {
        aviindexentry &e = index.add();
        e.type = 0;
        e.size = framesize;
        e.offset = offset;
    }

    // spread the repeats between the sound chunks queued before them, so
    // players keep both streams together
    if(n > 1 && firstnew > 0 && index[firstnew - 1].type == 1)
    {
        int s = 0;
        while(firstnew - 1 - s >= 0 && index[firstnew - 1 - s].type == 1) s++;
        // A single sound chunk leaves nothing to spread, so the order stays sound first, then
        // video.
        if(s >= 2)
        {
            int first = firstnew - s;
            if(dbgmovie) conoutf(CONMSG_DEBUG, "movie: interleaving sound=%d x%d video=%d x%d\n", first, s, firstnew, n);
            // Both this copy and the one of each sound entry are needed, because the loop fills
            // the same part of the index from its end and overwrites them. Only the index is
            // reordered; the offsets stay valid.
            aviindexentry video = index[firstnew];
            // The accumulator shares n frames evenly among s sounds. With s = 4 and n = 2, the
            // order S1 S2 S3 S4 V V becomes S1 V S2 S3 V S4.
            int dst = index.length() - 1, acc = 0;
            for(int k = firstnew - 1; k >= first; k--)
            {
                aviindexentry sound = index[k];
                acc += n;
                while(acc >= s) { index[dst--] = video; acc -= s; }
                index[dst--] = sound;
            }
        }
    }

    // From here on videoframes is the next frame number the file expects.
    videoframes = frame + 1;
    startchunk("00dc", framesize);
    putbytes(pixels, framesize);
    endchunk();
    totalvideochunks++;
    return !failed;
}

// ---- the recorder ---------------------------------------------------------------

VARP(moview, 0, 320, 10000);
// Zero for either side means the screen's own size, filled in by the movie command.
VARP(movieh, 0, 240, 10000);
VARP(moviefps, 1, 24, 1000);
VARP(moviesound, 0, 1, 1);
// When set, the main thread waits for the encoder if both video buffers are taken, rather than
// skipping the capture.
VARP(moviesync, 0, 0, 1);
VARP(movieaccel, 0, 1, 1);
VAR(movieaccelyuv, 0, 1, 1);
VAR(movieaccelblit, 0, 0, 1);

struct videobuffer
{
    uchar *video;
    uint w, h, bpp, frame;
    int format;
    // the frames repeated before this one stood for a graphics reset, not for slow capture
    bool afterreset;

    videobuffer() : video(NULL), w(0), h(0), bpp(0), frame(~0u), format(-1), afterreset(false) {}
    ~videobuffer() { cleanup(); }
    void cleanup() { DELETEA(video); w = h = bpp = 0; }
    void init(int nw, int nh, int nbpp)
    {
        // The pixels are reallocated only when the size changes, so steady recording reuses the
        // same two blocks.
        if(w != uint(nw) || h != uint(nh) || bpp != uint(nbpp) || !video)
        {
            DELETEA(video);
            w = nw; h = nh; bpp = nbpp;
            video = new uchar[size_t(w) * h * bpp];
        }
        format = -1;
    }
};

struct soundbuffer
{
    uchar *sound;
    uint size, maxsize, frame;

    soundbuffer() : sound(NULL), size(0), maxsize(0), frame(0) {}
    ~soundbuffer() { cleanup(); }
    void load(const uchar *stream, uint len, uint fnum)
    {
        // The block only grows, so after the first few loads the audio callback normally copies
        // without allocating.
        if(len > maxsize)
        {
            DELETEA(sound);
            sound = new uchar[len];
            maxsize = len;
        }
        size = len;
        frame = fnum;
        memcpy(sound, stream, len);
    }
    void cleanup() { DELETEA(sound); maxsize = 0; }
};

// A fixed ring whose slots are filled and read in place, so large buffers are not copied. It does
// no locking or range checks: callers hold the matching mutex to change len and test full() or
// empty() first.
template<class T, int N> struct queue
{
    T data[N];
    // len is kept separately because head equals tail both when the ring is empty and when it is
    // full.
    int head, tail, len;

    queue() { clear(); }
    void clear() { head = tail = len = 0; }
    int capacity() const { return N; }
    bool empty() const { return !len; }
    bool full() const { return len == N; }
    T &added() { return data[tail > 0 ? tail - 1 : N - 1]; }
    // The slot returned is not part of the queue until add() is called, so the producer can fill
    // it without holding the lock.
    T &adding() { return data[tail]; }
    void add() { tail = (tail + 1) % N; len++; }
    T &removing() { return data[head]; }
    void remove() { head = (head + 1) % N; len--; }
    T &operator[](int i) { return data[(head + i) % N]; }
};

namespace recorder
{
    static aviwriter *file = NULL;
    static std::atomic<int> state(REC_OK);
    static std::atomic<int> starttime(0), nowmillis(0);

    // Indexed by the recorder state, so the order must match the REC_ values.
    static const char * const mesgs[] = { "ok", "stopped", "computer too slow", "file error" };

    static uint lastframe = ~0u;
    // a graphics reset stops the frame clock while it runs: the first frame captured once the
    // clock moved past it follows that pause
    static bool resetpending = false;
    static int resetmillis = 0;
    // written by the encoder, shown by the main thread's indicator
    static std::atomic<uint> dps(0);
    static std::atomic<ullong> recordedsize(0);
    // Repeats per written picture over the last videofps pictures, with dps as their running sum.
    // The 1000 slots match the upper limit of moviefps.
    static uint stats[1000];
    static int statsindex = 0;

    static SDL_Thread *thread = NULL;
    static SDL_mutex *videolock = NULL, *soundlock = NULL;
    static SDL_cond *shouldencode = NULL, *shouldread = NULL;

    static queue<videobuffer, 2> videobuffers;
    static queue<soundbuffer, 32> soundbuffers;

    // the GPU's halving and YUV conversion: two rectangle textures drawn into
    // each other, and a target holding the three planes side by side
    static GLuint scalefb = 0, scaletex[2] = { 0, 0 }, encodefb = 0, encoderb = 0;
    static int scalew = 0, scaleh = 0;
    static Shader *moviergb = NULL, *movieyuv = NULL, *moviey = NULL, *movieu = NULL, *moviev = NULL;

    bool isrecording() { return file != NULL; }
    int status() { return state; }
    uint repeats() { return dps; }

    // 64 bits: at 1000 fps the product passes 2^31 after 35 minutes
    static uint framedue()
    {
        // The number of the frame due at the last captured time: 1500 ms at 24 fps gives 36. The
        // audio thread uses it too, so sound and video share one clock.
        return uint((llong(nowmillis) - starttime) * file->videofps / 1000);
    }

    static void soundencoder(void *udata, Uint8 *stream, int len)
    {
        (void)udata;
        // Runs on the audio thread, which must not wait for the encoder. A full queue therefore
        // ends the recording as too slow instead of blocking.
        SDL_LockMutex(soundlock);
        if(soundbuffers.full()) state = REC_TOOSLOW;
        else if(state == REC_OK)
        {
            soundbuffer &s = soundbuffers.adding();
            s.load(stream, uint(len), framedue());
            soundbuffers.add();
        }
        SDL_UnlockMutex(soundlock);
    }

    // the mixer's samples in the form the file's PCM stream wants
    static void convertsound(uchar *data, uint size, ushort format)
    {
        // PCM in the file is unsigned for 8 bits and signed little-endian for 16, so AUDIO_U8 and
        // AUDIO_S16LSB need no case.
        switch(format)
        {
            // Adding 0x80 to the high byte moves unsigned samples to signed ones: the midpoint
            // 0x8000 becomes 0.
            case AUDIO_U16LSB: for(uint i = 1; i < size; i += 2) data[i] += 0x80; break;
            case AUDIO_U16MSB:
                for(uint i = 0; i + 1 < size; i += 2)
                {
                    ushort v = ushort((data[i] << 8) | data[i + 1]) + 0x8000;
                    data[i] = uchar(v); data[i + 1] = uchar(v >> 8);
                }
                break;
            case AUDIO_S16MSB: for(uint i = 0; i + 1 < size; i += 2) swap(data[i], data[i + 1]); break;
            case AUDIO_S8: loopi(size) data[i] += 0x80; break;
        }
    }

    static int videoencoder(void *data)
    {
        (void)data;
        int numsound = 0;
        bool encoded = false;
        for(;;)
        {
            SDL_LockMutex(videolock);
            // The previous buffer is released only now, after it was written, so the main thread
            // could not refill it in the meantime. The signal that follows wakes a main thread
            // waiting in moviesync mode.
            if(encoded) videobuffers.remove();
            SDL_CondSignal(shouldread);
            while(videobuffers.empty() && state == REC_OK) SDL_CondWait(shouldencode, videolock);
            if(state != REC_OK) { SDL_UnlockMutex(videolock); break; }
            videobuffer &m = videobuffers.removing();
            SDL_UnlockMutex(videolock);

            if(file->soundfrequency > 0)
            {
                SDL_LockMutex(soundlock);
                // Sound blocks are likewise removed one pass late. Their slots stay occupied while
                // they are converted and written without the lock, so the callback can only append
                // behind them.
                loopi(numsound) soundbuffers.remove();
                numsound = 0;
                while(numsound < soundbuffers.len && soundbuffers[numsound].frame <= m.frame) numsound++;
                SDL_UnlockMutex(soundlock);
                // Blocks stamped up to this frame go out before its picture, which puts them
                // directly ahead of the new video entries for writevideoframe() to interleave.
                loopi(numsound)
                {
                    soundbuffer &s = soundbuffers[i];
                    convertsound(s.sound, s.size, file->soundformat);
                    if(!file->writesound(s.sound, s.size)) state = REC_FILERROR;
                }
            }

            // Counts the new picture as well, so duplicates - 1 is the number of repeats. The
            // signed subtraction gives zero or less for a frame the file already covers.
            int duplicates = int(m.frame) - int(file->videoframes) + 1;
            if(duplicates > 0 && !m.afterreset)
            {
                dps -= stats[statsindex];
                stats[statsindex] = duplicates - 1;
                dps += duplicates - 1;
                statsindex = (statsindex + 1) % file->videofps;
            }
            // More repeats than pictures in the window means that less than half of the wanted
            // frames were captured, and recording gives up.
            if(dps > file->videofps) state = REC_TOOSLOW;
            else if(state == REC_OK && !file->writevideoframe(m.video, m.w, m.h, m.format, m.frame)) state = REC_FILERROR;

            // An estimate for the indicator: pictures and sound over all files, 16 bytes per entry
            // of the current index and 500 for headers.
            recordedsize = ullong(file->totalvideochunks) * (file->videow * file->videoh * 3 / 2) + file->totalsoundbytes + ullong(file->index.length()) * 16 + 500;
            m.frame = ~0u;
            encoded = true;
        }
        return 0;
    }

    // Releases the OpenGL objects without ending the recording. Zeroed names and sizes make
    // readbuffer() create them again on the next capture.
    void cleanup()
    {
        if(scalefb) { glDeleteFramebuffers_(1, &scalefb); scalefb = 0; }
        if(scaletex[0] || scaletex[1]) { glDeleteTextures(2, scaletex); scaletex[0] = scaletex[1] = 0; }
        scalew = scaleh = 0;
        if(encodefb) { glDeleteFramebuffers_(1, &encodefb); encodefb = 0; }
        if(encoderb) { glDeleteRenderbuffers_(1, &encoderb); encoderb = 0; }
        // a graphics reset may load the shaders again
        moviergb = movieyuv = moviey = movieu = moviev = NULL;
        if(file)
        {
            // Also set when stop() calls this, since file still exists then; start() clears it
            // again.
            resetpending = true;
            resetmillis = totalmillis;
        }
    }

    void start(const char *filename, int videofps, int videow, int videoh, bool sound)
    {
        if(file) return;
        int fps, bestdiff, worstdiff;
        getfps(fps, bestdiff, worstdiff);
        if(videofps > fps) conoutf(CONMSG_WARN, "frame rate may be too low to capture at %d fps", videofps);

        file = new aviwriter(filename, videow, videoh, videofps, sound);
        if(sound && !nosound)
        {
            int freq = 0, channels = 0;
            Uint16 format = 0;
            Mix_QuerySpec(&freq, &format, &channels);
            // These must be filled in before open(). Without sound the frequency stays 0, which
            // leaves out the audio stream and the mixer hook.
            file->soundfrequency = freq;
            file->soundchannels = channels;
            file->soundformat = format;
            if(dbgmovie)
            {
                const char *desc;
                switch(format)
                {
                    case AUDIO_U8: desc = "u8"; break;
                    case AUDIO_S8: desc = "s8"; break;
                    case AUDIO_U16LSB: desc = "u16l"; break;
                    case AUDIO_U16MSB: desc = "u16b"; break;
                    case AUDIO_S16LSB: desc = "s16l"; break;
                    case AUDIO_S16MSB: desc = "s16b"; break;
                    default: desc = "unkn";
                }
                conoutf(CONMSG_DEBUG, "soundspec: %dhz %s x %d", freq, desc, channels);
            }
        }
        if(!file->open())
        {
            conoutf(CONMSG_ERROR, "unable to create file %s", filename);
            DELETEP(file);
            return;
        }
        conoutf("movie recording to: %s %dx%d @ %dfps%s", file->filename, file->videow, file->videoh, file->videofps, file->soundfrequency > 0 ? " + sound" : "");
        static const char * const shadernames[] = { "moviergb", "movieyuv", "moviey", "movieu", "moviev" };
        for(const char *name : shadernames) useshaderbyname(name);

        starttime = totalmillis;
        nowmillis = totalmillis;
        loopi(file->videofps) stats[i] = 0;
        statsindex = 0;
        dps = 0;
        recordedsize = 500;
        lastframe = ~0u;
        resetpending = false;
        videobuffers.clear();
        soundbuffers.clear();
        loopi(videobuffers.capacity()) { videobuffers.data[i].frame = ~0u; videobuffers.data[i].format = -1; }
        state = REC_OK;
        // The locks, conditions and cleared queues must exist before the encoder thread starts,
        // and the mixer hook comes last because its callback uses soundlock straight away.
        videolock = SDL_CreateMutex();
        soundlock = SDL_CreateMutex();
        shouldencode = SDL_CreateCond();
        shouldread = SDL_CreateCond();
        thread = SDL_CreateThread(videoencoder, NULL);
        if(file->soundfrequency > 0) Mix_SetPostMix(soundencoder, NULL);
    }

    void stop()
    {
        if(!file) return;
        if(state == REC_OK) state = REC_USERHALT;
        // Unhooked before soundlock, the sound buffers and file go away, since the callback uses
        // all three.
        if(file->soundfrequency > 0) Mix_SetPostMix(NULL, NULL);

        // The state was changed before taking the lock, so the encoder either sees it in its wait
        // condition or is already waiting and gets the signal. Without the lock the wake-up could
        // fall between its test and its wait.
        SDL_LockMutex(videolock);
        SDL_CondSignal(shouldencode);
        SDL_UnlockMutex(videolock);
        SDL_WaitThread(thread, NULL);
        thread = NULL;

        cleanup();
        loopi(videobuffers.capacity()) videobuffers.data[i].cleanup();
        loopi(soundbuffers.capacity()) soundbuffers.data[i].cleanup();
        SDL_DestroyMutex(videolock); videolock = NULL;
        SDL_DestroyMutex(soundlock); soundlock = NULL;
        SDL_DestroyCond(shouldencode); shouldencode = NULL;
        SDL_DestroyCond(shouldread); shouldread = NULL;

        // Closing comes after the thread has ended, since the encoder writes to the same file. An
        // error while finishing replaces the reason shown in the message.
        if(!file->close() && state != REC_FILERROR) state = REC_FILERROR;
        conoutf("movie recording halted: %s, %d frames", mesgs[state], file->videoframes);
        DELETEP(file);
        state = REC_OK;
    }

    // Draws a rectangle at x, y with the texture area 0, 0 to tw, th stretched over it. Rectangle
    // textures use texel coordinates, so sizes are passed in pixels.
    static void drawquad(float tw, float th, float x, float y, float w, float h)
    {
        varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        varray::begin(GL_TRIANGLE_STRIP);
        varray::attrib<float>(x, y); varray::attrib<float>(0, 0);
        varray::attrib<float>(x + w, y); varray::attrib<float>(tw, 0);
        varray::attrib<float>(x, y + h); varray::attrib<float>(0, th);
        varray::attrib<float>(x + w, y + h); varray::attrib<float>(tw, th);
        xtraverts += varray::end();
    }

    static Shader *movieshader(Shader *&s, const char *name)
    {
        if(!s) s = lookupshaderbyname(name);
        return s;
    }

    static void setshader(Shader *s) { if(s && renderpath != RENDERPATH_FIXEDFUNCTION) s->set(); }

    static void readbuffer(videobuffer &m, uint nextframe)
    {
        int w = screen->w, h = screen->h, vw = int(file->videow), vh = int(file->videoh);
        bool shaderpath = renderpath != RENDERPATH_FIXEDFUNCTION;
        // the planes are read as BGRA pixels holding four values each, so the width must split by 8
        bool accelyuv = movieaccelyuv && shaderpath && !(vw & 7) &&
                        movieshader(moviey, "moviey") && movieshader(movieu, "movieu") && movieshader(moviev, "moviev");
        // a shader path draws the halvings with its own shader, the fixed-function one with plain texturing
        bool usefbo = movieaccel && hasFBO && hasTR && vw <= w && vh <= h && (accelyuv || vw < w || vh < h) &&
                      (!shaderpath || movieshader(moviergb, "moviergb"));
        // Without the framebuffer path the whole screen is read and the encoder thread scales it.
        int tw = usefbo ? vw : w, th = usefbo ? vh : h;
        m.init(tw, th, 4);
        m.format = 0;
        m.frame = nextframe;
        glPixelStorei(GL_PACK_ALIGNMENT, texalign(m.video, accelyuv && usefbo ? tw / 8 : tw, 4));
        if(!usefbo)
        {
            glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, m.video);
            return;
        }

        int sw = w, sh = h;
        // The blit does the first halving itself, but never goes below the video size.
        if(movieaccelblit && hasFBB) { sw = max(w / 2, vw); sh = max(h / 2, vh); }
        // The textures follow the screen size, so a change of resolution during recording
        // recreates them.
        if(sw != scalew || sh != scaleh)
        {
            if(!scalefb) glGenFramebuffers_(1, &scalefb);
            if(!scaletex[0]) glGenTextures(2, scaletex);
            loopi(2)
            {
                createtexture(scaletex[i], sw, sh, NULL, 3, 1, GL_RGB, GL_TEXTURE_RECTANGLE_ARB);
                // each halving is one linear tap between four texels, whatever the player's filtering
                glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            }
            scalew = sw;
            scaleh = sh;
        }
        if(accelyuv && !encodefb)
        {
            glGenFramebuffers_(1, &encodefb);
            glBindFramebuffer_(GL_FRAMEBUFFER_EXT, encodefb);
            glGenRenderbuffers_(1, &encoderb);
            glBindRenderbuffer_(GL_RENDERBUFFER_EXT, encoderb);
            // Room for luma in tw / 4 pixels and chroma in tw / 8 pixels beside it, each pixel
            // carrying four plane bytes. A width of 320 needs 80 + 40 = 120.
            glRenderbufferStorage_(GL_RENDERBUFFER_EXT, GL_RGBA, (tw * 3) / 8, th);
            glFramebufferRenderbuffer_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, encoderb);
            glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
        }

        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_VIEWPORT_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_FOG);

        if(sw < w || sh < h)
        {
            glBindFramebuffer_(GL_READ_FRAMEBUFFER_EXT, 0);
            glBindFramebuffer_(GL_DRAW_FRAMEBUFFER_EXT, scalefb);
            glFramebufferTexture2D_(GL_DRAW_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, scaletex[0], 0);
            glBlitFramebuffer_(0, 0, w, h, 0, 0, sw, sh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            glBindFramebuffer_(GL_DRAW_FRAMEBUFFER_EXT, 0);
        }
        else
        {
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, scaletex[0]);
            // Reads the screen's framebuffer, so it must come before scalefb is bound below.
            glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, w, h);
        }

        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, scalefb);
        glColor3f(1, 1, 1);
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        varray::enable();
        // The last case applies when the blit already reached the video size: one pass at equal
        // size still runs, so that the shader can convert the colours.
        if(sw > tw || sh > th || (sw == tw && sh == th && shaderpath && !accelyuv))
        {
            glViewport(0, 0, sw, sh);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, sw, 0, sh, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            do
            {
                glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, scaletex[1], 0);
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, scaletex[0]);
                // Each pass halves a side until it reaches its target. From 1280x720 to 320x240
                // the passes give 640x360 and then 320x240, where the height stops at 240 instead
                // of 180.
                int dw = max(sw / 2, tw), dh = max(sh / 2, th);
                if(dw == tw && dh == th && !accelyuv && shaderpath && movieshader(movieyuv, "movieyuv")) { setshader(movieyuv); m.format = 1; }
                else setshader(movieshader(moviergb, "moviergb"));
                drawquad(sw, sh, 0, 0, dw, dh);
                sw = dw;
                sh = dh;
                // After the swap scaletex[0] holds the newest result, which the next pass, the
                // plane shaders or the final read take as their source.
                swap(scaletex[0], scaletex[1]);
            } while(sw > tw || sh > th);
        }
        glFramebufferTexture2D_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, scaletex[0], 0);

        if(!accelyuv) glReadPixels(0, 0, tw, th, GL_BGRA, GL_UNSIGNED_BYTE, m.video);
        else
        {
            int pw = tw / 4, uw = tw / 8, uh = th / 2;
            glBindFramebuffer_(GL_FRAMEBUFFER_EXT, encodefb);
            glViewport(0, 0, pw + uw, th);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            // The projection puts y = 0 at the top, which turns the picture over, so the planes
            // are read back top-down as the file needs them.
            glOrtho(0, pw + uw, th, 0, -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, scaletex[0]);
            setshader(moviey); drawquad(tw, th, 0, 0, pw, th);
            // With that projection moviev lands in the upper half of the window and movieu in the
            // lower one. The reads below start from the bottom, so they deliver u before v, the
            // I420 order.
            setshader(moviev); drawquad(tw, th, pw, 0, uw, uh);
            setshader(movieu); drawquad(tw, th, pw, uh, uw, uh);
            uchar *plane = m.video;
            glReadPixels(0, 0, pw, th, GL_BGRA, GL_UNSIGNED_BYTE, plane);
            // The luma read returned tw / 4 * 4 bytes per row, exactly tw * th in all. Each chroma
            // read fills a quarter of that.
            plane += tw * th;
            glReadPixels(pw, 0, uw, uh, GL_BGRA, GL_UNSIGNED_BYTE, plane);
            plane += (tw * th) / 4;
            glReadPixels(pw, uh, uw, uh, GL_BGRA, GL_UNSIGNED_BYTE, plane);
            m.format = 2;
        }
        varray::disable();

        glBindFramebuffer_(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        glViewport(0, 0, w, h);
        Shader::lastshader = NULL;
    }

    static bool readbuffer()
    {
        if(!file) return false;
        // The encoder and the audio callback only set the state; the main thread does the actual
        // stopping here, at the next swap.
        if(state != REC_OK)
        {
            stop();
            return false;
        }
        nowmillis = totalmillis;
        SDL_LockMutex(videolock);
        if(moviesync && videobuffers.full()) SDL_CondWait(shouldread, videolock);
        // Tested again after the wait. If there is still no free slot, the capture is skipped, and
        // the next stored picture fills the gap with repeats.
        if(videobuffers.full())
        {
            SDL_UnlockMutex(videolock);
            return true;
        }
        uint nextframe = framedue();
        // When the game draws faster than the movie rate, several swaps fall in one frame slot and
        // only the first is captured.
        if(lastframe == ~0u || nextframe > lastframe)
        {
            videobuffer &m = videobuffers.adding();
            // The lock is dropped during the slow read-back so the encoder can go on. This thread
            // alone adds to the queue, so the slot stays its own until add().
            SDL_UnlockMutex(videolock);
            readbuffer(m, nextframe);
            m.afterreset = resetpending && totalmillis != resetmillis;
            if(m.afterreset) resetpending = false;
            SDL_LockMutex(videolock);
            lastframe = nextframe;
            videobuffers.add();
            SDL_CondSignal(shouldencode);
        }
        SDL_UnlockMutex(videolock);
        return true;
    }

    static void drawhud()
    {
        int w = screen->w, h = screen->h;
        gettextres(w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, h, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // between a graphics reset's shader clean-up and their reload no shader exists; the text then draws without one
        if(renderpath != RENDERPATH_FIXEDFUNCTION && defaultshader) defaultshader->set();
        glPushMatrix();
        // Text is drawn at a third of its size, so the positions below are multiplied by 3.
        glScalef(1 / 3.0f, 1 / 3.0f, 1);

        double totalsize = double(recordedsize);
        uint repeated = dps;
        const char *unit = "KB";
        if(totalsize >= 1e9) { totalsize /= 1e9; unit = "GB"; }
        else if(totalsize >= 1e6) { totalsize /= 1e6; unit = "MB"; }
        else totalsize /= 1e3;
        int fh = curfont ? FONTH : 0;
        // The percentage is the share of wanted frames really captured: 8 repeats at 24 fps give 1
        // - 8 / 32, or 75%.
        if(curfont) draw_textf("recorded %.1f%s %d%%", w * 3 - 10 * fh, h * 3 - fh - (fh * 3) / 2, totalsize, unit, int((1.0f - float(repeated) / float(repeated + file->videofps)) * 100));

        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }

    void capture()
    {
        // The indicator is drawn after the frame was read, so it does not appear in the movie.
        if(readbuffer()) drawhud();
    }
}

// An empty name stops the recording. A name given while one is running is ignored.
ICOMMAND(movie, "s", (char *name),
{
    if(!name[0]) recorder::stop();
    else if(!recorder::isrecording()) recorder::start(name, moviefps, moview ? moview : screen->w, movieh ? movieh : screen->h, moviesound != 0);
});
