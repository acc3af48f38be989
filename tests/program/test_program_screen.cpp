// The world on screen: a map written by the engine's own map writer, with
// ImageMagick-made textures, loaded by the real program under Xvfb; the
// window is read with xwd and ImageMagick and checked against a pinhole
// projection computed here, and the mouse (xdotool) turns the view.
#include "programtools.h"

namespace {

// the map: floor top at z 512, a red wall in front of a player start looking
// along +y, at standing eye height so the player does not fall at the start
const vec eye(512, 256, 526);
const int wallx1 = 448, wallx2 = 576, wally = 512, walltop = 576, floorz = 512;
const int screenw = 640, screenh = 480;

// the map models standing on the floor between the player and the wall: slot, place, yaw
struct mapprop { const char *name; vec at; int yaw; float height; };
const mapprop props[4] = {
    { "mapmodels/crate", vec(500, 300, 512), 0, 2.5f },
    { "mapmodels/box", vec(512, 300, 512), 20, 2.0f },
    { "mapmodels/fan", vec(524, 300, 512), 0, 3.125f },
    { "test/humanoid", vec(540, 300, 512), 0, 10.0f },
};
const int numprops = sizeof(props) / sizeof(props[0]);

void buildmap(const char *home, bool water = false, int extratex = 0, bool models = false)
{
    ASSERT_TRUE(runcmd("mkdir -p '%s/packages/base'", home));
    ASSERT_TRUE(runcmd("/usr/bin/convert -size 32x32 xc:'#00FF00' '%s/packages/base/green.png' && "
                       "/usr/bin/convert -size 32x32 xc:'#FF0000' '%s/packages/base/red.png'", home, home));
    fixedstring cfg;
    formatstring(cfg, "%s/packages/base/screen.cfg", home);
    FILE *f = fopen(cfg, "w");
    ASSERT_TRUE(f);
    fputs("texturereset\ntexture 0 \"base/green.png\"\ntexture 0 \"base/green.png\"\ntexture 0 \"base/red.png\"\n", f);
    // more extra textures than there are texture units
    loopi(extratex) fputs("texture 1 \"base/green.png\"\n", f);
    if(models) for(const mapprop &p : props) fprintf(f, "mmodel \"%s\"\n", p.name);
    fclose(f);

    emptymap(10, true, NULL, false);
    for(int x = wallx1; x < wallx2; x += 32) for(int z = floorz; z < walltop; z += 32)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(x, wally, z, 32, ro, rsize);
        solidfaces(c);
        loopk(6) c.texture[k] = 2;
    }
    // a pool of water around the player start, its surface at 608
    if(water) for(int x = 448; x < 576; x += 32) for(int y = 192; y < 320; y += 32) for(int z = floorz; z < 608; z += 32)
    {
        ivec ro;
        int rsize;
        newcubeext(lookupcube(x, y, z, 32, ro, rsize))->material = MAT_WATER;
    }
    extentity *e = entities::newentity();
    memset((void *)e, 0, sizeof(entity));
    e->type = 3;
    e->o = eye;
    e->attr1 = 0;
    entities::getents().add(e);
    if(models) loopi(numprops)
    {
        extentity *m = entities::newentity();
        memset((void *)m, 0, sizeof(entity));
        m->type = ET_MAPMODEL;
        m->o = props[i].at;
        m->attr1 = short(props[i].yaw);
        m->attr2 = short(i);
        entities::getents().add(m);
    }
    sethomedir(home);
    ASSERT_TRUE(save_world("screen"));
    // the sky in the fog colour, the water's for the pool: an opaque fog dome over the box
    runcmd("echo 'fogdomemax 1; fogdomemin 1; fogdomecolour %s' >> '%s/packages/base/screen.cfg'", water ? "0x144650" : "0", home);
}

// where a world point lands on the screen of a camera at eye with the given yaw,
// horizontal fov 100: yaw 0 looks along +y with -x on the right of the screen,
// and positive yaw turns toward -x
void pinhole(const vec &p, float yaw, float &sx, float &sy)
{
    float y = yaw * RAD;
    vec d = vec(p).sub(eye), dir(-sinf(y), cosf(y), 0), right(-cosf(y), -sinf(y), 0);
    float depth = d.dot(dir), tanx = tanf(50 * RAD), tany = tanx * screenh / screenw;
    sx = screenw / 2.0f * (1 + d.dot(right) / (depth * tanx));
    sy = screenh / 2.0f * (1 - d.z / (depth * tany));
}

struct shot
{
    int w = 0, h = 0;
    vector<uchar> rgb;
    const uchar *at(int x, int y) const { return &rgb[(y * w + x) * 3]; }
    bool red(int x, int y) const { const uchar *p = at(x, y); return p[0] > 200 && p[1] < 60 && p[2] < 60; }
    bool green(int x, int y) const { const uchar *p = at(x, y); return p[1] > 200 && p[0] < 60 && p[2] < 60; }
    bool near(int x, int y, int r, int g, int b, int tol = 12) const
    {
        const uchar *p = at(x, y);
        return abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol;
    }
    // first and last column of the row, and first row of the column, holding red
    int firstred(int y) const { loop(x, w) if(red(x, y)) return x; return -1; }
    int lastred(int y) const { for(int x = w - 1; x >= 0; x--) if(red(x, y)) return x; return -1; }
    int topred(int x) const { loop(y, h) if(red(x, y)) return y; return -1; }
};

struct running
{
    pid_t pid = -1;
    fixedstring home, window;

    // root: a data tree of the test's own to run in, else the source tree serves as package directory
    bool start(const char *dir, const char *script, const char *env = "", const char *root = NULL)
    {
        copystring(home, dir);
        char cmd[4096];
        fixedstring packages;
        if(root) packages[0] = '\0';
        else formatstring(packages, "'-k%s'", BRIM_SOURCE_DIR);
        // the views are checked where the world is drawn: no first-person gun in front of it
        snprintf(cmd, sizeof(cmd), "cd '%s' && exec env %s '%s' '-q%s' %s -t0 -w%d -h%d \"-xhudgun 0; %s\" > '%s/out.txt' 2>&1",
                     root ? root : home, env, BRIM_BINARY, home, packages, screenw, screenh, script, home);
        pid = fork();
        if(!pid) { execl("/bin/sh", "sh", "-c", (const char *)cmd, (char *)NULL); _exit(127); }
        // a search meeting a window that resetgl destroys under it gives up
        // with nothing, so search again while the program runs
        for(int tries = 0; tries < 20 && waitpid(pid, NULL, WNOHANG) == 0; tries++)
        {
            vector<uchar> out;
            readcmd(out, "timeout 20 xdotool search --sync --onlyvisible --pid %d 2>/dev/null | head -1", int(pid));
            out.add(0);
            if(atoi((const char *)out.getbuf()) <= 0) { usleep(100000); continue; }
            formatstring(window, "%d", atoi((const char *)out.getbuf()));
            return true;
        }
        return false;
    }

    // waits until the program's output holds the text
    bool waitfor(const char *text, int ms = 20000)
    {
        for(int t = 0; t < ms; t += 50)
        {
            if(output().find(text)) return true;
            usleep(50000);
        }
        return false;
    }

    struct text
    {
        vector<uchar> b;
        bool find(const char *s) { return strstr((const char *)b.getbuf(), s) != NULL; }
    };
    text output()
    {
        text t;
        readcmd(t.b, "cat '%s/out.txt'", home);
        t.b.add(0);
        return t;
    }

    // for an assertion's message: the last lines, the whole output kept in testlogs/
    const char *log() { return logtail((const char *)output().b.getbuf()); }

    bool grab(shot &s, int waitms = 400)
    {
        usleep(waitms * 1000);
        // resetgl may have made a new window since start found the first, and
        // the old one can still be listed while it goes: take one that answers
        bool shot = false;
        for(int tries = 0; tries < 10 && !shot; tries++)
        {
            if(tries) usleep(200000);
            vector<uchar> out;
            readcmd(out, "xdotool search --onlyvisible --pid %d 2>/dev/null | tail -1", int(pid));
            out.add(0);
            if(atoi((const char *)out.getbuf()) > 0) formatstring(window, "%d", atoi((const char *)out.getbuf()));
            shot = runcmd("xwd -silent -id %s -out '%s/shot.xwd' 2>/dev/null", window, home);
        }
        if(!shot) return false;
        vector<uchar> dims;
        readcmd(dims, "/usr/bin/convert 'xwd:%s/shot.xwd' -format '%%w %%h' info:", home);
        dims.add(0);
        if(sscanf((const char *)dims.getbuf(), "%d %d", &s.w, &s.h) != 2) return false;
        readcmd(s.rgb, "/usr/bin/convert 'xwd:%s/shot.xwd' -depth 8 rgb:-", home);
        return s.rgb.length() == s.w * s.h * 3;
    }

    ~running()
    {
        if(pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
    }
};

const char *scratchhome(const char *name)
{
    static fixedstring dir;
    formatstring(dir, "%s/%s", tmpdir(), name);
    runcmd("rm -rf '%s' && mkdir -p '%s'", dir, dir);
    return dir;
}

// the wall's edges and the horizon where the projection puts them, the fog colour above
void checkview(const shot &s, float yaw, const char *what)
{
    float lx, ty, rx, by, hx, hy;
    pinhole(vec(wallx2, wally, walltop), yaw, lx, ty);
    pinhole(vec(wallx1, wally, floorz), yaw, rx, by);
    // the floor ends at the world's far edge; at column 460 that edge is nearer than its sides
    pinhole(vec(eye.x, 1024, floorz), yaw, hx, hy);
    const int hcol = 460;
    int row = int(ty + by) / 2, col = int(lx + rx) / 2;
    ASSERT_TRUE(s.red(col, row)) << what;
    EXPECT_NEAR(lx, s.firstred(row), 2.5f) << what;
    EXPECT_NEAR(rx, s.lastred(row) + 1, 2.5f) << what;
    EXPECT_NEAR(ty, s.topred(col), 2.5f) << what;
    // the fog colour (hex 8099B3) where nothing is drawn, the floor below the horizon
    EXPECT_TRUE(s.near(hcol, int(hy) - 12, 0x80, 0x99, 0xB3)) << what;
    EXPECT_TRUE(s.green(hcol, int(hy) + 100)) << what;
    int horizon = -1;
    for(int y = int(hy) - 10; y < int(hy) + 10; y++) if(!s.near(hcol, y, 0x80, 0x99, 0xB3, 24)) { horizon = y; break; }
    EXPECT_NEAR(hy, horizon, 2.5f) << what;
}

struct PathCase { const char *name, *setup, *env, *pathline; };

// the program on the path, with the map loaded
bool loadscreen(running &r, const char *home, const PathCase &p)
{
    fixedstring script;
    formatstring(script, "%s; resetgl; map screen; %s", p.setup, afterframe("echo loaded"));
    return r.start(home, script, p.env) && r.waitfor("loaded\n");
}

TEST(ProgramScreen, WorldIsDrawnWhereTheProjectionPutsItOnEveryPath)
{
    const char *home = scratchhome("screenpaths");
    buildmap(home);
    const PathCase paths[] = {
        { "fixed-function", "shaders 0", "", "fixed-function" },
        { "assembly", "shaders 1", "", "assembly/GLSL shader" },
        { "glsl", "shaders 1; forceglsl 1", "", "GLSL shader" },
        // the preloaded fake driver hides the extensions by answering null for an entry point of each
        // (a sanitizer build of the program tolerates the preload coming first)
        // (the shadow map is drawn into the back buffer's corner first, which nothing but a sky would cover again)
        { "no buffers, framebuffers or queries", "shaders 1; shadowmap 0",
          "LD_PRELOAD=" BRIM_FAKEGL " FAKEGL_NULLPROCS='glGenBuffersARB glBindFramebufferEXT glGetQueryivARB' "
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "assembly/GLSL shader" },
    };
    for(const PathCase &p : paths)
    {
        running r;
        ASSERT_TRUE(loadscreen(r, home, p)) << p.name << r.log();
        shot s;
        ASSERT_TRUE(r.grab(s)) << p.name;
        checkview(s, 0, p.name);
        running::text out = r.output();
        fixedstring line;
        formatstring(line, "\nRendering using the OpenGL %s path.\nread map", p.pathline);
        EXPECT_TRUE(out.find(line)) << p.name << logtail((const char *)out.b.getbuf());
        if(*p.env)
        {
            EXPECT_TRUE(out.find("WARNING: No occlusion query support!")) << logtail((const char *)out.b.getbuf());
            EXPECT_TRUE(out.find("WARNING: No vertex_buffer_object extension!")) << logtail((const char *)out.b.getbuf());
            EXPECT_TRUE(out.find("WARNING: No framebuffer object support.")) << logtail((const char *)out.b.getbuf());
        }
    }
}

TEST(ProgramScreen, MouseTurnsTheView)
{
    const char *home = scratchhome("screenmouse");
    buildmap(home);
    running r;
    fixedstring script;
    formatstring(script, "map screen; %s", afterframe("echo loaded"));
    ASSERT_TRUE(r.start(home, script)) << r.log();
    ASSERT_TRUE(r.waitfor("loaded\n")) << r.log();
    shot before, after;
    ASSERT_TRUE(r.grab(before));
    checkview(before, 0, "before");
    // moving right turns the view right, so the wall moves left on the screen
    // the pointer rests at the window's centre first, where the program keeps it;
    // the program skips the first few motions after start-up, so wiggle a little
    ASSERT_TRUE(runcmd("xdotool windowfocus --sync %s mousemove --window %s 320 240 2>/dev/null", r.window, r.window));
    loopi(4) { runcmd("xdotool mousemove_relative -- 1 0 2>/dev/null"); usleep(50000); runcmd("xdotool mousemove_relative -- -1 0 2>/dev/null"); usleep(50000); }
    ASSERT_TRUE(runcmd("xdotool mousemove_relative -- 40 0 2>/dev/null"));
    int row = int(before.topred(320) + 10);
    int l0 = before.firstred(row), l1 = l0;
    // shot after shot until the turn shows
    for(int t = 0; t < 10000 && l1 >= l0 - 3; t += 200)
    {
        ASSERT_TRUE(r.grab(after, 100));
        l1 = after.firstred(row);
    }
    EXPECT_LT(l1, l0 - 3) << "the wall moves left when the view turns right" << r.log();
    // the yaw the left edge gives, and the right edge and top that yaw predicts
    float yaw = 0;
    for(float a = 0; a < 40; a += 0.01f)
    {
        float lx, ly;
        pinhole(vec(wallx2, wally, walltop), a, lx, ly);
        if(lx <= l1) { yaw = a; break; }
    }
    ASSERT_GT(yaw, 0);
    float rx, ry;
    pinhole(vec(wallx1, wally, walltop), yaw, rx, ry);
    EXPECT_NEAR(rx, after.lastred(row) + 1, 3.0f) << "yaw " << yaw;
}

// one run of the GLSL path on the map, and its window once the map is loaded
bool runshot(const char *home, const char *setting, shot &s, const char *root = NULL)
{
    running r;
    fixedstring script;
    formatstring(script, "shaders 1; forceglsl 1; resetgl; map screen; %s; %s", setting, afterframe("echo loaded"));
    const char *failed = !r.start(home, script, "", root) ? "no window" : !r.waitfor("loaded\n") ? "never loaded" : !r.grab(s) ? "no screenshot" : NULL;
    if(failed) ADD_FAILURE() << failed << " with \"" << setting << "\"" << r.log();
    return !failed;
}

// the mean green of the near floor; the view under water wobbles with time,
// so single pixels do not stay put between runs
float floorgreen(const shot &s)
{
    double sum = 0;
    int n = 0;
    for(int y = 330; y < s.h; y++) loop(x, s.w) { sum += s.at(x, y)[1]; n++; }
    return float(sum / n);
}

TEST(ProgramScreen, UnderWaterTheFogIsTheWaterAndCausticsNeedTheirShader)
{
    const char *home = scratchhome("screenwater");
    buildmap(home, true);
    // the same data without the caustics shader
    fixedstring root;
    formatstring(root, "%s/nocaustic", tmpdir());
    ASSERT_TRUE(runcmd("rm -rf '%s' && mkdir -p '%s' && cp -r '%s/data' '%s/packages' '%s/' && sed -i '/^shader 4 \"caustic\"/,/^\\]$/d' '%s/data/glsl.cfg'",
                       root, root, BRIM_SOURCE_DIR, BRIM_SOURCE_DIR, root, root));
    vector<uchar> left;
    readcmd(left, "grep -c '\"caustic\"' '%s/data/glsl.cfg'", root);
    left.add(0);
    ASSERT_EQ(0, atoi((const char *)left.getbuf()));

    shot plain, caustic, noshader;
    ASSERT_TRUE(runshot(home, "caustics 0", plain));
    ASSERT_TRUE(runshot(home, "caustics 1", caustic));
    ASSERT_TRUE(runshot(home, "caustics 1", noshader, root));
    // fog in the water colour (hex 144650) where nothing is drawn, times the underwater overlay:
    // per channel max(c / k, 0.4) with k = 0x50 * 7 / 8 + 32
    const int water[3] = { 0x14, 0x46, 0x50 };
    const float k = 0x50 * 7 / 8.0f + 32;
    int tinted[3];
    loopi(3) tinted[i] = int(water[i] * max(water[i] / k, 0.4f) + 0.5f);
    EXPECT_TRUE(plain.near(460, 200, tinted[0], tinted[1], tinted[2], 4))
        << int(plain.at(460, 200)[0]) << " " << int(plain.at(460, 200)[1]) << " " << int(plain.at(460, 200)[2]);
    float lit = floorgreen(plain);
    EXPECT_LT(floorgreen(caustic), lit - 10) << "caustics darken the lit floor";
    EXPECT_NEAR(lit, floorgreen(noshader), 1.0f) << "without its shader the caustics pass is left out";
}

TEST(ProgramScreen, SlotWithMoreTexturesThanUnitsWarnsOnceAndStillDraws)
{
    const char *home = scratchhome("screenslot");
    buildmap(home, false, 9);
    running r;
    fixedstring script;
    formatstring(script, "shaders 1; forceglsl 1; resetgl; map screen; %s", afterframe("echo loaded"));
    ASSERT_TRUE(r.start(home, script)) << r.log();
    ASSERT_TRUE(r.waitfor("loaded\n")) << r.log();
    shot s;
    ASSERT_TRUE(r.grab(s));
    checkview(s, 0, "many textures");
    running::text out = r.output();
    const char *text = (const char *)out.b.getbuf(), *warn = "needs more than 8 texture units";
    const char *first = strstr(text, warn);
    EXPECT_TRUE(first) << text;
    EXPECT_FALSE(first && strstr(first + 1, warn)) << "warned once";
}

// the screen box of a world box, for telling which model a changed pixel belongs to
void screenbox(const vec &lo, const vec &hi, float box[4])
{
    box[0] = box[1] = 1e9f;
    box[2] = box[3] = -1e9f;
    loopi(8)
    {
        float sx, sy;
        pinhole(vec(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z), 0, sx, sy);
        box[0] = min(box[0], sx); box[1] = min(box[1], sy);
        box[2] = max(box[2], sx); box[3] = max(box[3], sy);
    }
}

bool inbox(const float box[4], int x, int y) { return x >= box[0] - 3 && x <= box[2] + 3 && y >= box[1] - 3 && y <= box[3] + 3; }

// The map models on screen: each where the projection puts it, lit, and the fan and the humanoid moving.
TEST(ProgramScreen, MapModelsStandWhereTheProjectionPutsThemAndTheFanTurns)
{
    const char *home = scratchhome("screenmodels");
    buildmap(home, false, 0, true);
    const PathCase paths[] = {
        { "fixed-function", "shaders 0", "", "fixed-function" },
        { "glsl", "shaders 1; forceglsl 1", "", "GLSL shader" },
    };
    for(const PathCase &p : paths)
    {
        running r;
        ASSERT_TRUE(loadscreen(r, home, p)) << p.name << r.log();
        shot first, second;
        ASSERT_TRUE(r.grab(first)) << p.name;
        checkview(first, 0, p.name);
        for(const mapprop &m : props)
        {
            // no skin is the floor's pure green: the model covers the floor at its middle, not beside it
            float x, y, bx, by;
            pinhole(vec(m.at).add(vec(0, 0, m.height / 2)), 0, x, y);
            pinhole(vec(m.at).add(vec(4, 0, 0.5f)), 0, bx, by);
            EXPECT_FALSE(first.green(int(x), int(y))) << p.name << " " << m.name << " at " << x << " " << y;
            EXPECT_TRUE(first.green(int(bx), int(by))) << p.name << " beside " << m.name;
        }
        // between the shots only the fan's blades and the humanoid move: every change lies in their boxes on screen
        const mapprop &fan = props[2], &human = props[3];
        float fanbox[4], humanbox[4];
        screenbox(vec(fan.at).add(vec(-1.75f, -1.75f, 2.9f)), vec(fan.at).add(vec(1.75f, 1.75f, 3.125f)), fanbox);
        screenbox(vec(human.at).add(vec(-3, -3, 0)), vec(human.at).add(vec(3, 3, 17.5f)), humanbox);
        int infan = 0, inhuman = 0, outside = 0;
        // a busy machine draws few frames: shoot again until both have moved, for a few seconds at most
        for(int tries = 0; tries < 25 && (infan <= 10 || inhuman <= 10); tries++)
        {
            ASSERT_TRUE(r.grab(second, 200)) << p.name;
            infan = inhuman = outside = 0;
            // below the console's lines and above the frame-rate line
            for(int y = 120; y < first.h - 40; y++) loop(x, first.w)
            {
                const uchar *a = first.at(x, y), *b = second.at(x, y);
                if(abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) <= 24) continue;
                if(inbox(fanbox, x, y)) infan++;
                else if(inbox(humanbox, x, y)) inhuman++;
                else outside++;
            }
        }
        EXPECT_GT(infan, 10) << p.name << ": the fan turns";
        EXPECT_GT(inhuman, 10) << p.name << ": the humanoid moves";
        EXPECT_EQ(0, outside) << p.name;
        running::text out = r.output();
        EXPECT_FALSE(out.find("could not load model")) << logtail((const char *)out.b.getbuf());
    }
}

}

namespace {

// With game time stopped, the humanoid skinned on the CPU and, after a key switches
// `gpuskel` on, in the vertex shader: the two shots of the same pose agree pixel for
// pixel within a tolerance (the animated pose is far from the bind pose).
TEST(ProgramScreen, HumanoidDrawsAlikeSkinnedOnTheCpuAndInTheVertexShader)
{
    const char *home = scratchhome("screenskin");
    buildmap(home, false, 0, true);
    const PathCase paths[] = {
        { "assembly", "shaders 1; forceglsl 0", "", "assembly" },
        { "glsl", "shaders 1; forceglsl 1", "", "GLSL shader" },
    };
    const mapprop &human = props[3];
    float box[4];
    screenbox(vec(human.at).add(vec(-3, -3, 0)), vec(human.at).add(vec(3, 3, 17.5f)), box);
    for(const PathCase &p : paths)
    {
        running r;
        fixedstring script;
        // game time stops once a frame is shown, and sleeps with it
        formatstring(script, "%s; resetgl; map screen; gpuskel 0; bind F5 [gpuskel 1; echo switched]; %s", p.setup, afterframe("paused 1; echo loaded"));
        ASSERT_TRUE(r.start(home, script, p.env) && r.waitfor("loaded\n")) << p.name << r.log();
        shot cpu, gpu;
        ASSERT_TRUE(r.grab(cpu)) << p.name;
        ASSERT_TRUE(holdkey(r.window, "F5", [&]() { return r.output().find("switched\n"); })) << p.name << r.log();
        ASSERT_TRUE(r.grab(gpu)) << p.name;
        int drawn = 0, differ = 0;
        for(int y = max(int(box[1]) - 3, 0); y <= min(int(box[3]) + 3, cpu.h - 1); y++)
            for(int x = max(int(box[0]) - 3, 0); x <= min(int(box[2]) + 3, cpu.w - 1); x++)
            {
                if(!cpu.green(x, y) || !gpu.green(x, y)) drawn++;
                const uchar *a = cpu.at(x, y), *b = gpu.at(x, y);
                if(abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > 48) differ++;
            }
        EXPECT_GT(drawn, 100) << p.name;
        EXPECT_LT(differ, drawn / 50 + 1) << p.name << ": " << differ << " of " << drawn;
        running::text out = r.output();
        EXPECT_FALSE(out.find("could not load model")) << logtail((const char *)out.b.getbuf());
        EXPECT_FALSE(out.find("ERROR")) << logtail((const char *)out.b.getbuf());
    }
}

} // namespace
