// Placeholder for lighting and shadows: the settings the GL probe adjusts.
#include "engine.h"

int shadowmap = 0;
int smoothshadowmappeel = 0;
int batchlightmaps = 4;
int ffdynlights = 5;
int maxdynlights = 3;
int glare = 0;
