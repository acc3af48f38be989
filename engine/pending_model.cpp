// Stand-in for models until they are built: map-model slots hold the models
// given to them; no loader exists yet, so a slot without one loads nothing.
#include "engine.h"
#include "bih.h"

model::~model() { delete bih; }

vector<mapmodelinfo> mapmodels;

mapmodelinfo *getmminfo(int slot) { return mapmodels.inrange(slot) ? &mapmodels[slot] : NULL; }

model *loadmodel(const char *name, int slot, bool msg)
{
    (void)msg;
    if(name) return NULL;
    mapmodelinfo *mmi = getmminfo(slot);
    return mmi ? mmi->m : NULL;
}

// settings the GL set-up adjusts
int matskel = 1;
int lightmodels = 1;

void preloadusedmapmodels(bool msg, bool bih)
{
    (void)msg;
    if(!bih) return;
    vector<extentity *> &ents = entities::getents();
    loopi(ents.length()) if(ents[i]->type == ET_MAPMODEL)
    {
        model *m = loadmodel(NULL, ents[i]->attr2);
        if(m) m->setBIH();
    }
}
void flushpreloadedmodels() {}

void cleanupmodels() {}
void clear_mdls() {}
