// The real program lights the lit room the map tool writes: on every render
// path the red light colours the floor beside it and the pillar's shadow keeps
// the ambient colour, the lit map saves and reloads with its light and the same
// bytes, and Escape pressed while the lighting runs aborts it.
#include "pinhole.h"
#include "../../tools/mkmaps.h"

namespace {

const float eyeheight = 14;

// the floor slot's image's mean colour, as ImageMagick reads it
colour floormean()
{
    vector<uchar> out;
    readcmd(out, "/usr/bin/convert '%s/packages/textures/arena/steel.png' -resize '1x1!' -depth 8 rgb:-", BRIM_SOURCE_DIR);
    colour c = { { 1, 1, 1 } };
    if(out.length() == 3) loopk(3) c.c[k] = out[k];
    else ADD_FAILURE() << "no mean colour of the floor";
    return c;
}

// what the floor shows beside the red light and behind the pillar, as shares of
// the floor image's own colour
struct litlook { float red[3], dark[3]; };

void looklit(const frame &f, const vec &eye, litlook &l)
{
    colour floor = floormean(), red = seen(f, eye, litnearred, 3), dark = seen(f, eye, litbehindpillar, 3);
    loopk(3)
    {
        l.red[k] = red.c[k] / max(floor.c[k], 1.0f);
        l.dark[k] = dark.c[k] / max(floor.c[k], 1.0f);
    }
    // beside the red light the floor's red is raised far above its green and blue
    EXPECT_GT(l.red[0], 2 * l.red[1]) << red.c[0] << " " << red.c[1] << " " << red.c[2];
    EXPECT_GT(l.red[0], 2 * l.red[2]) << red.c[0] << " " << red.c[1] << " " << red.c[2];
    // behind the pillar: the grey ambient light, the same share of every channel and dim
    EXPECT_LT(l.dark[0], l.red[0] / 2) << dark.c[0];
    loopk(3) EXPECT_NEAR(l.dark[0], l.dark[k], 0.1f) << dark.c[0] << " " << dark.c[1] << " " << dark.c[2];
    loopk(3) EXPECT_LT(l.dark[k], 0.45f) << k;
}

// the camera's place in the output, which must be the player start's eyes
bool startcam(program &p, vec &eye)
{
    const char *cam = strstr(p.text(), "CAMPOS ");
    if(!cam || sscanf(cam, "CAMPOS %f %f %f", &eye.x, &eye.y, &eye.z) != 3) return false;
    EXPECT_LT(eye.dist(vec(litstart).add(vec(0, 0, eyeheight))), 1) << "the player was moved off its start: " << p.log();
    return true;
}

struct LightPath { const char *name, *option; };
const LightPath lightpaths[] = { { "fixed-function", "-f0" }, { "assembly", "-f1" }, { "glsl", "-f5" } };

// Lit on every render path, the room shows the same light; the map saved lit
// loads, shows it again and saves with the same bytes.
TEST(ProgramLight, LightsTheRoomWithColourAndShadowAndSavesIt)
{
    const char *home = scratch("light");
    litlook looks[3];
    loopi(3)
    {
        SCOPED_TRACE(lightpaths[i].name);
        program p;
        fixedstring script;
        formatstring(script, "-xsleep 300 [calclight 2; calclight 0; savemap lit; %s]", afterframe("echo CAMPOS (getcampos); echo LIT"));
        p.start(home, { lightpaths[i].option, "-llitroom", script });
        fixedstring win;
        ASSERT_TRUE(findwindow(win)) << p.log();
        ASSERT_TRUE(p.waitfor("\nLIT", 60000)) << p.log();
        expectlines(p.text(), { "valid range for calclight quality is -1..1" });
        EXPECT_TRUE(strstr(p.text(), "wrote map file packages/base/lit.ogz")) << p.log();
        int count = 0, percent = 0, pages = 0;
        const char *gen = strstr(p.text(), "generated ");
        ASSERT_TRUE(gen) << p.log();
        ASSERT_EQ(3, sscanf(gen, "generated %d lightmaps using %d%% of %d textures", &count, &percent, &pages)) << p.log();
        EXPECT_GT(count, 0);
        EXPECT_GT(pages, 0);
        vec eye;
        ASSERT_TRUE(startcam(p, eye)) << p.log();
        frame f;
        ASSERT_TRUE(grabwindow(win, home, f));
        looklit(f, eye, looks[i]);
        p.finish(100);
    }
    loopi(2) loopk(3)
    {
        EXPECT_NEAR(looks[0].red[k], looks[i + 1].red[k], 0.05f) << lightpaths[i + 1].name << " beside the light, channel " << k;
        EXPECT_NEAR(looks[0].dark[k], looks[i + 1].dark[k], 0.05f) << lightpaths[i + 1].name << " behind the pillar, channel " << k;
    }

    // the saved lit map loads on a shader path with its light and saves with the same bytes
    fixedstring first, second;
    formatstring(first, "%s/packages/base/lit.ogz", home);
    formatstring(second, "%s/packages/base/again.ogz", home);
    EXPECT_TRUE(runcmd("gzip -t '%s'", first));
    // the saved map's slots are the room's
    ASSERT_TRUE(runcmd("cp '%s/packages/base/litroom.cfg' '%s/packages/base/lit.cfg'", BRIM_SOURCE_DIR, home));
    program q;
    fixedstring save;
    formatstring(save, "-x%s", afterframe("echo CAMPOS (getcampos); echo SHOWN; savemap again"));
    q.start(home, { "-f5", "-llit", save });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << q.log();
    ASSERT_TRUE(q.waitfor("wrote map file packages/base/again.ogz", 60000)) << q.log();
    vec eye;
    ASSERT_TRUE(startcam(q, eye)) << q.log();
    frame f;
    ASSERT_TRUE(grabwindow(win, home, f));
    SCOPED_TRACE("the map reloaded");
    litlook reloaded;
    looklit(f, eye, reloaded);
    loopk(3) EXPECT_NEAR(looks[0].red[k], reloaded.red[k], 0.05f) << "reloaded, beside the light, channel " << k;
    q.finish(100);
    EXPECT_TRUE(runcmd("zcat '%s' > '%s/first.raw' && zcat '%s' > '%s/second.raw' && cmp -s '%s/first.raw' '%s/second.raw'", first, home, second, home, home, home));
}

TEST(ProgramLight, EscapeAbortsARunningCalclight)
{
    const char *home = scratch("lightabort");
    program p;
    // the arena at the finest lumels with every sub-sample and sky ray takes seconds to light
    fixedstring script;
    formatstring(script, "-x%s", afterframe("lightprecision 1; adaptivesample 0; echo RUNNING; calclight 1"));
    p.start(home, { "-larena", script });
    fixedstring win;
    ASSERT_TRUE(findwindow(win)) << p.log();
    ASSERT_TRUE(p.waitfor("\nRUNNING", 60000)) << p.log();
    // pressed until the run notices it: it polls the keyboard four times a second
    bool aborted = false;
    for(int t = 0; t < 60000 && !aborted; t += 200)
    {
        runcmd("xdotool windowfocus --sync %s key Escape 2>/dev/null", win);
        aborted = p.waitfor("calclight aborted", 200);
        if(p.said("generated ")) break;
    }
    EXPECT_TRUE(aborted) << p.log();
    EXPECT_FALSE(p.said("generated ")) << p.log();
}

}
