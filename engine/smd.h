// smd: one text file kind for a mesh with its skeleton and for an animation:
// nodes, a skeleton section of timed bone poses, and weighted triangles.
#ifndef BRIM_SMD_H
#define BRIM_SMD_H

#include "skelmodel.h"
#include "md5.h"

struct smdbone
{
    fixedstring name;
    int parent;
};

typedef md5adjustment smdadjustment;

struct smd : skelmodel
{
    struct smdmesh : skelmesh {};

    struct smdmeshgroup : skelmeshgroup
    {
        bool loadmesh(const char *filename);
        skelanimspec *loadanim(const char *filename);
    };

    smd(const char *name) : skelmodel(name) {}

    int type() const { return MDL_SMD; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern smd *loadingsmd;
extern fixedstring smddir;
extern vector<smdadjustment> smdadjustments;

// the readers on a file already in memory, as the loaders call them
extern bool loadsmdmeshdata(smd::smdmeshgroup &g, const char *text, int len, const char *name);
extern skelmodel::skelanimspec *loadsmdanimdata(smd::smdmeshgroup &g, const char *text, int len, const char *name);

#endif
