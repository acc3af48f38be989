// The v-commands: each property group on the selected faces, relative edits
// inside vdelta, shared and reused variants, undo, and no message sent.
#include "edittest.h"

namespace {

// Two solid cubes side by side, texture 2 on all faces, are selected together by face 5. Vslot 2
// is its slot's base variant, so index 2 on a face means that no change applies to it.
struct VSlotEditTest : EditTest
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
        texmru.setsize(0);
        curtexindex = -1;
        // These globals outlive a test, so a texture or selection remembered by an earlier one
        // would leak into this one.
        reptex = -1;
        lasttex = 0;
        repsel = selinfo();
        lastsel = selinfo();
        setvar("allfaces", 0);
        solidcell(ivec(64, 64, 512), 2);
        solidcell(ivec(72, 64, 512), 2);
        sel = block(ivec(64, 64, 512), ivec(2, 1, 1), 8, 5);
        havesel = true;
        game::sentmsgs.shrink(0);
    }
    void TearDown() override
    {
        texmru.setsize(0);
        clearslots();
        EditTest::TearDown();
    }
    static cube &cell(const ivec &o)
    {
        ivec ro;
        int rs;
        return lookupcube(o.x, o.y, o.z, 8, ro, rs);
    }
    static void solidcell(const ivec &o, int t)
    {
        // Writes the faces directly, with no command and no undo step, so tests also use it to put
        // a cell back.
        cube &c = cell(o);
        solidfaces(c);
        loopi(6) c.texture[i] = t;
    }
    static VSlot &top(int x) { return *vslots[cell(ivec(x, 64, 512)).texture[5]]; }
};

}

TEST_F(VSlotEditTest, EachCommandSetsItsGroupOnTheSelectedFaces)
{
        // a value equal to the base's finds the base variant itself (mask 0)
    struct Case { const char *cmd; int mask; bool (*check)(const VSlot &); };
    // Arguments out of range are brought into it before the variant is looked up: scale 20 becomes
    // 8 and 0.1 becomes 0.125, rotation 7 becomes 5, offset -3 becomes 0, and the colour values 2
    // and -1 become 1 and 0. Scroll is given in thousandths, 500 being 0.5. With six slots, layer
    // 1000 does not exist and gives 0.
    const Case cases[] = {
        { "vscale 0", 0, [](const VSlot &v) { return v.scale == 1; } },
        { "vscale 20", VCHANGE_SCALE, [](const VSlot &v) { return v.scale == 8; } },
        { "vscale 0.1", VCHANGE_SCALE, [](const VSlot &v) { return v.scale == 0.125f; } },
        { "vrotate 7", VCHANGE_ROTATE, [](const VSlot &v) { return v.rotation == 5; } },
        { "vrotate -1", 0, [](const VSlot &v) { return v.rotation == 0; } },
        { "voffset -3 4", VCHANGE_OFFSET, [](const VSlot &v) { return v.xoffset == 0 && v.yoffset == 4; } },
        { "vscroll 500 -250", VCHANGE_SCROLL, [](const VSlot &v) { return v.scrollS == 0.5f && v.scrollT == -0.25f; } },
        { "vlayer 3", VCHANGE_LAYER, [](const VSlot &v) { return v.layer == 3; } },
        { "vlayer -1", 0, [](const VSlot &v) { return v.layer == 0; } },
        { "vlayer 1000", 0, [](const VSlot &v) { return v.layer == 0; } },
        { "valpha 2 0.5", VCHANGE_ALPHA, [](const VSlot &v) { return v.alphafront == 1 && v.alphaback == 0.5f; } },
        { "vcolor 2 0.5 -1", VCHANGE_COLOR, [](const VSlot &v) { return v.colorscale == vec(1, 0.5f, 0); } },
        { "vshaderparam specscale 1 2 3 4", VCHANGE_SHADERPARAM, [](const VSlot &v)
            { return v.params.length() == 1 && !strcmp(v.params[0].name, "specscale") && v.params[0].value[3] == 4; } },
    };
    for(const Case &c : cases)
    {
        texmru.setsize(0);
        // Both faces go back to the base, or the groups of earlier cases would stay in changed and
        // the exact mask comparison would fail.
        solidcell(ivec(64, 64, 512), 2);
        solidcell(ivec(72, 64, 512), 2);
        nextframe();
        execute(c.cmd);
        VSlot &v = top(64);
        EXPECT_EQ(v.index != 2, c.mask != 0) << c.cmd;
        EXPECT_EQ(v.slot, vslots[2]->slot) << c.cmd;
        EXPECT_EQ(v.changed, c.mask) << c.cmd;
        EXPECT_TRUE(c.check(v)) << c.cmd;
        EXPECT_EQ(top(72).index, v.index) << c.cmd << ": faces that shared a slot share the new one";
        EXPECT_EQ(cell(ivec(64, 64, 512)).texture[0], 2) << c.cmd << ": only the selected face";
        EXPECT_EQ(lasttex, v.index) << c.cmd;
        ASSERT_TRUE(texmru.inrange(curtexindex));
        EXPECT_EQ(texmru[curtexindex], v.index) << c.cmd;
    }
    EXPECT_EQ(editcount(), 0) << "v-commands are not sent";
    EXPECT_EQ(remappedvslots.length(), 0);
    EXPECT_EQ(editingvslot, nullptr);
}

TEST_F(VSlotEditTest, VariantsAreReusedResetAndUndone)
{
    execute("vcolor 1 0 0");
    int red = top(64).index, n = vslots.length();
    EXPECT_EQ(texmru.length(), 1) << "the new variant was appended to the list";
    EXPECT_EQ(curtexindex, 0);
    nextframe();
    // Only the first cube goes back; the second keeps red, so that variant is still in use when
    // the command looks for a match.
    solidcell(ivec(64, 64, 512), 2);
    execute("vcolor 1 0 0");
    EXPECT_EQ(top(64).index, red) << "the same change finds the existing variant";
    EXPECT_EQ(vslots.length(), n);

    // a second group on top of the first keeps the first
    nextframe();
    execute("vrotate 2");
    VSlot &both = top(64);
    EXPECT_EQ(both.changed, VCHANGE_COLOR | VCHANGE_ROTATE);
    EXPECT_EQ(both.colorscale, vec(1, 0, 0));

    nextframe();
    execute("vreset");
    EXPECT_EQ(top(64).index, 2) << "back on the slot's base variant";
    EXPECT_EQ(top(72).index, 2);

    nextframe();
    execute("vcolor 0 1 0");
    EXPECT_NE(top(64).index, 2);
    execute("undo");
    EXPECT_EQ(top(64).index, 2);

    // allfaces covers every face; faces on slot 0 stay
    setvar("allfaces", 1);
    solidcell(ivec(72, 64, 512), 0);
    nextframe();
    execute("vscale 2");
    cube &c = cell(ivec(64, 64, 512));
    loopi(6) EXPECT_EQ(vslots[c.texture[i]]->scale, 2) << "face " << i;
    loopi(6) EXPECT_EQ(cell(ivec(72, 64, 512)).texture[i], 0);
    EXPECT_EQ(editcount(), 0);
}

TEST_F(VSlotEditTest, DeltaIsRelativeAndNests)
{
    execute("vscale 0.25");
    nextframe();
    execute("vdelta [vscale 20]");
    // 0.25 * 20 = 5. Clamped to 8 first, the factor would have given 2.
    EXPECT_FLOAT_EQ(top(64).scale, 5) << "20 reaches the merge unclamped";
    nextframe();
    execute("vrotate 3");
    nextframe();
    // Outside vdelta -1 would clamp to 0; here it is added as it is, 3 - 1 = 2.
    execute("vdelta [vrotate -1]");
    EXPECT_EQ(top(64).rotation, 2);
    nextframe();
    // usevdelta counts the nesting, so the inner body sees 2, and it must be back at 0 afterwards
    // or later commands would turn relative. The factor is applied once: 5 * 0.5 = 2.5.
    execute("vdelta [vdelta [depth = $usevdelta; vscale 0.5]]");
    EXPECT_STREQ(getalias("depth"), "2");
    EXPECT_FLOAT_EQ(top(64).scale, 2.5f);
    EXPECT_EQ(usevdelta, 0);
    // a relative change that ends where the base is gives the base variant
    nextframe();
    execute("vreset");
    nextframe();
    // After the reset the scale is 1, and 1 * 1 leaves nothing that differs from the base.
    execute("vdelta [vscale 1]");
    EXPECT_EQ(top(64).index, 2);
}

TEST_F(VSlotEditTest, RefusedOutsideEditMode)
{
    editmode = false;
    execute("vcolor 1 0 0");
    execute("vdelta [vscale 2]");
    editmode = true;
    EXPECT_EQ(top(64).index, 2);
    EXPECT_EQ(usevdelta, 0);
}

TEST_F(VSlotEditTest, CompactionKeepsTheVariantsUndoStepsHold)
{
    execute("vcolor 0 1 0");
    // each edit its own undo step, as after a fresh selection
    nextframe();
    // Without this the three edits under one selection could join in one undo step, and a single
    // undo would go past red and green at once.
    forcenextundo();
    execute("vcolor 1 0 0");
    nextframe();
    forcenextundo();
    execute("vcolor 0 0 1");
    // green and red are held by undo steps alone
    int blue = top(64).index;
    compactvslots();
    EXPECT_EQ(top(64).colorscale, vec(0, 0, 1));
    EXPECT_LT(top(64).index, blue) << "the unused variants between were renumbered away";
    // The newest step holds red and the one before it green. Both store vslot numbers, so
    // compaction has to rewrite them along with the cubes, or undo would put back a number that
    // now means another variant.
    execute("undo");
    EXPECT_EQ(top(64).colorscale, vec(1, 0, 0)) << "the undo step's variant survived and was renumbered";
    EXPECT_EQ(top(64).changed, VCHANGE_COLOR);
    execute("undo");
    EXPECT_EQ(top(64).colorscale, vec(0, 1, 0));
}
