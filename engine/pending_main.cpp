// Placeholder for the program's clocks, start-up, window and fatal errors until they land.
#include "engine.h"
#include <SDL.h>

int totalmillis = 0, lastmillis = 0;
bool restoredinits = false;
SDL_Surface *screen = NULL;
float loadprogress = 0;

void fatal(const char *s, ...)
{
    fixedstring msg;
    va_list args;
    va_start(args, s);
    vformatstring(msg, s, args);
    va_end(args);
    puts(msg);
    exit(EXIT_FAILURE);
}

// Nothing is queued yet: every change applies at once.
bool initwarning(const char *desc, int level, int type)
{
    (void)desc; (void)level; (void)type;
    return false;
}
