// The game as the GL tests see it: the program makes its local player at
// start, so the scenes here do too, once.
#include "../gameclient.h"
