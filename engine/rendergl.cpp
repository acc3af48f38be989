// GL driver probe and render path choice, and shared GL state utilities.
#include "engine.h"
#include <SDL.h>

// settings of other subsystems that the probe adjusts per driver
extern int shadowmap, smoothshadowmappeel, batchlightmaps, ffdynlights, maxdynlights, glare;
extern int waterreflect, waterrefract, waterfallrefract, grass, depthfxprecision, fpdepthfx, depthfxsize, depthfxrect, depthfxfilter, blurdepthfx;
extern int matskel, vacubesize, filltjoints;
extern void cleanupmotionblur();
extern void clearminimap();

bool hasTE = false, hasTEX = false, hasTE3 = false, hasTE4 = false, hasD3 = false, hasMT = false, hasVBO = false,
     hasPBO = false, hasDRE = false, hasMDA = false, hasTF = false, hasNVFB = false, hasFBO = false, hasFBB = false,
     hasOQ = false, hasVP = false, hasFP = false, hasGLSL = false, hasVP2 = false, hasVP3 = false, hasPP = false,
     hasUBO = false, hasBUE = false, hasTR = false, hasDS = false, hasBE = false, hasBC = false, hasFC = false,
     hasCM = false, hasNP2 = false, hasTC = false, hasAF = false, hasGM = false, hasDT = false, hasSGIDT = false,
     hasSH = false, hasSGISH = false, hasNVPCF = false, hasRN = false;

VAR(renderpath, 1, 0, 0);
VAR(avoidshaders, 1, 0, 0);
VAR(minimizetcusage, 1, 0, 0);
VAR(emulatefog, 1, 0, 0);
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

#define GLEXT_DEFINE(type, var, name) type var = NULL;
GLEXT_ALL(GLEXT_DEFINE)
#undef GLEXT_DEFINE

static const char * const renderpathnames[] = { "fixed-function", "assembly shader", "GLSL shader", "assembly/GLSL shader" };

// The extension string as the probe saw it; a driver may return null, which counts as empty.
static char *glexts = NULL;

void *getprocaddress(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}

bool hasext(const char *ext)
{
    return glexts && strstr(glexts, ext) != NULL;
}

ICOMMAND(glext, "s", (char *ext), intret(hasext(ext) ? 1 : 0));

struct glentry { void **ptr; const char *name; };

// All entry points of a group or none: one null pointer makes the extension count as missing.
static bool loadgroup(const glentry *entries, int n)
{
    loopi(n) *entries[i].ptr = getprocaddress(entries[i].name);
    loopi(n) if(!*entries[i].ptr)
    {
        conoutf(CONMSG_WARN, "WARNING: %s is advertised but missing; ignoring its extension", entries[i].name);
        loopj(n) *entries[j].ptr = NULL;
        return false;
    }
    return true;
}

#define GLEXT_ENTRY(type, var, name) { (void **)&var, name },
#define LOADGROUP(group) ([]() { static const glentry entries[] = { group(GLEXT_ENTRY) }; return loadgroup(entries, ARRAY_LEN(entries)); }())

static void report(const char *ext)
{
    if(dbgexts) conoutf(CONMSG_INIT, "Using %s extension.", ext);
}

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
    int n = 0;
    for(; *s >= '0' && *s <= '9'; s++) n = min(n * 10 + (*s - '0'), 1000000000);
    return n;
}

int gl_checkextensions()
{
    const char *vendor = glstring(GL_VENDOR), *exts = glstring(GL_EXTENSIONS),
               *renderer = glstring(GL_RENDERER), *version = glstring(GL_VERSION);
    DELETEA(glexts);
    glexts = newstring(exts);
    conoutf(CONMSG_INIT, "Renderer: %s (%s)", renderer, vendor);
    conoutf(CONMSG_INIT, "Driver: %s", version);

    if(hasext("GL_EXT_texture_env_combine") || hasext("GL_ARB_texture_env_combine"))
    {
        hasTE = true;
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
        shadowmap = 1;
        smoothshadowmappeel = 1;
    }
    if(hasext("GL_NV_float_buffer")) { hasNVFB = true; report("GL_NV_float_buffer"); }

    if(hasext("GL_EXT_framebuffer_object") && LOADGROUP(GLEXT_FBO))
    {
        hasFBO = true;
        report("GL_EXT_framebuffer_object");
        if(hasext("GL_EXT_framebuffer_blit") && LOADGROUP(GLEXT_FBB)) { hasFBB = true; report("GL_EXT_framebuffer_blit"); }
    }
    else conoutf(CONMSG_WARN, "WARNING: No framebuffer object support. (reflective water may be slow)");

    if(hasext("GL_ARB_occlusion_query") && LOADGROUP(GLEXT_OQWIDTH))
    {
        GLint bits = 0;
        glGetQueryiv_(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
        if(bits && LOADGROUP(GLEXT_OQ))
        {
            hasOQ = true;
            report("GL_ARB_occlusion_query");
            if(ati_oq_bug) conoutf(CONMSG_WARN, "WARNING: Using ATI occlusion query bug workaround. (use \"/ati_oq_bug 0\" to disable if unnecessary)");
        }
    }
    if(!hasOQ)
    {
        conoutf(CONMSG_WARN, "WARNING: No occlusion query support! (large maps may be SLOW)");
        vacubesize = 64;
        waterreflect = 0;
    }

    bool lowend = false;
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
    if(lowend)
    {
        maxtexsize = 256;
        reservevpparams = 20;
        batchlightmaps = 0;
        ffdynlights = 0;
        if(!hasOQ) waterrefract = 0;
    }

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
        if(checkglslsupport())
        {
            hasGLSL = true;
            hasglsl = 1;
            if(apple_glsldepth_bug) conoutf(CONMSG_WARN, "WARNING: Using Apple GLSL depth bug workaround. (use \"/apple_glsldepth_bug 0\" to disable if unnecessary");
        }
    }

    bool shadercapable = (hasVP && hasFP) || hasGLSL;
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

    if(hasext("GL_ARB_texture_non_power_of_two")) { hasNP2 = true; report("GL_ARB_texture_non_power_of_two"); }
    else if(usenp2) conoutf(CONMSG_WARN, "WARNING: Non-power-of-two textures not supported!");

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

    if(hasext("GL_ARB_depth_texture")) { hasDT = hasSGIDT = true; report("GL_ARB_depth_texture"); }
    else if(hasext("GL_SGIX_depth_texture")) { hasSGIDT = true; report("GL_SGIX_depth_texture"); }

    if(hasext("GL_ARB_shadow"))
    {
        hasSH = hasSGISH = true;
        if(strstr(vendor, "NVIDIA") || strstr(renderer, "Radeon HD")) hasNVPCF = true;
        report("GL_ARB_shadow");
    }
    else if(hasext("GL_SGIX_shadow")) { hasSGISH = true; report("GL_SGIX_shadow"); }

    if(hasext("GL_EXT_rescale_normal")) { hasRN = true; report("GL_EXT_rescale_normal"); }

    if(!hasSGIDT && !hasSGISH) shadowmap = 0;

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
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);

    bool shadercapable = (hasVP && hasFP) || hasGLSL;
    if(!useshaders || (useshaders < 0 && avoidshaders))
    {
        renderpath = RENDERPATH_FIXEDFUNCTION;
        if(!hasMT || !shadercapable) conoutf(CONMSG_WARN, "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)");
        else if(useshaders < 0 && !hasTF) conoutf(CONMSG_WARN, "WARNING: Disabling shaders for extra performance. (use \"/shaders 1\" to enable shaders if desired)");
    }
    else if(hasMT && shadercapable)
    {
        if(!hasGLSL) renderpath = RENDERPATH_ASSEMBLY;
        else if(hasVP && hasFP && forceglsl <= 0) renderpath = RENDERPATH_ASSEMBLYGLSL;
        else renderpath = RENDERPATH_GLSL;
    }
    else
    {
        renderpath = RENDERPATH_FIXEDFUNCTION;
        conoutf(CONMSG_WARN, "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)");
    }
    conoutf(CONMSG_INIT, "Rendering using the OpenGL %s path.", renderpathnames[renderpath]);

    inittmus();
    setuptexcompress();
}

void cleanupgl()
{
    nowater = nolights = nomasks = 0;
    cleanupmotionblur();
    clearminimap();
}

// ---- scissor and polygon offset ----------------------------------------

FVAR(polygonoffsetfactor, -1e4f, -3.0f, 1e4f);
FVAR(polygonoffsetunits, -1e4f, -3.0f, 1e4f);
FVAR(depthoffset, -1e4f, 0.01f, 1e4f);

static int scissoring = 0;
static GLint oldscissor[4];

bool pushscissor(float sx1, float sy1, float sx2, float sy2)
{
    scissoring = 0;
    if(sx1 <= -1 && sy1 <= -1 && sx2 >= 1 && sy2 >= 1) return false;

    sx1 = clamp((sx1 + 1) / 2, 0.0f, 1.0f);
    sy1 = clamp((sy1 + 1) / 2, 0.0f, 1.0f);
    sx2 = clamp((sx2 + 1) / 2, 0.0f, 1.0f);
    sy2 = clamp((sy2 + 1) / 2, 0.0f, 1.0f);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    int x1 = int(floor(sx1 * viewport[2])), y1 = int(floor(sy1 * viewport[3])),
        x2 = int(ceil(sx2 * viewport[2])), y2 = int(ceil(sy2 * viewport[3]));
    if(x2 <= x1 || y2 <= y1) return false;
    x1 += viewport[0]; x2 += viewport[0];
    y1 += viewport[1]; y2 += viewport[1];

    if(glIsEnabled(GL_SCISSOR_TEST))
    {
        glGetIntegerv(GL_SCISSOR_BOX, oldscissor);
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
    bool clipped = waterclipping();
    glmatrixf offsetmatrix = clipped ? clipmatrix : projmatrix;
    offsetmatrix[14] += depthoffset * projmatrix[10];
    glMatrixMode(GL_PROJECTION);
    if(!clipped) glPushMatrix();
    loadprojection(offsetmatrix);
    glMatrixMode(GL_MODELVIEW);
}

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
    if(d <= 0) return;
    float k = c / z, l = k * k + 1, q = sqrtf(d) / r;
    loopi(2)
    {
        float n = l / (i ? k + q : k - q) - k, p = d / (c * n - z);
        if(!(p > 0)) continue;
        if(c > n * p) low = n * scale;
        else if(c < n * p) high = n * scale;
    }
}

bool calcspherescissor(const vec &centre, float size, float &sx1, float &sy1, float &sx2, float &sy2)
{
    vec worldpos(centre);
    if(reflecting) worldpos.z = 2 * reflectz - worldpos.z;
    vec e;
    mvmatrix.transform(worldpos, e);
    if(e.z > 2 * size)
    {
        sx1 = sy1 = 1;
        sx2 = sy2 = -1;
        return false;
    }
    float focaldist = 1.0f / tanf(fovy * 0.5f * RAD), zz = e.z * e.z - size * size;
    sx1 = sy1 = -1;
    sx2 = sy2 = 1;
    tangentbounds(e.x, e.z, e.x * e.x + zz, size, focaldist / aspect, sx1, sx2);
    tangentbounds(e.y, e.z, e.y * e.y + zz, size, focaldist, sy1, sy2);
    return true;
}
