// Water planes, their textures and queries, the water and lava surface
// geometry and the water shading.
#include "engine.h"

VARFP(waterreflect, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterrefract, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterenvmap, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterfallrefract, 0, 0, 1, { cleanreflections(); preloadwatershaders(); });
VARFP(waterfade, 0, 1, 1, { cleanreflections(); preloadwatershaders(); });
VARP(watersubdiv, 0, 2, 3);
VARP(waterlod, 0, 1, 3);
VARFP(vertwater, 0, 1, 1, allchanged());
// how far reflected arrays may lie for their map models to be drawn in a reflection
VARP(reflectdist, 0, 2000, 10000);

bvec watercolor(0x14, 0x46, 0x50), waterfallcolor(0, 0, 0), lavacolor(0xFF, 0x40, 0x00);
static void mirrorcolour(int colour, bvec &out) { out = bvec((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }
HVARFR(watercolour, 0, 0x144650, 0xFFFFFF,
{
    if(!watercolour) watercolour = 0x144650;
    mirrorcolour(watercolour, watercolor);
});
VARR(waterfog, 0, 150, 10000);
HVARFR(waterfallcolour, 0, 0, 0xFFFFFF, mirrorcolour(waterfallcolour, waterfallcolor));
HVARFR(lavacolour, 0, 0xFF4000, 0xFFFFFF,
{
    if(!lavacolour) lavacolour = 0xFF4000;
    mirrorcolour(lavacolour, lavacolor);
});
VARR(lavafog, 0, 50, 10000);
VARR(waterspec, 0, 150, 1000);

VAR(oqwater, 0, 2, 2);
VARFP(reflectsize, 6, 8, 10, cleanreflections());
VARP(maxreflect, 1, 1, 8);
VAR(maskreflect, 0, 2, 16);
VAR(reflectscissor, 0, 1, 1);
VAR(reflectvfc, 0, 1, 1);
VARR(refractclear, 0, 0, 1);

bool reflecting = false, fogging = false, fading = false;
int refracting = 0;
float reflectz = 1e16f;
