// Culling, occlusion queries and the batched drawing of the world's vertex arrays.
#ifndef BRIM_RENDERVA_H
#define BRIM_RENDERVA_H

enum { VIS_PVS_FULL = 4, VIS_PVS_PARTIAL, VIS_PVS_FOGGED };

// ---- view-frustum culling ----

extern plane vfcP[5];
extern float vfcDfog, vfcDnear[5], vfcDfar[5];
extern vtxarray *reflectedva;

extern void calcvfcD();
extern void setvfcP(float z = -1, const vec &bbmin = vec(-1, -1, -1), const vec &bbmax = vec(1, 1, 1));
extern void savevfcP();
extern void restorevfcP();
extern int isvisiblesphere(float rad, const vec &cv);
extern bool isfoggedsphere(float rad, const vec &cv);
extern int isvisiblecube(const ivec &o, int size);
extern float vadist(vtxarray *va, const vec &p);
extern void addvisibleva(vtxarray *va);
extern void findvisiblevas(vector<vtxarray *> &vas, bool resetocclusion = false);
extern void sortvisiblevas();
extern void visiblecubes(bool cull = true);
extern void findreflectedvas(vector<vtxarray *> &vas, int prevvfc = VIS_PARTIAL);

#endif
