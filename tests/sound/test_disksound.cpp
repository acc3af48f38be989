// The real mix, as SDL's disk driver writes it (s16le stereo at "soundfreq"),
// measured with sox: panning, fall-off, volumes, map sounds, music and resets.
#include <gtest/gtest.h>
#include "engine.h"
#include "../selfmemory.h"
#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>
#include <unistd.h>

static fixedstring scratch, mixfile;
static physent listener;
static int tone = -1, quiet = -1;

static void run(const char *cmd)
{
    ASSERT_EQ(0, system(cmd)) << cmd;
}

static long long mixsize()
{
    struct stat st;
    return stat(mixfile, &st) == 0 ? (long long)st.st_size : 0;
}

struct level { double left, right; };

// sox's peak of one channel of bytes [from, to) of the mix: a sine's peak
// scales with its volume, unlike the RMS of a stretch padded with silence
static double peak(long long from, long long to, int chan)
{
    formatfixedstring(cmd)("tail -c +%lld '%s' | head -c %lld > seg.raw && sox -t raw -r %d -e signed -b 16 -c 2 -L seg.raw -n remix %d stat 2> seg.txt",
                            from + 1, mixfile, to - from, soundfreq, chan);
    if(system(cmd)) return -1;
    FILE *f = fopen("seg.txt", "r");
    if(!f) return -1;
    char line[256];
    double v = -1;
    while(fgets(line, sizeof(line), f)) if(!strncmp(line, "Maximum amplitude:", 18)) v = atof(line + 18);
    fclose(f);
    return v;
}

// waits for the channel to end and one more buffer to reach the file
static bool drain(int chan, long long &end)
{
    int start = SDL_GetTicks();
    while(channels.inrange(chan) && channels[chan].inuse)
    {
        if(SDL_GetTicks() - start > 30000) return false;
        SDL_Delay(5);
    }
    long long at = mixsize();
    while(mixsize() < at + 8 * soundbufferlen)
    {
        if(SDL_GetTicks() - start > 30000) return false;
        SDL_Delay(5);
    }
    end = mixsize();
    return true;
}

// the level of one sound played at a point, or -1 when it did not start
static level heard(int n, const vec *loc, int radius = 0)
{
    level l = { -1, -1 };
    long long from = mixsize();
    int chan = playsound(n, loc, NULL, 0, 0, -1, radius);
    if(chan < 0) return l;
    long long to;
    if(!drain(chan, to)) return l;
    l.left = peak(from, to, 1);
    l.right = peak(from, to, 2);
    return l;
}

static bool said(const char *text)
{
    loopi(conlines.length()) if(strstr(conlines[i].line, text)) return true;
    return false;
}

struct DiskSound : ::testing::Test
{
    static void SetUpTestSuite()
    {
        copystring(scratch, "/tmp/brimsoundXXXXXX");
        ASSERT_TRUE(mkdtemp(scratch));
        ASSERT_EQ(0, chdir(scratch));
        homedir[0] = '\0';
        packagedirs.deletearrays();
        run("mkdir -p packages/sounds"
            " && sox -n -r 22050 -b 16 -c 1 packages/sounds/tone.wav synth 0.3 sine 440 vol 0.5"
            " && sox -n -r 22050 -b 16 -c 1 packages/sounds/order.wav synth 0.1 sine 440 vol 0.5"
            " && sox -n -r 22050 -c 1 packages/sounds/order.ogg synth 0.4 sine 440 vol 0.5"
            " && sox -n -r 22050 -c 1 packages/sounds/onlyogg.ogg synth 0.2 sine 440 vol 0.5"
            " && sox -n -r 22050 -c 2 packages/tune.ogg synth 0.5 sine 330 vol 0.3"
            " && sox -n -r 22050 -b 16 -c 2 packages/tune.wav synth 0.5 sine 220 vol 0.3"
            " && mkdir -p z/packages/sounds && sox -n -r 22050 -b 16 -c 1 z/packages/sounds/zipped.wav synth 0.2 sine 660 vol 0.5"
            " && (cd z && zip -q -r ../sounds.zip packages)");
        formatstring(mixfile, "%s/mix.raw", scratch);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", mixfile, 1);
        initsound();
        ASSERT_FALSE(nosound);
        tone = addsound("tone", 255, 0, gamesounds);
        quiet = addsound("tone", 100, 0, gamesounds);
        listener.pos = vec(512, 512, 512);
        listener.yaw = 0;
        listener.pitch = 0;
        camera1 = &listener;
    }
    static void TearDownTestSuite()
    {
        clear_sound();
        camera1 = NULL;
        formatfixedstring(cmd)("rm -rf '%s'", scratch);
        system(cmd);
    }
    void SetUp() override
    {
        setvar("soundvol", 255);
        setvar("stereo", 1);
        setvar("maxsoundradius", 340);
        setvar("maxsoundsatonce", 0);
        listener.yaw = 0;
        clearconsole();
    }
    static vec at(float dx, float dy) { return vec(listener.pos).add(vec(dx, dy, 0)); }
};

TEST_F(DiskSound, PanFollowsTheDirectionFromTheCamera)
{
    vec right = at(100, 0), left = at(-100, 0), ahead = at(0, 100);
    setvar("maxsoundradius", 0);
    level l = heard(tone, &right);
    EXPECT_GT(l.left, 0.1);
    EXPECT_LT(l.right, 0.001) << "+x is heard on the left only";
    l = heard(tone, &left);
    EXPECT_LT(l.left, 0.001);
    EXPECT_GT(l.right, 0.1);
    l = heard(tone, &ahead);
    EXPECT_NEAR(l.left, l.right, 0.01 * l.left);
    // turned half round, +x is on the other side
    listener.yaw = 180;
    l = heard(tone, &right);
    EXPECT_LT(l.left, 0.001);
    listener.yaw = 0;
    setvar("stereo", 0);
    l = heard(tone, &right);
    EXPECT_NEAR(l.left, l.right, 0.01 * l.left) << "stereo 0 keeps it centred";
}

TEST_F(DiskSound, LoudnessFallsLinearlyOverTheRadius)
{
    level full = heard(tone, NULL);
    ASSERT_GT(full.left, 0.05);
    struct fallcase { int maxrad, radius; float dist; double share; };
    static const fallcase cases[] = {
        { 340, 0, 170, 0.5 }, { 340, 0, 255, 0.25 },
        { 340, 1000, 170, 0.5 },    // the smaller radius wins
        { 340, 200, 100, 0.5 }, { 340, 200, 150, 0.25 },
        { 0, 0, 5000, 1 },          // no radius: full everywhere
        { 340, 0, 400, 0 },         // started, fully attenuated
    };
    for(const fallcase &c : cases)
    {
        setvar("maxsoundradius", c.maxrad);
        vec p = at(0, c.dist);
        level l = heard(tone, &p, c.radius);
        EXPECT_NEAR(c.share, l.left / full.left, 0.03) << c.maxrad << " " << c.radius << " " << c.dist;
    }
    setvar("maxsoundradius", 340);
    vec far = at(0, 600);
    EXPECT_EQ(-1, playsound(tone, &far)) << "beyond 1.5 radii nothing starts";
}

TEST_F(DiskSound, SlotVolumeScalesTheMix)
{
    level full = heard(tone, NULL), part = heard(quiet, NULL);
    EXPECT_NEAR(50.0 / 128, part.left / full.left, 0.02);
}

TEST_F(DiskSound, MapSoundIsFullInItsCoreAndSilentAtItsRadius)
{
    extentity e;
    e.type = ET_SOUND;
    e.attr1 = addsound("tone", 255, 0, mapsounds);
    e.attr2 = 100;
    e.attr3 = 40;
    level full = heard(tone, NULL);
    struct corecase { float dist; double share; };
    static const corecase cases[] = { { 20, 1 }, { 40, 1 }, { 70, 0.5 }, { 99, 0.02 } };
    for(const corecase &c : cases)
    {
        e.o = at(0, c.dist);
        long long from = mixsize();
        int chan = playsound(e.attr1, NULL, &e, 0);
        ASSERT_GE(chan, 0);
        EXPECT_EQ(1, e.visible);
        long long to;
        ASSERT_TRUE(drain(chan, to));
        EXPECT_EQ(0, e.visible) << "freed when the mixer finished it";
        EXPECT_NEAR(c.share, peak(from, to, 1) / full.left, 0.03) << c.dist;
    }
    clearmapsounds();
    EXPECT_TRUE(mapsounds.empty());
}

TEST_F(DiskSound, LimitsRefuseBursts)
{
    // all in one millisecond: the sixth is refused, and the next millisecond starts afresh
    setvar("maxsoundsatonce", 5);
    totalmillis = 1000;
    loopi(5) EXPECT_GE(playsound(tone), 0) << i;
    EXPECT_EQ(-1, playsound(tone));
    totalmillis++;
    EXPECT_GE(playsound(tone), 0);
    EXPECT_EQ(-1, playsound(gamesounds.length()));
    EXPECT_TRUE(said("unregistered sound: "));
    setvar("soundvol", 0);
    loopi(channels.length()) EXPECT_FALSE(channels[i].inuse) << "soundvol 0 halts all";
    EXPECT_EQ(-1, playsound(tone));
}

TEST_F(DiskSound, SamplesLoadFromZipsAndFilesInOrder)
{
    ASSERT_TRUE(addzip("sounds.zip"));
    int zipped = addsound("zipped", 0, 0, gamesounds), order = addsound("order", 0, 0, gamesounds),
        onlyogg = addsound("onlyogg", 0, 0, gamesounds), missing = addsound("missing", 0, 0, gamesounds);
    EXPECT_EQ(100, gamesounds[zipped].volume);
    totalmillis += 10;
    EXPECT_GE(playsound(zipped), 0);
    EXPECT_GE(playsound(order), 0);
    EXPECT_GE(playsound(onlyogg), 0);
    EXPECT_EQ(-1, playsound(missing));
    stopsounds();
    // ".wav" before ".ogg": the short one, at the mixer's 4 bytes a frame
    EXPECT_NEAR(0.1 * soundfreq * 4, gamesounds[order].sample->chunk->alen, 64);
    EXPECT_TRUE(said("failed to load sample: packages/sounds/missing.ogg"));
    // the same file shares one sample
    EXPECT_EQ(gamesounds[tone].sample, gamesounds[quiet].sample);
    removezip("sounds.zip");
}

// A sample that failed is not read and reported again at every play, as a map's
// sound entity would each frame; registering it again tries once more.
TEST_F(DiskSound, AFailedSampleIsReportedOnceUntilRegisteredAgain)
{
    auto reports = []()
    {
        int n = 0;
        loopi(conlines.length()) if(strstr(conlines[i].line, "failed to load sample: packages/sounds/absent.ogg")) n++;
        return n;
    };
    clearconsole();
    int n = addsound("absent", 0, 0, gamesounds);
    loopi(50) { totalmillis += 10; EXPECT_EQ(-1, playsound(n)); }
    EXPECT_EQ(1, reports());
    run("sox -n -r 22050 -b 16 -c 1 packages/sounds/absent.ogg synth 0.1 sine 440 vol 0.5");
    totalmillis += 10;
    EXPECT_EQ(-1, playsound(n));
    int again = addsound("absent", 0, 0, gamesounds);
    totalmillis += 10;
    EXPECT_GE(playsound(again), 0);
    EXPECT_EQ(1, reports());
    stopsounds();
}

// sox's WAVE and AIFF files play as samples, the WAVE ones as tracks; the same files
// with a chunk that declares more than the file holds, or a WAVE file whose
// format does not come first, are refused before the mixer reads them.
TEST_F(DiskSound, SoundFilesWhoseChunksPassTheirEndAreRefused)
{
    run("sox -n -r 22050 -b 16 -c 1 packages/sounds/plain.wav synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 11025 -b 8 -c 2 packages/sounds/stereo8.wav synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 22050 -b 16 -c 1 --comment 'a LIST chunk before the data' packages/sounds/listed.wav synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 22050 -b 16 -c 1 packages/sounds/plain.aiff synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 8000 -b 16 -c 1 packages/sounds/low.wav synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 8000 -c 1 packages/sounds/low.ogg synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 96000 -b 16 -c 2 packages/sounds/high.wav synth 0.1 sine 440 vol 0.5");
    // the chunked files, in their byte order, are altered below
    struct Case { const char *name; bool chunked, big; };
    const Case cases[] = { { "plain.wav", true, false }, { "stereo8.wav", true, false }, { "listed.wav", true, false },
                           { "plain.aiff", true, true }, { "low.wav", true, false }, { "high.wav", true, false }, { "low.ogg", false, false } };
    for(const Case &c : cases)
    {
        fixedstring file;
        formatstring(file, "packages/sounds/%s", c.name);
        int n = addsound(c.name, 0, 0, gamesounds);
        clearconsole();
        EXPECT_GE(playsound(n), 0) << c.name;
        stopsounds();
        formatfixedstring(track)("music sounds/%s", c.name);
        EXPECT_EQ(c.big ? 0 : 1, execute(track)) << c.name;
        execute("music \"\"");
        if(!c.chunked) continue;

        vector<uchar> bytes;
        FILE *f = fopen(file, "rb");
        ASSERT_TRUE(f) << file;
        uchar buf[4096];
        for(size_t k; (k = fread(buf, 1, sizeof(buf), f)) > 0;) bytes.put(buf, int(k));
        fclose(f);
        ASSERT_GT(bytes.length(), 40) << c.name;
        auto chunk = [&](const char *id) { for(int at = 12; at + 8 <= bytes.length(); at++) if(!memcmp(&bytes[at], id, 4)) return at; return -1; };
        int data = chunk(c.big ? "SSND" : "data"), format = chunk(c.big ? "COMM" : "fmt ");
        ASSERT_GT(data, 12) << c.name;
        ASSERT_GE(format, 12) << c.name;
        // a length past the end; a WAVE file whose first chunk is not its format,
        // which the mixer's track reader freed twice; rates and channels the
        // mixer's conversion runs past its steps for, or loops on for ever
        struct Bad { const char *what; int at, bytes; uint value; };
        const Bad bads[] = {
            { "first chunk", 16, 4, 0xF0000000u }, { "sound data", data + 4, 4, 0xF0000000u },
            { "no format first", c.big ? -1 : 12, 4, 0x20744066u },
            { "no rate", format + (c.big ? 16 : 12), c.big ? 2 : 4, 0 }, { "rate 100", c.big ? -1 : format + 12, 4, 100 },
            { "no channels", format + 8 + (c.big ? 0 : 2), 2, 0 }, { "64 channels", format + 8 + (c.big ? 0 : 2), 2, 64 },
        };
        for(const Bad &b : bads)
        {
            if(b.at < 0) continue;
            vector<uchar> bad;
            bad.put(bytes.getbuf(), bytes.length());
            loopi(b.bytes) bad[b.at + i] = uchar(c.big ? b.value >> (8 * (b.bytes - 1 - i)) : b.value >> (8 * i));
            formatfixedstring(badfile)("packages/sounds/bad%s", c.name);
            FILE *out = fopen(badfile, "wb");
            ASSERT_TRUE(out);
            fwrite(bad.getbuf(), 1, bad.length(), out);
            fclose(out);
            formatfixedstring(badname)("bad%s", c.name);
            int m = addsound(badname, 0, 0, gamesounds);
            clearconsole();
            EXPECT_EQ(-1, playsound(m)) << c.name << ": " << b.what;
            formatfixedstring(failed)("failed to load sample: packages/sounds/bad%s", c.name);
            EXPECT_TRUE(said(failed)) << c.name << ": " << b.what;
            formatfixedstring(badtrack)("music sounds/bad%s", c.name);
            EXPECT_EQ(0, execute(badtrack)) << c.name << ": " << b.what;
            execute("music \"\"");
        }
    }
}

// A FLAC track, which the mixer's reader would spin on for good, is refused
// with its message, and a FLAC sample whose stream information does not come
// first, or names no rate in any of its copies, is refused, as are a voice
// file, whose blocks may name any rate, a WAVE file without its length, whose
// chunks the mixer trusts, and one whose chunks the mixer would walk past its
// end for ever. 8SVX and ADPCM samples play; with no rate or no block size
// they would crash the mixer.
TEST_F(DiskSound, OddHeadersTheMixerWouldTrustAreRefused)
{
    run("sox -n -r 22050 -b 16 -c 1 packages/sounds/long.wav synth 0.1 sine 440 vol 0.5"
        " && { head -c 4 packages/sounds/long.wav; tail -c +9 packages/sounds/long.wav; } > packages/sounds/short.wav"
        // an odd format chunk, padded as the published layout says, which the mixer does not skip
        " && python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); i = d.index(b'fmt ');"
        " open(sys.argv[2], 'wb').write(d[:i + 4] + bytes([17]) + d[i + 5:i + 24] + b'xp' + d[i + 24:])\""
        " packages/sounds/long.wav packages/sounds/padded.wav"
        " && sox -n -r 22050 -c 1 packages/sounds/tone.flac synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 22050 -c 1 packages/sounds/voice.voc synth 0.1 sine 440 vol 0.5"
        " && cp packages/sounds/tone.flac packages/sounds/norate.flac && cp packages/sounds/tone.flac packages/sounds/latter.flac"
        // the rate's 20 bits start at byte 18; a first block of another type
        " && printf '\\000\\000' | dd of=packages/sounds/norate.flac bs=1 seek=18 conv=notrunc status=none"
        " && printf '\\004' | dd of=packages/sounds/latter.flac bs=1 seek=4 conv=notrunc status=none"
        // the mixer takes a later stream information's rate too: a copy after the first naming 1 Hz
        " && sox -n -r 22050 -b 16 -c 2 packages/sounds/twice.flac synth 0.2 sine 440 vol 0.5"
        " && python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); c = bytearray(d[4:42]); c[0] = 0;"
        " c[14:17] = bytes([0, 0, 16 | c[16] & 15]); open(sys.argv[2], 'wb').write(d[:42] + c + d[42:])\""
        " packages/sounds/twice.flac packages/sounds/latter1hz.flac"
        // an 8SVX file's rate is a 16-bit field after three others; ADPCM blocks divide by their size
        " && sox -n -r 22050 -c 1 packages/sounds/tone.8svx synth 0.1 sine 440 vol 0.5"
        " && cp packages/sounds/tone.8svx packages/sounds/norate.8svx && cp packages/sounds/tone.8svx packages/sounds/rate1.8svx"
        " && printf '\\000\\000' | dd of=packages/sounds/norate.8svx bs=1 seek=32 conv=notrunc status=none"
        " && printf '\\000\\001' | dd of=packages/sounds/rate1.8svx bs=1 seek=32 conv=notrunc status=none"
        " && sox -n -r 22050 -c 1 -e ima-adpcm packages/sounds/ima.wav synth 0.1 sine 440 vol 0.5"
        " && sox -n -r 22050 -c 1 -e ms-adpcm packages/sounds/ms.wav synth 0.1 sine 440 vol 0.5"
        " && cp packages/sounds/ima.wav packages/sounds/noblockima.wav && cp packages/sounds/ms.wav packages/sounds/noblockms.wav"
        " && printf '\\000\\000' | dd of=packages/sounds/noblockima.wav bs=1 seek=32 conv=notrunc status=none"
        " && printf '\\000\\000' | dd of=packages/sounds/noblockms.wav bs=1 seek=32 conv=notrunc status=none");
    struct Case { const char *name; int plays; };
    const Case cases[] = { { "tone.flac", 0 }, { "twice.flac", 0 }, { "long.wav", 1 }, { "padded.wav", 0 } };
    for(const Case &c : cases)
    {
        clearconsole();
        formatfixedstring(track)("music sounds/%s", c.name);
        EXPECT_EQ(c.plays, execute(track)) << c.name;
        EXPECT_EQ(c.plays != 0, Mix_PlayingMusic() != 0) << c.name;
        bool flac = strstr(c.name, ".flac") != NULL;
        formatfixedstring(refused)("could not play music: packages/sounds/%s (not WAV or Ogg Vorbis)", c.name);
        EXPECT_EQ(flac, said(refused)) << c.name;
        execute("music \"\"");
    }
    struct Sample { const char *name; bool plays; };
    const Sample samples[] = { { "long.wav", true }, { "short.wav", false }, { "voice.voc", false },
                               { "norate.flac", false }, { "latter.flac", false }, { "twice.flac", true },
                               { "latter1hz.flac", false }, { "tone.8svx", true }, { "norate.8svx", false }, { "rate1.8svx", false },
                               { "ima.wav", true }, { "ms.wav", true }, { "noblockima.wav", false }, { "noblockms.wav", false } };
    for(const Sample &c : samples)
    {
        int n = addsound(c.name, 0, 0, gamesounds);
        EXPECT_EQ(c.plays, playsound(n) >= 0) << c.name;
        stopsounds();
    }
}

// Each format at 59 s plays as a sample and at 61 s is refused, as are files
// whose headers claim more than they hold, chained Ogg streams whose lengths
// add up to more (a check of the last stream alone would pass them), and
// files with more samples than a minute of 48 kHz stereo.
TEST_F(DiskSound, SamplesLongerThanAMinuteAreRefused)
{
    struct Case { const char *name, *make; bool plays; };
    const Case cases[] = {
        { "wav", "-b 8 -e unsigned-integer -c 1", true }, { "aiff", "-b 16 -c 1", true }, { "8svx", "-c 1", true },
        { "ogg", "-c 1", true }, { "flac", "-b 16 -c 2", true }, { "ima.wav", "-c 1 -e ima-adpcm", true },
    };
    for(const Case &c : cases) for(int secs : { 59, 61 })
    {
        formatfixedstring(name)("len%d.%s", secs, c.name);
        formatfixedstring(cmd)("sox -n -r 8000 %s packages/sounds/%s synth %d sine 440 vol 0.5", c.make, name, secs);
        run(cmd);
        int n = addsound(name, 0, 0, gamesounds);
        clearconsole();
        EXPECT_EQ(secs < 60, playsound(n) >= 0) << name;
        stopsounds();
        formatfixedstring(refused)("sample too long: packages/sounds/%s (over 60 seconds)", name);
        EXPECT_EQ(secs > 60, said(refused)) << name;
    }

    // a stream information whose total is an hour, in the first copy or a later one;
    // an AIFF file whose frame count is; chained Ogg streams of 2 x 25 and 2 x 35 s
    run("sox -n -r 22050 -b 16 -c 2 packages/sounds/short.flac synth 1 sine 440 vol 0.5"
        // the total's 36 bits end the block's 18th byte
        " && python3 -c \"import sys; d = bytearray(open(sys.argv[1], 'rb').read()); t = 3600 * 22050;"
        " c = bytearray(d[4:42]); c[0] = 0; c[17] = c[17] & 240 | t >> 32; c[18:22] = (t & 0xFFFFFFFF).to_bytes(4, 'big');"
        " open(sys.argv[2], 'wb').write(d[:42] + c + d[42:]); d[4:42] = c;"
        " open(sys.argv[3], 'wb').write(d)\" packages/sounds/short.flac packages/sounds/laterhour.flac packages/sounds/hour.flac"
        " && sox -n -r 22050 -b 16 -c 1 packages/sounds/short.aiff synth 1 sine 440 vol 0.5"
        " && python3 -c \"import sys; d = bytearray(open(sys.argv[1], 'rb').read()); i = d.index(b'COMM');"
        " d[i + 10:i + 14] = (3600 * 22050).to_bytes(4, 'big'); open(sys.argv[2], 'wb').write(d)\""
        " packages/sounds/short.aiff packages/sounds/hour.aiff"
        // each of sox's files has a stream number of its own, which a chain needs
        " && for i in 1 2; do sox -n -r 8000 -c 1 a$i.ogg synth 25 sine 440 vol 0.5 && sox -n -r 8000 -c 1 b$i.ogg synth 35 sine 440 vol 0.5; done"
        " && cat a1.ogg a2.ogg > packages/sounds/chain50.ogg && cat b1.ogg b2.ogg > packages/sounds/chain70.ogg"
        " && for s in 25 40; do sox -n -r 96000 -b 8 -e unsigned-integer -c 2 packages/sounds/hires$s.wav synth $s sine 440 vol 0.5; done");
    const char *secs = "over 60 seconds", *samples = "more samples than 60 seconds of 48 kHz stereo";
    struct Claim { const char *name, *refused; };
    const Claim claims[] = { { "short.flac", NULL }, { "hour.flac", secs }, { "laterhour.flac", secs }, { "short.aiff", NULL },
                             { "hour.aiff", secs }, { "chain50.ogg", NULL }, { "chain70.ogg", secs },
                             { "hires25.wav", NULL }, { "hires40.wav", samples } };
    for(const Claim &c : claims)
    {
        int n = addsound(c.name, 0, 0, gamesounds);
        clearconsole();
        EXPECT_EQ(!c.refused, playsound(n) >= 0) << c.name;
        stopsounds();
        formatfixedstring(refused)("sample too long: packages/sounds/%s (%s)", c.name, c.refused ? c.refused : "");
        EXPECT_EQ(c.refused != NULL, said(refused)) << c.name;
        // both streams of a chain are decoded
        if(!strcmp(c.name, "chain50.ogg") && gamesounds[n].sample->chunk)
        {
            // both streams were decoded: the mixer's rate conversion from 8 kHz is a
            // little short, about 36 s of 50 at the mixer's rate
            EXPECT_GT(gamesounds[n].sample->chunk->alen, 30u * soundfreq * 4) << c.name;
        }
    }
}

// An hour of Ogg (a few MB, a tone in its first seconds) is refused as a
// sample before the mixer decodes it, and plays as music, which the mixer
// streams: neither takes memory near the hour's 300 MB.
TEST_F(DiskSound, AnHourOfOggIsRefusedAsASampleAndStreamedAsMusic)
{
    run("sox -n -r 8000 -C -1 -c 1 packages/sounds/hour.ogg synth 2 sine 440 vol 0.5 pad 0 3598"
        " && mkdir -p zh/packages/sounds && cp packages/sounds/hour.ogg zh/packages/sounds/zippedhour.ogg"
        " && (cd zh && zip -q -r ../hour.zip packages)");
    ASSERT_TRUE(addzip("hour.zip"));
    const long MOST = 40 * 1024;
    for(const char *name : { "hour", "zippedhour" })
    {
        int n = addsound(name, 0, 0, gamesounds);
        clearconsole();
        ASSERT_TRUE(resetpeak());
        long before = statuskb("VmHWM");
        ASSERT_GT(before, 0);
        EXPECT_EQ(-1, playsound(n)) << name;
        EXPECT_LT(statuskb("VmHWM") - before, MOST) << name << ", kB";
        formatfixedstring(refused)("sample too long: packages/sounds/%s.ogg", name);
        EXPECT_TRUE(said(refused)) << name;
        formatfixedstring(failed)("failed to load sample: packages/sounds/%s.ogg", name);
        EXPECT_TRUE(said(failed)) << name;
    }

    for(const char *name : { "hour", "zippedhour" })
    {
        ASSERT_TRUE(resetpeak());
        long before = statuskb("VmHWM");
        long long from = mixsize();
        formatfixedstring(track)("music sounds/%s.ogg", name);
        EXPECT_EQ(1, execute(track)) << name;
        EXPECT_TRUE(Mix_PlayingMusic()) << name;
        int start = SDL_GetTicks();
        while(mixsize() < from + 16 * soundbufferlen && SDL_GetTicks() - start < 30000) SDL_Delay(5);
        long long to = mixsize();
        EXPECT_GT(peak(from, to, 1), 0.05) << name << ": the track's tone reached the mix";
        EXPECT_GT(peak(from, to, 2), 0.05) << name;
        EXPECT_LT(statuskb("VmHWM") - before, MOST) << name << ", kB";
        execute("music \"\"");
    }
    removezip("hour.zip");
}

// the player's home directory comes first for samples and tracks, as for every file
TEST_F(DiskSound, SamplesAndTracksLoadFromTheHomeDirectory)
{
    run("mkdir -p home/packages/sounds && sox -n -r 22050 -b 16 -c 1 home/packages/sounds/homed.wav synth 0.1 sine 440 vol 0.5"
        " && cp home/packages/sounds/homed.wav home/packages/hometrack.wav");
    formatfixedstring(home)("%s/home", scratch);
    ASSERT_TRUE(sethomedir(home));
    int n = addsound("homed", 0, 0, gamesounds);
    EXPECT_GE(playsound(n), 0);
    stopsounds();
    EXPECT_EQ(1, execute("music hometrack.wav"));
    execute("music \"\"");
    homedir[0] = '\0';
}

static void runframes(const char *until, int ms = 30000)
{
    int start = SDL_GetTicks();
    while(SDL_GetTicks() - start < (uint)ms)
    {
        updatesounds();
        if(until ? musicfile && !strcmp(musicfile, until) : !musicfile) return;
        SDL_Delay(5);
    }
}

TEST_F(DiskSound, MusicRunsItsScriptAfterTheEnd)
{
    execute("music tune.ogg [music tune.wav]");
    ASSERT_TRUE(musicfile);
    EXPECT_STREQ("packages/tune.ogg", musicfile);
    runframes("packages/tune.wav");
    EXPECT_STREQ("packages/tune.wav", musicfile) << "the on-finish script started the next track";
    EXPECT_FALSE(musicdonecmd);
    execute("music \"\"");
    EXPECT_FALSE(musicfile);
    EXPECT_FALSE(Mix_PlayingMusic());
    setvar("musicvol", 0);
    execute("music tune.wav");
    EXPECT_FALSE(musicfile) << "musicvol 0 plays nothing";
    setvar("musicvol", 128);
    EXPECT_EQ(0, execute("music nosuch.ogg"));
    EXPECT_TRUE(said("could not play music: packages/nosuch.ogg"));
}

static int oldmixer() { return 1208; }
extern int (*soundmixerversion)();

TEST_F(DiskSound, ResetKeepsTheSoundsAndTheTrack)
{
    int before = gamesounds.length();
    execute("music tune.wav");
    ASSERT_TRUE(musicfile);
    // a device change made while running only queues the reset
    initing = INITSTAGE_RUNNING;
    setvar("soundchans", 16);
    ASSERT_EQ(1, needsapply.length());
    EXPECT_STREQ("sound configuration", needsapply[0].desc);
    EXPECT_TRUE(conlines.empty());
    EXPECT_EQ(32, maxchannels);

    int (*real)() = soundmixerversion;
    soundmixerversion = oldmixer;
    execute("resetsound");
    soundmixerversion = real;
    EXPECT_TRUE(said("Sound reset not available in-game due to SDL_mixer-1.2.8 bug. Please restart for changes to take effect."));
    EXPECT_EQ(1, needsapply.length());

    execute("resetsound");
    EXPECT_FALSE(nosound);
    EXPECT_TRUE(needsapply.empty());
    EXPECT_EQ(16, maxchannels);
    EXPECT_EQ(before, gamesounds.length());
    EXPECT_FALSE(gamesounds[tone].sample->chunk) << "chunks are decoded again on the next play";
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_STREQ("packages/tune.wav", musicfile);
    level l = heard(tone, NULL);
    EXPECT_GT(l.left, 0.05);

    // a reset that fails keeps the numbers, so a later good one plays them again
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    execute("resetsound");
    EXPECT_TRUE(nosound);
    EXPECT_TRUE(said("sound init failed (SDL_mixer): "));
    EXPECT_EQ(-1, playsound(tone));
    EXPECT_EQ(before, gamesounds.length());
    // SDL keeps its failed driver choice until its audio part is shut down
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setvar("soundchans", 32);
    execute("resetsound");
    ASSERT_FALSE(nosound);
    l = heard(tone, NULL);
    EXPECT_GT(l.left, 0.05);
}
