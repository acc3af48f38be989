// md5: a text mesh file of joints and weighted vertices, and text animation
// files of per-joint components over a base frame.
#ifndef BRIM_MD5_H
#define BRIM_MD5_H

#include "skelmodel.h"

// Reads md5 text files into skinned meshes, a skeleton and animation frames, and defines script
// commands for skeletal formats. The mesh reader collects joints and weighted vertices, then
// computes bind-pose positions, blend weights and normals once the whole text is read. The
// animation reader needs the skeleton from a mesh first; it fills new frames with the base pose
// and overwrites those the file gives. Bone adjustments sit in a global list that is applied as
// frames are read, so scripts must set them before loading an animation. Both readers mirror y.
struct md5joint
{
    vec pos;
    quat orient;
};

// One joint's share in a vertex: pos is in that joint's own space, and bias is the factor its
// result is scaled by.
struct md5weight
{
    int joint;
    float bias;
    vec pos;
};

// The weights of a vertex are the count entries of weightinfo that begin at start.
struct md5vert
{
    float u, v;
    ushort start, count;
};

// flags tells which of six components the joint animates, and start is where its values begin in a
// frame's data.
struct md5hierarchy
{
    fixedstring name;
    int parent, flags, start;
};

// The angles are in degrees. An entry's place in the list is the number of the bone it applies to.
struct md5adjustment
{
    float yaw, pitch, roll;
    vec translate;
};

struct md5 : skelmodel
{
    // The two arrays are needed just between parsing and buildmd5verts, which frees them when the
    // vertices are done. The destructor covers loads that stop earlier.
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

#ifdef BRIM_RENDERMODEL
// the code, compiled once in rendermodel.cpp

// ---- md5 ---------------------------------------------------------------------

// the skeletal formats' bone adjustments, applied to each frame read
static void adjustbone(const md5adjustment &adj, dualquat &dq)
{
    // The order matters, as rotations do not commute: yaw, then pitch, then roll, then the move.
    // Zero parts are skipped.
    if(adj.yaw) dq.mulorient(quat(vec(0, 0, 1), adj.yaw * RAD));
    if(adj.pitch) dq.mulorient(quat(vec(0, -1, 0), adj.pitch * RAD));
    if(adj.roll) dq.mulorient(quat(vec(-1, 0, 0), adj.roll * RAD));
    if(!adj.translate.iszero()) dq.translate(adj.translate);
}

md5 *loadingmd5 = NULL;
fixedstring md5dir;
vector<md5adjustment> md5adjustments;

// a count no file of len bytes can hold more records of
static bool md5count(int n, int len) { return n <= max(len, 0) / 8; }

// whether the line's first word starts with word, as a format's leading " word" needs:
// the cheap test spares each line the scans it cannot match
static bool leads(const char *line, const char *word)
{
    while(isspace(uchar(*line))) line++;
    // Just a prefix test, so "vert" also lets "vertex" through. The sscanf that follows each call
    // decides whether the line really matches.
    return !strncmp(line, word, strlen(word));
}

// Reads up to a line with a brace in its first column, or to the end of the text. Lines of no
// known form are passed over.
static bool parsemd5meshblock(md5::md5mesh &m, textlines &f, int len, const char *filename)
{
    char buf[SKELLINE];
    while(f.getline(buf, sizeof(buf)) && buf[0] != '}')
    {
        int index, joint;
        md5vert v;
        md5weight w;
        ushort a, b, c;
        if(strstr(buf, "// meshes:"))
        {
            // The match above contains a colon, so strchr cannot return null here.
            const char *name = strchr(buf, ':') + 1;
            if(*name == ' ') name++;
            int n = int(strlen(name));
            while(n > 0 && isspace(uchar(name[n - 1]))) n--;
            DELETEA(m.name);
            m.name = newstring(name, n);
        }
        else if(strstr(buf, "shader"))
        {
            char *start = strchr(buf, '"'), *end = start ? strchr(start + 1, '"') : NULL;
            // A texture needs both quotes and a model being loaded. When the reader runs on its
            // own text without a model, the line is skipped.
            if(!end || !loadingmd5 || loadingmd5->parts.empty()) continue;
            *end = '\0';
            animmodel::part &p = *loadingmd5->parts.last();
            // The mesh joined the group before its block was read, so n counts it too. The third
            // mesh grows the list to at least three skins.
            int n = m.group->meshes.length();
            while(p.skins.length() < n) p.initskins(notexture, notexture, n);
            p.skins.last().tex = textureload(makerelpath(md5dir, start + 1), 0, true, false);
        }
        else if(leads(buf, "numverts") && sscanf(buf, " numverts %d", &index) == 1)
        {
            DELETEA(m.vertinfo);
            DELETEA(m.verts);
            m.numverts = max(index, 0);
            // The count is held against the text's length before anything is allocated: 800 bytes
            // allow at most 100 vertices.
            if(m.numverts > MAXSKELVERTS || !md5count(m.numverts, len)) return skelcorrupt("md5", filename);
            // The entries start zeroed, so a vertex the file never describes has no weights and
            // ends up at the origin.
            m.vertinfo = new md5vert[m.numverts]();
            m.verts = new skelmodel::skelvert[m.numverts]();
        }
        else if(leads(buf, "numtris") && sscanf(buf, " numtris %d", &index) == 1)
        {
            DELETEA(m.tris);
            m.numtris = max(index, 0);
            if(!md5count(m.numtris, len)) return skelcorrupt("md5", filename);
            // Zeroed as well, so a triangle never given uses vertex 0 three times and has no area.
            m.tris = new skelmodel::skeltri[m.numtris]();
        }
        else if(leads(buf, "numweights") && sscanf(buf, " numweights %d", &index) == 1)
        {
            DELETEA(m.weightinfo);
            m.numweights = max(index, 0);
            if(!md5count(m.numweights, len)) return skelcorrupt("md5", filename);
            m.weightinfo = new md5weight[m.numweights]();
        }
        else if(leads(buf, "vert") && sscanf(buf, " vert %d ( %f %f ) %hu %hu", &index, &v.u, &v.v, &v.start, &v.count) == 5)
        {
            // A vertex line whose index is outside the declared count is ignored, not an error.
            if(index >= 0 && index < m.numverts) m.vertinfo[index] = v;
        }
        else if(leads(buf, "tri") && sscanf(buf, " tri %d %hu %hu %hu", &index, &a, &b, &c) == 4)
        {
            if(index < 0 || index >= m.numtris) continue;
            skelmodel::skeltri &t = m.tris[index];
            t.vert[0] = a;
            t.vert[1] = b;
            t.vert[2] = c;
        }
        else if(leads(buf, "weight") && sscanf(buf, " weight %d %d %f ( %f %f %f ) ", &index, &joint, &w.bias, &w.pos.x, &w.pos.y, &w.pos.z) == 6)
        {
            // Joint positions are mirrored in y, so the offsets relative to them must be too.
            w.pos.y = -w.pos.y;
            w.joint = joint;
            // numweights starts at 0, so weight lines ahead of the numweights line are dropped.
            if(index >= 0 && index < m.numweights) m.weightinfo[index] = w;
        }
    }
    return true;
}

// face normals summed per vertex; below a threshold of 1, also across faces meeting at one position
static void md5normals(md5::md5mesh &m, float smooth)
{
    // smooth is the cosine of the largest angle to smooth across. No cosine exceeds 1, so a larger
    // value selects the plain per-vertex normals.
    if(smooth > 1) { m.buildnorms(); return; }
    loopi(m.numverts) m.verts[i].norm = vec(0, 0, 0);
    loopi(m.numtris)
    {
        skelmodel::skelvert &a = m.verts[m.tris[i].vert[0]], &b = m.verts[m.tris[i].vert[1]], &c = m.verts[m.tris[i].vert[2]];
        vec n;
        // The cross product is left unnormalized, so its length grows with the triangle's area and
        // larger faces count for more.
        n.cross(vec(b.pos).sub(a.pos), vec(c.pos).sub(a.pos));
        a.norm.add(n);
        b.norm.add(n);
        c.norm.add(n);
    }
    hashtable<vec, int> firsts(1 << 10);
    // One block holds both arrays. next chains the vertices that share a position in rising order,
    // and tail, kept at the first of them, holds the chain's end. For vertices 2, 5 and 9, next[2]
    // is 5, next[5] is 9 and tail[2] is 9.
    int *next = new int[2 * m.numverts], *tail = next + m.numverts;
    vec *sums = new vec[m.numverts];
    loopi(m.numverts)
    {
        next[i] = -1;
        tail[i] = i;
        sums[i] = m.verts[i].norm;
        int *first = firsts.access(m.verts[i].pos);
        if(!first) firsts.access(m.verts[i].pos, i);
        else { next[tail[*first]] = i; tail[*first] = i; }
    }
    loopi(m.numverts)
    {
        const vec &ni = m.verts[i].norm;
        // Starting after i visits each pair once: (2,5), (2,9), then (5,9).
        for(int j = next[i]; j >= 0; j = next[j])
        {
            const vec &nj = m.verts[j].norm;
            // Multiplying by both lengths avoids normalizing. A smooth of 0.5 joins normals up to
            // 60 degrees apart. Results go to sums, so later pairs still compare the unmerged
            // normals.
            if(ni.dot(nj) >= ni.magnitude() * nj.magnitude() * smooth) { sums[i].add(nj); sums[j].add(ni); }
        }
    }
    loopi(m.numverts) m.verts[i].norm = safenormalize(sums[i]);
    delete[] next;
    delete[] sums;
}

static bool buildmd5verts(md5::md5mesh &m, const vector<md5joint> &joints, float smooth, const char *filename)
{
    loopi(m.numverts)
    {
        const md5vert &v = m.vertinfo[i];
        skelmodel::skelvert &sv = m.verts[i];
        // Added as ints, since two ushorts can pass 65535: 65000 + 1000 is 66000.
        if(int(v.start) + int(v.count) > m.numweights) return skelcorrupt("md5", filename);
        sv.pos = vec(0, 0, 0);
        sv.u = v.u;
        sv.v = v.v;
        skelmodel::blendcombo c;
        loopj(v.count)
        {
            const md5weight &w = m.weightinfo[v.start + j];
            if(w.joint < 0 || w.joint >= joints.length()) return skelcorrupt("md5", filename);
            const md5joint &jt = joints[w.joint];
            // Each weight adds bias * (rotated offset + joint position). An offset of (1,0,0) on
            // an unrotated joint at (0,0,10) with bias 0.5 adds (0.5, 0, 5).
            sv.pos.add(jt.orient.rotate(w.pos).add(jt.pos).mul(w.bias));
            c.addweight(w.bias, w.joint);
        }
        // Catches infinities and NaNs that come from the text's numbers or from summing them.
        if(!finitepos(sv.pos)) return skelcorrupt("md5", filename);
        c.finalize();
        sv.blend = m.addblendcombo(c);
    }
    // Must come before md5normals, which uses these indices on the vertex array.
    loopi(m.numtris) loopk(3) if(m.tris[i].vert[k] >= m.numverts) return skelcorrupt("md5", filename);
    md5normals(m, smooth);
    m.cleanup();
    return true;
}

static bool parsemd5mesh(md5::md5meshgroup &g, const char *text, int len, const char *filename, float smooth)
{
    skelmodel::skeleton &skel = *g.skel;
    textlines f(text, len);
    char buf[SKELLINE];
    vector<md5joint> joints;
    while(f.getline(buf, sizeof(buf)))
    {
        int n;
        if(sscanf(buf, " MD5Version %d", &n) == 1) { if(n != 10) return skelcorrupt("md5", filename); }
        else if(sscanf(buf, " numJoints %d", &n) == 1)
        {
            if(n < 1 || n > MAXSKELBONES) return skelcorrupt("md5", filename);
            // A skeleton that already has bones keeps them. The joints block must then list
            // exactly that many.
            if(skel.numbones > 0) continue;
            skel.numbones = n;
            skel.bones = new skelmodel::skelbone[n];
        }
        else if(sscanf(buf, " numMeshes %d", &n) == 1) { if(n < 1) return skelcorrupt("md5", filename); }
        else if(strstr(buf, "joints {"))
        {
            while(f.getline(buf, sizeof(buf)) && buf[0] != '}')
            {
                fixedstring name;
                const char *rest = nametoken(buf, name);
                md5joint j;
                int parent;
                // A line without all seven numbers is skipped, and the joint count after the block
                // shows if one went missing.
                if(sscanf(rest, " %d ( %f %f %f ) ( %f %f %f )", &parent, &j.pos.x, &j.pos.y, &j.pos.z, &j.orient.x, &j.orient.y, &j.orient.z) != 7) continue;
                j.pos.y = -j.pos.y;
                // Mirroring y turns a rotation (x, y, z, w) into (-x, y, -z, w). The file leaves
                // out w, so restorew works it out from the other three.
                j.orient.x = -j.orient.x;
                j.orient.z = -j.orient.z;
                j.orient.restorew();
                int index = joints.length();
                // posing runs in bone order and needs every parent first
                if(index >= skel.numbones || parent < -1 || parent >= index) return skelcorrupt("md5", filename);
                skelmodel::skelbone &b = skel.bones[index];
                // A name already present on a shared skeleton is kept, while the parent is set
                // each time.
                if(!b.name) b.name = newstring(name);
                b.parent = parent;
                joints.add(j);
            }
            if(joints.length() != skel.numbones) return skelcorrupt("md5", filename);
        }
        else if(strstr(buf, "mesh {"))
        {
            md5::md5mesh *m = new md5::md5mesh;
            m->group = &g;
            // Added before parsing, because the shader line counts the group's meshes and because
            // the group then holds the mesh if the block fails.
            g.meshes.add(m);
            if(!parsemd5meshblock(*m, f, len, filename)) return false;
            if(!m->numtris || !m->numverts)
            {
                conoutf(CONMSG_ERROR, "empty mesh in %s", filename);
                // A mesh without triangles or vertices is taken out of the group before it is
                // deleted, and the file still loads.
                g.meshes.removeobj(m);
                delete m;
            }
        }
    }
    if(g.totalverts() < 0) return toomanyverts(filename);
    // When the skeleton is shared, its child links and bind poses are left as the earlier user set
    // them.
    if(skel.sharecount < 2)
    {
        skel.linkchildren();
        loopv(joints)
        {
            skelmodel::skelbone &b = skel.bones[i];
            b.bindpose = dualquat(joints[i].orient, joints[i].pos);
            b.invbindpose = b.bindpose;
            b.invbindpose.invert();
        }
    }
    // Done after the whole text is read, so mesh blocks may come before the joints. The joints
    // list is local and gone after this function.
    loopv(g.meshes) if(!buildmd5verts(*(md5::md5mesh *)g.meshes[i], joints, smooth, filename)) return false;
    // Runs when all meshes have registered their blend combinations.
    g.sortblendcombos();
    return true;
}

static void md5frame(skelmodel::skeleton &skel, const vector<md5hierarchy> &hierarchy, const vector<md5joint> &base, const float *data, int datalen, dualquat *out)
{
    loopi(skel.numbones)
    {
        // Starts from the base joint, so components without a flag keep the base value.
        md5joint j = base[i];
        const md5hierarchy &h = hierarchy[i];
        // A null data pointer, a start at or past the end, or no flags leave the base pose. The
        // caller rejects negative starts before it passes data.
        if(data && h.start < datalen && h.flags)
        {
            const float *v = &data[h.start];
            // Values are packed with no gaps, in the order of the bits. With flags 9, data[start]
            // is the x position and the next value is the x of the orientation.
            if(h.flags & 1) j.pos.x = *v++;
            if(h.flags & 2) j.pos.y = -*v++;
            if(h.flags & 4) j.pos.z = *v++;
            if(h.flags & 8) j.orient.x = -*v++;
            if(h.flags & 16) j.orient.y = *v++;
            if(h.flags & 32) j.orient.z = -*v++;
            j.orient.restorew();
        }
        dualquat dq(j.orient, j.pos);
        // The adjustment goes onto the pose as the file gives it, before relativebone converts it.
        if(md5adjustments.inrange(i)) adjustbone(md5adjustments[i], dq);
        // The last argument is bone i of the skeleton's very first frame, whichever animation is
        // being read.
        out[i] = relativebone(skel, i, h.parent, dq, skel.frames[i]);
    }
}

static int popcount6(int flags) { int n = 0; loopi(6) if(flags & (1 << i)) n++; return n; }

static skelmodel::skelanimspec *parsemd5anim(md5::md5meshgroup &g, const char *text, int len, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
    textlines f(text, len);
    char buf[SKELLINE];
    vector<md5hierarchy> hierarchy;
    vector<md5joint> base;
    float *data = NULL;
    // firstframe stays -1 until the baseframe block has added frames, and later steps use it to
    // check the order of blocks.
    int datalen = 0, numframes = 0, firstframe = -1;
    // Errors clear ok instead of returning, so every exit passes the delete of data and the
    // rollback at the end.
    bool ok = true;
    while(ok && f.getline(buf, sizeof(buf)))
    {
        int n;
        if(sscanf(buf, " MD5Version %d", &n) == 1) { if(n != 10) ok = skelcorrupt("md5", filename); }
        else if(sscanf(buf, " numJoints %d", &n) == 1) { if(n != skel.numbones) ok = skelcorrupt("md5", filename); }
        else if(sscanf(buf, " numFrames %d", &n) == 1)
        {
            // The frame count cannot change once baseframe has used it to add frames.
            if(n < 1 || firstframe >= 0 || !md5count(n, len)) ok = skelcorrupt("md5", filename);
            else numframes = n;
        }
        else if(sscanf(buf, " frameRate %d", &n) == 1) continue;
        else if(sscanf(buf, " numAnimatedComponents %d", &n) == 1)
        {
            // Without animated components datalen stays 0 and every joint keeps its base pose.
            if(n <= 0) continue;
            // A number and its separator take at least two characters, so 1000 bytes hold at most
            // 500 components.
            if(n > max(len, 0) / 2) { ok = skelcorrupt("md5", filename); continue; }
            DELETEA(data);
            datalen = n;
            data = new float[n]();
        }
        else if(strstr(buf, "bounds {")) { while(f.getline(buf, sizeof(buf)) && buf[0] != '}'); }
        else if(strstr(buf, "hierarchy {"))
        {
            while(ok && f.getline(buf, sizeof(buf)) && buf[0] != '}')
            {
                md5hierarchy h;
                // The width leaves room for a terminating zero in 260 bytes.
                if(sscanf(buf, " %259s %d %d %d", h.name, &h.parent, &h.flags, &h.start) != 4) continue;
                // Parents must come before their children, and -1 marks a root.
                if(hierarchy.length() >= skel.numbones || h.parent < -1 || h.parent >= hierarchy.length()) ok = skelcorrupt("md5", filename);
                else hierarchy.add(h);
            }
        }
        else if(strstr(buf, "baseframe {"))
        {
            while(ok && f.getline(buf, sizeof(buf)) && buf[0] != '}')
            {
                md5joint j;
                if(sscanf(buf, " ( %f %f %f ) ( %f %f %f )", &j.pos.x, &j.pos.y, &j.pos.z, &j.orient.x, &j.orient.y, &j.orient.z) != 6) continue;
                if(base.length() >= skel.numbones) { ok = skelcorrupt("md5", filename); break; }
                j.pos.y = -j.pos.y;
                j.orient.x = -j.orient.x;
                j.orient.z = -j.orient.z;
                j.orient.restorew();
                base.add(j);
            }
            if(!ok) break;
            // Frames can be added only when the hierarchy and base pose cover every bone and
            // numFrames is known. The product is taken in llong before it is held against the
            // limit.
            if(base.length() != skel.numbones || firstframe >= 0 || hierarchy.length() != skel.numbones || numframes < 1 ||
               (llong(skel.numframes) + numframes) * skel.numbones > MAXSKELFRAMEDATA) { ok = skelcorrupt("md5", filename); break; }
            // frames the file never gives keep the base frame
            firstframe = skel.addframes(numframes);
            // Frames are stored bone by bone: with 30 bones, bone 0 of frame 12 is element 360.
            // size_t keeps the product from overflowing an int.
            loopi(numframes) md5frame(skel, hierarchy, base, NULL, 0, &skel.frames[size_t(firstframe + i) * skel.numbones]);
        }
        else if(sscanf(buf, " frame %d", &n) == 1)
        {
            // Frame numbers count from 0 within this file, and a frame block before baseframe is
            // an error.
            if(firstframe < 0 || n < 0 || n >= numframes) { ok = skelcorrupt("md5", filename); break; }
            int count = 0;
            while(f.getline(buf, sizeof(buf)) && buf[0] != '}')
            {
                char *s = buf;
                // Values may be spread over lines in any way. strtof leaves end at s when no
                // number is left, which moves on to the next line, and values beyond datalen are
                // ignored.
                while(count < datalen)
                {
                    char *end;
                    float v = strtof(s, &end);
                    if(end == s) break;
                    data[count++] = v;
                    s = end;
                }
            }
            loopi(skel.numbones)
            {
                const md5hierarchy &h = hierarchy[i];
                // With 10 components, start 8 and flags 7 would read up to 11 and fails. A start
                // at or past datalen passes, because md5frame then uses the base pose.
                if(h.flags && h.start < datalen && (h.start < 0 || h.start + popcount6(h.flags) > datalen)) { ok = skelcorrupt("md5", filename); break; }
            }
            if(ok) md5frame(skel, hierarchy, base, data, datalen, &skel.frames[size_t(firstframe + n) * skel.numbones]);
        }
    }
    delete[] data;
    if(ok && firstframe < 0) ok = skelcorrupt("md5", filename);
    if(!ok)
    {
        // Drops the frames this file added, so the skeleton's count is back to what it was.
        if(firstframe >= 0) skel.numframes = firstframe;
        return NULL;
    }
    // The entry is made just on success, so a failed file is not found by name later.
    skelmodel::skelanimspec &sa = skel.addskelanim(filename);
    sa.frame = firstframe;
    sa.range = numframes;
    return &sa;
}

bool loadmd5meshdata(md5::md5meshgroup &g, const char *text, int len, const char *name, float smooth) { return parsemd5mesh(g, text, len, name, smooth); }
skelmodel::skelanimspec *loadmd5animdata(md5::md5meshgroup &g, const char *text, int len, const char *name)
{
    // A name read before returns its existing entry, and the text is not parsed again.
    skelmodel::skelanimspec *sa = g.skel->findskelanim(name);
    return sa ? sa : parsemd5anim(g, text, len, name);
}

bool md5::md5meshgroup::loadmd5mesh(const char *filename, float smooth)
{
    return withfile(filename, [&](const char *text, int len) { return parsemd5mesh(*this, text, len, filename, smooth); });
}

skelmodel::skelanimspec *md5::md5meshgroup::loadmd5anim(const char *filename)
{
    // Looked up before the file is opened, so repeated use costs no read.
    skelanimspec *sa = skel->findskelanim(filename);
    if(sa) return sa;
    return withfile(filename, [&](const char *text, int len) { return parsemd5anim(*this, text, len, filename); });
}

animmodel::meshgroup *md5::loadmeshes(const char *name, va_list args)
{
    md5meshgroup *group = new md5meshgroup;
    // The skeleton must be attached first, as the parser writes bones into it. The arguments are
    // read in the order they were passed: name, then smoothing value.
    group->shareskeleton(va_arg(args, const char *));
    // A float passed through variable arguments arrives as a double, so it must be fetched as one.
    float smooth = float(va_arg(args, double));
    group->name = newstring(name);
    if(!group->loadmd5mesh(name, smooth)) { delete group; return NULL; }
    return group;
}

bool md5::loaddefaultparts()
{
    // Entries are tied to bone numbers, so those of the previously loaded model must not reach
    // this one.
    md5adjustments.setsize(0);
    skelpart *p = defaultskelpart(*this, "md5mesh");
    if(!p) return false;
    // The result of loading this animation is not tested, so a model without the file still loads.
    formatfixedstring(name)("packages/models/%s/%s.md5anim", this->name(), lastcomponent(this->name()));
    ((md5meshgroup *)p->meshes)->loadmd5anim(path(name));
    return true;
}

bool md5::load() { return loadskelscripted(*this, loadingmd5, md5dir, "md5"); }

template<> void meshcommands<md5>::tangents(animmodel::mesh &m) { ((skelmodel::skelmesh &)m).calctangents(); }

template<> md5 *&meshcommands<md5>::loading() { return loadingmd5; }
template<> char *meshcommands<md5>::dir() { return md5dir; }
template<> const char *meshcommands<md5>::format() { return "md5"; }

static bool md5commands = MESHCOMMANDS(md5);

// The commands md5, smd and iqm share beyond the skin verbs; the anim verb
// is each format's own, since each reads its animation files differently.
template<class M> struct skelcommands
{
    // The model pointer and directory come from meshcommands, so both sets of commands work on the
    // same model.
    static M *&loading() { return meshcommands<M>::loading(); }
    static char *dir() { return meshcommands<M>::dir(); }
    static const char *format() { return meshcommands<M>::format(); }
    // Has no general body: each format must specialize it, or its commands fail to link.
    static vector<md5adjustment> &adjustments();
    static animmodel::part *target() { return formatpart(loading(), format()); }

    static void load(const char *file, const char *skelname, float smoothangle, bool smooth)
    {
        if(!loading()) { conoutf(CONMSG_ERROR, "not loading an %s", format()); return; }
        skelmodel::skelpart &p = loading()->addskelpart();
        p.pitchscale = p.pitchoffset = p.pitchmin = p.pitchmax = 0;
        adjustments().setsize(0);
        formatfixedstring(filename)("%s/%s", dir(), file);
        path(filename);
        const char *skel = skelname[0] ? skelname : NULL;
        if(smooth)
        {
            // Turns degrees into the cosine the normals code compares with: 60 gives 0.5, and
            // angles over 180 count as 180. Zero, negative and NaN angles give 2, which means no
            // smoothing across vertices.
            double value = !(smoothangle > 0) ? 2 : cos(min(smoothangle, 180.0f) * RAD);
            p.meshes = loading()->sharemeshes(filename, skel, value);
        }
        else p.meshes = loading()->sharemeshes(filename, skel);
        if(!p.meshes) { conoutf(CONMSG_ERROR, "could not load %s", filename); return; }
        p.initanimparts();
        p.initskins(notexture, notexture, 0);
    }
    static void setdir(char *name)
    {
        if(!loading()) { conoutf(CONMSG_ERROR, "not loading an %s", format()); return; }
        formatstring(dir(), "packages/models/%s", name);
    }
    static void pitch(char *bone, float *scale, float *offset, float *min, float *max)
    {
        animmodel::part *p = target();
        if(!p) return;
        // An empty bone name sets the pitch of the whole part instead of one bone.
        if(!bone[0]) { setpitch(p, *scale, *offset, *min, *max); return; }
        skelmodel::skeleton *skel = partskeleton(p);
        int b = skel ? skel->findbone(bone) : -1;
        if(b < 0) { conoutf(CONMSG_ERROR, "could not find bone %s to pitch", bone); return; }
        skelmodel::skelbone &sb = skel->bones[b];
        sb.pitchscale = *scale;
        sb.pitchoffset = *offset;
        // Both limits at zero mean none were given, and the range becomes 360 degrees times the
        // scale each way: a scale of 0.5 gives -180 to 180.
        if(*min || *max) { sb.pitchmin = *min; sb.pitchmax = *max; }
        else { sb.pitchmin = -360 * *scale; sb.pitchmax = 360 * *scale; }
    }
    static void link(int *parent, int *child, char *tag, float *x, float *y, float *z) { linkparts(loading(), format(), *parent, *child, tag, *x, *y, *z); }
    static void tag(char *bone, char *tagname)
    {
        animmodel::part *p = target();
        if(!p) return;
        skelmodel::skeleton *skel = partskeleton(p);
        if(!skel || !skel->addtag(bone, tagname)) conoutf(CONMSG_ERROR, "could not find bone %s for tag %s", bone, tagname);
    }
    static void adjust(char *bone, float *yaw, float *pitch, float *roll, float *tx, float *ty, float *tz)
    {
        animmodel::part *p = target();
        if(!p || !bone[0]) return;
        skelmodel::skeleton *skel = partskeleton(p);
        int b = skel ? skel->findbone(bone) : -1;
        if(b < 0) { conoutf(CONMSG_ERROR, "could not find bone %s to adjust", bone); return; }
        vector<md5adjustment> &adj = adjustments();
        // Fills the gap up to bone b with entries that change nothing. With 2 entries and b at 4,
        // three are added.
        while(adj.length() <= b) { md5adjustment &a = adj.add(); a.yaw = a.pitch = a.roll = 0; a.translate = vec(0, 0, 0); }
        md5adjustment &a = adj[b];
        a.yaw = *yaw;
        a.pitch = *pitch;
        a.roll = *roll;
        // Script distances are divided by four: 8 becomes 2. Frames already read are not changed
        // by a later adjust command.
        a.translate = vec(*tx, *ty, *tz).mul(0.25f);
    }
    static void animpart(char *bones)
    {
        animmodel::part *p = target();
        if(p) ((skelmodel::skelpart *)p)->addanimpart(bones);
    }
    // the part and matching animation numbers of an anim command, or null
    static animmodel::part *animtarget(const char *pattern, vector<int> &anims)
    {
        animmodel::part *p = target();
        if(!p) return NULL;
        findanims(pattern, anims);
        if(anims.empty()) { conoutf(CONMSG_ERROR, "could not find animation %s", pattern); return NULL; }
        // A part whose mesh failed to load also gives null, without a second message.
        return p->meshes ? p : NULL;
    }
    // the format's reader of an animation file, read once per file, and the word its message names it by
    static skelmodel::skelanimspec *readanim(animmodel::meshgroup *g, const char *filename);
    static const char *animkind();
    static void anim(char *pattern, char *file, float *speed, int *priority)
    {
        vector<int> anims;
        animmodel::part *p = animtarget(pattern, anims);
        if(!p) return;
        formatfixedstring(filename)("%s/%s", dir(), file);
        path(filename);
        skelmodel::skelanimspec *sa = readanim(p->meshes, filename);
        if(!sa) { conoutf(CONMSG_ERROR, "could not load %s file %s", animkind(), filename); return; }
        addanims(p, anims, sa, *speed, *priority);
    }
    static void addanims(animmodel::part *p, const vector<int> &anims, const skelmodel::skelanimspec *sa, float speed, int priority)
    {
        loopv(anims)
        {
            // Rejects empty ranges and ranges that run past the last frame. The sum is taken in
            // llong so it cannot overflow.
            if(sa->range <= 0 || llong(sa->frame) + sa->range > p->meshes->totalframes())
            {
                conoutf(CONMSG_ERROR, "invalid frame %d, range %d in model %s", sa->frame, sa->range, loading()->name());
                continue;
            }
            // Goes to the newest animation part, so an animpart command must come before the anim
            // commands meant for it.
            p->addanim(p->numanimparts - 1, anims[i], sa->frame, sa->range, speed, priority);
        }
    }
};

// These specializations must precede the command table below, which instantiates the functions
// that call them.
template<> vector<md5adjustment> &skelcommands<md5>::adjustments() { return md5adjustments; }

template<> skelmodel::skelanimspec *skelcommands<md5>::readanim(animmodel::meshgroup *g, const char *filename) { return ((md5::md5meshgroup *)g)->loadmd5anim(filename); }

template<> const char *skelcommands<md5>::animkind() { return "md5anim"; }

// Joins format and verb into the command name, as in "md5dir". The verb and function are separate
// because dir is already the accessor and setdir the command. The cast to int lets the results be
// combined with |, which evaluates every call.
#define SKELCOMMAND(fmt, verb, fun, args) int(addcommand(#fmt #verb, (identfun)skelcommands<fmt>::fun, args))
#define SKELCOMMANDS(fmt) \
    SKELCOMMAND(fmt, dir, setdir, "s") | SKELCOMMAND(fmt, pitch, pitch, "sffff") | SKELCOMMAND(fmt, link, link, "iisfff") | \
    SKELCOMMAND(fmt, tag, tag, "ss") | SKELCOMMAND(fmt, adjust, adjust, "sffffff") | SKELCOMMAND(fmt, animpart, animpart, "s") | \
    SKELCOMMAND(fmt, anim, anim, "ssfi")

static bool md5skelcommands = SKELCOMMANDS(md5);

// Passes true for smooth, so md5's loadmeshes always finds the double it fetches.
ICOMMAND(md5load, "ssf", (char *file, char *skel, float *smooth), skelcommands<md5>::load(file, skel, *smooth, true));

#endif // BRIM_RENDERMODEL

#endif
