// The glare pass: the scene drawn once more in glare mode into a small square
// target, blurred, and added over the finished frame.
#include "engine.h"
#include "glare.h"

// Draws the glare view into a square off-screen target and adds it over the frame. drawglaretex
// has to run before addglare, which does nothing while the target has no texture.
glaretexture glaretex;

bool glaretexture::dorender()
{
    drawglare();
    return true;
}

void cleanupglare() { glaretex.releasegl(true); }

// An exponent: 8 gives a 256-pixel square. Changing it releases the target.
VARFP(glaresize, 6, 8, 10, cleanupglare());
VARP(glare, 0, 0, 1);
VARP(blurglare, 0, 4, 7);
VARP(blurglaresigma, 1, 50, 200);
FVARP(glarescale, 0, 1, 8);
VAR(debugglare, 0, 0, 1);

static bool glarepath() { return glare && renderpath != RENDERPATH_FIXEDFUNCTION; }

void viewglaretex()
{
    if(!glaretex.rendertexture) return;
    glaretex.debugview();
}

void drawglaretex()
{
    if(!glarepath()) return;
    glaretex.render(1 << glaresize, 1 << glaresize, blurglare, blurglaresigma / 100.0f);
}

void addglare()
{
    if(!glarepath() || !glaretex.rendertexture) return;

    glEnable(GL_BLEND);
    // Plain addition: black texels leave the frame unchanged.
    glBlendFunc(GL_ONE, GL_ONE);

    static Shader *glareshader = NULL;
    static bool looked = false;
    // The flag remembers a failed lookup too, so a missing shader is not searched for each frame.
    if(!looked) { glareshader = lookupshaderbyname("glare"); looked = true; }
    if(glareshader) glareshader->set();

    glBindTexture(GL_TEXTURE_2D, glaretex.rendertexture);
    setlocalparamf("glarescale", PARAMKIND_PIXEL, 0, glarescale, glarescale, glarescale);

    // With identity matrices the corners at -1 and 1 span the viewport; the pops below restore the
    // scene's matrices.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    varray::enable();
    varray::defattrib(VATTR_POSITION, 2, GL_FLOAT);
    varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
    varray::begin(GL_TRIANGLE_STRIP);
    varray::attrib<float>(-1, -1); varray::attrib<float>(0, 0);
    varray::attrib<float>(1, -1); varray::attrib<float>(1, 0);
    varray::attrib<float>(-1, 1); varray::attrib<float>(0, 1);
    varray::attrib<float>(1, 1); varray::attrib<float>(1, 1);
    xtraverts += varray::end();
    varray::disable();

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    glDisable(GL_BLEND);
}
