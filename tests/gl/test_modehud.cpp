// The flag modes' radar drawn into the window and read back: a dropped flag's
// marker blinks 150 ms on and 150 ms off, a carried ctf flag shows only in the
// first half of each second, and a flag at home always shows; in hold modes the
// carrier's countdown from 20 to 0 and the flag's colour each half second.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "glwindow.h"
#include "sceneview.h"
#include "ctf.h"
#include <initializer_list>

namespace {

using namespace game;

const vec eye(512, 512, 530);
// the evil flag's home straight behind the viewer, its drop and carrier to the east
const vec home(512, 320, 512), aside(704, 512, 512);

struct ModeHudGL : ::testing::Test
{
    fpsent *bob = NULL;

    void SetUp() override
    {
        ASSERT_TRUE(glwindow());
        emptyscene();
        camera1 = player = player1;
        player1->clientnum = 0;
        player1->state = ES_ALIVE;
        player1->pos = eye;
        player1->yaw = player1->pitch = 0;
        copystring(player1->team, "good");
        setvar("minradarscale", 384);
        setvar("maxradarscale", 384);
        extentity &e = *entities::newentity();
        e.type = ET_FLAG;
        e.o = home;
        e.attr1 = 0; e.attr2 = 2; e.attr3 = e.attr4 = e.attr5 = 0;
        entities::getents().add(&e);
        gamemode = 11;
        setclientmode();
        ctfmode.setup();
        ASSERT_EQ(1, ctfmode.flags.length());
        bob = newclient(1);
        ASSERT_TRUE(bob);
        copystring(bob->team, "evil");
        bob->pos = aside;
    }
    void TearDown() override
    {
        ctfmode.flags.shrink(0);
        ctfmode.holdspawns.shrink(0);
        cmode = NULL;
        gamemode = INT_MAX;
        clearclients(false);
        player1->clientnum = -1;
        player1->team[0] = '\0';
        setvar("minradarscale", 384);
        setvar("maxradarscale", 1024);
        clearents();
    }
    // red pixels within 5 of a HUD point, after drawing the mode's HUD at a time
    static int redat(int millis, float hx, float hy)
    {
        vector<uchar> rgba;
        drawat(millis, rgba);
        return countat(rgba, hx, hy, [](const uchar *p) { return p[0] > 150 && p[1] < 100 && p[2] < 100; });
    }
    template<class F> static int countat(const vector<uchar> &rgba, float hx, float hy, F match)
    {
        int cx = int(hx * TESTH / 1800), cy = TESTH - 1 - int(hy * TESTH / 1800), n = 0;
        for(int y = cy - 5; y <= cy + 5; y++) for(int x = cx - 5; x <= cx + 5; x++)
        {
            if(x < 0 || y < 0 || x >= TESTW || y >= TESTH) continue;
            if(match(&rgba[(y * TESTW + x) * 4])) n++;
        }
        return n;
    }
    // the HUD in a cleared frame, read back bottom row first
    static void hudframe(vector<uchar> &rgba, void (*draw)(int), int arg)
    {
        clearhudframe();
        glColor3f(1, 1, 1);
        glPushMatrix();
        glScalef(TESTH / 1800.0f, TESTH / 1800.0f, 1);
        draw(arg);
        glPopMatrix();
        glDisable(GL_BLEND);
        readrgba(rgba);
    }
    static void drawat(int millis, vector<uchar> &rgba)
    {
        hudframe(rgba, [](int t) { lastmillis = t; ctfmode.drawhud(player1, TESTW, TESTH); }, millis);
    }
};

// Where the radar puts the middle of a 45-unit flag marker for a point 192
// east of the viewer facing north: a quarter of the radar's radius to the
// left of its middle (x0 + 225, 270), since the blip rotates by minus the yaw.
const float W = TESTW * 1800.0f / TESTH, X0 = W - 495;
const float markerx = X0 + (1 - 0.5f - 0.01875f) * 225 + 22.5f, markery = 45 + (1 - 0.18125f) * 225 + 22.5f;
// and the flag's home blip, 192 south: below the middle
const float homex = X0 + (1 - 0.05f) * 225 + 11.25f, homey = 45 + (1 + 0.5f - 0.05f) * 225 + 11.25f;

TEST_F(ModeHudGL, FlagMarkersBlinkByState)
{
    ctfclientmode::flag &f = ctfmode.flags[0];
    struct blinkcase { const char *what; bool carried; int millis; bool shown; };
    const blinkcase cases[] =
    {
        { "dropped, first 150 ms", false, 10200, true },
        { "dropped, second 150 ms", false, 10380, false },
        { "dropped, next period", false, 10560, true },
        { "carried, first half second", true, 10200, true },
        { "carried, second half second", true, 10700, false },
    };
    for(const blinkcase &c : cases)
    {
        f.owner = c.carried ? bob : NULL;
        f.droptime = c.carried ? 0 : 1;
        f.droppos = aside;
        EXPECT_EQ(c.shown, redat(c.millis, markerx, markery) > 3) << c.what;
        // the home blip shows all the time
        EXPECT_GT(redat(c.millis, homex, homey), 3) << c.what;
    }
    // a drop that found no floor is never drawn
    f.owner = NULL;
    f.droptime = 1;
    f.droppos = vec(-1, -1, -1);
    EXPECT_EQ(0, redat(10200, markerx, markery));
}

// The server's bytes for the client parser: ints in order.
void parse(std::initializer_list<int> ints)
{
    vector<uchar> bytes;
    for(int v : ints) putint(bytes, v);
    ucharbuf p(bytes.getbuf(), bytes.length());
    parsemessages(-1, NULL, p);
}

// the countdown's place beside the flag icon, clear of the icon and the radar
const int countx1 = 1640, countx2 = 1900, county1 = 1640, county2 = 1800;

// pixels of two frames that differ inside the countdown's place
int countdiff(const vector<uchar> &a, const vector<uchar> &b)
{
    int n = 0;
    for(int y = TESTH - county2 * TESTH / 1800; y < TESTH - county1 * TESTH / 1800; y++)
        for(int x = countx1 * TESTH / 1800; x < countx2 * TESTH / 1800; x++)
        {
            const uchar *p = &a[(y * TESTW + x) * 4], *q = &b[(y * TESTW + x) * 4];
            if(abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 60) n++;
        }
    return n;
}

// the pennants' hues, filtered down to a few pixels over the white radar disc
bool neutralflag(const uchar *p) { return p[0] > 150 && abs(p[0] - p[1]) < 20 && p[0] - p[2] > 35; }
bool blueflag(const uchar *p) { return p[2] - p[0] > 80 && p[2] - p[1] > 60; }
bool redflag(const uchar *p) { return p[0] - p[1] > 80 && p[0] - p[2] > 80; }

TEST_F(ModeHudGL, HoldCountdownAndColoursEachHalfSecond)
{
    static bool fonts = execfile("data/font.cfg", false);
    ASSERT_TRUE(fonts && setfont("default"));
    // a hold map: one spawn behind the viewer, the flag put there by the server
    clearents();
    extentity &e = *entities::newentity();
    e.type = ET_BASE;
    e.o = home;
    e.attr1 = e.attr2 = e.attr3 = e.attr4 = e.attr5 = 0;
    entities::getents().add(&e);
    gamemode = 15;
    setclientmode();
    ctfmode.setup();
    ASSERT_EQ(1, ctfmode.holdspawns.length());
    ASSERT_EQ(1, ctfmode.flags.length());
    const int taken = 10000;
    lastmillis = taken;
    parse({ MSG_INIT_FLAGS, 0, 0, 1, 1, 0, -1, 0, 0 });

    // the figure alone as the HUD font draws it, at the countdown's place
    vector<uchar> figures[21];
    loopi(21) hudframe(figures[i], [](int n) { glPushMatrix(); glScalef(2, 2, 1); draw_textf("%d", 825, 822, n); glPopMatrix(); }, i);
    ASSERT_GT(countdiff(figures[20], figures[0]), 10) << "the figures look alike";

    // the carrier's marker in the radar's middle, bob's a quarter to the left
    const float centrex = X0 + (1 - 0.01875f) * 225 + 22.5f;
    struct holdcase { bool mine; int after, countdown; bool (*colour)(const uchar *); };
    const holdcase cases[] =
    {
        { true, 200, 20, neutralflag }, { true, 700, 20, blueflag }, { true, 1200, 19, neutralflag },
        { true, 10600, 10, blueflag }, { true, 19999, 1, blueflag }, { true, 20000, 0, neutralflag },
        { true, 45700, 0, blueflag },
        { false, 200, -1, neutralflag }, { false, 700, -1, redflag },
    };
    vector<uchar> none, rgba;
    hudframe(none, [](int) {}, 0);
    for(const holdcase &c : cases)
    {
        lastmillis = taken;
        parse({ MSG_TAKE_FLAG, c.mine ? 0 : 1, 0, 2 });
        ASSERT_EQ(c.mine ? player1 : bob, ctfmode.flags[0].owner);
        drawat(taken + c.after, rgba);
        if(c.countdown >= 0)
        {
            EXPECT_LT(countdiff(rgba, figures[c.countdown]), 3) << c.after;
            if(c.countdown < 20) { EXPECT_GT(countdiff(rgba, figures[c.countdown + 1]), 10) << c.after; }
        }
        else EXPECT_LT(countdiff(rgba, none), 3) << "a countdown for bob's flag";
        const float mx = c.mine ? centrex : markerx;
        bool (*const colours[])(const uchar *) = { neutralflag, blueflag, redflag };
        for(auto colour : colours)
        {
            int n = countat(rgba, mx, markery, colour);
            if(colour == c.colour) EXPECT_GE(n, 2) << c.mine << " " << c.after;
            else EXPECT_EQ(0, n) << c.mine << " " << c.after;
        }
    }
}

}

namespace {

// The carrier's flag icon in the team colours of the rest of the HUD: the
// enemy's flag red, the own team's flag blue, the same hue as the pennant
// the radar shows for that flag in the carrier's hands.
TEST_F(ModeHudGL, CarriedFlagIconHasItsTeamsColour)
{
    const float centrex = X0 + (1 - 0.01875f) * 225 + 22.5f;
    struct iconcase { const char *what; int mode; const char *team; bool quad; bool (*colour)(const uchar *); };
    const iconcase cases[] =
    {
        { "the enemy's flag in ctf", 11, "good", false, redflag },
        { "the enemy's flag with quad", 11, "good", true, redflag },
        { "the own flag in protect", 13, "evil", false, blueflag },
    };
    for(const iconcase &c : cases)
    {
        gamemode = c.mode;
        setclientmode();
        ctfmode.setup();
        ASSERT_EQ(1, ctfmode.flags.length());
        copystring(player1->team, c.team);
        player1->quadmillis = c.quad ? 10000 : 0;
        lastmillis = 10000;
        parse({ MSG_TAKE_FLAG, 0, 0, 1 });
        ASSERT_EQ(player1, ctfmode.flags[0].owner) << c.what;
        vector<uchar> rgba;
        // in the first half of a second, while the carried flag's pennant shows
        drawat(10200, rgba);
        // the icon, 120 units square from (1490, 1650), or from 1650 beside the quad's
        float ix = c.quad ? 1650 : 1490;
        int right = 0, wrong = 0;
        for(float hy = 1660; hy < 1770; hy += 10) for(float hx = ix + 10; hx < ix + 120; hx += 10)
        {
            int x = int(hx * TESTH / 1800), y = TESTH - 1 - int(hy * TESTH / 1800);
            const uchar *p = &rgba[(y * TESTW + x) * 4];
            if(c.colour(p)) right++;
            else if(blueflag(p) || redflag(p)) wrong++;
        }
        EXPECT_GT(right, 40) << c.what;
        EXPECT_EQ(0, wrong) << c.what;
        EXPECT_GE(countat(rgba, centrex, markery, c.colour), 2) << c.what << ": the radar's pennant";
        player1->quadmillis = 0;
    }
}

}
