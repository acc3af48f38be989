// Stand-in for the model renderer's drawing entry until it lands: models are
// drawn at once, without culling or batching, and a query group simply
// counts the samples of what is drawn inside it.
#include "engine.h"

static occludequery *modelquery = NULL;

void rendermodel(entitylight *light, const char *mdl, int anim, const vec &o, float yaw, float pitch, int flags,
                 dynent *d, modelattach *a, int basetime, int basetime2, float trans)
{
    model *m = loadmodel(mdl);
    if(!m) return;
    if(flags & MDL_NO_DRAW) anim |= ANIMF_NORENDER;
    vec color(1, 1, 1), dir(0, 0, 1);
    if(light)
    {
        color = light->color;
        dir = light->dir;
    }
    m->startrender();
    m->render(anim, basetime, basetime2, o, yaw, pitch, d, a, color, dir, trans);
    m->endrender();
}

// nothing is queued, so there is nothing to draw at the end
void startmodelbatches() {}
void endmodelbatches() {}

void startmodelquery(occludequery *query)
{
    modelquery = query;
    if(query) glBeginQuery_(GL_SAMPLES_PASSED_ARB, query->id);
}

void endmodelquery()
{
    if(!modelquery) return;
    glEndQuery_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
    modelquery = NULL;
}
