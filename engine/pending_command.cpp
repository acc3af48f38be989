// Placeholder for the script system until it is built: registrations keep
// their defaults and console lines go to standard output.
#include "engine.h"

int variable(const char *name, int min, int cur, int max, int *storage, identfun fun, int flags)
{
    (void)name; (void)min; (void)max; (void)storage; (void)fun; (void)flags;
    return cur;
}

float fvariable(const char *name, float min, float cur, float max, float *storage, identfun fun, int flags)
{
    (void)name; (void)min; (void)max; (void)storage; (void)fun; (void)flags;
    return cur;
}

char *svariable(const char *name, const char *cur, char **storage, identfun fun, int flags)
{
    (void)name; (void)storage; (void)fun; (void)flags;
    return newstring(cur);
}

bool addcommand(const char *name, identfun fun, const char *narg)
{
    (void)name; (void)fun; (void)narg;
    return false;
}

void conoutfv(int type, const char *fmt, va_list args)
{
    (void)type;
    vprintf(fmt, args);
    putchar('\n');
}

void conoutf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    conoutfv(CONMSG_INFO, fmt, args);
    va_end(args);
}

void conoutf(int type, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    conoutfv(type, fmt, args);
    va_end(args);
}

// No executor yet to hand results to.
void intret(int v)
{
    (void)v;
}
