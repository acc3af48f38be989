// The shader system on Mesa's own compilers: the definition files on every
// render path, the generated variant texts, parameters, post-processing and
// blur read back from the screen, and broken shaders.
#include "glwindow.h"
#include <functional>
#include <math.h>

extern int smoothshadowmappeel;

// Switches the render path the way a GL reset does.
static void userenderpath(int shaders, int glsl)
{
    cleanupshaders();
    useshaders = shaders;
    forceglsl = glsl;
    gl_init(TESTW, TESTH, 0, 0, 0);
    reloadshaders();
}

static std::string captured(const std::function<void()> &f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Script text with the texts as quoted words, so nothing in them is read as script.
static std::string quoted(const char *s)
{
    std::string q = "\"";
    for(; *s; s++) switch(*s)
    {
        case '\n': q += "^n"; break;
        case '"': q += "^\""; break;
        case '^': q += "^^"; break;
        default: q += *s; break;
    }
    return q + "\"";
}

static void defineshader(int type, const char *name, const char *vs, const char *ps)
{
    std::string cmd = "shader " + std::to_string(type) + " " + name + " " + quoted(vs) + " " + quoted(ps);
    execute(cmd.c_str());
}

static void definevariant(int type, const char *name, int row, const char *vs, const char *ps)
{
    std::string cmd = "variantshader " + std::to_string(type) + " " + name + " " + std::to_string(row) + " " + quoted(vs) + " " + quoted(ps);
    execute(cmd.c_str());
}

static bool compiled(const Shader &s)
{
    if(!s.isvalid()) return false;
    return s.isglsl() ? s.program != 0 : s.vertexprogram && s.pixelprogram;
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
        if(renderpath != RENDERPATH_FIXEDFUNCTION || useshaders != -1 || forceglsl) userenderpath(-1, 0);
    }
};

// ---- the definition files -----------------------------------------------------------------

static const char * const standardnames[] = {
    "default", "stdworld", "rect", "cubemap", "notexture", "nocolor", "fogged", "foggednotexture",
};
static const char * const glslnames[] = { "notextureglsl", "foggednotextureglsl" };

// Every standard name is defined, stdworld has its full rows of variants and
// everything compiled without a word from the compilers.
static void checkdefinitions(int path)
{
    dbgshader = 1;
    std::string out = captured([] { cleanupshaders(); reloadshaders(); });
    dbgshader = 0;
    EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
    EXPECT_EQ(std::string::npos, out.find("EXCEEDED")) << out;
    vector<const char *> names;
    for(const char *n : standardnames) names.add(n);
    if(path == RENDERPATH_GLSL || path == RENDERPATH_ASSEMBLYGLSL) for(const char *n : glslnames) names.add(n);
    static fixedstring blurnames[28];
    loopi(7) loopj(4)
    {
        formatstring(blurnames[i * 4 + j], "blur%c%d%s", j & 1 ? 'y' : 'x', i + 1, j & 2 ? "rect" : "");
        names.add(blurnames[i * 4 + j]);
    }
    loopi(names.length())
    {
        Shader *s = lookupshaderbyname(names[i]);
        EXPECT_TRUE(s) << names[i] << " on path " << path;
        if(s && path != RENDERPATH_FIXEDFUNCTION) { EXPECT_TRUE(compiled(*s->detail)) << names[i]; }
    }
    if(path == RENDERPATH_FIXEDFUNCTION || path == RENDERPATH_ASSEMBLY)
    {
        for(const char *n : glslnames) EXPECT_FALSE(lookupshaderbyname(n)) << n;
    }

    Shader *world = lookupshaderbyname("stdworld");
    ASSERT_TRUE(world);
    const int rowlengths[2][MAXSHADERROWS] = { { 0, 0, 0, 0, 0 }, { 5, 6, 6, 6, 0 } };
    const int *lengths = rowlengths[path == RENDERPATH_FIXEDFUNCTION ? 0 : 1];
    loopi(MAXSHADERROWS)
    {
        EXPECT_EQ(lengths[i], world->rows[i].length()) << "row " << i << " on path " << path;
        loopj(world->rows[i].length()) EXPECT_TRUE(compiled(*world->rows[i][j])) << world->rows[i][j]->name;
    }
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST_F(ShaderTest, DefinitionFilesLoadOnEveryPath)
{
    struct Case { int shaders, forceglsl, path; };
    const Case cases[] = {
        { -1, 0, RENDERPATH_FIXEDFUNCTION },
        { 1, 0, RENDERPATH_ASSEMBLYGLSL },
        { 1, 1, RENDERPATH_GLSL },
        { 0, 0, RENDERPATH_FIXEDFUNCTION },
    };
    for(const Case &c : cases)
    {
        userenderpath(c.shaders, c.forceglsl);
        ASSERT_EQ(c.path, renderpath);
        checkdefinitions(c.path);
    }
}

// Run in a child whose driver hides GLSL; the parent checks the result.
TEST_F(ShaderTest, DISABLED_AssemblyOnlyChild)
{
    ASSERT_FALSE(hasGLSL);
    userenderpath(1, 0);
    ASSERT_EQ(RENDERPATH_ASSEMBLY, renderpath);
    checkdefinitions(RENDERPATH_ASSEMBLY);
}

TEST_F(ShaderTest, DefinitionFilesLoadOnTheAssemblyPath)
{
    vector<uchar> out;
        // the GLSL extensions can be hidden only below GL 3
    readcmd(out, "MESA_GL_VERSION_OVERRIDE=2.1 MESA_EXTENSION_OVERRIDE='-GL_ARB_vertex_shader -GL_ARB_fragment_shader' "
                 "/proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=ShaderTest.DISABLED_AssemblyOnlyChild 2>&1; echo EXIT=$?", int(getpid()));
    out.add(0);
    const char *text = (const char *)out.getbuf();
    EXPECT_TRUE(strstr(text, "Rendering using the OpenGL assembly shader path.")) << text;
    EXPECT_TRUE(strstr(text, "[  PASSED  ] 1 test")) << text;
    EXPECT_TRUE(strstr(text, "EXIT=0")) << text;
}

// The real program, from the command line's shader option to the end of start-up.
TEST_F(ShaderTest, StartUpLoadsShadersOnEveryPath)
{
    struct Case { const char *option, *path; };
    const Case cases[] = {
        { "-f0", "fixed-function" },
        { "-f1", "assembly/GLSL shader" },
        { "-f5", "GLSL shader" },
    };
    for(const Case &c : cases)
    {
        vector<uchar> out;
        readcmd(out, "cd '%s' && SDL_AUDIODRIVER=dummy '%s' '-q%s/home' %s -t0 "
                     "'-xecho shaders (isshaderdefined default) (isshaderdefined stdworld) (isshaderdefined blury7); quit' 2>&1; echo EXIT=$?",
                BRIM_SOURCE_DIR, BRIM_BINARY, tmpdir(), c.option);
        out.add(0);
        const char *text = (const char *)out.getbuf();
        formatfixedstring(pathline)("Rendering using the OpenGL %s path.", c.path);
        EXPECT_TRUE(strstr(text, pathline)) << text;
        const char *effects = strstr(text, "init: gl: effects");
        EXPECT_TRUE(effects && strstr(effects, "init: world")) << text;
        EXPECT_TRUE(strstr(text, "shaders 1 1 1")) << text;
        EXPECT_FALSE(strstr(text, "ERROR")) << text;
        EXPECT_TRUE(strstr(text, "EXIT=0")) << text;
    }
}

// ---- generated texts ------------------------------------------------------------------------

TEST_F(ShaderTest, VariantsComeInTheirOrderWithTheirNames)
{
    userenderpath(1, 0);
    Shader *world = lookupshaderbyname("stdworld");
    ASSERT_TRUE(world);
    struct Expect { int row, index; const char *name; };
    vector<Expect> expected;
    expected.add({ SHROW_WATER, 0, "<water>stdworld" });
    expected.add({ SHROW_SHADOWMAP, 0, "<shadowmap>stdworld" });
    expected.add({ SHROW_SHADOWMAPWATER, 0, "<water><shadowmap>stdworld" });
    static fixedstring names[20];
    loopi(5)
    {
        formatstring(names[i], "<dynlight %d><shadowmap>stdworld", i + 1);
        formatstring(names[5 + i], "<water><dynlight %d><shadowmap>stdworld", i + 1);
        formatstring(names[10 + i], "<dynlight %d>stdworld", i + 1);
        formatstring(names[15 + i], "<water><dynlight %d>stdworld", i + 1);
        expected.add({ SHROW_SHADOWMAP, i + 1, names[i] });
        expected.add({ SHROW_SHADOWMAPWATER, i + 1, names[5 + i] });
        expected.add({ SHROW_DYNLIGHT, i, names[10 + i] });
        expected.add({ SHROW_WATER, i + 1, names[15 + i] });
    }
    loopi(expected.length())
    {
        const Expect &e = expected[i];
        ASSERT_TRUE(world->rows[e.row].inrange(e.index)) << e.name;
        Shader *v = world->rows[e.row][e.index];
        EXPECT_STREQ(e.name, v->name);
        EXPECT_EQ(world, v->parent);
        EXPECT_EQ(v, shaders.access(e.name));
    }
}

struct TextCase
{
    const char *what, *params;
    int type;
    const char *vs, *ps;
    int row, index;
    const char *wantvs, *wantps;
};

static const TextCase textcases[] = {
    {
        "GLSL uniform declarations and fog blending all four channels", "defuniformparam glow 1 2 3 4", SHTYPE_GLSL,
        "uniform vec4 a;\nvoid main(void)\n{\n    gl_Position = ftransform() + a;\n    #pragma OSTREL_fog\n}\n",
        "void main(void)\n{\n    gl_FragColor = vec4(glow.rgb, 1.0);\n    #pragma OSTREL_fogrgba\n}\n",
        -1, 0,
        "uniform vec4 a;\n\nuniform vec4 glow;\nvoid main(void)\n{\n    gl_Position = ftransform() + a;\n    #pragma OSTREL_fog\n"
        "\n#define FOG_COORD gl_Vertex\ngl_FogFragCoord = -dot((FOG_COORD), gl_ModelViewMatrixTranspose[2]);\n}\n",
        "\nuniform vec4 glow;\nvoid main(void)\n{\n    gl_FragColor = vec4(glow.rgb, 1.0);\n    #pragma OSTREL_fogrgba\n"
        "\n#define FOG_COLOR gl_Fog.color\ngl_FragColor = mix((FOG_COLOR), gl_FragColor, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n}\n",
    },
    {
        "GLSL fog position from the directive; a pixel text without it blends RGB", "", SHTYPE_GLSL,
        "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma OSTREL_fog  gl_Vertex*2.0\n}\n",
        "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n}\n",
        -1, 0,
        "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma OSTREL_fog  gl_Vertex*2.0\n"
        "\n#define FOG_COORD gl_Vertex*2.0\ngl_FogFragCoord = -dot((FOG_COORD), gl_ModelViewMatrixTranspose[2]);\n}\n",
        "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n"
        "\n#define FOG_COLOR gl_Fog.color\ngl_FragColor.rgb = mix((FOG_COLOR).rgb, gl_FragColor.rgb, clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n}\n",
    },
    {
        "assembly water fade in the free component z of a coordinate written as .xy", "", 0,
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.texcoord[0].xy, vertex.texcoord[0];\n#pragma OSTREL_water\nEND\n",
        "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\n#pragma OSTREL_water\nEND\n",
        SHROW_WATER, 0,
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.texcoord[0].xy, vertex.texcoord[0];\n#pragma OSTREL_water\n"
        "MAD result.texcoord[0].z, vertex.position.z, program.env[8].x, program.env[8].y;\nEND\n",
        "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\n#pragma OSTREL_water\nMOV result.color.a, fragment.texcoord[0].z;\nEND\n",
    },
    {
        "GLSL water fade declared at main's line", "", SHTYPE_GLSL,
        "uniform vec4 a;\nvoid main(void)\n{\n    gl_Position = ftransform();\n    #pragma OSTREL_water\n}\n",
        "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n    #pragma OSTREL_water\n}\n",
        SHROW_WATER, 0,
        "uniform vec4 a;\nuniform vec4 waterfadeparams; varying float waterfade;\nvoid main(void)\n{\n    gl_Position = ftransform();\n    #pragma OSTREL_water\n"
        "waterfade = gl_Vertex.z*waterfadeparams.x + waterfadeparams.y;\n}\n",
        "uniform vec4 waterfadeparams; varying float waterfade;\nvoid main(void)\n{\n    gl_FragColor = vec4(1.0);\n    #pragma OSTREL_water\ngl_FragColor.a = waterfade;\n}\n",
    },
    {
        "GLSL two dynamic lights with one carried by a varying", "", SHTYPE_GLSL,
        "void main(void)\n{\n    gl_Position = ftransform();\n    #pragma OSTREL_dynlight\n}\n",
        "void main(void)\n{\n    vec4 color = vec4(0.0);\n    #pragma OSTREL_dynlight color\n    gl_FragColor = color;\n}\n",
        SHROW_DYNLIGHT, 1,
        "uniform vec4 dynlight0pos;\nvarying vec3 dynlight0dir;\nvoid main(void)\n{\n    gl_Position = ftransform();\n    #pragma OSTREL_dynlight\n"
        "dynlight0dir = gl_Vertex.xyz*dynlight0pos.w + dynlight0pos.xyz;\n}\n",
        "uniform vec4 dynlight1offset;\nuniform vec4 dynlight0color, dynlight1color;\nvarying vec3 dynlight0dir;\nvoid main(void)\n{\n    vec4 color = vec4(0.0);\n    #pragma OSTREL_dynlight color\n"
        "color.rgb += dynlight0color.rgb * (1.0 - clamp(dot(dynlight0dir, dynlight0dir), 0.0, 1.0));\n"
        "vec3 dynlight1dir = dynlight0dir*dynlight1offset.w + dynlight1offset.xyz;\n"
        "color.rgb += dynlight1color.rgb * (1.0 - clamp(dot(dynlight1dir, dynlight1dir), 0.0, 1.0));\n    gl_FragColor = color;\n}\n",
    },
    {
        "assembly shadow map in the first free coordinate", "", 0,
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.texcoord[0], vertex.texcoord[0];\n#pragma OSTREL_shadowmap\nEND\n",
        "!!ARBfp1.0\nTEMP color;\nTEX color, fragment.texcoord[0], texture[0], 2D;\n#pragma OSTREL_shadowmap color\nMOV result.color, color;\nEND\n",
        SHROW_SHADOWMAP, 0,
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.texcoord[0], vertex.texcoord[0];\n#pragma OSTREL_shadowmap\n"
        "DP4 result.texcoord[1].x, state.matrix.texture[2].row[0], vertex.position;\n"
        "DP4 result.texcoord[1].y, state.matrix.texture[2].row[1], vertex.position;\n"
        "DP4 result.texcoord[1].z, state.matrix.texture[2].row[2], vertex.position;\nEND\n",
        "!!ARBfp1.0\nTEMP color;\nTEX color, fragment.texcoord[0], texture[0], 2D;\n#pragma OSTREL_shadowmap color\n"
        "TEMP smvals, smtest, smambient;\nTEX smvals, fragment.texcoord[1], texture[7], 2D;\nMUL smtest.z, fragment.texcoord[1].z, smvals.y;\n"
        "SLT smtest.xz, smtest.z, smvals;\nMAD_SAT smvals.w, smvals.w, smtest.x, -smtest.z;\n"
        "SUB_SAT smambient.rgb, color, program.env[7];\nMAD color.rgb, smvals.w, -smambient, color;\nMOV result.color, color;\nEND\n",
    },
    {
        "assembly dynamic light through DPH in the first free coordinate", "", 0,
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.texcoord[0], vertex.texcoord[0];\n#pragma OSTREL_dynlight\nEND\n",
        "!!ARBfp1.0\nTEMP color;\nTEX color, fragment.texcoord[0], texture[0], 2D;\n#pragma OSTREL_dynlight color\nMOV result.color, color;\nEND\n",
        SHROW_DYNLIGHT, 0,
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.texcoord[0], vertex.texcoord[0];\n#pragma OSTREL_dynlight\n"
        "MAD result.texcoord[1].xyz, vertex.position, program.env[10].w, program.env[10];\nMOV result.texcoord[1].w, 1;\nEND\n",
        "!!ARBfp1.0\nTEMP color;\nTEX color, fragment.texcoord[0], texture[0], 2D;\n#pragma OSTREL_dynlight color\n"
        "TEMP dynlight;\nDPH_SAT dynlight.x, -fragment.texcoord[1], fragment.texcoord[1];\nMAD color.rgb, program.env[10], dynlight.x, color;\nMOV result.color, color;\nEND\n",
    },
};

TEST_F(ShaderTest, GeneratedTextsAreExact)
{
    userenderpath(1, 0);
    int oldvaryings = maxvaryings, oldpeel = smoothshadowmappeel;
    maxvaryings = 32;
    smoothshadowmappeel = 0;
    int n = 0;
    for(const TextCase &c : textcases)
    {
        SCOPED_TRACE(c.what);
        formatfixedstring(name)("golden%d", n++);
        execute(c.params);
        std::string out = captured([&] { defineshader(c.type, name, c.vs, c.ps); });
        EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
        Shader *s = lookupshaderbyname(name);
        ASSERT_TRUE(s);
        if(c.row >= 0)
        {
            ASSERT_TRUE(s->rows[c.row].inrange(c.index));
            s = s->rows[c.row][c.index];
        }
        EXPECT_STREQ(c.wantvs, s->vertextext);
        EXPECT_STREQ(c.wantps, s->pixeltext);
        EXPECT_TRUE(compiled(*s));
    }
    maxvaryings = oldvaryings;
    smoothshadowmappeel = oldpeel;
}

// "override" joins the parent's next line onto the variant line, which ends in a
// comment, so only the generic variant draws with the replacement.
TEST_F(ShaderTest, GenericVariantOverridesTheNextLine)
{
    userenderpath(1, 1);
    defineshader(SHTYPE_GLSL, "overridden", "void main(void)\n{\n    gl_Position = ftransform();\n}\n",
                 "void main(void)\n{\n    gl_FragColor = vec4(1.0);\n}\n");
    definevariant(SHTYPE_GLSL, "overridden", SHROW_GLARE, "",
                  "void main(void)\n{\n    #pragma OSTREL_variant override gl_FragColor = vec4(0.5); //\n    gl_FragColor = vec4(1.0);\n}\n");
    Shader *s = lookupshaderbyname("overridden");
    ASSERT_TRUE(s);
    ASSERT_EQ(2, s->rows[SHROW_GLARE].length());
    Shader *plain = s->rows[SHROW_GLARE][0], *generic = s->rows[SHROW_GLARE][1];
    EXPECT_STREQ("<variant:0,4>overridden", plain->name);
    EXPECT_STREQ("<variant:1,4><variant:0,4>overridden", generic->name);
    EXPECT_EQ(s, plain->sharedvertex);
    EXPECT_EQ(plain, generic->sharedvertex);
    std::string want = "void main(void)\n{\n    " + std::string(22, ' ') + " " + std::string(8, ' ') + " gl_FragColor = vec4(0.5); // "
                       "    gl_FragColor = vec4(1.0);\n}\n";
    EXPECT_STREQ(want.c_str(), generic->pixeltext);

    // the two variants draw differently
    glViewport(0, 0, TESTW, TESTH);
    glMatrixMode(GL_PROJECTION); glLoadIdentity();
    glMatrixMode(GL_MODELVIEW); glLoadIdentity();
    uchar pixels[2][3];
    loopi(2)
    {
        Shader::lastshader = NULL;
        (i ? generic : plain)->bindprograms();
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(-1, 1); glVertex2f(1, 1);
        glEnd();
        glReadPixels(TESTW / 2, TESTH / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixels[i]);
    }
    EXPECT_EQ(255, pixels[0][0]);
    EXPECT_NEAR(128, pixels[1][0], 1);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST(ShaderText, SearchFunctions)
{
    struct MainCase { const char *text; int pos; };
    const MainCase maincases[] = {
        { "void main(void) {}", 0 }, { "uniform vec4 a;\nvoid main(void) {}", 16 }, { "uniform vec4 a; void main() {}", 15 },
        { "uniform vec4 a;\r\nvoid main() {}", 17 }, { "void f() {}", -1 },
    };
    for(const MainCase &c : maincases)
    {
        const char *main = findglslmain(c.text);
        EXPECT_EQ(c.pos, main ? int(main - c.text) : -1) << c.text;
    }
    struct CompCase { const char *text; bool found; int texcoord, component; };
    const CompCase compcases[] = {
        { "MOV result.texcoord[0].xy, a;", true, 0, 2 },
        { "MOV result.texcoord[0], a; MOV result.texcoord[1].xyz, b;", true, 1, 3 },
        { "MOV result.texcoord[3].rg, a; MOV result.texcoord[3].b, c;", true, 3, 3 },
        { "MOV result.texcoord[2].yw, a;", true, 2, 0 },
        { "MOV result.texcoord[0], a;", false, 0, 0 },
        { "MOV result.texcoord[16].x, a;", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for(const CompCase &c : compcases)
    {
        int tc = -1, comp = -1;
        EXPECT_EQ(c.found, findunusedtexcoordcomponent(c.text, tc, comp)) << c.text;
        if(c.found) { EXPECT_EQ(c.texcoord, tc) << c.text; EXPECT_EQ(c.component, comp) << c.text; }
    }
}

TEST(ShaderText, EmulatedFogRewritesBothPrograms)
{
    vector<char> vs, ps;
    const char *vstext = "!!ARBvp1.0\nMOV result.fogcoord.x, vertex.position.z;\nEND\n",
               *pstext = "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nMOV result.color.a, fragment.fogcoord.x;\nEND\n";
    vs.put(vstext, int(strlen(vstext)) + 1);
    ps.put(pstext, int(strlen(pstext)) + 1);
    genemufog(vs, ps, 2, 3);
    EXPECT_STREQ("!!ARBvp1.0\nMOV result.texcoord[2].w, vertex.position.z;\nEND\n", vs.getbuf());
    EXPECT_STREQ("!!ARBfp1.0\nTEMP emufogcolor;     \nMOV  emufogcolor, fragment.color;\nMOV result.color.a, fragment.texcoord[2].w;\n"
                 "TEMP emufog;\nSUB emufog.x, state.fog.params.z, fragment.texcoord[2].w;\nMUL_SAT emufog.x, emufog.x, state.fog.params.w;\n"
                 "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;\nEND\n", ps.getbuf());
}

// ---- post-processing and blur ------------------------------------------------------------

static void identitytransforms()
{
    glMatrixMode(GL_PROJECTION); glLoadIdentity();
    glMatrixMode(GL_MODELVIEW); glLoadIdentity();
}

static void unbindall()
{
    if(Shader::lastshader && Shader::lastshader->isglsl()) glUseProgramObject_(0);
    if(renderpath == RENDERPATH_ASSEMBLY || renderpath == RENDERPATH_ASSEMBLYGLSL)
    {
        glBindProgram_(GL_VERTEX_PROGRAM_ARB, 0);
        glBindProgram_(GL_FRAGMENT_PROGRAM_ARB, 0);
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    Shader::lastshader = NULL;
}

static void readscreen(vector<uchar> &pixels, int w, int h)
{
    pixels.setsize(0);
    pixels.pad(w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.getbuf());
}

static const char *postvs = "void main(void)\n{\n    gl_Position = ftransform();\n    gl_TexCoord[0] = gl_MultiTexCoord0;\n}\n";

TEST_F(ShaderTest, PostFxChainsPassThroughBindingsAndScales)
{
    userenderpath(1, 1);
    defineshader(SHTYPE_GLSL, "pfxinvert", postvs,
                 "#extension GL_ARB_texture_rectangle : enable\nuniform sampler2DRect tex0;\n"
                 "void main(void)\n{\n    gl_FragColor = vec4(1.0) - texture2DRect(tex0, gl_TexCoord[0].xy);\n}\n");
    // the second input is read at its own texel centres, half the first input's size
    defineshader(SHTYPE_GLSL, "pfxmix", postvs,
                 "#extension GL_ARB_texture_rectangle : enable\nuniform sampler2DRect tex0, tex1;\nuniform vec4 params;\n"
                 "void main(void)\n{\n    vec2 tc = gl_TexCoord[0].xy;\n"
                 "    gl_FragColor = texture2DRect(tex0, tc)*params.x + texture2DRect(tex1, floor(tc*0.5) + 0.5)*params.y;\n}\n");
    defineshader(SHTYPE_GLSL, "pfxnearest", postvs,
                 "#extension GL_ARB_texture_rectangle : enable\nuniform sampler2DRect tex0;\n"
                 "void main(void)\n{\n    gl_FragColor = texture2DRect(tex0, floor(gl_TexCoord[0].xy) + 0.5);\n}\n");
    ASSERT_TRUE(lookupshaderbyname("pfxinvert") && lookupshaderbyname("pfxmix") && lookupshaderbyname("pfxnearest"));

    // constant over 2 x 2 blocks, so a half-size copy holds the same values
    vector<uchar> image;
    loop(y, TESTH) loop(x, TESTW)
    {
        int bx = x / 2, by = y / 2;
        image.add(uchar(bx * 7)); image.add(uchar(by * 13)); image.add(uchar((bx + by) * 5));
    }
    struct Case { const char *chain; float keep, invert; };
    const Case cases[] = {
        // invert at half size into binding 1 keeping binding 0, then mix both
        { "addpostfx pfxinvert 1 1 \"+0\"; addpostfx pfxmix 0 0 \"01\" 0.25 0.5", 0.25f, 0.5f },
        // a half-size first input sets the coordinate range of the pass reading it
        { "addpostfx pfxinvert 1 1; addpostfx pfxnearest 0 0 1", 0, 1 },
        { "addpostfx pfxinvert; setpostfx \"\"", 1, 0 },
    };
    for(const Case &c : cases)
    {
        SCOPED_TRACE(c.chain);
        execute("clearpostfx");
        execute(c.chain);
        unbindall();
        identitytransforms();
        glViewport(0, 0, TESTW, TESTH);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glRasterPos2f(-1, -1);
        glDrawPixels(TESTW, TESTH, GL_RGB, GL_UNSIGNED_BYTE, image.getbuf());
        renderpostfx();
        vector<uchar> out;
        readscreen(out, TESTW, TESTH);
        int worst = 0;
        loopi(image.length())
        {
            float v = image[i], want = c.keep * v + c.invert * (255 - v);
            worst = max(worst, int(fabsf(out[i] - want) + 0.5f));
        }
        EXPECT_LE(worst, 2);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(TESTW, viewport[2]);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
    execute("clearpostfx");
    std::string out = captured([] { execute("addpostfx nosuchpostfx"); });
    EXPECT_NE(std::string::npos, out.find("no such postfx shader: nosuchpostfx")) << out;
}

// The blur's weight for each texel distance, straight from the Gaussian: the
// centre, then pairs of neighbours that one linear sample covers together.
static void gaussianweights(int radius, float sigma, double *weights)
{
    double s = 2 * radius * sigma, total = 0;
    weights[0] = 1 / s;
    loopi(radius)
    {
        weights[2 * i + 1] = exp(-double(2 * i) * (2 * i) / (2 * s * s)) / s;
        weights[2 * i + 2] = exp(-double(2 * i + 1) * (2 * i + 1) / (2 * s * s)) / s;
    }
    loopi(2 * radius + 1) total += i ? 2 * weights[i] : weights[i];
    loopi(2 * radius + 1) weights[i] /= total;
}

TEST_F(ShaderTest, BlurMatchesAGaussianOverAKnownImage)
{
    enum { N = 64 };
    uchar image[N * 3];
    uint seed = 12345;
    loopi(N)
    {
        seed = seed * 1103515245 + 12345;
        image[i * 3] = image[i * 3 + 1] = image[i * 3 + 2] = uchar(seed >> 24);
    }
    struct PathCase { int shaders, forceglsl; };
    const PathCase paths[] = { { 1, 0 }, { 1, 1 } };
    struct BlurCase { int pass; GLenum target; };
    const BlurCase blurs[] = { { 0, GL_TEXTURE_2D }, { 1, GL_TEXTURE_RECTANGLE_ARB } };
    GLuint texs[2];
    glGenTextures(2, texs);
    for(const PathCase &p : paths) for(const BlurCase &b : blurs) for(int radius = 1; radius <= 7; radius++)
    {
        GLuint tex = texs[b.target == GL_TEXTURE_RECTANGLE_ARB ? 1 : 0];
        userenderpath(p.shaders, p.forceglsl);
        SCOPED_TRACE(testing::Message() << "path " << renderpath << " pass " << b.pass << " radius " << radius);
        int w = b.pass ? 1 : N, h = b.pass ? N : 1;
        glBindTexture(b.target, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(b.target, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, image);
        glTexParameteri(b.target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(b.target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(b.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(b.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        float weights[8], offsets[8];
        const float sigma = 0.5f;
        setupblurkernel(radius, sigma, weights, offsets);
        identitytransforms();
        glViewport(0, 0, w, h);
        bool rect = b.target == GL_TEXTURE_RECTANGLE_ARB;
        setblurshader(b.pass, rect ? 1 : N, radius, weights, offsets, b.target);
        ASSERT_TRUE(Shader::lastshader);
        formatfixedstring(name)("blur%c%d%s", 'x' + b.pass, radius, rect ? "rect" : "");
        EXPECT_STREQ(name, Shader::lastshader->name);
        float tw = rect ? w : 1, th = rect ? h : 1;
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0); glVertex2f(-1, -1);
        glTexCoord2f(tw, 0); glVertex2f(1, -1);
        glTexCoord2f(0, th); glVertex2f(-1, 1);
        glTexCoord2f(tw, th); glVertex2f(1, 1);
        glEnd();
        vector<uchar> out;
        readscreen(out, w, h);

        double gauss[15];
        gaussianweights(radius, sigma, gauss);
        int worst = 0;
        loopi(N)
        {
            double want = 0;
            for(int d = -2 * radius; d <= 2 * radius; d++) want += gauss[abs(d)] * image[clamp(i + d, 0, N - 1) * 3];
            worst = max(worst, int(fabs(out[i * 3] - want) + 0.5));
        }
        EXPECT_LE(worst, 2);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
    glDeleteTextures(2, texs);
}

TEST(Blur, KernelWeightsSumToOneAndLeaveOtherRadiiAlone)
{
    float weights[8], offsets[8];
    loopi(8) weights[i] = offsets[i] = -1;
    setupblurkernel(0, 0.5f, weights, offsets);
    setupblurkernel(8, 0.5f, weights, offsets);
    loopi(8) { EXPECT_EQ(-1, weights[i]); EXPECT_EQ(-1, offsets[i]); }
    setupblurkernel(3, 0.5f, weights, offsets);
    EXPECT_NEAR(1, weights[0] + 2 * (weights[1] + weights[2] + weights[3]), 1e-6);
    for(int i = 4; i < 8; i++) { EXPECT_EQ(0, weights[i]); EXPECT_EQ(0, offsets[i]); }
    EXPECT_EQ(0, offsets[0]);
    loopi(3) { EXPECT_GT(offsets[i + 1], 2 * i + 1); EXPECT_LT(offsets[i + 1], 2 * i + 2); }
}
