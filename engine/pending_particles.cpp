// Stand-in for the decals until they are built: decal calls are recorded,
// nothing is drawn.
#include "engine.h"

void cleardecals() {}

void initdecals() {}

vector<decalcall> decalcalls;

// the record is for tests; a long game starts it afresh rather than grow without end
static const int MAXRECORDED = 4096;

void adddecal(int type, const vec &center, const vec &surface, float radius, const bvec &color, int info)
{
    if(decalcalls.length() >= MAXRECORDED) decalcalls.setsize(0);
    decalcall &d = decalcalls.add();
    d.type = type;
    d.center = center;
    d.surface = surface;
    d.radius = radius;
    d.color = color;
    d.info = info;
}
