// Text formatting and random number helpers behind tools.h.
#include "tools.h"

#include <time.h>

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

// ---- Mersenne twister MT19937 ---------------------------------------------

enum { MT_N = 624, MT_M = 397 };
static const uint MT_MATRIX = 0x9908B0DFU, MT_UPPER = 0x80000000U, MT_LOWER = 0x7FFFFFFFU;

static uint mtstate[MT_N];
static int mtleft = -1, mtnext = 0; // mtleft < 0: never seeded

// The seed's lowest bit is forced on so the 69069 fill never degenerates.
void seedMT(uint seed)
{
    uint x = seed | 1U;
    mtstate[0] = x;
    for(int i = 1; i < MT_N; i++) mtstate[i] = x *= 69069U;
    mtleft = 0;
}

static void twistMT()
{
    loopi(MT_N)
    {
        uint y = (mtstate[i] & MT_UPPER) | (mtstate[(i + 1) % MT_N] & MT_LOWER);
        mtstate[i] = mtstate[(i + MT_M) % MT_N] ^ (y >> 1) ^ (y & 1 ? MT_MATRIX : 0U);
    }
    mtleft = MT_N;
    mtnext = 0;
}

uint randomMT()
{
    if(mtleft <= 0)
    {
        if(mtleft < 0) seedMT(uint(time(NULL)));
        twistMT();
    }
    mtleft--;
    uint y = mtstate[mtnext++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680U;
    y ^= (y << 15) & 0xEFC60000U;
    y ^= y >> 18;
    return y;
}
