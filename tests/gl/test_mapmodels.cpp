// Map models on screen: the calls reaching a recording model through the
// model renderer, grouped occlusion queries counted per frame, and a node
// hidden behind a wall tested by its box until it shows again.
#include "sceneview.h"
#include "../unit/stubmodel.h"

namespace {

struct drawcall
{
    int anim, basetime, basetime2;
    vec o, color;
    float yaw, pitch, trans;
};

// Records every draw and paints a 16 by 16 square facing -y over the
// entity, so a query around it counts its samples.
struct recmodel : stubmodel
{
    vector<drawcall> calls;

    const char *name() const override { return "test/mmrec"; }
    void calcbb(int frame, vec &center, vec &radius) override
    {
        (void)frame;
        center = vec(0, 0, 8);
        radius = vec(8, 1, 8);
    }
    void render(int anim, int basetime, int basetime2, const vec &o, float yaw, float pitch, dynent *d, modelattach *a, const vec &color,
                const vec &dir, float trans) override
    {
        (void)d; (void)a; (void)dir;
        drawcall &c = calls.add();
        c.anim = anim;
        c.basetime = basetime;
        c.basetime2 = basetime2;
        c.o = o;
        c.color = color;
        c.yaw = yaw;
        c.pitch = pitch;
        c.trans = trans;
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glVertex3f(o.x - 8, o.y, o.z);
        glVertex3f(o.x + 8, o.y, o.z);
        glVertex3f(o.x + 8, o.y, o.z + 16);
        glVertex3f(o.x - 8, o.y, o.z + 16);
        glEnd();
        glPopAttrib();
    }
    int drawsat(const vec &o) const
    {
        int n = 0;
        loopi(calls.length()) if(calls[i].o == o) n++;
        return n;
    }
};

// A floor whose top is at 576, with 64-unit cells above it, one slot of the
// test model and the camera over the floor looking along +y.
struct mmscene
{
    recmodel mdl;
    vec eye;

    mmscene(bool wall = false)
    {
        emptyscene();
        for(int x = 0; x < 1024; x += 64) for(int y = 0; y < 1024; y += 64) solidcube(x, y, 512, 64);
        // a block hiding what stands behind it from the camera, not a whole array
        if(wall) for(int x = 448; x < 640; x += 64) for(int z = 576; z < 704; z += 64) solidcube(x, 320, z, 64);
        mdllookup.access(mdl.name(), (model *)&mdl);
        mapmodelinfo &mmi = mapmodels.add();
        copystring(mmi.name, mdl.name());
        mmi.m = &mdl;
        look(vec(512, 100, 600));
        setvar("oqfrags", 8);
        setvar("oqmm", 4);
    }
    ~mmscene()
    {
        clearents();
        mapmodels.setsize(0);
        mdllookup.remove(mdl.name());
        visiblemms = NULL;
        clearvas(worldroot);
        setvar("oqmm", 4);
        setvar("oqfrags", 8);
    }

    int add(const vec &o, int yaw = 0, int flags = 0)
    {
        extentity *e = entities::newentity();
        e->type = ET_MAPMODEL;
        e->o = o;
        e->attr1 = short(yaw);
        e->attr2 = 0;
        e->flags = uchar(flags);
        entities::getents().add(e);
        return entities::getents().length() - 1;
    }

    void look(const vec &pos) { eye = pos; }

    // one frame of the main view; the world is drawn first when asked, for its depth
    void frame(bool world = false)
    {
        viewfrom(eye);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        mdl.calls.setsize(0);
        visiblecubes();
        if(world) rendergeom();
        else flipqueries();
        rendermapmodels();
        glDisable(GL_CULL_FACE);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }

    // the nodes the entity is listed in
    int nodesof(int id)
    {
        int n = 0;
        loopi(valist.length())
        {
            vtxarray *va = valist[i];
            loopj(va->mapmodels.length()) if(va->mapmodels[j]->mapmodels.find(id) >= 0) n++;
        }
        return n;
    }
};

struct YawCase { int attr1, yaw; };

TEST(MapModelsGL, DrawnWithTheLoopingAnimationLightAndSnappedYaw)
{
    REQUIRE_GL();
    fixedpath ff;
    mmscene s;
    const YawCase cases[] = { { 8, 15 }, { -8, 0 }, { 22, 15 }, { 23, 30 }, { 0, 0 }, { 7, 0 }, { -22, -15 }, { 352, 345 } };
    const int n = ARRAY_LEN(cases);
    loopi(n) s.add(vec(330 + 50 * i, 420 + 40 * (i & 1), 580), cases[i].attr1);
    int hidden = s.add(vec(512, 600, 580), 0, ENTFLAG_NOVIS);
    allchanged(false);
    // placing the models lit them; the light a model is drawn with is its entity's
    loopi(n) entities::getents()[i]->light.color = vec(0.25f, 0.5f, 0.75f);
    s.frame();
    ASSERT_EQ(n, s.mdl.calls.length());
    loopi(n)
    {
        const extentity &e = *entities::getents()[i];
        bool found = false;
        loopj(s.mdl.calls.length())
        {
            const drawcall &c = s.mdl.calls[j];
            if(c.o != e.o) continue;
            found = true;
            EXPECT_EQ(cases[i].yaw, c.yaw) << "attr1 " << cases[i].attr1;
            EXPECT_EQ(164, c.anim);
            EXPECT_EQ(0, c.basetime);
            EXPECT_EQ(0, c.basetime2);
            EXPECT_EQ(0, c.pitch);
            EXPECT_EQ(1, c.trans);
            EXPECT_EQ(vec(0.25f, 0.5f, 0.75f), c.color);
        }
        EXPECT_TRUE(found) << "attr1 " << cases[i].attr1;
        EXPECT_FALSE(e.visible) << "cleared once drawn";
    }
    EXPECT_EQ(0, s.mdl.drawsat(entities::getents()[hidden]->o));

    // the glare pass reuses the list: the same models, the hidden one still not
    s.mdl.calls.setsize(0);
    renderreflectedmapmodels();
    EXPECT_EQ(n, s.mdl.calls.length());
    EXPECT_EQ(0, s.mdl.drawsat(entities::getents()[hidden]->o));
}

TEST(MapModelsGL, AnEntityListedByTwoNodesIsDrawnOncePerPass)
{
    REQUIRE_GL();
    fixedpath ff;
    mmscene s;
    // on the boundary of two cells, its box reaching into both
    int id = s.add(vec(512, 420, 580));
    int alone = s.add(vec(400, 420, 580));
    allchanged(false);
    ASSERT_EQ(2, s.nodesof(id));
    ASSERT_EQ(1, s.nodesof(alone));
    loopk(2)
    {
        s.frame();
        EXPECT_EQ(1, s.mdl.drawsat(entities::getents()[id]->o)) << "frame " << k;
        EXPECT_EQ(1, s.mdl.drawsat(entities::getents()[alone]->o));
        s.mdl.calls.setsize(0);
        renderreflectedmapmodels();
        EXPECT_EQ(1, s.mdl.drawsat(entities::getents()[id]->o));
        EXPECT_EQ(2, s.mdl.calls.length());
    }
}

// six nodes in view, each model inside one 64-unit cell and none behind
// another, and one node holding the camera with its model behind it
void countscene(mmscene &s)
{
    loopi(4) s.add(vec(352 + 128 * i, 420, 580));
    s.add(vec(416, 550, 580));
    s.add(vec(672, 550, 580));
    s.add(vec(540, 80, 580));
    allchanged(false);
}

TEST(MapModelsGL, OneOfEveryOqmmEligibleNodesIsQueried)
{
    REQUIRE_GL();
    fixedpath ff;
    mmscene s;
    countscene(s);
    struct Case { int oqmm, frames, total, most; };
    const Case cases[] = { { 1, 3, 18, 6 }, { 4, 4, 6, 2 }, { 8, 8, 6, 1 }, { 0, 3, 0, 0 }, { 2, 2, 6, 3 } };
    for(const Case &c : cases)
    {
        setvar("oqmm", c.oqmm);
        int total = 0;
        loopk(c.frames)
        {
            s.frame();
            // the one beside and behind the camera is culled by the view
            EXPECT_EQ(6, s.mdl.calls.length()) << "oqmm " << c.oqmm << " frame " << k << ": every model in view is seen";
            EXPECT_LE(getnumqueries(), c.most) << "oqmm " << c.oqmm << " frame " << k;
            total += getnumqueries();
        }
        EXPECT_EQ(c.total, total) << "oqmm " << c.oqmm;
    }
    // the node around the camera is at distance 0 and never queried
    setvar("oqmm", 1);
    s.frame();
    loopi(valist.length()) loopj(valist[i]->mapmodels.length())
    {
        octaentities *oe = valist[i]->mapmodels[j];
        if(oe->distance == 0) EXPECT_EQ(NULL, oe->query);
        else EXPECT_TRUE(oe->query && oe->query->owner == oe);
    }
    // without queries from the driver's side there are none either
    setvar("oqfrags", 0);
    s.frame();
    EXPECT_EQ(0, getnumqueries());
}

TEST(MapModelsGL, ANodeBehindAWallIsBoxQueriedAndNotDrawnUntilItShows)
{
    REQUIRE_GL();
    // the wall's depth hides the box on every path
    foreachpath([]
    {
        mmscene s(true);
        int behind = s.add(vec(540, 420, 600));
        allchanged(false);
        const vec at = entities::getents()[behind]->o;
        octaentities *node = NULL;
        loopi(valist.length()) loopj(valist[i]->mapmodels.length()) node = valist[i]->mapmodels[j];
        ASSERT_TRUE(node);
        setvar("oqmm", 1);

        s.frame(true);
        EXPECT_EQ(1, s.mdl.drawsat(at)) << "drawn under its group query while not known hidden";
        ASSERT_TRUE(node->query);
        EXPECT_EQ(node, node->query->owner);
        loopk(3)
        {
            s.frame(true);
            EXPECT_EQ(0, s.mdl.drawsat(at)) << "frame " << k;
            EXPECT_EQ(-1, node->distance);
            ASSERT_TRUE(node->query) << "its box is queried";
            EXPECT_EQ(node, node->query->owner);
            EXPECT_TRUE(checkquery(node->query)) << "the box behind the wall passes no samples";
        }
        // with the camera past the wall the box shows, and the model is drawn from the next frame
        s.look(vec(540, 395, 605));
        s.frame(true);
        EXPECT_EQ(0, s.mdl.drawsat(at));
        EXPECT_FALSE(checkquery(node->query));
        s.frame(true);
        EXPECT_EQ(1, s.mdl.drawsat(at));

        // hidden again; with oqmm 0 the box is not queried and the model is drawn the frame after
        s.look(vec(512, 100, 600));
        s.frame(true);
        s.frame(true);
        ASSERT_EQ(0, s.mdl.drawsat(at));
        setvar("oqmm", 0);
        s.frame(true);
        EXPECT_EQ(0, s.mdl.drawsat(at));
        EXPECT_EQ(NULL, node->query);
        s.frame(true);
        EXPECT_EQ(1, s.mdl.drawsat(at));
    });
}

struct WaterCase { int refracting; bool reflecting; float minz; bool drawn; };

TEST(MapModelsGL, ReflectionAndRefractionDrawTheirSideOfTheWater)
{
    REQUIRE_GL();
    fixedpath ff;
    mmscene s;
    s.add(vec(540, 420, 590));
    allchanged(false);
    s.frame();
    octaentities *node = NULL;
    loopi(valist.length()) loopj(valist[i]->mapmodels.length()) node = valist[i]->mapmodels[j];
    ASSERT_TRUE(node);
    // the box spans z 589 to 607; the water plane is put relative to it
    const int lo = node->bbmin.z, hi = node->bbmax.z;
    ASSERT_LT(lo, hi);
    const WaterCase cases[] = {
        { 0, true, float(lo + 1), true }, { -1, false, float(lo + 1), true }, { 1, false, float(lo + 1), true },
        { 0, true, float(hi), false }, { 1, false, float(hi), false }, { -1, false, float(hi), true },
        { 0, true, float(lo), true }, { -1, false, float(lo), false },
    };
    for(const WaterCase &c : cases)
    {
        reflecting = c.reflecting;
        refracting = c.refracting;
        reflectz = c.minz;
        if(reflecting)
        {
            reflectedva = NULL;
            findreflectedvas(varoot);
        }
        s.mdl.calls.setsize(0);
        renderreflectedmapmodels();
        EXPECT_EQ(c.drawn ? 1 : 0, s.mdl.calls.length()) << "reflecting " << c.reflecting << " refracting " << c.refracting << " water at " << c.minz;
    }
    // from outside the world the arrays lie at a distance, and reflectdist keeps them out
    reflecting = false;
    refracting = 0;
    reflectz = 1e16f;
    s.look(vec(540, -300, 600));
    s.frame();
    reflecting = true;
    reflectz = float(lo + 1);
    loopk(2)
    {
        setvar("reflectdist", k ? 2000 : 100);
        reflectedva = NULL;
        findreflectedvas(varoot);
        s.mdl.calls.setsize(0);
        renderreflectedmapmodels();
        EXPECT_EQ(k, s.mdl.calls.length()) << "reflectdist " << reflectdist;
    }
    setvar("reflectdist", 2000);
    reflecting = false;
    refracting = 0;
    reflectz = 1e16f;
}

}
