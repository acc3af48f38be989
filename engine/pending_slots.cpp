// Stand-in for the texture slots until they land: no slot or virtual slot is
// ever declared, so maps carry no virtual-slot records yet.
#include "engine.h"

vector<VSlot *> vslots;

void clearslots() { vslots.deletecontents(); }
int compactvslots() { return vslots.length(); }

void savevslots(stream *f, int numvslots) { (void)f; (void)numvslots; }

void loadvslots(stream *f, int numvslots)
{
    (void)f;
    if(numvslots) conoutf(CONMSG_ERROR, "virtual slots are not supported yet (%d in map)", numvslots);
}
