// Stand-in for the parts of the world renderer not built yet.
#ifndef BRIM_PENDING_RENDER_H
#define BRIM_PENDING_RENDER_H

// the water passes' clip setting, read by the polygon offset
extern int reflectclip;

extern void drawminimap();
extern int outline;
extern void drawdamagescreen(int w, int h);
extern void drawdamagecompass(int w, int h);
extern void renderalphageom(bool fogpass);
extern void rendermapmodels();
extern void renderoutline();
extern void addmotionblur();
extern void drawfogoverlay(int fogmat, float fogblend, int abovemat);

#endif
