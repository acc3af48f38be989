// Zip archives made by Info-ZIP, mounted and read back against unzip.
#include <gtest/gtest.h>
#include "scratchdir.h"
#include "stream.h"
#include "command.h"

#include <unistd.h>
#include <fcntl.h>

namespace {

// Adds nothing to the scratch directory fixture. The tests name their files by relative paths and
// unmount what they mount, since mounted archives are state shared by the whole process.
struct ZipTest : ScratchDirTest {};

// The format check sits on a declaration of its own because GCC takes no attribute after the
// parameter list of a function definition.
void sh(const char *fmt, ...) PRINTFARGS(1, 2);
void sh(const char *fmt, ...)
{
    // A command has to fit in 4095 characters, as vsnprintf cuts off the rest.
    char cmd[4096];
    va_list v;
    va_start(v, fmt);
    vsnprintf(cmd, sizeof(cmd), fmt, v);
    va_end(v);
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the
    // calling test records a fatal failure but runs on. In a chain joined with &&, any failing
    // step makes the status nonzero.
    ASSERT_EQ(0, system(cmd)) << cmd;
}

void put(const char *name, const void *data, int len)
{
    // For a name without a slash dirname gives ".", so mkdir -p succeeds there too. The name
    // stands in single quotes, so it may hold spaces but no single quote.
    sh("mkdir -p \"$(dirname '%s')\"", name);
    writefile(name, data, len);
}
// Writes the characters without the terminating zero, so "" makes an empty file.
void put(const char *name, const char *text) { put(name, text, int(strlen(text))); }

// Fills out with bytes that depend only on len, seed and text, so a failure repeats exactly. Text
// draws on ten characters and deflates well; noise hardly shrinks at all.
void makedata(vector<uchar> &out, int len, uint seed, bool text)
{
    out.setsize(0);
    loopi(len)
    {
        // The bytes come from bit 16 upwards because the low bits of such a generator repeat after
        // short periods. Seed 1 becomes 1103527590, which shifted by 16 is 16838: noise byte 198,
        // or in text 16838 % 10 = 8, the space.
        seed = seed * 1103515245 + 12345;
        out.add(text ? uchar("abcdefgh \n"[(seed >> 16) % 10]) : uchar(seed >> 16));
    }
}

// Replaces out with everything from the stream's current position on, read in pieces of at most
// chunk bytes, themselves capped at 8192.
bool readall(stream *f, vector<uchar> &out, int chunk)
{
    out.setsize(0);
    uchar buf[8192];
    chunk = min(chunk, int(sizeof(buf)));
    for(int n; (n = f->read(buf, chunk)) > 0;) out.put(buf, n);
    // The loop stops on a zero count and on a negative one alike, so the end check tells a
    // complete read from one that broke off.
    return f->end();
}

// What a piece of code prints on the console, caught from standard output.
struct Console
{
    // Holds the last capture with its terminating zero, so a failure message can still print it
    // after stop().
    vector<char> text;
    int saved = -1;
    // Points descriptor 1 at a file, so output is caught whether it comes through stdio or
    // straight from the descriptor. Each start() needs a stop() before the next one, or the saved
    // descriptor is overwritten and the real output lost.
    void start()
    {
        // Text still buffered from before belongs to the old output; without the flush it would
        // land in the capture.
        fflush(stdout);
        saved = dup(1);
        int fd = open("console.txt", O_CREAT | O_TRUNC | O_WRONLY, 0600);
        dup2(fd, 1);
        // Descriptor 1 now keeps the file open by itself.
        close(fd);
    }
    // Puts standard output back and returns the caught text. The pointer goes into the text member
    // and holds until the next stop() or the end of the Console.
    const char *stop()
    {
        // This flush has to come before dup2, while descriptor 1 still leads to the file; later
        // the buffered tail would go to the real output.
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        text.setsize(0);
        FILE *f = fopen("console.txt", "rb");
        if(f)
        {
            char buf[1024];
            for(size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) text.put(buf, int(n));
            fclose(f);
        }
        text.add('\0');
        return text.getbuf();
    }
};

} // namespace

TEST_F(ZipTest, InfoZipArchivesReadLikeUnzip)
{
    vector<uchar> noise, text;
    makedata(noise, 100000, 1, false);
    makedata(text, 300000, 2, true);
    put("src/data/readme.txt", "read me\n");
    put("src/data/nested/deep/more/noise.bin", noise.getbuf(), noise.length());
    put("src/data/nested/text.cfg", text.getbuf(), text.length());
    put("src/top.txt", "top");
    put("src/empty.txt", "");
    sh("mkdir -p src/data/emptydir");
    // The end record of a zip file is followed by the archive comment, so 5000 bytes here force
    // the reader to search backwards for the record instead of finding it at a fixed distance from
    // the end.
    char comment[5001];
    memset(comment, 'c', 5000);
    comment[5000] = '\0';
    put("comment.txt", comment);

    const char *variants[] = { "-0", "-9", "-1", "-9 -z", "-0 -z" };
    for(const char *opts : variants)
    {
        // The old archive is deleted first because zip would otherwise update it in place. Only
        // the variants with -z read the comment from standard input.
        sh("rm -f a.zip && cd src && zip -q -r %s ../a.zip data top.txt empty.txt < ../comment.txt", opts);
        ASSERT_TRUE(addzip("a"));
        vector<uchar> names;
        runoutput("unzip -Z1 a.zip", names);
        // strtok below needs a terminated string, and the command output comes as bare bytes.
        names.add(0);
        int served = 0;
        // strtok keeps its place in static state, so nothing called inside this loop may use
        // strtok itself.
        for(char *name = strtok((char *)names.getbuf(), "\n"); name; name = strtok(NULL, "\n"))
        {
            vector<uchar> expect, got;
            fixedstring cmd;
            formatstring(cmd, "unzip -p a.zip '%s'", name);
            runoutput(cmd, expect);
            stream *f = openzipfile(name, "rb");
            // Directory entries and empty.txt give no output from unzip, and for those the archive
            // must hand out no stream.
            if(!expect.length()) { EXPECT_FALSE(f) << name; delete f; continue; }
            ASSERT_TRUE(f) << name << " " << opts;
            EXPECT_EQ(expect.length(), f->size());
            // 777 divides neither the file lengths nor the usual buffer sizes, so reads straddle
            // the reader's internal block borders.
            EXPECT_TRUE(readall(f, got, 777)) << name;
            EXPECT_TRUE(sameas(expect, got)) << name << " " << opts;
            EXPECT_FALSE(f->damaged());
            delete f;
            served++;
        }
        // The four are readme.txt, noise.bin, text.cfg and top.txt. The count keeps the loop from
        // passing when the listing is empty or everything in it was skipped.
        EXPECT_EQ(4, served) << opts;
        EXPECT_TRUE(removezip("a"));
    }
}

TEST_F(ZipTest, MembersSeekStoredAndDeflated)
{
    vector<uchar> noise, text;
    makedata(noise, 70000, 3, false);
    makedata(text, 90000, 4, true);
    put("src/noise.bin", noise.getbuf(), noise.length());
    put("src/text.txt", text.getbuf(), text.length());
    sh("cd src && zip -q -0 ../stored.zip noise.bin text.txt && zip -q -9 ../deflated.zip noise.bin text.txt");
    const char *zips[] = { "stored", "deflated" };
    for(const char *zip : zips)
    {
        ASSERT_TRUE(addzip(zip, "m"));   // a one-letter mount directory mounts at the root
        struct { const char *name; vector<uchar> *data; } members[] = { { "noise.bin", &noise }, { "text.txt", &text } };
        for(auto &m : members)
        {
            stream *f = openzipfile(m.name, "rb");
            ASSERT_TRUE(f) << zip << " " << m.name;
            int size = m.data->length();
            // Each step is followed by a read of 400 bytes, which the relative step counts on: 17
            // + 400 + 500 = 917. The order mixes short and long jumps both ways, as going back in
            // deflated data means decoding again from an earlier point.
            struct { long long pos; int whence; long long expect; } steps[] = {
                { 0, SEEK_SET, 0 }, { 100, SEEK_SET, 100 }, { 5, SEEK_SET, 5 }, { 60000, SEEK_SET, 60000 },
                { 17, SEEK_SET, 17 }, { 500, SEEK_CUR, 917 }, { -1000, SEEK_END, size - 1000 }, { 30, SEEK_SET, 30 },
            };
            uchar buf[400];
            for(auto &s : steps)
            {
                ASSERT_TRUE(f->seek(s.pos, s.whence)) << zip << " " << s.pos;
                EXPECT_EQ(s.expect, f->tell());
                ASSERT_EQ(int(sizeof(buf)), f->read(buf, sizeof(buf))) << zip << " " << s.pos;
                EXPECT_EQ(0, memcmp(buf, &(*m.data)[int(s.expect)], sizeof(buf))) << zip << " " << s.pos;
            }
            ASSERT_TRUE(f->seek(0, SEEK_END));
            EXPECT_EQ(size, f->tell());
            EXPECT_EQ(0, f->read(buf, sizeof(buf)));
            // Going back to the start after a read at the end must also clear the end state, or
            // the full read below would come out empty.
            ASSERT_TRUE(f->seek(0, SEEK_SET));
            vector<uchar> all;
            readall(f, all, 5000);
            EXPECT_TRUE(sameas(*m.data, all)) << zip << " " << m.name;
            // a stored member clamps the target, a deflated one refuses to go before its start
            // (zip may store the noise even when asked to deflate)
            if(!strcmp(zip, "stored")) { EXPECT_TRUE(f->seek(-1, SEEK_SET)); EXPECT_EQ(0, f->tell()); }
            else if(!strcmp(m.name, "text.txt")) { EXPECT_FALSE(f->seek(-1, SEEK_SET)); }
            delete f;
        }
        // two streams on one archive take turns with its file
        stream *a = openzipfile("noise.bin", "rb"), *b = openzipfile("text.txt", "rb");
        ASSERT_TRUE(a && b);
        vector<uchar> ga, gb;
        uchar buf[1000];
        // Both counts start at 1 so that the loop is entered. Noise is used up in its 71st read,
        // which gives the last 70 bytes, and text after 90, so a stream that has ended is asked
        // again and must keep returning nothing.
        for(int na = 1, nb = 1; na > 0 || nb > 0;)
        {
            if((na = a->read(buf, 999)) > 0) ga.put(buf, na);
            if((nb = b->read(buf, 1000)) > 0) gb.put(buf, nb);
        }
        EXPECT_TRUE(sameas(noise, ga)) << zip;
        EXPECT_TRUE(sameas(text, gb)) << zip;
        delete a;
        delete b;
        // Both archives hold the same names, so the first must be gone before the second is
        // tested.
        EXPECT_TRUE(removezip(zip));
    }
}

TEST_F(ZipTest, MountAndStripRules)
{
    // With no mount directory given, the place follows from the members: a lone directory above
    // packages is dropped, and a map at the top level moves everything under packages/base, but a
    // map in a subdirectory does not. Naming a mount directory turns this off, as the last row
    // shows. A strip prefix comes off only the names that start with it, so b.cfg stays as it is.
    struct { const char *members, *mount, *strip, *found, *missing; } cases[] = {
        { "mymod/packages/base/a.cfg mymod/packages/x.txt", NULL, NULL, "packages/base/a.cfg packages/x.txt", "mymod/packages/x.txt" },
        { "mymap.ogz readme.txt", NULL, NULL, "packages/base/mymap.ogz packages/base/readme.txt", "mymap.ogz" },
        { "readme.txt mymap.ogz z/packages/q.txt", NULL, NULL, "packages/base/readme.txt packages/base/z/packages/q.txt", "q.txt" },
        { "sub/x.ogz other.txt", NULL, NULL, "sub/x.ogz other.txt", "packages/base/other.txt" },
        { "packages/a.cfg top/packages/b.cfg", NULL, NULL, "packages/a.cfg top/packages/b.cfg", "packages/b.cfg" },
        { "data/a.cfg b.cfg", "", "data/", "a.cfg b.cfg", "data/a.cfg" },
        { "a.cfg", "/", NULL, "a.cfg", "/a.cfg" },
        { "a.cfg", "mnt", NULL, "mnt/a.cfg", "a.cfg" },
        { "x/a.cfg y/b.cfg", "mm", "x/", "mm/a.cfg mm/y/b.cfg", "mm/x/a.cfg" },
        { "mymod/packages/a.cfg", "mm", NULL, "mm/mymod/packages/a.cfg", "packages/a.cfg" },
    };
    int n = 0;
    for(auto &c : cases)
    {
        fixedstring src, members, list;
        formatstring(src, "src%d", n);
        // strtok writes zeros into its string, so it works on a copy and never on the literals of
        // the table.
        copystring(members, c.members);
        for(char *m = strtok(members, " "); m; m = strtok(NULL, " "))
        {
            formatstring(list, "%s/%s", src, m);
            put(list, "x");
        }
        sh("cd %s && zip -q -r ../z%d.zip %s", src, n, c.members);
        formatstring(list, "z%d", n);
        ASSERT_TRUE(addzip(list, c.mount, c.strip)) << c.members;
        copystring(members, c.found);
        for(char *m = strtok(members, " "); m; m = strtok(NULL, " ")) EXPECT_TRUE(findzipfile(m)) << c.members << ": " << m;
        EXPECT_FALSE(findzipfile(c.missing)) << c.members << ": " << c.missing;
        // Unmounting in each round keeps a name from being found in an earlier row's archive.
        EXPECT_TRUE(removezip(list));
        n++;
    }
}

TEST_F(ZipTest, MountMessages)
{
    put("src/packages/a.cfg", "one");
    put("src/empty.txt", "");
    // dirs.zip holds only directories and an empty file, so it is a valid archive with nothing to
    // serve, and mounting it fails.
    sh("mkdir -p src/onlydirs/deeper && cd src && zip -q -r ../maps.zip packages && zip -q -r ../dirs.zip onlydirs empty.txt");
    // The dot in a.b belongs to the directory, so "a.b/maps" must still get .zip added.
    sh("cp maps.zip maps.pk3 && mkdir -p a.b && cp maps.zip a.b/maps.zip");
    // At 52 bytes this is longer than the 22-byte end record, the least a zip file can have, so
    // its size alone does not rule it out.
    put("junk.zip", "this is not an archive at all, but it is long enough");
    Console con;
    // The rows build on each other: the second and third count as already added only because the
    // first succeeded, under a name that comes to the same file.
    struct { const char *name; bool ok; const char *says; } mounts[] = {
        { "maps", true, "added zip maps.zip" }, { "maps.zip", true, "already added zip maps.zip" },
        { "./maps", true, "already added zip maps.zip" }, { "maps.pk3", true, "added zip maps.pk3" },
        { "a.b/maps", true, "added zip a.b/maps.zip" }, { "nothere", false, "could not open file nothere.zip" },
        { "dirs", false, "could not read directory in zip dirs.zip" }, { "junk", false, "could not read directory in zip junk.zip" },
    };
    for(auto &m : mounts)
    {
        con.start();
        EXPECT_EQ(m.ok, addzip(m.name)) << m.name;
        EXPECT_TRUE(strstr(con.stop(), m.says)) << m.name << ": " << con.text.getbuf();
    }
    // the newest archive serves the member and must stay while it is open
    stream *f = openfile("packages/a.cfg", "rb");
    ASSERT_TRUE(f);
    con.start();
    // All three mounted archives hold packages/a.cfg. The stream came from a.b/maps.zip, the last
    // one mounted, so that is the one that refuses to go.
    EXPECT_FALSE(removezip("a.b/maps"));
    EXPECT_TRUE(strstr(con.stop(), "zip a.b/maps.zip has open files"));
    delete f;
    // Closing the stream makes a.b/maps.zip removable. The second "maps" fails because the row
    // before it already took that archive away.
    struct { const char *name; bool ok; const char *says; } removes[] = {
        { "maps.pk3", true, "removed zip maps.pk3" }, { "maps", true, "removed zip maps.zip" },
        { "a.b/maps.zip", true, "removed zip a.b/maps.zip" }, { "maps", false, "zip maps.zip is not loaded" },
    };
    for(auto &r : removes)
    {
        con.start();
        EXPECT_EQ(r.ok, removezip(r.name)) << r.name;
        EXPECT_TRUE(strstr(con.stop(), r.says)) << r.name << ": " << con.text.getbuf();
    }
}

TEST_F(ZipTest, MembersLeavingTheMountPointAreSkipped)
{
    // Info-ZIP refuses to store such names, so Python's zipfile writes them as given
    sh("python3 -c 'import zipfile, sys\n"
       "z = zipfile.ZipFile(\"evil.zip\", \"w\")\n"
       "for n in sys.argv[1:]: z.writestr(n, \"x\")' "
       "packages/base/ok.cfg packages/../top.cfg ../../x.cfg /abs/x.cfg C:/x.cfg packages/../../x '..\\y.cfg' a/../../z.cfg");
    // Of the eight names two stay inside: ok.cfg, and packages/../top.cfg, which comes to top.cfg.
    // The other six climb out or are absolute, such as packages/../../x, which comes to ../x.
    // Unused places in served are null.
    struct { const char *mount; const char *served[3]; } cases[] = {
        { NULL, { "packages/base/ok.cfg", "top.cfg" } },
        { "mm", { "mm/packages/base/ok.cfg", "mm/top.cfg" } },
    };
    for(auto &c : cases)
    {
        Console con;
        con.start();
        ASSERT_TRUE(addzip("evil", c.mount));
        const char *out = con.stop();
        const char *said = strstr(out, "zip evil.zip: skipped 6 files that would leave the mount point\n");
        EXPECT_TRUE(said) << out;
        // The skipped files are reported once with their number, so the word must not turn up
        // again after that line.
        if(said) { EXPECT_FALSE(strstr(strchr(said, '\n'), "skipped")) << out; }
        for(const char *name : c.served) if(name) { EXPECT_TRUE(findzipfile(name)) << name; }
        // neither the mounted name nor its normalised form stands for a file outside
        for(const char *member : { "../../x.cfg", "/abs/x.cfg", "C:/x.cfg", "../x", "../y.cfg", "../z.cfg" })
        {
            fixedstring name;
            // Without a mount directory the name is the member's own; with one it becomes, for
            // example, mm/../../x.cfg.
            formatstring(name, "%s%s%s", c.mount ? c.mount : "", c.mount ? "/" : "", member);
            EXPECT_FALSE(findzipfile(name)) << name;
            EXPECT_FALSE(findzipfile(path(name))) << name;
        }
        EXPECT_TRUE(removezip("evil"));
    }
}

TEST_F(ZipTest, ArchivesComeBeforeDisk)
{
    put("old/packages/a.cfg", "old archive");
    put("old/packages/only.cfg", "only in old");
    put("new/packages/a.cfg", "new archive");
    put("new/packages/base/mymap.ogz", "map");
    put("new/packages/base/sub/x.ogz", "sub map");
    put("packages/a.cfg", "on disk");
    put("packages/base/disk.ogz", "disk map");
    // a.cfg comes first in new.zip, so its local header is at the start of the file
    sh("cd old && zip -q -r ../old.zip packages && cd ../new && "
       "zip -q ../new.zip packages/a.cfg packages/base/mymap.ogz packages/base/sub/x.ogz");
    // The order of mounting decides: new goes on last, so its a.cfg hides the one in old.
    ASSERT_TRUE(addzip("old"));
    ASSERT_TRUE(addzip("new"));

    // One read for each layer: the newer archive, the older one where the newer lacks the file,
    // and the disk where neither has it.
    struct { const char *name, *text; } reads[] = {
        { "packages/a.cfg", "new archive" }, { "packages/only.cfg", "only in old" }, { "packages/base/disk.ogz", "disk map" },
    };
    for(auto &r : reads)
    {
        int size = 0;
        char *buf = loadfile(r.name, &size);
        ASSERT_TRUE(buf) << r.name;
        EXPECT_STREQ(r.text, buf);
        delete[] buf;
    }
    EXPECT_FALSE(openzipfile("packages/a.cfg", "wb"));
    EXPECT_FALSE(openzipfile("packages/a.cfg", "a"));
    // written files go to disk, never into an archive
    stream *w = openfile("packages/a.cfg", "wb");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->putstring("rewritten"));
    EXPECT_TRUE(w->close());
    delete w;

    // The lists merge archives without dropping duplicates: "packages" gives a from new, then a
    // and only from old, so 3 names from 2 archives. A given extension is cut from the names,
    // while NULL keeps it. Subdirectories are neither entered nor listed, and disk.ogz on disk
    // does not count.
    struct { const char *dir, *ext; int count; const char *first; int archives; } lists[] = {
        { "packages/base", "ogz", 1, "mymap", 1 }, { "packages/base/", "ogz", 1, "mymap", 1 },
        { "packages/base/sub", "ogz", 1, "x", 1 }, { "packages", "cfg", 3, "a", 2 }, { "packages/base", NULL, 1, "mymap.ogz", 1 },
        { "packages/none", NULL, 0, NULL, 0 },
    };
    for(auto &l : lists)
    {
        vector<char *> files;
        EXPECT_EQ(l.archives, listzipfiles(l.dir, l.ext, files)) << l.dir;
        EXPECT_EQ(l.count, files.length()) << l.dir;
        if(files.length()) { EXPECT_STREQ(l.first, files[0]) << l.dir; }
        // The names are allocated one by one and belong to the caller.
        files.deletearrays();
    }
    vector<char *> files;
    EXPECT_EQ(2, listfiles("packages/base", "ogz", files));   // the directory on disk and one archive
    EXPECT_EQ(2, files.length());
    files.deletearrays();

    // a damaged local header in the newer archive lets the older one serve
    EXPECT_TRUE(removezip("new"));
    EXPECT_TRUE(removezip("old"));
    // Mode r+b overwrites in place, where wb would empty the archive.
    FILE *f = fopen("new.zip", "r+b");
    ASSERT_TRUE(f);
    // Spoils the first letter of the PK signature. The directory at the end of the file stays
    // whole, so mounting still succeeds and the damage shows only when the member is opened.
    fputc('X', f);
    fclose(f);
    ASSERT_TRUE(addzip("old"));
    ASSERT_TRUE(addzip("new"));
    int size = 0;
    char *buf = loadfile("packages/a.cfg", &size);
    ASSERT_TRUE(buf);
    // The copy on disk reads "rewritten" by now, so this text can only come from the older
    // archive.
    EXPECT_STREQ("old archive", buf);
    delete[] buf;
    EXPECT_TRUE(removezip("new"));
    EXPECT_TRUE(removezip("old"));
}

TEST_F(ZipTest, GzipFileInsideArchive)
{
    vector<uchar> text;
    makedata(text, 120000, 5, true);
    put("src/packages/base/m.raw", text.getbuf(), text.length());
    // The map is compressed by gzip and then stored with -0, so the gzip reader works on top of a
    // plain archive member.
    sh("cd src/packages/base && gzip -9 -c m.raw > m.ogz && rm m.raw && cd ../.. && zip -q -0 -r ../maps.zip packages");
    ASSERT_TRUE(addzip("maps"));
    stream *f = opengzfile("packages/base/m.ogz", "rb");
    ASSERT_TRUE(f);
    vector<uchar> got;
    uchar buf[1000];
    ASSERT_EQ(1000, f->read(buf, 1000));
    // The first 1000 bytes have been decoded already, so going back makes the gzip reader start
    // over; got must then hold the text from its first byte.
    ASSERT_TRUE(f->seek(0, SEEK_SET));
    readall(f, got, 4096);
    EXPECT_TRUE(sameas(text, got));
    EXPECT_FALSE(f->damaged());
    delete f;
    EXPECT_TRUE(removezip("maps"));
}

TEST_F(ZipTest, ScriptCommandsMountAndRemove)
{
    put("src/data/a.cfg", "from the archive");
    sh("cd src && zip -q -r ../s.zip data");
    // empty texts stand for no mount directory and no strip prefix
    execute("addzip s \"\" \"\"");
    EXPECT_TRUE(findzipfile("data/a.cfg"));
    // The archive has to be unmounted first, since adding one that is already mounted changes
    // nothing. With data/ stripped the same member appears as a.cfg.
    execute("removezip s; addzip s \"\" data/");
    EXPECT_TRUE(findzipfile("a.cfg"));
    execute("removezip s.zip");
    EXPECT_FALSE(findzipfile("a.cfg"));
    EXPECT_TRUE(identexists("dbgzip"));
    EXPECT_TRUE(identexists("dbggz"));
}
