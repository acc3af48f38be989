// Water planes with their reflection and refraction textures, the water and
// lava surface geometry, and the settings of both.
#ifndef BRIM_WATER_H
#define BRIM_WATER_H

#include "glexts.h"
#include "material.h"

extern int waterreflect, waterrefract, waterenvmap, waterfallrefract, waterfade, watersubdiv, waterlod, vertwater;
extern int reflectdist, waterfog, lavafog, waterspec, oqwater, reflectsize, maxreflect, maskreflect;
extern int reflectscissor, reflectvfc, refractclear;
extern bvec watercolor, waterfallcolor, lavacolor;

// the water passes' flags, outside any pass
extern bool reflecting, fogging, fading;
extern int refracting;
extern float reflectz;

struct occludequery;
struct Texture;

// one water plane: its textures, the surfaces at its height seen this frame
// and the view its textures were made with
struct Reflection
{
    GLuint tex, refracttex;
    int height, depth, lastupdate, lastused;
    glmatrixf projmat;
    occludequery *query, *prevquery;
    vector<materialsurface *> matsurfs;
    // no framebuffer format completed its textures
    bool incomplete;

    Reflection();
};

extern Reflection reflections[16], waterfallrefraction;
extern GLuint reflectionfb, reflectiondb;
extern int rplanes, lastquery;

extern int reflectiontexsize();
extern bool genwatertex(GLuint &tex, GLuint &fb, GLuint &db, bool refract = false);
extern void addreflection(materialsurface &m);
extern void addwaterfallrefraction(materialsurface &m);
extern void queryreflection(Reflection &ref, bool init);
extern void queryreflections();
extern bool reflectionhidden(Reflection &ref);
extern void setprojtexmatrix(Reflection &ref, bool init);
extern void setupwaterfallrefract(GLenum tmu, GLenum nexttmu);
extern void cleanreflection(Reflection &ref);
extern void cleanreflections();

extern bool calcscissorbox(Reflection &ref, int size, vec &vfcmin, vec &vfcmax, int &sx, int &sy, int &sw, int &sh);
extern void maskreflection(Reflection &ref, float offset, bool reflect, bool clear = false);
extern void drawreflections();

extern unsigned calcwatersubdiv(int x, int y, int z, unsigned size);
extern unsigned renderwaterlod(int x, int y, int z, unsigned size, uchar mat = MAT_WATER);
extern void rendervertwater(unsigned subdiv, int x, int y, int z, unsigned size, uchar mat = MAT_WATER);
extern void renderflatwater(int x, int y, int z, unsigned rsize, unsigned csize, uchar mat = MAT_WATER);
extern void renderlava(const materialsurface &m, Texture *tex, float scale);

extern void preloadwatershaders(bool force = false);
extern void setupreflectTMUs();
extern void setuprefractTMUs();
extern void cleanupwaterTMUs(bool refract);
extern void renderwaterff();
extern void renderwater();

#endif
