// Path text, the home and package directory search and directory listing.
#include <gtest/gtest.h>
#include "scratchdir.h"
#include "engine.h"

#include <unistd.h>
#include <sys/stat.h>

namespace {

// The tests on this fixture create files under relative names, and they expect homedir to be empty
// and packagedirs to have no entries when they start; HomeAndPackageDirsAreSet checks this.
struct FilesTest : ScratchDirTest {};

void touch(const char *name)
{
    fixedstring cmd;
    formatstring(cmd, "mkdir -p \"$(dirname '%s')\" && touch '%s'", name, name);
    ASSERT_EQ(0, system(cmd)) << name;
}

bool isdir(const char *name)
{
    struct stat st;
    return !stat(name, &st) && S_ISDIR(st.st_mode);
}

bool haslisted(vector<char *> &files, const char *name)
{
    loopi(files.length()) if(!strcmp(files[i], name)) return true;
    return false;
}

// Backslashes turn to slashes and ./ and name/../ drop out, but in one pass: a/b/../../c loses
// b/../ and stays a/../c. A trailing .. without a slash is kept. Text in <...> at the front is
// left alone, & starts a new part that is treated by itself, and a < with no > leaves the rest
// untouched.
struct PathCase { const char *in, *out; };
const PathCase pathcases[] = {
    { "a\\b\\..\\c", "a/c" }, { "./a", "a" }, { "/x/./y", "/x/y" }, { "../a/b", "../a/b" },
    { "a/b/../../c", "a/../c" }, { "a/b/../c/../d", "a/d" }, { "a/../../b", "../b" },
    { "x/./../y", "x/../y" }, { "a//b", "a//b" }, { "a/..", "a/.." }, { "./", "" }, { "...//../a", "...//../a" },
    { "<grey>x/../y.png", "<grey>y.png" }, { "<grey><mad:0.6,0.4>a\\b", "<grey><mad:0.6,0.4>a/b" },
    { "a/./b&c\\d/../e", "a/b&c/e" }, { "a/./b&<grey x\\./y&z/./w", "a/b&<grey x\\./y&z/./w" },
    { "p/../q&&./r", "q&&r" },
};

} // namespace

TEST(Path, Normalises)
{
    for(const PathCase &c : pathcases)
    {
        fixedstring s;
        copystring(s, c.in);
        EXPECT_STREQ(c.out, path(s)) << c.in;
        EXPECT_STREQ(c.out, path(c.in, true)) << c.in;
    }
}

TEST(Path, ValidNamesStayInside)
{
    // A .. counts just as a whole path element, so a..b/c and x/... pass while a/.. fails, with
    // backslashes too. A colon is refused in the first element and in a later one, and so are a
    // leading slash or backslash and the empty name.
    struct { const char *name; bool valid; } cases[] = {
        { "maps/dm1", true }, { "a..b/c", true }, { "x/...", true }, { ".hidden", true },
        { "", false }, { "..", false }, { "../x", false }, { "a/../b", false }, { "a/..", false },
        { "a\\..\\b", false }, { "/etc/passwd", false }, { "\\share", false }, { "c:x", false }, { "a/b:c", false },
    };
    for(auto &c : cases) EXPECT_EQ(c.valid, validfilename(c.name)) << c.name;
}

TEST(Path, ParentAndPackageDirs)
{
    struct { const char *in, *parent; } parents[] = {
        { "file", "" }, { "/file", "" }, { "a/b/c", "a/b" }, { "a\\b", "a" }, { "/x/y", "/x" }, { "", "" },
    };
    for(auto &c : parents) EXPECT_STREQ(c.parent, parentdir(c.in)) << c.in;

    // len is what fixpackagedir() returns: the length before a closing slash is added. x gives 1
    // although the text becomes x/, and a/./b/ gives 4 because a/b/ already ends in one.
    struct { const char *in, *out; size_t len; } dirs[] = {
        { "x", "x/", 1 }, { "", "", 0 }, { "a/./b/", "a/b/", 4 }, { "a\\b", "a/b/", 3 },
    };
    for(auto &c : dirs)
    {
        fixedstring s;
        copystring(s, c.in);
        EXPECT_EQ(c.len, fixpackagedir(s)) << c.in;
        EXPECT_STREQ(c.out, s) << c.in;
    }
    fixedstring full;
    memset(full, 'a', sizeof(full) - 1);
    full[sizeof(full) - 1] = '\0';
    // The text fills the buffer up to its terminator, so there is no room to append: the slash
    // takes the place of the last a and the length stays MAXSTRLEN - 1.
    fixpackagedir(full);
    EXPECT_EQ(size_t(MAXSTRLEN - 1), strlen(full));
    EXPECT_EQ('/', full[MAXSTRLEN - 2]);
}

TEST_F(FilesTest, HomeAndPackageDirsAreSet)
{
    EXPECT_FALSE(sethomedir(""));
    EXPECT_STREQ("", homedir);
    sethomedir("h");
    EXPECT_STREQ("h/", homedir);
    sethomedir("");
    EXPECT_STREQ("h/", homedir);
    EXPECT_FALSE(addpackagedir(""));
    EXPECT_EQ(0, packagedirs.length());
    addpackagedir("x");
    addpackagedir("x");
    ASSERT_EQ(2, packagedirs.length());
    EXPECT_STREQ("x/", packagedirs[1]);
}

TEST_F(FilesTest, SearchOrder)
{
    touch("h/data/x.cfg");
    touch("h/both.cfg");
    touch("p1/a.cfg");
    touch("p1/both.cfg");
    touch("p2/a.cfg");
    touch("p2/b.cfg");
    touch("c.cfg");
    touch("a.cfg");
    addpackagedir("p1");
    addpackagedir("p2");
    // Reading looks in the home directory, then the package directories in the order they were
    // added, then falls back to the name as given, found or not. Writing looks at no package
    // directory: a.cfg opened with wb becomes h/a.cfg although p1/a.cfg exists.
    struct { bool home; const char *name, *mode, *found; } cases[] = {
        { true, "data/x.cfg", "rb", "h/data/x.cfg" }, { true, "both.cfg", "r", "h/both.cfg" },
        { true, "a.cfg", "rb", "p1/a.cfg" }, { true, "b.cfg", "rb", "p2/b.cfg" },
        { true, "c.cfg", "rb", "c.cfg" }, { true, "missing", "rb", "missing" },
        { true, "config.cfg", "wb", "h/config.cfg" }, { true, "a.cfg", "wb", "h/a.cfg" }, { true, "a.cfg", "ab", "h/a.cfg" },
        { false, "data/x.cfg", "rb", "data/x.cfg" }, { false, "a.cfg", "rb", "p1/a.cfg" },
        { false, "a.cfg", "wb", "a.cfg" }, { false, "b.cfg", "w", "b.cfg" },
    };
    for(auto &c : cases)
    {
        // Written straight into homedir, since sethomedir("") would leave the old value in place.
        copystring(homedir, c.home ? "h/" : "");
        EXPECT_STREQ(c.found, findfile(c.name, c.mode)) << c.name << " " << c.mode << " home " << c.home;
    }
    homedir[0] = '\0';
    EXPECT_TRUE(fileexists("c.cfg", "r"));
    EXPECT_FALSE(fileexists("nothing", "r"));
    EXPECT_TRUE(fileexists("p1/new.cfg", "w"));
    EXPECT_FALSE(fileexists("nodir/new.cfg", "w"));
}

TEST_F(FilesTest, WritingMakesDirectoriesOnlyInsideHome)
{
    sethomedir("home");
    EXPECT_STREQ("home/packages/base/x.ogz", findfile("packages/base/x.ogz", "wb"));
    EXPECT_TRUE(isdir("home/packages/base"));
    stream *f = openfile("packages/base/x.ogz", "wb");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->close());
    delete f;
    EXPECT_EQ(0, access("home/packages/base/x.ogz", F_OK));

    // names that climb out are refused for writing and get no directories
    EXPECT_EQ(NULL, findfile("../outside/x.cfg", "wb"));
    EXPECT_FALSE(isdir("outside"));
    // a screenshot directory set by a script is one such name
    char *olddir = screenshotdir;
    // Writable arrays, as screenshotdir is a plain char pointer. They live on the stack, so the
    // old pointer must be back before the test ends.
    char escape[] = "../outside", shot[] = "x.png";
    screenshotdir = escape;
    screenshot(shot);
    screenshotdir = olddir;
    EXPECT_FALSE(isdir("outside"));
    EXPECT_FALSE(isdir("home/../outside"));
    const char *escapes[] = { "../escaped.cfg", "sub/../../escaped.cfg", "/tmp/escaped.cfg", "c:escaped.cfg", "" };
    for(const char *name : escapes)
    {
        EXPECT_FALSE(openfile(name, "wb")) << name;
        EXPECT_FALSE(openrawfile(name, "a")) << name;
        EXPECT_FALSE(opentempfile(name, "w+b")) << name;
    }
    homedir[0] = '\0';
    EXPECT_FALSE(openfile("../escaped.cfg", "wb"));
    EXPECT_NE(0, access("escaped.cfg", F_OK));
    EXPECT_NE(0, access("../escaped.cfg", F_OK));
}

TEST_F(FilesTest, ListsDirectories)
{
    // With an extension just autoexec and z match: .cfg has no name in front, cfgx and CFG are
    // other extensions, and sub is not entered. Without one the list holds the five files, sub, .
    // and .., which makes 8.
    const char *names[] = { "d/autoexec.cfg", "d/.cfg", "d/x.cfgx", "d/y.CFG", "d/z.cfg", "d/sub/w.cfg" };
    for(const char *n : names) touch(n);
    vector<char *> files;
    ASSERT_TRUE(listdir("d", "cfg", files));
    EXPECT_EQ(2, files.length());
    EXPECT_TRUE(haslisted(files, "autoexec"));
    EXPECT_TRUE(haslisted(files, "z"));
    files.deletearrays();
    ASSERT_TRUE(listdir("./d/sub/..", NULL, files));
    EXPECT_EQ(8, files.length());
    EXPECT_TRUE(haslisted(files, ".."));
    EXPECT_TRUE(haslisted(files, "sub"));
    files.deletearrays();
    EXPECT_FALSE(listdir("nowhere", NULL, files));

    touch("h/maps/a.ogz");
    touch("p1/maps/b.ogz");
    touch("maps/c.ogz");
    touch("p2/other/d.ogz");
    sethomedir("h");
    addpackagedir("p1");
    addpackagedir("p2");
    // Here the plain directory comes first, then home, then the packages, unlike the order
    // findfile() searches in. p2 has no maps directory and adds nothing.
    EXPECT_EQ(3, listfiles("maps", "ogz", files));
    ASSERT_EQ(3, files.length());
    EXPECT_STREQ("c", files[0]);
    EXPECT_STREQ("a", files[1]);
    EXPECT_STREQ("b", files[2]);
    files.deletearrays();
}

TEST(Path, RelativeNamesKeepTheirCommand)
{
    // The result is prefix, cmd, the <...> parts taken from the front of file, then dir, a slash
    // and the rest. A NULL dir adds no slash.
    struct { const char *dir, *file, *prefix, *cmd, *out; } cases[] = {
        { "models/x", "<grey>skin.png", NULL, NULL, "<grey>models/x/skin.png" },
        { "models/x", "<grey>skin.png", "<noff>", NULL, "<noff><grey>models/x/skin.png" },
        { NULL, "a.png", NULL, "<cmd>", "<cmd>a.png" },
        { "d", "f", "p", "c", "pcd/f" },
        { "d", "<a><b>f", NULL, NULL, "<a><b>d/f" },
    };
    for(auto &c : cases) EXPECT_STREQ(c.out, makerelpath(c.dir, c.file, c.prefix, c.cmd)) << c.out;
}
