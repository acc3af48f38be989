// Placeholder for the server list, the texture browser
// and the game's own windows until they land: the list offers no server and
// the browser and the game queue no window.
#include "engine.h"

const char *showservers(g3d_gui *cgui) { (void)cgui; return NULL; }
void g3d_texturemenu() {}
namespace game { void g3d_gamemenus() {} }

