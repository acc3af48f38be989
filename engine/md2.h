// md2: one mesh of byte-packed keyframes drawn from a GL command list.
#ifndef BRIM_MD2_H
#define BRIM_MD2_H

#include "vertmodel.h"

extern const float md2normaltable[256][3];

struct md2 : vertmodel
{
    struct md2part : part
    {
        void getdefaultanim(animinfo &info, int anim, uint varseed, dynent *d);
    };

    struct md2meshgroup : vertmeshgroup
    {
        bool load(const char *filename);
    };

    md2(const char *name) : vertmodel(name) {}

    int type() const { return MDL_MD2; }
    int linktype(animmodel *m) const { (void)m; return LINKTYPE_COOP; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool load();
};

// the default animation ranges, and the range each animation number uses
extern const int md2frameranges[18][2];
extern const int md2animfr[32];

// the reader on a file already in memory, as the loader calls it
extern bool loadmd2data(vertmodel::vertmeshgroup &g, const uchar *data, int len, const char *name);

#endif
