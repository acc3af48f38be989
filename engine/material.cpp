// Material names, the faces of material cells that are seen, their merging
// into larger rectangles and the per-rebuild set-up the renderers read.
#include "engine.h"

// Material surfaces pass through several stages here. genmatsurfs turns the seen material faces of
// a cell into square records, and optimizematsurfs sorts and merges an array of them in place.
// setupmaterials then walks the records held in valist and fills in what drawing needs: light and
// depth for water tops, end flags for liquid sides, environment maps for glass. In a drawing pass
// sortmaterials gathers pointers to the records and orders them by view, and rendermaterials draws
// them in batches, ending a batch before it changes GL state. The sort's comparison reads
// sortorigin and sortdim, so both must be set before sorting.
VARP(showmat, 0, 1, 1);
VARP(glassenv, 0, 1, 1);
VARFP(waterfallenv, 0, 1, 1, preloadwatershaders(false));
// Merging is done while surfaces are generated, so a new value shows only in surfaces that are
// built again; hence the call on change.
VARF(optmats, 0, 1, 1, allchanged());

// the order is the search order of findmaterial
const materialname materials[10] =
{
    { "air", MAT_AIR }, { "water", MAT_WATER }, { "clip", MAT_CLIP }, { "glass", MAT_GLASS }, { "noclip", MAT_NOCLIP },
    { "lava", MAT_LAVA }, { "gameclip", MAT_GAMECLIP }, { "death", MAT_DEATH }, { "alpha", MAT_ALPHA }, { "alpharange", MAT_ALPHARANGE },
};

// The match is on the whole name and is case-sensitive. An unknown name gives -1, so test the
// result before using it as a material.
int findmaterial(const char *name)
{
    loopi(int(sizeof(materials) / sizeof(materials[0]))) if(!strcmp(materials[i].name, name)) return materials[i].value;
    return -1;
}

// Judges only the part of the cell's material that matmask keeps. For a face that is seen, the
// choice between visible and edit-only depends on that material and orient alone. optimizematsurfs
// relies on this, because its sort does not compare the flags made from the result.
int visiblematerial(cube &c, int orient, int x, int y, int z, int size, uchar matmask)
{
    if(!c.ext) return MATSURF_NOT_VISIBLE;
    uchar mat = c.ext->material & matmask;
    switch(mat)
    {
        case MAT_AIR:
            return MATSURF_NOT_VISIBLE;
        case MAT_WATER: case MAT_LAVA:
            if(!visibleface(c, orient, x, y, z, size, mat, MAT_AIR, matmask)) return MATSURF_NOT_VISIBLE;
            // The underside of a liquid is edit-only: genmatsurfs turns this into flag bit 1, and
            // sortmaterials leaves such faces out in play.
            return orient != ORIENT_ZNEG ? MATSURF_VISIBLE : MATSURF_EDIT_ONLY;
        case MAT_GLASS:
            return visibleface(c, orient, x, y, z, size, MAT_GLASS, MAT_AIR, matmask) ? MATSURF_VISIBLE : MATSURF_NOT_VISIBLE;
        default:
            return visibleface(c, orient, x, y, z, size, mat, MAT_AIR, matmask) ? MATSURF_EDIT_ONLY : MATSURF_NOT_VISIBLE;
    }
}

// the corners of a quad per orientation, as (along C, along R) in units of (csize, rsize)
static const uchar matcorners[6][4][2] =
{
    { { 1, 1 }, { 0, 1 }, { 0, 0 }, { 1, 0 } },
    { { 1, 1 }, { 1, 0 }, { 0, 0 }, { 0, 1 } },
    { { 1, 1 }, { 0, 1 }, { 0, 0 }, { 1, 0 } },
    { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } },
    { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } },
    { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } },
};

// corner i of a material face, moved off its plane by offset towards the face's outside
static vec matcorner(int orient, int i, int x, int y, int z, int csize, int rsize, float offset)
{
    int dim = dimension(orient);
    vec v(x, y, z);
    v[C[dim]] += matcorners[orient][i][0] * csize;
    v[R[dim]] += matcorners[orient][i][1] * rsize;
    // dimcoord faces lie at the high end of their cell, so a positive offset moves the corner into
    // the cell and a negative one out of it. For a cell spanning 8 to 16 on this axis, the high
    // face with offset 0.1 is drawn at 15.9, and with -0.1 at 16.1.
    v[dim] += dimcoord(orient) ? -offset : offset;
    return v;
}

void drawmaterial(int orient, int x, int y, int z, int csize, int rsize, float offset)
{
    // An empty vertex array means no batch is open, so the first quad declares the layout and
    // later quads only add vertices. The caller must finish with varray::end before it changes GL
    // state or draws with a different layout.
    if(varray::data.empty())
    {
        varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
        varray::begin(GL_QUADS);
    }
    loopi(4)
    {
        vec v = matcorner(orient, i, x, y, z, csize, rsize, offset);
        varray::attrib<float>(v.x, v.y, v.z);
    }
}

// tried in this order: a face shows the first part that is seen there
static const uchar matmasks[] = { MATF_VOLUME, MATF_CLIP, MAT_DEATH, MAT_ALPHA, MAT_ALPHARANGE };

// Adds at most one surface per orientation. The caller's masks are only updated, not reset, so
// they must hold sensible values on entry.
void genmatsurfs(cube &c, int x, int y, int z, int size, vector<materialsurface> &surfaces, uchar &vismask, uchar &clipmask)
{
    loopi(6)
    {
        for(uchar matmask : matmasks)
        {
            // A later mask gets its turn when an earlier part is not seen. In a cell that is both
            // water and death, a face hidden as water may still be added as death.
            int vis = visiblematerial(c, i, x, y, z, size, matmask);
            if(vis == MATSURF_NOT_VISIBLE) continue;
            materialsurface m;
            // Fields that are not set below start at zero; setupmaterials fills in light, depth,
            // envmap and ends for the surfaces that use them.
            memset((void *)&m, 0, sizeof(m));
            m.origin = ivec(x, y, z);
            // origin lies on the face's own plane. The high face of a cell at 8 with size 8 gets
            // 16 on this axis, the low face keeps 8.
            if(dimcoord(i)) m.origin[dimension(i)] += size;
            m.csize = m.rsize = ushort(size);
            m.material = c.ext->material & matmask;
            m.orient = uchar(i);
            m.flags = vis == MATSURF_EDIT_ONLY ? 1 : 0;
            surfaces.add(m);
            if(m.material == MAT_GLASS)
            {
                clipmask |= 1 << i;
                if(vis == MATSURF_EDIT_ONLY) vismask &= ~(1 << i); else vismask |= 1 << i;
            }
            break;
        }
    }
}

// grouping: material, then orientation descending, then the plane
static bool optmatcmp(const materialsurface &x, const materialsurface &y)
{
    if(x.material != y.material) return x.material < y.material;
    if(x.orient != y.orient) return x.orient > y.orient;
    int dim = dimension(x.orient);
    return x.origin[dim] < y.origin[dim];
}

// within one plane: by far edge along R, then by start along C
struct mergematcmp
{
    int c, r;
    bool operator()(const materialsurface &x, const materialsurface &y) const
    {
        // Comparing far edges instead of starts suits the merge: joining rectangles only moves the
        // start of the current one back, so its far edge, and with it the order of the output,
        // stays as sorted.
        int xr = x.origin[r] + x.rsize, yr = y.origin[r] + y.rsize;
        if(xr != yr) return xr < yr;
        return x.origin[c] < y.origin[c];
    }
};

// Greedy merge of one plane's rectangles in place; returns how many remain.
static int mergemats(materialsurface *m, int sz)
{
    // All sz entries must share one orientation and plane, and sz must be at least 1, since m[0]
    // is read here.
    int dim = dimension(m[0].orient), c = C[dim], r = R[dim];
    mergematcmp cmp = { c, r };
    vector<materialsurface>::quicksort(m, sz, cmp);
    int n = 0;
    loopi(sz)
    {
        // the output never overtakes the input, so s may be copied out first
        materialsurface s = m[i];
        bool merged = false;
        // Each round first tries to join s to a finished rectangle that ends where s starts along
        // R, then to the last finished one beside it along C. Take four unit squares forming a 2
        // by 2 block: the first two join into a 2 by 1 strip, the third stays alone, the fourth
        // joins the third into a second strip, and the next round joins that strip to the first,
        // leaving one 2 by 2 rectangle.
        while(n)
        {
            bool absorbed = false;
            for(int j = n - 1; j >= 0; j--)
            {
                const materialsurface &e = m[j];
                int far = e.origin[r] + e.rsize;
                // Finished rectangles are ordered by far edge, so once one ends before s starts,
                // the ones before it do too.
                if(far < s.origin[r]) break;
                if(far == s.origin[r] && e.origin[c] == s.origin[c] && e.csize == s.csize)
                {
                    s.origin[r] = e.origin[r];
                    s.rsize += e.rsize;
                    // Closing the gap keeps the finished rectangles contiguous and in order, which
                    // the early break above and the look at m[n - 1] below both need.
                    memmove((void *)&m[j], &m[j + 1], (n - j - 1) * sizeof(materialsurface));
                    n--;
                    absorbed = true;
                    break;
                }
            }
            // A wider s may now match a strip along R, so a join along C earns another round. If
            // that round absorbs nothing, s has not changed since and the loop ends.
            if((!absorbed && merged) || !n) break;
            const materialsurface &e = m[n - 1];
            if(e.origin[r] != s.origin[r] || e.rsize != s.rsize || e.origin[c] + e.csize != s.origin[c]) break;
            s.origin[c] = e.origin[c];
            s.csize += e.csize;
            n--;
            merged = true;
        }
        m[n++] = s;
    }
    return n;
}

// One square of the quadtree that merges vertex-water tops only into aligned
// squares, so every grid lines up with its neighbours.
struct QuadNode
{
    // x and y are the square's start along C and R of the merged plane, not world axes. Each bit
    // of filled marks a whole quarter as covered: bit 0 of its index means the upper half along x,
    // bit 1 the upper half along y.
    int x, y, size;
    uint filled;
    QuadNode *child[4];

    QuadNode(int x, int y, int size) : x(x), y(y), size(size), filled(0) { loopi(4) child[i] = NULL; }
    ~QuadNode() { loopi(4) DELETEP(child[i]); }

    // Descends to the node whose half equals msize and sets one bit there. The square must lie
    // inside this node and be aligned to its own size, as cells of the octree are.
    void insert(int mx, int my, int msize)
    {
        if(size == msize) { filled = 0xF; return; }
        int half = size / 2, i = 0;
        if(mx >= x + half) i |= 1;
        if(my >= y + half) i |= 2;
        if(msize == half) { filled |= 1 << i; return; }
        // a square that is not a power of two finer than this one has nowhere to go
        if(half <= 0) return;
        if(!child[i]) child[i] = new QuadNode(i & 1 ? x + half : x, i & 2 ? y + half : y, half);
        child[i]->insert(mx, my, msize);
        // A child whose four quarters are all covered is replaced by a single bit here. As the
        // recursion unwinds, this repeats at each level: four squares of 4 fill a node of 8, which
        // then becomes one quarter of the node of 16 above it.
        loopj(4) if(child[j] && child[j]->filled == 0xF)
        {
            DELETEP(child[j]);
            filled |= 1 << j;
        }
    }

    // Writes one square record at out and moves the caller's pointer past it. x, y and z are
    // measured along C, R and the plane's own axis.
    void genmatsurf(uchar mat, uchar orient, uchar flags, int x, int y, int z, int size, materialsurface *&out)
    {
        materialsurface &m = *out++;
        memset((void *)&m, 0, sizeof(m));
        int dim = dimension(orient);
        m.material = mat;
        m.orient = orient;
        m.flags = flags;
        m.csize = m.rsize = ushort(size);
        m.origin[C[dim]] = x;
        m.origin[R[dim]] = y;
        m.origin[dim] = z;
    }

    void genmatsurfs(uchar mat, uchar orient, uchar flags, int z, materialsurface *&out)
    {
        // A full node gives one square of its whole size. A child can be full only until insert
        // folds it into its parent, so in practice this case is the root.
        if(filled == 0xF) genmatsurf(mat, orient, flags, x, y, z, size, out);
        else if(filled)
        {
            int half = size / 2;
            loopi(4) if(filled & (1 << i)) genmatsurf(mat, orient, flags, i & 1 ? x + half : x, i & 2 ? y + half : y, z, half, out);
        }
        // Quarters marked in filled and quarters with children are both output, since a node can
        // hold some whole quarters and some that are only partly covered.
        loopi(4) if(child[i]) child[i]->genmatsurfs(mat, orient, flags, z, out);
    }
};

// Reorders and shrinks the array in place and returns the new length; entries from there on are
// leftovers. With optmats off the array is sorted but nothing is merged.
int optimizematsurfs(materialsurface *surfaces, int count)
{
    vector<materialsurface>::quicksort(surfaces, count, optmatcmp);
    if(!optmats) return count;
    materialsurface *cur = surfaces, *end = surfaces + count;
    int newlen = 0;
    while(cur < end)
    {
        materialsurface *start = cur++;
        int dim = dimension(start->orient);
        // A run holds surfaces of one material, orientation, flag value and plane. The sort has
        // put them side by side, and only surfaces within one run may be merged.
        while(cur < end && cur->material == start->material && cur->orient == start->orient &&
              cur->flags == start->flags && cur->origin[dim] == start->origin[dim])
            cur++;
        int runlen = int(cur - start);
        if((start->material == MAT_WATER || start->material == MAT_LAVA) && start->orient == ORIENT_ZPOS && vertwater)
        {
            // An aligned larger square needs at least four smaller ones, so for three or fewer the
            // tree could not merge anything.
            if(runlen <= 3)
            {
                memmove((void *)&surfaces[newlen], start, runlen * sizeof(materialsurface));
                newlen += runlen;
                continue;
            }
            QuadNode vmats(0, 0, worldsize);
            // The whole run goes into the tree before any output is written, because the output
            // overwrites the same stretch of the array.
            loopi(runlen) vmats.insert(start[i].origin[C[dim]], start[i].origin[R[dim]], start[i].csize);
            // These values are copied out first, since out may point at start itself and the first
            // square written would replace them.
            uchar mat = start->material, orient = start->orient, flags = start->flags;
            int plane = start->origin[dim];
            materialsurface *out = &surfaces[newlen];
            vmats.genmatsurfs(mat, orient, flags, plane, out);
            newlen = int(out - surfaces);
        }
        else
        {
            // Earlier runs may have shrunk, so this run is moved down to close the gap before it
            // is merged where it lands.
            if(start != &surfaces[newlen]) memmove((void *)&surfaces[newlen], start, runlen * sizeof(materialsurface));
            newlen += mergemats(&surfaces[newlen], runlen);
        }
    }
    return newlen;
}

// Groups connected water tops by index. A negative parent marks a root, and rank bounds the tree
// height so that lookups stay short.
struct unionfind
{
    struct ufval
    {
        int rank, parent;
        ufval() : rank(0), parent(-1) {}
    };

    vector<ufval> ufvals;

    int find(int k) const
    {
        // An index that unite never reached is its own group, so a water top without neighbours
        // needs no entry.
        if(k >= ufvals.length()) return k;
        while(ufvals[k].parent >= 0) k = ufvals[k].parent;
        return k;
    }

    // Points each node on the path straight at the root, which shortens later lookups. Unlike find
    // it does no range check, so k must already have an entry; unite sees to that.
    int compressfind(int k)
    {
        if(ufvals[k].parent < 0) return k;
        return ufvals[k].parent = compressfind(ufvals[k].parent);
    }

    // on equal ranks the root of x stays root
    void unite(int x, int y)
    {
        while(ufvals.length() <= max(x, y)) ufvals.add(ufval());
        x = compressfind(x);
        y = compressfind(y);
        if(x == y) return;
        ufval &xval = ufvals[x], &yval = ufvals[y];
        if(xval.rank < yval.rank) xval.parent = y;
        else
        {
            yval.parent = x;
            if(xval.rank == yval.rank) xval.rank++;
        }
    }
};

// The list index lives here rather than in the int16 depth, so a pass with
// more than 32767 water tops loses none.
struct waterinfo
{
    // depth holds the sum of depth times area, so dividing by area at the end gives a mean
    // weighted by size.
    materialsurface *m;
    double depth, area;
};

// Spans that only touch do not count: 0 to 4 and 4 to 8 give 4 < 4, which is false. Tops that meet
// at a single corner are therefore not connected.
static bool overlapping(int lo1, int len1, int lo2, int len2) { return max(lo1, lo2) < min(lo1 + len1, lo2 + len2); }

// A water top's four edges, each on a line of its plane: two tops are
// connected where an edge ending one meets an edge starting the other on the
// same line and their spans overlap.
struct wateredge
{
    // dim is 0 for an edge on a line of constant x and 1 for constant y, with coord as that
    // constant. lo and hi bound the edge along the other axis, top is the index in the list, and
    // high marks the edge at the top's far end.
    int z, dim, coord, lo, hi, top;
    bool high;
};

static bool edgeorder(const wateredge &a, const wateredge &b)
{
    if(a.z != b.z) return a.z < b.z;
    if(a.dim != b.dim) return a.dim < b.dim;
    if(a.coord != b.coord) return a.coord < b.coord;
    return a.lo < b.lo;
}

// Every pair of connected tops, as (later index, earlier index) packed in 64
// bits and sorted: the order in which testing each top against all before it
// would meet them. Sorting the edges by line finds them without that test.
void waterpairs(const vector<materialsurface *> &tops, vector<unsigned long long> &pairs)
{
    pairs.setsize(0);
    vector<wateredge> edges;
    loopi(tops.length())
    {
        const materialsurface &m = *tops[i];
        // on a top face rsize runs along x and csize along y
        int x = m.origin.x, y = m.origin.y;
        wateredge e[4] = { { m.origin.z, 0, x, y, y + m.csize, i, false }, { m.origin.z, 0, x + m.rsize, y, y + m.csize, i, true },
                           { m.origin.z, 1, y, x, x + m.rsize, i, false }, { m.origin.z, 1, y + m.csize, x, x + m.rsize, i, true } };
        loopj(4) edges.add(e[j]);
    }
    edges.sort(edgeorder);
    loopi(edges.length())
    {
        const wateredge &a = edges[i];
        for(int j = i + 1; j < edges.length(); j++)
        {
            const wateredge &b = edges[j];
            // Edges on one line are sorted by lo, so once one starts at or beyond the end of a, no
            // later edge on that line can overlap it.
            if(b.z != a.z || b.dim != a.dim || b.coord != a.coord || b.lo >= a.hi) break;
            // A far edge must meet a near edge. For a top covering x 0 to 8 and y 0 to 8, and one
            // starting at x 8 with y 4 to 12, the far edge of the first and the near edge of the
            // second share the line x = 8 and overlap from 4 to 8, so the two are paired.
            if(a.high == b.high || a.top == b.top || !overlapping(a.lo, a.hi - a.lo, b.lo, b.hi - b.lo)) continue;
            pairs.add((unsigned long long)max(a.top, b.top) << 32 | uint(min(a.top, b.top)));
        }
    }
    pairs.sort();
    int n = 0;
    // Sorting has put equal pairs next to each other, so comparing with the last one kept is
    // enough to drop duplicates in place.
    loopi(pairs.length()) if(!n || pairs[i] != pairs[n - 1]) pairs[n++] = pairs[i];
    pairs.setsize(n);
}

static bool inworld(const ivec &p) { return p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < worldsize && p.y < worldsize && p.z < worldsize; }

// whether liquid lies just below a side face's lower edge, and whether its
// column starts at a liquid top just inside the upper edge
static void findmatends(materialsurface &m)
{
    int dim = dimension(m.orient), side = dimcoord(m.orient) ? 1 : -1;
    // axis is the horizontal direction along the side face and height its vertical extent; which
    // of csize and rsize is which swaps between x faces and y faces.
    int axis = dim == 0 ? R[dim] : C[dim];
    int width = dim == 0 ? m.rsize : m.csize, height = dim == 0 ? m.csize : m.rsize;
    m.ends = 0;
    ivec p = m.origin;
    // The first probe walks one unit below the face and one unit outside it. For the high face of
    // a cell spanning 8 to 16 that means 17 on this axis, for the low face 7.
    p.z -= 1;
    p[dim] += side;
    // Leaving the world ends the walk before lookupcube is asked for a position outside it. Each
    // step goes to the far edge of the cell just read, so the walk moves on and ends.
    for(int end = m.origin[axis] + width; p[axis] < end && inworld(p);)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(p.x, p.y, p.z, 0, ro, rsize);
        int mat = cubematerial(c) & MATF_VOLUME;
        if(mat == MAT_WATER || mat == MAT_LAVA) { m.ends |= MATSURF_END_BELOW; break; }
        // step from the cell's own edge, so a probe inside a larger cell skips no smaller one
        p[axis] = ro[axis] + rsize;
    }
    // The second probe walks the topmost unit of the face, one unit inside the liquid, and looks
    // for a cell whose top face is seen there.
    p = m.origin;
    p.z += height - 1;
    p[dim] -= side;
    for(int end = m.origin[axis] + width; p[axis] < end && inworld(p);)
    {
        ivec ro;
        int rsize;
        cube &c = lookupcube(p.x, p.y, p.z, 0, ro, rsize);
        int mat = cubematerial(c) & MATF_VOLUME;
        if(mat && visibleface(c, ORIENT_ZPOS, ro.x, ro.y, ro.z, rsize, mat, MAT_AIR, MATF_VOLUME)) { m.ends |= MATSURF_END_TOP; break; }
        p[axis] = ro[axis] + rsize;
    }
}

// Handles the entries of valist from start up to but not including end, with end 0 standing for
// the whole list. It works on shared groups in steps: pair the tops, measure each one, sum into
// the group roots, then copy the results back.
void setupmaterials(int start, int end)
{
    int hasmat = 0;
    vector<waterinfo> water;
    unionfind uf;
    if(!end) end = valist.length();
    vector<materialsurface *> tops;
    for(int i = start; i < end; i++) loopj(valist[i]->nummatsurfs)
    {
        materialsurface &m = valist[i]->matsurfs[j];
        // This test and the order of the walk must stay the same as in the measuring loop below,
        // because an index in tops is used as the index of the same surface in water.
        if(m.material == MAT_WATER && m.orient == ORIENT_ZPOS) tops.add(&m);
    }
    // the same unions in the same order as joining each top to every connected one before it
    vector<unsigned long long> pairs;
    waterpairs(tops, pairs);
    loopi(pairs.length()) uf.unite(int(pairs[i] >> 32), int(pairs[i] & 0xFFFFFFFFU));
    for(int i = start; i < end; i++)
    {
        vtxarray *va = valist[i];
        loopj(va->nummatsurfs)
        {
            materialsurface &m = va->matsurfs[j];
            if(m.material == MAT_WATER && m.orient == ORIENT_ZPOS)
            {
                vec center(m.origin.x + m.rsize / 2, m.origin.y + m.csize / 2, m.origin.z - 1.1f);
                m.light = brightestlight(center, vec(0, 0, 1));
                float depth = raycube(center, vec(0, 0, -1), 10000, RAY_CLIPMAT);
                double area = double(m.csize) * m.rsize;
                waterinfo &w = water.add();
                w.m = &m;
                // Weighting by area keeps small merged pieces from counting as much as large ones.
                // Areas 64 and 192 with depths 10 and 30 give (640 + 5760) / 256 = 25.
                w.depth = depth * area;
                w.area = area;
            }
            else if(isliquid(m.material) && m.orient != ORIENT_ZPOS && m.orient != ORIENT_ZNEG)
                findmatends(m);
            else if(m.material == MAT_GLASS)
            {
                if(hasCM)
                {
                    int dim = dimension(m.orient);
                    vec center(m.origin);
                    center[C[dim]] += m.csize / 2;
                    center[R[dim]] += m.rsize / 2;
                    m.envmap = ushort(closestenvmap(center));
                }
                else m.envmap = 0;
            }
            if(m.material & MATF_VOLUME) hasmat |= 1 << (m.material & MATF_VOLUME);
        }
    }
    loopi(water.length())
    {
        int root = uf.find(i);
        if(root == i) continue;
        materialsurface &m = *water[i].m, &r = *water[root].m;
        // The root ends up with the light of the largest attr1, where 0 outranks every other
        // value. With 100 at the root, a light of 300 replaces it, then one of 0 replaces that,
        // and a later 500 does not.
        if(m.light && (!m.light->attr1 || !r.light || (r.light->attr1 && r.light->attr1 < m.light->attr1))) r.light = m.light;
        water[root].depth += water[i].depth;
        water[root].area += water[i].area;
    }
    // This needs a loop of its own: a root's sums and light are final only after every member of
    // its group has been added.
    loopi(water.length())
    {
        int root = uf.find(i);
        water[i].m->light = water[root].m->light;
        water[i].m->depth = short(water[root].depth / water[root].area);
    }
    if(hasmat & (1 << MAT_WATER))
    {
        loadcaustics(true);
        preloadwatershaders(true);
        lookupmaterialslot(MAT_WATER);
    }
    if(hasmat & (1 << MAT_LAVA))
    {
        useshaderbyname("lava");
        useshaderbyname("lavaglare");
        lookupmaterialslot(MAT_LAVA);
    }
    if(hasmat & (1 << MAT_GLASS)) useshaderbyname("glass");
}

// ---- drawing the surfaces the water renderer leaves ----------------------------

extern int glare;

static const vec matnormals[6] = { vec(-1, 0, 0), vec(1, 0, 0), vec(0, -1, 0), vec(0, 1, 0), vec(0, 0, -1), vec(0, 0, 1) };

// tint is what the blend in rendermaterials takes away from the scene, so it is the opposite of
// the colour seen: water's 255, 128, 0 leaves a white pixel blue. grid is drawn unblended and is
// the line colour itself.
struct matcolour { uchar mat; bvec tint, grid; };
static const matcolour matcolours[] =
{
    { MAT_WATER, bvec(255, 128, 0), bvec(0, 0, 85) },
    { MAT_LAVA, bvec(0, 128, 255), bvec(85, 40, 0) },
    { MAT_GLASS, bvec(255, 0, 0), bvec(0, 85, 85) },
    { MAT_NOCLIP, bvec(255, 0, 255), bvec(0, 85, 0) },
    { MAT_CLIP, bvec(0, 255, 255), bvec(85, 0, 0) },
    { MAT_GAMECLIP, bvec(0, 0, 255), bvec(85, 85, 0) },
    { MAT_DEATH, bvec(192, 192, 192), bvec(40, 40, 40) },
    { MAT_ALPHARANGE, bvec(64, 64, 64), bvec(40, 40, 40) },
    { MAT_ALPHA, bvec(0, 255, 0), bvec(85, 0, 85) },
};

static const matcolour *findmatcolour(int mat)
{
    for(const matcolour &c : matcolours) if(c.mat == mat) return &c;
    return NULL;
}

// The comparison functions receive only two surfaces, so the viewpoint and the order of the axes
// reach them through these two variables, set in sortmaterials.
static ivec sortorigin;
static int sortdim[3];

// the span of a surface along axis k
static inline void matspan(const materialsurface &m, int k, int &lo, int &hi)
{
    int dim = dimension(m.orient);
    // Along its own normal a surface is flat, so lo and hi stay equal there.
    lo = hi = m.origin[k];
    if(k == C[dim]) hi += m.csize;
    else if(k == R[dim]) hi += m.rsize;
}

// back to front in play (sign 1), front to back in the editor (sign -1)
static int matorder(const materialsurface &a, const materialsurface &b, int sign)
{
    loopi(3)
    {
        int k = sortdim[i], alo, ahi, blo, bhi;
        matspan(a, k, alo, ahi);
        matspan(b, k, blo, bhi);
        // Overlapping spans give no order on this axis, so the next one decides. A flat span never
        // counts as overlapping, even when the other span contains it.
        if(max(alo, blo) < min(ahi, bhi)) continue;
        int p = sortorigin[k];
        // With the viewpoint inside one span and the other span apart from it, the surface around
        // the viewpoint is the nearer.
        if(alo < p && p < ahi) return sign;
        if(blo < p && p < bhi) return -sign;
        int anear = min(abs(alo - p), abs(ahi - p)), afar = max(abs(alo - p), abs(ahi - p)),
            bnear = min(abs(blo - p), abs(bhi - p)), bfar = max(abs(blo - p), abs(bhi - p));
        // With the viewpoint at 10, a spanning 12 to 16 and b spanning 20 to 24, b's near distance
        // 10 is at least a's far distance 6. The positive result places a after b in play, so the
        // nearer surface is drawn later.
        if(bnear >= afar) return sign;
        if(anear >= bfar) return -sign;
    }
    if(a.material == b.material) return 0;
    return a.material < b.material ? sign : -sign;
}

static int vismatcmp(const materialsurface *a, const materialsurface *b) { return matorder(*a, *b, 1); }
static int editmatcmp(const materialsurface *a, const materialsurface *b) { return matorder(*a, *b, -1); }

// insertion sort on a three-way order that is not a strict weak order everywhere
static void sortmatlist(vector<materialsurface *> &list, int (*cmp)(const materialsurface *, const materialsurface *))
{
    // This sort ends and stays within the list even when the comparison contradicts itself. Two
    // surfaces in the same plane can each compare as the later one, which a general sort routine
    // may not tolerate.
    for(int i = 1; i < list.length(); i++)
    {
        materialsurface *m = list[i];
        int j = i;
        for(; j > 0 && cmp(m, list[j - 1]) < 0; j--) list[j] = list[j - 1];
        list[j] = m;
    }
}

static inline bool editingmats() { return editmode && showmat && !envmapping; }

void sortmaterials(vector<materialsurface *> &list)
{
    vec cam = camera1->pos;
    float pitch = camera1->pitch;
    sortorigin = ivec(int(cam.x), int(cam.y), int(cam.z));
    if(reflecting)
    {
        // A reflection is seen from the viewpoint mirrored in the water plane: with reflectz 100
        // and the camera at 120 the order is worked out from 80, with the pitch reversed to match.
        sortorigin.z = int(2 * reflectz - cam.z);
        pitch = -pitch;
    }
    vec dir;
    vecfromyawpitch(camera1->yaw, pitch, 1, 0, dir);
    loopi(3) sortdim[i] = i;
    // largest component first, the lower axis first on ties
    loopi(3) for(int j = 2; j > i; j--) if(fabsf(dir[sortdim[j]]) > fabsf(dir[sortdim[j - 1]])) swap(sortdim[j], sortdim[j - 1]);

    bool editview = editingmats();
    for(vtxarray *va = reflecting ? reflectedva : visibleva; va; va = reflecting ? va->reflnext : va->visnext)
    {
        if(!va->matsurfs || va->occlusion > 1) continue;
        // The condition chooses which side of the plane counts. Reflections and refracting above 0
        // skip arrays that end at or below reflectz; other passes skip arrays that start at or
        // above it.
        if(reflecting || refracting > 0 ? va->origin.z + va->size <= reflectz : va->origin.z >= reflectz) continue;
        loopi(va->nummatsurfs)
        {
            materialsurface &m = va->matsurfs[i];
            if(editview)
            {
                // Neither value changes during the walk, so a glare pass in the editor view
                // returns before anything is added and nothing is drawn.
                if(glaring) return;
                list.add(&m);
                continue;
            }
            // Water tops are left to the water renderer in play; only the editor view above lists
            // them here.
            if(m.material == MAT_WATER && (m.orient == ORIENT_ZPOS || (refracting < 0 && reflectz > worldsize))) continue;
            if(m.flags & 1) continue;
            if(glaring && m.material != MAT_LAVA) continue;
            list.add(&m);
        }
    }
    sortmatlist(list, editview ? editmatcmp : vismatcmp);
}

// Works like drawmaterial but adds texture coordinates, and a normal when one is given. The layout
// is fixed by the first quad of a batch, so all quads of one batch must agree on whether normal is
// NULL, and attributes must be written in the order declared.
void drawglass(int orient, int x, int y, int z, int csize, int rsize, float offset, const vec *normal)
{
    if(varray::data.empty())
    {
        varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
        if(normal) varray::defattrib(VATTR_NORMAL, 3, GL_FLOAT);
        varray::defattrib(VATTR_TEXCOORD0, 3, GL_FLOAT);
        varray::begin(GL_QUADS);
    }
    int dim = dimension(orient);
    loopi(4)
    {
        vec v = matcorner(orient, i, x, y, z, csize, rsize, offset);
        varray::attrib<float>(v.x, v.y, v.z);
        if(normal) varray::attrib<float>(normal->x, normal->y, normal->z);
        // The ray from the camera to the corner, mirrored in the face's plane, is the direction
        // used to look up the cube map.
        vec refl = vec(v).sub(camera1->pos);
        refl[dim] = -refl[dim];
        varray::attrib<float>(refl.x, refl.y, refl.z);
    }
}

void renderwaterfall(const materialsurface &m, Texture *tex, float scale, float offset, uchar material, const vec *normal)
{
    // Eight texels cover one world unit at scale 1, so a texture 256 texels wide repeats every 32
    // units.
    float su = 8.0f / (scale * tex->xs), sv = 8.0f / (scale * tex->ys), a, scroll;
    if(material == MAT_WATER)
    {
        a = lastmillis / (renderpath != RENDERPATH_FIXEDFUNCTION ? 600.0f : 300.0f);
        // The texture moves 16 world units per second for water, and a third of that for the other
        // case.
        scroll = 16 * lastmillis / 1000.0f;
    }
    else
    {
        a = lastmillis / 2000.0f;
        scroll = 16 * lastmillis / 3000.0f;
    }
    if(varray::data.empty())
    {
        varray::defattrib(VATTR_POSITION, 3, GL_FLOAT);
        if(normal) varray::defattrib(VATTR_NORMAL, 3, GL_FLOAT);
        varray::defattrib(VATTR_TEXCOORD0, 2, GL_FLOAT);
        varray::begin(GL_QUADS);
    }
    int dim = dimension(m.orient), axis = dim == 0 ? 1 : 0;
    // The quad is built from its horizontal and vertical extents instead of the corner table,
    // because its top and bottom edges move on their own.
    int w = axis == C[dim] ? m.csize : m.rsize, h = C[dim] == 2 ? m.csize : m.rsize;
    // With vertwater on, a sheet that starts at a liquid top follows a wave between 0.3 and 1.9
    // below the cell's upper edge. The 1.9 used at the bottom equals the lowest point of that
    // wave, so the sheet reaches down to the liquid below at every phase.
    float lift = m.ends & MATSURF_END_TOP ? (vertwater ? sinf(a) * 0.8f - 1.1f : -1.1f) : 0;
    float start = m.origin[axis], top = m.origin.z + h + lift, bottom = m.origin.z - (m.ends & MATSURF_END_BELOW ? 1.9f : 0);
    float plane = m.origin[dim] + (dimcoord(m.orient) ? -offset : offset);
    const float corners[4][2] = { { start, top }, { start + w, top }, { start + w, bottom }, { start, bottom } };
    loopi(4)
    {
        vec v;
        v[dim] = plane;
        v[axis] = corners[i][0];
        v.z = corners[i][1];
        varray::attrib<float>(v.x, v.y, v.z);
        if(normal) varray::attrib<float>(normal->x, normal->y, normal->z);
        varray::attrib<float>(corners[i][0] * su, (corners[i][1] + scroll) * sv);
    }
}

void rendermatgrid(vector<materialsurface *> &list)
{
    enablepolygonoffset(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    int lastmat = -1;
    // The editor list runs front to back, so walking it backwards draws the nearest lines last.
    for(int i = list.length() - 1; i >= 0; i--)
    {
        const materialsurface &m = *list[i];
        if(m.material != lastmat)
        {
            // Quads already queued must go out in the old colour before the new one is set.
            xtraverts += varray::end();
            if(const matcolour *c = findmatcolour(m.material)) glColor3ubv(c->grid.v);
            lastmat = m.material;
        }
        drawmaterial(m.orient, m.origin.x, m.origin.y, m.origin.z, m.csize, m.rsize, -0.1f);
    }
    xtraverts += varray::end();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    disablepolygonoffset(GL_POLYGON_OFFSET_LINE);
}

// the GL state the play view's walk has set, changed only where it differs
struct matstate
{
    // These fields mirror GL, so they must start out equal to the real state, and code that
    // changes that state directly would make the setters skip needed calls. No setter ends the
    // open batch; the caller has to do that first.
    GLenum target;
    bool depthwrite, blend, combiner, camera, falltextures, black;
    GLuint envmap;
    float savedfog[4];

    void settarget(GLenum t)
    {
        if(target == t) return;
        if(target) glDisable(target);
        if(t) glEnable(t);
        target = t;
    }
    void setdepthwrite(bool on) { if(depthwrite != on) { glDepthMask(on ? GL_TRUE : GL_FALSE); depthwrite = on; } }
    void setblend(bool on) { if(blend != on) { if(on) glEnable(GL_BLEND); else glDisable(GL_BLEND); blend = on; } }
    void resetcombiner() { if(combiner) { resettmu(0); combiner = false; } }
    // Black fog goes with the blends in which a black source leaves the scene unchanged, so that
    // distant surfaces fade out instead of turning into fog-coloured patches.
    void setfog(bool toblack)
    {
        if(black == toblack) return;
        static const float blackfog[4] = { 0, 0, 0, 1 };
        glFogfv(GL_FOG_COLOR, toblack ? blackfog : savedfog);
        black = toblack;
    }
    void sendcamera()
    {
        // The camera stays put during a pass, so one upload serves all the shaders that read this
        // parameter.
        if(camera) return;
        setenvparamf("camera", PARAMKIND_VERTEX, 0, camera1->pos.x, camera1->pos.y, camera1->pos.z);
        camera = true;
    }
};

static inline bool shaderpath() { return renderpath != RENDERPATH_FIXEDFUNCTION; }
static inline Texture *slottexture(Slot &s, int i) { return s.textures.inrange(i) ? s.textures[i].t : NULL; }

static Shader *cachedshader(Shader *&s, const char *name)
{
    // The lookup is repeated while it yields NULL and kept for good once it succeeds.
    if(!s) s = lookupshaderbyname(name);
    return s;
}

static void setshader(Shader *s) { if(s && shaderpath()) s->set(); }

void rendermaterials()
{
    // The list is static so that its storage is reused from pass to pass; it is emptied first
    // because sortmaterials only appends.
    static vector<materialsurface *> list;
    list.setsize(0);
    sortmaterials(list);
    // Leaving here, before any GL call, means there is no state to restore.
    if(list.empty()) return;

    glDisable(GL_CULL_FACE);
    varray::enable();
    MSlot &wslot = lookupmaterialslot(MAT_WATER, false), &lslot = lookupmaterialslot(MAT_LAVA, false);
    uchar wcol[4] = { watercolor.x, watercolor.y, watercolor.z, 192 };
    uchar fcol[4] = { waterfallcolor.x, waterfallcolor.y, waterfallcolor.z, 192 };
    // A zero waterfall colour stands for the water colour. Only three bytes are copied, so the
    // alpha of 192 is kept.
    if(waterfallcolor.iszero()) memcpy(fcol, wcol, 3);
    matstate st;
    st.target = GL_TEXTURE_2D;
    st.depthwrite = true;
    st.blend = st.combiner = st.camera = st.falltextures = st.black = false;
    st.envmap = 0;
    glGetFloatv(GL_FOG_COLOR, st.savedfog);

    if(editingmats())
    {
        // The source colour is removed from what is already on screen, so overlapping tints darken
        // it further.
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        st.setblend(true);
        st.settarget(0);
        setshader(foggednotextureshader);
        st.setfog(true);
        int lastmat = -1;
        loopi(list.length())
        {
            const materialsurface &m = *list[i];
            const matcolour *c = findmatcolour(m.material);
            if(!c) continue;
            if(m.material != lastmat)
            {
                xtraverts += varray::end();
                glColor3ubv(c->tint.v);
                lastmat = m.material;
            }
            drawmaterial(m.orient, m.origin.x, m.origin.y, m.origin.z, m.csize, m.rsize, -0.1f);
        }
    }
    else
    {
        static Shader *lavashader = NULL, *lavaglareshader = NULL, *glassshader = NULL, *fallenvshader = NULL,
                      *fallrefractshader = NULL, *fallenvrefractshader = NULL;
        // lastmat and lastorient describe the last surface actually drawn and decide how much
        // state the next one must set up. They stay unchanged when a surface is skipped.
        int lastmat = -1, lastorient = -1;
        loopi(list.length())
        {
            const materialsurface &m = *list[i];
            bool same = m.material == lastmat && m.orient == lastorient;
            switch(m.material)
            {
                case MAT_LAVA:
                {
                    bool fall = m.orient != ORIENT_ZPOS;
                    // Falling lava uses the same texture in every side orientation, so a batch is
                    // kept going when only the side changes. Going between a top and a side still
                    // rebinds.
                    if(!same && !(lastmat == MAT_LAVA && fall && lastorient != ORIENT_ZPOS))
                    {
                        Texture *t = slottexture(lslot, fall ? 1 : 0);
                        // Skipping here leaves lastmat as it was, so the next lava surface that
                        // has a texture still gets the full set-up.
                        if(!t) continue;
                        xtraverts += varray::end();
                        glBindTexture(GL_TEXTURE_2D, t->id);
                        if(lastmat != MAT_LAVA)
                        {
                            st.setdepthwrite(true);
                            st.setblend(false);
                            // p is a triangle wave over two seconds: 0 at 0 ms, 1 at 1000 ms and 0
                            // again at 2000 ms. Without glare this moves the grey level from 0.5
                            // to 1 and back.
                            float t = lastmillis / 2000.0f, p = 1 - 2 * fabsf(t - floorf(t) - 0.5f), grey;
                            if(shaderpath()) grey = glare ? 0.625f + 0.075f * p : 0.5f + 0.5f * p;
                            else
                            {
                                // The flag records the changed texture unit so that the next water
                                // or glass surface, or the end of the pass, puts it back.
                                if(!st.combiner) { setuptmu(0, "C * T x 2"); st.combiner = true; }
                                grey = 0.5f + 0.5f * p;
                            }
                            glColor3f(grey, grey, grey);
                            setshader(glaring ? cachedshader(lavaglareshader, "lavaglare") : cachedshader(lavashader, "lava"));
                            st.setfog(false);
                        }
                        st.settarget(GL_TEXTURE_2D);
                    }
                    else if(!slottexture(lslot, fall ? 1 : 0)) continue;
                    if(!fall) renderlava(m, slottexture(lslot, 0), lslot.scale);
                    else renderwaterfall(m, slottexture(lslot, 1), lslot.scale, 0.1f, MAT_LAVA, NULL);
                    break;
                }
                case MAT_WATER:
                {
                    Texture *t = slottexture(wslot, 1);
                    if(!t) continue;
                    bool fancy = shaderpath() && hasCM && waterfallenv, refract = waterfallrefract && !reflecting && !refracting;
                    if(lastmat != MAT_WATER)
                    {
                        xtraverts += varray::end();
                        glBindTexture(GL_TEXTURE_2D, t->id);
                        st.resetcombiner();
                        if(shaderpath() && (refract || (hasCM && waterfallenv)))
                        {
                            glColor4ubv(fcol);
                            st.sendcamera();
                            if(refract)
                            {
                                setshader(fancy ? cachedshader(fallenvrefractshader, "waterfallenvrefract") : cachedshader(fallrefractshader, "waterfallrefract"));
                                // This variant is drawn opaque with depth writes, while the one
                                // below is blended at 192 / 255 opacity and leaves the depth
                                // buffer alone.
                                st.setblend(false);
                                st.setdepthwrite(true);
                            }
                            else
                            {
                                setshader(cachedshader(fallenvshader, "waterfallenv"));
                                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                                st.setblend(true);
                                st.setdepthwrite(false);
                            }
                            // The extra units are set up for the first waterfall of a pass and
                            // kept when water comes up again after another material. Both branches
                            // at the end have to leave unit 0 active, as the code that follows
                            // binds there.
                            if(!st.falltextures)
                            {
                                Texture *dudv = slottexture(wslot, 5);
                                float h = (dudv ? dudv : notexture)->ys;
                                // This is the offset renderwaterfall adds to its texture, but
                                // scaled by the height of the distortion texture, so both scroll
                                // at the same world speed.
                                setlocalparamf("dudvoffset", PARAMKIND_PIXEL, 1, 0, 8.0f / (h * wslot.scale) * 16 * lastmillis / 1000.0f);
                                Texture *t4 = slottexture(wslot, 4);
                                glActiveTexture_(GL_TEXTURE1_ARB);
                                glBindTexture(GL_TEXTURE_2D, (t4 ? t4 : notexture)->id);
                                glActiveTexture_(GL_TEXTURE2_ARB);
                                glBindTexture(GL_TEXTURE_2D, (dudv ? dudv : notexture)->id);
                                if(hasCM && waterfallenv)
                                {
                                    glActiveTexture_(GL_TEXTURE3_ARB);
                                    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, lookupenvmap(wslot));
                                }
                                if(waterfallrefract && !(reflecting && refracting)) setupwaterfallrefract(GL_TEXTURE4_ARB, GL_TEXTURE0_ARB);
                                else glActiveTexture_(GL_TEXTURE0_ARB);
                                st.falltextures = true;
                            }
                            st.setfog(false);
                        }
                        else
                        {
                            // A black source adds nothing and removes nothing here, which is why
                            // this branch goes with black fog.
                            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
                            st.setblend(true);
                            glColor4ubv(fcol);
                            setshader(foggedshader);
                            st.setdepthwrite(false);
                            st.setfog(true);
                        }
                        st.settarget(GL_TEXTURE_2D);
                    }
                    // Orientation needs no new batch, because the normal is stored with each
                    // vertex.
                    renderwaterfall(m, t, wslot.scale, 0.1f, MAT_WATER, fancy ? &matnormals[m.orient] : NULL);
                    break;
                }
                case MAT_GLASS:
                {
                    bool env = m.envmap && glassenv;
                    // Queued quads must be drawn with the cube map they were built for, so a
                    // different map ends the batch. Neighbouring faces in the list that share a
                    // map stay in one batch.
                    if((env && (m.envmap != st.envmap || st.target != GL_TEXTURE_CUBE_MAP_ARB)) || lastmat != MAT_GLASS)
                    {
                        xtraverts += varray::end();
                        if(env)
                        {
                            st.settarget(GL_TEXTURE_CUBE_MAP_ARB);
                            if(m.envmap != st.envmap)
                            {
                                glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, lookupenvmap(m.envmap));
                                if(shaderpath()) st.sendcamera();
                                st.envmap = m.envmap;
                            }
                        }
                        if(lastmat != MAT_GLASS)
                        {
                            st.setblend(true);
                            st.resetcombiner();
                            st.setdepthwrite(false);
                            if(env)
                            {
                                if(shaderpath())
                                {
                                    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
                                    glColor3f(0, 0.5f, 1.0f);
                                }
                                else
                                {
                                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                                    glColor4f(0.8f, 0.9f, 1.0f, 0.25f);
                                    st.setfog(false);
                                }
                                setshader(cachedshader(glassshader, "glass"));
                            }
                            else
                            {
                                st.settarget(0);
                                // Without an environment map the glass only filters: 0.3, 0.15 and
                                // 0 are taken away, leaving 70, 85 and 100 percent of red, green
                                // and blue.
                                glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
                                glColor3f(0.3f, 0.15f, 0.0f);
                                setshader(foggednotextureshader);
                                st.setfog(true);
                            }
                        }
                    }
                    if(env) drawglass(m.orient, m.origin.x, m.origin.y, m.origin.z, m.csize, m.rsize, 0.1f, shaderpath() ? &matnormals[m.orient] : NULL);
                    else drawmaterial(m.orient, m.origin.x, m.origin.y, m.origin.z, m.csize, m.rsize, 0.1f);
                    break;
                }
                default:
                    // Materials with no play drawing are passed over without touching lastmat, so
                    // they do not break up a batch.
                    continue;
            }
            lastmat = m.material;
            lastorient = m.orient;
        }
    }

    // The last batch has to go out before the state it depends on is put back.
    xtraverts += varray::end();
    st.setdepthwrite(true);
    st.setblend(false);
    st.resetcombiner();
    st.setfog(false);
    // The grid comes after blending and fog are back to normal, so its lines keep their own
    // colours. Texturing is still off from the tint pass and is switched on again only at the end.
    if(editingmats())
    {
        setshader(foggedlineshader);
        rendermatgrid(list);
    }
    varray::disable();
    glEnable(GL_CULL_FACE);
    st.settarget(GL_TEXTURE_2D);
}
