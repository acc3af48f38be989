// Decals: each type keeps a ring of slots and a ring of triangle vertices;
// a new decal is cut out of the octree's faces around its point, clipped to
// a square in each face's plane, and the oldest make room when a ring fills.
#include "engine.h"

// Projects marks onto world geometry, ages them and draws them, with one decalrenderer for each
// type. Adding a decal stores its centre and axes in members, then walks the octree from
// worldroot; each visible face in reach is clipped and its triangles appended through addtris,
// which may drop old decals on the way. A slot is taken only if vertices were written.
// renderdecals ages the rings in the main pass before drawing their live ranges. Until initdecals
// has run, maxdecals is zero and both adding and drawing do nothing.
VARFP(maxdecaltris, 1, 1024, 16384, initdecals());
VARP(decalfade, 1000, 10000, 60000);
VARNP(decals, showdecals, 0, 1, 1);
VARP(maxdecaldistance, 1, 512, 10000);
VAR(dbgdec, 0, 0, 1);

// Indexed by the type given to adddecal, so the order of the rows matters. The two numbers are
// fade-in and fade-out in milliseconds; a fade-in of 0 shows the mark at full strength at once.
static decalrenderer decals[NUMDECALS] =
{
    decalrenderer("<grey>packages/particles/scorch.png", DF_ROTATE, 500, 1000),
    decalrenderer("<grey>packages/particles/blood.png", DF_RND4 | DF_ROTATE | DF_INVMOD, 0, 1000),
    decalrenderer("<grey><decal>packages/particles/bullet.png", DF_OVERBRIGHT, 0, 1000),
};

decalrenderer::decalrenderer(const char *texname, int flags, int fadeintime, int fadeouttime, int lifetime)
    : texname(texname), flags(flags), fadeintime(fadeintime), fadeouttime(fadeouttime), lifetime(lifetime), tex(NULL),
      decalslots(NULL), maxdecals(0), firstdecal(0), nextdecal(0), verts(NULL), maxverts(0), firstvert(0), nextvert(0), freeverts(0),
      bbmin(0, 0, 0), bbsize(0, 0, 0), center(0, 0, 0), normal(0, 0, 1), tangent(1, 0, 0), bitangent(0, 1, 0),
      radius(0), uoffset(0), voffset(0), color(0, 0, 0), startvert(0), addedverts(0)
{
}

decalrenderer::~decalrenderer() { cleanup(); }

void decalrenderer::cleanup()
{
    DELETEA(decalslots);
    DELETEA(verts);
    maxdecals = firstdecal = nextdecal = 0;
    maxverts = firstvert = nextvert = freeverts = 0;
}

void decalrenderer::init(int tris)
{
    cleanup();
    maxdecals = tris;
    decalslots = new decalslot[maxdecals];
    // One triangle more than can be used, so a full ring never has nextvert equal to firstvert,
    // which means empty. 1024 triangles give 3075 vertices, 3072 of them free. The largest
    // setting, 16384, gives 49155, which still fits the ushort indices in the slots.
    maxverts = 3 * tris + 3;
    freeverts = maxverts - 3;
    verts = new decalvert[maxverts];
}

void decalrenderer::clear()
{
    firstdecal = nextdecal = 0;
    firstvert = nextvert = 0;
    freeverts = max(maxverts - 3, 0);
}

// drops the oldest decal; false when there was none or it held no vertices
bool decalrenderer::freedecal()
{
    if(firstdecal == nextdecal) return false;
    decalslot &d = decalslots[firstdecal++];
    if(firstdecal >= maxdecals) firstdecal = 0;
    // Adding maxverts handles a range that wraps: from 3072 to 3 in a ring of 3075 is 6 vertices.
    int n = (d.endvert - d.startvert + maxverts) % maxverts;
    freeverts += n;
    firstvert = d.endvert;
    // an empty ring starts again at 0, and so does a decal that has written nothing yet
    if(firstvert == nextvert) firstvert = nextvert = startvert = 0;
    return n > 0;
}

// Keeps the part of a convex polygon where p.dist is zero or more. It starts from the last vertex
// so that the closing edge is cut too. Distances of -1 and 3 put the new point a quarter of the
// way along the edge. The buffers must differ, and out needs room for one vertex more than in.
int decalrenderer::decalclip(const vec *in, int numin, const plane &p, vec *out)
{
    int numout = 0;
    const vec *v = &in[numin - 1];
    float c = p.dist(*v);
    loopi(numin)
    {
        const vec *pv = v;
        float pc = c;
        v = &in[i];
        c = p.dist(*v);
        if((pc < 0 && c > 0) || (pc > 0 && c < 0)) out[numout++] = vec(*v).sub(*pv).mul(pc / (pc - c)).add(*pv);
        if(c >= 0) out[numout++] = *v;
    }
    return numout;
}

bool decalrenderer::addtris(const vec *poly, int n, const vec &p, const vec &pu, const vec &pv)
{
    int count = 3 * (n - 2);
    // Such a polygon would not fit even in an empty ring, so it is skipped without dropping any
    // decals. False, below, means that nothing older is left to drop.
    if(count >= maxverts - 2) return true;
    while(freeverts < count) if(!freedecal()) return false;
    freeverts -= count;
    addedverts += count;
    // Maps the square onto the texture: offsets of -radius to radius along pu give u from 0 to 1,
    // or half that span when the texture holds four variants.
    float h = flags & DF_RND4 ? 0.25f : 0.5f, k = h / radius;
    decalvert dv[16];
    loopi(n)
    {
        vec d = vec(poly[i]).sub(p);
        dv[i].pos = poly[i];
        dv[i].u = uoffset + h + k * d.dot(pu);
        dv[i].v = voffset + h + k * d.dot(pv);
        dv[i].color = color;
        dv[i].alpha = 255;
    }
    for(int i = 2; i < n; i++)
    {
        verts[nextvert] = dv[0];
        verts[nextvert + 1] = dv[i - 1];
        verts[nextvert + 2] = dv[i];
        nextvert += 3;
        // maxverts is a multiple of 3, so no triangle straddles the end of the ring.
        if(nextvert + 3 > maxverts) nextvert = 0;
    }
    return true;
}

void decalrenderer::gendecaltris(cube &c, int orient, const vec *corners, bool solid)
{
    vec quad[4];
    plane planes[2];
    int numplanes = 0;
    // the second plane's polygon is the second triangle
    const vec *polys[2] = { quad, NULL };
    int sizes[2] = { 4, 3 };
    vec tri2[3];
    if(solid)
    {
        loopk(4) quad[k] = corners[fv[orient][k]];
        vec n(0, 0, 0);
        // orient holds the axis in its upper bits and the side in bit 0: 5 is the positive z face.
        n[orient >> 1] = orient & 1 ? 1 : -1;
        planes[numplanes++].toplane(n, quad[0]);
    }
    else
    {
        loopk(4) quad[k] = corners[faceverts(c, orient, k)];
        // If the first triangle yields no plane, the second one's plane goes into slot 0, so
        // planes, polys and sizes stay packed and in step.
        bool first = planes[0].toplane(quad[0], quad[1], quad[2]), second = planes[first ? 1 : 0].toplane(quad[0], quad[2], quad[3]);
        if(first && second && !faceconvexity(c, orient)) numplanes = 1;
        else
        {
            tri2[0] = quad[0];
            tri2[1] = quad[2];
            tri2[2] = quad[3];
            if(first) { sizes[0] = 3; numplanes++; }
            if(second)
            {
                polys[numplanes] = tri2;
                sizes[numplanes] = 3;
                numplanes++;
            }
        }
    }
    loopl(numplanes)
    {
        const plane &pl = planes[l];
        // Skips faces turned away from the decal's normal. A positive dot product also guarantees
        // that tangent and bitangent, flattened into this plane, stay nonzero and independent,
        // which the normalizing below relies on.
        if(pl.dot(normal) <= 0) continue;
        float dist = pl.dist(center);
        if(fabsf(dist) > radius) continue;
        vec p = vec(pl).mul(-dist).add(center),
            pu = vec(tangent).sub(vec(pl).mul(tangent.dot(pl))).normalize(),
            pv = vec(bitangent).sub(vec(pl).mul(bitangent.dot(pl)));
        pv.sub(vec(pu).mul(pv.dot(pu))).normalize();
        vec bufa[16], bufb[16];
        int n = sizes[l];
        loopk(n) bufa[k] = polys[l][k];
        // Four cuts, one for each side of the square around p. Each adds at most one vertex, so a
        // quad ends with 8 at most, and the buffers alternate so that the result lands in bufa.
        n = decalclip(bufa, n, plane(pu, radius - p.dot(pu)), bufb);
        if(n < 3) continue;
        n = decalclip(bufb, n, plane(vec(pu).neg(), radius + p.dot(pu)), bufa);
        if(n < 3) continue;
        n = decalclip(bufa, n, plane(pv, radius - p.dot(pv)), bufb);
        if(n < 3) continue;
        n = decalclip(bufb, n, plane(vec(pv).neg(), radius + p.dot(pv)), bufa);
        if(n < 3) continue;
        if(!addtris(bufa, n, p, pu, pv)) return;
    }
}

void decalrenderer::gendecaltris(cube *cells, const ivec &origin, int size, uchar *vismasks, uchar avoid)
{
    ivec mid(origin.x + size, origin.y + size, origin.z + size);
    loopi(8)
    {
        bool touches = true;
        loopk(3)
        {
            // Bit k of i selects the upper half on axis k. With mid at 512, a box from 500 to 540
            // enters both halves. The outer bounds need no test here, as the parent level has
            // already narrowed them.
            if(i & (1 << k) ? !(mid[k] < bbmin[k] + bbsize[k]) : !(bbmin[k] < mid[k])) { touches = false; break; }
        }
        if(!touches) continue;
        ivec co(i, origin, size);
        cube &cu = cells[i];
        vec v[8];
        if(cu.children)
        {
            // the geometry builder's masks: clip in byte 0, visibility in 1, each child's in 2..9
            uchar *masks = (uchar *)cu.texture, whole = masks[0] & masks[1] & ~avoid;
            if(whole)
            {
                int corners = cornermask(whole);
                loopj(8) if(corners & (1 << j)) calcvert(cu, co.x, co.y, co.z, size, v[j], j, true);
                loopj(6) if(whole & (1 << j)) gendecaltris(cu, j, v, true);
            }
            // Faces already cut whole at this level are added to avoid, or the children would mark
            // the same surface again.
            if(masks[1] & ~avoid) gendecaltris(cu.children, co, size >> 1, masks + 2, avoid | whole);
            continue;
        }
        bool glass = cu.ext && (cu.ext->material & MATF_VOLUME) == MAT_GLASS;
        uchar vis = 0;
        if(vismasks) vis = vismasks[i] & ~avoid;
        else if(glass)
        {
            loopj(6) if(!(avoid & (1 << j)) && visiblematerial(cu, j, co.x, co.y, co.z, size, MATF_VOLUME) == MATSURF_VISIBLE) vis |= 1 << j;
        }
        else if(!isempty(cu))
        {
            uchar nmat = cu.ext && cu.ext->material & MAT_ALPHA ? MAT_AIR : MAT_ALPHA;
            // texture 0 is the sky, which takes no marks
            loopj(6) if(!(avoid & (1 << j)) && cu.texture[j] && visibleface(cu, j, co.x, co.y, co.z, size, MAT_AIR, nmat, MAT_ALPHA)) vis |= 1 << j;
        }
        if(!vis) continue;
        // Only the corners that the chosen faces use are computed; the rest of v stays unset.
        int corners = cornermask(vis);
        loopj(8) if(corners & (1 << j)) calcvert(cu, co.x, co.y, co.z, size, v[j], j, glass);
        loopj(6) if(vis & (1 << j)) gendecaltris(cu, j, v, glass || (flataxisface(cu, j) && faceedges(cu, j) == FACE_SOLID));
    }
}

void decalrenderer::adddecal(const vec &o, const vec &surface, float r, const bvec &c, int variant)
{
    if(!maxdecals || !worldroot) return;
    int ir = int(ceilf(r));
    // This box only selects octree cells; the planes in gendecaltris make the exact cut. A radius
    // of 3.5 gives a box 8 units wide.
    loopk(3) bbmin[k] = int(o[k]) - ir;
    bbsize = ivec(2 * ir, 2 * ir, 2 * ir);
    center = o;
    radius = r;
    color = c;
    normal = surface;
    tangent = vec(normal.z, -normal.x, normal.y);
    // Removes the part along the normal, which works only if surface has unit length. For (0, 0,
    // 1) the tangent is (1, 0, 0) from the start.
    tangent.sub(vec(normal).mul(tangent.dot(normal)));
    // that swizzle of (1, 1, -1) is its own opposite
    if(tangent.squaredlen() < 1e-6f) tangent.orthogonal(normal);
    if(flags & DF_ROTATE) tangent.rotate(float((randomMT() & 0xFFFFFF) % 360) * RAD, normal);
    tangent.normalize();
    bitangent.cross(tangent, normal);
    uoffset = voffset = 0;
    if(flags & DF_RND4)
    {
        // The low two bits of variant pick the quarter: 2 gives offsets 0 and 0.5.
        uoffset = 0.5f * (variant & 1);
        voffset = 0.5f * ((variant >> 1) & 1);
    }

    // Must be set before the walk: addtris may empty the ring, and freedecal then moves startvert
    // back to 0.
    startvert = nextvert;
    addedverts = 0;
    gendecaltris(worldroot, ivec(0, 0, 0), worldsize >> 1);
    if(dbgdec) conoutf(CONMSG_DEBUG, "tris = %d, verts = %d, total tris = %d", addedverts / 3, addedverts, usedverts() / 3);
    if(!addedverts) return;

    decalslot &d = decalslots[nextdecal];
    int next = nextdecal + 1;
    if(next >= maxdecals) next = 0;
    // One slot stays unused so that a full ring differs from an empty one. The oldest decal must
    // go before nextdecal advances; afterwards both indices would match and freedecal would find
    // nothing to drop.
    if(next == firstdecal && next != nextdecal) freedecal();
    nextdecal = next;
    d.millis = lastmillis;
    d.color = color;
    d.startvert = ushort(startvert);
    d.endvert = ushort(nextvert);
}

void decalrenderer::fadedecals()
{
    int t = lifetime < 0 ? decalfade : lifetime;
    // Slots are in order of age, so the scan stops at the first one still alive. With t at 10000
    // and a fade-out of 1000, a decal goes after 11 seconds.
    while(firstdecal != nextdecal && decalslots[firstdecal].millis <= lastmillis - t - fadeouttime)
    {
        if(++firstdecal >= maxdecals) firstdecal = 0;
    }
    if(firstdecal == nextdecal) firstvert = nextvert = 0;
    else firstvert = decalslots[firstdecal].startvert;
    // Counted afresh because the loop above does not return vertices one decal at a time; the 3 is
    // the spare triangle from init.
    freeverts = maxverts - usedverts() - 3;
    if(firstdecal == nextdecal) return;
    // fade-in from the newest back, then fade-out from the oldest on, which wins where both apply
    if(fadeintime) for(int i = nextdecal;;)
    {
        if(--i < 0) i = maxdecals - 1;
        decalslot &d = decalslots[i];
        int age = lastmillis - d.millis;
        if(age < fadeintime) fadedecal(d, age * 256 / fadeintime);
        // a long frame may skip the end of the fade-in: finish it once
        else if(d.startvert != d.endvert && verts[d.startvert].alpha < 255) fadedecal(d, 256);
        else break;
        if(i == firstdecal) break;
    }
    for(int i = firstdecal; i != nextdecal; i = (i + 1) % maxdecals)
    {
        // With 500 of 1000 milliseconds left the strength is 128. Later decals are newer, so the
        // first one not yet fading ends the loop.
        int left = decalslots[i].millis + t + fadeouttime - lastmillis;
        if(left >= fadeouttime) break;
        fadedecal(decalslots[i], left * 256 / fadeouttime);
    }
}

// Strength a runs up to 256, so that the shift by 8 leaves a full colour unchanged; alpha is
// capped because 256 would wrap to 0 in a uchar. Inverse and additive blending ignore source
// alpha, so there the colour itself is scaled towards black, which changes nothing on screen.
void decalrenderer::fadedecal(const decalslot &d, int a)
{
    bool shaded = renderpath != RENDERPATH_FIXEDFUNCTION || hasTE;
    bvec c = d.color;
    if(flags & DF_OVERBRIGHT) c = shaded ? bvec(128, 128, 128) : bvec(a, a, a);
    else if(flags & (DF_INVMOD | DF_ADD)) c = bvec((d.color.x * a) >> 8, (d.color.y * a) >> 8, (d.color.z * a) >> 8);
    for(int j = d.startvert; j != d.endvert; j = j + 1 >= maxverts ? 0 : j + 1)
    {
        verts[j].color = c;
        verts[j].alpha = uchar(min(a, 255));
    }
}

void decalrenderer::render()
{
    bool shaders = renderpath != RENDERPATH_FIXEDFUNCTION;
    float oldfogc[4];
    bool fogged = (flags & (DF_INVMOD | DF_OVERBRIGHT | DF_ADD)) != 0, combined = false;
    if(fogged)
    {
        static const float grey[4] = { 0.5f, 0.5f, 0.5f, 1 }, black[4] = { 0, 0, 0, 1 };
        glGetFloatv(GL_FOG_COLOR, oldfogc);
        // Fog must fade to the colour that leaves the background alone. Overbright blending
        // doubles the product of source and background, so 0.5 is neutral there; black is neutral
        // for the inverse and additive modes.
        glFogfv(GL_FOG_COLOR, flags & DF_OVERBRIGHT && (shaders || hasTE) ? grey : black);
    }
    if(flags & DF_OVERBRIGHT)
    {
        if(shaders)
        {
            glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
            static Shader *overbrightshader = NULL;
            if(!overbrightshader) overbrightshader = lookupshaderbyname("overbrightdecal");
            if(overbrightshader) overbrightshader->set();
        }
        else if(hasTE)
        {
            glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
            setuptmu(0, "T , C @ Ca");
            combined = true;
        }
        else glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        if(flags & DF_INVMOD) glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        else if(flags & DF_ADD) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if(flags & DF_SATURATE)
        {
            if(shaders)
            {
                static Shader *saturateshader = NULL;
                if(!saturateshader) saturateshader = lookupshaderbyname("saturatedecal");
                if(saturateshader) saturateshader->set();
            }
            else if(hasTE)
            {
                setuptmu(0, "C * T x 2");
                combined = true;
            }
        }
        else if(foggedshader) foggedshader->set();
    }
    if(!tex) tex = textureload(texname, 3, true, true);
    glBindTexture(GL_TEXTURE_2D, tex->id);
    glVertexPointer(3, GL_FLOAT, sizeof(decalvert), &verts->pos);
    glTexCoordPointer(2, GL_FLOAT, sizeof(decalvert), &verts->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(decalvert), &verts->color);
    // A wrapped range takes two draws. Equal indices do not get here, as renderdecals skips an
    // empty ring.
    if(nextvert < firstvert)
    {
        glDrawArrays(GL_TRIANGLES, firstvert, maxverts - firstvert);
        glDrawArrays(GL_TRIANGLES, 0, nextvert);
        xtravertsva += maxverts - firstvert + nextvert;
    }
    else
    {
        glDrawArrays(GL_TRIANGLES, firstvert, nextvert - firstvert);
        xtravertsva += nextvert - firstvert;
    }
    if(fogged) glFogfv(GL_FOG_COLOR, oldfogc);
    if(combined) resettmu(0);
}

// Also runs when maxdecaltris changes; reallocating the rings discards the decals in them.
void initdecals()
{
    loopi(NUMDECALS) decals[i].init(maxdecaltris);
}

void cleardecals()
{
    loopi(NUMDECALS) decals[i].clear();
}

void adddecal(int type, const vec &center, const vec &surface, float radius, const bvec &color, int variant)
{
    // Measured to the near edge: at distance 600 a radius of 100 still passes a limit of 512.
    if(!showdecals || type < 0 || type >= NUMDECALS || center.dist(camera1->pos) - radius > maxdecaldistance) return;
    // a zero radius or normal leaves no square to cut
    if(radius <= 0 || surface.iszero()) return;
    decals[type].adddecal(center, surface, radius, color, variant);
}

void renderdecals(bool mainpass)
{
    bool rendered = false;
    loopi(NUMDECALS)
    {
        decalrenderer &d = decals[i];
        if(!d.maxdecals) continue;
        // Runs even with showdecals off, so hidden decals still expire. Other passes reuse the
        // colours set here.
        if(mainpass) d.fadedecals();
        if(!showdecals || d.firstdecal == d.nextdecal || d.firstvert == d.nextvert) continue;
        if(!rendered)
        {
            rendered = true;
            enablepolygonoffset(GL_POLYGON_OFFSET_FILL);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
        }
        d.render();
    }
    if(!rendered) return;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    disablepolygonoffset(GL_POLYGON_OFFSET_FILL);
}

const decalrenderer *getdecalrenderer(int type) { return type >= 0 && type < NUMDECALS ? &decals[type] : NULL; }

// Index 0 is the oldest decal. With firstdecal 1022 of 1024, index 5 is slot 3.
const decalslot *getdecal(int type, int i)
{
    if(type < 0 || type >= NUMDECALS || i < 0) return NULL;
    const decalrenderer &d = decals[type];
    if(i >= d.numdecals()) return NULL;
    return &d.decalslots[(d.firstdecal + i) % d.maxdecals];
}
