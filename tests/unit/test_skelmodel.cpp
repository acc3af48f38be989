// Skeletal models: the generated humanoid against assimp's reading of the same
// files (bind pose and every animated frame), the skeleton's preparation and
// posing, the configuration commands, and damaged copies of the files.
#include "modeltest.h"
#include "assimptools.h"
#include "md5.h"
#include "smd.h"
#include "iqm.h"
#include <cmath>
#include <string>
#include <map>

namespace {
using namespace assimptools;

// The raw mesh and animation texts are read from this directory. It is a relative path with the
// packages/models prefix, which loadmodel's shorter name leaves out, so the tests need a working
// directory that holds packages.
const char *const HUMANOID = "packages/models/test/humanoid";

// ---- the engine side ----

md5 *loadhumanoid(const char *name = "test/humanoid")
{
    // The cast is unchecked: the name has to belong to an md5 model. A null result stays null, so
    // callers assert on it before use.
    return (md5 *)loadmodel(name);
}

// Gives the mesh group of one part, or NULL when the model is null or has no such part. The casts
// are unchecked, so the model must be an animated one whose part holds skeletal meshes.
skelmodel::skelmeshgroup *skelgroup(model *m, int part = 0)
{
    animmodel *am = (animmodel *)m;
    return am && am->parts.inrange(part) ? (skelmodel::skelmeshgroup *)am->parts[part]->meshes : NULL;
}

// Flattens the meshes of a group into one point list and one triangle list, in the axes the assimp
// comparison uses. Positions are appended but the box is reset, so out should arrive empty. The
// box starts inside out, which lets the first vertex set both corners; a group without vertices
// leaves it that way.
void collectskel(skelmodel::skelmeshgroup &g, ourmesh &out)
{
    out.bbmin = vec(1e16f);
    out.bbmax = vec(-1e16f);
    loopv(g.meshes)
    {
        skelmodel::skelmesh &m = *(skelmodel::skelmesh *)g.meshes[i];
        // Triangle indices count from the start of their own mesh, so they are shifted by the
        // points gathered before it. After a first mesh of 24 vertices, corner 0 of the second
        // becomes 24.
        int base = out.pos.length();
        loopj(m.numverts)
        {
            const vec &e = m.verts[j].pos;
            // Swapping y and z undoes the reader's mirrored y together with assimp's turn to y up.
            // A file vertex (1, 2, 3) is held by the engine as (1, -2, 3) and collected as (1, 3,
            // -2), which is where assimp puts it for a z-up md5.
            vec p(e.x, e.z, e.y);
            out.pos.add(p);
            out.bbmin.min(p);
            out.bbmax.max(p);
        }
        loopj(m.numtris)
        {
            assimptri &t = out.tris.add();
            loopk(3) t.c[k].pos = t.c[k].norm = base + m.tris[j].vert[k];
        }
    }
}

// a still state in one frame of the store
void stillstate(animmodel::animstate &as, animmodel::part *p, int frame)
{
    as.owner = p;
    // With both frames equal, t at 0 and interp at 1 there is nothing to blend, neither between
    // frames nor with a previous animation. The prev fields are set as well, so that no field of
    // the two frame records used here stays undefined.
    as.cur.fr1 = as.cur.fr2 = as.prev.fr1 = as.prev.fr2 = frame;
    as.cur.t = as.prev.t = 0;
    as.interp = 1;
}

// bone b's animated model-space transform in a posed entry
dmat posedbone(const skelmodel::skeleton &s, const skelmodel::skelcacheentry &sc, int b, bool matrices)
{
    // Posed transforms are stored by pose slot, not by bone number; optimize() decides the slots.
    // The matrices flag has to match the matskel value the entry was posed with, because it picks
    // which of the two arrays is read.
    int slot = s.bones[b].poseslot;
    dmat pose = frommatrix(matrices ? sc.matposes[slot] : matrix3x4(sc.dqposes[slot]));
    // A posed entry holds the movement away from the bind pose. Multiplying by the bind pose on
    // the right gives the bone's absolute transform, which can be held against another reader's.
    return pose * frommatrix(matrix3x4(s.bones[b].bindpose));
}

// Fixture for tests that switch the skinning form, move the clock or run md5 commands. Those act
// on globals, so the values are saved before a test body and put back after it.
struct SkelModels : ModelDirTest
{
    int savedmatskel, savedlastmillis;
    void SetUp() override
    {
        ModelDirTest::SetUp();
        savedmatskel = matskel;
        savedlastmillis = lastmillis;
    }
    void TearDown() override
    {
        matskel = savedmatskel;
        lastmillis = savedlastmillis;
        // md5adjust writes to a global list indexed by bone number. Entries left here would be
        // found by the next test, and CommandsActOnTheLoadingPart expects the list to be empty
        // when it starts.
        md5adjustments.setsize(0);
        ModelDirTest::TearDown();
    }
};

} // namespace

TEST_F(SkelModels, HumanoidLoadsWithItsConfiguration)
{
    md5 *m = loadhumanoid();
    ASSERT_TRUE(m);
    EXPECT_EQ(MDL_MD5, m->type());
    ASSERT_EQ(1, m->parts.length());
    skelmodel::skelmeshgroup *g = skelgroup(m);
    ASSERT_TRUE(g);
    skelmodel::skeleton &s = *g->skel;
    EXPECT_STREQ("humanoid", s.name);
    EXPECT_EQ(17, s.numbones);
    EXPECT_EQ(17, g->meshes.length());
    EXPECT_EQ(3, s.tags.length());
    EXPECT_GE(s.findtag("tag_weapon"), 0);
    EXPECT_EQ(s.findbone("hand_r"), s.tags[s.findtag("tag_weapon")].bone);
    EXPECT_EQ(9, s.loadedanims.length());
    EXPECT_FLOAT_EQ(0.25f, m->scale);
    // every bone is weighted, so every bone is a skin bone
    EXPECT_EQ(17, s.numskinbones);
    EXPECT_EQ(17, s.numposebones);
    skelmodel::skelpart &p = *(skelmodel::skelpart *)m->parts[0];
    // Part 0 covers the whole body until a mask assigns bones to part 1. The loop below works the
    // expected mask out from the hierarchy, without using the mask code.
    EXPECT_EQ(2, p.numanimparts);
    ASSERT_TRUE(p.partmask);
    int spine = s.findbone("spine");
    loopi(s.numbones)
    {
        bool upper = false;
        // Walks from bone i up to the root, whose parent is -1. Starting at i itself makes the
        // spine count as its own descendant, so it belongs to the upper part along with the bones
        // below it.
        for(int b = i; b >= 0; b = s.bones[b].parent) if(b == spine) upper = true;
        EXPECT_EQ(upper ? 1 : 0, p.partmask[i]) << s.bones[i].name;
    }
    EXPECT_FLOAT_EQ(0.5f, s.bones[spine].pitchscale);
    EXPECT_FLOAT_EQ(-30, s.bones[spine].pitchmin);
    // The first index of anims is the animation part: idle was configured for part 0 and forward
    // for part 1.
    EXPECT_TRUE(p.anims[0] && p.anims[0][ANIM_IDLE].length());
    EXPECT_TRUE(p.anims[1] && p.anims[1][ANIM_FORWARD].length());
    EXPECT_EQ(0, errorlines());
}

namespace {

// how assimp reads each format: the model, its mesh file, the root node assimp adds to animations, the
// mapping of our frame to assimp's, and whether an animation file needs the mesh beside it
struct FormatCase { const char *model, *mesh, *root; bool zup, paired; };
// A row with zup set has its collected points compared as they are; the others are turned back to
// file axes first. A NULL root leaves the correction for assimp's added node at identity. For
// paired rows the mesh is copied next to each animation before assimp reads it.
const FormatCase formatcases[] = {
    { "test/humanoid", "humanoid.md5mesh", "&lt;MD5_Root&gt;", true, true },
    // an smd animation holds no mesh, so assimp gives it no root of its own
    { "test/humanoid_smd", "humanoid_smd.smd", NULL, false, false },
};

} // namespace

// Compares unposed vertices and triangles. Vertex order and vertex count are not compared, since
// two readers may merge or split corners differently; positions and triangles have to match.
TEST_F(SkelModels, BindPoseAgreesWithAssimp)
{
    for(const FormatCase &c : formatcases)
    {
        model *m = loadmodel(c.model);
        ASSERT_TRUE(m) << c.model;
        formatfixedstring(file)("packages/models/%s/%s", c.model, c.mesh);
        assimpmesh theirs;
        ASSERT_TRUE(assimpread(file, theirs)) << file;
        ourmesh ours;
        collectskel(*skelgroup(m), ours);
        // md5: assimp turns the file's z up into its y up; both: the reader mirrors y
        if(!c.zup) loopv(ours.pos) ours.pos[i] = vec(ours.pos[i].x, -ours.pos[i].z, ours.pos[i].y);
        // The box still has the axes from before the turn above. That does no harm, because
        // swapping axes and flipping signs leaves the largest extent unchanged, and that is the
        // one value taken from it.
        vec ext = vec(ours.bbmax).sub(ours.bbmin);
        // The tolerance grows with the model: an extent of 50 units allows 0.005.
        float eps = 1e-4f * max(ext.x, max(ext.y, ext.z));
        EXPECT_EQ(theirs.tris.length(), ours.tris.length()) << c.model;
        // Coverage is tested in both directions. One direction alone would still pass if the other
        // side had extra points that match nothing.
        EXPECT_TRUE(covered(ours.pos, theirs.pos, eps)) << c.model;
        EXPECT_TRUE(covered(theirs.pos, ours.pos, eps)) << c.model;
        EXPECT_TRUE(sametriangles(ours, theirs, eps)) << c.model;
    }
}

// Poses the skeleton in each stored frame, in both skinning forms, and compares the bones with
// assimp's node transforms. Assimp's matrices are freed of its added root and mirrored before the
// comparison, as the engine's reader mirrors y.
TEST_F(SkelModels, EveryFrameAgreesWithAssimp)
{
    for(const FormatCase &c : formatcases)
    {
        model *m = loadmodel(c.model);
        ASSERT_TRUE(m) << c.model;
        skelmodel::skeleton &s = *skelgroup(m)->skel;
        animmodel::part *p = ((animmodel *)m)->parts[0];
        // Counts the comparisons made. Without the total at the end, an empty animation list would
        // let the loops run zero times and the test pass.
        int checked = 0;
        loopv(s.loadedanims)
        {
            const skelmodel::skelanimspec &sa = s.loadedanims[i];
            assimpdump dump;
            if(c.paired)
            {
                // assimp reads the animation that sits beside a mesh of the same name
                ASSERT_EQ(0, system("rm -rf pair && mkdir pair"));
                // Both copies get the base name a, which is how assimp pairs them. The directory
                // is emptied for each animation, so a file from the previous round cannot be
                // picked up. The paths are quoted for the shell.
                formatfixedstring(cmd)("cp 'packages/models/%s/%s' pair/a.md5mesh && cp '%s' pair/a.md5anim", c.model, c.mesh, sa.name);
                ASSERT_EQ(0, system(cmd));
                ASSERT_TRUE(dump.read("pair/a.md5mesh")) << sa.name;
            }
            else ASSERT_TRUE(dump.read(sa.name)) << sa.name;
            dmat unroot = dmat::identity();
            if(c.root)
            {
                int root = dump.find(c.root);
                ASSERT_GE(root, 0) << c.model;
                // A node's global transform includes the root assimp put above it. Multiplying by
                // the inverse of that root on the left cancels it and leaves the bone in file
                // space.
                unroot = dump.nodes[root].local.inverse();
            }
            loopj(sa.range)
            {
                animmodel::animstate as[3];
                // sa.frame is where this animation begins in the store shared by the whole
                // skeleton, while assimp counts from 0 for each file. That is why j is added here
                // and passed alone to dump.global. Three states are filled, as many as a model can
                // have animation parts.
                loopk(3) stillstate(as[k], p, sa.frame + j);
                for(int mat = 0; mat < 2; mat++)
                {
                    // the draw path empties the cache when the form changes
                    matskel = mat;
                    s.clearposecache();
                    // Pitch 0 matters here: the md5 humanoid's spine has a pitch scale of 0.5, and
                    // another angle would add a turn that the animation file does not contain.
                    skelmodel::skelcacheentry &sc = s.checkskelcache(p, as, 0, vec(0, -1, 0));
                    loopk(s.numbones)
                    {
                        int n = dump.find(s.bones[k].name);
                        ASSERT_GE(n, 0) << s.bones[k].name;
                        dmat theirs = (unroot * dump.global(n, j)).mirrored();
                        dmat ours = posedbone(s, sc, k, mat != 0);
                        EXPECT_LT(maxdiff(theirs, ours), 1e-4) << sa.name << " frame " << j << " bone " << s.bones[k].name << " matskel " << mat;
                        checked++;
                    }
                }
            }
        }
        // The sum lists the frame counts of the nine animations, 34 in total. With 17 bones and
        // two forms that makes 17 * 2 * 34 = 1156 comparisons for each model.
        EXPECT_EQ(17 * 2 * (4 + 6 + 6 + 3 + 3 + 4 + 5 + 1 + 2), checked) << c.model;
    }
}

// ---- the skeleton and its meshes, built by hand ----

namespace {

// a skeleton of parents given as a list, with one mesh group whose combinations are given
struct handskel
{
    // The group is a plain member, so it lives as long as the handskel. A part pointed at it has
    // to drop that pointer before the part itself is destroyed.
    md5::md5meshgroup g;
    // Refers to the same mesh as g.meshes[0]; kept so that tests can reach its vertices and add
    // combinations.
    md5::md5mesh *mesh;

    // Builds bones named b0, b1 and so on from a list in which position i holds the parent of bone
    // i. For { -1, 0, 0 }, b0 is the root and b1 and b2 are its children.
    handskel(std::initializer_list<int> parents)
    {
        // Has to come first: g.skel is dereferenced on the next line. With no name to share by,
        // the skeleton stays private to this group.
        g.shareskeleton(NULL);
        skelmodel::skeleton &s = *g.skel;
        s.numbones = int(parents.size());
        s.bones = new skelmodel::skelbone[s.numbones];
        int i = 0;
        for(int p : parents)
        {
            formatfixedstring(name)("b%d", i);
            s.bones[i].name = newstring(name);
            s.bones[i++].parent = p;
        }
        // The child links are derived from the parents, so this follows the loop that sets them.
        s.linkchildren();
        mesh = new md5::md5mesh;
        // The back pointer is needed before add() is used, since the mesh registers its
        // combinations in the group's list.
        mesh->group = &g;
        g.meshes.add(mesh);
    }
    // one vertex of weights (bone, weight) pairs
    int add(std::initializer_list<std::pair<int, float>> weights)
    {
        skelmodel::blendcombo c;
        // The pairs are written bone first, but addweight takes the weight first, hence second
        // before first.
        for(auto &w : weights) c.addweight(w.second, w.first);
        c.finalize();
        // Returns the index of the combination in the group, which is what a vertex stores in
        // blend. An equal combination gives back the index it already has.
        return mesh->addblendcombo(c);
    }
    skelmodel::skeleton &skel() { return *g.skel; }
};

} // namespace

// Checks that weights are kept in falling order, cut to four and scaled to sum to 1. In the first
// row 0.1 is dropped; the other four sum to 0.9, so 0.3 becomes 0.3 / 0.9 = 0.333. Very small
// weights such as 0.0005 are not stored at all.
TEST(SkelBlend, WeightListsKeepTheFourLargest)
{
    struct Case { std::vector<std::pair<int, float>> in; int size; float w[4]; int bones[4]; };
    const Case cases[] = {
        { { { 1, 0.1f }, { 2, 0.3f }, { 3, 0.2f }, { 4, 0.25f }, { 5, 0.15f } }, 4, { 0.3f / 0.9f, 0.25f / 0.9f, 0.2f / 0.9f, 0.15f / 0.9f }, { 2, 4, 3, 5 } },
        { { { 1, 0.5f }, { 2, 0.5f }, { 3, 0.0005f } }, 2, { 0.5f, 0.5f, 0, 0 }, { 1, 2, 0, 0 } },
        { { { 7, 0.0009f } }, 1, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        // among equal weights the earlier stays first
        { { { 3, 0.25f }, { 1, 0.25f }, { 2, 0.5f } }, 3, { 0.5f, 0.25f, 0.25f, 0 }, { 2, 3, 1, 0 } },
    };
    for(const Case &c : cases)
    {
        skelmodel::blendcombo b;
        for(auto &w : c.in) b.addweight(w.second, w.first);
        b.finalize();
        // A list from which nothing was kept still reports size 1, as the 0.0009 row shows: one
        // entry for bone 0 with weight 0.
        EXPECT_EQ(c.size, b.size());
        loopk(4) { EXPECT_NEAR(c.w[k], b.weights[k], 1e-6f) << k; EXPECT_EQ(c.bones[k], b.bones[k]) << k; }
    }
}

TEST(SkelBlend, CombinationsAreSharedAndSortedBySize)
{
    handskel h({ -1, 0, 1, 1 });
    skelmodel::skelmesh &m = *h.mesh;
    m.numverts = 4;
    // The vertices must exist before the combinations are sorted, because sorting renumbers the
    // blend index kept in each of them. The trailing parentheses zero the fields this test does
    // not set.
    m.verts = new skelmodel::skelvert[4]();
    m.verts[0].blend = h.add({ { 0, 1 } });
    m.verts[1].blend = h.add({ { 1, 0.5f }, { 2, 0.5f } });
    m.verts[2].blend = h.add({ { 0, 1 } });
    m.verts[3].blend = h.add({ { 1, 0.5f }, { 2, 0.3f }, { 3, 0.2f } });
    EXPECT_EQ(3, h.g.blendcombos.length());
    // Vertices 0 and 2 ask for the same combination, so it is stored once with two uses.
    EXPECT_EQ(2, h.g.blendcombos[0].uses);
    EXPECT_EQ(3, m.maxweightcount);
    // sizecounts[n] counts stored combinations of n + 1 weights, not vertices: two vertices use
    // the single-weight combination, yet its count is 1.
    EXPECT_EQ(1, h.g.sizecounts[0]);
    EXPECT_EQ(1, h.g.sizecounts[1]);
    EXPECT_EQ(1, h.g.sizecounts[2]);
    // Sorting puts the combinations with most weights first, so the indices handed out by add() no
    // longer hold and the vertices have to be rewritten to match.
    h.g.sortblendcombos();
    EXPECT_EQ(3, h.g.blendcombos[0].size());
    EXPECT_EQ(2, h.g.blendcombos[1].size());
    EXPECT_EQ(1, h.g.blendcombos[2].size());
    // every vertex still names its own combination
    EXPECT_EQ(1, h.g.blendcombos[m.verts[0].blend].size());
    // Sharing survives the sort: the two vertices with equal weights still lead to equal
    // combinations.
    EXPECT_EQ(h.g.blendcombos[m.verts[0].blend], h.g.blendcombos[m.verts[2].blend]);
    EXPECT_EQ(2, h.g.blendcombos[m.verts[1].blend].size());
    EXPECT_EQ(3, h.g.blendcombos[m.verts[3].blend].size());
}

// Follows optimize() through its three rounds of slots. Bones with weights come first, then bones
// that a tag needs, then ancestors required to pose those. Here that gives bones 1, 0 and 2, then
// 4, then 3.
TEST(SkelOptimize, SlotsFollowWeightsThenTagsThenAncestors)
{
    // 0 root, 1 and 2 its children, 3 below 1, 4 a leaf below 3 that only a tag needs
    handskel h({ -1, 0, 0, 1, 3 });
    skelmodel::skeleton &s = h.skel();
    h.add({ { 2, 1 } });
    h.add({ { 1, 0.5f }, { 0, 0.5f } });
    h.g.sortblendcombos();
    // The tag has to be added before optimize(), otherwise bone 4 has neither a weight nor a tag
    // and no reason to be posed.
    ASSERT_TRUE(s.addtag("b4", "tag_tip"));
    s.optimize();
    EXPECT_EQ(3, s.numskinbones);
    // the two-weight combination sorts first: bones 1 and 0 take slots 0 and 1
    EXPECT_EQ(0, s.bones[1].poseslot);
    EXPECT_EQ(1, s.bones[0].poseslot);
    EXPECT_EQ(2, s.bones[2].poseslot);
    EXPECT_EQ(3, s.bones[4].poseslot);
    EXPECT_EQ(4, s.bones[3].poseslot);
    // Three skin bones, one tagged bone and one ancestor make five posed bones. The skin bones
    // hold slots 0 to 2, so numskinbones alone tells how many transforms skinning needs.
    EXPECT_EQ(5, s.numposebones);
    // poseparent is a slot, not a bone number: bone 4 hangs below bone 3, which sits in slot 4,
    // and bone 3 below bone 1, which sits in slot 0.
    EXPECT_EQ(4, s.bones[4].poseparent);
    EXPECT_EQ(0, s.bones[3].poseparent);
    // bone 1 shares a vertex with its parent; the parent stays unpartnered and starts the schedule
    EXPECT_EQ(0, s.bones[1].blendpartner);
    // This value means that the bone has no partner. A partner is given as a bone number, while
    // the pairs in signpairs hold slots: bone 0 is slot 1 and bone 1 is slot 0.
    EXPECT_EQ(0x7FFFFFFF, s.bones[0].blendpartner);
    ASSERT_EQ(1, s.signpairs.length());
    EXPECT_EQ(s.bones[0].poseslot, s.signpairs[0].parentslot);
    EXPECT_EQ(s.bones[1].poseslot, s.signpairs[0].childslot);
    // a zero weight repeats the slot before it
    const skelmodel::blendcombo &c = h.g.blendcombos[0];
    // The first combination after sorting has two weights, in slots 0 and 1, so its four slots
    // read 0, 1, 1, 1. The unused places thus still point at a posed bone.
    EXPECT_EQ(c.boneslots[1], c.boneslots[2]);
    EXPECT_EQ(c.boneslots[1], c.boneslots[3]);
}

TEST(SkelOptimize, SiblingsPairUpAndUnrelatedBonesPartner)
{
    // 1 and 2 are siblings under 0; 3 hangs below 2 and blends with 1
    handskel h({ -1, 0, 0, 2 });
    skelmodel::skeleton &s = h.skel();
    h.add({ { 2, 0.5f }, { 1, 0.5f } });
    h.add({ { 3, 0.6f }, { 1, 0.4f } });
    h.g.sortblendcombos();
    s.optimize();
    // Bones 2 and 1 share a vertex and a parent, so both are partnered with that parent, bone 0,
    // although it carries no weight. Bone 3 is neither child nor sibling of bone 1, so it is
    // partnered with bone 1 directly.
    EXPECT_EQ(0, s.bones[2].blendpartner);
    EXPECT_EQ(0, s.bones[1].blendpartner);
    EXPECT_EQ(1, s.bones[3].blendpartner);
}

TEST(SkelAnims, FindByFileNameWithAndWithoutSeparator)
{
    handskel h({ -1 });
    skelmodel::skeleton &s = h.skel();
    s.addskelanim("walk.iqm:idle");
    s.addskelanim("walk.iqm:run");
    s.addskelanim("jump.md5anim");
    // Without a separator the whole name has to match. With ':' a name also matches an animation
    // whose text before the colon is equal, and the first one added wins, here idle.
    EXPECT_EQ(NULL, s.findskelanim("walk.iqm"));
    ASSERT_TRUE(s.findskelanim("walk.iqm", ':'));
    EXPECT_STREQ("walk.iqm:idle", s.findskelanim("walk.iqm", ':')->name);
    EXPECT_STREQ("walk.iqm:run", s.findskelanim("walk.iqm:run", ':')->name);
    EXPECT_STREQ("jump.md5anim", s.findskelanim("jump.md5anim")->name);
    // The match must reach the separator: walk is a mere beginning of walk.iqm and finds nothing.
    EXPECT_EQ(NULL, s.findskelanim("walk", ':'));
}

TEST(SkelAnims, PartMasksExpandToDescendants)
{
    // bone 3 with descendants 4 to 9
    handskel h({ -1, 0, 1, 2, 3, 4, 4, 6, 3, 8 });
    skelmodel::skelpart p;
    p.meshes = &h.g;
    p.initanimparts();
    // A leading ! selects the bones that are not b3 or below it. Part 1 therefore gets bones 0 to
    // 2, and bones 3 to 9 stay with part 0.
    ASSERT_TRUE(p.addanimpart("!b3"));
    loopi(10) EXPECT_EQ(i < 3 ? 1 : 0, p.buildmask->bones[i]) << i;
    ASSERT_TRUE(p.addanimpart("b1 !b4"));
    // The mask b1 !b4 takes bone 1 and its descendants, 1 to 9, less bone 4 and its descendants, 4
    // to 7. Bones 1, 2, 3, 8 and 9 move to part 2, bone 0 keeps part 1 and the excluded ones keep
    // part 0.
    const int second[10] = { 1, 2, 2, 2, 0, 0, 0, 0, 2, 2 };
    loopi(10) EXPECT_EQ(second[i], p.buildmask->bones[i]) << i;
    clearconsole();
    // Three parts are the limit and part 0 counts as one, so the third mask is refused. A refused
    // mask must leave both the part count and the mask built so far as they were.
    EXPECT_FALSE(p.addanimpart("b2"));
    EXPECT_TRUE(conlines.length() && strstr(conlines.last().line, "too many animation parts"));
    EXPECT_FALSE(p.addanimpart("nosuch"));
    EXPECT_EQ(3, p.numanimparts);
    loopi(10) EXPECT_EQ(second[i], p.buildmask->bones[i]) << i;
    // equal masks are handed out once
    int before = numpartmasks();
    // Registers the finished mask and returns the bytes to use from then on. The part then lets go
    // of buildmask, as the mask now belongs to the shared store.
    uchar *a = skelmodel::skelpart::sharepartmask(p.buildmask);
    p.buildmask = NULL;
    skelmodel::animpartmask *copy = skelmodel::skelpart::newpartmask(10);
    memcpy(copy->bones, a, 10);
    EXPECT_EQ(a, skelmodel::skelpart::sharepartmask(copy));
    // Two equal masks add at most one entry. The bound is not an equality because an earlier model
    // may already have registered the same bytes, in which case none is added.
    EXPECT_LE(numpartmasks(), before + 1);
    // The group belongs to h. The part is destroyed first, so its pointer is cleared to keep its
    // cleanup away from a group it does not own.
    p.meshes = NULL;
}

// ---- posing ----

namespace {

// a two-bone chain with two frames: the child swings about x, the root moves along y
struct posedchain : handskel
{
    animmodel::part part;
    skelmodel::skelpart spart;

    posedchain() : handskel({ -1, 0 })
    {
        skelmodel::skeleton &s = skel();
        s.bones[0].bindpose = dualquat(quat(0, 0, 0, 1), vec(0, 0, 2));
        s.bones[1].bindpose = dualquat(quat(vec(0, 0, 1), 0.3f), vec(0, 0, 5));
        // The inverse is made in place, so the bind pose is copied first. The frames below are
        // built from these inverses and have to come after this loop.
        loopi(2) { s.bones[i].invbindpose = s.bones[i].bindpose; s.bones[i].invbindpose.invert(); }
        add({ { 1, 0.5f }, { 0, 0.5f } });
        g.sortblendcombos();
        // Makes room for two frames of two bones. The store is laid out by frame and then by bone,
        // so bone b of frame i sits at i * 2 + b.
        s.addframes(2);
        loopi(2)
        {
            // Transforms relative to the parent. Frame 0 has the root at z 2 and the child 3 above
            // it, at the joint's bind height of 5. Frame 1 moves the root 2 along y and swings the
            // child by 0.8 radians about x.
            dualquat root(quat(0, 0, 0, 1), vec(0, 2.0f * i, 2)), child(quat(vec(1, 0, 0), 0.8f * i), vec(0, 0, 3)), rel;
            // frame entries are relative to the bind pose
            s.frames[i * 2] = root;
            s.frames[i * 2].mul(s.bones[0].invbindpose);
            rel.mul(child, s.bones[1].invbindpose);
            // The parent's bind pose goes on the left so that the chain cancels. The root entry is
            // root * inv(bind0) and the child entry is bind0 * child * inv(bind1); their product
            // is root * child * inv(bind1), the child's movement away from its bind pose in model
            // space.
            s.frames[i * 2 + 1].mul(s.bones[0].bindpose, rel);
        }
        // Comes after the combinations are added and sorted, since the slots follow them: the
        // child takes slot 0 and the root slot 1.
        s.optimize();
        spart.meshes = &g;
        spart.numanimparts = 1;
    }
    // spart points at the group in the base class without owning it, so the pointer is cleared
    // before spart is destroyed.
    ~posedchain() { spart.meshes = NULL; }
    // Poses the chain between fr1 and fr2 at t, faded against the still frame prev when interp is
    // below 1. The result refers to a cache entry that a later pose may overwrite and
    // clearposecache() drops, so callers copy what they want to keep.
    skelmodel::skelcacheentry &pose(float pitch, int fr1, int fr2, float t, float interp = 1, int prev = 0)
    {
        animmodel::animstate as[3];
        loopk(3)
        {
            as[k].owner = &spart;
            as[k].cur.fr1 = fr1; as[k].cur.fr2 = fr2; as[k].cur.t = t;
            as[k].prev.fr1 = as[k].prev.fr2 = prev; as[k].prev.t = 0;
            as[k].interp = interp;
        }
        return skel().checkskelcache(&spart, as, pitch, vec(0, -1, 0));
    }
};

// Reads a posed slot as a matrix from whichever form the entry holds. The argument is a pose slot,
// not a bone number.
matrix3x4 posedmatrix(const skelmodel::skelcacheentry &sc, int slot) { return sc.matposes ? sc.matposes[slot] : matrix3x4(sc.dqposes[slot]); }

void expectsame(const matrix3x4 &a, const matrix3x4 &b, float eps = 1e-4f)
{
    // Compares the three rows element by element, translation in w included, which makes twelve
    // checks. A turn and an offset that happen to cancel for one point would still be caught.
    const vec4 *ra[3] = { &a.a, &a.b, &a.c }, *rb[3] = { &b.a, &b.b, &b.c };
    loopi(3) { EXPECT_NEAR(ra[i]->x, rb[i]->x, eps); EXPECT_NEAR(ra[i]->y, rb[i]->y, eps); EXPECT_NEAR(ra[i]->z, rb[i]->z, eps); EXPECT_NEAR(ra[i]->w, rb[i]->w, eps); }
}

} // namespace

// Shows what makes two poses equal for the cache and when an entry may be reused. The clock
// matters: entries used in the current millisecond are kept, older ones may be overwritten.
TEST_F(SkelModels, PoseCacheKeysAndRecycling)
{
    matskel = 0;
    posedchain c;
    skelmodel::skeleton &s = c.skel();
    lastmillis = 1000;
    skelmodel::skelcacheentry *a = &c.pose(10, 0, 1, 0.5f);
    c.pose(10.5f, 0, 1, 0.5f);
    EXPECT_EQ(2, s.posecache.length());
    // the same key in the same frame is found, not recomputed
    int version = s.posecache[0].version;
    EXPECT_EQ(&s.posecache[0], &c.pose(10, 0, 1, 0.5f));
    // The version belongs to the computed content, so an unchanged number shows that the entry was
    // handed back without posing again.
    EXPECT_EQ(version, s.posecache[0].version);
    // a fade's previous frames are part of the key only while it runs
    c.pose(10, 0, 1, 0.5f, 0.5f);
    EXPECT_EQ(3, s.posecache.length());
    // With interp at 2 the fade is over. prev is now 1 instead of 0, yet the call still finds the
    // very first entry and the list does not grow.
    c.pose(10, 0, 1, 0.5f, 2, 1);
    EXPECT_EQ(3, s.posecache.length());
    // a later frame takes over the first stale entry in place, arrays kept
    lastmillis = 1001;
    dualquat *arrays = s.posecache[0].dqposes;
    skelmodel::skelcacheentry &r = c.pose(20, 1, 1, 0);
    // All three entries are now stale. The new pose lands in the first one and takes over its
    // allocation, so the list stays at three from one frame to the next.
    EXPECT_EQ(&s.posecache[0], &r);
    EXPECT_EQ(arrays, r.dqposes);
    EXPECT_EQ(3, s.posecache.length());
    EXPECT_EQ(20, r.pitch);
    (void)a;
}

// Poses the same state as dual quaternions and as matrices and expects equal transforms. The rows
// cover still frames, blending between frames, a running fade, and pitch in both directions.
TEST_F(SkelModels, BlendedPosesAgreeInBothForms)
{
    struct Case { float pitch, t, interp; int fr1, fr2, prev; };
    // The values run pitch, t, interp, fr1, fr2, prev. The last two rows also reach the pitch
    // limits set below: 25 * 0.5 = 12.5 is held at 10, and -40 * 0.5 = -20 at -10.
    const Case cases[] = { { 0, 0, 1, 0, 0, 0 }, { 0, 0, 1, 1, 1, 0 }, { 0, 0.25f, 1, 0, 1, 0 }, { 0, 0.5f, 0.5f, 0, 1, 1 }, { 25, 0.75f, 1, 0, 1, 0 }, { -40, 0.5f, 0.3f, 1, 0, 1 } };
    for(const Case &k : cases)
    {
        posedchain c;
        c.skel().bones[1].pitchscale = 0.5f;
        c.skel().bones[1].pitchmin = -10;
        c.skel().bones[1].pitchmax = 10;
        matskel = 0;
        lastmillis++;
        matrix3x4 dq[2];
        skelmodel::skelcacheentry &d = c.pose(k.pitch, k.fr1, k.fr2, k.t, k.interp, k.prev);
        // The transforms are copied out before the cache is cleared, because d refers to an entry
        // that clearing removes.
        loopi(2) dq[i] = posedmatrix(d, i);
        c.skel().clearposecache();
        matskel = 1;
        skelmodel::skelcacheentry &m = c.pose(k.pitch, k.fr1, k.fr2, k.t, k.interp, k.prev);
        // Asserted before the array is indexed: a null pointer here would mean that the entry was
        // not posed in matrix form.
        ASSERT_TRUE(m.matposes);
        loopi(2) expectsame(dq[i], m.matposes[i]);
    }
}

TEST_F(SkelModels, PitchTurnsAboutThePosedJointAndIsClamped)
{
    matskel = 1;
    posedchain c;
    skelmodel::skelbone &b = c.skel().bones[1];
    int slot = b.poseslot;
    lastmillis++;
    // Kept by value, since the cache is cleared before the turned pose is made. Both poses use
    // frame 1, so pitch is the one thing that differs.
    matrix3x4 still = c.pose(0, 1, 1, 0).matposes[slot];
    b.pitchscale = 0.5f;
    b.pitchmin = -30;
    b.pitchmax = 30;
    c.skel().clearposecache();
    matrix3x4 turned = c.pose(40, 1, 1, 0).matposes[slot];
    // the joint stays where it was posed
    vec joint = b.bindpose.translation();
    // Posed transforms take bind-pose points to their animated place. The joint's bind position is
    // therefore sent to the posed joint by both matrices, and a turn about that joint leaves it
    // where it is.
    EXPECT_LT(still.transform(joint).dist(turned.transform(joint)), 1e-4f);
    // 40 * 0.5 = 20 degrees: the turn between the two linear parts has trace 1 + 2 cos 20
    float trace = turned.a.dot3(vec(still.a.x, still.a.y, still.a.z)) + turned.b.dot3(vec(still.b.x, still.b.y, still.b.z)) + turned.c.dot3(vec(still.c.x, still.c.y, still.c.z));
    // The row products sum to the trace of the rotation between the two poses, which depends on
    // the angle but not on the axis. For 20 degrees it is 1 + 2 * 0.9397 = 2.879.
    EXPECT_NEAR(1 + 2 * cosf(20 * RAD), trace, 1e-4f);
    // beyond the limit the angle stops at 30 degrees
    c.skel().clearposecache();
    // The limit applies to the scaled angle: 100 * 0.5 = 50 is held at 30, while 60 * 0.5 reaches
    // exactly 30, so both poses have to be the same.
    matrix3x4 far = c.pose(100, 1, 1, 0).matposes[slot];
    c.skel().clearposecache();
    matrix3x4 limit = c.pose(60, 1, 1, 0).matposes[slot];
    expectsame(far, limit);
}

TEST(SkelGpu, ParameterLimitDecidesSkinning)
{
    // This test has no fixture, so it keeps the globals itself and restores them on its last line.
    // The checks in between are EXPECTs, which do not leave the function early.
    int saved[5] = { renderpath, maxvsuniforms, maxvpenvparams, reservevpparams, matskel };
    struct Case { int path, uniforms, envparams, reserve, limit; };
    const Case cases[] = {
        { RENDERPATH_GLSL, 1024, 96, 16, 246 },
        { RENDERPATH_GLSL, 49, 256, 16, 23 },
        { RENDERPATH_ASSEMBLY, 1024, 96, 16, 70 },
        { RENDERPATH_ASSEMBLY, 0, 300, 16, 246 },
    };
    for(const Case &c : cases)
    {
        renderpath = c.path;
        maxvsuniforms = c.uniforms;
        maxvpenvparams = c.envparams;
        reservevpparams = c.reserve;
        // The rows fit the smaller of count - reserve and 256, less 10. For 49 uniforms that is 49
        // - 16 - 10 = 23, and for 96 environment parameters 96 - 16 - 10 = 70. GLSL reads the
        // uniform count and assembly the environment count.
        EXPECT_EQ(c.limit, skelmodel::skeleton::gpuparamlimit());
    }
    renderpath = RENDERPATH_GLSL;
    // reservevpparams still holds 16 from the last row, so the limit for the checks below is 246
    // again.
    maxvsuniforms = 1024;
    handskel h({ -1 });
    skelmodel::skeleton &s = h.skel();
    s.numframes = 1;
    // A dual quaternion takes two parameters and a matrix three: 123 * 2 and 82 * 3 both give
    // exactly 246. One bone more needs 248 or 249 and skinning falls back to the CPU.
    const int slots[2] = { 123, 82 };
    for(int mat = 0; mat < 2; mat++)
    {
        matskel = mat;
        s.numskinbones = slots[mat];
        EXPECT_TRUE(s.usegpuskel());
        s.numskinbones++;
        EXPECT_FALSE(s.usegpuskel());
    }
    // The frame count was set by hand with no frame data behind it, so it goes back to 0 before
    // the skeleton is destroyed.
    s.numframes = 0;
    renderpath = saved[0]; maxvsuniforms = saved[1]; maxvpenvparams = saved[2]; reservevpparams = saved[3]; matskel = saved[4];
}

// ---- configuration commands ----

TEST_F(SkelModels, CommandsActOnTheLoadingPart)
{
    // a copy of its own: mesh groups and their skeletons are shared by file name
    ASSERT_EQ(0, system("cp -r packages/models/test/humanoid packages/models/test/cmdtest1"));
    md5 m("cmdtest");
    // The md5 commands work on the model in loadingmd5 and look for files in md5dir. Both are
    // normally set while a configuration runs, so the test provides them itself.
    loadingmd5 = &m;
    copystring(md5dir, "packages/models/test/cmdtest1");
    clearconsole();
    // Bone commands need a loaded part. Before md5load there is none, and the command reports that
    // instead of touching the list.
    execute("md5adjust head 0 0 0 4 0 8");
    EXPECT_TRUE(conlines.length() && strstr(conlines.last().line, "not loading an md5"));
    execute("md5load humanoid.md5mesh");
    ASSERT_EQ(1, m.parts.length());
    skelmodel::skeleton *s = skelgroup(&m)->skel;
    int head = s->findbone("head");
    ASSERT_GE(head, 0);
    clearconsole();
    // An empty bone name is passed over: no adjustment is stored.
    execute("md5adjust \"\" 1 2 3 4 5 6");
    EXPECT_EQ(0, md5adjustments.length());
    execute("md5adjust forearm_l 0 0 0 4 0 8");
    ASSERT_EQ(7, s->findbone("forearm_l") + 1);
    // The list is indexed by bone number and filled up with zero entries. forearm_l is bone 6, so
    // seven entries exist afterwards, 0 to 5 of them neutral. The offsets are stored at a quarter
    // of their arguments: 4, 0, 8 becomes 1, 0, 2.
    ASSERT_EQ(7, md5adjustments.length());
    EXPECT_EQ(vec(1, 0, 2), md5adjustments[6].translate);
    EXPECT_EQ(vec(0, 0, 0), md5adjustments[3].translate);
    execute("md5adjust hand_l 10 0 0 0 0 0");
    // hand_l is bone 7, directly after the last entry, so the list grows by one.
    EXPECT_EQ(8, md5adjustments.length());
    EXPECT_EQ(10, md5adjustments[7].yaw);
    execute("md5tag head tag_hat");
    execute("md5tag head tag_hat");
    int tags = 0;
    loopv(s->tags) if(!strcmp(s->tags[i].name, "tag_hat")) tags++;
    // Giving the same tag name twice leaves a single tag, so a repeated command does not pile up
    // entries.
    EXPECT_EQ(1, tags);
    EXPECT_EQ(0, errorlines());
    struct Case { const char *cmd, *message; };
    // Commands that cannot be carried out, with the full text of the last console line. File names
    // in the messages carry md5dir in front. The link row names part 3 while part 0 is the one
    // loaded.
    const Case failures[] = {
        { "md5tag nosuch tag_x", "could not find bone nosuch for tag tag_x" },
        { "md5adjust nosuch 0 0 0 0 0 0", "could not find bone nosuch to adjust" },
        { "md5pitch nosuch 1 0 0 0", "could not find bone nosuch to pitch" },
        { "md5animpart \"spine nosuch\"", "could not find bone nosuch for anim part mask [spine nosuch]" },
        { "md5anim nosuch idle.md5anim", "could not find animation nosuch" },
        { "md5anim idle missing.md5anim", "could not load md5anim file packages/models/test/cmdtest1/missing.md5anim" },
        { "md5link 0 3 tag_hat 0 0 0", "no models loaded to link" },
        { "md5load missing.md5mesh", "could not load packages/models/test/cmdtest1/missing.md5mesh" },
    };
    for(const Case &c : failures)
    {
        clearconsole();
        execute(c.cmd);
        ASSERT_TRUE(conlines.length()) << c.cmd;
        EXPECT_STREQ(c.message, conlines.last().line) << c.cmd;
    }
    // m is a local, so the global must not point at it once the test returns.
    loadingmd5 = NULL;
}

TEST_F(SkelModels, PitchAnimAndSkinCommands)
{
    ASSERT_EQ(0, system("cp -r packages/models/test/humanoid packages/models/test/cmdtest2"));
    md5 m("cmdtest2");
    loadingmd5 = &m;
    copystring(md5dir, "packages/models/test/cmdtest2");
    execute("md5load humanoid.md5mesh");
    ASSERT_EQ(1, m.parts.length());
    animmodel::part &p = *m.parts[0];
    EXPECT_EQ(0, p.pitchscale);
    // An empty bone name applies the pitch to the whole part. Limits of 0 and 0 mean no limit and
    // become -180 to 180.
    execute("md5pitch \"\" 0.5 0 0 0");
    EXPECT_FLOAT_EQ(-180, p.pitchmin);
    EXPECT_FLOAT_EQ(180, p.pitchmax);
    execute("md5spec * -1");
    execute("md5alphatest * 2");
    // Out-of-range arguments end at the borders: a specular value of -1 gives 0 and an alpha test
    // of 2 gives 1.
    loopv(p.skins) { EXPECT_EQ(0, p.skins[i].specular); EXPECT_EQ(1, p.skins[i].alphatest); }
    execute("md5glow head 50");
    // Skin i belongs to mesh i, so the mesh name tells which skins the command should have
    // reached. head gets 50 percent, the others keep the default of 3.
    loopv(p.skins) EXPECT_FLOAT_EQ(strcmp(p.meshes->meshes[i]->name, "head") ? 3.0f : 0.5f, p.skins[i].glow);
    execute("md5anim idle idle.md5anim 20 3");
    // The same animation may be given several times. Each command adds an entry with its own speed
    // and priority, while the frames in the store are shared.
    execute("md5anim idle idle.md5anim 30");
    ASSERT_TRUE(p.anims[0]);
    EXPECT_EQ(2, p.anims[0][ANIM_IDLE].length());
    // the second command found the animation already read
    EXPECT_EQ(p.anims[0][ANIM_IDLE][0].frame, p.anims[0][ANIM_IDLE][1].frame);
    EXPECT_EQ(4, p.anims[0][ANIM_IDLE][0].range);
    EXPECT_EQ(3, p.anims[0][ANIM_IDLE][0].priority);
    // Opens a new animation part, and the animations named after it go there: pain lands in
    // anims[1], while the idle entries stay in anims[0].
    execute("md5animpart !head");
    execute("md5anim pain pain.md5anim");
    ASSERT_TRUE(p.anims[1]);
    EXPECT_EQ(1, p.anims[1][ANIM_PAIN].length());
    skelmodel::skelpart &sp = (skelmodel::skelpart &)p;
    skelmodel::skeleton *s = skelgroup(&m)->skel;
    loopi(s->numbones)
    {
        bool inhead = !strcmp(s->bones[i].name, "head");
        // !head gives part 1 to the bones other than head. The hand-built mask is read from
        // buildmask because the configuration has not been finished yet.
        EXPECT_EQ(inhead ? 0 : 1, sp.buildmask->bones[i]) << s->bones[i].name;
    }
    loadingmd5 = NULL;
}

// Two md5 models built on the same skeleton name share one skeleton object, and through it the
// pose slots and the loaded animations.
TEST_F(SkelModels, SecondModelReusesTheSkeleton)
{
    md5 *a = loadhumanoid(), *b = loadhumanoid("test/helmet");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(skelgroup(a)->skel, skelgroup(b)->skel);
    // A model with the same skeleton can reuse the pose of the model it is attached to. The crate
    // has no skeleton to share and has to be placed by a tag.
    EXPECT_EQ(LINKTYPE_REUSE, a->linktype(b));
    md3 *other = (md3 *)loadmodel("mapmodels/crate");
    ASSERT_TRUE(other);
    EXPECT_EQ(LINKTYPE_TAG, a->linktype(other));
    // both name the same animation file, read once
    int idles = 0;
    loopv(skelgroup(a)->skel->loadedanims) if(strstr(skelgroup(a)->skel->loadedanims[i].name, "idle.md5anim")) idles++;
    EXPECT_EQ(1, idles);
}

// ---- damaged md5 files ----

namespace {

// Returns the whole file, or an empty string when it cannot be loaded. The string is built with an
// explicit length, so zero bytes inside binary files are kept; the iqm tests depend on that.
std::string readtext(const char *file)
{
    int len = 0;
    char *text = loadfile(file, &len);
    std::string s = text ? std::string(text, len) : std::string();
    delete[] text;
    return s;
}

// the text with the first occurrence of from replaced
std::string replaced(const std::string &text, const char *from, const char *to)
{
    // When from does not occur, the text comes back unchanged. The callers assert that the result
    // differs, because otherwise a case would quietly test the good file.
    std::string s = text;
    size_t at = s.find(from);
    if(at != std::string::npos) s.replace(at, strlen(from), to);
    return s;
}

// a private mesh group read from the text; null when refused
md5::md5meshgroup *readmesh(const std::string &text, int &lines)
{
    md5::md5meshgroup *g = new md5::md5meshgroup;
    g->shareskeleton(NULL);
    // The console is emptied first and the lines are counted straight after the read, so the
    // number covers this one read.
    clearconsole();
    bool ok = loadmd5meshdata(*g, text.data(), int(text.size()), "variant.md5mesh", 2);
    lines = errorlines();
    // Frees the refused group and sets the pointer to null. Callers can therefore delete the
    // result in either case, since deleting null does nothing.
    if(!ok) DELETEP(g);
    return g;
}

// One replacement in a good text. Applying a single change at a time ties a refusal to that
// change.
struct TextCase { const char *from, *to; };

// a private humanoid mesh group, and the text of its forward animation
md5::md5meshgroup *readforward(std::string &anim)
{
    // The caller owns the returned group. The mesh is needed because an animation is checked
    // against the joints of the skeleton it is loaded into.
    formatfixedstring(meshfile)("%s/humanoid.md5mesh", HUMANOID);
    formatfixedstring(animfile)("%s/forward.md5anim", HUMANOID);
    anim = readtext(animfile);
    int lines = 0;
    return readmesh(readtext(meshfile), lines);
}

// every hierarchy entry's component flags set to 0
std::string zeroflags(const std::string &text)
{
    std::string out;
    size_t start = text.find("hierarchy {"), end = text.find("}", start);
    out = text.substr(0, start);
    // The block ends just before the closing brace, which comes back with the rest of the text at
    // the end.
    std::string block = text.substr(start, end - start);
    size_t pos = 0, nl;
    while((nl = block.find('\n', pos)) != std::string::npos)
    {
        std::string line = block.substr(pos, nl - pos);
        char name[260];
        int parent, flags, first;
        // Four values are found on joint lines only; the opening line stops after its first word
        // and is copied as it is. A line such as \"spine\" 0 56 6 becomes \"spine\" 0 0 6, with
        // its start index kept.
        if(sscanf(line.c_str(), " %259s %d %d %d", name, &parent, &flags, &first) == 4)
        {
            formatfixedstring(fixed)("\t%s\t%d 0 %d", name, parent, first);
            line = fixed;
        }
        out += line + "\n";
        pos = nl + 1;
    }
    return out + block.substr(pos) + text.substr(end);
}

// Several values sit right at a border. With 17 joints, bone 17 is the first that does not exist,
// and with 24 vertices corner 24 is. Bone 256 would turn into bone 0 if it were cut to a byte
// before the check.
const TextCase badmeshes[] = {
    { "MD5Version 10", "MD5Version 11" },
    { "numJoints 17", "numJoints 0" }, { "numJoints 17", "numJoints -1" }, { "numJoints 17", "numJoints 257" },
    { "numJoints 17", "numJoints 2147483647" }, { "numJoints 17", "numJoints 16" }, { "numJoints 17", "numJoints 18" },
    { "numMeshes 17", "numMeshes 0" },
    // a root that names itself, a parent after its child, a parent below -1
    { "\"pelvis\"\t-1", "\"pelvis\"\t0" }, { "\"spine\"\t0", "\"spine\"\t5" }, { "\"spine\"\t0", "\"spine\"\t-2" },
    { "numverts 24", "numverts 100000000" }, { "numtris 12", "numtris 2147483647" }, { "numweights 24", "numweights 999999999" },
    { "numweights 24", "numweights -1" },
    { "weight 0 0 ", "weight 0 17 " }, { "weight 0 0 ", "weight 0 -1 " }, { "weight 0 0 ", "weight 0 256 " },
    { "vert 0 ( 0.0000000000 0.0000000000 ) 0 1", "vert 0 ( 0 0 ) 0 65535" }, { "vert 0 ( 0.0000000000 0.0000000000 ) 0 1", "vert 0 ( 0 0 ) 65535 1" },
    { "tri 0 0 1 2", "tri 0 0 1 24" }, { "tri 0 0 1 2", "tri 0 65535 1 2" },
};

} // namespace

TEST_F(SkelModels, DamagedMd5MeshIsRefusedWithOneLine)
{
    formatfixedstring(file)("%s/humanoid.md5mesh", HUMANOID);
    std::string good = readtext(file);
    ASSERT_FALSE(good.empty());
    int lines = 0;
    md5::md5meshgroup *g = readmesh(good, lines);
    ASSERT_TRUE(g);
    EXPECT_EQ(0, lines);
    delete g;
    for(const TextCase &c : badmeshes)
    {
        std::string bad = replaced(good, c.from, c.to);
        // Guards the table itself: if the humanoid is exported differently and a pattern no longer
        // occurs, the case fails here instead of testing nothing.
        ASSERT_NE(good, bad) << c.from;
        // The result is assigned inside the check so that a group accepted by mistake is still
        // deleted below.
        EXPECT_FALSE(g = readmesh(bad, lines)) << c.to;
        EXPECT_EQ(1, lines) << c.to;
        delete g;
    }
    // cuts anywhere: refused with one line, or a smaller model that holds together
    for(size_t cut = 0; cut < good.size(); cut += good.size() / 97 + 1)
    {
        g = readmesh(good.substr(0, cut), lines);
        // Accepts no line or one line, while the table above demands exactly one. A cut that still
        // loads has its indices checked below.
        if(!g) { EXPECT_GE(1, lines) << cut; continue; }
        loopv(g->meshes)
        {
            skelmodel::skelmesh &m = *(skelmodel::skelmesh *)g->meshes[i];
            loopj(m.numtris) loopk(3) EXPECT_LT(int(m.tris[j].vert[k]), m.numverts) << cut;
            // A vertex names its combination by index, so an index outside the list would be read
            // during skinning.
            loopj(m.numverts) EXPECT_TRUE(g->blendcombos.inrange(m.verts[j].blend)) << cut;
        }
        delete g;
    }
}

TEST_F(SkelModels, DamagedMd5AnimIsRefusedWithOneLine)
{
    std::string good;
    md5::md5meshgroup *g = readforward(good);
    ASSERT_TRUE(g);
    skelmodel::skeleton &s = *g->skel;
    // The good animation goes in first. The refused ones load into the same skeleton, so the
    // counts of 6 frames and one animation show whether a failed read left something behind.
    ASSERT_TRUE(loadmd5animdata(*g, good.data(), int(good.size()), "good.md5anim"));
    EXPECT_EQ(6, s.numframes);
    // The numAnimatedComponents row adds a huge count and turns the file's own number into a
    // comment on the next line. Flags 56 and 7 stand for three components each, which is what the
    // changed start indices are measured against.
    const TextCase badanims[] = {
        { "MD5Version 10", "MD5Version 11" }, { "numJoints 17", "numJoints 16" },
        { "numFrames 6", "numFrames 0" }, { "numFrames 6", "numFrames -1" }, { "numFrames 6", "numFrames 2147483647" },
        { "numAnimatedComponents", "numAnimatedComponents 2147483647\n//" },
        { "\"spine\"\t0", "\"spine\"\t1" }, { "\"spine\"\t0", "\"spine\"\t-2" }, { "\"chest\"\t1", "\"chest\"\t16" },
        // a joint whose components start before the buffer or run past its end
        { "\"spine\"\t0 56 6", "\"spine\"\t0 56 -3" }, { "\"foot_r\"\t15 7 ", "\"foot_r\"\t15 63 " },
        // a missing hierarchy entry or base joint
        { "\"head\"\t3 ", "\"head\" " }, { "baseframe {\n\t(", "baseframe {\n\t//(" },
        { "frame 5 {", "frame 6 {" }, { "frame 5 {", "frame -1 {" },
        { "hierarchy {", "frame 0 {\n}\nhierarchy {" },
    };
    for(const TextCase &c : badanims)
    {
        std::string bad = replaced(good, c.from, c.to);
        ASSERT_NE(good, bad) << c.from;
        clearconsole();
        // A name of its own for each case: an animation already loaded under a name is returned
        // without reading the data.
        formatfixedstring(name)("bad%d.md5anim", int(&c - badanims));
        EXPECT_FALSE(loadmd5animdata(*g, bad.data(), int(bad.size()), name)) << c.to;
        EXPECT_EQ(1, errorlines()) << c.to;
        EXPECT_EQ(6, s.numframes) << c.to;
        EXPECT_EQ(1, s.loadedanims.length()) << c.to;
    }
    // The divisor spreads about 61 cuts over the text, and adding 1 keeps the step from being 0.
    for(size_t cut = 0; cut < good.size(); cut += good.size() / 61 + 1)
    {
        std::string part = good.substr(0, cut);
        clearconsole();
        formatfixedstring(name)("cut%d.md5anim", int(cut));
        int before = s.numframes;
        skelmodel::skelanimspec *sa = loadmd5animdata(*g, part.data(), int(part.size()), name);
        // An accepted cut still adds six frames, the number declared in the header, since frames
        // the text lacks are filled from the base frame. A refused one must leave the count alone.
        if(sa) EXPECT_EQ(before + 6, s.numframes) << cut;
        else { EXPECT_EQ(1, errorlines()) << cut; EXPECT_EQ(before, s.numframes) << cut; }
    }
    delete g;
}

TEST_F(SkelModels, Md5AnimEdgeCases)
{
    std::string good;
    md5::md5meshgroup *g = readforward(good);
    ASSERT_TRUE(g);
    skelmodel::skeleton &s = *g->skel;
    skelmodel::skelanimspec *a = loadmd5animdata(*g, good.data(), int(good.size()), "a.md5anim");
    ASSERT_TRUE(a);
    // asked again by the same name, nothing is read
    EXPECT_EQ(a, loadmd5animdata(*g, "", 0, "a.md5anim"));
    // every flag cleared: every frame is the base frame
    std::string still = zeroflags(good);
    skelmodel::skelanimspec *b = loadmd5animdata(*g, still.data(), int(still.size()), "b.md5anim");
    ASSERT_TRUE(b);
    int bframe = b->frame;
    // frames the file leaves out keep the base frame as well
    size_t at = good.find("frame 3 {");
    ASSERT_NE(std::string::npos, at);
    // Cuts from the start of frame 3 to just after its closing brace. The header still declares
    // six frames, so one is left without data.
    std::string gap = good.substr(0, at) + good.substr(good.find("}", at) + 1);
    skelmodel::skelanimspec *c = loadmd5animdata(*g, gap.data(), int(gap.size()), "c.md5anim");
    ASSERT_TRUE(c);
    loopi(s.numbones)
    {
        // Entry i of a frame lies at frame * numbones + i. The compared entries are frame 0 and
        // frame 4 of the flagless copy and frame 3 of the copy with the gap; all should equal the
        // base frame.
        const dualquat &base = s.frames[size_t(bframe) * s.numbones + i], &later = s.frames[size_t(bframe + 4) * s.numbones + i],
                       &left = s.frames[size_t(c->frame + 3) * s.numbones + i], &given = s.frames[size_t(a->frame + 3) * s.numbones + i];
        EXPECT_NEAR(0, vec4(base.real).sub(later.real).magnitude() + vec4(base.dual).sub(later.dual).magnitude(), 1e-6f) << i;
        EXPECT_NEAR(0, vec4(base.real).sub(left.real).magnitude() + vec4(base.dual).sub(left.dual).magnitude(), 1e-6f) << i;
        (void)given;
    }
    // the six-flag pelvis moves in the given frames, the flagless neck never does
    int pelvis = s.findbone("pelvis"), neck = s.findbone("neck");
    // The control for the checks above: a joint with flags must differ from the base frame, or the
    // reader could ignore the frame data and still pass. The dual part is compared because it
    // carries the translation.
    EXPECT_GT(vec4(s.frames[size_t(a->frame + 1) * s.numbones + pelvis].dual).sub(s.frames[size_t(bframe) * s.numbones + pelvis].dual).magnitude(), 1e-3f);
    loopi(a->range) EXPECT_NEAR(0, vec4(s.frames[size_t(a->frame + i) * s.numbones + neck].real).sub(s.frames[size_t(bframe) * s.numbones + neck].real).magnitude(), 1e-6f);
    delete g;
}

TEST_F(SkelModels, Md5MeshEdgeCases)
{
    formatfixedstring(file)("%s/humanoid.md5mesh", HUMANOID);
    std::string good = readtext(file);
    int lines = 0;
    // a quoted name keeps its spaces; an unquoted one is read too
    std::string names = replaced(replaced(good, "\"pelvis\"", "\"pel vis\""), "\"spine\"", "spine");
    md5::md5meshgroup *g = readmesh(names, lines);
    ASSERT_TRUE(g);
    EXPECT_STREQ("pel vis", g->skel->bones[0].name);
    EXPECT_STREQ("spine", g->skel->bones[1].name);
    // triangles keep the file's corner order
    skelmodel::skelmesh &m = *(skelmodel::skelmesh *)g->meshes[0];
    // The first triangle is 0 1 2 and this one 0 2 3. A reader that turned the corners round would
    // give 3 2 0 instead.
    EXPECT_EQ(0, m.tris[1].vert[0]);
    EXPECT_EQ(2, m.tris[1].vert[1]);
    EXPECT_EQ(3, m.tris[1].vert[2]);
    EXPECT_STREQ("pelvis", m.name);
    delete g;
    // an empty mesh is dropped with its line while the rest loads
    g = readmesh(replaced(good, "numverts 24", "numverts 0"), lines);
    ASSERT_TRUE(g);
    // The replacement hits the first mesh only, so 17 - 1 = 16 remain. One line is reported
    // although the group as a whole is accepted.
    EXPECT_EQ(16, g->meshes.length());
    EXPECT_EQ(1, lines);
    delete g;
}

// ---- smd ----

namespace {

// three bones in a chain and two triangles of two materials that differ only after the dot
const char smdchain[] =
    "version 1\n"
    "// a comment\n"
    "nodes\n0 \"root\" -1\n1 \"mid\" 0\n2 \"tip\" 1\nend\n"
    "skeleton\ntime 0\n0 0 0 0 0 0 0\n1 0 0 4 0.1 0 0\n2 0 1 4 0 0.2 0\nend\n"
    "triangles\n"
    "skin.bmp\n"
    "0 0 0 0 0 0 1 0 0\n"
    "1 1 0 4 0 0 1 1 0 2 1 0.5 2 0.25\n"
    "2 0 1 8 0 0 1 0 1\n"
    "skin.tga\n"
    "0 0 0 0 0 0 1 0 0\n"
    "0 0 0 0 0 0 1 0 0 1 1 1\n"
    "2 0 1 8 0 0 1 0 1\n"
    "end\n";

// Reads an smd text into a private group, with the same contract as readmesh: null when refused,
// the number of error lines in lines, and a result the caller deletes.
smd::smdmeshgroup *readsmd(const std::string &text, int &lines)
{
    smd::smdmeshgroup *g = new smd::smdmeshgroup;
    g->shareskeleton(NULL);
    clearconsole();
    bool ok = loadsmdmeshdata(*g, text.data(), int(text.size()), "variant.smd");
    lines = errorlines();
    if(!ok) DELETEP(g);
    return g;
}

// Compares the raw components, so a dual quaternion and its negative count as different although
// they describe the same transform. That fits here, where the entries are expected to be copies.
bool samedq(const dualquat &a, const dualquat &b)
{
    return vec4(a.real).sub(b.real).magnitude() + vec4(a.dual).sub(b.dual).magnitude() < 1e-6f;
}

} // namespace

TEST_F(SkelModels, SmdMeshEdgeCases)
{
    int lines = 0;
    smd::smdmeshgroup *g = readsmd(smdchain, lines);
    ASSERT_TRUE(g);
    EXPECT_EQ(0, lines);
    EXPECT_EQ(3, g->skel->numbones);
    EXPECT_STREQ("tip", g->skel->bones[2].name);
    // one mesh named by the material's base name
    ASSERT_EQ(1, g->meshes.length());
    skelmodel::skelmesh &m = *(skelmodel::skelmesh *)g->meshes[0];
    EXPECT_STREQ("skin", m.name);
    // The six corners of both triangles come down to four vertices. The origin on bone 0 and the
    // tip corner occur twice and are welded; the corner with two links and the origin weighted to
    // bone 1 occur once.
    ASSERT_EQ(2, m.numtris);
    // shared corners are welded; the second triangle's first two differ only in their weights and stay apart
    EXPECT_EQ(4, m.numverts);
    // corners are stored last first: the third vertex read comes first
    EXPECT_EQ(vec(0, -1, 8), m.verts[m.tris[0].vert[0]].pos);
    EXPECT_EQ(vec(1, 0, 4), m.verts[m.tris[0].vert[1]].pos);
    EXPECT_EQ(vec(0, 0, 0), m.verts[m.tris[0].vert[2]].pos);
    // The v coordinate is flipped: 1 in the file becomes 0 here, and 0 becomes 1 below.
    EXPECT_FLOAT_EQ(0, m.verts[m.tris[0].vert[0]].v);
    EXPECT_FLOAT_EQ(1, m.verts[m.tris[0].vert[2]].v);
    EXPECT_EQ(m.tris[0].vert[0], m.tris[1].vert[0]);
    EXPECT_NE(m.tris[1].vert[1], m.tris[1].vert[2]);
    // links 1 (0.5) and 2 (0.25) on parent 1: the parent takes the rest
    const skelmodel::blendcombo &c = g->blendcombos[m.verts[m.tris[0].vert[1]].blend];
    // The links sum to 0.75, so 0.25 is left for the parent, bone 1. It already has a link of 0.5
    // and ends at 0.75.
    EXPECT_FLOAT_EQ(0.75f, c.weights[0]);
    EXPECT_EQ(1, c.bones[0]);
    EXPECT_FLOAT_EQ(0.25f, c.weights[1]);
    EXPECT_EQ(2, c.bones[1]);
    delete g;
}

TEST_F(SkelModels, SmdFramesFillWhatTheyLeaveOut)
{
    int lines = 0;
    smd::smdmeshgroup *g = readsmd(smdchain, lines);
    ASSERT_TRUE(g);
    skelmodel::skeleton &s = *g->skel;
    const char *anim =
        "version 1\nnodes\n0 \"root\" -1\n1 \"mid\" 0\n2 \"tip\" 1\nend\n"
        "skeleton\ntime 0\n0 0 0 0 0 0 0.5\n2 0 1 4 0 0.7 0\n"
        "time 1\n0 0 0 1 0 0 0\n"
        "time 3\n1 0 0 5 0.3 0 0\nend\n";
    skelmodel::skelanimspec *sa = loadsmdanimdata(*g, anim, int(strlen(anim)), "a.smd");
    ASSERT_TRUE(sa);
    // The highest time is 3, so there are four frames, 0 to 3, although time 2 does not appear in
    // the text.
    ASSERT_EQ(4, sa->range);
    // Three bones per frame: f[3 * frame + bone]. The pointer leads into the shared store, so it
    // is used up before another animation is loaded.
    const dualquat *f = &s.frames[size_t(sa->frame) * 3];
    // the first frame's unlisted bone keeps the bind pose
    EXPECT_TRUE(samedq(dualquat(quat(0, 0, 0, 1)), f[1]));
    // later frames repeat the first frame's bones they leave out, and skipped frames repeat it whole
    EXPECT_TRUE(samedq(f[1], f[3 + 1]));
    EXPECT_TRUE(samedq(f[2], f[3 + 2]));
    EXPECT_FALSE(samedq(f[0], f[3 + 0]));
    // Time 2 is missing. It repeats frame 0 and not the frame before it, in which the root had
    // moved.
    loopi(3) EXPECT_TRUE(samedq(f[i], f[6 + i])) << i;
    EXPECT_TRUE(samedq(f[0], f[9]));
    // Time 3 lists bone 1 alone: that entry changes, while the root goes back to its value from
    // the first frame.
    EXPECT_FALSE(samedq(f[1], f[9 + 1]));
    // a second read of the same name is the first one
    EXPECT_EQ(sa, loadsmdanimdata(*g, "", 0, "a.smd"));
    // A negative time, a time that would need a store of more than two billion frames, a wrong
    // version, and a node list one bone short. None of them may change the four frames already
    // loaded.
    const TextCase badanims[] = {
        { "time 1", "time -1" }, { "time 3", "time 2147483647" }, { "version 1", "version 2" }, { "2 \"tip\" 1\n", "" },
    };
    for(const TextCase &c : badanims)
    {
        std::string bad = replaced(anim, c.from, c.to);
        ASSERT_NE(std::string(anim), bad) << c.from;
        clearconsole();
        formatfixedstring(name)("bad%d.smd", int(&c - badanims));
        EXPECT_FALSE(loadsmdanimdata(*g, bad.data(), int(bad.size()), name)) << c.to;
        EXPECT_EQ(1, errorlines()) << c.to;
        EXPECT_EQ(4, s.numframes) << c.to;
    }
    delete g;
}

TEST_F(SkelModels, DamagedSmdIsRefusedWithOneLine)
{
    std::string good = smdchain;
    // Most rows are single changes near a border: bones 0 to 2 exist, so 3 is the first unknown
    // one. Adding skin.tga to a pattern ties it to the last corner of the first triangle.
    const TextCase bad[] = {
        { "version 1", "version 2" },
        // parents must come first and name a bone; vertices and links must name a declared bone
        { "0 \"root\" -1", "0 \"root\" 0" }, { "1 \"mid\" 0", "1 \"mid\" 2" }, { "1 \"mid\" 0", "1 \"mid\" -2" },
        { "2 0 1 8 0 0 1 0 1\nskin.tga", "3 0 1 8 0 0 1 0 1\nskin.tga" }, { "2 0 1 8 0 0 1 0 1\nskin.tga", "-1 0 1 8 0 0 1 0 1\nskin.tga" },
        { "2 1 0.5 2 0.25", "2 1 0.5 3 0.25" }, { "2 1 0.5 2 0.25", "2 1 0.5 255 0.25" },
        // triangles before any node name bones that do not exist yet
        { "nodes\n", "triangles\nskin\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\nnodes\n" },
    };
    int lines = 0;
    for(const TextCase &c : bad)
    {
        std::string text = replaced(good, c.from, c.to);
        ASSERT_NE(good, text) << c.from;
        smd::smdmeshgroup *g = readsmd(text, lines);
        EXPECT_FALSE(g) << c.to;
        EXPECT_EQ(1, lines) << c.to;
        delete g;
    }
    // node numbers past the 8-bit bone bytes are passed over
    smd::smdmeshgroup *g = readsmd(replaced(good, "2 \"tip\" 1\n", "2 \"tip\" 1\n256 \"far\" 0\n"), lines);
    ASSERT_TRUE(g);
    EXPECT_EQ(3, g->skel->numbones);
    delete g;
    // 257 bones cannot be declared: the last node is passed over and its vertex refused
    std::string many = "version 1\nnodes\n";
    // Writes a chain in which node i has parent i - 1, starting with -1 for the root. Node 256 is
    // the one too many; cut to a byte it would be 0, and its vertex would silently hang on the
    // root.
    loopi(257) many += std::to_string(i) + " \"b" + std::to_string(i) + "\" " + std::to_string(i - 1) + "\n";
    many += "end\ntriangles\nx\n256 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\n";
    EXPECT_FALSE(g = readsmd(many, lines));
    EXPECT_EQ(1, lines);
    for(size_t cut = 0; cut < good.size(); cut += 7)
    {
        g = readsmd(good.substr(0, cut), lines);
        if(!g) { EXPECT_GE(1, lines) << cut; continue; }
        loopv(g->meshes)
        {
            skelmodel::skelmesh &m = *(skelmodel::skelmesh *)g->meshes[i];
            // A shortened text may still load as a smaller model. What it holds then has to be
            // consistent, so the corners are checked against the vertices that are there.
            loopj(m.numtris) loopk(3) EXPECT_LT(int(m.tris[j].vert[k]), m.numverts) << cut;
        }
        delete g;
    }
}

// ---- iqm ----

TEST_F(SkelModels, IqmHumanoidLoads)
{
    model *m = loadmodel("test/humanoid_iqm");
    ASSERT_TRUE(m);
    EXPECT_EQ(MDL_IQM, m->type());
    skelmodel::skeleton &s = *skelgroup(m)->skel;
    EXPECT_EQ(17, s.numbones);
    // The same nine animations as in the md5 version, all taken from a single file.
    EXPECT_EQ(9, s.loadedanims.length());
    EXPECT_EQ(0, errorlines());
}

namespace {

// an iqm file read from its published layout, in double precision
struct iqmfile
{
    std::string data;
    // The 27 header numbers that follow the 16-byte mark; 16 + 27 * 4 = 124 is the smallest size
    // read() accepts.
    uint h[27];

    // Copying the bytes avoids reading a number at an address that is not aligned for it. The
    // readers do not check the offset, so they are meant for the intact file.
    uint u32(size_t ofs) const { uint v; memcpy(&v, &data[ofs], 4); return v; }
    int s32(size_t ofs) const { int v; memcpy(&v, &data[ofs], 4); return v; }
    double f32(size_t ofs) const { float v; memcpy(&v, &data[ofs], 4); return v; }
    uint u16(size_t ofs) const { ushort v; memcpy(&v, &data[ofs], 2); return v; }
    bool read(const char *file)
    {
        data = readtext(file);
        // The mark ends in a zero byte. The explicit length of 16 keeps that byte, which a plain
        // string constructor would drop.
        if(data.size() < 124 || data.compare(0, 16, std::string("INTERQUAKEMODEL\0", 16))) return false;
        loopi(27) h[i] = u32(16 + 4 * i);
        return true;
    }
    // Header numbers are named by their byte offset in the file, so field(68), the joint count, is
    // h[(68 - 16) / 4] = h[13].
    uint field(int byteofs) const { return h[(byteofs - 16) / 4]; }
    std::string name(uint ofs) const { return std::string(&data[field(32) + ofs]); }
    int parent(int j) const { return s32(field(72) + 44 * j + 4); }
    static dmat local(double tx, double ty, double tz, double qx, double qy, double qz)
    {
        // The file stores three components of a unit quaternion; the fourth is worked out from
        // them and taken as negative. Rounding can push r slightly below 0, where the root would
        // not be a number, so 0 is used.
        double r = 1 - qx * qx - qy * qy - qz * qz;
        return dmat::fromquat(qx, qy, qz, r < 0 ? 0 : -sqrt(r), tx, ty, tz);
    }
    dmat bindjoint(int j) const
    {
        size_t o = field(72) + 44 * j;
        dmat l = local(f32(o + 8), f32(o + 12), f32(o + 16), f32(o + 20), f32(o + 24), f32(o + 28));
        // Climbs to the root by recursion, with the parent on the left. It ends at a negative
        // parent, so the parent links must not form a loop.
        return parent(j) < 0 ? l : bindjoint(parent(j)) * l;
    }
    // joint j's model-space transform in frame f of the whole file
    dmat framejoint(int j, int f, std::vector<dmat> &cache) const
    {
        // The first call decodes all joints of frame f, and later calls answer from the cache
        // without looking at f. A cache therefore serves one frame, and the caller starts an empty
        // one for the next.
        if(cache.empty())
        {
            int numjoints = int(field(68));
            // Frame values are 16-bit, so frame f starts f * channels * 2 bytes into the frame
            // data.
            size_t value = field(100) + size_t(f) * field(96) * 2;
            loopk(numjoints)
            {
                size_t p = field(80) + 80 * k;
                uint mask = u32(p + 4);
                double ch[9];
                loopl(9)
                {
                    ch[l] = f32(p + 8 + 4 * l);
                    // A channel takes a value from the frame only if its mask bit is set;
                    // otherwise its offset is the result. With three bits set a joint uses 6
                    // bytes. The position thus depends on the joints before it, and the last three
                    // channels must be stepped over although they are not used.
                    if(mask & (1 << l)) { ch[l] += u16(value) * f32(p + 44 + 4 * l); value += 2; }
                }
                dmat l = local(ch[0], ch[1], ch[2], ch[3], ch[4], ch[5]);
                // Parents come before their children in the file, so the parent's transform is
                // already in the cache.
                cache.push_back(parent(k) < 0 ? l : cache[parent(k)] * l);
            }
        }
        return cache[j];
    }
};

} // namespace

TEST_F(SkelModels, IqmAgreesWithItsPublishedLayout)
{
    model *m = loadmodel("test/humanoid_iqm");
    ASSERT_TRUE(m);
    const char *file = "packages/models/test/humanoid_iqm/humanoid_iqm.iqm";
    iqmfile f;
    ASSERT_TRUE(f.read(file));
    skelmodel::skelmeshgroup &g = *skelgroup(m);
    skelmodel::skeleton &s = *g.skel;
    ASSERT_EQ(int(f.field(68)), s.numbones);
    // bind pose: joints, and every mesh vertex at its file position mirrored
    loopi(s.numbones)
    {
        EXPECT_EQ(f.name(f.u32(f.field(72) + 44 * i)), s.bones[i].name);
        // The file's transform is mirrored because the engine's copy has y turned round.
        EXPECT_LT(maxdiff(f.bindjoint(i).mirrored(), frommatrix(matrix3x4(s.bones[i].bindpose))), 1e-4) << i;
    }
    int verts = 0, tris = 0;
    loopv(g.meshes)
    {
        skelmodel::skelmesh &mesh = *(skelmodel::skelmesh *)g.meshes[i];
        size_t mo = f.field(40) + 24 * i;
        EXPECT_EQ(f.name(f.u32(mo)), mesh.name);
        uint first = f.u32(mo + 8);
        // the position array is the first vertex array
        size_t pa = f.u32(f.field(52) + 16);
        loopj(mesh.numverts)
        {
            // Vertex numbers in the file run through all meshes, so the mesh's first vertex is
            // added to j. The y value is negated as the reader does.
            vec p(f.f32(pa + 12 * (first + j)), -f.f32(pa + 12 * (first + j) + 4), f.f32(pa + 12 * (first + j) + 8));
            EXPECT_LT(p.dist(mesh.verts[j].pos), 1e-5f);
        }
        verts += mesh.numverts;
        tris += mesh.numtris;
    }
    // The sums over the loaded meshes have to reach the header's totals, which a dropped or
    // shortened mesh would not.
    EXPECT_EQ(int(f.field(48)), verts);
    EXPECT_EQ(int(f.field(56)), tris);
    // every frame of every animation, both forms
    animmodel::part *p = ((animmodel *)m)->parts[0];
    int checked = 0;
    loopi(int(f.field(84)))
    {
        size_t ao = f.field(88) + 20 * i;
        // Animations from an iqm file are stored under the file name, a colon and the animation's
        // own name.
        std::string key = std::string(file) + ":" + f.name(f.u32(ao));
        skelmodel::skelanimspec *sa = s.findskelanim(key.c_str());
        ASSERT_TRUE(sa) << key;
        ASSERT_EQ(int(f.u32(ao + 8)), sa->range);
        loopj(sa->range)
        {
            // Declared inside the frame loop, so it starts empty for each frame and is shared by
            // the two skinning forms, which compare against the same transforms.
            std::vector<dmat> cache;
            animmodel::animstate as[3];
            loopk(3) stillstate(as[k], p, sa->frame + j);
            for(int mat = 0; mat < 2; mat++)
            {
                matskel = mat;
                s.clearposecache();
                skelmodel::skelcacheentry &sc = s.checkskelcache(p, as, 0, vec(0, -1, 0));
                loopk(s.numbones)
                {
                    // The two sides count frames differently: the file gives the animation's first
                    // frame within the file, while sa->frame is its place in the skeleton's store.
                    // The step j is common to both.
                    dmat theirs = f.framejoint(k, int(f.u32(ao + 4)) + j, cache).mirrored();
                    EXPECT_LT(maxdiff(theirs, posedbone(s, sc, k, mat != 0)), 1e-4) << key << " frame " << j << " bone " << k;
                    checked++;
                }
            }
        }
    }
    // The same 1156 comparisons as for the md5 and smd models, so no animation or frame was left
    // out.
    EXPECT_EQ(17 * 2 * (4 + 6 + 6 + 3 + 3 + 4 + 5 + 1 + 2), checked);
}

namespace {

// Overwrites four bytes in place, in the machine's byte order. The string must already reach to
// ofs + 4.
void put32(std::string &d, size_t ofs, uint v) { memcpy(&d[ofs], &v, 4); }

// a private group read from the bytes; null when refused
iqm::iqmmeshgroup *readiqm(const std::string &bytes, int &lines, bool anims = true)
{
    iqm::iqmmeshgroup *g = new iqm::iqmmeshgroup;
    g->shareskeleton(NULL);
    clearconsole();
    bool ok = loadiqmdata(*g, (const uchar *)bytes.data(), int(bytes.size()), "variant.iqm", true, anims);
    lines = errorlines();
    if(!ok) DELETEP(g);
    return g;
}

} // namespace

TEST_F(SkelModels, IqmEdgeCases)
{
    iqmfile f;
    ASSERT_TRUE(f.read("packages/models/test/humanoid_iqm/humanoid_iqm.iqm"));
    int lines = 0;
    iqm::iqmmeshgroup *g = readiqm(f.data, lines);
    ASSERT_TRUE(g);
    EXPECT_EQ(0, lines);
    // triangles keep the file's order, less the mesh's first vertex
    skelmodel::skelmesh &m1 = *(skelmodel::skelmesh *)g->meshes[1];
    uint first = f.u32(f.field(40) + 24 + 8), firsttri = f.u32(f.field(40) + 24 + 16);
    // Corners in the file count through all vertices, while a loaded mesh counts from its own
    // first one. With a first vertex of 24, file corner 25 becomes 1.
    loopk(3) EXPECT_EQ(f.u32(f.field(60) + 12 * firsttri + 4 * k) - first, m1.tris[0].vert[k]);
    delete g;
    // a whole file of exactly 16 MiB is read; one byte more is refused
    std::string big = f.data;
    // Resizing pads the file with zeros that no table refers to. The header holds the file size at
    // byte 20, so it has to be changed along with the length.
    big.resize(1 << 24);
    put32(big, 20, 1 << 24);
    EXPECT_TRUE(g = readiqm(big, lines));
    delete g;
    big.push_back('\0');
    put32(big, 20, (1 << 24) + 1);
    EXPECT_FALSE(g = readiqm(big, lines));
    EXPECT_EQ(1, lines);
    // without a text block every name is empty
    std::string notext = f.data;
    put32(notext, 32, 0);
    ASSERT_TRUE(g = readiqm(notext, lines));
    // The names still carry their offsets, but with the text block's offset at 0 there is nothing
    // to look them up in. The file is accepted and the bones stay unnamed.
    EXPECT_STREQ("", g->skel->bones[3].name);
    EXPECT_STREQ("", g->meshes[0]->name);
    delete g;
    // blend bytes: (255, 0, 0, 0) is one weight of 1, (128, 128, 0, 0) two halves; without weights all are zero
    size_t indices = 0, weights = 0;
    loopi(int(f.field(44)))
    {
        size_t va = f.field(52) + 20 * i;
        // Entries of the vertex array table are 20 bytes long, with the kind first and the data
        // offset at 16. Kind 4 holds the blend indices and kind 5 the weights.
        if(f.u32(va) == 4) indices = f.u32(va + 16);
        if(f.u32(va) == 5) weights = f.u32(va + 16);
    }
    ASSERT_TRUE(indices && weights);
    std::string blends = f.data;
    // A byte of 128 is 128 / 255 = 0.502, so two of them sum to slightly more than 1. Exact halves
    // come out only because the weights are scaled to sum to 1.
    const uchar one[4] = { 255, 0, 0, 0 }, halves[4] = { 128, 128, 0, 0 }, bones[4] = { 3, 5, 0, 0 };
    memcpy(&blends[weights], one, 4);
    memcpy(&blends[indices], bones, 4);
    memcpy(&blends[weights + 4], halves, 4);
    memcpy(&blends[indices + 4], bones, 4);
    ASSERT_TRUE(g = readiqm(blends, lines));
    skelmodel::skelmesh &m0 = *(skelmodel::skelmesh *)g->meshes[0];
    const skelmodel::blendcombo &a = g->blendcombos[m0.verts[0].blend], &b = g->blendcombos[m0.verts[1].blend];
    EXPECT_EQ(1, a.size()); EXPECT_FLOAT_EQ(1, a.weights[0]); EXPECT_EQ(3, a.bones[0]);
    EXPECT_EQ(2, b.size()); EXPECT_FLOAT_EQ(0.5f, b.weights[0]); EXPECT_FLOAT_EQ(0.5f, b.weights[1]);
    delete g;
    std::string noweights = f.data;
    // Changing the kind from 5 to 9 makes the reader pass the array over, so the indices are there
    // but the weights are missing.
    loopi(int(f.field(44))) if(f.u32(f.field(52) + 20 * i) == 5) put32(noweights, f.field(52) + 20 * i, 9);
    ASSERT_TRUE(g = readiqm(noweights, lines));
    loopv(g->blendcombos) loopk(4) EXPECT_EQ(0, g->blendcombos[i].weights[k]);
    delete g;
}

TEST_F(SkelModels, DamagedIqmIsRefusedWithOneLine)
{
    iqmfile f;
    ASSERT_TRUE(f.read("packages/models/test/humanoid_iqm/humanoid_iqm.iqm"));
    const std::string &good = f.data;
    // One 32-bit value written over the good file, with a text that names the case when a check
    // fails.
    struct Patch { size_t ofs; uint value; const char *what; };
    std::vector<Patch> patches = {
        { 16, 2, "version 2" }, { 20, 123, "file size below the header" }, { 20, uint(good.size()) + 1, "file size past the file" },
        { 20, 0xFFFFFFFF, "file size -1" },
    };
    // every count and offset the reader uses: -1, huge, past the end
    const int fields[] = { 32, 36, 40, 44, 48, 52, 56, 60, 68, 72, 80, 84, 88, 92, 96, 100 };
    // Sixteen fields with four values give 64 cases. The size less 4 is a start inside the file
    // with room for just one number, so a table placed there runs past the end.
    for(int fo : fields) for(uint v : { 0xFFFFFFFFu, 0x7FFFFFFFu, uint(good.size()), uint(good.size()) - 4 })
        if(!(fo == 32 && v == 0)) patches.push_back({ size_t(fo), v, "header field" });
    size_t joints = f.field(72), meshes = f.field(40), tris = f.field(60), poses = f.field(80), anims = f.field(88), arrays = f.field(52);
    patches.push_back({ joints + 4, 0, "a root that names itself" });
    patches.push_back({ joints + 44 + 4, 5, "a parent after its child" });
    patches.push_back({ joints + 44 + 4, uint(-2), "a parent below -1" });
    // The file itself is large enough for many such offsets only by chance; the name has to be
    // checked against the text block, not against the file.
    patches.push_back({ joints, 0xFFFFFF, "a joint name past the text" });
    patches.push_back({ 28, 1, "names outside a one-byte text block" });
    patches.push_back({ meshes + 8, f.field(48), "a mesh past the vertices" });
    patches.push_back({ meshes + 12, f.field(48) + 1, "a mesh longer than the vertices" });
    patches.push_back({ meshes + 16, f.field(56), "a mesh past the triangles" });
    patches.push_back({ meshes, 0xFFFFFF, "a mesh name past the text" });
    // The first corner of the second mesh's first triangle is set to vertex 0, which exists but
    // belongs to the first mesh. Taking off the mesh's first vertex would give a negative index.
    patches.push_back({ tris + 12 * f.u32(meshes + 24 + 16), 0, "a corner before its mesh" });
    patches.push_back({ tris + 8, 24, "a corner past its mesh" });
    patches.push_back({ arrays, 9, "no positions" });
    patches.push_back({ arrays + 20, 9, "no texture coordinates" });
    patches.push_back({ arrays + 8, 1, "a float array of bytes" });
    patches.push_back({ arrays + 12, 4, "positions of four components" });
    patches.push_back({ arrays + 16, uint(good.size()) - 8, "vertex data past the end" });
    patches.push_back({ 76, 16, "fewer poses than joints" });
    patches.push_back({ 96, 1, "too few frame channels" });
    patches.push_back({ 92, 1, "fewer frames than the animations use" });
    patches.push_back({ anims + 4, 0x7FFFFFFF, "an animation past the frames" });
    patches.push_back({ anims + 8, 0xFFFFFFFF, "an animation of -1 frames" });
    // Sets all nine channel bits of the second pose. It then wants more values than the header's
    // channel count provides for a frame, although each number looks valid by itself.
    patches.push_back({ poses + 80 + 4, 0x1FF, "a pose of every channel" });
    patches.push_back({ 68, 257, "257 joints" });
    int lines = 0;
    for(const Patch &p : patches)
    {
        std::string bad = good;
        put32(bad, p.ofs, p.value);
        iqm::iqmmeshgroup *g = readiqm(bad, lines);
        EXPECT_FALSE(g) << p.what << " at " << p.ofs << " = " << p.value;
        EXPECT_EQ(1, lines) << p.what;
        delete g;
    }
    // a blend index past the joints
    size_t indices = 0;
    loopi(int(f.field(44))) if(f.u32(arrays + 20 * i) == 4) indices = f.u32(arrays + 20 * i + 16);
    std::string bad = good;
    // Joints run from 0 to 16, so 17 is the first index without a bone. Blend indices are single
    // bytes, so one byte is changed directly.
    bad[indices] = char(17);
    iqm::iqmmeshgroup *g = readiqm(bad, lines);
    EXPECT_FALSE(g);
    EXPECT_EQ(1, lines);
    delete g;
    for(size_t cut = 0; cut < good.size(); cut += good.size() / 53 + 1)
    {
        g = readiqm(good.substr(0, cut), lines);
        // Unlike the text formats, a shortened iqm file is refused at whatever place it is cut,
        // since its header states the size of the whole file.
        EXPECT_FALSE(g) << cut;
        EXPECT_EQ(1, lines) << cut;
        delete g;
    }
}

TEST_F(SkelModels, IqmAnimCommandsReadTheFileOnce)
{
    ASSERT_EQ(0, system("cp -r packages/models/test/humanoid_iqm packages/models/test/iqmcmd"));
    iqm m("iqmcmd");
    loadingiqm = &m;
    copystring(iqmdir, "packages/models/test/iqmcmd");
    execute("iqmload humanoid_iqm.iqm");
    ASSERT_EQ(1, m.parts.length());
    skelmodel::skeleton &s = *skelgroup(&m)->skel;
    // iqmload takes the meshes and the skeleton. The animations wait until an iqmanim command
    // names the file.
    EXPECT_EQ(0, s.loadedanims.length());
    execute("iqmanim idle humanoid_iqm.iqm:idle");
    // Asking for idle brings in all nine animations of the file. The two commands below find
    // theirs in the store, so neither the list nor the frame count grows again.
    EXPECT_EQ(9, s.loadedanims.length());
    int frames = s.numframes;
    execute("iqmanim forward humanoid_iqm.iqm:forward");
    execute("iqmanim jump humanoid_iqm.iqm");
    EXPECT_EQ(9, s.loadedanims.length());
    EXPECT_EQ(frames, s.numframes);
    animmodel::part &p = *m.parts[0];
    ASSERT_TRUE(p.anims[0]);
    // The lookup needs the full key, with the directory in front, because that is the name the
    // animations were stored under.
    EXPECT_EQ(s.findskelanim("packages/models/test/iqmcmd/humanoid_iqm.iqm:forward")->frame, p.anims[0][ANIM_FORWARD][0].frame);
    // a key without a colon takes the file's first animation
    EXPECT_EQ(s.loadedanims[0].frame, p.anims[0][ANIM_JUMP][0].frame);
    clearconsole();
    execute("iqmanim pain humanoid_iqm.iqm:nosuch");
    ASSERT_TRUE(conlines.length());
    EXPECT_STREQ("could not load iqm anim file packages/models/test/iqmcmd/humanoid_iqm.iqm:nosuch", conlines.last().line);
    // m ends with this test, so the global must let go of it.
    loadingiqm = NULL;
}
