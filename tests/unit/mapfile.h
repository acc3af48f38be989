// Helpers shared by the map file tests: a byte builder and reader for map
// data written from the format's tables, files compressed by the real gzip,
// and a random world with every kind of cube data.
#ifndef BRIM_TEST_MAPFILE_H
#define BRIM_TEST_MAPFILE_H

#include "../imagetools.h"
#include "octatest.h"
#include <sys/stat.h>
#include <zlib.h>

// little-endian bytes, built field by field
struct bytebuilder
{
    vector<uchar> d;

    bytebuilder &u8(int v) { d.add(uchar(v)); return *this; }
    bytebuilder &u16(int v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
    bytebuilder &i32(int v) { u16(v & 0xFFFF); return u16((uint(v) >> 16) & 0xFFFF); }
    bytebuilder &f32(float f) { uint u; memcpy(&u, &f, 4); return i32(int(u)); }
    bytebuilder &raw(const void *p, int n) { d.put((const uchar *)p, n); return *this; }
    bytebuilder &text(const char *s) { return raw(s, int(strlen(s))); }
    bytebuilder &str(const char *s) { u16(int(strlen(s))); return text(s); }
    bytebuilder &zeros(int n) { loopi(n) u8(0); return *this; }
};

struct bytereader
{
    const vector<uchar> &d;
    int pos;
    bool bad;

    explicit bytereader(const vector<uchar> &d) : d(d), pos(0), bad(false) {}
    int u8() { if(pos >= d.length()) { bad = true; return 0; } return d[pos++]; }
    int u16() { int lo = u8(); return lo | (u8() << 8); }
    int s16() { return short(u16()); }
    int i32() { int lo = u16(); return int(uint(lo) | (uint(u16()) << 16)); }
    float f32() { uint u = uint(i32()); float f; memcpy(&f, &u, 4); return f; }
    void str(char *out) { int n = u16(); int k = 0; loopi(n) { int c = u8(); if(k < MAXSTRLEN - 1) out[k++] = char(c); } out[k] = '\0'; }
    void skip(int n) { loopi(n) u8(); }
};

static inline void scratchpackages()
{
    tmpdir();
    mkdir("packages", 0777);
    mkdir("packages/base", 0777);
    mkdir("packages/zarn", 0777);
}

// Compresses the bytes with the real gzip into the named file.
static inline void writegzip(const char *file, const vector<uchar> &raw)
{
    scratchpackages();
    FILE *f = fopen("raw.bin", "wb");
    ASSERT_TRUE(f != NULL);
    if(raw.length()) fwrite(raw.getbuf(), 1, raw.length(), f);
    fclose(f);
    ASSERT_TRUE(runcmd("gzip -9 -n -c raw.bin > '%s'", file));
}

static inline void zcat(const char *file, vector<uchar> &out) { readcmd(out, "zcat '%s'", file); }

// Spoils the checksum in a gzip file's trailer by flipping bits of its first byte.
static inline void flipgzipcrc(const char *file)
{
    FILE *f = fopen(file, "r+b");
    ASSERT_TRUE(f != NULL) << file;
    fseek(f, -8, SEEK_END);
    int c = fgetc(f);
    fseek(f, -8, SEEK_END);
    fputc(c ^ 0x5A, f);
    fclose(f);
}

static inline bool printed(const char *text)
{
    loopi(conlines.length()) if(strstr(conlines[i].line, text)) return true;
    return false;
}

// A random world of about the given number of cubes: slopes, solids and
// empties, texture indices, materials, lightmap surfaces with blend layers,
// vertex normals, merge rectangles, entities (some slots empty) and
// lightmap pages, all in the form a load gives back unchanged.
static inline void genleafdata(cube &c, testrng &r)
{
    loopj(6) c.texture[j] = ushort(r.below(400));
    int kind = r.below(10);
    if(kind < 3) emptyfaces(c);
    else if(kind < 6) solidfaces(c);
    else
    {
        solidfaces(c);
        loop(x, 2) loop(y, 2) cubeedge(c, 2, x, y) = edgemake(0, 3 + r.below(6));
        if(!isvalidcube(c)) solidfaces(c);
    }
    if(r.below(6) == 0)
    {
        static const uchar mats[] = { MAT_WATER, MAT_LAVA | MAT_DEATH, MAT_GLASS | MAT_CLIP, MAT_NOCLIP, MAT_GAMECLIP };
        newcubeext(c)->material = mats[r.below(5)];
    }
}

static inline void genlitdata(cube &c, testrng &r, int numlms)
{
    if(r.below(5) == 0)
    {
        surfaceinfo s[12];
        memset((void *)s, 0, sizeof(s));
        int n = 6, forced = r.below(6);
        // a parent keeps its record only with a real surface, so every array gets one
        loopj(6) if(j == forced || r.below(2))
        {
            loopk(8) s[j].texcoords[k] = uchar(r.below(256));
            s[j].w = uchar(1 + r.below(64));
            s[j].h = uchar(1 + r.below(64));
            // a record reaching past its page is dropped by the reader
            s[j].x = ushort(r.below(512 - s[j].w + 1));
            s[j].y = ushort(r.below(512 - s[j].h + 1));
            s[j].lmid = uchar(LMID_RESERVED + r.below(numlms));
            if(r.below(4) == 0) { s[j].layer = 2; s[n] = s[j]; s[n].layer = 0; s[n].lmid = uchar(LMID_RESERVED + r.below(numlms)); n++; }
        }
        newsurfaces(c, s, n);
    }
    if(r.below(5) == 0)
    {
        newnormals(c);
        // a record without a face that differs is not kept by the format
        int forced = r.below(6);
        loopj(6) if(j == forced || r.below(2)) loopk(4)
        {
            bvec &v = c.ext->surfnormals[j].normals[k];
            v = bvec(uchar(r.below(256)), uchar(r.below(256)), uchar(r.below(128)));
        }
    }
    if(r.below(6) == 0)
    {
        cubeext *e = newcubeext(c);
        e->merged = uchar(1 + r.below(63));
        e->mergeorigin = uchar(e->merged & r.below(64));
        int n = 0;
        loopj(6) if(e->mergeorigin & (1 << j)) n++;
        if(n)
        {
            e->merges = new mergeinfo[n];
            loopj(n) { mergeinfo &m = e->merges[j]; m.ustart = ushort(r.below(0x8000)); m.uend = ushort(r.below(0x8000)); m.vstart = ushort(r.below(0x8000)); m.vend = ushort(r.below(0x8000)); }
        }
    }
}

static inline void stripsurfaces(cube *c)
{
    loopi(8)
    {
        freesurfaces(c[i]);
        if(c[i].children) stripsurfaces(c[i].children);
    }
}

// The transfer form drops surfaces, so a parent that had some comes back as a plain parent.
static inline void stripparentsurfaces(cube *c)
{
    loopi(8) if(c[i].children)
    {
        freesurfaces(c[i]);
        stripparentsurfaces(c[i].children);
    }
}

static inline void gendata(cube *c, testrng &r, int numlms)
{
    loopi(8)
    {
        if(c[i].children) gendata(c[i].children, r, numlms);
        else genleafdata(c[i], r);
        genlitdata(c[i], r, numlms);
    }
}

static inline void genworld(uint seed, int scale, int targetcubes, int numents = 60)
{
    emptymap(scale, true, NULL, false);
    testrng r(seed);
    while(allocnodes * 8 < targetcubes)
    {
        int size = 1 << (r.below(min(scale - 3, 8)) + 2);
        ivec ro;
        int rsize;
        lookupcube(r.below(worldsize), r.below(worldsize), r.below(worldsize), size, ro, rsize);
    }
    stripsurfaces(worldroot);
    const int numlms = 2;
    gendata(worldroot, r, numlms);
    validatec(worldroot, worldsize >> 1);

    vector<extentity *> &ents = entities::getents();
    loopi(numents)
    {
        extentity &e = *entities::newentity();
        e.type = uchar(r.below(4) == 0 ? ET_EMPTY : 1 + r.below(22));
        e.o = vec(r.below(worldsize * 8) / 8.0f, r.below(worldsize * 8) / 8.0f, r.below(worldsize * 8) / 8.0f);
        e.attr1 = short(r.below(720) - 360);
        e.attr2 = short(r.below(100));
        e.attr3 = short(r.below(65536) - 32768);
        e.attr4 = short(r.below(255));
        e.attr5 = short(r.below(10));
        e.reserved = 0;
        ents.add(&e);
    }
    loopi(numlms)
    {
        LightMap &lm = lightmaps.add();
        lm.type = i ? LM_ALPHA : LM_PLAIN;
        lm.bpp = i ? 4 : 3;
        if(i) { lm.unlitx = 17; lm.unlity = 300; }
        int size = lm.bpp * LM_PACKW * LM_PACKH;
        lm.data = new uchar[size];
        loopj(size) lm.data[j] = uchar(j * 7 + i);
    }
    texmru.setsize(0);
    texmru.add(5);
    texmru.add(300);
    texmru.add(1);
    overrideidents = true;
    setsvar("maptitle", "Generated");
    overrideidents = false;
}

static inline const char *mapfile(const char *name)
{
    static fixedstring buf;
    formatstring(buf, "packages/base/%s.ogz", name);
    return buf;
}

#endif
