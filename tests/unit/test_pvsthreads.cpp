// Visibility-set generation on worker threads gives what the main thread
// alone gives; also built alone for the ThreadSanitizer run.
#include <gtest/gtest.h>
#include "pvstest.h"

namespace {

struct PvsThreadTest : ::testing::Test
{
    void SetUp() override
    {
        usetoolplayer();
        clearpvs();
    }
    void TearDown() override
    {
        // the progress line looked for Escape; the next look starts afresh
        interceptkey(0);
        clearpvs();
        setvar("pvsthreads", 1);
        clearents();
        resetworld(10);
    }
};

// every cell's entry bytes, by cell
struct genresult
{
    vector<pvscell> cells;
    vector<uchar> buf;
    vector<pvsdata> entries;
};

void snapshot(genresult &r)
{
    viewcelllist(r.cells);
    r.buf = pvsbuf;
    r.entries = pvs;
}

bool sameentry(const genresult &a, int i, const genresult &b, int j)
{
    const pvsdata &x = a.entries[i], &y = b.entries[j];
    return x.len == y.len && !memcmp(&a.buf[x.offset], &b.buf[y.offset], x.len);
}

TEST_F(PvsThreadTest, ThreadCountsGiveTheSameSets)
{
    ASSERT_TRUE(loadtoolmap("pvscorridor"));
    genresult runs[3];
    const int threads[3] = { 1, 4, 15 };
    loopi(3)
    {
        rungenpvs(threads[i]);
        EXPECT_EQ(0, strncmp("generated ", conlines[0].line, 10)) << threads[i] << ": " << conlines[0].line;
        snapshot(runs[i]);
    }
    for(int r = 1; r < 3; r++)
    {
        ASSERT_EQ(runs[0].cells.length(), runs[r].cells.length()) << threads[r];
        ASSERT_EQ(runs[0].entries.length(), runs[r].entries.length()) << threads[r];
        loopi(runs[0].cells.length())
        {
            const pvscell &a = runs[0].cells[i], &b = runs[r].cells[i];
            ASSERT_TRUE(a.o == b.o && a.size == b.size);
            EXPECT_TRUE(sameentry(runs[0], a.index, runs[r], b.index)) << threads[r] << " threads, cell " << i;
        }
        // each entry of one run is an entry of the other
        loopi(runs[r].entries.length())
        {
            bool found = false;
            loopj(runs[0].entries.length()) if(sameentry(runs[r], i, runs[0], j)) { found = true; break; }
            EXPECT_TRUE(found) << threads[r] << " threads, entry " << i;
        }
    }
}

}
