// The world build's outputs (vertex arrays, t-joint lists, smoothed normals)
// for a table of seeded worlds, reduced to digests recorded from a build known
// to be right: a faster build must give every byte and every list unchanged.
#include <gtest/gtest.h>
#include "../vatools.h"

namespace {

struct digest
{
    unsigned long long h;
    digest() : h(1469598103934665603ULL) {}
    void bytes(const void *p, size_t n)
    {
        const uchar *b = (const uchar *)p;
        loopi(int(n)) { h ^= b[i]; h *= 1099511628211ULL; }
    }
    void word(int v) { bytes(&v, sizeof(v)); }
    void fvec(const vec &v) { bytes(&v, sizeof(v)); }
};

void hasharrays(digest &d)
{
    d.word(valist.length());
    loopi(valist.length())
    {
        vtxarray *va = valist[i];
        int counts[] = { va->numverts, va->numtris, va->numtexs, va->blendtris, va->numblends, va->alphabacktris, va->alphafronttris,
                         va->numsky, va->numexplicitsky, va->skysides, va->texmask, va->nummatsurfs, va->size };
        d.bytes(counts, sizeof(counts));
        d.bytes(&va->geommin, sizeof(ivec));
        d.bytes(&va->geommax, sizeof(ivec));
        d.bytes(&va->origin, sizeof(ivec));
        loopj(va->numtexs)
        {
            const elementset &es = va->elementsets[j];
            int f[] = { es.texture, es.lmid, es.envmap, es.dim, es.layer, es.length[0], es.length[1] };
            d.bytes(f, sizeof(f));
        }
        ushort *idx = NULL;
        uchar *verts = NULL;
        if(!readva(va, idx, verts)) continue;
        loopj(va->numtris * 3) d.word(idx[j] - va->vertoffset);
        d.bytes(verts, size_t(va->numverts) * sizeof(vertex));
        delete[] idx;
        delete[] verts;
    }
}

void hashjoints(cube *c, const ivec &o, int size, digest &d)
{
    loopi(8)
    {
        ivec co(i, o, size);
        if(c[i].children) { hashjoints(c[i].children, co, size >> 1, d); continue; }
        if(!c[i].ext || c[i].ext->tjoints < 0) continue;
        d.bytes(&co, sizeof(co));
        for(int tj = c[i].ext->tjoints; tj >= 0; tj = tjoints[tj].next) { d.word(tjoints[tj].edge); d.word(tjoints[tj].offset); }
    }
}

// the smoothed normal at every corner of every visible face and at quarter
// points of its edges, for the face's own plane normals
void hashnormals(cube *c, const ivec &o, int size, digest &d)
{
    loopi(8)
    {
        ivec co(i, o, size);
        cube &cu = c[i];
        if(cu.children) { hashnormals(cu.children, co, size >> 1, d); continue; }
        if(isempty(cu)) continue;
        vec pos[8];
        loopj(8) calcvert(cu, co.x, co.y, co.z, size, pos[j], j);
        loopj(6) if(visibletris(cu, j, co.x, co.y, co.z, size))
        {
            plane planes[2];
            int n = genclipplane(cu, j, pos, planes);
            vec axisn(0, 0, 0);
            axisn[dimension(j)] = dimcoord(j) ? 1 : -1;
            loopk(4)
            {
                const vec &a = pos[fv[j][k]], &b = pos[fv[j][(k + 1) & 3]];
                loopl(4)
                {
                    vec p = vec(b).sub(a).mul(l / 4.0f).add(a), r;
                    findnormal(p, axisn, r);
                    d.fvec(r);
                    loop(m, n) { findnormal(p, planes[m], r); d.fvec(r); }
                }
            }
        }
    }
}

void shaperandom(cube *c, testrng &r)
{
    loopi(8)
    {
        if(c[i].children) { shaperandom(c[i].children, r); continue; }
        loopj(6) c[i].texture[j] = ushort(1 + r.below(3));
        switch(r.below(4))
        {
            case 0: emptyfaces(c[i]); break;
            case 1: solidfaces(c[i]); break;
            default:
                solidfaces(c[i]);
                loop(x, 2) loop(y, 2) cubeedge(c[i], 2, x, y) = edgemake(0, 3 + r.below(6));
                break;
        }
    }
}

// cubes of random sizes at random places, each empty, solid or with a bent top
void buildrandom(uint seed, int scale, int cubes)
{
    resetworld(scale);
    testrng r(seed);
    loopi(cubes)
    {
        ivec ro;
        int rsize;
        lookupcube(r.below(worldsize), r.below(worldsize), r.below(worldsize), 2 << r.below(5), ro, rsize);
    }
    shaperandom(worldroot, r);
}

// rolling height field in cells of the given edge, cols x cols cells from the
// origin, around the world's middle height
void buildterrain(int scale, int cell, int cols)
{
    resetworld(scale);
    loopi(4) solidfaces(worldroot[i]);
    int mid = worldsize / 2 / cell, amp = 3 * cell;
    loop(j, cols) loop(i, cols)
    {
        int h[2][2];
        loop(x, 2) loop(y, 2)
        {
            float f = sinf((i + x) * 0.21f) * cosf((j + y) * 0.17f) + 0.5f * sinf((i + x + 2 * (j + y)) * 0.05f);
            h[x][y] = int(f * amp * 8 / cell) + mid * 8;
        }
        int lo = min(min(h[0][0], h[0][1]), min(h[1][0], h[1][1])) / 8, hi = (max(max(h[0][0], h[0][1]), max(h[1][0], h[1][1])) + 7) / 8;
        for(int k = min(lo, mid); k < max(hi, mid); k++)
        {
            if((k < lo && k < mid) || (k >= hi && k >= mid)) continue;
            ivec ro;
            int rsize;
            cube &cu = lookupcube(i * cell, j * cell, k * cell, cell, ro, rsize);
            if(k < lo) { solidfaces(cu); continue; }
            if(k >= hi) { emptyfaces(cu); continue; }
            solidfaces(cu);
            loop(x, 2) loop(y, 2) cubeedge(cu, 2, x, y) = edgemake(0, clamp(h[x][y] - 8 * k, 0, 8));
            if(!cubeedge(cu, 2, 0, 0) && !cubeedge(cu, 2, 1, 0) && !cubeedge(cu, 2, 0, 1) && !cubeedge(cu, 2, 1, 1)) emptyfaces(cu);
            else loopl(6) cu.texture[l] = ushort(1 + ((i / 8 + j / 8) & 1));
        }
    }
}

bool pillars(int x, int y, int z, int cells)
{
    bool inside = x >= 1 && y >= 1 && z >= 1 && x < cells - 1 && y < cells - 1 && z < cells - 1;
    return inside && (x + 3 * y + 5 * z) % 7 != 0;
}

struct DigestCase
{
    const char *name;
    int kind, scale, arg, filltjoints;
    bool merge;
    unsigned long long arrays, joints, normals;
};

// kind 0: cells and pillars (arg: seed), 1: random cubes (arg: seed), 2: terrain (arg: cell edge)
const DigestCase digestcases[] = {
    { "cells", 0, 7, 3, 1, false, 0x1e182df793a0fff4ULL, 0xba5bf1382bcb505cULL, 0xe8c388c65ecc7683ULL },
    { "cells merged", 0, 7, 5, 1, true, 0xffacff9184c9d98ULL, 0x4fa5acc3eb480de2ULL, 0x369939abe1454e83ULL },
    { "random", 1, 9, 7, 1, false, 0x9015c920fc882313ULL, 0xb55ba223d568893aULL, 0xa39fde0d6b399a4eULL },
    { "random merged", 1, 10, 11, 1, true, 0x311358e321cc3bfeULL, 0x7c00c65dcb616faaULL, 0x196d028ca2da16fULL },
    { "random no joints", 1, 9, 7, 0, false, 0xa4952200aaccfd49ULL, 0x14650fb0739d0383ULL, 0xa39fde0d6b399a4eULL },
    { "terrain", 2, 10, 8, 1, false, 0x3f066649088ec957ULL, 0x2fbaf146f116fcdcULL, 0xd25b85c08b6b7d3dULL },
    { "terrain merged", 2, 10, 4, 1, true, 0xb100f64d5bf1d502ULL, 0x13386717e385fb73ULL, 0xaee4e44c90bd55f1ULL },
    // edges past 4096 units: offsets wrap at 32768 eighths
    { "high terrain", 2, 13, 16, 1, false, 0x32a9f9db60d96f18ULL, 0xf9fbc48c5d20ea10ULL, 0x7b7b2260ab8fe00cULL },
};

TEST(WorldBuild, ArraysJointsAndNormalsMatchTheRecordedDigests)
{
    int keepfill = filltjoints, keepangle = lerpangle, keepsubdiv = lerpsubdiv, keepsubdivsize = lerpsubdivsize;
    // the smoothing settings the digests were recorded with, and no slots; a map loaded by an earlier test sets its own
    clearslots();
    // nor entities: an earlier test's lights and models would turn the guessed shadow direction
    entities::clearents();
    lerpangle = 44;
    lerpsubdiv = 2;
    lerpsubdivsize = 4;
    // and the shadow direction, which marks the faces turned towards the shadow map's light
    vec keepdir = shadowdir;
    shadowdir = vec(0, 0, 1);
    bool record = getenv("BRIM_RECORD_DIGESTS") != NULL;
    for(const DigestCase &dc : digestcases)
    {
        switch(dc.kind)
        {
            case 0: buildcells(uint(dc.arg), dc.scale, pillars); break;
            case 1: buildrandom(uint(dc.arg), dc.scale, 1 << (dc.scale - 1)); break;
            default: buildterrain(dc.scale, dc.arg, min(1 << dc.scale, 48 * dc.arg) / dc.arg); break;
        }
        if(dc.merge) calcmerges();
        filltjoints = dc.filltjoints;
        allchanged(false);
        digest arrays, joints, normals;
        hasharrays(arrays);
        hashjoints(worldroot, ivec(0, 0, 0), worldsize >> 1, joints);
        calcnormals();
        hashnormals(worldroot, ivec(0, 0, 0), worldsize >> 1, normals);
        clearnormals();
        if(record) printf("    { \"%s\", %d, %d, %d, %d, %s, 0x%llxULL, 0x%llxULL, 0x%llxULL }, // %d joints\n", dc.name, dc.kind, dc.scale, dc.arg,
                          dc.filltjoints, dc.merge ? "true" : "false", arrays.h, joints.h, normals.h, tjoints.length());
        EXPECT_EQ(dc.arrays, arrays.h) << dc.name;
        EXPECT_EQ(dc.joints, joints.h) << dc.name;
        EXPECT_EQ(dc.normals, normals.h) << dc.name;
    }
    filltjoints = keepfill;
    lerpangle = keepangle;
    lerpsubdiv = keepsubdiv;
    lerpsubdivsize = keepsubdivsize;
    shadowdir = keepdir;
    clearvas(worldroot);
    resetworld(7);
}

} // namespace
