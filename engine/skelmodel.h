// Skeletal models: meshes whose vertices follow up to four bones of a
// skeleton that several mesh groups and models may share, animated from one
// store of per-bone frames and posed into a small cache of poses.
#ifndef BRIM_SKELMODEL_H
#define BRIM_SKELMODEL_H

#include "animmodel.h"
#include "ragdoll.h"

// bone bytes of a blend combination are 8 bits
enum { MAXSKELBONES = 256 };
// 16-bit indices address at most this many vertices in one group
enum { MAXSKELVERTS = 65536 };

struct skelmodel : animmodel
{
    struct skelmeshgroup;

    struct skelbone
    {
        char *name;
        int parent, firstchild, nextsibling, blendpartner, schedslot, poseslot, poseparent, ragdolljoint;
        float pitchscale, pitchoffset, pitchmin, pitchmax;
        dualquat bindpose, invbindpose;

        skelbone() : name(NULL), parent(-1), firstchild(-1), nextsibling(-1), blendpartner(0x7FFFFFFF), schedslot(-1), poseslot(-1),
            poseparent(-1), ragdolljoint(-1), pitchscale(0), pitchoffset(0), pitchmin(0), pitchmax(0),
            bindpose(quat(0, 0, 0, 1)), invbindpose(quat(0, 0, 0, 1)) {}
        ~skelbone() { DELETEA(name); }
    };

    struct skelanimspec
    {
        char *name;
        int frame, range;

        skelanimspec() : name(NULL), frame(0), range(0) {}
        ~skelanimspec() { DELETEA(name); }
    };

    struct tag
    {
        char *name;
        int bone;

        tag() : name(NULL), bone(-1) {}
        ~tag() { DELETEA(name); }
    };

    struct signpair { int parentslot, childslot; };

    struct animpartmask
    {
        animpartmask *next;
        int numbones;
        uchar bones[1];
    };

    struct animcacheentry
    {
        animstate as[3];
        float pitch;
        int millis;
        uchar *partmask;
        ragdolldata *ragdoll;

        animcacheentry() : pitch(0), millis(0), partmask(NULL), ragdoll(NULL) { loopk(3) as[k].cur.fr1 = as[k].prev.fr1 = -1; }
        bool operator==(const animcacheentry &c) const;
        bool operator!=(const animcacheentry &c) const { return !(*this == c); }
    };

    struct skelcacheentry : animcacheentry
    {
        dualquat *dqposes;
        matrix3x4 *matposes;
        int version;
        uint blockbuf;
        bool dirty;

        skelcacheentry() : dqposes(NULL), matposes(NULL), version(-1), blockbuf(0), dirty(false) {}
        void nextversion();
        void freearrays() { DELETEA(dqposes); DELETEA(matposes); }
        // the arrays and the uniform-block buffer
        void reset();
    };

    // the skinned (CPU) or static (GPU) vertices of a layout; posesource: the pose they show
    struct vbocacheentry : animcacheentry
    {
        uchar *vertdata;
        uint vertbuf;
        int posesource;

        vbocacheentry() : vertdata(NULL), vertbuf(0), posesource(-1) {}
    };

    // blended transforms of the combinations the vertex shader does not blend itself
    struct blendcacheentry : skelcacheentry
    {
        int posesource;

        blendcacheentry() : posesource(-1) {}
    };

    struct skeleton
    {
        char *name;
        int sharecount;
        vector<skelmeshgroup *> users;
        skelbone *bones;
        int numbones, numposebones, numskinbones, numframes;
        dualquat *frames;
        vector<skelanimspec> loadedanims;
        vector<tag> tags;
        vector<signpair> signpairs;
        ragdollskel *ragdoll;
        bool gpuskinning, matrixskinning;
        vector<skelcacheentry> posecache;

        skeleton() : name(NULL), sharecount(0), bones(NULL), numbones(0), numposebones(0), numskinbones(0), numframes(0), frames(NULL),
            ragdoll(NULL), gpuskinning(false), matrixskinning(false) {}
        ~skeleton();

        skelanimspec &addskelanim(const char *name);
        skelanimspec *findskelanim(const char *name, char sep = '\0');
        int findbone(const char *name) const;
        int findtag(const char *name) const;
        bool addtag(const char *bone, const char *tag);
        void expandbonemask(uchar *mask, int bone, int value) const;
        void linkchildren();
        // room for n more frames of every bone; the index of the first
        int addframes(int n);
        void clearposecache();
        void optimize();
        // the frames' parameter budget for skinning in the vertex shader
        static int gpuparamlimit();
        bool usegpuskel() const;
        skelcacheentry &checkskelcache(part *p, const animstate *as, float pitch, const vec &axis, ragdolldata *rdata = NULL);
        void interpbones(const animstate *as, float pitch, const vec &axis, int numanimparts, const uchar *partmask, skelcacheentry &sc);
        void interpmatbones(const animstate *as, float pitch, const vec &axis, int numanimparts, const uchar *partmask, skelcacheentry &sc);
        // the joint bones from the body's triangles, the bones between from their parent joints
        void genragdollbones(ragdolldata &d, skelcacheentry &sc, part *p);
        // a new body's vertices, animated joints and relative transforms from a pose; then its world placement
        void initragdoll(ragdolldata &d, skelcacheentry &sc, part *p, dynent *ent, const glmatrixf &modelmatrix);
        // the pose's transforms into vertex-program parameters from 10 on: the skin bones (count 0) or count blended ones after them
        void setasmbones(skelcacheentry &sc, int count = 0);
    };

    struct skelvert
    {
        vec pos, norm;
        float u, v;
        int blend, poseslot;
    };

    struct skeltangent
    {
        vec tangent;
        float bitangentsign;
    };

    struct skeltri { ushort vert[3]; };

    struct blendcombo
    {
        int uses, blendslot;
        float weights[4];
        uchar bones[4], boneslots[4];

        blendcombo() : uses(1), blendslot(-1)
        {
            loopk(4) { weights[k] = 0; bones[k] = 0; boneslots[k] = 0; }
        }
        int size() const { return weights[1] ? (weights[2] ? (weights[3] ? 4 : 3) : 2) : 1; }
        bool operator==(const blendcombo &c) const
        {
            loopk(4) if(bones[k] != c.bones[k] || weights[k] != c.weights[k]) return false;
            return true;
        }
        // offers one weight to the list of the four largest, in descending order
        void addweight(float weight, int bone);
        // divides by the sum when any weight was kept
        void finalize();
        static int sortcmp(const blendcombo &x, const blendcombo &y);
        // the weights as bytes summing to 255
        void quantiseweights(uchar out[4]) const;
    };

    struct skelmesh : mesh
    {
        skelvert *verts;
        skeltangent *bumpverts;
        skeltri *tris;
        int numverts, numtris, maxweightcount;
        int firstvert, firstindex, numindices;
        ushort minvert, maxvert;

        skelmesh() : verts(NULL), bumpverts(NULL), tris(NULL), numverts(0), numtris(0), maxweightcount(0),
            firstvert(0), firstindex(0), numindices(0), minvert(0), maxvert(0) {}
        ~skelmesh()
        {
            DELETEA(verts);
            DELETEA(bumpverts);
            DELETEA(tris);
        }

        int addblendcombo(const blendcombo &c);
        void calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m);
        void gentris(int frame, Texture *tex, vector<BIH::tri> *out, const matrix3x4 &m);
        void calctangents();
        // face normals summed per vertex, then normalised
        void buildnorms();
        // the static part of the tangent slot of each vertex of a CPU or tangent layout
        void fillbump(uchar *data, int vertsize);
        // the skinning variant of a model shader for the current mode and pass; null when none is bound
        Shader *skinningvariant(Shader *s) const;
        void setshader(Shader *s);
    };

    struct skelmeshgroup : meshgroup
    {
        enum { MAXBLENDCACHE = 16, MAXVBOCACHE = 16 };

        skeleton *skel;
        vector<blendcombo> blendcombos;
        int sizecounts[4];
        blendcacheentry blendcache[MAXBLENDCACHE];
        vbocacheentry vbocache[MAXVBOCACHE];
        ushort *indices;
        uint indexbuf;
        bool hasnormals, hastangents;
        int numvbverts, vertsize, numblendslots, gpuweights;
        uchar *skinverts;

        skelmeshgroup() : skel(NULL), indices(NULL), indexbuf(0), hasnormals(false), hastangents(false),
            numvbverts(0), vertsize(0), numblendslots(0), gpuweights(0), skinverts(NULL) { loopk(4) sizecounts[k] = 0; }
        ~skelmeshgroup();

        // the layout and index list once, then the vertex storage of one cache entry
        void genvbo(bool normals, bool tangents, vbocacheentry &vc);
        void bindvbo(const animstate *as, vbocacheentry &vc, skelcacheentry *sc = NULL, blendcacheentry *bc = NULL);
        // the blended transform of every combination with a blend slot
        void blendbones(const skelcacheentry &sc, blendcacheentry &bc);
        // every vertex written from the transform of its pose slot
        void cpuskin(const skelcacheentry &sc, const blendcacheentry *bc, uchar *vdata);
        // the transforms for the bound shader with GPU skinning: assembly parameters, a uniform array or block
        void uploadbones(skelcacheentry &sc, blendcacheentry *bc);
        void drawmeshes(const animstate *as, part *p, vbocacheentry &vc, skelcacheentry *sc, blendcacheentry *bc);
        // the links' matrices at their tag bones, posed or in the bind pose
        void calctags(part *p, skelcacheentry *sc);
        void render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p);

        void shareskeleton(const char *name);
        void sortblendcombos();
        // the group's vertices across all meshes, or -1 past MAXSKELVERTS
        int totalverts() const;
        int findtag(const char *name) { return skel->findtag(name); }
        void concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n);
        int totalframes() const { return max(skel->numframes, 1); }
        void cleanup();
    };

    struct skelpart : part
    {
        animpartmask *buildmask;
        uchar *partmask;

        skelpart() : buildmask(NULL), partmask(NULL) {}
        ~skelpart() { if(buildmask) delete[] (uchar *)buildmask; }

        void initanimparts();
        bool addanimpart(const char *bonelist);
        void endanimparts();
        static uchar *sharepartmask(animpartmask *mask);
        static animpartmask *newpartmask(int numbones);
    };

    // CPU skinnings and transform uploads so far, for tests and statistics
    static int cpuskinnings, boneuploads;

    skelmodel(const char *name) : animmodel(name) {}
    int linktype(animmodel *m) const;
    skelpart &addskelpart();
};

// the skeleton table, created on first use
extern hashtable<const char *, skelmodel::skeleton *> &skeletons();
// how many distinct masks were handed out (tests)
extern int numpartmasks();

#endif
