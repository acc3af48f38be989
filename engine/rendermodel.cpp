// Models: the registry and map-model slots, the animated-model core, keyframe
// meshes, skeletons and skeletal meshes, the md2, md3, obj, md5, smd and iqm readers and
// their configuration commands.
// Model files are outside data: a malformed one gives one console line and
// no model.
#include <ctype.h>
#include <strings.h>
#include "engine.h"
// the model families' code in their headers is compiled here
#define BRIM_RENDERMODEL
#include "md2.h"
#include "md3.h"
#include "obj.h"
#include "md5.h"
#include "smd.h"
#include "iqm.h"

VARP(oqdynent, 0, 1, 1);
VARP(animationinterpolationtime, 0, 150, 1000);
VARFP(lightmodels, 0, 1, 1, preloadmodelshaders());
VARFP(envmapmodels, 0, 1, 1, preloadmodelshaders());
VARFP(glowmodels, 0, 1, 1, preloadmodelshaders());
VARFP(bumpmodels, 0, 1, 1, preloadmodelshaders());
VARP(fullbrightmodels, 0, 0, 200);
VARP(gpuskel, 0, 1, 1);
VARP(matskel, 0, 1, 1);
VAR(showboundingbox, 0, 0, 2);
VARP(maxmodelradiusdistance, 10, 200, 1000);
VAR(animoverride, -1, 0, NUMANIMS - 1);
VAR(testanims, 0, 0, 1);
VAR(testpitch, -90, 0, 90);

const char * const animnames[NUMANIMS] =
{
    "dead", "dying", "idle",
    "forward", "backward", "left", "right",
    "hold 1", "hold 2", "hold 3", "hold 4", "hold 5", "hold 6", "hold 7",
    "attack 1", "attack 2", "attack 3", "attack 4", "attack 5", "attack 6", "attack 7",
    "pain", "jump", "sink", "swim",
    "edit", "lag", "taunt", "win", "lose",
    "gun idle", "gun shoot",
    "vwep idle", "vwep shoot", "shield", "powerup",
    "mapmodel", "trigger"
};

model::~model() { DELETEP(bih); }

// ---- animation names -------------------------------------------------------

bool matchanim(const char *name, const char *pattern)
{
    for(;; pattern++)
    {
        const char *s = name;
        char c;
        for(;; pattern++)
        {
            c = *pattern;
            if(!c || c == '|') break;
            else if(c == '*')
            {
                if(!*s || isspace((uchar)*s)) break;
                do s++; while(*s && !isspace((uchar)*s));
            }
            else if(c != *s) break;
            else s++;
        }
        if(!*s && (!c || c == '|')) return true;
        pattern = strchr(pattern, '|');
        if(!pattern) break;
    }
    return false;
}

void findanims(const char *pattern, vector<int> &anims)
{
    loopi(NUMANIMS) if(matchanim(animnames[i], pattern)) anims.add(i);
}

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
        b.firstchild = -1;
        if(b.parent < 0) continue;
        b.nextsibling = bones[b.parent].firstchild;
        bones[b.parent].firstchild = i;
    }
}

int skelmodel::skeleton::addframes(int n)
{
    int first = numframes;
    dualquat *grown = new dualquat[size_t(numframes + n) * numbones];
    if(frames) memcpy((void *)grown, (void *)frames, sizeof(dualquat) * size_t(numframes) * numbones);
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
    lastbdata = lastsdata = NULL;
    posecache.setsize(0);
}

void skelmodel::skeleton::optimize()
{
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
                if(!c.weights[k]) { c.boneslots[k] = k ? c.boneslots[k - 1] : 0; continue; }
                int bi = c.bones[k];
                skelbone &b = bones[bi];
                if(b.poseslot < 0) b.poseslot = numskinbones++;
                c.boneslots[k] = b.poseslot;
                for(int l = 0; l < 4 && c.weights[l] && b.blendpartner >= 0; l++)
                {
                    if(l == k) continue;
                    int p = c.bones[l];
                    if(b.parent == p || (b.parent >= 0 && b.parent == bones[p].parent)) { b.blendpartner = -b.parent; break; }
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
        for(int p = bones[i].parent; p >= 0 && bones[p].poseslot < 0; p = bones[p].parent) bones[p].poseslot = numposebones++;
    }
    loopi(numbones) if(bones[i].poseslot >= 0) bones[i].poseparent = bones[i].parent >= 0 ? bones[bones[i].parent].poseslot : -1;
    if(ragdoll) loopi(numbones)
    {
        if(bones[i].poseslot < 0 || bones[i].ragdolljoint >= 0) continue;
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
    return avail > 255 ? 246 : avail - 10;
}

bool skelmodel::skeleton::usegpuskel() const
{
    return renderpath != RENDERPATH_FIXEDFUNCTION && numframes && gpuskel && numskinbones <= gpuparamlimit() / (matskel ? 3 : 2);
}

bool skelmodel::animcacheentry::operator==(const animcacheentry &c) const
{
    loopi(3) if(as[i] != c.as[i]) return false;
    return pitch == c.pitch && partmask == c.partmask && ragdoll == c.ragdoll && (!ragdoll || min(millis, c.millis) >= ragdoll->lastmove);
}

void skelmodel::skelcacheentry::reset()
{
    freearrays();
    if(blockbuf) { glDeleteBuffers_(1, &blockbuf); blockbuf = 0; }
}

void skelmodel::skelcacheentry::nextversion()
{
    version = Shader::uniformlocversion();
    dirty = true;
}

// the corrective turn of a bone about an axis through its posed joint
static float pitchangle(const skelmodel::skelbone &b, float pitch)
{
    float angle = pitch * b.pitchscale + b.pitchoffset;
    if(b.pitchmin || b.pitchmax) angle = max(b.pitchmin, min(angle, b.pitchmax));
    return angle * RAD;
}

// turned about an axis through the posed joint, as the matrix form does; the
// joint may lie off the plane normal to the axis, so it is turned as a point
static void pitchcorrect(const skelmodel::skelbone &b, dualquat &d, float pitch, const vec &axis)
{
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
    tq.mul(e, quat(-r.x, -r.y, -r.z, r.w));
    vec t = vec(tq.x, tq.y, tq.z).mul(2);
    vec q = m.transformnormal(t), rq = rot.transformnormal(q);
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

template<class T> static void posebones(const skelmodel::skeleton &s, const animmodel::animstate *as, float pitch, const vec &axis, int numanimparts, const uchar *partmask, T *poses)
{
    partframes pf[3];
    getpartframes(s, as, numanimparts, pf);
    loopi(s.numbones)
    {
        const skelmodel::skelbone &b = s.bones[i];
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
    if(lastsdata == sc.dqposes) lastsdata = NULL;
    posebones(*this, as, pitch, axis, numanimparts, partmask, sc.dqposes);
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
    if(rdata && rdata->skel != ragdoll) rdata = NULL;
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
        if(c.millis < lastmillis) { sc = &c; break; }
    }
    if(!sc) sc = &posecache.add();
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
        pos.mul(scale > 0 ? j.weight / scale : 0).sub(p->translate);
        const matrix3x3 &f = d.tris[j.tri];
        matrix3x4 frame(vec4(f.a.x, f.b.x, f.c.x, 0), vec4(f.a.y, f.b.y, f.c.y, 0), vec4(f.a.z, f.b.z, f.c.z, 0)), m;
        m.mul(frame, d.animjoints ? d.animjoints[i] : j.orient);
        m.a.w += pos.x;
        m.b.w += pos.y;
        m.c.w += pos.z;
        if(usemat) sc.matposes[b.poseslot] = m;
        else sc.dqposes[b.poseslot] = dualquat(m);
    }
    loopv(ragdoll->reljoints)
    {
        const ragdollskel::reljoint &r = ragdoll->reljoints[i];
        int slot = bones[r.bone].poseslot, parent = bones[ragdoll->joints[r.parent].bone].poseslot;
        if(usemat) sc.matposes[slot].mul(sc.matposes[parent], d.reljoints[i]);
        else sc.dqposes[slot].mul(sc.dqposes[parent], dualquat(d.reljoints[i]));
    }
    if(!usemat) loopv(signpairs)
    {
        const signpair &sp = signpairs[i];
        if(sp.parentslot >= 0 && sp.childslot >= 0) sc.dqposes[sp.childslot].fixantipodal(sc.dqposes[sp.parentslot]);
    }
}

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
            vec t = usemat ? sc.matposes[slot].transform(v.pos) : sc.dqposes[slot].transform(v.pos);
            d.verts[j.vert[k]].pos.add(t.mul(v.weight));
        }
    }
    if(ragdoll->animjoints) loopv(ragdoll->joints)
    {
        int slot = bones[ragdoll->joints[i].bone].poseslot;
        d.calcanimjoint(i, usemat ? sc.matposes[slot] : matrix3x4(sc.dqposes[slot]));
    }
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
    if(sc.dirty) sc.dirty = false;
    else if((count > 0 ? lastbdata : lastsdata) == data) return;
    int first = count > 0 ? numskinbones : 0, num = count > 0 ? count : numskinbones;
    if(count > 0 && !numskinbones) first = num = 0;
    int per = matrixskinning ? 3 : 2;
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
    if(weight <= 1e-3f) return;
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
    if(total > 0) loopk(4) weights[k] /= total;
}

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
    maxweightcount = max(maxweightcount, s);
    loopv(g.blendcombos) if(g.blendcombos[i] == c) { g.blendcombos[i].uses++; return i; }
    g.sizecounts[s - 1]++;
    blendcombo &n = g.blendcombos.add(c);
    n.uses = 1;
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
        n.cross(vec(b.pos).sub(a.pos), vec(c.pos).sub(a.pos));
        a.norm.add(n);
        b.norm.add(n);
        c.norm.add(n);
    }
    loopi(numverts) verts[i].norm = safenormalize(verts[i].norm);
}

void skelmodel::skelmesh::calctangents()
{
    if(bumpverts) return;
    vec *tangent = new vec[2 * numverts], *bitangent = tangent + numverts;
    loopi(2 * numverts) tangent[i] = vec(0, 0, 0);
    loopi(numtris)
    {
        const ushort *idx = tris[i].vert;
        const skelvert &a = verts[idx[0]], &b = verts[idx[1]], &c = verts[idx[2]];
        vec e1 = vec(b.pos).sub(a.pos), e2 = vec(c.pos).sub(a.pos);
        float u1 = b.u - a.u, v1 = b.v - a.v, u2 = c.u - a.u, v2 = c.v - a.v, d = u1 * v2 - u2 * v1, f = d ? 1 / d : 0;
        vec u = vec(e1).mul(v2).sub(vec(e2).mul(v1)).mul(f), v = vec(e2).mul(u1).sub(vec(e1).mul(u2)).mul(f);
        loopk(3) { tangent[idx[k]].add(u); bitangent[idx[k]].add(v); }
    }
    bumpverts = new skeltangent[numverts];
    loopi(numverts)
    {
        const vec &n = verts[i].norm, &u = tangent[i], &v = bitangent[i];
        bumpverts[i].tangent = safenormalize(vec(u).sub(vec(n).mul(n.dot(u))));
        bumpverts[i].bitangentsign = vec().cross(n, u).dot(v) < 0 ? -1 : 1;
    }
    delete[] tangent;
}

skelmodel::skelmeshgroup::~skelmeshgroup()
{
    cleanup();
    loopi(MAXBLENDCACHE) blendcache[i].reset();
    if(!skel) return;
    if(skel->sharecount) skel->users.removeobj(this);
    else delete skel;
}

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
        skeletons().access(skel->name, skel);
    }
    skel->users.add(this);
    skel->sharecount++;
}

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
        if(total > MAXSKELVERTS) return -1;
    }
    return total;
}

void skelmodel::skelmeshgroup::concattagtransform(part *p, int frame, int i, const matrix3x4 &m, matrix3x4 &n)
{
    (void)frame;
    matrix3x4 t(skel->bones[skel->tags[i].bone].bindpose);
    t.settranslation(t.gettranslation().add(vec(p->translate).mul(p->model->scale)));
    n.mul(m, t);
}

void skelmodel::skelmeshgroup::cleanup()
{
    loopi(MAXBLENDCACHE)
    {
        blendcacheentry &c = blendcache[i];
        c.reset();
        c.posesource = -1;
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
    if(skel) skel->clearposecache();
}

void skelmodel::blendcombo::quantiseweights(uchar out[4]) const
{
    int total = 0;
    loopk(4) total += out[k] = uchar(weights[k] * 255);
    // truncation leaves the sum short; nudge it to exactly 255 in one pass each way
    for(int k = 0; k < 4 && total > 255; k++) if(out[k] > 0) { out[k]--; total--; }
    for(int k = 0; k < 4 && total < 255; k++) if(out[k] < 255) { out[k]++; total++; }
}

void skelmodel::skelmesh::fillbump(uchar *data, int vertsize)
{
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
        if(glaring && d->rows[2].length()) return d->rows[2][0];
        return d;
    }
    int w = min(maxweightcount, ((skelmeshgroup *)group)->gpuweights), row, index;
    if(glaring) { row = sk.matrixskinning ? 2 : 3; index = sk.matrixskinning ? w : w - 1; }
    else { row = sk.matrixskinning ? 0 : 1; index = w - 1; }
    const vector<Shader *> &variants = d->rows[row];
    for(int i = min(index, variants.length() - 1); i >= 0; i--) if(!(variants[i]->type & SHTYPE_INVALID)) return variants[i];
    return d;
}

void skelmodel::skelmesh::setshader(Shader *s)
{
    Shader *variant = skinningvariant(s);
    if(!variant) return;
    if(variant != Shader::lastshader) variant->bindprograms();
    variant->flushenvparams();
}

static inline void putfloats(uchar *dst, const void *src, int n) { memcpy(dst, src, 4 * n); }

// one vertex of a static or GPU layout; the weight and bone bytes are the caller's
static void putvert(uchar *r, int vertsize, const skelmodel::skelvert &v, const skelmodel::skeltangent *t)
{
    memset(r, 0, vertsize);
    putfloats(r, &v.pos.x, 3);
    putfloats(r + 12, &v.u, 1);
    putfloats(r + 16, &v.v, 1);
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
        if(indexbuf) return;
    }
    else if(indices)
    {
        if(!vc.vertdata)
        {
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
    if(skel->numframes && !skel->gpuskinning)
    {
        gpuweights = 1;
        loopv(blendcombos)
        {
            blendcombo &c = blendcombos[i];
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
            loopj(m.numtris) loopk(3) idxs.add(ushort(m.firstvert + m.tris[j].vert[k]));
            m.minvert = ushort(m.firstvert);
            m.maxvert = ushort(m.firstvert + max(m.numverts - 1, 0));
            m.numindices = idxs.length() - m.firstindex;
            numvbverts += m.numverts;
        }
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
                    r[32] = 255;
                    loopk(4) r[36 + k] = uchar(c.blendslot * per);
                }
                else
                {
                    c.quantiseweights(&r[32]);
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
        int size = vertmodel::vertmeshgroup::weldtablesize(total);
        int *table = new int[size];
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
                putvert(rec, vertsize, v, tangents && m.bumpverts ? &m.bumpverts[vi] : NULL);
                union { float f; uint i; } x, y, z;
                x.f = v.pos.x; y.f = v.pos.y; z.f = v.pos.z;
                uint h = x.i ^ y.i ^ z.i;
                int slot = int((h + (h >> 12)) & uint(size - 1)), found = -1;
                for(int probe = 0; probe < size; probe++, slot = (slot + 1) & (size - 1))
                {
                    if(table[slot] < 0) break;
                    if(samevert(&out[table[slot] * vertsize], rec, vertsize)) { found = table[slot]; break; }
                }
                if(found < 0)
                {
                    found = numvbverts++;
                    if(table[slot] < 0) table[slot] = found;
                    memcpy(out.pad(vertsize), rec, vertsize);
                }
                else minvert = min(minvert, found);
                idxs.add(ushort(found));
            }
            m.minvert = ushort(minvert);
            m.maxvert = ushort(max(minvert, numvbverts - 1));
            m.numindices = idxs.length() - m.firstindex;
        }
        delete[] table;
    }

    if(hasVBO)
    {
        if(out.length())
        {
            glBindBuffer_(GL_ARRAY_BUFFER_ARB, vc.vertbuf);
            glBufferData_(GL_ARRAY_BUFFER_ARB, out.length(), out.getbuf(), GL_STATIC_DRAW_ARB);
        }
        glGenBuffers_(1, &indexbuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, indexbuf);
        glBufferData_(GL_ELEMENT_ARRAY_BUFFER_ARB, idxs.length() * sizeof(ushort), idxs.getbuf(), GL_STATIC_DRAW_ARB);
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

void skelmodel::skelmeshgroup::bindvbo(const animstate *as, vbocacheentry &vc, skelcacheentry *sc, blendcacheentry *bc)
{
    (void)bc;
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
        if(!lastvbuf) glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, vertsize, base);
        lastvbuf = vbuf;
    }
    if(as->anim & ANIMF_NOSKIN)
    {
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
            glVertexAttribPointer_(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, vertsize, base + 32);
            glVertexAttribPointer_(7, 4, GL_UNSIGNED_BYTE, GL_FALSE, vertsize, base + 36);
            lastbbuf = lastvbuf;
        }
    }
    else if(enablebones)
    {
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
    if(!out) out = new T[max(count, 1)];
    if(animmodel::lastbdata == out) animmodel::lastbdata = NULL;
    loopv(combos)
    {
        const skelmodel::blendcombo &c = combos[i];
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
        c.posesource = -1;
    }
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
        if(bc) skel->setasmbones(*bc, numblendslots);
        return;
    }
    if(s->blockuniforms.empty()) return;
    BlockUniform &u = s->blockuniforms[0];
    skelcacheentry &src = bc ? *bc : sc;
    bool mats = skel->matrixskinning;
    int per = mats ? 3 : 2, count = skel->numskinbones + numblendslots, skinbytes = skel->numskinbones * per * 16;
    float *data = mats ? (src.matposes ? &src.matposes[0].a.x : NULL) : (src.dqposes ? &src.dqposes[0].real.x : NULL);
    const float *posed = mats ? (sc.matposes ? &sc.matposes[0].a.x : NULL) : (sc.dqposes ? &sc.dqposes[0].real.x : NULL);
    if(!data || !posed) return;
    if(u.size <= 0 || (!hasUBO && !hasBUE))
    {
        if(u.location < 0 || (u.version == src.version && u.data == data)) return;
        if(numblendslots && src.dirty)
        {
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
    if(hasUBO ? !lastsdata && lastbdata == buf && !src.dirty : u.version == src.version && u.data == buf) return;
    if(!src.blockbuf) { glGenBuffers_(1, &src.blockbuf); src.dirty = true; buf = (void *)size_t(src.blockbuf); }
    if(src.dirty)
    {
        GLenum target = hasUBO ? GL_UNIFORM_BUFFER : GL_UNIFORM_BUFFER_EXT;
        // the shader's block holds what fits; the rest would lie outside the buffer
        int room = max(u.size - max(u.offset, 0), 0), first = min(skinbytes, room), rest = min(numblendslots * per * 16, room - first);
        glBindBuffer_(target, src.blockbuf);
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
        if(!p->skins.inrange(i)) break;
        skin &s = p->skins[i];
        s.bind(&m, as);
        if(gpu && sc) uploadbones(*sc, bc);
        const void *idx = hasVBO ? (const void *)size_t(m.firstindex * sizeof(ushort)) : (const void *)&indices[m.firstindex];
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
        matrix3x4 t(b.bindpose);
        if(sc && skel->numframes)
        {
            matrix3x4 posed = matrixpose(*sc) ? sc->matposes[b.poseslot] : matrix3x4(sc->dqposes[b.poseslot]);
            t.mul(posed, matrix3x4(b.bindpose));
        }
        setlinkmatrix(l.matrix, t, *p);
    }
}

void skelmodel::skelmeshgroup::render(const animstate *as, float pitch, const vec &axis, dynent *d, part *p)
{
    bool norms = p->needsnormals(), tangents = p->needstangents(), reset = false;
    if(skel->numframes)
    {
        // a changed skinning mode, or a first draw, rebuilds every user's layout and the pose cache
        if(skel->posecache.empty() || skel->usegpuskel() != skel->gpuskinning || (matskel != 0) != skel->matrixskinning)
        {
            skel->clearposecache();
            loopv(skel->users) skel->users[i]->cleanup();
            disableskelarrays();
            reset = true;
        }
    }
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
            if(hasVBO ? !indexbuf : !indices) genvbo(norms, tangents, vbocache[0]);
            bindvbo(as, vbocache[0]);
            drawmeshes(as, p, vbocache[0], NULL, NULL);
        }
        calctags(p, NULL);
        return;
    }

    ragdolldata *rd = d && d->ragdoll && d->ragdoll->skel == skel->ragdoll && !(as->anim & ANIMF_RAGDOLL) ? d->ragdoll : NULL;
    skelcacheentry &sc = skel->checkskelcache(p, as, pitch, axis, rd);
    int owner = int(&sc - skel->posecache.getbuf());
    if(!(as->anim & ANIMF_NORENDER))
    {
        vbocacheentry &vc = skel->gpuskinning ? vbocache[0] : choosecacheentry(vbocache, MAXVBOCACHE, owner, sc, holdsverts);
        vc.millis = lastmillis;
        if(!holdsverts(vc)) genvbo(norms, tangents, vc);
        blendcacheentry *bc = NULL;
        if(numblendslots)
        {
            bc = &choosecacheentry(blendcache, MAXBLENDCACHE, owner, sc, holdsblend);
            bc->millis = lastmillis;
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
        d->ragdoll = new ragdolldata(skel->ragdoll, p->model->scale);
        skel->initragdoll(*d->ragdoll, sc, p, d, matrixstack[matrixpos]);
    }
}

// ---- skeletal parts ----------------------------------------------------------------

skelmodel::animpartmask *skelmodel::skelpart::newpartmask(int numbones)
{
    animpartmask *mask = (animpartmask *)new uchar[sizeof(animpartmask) + max(numbones, 1)];
    mask->next = NULL;
    mask->numbones = numbones;
    memset(mask->bones, 0, max(numbones, 1));
    return mask;
}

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
        bool exclude = n[0] == '!';
        int bone = skel ? skel->findbone(n + (exclude ? 1 : 0)) : -1;
        if(bone < 0)
        {
            conoutf(CONMSG_ERROR, "could not find bone %s for anim part mask [%s]", n, bonelist);
            names.deletearrays();
            return false;
        }
        entries.add(ushort(bone | (exclude ? 0x8000 : 0)));
    }
    names.deletearrays();
    if(!buildmask || numanimparts >= 3) { conoutf(CONMSG_ERROR, "too many animation parts"); return false; }
    entries.sort();
    if(entries.length())
    {
        uchar *expansion = new uchar[skel->numbones];
        memset(expansion, entries[0] & 0x8000 ? 1 : 0, skel->numbones);
        loopv(entries) skel->expandbonemask(expansion, entries[i] & 0x7FFF, entries[i] & 0x8000 ? 0 : 1);
        loopi(min(skel->numbones, buildmask->numbones)) if(expansion[i]) buildmask->bones[i] = uchar(numanimparts);
        delete[] expansion;
    }
    numanimparts++;
    return true;
}

void skelmodel::skelpart::endanimparts()
{
    if(!buildmask) return;
    partmask = sharepartmask(buildmask);
    buildmask = NULL;
}

skelmodel::skelpart &skelmodel::addskelpart() { return (skelpart &)addpart(new skelpart); }

int skelmodel::linktype(animmodel *m) const
{
    if(type() != m->type() || parts.empty() || m->parts.empty()) return LINKTYPE_TAG;
    skelmeshgroup *a = (skelmeshgroup *)parts[0]->meshes, *b = (skelmeshgroup *)m->parts[0]->meshes;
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
        int n = int(min(end - p, ptrdiff_t(size - 1)));
        const char *nl = (const char *)memchr(p, '\n', n);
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

static void adjustbone(const md5adjustment &adj, dualquat &dq)
{
    if(adj.yaw) dq.mulorient(quat(vec(0, 0, 1), adj.yaw * RAD));
    if(adj.pitch) dq.mulorient(quat(vec(0, -1, 0), adj.pitch * RAD));
    if(adj.roll) dq.mulorient(quat(vec(-1, 0, 0), adj.roll * RAD));
    if(!adj.translate.iszero()) dq.translate(adj.translate);
}

// a file frame of bone b made relative to the bind pose, in the sign of the store's first frame
static dualquat relativebone(const skelmodel::skeleton &skel, int b, int parent, const dualquat &local, const dualquat &signref)
{
    dualquat dq = local, rel;
    dq.mul(skel.bones[b].invbindpose);
    if(parent >= 0) rel.mul(skel.bones[parent].bindpose, dq);
    else rel = dq;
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
        while(*s && *s != '"') { if(n < MAXSTRLEN - 1) name[n++] = *s; s++; }
        if(*s == '"') s++;
    }
    else while(*s && !isspace(uchar(*s)) && *s != '"') { if(n < MAXSTRLEN - 1) name[n++] = *s; s++; }
    name[n] = '\0';
    return s;
}

// ---- md5 ---------------------------------------------------------------------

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
    return !strncmp(line, word, strlen(word));
}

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
            if(!end || !loadingmd5 || loadingmd5->parts.empty()) continue;
            *end = '\0';
            animmodel::part &p = *loadingmd5->parts.last();
            int n = m.group->meshes.length();
            while(p.skins.length() < n) p.initskins(notexture, notexture, n);
            p.skins.last().tex = textureload(makerelpath(md5dir, start + 1), 0, true, false);
        }
        else if(leads(buf, "numverts") && sscanf(buf, " numverts %d", &index) == 1)
        {
            DELETEA(m.vertinfo);
            DELETEA(m.verts);
            m.numverts = max(index, 0);
            if(m.numverts > MAXSKELVERTS || !md5count(m.numverts, len)) return skelcorrupt("md5", filename);
            m.vertinfo = new md5vert[m.numverts]();
            m.verts = new skelmodel::skelvert[m.numverts]();
        }
        else if(leads(buf, "numtris") && sscanf(buf, " numtris %d", &index) == 1)
        {
            DELETEA(m.tris);
            m.numtris = max(index, 0);
            if(!md5count(m.numtris, len)) return skelcorrupt("md5", filename);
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
            w.pos.y = -w.pos.y;
            w.joint = joint;
            if(index >= 0 && index < m.numweights) m.weightinfo[index] = w;
        }
    }
    return true;
}

// face normals summed per vertex; below a threshold of 1, also across faces meeting at one position
static void md5normals(md5::md5mesh &m, float smooth)
{
    if(smooth > 1) { m.buildnorms(); return; }
    loopi(m.numverts) m.verts[i].norm = vec(0, 0, 0);
    loopi(m.numtris)
    {
        skelmodel::skelvert &a = m.verts[m.tris[i].vert[0]], &b = m.verts[m.tris[i].vert[1]], &c = m.verts[m.tris[i].vert[2]];
        vec n;
        n.cross(vec(b.pos).sub(a.pos), vec(c.pos).sub(a.pos));
        a.norm.add(n);
        b.norm.add(n);
        c.norm.add(n);
    }
    hashtable<vec, int> firsts(1 << 10);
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
        for(int j = next[i]; j >= 0; j = next[j])
        {
            const vec &nj = m.verts[j].norm;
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
            sv.pos.add(jt.orient.rotate(w.pos).add(jt.pos).mul(w.bias));
            c.addweight(w.bias, w.joint);
        }
        if(!finitepos(sv.pos)) return skelcorrupt("md5", filename);
        c.finalize();
        sv.blend = m.addblendcombo(c);
    }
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
                if(sscanf(rest, " %d ( %f %f %f ) ( %f %f %f )", &parent, &j.pos.x, &j.pos.y, &j.pos.z, &j.orient.x, &j.orient.y, &j.orient.z) != 7) continue;
                j.pos.y = -j.pos.y;
                j.orient.x = -j.orient.x;
                j.orient.z = -j.orient.z;
                j.orient.restorew();
                int index = joints.length();
                // posing runs in bone order and needs every parent first
                if(index >= skel.numbones || parent < -1 || parent >= index) return skelcorrupt("md5", filename);
                skelmodel::skelbone &b = skel.bones[index];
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
            g.meshes.add(m);
            if(!parsemd5meshblock(*m, f, len, filename)) return false;
            if(!m->numtris || !m->numverts)
            {
                conoutf(CONMSG_ERROR, "empty mesh in %s", filename);
                g.meshes.removeobj(m);
                delete m;
            }
        }
    }
    if(g.totalverts() < 0) return toomanyverts(filename);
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
    loopv(g.meshes) if(!buildmd5verts(*(md5::md5mesh *)g.meshes[i], joints, smooth, filename)) return false;
    g.sortblendcombos();
    return true;
}

static void md5frame(skelmodel::skeleton &skel, const vector<md5hierarchy> &hierarchy, const vector<md5joint> &base, const float *data, int datalen, dualquat *out)
{
    loopi(skel.numbones)
    {
        md5joint j = base[i];
        const md5hierarchy &h = hierarchy[i];
        if(data && h.start < datalen && h.flags)
        {
            const float *v = &data[h.start];
            if(h.flags & 1) j.pos.x = *v++;
            if(h.flags & 2) j.pos.y = -*v++;
            if(h.flags & 4) j.pos.z = *v++;
            if(h.flags & 8) j.orient.x = -*v++;
            if(h.flags & 16) j.orient.y = *v++;
            if(h.flags & 32) j.orient.z = -*v++;
            j.orient.restorew();
        }
        dualquat dq(j.orient, j.pos);
        if(md5adjustments.inrange(i)) adjustbone(md5adjustments[i], dq);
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
    int datalen = 0, numframes = 0, firstframe = -1;
    bool ok = true;
    while(ok && f.getline(buf, sizeof(buf)))
    {
        int n;
        if(sscanf(buf, " MD5Version %d", &n) == 1) { if(n != 10) ok = skelcorrupt("md5", filename); }
        else if(sscanf(buf, " numJoints %d", &n) == 1) { if(n != skel.numbones) ok = skelcorrupt("md5", filename); }
        else if(sscanf(buf, " numFrames %d", &n) == 1)
        {
            if(n < 1 || firstframe >= 0 || !md5count(n, len)) ok = skelcorrupt("md5", filename);
            else numframes = n;
        }
        else if(sscanf(buf, " frameRate %d", &n) == 1) continue;
        else if(sscanf(buf, " numAnimatedComponents %d", &n) == 1)
        {
            if(n <= 0) continue;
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
                if(sscanf(buf, " %259s %d %d %d", h.name, &h.parent, &h.flags, &h.start) != 4) continue;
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
            if(base.length() != skel.numbones || firstframe >= 0 || hierarchy.length() != skel.numbones || numframes < 1 ||
               (llong(skel.numframes) + numframes) * skel.numbones > MAXSKELFRAMEDATA) { ok = skelcorrupt("md5", filename); break; }
            // frames the file never gives keep the base frame
            firstframe = skel.addframes(numframes);
            loopi(numframes) md5frame(skel, hierarchy, base, NULL, 0, &skel.frames[size_t(firstframe + i) * skel.numbones]);
        }
        else if(sscanf(buf, " frame %d", &n) == 1)
        {
            if(firstframe < 0 || n < 0 || n >= numframes) { ok = skelcorrupt("md5", filename); break; }
            int count = 0;
            while(f.getline(buf, sizeof(buf)) && buf[0] != '}')
            {
                char *s = buf;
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
                if(h.flags && h.start < datalen && (h.start < 0 || h.start + popcount6(h.flags) > datalen)) { ok = skelcorrupt("md5", filename); break; }
            }
            if(ok) md5frame(skel, hierarchy, base, data, datalen, &skel.frames[size_t(firstframe + n) * skel.numbones]);
        }
    }
    delete[] data;
    if(ok && firstframe < 0) ok = skelcorrupt("md5", filename);
    if(!ok)
    {
        if(firstframe >= 0) skel.numframes = firstframe;
        return NULL;
    }
    skelmodel::skelanimspec &sa = skel.addskelanim(filename);
    sa.frame = firstframe;
    sa.range = numframes;
    return &sa;
}

bool loadmd5meshdata(md5::md5meshgroup &g, const char *text, int len, const char *name, float smooth) { return parsemd5mesh(g, text, len, name, smooth); }
skelmodel::skelanimspec *loadmd5animdata(md5::md5meshgroup &g, const char *text, int len, const char *name)
{
    skelmodel::skelanimspec *sa = g.skel->findskelanim(name);
    return sa ? sa : parsemd5anim(g, text, len, name);
}

bool md5::md5meshgroup::loadmd5mesh(const char *filename, float smooth)
{
    return withfile(filename, [&](const char *text, int len) { return parsemd5mesh(*this, text, len, filename, smooth); });
}

skelmodel::skelanimspec *md5::md5meshgroup::loadmd5anim(const char *filename)
{
    skelanimspec *sa = skel->findskelanim(filename);
    if(sa) return sa;
    return withfile(filename, [&](const char *text, int len) { return parsemd5anim(*this, text, len, filename); });
}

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
        if(!*s || *s == '#' || *s == ';' || (buf[0] == '/' && buf[1] == '/')) continue;
        return true;
    }
    return false;
}

static bool smdsection(const char *buf, const char *word)
{
    while(isspace(uchar(*buf))) buf++;
    return !strncmp(buf, word, strlen(word));
}

static void smdskip(textlines &f, char *buf, int size) { while(smdline(f, buf, size) && !smdsection(buf, "end")); }

static void readsmdnodes(textlines &f, char *buf, int size, vector<smdbone> &bones)
{
    while(smdline(f, buf, size) && !smdsection(buf, "end"))
    {
        char *s = buf;
        long num = strtol(s, &s, 10);
        fixedstring name;
        s = (char *)nametoken(s, name);
        long parent = strtol(s, &s, 10);
        if(num < 0 || num >= MAXSKELBONES || parent >= MAXSKELBONES || !name[0]) continue;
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
    q.x = -q.x;
    q.z = -q.z;
    return dualquat(q, vec(pos.x, -pos.y, pos.z));
}

namespace
{
    struct smdmeshdata
    {
        smd::smdmesh *mesh;
        vector<skelmodel::skelvert> verts;
        vector<skelmodel::skeltri> tris;
    };

    // the vertices of one triangles section by position, to weld within each mesh
    struct smdweld
    {
        struct node { smdmeshdata *d; int index, next; };
        vector<node> nodes;
        hashtable<vec, int> firsts;

        smdweld() : firsts(1 << 12) {}
        int weld(smdmeshdata &d, const skelmodel::skelvert &v)
        {
            int *first = firsts.access(v.pos);
            for(int i = first ? *first : -1; i >= 0; i = nodes[i].next)
            {
                if(nodes[i].d != &d) continue;
                const skelmodel::skelvert &o = d.verts[nodes[i].index];
                if(o.pos == v.pos && o.norm == v.norm && o.u == v.u && o.v == v.v && o.blend == v.blend) return nodes[i].index;
            }
            node &n = nodes.add();
            n.d = &d;
            n.index = d.verts.length();
            n.next = first ? *first : -1;
            if(first) *first = nodes.length() - 1;
            else firsts.access(v.pos, nodes.length() - 1);
            d.verts.add(v);
            return n.index;
        }
    };
}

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
                g.meshes.add(cur->mesh);
                datas.add(cur);
                table.access(cur->mesh->name, cur);
            }
        }
        skelmodel::skeltri tri;
        bool complete = true;
        loopi(3)
        {
            int parent, links = 0, used = 0;
            skelmodel::skelvert v;
            if(!smdline(f, buf, size) ||
               sscanf(buf, " %d %f %f %f %f %f %f %f %f %d%n", &parent, &v.pos.x, &v.pos.y, &v.pos.z, &v.norm.x, &v.norm.y, &v.norm.z, &v.u, &v.v, &links, &used) < 9)
            { complete = false; break; }
            // bone bytes must name a bone the file declared
            if(parent < 0 || parent >= numbones || !finitepos(v.pos)) { ok = skelcorrupt("smd", filename); break; }
            v.pos.y = -v.pos.y;
            v.norm.y = -v.norm.y;
            v.v = 1 - v.v;
            v.poseslot = 0;
            skelmodel::blendcombo c;
            float parentweight = 0, total = 0;
            if(used > 0 && links > 0)
            {
                const char *l = buf + used;
                loopj(links)
                {
                    int bone, consumed = 0;
                    float weight;
                    if(sscanf(l, " %d %f%n", &bone, &weight, &consumed) < 2) break;
                    l += consumed;
                    if(bone < 0 || bone >= numbones) { ok = skelcorrupt("smd", filename); break; }
                    total += weight;
                    if(bone == parent) parentweight += weight;
                    else c.addweight(weight, bone);
                }
                if(!ok) break;
                if(total < 1) parentweight += 1 - total;
            }
            else parentweight = 1;
            c.addweight(parentweight, parent);
            c.finalize();
            v.blend = cur->mesh->addblendcombo(c);
            if(cur->verts.length() >= MAXSKELVERTS) { ok = toomanyverts(filename); break; }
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
            if(skel.sharecount >= 2) { smdskip(f, buf, sizeof(buf)); continue; }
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
    g.sortblendcombos();
    return true;
}

// the skeleton section of an animation: frame after frame of every bone
static bool readsmdframes(skelmodel::skeleton &skel, textlines &f, char *buf, int size, int len, vector<dualquat> &frames, const char *filename)
{
    int numbones = skel.numbones, frame = -1, numframes = 0, cursor = numbones;
    // bones a frame leaves out repeat the animation's first frame, whose own start at the bind pose
    auto fill = [&](int upto)
    {
        for(; cursor < upto; cursor++) if(frame) frames[frame * numbones + cursor] = frames[cursor];
    };
    while(smdline(f, buf, size))
    {
        int n, bone;
        vec pos, rot;
        if(sscanf(buf, " time %d", &n) == 1)
        {
            if(frame >= 0) fill(numbones);
            if(n < 0 || n >= max(len, 0) || (llong(n) + 1 + skel.numframes) * numbones > MAXSKELFRAMEDATA) return skelcorrupt("smd", filename);
            if(n >= numframes)
            {
                frames.reserve((n + 1 - numframes) * numbones);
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
            const dualquat &ref = skel.numframes ? skel.frames[bone] : (frame ? frames[bone] : dualquat(quat(0, 0, 0, 0)));
            frames[frame * numbones + bone] = relativebone(skel, bone, skel.bones[bone].parent, dq, ref);
            cursor = bone + 1;
        }
    }
    if(frame >= 0) fill(numbones);
    return true;
}

static skelmodel::skelanimspec *parsesmdanim(smd::smdmeshgroup &g, const char *text, int len, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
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
            if(bones.length() != skel.numbones) { skelcorrupt("smd", filename); return NULL; }
        }
        else if(smdsection(buf, "triangles") || smdsection(buf, "vertexanimation")) smdskip(f, buf, sizeof(buf));
        else if(smdsection(buf, "skeleton")) { if(!readsmdframes(skel, f, buf, sizeof(buf), len, frames, filename)) return NULL; }
    }
    int numframes = frames.length() / skel.numbones;
    int first = skel.addframes(numframes);
    if(numframes) memcpy((void *)&skel.frames[size_t(first) * skel.numbones], (void *)frames.getbuf(), sizeof(dualquat) * size_t(numframes) * skel.numbones);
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
    if(sa || skel->numbones <= 0) return sa;
    return withfile(filename, [&](const char *text, int len) { return parsesmdanim(*this, text, len, filename); });
}

// ---- iqm ---------------------------------------------------------------------

iqm *loadingiqm = NULL;
fixedstring iqmdir;
vector<iqmadjustment> iqmadjustments;

enum { IQM_HEADERSIZE = 124, IQM_MAXSIZE = 1 << 24 };
enum { IQM_POSITION = 0, IQM_TEXCOORD, IQM_NORMAL, IQM_TANGENT, IQM_BLENDINDEXES, IQM_BLENDWEIGHTS };
enum { IQM_UBYTE = 1, IQM_FLOAT = 7 };

// a name of the text block: inside it and terminated there, else null
static const char *iqmname(const modelfile &f, const iqmheader &h, uint ofs)
{
    if(!h.ofs_text) return "";
    if(!f.inside(h.ofs_text, h.num_text) || ofs >= h.num_text) return NULL;
    const char *s = (const char *)&f.data[h.ofs_text + ofs];
    return memchr(s, '\0', h.num_text - ofs) ? s : NULL;
}

static bool iqmarrays(const modelfile &f, const iqmheader &h, const uchar *arrays[6])
{
    static const int formats[6] = { IQM_FLOAT, IQM_FLOAT, IQM_FLOAT, IQM_FLOAT, IQM_UBYTE, IQM_UBYTE }, sizes[6] = { 3, 2, 3, 4, 4, 4 };
    loopi(6) arrays[i] = NULL;
    if(!f.insidearray(h.ofs_vertexarrays, h.num_vertexarrays, 20)) return false;
    loopi(int(h.num_vertexarrays))
    {
        llong va = h.ofs_vertexarrays + llong(i) * 20;
        uint type = uint(f.i32(va)), format = uint(f.i32(va + 8)), size = uint(f.i32(va + 12)), offset = uint(f.i32(va + 16));
        if(type > IQM_BLENDWEIGHTS) continue;
        if(int(format) != formats[type] || int(size) != sizes[type]) return false;
        if(!f.insidearray(offset, h.num_vertexes, llong(size) * (format == IQM_FLOAT ? 4 : 1))) return false;
        arrays[type] = &f.data[offset];
    }
    return arrays[IQM_POSITION] && arrays[IQM_TEXCOORD];
}

static float iqmfloat(const uchar *p, llong i) { float v; memcpy(&v, p + 4 * i, 4); return lilswap(v); }

static bool loadiqmmeshes(iqm::iqmmeshgroup &g, const modelfile &f, const iqmheader &h, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
    const uchar *arrays[6];
    if(!iqmarrays(f, h, arrays)) return skelcorrupt("iqm", filename);
    if(h.num_joints)
    {
        if(h.num_joints > MAXSKELBONES || !f.insidearray(h.ofs_joints, h.num_joints, 44)) return skelcorrupt("iqm", filename);
        if(skel.numbones <= 0)
        {
            loopi(int(h.num_joints)) { int parent = f.i32(h.ofs_joints + i * 44 + 4); if(parent < -1 || parent >= i || !iqmname(f, h, uint(f.i32(h.ofs_joints + i * 44)))) return skelcorrupt("iqm", filename); }
            skel.numbones = int(h.num_joints);
            skel.bones = new skelmodel::skelbone[skel.numbones];
            loopi(skel.numbones)
            {
                llong j = h.ofs_joints + i * 44;
                skelmodel::skelbone &b = skel.bones[i];
                if(!b.name) b.name = newstring(iqmname(f, h, uint(f.i32(j))));
                b.parent = f.i32(j + 4);
                if(skel.sharecount >= 2) continue;
                quat q(-f.f32(j + 20), f.f32(j + 24), -f.f32(j + 28), 0);
                q.restorew();
                dualquat local(q, vec(f.f32(j + 8), -f.f32(j + 12), f.f32(j + 16)));
                if(b.parent >= 0) b.bindpose.mul(skel.bones[b.parent].bindpose, local);
                else b.bindpose = local;
                b.invbindpose = b.bindpose;
                b.invbindpose.invert();
            }
        }
        if(skel.sharecount < 2) skel.linkchildren();
    }
    if(!f.insidearray(h.ofs_meshes, h.num_meshes, 24) || !f.insidearray(h.ofs_triangles, h.num_triangles, 12)) return skelcorrupt("iqm", filename);
    loopi(int(h.num_meshes))
    {
        llong mo = h.ofs_meshes + llong(i) * 24;
        const char *name = iqmname(f, h, uint(f.i32(mo)));
        uint firstvert = uint(f.i32(mo + 8)), numverts = uint(f.i32(mo + 12)), firsttri = uint(f.i32(mo + 16)), numtris = uint(f.i32(mo + 20));
        if(!name || llong(firstvert) + numverts > h.num_vertexes || llong(firsttri) + numtris > h.num_triangles || numverts > MAXSKELVERTS)
            return skelcorrupt("iqm", filename);
        skelmodel::skelmesh *m = new skelmodel::skelmesh;
        m->group = &g;
        m->name = newstring(name);
        g.meshes.add(m);
        m->numverts = int(numverts);
        m->verts = new skelmodel::skelvert[numverts + 1]();
        if(arrays[IQM_TANGENT]) m->bumpverts = new skelmodel::skeltangent[numverts + 1]();
        loopj(int(numverts))
        {
            llong v = firstvert + j;
            skelmodel::skelvert &sv = m->verts[j];
            sv.pos = vec(iqmfloat(arrays[IQM_POSITION], 3 * v), -iqmfloat(arrays[IQM_POSITION], 3 * v + 1), iqmfloat(arrays[IQM_POSITION], 3 * v + 2));
            if(!finitepos(sv.pos)) return skelcorrupt("iqm", filename);
            sv.u = iqmfloat(arrays[IQM_TEXCOORD], 2 * v);
            sv.v = iqmfloat(arrays[IQM_TEXCOORD], 2 * v + 1);
            if(arrays[IQM_NORMAL])
            {
                sv.norm = vec(iqmfloat(arrays[IQM_NORMAL], 3 * v), -iqmfloat(arrays[IQM_NORMAL], 3 * v + 1), iqmfloat(arrays[IQM_NORMAL], 3 * v + 2));
                if(arrays[IQM_TANGENT])
                {
                    skelmodel::skeltangent &t = m->bumpverts[j];
                    t.tangent = vec(-iqmfloat(arrays[IQM_TANGENT], 4 * v), iqmfloat(arrays[IQM_TANGENT], 4 * v + 1), -iqmfloat(arrays[IQM_TANGENT], 4 * v + 2));
                    t.bitangentsign = iqmfloat(arrays[IQM_TANGENT], 4 * v + 3);
                }
            }
            skelmodel::blendcombo c;
            if(arrays[IQM_BLENDINDEXES] && arrays[IQM_BLENDWEIGHTS])
            {
                loopk(4)
                {
                    int bone = arrays[IQM_BLENDINDEXES][4 * v + k], weight = arrays[IQM_BLENDWEIGHTS][4 * v + k];
                    if(!weight) continue;
                    if(bone >= skel.numbones) return skelcorrupt("iqm", filename);
                    c.addweight(weight / 255.0f, bone);
                }
            }
            c.finalize();
            sv.blend = m->addblendcombo(c);
        }
        m->numtris = int(numtris);
        m->tris = new skelmodel::skeltri[numtris + 1]();
        loopj(int(numtris))
        {
            llong t = h.ofs_triangles + (llong(firsttri) + j) * 12;
            loopk(3)
            {
                uint index = uint(f.i32(t + 4 * k));
                if(index < firstvert || index - firstvert >= numverts) return skelcorrupt("iqm", filename);
                m->tris[j].vert[k] = ushort(index - firstvert);
            }
        }
        if(!m->numtris || !m->numverts)
        {
            conoutf(CONMSG_ERROR, "empty mesh in %s", filename);
            g.meshes.removeobj(m);
            delete m;
        }
    }
    if(g.totalverts() < 0) return toomanyverts(filename);
    g.sortblendcombos();
    return true;
}

static bool loadiqmanims(iqm::iqmmeshgroup &g, const modelfile &f, const iqmheader &h, const char *filename)
{
    skelmodel::skeleton &skel = *g.skel;
    if(!h.num_anims) return true;
    int numbones = skel.numbones;
    if(numbones <= 0 || h.num_poses < uint(numbones) || !f.insidearray(h.ofs_anims, h.num_anims, 20) || !f.insidearray(h.ofs_poses, numbones, 80) ||
       !f.insidearray(h.ofs_frames, h.num_frames, llong(h.num_framechannels) * 2))
        return skelcorrupt("iqm", filename);
    // a frame's values stay within its channels
    llong used = 0;
    loopi(numbones) loopk(9) if(uint(f.i32(h.ofs_poses + i * 80 + 4)) & (1 << k)) used++;
    if(used > h.num_framechannels) return skelcorrupt("iqm", filename);
    loopi(int(h.num_anims))
    {
        llong ao = h.ofs_anims + llong(i) * 20;
        const char *name = iqmname(f, h, uint(f.i32(ao)));
        uint first = uint(f.i32(ao + 4)), count = uint(f.i32(ao + 8));
        if(!name || llong(first) + count > h.num_frames || (llong(skel.numframes) + count) * numbones > MAXSKELFRAMEDATA) return skelcorrupt("iqm", filename);
        fixedstring animname;
        copystring(animname, filename);
        concatstring(animname, ":");
        concatstring(animname, name);
        if(skel.findskelanim(animname)) continue;
        int base = skel.addframes(int(count));
        skelmodel::skelanimspec &sa = skel.addskelanim(animname);
        sa.frame = base;
        sa.range = int(count);
        llong value = h.ofs_frames + llong(first) * h.num_framechannels * 2;
        loopj(int(count))
        {
            llong frameend = value + llong(h.num_framechannels) * 2;
            loopk(numbones)
            {
                llong p = h.ofs_poses + k * 80;
                uint mask = uint(f.i32(p + 4));
                float ch[6];
                loopl(9)
                {
                    float v = l < 6 ? f.f32(p + 8 + 4 * l) : 0;
                    if(mask & (1 << l)) { if(l < 6) v += f.u16(value) * f.f32(p + 44 + 4 * l); value += 2; }
                    if(l < 6) ch[l] = l == 1 || l == 3 || l == 5 ? -v : v;
                }
                quat q(ch[3], ch[4], ch[5], 0);
                q.restorew();
                dualquat dq(q, vec(ch[0], ch[1], ch[2]));
                if(iqmadjustments.inrange(k)) adjustbone(iqmadjustments[k], dq);
                dualquat &out = skel.frames[size_t(base + j) * numbones + k];
                out = relativebone(skel, k, skel.bones[k].parent, dq, skel.frames[k]);
            }
            value = frameend;
        }
    }
    return true;
}

bool loadiqmdata(iqm::iqmmeshgroup &g, const uchar *data, int len, const char *filename, bool doloadmesh, bool doloadanim)
{
    if(len < IQM_HEADERSIZE) return skelcorrupt("iqm", filename);
    iqmheader h;
    memcpy(&h, data, sizeof(h));
    lilswap(&h.version, (sizeof(h) - sizeof(h.magic)) / sizeof(uint));
    if(memcmp(h.magic, "INTERQUAKEMODEL", 16) || h.version != 1 || h.filesize < IQM_HEADERSIZE || h.filesize > IQM_MAXSIZE || h.filesize > uint(len))
        return skelcorrupt("iqm", filename);
    modelfile f(data, int(h.filesize));
    if(doloadmesh && !loadiqmmeshes(g, f, h, filename)) return false;
    if(doloadanim && !loadiqmanims(g, f, h, filename)) return false;
    return true;
}

bool iqm::iqmmeshgroup::loadiqm(const char *filename, bool doloadmesh, bool doloadanim)
{
    return withfile(filename, [&](const char *data, int len) { return loadiqmdata(*this, (const uchar *)data, len, filename, doloadmesh, doloadanim); });
}

// ---- skeletal format models ------------------------------------------------------

animmodel::meshgroup *md5::loadmeshes(const char *name, va_list args)
{
    md5meshgroup *group = new md5meshgroup;
    group->shareskeleton(va_arg(args, const char *));
    float smooth = float(va_arg(args, double));
    group->name = newstring(name);
    if(!group->loadmd5mesh(name, smooth)) { delete group; return NULL; }
    return group;
}

// the last path component of a model name
static const char *lastcomponent(const char *name)
{
    const char *s = strrchr(name, '/'), *b = strrchr(name, '\\');
    if(b && (!s || b > s)) s = b;
    return s ? s + 1 : name;
}

// the skeletal part every format's default starts with, its meshes from the default file
static skelmodel::skelpart *defaultskelpart(skelmodel &m, const char *ext)
{
    skelmodel::skelpart &p = m.addskelpart();
    formatfixedstring(name)("packages/models/%s/%s.%s", m.name(), lastcomponent(m.name()), ext);
    p.meshes = strcmp(ext, "md5mesh") ? m.sharemeshes(path(name), (const char *)NULL) : m.sharemeshes(path(name), (const char *)NULL, 2.0);
    if(!p.meshes) return NULL;
    p.initanimparts();
    p.initskins(notexture, notexture, 0);
    return &p;
}

bool md5::loaddefaultparts()
{
    md5adjustments.setsize(0);
    skelpart *p = defaultskelpart(*this, "md5mesh");
    if(!p) return false;
    formatfixedstring(name)("packages/models/%s/%s.md5anim", this->name(), lastcomponent(this->name()));
    ((md5meshgroup *)p->meshes)->loadmd5anim(path(name));
    return true;
}

// what every skeletal format's load does once its parts exist
static bool finishskelload(skelmodel &m)
{
    m.scale *= 0.25f;
    if(m.parts.length()) m.parts[0]->translate = m.translate;
    loopv(m.parts)
    {
        skelmodel::skelpart &p = *(skelmodel::skelpart *)m.parts[i];
        p.endanimparts();
        skelmodel::skelmeshgroup *g = (skelmodel::skelmeshgroup *)p.meshes;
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
    loading = &m;
    bool ran = execfile(cfg, false);
    persistidents = true;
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

bool md5::load() { return loadskelscripted(*this, loadingmd5, md5dir, "md5"); }

animmodel::meshgroup *smd::loadmeshes(const char *name, va_list args)
{
    smdmeshgroup *group = new smdmeshgroup;
    group->shareskeleton(va_arg(args, const char *));
    group->name = newstring(name);
    if(!group->loadmesh(name)) { delete group; return NULL; }
    return group;
}

bool smd::loaddefaultparts()
{
    smdadjustments.setsize(0);
    return defaultskelpart(*this, "smd") != NULL;
}

bool smd::load() { return loadskelscripted(*this, loadingsmd, smddir, "smd"); }

animmodel::meshgroup *iqm::loadmeshes(const char *name, va_list args)
{
    iqmmeshgroup *group = new iqmmeshgroup;
    group->shareskeleton(va_arg(args, const char *));
    group->name = newstring(name);
    if(!group->loadiqm(name, true, false)) { delete group; return NULL; }
    return group;
}

bool iqm::loaddefaultparts()
{
    iqmadjustments.setsize(0);
    return defaultskelpart(*this, "iqm") != NULL;
}

bool iqm::load() { return loadskelscripted(*this, loadingiqm, iqmdir, "iqm"); }

// ---- registry ------------------------------------------------------------------

hashtable<const char *, model *> mdllookup(1 << 10);
vector<mapmodelinfo> mapmodels;
static vector<char *> preloadmodels;
model *loadingmodel = NULL;

typedef model *(*modeltype)(const char *name);
template<class M> static model *newmodel(const char *name) { return new M(name); }
// tried in this order
static const modeltype modeltypes[] = { newmodel<md2>, newmodel<md3>, newmodel<md5>, newmodel<obj>, newmodel<smd>, newmodel<iqm> };

model *loadmodel(const char *name, int i, bool msg)
{
    if(!name)
    {
        if(!mapmodels.inrange(i)) return NULL;
        mapmodelinfo &mmi = mapmodels[i];
        if(mmi.m) return mmi.m;
        name = mmi.name;
    }
    model **mm = mdllookup.access(name);
    model *m;
    if(mm) m = *mm;
    else
    {
        if(lightmapping > 1) return NULL;
        if(msg)
        {
            formatfixedstring(filename)("packages/models/%s", name);
            renderprogress(loadprogress, filename);
        }
        m = NULL;
        for(modeltype create : modeltypes)
        {
            m = create(name);
            loadingmodel = m;
            if(m->load()) break;
            DELETEP(m);
        }
        loadingmodel = NULL;
        if(!m) return NULL;
        mdllookup.access(m->name(), m);
    }
    if(mapmodels.inrange(i) && !mapmodels[i].m) mapmodels[i].m = m;
    return m;
}

void preloadmodel(const char *name)
{
    if(!name || !name[0] || mdllookup.access(name)) return;
    preloadmodels.add(newstring(name));
}

void flushpreloadedmodels()
{
    loopv(preloadmodels)
    {
        loadprogress = float(i + 1) / preloadmodels.length();
        loadmodel(preloadmodels[i], -1, true);
    }
    preloadmodels.deletearrays();
    loadprogress = 0;
}

void preloadusedmapmodels(bool msg, bool bih)
{
    vector<extentity *> &ents = entities::getents();
    vector<int> used;
    loopv(ents)
    {
        extentity &e = *ents[i];
        if(e.type == ET_MAPMODEL && e.attr2 >= 0 && used.find(int(e.attr2)) < 0) used.add(e.attr2);
    }
    loopv(used)
    {
        loadprogress = float(i + 1) / used.length();
        int mmindex = used[i];
        if(!mapmodels.inrange(mmindex))
        {
            if(msg) conoutf(CONMSG_WARN, "could not find map model: %d", mmindex);
            continue;
        }
        model *m = loadmodel(NULL, mmindex, msg);
        if(!m) { if(msg) conoutf(CONMSG_WARN, "could not load model: %s", mapmodels[mmindex].name); }
        else if(bih) m->preloadBIH();
    }
    loadprogress = 0;
}

void preloadmodelshaders()
{
    if(initing) return;
    enumerate(mdllookup, model *, m, m->preloadshaders());
}

void cleanupmodels()
{
    enumerate(mdllookup, model *, m, m->cleanup());
}

void clear_mdls()
{
    enumerate(mdllookup, model *, m, delete m);
    mdllookup.clear();
}

mapmodelinfo *getmminfo(int i) { return mapmodels.inrange(i) ? &mapmodels[i] : NULL; }
const char *mapmodelname(int i) { return mapmodels.inrange(i) ? mapmodels[i].name : NULL; }

void setbbfrommodel(dynent *d, const char *mdl)
{
    model *m = loadmodel(mdl);
    if(!m) return;
    vec center, radius;
    m->boundbox(0, center, radius);
    if(m->collideradius)
    {
        center.x = center.y = 0;
        radius.x = radius.y = m->collideradius;
    }
    if(m->collideheight)
    {
        center.z = radius.z = m->collideheight / 2;
    }
    if(d->type == DYN_MOVABLE && !m->ellipsecollide) d->collidetype = CSHAPE_ORIENTED;
    d->xradius = radius.x + fabsf(center.x);
    d->yradius = radius.y + fabsf(center.y);
    d->radius = d->collidetype == CSHAPE_ORIENTED ? sqrtf(d->xradius * d->xradius + d->yradius * d->yradius) : max(d->xradius, d->yradius);
    d->eyeheight = (center.z - radius.z) + radius.z * 2 * m->eyeheight;
    d->aboveeye = radius.z * 2 * (1.0f - m->eyeheight);
}

void abovemodel(vec &o, const char *mdl)
{
    model *m = loadmodel(mdl);
    if(!m) return;
    vec center, radius;
    m->boundbox(0, center, radius);
    o.z += center.z + radius.z;
}

void loadskin(const char *dir, const char *altdir, Texture *&skin, Texture *&masks)
{
    masks = notexture;
    skin = notexture;
    const char *dirs[2] = { dir, altdir };
    const char *skins[2] = { "skin.jpg", "skin.png" }, *maskfiles[2] = { "masks.jpg", "masks.png" };
    bool found = false;
    for(int d = 0; d < 2 && !found; d++) loopi(2)
    {
        formatfixedstring(name)("packages/models/%s/%s", dirs[d], skins[i]);
        Texture *t = textureload(path(name), 0, true, false);
        if(t != notexture) { skin = t; found = true; break; }
    }
    if(!found) return;
    loop(d, 2) loopi(2)
    {
        formatfixedstring(name)("<stub>packages/models/%s/%s", dirs[d], maskfiles[i]);
        path(name + 6);
        Texture *t = textureload(name, 0, true, false);
        if(t != notexture) { masks = t; return; }
    }
}

// ---- drawing entry, batches and occlusion queries -----------------------------------

// A sphere around the model's frame-0 box, turned and placed like the instance.
static void instancesphere(model *m, const vec &o, float yaw, dynent *d, vec &center, float &radius)
{
    vec bbradius;
    m->boundbox(0, center, bbradius);
    radius = bbradius.magnitude();
    vec rcenter;
    float rradius;
    if(d && d->ragdoll && ragdollbounds(d, rcenter, rradius))
    {
        center = rcenter;
        radius = max(radius, rradius);
    }
    else
    {
        center.rotate_around_z(-yaw * RAD);
        center.add(o);
    }
}

static void boxofsphere(const vec &center, float radius, ivec &bo, ivec &br)
{
    bo = ivec(int(center.x - radius), int(center.y - radius), int(center.z - radius));
    br = ivec(int(radius * 2) + 1, int(radius * 2) + 1, int(radius * 2) + 1);
}

bool modeloccluded(const vec &center, float radius)
{
    ivec bo, br;
    boxofsphere(center, radius, bo, br);
    return pvsoccluded(bo, br) || bboccluded(bo, br);
}

static void beginmodelquery(occludequery *q) { glBeginQuery_(GL_SAMPLES_PASSED_ARB, q->id); }
static void endmodelqueryrange()
{
    glEndQuery_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
}

void rendermodelquery(model *m, dynent *d, const vec &center, float radius)
{
    (void)m;
    if(fabs(camera1->pos.x - center.x) < radius + 1 && fabs(camera1->pos.y - center.y) < radius + 1 && fabs(camera1->pos.z - center.z) < radius + 1)
    {
        d->query = NULL;
        return;
    }
    d->query = newquery(d);
    if(!d->query) return;
    if(nocolorshader) (renderpath != RENDERPATH_FIXEDFUNCTION && nocolorshader->detail ? nocolorshader->detail : nocolorshader)->set();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    beginmodelquery(d->query);
    ivec bo, br;
    boxofsphere(center, radius, bo, br);
    drawbb(bo, br, camera1->pos);
    endmodelqueryrange();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, fading ? GL_FALSE : GL_TRUE);
    glDepthMask(GL_TRUE);
}

vector<modelbatch *> batches;
int nummodelbatches = -1;
vector<modelattach> modelattached;
occludequery *modelquery = NULL;

void startmodelbatches()
{
    nummodelbatches = 0;
    modelattached.setsize(0);
}

modelbatch &addbatchedmodel(model *m)
{
    modelbatch *b = NULL;
    if(m->batch >= 0 && m->batch < nummodelbatches && batches[m->batch]->m == m) b = batches[m->batch];
    else
    {
        if(nummodelbatches < batches.length())
        {
            b = batches[nummodelbatches];
            b->batched.setsize(0);
        }
        else b = batches.add(new modelbatch);
        b->m = m;
        b->flags = 0;
        m->batch = nummodelbatches++;
    }
    return *b;
}

// the word a queued or immediate draw passes to the model for its pass
static int passanim(int anim, int flags, float transparent)
{
    if(shadowmapping)
    {
        if(renderpath != RENDERPATH_FIXEDFUNCTION) setenvparamf("shadowintensity", PARAMKIND_VERTEX, 1, transparent);
        return anim | ANIMF_NOSKIN;
    }
    if(flags & MDL_FULLBRIGHT_FLOOR) anim |= ANIMF_FULLBRIGHT;
    if(flags & MDL_GHOST) anim |= ANIMF_GHOST;
    return anim;
}

void renderbatchedmodel(model *m, batchedmodel &b)
{
    modelattach *a = b.attached >= 0 ? &modelattached[b.attached] : NULL;
    int anim = passanim(b.anim, b.flags, b.transparent);
    m->render(anim, b.basetime, b.basetime2, b.pos, b.yaw, b.pitch, b.d, a, b.color, b.dir, b.transparent);
}

// the blob of one instance: at the ragdoll's centre when there is one
static void instanceblob(model *m, int flags, const vec &pos, dynent *d, float transparent)
{
    vec center, bbradius;
    float radius, rradius;
    vec at = pos;
    if(d && d->ragdoll && ragdollbounds(d, center, rradius)) at = center;
    if(d) radius = d->radius;
    else
    {
        m->boundbox(0, center, bbradius);
        radius = max(bbradius.x, bbradius.y);
    }
    renderblob(flags & MDL_BLOBSHADOW_DYN ? BLOB_DYNAMIC : BLOB_STATIC, at, radius, transparent);
}

static inline bool blobbed(int flags) { return (flags & (MDL_BLOBSHADOW | MDL_BLOBSHADOW_DYN)) != 0; }

static float instancedist(const batchedmodel &b)
{
    vec center;
    float radius;
    if(b.d && b.d->ragdoll && ragdollbounds(b.d, center, radius)) return camera1->pos.dist(center);
    return camera1->pos.dist(b.pos);
}

// farther first; equal distances keep no particular order
static bool sorttransparentmodels(const transparentmodel &x, const transparentmodel &y) { return x.dist > y.dist; }

// switches the open query to the record's one
static void switchquery(occludequery *&open, occludequery *next)
{
    if(next == open) return;
    if(open) endmodelqueryrange();
    if(next) beginmodelquery(next);
    open = next;
}

void endmodelbatches()
{
    static vector<transparentmodel> transparent;
    transparent.setsize(0);
    loopi(nummodelbatches)
    {
        modelbatch &b = *batches[i];
        if(b.batched.empty()) continue;
        if(blobbed(b.flags))
        {
            loopvj(b.batched)
            {
                batchedmodel &bm = b.batched[j];
                if(blobbed(bm.flags)) instanceblob(b.m, bm.flags, bm.pos, bm.d, bm.transparent);
            }
            flushblobs();
        }
        bool rendered = false;
        if(b.flags & MDL_GHOST)
        {
            loopvj(b.batched)
            {
                batchedmodel &bm = b.batched[j];
                if((bm.flags & MDL_GHOST) && !bm.query)
                {
                    if(!rendered) { b.m->startrender(); rendered = true; }
                    renderbatchedmodel(b.m, bm);
                }
            }
            if(rendered) { b.m->endrender(); rendered = false; }
        }
        occludequery *open = NULL;
        loopvj(b.batched)
        {
            batchedmodel &bm = b.batched[j];
            if(bm.flags & MDL_GHOST) continue;
            switchquery(open, bm.query);
            if(bm.transparent < 1 && (!bm.query || bm.query->owner == bm.d) && !shadowmapping)
            {
                transparentmodel &tm = transparent.add();
                tm.m = b.m;
                tm.batched = &bm;
                tm.dist = instancedist(bm);
                continue;
            }
            if(!rendered) { b.m->startrender(); rendered = true; }
            renderbatchedmodel(b.m, bm);
        }
        switchquery(open, NULL);
        if(rendered) b.m->endrender();
    }
    if(transparent.length())
    {
        transparent.sort(sorttransparentmodels);
        model *lastmodel = NULL;
        occludequery *open = NULL;
        loopv(transparent)
        {
            transparentmodel &tm = transparent[i];
            if(lastmodel != tm.m)
            {
                if(lastmodel) lastmodel->endrender();
                (lastmodel = tm.m)->startrender();
            }
            switchquery(open, tm.batched->query);
            renderbatchedmodel(tm.m, *tm.batched);
        }
        switchquery(open, NULL);
        if(lastmodel) lastmodel->endrender();
    }
    nummodelbatches = -1;
}

void startmodelquery(occludequery *query) { modelquery = query; }

void endmodelquery()
{
    if(!modelquery) return;
    int querybatches = 0;
    loopi(nummodelbatches)
    {
        modelbatch &b = *batches[i];
        if(b.batched.length() && b.batched.last().query == modelquery) querybatches++;
    }
    if(querybatches <= 1)
    {
        if(!querybatches) modelquery->fragments = 0;
        modelquery = NULL;
        return;
    }
    int minattached = modelattached.length();
    beginmodelquery(modelquery);
    loopi(nummodelbatches)
    {
        modelbatch &b = *batches[i];
        if(b.batched.empty() || b.batched.last().query != modelquery) continue;
        b.m->startrender();
        do
        {
            batchedmodel &bm = b.batched.pop();
            if(bm.attached >= 0) minattached = min(minattached, bm.attached);
            renderbatchedmodel(b.m, bm);
        }
        while(b.batched.length() && b.batched.last().query == modelquery);
        b.m->endrender();
    }
    endmodelqueryrange();
    modelquery = NULL;
    modelattached.setsize(minattached);
}

void rendermodel(entitylight *light, const char *mdl, int anim, const vec &o, float yaw, float pitch, int flags, dynent *d, modelattach *a, int basetime, int basetime2, float trans)
{
    if(shadowmapping && !blobbed(flags)) return;
    model *m = loadmodel(mdl);
    if(!m) return;
    bool blob = !shadowmap && !glaring && blobbed(flags) && showblobs;
    bool doquery = (flags & MDL_OCCLUSION_QUERY) && hasOQ && oqfrags && oqdynent;
    vec center(0, 0, 0);
    float radius = 0;
    if(flags & (MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_OCCLUSION_QUERY | MDL_BLOBSHADOW | MDL_BLOBSHADOW_DYN))
    {
        instancesphere(m, o, yaw, d, center, radius);
        if((flags & MDL_CULL_DISTANCE) && center.dist(camera1->pos) / radius > maxmodelradiusdistance) return;
        if(flags & MDL_CULL_VIEW)
        {
            if(reflecting || refracting > 0)
            {
                if(reflectz >= center.z + radius) return;
            }
            else if(refracting < 0)
            {
                if(fogging && reflectz - waterfog > center.z + radius) return;
                if(!blob && center.z - radius >= reflectz) return;
            }
            if((reflecting || refracting) && center.dist(camera1->pos) - radius > reflectdist) return;
            if(isfoggedsphere(radius, center)) return;
            if(shadowmapping && !isshadowmapcaster(center, radius)) return;
        }
        if(shadowmapping)
        {
            if(d)
            {
                if((flags & MDL_CULL_OCCLUDED) && d->occluded > 2) return;
                if(doquery && d->occluded > 0 && d->query && d->query->owner == d && checkquery(d->query)) return;
            }
            if(!addshadowmapcaster(center, radius, radius)) return;
        }
        else if((flags & MDL_CULL_OCCLUDED) && modeloccluded(center, radius))
        {
            if(!reflecting && !refracting && d)
            {
                d->occluded = 3;
                if(doquery) rendermodelquery(m, d, center, radius);
            }
            return;
        }
        else if(doquery && d && d->query && d->query->owner == d && checkquery(d->query))
        {
            if(!reflecting && !refracting)
            {
                if(d->occluded < 2) d->occluded++;
                rendermodelquery(m, d, center, radius);
            }
            return;
        }
    }

    if(flags & MDL_NO_DRAW) anim |= ANIMF_NORENDER;
    else if(showboundingbox && editmode && !shadowmapping && !reflecting && !refracting)
    {
        if(d && showboundingbox == 1)
        {
            render3dbox(d->pos, d->eyeheight, d->aboveeye, d->radius);
            renderellipse(d->pos, d->xradius, d->yradius, d->yaw);
        }
        else
        {
            vec bbcenter, bbradius;
            m->boundbox(0, bbcenter, bbradius);
            if(showboundingbox == 1)
            {
                if(m->collideradius) { bbcenter.x = bbcenter.y = 0; bbradius.x = bbradius.y = m->collideradius; }
                if(m->collideheight) { bbcenter.z = m->collideheight / 2; bbradius.z = m->collideheight / 2; }
            }
            rotatebb(bbcenter, bbradius, int(yaw));
            bbcenter.add(o);
            render3dbox(bbcenter, bbradius.z, bbradius.z, bbradius.x, bbradius.y);
        }
    }

    vec lightcolor(1, 1, 1), lightdir(0, 0, 1), lightpos = o;
    if(!shadowmapping)
    {
        vec rcenter;
        float rradius;
        if(d)
        {
            if(!reflecting && !refracting) d->occluded = 0;
            if(!light) light = &d->light;
            if((flags & MDL_LIGHT_WORLD) && light->millis != lastmillis)
            {
                if(d->ragdoll && ragdollbounds(d, rcenter, rradius)) lightpos = vec(rcenter).add(vec(0, 0, radius / 2));
                else if(d->type <= DYN_MOVABLE) lightpos.z += 0.75f * (d->eyeheight + d->aboveeye);
                lightreaching(lightpos, light->color, light->dir, (flags & MDL_LIGHT_FAST) != 0, NULL, 0.4f);
                dynlightreaching(lightpos, light->color, light->dir);
                game::lighteffects(d, light->color, light->dir);
                light->millis = lastmillis;
            }
        }
        else if(flags & MDL_LIGHT_WORLD)
        {
            if(!light)
            {
                lightreaching(lightpos, lightcolor, lightdir, (flags & MDL_LIGHT_FAST) != 0, NULL, 0.4f);
                dynlightreaching(lightpos, lightcolor, lightdir);
            }
            else if(light->millis != lastmillis)
            {
                lightreaching(lightpos, light->color, light->dir, (flags & MDL_LIGHT_FAST) != 0, NULL, 0.4f);
                dynlightreaching(lightpos, light->color, light->dir);
                light->millis = lastmillis;
            }
        }
        if(light)
        {
            lightcolor = light->color;
            lightdir = light->dir;
        }
        if(flags & MDL_LIGHT_DYNAMIC) dynlightreaching(lightpos, lightcolor, lightdir);
    }

    if(a) for(int i = 0; a[i].tag; i++) if(a[i].name) a[i].m = loadmodel(a[i].name);

    if(!d || reflecting || refracting || shadowmapping) doquery = false;

    if(nummodelbatches >= 0)
    {
        modelbatch &mb = addbatchedmodel(m);
        batchedmodel &b = mb.batched.add();
        b.pos = o;
        b.color = lightcolor;
        b.dir = lightdir;
        b.anim = anim;
        b.yaw = yaw;
        b.pitch = pitch;
        b.basetime = basetime;
        b.basetime2 = basetime2;
        b.transparent = trans;
        b.flags = flags & ~(MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED);
        if(!blob || reflecting || refracting > 0) b.flags &= ~(MDL_BLOBSHADOW | MDL_BLOBSHADOW_DYN);
        b.d = d;
        b.attached = -1;
        if(a)
        {
            b.attached = modelattached.length();
            for(int i = 0;; i++)
            {
                modelattached.add(a[i]);
                if(!a[i].tag) break;
            }
        }
        b.query = modelquery;
        if(doquery) b.query = d->query = newquery(d);
        mb.flags |= b.flags;
        return;
    }

    if(blob && !reflecting && refracting <= 0)
    {
        instanceblob(m, flags, o, d, trans);
        flushblobs();
        if((flags & MDL_CULL_VIEW) && refracting < 0 && center.z - radius >= reflectz) return;
    }
    m->startrender();
    anim = passanim(anim, flags, trans);
    if(doquery)
    {
        d->query = newquery(d);
        if(d->query) beginmodelquery(d->query);
    }
    m->render(anim, basetime, basetime2, o, yaw, pitch, d, a, lightcolor, lightdir, trans);
    if(doquery && d->query) endmodelqueryrange();
    m->endrender();
}

// ---- debug outlines ------------------------------------------------------------------

static void bindlines()
{
    if(lineshader) lineshader->set();
    glDisable(GL_TEXTURE_2D);
}

static void unbindlines()
{
    glEnable(GL_TEXTURE_2D);
    if(defaultshader) defaultshader->set();
}

void render2dbox(vec &o, float x, float y, float z)
{
    glBegin(GL_LINE_LOOP);
    glVertex3f(o.x, o.y, o.z);
    glVertex3f(o.x, o.y, o.z + z);
    glVertex3f(o.x + x, o.y + y, o.z + z);
    glVertex3f(o.x + x, o.y + y, o.z);
    glEnd();
}

void render3dbox(vec &o, float tofloor, float toceil, float xradius, float yradius)
{
    if(yradius <= 0) yradius = xradius;
    vec c = o;
    c.sub(vec(xradius, yradius, tofloor));
    float xsz = xradius * 2, ysz = yradius * 2;
    float h = tofloor + toceil;
    bindlines();
    glColor3f(1, 1, 1);
    render2dbox(c, xsz, 0, h);
    render2dbox(c, 0, ysz, h);
    c.add(vec(xsz, ysz, 0));
    render2dbox(c, -xsz, 0, h);
    render2dbox(c, 0, -ysz, h);
    xtraverts += 16;
    unbindlines();
}

void renderellipse(vec &o, float xradius, float yradius, float yaw)
{
    bindlines();
    glColor3f(0.5f, 0.5f, 0.5f);
    glBegin(GL_LINE_LOOP);
    loopi(16)
    {
        vec p(xradius * cosf(2 * M_PI * i / 16.0f), yradius * sinf(2 * M_PI * i / 16.0f), 0);
        p.rotate_around_z((yaw + 90) * RAD);
        p.add(o);
        glVertex3fv(&p.x);
    }
    glEnd();
    unbindlines();
}

// ---- players and monsters -------------------------------------------------------------

void renderclient(dynent *d, const char *mdlname, modelattach *attachments, int hold, int attack, int attackdelay, int lastaction, int lastpain, float fade, bool ragdoll)
{
    const int idle = ANIM_IDLE | ANIMF_LOOP, secondary = ANIMF_SECONDARY_SHIFT;
    float yaw = testanims && d == player ? 0 : d->yaw + 90,
          pitch = testpitch && d == player ? testpitch : d->pitch;
    vec o = d->feetpos();
    int anim = 0, basetime = 0;
    if(animoverride) anim = (animoverride < 0 ? ANIMF_ALL : animoverride) | ANIMF_LOOP;
    else if(d->state == ES_DEAD)
    {
        basetime = lastpain;
        if(ragdoll)
        {
            anim = ANIMF_RAGDOLL | ANIM_DYING;
            if(d->ragdoll)
            {
                if(ragdollmillis(d) < lastpain) cleanragdoll(d);
                else anim = ANIM_DYING | (idle << secondary);
            }
        }
        else
        {
            anim = lastmillis - lastpain <= 1000 ? ANIM_DYING : ANIM_DEAD | ANIMF_LOOP;
            pitch *= max(1 - (lastmillis - lastpain) / 500.0f, 0.0f);
        }
    }
    else if(d->state == ES_EDITING || d->state == ES_SPECTATOR) anim = ANIM_EDIT | ANIMF_LOOP;
    else if(d->state == ES_LAGGED) anim = ANIM_LAG | ANIMF_LOOP;
    else
    {
        int held = hold ? hold : idle;
        if(lastmillis - lastpain < 300) { anim = ANIM_PAIN; basetime = lastpain; }
        else if(lastpain >= lastaction) anim = held;
        else if(attack < 0) { anim = -attack; basetime = lastaction; }
        else if(d->type == DYN_MONSTER || lastmillis - lastaction >= attackdelay) anim = held;
        else { anim = attack; basetime = lastaction; }

        int legs = 0;
        bool allowed = game::allowmove(d);
        if(d->inwater && d->physstate <= MS_FALL)
            legs = ((allowed && (d->move || d->strafe)) || d->vel.z + d->falling.z > 0 ? ANIM_SWIM : ANIM_SINK) | ANIMF_LOOP;
        else if(d->timeinair > 100) legs = ANIM_JUMP | ANIMF_END;
        else if(allowed)
        {
            if(d->move > 0) legs = ANIM_FORWARD | ANIMF_LOOP;
            else if(d->strafe) legs = (d->strafe > 0 ? ANIM_LEFT : ANIM_RIGHT) | ANIMF_LOOP;
            else if(d->move < 0) legs = ANIM_BACKWARD | ANIMF_LOOP;
        }
        if(legs)
        {
            anim |= legs << secondary;
            if((anim & ANIMF_INDEX_MASK) == ANIM_IDLE) anim >>= secondary;
        }
    }
    if(d->ragdoll)
    {
        if(ragdoll && anim == ANIM_DYING) anim = ANIM_DYING | (idle << secondary);
        else cleanragdoll(d);
    }
    if(!((anim >> secondary) & ANIMF_INDEX_MASK)) anim |= idle << secondary;
    bool local = d == player || (anim & ANIMF_RAGDOLL);
    int flags;
    if(d->type == DYN_PLAYER) flags = local ? MDL_LIGHT_WORLD | MDL_FULLBRIGHT_FLOOR :
                                             MDL_CULL_VIEW | MDL_CULL_OCCLUDED | MDL_OCCLUSION_QUERY | MDL_LIGHT_WORLD | MDL_FULLBRIGHT_FLOOR;
    else flags = local ? MDL_LIGHT_WORLD | MDL_CULL_DISTANCE :
                         MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_OCCLUSION_QUERY | MDL_LIGHT_WORLD;
    if(d->state == ES_LAGGED) fade = min(fade, 0.3f);
    else flags |= MDL_BLOBSHADOW_DYN;
    rendermodel(NULL, mdlname, anim, o, yaw, pitch, flags, d, attachments, basetime, 0, fade);
}
// ---- configuration commands --------------------------------------------------------

#define checkmdl if(!loadingmodel) { conoutf(CONMSG_ERROR, "not loading a model"); return; }

ICOMMAND(mdlcullface, "i", (int *cullface), checkmdl; loadingmodel->setcullface(*cullface != 0));
ICOMMAND(mdlcollide, "i", (int *collide), checkmdl; loadingmodel->collide = *collide != 0);
ICOMMAND(mdlellipsecollide, "i", (int *collide), checkmdl; loadingmodel->ellipsecollide = *collide != 0);
ICOMMAND(mdlspec, "i", (int *percent), checkmdl; loadingmodel->setspec(::percent(*percent, 1.0f)));
ICOMMAND(mdlambient, "i", (int *percent), checkmdl; loadingmodel->setambient(::percent(*percent, 0.3f)));
ICOMMAND(mdlalphatest, "f", (float *cutoff), checkmdl; loadingmodel->setalphatest(clamp(*cutoff, 0.0f, 1.0f)));
ICOMMAND(mdlalphablend, "i", (int *blend), checkmdl; loadingmodel->setalphablend(*blend != 0));
ICOMMAND(mdlalphadepth, "i", (int *depth), checkmdl; loadingmodel->alphadepth = *depth != 0);
ICOMMAND(mdldepthoffset, "i", (int *offset), checkmdl; loadingmodel->depthoffset = *offset != 0);
ICOMMAND(mdlglow, "i", (int *percent), checkmdl; loadingmodel->setglow(::percent(*percent, 3.0f)));
ICOMMAND(mdlglare, "ff", (float *specglare, float *glowglare), checkmdl; loadingmodel->setglare(*specglare, *glowglare));
ICOMMAND(mdlenvmap, "ffs", (float *envmapmax, float *envmapmin, char *envmap),
    checkmdl; loadingmodel->setenvmap(*envmapmin, *envmapmax, envmap[0] ? cubemapload(envmap, true, true, false) : NULL));
ICOMMAND(mdlfullbright, "f", (float *fullbright), checkmdl; loadingmodel->setfullbright(*fullbright));
ICOMMAND(mdlshader, "s", (char *shader), checkmdl; loadingmodel->setshader(lookupshaderbyname(shader)));
ICOMMAND(mdlspin, "ff", (float *yaw, float *pitch), checkmdl; loadingmodel->spinyaw = *yaw; loadingmodel->spinpitch = *pitch);
ICOMMAND(mdlscale, "i", (int *percent), checkmdl; loadingmodel->scale = ::percent(*percent, 0.3f));
ICOMMAND(mdltrans, "fff", (float *x, float *y, float *z), checkmdl; loadingmodel->translate = vec(*x, *y, *z));
ICOMMAND(mdlyaw, "f", (float *angle), checkmdl; loadingmodel->offsetyaw = *angle);
ICOMMAND(mdlpitch, "f", (float *angle), checkmdl; loadingmodel->offsetpitch = *angle);
ICOMMAND(mdlshadow, "i", (int *shadow), checkmdl; loadingmodel->shadow = *shadow != 0);
ICOMMAND(mdlbb, "fff", (float *rad, float *h, float *eyeheight),
    checkmdl; loadingmodel->collideradius = *rad; loadingmodel->collideheight = *h; loadingmodel->eyeheight = *eyeheight);
ICOMMAND(mdlextendbb, "fff", (float *x, float *y, float *z), checkmdl; loadingmodel->bbextend = vec(*x, *y, *z));
ICOMMAND(mdlname, "", (), checkmdl; result(loadingmodel->name()));

static void addmapmodel(const char *name)
{
    mapmodelinfo &mmi = mapmodels.add();
    copystring(mmi.name, name);
    mmi.m = NULL;
}
ICOMMAND(mmodel, "s", (char *name), addmapmodel(name));
ICOMMAND(mapmodel, "iiiss", (int *rad, int *h, int *zoff, char *name, char *snap), (void)rad; (void)h; (void)zoff; (void)snap; addmapmodel(name));
ICOMMAND(mapmodelreset, "i", (int *n),
    if(!overrideidents && !game::allowedittoggle()) return;
    mapmodels.shrink(clamp(*n, 0, mapmodels.length())));
ICOMMAND(mapmodelname, "i", (int *index), result(mapmodels.inrange(*index) ? mapmodels[*index].name : ""));
ICOMMAND(nummapmodels, "", (), intret(mapmodels.length()));

static void clearmodel(char *name)
{
    model **found = mdllookup.access(name);
    if(!found) { conoutf("model %s is not loaded", name); return; }
    model *m = *found;
    loopv(mapmodels) if(mapmodels[i].m == m) mapmodels[i].m = NULL;
    mdllookup.remove(name);
    m->cleanup();
    delete m;
    conoutf("cleared model %s", name);
}
COMMAND(clearmodel, "s");

template<> void meshcommands<md5>::tangents(animmodel::mesh &m) { ((skelmodel::skelmesh &)m).calctangents(); }
template<> void meshcommands<smd>::tangents(animmodel::mesh &m) { ((skelmodel::skelmesh &)m).calctangents(); }
template<> void meshcommands<iqm>::tangents(animmodel::mesh &m) { ((skelmodel::skelmesh &)m).calctangents(); }
template<> md5 *&meshcommands<md5>::loading() { return loadingmd5; }
template<> char *meshcommands<md5>::dir() { return md5dir; }
template<> const char *meshcommands<md5>::format() { return "md5"; }
template<> smd *&meshcommands<smd>::loading() { return loadingsmd; }
template<> char *meshcommands<smd>::dir() { return smddir; }
template<> const char *meshcommands<smd>::format() { return "smd"; }
template<> iqm *&meshcommands<iqm>::loading() { return loadingiqm; }
template<> char *meshcommands<iqm>::dir() { return iqmdir; }
template<> const char *meshcommands<iqm>::format() { return "iqm"; }

static bool md5commands = MESHCOMMANDS(md5), smdcommands = MESHCOMMANDS(smd), iqmcommands = MESHCOMMANDS(iqm);

// ---- skeletal commands -------------------------------------------------------------

// the skeleton of a part's meshgroup, or null
static skelmodel::skeleton *partskeleton(animmodel::part *p) { return p && p->meshes ? ((skelmodel::skelmeshgroup *)p->meshes)->skel : NULL; }

// The commands md5, smd and iqm share beyond the skin verbs; the anim verb
// is each format's own, since each reads its animation files differently.
template<class M> struct skelcommands
{
    static M *&loading() { return meshcommands<M>::loading(); }
    static char *dir() { return meshcommands<M>::dir(); }
    static const char *format() { return meshcommands<M>::format(); }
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
        if(!bone[0]) { setpitch(p, *scale, *offset, *min, *max); return; }
        skelmodel::skeleton *skel = partskeleton(p);
        int b = skel ? skel->findbone(bone) : -1;
        if(b < 0) { conoutf(CONMSG_ERROR, "could not find bone %s to pitch", bone); return; }
        skelmodel::skelbone &sb = skel->bones[b];
        sb.pitchscale = *scale;
        sb.pitchoffset = *offset;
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
        while(adj.length() <= b) { md5adjustment &a = adj.add(); a.yaw = a.pitch = a.roll = 0; a.translate = vec(0, 0, 0); }
        md5adjustment &a = adj[b];
        a.yaw = *yaw;
        a.pitch = *pitch;
        a.roll = *roll;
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
            if(sa->range <= 0 || llong(sa->frame) + sa->range > p->meshes->totalframes())
            {
                conoutf(CONMSG_ERROR, "invalid frame %d, range %d in model %s", sa->frame, sa->range, loading()->name());
                continue;
            }
            p->addanim(p->numanimparts - 1, anims[i], sa->frame, sa->range, speed, priority);
        }
    }
};

template<> vector<md5adjustment> &skelcommands<md5>::adjustments() { return md5adjustments; }
template<> vector<md5adjustment> &skelcommands<smd>::adjustments() { return smdadjustments; }
template<> skelmodel::skelanimspec *skelcommands<md5>::readanim(animmodel::meshgroup *g, const char *filename) { return ((md5::md5meshgroup *)g)->loadmd5anim(filename); }
template<> skelmodel::skelanimspec *skelcommands<smd>::readanim(animmodel::meshgroup *g, const char *filename) { return ((smd::smdmeshgroup *)g)->loadanim(filename); }
template<> const char *skelcommands<md5>::animkind() { return "md5anim"; }
template<> const char *skelcommands<smd>::animkind() { return "smd"; }
template<> vector<md5adjustment> &skelcommands<iqm>::adjustments() { return iqmadjustments; }
template<> const char *skelcommands<iqm>::animkind() { return "iqm anim"; }
// a key names one animation of a file as the file, a colon and the name; the file is read once
template<> skelmodel::skelanimspec *skelcommands<iqm>::readanim(animmodel::meshgroup *g, const char *key)
{
    iqm::iqmmeshgroup *ig = (iqm::iqmmeshgroup *)g;
    skelmodel::skelanimspec *sa = ig->skel->findskelanim(key, ':');
    if(sa) return sa;
    fixedstring file;
    copystring(file, key);
    if(char *colon = strchr(file, ':')) *colon = '\0';
    if(!ig->loadiqm(file, false, true)) return NULL;
    return ig->skel->findskelanim(key, ':');
}

#define SKELCOMMAND(fmt, verb, fun, args) int(addcommand(#fmt #verb, (identfun)skelcommands<fmt>::fun, args))
#define SKELCOMMANDS(fmt) \
    SKELCOMMAND(fmt, dir, setdir, "s") | SKELCOMMAND(fmt, pitch, pitch, "sffff") | SKELCOMMAND(fmt, link, link, "iisfff") | \
    SKELCOMMAND(fmt, tag, tag, "ss") | SKELCOMMAND(fmt, adjust, adjust, "sffffff") | SKELCOMMAND(fmt, animpart, animpart, "s") | \
    SKELCOMMAND(fmt, anim, anim, "ssfi")
static bool md5skelcommands = SKELCOMMANDS(md5), smdskelcommands = SKELCOMMANDS(smd), iqmskelcommands = SKELCOMMANDS(iqm);
ICOMMAND(md5load, "ssf", (char *file, char *skel, float *smooth), skelcommands<md5>::load(file, skel, *smooth, true));

ICOMMAND(smdload, "ss", (char *file, char *skel), skelcommands<smd>::load(file, skel, 0, false));
ICOMMAND(iqmload, "ss", (char *file, char *skel), skelcommands<iqm>::load(file, skel, 0, false));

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
    if(m->parts.empty()) return NULL;
    skelmodel::skeleton *s = partskeleton(m->parts.last());
    if(!s) return NULL;
    if(!s->ragdoll) s->ragdoll = new ragdollskel;
    return s->ragdoll->loaded ? NULL : s->ragdoll;
}

// a joint's vertex: decimal, 0x hexadecimal or 0 octal; empty is none
static int rdjointvert(const char *s) { return *s ? int(strtol(s, NULL, 0)) : -1; }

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
ICOMMAND(rdtri, "iii", (int *v1, int *v2, int *v3),
{
    ragdollskel *r = loadingragdoll();
    if(!r) return;
    ragdollskel::tri &t = r->tris.add();
    t.vert[0] = *v1;
    t.vert[1] = *v2;
    t.vert[2] = *v3;
});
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
