// Importer of the legacy grid maps: columns of floor and ceiling heights
// rebuilt as cubes of edge 4 in a new map of scale 12.
#include "engine.h"
#include <SDL.h>

// Caps the growth between two merges: once the columns built since the last mpremip have added
// more than this many times 1024 cubes, buildcolumn merges again. At the default 1024 that is
// 1048576 cubes, or 131072 nodes of eight. Zero turns these interim merges off, while the one
// after the last column still runs.
VAR(importzarnremip, 0, 1024, 2048);

enum { SQUARE_SOLID = 0, SQUARE_CORNER, SQUARE_FLOORSLOPE, SQUARE_CEILSLOPE, SQUARE_OPEN, SQUARE_OPEN2, SQUARE_MAXTYPE };
// A scale of 9 means a grid 512 squares wide, or 2048 units. It starts at a quarter of the 4096
// unit world and so ends at 3072, which leaves room for the border columns built around it.
enum { ZARN_HEADERSIZE = 916, ZARN_EXTRAHEADER = 64, ZARN_MAXSCALE = 9 };

// Heights count in cubes of edge 4, and the open space runs from floor up to but not including
// ceil. A vdelta counts quarters of such a cube and belongs to the corner of the square with the
// lowest x and y; the other three corners are read from the neighbours.
struct zarnsquare
{
    uchar type;
    signed char floor, ceil;
    uchar wtex, ftex, ctex;
    uchar vdelta;
    uchar utex;
};

struct zarnloader
{
    zarnsquare *world;
    int ssize;
    int x0, x1, y0, y1, z0, z1;
    int lastremip;
    int progress;
    bool shortread;
    zarnsquare outside;

    zarnloader() : world(NULL), ssize(0), x0(0), x1(0), y0(0), y1(0), z0(0), z1(0), lastremip(0), progress(0), shortread(false)
    {
        outside.type = SQUARE_SOLID;
        outside.floor = 0;
        outside.ceil = 16;
        outside.wtex = outside.utex = 0;
        outside.ftex = 3;
        outside.ctex = 4;
        outside.vdelta = 0;
    }
    // The loader lives on its caller's stack, so the grid is freed on the early error returns of
    // the import too.
    ~zarnloader() { delete[] world; }

    // squares beyond the grid are solid, so edge rows and columns have neighbours
    zarnsquare &square(int x, int y)
    {
        if(x < 0 || y < 0 || x >= ssize || y >= ssize) return outside;
        return world[x + y * ssize];
    }

    // a corner beyond the grid takes the delta of the last row or column
    uchar &corner(int x, int y) { return world[min(x, ssize - 1) + min(y, ssize - 1) * ssize].vdelta; }

    int mindelta(int x, int y)
    {
        return min(min(int(corner(x, y)), int(corner(x + 1, y))), min(int(corner(x, y + 1)), int(corner(x + 1, y + 1))));
    }

    // Types from 18 up shift by 6, so 18 becomes 24 and follows the table's last value. The result
    // wraps at a byte: 250 becomes 0.
    static int convertentity(int type)
    {
        static const uchar conv[18] = { 0, 1, 3, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 2, 21, 22, 23 };
        return type < 18 ? conv[type] : (type + 6) & 0xFF;
    }

    // Records are consumed even when skipped or past MAXENTITIES, because the grid follows them
    // directly in the stream and would otherwise be read from the wrong byte. False means the
    // stream ended inside a record.
    bool readents(stream *f, int numents, bool skip)
    {
        vector<extentity *> &ents = entities::getents();
        loopi(numents)
        {
            uchar rec[12];
            if(f->read(rec, sizeof(rec)) != int(sizeof(rec))) return false;
            if(skip || i >= MAXENTITIES) continue;
            short x, y, z, attr1;
            memcpy(&x, rec, 2); memcpy(&y, rec + 2, 2); memcpy(&z, rec + 4, 2); memcpy(&attr1, rec + 6, 2);
            x = lilswap(x); y = lilswap(y); z = lilswap(z); attr1 = lilswap(attr1);
            int a2 = rec[9], a3 = rec[10], a4 = rec[11];
            extentity &e = *entities::newentity();
            ents.add(&e);
            e.type = uchar(convertentity(rec[8]));
            e.spawned = e.inoctanode = 0;
            e.light.color = vec(1, 1, 1);
            e.light.dir = vec(0, 0, 1);
            // The same mapping as in buildcolumn, so entities land in the rebuilt geometry. In a
            // world of 4096, x 10 becomes 1064 and z 2 becomes 2056.
            e.o = vec(worldsize / 4 + 4 * x, worldsize / 4 + 4 * y, worldsize / 2 + 4 * z);
            e.attr1 = attr1;
            e.attr2 = short(a2);
            switch(e.type)
            {
                case ET_LIGHT:
                    e.attr1 = short(attr1 * 4);
                    // A light with a single value is grey: 128, 0, 0 becomes 128, 128, 128.
                    if(!a3 && !a4) e.attr3 = e.attr4 = short(a2);
                    else { e.attr3 = short(a3); e.attr4 = short(a4); }
                    break;
                case ET_MAPMODEL:
                    e.o.z += 4 * a3;
                    e.attr3 = e.attr4 = 0;
                    break;
                default:
                    e.attr3 = short(a3);
                    e.attr4 = short(a4);
                    break;
            }
            switch(e.type)
            {
                case ET_MAPMODEL: case ET_PLAYERSTART: case 20: case 21:
                    e.attr1 = short((e.attr1 + 180) % 360);
                    break;
            }
            e.attr5 = 0;
            e.reserved = 0;
        }
        return true;
    }

    // At the end of the data this returns -1, which a cast to uchar turns into 255, so callers
    // must look at shortread and not at the stored byte.
    int rd(stream *f)
    {
        int c = f->getchar();
        if(c < 0) shortread = true;
        return c;
    }

    // false with the reason set when the grid is malformed
    bool readgrid(stream *f, int version, const char *&error)
    {
        // The last finished square, which the codes 255 and 254 copy. It is null until the first
        // one, so a stream cannot begin with a copy.
        zarnsquare *t = NULL;
        int numsquares = ssize * ssize;
        for(int k = 0; k < numsquares; k++)
        {
            zarnsquare *s = &world[k];
            int type = rd(f);
            if(type < 0) { error = "truncated grid"; return false; }
            switch(type)
            {
                case 255:
                {
                    int n = rd(f);
                    if(n < 0 || !t) { error = !t ? "copy of a square before the first" : "truncated grid"; return false; }
                    // an empty run describes nothing: the next code is for the same square
                    if(!n) { k--; continue; }
                    if(k + n > numsquares) { error = "run past the last square"; return false; }
                    loopi(n) s[i] = *t;
                    // The loop header adds the last one: a run of 5 at square 10 fills 10 to 14,
                    // sets k to 14 and goes on at 15.
                    k += n - 1;
                    break;
                }
                case 254:
                {
                    if(!t) { error = "copy of a square before the first"; return false; }
                    *s = *t;
                    rd(f);
                    rd(f);
                    break;
                }
                default:
                {
                    if(type >= SQUARE_MAXTYPE)
                    {
                        formatfixedstring(msg)("%d @ %d", type, k);
                        conoutf(CONMSG_ERROR, "while reading map: type out of range: %s", msg);
                        error = "bad square";
                        return false;
                    }
                    s->type = uchar(type);
                    if(type == SQUARE_SOLID)
                    {
                        s->wtex = uchar(rd(f));
                        s->vdelta = uchar(rd(f));
                        if(version <= 2) { rd(f); rd(f); }
                        s->floor = 0;
                        s->ceil = 16;
                        s->ftex = 3;
                        s->ctex = 4;
                        s->utex = s->wtex;
                    }
                    else
                    {
                        s->floor = (signed char)(rd(f));
                        s->ceil = (signed char)(rd(f));
                        if(s->floor >= s->ceil) s->floor = (signed char)(s->ceil - 1);
                        s->wtex = uchar(rd(f));
                        s->ftex = uchar(rd(f));
                        s->ctex = uchar(rd(f));
                        if(version <= 2) { rd(f); rd(f); }
                        // The reads follow the order of the bytes in the stream, so a version test
                        // must keep its place even where the byte is dropped.
                        s->vdelta = uchar(rd(f));
                        s->utex = version >= 2 ? uchar(rd(f)) : s->wtex;
                        if(version >= 5) rd(f);
                    }
                    break;
                }
            }
            if(shortread) { error = "truncated grid"; return false; }
            t = s;
        }
        return true;
    }

    // Lowers corners until no slope square spans more than one cube layer, since slopecorners
    // shapes a single cube. With a lowest corner of 5 the bound is 8, so a corner of 14 drops to
    // 8. Corners are shared, so a change can break a neighbour's bound and the pass repeats; it
    // ends because deltas can only fall.
    void smoothslopes()
    {
        for(bool changed = true; changed;)
        {
            changed = false;
            loop(y, ssize) loop(x, ssize)
            {
                zarnsquare &s = world[x + y * ssize];
                if(s.type != SQUARE_FLOORSLOPE && s.type != SQUARE_CEILSLOPE) continue;
                int l = (mindelta(x, y) & ~3) + 4;
                uchar *corners[4] = { &corner(x, y), &corner(x + 1, y), &corner(x, y + 1), &corner(x + 1, y + 1) };
                loopi(4) if(*corners[i] > l) { *corners[i] = uchar(l); changed = true; }
            }
        }
    }

    // Moves a slope's floor down, or its ceiling up, by the whole cubes in its lowest corner and
    // leaves the rest to slopecorners. A floor of 4 with a lowest corner of 9 gives 2.
    void heights(int x, int y, const zarnsquare &s, int &floor, int &ceil)
    {
        floor = s.floor;
        ceil = s.ceil;
        if(s.type == SQUARE_FLOORSLOPE) floor -= mindelta(x, y) / 4;
        else if(s.type == SQUARE_CEILSLOPE) ceil += mindelta(x, y) / 4;
    }

    // Solid squares do not count, so the columns built cover the open part plus a border. The
    // limits start inverted, so the first open square replaces them all.
    void calcbounds()
    {
        x0 = y0 = ssize;
        x1 = y1 = 0;
        z0 = 128;
        z1 = -128;
        loop(y, ssize) loop(x, ssize)
        {
            zarnsquare &s = world[x + y * ssize];
            if(s.type == SQUARE_SOLID) continue;
            x0 = min(x0, x); x1 = max(x1, x);
            y0 = min(y0, y); y1 = max(y1, y);
            int f, cl;
            heights(x, y, s, f, cl);
            z0 = min(z0, f);
            z1 = max(z1, cl);
        }
    }

    static bool solidat(const zarnsquare &s, int z) { return s.type == SQUARE_SOLID || z < s.floor || z >= s.ceil; }

    // Cuts the cube diagonally when exactly two touching sides are solid at this height, for
    // instance y - 1 and x - 1. Otherwise the shape stays, and the cube takes the floor or ceiling
    // texture of a neighbour in y whose surface lies at this height; where both do, y + 1 wins.
    void cornercube(cube &cu, int x, int y, int z)
    {
        zarnsquare &ym = square(x, y - 1), &yp = square(x, y + 1), &xm = square(x - 1, y), &xp = square(x + 1, y);
        bool sym = solidat(ym, z), syp = solidat(yp, z), sxm = solidat(xm, z), sxp = solidat(xp, z);
        static const uchar cuts[4][4] = { { 0x80, 0x80, 0x00, 0x00 }, { 0x00, 0x00, 0x80, 0x80 }, { 0x80, 0x80, 0x88, 0x88 }, { 0x88, 0x88, 0x80, 0x80 } };
        int cut = -1;
        if(sym && sxm && !syp && !sxp) cut = 0;
        else if(sym && sxp && !syp && !sxm) cut = 1;
        else if(syp && sxm && !sym && !sxp) cut = 2;
        else if(syp && sxp && !sym && !sxm) cut = 3;
        if(cut >= 0)
        {
            // the edges of face word 1: x low z low, x low z high, x high z low, x high z high
            loopi(4) cu.edges[4 + i] = cuts[cut][i];
            return;
        }
        if(z == ym.floor - 1 && z != yp.floor - 1) cu.texture[ORIENT_ZPOS] = ym.ftex;
        else if(z == yp.floor - 1) cu.texture[ORIENT_ZPOS] = yp.ftex;
        if(z == ym.ceil && z != yp.ceil) cu.texture[ORIENT_ZNEG] = ym.ctex;
        else if(z == yp.ceil) cu.texture[ORIENT_ZNEG] = yp.ctex;
    }

    // One step of delta is two of the eight edge steps. With r 4 and a corner of 6, a floor edge
    // ends at 4, half way up, and a ceiling edge starts at 4. After smoothslopes delta - r lies
    // between 0 and 4, which fills the edge range exactly.
    void slopecorners(cube &cu, int x, int y, int r, bool top)
    {
        loop(j, 2) loop(i, 2)
        {
            int delta = corner(x + i, y + j);
            uchar &edge = cu.edges[8 + 2 * j + i];
            if(top) edgeset(edge, 1, clamp(2 * (r - delta + 4), 0, 8));
            else edgeset(edge, 0, clamp(2 * (delta - r), 0, 8));
        }
    }

    // The world starts solid, so a column is carved: cubes from f up to cl are emptied, the others
    // get textures and, at the surface, their slope. A solid square has f equal to cl and so
    // empties nothing.
    void buildcolumn(int x, int y)
    {
        const zarnsquare &s = square(x, y);
        int f = s.floor, cl = s.ceil, r = 0;
        if(s.type == SQUARE_FLOORSLOPE || s.type == SQUARE_CEILSLOPE)
        {
            heights(x, y, s, f, cl);
            r = mindelta(x, y) & ~3;
        }
        else if(s.type == SQUARE_SOLID) f = cl;
        for(int z = z0 - 1; z <= z1 + 1; z++)
        {
            ivec ro;
            int rsize;
            cube &cu = lookupcube(worldsize / 4 + 4 * x, worldsize / 4 + 4 * y, worldsize / 2 + 4 * z, 4, ro, rsize);
            loopi(4) cu.texture[i] = s.type != SQUARE_SOLID && z < cl ? s.wtex : s.utex;
            cu.texture[ORIENT_ZNEG] = s.ctex;
            cu.texture[ORIENT_ZPOS] = s.ftex;
            if(z >= f && z < cl) emptyfaces(cu);
            else if(s.type == SQUARE_CORNER) cornercube(cu, x, y, z);
            if(s.type == SQUARE_FLOORSLOPE && z == f - 1) slopecorners(cu, x, y, r, true);
            if(s.type == SQUARE_CEILSLOPE && z == cl) slopecorners(cu, x, y, r, false);
        }
        if(importzarnremip && (allocnodes - lastremip) * 8 > importzarnremip * 1024)
        {
            mpremip(true);
            lastremip = allocnodes;
        }
        if((progress++ & 0x7F) == 0)
        {
            float bar = float((x - x0 + 1) * (y1 - y0 + 2) + y - y0 + 1) / float(max((x1 - x0 + 2) * (y1 - y0 + 2), 1));
            formatfixedstring(text)("creating cubes... %d%%", int(bar * 100));
            renderprogress(bar, text);
        }
    }

    // Takes ownership of f and deletes it on every path. The header is checked before emptymap, so
    // a file refused there leaves the current map as it was, while a later failure leaves an empty
    // one.
    void load_zarn_world(stream *f, const char *fname, const char *mname)
    {
        int loadingstart = SDL_GetTicks();
        uchar hdr[ZARN_HEADERSIZE];
        int version = 0, sfactor = 0, numents = 0;
        bool ok = f->read(hdr, sizeof(hdr)) == int(sizeof(hdr)) && (!memcmp(hdr, "ZARN", 4) || !memcmp(hdr, "VOLT", 4));
        if(ok)
        {
            memcpy(&version, hdr + 4, 4);
            memcpy(&sfactor, hdr + 12, 4);
            memcpy(&numents, hdr + 16, 4);
            version = lilswap(version);
            sfactor = lilswap(sfactor);
            numents = lilswap(numents);
            // a larger grid would not fit the world it is rebuilt in
            ok = sfactor >= 1 && sfactor <= ZARN_MAXSCALE && numents >= 0;
        }
        if(!ok)
        {
            conoutf(CONMSG_ERROR, "map %s has malformatted header", fname);
            delete f;
            return;
        }
        bool skipents = !memcmp(hdr, "VOLT", 4) || version > 5;

        if(!haslocalclients()) game::forceedit("");
        emptymap(12, true, NULL, true);
        freeocta(worldroot);
        worldroot = newcubes(FACE_SOLID);
        formatfixedstring(caption)("importing %s", fname);
        renderbackground(caption);

        const char *error = NULL;
        if(version >= 4)
        {
            uchar extra[ZARN_EXTRAHEADER];
            if(f->read(extra, sizeof(extra)) != int(sizeof(extra))) error = "truncated header";
        }
        if(!error)
        {
            if(!readents(f, numents, skipents)) error = "truncated entities";
        }
        if(!error)
        {
            ssize = 1 << sfactor;
            world = new zarnsquare[ssize * ssize];
            readgrid(f, version, error);
        }
        if(!error && f->damaged()) error = "failed its checksum";
        delete f;
        if(error)
        {
            conoutf(CONMSG_ERROR, "zarn map %s is damaged (%s)", fname, error);
            emptymap(12, true, NULL, false);
            return;
        }

        // The flag is up just while the two scripts run and must be down before the import goes
        // on. The map's own script runs second, so it can replace what the package script set.
        overrideidents = true;
        execfile("packages/zarn/package.cfg");
        formatfixedstring(cfgname)("packages/zarn/%s.cfg", mname);
        path(cfgname);
        execfile(cfgname);
        overrideidents = false;

        // Smoothing comes first, because calcbounds and buildcolumn derive their heights from the
        // lowered corners.
        smoothslopes();
        calcbounds();
        lastremip = allocnodes;
        progress = 0;
        // One ring of squares around the open area is built too, so the outer walls get their
        // textures. At the grid's edge x or y can be -1 or ssize, which square answers with
        // outside.
        for(int x = x0 - 1; x <= x1 + 1; x++)
            for(int y = y0 - 1; y <= y1 + 1; y++) buildcolumn(x, y);

        mpremip(true);
        clearlights();
        allchanged(false);
        vector<extentity *> &ents = entities::getents();
        loopi(ents.length()) if(ents[i]->type != ET_LIGHT) dropenttofloor(ents[i]);
        entitiesinoctanodes();
        conoutf("read zarn map %s (%.1f seconds)", fname, (SDL_GetTicks() - loadingstart) / 1000.0f);
        startmap(NULL);
    }
};

static const char *zarnfilename(const char *mname)
{
    // The buffer is shared by all calls, so a returned name is good until the next one overwrites
    // it.
    static fixedstring fname;
    formatstring(fname, "packages/zarn/%s.zgz", mname);
    return path(fname);
}

void load_zarn_world(stream *f, const char *mname)
{
    zarnloader loader;
    loader.load_zarn_world(f, zarnfilename(mname), mname);
}

void load_zarn_world(const char *mname)
{
    if(!validfilename(mname))
    {
        conoutf(CONMSG_ERROR, "invalid map name: %s", mname);
        return;
    }
    const char *fname = zarnfilename(mname);
    stream *f = opengzfile(fname, "rb");
    if(!f)
    {
        conoutf(CONMSG_ERROR, "could not read zarn map %s", fname);
        return;
    }
    load_zarn_world(f, mname);
}

static void importzarn(char *name)
{
    if(multiplayer()) return;
    load_zarn_world(name);
}
COMMAND(importzarn, "s");
