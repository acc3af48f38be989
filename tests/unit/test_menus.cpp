// The menu stack, the updates menus schedule, the menu-building commands and
// the apply-changes dialog, with a recording fake of the GUI builder.
#include <gtest/gtest.h>
#include "engine.h"
#include "../nullgui.h"

namespace {

// Records each widget; the one named in press reports a click, sliders move to slideto.
struct fakegui : nullgui
{
    // Records are joined by '|' with no terminator; seen() supplies one when the text is read.
    vector<char> calls;
    // Compared with the button's label. Only button() consults it, so text or a title of the same
    // wording never counts as clicked.
    const char *press = NULL;
    // INT_MIN in slideto means the slider is left where it stands, so 0 remains usable as a target
    // position.
    int slideto = INT_MIN, lastmin = 0, lastmax = 0;
    // What field() and keyfield() return: NULL stands for no edit finished in this frame, a string
    // for the text just committed.
    const char *commit = NULL;

    // The format is argument 2 in PRINTFARGS because the implicit this counts as argument 1.
    void log(const char *fmt, ...) PRINTFARGS(2, 3)
    {
        fixedstring s;
        va_list v;
        va_start(v, fmt);
        vformatstring(s, fmt, v);
        va_end(v);
        if(calls.length()) calls.add('|');
        calls.put(s, int(strlen(s)));
    }
    // The terminator is added for reading and popped again, so later records continue the same
    // text. With nothing recorded this gives "" rather than a null buffer. The pointer holds until
    // the next record is added.
    const char *seen() { calls.add('\0'); calls.pop(); return calls.getbuf(); }
    int hit(const char *name) { return press && name && !strcmp(press, name) ? GUIHIT_UP : 0; }

    int text(const char *t, int color, const char *icon) override { log("text %s %06X %s", t, color, icon ? icon : "-"); return 0; }
    int button(const char *t, int color, const char *icon) override { log("button %s %06X %s", t, color, icon ? icon : "-"); return hit(t); }
    int title(const char *t, int color, const char *) override { log("title %s %06X", t, color); return 0; }
    void tab(const char *name, int color) override { log("tab %s %06X", name ? name : "-", color); }
    int image(Texture *, float, bool) override { log("image"); return 0; }
    void slider(int &val, int vmin, int vmax, int color, char *label) override
    {
        // The value is logged before slideto replaces it, so the record shows where the command
        // placed the slider, and the scheduled update shows where it was moved. slideto is not
        // clamped to vmin..vmax.
        log("slider %d %d..%d %06X %s", val, vmin, vmax, color, label ? label : "-");
        lastmin = vmin; lastmax = vmax;
        if(slideto != INT_MIN) val = slideto;
    }
    void separator() override { log("bar"); }
    char *keyfield(const char *name, int, int length, int, const char *initval, int) override { log("keyfield %s %d %s", name, length, initval); return (char *)commit; }
    char *field(const char *name, int, int length, int height, const char *initval, int mode) override { log("field %s %d %d %s %d", name, length, height, initval ? initval : "-", mode); return (char *)commit; }
    void textbox(const char *t, int w, int h, int color) override { log("textbox %s %d %d %06X", t, w, h, color); }
};

// what loading a map does to the main-menu state
ICOMMAND(menutestendmain, "", (), mainmenu = 0);

// Runs a script and returns its result as text, "" when there is none. The result lives in one
// static buffer, so the next call overwrites it; compare it before running anything else.
const char *run(const char *script)
{
    static fixedstring out;
    char *r = executeret(script);
    copystring(out, r ? r : "");
    // executeret hands over an allocated string, which is released here once copied.
    delete[] r;
    return out;
}

// the scheduled updates, as text
const char *scheduled()
{
    // Static so that the returned pointer outlives the call; the next call rewrites it.
    static vector<char> buf;
    buf.setsize(0);
    loopi(updatelater.length())
    {
        const delayedupdate &u = updatelater[i];
        fixedstring s;
        switch(u.type)
        {
            // u.type says which member of val is in use, so each case reads only its own.
            case DELAYED_INT: formatstring(s, "%s=%d", u.id->name, u.val.i); break;
            case DELAYED_FLOAT: formatstring(s, "%s=%g", u.id->name, u.val.f); break;
            case DELAYED_STRING: formatstring(s, "%s='%s'", u.id->name, u.val.s); break;
            // What remains is an action, which is printed as its script alone, without a variable
            // name.
            default: formatstring(s, "do %s", u.val.s); break;
        }
        if(i) buf.add('|');
        buf.put(s, int(strlen(s)));
    }
    // With nothing scheduled the terminator is the only character, and the result compares equal
    // to "".
    buf.add('\0');
    return buf.getbuf();
}

// Gives each test an empty menu stack, no pending updates or changes, and four known menus, with a
// camera of its own at a fixed spot. The globals it replaces are put back afterwards; a test that
// alters others, such as usegui2d or scr_w, must restore them itself.
struct Menus : ::testing::Test
{
    physent cam;
    physent *oldcam;
    int oldmain, oldtotal;
    void SetUp() override
    {
        oldcam = camera1; camera1 = &cam;
        cam.pos = vec(100, 100, 50);
        cam.yaw = 0;
        oldmain = mainmenu; oldtotal = totalmillis;
        // In this state the first menuprocess() pushes "main". Tests that skip that call start
        // with an empty stack.
        mainmenu = 1;
        guistack.setsize(0);
        updatelater.shrink(0);
        needsapply.shrink(0);
        clearlater = false;
        // The menus are defined anew for every test, so one that redefines a menu or gives it an
        // on-clear script does not affect the next.
        newgui("main", "guibutton go [menutestgo = 1]");
        newgui("sub1", "guitext one");
        newgui("sub2", "guitext two");
        newgui("sub3", "guitext three");
    }
    void TearDown() override
    {
        guistack.setsize(0);
        updatelater.shrink(0);
        needsapply.shrink(0);
        clearlater = false;
        // cgui may point at a fakegui local to the test, and camera1 at this fixture's cam;
        // neither pointer may outlive its object.
        cgui = NULL;
        camera1 = oldcam; mainmenu = oldmain; totalmillis = oldtotal;
    }
    int depth() { return guistack.length(); }
    const char *top() { return guistack.empty() ? "" : guistack.last()->name; }
};

TEST_F(Menus, ShowAndClearKeepTheMainMenu)
{
    menuprocess();
    ASSERT_EQ(1, depth());
    EXPECT_STREQ("main", top());
    // The count returned is 1 even though "main" is the only menu and stays open, as the depth
    // checked below shows.
    EXPECT_STREQ("1", run("cleargui 1"));
    EXPECT_STREQ("1", run("cleargui 0"));
    EXPECT_EQ(1, depth());
    run("showgui sub1; showgui sub2");
    // Of main, sub1 and sub2 the upper two close, hence 2.
    EXPECT_STREQ("2", run("cleargui 0"));
    EXPECT_STREQ("main", top());
    run("showgui sub1; showgui sub2; showgui nosuchmenu");
    EXPECT_STREQ("sub2", top());

    // the top menu again: nothing closes, its tab and start time are new
    menutab = 3; totalmillis = 5000;
    run("showgui sub2");
    EXPECT_EQ(3, depth());
    EXPECT_EQ(1, menutab); EXPECT_EQ(5000, menustart);

    // a lower menu closes those above without their on-clear scripts
    run("showgui sub3; guionclear [menutestclear = 1]");
    // Zeroed after the script is attached, so that a run of the on-clear script would show as 1.
    alias("menutestclear", "0");
    // The stack is main, sub1, sub2, sub3; going back to sub1 drops two and leaves a depth of 2.
    run("showgui sub1");
    EXPECT_EQ(2, depth());
    EXPECT_STREQ("sub1", top());
    EXPECT_STREQ("0", getalias("menutestclear"));

    // out of the main-menu state every menu closes
    mainmenu = 0;
    // main and sub1 are open, and both now count and close.
    EXPECT_STREQ("2", run("cleargui 0"));
    EXPECT_EQ(0, depth());
    menuprocess();
    EXPECT_EQ(0, depth()) << "main is pushed only in the main-menu state";
}

TEST_F(Menus, FirstPushPlacesTheMenu)
{
    // menuprocess() has not run, so sub1 and not "main" is the first menu pushed and the one that
    // sets menupos.
    run("showgui sub1");
    vec first = menupos;
    EXPECT_NEAR(100, first.x, 1e-3f);
    // With yaw 0 the view runs along +y, so the menu stands menudistance further along y and at
    // the camera's x.
    EXPECT_NEAR(100 + menudistance, first.y, 1e-3f);
    // The camera moves far away first; a position worked out again for sub2 would therefore differ
    // from the stored one.
    cam.pos = vec(500, 500, 50);
    run("showgui sub2");
    EXPECT_TRUE(first == menupos) << "a submenu opens where its parent stands";
}

TEST_F(Menus, ClicksCloseAfterTheFrameUnlessTheStackChanged)
{
    menuprocess();
    run("showgui sub1; guionclear [menutestclear = 1]");
    alias("menutestclear", "0");
    // a click whose action leaves the stack alone closes everything but main, running on-clear scripts
    fakegui g;
    g.press = "go";
    // Draws "main" directly although sub1 lies on top, because "go" is a button of "main". The
    // click only schedules the action and sets clearlater; the stack changes in menuprocess().
    guistack[0]->gui(g, false);
    EXPECT_TRUE(clearlater);
    EXPECT_STREQ("do menutestgo = 1", scheduled());
    menuprocess();
    EXPECT_STREQ("1", getalias("menutestgo"));
    EXPECT_STREQ("1", getalias("menutestclear"));
    EXPECT_EQ(1, depth());
    EXPECT_FALSE(clearlater);

    // an action opening a menu cancels the close
    addaction("showgui sub2");
    // Set by hand to stand for a click, since addaction() here is called without drawing a menu.
    clearlater = true;
    menuprocess();
    EXPECT_EQ(2, depth());
    EXPECT_STREQ("sub2", top());

    // the main-menu state ending in the frame closes what was open at its start
    run("showgui sub3");
    // Three menus are open at the start: main, sub2, sub3. The first action makes them four, the
    // second leaves the main-menu state, and three close from the top: sub1, sub3, sub2. "main" is
    // left.
    addaction("showgui sub1");
    addaction("menutestendmain");
    menuprocess();
    EXPECT_EQ(1, depth()) << "as many close as were open at the frame's start";
    EXPECT_STREQ("main", top());
}

TEST_F(Menus, FarInWorldMenusCloseWithoutOnClear)
{
    // Outside the main-menu state, as distance is to close the menus here.
    mainmenu = 0;
    int old2d = usegui2d;
    usegui2d = 0;
    run("showgui sub1; guionclear [menutestclear = 1]; showgui sub2");
    alias("menutestclear", "0");
    // 120 units is still near enough and 121 is too far, so the two positions pin the limit from
    // both sides. Both menus stay on the stack at 120, but only one is queued for drawing.
    menupos = vec(cam.pos).add(vec(120, 0, 0));
    guis2d.shrink(0); guis3d.shrink(0);
    g3d_mainmenu();
    EXPECT_EQ(2, depth());
    EXPECT_EQ(1, guis3d.length());
    menupos = vec(cam.pos).add(vec(121, 0, 0));
    g3d_mainmenu();
    EXPECT_EQ(0, depth());
    EXPECT_STREQ("0", getalias("menutestclear"));
    usegui2d = old2d;
    guis2d.shrink(0); guis3d.shrink(0);
}

// val serves the int and float updates and text the string ones; want is the target read back as
// text. A float going to a text target is rounded down, not cut: 2.7 gives "2" and -0.5 gives
// "-1".
struct ConvCase { const char *var; int type; double val; const char *text; const char *want; };

TEST_F(Menus, UpdatesConvertForTheTarget)
{
    const ConvCase cases[] = {
        { "fov", DELAYED_INT, 90, NULL, "90" },
        { "fov", DELAYED_FLOAT, 95.9, NULL, "95" },
        { "fov", DELAYED_STRING, 0, "0x50", "80" },
        { "fov", DELAYED_STRING, 0, "500", "150" },               // clamped by the checked setter
        { "sensitivity", DELAYED_INT, 4, NULL, "4.0" },
        { "sensitivity", DELAYED_FLOAT, 2.5, NULL, "2.5" },
        { "sensitivity", DELAYED_STRING, 0, "0x10", "16.0" },
        { "sensitivity", DELAYED_STRING, 0, "1.5", "1.5" },
        { "screenshotdir", DELAYED_INT, 7, NULL, "7" },
        { "screenshotdir", DELAYED_FLOAT, 2.7, NULL, "2" },
        { "screenshotdir", DELAYED_FLOAT, -0.5, NULL, "-1" },
        { "screenshotdir", DELAYED_STRING, 0, "shots", "shots" },
        { "menutestalias", DELAYED_FLOAT, 2.7, NULL, "2" },
        { "menutestalias", DELAYED_STRING, 0, "text", "text" },
        { "menutestunknown", DELAYED_INT, 12, NULL, "12" },
    };
    fixedstring olddir;
    // Copied out because the cases below overwrite the variable. The fixture does not save it.
    copystring(olddir, getsval("screenshotdir"));
    alias("menutestalias", "");
    for(const ConvCase &c : cases)
    {
        // The casts pick the updateval overload, and with it the type of the scheduled update.
        if(c.type == DELAYED_INT) updateval(c.var, int(c.val));
        else if(c.type == DELAYED_FLOAT) updateval(c.var, float(c.val));
        else updateval(c.var, c.text);
        // updateval() only schedules; the conversion to the target's type shows once menuprocess()
        // has applied it.
        menuprocess();
        EXPECT_STREQ(c.want, getsval(c.var)) << c.var << " " << c.type;
    }
    ident *id = getident("menutestunknown");
    ASSERT_TRUE(id);
    // Updating a name that did not exist created an alias for it.
    EXPECT_EQ(IDK_ALIAS, id->type);
    // the readers of the widgets
    alias("menutestalias", "0x20");
    EXPECT_EQ(32, getval("menutestalias"));
    EXPECT_FLOAT_EQ(32, getfval("menutestalias"));
    EXPECT_EQ(0, getval("nosuchvariable"));
    EXPECT_STREQ("", getsval("nosuchvariable"));
    // CommandsDrawAndSchedule expects the fov slider to stand at 100, so this value must match the
    // one in its table.
    setvar("fov", 100);
    setfvar("sensitivity", 3);
    setsvar("screenshotdir", olddir);
}

// One command line and what it must leave behind: calls in the form fakegui records, scheduled in
// the form of scheduled(), and closes for clearlater.
struct CmdCase { const char *script, *press; int slideto; const char *calls, *scheduled; bool closes; };

// Every row starts from mt=0, mt6=6 and mt3=3. A bit field flips its mask in the value: 6 with
// mask 4 gives 2, with mask 1 gives 7. The list sliders put 3 at index 2 in both [1 2 4 8] and [1
// 2 0x10], the first entry not below it, while the label keeps the real value. A range given as 5
// 0, lower end above upper, yields the variable's own 10..150.
TEST_F(Menus, CommandsDrawAndSchedule)
{
    alias("mt", "0");
    alias("mt6", "6");
    alias("mt3", "3");
    const CmdCase cases[] = {
        { "guibutton label", "label", INT_MIN, "button label FFFFFF action", "do label", true },
        { "guibutton open [showgui x]", "open", INT_MIN, "button open FFFFFF menu", "do showgui x", true },
        { "guibutton plain [a] 0", NULL, INT_MIN, "button plain FFFFFF -", "", false },
        { "guistayopen [guibutton stay [b]]", "stay", INT_MIN, "button stay FFFFFF action", "do b", false },
        { "guicheckbox box mt", "box", INT_MIN, "button box FFFFFF checkbox_off", "mt=1", false },
        { "guicheckbox box mt6 6 0 [echo x]", "box", INT_MIN, "button box FFFFFF checkbox_on", "mt6=0|do echo x", false },
        { "guiradio r mt 0", "r", INT_MIN, "button r FFFFFF radio_on", "", false },
        { "guiradio r mt 2", "r", INT_MIN, "button r FFFFFF radio_off", "mt=2", false },
        { "guibitfield b mt6 4", "b", INT_MIN, "button b FFFFFF checkbox_on", "mt6=2", false },
        { "guibitfield b mt6 1", "b", INT_MIN, "button b FFFFFF checkbox_off", "mt6=7", false },
        { "guilistslider mt3 [1 2 4 8]", NULL, 0, "slider 2 0..3 FFDD88 3", "mt3=1", false },
        { "guilistslider mt3 [1 2 0x10]", NULL, INT_MIN, "slider 2 0..2 FFDD88 3", "", false },
        { "guilistslider mt3 []", NULL, 0, "", "", false },
        { "guinameslider mt3 [one two four] [1 2 4 8]", NULL, 3, "slider 2 0..3 FFDD88 four", "mt3=8", false },
        { "guislider fov 5 0", NULL, INT_MIN, "slider 100 10..150 FFDD88 -", "", false },
        { "guislider mt3 5 8 [echo y]", NULL, 7, "slider 3 5..8 FFDD88 -", "mt3=7|do echo y", false },
        { "guislider menutestnew 0 4", NULL, 2, "slider 0 0..4 FFDD88 -", "menutestnew=2", false },
        { "guitext t 0", NULL, INT_MIN, "text t DDFFDD -", "", false },
        { "guitext t", NULL, INT_MIN, "text t DDFFDD info", "", false },
        { "guitext t radio_on", NULL, INT_MIN, "text t FFFFFF radio_on", "", false },
        { "guititle x; guitab y; guibar", NULL, INT_MIN, "title x FFDD88|tab y FFDD88|bar", "", false },
        { "guicolor 0x102030", NULL, INT_MIN, "text 0x102030 102030 -", "", false },
        { "guifield mt3", NULL, INT_MIN, "field mt3 12 0 3 1", "", false },
        { "guikeyfield mt3", NULL, INT_MIN, "keyfield mt3 -8 3", "", false },
        { "guieditor ed 0 4 0", NULL, INT_MIN, "field ed 12 4 - 3", "", false },
        { "guitextbox hello; guitextbox []", NULL, INT_MIN, "textbox hello 12 1 FFFFFF", "", false },
    };
    for(const CmdCase &c : cases)
    {
        // A new recorder for each row, so that its calls begin empty.
        fakegui g;
        g.press = c.press;
        g.slideto = c.slideto;
        cgui = &g;
        clearlater = false;
        execute(c.script);
        cgui = NULL;
        EXPECT_STREQ(c.calls, g.seen()) << c.script;
        EXPECT_STREQ(c.scheduled, scheduled()) << c.script;
        EXPECT_EQ(c.closes, clearlater) << c.script;
        // Dropped without being applied, which keeps the aliases at their starting values for the
        // next row.
        updatelater.shrink(0);
    }
    EXPECT_EQ(10, getvarmin("fov"));
    // a committed field schedules its text, then the on-change script
    fakegui g;
    g.commit = "typed";
    cgui = &g;
    // Both fields receive "typed". Only guifield is given an on-change script, so the key field
    // adds nothing but its value.
    execute("guifield mt3 20 [echo z]; guikeyfield mtkeys 0");
    cgui = NULL;
    EXPECT_STREQ("mt3='typed'|do echo z|mtkeys='typed'", scheduled());
    // outside a menu nothing is drawn or scheduled
    updatelater.shrink(0);
    // cgui is NULL here, which is how the commands tell that no menu is being drawn.
    execute("guibutton x; guicheckbox c mt; guifield mt3");
    EXPECT_STREQ("", scheduled());
    // a checkbox clicked twice toggles back
    alias("mt", "0");
    // The first pass takes mt from 0 to 1 and the second back to 0. menuprocess() must run in
    // between, as the checkbox works from the value currently stored.
    loopi(2)
    {
        fakegui h;
        h.press = "c";
        cgui = &h;
        execute("guicheckbox c mt");
        cgui = NULL;
        menuprocess();
        EXPECT_STREQ(i ? "0" : "1", getalias("mt"));
    }
}

TEST_F(Menus, MenuBuildsItsTabAndContents)
{
    newgui("tabbed", "guitext inside 0", "The Header");
    run("showgui tabbed");
    fakegui g;
    guistack.last()->gui(g, true);
    EXPECT_STREQ("tab The Header FFDD88|text inside DDFFDD -", g.seen());
    // The menu resets cgui once drawn, so commands run afterwards do not reach a recorder that may
    // be gone.
    EXPECT_FALSE(cgui);
    // No header this time, so the tab falls back to the menu's name. The menu is not shown again;
    // the entry already on the stack draws the new contents.
    newgui("tabbed", "guitext again 0");
    fakegui h;
    guistack.last()->gui(h, true);
    EXPECT_STREQ("tab tabbed FFDD88|text again DDFFDD -", h.seen()) << "redefined in place, on the stack";
}

TEST_F(Menus, ApplyDialogCollectsChangesAndResets)
{
    // Kept here because the fixture does not save the resolution.
    int oldw = scr_w, oldh = scr_h;
    menuprocess();
    // both resolution settings give one line
    setvar("scr_w", 800);
    setvar("scr_h", 600);
    // Both settings report the same description, and the second adds no entry.
    ASSERT_EQ(1, needsapply.length());
    EXPECT_STREQ("screen resolution", needsapply[0].desc);
    addchange("sound configuration", CHANGE_SOUND);
    EXPECT_EQ(2, needsapply.length());
    EXPECT_EQ(applydialogmenu(), guistack.last());
    fakegui g;
    g.press = "yes";
    applydialogmenu()->gui(g, false);
    EXPECT_STREQ("text the following settings have changed: DDFFDD info|text screen resolution DDFFDD info|"
                 "text sound configuration DDFFDD info|bar|text apply changes now? DDFFDD info|button yes FFFFFF action|button no FFFFFF action", g.seen());
    // One reset for each kind of change. They are dropped below without running; only the sound
    // reset is then executed by hand.
    EXPECT_STREQ("do resetgl|do resetsound", scheduled());
    EXPECT_TRUE(clearlater);
    updatelater.shrink(0);
    // the sound reset settles its change; the graphics one stays
    execute("resetsound");
    EXPECT_EQ(1, needsapply.length());
    EXPECT_EQ(applydialogmenu(), guistack.last());
    clearchanges(CHANGE_GFX);
    EXPECT_EQ(0, needsapply.length());
    // With the last change settled the dialog closes by itself, leaving "main".
    EXPECT_EQ(1, depth());
    // Left set by the "yes" click above; cleared so that only the next click can ask for a close.
    clearlater = false;

    // a menu action making the change puts the dialog beneath that menu, which stays
    newgui("video", "guibutton wide [scr_w 1024]");
    run("showgui video");
    fakegui v;
    v.press = "wide";
    guistack.last()->gui(v, false);
    // Runs scr_w 1024, which records a change and inserts the dialog at index 1: main, dialog,
    // video. The stack grew from two to three, so the close requested by the click is cancelled.
    menuprocess();
    ASSERT_EQ(3, depth());
    EXPECT_STREQ("video", top());
    EXPECT_EQ(applydialogmenu(), guistack[1]);
    // closing it any way drops the list
    run("cleargui 0");
    EXPECT_EQ(0, needsapply.length());

    // "no" closes every menu and drops the list
    addchange("anti-aliasing", CHANGE_GFX);
    fakegui n;
    n.press = "no";
    applydialogmenu()->gui(n, false);
    // The click on "no" takes effect here, when the requested close is carried out.
    menuprocess();
    EXPECT_EQ(1, depth());
    EXPECT_EQ(0, needsapply.length());

    // switched off, nothing is recorded
    applydialog = 0;
    addchange("anti-aliasing", CHANGE_GFX);
    EXPECT_EQ(0, needsapply.length());
    EXPECT_EQ(1, depth());
    applydialog = 1;
    // Plain assignments, unlike setvar() above, run no change handler and so record nothing new.
    scr_w = oldw; scr_h = oldh;
}

} // namespace
