// GL driver probe, render path and small GL state utilities.
#ifndef BRIM_RENDERGL_H
#define BRIM_RENDERGL_H

#include "glexts.h"
#include <time.h>

enum { RENDERPATH_FIXEDFUNCTION = 0, RENDERPATH_ASSEMBLY, RENDERPATH_GLSL, RENDERPATH_ASSEMBLYGLSL };

extern bool hasTE, hasTEX, hasTE3, hasTE4, hasD3, hasMT, hasVBO, hasPBO, hasDRE, hasMDA, hasTF, hasNVFB,
            hasFBO, hasFBB, hasOQ, hasVP, hasFP, hasGLSL, hasVP2, hasVP3, hasPP, hasUBO, hasBUE, hasTR,
            hasDS, hasBE, hasBC, hasFC, hasCM, hasNP2, hasTC, hasAF, hasGM, hasDT, hasSGIDT, hasSH,
            hasSGISH, hasNVPCF, hasRN;

extern int renderpath, avoidshaders, minimizetcusage, emulatefog, usevp2, usevp3, usetexrect, hasglsl, useubo, usebue;
extern int ati_skybox_bug, ati_oq_bug, ati_minmax_bug, ati_dph_bug, ati_teximage_bug, ati_line_bug, ati_cubemap_bug,
           ati_ubo_bug, nvidia_scissor_bug, apple_glsldepth_bug, apple_ff_bug, apple_vp_bug, sdl_backingstore_bug,
           intel_quadric_bug, mesa_program_bug, rtscissor, blurtile, rtsharefb, dbgexts;

extern void *getprocaddress(const char *name);
extern bool hasext(const char *ext);
extern int gl_checkextensions();
extern void gl_init(int w, int h, int colourbits, int depthbits, int samples);
extern void cleanupgl();

extern float polygonoffsetfactor, polygonoffsetunits, depthoffset;
extern bool pushscissor(float sx1, float sy1, float sx2, float sy2);
extern void popscissor();
extern void enablepolygonoffset(GLenum mode);
extern void disablepolygonoffset(GLenum mode);
// The screen rectangle (-1..1) a sphere covers; false, with the empty
// rectangle (1, 1, -1, -1), when the sphere lies behind the viewer.
extern bool calcspherescissor(const vec &centre, float size, float &sx1, float &sy1, float &sx2, float &sy2);

#endif

// ---- frame composition ----

extern bool glaring, shadowmapping, renderedgame, envmapping, minimapping;
extern int wireframe;
extern void gl_drawframe(int w, int h);
extern void gl_drawmainmenu(int w, int h);
extern void rendergame(bool mainpass);
extern void invalidatepostfx();

// ---- camera, projection and fog ----

struct physent;
extern physent *camera1;
extern bool detachedcamera;
extern float curfov, curavatarfov, fovy, aspect, nearplane, avatardepth, thirdpersondistance;
extern int farplane, fov, zoom, zoomfov, thirdperson, fog, fogcolour;
extern vec camdir, camright, camup, worldpos;
// world axes onto eye axes, no camera turn or move
extern const glmatrixf viewmatrix;
extern glmatrixf mvmatrix, projmatrix, mvpmatrix, invmvmatrix, invmvpmatrix, envmatrix, fogmatrix, invfogmatrix, clipmatrix;
extern bvec fogcolor;

extern void recomputecamera();
extern void mousemove(int dx, int dy);
extern void disablezoom();
extern void computezoom();
extern void fixcamerarange();
extern bool isthirdperson();
extern void project(float fovy, float aspect, int farplane, bool flipx = false, bool flipy = false, bool swapxy = false, float zscale = 1);
extern void transplayer();
extern void readmatrices();
extern void setenvmatrix();
extern void findorientation();
extern void pushprojection(const glmatrixf *m = NULL);
extern void popprojection();
extern vec calcavatarpos(const vec &pos, float dist);
extern void blendfog(int fogmat, float blend, float logblend, float &start, float &end, float *colour);
extern void setfog(int fogmat, float blend = 1, int abovemat = 0);
// the GL fog start and end, as every path measures them: distance ahead of the camera
extern void setfogrange(float start, float end);
extern void getfogrange(float &start, float &end);

// cube-map faces and the water passes' views
struct cubemapside;
extern int reflectclip, reflectclipavatar, reflectmms, refractsky;
extern void drawcubemap(int size, const vec &o, float yaw, float pitch, const cubemapside &side);
extern void drawreflection(float z, bool refract);

// the HUD: frame-rate, clock and statistics lines, console, crosshair
extern int hidehud, crosshairsize;
extern int xtraverts;
extern void gl_drawhud(int w, int h);
extern void drawcrosshair(int w, int h);
extern void loadcrosshair(const char *name, int index);
extern void writecrosshairs(stream *f);
// the wall-clock text for t, lower-cased, without a 12-hour leading zero
extern bool formatwallclock(char *buf, size_t len, time_t t, bool h24, bool secs);

// screen effects over the finished frame
extern float dcompass[8];
extern int damageblendmillis;
extern void damagecompass(int n, const vec &loc);
extern float fadedcompass(float strength, int elapsed);
extern void drawdamagecompass(int w, int h);
extern void damageblend(int n);
extern void drawdamagescreen(int w, int h);
extern vec liquidoverlaycolour(int mat);
extern void drawfogoverlay(int fogmat, float fogblend, int abovemat);
extern float motionbluralpha();
extern void addmotionblur();
extern void cleanupmotionblur();

// the glare scene, drawn into the bound glare target
extern int skyboxglare;
extern void drawglare();

// the map from above, for the game's HUD
extern GLuint minimaptex;
extern vec minimapcenter, minimapradius, minimapscale;
extern bvec minimapcolor;
extern int minimapheight, minimapcolour, minimapclip, minimapsize;
extern int minimaptexsize(int w, int h);
extern void drawminimap();
extern void bindminimap();
extern void clearminimap();
extern void clipminimap(ivec &clipmin, ivec &clipmax, cube *c, int x, int y, int z, int size);
