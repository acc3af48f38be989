// Lighting on worker threads: the room the map tool writes, lit with any number
// of threads, saves the same bytes as the real zcat reads them. Also the
// ThreadSanitizer build's lighting target.
#include "mapfile.h"
#include "../../tools/mkmaps.h"

namespace {

struct LightThreads : ::testing::Test
{
    void SetUp() override
    {
        // loading a map places the local player
        if(!player) game::initclient();
        scratchpackages();
        ASSERT_TRUE(runcmd("cp '%s/packages/base/litroom.ogz' '%s/packages/base/litroom.cfg' packages/base/", BRIM_SOURCE_DIR, BRIM_SOURCE_DIR));
    }
    void TearDown() override
    {
        editmode = false;
        setvar("lightthreads", 1);
        setvar("lmaa", 3);
    }
};

// The room lit by the commands with that many threads, as saved.
void litbytes(int threads, const char *commands, vector<uchar> &out)
{
    ASSERT_TRUE(load_world("litroom"));
    setvar("lightthreads", threads);
    execute(commands);
    EXPECT_EQ(0, lightmapping);
    EXPECT_GT(lightmaps.length(), 0) << commands;
    ASSERT_TRUE(save_world("lit"));
    ASSERT_TRUE(runcmd("gzip -t '%s'", mapfile("lit")));
    zcat(mapfile("lit"), out);
}

// An edit in edit mode: the pillar's cells lose their lightmaps and are bright again.
void editthenpatch()
{
    editmode = true;
    for(int z = litpillarlo.z; z < litpillarhi.z; z += 16)
    {
        ivec ro;
        int rs;
        brightencube(lookupcube(litpillarlo.x, litpillarlo.y, z, 16, ro, rs));
    }
    execute("patchlight 0");
    editmode = false;
}

TEST_F(LightThreads, EveryThreadCountSavesTheSameMap)
{
    const char *const runs[] = { "lmaa 0; calclight 0", "lmaa 3; calclight 0", "calclight 1", "lightprecision 8; calclight -1" };
    for(const char *run : runs)
    {
        vector<uchar> one;
        litbytes(1, run, one);
        ASSERT_GT(one.length(), 512 * 512 * 3) << run;
        for(int threads : { 2, 4, 15 })
        {
            vector<uchar> many;
            litbytes(threads, run, many);
            ASSERT_EQ(one.length(), many.length()) << run << " threads " << threads;
            EXPECT_TRUE(!memcmp(one.getbuf(), many.getbuf(), one.length())) << run << " threads " << threads;
        }
    }
}

TEST_F(LightThreads, PatchingAfterAnEditIsTheSameOnEveryThreadCount)
{
    vector<uchar> one, many;
    litbytes(1, "calclight 0", one);
    uint before = 0;
    loopi(lightmaps.length()) before += lightmaps[i].lightmapcount;
    editthenpatch();
    uint after = 0;
    loopi(lightmaps.length()) after += lightmaps[i].lightmapcount;
    EXPECT_GT(after, before);
    ASSERT_TRUE(save_world("patched1"));
    zcat(mapfile("patched1"), one);
    for(int threads : { 4, 15 })
    {
        litbytes(threads, "calclight 0", many);
        editthenpatch();
        ASSERT_TRUE(save_world("patched"));
        zcat(mapfile("patched"), many);
        ASSERT_EQ(one.length(), many.length()) << threads;
        EXPECT_TRUE(!memcmp(one.getbuf(), many.getbuf(), one.length())) << threads;
    }
}

}
