// Ragdolls and CPU skinning: moveragdoll in milliseconds per game frame of
// 16 ms for 8, 32 and 64 humanoid bodies dropped onto a flat floor, and CPU
// skinning in vertices per second on a 10,000-vertex group with 32 distinct
// poses, with 3x4 matrices and with dual quaternions.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include "engine.h"
#include "localplayer.h"
#include "md5.h"
#include "modelfiles.h"

namespace {

// Height of the floor's surface: flatfloor() fills the bottom layer with solid cubes of edge 64.
const int FLOOR = 64;

// Empties the world and fills its lowest layer with 16 by 16 cubes, covering 1024 units each way.
// allchanged() comes last, after all cubes have been edited.
void flatfloor()
{
    localplayer();
    emptymap(10, true, NULL, false);
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64)
    {
        ivec ro;
        int rsize;
        solidfaces(lookupcube(x, y, 0, 64, ro, rsize));
    }
    allchanged(false);
}

// Loaded once and shared by later calls. A failure leaves m NULL, so the next call tries again.
// The change of working directory lasts for the rest of the process.
animmodel *humanoid()
{
    static animmodel *m = NULL;
    if(m) return m;
    const char *root = generatedmodels();
    if(!root || chdir(root)) return NULL;
    m = (animmodel *)loadmodel("test/humanoid");
    return m;
}

// a body from the humanoid's first frame, placed at o
void drop(dynent &d, animmodel *m, const vec &o)
{
    skelmodel::skeleton *s = ((skelmodel::skelmeshgroup *)m->parts[0]->meshes)->skel;
    animmodel::animstate as[3];
    // Both frame numbers are 0, so the pose is the first frame with no blend between frames.
    loopi(3) { as[i].owner = m->parts[0]; as[i].cur.fr1 = as[i].cur.fr2 = 0; }
    skelmodel::skelcacheentry &sc = s->checkskelcache(m->parts[0], as, 0, vec(0, -1, 0));
    // The old ragdoll has to go before d.ragdoll is overwritten, because drop() is also called on
    // bodies that already have one.
    cleanragdoll(&d);
    d.pos = vec(o).add(vec(0, 0, 20));
    d.ragdoll = new ragdolldata(s->ragdoll, m->scale);
    // The pose is in model space; this matrix moves it to o in the world.
    glmatrixf mm;
    mm.identity();
    mm.translate(o);
    s->initragdoll(*d.ragdoll, sc, m->parts[0], &d, mm);
}

void BM_MoveRagdolls(benchmark::State &state)
{
    animmodel *m = humanoid();
    if(!m) { state.SkipWithError("no humanoid"); return; }
    flatfloor();
    int n = int(state.range(0));
    vector<dynent *> bodies;
    // bodies keep falling, bouncing and settling: each is dropped again once it has rested a while
    lastmillis = 1000;
    loopi(n)
    {
        dynent *d = new dynent;
        // Rows of eight, 110 apart: body 63 lands at x = y = 64 + 7 * 110 = 834, still above the
        // floor. The five starting heights keep the bodies from all landing at the same moment.
        drop(*d, m, vec(64 + (i % 8) * 110, 64 + (i / 8) * 110, FLOOR + 30 + (i % 5) * 10));
        bodies.add(d);
    }
    for(auto _ : state)
    {
        lastmillis += 16;
        curtime = 16;
        loopv(bodies)
        {
            moveragdoll(bodies[i]);
            ragdolldata *r = bodies[i]->ragdoll;
            // The new body starts above the spot where the old one came to rest. drop() replaces
            // the ragdoll, so r must not be used after this call.
            if(r->collidemillis && lastmillis > r->collidemillis) drop(*bodies[i], m, vec(r->center.x, r->center.y, FLOOR + 40));
        }
    }
    loopv(bodies) cleanragdoll(bodies[i]);
    bodies.deletecontents();
    curtime = 0;
}
BENCHMARK(BM_MoveRagdolls)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// a chain of 20 bones and 10,000 vertices, each on one to three neighbouring bones
struct skinninggroup
{
    skelmodel::skelmeshgroup g;
    skelmodel::skelcacheentry poses[32];

    // The steps depend on each other: bones and blend combos come first, then the skeleton is
    // optimized and the skinning mode set, then the buffers are built. The poses come last because
    // their arrays are sized by numposebones.
    skinninggroup(bool mats)
    {
        g.shareskeleton(NULL);
        skelmodel::skeleton &s = *g.skel;
        s.numbones = 20;
        s.bones = new skelmodel::skelbone[20];
        // Bone 0 gets parent -1, which makes it the root of the chain.
        loopi(20) s.bones[i].parent = i - 1;
        s.addframes(1);
        skelmodel::skelmesh *m = new skelmodel::skelmesh;
        m->group = &g;
        m->numverts = 10000;
        m->verts = new skelmodel::skelvert[m->numverts];
        loopi(m->numverts)
        {
            skelmodel::skelvert &v = m->verts[i];
            v.pos = vec(float(i % 100), float(i / 100), float(i % 7));
            v.norm = vec(0, 0, 1);
            v.u = v.v = 0;
            skelmodel::blendcombo c;
            // The first bone is at most 17, so b + k never passes bone 19. Vertex 8501 has n = 3
            // and b = 17, and so takes bones 17, 18 and 19 with weights 0.5, 0.3 and 0.2. Each row
            // of weights sums to 1.
            int n = 1 + i % 3, b = (i / 500) % 18;
            const float w[3][3] = { { 1, 0, 0 }, { 0.7f, 0.3f, 0 }, { 0.5f, 0.3f, 0.2f } };
            loopk(n) c.addweight(w[n - 1][k], b + k);
            c.finalize();
            v.blend = m->addblendcombo(c);
        }
        // Gives 3333 triangles over vertices 0 to 9998, with none shared; the last vertex is in no
        // triangle. The indices must fit in a ushort.
        m->numtris = m->numverts / 3;
        m->tris = new skelmodel::skeltri[m->numtris];
        loopi(m->numtris) loopk(3) m->tris[i].vert[k] = ushort(3 * i + k);
        g.meshes.add(m);
        g.sortblendcombos();
        s.optimize();
        s.gpuskinning = false;
        s.matrixskinning = mats;
        g.genvbo(true, false, g.vbocache[0]);
        loopi(32)
        {
            poses[i].dqposes = new dualquat[s.numposebones];
            poses[i].matposes = new matrix3x4[s.numposebones];
            loopj(s.numposebones)
            {
                // The angle grows by 0.01 per bone and 0.2 per pose: pose 2, bone 5 gets 0.45.
                // Matrices and dual quaternions are made from the same d, so both runs skin the
                // same poses.
                dualquat d(quat(vec(0, 0, 1), (i * 20 + j) * 0.01f), vec(float(j), float(i), 0));
                poses[i].dqposes[j] = d;
                poses[i].matposes[j] = matrix3x4(d);
            }
        }
    }
    ~skinninggroup() { loopi(32) poses[i].reset(); }
};

void BM_CpuSkinning(benchmark::State &state)
{
    skinninggroup sg(state.range(0) != 0);
    skelmodel::skelmeshgroup &g = sg.g;
    int pose = 0;
    for(auto _ : state)
    {
        skelmodel::skelcacheentry &sc = sg.poses[pose];
        // Moving to the next of the 32 poses means no iteration repeats the pose before it.
        pose = (pose + 1) % 32;
        // The blended bones must be ready first, since cpuskin() reads them from the same blend
        // cache.
        if(g.numblendslots) g.blendbones(sc, g.blendcache[0]);
        g.cpuskin(sc, &g.blendcache[0], g.vbocache[0].vertdata);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * g.numvbverts);
    state.SetLabel(state.range(0) ? "matrices" : "dual quaternions");
}
BENCHMARK(BM_CpuSkinning)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}
