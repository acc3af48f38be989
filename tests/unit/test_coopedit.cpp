// Coop edit on the game's side: edits queued as their messages, byte for
// byte, the clipboard sent before a paste a newcomer needs, map variables,
// and received edits, clipboards, new maps and map files applied.
#include "edittest.h"
#include "soundtest.h"

namespace {

using namespace game;

struct CoopEditTest : EditTest
{
    void SetUp() override
    {
        EditTest::SetUp();
        clearclients(false);
        player1->clientnum = 0;
        connected = true;
        remote = true;
        messages.setsize(0);
        needclipboard = -1;
        freeeditinfo(localedit);
    }
    void TearDown() override
    {
        messages.setsize(0);
        connected = remote = false;
        clearclients(false);
        player1->clientnum = -1;
        needclipboard = -1;
        freeeditinfo(localedit);
        EditTest::TearDown();
    }
    static void parse(const vector<uchar> &bytes, fpsent *from)
    {
        ucharbuf p((uchar *)bytes.getbuf(), bytes.length());
        parsemessages(from ? from->clientnum : -1, from, p);
    }
    static bool printed(const char *text)
    {
        loopv(conlines) if(!strcmp(conlines[i].line, text)) return true;
        return false;
    }
    static void putsel(vector<uchar> &out, const selinfo &s)
    {
        const int v[13] = { s.o.x, s.o.y, s.o.z, s.s.x, s.s.y, s.s.z, s.grid, s.orient, s.cx, s.cxs, s.cy, s.cys, s.corner };
        for(int x : v) putint(out, x);
    }
};

TEST_F(CoopEditTest, AFacePushIsQueuedAsItsMessage)
{
    cube &c = cubeat(512, 256, 0, 16);
    solidfaces(c);
    selinfo s = block(ivec(512, 256, 0), ivec(1, 1, 1), 16, 5);
    mpeditface(1, 2, s, true);
    // 40, then 512 and 256 in the three-byte form, the rest one byte each, direction 1 and mode 2
    const uchar want[] = { 40, 0x80, 0x00, 0x02, 0x80, 0x00, 0x01, 0, 1, 1, 1, 16, 5, 0, 2, 0, 2, 0, 1, 2 };
    ASSERT_EQ(int(sizeof(want)), messages.length());
    EXPECT_EQ(0, memcmp(want, messages.getbuf(), sizeof(want)));
    // a remip is its code alone
    messages.setsize(0);
    edittrigger(s, EDIT_REMIP);
    ASSERT_EQ(1, messages.length());
    EXPECT_EQ(49, messages[0]);
    // outside coop edit nothing is queued
    messages.setsize(0);
    gamemode = 0;
    mpeditface(1, 2, s, true);
    EXPECT_EQ(0, messages.length());
}

TEST_F(CoopEditTest, APasteAfterSomebodyJoinedSendsTheClipboardFirst)
{
    sel = block(ivec(64, 64, 0), ivec(2, 2, 2), 8, 5);
    execute("copy");
    EXPECT_EQ(0, needclipboard);
    execute("paste");
    EXPECT_EQ(0, needclipboard) << "everybody made the copy itself";
    // somebody connects
    vector<uchar> join;
    putint(join, MSG_INIT_CLIENT);
    putint(join, 3);
    sendstring("newbie", join);
    sendstring("good", join);
    putint(join, 0);
    parse(join, NULL);
    EXPECT_EQ(1, needclipboard);
    sentmsgs.shrink(0);
    execute("paste");
    EXPECT_EQ(-1, needclipboard) << "the clipboard went out";
    ASSERT_EQ(1, editcount());
    EXPECT_EQ(MSG_EDIT_PASTE, lastedit()->type);
    execute("paste");
    EXPECT_EQ(-1, needclipboard);
}

TEST_F(CoopEditTest, MapVariablesAreSentAndShownWithTheirValue)
{
    clearconsole();
    ident *id = getident("fogcolour");
    ASSERT_TRUE(id && id->flags & VARF_OVERRIDE);
    execute("fogcolour 0xFF8000");
    const sentmsg *m = lastedit();
    ASSERT_TRUE(m);
    EXPECT_EQ(MSG_EDIT_VAR, m->type);
    EXPECT_STREQ("fogcolour", m->text);
    fixedstring line;
    formatstring(line, "%s set map var \"fogcolour\" to 0xFF8000 (255, 128, 0)", colorname(player1));
    EXPECT_TRUE(printed(line));
    // outside coop edit a change neither sends nor prints
    gamemode = 0;
    clearconsole();
    sentmsgs.shrink(0);
    execute("fogcolour 0x102030");
    EXPECT_EQ(0, editcount());
    EXPECT_FALSE(printed(line));
    execute("fogcolour 0x8080C0");
}

TEST_F(CoopEditTest, ReceivedEditsChangeTheWorldAndSendNothing)
{
    fpsent *other = newclient(2);
    ASSERT_TRUE(other);
    copystring(other->name, "mason", 16);
    solidfaces(cubeat(128, 128, 0, 8));
    vector<uchar> b;
    putint(b, MSG_EDIT_DELETE_CUBE);
    putsel(b, block(ivec(128, 128, 0), ivec(1, 1, 1), 8, 5));
    messages.setsize(0);
    parse(b, other);
    EXPECT_TRUE(isempty(cubeat(128, 128, 0, 8)));
    EXPECT_EQ(0, messages.length());

    // hostile selections are read and refused
    struct badsel { const char *what; ivec o, s; int grid, orient, corner; };
    const badsel bad[] = {
        { "orientation 6", ivec(0, 0, 0), ivec(1, 1, 1), 8, 6, 0 },
        { "corner 4", ivec(0, 0, 0), ivec(1, 1, 1), 8, 5, 4 },
        { "grid 0", ivec(0, 0, 0), ivec(1, 1, 1), 0, 5, 0 },
        { "grid 12", ivec(0, 0, 0), ivec(1, 1, 1), 12, 5, 0 },
        { "past the world", ivec(1016, 0, 0), ivec(2, 1, 1), 8, 5, 0 },
        { "billions of cells", ivec(0, 0, 0), ivec(1024, 1024, 1024), 1, 5, 0 },
    };
    solidfaces(cubeat(0, 0, 0, 8));
    for(const badsel &x : bad)
    {
        SCOPED_TRACE(x.what);
        clearconsole();
        selinfo s = block(x.o, x.s, 8, 5);
        s.grid = x.grid;
        s.orient = x.orient;
        s.corner = x.corner;
        vector<uchar> h;
        putint(h, MSG_EDIT_DELETE_CUBE);
        putsel(h, s);
        // the next message is still read
        putint(h, MSG_EDIT_REMIP);
        parse(h, other);
        EXPECT_FALSE(isempty(cubeat(0, 0, 0, 8)));
        EXPECT_TRUE(printed("mason remipped"));
    }

    // a persistent client setting is no map variable
    int sens = getvar("sensitivity");
    vector<uchar> v;
    putint(v, MSG_EDIT_VAR);
    putint(v, 0);
    sendstring("sensitivity", v);
    putint(v, sens + 5);
    parse(v, other);
    EXPECT_EQ(sens, getvar("sensitivity"));

    // a clipboard for nobody is stepped over; the message after it is read
    vector<uchar> c;
    putint(c, MSG_CLIPBOARD);
    putint(c, 9);
    putint(c, 100);
    putint(c, 3);
    c.add(1); c.add(2); c.add(3);
    putint(c, MSG_EDIT_REMIP);
    clearconsole();
    parse(c, other);
    EXPECT_TRUE(printed("mason remipped"));

    // a new map of size 12 from another player
    vector<uchar> n;
    putint(n, MSG_NEW_MAP);
    putint(n, 12);
    clearconsole();
    parse(n, other);
    EXPECT_EQ(4096, getworldsize());
    EXPECT_TRUE(printed("mason started a new map of size 12"));
}

TEST_F(CoopEditTest, MapFilesOnlyInCoopEdit)
{
    gamemode = 0;
    clearconsole();
    execute("sendmap");
    EXPECT_TRUE(printed("\"sendmap\" only works in coop edit mode"));
    // a map sent outside coop edit leaves the world alone; a demo is stored by the game time
    resetworld(10);
    int size = getworldsize();
    vector<uchar> m;
    putint(m, MSG_MAP_DATA);
    loopi(64) m.add(uchar(i));
    receivefileclient(m.getbuf(), m.length());
    EXPECT_EQ(size, getworldsize());
    lastmillis = 12345;
    demosrequested = 1;
    vector<uchar> d;
    putint(d, MSG_DEMO_DATA);
    d.add('D');
    receivefileclient(d.getbuf(), d.length());
    EXPECT_TRUE(printed("received demo \"12345.dmo\""));
    int len = 0;
    char *got = loadfile(path("12345.dmo", true), &len);
    ASSERT_TRUE(got);
    EXPECT_EQ(1, len);
    delete[] got;
}

} // namespace
