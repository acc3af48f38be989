// Skeletal models on screen: the generated humanoid skinned in the vertex
// shader and on the CPU draws alike on every path and form, covering where
// the test itself skins its vertices; the vertex and pose caches count their
// work; a changed skinning mode rebuilds the layout; a body made while drawing.
#include "glwindow.h"
#include "modelview.h"
#include "md5.h"
#include "../unit/assimptools.h"
#include "../imagetools.h"
#include <math.h>
#include <string>

namespace {

const vec humanat(100, 100, 40);
const float humanyaw = 20;

skelmodel::skelmeshgroup *humanoidgroup(model *m) { return (skelmodel::skelmeshgroup *)((animmodel *)m)->parts[0]->meshes; }

struct skinsettings
{
    int gpu, mat;
    skinsettings() : gpu(gpuskel), mat(matskel) {}
    ~skinsettings() { gpuskel = gpu; matskel = mat; }
};

void drawhumanoid(frame &f, int basetime = 0, int flags = 0)
{
    view v(vec(100, 78, 48), vec(100, 100, 47));
    clearscreen(0, 1, 0);
    rendermodel(NULL, "test/humanoid", ANIM_FORWARD | ANIMF_LOOP | flags, humanat, humanyaw, 0, 0, NULL, NULL, basetime);
    readframe(f);
}

int differing(const frame &a, const frame &b)
{
    int n = 0;
    loop(y, TESTH) loop(x, TESTW)
    {
        const uchar *p = a.at(x, y), *q = b.at(x, y);
        if(abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 48) n++;
    }
    return n;
}

bool clear(const uchar *p) { return p[0] < 8 && p[1] > 247 && p[2] < 8; }

// world positions of the humanoid's vertices skinned here from the pose the draw used: weighted sums of bone matrices
void skinnedhere(model *m, vector<vec> &out)
{
    animmodel *am = (animmodel *)m;
    skelmodel::skelmeshgroup &g = *humanoidgroup(m);
    skelmodel::skeleton &s = *g.skel;
    const skelmodel::skelcacheentry &sc = s.posecache[0];
    float c = cosf(humanyaw * RAD), sn = sinf(humanyaw * RAD);
    loopv(g.meshes)
    {
        skelmodel::skelmesh &mesh = *(skelmodel::skelmesh *)g.meshes[i];
        loopj(mesh.numverts)
        {
            const skelmodel::skelvert &v = mesh.verts[j];
            const skelmodel::blendcombo &bc = g.blendcombos[v.blend];
            vec p(0, 0, 0);
            loopk(4) if(bc.weights[k])
            {
                int slot = s.bones[bc.bones[k]].poseslot;
                matrix3x4 t = sc.matposes ? sc.matposes[slot] : matrix3x4(sc.dqposes[slot]);
                p.add(t.transform(v.pos).mul(bc.weights[k]));
            }
            p.add(am->parts[0]->translate).mul(am->scale);
            out.add(vec(p.x * c - p.y * sn, p.x * sn + p.y * c, p.z).add(humanat));
        }
    }
}

// the humanoid on the fixed-function path
model *fixedhumanoid()
{
    userenderpath(-1, 0);
    return loadmodel("test/humanoid");
}

// when on, a driver without uniform buffers for as long as it lives
struct nouniformbuffers
{
    bool had;
    int used;
    explicit nouniformbuffers(bool on) : had(hasUBO), used(useubo) { if(on) { hasUBO = false; useubo = 0; } }
    ~nouniformbuffers() { hasUBO = had; useubo = used; }
};

// the uniform buffer bound for the skinning block holds the pose's transforms at the block's start
void expectposeinblock(model *m)
{
    skelmodel::skelmeshgroup &g = *humanoidgroup(m);
    skelmodel::skeleton &s = *g.skel;
    GLint bound = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &bound);
    ASSERT_NE(0, bound);
    // a pose's own buffer, or a blend entry's, which starts with its pose's transforms
    const skelmodel::skelcacheentry *sc = NULL;
    loopv(s.posecache) if(s.posecache[i].blockbuf == uint(bound)) sc = &s.posecache[i];
    loopi(skelmodel::skelmeshgroup::MAXBLENDCACHE) if(g.blendcache[i].blockbuf == uint(bound) && s.posecache.inrange(g.blendcache[i].posesource)) sc = &s.posecache[g.blendcache[i].posesource];
    ASSERT_TRUE(sc) << "the bound buffer is no pose's";
    int floats = s.numskinbones * (s.matrixskinning ? 12 : 8);
    const float *want = s.matrixskinning ? &sc->matposes[0].a.x : &sc->dqposes[0].real.x;
    vector<float> got;
    got.pad(floats);
    glBindBuffer_(GL_UNIFORM_BUFFER, bound);
    glGetBufferSubData_(GL_UNIFORM_BUFFER, 0, floats * sizeof(float), got.getbuf());
    glBindBuffer_(GL_UNIFORM_BUFFER, 0);
    int wrong = 0;
    loopi(floats) if(got.getbuf()[i] != want[i]) wrong++;
    EXPECT_EQ(0, wrong);
}

bool anyblockbuffer(model *m)
{
    skelmodel::skeleton &s = *humanoidgroup(m)->skel;
    loopv(s.posecache) if(s.posecache[i].blockbuf) return true;
    loopi(skelmodel::skelmeshgroup::MAXBLENDCACHE) if(humanoidgroup(m)->blendcache[i].blockbuf) return true;
    return false;
}

} // namespace

TEST(SkelRenderGL, GpuAndCpuSkinningDrawAlikeAndCoverTheSkinnedVertices)
{
    REQUIRE_GL();
    pathrestore restore;
    skinsettings keep;
    // GLSL with the transforms in a uniform block and, as without uniform buffers, in a plain uniform array
    struct Case { int shaders, glsl; bool block; };
    const Case cases[] = { { 1, 1, true }, { 1, 1, false }, { 1, 0, false }, { -1, 0, false } };
    for(const Case &c : cases)
    {
        if(c.block && !hasUBO) { ADD_FAILURE() << "Mesa offers uniform buffers"; continue; }
        nouniformbuffers plain(c.glsl && !c.block);
        dbgshader = 1;
        testing::internal::CaptureStdout();
        userenderpath(c.shaders, c.glsl);
        std::string out = testing::internal::GetCapturedStdout();
        dbgshader = 0;
        SCOPED_TRACE(testing::Message() << "path " << renderpath << (c.block ? " block" : ""));
        EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
        model *m = loadmodel("test/humanoid");
        ASSERT_TRUE(m);
        m->setfullbright(1);
        for(int mat = 0; mat < 2; mat++)
        {
            matskel = mat;
            frame cpu, gpu;
            lastmillis = 2345;
            gpuskel = 0;
            drawhumanoid(cpu);
            EXPECT_FALSE(humanoidgroup(m)->skel->gpuskinning);
            // the silhouette covers every vertex skinned here that faces the camera's side
            vector<vec> verts;
            skinnedhere(m, verts);
            view v(vec(100, 78, 48), vec(100, 100, 47));
            int covered = 0, seen = 0;
            loopv(verts)
            {
                vec2 s = v.project(verts[i]);
                int x = int(s.x), y = int(s.y);
                if(x < 2 || y < 2 || x >= TESTW - 2 || y >= TESTH - 2) continue;
                seen++;
                bool hit = false;
                for(int dy = -2; dy <= 2 && !hit; dy++) for(int dx = -2; dx <= 2 && !hit; dx++) if(!clear(cpu.at(x + dx, y + dy))) hit = true;
                if(hit) covered++;
            }
            EXPECT_GT(seen, 200);
            EXPECT_EQ(seen, covered);
            gpuskel = 1;
            int uploads = skelmodel::boneuploads;
            drawhumanoid(gpu);
            if(renderpath != RENDERPATH_FIXEDFUNCTION)
            {
                EXPECT_TRUE(humanoidgroup(m)->skel->gpuskinning);
                if(c.glsl) { EXPECT_LT(uploads, skelmodel::boneuploads); }
            }
            if(c.block) expectposeinblock(m);
            else { EXPECT_FALSE(anyblockbuffer(m)); }
            int drawn = 0;
            loopi(TESTW * TESTH) if(!clear(&cpu.pixels[3 * i])) drawn++;
            EXPECT_GT(drawn, 1500);
            EXPECT_LT(differing(cpu, gpu), drawn / 50) << "matskel " << mat;
            EXPECT_EQ(GL_NO_ERROR, glGetError());
        }
        m->setfullbright(0);
    }
}

// The untextured pass draws the pose, not the bind pose, when skinned in the vertex shader;
// the shadow-map caster offers the same skinning rows.
TEST(SkelRenderGL, DepthOnlyPassesDrawTheSamePoseSkinnedEitherWay)
{
    REQUIRE_GL();
    pathrestore restore;
    skinsettings keep;
    for(int glsl = 0; glsl < 2; glsl++)
    {
        userenderpath(1, glsl);
        SCOPED_TRACE(testing::Message() << "path " << renderpath);
        ASSERT_TRUE(loadmodel("test/humanoid"));
        for(int mat = 0; mat < 2; mat++)
        {
            matskel = mat;
            frame cpu, gpu, walk;
            lastmillis = 2345;
            gpuskel = 0;
            drawhumanoid(cpu, 0, ANIMF_NOSKIN);
            gpuskel = 1;
            drawhumanoid(gpu, 0, ANIMF_NOSKIN);
            EXPECT_TRUE(humanoidgroup(loadmodel("test/humanoid"))->skel->gpuskinning);
            // another moment of the walk looks different, so agreeing means the same pose
            lastmillis = 2345 + 250;
            drawhumanoid(walk, 0, ANIMF_NOSKIN);
            int drawn = 0;
            loopi(TESTW * TESTH) if(!clear(&cpu.pixels[3 * i])) drawn++;
            EXPECT_GT(drawn, 1500);
            EXPECT_LT(differing(cpu, gpu), drawn / 50) << "matskel " << mat;
            EXPECT_GT(differing(cpu, walk), drawn / 10);
            EXPECT_EQ(GL_NO_ERROR, glGetError());
        }
        // matrices and dual quaternions with 1 to 4 weights, the glare rows with the unskinned one first
        const int sizes[4] = { 4, 4, 5, 4 };
        for(const char *name : { "shadowmapcaster", "notexturemodel" })
        {
            Shader *s = lookupshaderbyname(name);
            ASSERT_TRUE(s) << name;
            loopi(4) EXPECT_EQ(sizes[i], s->rows[i].length()) << name << " row " << i;
        }
    }
}

TEST(SkelRenderGL, CpuSkinningSkinsEachPoseOncePerFrame)
{
    REQUIRE_GL();
    pathrestore restore;
    skinsettings keep;
    userenderpath(-1, 0);
    gpuskel = 0;
    model *m = loadmodel("test/humanoid");
    ASSERT_TRUE(m);
    skelmodel::skelmeshgroup &g = *humanoidgroup(m);
    view v(vec(100, 78, 48), vec(100, 100, 47));
    // a pose drawn again in the next frame is not skinned again
    lastmillis = 10000;
    int before = skelmodel::cpuskinnings, base = lastmillis - 300;
    rendermodel(NULL, "test/humanoid", ANIM_MAPMODEL | ANIMF_LOOP, humanat, 0, 0, 0, NULL, NULL, base);
    EXPECT_EQ(1, skelmodel::cpuskinnings - before);
    lastmillis++;
    rendermodel(NULL, "test/humanoid", ANIM_MAPMODEL | ANIMF_LOOP, humanat, 0, 0, 0, NULL, NULL, base + 1);
    EXPECT_EQ(1, skelmodel::cpuskinnings - before);
    // 17 distinct poses in one frame: 17 skinnings, the 17th in the last entry
    lastmillis++;
    before = skelmodel::cpuskinnings;
    loopi(17) rendermodel(NULL, "test/humanoid", ANIM_FORWARD | ANIMF_LOOP, humanat, 0, 0, 0, NULL, NULL, lastmillis - 1 - i * 23);
    EXPECT_EQ(17, skelmodel::cpuskinnings - before);
    int last = g.vbocache[skelmodel::skelmeshgroup::MAXVBOCACHE - 1].posesource;
    EXPECT_EQ(16, last);
    EXPECT_EQ(lastmillis, g.vbocache[skelmodel::skelmeshgroup::MAXVBOCACHE - 1].millis);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST(SkelRenderGL, ChangingTheSkinningModeRebuildsTheLayoutOnce)
{
    REQUIRE_GL();
    pathrestore restore;
    skinsettings keep;
    userenderpath(1, 1);
    model *m = loadmodel("test/humanoid");
    ASSERT_TRUE(m);
    skelmodel::skelmeshgroup &g = *humanoidgroup(m);
    frame f;
    gpuskel = 1;
    matskel = 1;
    lastmillis = 20000;
    drawhumanoid(f);
    EXPECT_EQ(40, g.vertsize);
    EXPECT_TRUE(g.skel->matrixskinning);
    gpuskel = 0;
    lastmillis++;
    drawhumanoid(f);
    EXPECT_EQ(32, g.vertsize);
    EXPECT_FALSE(g.skel->gpuskinning);
    matskel = 0;
    lastmillis++;
    drawhumanoid(f);
    EXPECT_FALSE(g.skel->matrixskinning);
    EXPECT_EQ(1, g.skel->posecache.length());
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST(SkelRenderGL, DrawingWithTheRagdollFlagMakesTheBody)
{
    REQUIRE_GL();
    pathrestore restore;
    model *m = fixedhumanoid();
    ASSERT_TRUE(m);
    dynent d;
    d.pos = vec(humanat).add(vec(0, 0, 14));
    view v(vec(100, 78, 48), vec(100, 100, 47));
    lastmillis = 30000;
    rendermodel(NULL, "test/humanoid", ANIM_DYING | ANIMF_RAGDOLL, humanat, humanyaw, 0, 0, &d);
    ASSERT_TRUE(d.ragdoll);
    // the body stands where the model was drawn
    vec center;
    float radius;
    ASSERT_TRUE(ragdollbounds(&d, center, radius));
    EXPECT_LT(vec(center.x, center.y, 0).dist(vec(humanat.x, humanat.y, 0)), 4);
    EXPECT_GT(center.z, humanat.z);
    cleanragdoll(&d);
}

namespace {

// assimp's reading of the humanoid's mesh with one of its animations beside it, as assimp wants it
bool dumpanim(const char *anim, assimptools::assimpdump &dump)
{
    char dir[] = "/tmp/brimtagXXXXXX";
    if(!mkdtemp(dir)) return false;
    const char *models = BRIM_SOURCE_DIR "/packages/models/test/humanoid";
    formatfixedstring(mesh)("%s/a.md5mesh", dir);
    formatfixedstring(out)("%s/a.assxml", dir);
    bool ok = runcmd("cp '%s/humanoid.md5mesh' '%s' && cp '%s/%s.md5anim' '%s/a.md5anim'", models, mesh, models, anim, dir) && dump.read(mesh, out);
    runcmd("rm -rf '%s'", dir);
    return ok;
}

bool below(const assimptools::assimpdump &d, int n, int top)
{
    for(; n >= 0; n = d.nodes[n].parent) if(n == top) return true;
    return false;
}

} // namespace

// The hand as assimp poses it from the same files, in the frame the draw shows.
TEST(SkelRenderGL, WeaponTagSitsAtTheHandAssimpPoses)
{
    REQUIRE_GL();
    pathrestore restore;
    model *m = fixedhumanoid();
    ASSERT_TRUE(m);
    animmodel *am = (animmodel *)m;
    assimptools::assimpdump walk, idle;
    ASSERT_TRUE(dumpanim("forward", walk));
    ASSERT_TRUE(dumpanim("idle", idle));
    int root = walk.find("&lt;MD5_Root&gt;"), hand = walk.find("hand_r"), spine = walk.find("spine");
    ASSERT_GE(root, 0);
    ASSERT_GE(hand, 0);
    ASSERT_GE(spine, 0);
    // 300 ms into the walk at 100 ms a frame: frame 3 itself, nothing blended in
    const int walkframe = 3;
    lastmillis = 40000;
    vec tagpos(0, 0, 0);
    modelattach a[2] = { modelattach("tag_weapon", &tagpos), modelattach() };
    rendermodel(NULL, "test/humanoid", ANIM_FORWARD | ANIMF_LOOP, humanat, humanyaw, 0, 0, NULL, a, lastmillis - walkframe * 100);
    // the walk moves the spine and what hangs from it; the rest has no walk and shows the first
    // frame loaded, the idle's first; composed from the hand up, the root node taken off and y
    // mirrored as the reader does
    assimptools::dmat t = assimptools::dmat::identity();
    for(int n = hand; n >= 0; n = walk.nodes[n].parent)
        t = (below(walk, n, spine) ? walk.local(n, walkframe) : idle.local(n, 0)) * t;
    t = (walk.nodes[root].local.inverse() * t).mirrored();
    vec p = vec(t.m[0][3], t.m[1][3], t.m[2][3]).add(am->parts[0]->translate).mul(am->scale);
    float c = cosf(humanyaw * RAD), sn = sinf(humanyaw * RAD);
    vec want = vec(p.x * c - p.y * sn, p.x * sn + p.y * c, p.z).add(humanat);
    EXPECT_LT(tagpos.dist(want), 0.01f) << tagpos.x << " " << tagpos.y << " " << tagpos.z << " want " << want.x << " " << want.y << " " << want.z;
    // the walk has moved the hand since its first frame, so the frame matters
    assimptools::dmat first = (walk.nodes[root].local.inverse() * walk.global(hand, 0)).mirrored(), now = (walk.nodes[root].local.inverse() * walk.global(hand, walkframe)).mirrored();
    EXPECT_GT(fabs(first.m[0][3] - now.m[0][3]) + fabs(first.m[1][3] - now.m[1][3]) + fabs(first.m[2][3] - now.m[2][3]), 0.5);
}
