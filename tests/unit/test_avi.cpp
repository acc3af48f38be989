// The AVI writer's files, read back with ffprobe and by their offsets, and its
// colour conversion and scaling against ffmpeg and ImageMagick.
#include "engine.h"
#include "scratchdir.h"
#include "../imagetools.h"
#include <SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

struct AviTest : ScratchDirTest {};

static bool readall(const char *name, vector<uchar> &b)
{
    b.setsize(0);
    FILE *f = fopen(name, "rb");
    if(!f) return false;
    uchar tmp[65536];
    for(size_t n; (n = fread(tmp, 1, sizeof(tmp), f)) > 0;) b.put(tmp, int(n));
    fclose(f);
    return true;
}

// Reads a little-endian number. The top byte is made unsigned before its shift, since 128 or more
// shifted by 24 does not fit a signed int.
static uint u32(const vector<uchar> &b, int o) { return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (uint(b[o + 3]) << 24); }

// The offset counts from the "movi" code, not from the start of the file. The fifth character of
// fcc holds the terminator that string comparison needs.
struct entry { char fcc[5]; uint offset, size; };

// the index as the file holds it; movi is the offset of the "movi" code
static void readindex(const vector<uchar> &b, int movi, vector<entry> &out)
{
    out.setsize(0);
    // The list's size field lies just before the "movi" code and counts from that code. With movi
    // at 362 and a size of 100, the index starts at 462.
    int end = movi - 4 + 4 + int(u32(b, movi - 4));
    ASSERT_EQ(0, memcmp(&b[end], "idx1", 4));
    // An entry has 16 bytes: code, flags, offset and size. The first follows the 8-byte chunk
    // header, so its offset is at end + 16 and its size at end + 20.
    int n = int(u32(b, end + 4) / 16);
    loopi(n)
    {
        entry &e = out.add();
        memcpy(e.fcc, &b[end + 8 + 16 * i], 4);
        e.fcc[4] = '\0';
        e.offset = u32(b, end + 16 + 16 * i);
        e.size = u32(b, end + 20 + 16 * i);
        EXPECT_EQ(0, memcmp(&b[movi + e.offset], e.fcc, 4)) << i;
        EXPECT_EQ(e.size, u32(b, movi + e.offset + 4)) << i;
    }
}

// Any text on the error output fails the file, even if ffprobe exits with success. Counting
// packets makes it read the streams and not just the headers.
static bool probeok(const char *name)
{
    return runcmd("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv '%s' > probe.txt 2> probe.err && test ! -s probe.err", name);
}

TEST_F(AviTest, RepeatsShareAChunkAndInterleaveWithSound)
{
    vector<uchar> frame;
    frame.pad(16 * 16 * 4);
    memset(frame.getbuf(), 128, frame.length());
    uchar sound[1023];
    memset(sound, 0, sizeof(sound));
    {
        aviwriter w("clip", 16, 16, 24, true);
        w.soundfrequency = 22050;
        w.soundchannels = 1;
        w.soundformat = AUDIO_U8;
        ASSERT_TRUE(w.open());
        // Frames 0 to 7 give eight index entries. Frame 10 then stands for 8, 9 and 10, and frame
        // 12 for 11 and 12, so 13 entries point to 10 stored pictures. The two sounds bring the
        // index to 15.
        loopi(8) ASSERT_TRUE(w.writevideoframe(frame.getbuf(), 16, 16, 0, i));
        ASSERT_TRUE(w.writevideoframe(frame.getbuf(), 16, 16, 0, 10));
        EXPECT_TRUE(w.writevideoframe(frame.getbuf(), 16, 16, 0, 9)) << "an old frame is ignored";
        ASSERT_TRUE(w.writesound(sound, 1023));
        ASSERT_TRUE(w.writesound(sound, 1000));
        ASSERT_TRUE(w.writevideoframe(frame.getbuf(), 16, 16, 0, 12));
        EXPECT_TRUE(w.close());
    }
    vector<uchar> b;
    ASSERT_TRUE(readall("clip.avi", b));
    EXPECT_EQ(b.length() - 8, int(u32(b, 4)));
    ASSERT_EQ(0, memcmp(&b[314 + 48], "movi", 4));
    vector<entry> idx;
    readindex(b, 314 + 48, idx);
    ASSERT_EQ(8 + 3 + 4, idx.length());
    loopi(3) EXPECT_EQ(idx[8].offset, idx[8 + i].offset) << "frame 10 after 7: one chunk for three entries";
    // the tail: sound, video, sound, video
    static const char *const tail[] = { "01wb", "00dc", "01wb", "00dc" };
    loopi(4) EXPECT_STREQ(tail[i], idx[11 + i].fcc) << i;
    // Both sound chunks lie next to each other in the file although the index puts a video entry
    // between them. The first takes 8 bytes of header, 1023 of sound and one zero byte to reach an
    // even length.
    EXPECT_EQ(idx[11].offset + 8 + 1024, idx[13].offset) << "the odd chunk is padded";
    EXPECT_EQ(0, b[314 + 48 + idx[11].offset + 8 + 1023]);
    EXPECT_EQ(13u, u32(b, 48)) << "total frames count the repeats";
    EXPECT_EQ(10u, u32(b, 140)) << "distinct video chunks";
    EXPECT_EQ(2u, u32(b, 264)) << "sound chunks";
    EXPECT_TRUE(probeok("clip.avi"));
}

TEST_F(AviTest, LongRecordingsContinueInNumberedFiles)
{
    vector<uchar> frame;
    frame.pad(16 * 16 * 4);
    memset(frame.getbuf(), 60, frame.length());
    // The limit is a global, so it is put back after the recording. At 264 + 3 * 392 = 1440 bytes
    // a file is full after three frames, and eight frames split into 3, 3 and 2.
    stream::offset oldmax = avimaxsize;
    // three 384-byte frames (and their chunk headers) after the 264 bytes of headers
    avimaxsize = 264 + 3 * 392;
    {
        aviwriter w("clip.avi", 16, 16, 24, false);
        ASSERT_TRUE(w.open());
        loopi(8) ASSERT_TRUE(w.writevideoframe(frame.getbuf(), 16, 16, 0, i));
        EXPECT_TRUE(w.close());
    }
    avimaxsize = oldmax;
    struct stat st;
    EXPECT_NE(0, stat("clip.avi", &st)) << "the first file is renamed";
    static const char *const files[] = { "clip_000.avi", "clip_001.avi", "clip_002.avi" };
    static const int frames[] = { 3, 3, 2 };
    loopi(3)
    {
        EXPECT_TRUE(probeok(files[i])) << files[i];
        vector<uchar> b;
        ASSERT_TRUE(readall(files[i], b)) << files[i];
        EXPECT_EQ(uint(frames[i]), u32(b, 48)) << files[i];
    }
    EXPECT_NE(0, stat("clip_003.avi", &st));
}

TEST_F(AviTest, AFullDiskIsReported)
{
    vector<uchar> frame;
    frame.pad(64 * 64 * 4);
    memset(frame.getbuf(), 10, frame.length());
    // files may not grow past 20 kB, as if the disk were full
    // only the soft limit, so the old one can be put back
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = { 20000, old.rlim_max };
    // By default a write past the limit kills the process with SIGXFSZ. With the signal ignored
    // the write fails with an error, which is what the writer has to notice.
    void (*oldsig)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    bool ok;
    {
        aviwriter w("clip.avi", 64, 64, 24, false);
        ok = w.open();
        // A frame takes 6144 bytes, so the fourth passes the limit. Buffered data may reach the
        // file late, so the failure may also show first in close.
        loopi(10) if(ok) ok = w.writevideoframe(frame.getbuf(), 64, 64, 0, i);
        if(ok) ok = w.close();
    }
    // The limit holds for the whole process and is lifted before the signal gets its old handling
    // back, so no write in between can end the run.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_FALSE(ok) << "a short write must not pass for a good file";
}

// one frame through the writer; returns its I420 bytes
static void writeone(const uchar *bgra, int sw, int sh, int w, int h, vector<uchar> &yuv)
{
    {
        aviwriter a("one.avi", w, h, 24, false);
        ASSERT_TRUE(a.open());
        ASSERT_TRUE(a.writevideoframe(bgra, sw, sh, 0, 0));
        ASSERT_TRUE(a.close());
    }
    vector<uchar> b;
    ASSERT_TRUE(readall("one.avi", b));
    ASSERT_EQ(0, memcmp(&b[264], "00dc", 4));
    yuv.setsize(0);
    // The picture starts after the 8-byte chunk header at 264: w * h bytes of Y, then a quarter as
    // many each of U and V.
    yuv.put(&b[272], w * h * 3 / 2);
}

// Compares the bytes from "from" up to but not including "to"; both vectors must reach that far.
static int maxdiff(const vector<uchar> &a, const vector<uchar> &b, int from, int to)
{
    int d = 0;
    for(int i = from; i < to; i++) d = max(d, abs(int(a[i]) - int(b[i])));
    return d;
}

struct convcase { const char *what, *image; int w, h; };
static const convcase convcases[] = {
    { "gradient", "-size 64x48 xc: -sparse-color Bilinear '0,0 red 63,0 lime 0,47 blue 63,47 white'", 64, 48 },
    // noise in 2x2 blocks, so no chroma filter can blur one block into the next
    { "blocks", "-size 32x24 xc: -seed 5 +noise Random -scale 200%", 64, 48 },
};

TEST_F(AviTest, ConversionMatchesFfmpeg)
{
    for(const convcase &c : convcases)
    {
        // ffmpeg's area filter averages each 2x2 block for the chroma planes, as the writer does
        ASSERT_TRUE(runcmd("/usr/bin/convert %s -depth 8 img.png", c.image)) << c.what;
        // The writer takes its rows bottom first, so its input is flipped while the picture given
        // to ffmpeg is not.
        ASSERT_TRUE(runcmd("/usr/bin/convert img.png -flip -depth 8 bgra:img.bgra"));
        ASSERT_TRUE(runcmd("ffmpeg -v error -y -i img.png -sws_flags area+accurate_rnd -pix_fmt yuvj420p -f rawvideo img.yuv"));
        vector<uchar> bgra, want, got;
        ASSERT_TRUE(readall("img.bgra", bgra));
        ASSERT_TRUE(readall("img.yuv", want));
        // Guards the comparisons below, which index both vectors up to this length.
        ASSERT_EQ(c.w * c.h * 3 / 2, want.length());
        writeone(bgra.getbuf(), c.w, c.h, c.w, c.h, got);
        EXPECT_LE(maxdiff(got, want, 0, c.w * c.h), 2) << c.what << " Y";
        EXPECT_LE(maxdiff(got, want, c.w * c.h, want.length()), 2) << c.what << " U and V";
    }
}

// 1280x720 to 320x240 shrinks by 4 across and 3 down, so an output pixel averages 12 source
// pixels. The unequal factors would show up a mix-up of the two directions.
TEST_F(AviTest, ScalingMatchesImageMagickAreaScaling)
{
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 1280x720 xc: -sparse-color Bilinear '0,0 red 1279,0 lime 0,719 blue 1279,719 white' -depth 8 big.png"));
    ASSERT_TRUE(runcmd("/usr/bin/convert big.png -flip -depth 8 bgra:big.bgra"));
    ASSERT_TRUE(runcmd("/usr/bin/convert big.png -scale '320x240!' -depth 8 small.png"));
    ASSERT_TRUE(runcmd("ffmpeg -v error -y -i small.png -sws_flags area+accurate_rnd -pix_fmt yuvj420p -f rawvideo small.yuv"));
    vector<uchar> bgra, want, got;
    ASSERT_TRUE(readall("big.bgra", bgra));
    ASSERT_TRUE(readall("small.yuv", want));
    writeone(bgra.getbuf(), 1280, 720, 320, 240, got);
    EXPECT_LE(maxdiff(got, want, 0, want.length()), 2);
}

}
