// Which tracks the mixer is given as music, by their bytes, whatever their
// names: sox's files, the same under other names, from a zip, and headers
// that only look like a format.
#include "engine.h"
#include "scratchdir.h"

namespace {

// Makes sound files in a scratch directory with sox, copies, cuts and forges some of them, and
// checks the answer of musicformatok for each against a table. The table rows are opened as raw
// files, and two more tracks are read out of a zip mounted under packages. After each answer the
// test reads four bytes, because the mixer needs the stream back at its start. The shell needs
// sox, python3 and zip.
struct TrackCase { const char *file; bool plays; };
// wav.flac and ogg.mp3 are plain copies of tone.wav and tone.ogg, so a check by extension would
// fail here. Each name must be made by the command in the test, as a file that does not open ends
// it.
const TrackCase trackcases[] = {
    { "tone.wav", true }, { "tone.ogg", true }, { "mono.ogg", true }, { "low.wav", true },
    { "wav.flac", true }, { "ogg.mp3", true },
    { "tone.flac", false }, { "flac.ogg", false }, { "flac.wav", false }, { "tone.aiff", false },
    { "tone.au", false }, { "tone.voc", false }, { "tone.8svx", false }, { "raw.wav", false },
    { "notvorbis.ogg", false }, { "cutogg.ogg", false }, { "cutwav.wav", false }, { "empty.ogg", false },
    { "midi.mid", false }, { "rmid.wav", false }, { "text.ogg", false },
};

struct MusicFormat : ScratchDirTest {};

TEST_F(MusicFormat, OnlyWaveAndOggVorbisByTheirBytes)
{
    // The steps are joined by &&, so the first that fails stops the test. The cuts fall inside the
    // marks: 10 bytes of Wave end after "WA", and 30 bytes of Ogg end one letter into "vorbis",
    // which starts at byte 29.
    ASSERT_EQ(0, system("sox -n -r 44100 -b 16 -c 2 tone.wav synth 0.2 sine 440"
                        " && sox -n -r 44100 -c 2 tone.ogg synth 0.2 sine 440"
                        " && sox -n -r 8000 -c 1 mono.ogg synth 0.2 sine 440"
                        " && sox -n -r 8000 -b 8 -c 1 low.wav synth 0.2 sine 440"
                        " && sox -n -r 44100 -c 2 tone.flac synth 0.2 sine 440"
                        " && sox -n -r 22050 -c 1 tone.aiff synth 0.2 sine 440"
                        " && sox -n -r 22050 -c 1 tone.au synth 0.2 sine 440"
                        " && sox -n -r 22050 -c 1 tone.voc synth 0.2 sine 440"
                        " && sox -n -r 22050 -c 1 tone.8svx synth 0.2 sine 440"
                        " && sox -n -r 22050 -b 16 -c 1 -t raw raw.wav synth 0.2 sine 440"
                        " && cp tone.wav wav.flac && cp tone.ogg ogg.mp3 && cp tone.flac flac.ogg && cp tone.flac flac.wav"
                        // an Ogg stream of another codec: its first packet names no Vorbis
                        " && python3 -c \"d = bytearray(open('tone.ogg', 'rb').read()); i = d.index(b'vorbis');"
                        " d[i:i + 6] = b'Xorbis'; open('notvorbis.ogg', 'wb').write(d)\""
                        " && head -c 30 tone.ogg > cutogg.ogg && head -c 10 tone.wav > cutwav.wav && : > empty.ogg"
                        " && printf 'MThd\\000\\000\\000\\006\\000\\000\\000\\001\\000\\140' > midi.mid"
                        " && printf 'RIFF\\040\\000\\000\\000RMIDdata' > rmid.wav && echo 'not a sound at all, but long enough' > text.ogg"
                        " && mkdir -p z && cp tone.ogg tone.flac z/ && (cd z && zip -q ../tracks.zip tone.ogg tone.flac)"));
    for(const TrackCase &c : trackcases)
    {
        stream *f = openrawfile(c.file, "rb");
        ASSERT_TRUE(f) << c.file;
        EXPECT_EQ(c.plays, musicformatok(f)) << c.file;
        // the stream is back at its start for the mixer
        uchar first[4] = { 0, 0, 0, 0 }, want[4] = { 0, 0, 0, 0 };
        // For empty.ogg both reads give 0 bytes, and the zeroed arrays still compare equal.
        int got = f->read(first, 4);
        FILE *raw = fopen(c.file, "rb");
        ASSERT_TRUE(raw);
        EXPECT_EQ(int(fread(want, 1, 4, raw)), got) << c.file;
        fclose(raw);
        EXPECT_EQ(0, memcmp(first, want, 4)) << c.file;
        delete f;
    }
    // members of a zip, read through the archive
    ASSERT_TRUE(addzip("tracks.zip", "packages"));
    struct ZipCase { const char *name; bool plays; };
    const ZipCase zipcases[] = { { "packages/tone.ogg", true }, { "packages/tone.flac", false } };
    for(const ZipCase &c : zipcases)
    {
        stream *f = openfile(c.name, "rb");
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(c.plays, musicformatok(f)) << c.name;
        uchar first[4];
        EXPECT_EQ(4, f->read(first, 4)) << c.name;
        // The archive has no loose file to compare with, so the formats' own first four bytes
        // stand in.
        EXPECT_EQ(0, memcmp(first, c.plays ? "OggS" : "fLaC", 4)) << c.name;
        delete f;
    }
    // Unmounted only after both member streams are deleted.
    removezip("tracks.zip");
}

}
