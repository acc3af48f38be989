// A fixture that runs each test inside a fresh directory under /tmp with no
// home or package directories, and removes it afterwards.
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

#endif
