// The GL probe, render path, vertex builder, scissor, polygon offset and
// combiners, checked against glxinfo and the GL's own state.
#include "glwindow.h"

// settings of other renderers that the probe adjusts
extern int vacubesize, waterreflect;

// Sections of glxinfo for this display: the compatibility profile's strings and extensions.
struct glxreport
{
    // Both lookups below run strstr over this buffer, so load() must come first to supply the
    // terminating zero. load() appends, so use it once per object: a second call would put its
    // output after the first terminator, where strstr never looks.
    vector<char> text;

    // Returns false when the command printed nothing. The terminator is added even then, so the
    // lookups still have a valid empty string to search.
    bool load()
    {
        vector<uchar> out;
        readcmd(out, "glxinfo 2>/dev/null");
        loopi(out.length()) text.add(char(out[i]));
        text.add('\0');
        return out.length() > 0;
    }
    // Copies the rest of the line after the label into buf, without leading spaces and cut to len
    // - 1 characters. The result points at buf, so the next call with the same buffer overwrites
    // it. A missing label gives "" and leaves buf untouched.
    const char *after(const char *label, char *buf, int len) const
    {
        const char *s = strstr(text.getbuf(), label);
        if(!s) return "";
        s += strlen(label);
        while(*s == ' ') s++;
        int n = 0;
        while(s[n] && s[n] != '\n' && n < len - 1) { buf[n] = s[n]; n++; }
        buf[n] = '\0';
        return buf;
    }
    // True only for a whole name. For "GL_ARB_shadow", a hit inside "GL_ARB_shadow_ambient" is
    // followed by '_' rather than a separator, so the search moves on to the next hit.
    bool hasext(const char *ext) const
    {
        // The leading newline ties the match to the start of a line. It also means the search
        // begins on a character that no extension name contains.
        const char *s = strstr(text.getbuf(), "\nOpenGL extensions:");
        if(!s) return false;
        size_t len = strlen(ext);
        // Searching from p + 1 keeps p[-1] inside the text for the first hit and stops a rejected
        // hit from being found again.
        for(const char *p = s; (p = strstr(p + 1, ext));)
            if((p[-1] == ' ' || p[-1] == '\n') && (p[len] == ',' || p[len] == '\n' || p[len] == ' ')) return true;
        return false;
    }
};

// The flag is held by address, so the table, built at startup, still reads the value the probe
// stored later. alt is a second name that also turns the flag on, or NULL if there is none.
struct FlagCase { const bool *flag; const char *ext, *alt; };
// Each row ties a flag to the advertised names that must set it. A new row is picked up by the
// loop in the test below without further changes.
static const FlagCase flagcases[] = {
    { &hasTE, "GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine" },
    { &hasMT, "GL_ARB_multitexture", NULL },
    { &hasVBO, "GL_ARB_vertex_buffer_object", NULL },
    { &hasPBO, "GL_ARB_pixel_buffer_object", NULL },
    { &hasDRE, "GL_EXT_draw_range_elements", NULL },
    { &hasMDA, "GL_EXT_multi_draw_arrays", NULL },
    { &hasTF, "GL_ARB_texture_float", "GL_ATI_texture_float" },
    { &hasNVFB, "GL_NV_float_buffer", NULL },
    { &hasFBO, "GL_EXT_framebuffer_object", NULL },
    { &hasFBB, "GL_EXT_framebuffer_blit", NULL },
    { &hasOQ, "GL_ARB_occlusion_query", NULL },
    { &hasVP, "GL_ARB_vertex_program", NULL },
    { &hasGLSL, "GL_ARB_shading_language_100", NULL },
    { &hasPP, "GL_EXT_gpu_program_parameters", NULL },
    { &hasUBO, "GL_ARB_uniform_buffer_object", NULL },
    { &hasBUE, "GL_EXT_bindable_uniform", NULL },
    { &hasTR, "GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle" },
    { &hasDS, "GL_EXT_packed_depth_stencil", "GL_NV_packed_depth_stencil" },
    { &hasBE, "GL_EXT_blend_minmax", NULL },
    { &hasBC, "GL_EXT_blend_color", NULL },
    { &hasFC, "GL_EXT_fog_coord", NULL },
    { &hasCM, "GL_ARB_texture_cube_map", NULL },
    { &hasNP2, "GL_ARB_texture_non_power_of_two", NULL },
    { &hasTC, "GL_EXT_texture_compression_s3tc", NULL },
    { &hasAF, "GL_EXT_texture_filter_anisotropic", NULL },
    { &hasGM, "GL_SGIS_generate_mipmap", NULL },
    { &hasDT, "GL_ARB_depth_texture", NULL },
    { &hasSH, "GL_ARB_shadow", NULL },
    { &hasRN, "GL_EXT_rescale_normal", NULL },
};

TEST(GLProbe, AgreesWithGlxinfo)
{
    REQUIRE_GL();
    glxreport glx;
    ASSERT_TRUE(glx.load());
    char buf[512];
    EXPECT_STREQ(glx.after("OpenGL vendor string:", buf, sizeof(buf)), (const char *)glGetString(GL_VENDOR));
    for(const FlagCase &c : flagcases)
    {
        // Either name is enough: hasTR is expected when the ARB or the EXT rectangle extension is
        // listed.
        bool expected = glx.hasext(c.ext) || (c.alt && glx.hasext(c.alt));
        EXPECT_EQ(expected, *c.flag) << c.ext;
    }
    GLint texsize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texsize);
    EXPECT_EQ(texsize, hwtexsize);
    vector<uchar> limits;
    // grep keeps the first matching line and tr strips everything but its digits, so
    // "GL_MAX_TEXTURE_SIZE = 16384" arrives as "16384". The zero added next ends the string for
    // atoi.
    readcmd(limits, "glxinfo -l 2>/dev/null | grep -m1 'GL_MAX_TEXTURE_SIZE' | tr -dc 0-9");
    limits.add(0);
    EXPECT_EQ(atoi((const char *)limits.getbuf()), hwtexsize);
    // These values are driver-specific defaults, so they are only checked when the live vendor
    // string names Mesa.
    if(strstr((const char *)glGetString(GL_VENDOR), "Mesa"))
    {
        EXPECT_EQ(1, avoidshaders) << "Mesa drivers avoid shaders by default";
        EXPECT_EQ(256, maxtexsize);
    }
    // This is the program's own hasext, working on the extension list of the probe, not the member
    // of glxreport used above.
    EXPECT_TRUE(hasext(""));
    EXPECT_FALSE(hasext("GL_brimvolance_nonexistent"));
}

TEST(GLProbe, RenderPathFollowsShadersAndForceglsl)
{
    REQUIRE_GL();
    // The rows with shaders=1 can only reach their expected paths when all four features are
    // there, so stop here rather than report misleading path mismatches.
    ASSERT_TRUE(hasVP && hasFP && hasGLSL && hasMT) << "the cases below expect assembly and GLSL programs";
    struct Case { int shaders, forceglsl, path; const char *line; };
    // shaders=-1 leaves the choice to the driver defaults, which end in fixed function here. The
    // 0,1 row shows that forceglsl alone does not turn shaders on; it only picks GLSL over
    // assembly/GLSL once shaders=1.
    const Case cases[] = {
        { -1, 0, RENDERPATH_FIXEDFUNCTION, "Rendering using the OpenGL fixed-function path." },
        { 0, 0, RENDERPATH_FIXEDFUNCTION, "Rendering using the OpenGL fixed-function path." },
        { 0, 1, RENDERPATH_FIXEDFUNCTION, "Rendering using the OpenGL fixed-function path." },
        { 1, 0, RENDERPATH_ASSEMBLYGLSL, "Rendering using the OpenGL assembly/GLSL shader path." },
        { 1, 1, RENDERPATH_GLSL, "Rendering using the OpenGL GLSL shader path." },
    };
    for(const Case &c : cases)
    {
        useshaders = c.shaders;
        forceglsl = c.forceglsl;
        // The chosen path is announced on stdout, so the capture has to surround gl_init. It must
        // be ended before the expectations, which quote the text when they fail.
        testing::internal::CaptureStdout();
        gl_init(TESTW, TESTH, 0, 0, 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.path, renderpath) << c.shaders << " " << c.forceglsl;
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
    }
    // Put the defaults back and probe again. renderpath is global, and the combiner tests below
    // assert that it is fixed function.
    useshaders = -1;
    forceglsl = 0;
    gl_init(TESTW, TESTH, 0, 0, 0);
    EXPECT_EQ(RENDERPATH_FIXEDFUNCTION, renderpath);
    EXPECT_GE(maxtmus, 2);
    EXPECT_EQ(0, nolights);
}

// Run in a child whose driver hides an extension; the parent checks the result.
TEST(GLProbe, DISABLED_HiddenOcclusionQueryChild)
{
    REQUIRE_GL();
    // The parent test hides this extension through the environment, so these expectations only
    // hold in the child it starts. That is why the test is disabled in a normal run.
    EXPECT_FALSE(hasOQ);
    EXPECT_TRUE(glGenQueries_ == NULL);
    // Without occlusion queries the probe settles on a vacubesize of 64 and switches waterreflect
    // off.
    EXPECT_EQ(64, vacubesize);
    EXPECT_EQ(0, waterreflect);
    // An extension that was not hidden is still found, so the override removed the named ones
    // rather than the whole list.
    EXPECT_TRUE(hasFBO);
}

TEST(GLProbe, DISABLED_HiddenMultitextureChild)
{
    REQUIRE_GL();
    EXPECT_FALSE(hasMT);
    EXPECT_TRUE(glActiveTexture_ == NULL);
    EXPECT_EQ(RENDERPATH_FIXEDFUNCTION, renderpath);
    // With no multitexture there is at most one unit to count, and it counts only if
    // texture_env_combine is available: 1 with hasTE, 0 without.
    EXPECT_EQ(hasTE ? 1 : 0, maxtmus);
    EXPECT_EQ(1, nolights);
}

TEST(GLProbe, HiddenExtensionsTakeTheirFallbacks)
{
    // hide is the override string, where a leading '-' removes an extension; test is the disabled
    // child to run; warning is the line the probe must print in it.
    struct Case { const char *hide, *test, *warning; };
    const Case cases[] = {
        { "-GL_ARB_occlusion_query -GL_ARB_occlusion_query2", "GLProbe.DISABLED_HiddenOcclusionQueryChild", "WARNING: No occlusion query support! (large maps may be SLOW)" },
        { "-GL_ARB_multitexture", "GLProbe.DISABLED_HiddenMultitextureChild", "WARNING: No multitexture extension!" },
    };
    for(const Case &c : cases)
    {
        vector<uchar> out;
        // The driver reads the override when it starts, so each case needs a fresh process of this
        // same binary. The path uses this process's pid because /proc/self would name the shell
        // that launches the command. The echo puts the exit status into the captured text.
        readcmd(out, "MESA_EXTENSION_OVERRIDE='%s' /proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=%s 2>&1; echo EXIT=$?",
                c.hide, int(getpid()), c.test);
        out.add(0);
        const char *text = (const char *)out.getbuf();
        EXPECT_TRUE(strstr(text, c.warning)) << text;
        EXPECT_TRUE(strstr(text, "EXIT=0")) << text;
        // Exit status 0 alone is not enough, since a filter that matches no test also exits with
        // 0. The count proves that the child test ran and passed.
        EXPECT_TRUE(strstr(text, "[  PASSED  ] 1 test")) << text;
    }
}

// What a child run under another driver's strings decided, one name=value per setting.
extern int fpdepthfx, reservevpparams, reservedynlighttc, filltjoints;

TEST(GLProbe, DISABLED_DriverReportChild)
{
    REQUIRE_GL();
    // This child checks nothing itself; the parent reads the line. Keep a space on both sides of
    // every name=value pair and " end" last, because the parent matches tokens with their spaces
    // and takes " end" as proof of a complete line. mtentry is 1 if any of the three multitexture
    // pointers is still set.
    printf("report: fpdepthfx=%d rtsharefb=%d reservevpparams=%d avoidshaders=%d renderpath=%d nvidia_scissor_bug=%d "
           "intel_quadric_bug=%d maxtexsize=%d emulatefog=%d minimizetcusage=%d ati_line_bug=%d ati_dph_bug=%d "
           "ati_cubemap_bug=%d ati_minmax_bug=%d hasNVPCF=%d reservedynlighttc=%d hasBC=%d hasOQ=%d vacubesize=%d "
           "hasMT=%d mtentry=%d filltjoints=%d end\n",
           fpdepthfx, rtsharefb, reservevpparams, avoidshaders, renderpath, nvidia_scissor_bug,
           intel_quadric_bug, maxtexsize, emulatefog, minimizetcusage, ati_line_bug, ati_dph_bug,
           ati_cubemap_bug, ati_minmax_bug, hasNVPCF ? 1 : 0, reservedynlighttc, hasBC ? 1 : 0, hasOQ ? 1 : 0, vacubesize,
           hasMT ? 1 : 0, glActiveTexture_ || glClientActiveTexture_ || glMultiTexCoord4f_ ? 1 : 0, filltjoints);
}

// Other vendors' strings and missing entry points, posed by a preloaded fake driver
// over the real driver, which keeps its own extensions.
TEST(GLProbe, VendorTweaksAndMissingEntryPoints)
{
    // A NULL vendor or renderer is passed on as an empty string, and failures then label the case
    // Mesa. nullprocs lists entry points separated by spaces, expect holds the name=value pairs to
    // find, warning must appear in the output and nowarning must not. A NULL warning or nowarning
    // skips that check.
    struct Case { const char *vendor, *renderer, *hide, *nullprocs, *expect, *warning, *nowarning; };
    // Both names have to be hidden, because either one alone sets hasTF.
    static const char *const TF = "-GL_ARB_texture_float -GL_ATI_texture_float";
    // The GeForce rows walk the edges of a model number range: 6000 and 6599 give fpdepthfx=0,
    // while 5999, 5200, 6600 and a name without a number give 1. The 6800 row lies outside that
    // range but loses fpdepthfx because float textures are hidden. The Intel rows differ only in
    // float textures: both avoid shaders, but the warning about disabling them belongs to the row
    // without float textures.
    const Case cases[] = {
        { "NVIDIA Corporation", "GeForce 6600 GT/PCIe/SSE2", "", "", "fpdepthfx=1 rtsharefb=0 reservevpparams=10 avoidshaders=0 renderpath=3 nvidia_scissor_bug=0 filltjoints=1",
          "Rendering using the OpenGL assembly/GLSL shader path.", "WARNING" },
        { "NVIDIA Corporation", "GeForce 6000", "", "", "fpdepthfx=0", NULL, NULL },
        { "NVIDIA Corporation", "GeForce 6599 Ultra", "", "", "fpdepthfx=0", NULL, NULL },
        { "NVIDIA Corporation", "GeForce 5999", "", "", "fpdepthfx=1", NULL, NULL },
        { "NVIDIA Corporation", "GeForce FX 5200", "", "", "fpdepthfx=1", NULL, NULL },
        { "NVIDIA Corporation", "GeForce Go", "", "", "fpdepthfx=1", NULL, NULL },
        { "NVIDIA Corporation", "GeForce 6800", TF, "", "fpdepthfx=0 nvidia_scissor_bug=1", NULL, NULL },
        { "Intel Open Source Technology Center", "Intel(R) HD Graphics", "", "", "avoidshaders=1 intel_quadric_bug=1 maxtexsize=256 renderpath=0",
          "Rendering using the OpenGL fixed-function path.", "Disabling shaders" },
        { "Intel Open Source Technology Center", "Intel(R) HD Graphics", TF, "", "renderpath=0",
          "WARNING: Disabling shaders for extra performance. (use \"/shaders 1\" to enable shaders if desired)", NULL },
        { "ATI Technologies Inc.", "AMD Radeon HD 5770", "", "", "emulatefog=1 minimizetcusage=1 ati_line_bug=1 ati_dph_bug=1 ati_cubemap_bug=1 "
          "ati_minmax_bug=1 hasNVPCF=1 reservedynlighttc=2 avoidshaders=0 renderpath=3", NULL, NULL },
        { NULL, NULL, "", "glBlendColorEXT glGetQueryivARB", "hasBC=0 hasOQ=0 vacubesize=64 hasMT=1",
          "WARNING: No occlusion query support! (large maps may be SLOW)", NULL },
        { NULL, NULL, "", "glMultiTexCoord3fARB", "hasMT=0 mtentry=0", "WARNING: No multitexture extension!", NULL },
    };
    for(const Case &c : cases)
    {
        vector<uchar> out;
        // The settings are passed as environment variables of a single command, so one case cannot
        // leak into the next or into this process.
        readcmd(out, "LD_PRELOAD='%s' FAKEGL_VENDOR='%s' FAKEGL_RENDERER='%s' FAKEGL_NULLPROCS='%s' MESA_EXTENSION_OVERRIDE='%s' "
                     "/proc/%d/exe --gtest_also_run_disabled_tests --gtest_filter=GLProbe.DISABLED_DriverReportChild 2>&1",
                BRIM_FAKEGL, c.vendor ? c.vendor : "", c.renderer ? c.renderer : "", c.nullprocs, c.hide, int(getpid()));
        out.add(0);
        const char *text = (const char *)out.getbuf(), *report = strstr(text, "report:");
        std::string what = std::string(c.vendor ? c.vendor : "Mesa") + " / " + (c.renderer ? c.renderer : "") + " / " + c.nullprocs;
        // A child that died early leaves no complete report, and the token checks below would then
        // search a null or partial string. The output is shown to explain why.
        ASSERT_TRUE(report && strstr(report, " end")) << what << "\n" << text;
        // The posed strings must show up in the probe's own Renderer line, otherwise the tweaks
        // below would have been decided for the real driver.
        if(c.vendor) { formatfixedstring(line)("Renderer: %s (%s)", c.renderer, c.vendor); EXPECT_TRUE(strstr(text, line)) << what << "\n" << text; }
        // every expected name=value must appear as a whole token in the report
        fixedstring expect;
        // strtok writes zeros into the string it splits, so it works on a copy of the constant.
        copystring(expect, c.expect);
        for(char *tok = strtok(expect, " "); tok; tok = strtok(NULL, " "))
        {
            // The surrounding spaces stop a prefix from matching: "reservevpparams=1" would
            // otherwise be found in "reservevpparams=10".
            formatfixedstring(token)(" %s ", tok);
            EXPECT_TRUE(strstr(report, token)) << what << ": " << tok << "\n" << report;
        }
        if(c.warning) { EXPECT_TRUE(strstr(text, c.warning)) << what << "\n" << text; }
        if(c.nowarning) { EXPECT_FALSE(strstr(text, c.nowarning)) << what << "\n" << text; }
        if(c.nullprocs[0])
        {
            // Only the first listed name is checked for its own warning. The size passed to
            // copystring includes the terminator: "glBlendColorEXT" has 15 characters before the
            // space, so 16 is passed.
            const char *first = c.nullprocs;
            fixedstring name;
            copystring(name, first, strcspn(first, " ") + 1);
            formatfixedstring(warning)("WARNING: %s is advertised but missing", name);
            EXPECT_TRUE(strstr(text, warning)) << what << "\n" << text;
        }
    }
}

// ---- vertex builder ----------------------------------------------------------

TEST(Varray, LayoutsSwitchOnlyWhatChanges)
{
    REQUIRE_GL();
    glViewport(0, 0, TESTW, TESTH);
    // With identity matrices the quad from -1 to 1 fills the viewport, so the centre pixel read
    // later is sure to be covered. Texturing is off so that the pixel shows the plain vertex
    // colour.
    glMatrixMode(GL_PROJECTION); glLoadIdentity();
    glMatrixMode(GL_MODELVIEW); glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    varray::enable();
    EXPECT_EQ(0, varray::end()) << "an empty buffer draws nothing";

    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    // Three position floats and two texture coordinate floats: 12 + 8 = 20 bytes. Defining an
    // attribute updates the size at once, before any vertex is added.
    EXPECT_EQ(20, varray::vertexsize);
    // This is the only begin in the test, so the later batches are drawn without naming a mode
    // again.
    varray::begin(GL_TRIANGLE_STRIP);
    const float quad[4][2] = { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } };
    // Values are appended as raw data in the order in which the attributes were defined, so each
    // vertex must supply the position first and then the texture coordinate.
    loopi(4) { varray::attrib<float>(quad[i][0], quad[i][1], 0); varray::attrib<float>(0, 0); }
    EXPECT_EQ(4, varray::end());
    const uchar *buf = varray::data.getbuf();
    GLvoid *vp = NULL, *tp = NULL;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &vp);
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &tp);
    // GL must be reading from the builder's own buffer, with the texture coordinates 12 bytes in,
    // right after the three position floats.
    EXPECT_EQ((const void *)buf, vp);
    EXPECT_EQ((const void *)(buf + 12), tp);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    // Taken after the first batch, so any pointer set for the second one would show as a
    // difference.
    int sets = varray::pointersets;
    loopi(4) { varray::attrib<float>(quad[i][0], quad[i][1], 0); varray::attrib<float>(0, 0); }
    varray::end();
    EXPECT_EQ(sets, varray::pointersets) << "same layout, no new pointers";

    // position and colour: the texture array goes off, the colour array comes on and draws
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::defattrib(VATTR_COLOR, 4, GL_UNSIGNED_BYTE);
    // Two floats and four bytes: 8 + 4 = 12. Defining a position again starts a new layout instead
    // of adding to the old 20 bytes.
    EXPECT_EQ(12, varray::vertexsize);
    loopi(4) { varray::attrib<float>(quad[i][0], quad[i][1]); varray::attrib<uchar>(255, 128, 0, 255); }
    EXPECT_EQ(4, varray::end());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    uchar px[3] = { 0, 0, 0 };
    glReadPixels(TESTW / 2, TESTH / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    // The middle channel may be off by one because the framebuffer can round 128 when it stores
    // it; 0 and 255 are exact.
    EXPECT_EQ(255, px[0]); EXPECT_NEAR(128, px[1], 1); EXPECT_EQ(0, px[2]);

    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    varray::defattrib(VATTR_NORMAL, 3, GL_FLOAT);
    // All three vertices share one point, so nothing visible is drawn. Only the switching of the
    // arrays matters from here on.
    loopi(3) { varray::attrib<float>(0, 0, 0); varray::attrib<float>(0, 0, 1); }
    varray::end();
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));

    // an unchanged position still gets the new stride when the vertex size changes
    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    loopi(3) { varray::attrib<float>(0, 0, 0); varray::attrib<float>(0, 0); }
    varray::end();
    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    varray::defattrib(VATTR_COLOR, 4, GL_UNSIGNED_BYTE);
    loopi(3) { varray::attrib<float>(0, 0, 0); varray::attrib<uchar>(255, 255, 255, 255); }
    varray::end();
    GLint stride = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &stride);
    // The layout went from 12 + 8 = 20 to 12 + 4 = 16 bytes. The position has the same offset,
    // size and type in both, so only a check of the stride can trigger the new pointer. With the
    // old 20, every vertex after the first would be read from the wrong place.
    EXPECT_EQ(16, stride);

    varray::disable();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

// ---- scissor and polygon offset --------------------------------------------

TEST(GLState, ScissorNarrowsAndRestores)
{
    REQUIRE_GL();
    glViewport(0, 0, 800, 600);
    // A box that covers the whole screen narrows nothing, so the call returns false and leaves the
    // test off. There is no popscissor after a false return.
    EXPECT_FALSE(pushscissor(-1, -1, 1, 1));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    ASSERT_TRUE(pushscissor(-0.5f, -0.5f, 0.5f, 0.5f));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The -1 to 1 range maps onto the viewport: x starts at (-0.5 + 1) / 2 * 800 = 200 and y at
    // 150, and half of each side gives 400 by 300.
    EXPECT_EQ(200, box[0]); EXPECT_EQ(150, box[1]); EXPECT_EQ(400, box[2]); EXPECT_EQ(300, box[3]);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    popscissor();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // inside an existing box the result is the intersection, and popping restores the box
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 400, 300);
    ASSERT_TRUE(pushscissor(-0.5f, -0.5f, 0.5f, 0.5f));
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The requested box spans 200 to 600 by 150 to 450. Cut against 0 to 400 by 0 to 300, it
    // leaves 200 to 400 by 150 to 300, a size of 200 by 150.
    EXPECT_EQ(200, box[0]); EXPECT_EQ(150, box[1]); EXPECT_EQ(200, box[2]); EXPECT_EQ(150, box[3]);
    popscissor();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(400, box[2]); EXPECT_EQ(300, box[3]);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // 0.9 maps to x = 760, beyond the existing box that ends at 400. As with the full-screen box,
    // false means nothing was pushed and nothing is popped.
    EXPECT_FALSE(pushscissor(0.9f, 0.9f, 0.95f, 0.95f)) << "disjoint from the box";
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, TESTW, TESTH);
}

// Reads what GL really holds, so the tests compare against the state itself and not against the
// program's own copies.
static void getprojection(glmatrixf &m) { glGetFloatv(GL_PROJECTION_MATRIX, m.v); }

TEST(GLState, PolygonOffsetThroughProjectionOrGL)
{
    REQUIRE_GL();
    projmatrix.perspective(90, 4.0f / 3, 1, 100);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projmatrix.v);
    glMatrixMode(GL_MODELVIEW);
    glmatrixf during, after;
    ASSERT_FLOAT_EQ(0.01f, depthoffset) << "the projection's depth is shifted by default";
    enablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    getprojection(during);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    // For an eye-space point, clip z is m[10] * z + m[14]. Adding 0.01 * m[10] to m[14] therefore
    // acts like moving every point 0.01 along z, while m[10] itself and the screen position stay
    // the same.
    EXPECT_FLOAT_EQ(projmatrix[14] + 0.01f * projmatrix[10], during[14]);
    EXPECT_FLOAT_EQ(projmatrix[10], during[10]);
    disablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    getprojection(after);
    // A byte comparison, so the old matrix has to be restored as it was; subtracting the shift
    // again could leave rounding errors.
    EXPECT_EQ(0, memcmp(projmatrix.v, after.v, sizeof(after.v)));

    // a water pass with a clip plane shifts the clip projection and reloads it afterwards
    reflectz = 100;
    clipmatrix = projmatrix;
    // These two entries differ from the projection's on purpose: the shift must still be scaled by
    // projmatrix[10]. Using the clip matrix's 0.5 would give -1.995 instead.
    clipmatrix[10] = 0.5f;
    clipmatrix[14] = -2;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(clipmatrix.v);
    GLint depth = 0, depthafter = 0;
    // The depth is compared during the offset: the clip projection is replaced in place and
    // reloaded afterwards, so the stack must not grow.
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    enablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    getprojection(during);
    EXPECT_FLOAT_EQ(-2 + 0.01f * projmatrix[10], during[14]);
    EXPECT_FLOAT_EQ(0.5f, during[10]);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthafter);
    EXPECT_EQ(depth, depthafter) << "nothing pushed in a water pass";
    disablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    getprojection(after);
    EXPECT_EQ(0, memcmp(clipmatrix.v, after.v, sizeof(after.v)));

    // while fogging the camera and inverse fog matrices follow the projection
    fogging = true;
    mvmatrix.identity();
    mvmatrix.translate(0, 0, -5);
    invfogmatrix.identity();
    invfogmatrix.translate(1, 2, 3);
    enablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    getprojection(during);
    // Rebuilds the expected matrix by hand: first the shift on the clip projection, then the
    // camera, then the inverse fog matrix. The order matters because matrix products do not
    // commute.
    glmatrixf expect = clipmatrix;
    expect[14] += 0.01f * projmatrix[10];
    expect.mul(mvmatrix);
    expect.mul(invfogmatrix);
    // These entries come out of two matrix products, so they are compared with a small tolerance
    // rather than exactly.
    loopi(16) EXPECT_NEAR(expect[i], during[i], 1e-5f) << i;
    disablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    // fogging, reflectz and both matrices are globals shared with other tests and must go back to
    // their idle values. 1e16 is the reflectz used when there is no water pass.
    fogging = false;
    reflectz = 1e16f;
    mvmatrix.identity();
    invfogmatrix.identity();

    // With no projection shift set, the same call falls back to GL's own polygon offset, here with
    // factor and units of -3.
    depthoffset = 0;
    enablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    GLfloat factor = 0, units = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_FLOAT_EQ(-3, factor);
    EXPECT_FLOAT_EQ(-3, units);
    disablepolygonoffset(GL_POLYGON_OFFSET_FILL);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    // Restore the default, which the start of this test asserts, and clear the matrices it loaded.
    depthoffset = 0.01f;
    glMatrixMode(GL_PROJECTION); glLoadIdentity(); glMatrixMode(GL_MODELVIEW);
    projmatrix.identity();
    clipmatrix.identity();
}

// The projected extent of points on the sphere: the reference for the tangent planes.
static void projectedbounds(const vec &e, float r, float f, float aspect, float &x1, float &y1, float &x2, float &y2)
{
    // Start with an inverted, empty extent so that the first sample replaces all four limits.
    x1 = y1 = 1e9f;
    x2 = y2 = -1e9f;
    const int steps = 400;
    // 400 steps around and 201 from pole to pole; the extra one includes both poles.
    loop(i, steps) loop(j, steps / 2 + 1)
    {
        float yaw = 2 * M_PI * i / steps, pitch = M_PI * j / (steps / 2) - M_PI / 2;
        vec p(e.x + r * cosf(pitch) * cosf(yaw), e.y + r * cosf(pitch) * sinf(yaw), e.z + r * sinf(pitch));
        // The eye looks along -z, so the division is by -p.z. The sphere must lie wholly in front
        // of the eye, or a sample at z = 0 would divide by zero and one behind it would flip sign.
        float sx = f / aspect * p.x / -p.z, sy = f * p.y / -p.z;
        x1 = min(x1, sx); x2 = max(x2, sx);
        y1 = min(y1, sy); y2 = max(y2, sy);
    }
}

TEST(GLState, SphereScissorTouchesTheSphere)
{
    // This test needs no GL context; the field of view, aspect and camera matrix are plain globals
    // set here.
    fovy = 90;
    aspect = 4.0f / 3;
    mvmatrix.identity();
    mvmatrix.translate(0, 0, -4);
    struct Case { vec centre; float r; };
    const Case cases[] = {
        { vec(0, 0, -6), 1 }, { vec(3, -2, -6), 2 }, { vec(-5, 4, -20), 3 }, { vec(0.5f, 0.25f, -2), 0.5f },
    };
    // At 90 degrees this is 1 / tan(45) = 1, so y projects to y / -z and x to three quarters of x
    // / -z.
    const float f = 1 / tanf(fovy / 2 * RAD);
    for(const Case &c : cases)
    {
        float x1, y1, x2, y2, ex1, ey1, ex2, ey2;
        EXPECT_TRUE(calcspherescissor(c.centre, c.r, x1, y1, x2, y2));
        // The camera translation applied by hand: a centre at z = -6 ends up at -10 in eye space.
        // projectedbounds expects eye-space points.
        vec e(c.centre.x, c.centre.y, c.centre.z - 4);
        projectedbounds(e, c.r, f, aspect, ex1, ey1, ex2, ey2);
        // The reference takes samples, so it can fall slightly short of the true tangent; the
        // tolerance covers that. For the first case the exact y extent is 1 / sqrt(99), about
        // 0.1005.
        const float tolerance = 2e-3f;
        EXPECT_NEAR(max(ex1, -1.0f), x1, tolerance) << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        EXPECT_NEAR(min(ex2, 1.0f), x2, tolerance) << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        EXPECT_NEAR(max(ey1, -1.0f), y1, tolerance) << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        EXPECT_NEAR(min(ey2, 1.0f), y2, tolerance) << c.centre.x << "," << c.centre.y << "," << c.centre.z;
    }

    float x1, y1, x2, y2;
    // In eye space the centre is at z = 7 - 4 = 3, behind the eye by more than twice the radius of
    // 1. The box comes back inverted, 1 to -1, so it is empty even for a caller that ignores the
    // result.
    EXPECT_FALSE(calcspherescissor(vec(0, 0, 7), 1, x1, y1, x2, y2)) << "more than twice the radius behind the eye";
    EXPECT_EQ(1, x1); EXPECT_EQ(1, y1); EXPECT_EQ(-1, x2); EXPECT_EQ(-1, y2);
    // The eye-space centre is (0.5, 0, 0.5), about 0.71 from the eye and within the radius of 2.
    // No tangent exists from inside a sphere, so the box is the whole screen.
    EXPECT_TRUE(calcspherescissor(vec(0.5f, 0, 4.5f), 2, x1, y1, x2, y2)) << "the eye inside the sphere";
    EXPECT_EQ(-1, x1); EXPECT_EQ(-1, y1); EXPECT_EQ(1, x2); EXPECT_EQ(1, y2);
    calcspherescissor(vec(40, 0, -6), 1, x1, y1, x2, y2);
    EXPECT_GE(x1, 1) << "off the right edge";

    // a reflection mirrors the centre about the water plane before projecting
    float rx1, ry1, rx2, ry2;
    // The unreflected result is taken first as the reference. Mirrored about z = 10, a centre at
    // 26 lands on 2 * 10 - 26 = -6, the same sphere, so all four limits must agree.
    calcspherescissor(vec(3, -2, -6), 2, x1, y1, x2, y2);
    reflecting = true;
    reflectz = 10;
    calcspherescissor(vec(3, -2, 26), 2, rx1, ry1, rx2, ry2);
    reflecting = false;
    reflectz = 1e16f;
    EXPECT_FLOAT_EQ(x1, rx1); EXPECT_FLOAT_EQ(y1, ry1); EXPECT_FLOAT_EQ(x2, rx2); EXPECT_FLOAT_EQ(y2, ry2);
    mvmatrix.identity();
}

// ---- combiners -------------------------------------------------------------

static GLint texenv(GLenum name) { GLint v = 0; glGetTexEnviv(GL_TEXTURE_ENV, name, &v); return v; }

TEST(Combiners, FormulasReachTheTextureEnvironment)
{
    REQUIRE_GL();
    ASSERT_EQ(RENDERPATH_FIXEDFUNCTION, renderpath);
    // texenv reads whichever unit is active, so unit 0 has to be selected before any of the
    // checks.
    glActiveTexture_(GL_TEXTURE0_ARB);
    // The src and op arrays hold the three RGB argument slots in order, each with the operand that
    // says how the source is read. The two scales are what GL should report after the row.
    struct Case { const char *rgb, *alpha; GLint combine, src[3], op[3], scale, alphascale; };
    // The rows depend on their order. A formula without a scale or with only two operands leaves
    // the rest as it was: the last row still shows the scale 4 of the row before, and the third
    // slot keeps the primary alpha from the first row. '~' selects the one-minus operand and "$1"
    // the texture of unit 1.
    const Case cases[] = {
        { "T , C @ Ca", NULL, GL_INTERPOLATE_ARB, { GL_TEXTURE, GL_PRIMARY_COLOR_ARB, GL_PRIMARY_COLOR_ARB }, { GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA }, 1, 1 },
        { "C * T x 2", NULL, GL_MODULATE, { GL_PRIMARY_COLOR_ARB, GL_TEXTURE, GL_PRIMARY_COLOR_ARB }, { GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA }, 2, 1 },
        { "P * T x 4", "= Pa", GL_MODULATE, { GL_PREVIOUS_ARB, GL_TEXTURE, GL_PRIMARY_COLOR_ARB }, { GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA }, 4, 1 },
        { "K~ - $1", NULL, GL_SUBTRACT_ARB, { GL_CONSTANT_ARB, GL_TEXTURE1_ARB, GL_PRIMARY_COLOR_ARB }, { GL_ONE_MINUS_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA }, 4, 1 },
    };
    for(const Case &c : cases)
    {
        setuptmu(0, c.rgb, c.alpha);
        EXPECT_EQ(GL_COMBINE_ARB, texenv(GL_TEXTURE_ENV_MODE)) << c.rgb;
        EXPECT_EQ(c.combine, texenv(GL_COMBINE_RGB_ARB)) << c.rgb;
        const GLenum srcs[3] = { GL_SOURCE0_RGB_ARB, GL_SOURCE1_RGB_ARB, GL_SOURCE2_RGB_ARB }, ops[3] = { GL_OPERAND0_RGB_ARB, GL_OPERAND1_RGB_ARB, GL_OPERAND2_RGB_ARB };
        loopi(3) { EXPECT_EQ(c.src[i], texenv(srcs[i])) << c.rgb << " " << i; EXPECT_EQ(c.op[i], texenv(ops[i])) << c.rgb << " " << i; }
        EXPECT_EQ(c.scale, texenv(GL_RGB_SCALE_ARB)) << c.rgb;
        EXPECT_EQ(c.alphascale, texenv(GL_ALPHA_SCALE)) << c.rgb;
        if(c.alpha) { EXPECT_EQ(GL_REPLACE, texenv(GL_COMBINE_ALPHA_ARB)); EXPECT_EQ(GL_SRC_ALPHA, texenv(GL_OPERAND0_ALPHA_ARB)); }
        EXPECT_EQ(GL_NO_ERROR, glGetError()) << c.rgb;
    }

    // The RGB formula is missing here, which also brings the RGB scale back from the 4 left by the
    // table.
    setuptmu(0, NULL, "Ka * C~a");
    EXPECT_EQ(GL_MODULATE, texenv(GL_COMBINE_ALPHA_ARB));
    EXPECT_EQ(GL_CONSTANT_ARB, texenv(GL_SOURCE0_ALPHA_ARB));
    EXPECT_EQ(GL_PRIMARY_COLOR_ARB, texenv(GL_SOURCE1_ALPHA_ARB));
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, texenv(GL_OPERAND1_ALPHA_ARB));
    EXPECT_EQ(1, texenv(GL_RGB_SCALE_ARB)) << "a missing formula is the default with scale 1";

    if(hasTE3)
    {
        setuptmu(0, "TPC3");
        EXPECT_EQ(GL_MODULATE_ADD_ATI, texenv(GL_COMBINE_RGB_ARB));
    }

    EXPECT_EQ(GL_NO_ERROR, glGetError());

    // formulas that run past four operands, suffix nothing, end early, name a
    // missing unit or a scale the combiners lack stay in bounds and send nothing invalid
    const char *odd[] = { "a~TPCKT$", "x", "$", "TTTTTTTTTT*a~x", "T*P x9", "$9 * T x3" };
    for(const char *f : odd) setuptmu(0, f, NULL);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
    EXPECT_EQ(GL_TEXTURE, texenv(GL_SOURCE1_RGB_ARB)) << "$9 keeps the slot's previous source";
    // GL accepts only 1, 2 and 4 as combiner scales, so the x9 and x3 above must be dropped and
    // leave the earlier scale of 1 in place.
    EXPECT_EQ(1, texenv(GL_RGB_SCALE_ARB));

    scaletmu(0, 0, 2);
    EXPECT_EQ(2, texenv(GL_ALPHA_SCALE));
    colortmu(0, 0.5f, 0.25f, 1, 1);
    GLfloat col[4];
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, col);
    // Green is the channel checked because its value differs from the other three.
    EXPECT_FLOAT_EQ(0.25f, col[1]);
    resettmu(0);
    EXPECT_EQ(GL_MODULATE, texenv(GL_TEXTURE_ENV_MODE));
    EXPECT_EQ(1, texenv(GL_RGB_SCALE_ARB));
    EXPECT_EQ(1, texenv(GL_ALPHA_SCALE));
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

// State changed behind the cache's back shows whether a call reached GL.
TEST(Combiners, UnchangedStateIsNotSentUntilTheCacheIsCleared)
{
    REQUIRE_GL();
    ASSERT_EQ(RENDERPATH_FIXEDFUNCTION, renderpath);
    glActiveTexture_(GL_TEXTURE0_ARB);
    // Fills both GL and the cache with known values that the direct calls below then set at odds.
    setuptmu(0, "T * P", "= Ta");
    colortmu(0, 0.5f, 0.5f, 0.5f, 1);
    // Sent straight to GL, so the cache still believes the earlier formula and colour are in
    // place. Each value differs from the cached one, so any call that gets through becomes
    // visible.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_CONSTANT_ARB);
    const GLfloat grey[4] = { 0.25f, 0.25f, 0.25f, 0.25f };
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, grey);

    // Identical to the first request. The direct values must survive it, which shows that the
    // cache was consulted rather than GL.
    setuptmu(0, "T * P", "= Ta");
    colortmu(0, 0.5f, 0.5f, 0.5f, 1);
    GLfloat col[4];
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, col);
    EXPECT_EQ(GL_ADD, texenv(GL_COMBINE_RGB_ARB)) << "the same formula again sends nothing";
    EXPECT_EQ(GL_CONSTANT_ARB, texenv(GL_SOURCE0_ALPHA_ARB));
    EXPECT_FLOAT_EQ(0.25f, col[0]);

    // After this the cache no longer vouches for the state of GL, so the same request has to
    // overwrite all the direct values. Such a clear is needed whenever GL state is lost or changed
    // from outside.
    cleanuptmus();
    setuptmu(0, "T * P", "= Ta");
    colortmu(0, 0.5f, 0.5f, 0.5f, 1);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, col);
    EXPECT_EQ(GL_MODULATE, texenv(GL_COMBINE_RGB_ARB)) << "a cleared cache sends everything";
    EXPECT_EQ(GL_TEXTURE, texenv(GL_SOURCE0_ALPHA_ARB));
    EXPECT_FLOAT_EQ(0.5f, col[0]);

    if(hasTE4)
    {
        // This mode computes arg0 * arg1 + arg2 * arg3. The '1' in the fourth place is sent as
        // zero read through one-minus, so the result is T * C + P * 1.
        setuptmu(0, "TCP14");
        EXPECT_EQ(GL_COMBINE4_NV, texenv(GL_TEXTURE_ENV_MODE));
        EXPECT_EQ(GL_ADD, texenv(GL_COMBINE_RGB_ARB));
        EXPECT_EQ(GL_PREVIOUS_ARB, texenv(GL_SOURCE2_RGB_ARB));
        EXPECT_EQ(GL_ZERO, texenv(GL_SOURCE3_RGB_NV));
        EXPECT_EQ(GL_ONE_MINUS_SRC_COLOR, texenv(GL_OPERAND3_RGB_NV));
    }
    // Leaves unit 0 as plain modulate for whatever runs next, and checks that a reset gets there
    // after a call without formulas too.
    resettmu(0);
    setuptmu(0, NULL, NULL);
    resettmu(0);
    EXPECT_EQ(GL_MODULATE, texenv(GL_TEXTURE_ENV_MODE));
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}
