// Culling of the world's vertex arrays against the view, the visible lists,
// occlusion queries and the batched passes that draw the opaque world.
#include "engine.h"

// ---- view-frustum culling ------------------------------------------------

plane vfcP[5];
// Distance from the near plane beyond which things count as fogged; setvfcP takes it from fog, and
// visiblecubes raises it to 1000000 when culling is off.
float vfcDfog;
// For each plane, how far the signed distance of a cube's minimum corner can fall or rise across a
// cube of size 1. Scaled by the cube size, they give the distances of the nearest and farthest
// corners without testing all eight.
float vfcDnear[5], vfcDfar[5];
static plane oldvfcP[5];

static vtxarray *vasort[64];
vtxarray *reflectedva = NULL;

// Sums the negative components of each normal into vfcDnear and the positive ones into vfcDfar. A
// normal of (0.6, -0.8, 0) gives near -0.8 and far 0.6, so a cube of size 10 spans from dist - 8
// to dist + 6. It must run again whenever vfcP changes, as setvfcP and restorevfcP do.
void calcvfcD()
{
    loopi(5)
    {
        plane &p = vfcP[i];
        vfcDnear[i] = vfcDfar[i] = 0;
        loopk(3)
        {
            if(p[k] > 0) vfcDfar[i] += p[k];
            else vfcDnear[i] += p[k];
        }
    }
}

static inline plane planeof(const vec4 &v) { return plane(v.x, v.y, v.z, v.w); }

// Builds four side planes and the near plane from the rows of mvpmatrix. bbmin and bbmax narrow
// the sides to a rectangle in normalised device coordinates, where bounds of -1 and 1 give the
// full view. Normalising is needed because the sphere, cube and fog tests read dist as a world
// distance.
void setvfcP(float z, const vec &bbmin, const vec &bbmax)
{
    vec4 r0 = mvpmatrix.getrow(0), r1 = mvpmatrix.getrow(1), r2 = mvpmatrix.getrow(2), r3 = mvpmatrix.getrow(3);
    vfcP[0] = planeof(vec4(r0).sub(vec4(r3).mul(bbmin.x)));
    vfcP[1] = planeof(vec4(r3).mul(bbmax.x).sub(r0));
    vfcP[2] = planeof(vec4(r1).sub(vec4(r3).mul(bbmin.y)));
    vfcP[3] = planeof(vec4(r3).mul(bbmax.y).sub(r1));
    vfcP[4] = planeof(vec4(r3).add(r2));
    loopi(5) vfcP[i].normalize();
    // Mirrors the planes about height z, so that unreflected geometry can be tested for a
    // reflected view: a point at height h gets the distance that 2 * z - h had before. With z 10
    // and a normal z of 0.5, the offset grows by 10 and the normal z becomes -0.5.
    if(z >= 0) loopi(5)
    {
        plane &p = vfcP[i];
        p.offset += 2 * z * p.z;
        p.z = -p.z;
    }
    vfcDfog = float(fog);
    calcvfcD();
}

void savevfcP() { memcpy(oldvfcP, vfcP, sizeof(vfcP)); }

void restorevfcP()
{
    memcpy(vfcP, oldvfcP, sizeof(vfcP));
    calcvfcD();
}

// A sphere wholly behind one plane is culled at once, and one cut by a plane is at best partly
// visible. Fog is judged last, by distance from the near plane, so culling takes precedence over
// fogging.
int isvisiblesphere(float rad, const vec &cv)
{
    int v = VIS_FULL;
    loopi(5)
    {
        float dist = vfcP[i].dist(cv);
        if(dist < -rad) return VIS_CULLED;
        if(dist < rad) v = VIS_PARTIAL;
    }
    float dist = vfcP[4].dist(cv) - vfcDfog;
    if(dist > rad) return VIS_FOGGED;
    if(dist > -rad) v = VIS_PARTIAL;
    return v;
}

// Answers true for spheres outside a plane as well as for those beyond the fog, so it means that
// the sphere need not be drawn.
bool isfoggedsphere(float rad, const vec &cv)
{
    loopi(5) if(vfcP[i].dist(cv) < -rad) return true;
    return vfcP[4].dist(cv) > rad + vfcDfog;
}

// o is the cube's minimum corner. Adding size * vfcDfar gives the corner deepest inside a plane,
// so a negative sum proves that the whole cube is outside; a negative sum with vfcDnear only
// proves that some corner is. The fog test swaps the roles: the nearest corner must lie beyond
// vfcDfog for the cube to be fogged.
int isvisiblecube(const ivec &o, int size)
{
    int v = VIS_FULL;
    vec fo(o.x, o.y, o.z);
    loopi(5)
    {
        float dist = vfcP[i].dist(fo);
        if(dist + size * vfcDfar[i] < 0) return VIS_CULLED;
        if(dist + size * vfcDnear[i] < 0) v = VIS_PARTIAL;
    }
    float dist = vfcP[4].dist(fo);
    if(dist + size * vfcDnear[4] > vfcDfog) return VIS_FOGGED;
    if(dist + size * vfcDfar[4] > vfcDfog) v = VIS_PARTIAL;
    return v;
}

// Distance from p to the closest point of the box, so it is zero when p lies inside; an axis on
// which p falls between the bounds adds nothing.
float vadist(vtxarray *va, const vec &p)
{
    vec d(0, 0, 0);
    loopk(3)
    {
        if(p[k] < va->bbmin[k]) d[k] = va->bbmin[k] - p[k];
        else if(p[k] > va->bbmax[k]) d[k] = p[k] - va->bbmax[k];
    }
    return d.magnitude();
}

enum { VASORTSIZE = 64 };

// Inserts the array into a coarse distance bucket whose list is kept in ascending order of the
// whole-number distance. With worldsize 1024 a distance of 100 falls in bucket 100 * 64 / 1024 =
// 6. Anything past the range goes to the last bucket, whose list is still sorted.
void addvisibleva(vtxarray *va)
{
    float dist = vadist(va, camera1->pos);
    va->distance = int(dist);
    int hash = int(dist * VASORTSIZE / worldsize);
    if(hash > VASORTSIZE - 2) hash = VASORTSIZE - 1;
    if(hash < 0) hash = 0;
    vtxarray **prev = &vasort[hash], *cur = vasort[hash];
    while(cur && va->distance >= cur->distance)
    {
        prev = &cur->visnext;
        cur = cur->visnext;
    }
    va->visnext = cur;
    *prev = va;
}

// Chains the buckets into visibleva from near to far by walking each to its tail and linking the
// next non-empty one there. The buckets are not cleared here; visiblecubes zeroes them before the
// next collection.
void sortvisiblevas()
{
    visibleva = NULL;
    vtxarray **last = &visibleva;
    loopi(VASORTSIZE) if(vasort[i])
    {
        vtxarray *va = vasort[i];
        *last = va;
        while(va->visnext) va = va->visnext;
        last = &va->visnext;
    }
}

static inline void resetocclusion(vtxarray *va)
{
    va->query = NULL;
    // An array with no opaque sets starts at 1 rather than 0: the reflected list then leaves it
    // out but still visits its children.
    va->occlusion = va->numtexs ? 0 : 1;
}

// Recurses through the array tree and collects what the view can see. Children of an array that
// was out of view last time are treated as newly visible too, so their old query and occlusion
// state, which describe an earlier frame, are dropped. Arrays hidden by the visibility data get a
// separate class and their children are not visited.
void findvisiblevas(vector<vtxarray *> &vas, bool resetoccl)
{
    loopi(vas.length())
    {
        vtxarray &v = *vas[i];
        int prevvfc = resetoccl ? int(VIS_CULLED) : int(v.visclass);
        v.visclass = isvisiblecube(v.origin, v.size);
        if(v.visclass != VIS_CULLED)
        {
            if(pvsoccluded(v.origin, ivec(v.size, v.size, v.size)))
            {
                v.visclass += VIS_PVS_FULL;
                continue;
            }
            addvisibleva(&v);
            if(v.children.length()) findvisiblevas(v.children, prevvfc > VIS_FOGGED);
            if(prevvfc >= VIS_CULLED) resetocclusion(&v);
        }
    }
}

void visiblecubes(bool cull)
{
    memset(vasort, 0, sizeof(vasort));
    if(cull)
    {
        setvfcP();
        findvisiblevas(varoot);
        sortvisiblevas();
    }
    else
    {
        // With zeroed planes each distance comes out as 0, so the tests neither cull nor fog
        // anything while culling is off. The visible list is then simply valist in reverse order,
        // with distance 0 throughout.
        loopi(5) vfcP[i] = plane(0, 0, 0, 0);
        vfcDfog = 1000000;
        memset(vfcDnear, 0, sizeof(vfcDnear));
        memset(vfcDfar, 0, sizeof(vfcDfar));
        visibleva = NULL;
        loopi(valist.length())
        {
            vtxarray *va = valist[i];
            va->distance = 0;
            va->visclass = VIS_FULL;
            resetocclusion(va);
            va->visnext = visibleva;
            visibleva = va;
        }
    }
}

// Keeps the reflected list sorted by distance through its own link, reflnext, so that an array can
// be in the visible list at the same time.
static void addreflectedva(vtxarray *va)
{
    vtxarray **prev = &reflectedva, *cur = reflectedva;
    while(cur && va->distance > cur->distance)
    {
        prev = &cur->reflnext;
        cur = cur->reflnext;
    }
    va->reflnext = cur;
    *prev = va;
}

static inline bool cubeoutside(const ivec &o, int size)
{
    vec fo(o.x, o.y, o.z);
    loopi(5) if(vfcP[i].dist(fo) + size * vfcDfar[i] < 0) return true;
    return false;
}

// Builds the list for a reflection from the classes that the main view left on the arrays. A
// culled or hidden class is passed down, since the children of such a parent were not classified
// this frame. Arrays outside the main view may still show in the mirror, so they are tested
// against the current planes and added with a freshly measured distance.
void findreflectedvas(vector<vtxarray *> &vas, int prevvfc)
{
    loopi(vas.length())
    {
        vtxarray *va = vas[i];
        if(prevvfc >= VIS_CULLED) va->visclass = prevvfc;
        if(va->visclass == VIS_FOGGED || va->visclass == VIS_PVS_FOGGED) continue;
        if(reflectz >= va->origin.z + va->size) continue;
        if(cubeoutside(va->origin, va->size)) continue;
        if(vfcP[4].dist(vec(va->origin.x, va->origin.y, va->origin.z)) + va->size * vfcDnear[4] > vfcDfog) continue;
        bool add = false;
        switch(va->visclass)
        {
            case VIS_FULL:
                // Level 1 hides only the array's own geometry, so its children are still walked,
                // while from level 2 on the children are skipped with it.
                if(va->occlusion >= 2) continue;
                add = !va->occlusion;
                break;
            case VIS_PVS_FULL:
                continue;
            case VIS_PARTIAL:
                add = true;
                break;
            case VIS_CULLED:
            case VIS_PVS_PARTIAL:
                va->distance = int(vadist(va, camera1->pos));
                add = true;
                break;
        }
        if(add) addreflectedva(va);
        if(va->children.length()) findreflectedvas(va->children, va->visclass);
    }
}

// ---- occlusion queries ---------------------------------------------------

VAR(oqfrags, 0, 8, 64);
VAR(oqwait, 0, 1, 1);
VAR(oqdist, 0, 256, 1024);
VAR(oqgeom, 0, 1, 1);

// One frame's pool of query objects. Entries below used are handed out in this frame, those below
// created own a GL name that is kept for reuse, and used never exceeds created.
struct queryframe
{
    int used, created;
    occludequery queries[MAXQUERY];

    queryframe() : used(0), created(0)
    {
        loopi(MAXQUERY) { queries[i].owner = NULL; queries[i].id = 0; queries[i].fragments = -1; }
    }

    occludequery *newquery(void *owner)
    {
        // GL names are generated only when a frame needs more than the frames before it; past
        // MAXQUERY the caller gets NULL and must manage without a query.
        if(used >= created)
        {
            if(created >= MAXQUERY) return NULL;
            glGenQueries_(1, &queries[created].id);
            created++;
        }
        occludequery *q = &queries[used++];
        q->owner = owner;
        q->fragments = -1;
        return q;
    }

    // Clearing the owner is what invalidates a query: arrays and model nodes keep their old
    // pointer and compare its owner with themselves before they use the result.
    void reset() { loopi(used) queries[i].owner = NULL; used = 0; }

    void cleanup()
    {
        loopi(created)
        {
            glDeleteQueries_(1, &queries[i].id);
            queries[i].id = 0;
            queries[i].owner = NULL;
        }
        used = created = 0;
    }
};

static queryframe queryframes[2];
static int flipquery = 0;

int getnumqueries() { return queryframes[flipquery].used; }

// The pool filled last frame stays readable while the other is reset and filled, which gives the
// graphics card a frame to finish before a result is asked for.
void flipqueries()
{
    flipquery = (flipquery + 1) % 2;
    queryframes[flipquery].reset();
}

occludequery *newquery(void *owner) { return queryframes[flipquery].newquery(owner); }

void resetqueries() { loopi(2) loopj(queryframes[i].used) queryframes[i].queries[j].owner = NULL; }

void clearqueries() { loopi(2) queryframes[i].cleanup(); }

// Returns true when fewer than oqfrags samples passed, meaning hidden. With nowait, or with oqwait
// at 0, an unfinished result counts as not hidden; otherwise the read blocks until the card
// answers. The count is cached in fragments, where -1 means not read yet, and is limited to
// INT_MAX so that it cannot turn negative.
bool checkquery(occludequery *query, bool nowait)
{
    if(query->fragments < 0)
    {
        if(nowait || !oqwait)
        {
            GLint avail;
            glGetQueryObjectiv_(query->id, GL_QUERY_RESULT_AVAILABLE_ARB, &avail);
            if(!avail) return false;
        }
        GLuint fragments;
        glGetQueryObjectuiv_(query->id, GL_QUERY_RESULT_ARB, &fragments);
        query->fragments = int(min(fragments, GLuint(INT_MAX)));
    }
    return uint(query->fragments) < uint(oqfrags);
}

static inline void beginquery(occludequery *q) { glBeginQuery_(GL_SAMPLES_PASSED_ARB, q->id); }
static inline void endquery()
{
    glEndQuery_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
}

// Draws the box faces that look towards the camera: for each axis the low face when the camera is
// at or below it, the high face when it is at or above that. A camera strictly inside the box gets
// no faces, so a query would count nothing; callers therefore do not query boxes that hold the
// camera.
void drawbb(const ivec &bo, const ivec &br, const vec &camera)
{
    static const uchar faces[6][4][3] =
    {
        { { 0, 1, 1 }, { 0, 1, 0 }, { 0, 0, 0 }, { 0, 0, 1 } },
        { { 1, 1, 1 }, { 1, 0, 1 }, { 1, 0, 0 }, { 1, 1, 0 } },
        { { 1, 0, 1 }, { 0, 0, 1 }, { 0, 0, 0 }, { 1, 0, 0 } },
        { { 0, 1, 0 }, { 0, 1, 1 }, { 1, 1, 1 }, { 1, 1, 0 } },
        { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 1, 0, 0 } },
        { { 0, 0, 1 }, { 1, 0, 1 }, { 1, 1, 1 }, { 0, 1, 1 } },
    };
    varray::begin(GL_QUADS);
    varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
    loopi(6)
    {
        int dim = i >> 1;
        bool drawn = i & 1 ? camera[dim] >= bo[dim] + br[dim] : camera[dim] <= bo[dim];
        if(!drawn) continue;
        loopk(4)
        {
            const uchar *c = faces[i][k];
            varray::attrib<float>(bo.x + c[0] * br.x, bo.y + c[1] * br.y, bo.z + c[2] * br.z);
        }
        xtraverts += 4;
    }
    varray::end();
}

// Draws a box with colour and depth writes off, so that samples are counted and the picture stays
// as it is. In a reflection the camera is placed at the water height for choosing the faces. full
// selects bbmin to bbmax, otherwise geommin to geommax is used.
void renderquery(renderstate &cur, occludequery *query, vtxarray *va, bool full)
{
    if(nocolorshader) nocolorshader->set();
    if(cur.colormask) { cur.colormask = false; glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); }
    if(cur.depthmask) { cur.depthmask = false; glDepthMask(GL_FALSE); }
    vec camera(camera1->pos);
    if(reflecting) camera.z = reflectz;
    // the box comes from client memory: with a world buffer still bound its
    // corners would be read from that buffer, and the builder's cached pointers
    // are the world's since the last array change
    if(hasVBO && cur.curvbuf) glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
    // Forgetting the buffer makes the next batch call changevbuf, which binds it again and resets
    // the vertex pointers.
    cur.curvbuf = 0;
    varray::enable();
    beginquery(query);
    if(full) drawbb(va->bbmin, ivec(va->bbmax).sub(va->bbmin), camera);
    else drawbb(va->geommin, ivec(va->geommax).sub(va->geommin), camera);
    endquery();
}

// a vertex array's cube is fogged, culled or hidden, or its box is known hidden
static inline bool hiddenbox(const cube &c, const ivec &bo, const ivec &br)
{
    if(!c.ext || !c.ext->va) return false;
    vtxarray *va = c.ext->va;
    if(va->visclass > VIS_PARTIAL) return true;
    // An occluded array only proves that its tested box is hidden, so the box asked about must be
    // contained in that one; lying in the same octree cube is not enough.
    if(va->occlusion > HIDE_GEOMETRY)
    {
        ivec bmax(bo);
        bmax.add(br);
        if(bo.x >= va->bbmin.x && bo.y >= va->bbmin.y && bo.z >= va->bbmin.z &&
           bmax.x <= va->bbmax.x && bmax.y <= va->bbmax.y && bmax.z <= va->bbmax.z) return true;
    }
    return false;
}

// Splits the box among the eight children of a node and succeeds only if each child it overlaps is
// hidden itself or, one level down, is hidden wherever the box touches it. A leaf that is not
// hidden ends the search with false. Bit 0 of the child index is x, bit 1 is y and bit 2 is z.
static bool blockoccluded(cube *c, const ivec &o, int size, const ivec &bo, const ivec &bmax, const ivec &br)
{
    int mid[3] = { o.x + size, o.y + size, o.z + size };
    loopi(8)
    {
        int bits[3] = { i & 1, (i >> 1) & 1, (i >> 2) & 1 };
        bool overlaps = true;
        loopk(3) if(bits[k] ? bmax[k] <= mid[k] : bo[k] >= mid[k]) overlaps = false;
        if(!overlaps) continue;
        if(hiddenbox(c[i], bo, br)) continue;
        if(!c[i].children) return false;
        ivec co(o.x + bits[0] * size, o.y + bits[1] * size, o.z + bits[2] * size);
        if(!blockoccluded(c[i].children, co, size >> 1, bo, bmax, br)) return false;
    }
    return true;
}

// Asks whether a box lies entirely in space already known to be hidden. The exclusive-or of two
// corners shows at which power of two they part: for 5 and 7 it is 2, so they share the child at
// scale 2 and separate at scale 1. Descending while the corners agree finds the smallest node that
// holds the box, and blockoccluded then checks its parts.
bool bboccluded(const ivec &bo, const ivec &br)
{
    ivec bmax(bo);
    bmax.add(br);
    int diff = (bo.x ^ bmax.x) | (bo.y ^ bmax.y) | (bo.z ^ bmax.z);
    if(diff & ~((1 << worldscale) - 1)) return false;
    int scale = worldscale - 1;
    cube *c = worldroot;
    while(!(diff & (1 << scale)))
    {
        cube &child = c[((bo.x >> scale) & 1) | (((bo.y >> scale) & 1) << 1) | (((bo.z >> scale) & 1) << 2)];
        if(hiddenbox(child, bo, br)) return true;
        if(!child.children) return false;
        c = child.children;
        if(--scale < 0) return false;
    }
    // Clears the low scale + 1 bits to get the corner of the node whose children are in c, each of
    // size 1 << scale: with scale 4, a coordinate of 77 becomes 64.
    ivec o(bo.x & ~((2 << scale) - 1), bo.y & ~((2 << scale) - 1), bo.z & ~((2 << scale) - 1));
    return blockoccluded(c, o, 1 << scale, bo, bmax, br);
}

// ---- world render state --------------------------------------------------

VAR(glowpass, 0, 1, 1);
VAR(envpass, 0, 1, 1);
VAR(batchgeom, 0, 1, 1);
VAR(zpass, 0, 1, 1);
VAR(dbgffsm, 0, 0, 1);
VAR(dbgffdl, 0, 0, 1);
VAR(ffdlscissor, 0, 1, 1);

int vtris = 0, vverts = 0, glde = 0, gbatches = 0, xtravertsva = 0;
// vertex arrays the last main geometry pass drew, for tests to read
VAR(drawnvas, 1, 0, 0);

static inline bool fixedfunction() { return renderpath == RENDERPATH_FIXEDFUNCTION; }

// Without multitexture there is only unit 0, and no entry points to choose one.
static inline void activetmu(int unit) { if(hasMT) glActiveTexture_(GL_TEXTURE0_ARB + unit); }
static inline void clienttmu(int unit) { if(hasMT) glClientActiveTexture_(GL_TEXTURE0_ARB + unit); }

static inline void drawtris(int minvert, int maxvert, int count, const ushort *indices)
{
    if(hasDRE) glDrawRangeElements_(GL_TRIANGLES, minvert, maxvert, count, GL_UNSIGNED_SHORT, indices);
    else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    glde++;
}

static inline void selecttmu(int unit)
{
    activetmu(unit);
    clienttmu(unit);
}

static inline void sendcolor(const float *c) { glColor4fv(c); }

static inline void identitytexmatrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

static void reflectiontexgen(bool on)
{
    static const GLenum coords[3] = { GL_S, GL_T, GL_R }, gens[3] = { GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R };
    loopi(3)
    {
        if(on)
        {
            glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
            glEnable(gens[i]);
        }
        else glDisable(gens[i]);
    }
}

// Skips the GL call when the record already agrees, so code that changes the mask directly must
// keep the record in step. During the alpha sweeps the destination alpha stays masked.
static inline void setcolormask(renderstate &cur, bool on)
{
    if(cur.colormask == on) return;
    cur.colormask = on;
    if(on) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, cur.alphapass ? GL_FALSE : GL_TRUE);
    else glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

static inline void setdepthmask(renderstate &cur, bool on)
{
    if(cur.depthmask == on) return;
    cur.depthmask = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

// Binds a texture on a unit the record tracks; units past the record are
// refused, so a slot with too many textures binds no more of them.
static bool bindtex(renderstate &cur, int unit, GLenum target, GLuint id)
{
    // Switches the active unit only when it really binds, so callers select the unit they need
    // afterwards and do not rely on either outcome.
    if(unit < 0 || unit >= MAXBOUNDTEX) return false;
    if(cur.boundtex[unit] == id) return true;
    activetmu(unit);
    glBindTexture(target, id);
    cur.boundtex[unit] = id;
    return true;
}

// Binds the array's buffers and points the client arrays at the fields the pass reads: position at
// byte 0, normal at 12, diffuse coordinates at 16, lightmap coordinates at 24 and a four-byte
// colour attribute at 28. The first texture pointer goes to whichever client unit is active, so
// the lightmap case must end on diffuseunit.
void changevbuf(renderstate &cur, int pass, vtxarray *va)
{
    if(hasVBO)
    {
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, va->vertbuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->indexbuf);
    }
    cur.curvbuf = va->vertbuf;
    const uchar *vdata = va->vertdata;
    glVertexPointer(3, GL_FLOAT, sizeof(vertex), vdata);
    switch(pass)
    {
        case GEOMPASS_LIGHTMAP:
            glTexCoordPointer(2, GL_FLOAT, sizeof(vertex), vdata + 16);
            if(cur.glowunit >= 0)
            {
                clienttmu(cur.glowunit);
                glTexCoordPointer(2, GL_FLOAT, sizeof(vertex), vdata + 16);
            }
            if(cur.lightmapunit >= 0)
            {
                clienttmu(cur.lightmapunit);
                if(fixedfunction()) glTexCoordPointer(2, GL_FLOAT, sizeof(vertex), vdata + 24);
                else glTexCoordPointer(2, GL_SHORT, sizeof(vertex), vdata + 24);
            }
            clienttmu(cur.diffuseunit);
            if(!fixedfunction())
            {
                glNormalPointer(GL_BYTE, sizeof(vertex), vdata + 12);
                glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(vertex), vdata + 28);
            }
            else if(cur.glowunit >= 0 && hasCM && maxtmus > 1) glNormalPointer(GL_BYTE, sizeof(vertex), vdata + 12);
            break;
        case GEOMPASS_COLOR:
        case GEOMPASS_GLOW:
        case GEOMPASS_DYNLIGHT:
            glTexCoordPointer(2, GL_FLOAT, sizeof(vertex), vdata + 16);
            break;
        case GEOMPASS_ENVMAP:
            glTexCoordPointer(2, GL_FLOAT, sizeof(vertex), vdata + 16);
            glNormalPointer(GL_BYTE, sizeof(vertex), vdata + 12);
            break;
    }
}

static inline bool iswhite(const vec &v) { return v.x == 1 && v.y == 1 && v.z == 1; }

// Chooses whether the fixed-function units multiply by the primary colour. A white scale takes the
// texture alone. Going from one tint to another needs no combiner change, because the colour sent
// afterwards is enough. With caustics on the units, the tint is applied on the second caustic
// unit.
void changecolor(renderstate &cur, int pass, Slot &slot, VSlot &vslot)
{
    (void)slot;
    if(iswhite(vslot.colorscale))
    {
        if(cur.causticunit >= 0)
        {
            setuptmu(cur.causticunit + 1, "= P");
            activetmu(cur.diffuseunit);
        }
        else if(pass == GEOMPASS_LIGHTMAP) setuptmu(cur.diffuseunit, "= T");
    }
    else if(iswhite(cur.colorscale))
    {
        if(cur.causticunit >= 0)
        {
            setuptmu(cur.causticunit + 1, "C * P");
            activetmu(cur.diffuseunit);
        }
        else if(pass == GEOMPASS_LIGHTMAP) setuptmu(cur.diffuseunit, "C * T");
        // The primary colour is the one tint the units share, so a tinted slot and a coloured glow
        // cannot both use it. The recorded glow colour is made impossible, so that a later glow is
        // not taken as already set up.
        if(cur.glowunitactive && !cur.envscale.x && !iswhite(cur.glowcolor))
        {
            cur.glowcolor = vec(-1, -1, -1);
            cur.glowunitactive = false;
            activetmu(cur.glowunit);
            glDisable(GL_TEXTURE_2D);
            activetmu(cur.diffuseunit);
        }
    }
    cur.colorscale = vslot.colorscale;
    loopk(3) cur.color[k] = vslot.colorscale[k];
}

static Texture *firsttex(Slot &slot, int type)
{
    loopi(slot.textures.length())
    {
        Slot::Tex &t = slot.textures[i];
        if(t.type == type && t.combined < 0) return t.t;
    }
    return NULL;
}

static inline bool hastex(Slot &slot, int type) { return (slot.texmask & (1 << type)) != 0; }

// Sets up the glow map of a slot. In the glow pass it sends the colour and binds the map. In the
// main pass the glow goes on its own unit if the combiner can add it: a white glow needs a plain
// add, a coloured one needs a combine extension and an untinted slot. What does not fit is marked
// in deferredpasses and skipped, for the later glow pass.
void changeglow(renderstate &cur, int pass, Slot &slot, VSlot &vslot)
{
    vec g = vslot.glowcolor;
    if(vslot.pulseglowspeed)
    {
        // Triangle wave between 0 and 1 that moves the colour from glowcolor to pulseglowcolor and
        // back. With a speed of 0.001, lastmillis 250 gives k 0.25 and t 0.5, halfway, and
        // lastmillis 500 gives t 0.
        float k = vslot.pulseglowspeed * lastmillis, t = fabs(2 * (k - floorf(k)) - 1);
        g.add(vec(vslot.pulseglowcolor).sub(g).mul(t));
    }
    if(pass == GEOMPASS_GLOW)
    {
        if(g != cur.glowcolor) glColor3f(g.x, g.y, g.z);
    }
    else if(g == cur.glowcolor && !cur.envscale.x)
    {
        activetmu(cur.glowunit);
        if(!cur.glowunitactive) { glEnable(GL_TEXTURE_2D); cur.glowunitactive = true; }
    }
    else
    {
        if(iswhite(g))
        {
            activetmu(cur.glowunit);
            setuptmu(cur.glowunit, "P + T", "= Pa");
        }
        else if((!hasTE3 && !hasTE4) || !iswhite(cur.colorscale))
        {
            cur.deferredpasses |= 1 << TEXTYPE_GLOW;
            vslot.skipped |= 1 << TEXTYPE_GLOW;
            return;
        }
        else
        {
            activetmu(cur.glowunit);
            if(iswhite(cur.glowcolor))
            {
                if(hasTE3) setuptmu(cur.glowunit, "TPC3", "= Pa");
                else setuptmu(cur.glowunit, "TCP14", "= Pa");
            }
            loopk(3) cur.color[k] = g[k];
            sendcolor(cur.color);
        }
        // The unit still holds the cube map of an env-mapped slot: its texture target, generated
        // coordinates and texture matrix must all go back to 2D before a glow map works on it.
        if(cur.envscale.x)
        {
            clienttmu(cur.glowunit);
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            identitytexmatrix();
            glEnable(GL_TEXTURE_2D);
            clienttmu(cur.diffuseunit);
            cur.glowunitactive = true;
            cur.envscale.x = 0;
        }
        else if(!cur.glowunitactive) { glEnable(GL_TEXTURE_2D); cur.glowunitactive = true; }
    }
    Texture *glow = firsttex(slot, TEXTYPE_GLOW);
    if(glow && cur.glowunit >= 0 && cur.glowunit < MAXBOUNDTEX && cur.boundtex[cur.glowunit] != glow->id)
    {
        glBindTexture(GL_TEXTURE_2D, glow->id);
        cur.boundtex[cur.glowunit] = glow->id;
    }
    cur.glowcolor = g;
}

// Updates the scroll offset and the texture matrix or shader parameter that applies it, with as
// little work as possible between slots. The offset is recomputed only when the slots differ in
// texture size, rotation, scale, offset or scroll, and setting texgendim to -1 forces an upload
// even if dim stays the same.
void changetexgen(renderstate &cur, int dim, Slot &slot, VSlot &vslot)
{
    if(cur.texgenslot != &slot || cur.texgenvslot != &vslot)
    {
        Texture *curtex = !cur.texgenslot || cur.texgenslot->textures.empty() ? notexture : cur.texgenslot->textures[0].t,
                *tex = slot.textures.empty() ? notexture : slot.textures[0].t;
        if(!curtex) curtex = notexture;
        if(!tex) tex = notexture;
        VSlot *old = cur.texgenvslot;
        bool same = old && !slot.textures.empty() && curtex->xs == tex->xs && curtex->ys == tex->ys &&
                    old->rotation == vslot.rotation && old->scale == vslot.scale && old->xoffset == vslot.xoffset &&
                    old->yoffset == vslot.yoffset && old->scrollS == vslot.scrollS && old->scrollT == vslot.scrollT;
        if(!same)
        {
            float s = vslot.scrollS, t = vslot.scrollT;
            // Rotations 1 and 3 swap the axes, and the signs follow the rotation. A scroll of
            // (0.01, 0) with rotation 1 at lastmillis 100 first becomes (0, 0.01), then (0, 1),
            // and ends as (0, -1).
            if(vslot.rotation == 1 || vslot.rotation == 3) swap(s, t);
            s *= lastmillis;
            t *= lastmillis;
            if(vslot.rotation >= 2 && vslot.rotation <= 4) s = -s;
            if(vslot.rotation == 1 || vslot.rotation == 2 || vslot.rotation == 5) t = -t;
            if(s != cur.texgenscroll[0] || t != cur.texgenscroll[1])
            {
                cur.texgenscroll[0] = s;
                cur.texgenscroll[1] = t;
                cur.texgendim = -1;
            }
        }
        cur.texgenslot = &slot;
        cur.texgenvslot = &vslot;
    }
    if(!fixedfunction())
    {
        if(cur.texgendim == dim) return;
        setenvparamf("texgenscroll", PARAMKIND_VERTEX, 0, cur.texgenscroll[0], cur.texgenscroll[1]);
    }
    else
    {
        bool onglow = cur.glowunitactive && !cur.envscale.x;
        // The glow unit has a texture matrix of its own, which may lack the scroll after an
        // env-mapped slot or a time without glow, so a matching dim alone is not enough to return
        // early.
        if(cur.texgendim == dim && (cur.glowunitscroll || !onglow)) return;
        glMatrixMode(GL_TEXTURE);
        if(cur.texgendim != dim)
        {
            glLoadIdentity();
            if(dim <= 2) glTranslatef(cur.texgenscroll[0], cur.texgenscroll[1], 0);
        }
        if(onglow)
        {
            activetmu(cur.glowunit);
            glLoadIdentity();
            if(dim <= 2) glTranslatef(cur.texgenscroll[0], cur.texgenscroll[1], 0);
            activetmu(cur.diffuseunit);
        }
        cur.glowunitscroll = onglow;
        glMatrixMode(GL_MODELVIEW);
    }
    cur.texgendim = dim;
}

// the env pass binds its cube map for every batch
static void bindenvtex(renderstate &cur, GLuint id)
{
    activetmu(cur.glowunit);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, id);
    cur.boundtex[cur.glowunit] = id;
}

static void envblend(bool constant)
{
    // A coloured env scale needs a blend factor per channel, which the constant blend colour
    // supplies; a grey one fits in the source alpha.
    if(constant) glBlendFunc(GL_CONSTANT_COLOR_EXT, GL_ONE_MINUS_CONSTANT_COLOR_EXT);
    else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The env map on the fixed-function path: in its own pass, or on the glow
// unit when the scale is grey and the unit is free.
void changeenv(renderstate &cur, int pass, Slot &slot, VSlot &vslot, geombatch *batch)
{
    const vec &scale = vslot.envscale;
    if(pass == GEOMPASS_ENVMAP)
    {
        // A diffuse texture with more than three channels carries an alpha that masks the
        // reflection. The mask needs the alpha blend, so a coloured scale is then reduced to a
        // grey one.
        bool masked = !slot.textures.empty() && slot.textures[0].t && slot.textures[0].t->bpp > 3;
        if(cur.envscale != scale)
        {
            bool wasgrey = cur.envscale.x == cur.envscale.y && cur.envscale.y == cur.envscale.z;
            if(scale.x == scale.y && scale.y == scale.z)
            {
                if(!wasgrey) envblend(false);
                glColor4f(1, 1, 1, scale.x);
                cur.envscale = scale;
            }
            else if(!hasBC || masked)
            {
                // Midpoint of the weakest and the strongest channel: (0.2, 0.4, 0.8) becomes 0.5
                // in all three. The grey value is recorded, so that wasgrey tells the next slot
                // which blend function is set.
                float w = (min(scale.x, min(scale.y, scale.z)) + max(scale.x, max(scale.y, scale.z))) * 0.5f;
                if(!wasgrey) envblend(false);
                glColor4f(1, 1, 1, w);
                cur.envscale = vec(w, w, w);
            }
            else
            {
                if(wasgrey) envblend(true);
                glBlendColor_(scale.x, scale.y, scale.z, 1);
                cur.envscale = scale;
            }
        }
        if(masked != cur.envmaskon)
        {
            if(masked) glEnable(GL_TEXTURE_2D);
            else glDisable(GL_TEXTURE_2D);
            cur.envmaskon = masked;
        }
        // renderbatches calls again with the batch, so that an element set with its own
        // environment map overrides the slot's; ENVMAPID_SLOT leaves the slot's texture bound.
        if(batch)
        {
            int id = batch->elements->envmap;
            if(id != ENVMAPID_SLOT) bindenvtex(cur, lookupenvmap(id));
        }
        else if(hastex(slot, TEXTYPE_ENVMAP))
        {
            Texture *t = firsttex(slot, TEXTYPE_ENVMAP);
            bindenvtex(cur, t ? t->id : 0);
        }
        activetmu(cur.diffuseunit);
        return;
    }
    // The reflection takes the glow unit, so a slot with both effects leaves its glow to the later
    // pass.
    if(hastex(slot, TEXTYPE_GLOW)) { cur.deferredpasses |= 1 << TEXTYPE_GLOW; vslot.skipped |= 1 << TEXTYPE_GLOW; }
    // Only a grey, non-zero scale fits here, because the unit blends by the primary alpha, which
    // is a single value; a scale per channel has to wait for the env pass. Caustics on the units
    // rule it out too, since their frame blend already travels in that alpha.
    if(cur.causticunit < 0 && scale.x == scale.y && scale.y == scale.z && scale.x)
    {
        activetmu(cur.glowunit);
        if(!cur.envscale.x)
        {
            clienttmu(cur.glowunit);
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            setuptmu(cur.glowunit, "T , P @ Pa", "= Pa");
            glEnableClientState(GL_NORMAL_ARRAY);
            reflectiontexgen(true);
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(envmatrix.v);
            glMatrixMode(GL_MODELVIEW);
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
            clienttmu(cur.diffuseunit);
            cur.glowunitactive = true;
            cur.glowunitscroll = false;
            // A scale of -1 makes the comparison below send the colour for this first slot. It
            // also marks the unit as holding a cube map, since a non-zero envscale.x is the sign
            // tested elsewhere.
            cur.envscale.x = -1;
        }
        else if(!cur.glowunitactive)
        {
            glEnable(GL_TEXTURE_CUBE_MAP_ARB);
            cur.glowunitactive = true;
        }
        if(cur.envscale.x != scale.x)
        {
            cur.envscale.x = scale.x;
            cur.color[3] = scale.x;
            sendcolor(cur.color);
        }
        if(hastex(slot, TEXTYPE_ENVMAP))
        {
            Texture *t = firsttex(slot, TEXTYPE_ENVMAP);
            if(t) bindtex(cur, cur.glowunit, GL_TEXTURE_CUBE_MAP_ARB, t->id);
        }
        return;
    }
    cur.deferredpasses |= 1 << TEXTYPE_ENVMAP;
    vslot.skipped |= 1 << TEXTYPE_ENVMAP;
}

static Shader *findglarefallback(const char *name, Shader *&cache, bool &looked)
{
    if(!looked)
    {
        cache = lookupshaderbyname(name);
        looked = true;
        if(!cache) conoutf(CONMSG_WARN, "WARNING: no shader \"%s\"; its geometry is left out of the glare", name);
    }
    return cache;
}

// The first usable variant of a row, walking down from index start; none gives s itself.
static Shader *rowvariant(Shader *s, int row, int start)
{
    vector<Shader *> &variants = s->rows[row];
    // Starts at the wanted index, or at the last one in the row, and goes down past variants
    // flagged invalid. NULL means that the row has nothing usable, and chooseshader then picks a
    // substitute that suits the pass.
    for(int i = min(start, variants.length() - 1); i >= 0; i--) if(!(variants[i]->type & SHTYPE_INVALID)) return variants[i];
    return NULL;
}

// false when the batch has no shader to be drawn with in this pass
static bool chooseshader(renderstate &cur, Shader *s, Slot &slot, VSlot &vslot, bool shadowed)
{
    if(fixedfunction()) return true;
    Shader *chosen = NULL;
    if(glaring)
    {
        static Shader *blendfallback = NULL, *alphafallback = NULL, *worldfallback = NULL;
        static bool blendlooked = false, alphalooked = false, worldlooked = false;
        Shader *detail = s ? s->detail : NULL;
        if(!detail) return true;
        vector<Shader *> &row = detail->rows[SHROW_GLARE];
        if(row.length())
        {
            // A glare row is indexed by the number of visible dynamic lights or, without
            // SHTYPE_GLARELIGHTS, by 0 for ordinary and 1 for blended geometry; both are limited
            // to the row's last entry.
            int start = row[0]->type & SHTYPE_GLARELIGHTS ? min(cur.visibledynlights, row.length() - 1) : min(int(cur.blendpass), row.length() - 1);
            chosen = rowvariant(detail, SHROW_GLARE, start);
        }
        if(!chosen)
        {
            chosen = cur.blendpass ? findglarefallback("noglareblendworld", blendfallback, blendlooked) :
                     cur.alphapass ? findglarefallback("noglarealphaworld", alphafallback, alphalooked) :
                                     findglarefallback("noglareworld", worldfallback, worldlooked);
            if(!chosen) return false;
        }
    }
    else if(fading && !cur.blendpass && !cur.alphapass)
    {
        if(s) s->setvariant(cur.visibledynlights, shadowed ? SHROW_SHADOWMAPWATER : SHROW_WATER, slot, vslot);
        return true;
    }
    else if(shadowed)
    {
        Shader *detail = s ? s->detail : NULL;
        if(!detail) return true;
        chosen = rowvariant(detail, SHROW_SHADOWMAP, cur.visibledynlights);
        if(!chosen) chosen = detail;
    }
    else if(cur.visibledynlights > 0)
    {
        // The plain shader covers the case of no lights, so this row starts at one light: two
        // visible lights use index 1. The water and shadow rows are indexed by the count itself.
        if(s) s->setvariant(cur.visibledynlights - 1, SHROW_DYNLIGHT, slot, vslot);
        return true;
    }
    else
    {
        chosen = s ? s->detail : NULL;
        if(!chosen) return true;
    }
    // Binding is skipped when the same program is still current, but the slot parameters are sent
    // each time because two slots can share a shader.
    if(chosen != Shader::lastshader) chosen->bindprograms();
    chosen->flushenvparams(&slot);
    chosen->setslotparams(slot, vslot);
    return true;
}

void changeshader(renderstate &cur, Shader *s, Slot &slot, VSlot &vslot, bool shadowed)
{
    chooseshader(cur, s, slot, vslot, shadowed);
}

// ---- texture units and caustics ------------------------------------------

VARFP(caustics, 0, 1, 1, loadcaustics());
VARR(causticscale, 0, 100, 10000);
VARR(causticmillis, 0, 75, 1000);

Texture *caustictex[32] = { NULL };
static bool needcaustics = false;

// needcaustics stays set after the first forced call, so switching the caustics variable on later
// loads the frames, while before that call changing it loads nothing. If the first frame is
// present, the whole set is taken as loaded.
void loadcaustics(bool force)
{
    if(force) needcaustics = true;
    if(!caustics || !needcaustics) return;
    useshaderbyname("caustic");
    if(caustictex[0]) return;
    loopi(32)
    {
        fixedstring name;
        formatstring(name, fixedfunction() ? "<grey><mad:0.6,0.4>packages/caustics/caust%.2d.png" : "<grey><mad:-0.6,0.6>packages/caustics/caust%.2d.png", i);
        caustictex[i] = textureload(name, 0, true, true);
    }
}

// texture coordinates s and t from the object-space position by two planes
static void objecttexgen(const GLfloat *s, const GLfloat *t)
{
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
}

static Shader *causticshader()
{
    static Shader *s = NULL;
    static bool looked = false;
    if(!looked) { s = lookupshaderbyname("caustic"); looked = true; }
    return s;
}

// Puts two neighbouring frames of the 32-frame loop on tmu and tmu + 1 and cross-fades them. With
// causticmillis 75 and lastmillis 2450, frame is 32 % 32 = 0 and blend is 50 / 75, about 0.67, so
// frame 1 weighs more. causticscale and causticmillis must not be zero here; rendergeom drops the
// caustics when either is.
void setupcaustics(int tmu, float strength, float *colorout)
{
    if(!caustictex[0]) loadcaustics(true);
    float k = 100.0f / causticscale;
    GLfloat s[4] = { 0.011f * k, 0, 0.0066f * k, 0 }, t[4] = { 0, 0.011f * k, 0.0066f * k, 0 };
    int frame = (lastmillis / causticmillis) % 32;
    float blend = float(lastmillis % causticmillis) / causticmillis;
    if(colorout) colorout[3] = blend;
    else glColor4f(1, 1, 1, blend);
    loopi(2)
    {
        activetmu(tmu + i);
        glEnable(GL_TEXTURE_2D);
        Texture *tex = caustictex[(frame + i) % 32];
        glBindTexture(GL_TEXTURE_2D, tex ? tex->id : notexture->id);
        if(fixedfunction())
        {
            objecttexgen(s, t);
            if(i) setuptmu(tmu + i, colorout ? "= P" : "T , P @ Ca");
            else setuptmu(tmu, colorout ? "$1 , $0 @ Ca" : "= T");
        }
    }
    if(fixedfunction()) return;
    Shader *cs = causticshader();
    if(cs) cs->set();
    setlocalparamf("texgenS", PARAMKIND_VERTEX, 0, s[0], s[1], s[2], s[3]);
    setlocalparamf("texgenT", PARAMKIND_VERTEX, 1, t[0], t[1], t[2], t[3]);
    // The two frame weights sum to strength at each moment: with blend 0.25 and strength 1 they
    // are 0.75 and 0.25.
    setlocalparamf("frameoffset", PARAMKIND_PIXEL, 0, (1 - blend) * strength, blend * strength, strength, 0);
}

// Assigns the texture units for the pass and sets their combiners; cleanupTMUs must undo it with
// the same record. On the shader path the common parameters are sent here. On the fixed-function
// path the assignment depends on how many units exist and on whether lights, glow and caustics are
// wanted.
void setupTMUs(renderstate &cur, float causticspass, bool fogpass)
{
    (void)fogpass;
    if(!fixedfunction())
    {
        invalidateenvparams(PARAMKIND_VERTEX, 10, 14);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        for(int i = 2; i < min(maxtmus, int(MAXBOUNDTEX)); i++) { activetmu(i); glEnable(GL_TEXTURE_2D); }
        activetmu(0);
        setenvparamf("colorparams", PARAMKIND_PIXEL, 6, 2, 2, 2, 1);
        setenvparamf("camera", PARAMKIND_VERTEX, 4, camera1->pos.x, camera1->pos.y, camera1->pos.z, 1);
        setenvparamf("ambient", PARAMKIND_PIXEL, 5, ambientcolor.x / 255.0f, ambientcolor.y / 255.0f, ambientcolor.z / 255.0f, 0);
        setenvparamf("millis", PARAMKIND_VERTEX, 6, lastmillis / 1000.0f, lastmillis / 1000.0f, lastmillis / 1000.0f, 0);
    }
    else
    {
        if(nolights) cur.lightmapunit = -1;
        else if(maxtmus > 2)
        {
            // With at least four units and full-strength caustics the order is caustics on 0 and
            // 1, diffuse on 2, lightmap on 3 and, given a fifth unit, glow on 4. Otherwise
            // caustics are left to a pass of their own and the third unit goes to glow.
            if(maxtmus != 3 && (hasTEX || hasTE4) && causticspass >= 1)
            {
                cur.causticunit = 0;
                cur.diffuseunit = 2;
                cur.lightmapunit = 3;
                if(maxtmus != 4 && glowpass && !cur.alphapass) cur.glowunit = 4;
            }
            else if(glowpass && !cur.alphapass) cur.glowunit = 2;
        }
        if(cur.glowunit >= 0)
        {
            selecttmu(cur.glowunit);
            setuptmu(cur.glowunit, "P + T", "= Pa");
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            identitytexmatrix();
        }
        if(cur.causticunit >= 0) setupcaustics(cur.causticunit, causticspass, cur.color);
    }
    sendcolor(cur.color);
    if(cur.lightmapunit >= 0)
    {
        selecttmu(cur.lightmapunit);
        setuptmu(cur.lightmapunit, "P * T x 2", "= Pa");
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        identitytexmatrix();
        selecttmu(cur.diffuseunit);
        glEnable(GL_TEXTURE_2D);
        // When diffuse is not on unit 0, it must multiply by the caustics from the units before it
        // instead of replacing them.
        setuptmu(cur.diffuseunit, cur.diffuseunit > 0 ? "P * T" : "= T",
                 cur.alphapass ? "= Ca" : (cur.diffuseunit > 0 ? "= Ta" : "Ca * Ta"));
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    identitytexmatrix();
}

void cleanupTMUs(renderstate &cur, float causticspass, bool fogpass)
{
    (void)causticspass; (void)fogpass;
    if(cur.lightmapunit >= 0)
    {
        selecttmu(cur.lightmapunit);
        resettmu(cur.lightmapunit);
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        identitytexmatrix();
    }
    if(cur.glowunit >= 0)
    {
        selecttmu(cur.glowunit);
        resettmu(cur.glowunit);
        // The glow unit can end a pass either as a cube map or as a 2D glow map; envscale.x tells
        // which state has to be undone.
        if(cur.envscale.x)
        {
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
        }
        else
        {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        identitytexmatrix();
    }
    if(cur.causticunit >= 0) loopi(2)
    {
        selecttmu(cur.causticunit + i);
        resettmu(cur.causticunit + i);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_2D);
    }
    if(cur.lightmapunit >= 0)
    {
        selecttmu(cur.diffuseunit);
        resettmu(cur.diffuseunit);
        glDisable(GL_TEXTURE_2D);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    identitytexmatrix();
    if(!fixedfunction())
    {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        for(int i = 2; i < min(maxtmus, int(MAXBOUNDTEX)); i++) { activetmu(i); glDisable(GL_TEXTURE_2D); }
    }
    if(cur.lightmapunit >= 0)
    {
        selecttmu(0);
        glEnable(GL_TEXTURE_2D);
    }
}

void cleanuptexgen(renderstate &cur)
{
    if(cur.texgendim >= 0 && cur.texgendim <= 2) identitytexmatrix();
}

// The env pass: the cube map on unit 0, the diffuse texture's alpha on
// unit 1 masking it where the texture carries one.
void setupenvpass(renderstate &cur)
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    loopk(4) cur.color[k] = 1;
    sendcolor(cur.color);
    cur.glowunit = 0;
    // Equal channels agree with the blend function set above, so wasgrey starts out true, and a
    // slot with any other scale will send its colour.
    cur.envscale = vec(-1, -1, -1);
    selecttmu(0);
    setuptmu(0, "= T", "= Ca");
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    reflectiontexgen(true);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(envmatrix.v);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_NORMAL_ARRAY);
    selecttmu(1);
    cur.envmaskon = false;
    cur.diffuseunit = 1;
    setuptmu(1, "= P", "Pa * Ta");
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void cleanupenvpass(renderstate &cur)
{
    selecttmu(1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    resettmu(1);
    // The diffuse scroll was loaded on unit 1, so this has to run while that unit is still active.
    cleanuptexgen(cur);
    selecttmu(0);
    resettmu(0);
    glDisableClientState(GL_NORMAL_ARRAY);
    reflectiontexgen(false);
    identitytexmatrix();
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glEnable(GL_TEXTURE_2D);
    // the passes after this one keep the diffuse texture on unit 0
    cur.diffuseunit = 0;
}

// ---- geometry batches ----------------------------------------------------

vector<geombatch> geombatches;
int firstbatch = -1, numbatches = 0;

static inline int compareuint(uint a, uint b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The vertex buffer is compared first, then on the shader path the light mask, shader and
// parameter count, then texture, lightmap, env map and dim. A result of 0 means that two sets can
// be drawn with the same state; equal texture indices are what makes their slots equal.
static int comparebatch(const geombatch &a, const geombatch &b)
{
    int c = compareuint(a.va->vertbuf, b.va->vertbuf);
    if(c) return c;
    if(!fixedfunction())
    {
        if((c = compareuint(a.va->dynlightmask, b.va->dynlightmask))) return c;
        Shader *sa = a.vslot->slot->shader, *sb = b.vslot->slot->shader;
        if(sa != sb) return sa < sb ? -1 : 1;
        int na = a.vslot->slot->params.length(), nb = b.vslot->slot->params.length();
        if(na != nb) return na < nb ? -1 : 1;
    }
    const elementset &x = *a.elements, &y = *b.elements;
    if((c = compareuint(x.texture, y.texture))) return c;
    if((c = compareuint(x.lmid, y.lmid))) return c;
    if((c = compareuint(x.envmap, y.envmap))) return c;
    return compareuint(x.dim, y.dim);
}

// Adds element sets to the pending batches: a sorted list of groups linked by nextgroup, with
// equal sets chained under a group's head by nextsame. With texs NULL the array's opaque sets are
// used or, in the alpha sweeps, its alpha sets. There must be at least one set, since an empty
// first call would leave firstbatch naming a batch that does not exist.
void mergetexs(renderstate &cur, vtxarray *va, elementset *texs, int numtexs, ushort *edata)
{
    if(!texs)
    {
        texs = va->elementsets;
        numtexs = va->numtexs;
        edata = va->indexdata;
        if(cur.alphapass)
        {
            // Sets and indices lie in the order opaque, blended, alpha back, alpha front, so the
            // first two are stepped over. The second sweep takes the back sets as well as the
            // front ones.
            texs += va->numtexs + va->numblends;
            edata += 3 * (va->numtris + va->blendtris);
            numtexs = va->numalphaback;
            if(cur.alphapass > 1) numtexs += va->numalphafront;
        }
    }
    // The first array's sets are linked as they come, without comparison, which relies on an
    // array's sets already being in comparebatch order.
    if(firstbatch < 0)
    {
        firstbatch = geombatches.length();
        numbatches = numtexs;
        loopi(numtexs)
        {
            geombatch &b = geombatches.add();
            b.elements = &texs[i];
            b.vslot = &lookupvslot(texs[i].texture, true);
            b.indexstart = edata;
            b.va = va;
            // length already counts the batch just added, so it is the index that the next one
            // will get.
            b.nextgroup = i + 1 < numtexs ? geombatches.length() : -1;
            b.nextsame = -1;
            edata += texs[i].length[1];
        }
        return;
    }
    // The search for each set carries on where the last one stopped instead of at the head of the
    // list, which is right only because the incoming sets ascend too.
    int prevbatch = -1, curbatch = firstbatch;
    loopi(numtexs)
    {
        int n = geombatches.length();
        geombatch &b = geombatches.add();
        b.elements = &texs[i];
        b.vslot = &lookupvslot(texs[i].texture, true);
        b.indexstart = edata;
        b.va = va;
        b.nextgroup = b.nextsame = -1;
        edata += texs[i].length[1];
        for(;;)
        {
            if(curbatch < 0)
            {
                // past the end: a new last group
                geombatches[prevbatch].nextgroup = n;
                prevbatch = n;
                numbatches++;
                break;
            }
            geombatch &head = geombatches[curbatch];
            int c = comparebatch(geombatches[n], head);
            if(c < 0)
            {
                geombatches[n].nextgroup = curbatch;
                if(prevbatch >= 0) geombatches[prevbatch].nextgroup = n;
                else firstbatch = n;
                prevbatch = n;
                numbatches++;
                break;
            }
            if(!c)
            {
                if(head.nextsame < 0)
                {
                    // The newcomer becomes the head of a group of two and takes over the old
                    // head's place in the group list. Later equals are appended at the end of the
                    // chain: adding A, B and C in turn gives B, A, C.
                    geombatches[n].nextsame = curbatch;
                    geombatches[n].nextgroup = head.nextgroup;
                    head.nextgroup = -1;
                    if(prevbatch >= 0) geombatches[prevbatch].nextgroup = n;
                    else firstbatch = n;
                    curbatch = n;
                }
                else
                {
                    int last = curbatch;
                    while(geombatches[last].nextsame >= 0) last = geombatches[last].nextsame;
                    geombatches[last].nextsame = n;
                }
                break;
            }
            prevbatch = curbatch;
            curbatch = head.nextgroup;
        }
    }
}

static bool warnedunits = false;

// the slot's textures beyond the diffuse one on the units after the lightmap
static void bindslottextures(renderstate &cur, Slot &slot)
{
    Shader *s = slot.shader;
    // Unit numbers follow the lightmap: a directional lightmap takes one extra unit, an env map
    // the next, and the other textures fill up from there in slot order. With the lightmap on unit
    // 1 and both flags set, the env map is on 3 and the first other texture on 4.
    int unit = cur.lightmapunit + 1, envunit = -1;
    if(s && s->type & SHTYPE_DIRLIGHTMAP) unit++;
    if(s && s->type & SHTYPE_ENVMAP) envunit = unit++;
    loopi(slot.textures.length())
    {
        Slot::Tex &t = slot.textures[i];
        if(t.type == TEXTYPE_DIFFUSE || t.combined >= 0 || !t.t) continue;
        if(t.type == TEXTYPE_ENVMAP)
        {
            if(envunit >= 0) bindtex(cur, envunit, GL_TEXTURE_CUBE_MAP_ARB, t.t->id);
            continue;
        }
        if(!bindtex(cur, unit, GL_TEXTURE_2D, t.t->id))
        {
            if(!warnedunits)
            {
                warnedunits = true;
                conoutf(CONMSG_WARN, "WARNING: slot %d needs more than %d texture units; its further textures are not bound", slot.index, int(MAXBOUNDTEX));
            }
            break;
        }
        unit++;
    }
    activetmu(cur.diffuseunit);
}

static void disableglow(renderstate &cur)
{
    activetmu(cur.glowunit);
    glDisable(cur.envscale.x ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D);
    activetmu(cur.diffuseunit);
    cur.glowunitactive = false;
}

// Switches textures, tint, alpha and glow state when the slot changes. The shader path sends tint
// and alpha as one parameter. The fixed-function path goes through changecolor, changeglow and
// changeenv, and effects that do not fit are recorded both in deferredpasses and in the slot's
// skipped bits.
static void changeslottmus(renderstate &cur, int pass, Slot &slot, VSlot &vslot)
{
    if(pass == GEOMPASS_LIGHTMAP || pass == GEOMPASS_COLOR || pass == GEOMPASS_ENVMAP || pass == GEOMPASS_DYNLIGHT)
    {
        Texture *diffuse = slot.textures.empty() || !slot.textures[0].t ? notexture : slot.textures[0].t;
        bindtex(cur, cur.diffuseunit, GL_TEXTURE_2D, diffuse->id);
        activetmu(cur.diffuseunit);
    }
    if(!fixedfunction())
    {
        if(cur.alphapass)
        {
            float a = cur.alphapass == 1 ? vslot.alphaback : vslot.alphafront;
            if(cur.colorscale != vslot.colorscale || cur.alphascale != a)
            {
                cur.colorscale = vslot.colorscale;
                cur.alphascale = a;
                // The colour is multiplied by alpha here because the shader paths blend alpha
                // faces with GL_ONE as the source factor. The fog colour is scaled in the same
                // way, or fogged alpha faces would add too much fog.
                setenvparamf("colorparams", PARAMKIND_PIXEL, 6, 2 * a * vslot.colorscale.x, 2 * a * vslot.colorscale.y, 2 * a * vslot.colorscale.z, a);
                float fogc[4] = { a * cur.fogcolor[0], a * cur.fogcolor[1], a * cur.fogcolor[2], cur.fogcolor[3] };
                glFogfv(GL_FOG_COLOR, fogc);
            }
        }
        else if(cur.colorscale != vslot.colorscale)
        {
            cur.colorscale = vslot.colorscale;
            setenvparamf("colorparams", PARAMKIND_PIXEL, 6, 2 * vslot.colorscale.x, 2 * vslot.colorscale.y, 2 * vslot.colorscale.z, 1);
        }
        bindslottextures(cur, slot);
    }
    else
    {
        if(pass == GEOMPASS_LIGHTMAP || pass == GEOMPASS_COLOR)
        {
            if(cur.alphapass)
            {
                float a = cur.alphapass == 1 ? vslot.alphaback : vslot.alphafront;
                bool changed = cur.colorscale != vslot.colorscale;
                if(changed) changecolor(cur, pass, slot, vslot);
                if(changed || cur.alphascale != a)
                {
                    cur.alphascale = a;
                    cur.color[3] = a;
                    sendcolor(cur.color);
                }
            }
            else if(cur.colorscale != vslot.colorscale)
            {
                changecolor(cur, pass, slot, vslot);
                sendcolor(cur.color);
            }
            // Cleared when the slot is taken up, before the glow and env code below may set bits
            // again; the later passes read what is left here to pick their sets.
            vslot.skipped = 0;
        }
        else if(pass == GEOMPASS_DYNLIGHT && cur.colorscale != vslot.colorscale)
        {
            cur.colorscale = vslot.colorscale;
            vec c = vec(cur.lightcolor).mul(vslot.colorscale);
            glColor3f(c.x, c.y, c.z);
        }
        bool envmapped = (pass == GEOMPASS_LIGHTMAP || pass == GEOMPASS_ENVMAP) && slot.shader && slot.shader->type & SHTYPE_ENVMAP &&
                         slot.ffenv && hasCM && maxtmus > 1 && envpass;
        if(envmapped)
        {
            if(cur.glowunit < 0) { cur.deferredpasses |= 1 << TEXTYPE_ENVMAP; vslot.skipped |= 1 << TEXTYPE_ENVMAP; }
            else changeenv(cur, pass, slot, vslot, NULL);
        }
        else if(hastex(slot, TEXTYPE_GLOW))
        {
            if(pass == GEOMPASS_LIGHTMAP || pass == GEOMPASS_COLOR)
            {
                if(cur.glowunit < 0) { cur.deferredpasses |= 1 << TEXTYPE_GLOW; vslot.skipped |= 1 << TEXTYPE_GLOW; }
                else changeglow(cur, pass, slot, vslot);
            }
            else if(pass == GEOMPASS_GLOW && vslot.skipped & (1 << TEXTYPE_GLOW)) changeglow(cur, pass, slot, vslot);
        }
        else if(cur.glowunitactive) disableglow(cur);
        // A deferred effect leaves the unit showing whatever the previous slot used, so it is
        // switched off for this slot.
        if(cur.glowunitactive && vslot.skipped) disableglow(cur);
        activetmu(cur.diffuseunit);
    }
    cur.curvslot = &vslot;
    cur.curslot = &slot;
}

static void drawrange(const elementset &es, ushort *start, int count, int minvert, int maxvert)
{
    (void)es;
    drawtris(minvert, maxvert, count, start);
    vtris += count / 3;
}

// Draws one group in up to two rounds. An array that receives shadows splits each set at
// length[0]: with lengths 300 and 420 the first round draws 300 indices with the plain shader and
// the second the other 120 with the shadowed one. Arrays without shadows draw all 420 in the first
// round. Keeping the rounds apart costs one shader change for the group instead of one for each
// array.
static void renderbatch(renderstate &cur, geombatch &head)
{
    Slot &slot = *head.vslot->slot;
    VSlot &vslot = *head.vslot;
    int rendered = -1;
    geombatch *shadowbatch = NULL;
    for(geombatch *b = &head;; b = &geombatches[b->nextsame])
    {
        const elementset &es = *b->elements;
        int count = b->va->shadowed ? es.length[0] : es.length[1];
        if(count > 0)
        {
            if(rendered < 0)
            {
                // The shader is chosen only once there is something to draw, and a false result
                // means that this group has no shader in the current pass.
                if(!fixedfunction() && !chooseshader(cur, slot.shader, slot, vslot, false)) return;
                rendered = 0;
                gbatches++;
            }
            int minvert = b->va->shadowed ? es.minvert[0] : min(es.minvert[0], es.minvert[1]),
                maxvert = b->va->shadowed ? es.maxvert[0] : max(es.maxvert[0], es.maxvert[1]);
            drawrange(es, b->indexstart, count, minvert, maxvert);
        }
        if(!shadowbatch && count < es.length[1]) shadowbatch = b;
        if(b->nextsame < 0) break;
    }
    if(!shadowbatch) return;
    bool begun = false;
    for(geombatch *b = shadowbatch;; b = &geombatches[b->nextsame])
    {
        const elementset &es = *b->elements;
        if(b->va->shadowed && es.length[1] > es.length[0])
        {
            if(!begun)
            {
                if(!fixedfunction() && !chooseshader(cur, slot.shader, slot, vslot, true)) return;
                begun = true;
                gbatches++;
            }
            drawrange(es, b->indexstart + es.length[0], es.length[1] - es.length[0], es.minvert[1], es.maxvert[1]);
        }
        if(b->nextsame < 0) break;
    }
}

static void bindlightmap(renderstate &cur, const elementset &es, Slot &slot)
{
    int lmid = es.lmid;
    // With brightengeom the ordinary lightmaps are replaced by the bright one; the reserved ids
    // keep their own unless fullbright is on in edit mode.
    if(brightengeom && (lmid < LMID_RESERVED || (fullbright && editmode))) lmid = LMID_BRIGHT;
    if(!lightmaptexs.inrange(lmid) || cur.lightmapunit < 0) return;
    bindtex(cur, cur.lightmapunit, GL_TEXTURE_2D, lightmaptexs[lmid].id);
    if(!fixedfunction() && slot.shader && slot.shader->type & SHTYPE_DIRLIGHTMAP && lightmaptexs.inrange(lmid + 1))
        bindtex(cur, cur.lightmapunit + 1, GL_TEXTURE_2D, lightmaptexs[lmid + 1].id);
    if(fixedfunction() && slot.shader && slot.shader->type & SHTYPE_ENVMAP && es.envmap != ENVMAPID_SLOT && cur.envscale.x)
        bindtex(cur, cur.glowunit, GL_TEXTURE_CUBE_MAP_ARB, lookupenvmap(es.envmap));
    activetmu(cur.diffuseunit);
}

// Draws the pending groups in list order, changing only the state that differs from the group
// before, and then empties the list. Batches read flags such as shadowed from their arrays at this
// point, so they must be flushed before those flags are computed for another pass.
void renderbatches(renderstate &cur, int pass)
{
    cur.curslot = NULL;
    cur.curvslot = NULL;
    if(firstbatch >= 0)
    {
        setdepthmask(cur, !cur.alphapass);
        if(!cur.colormask)
        {
            cur.colormask = true;
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, cur.alphapass ? GL_FALSE : GL_TRUE);
        }
    }
    for(int curbatch = firstbatch; curbatch >= 0;)
    {
        geombatch &b = geombatches[curbatch];
        curbatch = b.nextgroup;
        Slot &slot = *b.vslot->slot;
        VSlot &vslot = *b.vslot;
        if(cur.curvbuf != b.va->vertbuf) changevbuf(cur, pass, b.va);
        if(cur.curvslot == &vslot)
        {
            if(b.elements->dim != cur.texgendim) changetexgen(cur, b.elements->dim, slot, vslot);
        }
        else
        {
            changeslottmus(cur, pass, slot, vslot);
            int dim = b.elements->dim;
            // The slot is compared as well because two slots with the same dim may scroll
            // differently. The last test catches a glow unit that was switched on while its matrix
            // has no scroll yet.
            if(dim != cur.texgendim || (dim <= 2 && cur.texgenvslot != &vslot) ||
               (!cur.glowunitscroll && cur.glowunitactive && !cur.envscale.x))
                changetexgen(cur, dim, slot, vslot);
        }
        if(pass == GEOMPASS_LIGHTMAP)
        {
            bindlightmap(cur, *b.elements, slot);
            if(cur.curdynlightmask != b.va->dynlightmask)
            {
                cur.visibledynlights = setdynlights(b.va);
                cur.curdynlightmask = b.va->dynlightmask;
            }
        }
        else if(pass == GEOMPASS_ENVMAP) changeenv(cur, GEOMPASS_ENVMAP, slot, vslot, &b);
        renderbatch(cur, b);
    }
    if(pass == GEOMPASS_LIGHTMAP && cur.glowunitactive) disableglow(cur);
    // The list must be empty afterwards: mergetexs takes a firstbatch below 0 as the sign to start
    // a new one.
    geombatches.setsize(0);
    firstbatch = -1;
    numbatches = 0;
}

// ---- world geometry passes -----------------------------------------------

static vector<vtxarray *> foggedvas;
static const float zerofog[4] = { 0, 0, 0, 1 }, onefog[4] = { 1, 1, 1, 1 };
static GLuint attenxytex = 0, attenztex = 0;

static inline vtxarray *firstva() { return reflecting ? reflectedva : visibleva; }
static inline vtxarray *nextva(vtxarray *va) { return reflecting ? va->reflnext : va->visnext; }

static inline bool vafogged(vtxarray *va, bool fogpass)
{
    // In a fog pass an array is fogged when its top is at least waterfog below the surface;
    // otherwise the class from culling decides.
    return fogpass ? va->geommax.z <= reflectz - waterfog : va->visclass == VIS_FOGGED;
}

// the tests every extra pass applies to an array before drawing it
static bool extrapasses(vtxarray *va, bool fogpass)
{
    if(refracting)
    {
        // Below zero the view keeps what is under the plane and above zero what is over it, so
        // arrays wholly on the other side are dropped.
        if(refracting < 0 ? va->geommin.z > reflectz : va->geommax.z <= reflectz) return false;
        if(va->occlusion) return false;
        if(cubeoutside(va->origin, va->size)) return false;
    }
    else if(reflecting)
    {
        if(va->geommax.z <= reflectz) return false;
    }
    else if(va->occlusion) return false;
    return !vafogged(va, fogpass);
}

static inline int drawpass() { return nolights ? GEOMPASS_COLOR : GEOMPASS_LIGHTMAP; }

static inline void flushbatches(renderstate &cur, int pass) { if(firstbatch >= 0) renderbatches(cur, pass); }

static Shader *nocolorglsl()
{
    static Shader *s = NULL;
    static bool looked = false;
    if(!looked) { s = lookupshaderbyname("nocolorglsl"); looked = true; }
    return s;
}

// Lays down depth alone for an array. One draw call can cover all its sets, because their indices
// are contiguous and their textures do not matter.
void renderzpass(renderstate &cur, vtxarray *va)
{
    if(cur.curvbuf != va->vertbuf) changevbuf(cur, GEOMPASS_DEPTH, va);
    setdepthmask(cur, true);
    setcolormask(cur, false);
    int firsttex = 0, numtris = va->numtris;
    ushort *edata = va->indexdata;
    if(cur.alphapass)
    {
        firsttex += va->numtexs + va->numblends;
        edata += 3 * (va->numtris + va->blendtris);
        numtris = va->alphabacktris + va->alphafronttris;
        xtravertsva += 3 * numtris;
    }
    else xtravertsva += va->numverts;
    // Consecutive sets are split into runs by whether their shader is GLSL, and each run uses the
    // depth-only shader of its own kind, so that its depth agrees with the colour drawn over it
    // later.
    if(renderpath == RENDERPATH_ASSEMBLYGLSL && apple_glsldepth_bug)
    {
        int lastsets = va->numtexs;
        if(cur.alphapass) lastsets = va->numalphaback + va->numalphafront;
        int start = 0;
        while(start < lastsets)
        {
            elementset *sets = va->elementsets + firsttex;
            bool glsl = lookupvslot(sets[start].texture, false).slot->shader && lookupvslot(sets[start].texture, false).slot->shader->type & SHTYPE_GLSL;
            int end = start, count = 0;
            while(end < lastsets)
            {
                Shader *s = lookupvslot(sets[end].texture, false).slot->shader;
                if((s && s->type & SHTYPE_GLSL) != glsl) break;
                count += sets[end].length[1];
                end++;
            }
            Shader *use = glsl ? nocolorglsl() : nocolorshader;
            if(use) use->set();
            drawtris(va->minvert, va->maxvert, count, edata);
            edata += count;
            start = end;
        }
        return;
    }
    if(nocolorshader) nocolorshader->set();
    drawtris(va->minvert, va->maxvert, 3 * numtris, edata);
}

// Batches from other arrays are flushed first so that the query counts only this array's samples,
// and its own batches must be flushed before the query ends for the same reason.
static void renderqueried(renderstate &cur, vtxarray *va, int pass)
{
    flushbatches(cur, pass);
    beginquery(va->query);
    mergetexs(cur, va);
    flushbatches(cur, pass);
    endquery();
}

// the faces of the array that look along the shadow direction
void rendershadowmappass(renderstate &cur, vtxarray *va)
{
    if(cur.curvbuf != va->vertbuf) changevbuf(cur, GEOMPASS_SHADOWMAP, va);
    ushort *edata = va->indexdata;
    loopi(va->numtexs)
    {
        elementset &es = va->elementsets[i];
        int count = es.length[1] - es.length[0];
        if(count > 0) drawrange(es, edata + es.length[0], count, es.minvert[1], es.maxvert[1]);
        edata += es.length[1];
    }
}

// Draws or queues one array for a pass. Passes that need slot textures go through mergetexs and
// reach the screen only when the batches are flushed, while the depth, caustics and shadow passes
// draw at once. doquery wraps the array's samples in its query, which forces a flush around
// batched geometry.
void renderva(renderstate &cur, vtxarray *va, int pass, bool fogpass, bool doquery)
{
    switch(pass)
    {
        case GEOMPASS_LIGHTMAP:
        case GEOMPASS_COLOR:
            if(!cur.alphapass) vverts += va->numverts;
            // Both marks are cleared for each colour pass, since reflections, env maps and glare
            // reuse the arrays and must not inherit the main view's shadows and lights.
            va->shadowed = false;
            va->dynlightmask = 0;
            if(vafogged(va, fogpass)) { foggedvas.add(va); break; }
            if(!fixedfunction() && !envmapping && !glaring && !cur.alphapass)
            {
                va->shadowed = isshadowmapreceiver(va);
                calcdynlightmask(va);
            }
            if(doquery && va->query) renderqueried(cur, va, pass);
            else
            {
                mergetexs(cur, va);
                if(!batchgeom) flushbatches(cur, pass);
            }
            break;
        case GEOMPASS_DEPTH:
            if(doquery && va->query) beginquery(va->query);
            renderzpass(cur, va);
            if(doquery && va->query) endquery();
            break;
        case GEOMPASS_GLOW:
        case GEOMPASS_ENVMAP:
        {
            int bit = pass == GEOMPASS_GLOW ? 1 << TEXTYPE_GLOW : 1 << TEXTYPE_ENVMAP;
            if(!(va->texmask & bit)) break;
            elementset *sets = va->elementsets;
            int numsets = va->numtexs;
            ushort *edata = va->indexdata;
            if(cur.alphapass)
            {
                sets += va->numtexs + va->numblends;
                edata += 3 * (va->numtris + va->blendtris);
                numsets = va->numalphaback + (cur.alphapass > 1 ? va->numalphafront : 0);
            }
            int run = -1;
            ushort *runstart = edata;
            // Hands each run of consecutive sets with a skipped effect to mergetexs. One step past
            // the end closes a run that reaches it: with sets 1 and 2 of three qualifying, the
            // call comes at i equal to 3 with a count of 2. runstart keeps the run's first index,
            // because edata has moved on by then.
            loopi(numsets + 1)
            {
                bool qualifies = false;
                if(i < numsets)
                {
                    VSlot &vslot = lookupvslot(sets[i].texture, false);
                    Slot &slot = *vslot.slot;
                    qualifies = pass == GEOMPASS_GLOW ? hastex(slot, TEXTYPE_GLOW) && vslot.skipped & bit :
                                slot.shader && slot.shader->type & SHTYPE_ENVMAP && vslot.skipped & bit;
                }
                if(qualifies && run < 0) { run = i; runstart = edata; }
                else if(!qualifies && run >= 0) { mergetexs(cur, va, &sets[run], i - run, runstart); run = -1; }
                if(i < numsets) edata += sets[i].length[1];
            }
            if(!batchgeom) flushbatches(cur, pass);
            break;
        }
        case GEOMPASS_CAUSTICS:
            if(cur.curvbuf != va->vertbuf) changevbuf(cur, GEOMPASS_CAUSTICS, va);
            drawtris(va->minvert, va->maxvert, 3 * va->numtris, va->indexdata);
            xtravertsva += va->numverts;
            break;
        case GEOMPASS_SHADOWMAP:
            if(isshadowmapreceiver(va)) rendershadowmappass(cur, va);
            break;
        case GEOMPASS_DYNLIGHT:
        {
            vec d(0, 0, 0);
            loopk(3)
            {
                if(cur.dynlightpos[k] < va->geommin[k]) d[k] = va->geommin[k] - cur.dynlightpos[k];
                else if(cur.dynlightpos[k] > va->geommax[k]) d[k] = cur.dynlightpos[k] - va->geommax[k];
            }
            if(d.magnitude() >= cur.dynlightradius) break;
            vverts += va->numverts;
            mergetexs(cur, va);
            if(!batchgeom) flushbatches(cur, pass);
            break;
        }
        case GEOMPASS_BLEND:
        {
            // Blended sets follow the opaque ones in both lists. They are flushed as
            // GEOMPASS_LIGHTMAP because they use the same vertex pointers and texture units.
            elementset *sets = va->elementsets + va->numtexs;
            ushort *edata = va->indexdata + 3 * va->numtris;
            if(doquery && va->query)
            {
                flushbatches(cur, GEOMPASS_LIGHTMAP);
                beginquery(va->query);
                mergetexs(cur, va, sets, va->numblends, edata);
                flushbatches(cur, GEOMPASS_LIGHTMAP);
                endquery();
            }
            else
            {
                mergetexs(cur, va, sets, va->numblends, edata);
                if(!batchgeom) flushbatches(cur, GEOMPASS_LIGHTMAP);
            }
            break;
        }
    }
}

static Shader *fogworldshader()
{
    static Shader *s = NULL;
    static bool looked = false;
    if(!looked) { s = lookupshaderbyname("fogworld"); looked = true; }
    return s;
}

static void renderfoggedvas(renderstate &cur, bool doquery)
{
    Shader *s = fogworldshader();
    if(s) s->set();
    glDisable(GL_TEXTURE_2D);
    glColor3ub(watercolor.x, watercolor.y, watercolor.z);
    loopi(foggedvas.length())
    {
        vtxarray *va = foggedvas[i];
        if(cur.curvbuf != va->vertbuf) changevbuf(cur, GEOMPASS_FOG, va);
        if(doquery && va->query) beginquery(va->query);
        drawtris(va->minvert, va->maxvert, 3 * va->numtris, va->indexdata);
        vtris += va->numtris;
        if(doquery && va->query) endquery();
    }
    glEnable(GL_TEXTURE_2D);
    foggedvas.setsize(0);
}

static GLuint makeattentex(bool xy)
{
    int w = 64, h = xy ? 64 : 1;
    uchar *pixels = new uchar[w * h];
    loop(i, h) loop(j, w)
    {
        float u = 2 * j / 63.0f - 1, v = 2 * i / 63.0f - 1;
        // The xy texture holds 1 - u * u - v * v and the z texture u * u, with u and v running
        // from -1 to 1. dynlightpass subtracts the second from the first, which gives a falloff
        // that is strongest at the light and zero at its radius. At texel 63 u is 1, so the z
        // texture holds 255.
        pixels[i * w + j] = uchar(xy ? max(0, int(255 * (1 - u * u - v * v))) : int(255 * u * u));
    }
    GLuint tex;
    glGenTextures(1, &tex);
    createtexture(tex, w, h, pixels, 3, 1, GL_ALPHA, xy ? GL_TEXTURE_2D : GL_TEXTURE_1D);
    delete[] pixels;
    return tex;
}

// Includes a margin of 1 around the cube, because a box that close to the eye can be cut away by
// the near plane and look hidden.
static inline bool camerainside(vtxarray *va)
{
    const vec &p = camera1->pos;
    loopk(3) if(p[k] < va->origin[k] - 1 || p[k] > va->origin[k] + va->size + 1) return false;
    return true;
}

static inline bool pvshidden(vtxarray *va)
{
    return pvsoccluded(va->geommin, ivec(va->geommax).sub(va->geommin));
}

static void drawextrapass(renderstate &cur, int pass, bool fogpass)
{
    // Each pass needs its own vertex pointers and texture matrix, so the record is made to look
    // unset before the first array.
    cur.curvbuf = 0;
    cur.texgendim = -1;
    for(vtxarray *va = firstva(); va; va = nextva(va))
        if(va->numtexs && extrapasses(va, fogpass)) renderva(cur, va, pass, fogpass, false);
    flushbatches(cur, pass);
}

// the fixed-function glow pass adds the glow maps the units could not take, unfogged
static void beginglowpass(renderstate &cur)
{
    glBlendFunc(GL_ONE, GL_ONE);
    // Black, because the glow is added to a picture that has had its fog already.
    glFogfv(GL_FOG_COLOR, zerofog);
    cur.glowcolor = vec(-1, -1, -1);
    cur.glowunit = 0;
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void endglowpass(renderstate &cur)
{
    cleanuptexgen(cur);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// darkens the receivers by the shadow map; flat magenta to see them
static void shadowmappass(renderstate &cur, bool fogpass)
{
    // A black source leaves the picture unchanged under this blend, so black fog makes the shadows
    // fade out with distance.
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    glFogfv(GL_FOG_COLOR, zerofog);
    pushshadowmap();
    if(dbgffsm)
    {
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 0, 1);
    }
    drawextrapass(cur, GEOMPASS_SHADOWMAP, fogpass);
    if(dbgffsm)
    {
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
    }
    popshadowmap();
}

// Adds one pass over the geometry for each dynamic light on the fixed-function path. Units 0 and 1
// turn object positions into the falloff, unit 2 brings in the diffuse texture, and the light's
// scissor rectangle limits the area filled.
static void dynlightpass(renderstate &cur, bool fogpass)
{
    if(!attenxytex) attenxytex = makeattentex(true);
    if(!attenztex) attenztex = makeattentex(false);
    glBlendFunc(GL_SRC_ALPHA, dbgffdl ? GL_ZERO : GL_ONE);
    glFogfv(GL_FOG_COLOR, zerofog);
    selecttmu(0);
    glBindTexture(GL_TEXTURE_2D, attenxytex);
    setuptmu(0, "= C", "= Ta");
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    activetmu(1);
    setuptmu(1, "= P", "Pa - Ta");
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glBindTexture(GL_TEXTURE_1D, attenztex);
    glEnable(GL_TEXTURE_1D);
    selecttmu(2);
    cur.diffuseunit = 2;
    setuptmu(2, "P * T x 4", "= Pa");
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vec lightcolor;
    for(int n = 0; getdynlight(n, cur.dynlightpos, cur.dynlightradius, lightcolor); n++)
    {
        cur.lightcolor = vec(lightcolor).mul(0.5f);
        cur.colorscale = vec(1, 1, 1);
        glColor3f(cur.lightcolor.x, cur.lightcolor.y, cur.lightcolor.z);
        bool scissored = false;
        if(ffdlscissor)
        {
            float sx1, sy1, sx2, sy2;
            calcspherescissor(cur.dynlightpos, cur.dynlightradius, sx1, sy1, sx2, sy2);
            scissored = pushscissor(sx1, sy1, sx2, sy2);
        }
        // Maps the light's position minus its radius to 0 and plus its radius to 1: with radius
        // 100, k is 0.005, so a point 50 beyond the light gets 0.75.
        float k = 0.5f / cur.dynlightradius;
        GLfloat s0[4] = { k, 0, 0, 0.5f - k * cur.dynlightpos.x }, t0[4] = { 0, k, 0, 0.5f - k * cur.dynlightpos.y },
                s1[4] = { 0, 0, k, 0.5f - k * cur.dynlightpos.z };
        activetmu(0);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, s0);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, t0);
        activetmu(1);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, s1);
        activetmu(2);
        drawextrapass(cur, GEOMPASS_DYNLIGHT, fogpass);
        if(scissored) popscissor();
    }
    selecttmu(2);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    resettmu(2);
    if(cur.texgendim >= 0 && cur.texgendim <= 2) identitytexmatrix();
    activetmu(1);
    glDisable(GL_TEXTURE_1D);
    resettmu(1);
    glDisable(GL_TEXTURE_GEN_S);
    selecttmu(0);
    resettmu(0);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    cur.diffuseunit = 0;
}

static void causticspassdraw(renderstate &cur, float causticspass, bool fogpass)
{
    setupcaustics(0, causticspass, NULL);
    // Fixed-function caustics are a factor to multiply by, while the shader gives an amount to
    // take away. The neutral fog colour is therefore white for the first and black for the second.
    if(fixedfunction()) glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    else glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    glFogfv(GL_FOG_COLOR, fixedfunction() ? onefog : zerofog);
    if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    drawextrapass(cur, GEOMPASS_CAUSTICS, fogpass);
    if(fading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    loopi(2)
    {
        activetmu(i);
        resettmu(i);
        if(!i || fixedfunction()) { glDisable(GL_TEXTURE_GEN_S); glDisable(GL_TEXTURE_GEN_T); }
        if(i) glDisable(GL_TEXTURE_2D);
    }
    activetmu(0);
}

// the depth pass drew arrays hidden last frame only as boxes; judge them again now
static bool resolvehidden(vtxarray *va)
{
    // A hidden parent settles the question first, then the box query issued in this frame is read,
    // and an array that proves visible is still checked against the visibility data. With oqwait
    // at 0 an unfinished query counts as visible.
    if(va->parent && va->parent->occlusion > HIDE_GEOMETRY) { va->occlusion = HIDE_BOX; return false; }
    if(va->query && va->query->owner == va)
    {
        occludequery *q = va->query;
        if(q->fragments >= 0) { if(q->fragments < oqfrags) { va->occlusion = HIDE_BOX; return false; } }
        else
        {
            GLint avail = 1;
            if(!oqwait) glGetQueryObjectiv_(q->id, GL_QUERY_RESULT_AVAILABLE_ARB, &avail);
            if(avail)
            {
                GLuint fragments;
                glGetQueryObjectuiv_(q->id, GL_QUERY_RESULT_ARB, &fragments);
                q->fragments = int(min(fragments, GLuint(INT_MAX)));
                if(q->fragments < oqfrags) { va->occlusion = HIDE_BOX; return false; }
            }
        }
    }
    va->occlusion = pvshidden(va) ? HIDE_GEOMETRY : HIDE_NONE;
    return va->occlusion == HIDE_NONE;
}

// The main view's query rule for one array: true when its geometry is to be
// drawn; otherwise its box is queried when it has a query, or it is skipped.
static bool judgequeried(renderstate &cur, vtxarray *va)
{
    if(va->parent && va->parent->occlusion > HIDE_GEOMETRY)
    {
        va->query = NULL;
        va->occlusion = HIDE_PARENT;
        return false;
    }
    bool hidden = va->query && va->query->owner == va && checkquery(va->query);
    // One hidden result gives HIDE_GEOMETRY and a second in a row HIDE_BOX, so children and map
    // models, which are dropped only above HIDE_GEOMETRY, survive the first one.
    va->occlusion = hidden ? (va->occlusion ? HIDE_BOX : HIDE_GEOMETRY) : HIDE_NONE;
    va->query = newquery(va);
    if(!va->occlusion || (!va->query && zpass))
    {
        va->occlusion = pvshidden(va) ? HIDE_GEOMETRY : HIDE_NONE;
        if(!va->occlusion) return true;
    }
    if(va->query)
    {
        if(!zpass) flushbatches(cur, drawpass());
        renderquery(cur, va->query, va, true);
    }
    return false;
}

// Draws the world's opaque and blended geometry and then the extra effects. With queries and zpass
// on, a depth pass comes first, the visible arrays are coloured over it, and those hidden last
// frame are judged again; without it, colour and queries share one walk. Blended sets, fogged
// arrays and deferred effects follow in that order, on top of finished opaque colour.
void rendergeom(float causticspass, bool fogpass)
{
    // Zero disables the caustics; the last two conditions also guard the divisions in
    // setupcaustics.
    if((fixedfunction() && maxtmus <= 1) || !causticscale || !causticmillis) causticspass = 0;
    bool mainpass = !reflecting && !refracting && !envmapping && !glaring,
         doquery = hasOQ && oqfrags && oqgeom && mainpass,
         depthfirst = doquery && zpass,
         shadowed = shadowmap && !envmapping && !glaring && !fixedfunction();
    renderstate cur;
    if(mainpass)
    {
        flipqueries();
        vtris = vverts = 0;
    }
    if(!depthfirst)
    {
        if(shadowmap && hasFBO && mainpass) rendershadowmap();
        setupTMUs(cur, causticspass, fogpass);
        if(shadowed) pushshadowmap();
    }
    int lights = finddynlights(), blends = 0;
    geombatches.setsize(0);
    firstbatch = -1;
    numbatches = 0;
    glEnableClientState(GL_VERTEX_ARRAY);

    int pass = depthfirst ? GEOMPASS_DEPTH : drawpass(), drawn = 0;
    for(vtxarray *va = firstva(); va; va = nextva(va))
    {
        if(!va->numtexs) continue;
        if(refracting)
        {
            if((refracting < 0 ? va->geommin.z > reflectz : va->geommax.z <= reflectz) || va->occlusion) continue;
            if(cubeoutside(va->origin, va->size)) continue;
        }
        else if(reflecting)
        {
            if(va->geommax.z <= reflectz) continue;
        }
        else if(!doquery || (!zpass && va->distance <= oqdist) || camerainside(va))
        {
            // Drawn without a query, because queries are off, the array is within oqdist with no
            // depth pass, or the camera is too close to judge its box. Clearing the pointer keeps
            // an old result from being read next frame.
            va->query = NULL;
            if(pvshidden(va)) { va->occlusion = HIDE_GEOMETRY; continue; }
            va->occlusion = HIDE_NONE;
        }
        else if(!judgequeried(cur, va)) continue;
        if(!depthfirst) blends += va->numblends;
        renderva(cur, va, pass, fogpass, doquery);
        drawn++;
    }
    if(mainpass) drawnvas = drawn;
    flushbatches(cur, drawpass());
    setcolormask(cur, true);
    setdepthmask(cur, true);

    if(depthfirst)
    {
        if(shadowmap && hasFBO && mainpass)
        {
            glDisableClientState(GL_VERTEX_ARRAY);
            if(hasVBO) { glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0); glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0); }
            rendershadowmap();
            glEnableClientState(GL_VERTEX_ARRAY);
        }
        setupTMUs(cur, causticspass, fogpass);
        if(shadowed) pushshadowmap();
        // The geometry is drawn again at the depths already written, which GL_LESS would reject.
        glDepthFunc(GL_LEQUAL);
        // The depth pass set only positions and the buffers may have been unbound since, so the
        // first array must set its pointers anew.
        cur.curvbuf = 0;
        cur.texgendim = -1;
        for(vtxarray *va = visibleva; va; va = va->visnext)
        {
            if(!va->numtexs || va->occlusion != HIDE_NONE) continue;
            blends += va->numblends;
            renderva(cur, va, drawpass(), fogpass, false);
        }
        flushbatches(cur, drawpass());
        for(vtxarray *va = visibleva; va; va = va->visnext)
        {
            if(!va->numtexs || va->occlusion == HIDE_NONE) continue;
            if(!resolvehidden(va)) continue;
            blends += va->numblends;
            renderva(cur, va, drawpass(), fogpass, false);
        }
        flushbatches(cur, drawpass());
    }

    if(blends && (!fixedfunction() || !nolights))
    {
        if(!depthfirst) glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        cur.depthmask = false;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        cur.curvbuf = 0;
        cur.texgendim = -1;
        cur.blendpass = true;
        if(cur.lightmapunit >= 0)
        {
            activetmu(cur.lightmapunit);
            // The lightmap unit passes on its texture's alpha, which serves as the blend weight of
            // these sets.
            setuptmu(cur.lightmapunit, "P * T x 2", "= Ta");
            activetmu(cur.diffuseunit);
        }
        for(vtxarray *va = firstva(); va; va = nextva(va))
            if(va->numblends && extrapasses(va, fogpass)) renderva(cur, va, GEOMPASS_BLEND, fogpass, false);
        flushbatches(cur, GEOMPASS_LIGHTMAP);
        cur.blendpass = false;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        cur.depthmask = true;
    }

    if(shadowed) popshadowmap();
    cleanupTMUs(cur, causticspass, fogpass);
    if(foggedvas.length()) renderfoggedvas(cur, doquery && !zpass);

    bool extra;
    // Shader paths handle glow, shadows and lights in the main pass and need only caustics here;
    // the fixed-function path makes up for what its units could not do.
    if(!fixedfunction()) extra = causticspass > 0 && causticshader();
    else extra = (glowpass && cur.deferredpasses) || (causticspass >= 1 && cur.causticunit < 0) || (shadowmap && shadowmapcasters) || lights;
    if(extra)
    {
        glDepthFunc(GL_LEQUAL);
        // Set without touching the record: cur.depthmask is still true, so renderbatches finds
        // nothing to change and depth writes stay off.
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        if(fixedfunction() && glowpass && cur.deferredpasses & (1 << TEXTYPE_ENVMAP))
        {
            setupenvpass(cur);
            drawextrapass(cur, GEOMPASS_ENVMAP, fogpass);
            cleanupenvpass(cur);
        }
        // Saved because the passes below set black or white fog, and put back after the last of
        // them.
        glGetFloatv(GL_FOG_COLOR, cur.fogcolor);
        if(fixedfunction() && glowpass && cur.deferredpasses & (1 << TEXTYPE_GLOW))
        {
            beginglowpass(cur);
            drawextrapass(cur, GEOMPASS_GLOW, fogpass);
            endglowpass(cur);
        }
        if(fixedfunction() ? causticspass >= 1 && cur.causticunit < 0 : causticspass > 0) causticspassdraw(cur, causticspass, fogpass);
        if(fixedfunction() && shadowmap && shadowmapcasters) shadowmappass(cur, fogpass);
        if(fixedfunction() && lights) dynlightpass(cur, fogpass);
        glFogfv(GL_FOG_COLOR, cur.fogcolor);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    glDepthFunc(GL_LESS);
    if(hasVBO) { glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0); glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0); }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Refractions draw the visible list; only reflections have a list of their own.
void renderreflectedgeom(bool causticspass, bool fogpass)
{
    if(reflecting)
    {
        reflectedva = NULL;
        findreflectedvas(varoot);
    }
    rendergeom(causticspass ? 1 : 0, fogpass);
}

// ---- alpha geometry ------------------------------------------------------

static vector<vtxarray *> alphavas;

// the arrays whose alpha faces this view draws
static bool takealpha(vtxarray *va, bool fogpass)
{
    if(!va->alphabacktris && !va->alphafronttris) return false;
    if(refracting)
    {
        if(refracting == REFRACT_ABOVE ? va->geommax.z <= reflectz : va->geommin.z > reflectz) return false;
        if(va->occlusion > HIDE_GEOMETRY || cubeoutside(va->origin, va->size)) return false;
        if(va->occlusion == HIDE_GEOMETRY && pvshidden(va)) return false;
    }
    else if(reflecting)
    {
        if(va->geommax.z <= reflectz) return false;
    }
    else
    {
        if(va->occlusion > HIDE_GEOMETRY) return false;
        // An array at HIDE_GEOMETRY is dropped only if the visibility data hides it too, since a
        // single hidden query result is not taken as final.
        if(va->occlusion == HIDE_GEOMETRY && pvshidden(va)) return false;
    }
    return !vafogged(va, fogpass);
}

// the back sweep colours only the arrays with back alpha, the front sweep all
static void drawalphapass(renderstate &cur, int pass, bool fogpass)
{
    cur.curvbuf = 0;
    cur.texgendim = -1;
    // An array without back alpha would hand mergetexs an empty list of sets in the first sweep.
    loopi(alphavas.length()) if(cur.alphapass > 1 || alphavas[i]->alphabacktris) renderva(cur, alphavas[i], pass, fogpass, false);
    flushbatches(cur, pass);
}

// the glow and env effects the fixed-function units could not take, over this sweep's arrays
static void alphaextrapasses(renderstate &cur, bool fogpass)
{
    setdepthmask(cur, false);
    if(cur.deferredpasses & (1 << TEXTYPE_ENVMAP))
    {
        setupenvpass(cur);
        drawalphapass(cur, GEOMPASS_ENVMAP, fogpass);
        cleanupenvpass(cur);
    }
    if(cur.deferredpasses & (1 << TEXTYPE_GLOW))
    {
        beginglowpass(cur);
        drawalphapass(cur, GEOMPASS_GLOW, fogpass);
        endglowpass(cur);
        glFogfv(GL_FOG_COLOR, cur.fogcolor);
    }
}

// Needs no sorting: each sweep writes the depth of every alpha face first and
// then blends colour where the depth is equal, so only the nearest face of a
// pixel is coloured.
void renderalphageom(bool fogpass)
{
    alphavas.setsize(0);
    bool hasback = false;
    for(vtxarray *va = firstva(); va; va = nextva(va)) if(takealpha(va, fogpass))
    {
        alphavas.add(va);
        if(va->alphabacktris) hasback = true;
    }
    if(alphavas.empty()) return;

    renderstate cur;
    geombatches.setsize(0);
    firstbatch = -1;
    numbatches = 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glGetFloatv(GL_FOG_COLOR, cur.fogcolor);

    // Sweep 1 draws the back sides with front faces culled, and sweep 2 draws the front sides over
    // them; when no array has back alpha, the first is left out.
    for(int sweep = hasback ? 1 : 2; sweep <= 2; sweep++)
    {
        cur.alphapass = sweep;
        if(sweep == 1) glCullFace(GL_FRONT);
        cur.curvbuf = 0;
        cur.texgendim = -1;
        loopi(alphavas.length()) renderva(cur, alphavas[i], GEOMPASS_DEPTH, false, false);

        setdepthmask(cur, false);
        setcolormask(cur, true);
        setupTMUs(cur, 0, fogpass);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        // shader paths premultiply the colour by the slot's alpha
        glBlendFunc(fixedfunction() ? GL_SRC_ALPHA : GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        loopk(3) cur.color[k] = 1;
        cur.colorscale = vec(1, 1, 1);
        cur.deferredpasses = 0;
        // Makes the first slot's alpha count as changed, so that it is sent. Tint and deferred
        // bits are reset for the same reason: the sweep before may have changed them.
        cur.alphascale = -1;
        drawalphapass(cur, drawpass(), fogpass);
        cleanupTMUs(cur, 0, fogpass);

        if(!fixedfunction()) glFogfv(GL_FOG_COLOR, cur.fogcolor);
        else if(glowpass && cur.deferredpasses) alphaextrapasses(cur, fogpass);
        if(sweep == 1)
        {
            // The glow and env passes move these units, and setupTMUs assigns them only in some
            // cases, so the defaults are put back for the second sweep.
            cur.diffuseunit = 0;
            cur.lightmapunit = 1;
            cur.glowunit = -1;
        }
        setdepthmask(cur, true);
        glDisable(GL_BLEND);
        glDepthFunc(GL_LESS);
        if(sweep == 1) glCullFace(GL_BACK);
    }

    cur.colormask = true;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, fading ? GL_FALSE : GL_TRUE);
    if(hasVBO) { glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0); glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0); }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// ---- sky faces ------------------------------------------------------------

vtxarray *prevskyva = NULL;
int renderedsky = 0, renderedexplicitsky = 0, renderedskyfaces = 0, renderedskyclip = INT_MAX;

// which sky-box sides can show, and from what height the sky box must be drawn
static void recordsky(vtxarray *va)
{
    renderedsky += va->numsky;
    renderedexplicitsky += va->numexplicitsky;
    renderedskyfaces |= va->skysides & 0x3F;
    // a side face reaching below the eye leaves no height to clip the sky box at
    if(va->skysides & 0x1F) renderedskyclip = min(renderedskyclip, va->skyclip > camera1->pos.z ? va->skyclip : 0);
    else renderedskyclip = min(renderedskyclip, va->skyclip);
}

void renderskyva(vtxarray *va, bool explicitonly)
{
    if(!prevskyva) glEnableClientState(GL_VERTEX_ARRAY);
    if(!prevskyva || va->vertbuf != prevskyva->vertbuf)
    {
        if(hasVBO)
        {
            glBindBuffer_(GL_ARRAY_BUFFER_ARB, va->vertbuf);
            glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->skyindexbuf);
        }
        glVertexPointer(3, GL_FLOAT, sizeof(vertex), va->vertdata);
    }
    int count = explicitonly ? va->numexplicitsky : va->numsky + va->numexplicitsky;
    // The plain sky indices come first and the explicit ones follow, so starting at numsky draws
    // only the latter.
    drawtris(va->minvert, va->maxvert, count, explicitonly ? va->skyindexdata + va->numsky : va->skyindexdata);
    xtraverts += va->numexplicitsky / 3;
    if(!explicitonly) xtraverts += va->numsky / 3;
    prevskyva = va;
}

// A reflection walks the arrays as a tree, a culled or hidden parent passing its class down.
void renderreflectedskyvas(vector<vtxarray *> &vas, int prevclass)
{
    loopi(vas.length())
    {
        vtxarray *va = vas[i];
        if(prevclass > VIS_FOGGED) va->visclass = uchar(prevclass);
        if(!((va->visclass == VIS_FULL && va->occlusion < HIDE_BOX) || (va->visclass != VIS_FULL && va->visclass != VIS_PVS_FULL))) continue;
        if(reflectz >= va->origin.z + va->size || cubeoutside(va->origin, va->size)) continue;
        if(va->numsky || va->numexplicitsky)
        {
            recordsky(va);
            renderskyva(va, false);
        }
        if(va->children.length()) renderreflectedskyvas(va->children, va->visclass);
    }
}

bool rendersky(bool explicitonly)
{
    prevskyva = NULL;
    renderedskyfaces = renderedexplicitsky = renderedsky = 0;
    renderedskyclip = INT_MAX;
    if(reflecting) renderreflectedskyvas(varoot, VIS_PARTIAL);
    else for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        // a hidden array whose box closes its sky sides hides its sky too
        if((va->occlusion > HIDE_GEOMETRY && va->skysides & 0x80) || !(va->numsky || va->numexplicitsky)) continue;
        // Recorded even when explicitonly leaves the array undrawn, so the face bits, counts and
        // clip height cover all the sky in view.
        recordsky(va);
        if(!explicitonly) renderskyva(va, false);
        else if(va->numexplicitsky) renderskyva(va, true);
    }
    if(prevskyva)
    {
        glDisableClientState(GL_VERTEX_ARRAY);
        if(hasVBO) { glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0); glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0); }
    }
    return renderedsky + renderedexplicitsky > 0;
}

void cleanupva()
{
    clearvas(worldroot);
    clearqueries();
    if(attenxytex) { glDeleteTextures(1, &attenxytex); attenxytex = 0; }
    if(attenztex) { glDeleteTextures(1, &attenztex); attenztex = 0; }
    // Empty pointers make the next setupcaustics load the frames again.
    loopi(32) caustictex[i] = NULL;
}

// ---- map models ----------------------------------------------------------

// one of every oqmm eligible visible nodes carries a query; 0 turns them off
VAR(oqmm, 0, 4, 8);

octaentities *visiblemms, **lastvisiblemms;
// counts the nodes that could be queried, for the program's lifetime, so
// successive frames query different nodes
static int eligiblemms = 0;

// outside a culling plane, or even its nearest corner beyond the fog
static inline bool mmnodeculled(const octaentities *oe)
{
    if(cubeoutside(oe->o, oe->size)) return true;
    return vfcP[4].dist(vec(oe->o.x, oe->o.y, oe->o.z)) + oe->size * vfcDnear[4] > vfcDfog;
}

static inline float cubedist(const vec &p, const ivec &o, int size)
{
    vec d(0, 0, 0);
    loopk(3)
    {
        if(p[k] < o[k]) d[k] = o[k] - p[k];
        else if(p[k] > o[k] + size) d[k] = p[k] - (o[k] + size);
    }
    return d.magnitude();
}

static inline ivec mmboxsize(const octaentities *oe) { return ivec(oe->bbmax).sub(oe->bbmin); }

// Collects the model nodes of the visible arrays: first those to draw, by ascending distance, then
// those whose last query found them hidden, marked by distance -1. Entities are marked visible
// here and unmarked when drawn, which keeps an entity that belongs to several nodes from being
// drawn twice.
void findvisiblemms(const vector<extentity *> &ents)
{
    visiblemms = NULL;
    lastvisiblemms = &visiblemms;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(va->mapmodels.empty() || va->visclass > VIS_PARTIAL || va->occlusion > HIDE_GEOMETRY) continue;
        loopi(va->mapmodels.length())
        {
            octaentities *oe = va->mapmodels[i];
            if(mmnodeculled(oe) || pvsoccluded(oe->bbmin, mmboxsize(oe))) continue;
            if(oe->query && oe->query->owner == oe && checkquery(oe->query))
            {
                // hidden: kept at the end for its box query
                oe->distance = -1;
                oe->next = NULL;
                *lastvisiblemms = oe;
                lastvisiblemms = &oe->next;
                continue;
            }
            int marked = 0;
            loopj(oe->mapmodels.length())
            {
                extentity &e = *ents[oe->mapmodels[j]];
                if(e.flags & ENTFLAG_NOVIS) continue;
                e.visible = true;
                marked++;
            }
            if(!marked) continue;
            oe->distance = int(cubedist(camera1->pos, oe->o, oe->size));
            octaentities **prev = &visiblemms, *cur = visiblemms;
            while(cur && cur->distance >= 0 && cur->distance < oe->distance)
            {
                prev = &cur->next;
                cur = cur->next;
            }
            // Only an insertion at the very end moves the tail. A node placed before the hidden
            // ones leaves it alone, so later hidden nodes still go after the last.
            if(!cur) lastvisiblemms = &oe->next;
            oe->next = cur;
            *prev = oe;
        }
    }
}

// Rounds a non-negative angle to the nearest multiple of 15: 22 gives 29 / 15 = 1 and so 15, while
// 23 gives 30.
static inline int mapmodelyaw(const extentity &e) { return ((e.attr1 + 7) / 15) * 15; }

void rendermapmodel(extentity &e)
{
    int anim = ANIM_MAPMODEL | ANIMF_LOOP, basetime = 0;
    if(e.flags & ENTFLAG_ANIM) entities::animatemapmodel(e, anim, basetime);
    mapmodelinfo *mmi = getmminfo(e.attr2);
    if(!mmi) return;
    rendermodel(&e.light, mmi->name, anim, e.o, float(mapmodelyaw(e)), 0, MDL_CULL_VIEW | MDL_CULL_DISTANCE | MDL_LIGHT_DYNAMIC,
                NULL, NULL, basetime, 0, 1);
}

void rendermapmodels()
{
    const vector<extentity *> &ents = entities::getents();
    findvisiblemms(ents);
    bool doquery = hasOQ && oqfrags && oqmm;

    startmodelbatches();
    for(octaentities *oe = visiblemms; oe; oe = oe->next) if(oe->distance >= 0)
    {
        bool started = false;
        loopi(oe->mapmodels.length())
        {
            extentity &e = *ents[oe->mapmodels[i]];
            if(!e.visible) continue;
            if(!started)
            {
                started = true;
                // Distance 0 means that the camera is in the node's cube, and such a node is not
                // queried. With oqmm 4 each fourth of the others gets a query; the rest get NULL
                // and so count as visible next frame.
                oe->query = doquery && oe->distance > 0 && !(++eligiblemms % oqmm) ? newquery(oe) : NULL;
                if(oe->query) startmodelquery(oe->query);
            }
            rendermapmodel(e);
            e.visible = false;
        }
        if(started && oe->query) endmodelquery();
    }
    endmodelbatches();

    // hidden nodes are tested again by their boxes
    bool boxes = false;
    for(octaentities *oe = visiblemms; oe; oe = oe->next) if(oe->distance < 0)
    {
        const vec &cam = camera1->pos;
        bool inside = cam.x >= oe->bbmin.x - 1 && cam.x <= oe->bbmax.x + 1 && cam.y >= oe->bbmin.y - 1 && cam.y <= oe->bbmax.y + 1 &&
                      cam.z >= oe->bbmin.z - 1 && cam.z <= oe->bbmax.z + 1;
        // A box around the camera would show no faces and read as hidden. Without a query the node
        // goes back to being drawn next frame.
        oe->query = doquery && !inside ? newquery(oe) : NULL;
        if(!oe->query) continue;
        if(!boxes)
        {
            boxes = true;
            glDepthMask(GL_FALSE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            if(nocolorshader) nocolorshader->set();
            // the world passes leave the client arrays off behind the builder's back
            varray::enable();
        }
        beginquery(oe->query);
        drawbb(oe->bbmin, mmboxsize(oe), cam);
        endquery();
    }
    if(boxes)
    {
        varray::disable();
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, fading ? GL_FALSE : GL_TRUE);
    }
}

// A reflection gathers its own node list through rnext and leaves next, the main list, intact,
// while a refraction reuses the main list. Entities are marked before the first is drawn, and the
// mark is cleared on drawing, so one shared by several nodes comes out once.
void renderreflectedmapmodels()
{
    const vector<extentity *> &ents = entities::getents();
    octaentities *mms = visiblemms;
    if(reflecting)
    {
        octaentities **lastmms = &mms;
        for(vtxarray *va = reflectedva; va; va = va->reflnext)
        {
            if(va->mapmodels.empty() || va->distance > reflectdist) continue;
            loopi(va->mapmodels.length())
            {
                octaentities *oe = va->mapmodels[i];
                *lastmms = oe;
                lastmms = &oe->rnext;
            }
        }
        *lastmms = NULL;
    }
    for(octaentities *oe = mms; oe; oe = reflecting ? oe->rnext : oe->next)
    {
        if(reflecting || refracting > 0) { if(reflectz >= oe->bbmax.z) continue; }
        else if(oe->bbmin.z >= reflectz) continue;
        if(mmnodeculled(oe)) continue;
        loopi(oe->mapmodels.length())
        {
            extentity &e = *ents[oe->mapmodels[i]];
            if(e.visible || e.flags & ENTFLAG_NOVIS) continue;
            e.visible = true;
        }
    }
    startmodelbatches();
    for(octaentities *oe = mms; oe; oe = reflecting ? oe->rnext : oe->next)
    {
        loopi(oe->mapmodels.length())
        {
            extentity &e = *ents[oe->mapmodels[i]];
            if(!e.visible) continue;
            rendermapmodel(e);
            e.visible = false;
        }
    }
    endmodelbatches();
}

// ---- world overlay passes --------------------------------------------------

HVAR(outline, 0, 0, 0xFFFFFF);
VAR(dtoutline, 0, 1, 1);
HVAR(blendbrushcolor, 0, 0x0000C0, 0xFFFFFF);

// Found by name once the shader files have defined it, and kept. Forced,
// since the passes that need these come from features that may not have
// used them yet.
struct overlayshader
{
    const char *name;
    Shader *s;

    Shader *get()
    {
        if(!s) s = useshaderbyname(name);
        return s;
    }
};
static overlayshader shadowmapreceivershader = { "shadowmapreceiver", NULL }, blendbrushshader = { "blendbrush", NULL },
                     depthfxworldshader = { "depthfxworld", NULL }, depthfxsplitworldshader = { "depthfxsplitworld", NULL };

static inline void bindoverlayshader(Shader *s) { if(s) s->set(); }

// positions only; arrays sharing a buffer keep the pointer of the first
static inline void overlayvbuf(vtxarray *&prev, vtxarray *va)
{
    if(prev && prev->vertbuf == va->vertbuf) return;
    prev = va;
    if(hasVBO)
    {
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, va->vertbuf);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->indexbuf);
    }
    glVertexPointer(3, GL_FLOAT, sizeof(vertex), va->vertdata);
}

static inline void drawopaque(vtxarray *&prev, vtxarray *va)
{
    overlayvbuf(prev, va);
    drawtris(va->minvert, va->maxvert, 3 * va->numtris, va->indexdata);
    xtravertsva += va->numverts;
}

static inline void endoverlay()
{
    if(hasVBO)
    {
        glBindBuffer_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBuffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Draws the back faces of receiving arrays where they lie behind the stored depth, and keeps the
// largest value of each pixel through GL_MAX_EXT. Only the blue channel is written unless
// ati_minmax_bug is set. Without support for blend equations nothing is drawn.
void rendershadowmapreceivers()
{
    if(!hasBE) return;
    bindoverlayshader(shadowmapreceivershader.get());
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glCullFace(GL_FRONT);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_GREATER);
    if(!ati_minmax_bug) glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE);
    glEnable(GL_BLEND);
    glBlendEquation_(GL_MAX_EXT);
    glBlendFunc(GL_ONE, GL_ONE);

    vtxarray *prev = NULL;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(!va->numtexs || va->visclass >= VIS_FOGGED || !isshadowmapreceiver(va)) continue;
        drawopaque(prev, va);
    }

    glDisable(GL_BLEND);
    glBlendEquation_(GL_FUNC_ADD_EXT);
    glCullFace(GL_BACK);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    if(!ati_minmax_bug) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    endoverlay();
    glEnable(GL_TEXTURE_2D);
}

void renderoutline()
{
    bindoverlayshader(lineshader);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3ub(uchar(outline >> 16), uchar(outline >> 8), uchar(outline));
    // Keeps the lines from fighting in depth with the surfaces they lie on.
    enablepolygonoffset(GL_POLYGON_OFFSET_LINE);
    if(!dtoutline) glDisable(GL_DEPTH_TEST);

    vtxarray *prev = NULL;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(va->occlusion >= HIDE_BOX) continue;
        bool opaque = va->numtexs && va->occlusion == HIDE_NONE, alpha = va->numalphaback || va->numalphafront;
        if(!opaque && !alpha) continue;
        if(opaque) drawopaque(prev, va);
        if(alpha)
        {
            // the blend layer's triangles come between the opaque and the alpha ones and are not outlined
            int count = 3 * (va->alphabacktris + va->alphafronttris);
            overlayvbuf(prev, va);
            drawtris(va->minvert, va->maxvert, count, va->indexdata + 3 * (va->numtris + va->blendtris));
            xtravertsva += count;
        }
    }

    if(!dtoutline) glEnable(GL_DEPTH_TEST);
    disablepolygonoffset(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    endoverlay();
    glEnable(GL_TEXTURE_2D);
    bindoverlayshader(defaultshader);
}

void renderblendbrush(GLuint tex, float x, float y, float w, float h)
{
    bindoverlayshader(blendbrushshader.get());
    glEnableClientState(GL_VERTEX_ARRAY);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    glColor4ub(uchar(blendbrushcolor >> 16), uchar(blendbrushcolor >> 8), uchar(blendbrushcolor), 64);

    // Maps the brush rectangle onto 0 to 1: with x 64 and w 32, a vertex at 80 gets 80 / 32 - 64 /
    // 32 = 0.5. w and h must not be zero.
    GLfloat s[4] = { 1.0f / w, 0, 0, -x / w }, t[4] = { 0, 1.0f / h, 0, -y / h };
    if(fixedfunction()) objecttexgen(s, t);
    else
    {
        setlocalparamfv("texgenS", PARAMKIND_VERTEX, 0, s);
        setlocalparamfv("texgenT", PARAMKIND_VERTEX, 1, t);
    }

    vtxarray *prev = NULL;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(!va->numtexs || va->occlusion != HIDE_NONE) continue;
        // touching along an edge is not overlapping
        if(x >= va->origin.x + va->size || y >= va->origin.y + va->size || x + w <= va->origin.x || y + h <= va->origin.y) continue;
        drawopaque(prev, va);
    }

    if(fixedfunction())
    {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
    endoverlay();
    bindoverlayshader(notextureshader);
}

// The sign of numranges chooses the form: negative makes each scale 256 times the one before, zero
// repeats one scale and reads no ranges, and positive offsets each component by its range. With
// scale 1024 and -3 the scales are 1/1024, 1/4 and 64. The clamp matches the four components
// available.
void renderdepthobstacles(const vec &bbmin, const vec &bbmax, float scale, float *ranges, int numranges)
{
    float scales[4] = { 0, 0, 0, 0 }, offsets[4] = { 0, 0, 0, 0 };
    numranges = clamp(numranges, -4, 4);
    if(numranges < 0)
    {
        bindoverlayshader(depthfxsplitworldshader.get());
        loopi(-numranges) scales[i] = i ? scales[i - 1] * 256 : 1 / scale;
    }
    else
    {
        bindoverlayshader(depthfxworldshader.get());
        if(!numranges) loopi(4) scales[i] = 1 / scale;
        else loopi(numranges)
        {
            scales[i] = 1 / scale;
            offsets[i] = -ranges[i] / scale;
        }
    }
    setlocalparamfv("depthscale", PARAMKIND_VERTEX, 0, scales);
    setlocalparamfv("depthoffsets", PARAMKIND_VERTEX, 1, offsets);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);

    vtxarray *prev = NULL;
    for(vtxarray *va = visibleva; va; va = va->visnext)
    {
        if(!va->numtexs || va->occlusion != HIDE_NONE) continue;
        bool apart = false;
        loopk(3) if(va->origin[k] > bbmax[k] || bbmin[k] > va->origin[k] + va->size) apart = true;
        if(apart) continue;
        drawopaque(prev, va);
    }

    endoverlay();
    glEnable(GL_TEXTURE_2D);
    bindoverlayshader(defaultshader);
}
