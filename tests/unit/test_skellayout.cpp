// Skeletal vertex layouts without buffer objects: weight bytes, the weights
// the vertex shader blends, static welding against a brute-force count, the
// CPU layout and its skinning against sums worked out here, the skinning
// variant per pass and weight count, and cleanup.
#include "modeltest.h"
#include "octatest.h"
#include "md5.h"
#include <cmath>

namespace {

typedef skelmodel::skelmeshgroup group;
typedef skelmodel::skelmesh mesh;

// a group on a private skeleton of flat bones, with one mesh per call of addmesh
struct handgroup
{
    group *g;

    // With numframes 0 the skeleton gets no animation frames, which is how the tests below ask for
    // a static layout.
    handgroup(int numbones, int numframes)
    {
        g = new group;
        g->shareskeleton(NULL);
        skelmodel::skeleton &s = *g->skel;
        s.numbones = numbones;
        s.bones = new skelmodel::skelbone[numbones];
        if(numframes) s.addframes(numframes);
    }
    ~handgroup() { delete g; }

    // vertex i uses combination first + i, or the last one
    mesh &addmesh(int numverts, int first, bool bump)
    {
        mesh *m = new mesh;
        m->group = g;
        m->numverts = numverts;
        m->verts = new skelmodel::skelvert[numverts];
        if(bump) m->bumpverts = new skelmodel::skeltangent[numverts];
        loopi(numverts)
        {
            skelmodel::skelvert &v = m->verts[i];
            // x is the vertex number, so no two vertices of a mesh are equal unless a test
            // overwrites them.
            v.pos = vec(float(i), float(i % 7), float(i % 3));
            v.norm = vec(0, 0, 1);
            v.u = i * 0.25f;
            v.v = 1 - i * 0.125f;
            // Combinations must be added before meshes: with an empty list this would give -1, and
            // the weight count below would index with it.
            v.blend = min(first + i, g->blendcombos.length() - 1);
            v.poseslot = -1;
            if(bump) { m->bumpverts[i].tangent = vec(1, 0, 0); m->bumpverts[i].bitangentsign = i & 1 ? -1 : 1; }
        }
        m->numtris = numverts / 3;
        m->tris = new skelmodel::skeltri[max(m->numtris, 1)];
        // Triangles take consecutive corners, so triangle 1 uses vertices 3, 4 and 5; a remainder
        // of one or two vertices belongs to no triangle.
        loopi(m->numtris) loopk(3) m->tris[i].vert[k] = ushort(3 * i + k);
        // Keeps the largest number of weights used by a vertex of this mesh, which the choice of
        // shader variant later reads.
        loopi(numverts) m->maxweightcount = max(m->maxweightcount, g->blendcombos[m->verts[i].blend].size());
        g->meshes.add(m);
        return *m;
    }

    // Appends a combination of n bones and counts it under its size. At least one weight must be
    // nonzero, since the counter index is size minus one, and the entries past n are left as the
    // constructor made them.
    void addcombo(int n, const int *bones, const float *weights)
    {
        skelmodel::blendcombo &c = g->blendcombos.add();
        loopk(n) { c.bones[k] = uchar(bones[k]); c.weights[k] = weights[k]; }
        c.blendslot = g->blendcombos.length() - 1;
        g->sizecounts[c.size() - 1]++;
    }
};

// Copies the bytes instead of casting the pointer, so the offset needs no alignment.
float floatat(const uchar *p) { float f; memcpy(&f, p, 4); return f; }

// Saves the render settings and puts them back in the destructor, so they are also restored when a
// failed ASSERT leaves a test early.
struct RenderState
{
    int saved[6];
    RenderState() { int s[6] = { renderpath, maxvsuniforms, maxvpenvparams, reservevpparams, matskel, int(glaring) }; memcpy(saved, s, sizeof(s)); }
    ~RenderState()
    {
        renderpath = saved[0]; maxvsuniforms = saved[1]; maxvpenvparams = saved[2]; reservevpparams = saved[3]; matskel = saved[4]; glaring = saved[5] != 0;
    }
};

} // namespace

TEST(SkelLayout, WeightBytesSumTo255)
{
    struct Case { float w[4]; uchar want[4]; };
    // Weights are scaled by 255 and truncated, and what is missing is handed out one by one from
    // the front. 0.334, 0.333, 0.333 give 85, 84, 84, two short of 255, so the first two become 86
    // and 85.
    const Case cases[] = {
        { { 0.5f, 0.3f, 0.2f, 0 }, { 128, 76, 51, 0 } },
        { { 0.334f, 0.333f, 0.333f, 0 }, { 86, 85, 84, 0 } },
        { { 0.25f, 0.25f, 0.25f, 0.25f }, { 64, 64, 64, 63 } },
        { { 1, 0, 0, 0 }, { 255, 0, 0, 0 } },
    };
    for(const Case &c : cases)
    {
        skelmodel::blendcombo b;
        loopk(4) b.weights[k] = c.w[k];
        uchar out[4];
        b.quantiseweights(out);
        loopk(4) EXPECT_EQ(c.want[k], out[k]) << c.w[0] << " " << k;
    }
    // any normalised list: the bytes sum to 255 and stay within a step of the truncated weight
    testrng rng(7);
    loopi(2000)
    {
        float w[4], sum = 0;
        int n = 1 + rng.below(4);
        // Unused weights stay zero and used ones are at least 1, so the sum is never zero when it
        // divides below.
        loopk(4) { w[k] = k < n ? float(1 + rng.below(1000)) : 0; sum += w[k]; }
        skelmodel::blendcombo b;
        loopk(4) b.weights[k] = w[k] / sum;
        uchar out[4];
        b.quantiseweights(out);
        int total = 0;
        loopk(4)
        {
            total += out[k];
            // One step either way is the most that handing out the remainder may change a byte.
            EXPECT_LE(abs(int(out[k]) - int(b.weights[k] * 255)), 1);
        }
        EXPECT_EQ(255, total);
    }
}

TEST(SkelLayout, ShaderBlendsTheFewestWeightsTheSpareParametersAllow)
{
    RenderState keep;
    renderpath = RENDERPATH_GLSL;
    maxvsuniforms = 1024;
    reservevpparams = 16;
    handgroup h(30, 1);
    const float w4[4] = { 0.4f, 0.3f, 0.2f, 0.1f }, w3[3] = { 0.5f, 0.3f, 0.2f }, w2[2] = { 0.75f, 0.25f }, w1[1] = { 1 };
    // Combinations per size: 10 with four weights, 40 with three, 120 with two and 300 with one,
    // 470 in all, each with its own vertex.
    const int counts[4] = { 10, 40, 120, 300 }, sizes[4] = { 4, 3, 2, 1 };
    const float *ws[4] = { w4, w3, w2, w1 };
    int total = 0;
    // sorted as the readers leave them: more weights first
    loopi(4) loopj(counts[i])
    {
        int bones[4];
        // Offsets of 0, 7, 14 and 21 modulo 30 keep the four bones of a combination distinct, and
        // j running past 30 brings in all bones, hence 30 skin bones after optimize.
        loopk(4) bones[k] = (j + 7 * k) % 30;
        h.addcombo(sizes[i], bones, ws[i]);
        total++;
    }
    h.addmesh(total, 0, false);
    skelmodel::skeleton &s = *h.g->skel;
    s.optimize();
    ASSERT_EQ(30, s.numskinbones);
    s.gpuskinning = s.matrixskinning = true;
    h.g->genvbo(true, false, h.g->vbocache[0]);
    // 82 matrix slots less 30 skin bones leave 52: enough for the 10 four-weight and 40 three-weight combinations only
    EXPECT_EQ(2, h.g->gpuweights);
    EXPECT_EQ(50, h.g->numblendslots);
    // 12 bytes of position, 8 of texture coordinates, 12 of normal, then 4 weight bytes at 32 and
    // 4 index bytes at 36.
    EXPECT_EQ(40, h.g->vertsize);
    // Blended transforms take the slots after the 30 skin bones, 30 to 79 in list order; the
    // combinations left to the shader have none.
    loopv(h.g->blendcombos) EXPECT_EQ(i < 50 ? 30 + i : -1, h.g->blendcombos[i].blendslot) << i;
    const uchar *data = h.g->vbocache[0].vertdata;
    ASSERT_TRUE(data);
    loopi(total)
    {
        const uchar *r = &data[i * 40];
        const skelmodel::blendcombo &c = h.g->blendcombos[i];
        if(i < 50)
        {
            // a blended transform: all weight on its slot, addressed by its first parameter
            EXPECT_EQ(255, r[32]);
            // The first combination gives 3 * 30 = 90 and the last 3 * 79 = 237, which still fits
            // the byte that holds it.
            loopk(4) EXPECT_EQ(3 * (30 + i), r[36 + k]) << i;
        }
        else
        {
            uchar q[4];
            c.quantiseweights(q);
            // These vertices are blended by the shader, so they carry their own weights and the
            // first parameter of each bone's slot.
            loopk(4) { EXPECT_EQ(q[k], r[32 + k]); EXPECT_EQ(3 * c.boneslots[k], r[36 + k]) << i; }
        }
        EXPECT_EQ(h.g->meshes.length() ? ((mesh *)h.g->meshes[0])->verts[i].pos.x : 0, floatat(r));
    }
    // dual quaternions take two parameters: 123 - 30 = 93 spare slots hold all 50, and 120 more would not
    h.g->cleanup();
    s.matrixskinning = false;
    h.g->genvbo(true, false, h.g->vbocache[0]);
    EXPECT_EQ(2, h.g->gpuweights);
    // Combination 50 is the first one with two weights, so it addresses a bone directly, while
    // combination 0 points at the first slot after the 30 bones.
    EXPECT_EQ(2 * h.g->blendcombos[50].boneslots[0], h.g->vbocache[0].vertdata[50 * 40 + 36]);
    EXPECT_EQ(2 * 30, h.g->vbocache[0].vertdata[36]);
    // a tight budget makes the shader blend all four
    h.g->cleanup();
    // Leaves room for 35 matrices, 5 beyond the skin bones. That is fewer than the 10 combinations
    // of four weights, so not even the largest size can be blended ahead.
    maxvsuniforms = 16 + 10 + 3 * 35;
    s.matrixskinning = true;
    h.g->genvbo(true, true, h.g->vbocache[0]);
    EXPECT_EQ(4, h.g->gpuweights);
    EXPECT_EQ(0, h.g->numblendslots);
    // The 40 bytes from before plus 16 for the tangent and its sign.
    EXPECT_EQ(56, h.g->vertsize);
}

TEST(SkelLayout, StaticVerticesWeldLikeABruteForceCount)
{
    testrng rng(99);
    // Tries the three layouts, plain, with normals and with tangents, each for meshes with and
    // without tangent data.
    for(int bumped = 0; bumped < 2; bumped++) for(int layout = 0; layout < 3; layout++)
    {
        bool normals = layout > 0, tangents = layout > 1;
        handgroup h(1, 0);
        const float one[1] = { 1 };
        const int bone[1] = { 0 };
        loopi(2) h.addcombo(1, bone, one);
        // two meshes of vertices drawn from a small set, so that many repeat, across meshes too
        loopi(2)
        {
            mesh &m = h.addmesh(90, 0, bumped != 0);
            loopj(m.numverts)
            {
                skelmodel::skelvert &v = m.verts[j];
                v.blend = 0;
                // Zero comes with either sign, so a weld that compared bytes would keep too many
                // vertices.
                v.pos = vec(float(rng.below(2)), float(rng.below(2)), rng.below(2) ? 0.0f : -0.0f);
                v.u = float(rng.below(2));
                v.v = 0;
                v.norm = vec(0, 0, float(rng.below(2)));
                if(m.bumpverts) m.bumpverts[j].tangent = vec(float(rng.below(2)), 0, 0);
            }
        }
        h.g->genvbo(normals, tangents, h.g->vbocache[0]);
        EXPECT_EQ(0, h.g->gpuweights);
        // 20 bytes hold position and texture coordinates, normals add 12, and tangent with sign
        // adds 16.
        EXPECT_EQ(tangents ? 48 : (normals ? 32 : 20), h.g->vertsize);
        // distinct records among the corners, counted here (0 and -0 are one value)
        struct key { float f[9]; };
        vector<key> seen;
        loopv(h.g->meshes)
        {
            mesh &m = *(mesh *)h.g->meshes[i];
            loopj(m.numtris) loopk(3)
            {
                int vi = m.tris[j].vert[k];
                const skelmodel::skelvert &v = m.verts[vi];
                // Attributes that are not in the layout are entered as 0, so corners that differ
                // only in those count as one.
                key c = { { v.pos.x, v.pos.y, v.pos.z, v.u, v.v, normals ? v.norm.z : 0, tangents && m.bumpverts ? m.bumpverts[vi].tangent.x : 0,
                            tangents && m.bumpverts ? m.bumpverts[vi].bitangentsign : 0, 0 } };
                bool found = false;
                // Compares as floats and not as bytes, which is what makes 0 and -0 equal here.
                loopvj(seen) { bool same = true; loopl(9) if(seen[j].f[l] != c.f[l]) same = false; if(same) { found = true; break; } }
                if(!found) seen.add(c);
            }
        }
        EXPECT_EQ(seen.length(), h.g->numvbverts) << bumped << layout;
        // the second mesh reuses vertices of the first, so its range starts below its own first vertex
        mesh &second = *(mesh *)h.g->meshes[1];
        EXPECT_LT(int(second.minvert), second.firstvert);
        EXPECT_EQ(h.g->numvbverts - 1, int(second.maxvert));
        // The first mesh has 90 vertices, so 30 triangles and 90 indices; welding reduces the
        // vertices, not the indices.
        EXPECT_EQ(90, second.firstindex);
        EXPECT_EQ(90, second.numindices);
        // every index points at a record equal to its corner
        loopv(h.g->meshes)
        {
            mesh &m = *(mesh *)h.g->meshes[i];
            loopj(m.numindices)
            {
                int idx = h.g->indices[m.firstindex + j];
                const skelmodel::skelvert &v = m.verts[m.tris[j / 3].vert[j % 3]];
                const uchar *r = &h.g->vbocache[0].vertdata[idx * h.g->vertsize];
                EXPECT_EQ(v.pos.x, floatat(r));
                EXPECT_EQ(v.u, floatat(r + 12));
                // z of the normal follows 12 bytes of position, 8 of texture coordinates and 8 for
                // its own x and y.
                if(normals) { EXPECT_EQ(v.norm.z, floatat(r + 28)); }
            }
        }
    }
}

TEST(SkelLayout, SameCornerWithAnotherTangentStaysApartOnlyWithTangents)
{
    for(int tangents = 0; tangents < 2; tangents++)
    {
        handgroup h(1, 0);
        const float one[1] = { 1 };
        const int bone[1] = { 0 };
        loopi(6) h.addcombo(1, bone, one);
        mesh &m = h.addmesh(6, 0, true);
        // Vertices i and i + 3 agree in everything but the tangent, so 6 corners weld to 3 records
        // without tangents and stay 6 with them.
        loopi(6) { m.verts[i].pos = vec(float(i % 3), 0, 0); m.verts[i].u = m.verts[i].v = 0; m.bumpverts[i].tangent = vec(0, float(i / 3), 1); }
        h.g->genvbo(true, tangents != 0, h.g->vbocache[0]);
        EXPECT_EQ(tangents ? 6 : 3, h.g->numvbverts);
    }
}

TEST(SkelLayout, CpuLayoutLeavesPositionsToSkinning)
{
    handgroup h(3, 2);
    const int b01[2] = { 0, 1 }, b2[1] = { 2 };
    const float w2[2] = { 0.6f, 0.4f }, w1[1] = { 1 };
    h.addcombo(2, b01, w2);
    h.addcombo(1, b2, w1);
    mesh &m = h.addmesh(2, 0, true);
    m.bumpverts[1].bitangentsign = -1;
    skelmodel::skeleton &s = *h.g->skel;
    s.optimize();
    s.gpuskinning = false;
    for(int tangents = 0; tangents < 2; tangents++)
    {
        // Drops the layout of the previous round, so that genvbo builds one with the other vertex
        // size.
        h.g->cleanup();
        h.g->genvbo(true, tangents != 0, h.g->vbocache[0]);
        EXPECT_EQ(1, h.g->gpuweights);
        EXPECT_EQ(tangents ? 48 : 32, h.g->vertsize);
        // a combination of two weights gets the slot after the posed bones; one weight uses its bone's slot
        EXPECT_EQ(s.numposebones, h.g->blendcombos[0].blendslot);
        EXPECT_EQ(-1, h.g->blendcombos[1].blendslot);
        EXPECT_EQ(s.numposebones, m.verts[0].poseslot);
        EXPECT_EQ(s.bones[2].poseslot, m.verts[1].poseslot);
        const uchar *d = h.g->vbocache[0].vertdata;
        int vs = h.g->vertsize;
        EXPECT_EQ(m.verts[1].u, floatat(d + vs + 12));
        EXPECT_EQ(m.verts[1].v, floatat(d + vs + 16));
        // Vertex 1 has x 1 in its bind pose, but the buffer holds 0: genvbo leaves the position
        // for cpuskin to write.
        EXPECT_EQ(0, floatat(d + vs));
        if(tangents) { EXPECT_EQ(-1, floatat(d + vs + 44)); }
    }
    // a second entry gets its own storage with the static parts only
    h.g->genvbo(true, true, h.g->vbocache[1]);
    ASSERT_TRUE(h.g->vbocache[1].vertdata);
    EXPECT_EQ(-1, floatat(h.g->vbocache[1].vertdata + 48 + 44));
    // without tangents the slot is zeroed
    m.fillbump(h.g->vbocache[1].vertdata, 48);
    DELETEA(m.bumpverts);
    m.fillbump(h.g->vbocache[1].vertdata, 48);
    EXPECT_EQ(0, floatat(h.g->vbocache[1].vertdata + 48 + 44));
    // cleanup drops every entry's storage and the index list
    h.g->cleanup();
    EXPECT_FALSE(h.g->indices);
    // A posesource of -1 marks an entry that holds no pose, so skinning cannot take it for up to
    // date.
    loopi(group::MAXVBOCACHE) { EXPECT_FALSE(h.g->vbocache[i].vertdata); EXPECT_EQ(-1, h.g->vbocache[i].posesource); }
}

// the humanoid skinned on the CPU against weighted sums of its bones' transforms worked out here
TEST_F(ModelDirTest, CpuSkinningMatchesWeightedBoneSums)
{
    RenderState keep;
    // The fixed-function path has no vertex shader to blend in, so skinning falls to the CPU, as
    // asserted below.
    renderpath = RENDERPATH_FIXEDFUNCTION;
    int savedmillis = lastmillis;
    model *mdl = loadmodel("test/humanoid");
    ASSERT_TRUE(mdl);
    animmodel *am = (animmodel *)mdl;
    group &g = *(group *)am->parts[0]->meshes;
    skelmodel::skeleton &s = *g.skel;
    // Round 0 skins with dual quaternions, round 1 with matrices.
    for(int mat = 0; mat < 2; mat++)
    {
        matskel = mat;
        // Poses and vertices from the other round are in the wrong form, so both caches are
        // emptied first.
        s.clearposecache();
        g.cleanup();
        animmodel::animstate as[3];
        // Blends frame 1 with frame 2 at 0.4, so the pose under test lies between stored frames.
        loopi(3) { as[i].owner = am->parts[0]; as[i].cur.fr1 = 1; as[i].cur.fr2 = 2; as[i].cur.t = 0.4f; as[i].interp = 1; }
        lastmillis++;
        skelmodel::skelcacheentry &sc = s.checkskelcache(am->parts[0], as, 0, vec(0, -1, 0));
        ASSERT_FALSE(s.gpuskinning);
        g.genvbo(true, false, g.vbocache[0]);
        // Without combinations of several weights the test would only exercise vertices that
        // follow one bone.
        ASSERT_GT(g.numblendslots, 0);
        // The combinations must be blended before cpuskin, which reads them for vertices of more
        // than one weight.
        g.blendbones(sc, g.blendcache[0]);
        g.cpuskin(sc, &g.blendcache[0], g.vbocache[0].vertdata);
        double worst = 0;
        loopv(g.meshes)
        {
            mesh &m = *(mesh *)g.meshes[i];
            loopj(m.numverts)
            {
                const skelmodel::blendcombo &c = g.blendcombos[m.verts[j].blend];
                const vec &p = m.verts[j].pos;
                double want[3] = { 0, 0, 0 };
                if(mat)
                {
                    // linear blend: the weighted sum of each bone's transform of the bind position
                    loopk(4) if(c.weights[k])
                    {
                        const matrix3x4 &t = sc.matposes[s.bones[c.bones[k]].poseslot];
                        const vec4 *rows[3] = { &t.a, &t.b, &t.c };
                        // Each row holds three factors and, in w, the translation, so each bone's
                        // result is a full position before it is weighted.
                        loopl(3) want[l] += c.weights[k] * (double(rows[l]->x) * p.x + double(rows[l]->y) * p.y + double(rows[l]->z) * p.z + rows[l]->w);
                    }
                }
                else
                {
                    // dual quaternions: the weighted sum in one hemisphere, normalised, then applied
                    double q[8] = { 0 };
                    const dualquat &first = sc.dqposes[s.bones[c.bones[0]].poseslot];
                    loopk(4) if(c.weights[k])
                    {
                        const dualquat &d = sc.dqposes[s.bones[c.bones[k]].poseslot];
                        // A quaternion and its negative are the same rotation but would cancel in
                        // a sum, so bones facing away from the first one are added with the
                        // opposite sign.
                        double sign = d.real.dot(first.real) < 0 ? -1 : 1, w = c.weights[k] * sign;
                        const float f[8] = { d.real.x, d.real.y, d.real.z, d.real.w, d.dual.x, d.dual.y, d.dual.z, d.dual.w };
                        loopl(8) q[l] += w * f[l];
                    }
                    // The length of the real part divides all eight numbers, since scaling real
                    // and dual parts alike keeps the transform.
                    double n = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                    loopl(8) q[l] /= n;
                    // rotate by the real part, translate by 2 dual × conjugate(real)
                    double rx = q[0], ry = q[1], rz = q[2], rw = q[3], dx = q[4], dy = q[5], dz = q[6], dw = q[7];
                    // t is twice the cross product of the real vector part with p; the rotated
                    // point is then p + rw * t plus the cross product of that vector part with t.
                    double tx = 2 * (ry * p.z - rz * p.y), ty = 2 * (rz * p.x - rx * p.z), tz = 2 * (rx * p.y - ry * p.x);
                    double px = p.x + rw * tx + (ry * tz - rz * ty), py = p.y + rw * ty + (rz * tx - rx * tz), pz = p.z + rw * tz + (rx * ty - ry * tx);
                    double ox = 2 * (-dw * rx + dx * rw - dy * rz + dz * ry), oy = 2 * (-dw * ry + dy * rw - dz * rx + dx * rz), oz = 2 * (-dw * rz + dz * rw - dx * ry + dy * rx);
                    want[0] = px + ox; want[1] = py + oy; want[2] = pz + oz;
                }
                // Records stand in mesh order from firstvert, so vertex j is found without the
                // index list.
                const uchar *r = &g.vbocache[0].vertdata[(m.firstvert + j) * g.vertsize];
                loopl(3) worst = std::max(worst, fabs(floatat(r + 4 * l) - want[l]));
            }
        }
        // worst is the largest error over all coordinates; the sums here use doubles, so a small
        // difference from the float code is expected.
        EXPECT_LT(worst, 2e-3) << mat;
    }
    lastmillis = savedmillis;
}

TEST(SkelLayout, VariantFollowsPassModeAndWeights)
{
    RenderState keep;
    handgroup h(2, 1);
    const int b[4] = { 0, 1, 0, 1 };
    const float w2[2] = { 0.5f, 0.5f };
    h.addcombo(2, b, w2);
    mesh &m = h.addmesh(3, 0, false);
    m.group = h.g;
    loopi(3) m.verts[i].blend = 0;
    Shader base, detail, variants[4][5];
    base.detail = &detail;
    // Row 2 gets five entries and the others four, because its first entry serves the glare pass
    // without GPU skinning.
    loopi(4) loopj(i == 2 ? 5 : 4) detail.rows[i].add(&variants[i][j]);
    skelmodel::skeleton &s = *h.g->skel;
    renderpath = RENDERPATH_GLSL;
    s.gpuskinning = true;
    h.g->gpuweights = 4;
    struct Case { bool glare, mats; int maxweights, gpuweights, row, index; };
    // Rows 0 and 1 are matrices and dual quaternions, rows 2 and 3 the same in the glare pass. The
    // index is the smaller of the two weight counts minus one, except in row 2, where it is not
    // reduced: counts 4 and 2 give entry 1 in row 0, while 2 and 4 give entry 2 in row 2.
    const Case cases[] = {
        { false, true, 2, 4, 0, 1 }, { false, false, 2, 4, 1, 1 }, { true, true, 2, 4, 2, 2 }, { true, false, 2, 4, 3, 1 },
        { false, true, 4, 2, 0, 1 }, { false, true, 1, 4, 0, 0 }, { true, true, 4, 4, 2, 4 },
    };
    for(const Case &c : cases)
    {
        glaring = c.glare;
        s.matrixskinning = c.mats;
        m.maxweightcount = c.maxweights;
        h.g->gpuweights = c.gpuweights;
        EXPECT_EQ(&variants[c.row][c.index], m.skinningvariant(&base)) << c.row << c.index;
    }
    // an invalid variant gives way to the one below it, and none left gives the detail shader
    glaring = false;
    s.matrixskinning = true;
    m.maxweightcount = 2;
    h.g->gpuweights = 4;
    // The fallback goes one step at a time: with entry 1 invalid entry 0 is taken, and with both
    // invalid only the detail shader is left.
    variants[0][1].type |= SHTYPE_INVALID;
    EXPECT_EQ(&variants[0][0], m.skinningvariant(&base));
    variants[0][0].type |= SHTYPE_INVALID;
    EXPECT_EQ(&detail, m.skinningvariant(&base));
    // without GPU skinning: the detail shader, or the first of row 2 in the glare pass
    s.gpuskinning = false;
    EXPECT_EQ(&detail, m.skinningvariant(&base));
    glaring = true;
    EXPECT_EQ(&variants[2][0], m.skinningvariant(&base));
    // nothing on the fixed-function path or without a detail shader
    renderpath = RENDERPATH_FIXEDFUNCTION;
    EXPECT_FALSE(m.skinningvariant(&base));
    renderpath = RENDERPATH_GLSL;
    base.detail = NULL;
    EXPECT_FALSE(m.skinningvariant(&base));
    // The rows point at the local variants, so they are emptied before those go out of scope.
    loopi(4) detail.rows[i].setsize(0);
}

namespace {

// what the assembly upload sent: one record per 4-float parameter
struct sentparam { int index; float v[4]; };
// Shared by both recorders below and emptied before each upload under test.
vector<sentparam> sent;
int calls = 0;

void GLAPIENTRY recordone(GLenum target, GLuint index, const GLfloat *v)
{
    (void)target;
    calls++;
    sentparam &p = sent.add();
    p.index = int(index);
    memcpy(p.v, v, sizeof(p.v));
}

// Splits a batch into the same records that single calls would make, so one set of checks covers
// both ways and only calls tells them apart.
void GLAPIENTRY recordmany(GLenum target, GLuint index, GLsizei count, const GLfloat *v)
{
    (void)target;
    calls++;
    loopi(count) { sentparam &p = sent.add(); p.index = int(index) + i; memcpy(p.v, v + 4 * i, sizeof(p.v)); }
}

} // namespace

TEST(SkelLayout, AssemblyUploadSendsEachArrayOnce)
{
    PFNGLPROGRAMENVPARAMETER4FVARBPROC one = glProgramEnvParameter4fv_;
    PFNGLPROGRAMENVPARAMETERS4FVEXTPROC many = glProgramEnvParameters4fv_;
    bool pp = hasPP;
    glProgramEnvParameter4fv_ = recordone;
    glProgramEnvParameters4fv_ = recordmany;
    handgroup h(4, 1);
    skelmodel::skeleton &s = *h.g->skel;
    // One posed bone is not a skin bone, so an upload that sent the whole pose would send too
    // much.
    s.numskinbones = 3;
    s.numposebones = 4;
    for(int batched = 0; batched < 2; batched++) for(int mats = 0; mats < 2; mats++)
    {
        // hasPP decides between one batched call and one call per parameter.
        hasPP = batched != 0;
        s.matrixskinning = mats != 0;
        int per = mats ? 3 : 2;
        skelmodel::skelcacheentry pose, blend;
        pose.matposes = new matrix3x4[4];
        pose.dqposes = new dualquat[4];
        blend.matposes = new matrix3x4[5];
        blend.dqposes = new dualquat[5];
        // The matrices are made from the dual quaternions, so both arrays hold the same
        // transforms.
        loopi(4) { pose.dqposes[i] = dualquat(quat(vec(0, 0, 1), i * 0.3f), vec(float(i), 0, 1)); pose.matposes[i] = matrix3x4(pose.dqposes[i]); }
        loopi(5) { blend.dqposes[i] = dualquat(quat(vec(1, 0, 0), i * 0.2f), vec(0, float(i), 2)); blend.matposes[i] = matrix3x4(blend.dqposes[i]); }
        // These remember which arrays were sent last; cleared, they make the first upload of this
        // round go out.
        animmodel::lastsdata = animmodel::lastbdata = NULL;
        sent.setsize(0);
        calls = 0;
        pose.dirty = true;
        s.setasmbones(pose);
        // the skin bones from parameter 10, rows of a matrix or real then dual part
        ASSERT_EQ(3 * per, sent.length());
        EXPECT_EQ(batched ? 1 : 3 * per, calls);
        loopv(sent)
        {
            EXPECT_EQ(10 + i, sent[i].index);
            // With matrices, record 4 is row 1 of bone 1; with dual quaternions it is the real
            // part of bone 2.
            const float *want = mats ? &pose.matposes[i / 3].a.x + 4 * (i % 3) : &pose.dqposes[i / 2].real.x + 4 * (i % 2);
            loopk(4) EXPECT_EQ(want[k], sent[i].v[k]);
        }
        EXPECT_FALSE(pose.dirty);
        // the same array again is not sent; a changed one is
        sent.setsize(0);
        s.setasmbones(pose);
        EXPECT_EQ(0, sent.length());
        // The array is the same as before, so it is the dirty flag alone that causes the new
        // upload.
        pose.dirty = true;
        s.setasmbones(pose);
        EXPECT_EQ(3 * per, sent.length());
        // blended transforms follow the skin bones
        sent.setsize(0);
        blend.dirty = true;
        s.setasmbones(blend, 2);
        ASSERT_EQ(2 * per, sent.length());
        // Three skin bones take 9 parameters as matrices or 6 as dual quaternions, so the blended
        // ones start at 19 or 16.
        EXPECT_EQ(10 + 3 * per, sent[0].index);
        // Blended arrays are indexed by slot as well: entries 0 to 2 belong to the skin bones and
        // are not sent, so the first one sent is entry 3.
        const float *want = mats ? &blend.matposes[3].a.x : &blend.dqposes[3].real.x;
        loopk(4) EXPECT_EQ(want[k], sent[0].v[k]);
        EXPECT_EQ(animmodel::lastbdata, mats ? (void *)blend.matposes : (void *)blend.dqposes);
        pose.reset();
        blend.reset();
    }
    glProgramEnvParameter4fv_ = one;
    glProgramEnvParameters4fv_ = many;
    hasPP = pp;
    // The arrays of this test are finished with, and a later array at the same address must not
    // pass for one already sent.
    animmodel::lastsdata = animmodel::lastbdata = NULL;
}

namespace {

int uniformcalls = 0, uniformcount = 0;
vector<float> uniformdata;

void GLAPIENTRY recorduniform(GLint location, GLsizei count, const GLfloat *v)
{
    (void)location;
    uniformcalls++;
    uniformcount = count;
    // Keeps only the latest call; uniformcalls shows how many there were.
    uniformdata.setsize(0);
    uniformdata.put(v, 4 * count);
}

} // namespace

TEST(SkelLayout, PlainUniformSendsSkinBonesAndBlendedTransformsInOneCall)
{
    PFNGLUNIFORM4FVARBPROC saved = glUniform4fv_;
    glUniform4fv_ = recorduniform;
    handgroup h(4, 1);
    skelmodel::skeleton &s = *h.g->skel;
    s.numskinbones = 4;
    s.numposebones = 4;
    s.gpuskinning = s.matrixskinning = true;
    // Set by hand in place of genvbo, since only the count matters for the upload.
    h.g->numblendslots = 50;
    Shader glsl;
    glsl.type = SHTYPE_GLSL;
    BlockUniform &u = glsl.blockuniforms.add();
    u.name = "animdata";
    u.blockname = NULL;
    u.location = 3;
    // A version of -1 matches no blend version yet, so the first upload must go through.
    u.version = u.offset = u.size = u.binding = u.stride = -1;
    u.data = NULL;
    Shader *last = Shader::lastshader;
    // uploadbones finds its uniform through the last bound shader, so the hand-made one takes that
    // place until the end of the test.
    Shader::lastshader = &glsl;
    skelmodel::skelcacheentry pose;
    skelmodel::blendcacheentry blend;
    pose.matposes = new matrix3x4[4];
    loopi(4) pose.matposes[i] = matrix3x4(dualquat(quat(vec(0, 1, 0), i * 0.4f), vec(0, 0, float(i))));
    // 4 skin slots and 50 blended ones; the first four are filled here too but must give way to
    // the pose's matrices.
    blend.matposes = new matrix3x4[54];
    loopi(54) blend.matposes[i] = matrix3x4(dualquat(quat(vec(1, 0, 0), i * 0.1f), vec(float(i), 0, 0)));
    blend.nextversion();
    uniformcalls = 0;
    h.g->uploadbones(pose, &blend);
    // one call: the pose's skin bones copied in front of the 50 blended transforms
    EXPECT_EQ(1, uniformcalls);
    // 54 matrices of three rows make 162 vectors.
    EXPECT_EQ((4 + 50) * 3, uniformcount);
    loopi(4) loopk(12) EXPECT_EQ((&pose.matposes[i].a.x)[k], uniformdata[12 * i + k]);
    // The last of the 648 floats, index 647, shows that the upload reaches the end of the last
    // matrix.
    EXPECT_EQ(blend.matposes[53].c.w, uniformdata[12 * 53 + 11]);
    EXPECT_FALSE(blend.dirty);
    // the record now holds this version: nothing is sent again
    h.g->uploadbones(pose, &blend);
    EXPECT_EQ(1, uniformcalls);
    // A new version alone, with the matrices unchanged, must cause another upload.
    blend.nextversion();
    h.g->uploadbones(pose, &blend);
    EXPECT_EQ(2, uniformcalls);
    // The shader is a local, so the global must not keep pointing at it.
    Shader::lastshader = last;
    glUniform4fv_ = saved;
    pose.reset();
    blend.reset();
}
