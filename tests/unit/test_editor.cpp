// Text editors, their pool and the text commands scripts drive them with.
#include "scratchdir.h"
#include "engine.h"
#include "3dgui.h"

namespace {

// Each editor leaves the pool before it is deleted, so the loop ends with the pool empty and no
// pointer to a freed editor in it.
void droppool() { while(!editors.empty()) delete editors.pop(); }

// The pool is global, so it is emptied before and after each test; an editor left over would
// change the textlist order and the focus that the tests check. Editors from make() are deleted by
// the test that made them, while those from useeditor() are left to the pool.
struct Editor : ScratchDirTest
{
    void SetUp() override { ScratchDirTest::SetUp(); droppool(); }
    void TearDown() override { droppool(); ScratchDirTest::TearDown(); }
};

// clear(NULL) leaves no line at all, so the editor holds exactly the lines given here. The cursor
// and the limits are left for the test to set.
editor *make(std::initializer_list<const char *> text)
{
    editor *e = new editor("t", EDITORLIFE_FOREVER, NULL);
    e->clear(NULL);
    for(const char *l : text) e->lines.add().set(l);
    return e;
}

void expectlines(editor *e, std::initializer_list<const char *> want)
{
    // A wrong count returns from this helper before a missing line is indexed, but the calling
    // test goes on.
    ASSERT_EQ(int(want.size()), e->lines.length());
    int i = 0;
    for(const char *l : want) { EXPECT_STREQ(l, e->lines[i].text) << "line " << i; EXPECT_EQ(int(strlen(l)), e->lines[i].len); i++; }
}

// types at the end of the text, as a user would after clicking there
void typeend(editor *e, std::initializer_list<const char *> text)
{
    // Relies on insert() clamping positions past the end. The first string continues the last
    // line, so a leading "" is what starts a new one: { "", "more" } after "some text" gives two
    // lines.
    e->cx = e->cy = INT_MAX;
    bool first = true;
    for(const char *l : text) { if(!first) e->insert('\n'); e->insert(l); first = false; }
}

// The result lies in one static buffer that the next call overwrites, so compare it before running
// another script. A command without a result reads as "".
const char *run(const char *script)
{
    static fixedstring out;
    char *r = executeret(script);
    copystring(out, r ? r : "");
    delete[] r;
    return out;
}

// The mark (mx, my) and the cursor (cx, cy) bound the selection in either order; endx and endy are
// where the cursor must be after the deletion.
struct DelCase { int mx, my, cx, cy; std::initializer_list<const char *> after; int endx, endy; };

TEST_F(Editor, DeletesSelections)
{
    const DelCase cases[] = {
        { 0, 0, 3, 0, { "def", "ghi" }, 0, 0 },                    // part of a line
        { 0, 0, 6, 0, { "ghi" }, 0, 0 },                           // the whole line goes
        { 4, 0, 1, 0, { "aef", "ghi" }, 1, 0 },                   // cursor before the mark
        { 3, 0, 1, 1, { "abc", "hi" }, 3, 0 },                     // the parts stay two lines
        { 0, 0, 3, 1, { "" }, 0, 0 },                              // everything: one empty line
        { INT_MAX, INT_MAX, 0, 0, { "" }, 0, 0 },                  // positions past the end clamp
    };
    for(const DelCase &c : cases)
    {
        editor *e = make({ "abcdef", "ghi" });
        e->mx = c.mx; e->my = c.my; e->cx = c.cx; e->cy = c.cy;
        EXPECT_TRUE(e->del());
        expectlines(e, c.after);
        // A negative mx means that no mark is set.
        EXPECT_EQ(c.endx, e->cx); EXPECT_EQ(c.endy, e->cy); EXPECT_LT(e->mx, 0);
        delete e;
    }
    // from the middle of line 2 to the middle of line 4
    editor *e = make({ "one", "two-head", "three", "four-tail", "five" });
    // "two-head" keeps its first 3 characters and "four-tail" loses its first 5, leaving "two" and
    // "tail"; "three" between them goes entirely.
    e->mx = 3; e->my = 1; e->cx = 5; e->cy = 3;
    e->del();
    expectlines(e, { "one", "two", "tail", "five" });
    EXPECT_EQ(3, e->cx); EXPECT_EQ(1, e->cy);
    // no selection: nothing deleted, the mark goes
    e->mx = e->cx; e->my = e->cy;
    // A mark at the cursor selects nothing, so del() returns false, yet it still clears the mark.
    EXPECT_FALSE(e->del());
    EXPECT_LT(e->mx, 0);
    delete e;
}

TEST_F(Editor, TypingKeepsLimitsAndBytes)
{
    editor *e = make({ "abcde" });
    // The limit works on the cursor's column: typing at column 5 is dropped, while typing at
    // column 2 is accepted even though the line grows to six characters.
    e->maxx = 5;
    e->cx = 5;
    e->insert('x');
    expectlines(e, { "abcde" });
    e->cx = 2;
    e->insert('x');
    expectlines(e, { "abxcde" });
    delete e;

    // user text is never a format, also when the line grows past its first buffer
    e = make({ "" });
    // Collects 200 times 6 bytes; the terminator added afterwards makes the buffer usable as a C
    // string.
    vector<char> want;
    loopi(200) { e->insert("%s%n%x"); want.put("%s%n%x", 6); }
    want.add('\0');
    expectlines(e, { want.getbuf() });

    // a newline splits the line; in a single-line editor it only cuts
    e->clear("headtail");
    e->cx = 4;
    e->insert('\n');
    expectlines(e, { "head", "tail" });
    EXPECT_EQ(1, e->cy); EXPECT_EQ(0, e->cx);
    e->maxy = 1;
    e->clear("headtail");
    e->cx = 4;
    e->insert('\n');
    expectlines(e, { "head" });
    // typing replaces the selection
    e->clear("hello");
    e->mx = 0; e->my = 0; e->cx = 5;
    e->insert('j');
    expectlines(e, { "j" });
    delete e;
}

TEST_F(Editor, ClearsToOneLineOrNone)
{
    editor *e = make({ "a", "b" });
    e->cx = 1; e->cy = 1;
    e->clear("");
    expectlines(e, { "" });
    EXPECT_EQ(0, e->cx); EXPECT_EQ(0, e->cy);
    e->clear(NULL);
    EXPECT_EQ(0, e->lines.length());
    // currentline() adds an empty line when there is none, so its result can be used even after
    // clear(NULL).
    EXPECT_STREQ("", e->currentline().text);
    EXPECT_EQ(1, e->lines.length());
    delete e;
}

// A limit of -1 means no limit; maxx cuts the length of each line and maxy the number of lines.
struct LoadCase { const char *file; int maxx, maxy; std::initializer_list<const char *> lines; };

TEST_F(Editor, LoadsFilesWithinLimits)
{
    ASSERT_EQ(0, system("printf 'line %d is long\\n' 0 1 2 3 4 5 6 7 8 9 > ten.txt"));
    ASSERT_EQ(0, system("printf 'first\\nno newline at the end' > open.txt"));
    ASSERT_EQ(0, system("printf '' > empty.txt"));
    // a line longer than the read buffer, cut by maxx
    ASSERT_EQ(0, system("head -c 1000 /dev/zero | tr '\\0' y > long.txt && printf '\\nnext\\n' >> long.txt"));
    const LoadCase cases[] = {
        { "ten.txt", -1, 1, { "line 0 is long" } },
        { "ten.txt", 8, 3, { "line 0 i", "line 1 i", "line 2 i" } },
        { "open.txt", -1, -1, { "first", "no newline at the end" } },
        { "open.txt", 4, -1, { "firs", "no n" } },
        { "empty.txt", -1, -1, { "" } },
        { "missing.txt", -1, -1, { "" } },
        { "long.txt", 300, -1, { "", "next" } },
    };
    for(const LoadCase &c : cases)
    {
        // The old line shows that loading replaces the text, also when the file is empty or
        // missing: both leave one empty line.
        editor *e = make({ "old" });
        e->maxx = c.maxx; e->maxy = c.maxy;
        e->setfile(c.file);
        e->load();
        // The table's first line for this file is not compared; only its length is. The rest of
        // the 1000 characters must be skipped, or it would show up as further lines before "next".
        if(!strcmp(c.file, "long.txt"))
        {
            ASSERT_EQ(2, e->lines.length());
            EXPECT_EQ(300, e->lines[0].len);
            EXPECT_STREQ("next", e->lines[1].text);
        }
        else expectlines(e, c.lines);
        EXPECT_STREQ(c.file, e->filename);
        delete e;
    }
}

TEST_F(Editor, PoolFocusesAndDropsByLifetime)
{
    // The last editor in the pool has the focus. "b" is used without focus and goes to the front,
    // which gives "b, a, c".
    editor *a = useeditor("a", EDITORLIFE_FIELD, true, "x");
    useeditor("b", EDITORLIFE_USED, false, "y");
    editor *c = useeditor("c", EDITORLIFE_FOREVER, true);
    EXPECT_STREQ("b, a, c", run("textlist"));
    a->cx = 1;
    // Asking for an existing name returns the same editor with its text, lifetime and cursor
    // untouched; only the focus moves.
    EXPECT_EQ(a, useeditor("a", EDITORLIFE_FOREVER, true, "other"));
    EXPECT_STREQ("b, c, a", run("textlist"));
    expectlines(a, { "x" });
    EXPECT_EQ(EDITORLIFE_FIELD, a->mode);
    EXPECT_EQ(1, a->cx);
    EXPECT_EQ(a, focusededitor());
    // a frame that uses only "b" keeps it and the forever editor
    editorsframestart();
    // "a" is not used in this frame and is dropped at its end, so its pointer must not be used
    // below. The focus falls to "c", now last.
    useeditor("b", EDITORLIFE_USED, false);
    editorsframeend();
    EXPECT_STREQ("b, c", run("textlist"));
    EXPECT_EQ(c, focusededitor());
    run("textprev");
    EXPECT_STREQ("c, b", run("textlist"));
}

TEST_F(Editor, TextCommandsFocusModeAndMark)
{
    EXPECT_STREQ("", run("textshow"));
    run("textfocus foo 0");
    EXPECT_STREQ("foo", run("textfocus"));
    // An argument of 0 only asks for the mode. Mode 3 outlasts a frame in which the editor is not
    // used; mode 2, set below, does not.
    EXPECT_STREQ("3", run("textmode 0"));
    editorsframestart(); editorsframeend();
    EXPECT_STREQ("foo", run("textlist"));
    run("textmode 2");
    editorsframestart(); editorsframeend();
    EXPECT_STREQ("", run("textlist"));

    run("textfocus bar");
    // textmark answers 1 with a selection and 2 without; given 1 it sets the mark at the cursor,
    // given 2 it removes it.
    EXPECT_STREQ("2", run("textmark 0"));
    editor *e = focusededitor();
    e->clear("some text");
    typeend(e, { "", "more" });
    EXPECT_STREQ("some text\nmore", run("textshow"));
    EXPECT_STREQ("more", run("textcurrentline"));
    run("textselectall");
    EXPECT_STREQ("1", run("textmark 0"));
    run("textclear");
    EXPECT_STREQ("2", run("textmark 0"));
    e->insert("abc");
    e->cx = 1;
    run("textmark 1");
    e->cx = 3;
    EXPECT_STREQ("1", run("textmark 0"));
    run("textmark 2");
    EXPECT_STREQ("2", run("textmark 0"));
}

TEST_F(Editor, CopiesAndPastes)
{
    editor *e = useeditor("src", EDITORLIFE_FOREVER, true, "alpha");
    typeend(e, { "", "beta", "gamma" });
    // no selection: the paste buffer holds one empty line and pasting adds nothing
    run("textcopy");
    // The paste buffer is itself an editor in the pool, put at the front so that copying does not
    // take the focus from the source.
    editor *pb = editors[0];
    EXPECT_STREQ("#pastebuffer", pb->name);
    expectlines(pb, { "" });
    run("textpaste");
    expectlines(e, { "alpha", "beta", "gamma" });

    // two whole lines into a single-line field: only the first
    e->cx = 0; e->cy = 0; e->mark(true); e->cx = 4; e->cy = 1;
    run("textcopy");
    expectlines(pb, { "alpha", "beta" });
    editor *f = useeditor("field", EDITORLIFE_FOREVER, true, "[]");
    // Pasting starts at column 1, and four characters bring the cursor to the limit of 5, so the
    // last "a" of "alpha" is dropped and "]" stays behind the text.
    f->maxy = 1; f->maxx = 5; f->cx = 1;
    run("textpaste");
    expectlines(f, { "[alph]" });
    EXPECT_EQ(5, f->cx);

    // three lines into a multi-line editor: appended, then inserted below
    e->cx = 0; e->cy = 0; e->mark(true); e->cx = INT_MAX; e->cy = 2;
    run("textfocus src; textcopy");
    editor *m = useeditor("multi", EDITORLIFE_FOREVER, true, "x1");
    typeend(m, { "", "x2" });
    // The cursor's column does not matter here: "alpha" goes to the end of "x1", not between its
    // characters, and the cursor ends on the line after the pasted ones.
    m->cx = 1; m->cy = 0;
    run("textpaste");
    expectlines(m, { "x1alpha", "beta", "gamma", "x2" });
    EXPECT_EQ(3, m->cy); EXPECT_EQ(1, m->cx);

    // running the text as script
    editor *s = useeditor("script", EDITORLIFE_FOREVER, true, "edtest = 5");
    typeend(s, { "", "edtest2 = 6" });
    run("textexec 0");
    EXPECT_STREQ("5", getalias("edtest"));
    EXPECT_STREQ("6", getalias("edtest2"));
    s->clear("edtest = 7; edtest2 = 8");
    // Selects the 10 characters of "edtest = 7", so textexec 1 leaves edtest2 at 6.
    s->cx = 0; s->mark(true); s->cx = 10;
    run("textexec 1");
    EXPECT_STREQ("7", getalias("edtest"));
    EXPECT_STREQ("6", getalias("edtest2"));
}

TEST_F(Editor, SavesAndLoadsFiles)
{
    ASSERT_TRUE(createdir("home"));
    sethomedir("home");
    editor *e = useeditor("notes", EDITORLIFE_FOREVER, true, "first line");
    typeend(e, { "", "%s second", "" });
    run("textsave saved.txt");
    // Each line is saved with a newline, the empty last one too, hence the two at the end. The
    // doubled percent sign is for the shell's printf.
    ASSERT_EQ(0, system("printf 'first line\\n%%s second\\n\\n' > expect.txt && cmp expect.txt home/saved.txt"));
    e->clear("changed");
    EXPECT_STREQ("saved.txt", run("textload"));
    run("textload saved.txt");
    expectlines(e, { "first line", "%s second", "" });

    // names leaving the home directory write nothing
    run("textsave ../escaped.txt");
    // Seen from "home", this path leads to the scratch directory itself, so that is where the file
    // would appear.
    EXPECT_NE(0, access("escaped.txt", F_OK));
    formatfixedstring(abs)("%s/absolute.txt", dir);
    formatfixedstring(cmd)("textsave \"%s\"", abs);
    run(cmd);
    EXPECT_NE(0, access(abs, F_OK));

    // textinit loads once, into a field's unchanged editor
    editor *f = useeditor("fieldinit", EDITORLIFE_FIELD, false, "init");
    // Nothing is loaded until the editor has been rendered, so the same command has no effect here
    // and loads three lines below.
    run("textinit fieldinit saved.txt init");
    expectlines(f, { "init" });
    f->rendered = true;
    run("textinit fieldinit saved.txt init");
    EXPECT_EQ(3, f->lines.length());
    // The text matches the initial value again, but the editor already has a filename, which keeps
    // textinit from taking the other file.
    f->clear("init");
    run("textinit fieldinit other.txt init");
    EXPECT_STREQ("saved.txt", f->filename);
    editor *g = useeditor("edited", EDITORLIFE_FIELD, false, "init");
    g->rendered = true;
    // Text that differs from the initial value counts as the user's, so textinit neither replaces
    // it nor sets a filename.
    g->clear("typed");
    run("textinit edited saved.txt init");
    expectlines(g, { "typed" });
    EXPECT_FALSE(g->filename);
}

} // namespace
