// The recorder's frames from the window: scaled and converted on the graphics
// card on every render path, against the CPU path's frames, both decoded by
// ffmpeg from the files written; and the frame timing's repeats and stop.
#include "glwindow.h"

namespace {

// the picture shown: random noise above, where a shifted or flipped sample
// shows at once, and a gradient below; BGRA rows bottom-up as GL keeps them
const vector<uchar> &testimage()
{
    static vector<uchar> img;
    if(img.empty())
    {
        vector<uchar> top;
        readcmd(top, "/usr/bin/convert -size %dx%d xc: -seed 7 +noise Random -size %dx%d gradient:'#ff4000-#0040ff' -append -depth 8 bgra:-",
                TESTW, TESTH / 2, TESTW, TESTH / 2);
        if(top.length() != TESTW * TESTH * 4) return img;
        loopi(TESTH) img.put(&top[(TESTH - 1 - i) * TESTW * 4], TESTW * 4);
    }
    return img;
}

void showimage()
{
    const vector<uchar> &img = testimage();
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
    if(renderpath == RENDERPATH_GLSL || renderpath == RENDERPATH_ASSEMBLYGLSL) glUseProgramObject_(0);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, TESTW, TESTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2f(-1, -1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDrawPixels(TESTW, TESTH, GL_BGRA, GL_UNSIGNED_BYTE, img.getbuf());
    glPopAttrib();
    Shader::lastshader = NULL;
}

// frame n is captured at the first millisecond it is due, none skipped; a
// graphics reset's cleanup after the third
void record(const char *name, int w, int h, int frames, bool reset = true)
{
    moviesync = 1;
    totalmillis = 1000;
    recorder::start(name, 24, w, h, false);
    ASSERT_TRUE(recorder::isrecording()) << name;
    loopi(frames)
    {
        totalmillis = 1000 + (i * 1000 + 23) / 24;
        showimage();
        recorder::capture();
        if(reset && i == 2) recorder::cleanup();
    }
    recorder::stop();
    moviesync = 0;
}

// the I420 frames of a file, as ffmpeg decodes them
bool decode(const char *name, vector<uchar> &yuv)
{
    readcmd(yuv, "ffmpeg -v error -i '%s.avi' -f rawvideo -pix_fmt yuv420p - 2>/dev/null", name);
    return !yuv.empty();
}

struct accelcase { const char *name; int path, yuv, blit, w, h; };
// path: 1 GLSL, 0 assembly, -1 fixed function
const accelcase accelcases[] = {
    { "glslplanes", 1, 1, 0, 160, 120 },
    { "asmplanes", 0, 1, 0, 160, 120 },
    { "glslquarter", 1, 1, 0, 80, 60 },
    { "asmquarter", 0, 1, 0, 80, 60 },
    { "glslpacked", 1, 0, 0, 160, 120 },
    { "asmpacked", 0, 0, 0, 80, 60 },
    { "glslblit", 1, 1, 1, 160, 120 },
    { "asmblitpacked", 0, 0, 1, 80, 60 },
    { "glslfull", 1, 1, 0, 320, 240 },
    { "fixed", -1, 1, 0, 160, 120 },
};

TEST(MovieAccel, TheGraphicsCardsFramesMatchTheCpuPath)
{
    REQUIRE_GL();
    ASSERT_FALSE(testimage().empty());
    ASSERT_TRUE(hasFBO && hasTR && hasFBB);
    const int frames = 8;
    for(const accelcase &c : accelcases)
    {
        SCOPED_TRACE(c.name);
        vector<uchar> cpu, gpu;
        {
            fixedstring ref;
            formatstring(ref, "%scpu", c.name);
            movieaccel = 0;
            record(ref, c.w, c.h, frames);
            movieaccel = 1;
            ASSERT_TRUE(decode(ref, cpu));
        }
        {
            shaderpath sp(c.path);
            fixedpath *ff = c.path < 0 ? new fixedpath : NULL;
            movieaccelyuv = c.yuv;
            movieaccelblit = c.blit;
            record(c.name, c.w, c.h, frames);
            movieaccelyuv = 1;
            movieaccelblit = 0;
            delete ff;
        }
        ASSERT_TRUE(decode(c.name, gpu));
        // the stop drops the frames still queued
        int framesize = c.w * c.h * 3 / 2, n = min(cpu.length(), gpu.length());
        ASSERT_GE(n, (frames - 2) * framesize);
        ASSERT_EQ(0, n % framesize);
        // every frame, before the reset's cleanup and after it; the card rounds at each
        // halving and conversion where the CPU truncates, about one level
        int maxdiff = 0, differ = 0, total = 0;
        loopi(n)
        {
            int d = abs(int(cpu[i]) - int(gpu[i]));
            maxdiff = max(maxdiff, d);
            total += d;
            if(d) differ++;
        }
        // on noise a sample half a pixel off or a flipped row would differ by tens
        EXPECT_LE(maxdiff, 4);
        EXPECT_LE(total / float(n), 1.6f);
        EXPECT_GT(differ, 0) << "the frames came from the CPU path";
    }
}

// where the GL lacks what the card's path needs, the frames are the CPU's, byte for byte
TEST(MovieAccel, WithoutFramebufferObjectsOrRectangleTexturesTheCpuPathRecords)
{
    REQUIRE_GL();
    ASSERT_FALSE(testimage().empty());
    // the stop drops the frame being encoded and the one queued, and a wait for
    // the encoder may skip one: from the fourth capture on, one frame is written
    const int frames = 5;
    vector<uchar> cpu;
    movieaccel = 0;
    record("refcpu", 160, 120, frames);
    movieaccel = 1;
    ASSERT_TRUE(decode("refcpu", cpu));
    shaderpath sp(1);
    bool *lacks[] = { &hasFBO, &hasTR };
    for(bool *lack : lacks)
    {
        vector<uchar> out;
        *lack = false;
        record("lacking", 160, 120, frames);
        *lack = true;
        ASSERT_TRUE(decode("lacking", out));
        int n = min(out.length(), cpu.length());
        EXPECT_GE(n, 160 * 120 * 3 / 2);
        EXPECT_EQ(0, memcmp(out.getbuf(), cpu.getbuf(), n));
    }
}

bool printed(const char *text)
{
    loopi(conlines.length()) if(strstr(conlines[i].line, text)) return true;
    return false;
}

// frames due per capture, a / b: each capture is at the first millisecond of its frame
struct timingcase { int a, b, captures; uint repeats; bool tooslow; };
const timingcase timingcases[] = {
    // 12 captures a second at 24 fps: one repeat after each, 24 over the last 24 frames, and on
    { 2, 1, 60, 24, false },
    // 8 a second: two repeats each, 48 > 24
    { 3, 1, 60, 0, true },
    // four captures a frame queue it once
    { 1, 4, 96, 0, false },
};

TEST(MovieTiming, RepeatsAreCountedAndTooManyStopTheRecording)
{
    REQUIRE_GL();
    moviesync = 1;
    for(const timingcase &c : timingcases)
    {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b);
        while(conlines.length()) delete[] conlines.pop().line;
        totalmillis = 1000;
        recorder::start("timing", 24, 160, 120, false);
        ASSERT_TRUE(recorder::isrecording());
        int captured = 0;
        for(; captured < c.captures && recorder::isrecording(); captured++)
        {
            totalmillis = 1000 + (captured * c.a * 1000 + 24 * c.b - 1) / (24 * c.b);
            showimage();
            recorder::capture();
        }
        if(c.tooslow)
        {
            EXPECT_FALSE(recorder::isrecording());
            EXPECT_LE(captured, 20) << "13 frames of two repeats pass 24";
            EXPECT_TRUE(printed("movie recording halted: computer too slow, ")) << captured;
            continue;
        }
        ASSERT_TRUE(recorder::isrecording());
        EXPECT_EQ(recorder::REC_OK, recorder::status());
        recorder::stop();
        EXPECT_EQ(c.repeats, recorder::repeats());
        EXPECT_TRUE(printed("movie recording halted: stopped, ")) << captured;
        // every frame up to the last written, the repeats included, one index entry each;
        // the stop drops the frame being encoded and the one queued after it
        int written = -1, last = (c.captures - 1) * c.a / c.b;
        loopi(conlines.length()) sscanf(conlines[i].line, "movie recording halted: stopped, %d frames", &written);
        EXPECT_LE(written, last + 1);
        EXPECT_GE(written, last / 2);
        // the header's total frames counts the video index entries
        FILE *f = fopen("timing.avi", "rb");
        ASSERT_TRUE(f);
        uchar total[4] = { 0, 0, 0, 0 };
        EXPECT_EQ(0, fseek(f, 48, SEEK_SET));
        EXPECT_EQ(4u, fread(total, 1, 4, f));
        fclose(f);
        EXPECT_EQ(uint(written), total[0] | (total[1] << 8) | (total[2] << 16) | (uint(total[3]) << 24));
    }
    moviesync = 0;
}

// A pause of the frame clock three seconds long after ten frames: with a graphics
// reset's cleanup before it the recording goes on, the pause written as repeats
// of the last frame; the same pause without a reset is capture too slow to keep.
TEST(MovieTiming, AGraphicsResetsPauseIsNoSlowCapture)
{
    REQUIRE_GL();
    moviesync = 1;
    for(bool reset : { true, false })
    {
        SCOPED_TRACE(reset ? "reset" : "no reset");
        while(conlines.length()) delete[] conlines.pop().line;
        totalmillis = 1000;
        recorder::start("pause", 24, 160, 120, false);
        ASSERT_TRUE(recorder::isrecording());
        int frame = 0;
        auto captureat = [&](int f) { totalmillis = 1000 + (f * 1000 + 23) / 24; showimage(); recorder::capture(); };
        for(; frame < 10; frame++) captureat(frame);
        if(reset)
        {
            recorder::cleanup();
            // the loading screens of the reset capture while the clock stands
            showimage();
            recorder::capture();
        }
        frame += 72;
        for(int n = 0; n < 30 && recorder::isrecording(); n++, frame++) captureat(frame);
        if(!reset)
        {
            EXPECT_FALSE(recorder::isrecording());
            EXPECT_TRUE(printed("movie recording halted: computer too slow, "));
            continue;
        }
        ASSERT_TRUE(recorder::isrecording());
        recorder::stop();
        EXPECT_EQ(0u, recorder::repeats());
        int written = -1;
        loopi(conlines.length()) sscanf(conlines[i].line, "movie recording halted: stopped, %d frames", &written);
        // the pause's 72 frames are in the file; the stop drops the last two captured
        EXPECT_GE(written, 10 + 72 + 30 - 3);
        EXPECT_LE(written, 10 + 72 + 30);
    }
    moviesync = 0;
}

// the mixer's own thread hands its blocks to the encoder's while frames are
// captured: the file holds both streams
TEST(MovieSound, TheMixedBlocksAreRecordedWithTheFrames)
{
    REQUIRE_GL();
    if(nosound) initsound();
    ASSERT_FALSE(nosound) << "no sound device (SDL_AUDIODRIVER=dummy?)";
    SDL_PauseAudio(0);
    totalmillis = 1000;
    recorder::start("withsound", 24, 160, 120, true);
    ASSERT_TRUE(recorder::isrecording());
    // on the wall clock too, so the mixer's thread runs its blocks meanwhile
    for(int i = 0; i < 24 && recorder::isrecording(); i++)
    {
        totalmillis = 1000 + (i * 1000 + 23) / 24;
        showimage();
        recorder::capture();
        SDL_Delay(1000 / 24);
    }
    EXPECT_EQ(recorder::REC_OK, recorder::status());
    recorder::stop();
    vector<uchar> out;
    readcmd(out, "ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,nb_read_packets -of csv=p=0 withsound.avi 2>&1");
    out.add(0);
    const char *text = (const char *)out.getbuf(), *audio = strstr(text, "pcm_s16le,audio,");
    EXPECT_TRUE(strstr(text, "rawvideo,video,")) << text;
    ASSERT_TRUE(audio) << text;
    EXPECT_GT(atoi(audio + strlen("pcm_s16le,audio,")), 0) << text;
}

}
