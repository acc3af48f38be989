// Placeholder for the server list until the browser lands: it offers no server.
#include "engine.h"

const char *showservers(g3d_gui *cgui) { (void)cgui; return NULL; }
