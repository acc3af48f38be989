// Ragdolls: the definition commands and their checks, the humanoid's body
// falling onto a flat map written and read back by the map code, the step
// schedule, eye smoothing, posing to and from the body, and random definitions.
#include "modeltest.h"
#include "gametest.h"
#include "octatest.h"
#include "md5.h"
#include <sys/stat.h>
#include <cmath>

namespace {

const int FLOOR = 64;

// the cells of edge 64 between two heights, solid or empty with a material
void layer(int z0, int z1, bool solid, uchar mat = MAT_AIR)
{
    for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) for(int z = z0; z < z1; z += 64)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(x, y, z, 64, ro, rsize);
        if(solid) solidfaces(c);
        else emptyfaces(c);
        if(mat != MAT_AIR) newcubeext(c)->material = mat;
    }
}

bool finite(const vec &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

skelmodel::skeleton *skeletonof(model *m)
{
    animmodel *am = (animmodel *)m;
    if(!am || am->parts.empty() || !am->parts[0]->meshes) return NULL;
    return ((skelmodel::skelmeshgroup *)am->parts[0]->meshes)->skel;
}

// every anim part still in one frame of the store
void stillstates(animmodel::part *p, int frame, animmodel::animstate *as)
{
    loopi(3)
    {
        as[i] = animmodel::animstate();
        as[i].owner = p;
        as[i].cur.fr1 = as[i].cur.fr2 = frame;
        as[i].interp = 1;
    }
}

glmatrixf placement(const vec &o)
{
    glmatrixf m;
    m.identity();
    m.translate(o);
    return m;
}

struct Ragdolls : ModelDirTest
{
    int saved[3];

    void SetUp() override
    {
        ModelDirTest::SetUp();
        saved[0] = lastmillis;
        saved[1] = curtime;
        saved[2] = matskel;
        lastmillis = 1000;
        curtime = 0;
    }
    void TearDown() override
    {
        lastmillis = saved[0];
        curtime = saved[1];
        matskel = saved[2];
        resetworld(10);
        ModelDirTest::TearDown();
    }

    // a flat floor (with water above it when asked), saved and read back through the map files
    void flatmap(bool water = false)
    {
        mkdir("packages/base", 0777);
        resetworld(10);
        layer(0, FLOOR, true);
        if(water) layer(FLOOR, FLOOR + 128, false, MAT_WATER);
        ASSERT_TRUE(save_world("rdflat"));
        resetworld(10);
        ASSERT_TRUE(load_world("rdflat"));
    }

    // a model of its own (mesh groups are shared by file name) with the humanoid's mesh and lines of configuration
    model *humanoidwith(const char *cfg)
    {
        static int serial = 0;
        formatfixedstring(dir)("packages/models/test/rdcase%d", ++serial);
        formatfixedstring(cmd)("mkdir -p %s && cp packages/models/test/humanoid/humanoid.md5mesh packages/models/test/humanoid/idle.md5anim %s", dir, dir);
        EXPECT_EQ(0, system(cmd));
        formatfixedstring(file)("%s/md5.cfg", dir);
        stream *f = openfile(file, "w");
        f->putstring(cfg);
        delete f;
        clearconsole();
        return loadmodel(dir + strlen("packages/models/"));
    }

    // the humanoid's body made from its pose in a frame, placed at o
    ragdolldata *makeragdoll(dynent &d, const vec &o, int frame = 0)
    {
        animmodel *m = (animmodel *)loadmodel("test/humanoid");
        if(!m) return NULL;
        skelmodel::skeleton *s = skeletonof(m);
        animmodel::animstate as[3];
        stillstates(m->parts[0], frame, as);
        skelmodel::skelcacheentry &sc = s->checkskelcache(m->parts[0], as, 0, vec(0, -1, 0));
        d.ragdoll = new ragdolldata(s->ragdoll, m->scale);
        s->initragdoll(*d.ragdoll, sc, m->parts[0], &d, placement(o));
        return d.ragdoll;
    }

    // a body high above the flat map
    ragdolldata *highbody(dynent &d)
    {
        flatmap();
        d.pos = vec(512, 512, 400);
        return makeragdoll(d, vec(512, 512, 380));
    }

    // game frames of ms each until the time given
    void run(dynent &d, int ms, int until)
    {
        while(lastmillis < until)
        {
            lastmillis += ms;
            curtime = ms;
            moveragdoll(&d);
        }
    }
};

} // namespace

TEST_F(Ragdolls, CommandsBuildTheDefinition)
{
    model *m = humanoidwith(
        "md5load humanoid.md5mesh\n"
        "rdvert 1 2 3 0\nrdvert 4 5 6 2.5\nrdvert 7 8 9 -1\nrdvert 0 0 9 1\nrdvert 9 9 9 1\n"
        "rdvert 5 5 0 1\nrdvert 0 5 0 1\nrdvert 5 0 5 1\nrdvert 3 3 3 1\nrdvert 1 1 1 1\n"
        "rdtri 0 1 2\nrdtri 2 3 0\nrdtri 4 5 3\nrdtri 6 7 9\n"
        "rdjoint 0 0 \"\" 2 \"\"\nrdjoint 1 1 0x1 010 3\n"
        "rdlimitdist 0 1 10 5\nrdlimitdist 1 2 2 4\n"
        "rdlimitrot 0 1 90 0 0 1 1\nrdeye 1\nrdanimjoints 1\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(0, errorlines());
    ragdollskel *r = skeletonof(m)->ragdoll;
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->loaded);
    EXPECT_TRUE(r->animjoints);
    EXPECT_EQ(1, r->eye);
    ASSERT_EQ(10, r->verts.length());
    // a radius of 0 or below is 1
    const float radii[] = { 1, 2.5f, 1, 1, 1, 1, 1, 1, 1, 1 };
    loopi(10) EXPECT_EQ(radii[i], r->verts[i].radius) << i;
    // maxdist is the larger of the two
    EXPECT_EQ(10, r->distlimits[0].mindist);
    EXPECT_EQ(10, r->distlimits[0].maxdist);
    EXPECT_EQ(4, r->distlimits[1].maxdist);
    // empty vertex texts are none, others are read with their base
    ASSERT_EQ(2, r->joints.length());
    const int jv[2][3] = { { -1, 2, -1 }, { 1, 8, 3 } };
    loopi(2) loopk(3) EXPECT_EQ(jv[i][k], r->joints[i].vert[k]) << i << " " << k;
    // a lone vertex places its joint with weight 1; vertices count the joints using them
    EXPECT_EQ(1, r->joints[0].weight);
    EXPECT_NEAR(1 / 3.0f, r->joints[1].weight, 1e-6f);
    EXPECT_EQ(0, r->verts[0].weight);
    EXPECT_EQ(1, r->verts[2].weight);
    // the joint's orientation carries its vertices' mean to the origin of its triangle's frame
    vec mean = vec(r->verts[1].pos).add(r->verts[8].pos).add(r->verts[3].pos).div(3);
    EXPECT_LT(r->joints[1].orient.transform(mean).magnitude(), 1e-4f);
    // the rotation limit keeps its quaternion as given, unnormalised
    EXPECT_NEAR(90 * RAD, r->rotlimits[0].maxangle, 1e-6f);
    const matrix3x3 &mid = r->rotlimits[0].middle;
    const float want[3][3] = { { -1, -2, 0 }, { 2, -1, 0 }, { 0, 0, 1 } };
    loopi(3) loopj(3) EXPECT_FLOAT_EQ(want[i][j], mid.at(i, j)) << i << j;
    // triangles that share a vertex pair up for rotation friction, others do not
    ASSERT_EQ(2, r->rotfrictions.length());
    EXPECT_EQ(0, r->rotfrictions[0].tri[0]);
    EXPECT_EQ(1, r->rotfrictions[0].tri[1]);
    EXPECT_EQ(1, r->rotfrictions[1].tri[0]);
    EXPECT_EQ(2, r->rotfrictions[1].tri[1]);
    // joint bones are posed, and posed bones below them follow their nearest joint
    skelmodel::skeleton *s = skeletonof(m);
    EXPECT_EQ(0, s->bones[0].ragdolljoint);
    EXPECT_EQ(1, s->bones[1].ragdolljoint);
    bool chestfollows = false;
    loopv(r->reljoints) if(r->reljoints[i].bone == 2) { chestfollows = true; EXPECT_EQ(1, r->reljoints[i].parent); }
    EXPECT_TRUE(chestfollows);
}

TEST_F(Ragdolls, CommandsOutsideASkeletalLoadChangeNothing)
{
    clearconsole();
    execute("rdvert 1 2 3 1");
    EXPECT_EQ(1, errorlines());
    EXPECT_TRUE(strstr(conlines[0].line, "not loading a skeletal model"));
    // before the first load command there is no part, and nothing is touched
    model *m = humanoidwith("rdvert 1 2 3 1\nrdtri 0 0 0\nrdeye 5\nmd5load humanoid.md5mesh\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(0, errorlines());
    EXPECT_FALSE(skeletonof(m)->ragdoll);
    // a keyframe model is not skeletal
    ASSERT_EQ(0, system("mkdir -p packages/models/test/rdmd3 && cp packages/models/mapmodels/crate/tris.md3 packages/models/test/rdmd3/ && "
                        "printf 'md3load tris.md3\\nrdvert 1 2 3 1\\n' > packages/models/test/rdmd3/md3.cfg"));
    clearconsole();
    EXPECT_TRUE(loadmodel("test/rdmd3"));
    EXPECT_EQ(1, errorlines());
}

TEST_F(Ragdolls, InvalidDefinitionsMakeNoRagdoll)
{
    const char *base = "md5load humanoid.md5mesh\nrdvert 0 0 0 1\nrdvert 1 0 0 1\nrdvert 0 1 0 1\nrdtri 0 1 2\n";
    const char *const cases[] = {
        "rdtri 0 1 3\n", "rdtri 0 -1 2\n", "rdtri 0 1 1\n", "rdjoint 17 0 0 1 2\n", "rdjoint -1 0 0 1 2\n",
        "rdjoint 0 1 0 1 2\n", "rdjoint 0 0 0 1 3\n", "rdjoint 0 0 -2 1 2\n", "rdlimitdist 0 3 1 1\n",
        "rdlimitrot 0 1 10 0 0 0 1\n", "rdeye 3\n", "rdeye -2\n",
        // numbers the script reads as infinite or not a number
        "rdvert 1e39 0 0 1\n", "rdvert 0 nan 0 1\n", "rdlimitdist 0 1 0 inf\n", "rdtri 0 1 2\nrdlimitrot 0 1 nan 0 0 0 1\n",
    };
    for(const char *c : cases)
    {
        formatfixedstring(cfg)("%s%s", base, c);
        model *m = humanoidwith(cfg);
        ASSERT_TRUE(m) << c;
        EXPECT_EQ(1, errorlines()) << c;
        EXPECT_FALSE(skeletonof(m)->ragdoll) << c;
    }
    // no vertices at all
    model *m = humanoidwith("md5load humanoid.md5mesh\nrdeye -1\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(1, errorlines());
    EXPECT_FALSE(skeletonof(m)->ragdoll);
    // the base alone is fine
    m = humanoidwith(base);
    EXPECT_EQ(0, errorlines());
    EXPECT_TRUE(skeletonof(m)->ragdoll);
}

TEST_F(Ragdolls, HumanoidCarriesItsBody)
{
    model *m = loadmodel("test/humanoid");
    ASSERT_TRUE(m);
    skelmodel::skeleton *s = skeletonof(m);
    ragdollskel *r = s->ragdoll;
    ASSERT_TRUE(r);
    EXPECT_EQ(16, r->verts.length());
    EXPECT_EQ(11, r->tris.length());
    EXPECT_EQ(11, r->joints.length());
    EXPECT_EQ(0, r->eye);
    // every joint bone has a slot; every other posed bone follows a joint above it
    loopv(r->joints) EXPECT_GE(s->bones[r->joints[i].bone].poseslot, 0);
    loopi(s->numbones) if(s->bones[i].poseslot >= 0 && s->bones[i].ragdolljoint < 0 && i > 0)
    {
        bool found = false;
        loopvj(r->reljoints) if(r->reljoints[j].bone == i) found = true;
        EXPECT_TRUE(found) << s->bones[i].name;
    }
    // the body's edges may stretch and shrink a little about their bind lengths
    loopv(r->distlimits)
    {
        const ragdollskel::distlimit &l = r->distlimits[i];
        float bind = r->verts[l.vert[0]].pos.dist(r->verts[l.vert[1]].pos);
        EXPECT_NEAR(bind * 0.95f, l.mindist, 1e-3f);
        EXPECT_NEAR(bind * 1.05f, l.maxdist, 1e-3f);
    }
}

TEST_F(Ragdolls, BodyStartsAtThePoseAndMovesWithTheEntity)
{
    flatmap();
    dynent d;
    d.pos = vec(500, 500, 200);
    d.vel = vec(40, 0, 0);
    d.falling = vec(0, 0, -20);
    vec o(512, 512, 150);
    ragdolldata *r = makeragdoll(d, o, 2);
    ASSERT_TRUE(r);
    animmodel *m = (animmodel *)loadmodel("test/humanoid");
    skelmodel::skeleton *s = skeletonof(m);
    // the points that sit at unanimated bone origins start where the pose puts those origins
    struct At { int vert; const char *bone; };
    const At at[] = { { 8, "spine" }, { 13, "foot_l" } };
    skelmodel::skelcacheentry &sc = s->posecache[0];
    for(const At &a : at)
    {
        int b = s->findbone(a.bone);
        dualquat pose;
        if(sc.matposes) pose = dualquat(sc.matposes[s->bones[b].poseslot]);
        else pose = sc.dqposes[s->bones[b].poseslot];
        vec origin = pose.transform(s->bones[b].bindpose.translation());
        vec want = vec(origin).add(m->parts[0]->translate).mul(m->scale).add(o);
        EXPECT_LT(r->verts[a.vert].pos.dist(want), 1e-3f) << a.bone;
    }
    // it starts with the entity's motion: oldpos trails by (velocity + falling) x the shortest step
    vec step = vec(d.vel).add(d.falling).mul(ragdolltimestepmin / 1000.0f);
    loopv(r->skel->verts) EXPECT_LT(vec(r->verts[i].pos).sub(r->verts[i].oldpos).dist(step), 1e-4f);
    // the eye offset brings the head point back to the entity's position
    vec back = vec(r->verts[0].pos).add(r->offset);
    back.z -= (d.eyeheight + d.aboveeye) * 0.5f;
    EXPECT_LT(back.dist(d.pos), 1e-3f);
    // what drawing reads: the bounding sphere holds every point, and the time it was made
    vec center;
    float radius;
    ASSERT_TRUE(ragdollbounds(&d, center, radius));
    loopv(r->skel->verts) EXPECT_LE(r->verts[i].pos.dist(center), radius + 1e-3f);
    EXPECT_EQ(lastmillis, ragdollmillis(&d));
    cleanragdoll(&d);
    EXPECT_FALSE(d.ragdoll);
    EXPECT_FALSE(ragdollbounds(&d, center, radius));
    EXPECT_EQ(0, ragdollmillis(&d));
    cleanragdoll(&d);
}

TEST_F(Ragdolls, DroppedBodyComesToRestOnTheFloor)
{
    for(bool water : { false, true })
    {
        flatmap(water);
        soundtest::reset();
        dynent d;
        d.pos = vec(512, 512, FLOOR + 60);
        ragdolldata *r = makeragdoll(d, vec(512, 512, FLOOR + 40));
        ASSERT_TRUE(r);
        int n = r->skel->verts.length(), contact = 0;
        while(lastmillis < 20000)
        {
            int was = r->collidemillis;
            lastmillis += 16;
            curtime = 16;
            moveragdoll(&d);
            // a bounce that floats free for two steps starts the count again at the next contact
            if(r->collidemillis && r->collidemillis != was) contact = lastmillis;
            loopi(n) ASSERT_TRUE(finite(r->verts[i].pos)) << i << " at " << lastmillis;
            ASSERT_TRUE(finite(d.pos));
            if(r->collidemillis && lastmillis > r->collidemillis) break;
        }
        ASSERT_GT(contact, 0) << water;
        // it stops the expiry time after its contact, longer in water
        EXPECT_EQ(contact + (water ? 3000 : 1500), r->collidemillis) << water;
        float worst = 0;
        loopv(r->skel->distlimits)
        {
            const ragdollskel::distlimit &l = r->skel->distlimits[i];
            float dist = r->verts[l.vert[0]].pos.dist(r->verts[l.vert[1]].pos) / r->scale;
            worst = max(worst, max(l.mindist - dist, dist - l.maxdist) / l.maxdist);
        }
        ragdolldata::vert frozen[16];
        loopi(n) frozen[i] = r->verts[i];
        run(d, 16, lastmillis + 500);
        loopi(n) EXPECT_EQ(frozen[i].pos, r->verts[i].pos) << i;
        // the lowest point rests on the floor, the size of its collision box above it
        float lowest = 1e9f;
        loopi(n) lowest = min(lowest, r->verts[i].pos.z - r->skel->verts[i].radius);
        EXPECT_NEAR(FLOOR, lowest, 0.5f) << water;
        // at rest the body's edges stay within a few percent of their limits; in water the
        // bobbing (its phases seeded per body) still pulls at them when the body expires
        EXPECT_LT(worst, water ? 0.12f : 0.05f) << water;
        EXPECT_EQ(water ? 1 : 0, reported().entered);
        EXPECT_EQ(water ? MAT_WATER : 0, d.inwater);
        cleanragdoll(&d);
    }
}

TEST_F(Ragdolls, LongFramesStepInTenthsAndAPausedGameStandsStill)
{
    dynent d;
    ragdolldata *r = highbody(d);
    ASSERT_TRUE(r);
    int start = lastmillis;
    // the first step waits for the shortest step
    lastmillis += 4;
    curtime = 4;
    moveragdoll(&d);
    EXPECT_EQ(start, r->lastmove);
    lastmillis += 1;
    curtime = 1;
    moveragdoll(&d);
    EXPECT_EQ(start + 5, r->lastmove);
    EXPECT_NEAR(0.005f, r->timestep, 1e-6f);
    // a 35 ms frame gives three steps of 10 ms and leaves 5 for the next
    lastmillis += 35;
    curtime = 35;
    moveragdoll(&d);
    EXPECT_EQ(start + 35, r->lastmove);
    EXPECT_NEAR(0.01f, r->timestep, 1e-6f);
    // nothing moves in a frame without time, the eye neither
    ragdolldata::vert before[16];
    loopv(r->skel->verts) before[i] = r->verts[i];
    vec pos = d.pos;
    lastmillis += 50;
    curtime = 0;
    moveragdoll(&d);
    loopv(r->skel->verts) EXPECT_EQ(before[i].pos, r->verts[i].pos);
    EXPECT_EQ(pos, d.pos);
    EXPECT_EQ(start + 35, r->lastmove);
    cleanragdoll(&d);
}

TEST_F(Ragdolls, EyeClosesOnItsTargetInFloatingPoint)
{
    dynent d;
    ragdolldata *r = highbody(d);
    ASSERT_TRUE(r);
    // a frame shorter than the smoothing period still moves the eye part of the way
    d.pos = vec(600, 600, 500);
    lastmillis += 3;
    curtime = 3;
    moveragdoll(&d);
    vec target = vec(r->verts[0].pos).add(r->offset);
    double k = pow(0.5, 3.0 / 250.0);
    vec want = vec(vec(600, 600, 500).mul(float(k))).add(vec(target).mul(float(1 - k)));
    EXPECT_LT(d.pos.dist(want), 1e-3f);
    EXPECT_GT(vec(600, 600, 500).dist(d.pos), 0.5f);
    cleanragdoll(&d);
}

TEST_F(Ragdolls, RestingAtTheBottomOfTheWorldCountsAsContact)
{
    resetworld(10);
    dynent d;
    d.pos = vec(512, 512, 40);
    ragdolldata *r = makeragdoll(d, vec(512, 512, 5));
    ASSERT_TRUE(r);
    run(d, 16, lastmillis + 400);
    EXPECT_GT(r->collidemillis, 0);
    // clamped each step; the constraints after the clamp may press a point a little below
    loopv(r->skel->verts) EXPECT_GT(r->verts[i].pos.z, -0.25f);
    cleanragdoll(&d);
}

TEST_F(Ragdolls, SkeletonFollowsTheBodyOnlyWithoutTheFlag)
{
    flatmap();
    for(int mat = 0; mat < 2; mat++)
    {
        matskel = mat;
        dynent d;
        d.pos = vec(512, 512, FLOOR + 60);
        ragdolldata *r = makeragdoll(d, vec(512, 512, FLOOR + 40));
        ASSERT_TRUE(r);
        run(d, 16, lastmillis + 600);
        animmodel *m = (animmodel *)loadmodel("test/humanoid");
        skelmodel::skeleton *s = skeletonof(m);
        animmodel::part *p = m->parts[0];
        animmodel::animstate as[3];
        stillstates(p, 0, as);
        lastmillis++;
        // with the flag the pose comes from the animation, so it differs from the body's
        skelmodel::skelcacheentry &anim = s->checkskelcache(p, as, 0, vec(0, -1, 0));
        skelmodel::skelcacheentry &body = s->checkskelcache(p, as, 0, vec(0, -1, 0), r);
        ASSERT_NE(&anim, &body);
        EXPECT_EQ(r, body.ragdoll);
        // each joint bone carries its definition points' mean to the body's, and its triangle's frame to the body's
        float worst = 0;
        loopv(s->ragdoll->joints)
        {
            const ragdollskel::joint &j = s->ragdoll->joints[i];
            int slot = s->bones[j.bone].poseslot;
            matrix3x4 t = mat ? body.matposes[slot] : matrix3x4(body.dqposes[slot]);
            vec def(0, 0, 0), now(0, 0, 0);
            int count = 0;
            loopk(3) if(j.vert[k] >= 0) { def.add(s->ragdoll->verts[j.vert[k]].pos); now.add(r->verts[j.vert[k]].pos); count++; }
            def.div(count);
            now.div(count).div(m->scale).sub(p->translate);
            worst = max(worst, t.transform(def).dist(now));
            // the frame, computed here from the positions
            const ragdollskel::tri &tr = s->ragdoll->tris[j.tri];
            vec dp[3], cp[3];
            loopk(3) { dp[k] = s->ragdoll->verts[tr.vert[k]].pos; cp[k] = r->verts[tr.vert[k]].pos; }
            vec da = vec(dp[1]).sub(dp[0]).normalize(), ca = vec(cp[1]).sub(cp[0]).normalize();
            worst = max(worst, t.transformnormal(da).dist(ca));
        }
        EXPECT_LT(worst, 2e-3f) << mat;
        // a later move of the body makes the same key stale
        lastmillis += 16;
        curtime = 16;
        moveragdoll(&d);
        skelmodel::skelcacheentry &again = s->checkskelcache(p, as, 0, vec(0, -1, 0), r);
        EXPECT_EQ(lastmillis, again.millis);
        cleanragdoll(&d);
        s->clearposecache();
    }
}

TEST_F(Ragdolls, RandomDefinitionsAreRefusedOrStayFinite)
{
    flatmap();
    testrng rng(12345);
    int valid = 0;
    loopi(300)
    {
        ragdollskel r;
        int nv = rng.below(10) ? 3 + rng.below(6) : rng.below(3), numbones = 5;
        // coincident points are common
        loopj(nv)
        {
            ragdollskel::vert &v = r.verts.add();
            v.pos = rng.below(3) ? vec(float(rng.below(3)), float(rng.below(3)), float(rng.below(3))) : vec(1, 1, 1);
            v.radius = rng.below(2) ? 1 : 0.5f;
        }
        auto index = [&](int n) { return rng.below(25) ? rng.below(max(n, 1)) : rng.below(n + 4) - 2; };
        int nt = rng.below(4);
        loopj(nt) { ragdollskel::tri &t = r.tris.add(); loopk(3) t.vert[k] = index(nv); }
        loopj(rng.below(3))
        {
            ragdollskel::joint &jt = r.joints.add();
            jt.bone = index(numbones);
            jt.tri = index(nt);
            loopk(3) jt.vert[k] = rng.below(3) ? index(nv) : -1;
        }
        loopj(rng.below(4))
        {
            ragdollskel::distlimit &l = r.distlimits.add();
            l.vert[0] = index(nv);
            l.vert[1] = index(nv);
            l.mindist = float(rng.below(3));
            l.maxdist = l.mindist + float(rng.below(3));
        }
        loopj(rng.below(3))
        {
            ragdollskel::rotlimit &l = r.rotlimits.add();
            l.tri[0] = index(nt);
            l.tri[1] = index(nt);
            l.maxangle = float(rng.below(90)) * RAD;
            l.middle = matrix3x3(quat(0, 0, 0, 1));
        }
        r.eye = rng.below(4) ? -1 : index(nv);
        r.animjoints = rng.below(2) != 0;

        // what the check must find, worked out here
        bool bad = nv == 0 || r.eye < -1 || r.eye >= nv;
        loopvj(r.tris) { const int *v = r.tris[j].vert; loopk(3) bad |= v[k] < 0 || v[k] >= nv; bad |= v[0] == v[1] || v[1] == v[2] || v[0] == v[2]; }
        loopvj(r.joints) { bad |= r.joints[j].bone < 0 || r.joints[j].bone >= numbones || r.joints[j].tri < 0 || r.joints[j].tri >= nt; loopk(3) bad |= r.joints[j].vert[k] < -1 || r.joints[j].vert[k] >= nv; }
        loopvj(r.distlimits) loopk(2) bad |= r.distlimits[j].vert[k] < 0 || r.distlimits[j].vert[k] >= nv;
        loopvj(r.rotlimits) loopk(2) bad |= r.rotlimits[j].tri[k] < 0 || r.rotlimits[j].tri[k] >= nt;
        ASSERT_EQ(bad, r.invalid(numbones) != NULL) << i;
        if(bad) continue;
        valid++;
        r.setup();
        dynent d;
        d.pos = vec(500, 500, FLOOR + 30);
        d.ragdoll = new ragdolldata(&r, 0.25f + rng.below(4));
        loopvj(r.verts) d.ragdoll->verts[j].pos = r.verts[j].pos;
        loopvj(r.joints) d.ragdoll->calcanimjoint(j, matrix3x4(vec4(1, 0, 0, 0), vec4(0, 1, 0, 0), vec4(0, 0, 1, 0)));
        d.ragdoll->init(&d, placement(vec(500, 500, FLOOR + 20)), vec(0, 0, 0));
        run(d, 7 + rng.below(30), lastmillis + 400);
        loopvj(r.verts) ASSERT_TRUE(finite(d.ragdoll->verts[j].pos)) << i << " " << j;
        ASSERT_TRUE(finite(d.pos)) << i;
        ASSERT_TRUE(finite(d.ragdoll->center)) << i;
        cleanragdoll(&d);
    }
    EXPECT_GT(valid, 30);
}
