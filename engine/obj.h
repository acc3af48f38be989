// obj: a one-frame text subset; "g" lines start named meshes.
#ifndef BRIM_OBJ_H
#define BRIM_OBJ_H

#include "vertmodel.h"

struct obj : vertmodel
{
    struct objmeshgroup : vertmeshgroup
    {
        bool load(const char *filename, float smooth);
        static void parsevert(char *s, vector<vec> &out);
    };

    obj(const char *name) : vertmodel(name) {}

    int type() const { return MDL_OBJ; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern obj *loadingobj;
extern fixedstring objdir;

// the reader on a file already in memory, as the loader calls it
extern bool loadobjdata(vertmodel::vertmeshgroup &g, const char *data, int len, const char *name, float smooth);

#endif
