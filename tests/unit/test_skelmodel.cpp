// Skeletal models: the generated humanoid against assimp's reading of the same
// files (bind pose and every animated frame), the skeleton's preparation and
// posing, the configuration commands, and damaged copies of the files.
#include "modeltest.h"
#include "assimptools.h"
#include "md5.h"
#include <cmath>
#include <string>
#include <map>

namespace {
using namespace assimptools;

const char *const HUMANOID = "packages/models/test/humanoid";

// ---- a double-precision rigid transform and assimp's scene dump ----

struct dmat
{
    double m[3][4];

    static dmat identity()
    {
        dmat r;
        loopi(3) loopj(4) r.m[i][j] = i == j ? 1 : 0;
        return r;
    }
    static dmat fromquat(double x, double y, double z, double w, double tx, double ty, double tz)
    {
        double n = sqrt(x * x + y * y + z * z + w * w);
        x /= n; y /= n; z /= n; w /= n;
        dmat r;
        r.m[0][0] = 1 - 2 * (y * y + z * z); r.m[0][1] = 2 * (x * y - z * w); r.m[0][2] = 2 * (x * z + y * w); r.m[0][3] = tx;
        r.m[1][0] = 2 * (x * y + z * w); r.m[1][1] = 1 - 2 * (x * x + z * z); r.m[1][2] = 2 * (y * z - x * w); r.m[1][3] = ty;
        r.m[2][0] = 2 * (x * z - y * w); r.m[2][1] = 2 * (y * z + x * w); r.m[2][2] = 1 - 2 * (x * x + y * y); r.m[2][3] = tz;
        return r;
    }
    dmat operator*(const dmat &o) const
    {
        dmat r;
        loopi(3) loopj(4)
        {
            double v = j == 3 ? m[i][3] : 0;
            loopk(3) v += m[i][k] * o.m[k][j];
            r.m[i][j] = v;
        }
        return r;
    }
    dmat inverse() const
    {
        dmat r;
        loopi(3) loopj(3) r.m[i][j] = m[j][i];
        loopi(3) r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
        return r;
    }
    // the mirror the readers apply, y negated on both sides
    dmat mirrored() const
    {
        dmat r = *this;
        loopi(3) loopj(4) if((i == 1) != (j == 1)) r.m[i][j] = -r.m[i][j];
        return r;
    }
};

dmat frommatrix(const matrix3x4 &t)
{
    dmat r;
    const vec4 *rows[3] = { &t.a, &t.b, &t.c };
    loopi(3) { r.m[i][0] = rows[i]->x; r.m[i][1] = rows[i]->y; r.m[i][2] = rows[i]->z; r.m[i][3] = rows[i]->w; }
    return r;
}

double maxdiff(const dmat &a, const dmat &b)
{
    double d = 0;
    loopi(3) loopj(4) d = std::max(d, fabs(a.m[i][j] - b.m[i][j]));
    return d;
}

struct dumpnode { std::string name; int parent; dmat local; };
struct dumpkeys { vector<vec> pos; vector<vec4> rot; };

// the node tree and animation keys of "assimp dump in out.assxml"
struct assimpdump
{
    std::vector<dumpnode> nodes;
    std::map<std::string, dumpkeys> keys;

    int find(const char *name) const
    {
        loopi(int(nodes.size())) if(nodes[i].name == name) return i;
        return -1;
    }
    bool read(const char *file)
    {
        formatfixedstring(cmd)("assimp dump '%s' assimp.assxml >/dev/null 2>&1", file);
        if(system(cmd)) return false;
        FILE *f = fopen("assimp.assxml", "r");
        if(!f) return false;
        char line[1024], name[256];
        std::vector<int> stack;
        dumpkeys *cur = NULL;
        int pending = 0;
        while(fgets(line, sizeof(line), f))
        {
            if(sscanf(line, " <Node name=\"%255[^\"]\">", name) == 1)
            {
                dumpnode n;
                n.name = name;
                n.parent = stack.empty() ? -1 : stack.back();
                n.local = dmat::identity();
                stack.push_back(int(nodes.size()));
                nodes.push_back(n);
                pending = 1;
            }
            else if(strstr(line, "</Node>")) stack.pop_back();
            else if(pending == 1 && strstr(line, "<Matrix4>"))
            {
                dmat &m = nodes.back().local;
                double row[4];
                loopi(4)
                {
                    if(!fgets(line, sizeof(line), f) || sscanf(line, "%lf %lf %lf %lf", &row[0], &row[1], &row[2], &row[3]) != 4) { fclose(f); return false; }
                    if(i < 3) loopj(4) m.m[i][j] = row[j];
                }
                pending = 0;
            }
            else if(sscanf(line, " <NodeAnim node=\"%255[^\"]\">", name) == 1) cur = &keys[name];
            else if(cur && strstr(line, "<PositionKey "))
            {
                vec v;
                if(!fgets(line, sizeof(line), f) || sscanf(line, "%f %f %f", &v.x, &v.y, &v.z) != 3) { fclose(f); return false; }
                cur->pos.add(v);
            }
            else if(cur && strstr(line, "<RotationKey "))
            {
                vec4 q;
                if(!fgets(line, sizeof(line), f) || sscanf(line, "%f %f %f %f", &q.x, &q.y, &q.z, &q.w) != 4) { fclose(f); return false; }
                cur->rot.add(q);
            }
        }
        fclose(f);
        return true;
    }
    // a node's model-space transform in frame f, keys where the animation has them
    dmat global(int n, int frame) const
    {
        dmat local = nodes[n].local;
        auto k = keys.find(nodes[n].name);
        if(k != keys.end())
        {
            const dumpkeys &dk = k->second;
            const vec &p = dk.pos[min(frame, dk.pos.length() - 1)];
            const vec4 &q = dk.rot[min(frame, dk.rot.length() - 1)];
            local = dmat::fromquat(q.x, q.y, q.z, q.w, p.x, p.y, p.z);
        }
        return nodes[n].parent < 0 ? local : global(nodes[n].parent, frame) * local;
    }
};

// ---- the engine side ----

md5 *loadhumanoid(const char *name = "test/humanoid")
{
    return (md5 *)loadmodel(name);
}

skelmodel::skelmeshgroup *skelgroup(model *m, int part = 0)
{
    animmodel *am = (animmodel *)m;
    return am && am->parts.inrange(part) ? (skelmodel::skelmeshgroup *)am->parts[part]->meshes : NULL;
}

void collectskel(skelmodel::skelmeshgroup &g, ourmesh &out)
{
    out.bbmin = vec(1e16f);
    out.bbmax = vec(-1e16f);
    loopv(g.meshes)
    {
        skelmodel::skelmesh &m = *(skelmodel::skelmesh *)g.meshes[i];
        int base = out.pos.length();
        loopj(m.numverts)
        {
            // assimp turns the file's z up into its y up; the reader mirrors y
            const vec &e = m.verts[j].pos;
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
    as.cur.fr1 = as.cur.fr2 = as.prev.fr1 = as.prev.fr2 = frame;
    as.cur.t = as.prev.t = 0;
    as.interp = 1;
}

// bone b's animated model-space transform in a posed entry
dmat posedbone(const skelmodel::skeleton &s, const skelmodel::skelcacheentry &sc, int b, bool matrices)
{
    int slot = s.bones[b].poseslot;
    dmat pose = frommatrix(matrices ? sc.matposes[slot] : matrix3x4(sc.dqposes[slot]));
    return pose * frommatrix(matrix3x4(s.bones[b].bindpose));
}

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
    EXPECT_EQ(2, p.numanimparts);
    ASSERT_TRUE(p.partmask);
    int spine = s.findbone("spine");
    loopi(s.numbones)
    {
        bool upper = false;
        for(int b = i; b >= 0; b = s.bones[b].parent) if(b == spine) upper = true;
        EXPECT_EQ(upper ? 1 : 0, p.partmask[i]) << s.bones[i].name;
    }
    EXPECT_FLOAT_EQ(0.5f, s.bones[spine].pitchscale);
    EXPECT_FLOAT_EQ(-30, s.bones[spine].pitchmin);
    EXPECT_TRUE(p.anims[0] && p.anims[0][ANIM_IDLE].length());
    EXPECT_TRUE(p.anims[1] && p.anims[1][ANIM_FORWARD].length());
    EXPECT_EQ(0, errorlines());
}

TEST_F(SkelModels, BindPoseAgreesWithAssimp)
{
    md5 *m = loadhumanoid();
    ASSERT_TRUE(m);
    formatfixedstring(file)("%s/humanoid.md5mesh", HUMANOID);
    assimpmesh theirs;
    ASSERT_TRUE(assimpread(file, theirs));
    ourmesh ours;
    collectskel(*skelgroup(m), ours);
    vec ext = vec(ours.bbmax).sub(ours.bbmin);
    float eps = 1e-4f * max(ext.x, max(ext.y, ext.z));
    EXPECT_EQ(theirs.tris.length(), ours.tris.length());
    EXPECT_TRUE(covered(ours.pos, theirs.pos, eps));
    EXPECT_TRUE(covered(theirs.pos, ours.pos, eps));
    EXPECT_TRUE(sametriangles(ours, theirs, eps));
}

TEST_F(SkelModels, EveryFrameAgreesWithAssimp)
{
    md5 *m = loadhumanoid();
    ASSERT_TRUE(m);
    skelmodel::skeleton &s = *skelgroup(m)->skel;
    animmodel::part *p = m->parts[0];
    int checked = 0;
    loopv(s.loadedanims)
    {
        const skelmodel::skelanimspec &sa = s.loadedanims[i];
        // assimp reads the animation that sits beside a mesh of the same name
        ASSERT_EQ(0, system("rm -rf pair && mkdir pair"));
        formatfixedstring(cmd)("cp '%s/humanoid.md5mesh' pair/a.md5mesh && cp '%s' pair/a.md5anim", HUMANOID, sa.name);
        ASSERT_EQ(0, system(cmd));
        assimpdump dump;
        ASSERT_TRUE(dump.read("pair/a.md5mesh")) << sa.name;
        int root = dump.find("&lt;MD5_Root&gt;");
        ASSERT_GE(root, 0);
        dmat unroot = dump.nodes[root].local.inverse();
        loopj(sa.range)
        {
            animmodel::animstate as[3];
            loopk(3) stillstate(as[k], p, sa.frame + j);
            for(int mat = 0; mat < 2; mat++)
            {
                // the draw path empties the cache when the form changes
                matskel = mat;
                s.clearposecache();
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
    EXPECT_EQ(17 * 2 * (4 + 6 + 6 + 3 + 3 + 4 + 5 + 1 + 2), checked);
}
