// Stand-in for the parts of the world renderer not built yet.
#ifndef BRIM_PENDING_RENDER_H
#define BRIM_PENDING_RENDER_H

extern void drawminimap();
extern int outline;
extern void renderalphageom(bool fogpass);
extern void rendermapmodels();
extern void renderreflectedmapmodels();
extern void renderoutline();

#endif
