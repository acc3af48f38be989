// iqm: one binary file of joints, meshes with vertex arrays, and any number
// of animations of quantised per-joint channels.
#ifndef BRIM_IQM_H
#define BRIM_IQM_H

#include "skelmodel.h"
#include "md5.h"

struct iqmheader
{
    char magic[16];
    uint version, filesize, flags, num_text, ofs_text, num_meshes, ofs_meshes, num_vertexarrays, num_vertexes, ofs_vertexarrays,
         num_triangles, ofs_triangles, ofs_adjacency, num_joints, ofs_joints, num_poses, ofs_poses, num_anims, ofs_anims,
         num_frames, num_framechannels, ofs_frames, ofs_bounds, num_comment, ofs_comment, num_extensions, ofs_extensions;
};

typedef md5adjustment iqmadjustment;

struct iqm : skelmodel
{
    struct iqmmeshgroup : skelmeshgroup
    {
        bool loadiqm(const char *filename, bool doloadmesh, bool doloadanim);
    };

    iqm(const char *name) : skelmodel(name) {}

    int type() const { return MDL_IQM; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern iqm *loadingiqm;
extern fixedstring iqmdir;
extern vector<iqmadjustment> iqmadjustments;

// the reader on a file already in memory, as the loaders call it
extern bool loadiqmdata(iqm::iqmmeshgroup &g, const uchar *data, int len, const char *name, bool doloadmesh, bool doloadanim);

#endif
