// Visibility sets: their store and map block, the per-frame queries, and
// their generation from an occluder octree on worker threads.
#include "engine.h"
#include "SDL.h"

// ---- the store ----------------------------------------------------------------

vector<uchar> pvsbuf;
// Each element is an offset and a length into pvsbuf, and the leaves of viewcells hold indices
// into this vector. Several leaves may share one index, because addviewcell stores identical sets
// once.
vector<pvsdata> pvs;
viewcellnode *viewcells = NULL;
pvswaterplane waterplanes[MAXWATERPVS];
int numwaterplanes = 0;
vector<materialsurface *> waterfalls;

// curpvs is borrowed: it points into pvsbuf or at lockedpvs, so it goes stale when either is
// resized or freed and setviewcell must run again. lockedpvs is a separate allocation that
// lockpvs_ releases.
uchar *curpvs = NULL, *lockedpvs = NULL;
uint curwaterpvs = 0, lockedwaterpvs = 0;
int lockedwaterplanes[MAXWATERPVS];

VARN(pvs, usepvs, 0, 1, 1);
VARN(waterpvs, usewaterpvs, 0, 1, 1);
VARFN(lockpvs, lockpvs, 0, 0, 1, lockpvs_(lockpvs != 0));

int getnumviewcells() { return pvs.length(); }

void clearpvs()
{
    DELETEP(viewcells);
    pvs.setsize(0);
    pvsbuf.setsize(0);
    curpvs = NULL;
    curwaterpvs = 0;
    numwaterplanes = 0;
    // Assigning the variable does not run its callback, so the locked copy is released by the
    // explicit call that follows.
    lockpvs = 0;
    lockpvs_(false);
}
COMMAND(clearpvs, "");

void pvsstats()
{
    // The max with 1 keeps the average from dividing by zero when no sets are loaded.
    conoutf("%d unique view cells totaling %.1f kB and averaging %d B",
        pvs.length(), pvsbuf.length() / 1024.0f, pvsbuf.length() / max(pvs.length(), 1));
}
COMMAND(pvsstats, "");

// Groups upward-facing water by height and gathers the side faces as waterfalls; downward faces
// are ignored. A plane's slot number is its bit in the water masks, so the order found here must
// hold for as long as the masks are used. The lists keep pointers into the vertex arrays' surfaces
// and are valid only while those exist.
void findwaterplanes()
{
    loopi(MAXWATERPVS)
    {
        waterplanes[i].height = -1;
        waterplanes[i].matsurfs.setsize(0);
    }
    waterfalls.setsize(0);
    numwaterplanes = 0;
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        loopj(va->nummatsurfs)
        {
            materialsurface &m = va->matsurfs[j];
            if(m.material != MAT_WATER || m.orient == ORIENT_ZNEG) continue;
            if(m.orient != ORIENT_ZPOS) { waterfalls.add(&m); continue; }
            int k = 0;
            while(k < numwaterplanes && waterplanes[k].height != m.origin.z) k++;
            if(k >= numwaterplanes)
            {
                // With the table full, water at a new height is left out, while surfaces at
                // heights already listed are still added.
                if(numwaterplanes >= MAXWATERPVS) continue;
                waterplanes[numwaterplanes++].height = m.origin.z;
            }
            waterplanes[k].matsurfs.add(&m);
        }
    }
    // the last slot stands for every waterfall at once
    if(waterfalls.length() && numwaterplanes < MAXWATERPVS) numwaterplanes++;
}

// the water-plane mask stored in the first bytes of an entry
static uint readwaterbits(const uchar *p, int n)
{
    uint bits = 0;
    loopi(n) bits |= uint(p[i]) << (8 * i);
    return bits;
}

// ---- the map block ---------------------------------------------------------

void saveviewcells(stream *f, viewcellnode &n)
{
    f->putchar(n.leafmask);
    loopi(8)
    {
        if(n.leafmask & (1 << i)) f->putlil<int>(n.children[i].pvs);
        else saveviewcells(f, *n.children[i].node);
    }
}

void savepvs(stream *f)
{
    // The top bit says that a table of water heights follows. It is free for this because the
    // buffer's length is a non-negative int.
    uint totallen = uint(pvsbuf.length()) | (numwaterplanes > 0 ? 0x80000000U : 0);
    f->putlil<uint>(totallen);
    if(numwaterplanes > 0)
    {
        f->putlil<uint>(uint(numwaterplanes));
        loopi(numwaterplanes) f->putlil<int>(waterplanes[i].height);
    }
    // Only lengths are written, since loadpvs rebuilds the offsets by adding them up. That works
    // because entries lie back to back in pvsbuf in index order, which addviewcell ensures. The
    // number of entries is not written here; loadpvs receives it as an argument.
    loopi(pvs.length()) f->putlil<ushort>(ushort(pvs[i].len));
    f->write(pvsbuf.getbuf(), pvsbuf.length());
    if(viewcells) saveviewcells(f, *viewcells);
    else
    {
        // entries without a tree: an empty root keeps the block readable
        viewcellnode empty;
        saveviewcells(f, empty);
    }
}

// A short read stores 0 and returns false, so callers that ignore the result still get a defined
// value.
template<class T> static bool readlil(stream *f, T &v)
{
    T n;
    if(f->read(&n, sizeof(n)) != int(sizeof(n))) { v = 0; return false; }
    v = lilswap(n);
    return true;
}

// Reads one tree without recursion, so deep nesting cannot exhaust the stack.
// Nodes deeper than maxdepth are read past but not kept, and mark the tree bad,
// as does a leaf naming no entry below numentries.
static viewcellnode *readviewcells(stream *f, int maxdepth, int numentries, bool &bad)
{
    struct level { viewcellnode *n; int mask, child; };
    vector<level> stack;
    viewcellnode *root = NULL;
    for(;;)
    {
        int mask = f->getchar();
        // At the end of the stream the node is taken as eight leaves. Each leaf then reads as 0
        // without needing data, so all open nodes close and the loop ends; a mask of 0 would open
        // children without end.
        if(mask < 0) mask = 0xFF;
        viewcellnode *n = NULL;
        if(stack.length() < maxdepth)
        {
            n = new viewcellnode;
            n->leafmask = uchar(mask);
            // Slots that expect a child node are nulled first, so the tree can be deleted even if
            // a child is too deep to be kept.
            loopi(8) if(!(mask & (1 << i))) n->children[i].node = NULL;
            if(stack.empty()) root = n;
            else if(stack.last().n) stack.last().n->children[stack.last().child].node = n;
        }
        else bad = true;
        level l = { n, mask, 0 };
        stack.add(l);
        // the leaves up to the next child node, closing every node that ends
        for(;;)
        {
            level &t = stack.last();
            if(t.child >= 8)
            {
                stack.pop();
                if(stack.empty()) return root;
                // A slot is passed only once its child node has closed; until then the parent's
                // child counter still names the slot the new node is linked into.
                stack.last().child++;
                continue;
            }
            if(!(t.mask & (1 << t.child))) break;
            int index;
            readlil<int>(f, index);
            // -1 is a legal value and means that the cell has no set.
            if(index < -1 || index >= numentries) bad = true;
            if(t.n) t.n->children[t.child].pvs = index;
            t.child++;
        }
    }
}

viewcellnode *loadviewcells(stream *f)
{
    bool bad = false;
    return readviewcells(f, INT_MAX, INT_MAX, bad);
}

// An entry is sound when its water bytes fit the mask and every child offset
// names a later node of the same entry, no deeper than the world's levels.
static bool validpvsentry(const pvsdata &e, vector<uchar> &depth)
{
    // Nodes take 9 bytes, a mask and eight children, and at most four water bytes precede them, so
    // the remainder of the length gives the water count. A length of 20 means 2 water bytes and 2
    // nodes.
    int w = e.len % 9;
    if(w > 4 || e.len < 9) return false;
    const uchar *nodes = &pvsbuf[e.offset + w];
    int numnodes = (e.len - w) / 9;
    depth.setsize(0);
    loopi(numnodes) depth.add(0);
    depth[0] = 1;
    // One forward pass is enough: offsets only lead to later nodes, so all parents of a node have
    // been handled before the node itself is reached and its depth is final by then.
    loopi(numnodes)
    {
        const uchar *n = &nodes[9 * i];
        loopj(8) if(!(n[0] & (1 << j)))
        {
            int k = n[1 + j];
            // An offset of 0 would make a node its own child. The depth limit matches the query,
            // which halves the cell size at each level and would run out of size below worldscale
            // levels.
            if(!k || i + k >= numnodes || depth[i] >= worldscale) return false;
            depth[i + k] = max(depth[i + k], uchar(depth[i] + 1));
        }
    }
    return true;
}

void loadpvs(stream *f, int numpvs)
{
    bool bad = false;
    uint totallen = 0;
    readlil<uint>(f, totallen);
    if(totallen & 0x80000000U)
    {
        totallen &= ~0x80000000U;
        int count = 0;
        if(!readlil<int>(f, count)) numwaterplanes = 0;
        else
        {
            // a table of more planes than it holds is malformed; the heights are still read past
            if(count < 0 || count > MAXWATERPVS) bad = true;
            numwaterplanes = clamp(count, 0, int(MAXWATERPVS));
            // Runs to the stored count rather than the clamped one, so that the data after an
            // oversized table is still found in the right place.
            loopi(max(count, 0))
            {
                int height;
                if(!readlil<int>(f, height)) { bad = true; break; }
                if(i < MAXWATERPVS) waterplanes[i].height = height;
            }
        }
    }
    int base = pvsbuf.length(), first = pvs.length();
    // Kept in 64 bits so that many 16-bit lengths cannot wrap around and match totallen by
    // accident.
    long long sum = 0;
    loopi(numpvs)
    {
        ushort len;
        // past the end every length reads 0; stop there rather than count on
        if(!readlil<ushort>(f, len)) { bad = true; break; }
        pvs.add(pvsdata(base + int(sum), len));
        sum += len;
    }
    if(sum != totallen) bad = true;
    // read in steps, so a length the file does not hold allocates nothing
    uchar skip[4096];
    // Once something is wrong the bytes go to a scratch buffer instead of pvsbuf. Reading
    // continues so that the stream still moves past the block; only a short read ends it early.
    for(uint left = totallen; left > 0;)
    {
        int n = int(min(left, uint(sizeof(skip))));
        uchar *dst = bad ? skip : pvsbuf.reserve(n).buf;
        int got = f->read(dst, n);
        if(!bad) pvsbuf.advance(max(got, 0));
        if(got != n) { bad = true; break; }
        left -= n;
    }
    // Read even when bad is already set, again to move the stream past this map's tree. worldscale
    // as the depth limit matches the number of levels findviewcell can descend.
    viewcellnode *root = readviewcells(f, worldscale, pvs.length(), bad);
    if(!bad)
    {
        vector<uchar> depth;
        // Runs only when all bytes were read and the lengths add up, because validpvsentry indexes
        // pvsbuf through each entry's offset and length.
        for(int i = first; i < pvs.length(); i++) if(!validpvsentry(pvs[i], depth)) { bad = true; break; }
    }
    if(bad)
    {
        delete root;
        clearpvs();
        conoutf(CONMSG_ERROR, "the map's visibility sets are malformed and were dropped");
        return;
    }
    delete viewcells;
    viewcells = root;
}

// ---- queries ---------------------------------------------------------------

// the entry index of the view cell holding p, -1 for none
static int findviewcell(const ivec &p)
{
    viewcellnode *n = viewcells;
    for(int level = worldscale - 1; level >= 0; level--)
    {
        int i = (((p.z >> level) & 1) << 2) | (((p.y >> level) & 1) << 1) | ((p.x >> level) & 1);
        if(n->leafmask & (1 << i)) return n->children[i].pvs;
        n = n->children[i].node;
    }
    return -1;
}

static bool floorinworld(const vec &p, ivec &ip)
{
    // Rounds down rather than towards zero: -0.5 becomes -1 and counts as outside, where a plain
    // cast would give 0. As worldsize is a power of two, the OR of the coordinates is below it
    // exactly when each one is, and a negative one turns into a huge unsigned value.
    ip = ivec(int(floorf(p.x)), int(floorf(p.y)), int(floorf(p.z)));
    return uint(ip.x | ip.y | ip.z) < uint(worldsize);
}

// Selects the set used by the queries until the next call. On every early return curpvs stays
// NULL, which the queries read as nothing being hidden. A locked set is used whatever p is.
void setviewcell(const vec &p)
{
    curpvs = NULL;
    curwaterpvs = 0;
    if(!usepvs) return;
    if(lockedpvs)
    {
        curpvs = lockedpvs;
        curwaterpvs = lockedwaterpvs;
    }
    else
    {
        ivec ip;
        if(!viewcells || !floorinworld(p, ip)) return;
        int index = findviewcell(ip);
        if(!pvs.inrange(index)) return;
        const pvsdata &e = pvs[index];
        int w = e.len % 9;
        curwaterpvs = readwaterbits(&pvsbuf[e.offset], w);
        // The node array starts after the water bytes, and all child offsets are relative to
        // nodes, so the water bytes need no further thought.
        curpvs = &pvsbuf[e.offset + w];
    }
    if(!usewaterpvs) curwaterpvs = 0;
}

// which of the octants split at c the box [bo, bmax) reaches into
static inline uchar overlapmask(const ivec &bo, const ivec &bmax, const ivec &c)
{
    uchar m = 0xFF;
    if(bo.z >= c.z) m &= 0xF0;
    if(bmax.z <= c.z) m &= 0x0F;
    if(bo.y >= c.y) m &= 0xCC;
    if(bmax.y <= c.y) m &= 0x33;
    if(bo.x >= c.x) m &= 0xAA;
    if(bmax.x <= c.x) m &= 0x55;
    return m;
}

// o is the corner of the node's cell and size that of its children. The box is hidden only if
// every octant it reaches is, so the first visible one settles the answer.
bool pvsoccluded(uchar *node, const ivec &o, int size, const ivec &origin, const ivec &boxsize)
{
    ivec bmax = ivec(origin).add(boxsize);
    uchar m = overlapmask(origin, bmax, ivec(o).add(size));
    loopi(8) if(m & (1 << i))
    {
        int v = node[1 + i];
        ivec co(i, o, size);
        if(node[0] & (1 << i))
        {
            // A leaf's byte is itself a mask of hidden sub-octants: 0 is all visible, 0xFF all
            // hidden, and anything else is tested one level finer. For a child that is not a leaf
            // the byte is a distance in nodes, so 3 means 27 bytes further on.
            if(!v) return false;
            if(v == 0xFF) continue;
            int half = size >> 1;
            if(overlapmask(origin, bmax, ivec(co).add(half)) & ~v) return false;
        }
        else if(!pvsoccluded(node + 9 * v, co, size >> 1, origin, boxsize)) return false;
    }
    return true;
}

bool pvsoccluded(const ivec &borigin, const ivec &bsize)
{
    if(!curpvs) return false;
    // A box flat on an axis is geometry lying in a plane, as a floor's vertex array is:
    // it is seen from either side of that plane, so it takes the cells on both.
    ivec origin = borigin, size = bsize;
    // A floor at z 64 with no height becomes the range 63 to 65.
    loopk(3) if(size[k] <= 0) { origin[k] -= 1; size[k] = 2; }
    ivec bmax = ivec(origin).add(size);
    // The highest bit in which the two corners differ is the level where the box first spans two
    // octants. Above it the box lies in a single child, so the loop descends without recursion.
    // For x from 8 to 12, 8 ^ 12 = 4, and the descent stops at level 2 at the latest.
    uint d = uint(origin.x ^ bmax.x) | uint(origin.y ^ bmax.y) | uint(origin.z ^ bmax.z);
    // boxes reaching outside the world are never hidden
    if((d | uint(origin.x | origin.y | origin.z)) >> worldscale) return false;
    uchar *node = curpvs;
    int level = worldscale - 1;
    while(level >= 0 && !(d & (1 << level)))
    {
        int i = (((origin.z >> level) & 1) << 2) | (((origin.y >> level) & 1) << 1) | ((origin.x >> level) & 1);
        int v = node[1 + i];
        if(node[0] & (1 << i))
        {
            if(!v) return false;
            if(v == 0xFF) return true;
            int mask = (1 << level) - 1;
            ivec c(origin.x & ~mask, origin.y & ~mask, origin.z & ~mask);
            c.add(1 << level >> 1);
            return !(overlapmask(origin, bmax, c) & ~v);
        }
        node += 9 * v;
        level--;
    }
    if(level < 0) return false;
    // At this level the node's cell is 2 << level wide and its children are 1 << level, which is
    // the pair the recursive form expects.
    int mask = (2 << level) - 1;
    return pvsoccluded(node, ivec(origin.x & ~mask, origin.y & ~mask, origin.z & ~mask), 1 << level, origin, size);
}

// Finds the plane by height and tests its bit. Unknown heights count as visible. A height of -1
// finds the waterfalls' slot when there is one.
bool waterpvsoccluded(int height)
{
    if(!curwaterpvs) return false;
    if(lockedpvs)
    {
        // The heights copied at lock time are used because the bits of the locked mask refer to
        // that table, not to whatever waterplanes holds now.
        loopi(MAXWATERPVS) if(lockedwaterplanes[i] == height) return (curwaterpvs & (1U << i)) != 0;
    }
    else
    {
        loopi(numwaterplanes) if(waterplanes[i].height == height) return (curwaterpvs & (1U << i)) != 0;
    }
    return false;
}

void lockpvs_(bool on)
{
    DELETEA(lockedpvs);
    if(!on || !viewcells || !camera1) return;
    ivec p;
    if(!floorinworld(camera1->pos, p)) return;
    int index = findviewcell(p);
    if(!pvs.inrange(index)) return;
    const pvsdata &e = pvs[index];
    int w = e.len % 9;
    // Copied, not pointed to, so the locked set stays intact when pvsbuf moves or is emptied.
    lockedpvs = new uchar[e.len - w];
    memcpy(lockedpvs, &pvsbuf[e.offset + w], e.len - w);
    lockedwaterpvs = readwaterbits(&pvsbuf[e.offset], w);
    loopi(MAXWATERPVS) lockedwaterplanes[i] = waterplanes[i].height;
    conoutf("locked view cell at %.1f, %.1f, %.1f", camera1->pos.x, camera1->pos.y, camera1->pos.z);
}

// ---- the occluder octree ----------------------------------------------------

vector<pvsnode> origpvsnodes;

// emptyedges sets the marker on all three axes together, so testing x alone is enough. Code that
// writes edges must keep to that.
static inline bool hasbox(const pvsnode &n) { return n.edges.x != PVSEDGES_EMPTY; }
// Each byte holds the start in its low four bits and the end in its high four, in eighths of the
// cell. 0x80 is therefore 0 to 8, the full width.
static inline bool isfullbox(const bvec &e) { return e.x == 0x80 && e.y == 0x80 && e.z == 0x80; }
static const bvec emptyedges(PVSEDGES_EMPTY, PVSEDGES_EMPTY, PVSEDGES_EMPTY);

// Records the largest box that is solid across the whole cube. Taking the greatest start and the
// least end of the four edges on each axis means that the box may be smaller than the geometry but
// does not stick out of it, so a blocker is not overstated.
static void fillpvsnode(pvsnode &n, cube &c, int size)
{
    n.flags = 0;
    n.children = 0;
    n.edges = emptyedges;
    if(c.children || isempty(c) || (cubematerial(c) & MAT_ALPHA)) return;
    bvec e;
    loopk(3)
    {
        uint face = c.faces[k];
        if(face == FACE_SOLID) { e[k] = 0x80; continue; }
        int start = 0, end = 8;
        loopj(4)
        {
            int b = (face >> (8 * j)) & 0xFF;
            start = max(start, b & 0xF);
            end = min(end, b >> 4);
        }
        // Below size 8 an eighth is less than one unit, so the bounds are rounded inward to whole
        // units. At size 4 the step is 2, and 3 to 7 becomes 4 to 6. At size 1 only a full cube is
        // left.
        if(size < 8)
        {
            int step = 8 / size;
            start = (start + step - 1) / step * step;
            end = end / step * step;
        }
        if(start >= end) return;
        e[k] = uchar(start | (end << 4));
    }
    n.edges = e;
}

// Joins the lower box a and the upper box b along axis k, halving that axis.
static bool mergepvsnodes(const bvec &a, const bvec &b, int k, bvec &out)
{
    bool aempty = a[k] == PVSEDGES_EMPTY, bempty = b[k] == PVSEDGES_EMPTY;
    if(aempty && bempty) { out = emptyedges; return true; }
    // The upper child's positions are halved and moved up by four eighths: 0 to 8, stored as 0x80,
    // becomes 0x84, which is 4 to 8. For the lower child alone 0x80 becomes 0x40, which is 0 to 4.
    if(aempty) { out = b; out[k] = uchar(((b[k] & 0xEE) >> 1) + 0x44); return true; }
    if(bempty) { out = a; out[k] = uchar((a[k] & 0xEE) >> 1); return true; }
    // Two boxes join only if they have the same cross-section and touch at the middle. A lower box
    // of 2 to 8 and an upper one of 0 to 6 give 0x71, which is 1 to 7 in the parent.
    loopi(3) if(i != k && a[i] != b[i]) return false;
    if((a[k] >> 4) != 8 || (b[k] & 0xF) != 0) return false;
    out = a;
    out[k] = uchar((((b[k] & 0xE0) >> 1) + 0x40) | ((a[k] & 0x0E) >> 1));
    return true;
}

static bool mergepvsbox(const pvsnode *n, bvec &out)
{
    // Odd bounds cannot be halved in eighths without rounding, so one of them in any child keeps
    // the eight nodes separate.
    loopi(8) if(hasbox(n[i]) && ((n[i].edges.x | n[i].edges.y | n[i].edges.z) & 0x11)) return false;
    bvec z[4], y[2];
    // Pairs along z first, then y, then x, following the bits of the child index. Eight empty
    // children succeed as well and give an empty parent.
    loopi(4) if(!mergepvsnodes(n[i].edges, n[i + 4].edges, 2, z[i])) return false;
    loopi(2) if(!mergepvsnodes(z[i], z[i + 2], 1, y[i])) return false;
    return mergepvsnodes(y[0], y[1], 0, out);
}

// Appends the eight children as one block and fills in the parent afterwards. size is that of the
// children. The vector grows during the recursion, so nodes are reached by index each time; a
// reference kept across the calls could dangle.
void genpvsnodes(cube *c, int parent, const ivec &o, int size)
{
    int first = origpvsnodes.length();
    origpvsnodes.pad(8);
    loopi(8) fillpvsnode(origpvsnodes[first + i], c[i], size);
    loopi(8) if(c[i].children) genpvsnodes(c[i].children, first + i, ivec(i, o, size), size >> 1);
    bool haschildren = false;
    loopi(8) if(origpvsnodes[first + i].children) haschildren = true;
    bvec merged;
    if(!haschildren && mergepvsbox(&origpvsnodes[first], merged))
    {
        origpvsnodes[parent].edges = merged;
        // The eight nodes are the last ones in the vector here, since none of them kept children,
        // so cutting back to first removes exactly them.
        origpvsnodes.setsize(first);
    }
    else origpvsnodes[parent].children = uint(first);
}

static void buildpvsnodes()
{
    origpvsnodes.setsize(0);
    // The root takes index 0, so no block of children can start there. This is what lets children
    // == 0 mean that a node has none.
    pvsnode &root = origpvsnodes.add();
    root.edges = emptyedges;
    root.flags = 0;
    root.children = 0;
    genpvsnodes(worldroot, 0, ivec(0, 0, 0), worldsize >> 1);
}

// ---- shafts ----------------------------------------------------------------

shaft::shaft(const shaftbb &from, const shaftbb &to)
{
    int outside = 0, aligned = 0;
    loopi(3)
    {
        if(to.min[i] < from.min[i]) { bounds.min[i] = 0; outside |= 1 << i; }
        else if(to.min[i] > from.min[i]) bounds.min[i] = ushort(to.min[i] + 1);
        else { bounds.min[i] = to.min[i]; aligned |= 1 << i; }
        if(to.max[i] > from.max[i]) { bounds.max[i] = 65535; outside |= 1 << (i + 3); }
        else if(to.max[i] < from.max[i]) bounds.max[i] = ushort(to.max[i] - 1);
        else { bounds.max[i] = to.max[i]; aligned |= 1 << (i + 3); }
    }
    numplanes = 0;
    loopi(5) if(!(aligned & (1 << i))) for(int j = i + 1; j < 6; j++)
    {
        // A plane is needed between an open side and a bounded one on different axes. Aligned
        // sides and opposite sides of one axis need none.
        if((aligned & (1 << j)) || j == i + 3 || !(outside & (1 << i)) == !(outside & (1 << j))) continue;
        int a = i % 3, b = j % 3;
        // These coefficients put the plane through the matching edges of both boxes; the sign is
        // then chosen so that positive values lie outside the shadow.
        double ca = double(from.at(j)) - to.at(j), cb = double(to.at(i)) - from.at(i);
        if(i < 3 ? ca >= 0 : ca < 0) { ca = -ca; cb = -cb; }
        shaftplane &p = planes[numplanes++];
        p.ca = ca;
        p.cb = cb;
        p.offset = -(from.at(i) * ca + from.at(j) * cb);
        // near is the corner with the lowest value on the plane and far the one with the highest.
        // If near is positive the whole box is outside; if far is not, the whole box is within.
        p.nearx = uchar(ca >= 0 ? a : a + 3);
        p.neary = uchar(cb >= 0 ? b : b + 3);
        p.farx = uchar(ca >= 0 ? a + 3 : a);
        p.fary = uchar(cb >= 0 ? b + 3 : b);
    }
}

// May answer true for a box that only comes close, which costs a further descent in shaftcullpvs
// but hides nothing wrongly, as hiding depends on inside().
bool shaft::overlaps(const shaftbb &b) const
{
    loopk(3) if(b.min[k] > bounds.max[k] || b.max[k] < bounds.min[k]) return false;
    loopi(numplanes) if(planes[i].at(b, planes[i].nearx, planes[i].neary) > 0) return false;
    return true;
}

bool shaft::inside(const shaftbb &b) const
{
    loopk(3) if(b.min[k] < bounds.min[k] || b.max[k] > bounds.max[k]) return false;
    loopi(numplanes) if(planes[i].at(b, planes[i].farx, planes[i].fary) > 0) return false;
    return true;
}

void pvsworker::hidepvs(pvsnode &p)
{
    if(p.children)
    {
        pvsnode *children = &pvsnodes[p.children];
        loopi(8) hidepvs(children[i]);
        p.flags |= PVSF_HIDDEN;
    }
    else
    {
        p.flags |= PVSF_HIDDEN;
        if(hasbox(p)) p.flags |= PVSF_GEOMHIDDEN;
    }
}

// Nodes entirely in the shadow are hidden with all below them, and a parent is hidden once its
// eight children are, even if different blockers hid them.
void pvsworker::shaftcullpvs(shaft &s, pvsnode &p, const ivec &o, int size)
{
    if(p.flags & PVSF_HIDDEN) return;
    shaftbb region(o, size);
    if(!s.overlaps(region)) return;
    if(s.inside(region)) { hidepvs(p); return; }
    if(p.children)
    {
        pvsnode *children = &pvsnodes[p.children];
        int csize = size >> 1;
        bool allhidden = true;
        loopi(8)
        {
            shaftcullpvs(s, children[i], ivec(i, o, csize), csize);
            if(!(children[i].flags & PVSF_HIDDEN)) allhidden = false;
        }
        if(allhidden) p.flags |= PVSF_HIDDEN;
    }
    else if(hasbox(p) && s.inside(shaftbb(o, size, p.edges))) p.flags |= PVSF_GEOMHIDDEN;
}

// ---- the blocker search ----------------------------------------------------

VAR(maxpvsblocker, 1, 512, 1 << 16);
// Set on the thread that shows progress and read by the workers in cullpvs, hence atomic.
std::atomic<bool> genpvs_canceled(false);

static const int pvsR[3] = { 1, 2, 0 }, pvsC[3] = { 2, 0, 1 };

void pvsworker::resetlevels()
{
    curlevel = worldscale;
    levels[curlevel] = &pvsnodes[0];
    origin = ivec(0, 0, 0);
}

// Whether the unit cell q is solid; when it is, the box of its solid run.
bool pvsworker::lookup(const ivec &q, ivec &rmin, ivec &rmax)
{
    uint diff = uint(q.x ^ origin.x) | uint(q.y ^ origin.y) | uint(q.z ^ origin.z);
    if(diff >= uint(worldsize)) return false;
    diff >>= curlevel;
    while(diff) { curlevel++; diff >>= 1; }
    pvsnode *cur = levels[curlevel];
    while(cur->children && !(cur->flags & PVSF_HIDDEN))
    {
        curlevel--;
        int i = (((q.z >> curlevel) & 1) << 2) | (((q.y >> curlevel) & 1) << 1) | ((q.x >> curlevel) & 1);
        cur = &pvsnodes[cur->children + i];
        levels[curlevel] = cur;
    }
    int mask = (1 << curlevel) - 1;
    origin = ivec(q.x & ~mask, q.y & ~mask, q.z & ~mask);
    // A hidden region counts as solid: nothing in it can be seen from the view cell, so a blocker
    // may extend through it.
    if((cur->flags & PVSF_HIDDEN) || isfullbox(cur->edges))
    {
        rmin = origin;
        rmax = ivec(origin).add(1 << curlevel);
        return true;
    }
    if(!hasbox(*cur)) return false;
    loopk(3)
    {
        // The divisions are exact, because fillpvsnode rounded small cubes to whole units.
        int lo = ((cur->edges[k] & 0xF) << curlevel) / 8, hi = ((cur->edges[k] >> 4) << curlevel) / 8;
        int off = q[k] - origin[k];
        if(off < lo || off >= hi) return false;
        rmin[k] = origin[k] + lo;
        rmax[k] = origin[k] + hi;
    }
    return true;
}

// Walks the line from p along axis `along` up to `to` (inclusive), jumping over
// solid runs; false at the first cell that is not solid. step receives the
// nearest run boundary on stepaxis in direction dir over the whole line.
bool pvsworker::walkline(ivec p, int along, int to, int stepaxis, int dir, int &step)
{
    resetlevels();
    step = dir > 0 ? INT_MAX : INT_MIN;
    ivec rmin, rmax;
    while(p[along] <= to)
    {
        if(!lookup(p, rmin, rmax)) return false;
        // The nearest boundary is the safe jump, since every run on the line reaches at least that
        // far. From row 10 with runs ending at 16 and 12 the step is 2, leading to row 12, the
        // first one not yet known to be solid.
        if(dir > 0) step = min(step, rmax[stepaxis] - p[stepaxis]);
        else step = max(step, rmin[stepaxis] - 1 - p[stepaxis]);
        p[along] = rmax[along];
    }
    return true;
}

// Grows a solid rectangle one unit thick around row c0 on one face of g: first a segment along r,
// then rows along c, then columns along r. Each stage checks whole lines, so the rectangle
// contains only solid or hidden cells.
shaftbb pvsworker::findblocker(const shaftbb &g, int d, int layer, int c0)
{
    int r = pvsR[d], c = pvsC[d];
    ivec rmin, rmax;
    // the segment along r through row c0, as far as the solid reaches
    ivec lo, hi;
    lo[d] = hi[d] = layer;
    lo[c] = hi[c] = c0;
    lo[r] = g.min[r];
    hi[r] = g.max[r] - 1;
    int rc = (g.min[r] + g.max[r] - 1) / 2;
    bool loactive = true, hiactive = true;
    resetlevels();
    while((loactive || hiactive) && hi[r] - lo[r] < maxpvsblocker)
    {
        int lostep = 0, histep = 0;
        if(loactive)
        {
            if(lookup(lo, rmin, rmax)) lostep = rmin[r] - 1 - lo[r];
            else loactive = false;
        }
        if(hiactive)
        {
            if(lookup(hi, rmin, rmax)) histep = rmax[r] - hi[r];
            else hiactive = false;
        }
        lo[r] += lostep;
        hi[r] += histep;
    }
    // Keeps half of the reach on each side of the centre, since a shorter segment can usually be
    // widened further in c. With rc 11 and the ends at 3 and 20 the segment runs from 7 to 15.
    int rlo = rc + (lo[r] - rc) / 2, rhi = rc + (hi[r] - rc) / 2, cmin, cmax;
    // If half the reach stays within g, g's own face is at least as large and known to be solid,
    // so the search starts from that.
    if(rlo >= g.min[r] && rhi < g.max[r])
    {
        rlo = g.min[r];
        rhi = g.max[r] - 1;
        cmin = g.min[c];
        cmax = g.max[c] - 1;
    }
    else cmin = cmax = c0;

    // widen in c, a row at a time, jumping over whole runs
    ivec p;
    p[d] = layer;
    p[r] = rlo;
    int lostep = -1, histep = 1, step;
    loactive = hiactive = true;
    while((loactive || hiactive) && cmax - cmin < maxpvsblocker)
    {
        if(loactive)
        {
            cmin += lostep;
            p[c] = cmin;
            if(walkline(p, r, rhi, c, -1, step)) lostep = step;
            else loactive = false;
        }
        if(hiactive)
        {
            cmax += histep;
            p[c] = cmax;
            if(walkline(p, r, rhi, c, 1, step)) histep = step;
            else hiactive = false;
        }
    }
    // A side that stopped on a failed line is one past the last solid row, so it steps back. A
    // side stopped by the size limit already rests on a solid one.
    if(!loactive) cmin++;
    if(!hiactive) cmax--;

    // widen in r over those rows, a column at a time
    if(cmin >= g.min[c] && cmax < g.max[c])
    {
        rlo = min(rlo, int(g.min[r]));
        rhi = max(rhi, int(g.max[r]) - 1);
    }
    p[c] = cmin;
    loactive = hiactive = true;
    while((loactive || hiactive) && rhi - rlo < maxpvsblocker)
    {
        if(loactive)
        {
            rlo--;
            p[r] = rlo;
            if(!walkline(p, c, cmax, r, -1, step)) loactive = false;
        }
        if(hiactive)
        {
            rhi++;
            p[r] = rhi;
            if(!walkline(p, c, cmax, r, 1, step)) hiactive = false;
        }
    }
    if(!loactive) rlo++;
    if(!hiactive) rhi--;

    shaftbb b;
    b.min[d] = ushort(layer);
    b.max[d] = ushort(layer + 1);
    b.min[r] = ushort(rlo);
    b.max[r] = ushort(rhi + 1);
    b.min[c] = ushort(cmin);
    b.max[c] = ushort(cmax + 1);
    return b;
}

// Deepens a one-unit blocker away from the view cell as far as the solid
// behind each of its edges that the view cell reaches past goes.
void pvsworker::thicken(shaftbb &b, int d, int layer)
{
    const shaftbb &v = viewcellbb;
    int dir, limit;
    // The direction points away from the view cell. A blocker that overlaps the view cell's range
    // on this axis has no far side and keeps its one unit.
    if(b.min[d] >= v.max[d]) { dir = 1; limit = 65534; }
    else if(b.max[d] > v.min[d]) return;
    else { dir = -1; limit = 0; }
    int budget = maxpvsblocker;
    bool took = false;
    const int axes[2] = { pvsC[d], pvsR[d] };
    loopi(2) loopj(2)
    {
        int e = axes[i], o = axes[1 - i];
        ivec p;
        if(!j)
        {
            // An edge matters only where the view cell extends beyond it. If there is none, the
            // blocker is left as thin as it was.
            if(v.min[e] >= b.min[e]) continue;
            p[e] = b.min[e];
        }
        else
        {
            if(v.max[e] <= b.max[e]) continue;
            p[e] = b.max[e] - 1;
        }
        took = true;
        int last = layer;
        if(budget > 0)
        {
            int step = dir;
            p[d] = layer;
            for(;;)
            {
                p[d] += step;
                p[o] = b.min[o];
                if(!walkline(p, o, b.max[o] - 1, d, dir, step))
                {
                    last = p[d] - dir;
                    // The shallowest edge decides the final depth, so later edges need not be
                    // followed further than this one went.
                    budget = min(budget, abs(p[d] - layer));
                    break;
                }
                if(abs(p[d] - layer) >= budget) { last = p[d]; break; }
            }
        }
        limit = dir > 0 ? min(limit, last) : max(limit, last);
    }
    if(!took) return;
    if(dir > 0) b.max[d] = ushort(limit + 1);
    else b.min[d] = ushort(limit);
}

// Skips a blocker lying within one of the last 32, as a larger one has already cast at least its
// shadow. Adding 32 before the remainder keeps the ring index from going negative.
void pvsworker::applyblocker(const shaftbb &b)
{
    loopi(numprevblockers)
    {
        int k = (prevblockeri - numprevblockers + i + 32) % 32;
        if(prevblockers[k].contains(b)) return;
    }
    shaft s(viewcellbb, b);
    if(!(pvsnodes[0].flags & PVSF_HIDDEN)) shaftcullpvs(s, pvsnodes[0], ivec(0, 0, 0), worldsize);
    prevblockers[prevblockeri] = b;
    prevblockeri = (prevblockeri + 1) % 32;
    numprevblockers = min(numprevblockers + 1, 32);
}

// Children come first, so that their blockers can hide the whole node, which then serves as a
// solid box itself. On cancelling, the walk returns early and the set is incomplete; genpvs drops
// the results in that case.
void pvsworker::cullpvs(pvsnode &p, const ivec &o, int size)
{
    if(p.flags & (PVSF_HIDDEN | PVSF_GEOMHIDDEN) || genpvs_canceled) return;
    bvec edges = p.edges;
    if(p.children)
    {
        pvsnode *children = &pvsnodes[p.children];
        int csize = size >> 1;
        loopi(8) cullpvs(children[i], ivec(i, o, csize), csize);
        if(!(p.flags & PVSF_HIDDEN)) return;
        // everything below is hidden: it blocks like solid rock
        edges = bvec(0x80, 0x80, 0x80);
    }
    else if(!hasbox(p)) return;
    shaftbb g(o, size, edges);
    loopi(6)
    {
        int d = i / 2, r = pvsR[d], c = pvsC[d];
        if(g.min[r] >= g.max[r] || g.min[c] >= g.max[c]) continue;
        // Even i is the face at the low end of the axis and odd i the one at the high end; max is
        // exclusive, so its last layer is one less.
        int layer = i & 1 ? g.max[d] - 1 : g.min[d];
        for(int c0 = g.min[c]; c0 < g.max[c];)
        {
            shaftbb b = findblocker(g, d, layer, c0);
            thicken(b, d, layer);
            applyblocker(b);
            if(b.contains(g)) return;
            // Continues at the first row the blocker did not cover. The blocker includes row c0,
            // so this always moves forward.
            c0 = b.max[c];
        }
    }
}

// ---- the set of one view cell ----------------------------------------------

VAR(pvsleafsize, 1, 64, 1024);

// The node array is sized from origpvsnodes, so buildpvsnodes must run before a worker is made.
// Each worker marks its own copy, which is why culling needs no lock.
pvsworker::pvsworker() : thread(NULL), pvsnodes(new pvsnode[max(origpvsnodes.length(), 1)]), curlevel(0), origin(0, 0, 0),
    prevblockeri(0), numprevblockers(0), wateroccluded(0), waterbytes(0)
{
}

pvsworker::~pvsworker() { delete[] pvsnodes; }

// p must have children, and size is that of the children. The box is hidden only if each octant it
// touches is; a visible octant without children settles it as visible.
bool pvsworker::materialoccluded(pvsnode &p, const ivec &o, int size, const ivec &bo, const ivec &bs)
{
    uchar m = overlapmask(bo, ivec(bo).add(bs), ivec(o).add(size));
    pvsnode *children = &pvsnodes[p.children];
    loopi(8) if(m & (1 << i))
    {
        pvsnode &child = children[i];
        if(child.flags & PVSF_HIDDEN) continue;
        if(!child.children || !materialoccluded(child, ivec(i, o, size), size >> 1, bo, bs)) return false;
    }
    return true;
}

// Returns whether p has become a leaf. Eight leaves that agree merge into their parent. The loop
// does not stop at the first failure, because every child must be reduced.
bool pvsworker::compresspvs(pvsnode &p, int size, int threshold)
{
    if(!p.children) return true;
    if(p.flags & PVSF_HIDDEN) { p.children = 0; return true; }
    pvsnode *children = &pvsnodes[p.children];
    bool canreduce = true;
    loopi(8) if(!compresspvs(children[i], size >> 1, threshold)) canreduce = false;
    if(canreduce)
    {
        int hidden = children[0].flags & PVSF_HIDDEN;
        loopi(8) if((children[i].flags & PVSF_HIDDEN) != hidden) canreduce = false;
        if(canreduce)
        {
            p.flags = uchar((p.flags & ~PVSF_HIDDEN) | hidden);
            p.children = 0;
            return true;
        }
    }
    // Detail below the threshold is dropped. p is not hidden at this point, so its whole region
    // becomes visible: the loss costs some culling but hides nothing that can be seen.
    if(size <= threshold) { p.children = 0; return true; }
    return false;
}

// an entry's length is stored in 16 bits, with up to four water bytes before the nodes
static const int MAXPVSNODEBYTES = 0xFFFF - 4;

// Writes p's children and fills the byte at slot in the parent. When all eight are leaves, their
// hidden mask fits in that byte, no node is added, and the false result tells the caller to mark
// the slot as a leaf.
bool pvsworker::serializepvs(pvsnode &p, int slot)
{
    pvsnode *children = &pvsnodes[p.children];
    int hidden = 0, b = 0;
    for(; b < 8; b++)
    {
        if(children[b].flags & PVSF_HIDDEN) hidden |= 1 << b;
        else if(children[b].children) break;
    }
    if(b >= 8) { outbuf[slot] = uchar(hidden); return false; }
    // The distance counts from the node that contains slot. For slot 5, in node 0, with 27 bytes
    // already written, k is 3.
    int k = outbuf.length() / 9 - slot / 9;
    // too far for a byte, or past what an entry can hold: shown as visible
    if(k > 255 || outbuf.length() + 9 > MAXPVSNODEBYTES) { outbuf[slot] = 0; return false; }
    outbuf[slot] = uchar(k);
    int index = outbuf.length();
    uchar *node = outbuf.pad(9);
    loopi(8) node[1 + i] = hidden & (1 << i) ? 0xFF : 0;
    int leafmask = (1 << b) - 1;
    for(int j = b; j < 8; j++)
    {
        pvsnode &child = children[j];
        if(!child.children)
        {
            // Indexed through outbuf rather than node, because the recursive calls may have moved
            // the buffer.
            outbuf[index + 1 + j] = child.flags & PVSF_HIDDEN ? 0xFF : 0;
            leafmask |= 1 << j;
        }
        else if(!serializepvs(child, index + 1 + j)) leafmask |= 1 << j;
    }
    outbuf[index] = uchar(leafmask);
    return true;
}

// whether a water surface's slab lies wholly in hidden regions
static bool matsurfhidden(pvsworker &w, const materialsurface &m)
{
    int d = m.orient >> 1, r = pvsR[d], c = pvsC[d];
    ivec bo, bs;
    // The box tested is the two units below the surface's coordinate on its own axis, as a surface
    // without thickness would overlap no octant properly.
    bo[d] = m.origin[d] - 2;
    bs[d] = 2;
    bo[c] = m.origin[c];
    bs[c] = m.csize;
    bo[r] = m.origin[r];
    bs[r] = m.rsize;
    pvsnode &root = w.pvsnodes[0];
    int half = worldsize >> 1;
    uchar mask = overlapmask(bo, ivec(bo).add(bs), ivec(half, half, half));
    pvsnode *children = &w.pvsnodes[root.children];
    loopi(8) if(mask & (1 << i))
    {
        pvsnode &child = children[i];
        if(child.flags & PVSF_HIDDEN) continue;
        if(!child.children || !w.materialoccluded(child, ivec(i, ivec(0, 0, 0), half), half >> 1, bo, bs)) return false;
    }
    return true;
}

void pvsworker::calcpvs(const ivec &o, int size)
{
    viewcellbb = shaftbb(o, size);
    // Starts from the unmarked nodes, since the flags and pruned children of the previous view
    // cell do not apply to this one. The remembered blockers are dropped for the same reason.
    memcpy(pvsnodes, origpvsnodes.getbuf(), origpvsnodes.length() * sizeof(pvsnode));
    prevblockeri = numprevblockers = 0;
    cullpvs(pvsnodes[0], ivec(0, 0, 0), worldsize);

    pvsnode &root = pvsnodes[0];
    wateroccluded = 0;
    loopi(numwaterplanes)
    {
        vector<materialsurface *> &surfs = waterplanes[i].height >= 0 ? waterplanes[i].matsurfs : waterfalls;
        // A plane with no surfaces keeps its bit clear and so counts as visible.
        if(surfs.empty()) continue;
        if(root.flags & PVSF_HIDDEN) { wateroccluded |= 1U << i; continue; }
        if(!root.children) continue;
        bool hidden = true;
        loopj(surfs.length()) if(!matsurfhidden(*this, *surfs[j])) { hidden = false; break; }
        if(hidden) wateroccluded |= 1U << i;
    }
    // Uses the fewest bytes that hold the highest set bit, so a mask of 0x0300 takes 2. Nothing
    // hidden takes none, which readwaterbits turns back into 0.
    waterbytes = !wateroccluded ? 0 : wateroccluded >> 24 ? 4 : wateroccluded >> 16 ? 3 : wateroccluded >> 8 ? 2 : 1;

    // Must come after the water tests, because pruning removes nodes that materialoccluded
    // descends into.
    compresspvs(root, worldsize, pvsleafsize);
    outbuf.setsize(0);
    uchar *node = outbuf.pad(9);
    if(!root.children)
    {
        // The whole world shares one state, and an entry still needs one node, so all eight slots
        // become equal leaves.
        node[0] = 0xFF;
        loopi(8) node[1 + i] = root.flags & PVSF_HIDDEN ? 0xFF : 0;
        return;
    }
    memset(node, 0, 9);
    int leafmask = 0;
    pvsnode *children = &pvsnodes[root.children];
    loopi(8)
    {
        if(!children[i].children)
        {
            outbuf[1 + i] = children[i].flags & PVSF_HIDDEN ? 0xFF : 0;
            leafmask |= 1 << i;
        }
        else if(!serializepvs(children[i], 1 + i)) leafmask |= 1 << i;
    }
    outbuf[0] = uchar(leafmask);
}

// ---- generation ------------------------------------------------------------

VARP(pvsthreads, 1, 1, 16);

struct viewcellrequest
{
    // Points at the slot in the view cell tree that receives the index. Tree nodes are allocated
    // one by one and do not move, so the pointer stays good while the tree exists.
    int *result;
    ivec o;
    int size;
};

static ushort pvsbounds[6];
static vector<viewcellrequest> viewcellrequests;
static vector<pvsworker *> pvsworkers;
// Hashing and comparing go by the bytes, not by the offset, so equal sets at different places
// match. Both read pvsbuf directly, so the bytes of a key must already be in it.
static inline uint hthash(const pvsdata &k)
{
    uint h = 5381;
    loopi(k.len) h = ((h << 5) + h) ^ pvsbuf[k.offset + i];
    return h;
}
static inline bool htcmp(const pvsdata &x, const pvsdata &y)
{
    return x.len == y.len && !memcmp(&pvsbuf[x.offset], &pvsbuf[y.offset], x.len);
}
static hashtable<pvsdata, int> pvscompress(1024);
static int totalviewcells = 0, numviewcells = 0;
static std::atomic<bool> check_genpvs_progress(false);
static SDL_mutex *pvsmutex = NULL, *viewcellmutex = NULL;

static void calcpvsbounds()
{
    // Starts inverted, so that without any geometry no cell passes inpvsbounds.
    loopk(3) { pvsbounds[k] = 0xFFFF; pvsbounds[k + 3] = 0; }
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        loopk(3)
        {
            if(va->geommin[k] > va->geommax[k]) continue;
            pvsbounds[k] = min(pvsbounds[k], ushort(va->geommin[k]));
            pvsbounds[k + 3] = max(pvsbounds[k + 3], ushort(va->geommax[k]));
        }
    }
}

static inline bool inpvsbounds(const ivec &o, int size)
{
    loopk(3) if(o[k] >= pvsbounds[k + 3] || o[k] + size <= pvsbounds[k]) return false;
    return true;
}

static inline bool isclipleaf(cube &c)
{
    return isentirelysolid(c) || (cubematerial(c) & MATF_CLIP) == MAT_CLIP;
}

bool isallclip(cube *c)
{
    loopi(8)
    {
        if(c[i].children) { if(!isallclip(c[i].children)) return false; }
        else if(!isclipleaf(c[i])) return false;
    }
    return true;
}

// Makes the same choices as genviewcells so that the progress total agrees; the two must be
// changed together. A subdivided cube at the threshold counts once, and an undivided cube counts
// once whatever its size.
int countviewcells(cube *c, const ivec &o, int size, int threshold)
{
    int count = 0;
    loopi(8)
    {
        ivec co(i, o, size);
        if(!inpvsbounds(co, size)) continue;
        if(c[i].children)
        {
            if(size > threshold) count += countviewcells(c[i].children, co, size >> 1, threshold);
            else if(!isallclip(c[i].children)) count++;
        }
        else if(!isclipleaf(c[i])) count++;
    }
    return count;
}

// Stores the worker's set once; the caller holds pvsmutex while workers run.
static int addviewcell(pvsworker &w)
{
    numviewcells++;
    int offset = pvsbuf.length();
    loopi(w.waterbytes) pvsbuf.add(uchar(w.wateroccluded >> (8 * i)));
    // The set is appended first so that the table can compare it, then cut off again if an equal
    // one is found. Without that, pvsbuf would have gaps and the offsets rebuilt on loading would
    // be wrong.
    pvsbuf.put(w.outbuf.getbuf(), w.outbuf.length());
    pvsdata key(offset, pvsbuf.length() - offset);
    int *found = pvscompress.access(key);
    if(found)
    {
        pvsbuf.setsize(offset);
        return *found;
    }
    int index = pvs.length();
    pvscompress[key] = index;
    pvs.add(key);
    return index;
}

void show_genpvs_progress(int unique, int done)
{
    float bar = float(done) / float(totalviewcells > 0 ? totalviewcells : 1);
    fixedstring text;
    formatstring(text, "%d%% - %d of %d view cells (%d unique)", int(bar * 100), done, totalviewcells, unique);
    renderprogress(bar, text);
    if(interceptkey(SDLK_ESCAPE)) genpvs_canceled = true;
    check_genpvs_progress = false;
}

static Uint32 genpvs_timer(Uint32 interval, void *param)
{
    (void)param;
    // SDL calls this on another thread, so it only raises a flag; the drawing happens on the
    // generating thread. Returning interval keeps the timer running.
    check_genpvs_progress = true;
    return interval;
}

// Cells outside the bounds or filled with solid or clip material keep the slot values a new node
// starts with. With one thread each set is computed on the spot. Otherwise it is only queued, and
// no lock is taken because genpvs starts the threads after this returns.
void genviewcells(viewcellnode &n, cube *c, const ivec &o, int size, int threshold)
{
    loopi(8)
    {
        if(genpvs_canceled) return;
        ivec co(i, o, size);
        if(!inpvsbounds(co, size)) continue;
        if(c[i].children)
        {
            if(size > threshold)
            {
                n.leafmask &= ~(1 << i);
                n.children[i].node = new viewcellnode;
                genviewcells(*n.children[i].node, c[i].children, co, size >> 1, threshold);
                continue;
            }
            if(isallclip(c[i].children)) continue;
        }
        else if(isclipleaf(c[i])) continue;
        if(pvsthreads <= 1)
        {
            pvsworker &w = *pvsworkers[0];
            w.calcpvs(co, size);
            n.children[i].pvs = addviewcell(w);
            if(check_genpvs_progress) show_genpvs_progress(pvs.length(), numviewcells);
        }
        else
        {
            viewcellrequest &r = viewcellrequests.add();
            r.result = &n.children[i].pvs;
            r.o = co;
            r.size = size;
        }
    }
}

// The queue and the store have separate locks and a worker holds only one at a time, so the two
// cannot deadlock. The slow calcpvs runs without either. Cells finish in varying order, so indices
// can differ from run to run.
int pvsworker::run(void *data)
{
    pvsworker &w = *(pvsworker *)data;
    SDL_LockMutex(viewcellmutex);
    while(viewcellrequests.length())
    {
        viewcellrequest r = viewcellrequests.pop();
        SDL_UnlockMutex(viewcellmutex);
        w.calcpvs(r.o, r.size);
        SDL_LockMutex(pvsmutex);
        int index = addviewcell(w);
        SDL_UnlockMutex(pvsmutex);
        SDL_LockMutex(viewcellmutex);
        *r.result = index;
    }
    SDL_UnlockMutex(viewcellmutex);
    return 0;
}

void genpvs(int *viewcellsize)
{
    // Box coordinates are stored in 16 bits, with 65535 used for an open side of a shaft.
    if(worldsize > 1 << 15)
    {
        conoutf(CONMSG_ERROR, "map is too large for PVS");
        return;
    }
    renderbackground("generating PVS (esc to abort)");
    genpvs_canceled = false;
    Uint32 start = SDL_GetTicks();
    renderprogress(0, "finding view cells");
    // Has to precede findwaterplanes, since it sets numwaterplanes to 0.
    clearpvs();
    calcpvsbounds();
    findwaterplanes();
    buildpvsnodes();

    int threshold = *viewcellsize > 0 ? *viewcellsize : 32;
    totalviewcells = countviewcells(worldroot, ivec(0, 0, 0), worldsize >> 1, threshold);
    numviewcells = 0;
    genpvs_canceled = false;
    check_genpvs_progress = false;

    viewcells = new viewcellnode;
    if(pvsthreads <= 1)
    {
        pvsworkers.add(new pvsworker);
        SDL_TimerID timer = SDL_AddTimer(500, genpvs_timer, NULL);
        genviewcells(*viewcells, worldroot, ivec(0, 0, 0), worldsize >> 1, threshold);
        if(timer) SDL_RemoveTimer(timer);
    }
    else
    {
        genviewcells(*viewcells, worldroot, ivec(0, 0, 0), worldsize >> 1, threshold);
        renderprogress(0, "creating threads");
        if(!pvsmutex) pvsmutex = SDL_CreateMutex();
        if(!viewcellmutex) viewcellmutex = SDL_CreateMutex();
        loopi(pvsthreads)
        {
            pvsworker *w = new pvsworker;
            pvsworkers.add(w);
            w->thread = SDL_CreateThread(pvsworker::run, w);
        }
        show_genpvs_progress(0, 0);
        while(!genpvs_canceled)
        {
            SDL_Delay(500);
            SDL_LockMutex(viewcellmutex);
            int remaining = viewcellrequests.length();
            SDL_UnlockMutex(viewcellmutex);
            // the counters change under the other lock
            SDL_LockMutex(pvsmutex);
            int unique = pvs.length(), done = numviewcells;
            SDL_UnlockMutex(pvsmutex);
            show_genpvs_progress(unique, done);
            // An empty queue does not mean that the work is done, as workers may still be on their
            // last cells; waiting for the threads below covers that.
            if(!remaining) break;
        }
        SDL_LockMutex(viewcellmutex);
        // After a cancel this throws away the waiting requests, so each worker leaves after its
        // current cell. The workers may be deleted only once the threads have ended.
        viewcellrequests.setsize(0);
        SDL_UnlockMutex(viewcellmutex);
        loopi(pvsworkers.length()) if(pvsworkers[i]->thread) SDL_WaitThread(pvsworkers[i]->thread, NULL);
    }
    pvsworkers.deletecontents();
    origpvsnodes.setsize(0);
    pvscompress.clear();

    if(genpvs_canceled)
    {
        // Some slots were never filled, so the partial result is dropped entirely.
        clearpvs();
        conoutf("genpvs aborted");
        return;
    }
    conoutf("generated %d unique view cells totaling %.1f kB and averaging %d B (%.1f seconds)",
        pvs.length(), pvsbuf.length() / 1024.0f, pvsbuf.length() / max(pvs.length(), 1), (SDL_GetTicks() - start) / 1000.0f);
}
COMMAND(genpvs, "i");

// Computes the set of a single cell around the camera and locks it, without touching the stored
// sets.
void testpvs(int *viewcellsize)
{
    if(worldsize > 1 << 15)
    {
        conoutf(CONMSG_ERROR, "map is too large for PVS");
        return;
    }
    lockpvs_(false);
    // findwaterplanes overwrites these, but the masks of the stored sets refer to the old slots,
    // so they are put back at the end.
    int oldnum = numwaterplanes, oldheights[MAXWATERPVS];
    loopi(numwaterplanes) oldheights[i] = waterplanes[i].height;

    findwaterplanes();
    buildpvsnodes();
    genpvs_canceled = false;
    check_genpvs_progress = false;

    int size = 32;
    if(*viewcellsize > 0)
    {
        // Rounds down to a power of two, which the alignment below requires: 48 gives 32, and a
        // camera at x 77 then falls in the cell starting at 64.
        size = 1;
        while(size <= *viewcellsize / 2) size <<= 1;
    }
    const vec &cam = camera1->pos;
    ivec o(int(cam.x), int(cam.y), int(cam.z));
    o.x &= ~(size - 1);
    o.y &= ~(size - 1);
    o.z &= ~(size - 1);
    pvsworker *w = new pvsworker;
    w->calcpvs(o, size);
    delete[] lockedpvs;
    lockedpvs = new uchar[w->outbuf.length()];
    memcpy(lockedpvs, w->outbuf.getbuf(), w->outbuf.length());
    lockedwaterpvs = w->wateroccluded;
    // Must happen before the old heights return, because the mask was made with the table found
    // just now.
    loopi(MAXWATERPVS) lockedwaterplanes[i] = waterplanes[i].height;
    // Set directly so that lockpvs_ does not run and replace this set with a stored one.
    lockpvs = 1;
    conoutf("generated test view cell of size %d at %.1f, %.1f, %.1f (%d B)", size, cam.x, cam.y, cam.z, w->outbuf.length());

    origpvsnodes.setsize(0);
    numwaterplanes = oldnum;
    loopi(oldnum) waterplanes[i].height = oldheights[i];
    delete w;
}
COMMAND(testpvs, "i");
