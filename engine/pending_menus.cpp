// Placeholder for menus, the apply-changes list and the video recorder until
// they land: no menu ever takes input, changes are not collected.
#include "engine.h"

int mainmenu = 0;

void addchange(const char *desc, int type) { (void)desc; (void)type; }
void clearchanges(int type) { (void)type; }
void menuprocess() {}
void g3d_render() {}
bool g3d_movecursor(int dx, int dy) { (void)dx; (void)dy; return false; }
// no menu window exists, so the mouse is never over one
bool g3d_windowhit(bool on, bool act) { (void)on; (void)act; return false; }
void g3d_cursorpos(float &x, float &y) { x = y = 0.5f; }
void g3d_limitscale(float scale) { (void)scale; }
bool menukey(int code, bool isdown, int cooked) { (void)code; (void)isdown; (void)cooked; return false; }

void consolebox(int x1, int y1, int x2, int y2)
{
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 0.6f);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2i(x1, y1); glVertex2i(x2, y1); glVertex2i(x1, y2); glVertex2i(x2, y2);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
}

namespace recorder
{
    void capture() {}
    void stop() {}
    void cleanup() {}
}

void clearmainmenu() { mainmenu = 0; }
