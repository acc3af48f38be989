// Placeholder for the renderers that come later: the HUD is the console and
// command line where the HUD places them; alpha geometry, map models, the
// outline, motion blur, the fog overlay and the minimap draw nothing yet.
#include "engine.h"

int xtraverts = 0;
VAR(outline, 0, 0, 1);

void gl_drawhud(int w, int h)
{
    const float conscale = 0.33f;
    gettextres(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    int conw = int(w / conscale), conh = int(h / conscale), fh = curfont ? FONTH : 0, abovehud = conh - fh;
    glPushMatrix();
    glScalef(conscale, conscale, 1);
    int commandh = rendercommand(fh / 2, abovehud - fh / 2, conw - fh);
    renderconsole(conw, conh, abovehud - fh / 2 - commandh);
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void renderalphageom(bool fogpass) { (void)fogpass; }
void rendermapmodels() {}
void renderoutline() {}
void addmotionblur() {}
void drawfogoverlay(int fogmat, float fogblend, int abovemat) { (void)fogmat; (void)fogblend; (void)abovemat; }
// no crosshair can be loaded yet, so only the section's closing line is written
void writecrosshairs(stream *f) { f->putstring("\n"); }

// no minimap exists yet
void drawminimap() {}

// settings the GL probe adjusts and clean-ups it calls

int reflectclip = 6;

void cleanupmotionblur() {}
void clearminimap() {}
