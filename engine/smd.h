// smd: one text file kind for a mesh with its skeleton and for an animation:
// nodes, a skeleton section of timed bone poses, and weighted triangles.
#ifndef BRIM_SMD_H
#define BRIM_SMD_H

#include "skelmodel.h"
#include "md5.h"

// One line of a nodes section, with parent -1 for a root. An entry with an empty name only fills a
// gap in the file's bone numbers.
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
// Indexed by bone number. The frame reader applies them to each local pose as it reads, so they
// must be set before an animation is loaded; later changes do not reach frames already stored.
extern vector<smdadjustment> smdadjustments;

// the readers on a file already in memory, as the loaders call them
extern bool loadsmdmeshdata(smd::smdmeshgroup &g, const char *text, int len, const char *name);
// The name is the key: when the skeleton already has an animation under it, that one is returned
// and the text is not parsed.
extern skelmodel::skelanimspec *loadsmdanimdata(smd::smdmeshgroup &g, const char *text, int len, const char *name);

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- smd ---------------------------------------------------------------------

smd *loadingsmd = NULL;
fixedstring smddir;
vector<smdadjustment> smdadjustments;

// blank lines and comments are skipped; false at the end of the text
static bool smdline(textlines &f, char *buf, int size)
{
    while(f.getline(buf, size))
    {
        const char *s = buf;
        while(isspace(uchar(*s))) s++;
        // The marks # and ; count after leading blanks, but // only in the first column.
        if(!*s || *s == '#' || *s == ';' || (buf[0] == '/' && buf[1] == '/')) continue;
        return true;
    }
    return false;
}

static bool smdsection(const char *buf, const char *word)
{
    while(isspace(uchar(*buf))) buf++;
    // Only a prefix is compared, so a section word still matches with text or blanks after it.
    return !strncmp(buf, word, strlen(word));
}

// Consumes the closing end line too, so the caller's next line is the header of the following
// section.
static void smdskip(textlines &f, char *buf, int size) { while(smdline(f, buf, size) && !smdsection(buf, "end")); }

// Bones are stored by the number on their line, not by the order of lines, and a repeated number
// overwrites the earlier entry.
static void readsmdnodes(textlines &f, char *buf, int size, vector<smdbone> &bones)
{
    while(smdline(f, buf, size) && !smdsection(buf, "end"))
    {
        char *s = buf;
        long num = strtol(s, &s, 10);
        fixedstring name;
        s = (char *)nametoken(s, name);
        long parent = strtol(s, &s, 10);
        // The upper bound on num also limits how far the loop below can grow the list. A negative
        // parent passes here; parsesmdmesh then accepts only -1.
        if(num < 0 || num >= MAXSKELBONES || parent >= MAXSKELBONES || !name[0]) continue;
        // Lines for bones 0 and 2 alone give three entries, with entry 1 nameless and a root.
        while(bones.length() <= num) { smdbone &b = bones.add(); b.name[0] = '\0'; b.parent = -1; }
        copystring(bones[num].name, name);
        bones[num].parent = int(parent);
    }
}

// a bone pose line: position and rotations about z, y, x (x applied first), mirrored
static dualquat smdpose(const vec &pos, const vec &rot)
{
    quat q(vec(0, 0, 1), rot.z), qy(vec(0, 1, 0), rot.y), qx(vec(1, 0, 0), rot.x);
    q.mul(qy);
    q.mul(qx);
    // Mirroring in y keeps the y and w parts of a rotation and negates x and z. A quarter turn
    // about z that took +x to +y now takes +x to -y, in step with the negated y of positions and
    // normals.
    q.x = -q.x;
    q.z = -q.z;
    return dualquat(q, vec(pos.x, -pos.y, pos.z));
}

namespace
{
    // Scratch lists for one material while a triangles section is read. The mesh itself belongs to
    // the group, so deleting this leaves it alone.
    struct smdmeshdata
    {
        smd::smdmesh *mesh;
        vector<skelmodel::skelvert> verts;
        vector<skelmodel::skeltri> tris;
    };

    // the vertices of one triangles section by position, to weld within each mesh
    struct smdweld
    {
        // A link in the chain of vertices sharing one position. Links are indices because the
        // array may move as it grows; next is -1 at the end.
        struct node { smdmeshdata *d; int index, next; };
        vector<node> nodes;
        hashtable<vec, int> firsts;

        smdweld() : firsts(1 << 12) {}
        // Returns the index in d.verts of an identical vertex, or appends this one. The comparison
        // is exact, so corners at one position with another normal, texture coordinate or blend
        // stay apart.
        int weld(smdmeshdata &d, const skelmodel::skelvert &v)
        {
            int *first = firsts.access(v.pos);
            for(int i = first ? *first : -1; i >= 0; i = nodes[i].next)
            {
                // Chains run across all materials of the section, but an index only has meaning in
                // its own mesh's list.
                if(nodes[i].d != &d) continue;
                const skelmodel::skelvert &o = d.verts[nodes[i].index];
                if(o.pos == v.pos && o.norm == v.norm && o.u == v.u && o.v == v.v && o.blend == v.blend) return nodes[i].index;
            }
            node &n = nodes.add();
            n.d = &d;
            n.index = d.verts.length();
            // New nodes go to the front of the chain: the second vertex at a position gets next 0
            // if the first was node 0, and the table then points at node 1.
            n.next = first ? *first : -1;
            if(first) *first = nodes.length() - 1;
            else firsts.access(v.pos, nodes.length() - 1);
            d.verts.add(v);
            return n.index;
        }
    };
}

// Each record is a material line and three vertex lines. Everything is collected per material
// first and reaches the meshes' arrays only if the whole section was accepted.
static bool readsmdtriangles(smd::smdmeshgroup &g, textlines &f, char *buf, int size, const char *filename)
{
    int numbones = g.skel->numbones;
    hashtable<const char *, smdmeshdata *> table(1 << 6);
    vector<smdmeshdata *> datas;
    smdweld welds;
    smdmeshdata *cur = NULL;
    bool ok = true;
    while(ok && smdline(f, buf, size) && !smdsection(buf, "end"))
    {
        fixedstring material;
        const char *s = buf;
        while(isspace(uchar(*s))) s++;
        int n = 0;
        while(s[n] && !isspace(uchar(s[n])) && n < MAXSTRLEN - 1) { material[n] = s[n]; n++; }
        material[n] = '\0';
        // The name is cut at its first dot, so body.tga and body.png both go to the mesh body.
        if(char *dot = strchr(material, '.')) *dot = '\0';
        if(!cur || strcmp(cur->mesh->name, material))
        {
            smdmeshdata **found = table.access(material);
            if(found) cur = *found;
            else
            {
                cur = new smdmeshdata;
                cur->mesh = new smd::smdmesh;
                cur->mesh->group = &g;
                cur->mesh->name = newstring(material);
                // The group gets the mesh at once, so on a later error it goes away with the
                // group.
                g.meshes.add(cur->mesh);
                datas.add(cur);
                // The key is the mesh's own copy of the name, since the local buffer is gone after
                // this iteration.
                table.access(cur->mesh->name, cur);
            }
        }
        skelmodel::skeltri tri;
        bool complete = true;
        loopi(3)
        {
            int parent, links = 0, used = 0;
            skelmodel::skelvert v;
            // Nine values are required: bone, position, normal and texture coordinates. The link
            // count is optional, and used stays 0 without it. A short or missing line ends the
            // section without an error, keeping the triangles already complete.
            if(!smdline(f, buf, size) ||
               sscanf(buf, " %d %f %f %f %f %f %f %f %f %d%n", &parent, &v.pos.x, &v.pos.y, &v.pos.z, &v.norm.x, &v.norm.y, &v.norm.z, &v.u, &v.v, &links, &used) < 9)
            { complete = false; break; }
            // bone bytes must name a bone the file declared
            if(parent < 0 || parent >= numbones || !finitepos(v.pos)) { ok = skelcorrupt("smd", filename); break; }
            v.pos.y = -v.pos.y;
            v.norm.y = -v.norm.y;
            // The texture's vertical axis is flipped as well: 0.25 becomes 0.75.
            v.v = 1 - v.v;
            v.poseslot = 0;
            skelmodel::blendcombo c;
            float parentweight = 0, total = 0;
            // The parent bone takes whatever the links leave short of 1. With parent 3 and links 3
            // at 0.25 and 5 at 0.5, the total is 0.75, so bone 3 ends with 0.25 + 0.25 = 0.5 and
            // bone 5 with 0.5.
            if(used > 0 && links > 0)
            {
                const char *l = buf + used;
                loopj(links)
                {
                    int bone, consumed = 0;
                    float weight;
                    // A malformed link ends the list; the weights read so far count, and the
                    // parent takes the rest.
                    if(sscanf(l, " %d %f%n", &bone, &weight, &consumed) < 2) break;
                    l += consumed;
                    if(bone < 0 || bone >= numbones) { ok = skelcorrupt("smd", filename); break; }
                    total += weight;
                    if(bone == parent) parentweight += weight;
                    else c.addweight(weight, bone);
                }
                // The break above left only the loop over links, so the error has to be passed on
                // here.
                if(!ok) break;
                if(total < 1) parentweight += 1 - total;
            }
            else parentweight = 1;
            c.addweight(parentweight, parent);
            c.finalize();
            // The blend must be known before welding, which compares it.
            v.blend = cur->mesh->addblendcombo(c);
            // Tested before the weld, so the index stored below stays under MAXSKELVERTS.
            if(cur->verts.length() >= MAXSKELVERTS) { ok = toomanyverts(filename); break; }
            // Mirroring in y turns a triangle's winding around, so the corners are stored in
            // reverse order.
            tri.vert[2 - i] = ushort(welds.weld(*cur, v));
        }
        if(!ok) break;
        if(!complete) break;
        cur->tris.add(tri);
    }
    loopv(datas)
    {
        smdmeshdata &d = *datas[i];
        if(ok && d.verts.length() && d.tris.length())
        {
            skelmodel::skelmesh &m = *d.mesh;
            skelmodel::skelvert *verts = new skelmodel::skelvert[m.numverts + d.verts.length()];
            if(m.numverts) memcpy((void *)verts, (void *)m.verts, m.numverts * sizeof(skelmodel::skelvert));
            memcpy((void *)&verts[m.numverts], (void *)d.verts.getbuf(), d.verts.length() * sizeof(skelmodel::skelvert));
            skelmodel::skeltri *tris = new skelmodel::skeltri[m.numtris + d.tris.length()];
            if(m.numtris) memcpy((void *)tris, (void *)m.tris, m.numtris * sizeof(skelmodel::skeltri));
            loopvj(d.tris)
            {
                skelmodel::skeltri t = d.tris[j];
                loopk(3) t.vert[k] += ushort(m.numverts);
                tris[m.numtris + j] = t;
            }
            delete[] m.verts;
            delete[] m.tris;
            m.verts = verts;
            m.tris = tris;
            m.numverts += d.verts.length();
            m.numtris += d.tris.length();
        }
        delete datas[i];
    }
    return ok;
}

// Sections are handled in file order. Triangles check their bones against the skeleton, so nodes
// must come first unless a shared skeleton already has bones. After a failure the group may be
// half filled, and loadmeshes deletes it.
static bool parsesmdmesh(smd::smdmeshgroup &g, const char *text, int len, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
    textlines f(text, len);
    char buf[SKELLINE];
    while(smdline(f, buf, sizeof(buf)))
    {
        int n;
        if(sscanf(buf, " version %d", &n) == 1) { if(n != 1) return skelcorrupt("smd", filename); }
        else if(smdsection(buf, "nodes"))
        {
            // A skeleton that already has bones keeps them, and this file's bone numbers then
            // refer to those.
            if(skel.numbones > 0) { smdskip(f, buf, sizeof(buf)); continue; }
            vector<smdbone> bones;
            readsmdnodes(f, buf, sizeof(buf), bones);
            if(bones.empty()) continue;
            // posing runs in bone order and needs every parent first
            loopv(bones) if(bones[i].parent < -1 || bones[i].parent >= i) return skelcorrupt("smd", filename);
            skel.numbones = bones.length();
            skel.bones = new skelmodel::skelbone[skel.numbones];
            loopv(bones)
            {
                if(bones[i].name[0]) skel.bones[i].name = newstring(bones[i].name);
                skel.bones[i].parent = bones[i].parent;
            }
            skel.linkchildren();
        }
        else if(smdsection(buf, "triangles")) { if(!readsmdtriangles(g, f, buf, sizeof(buf), filename)) return false; }
        else if(smdsection(buf, "skeleton"))
        {
            // A skeleton in use by two or more keeps its bind pose, which the other users depend
            // on.
            if(skel.sharecount >= 2) { smdskip(f, buf, sizeof(buf)); continue; }
            // Only the poses under time 0 make the bind pose. Lines before the first time line and
            // those of later frames are passed over.
            int time = -1;
            while(smdline(f, buf, sizeof(buf)) && !smdsection(buf, "end"))
            {
                int bone;
                vec pos, rot;
                if(sscanf(buf, " time %d", &n) == 1) time = n;
                else if(time == 0 && sscanf(buf, " %d %f %f %f %f %f %f", &bone, &pos.x, &pos.y, &pos.z, &rot.x, &rot.y, &rot.z) == 7 && bone >= 0 && bone < skel.numbones)
                {
                    skelmodel::skelbone &b = skel.bones[bone];
                    dualquat local = smdpose(pos, rot);
                    // Poses in the file are relative to the parent, while bind poses are in model
                    // space, so the parent's must be set already. Without rotations, a root at x
                    // 10 and a child at x 5 put the child at x 15.
                    if(b.parent >= 0) b.bindpose.mul(skel.bones[b.parent].bindpose, local);
                    else b.bindpose = local;
                    b.invbindpose = b.bindpose;
                    b.invbindpose.invert();
                }
            }
        }
        else if(smdsection(buf, "vertexanimation")) smdskip(f, buf, sizeof(buf));
    }
    if(g.totalverts() < 0) return toomanyverts(filename);
    // Done once, after every triangle has added its blend.
    g.sortblendcombos();
    return true;
}

// the skeleton section of an animation: frame after frame of every bone
static bool readsmdframes(skelmodel::skeleton &skel, textlines &f, char *buf, int size, int len, vector<dualquat> &frames, const char *filename)
{
    // The cursor is the next bone of the current frame still to be settled. It starts at numbones
    // because no frame is open yet.
    int numbones = skel.numbones, frame = -1, numframes = 0, cursor = numbones;
    // bones a frame leaves out repeat the animation's first frame, whose own start at the bind pose
    auto fill = [&](int upto)
    {
        // In a five-bone skeleton, a later frame listing only bones 0 and 3 gets 1 and 2 from
        // frame 0 just before 3 is written, and 4 when the frame closes. Frame 0 keeps the values
        // it was created with.
        for(; cursor < upto; cursor++) if(frame) frames[frame * numbones + cursor] = frames[cursor];
    };
    while(smdline(f, buf, size))
    {
        int n, bone;
        vec pos, rot;
        if(sscanf(buf, " time %d", &n) == 1)
        {
            if(frame >= 0) fill(numbones);
            // The frame number must be below the text's length, so a tiny file cannot demand a
            // huge table: time 1000000 in 200 bytes is refused. The second limit includes the
            // frames the skeleton already holds and is computed in llong to avoid overflow.
            if(n < 0 || n >= max(len, 0) || (llong(n) + 1 + skel.numframes) * numbones > MAXSKELFRAMEDATA) return skelcorrupt("smd", filename);
            if(n >= numframes)
            {
                frames.reserve((n + 1 - numframes) * numbones);
                // Numbers may skip: time 0 followed by time 3 also creates frames 1 and 2, as
                // copies of frame 0.
                for(int i = numframes; i <= n; i++) loopj(numbones) frames.add(i ? frames[j] : dualquat(quat(0, 0, 0, 1)));
                numframes = n + 1;
            }
            frame = n;
            cursor = 0;
        }
        else if(smdsection(buf, "end")) break;
        else if(frame >= 0 && sscanf(buf, " %d %f %f %f %f %f %f", &bone, &pos.x, &pos.y, &pos.z, &rot.x, &rot.y, &rot.z) == 7 && bone >= 0 && bone < numbones)
        {
            fill(bone);
            dualquat dq = smdpose(pos, rot);
            if(smdadjustments.inrange(bone)) adjustbone(smdadjustments[bone], dq);
            // The reference is the bone's pose in the skeleton's first stored frame, or in this
            // animation's frame 0 if nothing is stored yet. For frame 0 itself there is none,
            // hence the zero quaternion.
            const dualquat &ref = skel.numframes ? skel.frames[bone] : (frame ? frames[bone] : dualquat(quat(0, 0, 0, 0)));
            frames[frame * numbones + bone] = relativebone(skel, bone, skel.bones[bone].parent, dq, ref);
            cursor = bone + 1;
        }
    }
    // No time line follows the last frame, so it is completed here, also when the text stops
    // without an end line.
    if(frame >= 0) fill(numbones);
    return true;
}

// Frames collect in a local list and the skeleton is extended only after the whole text has been
// read, so a refused file leaves it unchanged.
static skelmodel::skelanimspec *parsesmdanim(smd::smdmeshgroup &g, const char *text, int len, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
    // The bone count is the size of one frame and the divisor below, so it must not be zero.
    if(skel.numbones <= 0) return NULL;
    textlines f(text, len);
    char buf[SKELLINE];
    vector<dualquat> frames;
    while(smdline(f, buf, sizeof(buf)))
    {
        int n;
        if(sscanf(buf, " version %d", &n) == 1) { if(n != 1) { skelcorrupt("smd", filename); return NULL; } }
        else if(smdsection(buf, "nodes"))
        {
            vector<smdbone> bones;
            readsmdnodes(f, buf, sizeof(buf), bones);
            // Only the number of bones is compared, not names or parents; poses are matched to the
            // skeleton by bone number alone.
            if(bones.length() != skel.numbones) { skelcorrupt("smd", filename); return NULL; }
        }
        else if(smdsection(buf, "triangles") || smdsection(buf, "vertexanimation")) smdskip(f, buf, sizeof(buf));
        else if(smdsection(buf, "skeleton")) { if(!readsmdframes(skel, f, buf, sizeof(buf), len, frames, filename)) return NULL; }
    }
    int numframes = frames.length() / skel.numbones;
    int first = skel.addframes(numframes);
    // Frames lie one after another, numbones entries each: with first 40 and 60 bones, copying
    // starts at entry 2400.
    if(numframes) memcpy((void *)&skel.frames[size_t(first) * skel.numbones], (void *)frames.getbuf(), sizeof(dualquat) * size_t(numframes) * skel.numbones);
    // Registered under the file name, which is how a later request finds it without parsing again.
    // A text with no frames still gets an entry, with range 0.
    skelmodel::skelanimspec &sa = skel.addskelanim(filename);
    sa.frame = first;
    sa.range = numframes;
    return &sa;
}

bool loadsmdmeshdata(smd::smdmeshgroup &g, const char *text, int len, const char *name) { return parsesmdmesh(g, text, len, name); }
skelmodel::skelanimspec *loadsmdanimdata(smd::smdmeshgroup &g, const char *text, int len, const char *name)
{
    skelmodel::skelanimspec *sa = g.skel->findskelanim(name);
    return sa ? sa : parsesmdanim(g, text, len, name);
}

bool smd::smdmeshgroup::loadmesh(const char *filename)
{
    return withfile(filename, [&](const char *text, int len) { return parsesmdmesh(*this, text, len, filename); });
}

skelmodel::skelanimspec *smd::smdmeshgroup::loadanim(const char *filename)
{
    skelanimspec *sa = skel->findskelanim(filename);
    // Without bones there is nothing to pose, so this returns null before the file is opened.
    if(sa || skel->numbones <= 0) return sa;
    return withfile(filename, [&](const char *text, int len) { return parsesmdanim(*this, text, len, filename); });
}

animmodel::meshgroup *smd::loadmeshes(const char *name, va_list args)
{
    smdmeshgroup *group = new smdmeshgroup;
    // The skeleton has to be attached before loadmesh, which reads and fills it through the group.
    group->shareskeleton(va_arg(args, const char *));
    group->name = newstring(name);
    if(!group->loadmesh(name)) { delete group; return NULL; }
    return group;
}

bool smd::loaddefaultparts()
{
    // The list is global, so adjustments left by the previous model are dropped first.
    smdadjustments.setsize(0);
    return defaultskelpart(*this, "smd") != NULL;
}

bool smd::load() { return loadskelscripted(*this, loadingsmd, smddir, "smd"); }

template<> void meshcommands<smd>::tangents(animmodel::mesh &m) { ((skelmodel::skelmesh &)m).calctangents(); }

template<> smd *&meshcommands<smd>::loading() { return loadingsmd; }
template<> char *meshcommands<smd>::dir() { return smddir; }
template<> const char *meshcommands<smd>::format() { return "smd"; }

// The initializer runs the registration at program start. The specializations above must be
// declared before this use of them.
static bool smdcommands = MESHCOMMANDS(smd);

template<> vector<md5adjustment> &skelcommands<smd>::adjustments() { return smdadjustments; }

// The cast relies on the group being one that smd::loadmeshes created.
template<> skelmodel::skelanimspec *skelcommands<smd>::readanim(animmodel::meshgroup *g, const char *filename) { return ((smd::smdmeshgroup *)g)->loadanim(filename); }

template<> const char *skelcommands<smd>::animkind() { return "smd"; }

static bool smdskelcommands = SKELCOMMANDS(smd);

ICOMMAND(smdload, "ss", (char *file, char *skel), skelcommands<smd>::load(file, skel, 0, false));

#endif // BRIM_RENDERMODEL

#endif
