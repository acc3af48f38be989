// Placeholder for the program's clocks, start-up flags and fatal errors until they land.
#include "engine.h"

int totalmillis = 0, lastmillis = 0;
bool restoredinits = false;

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
