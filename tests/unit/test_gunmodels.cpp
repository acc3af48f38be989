// The generated guns read by outside tools: assimp sees each gun, in hand and
// held, as several parts of many faces with its muzzle tag, the HUD gun within
// a small box low and right of the eye and the held gun at its length in a
// player's hand; ImageMagick sees painted skins of many colours whose team
// variants are blue and red.
#include <gtest/gtest.h>
#include "scratchdir.h"
#include "../imagetools.h"

namespace {

struct assimpinfo
{
    int meshes = -1, faces = -1;
    vec lo, hi;
    bool muzzle = false;
};

bool readinfo(const char *file, assimpinfo &info)
{
    vector<uchar> out;
    readcmd(out, "assimp info '%s' 2>&1", file);
    out.add(0);
    const char *text = (const char *)out.getbuf();
    const char *m = strstr(text, "\nMeshes:"), *f = strstr(text, "\nFaces:"), *lo = strstr(text, "Minimum point"), *hi = strstr(text, "Maximum point");
    if(!m || !f || !lo || !hi) return false;
    info.meshes = atoi(m + 8);
    info.faces = atoi(f + 7);
    info.muzzle = strstr(text, "tag_muzzle") != NULL;
    // assimp's frame: x ahead, y up, z to the right
    return sscanf(strchr(lo, '('), "(%f %f %f)", &info.lo.x, &info.lo.y, &info.lo.z) == 3 &&
           sscanf(strchr(hi, '('), "(%f %f %f)", &info.hi.x, &info.hi.y, &info.hi.z) == 3;
}

// the guns' directories with the length of each gun in a player's hand
struct guncase { const char *dir; float heldlength; };
const guncase guncases[] = {
    { "fist", 10 }, { "shotg", 30 }, { "chaing", 27.5f }, { "rocket", 35 }, { "rifle", 40 }, { "gl", 25 }, { "pistol", 17.5f },
};

struct GunModels : ScratchDirTest
{
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        formatfixedstring(cmd)("python3 '%s/tools/mkmodels.py' .", BRIM_SOURCE_DIR);
        ASSERT_EQ(0, system(cmd));
    }
};

TEST_F(GunModels, EachGunIsSeveralPartsInItsBoxWithItsMuzzleTag)
{
    for(const guncase &c : guncases)
    {
        for(const char *variant : { "", "/blue", "/red", "held" })
        {
            bool held = !strcmp(variant, "held");
            fixedstring file;
            if(held) formatstring(file, "packages/models/vwep/%s/tris.md3", c.dir);
            else formatstring(file, "packages/models/brim/hudguns/%s%s/tris.md3", c.dir, variant);
            SCOPED_TRACE(file);
            assimpinfo info;
            ASSERT_TRUE(readinfo(file, info));
            EXPECT_GE(info.meshes, 3);
            EXPECT_GE(info.faces, 100);
            EXPECT_TRUE(info.muzzle);
            vec size = vec(info.hi).sub(info.lo);
            if(held)
            {
                // at the length a player's hand holds it, the hand round its grip at the origin
                EXPECT_GT(size.x, c.heldlength * 0.8f);
                EXPECT_LT(size.x, c.heldlength * 1.25f);
                EXPECT_LT(max(size.y, size.z), 14);
                EXPECT_TRUE(info.lo.x < 0 && info.hi.x > 0 && info.lo.y < 0 && info.hi.y > 0) << info.lo.x << " " << info.hi.x;
            }
            else
            {
                // in the view's own units: ahead of the near plane, below the eye and right of it, and small
                EXPECT_GT(info.lo.x, 3);
                EXPECT_LT(info.hi.x, 24);
                EXPECT_LT(info.hi.y, -2);
                EXPECT_GT(info.lo.z, 3);
                EXPECT_LT(size.y, 6.5f);
                EXPECT_LT(size.z, 4);
            }
        }
    }
}

// the mean colour of an image as ImageMagick reads it, 0 to 1 a channel
vec meancolour(const char *file)
{
    vector<uchar> out;
    readcmd(out, "/usr/bin/convert '%s' -format '%%[fx:mean.r] %%[fx:mean.g] %%[fx:mean.b]' info:", file);
    out.add(0);
    vec c(0, 0, 0);
    sscanf((const char *)out.getbuf(), "%f %f %f", &c.x, &c.y, &c.z);
    return c;
}

TEST_F(GunModels, SkinsArePaintedInManyColoursAndTheTeamGunsInTheirTeams)
{
    for(const guncase &c : guncases)
    {
        SCOPED_TRACE(c.dir);
        fixedstring ffa, blue, red, held;
        formatstring(ffa, "packages/models/brim/hudguns/%s/skin.png", c.dir);
        formatstring(blue, "packages/models/brim/hudguns/%s/blue/skin.png", c.dir);
        formatstring(red, "packages/models/brim/hudguns/%s/red/skin.png", c.dir);
        formatstring(held, "packages/models/vwep/%s/skin.png", c.dir);
        for(const char *file : { (const char *)ffa, (const char *)blue, (const char *)red, (const char *)held })
        {
            vector<uchar> out;
            readcmd(out, "/usr/bin/identify -format '%%k' '%s'", file);
            out.add(0);
            EXPECT_GT(atoi((const char *)out.getbuf()), 1000) << file;
        }
        vec f = meancolour(ffa), b = meancolour(blue), r = meancolour(red);
        EXPECT_GT(b.z, b.x + 0.05f);
        EXPECT_GT(r.x, r.z + 0.05f);
        EXPECT_GT(b.z - b.x, f.z - f.x);
        EXPECT_GT(r.x - r.z, f.x - f.z);
    }
}

} // namespace
