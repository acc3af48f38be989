// Stand-in for the parts of the world renderer not built yet.
#ifndef BRIM_PENDING_RENDER_H
#define BRIM_PENDING_RENDER_H

// the water passes' clip setting, read by the polygon offset
extern int reflectclip;

extern void drawminimap();
extern void renderalphageom(bool fogpass);

#endif
