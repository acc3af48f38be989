/*
 * Checks the console's line history, the copy of each line sent to standard output, and scrolling
 * under a type filter. Lines go in through conoutf and are read back from conlines, where index 0
 * is the newest. That history and the scroll and filter settings are global, so each test clears
 * the console first and puts changed settings back.
 */
#include <gtest/gtest.h>
#include "engine.h"
#include <unistd.h>

// Prints through conoutf and returns what reached standard output.
static const char *capture(int type, const char *text)
{
    static char out[1024];
    // Flushing before the switch keeps earlier buffered output out of the temporary file; flushing
    // again after the print gets the text into it before the descriptor is restored.
    fflush(stdout);
    FILE *tmp = tmpfile();
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    conoutf(type, "%s", text);
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    rewind(tmp);
    size_t n = fread(out, 1, sizeof(out) - 1, tmp);
    out[n] = '\0';
    fclose(tmp);
    return out;
}

TEST(Console, OldestLinesGoWhenFull)
{
    clearconsole();
    execute("maxcon 10");
    loopi(15) conoutf("line %d", i);
    ASSERT_EQ(10, conlines.length());
    EXPECT_STREQ("line 14", conlines[0].line);
    EXPECT_STREQ("line 5", conlines[9].line);
    execute("maxcon 200");
    conoutf("more");
    EXPECT_EQ(11, conlines.length());
}

TEST(Console, StandardOutputLosesColourAndIsCutShorter)
{
    clearconsole();
    EXPECT_STREQ("red alert\n", capture(CONMSG_INFO, "\f3red\a alert"));
    EXPECT_STREQ("\f3red\a alert", conlines[0].line);
    EXPECT_EQ(CONMSG_INFO, conlines[0].type);
    char longtext[601];
    loopi(600) longtext[i] = 'a' + i % 26;
    longtext[600] = '\0';
    const char *out = capture(CONMSG_ERROR, longtext);
    // Of 600 characters, standard output gets 259 and a newline, while the console line keeps 511.
    EXPECT_EQ(259u + 1, strlen(out));
    EXPECT_EQ(0, strncmp(out, longtext, 259));
    EXPECT_EQ(511u, strlen(conlines[0].line));
    EXPECT_EQ(0, strncmp(conlines[0].line, longtext, 511));
    EXPECT_EQ(CONMSG_ERROR, conlines[0].type);
}

// Standard output gets what the text filter keeps, whether or not the text needs filtering.
TEST(Console, StandardOutputIsTheFilteredTextForEveryKindOfCharacter)
{
    clearconsole();
    static char texts[][700] = {
        "plain", "tab\tline\nfeed\vreturn\r", "\x7f" "del", "\f2green \fZx", "end\f", "bell\a\x1b[0m",
        "\xc3\xa9t\xc3\xa9", "", "", "", "",
    };
    int n = ARRAY_LEN(texts);
    // plain texts at, around and far past the cut, and a long one with a colour code after it
    int lens[] = { 259, 260, 600, 599 };
    loopi(4)
    {
        // Fills the four empty slots at the end of the table, in the order of lens.
        char *t = texts[n - 4 + i];
        loopj(lens[i]) t[j] = char('a' + j % 26);
        t[lens[i]] = '\0';
    }
    strcat(texts[n - 1], "\f1");
    for(const char *text : texts)
    {
        char expected[1024];
        filtertext(expected, text, true, 259);
        strcat(expected, "\n");
        EXPECT_STREQ(expected, capture(CONMSG_INFO, text)) << text;
        EXPECT_EQ(std::string(text).substr(0, 511), conlines[0].line);
    }
}

TEST(Console, ScrollCountsOnlyFilteredLines)
{
    clearconsole();
    conskip = 5;
    // A step of 0 only clamps: with no lines, 5 becomes 0.
    setconskip(conskip, CONMSG_ERROR, 0);
    EXPECT_EQ(0, conskip);
    // oldest first: e0 i1 e2 i3 i4, so index 0 is i4
    conoutf(CONMSG_ERROR, "e0");
    conoutf("i1");
    conoutf(CONMSG_ERROR, "e2");
    conoutf("i3");
    conoutf("i4");
    // From 0, one error step lands on e2 at 2; three steps stop at e0 at 4, as there are only two
    // errors. A start of 9 is pulled back to 4.
    struct { int from, filter, n, to; } cases[] = {
        {0, CONMSG_ERROR, 1, 2}, {2, CONMSG_ERROR, 1, 4}, {0, CONMSG_ERROR, 2, 4},
        {0, CONMSG_ERROR, 3, 4}, {4, CONMSG_ERROR, -1, 2}, {4, CONMSG_INFO, -1, 3},
        {1, CONMSG_INFO, -5, 0}, {9, CONMSG_INFO, 0, 4}, {0, 0x7FFFFFF, 2, 2},
    };
    for(auto &c : cases)
    {
        int skip = c.from;
        setconskip(skip, c.filter, c.n);
        EXPECT_EQ(c.to, skip) << c.from << " " << c.n;
    }
    confilter = CONMSG_ERROR;
    conskip = 0;
    // The command takes its filter from confilter, so it skips i3 and lands on e2.
    execute("conskip 1");
    EXPECT_EQ(2, conskip);
    confilter = 0x7FFFFFF;
    conskip = 0;
    execute("clearconsole");
    EXPECT_EQ(0, conlines.length());
}
