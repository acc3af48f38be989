// The projected shadow map: models drawn into an orthographic, sheared map
// along the shadow direction, then projected onto the world around them.
#ifndef BRIM_SHADOWMAP_H
#define BRIM_SHADOWMAP_H

#include "rendertarget.h"

// Declares the render target for the shadow map and the functions around it. Once per frame
// rendershadowmap fills the map, with casters registering during that pass; afterwards receivers
// are picked with isshadowmapreceiver and drawn between pushshadowmap and popshadowmap. The focus,
// offset and matrix are shared state that the pass rewrites.
struct vtxarray;

struct shadowmaptexture : rendertarget
{
    GLenum attachment() const override;
    const GLenum *colorformats() const override;
    bool shadowcompare() const override;
    bool swaptexs() const override;
    bool dorender() override;
    bool scissorrender(int &x, int &y, int &w, int &h) override;
    bool scissorblur(int &x, int &y, int &w, int &h) override;
    void doclear() override;
    bool filter() const override;
    void dodebug(int w, int h) override;
    // dodebug turns y round itself.
    bool flipdebug() const override { return false; }
};

extern shadowmaptexture shadowmaptex;
extern vec shadowdir, shadowfocus, shadowoffset;
extern float shadowmapmaxz;
extern glmatrixf shadowmapmatrix;
extern bvec shadowmapambientcolor;
extern int shadowmap, shadowmapsize, shadowmapradius, shadowmapheight, ffshadowmapdist, shadowmapdist, fpshadowmap,
           shadowmapprecision, shadowmapambient, shadowmapintensity, blurshadowmap, blursmsigma, shadowmapcasters,
           shadowmapangle, shadowmapbias, shadowmappeelbias, smdepthpeel, smoothshadowmappeel, ffsmscissor, debugsm;

extern void rendershadowmap();
extern bool isshadowmapcaster(const vec &o, float rad);
// Counts the caster and widens the blurred area, so call it once per drawn object and skip the
// drawing when it gives false; isshadowmapcaster is the cheaper test to make first.
extern bool addshadowmapcaster(const vec &o, float xyrad, float zrad);
extern bool isshadowmapreceiver(vtxarray *va);
extern void calcshadowmapbb(const vec &o, float xyrad, float zrad, float &x1, float &y1, float &x2, float &y2);
extern void pushshadowmap();
extern void popshadowmap();
extern void guessshadowdir();
extern void setshadowdir(int angle);
extern void cleanshadowmap();
extern void viewshadowmap();

#endif
