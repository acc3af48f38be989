// The command line's editing keys, history and completion.
#include <gtest/gtest.h>
#include <SDL.h>
#include "engine.h"

namespace {

// One key: a character to type, or an SDL key code when it is not printable.
struct key { int code; char ch; };
#define K(c) key{ c, 0 }
#define C(c) key{ 0, c }

// Sends a full keystroke, down and then up, with the same code both times. For a character the
// code is its own value, taken through uchar so that a char above 127 does not turn into a
// negative code.
void press(const key &k)
{
    int code = k.ch ? uchar(k.ch) : k.code;
    consolekey(code, true, k.ch);
    consolekey(code, false, k.ch);
}

// pos is the expected commandpos, where -1 stands for the end of the text: Left then Right in
// "abc" ends at -1, not at 3.
struct EditCase { const char *init; std::initializer_list<key> keys; const char *text; int pos; };

TEST(CommandLine, EditingKeys)
{
    const EditCase cases[] = {
        { "abc", { K(SDLK_LEFT), K(SDLK_LEFT), C('x') }, "axbc", 2 },
        { "abc", { K(SDLK_BACKSPACE) }, "ab", -1 },
        { "abc", { K(SDLK_HOME), K(SDLK_BACKSPACE) }, "abc", 0 },
        { "abc", { K(SDLK_HOME), K(SDLK_DELETE) }, "bc", 0 },
        { "abc", { K(SDLK_LEFT), K(SDLK_DELETE) }, "ab", -1 },
        { "abc", { K(SDLK_DELETE) }, "abc", -1 },
        { "abc", { K(SDLK_LEFT), K(SDLK_RIGHT) }, "abc", -1 },
        { "abc", { K(SDLK_HOME), K(SDLK_RIGHT), C('-') }, "a-bc", 2 },
        { "abc", { K(SDLK_HOME), K(SDLK_END), C('d') }, "abcd", -1 },
        { "", { K(SDLK_HOME), K(SDLK_LEFT), K(SDLK_BACKSPACE) }, "", -1 },
        { "ab", { K(SDLK_LEFT), K(SDLK_BACKSPACE) }, "b", 0 },
        { "a", { K(SDLK_LSHIFT) }, "a", -1 },
    };
    for(const EditCase &c : cases)
    {
        inputcommand(c.init);
        for(const key &k : c.keys) press(k);
        EXPECT_STREQ(c.text, commandbuf) << c.init;
        EXPECT_EQ(c.pos, commandpos) << c.init;
    }
    inputcommand(NULL);
}

TEST(CommandLine, TextStopsAtItsLimit)
{
    // The text starts one short of the longest that fits. The y lands at index MAXSTRLEN - 2 and
    // makes the length MAXSTRLEN - 1, which leaves the last byte for the terminator, so the z must
    // be dropped.
    fixedstring full;
    memset(full, 'x', MAXSTRLEN - 2);
    full[MAXSTRLEN - 2] = '\0';
    inputcommand(full);
    press(C('y'));
    press(C('z'));
    EXPECT_EQ(MAXSTRLEN - 1, int(strlen(commandbuf)));
    EXPECT_EQ('y', commandbuf[MAXSTRLEN - 2]);
    inputcommand(NULL);
}

void enter(const char *line)
{
    inputcommand(line);
    press(K(SDLK_RETURN));
}

TEST(CommandLine, HistoryKeepsDistinctLines)
{
    // History outlives a single test, so the counts are taken relative to what is there already.
    int base = historylength();
    enter("");
    EXPECT_EQ(base, historylength());
    EXPECT_EQ(-1, commandmillis);
    enter("hello there");
    enter("hello there");
    EXPECT_EQ(base + 1, historylength());
    // Just a repeat of the latest line is folded: the first pair added one line, and a, b, a adds
    // three, since the second a follows b.
    enter("a"); enter("b"); enter("a");
    EXPECT_EQ(base + 4, historylength());

    // Up walks back through the lines, Down forward again
    inputcommand("");
    press(K(SDLK_UP));
    EXPECT_STREQ("a", commandbuf);
    press(K(SDLK_UP));
    EXPECT_STREQ("b", commandbuf);
    press(K(SDLK_DOWN));
    EXPECT_STREQ("a", commandbuf);
    press(K(SDLK_ESCAPE));
    EXPECT_EQ(-1, commandmillis);

    ident *maxhist = identexists("maxhistory") ? getident("maxhistory") : NULL;
    if(!maxhist) return;
    int old = *maxhist->storage.i;
    *maxhist->storage.i = 2;
    // With the limit at 2 the new line pushes out the older ones: a, b, a, c shrinks to a, c, with
    // index 0 the oldest.
    enter("c");
    EXPECT_EQ(2, historylength());
    EXPECT_STREQ("a", historyline(0));
    EXPECT_STREQ("c", historyline(1));
    *maxhist->storage.i = old;
}

TEST(CommandLine, TabCyclesThroughIdentifiers)
{
    alias("zztabone", "1");
    alias("zztabtwo", "2");
    inputcommand("zztab");
    // The third Tab leaves the last name standing and the fourth starts again at the first, so two
    // names take three presses a round.
    const char *expect[] = { "/zztabone", "/zztabtwo", "/zztabtwo", "/zztabone" };
    for(const char *e : expect)
    {
        press(K(SDLK_TAB));
        EXPECT_STREQ(e, commandbuf);
    }
    press(C('x')); // typing starts a new completion from the new text
    press(K(SDLK_TAB));
    EXPECT_STREQ("/zztabonex", commandbuf);
    inputcommand(NULL);
}

TEST(CommandLine, CompletesFilesAndLists)
{
    // mkdtemp() writes the final name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/brimcompleteXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const char *names[] = { "cave.ogz", "castle.ogz", "dune.ogz", "notes.txt" };
    for(const char *n : names)
    {
        fixedstring p;
        formatstring(p, "%s/%s", dir, n);
        FILE *f = fopen(p, "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    fixedstring slashed;
    formatstring(slashed, "%s//", dir);
    addcomplete("zzmap", FILES_DIR, slashed, "ogz");
    inputcommand("/zzmap ca");
    press(K(SDLK_TAB));
    // Both ca names match; they come in sorted order, not in order of creation, and without their
    // extension.
    EXPECT_STREQ("/zzmap castle", commandbuf);
    press(K(SDLK_TAB));
    EXPECT_STREQ("/zzmap cave", commandbuf);

    addcomplete("zzteam", FILES_LIST, "good evil", NULL);
    inputcommand("/zzteam e");
    press(K(SDLK_TAB));
    EXPECT_STREQ("/zzteam evil", commandbuf);

    // a line opened by a binding after a completed line was entered completes on its own
    alias("zzteam", ""); // so that entering the line runs something
    press(K(SDLK_RETURN));
    // No word has been started here, so good and evil both match, and evil sorts first.
    inputcommand("/zzteam ");
    press(K(SDLK_TAB));
    EXPECT_STREQ("/zzteam evil", commandbuf);

    // an empty directory removes the command's completion
    addcomplete("zzteam", FILES_LIST, "", NULL);
    inputcommand("/zzteam e");
    press(K(SDLK_TAB));
    EXPECT_STREQ("/zzteam e", commandbuf);
    inputcommand(NULL);

    // rmdir() takes an empty directory, so the files go first.
    for(const char *n : names)
    {
        fixedstring p;
        formatstring(p, "%s/%s", dir, n);
        remove(p);
    }
    rmdir(dir);
}

} // namespace
