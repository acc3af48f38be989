// Soft-particle depth effects: the world's view depth around fireballs that
// cut into it, for the explosion and particle shaders.
#ifndef BRIM_DEPTHFX_H
#define BRIM_DEPTHFX_H

enum { MAXDFXRANGES = 4 };

extern void *depthfxowners[MAXDFXRANGES];
extern float depthfxranges[MAXDFXRANGES];
extern int numdepthfxranges;
extern vec depthfxmin, depthfxmax;
extern int depthfx, depthfxsize, depthfxrect, depthfxfilter, fpdepthfx, depthfxprecision, depthfxemuprecision, depthfxparts,
           depthfxscale, depthfxfpscale, depthfxblend, depthfxpartblend, depthfxmargin, depthfxbias, blurdepthfx,
           blurdepthfxsigma, depthfxscissor, debugdepthfx;

// the target as it stands: texture, size, colour format and scissor box
struct depthfxstate
{
    GLuint texture;
    int texwidth, texheight;
    GLenum colourformat;
    float scissorbox[4];
};
extern const depthfxstate depthfxinfo();

// where in the colour-format list the target starts looking
extern int depthfxformatstart();
// one fireball renderer's balls in the world: ranges kept nearest first, the box grown
extern int finddepthfxranges(int type, void **owners, float *ranges, int numranges, int maxranges, vec &bbmin, vec &bbmax);
extern void finddepthfxranges();
extern void drawdepthfxtex();
extern bool binddepthfxtex();
extern void binddepthfxparams(float blend, float minblend = 0, bool allow = true, void *owner = NULL);
extern void viewdepthfxtex();
extern void cleanupdepthfx();

#endif
