// Key bindings: dispatch, slots, release actions and the saved binding lines.
#include <gtest/gtest.h>
#include "engine.h"

namespace {

// Collects what a writer puts into it.
struct textstream : stream
{
    vector<char> text;
    bool close() { return true; }
    bool end() { return true; }
    int write(const void *buf, int len) { text.put((const char *)buf, len); return len; }
    // The terminator is added and popped again, so it sits just past the counted length: the text
    // reads as a C string, and a later write continues where the text ended.
    const char *str() { text.add('\0'); text.pop(); return text.getbuf() ? text.getbuf() : ""; }
};

const char *newestline() { return conlines.length() ? conlines[0].line : ""; }

// the normal slot: a new map made by another test leaves edit mode on
void setupkeys()
{
    // The tests reach these keys both ways: by code through keypress, by name through bind and
    // findbind.
    execute("keymap 9001 KA; keymap 9002 KB; keymap 9003 KC");
    editmode = false;
    mainmenu = 0;
}

void tap(int code) { keypress(code, true, 0); keypress(code, false, 0); }

TEST(Binds, StoresTrimmedActionsAndFindsNamesInAnyCase)
{
    setupkeys();
    bindkey("KA", "  echo hi \t", BINDSLOT_NORMAL, "bind");
    EXPECT_STREQ("echo hi", findbind("ka")->actions[BINDSLOT_NORMAL]);
    char *r = executeret("getbind kA");
    EXPECT_STREQ("echo hi", r);
    // The string from executeret belongs to the caller.
    delete[] r;
    EXPECT_STREQ("KB", getkeyname(9002));
    EXPECT_EQ(NULL, getkeyname(9999));

    execute("bind nosuchkey [x]");
    EXPECT_STREQ("unknown key \"nosuchkey\"", newestline());

    // While this flag is set a bind is refused and the old action stays. It is cleared straight
    // after the command, since it is global and would refuse binds in later tests too.
    overrideidents = true;
    execute("bind KA [y]");
    overrideidents = false;
    EXPECT_STREQ("cannot override bind \"KA\"", newestline());
    EXPECT_STREQ("echo hi", findbind("KA")->actions[BINDSLOT_NORMAL]);
}

TEST(Binds, SlotsFallBackToTheNormalAction)
{
    setupkeys();
    // The spectator slot is left empty on purpose, so that a press there has to fall back to the
    // normal action.
    execute("bind KB [slot = normal]; editbind KB [slot = edit]; specbind KB []");
    if(!player) player = game::iterdynents(0);
    ASSERT_TRUE(player);
    tap(9002);
    EXPECT_STREQ("normal", getalias("slot"));
    editmode = true;
    tap(9002);
    EXPECT_STREQ("edit", getalias("slot"));
    // editmode is still on here: an open menu takes the normal slot even while editing.
    mainmenu = 1;
    tap(9002);
    EXPECT_STREQ("normal", getalias("slot"));
    mainmenu = 0;
    editmode = false;
    player->state = ES_SPECTATOR;
    tap(9002);
    EXPECT_STREQ("normal", getalias("slot"));
    player->state = ES_ALIVE;
}

TEST(Binds, ReleaseActionsRunOnceOnRelease)
{
    setupkeys();
    // The inner brackets delay $released until the release action runs, so the count is still 0
    // after the press.
    execute("released = 0; bind KC [onrelease [released = (+ $released 1)]]");
    keypress(9003, true, 0);
    EXPECT_STREQ("0", getalias("released"));
    // Two presses and one release therefore count 1, not 2.
    keypress(9003, true, 0); // a repeat drops the pending action and adds a new one
    keypress(9003, false, 0);
    EXPECT_STREQ("1", getalias("released"));

    // a key pressed while bound delivers its release even with the command line open
    keypress(9003, true, 0);
    inputcommand("");
    keypress(9003, false, 0);
    inputcommand(NULL);
    EXPECT_STREQ("2", getalias("released"));
    EXPECT_EQ(NULL, addreleaseaction("x")); // no key is running an action
}

TEST(Binds, ActionMayRebindItsOwnKey)
{
    setupkeys();
    // The action replaces its own text while it is running. The rest of the old text must still
    // run, so the first tap ends with "first" and only the second tap runs the new action.
    execute("ran = 0; bind KA [bind KA [ran = second]; ran = first]");
    tap(9001);
    EXPECT_STREQ("first", getalias("ran"));
    tap(9001);
    EXPECT_STREQ("second", getalias("ran"));
}

TEST(Binds, WritesSlotsInOrderAndReadsBackExactly)
{
    setupkeys();
    // Key bindings outlive a test, so those left by earlier ones are emptied first.
    execute("bind KA []; bind KB []; bind KC []; editbind KA []; editbind KB []; specbind KB []");
    bindkey("KB", "x", BINDSLOT_NORMAL, "bind");
    bindkey("KB", "y", BINDSLOT_EDIT, "editbind");
    bindkey("KA", "z", BINDSLOT_NORMAL, "bind");
    // texts that would not survive inside [ ] or would run script when read back
    bindkey("KC", "echo ]; quit; [", BINDSLOT_SPEC, "specbind");
    bindkey("KA", "echo @hi // not a comment \"[\"", BINDSLOT_EDIT, "editbind");

    textstream f;
    writebinds(&f);
    const char *text = f.str();
    // The plain bind pattern is also the tail of an editbind or specbind line. The different
    // actions z, x and y keep each search on its own line.
    const char *a = strstr(text, "bind \"KA\" [z]\n"), *b = strstr(text, "bind \"KB\" [x]\n"),
               *c = strstr(text, "specbind \"KC\" "), *eb = strstr(text, "editbind \"KB\" [y]\n");
    ASSERT_TRUE(a && b && c && eb) << text;
    // KB was bound before KA, yet KA comes first. The slots follow as normal, spectator, edit.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, eb);
    // Inside brackets this action would end at its first ] and the quit after it would run as a
    // command.
    EXPECT_EQ(NULL, strstr(text, "[echo ]")) << text;

    // Emptied first, so the checks below can pass only if the written text restores both actions.
    execute("specbind KC []; editbind KA []");
    execute(text);
    EXPECT_STREQ("echo ]; quit; [", findbind("KC")->actions[BINDSLOT_SPEC]);
    EXPECT_STREQ("echo @hi // not a comment \"[\"", findbind("KA")->actions[BINDSLOT_EDIT]);
    EXPECT_STREQ("y", findbind("KB")->actions[BINDSLOT_EDIT]);
}

TEST(Binds, BlockFormIsUsedOnlyWhenExact)
{
    struct { const char *text; bool block; } cases[] = {
        { "forward", true }, { "a [b [c]] \"]\"", true }, { "x [@y]", true },
        { "]", false }, { "[", false }, { "a @b", false }, { "a // b", false }, { "\"open", false }, { "a\rb", false },
    };
    // Brackets inside quotes do not count towards the balance, and @ is refused at the top level
    // but accepted one bracket deeper.
    for(auto &c : cases) EXPECT_EQ(c.block, blockreadsback(c.text)) << c.text;
}

TEST(Completions, WrittenSortedAndReadBack)
{
    // Added in the order team, map, bad and expected back as bad, map, team. The directory loses
    // its trailing slash, and the list with unbalanced brackets is written in quotes.
    addcomplete("zzwteam", FILES_LIST, "good evil", NULL);
    addcomplete("zzwmap", FILES_DIR, "packages/base/", "ogz");
    addcomplete("zzwbad", FILES_LIST, "a ] ; quit ; [", NULL);
    textstream f;
    writecompletions(&f);
    const char *text = f.str();
    const char *bad = strstr(text, "listcomplete \"zzwbad\" \"a ] ; quit ; [\"\n"),
               *map = strstr(text, "complete \"zzwmap\" \"packages/base\" \"ogz\"\n"),
               *team = strstr(text, "listcomplete \"zzwteam\" [good evil]\n");
    ASSERT_TRUE(bad && map && team) << text;
    EXPECT_LT(bad, map);
    EXPECT_LT(map, team);
}

} // namespace
