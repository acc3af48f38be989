// Text formatting helpers behind tools.h.
#include "tools.h"

void vformatstring(char *d, const char *fmt, va_list v, int len)
{
    vsnprintf(d, len, fmt, v);
    d[len - 1] = '\0';
}

void formatstring(char *d, const char *fmt, ...)
{
    va_list v;
    va_start(v, fmt);
    vformatstring(d, fmt, v, MAXSTRLEN);
    va_end(v);
}
