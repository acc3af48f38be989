// The flag modes' radar drawn into the window and read back: a dropped flag's
// marker blinks 150 ms on and 150 ms off, a carried ctf flag shows only in the
// first half of each second, and a flag at home always shows.
#include <gtest/gtest.h>
#include "../gameclient.h"
#include "glwindow.h"
#include "sceneview.h"
#include "ctf.h"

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
        lastmillis = millis;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, TESTW, TESTH, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glColor3f(1, 1, 1);
        glPushMatrix();
        glScalef(TESTH / 1800.0f, TESTH / 1800.0f, 1);
        ctfmode.drawhud(player1, TESTW, TESTH);
        glPopMatrix();
        glDisable(GL_BLEND);
        vector<uchar> rgba;
        readrgba(rgba);
        int cx = int(hx * TESTH / 1800), cy = TESTH - 1 - int(hy * TESTH / 1800), n = 0;
        for(int y = cy - 5; y <= cy + 5; y++) for(int x = cx - 5; x <= cx + 5; x++)
        {
            if(x < 0 || y < 0 || x >= TESTW || y >= TESTH) continue;
            const uchar *p = &rgba[(y * TESTW + x) * 4];
            if(p[0] > 150 && p[1] < 100 && p[2] < 100) n++;
        }
        return n;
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

}
