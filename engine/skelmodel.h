// Skeletal models: meshes whose vertices follow up to four bones of a
// skeleton that several mesh groups and models may share, animated from one
// store of per-bone frames and posed into a small cache of poses.
#ifndef BRIM_SKELMODEL_H
#define BRIM_SKELMODEL_H

#include "animmodel.h"
// the weld table and the mesh drawing the skeletal meshes share with the keyframe ones
#include "vertmodel.h"
#include "ragdoll.h"

// bone bytes of a blend combination are 8 bits
enum { MAXSKELBONES = 256 };
// 16-bit indices address at most this many vertices in one group
enum { MAXSKELVERTS = 65536 };

// A model file fills bones, frames and meshes; optimize then numbers the bones that matter and
// prepares the ragdoll. At draw time skelmeshgroup::render obtains a pose from the skeleton's
// cache, blends transforms for vertices with several bones, and either skins on the CPU or uploads
// the transforms for the vertex shader. The caches are keyed by animation state, so several models
// drawn in the same pose share the work. A pose is relative to the bind pose: a bone at rest has
// the identity.
struct skelmodel : animmodel
{
    struct skelmeshgroup;

    struct skelbone
    {
        char *name;
        // Bones refer to each other by index, with -1 for none, and a parent has to come before
        // its children. The value of poseslot is the bone's place in a pose, or -1 when nothing
        // needs it; blendpartner and schedslot serve optimize in choosing signs.
        int parent, firstchild, nextsibling, blendpartner, schedslot, poseslot, poseparent, ragdolljoint;
        // The angle is pitch * pitchscale + pitchoffset, limited when one of the two bounds is not
        // zero. A zero pitchscale turns the correction off, offset included.
        float pitchscale, pitchoffset, pitchmin, pitchmax;
        dualquat bindpose, invbindpose;

        skelbone() : name(NULL), parent(-1), firstchild(-1), nextsibling(-1), blendpartner(0x7FFFFFFF), schedslot(-1), poseslot(-1),
            poseparent(-1), ragdolljoint(-1), pitchscale(0), pitchoffset(0), pitchmin(0), pitchmax(0),
            bindpose(quat(0, 0, 0, 1)), invbindpose(quat(0, 0, 0, 1)) {}
        ~skelbone() { DELETEA(name); }
    };

    // Names a run of frames in the skeleton's store, starting at row frame and range rows long.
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

    // Slots in a pose, not bone numbers: the child takes its sign from the parent, which must
    // already be settled.
    struct signpair { int parentslot, childslot; };

    struct animpartmask
    {
        animpartmask *next;
        int numbones;
        // The first of numbones bytes; the rest lie behind the struct, which is why masks come
        // from newpartmask and are deleted as byte arrays. A byte holds the number of the anim
        // part that moves the bone.
        uchar bones[1];
    };

    // The key shared by the pose, vertex and blend caches. It says which inputs a result was
    // computed from, and millis when it was last used.
    struct animcacheentry
    {
        // One state for each of the at most three anim parts.
        animstate as[3];
        float pitch;
        int millis;
        // Compared by address, which works because sharepartmask hands out one copy of equal
        // masks.
        uchar *partmask;
        ragdolldata *ragdoll;

        // A first frame of -1 matches no real animation state, so an unused entry is not mistaken
        // for a result.
        animcacheentry() : pitch(0), millis(0), partmask(NULL), ragdoll(NULL) { loopk(3) as[k].cur.fr1 = as[k].prev.fr1 = -1; }
        bool operator==(const animcacheentry &c) const;
        bool operator!=(const animcacheentry &c) const { return !(*this == c); }
    };

    struct skelcacheentry : animcacheentry
    {
        dualquat *dqposes;
        matrix3x4 *matposes;
        // Replaced whenever the transforms are rewritten, letting an upload notice new contents
        // behind an unchanged address; dirty asks for the transfer itself.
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
        // One of the two is in use: the array without vertex buffers, the buffer name with them.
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

    // Owned by one mesh group when unnamed, or shared through the table of skeletons. Whatever
    // changes its bones or frames has to be followed by optimize, since slots, sign pairs and
    // ragdoll joints are derived there.
    struct skeleton
    {
        char *name;
        // Zero marks a private skeleton, which its group deletes.
        int sharecount;
        vector<skelmeshgroup *> users;
        skelbone *bones;
        // numskinbones <= numposebones <= numbones: slots of bones that move vertices come first,
        // then those needed for tags, ragdoll joints and ancestors.
        int numbones, numposebones, numskinbones, numframes;
        // Rows of numbones transforms: bone b of frame f is at f * numbones + b.
        dualquat *frames;
        vector<skelanimspec> loadedanims;
        vector<tag> tags;
        vector<signpair> signpairs;
        ragdollskel *ragdoll;
        // The modes the current layouts and poses were built for. They are kept apart from the
        // settings so that render can notice a change and rebuild.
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
        // The index of the vertex's blend combination, and the transform used for CPU skinning: a
        // bone's pose slot, or a blend slot lying after those.
        int blend, poseslot;
    };

    struct skeltangent
    {
        vec tangent;
        float bitangentsign;
    };

    struct skeltri { ushort vert[3]; };

    // A set of up to four bones with weights, stored once per group however many vertices use it,
    // so that its blended transform is computed once per pose.
    struct blendcombo
    {
        // Until the group is sorted blendslot holds the combination's own index; genvbo later
        // replaces it with a transform slot, or -1 when no blending ahead of skinning is needed.
        int uses, blendslot;
        float weights[4];
        // The same bones named twice, as skeleton indices and as pose slots; optimize derives the
        // second from the first.
        uchar bones[4], boneslots[4];

        blendcombo() : uses(1), blendslot(-1)
        {
            loopk(4) { weights[k] = 0; bones[k] = 0; boneslots[k] = 0; }
        }
        // Relies on descending weights: the first zero ends the list. A combination with no weight
        // at all still counts as one bone.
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
        // The vertex range given to the draw call. In a welded layout it may begin before
        // firstvert, as a mesh can reuse vertices of an earlier one.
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
        // How many combinations have one, two, three and four bones; genvbo uses this to divide
        // the shader's parameters.
        int sizecounts[4];
        blendcacheentry blendcache[MAXBLENDCACHE];
        vbocacheentry vbocache[MAXVBOCACHE];
        ushort *indices;
        uint indexbuf;
        bool hasnormals, hastangents;
        // Layouts in bytes: 20 for position and texture coordinates, 32 with normals, 48 with
        // tangents, and for GPU skinning 40, or 56 with tangents. Code picks field offsets by
        // these sizes, so a new layout needs its own number.
        int numvbverts, vertsize, numblendslots, gpuweights;
        // The CPU copy from which vertex buffers are filled. One serves all cache entries, since
        // texture coordinates and tangent signs do not depend on the pose.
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
        // The part owns buildmask while anim parts are being added; endanimparts passes it to the
        // shared list, and partmask then points to memory the part must not delete.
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

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- skeletons ---------------------------------------------------------------

hashtable<const char *, skelmodel::skeleton *> &skeletons()
{
    static hashtable<const char *, skelmodel::skeleton *> *table = NULL;
    if(!table) table = new hashtable<const char *, skelmodel::skeleton *>(1 << 10);
    return *table;
}

static skelmodel::animpartmask *partmasks = NULL;

int numpartmasks()
{
    int n = 0;
    for(skelmodel::animpartmask *m = partmasks; m; m = m->next) n++;
    return n;
}

skelmodel::skeleton::~skeleton()
{
    DELETEA(name);
    DELETEA(bones);
    DELETEA(frames);
    DELETEP(ragdoll);
    loopv(posecache) posecache[i].reset();
}

skelmodel::skelanimspec &skelmodel::skeleton::addskelanim(const char *animname)
{
    skelanimspec &sa = loadedanims.add();
    sa.name = newstring(animname);
    return sa;
}

// With a separator given, a name also matches an entry whose text before the first colon equals
// it: "run" finds "run:2". The separator's value is not compared, it just turns this on.
skelmodel::skelanimspec *skelmodel::skeleton::findskelanim(const char *animname, char sep)
{
    size_t len = strlen(animname);
    loopv(loadedanims)
    {
        const char *n = loadedanims[i].name;
        if(!n) continue;
        if(!strcmp(n, animname)) return &loadedanims[i];
        if(sep)
        {
            const char *colon = strchr(n, ':');
            if(colon && size_t(colon - n) == len && !strncmp(n, animname, len)) return &loadedanims[i];
        }
    }
    return NULL;
}

int skelmodel::skeleton::findbone(const char *bonename) const
{
    loopi(numbones) if(bones[i].name && !strcmp(bones[i].name, bonename)) return i;
    return -1;
}

int skelmodel::skeleton::findtag(const char *tagname) const
{
    loopv(tags) if(!strcmp(tags[i].name, tagname)) return i;
    return -1;
}

// A tag name that exists keeps its first bone and still counts as success; an unknown bone is the
// one failure.
bool skelmodel::skeleton::addtag(const char *bonename, const char *tagname)
{
    int bone = findbone(bonename);
    if(bone < 0) return false;
    if(findtag(tagname) >= 0) return true;
    tag &t = tags.add();
    t.name = newstring(tagname);
    t.bone = bone;
    return true;
}

// Covers the bone and all its descendants, so a later call for a child overrides an earlier one
// for its parent. It follows the child links, hence linkchildren must have run.
void skelmodel::skeleton::expandbonemask(uchar *mask, int bone, int value) const
{
    mask[bone] = value;
    for(int c = bones[bone].firstchild; c >= 0; c = bones[c].nextsibling) expandbonemask(mask, c, value);
}

void skelmodel::skeleton::linkchildren()
{
    loopi(numbones)
    {
        skelbone &b = bones[i];
        // Clearing the list while walking works because parents come before children: a bone's own
        // list is emptied before its first child is added. Children end up in descending order.
        b.firstchild = -1;
        if(b.parent < 0) continue;
        b.nextsibling = bones[b.parent].firstchild;
        bones[b.parent].firstchild = i;
    }
}

int skelmodel::skeleton::addframes(int n)
{
    int first = numframes;
    // The whole store moves, so pointers to earlier frames are dead after this call. The number of
    // bones must be final, because it is the length of a row.
    dualquat *grown = new dualquat[size_t(numframes + n) * numbones];
    if(frames) memcpy((void *)grown, (void *)frames, sizeof(dualquat) * size_t(numframes) * numbones);
    // New rows start as the identity, the bind pose, so bones a file leaves out stay at rest.
    loopi(n * numbones) grown[size_t(numframes) * numbones + i] = dualquat(quat(0, 0, 0, 1));
    delete[] frames;
    frames = grown;
    numframes += n;
    return first;
}

void skelmodel::skeleton::clearposecache()
{
    loopv(posecache)
    {
        skelcacheentry &sc = posecache[i];
        loopk(3) sc.as[k].cur.fr1 = -1;
        sc.reset();
    }
    // The markers remember addresses of freed arrays. A new array could get the same address and
    // would then be taken for one already uploaded.
    lastbdata = lastsdata = NULL;
    posecache.setsize(0);
}

void skelmodel::skeleton::optimize()
{
    // Slots are about to change, so poses and vertex layouts built on the old numbers have to go
    // first.
    clearposecache();
    loopv(users) users[i]->cleanup();

    if(ragdoll)
    {
        // the definition comes from a model file: one bad index and the model makes no ragdoll
        const char *bad = ragdoll->invalid(numbones);
        if(bad)
        {
            conoutf(CONMSG_ERROR, "invalid ragdoll definition (%s)", bad);
            DELETEP(ragdoll);
        }
        else ragdoll->setup();
    }

    loopi(numbones) { bones[i].poseslot = -1; bones[i].ragdolljoint = -1; }
    numskinbones = 0;
    loopv(users)
    {
        skelmeshgroup &g = *users[i];
        loopvj(g.blendcombos)
        {
            blendcombo &c = g.blendcombos[j];
            loopk(4)
            {
                // An unused weight repeats the slot before it, so a shader that reads all four
                // indices still finds a valid transform, multiplied by zero.
                if(!c.weights[k]) { c.boneslots[k] = k ? c.boneslots[k - 1] : 0; continue; }
                int bi = c.bones[k];
                skelbone &b = bones[bi];
                // Bones that move vertices are numbered first and without gaps, which lets the
                // uploads send the first numskinbones transforms as one block.
                if(b.poseslot < 0) b.poseslot = numskinbones++;
                c.boneslots[k] = b.poseslot;
                for(int l = 0; l < 4 && c.weights[l] && b.blendpartner >= 0; l++)
                {
                    if(l == k) continue;
                    int p = c.bones[l];
                    // A parent or sibling in the same combination settles the matter: the parent
                    // becomes the partner, stored negated, which normally ends the search. Readers
                    // take abs to get the bone back.
                    if(b.parent == p || (b.parent >= 0 && b.parent == bones[p].parent)) { b.blendpartner = -b.parent; break; }
                    // Otherwise the lowest-numbered bone blended with this one is kept, unless it
                    // hangs below this bone. As parents have smaller numbers, climbing from p
                    // while it exceeds bi lands on bi exactly when p is a descendant; such a
                    // choice would make the two depend on each other.
                    if(p < b.blendpartner)
                    {
                        int walk = p;
                        while(walk > bi) walk = bones[walk].parent;
                        if(walk != bi) b.blendpartner = p;
                    }
                }
            }
        }
    }
    numposebones = numskinbones;
    // Tags and ragdoll joints need a transform even if no vertex uses them. Their slots lie after
    // the skin bones and are therefore not sent to the shader.
    loopv(tags) if(bones[tags[i].bone].poseslot < 0) bones[tags[i].bone].poseslot = numposebones++;
    if(ragdoll) loopv(ragdoll->joints)
    {
        skelbone &b = bones[ragdoll->joints[i].bone];
        if(b.poseslot < 0) b.poseslot = numposebones++;
        b.ragdolljoint = i;
    }
    loopi(numbones)
    {
        if(bones[i].poseslot < 0) continue;
        // A pose is built down the parent chain, so the ancestors of a bone with a slot need one
        // too. With them in place poseparent is -1 for roots alone.
        for(int p = bones[i].parent; p >= 0 && bones[p].poseslot < 0; p = bones[p].parent) bones[p].poseslot = numposebones++;
    }
    loopi(numbones) if(bones[i].poseslot >= 0) bones[i].poseparent = bones[i].parent >= 0 ? bones[bones[i].parent].poseslot : -1;
    if(ragdoll) loopi(numbones)
    {
        if(bones[i].poseslot < 0 || bones[i].ragdolljoint >= 0) continue;
        // A bone without a joint follows its nearest jointed ancestor rigidly. Bones with no such
        // ancestor get no entry and keep the bind pose in a ragdoll.
        for(int p = bones[i].parent; p >= 0; p = bones[p].parent) if(bones[p].ragdolljoint >= 0)
        {
            ragdoll->addreljoint(i, bones[p].ragdolljoint);
            break;
        }
    }

    signpairs.setsize(0);
    vector<int> schedule;
    loopi(numbones)
    {
        // An untouched blendpartner is far above any bone number, so bones that need no partner
        // start the schedule. The others are appended once their partner is in it, which orders
        // the sign pairs from settled to unsettled.
        if(bones[i].blendpartner >= numbones) { bones[i].schedslot = schedule.length(); schedule.add(i); }
        else bones[i].schedslot = -1;
    }
    for(int i = 0; i < schedule.length(); i++)
    {
        int s = schedule[i];
        loopj(numbones)
        {
            skelbone &b = bones[j];
            if(abs(b.blendpartner) != s || b.schedslot >= 0) continue;
            signpair &sp = signpairs.add();
            sp.parentslot = bones[s].poseslot;
            sp.childslot = b.poseslot;
            b.schedslot = schedule.length();
            schedule.add(j);
        }
        // The queue ran dry though bones remain, which happens when partners refer to each other
        // in a ring. The lowest-numbered partner is then taken as it is and starts the next group.
        if(i + 1 == schedule.length())
        {
            int next = -1;
            loopj(numbones) if(bones[j].blendpartner < numbones && bones[j].schedslot < 0 && (next < 0 || abs(bones[j].blendpartner) < next)) next = abs(bones[j].blendpartner);
            if(next >= 0 && bones[next].schedslot < 0) { bones[next].schedslot = schedule.length(); schedule.add(next); }
        }
    }
}

int skelmodel::skeleton::gpuparamlimit()
{
    int avail = (renderpath == RENDERPATH_GLSL ? maxvsuniforms : maxvpenvparams) - reservevpparams;
    // Keeps back the first 10 parameters and limits the rest so that offsets fit a vertex's bone
    // bytes: 300 available gives 246, and 200 gives 190.
    return avail > 255 ? 246 : avail - 10;
}

bool skelmodel::skeleton::usegpuskel() const
{
    // A matrix takes three parameters and a dual quaternion two, so a limit of 246 allows 82 or
    // 123 skin bones. A model above that is skinned on the CPU.
    return renderpath != RENDERPATH_FIXEDFUNCTION && numframes && gpuskel && numskinbones <= gpuparamlimit() / (matskel ? 3 : 2);
}

bool skelmodel::animcacheentry::operator==(const animcacheentry &c) const
{
    loopi(3) if(as[i] != c.as[i]) return false;
    // A ragdoll moves without any change to the rest of the key, so both entries must also be at
    // least as recent as its last movement.
    return pitch == c.pitch && partmask == c.partmask && ragdoll == c.ragdoll && (!ragdoll || min(millis, c.millis) >= ragdoll->lastmove);
}

void skelmodel::skelcacheentry::reset()
{
    freearrays();
    if(blockbuf) { glDeleteBuffers_(1, &blockbuf); blockbuf = 0; }
}

void skelmodel::skelcacheentry::nextversion()
{
    // The new stamp tells the shaders' records that the data differ, and the flag tells buffers
    // and program parameters to be refilled.
    version = Shader::uniformlocversion();
    dirty = true;
}

// the corrective turn of a bone about an axis through its posed joint
static float pitchangle(const skelmodel::skelbone &b, float pitch)
{
    float angle = pitch * b.pitchscale + b.pitchoffset;
    // Two zero bounds mean unlimited, not locked at zero. With scale 0.5, offset 10 and bounds -20
    // to 20, a pitch of 40 gives 30 and is cut to 20.
    if(b.pitchmin || b.pitchmax) angle = max(b.pitchmin, min(angle, b.pitchmax));
    return angle * RAD;
}

// turned about an axis through the posed joint, as the matrix form does; the
// joint may lie off the plane normal to the axis, so it is turned as a point
static void pitchcorrect(const skelmodel::skelbone &b, dualquat &d, float pitch, const vec &axis)
{
    // The turn has to leave the joint where it is, so its translation is the joint minus the
    // turned joint.
    vec joint = d.transform(b.bindpose.translation());
    quat q(axis, pitchangle(b, pitch));
    dualquat turn(q, vec(joint).sub(q.rotate(joint))), turned;
    turned.mul(turn, d);
    d = turned;
}

static void pitchcorrect(const skelmodel::skelbone &b, matrix3x4 &m, float pitch, const vec &axis)
{
    float a = pitchangle(b, pitch), c = cosf(a), s = sinf(a), x = axis.x, y = axis.y, z = axis.z;
    matrix3x4 rot(vec4(c + (1 - c) * x * x, (1 - c) * x * y - s * z, (1 - c) * x * z + s * y, 0),
                  vec4((1 - c) * x * y + s * z, c + (1 - c) * y * y, (1 - c) * y * z - s * x, 0),
                  vec4((1 - c) * x * z - s * y, (1 - c) * y * z + s * x, c + (1 - c) * z * z, 0));
    const quat &r = b.bindpose.real, &e = b.bindpose.dual;
    quat tq;
    // The translation of a dual quaternion is twice the dual part times the conjugate of the real
    // part; this recovers the joint's bind position.
    tq.mul(e, quat(-r.x, -r.y, -r.z, r.w));
    vec t = vec(tq.x, tq.y, tq.z).mul(2);
    vec q = m.transformnormal(t), rq = rot.transformnormal(q);
    // Keeps the posed joint in place: the joint's rotated offset is added and its turned offset
    // subtracted, before the rotation itself is multiplied in.
    vec trans = m.gettranslation().add(q).sub(rq);
    m.mul(rot, matrix3x4(m));
    m.settranslation(trans);
}

namespace
{
    // the frame rows one anim part blends, the previous pair only while it fades
    struct partframes { const dualquat *fr1, *fr2, *pfr1, *pfr2; };

    void getpartframes(const skelmodel::skeleton &s, const animmodel::animstate *as, int numanimparts, partframes *pf)
    {
        loopi(numanimparts)
        {
            // A frame number times the bone count is the start of its row. The previous frames are
            // looked up only while fading, as they may be unset otherwise.
            pf[i].fr1 = &s.frames[size_t(as[i].cur.fr1) * s.numbones];
            pf[i].fr2 = &s.frames[size_t(as[i].cur.fr2) * s.numbones];
            pf[i].pfr1 = pf[i].pfr2 = NULL;
            if(as[i].interp < 1)
            {
                pf[i].pfr1 = &s.frames[size_t(as[i].prev.fr1) * s.numbones];
                pf[i].pfr2 = &s.frames[size_t(as[i].prev.fr2) * s.numbones];
            }
        }
    }

    // The four factors add up to 1: with t 0.25, interp 0.5 and a previous t of 0.5 they are
    // 0.375, 0.125, 0.25 and 0.25. The sum is not of unit length, so it goes through blendedpose
    // before use.
    dualquat blendbone(const animmodel::animstate &s, const partframes &f, int b)
    {
        dualquat d = f.fr1[b];
        d.mul((1 - s.cur.t) * s.interp);
        d.accumulate(f.fr2[b], s.cur.t * s.interp);
        if(s.interp < 1)
        {
            d.accumulate(f.pfr1[b], (1 - s.prev.t) * (1 - s.interp));
            d.accumulate(f.pfr2[b], s.prev.t * (1 - s.interp));
        }
        return d;
    }

    // The limit matters when a mask names more parts than the caller animates; such bones follow
    // the last part there is.
    int animpartof(const uchar *partmask, int bone, int numanimparts) { return partmask ? min(int(partmask[bone]), numanimparts - 1) : 0; }
}

// a blended bone as a unit dual quaternion, or as the matrix it converts to (which normalises);
// weights that cancel to a zero real part give the identity rather than NaN
static void blendedpose(const dualquat &d, dualquat &out)
{
    if(d.real.squaredlen() > 1e-24f) { out = d; out.normalize(); }
    else out = dualquat(quat(0, 0, 0, 1));
}
static void blendedpose(const dualquat &d, matrix3x4 &out)
{
    if(d.real.squaredlen() > 1e-24f) out = matrix3x4(d);
    else out.identity();
}

// One pass in bone order, which suffices because a parent's pose is finished before its children
// read it. The pitch correction is applied to the pose in place, so children inherit the turn.
template<class T> static void posebones(const skelmodel::skeleton &s, const animmodel::animstate *as, float pitch, const vec &axis, int numanimparts, const uchar *partmask, T *poses)
{
    partframes pf[3];
    getpartframes(s, as, numanimparts, pf);
    loopi(s.numbones)
    {
        const skelmodel::skelbone &b = s.bones[i];
        // Bones without a slot influence nothing, and optimize has given a slot to all ancestors
        // of those that have one.
        if(b.poseslot < 0) continue;
        int ap = animpartof(partmask, i, numanimparts);
        T d;
        blendedpose(blendbone(as[ap], pf[ap], i), d);
        T &pose = poses[b.poseslot];
        if(b.poseparent < 0) pose = d;
        else pose.mul(poses[b.poseparent], d);
        if(b.pitchscale) pitchcorrect(b, pose, pitch, axis);
    }
}

void skelmodel::skeleton::interpbones(const animstate *as, float pitch, const vec &axis, int numanimparts, const uchar *partmask, skelcacheentry &sc)
{
    sc.nextversion();
    if(!sc.dqposes) sc.dqposes = new dualquat[numposebones];
    // The array is reused at the same address, so the marker for already uploaded data has to be
    // dropped.
    if(lastsdata == sc.dqposes) lastsdata = NULL;
    posebones(*this, as, pitch, axis, numanimparts, partmask, sc.dqposes);
    // q and -q are the same transform, but adding one of each cancels instead of blending. The
    // pairs run from settled to unsettled bones, so each child is compared with a final sign.
    loopv(signpairs)
    {
        const signpair &sp = signpairs[i];
        if(sp.parentslot >= 0 && sp.childslot >= 0) sc.dqposes[sp.childslot].fixantipodal(sc.dqposes[sp.parentslot]);
    }
}

void skelmodel::skeleton::interpmatbones(const animstate *as, float pitch, const vec &axis, int numanimparts, const uchar *partmask, skelcacheentry &sc)
{
    sc.nextversion();
    if(!sc.matposes) sc.matposes = new matrix3x4[numposebones];
    if(lastsdata == sc.matposes) lastsdata = NULL;
    posebones(*this, as, pitch, axis, numanimparts, partmask, sc.matposes);
}

skelmodel::skelcacheentry &skelmodel::skeleton::checkskelcache(part *p, const animstate *as, float pitch, const vec &axis, ragdolldata *rdata)
{
    // A body made for another skeleton's definition does not fit these joints, so the animated
    // pose is used instead.
    if(rdata && rdata->skel != ragdoll) rdata = NULL;
    // The modes are fixed together with the first pose after a clear; layout, shader choice and
    // uploads read these copies until the cache is emptied again.
    if(posecache.empty())
    {
        matrixskinning = matskel != 0;
        gpuskinning = usegpuskel();
    }
    int numanimparts = p->numanimparts;
    uchar *partmask = ((skelpart *)p)->partmask;
    skelcacheentry *sc = NULL;
    loopv(posecache)
    {
        skelcacheentry &c = posecache[i];
        bool match = c.pitch == pitch && c.partmask == partmask && c.ragdoll == rdata && (!rdata || c.millis >= rdata->lastmove);
        for(int k = 0; match && k < numanimparts; k++) if(c.as[k] != as[k]) match = false;
        if(match) { c.millis = lastmillis; return c; }
        // The search stops at the first entry not used in this frame and overwrites it. A matching
        // pose further back is then computed again, while entries already used in this frame are
        // kept and the cache grows instead.
        if(c.millis < lastmillis) { sc = &c; break; }
    }
    if(!sc) sc = &posecache.add();
    // The key is filled in before the pose is computed, and millis last.
    loopi(numanimparts) sc->as[i] = as[i];
    sc->pitch = pitch;
    sc->partmask = partmask;
    sc->ragdoll = rdata;
    if(rdata) genragdollbones(*rdata, *sc, p);
    else if(matskel) interpmatbones(as, pitch, axis, numanimparts, partmask, *sc);
    else interpbones(as, pitch, axis, numanimparts, partmask, *sc);
    sc->millis = lastmillis;
    return *sc;
}

// slot transforms as matrices or dual quaternions, whichever the pose holds
static bool matrixpose(const skelmodel::skelcacheentry &sc) { return sc.matposes && (matskel || !sc.dqposes); }

void skelmodel::skeleton::genragdollbones(ragdolldata &d, skelcacheentry &sc, part *p)
{
    sc.nextversion();
    bool usemat = matskel != 0;
    if(usemat)
    {
        if(!sc.matposes) sc.matposes = new matrix3x4[numposebones];
        if(lastsdata == sc.matposes) lastsdata = NULL;
        // Bones the body does not reach stay at their bind pose, as in the other branch.
        loopi(numposebones) sc.matposes[i].identity();
    }
    else
    {
        if(!sc.dqposes) sc.dqposes = new dualquat[numposebones];
        if(lastsdata == sc.dqposes) lastsdata = NULL;
        // bones the body does not reach stay at their bind pose
        loopi(numposebones) sc.dqposes[i] = dualquat(quat(0, 0, 0, 1));
    }
    float scale = p->model->scale;
    loopv(ragdoll->joints)
    {
        const ragdollskel::joint &j = ragdoll->joints[i];
        const skelbone &b = bones[j.bone];
        vec pos(0, 0, 0);
        loopk(3) if(j.vert[k] >= 0) pos.add(d.verts[j.vert[k]].pos);
        // The joint's weight scales the sum of its vertices into a position, divided by the
        // model's scale because the body lives in world units while poses are in model units. A
        // scale of zero or less gives the origin rather than a division by zero.
        pos.mul(scale > 0 ? j.weight / scale : 0).sub(p->translate);
        const matrix3x3 &f = d.tris[j.tri];
        // The triangle's axes are written as columns. This orientation is combined with the
        // joint's own, taken from the animation when the body recorded one and from the definition
        // otherwise.
        matrix3x4 frame(vec4(f.a.x, f.b.x, f.c.x, 0), vec4(f.a.y, f.b.y, f.c.y, 0), vec4(f.a.z, f.b.z, f.c.z, 0)), m;
        m.mul(frame, d.animjoints ? d.animjoints[i] : j.orient);
        m.a.w += pos.x;
        m.b.w += pos.y;
        m.c.w += pos.z;
        if(usemat) sc.matposes[b.poseslot] = m;
        else sc.dqposes[b.poseslot] = dualquat(m);
    }
    // Runs after the joints, since each of these bones is its parent joint's new transform times
    // the offset recorded when the body was made.
    loopv(ragdoll->reljoints)
    {
        const ragdollskel::reljoint &r = ragdoll->reljoints[i];
        int slot = bones[r.bone].poseslot, parent = bones[ragdoll->joints[r.parent].bone].poseslot;
        if(usemat) sc.matposes[slot].mul(sc.matposes[parent], d.reljoints[i]);
        else sc.dqposes[slot].mul(sc.dqposes[parent], dualquat(d.reljoints[i]));
    }
    // The joints were converted one by one from matrices, each with an arbitrary sign, so the
    // signs are aligned again before blending.
    if(!usemat) loopv(signpairs)
    {
        const signpair &sp = signpairs[i];
        if(sp.parentslot >= 0 && sp.childslot >= 0) sc.dqposes[sp.childslot].fixantipodal(sc.dqposes[sp.parentslot]);
    }
}

// Vertex positions are added up over the joints that share them, so the body must be newly made,
// as it is in render. The last step places the finished body in the world.
void skelmodel::skeleton::initragdoll(ragdolldata &d, skelcacheentry &sc, part *p, dynent *ent, const glmatrixf &modelmatrix)
{
    bool usemat = matrixpose(sc);
    if(!usemat && !sc.dqposes) return;
    loopv(ragdoll->joints)
    {
        const ragdollskel::joint &j = ragdoll->joints[i];
        int slot = bones[j.bone].poseslot;
        loopk(3) if(j.vert[k] >= 0)
        {
            const ragdollskel::vert &v = ragdoll->verts[j.vert[k]];
            // A vertex is posed by each of its joints, and its weight turns the sum into an
            // average.
            vec t = usemat ? sc.matposes[slot].transform(v.pos) : sc.dqposes[slot].transform(v.pos);
            d.verts[j.vert[k]].pos.add(t.mul(v.weight));
        }
    }
    if(ragdoll->animjoints) loopv(ragdoll->joints)
    {
        int slot = bones[ragdoll->joints[i].bone].poseslot;
        d.calcanimjoint(i, usemat ? sc.matposes[slot] : matrix3x4(sc.dqposes[slot]));
    }
    // Stores inverse(parent) * bone, which genragdollbones later multiplies by the moved parent:
    // with an unmoved parent the bone comes back exactly where it was.
    loopv(ragdoll->reljoints)
    {
        const ragdollskel::reljoint &r = ragdoll->reljoints[i];
        int slot = bones[r.bone].poseslot, parent = bones[ragdoll->joints[r.parent].bone].poseslot;
        if(usemat)
        {
            matrix3x4 inv;
            inv.invert(sc.matposes[parent]);
            d.reljoints[i].mul(inv, sc.matposes[slot]);
        }
        else
        {
            dualquat inv = sc.dqposes[parent];
            inv.invert().mul(sc.dqposes[slot]);
            d.reljoints[i] = matrix3x4(inv);
        }
    }
    d.init(ent, modelmatrix, p->translate);
}

void skelmodel::skeleton::setasmbones(skelcacheentry &sc, int count)
{
    const float *data = matrixskinning ? (sc.matposes ? &sc.matposes[0].a.x : NULL) : (sc.dqposes ? &sc.dqposes[0].real.x : NULL);
    if(!data) return;
    // Either fresh contents or a different array cause an upload; the same array without changes
    // is already in the parameters. Skin bones and blended transforms have separate markers since
    // they fill separate ranges.
    if(sc.dirty) sc.dirty = false;
    else if((count > 0 ? lastbdata : lastsdata) == data) return;
    int first = count > 0 ? numskinbones : 0, num = count > 0 ? count : numskinbones;
    if(count > 0 && !numskinbones) first = num = 0;
    int per = matrixskinning ? 3 : 2;
    // Blended transforms lie behind the skin bones both in the array and in the parameters. With
    // 20 skin bones as dual quaternions the bones fill parameters 10 to 49, and blending starts at
    // float 160 of the array and parameter 50.
    const float *params = data + 4 * per * first;
    if(num)
    {
        if(hasPP) glProgramEnvParameters4fv_(GL_VERTEX_PROGRAM_ARB, 10 + per * first, per * num, params);
        else loopi(per * num) glProgramEnvParameter4fv_(GL_VERTEX_PROGRAM_ARB, 10 + per * first + i, params + 4 * i);
    }
    (first > 0 ? lastbdata : lastsdata) = (void *)data;
}

// ---- skeletal meshes --------------------------------------------------------------

void skelmodel::blendcombo::addweight(float weight, int bone)
{
    // Tiny weights are dropped here, and finalize spreads their share over the rest.
    if(weight <= 1e-3f) return;
    // Inserts into a descending list and lets the fifth fall off: 0.4 put into 0.5, 0.3 gives 0.5,
    // 0.4, 0.3. Equal weights keep the order in which they came.
    loopk(4) if(weight > weights[k])
    {
        for(int l = 3; l > k; l--) { weights[l] = weights[l - 1]; bones[l] = bones[l - 1]; }
        weights[k] = weight;
        bones[k] = uchar(bone);
        return;
    }
}

void skelmodel::blendcombo::finalize()
{
    float total = 0;
    loopk(4) total += weights[k];
    // A vertex without any kept weight stays at all zeros instead of dividing by zero.
    if(total > 0) loopk(4) weights[k] /= total;
}

// Puts combinations with more bones first and treats equal counts as equal. blendall depends on
// this order to stop at the first one without a blend slot.
int skelmodel::blendcombo::sortcmp(const blendcombo &x, const blendcombo &y)
{
    loopk(4)
    {
        if(x.weights[k])
        {
            if(!y.weights[k]) return -1;
        }
        else return y.weights[k] ? 1 : 0;
    }
    return 0;
}

int skelmodel::skelmesh::addblendcombo(const blendcombo &c)
{
    skelmeshgroup &g = *(skelmeshgroup *)group;
    int s = c.size();
    // Counted for this mesh even when the combination is already known from another, because the
    // mesh's shader variant depends on it.
    maxweightcount = max(maxweightcount, s);
    loopv(g.blendcombos) if(g.blendcombos[i] == c) { g.blendcombos[i].uses++; return i; }
    g.sizecounts[s - 1]++;
    blendcombo &n = g.blendcombos.add(c);
    n.uses = 1;
    // The index at insertion, which sortblendcombos needs to find out where the entry went.
    n.blendslot = g.blendcombos.length() - 1;
    return n.blendslot;
}

void skelmodel::skelmesh::calcbb(int frame, vec &bbmin, vec &bbmax, const matrix3x4 &m)
{
    (void)frame;
    loopi(numverts)
    {
        vec v = m.transform(verts[i].pos);
        bbmin.min(v);
        bbmax.max(v);
    }
}

void skelmodel::skelmesh::gentris(int frame, Texture *tex, vector<BIH::tri> *out, const matrix3x4 &m)
{
    (void)frame;
    loopi(numtris)
    {
        // Triangles that do not block go to the second list.
        BIH::tri &t = out[noclip ? 1 : 0].add();
        t.tex = tex;
        loopk(3)
        {
            const skelvert &v = verts[tris[i].vert[k]];
            (k ? (k > 1 ? t.c : t.b) : t.a) = m.transform(v.pos);
            t.tc[2 * k] = v.u;
            t.tc[2 * k + 1] = v.v;
        }
    }
}

void skelmodel::skelmesh::buildnorms()
{
    loopi(numverts) verts[i].norm = vec(0, 0, 0);
    loopi(numtris)
    {
        skelvert &a = verts[tris[i].vert[0]], &b = verts[tris[i].vert[1]], &c = verts[tris[i].vert[2]];
        vec n;
        // The cross product is not normalised, so its length is twice the area and large triangles
        // weigh more in the sum.
        n.cross(vec(b.pos).sub(a.pos), vec(c.pos).sub(a.pos));
        a.norm.add(n);
        b.norm.add(n);
        c.norm.add(n);
    }
    loopi(numverts) verts[i].norm = safenormalize(verts[i].norm);
}

void skelmodel::skelmesh::calctangents()
{
    // Computed once; a second call keeps the first result. The normals have to be ready, because
    // the tangents are made perpendicular to them.
    if(bumpverts) return;
    // One allocation holds both arrays, so deleting tangent frees the two.
    vec *tangent = new vec[2 * numverts], *bitangent = tangent + numverts;
    loopi(2 * numverts) tangent[i] = vec(0, 0, 0);
    loopi(numtris)
    {
        const ushort *idx = tris[i].vert;
        const skelvert &a = verts[idx[0]], &b = verts[idx[1]], &c = verts[idx[2]];
        vec e1 = vec(b.pos).sub(a.pos), e2 = vec(c.pos).sub(a.pos);
        // A triangle with no area in texture space has d = 0; with f = 0 it adds nothing instead
        // of infinities.
        float u1 = b.u - a.u, v1 = b.v - a.v, u2 = c.u - a.u, v2 = c.v - a.v, d = u1 * v2 - u2 * v1, f = d ? 1 / d : 0;
        vec u = vec(e1).mul(v2).sub(vec(e2).mul(v1)).mul(f), v = vec(e2).mul(u1).sub(vec(e1).mul(u2)).mul(f);
        loopk(3) { tangent[idx[k]].add(u); bitangent[idx[k]].add(v); }
    }
    bumpverts = new skeltangent[numverts];
    loopi(numverts)
    {
        const vec &n = verts[i].norm, &u = tangent[i], &v = bitangent[i];
        // Removes the part along the normal, so tangent and normal form a right angle even where
        // neighbouring triangles disagree.
        bumpverts[i].tangent = safenormalize(vec(u).sub(vec(n).mul(n.dot(u))));
        // Mirrored texture coordinates give -1. With the sign, the bitangent can be rebuilt from
        // normal and tangent without storing it.
        bumpverts[i].bitangentsign = vec().cross(n, u).dot(v) < 0 ? -1 : 1;
    }
    delete[] tangent;
}

skelmodel::skelmeshgroup::~skelmeshgroup()
{
    cleanup();
    loopi(MAXBLENDCACHE) blendcache[i].reset();
    if(!skel) return;
    // A shared skeleton outlives its groups: it stays in the table for the next model of that
    // name, so the group merely takes itself off the list of users.
    if(skel->sharecount) skel->users.removeobj(this);
    else delete skel;
}

// Without a name the skeleton is private and sharecount stays zero, which is how the destructor
// knows to delete it.
void skelmodel::skelmeshgroup::shareskeleton(const char *skelname)
{
    if(!skelname)
    {
        skel = new skeleton;
        skel->users.add(this);
        return;
    }
    skeleton **found = skeletons().access(skelname);
    if(found) skel = *found;
    else
    {
        skel = new skeleton;
        skel->name = newstring(skelname);
        // The key is the skeleton's own string, as the caller's may not last.
        skeletons().access(skel->name, skel);
    }
    skel->users.add(this);
    skel->sharecount++;
}

// Must run before genvbo, while blendslot still holds insertion indices. It builds a map from old
// to new index and rewrites the vertices with it: an entry that moves from 5 to 0 changes blend 5
// to 0.
void skelmodel::skelmeshgroup::sortblendcombos()
{
    if(blendcombos.empty()) return;
    blendcombos.sort([](const blendcombo &x, const blendcombo &y) { return blendcombo::sortcmp(x, y) < 0; });
    int *remap = new int[blendcombos.length()];
    loopv(blendcombos) remap[blendcombos[i].blendslot] = i;
    loopv(meshes)
    {
        skelmesh &m = *(skelmesh *)meshes[i];
        loopj(m.numverts) m.verts[j].blend = remap[m.verts[j].blend];
    }
    loopv(blendcombos) blendcombos[i].blendslot = i;
    delete[] remap;
}

int skelmodel::skelmeshgroup::totalverts() const
{
    int total = 0;
    loopv(meshes)
    {
        total += ((skelmesh *)meshes[i])->numverts;
        // Gives up at once, because the sum would no longer fit the 16-bit indices.
        if(total > MAXSKELVERTS) return -1;
    }
    return total;
}

void skelmodel::skelmeshgroup::concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n)
{
    (void)frame;
    // Uses the bind pose, whatever the frame; posed links go through calctags.
    matrix3x4 t(skel->bones[skel->tags[i].bone].bindpose);
    t.settranslation(t.gettranslation().add(vec(p->translate).mul(p->model->scale)));
    n.mul(m, t);
}

// Frees what depends on layout or mode and leaves meshes and combinations alone, so the next draw
// can rebuild. Needs a current GL context if buffers exist.
void skelmodel::skelmeshgroup::cleanup()
{
    loopi(MAXBLENDCACHE)
    {
        blendcacheentry &c = blendcache[i];
        c.reset();
        c.posesource = -1;
        // Spoils the key along with posesource, so an emptied entry cannot match a later pose.
        loopk(3) c.as[k].cur.fr1 = -1;
    }
    loopi(MAXVBOCACHE)
    {
        vbocacheentry &c = vbocache[i];
        DELETEA(c.vertdata);
        if(c.vertbuf) { glDeleteBuffers_(1, &c.vertbuf); c.vertbuf = 0; }
        c.posesource = -1;
        loopk(3) c.as[k].cur.fr1 = -1;
    }
    if(indexbuf) { glDeleteBuffers_(1, &indexbuf); indexbuf = 0; }
    DELETEA(indices);
    DELETEA(skinverts);
    // Poses belong to the skeleton, so other groups that share it lose them as well and compute
    // them again.
    if(skel) skel->clearposecache();
}

void skelmodel::blendcombo::quantiseweights(uchar out[4]) const
{
    int total = 0;
    // Weights 0.5, 0.25, 0.25 become 127, 63, 63, a sum of 253; the loops below raise the first
    // two to 128, 64. A sum other than 255 would scale the vertex slightly.
    loopk(4) total += out[k] = uchar(weights[k] * 255);
    // truncation leaves the sum short; nudge it to exactly 255 in one pass each way
    for(int k = 0; k < 4 && total > 255; k++) if(out[k] > 0) { out[k]--; total--; }
    for(int k = 0; k < 4 && total < 255; k++) if(out[k] < 255) { out[k]++; total++; }
}

void skelmodel::skelmesh::fillbump(uchar *data, int vertsize)
{
    // In the 56-byte layout the weight and bone bytes lie at 32, pushing the tangent back to 40.
    // Only the sign at the slot's end is written here, as cpuskin fills in the three tangent
    // floats for each pose.
    int offset = vertsize == 56 ? 40 : 32;
    loopi(numverts)
    {
        uchar *slot = &data[(firstvert + i) * vertsize + offset];
        if(bumpverts) memcpy(slot + 12, &bumpverts[i].bitangentsign, 4);
        else memset(slot, 0, 16);
    }
}

Shader *skelmodel::skelmesh::skinningvariant(Shader *s) const
{
    Shader *d = s ? s->detail : NULL;
    if(!d || renderpath == RENDERPATH_FIXEDFUNCTION) return NULL;
    const skeleton &sk = *((skelmeshgroup *)group)->skel;
    if(!sk.gpuskinning)
    {
        // After CPU skinning the vertices are plain, so the first glare variant or the base shader
        // will do.
        if(glaring && d->rows[2].length()) return d->rows[2][0];
        return d;
    }
    // Combinations above gpuweights are blended beforehand and arrive as a single bone, so the
    // shader needs no more than that many. With maxweightcount 4 and gpuweights 2, w is 2 and the
    // normal pass takes index 1.
    int w = min(maxweightcount, ((skelmeshgroup *)group)->gpuweights), row, index;
    // The glare row for matrices begins with the unskinned variant chosen above, which shifts its
    // skinning variants by one.
    if(glaring) { row = sk.matrixskinning ? 2 : 3; index = sk.matrixskinning ? w : w - 1; }
    else { row = sk.matrixskinning ? 0 : 1; index = w - 1; }
    const vector<Shader *> &variants = d->rows[row];
    // Steps down past invalid or absent variants and ends at the base shader when none is left.
    for(int i = min(index, variants.length() - 1); i >= 0; i--) if(!(variants[i]->type & SHTYPE_INVALID)) return variants[i];
    return d;
}

void skelmodel::skelmesh::setshader(Shader *s)
{
    Shader *variant = skinningvariant(s);
    if(!variant) return;
    // Programs are bound only on a change, but parameters may have changed under the same shader
    // and are flushed regardless.
    if(variant != Shader::lastshader) variant->bindprograms();
    variant->flushenvparams();
}

static inline void putfloats(uchar *dst, const void *src, int n) { memcpy(dst, src, 4 * n); }

// one vertex of a static or GPU layout; the weight and bone bytes are the caller's
static void putvert(uchar *r, int vertsize, const skelmodel::skelvert &v, const skelmodel::skeltangent *t)
{
    // Zeroing first makes the unused bytes equal, which samevert needs when comparing whole
    // records.
    memset(r, 0, vertsize);
    putfloats(r, &v.pos.x, 3);
    putfloats(r + 12, &v.u, 1);
    putfloats(r + 16, &v.v, 1);
    // Texture coordinates directly follow the position so that the 20-byte layout is a prefix of
    // all the others; normals follow from 32 bytes on.
    if(vertsize >= 32) putfloats(r + 20, &v.norm.x, 3);
    int tangent = vertsize == 56 ? 40 : (vertsize == 48 ? 32 : -1);
    if(tangent >= 0 && t) { putfloats(r + tangent, &t->tangent.x, 3); putfloats(r + tangent + 12, &t->bitangentsign, 1); }
}

// records equal as floats, so that 0 and -0 weld
static bool samevert(const uchar *a, const uchar *b, int vertsize)
{
    for(int i = 0; i < vertsize; i += 4)
    {
        float x, y;
        memcpy(&x, a + i, 4);
        memcpy(&y, b + i, 4);
        if(x != y) return false;
    }
    return true;
}

void skelmodel::skelmeshgroup::genvbo(bool normals, bool tangents, vbocacheentry &vc)
{
    if(hasVBO)
    {
        if(!vc.vertbuf) glGenBuffers_(1, &vc.vertbuf);
        // An index buffer means the layout exists. Another cache entry then needs just its own
        // buffer name, which the skinning step fills.
        if(indexbuf) return;
    }
    else if(indices)
    {
        if(!vc.vertdata)
        {
            // The layout is known, so this entry gets its array and the fields that do not vary
            // with the pose; positions and normals come from cpuskin.
            vc.vertdata = new uchar[vertsize * max(numvbverts, 1)];
            memset(vc.vertdata, 0, vertsize * max(numvbverts, 1));
            loopv(meshes)
            {
                skelmesh &m = *(skelmesh *)meshes[i];
                loopj(m.numverts) { putfloats(&vc.vertdata[(m.firstvert + j) * vertsize + 12], &m.verts[j].u, 1); putfloats(&vc.vertdata[(m.firstvert + j) * vertsize + 16], &m.verts[j].v, 1); }
                if(hastangents) m.fillbump(vc.vertdata, vertsize);
            }
        }
        return;
    }

    hasnormals = normals;
    hastangents = tangents;
    numvbverts = 0;
    numblendslots = 0;
    vector<ushort> idxs;
    vector<uchar> out;
    // Layout for CPU skinning: vertices stay unmerged, so vertex j of a mesh is at firstvert + j
    // and cpuskin can write straight to it.
    if(skel->numframes && !skel->gpuskinning)
    {
        gpuweights = 1;
        loopv(blendcombos)
        {
            blendcombo &c = blendcombos[i];
            // Blend slots are numbered after the pose slots, so one number in poseslot tells both
            // which array to read and where.
            c.blendslot = c.size() > 1 ? skel->numposebones + numblendslots++ : -1;
        }
        vertsize = tangents ? 48 : (normals ? 32 : 20);
        loopv(meshes)
        {
            skelmesh &m = *(skelmesh *)meshes[i];
            m.firstvert = numvbverts;
            m.firstindex = idxs.length();
            loopj(m.numverts)
            {
                const blendcombo &c = blendcombos[m.verts[j].blend];
                m.verts[j].poseslot = c.weights[1] ? c.blendslot : c.boneslots[0];
            }
            // Indices count through the whole group. The cast to 16 bits holds as long as the
            // group has at most MAXSKELVERTS vertices.
            loopj(m.numtris) loopk(3) idxs.add(ushort(m.firstvert + m.tris[j].vert[k]));
            m.minvert = ushort(m.firstvert);
            m.maxvert = ushort(m.firstvert + max(m.numverts - 1, 0));
            m.numindices = idxs.length() - m.firstindex;
            numvbverts += m.numverts;
        }
        // With vertex buffers the data go into the copy shared by all entries, otherwise straight
        // into the entry's own array.
        uchar *&data = hasVBO ? skinverts : vc.vertdata;
        DELETEA(data);
        data = new uchar[vertsize * max(numvbverts, 1)];
        memset(data, 0, vertsize * max(numvbverts, 1));
        loopv(meshes)
        {
            skelmesh &m = *(skelmesh *)meshes[i];
            loopj(m.numverts) { putfloats(&data[(m.firstvert + j) * vertsize + 12], &m.verts[j].u, 1); putfloats(&data[(m.firstvert + j) * vertsize + 16], &m.verts[j].v, 1); }
            if(tangents) m.fillbump(data, vertsize);
        }
    }
    else if(skel->numframes)
    {
        // the fewest weights the shader blends for which the spare parameters hold a
        // blended transform of every combination with more
        int per = skel->matrixskinning ? 3 : 2, spare = skel->gpuparamlimit() / per - skel->numskinbones;
        int c2 = sizecounts[1], c3 = sizecounts[2], c4 = sizecounts[3];
        // Combinations with the most bones get the spare parameters first. With 22 spare, c4 = 10,
        // c3 = 8 and c2 = 30: four-bone ones fit and leave 12, three-bone ones fit and leave 4,
        // two-bone ones do not, so gpuweights ends at 2 and 18 transforms are blended beforehand.
        gpuweights = 4;
        if(spare >= c4)
        {
            gpuweights = 3;
            if(spare - c4 >= c3)
            {
                gpuweights = 2;
                if(spare - c4 - c3 >= c2) gpuweights = 1;
            }
        }
        loopv(blendcombos)
        {
            blendcombo &c = blendcombos[i];
            c.blendslot = c.size() > gpuweights ? skel->numskinbones + numblendslots++ : -1;
        }
        vertsize = tangents ? 56 : 40;
        loopv(meshes)
        {
            skelmesh &m = *(skelmesh *)meshes[i];
            m.firstvert = numvbverts;
            m.firstindex = idxs.length();
            loopj(m.numverts)
            {
                uchar *r = out.pad(vertsize);
                putvert(r, vertsize, m.verts[j], m.bumpverts ? &m.bumpverts[j] : NULL);
                const blendcombo &c = blendcombos[m.verts[j].blend];
                if(c.blendslot >= 0)
                {
                    // A combination blended beforehand looks like a single bone with full weight.
                    // The other three indices point at the same transform and have no weight.
                    r[32] = 255;
                    loopk(4) r[36 + k] = uchar(c.blendslot * per);
                }
                else
                {
                    c.quantiseweights(&r[32]);
                    // The stored index counts parameters, not bones, so the shader needs no
                    // multiplication: slot 81 with matrices gives 243, still within a byte.
                    loopk(4) r[36 + k] = uchar(c.boneslots[k] * per);
                }
            }
            loopj(m.numtris) loopk(3) idxs.add(ushort(m.firstvert + m.tris[j].vert[k]));
            m.minvert = ushort(m.firstvert);
            m.maxvert = ushort(m.firstvert + max(m.numverts - 1, 0));
            m.numindices = idxs.length() - m.firstindex;
            numvbverts += m.numverts;
        }
    }
    else
    {
        gpuweights = 0;
        loopv(blendcombos) blendcombos[i].blendslot = -1;
        vertsize = tangents ? 48 : (normals ? 32 : 20);
        int total = 0;
        loopv(meshes) total += ((skelmesh *)meshes[i])->numverts;
        // The size must be a power of two, since slots are found by masking with size - 1.
        int size = vertmodel::vertmeshgroup::weldtablesize(total);
        int *table = new int[size];
        // Setting all bytes to 0xFF makes each int -1, the mark of a free slot.
        memset(table, -1, size * sizeof(int));
        uchar rec[56];
        loopv(meshes)
        {
            skelmesh &m = *(skelmesh *)meshes[i];
            m.firstvert = numvbverts;
            m.firstindex = idxs.length();
            int minvert = m.firstvert;
            loopj(m.numtris) loopk(3)
            {
                int vi = m.tris[j].vert[k];
                const skelvert &v = m.verts[vi];
                // Vertices are gathered through the triangles, so those no triangle uses are left
                // out and equal ones are stored once.
                putvert(rec, vertsize, v, tangents && m.bumpverts ? &m.bumpverts[vi] : NULL);
                union { float f; uint i; } x, y, z;
                x.f = v.pos.x; y.f = v.pos.y; z.f = v.pos.z;
                uint h = x.i ^ y.i ^ z.i;
                // Folding the high bits down matters because similar floats may share their low
                // bits. Collisions move on to the next slot, up to the first free one.
                int slot = int((h + (h >> 12)) & uint(size - 1)), found = -1;
                for(int probe = 0; probe < size; probe++, slot = (slot + 1) & (size - 1))
                {
                    if(table[slot] < 0) break;
                    if(samevert(&out[table[slot] * vertsize], rec, vertsize)) { found = table[slot]; break; }
                }
                if(found < 0)
                {
                    found = numvbverts++;
                    // The probe ended on a free slot, which now records the new vertex.
                    if(table[slot] < 0) table[slot] = found;
                    memcpy(out.pad(vertsize), rec, vertsize);
                }
                else minvert = min(minvert, found);
                idxs.add(ushort(found));
            }
            m.minvert = ushort(minvert);
            // The mesh may have added no vertex of its own, and the range must not end before it
            // begins.
            m.maxvert = ushort(max(minvert, numvbverts - 1));
            m.numindices = idxs.length() - m.firstindex;
        }
        delete[] table;
    }

    if(hasVBO)
    {
        // Stays empty with CPU skinning, where render fills the buffer after each skinning.
        if(out.length())
        {
            glBindBuffer_(GL_ARRAY_BUFFER_ARB, vc.vertbuf);
            glBufferData_(GL_ARRAY_BUFFER_ARB, out.length(), out.getbuf(), GL_STATIC_DRAW_ARB);
        }
        glGenBuffers_(1, &indexbuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, indexbuf);
        glBufferData_(GL_ELEMENT_ARRAY_BUFFER_ARB, idxs.length() * sizeof(ushort), idxs.getbuf(), GL_STATIC_DRAW_ARB);
        // Unbound again because bindvbo compares its markers with the buffers it wants and binds
        // for itself.
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    else
    {
        if(out.length())
        {
            DELETEA(vc.vertdata);
            vc.vertdata = new uchar[out.length()];
            memcpy(vc.vertdata, out.getbuf(), out.length());
        }
        indices = new ushort[max(idxs.length(), 1)];
        if(idxs.length()) memcpy(indices, idxs.getbuf(), idxs.length() * sizeof(ushort));
    }
}

// Touches GL state only where the last markers differ from what is needed, so meshes drawn in a
// row from the same buffer cost little. Code that changes these bindings elsewhere has to reset
// the markers.
void skelmodel::skelmeshgroup::bindvbo(const animstate *as, vbocacheentry &vc, skelcacheentry *sc, blendcacheentry *bc)
{
    (void)bc;
    // With a buffer bound the pointers are offsets from zero; without one they are real addresses.
    const uchar *base = hasVBO ? NULL : vc.vertdata;
    void *vbuf = hasVBO ? (void *)size_t(vc.vertbuf) : (void *)vc.vertdata;
    if(hasVBO && lastebuf != indexbuf)
    {
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, indexbuf);
        lastebuf = indexbuf;
    }
    if(lastvbuf != vbuf)
    {
        if(hasVBO) glBindBuffer_(GL_ARRAY_BUFFER_ARB, vc.vertbuf);
        // The array stays enabled from the first model until the markers are cleared, so a null
        // marker is the one case that needs enabling.
        if(!lastvbuf) glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, vertsize, base);
        lastvbuf = vbuf;
    }
    if(as->anim & ANIMF_NOSKIN)
    {
        // A pass without skins needs neither texture coordinates nor normals, and arrays left on
        // would still be read at draw time.
        if(enabletc) { glDisableClientState(GL_TEXTURE_COORD_ARRAY); enabletc = false; }
        if(enablemtc)
        {
            glClientActiveTexture_(GL_TEXTURE1_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glClientActiveTexture_(GL_TEXTURE0_ARB);
            enablemtc = false;
        }
        if(enablenormals) { glDisableClientState(GL_NORMAL_ARRAY); enablenormals = false; }
    }
    else
    {
        if(hasnormals || hastangents)
        {
            if(!enablenormals) { glEnableClientState(GL_NORMAL_ARRAY); enablenormals = true; }
            // Compared with lastvbuf rather than its own buffer: the pointer call takes whichever
            // buffer is bound now, so it has to be repeated after each change of buffer.
            if(lastnbuf != lastvbuf) { glNormalPointer(GL_FLOAT, vertsize, base + 20); lastnbuf = lastvbuf; }
        }
        else if(enablenormals) { glDisableClientState(GL_NORMAL_ARRAY); enablenormals = false; }
        if(!enabletc) { glEnableClientState(GL_TEXTURE_COORD_ARRAY); enabletc = true; }
        if(lasttcbuf != lastvbuf) { glTexCoordPointer(2, GL_FLOAT, vertsize, base + 12); lasttcbuf = lastvbuf; }
    }
    if(sc && skel->gpuskinning)
    {
        if(!enablebones) { glEnableVertexAttribArray_(6); glEnableVertexAttribArray_(7); enablebones = true; }
        if(lastbbuf != lastvbuf)
        {
            // Weights are normalised, so 255 arrives as 1.0; bone indices are passed unnormalised
            // and keep their value.
            glVertexAttribPointer_(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, vertsize, base + 32);
            glVertexAttribPointer_(7, 4, GL_UNSIGNED_BYTE, GL_FALSE, vertsize, base + 36);
            lastbbuf = lastvbuf;
        }
    }
    else if(enablebones)
    {
        // A model without GPU skinning would otherwise draw with pointers into the previous
        // model's buffer.
        glDisableVertexAttribArray_(6);
        glDisableVertexAttribArray_(7);
        enablebones = false;
    }
}

static inline void scaleby(matrix3x4 &m, float k) { m.scale(k); }
static inline void scaleby(dualquat &d, float k) { d.mul(k); }
static inline void renormalise(matrix3x4 &m) { (void)m; }
static inline void renormalise(dualquat &d) { blendedpose(dualquat(d), d); }

// the weighted sum of every combination with a blend slot (sorting put them first), into out[slot - base]
template<class T> static void blendall(const vector<skelmodel::blendcombo> &combos, const T *poses, T *&out, int count, int base, bool normalise)
{
    // The array is kept for later poses, so count must not change without a cleanup in between.
    if(!out) out = new T[max(count, 1)];
    if(animmodel::lastbdata == out) animmodel::lastbdata = NULL;
    loopv(combos)
    {
        const skelmodel::blendcombo &c = combos[i];
        // Combinations are sorted by size and slots go to the largest, so the first one without a
        // slot ends the work.
        if(c.blendslot < 0) break;
        T &d = out[c.blendslot - base];
        d = poses[c.boneslots[0]];
        scaleby(d, c.weights[0]);
        for(int k = 1; k < 4 && c.weights[k]; k++) d.accumulate(poses[c.boneslots[k]], c.weights[k]);
        if(normalise) renormalise(d);
    }
}

void skelmodel::skelmeshgroup::blendbones(const skelcacheentry &sc, blendcacheentry &bc)
{
    bc.nextversion();
    bool gpu = skel->gpuskinning;
    // For the GPU the array leaves room for the skin bones in front, because one array or block
    // carries both. For the CPU it holds blended transforms alone, and base takes the pose slots
    // off the index.
    int count = (gpu ? skel->numskinbones : 0) + numblendslots, base = gpu ? 0 : skel->numposebones;
    // the shader normalises what it blends itself
    if(skel->matrixskinning) blendall(blendcombos, sc.matposes, bc.matposes, count, base, false);
    else blendall(blendcombos, sc.dqposes, bc.dqposes, count, base, !gpu || gpuweights < 2);
}

void skelmodel::skelmeshgroup::cpuskin(const skelcacheentry &sc, const blendcacheentry *bc, uchar *vdata)
{
    int posebones = skel->numposebones;
    bool mats = skel->matrixskinning;
    loopv(meshes)
    {
        skelmesh &m = *(skelmesh *)meshes[i];
        bool tangents = vertsize == 48 && m.bumpverts;
        loopj(m.numverts)
        {
            const skelvert &v = m.verts[j];
            uchar *dst = &vdata[(m.firstvert + j) * vertsize];
            // A slot below the number of pose bones is a bone's own transform; from there on it
            // indexes the blended ones.
            bool own = v.poseslot < posebones || !bc;
            int slot = own ? v.poseslot : v.poseslot - posebones;
            vec pos, norm, tangent;
            if(mats)
            {
                const matrix3x4 &t = own ? sc.matposes[slot] : bc->matposes[slot];
                pos = t.transform(v.pos);
                if(vertsize >= 32) norm = t.transformnormal(v.norm);
                if(tangents) tangent = t.transformnormal(m.bumpverts[j].tangent);
            }
            else
            {
                const dualquat &d = own ? sc.dqposes[slot] : bc->dqposes[slot];
                pos = d.transform(v.pos);
                if(vertsize >= 32) norm = d.transformnormal(v.norm);
                if(tangents) tangent = d.transformnormal(m.bumpverts[j].tangent);
            }
            // Writes position, normal and tangent only; texture coordinates and the tangent sign
            // were put there by genvbo and must survive.
            putfloats(dst, &pos.x, 3);
            if(vertsize >= 32) putfloats(dst + 20, &norm.x, 3);
            if(tangents) putfloats(dst + 32, &tangent.x, 3);
        }
    }
}

int skelmodel::cpuskinnings = 0, skelmodel::boneuploads = 0;

// every array the model code may have switched on goes off, and every marker is cleared
static void disableskelarrays()
{
    if(animmodel::lastvbuf) glDisableClientState(GL_VERTEX_ARRAY);
    if(animmodel::enabletc) animmodel::disabletc();
    if(animmodel::enablemtc) animmodel::disablemtc();
    if(animmodel::enablenormals) glDisableClientState(GL_NORMAL_ARRAY);
    if(animmodel::enabletangents) glDisableVertexAttribArray_(1);
    if(animmodel::enablebones) { glDisableVertexAttribArray_(6); glDisableVertexAttribArray_(7); }
    animmodel::disablevbo();
}

static bool holdsverts(const skelmodel::vbocacheentry &c) { return hasVBO ? c.vertbuf != 0 : c.vertdata != NULL; }

// the entry showing pose o with an equal key, else the first free or stale one, else the last
template<class E> static E &choosecacheentry(E *entries, int n, int o, const skelmodel::animcacheentry &key, bool (*holds)(const E &))
{
    loopi(n)
    {
        E &c = entries[i];
        if(c.posesource != o) continue;
        if(c == key) return c;
        // The pose slot was overwritten since this entry was made, so what it shows is gone and it
        // is released for reuse.
        c.posesource = -1;
    }
    // Prefers an entry that costs nothing now: empty, released or not used in this frame. When all
    // are busy the last one is sacrificed, so the others keep their results.
    loopi(n - 1)
    {
        E &c = entries[i];
        if(!holds(c) || c.posesource < 0 || c.millis < lastmillis) return c;
    }
    return entries[n - 1];
}

static bool holdsblend(const skelmodel::blendcacheentry &c) { (void)c; return true; }

void skelmodel::skelmeshgroup::uploadbones(skelcacheentry &sc, blendcacheentry *bc)
{
    Shader *s = Shader::lastshader;
    if(!s) return;
    if(!s->isglsl())
    {
        skel->setasmbones(sc);
        // After the skin bones, since the blended transforms occupy the parameters behind them.
        if(bc) skel->setasmbones(*bc, numblendslots);
        return;
    }
    if(s->blockuniforms.empty()) return;
    BlockUniform &u = s->blockuniforms[0];
    // The blend entry doubles as the upload source whenever there is one, because its array has
    // room for both kinds of transform.
    skelcacheentry &src = bc ? *bc : sc;
    bool mats = skel->matrixskinning;
    int per = mats ? 3 : 2, count = skel->numskinbones + numblendslots, skinbytes = skel->numskinbones * per * 16;
    float *data = mats ? (src.matposes ? &src.matposes[0].a.x : NULL) : (src.dqposes ? &src.dqposes[0].real.x : NULL);
    const float *posed = mats ? (sc.matposes ? &sc.matposes[0].a.x : NULL) : (sc.dqposes ? &sc.dqposes[0].real.x : NULL);
    if(!data || !posed) return;
    // Without buffer support, or for a shader without a block, the transforms go through a plain
    // uniform array.
    if(u.size <= 0 || (!hasUBO && !hasBUE))
    {
        if(u.location < 0 || (u.version == src.version && u.data == data)) return;
        if(numblendslots && src.dirty)
        {
            // Copies the pose into the room blendall left in front, once per new contents, so a
            // single call can send everything.
            memcpy(data, posed, skinbytes);
            src.dirty = false;
        }
        glUniform4fv_(u.location, count * per, data);
        u.version = src.version;
        u.data = data;
        boneuploads++;
        return;
    }
    // a block member has no location of its own; a bindable uniform needs one
    if(!hasUBO && u.location < 0) return;
    void *buf = (void *)size_t(src.blockbuf);
    // A uniform buffer's binding point is shared by all shaders, so the global markers tell
    // whether it is current; a null lastsdata sets this use apart. A bindable uniform belongs to
    // the program, so its own record is checked.
    if(hasUBO ? !lastsdata && lastbdata == buf && !src.dirty : u.version == src.version && u.data == buf) return;
    if(!src.blockbuf) { glGenBuffers_(1, &src.blockbuf); src.dirty = true; buf = (void *)size_t(src.blockbuf); }
    if(src.dirty)
    {
        GLenum target = hasUBO ? GL_UNIFORM_BUFFER : GL_UNIFORM_BUFFER_EXT;
        // the shader's block holds what fits; the rest would lie outside the buffer
        int room = max(u.size - max(u.offset, 0), 0), first = min(skinbytes, room), rest = min(numblendslots * per * 16, room - first);
        glBindBuffer_(target, src.blockbuf);
        // Allocates fresh storage without data, so the driver need not wait for draws still using
        // the old contents.
        glBufferData_(target, u.size, NULL, GL_STREAM_DRAW_ARB);
        if(first > 0) glBufferSubData_(target, u.offset, first, posed);
        if(numblendslots && rest > 0) glBufferSubData_(target, u.offset + first, rest, data + 4 * per * skel->numskinbones);
        glBindBuffer_(target, 0);
        src.dirty = false;
        boneuploads++;
    }
    if(hasUBO)
    {
        glBindBufferBase_(GL_UNIFORM_BUFFER, u.binding, src.blockbuf);
        lastsdata = NULL;
        lastbdata = buf;
    }
    else
    {
        glUniformBuffer_(s->program, u.location, src.blockbuf);
        u.version = src.version;
        u.data = buf;
    }
}

void skelmodel::skelmeshgroup::drawmeshes(const animstate *as, part *p, vbocacheentry &vc, skelcacheentry *sc, blendcacheentry *bc)
{
    const uchar *base = hasVBO ? NULL : vc.vertdata;
    bool gpu = skel->numframes && skel->gpuskinning, bump = shaderpath() && bumpmodels;
    loopv(meshes)
    {
        skelmesh &m = *(skelmesh *)meshes[i];
        // Meshes and skins correspond by index, so the first mesh without a skin ends the drawing.
        if(!p->skins.inrange(i)) break;
        skin &s = p->skins[i];
        s.bind(&m, as);
        // Follows the skin's bind because the upload goes to the shader bound at that moment,
        // which can differ between meshes.
        if(gpu && sc) uploadbones(*sc, bc);
        const void *idx = hasVBO ? (const void *)size_t(m.firstindex * sizeof(ushort)) : (const void *)&indices[m.firstindex];
        // The tangent offset is passed only when the layout holds tangents and the skin has a
        // normal map; -1 means none.
        drawmesh(s, as, base, vertsize, bump && s.normalmap && hastangents ? (vertsize == 56 ? 40 : 32) : -1, m.minvert, m.maxvert, m.numindices, idx, m.numverts);
    }
}

void skelmodel::skelmeshgroup::calctags(part *p, skelcacheentry *sc)
{
    loopv(p->links)
    {
        linkedpart &l = p->links[i];
        if(!skel->tags.inrange(l.tag)) continue;
        const skelbone &b = skel->bones[skel->tags[l.tag].bone];
        // Without frames the tag sits at its bone's bind pose.
        matrix3x4 t(b.bindpose);
        if(sc && skel->numframes)
        {
            matrix3x4 posed = matrixpose(*sc) ? sc->matposes[b.poseslot] : matrix3x4(sc->dqposes[b.poseslot]);
            // A pose is relative to the bind pose, so the bind transform goes on first to give the
            // bone's real place.
            t.mul(posed, matrix3x4(b.bindpose));
        }
        setlinkmatrix(l.matrix, t, *p);
    }
}

// Order matters: a change of mode empties the caches, the pose is chosen next and fixes the modes,
// then come layout, blending and skinning, and drawing last. Links and a new ragdoll need the pose
// as well, so they are handled even when nothing is drawn.
void skelmodel::skelmeshgroup::render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p)
{
    bool norms = p->needsnormals(), tangents = p->needstangents(), reset = false;
    if(skel->numframes)
    {
        // a changed skinning mode, or a first draw, rebuilds every user's layout and the pose cache
        if(skel->posecache.empty() || skel->usegpuskel() != skel->gpuskinning || (matskel != 0) != skel->matrixskinning)
        {
            skel->clearposecache();
            // All groups on the skeleton hold bone indices and layouts for the old mode, not just
            // this one.
            loopv(skel->users) skel->users[i]->cleanup();
            disableskelarrays();
            reset = true;
        }
    }
    // Another skin may need normals or tangents that the present layout lacks, and then the layout
    // is made again. After a reset this is already certain to happen.
    if(!reset && (norms != hasnormals || tangents != hastangents))
    {
        cleanup();
        if(hasVBO) { glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0); glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0); }
        disableskelarrays();
    }

    if(!skel->numframes)
    {
        if(!(as->anim & ANIMF_NORENDER))
        {
            // With no frames there is one fixed shape, so the first cache entry is the one used.
            if(hasVBO ? !indexbuf : !indices) genvbo(norms, tangents, vbocache[0]);
            bindvbo(as, vbocache[0]);
            drawmeshes(as, p, vbocache[0], NULL, NULL);
        }
        calctags(p, NULL);
        return;
    }

    // ANIMF_RAGDOLL asks for the animated pose from which a new body starts, so an existing body
    // is ignored then.
    ragdolldata *rd = d && d->ragdoll && d->ragdoll->skel == skel->ragdoll && !(as->anim & ANIMF_RAGDOLL) ? d->ragdoll : NULL;
    skelcacheentry &sc = skel->checkskelcache(p, as, pitch, axis, rd);
    // The caches remember the pose by index, which stays valid when the pose cache grows.
    int owner = int(&sc - skel->posecache.getbuf());
    if(!(as->anim & ANIMF_NORENDER))
    {
        // On the GPU the vertices do not depend on the pose, so a single entry is enough.
        vbocacheentry &vc = skel->gpuskinning ? vbocache[0] : choosecacheentry(vbocache, MAXVBOCACHE, owner, sc, holdsverts);
        vc.millis = lastmillis;
        if(!holdsverts(vc)) genvbo(norms, tangents, vc);
        blendcacheentry *bc = NULL;
        if(numblendslots)
        {
            bc = &choosecacheentry(blendcache, MAXBLENDCACHE, owner, sc, holdsblend);
            bc->millis = lastmillis;
            // A result for the same pose and key is used again; otherwise the key is copied from
            // the pose before the new blend is stored.
            if(bc->posesource != owner)
            {
                bc->posesource = owner;
                (animcacheentry &)*bc = sc;
                bc->millis = lastmillis;
                blendbones(sc, *bc);
            }
        }
        if(!skel->gpuskinning && vc.posesource != owner)
        {
            vc.posesource = owner;
            (animcacheentry &)vc = sc;
            vc.millis = lastmillis;
            // Blending has to come first, since vertices with several bones read the blended
            // transforms.
            cpuskin(sc, bc, hasVBO ? skinverts : vc.vertdata);
            if(hasVBO)
            {
                glBindBuffer_(GL_ARRAY_BUFFER_ARB, vc.vertbuf);
                glBufferData_(GL_ARRAY_BUFFER_ARB, vertsize * numvbverts, skinverts, GL_STREAM_DRAW_ARB);
                // the array binding moved; a different buffer is bound again below
                if(lastvbuf != (void *)size_t(vc.vertbuf)) lastvbuf = lastvbuf ? (void *)-1 : NULL;
            }
            cpuskinnings++;
        }
        bindvbo(as, vc, &sc, bc);
        drawmeshes(as, p, vc, &sc, bc);
    }
    calctags(p, &sc);
    if(as->anim & ANIMF_RAGDOLL && skel->ragdoll && d && !d->ragdoll)
    {
        // The body starts from the pose just drawn and the current model matrix, so the switch
        // from animation to physics shows no jump.
        d->ragdoll = new ragdolldata(skel->ragdoll, p->model->scale);
        skel->initragdoll(*d->ragdoll, sc, p, d, matrixstack[matrixpos]);
    }
}

// ---- skeletal parts ----------------------------------------------------------------

skelmodel::animpartmask *skelmodel::skelpart::newpartmask(int numbones)
{
    // Allocated as bytes because the bone list runs past the end of the struct; it has to be
    // deleted as a byte array too.
    animpartmask *mask = (animpartmask *)new uchar[sizeof(animpartmask) + max(numbones, 1)];
    mask->next = NULL;
    mask->numbones = numbones;
    memset(mask->bones, 0, max(numbones, 1));
    return mask;
}

// Takes over the mask: it is either deleted in favour of an equal one or added to the list.
// Callers get a pointer they do not own, and equal masks give equal pointers, which the caches
// compare.
uchar *skelmodel::skelpart::sharepartmask(animpartmask *mask)
{
    for(animpartmask *m = partmasks; m; m = m->next)
    {
        if(m->numbones == mask->numbones && !memcmp(m->bones, mask->bones, mask->numbones))
        {
            delete[] (uchar *)mask;
            return m->bones;
        }
    }
    mask->next = partmasks;
    partmasks = mask;
    return mask->bones;
}

void skelmodel::skelpart::initanimparts()
{
    if(buildmask) delete[] (uchar *)buildmask;
    // The mask starts at zero, so all bones follow the first anim part. Its length is the present
    // bone count, so the meshes must be loaded first.
    buildmask = newpartmask(meshes ? ((skelmeshgroup *)meshes)->skel->numbones : 0);
}

bool skelmodel::skelpart::addanimpart(const char *bonelist)
{
    skeleton *skel = meshes ? ((skelmeshgroup *)meshes)->skel : NULL;
    vector<char *> names;
    explodelist(bonelist, names);
    vector<ushort> entries;
    loopv(names)
    {
        const char *n = names[i];
        // A leading exclamation mark takes a bone and everything below it out of the part.
        bool exclude = n[0] == '!';
        int bone = skel ? skel->findbone(n + (exclude ? 1 : 0)) : -1;
        if(bone < 0)
        {
            conoutf(CONMSG_ERROR, "could not find bone %s for anim part mask [%s]", n, bonelist);
            names.deletearrays();
            return false;
        }
        // The high bit marks an exclusion and also sorts it after all inclusions. Bone numbers
        // stay below 256, so the two cannot mix.
        entries.add(ushort(bone | (exclude ? 0x8000 : 0)));
    }
    names.deletearrays();
    // Names are checked before this point and the mask changes after it, so a failed call leaves
    // the parts as they were.
    if(!buildmask || numanimparts >= 3) { conoutf(CONMSG_ERROR, "too many animation parts"); return false; }
    entries.sort();
    if(entries.length())
    {
        uchar *expansion = new uchar[skel->numbones];
        // If even the first sorted entry is an exclusion the list holds nothing else, and the part
        // starts from all bones instead of none.
        memset(expansion, entries[0] & 0x8000 ? 1 : 0, skel->numbones);
        // With bones 3 and !7 the subtree of 3 is switched on first and then that of 7 off,
        // whatever order the list had.
        loopv(entries) skel->expandbonemask(expansion, entries[i] & 0x7FFF, entries[i] & 0x8000 ? 0 : 1);
        // Later parts overwrite earlier ones where they overlap. An empty list changes no bone but
        // still counts as a part.
        loopi(min(skel->numbones, buildmask->numbones)) if(expansion[i]) buildmask->bones[i] = uchar(numanimparts);
        delete[] expansion;
    }
    numanimparts++;
    return true;
}

void skelmodel::skelpart::endanimparts()
{
    if(!buildmask) return;
    // Ownership passes to the shared list, so buildmask is cleared to keep the destructor from
    // deleting it.
    partmask = sharepartmask(buildmask);
    buildmask = NULL;
}

skelmodel::skelpart &skelmodel::addskelpart() { return (skelpart &)addpart(new skelpart); }

int skelmodel::linktype(animmodel *m) const
{
    if(type() != m->type() || parts.empty() || m->parts.empty()) return LINKTYPE_TAG;
    skelmeshgroup *a = (skelmeshgroup *)parts[0]->meshes, *b = (skelmeshgroup *)m->parts[0]->meshes;
    // Two models on the very same skeleton can share a pose; a skeleton merely equal in content is
    // linked by tag instead.
    return a && b && a->skel == b->skel ? LINKTYPE_REUSE : LINKTYPE_TAG;
}

// ---- skeletal file helpers -------------------------------------------------------

// lines of a text file held in memory, cut as a line reader with a buffer of size cuts them
struct textlines
{
    const char *p, *end;

    textlines(const char *text, int len) : p(text), end(text + max(len, 0)) {}
    bool getline(char *buf, int size)
    {
        if(p >= end) return false;
        // Leaves room for the terminator. A longer line comes back in pieces: with size 512, a
        // line of 600 characters gives 511 and then the rest.
        int n = int(min(end - p, ptrdiff_t(size - 1)));
        const char *nl = (const char *)memchr(p, '\n', n);
        // The newline is kept, so a caller can tell a whole line from a cut one.
        if(nl) n = int(nl - p) + 1;
        memcpy(buf, p, n);
        buf[n] = '\0';
        p += n;
        return true;
    }
};

// a model file read whole and parsed; an unreadable file fails silently (false or null)
template<class F> static auto withfile(const char *filename, F parse) -> decltype(parse((const char *)NULL, 0))
{
    int len = 0;
    char *text = loadfile(filename, &len);
    if(!text) return decltype(parse((const char *)NULL, 0))();
    auto result = parse(text, len);
    delete[] text;
    return result;
}

enum { SKELLINE = 512 };
// bone frames one skeleton may store (32 bytes each)
enum { MAXSKELFRAMEDATA = 1 << 22 };

// a file frame of bone b made relative to the bind pose, in the sign of the store's first frame
static dualquat relativebone(const skelmodel::skeleton &skel, int b, int parent, const dualquat &local, const dualquat &signref)
{
    dualquat dq = local, rel;
    // Removes the bone's bind pose and puts back that of its parent. Multiplied down the chain the
    // inner bind poses cancel, leaving the animated transform times the inverse bind pose, which
    // is what skinning needs.
    dq.mul(skel.bones[b].invbindpose);
    if(parent >= 0) rel.mul(skel.bones[parent].bindpose, dq);
    else rel = dq;
    // Frames of a bone are blended with each other, so they must share one sign.
    rel.fixantipodal(signref);
    return rel;
}

static bool skelcorrupt(const char *format, const char *filename) { return corrupt(format, filename); }

// a name token: quoted to the closing quote, else to white space or a quote; at most 259 characters kept
static const char *nametoken(const char *s, char *name)
{
    while(isspace(uchar(*s))) s++;
    int n = 0;
    if(*s == '"')
    {
        s++;
        // Characters beyond the limit are read but not stored, so the position returned still lies
        // after the whole token.
        while(*s && *s != '"') { if(n < MAXSTRLEN - 1) name[n++] = *s; s++; }
        if(*s == '"') s++;
    }
    else while(*s && !isspace(uchar(*s)) && *s != '"') { if(n < MAXSTRLEN - 1) name[n++] = *s; s++; }
    name[n] = '\0';
    return s;
}

// the last path component of a model name
static const char *lastcomponent(const char *name)
{
    const char *s = strrchr(name, '/'), *b = strrchr(name, '\\');
    // Accepts either separator and takes the later one when both occur.
    if(b && (!s || b > s)) s = b;
    return s ? s + 1 : name;
}

// the skeletal part every format's default starts with, its meshes from the default file
static skelmodel::skelpart *defaultskelpart(skelmodel &m, const char *ext)
{
    skelmodel::skelpart &p = m.addskelpart();
    formatfixedstring(name)("packages/models/%s/%s.%s", m.name(), lastcomponent(m.name()), ext);
    p.meshes = strcmp(ext, "md5mesh") ? m.sharemeshes(path(name), (const char *)NULL) : m.sharemeshes(path(name), (const char *)NULL, 2.0);
    // The part has been added already, so the caller has to treat null as a failed load.
    if(!p.meshes) return NULL;
    p.initanimparts();
    p.initskins(notexture, notexture, 0);
    return &p;
}

// what every skeletal format's load does once its parts exist
static bool finishskelload(skelmodel &m)
{
    // Multiplied into the scale, so it must happen once per model; the loaded flag keeps
    // loadskelscripted from coming here again.
    m.scale *= 0.25f;
    if(m.parts.length()) m.parts[0]->translate = m.translate;
    loopv(m.parts)
    {
        skelmodel::skelpart &p = *(skelmodel::skelpart *)m.parts[i];
        // Closes the masks of scripted and default parts alike. The meshes are used without a
        // test, which is why parts without them are refused earlier.
        p.endanimparts();
        skelmodel::skelmeshgroup *g = (skelmodel::skelmeshgroup *)p.meshes;
        // Needs all meshes of the part in place, because slots are derived from their blend
        // combinations.
        g->skel->optimize();
        g->shared++;
    }
    m.preloadshaders();
    m.loaded = true;
    return true;
}

template<class M> static bool loadskelscripted(M &m, M *&loading, char *dir, const char *fmt)
{
    if(m.loaded) return true;
    formatstring(dir, "packages/models/%s", m.name());
    formatfixedstring(cfg)("packages/models/%s/%s.cfg", m.name(), fmt);
    persistidents = false;
    // The commands in the script find their model through this pointer, so it has to be null again
    // on every way out.
    loading = &m;
    bool ran = execfile(cfg, false);
    persistidents = true;
    // A script that adds no parts counts like one that is absent, and the default files are tried.
    if(ran && m.parts.length())
    {
        loading = NULL;
        loopv(m.parts) if(!m.parts[i]->meshes) return false;
    }
    else
    {
        bool ok = m.loaddefaultparts();
        loading = NULL;
        if(!ok) return false;
    }
    return finishskelload(m);
}

// ---- skeletal commands -------------------------------------------------------------

// the skeleton of a part's meshgroup, or null
static skelmodel::skeleton *partskeleton(animmodel::part *p) { return p && p->meshes ? ((skelmodel::skelmeshgroup *)p->meshes)->skel : NULL; }

// the ragdoll definition of the loading skeletal model's last part, made on first use;
// null (nothing to change) before its first mesh and once the definition is prepared
static ragdollskel *loadingragdoll()
{
    if(!loadingmodel || (loadingmodel->type() != MDL_MD5 && loadingmodel->type() != MDL_SMD && loadingmodel->type() != MDL_IQM))
    {
        conoutf(CONMSG_ERROR, "not loading a skeletal model");
        return NULL;
    }
    skelmodel *m = (skelmodel *)loadingmodel;
    // Commands refer to the part added last, so a definition goes after the mesh it belongs to.
    if(m->parts.empty()) return NULL;
    skelmodel::skeleton *s = partskeleton(m->parts.last());
    if(!s) return NULL;
    if(!s->ragdoll) s->ragdoll = new ragdollskel;
    // Once setup has run, derived data depend on the definition, so later commands are ignored.
    return s->ragdoll->loaded ? NULL : s->ragdoll;
}

// a joint's vertex: decimal, 0x hexadecimal or 0 octal; empty is none
static int rdjointvert(const char *s) { return *s ? int(strtol(s, NULL, 0)) : -1; }

// Vertices are numbered in the order of these commands, from 0, and the other commands refer to
// them by that number. A radius of zero or less becomes 1.
ICOMMAND(rdvert, "ffff", (float *x, float *y, float *z, float *radius),
{
    ragdollskel *r = loadingragdoll();
    if(!r) return;
    ragdollskel::vert &v = r->verts.add();
    v.pos = vec(*x, *y, *z);
    v.radius = *radius > 0 ? *radius : 1;
    v.weight = 0;
});
ICOMMAND(rdeye, "i", (int *v), { ragdollskel *r = loadingragdoll(); if(r) r->eye = *v; });
// Indices are stored unchecked, so a triangle may name vertices defined later; optimize tests the
// definition as a whole.
ICOMMAND(rdtri, "iii", (int *v1, int *v2, int *v3),
{
    ragdollskel *r = loadingragdoll();
    if(!r) return;
    ragdollskel::tri &t = r->tris.add();
    t.vert[0] = *v1;
    t.vert[1] = *v2;
    t.vert[2] = *v3;
});
// The vertices are strings so that an empty one can mean none, which a number could not tell from
// vertex 0.
ICOMMAND(rdjoint, "iisss", (int *bone, int *tri, char *v1, char *v2, char *v3),
{
    ragdollskel *r = loadingragdoll();
    if(!r) return;
    ragdollskel::joint &j = r->joints.add();
    j.bone = *bone;
    j.tri = *tri;
    j.vert[0] = rdjointvert(v1);
    j.vert[1] = rdjointvert(v2);
    j.vert[2] = rdjointvert(v3);
    j.weight = 0;
    j.orient.identity();
});
// The maximum is raised to the minimum if it is smaller: limits of 5 and 3 become 5 and 5, so the
// range is never inverted.
ICOMMAND(rdlimitdist, "iiff", (int *v1, int *v2, float *mindist, float *maxdist),
{
    ragdollskel *r = loadingragdoll();
    if(!r) return;
    ragdollskel::distlimit &d = r->distlimits.add();
    d.vert[0] = *v1;
    d.vert[1] = *v2;
    d.mindist = *mindist;
    d.maxdist = max(*maxdist, *mindist);
});
// The angle is given in degrees and kept in radians; the quaternion is the middle orientation
// between the two triangles and is kept as a matrix.
ICOMMAND(rdlimitrot, "iifffff", (int *t1, int *t2, float *maxangle, float *qx, float *qy, float *qz, float *qw),
{
    ragdollskel *r = loadingragdoll();
    if(!r) return;
    ragdollskel::rotlimit &l = r->rotlimits.add();
    l.tri[0] = *t1;
    l.tri[1] = *t2;
    l.maxangle = *maxangle * RAD;
    l.middle = matrix3x3(quat(*qx, *qy, *qz, *qw));
});
ICOMMAND(rdanimjoints, "i", (int *on), { ragdollskel *r = loadingragdoll(); if(r) r->animjoints = *on != 0; });

#endif // BRIM_RENDERMODEL

#endif
