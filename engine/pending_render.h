// Stand-in for the world renderer's vertex arrays until that subsystem lands.
#ifndef BRIM_PENDING_RENDER_H
#define BRIM_PENDING_RENDER_H

struct octaentities;

// only the fields the octree code reads or writes
struct vtxarray
{
    int hasmerges;
    ivec bbmin, bbmax;
    vector<octaentities *> mapmodels;
};

enum { MERGE_ORIGIN = 1 << 0, MERGE_PART = 1 << 1, MERGE_USE = 1 << 2 };

extern int vahasmerges;
extern void allchanged(bool load = false);
extern void destroyva(vtxarray *va, bool reparent = true);
extern void updatevabb(vtxarray *va, bool force = false);

// the camera's matrices and view and the water passes' projection, read by
// the polygon offset and the sphere scissor
extern glmatrixf mvmatrix, projmatrix, clipmatrix, invfogmatrix;
extern float fovy, aspect;
extern int reflectclip;

#endif
