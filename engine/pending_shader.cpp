// Placeholder for the shader system until it lands: the fixed-function path
// needs no shaders, so binding does nothing.
#include "engine.h"

void Shader::set() {}
Shader *defaultshader = NULL;

VARN(shaders, useshaders, -1, -1, 1);
VAR(forceglsl, 0, 0, 1);
VAR(shaderprecision, 0, 0, 2);

void loadshaders() {}
void cleanupshaders() {}
void reloadshaders() {}
