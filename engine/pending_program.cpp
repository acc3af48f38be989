// Stand-in for the frame loop and loading screen until they are built.
#include "engine.h"


void renderprogress(float bar, const char *text, uint tex, bool background)
{
    (void)bar; (void)text; (void)tex; (void)background;
}
