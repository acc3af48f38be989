// Text layout against widths summed by hand for a font of known glyphs.
#include <gtest/gtest.h>
#include "engine.h"

namespace {

// Glyph widths: '!' is 4 wide and every later character 4 + (code % 5),
// 10-unit spaces and 20-unit lines.
font *testfont()
{
    font *f = newfont("layouttest", NULL, 10, 20, 0, 0, 0, 0);
    for(int c = 33; c < 127; c++)
    {
        font::charinfo &ci = f->chars.add();
        ci.x = short(c); ci.y = 0; ci.w = short(4 + c % 5); ci.h = 20;
    }
    curfont = f;
    return f;
}

int glyphw(char c) { return 4 + uchar(c) % 5; }

// Width of a run of glyphs without wrapping, as the layout advances.
int runwidth(const char *s) { int w = 0; for(; *s; s++) w += glyphw(*s) + 1; return w; }

TEST(TextLayout, TabsSpacesAndEscapes)
{
    testfont();
    struct { const char *text; int width; } cases[] = {
        { "", 0 },
        { "\t", 40 },
        { "\t\t", 80 },
        { "ab\t", 40 },
        { " ", 10 },
        { "a\fbc", runwidth("ac") },  // the form feed and b are a colour escape
        { "ab\f", runwidth("ab") },   // a form feed at the end adds nothing
        { "a\x01z", runwidth("az") }, // characters outside the font take no room
        { "ab\ncde", runwidth("cde") },
    };
    for(auto &c : cases)
    {
        int w, h;
        text_bounds(c.text, w, h, -1);
        EXPECT_EQ(c.width, w) << c.text;
        EXPECT_EQ(c.width, text_width(c.text)) << c.text;
    }
    int w, h;
    text_bounds("", w, h, -1);
    EXPECT_EQ(20, h);
    text_bounds("a\nb\nc", w, h, -1);
    EXPECT_EQ(60, h);
}

// The same glyphs in a font script that starts at the space with a record
// 6 wide, while the declared character width stays 10.
font *spacedfont()
{
    fixedstring cmds;
    copystring(cmds, "font spacedtest x 10 20 0 0 0 0; fontoffset \" \"; fontchar 0 0 6 0");
    execute(cmds);
    for(int c = 33; c < 127; c++)
    {
        formatstring(cmds, "fontchar %d 0 %d 0", c, glyphw(char(c)));
        execute(cmds);
    }
    return setfont("spacedtest") ? curfont : NULL;
}

TEST(TextLayout, ASpaceAdvancesByItsOwnRecord)
{
    ASSERT_TRUE(spacedfont());
    EXPECT_EQ(6, text_width("a b") - text_width("ab"));
    EXPECT_EQ(12, text_width("  "));
    // tab stops keep the declared width
    EXPECT_EQ(40, text_width("\t"));
    EXPECT_EQ(40, text_width("a b\t"));
    // a space ends a word: "aa bb" breaks before the second word
    const int limit = runwidth("aa") + 6 + runwidth("b");
    int w, h, cx, cy;
    text_bounds("aa bb", w, h, limit);
    EXPECT_EQ(40, h);
    text_pos("aa bb", 3, cx, cy, limit);
    EXPECT_EQ(0, cx);
    EXPECT_EQ(20, cy);
    // and points map to it over its own width only
    EXPECT_EQ(1, text_visible("a b", runwidth("a") + 6, 5, -1));
    EXPECT_EQ(2, text_visible("a b", runwidth("a") + 7, 5, -1));
}

TEST(TextLayout, WrapsWordsAtTheWidth)
{
    testfont();
    int w, h;
    // the first word starts on the first line even when it is wider than the
    // line; the measured pieces that follow it break
    int cx, cy;
    text_pos("abcdefghij", 1, cx, cy, 20);
    EXPECT_EQ(runwidth("a"), cx);
    EXPECT_EQ(0, cy);
    text_pos("abcdefghij", 2, cx, cy, 20);
    EXPECT_EQ(0, cx);
    EXPECT_EQ(20, cy);

    // "aa bb": the second word does not fit after the first and moves down
    int limit = runwidth("aa") + 10 + 5;
    text_bounds("aa bb", w, h, limit);
    EXPECT_EQ(40, h);
    text_pos("aa bb", 3, cx, cy, limit);
    EXPECT_EQ(0, cx);
    EXPECT_EQ(20, cy);
    text_pos("aa bb", 2, cx, cy, limit);
    EXPECT_EQ(runwidth("aa"), cx);
    EXPECT_EQ(0, cy);
    // past the end: after the last character
    text_pos("aa bb", 99, cx, cy, limit);
    EXPECT_EQ(runwidth("bb"), cx);
    EXPECT_EQ(20, cy);
}

TEST(TextLayout, LongWordsAreMeasuredInPieces)
{
    testfont();
    // 20 glyphs: only 18 are measured at once, so the last two are measured
    // as a word of their own and break onto the next line
    fixedstring word;
    loopi(20) word[i] = 'a';
    word[20] = '\0';
    int a = glyphw('a') + 1, w, h;
    text_bounds(word, w, h, 19 * a);
    EXPECT_EQ(40, h);
    fixedstring text;
    formatstring(text, "a %s", word);
    text_bounds(text, w, h, 19 * a);
    EXPECT_EQ(60, h); // "a", then 18 a's, then the 2 left over
}

TEST(TextLayout, HitTestingMapsPointsToIndices)
{
    testfont();
    const char *s = "ab\ncd";
    EXPECT_EQ(0, text_visible("", 5, 5, -1));
    EXPECT_EQ(0, text_visible(s, 1, 5, -1));
    EXPECT_EQ(1, text_visible(s, glyphw('a') + 2, 5, -1));
    EXPECT_EQ(2, text_visible(s, 500, 5, -1)); // right of the first line: its newline
    EXPECT_EQ(3, text_visible(s, 1, 25, -1));
    EXPECT_EQ(5, text_visible(s, 500, 25, -1)); // past the end
}

TEST(TextLayout, FontStackAndLookup)
{
    font *f = testfont();
    EXPECT_FALSE(setfont("no such font"));
    EXPECT_EQ(f, curfont);
    pushfont();
    font *other = newfont("layouttest2", NULL, 5, 5, 0, 0, 0, 0);
    EXPECT_TRUE(setfont("layouttest2"));
    EXPECT_EQ(other, curfont);
    EXPECT_TRUE(popfont());
    EXPECT_EQ(f, curfont);
    EXPECT_FALSE(popfont());
}

TEST(TextLayout, ScriptsCannotDefineSizelessFontsOrHugeTabs)
{
    testfont();
    // a height of 0 would divide every layout by zero
    execute("font sizeless x 0 10 0 0 0 0; font flat x 10 0 0 0 0 0");
    EXPECT_FALSE(setfont("sizeless"));
    EXPECT_FALSE(setfont("flat"));
    char *r = executeret("tabify x 2000000000");
    ASSERT_TRUE(r);
    EXPECT_LE(strlen(r), size_t(MAXSTRLEN + 1));
    delete[] r;
}

TEST(TextLayout, TextResolutionKeepsAspect)
{
    struct { int w, h, ew, eh; } cases[] = {
        { 800, 400, 960, 480 }, { 320, 240, 640, 480 }, { 1024, 768, 1024, 768 }, { 640, 960, 640, 960 }, { 400, 800, 640, 1280 },
    };
    for(auto &c : cases)
    {
        int w = c.w, h = c.h;
        gettextres(w, h);
        EXPECT_EQ(c.ew, w) << c.w << "x" << c.h;
        EXPECT_EQ(c.eh, h) << c.w << "x" << c.h;
    }
}

} // namespace
