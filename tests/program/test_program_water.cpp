// The pool maps in the real program under Xvfb, on every render path: the
// water seen from above mirrors the red ceiling over the green floor, the
// editor's material view tints the pool, and seen from below it shows in the
// water colour over a dimmed floor; checked by pixels where the camera's
// pinhole puts them.
#include "pinhole.h"
#include "../../tools/mkmaps.h"

namespace {

const float eyeheight = 14;

// runs the map on a render path (the -f option) with the script, and shows
// the frame drawn once the script has run
bool showpool(program &p, frame &f, const char *name, const char *map, const char *path, const char *script)
{
    const char *home = scratch(name);
    fixedstring loadmap, run;
    formatstring(loadmap, "-l%s", map);
    formatstring(run, "-x%s; %s", script, afterframe(afterframe("echo SHOWN")));
    p.start(home, { path, loadmap, run });
    fixedstring win;
    if(!findwindow(win)) { ADD_FAILURE() << p.log(); return false; }
    if(!p.waitfor("\nSHOWN")) { ADD_FAILURE() << p.log(); return false; }
    EXPECT_FALSE(strstr(p.text(), "could not")) << p.log();
    if(!grabwindow(win, home, f) || f.rgb.length() != screenw * screenh * 3) { ADD_FAILURE() << "no screenshot"; return false; }
    return true;
}

const vec abovecam = vec(poolstarts[0].o).add(vec(0, 0, eyeheight)), belowcam = vec(poolstarts[1].o).add(vec(0, 0, eyeheight));
// on the water, near enough that its mirror image is the ceiling
const vec nearwater(512, 470, poolhi.z - 1.1f);
// the room's floor between the camera and the pool
const vec roomfloor(530, 444, poolroomlo.z);

// the water holds the ceiling's red and the floor's green under it; the dry floor is the floor texture's green
void expectmirror(const frame &f, float red, float dimmed)
{
    colour water = seen(f, abovecam, nearwater, 8), floor = seen(f, abovecam, roomfloor, 4);
    EXPECT_LT(floor.c[0], 30) << "floor";
    EXPECT_GT(floor.c[1], 130) << "floor";
    EXPECT_GT(water.c[0], red) << "water " << water.c[0] << " " << water.c[1] << " " << water.c[2];
    EXPECT_GT(water.c[1], 15) << "water " << water.c[0] << " " << water.c[1] << " " << water.c[2];
    EXPECT_LT(water.c[1], floor.c[1] - dimmed) << "water";
}

// From above the pool, then with the editor's material view turned on by F1 in the same run
TEST(ProgramWater, FromAboveTheWaterMirrorsTheCeilingAndTheMaterialViewTintsIt)
{
    struct pathcase { const char *path; float red; };
    // the combiners' mirror share moves with the waves by a few levels; the dry floor's red stays under 30
    const pathcase cases[] = { { "-f0", 40 }, { "-f1", 50 }, { "-f5", 50 } };
    for(const pathcase &c : cases)
    {
        SCOPED_TRACE(c.path);
        program p;
        frame f;
        if(!showpool(p, f, "poolabove", "pool", c.path, "bind F1 [showmat 1; edittoggle; sleep 1 [sleep 1 [echo TINTED]]]")) continue;
        expectmirror(f, c.red, 40);
        fixedstring win;
        ASSERT_TRUE(findwindow(win));
        keys(win, "key F1");
        ASSERT_TRUE(p.waitfor("\nTINTED")) << p.log();
        ASSERT_TRUE(grabwindow(win, scratch("pooltinted"), f));
        colour water = seen(f, abovecam, nearwater, 8), floor = seen(f, abovecam, roomfloor, 4);
        // water's tint (255, 128, 0) takes the red away and halves the green
        EXPECT_LT(water.c[0], 20) << water.c[0] << " " << water.c[1] << " " << water.c[2];
        // outside the volume nothing changes
        EXPECT_GT(floor.c[1], 130);
    }
}

// without refraction a third of the mirror is laid over the floor seen through the water
TEST(ProgramWater, WithoutRefractionTheMirrorLiesOverTheFloor)
{
    program p;
    frame f;
    ASSERT_TRUE(showpool(p, f, "poolnorefract", "pool", "-f1", "waterrefract 0"));
    expectmirror(f, 25, 25);
}

TEST(ProgramWater, FromBelowTheSurfaceShowsInTheWaterColourOnEveryPath)
{
    for(const char *path : { "-f0", "-f1", "-f5" })
    {
        SCOPED_TRACE(path);
        program p;
        frame f;
        if(!showpool(p, f, "poolbelow", "pooldive", path, "")) continue;
        ASSERT_TRUE(p.said("read map packages/base/pooldive.ogz")) << p.log();
        colour floor = seen(f, belowcam, vec(512, 520, poollo.z), 8), surface = seen(f, belowcam, vec(512, 540, poolhi.z - 1.1f), 8);
        // the green floor dimmed by the water it is seen through
        EXPECT_LT(floor.c[1], 120) << floor.c[0] << " " << floor.c[1] << " " << floor.c[2];
        EXPECT_GT(floor.c[1], 3 * max(floor.c[0], floor.c[2]));
        // the surface from below in the water colour 0x144650: blue over green over red, none of the ceiling's red
        EXPECT_GT(surface.c[2], 50) << surface.c[0] << " " << surface.c[1] << " " << surface.c[2];
        EXPECT_GT(surface.c[2], surface.c[0] + 20);
        EXPECT_GT(surface.c[1], surface.c[0]);
    }
}

}
