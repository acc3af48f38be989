// Script identifiers, parser and executor.
#include "engine.h"
