// The ray-test hierarchy: a bounding-interval tree over a model's triangles
// in model space, and the ray test of one map-model entity through it.
#include "engine.h"
#include "bih.h"

// Builds a tree over a model's triangles and casts rays through it. The constructor copies both
// triangle lists into one array, has build partition an index list recursively while the corners
// are still absolute, then turns two corners of each triangle into edges. A ray enters at
// mmintersect, which moves it into model space, clips it to the bounding box and hands the
// interval to traverse; traverse passes leaf triangles to triintersect and stops at the first one
// accepted. An empty or refused model keeps numnodes at 0, which mmintersect checks before
// walking.
BIH::BIH(vector<tri> *lists, const char *name)
    : maxdepth(0), numnodes(0), nodes(NULL), numtris(lists[0].length() + lists[1].length()), tris(NULL), noclipstart(NULL),
      bbmin(1e16f, 1e16f, 1e16f), bbmax(-1e16f, -1e16f, -1e16f)
{
    if(!numtris) return;
    // more triangles or wider coordinates than the node fields hold would
    // corrupt the tree: such a model takes no ray hits
    if(numtris > MAXTRIS)
    {
        conoutf(CONMSG_WARN, "WARNING: %s: %d triangles are too many for ray tests (at most %d)", name ? name : "model", numtris, int(MAXTRIS));
        numtris = 0;
        return;
    }
    tris = new tri[numtris];
    // Points into tris, not at an allocation of its own: triangles at or past this address come
    // from lists[1], and triintersect tells them apart by comparing addresses.
    noclipstart = tris + lists[0].length();
    loopi(lists[0].length()) tris[i] = lists[0][i];
    loopi(lists[1].length()) noclipstart[i] = lists[1][i];
    // every corner on its own: a NaN would slip through a running minimum
    bool fits = true;
    loopi(numtris)
    {
        const tri &t = tris[i];
        // The range also keeps the rounding in build within a short: an end at 32766.5 is stored
        // as 32767.
        loopj(3) if(!(t.a[j] >= MINCOORD && t.a[j] <= MAXCOORD && t.b[j] >= MINCOORD && t.b[j] <= MAXCOORD && t.c[j] >= MINCOORD && t.c[j] <= MAXCOORD)) fits = false;
        bbmin.min(t.a).min(t.b).min(t.c);
        bbmax.max(t.a).max(t.b).max(t.c);
    }
    if(!fits)
    {
        conoutf(CONMSG_WARN, "WARNING: %s: triangles reach outside %d..%d, too far for ray tests", name ? name : "model", int(MINCOORD), int(MAXCOORD));
        DELETEA(tris);
        noclipstart = NULL;
        numtris = 0;
        bbmin = vec(1e16f, 1e16f, 1e16f);
        bbmax = vec(-1e16f, -1e16f, -1e16f);
        return;
    }

    // build reorders this list in place and leaves tris alone, so the division at noclipstart
    // survives.
    ushort *indices = new ushort[numtris];
    loopi(numtris) indices[i] = ushort(i);
    vector<BIHNode> buildnodes;
    build(buildnodes, indices, numtris, bbmin, bbmax);
    delete[] indices;
    numnodes = buildnodes.length();
    nodes = new BIHNode[numnodes];
    memcpy(nodes, buildnodes.getbuf(), numnodes * sizeof(BIHNode));

    // Must follow build, which reads absolute corners, while triintersect expects edges. With a.x
    // = 1 and b.x = 3, b.x becomes 2.
    loopi(numtris)
    {
        tri &t = tris[i];
        t.b.sub(t.a);
        t.c.sub(t.a);
    }
}

BIH::~BIH()
{
    delete[] nodes;
    delete[] tris;
}

static inline void triextent(const BIH::tri &t, int axis, float &lo, float &hi)
{
    lo = min(t.a[axis], min(t.b[axis], t.c[axis]));
    hi = max(t.a[axis], max(t.b[axis], t.c[axis]));
}

static inline void growbox(vec &bmin, vec &bmax, const BIH::tri &t)
{
    bmin.min(t.a).min(t.b).min(t.c);
    bmax.max(t.a).max(t.b).max(t.c);
}

// Appends one node, then the subtrees of its left and right groups. Needs at least one index. A
// group of one is stored in its parent as a leaf, so n triangles take n - 1 nodes (one for a lone
// triangle) and node indices fit in 14 bits.
void BIH::build(vector<BIHNode> &buildnodes, ushort *indices, int numindices, const vec &vmin, const vec &vmax, int depth)
{
    maxdepth = max(maxdepth, depth);

    vec d = vec(vmax).sub(vmin);
    // Longest side first: sizes (4, 10, 6) give axis 1, three equal sides give axis 2.
    int axis = d.y > max(d.x, d.z) ? 1 : (d.x <= d.z ? 2 : 0);
    vec leftmin, leftmax, rightmin, rightmax;
    float splitleft = 0, splitright = 0;
    int left = 0, right = numindices;
    if(numindices > 1)
    {
        bool split = false;
        loop(k, 3)
        {
            leftmin = rightmin = vec(1e16f, 1e16f, 1e16f);
            leftmax = rightmax = vec(-1e16f, -1e16f, -1e16f);
            splitleft = MINCOORD;
            splitright = MAXCOORD;
            left = 0;
            right = numindices;
            float mid = (vmin[axis] + vmax[axis]) * 0.5f;
            while(left < right)
            {
                const tri &t = tris[indices[left]];
                float lo, hi;
                triextent(t, axis, lo, hi);
                // A triangle goes to the side it reaches into further, ties to the right. With mid
                // 10 and an extent of 4 to 12 the reaches are 6 and 2: it goes left and splitleft
                // becomes at least 12, so the two sides may overlap.
                float reachleft = max(mid - lo, 0.0f), reachright = max(hi - mid, 0.0f);
                if(reachright < reachleft)
                {
                    splitleft = max(splitleft, hi);
                    growbox(leftmin, leftmax, t);
                    left++;
                }
                else
                {
                    // The index swapped in has not been looked at yet, so left stays put and the
                    // next pass examines it.
                    --right;
                    swap(indices[left], indices[right]);
                    splitright = min(splitright, lo);
                    growbox(rightmin, rightmax, t);
                }
            }
            // Both groups must hold something, or the recursion would get the same list again and
            // never end.
            if(left > 0 && right < numindices) { split = true; break; }
            axis = (axis + 1) % 3;
        }
        if(!split)
        {
            // no position separates them: halve the list as it stands
            leftmin = rightmin = vec(1e16f, 1e16f, 1e16f);
            leftmax = rightmax = vec(-1e16f, -1e16f, -1e16f);
            splitleft = MINCOORD;
            splitright = MAXCOORD;
            // With two or more indices neither half is empty. After three steps axis is back at
            // its first choice.
            left = right = numindices / 2;
            loopi(numindices)
            {
                const tri &t = tris[indices[i]];
                float lo, hi;
                triextent(t, axis, lo, hi);
                if(i < left) { splitleft = max(splitleft, hi); growbox(leftmin, leftmax, t); }
                else { splitright = min(splitright, lo); growbox(rightmin, rightmax, t); }
            }
        }
    }
    else
    {
        // the node format has no empty child: a lone triangle is both children
        triextent(tris[indices[0]], axis, splitright, splitleft);
        left = 1;
        right = 0;
    }

    // Kept as an index because the recursive calls add to buildnodes and may move its storage,
    // which would leave n dangling.
    int node = buildnodes.length();
    BIHNode &n = buildnodes.add();
    // Rounded outwards so that no triangle sticks out of its child: a left end of 3.2 becomes 4, a
    // right start of 5.7 becomes 5.
    n.split[0] = short(ceilf(splitleft));
    n.split[1] = short(floorf(splitright));

    // The top two bits of child[0] hold the axis, so both leaf flags live in child[1]. Axis 1 with
    // triangle 5 packs to 0x4005.
    if(left == 1) buildnodes[node].child[0] = ushort((axis << 14) | indices[0]);
    else
    {
        buildnodes[node].child[0] = ushort((axis << 14) | (node + 1));
        build(buildnodes, indices, left, leftmin, leftmax, depth + 1);
    }

    int leftleaf = left == 1 ? 0x4000 : 0;
    if(numindices - right == 1) buildnodes[node].child[1] = ushort(0x8000 | leftleaf | indices[right]);
    else
    {
        // Right only once the left subtree is complete: the next node added is then the right
        // child.
        buildnodes[node].child[1] = ushort(leftleaf | buildnodes.length());
        build(buildnodes, &indices[right], numindices - right, rightmin, rightmax, depth + 1);
    }
}

// the texel a hit lands on, clamped while still a float so that any
// coordinate, however wild, gives a texel of the image
static inline int texelcoord(float f, int size)
{
    // NaN fails this comparison too and gives texel 0.
    if(!(f > 0)) return 0;
    if(f >= size - 1) return size - 1;
    return int(f);
}

// Solves for the weights u (of b) and v (of c) and for the distance f in multiples of ray's
// length. Dividing by det cancels its sign, so both faces count; a zero det means a parallel ray
// or a degenerate triangle. dist is written only on a hit.
bool BIH::triintersect(tri &t, const vec &o, const vec &ray, float maxdist, float &dist, int mode, tri *noclip)
{
    vec p;
    p.cross(ray, t.c);
    float det = t.b.dot(p);
    if(det == 0) return false;
    vec r = vec(o).sub(t.a);
    float u = r.dot(p) / det;
    if(u < 0 || u > 1) return false;
    vec q;
    q.cross(r, t.b);
    float v = ray.dot(q) / det;
    if(v < 0 || u + v > 1) return false;
    float f = t.c.dot(q) / det;
    if(f < 0 || f > maxdist) return false;
    if(!(mode & RAY_SHADOW) && &t >= noclip) return false;
    if(t.tex && (mode & RAY_ALPHAPOLY) == RAY_ALPHAPOLY)
    {
        if(!t.tex->alphamask)
        {
            // building a mask writes shared state, which lighting threads must not
            if(lightmapping > 1) { dist = f; return true; }
            loadalphamask(t.tex);
            if(!t.tex->alphamask) { dist = f; return true; }
        }
        float s = t.tc[0] + (t.tc[2] - t.tc[0]) * u + (t.tc[4] - t.tc[0]) * v,
              tc = t.tc[1] + (t.tc[3] - t.tc[1]) * u + (t.tc[5] - t.tc[1]) * v;
        int si = texelcoord(s * t.tex->xs, t.tex->xs), ti = texelcoord(tc * t.tex->ys, t.tex->ys);
        // One bit per texel, rows padded to whole bytes: at width 10 a row takes 2 bytes and texel
        // 9 is bit 1 of the second. A clear bit lets the ray through.
        if(!(t.tex->alphamask[ti * ((t.tex->xs + 7) / 8) + si / 8] & (1 << (si % 8)))) return false;
    }
    dist = f;
    return true;
}

// Walks down the nearer child and stacks the farther one; tmin to tmax is the stretch of ray still
// to be searched in curnode.
bool BIH::traverse(const vec &o, const vec &ray, const vec &invray, float maxdist, float &dist, int mode, BIHNode *curnode, float tmin, float tmax)
{
    struct traversestate
    {
        BIHNode *node;
        float tmin, tmax;
    };
    enum { MAXSTACK = 128 };
    traversestate stack[MAXSTACK];
    int stacksize = 0;
    // a zero component has the positive inverse 1e16, so it counts as positive
    // here too: its near child is then the one the ray stays in
    ivec order(ray.x < 0 ? 1 : 0, ray.y < 0 ? 1 : 0, ray.z < 0 ? 1 : 0);
    for(;;)
    {
        int axis = curnode->axis();
        int nearidx = order[axis], faridx = nearidx ^ 1;
        // The ray leaves the near child at nearsplit and enters the far one at farsplit. From 0
        // along +x with splits 4 and 6, a stretch of 5 to 5.5 lies in the gap and visits neither.
        float nearsplit = (curnode->split[nearidx] - o[axis]) * invray[axis],
              farsplit = (curnode->split[faridx] - o[axis]) * invray[axis];
        // a child lying flat in its split plane is reached exactly at the
        // bound: touching counts
        if(tmin <= nearsplit)
        {
            if(curnode->isleaf(nearidx))
            {
                if(triintersect(tris[curnode->childindex(nearidx)], o, ray, maxdist, dist, mode, noclipstart)) return true;
            }
            else
            {
                if(farsplit <= tmax)
                {
                    // A far leaf is tested at once and needs no stack entry, so hits do not come
                    // strictly in order of distance.
                    if(curnode->isleaf(faridx))
                    {
                        if(triintersect(tris[curnode->childindex(faridx)], o, ray, maxdist, dist, mode, noclipstart)) return true;
                    }
                    else if(stacksize < MAXSTACK)
                    {
                        traversestate &save = stack[stacksize++];
                        save.node = &nodes[curnode->childindex(faridx)];
                        save.tmin = max(tmin, farsplit);
                        save.tmax = tmax;
                    }
                    else
                    {
                        // the stack is full: walk the near side on a fresh one
                        if(traverse(o, ray, invray, maxdist, dist, mode, &nodes[curnode->childindex(nearidx)], tmin, min(tmax, nearsplit))) return true;
                        curnode = &nodes[curnode->childindex(faridx)];
                        tmin = max(tmin, farsplit);
                        continue;
                    }
                }
                curnode = &nodes[curnode->childindex(nearidx)];
                tmax = min(tmax, nearsplit);
                continue;
            }
        }
        if(farsplit <= tmax)
        {
            if(!curnode->isleaf(faridx))
            {
                curnode = &nodes[curnode->childindex(faridx)];
                tmin = max(tmin, farsplit);
                continue;
            }
            if(triintersect(tris[curnode->childindex(faridx)], o, ray, maxdist, dist, mode, noclipstart)) return true;
        }
        if(stacksize <= 0) return false;
        const traversestate &restore = stack[--stacksize];
        curnode = restore.node;
        tmin = restore.tmin;
        tmax = restore.tmax;
    }
}

bool mmintersect(const extentity &e, const vec &o, const vec &ray, float maxdist, int mode, float &dist)
{
    mapmodelinfo *mmi = getmminfo(e.attr2);
    if(!mmi) return false;
    model *m = mmi->m ? mmi->m : loadmodel(NULL, e.attr2);
    if(!m) return false;
    if(mode & RAY_SHADOW)
    {
        if(!m->shadow || (e.flags & ENTFLAG_NOSHADOW)) return false;
    }
    else if((mode & (RAY_ENTITIES | RAY_ENTBOXES)) != (RAY_ENTITIES | RAY_ENTBOXES) && (!m->collide || (e.flags & ENTFLAG_NOCOLLIDE))) return false;
    BIH *bih = m->bih;
    if(!bih)
    {
        // building writes the model, which lighting threads share
        if(lightmapping > 1) return false;
        bih = m->setBIH();
        if(!bih) return false;
    }
    if(maxdist == 0) maxdist = 1e16f;
    vec mo = vec(o).sub(e.o), mray(ray);
    // Rounds the yaw to a multiple of 15 degrees (52 gives 45, 53 gives 60), negated because the
    // ray is turned back instead of the model being turned. Rotation keeps ray's length, so dist
    // also holds in the world.
    int angle = -(((e.attr1 + 7) / 15) * 15);
    if(angle)
    {
        mo.rotate_around_z(angle * RAD);
        mray.rotate_around_z(angle * RAD);
    }
    if(!bih->numnodes) return false;
    vec invray(mray.x ? 1 / mray.x : 1e16f, mray.y ? 1 / mray.y : 1e16f, mray.z ? 1 / mray.z : 1e16f);
    float tmin = -1e16f, tmax = 1e16f;
    loopi(3)
    {
        // From 10 along -x, a box from 2 to 5 gives t1 = 8 and t2 = 5: a negative direction enters
        // through the upper face.
        float t1 = (bih->bbmin[i] - mo[i]) * invray[i], t2 = (bih->bbmax[i] - mo[i]) * invray[i];
        if(invray[i] > 0) { tmin = max(tmin, t1); tmax = min(tmax, t2); }
        else { tmin = max(tmin, t2); tmax = min(tmax, t1); }
    }
    // a flat model's box is entered and left at the same point: that still
    // reaches its triangles
    if(tmin >= maxdist || tmin > tmax) return false;
    return bih->traverse(mo, mray, invray, maxdist, dist, mode, bih->nodes, tmin, min(tmax, maxdist));
}
