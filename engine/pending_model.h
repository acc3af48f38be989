// Stand-in for the model registry until models land.
#ifndef BRIM_PENDING_MODEL_H
#define BRIM_PENDING_MODEL_H

struct model
{
    virtual ~model() {}
    virtual void boundbox(int frame, vec &center, vec &radius) = 0;
};

extern model *loadmodel(const char *name, int slot = -1, bool msg = false);
extern void preloadusedmapmodels(bool msg = false, bool bih = false);
extern void flushpreloadedmodels();

#endif
