// Stand-ins for ragdolls until they land: no entity ever has one, so none has
// bounds, an age or anything to free.
#include "engine.h"

bool ragdollbounds(const dynent *d, vec &center, float &radius) { (void)d; (void)center; (void)radius; return false; }
int ragdollmillis(const dynent *d) { (void)d; return 0; }
void cleanragdoll(dynent *d) { (void)d; }
