// Texture assignment with the recent-texture list and replacement, and
// material edits with their write and filter masks.
#include "edittest.h"

namespace {

// a command's result as text, empty when it gives none
fixedstring answer;
// The result points into the one shared buffer, so a second call overwrites it: compare or convert
// it before asking again. The command hands over a heap string or null. It is copied first and
// then freed, and delete[] on null does nothing.
const char *ask(const char *cmd)
{
    char *r = executeret(cmd);
    copystring(answer, r ? r : "");
    delete[] r;
    return answer;
}

// Starts each test from six texture slots, s0.png to s5.png, with no recent list, no cycle under
// way and nothing to replace. These are globals, so a value left by one test would otherwise
// decide what the next one's edittex picks.
struct TexEditTest : EditTest
{
    void SetUp() override
    {
        EditTest::SetUp();
        clearslots();
        loopi(6)
        {
            fixedstring line;
            formatstring(line, "texture c \"s%d.png\"", i);
            execute(line);
        }
        // With the list empty, the first command that needs it fills it from the slots in their
        // order, 0 to 5. The tests rely on that order when they name the texture a step lands on.
        texmru.setsize(0);
        curtexindex = -1;
        reptex = -1;
        lasttex = 0;
        repsel = selinfo();
        lastsel = selinfo();
        setvar("allfaces", 0);
    }
    void TearDown() override
    {
        // The list holds slot numbers, so it is emptied together with the slots it refers to,
        // before the base class takes the rest down.
        texmru.setsize(0);
        clearslots();
        EditTest::TearDown();
    }
    // a solid cell whose faces all show texture t
    static void solidcell(const ivec &o, int t)
    {
        cube &c = cubeat(o.x, o.y, o.z, 8);
        solidfaces(c);
        loopi(6) c.texture[i] = t;
    }
};

// Two cycling steps and then a replacement. The first two cells lie in the selection and the
// third, at x 200, outside it. Face 5 goes from 4 to 0 to 1, while reptex stays at the 4 from
// before the cycle instead of moving on to 0.
TEST_F(TexEditTest, CyclingAssignsFromTheFrontAndReplaceselSwapsTheOldTexture)
{
    solidcell(ivec(64, 64, 0), 4);
    solidcell(ivec(72, 64, 0), 4);
    solidcell(ivec(200, 64, 0), 4);
    sel = block(ivec(64, 64, 0), ivec(2, 1, 1), 8, 5);
    execute("edittex 1");
    ASSERT_EQ(6, texmru.length());
    EXPECT_EQ(0, cubeat(64, 64, 0, 8).texture[5]) << "the front entry";
    // Makes the selection count as unchanged since the last edit, so the second step goes on from
    // index 0 to index 1 instead of starting a new cycle at the front.
    lastsel = sel;
    execute("edittex 1");
    EXPECT_EQ(1, cubeat(64, 64, 0, 8).texture[5]) << "then the next";
    EXPECT_EQ(1, cubeat(72, 64, 0, 8).texture[5]);
    EXPECT_EQ(4, reptex) << "what the face had before the first assignment";
    EXPECT_EQ(4, cubeat(64, 64, 0, 8).texture[4]) << "other faces keep theirs";
    // replacesel puts the last texture wherever the replaced one shows in the selection only
    execute("replacesel");
    EXPECT_EQ(1, cubeat(64, 64, 0, 8).texture[4]);
    EXPECT_EQ(4, cubeat(200, 64, 0, 8).texture[4]);
    const game::sentmsg *m = lastedit();
    ASSERT_TRUE(m);
    EXPECT_EQ(MSG_EDIT_REPLACE, m->type);
    // The last three numbers are checked: the replaced texture 4, the new texture 1 and a closing
    // 1 that goes with the selection-only form.
    ASSERT_EQ(16, m->ints.length());
    EXPECT_EQ(4, m->ints[13]);
    EXPECT_EQ(1, m->ints[14]);
    EXPECT_EQ(1, m->ints[15]);
}

TEST_F(TexEditTest, AllFacesRefusesReplaceAndAWholeMapReplaceCannotBeUndone)
{
    solidcell(ivec(64, 64, 0), 2);
    solidcell(ivec(300, 300, 0), 2);
    sel = block(ivec(64, 64, 0), ivec(1, 1, 1), 8, 5);
    setvar("allfaces", 1);
    edittex(3);
    loopi(6) EXPECT_EQ(3, cubeat(64, 64, 0, 8).texture[i]);
    // Emptied so that entry 0 can only come from the command that follows.
    clearconsole();
    execute("replace");
    ASSERT_GE(conlines.length(), 1);
    EXPECT_STREQ("can only replace after a texture edit", conlines[0].line);
    setvar("allfaces", 0);
    nextframe();
    sel = block(ivec(300, 300, 0), ivec(1, 1, 1), 8, 5);
    edittex(5);
    EXPECT_EQ(2, reptex);
    // Drops the steps recorded by the edits above, so the check for an empty undo list at the end
    // speaks for the replace alone.
    pruneundos(0);
    nextframe();
    execute("replace");
    // Stops before face 5, which edittex had already set to 5. Faces 0 to 4 still showed texture 2
    // and change through the replace.
    loopi(5) EXPECT_EQ(5, cubeat(300, 300, 0, 8).texture[i]) << i;
    EXPECT_TRUE(undos.empty()) << "a whole-map replace records no step";
}

TEST_F(TexEditTest, TheListFollowsTheSlots)
{
    filltexlist();
    ASSERT_EQ(6, texmru.length());
    // Moving index 3 to the front turns 0 1 2 3 4 5 into 3 0 1 2 4 5, and the cycle ends.
    curtexindex = 3;
    tofronttex();
    EXPECT_EQ(3, texmru[0]);
    EXPECT_EQ(-1, curtexindex);
    // more slots are appended, fewer drop their entries
    execute("texture c \"s6.png\"; texture c \"s7.png\"");
    filltexlist();
    ASSERT_EQ(8, texmru.length());
    EXPECT_EQ(6, texmru[6]);
    EXPECT_EQ(7, texmru[7]);
    curtexindex = 7;
    // Builds a list with a doomed slot on either side of the middle: 3 leaves the front, 7 goes
    // there, the 7 at the end is popped and 3 is added last.
    texmru.remove(0);
    texmru.insert(0, 7);
    texmru.pop();
    texmru.add(3);
    // now 7 0 1 2 4 5 6 3, the cycle on 3; two slots go
    while(vslots.length() > 6) delete vslots.pop();
    curtexindex = 7;
    filltexlist();
    // Slots 6 and 7 are gone, and their entries stood at indices 6 and 0. Both came before the
    // cycle's index 7, so it moves down by two to 5, where 3 now stands.
    const int left[] = { 0, 1, 2, 4, 5, 3 };
    ASSERT_EQ(6, texmru.length());
    loopi(6) EXPECT_EQ(left[i], texmru[i]);
    EXPECT_EQ(5, curtexindex) << "still on the same entry";
}

TEST_F(TexEditTest, QueriesAnswerForTheSelection)
{
    solidcell(ivec(64, 64, 0), 2);
    sel = block(ivec(64, 64, 0), ivec(1, 1, 1), 8, 5);
    EXPECT_EQ(2, atoi(ask("getseltex")));
    execute("gettex");
    EXPECT_EQ(2, texmru[0]);
    EXPECT_EQ(2, atoi(ask("getcurtex")));
    EXPECT_EQ(-1, atoi(ask("getreptex")));
    EXPECT_STREQ("s1.png", ask("gettexname 1 0"));
    editmode = false;
    clearconsole();
    execute("getcurtex");
    ASSERT_GE(conlines.length(), 1);
    EXPECT_STREQ("operation only allowed in edit mode", conlines[0].line);
}

TEST_F(EditTest, MaterialsFollowTheirMasks)
{
    struct matcase { const char *what, *mat, *filter; int before, after; };
    const matcase cases[] =
    {
        { "water replaces clip", "water", "", MAT_CLIP, MAT_WATER },
        { "clip on water", "clip", "", MAT_WATER, 17 },
        { "death on water", "death", "", MAT_WATER, 33 },
        { "glass comes with clip", "glass", "", MAT_AIR, 19 },
        { "lava comes with death", "lava", "", MAT_AIR, 34 },
        { "no material, filter water", "", "water", MAT_WATER, MAT_AIR },
        { "no material, filter water, on lava", "", "water", MAT_LAVA, MAT_LAVA },
        { "air, filter water", "air", "water", MAT_WATER, MAT_AIR },
        { "air clears", "air", "", 19, MAT_AIR },
        { "lava over glass", "lava", "glass", 19 | MAT_DEATH, 34 },
        { "lava only over glass", "lava", "glass", MAT_WATER, MAT_WATER },
    };
    for(const matcase &m : cases)
    {
        SCOPED_TRACE(m.what);
        cube &c = cubeat(64, 64, 0, 8);
        // The rows share one cell, so what the last row left must be overwritten. A row that
        // starts from air clears the material if the cube has an extension and otherwise needs
        // nothing, since a cube without one counts as 0 below.
        if(m.before) newcubeext(c)->material = m.before;
        else if(c.ext) c.ext->material = MAT_AIR;
        sel = block(ivec(64, 64, 0), ivec(1, 1, 1), 8, 5);
        nextframe();
        fixedstring cmd;
        formatstring(cmd, "editmat \"%s\" \"%s\"", m.mat, m.filter);
        execute(cmd);
        // Looked up again instead of read through c, so the check does not depend on the edit
        // having left that cube in place.
        cube &after = cubeat(64, 64, 0, 8);
        EXPECT_EQ(m.after, after.ext ? after.ext->material : 0);
    }
    clearconsole();
    execute("editmat mud");
    ASSERT_GE(conlines.length(), 1);
    EXPECT_STREQ("unknown material \"mud\"", conlines[0].line);
    ASSERT_TRUE(lastedit());
    EXPECT_EQ(MSG_EDIT_MATERIAL, lastedit()->type);
}

} // namespace
