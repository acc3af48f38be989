#include <gtest/gtest.h>
#include "engine.h"

VAR(tcint, 0, 5, 1000);
HVAR(tchex, 0, 0, 0xFFFFFF);
HVAR(tchexwide, 0x100, 0x100, 0x7FFFFFFF);
FVAR(tcfloat, -1, 0.5f, 10);
SVAR(tcstr, "hello");
VARP(tcpersist, 0, 3, 10);
VARR(tcmap, 0, 1, 10);
SVARR(tcmapstr, "orig");

static int tcargs[3];
static char tctext[MAXSTRLEN];
ICOMMAND(tcii, "ii", (int *a, int *b), { tcargs[0] = *a; tcargs[1] = *b; });
ICOMMAND(tcsfc, "sfC", (char *s, float *f, char *c), { copystring(tctext, s); tcargs[0] = int(*f * 10); concatstring(tctext, "|"); concatstring(tctext, c); });
ICOMMAND(tcv, "V", (char **args, int *n), { tcargs[0] = *n; copystring(tctext, *n > 0 ? args[*n - 1] : ""); });

// Runs a script and returns its result ("" for none) in a buffer valid until the next call.
static const char *run(const char *script)
{
    static fixedstring buf;
    char *r = executeret(script);
    copystring(buf, r ? r : "");
    delete[] r;
    return buf;
}

static const char *lastline() { return conlines.length() ? conlines[0].line : ""; }

struct ScriptCase { const char *script, *result; };

static const ScriptCase scriptcases[] = {
    // statements, words and quoting
    {"result a; result b", "b"},
    {"result \"a;b\"", "a;b"},
    {"result [a;b]", "a;b"},
    {"result \"a^\"b^n^t^f^^^x^\"", "a\"b\n\t\f^x\""},
    {"result \"abc", "abc"},
    {"result [a b]c", "a b"},
    {"concat [a b]c", "a b c"},
    {"result [ ( ]", " ( "},
    {"concat (result [a)b])", " b])"},
    {"result [a \"]\" b]", "a \"]\" b"},
    {"result [a // b ]\n]", "a \n"},
    {"result a/b", "a/b"},
    {"result a//b", "a"},
    {"5", "5"},
    {"-5", "-5"},
    {".5", ".5"},
    {"result 1; ; // nothing", "1"},
    {"(+ 1 2)", "3"},
    // aliases, arguments and results
    {"tcx = 5; result $tcx", "5"},
    {"tcx = 5 6; result $tcx", "5"},
    {"tcx =; result $tcx", ""},
    {"tcx = [concatword $arg1 - $arg2]; tcx a b", "a-b"},
    {"tcy = [tcx z]; tcy p q", "z-q"},
    {"tcx = [result $numargs]; tcx a b c", "3"},
    {"tcx = [result (+ $arg1 1)]; tcx 41", "42"},
    {"tcm = x; result [@tcm [@tcm @@tcm]]", "x [@tcm x]"},
    {"result [a @(+ 1 2) b]", "a 3 b"},
    {"result [@tcnosuch.]", "."},
    {"result $tcint", "5"},
    {"result $tcfloat", "0.5"},
    {"result $tcstr", "hello"},
    {"push tcs 1; push tcs 2; pop tcs; result $tcs", "1"},
    {"getalias tcnosuch", ""},
    // control flow
    {"if 0 [result a] [result b]", "b"},
    {"if 0x0 [result a] [result b]", "b"},
    {"if -0 [result a] [result b]", "b"},
    {"if no [result a] [result b]", "a"},
    {"if \"\" [result a] [result b]", "b"},
    {"? 1 yes no", "yes"},
    {"case 2 1 [result a] 2 [result b] [result c]", "b"},
    {"case 5 1 [result a] [result c]", "c"},
    {"cases x a [result 1] x [result 2]", "2"},
    {"casef 0.5 0.5 [result h]", "h"},
    {"cond 0 [result a] 1 [result b]", "b"},
    {"&& 1 0 [result x]", "0"},
    {"&&", "1"},
    {"|| 0 7 0", "7"},
    {"tcn = 0; loop i 4 [tcn = (+ $tcn $i)]; result $tcn", "6"},
    {"i = old; loop i 3 []; result $i", "old"},
    {"tcn = 0; loop i 0 [tcn = 1]; result $tcn", "0"},
    {"tcn = 0; loop i 3 [i = x; tcn = (+ $tcn 1)]; result $tcn", "3"},
    {"tcn = 0; loopwhile i 10 [< $i 3] [tcn = (+ $tcn 1)]; result $tcn", "3"},
    {"tcn = 0; while [< $tcn 5] [tcn = (+ $tcn 1)]; result $tcn", "5"},
    {"tcs = \"\"; looplist e [a \"b c\" d] [tcs = (concatword $tcs < $e >)]; result $tcs", "<a><b c><d>"},
    {"listfind e [a b c] [strcmp $e c]", "2"},
    {"listfind e [a b c] [strcmp $e z]", "-1"},
    // arithmetic
    {"div 7 0", "0"}, {"div -7 2", "-3"}, {"mod -7 2", "-1"}, {"div -2147483648 -1", "-2147483648"},
    {"+ 2147483647 1", "-2147483648"}, {"* 65536 65536", "0"},
    {"<< 1 33", "2"}, {">> -8 1", "-4"}, {"&~ 7 2", "5"}, {"~ 0", "-1"}, {"! 3", "0"},
    {"min", "0"}, {"max 3 9 4", "9"}, {"min 3 -9 4", "-9"},
    {"rnd 10 10", "10"},
    {"+f 1 2", "3.0"}, {"divf 1 3", "0.3333333"}, {"divf 1 0", "0.0"}, {"modf -7 2", "-1.0"},
    {"sin 90", "1.0"}, {"pow 2 10", "1024.0"}, {"sqrt 2", "1.414214"}, {"log2 8", "3.0"},
    {"maxf 1 0x10 2.5", "16.0"}, {"<f 1 2", "1"}, {"+f 0x10 0", "16.0"},
    {"+ 0x10 010", "24"},
    // texts and lists
    {"format [%1 and %2%%] a b", "a and b%"}, {"format [%3] a", ""}, {"format [x%]", "x"},
    {"substr hello 1 3", "ell"}, {"substr hello 9", ""}, {"substr hello -2 2", "he"}, {"substr hello 1 -1", ""},
    {"strreplace aaa aa b", "ba"}, {"strreplace abc \"\" x", "abc"},
    {"strstr hello ll", "2"}, {"strstr hello z", "-1"}, {"strlen hello", "5"},
    {"<s a b", "1"}, {"=s a a", "1"}, {">=s a b", "0"},
    {"prettylist [a b c]", "a, b, c"}, {"prettylist [a b c] and", "a, b, and c"},
    {"prettylist [a b] or", "a or b"}, {"prettylist [a \"b c\"]", "a, \"b c\""},
    {"listdel [a b c] [b]", "a c"}, {"indexof [a b c] c", "2"}, {"at [a \"b c\" d] 1", "b c"},
    {"at [a b] -3", "a"}, {"at [a b] 5", ""}, {"listlen [ a  \"b c\"\td ]", "3"},
    {"concatword a b c", "abc"}, {"concat a b c", "a b c"},
};

TEST(Script, SnippetsGiveTheirResults)
{
    for(const ScriptCase &c : scriptcases) EXPECT_STREQ(c.result, run(c.script)) << c.script;
}

TEST(Script, FloatsFormatOneDecimalWhenIntegral)
{
    EXPECT_STREQ("3.0", floatstr(3));
    EXPECT_STREQ("0.5", floatstr(0.5f));
    EXPECT_STREQ("2.5", floatstr(2.5f));
    EXPECT_STREQ("-1.0", floatstr(-1));
    EXPECT_STREQ("0.1", floatstr(0.1f));
    EXPECT_STREQ("123456792.0", floatstr(123456789.0f));
}

TEST(Script, ErrorsGoToTheConsole)
{
    struct { const char *script, *line, *result; } cases[] = {
        {"tcnosuchcmd", "unknown command: tcnosuchcmd", "tcnosuchcmd"},
        {"-x", "unknown command: -x", "-x"},
        {"result $tcnosuch", "unknown alias lookup: tcnosuch", "$tcnosuch"},
        {"result $echo", "unknown alias lookup: echo", "$echo"},
        {"result [abc", "missing \"]\"", ""},
        {"result (abc", "missing \")\"", ""},
        {"numargs 3", "variable numargs is read-only", ""},
        {"echo = 5", "cannot redefine builtin echo with an alias", ""},
        {"error 100%s", "100%s", ""},
        {"echo hi there", "\f1hi there", ""},
    };
    for(auto &c : cases)
    {
        EXPECT_STREQ(c.result, run(c.script)) << c.script;
        EXPECT_STREQ(c.line, lastline()) << c.script;
    }
    run("error oops");
    EXPECT_EQ(CONMSG_ERROR, conlines[0].type);
    run("echo fine");
    EXPECT_EQ(CONMSG_INFO, conlines[0].type);
}

TEST(Script, VariableStatementsClampAndPrint)
{
    // each script runs, then the last console line is compared
    struct { const char *script, *line; } cases[] = {
        {"tcint 5000", "valid range for tcint is 0..1000"},
        {"tcint", "tcint = 1000"},
        {"tcint -3", "valid range for tcint is 0..1000"},
        {"tcint", "tcint = 0"},
        {"tchex 255 128 0; tchex", "tchex = 0xFF8000 (255, 128, 0)"},
        {"tchex 0x1000000", "valid range for tchex is 0..0xFFFFFF"},
        {"tchexwide 1", "valid range for tchexwide is 0x100..0x7FFFFFFF"},
        {"tchexwide 0x1234; tchexwide", "tchexwide = 0x1234"},
        {"tcfloat 20", "valid range for tcfloat is -1.0..10.0"},
        {"tcfloat 0x4; tcfloat", "tcfloat = 4.0"},
        {"tcfloat 2.25; tcfloat", "tcfloat = 2.25"},
        {"tcstr [say \"hi\"]; tcstr", "tcstr = [say \"hi\"]"},
        {"tcstr plain; tcstr", "tcstr = \"plain\""},
    };
    for(auto &c : cases)
    {
        run(c.script);
        EXPECT_STREQ(c.line, lastline()) << c.script;
    }
    run("tchex 255 128 0");
    EXPECT_EQ(0xFF8000, tchex);
    EXPECT_STREQ("16744448", run("result $tchex"));
    EXPECT_EQ(0, getvar("tcfloat"));
    EXPECT_EQ(1000, getvarmax("tcint"));
    // from code: silent clamping, or none at all
    setvar("tcint", 5000);
    EXPECT_EQ(1000, tcint);
    setvar("tcint", 5000, true, false);
    EXPECT_EQ(5000, tcint);
    // other tests read the defaults
    setvar("tcint", 5);
    setvar("tchex", 0);
    run("tchexwide 0x100; tcfloat 0.5; tcstr hello");
}

TEST(Script, ArgumentFormatsFillMissingWords)
{
    run("tcii 7");
    EXPECT_EQ(7, tcargs[0]);
    EXPECT_EQ(0, tcargs[1]);
    run("tcsfc word 1.5 x y z");
    EXPECT_STREQ("word|word 1.5 x y z", tctext);
    EXPECT_EQ(15, tcargs[0]);
    run("tcsfc");
    EXPECT_STREQ("|", tctext);
    run("tcv a b c");
    EXPECT_EQ(3, tcargs[0]);
    EXPECT_STREQ("c", tctext);
    // a statement of 30 words runs with its first 25
    run("tcv 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29; tcs = after");
    EXPECT_EQ(24, tcargs[0]);
    EXPECT_STREQ("24", tctext);
    EXPECT_STREQ("after", getalias("tcs"));
}

TEST(Script, AliasesRunToTheEndWhenRedefinedWhileRunning)
{
    run("tcself = [tcself = [result new]; result old]");
    EXPECT_STREQ("old", run("tcself"));
    EXPECT_STREQ("new", run("tcself"));
    // arguments beyond those given keep the caller's values
    run("tcrec = [if (= $arg1 0) [result $arg2] [tcrec (- $arg1 1)]]");
    EXPECT_STREQ("keep", run("tcrec 3 keep"));
}

TEST(Script, OverrideModeIsUndoneOnMapChange)
{
    tcpersist = 3;
    overrideidents = true;
    run("tcpersist 7");
    EXPECT_STREQ("cannot override persistent variable tcpersist", lastline());
    run("tcmap 5; tcmapstr map; tcmapalias = [from map]");
    overrideidents = false;
    EXPECT_EQ(3, tcpersist);
    EXPECT_EQ(5, tcmap);
    run("tcmap 8");
    EXPECT_EQ(8, tcmap);
    ident *a = getident("tcmapalias");
    ASSERT_TRUE(a);
    EXPECT_NE(INT_MAX, a->override);
    clearoverrides();
    EXPECT_EQ(1, tcmap);
    EXPECT_STREQ("orig", tcmapstr);
    EXPECT_STREQ("", getalias("tcmapalias"));
    EXPECT_TRUE(identexists("tcmapalias"));
    // resetvar restores one variable
    overrideidents = true;
    run("tcmap 4");
    overrideidents = false;
    run("resetvar tcmap");
    EXPECT_EQ(1, tcmap);
}

TEST(Script, DeepNestingEndsWithAnError)
{
    run("tcdeep = [tcdeep]");
    EXPECT_STREQ("", run("tcdeep; result after"));
    EXPECT_TRUE(strstr(lastline(), "nested deeper")) << lastline();
    // the next script runs normally
    EXPECT_STREQ("ok", run("result ok"));
    // deep but finite recursion still works
    run("tcdown = [if (> $arg1 0) [tcdown (- $arg1 1)] [result bottom]]");
    EXPECT_STREQ("bottom", run("tcdown 1000"));
    vector<char> nest;
    loopi(100000) nest.add('(');
    nest.add('\0');
    run(nest.getbuf());
    EXPECT_STREQ("ok", run("result ok"));
    nest.setsize(0);
    loopi(100000) nest.put("[@(", 3);
    nest.add('\0');
    run(nest.getbuf());
    EXPECT_STREQ("ok", run("result ok"));
}

TEST(Script, SleepFollowsGameTimeAndSurvivesClearing)
{
    clearsleep(false);
    lastmillis = 1000;
    run("tcslept = 0; sleep 0 [tcslept = (+ $tcslept 1)]; sleep 50 [tcslept = (+ $tcslept 10)]");
    checksleep(1000);
    EXPECT_STREQ("0", getalias("tcslept"));
    checksleep(1001);
    EXPECT_STREQ("1", getalias("tcslept"));
    checksleep(1050);
    EXPECT_STREQ("11", getalias("tcslept"));
    // a sleeping command that clears the queue must not leave the walk past its end
    run("sleep 1 [clearsleep]; sleep 1 [tcslept = late]; sleep 1 [tcslept = later]");
    checksleep(2000);
    EXPECT_STREQ("11", getalias("tcslept"));
    // override-mode sleeps are dropped on a map change
    overrideidents = true;
    run("sleep 1 [tcslept = map]");
    overrideidents = false;
    run("sleep 1 [tcslept = user]");
    clearsleep(true);
    checksleep(3000);
    EXPECT_STREQ("user", getalias("tcslept"));
    lastmillis = 0;
}

TEST(Script, RandomStaysBelowItsMaximum)
{
    bool seen[10] = {};
    loopi(1000)
    {
        int v = execute("rnd 10");
        ASSERT_TRUE(v >= 0 && v < 10) << v;
        seen[v] = true;
    }
    loopi(10) EXPECT_TRUE(seen[i]) << i;
    loopi(100)
    {
        int v = execute("rnd 7 -3");
        ASSERT_TRUE(v >= -3 && v < 7) << v;
    }
}
