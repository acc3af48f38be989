// Music through the real program on SDL's dummy driver: tracks sox wrote, as
// the console's "music" and as a map's configuration script runs it. A FLAC
// track, whatever its name, is refused with its message and the frames go on;
// WAVE and Ogg Vorbis tracks play and the frames go on too.
#include "programtools.h"

namespace {

struct MusicCase { const char *what, *script, *result, *refusal; };
const MusicCase musiccases[] = {
    { "flac", "echo RESULT (music x.flac)", "RESULT 0", "could not play music: packages/x.flac (not WAV or Ogg Vorbis)" },
    { "flac named ogg", "echo RESULT (music flac.ogg)", "RESULT 0", "could not play music: packages/flac.ogg (not WAV or Ogg Vorbis)" },
    { "flac from a map", "map tune; echo RESULT loaded", "RESULT loaded", "could not play music: packages/x.flac (not WAV or Ogg Vorbis)" },
    { "ogg vorbis", "echo RESULT (music x.ogg)", "RESULT 1", NULL },
    { "wav named flac", "echo RESULT (music wav.flac)", "RESULT 1", NULL },
    { "wav", "echo RESULT (music x.wav)", "RESULT 1", NULL },
};

TEST(ProgramMusic, FlacIsRefusedAndFramesGoOnWhileWavAndOggPlay)
{
    const char *home = scratch("music");
    ASSERT_TRUE(runcmd("cd '%s' && mkdir -p packages/base"
                       " && sox -n -r 44100 -c 2 packages/x.flac synth 3 sine 440"
                       " && sox -n -r 44100 -c 2 packages/x.ogg synth 3 sine 440"
                       " && sox -n -r 44100 -b 16 -c 2 packages/x.wav synth 3 sine 440"
                       " && cp packages/x.flac packages/flac.ogg && cp packages/x.wav packages/wav.flac"
                       " && cp '%s/packages/base/arena.ogz' packages/base/tune.ogz && echo 'music x.flac' > packages/base/tune.cfg",
                       home, BRIM_SOURCE_DIR));
    ASSERT_TRUE(runcmd("head -c 4 '%s/packages/flac.ogg' | grep -q fLaC", home)) << "sox wrote no FLAC";
    ASSERT_TRUE(runcmd("head -c 64 '%s/packages/x.ogg' | grep -aq vorbis", home)) << "sox wrote no Ogg Vorbis";
    for(const MusicCase &c : musiccases)
    {
        SCOPED_TRACE(c.what);
        program p;
        // a frame counter that ends the run once frames kept coming after the track started
        fixedstring script;
        formatstring(script, "-x%s; alias frames 0; %s", c.script,
                     repeatevery("count", 10, "frames = (+ $frames 1); echo FRAMES $frames; if (> $frames 40) [quit]"));
        p.start(home, { script });
        EXPECT_TRUE(p.waitfor("RESULT ")) << p.log();
        EXPECT_TRUE(p.finish(120000)) << "the program hung after the track: " << p.log();
        EXPECT_TRUE(strstr(p.text(), c.result)) << p.log();
        EXPECT_EQ(0, p.exitcode()) << p.log();
        int frames = 0;
        EXPECT_TRUE(lastvalue(p.text(), "FRAMES ", frames) && frames > 40) << p.log();
        if(c.refusal) EXPECT_TRUE(strstr(p.text(), c.refusal)) << p.log();
        else EXPECT_FALSE(strstr(p.text(), "could not play music")) << p.log();
    }
}

}
