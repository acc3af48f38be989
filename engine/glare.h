// The glare pass: glowing things drawn into a small blurred target and added over the frame.
#ifndef BRIM_GLARE_H
#define BRIM_GLARE_H

#include "rendertarget.h"

struct glaretexture : rendertarget
{
    bool dorender() override;
};

extern glaretexture glaretex;
extern int glare, glaresize, blurglare, blurglaresigma, debugglare;
extern float glarescale;

extern void drawglaretex();
extern void addglare();
extern void cleanupglare();
extern void viewglaretex();

#endif
