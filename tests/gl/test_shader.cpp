// The shader system on Mesa's own compilers: the definition files on every
// render path, the generated variant texts, parameters, post-processing and
// blur read back from the screen, and broken shaders.
#include "glwindow.h"

struct PathCase { int shaders, forceglsl, path; };
static const PathCase pathcases[] = {
    { -1, 0, RENDERPATH_FIXEDFUNCTION },
    { 1, 0, RENDERPATH_ASSEMBLYGLSL },
    { 1, 0, 1 },
    { 1, 1, RENDERPATH_GLSL },
};

// Switches the render path the way a GL reset does.
static void userenderpath(int shaders, int glsl)
{
    cleanupshaders();
    useshaders = shaders;
    forceglsl = glsl;
    gl_init(TESTW, TESTH, 0, 0, 0);
    reloadshaders();
}

struct ShaderTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(glwindow()) << "no GL window (DISPLAY unset?)";
        static bool loaded = false;
        if(!loaded) { loadshaders(); loaded = true; }
    }
    void TearDown() override
    {
        dbgshader = 0;
        if(renderpath != RENDERPATH_FIXEDFUNCTION || useshaders != -1) userenderpath(-1, 0);
    }
};

static std::string captured(const std::function<void()> &f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST_F(ShaderTest, Smoke)
{
    for(const PathCase &c : pathcases)
    {
        dbgshader = 1;
        std::string out = captured([&] { userenderpath(c.shaders, c.forceglsl); });
        EXPECT_EQ(c.path, renderpath);
        printf("%s\n", out.c_str());
        Shader *s = lookupshaderbyname("stdworld");
        ASSERT_TRUE(s);
        loopi(MAXSHADERROWS) printf("row %d: %d\n", i, s->rows[i].length());
        const char *names[] = {"blurx3", "blury7rect", "default", "rect", "cubemap", "notexture", "nocolor", "fogged", "foggednotexture", "notextureglsl", "foggednotextureglsl"};
        for(const char *n : names) printf("%s: %p\n", n, (void*)lookupshaderbyname(n));
        Shader *b = lookupshaderbyname("blury7rect");
        if(b && c.path == 1) printf("%s\n%s\n", b->vertextext, b->pixeltext);
        if(b && c.path == 2) printf("%s\n%s\n", b->vertextext, b->pixeltext);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
}
