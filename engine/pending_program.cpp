// Stand-in for the frame loop and loading screen until they are built.
#include "engine.h"

int totalmillis = 0;

void renderprogress(float bar, const char *text, uint tex, bool background)
{
    (void)bar; (void)text; (void)tex; (void)background;
}
