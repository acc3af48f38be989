// Read-only zip archives mounted into the file search.
#include "stream.h"
#include "command.h"

#include <zlib.h>
#include <sys/types.h>

// Mounts zip archives by reading their central directory into a hash table of paths, then serves
// members as seekable read streams. Mounting reads and checks the directory, works out mount and
// strip prefixes and fills the table; opening a member looks its path up in the newest archive
// first. All streams of an archive share one FILE, so each keeps its own position and the archive
// records which stream last placed the file pointer. An archive cannot be unmounted while its
// open-file count is above zero, because streams point into it.
VAR(dbgzip, 0, 0, 1);

enum
{
    ZIP_LOCAL_FILE_SIGNATURE = 0x04034B50,
    ZIP_LOCAL_FILE_SIZE      = 30,
    ZIP_FILE_SIGNATURE       = 0x02014B50,
    ZIP_FILE_SIZE            = 46,
    ZIP_DIRECTORY_SIGNATURE  = 0x06054B50,
    ZIP_DIRECTORY_SIZE       = 22,
    ZIP_MAX_COMMENT          = 0xFFFF
};


// name is also the key under which the entry is stored, one allocation for both, so it is freed
// once, through this field.
struct zipfile
{
    char *name;
    uint header;        // offset of the local header
    llong offset;       // offset of the data, -1 until the member is first opened
    uint size, compressedsize;   // compressed size 0 means stored
};

struct zipstream;

struct ziparchive
{
    char *name;
    FILE *data;
    hashtable<const char *, zipfile> files;
    // Raised by a successful open and lowered by close; removezip refuses while it is not zero.
    int openfiles;
    zipstream *owner;   // the stream that last positioned data

    ziparchive() : name(NULL), data(NULL), files(512), openfiles(0), owner(NULL) {}
    ~ziparchive()
    {
        // The keys are these same strings. Walking and clearing the table never read a key, so the
        // names can go first.
        enumerate(files, zipfile, f, delete[] f.name);
        files.clear();
        if(data) fclose(data);
        DELETEA(name);
    }
};

static vector<ziparchive *> archives;

// A directory entry kept while an archive is being mounted.
struct zipmember
{
    char *name;
    uint header, size, compressedsize;
};

static ziparchive *findzip(const char *name)
{
    loopi(archives.length()) if(!strcmp(name, archives[i]->name)) return archives[i];
    return NULL;
}

// Searches backwards from the last position where an end record fits, reading at most 22 + 65535 =
// 65557 bytes. The results are meaningful only when it returns true.
static bool findzipdirectory(FILE *f, uint &entries, uint &dirsize, uint &diroffset)
{
    if(fseeko(f, 0, SEEK_END) < 0) return false;
    llong filesize = ftello(f);
    if(filesize < ZIP_DIRECTORY_SIZE) return false;
    // the end record is the last thing in the file but for its comment
    int tail = int(min(filesize, llong(ZIP_DIRECTORY_SIZE + ZIP_MAX_COMMENT)));
    uchar *buf = new uchar[tail];
    bool found = false;
    if(fseeko(f, off_t(filesize - tail), SEEK_SET) >= 0 && int(fread(buf, 1, tail, f)) == tail)
    {
        for(int p = tail - ZIP_DIRECTORY_SIZE; p >= 0; p--)
        {
            const uchar *rec = &buf[p];
            if(lil32(rec) != ZIP_DIRECTORY_SIGNATURE) continue;
            // Differing disk numbers or entry counts mean an archive split over several disks,
            // which is refused.
            if(lil16(rec + 4) == lil16(rec + 6) && lil16(rec + 8) == lil16(rec + 10))
            {
                entries = lil16(rec + 8);
                dirsize = lil32(rec + 12);
                diroffset = lil32(rec + 16);
                // a directory that cannot lie inside the file is refused before it is read
                found = llong(diroffset) + llong(dirsize) <= filesize;
            }
            // The signature nearest the end decides, even if its record was refused; earlier
            // matches are not tried.
            break;
        }
    }
    delete[] buf;
    return found;
}

// Appends a record for each usable member and leaves the names to the caller to free. A damaged
// entry ends the scan but keeps those already found, so success means at least one member.
static bool readzipdirectory(FILE *f, vector<zipmember> &members)
{
    uint entries = 0, dirsize = 0, diroffset = 0;
    if(!findzipdirectory(f, entries, dirsize, diroffset)) return false;
    // The size comes from the file and can be huge, so a failed allocation is reported as an
    // unreadable archive instead of throwing. At least one byte is requested for an empty
    // directory.
    uchar *dir = new (std::nothrow) uchar[dirsize ? dirsize : 1];
    if(!dir) return false;
    if(fseeko(f, off_t(diroffset), SEEK_SET) < 0 || fread(dir, 1, dirsize, f) != dirsize) { delete[] dir; return false; }
    llong pos = 0;
    for(uint i = 0; i < entries && pos + ZIP_FILE_SIZE <= llong(dirsize); i++)
    {
        const uchar *e = &dir[pos];
        if(lil32(e) != ZIP_FILE_SIGNATURE) break;
        uint flags = lil16(e + 8), method = lil16(e + 10), compressedsize = lil32(e + 20), size = lil32(e + 24),
             namelen = lil16(e + 28), extralen = lil16(e + 30), commentlen = lil16(e + 32), header = lil32(e + 42);
        // directories, empty files and methods other than stored and deflated are not served
        if(namelen && size && (method == 0 || method == Z_DEFLATED) && !(method == Z_DEFLATED && !compressedsize))
        {
            if(pos + ZIP_FILE_SIZE + namelen > llong(dirsize)) break;
            // the name is not terminated and may end the directory
            fixedstring name;
            // Names longer than 259 characters are cut to fit, while pos below still advances by
            // the full length.
            uint len = min(namelen, uint(MAXSTRLEN - 1));
            memcpy(name, e + ZIP_FILE_SIZE, len);
            name[len] = '\0';
            path(name);
            zipmember &m = members.add();
            m.name = newstring(name);
            m.header = header;
            m.size = size;
            // Zero marks a stored member from here on, which is why deflated members with a
            // compressed size of zero were passed over above.
            m.compressedsize = method == Z_DEFLATED ? compressedsize : 0;
            if(dbgzip) conoutf(CONMSG_DEBUG, "file %s, size %d, compress %d, flags %x", m.name, int(size), int(method), flags);
        }
        pos += ZIP_FILE_SIZE + namelen + extralen + commentlen;
    }
    delete[] dir;
    return members.length() > 0;
}

static void zipname(fixedstring pname, const char *name)
{
    copystring(pname, name);
    path(pname);
    size_t len = strlen(pname);
    // A dot among the last four characters counts as an extension: "maps.pk3" stays as it is and
    // "data" becomes "data.zip". Adding and removing both use this, so either spelling finds the
    // same archive.
    if(len <= 3 || !memchr(&pname[len - 4], '.', 4)) concatstring(pname, ".zip");
}

// Without a mount directory or strip prefix the first member that tells how
// the archive is laid out decides both.
static void guessmount(const vector<zipmember> &members, char *mountdir, char *stripdir)
{
    loopi(members.length())
    {
        const char *name = members[i].name;
        const char *pkg = strstr(name, "packages/");
        if(pkg)
        {
            // The + 1 is room for the terminator: for "mymod/packages/x.cfg" the distance is 6,
            // the length 7, and stripdir becomes "mymod/".
            if(pkg > name) copystring(stripdir, name, min(size_t(pkg - name) + 1, size_t(MAXSTRLEN)));
            return;
        }
        const char *ogz = strstr(name, ".ogz");
        if(ogz)
        {
            const char *slash = strchr(name, '/');
            // A map at the top level of the archive has no directory of its own, so it is mounted
            // where maps live. One inside a folder decides nothing and the search goes on.
            if(!slash || slash > ogz) { copystring(mountdir, "packages/base/"); return; }
        }
    }
}

// Returns true for an archive that is already mounted, since its files are available. On success
// the archive takes over f, which stays open until it is removed; the failure paths close it here.
bool addzip(const char *name, const char *mount, const char *strip)
{
    fixedstring pname;
    zipname(pname, name);
    if(findzip(pname))
    {
        conoutf(CONMSG_ERROR, "already added zip %s", pname);
        return true;
    }
    FILE *f = fopen(findfile(pname, "rb"), "rb");
    if(!f)
    {
        conoutf(CONMSG_ERROR, "could not open file %s", pname);
        return false;
    }
    vector<zipmember> members;
    if(!readzipdirectory(f, members))
    {
        conoutf(CONMSG_ERROR, "could not read directory in zip %s", pname);
        fclose(f);
        loopi(members.length()) delete[] members[i].name;
        return false;
    }

    fixedstring mountdir = "", stripdir = "";
    if(mount && !mount[0]) mount = NULL;
    if(strip && !strip[0]) strip = NULL;
    // Giving either prefix turns the guess off for both, so a lone strip prefix leaves the mount
    // directory empty.
    if(!mount && !strip) guessmount(members, mountdir, stripdir);
    else
    {
        if(mount) copystring(mountdir, mount);
        if(strip) copystring(stripdir, strip);
    }
    if(mountdir[0] && fixpackagedir(mountdir) <= 1) mountdir[0] = '\0';
    size_t striplen = strlen(stripdir);

    ziparchive *arch = new ziparchive;
    arch->name = newstring(pname);
    arch->data = f;
    int escaping = 0;
    loopi(members.length())
    {
        zipmember &m = members[i];
        // Members outside the strip prefix are kept under their whole name rather than dropped.
        const char *rest = striplen && !strncmp(m.name, stripdir, striplen) ? m.name + striplen : m.name;
        // an archive may override files inside the tree, never stand in for a path outside it
        if(!validfilename(rest)) { escaping++; delete[] m.name; continue; }
        fixedstring mpath;
        formatstring(mpath, "%s%s", mountdir, rest);
        delete[] m.name;
        // When two members end up with the same path, the first in the directory wins.
        if(arch->files.access(mpath)) continue;
        // The table keeps just the pointer, so the key needs its own allocation; mpath is gone
        // after this pass.
        char *key = newstring(mpath);
        zipfile &zf = arch->files[key];
        zf.name = key;
        zf.header = m.header;
        // The data offset depends on the local header, which is read when the member is first
        // opened, so mounting needs the directory alone.
        zf.offset = -1;
        zf.size = m.size;
        zf.compressedsize = m.compressedsize;
    }
    archives.add(arch);
    if(escaping) conoutf(CONMSG_WARN, "zip %s: skipped %d files that would leave the mount point", pname, escaping);
    conoutf(CONMSG_INFO, "added zip %s", pname);
    return true;
}

bool removezip(const char *name)
{
    fixedstring pname;
    zipname(pname, name);
    ziparchive *arch = findzip(pname);
    if(!arch)
    {
        conoutf(CONMSG_ERROR, "zip %s is not loaded", pname);
        return false;
    }
    if(arch->openfiles)
    {
        conoutf(CONMSG_ERROR, "zip %s has open files", pname);
        return false;
    }
    conoutf(CONMSG_INFO, "removed zip %s", pname);
    // Taken off the list before it is deleted, so no lookup can reach a freed archive.
    archives.removeobj(arch);
    delete arch;
    return true;
}

struct zipstream : stream
{
    enum { BUFSIZE = 16384 };

    ziparchive *arch;
    zipfile *info;
    z_stream zfile;
    uchar *buf;
    llong reading;      // archive offset of the next byte to take, -1 when not reading
    // ended is set when reading meets the end, atend when a seek jumped there without inflating,
    // bad when data was missing or corrupt. inflating tells that zfile holds zlib state that must
    // be released.
    bool ended, atend, bad, inflating;
    int filllen;        // bytes held by the last fill of buf

    zipstream() : arch(NULL), info(NULL), buf(NULL), reading(-1), ended(false), atend(false), bad(false), inflating(false), filllen(0)
    {
        memset(&zfile, 0, sizeof(zfile));
    }
    ~zipstream() { close(); }

    // arch and reading are set last, so when this fails and the stream is deleted, close() neither
    // lowers the open count nor touches the archive.
    bool open(ziparchive *a, zipfile *f)
    {
        info = f;
        if(f->offset < 0)
        {
            // The seek below moves the shared file pointer, so whichever stream owned it has to
            // seek again before its next read.
            a->owner = NULL;
            uchar local[ZIP_LOCAL_FILE_SIZE];
            if(fseeko(a->data, off_t(f->header), SEEK_SET) < 0 || fread(local, 1, sizeof(local), a->data) != sizeof(local) ||
               lil32(local) != ZIP_LOCAL_FILE_SIGNATURE)
                return false;
            // the local extra field may differ in length from the directory's
            f->offset = llong(f->header) + ZIP_LOCAL_FILE_SIZE + lil16(local + 26) + lil16(local + 28);
        }
        if(f->compressedsize)
        {
            // The negative window size selects raw deflate data, since zip members carry no zlib
            // header.
            if(inflateInit2(&zfile, -MAX_WBITS) != Z_OK) return false;
            inflating = true;
            buf = new uchar[BUFSIZE];
        }
        arch = a;
        arch->openfiles++;
        reading = f->offset;
        ended = false;
        return true;
    }

    // Ends reading for good, at close or after an error: from then on read returns 0, seek fails
    // and tell gives -1. The guard on reading makes repeated calls harmless.
    void stopreading()
    {
        if(reading < 0) return;
        if(dbgzip)
        {
            if(info->compressedsize) conoutf(CONMSG_DEBUG, "%s: zfile.total_out %d, info->size %d", info->name, int(zfile.total_out), int(info->size));
            else conoutf(CONMSG_DEBUG, "%s: reading %d, info->size %d", info->name, int(reading - info->offset), int(info->size));
        }
        if(inflating) { inflateEnd(&zfile); inflating = false; }
        reading = -1;
    }

    bool close()
    {
        stopreading();
        DELETEA(buf);
        if(arch)
        {
            arch->openfiles--;
            // A later stream could be allocated at this same address and would then pass for the
            // owner without having positioned the file. Clearing it costs another stream one extra
            // seek at most.
            arch->owner = NULL;
            arch = NULL;
        }
        return true;
    }

    bool end() { return reading < 0 || ended; }
    offset tell()
    {
        if(reading < 0) return -1;
        if(!info->compressedsize) return reading - info->offset;
        return atend ? offset(info->size) : offset(zfile.total_out);
    }
    offset size() { return info ? offset(info->size) : -1; }
    bool damaged() { return bad; }

    // Skips the seek while this stream was the last to move the shared pointer, as reading then
    // matches it. Each read must therefore add exactly what fread returned to reading.
    bool position()
    {
        if(arch->owner == this) return true;
        arch->owner = NULL;
        if(fseeko(arch->data, off_t(reading), SEEK_SET) < 0) return false;
        arch->owner = this;
        return true;
    }

    int readstored(void *out, int len)
    {
        if(!position()) { stopreading(); return 0; }
        // Limits the read to this member, since the archive's next bytes belong to something else.
        // For a 100-byte member read 60 at a time, the second call returns 40 and sets ended; bad
        // is set only if the file itself falls short.
        llong left = info->offset + info->size - reading;
        int want = int(min(llong(len), max(left, llong(0))));
        int n = want > 0 ? int(fread(out, 1, want, arch->data)) : 0;
        reading += n;
        if(n < want) bad = true;
        if(n < len) ended = true;
        return n;
    }

    // Fills out until it is full, the deflate stream ends or an error occurs, refilling buf when
    // zlib has used up its input. Returns the bytes produced, including those inflated before an
    // error.
    int readdeflated(void *out, int len)
    {
        if(atend) { ended = true; return 0; }
        zfile.next_out = (Bytef *)out;
        zfile.avail_out = len;
        while(zfile.avail_out > 0)
        {
            if(!zfile.avail_in)
            {
                llong left = info->offset + info->compressedsize - reading;
                int size = int(min(llong(BUFSIZE), max(left, llong(0))));
                if(size > 0)
                {
                    if(!position()) { stopreading(); break; }
                    int n = int(fread(buf, 1, size, arch->data));
                    reading += n;
                    filllen = n;
                    zfile.next_in = buf;
                    zfile.avail_in = n;
                }
            }
            // If the compressed bytes run out before the stream ends, inflate is called without
            // input and reports Z_BUF_ERROR, so a truncated member is marked bad instead of
            // looping forever.
            int err = inflate(&zfile, Z_NO_FLUSH);
            if(err == Z_STREAM_END) { ended = true; break; }
            if(err != Z_OK)
            {
                if(dbgzip) conoutf(CONMSG_DEBUG, "inflate error: %s", zError(err));
                bad = true;
                stopreading();
                break;
            }
        }
        return len - zfile.avail_out;
    }

    int read(void *out, int len)
    {
        if(reading < 0 || !out || len <= 0) return 0;
        return info->compressedsize ? readdeflated(out, len) : readstored(out, len);
    }

    bool seekstored(offset pos, int whence)
    {
        llong start = info->offset, stop = info->offset + info->size;
        switch(whence)
        {
            case SEEK_SET: pos += start; break;
            // reading is already an archive offset, so no start has to be added.
            case SEEK_CUR: pos += reading; break;
            case SEEK_END: pos += stop; break;
            default: return false;
        }
        // Positions outside the member are moved to its nearest end instead of failing. For data
        // at 500 with size 100, SEEK_END with -10 gives 590, which tell() reports as 90.
        pos = clamp(pos, start, stop);
        arch->owner = NULL;
        if(fseeko(arch->data, off_t(pos), SEEK_SET) < 0) return false;
        reading = pos;
        ended = false;
        arch->owner = this;
        return true;
    }

    // Deflated data can only be unpacked forwards, so going back means restarting from the first
    // byte and inflating up to the target. Far seeks therefore cost time in proportion to the
    // distance inflated.
    bool seekdeflated(offset pos, int whence)
    {
        offset cur = tell();
        switch(whence)
        {
            case SEEK_SET: break;
            case SEEK_CUR: pos += cur; break;
            case SEEK_END: pos += info->size; break;
            default: return false;
        }
        // Jumping to the end, as callers do to learn a size, inflates nothing. atend makes tell()
        // report the full size and read return 0 until a seek goes back.
        if(pos >= offset(info->size))
        {
            zfile.next_in = buf;
            zfile.avail_in = 0;
            filllen = 0;
            reading = info->offset + info->compressedsize;
            arch->owner = NULL;
            atend = true;
            return true;
        }
        if(pos < 0) return false;
        if(pos < cur)
        {
            // True when the last fill was also the first. reading already stands just behind those
            // bytes, so a rewind within a small member needs no file access.
            if(!atend && filllen > 0 && reading - filllen == info->offset)
            {
                // the buffer still holds the member's first compressed bytes
                zfile.next_in = buf;
                zfile.avail_in = filllen;
            }
            else
            {
                zfile.next_in = buf;
                zfile.avail_in = 0;
                filllen = 0;
                arch->owner = NULL;
                reading = info->offset;
            }
            // Also sets total_out back to zero, which tell() relies on, and keeps the raw deflate
            // setting.
            inflateReset(&zfile);
            atend = false;
            cur = 0;
        }
        uchar skip[512];
        // Inflates and discards up to the target in steps of at most 512 bytes: 1200 bytes ahead
        // takes 512, 512 and 176. A short read means the data ended or failed early, and the seek
        // fails.
        while(cur < pos)
        {
            int step = int(min(pos - cur, offset(sizeof(skip))));
            if(read(skip, step) != step) return false;
            cur += step;
        }
        ended = false;
        return true;
    }

    bool seek(offset pos, int whence)
    {
        if(reading < 0) return false;
        return info->compressedsize ? seekdeflated(pos, whence) : seekstored(pos, whence);
    }
};

// The newest archive is tried first, so later mounts override earlier ones. If a member cannot be
// opened, the next older archive holding the same path gets its turn. The caller owns the returned
// stream.
stream *openzipfile(const char *name, const char *mode)
{
    if(strchr(mode, 'w') || strchr(mode, 'a')) return NULL;
    loopirev(archives.length())
    {
        zipfile *f = archives[i]->files.access(name);
        if(!f) continue;
        zipstream *s = new zipstream;
        if(s->open(archives[i], f)) return s;
        delete s;
    }
    return NULL;
}

bool findzipfile(const char *name)
{
    loopi(archives.length()) if(archives[i]->files.access(name)) return true;
    return false;
}

// Appends newly allocated names that the caller must free, and returns how many archives
// contributed. A name present in several archives is added once for each. ext is given without its
// dot and is cut off the results: with "ogz", "a.ogz" is listed as "a".
int listzipfiles(const char *dir, const char *ext, vector<char *> &files)
{
    size_t dirlen = strlen(dir), extlen = ext ? strlen(ext) : 0;
    int dirs = 0;
    loopirev(archives.length())
    {
        ziparchive *arch = archives[i];
        int oldsize = files.length();
        enumerate(arch->files, zipfile, f,
        {
            if(strncmp(f.name, dir, dirlen)) continue;
            const char *name = f.name + dirlen;
            if(name[0] == '/') name++;
            if(strchr(name, '/')) continue;
            if(!extlen) { files.add(newstring(name)); continue; }
            size_t namelen = strlen(name);
            if(namelen > extlen + 1 && name[namelen - extlen - 1] == '.' && !strcmp(name + namelen - extlen, ext))
                files.add(newstring(name, namelen - extlen - 1));
        });
        if(files.length() > oldsize) dirs++;
    }
    return dirs;
}

ICOMMAND(addzip, "sss", (char *name, char *mount, char *strip), addzip(name, mount[0] ? mount : NULL, strip[0] ? strip : NULL));
ICOMMAND(removezip, "s", (char *name), removezip(name));
