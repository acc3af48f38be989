// The md2, md3 and obj readers against assimp, an independent reader of the
// same published formats, and against damaged copies of the generated files.
#include "modeltest.h"
#include "assimptools.h"
#include <cmath>

namespace {
using namespace assimptools;

// our frame to assimp's: for md2 and md3 (MAP_MDX) assimp puts our z in its y; for obj it keeps the file's own frame
enum { MAP_MDX = 0, MAP_OBJ };
// Both mappings only reorder axes and flip signs, so lengths are kept and a normal can go through
// the same call as a position. For example (1, 2, 3) becomes (1, 3, 2) with MAP_MDX and (-2, 3, 1)
// with MAP_OBJ.
vec toassimp(const vec &e, int mapping)
{
    return mapping == MAP_MDX ? vec(e.x, e.z, e.y) : vec(-e.y, e.z, e.x);
}

void collect(vertmodel::vertmeshgroup &g, int mapping, ourmesh &out)
{
    out.bbmin = vec(1e16f);
    out.bbmax = vec(-1e16f);
    loopv(g.meshes)
    {
        vertmodel::vertmesh &m = meshof(&g, i);
        // Taken before this mesh adds its vertices, as its corners count from its own first
        // vertex. If earlier meshes gave 24 points, corner 3 of this one becomes 27.
        int base = out.pos.length();
        loopj(m.numverts)
        {
            vec p = toassimp(m.verts[j].pos, mapping);
            out.pos.add(p);
            out.norms.add(toassimp(m.verts[j].norm, mapping));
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

struct AssimpCase { const char *file; int mapping; };
const AssimpCase assimpcases[] = {
    { "packages/models/test/md2/tris.md2", MAP_MDX },
    { "packages/models/mapmodels/crate/tris.md3", MAP_MDX },
    { "packages/models/mapmodels/fan/tris.md3", MAP_MDX },
    { "packages/models/test/gun/gun.md3", MAP_MDX },
    { "packages/models/test/gun/flash.md3", MAP_MDX },
    { "packages/models/mapmodels/box/tris.obj", MAP_OBJ },
};

// Runs the reader for the extension directly, without loadmodel, and gives the caller a group to
// delete, or NULL if the load failed. The path needs a dot, since strcmp can't take the NULL that
// strrchr gives without one; an extension other than .md2 and .md3 goes to the obj reader.
vertmodel::vertmeshgroup *readgroup(const char *file)
{
    const char *ext = strrchr(file, '.');
    vertmodel::vertmeshgroup *g = NULL;
    bool ok = false;
    // g is set before load runs, so that after a failed load the DELETEP below can still free the
    // group. load is called on the format's own class, as the obj one takes a second argument.
    if(!strcmp(ext, ".md2")) { md2::md2meshgroup *m = new md2::md2meshgroup; g = m; ok = m->load(file); }
    else if(!strcmp(ext, ".md3")) { md3::md3meshgroup *m = new md3::md3meshgroup; g = m; ok = m->load(file); }
    else { obj::objmeshgroup *m = new obj::objmeshgroup; g = m; ok = m->load(file, 2); }
    if(!ok) DELETEP(g);
    return g;
}

} // namespace

typedef ModelDirTest ModelFiles;

TEST_F(ModelFiles, GeneratedFilesAgreeWithAssimp)
{
    for(const AssimpCase &c : assimpcases)
    {
        vertmodel::vertmeshgroup *g = readgroup(c.file);
        ASSERT_TRUE(g) << c.file;
        assimpmesh theirs;
        ASSERT_TRUE(assimpread(c.file, theirs)) << c.file;
        ourmesh ours;
        collect(*g, c.mapping, ours);
        // distinct extents per axis pin the convention down
        vec ext = vec(ours.bbmax).sub(ours.bbmin);
        // A model of 8 by 8 by 20 would fail here: swapping its two equal axes could leave the box
        // as it was and hide a wrong mapping.
        EXPECT_TRUE(ext.x != ext.y && ext.y != ext.z && ext.x != ext.z) << c.file;
        float eps = 1e-4f * max(ext.x, max(ext.y, ext.z));
        EXPECT_EQ(theirs.tris.length(), ours.tris.length()) << c.file;
        // Asked in both directions, so that a point known to only one of the readers fails
        // whichever reader it is. The number of points isn't compared, since readers may split or
        // share vertices differently.
        EXPECT_TRUE(covered(ours.pos, theirs.pos, eps)) << c.file;
        EXPECT_TRUE(covered(theirs.pos, ours.pos, eps)) << c.file;
        EXPECT_TRUE(sametriangles(ours, theirs, eps)) << c.file;
        delete g;
    }
}

// Looks up each vertex in assimp's output by position, as its numbering may differ, and compares
// the normals there. The file has one vertex for each normal index, so the whole table is checked.
TEST_F(ModelFiles, Md2NormalTableMatchesAssimp)
{
    generate("normals normals.md2");
    vertmodel::vertmeshgroup *g = readgroup("normals.md2");
    ASSERT_TRUE(g);
    assimpmesh theirs;
    ASSERT_TRUE(assimpread("normals.md2", theirs));
    vertmodel::vertmesh &m = meshof(g, 0);
    ASSERT_EQ(162, m.numverts);
    int checked = 0;
    // each of our vertices is vertex k of the file, with normal index k
    loopi(m.numverts)
    {
        vec p = toassimp(m.verts[i].pos, MAP_MDX);
        const float *n = md2normaltable[i];
        EXPECT_NEAR(1, sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-5f) << i;
        loopj(theirs.tris.length()) loopk(3)
        {
            const corner &c = theirs.tris[j].c[k];
            if(c.norm < 0 || theirs.pos[c.pos].dist(p) > 1e-3f) continue;
            vec want = theirs.norms[c.norm], got = toassimp(m.verts[i].norm, MAP_MDX);
            EXPECT_NEAR(want.x, got.x, 1e-5f) << i;
            EXPECT_NEAR(want.y, got.y, 1e-5f) << i;
            EXPECT_NEAR(want.z, got.z, 1e-5f) << i;
            checked++;
            // Leaves both loops at the first match, so a vertex shared by several triangles counts
            // once and checked reaches 162 only if each vertex was found.
            goto next;
        }
        ADD_FAILURE() << "vertex " << i << " not in assimp's output";
    next:;
    }
    EXPECT_EQ(162, checked);
    // The entries from 162 to 255 are zero vectors; with them the table covers each value that a
    // byte can hold.
    for(int i = 162; i < 256; i++) EXPECT_TRUE(vec(md2normaltable[i]).iszero()) << i;
    delete g;
}

// A range counts from its first frame, so frame + range may equal the frame count: 190 with a
// range of 8 ends on the last of 198 frames, while a range of 9 would run past it.
TEST_F(ModelFiles, DefaultMd2AnimationsFitA198FrameModel)
{
    vertmodel::vertmeshgroup *g = readgroup("packages/models/test/md2/tris.md2");
    ASSERT_TRUE(g);
    EXPECT_EQ(198, g->numframes);
    md2::md2part p;
    loop(anim, NUMANIMS) loop(seed, 3)
    {
        animinfo info;
        p.getdefaultanim(info, anim, seed, NULL);
        EXPECT_GE(info.frame, 0) << anim;
        EXPECT_GE(info.range, 1) << anim;
        EXPECT_LE(info.frame + info.range, g->numframes) << anim;
    }
    delete g;
}

// ---- damaged files ---------------------------------------------------------------

namespace {

void readbytes(const char *file, vector<uchar> &out)
{
    readfile(file, out);
}

// Both helpers use memcpy, so ofs needn't be a multiple of 4, and the host's byte order, which
// matches the little-endian md2 and md3 files on a little-endian machine. Neither checks the
// range: ofs + 4 must not pass the end of buf.
void putint(vector<uchar> &buf, int ofs, int v) { memcpy(&buf[ofs], &v, 4); }
int getint(const vector<uchar> &buf, int ofs) { int v; memcpy(&v, &buf[ofs], 4); return v; }

// Counts up over all tests in the process, so no two variants share a directory and a load can't
// be answered with an earlier variant's model.
int variants = 0;

// loads the bytes as a model of its own; a damaged file gives one error line and no model
model *loadvariant(const vector<uchar> &bytes, const char *ext, int &lines)
{
    formatfixedstring(dir)("packages/models/hostile/v%d", variants++);
    createdir("packages/models/hostile");
    createdir(dir);
    formatfixedstring(file)("%s/tris.%s", dir, ext);
    writefile(file, bytes.getbuf(), bytes.length());
    // Cleared just before the load, so that lines counts what the load alone printed, errors or
    // not.
    clearconsole();
    model *m = loadmodel(dir + strlen("packages/models/"));
    lines = conlines.length();
    return m;
}

// Both counts must be 1: together they say that the only line printed is an error, with no other
// message beside it.
void expectrefused(const vector<uchar> &bytes, const char *ext, const char *what)
{
    int lines = 0;
    model *m = loadvariant(bytes, ext, lines);
    EXPECT_FALSE(m) << what;
    EXPECT_EQ(1, lines) << what;
    EXPECT_EQ(1, errorlines()) << what;
}

// error lines besides the missing skin, which these skinless models all report
int damagelines()
{
    int n = 0;
    // 25 is the length of the quoted text, so whatever follows it in the line doesn't matter.
    loopi(conlines.length()) if(conlines[i].type & CONMSG_ERROR && strncmp(conlines[i].line, "could not load model skin", 25)) n++;
    return n;
}

// a damaged file that may still read as some model
void expectsound(const vector<uchar> &bytes, const char *ext, const char *what)
{
    int lines = 0;
    model *m = loadvariant(bytes, ext, lines);
    // Two outcomes pass: a model with no error but the missing skin, or no model and a single line
    // that is an error. A model that comes with a damage report fails, and so does a silent
    // refusal.
    EXPECT_TRUE((m && !damagelines()) || (!m && lines == 1 && errorlines() == 1)) << what;
}

// ofs counts from the start of the file in md2fields and md3fields, but from the start of a mesh
// in md3meshfields.
struct FieldCase { int ofs; const char *name; };
const FieldCase md2fields[] = {
    { 16, "frame size" }, { 24, "vertices" }, { 36, "command words" }, { 40, "frames" }, { 56, "frame offset" }, { 60, "command offset" },
};
const FieldCase md3fields[] = { { 76, "frames" }, { 84, "meshes" }, { 96, "tag offset" }, { 100, "mesh offset" } };
const FieldCase md3meshfields[] = {
    { 80, "vertices" }, { 84, "triangles" }, { 88, "triangle offset" }, { 96, "texture offset" }, { 100, "vertex offset" }, { 104, "mesh size" },
};

} // namespace

TEST_F(ModelFiles, DamagedMd2IsRefusedWithOneLine)
{
    vector<uchar> good;
    readbytes("packages/models/test/md2/tris.md2", good);
    ASSERT_GT(good.length(), 68);
    int framesize = getint(good, 16), numframes = getint(good, 40), ofsframes = getint(good, 56), ofsglcmds = getint(good, 60);
    // cut at every record boundary of what the reader takes
    vector<int> cuts;
    cuts.add(0); cuts.add(4); cuts.add(67); cuts.add(68);
    // Even frames are cut at their first byte, odd ones 40 bytes in, where the frame's scale,
    // translation and name end and its vertices begin.
    loopi(numframes) cuts.add(ofsframes + i * framesize + (i & 1 ? 40 : 0));
    // One vertex of a command takes 12 bytes: two texture coordinates and a vertex number. The
    // bound makes each cut lose more than the file's last 4 bytes.
    for(int c = ofsglcmds; c < good.length() - 4; c += 12) cuts.add(c);
    loopv(cuts)
    {
        vector<uchar> cut;
        cut.put(good.getbuf(), cuts[i]);
        formatfixedstring(what)("md2 cut at %d", cuts[i]);
        if(cuts[i] < 4) { int lines; EXPECT_FALSE(loadvariant(cut, "md2", lines)) << what; }
        else expectrefused(cut, "md2", what);
    }
    // The large values can make a product such as frames times frame size overflow an int; the
    // last one is an offset just outside the file.
    const int values[] = { -1, INT_MAX, INT_MIN, good.length() + 1 };
    for(const FieldCase &f : md2fields) for(int v : values)
    {
        vector<uchar> bad = good;
        putint(bad, f.ofs, v);
        formatfixedstring(what)("md2 %s = %d", f.name, v);
        expectrefused(bad, "md2", what);
    }
    // Zero can be a legal value, so here either a refusal or a working model will do.
    for(const FieldCase &f : md2fields)
    {
        vector<uchar> bad = good;
        putint(bad, f.ofs, 0);
        formatfixedstring(what)("md2 %s = 0", f.name);
        expectsound(bad, "md2", what);
    }
    // command words: a count past the list, INT_MIN, and vertex numbers outside the frame
    const int words[] = { INT_MIN, INT_MAX, -100000, 100000 };
    // The first word of the list is a signed count, whose sign picks strip or fan. INT_MIN is a
    // case of its own because its negation doesn't fit in an int.
    for(int w : words)
    {
        vector<uchar> bad = good;
        putint(bad, ofsglcmds, w);
        formatfixedstring(what)("md2 command %d", w);
        expectrefused(bad, "md2", what);
    }
    const int vertnums[] = { -1, getint(good, 24), INT_MAX };
    for(int v : vertnums)
    {
        vector<uchar> bad = good;
        // The list starts with the count at 0, then come the first vertex's two texture
        // coordinates at 4 and 8 and its number at 12.
        putint(bad, ofsglcmds + 12, v);
        formatfixedstring(what)("md2 vertex number %d", v);
        expectrefused(bad, "md2", what);
    }
}

TEST_F(ModelFiles, DamagedMd3IsRefusedWithOneLine)
{
    vector<uchar> good;
    readbytes("packages/models/test/gun/gun.md3", good);
    int ofsmeshes = getint(good, 100), ofstags = getint(good, 96), numframes = getint(good, 76), numtags = getint(good, 80);
    vector<int> cuts;
    cuts.add(107); cuts.add(108);
    // A tag takes 112 bytes and starts with a 64-byte name, so 50 bytes in is still inside the
    // name: tag 2 is cut at ofstags + 274.
    loopi(numframes * numtags) cuts.add(ofstags + 112 * i + 50);
    // Steps from mesh to mesh by the size stored at 104, so it depends on the undamaged file
    // having sizes above zero and nothing after its last mesh.
    for(int ofs = ofsmeshes; ofs < good.length(); ofs += getint(good, ofs + 104))
    {
        cuts.add(ofs); cuts.add(ofs + 107);
        const int fields[] = { 88, 96, 100 };
        for(int field : fields) cuts.add(ofs + getint(good, ofs + field) + 5);
        cuts.add(ofs + getint(good, ofs + 104) - 1);
    }
    loopv(cuts)
    {
        vector<uchar> cut;
        cut.put(good.getbuf(), min(cuts[i], good.length()));
        formatfixedstring(what)("md3 cut at %d", cuts[i]);
        expectrefused(cut, "md3", what);
    }
    const int values[] = { -1, INT_MAX, INT_MIN, good.length() + 1 };
    for(const FieldCase &f : md3fields) for(int v : values)
    {
        vector<uchar> bad = good;
        putint(bad, f.ofs, v);
        formatfixedstring(what)("md3 %s = %d", f.name, v);
        expectrefused(bad, "md3", what);
    }
    for(const FieldCase &f : md3meshfields) for(int v : values)
    {
        vector<uchar> bad = good;
        putint(bad, ofsmeshes + f.ofs, v);
        formatfixedstring(what)("md3 mesh %s = %d", f.name, v);
        expectrefused(bad, "md3", what);
    }
    for(const FieldCase &f : md3meshfields)
    {
        vector<uchar> bad = good;
        putint(bad, ofsmeshes + f.ofs, 0);
        formatfixedstring(what)("md3 mesh %s = 0", f.name);
        expectsound(bad, "md3", what);
    }
    // a triangle corner at or past its mesh's vertex count
    const int corners[] = { getint(good, ofsmeshes + 80), -1, 65535 };
    // The vertex count is the first number out of range. 65535 is the largest 16-bit value and
    // also what -1 becomes when cut to 16 bits.
    for(int v : corners)
    {
        vector<uchar> bad = good;
        putint(bad, ofsmeshes + getint(good, ofsmeshes + 88) + 4, v);
        formatfixedstring(what)("md3 corner %d", v);
        expectrefused(bad, "md3", what);
    }
    vector<uchar> magic = good;
    magic[0] = 'X';
    expectrefused(magic, "md3", "md3 magic");
}

// A name of 64 characters leaves no room in its field for a closing zero, so the reader has to
// keep 63 and end the string itself.
TEST_F(ModelFiles, Md3NamesFillingTheirFieldAreCut)
{
    vector<uchar> bytes;
    readbytes("packages/models/test/gun/gun.md3", bytes);
    int ofsmeshes = getint(bytes, 100), ofstags = getint(bytes, 96);
    memset(&bytes[ofsmeshes + 4], 'm', 64);
    memset(&bytes[ofstags], 't', 64);
    writefile("long.md3", bytes.getbuf(), bytes.length());
    vertmodel::vertmeshgroup *g = readgroup("long.md3");
    ASSERT_TRUE(g);
    EXPECT_EQ(63u, strlen(g->meshes[0]->name));
    ASSERT_TRUE(g->tags[0].name);
    EXPECT_EQ(63u, strlen(g->tags[0].name));
    EXPECT_FALSE(g->tags[1].name);
    delete g;
}

TEST_F(ModelFiles, OverlongGroupsAreRefused)
{
    const char *formats[] = { "md2", "md3", "obj" };
    for(const char *fmt : formats)
    {
        formatfixedstring(args)("big %s big.%s", fmt, fmt);
        generate(args);
        formatfixedstring(file)("big.%s", fmt);
        vector<uchar> bytes;
        readbytes(file, bytes);
        expectrefused(bytes, fmt, fmt);
    }
}

TEST_F(ModelFiles, HostileObjTextStaysInBounds)
{
    const char *texts[] = {
        "v 1 2 3\nf 1 99999999999999999999 -99999999999999999999\n",
        "v 1 2 3\nv 4 5 6\nv 7 8 9\nf -1/-9/-2147483648 1/0/2147483647 2//-1 3\n",
        "f 1 2 3\nf\nf / // ///\ng\ng    \n",
        "v nan inf -inf\nv 1e999 2 3\nv 1\nf 1 2 3\n",
        "vn 0 0 0\nvt\nv\nvx 1\nf 1 1 1 1 1 1\n",
    };
    loopi(ARRAY_LEN(texts))
    {
        vector<uchar> bytes;
        bytes.put((const uchar *)texts[i], int(strlen(texts[i])));
        formatfixedstring(what)("obj text %d", i);
        expectsound(bytes, "obj", what);
    }
    // the generated box cut after every line, and inside some
    vector<uchar> box;
    readbytes("packages/models/mapmodels/box/tris.obj", box);
    for(int cut = 1; cut < box.length(); cut++)
    {
        // box[cut - 1] is the last byte kept. A cut is used if that byte is a newline or if cut is
        // a multiple of 37, which puts some cuts inside a line.
        if(box[cut - 1] != '\n' && cut % 37) continue;
        vector<uchar> part;
        part.put(box.getbuf(), cut);
        formatfixedstring(what)("obj cut at %d", cut);
        expectsound(part, "obj", what);
    }
    // a line longer than the reader's buffer continues as a line of its own
    vector<uchar> longline;
    // The face line has no newline yet, so the loop below makes it longer: 7 characters and 2000
    // times " 1" give 4007. Wherever the reader splits it, the rest holds only ones.
    const char *head = "v 1 2 3\nv 2 3 4\nv 3 4 6\nf 1 2 3";
    longline.put((const uchar *)head, int(strlen(head)));
    loopi(2000) { longline.add(' '); longline.add('1'); }
    longline.add('\n');
    expectsound(longline, "obj", "obj long line");
}

// ---- map-model bounds ----------------------------------------------------------------

namespace {

enum { BOX_EMPTY = 0, BOX_REFUSED, BOX_HUGE };
// a fuzz seed, or the text given, as the default file of a model of its own
struct BoundsCase { const char *seed, *text, *file; int expect; };
const BoundsCase boundscases[] = {
    { "obj/empty.obj", NULL, "tris.obj", BOX_EMPTY },
    { "md2/empty.md2", NULL, "tris.md2", BOX_EMPTY },
    { "md3/empty.md3", NULL, "tris.md3", BOX_EMPTY },
    { "md5mesh/empty.md5mesh", NULL, "m.md5mesh", BOX_EMPTY },
    { "smd/empty.smd", NULL, "m.smd", BOX_EMPTY },
    { "iqm/empty.iqm", NULL, "m.iqm", BOX_EMPTY },
    { "obj/infinite.obj", NULL, "tris.obj", BOX_REFUSED },
    { NULL, "v nan 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n", "tris.obj", BOX_REFUSED },
    { "md2/infinite.md2", NULL, "tris.md2", BOX_REFUSED },
    { "md5mesh/infinite.md5mesh", NULL, "m.md5mesh", BOX_REFUSED },
    { "smd/infinite.smd", NULL, "m.smd", BOX_REFUSED },
    { "iqm/infinite.iqm", NULL, "m.iqm", BOX_REFUSED },
    // finite, but past anything an int holds
    { NULL, "v 1e30 0 0\nv 0 -1e30 0\nv 0 0 1e30\nf 1 2 3\n", "tris.obj", BOX_HUGE },
};

} // namespace

TEST_F(ModelFiles, MapModelBoxesOfEmptyAndInfiniteModels)
{
    createdir("packages/models/bounds");
    loopi(ARRAY_LEN(boundscases))
    {
        const BoundsCase &c = boundscases[i];
        const char *what = c.seed ? c.seed : c.text;
        formatfixedstring(name)("bounds/m%d", i);
        formatfixedstring(dir)("packages/models/%s", name);
        createdir(dir);
        // skeletal formats name their default file after the model's last component
        formatfixedstring(file)("%s/%s", dir, c.file);
        // c.file + 1 is the extension with its dot: case 4, "m.smd", becomes bounds/m4/m4.smd.
        if(c.file[0] == 'm') formatstring(file, "%s/m%d%s", dir, i, c.file + 1);
        vector<uchar> bytes;
        if(c.seed)
        {
            formatfixedstring(seed)("%s/tests/fuzz/corpus/%s", BRIM_SOURCE_DIR, c.seed);
            readbytes(seed, bytes);
            ASSERT_GT(bytes.length(), 0) << seed;
        }
        else bytes.put((const uchar *)c.text, int(strlen(c.text)));
        writefile(file, bytes.getbuf(), bytes.length());

        // The list gets a single entry with no model yet, so getentboundingbox has to load the one
        // just written; attr2 = 0 is its index.
        mapmodels.setsize(0);
        copystring(mapmodels.add().name, name);
        mapmodels[0].m = NULL;
        extentity e;
        e.type = ET_MAPMODEL;
        e.o = vec(100, 200, 300);
        e.attr1 = short(45 * i);
        e.attr2 = 0;
        clearconsole();
        ivec o, r;
        ASSERT_TRUE(getentboundingbox(e, o, r)) << what;
        switch(c.expect)
        {
            case BOX_EMPTY:
                EXPECT_TRUE(mapmodels[0].m) << what;
                EXPECT_EQ(ivec(99, 199, 299), o) << what;
                EXPECT_EQ(ivec(2, 2, 2), r) << what;
                break;
            case BOX_REFUSED:
                // one line, and the entity is placed like any small one
                EXPECT_FALSE(mapmodels[0].m) << what;
                EXPECT_EQ(1, errorlines()) << what;
                EXPECT_EQ(ivec(e.o).add(-entselradius), o) << what;
                break;
            case BOX_HUGE:
                EXPECT_TRUE(mapmodels[0].m) << what;
                // each axis reaches far out on the side its vertices lie, and keeps the entity inside
                loopk(3)
                {
                    EXPECT_GT(r[k], 1000000) << what;
                    EXPECT_LE(o[k], int(e.o[k])) << what;
                    // Added as llong, because the sum could overflow an int when r is close to
                    // INT_MAX.
                    EXPECT_GE(llong(o[k]) + r[k], llong(e.o[k])) << what;
                }
                break;
        }
    }
    mapmodels.setsize(0);
}
