// The generated models, written once per benchmark program into a scratch directory.
#ifndef BRIM_BENCH_MODELFILES_H
#define BRIM_BENCH_MODELFILES_H

#include <stdlib.h>
#include "engine.h"

// the directory holding packages/models, or null when the model script failed
static inline const char *generatedmodels()
{
    static char dir[] = "/tmp/brimbenchmodelsXXXXXX";
    static bool made = false;
    if(!made)
    {
        if(!mkdtemp(dir)) return NULL;
        formatfixedstring(cmd)("python3 '%s/tools/mkmodels.py' '%s' --noskins", BRIM_SOURCE_DIR, dir);
        if(system(cmd)) return NULL;
        made = true;
    }
    return dir;
}

#endif
