// The real program on the items map the map tool writes, on every render
// path: with shadowmap 1 the items standing on the floor darken the floor
// around them, which a frame with shadowmap 0 and no blobs shows lit; the
// spinning items change pixels both ways, a shadow only darkens.
#include "programtools.h"

namespace {

const int screenw = 640, screenh = 480;

// pixels of the floor at least 60 levels (summed over the channels) darker in b
// than in a: below the far wall, above the HUD's icons and frame rate
int darker(const frame &a, const frame &b)
{
    int n = 0;
    for(int y = 270; y < 420; y++) for(int x = 0; x < a.w; x++)
    {
        const uchar *p = a.at(x, y), *q = b.at(x, y);
        if(p[0] + p[1] + p[2] - q[0] - q[1] - q[2] > 60) n++;
    }
    return n;
}

struct ShadowPath { const char *name, *option; };

TEST(ProgramShadowMap, ItemsDarkenTheFloorAroundThemOnlyWithShadowMaps)
{
    const char *home = scratch("shadowmap");
    const ShadowPath paths[] = { { "fixed-function", "-f0" }, { "assembly", "-f1" }, { "glsl", "-f5" } };
    for(const ShadowPath &c : paths)
    {
        SCOPED_TRACE(c.name);
        program p;
        fixedstring script;
        // without the shadow map the items stand on blobs: off, so only the map's shadow differs
        formatstring(script, "-xmode -3; map items; shadowmap 0; blobs 0; glare 0; bind F10 [shadowmap 1; blobs 1; %s]; %s",
                     afterframe(afterframe("echo SHADOWED")), afterframe(afterframe("echo PLAIN")));
        p.start(home, { c.option, script });
        fixedstring win;
        ASSERT_TRUE(p.waitfor("PLAIN\n") && findwindow(win)) << p.log();
        frame plain, shadowed;
        ASSERT_TRUE(grabwindow(win, home, plain) && plain.w == screenw && plain.h == screenh) << p.log();
        ASSERT_TRUE(holdkey(win, "F10", [&]() { return p.said("SHADOWED\n"); })) << p.log();
        ASSERT_TRUE(grabwindow(win, home, shadowed) && shadowed.w == screenw && shadowed.h == screenh) << p.log();
        int darkened = darker(plain, shadowed), brightened = darker(shadowed, plain);
        EXPECT_GT(darkened, 100) << "brightened " << brightened;
        EXPECT_LT(brightened * 2, darkened) << "darkened " << darkened;
    }
}

} // namespace
