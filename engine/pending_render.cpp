// Placeholder for the world renderer until it lands: a frame is a cleared
// screen with the console and command line laid out as the HUD places them.
#include "engine.h"

bool envmapping = false;
int xtraverts = 0;

static void drawhudconsole(int w, int h)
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

void gl_drawframe(int w, int h)
{
    xtraverts = 0;
    glClear(GL_COLOR_BUFFER_BIT);
    drawhudconsole(w, h);
}

void gl_drawmainmenu(int w, int h) { gl_drawframe(w, h); }
// no crosshair can be loaded yet, so only the section's closing line is written
void writecrosshairs(stream *f) { f->putstring("\n"); }
// the arrays' GL buffers go with the context; the rebuild after the reset makes them anew
void cleanupva() { clearvas(worldroot); }

// no occlusion queries, post-processing cache or minimap exist yet
void resetqueries() {}
void invalidatepostfx() {}
void drawminimap() {}

// settings the GL probe adjusts and clean-ups it calls
int caustics = 1;

int reflectclip = 6;

void cleanupmotionblur() {}
void clearminimap() {}
