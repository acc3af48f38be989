// This process's memory as the kernel counts it, for tests that bound what an
// input may cost.
#ifndef BRIM_TEST_SELFMEMORY_H
#define BRIM_TEST_SELFMEMORY_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// what the kernel says of this process, in kB: "VmRSS" or "VmHWM" (the peak)
inline long statuskb(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if(!f) return -1;
    char line[256];
    long kb = -1;
    size_t n = strlen(field);
    while(fgets(line, sizeof(line), f)) if(!strncmp(line, field, n) && line[n] == ':') kb = atol(line + n + 1);
    fclose(f);
    return kb;
}

// the peak resident size starts again from the present one
inline bool resetpeak()
{
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if(!f) return false;
    bool ok = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok;
}

#endif
