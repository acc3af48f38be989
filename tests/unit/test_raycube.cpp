#include <gtest/gtest.h>
#include "raytest.h"

// ---- an independent model of the world: every leaf as a convex body ----

enum { LEAF_SOLID, LEAF_SHAPED, LEAF_GLASS, LEAF_WATER };

struct leafbody
{
    int kind;
    ivec o;
    int size;
    vector<plane> planes;     // outward, inside where dist <= 0
    vector<plane> box;        // the cell's own box
};

// entry and exit of the ray into a convex body grown by grow, or false;
// which plane it enters by, and the runner-up entry
static bool convexentry(const vector<plane> &planes, const vec &o, const vec &ray, double grow, double &enter, double &exit, int &face, double &second)
{
    enter = -1e30;
    second = -1e30;
    face = -1;
    exit = 1e30;
    loopi(planes.length())
    {
        const plane &p = planes[i];
        double a = double(p.x) * ray.x + double(p.y) * ray.y + double(p.z) * ray.z;
        double dist = double(p.x) * o.x + double(p.y) * o.y + double(p.z) * o.z + p.offset - grow;
        if(a == 0) { if(dist > 0) return false; continue; }
        double t = -dist / a;
        if(a < 0) { if(t > enter) { second = enter; enter = t; face = i; } else second = max(second, t); }
        else exit = min(exit, t);
    }
    return enter <= exit && exit >= 0;
}

static bool bodyentry(const leafbody &b, const vec &o, const vec &ray, double grow, double &enter, int &face, double &second)
{
    double exit;
    return convexentry(b.planes, o, ray, grow, enter, exit, face, second);
}

// A walk that overshoots each cell face by 0.1 cannot tell rays that brush
// a body, or cross it for less than the overshoot, from rays that miss.
static bool brushesleaf(const leafbody &b, const vec &o, const vec &ray, double &near)
{
    double enter, exit, second, benter, bexit, genter, gexit;
    int face;
    bool hit = convexentry(b.planes, o, ray, 0, enter, exit, face, second);
    bool ghit = convexentry(b.planes, o, ray, 0.1, genter, gexit, face, second);
    if(!ghit) return false;
    near = genter;
    if(!hit || !convexentry(b.planes, o, ray, -0.1, genter, gexit, face, second)) return true;
    if(!convexentry(b.box, o, ray, 0, benter, bexit, face, second)) return true;
    return exit - max(enter, benter) < 0.25;
}

// Every cell face lies on a multiple of 4 here. A walk that lands 0.1 past
// the faces it crosses names the face it crossed last, which need not be
// the face of the body when another one was crossed just before.
static bool othercrossingbefore(const vec &o, const vec &ray, double t, const vec &normal)
{
    loopi(3)
    {
        if(!ray[i] || fabsf(normal[i]) > 0.5f) continue;
        double p = o[i] + ray[i] * t, grid = ray[i] > 0 ? floor(p / 4) * 4 : ceil(p / 4) * 4;
        if((p - grid) / ray[i] < 0.12) return true;
    }
    return false;
}

struct worldmodel
{
    vector<leafbody> bodies;

    void collect(cube *c, const ivec &o, int size)
    {
        loopi(8)
        {
            ivec co(i, o, size);
            cube &ch = c[i];
            if(ch.children) { collect(ch.children, co, size / 2); continue; }
            uchar mat = cubematerial(ch) & MATF_VOLUME;
            int kind = -1;
            if(isentirelysolid(ch)) kind = LEAF_SOLID;
            else if(!isempty(ch)) kind = LEAF_SHAPED;
            else if(mat == MAT_GLASS) kind = LEAF_GLASS;
            else if(mat == MAT_WATER) kind = LEAF_WATER;
            if(kind < 0) continue;
            leafbody &b = bodies.add();
            b.kind = kind;
            b.o = co;
            b.size = size;
            // corners in world units round to about 1e-5
            vec corners[8];
            if(kind == LEAF_SHAPED) leafcorners(ch, co, size, corners);
            else loopj(8) corners[j] = vec(co).add(vec((j & 1) * size, ((j >> 1) & 1) * size, ((j >> 2) & 1) * size));
            hullplanes(corners, 8, b.planes, 1e-4f);
            loopj(8) corners[j] = vec(co).add(vec((j & 1) * size, ((j >> 1) & 1) * size, ((j >> 2) & 1) * size));
            hullplanes(corners, 8, b.box, 1e-4f);
        }
    }

    bool stops(const leafbody &b, int mode) const
    {
        switch(b.kind)
        {
            case LEAF_GLASS: return (mode & (RAY_CLIPMAT | RAY_EDITMAT)) != 0;
            case LEAF_WATER: return (mode & RAY_EDITMAT) != 0;
            default: return true;
        }
    }
};

// Shaped cells stay off the world's border: a slope facing out of the world
// counts as hidden and gets no clip plane.
static void fillleaves(testrng &rng, cube *c, const ivec &o, int size)
{
    loopi(8)
    {
        cube &ch = c[i];
        ivec co(i, o, size);
        if(ch.children) { fillleaves(rng, ch.children, co, size / 2); continue; }
        bool border = false;
        loopj(3) if(co[j] == 0 || co[j] + size == worldsize) border = true;
        int r = rng.below(20);
        if(r < 2) solidfaces(ch);
        else if(r < 7 && !border)
        {
            for(;;)
            {
                randcornerbytes(rng, ch);
                if(!isempty(ch) && isvalidcube(ch) ) break;
            }
        }
        else if(r == 7) newcubeext(ch)->material = MAT_GLASS;
        else if(r == 8) newcubeext(ch)->material = MAT_WATER;
    }
}

// A slope hidden by a neighbour gets no clip plane, so the sliver between
// them counts as solid: keep shaped cells apart from other geometry.
static bool touchesgeometry(const ivec &co, int size)
{
    loop(axis, 3) loop(side, 2) loop(u, 4) loop(v, 4)
    {
        ivec p = co;
        p[axis] += side ? size : -1;
        p[(axis + 1) % 3] += size * (2 * u + 1) / 8;
        p[(axis + 2) % 3] += size * (2 * v + 1) / 8;
        ivec ro;
        int rsize;
        if(!isempty(lookupcube(p.x, p.y, p.z, 0, ro, rsize))) return true;
    }
    return false;
}

static void isolateshapes(cube *c, const ivec &o, int size)
{
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].children) isolateshapes(c[i].children, co, size / 2);
        else if(!isempty(c[i]) && !isentirelysolid(c[i]) && touchesgeometry(co, size)) emptyfaces(c[i]);
    }
}

struct RayTest : ::testing::Test
{
    void TearDown() override
    {
        clearents();
        resetworld(10);
        clearmapmodels();
    }
};

static void randomdir(testrng &rng, vec &ray)
{
    do ray = vec(rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f, rng.below(2001) - 1000.0f); while(ray.magnitude() < 100);
    ray.normalize();
}

TEST_F(RayTest, RaycubeMatchesTheNearestBodyOfRandomWorlds)
{
    testrng rng(17);
    int checked = 0, hits = 0, normals = 0;
    static const int modes[] = { RAY_CLIPMAT, RAY_EDITMAT, 0 };
    loop(world, 12)
    {
        randomworld(rng, 7);
        fillleaves(rng, worldroot, ivec(0, 0, 0), worldsize / 2);
        isolateshapes(worldroot, ivec(0, 0, 0), worldsize / 2);
        worldmodel wm;
        wm.collect(worldroot, ivec(0, 0, 0), worldsize / 2);
        loop(r, 600)
        {
            int mode = modes[r % 3];
            vec o(rng.below(12800) * 0.01f, rng.below(12800) * 0.01f, rng.below(12800) * 0.01f), ray;
            randomdir(rng, ray);
            // start clear of every body by more than the walk's overshoot
            bool clear = true;
            loopi(wm.bodies.length())
            {
                const leafbody &b = wm.bodies[i];
                bool near = true;
                loopj(b.planes.length()) if(b.planes[j].dist(o) > 0.2f) { near = false; break; }
                if(near) { clear = false; break; }
            }
            if(!clear) continue;
            double best = 1e30, bestsecond = -1e30, runnerup = 1e30;
            int bestbody = -1, bestface = -1;
            double brushed = 1e30;
            loopi(wm.bodies.length())
            {
                const leafbody &b = wm.bodies[i];
                if(!wm.stops(b, mode)) continue;
                double enter, second, near;
                int face;
                if(brushesleaf(b, o, ray, near)) brushed = min(brushed, near);
                if(!bodyentry(b, o, ray, 0, enter, face, second)) continue;
                if(enter < best) { runnerup = best; best = enter; bestbody = i; bestface = face; bestsecond = second; }
                else runnerup = min(runnerup, enter);
            }
            if(brushed < best + 0.2) continue;
            checked++;
            hitsurface = vec(7, 7, 7);
            float d = raycube(o, ray, 0, mode);
            if(bestbody >= 0)
            {
                hits++;
                EXPECT_GE(d, best - 1e-3) << world << " ray " << r << " mode " << mode;
                EXPECT_LE(d, best + 0.1 + 1e-3) << world << " ray " << r << " mode " << mode;
                // the normal of the face entered, where that face is plain to see
                const plane &p = wm.bodies[bestbody].planes[bestface];
                if(best - bestsecond > 0.15 && runnerup - best > 0.2 && !othercrossingbefore(o, ray, best, p))
                {
                    normals++;
                    EXPECT_GT(hitsurface.dot(p), 0.999f) << world << " ray " << r << " normal " << hitsurface.x << " " << hitsurface.y << " " << hitsurface.z
                        << " want " << p.x << " " << p.y << " " << p.z;
                }
            }
            else
            {
                double exit = 1e30;
                loopi(3) if(ray[i]) exit = min(exit, ((ray[i] > 0 ? worldsize : 0) - double(o[i])) / ray[i]);
                EXPECT_GE(d, exit - 1e-3) << world << " ray " << r;
                EXPECT_LE(d, exit + 0.1 + 1e-3) << world << " ray " << r;
            }
        }
    }
    EXPECT_GT(checked, 3000);
    EXPECT_GT(hits, checked / 3);
    EXPECT_GT(normals, hits / 2);
}

// ---- the edge cases, one small world each ----

static cube &setcell(int x, int y, int z, int size)
{
    ivec ro;
    int rsize;
    return lookupcube(x, y, z, size, ro, rsize);
}

// solid at x 64..80, water at x 96..112, solid again at x 128..144, glass at 160..176, all on the row y, z 64..80
static void rowworld()
{
    resetworld(8);
    solidfaces(setcell(64, 64, 64, 16));
    newcubeext(setcell(96, 64, 64, 16))->material = MAT_WATER;
    solidfaces(setcell(128, 64, 64, 16));
    newcubeext(setcell(160, 64, 64, 16))->material = MAT_GLASS;
}

TEST_F(RayTest, EdgeCases)
{
    rowworld();
    struct raycase { const char *what; vec o, ray; float radius; int mode; float dist; vec normal; };
    const vec unchanged(7, 7, 7);
    const raycase cases[] = {
        { "outside, away, radius", vec(-10, 70, 70), vec(-1, 0, 0), 50, RAY_CLIPMAT, 50, unchanged },
        { "outside, away", vec(-10, 70, 70), vec(-1, 0, 0), 0, RAY_CLIPMAT, -1, unchanged },
        { "outside, parallel", vec(-10, 70, 70), vec(0, 1, 0), 0, RAY_CLIPMAT, -1, unchanged },
        { "outside, in", vec(-10, 70, 70), vec(1, 0, 0), 0, RAY_CLIPMAT, 74.1f, vec(-1, 0, 0) },
        { "empty row to the world's end", vec(10.5f, 30, 30), vec(1, 0, 0), 0, RAY_CLIPMAT, 245.6f, unchanged },
        { "empty row, radius beyond the world", vec(10.5f, 30, 30), vec(1, 0, 0), 300, RAY_CLIPMAT, 300, unchanged },
        { "empty row, radius reached by a step", vec(10.5f, 30, 30), vec(1, 0, 0), 100, RAY_CLIPMAT, 117.6f, unchanged },
        { "inside solid", vec(70, 70, 70), vec(1, 0, 0), 0, RAY_CLIPMAT, 0, unchanged },
        { "inside solid, skip first", vec(70, 70, 70), vec(1, 0, 0), 0, RAY_CLIPMAT | RAY_SKIPFIRST, 58.1f, vec(-1, 0, 0) },
        { "water passes", vec(90, 70, 70), vec(1, 0, 0), 0, RAY_CLIPMAT, 38.1f, vec(-1, 0, 0) },
        { "water stops edit rays", vec(90, 70, 70), vec(1, 0, 0), 0, RAY_EDITMAT, 6.1f, vec(-1, 0, 0) },
        { "glass stops", vec(150, 70, 70), vec(1, 0, 0), 0, RAY_CLIPMAT, 10.1f, vec(-1, 0, 0) },
        { "glass stops edit rays", vec(150, 70, 70), vec(1, 0, 0), 0, RAY_EDITMAT, 10.1f, vec(-1, 0, 0) },
        { "glass passes plain rays", vec(150, 70, 70), vec(1, 0, 0), 0, 0, 106.1f, unchanged },
        { "back along the row", vec(150, 70, 70), vec(-1, 0, 0), 0, RAY_CLIPMAT, 6.1f, vec(1, 0, 0) },
        { "cell size stops", vec(150, 70, 70), vec(-1, 0, 0), 0, RAY_PASS, 6.1f, vec(1, 0, 0) },
        { "zero ray", vec(150, 70, 70), vec(0, 0, 0), 0, RAY_CLIPMAT, 0, unchanged },
    };
    for(const raycase &c : cases)
    {
        hitsurface = unchanged;
        EXPECT_NEAR(c.dist, raycube(c.o, c.ray, c.radius, c.mode), 1e-3f) << c.what;
        EXPECT_TRUE(hitsurface == c.normal) << c.what << ": " << hitsurface.x << " " << hitsurface.y << " " << hitsurface.z;
    }
    // a non-empty cell of the asked size stops the ray unless it may pass
    cube &low = setcell(32, 64, 64, 16);
    low.faces[0] = low.faces[1] = 0x80808080u;
    low.faces[2] = 0x80808070u;
    EXPECT_NEAR(10.1f, raycube(vec(22, 65, 65), vec(1, 0, 0), 0, RAY_CLIPMAT, 16), 1e-3f);
    EXPECT_GT(raycube(vec(22, 65, 65), vec(1, 0, 0), 0, RAY_CLIPMAT | RAY_PASS, 16), 10.1f);
}

TEST_F(RayTest, Wrappers)
{
    resetworld(9);
    solidfaces(setcell(256, 96, 96, 32));
    solidfaces(setcell(48, 48, 0, 16));
    vec hit;
    EXPECT_NEAR(100, raycubepos(vec(6, 100, 100), vec(1, 0, 0), hit, 100, RAY_CLIPMAT), 1e-4f);
    EXPECT_TRUE(hit == vec(106, 100, 100));
    EXPECT_NEAR(250.1f, raycubepos(vec(6, 100, 100), vec(1, 0, 0), hit, 0, RAY_CLIPMAT), 1e-3f);
    EXPECT_NEAR(256.1f, hit.x, 1e-3f);

    const vec untouched(5, 5, 5);
    vec floor = untouched;
    EXPECT_EQ(-1, rayfloor(vec(50, 50, 0), floor));
    EXPECT_EQ(-1, rayfloor(vec(50, 50, -5), floor));
    EXPECT_GE(rayfloor(vec(50.5f, 50.5f, 26), floor, 0, 8), 8);
    EXPECT_TRUE(floor == untouched);
    EXPECT_NEAR(10.1f, rayfloor(vec(50.5f, 50.5f, 26), floor), 1e-3f);
    EXPECT_TRUE(floor == vec(0, 0, 1));

    EXPECT_TRUE(raycubelos(vec(300, 300, 300), vec(301, 302, 303), hit));
    EXPECT_TRUE(raycubelos(vec(300, 300, 300), vec(300, 300, 300), hit));
    EXPECT_TRUE(hit == vec(300, 300, 300));
    EXPECT_FALSE(raycubelos(vec(200, 100, 100), vec(400, 100, 100), hit));
    EXPECT_NEAR(256.1f, hit.x, 1e-3f);
}

TEST_F(RayTest, MapModelsAndEntityBoxes)
{
    resetworld(8);
    solidfaces(setcell(96, 96, 0, 16));
    trimodel *m = new trimodel;
    // a table top 4 above the entity's position
    m->addtri(vec(-8, -8, 4), vec(8, -8, 4), vec(8, 8, 4.5f));
    m->addtri(vec(-8, -8, 4), vec(8, 8, 4.5f), vec(-8, 8, 4));
    int slot = addmapmodel(m);
    int table = addent(ET_MAPMODEL, vec(104, 104, 16), 0, slot);
    int light = addent(ET_LIGHT, vec(40, 40, 40));
    ASSERT_TRUE(entities::getents()[table]->inoctanode);
    extentity *tablent = entities::getents()[table];

    vec o(100, 100, 60), down(0, 0, -1);
    // world only: the floor top at 16
    EXPECT_NEAR(44.1f, raycube(o, down, 0, RAY_CLIPMAT), 1e-3f);
    struct modelcase { int mode; extentity *ignore; float dist; int ent; };
    const modelcase cases[] = {
        { RAY_CLIPMAT | RAY_ENTITIES | RAY_MODELS, NULL, 39.875f, table },
        { RAY_CLIPMAT | RAY_ENTITIES | RAY_MODELS, tablent, 44.1f, -1 },
        { RAY_CLIPMAT | RAY_ENTITIES, NULL, 44.1f, -1 },
        { RAY_CLIPMAT | RAY_MODELS, NULL, 44.1f, -1 },
        // shadow rays only ask whether something is in the way: the walk
        // answers where it stands when it meets the model's list
        { RAY_SHADOW | RAY_ENTITIES | RAY_MODELS, NULL, 0, table },
    };
    for(const modelcase &c : cases)
    {
        hitent = -1;
        EXPECT_NEAR(c.dist, raycube(o, down, 0, c.mode, 0, c.ignore), 1e-3f) << c.mode;
        EXPECT_EQ(c.ent, hitent) << c.mode;
        if(c.ent >= 0) { EXPECT_NEAR(39.875f, hitentdist, 1e-3f); EXPECT_EQ(0, hitorient); }
    }

    // the editor's pick: entity boxes, in the octree and outside it
    int orient = -2, ent = -2;
    float d = rayent(vec(40, 40, 90), down, 0, RAY_ENTITIES | RAY_ENTBOXES, 0, orient, ent);
    EXPECT_NEAR(90 - 40 - entselradius, d, 1e-3f);
    EXPECT_EQ(light, ent);
    EXPECT_EQ(ORIENT_ZPOS, orient);
    int outside = addent(ET_LIGHT, vec(-20, 40, 40));
    ASSERT_GE(outsideents.find(outside), 0);
    d = rayent(vec(-20, 40, 90), down, 0, RAY_ENTITIES | RAY_ENTBOXES, 0, orient, ent);
    EXPECT_NEAR(90 - 40 - entselradius, d, 1e-3f);
    EXPECT_EQ(outside, ent);
    EXPECT_EQ(ORIENT_ZPOS, orient);
    d = rayent(vec(40, 40, 90), down, 0, RAY_CLIPMAT, 0, orient, ent);
    EXPECT_EQ(-1, ent);
    EXPECT_EQ(-1, orient);
}

// A new map's floor: the lower half of the world solid, the upper half one
// empty cube, on large worlds split further. A camera on the line where two
// nodes meet, looking down as far as the view goes, has a ray whose sideways
// components are too small to carry a step over that line in floats. The
// editor's pick and the lighting's shadow rays walk the same way.
TEST_F(RayTest, StraightDownOnANodeBoundaryHitsTheFloor)
{
    struct downcase { const char *what; vec ray; };
    vec steep[4];
    loopi(4) vecfromyawpitch(90.0f * i, -90, 1, 0, steep[i]);
    vec tilted;
    vecfromyawpitch(30, -89.5f, 1, 0, tilted);
    const downcase dirs[] = {
        { "view stopped at yaw 0", steep[0] },
        { "view stopped at yaw 90", steep[1] },
        { "view stopped at yaw 180", steep[2] },
        { "view stopped at yaw 270", steep[3] },
        { "half a degree off", tilted },
        { "exactly down", vec(0, 0, -1) },
        { "tiny -x", vec(-1e-7f, 0, -1) },
        { "tiny -y", vec(0, -1e-7f, -1) },
        { "small -x -y", vec(-3e-4f, -2e-4f, -1) },
        { "small +x -y", vec(2e-3f, -1e-5f, -1) },
    };
    for(int scale : { 10, 16 })
    {
        resetworld(scale);
        loopi(4) solidfaces(worldroot[i]);
        if(worldsize > 0x1000) splitocta(worldroot, worldsize >> 1);
        int half = worldsize / 2, quarter = worldsize / 4;
        // on the root's planes and on those of nodes below them, along x, y or both
        const vec2 spots[] = { vec2(half, half), vec2(half, half + 36.3f), vec2(half + 36.3f, half),
                               vec2(quarter, 3 * quarter), vec2(half + quarter, half - 0.5f) };
        for(const vec2 &s : spots) for(const downcase &d : dirs)
        {
            vec o(s.x, s.y, half + 18), ray = vec(d.ray).normalize();
            float want = 18 / -ray.z;
            hitsurface = vec(7, 7, 7);
            float dist = raycube(o, ray, 0, RAY_CLIPMAT | RAY_SKIPFIRST);
            EXPECT_GE(dist, want - 1e-3f) << d.what << " from " << s.x << " " << s.y << " in " << worldsize;
            EXPECT_LE(dist, want + 0.11f) << d.what << " from " << s.x << " " << s.y << " in " << worldsize;
            EXPECT_TRUE(hitsurface == vec(0, 0, 1)) << d.what << " from " << s.x << " " << s.y << " in " << worldsize;
            int orient = -2, ent = -2;
            float picked = rayent(o, ray, 1e16f, RAY_SKIPFIRST | RAY_PASS, 8, orient, ent);
            EXPECT_NEAR(dist, picked, 1e-3f) << d.what << " from " << s.x << " " << s.y << " in " << worldsize;
            // the lighting's walk steps the same way: a light overhead is not seen through the floor
            float shadow = shadowray(o, ray, 1e16f, RAY_SHADOW);
            EXPECT_GE(shadow, want - 1e-3f) << d.what << " from " << s.x << " " << s.y << " in " << worldsize;
            EXPECT_LE(shadow, want + 0.11f) << d.what << " from " << s.x << " " << s.y << " in " << worldsize;
        }
    }
}
