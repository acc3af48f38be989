// Placeholder for the decals until they land.
#include "engine.h"

void renderdecals(bool mainpass) { (void)mainpass; }
