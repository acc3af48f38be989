// Stand-in for the parts of the world renderer not built yet.
#ifndef BRIM_PENDING_RENDER_H
#define BRIM_PENDING_RENDER_H

// the camera's matrices and view and the water passes' projection, read by
// the polygon offset and the sphere scissor
extern glmatrixf mvmatrix, projmatrix, clipmatrix, invfogmatrix;
extern float fovy, aspect;
extern int reflectclip;

extern void resetqueries();
extern void invalidatepostfx();
extern void drawminimap();

#endif
