// Stand-in for the placement of entities until movement physics lands.
#ifndef BRIM_PENDING_PHYSICS_H
#define BRIM_PENDING_PHYSICS_H

struct dynent;
extern bool entinmap(dynent *d, bool avoidplayers = false);
extern void dropenttofloor(entity *e);

// Stand-in for the ray-test hierarchy: models hand it their triangles.
struct BIH
{
    struct tri
    {
        vec a, b, c;
        float tc[6];
        Texture *tex;
    };
    int numtris;
    BIH(vector<tri> *lists, const char *name = NULL) : numtris(lists[0].length() + lists[1].length()) { (void)name; }
};

#endif
