// Stand-in for the model registry until models land.
#ifndef BRIM_PENDING_MODEL_H
#define BRIM_PENDING_MODEL_H

struct BIH;

struct model
{
    bool collide, shadow;
    BIH *bih;

    model() : collide(true), shadow(true), bih(NULL) {}
    virtual ~model();
    virtual void boundbox(int frame, vec &center, vec &radius) = 0;
    // the ray-test hierarchy, built once; a model without triangles has none
    virtual BIH *setBIH() { return NULL; }
};

// A map-model slot: the model is loaded by name on first use and kept.
struct mapmodelinfo
{
    fixedstring name;
    model *m;
};
extern vector<mapmodelinfo> mapmodels;
extern mapmodelinfo *getmminfo(int i);

extern model *loadmodel(const char *name, int slot = -1, bool msg = false);
extern void preloadusedmapmodels(bool msg = false, bool bih = false);
extern void flushpreloadedmodels();

#endif
