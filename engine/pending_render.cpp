// Placeholder for the world renderer's settings that no pass of its own
// holds yet.
#include "engine.h"

// settings the GL probe adjusts and clean-ups it calls

int reflectclip = 6;
