// Placeholder for the program's start-up, window and loading screen.
#include "engine.h"
#include <SDL.h>

SDL_Surface *screen = NULL;
int totalmillis = 0;
float loadprogress = 0;

// Nothing is queued yet: every change applies at once.
bool initwarning(const char *desc, int level, int type)
{
    (void)desc; (void)level; (void)type;
    return false;
}

void renderprogress(float bar, const char *text, GLuint tex, bool background)
{
    (void)bar; (void)text; (void)tex; (void)background;
}
