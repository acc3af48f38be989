// Keyframe vertex models: every frame stores every vertex and every tag.
// Animated groups are interpolated on the CPU into a small cache of states.
#ifndef BRIM_VERTMODEL_H
#define BRIM_VERTMODEL_H

#include "animmodel.h"

// keyframe vertex records an md2 may unpack (its frames may share vertex records)
enum { MAXKEYFRAMEVERTS = 1 << 22 };

struct vertmodel : animmodel
{
    struct vert { vec pos, norm; };
    struct tcvert { float u, v; };
    struct bumpvert { vec tangent; float bitangent; };
    struct tri { ushort vert[3]; };
    struct tag
    {
        char *name;
        matrix3x4 transform;
        tag() : name(NULL) {}
        ~tag() { DELETEA(name); }
    };

    struct vbocacheentry
    {
        uchar *vdata;
        uint vbuf;
        animstate as;
        int millis;

        vbocacheentry() : vdata(NULL), vbuf(0), millis(0) { as.cur.fr1 = as.prev.fr1 = -1; }
    };

    struct vertmesh : mesh
    {
        vert *verts;
        tcvert *tcverts;
        bumpvert *bumpverts;
        tri *tris;
        int numverts, numtris;
        int voffset, eoffset, elen;
        ushort minvert, maxvert;

        vertmesh() : verts(NULL), tcverts(NULL), bumpverts(NULL), tris(NULL), numverts(0), numtris(0),
            voffset(0), eoffset(0), elen(0), minvert(0), maxvert(0) {}
        ~vertmesh()
        {
            DELETEA(verts);
            DELETEA(tcverts);
            DELETEA(bumpverts);
            DELETEA(tris);
        }

        int numframes() const;
        void calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m);
        void gentris(int frame, Texture *tex, vector<BIH::tri> *out, const matrix3x4 &m);
        void buildnorms(bool areaweight = true);
        void smoothnorms(float cutoff = 0.5f, bool areaweight = true);
        void calctangents();
        void interpverts(const animstate &as, bool norms, bool tangents, uchar *vdata, int vertsize);
    };

    struct vertmeshgroup : meshgroup
    {
        enum { MAXVBOCACHE = 16 };

        int numframes;
        tag *tags;
        int numtags;
        vbocacheentry vbocache[MAXVBOCACHE];
        ushort *edata;
        uint ebuf;
        bool vnorms, vtangents;
        int vlen, vertsize;
        uchar *vdata;

        vertmeshgroup() : numframes(0), tags(NULL), numtags(0), edata(NULL), ebuf(0), vnorms(false), vtangents(false),
            vlen(0), vertsize(0), vdata(NULL) {}
        ~vertmeshgroup()
        {
            DELETEA(tags);
            loopi(MAXVBOCACHE) DELETEA(vbocache[i].vdata);
            DELETEA(edata);
            DELETEA(vdata);
        }

        int findtag(const char *name);
        void concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n);
        int totalframes() const { return numframes; }
        void cleanup();
        void genvbo(bool norms, bool tangents, vbocacheentry &vc);
        vbocacheentry &choosecache(const animstate &as);
        void bindvbo(const animstate *as, vbocacheentry &vc);
        void render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p);

        // the size of the welding table for a static group of this many vertices
        static int weldtablesize(int total);
        // the group's vertices across all meshes, or -1 past MAXMODELVERTS
        int totalverts() const;
    };

    // keyframe states interpolated on the CPU, for tests and statistics
    static int interpolations;

    vertmodel(const char *name) : animmodel(name) {}
};

#endif
