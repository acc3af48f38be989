// The real program on the items map the map tool writes, on the GLSL path:
// with shadowmap 1 the items standing on the floor darken the floor around
// them, which a frame with shadowmap 0 and no blobs shows lit; the spinning
// items change pixels both ways, a shadow only darkens.
#include "programtools.h"

namespace {

const int screenw = 640, screenh = 480;

bool grabitems(const char *home, const char *settings, frame &f)
{
    program p;
    fixedstring script;
    formatstring(script, "-xshaders 1; forceglsl 1; mode -3; map items; %s; %s", settings, afterframe(afterframe("echo SHOWN")));
    p.start(home, { script });
    fixedstring window;
    bool ok = p.waitfor("SHOWN\n") && findwindow(window) && grabwindow(window, home, f) && f.w == screenw && f.h == screenh;
    if(!ok) ADD_FAILURE() << p.log();
    return ok;
}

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

TEST(ProgramShadowMap, ItemsDarkenTheFloorAroundThemOnlyWithShadowMaps)
{
    const char *home = scratch("shadowmap");
    frame plain, shadowed;
    // without the shadow map the items stand on blobs: off, so only the map's shadow differs
    ASSERT_TRUE(grabitems(home, "shadowmap 0; blobs 0; glare 0", plain));
    ASSERT_TRUE(grabitems(home, "shadowmap 1; glare 0", shadowed));
    int darkened = darker(plain, shadowed), brightened = darker(shadowed, plain);
    EXPECT_GT(darkened, 100) << "brightened " << brightened;
    EXPECT_LT(brightened * 2, darkened) << "darkened " << darkened;
}

} // namespace
