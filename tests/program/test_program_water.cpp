// The pool maps in the real program under Xvfb: the water seen from above
// mirrors the red ceiling over the green floor on every render path, seen
// from below it shows in the water colour over a dimmed floor, and the editor's material
// view tints the pool; checked by pixels where the camera's pinhole puts them.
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

TEST(ProgramWater, FromAboveTheWaterMirrorsTheCeilingOnEveryPath)
{
    struct pathcase { const char *path, *script; float red, dimmed; };
    const pathcase cases[] = {
        // the combiners' mirror share moves with the waves by a few levels; the dry floor's red stays under 30
        { "-f3", "", 50, 40 }, { "-f5", "", 50, 40 }, { "-f0", "", 40, 40 },
        // without refraction a third of the mirror is laid over the floor seen through the water
        { "-f3", "waterrefract 0", 25, 25 },
    };
    for(const pathcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.script);
        program p;
        frame f;
        if(!showpool(p, f, "poolabove", "pool", c.path, c.script)) continue;
        colour water = seen(f, abovecam, nearwater, 8), floor = seen(f, abovecam, roomfloor, 4);
        // the dry floor is the floor texture's green
        EXPECT_LT(floor.c[0], 30) << "floor";
        EXPECT_GT(floor.c[1], 130) << "floor";
        // the water holds the ceiling's red and the floor's green under it
        EXPECT_GT(water.c[0], c.red) << "water " << water.c[0] << " " << water.c[1] << " " << water.c[2];
        EXPECT_GT(water.c[1], 15) << "water " << water.c[0] << " " << water.c[1] << " " << water.c[2];
        EXPECT_LT(water.c[1], floor.c[1] - c.dimmed) << "water";
    }
}

TEST(ProgramWater, FromBelowTheSurfaceShowsInTheWaterColour)
{
    program p;
    frame f;
    ASSERT_TRUE(showpool(p, f, "poolbelow", "pooldive", "-f3", ""));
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

TEST(ProgramWater, TheMaterialViewTintsThePoolInEditMode)
{
    program p;
    frame f;
    ASSERT_TRUE(showpool(p, f, "poolshowmat", "pool", "-f3", "showmat 1; edittoggle"));
    colour water = seen(f, abovecam, nearwater, 8), floor = seen(f, abovecam, roomfloor, 4);
    // water's tint (255, 128, 0) takes the red away and halves the green
    EXPECT_LT(water.c[0], 20) << water.c[0] << " " << water.c[1] << " " << water.c[2];
    // outside the volume nothing changes
    EXPECT_GT(floor.c[1], 130);
}

}
