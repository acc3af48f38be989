// Grass blades stood up on the grass triangles near the camera.
#ifndef BRIM_GRASS_H
#define BRIM_GRASS_H

struct grasstri;

enum { NUMGRASSWEDGES = 8, NUMGRASSOFFSETS = 32 };

// a 45-degree wedge of the ground around the camera: rows cross it at right
// angles to its middle direction
struct grasswedge
{
    vec dir, across1, across2;
    vec4 edge1, edge2;

    grasswedge(int i);
};
extern grasswedge grasswedges[NUMGRASSWEDGES];

struct grassvert
{
    vec pos;
    uchar color[4];
    float u, v, lmu, lmv;
};

struct grassgroup
{
    const grasstri *tri;
    float dist;
    GLuint tex, lmtex;
    int offset, numquads;
};

extern vector<grassvert> grassverts;
extern vector<grassgroup> grassgroups;
extern float grassoffsets[NUMGRASSOFFSETS], grassanimoffsets[NUMGRASSOFFSETS];
extern bvec grasscolor;
extern int grass, dbggrass, grassdist, grassheight, grassanimmillis, grassscale, grasscolour;
extern float grasstaper, grassstep, grassanimscale, grassalpha;

extern void var_grasscolour();
extern int comparegrassgroups(const grassgroup *x, const grassgroup *y);
extern void generategrass();
extern void rendergrass();

#endif
