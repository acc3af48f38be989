// A scratch directory holding the generated models (without skins, so nothing
// needs a GL context), and helpers the model tests share.
#ifndef BRIM_TEST_MODELTEST_H
#define BRIM_TEST_MODELTEST_H

#include "scratchdir.h"
#include "engine.h"
#include "md2.h"
#include "md3.h"
#include "obj.h"

struct ModelDirTest : ScratchDirTest
{
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        formatfixedstring(cmd)("python3 '%s/tools/mkmodels.py' . --noskins", BRIM_SOURCE_DIR);
        ASSERT_EQ(0, system(cmd));
        clearconsole();
    }
    void TearDown() override
    {
        clear_mdls();
        mapmodels.shrink(0);
        ScratchDirTest::TearDown();
    }

    // runs a generator subcommand of the model script
    static void generate(const char *args)
    {
        formatfixedstring(cmd)("python3 '%s/tools/mkmodels.py' %s", BRIM_SOURCE_DIR, args);
        ASSERT_EQ(0, system(cmd)) << cmd;
    }
};

static inline int errorlines()
{
    int n = 0;
    loopi(conlines.length()) if(conlines[i].type & CONMSG_ERROR) n++;
    return n;
}

static inline vertmodel::vertmeshgroup *groupof(model *m, int part = 0)
{
    animmodel *am = (animmodel *)m;
    return am && am->parts.inrange(part) ? (vertmodel::vertmeshgroup *)am->parts[part]->meshes : NULL;
}

static inline vertmodel::vertmesh &meshof(vertmodel::vertmeshgroup *g, int i) { return *(vertmodel::vertmesh *)g->meshes[i]; }

#endif
