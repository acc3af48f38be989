// Placeholder for models: the settings the GL set-up adjusts.
#include "engine.h"

int matskel = 1;
int lightmodels = 1;
