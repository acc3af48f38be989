// Stand-in for models until they are built: no model file loads yet, so a
// map-model slot holds only a model handed to it in code.
#include "engine.h"
#include "bih.h"

model::~model() { delete bih; }

vector<mapmodelinfo> mapmodels;

mapmodelinfo *getmminfo(int i) { return mapmodels.inrange(i) ? &mapmodels[i] : NULL; }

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
