// Placeholder for the renderer's crosshair slots until they land.
#include "engine.h"

void writecrosshairs(stream *f) { f->printf("\n"); }
