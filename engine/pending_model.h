// Stand-in for the model registry until models land.
#ifndef BRIM_PENDING_MODEL_H
#define BRIM_PENDING_MODEL_H

struct animinfo
{
    int anim, frame, range, basetime;
    float speed;

    animinfo() : anim(0), frame(0), range(0), basetime(0), speed(100.0f) {}
};

struct model;
struct BIH;

// animation blending state of one model part
struct animinterpinfo
{
    animinfo prev, cur;
    int lastswitch;
    model *lastmodel;

    animinterpinfo() : lastswitch(-1), lastmodel(NULL) {}
};

struct model
{
    bool collide, ellipsecollide, shadow;
    vec bbcenter, bbradius, bbextend;
    float collideradius, collideheight;
    BIH *bih;

    model() : collide(true), ellipsecollide(false), shadow(true), bbcenter(0, 0, 0), bbradius(0, 0, 0), bbextend(0, 0, 0),
        collideradius(0), collideheight(0), bih(NULL) {}
    virtual ~model();
    virtual void calcbb(int frame, vec &center, vec &radius) = 0;
    // the ray-test hierarchy, built once; a model without triangles has none
    virtual BIH *setBIH() { return NULL; }

    // frame 0's box is kept once computed; the extension widens every box
    void boundbox(int frame, vec &center, vec &radius)
    {
        if(frame) calcbb(frame, center, radius);
        else
        {
            if(bbradius.iszero()) calcbb(0, bbcenter, bbradius);
            center = bbcenter;
            radius = bbradius;
        }
        radius.add(bbextend);
    }
};

struct mapmodelinfo
{
    fixedstring name;
    model *m;
};

extern vector<mapmodelinfo> mapmodels;
extern mapmodelinfo *getmminfo(int slot);
extern model *loadmodel(const char *name, int slot = -1, bool msg = false);
extern void preloadusedmapmodels(bool msg = false, bool bih = false);
extern void flushpreloadedmodels();

#endif
