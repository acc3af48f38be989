// Placeholder for the shared random generator until it lands.
#include "tools.h"

uint randomMT()
{
    static uint state = 5489;
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}
