// Edits at the world's edge: a paste keeps the cells that land inside the
// world, a rotation whose squared block would reach past it is refused, and
// an extrusion's selection and pushsel stop at it; a peer in coop edit that
// takes what the editor sent ends with the same map, byte for byte, and
// refuses nothing.
#include "edittest.h"

namespace {

// a block of cells whose textures number them in world order, x fastest
void numberedcells(const ivec &o, const ivec &s, int grid, int first)
{
    loop(z, s.z) loop(y, s.y) loop(x, s.x) setblock(o.x + x * grid, o.y + y * grid, o.z + z * grid, grid, first + x + s.x * (y + s.y * z));
}

bool selinside(const selinfo &s)
{
    loopk(3) if(s.o[k] < 0 || s.s[k] <= 0 || s.o[k] + s.s[k] * s.grid > worldsize) return false;
    return true;
}

TEST_F(EditTest, APasteAtTheEdgeKeepsTheCellsThatLandInside)
{
    // in the empty upper half of a new map
    const ivec src(64, 64, 600), size(4, 3, 2);
    struct pastecase { ivec at, fits; };
    // beside the high x face, the high y face, under the top, in the far corner, and one that fits
    static const pastecase cases[] = {
        { ivec(1008, 200, 600), ivec(2, 3, 2) },
        { ivec(200, 1008, 600), ivec(4, 2, 2) },
        { ivec(200, 200, 1016), ivec(4, 3, 1) },
        { ivec(1016, 1016, 1016), ivec(1, 1, 1) },
        { ivec(992, 992, 1008), ivec(4, 3, 2) },
    };
    // every orientation of the copy: the paste is the copy moved, whatever its block order
    loop(orientation, 6) for(const pastecase &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "orient " << orientation << " at " << c.at.x << " " << c.at.y << " " << c.at.z);
        emptymap(10, true, NULL, false);
        numberedcells(src, size, 8, 1);
        allchanged();
        nextframe();
        sel = block(src, size, 8, orientation);
        execute("copy");
        nextframe();
        sel = block(c.at, ivec(1, 1, 1), 8, ORIENT_ZPOS);
        execute("paste");
        EXPECT_EQ(c.at, sel.o);
        EXPECT_EQ(c.fits, sel.s);
        EXPECT_EQ(ORIENT_ZPOS, sel.orient);
        loop(z, c.fits.z) loop(y, c.fits.y) loop(x, c.fits.x)
        {
            const int want = 1 + x + size.x * (y + size.y * z);
            const cube &k = cubeat(c.at.x + 8 * x, c.at.y + 8 * y, c.at.z + 8 * z, 8);
            EXPECT_TRUE(isentirelysolid(k)) << x << " " << y << " " << z;
            EXPECT_EQ(want, k.texture[ORIENT_XNEG]) << "cell " << x << " " << y << " " << z;
        }
        // one undo takes it back
        execute("undo");
        loop(z, c.fits.z) loop(y, c.fits.y) loop(x, c.fits.x)
        {
            EXPECT_TRUE(isempty(cubeat(c.at.x + 8 * x, c.at.y + 8 * y, c.at.z + 8 * z, 8))) << x << " " << y << " " << z;
        }

        // the highlighted target is what a paste takes
        sel = block(c.at, ivec(1, 1, 1), 8, ORIENT_ZPOS);
        execute("pastehilite");
        EXPECT_EQ(c.fits, sel.s);
        EXPECT_TRUE(selinside(sel));
    }
}

TEST_F(EditTest, ARotationSquaredPastTheEdgeIsRefused)
{
    struct rotcase { int orient; ivec o, s; bool turns; };
    static const rotcase cases[] = {
        // rows along x, columns along y for a z face
        { ORIENT_ZPOS, ivec(1008, 64, 64), ivec(1, 3, 1), false },
        { ORIENT_ZPOS, ivec(1000, 64, 64), ivec(1, 3, 1), true },
        { ORIENT_ZNEG, ivec(64, 1016, 64), ivec(2, 1, 1), false },
        // rows along y, columns along z for an x face
        { ORIENT_XPOS, ivec(64, 64, 1016), ivec(1, 2, 1), false },
        { ORIENT_XPOS, ivec(64, 64, 1008), ivec(1, 2, 1), true },
    };
    for(const rotcase &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "orient " << c.orient << " at " << c.o.x << " " << c.o.y << " " << c.o.z);
        emptymap(10, true, NULL, false);
        numberedcells(c.o, c.s, 8, 1);
        allchanged();
        game::sentmsgs.shrink(0);
        nextframe();
        selinfo s = block(c.o, c.s, 8, c.orient);
        mprotate(1, s, true);
        EXPECT_TRUE(selinside(s));
        EXPECT_EQ(c.turns ? 1 : 0, editcount()) << "a refused rotation sends nothing";
        int d = dimension(c.orient), m = max(c.s[R[d]], c.s[C[d]]);
        ivec want = c.s;
        if(c.turns) want[R[d]] = want[C[d]] = m;
        EXPECT_EQ(want, s.s);
        // refused: every cell where it was
        if(c.turns) continue;
        loop(z, c.s.z) loop(y, c.s.y) loop(x, c.s.x)
        {
            EXPECT_EQ(1 + x + c.s.x * (y + c.s.y * z), cubeat(c.o.x + 8 * x, c.o.y + 8 * y, c.o.z + 8 * z, 8).texture[0]);
        }
    }
}

TEST_F(EditTest, RemovingTheLayerAtTheEdgeKeepsTheSelectionOnIt)
{
    struct removecase { int orient; ivec o; };
    // the layer behind each lies past the world
    static const removecase cases[] = {
        { ORIENT_ZNEG, ivec(64, 64, 1016) }, { ORIENT_ZPOS, ivec(64, 64, 0) },
        { ORIENT_XNEG, ivec(1016, 64, 64) }, { ORIENT_YPOS, ivec(64, 0, 64) },
    };
    for(const removecase &c : cases)
    {
        SCOPED_TRACE(c.orient);
        emptymap(10, true, NULL, false);
        setblock(c.o.x, c.o.y, c.o.z, 8, 4);
        allchanged();
        nextframe();
        sel = block(c.o, ivec(1, 1, 1), 8, c.orient);
        execute("editface 1 1");
        EXPECT_TRUE(isempty(cubeat(c.o.x, c.o.y, c.o.z, 8)));
        EXPECT_EQ(c.o, sel.o);
        // extruding again fills the layer inside the one removed
        nextframe();
        execute("editface -1 1");
        ivec in = c.o;
        int d = dimension(c.orient);
        in[d] += dimcoord(c.orient) ? 8 : -8;
        EXPECT_EQ(in, sel.o);
        EXPECT_TRUE(isentirelysolid(cubeat(in.x, in.y, in.z, 8)));
    }
}

TEST_F(EditTest, PushselStopsAtTheEdge)
{
    struct pushcase { int orient, dir; ivec from, to; };
    static const pushcase cases[] = {
        { ORIENT_XNEG, 1, ivec(1016, 64, 64), ivec(1016, 64, 64) },
        { ORIENT_XPOS, 1, ivec(0, 64, 64), ivec(0, 64, 64) },
        { ORIENT_ZNEG, 5, ivec(64, 64, 992), ivec(64, 64, 1008) },
        { ORIENT_YNEG, -1000000000, ivec(64, 64, 64), ivec(64, 0, 64) },
        { ORIENT_YPOS, -2147483647 - 1, ivec(64, 64, 64), ivec(64, 1016, 64) },
    };
    dynent me;
    dynent *oldplayer = player;
    player = &me;
    setvar("selectionsurf", 1);
    for(const pushcase &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "orient " << c.orient << " by " << c.dir);
        sel = block(c.from, ivec(1, 1, 2), 8, ORIENT_ZPOS);
        orient = c.orient;
        me.pos = vec(500, 500, 500);
        formatfixedstring(cmd)("pushsel %d", c.dir);
        execute(cmd);
        EXPECT_EQ(c.to, sel.o);
        EXPECT_TRUE(selinside(sel));
        // the camera goes along as far as the selection went
        EXPECT_EQ(vec(c.to).sub(vec(c.from)).add(vec(500, 500, 500)), me.pos);
    }
    setvar("selectionsurf", 0);
    player = oldplayer;
}

// ---- the same map on a peer ------------------------------------------------

struct EdgeCoopTest : EditTest
{
    void SetUp() override
    {
        EditTest::SetUp();
        gocoop();
        clearconsole();
    }
    void TearDown() override
    {
        leavecoop();
        EditTest::TearDown();
    }
    // textured cells by every face of the world, some with a material
    static void startworld()
    {
        emptymap(10, true, NULL, false);
        testrng r(72);
        loopi(400)
        {
            ivec o;
            loopk(3) o[k] = r.below(2) ? 8 * r.below(16) : worldsize - 8 - 8 * r.below(16);
            if(r.below(2)) o[r.below(3)] = 8 * r.below(128);
            setblock(o.x, o.y, o.z, 8, 1 + r.below(30), r.below(8) ? MAT_AIR : MAT_WATER);
        }
        numberedcells(ivec(64, 64, 0), ivec(4, 3, 2), 8, 1);
        allchanged();
    }
};

TEST_F(EdgeCoopTest, EditsAtTheEdgeLandAlikeOnAPeer)
{
    startworld();
    // one edit a frame, as a player's keys make them: a step with a size selects anew, one
    // without edits what the step before left selected
    struct step { ivec o, s; int orient, hovered; const char *cmd; };
    const ivec keep(0, 0, 0), one(1, 1, 1);
    const step steps[] = {
        { ivec(64, 64, 0), ivec(4, 3, 2), ORIENT_ZPOS, ORIENT_ZPOS, "copy" },
        // a paste beside the high x face, then edits of what it left selected
        { ivec(1008, 300, 0), one, ORIENT_ZPOS, ORIENT_ZPOS, "paste" },
        { keep, keep, 0, 0, "flip" },
        { keep, keep, 0, 0, "editface 1 0" },
        // a paste into the top corner, highlighted first
        { ivec(1008, 1008, 1016), one, ORIENT_ZNEG, ORIENT_ZNEG, "pastehilite" },
        { keep, keep, 0, 0, "paste" },
        { keep, keep, 0, 0, "delcube" },
        // rotations whose squared block would and would not fit
        { ivec(1008, 500, 0), ivec(1, 3, 1), ORIENT_ZPOS, ORIENT_ZPOS, "rotate 1" },
        { keep, keep, 0, 0, "editface -1 0" },
        { ivec(1000, 600, 0), ivec(1, 3, 2), ORIENT_ZPOS, ORIENT_ZPOS, "rotate -1" },
        { keep, keep, 0, 0, "delcube" },
        // layers removed at the edges, then extruded again
        { ivec(8, 8, 1016), ivec(2, 2, 1), ORIENT_ZNEG, ORIENT_ZNEG, "editface 1 1" },
        { keep, keep, 0, 0, "editface 1 1" },
        { keep, keep, 0, 0, "editface -1 1" },
        { ivec(1016, 16, 16), ivec(1, 2, 2), ORIENT_XNEG, ORIENT_XNEG, "editface 1 1" },
        { keep, keep, 0, 0, "editface -1 1" },
        { ivec(16, 16, 0), ivec(2, 2, 1), ORIENT_ZPOS, ORIENT_ZPOS, "editface 1 1" },
        { keep, keep, 0, 0, "editface -1 1" },
        // a selection pushed out of each face
        { ivec(1016, 700, 8), one, ORIENT_ZPOS, ORIENT_XNEG, "pushsel 1" },
        { keep, keep, 0, 0, "delcube" },
        { ivec(700, 0, 8), one, ORIENT_ZPOS, ORIENT_YPOS, "pushsel 3" },
        { keep, keep, 0, 0, "editface -1 1" },
        { ivec(8, 8, 1008), ivec(1, 1, 2), ORIENT_ZPOS, ORIENT_ZNEG, "pushsel 4" },
        { keep, keep, 0, 0, "editface 1 0" },
    };
    for(const step &t : steps)
    {
        nextframe();
        if(!(t.s == keep))
        {
            sel = block(t.o, t.s, 8, t.orient);
            orient = t.hovered;
        }
        execute(t.cmd);
        EXPECT_TRUE(selinside(sel)) << t.cmd << ": " << sel.o.x << " " << sel.o.y << " " << sel.o.z << " size " << sel.s.x << " " << sel.s.y << " " << sel.s.z;
    }
    EXPECT_EQ(19, editcount()) << "one for each edit but the refused rotation";
    expectpeeralike(startworld);
}

// With an entity under the cursor and no cells selected, the selection is empty:
// the edits of cells change nothing and are not sent, while replacing a texture
// everywhere still reaches the peer, which does not need the selection for it.
TEST_F(EdgeCoopTest, AnEmptySelectionSendsNoCellEditsButAWholeReplace)
{
    startworld();
    nextframe();
    // as after a texture edit that put 5 where 3 was
    reptex = 3;
    lasttex = 5;
    int before = editcount();
    auto nocells = []() { sel = block(ivec(64, 64, 0), ivec(1, 1, 1), 8, ORIENT_ZPOS); sel.s = ivec(0, 0, 0); };
    for(const char *cmd : { "delcube", "flip", "editface 1 0", "rotate 1", "copy", "editmat water" })
    {
        nextframe();
        nocells();
        execute(cmd);
        EXPECT_EQ(before, editcount()) << cmd;
    }
    nextframe();
    nocells();
    execute("replace");
    EXPECT_EQ(before + 1, editcount());
    expectpeeralike(startworld);
}

// the packed clipboard, empty when there is none to pack
void clipbytes(editinfo *e, vector<uchar> &out)
{
    out.setsize(0);
    int inlen = 0, outlen = 0;
    uchar *buf = NULL;
    if(!packeditinfo(e, inlen, buf, outlen)) return;
    putint(out, inlen);
    out.put(buf, outlen);
    delete[] buf;
}

// With no cell selected the editor's copy, paste and cell edits leave its world and clipboard as
// they are, since none of them is sent: a later paste puts the same cells on the peer.
TEST_F(EdgeCoopTest, AnEmptySelectionLeavesTheWorldAndClipboardAsOnThePeer)
{
    startworld();
    nextframe();
    sel = block(ivec(64, 64, 0), ivec(4, 3, 2), 8, ORIENT_ZPOS);
    execute("copy");
    vector<uchar> copied, before, after;
    clipbytes(localedit, copied);
    ASSERT_GT(copied.length(), 0);
    ASSERT_NO_FATAL_FAILURE(savedbytes("before", before));
    auto nocells = []() { sel = block(ivec(300, 300, 0), ivec(1, 1, 1), 8, ORIENT_ZPOS); sel.s = ivec(0, 0, 0); };
    for(const char *cmd : { "paste", "copy", "delcube", "flip", "rotate 1", "editface -1 0", "editface -1 1", "editface 1 1",
                            "editmat water", "edittex 1", "replacesel" })
    {
        SCOPED_TRACE(cmd);
        nextframe();
        nocells();
        execute(cmd);
        vector<uchar> clip;
        clipbytes(localedit, clip);
        EXPECT_TRUE(samebytes(copied, clip)) << "the editor's clipboard changed";
        ASSERT_NO_FATAL_FAILURE(savedbytes("after", after));
        EXPECT_TRUE(samebytes(before, after)) << "the editor's world changed";
        EXPECT_EQ(ivec(300, 300, 0), sel.o);
    }
    // the next paste with cells selected lands alike
    nextframe();
    sel = block(ivec(400, 400, 0), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    execute("paste");
    expectpeeralike(startworld);
    fpsent *peer = game::getclient(2);
    ASSERT_TRUE(peer);
    vector<uchar> theirs;
    clipbytes(peer->edit, theirs);
    EXPECT_TRUE(samebytes(copied, theirs)) << "the peer's clipboard differs from the editor's";
}

// What parted two coop editors' maps through a remip or an enlargement: with an entity under the
// editor's cursor no cell is selected, and a copy or a paste then went on in the editor's world alone.
// A paste put the clipboard here and nothing on the peer; a copy emptied the editor's clipboard while
// the peer kept the one before, so the next paste put the old cells there and nothing here.
TEST_F(EdgeCoopTest, AnEntityUnderTheCursorPartsNoMapThroughARemerge)
{
    startworld();
    const ivec x(64, 64, 0), y(72, 72, 8), z(304, 304, 304);
    struct step { ivec at; bool hovered; const char *cmd; };
    const step steps[] = {
        { x, false, "copy" },
        { x, false, "delcube" },
        { x, true, "paste" },
        { y, false, "copy" },
        { y, true, "copy" },
        { z, false, "paste" },
        { z, false, "remip" },
        { ivec(96, 64, 0), false, "editface -1 1" },
        { ivec(96, 64, 0), false, "mapenlarge" },
        { ivec(1500, 300, 8), false, "paste" },
        { ivec(1500, 300, 8), true, "paste" },
        { ivec(1500, 300, 8), false, "remip" },
    };
    for(const step &t : steps)
    {
        SCOPED_TRACE(t.cmd);
        nextframe();
        // the cursor on an entity leaves the selection where it was, with no cell in it
        sel = block(t.at, ivec(1, 1, 1), 8, ORIENT_ZPOS);
        if(t.hovered) sel.s = ivec(0, 0, 0);
        execute(t.cmd);
    }
    EXPECT_EQ(2048, worldsize);
    expectpeeralike(startworld);
}

// A new entity at the player, where the selected face lies past the world's top, and one placed while the
// player is flown out of the world: the editor keeps the position it sent, the peer reads the same one,
// and both stay inside the world.
TEST_F(EdgeCoopTest, ANewEntityIsTheSameOnThePeerAndInsideTheWorld)
{
    startworld();
    dynent me;
    dynent *oldplayer = player;
    player = &me;
    const int wasentediting = getvar("entediting");
    setvar("entediting", 1);
    struct placement { vec at; };
    static const placement cases[] = {
        { vec(721.9775f, 450.9517f, 750.5413f) },
        { vec(-0.03f, 100.01f, 3.3f) },
        { vec(362.59f, 196.03f, 1686.18f) },
        { vec(-40.5f, 1100.7f, -20.2f) },
    };
    vector<extentity *> &ents = entities::getents();
    for(const placement &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
        nextframe();
        // the top face of a cell under the world's top: the entity would stand above it, outside
        sel = block(ivec(504, 504, 1016), ivec(1, 1, 1), 8, ORIENT_ZPOS);
        me.pos = c.at;
        int n = ents.length();
        execute("newent light 64 255 255 255");
        EXPECT_EQ(n + 1, ents.length());
        // the player is put back below
        if(ents.length() != n + 1) break;
        const vec &o = ents.last()->o;
        loopk(3)
        {
            EXPECT_GE(o[k], 0) << k;
            EXPECT_LT(o[k], worldsize) << k;
            EXPECT_EQ(o[k], int(o[k] * 16) / 16.0f) << "the editor keeps what it sent, axis " << k;
        }
        EXPECT_LE(o.dist(vec(c.at).clamp(0, worldsize)), 1.0f / 8);
    }
    player = oldplayer;
    setvar("entediting", wasentediting);
    expectpeeralike(startworld);
}

} // namespace
