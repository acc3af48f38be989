// Placeholder for the program's random numbers until they land.
#include "engine.h"

uint randomMT() { return (uint(rand()) << 16) ^ uint(rand()); }
void seedMT(uint seed) { srand(seed); }
