// A newcomer's first steps in the real program, typed at its console: a new
// map to edit, an old grid map imported before and after a network game and
// during a bot match, the lobby map a first player on an empty server gets,
// and a name kept between runs.
#include <gtest/gtest.h>
#include "programtools.h"

namespace {

// presses a bound key until the line it prints holds the text; false after ms
bool ask(program &p, const char *win, const char *key, const char *text, int ms = 30000)
{
    for(int t = 0; t < ms; t += 300)
    {
        keys(win, "key %s", key);
        if(p.said(text)) return true;
    }
    return false;
}

// the newest camera position the program printed after a tag
bool lastpos(program &p, const char *tag, vec &pos)
{
    p.said("");
    const char *last = NULL;
    for(const char *s = strstr(p.text(), tag); s; s = strstr(s + 1, tag)) last = s;
    return last && sscanf(last + strlen(tag), "%f %f %f", &pos.x, &pos.y, &pos.z) == 3;
}

// A legacy grid map of 64 x 64 squares, solid but for a room of 20 x 20
// squares with its floor at 0 and its ceiling at 16, and one player start in
// the room's middle; gzip compresses it as the importer reads it.
void writegridmap(const char *home, const char *name)
{
    vector<uchar> b;
    auto u8 = [&](int v) { b.add(uchar(v)); };
    auto u16 = [&](int v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); };
    auto i32 = [&](int v) { u16(v & 0xFFFF); u16((uint(v) >> 16) & 0xFFFF); };
    for(const char *m = "ZARN"; *m; m++) u8(*m);
    i32(5); i32(0); i32(6); i32(1);
    loopi(896 + 64) u8(0);
    // a player start: square, height, yaw, then type 2 and three attributes
    u16(30); u16(30); u16(0); u16(0); u8(2); u8(0); u8(0); u8(0);
    loop(y, 64) loop(x, 64)
    {
        if(x >= 20 && x < 40 && y >= 20 && y < 40) { u8(4); u8(0); u8(16); u8(5); u8(6); u8(7); u8(0); u8(8); u8(0); }
        else { u8(0); u8(1); u8(0); }
    }
    fixedstring dir, raw;
    formatstring(dir, "%s/packages/zarn", home);
    formatstring(raw, "%s/%s.raw", dir, name);
    ASSERT_TRUE(runcmd("mkdir -p '%s'", dir));
    FILE *f = fopen(raw, "wb");
    ASSERT_TRUE(f);
    fwrite(b.getbuf(), 1, b.length(), f);
    fclose(f);
    ASSERT_TRUE(runcmd("gzip -9 -n -c '%s' > '%s/%s.zgz' && rm '%s'", raw, dir, name, raw));
}

// the room of that map in the world the importer builds: squares of 4 units from (1024, 1024, 2048)
bool inroom(const vec &p) { return p.x > 1104 && p.x < 1184 && p.y > 1104 && p.y < 1184 && p.z > 2048 && p.z < 2112; }

const char *STATE = "bind F7 [echo STATE (getmode) $editing $mainmenu $mapsize (mapname)]; bind F8 [echo POS (getcampos)]";

// how often the program printed a text
int count(program &p, const char *text)
{
    p.said("");
    int n = 0;
    for(const char *s = p.text(); (s = strstr(s, text)); s++) n++;
    return n;
}

// The console key as the defaults bind it, saying when the command line has
// opened: the program turns on the translation of key presses into characters
// only then, so characters typed before it are dropped, which a busy machine
// makes likely.
const char *CONSOLE = "bind BACKQUOTE [saycommand /; echo CMDLINE]";

// Types one line at the console once it is open and runs it, until what it does shows.
template<class F> bool typeline(program &p, const char *win, const char *line, F done, int ms = 10000)
{
    loopi(5)
    {
        int opened = count(p, "CMDLINE\n");
        keys(win, "key grave");
        bool open = false;
        for(int t = 0; t < 10000 && !(open = count(p, "CMDLINE\n") > opened); t += 50) usleep(50000);
        if(!open) continue;
        keys(win, "type --delay 40 '%s'", line);
        // the console runs its line when Return goes up, so a whole press is sent
        keys(win, "key Return");
        for(int t = 0; t < ms; t += 100)
        {
            if(done()) return true;
            usleep(100000);
        }
    }
    return false;
}

// quit typed at the console ends the program well
void quit(program &p, const char *win)
{
    EXPECT_TRUE(typeline(p, win, "quit", [&]() { return p.ended(); })) << p.log();
    ASSERT_TRUE(p.finish()) << p.log();
    EXPECT_EQ(0, p.exitcode()) << p.log();
}

TEST(ProgramNewmap, TypedAtTheStartGivesCoopEditThatEOpens)
{
    const char *home = scratch("newmapstart");
    program p;
    fixedstring arg;
    formatstring(arg, "-x%s; %s; %s", STATE, CONSOLE, afterframe("echo FRAMED"));
    p.start(home, { arg });
    fixedstring win;
    ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(win)) << p.log();
    // the main menu is up: no mode, no map
    ASSERT_TRUE(ask(p, win, "F7", "STATE 2147483647 0 1 ")) << p.log();
    ASSERT_TRUE(typeline(p, win, "newmap 10", [&]() { return p.said("game mode is coop edit\n"); })) << p.log();
    // cooperative editing on the built-in server, the menu gone, not yet editing
    ASSERT_TRUE(ask(p, win, "F7", "STATE 1 0 0 1024 \n")) << p.log();
    keys(win, "key e");
    EXPECT_TRUE(ask(p, win, "F7", "STATE 1 1 0 1024 \n")) << p.log();
    keys(win, "key e");
    EXPECT_TRUE(ask(p, win, "F7", "STATE 1 0 0 1024 \n")) << p.log();
    quit(p, win);
}

// The importer starts cooperative editing on the built-in server itself and
// builds its map on the empty one that makes, at the start as after the
// player has left a network game, and the player stands in the imported room.
TEST(ProgramNewmap, ImportBuildsItsMapAtTheStartAndAfterLeavingAServer)
{
    program server;
    const int port = startserver(server, scratch("importserver"));
    ASSERT_NE(0, port);

    const char *home = scratch("importer");
    writegridmap(home, "room");
    fixedstring arg, line;
    formatstring(arg, "-x%s; %s; %s", STATE, CONSOLE, afterframe("echo FRAMED"));
    formatstring(line, "connect 127.0.0.1 %d", port);
    loopi(2)
    {
        program p;
        p.start(home, { arg });
        fixedstring win;
        ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(win)) << p.log();
        if(i)
        {
            // the first player on the empty server gets the lobby map, then leaves
            ASSERT_TRUE(typeline(p, win, line, [&]() { return p.said("read map packages/base/botarena.ogz"); }, 30000)) << p.log() << server.log();
            ASSERT_TRUE(ask(p, win, "F7", "STATE 0 0 0 1024 botarena\n")) << p.log();
            ASSERT_TRUE(typeline(p, win, "disconnect", [&]() { return p.said("\ndisconnected\n"); })) << p.log();
        }
        ASSERT_TRUE(typeline(p, win, "importzarn room", [&]() { return p.said("read zarn map packages/zarn/room.zgz"); })) << p.log();
        EXPECT_EQ(1, count(p, "read zarn map packages/zarn/room.zgz")) << p.log();
        ASSERT_TRUE(ask(p, win, "F7", "STATE 1 0 0 4096 \n")) << p.log();
        vec pos;
        ASSERT_TRUE(ask(p, win, "F8", "POS ") && lastpos(p, "POS ", pos)) << p.log();
        EXPECT_TRUE(inroom(pos)) << pos.x << " " << pos.y << " " << pos.z;
        EXPECT_EQ(0, count(p, "can't find entity spawn spot")) << p.log();
        quit(p, win);
    }
}

// An import typed during a bot match keeps the match, and the player (dead
// when it is typed) and the bots stand in the imported room at once, without
// a click: the camera is not left where the old map was, now inside solid
// behind the import's loading screen, and no bot is stuck there until it
// gives up its life.
TEST(ProgramNewmap, ImportDuringABotMatchSpawnsEveryoneInTheImportedMap)
{
    const char *home = scratch("importbots");
    writegridmap(home, "room");
    char arg[1024];
    // weak bots with pistols, which neither kill the player at once nor themselves
    snprintf(arg, sizeof(arg), "-x%s; %s; bind F5 [kill]; %s; aiforcegun 6; "
                               "mode 0; map botarena; loop i 3 [addbot 1]; %s",
             STATE, CONSOLE, repeatevery("campoll", 100, "echo POS (getcampos)"), afterframe("echo FRAMED"));
    program p;
    p.start(home, { arg });
    fixedstring win;
    ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(win)) << p.log();
    for(int t = 0; t < 60000 && count(p, "connected: bot [") < 3; t += 100) usleep(100000);
    ASSERT_EQ(3, count(p, "connected: bot [")) << p.log();
    // dead when the import comes, by its own hand or a bot's
    auto dead = [&]() { return p.said("you suicided!") || p.said("you got fragged by"); };
    for(int t = 0; t < 30000 && !dead(); t += 300) keys(win, "key F5");
    ASSERT_TRUE(dead()) << p.log();
    // a bot left in solid gives up its life after 3.5 s of being blocked; one in a room without
    // waypoints after 7 s without a goal, which the imported room has none of
    ASSERT_TRUE(typeline(p, win, "importzarn room; sleep 5000 [echo SETTLED]", [&]() { return p.said("read zarn map packages/zarn/room.zgz"); })) << p.log();
    int imported = int(strstr(p.text(), "read zarn map packages/zarn/room.zgz") - p.text());
    ASSERT_TRUE(ask(p, win, "F7", "STATE 0 0 0 4096 \n")) << p.log();
    vec pos(0, 0, 0);
    for(int t = 0; t < 60000 && !(lastpos(p, "POS ", pos) && inroom(pos)); t += 100) usleep(100000);
    ASSERT_TRUE(inroom(pos)) << pos.x << " " << pos.y << " " << pos.z << p.log();
    // alive: it walks
    vec start = pos;
    EXPECT_TRUE(holdkey(win, "w", [&]() { return lastpos(p, "POS ", pos) && start.dist2(pos) > 8; })) << p.log();
    EXPECT_TRUE(inroom(pos)) << pos.x << " " << pos.y << " " << pos.z;
    ASSERT_TRUE(p.waitfor("SETTLED\n", 120000)) << p.log();
    const char *settled = strstr(p.text() + imported, "SETTLED\n"), *suicide = strstr(p.text() + imported, "suicided");
    EXPECT_FALSE(suicide && suicide < settled) << p.log();
    EXPECT_EQ(0, count(p, "can't find entity spawn spot")) << p.log();
    quit(p, win);
}

// The name a player gives is there at the next start, in config.cfg as a
// quoted word; before it the player is called what the server would call it.
TEST(ProgramName, KeptForTheNextRun)
{
    const char *home = scratch("name");
    fixedstring arg;
    formatstring(arg, "-xbind F7 [echo NAME (getname)]; %s; %s", CONSOLE, afterframe("echo FRAMED"));
    {
        program p;
        p.start(home, { arg });
        fixedstring win;
        ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(win)) << p.log();
        ASSERT_TRUE(ask(p, win, "F7", "NAME unnamed\n")) << p.log();
        ASSERT_TRUE(typeline(p, win, "name alice", [&]() { return ask(p, win, "F7", "NAME alice\n", 1000); })) << p.log();
        quit(p, win);
    }
    vector<char> cfg;
    fixedstring file;
    formatstring(file, "%s/config.cfg", home);
    readtext(file, cfg);
    EXPECT_TRUE(strstr(cfg.getbuf(), "\nname \"alice\"\n")) << cfg.getbuf();
    program p;
    p.start(home, { arg });
    fixedstring win;
    ASSERT_TRUE(p.waitfor("FRAMED\n") && findwindow(win)) << p.log();
    EXPECT_TRUE(ask(p, win, "F7", "NAME alice\n")) << p.log();
    quit(p, win);
}

} // namespace
