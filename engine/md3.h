// md3: named meshes of 1/64-unit keyframes, with tags to hang parts at.
#ifndef BRIM_MD3_H
#define BRIM_MD3_H

#include "vertmodel.h"

struct md3 : vertmodel
{
    struct md3meshgroup : vertmeshgroup
    {
        bool load(const char *filename);
    };

    md3(const char *name) : vertmodel(name) {}

    int type() const { return MDL_MD3; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern md3 *loadingmd3;
extern fixedstring md3dir;

// the reader on a file already in memory, as the loader calls it
extern bool loadmd3data(vertmodel::vertmeshgroup &g, const uchar *data, int len, const char *name);

#endif
