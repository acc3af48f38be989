/*
 * Checks that the settings the game writes to a file can be executed again and give back the same
 * values. A test writes a file through writecfg or writeinitcfg, then either looks at its text or
 * changes the live values and runs the file to restore them. The variables and the command
 * declared at the top join the global identifier table, which lives as long as the process, so a
 * value set by one test is still there for a later one in the same run.
 */
#include <gtest/gtest.h>
#include "game.h"
#include <unistd.h>
#include <sys/stat.h>

SVARP(tcfgtext, "");
SVARP(tcfgtab, "");
SVARP(tcfgbrackets, "");
VARP(tcfgb, 0, 2, 10);
VARP(tcfga, 0, 1, 10);
FVARP(tcfgaa, 0, 0.25f, 10);
// The default is given in hex, but the layout test expects it in the file as decimal 16.
HVARP(tcfghex, 0, 0x10, 0xFFFFFF);
// Turns true when tcfgmark runs, which happens here only if part of a player name is executed as
// code.
static bool tcfgmarked = false;
ICOMMAND(tcfgmark, "", (), tcfgmarked = true);

// Runs each test in its own temporary working directory, where written files go.
struct Config : testing::Test
{
    char olddir[4096], dir[64];
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(olddir, sizeof(olddir)));
        copystring(dir, "/tmp/brimcfgXXXXXX", sizeof(dir));
        // mkdtemp replaces the X characters inside dir itself, so dir names the real directory
        // from here on.
        ASSERT_TRUE(mkdtemp(dir));
        ASSERT_EQ(0, chdir(dir));
    }
    void TearDown() override
    {
        ASSERT_EQ(0, chdir(olddir));
        formatfixedstring(cmd)("rm -rf %s", dir);
        ASSERT_EQ(0, system(cmd));
    }
    // Returns NULL if the file can't be opened. The text lives in one static buffer that the next
    // call overwrites, so finish with one file before reading another. At most 65535 bytes are
    // kept.
    static char *readfile(const char *name)
    {
        FILE *f = fopen(name, "rb");
        if(!f) return NULL;
        static char buf[1 << 16];
        size_t n = fread(buf, 1, sizeof(buf) - 1, f);
        buf[n] = '\0';
        fclose(f);
        return buf;
    }
};

// The name is borrowed from the identifier, while the value is a private copy that the test frees
// with delete[].
struct savedvalue { const char *name; char *value; };

// The state a saved configuration must restore: persistent texts, numbers and written aliases.
static void snapshot(vector<savedvalue> &vals)
{
    enumerate(*idents, ident, id,
    {
        if(!(id.flags & VARF_PERSIST)) continue;
        const char *v = NULL;
        switch(id.type)
        {
            case IDK_INTVAR: v = intstr(*id.storage.i); break;
            case IDK_FLOATVAR: v = floatstr(*id.storage.f); break;
            case IDK_STRVAR: v = *id.storage.s; break;
            // Overridden or empty aliases are skipped, because the file is not expected to bring
            // them back.
            case IDK_ALIAS: if(id.override == INT_MAX && id.action[0]) v = id.action; break;
            default: break;
        }
        if(v) { savedvalue &s = vals.add(); s.name = id.name; s.value = newstring(v); }
    });
}

TEST_F(Config, HostileValuesSurviveWriteAndRead)
{
    ASSERT_TRUE(execfile(BRIM_SOURCE_DIR "/tests/fixtures/hostile.cfg"));
    EXPECT_STREQ("a^b\"c\nd]e[[f\t\fg", tcfgtext);
    // Written raw between brackets, this text would close the bracket early and run the assignment
    // in its middle when read back. The later check that tcfg_injected doesn't exist catches that.
    EXPECT_STREQ("]; tcfg_injected = 1; [", getalias("tcfg_unbalanced"));
    setsvar("tcfgbrackets", "cr\rin\rtext");
    alias("tcfg_cr", "a\rb");
    alias("tcfg_deepat", "[[@@x] @y]");
    vector<savedvalue> before;
    snapshot(before);
    // Without this the comparison loop would also pass on an almost empty list.
    ASSERT_GT(before.length(), 10);

    writecfg("saved.cfg");
    // clobber everything, then read the file back
    for(int i = 0; i < before.length(); i++)
    {
        ident *id = getident(before[i].name);
        if(id->type == IDK_STRVAR) setsvar(id->name, "clobbered");
        else if(id->type == IDK_ALIAS) alias(id->name, "clobbered");
    }
    tcfga = tcfgb = 9;
    tcfgaa = 9;
    ASSERT_TRUE(execfile("saved.cfg"));
    EXPECT_FALSE(identexists("tcfg_injected"));
    for(int i = 0; i < before.length(); i++)
    {
        ident *id = getident(before[i].name);
        // Numbers are turned into text just as in snapshot, so floats count as equal when their
        // printed forms are.
        const char *now = id->type == IDK_STRVAR ? *id->storage.s : id->type == IDK_ALIAS ? id->action :
                          id->type == IDK_INTVAR ? intstr(*id->storage.i) : floatstr(*id->storage.f);
        EXPECT_STREQ(before[i].value, now) << before[i].name;
        delete[] before[i].value;
    }
}

TEST_F(Config, LayoutKeepsSectionsInOrder)
{
    alias("tcfgzz", "last");
    alias("tcfgempty", "");
    // Aliases made while this flag is set count as map overrides. It must be cleared again before
    // anything that should be saved.
    overrideidents = true;
    alias("tcfgmapalias", "from map");
    overrideidents = false;
    setsvar("tcfgtab", "x\ty\"z");
    execute("writecfg layout.cfg");
    const char *text = readfile("layout.cfg");
    ASSERT_TRUE(text);
    const char *header = "// automatically written on exit, DO NOT MODIFY\n"
                         "// delete this file to have data/defaults.cfg overwrite these settings\n"
                         "// modify settings in game, or put settings in autoexec.cfg to override anything\n\n";
    EXPECT_EQ(0, strncmp(text, header, strlen(header))) << text;
    // The newlines on both sides force a whole-line match, so the search for tcfga can't stop at
    // tcfgaa.
    const char *a = strstr(text, "\ntcfga 1\n"), *b = strstr(text, "\ntcfgb 2\n"), *aa = strstr(text, "\ntcfgaa 0.25\n");
    const char *hex = strstr(text, "\ntcfghex 16\n"), *tab = strstr(text, "\ntcfgtab \"x^ty^\"z\"\n");
    const char *zz = strstr(text, "\n\"tcfgzz\" = [last]\n");
    ASSERT_TRUE(a && b && aa && hex && tab && zz) << text;
    // The matches point into one buffer, so comparing addresses compares positions in the file:
    // tcfga, tcfgaa, tcfgb, then the alias.
    EXPECT_LT(a, aa);
    EXPECT_LT(aa, b);
    EXPECT_LT(b, zz);
    EXPECT_FALSE(strstr(text, "tcfgempty"));
    EXPECT_FALSE(strstr(text, "tcfgmapalias"));
    EXPECT_FALSE(strstr(text, "\nnumargs"));
    EXPECT_FALSE(strstr(text, "\"echo\""));
    clearoverrides();

    execute("writecfg");
    EXPECT_TRUE(readfile("config.cfg"));
}

// The player's name comes right after the header; quotes and carets in it,
// which a server may hand the local player, stay inside the quoted word.
TEST_F(Config, PlayerNameIsWrittenFirstAndReadBack)
{
    if(!game::player1) game::initclient();
    const char *header = "// automatically written on exit, DO NOT MODIFY\n"
                         "// delete this file to have data/defaults.cfg overwrite these settings\n"
                         "// modify settings in game, or put settings in autoexec.cfg to override anything\n\n";
    struct namecase { const char *name, *line; };
    // In the second name the quotes become ^" and the caret becomes ^^, so its ending ^" is
    // written as ^^^". A bare quote would end the word and let tcfgmark run.
    const namecase cases[] = { { "alice", "name \"alice\"\n\n" }, { "a\";tcfgmark;^\"", "name \"a^\";tcfgmark;^^^\"\"\n\n" } };
    for(const namecase &c : cases)
    {
        copystring(game::player1->name, c.name, 16);
        writecfg("name.cfg");
        const char *text = readfile("name.cfg");
        ASSERT_TRUE(text);
        ASSERT_EQ(0, strncmp(text, header, strlen(header))) << text;
        EXPECT_EQ(0, strncmp(text + strlen(header), c.line, strlen(c.line))) << text;
        // Changing the name first shows that the file, and not the old value, supplies the result.
        copystring(game::player1->name, "clobbered", 16);
        ASSERT_TRUE(execfile("name.cfg"));
        EXPECT_STREQ(c.name, game::player1->name);
        EXPECT_FALSE(tcfgmarked);
    }
    copystring(game::player1->name, "unnamed", 16);
}

TEST_F(Config, WrittenFileReadsBackWithoutUnknownCommands)
{
    writecfg("back.cfg");
    clearconsole();
    ASSERT_TRUE(execfile("back.cfg"));
    loopi(conlines.length()) EXPECT_FALSE(strstr(conlines[i].line, "unknown command")) << conlines[i].line;
}

TEST_F(Config, UnwritableFileIsReported)
{
    // A directory with the target's name can't be opened for writing, whatever rights the user
    // has.
    ASSERT_EQ(0, mkdir("adir", 0777));
    writecfg("adir");
    EXPECT_STREQ("could not write \"adir\"", conlines[0].line);
    EXPECT_EQ(CONMSG_ERROR, conlines[0].type);
}

TEST_F(Config, InitFileOnlyWithRestoredInits)
{
    restoredinits = false;
    writeinitcfg();
    EXPECT_FALSE(readfile("init.cfg"));
    restoredinits = true;
    writeinitcfg();
    // Reset before the assertions, since a failing ASSERT leaves the test at once.
    restoredinits = false;
    const char *text = readfile("init.cfg");
    ASSERT_TRUE(text);
    const char *header = "// automatically written on exit, DO NOT MODIFY\n// modify settings in game\nfullscreen ";
    EXPECT_EQ(0, strncmp(text, header, strlen(header))) << text;
    EXPECT_TRUE(strstr(text, "\nsoundbufferlen "));
}
