// Stand-in for the slot tables until they land: only the dummy slot exists,
// and it is never in the table of loaded slots.
#include "engine.h"

Slot dummyslot;
VSlot dummyvslot(&dummyslot);

void linkslotshaders() {}
