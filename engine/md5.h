// md5: a text mesh file of joints and weighted vertices, and text animation
// files of per-joint components over a base frame.
#ifndef BRIM_MD5_H
#define BRIM_MD5_H

#include "skelmodel.h"

struct md5joint
{
    vec pos;
    quat orient;
};

struct md5weight
{
    int joint;
    float bias;
    vec pos;
};

struct md5vert
{
    float u, v;
    ushort start, count;
};

struct md5hierarchy
{
    fixedstring name;
    int parent, flags, start;
};

struct md5adjustment
{
    float yaw, pitch, roll;
    vec translate;
};

struct md5 : skelmodel
{
    struct md5mesh : skelmesh
    {
        md5weight *weightinfo;
        int numweights;
        md5vert *vertinfo;

        md5mesh() : weightinfo(NULL), numweights(0), vertinfo(NULL) {}
        ~md5mesh() { cleanup(); }
        void cleanup() { DELETEA(weightinfo); DELETEA(vertinfo); }
    };

    struct md5meshgroup : skelmeshgroup
    {
        bool loadmd5mesh(const char *filename, float smooth);
        skelanimspec *loadmd5anim(const char *filename);
    };

    md5(const char *name) : skelmodel(name) {}

    int type() const { return MDL_MD5; }
    meshgroup *loadmeshes(const char *name, va_list args);
    bool loaddefaultparts();
    bool load();
};

extern md5 *loadingmd5;
extern fixedstring md5dir;
extern vector<md5adjustment> md5adjustments;

// the readers on a file already in memory, as the loaders call them
extern bool loadmd5meshdata(md5::md5meshgroup &g, const char *text, int len, const char *name, float smooth);
extern skelmodel::skelanimspec *loadmd5animdata(md5::md5meshgroup &g, const char *text, int len, const char *name);

#endif
