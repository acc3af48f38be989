// Map files: round trips checked by gzip, zcat and a reader written from the
// format's tables here; older versions and hostile files built byte by byte;
// map names, backups, new and resized maps and the spawn search.
#include <gtest/gtest.h>
#include "mapfile.h"
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// One variable for each kind of flag. Only those with VARF_OVERRIDE may be written to or set from
// a map; the plain and the persistent one show that the others are left alone.
int testmapint = 0, testplainint = 0, testpersistint = 0;
float testmapfloat = 0;
// The comma expression registers the variables during static initialisation, before a test runs;
// the bool exists only to have something to initialise. The storage is defined above it, so it
// already has its constant value when the registration uses it.
const bool testvarsregistered =
    (variable("testmapint", 0, 7, 1000, &testmapint, NULL, VARF_OVERRIDE),
     variable("testplainint", 0, 3, 1000, &testplainint, NULL, 0),
     variable("testpersistint", 0, 4, 1000, &testpersistint, NULL, VARF_PERSIST),
     fvariable("testmapfloat", 0, 1.5f, 100, &testmapfloat, NULL, VARF_OVERRIDE), true);

// the result of a script command, copied so the returned string can be freed
const char *commandresult(const char *cmd)
{
    static fixedstring buf;
    char *r = executeret(cmd);
    copystring(buf, r ? r : "");
    delete[] r;
    return buf;
}

// Counts cubes, parents and leaves alike, and not blocks of eight: a root whose eight cubes all
// have eight leaf children gives 8 + 64 = 72.
int countcubes(cube *c)
{
    int n = 0;
    loopi(8) n += 1 + (c[i].children ? countcubes(c[i].children) : 0);
    return n;
}

// The entries are copies of the entity part, so they stay valid when a later load replaces the
// entities. Their order is that of the array, which is also the order expected in the file.
vector<entity> nonempty()
{
    vector<entity> out;
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) if(ents[i]->type != ET_EMPTY) out.add(*ents[i]);
    return out;
}

// ---- round trips -----------------------------------------------------------

// what kinds of cube data a tree holds, so a round trip is known to carry each
struct treefeatures
{
    int slopes = 0, materials = 0, lit = 0, blendlayers = 0, normals = 0, merges = 0, litparents = 0, textures = 0;

    // Each counter goes up at most once per cube: the loop over the layers stops at the first
    // blended face.
    void scan(cube *c)
    {
        loopi(8)
        {
            cube &cu = c[i];
            if(!cu.children && !isempty(cu) && !isentirelysolid(cu)) slopes++;
            if(cu.texture[0] > 1) textures++;
            if(cu.ext)
            {
                if(cu.ext->material) materials++;
                if(cu.ext->surfnormals) normals++;
                if(cu.ext->merges) merges++;
                if(cu.ext->surfaces)
                {
                    lit++;
                    if(cu.children) litparents++;
                    loopj(6) if(cu.ext->surfaces[j].layer & 2) { blendlayers++; break; }
                }
            }
            if(cu.children) scan(cu.children);
        }
    }
};

// Saving, loading and saving again must give the same bytes for the full and the transfer form.
// The comparison is made on decompressed data. The feature counts in between make sure that the
// world really held the data whose survival is claimed.
TEST(MapFile, SaveLoadSaveIsByteIdentical)
{
    scratchpackages();
    for(bool transfer : { false, true })
    {
        genworld(transfer ? 11 : 7, 12, 20000);
        if(transfer) stripparentsurfaces(worldroot);
        // Variables set while overrideidents is true count as settings of the map and are saved
        // with it. The flag goes back at once so that later assignments are ordinary ones.
        overrideidents = true;
        setvar("testmapint", 321);
        setfvar("testmapfloat", 2.25f);
        overrideidents = false;
        int numents = entities::getents().length();
        ASSERT_TRUE(save_world("first", transfer));
        // A separate program checks the checksum and length in the gzip trailer.
        EXPECT_TRUE(runcmd("gzip -t '%s'", mapfile("first")));
        vector<uchar> a, b;
        zcat(mapfile("first"), a);
        ASSERT_GT(a.length(), 40);

        // Cleared directly, without the variable system, so that the 321 below can only have come
        // from the file.
        testmapint = 0;
        ASSERT_TRUE(load_world("first"));
        EXPECT_EQ(321, testmapint);
        EXPECT_EQ(2.25f, testmapfloat);
        EXPECT_STREQ("Generated", maptitle);
        treefeatures t;
        t.scan(worldroot);
        EXPECT_GT(t.slopes, 0);
        EXPECT_GT(t.textures, 0);
        EXPECT_GT(t.materials, 0);
        EXPECT_GT(t.merges, 0);
        if(!transfer)
        {
            EXPECT_GT(t.lit, 0);
            EXPECT_GT(t.litparents, 0);
            EXPECT_GT(t.blendlayers, 0);
            EXPECT_GT(t.normals, 0);
            EXPECT_EQ(2, lightmaps.length());
        }
        // the transfer form keeps empty entity slots, so indices survive it
        if(transfer) { EXPECT_EQ(numents, entities::getents().length()); }
        ASSERT_TRUE(save_world("second", transfer));
        zcat(mapfile("second"), b);
        // A fatal check, because the comparison that follows reads a.length() bytes from both
        // buffers.
        ASSERT_EQ(a.length(), b.length()) << (transfer ? "transfer" : "full");
        EXPECT_TRUE(!memcmp(a.getbuf(), b.getbuf(), a.length())) << (transfer ? "transfer" : "full");
    }
}

// The whole octree as bytes, cube by cube in file order: kind, faces,
// textures and every extension record the format carries. With asstored the
// walk gives what the format keeps of each cube: a parent without lightmap
// surfaces is stored as its code alone and comes back as a fresh cube, and an
// empty leaf comes back with all its face words 0.
void describetree(cube *c, bool asstored, vector<uchar> &out)
{
    loopi(8)
    {
        cube &cu = c[i];
        cubeext *e = cu.ext;
        bool bare = asstored && cu.children && (!e || !e->surfaces);
        out.add(cu.children ? 'P' : 'L');
        // Built to equal the cube a load creates for a bare parent: no extension, empty faces and
        // texture 1 on all sides.
        cube fresh;
        fresh.children = NULL;
        fresh.ext = NULL;
        emptyfaces(fresh);
        loopj(6) fresh.texture[j] = 1;
        const cube &shown = bare ? fresh : cu;
        uint faces[3] = { shown.faces[0], shown.faces[1], shown.faces[2] };
        ushort textures[6];
        memcpy(textures, shown.texture, sizeof(textures));
        // the vertex-array build keeps its visibility masks in the texture words
        // of parents and empty leaves, so only solid leaves' textures are the map's
        if(asstored && (cu.children || isempty(shown))) faces[0] = faces[1] = faces[2] = FACE_EMPTY;
        if(cu.children || isempty(shown)) memset(textures, 0, sizeof(textures));
        out.put((const uchar *)faces, sizeof(faces));
        out.put((const uchar *)textures, sizeof(textures));
        // With the extension dropped, the records below are written as absent for a bare parent.
        if(bare) e = NULL;
        out.add(e ? e->material : 0);
        out.add(e ? e->merged : 0);
        out.add(e && e->merged ? e->mergeorigin : 0);
        // The merges array is packed: it has entries only for faces whose bit is set in
        // mergeorigin, in face order. With mergeorigin 0x05, face 0 is entry 0 and face 2 is entry
        // 1, so the index is the number of lower bits set.
        if(e && e->merged && e->mergeorigin) loopj(6) if(e->mergeorigin & (1 << j))
        {
            int index = 0;
            loopk(j) if(e->mergeorigin & (1 << k)) index++;
            out.put((const uchar *)&e->merges[index], sizeof(mergeinfo));
        }
        out.add(e && e->surfnormals ? 1 : 0);
        if(e && e->surfnormals) out.put((const uchar *)e->surfnormals, 6 * sizeof(surfacenormals));
        int numsurfs = 0;
        if(e && e->surfaces)
        {
            // Six base surfaces come first, then one more for each face with layer bit 2: two
            // blended faces make 8 records.
            numsurfs = 6;
            loopj(6) if(e->surfaces[j].layer & 2) numsurfs++;
        }
        out.add(uchar(numsurfs));
        if(numsurfs) out.put((const uchar *)e->surfaces, numsurfs * sizeof(surfaceinfo));
        if(cu.children) describetree(cu.children, asstored, out);
    }
}

// Covers parents as well as leaves, since either may carry an extension.
void stripnormals(cube *c)
{
    loopi(8)
    {
        freenormals(c[i]);
        if(c[i].children) stripnormals(c[i].children);
    }
}

// Reports the offset of the first differing byte instead of both buffers. The fatal length check
// leaves only this helper, so the calling test goes on.
void expectsametree(const vector<uchar> &want, const vector<uchar> &got, const char *what)
{
    ASSERT_EQ(want.length(), got.length()) << what;
    int first = -1;
    loopi(want.length()) if(want[i] != got[i]) { first = i; break; }
    EXPECT_EQ(-1, first) << what;
}

// The loaded octree is the saved one as the format keeps it, cube for cube,
// and the checksum is zlib's over the whole decompressed file, in both forms
// and for a world whose blocks are all leaves as well as a deep one.
TEST(MapFile, LoadedTreeIsTheSavedTree)
{
    scratchpackages();
    struct treecase { uint seed; int scale, cubes; bool transfer; };
    static const treecase cases[] = { { 41, 12, 30000, false }, { 42, 10, 8000, true }, { 43, 8, 600, false } };
    for(const treecase &t : cases)
    {
        genworld(t.seed, t.scale, t.cubes);
        if(t.transfer)
        {
            // The transfer form is compared without lighting, so surfaces and normals go before
            // the expected description is taken; otherwise that description would hold records the
            // loaded tree lacks.
            stripsurfaces(worldroot);
            stripnormals(worldroot);
        }
        vector<uchar> want, got, again, file;
        // Has to be taken before the load, which replaces this octree.
        describetree(worldroot, true, want);
        ASSERT_TRUE(save_world("tree", t.transfer));
        zcat(mapfile("tree"), file);
        uint crc = uint(crc32(crc32(0, NULL, 0), file.getbuf(), file.length()));
        // The number of blocks in use must be the same after each load; a higher one would mean
        // that blocks of the replaced world were not released.
        int blocks = allocnodes;
        ASSERT_TRUE(load_world("tree"));
        EXPECT_EQ(crc, getmapcrc());
        EXPECT_EQ(blocks, allocnodes);
        // A loaded tree already has the form the format keeps, so it is described as it stands and
        // must equal the description made with asstored.
        describetree(worldroot, false, got);
        expectsametree(want, got, "first load");
        // a second load over a loaded world gives the same again
        ASSERT_TRUE(load_world("tree"));
        EXPECT_EQ(crc, getmapcrc());
        EXPECT_EQ(blocks, allocnodes);
        describetree(worldroot, false, again);
        expectsametree(want, again, "second load");
    }
}

// Every face as the slot and settings it shows, so indices may change.
void describefaces(cube *c, vector<char *> &out)
{
    loopi(8)
    {
        if(c[i].children) { describefaces(c[i].children, out); continue; }
        loopj(6)
        {
            VSlot &vs = lookupvslot(c[i].texture[j], false);
            fixedstring d;
            formatstring(d, "slot %d scale %g rot %d alpha %g", vs.slot ? vs.slot->index : -1, vs.scale, vs.rotation, vs.alphafront);
            out.add(newstring(d));
        }
    }
}

// Folds the texture numbers into 0 to n - 1, so that each face refers to an existing variant; n
// must not be 0. Parents are left as they are.
void usevslots(cube *c, int n)
{
    loopi(8)
    {
        if(c[i].children) usevslots(c[i].children, n);
        else loopj(6) c[i].texture[j] = ushort(c[i].texture[j] % n);
    }
}

TEST(MapFile, TextureVariantsSurviveTheMapAndItsConfiguration)
{
    scratchpackages();
    genworld(13, 10, 3000);
    // the map's configuration declares the slots, as a mapper's does
    FILE *cfg = fopen("packages/base/variants.cfg", "w");
    ASSERT_TRUE(cfg);
    fputs("texturereset\n", cfg);
    loopi(6) fprintf(cfg, "texture c \"v%d.png\"\n", i);
    fclose(cfg);
    clearslots();
    execfile("packages/base/variants.cfg");
    ASSERT_EQ(6, slots.length());
    VSlot d;
    // The changed mask selects the fields of d that an edit applies. The mask is replaced for the
    // next two edits, so the scale of 2 still stored in d has no part in them.
    d.changed = VCHANGE_SCALE;
    d.scale = 2;
    editvslot(*slots[2]->variants, d);
    d.changed = VCHANGE_ROTATE | VCHANGE_ALPHA;
    d.rotation = 3;
    d.alphafront = 0.5f;
    editvslot(*slots[4]->variants, d);
    editvslot(*slots[1]->variants, d);
    // Six base variants, one per slot, and one for each of the three edits.
    ASSERT_EQ(9, vslots.length());
    usevslots(worldroot, vslots.length());
    vector<char *> before, after;
    describefaces(worldroot, before);

    ASSERT_TRUE(save_world("variants"));
    vector<uchar> a, b;
    zcat(mapfile("variants"), a);
    // Without this the slots of the saving run would still be there, and a load that restored
    // nothing could pass.
    clearslots();
    ASSERT_TRUE(load_world("variants"));
    EXPECT_EQ(6, slots.length());
    EXPECT_EQ(9, vslots.length());
    describefaces(worldroot, after);
    ASSERT_EQ(before.length(), after.length());
    int differ = 0;
    // Counts each difference but prints only the first, since one wrong variant may affect
    // thousands of faces.
    loopi(before.length()) if(strcmp(before[i], after[i]) && !differ++) ADD_FAILURE() << i << ": " << before[i] << " became " << after[i];
    EXPECT_EQ(0, differ);
    ASSERT_TRUE(save_world("variants2"));
    zcat(mapfile("variants2"), b);
    ASSERT_EQ(a.length(), b.length());
    EXPECT_TRUE(!memcmp(a.getbuf(), b.getbuf(), a.length()));
    before.deletearrays();
    after.deletearrays();
    clearslots();
}

// Reads the decompressed file field by field in file order. Each read moves the position on, so a
// field that is not checked must still be read with its right width, or all that follow would be
// misread.
TEST(MapFile, IndependentReaderParsesHeaderAndEntities)
{
    scratchpackages();
    genworld(3, 11, 5000);
    // saving compacts the slots, which drops recent-texture entries without one
    clearslots();
    // Slots 0 to 300 exist afterwards, so the recent-texture entries 5, 300 and 1 expected below
    // each have a slot.
    loopi(301)
    {
        fixedstring line;
        formatstring(line, "texture c \"s%d.png\"", i);
        execute(line);
    }
    overrideidents = true;
    setvar("testmapint", 55);
    setvar("testmapint", 7);    // back to its default, but set since the reset
    overrideidents = false;
    vector<entity> expect = nonempty();
    ASSERT_TRUE(save_world("readme"));
    vector<uchar> d;
    zcat(mapfile("readme"), d);
    bytereader r(d);
    char magic[5] = { 0 };
    loopi(4) magic[i] = char(r.u8());
    EXPECT_STREQ("OCTA", magic);
    EXPECT_EQ(31, r.i32());
    // Size of the header: the 4 magic bytes and the nine 32-bit fields read from the version on, 4
    // + 9 * 4 = 40.
    EXPECT_EQ(40, r.i32());
    EXPECT_EQ(2048, r.i32());
    int numents = r.i32();
    EXPECT_EQ(expect.length(), numents);
    EXPECT_EQ(0, r.i32());
    EXPECT_EQ(2, r.i32());
    EXPECT_EQ(0, r.i32());
    int numvars = r.i32();
    EXPECT_EQ(301, r.i32());
    bool sawtitle = false, sawint = false;
    loopi(numvars)
    {
        int type = r.u8();
        fixedstring name;
        r.str(name);
        // The type byte decides the width of the value: 0 is followed by an integer, 1 by a float
        // and the remaining kind by a string.
        if(type == 0) { int v = r.i32(); if(!strcmp(name, "testmapint")) { sawint = true; EXPECT_EQ(7, v); } }
        else if(type == 1) r.f32();
        else { fixedstring v; r.str(v); if(!strcmp(name, "maptitle")) { sawtitle = true; EXPECT_STREQ("Generated", v); } }
        EXPECT_STRNE("mapversion", name);
        EXPECT_STRNE("testplainint", name);
        EXPECT_STRNE("testmapfloat", name);    // never set since the reset
    }
    EXPECT_TRUE(sawtitle);
    EXPECT_TRUE(sawint);
    int identlen = r.u8();
    fixedstring ident;
    // The stored length leaves out the terminating zero, which is in the file as well; hence one
    // byte more is read.
    loopi(identlen + 1) ident[i] = char(r.u8());
    EXPECT_STREQ("fps", ident);
    EXPECT_EQ(0, r.u16());
    // Length of a block that belongs to the game; its content is passed over unread.
    int gamedata = r.u16();
    r.skip(gamedata);
    ASSERT_EQ(3, r.u16());
    EXPECT_EQ(5, r.u16());
    EXPECT_EQ(300, r.u16());
    EXPECT_EQ(1, r.u16());
    // Bounded by both counts, so that a wrong count in the file leads to a failed check above and
    // not to an index past the end.
    loopi(min(numents, expect.length()))
    {
        const entity &e = expect[i];
        // An entity record takes 24 bytes: three floats, five 16-bit attributes, the type and one
        // last byte that is read but not checked.
        float x = r.f32(), y = r.f32(), z = r.f32();
        EXPECT_EQ(e.o.x, x);
        EXPECT_EQ(e.o.y, y);
        EXPECT_EQ(e.o.z, z);
        EXPECT_EQ(e.attr1, r.s16());
        EXPECT_EQ(e.attr2, r.s16());
        EXPECT_EQ(e.attr3, r.s16());
        EXPECT_EQ(e.attr4, r.s16());
        EXPECT_EQ(e.attr5, r.s16());
        EXPECT_EQ(e.type, r.u8());
        r.u8();
    }
    // the slots, all plain: one run of 301
    EXPECT_EQ(-301, r.i32());
    // Tested once after the whole sequence instead of after each read.
    EXPECT_FALSE(r.bad);
    // then the octree: 8 records, the first a code of kind 0 to 4
    EXPECT_LE(r.u8() & 7, 4);
}

TEST(MapFile, CrcIsZlibsOverTheDecompressedFile)
{
    scratchpackages();
    genworld(5, 10, 3000);
    ASSERT_TRUE(save_world("crc"));
    vector<uchar> d;
    zcat(mapfile("crc"), d);
    // The inner call with a null buffer returns zlib's starting value.
    uint expect = uint(crc32(crc32(0, NULL, 0), d.getbuf(), d.length()));
    ASSERT_TRUE(load_world("crc"));
    EXPECT_EQ(expect, getmapcrc());
    // The second load shows that the checksum starts afresh and does not continue from the first
    // one.
    ASSERT_TRUE(load_world("crc"));
    EXPECT_EQ(expect, getmapcrc());
}

// A failing write leaves the map that was there before, with or without backups.
TEST(MapFile, FailedSaveKeepsThePreviousMap)
{
    scratchpackages();
    genworld(9, 10, 2000);
    ASSERT_TRUE(save_world("keep"));
    vector<uchar> before, after;
    zcat(mapfile("keep"), before);
    struct stat st;
    ASSERT_EQ(0, stat(mapfile("keep"), &st));
    // The file is well above the limit of 1024 bytes set in the child, so writing the same world
    // again must fail part of the way.
    ASSERT_GT(st.st_size, 4096);
    for(int bak : { 0, 1, 2 })
    {
        // The limit on file size is set in a child process, because a lowered hard limit could not
        // be raised again for the tests that follow. The child has its own copy of the world and
        // of savebak.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if(!pid)
        {
            // By default this signal ends the process when the limit is exceeded. Ignored, it lets
            // the write return an error that save_world can handle.
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim = { 1024, 1024 };
            setrlimit(RLIMIT_FSIZE, &lim);
            savebak = bak;
            clearconsole();
            bool ok = save_world("keep");
            // Leaves without the exit handlers of the test program copied by the fork. The status
            // carries the result: 0 if the save failed and reported it.
            _exit(!ok && printed("could not write map to") ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal fails here too, not only one that returns another status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "savebak " << bak;
        zcat(mapfile("keep"), after);
        EXPECT_TRUE(after.length() == before.length() && !memcmp(after.getbuf(), before.getbuf(), before.length())) << "savebak " << bak;
    }
    savebak = 2;
    runcmd("rm -f packages/base/*.BAK");
}

// A lower limit on the blocks of a map for one test, so a small world reaches it.
struct lowblocklimit
{
    explicit lowblocklimit(int n) { mapblocklimit = n; }
    ~lowblocklimit() { mapblocklimit = MAXMAPBLOCKS; }
};

// The blocks the reader counts: the root's and one for each parent.
int countblocks(cube *c)
{
    // An octree without parents has one block. Each block holds eight cubes, so this is an eighth
    // of what countcubes returns.
    int n = 1;
    loopi(8) if(c[i].children) n += countblocks(c[i].children);
    return n;
}

// Adds one block by splitting a leaf, those of this level first.
bool splitleaf(cube *c, int size)
{
    if(size < 2) return false;
    loopi(8) if(!c[i].children) return subdividecube(c[i], false, false);
    // Reached only when all eight cubes here are parents. The first subtree that still has a leaf
    // to split takes it, so the tree fills up depth first.
    loopi(8) if(splitleaf(c[i].children, size >> 1)) return true;
    return false;
}

// A world with as many blocks as a map may hold saves and loads; one more
// block is refused before the old file or any backup is touched, in both forms.
TEST(MapFile, SavesUpToTheBlocksAMapMayHold)
{
    scratchpackages();
    runcmd("rm -f packages/base/limit*");
    const int most = 300;
    lowblocklimit limit(most);
    // Scale 10 gives a single block of eight leaves, from which the loop counts up to the limit.
    emptymap(10, true, NULL, false);
    while(countblocks(worldroot) < most) ASSERT_TRUE(splitleaf(worldroot, worldsize >> 1));
    ASSERT_TRUE(save_world("limit"));
    clearconsole();
    ASSERT_TRUE(load_world("limit"));
    EXPECT_FALSE(printed("is damaged"));
    // The limit itself is still allowed: 300 blocks load, and only the 301st is refused.
    EXPECT_EQ(most, countblocks(worldroot));

    vector<uchar> before, after;
    // Reads the compressed file as it is on disk, so a rewrite with equal contents but other
    // compressed bytes would show as well.
    readcmd(before, "cat '%s'", mapfile("limit"));
    ASSERT_GT(before.length(), 0);
    ASSERT_TRUE(splitleaf(worldroot, worldsize >> 1));
    for(int bak : { 0, 1, 2 }) for(bool transfer : { false, true })
    {
        savebak = bak;
        clearconsole();
        EXPECT_FALSE(save_world("limit", transfer)) << bak << transfer;
        EXPECT_TRUE(printed("301 blocks of cubes, more than any map may hold (300)")) << bak << transfer;
        readcmd(after, "cat '%s'", mapfile("limit"));
        EXPECT_TRUE(after.length() == before.length() && !memcmp(after.getbuf(), before.getbuf(), before.length())) << bak << transfer;
        // The command succeeds only if ls finds no backup, which shows that the refusal comes
        // before the old file is renamed or copied.
        EXPECT_TRUE(runcmd("! ls packages/base/limit*.BAK 2>/dev/null")) << bak << transfer;
    }
    savebak = 2;
    runcmd("rm -f packages/base/limit*");
}

// ---- older versions --------------------------------------------------------

// The blocks of a file of the given version, from the format's tables.
struct oldmap
{
    int version, worldsize;
    bytebuilder vars;
    int numvars = 0;
    vector<entity> ents;
    bytebuilder octree;
    bool title = false;
    const char *ident = "fps";
    int extra = 0;      // bytes the writing game stores after each entity

    // The version has to be known before the default octree is written, because the layout of a
    // leaf depends on it.
    oldmap(int version, int worldsize = 1024) : version(version), worldsize(worldsize)
    {
        // default octree: lower half solid, upper half empty
        loopi(8) leaf(i < 4 ? CUBECODE_SOLID : CUBECODE_EMPTY);
    }

    // Writes the code, six textures and the mask. Textures take one byte before version 14 and two
    // from then on, so a leaf has 10 bytes in version 6, 8 in version 9 and 14 in version 31. A
    // bit set in the mask announces a record that the caller must append right after this call.
    void leaf(int code, int mask = 0)
    {
        octree.u8(code);
        loopj(6) { if(version < 14) octree.u8(2 + j); else octree.u16(2 + j); }
        if(version < 7) octree.zeros(3);
        else octree.u8(mask);
    }

    // Joins the parts in file order. With headersize 0 the size that fits the version is stored;
    // another value changes only the field and not the number of header bytes written.
    vector<uchar> build(int lightmaps = 0, int headersize = 0)
    {
        bytebuilder b;
        b.text("OCTA").i32(version).i32(headersize ? headersize : (version <= 28 ? 196 : version == 29 ? 36 : 40)).i32(worldsize).i32(ents.length()).i32(0).i32(lightmaps);
        if(version <= 28)
        {
            // The old header is fixed at 196 bytes: 28 written above, then 12 + 4 + 1 + 3 + 1 + 19
            // and the 128 of the title.
            b.i32(0).i32(0).i32(0);
            b.u8(0).u8(1).u8(2).u8(3);      // ambient, water colour
            b.u8(0);                        // blend map
            b.u8(0).u8(2).u8(4);            // lerp angle 0, subdivision, subdivision size 4
            b.u8(0);
            b.zeros(9).zeros(10);
            char t[128] = { 0 };
            copystring(t, "Old Title", sizeof(t));
            b.raw(t, 128);
        }
        else
        {
            // Two more fields make 36 bytes for version 29; the third, from version 30 on, makes
            // 40.
            b.i32(0).i32(numvars);
            if(version >= 30) b.i32(0);
        }
        b.raw(vars.d.getbuf(), vars.d.length());
        if(version >= 16)
        {
            b.u8(int(strlen(ident))).text(ident).u8(0);
            // The size of the extra data after each entity, then the length of the game's own
            // block, which is empty.
            b.u16(extra).u16(0);
        }
        // An empty list takes only its 16-bit count from version 14 on; before that a table of 256
        // bytes is always there.
        if(version >= 14) b.u16(0);
        else b.zeros(256);
        loopi(ents.length())
        {
            const entity &e = ents[i];
            b.f32(e.o.x).f32(e.o.y).f32(e.o.z).u16(e.attr1).u16(e.attr2).u16(e.attr3).u16(e.attr4).u16(e.attr5).u8(e.type).u8(0);
            loopj(extra) b.u8(0xEE);
        }
        b.raw(octree.d.getbuf(), octree.d.length());
        loopi(lightmaps)
        {
            // Each page is 512 * 512 pixels of 3 bytes, with a byte for its type in front from
            // version 17 on.
            if(version >= 17) b.u8(0);
            b.zeros(3 * 512 * 512);
        }
        return b.d;
    }

    // The default position lies inside the smallest world of 1024 and above its floor at 512. The
    // attributes that are not parameters stay 0 through the memset.
    void add(int type, int attr1 = 0, int attr3 = 0, int attr4 = 0, vec o = vec(100, 100, 600))
    {
        entity e;
        memset((void *)&e, 0, sizeof(e));
        e.o = o;
        e.type = uchar(type);
        e.attr1 = short(attr1);
        e.attr3 = short(attr3);
        e.attr4 = short(attr4);
        ents.add(e);
    }
};

// The console is emptied first, so that a later call to printed can only match messages of this
// load.
bool loadold(oldmap &m, int lightmaps = 0, int headersize = 0)
{
    writegzip(mapfile("old"), m.build(lightmaps, headersize));
    clearconsole();
    return load_world("old");
}

TEST(OldMaps, EntityTypesAndYaw)
{
    // Up to version 30 the yaw of mapmodels and player starts is turned by half a circle: 270 +
    // 180 = 450 becomes 90, -200 becomes -20 and 0 becomes 180. Lights keep their value, and
    // version 31 changes nothing.
    struct { int version, type, attr1, wanttype, wantattr1; } cases[] = {
        { 30, ET_MAPMODEL, 270, ET_MAPMODEL, 90 },
        { 30, ET_MAPMODEL, -200, ET_MAPMODEL, -20 },
        { 30, ET_PLAYERSTART, 0, ET_PLAYERSTART, 180 },
        { 31, ET_PLAYERSTART, 270, ET_PLAYERSTART, 270 },
        { 30, ET_LIGHT, 270, ET_LIGHT, 270 },
        // 3 -> 4 (<=14) -> 5 (<=20) -> 6 (<=21) -> 7 (<=22) -> 8 (<=23)
        { 14, 3, 5, 8, 5 },
        // 16 is the old mapmodel
        { 14, 16, 90, ET_MAPMODEL, 270 },
        // 7 -> 8 (<=10) -> 9 (<=12) -> 10 (<=14) -> 11 -> 12 -> 13 -> 14
        { 10, 7, 0, 14, 0 },
        // 4 -> 5 (<=20) -> 6 (<=21) -> 7 (<=22) -> 8 (<=23)
        { 20, 4, 0, 8, 0 },
        { 23, 7, 0, 8, 0 },
        { 24, 7, 0, 7, 0 },
    };
    for(auto &c : cases)
    {
        oldmap m(c.version);
        m.add(c.type, c.attr1);
        ASSERT_TRUE(loadold(m)) << c.version << " " << c.type;
        vector<extentity *> &ents = entities::getents();
        ASSERT_EQ(1, ents.length()) << c.version << " " << c.type;
        EXPECT_EQ(c.wanttype, ents[0]->type) << c.version << " " << c.type;
        EXPECT_EQ(c.wantattr1, ents[0]->attr1) << c.version << " " << c.type;
        EXPECT_EQ(c.version, mapversion);
    }
}

TEST(OldMaps, OldMapmodelsRiseByTheirSlotAndDropIt)
{
    oldmap m(14);
    // Attributes 3 and 4 are 12 and 3. The first is added to the height, 600 + 12 = 612, the
    // second is the texture slot named in the warning, and both end up 0.
    m.add(16, 0, 12, 3);
    ASSERT_TRUE(loadold(m));
    extentity &e = *entities::getents()[0];
    EXPECT_EQ(612.0f, e.o.z);
    EXPECT_EQ(0, e.attr3);
    EXPECT_EQ(0, e.attr4);
    EXPECT_TRUE(printed("warning: mapmodel ent (index 0) uses texture slot 3"));
}

TEST(OldMaps, ForeignGameKeepsOnlyEngineEntities)
{
    oldmap m(24);
    m.ident = "other";
    m.add(ET_LIGHT);
    m.add(20);
    m.add(ET_MAPMODEL);
    ASSERT_TRUE(loadold(m));
    vector<extentity *> &ents = entities::getents();
    // The entity of type 20 leaves no gap: the mapmodel moves up from index 2 to 1.
    ASSERT_EQ(2, ents.length());
    EXPECT_EQ(ET_LIGHT, ents[0]->type);
    EXPECT_EQ(ET_MAPMODEL, ents[1]->type);
    EXPECT_TRUE(printed("WARNING: loading map from other game"));
}

// Past the limit the records are skipped by the writer's record size, and the octree still reads.
TEST(OldMaps, EntitiesBeyondTheLimitAreSkipped)
{
    // The third case has records of 24 + 6 = 30 bytes, so 3 * 30 = 90 bytes must be passed over. A
    // skip that ignored the extra bytes would begin the octree 18 bytes too early.
    struct { int count; const char *ident; int extra; } cases[] = {
        { 10000, "fps", 0 }, { 10001, "fps", 0 }, { 10003, "other", 6 },
    };
    for(auto &c : cases)
    {
        oldmap m(31);
        m.ident = c.ident;
        m.extra = c.extra;
        loopi(c.count) m.add(ET_LIGHT, i);
        // Only cube 6 is solid here, a pattern unlike the default world, so neither a shifted read
        // nor a replacement map can pass for the right octree.
        m.octree.d.setsize(0);
        loopi(8) m.leaf(i == 6 ? CUBECODE_SOLID : CUBECODE_EMPTY);
        ASSERT_TRUE(loadold(m)) << c.count;
        EXPECT_EQ(10000, entities::getents().length()) << c.count;
        // The first 10000 entities are kept and the surplus at the end is dropped.
        EXPECT_EQ(9999, entities::getents().last()->attr1) << c.count;
        EXPECT_EQ(c.count > 10000, printed("warning: map has")) << c.count;
        loopi(8) EXPECT_EQ(i == 6, isentirelysolid(worldroot[i])) << c.count;
    }
}

TEST(OldMaps, OutsideEntitiesWarnExceptLights)
{
    oldmap m(31);
    m.add(ET_LIGHT, 0, 0, 0, vec(-5, 10, 10));
    m.add(ET_MAPMODEL, 0, 0, 0, vec(10, 5000, 10));
    ASSERT_TRUE(loadold(m));
    // Neither entity is removed for lying outside; the two differ only in the warning.
    EXPECT_EQ(2, entities::getents().length());
    EXPECT_FALSE(printed("enttype[light]"));
    EXPECT_TRUE(printed("warning: ent outside of world: enttype[mapmodel] index 1"));
}

TEST(HostileMaps, EntitiesFarOutsideGoToTheOutsideList)
{
    oldmap m(31);
    // None of these can be converted to int with a defined result; 3e9, for one, is above
    // 2147483647. A comparison with NAN is false, so it must be placed by a test that takes a
    // failed comparison for outside.
    const float far[] = { 1e30f, -1e30f, 3e9f, NAN, INFINITY };
    for(float x : far) m.add(ET_SOUND, 0, 0, 0, vec(x, 10, 10));
    m.add(ET_MAPMODEL, 0, 0, 0, vec(10, NAN, 10));
    ASSERT_TRUE(loadold(m));
    ASSERT_EQ(6, entities::getents().length());
    EXPECT_EQ(6, outsideents.length());
    // An entity on the outside list counts as entered too, which is what lets it be removed again
    // later.
    loopi(entities::getents().length()) EXPECT_EQ(1, entities::getents()[i]->inoctanode) << i;
}

TEST(OldMaps, HeadersOfEveryLayout)
{
    // version 28: settings and title come from the 196-byte header
    oldmap a(28);
    // Loading such a map writes to these global settings, so they are kept here and put back after
    // the checks.
    int oldangle = lerpangle, oldsubdiv = lerpsubdiv, oldsubdivsize = lerpsubdivsize;
    // A value other than the 0 in the header, so that the check below proves it was read.
    lerpangle = 44;
    ASSERT_TRUE(loadold(a));
    EXPECT_STREQ("Old Title", maptitle);
    EXPECT_EQ(0, lerpangle);
    EXPECT_EQ(4, lerpsubdivsize);
    lerpangle = oldangle;
    lerpsubdiv = oldsubdiv;
    lerpsubdivsize = oldsubdivsize;
    // version 29: 36 bytes and map variables, no vslot count
    oldmap b(29);
    // One record: type 0, the name, then an integer.
    b.vars.u8(0).str("testmapint").i32(77);
    b.numvars = 1;
    ASSERT_TRUE(loadold(b));
    EXPECT_EQ(77, testmapint);
    // a header-size field of 44 still means a 40-byte header
    oldmap c(31);
    c.add(ET_PLAYERSTART, 10);
    // If the reader believed the 44, it would begin 4 bytes late and the attribute of the entity
    // would come out wrong.
    ASSERT_TRUE(loadold(c, 0, 44));
    ASSERT_EQ(1, entities::getents().length());
    EXPECT_EQ(10, entities::getents()[0]->attr1);
    // old maps warn about their format
    oldmap d(20);
    ASSERT_TRUE(loadold(d));
    EXPECT_TRUE(printed("loading older / less efficient map format"));
}

TEST(OldMaps, CubeRecordConversions)
{
    // materials before 27 go through the old table
    struct { int version, mat, want; } mats[] = { { 26, 5, MAT_LAVA | MAT_DEATH }, { 26, 9, MAT_AIR }, { 26, 3, MAT_GLASS | MAT_CLIP }, { 27, 5, 5 } };
    for(auto &c : mats)
    {
        oldmap m(c.version);
        m.octree.d.setsize(0);
        // Mask bit 0x80 announces one material byte, which is appended by hand.
        m.leaf(CUBECODE_SOLID, 0x80);
        m.octree.u8(c.mat);
        loopi(7) m.leaf(CUBECODE_EMPTY);
        ASSERT_TRUE(loadold(m));
        EXPECT_EQ(c.want, cubematerial(worldroot[0])) << c.version << " " << c.mat;
    }
    // lightmap ids of old versions, with pages enough for the largest
    struct { int version, lmid, want; } ids[] = { { 17, 1, 2 }, { 17, 2, 6 }, { 17, 7, 11 }, { 18, 4, 6 }, { 19, 4, 4 }, { 9, 0, 2 } };
    for(auto &c : ids)
    {
        oldmap m(c.version);
        m.octree.d.setsize(0);
        m.leaf(CUBECODE_SOLID, 0x01);
        // Mask 0x01 announces a surface for the first face only. Its record has 16 bytes, with the
        // lightmap id as the last but one.
        m.octree.zeros(14).u8(c.lmid).u8(c.want == 2 ? 0 : 1);
        loopi(7) m.leaf(CUBECODE_EMPTY);
        ASSERT_TRUE(loadold(m, 6)) << c.version << " " << c.lmid;
        ASSERT_TRUE(worldroot[0].ext && worldroot[0].ext->surfaces) << c.version << " " << c.lmid;
        EXPECT_EQ(c.want, worldroot[0].ext->surfaces[0].lmid) << c.version << " " << c.lmid;
    }
    // merges: not read before 20, converted before 26
    for(int version : { 19, 25, 26 })
    {
        oldmap m(version);
        m.octree.d.setsize(0);
        m.leaf(CUBECODE_SOLID | CUBECODE_MERGED);
        // The first byte marks the cube as merged and the second names face 0 as the origin, so a
        // single rectangle follows: start and end along u, then along v.
        if(version >= 20) m.octree.u8(0x81).u8(0x01).u16(0x2005).u16(0x2009).u16(0x4003).u16(0x4004);
        loopi(7) m.leaf(CUBECODE_EMPTY);
        ASSERT_TRUE(loadold(m)) << version;
        // Shows that the reader consumed exactly the merge record: one byte too many or too few
        // would garble the next cube.
        EXPECT_TRUE(isempty(worldroot[1])) << version;
        if(version < 20) { EXPECT_TRUE(!worldroot[0].ext || !worldroot[0].ext->merged); continue; }
        ASSERT_TRUE(worldroot[0].ext && worldroot[0].ext->merges) << version;
        const mergeinfo &mi = worldroot[0].ext->merges[0];
        // The block base given by the start value is taken off and the rest multiplied by 4:
        // 0x2005 - 0x2000 = 5 gives 20, and 0x2009 - 0x2000 = 9 gives 36. For v the base is
        // 0x4000, so 3 and 4 give 12 and 16.
        if(version < 26)
        {
            EXPECT_EQ(20, mi.ustart);
            EXPECT_EQ(36, mi.uend);
            EXPECT_EQ(12, mi.vstart);
            EXPECT_EQ(16, mi.vend);
        }
        else EXPECT_EQ(0x2005, mi.ustart);
    }
    // a rectangle that ends below its block wraps as the 16-bit fields do
    {
        oldmap m(25);
        m.octree.d.setsize(0);
        m.leaf(CUBECODE_SOLID | CUBECODE_MERGED);
        m.octree.u8(0x81).u8(0x01).u16(0xE005).u16(0x0003).u16(0x4003).u16(0x2000);
        loopi(7) m.leaf(CUBECODE_EMPTY);
        ASSERT_TRUE(loadold(m));
        // The values are checked only if the reader kept the rectangle at all.
        if(worldroot[0].ext && worldroot[0].ext->merges)
        {
            const mergeinfo &mi = worldroot[0].ext->merges[0];
            EXPECT_EQ(20, mi.ustart);
            // (3 - 0xE000) * 4 is -229364, which leaves 32780 in 16 bits; the end of v becomes
            // 0x8000 in the same way.
            EXPECT_EQ(ushort((3 - 0xE000) * 4), mi.uend);
            EXPECT_EQ(ushort((0x2000 - 0x4000) * 4), mi.vend);
        }
    }
    // before 12 the x and z axes were exchanged; before 7 three bytes stand for the mask
    // before 7 three bytes stand where the mask is
    oldmap six(6);
    ASSERT_TRUE(loadold(six));
    // A mask read with the wrong width would shift each cube after the first, so the right halves
    // prove all eight records.
    loopi(8) EXPECT_EQ(i < 4, isentirelysolid(worldroot[i])) << i;
    for(int version : { 9, 11 })
    {
        oldmap m(version);
        m.octree.d.setsize(0);
        // A cube of this kind stores its 12 edge bytes between the code and the textures.
        m.octree.u8(CUBECODE_NORMAL);
        uchar edges[12];
        loopi(12) edges[i] = 0x80;
        edges[0] = 0x81;    // x face word: inside the cube, so validation keeps it
        m.octree.raw(edges, 12);
        // Side j gets texture 10 + j, so each value found later tells from which side it came.
        loopj(6) m.octree.u8(10 + j);
        if(version < 7) m.octree.zeros(3);
        else m.octree.u8(0);
        loopi(7) m.leaf(CUBECODE_EMPTY);
        ASSERT_TRUE(loadold(m)) << version;
        const cube &c = worldroot[0];
        EXPECT_EQ(0x80808080u, c.faces[0]) << version;
        // The marked byte was stored in the first face word and arrives in the third, which shows
        // the exchange of x and z.
        EXPECT_EQ(0x80808081u, c.faces[2]) << version;
        // The textures move with the axes: sides 0 and 1 receive the values of 4 and 5, which are
        // 14 and 15, side 4 receives 10, and sides 2 and 3 keep theirs.
        EXPECT_EQ(14, c.texture[0]) << version;
        EXPECT_EQ(15, c.texture[1]) << version;
        EXPECT_EQ(12, c.texture[2]) << version;
        EXPECT_EQ(version <= 11 ? 10 : 14, c.texture[4]) << version;
        EXPECT_TRUE(isempty(worldroot[7])) << version;
    }
}

TEST(OldMaps, OversizedCubesAreSplitBefore26)
{
    for(int version : { 25, 26 })
    {
        // The root cubes of this world have an edge of 8192, which is too large for a single cube
        // before version 26.
        oldmap m(version, 16384);
        ASSERT_TRUE(loadold(m));
        EXPECT_EQ(16384, worldsize);
        EXPECT_EQ(14, worldscale);
        EXPECT_EQ(version <= 25, worldroot[0].children != NULL) << version;
    }
}

// ---- hostile files ---------------------------------------------------------

TEST(HostileMaps, RefusedBeforeTheCurrentMapIsTouched)
{
    // The limits covered are worlds below 1024 and above 65536. The size of 512 is a power of two
    // and fails only for being too small.
    struct { const char *what; int version, worldsize, numents; const char *message; } cases[] = {
        { "newer", 32, 1024, 0, "requires a newer version of Ostrel: Brimvolance" },
        { "size not a power of two", 31, 1000, 0, "malformatted header" },
        { "size too large", 31, 1 << 17, 0, "malformatted header" },
        { "size too small", 31, 512, 0, "malformatted header" },
        { "size zero", 31, 0, 0, "malformatted header" },
        { "negative entities", 31, 1024, -1, "malformatted header" },
    };
    for(auto &c : cases)
    {
        genworld(1, 10, 1000, 5);
        // The pointer is compared after the load: an unchanged root shows that the octree was
        // neither freed nor built anew.
        cube *root = worldroot;
        int numents = entities::getents().length();
        oldmap m(31);
        vector<uchar> d = m.build();
        int fields[] = { c.version, 40, c.worldsize, c.numents };
        // Overwrites four header fields from byte 4 on: version at 4, header size at 8, world size
        // at 12 and entity count at 16.
        loopi(4) memcpy(&d[4 + 4 * i], &fields[i], 4);
        writegzip(mapfile("bad"), d);
        clearconsole();
        EXPECT_FALSE(load_world("bad")) << c.what;
        EXPECT_TRUE(printed(c.message)) << c.what;
        EXPECT_EQ(root, worldroot) << c.what;
        EXPECT_EQ(numents, entities::getents().length()) << c.what;
    }
    bytebuilder shortfile;
    // Only 4 + 7 * 4 = 32 bytes exist of the 40 the header claims.
    shortfile.text("OCTA").i32(31).i32(40).i32(1024).i32(0).i32(0).i32(0).i32(0);
    writegzip(mapfile("bad"), shortfile.d);
    clearconsole();
    EXPECT_FALSE(load_world("bad"));
    EXPECT_TRUE(printed("malformatted header"));
    clearconsole();
    EXPECT_FALSE(load_world("absent"));
    EXPECT_TRUE(printed("could not read map packages/base/absent.ogz"));
}

// The state after damage that is found behind the header: the previous world is gone and a new one
// of 1024 with a solid lower half stands in its place, without entities.
void expectemptymap(const char *what)
{
    EXPECT_TRUE(printed("is damaged")) << what;
    EXPECT_EQ(1024, worldsize) << what;
    EXPECT_EQ(0, entities::getents().length()) << what;
    // Fatal, because the next line reads through the pointer.
    ASSERT_TRUE(worldroot != NULL) << what;
    loopi(8) EXPECT_EQ(i < 4, isentirelysolid(worldroot[i])) << what;
}

TEST(HostileMaps, DamagedBodyLeavesAnEmptyMap)
{
    oldmap good(31);
    good.add(ET_LIGHT);
    vector<uchar> base = good.build();
    // Without lightmaps the octree is the last part of the file, so its offset is the total length
    // less its own.
    int octree = base.length() - good.octree.d.length();

    struct { const char *what; vector<uchar> data; } cases[6];
    cases[0].what = "cube kind 5";
    cases[0].data = base;
    cases[0].data[octree] = 5;
    cases[1].what = "nesting deeper than the world";
    cases[1].data = vector<uchar>(base);
    cases[1].data.setsize(octree);
    // With a world of 1024, cube edges run from 512 down to 1, which is 10 levels; 12 nested
    // parents cannot fit.
    loopi(12) cases[1].data.add(CUBECODE_CHILDREN);
    cases[1].data.put(good.octree.d.getbuf(), good.octree.d.length());
    cases[2].what = "truncated octree";
    cases[2].data = base;
    // A leaf has 14 bytes in this version, so the cut falls inside the last one.
    cases[2].data.setsize(base.length() - 5);
    cases[3].what = "truncated entities";
    cases[3].data = base;
    // The single entity record of 24 bytes lies right before the octree, so its last 10 bytes are
    // missing.
    cases[3].data.setsize(octree - 10);
    // The entity count at byte 16 of the header is raised to a number whose records the file
    // cannot contain.
    cases[4].what = "more entities than the file holds";
    cases[4].data = base;
    { int n = 5000000; memcpy(&cases[4].data[16], &n, 4); }
    // The lightmap count at byte 24 is set to 3 although no page follows.
    cases[5].what = "lightmap pages missing";
    cases[5].data = base;
    { int n = 3; memcpy(&cases[5].data[24], &n, 4); }
    for(auto &c : cases)
    {
        // Each case starts from a world of 2048 with entities, so the size and count checked
        // afterwards show that it was replaced.
        genworld(2, 11, 1000, 5);
        writegzip(mapfile("bad"), c.data);
        clearconsole();
        EXPECT_FALSE(load_world("bad")) << c.what;
        expectemptymap(c.what);
    }
}

// Children wherever they may go, cut off once the tree holds more blocks
// than any map may load.
void fulltree(oldmap &m, int size, int &blocks)
{
    loopi(8)
    {
        if(blocks > mapblocklimit) return;
        if(size > 2) { m.octree.u8(CUBECODE_CHILDREN); blocks++; fulltree(m, size / 2, blocks); }
        else m.leaf(CUBECODE_EMPTY);
    }
}

TEST(HostileMaps, OctreeLargerThanAnyMapIsRefused)
{
    // The lowered limit keeps the file small; 20001 blocks are enough to exceed it.
    lowblocklimit limit(20000);
    oldmap big(31);
    big.octree.d.setsize(0);
    int blocks = 1;
    fulltree(big, big.worldsize / 2, blocks);
    genworld(2, 11, 1000, 5);
    writegzip(mapfile("big"), big.build());
    big.octree.d.setsize(0);
    clearconsole();
    EXPECT_FALSE(load_world("big"));
    EXPECT_TRUE(printed("octree larger than any map"));
    expectemptymap("octree larger than any map");
}

TEST(HostileMaps, WrongGzipTrailerIsRefused)
{
    oldmap good(31);
    writegzip(mapfile("trailer"), good.build());
    // The file loads before the trailer is changed, so the refusal below can only be due to the
    // checksum.
    ASSERT_TRUE(load_world("trailer"));
    flipgzipcrc(mapfile("trailer"));
    clearconsole();
    EXPECT_FALSE(load_world("trailer"));
    // The trailer comes after all the map data, so the old world is already gone when the mismatch
    // is found.
    expectemptymap("trailer");
}

TEST(HostileMaps, VariablesOnlyForMapSettings)
{
    testplainint = 3;
    testpersistint = 4;
    oldmap m(31);
    m.vars.u8(0).str("testplainint").i32(99);
    m.vars.u8(0).str("testpersistint").i32(98);
    m.vars.u8(0).str("mapversion").i32(5);
    // The value must still be read with the width of its stored type, or the next record would
    // start at the wrong byte.
    m.vars.u8(1).str("testmapint").f32(1.0f);      // wrong kind: read and dropped
    m.vars.u8(0).str("testmapint").i32(5000);      // clamped
    m.vars.u8(2).str("maptitle").str("From File");
    m.numvars = 6;
    ASSERT_TRUE(loadold(m));
    EXPECT_EQ(3, testplainint);
    EXPECT_EQ(4, testpersistint);
    EXPECT_EQ(31, mapversion);
    // The variable was registered with a range of 0 to 1000, so 5000 ends at the upper limit.
    EXPECT_EQ(1000, testmapint);
    EXPECT_STREQ("From File", maptitle);
    EXPECT_TRUE(printed("From File"));
}

TEST(HostileMaps, NamesThatLeaveThePackages)
{
    scratchpackages();
    const char *names[] = { "../x", "base/../../x", "/etc/passwd", "c:x" };
    for(const char *n : names)
    {
        clearconsole();
        EXPECT_FALSE(load_world(n)) << n;
        // The second name selects the configuration file and is held to the same rules as the
        // first.
        EXPECT_FALSE(load_world("fine", n)) << n;
        EXPECT_FALSE(save_world(n)) << n;
        EXPECT_TRUE(printed("invalid map name")) << n;
    }
}

// ---- names and backups -----------------------------------------------------

TEST(MapNames, FilesOfAMap)
{
    // The second name, if given, decides only the configuration file; the map and the picture
    // follow the first. An .ogz ending is removed before the others are added, a name without a
    // directory goes to base, and a backslash counts as a slash.
    struct { const char *name, *second, *ogz, *cfg, *pic; } cases[] = {
        { "mymap", NULL, "packages/base/mymap.ogz", "packages/base/mymap.cfg", "packages/base/mymap.jpg" },
        { "mypack/mymap.ogz", NULL, "packages/mypack/mymap.ogz", "packages/mypack/mymap.cfg", "packages/mypack/mymap.jpg" },
        { "getmap_1234", "mypack/mymap", "packages/base/getmap_1234.ogz", "packages/mypack/mymap.cfg", "packages/base/getmap_1234.jpg" },
        { "a\\b", NULL, "packages/a/b.ogz", "packages/a/b.cfg", "packages/a/b.jpg" },
    };
    for(auto &c : cases)
    {
        setmapfilenames(c.name, c.second);
        EXPECT_STREQ(c.ogz, ogzname) << c.name;
        EXPECT_STREQ(c.cfg, cfgname) << c.name;
        EXPECT_STREQ(c.pic, picname) << c.name;
    }
    char longname[200];
    memset(longname, 'q', 150);
    longname[150] = '\0';
    fixedstring pak, map, cfg;
    getmapfilenames(longname, NULL, pak, map, cfg);
    // The configuration name is cut to 99 characters while the map name keeps all 150 and gains
    // the 5 of the directory and its slash.
    EXPECT_EQ(99u, strlen(cfg));
    EXPECT_EQ(150u + 5, strlen(map));
    EXPECT_STREQ("base", pak);

    // No name stands for an unnamed map, whose configuration is untitled.cfg. The test ends in
    // this state as well.
    game::startmap(NULL);
    EXPECT_STREQ("packages/base/untitled.cfg", commandresult("mapcfgname"));
    game::startmap("mypack/x");
    EXPECT_STREQ("packages/mypack/x.cfg", commandresult("mapcfgname"));
    game::startmap(NULL);
}

TEST(MapNames, BackupsBySetting)
{
    scratchpackages();
    runcmd("rm -f packages/base/bak*");
    emptymap(10, true);
    savebak = 0;
    // The first save creates the file and the second replaces it; only the second could leave a
    // backup.
    ASSERT_TRUE(save_world("bak"));
    ASSERT_TRUE(save_world("bak"));
    EXPECT_FALSE(fileexists("packages/base/bak.BAK", "r"));
    savebak = 1;
    ASSERT_TRUE(save_world("bak"));
    ASSERT_TRUE(save_world("bak"));
    EXPECT_TRUE(fileexists("packages/base/bak.BAK", "r"));
    EXPECT_TRUE(runcmd("gzip -t packages/base/bak.BAK"));
    savebak = 2;
    ASSERT_TRUE(save_world("bak"));
    // The name of a timed backup contains totalmillis, so the test builds it from the same
    // variable.
    formatfixedstring(timed)("packages/base/bak_%d.BAK", totalmillis);
    EXPECT_TRUE(fileexists(timed, "r")) << timed;
    runcmd("rm -f packages/base/bak*");
}

// ---- new and resized maps --------------------------------------------------

TEST(NewMaps, ScalesAndSubdivision)
{
    // Scales are forced into 10 to 16: 9 and 0 become 10, and 20 becomes 16.
    struct { int scale, want; } cases[] = { { 9, 10 }, { 0, 10 }, { 20, 16 }, { 12, 12 }, { 14, 14 } };
    for(auto &c : cases)
    {
        ASSERT_TRUE(emptymap(c.scale, true, NULL, false));
        EXPECT_EQ(c.want, worldscale) << c.scale;
        EXPECT_EQ(1 << c.want, worldsize) << c.scale;
        EXPECT_EQ(31, mapversion);
    }
    // 4096: root children of 2048, nothing below
    emptymap(12, true, NULL, false);
    loopi(8)
    {
        EXPECT_TRUE(worldroot[i].children == NULL);
        EXPECT_EQ(i < 4, isentirelysolid(worldroot[i]));
    }
    // 16384: every cube down to edge 4096 exists, and no further
    emptymap(14, true, NULL, false);
    // Eight cubes of edge 8192, each with eight children of edge 4096.
    EXPECT_EQ(8 + 64, countcubes(worldroot));
    loopi(8) loopj(8) EXPECT_TRUE(worldroot[i].children[j].children == NULL);
    // the floor lies at half height
    ivec ro;
    int rsize;
    // In a world of 16384 the cube at z = 8191 is solid and the one at 8192 is empty.
    EXPECT_TRUE(isentirelysolid(lookupcube(100, 100, worldsize / 2 - 1, 0, ro, rsize)));
    EXPECT_TRUE(isempty(lookupcube(100, 100, worldsize / 2, 0, ro, rsize)));
}

TEST(NewMaps, EditModeAndCommands)
{
    editmode = false;
    clearconsole();
    // The second argument forces the call; without it edit mode is required.
    EXPECT_FALSE(emptymap(10, false));
    EXPECT_TRUE(printed("newmap only allowed in edit mode"));
    clearconsole();
    EXPECT_FALSE(enlargemap(false));
    EXPECT_TRUE(printed("mapenlarge only allowed in edit mode"));
    // offline, newmap starts cooperative editing on the built-in server, where E edits
    execute("newmap 11");
    EXPECT_EQ(2048, worldsize);
    EXPECT_STREQ("1", commandresult("getmode"));
    EXPECT_TRUE(haslocalclients());
    EXPECT_FALSE(editmode);
    execute("edittoggle");
    EXPECT_TRUE(editmode);
    execute("mapenlarge");
    EXPECT_EQ(4096, worldsize);
    // Scale 16 is the largest, so even a forced enlargement has to fail.
    emptymap(16, true);
    EXPECT_FALSE(enlargemap(true));
    execute("edittoggle");
    EXPECT_FALSE(editmode);
    // Ends the session that newmap started, so that later tests find no local client.
    localdisconnect(true);
    EXPECT_FALSE(haslocalclients());
    game::startmap("base/here");
    EXPECT_STREQ("base/here", commandresult("mapname"));
    game::startmap(NULL);
}

TEST(NewMaps, EnlargeKeepsTheOldWorldAtTheOrigin)
{
    emptymap(10, true, NULL, false);
    ivec ro;
    int rsize;
    // The size of 8 splits the octree down to a small cube. The reference is used only before the
    // enlargement; afterwards the cube is looked up again.
    cube &marked = lookupcube(8, 8, 8, 8, ro, rsize);
    marked.texture[0] = 77;
    extentity *e = entities::newentity();
    e->type = ET_LIGHT;
    e->o = vec(10, 20, 600);
    entities::getents().add(e);
    ASSERT_TRUE(enlargemap(true));
    EXPECT_EQ(2048, worldsize);
    EXPECT_EQ(11, worldscale);
    EXPECT_EQ(77, lookupcube(8, 8, 8, 0, ro, rsize).texture[0]);
    // The old world is now octant 0 and keeps its children, so the loops begin at 1. The new
    // octants continue the floor: 1 to 3 are solid without children, 4 to 7 are empty.
    for(int i = 1; i < 8; i++) EXPECT_EQ(i < 4, isentirelysolid(worldroot[i]) && !worldroot[i].children) << i;
    for(int i = 4; i < 8; i++) EXPECT_TRUE(isempty(worldroot[i])) << i;
    EXPECT_EQ(vec(10, 20, 600), entities::getents()[0]->o);
}

TEST(NewMaps, ShrinkToTheOneOctantInUse)
{
    emptymap(11, true, NULL, false);
    loopi(8) { emptyfaces(worldroot[i]); }
    // Octant 5 is the upper half in x and z and the lower one in y, so its origin is (1024, 0,
    // 1024).
    solidfaces(worldroot[5]);
    worldroot[5].texture[2] = 42;
    extentity *e = entities::newentity();
    e->type = ET_PLAYERSTART;
    e->o = vec(1100, 200, 1500);
    entities::getents().add(e);
    editmode = true;
    clearconsole();
    execute("shrinkmap");
    editmode = false;
    EXPECT_EQ(1024, worldsize);
    EXPECT_TRUE(printed("shrunk map to size 10"));
    // The octant was a solid leaf, so the eight cubes of the new root must all be solid as well.
    loopi(8) EXPECT_TRUE(isentirelysolid(worldroot[i]));
    EXPECT_EQ(42, worldroot[3].texture[2]);
    // Entities move by the origin of the octant: (1100, 200, 1500) becomes (76, 200, 476).
    EXPECT_EQ(vec(1100 - 1024, 200, 1500 - 1024), entities::getents()[0]->o);
    // two octants in use, or the smallest size: nothing happens
    emptymap(11, true, NULL, false);
    editmode = true;
    execute("shrinkmap");
    EXPECT_EQ(2048, worldsize);
    // Only octant 4 is in use here, yet the world already has the smallest size and must stay as
    // it is.
    emptymap(10, true, NULL, false);
    solidfaces(worldroot[4]);
    loopi(4) emptyfaces(worldroot[i]);
    execute("shrinkmap");
    EXPECT_EQ(1024, worldsize);
    editmode = false;
    clearconsole();
    execute("shrinkmap");
    EXPECT_TRUE(printed("operation only allowed in edit mode"));
}

// ---- spawn points ----------------------------------------------------------

void addstart(const vec &o, int yaw, int tag)
{
    extentity *e = entities::newentity();
    e->type = ET_PLAYERSTART;
    e->o = o;
    e->attr1 = short(yaw);
    e->attr2 = short(tag);
    entities::getents().add(e);
}

TEST(Spawn, CyclesThroughStartsAndHonoursTags)
{
    emptymap(10, true, NULL, false);
    addstart(vec(100, 100, 600), 10, 0);
    addstart(vec(200, 100, 600), 20, 2);
    extentity *light = entities::newentity();
    light->type = ET_LIGHT;
    entities::getents().add(light);
    addstart(vec(300, 100, 600), 30, 0);
    // the new map put the local player on its centre; out of the way with it
    dynent *local = game::iterdynents(0);
    vec localpos = local->pos;
    local->pos = vec(900, 900, 900);
    cleardynentcache();
    dynent d;
    int seen[4] = { 0 };
    int last = -1;
    loopi(60)
    {
        findplayerspawn(&d, -1, -1);
        // The starts are at x = 100, 200 and 300, so the hundreds tell which one was chosen. Their
        // yaws of 10, 20 and 30 must agree with it.
        int at = int(d.pos.x) / 100;
        // Fatal, since the value is used as an index into seen.
        ASSERT_TRUE(at >= 1 && at <= 3);
        EXPECT_EQ(at * 10, int(d.yaw));
        seen[at]++;
        last = at;
    }
    (void)last;
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]);
    loopi(20)
    {
        findplayerspawn(&d, -1, 2);
        EXPECT_EQ(200, int(d.pos.x));
    }
    // no start with that tag: the centre of the map, feet one unit above half height
    findplayerspawn(&d, -1, 7);
    // Half of 1024 is 512; the feet are at 513 and the position is the height of the eyes above
    // them.
    EXPECT_EQ(vec(512, 512, 513 + d.eyeheight), d.pos);
    local->pos = localpos;
    cleardynentcache();
    // The second argument is the index the search starts from, itself included. Index 3 is the
    // last start; from 4 the search wraps round and finds 0. With tag 2 only index 1 matches, and
    // a type that is absent gives -1.
    EXPECT_EQ(3, findentity(ET_PLAYERSTART, 3));
    EXPECT_EQ(0, findentity(ET_PLAYERSTART, 4));
    EXPECT_EQ(1, findentity(ET_PLAYERSTART, 0, -1, 2));
    EXPECT_EQ(-1, findentity(ET_SOUND, 0));
}

// With every start occupied the search ends after one round, at its first choice.
TEST(Spawn, AllStartsBlockedEndsAfterOneRound)
{
    emptymap(10, true, NULL, false);
    // The light takes index 0, which is the entity forced further down; its attribute 1 of 0
    // serves there as the expected yaw.
    extentity *light = entities::newentity();
    light->type = ET_LIGHT;
    light->attr1 = 0;
    light->o = vec(50, 50, 600);
    entities::getents().add(light);
    light->o = vec(100, 100, 600);
    addstart(vec(100, 100, 600), 10, 1);
    addstart(vec(100, 100, 600), 20, 1);
    dynent *blocker = game::iterdynents(0);
    ASSERT_TRUE(blocker != NULL);
    vec oldpos = blocker->pos;
    // Both starts are on the same spot, so one player blocks them both.
    blocker->pos = vec(100, 100, 600);
    cleardynentcache();
    // the first choice is then searched around without regard to players, which finds room beside the blocker
    dynent d;
    findplayerspawn(&d, -1, 1);
    EXPECT_TRUE(d.yaw == 10 || d.yaw == 20);
    EXPECT_LT(vec(d.pos).sub(vec(100, 100, 600 + d.eyeheight)).magnitude(), 40.0f);
    // The flag inside is set by collide and has to be read after it, which the order of the two
    // operands ensures.
    EXPECT_TRUE(collide(&d) && !inside);
    // a forced entity that is no matching start: the matching ones are tried once each
    findplayerspawn(&d, 0, 1);
    // With the matching starts blocked as well, the forced entity stays the choice, and the player
    // gets its yaw of 0.
    EXPECT_EQ(0, d.yaw);
    EXPECT_TRUE(collide(&d) && !inside);
    blocker->pos = oldpos;
    cleardynentcache();
}

} // namespace

namespace {

// The fuzzer's seeds are maps of several versions: each must load, so the
// fuzzer starts from files that reach every block.
TEST(MapFile, FuzzSeedsLoad)
{
    struct { const char *seed; int ents; } seeds[] = {
        { "v31.bin", 3 }, { "v29.bin", 3 }, { "v25.bin", 3 }, { "v20.bin", 3 }, { "v13.bin", 3 }, { "v9.bin", 3 }, { "v6.bin", 3 },
        { "v31.ogz", 3 }, { "v25merge.bin", 3 }, { "v31far.bin", 7 },
    };
    for(auto &s : seeds)
    {
        const char *seed = s.seed;
        // The seeds are read from the source tree, whose path is fixed when the tests are built.
        formatfixedstring(src)("%s/tests/fuzz/corpus/map/%s", BRIM_SOURCE_DIR, seed);
        scratchpackages();
        // Seeds that end in .ogz are already compressed and are copied; the others are raw map
        // data and go through gzip first.
        if(strstr(seed, ".ogz")) ASSERT_TRUE(runcmd("cp '%s' packages/base/seed.ogz", src));
        else ASSERT_TRUE(runcmd("gzip -9 -n -c '%s' > packages/base/seed.ogz", src));
        clearconsole();
        EXPECT_TRUE(load_world("seed")) << seed;
        EXPECT_FALSE(printed("damaged")) << seed;
        EXPECT_EQ(s.ents, entities::getents().length()) << seed;
        // the first cube is a lit parent in every version that stores surfaces
        if(!strstr(seed, "v6")) { EXPECT_TRUE(worldroot[0].children != NULL) << seed; }
    }
}

} // namespace
