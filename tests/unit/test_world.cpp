/*
 * Checks the octree's entity lists, the pairing of spotlights with lights and the ellipsoid search
 * by comparing each with a plain scan of the entity array or with values worked out by hand.
 * Entities are appended to the array first and entered into the octree in a second step, singly or
 * all together, so a test can also look at the state between. The world, the entity array and the
 * settings for leaf size, selection radius and attach radius are global. Each test therefore
 * empties the entity array and puts back the settings it changed before it ends.
 */
#include <gtest/gtest.h>
#include "octatest.h"

// Only appends to the array: the entity is in no octree list until a test enters it. The returned
// index is the number the node lists and outsideents hold.
static int newent(int type, const vec &o, bool spawned = true)
{
    extentity *e = entities::newentity();
    e->o = o;
    e->attr1 = e->attr2 = e->attr3 = e->attr4 = e->attr5 = 0;
    e->type = uchar(type);
    e->reserved = 0;
    e->spawned = spawned ? 1 : 0;
    entities::getents().add(e);
    return entities::getents().length() - 1;
}

// The list pointer is borrowed from the cube's extension, so a nodelist is valid only until the
// next edit of the octree; the nodes are collected afresh for each check.
struct nodelist { ivec o; int size; const octaentities *oe; };

// The size is the edge of the eight cubes in c, not of their parent: a world of 512 starts with
// 256. A cube with children may hold a list too, so both tests are made for each cube.
static void collectnodes(cube *c, const ivec &o, int size, vector<nodelist> &out)
{
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].ext && c[i].ext->ents) { nodelist n = { co, size, c[i].ext->ents }; out.add(n); }
        if(c[i].children) collectnodes(c[i].children, co, size / 2, out);
    }
}

// Length shared by two half-open intervals: 8..12 and 10..20 give 2, while 8..12 and 12..20 only
// touch and give 0. The result is 64 bits wide so that three of them can be multiplied.
static llong overlap1(int a0, int a1, int b0, int b1) { return max(0, min(a1, b1) - max(a0, b0)); }

// an octree cut to random depths so that nodes of every size hold entities
static void randomtree(testrng &rng, int scale)
{
    resetworld(scale, FACE_EMPTY);
    loopi(60)
    {
        ivec ro;
        int rsize;
        // The lookup is made for its side effect of splitting cubes down to the given edge. With
        // scale 9 the edges run from 4 to 128.
        lookupcube(rng.below(worldsize), rng.below(worldsize), rng.below(worldsize), 4 << rng.below(scale - 3), ro, rsize);
    }
}

// Adds up, for each entity, the volume its box shares with the nodes that list it. A missing node
// makes the sum too small; for example, a box of edge 4 cut in half by two nodes needs 32 from
// each to reach 64.
static void expectlistsmatchscan()
{
    vector<extentity *> &ents = entities::getents();
    vector<nodelist> nodes;
    collectnodes(worldroot, ivec(0, 0, 0), worldsize / 2, nodes);
    loopi(ents.length())
    {
        extentity &e = *ents[i];
        // The comparison uses the float position, because -0.5 would become 0 as an int and seem
        // to be inside. A coordinate equal to worldsize is already outside.
        bool inside = e.o.x >= 0 && e.o.y >= 0 && e.o.z >= 0 && e.o.x < worldsize && e.o.y < worldsize && e.o.z < worldsize;
        bool entered = e.inoctanode && e.type != ET_EMPTY;
        int listed = 0;
        llong covered = 0;
        int bo[3], bs[3];
        loop(a, 3) { bo[a] = int(e.o[a]) - entselradius; bs[a] = 2 * entselradius; }
        loopj(nodes.length())
        {
            const nodelist &n = nodes[j];
            int count = 0;
            loopk(n.oe->other.length()) if(n.oe->other[k] == i) count++;
            // No entity may be on a mapmodels list here, not even one of type ET_MAPMODEL: they
            // are all expected in other.
            EXPECT_EQ(0, n.oe->mapmodels.find(i) >= 0 ? 1 : 0);
            if(!count) continue;
            EXPECT_EQ(1, count) << "entity " << i << " twice in one node";
            listed++;
            llong v = 1;
            loop(a, 3) v *= overlap1(bo[a], bo[a] + bs[a], n.o[a], n.o[a] + n.size);
            EXPECT_GT(v, 0) << "entity " << i << " listed in a node its box misses";
            covered += v;
        }
        int outside = 0;
        loopj(outsideents.length()) if(outsideents[j] == i) outside++;
        if(!entered) { EXPECT_EQ(0, listed + outside) << i; continue; }
        if(!inside) { EXPECT_EQ(1, outside) << i; EXPECT_EQ(0, listed) << i; continue; }
        EXPECT_EQ(0, outside) << i;
        EXPECT_LE(listed, 8) << i;
        // nodes are disjoint: together they must cover the box's part inside the world
        llong want = 1;
        // The box is clipped to the world first: at x = 0 with radius 2 it spans -2..2, of which a
        // length of 2 counts.
        loop(a, 3) want *= overlap1(bo[a], bo[a] + bs[a], 0, worldsize);
        EXPECT_EQ(want, covered) << "entity " << i;
    }
    // lists are freed as soon as they are empty
    loopj(nodes.length()) EXPECT_FALSE(nodes[j].oe->other.empty() && nodes[j].oe->mapmodels.empty());
}

static vec randompos(testrng &rng)
{
    // now and then at the rim of the world or beyond it
    vec p(rng.below(worldsize * 8) / 8.0f, rng.below(worldsize * 8) / 8.0f, rng.below(worldsize * 8) / 8.0f);
    switch(rng.below(12))
    {
        case 0: p.x = float(worldsize); break;
        case 1: p.y = -0.5f; break;
        case 2: p.z = float(worldsize) - 0.25f; break;
        case 3: p.x = 0; p.y = 0; break;
    }
    return p;
}

TEST(Entities, ListsMatchABruteForceScanAfterRandomEdits)
{
    static const int types[] = { ET_LIGHT, ET_PLAYERSTART, ET_PARTICLES, ET_SOUND, ET_SPOTLIGHT, ET_MAPMODEL, 8, 14, 23 };
    int oldsize = octaentsize, oldradius = entselradius;
    testrng rng(99);
    loop(round, 6)
    {
        // Leaf sizes of 8, 16, 32 or 64 and a new radius for each round vary how many nodes one
        // box touches.
        octaentsize = 8 << rng.below(4);
        entselradius = rng.below(11);
        randomtree(rng, 9);
        vector<extentity *> &ents = entities::getents();
        loopi(150) newent(types[rng.below(ARRAY_LEN(types))], randompos(rng));
        entitiesinoctanodes();
        expectlistsmatchscan();
        loop(step, 400)
        {
            int id = rng.below(ents.length());
            extentity &e = *ents[id];
            // Position and type change only between a removal and an insertion, so the removal
            // still sees the values under which the entity was entered.
            switch(rng.below(4))
            {
                case 0: removeentity(id); e.o = randompos(rng); addentity(id); break;
                case 1: removeentity(id); e.type = ET_EMPTY; addentity(id); break;
                case 2: removeentity(id); e.type = uchar(types[rng.below(ARRAY_LEN(types))]); addentity(id); break;
                case 3: addentity(id); break; // a second insertion changes nothing
            }
            if(step % 50 == 49) expectlistsmatchscan();
        }
        // discarding a subtree takes its entities out of every node they were in, not just its own
        int entered = 0;
        loopi(ents.length()) entered += ents[i]->inoctanode;
        discardchildren(worldroot[rng.below(8)]);
        expectlistsmatchscan();
        int left = 0;
        loopi(ents.length()) left += ents[i]->inoctanode;
        // Holds only if the discarded octant had at least one entity in it; the fixed seed makes
        // that the same on each run.
        EXPECT_LT(left, entered);
        clearents();
    }
    octaentsize = oldsize;
    entselradius = oldradius;
}

TEST(Entities, PlacementEdgeCases)
{
    int oldradius = entselradius;
    entselradius = 2;
    resetworld(10, FACE_EMPTY);
    int light = newent(ET_LIGHT, vec(10, 10, 10));
    ivec o, r;
    ASSERT_TRUE(getentboundingbox(*entities::getents()[light], o, r));
    EXPECT_EQ(ivec(8, 8, 8), o);
    // The second vector is the full edge, twice the radius, not the half.
    EXPECT_EQ(ivec(4, 4, 4), r);

    // Both lie just outside: one exactly on the upper limit, the other at -0.1, which an int
    // conversion would turn into 0.
    int rim = newent(ET_SOUND, vec(float(worldsize), 5, 5)), below = newent(ET_SOUND, vec(5, -0.1f, 5));
    EXPECT_TRUE(modifyoctaent(OCTAENT_ADD, rim));
    EXPECT_FALSE(modifyoctaent(OCTAENT_ADD, rim));
    EXPECT_TRUE(modifyoctaent(OCTAENT_ADD, below));
    EXPECT_EQ(2, outsideents.length());
    // Without OCTAENT_ADD the call removes. The other outside entity has to stay in the list.
    EXPECT_TRUE(modifyoctaent(0, rim));
    EXPECT_EQ(1, outsideents.length());
    EXPECT_EQ(below, outsideents[0]);

    // out-of-range indices and removals of entities not entered change nothing
    EXPECT_FALSE(modifyoctaent(OCTAENT_ADD, -1));
    EXPECT_FALSE(modifyoctaent(OCTAENT_ADD, entities::getents().length()));
    EXPECT_FALSE(modifyoctaent(0, light));

    // the only entity of a node: its lists go, the extension stays
    addentity(light);
    ivec ro;
    int rsize;
    // The reference is used again after the removal, which frees the lists but leaves the cube and
    // its extension in place.
    cube &node = lookupcube(10, 10, 10, -octaentsize, ro, rsize);
    ASSERT_TRUE(node.ext && node.ext->ents);
    EXPECT_EQ(light, node.ext->ents->other[0]);
    removeentity(light);
    EXPECT_TRUE(node.ext != NULL);
    EXPECT_TRUE(node.ext->ents == NULL);

    // changed to type 0 while out of the lists: never entered, a removal is refused
    entities::getents()[light]->type = ET_EMPTY;
    addentity(light);
    EXPECT_EQ(0, entities::getents()[light]->inoctanode);
    EXPECT_FALSE(modifyoctaent(0, light));

    // a zero leaf size still places entities
    int oldsize = octaentsize;
    octaentsize = 0;
    int tiny = newent(ET_LIGHT, vec(100, 100, 100));
    EXPECT_TRUE(modifyoctaent(OCTAENT_ADD, tiny));
    expectlistsmatchscan();
    octaentsize = oldsize;
    clearents();
    entselradius = oldradius;
}

TEST(Entities, SpotlightsAttachToTheNearestFreeLight)
{
    int oldradius = attachradius;
    attachradius = 100;
    resetworld(10, FACE_EMPTY);
    vector<extentity *> &ents = entities::getents();
    // The radius is inclusive: with attachradius 100 a light at exactly 100 attaches and one at
    // 100.5 does not.
    struct { float dist; bool attaches; } cases[] = { { 100, true }, { 100.5f, false }, { 3, true } };
    for(auto &k : cases)
    {
        int l = newent(ET_LIGHT, vec(200 + k.dist, 200, 200)), s = newent(ET_SPOTLIGHT, vec(200, 200, 200));
        attachentity(*ents[s]);
        EXPECT_EQ(k.attaches, ents[s]->attached == ents[l]) << k.dist;
        EXPECT_EQ(k.attaches, ents[l]->attached == ents[s]) << k.dist;
        clearents();
    }
    // equal distances: the lower index wins; a light already taken is no candidate
    int a = newent(ET_LIGHT, vec(210, 200, 200)), b = newent(ET_LIGHT, vec(190, 200, 200));
    int s1 = newent(ET_SPOTLIGHT, vec(200, 200, 200)), s2 = newent(ET_SPOTLIGHT, vec(200, 200, 200));
    attachentities();
    EXPECT_EQ(ents[a], ents[s1]->attached);
    EXPECT_EQ(ents[b], ents[s2]->attached);
    EXPECT_EQ(ents[s2], ents[b]->attached);
    // lights and other engine types never look for a partner
    int c = newent(ET_LIGHT, vec(205, 200, 200));
    attachentity(*ents[c]);
    EXPECT_TRUE(ents[c]->attached == NULL);
    detachentity(*ents[s1]);
    EXPECT_TRUE(ents[s1]->attached == NULL);
    EXPECT_TRUE(ents[a]->attached == NULL);
    clearents();
    attachradius = oldradius;
}

TEST(Entities, FindentsAgreesWithABruteForceSearch)
{
    int oldsize = octaentsize;
    testrng rng(17);
    vector<extentity *> &ents = entities::getents();
    // Counts the expected hits, so that the test cannot pass on searches that all find nothing.
    int wanted = 0;
    loop(round, 4)
    {
        octaentsize = 16 << rng.below(4);
        randomtree(rng, 10);
        // a fully divided corner so that entities sit in nodes of every size the search may stop at
        for(int x = 0; x < 512; x += 64) for(int y = 0; y < 512; y += 64) for(int z = 0; z < 512; z += 64)
        {
            ivec ro;
            int rsize;
            lookupcube(x, y, z, 64 >> rng.below(3), ro, rsize);
        }
        loopi(300) newent(1 + rng.below(20), randompos(rng), rng.below(3) != 0);
        entitiesinoctanodes();
        loop(q, 200)
        {
            vec pos(rng.below(worldsize + 200) - 100.0f, rng.below(worldsize + 200) - 100.0f, rng.below(worldsize + 200) - 100.0f);
            // most searches are near some entity, as the bots' are
            if(rng.below(4)) pos = vec(ents[rng.below(ents.length())]->o).add(vec(rng.below(17) - 8.0f, rng.below(17) - 8.0f, rng.below(17) - 8.0f));
            int spread = rng.below(2) ? 300 : 24;
            vec radius(1 + rng.below(spread), 1 + rng.below(spread), 1 + rng.below(spread));
            // Both ends of the type range are inclusive, and high is never below low.
            int low = 1 + rng.below(20), high = low + rng.below(20);
            bool unspawned = rng.below(2) != 0;
            vector<int> found;
            findents(low, high, unspawned, pos, radius, found);
            // Flags by index make the order of the results irrelevant.
            vector<bool> hit;
            loopi(ents.length()) hit.add(false);
            loopi(found.length()) { ASSERT_TRUE(ents.inrange(found[i])); hit[found[i]] = true; }
            loopi(ents.length())
            {
                extentity &e = *ents[i];
                // An entity outside the world is never expected, even when the ellipsoid reaches
                // it; the search centre itself may lie outside.
                bool inworld = e.o.x >= 0 && e.o.y >= 0 && e.o.z >= 0 && e.o.x < worldsize && e.o.y < worldsize && e.o.z < worldsize;
                vec d = vec(e.o).sub(pos);
                // Squared distance in units of the radii: an offset of (3, 0, 4) with radii (6, 1,
                // 8) gives 0.25 + 0 + 0.25 = 0.5, which is inside.
                float s = (d.x / radius.x) * (d.x / radius.x) + (d.y / radius.y) * (d.y / radius.y) + (d.z / radius.z) * (d.z / radius.z);
                bool want = inworld && e.type >= low && e.type <= high && (e.spawned || unspawned) && s <= 1.0f;
                // the ellipsoid's rim may round either way in float
                if(fabsf(s - 1.0f) < 1e-4f) continue;
                EXPECT_EQ(want, hit[i]) << "entity " << i << " query " << q;
                if(want) wanted++;
            }
        }
        clearents();
    }
    EXPECT_GT(wanted, 200);
    octaentsize = oldsize;
}
