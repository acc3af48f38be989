// A new map as a newcomer makes one, in the real program under Xvfb: the
// floor wears the default set's first texture and the sky its box on every
// render path, a light made at once lights the floor once calclight has run,
// the texture browser lists the set and edittex walks through it.
#include "programtools.h"

namespace {

struct colour { float r, g, b; };

colour mean(const frame &f, int x0, int y0, int x1, int y1)
{
    double sum[3] = { 0, 0, 0 };
    for(int y = y0; y < y1; y++) for(int x = x0; x < x1; x++) loopk(3) sum[k] += f.at(x, y)[k];
    double n = double(x1 - x0) * (y1 - y0);
    return { float(sum[0] / n), float(sum[1] / n), float(sum[2] / n) };
}

// the missing-texture checker's magenta
int checker(const frame &f, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for(int y = y0; y < y1; y++) for(int x = x0; x < x1; x++)
    {
        const uchar *c = f.at(x, y);
        if(c[0] > 200 && c[2] > 200 && c[1] < 80) n++;
    }
    return n;
}

// the mean colour of an image file, as ImageMagick reads it
colour filemean(const char *file)
{
    vector<uchar> rgb;
    readcmd(rgb, "/usr/bin/convert '%s/%s' -scale '1x1!' -depth 8 rgb:-", BRIM_SOURCE_DIR, file);
    if(rgb.length() != 3) { ADD_FAILURE() << "no mean colour of " << file; return { 0, 0, 0 }; }
    return { float(rgb[0]), float(rgb[1]), float(rgb[2]) };
}

void expectnear(const colour &want, const colour &got, float tol, const char *what)
{
    EXPECT_NEAR(want.r, got.r, tol) << what;
    EXPECT_NEAR(want.g, got.g, tol) << what;
    EXPECT_NEAR(want.b, got.b, tol) << what;
}

// Grabs frames until the check holds on one; false when a minute passed first.
template<class F> bool grabuntil(const char *win, const char *home, frame &f, F check)
{
    for(int t = 0; t < 60; t++)
    {
        if(grabwindow(win, home, f) && check()) return true;
        usleep(600000);
    }
    return false;
}

// the floor below the horizon, clear of the crosshair; the sky above it, below the console's lines
const int FLOORY0 = 300, FLOORY1 = 470, SKYY0 = 60, SKYY1 = 200;

// The view straight along the floor from the new map's middle. F2 makes a blue
// light and lights the map in one go, before any edit frame has put the edit
// cursor on a face, as a script or a bound key would.
TEST(ProgramNewMap, TexturedFloorSkyAndAFirstLightOnEveryPath)
{
    const colour floortex = filemean("packages/textures/arena/floor.png");
    // sandstone: warm, which the blue light must turn round
    ASSERT_GT(floortex.r, floortex.b + 40);
    colour firstfloor = { -1, -1, -1 }, firstsky = { -1, -1, -1 }, firstlit = { -1, -1, -1 };
    for(const char *path : { "-f0", "-f1", "-f5" })
    {
        SCOPED_TRACE(path);
        const char *home = scratch("newmap");
        program p;
        fixedstring script;
        formatstring(script, "-xnewmap 10; hidehud 1; "
                             "bind F2 [edittoggle; newent light 300 0 0 255; calclight; edittoggle; %s]; %s",
                     afterframe("echo LIT"), afterframe("echo NEWMAP"));
        p.start(home, { path, script });
        ASSERT_TRUE(p.waitfor("NEWMAP\n")) << p.log();
        fixedstring win;
        ASSERT_TRUE(windowof(p, win)) << p.log();
        frame f;
        ASSERT_TRUE(grabwindow(win, home, f));
        ASSERT_EQ(640, f.w);

        EXPECT_EQ(0, checker(f, 0, FLOORY0, f.w, FLOORY1)) << "the floor" << p.log();
        EXPECT_EQ(0, checker(f, 0, SKYY0, f.w, SKYY1)) << "the sky";
        colour floor = mean(f, 0, FLOORY0, f.w, FLOORY1), sky = mean(f, 0, SKYY0, f.w, SKYY1);
        // the texture's own warm colour before any light, a little darker for the
        // grout that the distance blends in
        expectnear(floortex, floor, 40, "the floor against its texture");
        EXPECT_GT(floor.r, floor.b + 30) << "the floor's sandstone";
        EXPECT_GT(sky.b, sky.r + 40) << "a blue sky";

        keys(win, "key F2");
        ASSERT_TRUE(p.waitfor("LIT\n")) << p.log();
        int lightmaps = 0;
        ASSERT_TRUE(lastvalue(p.text(), "generated ", lightmaps)) << p.log();
        EXPECT_GT(lightmaps, 0) << p.log();
        ASSERT_TRUE(grabwindow(win, home, f));
        colour lit = mean(f, 0, FLOORY0, f.w, FLOORY1);
        // blue where the sandstone was red, the ambient light's little red left
        EXPECT_GT(lit.b, 2 * lit.r) << "the floor in the light's blue: " << lit.r << " " << lit.g << " " << lit.b;

        if(firstfloor.r < 0) { firstfloor = floor; firstsky = sky; firstlit = lit; }
        else
        {
            expectnear(firstfloor, floor, 4, "the floor against the fixed-function path's");
            expectnear(firstsky, sky, 4, "the sky against the fixed-function path's");
            expectnear(firstlit, lit, 6, "the lit floor against the fixed-function path's");
        }
    }
}

// The program on the script, then in edit mode by E; it prints the texture of
// the face under the edit cursor as SEL. The HUD stays on: it draws the edit
// cursor, which puts the cursor on a face.
void startediting(program &p, const char *home, const char *script, fixedstring &win)
{
    char arg[1024];
    snprintf(arg, sizeof(arg), "-x%s; %s", script, repeatevery("state", 100, "echo STATE $editing; if $editing [echo SEL (getseltex)]"));
    p.start(home, { arg });
    ASSERT_TRUE(p.waitfor("STATE 0")) << p.log();
    ASSERT_TRUE(windowof(p, win)) << p.log();
    keys(win, "key e");
    ASSERT_TRUE(waitvalue(p, "STATE ", 1)) << "E enters edit mode" << p.log();
}

// Turns the view down until the cursor is on the floor, making again the motions
// a busy machine drops at start-up, then on by more motions of dy; F8's marker
// line shows once the program has taken them all.
void lookdown(program &p, const char *win, int more, int dy)
{
    ASSERT_TRUE(pointinto(win));
    bool onfloor = false;
    for(int t = 0; t < 60000 && !onfloor; t += 100)
    {
        mouse("mousemove_relative -- %d %d", 0, 5);
        onfloor = waitvalue(p, "SEL ", 1, 100);
    }
    ASSERT_TRUE(onfloor) << "the cursor on the floor" << p.log();
    loopi(more) mouse("mousemove_relative -- %d %d", 0, dy);
    keys(win, "key F8");
    ASSERT_TRUE(p.waitfor("MARKED")) << p.log();
}

// A click on the cell under the cursor, the button held until the drag has
// selected it (HAVE printing havesel): a click within one frame selects nothing.
void clickselect(program &p, const char *win)
{
    ASSERT_TRUE(pointinto(win));
    mouse("mousedown %d%.0d", 1, 0);
    int have = 0;
    for(int t = 0; t < 60000 && !have; t += 100) { usleep(100000); p.said(""); lastvalue(p.text(), "HAVE ", have); }
    mouse("mouseup %d%.0d", 1, 0);
    ASSERT_NE(0, have) << "the click selects a cell" << p.log();
}

// E, the browser, a look down at the floor and a few steps of edittex.
TEST(ProgramNewMap, TheBrowserListsTheSetAndEdittexWalksIt)
{
    const char *home = scratch("newmapedit");
    program p;
    fixedstring win;
    ASSERT_NO_FATAL_FAILURE(startediting(p, home, "newmap 10; sensitivity 16.5; "
        "bind F2 [showtexgui 1; echo BROWSER]; bind F3 [showtexgui 2; echo CLOSED]; bind F4 [edittex 1; echo TEX (getseltex)]; "
        "bind F5 [dragging 1; sleep 300 [dragging 0; echo HELD (havesel)]]; bind F8 [sleep 1 [sleep 1 [echo MARKED]]]", win));
    frame plain, f;
    ASSERT_TRUE(grabwindow(win, home, plain));

    // brick red and turf green are nowhere on the sandstone under the sky, and all
    // over the browser once its thumbnails are built, a few a frame
    const int red0 = dominant(plain, 0, 60), green0 = dominant(plain, 1, 30);
    keys(win, "key F2");
    ASSERT_TRUE(p.waitfor("BROWSER")) << p.log();
    bool listed = grabuntil(win, home, f, [&]() { return dominant(f, 0, 60) > red0 + 200 && dominant(f, 1, 30) > green0 + 200; });
    EXPECT_TRUE(listed) << "red " << red0 << " " << dominant(f, 0, 60) << ", green " << green0 << " " << dominant(f, 1, 30);
    EXPECT_EQ(0, checker(f, 0, 0, f.w, f.h)) << "every thumbnail an image of the set";
    keys(win, "key F3");
    ASSERT_TRUE(p.waitfor("CLOSED")) << p.log();

    // down to the feet, where the view stops however many motions land, then select
    // the cube there: a cursor on another cube would start edittex over from the front
    ASSERT_NO_FATAL_FAILURE(lookdown(p, win, 8, 50));
    keys(win, "key F5");
    ASSERT_TRUE(p.waitfor("HELD ")) << p.log();
    int held = 0;
    ASSERT_TRUE(lastvalue(p.text(), "HELD ", held)) << p.log();
    ASSERT_NE(0, held) << "a cube selected" << p.log();

    // the set in order from the sky's slot: 0, 1, then the brick
    int tex = -1;
    for(int i = 0; i < 6 && tex != 2; i++)
    {
        keys(win, "key F4");
        EXPECT_TRUE(waitvalue(p, "TEX ", i, 10000)) << i << p.log();
        lastvalue(p.text(), "TEX ", tex);
    }
    ASSERT_EQ(2, tex) << p.log();
    bool brick = grabuntil(win, home, f, [&]() { return dominant(f, 0, 60) > red0 + 2000; });
    EXPECT_TRUE(brick) << "brick under the cursor: " << dominant(f, 0, 60);
}

// the lights of a map the program saved
void savedlights(const char *home, const char *name, vector<vec> &lights)
{
    lights.setsize(0);
    ASSERT_NO_FATAL_FAILURE(loadsaved(home, name));
    const vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) if(ents[i]->type == ET_LIGHT) lights.add(ents[i]->o);
}

// A newcomer's first light: E, the view straight down until it stops, a click,
// a light and calclight. The new map puts the player where the root's nodes
// meet, and the cursor there must stay on the floor.
TEST(ProgramNewMap, ALightMadeLookingStraightDownStandsOnTheFloor)
{
    const char *home = scratch("newmapdown");
    program p;
    fixedstring win;
    char script[1024];
    snprintf(script, sizeof(script), "newmap 10; sensitivity 16.5; bind F4 [echo CAM (getcampos)]; "
        "bind F8 [sleep 1 [sleep 1 [echo MARKED]]]; "
        "editbind F5 [newent light 120 255 230 190; calclight; savemap firstlight; echo SAVED]; %s",
        repeatevery("selstate", 100, "echo HAVE (havesel)"));
    ASSERT_NO_FATAL_FAILURE(startediting(p, home, script, win));
    keys(win, "key F4");
    ASSERT_TRUE(p.waitfor("CAM ")) << p.log();
    vec cam;
    ASSERT_EQ(3, sscanf(strstr(p.text(), "CAM ") + 4, "%f %f %f", &cam.x, &cam.y, &cam.z)) << p.log();
    ASSERT_TRUE(cam.x == 512 || cam.y == 512) << "the start on a line where nodes meet: " << cam.x << " " << cam.y << p.log();
    // far more motion than is left to straight down, where the view stops however many land
    ASSERT_NO_FATAL_FAILURE(lookdown(p, win, 20, 50));
    ASSERT_NO_FATAL_FAILURE(clickselect(p, win));
    keys(win, "key F5");
    ASSERT_TRUE(p.waitfor("SAVED")) << p.log();
    int lightmaps = 0;
    ASSERT_TRUE(lastvalue(p.text(), "generated ", lightmaps)) << p.log();
    EXPECT_GT(lightmaps, 0) << "the light shines on the floor" << p.log();
    vector<vec> lights;
    ASSERT_NO_FATAL_FAILURE(savedlights(home, "firstlight", lights));
    ASSERT_EQ(1, lights.length());
    // just above the floor's top at 512, under the player
    EXPECT_GT(lights[0].z, 512) << lights[0].x << " " << lights[0].y << " " << lights[0].z;
    EXPECT_LT(lights[0].z, cam.z) << lights[0].x << " " << lights[0].y << " " << lights[0].z;
    EXPECT_LT(lights[0].dist2(vec(cam.x, cam.y, lights[0].z)), 16) << lights[0].x << " " << lights[0].y << " " << lights[0].z;
}

// What each grid cell of 8 around a new map's middle holds in a map the program
// saved: the face words of the leaf there and the leaf's edge.
struct cellstate { ivec o; uint faces[3]; int size; };

void savedcells(const char *home, const char *name, vector<cellstate> &cells)
{
    cells.setsize(0);
    ASSERT_NO_FATAL_FAILURE(loadsaved(home, name));
    for(int z = 488; z < 536; z += 8) for(int y = 384; y < 640; y += 8) for(int x = 384; x < 640; x += 8)
    {
        ivec ro;
        int rsize;
        const cube &c = lookupcube(x + 4, y + 4, z + 4, 0, ro, rsize);
        cellstate &cs = cells.add();
        cs.o = ivec(x, y, z);
        loopk(3) cs.faces[k] = c.faces[k];
        cs.size = rsize;
    }
}

void changedcells(const vector<cellstate> &a, const vector<cellstate> &b, vector<int> &changed)
{
    changed.setsize(0);
    loopi(min(a.length(), b.length())) if(memcmp(a[i].faces, b[i].faces, sizeof(a[i].faces))) changed.add(i);
}

// A newcomer builds on a new map: E, the cursor on the floor, a click; the wheel
// up raises a whole cell on the floor, down takes it away again, and with left
// shift held down pushes the floor cell's top corners in. The maps the program
// saves after each step are read back here.
TEST(ProgramNewMap, TheWheelRaisesAndRemovesWholeCellsAndShiftPushesCorners)
{
    const char *home = scratch("newmapwheel");
    program p;
    fixedstring win;
    char script[1024];
    snprintf(script, sizeof(script), "newmap 10; sensitivity 16.5; bind F8 [sleep 1 [sleep 1 [echo MARKED]]]; "
        "editbind F5 [savemap plain; echo SAVED 1]; editbind F6 [savemap raised; echo SAVED 2]; "
        "editbind F7 [savemap removed; echo SAVED 3]; editbind F9 [savemap pushed; echo SAVED 4]; %s",
        repeatevery("wheelstate", 100, "echo HAVE (havesel) WHEEL $wheelfacemode"));
    ASSERT_NO_FATAL_FAILURE(startediting(p, home, script, win));
    // half way down onto the floor ahead
    ASSERT_NO_FATAL_FAILURE(lookdown(p, win, 12, 5));
    ASSERT_NO_FATAL_FAILURE(clickselect(p, win));

    keys(win, "key F5");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 1)) << p.log();
    mouse("click %d%.0d", 4, 0);
    keys(win, "key F6");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 2)) << p.log();
    mouse("click %d%.0d", 5, 0);
    keys(win, "key F7");
    ASSERT_TRUE(waitvalue(p, "SAVED ", 3)) << p.log();

    vector<cellstate> plain, raised, removed, pushed;
    ASSERT_NO_FATAL_FAILURE(savedcells(home, "plain", plain));
    ASSERT_NO_FATAL_FAILURE(savedcells(home, "raised", raised));
    ASSERT_NO_FATAL_FAILURE(savedcells(home, "removed", removed));
    vector<int> changed;
    changedcells(plain, raised, changed);
    ASSERT_EQ(1, changed.length()) << "one cell raised";
    const cellstate &was = plain[changed[0]], &cell = raised[changed[0]];
    EXPECT_EQ(512, cell.o.z) << "standing on the floor";
    EXPECT_EQ(0u, was.faces[0] | was.faces[1] | was.faces[2]) << "where there was air";
    EXPECT_EQ(8, cell.size) << "a cube of the grid's size";
    loopk(3) EXPECT_EQ(uint(FACE_SOLID), cell.faces[k]) << "a full cube";
    changedcells(plain, removed, changed);
    EXPECT_EQ(0, changed.length()) << "the wheel down took it away";

    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s keydown Shift_L 2>/dev/null", win));
    bool shifted = waitvalue(p, "WHEEL ", 0);
    if(shifted)
    {
        mouse("click %d%.0d", 5, 0);
        keys(win, "key F9");
    }
    runcmd("xdotool keyup Shift_L 2>/dev/null");
    ASSERT_TRUE(shifted) << "shift held" << p.log();
    ASSERT_TRUE(waitvalue(p, "SAVED ", 4)) << p.log();
    ASSERT_TRUE(waitvalue(p, "WHEEL ", 1)) << "shift let go" << p.log();
    ASSERT_NO_FATAL_FAILURE(savedcells(home, "pushed", pushed));
    changedcells(plain, pushed, changed);
    ASSERT_EQ(1, changed.length()) << "one floor cell pushed";
    const cellstate &floor = pushed[changed[0]];
    EXPECT_TRUE(floor.o == ivec(cell.o.x, cell.o.y, 504)) << "the floor cell under the raised one";
    EXPECT_EQ(8, floor.size);
    EXPECT_EQ(uint(FACE_SOLID), floor.faces[0]);
    EXPECT_EQ(uint(FACE_SOLID), floor.faces[1]);
    EXPECT_EQ(0x70707070u, floor.faces[2]) << "its top corners an eighth down";
}

}

// A shipped map with slots of its own resets the default set: edittex then walks
// only the map's eight slots, not on into empty ones the default set left behind.
TEST(ProgramNewMap, AMapWithSlotsOfItsOwnGivesEdittexOnlyThose)
{
    const char *home = scratch("ownslots");
    program p;
    fixedstring win;
    ASSERT_NO_FATAL_FAILURE(startediting(p, home, "map arena; bind F4 [loop i 12 [edittex 1]; echo TEX (getseltex)]", win));
    // the cursor on one of the room's faces, whichever the start looks at
    int sel = -1;
    for(int t = 0; t < 60000 && !lastvalue(p.text(), "SEL ", sel); t += 100) { usleep(100000); p.said(""); }
    ASSERT_GE(sel, 0) << p.log();
    keys(win, "key F4");
    ASSERT_TRUE(p.waitfor("TEX ")) << p.log();
    int tex = -1;
    ASSERT_TRUE(lastvalue(p.text(), "TEX ", tex)) << p.log();
    EXPECT_EQ(7, tex) << "the last of the arena's slots" << p.log();
}
