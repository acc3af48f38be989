// The shader system on Mesa's own compilers: the definition files on every
// render path, the generated variant texts, parameters, post-processing and
// blur read back from the screen, and broken shaders.
#include "glwindow.h"
#include <functional>
#include <math.h>

// GeneratedTextsAreExact sets this to zero while it compares the shadow map text, then puts the
// old value back.
extern int smoothshadowmappeel;

// Switches the render path the way a GL reset does.
static void userenderpath(int shaders, int glsl)
{
    // The order matters. The programs go while renderpath still names the path they were made for,
    // and both options must be in place before gl_init and reloadshaders run, because callers
    // expect renderpath to have followed them on return. With 1 and 0 it becomes
    // RENDERPATH_ASSEMBLYGLSL, with 1 and 1 RENDERPATH_GLSL, and with -1 or 0 as the first
    // argument RENDERPATH_FIXEDFUNCTION.
    cleanupshaders();
    useshaders = shaders;
    forceglsl = glsl;
    gl_init(TESTW, TESTH, 0, 0, 0);
    reloadshaders();
}

// Runs f and returns what it printed. gtest allows one capture of stdout at a time, so f must not
// call captured itself. The output no longer reaches the console, which is why callers stream the
// returned text into their failure messages.
static std::string captured(const std::function<void()> &f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Script text with the texts as quoted words, so nothing in them is read as script.
static std::string quoted(const char *s)
{
    // The caret is the script's escape character, so a literal caret has to be doubled as well.
    // The three characters a, double quote, newline come out as "a^"^n" with the outer quotes
    // included.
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

// Defines a shader through the script command, as the definition files do, so parameters left
// pending by an earlier defuniformparam belong to it. The name goes in unquoted and must therefore
// be a single script word. A name that already has a usable shader is not defined again.
static void defineshader(int type, const char *name, const char *vs, const char *ps)
{
    std::string cmd = "shader " + std::to_string(type) + " " + name + " " + quoted(vs) + " " + quoted(ps);
    execute(cmd.c_str());
}

// The same for a variant of the shader called name, which has to exist already; row is the SHROW_
// number of the parent's list that the variant is added to.
static void definevariant(int type, const char *name, int row, const char *vs, const char *ps)
{
    std::string cmd = "variantshader " + std::to_string(type) + " " + name + " " + std::to_string(row) + " " + quoted(vs) + " " + quoted(ps);
    execute(cmd.c_str());
}

// Tells whether a shader can really be bound. A GLSL shader has one linked program, while an
// assembly shader needs both its vertex and its pixel program, so one half alone does not count.
static bool compiled(const Shader &s)
{
    if(!s.isvalid()) return false;
    return s.isglsl() ? s.program != 0 : s.vertexprogram && s.pixelprogram;
}

// Fixture for tests that share one GL window, one shader registry and one set of render path
// globals. Tests may switch the path freely because TearDown returns to the default options, but
// shaders they define stay registered, so names should differ between tests.
struct ShaderTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(glwindow()) << "no GL window (DISPLAY unset?)";
        // The definition files are read once per process, by whichever test runs first; after
        // that, path switches rely on reloadshaders. The window has to exist before this, since
        // loading compiles programs.
        static bool loaded = false;
        if(!loaded) { loadshaders(); loaded = true; }
    }
    void TearDown() override
    {
        dbgshader = 0;
        // Testing renderpath alone would not be enough. The last case of
        // DefinitionFilesLoadOnEveryPath ends on the fixed-function path with useshaders at 0,
        // which still has to go back to -1. When nothing has moved, the costly reload is skipped.
        if(renderpath != RENDERPATH_FIXEDFUNCTION || useshaders != -1 || forceglsl) userenderpath(-1, 0);
    }
};

// ---- the definition files -----------------------------------------------------------------

static const char * const standardnames[] = {
    "default", "stdworld", "rect", "cubemap", "notexture", "nocolor", "fogged", "foggednotexture",
};
// These names must exist on the two paths that have GLSL and must be absent on the other two;
// checkdefinitions tests both directions.
static const char * const glslnames[] = { "notextureglsl", "foggednotextureglsl" };

// Every standard name is defined, stdworld has its full rows of variants and
// everything compiled without a word from the compilers.
static void checkdefinitions(int path)
{
    // A variant that fails to compile is dropped silently unless dbgshader is set, so the reload
    // runs with it on. Otherwise a broken variant would show up merely as a row that is too short,
    // without the compiler's message.
    dbgshader = 1;
    std::string out = captured([] { cleanupshaders(); reloadshaders(); });
    dbgshader = 0;
    EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
    EXPECT_EQ(std::string::npos, out.find("EXCEEDED")) << out;
    vector<const char *> names;
    for(const char *n : standardnames) names.add(n);
    if(path == RENDERPATH_GLSL || path == RENDERPATH_ASSEMBLYGLSL) for(const char *n : glslnames) names.add(n);
    // Seven radii, two directions and two texture targets make 28 names. The names vector holds
    // pointers into this array, so the strings need storage of their own that outlasts the loop.
    static fixedstring blurnames[28];
    loopi(7) loopj(4)
    {
        // Bit 0 of j picks the direction and bit 1 the rectangle form. For i = 6 and j = 3 the
        // index is 27 and the name is blury7rect.
        formatstring(blurnames[i * 4 + j], "blur%c%d%s", j & 1 ? 'y' : 'x', i + 1, j & 2 ? "rect" : "");
        names.add(blurnames[i * 4 + j]);
    }
    loopi(names.length())
    {
        Shader *s = lookupshaderbyname(names[i]);
        EXPECT_TRUE(s) << names[i] << " on path " << path;
        // On the fixed-function path the names are defined but no programs are demanded of them.
        // Elsewhere the check goes through detail, the shader that is actually used for this name
        // at the current detail level.
        if(s && path != RENDERPATH_FIXEDFUNCTION) { EXPECT_TRUE(compiled(*s->detail)) << names[i]; }
    }
    if(path == RENDERPATH_FIXEDFUNCTION || path == RENDERPATH_ASSEMBLY)
    {
        for(const char *n : glslnames) EXPECT_FALSE(lookupshaderbyname(n)) << n;
    }

    Shader *world = lookupshaderbyname("stdworld");
    ASSERT_TRUE(world);
    // Indexed by row number. The first row holds one variant for each of one to five dynamic
    // lights. The next three start with a variant that has no light, which makes six. The last is
    // the glare row, which stdworld does not fill. Adding a row or raising the number of lights
    // means changing this table.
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
        // Checked before the definitions, because checkdefinitions chooses its expected names and
        // row lengths by path and would report misleading failures on the wrong one.
        ASSERT_EQ(c.path, renderpath);
        checkdefinitions(c.path);
    }
}

// Run in a child whose driver hides GLSL; the parent checks the result.
TEST_F(ShaderTest, DISABLED_AssemblyOnlyChild)
{
    // Holds just when the parent's environment overrides are in effect. Started by hand on a
    // driver with GLSL, the test stops here instead of quietly checking another path.
    ASSERT_FALSE(hasGLSL);
    userenderpath(1, 0);
    ASSERT_EQ(RENDERPATH_ASSEMBLY, renderpath);
    checkdefinitions(RENDERPATH_ASSEMBLY);
}

TEST_F(ShaderTest, DefinitionFilesLoadOnTheAssemblyPath)
{
    // The child is this same executable, reached through the parent's process id because
    // /proc/self would name the shell that runs the command. The shell prints the exit status as
    // text, so it arrives in the same buffer as the test output.
    vector<uchar> out;
        // the GLSL extensions can be hidden only below GL 3
    readcmd(out, "MESA_GL_VERSION_OVERRIDE=2.1 MESA_EXTENSION_OVERRIDE='-GL_ARB_vertex_shader -GL_ARB_fragment_shader' "
                 "/proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=ShaderTest.DISABLED_AssemblyOnlyChild 2>&1; echo EXIT=$?", int(getpid()));
    // The command's output is plain bytes without an end mark; the zero lets strstr treat it as a
    // string.
    out.add(0);
    const char *text = (const char *)out.getbuf();
    EXPECT_TRUE(strstr(text, "Rendering using the OpenGL assembly shader path.")) << text;
    // Needed beside the exit status, since gtest also exits with 0 when the filter matches no
    // test, for instance after the child test has been renamed.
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
    // Each option gets a process of its own, so no path inherits state from the one before. The
    // dummy audio driver lets SDL start without a sound device, and the script's quit ends the
    // program once the three shader names have been queried.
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
        // The search for the world stage starts from the effects stage, so this checks the order
        // as well: start-up got through the effects, where it could have stopped, and went on.
        const char *effects = strstr(text, "init: gl: effects");
        EXPECT_TRUE(effects && strstr(effects, "init: world")) << text;
        // One digit for each isshaderdefined query, in the order default, stdworld, blury7.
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
    // Four groups of five names, at offsets 0, 5, 10 and 15. The expected entries keep pointers
    // into the array.
    static fixedstring names[20];
    loopi(5)
    {
        formatstring(names[i], "<dynlight %d><shadowmap>stdworld", i + 1);
        formatstring(names[5 + i], "<water><dynlight %d><shadowmap>stdworld", i + 1);
        formatstring(names[10 + i], "<dynlight %d>stdworld", i + 1);
        formatstring(names[15 + i], "<water><dynlight %d>stdworld", i + 1);
        // In the shadow map and water rows index 0 is the variant without lights, so n lights
        // stand at index n; the plain light row has no such entry and n lights stand at n - 1. For
        // three lights, i is 2, giving index 2 in SHROW_DYNLIGHT and index 3 in the other rows.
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
        // A variant is also registered under its full name, with the prefixes in exactly this
        // order, and the registry must lead to the same object as the row.
        EXPECT_EQ(v, shaders.access(e.name));
    }
}

// One shader definition and the texts expected from it. The script in params runs first and leaves
// parameters pending for the definition. A row of -1 compares the shader itself; otherwise the
// variant at rows[row][index] is compared.
struct TextCase
{
    const char *what, *params;
    int type;
    const char *vs, *ps;
    int row, index;
    const char *wantvs, *wantps;
};

// In the expected texts a directive stays where it was and its code follows on the next line,
// while GLSL declarations go directly before main. The assembly cases show how a coordinate is
// chosen: writing just texcoord[0].xy leaves z free for the water fade, whereas writing the whole
// of texcoord[0] pushes the shadow map or light to texcoord[1]. With two GLSL lights one varying
// is enough, because the second direction is computed in the pixel shader from the first by a
// scale and an offset.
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
    // This path takes assembly and GLSL shaders alike, so the whole table can be compiled on it.
    userenderpath(1, 0);
    int oldvaryings = maxvaryings, oldpeel = smoothshadowmappeel;
    // Fixed values for the comparison, so that the generated texts do not depend on the driver's
    // limit for varyings or on the shadow map setting.
    maxvaryings = 32;
    smoothshadowmappeel = 0;
    int n = 0;
    for(const TextCase &c : textcases)
    {
        SCOPED_TRACE(c.what);
        // Every case needs a fresh name, because defining a name that already has a usable shader
        // is ignored and the old texts would be compared instead.
        formatfixedstring(name)("golden%d", n++);
        execute(c.params);
        std::string out = captured([&] { defineshader(c.type, name, c.vs, c.ps); });
        EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
        Shader *s = lookupshaderbyname(name);
        ASSERT_TRUE(s);
        // Moves from the parent to the variant under test. The range check must be fatal, since
        // the row is indexed right after it.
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
    // One directive yields two entries: the variant as written at index 0, and the generic one
    // derived from it at index 1.
    ASSERT_EQ(2, s->rows[SHROW_GLARE].length());
    Shader *plain = s->rows[SHROW_GLARE][0], *generic = s->rows[SHROW_GLARE][1];
    // The numbers in a name are the index within the row and the row itself. The generic variant
    // puts its own prefix before the full name of the variant it was made from.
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
        // Forgets the shader bound last, so that bindprograms cannot take an earlier binding for
        // its own.
        Shader::lastshader = NULL;
        (i ? generic : plain)->bindprograms();
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(-1, 1); glVertex2f(1, 1);
        glEnd();
        glReadPixels(TESTW / 2, TESTH / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixels[i]);
    }
    EXPECT_EQ(255, pixels[0][0]);
    // Half of 255 is 127.5, which a driver may round either way, hence the tolerance; the full
    // value in the plain variant needs none.
    EXPECT_NEAR(128, pixels[1][0], 1);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

// ---- post-processing and blur ------------------------------------------------------------

static void identitytransforms()
{
    // With both matrices at identity, ftransform leaves positions as they are, so a quad from -1
    // to 1 fills the viewport. The model-view matrix is left as the current one.
    glMatrixMode(GL_PROJECTION); glLoadIdentity();
    glMatrixMode(GL_MODELVIEW); glLoadIdentity();
}

// Returns GL to fixed-function drawing. Assembly programs are disabled as well as unbound, because
// drawing with the stage enabled and no valid program is a GL error. lastshader is read first and
// cleared last, so that the next bind does not rely on a binding that is gone.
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
    // Rows must be packed without padding to fit the buffer. The blur test reads a column 1 pixel
    // wide and 64 high into 192 bytes; at GL's default alignment of 4 each 3-byte row would
    // advance by 4 bytes and the read would run to 255.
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
    // The products wrap at 256 in the cast: block 37 across gives 259, stored as 3. Neighbouring
    // blocks therefore differ clearly, and a pass that reads a shifted position does not go
    // unnoticed.
    loop(y, TESTH) loop(x, TESTW)
    {
        int bx = x / 2, by = y / 2;
        image.add(uchar(bx * 7)); image.add(uchar(by * 13)); image.add(uchar((bx + by) * 5));
    }
    // keep and invert give the expected result from an input byte v as keep * v + invert * (255 -
    // v). In the first chain, with weights 0.25 and 0.5, v = 100 has to come out near 25 + 77.5 =
    // 102.5.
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
        // addpostfx appends to the current chain, so the passes of the previous case have to go
        // first.
        execute("clearpostfx");
        execute(c.chain);
        // Fragments from glDrawPixels pass through a bound fragment program like any others, so
        // the image is drawn with none bound, or it would reach the screen altered.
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
            // The largest deviation over the image is kept, rounded to the nearest whole step, and
            // tested once, which avoids a failure message for every byte.
            worst = max(worst, int(fabsf(out[i] - want) + 0.5f));
        }
        EXPECT_LE(worst, 2);
        // A pass at half size needs a smaller viewport; the chain has to leave the full one behind
        // for whatever draws next.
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
    // The weight for texel distance d is stored at index d. The pair at 2i + 1 and 2i + 2 is
    // evaluated at 2i and 2i + 1, so index 1 equals the centre. For radius 1 and sigma 0.5, s is 1
    // and the raw weights are 1, 1 and about 0.607.
    double s = 2 * radius * sigma, total = 0;
    weights[0] = 1 / s;
    loopi(radius)
    {
        weights[2 * i + 1] = exp(-double(2 * i) * (2 * i) / (2 * s * s)) / s;
        weights[2 * i + 2] = exp(-double(2 * i + 1) * (2 * i + 1) / (2 * s * s)) / s;
    }
    // Every weight but the centre counts twice, as it applies on both sides. After the division
    // the whole kernel sums to one, so a constant image keeps its brightness.
    loopi(2 * radius + 1) total += i ? 2 * weights[i] : weights[i];
    loopi(2 * radius + 1) weights[i] /= total;
}

TEST_F(ShaderTest, BlurMatchesAGaussianOverAKnownImage)
{
    enum { N = 64 };
    uchar image[N * 3];
    // A fixed seed gives the same noise on every run. The top byte is taken because the low bits
    // of such a generator repeat after short periods. The three channels are equal, so comparing
    // one is enough.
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
    // A texture object is tied to the target it is first bound to, so the 2D and the rectangle
    // case each need their own.
    GLuint texs[2];
    glGenTextures(2, texs);
    for(const PathCase &p : paths) for(const BlurCase &b : blurs) for(int radius = 1; radius <= 7; radius++)
    {
        GLuint tex = texs[b.target == GL_TEXTURE_RECTANGLE_ARB ? 1 : 0];
        userenderpath(p.shaders, p.forceglsl);
        SCOPED_TRACE(testing::Message() << "path " << renderpath << " pass " << b.pass << " radius " << radius);
        // The same 64 pixels are laid out as a row for the horizontal pass and as a column for the
        // vertical one, so a single reference calculation serves both.
        int w = b.pass ? 1 : N, h = b.pass ? N : 1;
        glBindTexture(b.target, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(b.target, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, image);
        // Linear filtering is essential, since one sample placed between two texels stands for
        // both. Clamping to the edge matches the clamp on the index in the reference sum further
        // down.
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
        // Offsets are in texels. A rectangle texture is addressed in texels too, so its size is
        // given as 1, while the coordinates of a 2D texture run from 0 to 1 and need the true size
        // N.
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

        // Large enough for the widest radius: 2 * 7 + 1 distances from the centre outwards.
        double gauss[15];
        gaussianweights(radius, sigma, gauss);
        int worst = 0;
        loopi(N)
        {
            double want = 0;
            // The reference sums texel by texel: radius 7 covers distances -14 to 14, 29 texels,
            // which the shader reaches with far fewer linear samples. Positions past either end
            // repeat the border texel.
            for(int d = -2 * radius; d <= 2 * radius; d++) want += gauss[abs(d)] * image[clamp(i + d, 0, N - 1) * 3];
            worst = max(worst, int(fabs(out[i * 3] - want) + 0.5));
        }
        EXPECT_LE(worst, 2);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
    glDeleteTextures(2, texs);
}

// ---- failures -----------------------------------------------------------------------------

static const char *goodvp = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n",
                  *goodfp = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";

TEST_F(ShaderTest, BrokenShadersAreReportedAndSkipped)
{
    userenderpath(1, 0);
    static const char *badvp = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, nosuchthing;\nEND\n", *badfp = "garbage\n";
    // the failing text comes back whole: split by the marker at the error, or numbered by line
    struct Case { int type; const char *name, *vs, *ps, *report, *echoed; };
    const Case cases[] = {
        { 0, "brokenasm", badvp, goodfp, "COMPILE ERROR (VS:brokenasm)", badvp },
        { 0, "brokenheader", goodvp, badfp, "COMPILE ERROR (PS:brokenheader)", badfp },
        { SHTYPE_GLSL, "brokenglsl", "void main(void)\n{\n    gl_Position = ftransform();\n}\n",
          "void main(void)\n{\n    gl_FragColor = nosuchthing;\n}\n", "GLSL ERROR (PS:brokenglsl)",
          "1: void main(void)\n2: {\n3:     gl_FragColor = nosuchthing;\n4: }\n" },
    };
    for(const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts a known shader in place before the broken definition runs.
        defaultshader->set();
        std::string out = captured([&] { defineshader(c.type, c.name, c.vs, c.ps); });
        EXPECT_NE(std::string::npos, out.find(c.report)) << out;
        std::string text = out, marker = " <<HERE>> \n";
        size_t at = text.find(marker);
        // Type 0 is assembly, where the report inserts the marker into the echoed text at the
        // error. Taking it out must give back the source unchanged. GLSL reports number the lines
        // instead and have no marker.
        if(!c.type)
        {
            ASSERT_NE(std::string::npos, at) << out;
            text.erase(at, marker.size());
        }
        EXPECT_NE(std::string::npos, text.find(c.echoed)) << out;
        // The ordinary lookup hides a failed shader, while the registry keeps a record of it
        // marked invalid. Code that goes to the registry directly therefore has to check the type
        // itself.
        EXPECT_FALSE(lookupshaderbyname(c.name));
        Shader *s = shaders.access(c.name);
        ASSERT_TRUE(s);
        EXPECT_EQ(SHTYPE_INVALID, s->type);

        // asking for it by force finds the record but binds nothing
        defaultshader->set();
        EXPECT_EQ(s, useshaderbyname(c.name));
        s->set();
        s->bindprograms();
        // Neither set nor bindprograms may replace the working shader with an invalid one, so the
        // triangle drawn next still uses the default shader and raises no GL error.
        EXPECT_EQ(defaultshader, Shader::lastshader);
        identitytransforms();
        glBegin(GL_TRIANGLES);
        glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(-1, 1);
        glEnd();
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }

    // a failing variant is dropped from its row and the registry, and reported only on request
    defineshader(0, "hasbadvariant", goodvp, goodfp);
    for(int dbg = 0; dbg <= 1; dbg++)
    {
        dbgshader = dbg;
        std::string out = captured([] { definevariant(0, "hasbadvariant", SHROW_GLARE, "", "!!ARBfp1.0\nMOV result.color, nosuchthing;\nEND\n"); });
        EXPECT_EQ(dbg != 0, out.find("COMPILE ERROR (PS:<variant:0,4>hasbadvariant)") != std::string::npos) << out;
        // The parent stays usable and its row stays empty, so the second round starts from the
        // same state as the first and differs in dbgshader alone.
        EXPECT_EQ(0, lookupshaderbyname("hasbadvariant")->rows[SHROW_GLARE].length());
        EXPECT_FALSE(shaders.access("<variant:0,4>hasbadvariant"));
    }
    dbgshader = 0;
}

// ---- parameters ---------------------------------------------------------------------------

TEST_F(ShaderTest, PendingParametersCollectByKindAndName)
{
    execute("setshader default");
    std::string out = captured([] { execute("setvertexparam 8 1 2 3 4"); });
    EXPECT_NE(std::string::npos, out.find("shader param index must be 0..7")) << out;
    EXPECT_EQ(0, curparams.length());
    // Five commands leave three entries. The second write to vertex index 3 replaces the value in
    // place, pixel index 3 is separate because its kind differs, and the second glow is matched by
    // its name.
    execute("defvertexparam \"\" 3 1 2 3 4; setpixelparam 3 5 6 7 8; setuniformparam glow 1 1 1 1; setuniformparam glow 0.5 0 0 1; setvertexparam 3 9 9 9 9");
    ASSERT_EQ(3, curparams.length());
    EXPECT_EQ(NULL, curparams[0].name);
    EXPECT_EQ(PARAMKIND_VERTEX, curparams[0].kind);
    EXPECT_EQ(3, curparams[0].index);
    EXPECT_EQ(9, curparams[0].value[0]);
    EXPECT_EQ(PARAMKIND_PIXEL, curparams[1].kind);
    // Parameter names are shared strings obtained through getshaderparamname, so equal names are
    // equal pointers and are compared as such.
    EXPECT_EQ(getshaderparamname("glow"), curparams[2].name);
    EXPECT_EQ(0.5f, curparams[2].value[0]);
    EXPECT_EQ(-1, curparams[2].location);
    // Setting a shader uses up the pending parameters even when the name is unknown; otherwise
    // they would leak into the next shader.
    execute("setshader nosuchshader");
    EXPECT_EQ(0, curparams.length());
}

typedef void (APIENTRYP getenvparamfn)(GLenum, GLuint, GLfloat *);

TEST_F(ShaderTest, GlobalParametersReachTheAssemblyEnvironment)
{
    userenderpath(1, 0);
    // Looked up at run time to read values back from GL itself rather than from the engine's own
    // record. Within this test the local name hides the C library's getenv.
    getenvparamfn getenv = (getenvparamfn)getprocaddress("glGetProgramEnvParameterfvARB");
    ASSERT_TRUE(getenv);
    GLfloat v[4];

    // no shader bound: straight to the environment, and clean
    unbindall();
    setlocalparamf("probe", PARAMKIND_VERTEX, 5, 1, 2, 3, 4);
    getenv(GL_VERTEX_PROGRAM_ARB, 5, v);
    EXPECT_EQ(2, v[1]);
    EXPECT_EQ(PARAMSTATE_CLEAN, vertexparamstate[5].state);

    // deferred: sent when the next shader is set
    setenvparamf("probe", PARAMKIND_PIXEL, 6, 5, 6, 7, 8);
    EXPECT_EQ(PARAMSTATE_DIRTY, pixelparamstate[6].state);
    defaultshader->set();
    getenv(GL_FRAGMENT_PROGRAM_ARB, 6, v);
    EXPECT_EQ(8, v[3]);

    // after a GL reset an unchanged value is still sent once
    cleanupshaders();
    reloadshaders();
    // Changes the value in GL behind the engine's record. If the reload had not made that record
    // forget what was sent, setting the same 5 6 7 8 again would be skipped as unchanged and the
    // read below would give 0 instead of 8.
    glProgramEnvParameter4f_(GL_FRAGMENT_PROGRAM_ARB, 6, 0, 0, 0, 0);
    setenvparamf("probe", PARAMKIND_PIXEL, 6, 5, 6, 7, 8);
    unbindall();
    defaultshader->set();
    getenv(GL_FRAGMENT_PROGRAM_ARB, 6, v);
    EXPECT_EQ(8, v[3]);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

// Draws a quad with the bound shader and returns the red, green and blue of its centre.
static void drawcolour(uchar *rgb)
{
    identitytransforms();
    glViewport(0, 0, TESTW, TESTH);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(-1, 1); glVertex2f(1, 1);
    glEnd();
    glReadPixels(TESTW / 2, TESTH / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

TEST_F(ShaderTest, ShaderBoundBeforeAReloadBindsAgain)
{
    static const char *greenfp = "!!ARBfp1.0\nPARAM c = { 0, 1, 0, 1 };\nMOV result.color, c;\nEND\n",
                      *glslvs = "void main(void)\n{\n    gl_Position = ftransform();\n}\n",
                      *glslps = "void main(void)\n{\n    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}\n";
    struct Case { int glsl, type; const char *vs, *ps; };
    const Case cases[] = { { 0, 0, goodvp, greenfp }, { 1, SHTYPE_GLSL, glslvs, glslps } };
    for(const Case &c : cases)
    {
        SCOPED_TRACE(c.glsl);
        userenderpath(1, c.glsl);
        defineshader(c.type, "reloadgreen", c.vs, c.ps);
        Shader *s = lookupshaderbyname("reloadgreen");
        ASSERT_TRUE(s);
        s->set();
        // with the loading screen drawn in between, as a GL reset does
        inbetweenframes = true;
        reloadshaders();
        inbetweenframes = false;
        // the shader the loading screen bound last is still the one bound
        if(Shader::lastshader)
        {
            // Compares the engine's record with what GL reports. GLSL is asked for the current
            // program object; on the assembly path the vertex program's binding stands for the
            // pair.
            GLint bound = 0;
            if(c.glsl) glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
            else glGetProgramiv_(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
            EXPECT_EQ(c.glsl ? GLuint(Shader::lastshader->program) : Shader::lastshader->vertexprogram, GLuint(bound)) << Shader::lastshader->name;
        }
        s->set();
        // The background is black, so the green read back can come only from the quad drawn next.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        uchar rgb[3];
        drawcolour(rgb);
        EXPECT_EQ(0, rgb[0]);
        EXPECT_EQ(255, rgb[1]);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
    }
}

TEST_F(ShaderTest, UniformsFollowTheNewestGlobalAndTheSlots)
{
    userenderpath(1, 1);
    static const char *tintvs = "void main(void)\n{\n    gl_Position = ftransform();\n}\n",
                      *tintps = "uniform vec4 tint;\nvoid main(void)\n{\n    gl_FragColor = tint;\n}\n";
    // two global parameters of one name: the one set last feeds the uniform
    setenvparamf("tint", PARAMKIND_PIXEL, 5, 0.25f, 0, 0, 1);
    // Index 3 is written after index 5, so age and index order disagree: the newest value gives
    // 0.5, about 128, whereas picking the higher index would give 0.25, about 64.
    setenvparamf("tint", PARAMKIND_PIXEL, 3, 0.5f, 0, 0, 1);
    defineshader(SHTYPE_GLSL, "globaltint", tintvs, tintps);
    Shader *s = lookupshaderbyname("globaltint");
    ASSERT_TRUE(s);
    s->set();
    uchar rgb[3];
    drawcolour(rgb);
    EXPECT_NEAR(128, rgb[0], 1);
    // Takes the name off both global entries, so they no longer feed uniforms called tint in the
    // second half of the test.
    pixelparamstate[3].name = pixelparamstate[5].name = NULL;

    // a shader's own parameter, overridden by the slot and then by the virtual slot
    execute("defuniformparam tint 1 0 0 1");
    defineshader(SHTYPE_GLSL, "slottint", "void main(void)\n{\n    gl_Position = ftransform();\n}\n", "void main(void)\n{\n    gl_FragColor = tint;\n}\n");
    Shader *slotted = lookupshaderbyname("slottint");
    ASSERT_TRUE(slotted);
    Slot slot;
    VSlot vslot(&slot);
    slot.shader = slotted;
    ShaderParam green = { getshaderparamname("tint"), PARAMKIND_UNIFORM, -1, -1, { 0, 1, 0, 1 } },
                blue = { getshaderparamname("tint"), PARAMKIND_UNIFORM, -1, -1, { 0, 0, 1, 1 } },
                same = { getshaderparamname("tint"), PARAMKIND_UNIFORM, -1, -1, { 1, 0, 0, 1 } };
    // slotlocation is what linking must write into the slot's parameter: 0 is the position of tint
    // among the shader's own parameters. A value equal to the shader's default stays at -1, as it
    // changes nothing, and the quad is red either way.
    struct Case { const ShaderParam *slotparam, *vslotparam; int slotlocation; uchar want[3]; };
    const Case cases[] = {
        { NULL, NULL, -1, { 255, 0, 0 } },
        { &same, NULL, -1, { 255, 0, 0 } },
        { &green, NULL, 0, { 0, 255, 0 } },
        { &green, &blue, 0, { 0, 0, 255 } },
    };
    for(const Case &c : cases)
    {
        slot.params.setsize(0);
        vslot.params.setsize(0);
        if(c.slotparam) slot.params.add(*c.slotparam);
        if(c.vslotparam) vslot.params.add(*c.vslotparam);
        // Linking has to follow every change to the parameter lists, because it resolves the
        // locations that the new entries still hold as -1.
        linkslotshader(slot);
        linkvslotshader(vslot);
        if(c.slotparam) { EXPECT_EQ(c.slotlocation, slot.params[0].location); }
        // The shader has no light variants, so the empty row falls back to the shader itself, and
        // the call serves to apply the parameters of both slots.
        slotted->setvariant(0, SHROW_DYNLIGHT, slot, vslot);
        drawcolour(rgb);
        loopi(3) EXPECT_EQ(c.want[i], rgb[i]) << i;
    }
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST_F(ShaderTest, VirtualSlotsTakeGlowAndEnvironmentSettings)
{
    userenderpath(1, 1);
    execute("defuniformparam glowcolor 1 1 1 1; defuniformparam pulseglowspeed 1 0 0 0; defuniformparam envscale 0.2 0.2 0.2 0");
    defineshader(SHTYPE_GLSL | SHTYPE_ENVMAP, "glowing", "void main(void)\n{\n    gl_Position = ftransform();\n}\n",
                 "void main(void)\n{\n    gl_FragColor = glowcolor + pulseglowspeed + envscale;\n}\n");
    Slot slot;
    VSlot vslot(&slot);
    slot.shader = lookupshaderbyname("glowing");
    ASSERT_TRUE(slot.shader);
    slot.textures.add().type = TEXTYPE_DIFFUSE;
    slot.textures.add().type = TEXTYPE_GLOW;
    ShaderParam glow = { getshaderparamname("glowcolor"), PARAMKIND_UNIFORM, -1, -1, { 2, -1, 0.5f, 0 } },
                speed = { getshaderparamname("pulseglowspeed"), PARAMKIND_UNIFORM, -1, -1, { 500, 0, 0, 0 } };
    vslot.params.add(glow);
    slot.params.add(speed);
    linkslotshader(slot);
    linkvslotshader(vslot);
    // The three settings come from three places. The glow colour is the virtual slot's, with 2, -1
    // and 0.5 clamped to 1, 0 and 0.5. The pulse speed is the slot's, with 500 divided by 1000.
    // The environment scale is set by neither and falls back to the shader's own 0.2.
    EXPECT_EQ(1, vslot.glowcolor.x); EXPECT_EQ(0, vslot.glowcolor.y); EXPECT_EQ(0.5f, vslot.glowcolor.z);
    EXPECT_EQ(0.5f, vslot.pulseglowspeed);
    EXPECT_FLOAT_EQ(0.2f, vslot.envscale.x);
}

// ---- deferred definitions, detail levels and alternatives -----------------------------------

TEST_F(ShaderTest, DeferredShadersAreDefinedOnFirstUse)
{
    userenderpath(1, 0);
    std::string defs = "defershader 0 deferredok [shader 0 deferredok " + quoted(goodvp) + " " + quoted(goodfp) + "]; defershader 0 deferrednothing [result nothing]";
    execute(defs.c_str());
    // Asking whether a deferred shader is defined must not define it, and neither must the plain
    // lookup; the body runs when useshaderbyname is called.
    execute("deferredresult = (isshaderdefined deferredok)");
    EXPECT_STREQ("0", getalias("deferredresult"));
    EXPECT_FALSE(lookupshaderbyname("deferredok"));
    Shader *s = useshaderbyname("deferredok");
    ASSERT_TRUE(s);
    EXPECT_TRUE(compiled(*s));
    EXPECT_TRUE(s->isforced);
    EXPECT_EQ(s, lookupshaderbyname("deferredok"));
    Shader *nothing = useshaderbyname("deferrednothing");
    ASSERT_TRUE(nothing);
    // The second body defines no shader at all. The caller still gets a record, marked invalid,
    // and not a null pointer.
    EXPECT_EQ(SHTYPE_INVALID, nothing->type);

    // a usable name is not redefined and keeps the pending parameters
    execute("setuniformparam kept 1 2 3 4");
    // The two texts are swapped on purpose: had the definition been carried out, neither half
    // would compile, so the shader still being compiled shows that it was skipped.
    defineshader(0, "deferredok", goodfp, goodvp);
    EXPECT_EQ(1, curparams.length());
    EXPECT_TRUE(compiled(*s));
    // The skipped definition left its parameter pending; cleared here so that it does not attach
    // to a shader defined later.
    curparams.setsize(0);

    // after a clean-up nothing is found until the reload
    cleanupshaders();
    EXPECT_FALSE(lookupshaderbyname("default"));
    EXPECT_FALSE(lookupshaderbyname("deferredok"));
    reloadshaders();
    EXPECT_TRUE(lookupshaderbyname("default"));
    EXPECT_TRUE(lookupshaderbyname("deferredok"));
}

TEST_F(ShaderTest, DetailShadersFollowFastShadersAndAlternatives)
{
    userenderpath(1, 0);
    const char *names[] = { "detaila", "detailb", "detailc", "detailfast" };
    for(const char *n : names) defineshader(0, n, goodvp, goodfp);
    Shader *a = lookupshaderbyname("detaila"), *b = lookupshaderbyname("detailb"), *c = lookupshaderbyname("detailc"),
           *fast = lookupshaderbyname("detailfast");
    ASSERT_TRUE(a && b && c && fast);

    // The last argument is the highest detail step to replace: -1 replaces none, and 7, beyond the
    // three steps, is cut down to all of them.
    execute("fastshader detaila detailfast -1");
    loopi(3) EXPECT_EQ(a, a->fast[i]);
    execute("fastshader detaila detailfast 7");
    loopi(3) EXPECT_EQ(fast, a->fast[i]);
    execute("shaderdetail 1");
    EXPECT_EQ(fast, a->detail);
    execute("shaderdetail 3");
    EXPECT_EQ(a, a->detail);
    // Undoes the fast shader, so that only the alternatives decide in the next part.
    loopi(3) a->fast[i] = a;

    // with native shaders preferred, the first native member of the ring wins, else the last usable one
    execute("altshader detaila detailb; altshader detailb detailc; altshader detailc detaila");
    a->isnative = b->isnative = c->isnative = false;
    a->fixdetailshader();
    EXPECT_EQ(c, a->detail);
    b->isnative = true;
    a->fixdetailshader();
    EXPECT_EQ(b, a->detail);
    // With the preference switched off the alternatives are ignored and the shader stands for
    // itself, even though b is still marked native.
    nativeshaders = 0;
    a->fixdetailshader();
    EXPECT_EQ(a, a->detail);
    nativeshaders = 1;

    // a variant row falls back to its last valid entry, an empty row to the shader itself
    Shader *world = lookupshaderbyname("stdworld");
    ASSERT_TRUE(world);
    world->set();
    world->setvariant(99, SHROW_DYNLIGHT, dummyslot, dummyvslot);
    EXPECT_EQ(world->rows[SHROW_DYNLIGHT].last(), Shader::lastshader);
    world->setvariant(0, SHROW_GLARE, dummyslot, dummyvslot);
    EXPECT_EQ(world, Shader::lastshader);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

// Drivers that need fog emulated lend a reserved coordinate to the variants,
// whose fog then runs in the fragment program.
TEST_F(ShaderTest, EmulatedFogVariantsCompile)
{
    userenderpath(1, 0);
    int old[4] = { emulatefog, reservedynlighttc, reserveshadowmaptc, maxtexcoords };
    // These limits must hold while defineshader runs, because the variants are generated there. Of
    // four coordinates, 0 carries the texture, 1 is free, and 2 and 3 are reserved for lights and
    // the shadow map. The first light fits into 1, and the second has to borrow 2.
    emulatefog = 1;
    reservedynlighttc = 2;
    reserveshadowmaptc = 3;
    maxtexcoords = 4;
    dbgshader = 1;
    std::string out = captured([] {
        defineshader(0, "emufogged",
            "!!ARBvp1.0\nOPTION ARB_position_invariant;\nTEMP eyez;\nMOV result.texcoord[0].xy, vertex.texcoord[0];\n"
            "DP4 eyez.x, state.matrix.modelview.row[2], vertex.position;\nMOV result.fogcoord.x, -eyez.x;\n#pragma OSTREL_shadowmap\n#pragma OSTREL_dynlight\nEND\n",
            "!!ARBfp1.0\nOPTION ARB_fog_linear;\nTEMP color;\nTEX color, fragment.texcoord[0], texture[0], 2D;\n"
            "#pragma OSTREL_shadowmap color\n#pragma OSTREL_dynlight color\nMOV result.color, color;\nEND\n");
    });
    dbgshader = 0;
    // Restored before the first check that can leave the test, so a failure does not carry the
    // limits into later tests.
    emulatefog = old[0]; reservedynlighttc = old[1]; reserveshadowmaptc = old[2]; maxtexcoords = old[3];
    EXPECT_EQ(std::string::npos, out.find("ERROR")) << out;
    Shader *s = lookupshaderbyname("emufogged");
    ASSERT_TRUE(s);
    ASSERT_EQ(5, s->rows[SHROW_DYNLIGHT].length());
    ASSERT_EQ(1, s->rows[SHROW_SHADOWMAP].length());
    loopi(5) EXPECT_TRUE(compiled(*s->rows[SHROW_DYNLIGHT][i])) << i;
    // the second light rides in the lent coordinate, and only that variant emulates fog
    EXPECT_FALSE(strstr(s->rows[SHROW_DYNLIGHT][0]->pixeltext, "emufogcolor"));
    EXPECT_TRUE(strstr(s->rows[SHROW_DYNLIGHT][1]->pixeltext, "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;"));
    EXPECT_TRUE(strstr(s->rows[SHROW_DYNLIGHT][1]->vertextext, "MAD result.texcoord[2].xyz"));
    // The fogged shader writes just xy of coordinate 0, so its eye depth can travel in the unused
    // z.
    EXPECT_TRUE(strstr(s->rows[SHROW_DYNLIGHT][1]->vertextext, "MOV result.texcoord[0].z, -eyez.x;"));
    Shader *sm = s->rows[SHROW_SHADOWMAP][0];
    EXPECT_TRUE(compiled(*sm));
    EXPECT_TRUE(strstr(sm->vertextext, "DP4 result.texcoord[1].x"));
    // The third fog parameter is the end distance, so fog starts from the end minus the depth
    // carried in coordinate 0. The shadow map itself takes the free coordinate 1.
    EXPECT_TRUE(strstr(sm->pixeltext, "SUB emufog.x, state.fog.params.z, fragment.texcoord[0].z;"));
}

// Attribute and uniform directives: locations bound before linking, uniform
// blocks resolved against the program's own layout.
TEST_F(ShaderTest, AttributeAndUniformDirectivesResolveAtLink)
{
    userenderpath(1, 1);
    // Uniform blocks are needed for most of the directives below, so without them the test stops
    // here.
    ASSERT_TRUE(hasUBO);
    defineshader(SHTYPE_GLSL, "blocked",
        "#version 140\n#extension GL_ARB_compatibility : enable\n"
        "#pragma OSTREL_attrib vweight 6\n#pragma OSTREL_uniform bones bonedata 3 16\n#pragma OSTREL_uniform tight bonedata2 2 8\n"
        "#pragma OSTREL_uniform first nosuchblock 1\n#pragma OSTREL_uniform plain\n"
        "in vec4 vweight;\nuniform bonedata { vec4 first; vec4 bones[4]; };\nuniform bonedata2 { vec4 tight[2]; };\nuniform vec4 plain;\n"
        "void main(void)\n{\n    gl_Position = ftransform() + bones[int(vweight.x)] + first + tight[1] + plain;\n}\n",
        "#version 140\nout vec4 color;\nvoid main(void)\n{\n    color = vec4(1.0);\n}\n");
    Shader *s = lookupshaderbyname("blocked");
    ASSERT_TRUE(s);
    ASSERT_EQ(1, s->attribbindings.length());
    EXPECT_EQ(getshaderparamname("vweight"), s->attribbindings[0].name);
    typedef GLint (APIENTRYP getattribfn)(GLhandleARB, const GLcharARB *);
    getattribfn getattrib = (getattribfn)getprocaddress("glGetAttribLocationARB");
    ASSERT_TRUE(getattrib);
    // Asks the linked program itself. Location 6 is what the directive requested, and a request
    // made after linking would have had no effect on it.
    EXPECT_EQ(6, getattrib(s->program, "vweight"));

    ASSERT_EQ(4, s->blockuniforms.length());
    const BlockUniform &bones = s->blockuniforms[0], &tight = s->blockuniforms[1], &missing = s->blockuniforms[2], &plain = s->blockuniforms[3];
    EXPECT_EQ(getshaderparamname("bonedata"), bones.blockname);
    EXPECT_EQ(3, bones.binding);
    // std layout of the block is the driver's: a vec4 ahead puts the array at 16, five vec4s make 80
    EXPECT_EQ(16, bones.offset);
    EXPECT_EQ(80, bones.size);
    // an array stride above the record's limit, and a block that does not exist, leave it unresolved
    EXPECT_EQ(-1, tight.offset);
    EXPECT_EQ(-1, tight.size);
    EXPECT_EQ(0, missing.stride);
    EXPECT_EQ(-1, missing.offset);
    // A directive without a block name stands for an ordinary uniform, which is resolved by its
    // location instead of an offset.
    EXPECT_EQ(NULL, plain.blockname);
    EXPECT_LE(0, plain.location);
    EXPECT_EQ(GL_NO_ERROR, glGetError());

    // each upload gets a newer version stamp
    int v = Shader::uniformlocversion();
    EXPECT_EQ(v + 1, Shader::uniformlocversion());
}
