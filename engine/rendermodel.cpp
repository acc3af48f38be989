// Models: the registry and map-model slots, drawing with batches and
// occlusion queries, the debug outlines and the generic configuration
// commands; each model family's code stands in its own header.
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

// Turns on per-dynent occlusion queries in rendermodel, which also needs hasOQ and oqfrags to be
// set.
VARP(oqdynent, 0, 1, 1);
VARP(animationinterpolationtime, 0, 150, 1000);
// Changing this or any of the next three switches runs preloadmodelshaders, so models that are
// already loaded get their shaders prepared for the new setting.
VARFP(lightmodels, 0, 1, 1, preloadmodelshaders());
VARFP(envmapmodels, 0, 1, 1, preloadmodelshaders());
VARFP(glowmodels, 0, 1, 1, preloadmodelshaders());
VARFP(bumpmodels, 0, 1, 1, preloadmodelshaders());
VARP(fullbrightmodels, 0, 0, 200);
VARP(gpuskel, 0, 1, 1);
VARP(matskel, 0, 1, 1);
// 1 outlines the collision shape (for a dynent also its ellipse), 2 the frame-0 box the model
// reports. Drawn only in edit mode and only in the main view.
VAR(showboundingbox, 0, 0, 2);
// A limit in model radii, not world units: at 200 a model of radius 5 is dropped beyond 1000 units
// and one of radius 1 beyond 200.
VARP(maxmodelradiusdistance, 10, 200, 1000);
// 0 leaves animations alone, a positive value forces that animation index, and -1 makes
// renderclient pass ANIMF_ALL.
VAR(animoverride, -1, 0, NUMANIMS - 1);
VAR(testanims, 0, 0, 1);
VAR(testpitch, -90, 0, 90);

// The position of a name is its animation number: findanims returns these indices and renderclient
// uses them through the ANIM_ constants, so the order must follow that enumeration. A name too few
// would leave a null entry, which matchanim would dereference.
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

// The model owns its bih; it is freed here, together with the model.
model::~model() { DELETEP(bih); }

// ---- animation names -------------------------------------------------------

bool matchanim(const char *name, const char *pattern)
{
    // Each round tries one alternative of a pattern such as "pain|jump" against the whole name,
    // starting again at the name's first character.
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
                // A star needs at least one character and stops at white space: "hold *" matches
                // "hold 3", but "*" alone matches "dead" and not "hold 3". It takes the rest of
                // the word with no backtracking, so a letter straight after a star can't match.
                if(!*s || isspace((uchar)*s)) break;
                do s++; while(*s && !isspace((uchar)*s));
            }
            else if(c != *s) break;
            else s++;
        }
        // The match counts only if the name and the alternative end together; "gun" doesn't match
        // "gun idle".
        if(!*s && (!c || c == '|')) return true;
        // Searches from the character that failed, so when the alternative ended first the '|'
        // found is the current one. The loop's increment then steps over it. At the end of the
        // pattern nothing is found and the result is false.
        pattern = strchr(pattern, '|');
        if(!pattern) break;
    }
    return false;
}

// Appends to anims without clearing it, in ascending index order; a pattern that matches nothing
// leaves it unchanged.
void findanims(const char *pattern, vector<int> &anims)
{
    loopi(NUMANIMS) if(matchanim(animnames[i], pattern)) anims.add(i);
}

// ---- registry ------------------------------------------------------------------

hashtable<const char *, model *> mdllookup(1 << 10);
// Map-model slots, addressed by index from map entities. The pointer in a slot is a cache of what
// mdllookup holds; it is null until the first loadmodel for that slot.
vector<mapmodelinfo> mapmodels;
// Names waiting for flushpreloadedmodels; each is a copy made by newstring and owned by this list.
static vector<char *> preloadmodels;
// The model whose load() is running, null at other times. The mdl commands below write their
// settings to it.
model *loadingmodel = NULL;

// One constructor wrapper per family lets loadmodel try the families in a plain loop.
typedef model *(*modeltype)(const char *name);
template<class M> static model *newmodel(const char *name) { return new M(name); }
// tried in this order
static const modeltype modeltypes[] = { newmodel<md2>, newmodel<md3>, newmodel<md5>, newmodel<obj>, newmodel<smd>, newmodel<iqm> };

// Finds a model by name, or by slot i when name is null, and loads it on first use. The order is
// slot cache, name table, then each family's load(). Returns null for a bad slot or when no family
// can load the name; a failure isn't remembered, so the next call tries every family again.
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
        // From this lightmapping level on, only models already in the table are handed out;
        // nothing new is loaded.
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
            // Must be set before load(), because the mdl commands run during loading refuse to
            // work without it. Settings made on a candidate that then fails are lost with it.
            loadingmodel = m;
            if(m->load()) break;
            // Leaves m null, which is how the test after the loop knows that all families failed.
            DELETEP(m);
        }
        loadingmodel = NULL;
        if(!m) return NULL;
        // The key is the model's own name string, not the caller's. The caller's may not live
        // long: flushpreloadedmodels frees its names right after loading.
        mdllookup.access(m->name(), m);
    }
    // Fills the slot cache also when the name was given together with a valid index. An index of
    // -1, as flushpreloadedmodels passes, touches no slot.
    if(mapmodels.inrange(i) && !mapmodels[i].m) mapmodels[i].m = m;
    return m;
}

// Only queues the name. A name queued twice does no harm, since the second loadmodel finds the
// first one's result in the table.
void preloadmodel(const char *name)
{
    if(!name || !name[0] || mdllookup.access(name)) return;
    preloadmodels.add(newstring(name));
}

void flushpreloadedmodels()
{
    loopv(preloadmodels)
    {
        // Progress as a fraction: with 4 names it goes 0.25, 0.5, 0.75, 1. It is reset to 0 after
        // the loop.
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
        // attr2 is the slot index. Many entities share one model, so each index is collected once;
        // negative ones are ignored.
        if(e.type == ET_MAPMODEL && e.attr2 >= 0 && used.find(int(e.attr2)) < 0) used.add(e.attr2);
    }
    loopv(used)
    {
        loadprogress = float(i + 1) / used.length();
        int mmindex = used[i];
        if(!mapmodels.inrange(mmindex))
        {
            if(msg) conoutf(CONMSG_WARN, "could not find map model: %d", mmindex);
            // A missing slot or a model that won't load is skipped, with a warning if msg is set,
            // and the remaining models still load.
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
    // During initialisation the variables' callbacks also arrive here, and then do nothing.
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

// The result points into the mapmodels vector, so it shouldn't be kept while slots are added:
// growing the vector can move them.
mapmodelinfo *getmminfo(int i) { return mapmodels.inrange(i) ? &mapmodels[i] : NULL; }
const char *mapmodelname(int i) { return mapmodels.inrange(i) ? mapmodels[i].name : NULL; }

// Sets a dynent's collision size and eye position from the model's frame-0 box, with the mdlbb
// values taking precedence where they are nonzero. If the model can't be loaded, d stays as it
// was.
void setbbfrommodel(dynent *d, const char *mdl)
{
    model *m = loadmodel(mdl);
    if(!m) return;
    vec center, radius;
    m->boundbox(0, center, radius);
    if(m->collideradius)
    {
        // A configured radius gives a square footprint centred on the origin, so the box's
        // sideways offset is dropped.
        center.x = center.y = 0;
        radius.x = radius.y = m->collideradius;
    }
    if(m->collideheight)
    {
        // Makes the box stand on the origin: a height of 16 gives centre 8 and half-height 8, so
        // it spans 0 to 16.
        center.z = radius.z = m->collideheight / 2;
    }
    if(d->type == DYN_MOVABLE && !m->ellipsecollide) d->collidetype = CSHAPE_ORIENTED;
    // Collision is centred on the dynent, so an off-centre box is widened until it covers both
    // sides: half-width 5 at offset 2 gives 7.
    d->xradius = radius.x + fabsf(center.x);
    d->yradius = radius.y + fabsf(center.y);
    // An oriented box can turn, so its bounding radius is the diagonal: 3 by 4 gives 5. Other
    // shapes take the larger side, here 4.
    d->radius = d->collidetype == CSHAPE_ORIENTED ? sqrtf(d->xradius * d->xradius + d->yradius * d->yradius) : max(d->xradius, d->yradius);
    // The model's eyeheight is a fraction of the box height. For a box from 0 to 16 and 0.75, the
    // eyes are at 12 and aboveeye gets the other 4.
    d->eyeheight = (center.z - radius.z) + radius.z * 2 * m->eyeheight;
    d->aboveeye = radius.z * 2 * (1.0f - m->eyeheight);
}

// Raises o from the model's origin to the top of its frame-0 box; o is unchanged if the model
// can't be loaded.
void abovemodel(vec &o, const char *mdl)
{
    model *m = loadmodel(mdl);
    if(!m) return;
    vec center, radius;
    m->boundbox(0, center, radius);
    o.z += center.z + radius.z;
}

// Looks for the skin in dir, then altdir, with jpg before png in each. Both results start as
// notexture, so the caller never gets an unset pointer.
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
    // Masks go with a skin, so without one they aren't searched for.
    if(!found) return;
    // The search starts again at dir, so a skin from altdir can be combined with masks from dir.
    loop(d, 2) loopi(2)
    {
        formatfixedstring(name)("<stub>packages/models/%s/%s", dirs[d], maskfiles[i]);
        // Skips the six characters of the "<stub>" prefix, so that only the file path behind it is
        // normalised.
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
    // Half the box's diagonal, so turning the model doesn't change it: half-sizes 2, 3 and 6 give
    // 7.
    radius = bbradius.magnitude();
    vec rcenter;
    float rradius;
    if(d && d->ragdoll && ragdollbounds(d, rcenter, rradius))
    {
        // The ragdoll's bounds are already in world space, so the yaw and origin steps below are
        // skipped. The larger radius is kept.
        center = rcenter;
        radius = max(radius, rradius);
    }
    else
    {
        center.rotate_around_z(-yaw * RAD);
        center.add(o);
    }
}

// Gives the low corner and the full edge lengths, not half-sizes: radius 2 around 10.5 gives
// corner 8 and edge 5.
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

// GL allows one open query per target, so every begin must be followed by endmodelqueryrange
// before the next begin.
static void beginmodelquery(occludequery *q) { glBeginQuery_(GL_SAMPLES_PASSED_ARB, q->id); }
static void endmodelqueryrange()
{
    glEndQuery_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
}

// Draws the model's bounding box invisibly to ask whether the model would be seen. Used when the
// model itself isn't drawn, so that a later frame can notice that it has come into view.
void rendermodelquery(model *m, dynent *d, const vec &center, float radius)
{
    (void)m;
    // With the camera in or right at the box, its front faces are behind or clipped by the near
    // plane and the count would mean nothing. A null query makes the next frame treat the model as
    // not hidden by a query.
    if(fabs(camera1->pos.x - center.x) < radius + 1 && fabs(camera1->pos.y - center.y) < radius + 1 && fabs(camera1->pos.z - center.z) < radius + 1)
    {
        d->query = NULL;
        return;
    }
    d->query = newquery(d);
    // newquery can come back empty; then there is no result to wait for and the model isn't
    // skipped on that account.
    if(!d->query) return;
    if(nocolorshader) (renderpath != RENDERPATH_FIXEDFUNCTION && nocolorshader->detail ? nocolorshader->detail : nocolorshader)->set();
    // Colour and depth writes are off, so the box is tested against the depth buffer but leaves no
    // trace in the frame.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    beginmodelquery(d->query);
    ivec bo, br;
    boxofsphere(center, radius, bo, br);
    drawbb(bo, br, camera1->pos);
    endmodelqueryrange();
    // Alpha writes stay off while fading is on, so the mask isn't simply set back to all true.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, fading ? GL_FALSE : GL_TRUE);
    glDepthMask(GL_TRUE);
}

// A pool reused from frame to frame: only the first nummodelbatches entries are in use, and those
// behind them wait for addbatchedmodel.
vector<modelbatch *> batches;
// -1 means that no batches are being collected, and rendermodel then draws at once. 0 or more
// means it queues.
int nummodelbatches = -1;
// Attachment lists of all queued models, one after the other, each closed by an entry with a null
// tag. Records refer to them by index because the vector may move as it grows.
vector<modelattach> modelattached;
// The query shared by the models queued between startmodelquery and endmodelquery, otherwise null.
occludequery *modelquery = NULL;

void startmodelbatches()
{
    nummodelbatches = 0;
    modelattached.setsize(0);
}

modelbatch &addbatchedmodel(model *m)
{
    modelbatch *b = NULL;
    // m->batch may be left over from an earlier frame, so it counts only if it lies in the range
    // in use and that batch really belongs to m.
    if(m->batch >= 0 && m->batch < nummodelbatches && batches[m->batch]->m == m) b = batches[m->batch];
    else
    {
        if(nummodelbatches < batches.length())
        {
            b = batches[nummodelbatches];
            // Empties the records of the frame before, which stay in the pooled batch until it is
            // taken again.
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
        // In the shadow pass, transparency becomes the strength of the shadow. The full-bright and
        // ghost flags aren't applied.
        if(renderpath != RENDERPATH_FIXEDFUNCTION) setenvparamf("shadowintensity", PARAMKIND_VERTEX, 1, transparent);
        return anim | ANIMF_NOSKIN;
    }
    if(flags & MDL_FULLBRIGHT_FLOOR) anim |= ANIMF_FULLBRIGHT;
    if(flags & MDL_GHOST) anim |= ANIMF_GHOST;
    return anim;
}

void renderbatchedmodel(model *m, batchedmodel &b)
{
    // This pointer into modelattached holds only for this draw; the list mustn't grow while it is
    // in use.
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
    // A dynent brings its own collision radius; a plain model uses the wider half-side of its
    // frame-0 box.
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
    // Consecutive records with the same query share one begin and end, so their samples add up in
    // one count. Passing null just closes the open query.
    if(next == open) return;
    if(open) endmodelqueryrange();
    if(next) beginmodelquery(next);
    open = next;
}

// Draws everything queued since startmodelbatches. Each batch gives its blobs, then ghosts without
// a query, then solid instances; transparent ones from all batches are held back and drawn last.
// Afterwards rendermodel is back to drawing at once.
void endmodelbatches()
{
    // Static to keep its storage between frames; it is emptied on each call.
    static vector<transparentmodel> transparent;
    transparent.setsize(0);
    loopi(nummodelbatches)
    {
        modelbatch &b = *batches[i];
        if(b.batched.empty()) continue;
        // The batch flags are the union of its records' flags, so this test can skip the whole
        // loop, but each record still has to be checked.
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
                    // startrender is put off until something is drawn, so a batch with nothing for
                    // this pass costs no state changes and endrender is called only after a
                    // matching start.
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
            // Holds back transparent instances for sorting. One that carries a query shared with
            // other objects is drawn here instead, because its samples must fall inside that
            // query's single range.
            if(bm.transparent < 1 && (!bm.query || bm.query->owner == bm.d) && !shadowmapping)
            {
                transparentmodel &tm = transparent.add();
                tm.m = b.m;
                // Points into the batch's records, which is valid because nothing is queued before
                // the transparent pass below has run.
                tm.batched = &bm;
                tm.dist = instancedist(bm);
                continue;
            }
            if(!rendered) { b.m->startrender(); rendered = true; }
            renderbatchedmodel(b.m, bm);
        }
        // The query must be closed before the next batch opens its own.
        switchquery(open, NULL);
        if(rendered) b.m->endrender();
    }
    if(transparent.length())
    {
        // Blending needs far surfaces first. The order goes across models, so the loop below may
        // start and end the same model several times.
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

// Queries don't nest: a second call before endmodelquery would replace the first query.
void startmodelquery(occludequery *query) { modelquery = query; }

void endmodelquery()
{
    if(!modelquery) return;
    // Counts batches whose newest record carries the query; the group's records are expected at
    // the end of their batches.
    int querybatches = 0;
    loopi(nummodelbatches)
    {
        modelbatch &b = *batches[i];
        if(b.batched.length() && b.batched.last().query == modelquery) querybatches++;
    }
    // With one batch the records can stay queued, as endmodelbatches draws them in one query
    // range. With none, nothing was drawn for the query, so its count is set to 0 directly.
    if(querybatches <= 1)
    {
        if(!querybatches) modelquery->fragments = 0;
        modelquery = NULL;
        return;
    }
    int minattached = modelattached.length();
    // Records spread over several batches would make endmodelbatches begin the query again, and GL
    // discards the earlier count on each begin. So they are drawn now, within one range, and taken
    // out of their batches.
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
    // Gives back the attachment entries of the drawn records: if their lists began at 12 and 15,
    // the vector is cut to 12.
    modelattached.setsize(minattached);
}

void rendermodel(entitylight *light, const char *mdl, int anim, const vec &o, float yaw, float pitch, int flags, dynent *d, modelattach *a, int basetime, int basetime2, float trans)
{
    // In the shadow pass only models that ask for a blob shadow cast one.
    if(shadowmapping && !blobbed(flags)) return;
    model *m = loadmodel(mdl);
    if(!m) return;
    bool blob = !shadowmap && !glaring && blobbed(flags) && showblobs;
    bool doquery = (flags & MDL_OCCLUSION_QUERY) && hasOQ && oqfrags && oqdynent;
    vec center(0, 0, 0);
    float radius = 0;
    // The sphere is worked out only if a flag needs it; otherwise the centre and radius stay zero.
    if(flags & (MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_OCCLUSION_QUERY | MDL_BLOBSHADOW | MDL_BLOBSHADOW_DYN))
    {
        instancesphere(m, o, yaw, d, center, radius);
        // Measures distance in model radii, so large models remain visible from farther away.
        if((flags & MDL_CULL_DISTANCE) && center.dist(camera1->pos) / radius > maxmodelradiusdistance) return;
        if(flags & MDL_CULL_VIEW)
        {
            if(reflecting || refracting > 0)
            {
                // A model wholly below the water plane can't appear in this view.
                if(reflectz >= center.z + radius) return;
            }
            else if(refracting < 0)
            {
                // Below the surface, anything wholly deeper than the fog reaches is hidden by it.
                if(fogging && reflectz - waterfog > center.z + radius) return;
                // A model wholly above the water isn't drawn in this view, but its blob may fall
                // below the surface, so it is kept when it has one.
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
                // d->occluded is left by the main view: 0 for drawn, 1 or 2 for hidden by its
                // query in successive frames, 3 for hidden by modeloccluded. The shadow pass
                // trusts 3 outright and lower values only if the query agrees.
                if((flags & MDL_CULL_OCCLUDED) && d->occluded > 2) return;
                if(doquery && d->occluded > 0 && d->query && d->query->owner == d && checkquery(d->query)) return;
            }
            if(!addshadowmapcaster(center, radius, radius)) return;
        }
        else if((flags & MDL_CULL_OCCLUDED) && modeloccluded(center, radius))
        {
            if(!reflecting && !refracting && d)
            {
                // Only the main view may change the dynent's visibility state, as water views look
                // from elsewhere.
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
                // The model is skipped this frame, so its box is drawn in its place to get a fresh
                // answer; without it the model could stay hidden.
                rendermodelquery(m, d, center, radius);
            }
            return;
        }
    }

    // The call still goes through to the model's render with ANIMF_NORENDER, so it isn't the same
    // as returning here.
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
            // Getting this far in the main view means the model wasn't culled, so the hidden count
            // starts again.
            if(!reflecting && !refracting) d->occluded = 0;
            if(!light) light = &d->light;
            // Light is computed once per lastmillis value and kept in the entitylight, so further
            // passes of the same frame reuse it.
            if((flags & MDL_LIGHT_WORLD) && light->millis != lastmillis)
            {
                // A ragdoll can lie far from the dynent's own position, so its light is sampled
                // near the body.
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
                // With neither a dynent nor a light record there is nowhere to keep the result, so
                // it is computed on each call.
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
        // Adds to the local copies, so the kept light doesn't gain the dynamic part again with
        // each pass.
        if(flags & MDL_LIGHT_DYNAMIC) dynlightreaching(lightpos, lightcolor, lightdir);
    }

    // The caller's array must end with a null tag. Its m fields are filled in here, and entries
    // without a name keep theirs.
    if(a) for(int i = 0; a[i].tag; i++) if(a[i].name) a[i].m = loadmodel(a[i].name);

    // Queries belong to a dynent and answer for the main view only; from here on other passes draw
    // without one.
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
        // Culling has been done above, so these flags have no more use.
        b.flags = flags & ~(MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED);
        if(!blob || reflecting || refracting > 0) b.flags &= ~(MDL_BLOBSHADOW | MDL_BLOBSHADOW_DYN);
        b.d = d;
        b.attached = -1;
        if(a)
        {
            b.attached = modelattached.length();
            for(int i = 0;; i++)
            {
                // The closing entry is copied too, since the drawing code finds the end of the
                // list by it.
                modelattached.add(a[i]);
                if(!a[i].tag) break;
            }
        }
        b.query = modelquery;
        // The dynent's own query replaces the shared one. If newquery gives none, the record is
        // drawn without a query.
        if(doquery) b.query = d->query = newquery(d);
        mb.flags |= b.flags;
        return;
    }

    if(blob && !reflecting && refracting <= 0)
    {
        instanceblob(m, flags, o, d, trans);
        flushblobs();
        // Completes the exception made for blobs in the culling above: the blob is drawn and the
        // model above the water isn't.
        if((flags & MDL_CULL_VIEW) && refracting < 0 && center.z - radius >= reflectz) return;
    }
    m->startrender();
    anim = passanim(anim, flags, trans);
    if(doquery)
    {
        d->query = newquery(d);
        // The query goes around the model itself, so a visible model costs no extra box.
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

// Outlines an upright rectangle that starts at o, runs along (x, y) and is z high. The caller sets
// up the line state.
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
    // Without a second radius the box is square.
    if(yradius <= 0) yradius = xradius;
    vec c = o;
    c.sub(vec(xradius, yradius, tofloor));
    float xsz = xradius * 2, ysz = yradius * 2;
    float h = tofloor + toceil;
    bindlines();
    glColor3f(1, 1, 1);
    render2dbox(c, xsz, 0, h);
    render2dbox(c, 0, ysz, h);
    // Moves to the opposite corner, from which negative lengths give the other two sides. The four
    // upright outlines include the top and bottom edges and make up the 16 vertices counted below.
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
        // The extra 90 degrees match the yaw that renderclient gives the model.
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
    // An animation word holds two animations: the main one in the low bits and a second, with its
    // own flags, shifted up by this amount.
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
                // the plain word keeps the body below; the idle secondary is added there
                if(ragdollmillis(d) < lastpain) cleanragdoll(d);
                else anim = ANIM_DYING;
            }
        }
        else
        {
            anim = lastmillis - lastpain <= 1000 ? ANIM_DYING : ANIM_DEAD | ANIMF_LOOP;
            // The view pitch levels out within half a second of death: after 250 ms half is left,
            // after 500 ms none.
            pitch *= max(1 - (lastmillis - lastpain) / 500.0f, 0.0f);
        }
    }
    else if(d->state == ES_EDITING || d->state == ES_SPECTATOR) anim = ANIM_EDIT | ANIMF_LOOP;
    else if(d->state == ES_LAGGED) anim = ANIM_LAG | ANIMF_LOOP;
    else
    {
        int held = hold ? hold : idle;
        // The first test that holds wins. Pain shows for 300 ms, and pain at or after the last
        // action also cancels the attack. A negative attack plays its positive number without
        // regard to attackdelay, which is why it is tested before the delay.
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
            // Forward beats strafing, and strafing beats backward: running back and left at once
            // shows the left step.
            if(d->move > 0) legs = ANIM_FORWARD | ANIMF_LOOP;
            else if(d->strafe) legs = (d->strafe > 0 ? ANIM_LEFT : ANIM_RIGHT) | ANIMF_LOOP;
            else if(d->move < 0) legs = ANIM_BACKWARD | ANIMF_LOOP;
        }
        if(legs)
        {
            // Legs go into the second half beside a hold, attack or pain. If the main part is only
            // idle, the shift back makes the movement the main animation, as with a player running
            // with nothing held.
            anim |= legs << secondary;
            if((anim & ANIMF_INDEX_MASK) == ANIM_IDLE) anim >>= secondary;
        }
    }
    if(d->ragdoll)
    {
        // The body is kept only while the word is plainly ANIM_DYING. Any other state, such as
        // being alive again or an animoverride, removes it.
        if(ragdoll && anim == ANIM_DYING) anim = ANIM_DYING | (idle << secondary);
        else cleanragdoll(d);
    }
    // Every word leaves here with a second animation, idle if nothing else was set.
    if(!((anim >> secondary) & ANIMF_INDEX_MASK)) anim |= idle << secondary;
    // The player's own model and one about to start a ragdoll get no culling flags for view or
    // occlusion, since a culled call returns before the model's render.
    bool local = d == player || (anim & ANIMF_RAGDOLL);
    int flags;
    if(d->type == DYN_PLAYER) flags = local ? MDL_LIGHT_WORLD | MDL_FULLBRIGHT_FLOOR :
                                             MDL_CULL_VIEW | MDL_CULL_OCCLUDED | MDL_OCCLUSION_QUERY | MDL_LIGHT_WORLD | MDL_FULLBRIGHT_FLOOR;
    else flags = local ? MDL_LIGHT_WORLD | MDL_CULL_DISTANCE :
                         MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_CULL_OCCLUDED | MDL_OCCLUSION_QUERY | MDL_LIGHT_WORLD;
    // A lagged client is at most 0.3 opaque and has no blob flag, which also keeps it out of the
    // shadow pass.
    if(d->state == ES_LAGGED) fade = min(fade, 0.3f);
    else flags |= MDL_BLOBSHADOW_DYN;
    rendermodel(NULL, mdlname, anim, o, yaw, pitch, flags, d, attachments, basetime, 0, fade);
}
// ---- configuration commands --------------------------------------------------------

#define checkmdl if(!loadingmodel) { conoutf(CONMSG_ERROR, "not loading a model"); return; }

// Outside a load, checkmdl prints an error and returns from the command, so loadingmodel is never
// used while null.
ICOMMAND(mdlcullface, "i", (int *cullface), checkmdl; loadingmodel->setcullface(*cullface != 0));
ICOMMAND(mdlcollide, "i", (int *collide), checkmdl; loadingmodel->collide = *collide != 0);
ICOMMAND(mdlellipsecollide, "i", (int *collide), checkmdl; loadingmodel->ellipsecollide = *collide != 0);
// The leading colons are needed because the parameter has the same name as the percent function.
ICOMMAND(mdlspec, "i", (int *percent), checkmdl; loadingmodel->setspec(::percent(*percent, 1.0f)));
ICOMMAND(mdlambient, "i", (int *percent), checkmdl; loadingmodel->setambient(::percent(*percent, 0.3f)));
ICOMMAND(mdlalphatest, "f", (float *cutoff), checkmdl; loadingmodel->setalphatest(clamp(*cutoff, 0.0f, 1.0f)));
ICOMMAND(mdlalphablend, "i", (int *blend), checkmdl; loadingmodel->setalphablend(*blend != 0));
ICOMMAND(mdlalphadepth, "i", (int *depth), checkmdl; loadingmodel->alphadepth = *depth != 0);
ICOMMAND(mdldepthoffset, "i", (int *offset), checkmdl; loadingmodel->depthoffset = *offset != 0);
ICOMMAND(mdlglow, "i", (int *percent), checkmdl; loadingmodel->setglow(::percent(*percent, 3.0f)));
ICOMMAND(mdlglare, "ff", (float *specglare, float *glowglare), checkmdl; loadingmodel->setglare(*specglare, *glowglare));
// The command takes the maximum first, while setenvmap takes the minimum first. An empty name
// passes no cube map.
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
// setbbfrommodel reads these; a zero radius or height keeps the value from the model's own box.
ICOMMAND(mdlbb, "fff", (float *rad, float *h, float *eyeheight),
    checkmdl; loadingmodel->collideradius = *rad; loadingmodel->collideheight = *h; loadingmodel->eyeheight = *eyeheight);
ICOMMAND(mdlextendbb, "fff", (float *x, float *y, float *z), checkmdl; loadingmodel->bbextend = vec(*x, *y, *z));
ICOMMAND(mdlname, "", (), checkmdl; result(loadingmodel->name()));

static void addmapmodel(const char *name)
{
    // The slot number is the order of the calls, and map entities refer to it, so reordering the
    // commands changes which models a map shows. The model is loaded only when first needed.
    mapmodelinfo &mmi = mapmodels.add();
    copystring(mmi.name, name);
    mmi.m = NULL;
}
ICOMMAND(mmodel, "s", (char *name), addmapmodel(name));
// Only the name is used; the other arguments are accepted and ignored.
ICOMMAND(mapmodel, "iiiss", (int *rad, int *h, int *zoff, char *name, char *snap), (void)rad; (void)h; (void)zoff; (void)snap; addmapmodel(name));
// Keeps the first n slots, so 0 clears them all. Loaded models stay in mdllookup and are found
// again by name.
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
    // All slots that cache this model must be cleared before it is deleted; the next loadmodel for
    // such a slot then loads it afresh.
    loopv(mapmodels) if(mapmodels[i].m == m) mapmodels[i].m = NULL;
    // Removed while the model still exists, because the entry's key is the model's own name
    // string.
    mdllookup.remove(name);
    m->cleanup();
    delete m;
    conoutf("cleared model %s", name);
}
COMMAND(clearmodel, "s");
