// Skeletal model reading in MB/s (the generated humanoid as md5 with an
// animation, smd and iqm), and posing in microseconds per pose: 64 instances of a 60-bone
// model at distinct times, with 3x4 matrices and with dual quaternions.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <string>
#include "engine.h"
#include "md5.h"
#include "smd.h"
#include "iqm.h"
#include "modelfiles.h"

namespace {

// Returns the file's bytes, or an empty string when loadfile gives NULL, so callers test for a
// missing and an empty file alike. The explicit length keeps zero bytes, which the binary iqm data
// needs.
std::string readall(const char *name)
{
    int len = 0;
    char *text = loadfile(name, &len);
    std::string s = text ? std::string(text, len) : std::string();
    delete[] text;
    return s;
}

// the humanoid's directory among the generated models
const char *humanoiddir()
{
    // Static because the returned pointer must outlive the call; each call rewrites the same
    // buffer.
    static fixedstring models;
    const char *root = generatedmodels();
    if(!root) return NULL;
    formatstring(models, "%s/packages/models/test/humanoid", root);
    return models;
}

void BM_LoadMd5Mesh(benchmark::State &state)
{
    formatfixedstring(file)("%s/humanoid.md5mesh", humanoiddir());
    std::string text = readall(file);
    if(text.empty()) { state.SkipWithError("no humanoid"); return; }
    for(auto _ : state)
    {
        // A new group for each pass, so every load starts from an empty one; building and
        // destroying it is part of the measured time.
        md5::md5meshgroup g;
        g.shareskeleton(NULL);
        benchmark::DoNotOptimize(loadmd5meshdata(g, text.data(), int(text.size()), "bench.md5mesh", 0.5f));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_LoadMd5Mesh);

void BM_LoadMd5Anim(benchmark::State &state)
{
    formatfixedstring(meshfile)("%s/humanoid.md5mesh", humanoiddir());
    formatfixedstring(animfile)("%s/dying.md5anim", humanoiddir());
    std::string mesh = readall(meshfile), anim = readall(animfile);
    if(mesh.empty() || anim.empty()) { state.SkipWithError("no humanoid"); return; }
    for(auto _ : state)
    {
        // The animation loader works on a group that already holds the mesh, so the mesh is read
        // first with the clock stopped. Only the animation's bytes count towards the throughput
        // below.
        state.PauseTiming();
        md5::md5meshgroup g;
        g.shareskeleton(NULL);
        loadmd5meshdata(g, mesh.data(), int(mesh.size()), "bench.md5mesh", 2);
        state.ResumeTiming();
        benchmark::DoNotOptimize(loadmd5animdata(g, anim.data(), int(anim.size()), "bench.md5anim"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * anim.size());
}
BENCHMARK(BM_LoadMd5Anim);

void BM_LoadSmd(benchmark::State &state)
{
    formatfixedstring(file)("%s/../humanoid_smd/humanoid_smd.smd", humanoiddir());
    std::string text = readall(file);
    if(text.empty()) { state.SkipWithError("no humanoid"); return; }
    for(auto _ : state)
    {
        smd::smdmeshgroup g;
        g.shareskeleton(NULL);
        benchmark::DoNotOptimize(loadsmdmeshdata(g, text.data(), int(text.size()), "bench.smd"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_LoadSmd);

void BM_LoadIqm(benchmark::State &state)
{
    formatfixedstring(file)("%s/../humanoid_iqm/humanoid_iqm.iqm", humanoiddir());
    std::string data = readall(file);
    if(data.empty()) { state.SkipWithError("no humanoid"); return; }
    for(auto _ : state)
    {
        iqm::iqmmeshgroup g;
        g.shareskeleton(NULL);
        benchmark::DoNotOptimize(loadiqmdata(g, (const uchar *)data.data(), int(data.size()), "bench.iqm", true, true));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(BM_LoadIqm);

// a 60-bone tree, every bone weighted, with 40 frames of turned bones
struct bigskel
{
    // Held by value and declared before part, so part is destroyed first and g after it.
    md5::md5meshgroup g;
    skelmodel::skelpart part;

    bigskel()
    {
        g.shareskeleton(NULL);
        skelmodel::skeleton &s = *g.skel;
        s.numbones = 60;
        s.bones = new skelmodel::skelbone[60];
        md5::md5mesh *m = new md5::md5mesh;
        m->group = &g;
        g.meshes.add(m);
        loopi(60)
        {
            skelmodel::skelbone &b = s.bones[i];
            // Bone 0 is the root; bones 1 to 3 hang from 0, 4 to 6 from 1, and bone 59 from 19. A
            // parent's index is always lower than its child's.
            b.parent = i ? (i - 1) / 3 : -1;
            b.bindpose = dualquat(quat(vec(0, 0, 1), 0.01f * i), vec(0.1f * i, 0, float(i)));
            b.invbindpose = b.bindpose;
            b.invbindpose.invert();
            skelmodel::blendcombo c;
            // Each bone gets its own combo, shared 0.7 to 0.3 with its parent; the root has no
            // parent and adds one weight only.
            c.addweight(0.7f, i);
            if(b.parent >= 0) c.addweight(0.3f, b.parent);
            c.finalize();
            m->addblendcombo(c);
        }
        // Needs the parent indices set in the loop above.
        s.linkchildren();
        g.sortblendcombos();
        s.addframes(40);
        // Fills 40 frames of 60 bones, 2,400 entries, each with a slightly larger turn and offset
        // than the one before, so no two are equal.
        loopi(40 * 60) s.frames[i] = dualquat(quat(vec(1, 0, 0), 0.001f * i), vec(0, 0.01f * i, 0));
        s.bones[5].pitchscale = 0.5f;
        s.optimize();
        part.meshes = &g;
    }
    // part points at a member of this same object, so it lets go of the pointer before the members
    // are destroyed.
    ~bigskel() { part.meshes = NULL; }
};

void BM_PoseInstances(benchmark::State &state)
{
    int saved = matskel;
    matskel = int(state.range(0));
    bigskel b;
    skelmodel::skeleton &s = *b.g.skel;
    for(auto _ : state)
    {
        // The new time also feeds the blend factor below, so the poses asked for differ from those
        // of the previous pass.
        lastmillis++;
        // 64 instances at distinct times: each pose is computed once a frame
        loopi(64)
        {
            animmodel::animstate as[3];
            loopk(3)
            {
                as[k].owner = &b.part;
                // Frame numbers wrap at 40: instance 39 blends frames 39 and 0, and instance 40
                // uses 0 and 1 again like instance 0. The two still differ, because i also enters
                // t, which is 0.2 larger for instance 40.
                as[k].cur.fr1 = i % 40;
                as[k].cur.fr2 = (i + 1) % 40;
                // At most (96 + 63) / 200 = 0.795, so the blend stays between the two frames.
                as[k].cur.t = (lastmillis % 97 + i) / 200.0f;
                // With prev equal to cur and interp at 1, no transition from another animation is
                // in play.
                as[k].prev = as[k].cur;
                as[k].interp = 1;
            }
            benchmark::DoNotOptimize(&s.checkskelcache(&b.part, as, 10, vec(0, -1, 0)));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
    // Reads matskel, so it has to come before the old value is put back.
    state.SetLabel(matskel ? "matrices" : "dual quaternions");
    s.clearposecache();
    matskel = saved;
}
BENCHMARK(BM_PoseInstances)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
