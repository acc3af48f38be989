// Texture slots, virtual slots, variant editing and compaction, and the
// virtual-slot block of map files, without a GL context: nothing here loads
// an image.
#include "octatest.h"
#include <gtest/gtest.h>

namespace {

// Bytes in memory, written and read back.
struct bufstream : stream
{
    // Writes append to the end of buf and leave pos alone, so a test can write a block and read it
    // from its start without a rewind.
    vector<uchar> buf;
    int pos;
    bufstream() : pos(0) {}
    bool close() { return true; }
    bool end() { return pos >= buf.length(); }
    offset tell() { return pos; }
    int read(void *dst, int n)
    {
        // Clamped to what is left: a read of 4 with 3 bytes remaining copies 3 and returns 3, and
        // at the end it returns 0, which is how the short blocks below run out.
        int got = clamp(buf.length() - pos, 0, n);
        memcpy(dst, buf.getbuf() + pos, got);
        pos += got;
        return got;
    }
    int write(const void *src, int n)
    {
        buf.put((const uchar *)src, n);
        return n;
    }
};

void declare(const char *script)
{
    execute(script);
}

// n plain slots named s0.png ...
void declareslots(int n)
{
    // The numbering starts at 0 in each call, so two calls declare the same image names again as
    // separate slots.
    loopi(n)
    {
        fixedstring line;
        formatstring(line, "texture c \"s%d.png\"", i);
        execute(line);
    }
}

// a fresh world too: compaction keeps what the faces of a world left by another test use
struct Slots : ::testing::Test
{
    static void reset()
    {
        clearslots();
        // undo steps and clipboards an earlier test left keep the variants their cells name
        pruneundos(0);
        freeeditinfo(localedit);
        texmru.setsize(0);
        // a whole world of its own: edits rebuild it, whatever size an earlier test left
        resetworld(10, FACE_SOLID);
    }
    // Resetting on both sides gives a test an empty start and also leaves no slots or odd world
    // behind for tests outside this fixture.
    void SetUp() { reset(); }
    void TearDown() { reset(); }
};

// Sets the mask of properties the edit carries and hands back the same object, so the edit fits in
// one call. The mask stays in d, which is why later calls can pass plain d.
VSlot &delta(VSlot &d, int changed)
{
    d.changed = changed;
    return d;
}

// Every property a face shows, with the layer it draws one level deep.
void describe(const VSlot &vs, fixedstring &out, bool withlayer = true)
{
    formatstring(out, "slot %d changed %x scale %g rot %d off %d,%d scroll %g,%g alpha %g,%g color %g,%g,%g params %d",
                 vs.slot ? vs.slot->index : -2, vs.changed, vs.scale, vs.rotation, vs.xoffset, vs.yoffset, vs.scrollS, vs.scrollT,
                 vs.alphafront, vs.alphaback, vs.colorscale.x, vs.colorscale.y, vs.colorscale.z, vs.params.length());
    loopi(vs.params.length())
    {
        fixedstring p;
        formatstring(p, " %s=%g", vs.params[i].name, vs.params[i].value[0]);
        concatstring(out, p);
    }
    // Layer 0 counts as no layer. The inner call passes false, so two virtual slots that name each
    // other as layer cannot recurse without end.
    if(withlayer && vs.layer)
    {
        fixedstring l;
        if(vslots.inrange(vs.layer)) describe(*vslots[vs.layer], l, false);
        else formatstring(l, "index %d", vs.layer);
        concatstring(out, " layer [");
        concatstring(out, l);
        concatstring(out, "]");
    }
}

// Each vslot reachable once from its slot's chain, and its index its position.
void expectconsistent()
{
    loopi(vslots.length()) EXPECT_EQ(i, vslots[i]->index);
    vector<int> seen;
    loopi(vslots.length()) seen.add(0);
    loopi(slots.length())
    {
        int steps = 0;
        // The step limit ends the walk even when the chain is a cycle. With 3 virtual slots a
        // cycle stops at 4 steps, and 4 > 3 fails the check below; a good chain takes at most 3.
        for(VSlot *vs = slots[i]->variants; vs && steps <= vslots.length(); vs = vs->next, steps++)
        {
            EXPECT_EQ(slots[i], vs->slot);
            if(vslots.inrange(vs->index)) seen[vs->index]++;
        }
        EXPECT_LE(steps, vslots.length()) << "chain of slot " << i << " does not end";
    }
    // Virtual slots with no slot, or parked on dummyslot after a reset, are in no declared slot's
    // chain and are left out of the count.
    loopi(vslots.length()) if(vslots[i]->slot && vslots[i]->slot != &dummyslot) { EXPECT_EQ(1, seen[i]) << "vslot " << i; }
}

} // namespace

TEST_F(Slots, CommandsSetAndClampRootSettings)
{
    declareslots(3);
    // The new slot gets index 3 after the three plain ones. Rotation 7 is clamped to 5, x offset
    // -1 to 0 and scale -2 to 1; colour and alpha are clamped to 0..1, so 2 becomes 1 and -1
    // becomes 0. Scroll speeds are given in thousandths: 500 is stored as 0.5.
    declare("texture c \"t.png\" 7 -1 3 -2; texcolor 2 0.5 -1; texalpha 2 -1; texscroll 500 -250; texlayer -1 \"mask.png\" 2 0");
    ASSERT_EQ(4, slots.length());
    Slot &s = *slots[3];
    VSlot &root = *s.variants;
    EXPECT_EQ(3, root.index);
    EXPECT_EQ(5, root.rotation);
    EXPECT_EQ(0, root.xoffset);
    EXPECT_EQ(3, root.yoffset);
    EXPECT_EQ(1, root.scale);
    EXPECT_EQ(vec(1, 0.5f, 0), root.colorscale);
    EXPECT_EQ(1, root.alphafront);
    EXPECT_EQ(0, root.alphaback);
    EXPECT_FLOAT_EQ(0.5f, root.scrollS);
    EXPECT_FLOAT_EQ(-0.25f, root.scrollT);
    EXPECT_EQ(2, root.layer) << "-1 names the slot before the last";
    EXPECT_STREQ("packages/mask.png", s.layermaskname);
    EXPECT_EQ(2, s.layermaskmode);
    EXPECT_EQ(1, s.layermaskscale);
    EXPECT_EQ(1u << TEXTYPE_DIFFUSE, s.texmask);
    EXPECT_STREQ("t.png", s.textures[0].name);

    // The same settings from the low side: rotation -3 and y offset -7 become 0, and scale 0
    // becomes 1. The image path is put under packages and its ".." is folded away.
    declare("texrotate -3; texoffset 4 -7; texscale 0; texffenv 1; autograss \"grass/../g.png\"");
    EXPECT_EQ(0, root.rotation);
    EXPECT_EQ(4, root.xoffset);
    EXPECT_EQ(0, root.yoffset);
    EXPECT_EQ(1, root.scale);
    EXPECT_TRUE(s.ffenv);
    EXPECT_STREQ("packages/g.png", s.autograss);
    // An empty name clears the stored string to NULL, it does not keep a pointer to empty text.
    declare("autograss \"\"; texlayer 0 \"\" 0 0");
    EXPECT_EQ(NULL, s.autograss);
    EXPECT_EQ(NULL, s.layermaskname);
}

TEST_F(Slots, ImagesJoinTheLastSlotAndTypesSetTheMask)
{
    declare("texture n \"orphan.png\"");
    EXPECT_EQ(0, slots.length()) << "no slot to join yet";
    declare("texture c \"a.png\"; texture n \"a_n.png\"; texture s \"a_s.png\"; texture z \"a_z.png\"; texture 1 \"a_u.png\"");
    ASSERT_EQ(1, slots.length());
    Slot &s = *slots[0];
    EXPECT_EQ(5, s.textures.length());
    // The mask has one bit for each type seen, and the type can be given as a letter or as a
    // number; 1 lands on the extra type.
    EXPECT_EQ(uint(1 << TEXTYPE_DIFFUSE | 1 << TEXTYPE_NORMAL | 1 << TEXTYPE_SPEC | 1 << TEXTYPE_DEPTH | 1 << TEXTYPE_EXTRA), s.texmask);
    EXPECT_EQ(TEXTYPE_EXTRA, s.textures[4].type);
    // types beyond any bit of the mask are kept but set no bit
    declare("texture 40 \"far.png\"; texture -3 \"neg.png\"");
    EXPECT_EQ(7, s.textures.length());
    // Types 40 and -3 cannot be used as shift counts on a 32-bit mask, so the two images add
    // entries but the bit count stays at 5.
    EXPECT_EQ(5, __builtin_popcount(s.texmask));

    // The slot held seven images, so these two bring it to nine. The warning does not refuse the
    // image.
    declare("texture 1 \"u1.png\"; texture 1 \"u2.png\"");
    EXPECT_EQ(9, s.textures.length()) << "a ninth image is still added";
    ASSERT_FALSE(conlines.empty());
    EXPECT_STREQ("warning: too many textures in slot 0", conlines[0].line);
    EXPECT_EQ(CONMSG_WARN, conlines[0].type);
}

TEST_F(Slots, MaterialImagesGoToTheirMaterialSlot)
{
    // A material name makes its material slot the target of the images that follow, so w_n.png
    // joins water and not the plain slot declared before it.
    declare("texture c \"plain.png\"; texture water \"w.png\"; texture n \"w_n.png\"; texture glass \"g.png\"");
    EXPECT_EQ(1, slots.length());
    MSlot &water = materialslots[MAT_WATER], &glass = materialslots[MAT_GLASS];
    ASSERT_EQ(2, water.textures.length());
    EXPECT_STREQ("w_n.png", water.textures[1].name);
    EXPECT_EQ(1, glass.textures.length());
    // A material slot is a Slot and a VSlot in one object and serves as its own root variant,
    // hence the cast before the pointers are compared.
    EXPECT_EQ(static_cast<VSlot *>(&water), lookupmaterialslot(MAT_WATER, false).Slot::variants);
    // A diffuse image opens a new plain slot and takes the target away from glass, so next_n.png
    // joins slot 1.
    declare("texture c \"next.png\"; texture n \"next_n.png\"");
    EXPECT_EQ(2, slots.length());
    EXPECT_EQ(2, slots[1]->textures.length());
    // clip and flag materials have no slot: the name reads as a diffuse image
    declare("texture clip \"clip.png\"");
    EXPECT_EQ(3, slots.length());
    declare("materialreset");
    EXPECT_EQ(0, water.textures.length());
}

TEST_F(Slots, ChangingTheRootReachesVariantsThatDoNotSetTheProperty)
{
    declareslots(2);
    VSlot d;
    d.scale = 2;
    // Only the property named in the mask belongs to the variant. The others are copies of the
    // root's values and follow the root when it changes.
    VSlot *scaled = editvslot(*slots[1]->variants, delta(d, VCHANGE_SCALE));
    VSlot e;
    e.rotation = 3;
    VSlot *rotated = editvslot(*slots[1]->variants, delta(e, VCHANGE_ROTATE));
    // Both commands act on the last slot. The scaled variant keeps 2 and takes rotation 1 from the
    // root, while the rotated one keeps 3 and takes scale 4.
    declare("texscale 4; texrotate 1");
    EXPECT_EQ(2, scaled->scale);
    EXPECT_EQ(1, scaled->rotation);
    EXPECT_EQ(4, rotated->scale);
    EXPECT_EQ(3, rotated->rotation);
}

TEST_F(Slots, ResetSlotsHandTheirVirtualSlotsToLaterDeclarations)
{
    declareslots(8);
    VSlot d;
    d.scale = 2;
    VSlot *variant6 = editvslot(*slots[6]->variants, delta(d, VCHANGE_SCALE));
    VSlot *roots[3] = { slots[5]->variants, slots[6]->variants, slots[7]->variants };
    // Slots 5 to 7 go, but their virtual slots stay in the list under dummyslot, so the indices
    // stored in world faces keep their place.
    declare("texturereset 5");
    EXPECT_EQ(5, slots.length());
    EXPECT_EQ(&dummyslot, roots[0]->slot);
    EXPECT_EQ(&dummyslot, variant6->slot);
    int before = vslots.length();
    declareslots(3);
    EXPECT_EQ(before, vslots.length()) << "no new virtual slots";
    // Roots are taken over in list order, which gives each new slot the root its predecessor at
    // that position had. The variant of slot 6 comes along with its root.
    loopi(3) EXPECT_EQ(roots[i], slots[5 + i]->variants);
    EXPECT_EQ(slots[6], variant6->slot);
    EXPECT_EQ(2, variant6->scale);
    expectconsistent();
}

// A map's configuration resets the default set and declares fewer slots of its
// own: the virtual slots at the end that nothing took over go once the
// configuration has run, back to the first taken over or holding a variant.
TEST_F(Slots, VirtualSlotsNoDeclarationTookOverGoAfterTheConfiguration)
{
    VSlot d;
    d.scale = 2;
    // a variant of slot 3 after the first eight roots, then ten more slots
    declareslots(8);
    VSlot *variant3 = editvslot(*slots[3]->variants, delta(d, VCHANGE_SCALE));
    declareslots(10);
    // Roots 0 to 7, the variant at 8, then roots 9 to 18.
    ASSERT_EQ(19, vslots.length());
    declare("texturereset 0");
    declareslots(8);
    // The eight declarations took over roots 0 to 7 and with them the variant at 8. Roots 9 to 18
    // have no owner and nothing kept follows them, so they are cut and 9 remain.
    dropunclaimedvslots();
    ASSERT_EQ(9, vslots.length());
    loopi(8) EXPECT_EQ(slots[i]->variants, vslots[i]);
    EXPECT_EQ(variant3, vslots[8]);
    EXPECT_EQ(slots[3], variant3->slot);
    expectconsistent();
    // a declaration after it appends as on a fresh table
    declareslots(1);
    EXPECT_EQ(10, vslots.length());
    EXPECT_EQ(slots[8], vslots[9]->slot);

    // an unclaimed root whose variant is last stays, and so does everything before it
    reset();
    declareslots(10);
    editvslot(*slots[9]->variants, delta(d, VCHANGE_SCALE));
    declare("texturereset 0");
    declareslots(8);
    // Roots 8 and 9 are unclaimed, but the variant at 10 hangs on root 9. Only the tail can be
    // cut, because removing entries in the middle would shift the indices after them, so all 11
    // stay.
    dropunclaimedvslots();
    EXPECT_EQ(11, vslots.length());
    expectconsistent();
}

TEST_F(Slots, LookupFallsBackForUnusableIndices)
{
    EXPECT_EQ(&dummyvslot, &lookupvslot(0, false));
    EXPECT_EQ(&dummyslot, &lookupslot(3, false));
    declareslots(1);
    // An unusable index falls back to slot 1, and with a single slot there is no slot 1, so the
    // dummy is the answer.
    EXPECT_EQ(&dummyvslot, &lookupvslot(5, false)) << "fewer than two slots";
    EXPECT_EQ(slots[0]->variants, &lookupvslot(0, false));
    declareslots(3);
    // This entry at index 4 is inside the list but has no slot. The cases below use it together
    // with 5, the first index past the end.
    vslots.add(new VSlot(NULL, vslots.length()));
    const int cases[] = { -1, 4, 5, 65535, 1 << 20 };
    for(int index : cases)
    {
        EXPECT_EQ(slots[1]->variants, &lookupvslot(index, false)) << index;
        EXPECT_EQ(slots[1], &lookupslot(index, false)) << index;
    }
    EXPECT_EQ(slots[2]->variants, &lookupvslot(2, false));
}

TEST_F(Slots, EqualEditsShareOneVariant)
{
    declareslots(2);
    VSlot &root = *slots[0]->variants;
    VSlot d;
    d.scale = 2;
    int before = vslots.length();
    VSlot *a = editvslot(root, delta(d, VCHANGE_SCALE));
    // d still carries the mask set on the line before, so this is the same edit again and must
    // find the first variant.
    VSlot *b = editvslot(root, d);
    EXPECT_EQ(a, b);
    EXPECT_EQ(before + 1, vslots.length());
    EXPECT_EQ(VCHANGE_SCALE, a->changed);

    VSlot back;
    back.scale = 1;
    // editvslot sets a value outright, where mergevslot multiplies scales. Scale 1 on the variant
    // with scale 2 therefore gives 1, which equals the root, and no variant is added.
    EXPECT_EQ(&root, editvslot(*a, delta(back, VCHANGE_SCALE))) << "back to the slot's own settings";

    VSlot r;
    r.rotation = 1;
    VSlot *ra = editvslot(root, delta(r, VCHANGE_ROTATE)), *rb = editvslot(root, r);
    EXPECT_EQ(ra, rb);
    // the same rotation on the scaled variant keeps its scale: another variant
    VSlot *rs = editvslot(*a, r);
    EXPECT_NE(ra, rs);
    EXPECT_EQ(VCHANGE_SCALE | VCHANGE_ROTATE, rs->changed);
    EXPECT_EQ(2, rs->scale);
    EXPECT_EQ(1, rs->rotation);
    EXPECT_EQ(rs, editvslot(*a, r));

    // another slot never shares
    VSlot *other = editvslot(*slots[1]->variants, d);
    EXPECT_NE(a, other);
    EXPECT_EQ(slots[1], other->slot);

    VSlot p;
    ShaderParam sp = { getshaderparamname("specscale"), PARAMKIND_ANY, -1, -1, { 1, 2, 3, 4 } };
    p.params.add(sp);
    VSlot *pa = editvslot(root, delta(p, VCHANGE_SHADERPARAM));
    EXPECT_EQ(pa, editvslot(root, p));
    // Only the fourth component differs now, which shows that the comparison covers all four
    // values.
    p.params[0].value[3] = 5;
    EXPECT_NE(pa, editvslot(root, p));
    VSlot n;
    // NaN is unequal to itself, so the search for an equal variant fails and each such edit adds
    // another one.
    n.scale = NAN;
    VSlot *na = editvslot(root, delta(n, VCHANGE_SCALE));
    EXPECT_NE(na, editvslot(root, n)) << "NaN never matches";
    expectconsistent();
}

TEST_F(Slots, MergingAccumulatesEdits)
{
    // A slot outside the global list. Its texture carries only the size, 256 by 128, which
    // mergevslot needs to wrap offsets, and loaded is set by hand because there is no image behind
    // it.
    Slot s;
    Texture tex;
    tex.xs = 256;
    tex.ys = 128;
    s.textures.add().t = &tex;
    s.loaded = true;
    VSlot cur(&s), merged;
    cur.changed = VCHANGE_SCALE | VCHANGE_ROTATE;
    cur.scale = 4;
    cur.rotation = 4;
    VSlot d;
    d.changed = VCHANGE_SCALE | VCHANGE_ROTATE | VCHANGE_COLOR | VCHANGE_SCROLL | VCHANGE_ALPHA;
    d.scale = 4;
    d.rotation = 3;
    d.colorscale = vec(0.5f, 2, 1);
    d.scrollS = 0.25f;
    d.alphafront = 0.75f;
    // Scales multiply and stop at 8, since 4 * 4 would be 16. Rotations add and stop at 5, since 4
    // + 3 would be 7. Colour factors may pass 1, unlike those set by texcolor.
    mergevslot(merged, cur, d);
    EXPECT_EQ(cur.changed | d.changed, merged.changed);
    EXPECT_EQ(8, merged.scale);
    EXPECT_EQ(5, merged.rotation);
    EXPECT_EQ(vec(0.5f, 2, 1), merged.colorscale) << "not clamped";
    EXPECT_EQ(0.25f, merged.scrollS);
    EXPECT_EQ(0.75f, merged.alphafront);

    struct OffsetCase { int rotation, x, y, wantx, wanty; };
    // Offsets wrap at the texture size: -3 + 256 = 253, 300 - 256 = 44 and -1 + 128 = 127. With
    // rotation 1 width and height change places, so x wraps at 128, giving 125, and y at 256,
    // leaving 130.
    const OffsetCase cases[] = {
        { 0, -3, 0, 253, 0 }, { 0, 300, -1, 44, 127 }, { 1, -3, 130, 125, 130 }, { 2, 512, 128, 0, 0 },
    };
    for(const OffsetCase &c : cases)
    {
        // kept off the slot's variant list: it ends with this iteration
        VSlot base(NULL), off, out;
        base.slot = &s;
        base.changed = VCHANGE_ROTATE;
        base.rotation = c.rotation;
        off.changed = VCHANGE_OFFSET;
        off.xoffset = c.x;
        off.yoffset = c.y;
        mergevslot(out, base, off);
        EXPECT_EQ(c.wantx, out.xoffset) << c.rotation << " " << c.x;
        EXPECT_EQ(c.wanty, out.yoffset) << c.rotation << " " << c.y;
    }
    VSlot loose, off, out;
    off.changed = VCHANGE_OFFSET;
    off.xoffset = -5;
    off.yoffset = 9;
    mergevslot(out, loose, off);
    EXPECT_EQ(0, out.xoffset) << "without a slot negative offsets become 0";
    EXPECT_EQ(9, out.yoffset);

    VSlot withp(&s), pd, pout;
    ShaderParam a = { getshaderparamname("a"), PARAMKIND_ANY, -1, -1, { 1, 1, 1, 1 } };
    ShaderParam b = { getshaderparamname("b"), PARAMKIND_ANY, -1, -1, { 2, 2, 2, 2 } };
    withp.changed = VCHANGE_SHADERPARAM;
    withp.params.add(a);
    pd.changed = VCHANGE_SHADERPARAM;
    ShaderParam a2 = a;
    a2.value[0] = 9;
    pd.params.add(b);
    pd.params.add(a2);
    // A parameter with a known name replaces the old one in place and a new name is added at the
    // end. So a stays first with value 9, although the edit lists b before it.
    mergevslot(pout, withp, pd);
    ASSERT_EQ(2, pout.params.length());
    EXPECT_STREQ("a", pout.params[0].name);
    EXPECT_EQ(9, pout.params[0].value[0]);
    EXPECT_STREQ("b", pout.params[1].name);
}

TEST_F(Slots, AutomaticCompactionRunsBeforeTheVariantThatReachesTheLimit)
{
    declareslots(2);
    int oldauto = autocompactvslots;
    autocompactvslots = 256;
    compactvslots();
    VSlot d;
    d.changed = VCHANGE_SCALE;
    // Each scale from 2 to 256 is new, so each edit adds a variant. That makes 255, one short of
    // the limit, and no compaction runs inside the loop.
    loopi(255)
    {
        d.scale = 2 + i;
        editvslot(*slots[0]->variants, d);
    }
    EXPECT_EQ(2 + 255, vslots.length());
    d.scale = 1000;
    // The 256th variant triggers the compaction before it is added. No face uses the earlier ones,
    // so the two roots remain and this variant gets index 2.
    VSlot *last = editvslot(*slots[0]->variants, d);
    EXPECT_EQ(3, vslots.length()) << "the 255 unused variants went first";
    EXPECT_EQ(2, last->index);
    // The limit is a global that other tests also see. The checks above are EXPECT and not ASSERT,
    // so a failure still reaches this line.
    autocompactvslots = oldauto;
    expectconsistent();
}

TEST_F(Slots, CompactionKeepsEveryFaceOnAnEqualVariant)
{
    resetworld(10);
    declareslots(4);
    // Returns the index and not the pointer, since a face stores an index and later calls start
    // from one. Values whose bit is not in changed are ignored.
    auto edit = [](int from, int changed, float scale, int rot, int layer) {
        VSlot d;
        d.changed = changed;
        d.scale = scale;
        d.rotation = rot;
        d.layer = layer;
        return editvslot(*vslots[from], d)->index;
    };
    // The edits fill indices 4 to 10 after the four roots, in the order they are written here.
    int unused1 = edit(0, VCHANGE_SCALE, 3, 0, 0);
    int scaled = edit(0, VCHANGE_SCALE, 2, 0, 0);
    int rotated = edit(1, VCHANGE_ROTATE, 0, 2, 0);
    int layerof = edit(1, VCHANGE_SCALE, 0.5f, 0, 0);
    int layered = edit(3, VCHANGE_LAYER, 0, 0, layerof);
    int both = edit(scaled, VCHANGE_ROTATE, 0, 1, 0);
    int unused2 = edit(2, VCHANGE_SCALE, 5, 0, 0);
    (void)unused1;
    (void)unused2;
    // layerof is missing on purpose: no face names it, yet it must survive because layered draws
    // it. 60000 stands for an index past the end of the list.
    const int used[] = { 0, 1, 2, scaled, rotated, layered, both, 60000 };
    testrng rng(7);
    // Subdividing cube 2 and its child 5 puts faces at three depths, so the walk over the world
    // has to go down into children.
    worldroot[2].children = newcubes(FACE_SOLID);
    worldroot[2].children[5].children = newcubes(FACE_SOLID);
    vector<ushort *> faces;
    // Only cubes without children are gathered: 42 faces at the top, 42 one level down and 48
    // below that.
    loopi(8) if(!worldroot[i].children) loopj(6) faces.add(&worldroot[i].texture[j]);
    loopi(8) if(!worldroot[2].children[i].children) loopj(6) faces.add(&worldroot[2].children[i].texture[j]);
    loopi(8) loopj(6) faces.add(&worldroot[2].children[5].children[i].texture[j]);
    loopi(faces.length()) *faces[i] = ushort(used[rng.below(sizeof(used) / sizeof(used[0]))]);
    // Random draws could miss a value, so the first eight faces get one of each. This also puts
    // 60000 on face 7, which is checked below.
    loopi(sizeof(used) / sizeof(used[0])) *faces[i] = ushort(used[i]);
    vector<char *> before;
    loopi(faces.length())
    {
        fixedstring d;
        if(vslots.inrange(*faces[i])) describe(*vslots[*faces[i]], d);
        else formatstring(d, "beyond %d", *faces[i]);
        before.add(newstring(d));
    }
    int count = compactvslots();
    EXPECT_EQ(vslots.length(), count);
    EXPECT_EQ(9, count) << "4 roots, 5 variants kept, 2 dropped";
    loopi(faces.length())
    {
        fixedstring d;
        if(vslots.inrange(*faces[i])) describe(*vslots[*faces[i]], d);
        else formatstring(d, "beyond %d", *faces[i]);
        EXPECT_STREQ(before[i], d) << "face " << i;
    }
    EXPECT_EQ(60000, *faces[7]) << "indices beyond the list stay";
    // The roots of declared slots keep their places at the front, so slot i still has root i.
    loopi(slots.length()) EXPECT_EQ(i, slots[i]->variants->index);
    expectconsistent();

    // nothing left to drop: a second compaction changes no index
    vector<ushort> after;
    loopi(faces.length()) after.add(*faces[i]);
    EXPECT_EQ(count, compactvslots());
    loopi(faces.length()) EXPECT_EQ(after[i], *faces[i]) << "face " << i;
    before.deletearrays();
}

TEST_F(Slots, CompactionDropsUnusedResetSlotsButKeepsOrderForLaterOnes)
{
    resetworld(10);
    declareslots(8);
    VSlot d;
    d.changed = VCHANGE_SCALE;
    d.scale = 2;
    editvslot(*slots[6]->variants, d);
    editvslot(*slots[7]->variants, d);
    // The list now holds ten entries: roots 0 to 4 with slots, roots 5 to 7 without, and a variant
    // each of roots 6 and 7 at 8 and 9.
    declare("texturereset 5");
    loopi(8) loopj(6) worldroot[i].texture[j] = ushort(i % 5);
    // The one face that names a root whose slot is gone. The other faces use 0 to 4.
    worldroot[3].texture[2] = 6;
    EXPECT_EQ(7, compactvslots());
    // root 5 stays as a place holder before the used root 6; root 7 and every variant go
    EXPECT_EQ(6, worldroot[3].texture[2]);
    EXPECT_EQ(&dummyslot, vslots[6]->slot);
    // The variant of root 6 was dropped, so the link to it must be cleared as well.
    EXPECT_EQ(NULL, vslots[6]->next);
    EXPECT_EQ(0, vslots[5]->changed);
    loopi(8) EXPECT_EQ(i % 5, worldroot[i].texture[0]);
    expectconsistent();
    declareslots(2);
    EXPECT_EQ(7, vslots.length()) << "the kept roots are taken over again";
}

TEST_F(Slots, CompactionKeepsTheLayerOfAKeptOrphanRoot)
{
    resetworld(10);
    loopi(4) vslots.add(new VSlot(NULL, i));
    // Set directly, without touching the changed mask: the layer of a root counts even when no bit
    // marks it. No face names virtual slot 4, so this link is all that keeps it.
    vslots[3]->layer = 4;
    vslots.add(new VSlot(NULL, 4));
    vslots[4]->changed = VCHANGE_SCALE;
    vslots[4]->scale = 3;
    declareslots(1);
    loopi(8) loopj(6) worldroot[i].texture[j] = 0;
    worldroot[0].texture[0] = 3;
    int count = compactvslots();
    ASSERT_EQ(5, count);
    // Read through the face, so the check holds whatever index the compaction gave the root.
    int layer = vslots[worldroot[0].texture[0]]->layer;
    ASSERT_TRUE(vslots.inrange(layer));
    EXPECT_EQ(3, vslots[layer]->scale);
}

TEST_F(Slots, VirtualSlotBlockLayout)
{
    loopi(10) vslots.add(new VSlot(NULL, i));
    VSlot &a = *vslots[3], &b = *vslots[7];
    a.changed = VCHANGE_SCALE | VCHANGE_COLOR;
    a.scale = 0.5f;
    a.colorscale = vec(0.25f, 0.5f, 1);
    b.changed = VCHANGE_SHADERPARAM | VCHANGE_ROTATE | VCHANGE_OFFSET | VCHANGE_LAYER;
    ShaderParam p = { getshaderparamname("glowcolor"), PARAMKIND_ANY, -1, -1, { 1, 0.5f, 0, 2 } };
    b.params.add(p);
    b.rotation = 2;
    b.xoffset = -1;
    b.yoffset = 77;
    b.layer = 3;
    // The chain 0, 3, 7 is linked by hand as there are no slots. The block stores it backwards:
    // each changed entry names its predecessor.
    vslots[0]->next = &a;
    a.next = &b;
    bufstream f;
    savevslots(&f, 10);

    // read back by hand, little-endian as the format says
    int pos = 0;
    // The three readers share pos and each call moves it on, so the checks below must stay in the
    // order of the bytes.
    auto i32 = [&]() { uint v = 0; loopk(4) v |= uint(f.buf[pos + k]) << (8 * k); pos += 4; return int(v); };
    auto f32 = [&]() { int v = i32(); float x; memcpy(&x, &v, 4); return x; };
    auto u16 = [&]() { int v = f.buf[pos] | f.buf[pos + 1] << 8; pos += 2; return v; };
    // A negative number is a run of unchanged virtual slots, here 0 to 2. A changed one starts
    // with its mask and predecessor, followed by just the properties in the mask.
    EXPECT_EQ(-3, i32());
    EXPECT_EQ(VCHANGE_SCALE | VCHANGE_COLOR, i32());
    EXPECT_EQ(0, i32()) << "predecessor";
    EXPECT_EQ(0.5f, f32());
    EXPECT_EQ(0.25f, f32());
    EXPECT_EQ(0.5f, f32());
    EXPECT_EQ(1.0f, f32());
    EXPECT_EQ(-3, i32());
    EXPECT_EQ(VCHANGE_SHADERPARAM | VCHANGE_ROTATE | VCHANGE_OFFSET | VCHANGE_LAYER, i32());
    EXPECT_EQ(3, i32());
    // Parameters come first, then rotation, offsets and layer, whatever order they were set in. A
    // parameter is a 16-bit name length, the name without a terminating zero, and four floats.
    EXPECT_EQ(1, u16());
    // An ASSERT, because the comparison below reads nine bytes at this position.
    ASSERT_EQ(9, u16());
    EXPECT_EQ(0, memcmp("glowcolor", &f.buf[pos], 9));
    pos += 9;
    EXPECT_EQ(1.0f, f32());
    EXPECT_EQ(0.5f, f32());
    EXPECT_EQ(0.0f, f32());
    EXPECT_EQ(2.0f, f32());
    EXPECT_EQ(2, i32());
    EXPECT_EQ(-1, i32());
    EXPECT_EQ(77, i32());
    EXPECT_EQ(3, i32());
    EXPECT_EQ(-2, i32());
    EXPECT_EQ(f.buf.length(), pos);

    // back in, the same list and chains
    clearslots();
    // The reading above used its own pos, so the stream still stands at its start.
    EXPECT_TRUE(loadvslots(&f, 10));
    ASSERT_EQ(10, vslots.length());
    EXPECT_EQ(vslots[3], vslots[0]->next);
    EXPECT_EQ(vslots[7], vslots[3]->next);
    EXPECT_EQ(NULL, vslots[7]->next);
    fixedstring want, got;
    // Fresh references, because a and b belonged to the list that was cleared.
    VSlot &ra = *vslots[3], &rb = *vslots[7];
    formatstring(want, "%x %g %g %g %g", VCHANGE_SCALE | VCHANGE_COLOR, 0.5, 0.25, 0.5, 1.0);
    formatstring(got, "%x %g %g %g %g", ra.changed, ra.scale, ra.colorscale.x, ra.colorscale.y, ra.colorscale.z);
    EXPECT_STREQ(want, got);
    EXPECT_EQ(2, rb.rotation);
    EXPECT_EQ(-1, rb.xoffset);
    EXPECT_EQ(77, rb.yoffset);
    EXPECT_EQ(3, rb.layer);
    ASSERT_EQ(1, rb.params.length());
    EXPECT_EQ(p.name, rb.params[0].name) << "interned again";
    EXPECT_EQ(PARAMKIND_ANY, rb.params[0].kind);
    EXPECT_EQ(-1, rb.params[0].location);
    EXPECT_EQ(0, memcmp(p.value, rb.params[0].value, sizeof(p.value)));
    EXPECT_EQ(NULL, vslots[5]->slot);
    EXPECT_EQ(0, vslots[5]->changed);
}

TEST_F(Slots, EditedMapVirtualSlotsSurviveSaveLoadAndSlotDeclaration)
{
    declareslots(3);
    VSlot d;
    d.changed = VCHANGE_SCALE | VCHANGE_ALPHA | VCHANGE_SCROLL;
    d.scale = 2;
    d.alphafront = 0.25f;
    d.scrollS = 0.125f;
    // The variant of slot 2 gets index 3 and that of slot 0 index 4, so list order and slot order
    // differ and the stored predecessors have to sort them out.
    editvslot(*slots[2]->variants, d);
    d.scale = 4;
    editvslot(*slots[0]->variants, d);
    vector<char *> want;
    loopi(vslots.length()) { fixedstring s; describe(*vslots[i], s); want.add(newstring(s)); }
    bufstream f;
    savevslots(&f, vslots.length());
    clearslots();
    ASSERT_TRUE(loadvslots(&f, want.length()));
    // The loaded entries have no slots yet. The three declarations take over the loaded roots, and
    // their variants follow, so the length stays 5.
    declareslots(3);
    ASSERT_EQ(want.length(), vslots.length());
    loopi(vslots.length()) { fixedstring s; describe(*vslots[i], s); EXPECT_STREQ(want[i], s) << i; }
    expectconsistent();
    want.deletearrays();
}

TEST_F(Slots, HostileVirtualSlotBlocksStayBounded)
{
    // a refused block says nothing here (the map reader does); a repaired one names its repairs once
    static const char *cycle = "map m: repaired virtual slots: a variant cycle cut";
    // count is what the map claims, items the first n integers of the block, length the list size
    // expected afterwards, and said the one warning, or NULL for silence.
    struct Case { const char *what; int count; int items[12]; int n; bool ok; int length; const char *said; };
    // Most entries read as mask, predecessor, value. In the first cycle, -1 skips virtual slot 0,
    // then slot 1 names 1, itself, as predecessor, with a scale whose bits are 0. The most
    // negative run cannot be negated in an int. In the short data, 0xFFFF gives 65535 parameters
    // and a first name length of 0, after which the stream ends.
    const Case cases[] = {
        { "run beyond the count", 4, { -100 }, 1, false, 4, NULL },
        { "most negative run", 3, { INT_MIN }, 1, false, 3, NULL },
        { "count beyond the limit", 0x10001, { -0x10001 }, 1, false, 0x10000, NULL },
        { "negative count", -5, { 0 }, 0, false, 0, NULL },
        { "predecessor beyond the list", 2, { -1, VCHANGE_ROTATE, 50, 9 }, 4, false, 2, NULL },
        { "predecessor is itself", 2, { -1, VCHANGE_SCALE, 1, 0 }, 4, true, 2, cycle },
        { "two variants name each other", 3, { -1, VCHANGE_SCALE, 2, 0, VCHANGE_SCALE, 1, 0 }, 7, true, 3, cycle },
        { "a chain without a cycle", 3, { -1, VCHANGE_SCALE, 0, 0, VCHANGE_SCALE, 1, 0 }, 7, true, 3, NULL },
        { "rotation out of range", 1, { VCHANGE_ROTATE, -1, 1000 }, 3, true, 1, "map m: repaired virtual slots: a rotation out of range clamped" },
        { "negative rotation", 1, { VCHANGE_ROTATE, -1, -1 }, 3, true, 1, "map m: repaired virtual slots: a rotation out of range clamped" },
        { "rotation in range", 1, { VCHANGE_ROTATE, -1, 5 }, 3, true, 1, NULL },
        { "short data", 5, { VCHANGE_SHADERPARAM, -1, 0xFFFF }, 3, true, 5, NULL },
    };
    for(const Case &c : cases)
    {
        clearslots();
        // Clears the lines of the case before, so the count below belongs to this case alone.
        clearconsole();
        bufstream f;
        loopi(c.n) f.putlil<int>(c.items[i]);
        EXPECT_EQ(c.ok, loadvslots(&f, c.count, "m")) << c.what;
        EXPECT_EQ(c.length, vslots.length()) << c.what;
        if(c.said)
        {
            ASSERT_EQ(1, conlines.length()) << c.what;
            EXPECT_STREQ(c.said, conlines[0].line) << c.what;
            EXPECT_EQ(CONMSG_WARN, conlines[0].type) << c.what;
        }
        else EXPECT_EQ(0, conlines.length()) << c.what;
        loopi(vslots.length())
        {
            int steps = 0;
            // Walks from every entry and not only from roots, since entries loaded without slots
            // may form a loop that no root leads to.
            for(VSlot *vs = vslots[i]; vs && steps <= vslots.length(); vs = vs->next) steps++;
            ASSERT_LE(steps, vslots.length()) << c.what << ": chain from " << i << " does not end";
        }
        loopi(vslots.length()) EXPECT_TRUE(vslots[i]->rotation >= 0 && vslots[i]->rotation <= 5);
    }
    // a stored rotation out of range is clamped
    clearslots();
    bufstream f;
    f.putlil<int>(VCHANGE_ROTATE);
    f.putlil<int>(-1);
    f.putlil<int>(1000);
    EXPECT_TRUE(loadvslots(&f, 1));
    EXPECT_EQ(5, vslots[0]->rotation);
    // parameters beyond what a slot can use are read past, not kept, and the repairs come in one line
    clearslots();
    clearconsole();
    bufstream g;
    g.putlil<int>(-1);
    g.putlil<int>(VCHANGE_SHADERPARAM | VCHANGE_SCALE | VCHANGE_ROTATE);
    // Virtual slot 1 names itself as predecessor, the first of three repairs in this block.
    g.putlil<int>(1);
    g.putlil<ushort>(1000);
    // 1000 parameters, all named p. The ones not kept must still be read in full, or the scale
    // after them would be taken from parameter bytes.
    loopi(1000) { g.putlil<ushort>(1); g.write("p", 1); loopk(4) g.putlil<float>(float(i)); }
    g.putlil<float>(7);
    g.putlil<int>(6);
    EXPECT_TRUE(loadvslots(&g, 2, "packages/base/x.ogz"));
    EXPECT_GE(64, vslots[1]->params.length());
    EXPECT_EQ(7, vslots[1]->scale) << "the stream stays in step";
    // Three different repairs still give a single console line that lists them in turn.
    ASSERT_EQ(1, conlines.length());
    EXPECT_STREQ("map packages/base/x.ogz: repaired virtual slots: a variant cycle cut, a rotation out of range clamped, shader parameters beyond 64 dropped", conlines[0].line);
}

TEST_F(Slots, FixInsideFacesNeedsEditMode)
{
    resetworld(10, FACE_SOLID);
    declareslots(3);
    editmode = false;
    execute("fixinsidefaces 2");
    EXPECT_STREQ("operation only allowed in edit mode", conlines[0].line);
    // The refused command changed nothing: 1 is the texture the faces of a new world start with.
    EXPECT_EQ(1, worldroot[0].texture[0]);
    editmode = true;
    // Bit 0 of a cube's index is its x side, so cube 0 meets solid cube 1 at its +x face, while
    // cube 6 meets cube 7, which is now empty.
    worldroot[7].children = newcubes(FACE_EMPTY);
    execute("fixinsidefaces 2");
    editmode = false;
    // faces between solid cubes are hidden, faces next to empty space are not
    EXPECT_EQ(2, worldroot[0].texture[ORIENT_XPOS]);
    EXPECT_EQ(1, worldroot[6].texture[ORIENT_XPOS]) << "faces the empty cube";
    editmode = true;
    execute("fixinsidefaces 99");
    editmode = false;
    // The face held 2 from the command before, so the 1 shows that it was written again and not
    // skipped.
    EXPECT_EQ(1, worldroot[0].texture[ORIENT_XPOS]) << "an index beyond the list becomes 1";
}
