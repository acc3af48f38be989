// The editor's drawing and cursor with a real GL context: entity rings,
// arrows and cones read back through GL's feedback mode and checked against
// their geometry; the cursor's picking on small worlds, and a selection moved
// to the world's edge, whose edits a peer in coop edit takes alike.
#include <gtest/gtest.h>
#include "glwindow.h"
#include "../unit/edittest.h"

namespace {

// what GL was given, read back in feedback mode: line segments and polygon vertices in world units
struct drawn
{
    vector<vec> lines, polys;
};

// an orthographic box of half-size s round the origin, so window coordinates map back to world ones
template<class F> void record(float s, drawn &out, F draw)
{
    static float buf[1 << 16];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-s, s, -s, s, -s, s);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, TESTW, TESTH);
    glFeedbackBuffer(ARRAY_LEN(buf), GL_3D, buf);
    glRenderMode(GL_FEEDBACK);
    draw();
    int n = glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    auto world = [&](const float *p) { return vec(-s + 2 * s * p[0] / TESTW, -s + 2 * s * p[1] / TESTH, s - 2 * s * p[2]); };
    out.lines.setsize(0);
    out.polys.setsize(0);
    for(int i = 0; i < n;)
    {
        int token = int(buf[i++]);
        if(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
        {
            out.lines.add(world(&buf[i]));
            out.lines.add(world(&buf[i + 3]));
            i += 6;
        }
        else if(token == GL_POLYGON_TOKEN)
        {
            int count = int(buf[i++]);
            loopj(count) out.polys.add(world(&buf[i + 3 * j]));
            i += 3 * count;
        }
        else if(token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) i += 3;
        else if(token == GL_PASS_THROUGH_TOKEN) i++;
        else break;
    }
}

struct EditDrawGL : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(glwindow()); glDisable(GL_DEPTH_TEST); }
};

extentity at(const vec &o, int type = ET_LIGHT)
{
    extentity e;
    e.o = o;
    e.type = uchar(type);
    e.attr1 = e.attr2 = e.attr3 = e.attr4 = e.attr5 = 0;
    return e;
}

// every recorded point lies on the circle of radius r round c in the plane with normal n,
// and there are 16 segments of a closed loop
void expectring(const vector<vec> &pts, int from, const vec &c, float r, const vec &n, float tol)
{
    for(int i = from; i < from + 32; i++)
    {
        vec d = vec(pts[i]).sub(c);
        EXPECT_NEAR(r, d.magnitude(), tol) << i;
        EXPECT_NEAR(0, d.dot(n), tol) << i;
    }
}

TEST_F(EditDrawGL, RingsLieOnTheirCircles)
{
    fixedpath fixed;
    extentity e = at(vec(10, -5, 3));
    const vec normals[3] = { vec(0, 0, 1), vec(0, 1, 0), vec(1, 0, 0) };
    loopk(3)
    {
        drawn d;
        record(100, d, [&] { renderentring(e, 20, k); });
        ASSERT_EQ(32, d.lines.length()) << k;
        expectring(d.lines, 0, e.o, 20, normals[k], 0.05f);
        // the first point is on the +first axis of the plane
        vec first = vec(d.lines[0]).sub(e.o);
        EXPECT_NEAR(20, k == 2 ? first.y : first.x, 0.05f) << k;
    }
    drawn none;
    record(100, none, [&] { renderentring(e, 0, 0); renderentsphere(e, -1); });
    EXPECT_EQ(0, none.lines.length());
}

TEST_F(EditDrawGL, ArrowsAndConesFollowTheirDirection)
{
    fixedpath fixed;
    extentity e = at(vec(3, 4, -2));
    struct arrowcase { vec dir; float radius, head; };
    const arrowcase arrows[] = { { vec(0, 1, 0), 4, 0.5f }, { vec(1, 1, 1).normalize(), 2, 0.25f }, { vec(0, 0, -1), 40, 0.5f } };
    for(const arrowcase &a : arrows)
    {
        drawn d;
        record(50, d, [&] { renderentarrow(e, a.dir, a.radius); });
        ASSERT_EQ(2, d.lines.length());
        vec tip = vec(a.dir).mul(a.radius).add(e.o), base = vec(a.dir).mul(a.radius - a.head).add(e.o);
        EXPECT_LT(d.lines[0].dist(e.o), 0.02f);
        EXPECT_LT(d.lines[1].dist(tip), 0.02f);
        // the fan: triangles from the tip to points round the base at the head's length
        ASSERT_GE(d.polys.length(), 9);
        loopi(d.polys.length())
        {
            const vec &p = d.polys[i];
            if(p.dist(tip) < 0.02f) continue;
            vec off = vec(p).sub(base);
            EXPECT_NEAR(a.head, off.magnitude(), 0.02f) << a.radius;
            EXPECT_NEAR(0, off.dot(a.dir), 0.02f) << a.radius;
        }
    }

    struct conecase { float radius, angle; };
    const conecase cones[] = { { 30, 45 }, { 30, 1 }, { 30, 90 } };
    vec dir = vec(1, 2, 2).normalize();
    for(const conecase &c : cones)
    {
        drawn d;
        record(50, d, [&] { renderentcone(e, dir, c.radius, c.angle); });
        ASSERT_EQ(32, d.lines.length()) << c.angle;
        vec rim = vec(dir).mul(c.radius * cosf(c.angle * RAD)).add(e.o);
        loopi(8) EXPECT_LT(d.lines[2 * i].dist(e.o), 0.05f) << i;
        for(int i = 1; i < 32; i += (i < 16 ? 2 : 1))
        {
            vec off = vec(d.lines[i]).sub(rim);
            EXPECT_NEAR(c.radius * sinf(c.angle * RAD), off.magnitude(), 0.05f) << c.angle << " " << i;
            EXPECT_NEAR(0, off.dot(dir), 0.05f) << c.angle << " " << i;
        }
    }
}

TEST_F(EditDrawGL, RadiiByEntityType)
{
    fixedpath fixed;
    struct radiuscase { int type, attr1, attr2; float radius, scale; const char *what; };
    const radiuscase cases[] = {
        { ET_LIGHT, 0, 0, 0, 100, "a light of radius 0 shows none" },
        { ET_LIGHT, 30, 0, 30, 100, "a light's rings" },
        { ET_ENVMAP, 0, 0, float(envmapradius), 1000, "envmap 0 takes the setting" },
        { ET_ENVMAP, 20000, 0, 10000, 20000, "envmap clamped to 10000" },
        { ET_ENVMAP, -5, 0, 0, 100, "a negative envmap radius shows none" },
        { ET_SOUND, 0, 12, 12, 100, "a sound's second attribute" },
        { ET_SPOTLIGHT, 30, 0, 0, 100, "an unattached spotlight shows nothing" },
    };
    for(const radiuscase &c : cases)
    {
        extentity e = at(vec(1, 2, 3), c.type);
        e.attr1 = short(c.attr1);
        e.attr2 = short(c.attr2);
        drawn d;
        record(c.scale, d, [&] { renderentradius(e, true); });
        if(c.radius <= 0) { EXPECT_EQ(0, d.lines.length()) << c.what; continue; }
        ASSERT_EQ(96, d.lines.length()) << c.what;
        loopi(96) EXPECT_NEAR(c.radius, d.lines[i].dist(e.o), c.scale * 1e-3f) << c.what;
    }

    // a spotlight attached to a light of radius 0 at distance 50: a cone 100 long from the light
    extentity light = at(vec(0, 0, 0)), spot = at(vec(0, 50, 0), ET_SPOTLIGHT);
    spot.attached = &light;
    for(int attr : { 0, 120 })
    {
        spot.attr1 = short(attr);
        drawn d;
        record(200, d, [&] { renderentradius(spot, true); });
        ASSERT_EQ(2 + 32, d.lines.length()) << attr;
        float angle = attr ? 90 : 1;
        vec rim(0, 100 * cosf(angle * RAD), 0);
        for(int i = 3; i < 2 + 16; i += 2) EXPECT_NEAR(100 * sinf(angle * RAD), d.lines[i].dist(rim), 0.2f) << attr;
    }
}

// ---- the cursor ------------------------------------------------------------

struct EditCursorGL : ::testing::Test
{
    dynent *oldplayer = NULL;
    dynent me;
    plane savedview[5];

    void SetUp() override
    {
        ASSERT_TRUE(glwindow());
        oldplayer = player;
        player = &me;
        memcpy((void *)savedview, (void *)vfcP, sizeof(savedview));
        memset((void *)vfcP, 0, sizeof(savedview));
        resetworld(10);
        editmode = true;
        gridsize = 8;
        cancelsel();
    }
    void TearDown() override
    {
        cancelsel();
        setvar("gridlookup", 0);
        setvar("selectcorners", 0);
        editmode = false;
        player = oldplayer;
        memcpy((void *)vfcP, (void *)savedview, sizeof(savedview));
        resetworld(10);
    }
    // one frame of the cursor, the camera at p looking along dir
    void frame(const vec &p, const vec &dir)
    {
        me.pos = p;
        camdir = vec(dir).normalize();
        fixedpath fixed;
        rendereditcursor();
    }
};

TEST_F(EditCursorGL, HoveredCubesSetTheGridAndTheChildCount)
{
    setblock(256, 256, 0, 64, 2);
    setblock(512, 512, 0, 32, 2);
    // a fresh single cell covers its whole face
    frame(vec(280, 280, 200), vec(0, 0, -1));
    EXPECT_EQ(ORIENT_ZPOS, sel.orient);
    EXPECT_EQ(0, sel.cx);
    EXPECT_EQ(0, sel.cy);
    EXPECT_EQ(2, sel.cxs);
    EXPECT_EQ(2, sel.cys);
    EXPECT_EQ(ivec(280, 280, 56), sel.o);
    EXPECT_EQ(-8, selchildcount) << "one 64 cube under an 8 cell";
    frame(vec(520, 520, 200), vec(0, 0, -1));
    EXPECT_EQ(-4, selchildcount) << "one 32 cube under an 8 cell";

    setvar("gridlookup", 1);
    frame(vec(280, 280, 200), vec(0, 0, -1));
    EXPECT_EQ(64, gridsize);
    EXPECT_EQ(ivec(256, 256, 0), sel.o);
    // with a selection the grid stays
    havesel = true;
    frame(vec(520, 520, 200), vec(0, 0, -1));
    EXPECT_EQ(64, gridsize);
}

// A new map's floor, the camera on the lines where the root's nodes meet, where
// a new map puts the player, and the view stopped straight down: the cursor is
// on the floor cell under the feet, not deep in the solid below it.
TEST_F(EditCursorGL, StraightDownOnANodeBoundaryPicksTheFloor)
{
    loopi(4) solidfaces(worldroot[i]);
    const vec2 spots[] = { vec2(512, 512), vec2(512, 530.5f), vec2(530.5f, 512), vec2(256, 512) };
    for(const vec2 &s : spots) for(float yaw : { 0.0f, 90.0f, 180.0f, 270.0f, 33.0f }) for(float pitch : { -90.0f, -89.8f })
    {
        cancelsel();
        vec dir;
        vecfromyawpitch(yaw, pitch, 1, 0, dir);
        frame(vec(s.x, s.y, 530), dir);
        EXPECT_EQ(ORIENT_ZPOS, sel.orient) << s.x << " " << s.y << " yaw " << yaw << " pitch " << pitch;
        EXPECT_EQ(504, sel.o.z) << s.x << " " << s.y << " yaw " << yaw << " pitch " << pitch;
        EXPECT_LE(fabs(sel.o.x + 4 - s.x), 4.5f) << s.x << " " << s.y << " yaw " << yaw << " pitch " << pitch;
        EXPECT_LE(fabs(sel.o.y + 4 - s.y), 4.5f) << s.x << " " << s.y << " yaw " << yaw << " pitch " << pitch;
    }
}

TEST_F(EditCursorGL, RaysLeavingTheWorldStayInside)
{
    // upwards into the sky from inside, and from outside the world looking away from it: above it,
    // beside it and past its far corner, with the face last hovered on each axis
    struct skycase { vec p, dir; };
    const skycase cases[] = {
        { vec(300, 300, 100), vec(0.3f, 0.2f, 1) },
        { vec(-50, 300, 500), vec(-1, 0, 0) },
        { vec(2000, 2000, 2000), vec(1, 1, 1) },
        { vec(300, 300, 1100), vec(0.3f, 0, 1) },
        { vec(1100, 300, 300), vec(1, 0, 0) },
    };
    for(const skycase &c : cases) loop(face, 6)
    {
        cancelsel();
        orient = face;
        frame(c.p, c.dir);
        loopk(3)
        {
            EXPECT_GE(sel.o[k], 0) << k;
            EXPECT_LT(sel.o[k], worldsize) << k;
        }
        EXPECT_EQ(ivec(1, 1, 1), sel.s);
        // a quarter of the cell, as every edit message carries it
        EXPECT_GE(sel.corner, 0) << c.p.x << " " << c.p.y << " " << c.p.z << " face " << face;
        EXPECT_LE(sel.corner, 3) << c.p.x << " " << c.p.y << " " << c.p.z << " face " << face;
    }
}

TEST_F(EditCursorGL, DragsSelectCellsOrSingleCorners)
{
    setblock(0, 0, 0, 512, 2);
    for(int corners = 0; corners <= 1; corners++)
    {
        setvar("selectcorners", corners);
        cancelsel();
        // a point in the low quarter of a cell, then one in its high quarter along x
        frame(vec(101, 101, 600), vec(0, 0, -1));
        setvar("dragging", 1);
        frame(vec(101, 101, 600), vec(0, 0, -1));
        EXPECT_TRUE(havesel);
        EXPECT_EQ(ivec(1, 1, 1), sel.s);
        EXPECT_EQ(corners ? 1 : 2, sel.cxs) << corners;
        EXPECT_EQ(corners ? 1 : 2, sel.cys) << corners;
        frame(vec(126, 101, 600), vec(0, 0, -1));
        EXPECT_EQ(ivec(4, 1, 1), sel.s) << "four cells along x";
        setvar("dragging", 0);
    }
}

TEST_F(EditCursorGL, MovingCarriesTheSelectionInItsFacePlane)
{
    setblock(0, 0, 0, 512, 2);
    frame(vec(101, 101, 600), vec(0, 0, -1));
    setvar("dragging", 1);
    frame(vec(101, 101, 600), vec(0, 0, -1));
    setvar("dragging", 0);
    ASSERT_TRUE(havesel);
    ASSERT_EQ(ivec(96, 96, 504), sel.o);
    // the grab must start inside the selection
    frame(vec(301, 101, 600), vec(0, 0, -1));
    setvar("moving", 1);
    EXPECT_EQ(0, moving) << "the cursor is off the selection";
    frame(vec(101, 101, 600), vec(0, 0, -1));
    setvar("moving", 1);
    ASSERT_EQ(1, moving);
    frame(vec(101, 101, 600), vec(0, 0, -1));
    EXPECT_TRUE(havesel);
    frame(vec(125, 85, 600), vec(0, 0, -1));
    EXPECT_EQ(ivec(120, 80, 504), sel.o) << "whole cells along the face, the depth kept";
    setvar("moving", 0);
}

// online in coop edit for the test's run
struct EditCoopCursorGL : EditCursorGL
{
    void SetUp() override
    {
        EditCursorGL::SetUp();
        scratchpackages();
        gocoop();
        clearconsole();
        game::sentmsgs.shrink(0);
    }
    void TearDown() override
    {
        leavecoop();
        EditCursorGL::TearDown();
    }
};

TEST_F(EditCoopCursorGL, AMovedSelectionStopsAtTheEdgeAndAPeerTakesItsEdits)
{
    // a floor filling the lower half of the world
    auto start = [] {
        resetworld(10);
        loopi(4) setblock(512 * (i & 1), 512 * (i >> 1), 0, 512, 2);
        allchanged();
    };
    start();
    const vec down(0, 0, -1);
    frame(vec(101, 101, 600), down);
    setvar("dragging", 1);
    frame(vec(101, 101, 600), down);
    setvar("dragging", 0);
    ASSERT_EQ(ivec(96, 96, 504), sel.o);
    // the grab is in the cell under the cursor, the selection carried past each edge in turn
    struct movecase { vec grab, to; ivec o; };
    const movecase moves[] = {
        { vec(101, 101, 600), vec(1300, 101, 600), ivec(1016, 96, 504) },
        { vec(1021, 101, 600), vec(-300, 2000, 600), ivec(0, 1016, 504) },
        { vec(5, 1021, 600), vec(700, -1e6f, 600), ivec(696, 0, 504) },
    };
    for(const movecase &m : moves)
    {
        frame(m.grab, down);
        setvar("moving", 1);
        ASSERT_EQ(1, moving) << m.grab.x << " " << m.grab.y;
        frame(m.grab, down);
        frame(m.to, down);
        EXPECT_EQ(m.o, sel.o) << "moved to " << m.to.x << " " << m.to.y;
        setvar("moving", 0);
        execute("delcube");
        EXPECT_TRUE(isempty(cubeat(m.o.x, m.o.y, m.o.z, 8)));
    }
    expectpeeralike(start);
}

} // namespace
