// Map files: names and backups, the reader and writer of every format
// version, and the compact cube records.
#include "engine.h"
#include <zlib.h>
#include <SDL.h>

// With 0, save_world makes no backup. With 1 a map has a single .BAK name that each save replaces,
// and with 2 the name carries totalmillis, so backups from different moments lie side by side.
VARP(savebak, 0, 2, 2);
VAR(dbgvars, 0, 0, 1);

// setmapfilenames fills all four together. Saving, loading and the error messages read them
// afterwards, so they describe the map named last, even if its load failed.
char ogzname[MAXSTRLEN], bakname[MAXSTRLEN], cfgname[MAXSTRLEN], picname[MAXSTRLEN];

// Set near the end of load_world, once every part has been read without error; a load that fails
// leaves the previous value here.
static uint mapcrc = 0;

uint getmapcrc() { return mapcrc; }

// ---- map names -------------------------------------------------------------

void cutogz(char *s)
{
    // The first ".ogz" counts, wherever it stands: "a.ogz.b" becomes "a".
    char *ogzp = strstr(s, ".ogz");
    if(ogzp) *ogzp = '\0';
}

// Splits a map name into package, map path and config name. "foo/bar" gives "foo", "foo/bar" and
// "bar"; plain "bar" gives "base", "base/bar" and "bar". A cname replaces fname for the package
// and the config, while the map path still comes from fname.
void getmapfilenames(const char *fname, const char *cname, char *pakname, char *mapname, char *cfgname)
{
    char name[100];
    copystring(name, cname ? cname : fname, sizeof(name));
    cutogz(name);
    char *slash = strpbrk(name, "/\\");
    if(slash)
    {
        // The length passed counts the terminator, so the copy ends just before the slash: in
        // "foo/bar" the slash is at 3, the limit is 4, and "foo" is copied.
        copystring(pakname, name, min(size_t(slash - name + 1), size_t(MAXSTRLEN)));
        copystring(cfgname, slash + 1);
    }
    else
    {
        copystring(pakname, "base");
        copystring(cfgname, name);
    }
    if(strpbrk(fname, "/\\")) copystring(mapname, fname);
    else formatstring(mapname, "base/%s", fname);
    cutogz(mapname);
}

void setmapfilenames(const char *fname, const char *cname)
{
    fixedstring pakname, mapname, mcfgname;
    getmapfilenames(fname, cname, pakname, mapname, mcfgname);
    formatstring(ogzname, "packages/%s.ogz", mapname);
    // Any other value of savebak takes the numbered name, including 0, where save_world doesn't
    // use it.
    if(savebak == 1) formatstring(bakname, "packages/%s.BAK", mapname);
    else formatstring(bakname, "packages/%s_%d.BAK", mapname, totalmillis);
    formatstring(cfgname, "packages/%s/%s.cfg", pakname, mcfgname);
    formatstring(picname, "packages/%s.jpg", mapname);
    path(ogzname);
    path(bakname);
    path(cfgname);
    path(picname);
}

// Works in local buffers instead of calling setmapfilenames, so that asking for the config name
// doesn't change the global names a save or load relies on.
static void mapcfgname()
{
    const char *mname = game::getclientmap();
    if(!*mname) mname = "untitled";
    fixedstring pakname, mapname, mcfgname, cfg;
    getmapfilenames(mname, NULL, pakname, mapname, mcfgname);
    formatstring(cfg, "packages/%s/%s.cfg", pakname, mcfgname);
    path(cfg);
    result(cfg);
}
COMMAND(mapcfgname, "");

// Renames the file out of the way, so afterwards nothing is left under its old name. False also
// covers the first save of a map, when there is no old file to rename; save_world goes on without
// a backup then.
bool backup(const char *name, const char *backupname)
{
    const char *bak = findfile(backupname, "wb");
    if(!bak) return false;
    fixedstring backupfile;
    // Copied out before findfile is called a second time, so backupfile doesn't depend on what
    // that call does to the storage behind bak.
    copystring(backupfile, bak);
    // On Windows rename fails when the target exists, so an older backup of the same name has to
    // go first.
    remove(backupfile);
    const char *file = findfile(name, "wb");
    return file && !rename(file, backupfile);
}

// Puts a backup made for a save that then failed back in place.
static void restorebackup(const char *name, const char *backupname)
{
    const char *bak = findfile(backupname, "wb");
    if(!bak) return;
    fixedstring backupfile;
    copystring(backupfile, bak);
    const char *file = findfile(name, "wb");
    if(file) rename(backupfile, file);
}

// An empty name is resolved in save_world: first to the current map, then to "untitled". Passing
// false for nolms keeps lightmaps, normals and view cells in the file.
static void savemap(char *mname) { intret(save_world(mname, false)); }
COMMAND(savemap, "s");
static void savecurrentmap() { intret(save_world(game::getclientmap(), false)); }
COMMAND(savecurrentmap, "");

// ---- buffered map input ----------------------------------------------------

// Serves the loader from a buffer over the gzip stream, keeps the CRC of what
// the loader took, and remembers the first read that came up short so the
// load can be refused instead of taking zeros for data. The CRC runs over
// whole stretches of taken bytes (when the buffer is refilled or the CRC
// asked for), not over each of the many small reads of the octree.
struct mapinput final : stream
{
    // Borrowed: neither close() nor destruction touches it. load_world deletes the mapinput first
    // and then closes and deletes the stream itself.
    stream *f;
    uchar buf[65536];
    // pos is the next byte to hand out, len the number of valid bytes, crcpos the first byte not
    // yet in the CRC. They keep crcpos <= pos <= len.
    int pos, len, crcpos;
    uint crc;
    // Sticky: once set, refill refuses, so later reads give 0 bytes and getchar gives -1. Callers
    // can therefore read a whole group of values and test this once at the end.
    bool shortread;

    explicit mapinput(stream *f) : f(f), pos(0), len(0), crcpos(0), crc(crc32(0, NULL, 0)), shortread(false) {}

    bool close() { return true; }
    bool end() { return pos >= len && f->end(); }
    bool damaged() { return f->damaged(); }

    // Adds the bytes from crcpos up to pos to the CRC and moves crcpos along, so a second call
    // without a read in between changes nothing.
    void crctaken()
    {
        if(pos > crcpos) crc = crc32(crc, buf + crcpos, pos - crcpos);
        crcpos = pos;
    }
    uint getcrc() { crctaken(); return crc; }

    bool refill()
    {
        if(shortread) return false;
        // Must come before pos is reset and the buffer overwritten, or the taken bytes at its end
        // would be missing from the CRC.
        crctaken();
        pos = crcpos = 0;
        len = f->read(buf, sizeof(buf));
        if(len <= 0) { len = 0; return false; }
        return true;
    }

    int read(void *out, int n)
    {
        // the octree's reads are a few bytes each
        if(uint(n) <= 64 && n <= len - pos)
        {
            memcpy(out, buf + pos, n);
            pos += n;
            return n;
        }
        uchar *dst = (uchar *)out;
        int done = 0;
        // Goes on over as many refills as needed, so a piece from the underlying stream that is
        // smaller than the buffer is no error. The loop stops early when a refill brings nothing.
        while(done < n)
        {
            if(pos >= len && !refill()) break;
            int step = min(n - done, len - pos);
            memcpy(dst + done, buf + pos, step);
            pos += step;
            done += step;
        }
        if(done < n) shortread = true;
        return done;
    }

    int getchar()
    {
        // The byte is unsigned, so 0xFF comes back as 255 and can't be confused with the -1 that
        // marks the end.
        if(pos < len) return buf[pos++];
        uchar c;
        return read(&c, 1) == 1 ? c : -1;
    }

    // Gives 0 when the value is cut off, and leaves shortread set as the sign that this zero
    // wasn't in the file.
    template<class T> T getlil()
    {
        T n;
        return lilswap(read(&n, sizeof(n)) == int(sizeof(n)) ? n : T(0));
    }

    // Reads the bytes instead of seeking past them, so they still enter the CRC. Skipping 10000
    // takes steps of 4096, 4096 and 1808. A count of zero or less skips nothing and reports
    // whether the input is still intact.
    bool skip(long long n)
    {
        uchar tmp[4096];
        while(n > 0 && !shortread)
        {
            int step = int(min(n, (long long)sizeof(tmp)));
            read(tmp, step);
            n -= step;
        }
        return !shortread;
    }
};

// Collects output in large pieces; gzip compression per byte is slow.
struct mapoutput
{
    stream *f;
    vector<uchar> buf;
    // Stays set after the first write that came up short. What the destructor's flush adds to it
    // can't be seen any more, so a caller who wants the result flushes first and then reads this.
    bool failed;

    explicit mapoutput(stream *f) : f(f), failed(false) {}
    ~mapoutput() { flush(); }

    // Empties the buffer even when the write failed; the failure is kept in the flag. It also has
    // to be called before anything writes to f directly, or those bytes would land ahead of the
    // buffered ones.
    void flush()
    {
        if(buf.length() && f->write(buf.getbuf(), buf.length()) != buf.length()) failed = true;
        buf.setsize(0);
    }
    void put(const void *data, int n)
    {
        buf.put((const uchar *)data, n);
        if(buf.length() >= 65536) flush();
    }
    void putbyte(int c)
    {
        buf.add(uchar(c));
        if(buf.length() >= 65536) flush();
    }
    // Callers name T explicitly because it decides how many bytes are written: putlil<ushort> of
    // an int stores two, which is what the matching readlil<ushort> takes.
    template<class T> void putlil(T n) { n = lilswap(n); put(&n, sizeof(n)); }
    // Stores the length and the text without a terminator, the layout readstr expects. Text over
    // 65535 bytes is cut to what the length field can express.
    void putstr(const char *s)
    {
        int n = min(int(strlen(s)), 0xFFFF);
        putlil<ushort>(n);
        put(s, n);
    }
};

// for any stream, and without virtual calls for the map reader's own
template<class S> static inline bool readbytes(S *f, void *buf, int n) { return f->read(buf, n) == n; }
// The word template is needed because the type of f depends on S. With S as mapinput this picks
// the reader's own getlil; through a plain stream pointer it picks the one in stream, as a member
// template can't be virtual.
template<class T, class S> static inline T readlil(S *f) { return f->template getlil<T>(); }

// u16 length, text cut to the buffer with the rest skipped
static void readstr(mapinput *f, char *s, int maxlen = MAXSTRLEN)
{
    // With maxlen 100 and a stored length of 250, 99 bytes are kept and 151 skipped, so the next
    // read starts right after the string.
    int len = readlil<ushort>(f);
    int keep = min(len, maxlen - 1);
    // What was really read replaces the wanted length, so the terminator goes directly after valid
    // text even if the input ended early.
    keep = max(f->read(s, keep), 0);
    s[keep] = '\0';
    if(len > keep) f->skip(len - keep);
}

// ---- cube records ----------------------------------------------------------

static void savecube(cube *c, mapoutput &f, bool nolms)
{
    loopi(8)
    {
        cube &cu = c[i];
        cubeext *ext = cu.ext;
        // A split cube without surfaces of its own is stored as one code byte followed by its
        // children; its own textures and material are not written.
        if(cu.children && (!ext || !ext->surfaces))
        {
            f.putbyte(CUBECODE_CHILDREN);
            savecube(cu.children, f, nolms);
            continue;
        }
        // The merge flag shares the code byte with the kind. It tells loadcube that merge data
        // follows the surfaces.
        int oflags = ext && ext->merged ? CUBECODE_MERGED : 0;
        if(cu.children) f.putbyte(CUBECODE_PARENT | oflags);
        else if(isempty(cu)) f.putbyte(CUBECODE_EMPTY | oflags);
        else if(isentirelysolid(cu)) f.putbyte(CUBECODE_SOLID | oflags);
        else
        {
            f.putbyte(CUBECODE_NORMAL | oflags);
            f.put(cu.edges, 12);
        }
        loopj(6) f.putlil<ushort>(cu.texture[j]);

        // Bit 7 says a material byte follows, bit 6 that normals go with the surface records, and
        // bits 0 to 5 which faces have a record.
        uchar mask = 0;
        if(ext && ext->material != MAT_AIR) mask |= 0x80;
        bool normals = ext && ext->surfnormals && !nolms;
        if(normals)
        {
            mask |= 0x40;
            loopj(6)
            {
                const bvec &n = ext->surfnormals[j].normals[0];
                // A face whose first normal is 128, 128, 128 doesn't get a record on account of
                // its normals; it may still get one below because of its surface.
                if(n.x != 128 || n.y != 128 || n.z != 128) mask |= 1 << j;
            }
        }
        if(ext && ext->surfaces && !nolms)
        {
            // Each face with layer bit 2 has one more surface stored after the first six. Two such
            // faces make 8, and entries 6 and 7 are written without a mask bit, since the reader
            // derives their number from the layer fields.
            int numsurfs = 6;
            loopj(6)
            {
                const surfaceinfo &s = ext->surfaces[j];
                if(s.lmid >= LMID_RESERVED || s.layer != 0)
                {
                    mask |= 1 << j;
                    if(s.layer & 2) numsurfs++;
                }
            }
            f.putbyte(mask);
            if(mask & 0x80) f.putbyte(ext->material);
            loopj(numsurfs) if(j >= 6 || mask & (1 << j))
            {
                // A copy, so that the byte swap for the file doesn't change the surface in the
                // live octree.
                surfaceinfo s = ext->surfaces[j];
                s.x = lilswap(s.x);
                s.y = lilswap(s.y);
                f.put(&s, sizeof(s));
                if(j < 6 && normals) f.put(&ext->surfnormals[j], sizeof(surfacenormals));
            }
        }
        else
        {
            f.putbyte(mask);
            if(mask & 0x80) f.putbyte(ext->material);
            if(normals) loopj(6) if(mask & (1 << j))
            {
                // The reader takes a surfaceinfo before the normals of each face in the mask, so
                // where the cube has no surfaces a zeroed one fills the place.
                static const surfaceinfo blank = { { 0 }, 0, 0, 0, 0, 0, 0 };
                f.put(&blank, sizeof(blank));
                f.put(&ext->surfnormals[j], sizeof(surfacenormals));
            }
        }
        if(ext && ext->merged)
        {
            // The low six bits are the merged faces; bit 7 announces the origin mask and the merge
            // records behind it.
            f.putbyte(ext->merged | (ext->mergeorigin ? 0x80 : 0));
            if(ext->mergeorigin)
            {
                f.putbyte(ext->mergeorigin);
                // merges is packed, with one entry per bit set in mergeorigin, in face order. If
                // bits 2 and 5 are set, face 2 uses merges[0] and face 5 merges[1].
                int index = 0;
                loopj(6) if(ext->mergeorigin & (1 << j))
                {
                    const mergeinfo &m = ext->merges[index++];
                    f.putlil<ushort>(m.ustart);
                    f.putlil<ushort>(m.uend);
                    f.putlil<ushort>(m.vstart);
                    f.putlil<ushort>(m.vend);
                }
            }
        }
        // The children of a cube with its own record come after that record, and loadcube reads
        // them at its very end for the same reason.
        if(cu.children) savecube(cu.children, f, nolms);
    }
}

// The output buffer is flushed when out goes out of scope, so on return the caller can write its
// own data to f directly behind the cubes.
void savec(cube *c, stream *f, bool nolms)
{
    mapoutput out(f);
    savecube(c, out, nolms);
}

// first problem met while reading the octree; the rest of the tree is not read
static const char *octaerror = NULL;

// set while a map whose octree needs no conversion is read: its leaves are
// validated as they are read instead of in a second walk
static bool validateleaves = false;

template<class S> static cube *loadblock(S *f, int size);

// Reads one cube and, through loadblock, everything below it. size is the edge length of this cube
// and limits the depth: in a world of 1024 the top cubes are 512, and a cube of size 1 may not
// have children. Problems are reported through octaerror, not a return value.
template<class S> static void loadcube(S *f, cube &c, int size)
{
    int code = f->getchar();
    if(code < 0) { octaerror = "truncated octree"; return; }
    bool haschildren = false;
    switch(code & CUBECODE_KIND)
    {
        case CUBECODE_CHILDREN:
            if(size <= 1) { octaerror = "octree nested deeper than the world"; return; }
            c.children = loadblock(f, size >> 1);
            // This kind has no textures, mask or surfaces of its own, so nothing else belongs to
            // it.
            return;
        case CUBECODE_EMPTY: emptyfaces(c); break;
        case CUBECODE_SOLID: solidfaces(c); break;
        case CUBECODE_NORMAL:
            readbytes(f, c.edges, 12);
            if(validateleaves) validateleaf(c);
            break;
        // The children are read only after this cube's own textures and surfaces, which stand
        // before them in the file.
        case CUBECODE_PARENT: haschildren = true; break;
        default: octaerror = "garbage in map"; return;
    }
    // Texture numbers were single bytes before version 14 and are two bytes from then on. If the
    // wide ones are cut off, all six are zeroed so that no half-read number stays behind.
    if(mapversion < 14) loopi(6) c.texture[i] = uchar(f->getchar());
    else if(readbytes(f, c.texture, sizeof(c.texture))) loopi(6) c.texture[i] = lilswap(c.texture[i]);
    else memset(c.texture, 0, sizeof(c.texture));
    if(mapversion < 7) { uchar skip[3]; readbytes(f, skip, 3); }
    else
    {
        int mask = f->getchar();
        if(mask & 0x80)
        {
            int mat = f->getchar();
            if(mapversion < 27)
            {
                // Before version 27 the material was a running number; this table maps it to the
                // current flags. 3, for example, becomes glass with clipping, and a number past
                // the table becomes air.
                static const uchar matconv[] = { MAT_AIR, MAT_WATER, MAT_CLIP, MAT_GLASS | MAT_CLIP, MAT_NOCLIP, MAT_LAVA | MAT_DEATH, MAT_GAMECLIP, MAT_DEATH };
                mat = size_t(mat) < sizeof(matconv) ? int(matconv[mat]) : int(MAT_AIR);
            }
            newcubeext(c)->material = uchar(mat);
        }
        if(mask & 0x3F)
        {
            // Twelve is the most that can occur: numsurfs starts at 6 and grows by at most one for
            // each of the first six faces.
            surfaceinfo surfaces[12];
            memset((void *)surfaces, 0, 6 * sizeof(surfaceinfo));
            if(mask & 0x40) newnormals(c);
            bool hassurfs = false, hasbright = false;
            int numsurfs = 6;
            // numsurfs may grow while the loop runs, so the bound has to be read afresh on each
            // pass.
            for(int j = 0; j < numsurfs; j++)
            {
                if(j >= 6 || mask & (1 << j))
                {
                    surfaceinfo &s = surfaces[j];
                    readbytes(f, &s, sizeof(s));
                    s.x = lilswap(s.x);
                    s.y = lilswap(s.y);
                    // The lightmap numbers were shifted as reserved ones were added, and the steps
                    // build on each other, so their order matters. In a version 17 file 1 becomes
                    // 2, while 2 goes to 3, then 4, and at the last step 6.
                    if(mapversion <= 9) s.lmid++;
                    if(mapversion <= 17)
                    {
                        if(s.lmid >= 1) s.lmid++;
                        if(s.lmid >= 3) s.lmid++;
                    }
                    if(mapversion <= 18 && s.lmid >= 4) s.lmid += 2;
                    if(j < 6)
                    {
                        // The normals stand directly behind the surface of the same face, so they
                        // have to be read here, before the next surface.
                        if(mask & 0x40) readbytes(f, &c.ext->surfnormals[j], sizeof(surfacenormals));
                        if(s.layer != 0 || (s.lmid != LMID_AMBIENT && s.lmid != LMID_BRIGHT))
                        {
                            hassurfs = true;
                            if(s.layer & 2) numsurfs++;
                        }
                        else if(s.lmid == LMID_BRIGHT) hasbright = true;
                    }
                }
                else surfaces[j].lmid = LMID_AMBIENT;
            }
            // Surfaces are stored just for cubes with a lightmap or a layer. A cube whose records
            // say no more than bright goes through brightencube, and one that is plain ambient
            // gets nothing.
            if(hassurfs) newsurfaces(c, surfaces, numsurfs);
            else if(hasbright) brightencube(c);
        }
        if(mapversion >= 20 && code & CUBECODE_MERGED)
        {
            int merged = f->getchar();
            newcubeext(c)->merged = uchar(merged & 0x3F);
            if(merged & 0x80)
            {
                // Keeps six bits, one per face, so at most six merge records are allocated and
                // read.
                int origin = f->getchar() & 0x3F;
                int nummerges = 0;
                loopi(6) if(origin & (1 << i)) nummerges++;
                if(nummerges)
                {
                    c.ext->mergeorigin = uchar(origin);
                    c.ext->merges = new mergeinfo[nummerges];
                    loopi(nummerges)
                    {
                        mergeinfo &m = c.ext->merges[i];
                        m.ustart = readlil<ushort>(f);
                        m.uend = readlil<ushort>(f);
                        m.vstart = readlil<ushort>(f);
                        m.vend = readlil<ushort>(f);
                        // Before version 26 the top three bits held a block and the rest an offset
                        // at a quarter of today's scale. ustart 0x2010 and uend 0x2030 lie in
                        // block 0x2000 and become 0x40 and 0xC0. The end is measured from the
                        // block of the start, so an end of 0x4000 becomes 0x8000.
                        if(mapversion < 26)
                        {
                            // unsigned, so an end below its block wraps instead of shifting a negative value
                            uint u = m.ustart & 0xE000, v = m.vstart & 0xE000;
                            m.ustart = ushort((m.ustart - u) << 2);
                            m.uend = ushort((m.uend - u) << 2);
                            m.vstart = ushort((m.vstart - v) << 2);
                            m.vend = ushort((m.vend - v) << 2);
                        }
                    }
                }
            }
        }
    }
    if(haschildren)
    {
        if(size <= 1) { octaerror = "octree nested deeper than the world"; return; }
        c.children = loadblock(f, size >> 1);
    }
}

// Used by both sides: loadblock stops a tree that exceeds it, and save_world refuses to write one.
int mapblocklimit = MAXMAPBLOCKS;
// Counts over the whole recursion, so each entry point into the octree reader sets it back to zero
// before it starts.
static int loadedblocks = 0;

template<class S> static cube *loadblock(S *f, int size)
{
    // Checked before the allocation, so a damaged file can't make the reader allocate more blocks
    // than the limit.
    if(++loadedblocks > mapblocklimit) { octaerror = "octree larger than any map"; return NULL; }
    cube *c = newcubes(FACE_EMPTY);
    loopi(8)
    {
        // After an error the remaining cubes stay empty, as newcubes made them. The partial tree
        // is therefore complete in form, and abandonload can pass it to freeocta.
        if(octaerror) break;
        loadcube(f, c[i], size);
    }
    return c;
}

// Reads cubes in the layout of the current mapversion and limits their depth by the current
// worldsize, so both have to fit the data in f.
void loadc(stream *f, cube &c) { loadedblocks = 0; loadcube(f, c, worldsize >> 1); }
cube *loadchildren(stream *f) { loadedblocks = 0; return loadblock(f, worldsize >> 1); }
static cube *loadoctree(mapinput *f) { loadedblocks = 0; return loadblock(f, worldsize >> 1); }

// Exchanges the x and z axes in the contents of each cube, for maps up to version 11. Axis d owns
// faces[d] and the textures and surfaces 2d and 2d+1, so 0 and 1 trade places with 4 and 5. The
// order of the eight cubes in a block isn't touched.
void swapXZ(cube *c)
{
    loopi(8)
    {
        swap(c[i].faces[0], c[i].faces[2]);
        swap(c[i].texture[0], c[i].texture[4]);
        swap(c[i].texture[1], c[i].texture[5]);
        if(c[i].ext && c[i].ext->surfaces)
        {
            swap(c[i].ext->surfaces[0], c[i].ext->surfaces[4]);
            swap(c[i].ext->surfaces[1], c[i].ext->surfaces[5]);
        }
        if(c[i].children) swapXZ(c[i].children);
    }
}

// size is the edge length of the cubes in c. Leaves above 0x1000 are subdivided until none is
// larger: with a world of 0x4000 the call starts at 0x2000, splits those cubes where needed and
// stops at 0x1000.
void fixoversizedcubes(cube *c, int size)
{
    if(size <= 0x1000) return;
    loopi(8)
    {
        if(!c[i].children) subdividecube(c[i], true, false);
        fixoversizedcubes(c[i].children, size >> 1);
    }
}

// ---- entities --------------------------------------------------------------

static void putentity(mapoutput &f, const entity &e)
{
    // Written field by field, so byte order and struct padding don't reach the file. A record is
    // 24 bytes: 12 for the position, 10 for the attributes and 2 for type and reserved. getentity
    // has to read the same order.
    loopi(3) f.putlil<float>(e.o[i]);
    f.putlil<short>(e.attr1);
    f.putlil<short>(e.attr2);
    f.putlil<short>(e.attr3);
    f.putlil<short>(e.attr4);
    f.putlil<short>(e.attr5);
    f.putbyte(e.type);
    f.putbyte(e.reserved);
}

static void getentity(mapinput *f, entity &e)
{
    loopi(3) e.o[i] = readlil<float>(f);
    e.attr1 = readlil<short>(f);
    e.attr2 = readlil<short>(f);
    e.attr3 = readlil<short>(f);
    e.attr4 = readlil<short>(f);
    e.attr5 = readlil<short>(f);
    e.type = uchar(f->getchar());
    e.reserved = uchar(f->getchar());
}

// Brings an old type number up to date by replaying each insertion into the list of types. The
// steps must stay in version order, as each works on the result of the one before: type 7 from a
// version 10 map passes through all seven and ends as 14.
static void convertentity(entity &e, int version)
{
    if(version <= 10 && e.type >= 7) e.type++;
    if(version <= 12 && e.type >= 8) e.type++;
    // The else matters: a type 15 that has just become 16 must not be taken for the old 16, which
    // turns into a map model.
    if(version <= 14 && e.type >= 2 && e.type <= 15) e.type++;
    else if(version <= 14 && e.type == 16) e.type = ET_MAPMODEL;
    if(version <= 20 && e.type >= 4) e.type++;
    if(version <= 21 && e.type >= 5) e.type++;
    if(version <= 22 && e.type >= 6) e.type++;
    if(version <= 23 && e.type >= 7) e.type++;
    // Up to version 30 these two faced the other way, so the yaw is turned by half a circle: 90
    // becomes 270, and 270 becomes 90.
    if(version <= 30 && (e.type == ET_MAPMODEL || e.type == ET_PLAYERSTART)) e.attr1 = short((e.attr1 + 180) % 360);
}

// ---- writing ---------------------------------------------------------------

struct octaheader
{
    char magic[4];
    int version, headersize, worldsize, numents, numpvs, lightmaps, blendmap, numvars, numvslots;
};

// The 28 bytes that every version shares, then the fields of the old header.
struct compatheader
{
    // Every version is read into this struct. For newer maps the fields of the old header stay
    // zero, except blendmap, which readheader fills from its own place in the file.
    char magic[4];
    int version, headersize, worldsize, numents, numpvs, lightmaps;
    int lightprecision, lighterror, lightlod;
    uchar ambient, watercolour[3], blendmap, lerpangle, lerpsubdiv, lerpsubdivsize, bumperror;
    uchar skylight[3], lavacolour[3], waterfallcolour[3];
    uchar reserved[10];
    char maptitle[128];
};

// Picks the variables that a map has overridden; an override of INT_MAX means there is none.
// writemap uses this test both to count and to write, so the number in the header matches what
// follows.
static inline bool savedvar(const ident &id)
{
    return id.type <= IDK_STRVAR && id.flags & VARF_OVERRIDE && !(id.flags & VARF_READONLY) && id.override != INT_MAX;
}

// The reader has just the type to go by, so this decides how many bytes a lightmap page takes in
// the file: 4 per texel with alpha, except for bump normals, and otherwise 3.
static inline int lightmapbpp(int type)
{
    return type & LM_ALPHA && (type & LM_TYPE_MASK) != LM_BUMP_NORMAL ? 4 : 3;
}

// Writes everything in one pass, so the order here is the file format: header, variables, game
// identity and data, recent textures, entities, slots, octree, lightmaps, view cells, blend map.
// load_world reads in the same order, and a change on one side needs the same on the other, tied
// to a version.
static void writemap(mapoutput &f, bool nolms, int numvslots)
{
    vector<extentity *> &ents = entities::getents();
    octaheader hdr;
    memcpy(hdr.magic, "OCTA", 4);
    hdr.version = MAPVERSION;
    // 40 bytes: the four of magic and nine ints, which is also the sum of what the calls below
    // write.
    hdr.headersize = sizeof(hdr);
    hdr.worldsize = worldsize;
    hdr.numents = 0;
    // Must be the same condition as in the loop that writes the entities, or the reader would lose
    // its place. With nolms set, empty entities are kept, so the others hold their positions in
    // the list.
    loopi(ents.length()) if(ents[i]->type != ET_EMPTY || nolms) hdr.numents++;
    hdr.numpvs = nolms ? 0 : getnumviewcells();
    hdr.lightmaps = nolms ? 0 : lightmaps.length();
    hdr.blendmap = shouldsaveblendmap() ? 1 : 0;
    hdr.numvars = 0;
    enumerate(*idents, ident, id, if(savedvar(id)) hdr.numvars++);
    hdr.numvslots = numvslots;
    f.put(hdr.magic, 4);
    f.putlil<int>(hdr.version);
    f.putlil<int>(hdr.headersize);
    f.putlil<int>(hdr.worldsize);
    f.putlil<int>(hdr.numents);
    f.putlil<int>(hdr.numpvs);
    f.putlil<int>(hdr.lightmaps);
    f.putlil<int>(hdr.blendmap);
    f.putlil<int>(hdr.numvars);
    f.putlil<int>(hdr.numvslots);

    enumerate(*idents, ident, id,
    {
        if(!savedvar(id)) continue;
        f.putbyte(id.type);
        f.putstr(id.name);
        switch(id.type)
        {
            case IDK_INTVAR:
                if(dbgvars) conoutf(CONMSG_DEBUG, "wrote var %s: %d", id.name, *id.storage.i);
                f.putlil<int>(*id.storage.i);
                break;
            case IDK_FLOATVAR:
                if(dbgvars) conoutf(CONMSG_DEBUG, "wrote fvar %s: %f", id.name, *id.storage.f);
                f.putlil<float>(*id.storage.f);
                break;
            case IDK_STRVAR:
                if(dbgvars) conoutf(CONMSG_DEBUG, "wrote svar %s: %s", id.name, *id.storage.s);
                f.putstr(*id.storage.s);
                break;
        }
    });
    if(dbgvars) conoutf(CONMSG_DEBUG, "wrote %d vars", hdr.numvars);

    const char *gameident = game::gameident();
    // The length goes into one byte and doesn't count the zero written after the name; the reader
    // skips that zero separately.
    int identlen = min(int(strlen(gameident)), 254);
    f.putbyte(identlen);
    f.put(gameident, identlen);
    f.putbyte(0);
    // Stored so that a different game, which can't interpret the extra data of an entity, still
    // knows how much to pass over.
    int extrasize = entities::extraentinfosize();
    f.putlil<ushort>(extrasize);
    vector<char> extras;
    game::writegamedata(extras);
    int extraslen = min(extras.length(), 0xFFFF);
    f.putlil<ushort>(extraslen);
    f.put(extras.getbuf(), extraslen);

    int mru = min(texmru.length(), 0xFFFF);
    f.putlil<ushort>(mru);
    loopi(mru) f.putlil<ushort>(texmru[i]);

    char *ebuf = extrasize > 0 ? new char[extrasize] : NULL;
    loopi(ents.length()) if(ents[i]->type != ET_EMPTY || nolms)
    {
        putentity(f, *ents[i]);
        if(ebuf)
        {
            // Cleared for each entity, so bytes that writeent leaves alone are zero in the file
            // and not left over from the entity before.
            memset(ebuf, 0, extrasize);
            entities::writeent(*ents[i], ebuf);
            f.put(ebuf, extrasize);
        }
    }
    delete[] ebuf;

    // savevslots writes to the stream itself, so the buffered entities have to go out ahead of it.
    // The flushes before savepvs and saveblendmap are there for the same reason.
    f.flush();
    savevslots(f.f, numvslots);
    savecube(worldroot, f, nolms);

    if(!nolms)
    {
        loopi(lightmaps.length())
        {
            LightMap &lm = lightmaps[i];
            // The type takes seven bits; the top one says that the two unlit coordinates follow.
            f.putbyte((lm.type & 0x7F) | (lm.unlitx >= 0 ? 0x80 : 0));
            if(lm.unlitx >= 0)
            {
                f.putlil<ushort>(ushort(lm.unlitx));
                f.putlil<ushort>(ushort(lm.unlity));
            }
            // The reader computes this size from the type with lightmapbpp, so bpp has to agree
            // with the type for the data behind the page to be found.
            int size = lm.bpp * LM_PACKW * LM_PACKH;
            // A page without data is written as zeros, because the reader expects every page at
            // its full length.
            if(lm.data) f.put(lm.data, size);
            else loopj(size) f.putbyte(0);
        }
        f.flush();
        if(getnumviewcells() > 0) savepvs(f.f);
    }
    f.flush();
    if(hdr.blendmap) saveblendmap(f.f);
}

// the blocks the reader counts for a tree: this one and those of its children
static int countblocks(const cube *c)
{
    // A root with no split cubes counts as 1; with two split cubes whose children are leaves it
    // counts as 3.
    int n = 1;
    loopi(8) if(c[i].children) n += countblocks(c[i].children);
    return n;
}

bool save_world(const char *mname, bool nolms)
{
    if(!*mname) mname = game::getclientmap();
    if(!*mname) mname = "untitled";
    if(!validfilename(mname))
    {
        conoutf(CONMSG_ERROR, "invalid map name: %s", mname);
        return false;
    }
    setmapfilenames(mname);
    // refused before the old file is touched: a map written past the limit would never load
    int blocks = countblocks(worldroot);
    if(blocks > mapblocklimit)
    {
        conoutf(CONMSG_ERROR, "could not write map to %s: %d blocks of cubes, more than any map may hold (%d)", ogzname, blocks, mapblocklimit);
        return false;
    }
    // A backup that can't be made doesn't stop the save. The flag records whether the old file was
    // really moved, and so whether there is something to put back.
    bool backedup = savebak && backup(ogzname, bakname);
    stream *f = opengzfile(ogzname, "wb");
    if(!f)
    {
        // The old map has already been renamed at this point, so without this a failed open would
        // leave no map under its name.
        if(backedup) restorebackup(ogzname, bakname);
        conoutf(CONMSG_WARN, "could not write map to %s", ogzname);
        return false;
    }
    int numvslots = vslots.length();
    // Compacting can change the slots that cubes refer to, hence the rebuild after it. It is left
    // out in multiplayer and for saves without lightmaps, and then all slots are written as they
    // are.
    if(!nolms && !multiplayer(false))
    {
        numvslots = compactvslots();
        allchanged(false);
    }
    renderprogress(0, "saving map...");
    // The inner block ends the life of out before f is closed and deleted, as its destructor still
    // flushes to f. The explicit flush makes failed final before it is read.
    bool failed;
    {
        mapoutput out(f);
        writemap(out, nolms, numvslots);
        out.flush();
        failed = out.failed;
    }
    if(failed) f->abandon();
    // The result of close counts too, since compressed data can still be pending until then and
    // fail to reach the disk.
    bool closed = f->close();
    delete f;
    if(failed || !closed)
    {
        if(backedup) restorebackup(ogzname, bakname);
        conoutf(CONMSG_ERROR, "could not write map to %s", ogzname);
        return false;
    }
    conoutf("wrote map file %s", ogzname);
    return true;
}

// ---- reading ---------------------------------------------------------------

static void readvars(mapinput *f, int numvars)
{
    int read = 0;
    loopi(numvars)
    {
        // A negative type is the end of the input, so a count larger than the data doesn't keep
        // the loop going.
        int type = f->getchar();
        if(type < 0) break;
        fixedstring name;
        readstr(f, name);
        // The name comes from the file and may be unknown here. Values of known types are read in
        // full even when they aren't applied, which keeps the next variable in place.
        ident *id = getident(name);
        // only settings that belong to a map may come from one
        bool usable = id && id->type == type && id->flags & VARF_OVERRIDE && !(id->flags & (VARF_READONLY | VARF_PERSIST));
        switch(type)
        {
            case IDK_INTVAR:
            {
                int val = readlil<int>(f);
                // A variable whose minimum lies above its maximum is left alone.
                if(usable && id->minval <= id->maxval) { setvar(name, val); read++; }
                if(dbgvars) conoutf(CONMSG_DEBUG, "read var %s: %d", name, val);
                break;
            }
            case IDK_FLOATVAR:
            {
                float val = readlil<float>(f);
                if(usable && id->minvalf <= id->maxvalf) { setfvar(name, val); read++; }
                if(dbgvars) conoutf(CONMSG_DEBUG, "read fvar %s: %f", name, val);
                break;
            }
            case IDK_STRVAR:
            {
                fixedstring val;
                readstr(f, val);
                if(usable) { setsvar(name, val); read++; }
                if(dbgvars) conoutf(CONMSG_DEBUG, "read svar %s: %s", name, val);
                break;
            }
        }
    }
    if(dbgvars) conoutf(CONMSG_DEBUG, "read %d vars", read);
}

// Up to version 28 these settings were fixed header fields; later maps store them as variables.
// Where zero is tested for, it means the map gave no value and the present setting stays. The lod,
// the colours and fullbright are set in any case.
static void applyoldheader(const compatheader &hdr)
{
    if(hdr.version <= 20) conoutf(CONMSG_WARN, "loading older / less efficient map format, may benefit from \"calclight\", then \"savecurrentmap\"");
    if(hdr.lightprecision) setvar("lightprecision", hdr.lightprecision);
    if(hdr.lighterror) setvar("lighterror", hdr.lighterror);
    if(hdr.bumperror) setvar("bumperror", hdr.bumperror);
    setvar("lightlod", hdr.lightlod);
    if(hdr.ambient) setvar("ambient", hdr.ambient);
    // Three bytes are packed with the first on top: 0x10, 0x20, 0x30 become 0x102030.
    setvar("skylight", (int(hdr.skylight[0]) << 16) | (int(hdr.skylight[1]) << 8) | hdr.skylight[2]);
    setvar("watercolour", (int(hdr.watercolour[0]) << 16) | (int(hdr.watercolour[1]) << 8) | hdr.watercolour[2]);
    setvar("waterfallcolour", (int(hdr.waterfallcolour[0]) << 16) | (int(hdr.waterfallcolour[1]) << 8) | hdr.waterfallcolour[2]);
    setvar("lavacolour", (int(hdr.lavacolour[0]) << 16) | (int(hdr.lavacolour[1]) << 8) | hdr.lavacolour[2]);
    setvar("fullbright", 0);
    // An angle of 0 is taken as meant if a subdivision size is present; with both at zero the
    // current angle stays.
    if(hdr.lerpsubdivsize || hdr.lerpangle) setvar("lerpangle", hdr.lerpangle);
    if(hdr.lerpsubdivsize)
    {
        setvar("lerpsubdiv", hdr.lerpsubdiv);
        setvar("lerpsubdivsize", hdr.lerpsubdivsize);
    }
    // The field may use all 128 bytes without a terminator, so the copy has one byte more.
    char title[sizeof(hdr.maptitle) + 1];
    memcpy(title, hdr.maptitle, sizeof(hdr.maptitle));
    title[sizeof(hdr.maptitle)] = '\0';
    setsvar("maptitle", title);
}

// Accepts powers of two from 1024 to 65536. size & (size - 1) clears the lowest set bit: 1024
// gives 0 and passes, 1536 leaves 1024 and fails.
static inline bool validworldsize(int size) { return size >= 1 << 10 && size <= 1 << 16 && !(size & (size - 1)); }

// Reads the header into hdr; false (with the message printed) when the file cannot be a map we read.
static bool readheader(mapinput *f, compatheader &hdr, int &numvars, int &numvslots)
{
    // Fields that the version at hand doesn't have then read as zero, which later code takes as
    // absent.
    memset(&hdr, 0, sizeof(hdr));
    numvars = numvslots = 0;
    uchar base[28];
    if(!readbytes(f, base, sizeof(base))) { conoutf(CONMSG_ERROR, "map %s has malformatted header", ogzname); return false; }
    memcpy(hdr.magic, base, 4);
    int *fields[] = { &hdr.version, &hdr.headersize, &hdr.worldsize, &hdr.numents, &hdr.numpvs, &hdr.lightmaps };
    loopi(6) { memcpy(fields[i], base + 4 + 4 * i, 4); *fields[i] = lilswap(*fields[i]); }
    if(memcmp(hdr.magic, "OCTA", 4) || hdr.version <= 0 || hdr.worldsize <= 0 || hdr.numents < 0)
    {
        conoutf(CONMSG_ERROR, "map %s has malformatted header", ogzname);
        return false;
    }
    if(hdr.version > MAPVERSION)
    {
        conoutf(CONMSG_ERROR, "map %s requires a newer version of Ostrel: Brimvolance", ogzname);
        return false;
    }
    bool ok = true;
    if(hdr.version <= 28)
    {
        // 168 bytes are the rest of the old header: three ints, 9 bytes from ambient to bumperror,
        // 9 of colours, 10 reserved and 128 of title. p walks through them in that order,
        // independent of how the struct is laid out.
        uchar rest[168];
        ok = readbytes(f, rest, sizeof(rest));
        const uchar *p = rest;
        int *ints[] = { &hdr.lightprecision, &hdr.lighterror, &hdr.lightlod };
        loopi(3) { memcpy(ints[i], p, 4); *ints[i] = lilswap(*ints[i]); p += 4; }
        hdr.ambient = *p++;
        memcpy(hdr.watercolour, p, 3); p += 3;
        hdr.blendmap = *p++;
        hdr.lerpangle = *p++;
        hdr.lerpsubdiv = *p++;
        hdr.lerpsubdivsize = *p++;
        hdr.bumperror = *p++;
        memcpy(hdr.skylight, p, 3); p += 3;
        memcpy(hdr.lavacolour, p, 3); p += 3;
        memcpy(hdr.waterfallcolour, p, 3); p += 3;
        memcpy(hdr.reserved, p, 10); p += 10;
        memcpy(hdr.maptitle, p, 128);
    }
    else
    {
        int blendmap = readlil<int>(f);
        numvars = readlil<int>(f);
        // Version 29 has variables but no slot count, so numvslots stays 0 for it.
        if(hdr.version >= 30) numvslots = readlil<int>(f);
        ok = !f->shortread;
        hdr.blendmap = blendmap ? 1 : 0;
    }
    // counts are checked against what any writer can produce before they size or loop anything
    if(!ok || !validworldsize(hdr.worldsize) || hdr.numpvs < 0 || hdr.lightmaps < 0 || hdr.lightmaps > LM_MAXPAGES ||
       numvars < 0 || numvslots < 0 || numvslots > MAXVSLOTS)
    {
        conoutf(CONMSG_ERROR, "map %s has malformatted header", ogzname);
        return false;
    }
    return true;
}

static bool readents(mapinput *f, const compatheader &hdr, bool samegame, int storedextra)
{
    vector<extentity *> &ents = entities::getents();
    int extrasize = samegame ? entities::extraentinfosize() : storedextra;
    char *ebuf = extrasize > 0 ? new char[extrasize] : NULL;
    // Entities past the limit are not created, but their bytes are skipped after the loop so that
    // the slots behind them are found.
    int numents = min(hdr.numents, int(MAXENTITIES));
    // a count the data cannot hold ends at the data, not after thousands of empty entities
    for(int i = 0; i < numents && !f->shortread; i++)
    {
        extentity &e = *entities::newentity();
        ents.add(&e);
        getentity(f, e);
        e.spawned = e.inoctanode = 0;
        convertentity(e, hdr.version);
        if(samegame)
        {
            if(ebuf) readbytes(f, ebuf, extrasize);
            entities::readent(e, ebuf);
        }
        else
        {
            if(ebuf) readbytes(f, ebuf, extrasize);
            // From another game just the types shared by all games are kept, and none at all from
            // version 14 or older. The entity was added last, so pop returns exactly this one.
            if(e.type >= ET_GAMESPECIFIC || hdr.version <= 14)
            {
                entities::deleteentity(ents.pop());
                continue;
            }
        }
        // Written as a negated range test so that a NaN coordinate, for which every comparison is
        // false, also gets the warning.
        if(!(e.o.x >= 0 && e.o.x < worldsize && e.o.y >= 0 && e.o.y < worldsize && e.o.z >= 0 && e.o.z < worldsize) && e.type != ET_LIGHT && e.type != ET_SPOTLIGHT)
            conoutf(CONMSG_WARN, "warning: ent outside of world: enttype[%s] index %d (%f, %f, %f)", entities::entname(e.type), i, e.o.x, e.o.y, e.o.z);
        if(hdr.version <= 14 && e.type == ET_MAPMODEL)
        {
            // Up to version 14 the height offset of a map model was kept in attr3. It moves into
            // the position, and both attributes are cleared since they no longer have that
            // meaning.
            e.o.z += e.attr3;
            if(e.attr4) conoutf(CONMSG_WARN, "warning: mapmodel ent (index %d) uses texture slot %d", i, e.attr4);
            e.attr3 = e.attr4 = 0;
        }
    }
    delete[] ebuf;
    if(hdr.numents > MAXENTITIES)
    {
        conoutf(CONMSG_WARN, "warning: map has %d entities", hdr.numents);
        // Computed in long long because numents comes from the file and the product could exceed
        // an int. sizeof(entity) has to equal the 24 bytes that getentity takes.
        return f->skip((long long)(hdr.numents - MAXENTITIES) * (sizeof(entity) + max(extrasize, 0)));
    }
    return !f->shortread;
}

static bool readlightmaps(mapinput *f, const compatheader &hdr)
{
    loopi(hdr.lightmaps)
    {
        renderprogress(i / float(hdr.lightmaps), "loading lightmaps...");
        LightMap &lm = lightmaps.add();
        // a loaded page is full: its free space is not known, so a patch must not pack into it
        lm.packroot.available = 0;
        // Pages before version 17 carry no type byte and keep the type of a fresh LightMap; the
        // unlit coordinates exist from version 20 on.
        if(hdr.version >= 17)
        {
            int type = f->getchar();
            lm.type = type & 0x7F;
            if(hdr.version >= 20 && type & 0x80)
            {
                lm.unlitx = readlil<ushort>(f);
                lm.unlity = readlil<ushort>(f);
            }
        }
        lm.bpp = lightmapbpp(lm.type);
        int size = lm.bpp * LM_PACKW * LM_PACKH;
        lm.data = new uchar[size];
        if(!readbytes(f, lm.data, size)) return false;
    }
    return true;
}

// Throws away what a failed load left and makes a plain new map in its place.
static void abandonload(const char *reason)
{
    conoutf(CONMSG_ERROR, "map %s is damaged (%s)", ogzname, reason);
    freeocta(worldroot);
    // Cleared at once so that emptymap doesn't find a pointer to cubes that have just been freed.
    worldroot = NULL;
    emptymap(10, true, NULL, false);
}

bool load_world(const char *mname, const char *cname)
{
    if(!validfilename(mname) || (cname && !validfilename(cname)))
    {
        // If mname is valid, cname must be the name that failed, so that is the one printed.
        conoutf(CONMSG_ERROR, "invalid map name: %s", cname && validfilename(mname) ? cname : mname);
        return false;
    }
    setmapfilenames(mname, cname);
    stream *gz = opengzfile(ogzname, "rb");
    if(!gz)
    {
        conoutf(CONMSG_ERROR, "could not read map %s", ogzname);
        return false;
    }
    return load_world(gz, mname, cname);
}

// Takes over gz and deletes it on every path. The global file names are used as they stand, for
// messages, the loading picture and the config, so setmapfilenames has to have been called for
// this map.
bool load_world(stream *gz, const char *mname, const char *cname)
{
    int loadingstart = SDL_GetTicks();
    mapinput *f = new mapinput(gz);
    compatheader hdr;
    int numvars, numvslots;
    // The header is checked before resetmap, so a file rejected here leaves the current world as
    // it was. Later errors end in abandonload and a new empty map.
    if(!readheader(f, hdr, numvars, numvslots))
    {
        delete f;
        delete gz;
        return false;
    }

    resetmap();
    Texture *mapshot = textureload(picname, 3, true, false);
    renderbackground("loading...", mapshot, mname, game::getmapinfo());
    // loadcube picks the layout of textures, surfaces and merges by this global, so it has to be
    // set before the octree is read.
    mapversion = hdr.version;
    if(hdr.version <= 28) applyoldheader(hdr);

    const char *error = NULL;
    readvars(f, numvars);

    fixedstring gametype;
    // Files before version 16 name no game and count as "fps".
    copystring(gametype, "fps");
    bool samegame = true;
    int storedextra = 0;
    if(hdr.version >= 16)
    {
        int len = f->getchar();
        if(len < 0) len = 0;
        int keep = min(len, MAXSTRLEN - 1);
        readbytes(f, gametype, keep);
        gametype[keep] = '\0';
        // Passes over what didn't fit and the zero behind the name: with a length of 3, all 3 are
        // kept and 1 byte is skipped.
        f->skip(len + 1 - keep);
    }
    if(strcmp(gametype, game::gameident()))
    {
        samegame = false;
        conoutf(CONMSG_WARN, "WARNING: loading map from %s game, ignoring entities except for lights/mapmodels)", gametype);
    }
    if(hdr.version >= 16)
    {
        storedextra = readlil<ushort>(f);
        vector<char> extras;
        int len = readlil<ushort>(f);
        for(int i = 0; i < len && !f->shortread; i++) extras.add(char(f->getchar()));
        // The data is read for any game, to stay in step with the file, but handed on just when
        // the map belongs to this one.
        if(samegame) game::readgamedata(extras);
    }

    renderprogress(0, "clearing world...");
    texmru.shrink(0);
    if(hdr.version < 14)
    {
        uchar oldtl[256];
        readbytes(f, oldtl, sizeof(oldtl));
        loopi(256) texmru.add(oldtl[i]);
    }
    else
    {
        int nummru = readlil<ushort>(f);
        for(int i = 0; i < nummru && !f->shortread; i++) texmru.add(readlil<ushort>(f));
    }

    // the arrays first, all at once: freeing the cubes would take each from its lists
    clearvas(worldroot);
    freeocta(worldroot);
    worldroot = NULL;
    // set directly: restoring overrides must never change the size under a live octree
    worldsize = hdr.worldsize;
    // Finds the exponent: 1024 gives 10. The header check has made sure that worldsize is a power
    // of two.
    for(worldscale = 0; 1 << worldscale < worldsize;) worldscale++;

    renderprogress(0, "loading entities...");
    // shortread is sticky, so this one test covers the variables, game data and texture list read
    // since the header.
    if(f->shortread || !readents(f, hdr, samegame, storedextra)) error = "truncated before the octree";

    if(!error)
    {
        renderprogress(0, "loading slots...");
        if(!loadvslots(f, numvslots, ogzname)) error = "malformed virtual slots";
    }
    if(!error)
    {
        renderprogress(0, "loading octree...");
        octaerror = NULL;
        // old octrees are converted first and validated after
        validateleaves = hdr.version > 11 && !(hdr.version <= 25 && worldsize > 0x1000);
        worldroot = loadoctree(f);
        // Switched off again because loadc and loadchildren share loadcube and would otherwise
        // validate as well.
        validateleaves = false;
        if(octaerror) error = octaerror;
        else if(f->shortread) error = "truncated octree";
    }
    if(!error)
    {
        if(hdr.version <= 11)
        {
            // The order matters: axes first, then the conversion for version 8 and older, then the
            // subdivision of oversized cubes, and validation of the finished tree at the end.
            swapXZ(worldroot);
            if(hdr.version <= 8) converttovectorworld();
        }
        if(hdr.version <= 25 && worldsize > 0x1000) fixoversizedcubes(worldroot, worldsize >> 1);
        renderprogress(0, "validating...");
        if(hdr.version <= 11 || (hdr.version <= 25 && worldsize > 0x1000)) validatec(worldroot, worldsize >> 1);
        if(hdr.version >= 7 && !readlightmaps(f, hdr)) error = "truncated lightmaps";
    }
    if(!error)
    {
        if(hdr.version >= 25 && hdr.numpvs > 0) loadpvs(f, hdr.numpvs);
        if(hdr.version >= 28 && hdr.blendmap) loadblendmap(f, hdr.blendmap);
        // The last check before the map is accepted: it catches data that ran out in the view
        // cells or blend map, and damage the compressed stream reports.
        if(f->shortread || f->damaged()) error = "truncated or failed its checksum";
    }
    // Has to be fetched before the reader is deleted. It covers the bytes the loader took, not
    // data that may follow them in the file.
    uint crc = f->getcrc();
    delete f;
    gz->close();
    delete gz;
    if(error)
    {
        abandonload(error);
        return false;
    }
    mapcrc = crc;
    conoutf("read map %s (%.1f seconds)", ogzname, (SDL_GetTicks() - loadingstart) / 1000.0f);

    clearmainmenu();
    // While this is set, variables changed by the two scripts count as overrides of the map and
    // not as the player's own settings. The map's config runs second and so wins over the
    // defaults.
    overrideidents = true;
    execfile("data/default_map_settings.cfg", false);
    execfile(cfgname, false);
    overrideidents = false;
    dropunclaimedvslots();

    checklightmaprecords();
    if(hdr.version <= 25) fixlightmapnormals();
    preloadusedmapmodels(true, false);
    game::preload();
    flushpreloadedmodels();
    entitiesinoctanodes();
    attachentities();
    initlights();
    allchanged(true);

    renderbackground("loading...", mapshot, mname, game::getmapinfo());

    if(maptitle[0] && strcmp(maptitle, "Untitled Map by Unknown")) conoutf(CONMSG_MAPTITLE, "%s", maptitle);
    startmap(cname ? cname : mname);
    return true;
}

// ---- OBJ export ----------------------------------------------------------

static inline bool htcmp(const vec2 &x, const vec2 &y) { return x == y; }
// Hashes the raw bits of both floats. Round values have mostly zero low bits, 1.0 being
// 0x3F800000, so the upper bits are added in lower down to spread the entries over the table.
static inline uint hthash(const vec2 &k)
{
    uint a, b;
    memcpy(&a, &k.x, 4);
    memcpy(&b, &k.y, 4);
    uint h = a ^ b;
    return h + (h >> 12);
}

// Compares instead of subtracting, since a difference of two ints can overflow and change its
// sign.
static int mtlsort(const int *x, const int *y)
{
    if(*x < *y) return -1;
    if(*x > *y) return 1;
    return 0;
}
static bool mtlless(const int &x, const int &y) { return mtlsort(&x, &y) < 0; }

static inline void writeobjcoord(stream *f, float c, const char *intfmt, const char *floatfmt)
{
    // Whole coordinates are printed as integers to keep the file small: 12 comes out as "12", 12.5
    // as "12.500".
    if(c == floorf(c)) f->printf(intfmt, int(c));
    else f->printf(floatfmt, c);
}

void writeobj(char *name)
{
    fixedstring fname, mtlname;
    formatstring(fname, "%s.obj", name);
    formatstring(mtlname, "%s.mtl", name);
    path(fname);
    path(mtlname);
    stream *f = openfile(fname, "w");
    if(!f) return;
    f->printf("# obj file of Ostrel level\n\n");
    f->printf("mtllib %s\n\n", mtlname);

    vector<vec> verts;
    vector<vec2> texcoords;
    hashtable<vec, int> shareverts(1 << 16);
    hashtable<vec2, int> sharetc(1 << 16);
    // Collects the corners by texture over all vertex arrays, so each material is written as one
    // group even if many arrays use it.
    hashtable<int, vector<ivec> > mtls(1 << 8);
    vector<int> usedmtl;
    vec bbmin(1e16f, 1e16f, 1e16f), bbmax(-1e16f, -1e16f, -1e16f);
    loopi(valist.length())
    {
        vtxarray &va = *valist[i];
        ushort *edata = NULL;
        uchar *vdata = NULL;
        if(!readva(&va, edata, vdata)) continue;
        const ushort *idx = edata;
        // Counts the indices still available in this array, so the element sets together can't
        // read past numtris * 3.
        int left = va.numtris * 3;
        loopj(va.numtexs)
        {
            const elementset &es = va.elementsets[j];
            if(usedmtl.find(int(es.texture)) < 0) usedmtl.add(es.texture);
            vector<ivec> &keys = mtls[es.texture];
            int n = min(int(es.length[1]), left);
            loopk(n)
            {
                // The indices count from the start of a shared vertex buffer, while vdata begins
                // at this array's first vertex.
                int vi = idx[k] - va.vertoffset;
                if(vi < 0 || vi >= va.numverts) continue;
                const uchar *v = vdata + vi * sizeof(vertex);
                vec pos;
                vec2 tc;
                memcpy(&pos, v + offsetof(vertex, pos), sizeof(pos));
                memcpy(&tc, v + offsetof(vertex, texcoord), sizeof(tc));
                ivec &key = keys.add();
                // access returns the index stored for an equal position, or stores and returns the
                // one passed in. Getting verts.length() back therefore means the position is new
                // and has to be appended.
                key.x = shareverts.access(pos, verts.length());
                if(key.x == verts.length())
                {
                    verts.add(pos);
                    bbmin.min(pos);
                    bbmax.max(pos);
                }
                key.y = sharetc.access(tc, texcoords.length());
                if(key.y == texcoords.length()) texcoords.add(tc);
                key.z = 0;
            }
            idx += n;
            left -= n;
        }
        // readva allocated both arrays for this call, and they are released once the corners have
        // been copied out.
        delete[] edata;
        delete[] vdata;
    }

    if(verts.length())
    {
        // Moves the level so that it is centred on x and y and its lowest point lies at height 0.
        // With x from 0 to 1024 the shift is -512.
        vec center(-(bbmin.x + bbmax.x) * 0.5f, -(bbmin.y + bbmax.y) * 0.5f, -bbmin.z);
        loopi(verts.length())
        {
            vec v = verts[i];
            v.add(center);
            // z up becomes y up: a mirroring, undone by writing the corners in reverse
            writeobjcoord(f, -v.y, "v %d ", "v %.3f ");
            writeobjcoord(f, v.z, "%d ", "%.3f ");
            writeobjcoord(f, v.x, "%d\n", "%.3f\n");
        }
    }
    f->printf("\n");
    // The second coordinate is flipped because OBJ counts it from the bottom of the image.
    loopi(texcoords.length()) f->printf("vt %.6f %.6f\n", texcoords[i].x, 1 - texcoords[i].y);
    f->printf("\n");

    // Sorted by slot number, so the order of the groups doesn't depend on the order in which the
    // arrays were visited.
    usedmtl.sort(mtlless);
    loopi(usedmtl.length())
    {
        vector<ivec> &keys = mtls[usedmtl[i]];
        f->printf("g slot%d\n", usedmtl[i]);
        f->printf("usemtl slot%d\n\n", usedmtl[i]);
        for(int j = 0; j + 2 < keys.length(); j += 3)
        {
            f->printf("f");
            // OBJ indices start at 1, hence the + 1 on both.
            for(int k = 2; k >= 0; k--) f->printf(" %d/%d", keys[j + k].x + 1, keys[j + k].y + 1);
            f->printf("\n");
        }
        f->printf("\n");
    }
    delete f;

    f = openfile(mtlname, "w");
    if(!f) return;
    f->printf("# mtl file of Ostrel level\n\n");
    loopi(usedmtl.length())
    {
        VSlot &vslot = lookupvslot(usedmtl[i], false);
        f->printf("newmtl slot%d\n", usedmtl[i]);
        fixedstring tex;
        // The first texture of the slot stands for the whole material; a slot without any gets the
        // placeholder image.
        if(vslot.slot->textures.length()) copystring(tex, makerelpath("packages", vslot.slot->textures[0].name));
        else copystring(tex, notexture && notexture->name ? notexture->name : "packages/textures/notexture.png");
        f->printf("map_Kd %s\n", path(tex));
        f->printf("\n");
    }
    delete f;
}
COMMAND(writeobj, "s");
