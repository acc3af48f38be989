// A fixture that runs each test inside a fresh directory under /tmp with no
// home or package directories, and removes it afterwards; and the file and
// command helpers the tests around it share.
#ifndef BRIM_TEST_SCRATCHDIR_H
#define BRIM_TEST_SCRATCHDIR_H

#include <gtest/gtest.h>
#include "stream.h"
#include <unistd.h>

struct ScratchDirTest : ::testing::Test
{
    fixedstring dir, oldcwd;

    void SetUp() override
    {
        ASSERT_TRUE(getcwd(oldcwd, sizeof(oldcwd)));
        copystring(dir, "/tmp/brimscratchXXXXXX");
        ASSERT_TRUE(mkdtemp(dir));
        ASSERT_EQ(0, chdir(dir));
        homedir[0] = '\0';
        packagedirs.deletearrays();
    }
    void TearDown() override
    {
        homedir[0] = '\0';
        packagedirs.deletearrays();
        ASSERT_EQ(0, chdir(oldcwd));
        formatfixedstring(cmd)("rm -rf '%s'", dir);
        ASSERT_EQ(0, system(cmd));
    }
};

static inline void writefile(const char *name, const void *data, int len)
{
    FILE *f = fopen(name, "wb");
    ASSERT_TRUE(f);
    if(len) { ASSERT_EQ(size_t(len), fwrite(data, 1, len, f)); }
    fclose(f);
}

static inline void readfile(const char *name, vector<uchar> &out)
{
    out.setsize(0);
    FILE *f = fopen(name, "rb");
    if(!f) return;
    uchar buf[4096];
    for(size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) out.put(buf, int(n));
    fclose(f);
}

// The output of a shell command that must succeed.
static inline void runoutput(const char *cmd, vector<uchar> &out)
{
    out.setsize(0);
    FILE *p = popen(cmd, "r");
    ASSERT_TRUE(p);
    uchar buf[4096];
    for(size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) out.put(buf, int(n));
    ASSERT_EQ(0, pclose(p)) << cmd;
}

static inline bool sameas(const vector<uchar> &a, const vector<uchar> &b)
{
    return a.length() == b.length() && !memcmp(a.getbuf(), b.getbuf(), a.length());
}

#endif
