// The editor's core without a window: undo checked by the real zcat on saved
// maps, face edits against independently computed corner heights, flip and
// rotate against brute-force cell maps, and change propagation.
#include <gtest/gtest.h>
#include "edittest.h"

namespace {

// Each swapundo moves one step from the first list to the second, so draining undos fills redos
// ready for the redo pass. The counter bounds the loop: if a swap did not shrink the list, the
// test would go on to a failed comparison instead of hanging.
void undoall(undolist &from, undolist &to, const char *name)
{
    for(int guard = 0; !from.empty() && guard < 100000; guard++) swapundo(from, to, name);
}

// ---- undo and redo ---------------------------------------------------------

TEST_F(EditTest, RandomEditsUndoAndRedoExactly)
{
    testrng r(44);
    // shapes and textures to edit: blocks of every size, some with a material
    loopi(150)
    {
        // Sizes are 4, 8, 16 or 32, and the position is a multiple of the size, as an octree cell
        // requires. Later blocks may overwrite earlier ones.
        int size = 1 << (2 + r.below(4));
        cube &c = setblock(r.below(worldsize / size) * size, r.below(worldsize / size) * size, r.below(worldsize / size) * size, size, 1 + r.below(40), r.below(6) ? MAT_AIR : MAT_WATER);
        // The low end is 0 to 2 and the high end 6 to 8, so an edge spans at least 4 of its 8
        // units and none starts out collapsed.
        if(r.below(3) == 0) loopk(12) c.edges[k] = edgemake(r.below(3), 8 - r.below(3));
    }
    // The edges above were written straight into the cubes, past the edit functions, so the tree
    // is validated before the baseline is saved. Otherwise a later clean-up could show up as a
    // difference that undo did not cause.
    validatec(worldroot, worldsize >> 1);
    allchanged();
    vector<uchar> original, edited, now;
    savedbytes("original", original);

    // Counts how often each kind of edit is drawn. With 300 draws over six kinds about 50 of each
    // are expected, so the check for more than 20 catches a lopsided sequence that would leave one
    // kind barely tested.
    int kinds[6] = { 0 };
    loopi(300)
    {
        nextframe();
        int grid = 1 << (1 + r.below(5));
        ivec s(1 + r.below(3), 1 + r.below(3), 1 + r.below(3));
        ivec o;
        // The origin lies between cell 1 and cell worldsize / grid - 8. With at most three cells
        // of extent the selection ends five or more cells below the far edge, which leaves room
        // for extrusions and for a rotation that squares the selection.
        loopk(3) o[k] = grid * (1 + r.below(worldsize / grid - 8));
        sel = block(o, s, grid, r.below(6));
        sel.corner = r.below(4);
        if(r.below(3) == 0)
        {
            // The rectangle on the face is counted in half cells along the row and column axes of
            // that face, so a selection of n cells has 2 * n positions along an axis.
            int d = dimension(sel.orient);
            sel.cx = r.below(2);
            sel.cy = r.below(2);
            // The size may come out as zero and is then raised to one. With s = 1, cx = 1 and a
            // drawn 1 the sum is 2 - 1 - 1 = 0, and the result of 1 still ends on the cell's
            // border, at 1 + 1 = 2.
            sel.cxs = max(1, 2 * s[R[d]] - sel.cx - r.below(2));
            sel.cys = max(1, 2 * s[C[d]] - sel.cy - r.below(2));
        }
        // a few edits keep the last selection, so steps also cover several edits
        if(i && r.below(5) == 0) sel = lastsel;
        int kind = r.below(6);
        kinds[kind]++;
        switch(kind)
        {
            // Kinds 0 and 1 share this line: 0 pushes or pulls the face, 1 moves linked corners.
            // The mode is picked from the kind and the direction from a separate draw.
            case 0: case 1: mpeditface(r.below(2) ? 1 : -1, kind == 0 ? EDITFACE_PUSH : EDITFACE_LINKED, sel, true); break;
            case 2: mpeditface(r.below(2) ? 1 : -1, EDITFACE_EXTRUDE, sel, true); break;
            case 3: mpdelcube(sel, true); break;
            case 4: mpflip(sel, true); break;
            // The direction is -1, 0 or 1. Zero is also a quarter turn, and which way it goes
            // depends on the side the selection faces.
            case 5: mprotate(r.below(3) - 1, sel, true); break;
        }
    }
    loopi(6) EXPECT_GT(kinds[i], 20) << i;
    savedbytes("edited", edited);
    // If the edits had left the map as it was, the undo comparison below would pass without
    // proving anything, so a real difference is required first.
    ASSERT_FALSE(samebytes(original, edited));
    EXPECT_GT(totalundos, 0);

    // The whole history has to be present here. A step dropped by the undo budget would leave its
    // change in the map, and the result would differ from the original.
    undoall(undos, redos, "undo");
    savedbytes("undone", now);
    EXPECT_TRUE(samebytes(original, now)) << original.length() << " " << now.length();
    undoall(redos, undos, "redo");
    savedbytes("redone", now);
    EXPECT_TRUE(samebytes(edited, now)) << edited.length() << " " << now.length();
}

TEST_F(EditTest, StepsGroupsAndBudget)
{
    // The block fills z 0 to 64, so the 8-unit cell at z 56 is its top layer and the ZPOS face of
    // that cell lies on the surface.
    setblock(64, 64, 0, 64, 3);
    allchanged();
    // two pushes of one selection are one step
    sel = block(ivec(64, 64, 56), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    nextframe();
    mpeditface(1, EDITFACE_PUSH, sel, true);
    nextframe();
    mpeditface(1, EDITFACE_PUSH, sel, true);
    // The high nibble is the upper end of the edge and the low nibble the lower end. Two pushes
    // take the upper end from 8 to 6, which gives 0x60. Edge 8 is the first edge of face word 2,
    // the z direction.
    EXPECT_EQ(0x60, cubeat(64, 64, 56, 8).edges[8]);
    execute("undo");
    // Had the two pushes been recorded as separate steps, a single undo would leave the edge at
    // 0x70 and the cube would not be solid.
    EXPECT_TRUE(isentirelysolid(cubeat(64, 64, 56, 8)));
    EXPECT_TRUE(undos.empty());
    execute("undo");
    // The newest console line is at index 0, so a message can be checked right after the command
    // that prints it.
    EXPECT_STREQ("nothing more to undo", conlines[0].line);

    // a redo survives until the next edit
    execute("redo");
    EXPECT_EQ(0x60, cubeat(64, 64, 56, 8).edges[8]);
    execute("undo");
    nextframe();
    sel = block(ivec(72, 64, 56), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    mpdelcube(sel, true);
    // A new edit empties the redo list, because the undone steps were recorded against a map that
    // no longer exists.
    EXPECT_TRUE(redos.empty());
    execute("redo");
    EXPECT_STREQ("nothing more to redo", conlines[0].line);

    // with no budget no step survives, and the edit still happens
    pruneundos(0);
    EXPECT_EQ(0, totalundos);
    setvar("undomegs", 0);
    nextframe();
    sel = block(ivec(80, 64, 56), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    mpdelcube(sel, true);
    EXPECT_TRUE(isempty(cubeat(80, 64, 56, 8)));
    EXPECT_TRUE(undos.empty());
    EXPECT_EQ(0, totalundos);
    execute("undo");
    EXPECT_STREQ("nothing more to undo", conlines[0].line);
}

TEST_F(EditTest, UndoSubdividesAMergedCubeAgain)
{
    // 8-unit cells recorded, then the whole 64 block is replaced by one cube
    loopi(8) setblock(128 + (i & 1) * 8, 128 + ((i >> 1) & 1) * 8, 128 + (i >> 2) * 8, 8, 5 + i);
    allchanged();
    sel = block(ivec(128, 128, 128), ivec(2, 2, 2), 8, ORIENT_ZPOS);
    nextframe();
    // The delete records the eight cells with their textures 5 to 12 before it empties them. This
    // is the step that is undone after the tree has changed shape.
    mpdelcube(sel, true);
    cube &big = cubeat(128, 128, 128, 64);
    // Working on the cube directly bypasses the undo list, so the recorded step now refers to
    // cells of size 8 where the octree holds one solid cube of size 64. Undo has to split that
    // cube before it can put the cells back.
    discardchildren(big);
    solidfaces(big);
    allchanged();
    ASSERT_FALSE(cubeat(128, 128, 128, 8).children);
    execute("undo");
    loopi(8)
    {
        cube &c = cubeat(128 + (i & 1) * 8, 128 + ((i >> 1) & 1) * 8, 128 + (i >> 2) * 8, 8);
        EXPECT_TRUE(isentirelysolid(c)) << i;
        // The textures differ per cell, so this fails if undo merely split the large cube, which
        // would give the eight parts the same texture.
        EXPECT_EQ(5 + i, c.texture[0]) << i;
    }
    // the undone selection takes the recorded block
    EXPECT_EQ(ivec(128, 128, 128), sel.o);
    EXPECT_EQ(ivec(2, 2, 2), sel.s);
}

TEST_F(EditTest, ReceivedEditRecordsItsOwnSelection)
{
    setblock(256, 256, 0, 256, 2);
    allchanged();
    // The local selection and lastsel are set to a place far from the remote edit, so that the
    // checks below can tell whether the received edit touched them.
    sel = block(ivec(8, 8, 8), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    lastsel = sel;
    selinfo remote = block(ivec(256, 256, 248), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    nextframe();
    // The last argument false marks an edit that came from another player. It is applied but not
    // reported again, hence the edit count of zero.
    mpdelcube(remote, false);
    EXPECT_EQ(0, editcount());
    EXPECT_TRUE(isempty(cubeat(256, 256, 248, 8)));
    EXPECT_TRUE(lastsel == sel);
    // A received cube edit does take an undo step, recorded for its own selection, so the local
    // undo brings back the remote cell. Received entity edits differ: they record none.
    execute("undo");
    EXPECT_TRUE(isentirelysolid(cubeat(256, 256, 248, 8)));
}

// ---- face edits ------------------------------------------------------------

// corner heights of face word d as (low, high) nibbles of its four edges
uint faceword(int x, int y, int z, int size, int d) { return cubeat(x, y, z, size).faces[d]; }

TEST_F(EditTest, FacePushesAndPulls)
{
    // The rectangle is in half cells, so 0, 2, 0, 2 covers the whole face. In the expected word,
    // byte n from the low end is edge n: bit 0 of n tells the row side and bit 1 the column side.
    // The low row half therefore lowers edges 0 and 2, giving 0x80708070, and the high column half
    // lowers edges 2 and 3, giving 0x70708080. Corner 3 is the top byte, 0x60 after two pushes.
    struct facecase { int cx, cxs, cy, cys, mode, dir, pushes; uint top; const char *what; };
    static const facecase cases[] = {
        { 0, 2, 0, 2, EDITFACE_PUSH, 1, 1, 0x70707070u, "top face 8 to 7" },
        { 0, 2, 0, 2, EDITFACE_PUSH, -1, 3, FACE_SOLID, "pulls stay at 8" },
        { 0, 1, 0, 2, EDITFACE_PUSH, 1, 1, 0x80708070u, "low half of the row axis" },
        { 0, 2, 1, 1, EDITFACE_PUSH, 1, 1, 0x70708080u, "high half of the column axis" },
        { 0, 2, 0, 2, EDITFACE_LINKED, 1, 2, 0x60808080u, "one linked corner" },
    };
    for(const facecase &c : cases)
    {
        // The map is emptied for each case, because the cube keeps its pushed shape and the next
        // case expects to start from a full one.
        emptymap(10, true, NULL, false);
        setblock(64, 64, 64, 8, 4);
        allchanged();
        sel = block(ivec(64, 64, 64), ivec(1, 1, 1), 8, ORIENT_ZPOS);
        sel.cx = c.cx; sel.cxs = c.cxs; sel.cy = c.cy; sel.cys = c.cys;
        sel.corner = 3;
        loopi(c.pushes) mpeditface(c.dir, c.mode, sel, true);
        EXPECT_EQ(c.top, faceword(64, 64, 64, 8, 2)) << c.what;
    }
    // eight pushes collapse every edge and empty the cube
    emptymap(10, true, NULL, false);
    setblock(64, 64, 64, 8, 4);
    sel = block(ivec(64, 64, 64), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    loopi(7) mpeditface(1, EDITFACE_PUSH, sel, true);
    // Seven pushes leave the edges at 0x10, one unit high, which still counts as a cube. Only the
    // next push brings both ends together.
    EXPECT_FALSE(isempty(cubeat(64, 64, 64, 8)));
    mpeditface(1, EDITFACE_PUSH, sel, true);
    EXPECT_TRUE(isempty(cubeat(64, 64, 64, 8)));
}

TEST_F(EditTest, ExtrusionMovesTheSelectionAndStopsAtTheWorldEdge)
{
    setblock(64, 64, 64, 8, 4);
    setblock(64, 64, 72, 8, 6);
    allchanged();
    // odd rectangles cannot extrude: the report carries the mode used
    sel = block(ivec(64, 64, 64), ivec(1, 1, 2), 8, ORIENT_ZPOS);
    // One half cell does not cover whole cells, so there is no complete cube to add or remove and
    // the edit falls back to a plain push.
    sel.cxs = 1;
    // The edit works on a copy, which keeps the outcome of this case apart from sel.
    selinfo odd = sel;
    mpeditface(-1, EDITFACE_EXTRUDE, odd, true);
    ASSERT_EQ(1, editcount());
    // A face edit is reported as 13 numbers for the selection, then the direction at index 13 and
    // the mode at index 14.
    ASSERT_EQ(15, lastedit()->ints.length());
    EXPECT_EQ(EDITFACE_PUSH, lastedit()->ints[14]);
    EXPECT_EQ(FACE_SOLID, faceword(64, 64, 72, 8, 2)) << "a pull of a full cube stays";

    // extrude from the top of a two-deep selection: a new layer above, selected
    sel = block(ivec(64, 64, 64), ivec(1, 1, 2), 8, ORIENT_ZPOS);
    mpeditface(-1, EDITFACE_EXTRUDE, sel, true);
    // The selection covers z 64 to 80, so the new layer starts at 64 + 2 * 8 = 80. The selection
    // moves there and its depth shrinks from two to one.
    EXPECT_EQ(ivec(64, 64, 80), sel.o);
    EXPECT_EQ(1, sel.s.z);
    EXPECT_TRUE(isentirelysolid(cubeat(64, 64, 80, 8)));
    // The new cube takes its texture from the cell it grew out of, the upper one at z 72 with
    // texture 6, not from the lower one with texture 4.
    EXPECT_EQ(6, cubeat(64, 64, 80, 8).texture[ORIENT_XNEG]);
    // removing deletes that layer and moves down onto the one below
    mpeditface(1, EDITFACE_EXTRUDE, sel, true);
    EXPECT_TRUE(isempty(cubeat(64, 64, 80, 8)));
    EXPECT_EQ(ivec(64, 64, 72), sel.o);

    // at the world's edges nothing changes
    game::sentmsgs.shrink(0);
    // The face points towards negative x and already lies at x = 0, so a new layer would have to
    // start at -8.
    selinfo low = block(ivec(0, 64, 0), ivec(1, 1, 1), 8, ORIENT_XNEG);
    uint before = faceword(0, 64, 0, 8, 0);
    mpeditface(-1, EDITFACE_EXTRUDE, low, true);
    EXPECT_EQ(ivec(0, 64, 0), low.o);
    EXPECT_EQ(before, faceword(0, 64, 0, 8, 0));
    setblock(worldsize - 8, 64, 64, 8, 4);
    // Here the next layer would start exactly at worldsize, which is the first coordinate outside
    // the world.
    selinfo high = block(ivec(worldsize - 8, 64, 64), ivec(1, 1, 1), 8, ORIENT_XPOS);
    mpeditface(-1, EDITFACE_EXTRUDE, high, true);
    EXPECT_EQ(ivec(worldsize - 8, 64, 64), high.o);
}

// Each try runs the same cube and the same pushes twice, first with the guard off and then with it
// on. Only tries whose unguarded run ends concave say anything about the guard. The search stops
// after five of those or after 400 tries.
TEST_F(EditTest, InvalidCubeGuardKeepsConvexMoves)
{
    // sloped cubes whose linked corner pushes break convexity without the guard
    testrng r(105);
    int concave = 0;
    for(int tries = 0; tries < 400 && concave < 5; tries++)
    {
        uchar edges[12];
        // Low ends are 0 to 3 and high ends 5 to 8, which slopes the faces enough for a few corner
        // pushes to make the cube concave.
        loopk(12) edges[k] = edgemake(r.below(4), 8 - r.below(4));
        int corner = r.below(4), orient = r.below(6), pushes = 1 + r.below(6);
        uint faces[2][3];
        bool valid[2];
        // The order matters: the guarded pass reads the validity and the faces that the unguarded
        // pass stored at index 0.
        for(int guard = 0; guard <= 1; guard++)
        {
            emptymap(10, true, NULL, false);
            setvar("invalidcubeguard", guard);
            cube &c = setblock(64, 64, 64, 8, 4);
            memcpy(c.edges, edges, 12);
            // Both passes start from the same edges, so an invalid start is found in the first
            // pass and the loop ends before valid or faces are read unset.
            if(!isvalidcube(c)) break;
            sel = block(ivec(64, 64, 64), ivec(1, 1, 1), 8, orient);
            sel.corner = corner;
            loopi(pushes) mpeditface(1, EDITFACE_LINKED, sel, true);
            cube &after = cubeat(64, 64, 64, 8);
            // The faces are copied out because the second pass empties the map and the cube with
            // it.
            memcpy(faces[guard], after.faces, sizeof(after.faces));
            valid[guard] = isvalidcube(after);
            if(guard == 1 && !valid[0])
            {
                concave++;
                EXPECT_TRUE(valid[1]) << tries;
                // The shapes must also differ: a guard that keeps the cube convex has to have
                // refused or altered at least one of the pushes.
                EXPECT_TRUE(memcmp(faces[0], faces[1], sizeof(faces[0]))) << tries;
            }
        }
    }
    // Without a single concave result the checks inside the loop would not have run, and the test
    // would pass empty.
    EXPECT_GT(concave, 0) << "no push made a concave cube";
}

// ---- flip and rotate -------------------------------------------------------

// a block of distinct cubes, some subdivided, to follow through the transforms
void varied(const selinfo &s, testrng &r)
{
    loop(z, s.s.z) loop(y, s.s.y) loop(x, s.s.x)
    {
        ivec o = ivec(x, y, z).mul(s.grid).add(s.o);
        cube &c = setblock(o.x, o.y, o.z, s.grid, 1 + r.below(200));
        loopk(6) c.texture[k] = ushort(1 + r.below(200));
        loopk(12) c.edges[k] = edgemake(r.below(3), 8 - r.below(3));
        // About a third of the cubes are split. Asking for a cube of half the grid size subdivides
        // the cell and yields its first child, which is then emptied and given texture 999, a
        // number outside the 1 to 200 used elsewhere. A transform that failed to move children
        // along with their parent would show.
        if(r.below(3) == 0)
        {
            ivec ro;
            int rs;
            cube &q = lookupcube(o.x, o.y, o.z, s.grid / 2, ro, rs);
            q.texture[0] = 999;
            emptyfaces(q);
        }
    }
}

// Copies the cells in z, y, x order, so equal indices in two snapshots mean equal positions. The
// copies hold children of their own, which is why old ones are discarded before the vector is
// emptied and why the test discards them again at its end.
void snapshot(const selinfo &s, vector<cube> &out)
{
    loopi(out.length()) discardchildren(out[i]);
    out.setsize(0);
    loop(z, s.s.z) loop(y, s.s.y) loop(x, s.s.x)
    {
        ivec o = ivec(x, y, z).mul(s.grid).add(s.o);
        out.add(copycube(cubeat(o.x, o.y, o.z, s.grid)));
    }
}
// a parent's texture fields hold the renderer's face masks, so only leaves' textures count
bool samecube(const cube &a, const cube &b)
{
    // The double negation compares whether children exist, not their addresses, which differ
    // between a cube and its copy. Past this line the two are either both split or both leaves.
    if(memcmp(a.edges, b.edges, 12) || !a.children != !b.children) return false;
    if(!a.children && memcmp(a.texture, b.texture, sizeof(a.texture))) return false;
    if(a.children) loopi(8) if(!samecube(a.children[i], b.children[i])) return false;
    return true;
}
bool sameblock(const vector<cube> &a, const vector<cube> &b)
{
    if(a.length() != b.length()) return false;
    loopi(a.length()) if(!samecube(a[i], b[i])) return false;
    return true;
}

TEST_F(EditTest, FlipAndRotateReturnToTheStart)
{
    testrng r(106);
    // The selection is square in the plane of the turn, so a rotation does not enlarge it and the
    // snapshots before and after cover the same cells. Two layers of depth give the flip something
    // to exchange.
    selinfo s = block(ivec(128, 128, 128), ivec(3, 3, 2), 16, ORIENT_ZPOS);
    varied(s, r);
    vector<cube> start, now, once;
    snapshot(s, start);
    loopi(2) mpflip(s, true);
    snapshot(s, now);
    EXPECT_TRUE(sameblock(start, now)) << "flip twice";
    mpflip(s, true);
    snapshot(s, now);
    // A flip that did nothing would also pass the check for flipping twice, so one flip must be
    // seen to change the block. The flip after it restores the start for the rotations.
    EXPECT_FALSE(sameblock(start, now));
    mpflip(s, true);

    loopi(4) mprotate(1, s, true);
    snapshot(s, now);
    EXPECT_TRUE(sameblock(start, now)) << "four quarter turns";
    mprotate(1, s, true);
    mprotate(-1, s, true);
    snapshot(s, now);
    EXPECT_TRUE(sameblock(start, now)) << "1 then -1";
    // on the high side 0 turns as -1 does
    mprotate(0, s, true);
    // This state is kept for two comparisons: one more turn by 1 must lead back to the start, and
    // a turn by -1 from the start must lead to this state again.
    snapshot(s, once);
    mprotate(1, s, true);
    snapshot(s, now);
    EXPECT_TRUE(sameblock(start, now)) << "0 is three turns";
    mprotate(-1, s, true);
    snapshot(s, now);
    EXPECT_TRUE(sameblock(once, now)) << "0 as -1 on the high side";
    loopi(start.length()) discardchildren(start[i]);
    loopi(now.length()) discardchildren(now[i]);
    loopi(once.length()) discardchildren(once[i]);
}

TEST_F(EditTest, RotationMovesCellsAQuarterTurn)
{
    // textures mark each cell; a quarter turn about z seen from above
    selinfo s = block(ivec(64, 64, 64), ivec(3, 1, 1), 8, ORIENT_ZPOS);
    loop(x, 3) setblock(64 + 8 * x, 64, 64, 8, 10 + x);
    mprotate(1, s, true);
    ASSERT_EQ(1, editcount());
    const game::sentmsg *sent = lastedit();
    ASSERT_EQ(14, sent->ints.length());
    EXPECT_EQ(ivec(3, 1, 1), ivec(sent->ints[3], sent->ints[4], sent->ints[5])) << "the report carries the unsquared selection";
    // The direction follows the 13 numbers of the selection.
    EXPECT_EQ(1, sent->ints[13]);
    // A quarter turn needs a square, so the shorter side grows from 1 to 3. The caller's selection
    // keeps the new size, while the report holds the old one so that the receiver can square it
    // itself.
    EXPECT_EQ(ivec(3, 3, 1), s.s);
    // the cell at row x and column y moves to (m - 1 - y, x); rows run along y, columns along x for z faces
    int m = 3;
    loop(x, 3)
    {
        // block coordinates: x along world x, y along world y for a z face
        int nx = m - 1 - 0, ny = x;
        // The row of three along x becomes a column at the high x side. With m = 3 the new x index
        // is 2 and the new y index is the old x, so the cells land at (80, 64), (80, 72) and (80,
        // 80).
        ivec o(64 + 8 * nx, 64 + 8 * ny, 64);
        EXPECT_EQ(10 + x, cubeat(o.x, o.y, o.z, 8).texture[ORIENT_ZPOS]) << x;
    }
    // a one-layer flip exchanges nothing between depths
    selinfo f = block(ivec(64, 64, 64), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    setblock(64, 64, 64, 8, 20);
    cubeat(64, 64, 64, 8).texture[ORIENT_ZNEG] = 21;
    mpflip(f, true);
    // Within a single cube the flip swaps the textures of the two opposite faces, so 20 and 21
    // trade places.
    EXPECT_EQ(21, cubeat(64, 64, 64, 8).texture[ORIENT_ZPOS]);
    EXPECT_EQ(20, cubeat(64, 64, 64, 8).texture[ORIENT_ZNEG]);
}

TEST(EditFaceWords, TransformsOnKnownWords)
{
    // The columns are the input and the results of dflip, cflip, rflip and mflip. dflip mirrors
    // depth: it swaps the nibbles of a byte and subtracts them from 8, so 0x70 becomes 0x81. cflip
    // swaps neighbouring bytes, rflip swaps the two halves and mflip swaps the middle bytes. The
    // zero word is a case of its own: an empty face must stay 0 under dflip, where the subtraction
    // alone would give 0x88888888.
    struct wordcase { uint in, d, c, r, m; };
    static const wordcase cases[] = {
        { 0u, 0u, 0u, 0u, 0u },
        { FACE_SOLID, FACE_SOLID, FACE_SOLID, FACE_SOLID, FACE_SOLID },
        { 0x44332211u, 0x88888888u - 0x44332211u, 0x33441122u, 0x22114433u, 0x44223311u },
        { 0x80706050u, 0x88888888u - 0x08070605u, 0x70805060u, 0x60508070u, 0x80607050u },
    };
    for(const wordcase &c : cases)
    {
        EXPECT_EQ(c.d, dflip(c.in)) << std::hex << c.in;
        EXPECT_EQ(c.c, cflip(c.in)) << std::hex << c.in;
        EXPECT_EQ(c.r, rflip(c.in)) << std::hex << c.in;
        EXPECT_EQ(c.m, mflip(c.in)) << std::hex << c.in;
    }
}

// ---- change propagation ----------------------------------------------------

int countvas(cube *c)
{
    int n = 0;
    loopi(8)
    {
        if(c[i].ext && c[i].ext->va) n++;
        if(c[i].children) n += countvas(c[i].children);
    }
    return n;
}

TEST_F(EditTest, CollectedRemoteEditsWaitForProcessing)
{
    setblock(256, 256, 0, 256, 2);
    allchanged();
    int vas = valist.length();
    ASSERT_GT(vas, 0);
    vtxarray *first = valist[0];
    // While this is on, a received edit changes the cubes at once but puts off the rebuild of the
    // vertex arrays until the collection is processed.
    setvar("coopedit_collectedits", 1);
    selinfo remote = block(ivec(256, 256, 248), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    mpdelcube(remote, false);
    mpdelcube(remote, false);
    EXPECT_TRUE(isempty(cubeat(256, 256, 248, 8)));
    // The counter goes up with each report, even though both name the same cell and the second
    // finds it already empty.
    EXPECT_EQ(2, changeEditCollectionCubesCounter);
    EXPECT_EQ(vas, valist.length());
    EXPECT_EQ(first, valist[0]) << "no vertex array was rebuilt";
    // an empty report is not collected
    selinfo none = remote;
    none.s = ivec(0, 0, 0);
    changed(none);
    EXPECT_EQ(2, changeEditCollectionCubesCounter);
    execute("coopedit_processeditcollection");
    EXPECT_STREQ("Processed 2 collected edits...", conlines[0].line);
    EXPECT_EQ(0, changeEditCollectionCubesCounter);
    // Processing resets the counter, so a second run right after it finds nothing to do.
    execute("coopedit_processeditcollection");
    EXPECT_STREQ("No edits collected. Nothing to do.", conlines[0].line);
    setvar("coopedit_collectedits", 0);
}

TEST_F(EditTest, LocalEditRebuildsOnlyAroundItsBlock)
{
    // two far apart floors, each in vertex arrays of its own
    setblock(0, 0, 0, 256, 2);
    setblock(768, 768, 0, 256, 3);
    // The floors are 256 wide, so with this limit their geometry is spread over several arrays and
    // an edit can leave some of them alone.
    setvar("vacubesize", 128);
    allchanged();
    // a rebuilt array starts unmarked
    int total = valist.length();
    ASSERT_GT(total, 2);
    loopi(total) valist[i]->dynlightmask = 0xE0E0;
    // The edited cell is at the top of the first floor, z 248 to 256, far from the second floor at
    // 768.
    sel = block(ivec(8, 8, 248), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    mpdelcube(sel, true);
    int kept = 0;
    loopi(valist.length()) if(valist[i]->dynlightmask == 0xE0E0) kept++;
    EXPECT_GT(kept, 0) << "far arrays survive";
    EXPECT_LT(kept, valist.length()) << "the edited one is rebuilt";
}

TEST_F(EditTest, ASizeOneCubeWithChildrenIsFlattened)
{
    cube &c = setblock(64, 64, 64, 1, 4);
    // A cube of size one cannot be divided further, so children are attached by hand. They are
    // empty while the expected result is solid, which shows that the cube is made solid and not
    // merged from its children.
    c.children = newcubes(FACE_EMPTY);
    selinfo s = block(ivec(64, 64, 64), ivec(1, 1, 1), 1, ORIENT_ZPOS);
    changed(s);
    cube &after = cubeat(64, 64, 64, 1);
    EXPECT_FALSE(after.children);
    EXPECT_TRUE(isentirelysolid(after));
}

} // namespace

namespace {

// ---- the selection and the guard -------------------------------------------

TEST_F(EditTest, GuardRefusesOutsideEditModeAndOutOfView)
{
    editmode = false;
    EXPECT_TRUE(noedit(false, true));
    EXPECT_STREQ("operation only allowed in edit mode", conlines[0].line);
    editmode = true;
    sel = block(ivec(64, 64, 64), ivec(2, 2, 2), 8, ORIENT_ZPOS);
    EXPECT_FALSE(noedit(false, true));
    // a view plane with the whole world behind it
    vfcP[0] = plane(vec(1, 0, 0), -100000);
    // The plane's distance for a point is x - 100000, which is negative anywhere in the world, so
    // the selection counts as out of view.
    EXPECT_TRUE(noedit(false, true));
    EXPECT_STREQ("selection not in view", conlines[0].line);
    EXPECT_FALSE(noedit(true, true)) << "a view-only command does not care";
    execute("delcube");
    EXPECT_STREQ("selection not in view", conlines[0].line);
}

TEST_F(EditTest, GridPowerFollowsTheWorldAndWaitsForADrag)
{
    setvar("gridpower", 12);
    EXPECT_EQ(512, gridsize) << "half the world when the power exceeds it";
    havesel = true;
    setvar("gridpower", 4);
    EXPECT_EQ(16, gridsize);
    EXPECT_FALSE(havesel) << "a new grid drops the selection";
    dragging = 1;
    havesel = true;
    setvar("gridpower", 2);
    EXPECT_EQ(16, gridsize) << "kept while dragging";
    EXPECT_TRUE(havesel);
    dragging = 0;
    // Once the drag is over the variable takes effect again: 1 << 3 is 8. The value set during the
    // drag was dropped, not postponed.
    setvar("gridpower", 3);
    EXPECT_EQ(8, gridsize);
}

TEST_F(EditTest, PushselMovesAgainstTheHoveredSide)
{
    // A positive direction moves the selection away from the hovered side by whole grid steps. On
    // ZPOS with grid 8 the origin goes from 64 to 56; on YNEG a direction of -2 goes the other
    // way, from 64 to 48.
    struct pushcase { int orient, dir; ivec o; };
    static const pushcase cases[] = {
        { ORIENT_ZPOS, 1, ivec(64, 64, 56) }, { ORIENT_ZNEG, 1, ivec(64, 64, 72) },
        { ORIENT_XPOS, 1, ivec(56, 64, 64) }, { ORIENT_YNEG, -2, ivec(64, 48, 64) },
    };
    for(const pushcase &c : cases)
    {
        sel = block(ivec(64, 64, 64), ivec(1, 1, 1), 8, ORIENT_ZPOS);
        // The command reads the hovered side from the global orient. The selection's own side
        // stays ZPOS in these cases, so using that instead would fail for the x and y rows.
        orient = c.orient;
        formatfixedstring(cmd)("pushsel %d", c.dir);
        execute(cmd);
        EXPECT_EQ(c.o, sel.o) << c.orient << " " << c.dir;
    }
}

TEST_F(EditTest, SelextendAndReorientReshapeTheSelection)
{
    sel = block(ivec(64, 64, 64), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    havesel = true;
    cur = ivec(40, 88, 64);
    execute("selextend");
    EXPECT_EQ(ivec(40, 64, 64), sel.o);
    // The selection grows to contain both the old cell and the cursor's cell. Along x it runs from
    // 40 to 72, four cells of 8; along y from 64 to 96, since the cell at 88 is included whole,
    // again four.
    EXPECT_EQ(ivec(4, 4, 1), sel.s);
    orient = ORIENT_XNEG;
    execute("reorient");
    EXPECT_EQ(ORIENT_XNEG, sel.orient);
    EXPECT_EQ(0, sel.cx);
    EXPECT_EQ(8, sel.cxs) << "twice the cells along y, the row axis of an x face";
    EXPECT_EQ(2, sel.cys);
    selchildcount = 7;
    // The result is a string owned by the caller, which has to release it with delete[].
    char *r = executeret("havesel");
    EXPECT_STREQ("7", r);
    delete[] r;
    execute("cancelsel");
    r = executeret("havesel");
    EXPECT_STREQ("0", r);
    delete[] r;
    EXPECT_EQ(-1, lastsel.orient) << "the next edit records a new step";
}

// ---- entity selection --------------------------------------------------------

struct EntEditTest : EditTest
{
    void SetUp() override
    {
        // The base set-up comes first because the entities below go into the map it prepares.
        // TearDown runs the other way round and calls the base last.
        EditTest::SetUp();
        setvar("entediting", 1);
        vector<extentity *> &ents = entities::getents();
        loopi(6)
        {
            extentity &e = *entities::newentity();
            e.type = ET_LIGHT;
            e.o = vec(100 + 10 * i, 200, 300);
            e.attr1 = short(10 + i);
            e.attr2 = e.attr3 = e.attr4 = e.attr5 = 0;
            ents.add(&e);
        }
        // addentity takes an index into the list, so the entities have to be in the list before
        // they are entered into the octree.
        loopi(ents.length()) addentity(i);
    }
    void TearDown() override
    {
        entcancel();
        hoveringonent(-1, 0);
        setvar("entediting", 0);
        EditTest::TearDown();
    }
    static int intresult(const char *cmd)
    {
        char *r = executeret(cmd);
        // A command without a result yields -999, a number none of the checks expects.
        int v = r ? atoi(r) : -999;
        delete[] r;
        return v;
    }
    static int countsteps() { int n = 0; for(undoblock *u = undos.first; u; u = u->next) n++; return n; }
};

TEST_F(EntEditTest, HoverStandsInForAnEmptySelection)
{
    ASSERT_TRUE(hoveringonent(5, 0));
    EXPECT_EQ(1, intresult("enthavesel"));
    EXPECT_TRUE(entgroup.empty());
    // two edits of one hovered entity are one undo step, a new hover makes a second
    nextframe();
    // groupedit applies its expression to the selected entities under the name e; with an empty
    // group the hovered entity takes their place.
    groupedit(e.attr1 += 1);
    nextframe();
    groupedit(e.attr1 += 1);
    EXPECT_EQ(17, entities::getents()[5]->attr1);
    EXPECT_EQ(1, countsteps());
    hoveringonent(4, 0);
    nextframe();
    groupedit(e.attr1 += 1);
    EXPECT_EQ(2, countsteps());
    EXPECT_TRUE(entgroup.empty());
    // Undo takes the latest step first: entity 4 goes from 15 back to 14, then entity 5 from 17 to
    // 15 in one go.
    execute("undo");
    EXPECT_EQ(14, entities::getents()[4]->attr1);
    execute("undo");
    EXPECT_EQ(15, entities::getents()[5]->attr1);
    // turning entity editing off drops the selection and the hover
    entadd(1);
    setvar("entediting", 0);
    EXPECT_TRUE(entgroup.empty());
    EXPECT_EQ(-1, enthover);
    EXPECT_EQ(-1, efocus);
}

TEST_F(EntEditTest, UndoOfACreationDeselectsIt)
{
    // entity 3 recorded as empty: undoing brings that back and does not keep it selected
    entadd(2);
    entadd(3);
    // The step records the selected entities in group order, so index 1 is entity 3. Setting its
    // recorded type to ET_EMPTY makes the step look like one taken before that entity existed.
    undoblock *u = newundoent();
    u->ents()[1].e.type = ET_EMPTY;
    addundo(u);
    execute("undo");
    EXPECT_EQ(ET_EMPTY, entities::getents()[3]->type);
    EXPECT_EQ(1, entgroup.length());
    EXPECT_EQ(2, entgroup[0]);
}

TEST_F(EntEditTest, AutoviewStepsBackwardsAndSelectRespectsItsCondition)
{
    entadd(1); entadd(3); entadd(5);
    int seen[3];
    // With nothing in focus yet, a step of -1 wraps round to the last entity of the group and then
    // walks towards the first.
    loopi(3) { execute("entautoview -1"); seen[i] = efocus; }
    EXPECT_EQ(5, seen[0]);
    EXPECT_EQ(3, seen[1]);
    EXPECT_EQ(1, seen[2]);
    entcancel();
    // The condition must be positive: -1 is not zero, yet it selects nothing.
    execute("entselect [result -1]");
    EXPECT_TRUE(entgroup.empty());
    execute("entselect [> (entindex) 3]");
    execute("entselect [> (entindex) 3]");
    ASSERT_EQ(2, entgroup.length()) << "never added twice";
    EXPECT_EQ(4, entgroup[0]);
    EXPECT_EQ(5, entgroup[1]);
}

TEST_F(EntEditTest, DragSnapsToTheGrid)
{
    dynent d;
    dynent *old = player;
    // The player is replaced by a local object and put back at the end, since the pointer must not
    // outlive it.
    player = &d;
    d.pos = vec(103, 150, 337);
    setvar("entselsnap", 1);
    sel.grid = 16;
    hoveringonent(1, ORIENT_ZPOS);
    setvar("entmoving", 1);
    ASSERT_EQ(1, entmoving);
    ASSERT_EQ(1, entgroup.length());
    // the ray meets the top of the entity's box, a little off its centre
    vec target(131, 213, 302);
    // The first call only notes where the ray grips the entity. The player then moves 9 along x,
    // and the second call drags the entity by that shift.
    entdrag(vec(target).sub(d.pos).normalize());
    d.pos.x += 9;
    entdrag(vec(target).sub(d.pos).normalize());
    extentity &e = *entities::getents()[1];
    // Entity 1 starts at x 110 and y 200, neither a multiple of 16, so these two checks hold only
    // if it was snapped. Dragging by the ZPOS face moves it within that plane, which leaves z at
    // 300.
    EXPECT_EQ(0, int(e.o.x) % 16) << e.o.x;
    EXPECT_EQ(0, int(e.o.y) % 16) << e.o.y;
    EXPECT_EQ(300, e.o.z);
    setvar("entmoving", 0);
    setvar("entselsnap", 0);
    player = old;
}

} // namespace

// ---- entity edit commands ------------------------------------------------------

namespace {

struct EntCommandTest : EntEditTest
{
    dynent me;
    dynent *oldplayer = NULL;
    physent *oldcamera = NULL;
    void SetUp() override
    {
        EntEditTest::SetUp();
        oldplayer = player;
        oldcamera = camera1;
        me.pos = vec(500, 500, 100);
        me.yaw = 0;
        // Player and camera share one object, so both position and yaw of new entities come from
        // me. The old pointers are restored in TearDown before the base clean-up runs.
        player = &me;
        camera1 = &me;
        setvar("entdrop", 2);
        // The copy buffer is global, so entities copied by an earlier test are dropped here.
        entcopybuf.shrink(0);
    }
    void TearDown() override
    {
        player = oldplayer;
        camera1 = oldcamera;
        setvar("entdrop", 2);
        EntEditTest::TearDown();
    }
    static extentity &ent(int i) { return *entities::getents()[i]; }
};

TEST_F(EntCommandTest, NewEntitiesDropByTheModeAndUndoAway)
{
    // the whole top face of one cube of grid 16 at the origin
    sel = block(ivec(0, 0, 0), ivec(1, 1, 1), 16, ORIENT_ZPOS);
    execute("newent light 64 255 255 255");
    ASSERT_EQ(7, entities::getents().length());
    // The face spans 0 to 16 in x and y with its plane at z 16. The entity goes to the middle, (8,
    // 8), and 4 units out from the plane, which gives z 20.
    EXPECT_EQ(vec(8, 8, 20), ent(6).o);
    EXPECT_EQ(ET_LIGHT, ent(6).type);
    EXPECT_EQ(64, ent(6).attr1);
    EXPECT_EQ(255, ent(6).attr4);
    ASSERT_EQ(1, entgroup.length());
    EXPECT_EQ(6, entgroup[0]);
    execute("undo");
    EXPECT_EQ(ET_EMPTY, ent(6).type) << "undoing a creation empties the slot";
    // mode 1 drops to the floor, but not a light; mode 0 keeps the player's place
    struct dropcase { int mode; const char *type; vec at; };
    const dropcase drops[] = { { 1, "light", vec(500, 500, 100) }, { 0, "mapmodel", vec(500, 500, 100) } };
    for(const dropcase &d : drops)
    {
        SCOPED_TRACE(d.type);
        setvar("entdrop", d.mode);
        entcancel();
        nextframe();
        fixedstring cmd;
        formatstring(cmd, "newent %s 5", d.type);
        execute(cmd);
        EXPECT_EQ(d.at, ent(entities::getents().length() - 1).o);
    }
    // a map model takes the camera's yaw first, truncated, and its number second
    me.yaw = 90.7f;
    setvar("entdrop", 0);
    execute("newent mapmodel 5");
    extentity &m = ent(entities::getents().length() - 1);
    EXPECT_EQ(90, m.attr1);
    EXPECT_EQ(5, m.attr2);
    clearconsole();
    execute("newent lamp 1");
    // The length is asserted first so that a missing message fails here rather than by reading an
    // empty list.
    ASSERT_GE(conlines.length(), 1);
    EXPECT_STREQ("unknown entity type \"lamp\"", conlines[0].line);
}

// A face whose far side lies outside the world, as the selection a new map starts
// with before any frame has put the edit cursor on a face: the entity stays at
// the player rather than land where no light or pickup can reach.
TEST_F(EntCommandTest, NewEntitiesStayAtThePlayerWhenTheFacePutsThemOutsideTheWorld)
{
    struct facecase { const char *what; selinfo s; };
    // The second face lies at 1016 + 8 = 1024, the upper limit of the world, so any step outwards
    // leaves it. The third starts at x 1500, already beyond that limit.
    const facecase faces[] =
    {
        { "the selection before any cursor", selinfo() },
        { "the world's top, facing up", block(ivec(0, 0, 1016), ivec(1, 1, 1), 8, ORIENT_ZPOS) },
        { "a cube of a larger map", block(ivec(1500, 100, 600), ivec(1, 1, 1), 8, ORIENT_ZPOS) },
    };
    for(const facecase &c : faces)
    {
        SCOPED_TRACE(c.what);
        sel = c.s;
        execute("newent light 300 255 200 160");
        EXPECT_EQ(vec(500, 500, 100), ent(entities::getents().length() - 1).o);
    }
    // a face inside the world still takes it, at its far side
    sel = block(ivec(1000, 8, 8), ivec(1, 1, 1), 8, ORIENT_XPOS);
    execute("newent light 300 255 200 160");
    // The far side is at 1000 + 8 = 1008 and the entity stands 4 units out from it, at 1012, still
    // below 1024.
    EXPECT_EQ(vec(1012, 12, 12), ent(entities::getents().length() - 1).o);
}

TEST_F(EntCommandTest, PasteScalesTheCopyToTheGridAndFlipPushMove)
{
    // lights at x 100 and 110, copied at grid 8 from a selection at (96, 192, 296)
    entadd(0);
    entadd(1);
    sel = block(ivec(96, 192, 296), ivec(1, 1, 1), 8, ORIENT_ZPOS);
    execute("entcopy");
    ASSERT_EQ(2, entcopybuf.length());
    sel = block(ivec(0, 0, 0), ivec(1, 1, 1), 16, ORIENT_ZPOS);
    nextframe();
    execute("entpaste");
    ASSERT_EQ(8, entities::getents().length());
    // Positions are kept relative to the selection and scaled by the ratio of the grids. The first
    // light is at offset (4, 8, 4) from (96, 192, 296), and 16 / 8 doubles that. The second is at
    // offset (14, 8, 4), which gives x 28.
    EXPECT_EQ(vec(8, 16, 8), ent(6).o);
    EXPECT_EQ(vec(28, 16, 8), ent(7).o);
    EXPECT_EQ(ET_LIGHT, ent(7).type);
    EXPECT_EQ(11, ent(7).attr1);
    ASSERT_EQ(2, entgroup.length());

    // a mirror in the middle of x 0 .. 32
    entcancel();
    entadd(6);
    // This writes the position directly and takes no undo step, so 4 is what the step of the
    // following flip records.
    ent(6).o.x = 4;
    sel = block(ivec(0, 0, 0), ivec(2, 1, 1), 16, ORIENT_XPOS);
    nextframe();
    execute("entflip");
    // The selection spans x 0 to 32, so the mirror image of 4 is 32 - 4 = 28.
    EXPECT_EQ(28, ent(6).o.x);
    // a push goes into the hovered face
    struct pushcase { int orient; float x; };
    // The cases build on each other: from 28 the XNEG face is pushed one grid step of 16 up to 44,
    // then the XPOS face is pushed back down to 28.
    const pushcase pushes[] = { { ORIENT_XNEG, 44 }, { ORIENT_XPOS, 28 } };
    for(const pushcase &p : pushes)
    {
        entorient = p.orient;
        nextframe();
        execute("entpush 1");
        EXPECT_EQ(p.x, ent(6).o.x) << p.orient;
    }
    // the run of edits on one selection is one step
    execute("undo");
    // One undo takes back the flip and both pushes together and returns to the position before the
    // first of them.
    EXPECT_EQ(4, ent(6).o.x);
}

TEST_F(EntCommandTest, SetAndDeleteAndRefuseAnUnknownType)
{
    entadd(2);
    entadd(3);
    clearconsole();
    execute("entset crate 1 2 3 4 5");
    EXPECT_STREQ("unknown entity type \"crate\"", conlines[0].line);
    EXPECT_EQ(ET_LIGHT, ent(2).type) << "an unknown type deletes nothing";
    execute("entset spotlight 40 0 0 0 0");
    EXPECT_EQ(ET_SPOTLIGHT, ent(3).type);
    EXPECT_EQ(40, ent(3).attr1);
    // Changing the type and attributes leaves the entity where it was.
    EXPECT_EQ(vec(130, 200, 300), ent(3).o);
    execute("delent");
    EXPECT_EQ(ET_EMPTY, ent(2).type);
    EXPECT_EQ(ET_EMPTY, ent(3).type);
    EXPECT_TRUE(entgroup.empty());
    // Removing the slots would shift the indices of later entities, which edits and undo steps
    // refer to. A deleted entity is therefore only marked empty.
    EXPECT_EQ(6, entities::getents().length()) << "deleting leaves the slots";
}

TEST_F(EntCommandTest, RemoteEditsFillTheListUpToTheirIndex)
{
    vector<extentity *> &ents = entities::getents();
    while(ents.length() < 15) ents.add(entities::newentity())->type = ET_EMPTY;
    mpeditent(20, vec(64, 64, 64), ET_LIGHT, 32, 1, 2, 3, 0, false);
    // The list held 15 entries, so slots 15 to 19 are filled with empty entities before the new
    // one goes to index 20.
    ASSERT_EQ(21, ents.length());
    for(int i = 15; i < 20; i++) EXPECT_EQ(ET_EMPTY, ent(i).type) << i;
    EXPECT_EQ(ET_LIGHT, ent(20).type);
    EXPECT_EQ(32, ent(20).attr1);
    // an existing index changes in place; indices outside the table are ignored
    mpeditent(0, vec(1, 2, 3), ET_LIGHT, 99, 0, 0, 0, 0, false);
    EXPECT_EQ(vec(1, 2, 3), ent(0).o);
    EXPECT_EQ(99, ent(0).attr1);
    mpeditent(-1, vec(0, 0, 0), ET_LIGHT, 0, 0, 0, 0, 0, false);
    // MAXENTITIES itself is the first index outside the table, the last valid one being one less.
    mpeditent(MAXENTITIES, vec(0, 0, 0), ET_LIGHT, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(21, ents.length());
    EXPECT_TRUE(undos.empty()) << "remote edits take no undo step";
    // the table is full at 10000
    while(ents.length() < MAXENTITIES) ents.add(entities::newentity())->type = ET_EMPTY;
    clearconsole();
    execute("newent light 10");
    EXPECT_EQ(MAXENTITIES, ents.length());
    EXPECT_STREQ("too many entities", conlines[0].line);
}

} // namespace
