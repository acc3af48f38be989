// Render-to-texture targets: a view drawn into a texture through a virtual
// hook, optionally scissored and blurred over the tiles that received something.
#ifndef BRIM_RENDERTARGET_H
#define BRIM_RENDERTARGET_H

#include "tools.h"
#include "glexts.h"

// Declares the base for textures that a view is rendered into. A derived type adjusts the
// behaviour by overriding the virtual hooks, whose defaults here ask for a colour attachment,
// depth testing and filtering, while render takes the size and the blur settings of one update.
// Each target carries its own GL object names, scissor box and blur tile mask.
static const int BLURTILES = 32;
static const uint BLURTILEMASK = 0xFFFFFFFFU;

struct rendertarget
{
    int texwidth, texheight, viewwidth, viewheight;
    GLenum colourformat, depthformat, textarget;
    GLuint rendertexture, renderframebuffer, renderdepthbuffer, blurtexture, blurframebuffer, blurdepthbuffer;
    int blurradius;
    float blurdeviation;
    float blurweights[8], bluroffsets[8];
    float scissorbox[4];
    // A row is one 32-bit word, which gives one bit to each of the BLURTILES columns, and
    // BLURTILEMASK stands for a full row. The count cannot grow past 32 without a wider element
    // type.
    uint blurtilemask[BLURTILES + 1];
    bool initialised;
    // no format gave a complete framebuffer: not drawn until re-created
    bool incomplete, warnedincomplete;

    rendertarget();
    // The body is empty and the object names are plain integers, so destruction releases no GL
    // objects by itself.
    virtual ~rendertarget() {}

    virtual GLenum attachment() const { return GL_COLOR_ATTACHMENT0_EXT; }
    virtual const GLenum *colorformats() const;
    virtual const GLenum *depthformats() const;
    virtual bool depthtest() const { return true; }
    virtual bool shadowcompare() const { return false; }
    virtual void rendertiles();
    virtual bool swaptexs() const { return false; }
    virtual bool dorender() { return true; }
    virtual bool shouldrender() { return true; }
    virtual void doblur(int blurradius, float blursigma);
    virtual bool scissorrender(int &x, int &y, int &w, int &h);
    virtual bool scissorblur(int &x, int &y, int &w, int &h);
    virtual void doclear() {}
    virtual bool screenview() const { return false; }
    virtual bool texrect() const { return false; }
    virtual bool filter() const { return true; }
    virtual void dodebug(int w, int h) { (void)w; (void)h; }
    virtual bool flipdebug() const { return true; }

    void render(int w, int h, int blurradius = 0, float blursigma = 0);
    void setup(int w, int h);
    void setupblur();
    void releasegl(bool full = false);
    void releaseblur();
    void extendscissor(float x1, float y1, float x2, float y2);
    void markblurtiles(float x1, float y1, float x2, float y2, int extra = 0);
    void debugview();

  private:
    bool scissorfor(int &x, int &y, int &w, int &h, int margin) const;
};

#endif
