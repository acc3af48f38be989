// GL driver probe and render path choice, and shared GL state utilities.
#include "engine.h"
#include <SDL.h>
#include <time.h>

// settings of other subsystems that the probe adjusts per driver
extern int shadowmap, smoothshadowmappeel, batchlightmaps, ffdynlights, maxdynlights, glare;
extern int waterreflect, waterrefract, waterfallrefract, grass, depthfxprecision, fpdepthfx, depthfxsize, depthfxrect, depthfxfilter, blurdepthfx;
extern int matskel, vacubesize, filltjoints;

// A flag starts false and gl_checkextensions raises it after finding the extension name and, where
// the extension has entry points, after loading the whole group. A raised flag therefore means the
// matching function pointers can be called.
bool hasTE = false, hasTEX = false, hasTE3 = false, hasTE4 = false, hasD3 = false, hasMT = false, hasVBO = false,
     hasPBO = false, hasDRE = false, hasMDA = false, hasTF = false, hasNVFB = false, hasFBO = false, hasFBB = false,
     hasOQ = false, hasVP = false, hasFP = false, hasGLSL = false, hasVP2 = false, hasVP3 = false, hasPP = false,
     hasUBO = false, hasBUE = false, hasTR = false, hasDS = false, hasBE = false, hasBC = false, hasFC = false,
     hasCM = false, hasNP2 = false, hasTC = false, hasAF = false, hasGM = false, hasDT = false, hasSGIDT = false,
     hasSH = false, hasSGISH = false, hasNVPCF = false, hasRN = false;

// The minimum of 1 lies above the maximum of 0, so no value is in range for a script to set. The
// probe and gl_init assign these variables directly.
VAR(renderpath, 1, 0, 0);
VAR(avoidshaders, 1, 0, 0);
VAR(minimizetcusage, 1, 0, 0);
VAR(emulatefog, 1, 0, 0);
// the fixed-function fog runs on signed eye z with a negated range (setfogrange)
static bool signedfog = false;
VAR(usevp2, 1, 0, 0);
VAR(usevp3, 1, 0, 0);
VAR(usetexrect, 1, 0, 0);
VAR(hasglsl, 1, 0, 0);
VAR(useubo, 1, 0, 0);
VAR(usebue, 1, 0, 0);
VARP(ati_skybox_bug, 0, 0, 1);
VAR(ati_oq_bug, 0, 0, 1);
VAR(ati_minmax_bug, 0, 0, 1);
VAR(ati_dph_bug, 0, 0, 1);
VAR(ati_teximage_bug, 0, 0, 1);
VAR(ati_line_bug, 0, 0, 1);
VAR(ati_cubemap_bug, 0, 0, 1);
VAR(ati_ubo_bug, 0, 0, 1);
VAR(nvidia_scissor_bug, 0, 0, 1);
VAR(apple_glsldepth_bug, 0, 0, 1);
VAR(apple_ff_bug, 0, 0, 1);
VAR(apple_vp_bug, 0, 0, 1);
VAR(sdl_backingstore_bug, -1, 0, 1);
VAR(intel_quadric_bug, 0, 0, 1);
VAR(mesa_program_bug, 0, 0, 1);
VAR(rtscissor, 0, 1, 1);
VAR(blurtile, 0, 1, 1);
VAR(rtsharefb, 0, 1, 1);
VAR(dbgexts, 0, 0, 1);

// Applied to the whole list, this defines one global pointer per entry point, null until loadgroup
// fills it.
#define GLEXT_DEFINE(type, var, name) type var = NULL;
GLEXT_ALL(GLEXT_DEFINE)
#undef GLEXT_DEFINE

static const char * const renderpathnames[] = { "fixed-function", "assembly shader", "GLSL shader", "assembly/GLSL shader" };

// The extension string as the probe saw it; a driver may return null, which counts as empty.
static char *glexts = NULL;

// Some platforms return a non-null address even for functions the driver does not support, so a
// pointer alone proves nothing. The probe tests the extension name first and asks for the address
// second.
void *getprocaddress(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}

// Answers false for any name until gl_checkextensions has stored the extension string, so code
// that asks, such as gl_init, has to run after the probe.
bool hasext(const char *ext)
{
    return glexts && strstr(glexts, ext) != NULL;
}

ICOMMAND(glext, "s", (char *ext), intret(hasext(ext) ? 1 : 0));

// ptr is the address of a global function pointer, so loadgroup can fill or clear the global
// through the table.
struct glentry { void **ptr; const char *name; };

// All entry points of a group or none: one null pointer makes the extension count as missing.
static bool loadgroup(const glentry *entries, int n)
{
    // The whole group is fetched before anything is tested, so the failure branch below deals with
    // a table in which each slot has been written.
    loopi(n) *entries[i].ptr = getprocaddress(entries[i].name);
    loopi(n) if(!*entries[i].ptr)
    {
        conoutf(CONMSG_WARN, "WARNING: %s is advertised but missing; ignoring its extension", entries[i].name);
        // Clearing the pointers that did load keeps a half-loaded group from looking usable to
        // code that tests a single pointer.
        loopj(n) *entries[j].ptr = NULL;
        return false;
    }
    return true;
}

#define GLEXT_ENTRY(type, var, name) { (void **)&var, name },
// The captureless lambda makes the load an expression, so it can stand behind && in the probe:
// when hasext fails, nothing of the group is fetched. Its table is static and built once for each
// place of use.
#define LOADGROUP(group) ([]() { static const glentry entries[] = { group(GLEXT_ENTRY) }; return loadgroup(entries, ARRAY_LEN(entries)); }())

static void report(const char *ext)
{
    if(dbgexts) conoutf(CONMSG_INIT, "Using %s extension.", ext);
}

// glGetString returns null on an error, for instance without a current context. The empty string
// lets the vendor tests pass the result to strstr and newstring without a check of their own.
static const char *glstring(GLenum name)
{
    const char *s = (const char *)glGetString(name);
    return s ? s : "";
}

// The first run of decimal digits anywhere in s, or -1 when there is none.
static int firstnumber(const char *s)
{
    while(*s && (*s < '0' || *s > '9')) s++;
    if(!*s) return -1;
    // Digits after the first run do not count: "GeForce 6600/PCI/SSE2" gives 6600, because the
    // loop stops at the slash.
    int n = 0;
    for(; *s >= '0' && *s <= '9'; s++) n = min(n * 10 + (*s - '0'), 1000000000);
    return n;
}

// Needs a current GL context and has to run before gl_init, which reads the flags and the
// extension string stored here. Besides raising flags it overwrites settings of other subsystems,
// and later blocks rely on what earlier ones decided. Returns the largest texture size, which also
// goes to hwtexsize.
int gl_checkextensions()
{
    const char *vendor = glstring(GL_VENDOR), *exts = glstring(GL_EXTENSIONS),
               *renderer = glstring(GL_RENDERER), *version = glstring(GL_VERSION);
    DELETEA(glexts);
    // The driver owns the string that glGetString returned, so hasext works on a copy. A copy from
    // an earlier probe is freed first.
    glexts = newstring(exts);
    conoutf(CONMSG_INIT, "Renderer: %s (%s)", renderer, vendor);
    conoutf(CONMSG_INIT, "Driver: %s", version);

    if(hasext("GL_EXT_texture_env_combine") || hasext("GL_ARB_texture_env_combine"))
    {
        hasTE = true;
        // The variants are looked for only inside this branch, so hasTEX, hasTE3, hasTE4 and hasD3
        // each imply hasTE.
        if(hasext("GL_ARB_texture_env_crossbar")) hasTEX = true;
        if(hasext("GL_ATI_texture_env_combine3")) hasTE3 = true;
        if(hasext("GL_NV_texture_env_combine4")) hasTE4 = true;
        if(hasext("GL_EXT_texture_env_dot3") || hasext("GL_ARB_texture_env_dot3")) hasD3 = true;
        report("GL_ARB_texture_env_combine");
    }
    else conoutf(CONMSG_WARN, "WARNING: No texture_env_combine extension! (your video card is WAY too old)");

    if(hasext("GL_ARB_multitexture") && LOADGROUP(GLEXT_MT))
    {
        hasMT = true;
        report("GL_ARB_multitexture");
    }
    else conoutf(CONMSG_WARN, "WARNING: No multitexture extension!");

    bool vbo = hasext("GL_ARB_vertex_buffer_object"), pbo = hasext("GL_ARB_pixel_buffer_object");
    // Vertex and pixel buffers use the same entry points, so one load serves both extensions, and
    // a failed load turns both off.
    if((vbo || pbo) && !LOADGROUP(GLEXT_VBO)) vbo = pbo = false;
    if(vbo) { hasVBO = true; report("GL_ARB_vertex_buffer_object"); }
    else conoutf(CONMSG_WARN, "WARNING: No vertex_buffer_object extension! (geometry heavy maps will be SLOW)");
    if(pbo) { hasPBO = true; report("GL_ARB_pixel_buffer_object"); }

    if(hasext("GL_EXT_draw_range_elements") && LOADGROUP(GLEXT_DRE)) { hasDRE = true; report("GL_EXT_draw_range_elements"); }
    if(hasext("GL_EXT_multi_draw_arrays") && LOADGROUP(GLEXT_MDA)) { hasMDA = true; report("GL_EXT_multi_draw_arrays"); }

    if(hasext("GL_ARB_texture_float") || hasext("GL_ATI_texture_float"))
    {
        hasTF = true;
        report("GL_ARB_texture_float");
        // Float textures switch shadow maps on here, but the test for depth textures and shadow
        // comparison further down can still switch them off. That test has to stay after this one.
        shadowmap = 1;
        smoothshadowmappeel = 1;
    }
    if(hasext("GL_NV_float_buffer")) { hasNVFB = true; report("GL_NV_float_buffer"); }

    if(hasext("GL_EXT_framebuffer_object") && LOADGROUP(GLEXT_FBO))
    {
        hasFBO = true;
        report("GL_EXT_framebuffer_object");
        // Blitting is considered only once framebuffer objects work, so hasFBB implies hasFBO.
        if(hasext("GL_EXT_framebuffer_blit") && LOADGROUP(GLEXT_FBB)) { hasFBB = true; report("GL_EXT_framebuffer_blit"); }
    }
    else conoutf(CONMSG_WARN, "WARNING: No framebuffer object support. (reflective water may be slow)");

    // Loading goes in two steps: the first group supplies the query for the counter width, and the
    // rest is loaded only if that width is not zero.
    if(hasext("GL_ARB_occlusion_query") && LOADGROUP(GLEXT_OQWIDTH))
    {
        GLint bits = 0;
        glGetQueryiv_(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
        // A driver may advertise occlusion queries with a counter of 0 bits, which can count
        // nothing. bits starts at 0, so a query that writes no answer is treated the same way.
        if(bits && LOADGROUP(GLEXT_OQ))
        {
            hasOQ = true;
            report("GL_ARB_occlusion_query");
            if(ati_oq_bug) conoutf(CONMSG_WARN, "WARNING: Using ATI occlusion query bug workaround. (use \"/ati_oq_bug 0\" to disable if unnecessary)");
        }
    }
    // Tests the flag and not the extension name, so it also covers a zero-width counter and a
    // failed load.
    if(!hasOQ)
    {
        conoutf(CONMSG_WARN, "WARNING: No occlusion query support! (large maps may be SLOW)");
        vacubesize = 64;
        waterreflect = 0;
    }

    bool lowend = false;
    // The first matching vendor wins. strstr respects case, so the "ati" in "NVIDIA Corporation"
    // does not match "ATI".
    if(strstr(vendor, "ATI"))
    {
        reservedynlighttc = 2;
        reserveshadowmaptc = 3;
        minimizetcusage = 1;
        emulatefog = 1;
        if(hasTF) depthfxprecision = 1;
    }
    else if(strstr(vendor, "NVIDIA"))
    {
        reservevpparams = 10;
        rtsharefb = 0;
        if(!hasext("GL_EXT_gpu_shader4")) filltjoints = 0;
        if(hasFBO && !hasTF) nvidia_scissor_bug = 1;
        if(hasTF)
        {
            int model = firstnumber(renderer);
            // Float depth effects stay at their setting only for a GeForce numbered 6000 to 6599.
            // A GeForce 6200 is left alone, while a GeForce 6600, a GeForce with a lower number
            // and any other renderer name of this vendor get fpdepthfx.
            if(!strstr(renderer, "GeForce") || model < 6000 || model > 6599) fpdepthfx = 1;
        }
    }
    else if(strstr(vendor, "Intel"))
    {
        avoidshaders = 1;
        intel_quadric_bug = 1;
        lowend = true;
    }
    else if(strstr(vendor, "Tungsten") || strstr(vendor, "Mesa") || strstr(vendor, "DRI") || strstr(vendor, "Microsoft") || strstr(vendor, "S3 Graphics"))
    {
        avoidshaders = 1;
        lowend = true;
    }
    // Shared by the Intel branch and the software and open-source driver branch: smaller textures,
    // no batching of lightmaps and no fixed-function dynamic lights.
    if(lowend)
    {
        maxtexsize = 256;
        reservevpparams = 20;
        batchlightmaps = 0;
        ffdynlights = 0;
        if(!hasOQ) waterrefract = 0;
    }

    // Assembly programs and GLSL both need the generic vertex attribute entry points. This
    // remembers that they are loaded, so the GLSL test below loads them itself only when the
    // assembly branch did not succeed.
    bool vattribs = false;
    if(hasext("GL_ARB_vertex_program") && hasext("GL_ARB_fragment_program") && LOADGROUP(GLEXT_VP) && LOADGROUP(GLEXT_VATTRIB))
    {
        hasVP = hasFP = vattribs = true;
        if(strstr(vendor, "ATI")) ati_line_bug = ati_dph_bug = 1;
        else if(strstr(vendor, "Tungsten")) mesa_program_bug = 1;
    }

    if(hasext("GL_ARB_shading_language_100") && hasext("GL_ARB_shader_objects") && hasext("GL_ARB_vertex_shader") && hasext("GL_ARB_fragment_shader") &&
       LOADGROUP(GLEXT_GLSL) && (vattribs || LOADGROUP(GLEXT_VATTRIB)))
    {
        // The extension names and entry points are not enough: hasGLSL is raised only if this
        // further check also passes. It runs after the load, when the GLSL pointers are already
        // filled.
        if(checkglslsupport())
        {
            hasGLSL = true;
            hasglsl = 1;
            if(apple_glsldepth_bug) conoutf(CONMSG_WARN, "WARNING: Using Apple GLSL depth bug workaround. (use \"/apple_glsldepth_bug 0\" to disable if unnecessary");
        }
    }

    // gl_init repeats this expression to choose the path, so the two have to change together.
    bool shadercapable = (hasVP && hasFP) || hasGLSL;
    // avoidshaders was settled by the vendor tests above, which is why this cannot move before
    // them.
    if(shadercapable && !avoidshaders) matskel = 0;

    if(hasext("GL_NV_vertex_program2_option")) { usevp2 = 1; hasVP2 = true; }
    if(hasext("GL_NV_vertex_program3")) { usevp3 = 1; hasVP3 = true; }

    if(hasext("GL_EXT_gpu_program_parameters") && LOADGROUP(GLEXT_PP)) { hasPP = true; report("GL_EXT_gpu_program_parameters"); }

    if(hasext("GL_ARB_uniform_buffer_object") && LOADGROUP(GLEXT_UBO))
    {
        useubo = 1;
        hasUBO = true;
        if(strstr(vendor, "ATI")) ati_ubo_bug = 1;
        report("GL_ARB_uniform_buffer_object");
    }
    else if(hasext("GL_EXT_bindable_uniform") && LOADGROUP(GLEXT_BUE))
    {
        usebue = 1;
        hasBUE = true;
        if(strstr(vendor, "ATI")) ati_ubo_bug = 1;
        report("GL_EXT_bindable_uniform");
    }

    if(hasext("GL_EXT_texture_rectangle") || hasext("GL_ARB_texture_rectangle"))
    {
        usetexrect = 1;
        hasTR = true;
        report("GL_ARB_texture_rectangle");
    }
    else if(hasMT && shadercapable) conoutf(CONMSG_WARN, "WARNING: No texture rectangle support. (no full screen shaders)");

    if(hasext("GL_EXT_packed_depth_stencil") || hasext("GL_NV_packed_depth_stencil")) { hasDS = true; report("GL_EXT_packed_depth_stencil"); }

    if(hasext("GL_EXT_blend_minmax") && LOADGROUP(GLEXT_BE))
    {
        hasBE = true;
        if(strstr(vendor, "ATI")) ati_minmax_bug = 1;
        report("GL_EXT_blend_minmax");
    }
    if(hasext("GL_EXT_blend_color") && LOADGROUP(GLEXT_BC)) { hasBC = true; report("GL_EXT_blend_color"); }
    if(hasext("GL_EXT_fog_coord") && LOADGROUP(GLEXT_FC)) { hasFC = true; report("GL_EXT_fog_coord"); }

    if(hasext("GL_ARB_texture_cube_map"))
    {
        GLint val = 0;
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB, &val);
        hwcubetexsize = val;
        hasCM = true;
        if(strstr(vendor, "ATI")) ati_cubemap_bug = 1;
        report("GL_ARB_texture_cube_map");
    }
    else conoutf(CONMSG_WARN, "WARNING: No cube map texture support. (no reflective glass)");

    // The lack of this extension is worth a warning only if usenp2 asked for such textures.
    if(hasext("GL_ARB_texture_non_power_of_two")) { hasNP2 = true; report("GL_ARB_texture_non_power_of_two"); }
    else if(usenp2) conoutf(CONMSG_WARN, "WARNING: Non-power-of-two textures not supported!");

    // The ARB extension brings the entry points and the S3TC one the formats, so hasTC needs both
    // names as well as the load.
    if(hasext("GL_ARB_texture_compression") && hasext("GL_EXT_texture_compression_s3tc") && LOADGROUP(GLEXT_TC))
    {
        hasTC = true;
        report("GL_EXT_texture_compression_s3tc");
    }

    if(hasext("GL_EXT_texture_filter_anisotropic"))
    {
        GLint val = 0;
        glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &val);
        hwmaxaniso = val;
        hasAF = true;
        report("GL_EXT_texture_filter_anisotropic");
    }
    if(hasext("GL_SGIS_generate_mipmap")) { hasGM = true; report("GL_SGIS_generate_mipmap"); }

    // hasSGIDT is raised for either variant and hasDT for the ARB one alone. Code that can live
    // with either tests hasSGIDT.
    if(hasext("GL_ARB_depth_texture")) { hasDT = hasSGIDT = true; report("GL_ARB_depth_texture"); }
    else if(hasext("GL_SGIX_depth_texture")) { hasSGIDT = true; report("GL_SGIX_depth_texture"); }

    if(hasext("GL_ARB_shadow"))
    {
        // The same pattern as for depth textures: hasSGISH covers both variants, hasSH means the
        // ARB extension.
        hasSH = hasSGISH = true;
        if(strstr(vendor, "NVIDIA") || strstr(renderer, "Radeon HD")) hasNVPCF = true;
        report("GL_ARB_shadow");
    }
    else if(hasext("GL_SGIX_shadow")) { hasSGISH = true; report("GL_SGIX_shadow"); }

    if(hasext("GL_EXT_rescale_normal")) { hasRN = true; report("GL_EXT_rescale_normal"); }

    // Overrides the value set for float textures above: shadow maps go off when the driver offers
    // neither depth textures nor shadow comparison.
    if(!hasSGIDT && !hasSGISH) shadowmap = 0;

    // Raises the defaults for capable hardware. It depends on avoidshaders, hasOQ and hasTR, so it
    // has to follow the blocks that set them.
    if(hasext("GL_EXT_gpu_shader4") && !avoidshaders)
    {
        grass = 1;
        if(hasOQ)
        {
            waterfallrefract = 1;
            glare = 1;
            maxdynlights = 5;
            if(hasTR)
            {
                depthfxsize = 10;
                depthfxrect = 1;
                depthfxfilter = 0;
                blurdepthfx = 0;
            }
        }
    }

    GLint texsize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texsize);
    hwtexsize = texsize;
    return texsize;
}

// Sets the GL state that the rest of the file treats as its resting state (depth test, culling and
// fog off, clockwise front faces) and picks the render path. The flags from gl_checkextensions
// must already be there.
void gl_init(int w, int h, int colourbits, int depthbits, int samples)
{
    (void)colourbits; (void)depthbits; (void)samples;
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);

    glDisable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    static const GLfloat fogcolor[4] = { 0, 0, 0, 0 };
    glFogfv(GL_FOG_COLOR, fogcolor);

    glEnable(GL_LINE_SMOOTH);
    // GL's own default is counter-clockwise. Passes that mirror the view switch to GL_CCW and have
    // to come back to this value when they end.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);

    bool shadercapable = (hasVP && hasFP) || hasGLSL;
    // useshaders has three cases: 0 forces fixed function, a negative value leaves the choice to
    // avoidshaders, and a positive value asks for shaders even where the probe advises against
    // them.
    if(!useshaders || (useshaders < 0 && avoidshaders))
    {
        renderpath = RENDERPATH_FIXEDFUNCTION;
        if(!hasMT || !shadercapable) conoutf(CONMSG_WARN, "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)");
        else if(useshaders < 0 && !hasTF) conoutf(CONMSG_WARN, "WARNING: Disabling shaders for extra performance. (use \"/shaders 1\" to enable shaders if desired)");
    }
    else if(hasMT && shadercapable)
    {
        // Without GLSL, being shader capable can only mean that both assembly program types exist.
        // With both languages the mixed path is taken, unless forceglsl is positive.
        if(!hasGLSL) renderpath = RENDERPATH_ASSEMBLY;
        else if(hasVP && hasFP && forceglsl <= 0) renderpath = RENDERPATH_ASSEMBLYGLSL;
        else renderpath = RENDERPATH_GLSL;
    }
    else
    {
        renderpath = RENDERPATH_FIXEDFUNCTION;
        conoutf(CONMSG_WARN, "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)");
    }
    // renderpath indexes the name table directly, so the order of renderpathnames has to follow
    // the RENDERPATH_ values.
    conoutf(CONMSG_INIT, "Rendering using the OpenGL %s path.", renderpathnames[renderpath]);

    // Has to come after the path choice. Signed distance is used on the fixed-function path alone,
    // and setfogrange and getfogrange read this flag to decide whether the range is negated.
    signedfog = renderpath == RENDERPATH_FIXEDFUNCTION && hasext("GL_NV_fog_distance");
    if(hasext("GL_NV_fog_distance")) glFogi(GL_FOG_DISTANCE_MODE_NV, signedfog ? GL_EYE_PLANE : GL_EYE_PLANE_ABSOLUTE_NV);

    inittmus();
    setuptexcompress();
}

// Deletes the textures this file created, so the GL context that owns them must still be current.
// Both are recreated on demand, by addmotionblur and drawminimap.
void cleanupgl()
{
    nowater = nolights = nomasks = 0;
    cleanupmotionblur();
    clearminimap();
}

// ---- scissor and polygon offset ----------------------------------------

FVAR(polygonoffsetfactor, -1e4f, -3.0f, 1e4f);
FVAR(polygonoffsetunits, -1e4f, -3.0f, 1e4f);
// Distance in world units by which offset surfaces are drawn nearer. At 0 the two polygon offset
// values above apply instead.
FVAR(depthoffset, -1e4f, 0.01f, 1e4f);

// 0 means no scissor of ours, 1 that pushscissor enabled the test, 2 that it narrowed a box
// already in force, kept in oldscissor. There is one saved box, so push and pop pairs do not nest.
static int scissoring = 0;
static GLint oldscissor[4];

// Takes a box in normalized device coordinates, -1 to 1. False means that no scissor was set,
// either because the box covers the whole viewport or because nothing of it is left; popscissor
// then does nothing.
bool pushscissor(float sx1, float sy1, float sx2, float sy2)
{
    scissoring = 0;
    if(sx1 <= -1 && sy1 <= -1 && sx2 >= 1 && sy2 >= 1) return false;

    // Maps -1..1 to 0..1 and cuts off what lies outside the view. A box wholly to the right, say
    // 1.5 to 2, becomes 1 to 1 and is rejected below as empty.
    sx1 = clamp((sx1 + 1) / 2, 0.0f, 1.0f);
    sy1 = clamp((sy1 + 1) / 2, 0.0f, 1.0f);
    sx2 = clamp((sx2 + 1) / 2, 0.0f, 1.0f);
    sy2 = clamp((sy2 + 1) / 2, 0.0f, 1.0f);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Rounding goes outwards so that partly covered pixels stay inside: 0.25 of a 1366 pixel wide
    // viewport is 341.5, which gives 341 as a left edge and 342 as a right edge.
    int x1 = int(floor(sx1 * viewport[2])), y1 = int(floor(sy1 * viewport[3])),
        x2 = int(ceil(sx2 * viewport[2])), y2 = int(ceil(sy2 * viewport[3]));
    if(x2 <= x1 || y2 <= y1) return false;
    // glScissor counts from the window's corner and not the viewport's, so the origin is added for
    // viewports that do not start at 0.
    x1 += viewport[0]; x2 += viewport[0];
    y1 += viewport[1]; y2 += viewport[1];

    if(glIsEnabled(GL_SCISSOR_TEST))
    {
        glGetIntegerv(GL_SCISSOR_BOX, oldscissor);
        // Intersects with the box in force, so a nested area can only shrink. scissoring is set
        // after the emptiness test, which keeps a rejected push from being undone later.
        x1 = max(x1, int(oldscissor[0]));
        y1 = max(y1, int(oldscissor[1]));
        x2 = min(x2, int(oldscissor[0] + oldscissor[2]));
        y2 = min(y2, int(oldscissor[1] + oldscissor[3]));
        if(x2 <= x1 || y2 <= y1) return false;
        scissoring = 2;
    }
    else scissoring = 1;

    glScissor(x1, y1, x2 - x1, y2 - y1);
    if(scissoring <= 1) glEnable(GL_SCISSOR_TEST);
    return true;
}

void popscissor()
{
    // A narrowed box is put back and the test stays enabled, since someone else enabled it;
    // otherwise the test is switched off.
    if(scissoring > 1) glScissor(oldscissor[0], oldscissor[1], oldscissor[2], oldscissor[3]);
    else if(scissoring) glDisable(GL_SCISSOR_TEST);
    scissoring = 0;
}

// a water pass with a clip plane has its own projection, loaded without a push
static inline bool waterclipping() { return reflectz < 1e15f && reflectclip; }

static void loadprojection(const glmatrixf &m)
{
    glLoadMatrixf(m.v);
    if(fogging)
    {
        // During the water fog pass the modelview is fogmatrix instead of the camera's matrix. The
        // projection makes up for it: P * mv * fog⁻¹ times fog is P * mv, so vertices land in the
        // same place while their eye z means height.
        glMultMatrixf(mvmatrix.v);
        glMultMatrixf(invfogmatrix.v);
    }
}

// With depthoffset set, the projection's depth is shifted instead of using GL
// polygon offset, whose strength differs between drivers.
void enablepolygonoffset(GLenum mode)
{
    if(!depthoffset)
    {
        glPolygonOffset(polygonoffsetfactor, polygonoffsetunits);
        glEnable(mode);
        return;
    }
    // Under a water clip plane the loaded projection is known to be clipmatrix, so it is replaced
    // here and loaded again afterwards. In the other case the current one is kept on the matrix
    // stack.
    bool clipped = waterclipping();
    glmatrixf offsetmatrix = clipped ? clipmatrix : projmatrix;
    // Element 10 of a perspective matrix is about -1, so an offset of 0.01 lowers clip z by about
    // 0.01. That equals a vertex 0.01 units nearer in depth, while x, y and w are untouched and
    // the surface does not shift on screen.
    offsetmatrix[14] += depthoffset * projmatrix[10];
    glMatrixMode(GL_PROJECTION);
    if(!clipped) glPushMatrix();
    loadprojection(offsetmatrix);
    glMatrixMode(GL_MODELVIEW);
}

// Undoes enablepolygonoffset and makes the same choices again, so depthoffset, reflectclip and the
// water pass must not change between the two calls.
void disablepolygonoffset(GLenum mode)
{
    if(!depthoffset)
    {
        glDisable(mode);
        return;
    }
    glMatrixMode(GL_PROJECTION);
    if(waterclipping()) loadprojection(clipmatrix);
    else glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// The bounds on one screen axis come from the two planes through the eye that
// touch the sphere: c and z are the centre's eye coordinates on that axis and
// in depth, d = c² + z² - r².
static void tangentbounds(float c, float z, float d, float r, float scale, float &low, float &high)
{
    // The eye lies inside the sphere as seen along this axis, so no tangent exists and the
    // caller's full-screen bounds stay.
    if(d <= 0) return;
    float k = c / z, l = k * k + 1, q = sqrtf(d) / r;
    loopi(2)
    {
        // n is the slope of a tangent line, offset per unit of depth, and p the depth of the point
        // it touches. For c = 0, z = -5, r = 3: d = 16, k = 0 and q = 4/3, so n is -0.75 and then
        // 0.75, and p is 16 / 5 = 3.2.
        float n = l / (i ? k + q : k - q) - k, p = d / (c * n - z);
        // A touching point behind the eye says nothing about the screen. The negated test also
        // skips a NaN, which arises when z is 0.
        if(!(p > 0)) continue;
        // The touching point sits at n * p on the axis. Left of the centre it gives the low bound,
        // right of it the high one; in the example -2.4 is below 0, so low becomes -0.75 * scale.
        if(c > n * p) low = n * scale;
        else if(c < n * p) high = n * scale;
    }
}

// Gives the screen box around a sphere in the -1..1 range that pushscissor takes. Requires
// mvmatrix, fovy and aspect of the current view.
bool calcspherescissor(const vec &centre, float size, float &sx1, float &sy1, float &sx2, float &sy2)
{
    vec worldpos(centre);
    // A reflection pass mirrors the world through the GL modelview, and mvmatrix does not include
    // that. The centre is mirrored by hand: with the water at 100, a height of 130 becomes 70.
    if(reflecting) worldpos.z = 2 * reflectz - worldpos.z;
    vec e;
    mvmatrix.transform(worldpos, e);
    // Eye space looks down negative z, so a positive value is behind the camera. The box returned
    // for this case is inverted, low 1 and high -1, and counts as empty.
    if(e.z > 2 * size)
    {
        sx1 = sy1 = 1;
        sx2 = sy2 = -1;
        return false;
    }
    // For a vertical field of view of 90 degrees focaldist is 1, so slopes are screen positions as
    // they stand; horizontally they are also divided by the aspect.
    float focaldist = 1.0f / tanf(fovy * 0.5f * RAD), zz = e.z * e.z - size * size;
    // Starts with the whole screen, and tangentbounds tightens just the sides for which it finds a
    // tangent.
    sx1 = sy1 = -1;
    sx2 = sy2 = 1;
    tangentbounds(e.x, e.z, e.x * e.x + zz, size, focaldist / aspect, sx1, sx2);
    tangentbounds(e.y, e.z, e.y * e.y + zz, size, focaldist, sy1, sy2);
    return true;
}

// ---- render-pass flags ---------------------------------------------------

bool glaring = false, shadowmapping = false, renderedgame = false, envmapping = false, minimapping = false;

// ---- camera, projection and fog ------------------------------------------

physent *camera1 = NULL;
bool detachedcamera = false;
// curfov is horizontal and fovy vertical; gl_drawframe derives the second from the first and the
// window shape each frame.
float curfov = 100, curavatarfov = 65, fovy = 90, aspect = 1;
int farplane = 0;
static int zoommillis = 0;
vec camdir(0, 1, 0), camright(1, 0, 0), camup(0, 0, 1), worldpos(0, 0, 0);

// world axes (z up) to GL eye axes
const glmatrixf viewmatrix = {{ -1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1 }};
// The other matrices are initialised as copies of mvmatrix, so it has to stay first in this
// declaration.
glmatrixf mvmatrix = {{ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }},
          projmatrix = mvmatrix, mvpmatrix = mvmatrix, invmvmatrix = mvmatrix, invmvpmatrix = mvmatrix,
          envmatrix = mvmatrix, fogmatrix = mvmatrix, invfogmatrix = mvmatrix, clipmatrix = mvmatrix;

// The unpacked form of fogcolour; these bytes are its default 0x8099B3, so the two agree before
// the variable is first set.
bvec fogcolor(0x80, 0x99, 0xB3);

VARP(fov, 10, 100, 150);
VARP(zoomfov, 10, 35, 60);
VAR(avatarfov, 10, 65, 150);
VAR(avatarzoomfov, 10, 25, 60);
FVAR(avatardepth, 0, 0.5f, 1);
VARP(zoominvel, 0, 250, 5000);
VARP(zoomoutvel, 0, 100, 5000);
// 1 zooms in, -1 zooms out and 0 is no zoom. A nonzero value stamps the time from which
// computezoom measures its progress.
VARF(zoom, -1, 0, 1, if(zoom) zoommillis = totalmillis);
FVARP(sensitivity, 1e-3f, 3, 1000);
FVARP(sensitivityscale, 1e-3f, 1, 1000);
FVARP(mouseaccel, 0, 0, 1000);
FVARP(zoomsens, 1e-3f, 1, 1000);
FVARP(zoomaccel, 0, 0, 1000);
VARP(zoomautosens, 0, 1, 1);
VARP(invmouse, 0, 0, 1);
VAR(thirdperson, 0, 0, 2);
FVAR(thirdpersondistance, 0, 20, 1000);
FVAR(nearplane, 1e-3f, 0.54f, 1000);
VARR(fog, 16, 4000, 1000024);
HVARFR(fogcolour, 0, 0x8099B3, 0xFFFFFF,
{
    fogcolor = bvec((fogcolour >> 16) & 0xFF, (fogcolour >> 8) & 0xFF, fogcolour & 0xFF);
});

ICOMMAND(getcampos, "", (),
{
    vec o = camera1 ? camera1->pos : vec(0, 0, 0);
    fixedstring pos;
    formatstring(pos, "%s %s %s", floatstr(o.x), floatstr(o.y), floatstr(o.z));
    result(pos);
});

// Ends a zoom at once without the outward animation: the next computezoom sees 0 and loads the
// plain fields of view.
void disablezoom()
{
    zoom = 0;
    zoommillis = totalmillis;
}

void computezoom()
{
    if(!zoom) { curfov = fov; curavatarfov = avatarfov; return; }
    // A request to zoom out while the view is already at full width has nothing to animate.
    if(zoom < 0 && curfov >= fov)
    {
        zoom = 0;
        curfov = fov;
        curavatarfov = avatarfov;
        return;
    }
    bool in = zoom > 0;
    float oldfov = in ? fov : zoomfov, newfov = in ? zoomfov : fov,
          oldavatar = in ? avatarfov : avatarzoomfov, newavatar = in ? avatarzoomfov : avatarfov;
    int vel = in ? zoominvel : zoomoutvel;
    if(vel)
    {
        // t is the share of the transition still to go. Zooming in over 250 ms from 100 to 35,
        // after 100 ms t is 0.6 and the field of view 100 * 0.6 + 35 * 0.4 = 74.
        float t = float(vel - (totalmillis - zoommillis)) / vel;
        if(t > 0)
        {
            curfov = oldfov * t + newfov * (1 - t);
            curavatarfov = oldavatar * t + newavatar * (1 - t);
            return;
        }
    }
    else if(fabs(newfov - curfov) >= 1)
    {
        curfov = newfov;
        curavatarfov = newavatar;
    }
    // A finished zoom out turns from -1 to 0, and the next call then loads fov and avatarfov
    // exactly. A finished zoom in stays at 1.
    zoom = max(zoom, 0);
}

// Pitch is limited to straight up and down, while yaw wraps into 0 up to but not including 360:
// -30 becomes 330.
static void clampcamera(physent *d)
{
    d->pitch = clamp(d->pitch, -90.0f, 90.0f);
    while(d->yaw < 0.0f) d->yaw += 360.0f;
    while(d->yaw >= 360.0f) d->yaw -= 360.0f;
}

void fixcamerarange() { if(camera1) clampcamera(camera1); }

void mousemove(int dx, int dy)
{
    if(!camera1) return;
    float s = sensitivity, a = mouseaccel;
    if(zoom)
    {
        // Keeps the speed across the screen similar while zoomed: with 35 against 100 degrees the
        // same hand movement turns the view 0.35 times as far.
        if(zoomautosens) { s *= float(zoomfov) / fov; a *= float(zoomfov) / fov; }
        else { s = zoomsens; a = zoomaccel; }
    }
    // Acceleration adds mouse speed in counts per millisecond. Moving 3 and 4 counts in 10 ms is 5
    // / 10, so 0.5 * a is added. The curtime test prevents a division by zero.
    if(a && curtime && (dx || dy)) s += sqrtf(float(dx * dx + dy * dy)) * a / curtime;
    s /= 33.0f * sensitivityscale;
    camera1->yaw += dx * s;
    camera1->pitch -= dy * s * (invmouse ? -1 : 1);
    clampcamera(camera1);
    // A following third-person camera is a separate object, so the player is turned along with it.
    // A detached camera turns alone.
    if(camera1 != player && !detachedcamera)
    {
        player->yaw = camera1->yaw;
        player->pitch = camera1->pitch;
    }
}

// Holds in a reflection pass even when the camera is the player, because a mirror shows the player
// from outside.
bool isthirdperson() { return camera1 != player || detachedcamera || reflecting; }

// One object shared by all calls, so camera1 can go on pointing to it between frames. It is
// constructed at the first call and not during static initialisation.
static physent &cameraphysent()
{
    static physent tempcamera;
    return tempcamera;
}

// Chooses what camera1 points to for this frame: the player itself in first person, otherwise a
// separate object placed behind the player. Without a player it leaves camera1 as it was.
void recomputecamera()
{
    game::setupcamera();
    computezoom();
    if(!player) return;
    bool detach = thirdperson == 2 || game::detachcamera();
    if(!thirdperson && !detach)
    {
        camera1 = player;
        detachedcamera = false;
    }
    else
    {
        physent &cam = cameraphysent();
        camera1 = &cam;
        // A camera that stays detached keeps its own angles and takes over just the player's
        // position. On the first detached frame, and when following, the whole player is copied,
        // so the view starts out facing the same way.
        if(detachedcamera && detach) cam.pos = player->pos;
        else
        {
            cam = *player;
            detachedcamera = detach;
        }
        cam.reset();
        // The copy above may have brought the player's type and size, so the camera's own values
        // are set afterwards.
        cam.type = DYN_CAMERA;
        cam.collidetype = CSHAPE_BOX;
        cam.move = -1;
        cam.radius = cam.xradius = cam.yradius = cam.eyeheight = cam.aboveeye = 2;
        vec dir;
        vecfromyawpitch(cam.yaw, cam.pitch, -1, 0, dir);
        if(game::collidecamera())
        {
            movecamera(&cam, dir, thirdpersondistance, 1);
            // What the first, coarse move left over is tried again in finer steps, at most one
            // unit of it. If a wall stopped the camera at 12 of 20 units, rest is 8 clamped to 1.
            float rest = clamp(thirdpersondistance - cam.pos.dist(player->pos), 0.0f, 1.0f);
            movecamera(&cam, dir, rest, 0.1f);
        }
        else cam.pos.add(vec(dir).mul(thirdpersondistance));
    }
    // Visibility depends on the final position, so this has to follow the collision moves.
    setviewcell(camera1->pos);
}

// The parameters hide the globals of the same name, so a caller that wants the current view must
// pass them. Leaves the modelview as the current matrix, as the other projection helpers do.
void project(float fovy, float aspect, int farplane, bool flipx, bool flipy, bool swapxy, float zscale)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if(swapxy) glRotatef(90, 0, 0, 1);
    // A 90 degree turn alone maps (x, y) to (-y, x); with y mirrored first it becomes (y, x), a
    // true swap. That is why swapxy inverts the meaning of flipy. zscale squeezes the depth range
    // around its middle.
    if(flipx || flipy != swapxy || zscale != 1) glScalef(flipx ? -1 : 1, flipy != swapxy ? -1 : 1, zscale);
    GLdouble ydist = nearplane * tan(fovy / 2 * RAD), xdist = ydist * aspect;
    glFrustum(-xdist, xdist, -ydist, ydist, nearplane, farplane);
    glMatrixMode(GL_MODELVIEW);
}

void transplayer()
{
    // GL applies the last call to a vertex first: move to the camera, undo yaw, pitch and roll,
    // then change from z-up world axes to eye axes. The order cannot be rearranged.
    glLoadMatrixf(viewmatrix.v);
    glRotatef(camera1->roll, 0, 1, 0);
    glRotatef(camera1->pitch, -1, 0, 0);
    glRotatef(camera1->yaw, 0, 0, -1);
    glTranslatef(-camera1->pos.x, -camera1->pos.y, -camera1->pos.z);
}

// Reads back what project and transplayer put into GL, so it has to follow both. Clip projections
// and avatar projections loaded later do not reach these copies.
void readmatrices()
{
    glGetFloatv(GL_MODELVIEW_MATRIX, mvmatrix.v);
    glGetFloatv(GL_PROJECTION_MATRIX, projmatrix.v);
    mvpmatrix.mul(projmatrix, mvmatrix);
    invmvmatrix.invert(mvmatrix);
    invmvpmatrix.invert(mvpmatrix);
}

void setenvmatrix()
{
    envmatrix = fogging ? fogmatrix : mvmatrix;
    if(reflecting)
    {
        // Appends the mirroring z -> 2 * reflectz - z to the matrix. The translation column uses
        // the z column with its old sign, so this loop has to run before the one that negates it.
        loopi(4) envmatrix.v[12 + i] += 2 * reflectz * envmatrix.v[8 + i];
        loopi(4) envmatrix.v[8 + i] = -envmatrix.v[8 + i];
    }
    envmatrix.transpose();
}

void findorientation()
{
    vecfromyawpitch(camera1->yaw, camera1->pitch, 1, 0, camdir);
    vecfromyawpitch(camera1->yaw, 0, 0, -1, camright);
    vecfromyawpitch(camera1->yaw, camera1->pitch + 90, 1, 0, camup);
    // With nothing hit along the view direction, a point two world sizes ahead stands in for the
    // target.
    if(raycubepos(camera1->pos, camdir, worldpos, 0, RAY_CLIPMAT | RAY_SKIPFIRST) == -1)
        worldpos = vec(camdir).mul(2 * worldsize).add(camera1->pos);
}

// Number of pushprojection calls still open. Only the first of them uses the GL stack.
static int projectioncount = 0;

static void fogprojection()
{
    if(!fogging) return;
    glMultMatrixf(mvmatrix.v);
    glMultMatrixf(invfogmatrix.v);
}

// The first call saves the base projection, and nested calls replace the top. During water fog a
// nested call must pass a matrix, since with null the fog matrices would be multiplied in a second
// time.
void pushprojection(const glmatrixf *m)
{
    glMatrixMode(GL_PROJECTION);
    if(projectioncount <= 0) glPushMatrix();
    if(m) glLoadMatrixf(m->v);
    fogprojection();
    glMatrixMode(GL_MODELVIEW);
    projectioncount++;
}

// Goes back to the saved base and, if other pushes are still open, saves it again with the fog
// factors applied. The matrix of an outer push is not remembered, so a caller that still needs it
// has to push it again.
void popprojection()
{
    --projectioncount;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    if(projectioncount > 0)
    {
        glPushMatrix();
        fogprojection();
    }
    glMatrixMode(GL_MODELVIEW);
}

// Converts a point on the avatar, drawn with its own field of view, into a world position that
// shows at the same place on screen. The point is projected with curavatarfov and taken back
// through the world's inverse matrix.
vec calcavatarpos(const vec &pos, float dist)
{
    vec eyepos;
    mvmatrix.transform(pos, eyepos);
    GLdouble ydist = nearplane * tan(curavatarfov / 2 * RAD), xdist = ydist * aspect;
    vec4 scrpos;
    scrpos.x = eyepos.x * nearplane / xdist;
    scrpos.y = eyepos.y * nearplane / ydist;
    scrpos.z = (eyepos.z * (farplane + nearplane) - 2 * nearplane * farplane) / (farplane - nearplane);
    scrpos.w = -eyepos.z;
    vec4 worldpos4;
    invmvpmatrix.transform(scrpos, worldpos4);
    vec v = vec(worldpos4.x, worldpos4.y, worldpos4.z).div(worldpos4.w).sub(camera1->pos);
    // Only the direction survives; the length is replaced by dist. A vector of almost no length is
    // left as it is, since normalizing would divide by nearly zero.
    if(v.magnitude() > 1e-6f) v.normalize().mul(dist);
    return v.add(camera1->pos);
}

// Adds a weighted share to start, end and colour, so the caller begins with zeros and passes
// weights that sum to 1 over its calls.
void blendfog(int fogmat, float blend, float logblend, float &start, float &end, float *colour)
{
    switch(fogmat)
    {
        case MAT_WATER:
        case MAT_LAVA:
        {
            const bvec &col = fogmat == MAT_WATER ? watercolor : lavacolor;
            int dist = fogmat == MAT_WATER ? waterfog : lavafog;
            loopk(3) colour[k] += blend * col.v[k] / 255.0f;
            // Liquids add nothing to start, so their fog begins at the eye. A liquid distance of
            // 150 ends the fog at 600, one of 5 at the minimum of 32, and neither goes beyond the
            // map's own fog.
            end += logblend * min(fog, max(dist * 4, 32));
            break;
        }
        default:
            loopk(3) colour[k] += blend * fogcolor.v[k] / 255.0f;
            start += logblend * (fog + 64) / 8;
            end += logblend * fog;
            break;
    }
}

// The fixed-function fog measures |eye z| at each vertex, which goes wrong on a
// large face reaching behind the camera: its corners fog the pixels at the
// player's feet. Signed eye z interpolates exactly but is negative in front,
// so that path is given the range negated.
void setfogrange(float start, float end)
{
    glFogf(GL_FOG_START, signedfog ? -start : start);
    glFogf(GL_FOG_END, signedfog ? -end : end);
}

// The inverse of setfogrange, giving positive distances whichever sign GL holds.
void getfogrange(float &start, float &end)
{
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    if(signedfog) { start = -start; end = -end; }
}

void setfog(int fogmat, float blend, int abovemat)
{
    float start = 0, end = 0, colour[4] = { 0, 0, 0, 1 };
    // Maps 0 to 0 and 1 to 1 but rises steeply at first: a blend of 0.5 gives log 128.5 / log 256,
    // about 0.88. The fog distance thus closes in soon after diving, while the colour follows the
    // plain blend.
    float logblend = logf(1 + 255 * blend) / logf(256);
    blendfog(fogmat, blend, logblend, start, end, colour);
    if(blend < 1) blendfog(abovemat, 1 - blend, 1 - logblend, start, end, colour);
    setfogrange(start, end);
    glFogfv(GL_FOG_COLOR, colour);
    // The background is cleared to the fog colour, so pixels that nothing covers match fully
    // fogged geometry.
    glClearColor(colour[0], colour[1], colour[2], 1.0f);
}

// ---- frame composition ---------------------------------------------------

VAR(wireframe, 0, 0, 1);
VARP(skyboxglare, 0, 1, 1);

// Without framebuffer objects gl_drawframe skips the render targets for one frame while this is
// false, and then sets it.
static bool dopostfx = false;

void invalidatepostfx() { dopostfx = false; }

void rendergame(bool mainpass)
{
    game::rendergame(mainpass);
    // Shadow map passes draw the game too but do not count as having shown it in the frame.
    if(!shadowmapping) renderedgame = true;
}

static inline void binddefaultshader() { if(renderpath != RENDERPATH_FIXEDFUNCTION) defaultshader->set(); }
static inline void bindnotextureshader() { if(renderpath != RENDERPATH_FIXEDFUNCTION) notextureshader->set(); }

int xtraverts = 0;

static void resetframestats() { gbatches = glde = xtraverts = xtravertsva = 0; }

// the first-person avatar, with its own field of view and depth range
static void drawavatar()
{
    if(camera1 != player || detachedcamera || reflecting) return;
    // With avatardepth at 0.5 the avatar's depth values fall between 0.25 and 0.75. World geometry
    // more than about four near-plane distances away has a depth above 0.75, so it does not cut
    // into the avatar.
    project(curavatarfov, aspect, farplane, false, false, false, avatardepth);
    game::renderavatar();
    // The plain projection has to come back for the passes that follow. projmatrix was not read
    // again in between and still describes the world view.
    project(fovy, aspect, farplane);
}

// The liquid the camera is in decides the fog: the surface above it, the
// material over that surface and how far under it the camera is.
struct liquidview { int fogmat, abovemat; float blend, caustics; };

// Sets the fog for the camera's position. In a liquid it may also sway the global fovy and aspect,
// so gl_drawframe calls it after computing them and before project.
static liquidview underwater()
{
    liquidview l = { MAT_AIR, MAT_AIR, 1, 0 };
    int liquid = lookupmaterial(camera1->pos) & MATF_VOLUME;
    if(liquid != MAT_WATER && liquid != MAT_LAVA) { setfog(MAT_AIR, 1, MAT_AIR); return l; }
    ivec p(int(camera1->pos.x), int(camera1->pos.y), int(camera1->pos.z));
    // Stands if the liquid reaches the top of the world, where the climb below ends without
    // finding a surface.
    float surface = float(worldsize);
    for(;;)
    {
        ivec co;
        int size;
        cube &c = lookupcube(p.x, p.y, p.z, 0, co, size);
        if(c.ext && (c.ext->material & MATF_VOLUME) == liquid)
        {
            // Jumps to the top of the current cube, so the column is climbed in steps as large as
            // the octree allows: a cube at height 64 of size 32 continues at 96.
            p.z = co.z + size;
            if(p.z >= worldsize) break;
            continue;
        }
        int above = c.ext ? c.ext->material & MATF_VOLUME : MAT_AIR;
        // Anything that is not itself a liquid counts as air above the surface.
        l.abovemat = above == MAT_WATER || above == MAT_LAVA ? above : MAT_AIR;
        surface = float(p.z);
        break;
    }
    float fogsurface = surface - 1.1f;
    if(camera1->pos.z < fogsurface + 1)
    {
        l.fogmat = liquid;
        // The blend grows over the first unit of depth. With the surface at 100, fogsurface is
        // 98.9: a camera at 99.5 gets 0.4, and one at 98.9 or lower gets 1.
        l.blend = min(fogsurface + 1 - camera1->pos.z, 1.0f);
    }
    else
    {
        // In the topmost 0.1 units the camera already counts as being in whatever lies above the
        // surface.
        l.fogmat = l.abovemat;
        l.blend = 1;
    }
    if(caustics && l.fogmat == MAT_WATER)
    {
        l.caustics = fogsurface <= camera1->pos.z ? 0 : (renderpath == RENDERPATH_FIXEDFUNCTION ? 1 : min(fogsurface - camera1->pos.z, 1.0f));
        setfog(MAT_WATER, l.blend, l.abovemat);
    }
    else
    {
        setfog(l.fogmat, l.blend, l.abovemat);
        // Relies on MAT_AIR being zero: a camera just under an open surface has no liquid fog and
        // gets no sway.
        if(!l.fogmat) return l;
    }
    float wobble = l.abovemat ? 1 : l.blend;
    // A sway of up to 2 degrees and 0.1 in aspect, in opposite phase. Under air it grows with the
    // depth blend, so it does not jump in at the surface.
    fovy += sinf(lastmillis / 1000.0f) * wobble * 2;
    aspect += sinf(lastmillis / 1000.0f + M_PI) * wobble * 0.1f;
    return l;
}

// the camera's matrices and the drawing state of a view of the world, with fresh statistics
static void beginworldview()
{
    // The order matters: project must already have run, readmatrices copies what transplayer
    // loaded, and setenvmatrix works from the mvmatrix that was read.
    transplayer();
    readmatrices();
    findorientation();
    setenvmatrix();
    glEnable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    resetframestats();
}

static void rendertargets()
{
    drawglaretex();
    drawdepthfxtex();
    drawreflections();
}

// Draws one frame of the world from camera1. The sequence is view setup, opaque geometry, then
// water and other blended surfaces, then screen effects, and last the GUI and HUD.
void gl_drawframe(int w, int h)
{
    binddefaultshader();
    updatedynlights();

    aspect = w / float(h);
    // Keeps the horizontal angle fixed for any window shape. For curfov 100 at 1600 by 900, tan
    // 50° is 1.19, divided by 1.78 gives 0.67, and fovy is about 67.7 degrees.
    fovy = 2 * atan2f(tanf(curfov / 2 * RAD), aspect) / RAD;
    liquidview liquid = underwater();

    // The diagonal of the world cube is about 1.73 times its side, so from inside the world
    // everything lies before the far plane.
    farplane = worldsize * 2;
    project(fovy, aspect, farplane);
    beginworldview();

    if(!hasFBO)
    {
        // Without framebuffer objects the targets are drawn here, ahead of the clear and the
        // world. With them they wait until the opaque scene is done, further down.
        if(dopostfx) rendertargets();
        else dopostfx = true;
    }

    visiblecubes();
    if(!hasFBO && shadowmap) rendershadowmap();

    bool wire = wireframe && editmode;
    // Sky and geometry normally overwrite each pixel, so colour is not cleared. Wireframe leaves
    // gaps that would show the previous frame, and therefore needs it.
    glClear(GL_DEPTH_BUFFER_BIT | (hasstencil ? GL_STENCIL_BUFFER_BIT : 0) | (wire ? GL_COLOR_BUFFER_BIT : 0));
    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

    // The sky is drawn once per frame, before the geometry if it is limited and after it
    // otherwise. limited keeps the answer so that both places agree.
    bool limited = limitsky();
    if(limited) drawskybox(farplane, true);
    rendergeom(liquid.caustics);
    if(editmode && !wire && outline) renderoutline();
    queryreflections();
    generategrass();
    if(!limited) drawskybox(farplane, false);
    renderdecals(true);
    rendermapmodels();
    rendergame(true);
    drawavatar();
    // Line mode is suspended around the render targets so that they are drawn filled, and taken up
    // again for the water and the other blended surfaces.
    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if(hasFBO) rendertargets();
    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    renderwater();
    rendergrass();
    rendermaterials();
    renderalphageom(false);
    renderparticles(true);
    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);

    // Comes before glare, overlay, GUI and HUD, so the image captured for the blur contains none
    // of them.
    addmotionblur();
    addglare();
    if(liquid.fogmat == MAT_WATER || liquid.fogmat == MAT_LAVA) drawfogoverlay(liquid.fogmat, liquid.blend, liquid.abovemat);
    renderpostfx();

    binddefaultshader();
    g3d_render();
    glDisable(GL_TEXTURE_2D);
    bindnotextureshader();

    gl_drawhud(w, h);
    renderedgame = false;
}

void gl_drawmainmenu(int w, int h)
{
    resetframestats();
    renderbackground(NULL, NULL, NULL, NULL, true, true);
    renderpostfx();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    binddefaultshader();
    glEnable(GL_TEXTURE_2D);
    g3d_render();
    bindnotextureshader();
    glDisable(GL_TEXTURE_2D);
    gl_drawhud(w, h);
}

// Only what glows reaches the glare target: the world's glare shaders, the
// sky when it should glow too, and the effects; fog fades to black so distant
// glow does not show through.
void drawglare()
{
    // glaring and refracting are global switches read by the passes below. They are put back at
    // the end, so the function must not return early.
    glaring = true;
    refracting = -1;

    GLfloat oldfogstart, oldfogend, oldfogcolor[4];
    glGetFloatv(GL_FOG_START, &oldfogstart);
    glGetFloatv(GL_FOG_END, &oldfogend);
    glGetFloatv(GL_FOG_COLOR, oldfogcolor);
    static const GLfloat black[4] = { 0, 0, 0, 1 };
    setfogrange(float((fog + 64) / 8), float(fog));
    glFogfv(GL_FOG_COLOR, black);

    glClearColor(0, 0, 0, 1);
    // The colour clear can be skipped if the sky is drawn too, since it fills what the geometry
    // leaves open.
    glClear(GL_DEPTH_BUFFER_BIT | (skyboxglare ? 0 : GL_COLOR_BUFFER_BIT));

    rendergeom(0, false);
    if(skyboxglare) drawskybox(farplane, false);
    renderreflectedmapmodels();
    rendergame(false);
    drawavatar();
    renderwater();
    rendermaterials();
    renderalphageom(false);
    renderparticles(false);

    // The saved values came straight from GL and already carry the sign used there. Passing them
    // through setfogrange would negate them again on the signed fog path.
    glFogf(GL_FOG_START, oldfogstart);
    glFogf(GL_FOG_END, oldfogend);
    glFogfv(GL_FOG_COLOR, oldfogcolor);
    refracting = 0;
    glaring = false;
}

// a textured quad with (0, 0) at its top-left
static void drawquad(float x, float y, float w, float h)
{
    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    varray::begin(GL_TRIANGLE_STRIP);
    varray::attrib<float>(x, y); varray::attrib<float>(0, 0);
    varray::attrib<float>(x + w, y); varray::attrib<float>(1, 0);
    varray::attrib<float>(x, y + h); varray::attrib<float>(0, 1);
    varray::attrib<float>(x + w, y + h); varray::attrib<float>(1, 1);
    xtraverts += varray::end();
    varray::disable();
}

// ---- screen effects --------------------------------------------------------

float dcompass[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
// The moment at which the red screen ends, on the lastmillis clock, and not a duration.
int damageblendmillis = 0;

VARNP(damagecompass, usedamagecompass, 0, 1, 1);
VARP(damagecompassfade, 1, 1000, 10000);
VARP(damagecompasssize, 1, 30, 100);
VARP(damagecompassalpha, 1, 25, 100);
VARP(damagecompassmin, 1, 25, 1000);
VARP(damagecompassmax, 1, 200, 1000);

// Adds a hit of strength n from position loc to one of eight sectors around the view; sector 0 is
// straight ahead.
void damagecompass(int n, const vec &loc)
{
    if(!usedamagecompass) return;
    vec delta(loc);
    delta.sub(camera1->pos);
    float yaw = camera1->yaw, pitch;
    // Closer than 4 units the direction means little, so yaw stays that of the camera and the hit
    // counts as coming from the front.
    if(delta.magnitude() >= 4) vectoyawpitch(delta, yaw, pitch);
    yaw -= camera1->yaw;
    if(yaw >= 360) yaw = fmod(yaw, 360);
    else if(yaw < 0) yaw = 360 - fmod(-yaw, 360);
    // The 22.5 centres each 45 degree sector on its direction: 350 becomes 372, wraps to 12 and
    // gives sector 0, while 30 becomes 52 and gives sector 1.
    int dir = (int(yaw + 22.5f) % 360) / 45;
    // With a minimum of 25 and a maximum of 200, a hit of 10 counts as 25 and adds 0.125. Repeated
    // hits add up to at most 1.
    dcompass[dir] = min(dcompass[dir] + max(n, damagecompassmin) / float(damagecompassmax), 1.0f);
}

static const float COMPASSLOG = 32;

// an arrow's strength after elapsed ms: it fades linearly on the logarithmic scale it is drawn at
float fadedcompass(float strength, int elapsed)
{
    // With a fade time of 1000 ms, a strength of 1 after 500 ms has scale 0.5, which converts back
    // to (√32 - 1) / 31, about 0.15. It reaches 0 after the full 1000 ms.
    float scale = log(1 + (COMPASSLOG - 1) * strength) / log(COMPASSLOG) - float(elapsed) / damagecompassfade;
    return scale > 0 ? (pow(COMPASSLOG, scale) - 1) / (COMPASSLOG - 1) : 0;
}

void drawdamagecompass(int w, int h)
{
    int dirs = 0;
    float size = damagecompasssize / 100.0f * min(h, w) / 2.0f;
    loopi(8) if(dcompass[i] > 0)
    {
        // Blend mode and colour are set once, at the first arrow, and not at all when no sector is
        // active.
        if(!dirs)
        {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 0, 0, damagecompassalpha / 100.0f);
        }
        dirs++;

        glPushMatrix();
        glTranslatef(w / 2, h / 2, 0);
        glRotatef(i * 45, 0, 0, 1);
        // After the rotation, up is the arrow's own direction. The tip is placed a quarter of the
        // smaller screen side plus half an arrow away from the centre.
        glTranslatef(0, -size / 2.0f - min(h, w) / 4.0f, 0);
        float scale = log(1 + (COMPASSLOG - 1) * dcompass[i]) / log(COMPASSLOG);
        glScalef(size * scale, size * scale, 0);

        varray::enable();
        varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
        varray::begin(GL_TRIANGLES);
        varray::attrib<float>(1, 1);
        varray::attrib<float>(-1, 1);
        varray::attrib<float>(0, 0);
        xtraverts += varray::end();
        varray::disable();

        // Fading happens while drawing, so the strengths stand still in frames that do not show
        // the compass.
        dcompass[i] = fadedcompass(dcompass[i], curtime);

        glPopMatrix();
    }
}

VARFP(damagescreen, 0, 1, 1, { if(!damagescreen) damageblendmillis = 0; });
VARP(damagescreenfactor, 1, 7, 100);
VARP(damagescreenalpha, 1, 45, 100);
VARP(damagescreenfade, 0, 125, 1000);
VARP(damagescreenmin, 1, 10, 1000);
VARP(damagescreenmax, 1, 100, 1000);

void damageblend(int n)
{
    if(!damagescreen) return;
    // An effect that has run out starts again from now; one still running is extended, so quick
    // hits add up.
    if(lastmillis > damageblendmillis) damageblendmillis = lastmillis;
    // With the defaults a hit of 30 lasts 30 * 7 = 210 ms. Small hits are raised to 10 and give 70
    // ms, large ones are cut to 100 and give 700 ms.
    damageblendmillis += max(min(n, damagescreenmax), damagescreenmin) * damagescreenfactor;
}

void drawdamagescreen(int w, int h)
{
    if(lastmillis >= damageblendmillis) return;

    binddefaultshader();
    glEnable(GL_TEXTURE_2D);
    // Colour is added unscaled and alpha only dims the background, so the fade has to go into all
    // four colour components below.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    static Texture *damagetex = NULL;
    if(!damagetex) damagetex = textureload("packages/hud/damage.png", 3);
    glBindTexture(GL_TEXTURE_2D, damagetex->id);

    float fade = damagescreenalpha / 100.0f;
    // The last damagescreenfade milliseconds ramp down linearly: with 50 of 125 ms left, 0.45
    // becomes 0.18. A fade time of 0 never gets here, because the time left is above 0, so nothing
    // is divided by it.
    if(damageblendmillis - lastmillis < damagescreenfade)
        fade *= float(damageblendmillis - lastmillis) / damagescreenfade;
    glColor4f(fade, fade, fade, fade);
    drawquad(0, 0, w, h);

    glDisable(GL_TEXTURE_2D);
    bindnotextureshader();
}

// The tint by which a liquid multiplies the frame. Any other material gives white, which leaves
// the frame unchanged.
vec liquidoverlaycolour(int mat)
{
    const bvec *c = mat == MAT_WATER ? &watercolor : mat == MAT_LAVA ? &lavacolor : NULL;
    if(!c) return vec(1, 1, 1);
    // Scales the colour so that its strongest channel comes near 1: a maximum of 128 gives k = 144
    // and 0.89. The added 32 keeps k above zero for black, and the floor of 0.4 below keeps the
    // view from going dark.
    float maxc = max(c->x, max(c->y, c->z)), k = maxc * 7 / 8 + 32;
    if(k >= 255) k = 255;
    return vec(max(c->x / k, 0.4f), max(c->y / k, 0.4f), max(c->z / k, 0.4f));
}

void drawfogoverlay(int fogmat, float fogblend, int abovemat)
{
    bindnotextureshader();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // multiply the frame by the colour
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    // Mixes the two tints with the same blend that the fog used, so overlay and fog change
    // together at the surface.
    vec overlay = liquidoverlaycolour(fogmat).mul(fogblend).add(liquidoverlaycolour(abovemat).mul(1 - fogblend));
    glColor3f(overlay.x, overlay.y, overlay.z);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::begin(GL_TRIANGLE_STRIP);
    varray::attrib<float>(-1, -1);
    varray::attrib<float>(1, -1);
    varray::attrib<float>(-1, 1);
    varray::attrib<float>(1, 1);
    xtraverts += varray::end();
    varray::disable();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    binddefaultshader();
}

static GLuint motiontex = 0;
// lastmotion is the time of the last capture; 0 means there is none.
static int motionw = 0, motionh = 0, lastmotion = 0;

void cleanupmotionblur()
{
    if(motiontex) glDeleteTextures(1, &motiontex);
    motiontex = 0;
    // With the size at 0, addmotionblur creates a new texture the next time it runs.
    motionw = motionh = 0;
    lastmotion = 0;
}

VARFP(motionblur, 0, 0, 1, { if(!motionblur) cleanupmotionblur(); });
VARP(motionblurmillis, 1, 5, 1000);
FVARP(motionblurscale, 0, 0.5f, 1);

// alpha of the blur image this frame: none until a first capture exists
float motionbluralpha()
{
    // The exponent counts blur periods since the capture and is at least 1, so alpha does not
    // exceed motionblurscale. With 0.5, a 5 ms period and a capture 16 ms old it is 0.5 to the
    // power 3.2, about 0.11.
    return lastmotion ? pow(motionblurscale, max(float(lastmillis - lastmotion) / motionblurmillis, 1.0f)) : 0;
}

// Draws the last captured image over the frame and then, if a period has passed, captures the
// result. Because the capture already contains the older blur, trails build up over several
// frames.
void addmotionblur()
{
    if(!motionblur || !hasTR || max(screen->w, screen->h) > hwtexsize) return;

    // Dropping the capture keeps an image from before the pause from being blended in when the
    // game goes on.
    if(paused || game::ispaused()) { lastmotion = 0; return; }

    if(!motiontex || motionw != screen->w || motionh != screen->h)
    {
        if(!motiontex) glGenTextures(1, &motiontex);
        motionw = screen->w;
        motionh = screen->h;
        // The new texture holds no picture yet; this makes motionbluralpha return 0, so it is
        // drawn invisibly until the copy below fills it.
        lastmotion = 0;
        createtexture(motiontex, motionw, motionh, NULL, 3, 0, GL_RGB, GL_TEXTURE_RECTANGLE_ARB);
    }

    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, motiontex);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    rectshader->set();
    glColor4f(1, 1, 1, motionbluralpha());

    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    varray::begin(GL_TRIANGLE_STRIP);
    varray::attrib<float>(-1, -1); varray::attrib<float>(0, 0);
    // Rectangle textures are addressed in texels, so the coordinates run to the width and height
    // and not to 1.
    varray::attrib<float>(1, -1); varray::attrib<float>(motionw, 0);
    varray::attrib<float>(-1, 1); varray::attrib<float>(0, motionh);
    varray::attrib<float>(1, 1); varray::attrib<float>(motionw, motionh);
    xtraverts += varray::end();
    varray::disable();

    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    if(lastmillis - lastmotion >= motionblurmillis)
    {
        // Rounding down to a multiple of the period keeps captures on a steady rhythm: at 1237 ms
        // with a period of 5 the time is noted as 1235.
        lastmotion = lastmillis - lastmillis % motionblurmillis;
        glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, screen->w, screen->h);
    }
}

// ---- cube-map faces and water passes -----------------------------------------

VAR(reflectclip, 0, 6, 64);
// Measured in quarter units, as is reflectclip, whose default of 6 stands for 1.5 units.
VAR(reflectclipavatar, -64, 0, 64);
VARP(reflectmms, 0, 1, 1);
VARR(refractsky, 0, 0, 1);

static physent &cubemapcamera()
{
    static physent cmcamera;
    return cmcamera;
}

// Draws one face of a cube map from point o, with the sky, the geometry and the map models but
// without game objects, water or particles. camera1 is borrowed for the time, so there must be no
// return before it is restored.
void drawcubemap(int size, const vec &o, float yaw, float pitch, const cubemapside &side)
{
    (void)size;
    envmapping = true;
    physent *oldcamera = camera1;
    physent &cam = cubemapcamera();
    if(player) cam = *player;
    cam.reset();
    // Type, position and angles are set after the player has been copied, since the copy would
    // overwrite them.
    cam.type = DYN_CAMERA;
    cam.pos = o;
    cam.yaw = yaw;
    cam.pitch = pitch;
    cam.roll = 0;
    camera1 = &cam;
    setviewcell(o);

    binddefaultshader();
    int fogmat = lookupmaterial(o) & MATF_VOLUME;
    setfog(fogmat == MAT_WATER || fogmat == MAT_LAVA ? fogmat : MAT_AIR, 1, MAT_AIR);

    glClear(GL_DEPTH_BUFFER_BIT);
    // A local far plane, so that the global farplane of the main view is left alone.
    int cubefar = 2 * worldsize;
    // A square view of 90 degrees makes the six faces meet edge to edge. The side's flip flags are
    // passed inverted.
    project(90.0f, 1.0f, cubefar, !side.flipx, !side.flipy, side.swapxy);
    beginworldview();

    visiblecubes();
    bool limited = limitsky();
    if(limited) drawskybox(cubefar, true);
    rendergeom();
    if(!limited) drawskybox(cubefar, false);
    rendermapmodels();
    renderalphageom(false);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    envmapping = false;
    camera1 = oldcamera;
}

static inline float clipsign(float x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Replaces the near plane of the projection m by the world plane (a, b, c, d),
// taken into eye space through the inverse modelview: geometry
// on the far side of the plane is clipped by the depth range itself.
static void obliqueclip(glmatrixf &m, const vec4 &world)
{
    vec4 p;
    // A plane goes into eye space by the inverse modelview applied from the other side, so each
    // component is a dot product with one column of invmvmatrix. readmatrices must have run for
    // this view.
    loopi(4) p[i] = world.x * invmvmatrix.v[4 * i] + world.y * invmvmatrix.v[4 * i + 1] +
                    world.z * invmvmatrix.v[4 * i + 2] + world.w * invmvmatrix.v[4 * i + 3];
    // q is the corner of the view volume farthest along the plane's direction, taken from clip
    // space back into eye space. It assumes that m is a perspective matrix.
    vec4 q((clipsign(p.x) + m.v[8]) / m.v[0], (clipsign(p.y) + m.v[9]) / m.v[5], -1, (1 + m.v[10]) / m.v[14]);
    // This scale makes the far plane pass through that corner, so as much as possible of the depth
    // range stays in use.
    float k = 2 / p.dot(q);
    m.v[2] = p.x * k;
    m.v[6] = p.y * k;
    // The near plane is the sum of the matrix's third and fourth rows, and the fourth is (0, 0,
    // -1, 0). The added 1 cancels it, so that the sum is exactly the scaled plane.
    m.v[10] = p.z * k + 1;
    m.v[14] = p.w * k;
}

// Moves the clip height away from the water so that geometry just across the surface is still
// drawn and no gap shows at the shoreline.
static float reflectclipheight(float z, float camz, bool reflect, int refract)
{
    float c = reflectclip / 4.0f;
    // Seen from above, with the water at 100 and c at 1.5, the cut is at 101.5. A camera at 101
    // would be below that, so the cut falls back to 100.
    if(refract < 0) return z + c < camz ? z + c : z;
    // For the other two cases the cut is at 98.5, or at 100 exactly if the camera is close to the
    // surface. A reflection is measured after mirroring, where 98.5 becomes 101.5.
    float e = camz >= z - c && camz <= z + 4 ? z : z - c;
    return reflect ? 2 * z - e : e;
}

// the clip projection and the water fog's projection and modelview, taken off or put back around the sky
static void waterpassmatrices(bool push, bool clipped)
{
    if(!push)
    {
        // Taken off in the reverse order of pushing. popprojection leaves the modelview as the
        // current matrix, which the glPopMatrix below depends on.
        if(clipped) popprojection();
        if(fogging)
        {
            popprojection();
            glPopMatrix();
        }
        return;
    }
    if(fogging)
    {
        pushprojection();
        glPushMatrix();
        glLoadMatrixf(fogmatrix.v);
    }
    if(clipped) pushprojection(&clipmatrix);
}

// Renders the view for a water plane at height z, mirrored or refracted. A negative z means there
// is no plane and so no clipping, water fog or fading. The global flags set here steer the passes
// and are reset at the end.
void drawreflection(float z, bool refract)
{
    reflectz = z < 0 ? 1e16f : z;
    reflecting = !refract;
    // -1 is a view from above the water or without a plane, 1 a view from below, and 0 means that
    // this is a reflection.
    refracting = refract ? (z < 0 || camera1->pos.z >= z ? -1 : 1) : 0;
    fading = renderpath != RENDERPATH_FIXEDFUNCTION && waterrefract && waterfade && hasFBO && z >= 0;
    fogging = z >= 0 && refracting < 0;

    float oldfogstart, oldfogend, oldfogcolor[4];
    glGetFloatv(GL_FOG_START, &oldfogstart);
    glGetFloatv(GL_FOG_END, &oldfogend);
    glGetFloatv(GL_FOG_COLOR, oldfogcolor);

    if(fogging)
    {
        // The fog measures height below the camera here. With the camera at 120, water at 100 and
        // waterfog 150 the range is 20 to 170: clear at the surface, full fog 150 units below it.
        setfogrange(camera1->pos.z - z, camera1->pos.z - z + waterfog);
        fogmatrix.identity();
        // A pure translation, so that a vertex's eye z is its height relative to the camera,
        // whatever direction the camera faces.
        fogmatrix.translate(vec(camera1->pos).neg());
        invfogmatrix.invert(fogmatrix, 1e-10f);
        const float col[4] = { watercolor.x / 255.0f, watercolor.y / 255.0f, watercolor.z / 255.0f, 1 };
        glFogfv(GL_FOG_COLOR, col);
    }
    else
    {
        fogmatrix.identity();
        invfogmatrix.identity();
        setfogrange((fog + 64) / 8, fog);
        const float col[4] = { fogcolor.x / 255.0f, fogcolor.y / 255.0f, fogcolor.z / 255.0f, 1 };
        glFogfv(GL_FOG_COLOR, col);
    }
    waterpassmatrices(true, false);

    if(fading)
    {
        // At height h the value s * h + t is 0.5 on the water plane and changes by 0.25 per unit:
        // from above, it is 1 at two units under the surface and 0 at two units over it. The
        // second pair gives the same value from the depth below the camera.
        float s = fogging ? -0.25f : 0.25f, t = 0.5f - z * s;
        setenvparamf("waterfadeparams", PARAMKIND_VERTEX, 8, s, t, -s, t + camera1->pos.z * s);
        setenvparamf("waterfadeparams", PARAMKIND_PIXEL, 8, s, t, -s, t + camera1->pos.z * s);
    }

    if(reflecting)
    {
        glPushMatrix();
        // Together with the scale this maps a height h to 2 * z - h. Mirroring also reverses the
        // winding of triangles, hence the other front face.
        glTranslatef(0, 0, 2 * z);
        glScalef(1, 1, -1);
        glFrontFace(GL_CCW);
    }
    setenvmatrix();

    bool clipped = reflectclip && z >= 0;
    if(clipped)
    {
        float e = reflectclipheight(z, camera1->pos.z, reflecting, refracting);
        // Keeps what lies above e when looking up through the surface and what lies below e
        // otherwise. For a reflection "below" refers to mirrored heights, so it is the world above
        // the water.
        vec4 world = refracting > 0 ? vec4(0, 0, 1, -e) : vec4(0, 0, -1, e);
        // Starts from the plain projection each time, because obliqueclip replaces the third row
        // of the matrix it is given.
        clipmatrix = projmatrix;
        obliqueclip(clipmatrix, world);
        pushprojection(&clipmatrix);
    }

    renderreflectedgeom(refracting < 0 && z >= 0 && caustics, fogging);

    // Looking down into water normally shows no sky, so it is skipped in that case unless
    // refractsky asks for it.
    if(reflecting || refracting > 0 || refractsky || z < 0)
    {
        if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The sky lies far beyond the plane, where the clipping would cut it and the height fog
        // would cover it, so both matrices come off while it is drawn.
        waterpassmatrices(false, clipped);
        drawskybox(farplane, false);
        waterpassmatrices(true, clipped);
    }
    // From here on the destination alpha holds the fade value, and later passes must not overwrite
    // it.
    if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);

    renderdecals(false);
    if(reflectmms) renderreflectedmapmodels();
    rendergame(false);

    if(refracting)
    {
        // The first-person avatar is drawn only while the player's body reaches through the
        // surface, that is when its middle height is within half the body height of the plane.
        if(z >= 0 && camera1 == player && !detachedcamera && !reflecting &&
           (player->eyeheight + player->aboveeye) / 2 >= fabs(player->pos.z - z))
        {
            glmatrixf avatarmatrix;
            avatarmatrix.perspective(curavatarfov, aspect, nearplane, farplane);
            if(clipped)
            {
                // The clip projection is taken off first and pushed again afterwards, because
                // popprojection would not bring it back by itself.
                popprojection();
                obliqueclip(avatarmatrix, vec4(0, 0, refracting, reflectclipavatar / 4.0f - z * refracting));
            }
            pushprojection(&avatarmatrix);
            game::renderavatar();
            popprojection();
            if(clipped) pushprojection(&clipmatrix);
        }
        rendergrass();
    }

    rendermaterials();
    renderalphageom(fogging);
    renderparticles(false);

    if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The teardown runs in the reverse order of the setup: clip projection, mirroring, then the
    // fog matrices.
    if(clipped) popprojection();
    if(reflecting)
    {
        glPopMatrix();
        glFrontFace(GL_CW);
    }
    waterpassmatrices(false, false);

    glFogf(GL_FOG_START, oldfogstart);
    glFogf(GL_FOG_END, oldfogend);
    glFogfv(GL_FOG_COLOR, oldfogcolor);

    reflectz = 1e16f;
    refracting = 0;
    reflecting = fading = fogging = false;
    // Comes after the flags are reset, so that envmatrix again describes the plain view without
    // mirroring or fog.
    setenvmatrix();
}

// ---- HUD -------------------------------------------------------------------

VAR(hidehud, 0, 0, 1);
VAR(hidestats, 0, 0, 1);
VARP(showfps, 0, 1, 1);
VARP(showfpsrange, 0, 0, 1);
VAR(showeditstats, 0, 0, 1);
VAR(statrate, 1, 200, 1000);
VARP(wallclock, 0, 0, 1);
VARP(wallclock24, 0, 0, 1);
VARP(wallclocksecs, 0, 0, 1);
FVARP(conscale, 1e-3f, 0.33f, 1e3f);
VARP(crosshairsize, 0, 15, 50);
VARP(cursorsize, 0, 30, 50);
VARP(crosshairfx, 0, 1, 1);

static const int MAXCROSSHAIRS = 4;
static Texture *crosshairs[MAXCROSSHAIRS] = { NULL, NULL, NULL, NULL };

static const char *defaultcrosshairname(int index)
{
    const char *name = game::defaultcrosshair(index);
    return name ? name : "data/crosshair.png";
}

void loadcrosshair(const char *name, int index)
{
    if(index < 0 || index >= MAXCROSSHAIRS) return;
    crosshairs[index] = name && name[0] ? textureload(name, 3, true) : notexture;
    // Covers both an empty name and an image that failed to load. If the default fails as well,
    // the slot keeps notexture, and writecrosshairs leaves it out.
    if(crosshairs[index] == notexture) crosshairs[index] = textureload(defaultcrosshairname(index), 3, true);
}
ICOMMAND(loadcrosshair, "si", (char *name, int *index), loadcrosshair(name, *index));

ICOMMAND(getcrosshair, "i", (int *index),
{
    const char *name = "";
    if(*index >= 0 && *index < MAXCROSSHAIRS)
        name = crosshairs[*index] ? crosshairs[*index]->name : defaultcrosshairname(*index);
    result(name);
});

// the name came from a script, so it is written escaped: config.cfg runs at the next start
void writecrosshairs(stream *f)
{
    loopi(MAXCROSSHAIRS) if(crosshairs[i] && crosshairs[i] != notexture)
    {
        f->putstring("loadcrosshair ");
        writeescapedstring(f, crosshairs[i]->name);
        f->printf(" %d\n", i);
    }
    f->putstring("\n");
}


void drawcrosshair(int w, int h)
{
    bool windowhit = g3d_windowhit(true, false);
    // The GUI cursor is drawn even with the HUD hidden or in the main menu; the crosshair is not.
    if(!windowhit && (hidehud || mainmenu)) return;

    vec color(1, 1, 1);
    float cx = 0.5f, cy = 0.5f, chsize;
    Texture *crosshair;
    if(windowhit)
    {
        static Texture *cursor = NULL;
        if(!cursor) cursor = textureload("data/guicursor.png", 3, true);
        crosshair = cursor;
        chsize = cursorsize * w / 900.0f;
        g3d_cursorpos(cx, cy);
    }
    else
    {
        int index = game::selectcrosshair(color);
        if(index < 0) return;
        // The test for a negative index comes first, so a crosshair that the game hides stays
        // hidden with effects off too.
        if(!crosshairfx)
        {
            index = 0;
            color = vec(1, 1, 1);
        }
        if(index >= MAXCROSSHAIRS) return;
        if(!crosshairs[index]) loadcrosshair(NULL, index);
        crosshair = crosshairs[index];
        chsize = crosshairsize * w / 900.0f;
    }
    // An image without alpha is added to the frame, so its black parts disappear.
    if(crosshair->bpp == 4) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else glBlendFunc(GL_ONE, GL_ONE);
    glColor3f(color.x, color.y, color.z);
    // The cursor points with its top-left corner, while a crosshair is centred on its position.
    float x = cx * w - (windowhit ? 0 : chsize / 2.0f), y = cy * h - (windowhit ? 0 : chsize / 2.0f);
    glBindTexture(GL_TEXTURE_2D, crosshair->id);
    drawquad(x, y, chsize, chsize);
}

static int curfps[3], prevfps[3] = { 0, 0, 0 }, lastfps = 0;
static int curstats[8], prevstats[8] = { 0, 0, 0, 0, 0, 0, 0, 0 }, laststats = 0;
// The wall time at which totalmillis was 0. Zero marks it as not yet known.
static time_t walltime = 0;

bool formatwallclock(char *buf, size_t len, time_t t, bool h24, bool secs)
{
    struct tm *local = localtime(&t);
    // strftime returns 0 when the text does not fit, and the buffer is then undefined, so callers
    // must not use it after false.
    if(!local || !strftime(buf, len, secs ? (h24 ? "%H:%M:%S" : "%I:%M:%S%p") : (h24 ? "%H:%M" : "%I:%M%p"), local)) return false;
    // "09:05PM" loses its leading zero and ends as "9:05pm". strlen(buf) bytes from the second
    // character on include the terminator.
    if(!h24 && buf[0] == '0') memmove(buf, buf + 1, strlen(buf));
    for(char *p = buf; *p; p++) *p = tolower(*p);
    return true;
}

// each number changes at most once per statrate period
static void refreshstats(int *cur, int *prev, int &last, const int *next, int n)
{
    if(totalmillis - last >= statrate)
    {
        memcpy(prev, cur, n * sizeof(int));
        last = totalmillis - (totalmillis % statrate);
    }
    // A value may change only while it still equals prev. From 60, a reading of 62 is taken at
    // once; a later 65 is ignored, since cur and prev differ until the next period copies cur to
    // prev.
    loopi(n) if(prev[i] == cur[i]) cur[i] = next[i];
}

void gl_drawhud(int w, int h)
{
    // These are drawn in the world, so they have to come before the 2D matrices below replace the
    // camera's. They are tested against depth but leave no depth behind.
    if(editmode && !hidehud && !mainmenu)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        renderblendbrush();
        rendereditcursor();
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }

    gettextres(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Pixel coordinates with y growing downwards, which is what drawquad's top-left texture origin
    // relies on.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);

    if(debugsm) viewshadowmap();
    if(debugglare) viewglaretex();
    if(debugdepthfx) viewdepthfxtex();

    glEnable(GL_BLEND);
    if(!mainmenu)
    {
        drawdamagescreen(w, h);
        drawdamagecompass(w, h);
    }

    glEnable(GL_TEXTURE_2D);
    binddefaultshader();

    // Text is laid out in a space enlarged by 1 / conscale: a width of 1920 at 0.33 gives 5818
    // units. abovehud is the height above which the bottom of the screen is free, and lefty stays
    // -1 until something on the left claims a line.
    int conw = int(w / conscale), conh = int(h / conscale), fh = curfont ? FONTH : 0, abovehud = conh - fh, lefty = -1;
    if(!hidehud && !mainmenu)
    {
        if(!hidestats)
        {
            glPushMatrix();
            glScalef(conscale, conscale, 1);

            // Height already used at the bottom right; each line drawn there moves the next one
            // up.
            int roffset = 0;
            if(showfps)
            {
                int next[3];
                getfps(next[0], next[1], next[2]);
                refreshstats(curfps, prevfps, lastfps, next, 3);
                if(showfpsrange) draw_textf("fps %d+%d-%d", conw - 7 * fh, conh - fh * 3 / 2, curfps[0], curfps[1], curfps[2]);
                else draw_textf("fps %d", conw - 5 * fh, conh - fh * 3 / 2, curfps[0]);
                roffset += fh;
            }

            if(wallclock)
            {
                if(!walltime)
                {
                    // The system clock is read once, and later times come from adding totalmillis.
                    walltime = time(NULL) - totalmillis / 1000;
                    if(!walltime) walltime = 1;
                }
                char buf[260];
                if(formatwallclock(buf, sizeof(buf), walltime + totalmillis / 1000, wallclock24 != 0, wallclocksecs != 0))
                {
                    draw_text(buf, conw - 5 * fh, conh - fh * 3 / 2 - roffset);
                    roffset += fh;
                }
            }

            if(editmode || showeditstats)
            {
                int next[8] =
                {
                    vtris * 100 / max(wtris, 1), vverts * 100 / max(wverts, 1),
                    xtraverts / 1024, xtravertsva / 1024, glde, gbatches, getnumqueries(), rplanes
                };
                refreshstats(curstats, prevstats, laststats, next, 8);
                abovehud -= 2 * fh;
                draw_textf("wtr:%dk(%d%%) wvt:%dk(%d%%) evt:%dk eva:%dk", fh / 2, abovehud, wtris / 1024, curstats[0], wverts / 1024, curstats[1], curstats[2], curstats[3]);
                draw_textf("ond:%d va:%d gl:%d(%d) oq:%d lm:%d rp:%d pvs:%d", fh / 2, abovehud + fh, allocnodes * 8, allocva, curstats[4], curstats[5], curstats[6], lightmaps.length(), curstats[7], getnumviewcells());
                lefty = abovehud;
            }

            if(editmode)
            {
                // A negative count stands for a fraction: -8 is shown as "1/8".
                int n = selchildcount;
                draw_textf("cube %s%d", fh / 2, abovehud - fh, n < 0 ? "1/" : "", n < 0 ? -n : n);
                lefty = abovehud - fh;
                // an undefined alias would complain on every frame
                char *editinfo = identexists("edithud") ? executeret("edithud") : NULL;
                if(editinfo)
                {
                    if(editinfo[0])
                    {
                        draw_text(editinfo, fh / 2, abovehud - 2 * fh);
                        lefty = abovehud - 2 * fh;
                    }
                    // The returned string belongs to the caller, so it is freed even if it was
                    // empty and not drawn.
                    DELETEA(editinfo);
                }
            }
            else if(identexists("gamehud"))
            {
                char *gameinfo = executeret("gamehud");
                if(gameinfo)
                {
                    if(gameinfo[0]) draw_text(gameinfo, conw - 5 * fh, conh - fh * 3 / 2 - roffset);
                    DELETEA(gameinfo);
                }
            }

            if(coopedit_collectedits) draw_textf("Edits collected: %i", conw - 10 * fh, 0, changeEditCollectionCubesCounter);

            glPopMatrix();
        }

        if(hidestats || (!editmode && !showeditstats))
        {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            game::gameplayhud(w, h);
            abovehud = min(abovehud, int(conh * game::abovegameplayhud(w, h)));
        }

        rendertexturepanel(w, h);
    }

    // Turns the free height into the -1 to 1 range of the screen: all of conh gives 1, three
    // quarters of it 0.5.
    g3d_limitscale((2 * abovehud - conh) / float(conh));

    if(lefty < 0) lefty = abovehud;
    glPushMatrix();
    glScalef(conscale, conscale, 1);
    int commandh = rendercommand(fh / 2, lefty - fh / 2, conw - fh);
    if(!hidehud || fullconsole) renderconsole(conw, conh, lefty - fh / 2 - commandh);
    glPopMatrix();

    // Drawn after the text and console so that it lies on top of them.
    drawcrosshair(w, h);

    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// ---- minimap ---------------------------------------------------------------

GLuint minimaptex = 0;
// These let the game convert a world position into minimap texture coordinates; drawminimap sets
// them together with the texture.
vec minimapcenter(0, 0, 0), minimapradius(0, 0, 0), minimapscale(0, 0, 0);
bvec minimapcolor(0, 0, 0);

VARR(minimapheight, 0, 0, 2 << 16);
HVARFR(minimapcolour, 0, 0, 0xFFFFFF,
{
    minimapcolor = bvec((minimapcolour >> 16) & 0xFF, (minimapcolour >> 8) & 0xFF, minimapcolour & 0xFF);
});
VARR(minimapclip, 0, 0, 1);
// A new size takes effect at once, but only if a minimap exists.
VARFP(minimapsize, 7, 8, 10, { if(minimaptex) drawminimap(); });

void clearminimap()
{
    if(minimaptex) { glDeleteTextures(1, &minimaptex); minimaptex = 0; }
}

void bindminimap() { glBindTexture(GL_TEXTURE_2D, minimaptex); }

// the texture is drawn in the back buffer, so it can be no larger than the window
int minimaptexsize(int w, int h)
{
    // Halving keeps the size a power of two: with minimapsize 8 and a window 200 pixels high, 256
    // becomes 128.
    int size = 1 << minimapsize, limit = min(min(w, h), hwtexsize);
    while(size > limit && size > 1) size /= 2;
    return size;
}

// Widens the box by each octree leaf that is neither solid nor marked as player clip. c is an
// array of eight cubes of the given size with its corner at x, y, z.
void clipminimap(ivec &clipmin, ivec &clipmax, cube *c, int x, int y, int z, int size)
{
    loopi(8)
    {
        // The bits of the index choose the half on each axis: 5 is binary 101, so the cube lies
        // size further along x and z but not y.
        ivec o(x + (i & 1) * size, y + ((i >> 1) & 1) * size, z + ((i >> 2) & 1) * size);
        if(c[i].children) clipminimap(clipmin, clipmax, c[i].children, o.x, o.y, o.z, size / 2);
        else if(!isentirelysolid(c[i]) && (!c[i].ext || (c[i].ext->material & MATF_CLIP) != MAT_CLIP))
        {
            loopk(3) clipmin[k] = min(clipmin[k], o[k]);
            loopk(3) clipmax[k] = max(clipmax[k], o[k] + size);
        }
    }
}

// The area the minimap shows: the world's geometry, optionally only where
// players can be. Without any, the whole world, since an empty box would
// give the game a zero scale to divide by.
static void minimapbounds(vec &centre, vec &radius)
{
    // The box starts inside out, so the first geometry sets both corners. If there is none, the
    // radius comes out negative and the fallback below applies.
    ivec bbmin(worldsize, worldsize, worldsize), bbmax(0, 0, 0);
    loopi(valist.length())
    {
        const vtxarray *va = valist[i];
        loopk(3) if(va->geommax[k] >= va->geommin[k])
        {
            bbmin[k] = min(bbmin[k], va->geommin[k]);
            bbmax[k] = max(bbmax[k], va->geommax[k]);
        }
    }
    if(minimapclip)
    {
        ivec clipmin(worldsize, worldsize, worldsize), clipmax(0, 0, 0);
        clipminimap(clipmin, clipmax, worldroot, 0, 0, 0, worldsize / 2);
        // Only x and y are narrowed, so the full height of the geometry is kept for placing the
        // camera.
        loopk(2) bbmin[k] = max(bbmin[k], clipmin[k]);
        loopk(2) bbmax[k] = min(bbmax[k], clipmax[k]);
    }
    radius = vec(bbmax).sub(vec(bbmin)).mul(0.5f);
    if(max(radius.x, radius.y) <= 0)
    {
        bbmin = ivec(0, 0, 0);
        bbmax = ivec(worldsize, worldsize, worldsize);
        radius = vec(bbmax).mul(0.5f);
    }
    centre = vec(bbmin).add(radius);
    // The map is square and shows the same scale on both axes, so the larger radius is used for
    // both. The centre must already be computed, as it needs the separate values.
    radius.x = radius.y = max(radius.x, radius.y);
}

static void minimappass()
{
    rendergeom(0, false);
    rendermapmodels();
    renderwater();
    rendermaterials();
    renderalphageom(false);
}

void drawminimap()
{
    // without a window there is nothing to draw it with
    if(!game::needminimap() || !screen) { clearminimap(); return; }

    renderprogress(0, "generating mini-map...", 0, !renderedframe);

    int size = minimaptexsize(screen->w, screen->h);
    if(!minimaptex) glGenTextures(1, &minimaptex);

    vec centre, radius;
    minimapbounds(centre, radius);
    minimapcenter = centre;
    minimapradius = radius;
    // Leaves out the one-texel border: at size 256 a point one full radius from the centre lands
    // at 0.5 ± 0.496, which is texel 1 or 255.
    float scale = (0.5f - 1.0f / size) / radius.x;
    minimapscale = vec(scale, scale, 1);

    minimapping = envmapping = true;
    physent *oldcamera = camera1;
    static physent *cmcamera = NULL;
    if(!cmcamera) cmcamera = new physent;
    if(player) *cmcamera = *player;
    cmcamera->reset();
    cmcamera->type = DYN_CAMERA;
    cmcamera->yaw = 0;
    cmcamera->pitch = -90;
    cmcamera->roll = 0;
    // One unit above the highest geometry, or at minimapheight if that is higher, looking straight
    // down.
    cmcamera->pos = vec(centre.x, centre.y, max(centre.z + radius.z + 1, float(minimapheight)));
    camera1 = cmcamera;

    // from outside the world no visibility cell hides anything
    setviewcell(vec(-1, -1, -1));

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A parallel projection whose far plane lies one unit below height 0, so the bottom of the
    // world is included.
    glOrtho(-radius.x, radius.x, -radius.y, radius.y, 0, camera1->pos.z + 1);
    glScalef(-1, 1, 1);
    glMatrixMode(GL_MODELVIEW);
    transplayer();
    binddefaultshader();

    GLfloat fogc[4] = { minimapcolor.x / 255.0f, minimapcolor.y / 255.0f, minimapcolor.z / 255.0f, 1 };
    // A range this long leaves the world practically without fog for materials that compute it
    // themselves.
    setfogrange(0, 1000000);
    glFogfv(GL_FOG_COLOR, fogc);
    glClearColor(fogc[0], fogc[1], fogc[2], fogc[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // a border of the background, so lookups clamped past the edge show it
    glViewport(1, 1, size - 2, size - 2);
    // The viewport does not limit glClear, so the scissor also protects the border from clears
    // made by the passes below.
    glScissor(1, 1, size - 2, size - 2);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // the mirrored projection turns the winding around
    glFrontFace(GL_CCW);
    resetframestats();

    visiblecubes(false);
    queryreflections();
    drawreflections();

    minimappass();
    // If geometry rises above minimapheight, the first pass has shown it from the top. The second
    // starts at that height and draws over it whatever lies below; where nothing does, the first
    // picture remains.
    if(minimapheight > 0 && centre.z + radius.z > minimapheight)
    {
        glClear(GL_DEPTH_BUFFER_BIT);
        camera1->pos.z = minimapheight;
        transplayer();
        minimappass();
    }

    glFrontFace(GL_CW);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, screen->w, screen->h);
    minimapping = envmapping = false;
    camera1 = oldcamera;

    glBindTexture(GL_TEXTURE_2D, minimaptex);
    // Reads the square just drawn from the corner of the window, so it has to happen before
    // anything else is drawn there.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 0, 0, size, size, 0);
    setuptexparameters(minimaptex, NULL, 3, 1, GL_RGB5, GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}
