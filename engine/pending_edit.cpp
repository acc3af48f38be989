// Stand-in for world editing until it is built.
#include "engine.h"

selinfo sel = { 0, 0, 0, 0, 0, ivec(0, 0, 0), ivec(0, 0, 0), 0, 0 };
