// Placeholder for environment maps until they land: no cube map loads.
#include "engine.h"

Texture *cubemapload(const char *name, bool mipit, bool msg, bool transient)
{
    (void)name; (void)mipit; (void)msg; (void)transient;
    return NULL;
}
