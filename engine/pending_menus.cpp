// Placeholder for the server list and the texture browser until they land:
// the list offers no server and the browser queues no window.
#include "engine.h"

const char *showservers(g3d_gui *cgui) { (void)cgui; return NULL; }
