/*
 * Runs snippets of the console script language through the real interpreter and compares their
 * results, console lines and side effects with expected values. Most tests go through run, which
 * copies the result into one static buffer, while lastline and consoletext read what the snippet
 * printed. Idents, console lines, tcargs and tctext are shared by the whole process, so table rows
 * often build on earlier rows, and tests put variables and modes back for those that follow. The
 * same tables are replayed under different compilescripts settings, with the plain reader's output
 * as the reference. Later tests cover map overrides, nesting limits and memory, sleeping commands
 * and random numbers.
 */
#include <gtest/gtest.h>
#include "engine.h"
#include "../selfmemory.h"
#include <sys/wait.h>
#include <unistd.h>

// The three numbers are the lowest value, the default and the highest value. The script tables
// expect to read 5 here, so a test that changes it has to set it back.
VAR(tcint, 0, 5, 1000);
// Prints in hexadecimal, and can be set from three byte values as well as from one number.
HVAR(tchex, 0, 0, 0xFFFFFF);
// The maximum is above 0xFFFFFF, so this one prints as a bare hexadecimal number without the three
// components that tchex adds.
HVAR(tchexwide, 0x100, 0x100, 0x7FFFFFFF);
FVAR(tcfloat, -1, 0.5f, 10);
SVAR(tcstr, "hello");
// A persistent variable: a script running in override mode is refused when it tries to set it.
VARP(tcpersist, 0, 3, 10);
// A map variable: clearoverrides puts it back to 1 even when the last value was set outside
// override mode.
VARR(tcmap, 0, 1, 10);
SVARR(tcmapstr, "orig");
// A plain variable that user and map scripts set in turn. Undoing the map's hold must bring back
// the user's value, not the default 5.
VAR(tctraded, 0, 5, 1000);

// The test commands below leave their arguments in tcargs and tctext. Each call overwrites them,
// so a test must look before it runs another of these commands.
static int tcargs[3];
static char tctext[MAXSTRLEN];
// Integer parameters arrive as pointers, and a missing word arrives as a pointer to 0, not as a
// null pointer.
ICOMMAND(tcii, "ii", (int *a, int *b), { tcargs[0] = *a; tcargs[1] = *b; });
// The last parameter receives the whole argument list joined by blanks, not just the words left
// over: for "word 1.5 x y z" tctext becomes "word|word 1.5 x y z". The float is stored times ten
// so that 1.5 can be compared as the integer 15.
ICOMMAND(tcsfc, "sfC", (char *s, float *f, char *c), { copystring(tctext, s); tcargs[0] = int(*f * 10); concatstring(tctext, "|"); concatstring(tctext, c); });
// Takes an argument array and its count. With no arguments there is no last element, so the count
// is tested before args[*n - 1] is read.
ICOMMAND(tcv, "V", (char **args, int *n), { tcargs[0] = *n; copystring(tctext, *n > 0 ? args[*n - 1] : ""); });

// Runs a script and returns its result ("" for none) in a buffer valid until the next call.
static const char *run(const char *script)
{
    static fixedstring buf;
    // The caller owns the returned array, which may be null. Copying it before the delete lets
    // tests compare results without freeing anything themselves.
    char *r = executeret(script);
    copystring(buf, r ? r : "");
    delete[] r;
    return buf;
}

// Index 0 holds the newest line. The console is not cleared here, so a script that prints nothing
// leaves the line of an earlier script in view.
static const char *lastline() { return conlines.length() ? conlines[0].line : ""; }

struct ScriptCase { const char *script, *result; };

// Rows run in order against one ident table, and some need what an earlier row defined. For
// instance tcy calls tcx from the row before: "tcy p q" runs "tcx z", which replaces only the
// first argument, so the second is still q and the result is "z-q". Rows must also give the same
// result when the table is run again, because a later test replays it three times.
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
    {"+ 9 0", "9"}, {"+ 9 1", "10"}, {"+ 99 1", "100"}, {"+ 998 1", "999"}, {"+ 999 1", "1000"}, {"- 0 1", "-1"},
    {"+f 999 0", "999.0"}, {"+f 1000 0", "1000.0"},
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
    // A failed expectation does not stop the loop, so one run reports each wrong row, named by its
    // script.
    for(const ScriptCase &c : scriptcases) EXPECT_STREQ(c.result, run(c.script)) << c.script;
}

// Outputs recorded from the interpreter before its parser and executor were
// reworked for speed; each script runs in order (later ones see earlier
// definitions) and gives this result and these console lines, joined by "|".
VAR(tcoint, -2147483647 - 1, 5, 0x7FFFFFFF);
HVAR(tcohex, 0, 0x10, 0xFFFFFF);
// The wide range keeps the float rows from being clamped, and values such as -7.25 carry over to
// the row that prints them.
FVAR(tcofloat, -1e9f, 0.5f, 1e9f);

// An empty console text means that the script must print nothing at all, which is stricter than
// not checking it.
struct OutputCase { const char *script, *result, *console; };
// Several rows show limits of the number types. 16777217 needs 25 bits and a float holds 24, so it
// reads back as 16777216.0, and -2147483648 minus 1 wraps to 2147483647. State carries over
// between rows: the row that prints tcohex first shows 0xABCDEF, set one row earlier, as 171, 205,
// 239. Moving a row can therefore change the output of those after it.
static const OutputCase outputcases[] = {
    // floats, integers, quoting and words, @ levels, lists, texts
    {"+f 1 2", "3.0", ""},
    {"+f 0.1 0.2", "0.3", ""},
    {"divf 1 3", "0.3333333", ""},
    {"divf -2 3", "-0.6666667", ""},
    {"*f -1 0", "-0.0", ""},
    {"+f 1e10 0", "10000000000.0", ""},
    {"+f 1.5e-5 0", "1.5e-05", ""},
    {"+f 16777217 0", "16777216.0", ""},
    {"+f 3.4e38 0", "339999995214436424907732413799364296704.0", ""},
    {"+f 1e38 1e38", "199999993605713849301312521538346418176.0", ""},
    {"-f 0 (+f 1e38 1e38)", "-199999993605713849301312521538346418176.0", ""},
    {"*f 0 (+f 1e38 1e38)", "0.0", ""},
    {"+f 1e-45 0", "1.401298e-45", ""},
    {"+f 123456.7 0", "123456.7", ""},
    {"+f 1234567.8 0", "1234568", ""},
    {"+f 0.000123456789 0", "0.0001234568", ""},
    {"sqrt -1", "-nan", ""},
    {"+f 0x7fffffff 0", "2147483648.0", ""},
    {"+f abc 1", "1.0", ""},
    {"+f 1.5abc 1", "2.5", ""},
    {"+f \"\" 2.5", "2.5", ""},
    {"tcofloat 0.3; result $tcofloat", "0.3", ""},
    {"tcofloat 1e-3; result $tcofloat", "0.001", ""},
    {"tcofloat -7.25; result $tcofloat", "-7.25", ""},
    {"tcofloat; tcofloat 2", "", "tcofloat = -7.25"},
    {"minf 2.5 -0.5", "-0.5", ""},
    {"casef 0.1 (+f 0.05 0.05) [result same] [result differ]", "same", ""},
    {"+ 0 0", "0", ""},
    {"- 0 2147483647", "-2147483647", ""},
    {"- -2147483647 1", "-2147483648", ""},
    {"- -2147483648 1", "2147483647", ""},
    {"* -1 -2147483648", "-2147483648", ""},
    {"+ 99999999999 0", "2147483647", ""},
    {"+ -99999999999 0", "-2147483648", ""},
    {"+ 0x7FFFFFFF 0", "2147483647", ""},
    {"+ 0xFFFFFFFF 0", "2147483647", ""},
    {"+ 012 0", "10", ""},
    {"+ 12abc 1", "13", ""},
    {"+ \" 5\" 1", "6", ""},
    {"+ -0x10 0", "-16", ""},
    {"div 1000000 7", "142857", ""},
    {"mod 1000000007 10", "7", ""},
    {"max -1 -2147483648", "-1", ""},
    {"tcoint 123; result $tcoint", "123", ""},
    {"tcoint -2147483648; result $tcoint", "-2147483648", ""},
    {"tcohex 0xABCDEF; result $tcohex", "11259375", ""},
    {"tcohex; tcohex 1 2 3; tcohex", "", "tcohex = 0xABCDEF (171, 205, 239)|tcohex = 0x010203 (1, 2, 3)"},
    {"tcoint; tcoint 0x20", "", "tcoint = -2147483648"},
    {"strlen (concatword (+ 1 2) (- 0 1))", "3", ""},
    {"tcon = 0; loop tcoi 12 [tcon = (concatword $tcon , $tcoi)]; result $tcon", "0,0,1,2,3,4,5,6,7,8,9,10,11", ""},
    {"loop tcoi 3 [tcoi = z]; loop tcoi 2 [tcoz = $tcoi]; result $tcoz", "1", ""},
    {"loop tcoi 100001 []; result $tcoi", "", ""},
    {"result \"a^\"", "a\"", ""},
    {"result \"a^", "a", ""},
    {"result \"^\"", "\"", ""},
    {"result \"^^\"", "^", ""},
    {"result \"^q^[^]\"", "q[]", ""},
    {"result \"abc\nresult x", "x", ""},
    {"result \"ab\rcd\"", "ab", ""},
    {"result a\"b\"c", "a\"b\"c", ""},
    {"result a[b]c", "a[b]c", ""},
    {"result [a \"b]\" c]", "a \"b]\" c", ""},
    {"concat \"a\" \"b c\" [d]", "a b c d", ""},
    {"result \"\"", "", ""},
    {"result \"\"x", "", ""},
    {"result [a\rb]", "ab", ""},
    {"result (concat a\rb)", "ab", ""},
    {"result \"x // y\"", "x // y", ""},
    {"result [x // y\n]", "x \n", ""},
    {"result [x \"// y\"]", "x \"// y\"", ""},
    {"result (result \"(\")", "(", ""},
    {"result (result [)])", "", "missing \"]\""},
    {"result [(])", "(", ""},
    {"concat a/b / c//d e", "a/b / c", ""},
    {"result a;result b;", "b", ""},
    {"result x\r\nresult y", "y", ""},
    {"result\ta\tb", "a", ""},
    {"result [a [b [c]] d]", "a [b [c]] d", ""},
    {"result [\"[\" ]", "\"[\" ", ""},
    {"result [\"^\"]\"]", "\"^\"]\"", ""},
    {"concat [a]b[c]", "a b[c]", ""},
    {"concat $tcoint$tcoint", "$tcoint$tcoint", "unknown alias lookup: tcoint$tcoint"},
    {"result $", "$", "unknown alias lookup: "},
    {"result $$tcoint", "$$tcoint", "unknown alias lookup: $tcoint"},
    {"result \"$tcoint\"", "$tcoint", ""},
    {"tcoq = \"a b\"; concat $tcoq $tcoq", "a b a b", ""},
    {"tcoq = [x; y]; result $tcoq", "x; y", ""},
    {"= 5", "0", ""},
    {"tcow = ; result [<$tcow>]", "<$tcow>", ""},
    {"concat 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27; result done", "done", ""},
    {"echo \"a^tb\" [c d]", "", "\f1a\tb c d"},
    {"error (+ 1 1) [%d]", "", "2 %d"},
    {"tcnosuchcmd x y", "tcnosuchcmd", "unknown command: tcnosuchcmd"},
    {"+x", "+x", "unknown command: +x"},
    {".x", ".x", "unknown command: .x"},
    {"0x", "0x", ""},
    {"tcov = x; result [@tcov]", "x", ""},
    {"tcov = x; result [[@tcov]]", "[@tcov]", ""},
    {"tcov = x; result [[@@tcov]]", "[x]", ""},
    {"tcov = x; result [[[@@tcov]]]", "[[@@tcov]]", ""},
    {"tcov = x; result [[[@@@tcov]]]", "[[x]]", ""},
    {"tcov = x; result [@@tcov]", "x", ""},
    {"tcov = x; result [@@@tcov @tcov]", "x x", ""},
    {"result [@(result y)]", "y", ""},
    {"result [[@(result y)]]", "[@(result y)]", ""},
    {"result [[@@(result y)]]", "[y]", ""},
    {"result [[[@@(concat a @@b)]]]", "[[@@(concat a @@b)]]", ""},
    {"tcov = x; result [@tcov@tcov.@tcov]", "xx.x", ""},
    {"tcov_1 = u; result [@tcov_1-]", "u-", ""},
    {"result [@]", "", ""},
    {"result [a@ b]", "a b", ""},
    {"result [@\"q\"]", "\"q\"", ""},
    {"tcov = x; result [@$tcov]", "$tcov", ""},
    {"result [@tcoint]", "", ""},
    {"result [@echo]", "", ""},
    {"result (concat @tcov)", "@tcov", ""},
    {"tcov = [a [b] c]; result [@tcov]", "a [b] c", ""},
    {"tcov = x; tcow = [result [@@tcov]]; tcow", "x", ""},
    {"tcov = x; tcow = [result [[@@tcov]]]; tcow", "[x]", ""},
    {"tcov = x; result [\"@tcov\" @tcov]", "\"@tcov\" x", ""},
    {"result [@(result [a]) @(+ 2 3)]", "a 5", ""},
    {"tcov = x; result [@tcov // @tcov\n@tcov]", "x \nx", ""},
    {"tcov = x; result [[[@@@tcov] @@tcov] @tcov]", "[[x] x] x", ""},
    {"at [a [b c] d] 1", "[b", ""},
    {"listlen [a [b c] d]", "4", ""},
    {"at [a \"b c] 1", "", "missing \"]\""},
    {"at [a \"b c\nd\" e] 2", "", "missing \"]\""},
    {"at [a \"b^\"c\" d] 1", "b^", ""},
    {"at [a \"b^\"c\" d] 2", "c\"", ""},
    {"listlen \"\"", "0", ""},
    {"listlen \"  \t \"", "0", ""},
    {"at \"a\tb\" 1", "b", ""},
    {"at \"a^nb\" 1", "b", ""},
    {"at \"a^rb\" 1", "", ""},
    {"listlen \"a^n^nb\"", "2", ""},
    {"at [\"\" x] 0", "", ""},
    {"at [\"\" x] 1", "x", ""},
    {"at [a\"b\" c] 0", "a\"b\"", ""},
    {"at [a\"b c\" d] 1", "c\"", ""},
    {"at [\"a\"b c] 0", "a", ""},
    {"at [\"a\"b c] 1", "b", ""},
    {"indexof [a \"b c\" d] \"b c\"", "1", ""},
    {"indexof [a [b] c] [[b]]", "1", ""},
    {"indexof [a b] \"\"", "-1", ""},
    {"indexof [] a", "-1", ""},
    {"listdel [a \"b c\" d [e]] [d \"b c\"]", "a [e]", ""},
    {"listdel [a a b] [a]", "b", ""},
    {"listdel [x] []", "x", ""},
    {"prettylist [a \"b c\" [d]]", "a, \"b c\", [d]", ""},
    {"prettylist [a \"b c\" [d]] or", "a, \"b c\", or [d]", ""},
    {"prettylist [x] and", "x", ""},
    {"prettylist [] and", "", ""},
    {"prettylist [a  b\tc] \"\"", "a, b, c", ""},
    {"tcos = \"\"; looplist tcoe [a \"b c\" [d e] \"\"] [tcos = (concatword $tcos < $tcoe >)]; result $tcos", "<a><b c><[d><e]><>", ""},
    {"listfind tcoe [a \"b c\" d] [=s $tcoe \"b c\"]", "1", ""},
    {"looplist tcoe [] [echo no]; result $tcoe", "", ""},
    {"at [a b c] 1x", "b", ""},
    {"at [a b c] 0x2", "c", ""},
    {"listlen (loop tcoi 5 [])", "0", ""},
    {"tcos = \"\"; looplist tcoe \"1 2 3\" [tcos = (+ $tcos $tcoe)]; result $tcos", "6", ""},
    {"format \"%1-%2-%10\" a b", "a-b-a0", ""},
    {"format %", "", ""},
    {"format a%%b%", "a%b", ""},
    {"format [%0%a] x", "0a", ""},
    {"substr \"\" 0", "", ""},
    {"substr abc 1 \"\"", "bc", ""},
    {"substr abc 1 x", "", ""},
    {"strreplace \"a b a\" a \"[x]\"", "[x] b [x]", ""},
    {"strstr \"\" \"\"", "0", ""},
    {"concatword", "", ""},
    {"concat", "", ""},
    {"? \"\" a b", "b", ""},
    {"? 0x1 a b", "a", ""},
    {"? -x a b", "a", ""},
    {"getalias tcov", "x", ""},
    {"tcov = \"q^\"r\"; getalias tcov", "q\"r", ""},
    {"cases \"\" \"\" [result e]", "e", ""},
    {"case 1", "", ""},
    {"tcow = [result $numargs $arg1 $arg2]; tcow 1 \"2 3\"", "2", ""},
    {"tcow = [concat $numargs $arg1 $arg2]; tcow 1 \"2 3\"; tcow z", "1 z ", ""},
};

// The console's lines, oldest first, joined by "|".
static void consoletext(vector<char> &con)
{
    // Emptying the vector first lets one buffer serve for many scripts, since the terminator added
    // last time counts towards its length.
    con.setsize(0);
    // Index 0 is the newest line, so the walk runs downwards to put the oldest first.
    for(int i = conlines.length() - 1; i >= 0; i--)
    {
        if(con.length()) con.add('|');
        con.put(conlines[i].line, int(strlen(conlines[i].line)));
    }
    // The lines are added without their terminators, so the text needs one of its own before
    // getbuf can be read as a string.
    con.add('\0');
}

// Kept apart from its test because the test of kept texts replays the same table in each of its
// passes.
static void checkoutputs()
{
    vector<char> con;
    for(const OutputCase &c : outputcases)
    {
        // Has to come before the script runs, otherwise lines from the previous row would be
        // counted as this one's.
        clearconsole();
        // The pointer leads into run's static buffer, so nothing may call run again before the
        // comparison below.
        const char *r = run(c.script);
        consoletext(con);
        EXPECT_STREQ(c.result, r) << c.script;
        EXPECT_STREQ(c.console, con.getbuf()) << c.script;
    }
}

// Runs with the current compilescripts setting. The tests that change that setting put it back to
// 1 at their end.
TEST(Script, OutputsStayAsRecorded) { checkoutputs(); }

// Takes an alias out of the table, as the fuzz harness does after each input.
static void removealias(const char *name)
{
    // Meant for aliases only, because it frees the action and the name as heap arrays. A name that
    // is not in the table is left alone, which the first pass of the next test can rely on.
    ident *id = getident(name);
    if(!id) return;
    // The name is saved because the node may not be read once it is removed. It also has to stay
    // allocated until remove has used it as the key, so it is freed last, while the action is
    // freed first through the still valid node.
    const char *key = id->name;
    delete[] id->action;
    idents->remove(key);
    delete[] (char *)key;
}

// Texts that run again are kept read. Every table runs with the reader alone,
// then twice with each text kept at first sight: the kept texts give the same.
TEST(Script, KeptTextsRunAsTheReaderReadsThem)
{
    // An empty line field only skips the check of the last line, as the full console is still
    // compared with that of the first pass. The rows share state in order: tcv1 ends up as 5 and
    // is read again by the row with the long tcv statement. The deeply nested sum adds 1 to 34,
    // which is 34 * 35 / 2 = 595.
    struct { const char *script, *result, *line; } cases[] = {
        // errors still come when the reader reaches them, after what ran before
        {"echo before; result [abc", "", "missing \"]\""},
        {"echo before; result (abc", "", "missing \")\""},
        {"tcbad = [echo in; result (a]; tcbad; tcbad", "", "missing \")\""},
        {"tcbad = [echo in; result [@(a]]; tcbad", "", "missing \"]\""},
        // a kept body sees the values of the moment, in macros and lookups
        {"tcv1 = 1; tcb = [result [x@tcv1]]; tcb; tcv1 = 2; tcb", "x2", ""},
        {"tcb = [result [@@tcv1 @(+ $tcv1 1)]]; tcb", "2 3", ""},
        {"tcb = [result $tcv1]; tcb; tcv1 = 5; tcb", "5", ""},
        // the same text is one kept text, wherever it runs from
        {"tcb = [result a]; tcb; tcb = [result b]; tcb", "b", ""},
        {"tcn = 0; loop i 3 [loop j 3 [tcn = (+ $tcn (* $i $j))]]; result $tcn", "9", ""},
        {"tcdown = [if (> $arg1 0) [tcdown (- $arg1 1)] [result bottom]]; tcdown 200", "bottom", ""},
        {"tcself = [tcself = [result new]; result old]; tcself", "old", ""},
        {"tcself", "new", ""},
        {"tcb = [tcnosuchyet]; tcb; tcnosuchyet = [result late]; tcb", "late", ""},
        {"tcv 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26; result $tcv1", "5", ""},
        // deeper than is kept
        {"tcb = [(+ 1 (+ 2 (+ 3 (+ 4 (+ 5 (+ 6 (+ 7 (+ 8 (+ 9 (+ 10 (+ 11 (+ 12 (+ 13 (+ 14 (+ 15 (+ 16 (+ 17 (+ 18 (+ 19 (+ 20 (+ 21 (+ 22 (+ 23 (+ 24 (+ 25 (+ 26 (+ 27 (+ 28 (+ 29 (+ 30 (+ 31 (+ 32 (+ 33 34)))))))))))))))))))))))))))))))))]; tcb", "595", ""},
    };
    // each case's console as the reader alone left it
    vector<char> con, readercon[sizeof(cases) / sizeof(cases[0])];
    // Pass 0 uses the reader alone and fills readercon. Passes 1 and 2 are compared with it, and
    // the last one meets texts that have already been run in the kept mode.
    loopk(3)
    {
        compilescripts = k ? 2 : 0;
        // An earlier pass leaves this alias defined. Without the removal its first call would find
        // it instead of reporting an unknown command, and the console would differ from pass 0.
        removealias("tcnosuchyet");
        for(const ScriptCase &c : scriptcases) EXPECT_STREQ(c.result, run(c.script)) << c.script << " " << k;
        checkoutputs();
        loopi(sizeof(cases) / sizeof(cases[0]))
        {
            clearconsole();
            EXPECT_STREQ(cases[i].result, run(cases[i].script)) << cases[i].script << " " << k;
            if(*cases[i].line) { EXPECT_STREQ(cases[i].line, lastline()) << cases[i].script << " " << k; }
            // The first pass writes the reference for this row, later passes write into the
            // scratch buffer.
            consoletext(k ? con : readercon[i]);
            if(k) { EXPECT_STREQ(readercon[i].getbuf(), con.getbuf()) << cases[i].script << " " << k; }
        }
        // The tcv row passes 26 words, but a statement holds 25 including the command itself, so
        // 24 arguments arrive. No later row of the pass writes to tcargs.
        EXPECT_EQ(24, tcargs[0]);
    }
    // Both calls of tcbad print before they fail, so the error comes only when the reader gets to
    // it. It ends that body but not the calling script, which goes on to the second call.
    EXPECT_STREQ("\f1in|missing \")\"|\f1in|missing \")\"", readercon[2].getbuf());
    // a kept lookup finds the ident the table holds now, after a removal and reuse of its node
    run("tcgone2 = [old]; tcb = [result $tcgone2]; tcb");
    // The kept body of tcb has already looked this alias up once. After the removal, the next new
    // ident may take over the node.
    removealias("tcgone2");
    run("tcreused2 = [new]");
    // A failed lookup gives the word itself. A body still holding the old node could read "new"
    // from the other alias here.
    EXPECT_STREQ("$tcgone2", run("tcb"));
    EXPECT_STREQ("unknown alias lookup: tcgone2", lastline());
    // Back to the setting that the other tests run with.
    compilescripts = 1;
}

// Element boundaries of a list, found the plain way: blanks, tabs, carriage
// returns and line feeds separate; a quote starts an element that runs to the
// next quote or line end.
static int splitlist(const char *s, const char **starts, int *lens, int maxelems)
{
    // Fills starts with pointers into s, without copying or terminating the elements, so s has to
    // outlive them and lens is needed to find their ends. It returns the number of elements found.
    int n = 0;
    for(const char *p = s;;)
    {
        while(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        // Stops at the end of the text or when the arrays are full. A full array gives maxelems
        // without any sign that more elements follow, so callers pass a limit above what their
        // texts can hold.
        if(!*p || n >= maxelems) return n;
        const char *b = p;
        if(*p == '"')
        {
            // The element starts after the quote and may be empty: the text "" x "" has three
            // elements, the first and last of length 0.
            b = ++p;
            while(*p && *p != '"' && *p != '\n') p++;
            starts[n] = b;
            lens[n++] = int(p - b);
            // Only a closing quote is consumed here, a line end is left to the separator loop. The
            // next element may follow the quote directly, so "a"b gives a and then b.
            if(*p == '"') p++;
        }
        else
        {
            while(*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
            // Quotes inside a plain word are ordinary characters: a"b c" splits into a"b and c".
            starts[n] = b;
            lens[n++] = int(p - b);
        }
    }
}

TEST(Script, LongListsIndexLikeThePlainReading)
{
    enum { MAXELEMS = 2000 };
    static const char alphabet[] = "abc  \t\n\r\"xyz01";
    static const char *starts[MAXELEMS];
    static int lens[MAXELEMS];
    // A fixed seed gives the same lists on every run, so a failure can be repeated.
    uint seed = 12345;
    loopi(300)
    {
        // mostly plain words, some with quotes placed anywhere
        vector<char> list;
        // The shift drops the low bits of the generator, which repeat after short periods. The
        // length comes out between 1 and 700, far below MAXELEMS.
        int len = 1 + int((seed = seed * 1103515245 + 12345) >> 8) % 700;
        // Every third list keeps its quotes. In the others they become the letter q, which leaves
        // plain words and separators.
        bool quotes = i % 3 == 0;
        loopj(len)
        {
            seed = seed * 1103515245 + 12345;
            char c = alphabet[(seed >> 8) % (sizeof(alphabet) - 1)];
            if(c == '"' && !quotes) c = 'q';
            list.add(c);
        }
        list.add('\0');
        int n = splitlist(list.getbuf(), starts, lens, MAXELEMS);
        EXPECT_EQ(n, listlen(list.getbuf())) << list.getbuf();
        alias("tclist", list.getbuf());
        // The step grows with the position: 1 up to 7, then 2, so it goes 7, 9, 11, 13, 15, 18.
        // Long lists are sampled while both ends of short ones are tried fully, including the
        // positions before the first element and past the last.
        for(int k = -1; k <= n + 1; k += 1 + k / 7)
        {
            // A negative position reads the first element, and one past the end reads as an empty
            // text.
            int want = clamp(k, 0, n);
            fixedstring expected;
            // The size given to copystring includes the terminator, hence the length plus one, and
            // 1 alone for an empty text.
            copystring(expected, want < n ? starts[want] : "", want < n ? lens[want] + 1 : 1);
            formatfixedstring(cmd)("at $tclist %d", k);
            EXPECT_STREQ(expected, run(cmd)) << k << " in " << list.getbuf();
        }
    }
}

// A list indexed again and again while it changes in place, keeping its
// length (so its text may well land where the old one was freed), reads as
// the plain reading of its current text every time.
TEST(Script, RepeatedIndexingFollowsTheListAsItChanges)
{
    // Traced: tcr starts as a. The first turn makes the list "b c a" and appends its element 1, c.
    // The second makes it "c a b" and appends element 2, b. An index left over from an earlier
    // text would pick other letters.
    EXPECT_STREQ("a c b", run("tcl = \"a b c\"; tcr = (at $tcl 0); loop j 2 [tcl = (concat (at $tcl 1) (at $tcl 2) (at $tcl 0)); tcr = (concat $tcr (at $tcl (+ $j 1)))]; result $tcr"));
    // Old and new value have the same length and only the letters differ, so a check by length
    // alone could not tell them apart.
    EXPECT_STREQ("y q", run("tcl = \"x y\"; tca = (at $tcl 1); tcl = \"p q\"; concat $tca (at $tcl 1)"));
    enum { MAXELEMS = 400 };
    static const char *starts[MAXELEMS];
    static int lens[MAXELEMS];
    static const char alphabet[] = "ab  \"\n";
    char list[301];
    uint seed = 777;
    loopi(300) list[i] = "abcd "[((seed = seed * 1103515245 + 12345) >> 8) % 5];
    list[300] = '\0';
    loopi(200)
    {
        // one byte changes; from round 100 on quotes may come and go too
        seed = seed * 1103515245 + 12345;
        // Position and character come from different bits of the seed. Until round 100 only a, b
        // and blank are chosen, later also the quote and the line feed. The text stays 300 bytes
        // long throughout.
        list[(seed >> 8) % 300] = alphabet[(seed >> 20) % (i < 100 ? 3 : sizeof(alphabet) - 1)];
        alias("tclist", list);
        int n = splitlist(list, starts, lens, MAXELEMS);
        fixedstring count;
        formatstring(count, "%d", n);
        EXPECT_STREQ(count, run("listlen $tclist")) << list;
        loopk(3)
        {
            // Gives positions from -1 to n, so both out of range cases occur. Each k takes its
            // position from other bits of the same seed.
            int pos = int((seed >> (8 * k)) % uint(n + 2)) - 1, want = clamp(pos, 0, n);
            fixedstring expected;
            copystring(expected, want < n ? starts[want] : "", want < n ? lens[want] + 1 : 1);
            formatfixedstring(cmd)("at $tclist %d", pos);
            EXPECT_STREQ(expected, run(cmd)) << pos << " in " << list;
        }
    }
}

// In kept texts at and listlen read a list straight from its alias and index
// it from the second read on: every element, count and error is the one the
// reader alone gives, also while the alias changes in place between reads.
TEST(Script, ListsIndexedInLoopsReadAsThePlainReading)
{
    static const char *lists[] = {
        "", "   ", "a", "a b c", "  lead  and\ttrail \n", "\"quoted elem\" b", "\"unterminated quote", "a \"line\nend\" c",
        "\"\" x \"\"", "[bracketed words] x", "a^\"b c^n", "x\"y\" z", "\"a [b c]\" (d e) @f", "\"\"\"\"", "a\r\nb",
    };
    // Enough for the longest list above, so splitlist never stops early here.
    enum { MAXELEMS = 16 };
    const char *starts[MAXELEMS];
    int lens[MAXELEMS];
    for(const char *list : lists) loopk(3)
    {
        // Each list is read in all three modes against the same plain reading.
        compilescripts = k;
        int n = splitlist(list, starts, lens, MAXELEMS);
        alias("tcel", list);
        // positions -1 to n + 1, three times round so a kept body reads the value directly and then from its index
        EXPECT_STREQ("", run("loop r 3 [loop j (+ (listlen $tcel) 3) [alias (concatword tcout $j) (at $tcel (- $j 1))]; tclen = (listlen $tcel)]"));
        EXPECT_EQ(n, atoi(getalias("tclen"))) << list << " " << k;
        loopi(n + 3)
        {
            // The script stores position j - 1 under the name tcout followed by j, so entry i
            // answers for position i - 1.
            int want = clamp(i - 1, 0, n);
            fixedstring expected, name;
            copystring(expected, want < n ? starts[want] : "", want < n ? lens[want] + 1 : 1);
            formatstring(name, "tcout%d", i);
            EXPECT_STREQ(expected, getalias(name)) << i - 1 << " in " << list << " " << k;
        }
    }
    // The rows index a list by its own elements or change it between two reads. For "2 0 1" the
    // inner read gives 2, 0, 1 and then an empty text that counts as 0, so the outer one gives 1,
    // 2, 0, 2. In the last row the list grows by one element each turn, from "a b" to "a b a b a",
    // and the count must follow to 5.
    static const struct { const char *script, *result; } cases[] = {
        {"loop r 3 [tcr = (at $tcnosuch 0)]; result $tcr", "$tcnosuch"},
        {"loop r 3 [tcr = (concat (listlen $tcstr) (at $tcstr 0) (at $tcint 0))]; result $tcr", "1 hello 5"},
        {"tcl = \"p q r\"; loop r 4 [tcr = (at $tcl (at $tcl (- $r 1)) ignored words)]; result $tcr", "p"},
        {"tcl = \"2 0 1\"; tcr = \"\"; loop r 4 [tcr = (concat $tcr (at $tcl (at $tcl $r)))]; result $tcr", " 1 2 0 2"},
        // the value changes in place, by a definition no longer than it, the loop counter, a reused argument text
        {"tcl = \"a b c\"; tcr = \"\"; loop r 3 [tcr = (concat $tcr (at $tcl $r)); tcl = \"x y z\"]; result $tcr", " a y z"},
        {"tcl = \"a b c\"; tcr = \"\"; loop r 4 [tcr = (concat $tcr (listlen $tcl)); tcl = \"x y\"]; result $tcr", " 3 2 2 2"},
        {"tcr = \"\"; loop r 12 [tcr = (concat $tcr (at $r 0) (listlen $r))]; result $tcr", " 0 1 1 1 2 1 3 1 4 1 5 1 6 1 7 1 8 1 9 1 10 1 11 1"},
        {"tcf = [at $arg1 1]; tcr = \"\"; loop r 4 [tcr = (concat $tcr (tcf (concat x $r)))]; result $tcr", " 0 1 2 3"},
        {"tcl = \"a b\"; tcr = \"\"; loop r 3 [push tcl \"c d\"; tcr = (concat $tcr (at $tcl 1)); pop tcl; tcr = (concat $tcr (at $tcl 1))]; result $tcr", " d b d b d b"},
        {"tcl = \"a b\"; tcr = \"\"; loop r 3 [tcl = (concat $tcl (at $tcl $r)); tcr = (listlen $tcl)]; concat $tcr $tcl", "5 a b a b a"},
    };
    vector<char> con, readercon;
    for(const auto &c : cases) loopk(3)
    {
        compilescripts = k;
        clearconsole();
        EXPECT_STREQ(c.result, run(c.script)) << c.script << " " << k;
        // Pass 0 leaves the reader's console as the reference for the two passes after it.
        consoletext(k ? con : readercon);
        if(k) { EXPECT_STREQ(readercon.getbuf(), con.getbuf()) << c.script << " " << k; }
    }
    // a map's alias given back takes a new empty text, likely where the old one was
    compilescripts = 2;
    // Defining the alias in this mode marks it as taken by the map, so resetvar has something to
    // give back.
    overrideidents = true;
    run("tcmapl = \"a b\"");
    overrideidents = false;
    // The body runs three times because the list is indexed only from the second read on.
    EXPECT_STREQ("2", run("tcb = [listlen $tcmapl]; tcb; tcb; tcb"));
    // The alias still exists but is empty now. An index kept from the old text would still count
    // 2.
    EXPECT_STREQ("0", run("resetvar tcmapl; tcb"));
    compilescripts = 1;
}

// A whole value gets ".0", others are printed with up to seven significant digits. That is why
// 1234567.8 in the recorded outputs reads "1234568" without a decimal: it is not whole, but its
// fraction falls outside those digits.
TEST(Script, FloatsFormatOneDecimalWhenIntegral)
{
    EXPECT_STREQ("3.0", floatstr(3));
    EXPECT_STREQ("0.5", floatstr(0.5f));
    EXPECT_STREQ("2.5", floatstr(2.5f));
    EXPECT_STREQ("-1.0", floatstr(-1));
    EXPECT_STREQ("0.1", floatstr(0.1f));
    // Floats of this size are 8 apart, so 123456789 is stored as its nearest neighbour 123456792.
    EXPECT_STREQ("123456792.0", floatstr(123456789.0f));
}

TEST(Script, ErrorsGoToTheConsole)
{
    // A failed lookup or unknown command gives the word itself as the result, while an unclosed
    // bracket gives none. The row with 100%s shows that a message is printed as text and not used
    // as a format.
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
        // The expected lines all differ, so a script that printed nothing would fail on the line
        // left by the row before.
        EXPECT_STREQ(c.line, lastline()) << c.script;
    }
    run("error oops");
    // The type tells errors from ordinary output, which the text alone does not show.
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
    // Values carry over from row to row: 5000 is clamped to 1000 with a message, and the next row
    // prints the 1000. Only the console is checked here, not the results.
    for(auto &c : cases)
    {
        run(c.script);
        EXPECT_STREQ(c.line, lastline()) << c.script;
    }
    // Set again because the out of range row above has changed it. The three bytes combine as 255
    // * 65536 + 128 * 256 + 0 = 16744448, or 0xFF8000.
    run("tchex 255 128 0");
    EXPECT_EQ(0xFF8000, tchex);
    EXPECT_STREQ("16744448", run("result $tchex"));
    // The integer getter gives 0 for a float variable, although tcfloat holds 2.25 at this point.
    EXPECT_EQ(0, getvar("tcfloat"));
    EXPECT_EQ(1000, getvarmax("tcint"));
    // from code: silent clamping, or none at all
    setvar("tcint", 5000);
    EXPECT_EQ(1000, tcint);
    // The last argument turns clamping off, so the value may leave the declared range and stays at
    // 5000 until it is reset below.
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
    // The missing second word must overwrite whatever an earlier command left in the array.
    EXPECT_EQ(0, tcargs[1]);
    run("tcsfc word 1.5 x y z");
    EXPECT_STREQ("word|word 1.5 x y z", tctext);
    EXPECT_EQ(15, tcargs[0]);
    // Without words both texts are empty, which leaves only the separator.
    run("tcsfc");
    EXPECT_STREQ("|", tctext);
    run("tcv a b c");
    EXPECT_EQ(3, tcargs[0]);
    EXPECT_STREQ("c", tctext);
    // a statement of 30 words runs with its first 25
    run("tcv 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29; tcs = after");
    // The command word takes one of the 25 places, so 24 arguments remain and the last is "24".
    EXPECT_EQ(24, tcargs[0]);
    EXPECT_STREQ("24", tctext);
    // The surplus words are dropped without being run, and the statement after the semicolon still
    // executes.
    EXPECT_STREQ("after", getalias("tcs"));
}

TEST(Script, AliasesRunToTheEndWhenRedefinedWhileRunning)
{
    run("tcself = [tcself = [result new]; result old]");
    // The alias replaces its own text while that text is running, so the old text has to stay
    // valid until its last statement is done. Only the next call sees the new one.
    EXPECT_STREQ("old", run("tcself"));
    EXPECT_STREQ("new", run("tcself"));
    // arguments beyond those given keep the caller's values
    run("tcrec = [if (= $arg1 0) [result $arg2] [tcrec (- $arg1 1)]]");
    // Each inner call passes one argument, so the second keeps the value "keep" from the outermost
    // call until the count reaches 0.
    EXPECT_STREQ("keep", run("tcrec 3 keep"));
}

TEST(Script, OverrideModeIsUndoneOnMapChange)
{
    // Assigned directly, so the check further down shows that the refused script left it
    // unchanged.
    tcpersist = 3;
    overrideidents = true;
    run("tcpersist 7");
    EXPECT_STREQ("cannot override persistent variable tcpersist", lastline());
    run("tcmap 5; tcmapstr map; tcmapalias = [from map]");
    overrideidents = false;
    EXPECT_EQ(3, tcpersist);
    EXPECT_EQ(5, tcmap);
    // Even this change outside override mode does not survive clearoverrides, since the variable
    // belongs to the map.
    run("tcmap 8");
    EXPECT_EQ(8, tcmap);
    ident *a = getident("tcmapalias");
    ASSERT_TRUE(a);
    // INT_MAX is the value of an ident that the map has not taken, so any other value marks this
    // alias as overridden.
    EXPECT_NE(INT_MAX, a->override);
    clearoverrides();
    EXPECT_EQ(1, tcmap);
    EXPECT_STREQ("orig", tcmapstr);
    EXPECT_STREQ("", getalias("tcmapalias"));
    // Clearing empties the alias but leaves it in the table, so lookups of it still succeed.
    EXPECT_TRUE(identexists("tcmapalias"));
    // resetvar restores one variable
    overrideidents = true;
    run("tcmap 4");
    overrideidents = false;
    run("resetvar tcmap");
    EXPECT_EQ(1, tcmap);
}

// Runs a script as a map's configuration does, in override mode.
static void runformap(const char *script)
{
    // Has to be switched off again after the script, otherwise later user scripts would count as
    // the map's.
    overrideidents = true;
    run(script);
    overrideidents = false;
}

// A map change gives back what the map took, however often the user and a map
// configuration traded an ident, and never touches an alias the table let go of.
TEST(Script, OverridesAreUndoneAfterManyTrades)
{
    // Starts with nothing overridden, so that only the trades made below are undone later.
    clearoverrides();
    // the user's aliases here stay out of the saved configuration
    persistidents = false;
    run("tctraded 5; tctrade = user");
    loopi(4000)
    {
        // The map takes both idents in each round and the user then sets them again, which ends
        // the map's hold. The bookkeeping must cope with thousands of such turns.
        runformap("tctraded 9; tctrade = map");
        // The remainder keeps the number between 0 and 499, inside the variable's range, so no
        // clamping disturbs the final comparison.
        formatfixedstring(user)("tctraded %d; tctrade = user%d", i % 500, i);
        run(user);
    }
    runformap("tctraded 7; tcmap 6; tcgone = [map]");
    // the node of a removed alias is reset and may be taken by the next new ident
    ASSERT_TRUE(getident("tcgone"));
    // The alias goes away while it still counts as overridden, so the undo below must not reach it
    // through a stale entry.
    removealias("tcgone");
    runformap("tcreused = [map]");
    clearoverrides();
    // The user's last value from round 3999 is 499. It comes back in place of the map's 7, and the
    // default 5 plays no part.
    EXPECT_EQ(3999 % 500, tctraded);
    EXPECT_EQ(1, tcmap);
    EXPECT_STREQ("user3999", getalias("tctrade"));
    EXPECT_STREQ("", getalias("tcreused"));
    EXPECT_FALSE(identexists("tcgone"));
    // the list starts empty again: a later map change restores only what the next map took
    runformap("tctraded 8");
    run("tctraded 4");
    clearoverrides();
    // The user set 4 after the map's 8, so nothing is left to undo and the 4 stays.
    EXPECT_EQ(4, tctraded);
    persistidents = true;
}

TEST(Script, DeepNestingEndsWithAnError)
{
    run("tcdeep = [tcdeep]");
    // The error ends the whole script and not just the innermost call, as the statement after it
    // gives no result.
    EXPECT_STREQ("", run("tcdeep; result after"));
    EXPECT_TRUE(strstr(lastline(), "nested deeper")) << lastline();
    // the next script runs normally
    EXPECT_STREQ("ok", run("result ok"));
    // deep but finite recursion still works
    run("tcdown = [if (> $arg1 0) [tcdown (- $arg1 1)] [result bottom]]");
    EXPECT_STREQ("bottom", run("tcdown 1000"));
    vector<char> nest;
    // None of these brackets is closed. The result does not matter, the interpreter only has to
    // return and run the next script normally.
    loopi(100000) nest.add('(');
    nest.add('\0');
    run(nest.getbuf());
    EXPECT_STREQ("ok", run("result ok"));
    nest.setsize(0);
    // Mixes blocks, substitutions and calls, so the depth is built up through more than one kind
    // of nesting.
    loopi(100000) nest.put("[@(", 3);
    nest.add('\0');
    run(nest.getbuf());
    EXPECT_STREQ("ok", run("result ok"));
}

// Each level once copied the rest of the text: 4000 levels of a 100 KB script
// held 400 MB, and blocks run inside blocks did the same.
TEST(Script, DeepNestingNeedsMemoryInProportionToTheText)
{
#if defined(__SANITIZE_ADDRESS__)
    // freed buffers stay resident in the sanitizer's quarantine
    enum { LIMITKB = 128 << 10 };
#else
    // Counted in kB like the figures from statuskb, so this is 32 MB.
    enum { LIMITKB = 32 << 10 };
#endif
    // a value that doubles stops at a statement of the limit's size (16 MB for a short script),
    // which the value, its copy and their growing buffers take a few times over
    enum { DOUBLEDKB = 6 * LIMITKB };
    // The script is open repeated levels times, then inner, then close repeated levels times. With
    // 0 levels only inner is run. Each case must both end with its error and stay within its
    // memory limit.
    struct { const char *open, *inner, *close; int levels; const char *error; long limitkb; } cases[] = {
        {"(", "result x", ")", 50000, "nested deeper", LIMITKB},
        {"if 1 [", "result x", "]", 20000, "nested too deeply", LIMITKB},
        // doubled by substitution, by a result, and by recursion that redefines the running alias
        {"", "tcd = a; loop i 40 [tcd = [@tcd@tcd]]", "", 0, "nested too deeply", DOUBLEDKB},
        {"", "tcd = a; loop i 40 [tcd = (concatword $tcd $tcd)]", "", 0, "nested too deeply", DOUBLEDKB},
        {"", "tcd = [tcd = [@tcd @tcd]; tcd]; tcd", "", 0, "nested too deeply", DOUBLEDKB},
    };
    for(auto &c : cases)
    {
        // A process's peak memory never goes down, so one case would hide the growth of the next.
        // A child for each case gives separate figures and also confines a crash.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if(pid == 0)
        {
            vector<char> nest;
            loopi(c.levels) nest.put(c.open, int(strlen(c.open)));
            nest.put(c.inner, int(strlen(c.inner)));
            loopi(c.levels) nest.put(c.close, int(strlen(c.close)));
            nest.add('\0');
            // Read after the script text is built, so the text itself is not counted as growth.
            long before = statuskb("VmHWM");
            delete[] executeret(nest.getbuf());
            long grown = statuskb("VmHWM") - before;
            bool limited = strstr(lastline(), c.error) != NULL;
            fprintf(stderr, "%s: peak grew by %ld kB for %d kB of text\n", c.open, grown, nest.length() >> 10);
            // Leaves at once, without running the exit handlers inherited from the test program.
            // Status 1 means that memory could not be read or grew too much, 2 that the expected
            // error is missing, 0 that both checks held.
            _exit(before < 0 || grown > c.limitkb ? 1 : limited ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // Fails when a signal ended the child, as a stack overflow would, because there is then no
        // exit status to read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status)) << c.open << " 1: memory grew too much, 2: no limit applied";
    }
    // large values are data, not nesting: they pass through nested scripts
    EXPECT_STREQ("8388608", run("tcbig = x; loop i 23 [tcbig = (concatword $tcbig $tcbig)]; if 1 [if 1 [strlen $tcbig]]"));
    // 23 doublings of one character give 2 to the power 23, or 8388608. Here the value is
    // substituted into the text of the inner block, so the script itself becomes that large and
    // must still run.
    EXPECT_STREQ("8388608", run("if 1 [if 1 [strlen [@@tcbig]]]"));
    // Drops the 8 MB value so that it does not stay in the table for the remaining tests.
    alias("tcbig", "");
}

TEST(Script, SleepFollowsGameTimeAndSurvivesClearing)
{
    // With false the whole queue is emptied, so commands left by other tests cannot run here.
    clearsleep(false);
    // The test sets the game clock itself. Sleeps are timed from this value, and checksleep is
    // then given the later times directly.
    lastmillis = 1000;
    run("tcslept = 0; sleep 0 [tcslept = (+ $tcslept 1)]; sleep 50 [tcslept = (+ $tcslept 10)]");
    // A sleep of 0 still waits for the clock to move: nothing runs at 1000, and the first command
    // runs at 1001.
    checksleep(1000);
    EXPECT_STREQ("0", getalias("tcslept"));
    checksleep(1001);
    EXPECT_STREQ("1", getalias("tcslept"));
    // The second command is due exactly at 1000 + 50 and adds 10 to the 1 already there.
    checksleep(1050);
    EXPECT_STREQ("11", getalias("tcslept"));
    // a sleeping command that clears the queue must not leave the walk past its end
    run("sleep 1 [clearsleep]; sleep 1 [tcslept = late]; sleep 1 [tcslept = later]");
    checksleep(2000);
    // All three commands were due, but the first one emptied the queue, so neither of the others
    // may run.
    EXPECT_STREQ("11", getalias("tcslept"));
    // override-mode sleeps are dropped on a map change
    overrideidents = true;
    run("sleep 1 [tcslept = map]");
    overrideidents = false;
    run("sleep 1 [tcslept = user]");
    // With true only the commands queued in override mode are dropped, and the user's own one
    // stays due.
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
        // Stops the test before an out of range value could be used as an index into seen.
        ASSERT_TRUE(v >= 0 && v < 10) << v;
        seen[v] = true;
    }
    // Each of the ten values should turn up in 1000 draws. The chance that an even generator
    // misses one is about 10 times 0.9 to the power 1000, which is practically zero.
    loopi(10) EXPECT_TRUE(seen[i]) << i;
    loopi(100)
    {
        // The second argument is the lowest value and is included, while the first is excluded, so
        // results run from -3 to 6.
        int v = execute("rnd 7 -3");
        ASSERT_TRUE(v >= -3 && v < 7) << v;
    }
}
