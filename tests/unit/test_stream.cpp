// Plain and gzip streams, checked against the gzip command line tools.
#include <gtest/gtest.h>
#include "scratchdir.h"
#include "stream.h"

#include <zlib.h>
#include <SDL/SDL_rwops.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

namespace {

// Checks the stream classes in a scratch directory: gzip and raw files, temporary files,
// whole-file loading and the SDL adapter. Repeatable text and noise go through the gzip tools one
// way and through opengzfile the other, and the results are compared byte by byte, with zlib's
// crc32 as a second witness. Later tests damage files, fill up the disk and abandon writes, to see
// that failure is reported and that an old file survives it. A written file counts as finished
// only once close has returned true.
struct StreamTest : ScratchDirTest {};

// Words with some noise: compresses like real text but not to nothing.
void maketext(vector<uchar> &out, int len, uint seed)
{
    // Eight entries, to match the mask of 7 that picks one.
    static const char *words[] = { "cube ", "octa ", "light ", "map ", "entity ", "\n", "shader ", "texture " };
    out.setsize(0);
    while(out.length() < len)
    {
        // The same seed gives the same bytes on each run, as unsigned overflow simply wraps. The
        // picks below use higher bits because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245 + 12345;
        const char *w = words[(seed >> 16) & 7];
        out.put((const uchar *)w, int(strlen(w)));
        if(((seed >> 8) & 15) == 0) out.add(uchar(seed >> 24));
    }
    // The last word may run past len, so the surplus is cut off.
    out.setsize(len);
}

// One byte per step from the middle of the state, which deflate can hardly shrink. Tests that need
// large compressed data rely on that.
void makenoise(vector<uchar> &out, int len, uint seed)
{
    out.setsize(0);
    loopi(len) { seed = seed * 1103515245 + 12345; out.add(uchar(seed >> 16)); }
}

// Reads a whole gzip file through opengzfile; false when it would not open.
bool gzreadall(const char *name, vector<uchar> &out, bool *damaged = NULL, uint *crc = NULL)
{
    // Emptied before the open, so a refused file leaves no bytes of an earlier one.
    out.setsize(0);
    stream *f = opengzfile(name, "rb");
    if(!f) return false;
    uchar buf[3000];
    for(int n; (n = f->read(buf, sizeof(buf))) > 0;) out.put(buf, n);
    // Asked only after the read loop: the gzip trailer lies behind the data, and the CRC covers
    // just the bytes read so far.
    if(damaged) *damaged = f->damaged();
    if(crc) *crc = f->getcrc();
    delete f;
    return true;
}

} // namespace

TEST_F(StreamTest, GzipReadsWhatGzipWrote)
{
    vector<uchar> text, noise;
    maketext(text, 200000, 1);
    makenoise(noise, 40000, 2);
    struct { const char *opts; vector<uchar> *data; } cases[] = {
        { "", &text }, { "-9", &text }, { "-1", &text }, { "-n", &text }, { "-9", &noise },
    };
    for(auto &c : cases)
    {
        writefile("in.bin", c.data->getbuf(), c.data->length());
        // -f lets each case overwrite the in.bin.gz of the one before.
        formatfixedstring(cmd)("gzip -f %s in.bin", c.opts);
        ASSERT_EQ(0, system(cmd));
        vector<uchar> out;
        // Starts as true, so the check below fails if the reader never sets it.
        bool damaged = true;
        uint crc = 0;
        ASSERT_TRUE(gzreadall("in.bin.gz", out, &damaged, &crc)) << c.opts;
        EXPECT_TRUE(sameas(*c.data, out)) << c.opts;
        EXPECT_FALSE(damaged) << c.opts;
        EXPECT_EQ(uint(crc32(0, c.data->getbuf(), c.data->length())), crc) << c.opts;
    }
}

// gzip cannot add a comment, an extra field or a header CRC, so those are spliced
// into the header of what it wrote.
TEST_F(StreamTest, GzipSkipsEveryOptionalHeaderField)
{
    vector<uchar> text, plain;
    maketext(text, 5000, 3);
    writefile("in.bin", text.getbuf(), text.length());
    // -n leaves out name and time, which makes the header exactly 10 bytes with no flags, ready
    // for splicing.
    ASSERT_EQ(0, system("gzip -n -9 in.bin"));
    readfile("in.bin.gz", plain);
    // 10 bytes of header and 8 of trailer, so more than 18 means there is data between them.
    ASSERT_GT(plain.length(), 18);
    static const int flagsets[] = { 0x02, 0x04, 0x08, 0x10, 0x01 | 0x08, 0x02 | 0x04 | 0x08 | 0x10 };
    for(int flags : flagsets)
    {
        vector<uchar> gz;
        gz.put(plain.getbuf(), 10);
        gz[3] = uchar(flags);
        // The first two bytes give the length 6, low byte first: a two-letter id, its own length 2
        // and two data bytes. One of those is zero, so a reader that looked for a terminator would
        // stop too early.
        if(flags & 0x04) { static const uchar extra[] = { 6, 0, 'A', 'B', 2, 0, 0, 'x' }; gz.put(extra, sizeof(extra)); }
        // The lengths 7 and 16 include the terminating zero, which ends the name and the comment
        // in the file.
        if(flags & 0x08) gz.put((const uchar *)"in.bin", 7);
        if(flags & 0x10) gz.put((const uchar *)"made for a test", 16);
        // Has to come last, as it is the low half of the CRC over all header bytes before it,
        // including the changed flags.
        if(flags & 0x02) { uint c = crc32(0, gz.getbuf(), gz.length()); gz.add(uchar(c)); gz.add(uchar(c >> 8)); }
        gz.put(plain.getbuf() + 10, plain.length() - 10);
        writefile("fields.gz", gz.getbuf(), gz.length());
        // gzip must accept the spliced header first, or a refusal by our reader would prove
        // nothing.
        ASSERT_EQ(0, system("gzip -t fields.gz")) << flags;
        vector<uchar> out;
        bool damaged = true;
        ASSERT_TRUE(gzreadall("fields.gz", out, &damaged)) << flags;
        EXPECT_TRUE(sameas(text, out)) << flags;
        EXPECT_FALSE(damaged) << flags;
    }
}

TEST_F(StreamTest, GzipRefusesBadHeaders)
{
    static const uchar good[] = { 0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3 };
    // The first len bytes are written, with the byte at offset at replaced by val; -1 replaces
    // none. Unchanged, the 20 bytes would be a valid empty file: 10 of header, 2 of data and 8 of
    // zero trailer. So only the named fault can cause the refusal.
    struct { const char *why; int len; int at; uchar val; } cases[] = {
        { "reserved flag", 20, 3, 0x20 }, { "high flag", 20, 3, 0x80 }, { "magic", 20, 1, 0x8C },
        { "method", 20, 2, 7 }, { "header only", 10, -1, 0 }, { "short header", 6, -1, 0 }, { "empty", 0, -1, 0 },
    };
    for(auto &c : cases)
    {
        uchar file[20];
        memset(file, 0, sizeof(file));
        memcpy(file, good, sizeof(good));
        file[10] = 3;   // an empty final block, in case the header is accepted
        if(c.at >= 0) file[c.at] = c.val;
        writefile("bad.gz", file, c.len);
        stream *f = opengzfile("bad.gz", "rb");
        EXPECT_FALSE(f) << c.why;
        delete f;
    }
}

TEST_F(StreamTest, GzipWrittenFilePassesGzip)
{
    vector<uchar> text;
    maketext(text, 300000, 4);
    // Chunks smaller and larger than the stream's buffer, then a single byte and nothing at all.
    struct { int len, level, chunk; } cases[] = { { 300000, 9, 7000 }, { 300000, 1, 100000 }, { 1, 9, 1 }, { 0, 9, 1 } };
    for(auto &c : cases)
    {
        stream *f = opengzfile("out.gz", "wb", NULL, c.level);
        ASSERT_TRUE(f);
        for(int pos = 0; pos < c.len; pos += c.chunk)
        {
            // The last chunk may be shorter: 300000 in steps of 7000 makes 42 full writes and one
            // of 6000.
            int n = min(c.chunk, c.len - pos);
            ASSERT_EQ(n, f->write(text.getbuf() + pos, n));
        }
        // The position counts bytes before compression.
        EXPECT_EQ(c.len, f->tell());
        EXPECT_TRUE(f->close());
        delete f;
        EXPECT_EQ(0, system("gzip -t out.gz")) << c.len;
        vector<uchar> back;
        runoutput("zcat out.gz", back);
        EXPECT_EQ(c.len, back.length());
        EXPECT_TRUE(!c.len || !memcmp(text.getbuf(), back.getbuf(), c.len)) << c.len;
        if(!c.len)
        {
            // header, the empty final block and a zero trailer
            static const uchar empty[] = { 0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
            vector<uchar> raw;
            readfile("out.gz", raw);
            ASSERT_EQ(int(sizeof(empty)), raw.length());
            EXPECT_EQ(0, memcmp(empty, raw.getbuf(), sizeof(empty)));
        }
    }
}

TEST_F(StreamTest, GzipSeeksForwardAndBack)
{
    // noise keeps the compressed data far larger than one 16 KiB buffer
    vector<uchar> data;
    makenoise(data, 300000, 5);
    writefile("seek.bin", data.getbuf(), data.length());
    ASSERT_EQ(0, system("gzip -f seek.bin"));
    stream *f = opengzfile("seek.bin.gz", "rb");
    ASSERT_TRUE(f);
    uchar buf[1000];
    // Each step is followed by a read of 1000 bytes, which moves the base of SEEK_CUR. After 50
    // the position is 1050, so 1000 more gives 2050; that read ends at 3050, and 2000 back gives
    // 1050. The last step reads exactly up to byte 300000, the end.
    struct { long long pos; int whence; long long expect; } steps[] = {
        { 0, SEEK_SET, 0 }, { 100, SEEK_SET, 100 }, { 5, SEEK_SET, 5 }, { 200000, SEEK_SET, 200000 },
        { 50, SEEK_SET, 50 }, { 1000, SEEK_CUR, 2050 }, { -2000, SEEK_CUR, 1050 }, { 299000, SEEK_SET, 299000 },
    };
    for(auto &s : steps)
    {
        ASSERT_TRUE(f->seek(s.pos, s.whence)) << s.pos;
        EXPECT_EQ(s.expect, f->tell());
        ASSERT_EQ(int(sizeof(buf)), f->read(buf, sizeof(buf))) << s.pos;
        EXPECT_EQ(0, memcmp(buf, &data[int(s.expect)], sizeof(buf))) << s.pos;
    }
    // The unpacked length is not known in advance, so seeking from the end is refused and size
    // gives -1.
    EXPECT_FALSE(f->seek(0, SEEK_END));
    EXPECT_FALSE(f->seek(-1, SEEK_SET));
    EXPECT_EQ(-1, f->size());
    EXPECT_FALSE(f->damaged());
    delete f;

    // a small file rewinds inside its buffer and the CRC starts again
    vector<uchar> text;
    maketext(text, 3000, 6);
    writefile("small.bin", text.getbuf(), text.length());
    ASSERT_EQ(0, system("gzip -f small.bin"));
    f = opengzfile("small.bin.gz", "rb");
    ASSERT_TRUE(f);
    uchar first[100], again[100];
    ASSERT_EQ(100, f->read(first, 100));
    ASSERT_TRUE(f->seek(0, SEEK_SET));
    ASSERT_EQ(100, f->read(again, 100));
    EXPECT_EQ(0, memcmp(first, again, 100));
    EXPECT_EQ(0, memcmp(first, text.getbuf(), 100));
    // Covers the second read only. Without a restart at the rewind it would cover 200 bytes.
    EXPECT_EQ(uint(crc32(0, text.getbuf(), 100)), f->getcrc());
    delete f;
}

TEST_F(StreamTest, GzipDamageIsReported)
{
    vector<uchar> text, gz;
    maketext(text, 50000, 7);
    writefile("d.bin", text.getbuf(), text.length());
    ASSERT_EQ(0, system("gzip -9 d.bin"));
    readfile("d.bin.gz", gz);
    int len = gz.length();
    // cut: bytes kept; flip: byte inverted (negative counts from the end)
    struct { const char *why; int cut, flip; bool damaged; } cases[] = {
        { "intact", len, 0, false },
        { "trailer cut by one", len - 1, 0, true }, { "trailer missing", len - 8, 0, true },
        { "data cut", len / 2, 0, true }, { "crc byte flipped", len, -8, true }, { "length byte flipped", len, -2, true },
        { "data byte flipped", len, -len / 2, true },
    };
    for(auto &c : cases)
    {
        vector<uchar> bad;
        bad.put(gz.getbuf(), c.cut);
        // Flips are used only with an uncut file, so the index is in range. The trailer is the
        // last 8 bytes, CRC then length: -8 hits the first CRC byte and -2 the third length byte.
        if(c.flip) bad[len + c.flip] ^= 0xFF;
        writefile("bad.gz", bad.getbuf(), bad.length());
        vector<uchar> out;
        // Starts as the wrong answer, so gzreadall has to set it.
        bool damaged = !c.damaged;
        // All the damage lies behind the header, so the file must still open.
        ASSERT_TRUE(gzreadall("bad.gz", out, &damaged)) << c.why;
        EXPECT_EQ(c.damaged, damaged) << c.why;

        // a reader that takes exactly what it expects still learns of a bad trailer
        stream *f = opengzfile("bad.gz", "rb");
        ASSERT_TRUE(f);
        vector<uchar> all;
        all.growbuf(text.length());
        int n = f->read(all.getbuf(), text.length());
        // With the full count read, the verdict depends on the trailer. A short read is damage in
        // itself.
        if(n == text.length()) EXPECT_EQ(c.damaged, f->damaged()) << c.why;
        else EXPECT_TRUE(f->damaged()) << c.why;
        delete f;
    }
}

TEST_F(StreamTest, GzipReadsOnlyTheFirstMember)
{
    writefile("a", "first", 5);
    writefile("b", "second", 6);
    // gzip itself would unpack this file to "firstsecond". Our reader stops after 5 bytes and does
    // not count the second member as damage.
    ASSERT_EQ(0, system("gzip -c a > ab.gz && gzip -c b >> ab.gz"));
    vector<uchar> out;
    bool damaged = true;
    ASSERT_TRUE(gzreadall("ab.gz", out, &damaged));
    ASSERT_EQ(5, out.length());
    EXPECT_EQ(0, memcmp("first", out.getbuf(), 5));
    EXPECT_FALSE(damaged);
}

namespace {
// Accepts a fixed number of bytes and then writes short, like a full disk.
struct fullstream : stream
{
    // Bytes that are still accepted; once it reaches 0, each write returns 0.
    int room;
    fullstream(int room) : room(room) {}
    // Succeeds even when full, so the gzip stream has to notice the short writes itself.
    bool close() { return true; }
    bool end() { return false; }
    int write(const void *buf, int len) { (void)buf; int n = min(len, room); room -= n; return n; }
};
}

TEST_F(StreamTest, GzipWriteFailureIsReported)
{
    vector<uchar> noise;
    makenoise(noise, 100000, 8);
    // 5 bytes cannot hold the 10-byte header, 100 and 50000 run out within the data, and 100018
    // would hold header, trailer and the noise at its plain size, but not the few bytes deflate
    // adds to data it cannot shrink.
    struct { int room; } cases[] = { { 5 }, { 100 }, { 50000 }, { 100000 + 18 } };
    for(auto &c : cases)
    {
        fullstream full(c.room);
        // full is a local object, so the gzip stream must not delete it.
        stream *f = opengzfile(NULL, "wb", &full);
        // Refusing to open is allowed only where the header does not fit.
        if(!f) { EXPECT_LT(c.room, 10); continue; }
        f->write(noise.getbuf(), noise.length());
        EXPECT_FALSE(f->close()) << c.room;
        delete f;
    }
}

TEST_F(StreamTest, ReplacedFileChangesOnlyAfterCleanClose)
{
    writefile("a.cfg", "old", 3);
    vector<uchar> now;

    stream *f = openrawfile("a.cfg", "wb");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->putstring("new contents"));
    // Read before the close: the name still leads to the old 3 bytes.
    readfile("a.cfg", now);
    EXPECT_EQ(3, now.length());
    EXPECT_TRUE(f->close());
    delete f;
    readfile("a.cfg", now);
    ASSERT_EQ(12, now.length());
    EXPECT_EQ(0, memcmp("new contents", now.getbuf(), 12));

    // abandoned halfway: the old file stays, a new one disappears, no temporary is left
    f = openrawfile("a.cfg", "wb");
    ASSERT_TRUE(f);
    f->putstring("half");
    f->abandon();
    // An abandoned stream reports failure, so a caller that checks close does not take the file as
    // saved.
    EXPECT_FALSE(f->close());
    delete f;
    f = opengzfile("b.ogz", "wb");
    ASSERT_TRUE(f);
    f->putstring("half");
    f->abandon();
    // Deleted without a close here, so the destructor alone has to clean up.
    delete f;
    readfile("a.cfg", now);
    EXPECT_EQ(12, now.length());
    EXPECT_NE(0, access("b.ogz", F_OK));
    vector<char *> files;
    ASSERT_TRUE(listdir(".", NULL, files));
    EXPECT_EQ(3, files.length());   // ".", ".." and a.cfg
    // The names in the list belong to the caller.
    files.deletearrays();
}

TEST_F(StreamTest, FailedWriteKeepsTheOldFile)
{
    writefile("big.cfg", "old", 3);
    vector<uchar> noise;
    makenoise(noise, 200000, 9);

    // a file size limit makes the disk look full
    struct rlimit old, lim;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    lim = old;
    // Well below the 200000 bytes of noise, which stay above it even when compressed. Only the
    // soft limit is lowered, so the old one can be set again without privileges.
    lim.rlim_cur = 65536;
    // By default this signal kills the process at the limit. Ignored, the write just fails.
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));

    stream *f = openrawfile("big.cfg", "wb");
    // Kept for later instead of asserted, since a failed ASSERT returns at once and would leave
    // the limit in force for the tests that follow.
    bool opened = f != NULL;
    if(f) { f->write(noise.getbuf(), noise.length()); EXPECT_FALSE(f->close()); delete f; }
    stream *gz = opengzfile("big.ogz", "wb");
    bool gzopened = gz != NULL;
    if(gz) { gz->write(noise.getbuf(), noise.length()); EXPECT_FALSE(gz->close()); delete gz; }

    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldhandler);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(gzopened);
    vector<uchar> now;
    readfile("big.cfg", now);
    EXPECT_EQ(3, now.length());
    EXPECT_NE(0, access("big.ogz", F_OK));
    vector<char *> files;
    ASSERT_TRUE(listdir(".", NULL, files));
    // The two directory entries and big.cfg, so neither writer left a temporary file.
    EXPECT_EQ(3, files.length());
    files.deletearrays();
}

TEST_F(StreamTest, FlushToFullDeviceIsReported)
{
    // Every write to this device fails for lack of space. The bytes have to reach it through the
    // link: a temporary file put in its place would take them, and close would succeed.
    ASSERT_EQ(0, symlink("/dev/full", "full"));
    stream *f = openrawfile("full", "wb");
    ASSERT_TRUE(f);
    // So short a string stays in the buffer, and the error appears only when close flushes it.
    EXPECT_TRUE(f->putstring("buffered until close"));
    EXPECT_FALSE(f->close());
    delete f;
}

TEST_F(StreamTest, LinesAndTypedValues)
{
    writefile("lines.txt", "one\ntwo\nlast", 12);
    // -k keeps lines.txt, as both forms are read below.
    ASSERT_EQ(0, system("gzip -k lines.txt"));
    // the file form follows fgets, the gzip form the byte-wise default
    const char *names[] = { "lines.txt", "lines.txt.gz" };
    for(const char *name : names)
    {
        stream *f = strstr(name, ".gz") ? opengzfile(name, "rb") : openfile(name, "rb");
        ASSERT_TRUE(f);
        char line[16];
        ASSERT_TRUE(f->getline(line, sizeof(line)));
        EXPECT_STREQ("one\n", line);
        // A size of 3 leaves room for two characters and the terminator. The rest of the line, "o"
        // and its newline, comes with the next call.
        ASSERT_TRUE(f->getline(line, 3));
        EXPECT_STREQ("tw", line);
        ASSERT_TRUE(f->getline(line, sizeof(line)));
        EXPECT_STREQ("o\n", line);
        ASSERT_TRUE(f->getline(line, sizeof(line)));
        EXPECT_STREQ("last", line);
        EXPECT_FALSE(f->getline(line, sizeof(line)));
        // At the end a typed read gives 0, which looks like a stored zero; getchar gives -1
        // instead.
        EXPECT_EQ(0, f->getlil<uint>());
        EXPECT_EQ(-1, f->getchar());
        delete f;
    }

    stream *f = openrawfile("vals.bin", "wb");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->putlil<uint>(0x11223344));
    EXPECT_TRUE(f->putbig<uint>(0x11223344));
    EXPECT_EQ(2, f->printf("%02d", 7));
    EXPECT_TRUE(f->putlil<ushort>(0xBEEF));
    EXPECT_TRUE(f->close());
    delete f;
    vector<uchar> raw;
    readfile("vals.bin", raw);
    static const uchar expect[] = { 0x44, 0x33, 0x22, 0x11, 0x11, 0x22, 0x33, 0x44, '0', '7', 0xEF, 0xBE };
    ASSERT_EQ(int(sizeof(expect)), raw.length());
    EXPECT_EQ(0, memcmp(expect, raw.getbuf(), sizeof(expect)));
    f = openfile("vals.bin", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(12, f->size());
    EXPECT_EQ(0x11223344u, f->getlil<uint>());
    EXPECT_EQ(0x11223344u, f->getbig<uint>());
    EXPECT_EQ(8, f->tell());
    // The text "07" read as a number, low byte first: 0x30, then 0x37.
    EXPECT_EQ(0x3730, f->getlil<ushort>());
    EXPECT_EQ(0xBEEF, f->getlil<ushort>());
    EXPECT_EQ(0u, f->getlil<uint>());
    delete f;

    stream *gz = opengzfile("p.gz", "wb");
    ASSERT_TRUE(gz);
    // Formatted output is refused on a gzip stream, but that does not make the close fail.
    EXPECT_EQ(-1, gz->printf("x"));
    EXPECT_TRUE(gz->close());
    delete gz;
}

TEST_F(StreamTest, LoadfileReadsWholeFiles)
{
    writefile("empty", "", 0);
    writefile("text", "abc", 3);
    int size = -1;
    // An empty file gives null just as a missing one does.
    EXPECT_FALSE(loadfile("empty", &size));
    EXPECT_FALSE(loadfile("missing", &size));
    char *buf = loadfile("text", &size);
    ASSERT_TRUE(buf);
    EXPECT_EQ(3, size);
    // The buffer has a terminator that size does not count. The caller frees it with delete[].
    EXPECT_STREQ("abc", buf);
    delete[] buf;
}

TEST_F(StreamTest, SdlReadsThroughTheAdapter)
{
    writefile("rw.bin", "0123456789", 10);
    stream *f = openfile("rw.bin", "rb");
    ASSERT_TRUE(f);
    SDL_RWops *rw = f->rwops();
    ASSERT_TRUE(rw);
    char buf[12];
    // Asks for 3 objects of 4 bytes where the file has 10 bytes: two fit, and the last 2 bytes do
    // not count.
    EXPECT_EQ(2, SDL_RWread(rw, buf, 4, 3));   // whole objects only
    EXPECT_EQ(0, memcmp(buf, "01234567", 8));
    EXPECT_EQ(10, SDL_RWseek(rw, 0, SEEK_END));
    EXPECT_EQ(3, SDL_RWseek(rw, 3, SEEK_SET));
    EXPECT_EQ(3, SDL_RWtell(rw));
    EXPECT_EQ(1, SDL_RWread(rw, buf, 1, 1));
    EXPECT_EQ('3', buf[0]);
    // Closing may free neither the adapter nor the stream, as both are released separately
    // afterwards. The stream goes last because the adapter reads through it.
    SDL_RWclose(rw);
    SDL_FreeRW(rw);
    delete f;
}

TEST_F(StreamTest, TempFilesAreAnonymous)
{
    stream *f = opentempfile("demorecord", "w+b");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->putstring("demo"));
    // One stream both writes and reads, so it has to go back to the start before reading what it
    // wrote.
    EXPECT_TRUE(f->seek(0, SEEK_SET));
    char buf[4];
    EXPECT_EQ(4, f->read(buf, 4));
    EXPECT_EQ(0, memcmp("demo", buf, 4));
    // Checked while the stream is still open: the name given never appears in the directory.
    EXPECT_NE(0, access("demorecord", F_OK));
    delete f;
}
