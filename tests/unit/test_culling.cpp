// View-frustum culling and the visible list, checked against a brute force
// that classifies points in clip space of a camera built here.
#include <gtest/gtest.h>
#include "physicstest.h"

namespace {

// The camera basis and its matrix describe the same view twice: classify() takes the sides from
// mvp but the depth from pos, dir and znear. Both come from makeview() and have to be set
// together.
struct view
{
    vec pos, dir, right, up;
    float fovy, aspect, znear;
    glmatrixf mvp;
};

// the camera's basis from yaw and pitch (yaw 0 looks along +y, positive yaw turns toward -x)
void makeview(view &v, const vec &pos, float yaw, float pitch, float fovy, float aspect, float znear, float zfar)
{
    float y = yaw * RAD, p = pitch * RAD;
    v.pos = pos;
    // At yaw 0 and pitch 0 this gives dir (0, 1, 0), right (1, 0, 0) and up (0, 0, 1). At yaw 90,
    // dir is (-1, 0, 0). right depends on yaw alone, so it stays level at any pitch.
    v.dir = vec(-sinf(y) * cosf(p), cosf(y) * cosf(p), sinf(p));
    v.right = vec(cosf(y), sinf(y), 0);
    v.up = vec().cross(v.right, v.dir);
    v.fovy = fovy;
    v.aspect = aspect;
    v.znear = znear;
    glmatrixf mv;
    mv.identity();
    const vec *rows[3] = { &v.right, &v.up, &v.dir };
    // Fills the matrix column by column, one row for each basis vector. The dir row is negated
    // because OpenGL eye space looks along -z. The last column is minus the row's dot product with
    // pos, which moves the camera to the origin.
    loopi(3)
    {
        float s = i == 2 ? -1 : 1;
        mv.v[0 + i] = s * (*rows[i]).x;
        mv.v[4 + i] = s * (*rows[i]).y;
        mv.v[8 + i] = s * (*rows[i]).z;
        mv.v[12 + i] = -s * (*rows[i]).dot(pos);
    }
    glmatrixf proj;
    proj.perspective(fovy, aspect, znear, zfar);
    v.mvp.mul(proj, mv);
}

// which of the five sides a point lies outside of, and its depth beyond the near plane
struct clipclass { bool out[5]; float depth; };

// Compares against w without dividing by it, so each test stays a plain half-space even behind the
// camera, where w is negative. There is no test for the far plane: distance is judged only by
// depth against the fog.
clipclass classify(const view &v, const vec &p)
{
    vec4 c;
    v.mvp.transform(p, c);
    clipclass r;
    r.out[0] = c.x < -c.w; r.out[1] = c.x > c.w;
    r.out[2] = c.y < -c.w; r.out[3] = c.y > c.w;
    r.out[4] = c.z < -c.w;
    r.depth = vec(p).sub(v.pos).dot(v.dir) - v.znear;
    return r;
}

// the class of a point set: culled when all lie outside one side, fogged when
// all are past the fog, partial when any crosses a side or the fog
int bruteclass(const view &v, const vector<vec> &pts, float fogdist, bool &nearedge)
{
    // allout starts true and is only ever cleared, so a side keeps it only if no point lies inside
    // that side. An empty set would therefore count as culled.
    bool allout[5] = { true, true, true, true, true }, anyout = false;
    float mind = 1e30f, maxd = -1e30f;
    nearedge = false;
    loopi(pts.length())
    {
        clipclass c = classify(v, pts[i]);
        loopk(5) { allout[k] = allout[k] && c.out[k]; anyout = anyout || c.out[k]; }
        mind = min(mind, c.depth);
        maxd = max(maxd, c.depth);
        vec4 h;
        v.mvp.transform(pts[i], h);
        // The margin grows with w, since rounding in clip space does too: at w = 100 it is 0.101.
        // A point closer than that to a side could fall either way, so the set is flagged and the
        // callers skip it.
        float m = fabsf(h.w) * 1e-3f + 1e-3f;
        if(fabsf(h.x - h.w) < m || fabsf(h.x + h.w) < m || fabsf(h.y - h.w) < m || fabsf(h.y + h.w) < m || fabsf(h.z + h.w) < m) nearedge = true;
    }
    if(fabsf(mind - fogdist) < 0.05f || fabsf(maxd - fogdist) < 0.05f) nearedge = true;
    // Culled is decided before fogged, so a set that is outside one side and also past the fog
    // counts as culled. Points outside different sides, with no side common to all, are only
    // partial.
    loopk(5) if(allout[k]) return VIS_CULLED;
    if(mind > fogdist) return VIS_FOGGED;
    return anyout || maxd > fogdist ? VIS_PARTIAL : VIS_FULL;
}

void useview(const view &v, int fogdist)
{
    // The matrix and the fog distance are globals that setvfcP() works from, so both must be in
    // place before it runs.
    mvpmatrix = v.mvp;
    setvar("fog", fogdist);
    setvfcP();
}

// a camera anywhere in the world, looking anywhere, and a fog distance; returns the fog distance
int randomview(testrng &rng, view &v)
{
    // The far distance of 2048 is longer than the diagonal of a 1024 cube, about 1774, and than
    // the fog distances drawn below, so the far plane plays no part in the classes.
    makeview(v, vec(frand(rng, 0, 1024), frand(rng, 0, 1024), frand(rng, 0, 1024)), frand(rng, 0, 360), frand(rng, -89, 89),
             frand(rng, 40, 110), frand(rng, 0.75f, 2), 0.54f, 2048);
    int fogdist = 100 + rng.below(900);
    useview(v, fogdist);
    return fogdist;
}

TEST(Culling, CubesMatchTheirCornersInClipSpace)
{
    testrng rng(7);
    // counts is indexed by the class itself, so the four VIS_ values have to stay within 0 to 3.
    int counts[4] = { 0, 0, 0, 0 }, checked = 0;
    loopi(300)
    {
        view v;
        int fogdist = randomview(rng, v);
        loopj(40)
        {
            int size = 1 << (2 + rng.below(8));
            ivec o(rng.below(1024), rng.below(1024), rng.below(1024));
            vector<vec> corners;
            // Bits 0, 1 and 2 of k choose the far end on x, y and z: k = 5 gives (o.x + size, o.y,
            // o.z + size).
            loopk(8) corners.add(vec(o.x + (k & 1 ? size : 0), o.y + (k & 2 ? size : 0), o.z + (k & 4 ? size : 0)));
            bool nearedge;
            int want = bruteclass(v, corners, float(fogdist), nearedge);
            if(nearedge) continue;
            checked++;
            counts[want]++;
            EXPECT_EQ(want, isvisiblecube(o, size)) << "cube " << o.x << " " << o.y << " " << o.z << " size " << size << " view " << i;
        }
    }
    // 300 views of 40 cubes make 12000 tries. This keeps the nearedge skip from quietly emptying
    // the test, and the loop after it makes sure each class really came up.
    EXPECT_GT(checked, 10000);
    loopk(4) EXPECT_GT(counts[k], 100) << "class " << k;
}

TEST(Culling, SpheresMatchSampledSurfacePoints)
{
    testrng rng(11);
    // points on a sphere of directions, so the sampled surface's extremes are within 0.2% of the radius
    vector<vec> dirs;
    loop(a, 90) loop(b, 45)
    {
        // Both angles step by 4 degrees. ph runs from 2 to 178, so no samples pile up on the
        // poles.
        float th = a * 2 * M_PI / 90, ph = (b + 0.5f) * M_PI / 45;
        dirs.add(vec(cosf(th) * sinf(ph), sinf(th) * sinf(ph), cosf(ph)));
    }
    int counts[4] = { 0, 0, 0, 0 };
    loopi(100)
    {
        view v;
        int fogdist = randomview(rng, v);
        loopj(20)
        {
            vec c(frand(rng, 0, 1024), frand(rng, 0, 1024), frand(rng, 0, 1024));
            float r = frand(rng, 1, 200);
            // the class must agree for radii slightly inside and outside the sampled sphere
            vector<vec> inner, outer;
            // For r = 100 the inner samples reach no further than 99, while the outer ones reach
            // at least about 100.8 in any direction. The true sphere lies between them, so where
            // both give the same class, it must have that class too.
            loopk(dirs.length()) { inner.add(vec(dirs[k]).mul(r * 0.99f).add(c)); outer.add(vec(dirs[k]).mul(r * 1.01f).add(c)); }
            bool e1, e2;
            int a = bruteclass(v, inner, float(fogdist), e1), b = bruteclass(v, outer, float(fogdist), e2);
            if(a != b || e1 || e2) continue;
            counts[a]++;
            EXPECT_EQ(a, isvisiblesphere(r, c)) << "sphere " << c.x << " " << c.y << " " << c.z << " r " << r;
            // isfoggedsphere() answers yes for culled spheres as well as for fogged ones.
            EXPECT_EQ(a == VIS_CULLED || a == VIS_FOGGED, isfoggedsphere(r, c));
        }
    }
    loopk(4) EXPECT_GT(counts[k], 20) << "class " << k;
}

TEST(Culling, SphereOnAPlaneIsKeptAndSavedPlanesComeBack)
{
    view v;
    makeview(v, vec(0, 0, 0), 0, 0, 90, 1, 0.54f, 2048);
    useview(v, 1000);
    // plane 4 faces along +y at y = 0.54: a sphere just within its radius behind it stays
    EXPECT_EQ(VIS_PARTIAL, isvisiblesphere(1, vec(0, -0.45f, 0)));
    // The centre is 1.01 behind the near plane at y = 0.54, more than the radius of 1. At -0.45
    // above it was 0.99, so a sliver still reached through.
    EXPECT_EQ(VIS_CULLED, isvisiblesphere(1, vec(0, -0.47f, 0)));
    EXPECT_EQ(VIS_FULL, isvisiblesphere(1, vec(0, 10, 0)));
    // The depth of the centre is 1002 - 0.54 = 1001.46, so the nearest point of the sphere is at
    // 1000.46, just past the fog at 1000.
    EXPECT_EQ(VIS_FOGGED, isvisiblesphere(1, vec(0, 1002, 0)));

    savevfcP();
    // A separate copy, taken before the second view overwrites vfcP, so the restored planes are
    // compared with something savevfcP() doesn't manage.
    plane saved[5];
    memcpy(saved, vfcP, sizeof(saved));
    float near4 = vfcDnear[4], far4 = vfcDfar[4];
    makeview(v, vec(5, 5, 5), 90, 10, 60, 1, 0.54f, 2048);
    // The fog differs from the first view's 1000, so the last check can tell a restored fog
    // distance from one left as it was.
    useview(v, 300);
    restorevfcP();
    loopi(5) EXPECT_TRUE(saved[i] == vfcP[i]) << i;
    EXPECT_FLOAT_EQ(near4, vfcDnear[4]);
    EXPECT_FLOAT_EQ(far4, vfcDfar[4]);
    EXPECT_FLOAT_EQ(300, vfcDfog) << "the fog distance of the last derivation stays";
}

TEST(Culling, MirroredPlanesTestAPointLikeItsReflection)
{
    testrng rng(3);
    loopi(50)
    {
        view v;
        makeview(v, vec(frand(rng, 0, 1024), frand(rng, 0, 1024), frand(rng, 300, 600)), frand(rng, 0, 360), frand(rng, -60, 60), 80, 1.3f, 0.54f, 2048);
        mvpmatrix = v.mvp;
        setvar("fog", 4000);
        float z = 256;
        // The run with -1 gives the unmirrored planes. They are copied out at once, because the
        // next call writes over vfcP.
        setvfcP(-1);
        plane plain[5];
        memcpy(plain, vfcP, sizeof(plain));
        setvfcP(z);
        loopj(20)
        {
            // m is p reflected in the height z: with z = 256, a point at height 100 goes to 412.
            // Reflection keeps distances, so each mirrored plane must be as far from m as the
            // plain one is from p, sign included.
            vec p(frand(rng, 0, 1024), frand(rng, 0, 1024), frand(rng, 0, 256)), m(p.x, p.y, 2 * z - p.z);
            loopk(5) EXPECT_NEAR(plain[k].dist(p), vfcP[k].dist(m), 1e-2f);
        }
    }
}

// vertex arrays with just the fields culling reads
struct vaforest
{
    // Owns every array made by add(), children included. The destructor frees them through this
    // list, while varoot and the children lists only point to them.
    vector<vtxarray *> made;
    physent cam, *oldcamera;
    // the real world's size and camera go back afterwards: later tests run in the same process
    int oldsize;

    // The old camera and world size are saved in the initialisers, before the body replaces them.
    // Two of these alive at once would have to end in reverse order.
    vaforest() : oldcamera(camera1), oldsize(worldsize) { camera1 = &cam; varoot.shrink(0); worldsize = 1024; }
    ~vaforest() { varoot.shrink(0); loopi(made.length()) delete made[i]; camera1 = oldcamera; worldsize = oldsize; }

    vtxarray *add(const ivec &o, int size, vtxarray *parent = NULL)
    {
        vtxarray *va = new vtxarray;
        va->parent = parent;
        va->visnext = va->reflnext = NULL;
        va->origin = o;
        va->size = size;
        va->bbmin = o;
        va->bbmax = ivec(o.x + size, o.y + size, o.z + size);
        va->numtexs = 1;
        // Starting as culled makes the array count as newly seen in the first pass. The nonzero
        // occlusion below is there so that a test can notice it being reset.
        va->visclass = VIS_CULLED;
        va->occlusion = 2;
        va->query = NULL;
        va->distance = 0;
        made.add(va);
        // A child goes only into its parent's list, never into varoot, so it is reached through
        // the parent alone.
        if(parent) parent->children.add(va);
        else varoot.add(va);
        return va;
    }
};

TEST(VisibleList, RunsNearToFarByBucketsAndKeepsTheOrderOfEquals)
{
    testrng rng(5);
    loopi(20)
    {
        vaforest f;
        f.cam.pos = vec(frand(rng, 0, 1024), frand(rng, 0, 1024), frand(rng, 0, 1024));
        view v;
        makeview(v, f.cam.pos, frand(rng, 0, 360), frand(rng, -80, 80), 100, 1.33f, 0.54f, 2048);
        mvpmatrix = v.mvp;
        setvar("fog", 4000);
        loopj(60)
        {
            int size = 1 << (3 + rng.below(4));
            // The origin is a multiple of the size, from 8 to 64, so the box stays inside the 1024
            // world. About one in three gets a child of half the size at the same corner.
            vtxarray *va = f.add(ivec(rng.below(1024 / size) * size, rng.below(1024 / size) * size, rng.below(1024 / size) * size), size);
            if(rng.below(3) == 0) f.add(va->origin, size / 2, va);
        }
        // Runs before the expected list is built, because the isvisiblecube() calls below need the
        // planes of this view.
        visiblecubes(true);
        // the expected order: visible arrays as visited, stable-sorted by (bucket, whole distance)
        vector<vtxarray *> want;
        vector<int> keys;
        loopj(f.made.length())
        {
            vtxarray *va = f.made[j];
            // children come right after their parent in the visit order
            if(va->parent) continue;
            vtxarray *visit[2] = { va, va->children.length() ? va->children[0] : NULL };
            loopk(2) if(visit[k] && isvisiblecube(visit[k]->origin, visit[k]->size) != VIS_CULLED)
            {
                // A culled parent hides its child as well, since the walk doesn't go down into it.
                if(k && isvisiblecube(va->origin, va->size) == VIS_CULLED) continue;
                float d = vadist(visit[k], f.cam.pos);
                int bucket = min(int(d * 64 / 1024), 63);
                if(bucket > 62) bucket = 63;
                // A bucket spans 16 units: at d = 100 the bucket is 6 and the key 6 * 65536 + 100.
                // Distances in this world stay far below 65536, so the bucket always decides
                // first.
                int key = bucket * 65536 + int(d);
                int at = keys.length();
                while(at > 0 && keys[at - 1] > key) at--;
                // The search above stops at a key that is equal, so a later array goes in behind
                // earlier ones with the same key, which is what makes the sort stable.
                keys.insert(at, key);
                want.insert(at, visit[k]);
            }
        }
        vector<vtxarray *> got;
        for(vtxarray *va = visibleva; va; va = va->visnext) got.add(va);
        // Stops the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(want.length(), got.length());
        loopj(want.length()) EXPECT_EQ(want[j], got[j]) << "position " << j;
        // arrays seen for the first time lose the occlusion state they had
        loopj(got.length()) EXPECT_EQ(0, got[j]->occlusion);
    }
}

TEST(VisibleList, CameraInsideABoxIsDistanceZeroAndFarArraysStayInTheLastBucket)
{
    vaforest f;
    f.cam.pos = vec(10, 10, 10);
    vtxarray *in = f.add(ivec(0, 0, 0), 64), *far1 = f.add(ivec(0, 1008, 0), 16);
    EXPECT_EQ(0, vadist(in, f.cam.pos));
    // The camera's x and z lie within the box's own range, so only y counts: 1008 - 10 = 998.
    EXPECT_NEAR(sqrtf(998 * 998.0f), vadist(far1, f.cam.pos), 1e-2f);
    view v;
    makeview(v, f.cam.pos, 0, 0, 100, 1.33f, 0.54f, 2048);
    mvpmatrix = v.mvp;
    setvar("fog", 4000);
    visiblecubes(true);
    EXPECT_EQ(998, far1->distance);
    EXPECT_EQ(0, in->distance);
    EXPECT_EQ(in, visibleva) << "bucket 0 first";
    EXPECT_EQ(far1, in->visnext) << "998 of 1024 lands in the last bucket";
}

TEST(VisibleList, UnculledListHoldsEveryArrayInReverseOrder)
{
    vaforest f;
    vtxarray *a = f.add(ivec(0, 0, 0), 64), *b = f.add(ivec(64, 0, 0), 64);
    // An array without textures is expected to come out with occlusion 1, while a, which has one,
    // gets 0.
    b->numtexs = 0;
    // valist isn't looked after by vaforest. It is emptied here and again at the end, or it would
    // keep pointers to arrays the destructor has deleted.
    valist.shrink(0);
    valist.add(a);
    valist.add(b);
    visiblecubes(false);
    EXPECT_EQ(b, visibleva);
    EXPECT_EQ(a, b->visnext);
    EXPECT_EQ(NULL, a->visnext);
    EXPECT_EQ(1, b->occlusion);
    EXPECT_EQ(0, a->occlusion);
    EXPECT_EQ(VIS_PARTIAL, isvisiblesphere(1, vec(100, 100, 100)));
    EXPECT_EQ(VIS_FULL, isvisiblecube(ivec(5, 5, 5), 8));
    valist.shrink(0);
}

}

namespace {

TEST(ReflectedList, AboveTheWaterNearToFarWithLaterEqualsFirst)
{
    vaforest f;
    f.cam.pos = vec(512, 100, 600);
    view v;
    makeview(v, f.cam.pos, 0, 0, 100, 1.33f, 0.54f, 2048);
    mvpmatrix = v.mvp;
    setvar("fog", 4000);
    setvfcP();
    float oldz = reflectz;
    // The water height is a global that outlives the test, so the old value is put back at the
    // end.
    reflectz = 512;
    // a, b: the same distance; c nearer; d wholly under the water; e fogged
    vtxarray *a = f.add(ivec(448, 512, 512), 64), *b = f.add(ivec(512, 512, 512), 64), *c = f.add(ivec(480, 256, 512), 32),
             *d = f.add(ivec(512, 512, 384), 64), *e = f.add(ivec(512, 768, 512), 64);
    // Fills in by hand what a visible pass would have left, as visiblecubes() isn't called here.
    // For a and b the distance is sqrt(412 * 412 + 24 * 24), cut to 412; for c it is 165. The
    // fogged class of e has to be set after this loop, which would overwrite it.
    loopi(f.made.length()) { f.made[i]->visclass = VIS_PARTIAL; f.made[i]->occlusion = 0; f.made[i]->distance = int(vadist(f.made[i], f.cam.pos)); }
    e->visclass = VIS_FOGGED;
    ASSERT_EQ(a->distance, b->distance);
    // Cleared first so that the walk below sees only what this call links in.
    reflectedva = NULL;
    findreflectedvas(varoot);
    vector<vtxarray *> got;
    for(vtxarray *va = reflectedva; va; va = va->reflnext) got.add(va);
    ASSERT_EQ(3, got.length());
    EXPECT_EQ(c, got[0]);
    // The opposite of the visible list, where equal arrays keep the order they were visited in.
    EXPECT_EQ(b, got[1]) << "a later array of equal distance comes first";
    EXPECT_EQ(a, got[2]);
    EXPECT_EQ(-1, got.find(d));
    reflectz = oldz;
}

}
