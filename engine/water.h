// Water planes with their reflection and refraction textures, the water and
// lava surface geometry, and the settings of both.
#ifndef BRIM_WATER_H
#define BRIM_WATER_H

#include "material.h"

extern int waterreflect, waterrefract, waterenvmap, waterfallrefract, waterfade, watersubdiv, waterlod, vertwater;
extern int reflectdist, waterfog, lavafog, waterspec, oqwater, reflectsize, maxreflect, maskreflect;
extern int reflectscissor, reflectvfc, refractclear;
extern bvec watercolor, waterfallcolor, lavacolor;

// the water passes' flags, outside any pass
extern bool reflecting, fogging, fading;
extern int refracting;
extern float reflectz;

extern void preloadwatershaders(bool force = false);

#endif
